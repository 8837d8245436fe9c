// The run time: states inherited from parents with the DOM's overrides,
// atoms applied into the state's slots, and the state the renderer gets.
#include <algorithm>
#include <iterator>

#include "engine/animation/tests/animparts.h"
#include "engine/document/model/layers.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/render/record/renderrecord.h"
#include "engine/animation/animruntime.h"
#include "engine/animation/tests/animtest.h"

namespace runtime_test {

using namespace animtest;

class AnimRuntimeTest : public DocModelTest {
 protected:
  static void SetUpTestSuite() {
    DocModelTest::SetUpTestSuite();
    AddAnimationForTests();
  }
  void TearDown() override {
    OBJ_DisposeList(&obj_);
    DocModelTest::TearDown();
  }
  GrObjectHandle obj_ = nullptr;
};

// A hidden parent hides its children; its interactivity stays its own;
// overrides of the child's own record replace the inherited ones.
TEST_F(AnimRuntimeTest, StatesInheritVisibilityButNotInteractivity) {
  obj_ = NewAnimatable(u"parent");
  ASSERT_TRUE(AnimEnsureObjectState(obj_));
  AnimSetVisibility(AnimStateOf(obj_), 0);
  AnimSetInteractivity(AnimStateOf(obj_), 0);
  const uint16_t red[3] = {255, 0, 0};
  AnimSetStrokeColor(AnimStateOf(obj_), red, -1);
  AnimObjectState parent;
  AnimComputeObjectState(nullptr, &parent, obj_);
  EXPECT_EQ(parent.interactivity, 0);

  GrObjectHandle child = NewAnimatable(u"child");
  ASSERT_TRUE(AnimEnsureObjectState(child));
  const uint16_t blue[3] = {0, 0, 255};
  AnimSetStrokeColor(AnimStateOf(child), blue, 0.5f);
  AnimObjectState s;
  AnimComputeObjectState(&parent, &s, child);
  EXPECT_EQ(s.visibility, 0);
  EXPECT_EQ(s.interactivity, -1);
  EXPECT_EQ(s.strokeColor[2], 255);
  EXPECT_EQ(s.strokeColorMarker, 0.5f);
  EXPECT_TRUE(AnimStateHasOverrides(child));
  OBJ_DisposeList(&child);
}

TEST_F(AnimRuntimeTest, AtomsFillTheirSlots) {
  // A stroke width in percent from 100 to 50 halves the object's own width.
  Handle pct = AttrAtom(kAttrStrokeWidth);
  AnimSetPercentFrom(pct, 100);
  AnimSetPercentTo(pct, 50);
  Handle size = FloatAtom(kAttrTextSize, 4, 0);
  Handle fade = AttrAtom(kAttrRasterIntensity);
  AnimSetPercentFrom(fade, 0);
  AnimSetPercentTo(fade, 40);
  Handle step = Step(u"s", 2, {pct, size, fade});
  AnimObjectState s;
  AnimResetState(&s);
  for (Handle a : {pct, size, fade}) EXPECT_EQ(AnimApplyAttrAtom(&s, a, 2, 2), 0);
  EXPECT_FLOAT_EQ(s.strokeWeightMarker, 0.5f);
  EXPECT_EQ(s.strokeWeight, 0);  // the value itself is left alone
  EXPECT_FLOAT_EQ(s.textSize, 0.0001f);  // never 0
  EXPECT_EQ(s.textSizeMarker, -1);
  EXPECT_FLOAT_EQ(s.rasterIntensityMarker, 0.6f);
  AnimDisposeStep(step);
}

// Document time: a sequence's state at any moment without the player's
// events, repeats included; a restoring sequence shows nothing after.
TEST_F(AnimRuntimeTest, DocumentTimeEvaluation) {
  Handle mv = TranslateAtom({0, 0, 0}, {10, 0, 0});
  Handle q = Sequence(u"q", 1, 1, {Step(u"m", 2, {mv})});
  Handle st = AnimSeq(q)->steps;
  const struct {
    double now;
    bool applied;
    double x;
  } cases[] = {{0.5, false, 0}, {2, true, 5}, {4, true, 5}, {6, true, 10}};
  for (const auto& c : cases) {
    AnimObjectState s;
    AnimResetState(&s);
    EXPECT_EQ(AnimEvalAtomAtDocTime(mv, &s, 2, c.now, st, q), 0);
    EXPECT_EQ(s.geometrySet != 0, c.applied) << c.now;
    if (c.applied) EXPECT_NEAR(s.geometry.m[6], c.x, 1e-4) << c.now;
  }
  AnimSetRestore(q, 1);
  AnimObjectState s;
  AnimResetState(&s);
  AnimEvalAtomAtDocTime(mv, &s, 2, 6, st, q);
  EXPECT_EQ(s.geometrySet, 0);
  AnimDisposeSequence(q);
}

// The renderer's state carries the overrides of the object's record.
TEST_F(AnimRuntimeTest, TheRendererGetsTheOverrides) {
  obj_ = NewAnimatable(u"o");
  ASSERT_TRUE(AnimEnsureObjectState(obj_));
  const uint16_t green[3] = {0, 200, 0};
  AnimSetFillColor(AnimStateOf(obj_), green, -1);
  AnimSetVisibility(AnimStateOf(obj_), 0);
  RenderObjectState r;
  RND_GetServices()->computeState(nullptr, &r, obj_);
  EXPECT_EQ(r.fill.tint, -1);
  EXPECT_EQ(r.fill.color.green, 200);
  EXPECT_EQ(r.line.tint, 0);
  EXPECT_EQ(r.visibility, 0);
}

// Every state carries the default background; selected line work of the
// redlining layer shows in half the redlining colour whatever its own
// overrides say, unless the parent keeps its background.
TEST_F(AnimRuntimeTest, DefaultBackgroundAndSelectedMarkup) {
  GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
  std::copy_n(kRedliningLayerName, std::size(kRedliningLayerName), OBJ_Rec<GrLayerObject>(layer)->name);
  obj_ = layer;
  GrObjectHandle mark = NewAnimatable(u"mark");
  AddChildren(layer, mark, false);
  ASSERT_TRUE(AnimEnsureObjectState(mark));
  const uint16_t blue[3] = {0, 0, 255};
  AnimSetStrokeColor(AnimStateOf(mark), blue, -1);
  AnimSetStrokeWeight(AnimStateOf(mark), 3, -1);
  struct Case {
    const char* name;
    bool selected, keep;
    uint16_t stroke[3];
    float weightMarker;
  } cases[] = {
      {"not selected: its own", false, false, {0, 0, 255}, -1},
      {"selected: half the redlining colour only", true, false, {100, 50, 25}, 0},
      {"background kept: its own", true, true, {0, 0, 255}, -1},
  };
  AnimSetRedliningColorSource([](uint16_t rgb[3]) {
    rgb[0] = 200, rgb[1] = 100, rgb[2] = 50;
    return true;
  });
  for (const Case& c : cases) {
    OBJ_SetSelection(mark, c.selected ? 1 : 0);
    AnimObjectState parent;
    AnimResetState(&parent);
    if (c.keep) parent.flags |= kStateKeepBackground;
    AnimObjectState s;
    AnimComputeObjectState(&parent, &s, mark);
    EXPECT_TRUE(std::equal(s.strokeColor, s.strokeColor + 3, c.stroke)) << c.name;
    EXPECT_EQ(s.strokeColorMarker, -1) << c.name;
    EXPECT_EQ(s.strokeWeightMarker, c.weightMarker) << c.name;
    EXPECT_EQ(s.backgroundMarker, c.keep ? 0 : -1) << c.name;
    if (!c.keep) EXPECT_EQ(s.background[1], 255) << c.name;
  }
  // The renderer draws selected mark-up so even without a record.
  GrObjectHandle plain = NewAnimatable(u"plain");
  AddChildren(layer, plain, false);
  OBJ_SetSelection(plain, 1);
  RenderObjectState r;
  RND_GetServices()->computeState(nullptr, &r, plain);
  EXPECT_EQ(r.line.tint, -1);
  EXPECT_EQ(r.line.color.red, 100);
  OBJ_SetSelection(plain, 0);
  OBJ_SetSelection(mark, 0);
  AnimSetRedliningColorSource(nullptr);
}

}  // namespace runtime_test
