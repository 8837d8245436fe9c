// A companion file's animation elements converted into sequences of the
// objects they stand under: the sequence settings, the effect table's
// builders with their refusals, and the replacement of earlier sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/links/views/tests/linktestutil.h"
#include "engine/links/targets/xcfreader.h"
#include "engine/animation/tests/animparts.h"
#include "engine/animation/animmeta.h"
#include "engine/animation/animmodel.h"
#include "qor_common/strings/oscharset.h"
#include "testsupport/tstemp.h"

namespace animmeta_test {

class AnimMeta : public DocWindowsTest {
 protected:
  void SetUp() override {
    DocWindowsTest::SetUp();
    AddAnimationForTests();
    w_ = linktest::OpenDoc(nullptr);
    a_ = linktest::AddRect(w_, 0, 0, 10, 10, u"a", u"");
  }
  // Applies the elements under a binding of "a" and converts them.
  void Convert(const std::string& body) {
    TS_TempDir temp("animmeta");
    ASSERT_TRUE(temp.ok());
    const std::string path = temp / "ani.xml";
    std::ofstream(path, std::ios::binary)
        << "<webcgm xmlns:q=\"http://www.korvath.com/qordraw/7.0/\"><grobject apsid=\"a\">" << body
        << "</grobject></webcgm>";
    std::vector<std::u16string> ids;
    ASSERT_GT(ApplyCompanionFile(GetDocumentRecord(w_), STR_Utf8ToU16(path).c_str(), &ids), 0);
    ASSERT_EQ(ConvertAnimationMetadata(GetDocumentRecord(w_)), 0);
  }
  // The atoms of the first step of the object's first sequence.
  std::vector<AnimAtom*> Atoms() {
    std::vector<AnimAtom*> out;
    Handle seq = AnimGetSequenceAt(a_, 1);
    if (!seq || !AnimSeq(seq)->steps) return out;
    for (Handle h = AnimStp(AnimSeq(seq)->steps)->atoms; h; h = AnimAtm(h)->next) out.push_back(AnimAtm(h));
    return out;
  }
  WindowRef w_ = 0;
  GrObjectHandle a_ = nullptr;
};

TEST_F(AnimMeta, SequenceSettingsAndSteps) {
  Convert(R"(<q:aniSequence name="open" spatial="2D" start="2" repeatCount="3" restore="true">
      <q:aniStep name="s1" dur="1.5"><q:aniVisibility to="hidden"/></q:aniStep>
      <q:aniStep name="nodur"><q:aniVisibility to="visible"/></q:aniStep>
      <q:aniStep name="s2" dur="0.5"><q:aniInteractivity to="off"/></q:aniStep>
    </q:aniSequence>
    <q:aniSequence name="later" spatial="2D" start="soon"><q:aniStep name="x" dur="1">
      <q:aniVisibility to="visible"/></q:aniStep></q:aniSequence>
    <q:aniSequence name="flat" spatial="flat"/>)");
  ASSERT_EQ(AnimCountObjectSequences(a_), 2);
  Handle open = AnimFindSequence(a_, u"open");
  ASSERT_NE(open, nullptr);
  EXPECT_DOUBLE_EQ(AnimSeq(open)->start, 2);
  EXPECT_EQ(AnimSeq(open)->repeat, 3);
  EXPECT_EQ(AnimSeq(open)->restore, 1);
  EXPECT_EQ(AnimSeq(open)->mode, 0);
  // The step without "dur" is dropped with its effect.
  std::vector<std::u16string> steps;
  for (Handle s = AnimSeq(open)->steps; s; s = AnimStp(s)->next) steps.emplace_back(AnimNameOf(AnimStp(s)->name));
  EXPECT_EQ(steps, (std::vector<std::u16string>{u"s1", u"s2"}));
  EXPECT_DOUBLE_EQ(AnimSequenceDuration(open), 2.0);
  // A start that is no number makes the sequence on demand.
  Handle later = AnimFindSequence(a_, u"later");
  ASSERT_NE(later, nullptr);
  EXPECT_DOUBLE_EQ(AnimSeq(later)->start, -1);
  EXPECT_EQ(AnimFindSequence(a_, u"flat"), nullptr);
}

TEST_F(AnimMeta, EffectsBuildTheirAtomsOrNothing) {
  Convert(R"(<q:aniSequence name="s" spatial="2D"><q:aniStep name="one" dur="1">
      <q:aniColor attributeName="fill-color" to="#FF8000"/>
      <q:aniColor attributeName="edge-color" to="#FF8000"/>
      <q:aniScale center="5 5" from="1 1" by="0.5 0.5"/>
      <q:aniScale center="5 5 5" to="2 2"/>
      <q:aniRotate center="5 5" to="90"/>
      <q:aniTranslate by="3 4" applyTo="patterns"/>
      <q:aniTranslate to="3 4" applyTo="some"/>
      <q:aniShear center="0 0" to="45 0"/>
      <q:aniStrokeWidth to="thick"/>
      <q:aniFontSize from="2" to="4"/>
    </q:aniStep></q:aniSequence>)");
  const std::vector<AnimAtom*> atoms = Atoms();
  ASSERT_EQ(atoms.size(), 6u);
  EXPECT_EQ(atoms[0]->kind, kAttrFillColor);
  EXPECT_EQ(atoms[0]->targetValue.rgb[0], 255);
  EXPECT_EQ(atoms[0]->targetValue.rgb[1], 128);
  EXPECT_EQ(atoms[0]->targetValue.rgb[2], 0);
  // from + by as the target, and relative.
  EXPECT_EQ(atoms[1]->kind, kAnimScale);
  EXPECT_TRUE(atoms[1]->flags & kAtomRelative);
  EXPECT_FLOAT_EQ(atoms[1]->targetBlock.v[3], 1.5f);
  EXPECT_FLOAT_EQ(atoms[1]->targetBlock.v[4], 1.5f);
  EXPECT_EQ(atoms[2]->kind, kAnimRotate);
  EXPECT_NEAR(atoms[2]->targetBlock.v[6], 1.5707963f, 1e-5);
  EXPECT_FLOAT_EQ(atoms[2]->targetBlock.v[5], 1.0f);  // the planar axis point
  EXPECT_EQ(atoms[3]->kind, kAnimTranslate);
  EXPECT_EQ(atoms[3]->applyTo, kApplyPatterns);
  EXPECT_EQ(atoms[4]->kind, kAnimShear);
  EXPECT_NEAR(atoms[4]->targetBlock.v[3], 0.0f, 1e-5);   // -tan of the y angle first
  EXPECT_NEAR(atoms[4]->targetBlock.v[4], -1.0f, 1e-5);  // then of the x angle
  EXPECT_EQ(atoms[5]->kind, kAttrTextSize);
  EXPECT_FLOAT_EQ(atoms[5]->startValue.f, 2.0f);
  EXPECT_FLOAT_EQ(atoms[5]->targetValue.f, 4.0f);
}

TEST_F(AnimMeta, SpatialListsNeedThreeNumbersAndAnAxis) {
  Convert(R"(<q:aniSequence name="s" spatial="3D"><q:aniStep name="one" dur="1">
      <q:aniRotate center="5 5" axis="0 0 1" to="90"/>
      <q:aniRotate center="5 5 0" to="90"/>
      <q:aniRotate center="5 5 0" axis="0 1 0" to="90"/>
    </q:aniStep></q:aniSequence>)");
  const std::vector<AnimAtom*> atoms = Atoms();
  ASSERT_EQ(atoms.size(), 1u);
  EXPECT_FLOAT_EQ(atoms[0]->targetBlock.v[4], 1.0f);
  EXPECT_EQ(AnimSeq(AnimGetSequenceAt(a_, 1))->mode, 1);
}

TEST_F(AnimMeta, ConvertedSequencesReplaceEarlierOnesOnlyWhenOneConverts) {
  Convert(R"(<q:aniSequence name="first" spatial="2D"><q:aniStep name="x" dur="1">
      <q:aniVisibility to="hidden"/></q:aniStep></q:aniSequence>)");
  ASSERT_NE(AnimFindSequence(a_, u"first"), nullptr);
  // Converting again with nothing new keeps them (the nodes from before
  // convert once more to the same set).
  ASSERT_EQ(ConvertAnimationMetadata(GetDocumentRecord(w_)), 0);
  EXPECT_EQ(AnimCountObjectSequences(a_), 1);
  Convert(R"(<q:aniSequence name="bad" spatial="4D"/>)");
  EXPECT_NE(AnimFindSequence(a_, u"first"), nullptr);
}

}  // namespace animmeta_test
