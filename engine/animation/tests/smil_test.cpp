// SMIL animation elements into atoms and timing records, timing lists into
// sequences, and an animated element that plays as the timeline its
// attributes describe.
#include <cmath>

#include "engine/animation/tests/animparts.h"
#include "engine/document/model/layers.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/links/views/docwindows.h"
#include "engine/animation/animplayer.h"
#include "engine/animation/animruntime.h"
#include "engine/animation/animsmil.h"
#include "engine/animation/tests/animtest.h"

namespace smil_test {

using namespace animtest;

// Expected lengths in these tests are multiples of this: a stroke width of 1 comes out as about
// 0.2646 in document units.
constexpr double kMm = 25.4 / 96;  // one user unit at 96 dpi

// The third field of an attribute is false for everything built here; the one test that needs it
// true appends that attribute by hand.
SmilElement El(SmilElementKind kind, std::initializer_list<std::pair<const char*, const char*>> attrs) {
  SmilElement e{kind, {}};
  for (const auto& [n, v] : attrs) e.attributes.push_back({n, v, false});
  return e;
}

// Stands for the element that encloses the animation. Scale multiplies lengths read under it, and
// H is the height that y is flipped against, so a point at y ends up at H - y * kMm.
SmilPlacement Rect(double scale = 1, double H = 100) {
  SmilPlacement p;
  p.parentCode = 28;
  p.flipHeight = H;
  p.parentMatrix = kIdentityMatrix3;
  MTX_Scale3(scale, scale, &p.parentMatrix);
  return p;
}

// Tests go through two stages: Read turns elements into records in timing_, then Built, or
// SVG_BuildAnimations called directly, turns the records into sequences on an object. Several
// tests read again straight after a build, so they count on the build leaving timing_ empty;
// otherwise the next object would also get the earlier records.
class SmilTest : public DocModelTest {
 protected:
  static void SetUpTestSuite() {
    DocModelTest::SetUpTestSuite();
    AddAnimationForTests();
  }
  // Both members are released here so that a test that stops early, before its records were built
  // or its object disposed, is still cleaned up. This comes before the base class takes down the
  // document model.
  void TearDown() override {
    SVG_DisposeTimingList(&timing_);
    OBJ_DisposeList(&obj_);
    DocModelTest::TearDown();
  }
  // Reads the elements into the timing list (each must be added).
  void Read(std::initializer_list<SmilElement> elements, const SmilPlacement& p = Rect()) {
    // A failed ASSERT returns from this helper only: the remaining elements are not read, but the
    // calling test carries on.
    for (const SmilElement& e : elements) ASSERT_EQ(SVG_ReadAnimation(e, p, &timing_), kSmilAdded);
  }
  // The new object replaces whatever obj_ held, so a test that builds twice must dispose of the
  // first one itself. The id matters where animation ids carry it as a prefix. EXPECT is used
  // because ASSERT cannot return from a function with a result.
  GrObjectHandle Built(const char16_t* id = u"OBJ_1") {
    obj_ = NewAnimatable(id);
    EXPECT_EQ(SVG_BuildAnimations(obj_, &timing_), 0);
    return obj_;
  }
  // Writes a sequence as name:milliseconds/atoms for each step, in order, so one string comparison
  // covers the whole timeline: "step0:2000/2" is a step of 2 s holding two atoms.
  static std::u16string Steps(Handle seq) {
    std::u16string out;
    for (Handle s = AnimSeq(seq)->steps; s; s = AnimStp(s)->next) {
      if (!out.empty()) out += u" ";
      out += Name(AnimStp(s)->name) + u":" + STR_Utf8ToU16(std::to_string(int(AnimStp(s)->duration * 1000))) +
             u"/" + STR_Utf8ToU16(std::to_string(AnimCountAtoms(s)));
    }
    return out;
  }
  SvgTimingList timing_;
  GrObjectHandle obj_ = nullptr;
};

TEST_F(SmilTest, TimingValues) {
  const struct {
    const char* text;
    double time;
    uint32_t flags;
    const char* base;
  } begins[] = {
      {"2s", 2, kBeginOffset, ""},
      {"500ms", 0.5, kBeginOffset, ""},
      {"anim1.end+1s", 1, kBeginSyncEnd, "anim1"},
      {"a.begin", 0, kBeginSyncBegin, "a"},
      {"indefinite", -1, kBeginIndefinite, ""},
      {"click", 0, kBeginOffset, ""},
      {"x.repeat; 3s", 3, kBeginSyncRepeat | kBeginOffset, "x"},
  };
  // A list adds up its flags: "x.repeat; 3s" keeps x as sync base and takes its time from the 3s.
  // An unknown word such as "click" counts as an offset of 0, and "indefinite" is marked by time
  // -1.
  for (const auto& c : begins) {
    SvgBeginSpec b;
    SVG_ParseBegin(c.text, &b);
    EXPECT_EQ(b.time, c.time) << c.text;
    EXPECT_EQ(b.flags, c.flags) << c.text;
    EXPECT_EQ(b.syncBase, c.base) << c.text;
    EXPECT_EQ(b.resolved, 1) << c.text;
  }
  double d = 0;
  EXPECT_TRUE(SVG_ParseDuration("indefinite", &d));
  // An indefinite duration becomes a finite 1000 s, whereas an indefinite repeat count becomes -1.
  EXPECT_EQ(d, 1000);
  EXPECT_TRUE(SVG_ParseDuration("250ms", &d));
  EXPECT_EQ(d, 0.25);
  EXPECT_FALSE(SVG_ParseDuration("soon", &d));
  int32_t r = 0;
  EXPECT_TRUE(SVG_ParseRepeatCount("indefinite", &r));
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(SVG_ParseRepeatCount("3.7", &r));
  // Fractions of a repeat count are cut off, not rounded: 3.7 gives 3.
  EXPECT_EQ(r, 3);
  EXPECT_FALSE(SVG_ParseRepeatCount("", &r));
}

TEST_F(SmilTest, AnimateSetAndColorMakeAttributeAtoms) {
  Read({El(kSmilSet, {{"attributeName", "visibility"}, {"to", "hidden"}}),
        El(kSmilAnimate, {{"attributeName", "fill"}, {"from", "red"}, {"to", "#0000ff"}, {"dur", "2s"}})});
  ASSERT_EQ(timing_.size(), 2u);
  const SvgTimingRecord& set = timing_[0];  // duration 0 sorts first at equal begins
  EXPECT_EQ(set.duration, 0);
  EXPECT_EQ(set.begin, 0);
  EXPECT_EQ(AnimAtm(set.atom)->kind, kAttrVisibility);
  EXPECT_EQ(AnimAtm(set.atom)->targetValue.flag, 0);
  const AnimAtom& fill = *AnimAtm(timing_[1].atom);
  EXPECT_EQ(timing_[1].duration, 2);
  EXPECT_EQ(fill.kind, kAttrFillColor);
  EXPECT_EQ(fill.startValue.rgb[0], 255);
  EXPECT_EQ(fill.targetValue.rgb[2], 255);
  EXPECT_EQ(fill.targetValue.rgb[0], 0);

  // In a text the fill is the text colour; widths scale with the parent.
  SmilPlacement text = Rect();
  text.parentCode = 33;
  Read({El(kSmilAnimateColor, {{"attributeName", "fill"}, {"to", "rgb(0, 50%, 0)"}})}, text);
  Read({El(kSmilAnimate, {{"attributeName", "stroke-width"}, {"from", "1"}, {"to", "5"}})}, Rect(2));
  const AnimAtom* textColor = nullptr;
  const AnimAtom* width = nullptr;
  // The list is ordered by time, not by reading order, and still holds the first two records, so
  // the new atoms are looked up by kind instead of by index.
  for (const SvgTimingRecord& r : timing_) {
    if (AnimAtm(r.atom)->kind == kAttrTextColor) textColor = AnimAtm(r.atom);
    if (AnimAtm(r.atom)->kind == kAttrStrokeWidth) width = AnimAtm(r.atom);
  }
  ASSERT_TRUE(textColor && width);
  // 50% of 255 is 127.5, which rounds up to 128.
  EXPECT_EQ(textColor->targetValue.rgb[1], 128);
  // The parent's scale of 2 applies before the change of units: 1 becomes 2 * kMm, about 0.529,
  // and 5 becomes 10 * kMm, about 2.646.
  EXPECT_NEAR(width->startValue.f, 2 * kMm, 1e-5);
  EXPECT_NEAR(width->targetValue.f, 10 * kMm, 1e-5);
}

TEST_F(SmilTest, ElementsThatAreSkippedOrFail) {
  SmilPlacement defs = Rect();
  // The first case has the same attributes as elements accepted elsewhere under code 28, so only
  // this parent code can cause the skip.
  defs.parentCode = 5;
  // Skipped means the element is well formed but gives nothing to run here, such as an attribute
  // that is not animated; failed means a value could not be accepted, such as an empty attribute
  // name or the duration "long".
  const struct {
    SmilElement element;
    SmilPlacement where;
    SmilReadResult result;
  } cases[] = {
      {El(kSmilAnimate, {{"attributeName", "fill"}, {"to", "red"}}), defs, kSmilSkipped},
      {El(kSmilAnimate, {{"attributeName", "opacity"}, {"to", "1"}}), Rect(), kSmilSkipped},
      {El(kSmilAnimate, {{"attributeName", ""}, {"to", "1"}}), Rect(), kSmilFailed},
      {El(kSmilAnimate, {{"attributeName", "fill"}, {"to", "red"}, {"fill", "hold"}}), Rect(), kSmilFailed},
      {El(kSmilAnimate, {{"attributeName", "fill"}, {"to", "red"}, {"dur", "long"}}), Rect(), kSmilFailed},
      {El(kSmilAnimate, {{"attributeName", "fill"}, {"to", "120%"}}), Rect(), kSmilFailed},  // out of range
      {El(kSmilAnimateColor, {{"attributeName", "stroke-width"}, {"to", "3"}}), Rect(), kSmilFailed},
      {El(kSmilAnimateTransform, {{"type", "wobble"}, {"to", "3"}}), Rect(), kSmilFailed},
      // Key values alone are not read: nothing to run.
      {El(kSmilAnimate, {{"attributeName", "fill"}, {"values", "red;blue;red"}}), Rect(), kSmilSkipped},
      {El(kSmilAnimateTransform, {{"type", "rotate"}, {"values", "-60;60;-60"}}), Rect(), kSmilSkipped},
  };
  for (const auto& c : cases) EXPECT_EQ(SVG_ReadAnimation(c.element, c.where, &timing_), c.result);
  SmilElement ignored = El(kSmilAnimate, {{"attributeName", "fill"}, {"to", "red"}});
  ignored.attributes.push_back({"import", "ignore", true});
  EXPECT_EQ(SVG_ReadAnimation(ignored, Rect(), &timing_), kSmilSkipped);
  // All cases share one list, so this one check shows that neither skipped nor failed elements
  // leave a record behind.
  EXPECT_TRUE(timing_.empty());
}

TEST_F(SmilTest, TransformsInDocumentUnits) {
  const double H = 200, s = kMm;
  Read({El(kSmilAnimateTransform, {{"type", "rotate"}, {"from", "0 50 50"}, {"to", "360 50 50"}, {"dur", "4s"}}),
        El(kSmilAnimateTransform, {{"type", "translate"}, {"from", "0 0"}, {"by", "10, 20"}, {"begin", "5s"}})},
       Rect(1, H));
  const AnimAtom& rot = *AnimAtm(timing_[0].atom);
  EXPECT_EQ(rot.kind, kAnimRotate);
  // Flipping y reverses the sense of rotation, so a turn of 360 degrees is stored as -2 pi
  // radians.
  EXPECT_NEAR(rot.targetBlock.v[6], -2 * M_PI, 1e-5);
  EXPECT_NEAR(rot.startBlock.v[0], 50 * s, 1e-4);
  // A centre is a position, so its y is taken from the flip height: 200 - 50 * kMm is about
  // 186.77. The translation below is a displacement and only changes sign.
  EXPECT_NEAR(rot.startBlock.v[1], H - 50 * s, 1e-4);
  const AnimAtom& mv = *AnimAtm(timing_[1].atom);
  // With "by" the target is the start plus the offset, here 0 + 10 user units.
  EXPECT_NEAR(mv.targetBlock.v[0], 10 * s, 1e-5);
  EXPECT_NEAR(mv.targetBlock.v[1], -20 * s, 1e-5);  // y flips
  EXPECT_EQ(timing_[1].begin, 5);
}

// Records of one begin and duration share a step; gaps become pauses.
TEST_F(SmilTest, StepsAndPausesFollowBeginsAndDurations) {
  Read({El(kSmilAnimate, {{"attributeName", "stroke-width"}, {"from", "1"}, {"to", "2"}, {"dur", "2s"}}),
        El(kSmilAnimate, {{"attributeName", "fill"}, {"from", "red"}, {"to", "blue"}, {"dur", "2s"}}),
        El(kSmilAnimate, {{"attributeName", "stroke"}, {"from", "red"}, {"to", "blue"}, {"dur", "1s"}, {"begin", "5s"}})});
  GrObjectHandle o = Built();
  ASSERT_EQ(AnimCountObjectSequences(o), 1);
  Handle q = OBJ_Sequences(o);
  EXPECT_EQ(Name(AnimSeq(q)->name), u"SEQUENCE_1");
  // The two 2 s records share step0. It ends at 2 s and the next record begins at 5 s, so a pause
  // of 3 s stands between them.
  EXPECT_EQ(Steps(q), u"step0:2000/2 pause2:3000/0 step2:1000/1");
  EXPECT_EQ(AnimSeq(q)->start, 0);
}

// Sync-bases chain records into one sequence; an indefinite begin makes a
// sequence of its own; a chain of a chain is dropped.
TEST_F(SmilTest, SyncBasesAndIndefiniteBegins) {
  auto width = [](const char* id, const char* begin, const char* dur) {
    return El(kSmilAnimate, {{"id", id}, {"attributeName", "stroke-width"}, {"from", "1"}, {"to", "2"},
                             {"dur", dur}, {"begin", begin}});
  };
  // a1 runs from 1 s to 3 s and a2 follows from 3 s to 4 s. a3 hangs on a2, which is itself
  // chained, so it leaves no step in the result.
  Read({width("a1", "1s", "2s"), width("a2", "a1.end", "1s"), width("a3", "a2.end", "1s"),
        width("later", "indefinite", "1s")});
  GrObjectHandle o = Built();
  EXPECT_EQ(SequenceNames(o), u"later,a1");  // the on-demand one (start -1) sorts first
  Handle a1 = AnimFindSequence(o, u"a1");
  EXPECT_EQ(Steps(a1), u"step0:2000/1 step1:1000/1");
  // The wait before the first record is kept as the start of the sequence, not as a leading pause
  // step.
  EXPECT_EQ(AnimSeq(a1)->start, 1);
  // The step start includes the sequence's own start: 1 s plus the 2 s of a1.
  EXPECT_EQ(AnimAtm(AnimStp(AnimStp(AnimSeq(a1)->steps)->next)->atoms)->stepStart, 3);
  EXPECT_EQ(AnimSeq(AnimFindSequence(o, u"later"))->start, -1);
}

TEST_F(SmilTest, RepeatCountsRepeatTheSequenceOrTheRecord) {
  Read({El(kSmilAnimate, {{"attributeName", "stroke-width"}, {"from", "1"}, {"to", "2"}, {"dur", "1s"}, {"repeatCount", "3"}})});
  GrObjectHandle o = Built();
  Handle q = OBJ_Sequences(o);
  EXPECT_EQ(Steps(q), u"step0:1000/1");
  // The sequence stores the extra runs after the first, so a repeatCount of 3 gives 2.
  EXPECT_EQ(AnimSeq(q)->repeat, 2);
  // Built is called again below and overwrites obj_, so the first object has to go now.
  OBJ_DisposeList(&obj_);

  Read({El(kSmilAnimate, {{"attributeName", "stroke-width"}, {"from", "1"}, {"to", "2"}, {"dur", "1s"}, {"repeatCount", "3"}}),
        El(kSmilAnimate, {{"attributeName", "fill"}, {"to", "red"}, {"dur", "1s"}, {"begin", "3s"}})});
  o = Built();
  q = OBJ_Sequences(o);
  // With a second record in the sequence, repeating the whole would repeat that one too. The three
  // runs are written out as steps of 1 s instead, ending at 3 s just where the fill begins, so no
  // pause is needed and the sequence itself does not repeat.
  EXPECT_EQ(Steps(q), u"step0:1000/1 step1:1000/1 step2:1000/1 step3:1000/1");
  EXPECT_EQ(AnimSeq(q)->repeat, 0);
}

TEST_F(SmilTest, IdsLoseTheObjectsPrefix) {
  Read({El(kSmilAnimate, {{"id", "OBJ_4_glow"}, {"attributeName", "fill"}, {"to", "red"}, {"dur", "1s"}})});
  EXPECT_EQ(SequenceNames(Built(u"OBJ_4")), u"glow");
}

TEST_F(SmilTest, TranslateScaleTranslateFoldsIntoOneScale) {
  Read({El(kSmilAnimateTransform, {{"type", "translate"}, {"from", "10 0"}, {"to", "10 0"}, {"dur", "1s"}}),
        El(kSmilAnimateTransform, {{"type", "scale"}, {"from", "1"}, {"to", "2"}, {"dur", "1s"}}),
        El(kSmilAnimateTransform, {{"type", "translate"}, {"from", "-10 0"}, {"to", "-10 0"}, {"dur", "1s"}})});
  GrObjectHandle o = Built();
  Handle step = AnimSeq(OBJ_Sequences(o))->steps;
  // Equal begins and durations put all three transforms into one step, which is what lets them be
  // folded.
  ASSERT_EQ(AnimCountAtoms(step), 3);
  SVG_PlaceAnimations(o, 0, 1);
  ASSERT_EQ(AnimCountAtoms(step), 1);
  const AnimAtom& scale = *AnimAtm(AnimStp(step)->atoms);
  EXPECT_EQ(scale.kind, kAnimScale);
  EXPECT_NEAR(scale.startBlock.v[0], -10 * kMm, 1e-5);  // the centre moved by the first translation
}

TEST_F(SmilTest, GroupAnimationsLeaveTheirDescendants) {
  auto fill = [] { return El(kSmilAnimate, {{"attributeName", "fill"}, {"to", "red"}, {"dur", "2s"}}); };
  Read({fill()});
  // The group gets its object information and id by hand, since it is not made by NewAnimatable.
  // It is not kept in obj_ either, so the test disposes of it at the end.
  GrObjectHandle group = NewObject(0, GROBJ_GROUP);
  Handle info = nullptr;
  ASSERT_EQ(NewObjectInfo(&info), 0);
  SetObjectInfoId(info, u"g");
  OBJ_SetInfo(group, info);
  ASSERT_EQ(SVG_BuildAnimations(group, &timing_), 0);
  Read({fill(), El(kSmilAnimate, {{"attributeName", "stroke-width"}, {"to", "3"}, {"dur", "2s"}})});
  GrObjectHandle both = NewAnimatable(u"both");
  ASSERT_EQ(SVG_BuildAnimations(both, &timing_), 0);
  Read({fill()});
  GrObjectHandle only = NewAnimatable(u"only");
  ASSERT_EQ(SVG_BuildAnimations(only, &timing_), 0);
  // Each object is built on its own before it is linked, so the duplicated fill is really present
  // in the children until SVG_RemoveGroupDuplicates compares them with the group.
  AddChildren(group, both, false);
  AddChildren(group, only, false);
  SVG_RemoveGroupDuplicates(group);
  // The fill was this child's only atom, so its sequence goes as well; the other child keeps a
  // sequence for the stroke width, which the group does not animate.
  EXPECT_EQ(AnimCountObjectSequences(only), 0);
  ASSERT_EQ(AnimCountObjectSequences(both), 1);
  EXPECT_EQ(AnimAtm(AnimStp(AnimSeq(OBJ_Sequences(both))->steps)->atoms)->kind, kAttrStrokeWidth);
  OBJ_DisposeList(&group);
}

// An animated rectangle as the SVG reader would hand it over plays on the
// player as its attributes say: begin 1 s, width 1 -> 3 over 2 s, then a
// jump of visibility at 3 s.
class SmilPlayTest : public DocWindowsTest {
 protected:
  static void SetUpTestSuite() {
    DocWindowsTest::SetUpTestSuite();
    AddAnimationForTests();
  }
};

TEST_F(SmilPlayTest, AnimatedElementPlaysItsTimeline) {
  UseSteppedClock();
  // A reference to the clock itself: assigning to gTick is what moves time on for the player.
  uint32_t& gTick = SteppedTick();
  WindowRef w = NewUntitledDocumentWindow();
  DocumentRecord* doc = GetDocumentRecord(w);
  ObjDocumentScope scope(doc);
  GrObjectHandle layer = NewLayer(doc, u"svg");
  GrObjectHandle rect = NewAnimatable(u"r1");
  AddChildren(layer, rect, false);
  SvgTimingList timing;
  const double one = 96 / 25.4;  // user units of 1 mm
  // The strings are named because El takes plain character pointers, which must stay valid while
  // the elements are built and read. Scaled by one, the widths arrive as 1 and 3 mm.
  const std::string from = std::to_string(1 * one), to = std::to_string(3 * one);
  for (const SmilElement& e :
       {El(kSmilAnimate, {{"attributeName", "stroke-width"}, {"from", from.c_str()}, {"to", to.c_str()},
                          {"begin", "1s"}, {"dur", "2s"}, {"fill", "freeze"}}),
        El(kSmilSet, {{"attributeName", "visibility"}, {"to", "hidden"}, {"begin", "3s"}})})
    ASSERT_EQ(SVG_ReadAnimation(e, Rect(), &timing), kSmilAdded);
  ASSERT_EQ(SVG_BuildAnimations(rect, &timing), 0);
  ASSERT_EQ(AnimNewPlayer(doc), 0);
  gTick = 100;
  AnimStartPlay(doc->animationPlayer);
  // The width follows 1 + 2 * (at - 1) / 2 while the animation runs: 1.5 at 1.5 s and 2.5 at 2.5
  // s. At 3.5 s the freeze holds it at 3, and the set element has hidden the object.
  const struct {
    double at;
    float width;  // -1 not set
    int16_t visibility;
  } timeline[] = {{0.5, -1, -1}, {1.5, 1.5f, -1}, {2.5, 2.5f, -1}, {3.5, 3, 0}};
  for (const auto& c : timeline) {
    // Play started at tick 100 and ticks are milliseconds, so 0.5 s is tick 600.
    gTick = 100 + uint32_t(c.at * 1000);
    // The player has to be brought up to the new tick before the state is read, and the state is
    // reset on each pass so that nothing carries over from the moment before.
    AnimBeforePaint(doc->animationPlayer);
    AnimObjectState s;
    AnimResetState(&s);
    ASSERT_EQ(AnimApplyObjectTransform(rect, doc->animationPlayer, &s), 0);
    // A marker of 0 means no width was set; it is mapped to -1 to match the table.
    EXPECT_NEAR(s.strokeWeightMarker ? s.strokeWeight : -1, c.width, 1e-3) << "at " << c.at;
    EXPECT_EQ(s.visibility, c.visibility) << "at " << c.at;
  }
  // The environment is not tied to this player, so it is cleared for the tests that run
  // afterwards.
  AnimSetPlayerEnv(nullptr);
}

}  // namespace smil_test
