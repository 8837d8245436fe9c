// The CGM sequences structure read into sequences.
#include <vector>

#include "engine/animation/tests/animparts.h"
#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgmsdr.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/animation/animcgm.h"
#include "engine/animation/tests/animtest.h"

namespace cgmseq_test {

using namespace animtest;

// Builds the attributes of a CGM sequences structure by hand and has AnimReadSequencesAps turn
// them into a sequence list. The attributes form a flat run: a step belongs to the sequence before
// it and an atom to the step before it, so their order carries the nesting. The fixture owns the
// resulting list and frees it before the next read and at the end. The Sequence defined here hides
// the animtest builder of the same name.
ApsAttribute Sequence(const char16_t* name, float start, int32_t repeat, int32_t flags) {
  ApsAttribute a{u"sequence", {}};
  SdrAddStrings(&a.value, {name});
  SdrAddReals(&a.value, kSdrR, {start});
  SdrAddInts(&a.value, kSdrIF32, {repeat, flags});
  return a;
}
ApsAttribute StepAttr(const char16_t* name, float duration) {
  ApsAttribute a{u"step", {}};
  SdrAddStrings(&a.value, {name});
  SdrAddReals(&a.value, kSdrR, {duration});
  return a;
}
ApsAttribute Rotate() {
  ApsAttribute a{u"atom", {}};
  SdrAddInts(&a.value, kSdrIF32, {kAtomTransform, 0});
  SdrAddInts(&a.value, kSdrIF32, {kApplyAll, kAnimRotate});
  // The reads spread over two blocks: the sixth real, 1, is found at index 5 of the start block,
  // and the last, 3.5, at index 6 of the target block.
  SdrAddReals(&a.value, kSdrR, {1, 2, 0, 1, 2, 1, 0, 3.5f});
  return a;
}
// The six integers are the start colour followed by the target colour. A shortBy of 1 leaves five,
// with a member count that agrees, so the data is well formed but too short for a colour atom.
ApsAttribute Fill(int shortBy = 0) {
  ApsAttribute a{u"atom", {}};
  SdrAddInts(&a.value, kSdrIF32, {kAtomAttribute, int32_t(kAtomStartGiven | kAtomTargetGiven)});
  SdrAddInts(&a.value, kSdrIF32, {kAttrFillColor});
  std::vector<int32_t> rgb{0, 0, 0, 255, 128, 0};
  rgb.resize(6 - shortBy);
  SdrAddMember(&a.value, kSdrIF16, int32_t(rgb.size()), rgb, {}, {});
  return a;
}

class CgmSequences : public DocModelTest {
 protected:
  static void SetUpTestSuite() {
    DocModelTest::SetUpTestSuite();
    AddAnimationForTests();
  }
  int Read(const std::vector<ApsAttribute>& attrs) {
    // Frees the previous result first, so handles taken from an earlier read must not be used
    // after this call.
    AnimDisposeSequenceList(list_);
    return AnimReadSequencesAps(attrs.data(), attrs.size(), &list_);
  }
  void TearDown() override {
    AnimDisposeSequenceList(list_);
    DocModelTest::TearDown();
  }
  Handle list_ = nullptr;
};

TEST_F(CgmSequences, AttributesBecomeSequencesStepsAndAtoms) {
  // "b" comes first in the data but starts at 4, after the 0.5 of "a". Its low bits 0x3 must yield
  // mode 1 and restore 2 and also stay in the flags.
  ASSERT_EQ(Read({Sequence(u"b", 4, 1, kSeqShiftable | 0x3), StepAttr(u"turn", 2), Rotate(), Fill(),
                  Sequence(u"a", 0.5f, 0, 0), StepAttr(u"s", 1), Fill()}),
            0);
  ASSERT_NE(list_, nullptr);
  // Ordered by start.
  EXPECT_EQ(Name(AnimSeq(list_)->name), u"a");
  Handle b = AnimSeq(list_)->next;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(AnimSeq(b)->mode, 1);
  EXPECT_EQ(AnimSeq(b)->restore, 2);
  EXPECT_EQ(AnimSeq(b)->flags, kSeqShiftable | 0x3u);
  EXPECT_EQ(AnimSeq(b)->repeat, 1);
  Handle turn = AnimSeq(b)->steps;
  ASSERT_EQ(AnimCountAtoms(turn), 2);
  const AnimAtom& rot = *AnimAtm(AnimStp(turn)->atoms);
  EXPECT_EQ(rot.kind, kAnimRotate);
  EXPECT_EQ(rot.applyTo, kApplyAll);
  EXPECT_EQ(rot.targetBlock.v[6], 3.5f);
  EXPECT_EQ(rot.startBlock.v[5], 1);
  const AnimAtom& fill = *AnimAtm(rot.next);
  EXPECT_EQ(fill.targetValue.rgb[1], 128);
  // The atom attribute holds no duration; the 2 comes from the "turn" step.
  EXPECT_EQ(fill.stepDuration, 2);
}

// Malformed structures: the status says why, and what was read before the
// fault is kept.
TEST_F(CgmSequences, FaultsStopTheReading) {
  // A step with no sequence before it is an error, and no list results.
  EXPECT_EQ(Read({StepAttr(u"s", 1), Sequence(u"a", 0, 0, 0)}), kAnimError);
  EXPECT_EQ(list_, nullptr);
  // Attribute names are matched by case: "Sequence" is no known name, so reading ends there with
  // status 0 and "b" is not reached.
  EXPECT_EQ(Read({Sequence(u"a", 0, 0, 0), StepAttr(u"s", 1), Fill(), ApsAttribute{u"Sequence", {}},
                  Sequence(u"b", 5, 0, 0)}),
            0);
  ASSERT_NE(list_, nullptr);
  EXPECT_EQ(AnimSeq(list_)->next, nullptr);  // "Sequence" ended the list
  EXPECT_EQ(Read({Sequence(u"a", 0, 0, 0), StepAttr(u"s", 1), Fill(1)}), kAnimError);
  ASSERT_NE(list_, nullptr);
  // The short colour atom is dropped, while the sequence and step read before it remain.
  EXPECT_EQ(AnimCountAtoms(AnimSeq(list_)->steps), 0);
  // A complete attribute atom of kind 0 gets its own status, distinct from the one for misplaced
  // or short data.
  ApsAttribute zero{u"atom", {}};
  SdrAddInts(&zero.value, kSdrIF32, {kAtomAttribute, 0});
  SdrAddInts(&zero.value, kSdrIF32, {0});
  SdrAddInts(&zero.value, kSdrIF16, {1});
  EXPECT_EQ(Read({Sequence(u"a", 0, 0, 0), StepAttr(u"s", 1), zero}), kAnimWrongAttr);
}

}  // namespace cgmseq_test
