// The animation model: attaching with its conflict and name rules, the
// setters' checks, interpolation, transforms, normalising, commands and
// copies.
#include <cmath>

#include <string>

#include "engine/animation/tests/animparts.h"
#include "engine/document/model/modelnodes.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/animation/tests/animtest.h"

namespace model_test {

using namespace animtest;

// Fixture for tests that work on sequences, steps and atoms directly, with no player running.
// Sequences attached to the shared object go when TearDown disposes it. Whatever an attach or
// append call refuses stays with the test, which has to dispose it itself.
class AnimModelTest : public DocModelTest {
 protected:
  static void SetUpTestSuite() {
    DocModelTest::SetUpTestSuite();
    AddAnimationForTests();
  }
  void TearDown() override {
    // Runs before the base teardown, while the document model is still set up. The handle is null
    // here in tests that do not call Obj().
    OBJ_DisposeList(&obj_);
    DocModelTest::TearDown();
  }
  // Creates the object on first use and returns the same one afterwards, so repeated calls within
  // a test reach the same sequence list. A test may also put its own object in obj_ beforehand to
  // have TearDown free it.
  GrObjectHandle Obj() {
    if (!obj_) obj_ = NewAnimatable(u"AUTOID_7");
    return obj_;
  }
  // A one-step sequence of the duration, with a float atom so that it
  // survives normalising.
  static Handle Timed(const char16_t* name, double start, double duration, int32_t repeat = 0,
                      uint32_t flags = 0) {
    // The repeat counts extra plays, so the sequence lasts duration x (repeat + 1): a 2 s step
    // with repeat 1 takes 4 s.
    return Sequence(name, start, repeat, {Step(u"s", duration, {FloatAtom(kAttrStrokeWidth, 1, 2)})},
                    flags);
  }
  GrObjectHandle obj_ = nullptr;
};

// Automatic sequences of one object never overlap; touching is fine, and
// only sequences of the same conflict class count. A refused sequence
// leaves the list as it was.
TEST_F(AnimModelTest, AttachRefusesOverlappingAutomaticSequences) {
  // Each row is tried against "first", which occupies 0 .. 4. A start of -1 means on demand, while
  // -0.5 is an ordinary time on the automatic timeline and can overlap.
  const struct {
    double start, duration;
    int32_t repeat;
    uint32_t flags;
    int status;
  } cases[] = {
      {4, 1, 0, 0, 0},                         // begins when the first ends (0 + 2 x 2)
      {3, 1, 0, 0, kAnimOverlap},              // inside the second play
      {-0.5, 0.5, 0, 0, 0},                    // ends when the first begins
      {-1, 5, 0, 0, 0},                        // on demand
      {1, 1, 0, kSeqOnDemand, 0},              // on demand by its flag
      {1, 1, 0, kSeqDisabled, 0},              // never scheduled
      {1, 1, 0, kSeqConflictClass, 0},         // the other conflict class
      {0, 2, 1, 0, kAnimOverlap},              // the same interval
      {-0.5, 1, 4, 0, kAnimOverlap},           // encloses it: -0.5 .. 4.5
  };
  for (const auto& c : cases) {
    GrObjectHandle o = Obj();
    // The rows share one object. Without this, "first" would meet the sequence of that name left
    // by the previous row.
    AnimRemoveObjectSequences(o);
    ASSERT_EQ(AnimAttachSequence(o, Timed(u"first", 0, 2, 1)), 0);
    Handle second = Timed(u"second", c.start, c.duration, c.repeat, c.flags);
    const int status = AnimAttachSequence(o, second);
    EXPECT_EQ(status, c.status) << "start " << c.start;
    if (status != 0) {
      EXPECT_EQ(AnimCountObjectSequences(o), 1);
      // A refused sequence still belongs to the caller. An accepted one belongs to the object's
      // list and must not be disposed here.
      AnimDisposeSequence(second);
    } else {
      EXPECT_EQ(AnimCountObjectSequences(o), 2);
    }
  }
}

// A later change that would make an overlap is refused and undone.
TEST_F(AnimModelTest, ChangesOfAttachedSequencesKeepThemApart) {
  GrObjectHandle o = Obj();
  Handle a = Timed(u"a", 0, 2);
  Handle b = Timed(u"b", 2, 1);
  ASSERT_EQ(AnimAttachSequence(o, a), 0);
  ASSERT_EQ(AnimAttachSequence(o, b), 0);
  // One repeat would stretch a from 0 .. 2 to 0 .. 4, across b at 2 .. 3. The following check
  // shows that the old repeat count is back.
  EXPECT_EQ(AnimSetSequenceRepeat(a, 1), kAnimOverlap);
  EXPECT_EQ(AnimSeq(a)->repeat, 0);
  EXPECT_EQ(AnimSetSequenceRepeat(a, -1), kAnimIllegalParameter);
  // 1.5 lies inside a, which ends at 2.
  EXPECT_EQ(AnimSetSequenceStart(1.5, b), kAnimOverlap);
  EXPECT_EQ(AnimSeq(b)->start, 2);
  // Moves b to 5 .. 6. That leaves a gap after a, so the refusals below come from a growing past
  // 5.
  EXPECT_EQ(AnimSetSequenceStart(5, b), 0);
  // A longer step is refused; its atoms keep the new duration all the same.
  Handle step = AnimSeq(a)->steps;
  EXPECT_EQ(AnimSetStepDuration(step, 6), kAnimOverlap);
  EXPECT_EQ(AnimGetStepDuration(step), 2);
  EXPECT_EQ(AnimAtm(AnimStp(step)->atoms)->stepDuration, 6);
  Handle late = Step(u"late", 4, {FloatAtom(kAttrTextSize, 1, 2)});
  // The step would follow the 2 s one and end a at 2 + 4 = 6, again inside b.
  EXPECT_EQ(AnimAppendStep(a, late), kAnimOverlap);
  EXPECT_EQ(AnimCountAtoms(step), 1);
  EXPECT_EQ(StepNames(a), u"s");
  AnimDisposeStep(late);
}

TEST_F(AnimModelTest, SequencesAreOrderedByStartAndKeepAttachOrderForEqualStarts) {
  GrObjectHandle o = Obj();
  // x, y and w may all occupy 5 .. 6, because on-demand and disabled sequences take no part in the
  // overlap check.
  ASSERT_EQ(AnimAttachSequence(o, Timed(u"x", 5, 1, 0, kSeqOnDemand)), 0);
  ASSERT_EQ(AnimAttachSequence(o, Timed(u"y", 5, 1, 0, kSeqOnDemand)), 0);
  ASSERT_EQ(AnimAttachSequence(o, Timed(u"z", 1, 1)), 0);
  ASSERT_EQ(AnimAttachSequence(o, Timed(u"w", 5, 1, 0, kSeqDisabled)), 0);
  EXPECT_EQ(SequenceNames(o), u"z,x,y,w");
  // Positions count from 1: y is the third name in "z,x,y,w".
  EXPECT_EQ(AnimFindSequence(o, u"y"), AnimGetSequenceAt(o, 3));
  EXPECT_EQ(AnimFindSequence(o, u"Y"), nullptr);  // names are case-sensitive
  EXPECT_EQ(AnimSequenceClass(AnimFindSequence(o, u"w")), kSeqClassDisabled);
  EXPECT_EQ(AnimSequenceClass(AnimFindSequence(o, u"x")), kSeqClassOnDemand);
  EXPECT_EQ(AnimSequenceClass(AnimFindSequence(o, u"z")), kSeqClassAutomatic);
}

TEST_F(AnimModelTest, NamesAreRequiredAndUnique) {
  GrObjectHandle o = Obj();
  ASSERT_EQ(AnimAttachSequence(o, Timed(u"a", 0, 1)), 0);
  // Starts at 4, well after the first one ends at 1, so the name is the sole ground for refusing
  // it.
  Handle dup = Timed(u"a", 4, 1);
  EXPECT_EQ(AnimAttachSequence(o, dup), kAnimNameUsed);
  Handle unnamed = nullptr;
  ASSERT_EQ(AnimNewSequence(&unnamed, 0), 0);
  // A missing name gives the same status as a duplicate one.
  EXPECT_EQ(AnimAttachSequence(o, unnamed), kAnimNameUsed);
  Handle q = AnimFindSequence(o, u"a");
  Handle step = nullptr;
  ASSERT_EQ(AnimNewStep(&step), 0);
  EXPECT_EQ(AnimAppendStep(q, step), kAnimNameUsed);  // no name
  EXPECT_EQ(AnimSetStepName(step, u"s"), 0);          // not linked: not checked
  // The sequence already has a step "s", which Timed gave it. Names are compared when the step is
  // linked, so the rename above could succeed.
  EXPECT_EQ(AnimAppendStep(q, step), kAnimNameUsed);
  EXPECT_EQ(AnimSetStepName(step, u"t"), 0);
  EXPECT_EQ(AnimAppendStep(q, step), 0);
  // Now that the step is linked, a rename is checked against the other steps of the sequence.
  EXPECT_EQ(AnimSetStepName(step, u"s"), kAnimNameUsed);
  EXPECT_EQ(AnimSetStepName(step, u"t"), 0);  // its own name
  AnimDisposeSequence(dup);
  AnimDisposeSequence(unnamed);
}

TEST_F(AnimModelTest, ObjectsWithoutInformationCannotBeAnimated) {
  GrObjectHandle plain = NewObject(2, GROBJ_RECTANGLE);
  Handle q = Timed(u"a", 0, 1);
  // Both refusals leave q with the test, which hands it to a proper object further down.
  EXPECT_EQ(AnimAttachSequence(plain, q), kAnimNotAnObject);
  EXPECT_EQ(AnimSetObjectSequences(q, plain), kAnimNotAnObject);
  // A list from a file: its first sequence must have steps, and the object
  // none yet.
  Handle empty = nullptr;
  ASSERT_EQ(AnimNewSequence(&empty, 0), 0);
  EXPECT_EQ(AnimSetObjectSequences(empty, Obj()), kAnimEmpty);
  EXPECT_EQ(AnimSetObjectSequences(q, Obj()), 0);
  EXPECT_EQ(AnimSeq(q)->object, Obj());
  Handle again = Timed(u"b", 0, 1);
  // The object got its list from the call above, and a second list is refused instead of being
  // merged or replacing the first.
  EXPECT_EQ(AnimSetObjectSequences(again, Obj()), kAnimError);
  AnimDisposeSequence(again);
  AnimDisposeSequence(empty);
  OBJ_DisposeList(&plain);
}

// The object is created with the id "AUTOID_7". Attaching its first sequence changes the prefix
// and keeps the number, giving "OBJ_7".
TEST_F(AnimModelTest, FirstSequenceGivesTheObjectAStableId) {
  ASSERT_EQ(AnimAttachSequence(Obj(), Timed(u"a", 0, 1)), 0);
  char16_t id[64] = {};
  GetObjectInfoId(id, OBJ_Info(Obj()), 64);
  EXPECT_EQ(std::u16string(id), u"OBJ_7");
}

// Each setter checks the class before the kind; ranges per kind.
TEST_F(AnimModelTest, SettersCheckClassKindAndRange) {
  const uint16_t red[3] = {255, 0, 0};
  const FloatPoint3D p{1, 2, 3};
  const struct {
    const char* what;
    // The sign selects the atom class: a negative value becomes a transform atom of the negated
    // kind, while zero and above become attribute atoms. Kind 0 is therefore an attribute atom
    // without a usable kind.
    int32_t kind;  // attribute kind, or -transform kind
    // One signature serves every setter, so each lambda ignores the arguments it has no use for.
    // The lambdas capture nothing, which is what lets them convert to this plain function pointer.
    int (*set)(Handle, const uint16_t*, const FloatPoint3D*);
    int status;
  } cases[] = {
      {"percent 120 on fill", kAttrFillColor, [](Handle a, auto, auto) { return AnimSetPercentTo(a, 120); }, kAnimIllegalValue},
      {"percent 120 on stroke width", kAttrStrokeWidth, [](Handle a, auto, auto) { return AnimSetPercentTo(a, 120); }, 0},
      {"percent -1 on text size", kAttrTextSize, [](Handle a, auto, auto) { return AnimSetPercentFrom(a, -1); }, kAnimIllegalValue},
      {"percent on visibility ignored", kAttrVisibility, [](Handle a, auto, auto) { return AnimSetPercentTo(a, 50); }, 0},
      {"visibility to 2", kAttrVisibility, [](Handle a, auto, auto) { return AnimSetIntTo(a, 2); }, kAnimIllegalValue},
      {"font from -1", kAttrTextFont, [](Handle a, auto, auto) { return AnimSetIntFrom(a, -1); }, kAnimIllegalValue},
      {"int to kind 0", 0, [](Handle a, auto, auto) { return AnimSetIntTo(a, 1); }, kAnimWrongAttr},
      {"colour on stroke width", kAttrStrokeWidth, [](Handle a, const uint16_t* c, auto) { return AnimSetColorTo(a, c); }, kAnimWrongAttr},
      {"float on fill ignored", kAttrFillColor, [](Handle a, auto, auto) { return AnimSetFloatTo(a, 1); }, 0},
      {"relative colour", kAttrStrokeColor, [](Handle a, auto, auto) { return AnimSetRelative(a); }, kAnimRelativeColor},
      {"relative width", kAttrStrokeWidth, [](Handle a, auto, auto) { return AnimSetRelative(a); }, 0},
      {"rotate centre on an attribute", kAttrFillColor, [](Handle a, auto, const FloatPoint3D* q) { return AnimSetRotateCenter(a, q); }, kAnimWrongClass},
      {"scale centre on a rotation", -kAnimRotate, [](Handle a, auto, const FloatPoint3D* q) { return AnimSetScaleCenter(a, q); }, kAnimWrongTransform},
      {"colour on a transform", -kAnimScale, [](Handle a, const uint16_t* c, auto) { return AnimSetColorTo(a, c); }, kAnimWrongClass},
  };
  for (const auto& c : cases) {
    // A new atom for each row, so that flags or values set by one row cannot affect the status of
    // the next.
    Handle a = nullptr;
    ASSERT_EQ(AnimNewAtom(&a), 0);
    if (c.kind < 0) AnimSetTransformAtom(a, -c.kind, kApplyAll);
    else AnimSetAttrAtom(a, c.kind);
    EXPECT_EQ(c.set(a, red, &p), c.status) << c.what;
    // The atom was not put into a step, so its handle is freed directly.
    SL_DisposeHandle(a);
  }
  // The setters differ on a null atom: setting the attribute kind reports success, while making it
  // relative reports an error.
  EXPECT_EQ(AnimSetAttrAtom(nullptr, 3), 0);
  EXPECT_EQ(AnimSetRelative(nullptr), kAnimError);
}

TEST_F(AnimModelTest, ValueSettersMarkFromToAndPercent) {
  Handle a = AttrAtom(kAttrStrokeWidth);
  EXPECT_EQ(AnimSetPercentFrom(a, 100), 0);
  EXPECT_EQ(AnimAtm(a)->flags, kAtomStartGiven | kAtomPercent);
  // A plain value takes the atom out of percent mode, and the start stays marked as given although
  // it was set as a percentage.
  EXPECT_EQ(AnimSetFloatTo(a, 3), 0);
  EXPECT_EQ(AnimAtm(a)->flags, kAtomStartGiven | kAtomTargetGiven);
  SL_DisposeHandle(a);
}

// t / d as a 32-bit float, target past the duration, relative targets,
// channel truncation, integers as 16 bits, flags at once.
TEST_F(AnimModelTest, InterpolationOfAttributeValues) {
  Handle step = Step(u"s", 2, {FloatAtom(kAttrStrokeWidth, 10, 20)});
  Handle f = AnimStp(step)->atoms;
  // The step runs from 10 to 20 in 2 s. At 0.5 s the fraction is 0.25, giving 10 + 10 x 0.25 =
  // 12.5; at 3 s the value stays at the target.
  const struct {
    double t;
    float want;
  } floats[] = {{0.5, 12.5f}, {2, 20}, {3, 20}, {0, 10}};
  for (const auto& c : floats) {
    float v = -1;
    EXPECT_EQ(AnimEvalFloatAttr(f, &v, c.t, 2), 0);
    EXPECT_FLOAT_EQ(v, c.want) << c.t;
  }
  // Before the step begins the call succeeds without writing, so a caller must not take status 0
  // as proof that the output was set.
  float untouched = 7;
  EXPECT_EQ(AnimEvalFloatAttr(f, &untouched, -0.1, 2), 0);
  EXPECT_EQ(untouched, 7);
  // With a relative atom the target is added to the start: at the end of the step the value is 10
  // + 20 = 30.
  AnimSetRelative(f);
  float v = 0;
  AnimEvalFloatAttr(f, &v, 2, 2);
  EXPECT_FLOAT_EQ(v, 30);
  AnimDisposeStep(step);

  Handle fade = Step(u"c", 1, {ColorAtom(kAttrFillColor, {0, 0, 0}, {255, 128, 0})});
  uint16_t rgb[3] = {9, 9, 9};
  // Halfway, 255 x 0.5 = 127.5 is cut to 127, and 128 x 0.5 is exactly 64.
  EXPECT_EQ(AnimEvalColorAttr(AnimStp(fade)->atoms, rgb, 0.5, 1), 0);
  EXPECT_EQ(rgb[0], 127);
  EXPECT_EQ(rgb[1], 64);
  EXPECT_EQ(rgb[2], 0);
  float wrong = 0;
  EXPECT_EQ(AnimEvalFloatAttr(AnimStp(fade)->atoms, &wrong, 0.5, 1), kAnimWrongAttr);
  AnimDisposeStep(fade);

  // Without a start the object's current value is the start (once the
  // duration is applied, the stored start counts: flag 0x2).
  Handle down = AttrAtom(kAttrTextFont);
  AnimSetIntTo(down, 0);
  Handle st = Step(u"i", 4, {down});
  int16_t font = 0;
  // Step has applied a duration of 4, which marks the start as given. Clearing the mark makes the
  // evaluator read the start from font, which serves as both input and output.
  AnimAtm(down)->flags &= ~kAtomStartGiven;
  font = 9;
  EXPECT_EQ(AnimEvalIntAttr(down, &font, 1, 4), 0);
  EXPECT_EQ(font, 6);  // 9 - 9 x 0.25 = 6.75, truncated
  AnimDisposeStep(st);

  Handle flag = Step(u"v", 5, {FlagAtom(kAttrVisibility, 0)});
  int16_t vis = 1;
  EXPECT_EQ(AnimEvalFlagAttr(AnimStp(flag)->atoms, &vis, 0, 5), 0);
  EXPECT_EQ(vis, 0);
  AnimDisposeStep(flag);
}

TEST_F(AnimModelTest, PercentAtomsEvaluateAsFloats) {
  Handle a = AttrAtom(kAttrFillColor);
  EXPECT_EQ(AnimSetPercentFrom(a, 100), 0);
  EXPECT_EQ(AnimSetPercentTo(a, 50), 0);
  Handle st = Step(u"p", 2, {a});
  float marker = 0;
  // A fill colour atom holding percentages goes through the float evaluator, which refuses the
  // same kind when it holds a colour. Halfway from 100 to 50 gives 75.
  EXPECT_EQ(AnimEvalFloatAttr(a, &marker, 1, 2), 0);
  EXPECT_FLOAT_EQ(marker, 75);
  AnimDisposeStep(st);
}

// The matrices move points as the atom says, at the step's time.
TEST_F(AnimModelTest, TransformMatricesOfAtoms) {
  Handle rot = nullptr;
  ASSERT_EQ(AnimNewAtom(&rot), 0);
  AnimSetTransformAtom(rot, kAnimRotate, kApplyElements);
  // The axis is given as a second point, not as a direction: the line from (10, 0, 0) to (10, 0,
  // 1) runs parallel to z through the centre.
  const FloatPoint3D centre{10, 0, 0}, axis{10, 0, 1};
  AnimSetRotateCenter(rot, &centre);
  AnimSetRotateAxis(rot, &axis);
  AnimSetRotateAngles(rot, 0, float(M_PI));
  Handle st = Step(u"r", 2, {rot});
  Matrix3 m = kIdentityMatrix3;
  ASSERT_EQ(AnimTransformMatrix3(&m, 1, 2, rot), 0);  // a quarter turn about (10, 0)
  // The point lies 10 to the right of the centre. A quarter turn puts it 10 along y from there, at
  // (10, 10).
  FloatPoint p{20, 0};
  MTX_TransformPoint3(&m, &p, &p);
  EXPECT_NEAR(p.x, 10, 1e-4);
  EXPECT_NEAR(p.y, 10, 1e-4);
  Matrix4 m4 = kIdentityMatrix4;
  ASSERT_EQ(AnimTransformMatrix4(&m4, 2, 2, rot), 0);  // a half turn
  // A half turn carries the point from 10 right of the centre to 10 left of it, at x = 0. Its z is
  // unchanged because the axis is parallel to z.
  FloatPoint3D q{20, 0, 5};
  MTX_TransformPoint4(&q, &q, &m4);
  EXPECT_NEAR(q.x, 0, 1e-4);
  EXPECT_NEAR(q.y, 0, 1e-4);
  EXPECT_NEAR(q.z, 5, 1e-4);
  AnimDisposeStep(st);

  Handle shear = nullptr;
  ASSERT_EQ(AnimNewAtom(&shear), 0);
  AnimSetTransformAtom(shear, kAnimShear, kApplyElements);
  const float s0[2] = {0, 0}, s1[2] = {1, 0};
  AnimSetShearValues(shear, s0, s1);
  st = Step(u"h", 1, {shear});
  Matrix4 id = kIdentityMatrix4;
  // Shear is available in the 3 x 3 form but not in the 4 x 4 one. The refusal must leave the
  // caller's matrix as it was, which the loop below checks element by element.
  EXPECT_EQ(AnimTransformMatrix4(&id, 1, 1, shear), kAnimWrongTransform);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(id.m[i], kIdentityMatrix4.m[i]);
  Matrix3 sh = kIdentityMatrix3;
  EXPECT_EQ(AnimTransformMatrix3(&sh, 1, 1, shear), 0);
  // With a = 1 at the end of the step, the point (0, 2) moves to x = 0 + 1 x 2 = 2.
  FloatPoint r{0, 2};
  MTX_TransformPoint3(&sh, &r, &r);
  EXPECT_NEAR(r.x, 2, 1e-5);  // x' = x + a y
  AnimDisposeStep(st);
}

// A timed flag-only step switches at its start and keeps its time as a
// numbered pause; an empty instant step goes, except in a group.
TEST_F(AnimModelTest, NormalisingSplitsFlagStepsAndDropsEmptyOnes) {
  GrObjectHandle o = Obj();
  Handle q = Sequence(u"a", 0, 0,
                      {Step(u"Pause 4", 1, {FloatAtom(kAttrTextSize, 1, 2)}),
                       Step(u"show", 3, {FlagAtom(kAttrVisibility, 1)}), Step(u"empty", 0),
                       Step(u"end", 1, {FloatAtom(kAttrTextSize, 2, 1)})});
  ASSERT_EQ(AnimAttachSequence(o, q), 0);
  // The reset does the normalising. "show" becomes an instant step followed by a 3 s pause, whose
  // name must not repeat the "Pause 4" already there.
  ASSERT_EQ(AnimResetSequence(q), 0);
  EXPECT_EQ(StepNames(q), u"Pause 4,show,Pause 5,end");
  Handle show = AnimStp(AnimSeq(q)->steps)->next;
  EXPECT_EQ(AnimGetStepDuration(show), 0);
  EXPECT_EQ(AnimGetStepDuration(AnimStp(show)->next), 3);
  // 1 + 0 + 3 + 1 = 5, the same as before the split, so the steps that follow keep their times.
  EXPECT_EQ(AnimSequenceDuration(q), 5);
  // Step times follow: the last step starts at 4.
  EXPECT_EQ(AnimAtm(AnimStp(AnimStp(AnimStp(show)->next)->next)->atoms)->stepStart, 4);

  // Starts at -1 so that it cannot conflict with the automatic sequence already attached.
  Handle g = Sequence(u"g", -1, 0, {Step(u"empty", 0)}, kSeqGroup);
  ASSERT_EQ(AnimAttachSequence(o, g), 0);
  ASSERT_EQ(AnimResetSequence(g), 0);
  EXPECT_EQ(StepNames(g), u"empty");
}

TEST_F(AnimModelTest, StepDurationSetsTheStartFlagOfItsAtoms) {
  Handle a = AttrAtom(kAttrStrokeWidth);
  AnimSetFloatTo(a, 4);
  // With a duration of 0 the start flag stays clear, since the atom has been given a target and no
  // start.
  Handle st = Step(u"s", 0, {a});
  EXPECT_EQ(AnimAtm(a)->flags & kAtomStartGiven, 0u);
  // A non-zero duration sets the flag although no start was supplied. From then on evaluation uses
  // the start stored in the atom instead of the object's current value.
  AnimSetStepDuration(st, 2);
  EXPECT_EQ(AnimAtm(a)->flags & kAtomStartGiven, kAtomStartGiven);
  EXPECT_EQ(AnimAtm(a)->stepDuration, 2);
  AnimDisposeStep(st);
}

TEST_F(AnimModelTest, CommandsActOnEverySequence) {
  GrObjectHandle o = Obj();
  ASSERT_EQ(AnimAttachSequence(o, Timed(u"a", 1, 1, 0, kSeqShiftable)), 0);
  ASSERT_EQ(AnimAttachSequence(o, Timed(u"b", 5, 1)), 0);
  Handle a = AnimFindSequence(o, u"a"), b = AnimFindSequence(o, u"b");
  // The command visits both sequences but moves just those flagged shiftable: a goes from 1 to 3
  // and b stays at 5. The step times held in the atoms have to move along with the start.
  ASSERT_EQ(AnimControlObjectSequences(o, kAnimCmdShiftStart, 2, 0), 0);
  EXPECT_EQ(AnimSeq(a)->start, 3);
  EXPECT_EQ(AnimSeq(b)->start, 5);
  EXPECT_EQ(AnimAtm(AnimStp(AnimSeq(a)->steps)->atoms)->stepStart, 3);
  // Would take a from 3 to -7, which is not a valid start.
  EXPECT_EQ(AnimControlObjectSequences(o, kAnimCmdShiftStart, -10, 0), kAnimIllegalValue);
  ASSERT_EQ(AnimControlObjectSequences(o, kAnimCmdPlayMode, 0, 4), 0);
  EXPECT_EQ(AnimSequenceClass(a), kSeqClassOnDemand);
  // Play modes replace one another: disabling also clears the on-demand flag, so one of the two
  // flags is left.
  ASSERT_EQ(AnimControlObjectSequences(o, kAnimCmdPlayMode, 0, 8), 0);
  EXPECT_EQ(AnimSeq(b)->flags & (kSeqDisabled | kSeqOnDemand), kSeqDisabled);
  // No player is running, so the run state is filled in by hand to give the deactivate command
  // something to clear.
  AnimSeq(a)->active = 1;
  AnimSeq(a)->iteration = 3;
  AnimStp(AnimSeq(a)->steps)->running = 1;
  ASSERT_EQ(AnimControlObjectSequences(o, kAnimCmdDeactivate, 0, 0), 0);
  EXPECT_EQ(AnimSeq(a)->active, 0);
  EXPECT_EQ(AnimSeq(a)->iteration, 0);
  EXPECT_EQ(AnimStp(AnimSeq(a)->steps)->running, 0);
  EXPECT_EQ(AnimControlObjectSequences(o, 99, 0, 0), kAnimError);
  EXPECT_EQ(AnimChangeSequenceStart(a, -3), kAnimIllegalValue);
  // -1 is the one negative start accepted here, as it means on demand; -3 just above is refused.
  EXPECT_EQ(AnimChangeSequenceStart(a, -1), 0);
  EXPECT_EQ(AnimSeq(a)->start, -1);
}

TEST_F(AnimModelTest, MovingShiftsCentresOfPlanarSequencesOnly) {
  GrObjectHandle o = Obj();
  Handle rot = nullptr;
  ASSERT_EQ(AnimNewAtom(&rot), 0);
  AnimSetTransformAtom(rot, kAnimRotate, kApplyElements);
  const FloatPoint3D c{1, 2, 0}, ax{1, 2, 1};
  AnimSetRotateCenter(rot, &c);
  AnimSetRotateAxis(rot, &ax);
  Handle mv = TranslateAtom({0, 0, 0}, {5, 5, 0});
  ASSERT_EQ(AnimAttachSequence(o, Sequence(u"p", 0, 0, {Step(u"s", 1, {rot, mv})})), 0);
  Handle sr = TranslateAtom({0, 0, 0}, {1, 0, 0});
  ASSERT_EQ(AnimAttachSequence(o, Sequence(u"3d", -1, 0, {Step(u"s", 1, {sr})}, 0, 1)), 0);
  ASSERT_EQ(AnimMoveObjectSequences(o, 10, 20, 0), 0);
  // Both blocks hold the centre in v[0] and v[1] and the axis point in v[3] and v[4]. All of them
  // must shift by (10, 20); moving the centre alone would tilt the axis, and moving one block
  // alone would make the centre drift during the turn.
  for (const AnimBlock* b : {&AnimAtm(rot)->startBlock, &AnimAtm(rot)->targetBlock}) {
    EXPECT_EQ(b->v[0], 11);
    EXPECT_EQ(b->v[1], 22);
    EXPECT_EQ(b->v[3], 11);
    EXPECT_EQ(b->v[4], 22);
  }
  EXPECT_EQ(AnimAtm(mv)->targetBlock.v[0], 5);  // an offset is no position
}

TEST_F(AnimModelTest, CopiesAreDeepAndLinkedToTheCopy) {
  GrObjectHandle o = Obj();
  ASSERT_EQ(AnimAttachSequence(o, Timed(u"a", 0, 1)), 0);
  ASSERT_EQ(AnimAttachSequence(o, Timed(u"b", 3, 1)), 0);
  GrObjectHandle copy = NewAnimatable(u"c");
  ASSERT_EQ(AnimCopyObjectSequences(o, copy), 0);
  EXPECT_EQ(SequenceNames(copy), u"a,b");
  Handle q = AnimFindSequence(copy, u"b");
  EXPECT_NE(q, AnimFindSequence(o, u"b"));
  // The links back to the owner must point into the copy at each level: sequence to object, step
  // to sequence, atom to step. A link left over from the original would dangle once the original
  // is freed.
  EXPECT_EQ(AnimSeq(q)->object, copy);
  Handle st = AnimSeq(q)->steps;
  EXPECT_EQ(AnimStp(st)->sequence, q);
  EXPECT_EQ(AnimAtm(AnimStp(st)->atoms)->step, st);
  EXPECT_TRUE(ListHasAnimations(copy));
  OBJ_DisposeList(&copy);  // frees the copies through the object hooks
}

}  // namespace model_test

namespace model_test {

// Changes of a named sequence's start and play mode inside a referenced 3D
// model go into the model's animated node values, keyed by the node path
// and the sequence name: a shift adds, a new start sets, disabling resets.
TEST_F(AnimModelTest, ChangesInsideAModelAreRecordedThere) {
  GrObjectHandle model = NewObject(0, GROBJ_GROUP);
  ASSERT_EQ(AttachModelViewState(model, 1), 0);
  // The flag marks the group as a referenced model, which makes it the place where changes to the
  // sequences beneath it are recorded.
  OBJ_Rec<GrGroupObject>(model)->containerFlags |= kContainerLinkedFile;
  GrObjectHandle part = NewAnimatable(u"part");
  AddChildren(model, part, false);
  // TearDown then frees the model together with the part inside it. Obj() must not be called
  // earlier in this test, or the object it made would be lost.
  obj_ = model;
  Handle q = Timed(u"spin", 1, 2);
  ASSERT_EQ(AnimAttachSequence(part, q), 0);
  // Fetches the handle anew on each call, since recording a change may replace it. Pointers into
  // the values are likewise read again after each change.
  auto values = [&] { return MVS_State(OBJ_ModelState(model))->nodeValues; };
  ASSERT_EQ(AnimChangeSequenceStart(q, 3), 0);
  ASSERT_EQ(CountAnimatedNodeValues(values()), 1);
  const AnimatedNodeValue* v = AnimatedNodeValues(values());
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(SL_HandleData(v->name))), u"spin");
  EXPECT_EQ(v->mode, kAnimSet);
  EXPECT_EQ(v->value, 3);
  // The shift updates the existing entry: its mode becomes add, and its value is the earlier 3
  // plus 2, not the shift alone.
  ASSERT_EQ(AnimShiftSequenceStart(2, q), 0);
  v = AnimatedNodeValues(values());
  EXPECT_EQ(v->mode, kAnimAdd);
  EXPECT_EQ(v->value, 5);
  // Disabling overwrites the same entry, so the count stays at 1 and the recorded start is gone.
  ASSERT_EQ(AnimSetDisabled(q, true), 0);
  ASSERT_EQ(CountAnimatedNodeValues(values()), 1);
  EXPECT_EQ(AnimatedNodeValues(values())->mode, kAnimReset8);
  EXPECT_EQ(AnimatedNodeValues(values())->value, 0);

  // While a file is read the changes are the file's: a start or play mode
  // is not recorded, a sequence disabled still is.
  {
    DOC_OverrideRecordingPause reading;
    {
      // Pauses nest: when the inner one ends, recording must stay suspended until the outer one
      // ends too.
      DOC_OverrideRecordingPause nested;
    }
    EXPECT_TRUE(DOC_OverrideRecordingSuspended());
    // The sequence itself still changes, to 7 and then to 8. The model's entry keeps the reset
    // recorded before the pause.
    ASSERT_EQ(AnimChangeSequenceStart(q, 7), 0);
    ASSERT_EQ(AnimShiftSequenceStart(1, q), 0);
    EXPECT_EQ(AnimatedNodeValues(values())->mode, kAnimReset8);
    EXPECT_EQ(AnimatedNodeValues(values())->value, 0);
    ASSERT_EQ(AnimSetDisabled(q, false), 0);
    ASSERT_EQ(AnimSetDisabled(q, true), 0);
    EXPECT_EQ(CountAnimatedNodeValues(values()), 1);
  }
  EXPECT_FALSE(DOC_OverrideRecordingSuspended());
  // With the pause over, a new start is recorded again and replaces the reset in the same entry.
  ASSERT_EQ(AnimChangeSequenceStart(q, 9), 0);
  EXPECT_EQ(AnimatedNodeValues(values())->mode, kAnimSet);
  EXPECT_EQ(AnimatedNodeValues(values())->value, 9);

  // Outside a model nothing is recorded.
  GrObjectHandle loose = NewAnimatable(u"loose");
  Handle r = Timed(u"r", 1, 2);
  ASSERT_EQ(AnimAttachSequence(loose, r), 0);
  EXPECT_EQ(AnimChangeSequenceStart(r, 4), 0);
  // This object is neither part of the model nor held in obj_, so the test frees it itself.
  OBJ_DisposeList(&loose);
}

}  // namespace model_test
