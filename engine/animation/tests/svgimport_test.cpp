// SMIL animation of an SVG drawing end to end: the reader hands the
// animation elements to the animation service, the document's objects get
// their sequences, and a stepped clock moves the animated object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/model/layers.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/links/views/docwindows.h"
#include "engine/animation/tests/animparts.h"
#include "engine/animation/animmodel.h"
#include "engine/animation/animplayer.h"
#include "engine/animation/animruntime.h"
#include "engine/animation/tests/animtest.h"
#include "engine/filter/svg/svgreader.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/strings/oscharset.h"

namespace svgimport_test {

using animtest::SteppedTick;
using animtest::UseSteppedClock;

class SvgAnimationTest : public DocWindowsTest {
 protected:
  static void SetUpTestSuite() {
    DocWindowsTest::SetUpTestSuite();
    AddAnimationForTests();
    OS_SetScreenInfo(0, 96);
  }
};

TEST_F(SvgAnimationTest, AnimatedRectangleMovesOnTheClock) {
  UseSteppedClock();
  uint32_t& tick = SteppedTick();
  WindowRef w = NewUntitledDocumentWindow();
  DocumentRecord* doc = GetDocumentRecord(w);
  // 96 user units are one inch: the rectangle moves 25.4 mm to the right
  // from 1 s to 3 s and stays there; it is hidden at 4 s.
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='200'>"
      "<rect id='mover' width='10' height='10' fill='red'>"
      "<animateTransform attributeName='transform' type='translate' from='0 0' to='96 0'"
      " begin='1s' dur='2s' fill='freeze'/>"
      "<set attributeName='visibility' to='hidden' begin='4s'/>"
      "</rect><circle r='5'/></svg>";
  ASSERT_EQ(SVG_ImportMemory(doc, reinterpret_cast<const uint8_t*>(svg.data()), int64_t(svg.size()), nullptr), 0);
  GrObjectHandle rect = nullptr, circle = nullptr;
  for (GrObjectHandle o = OBJ_FirstChild(GetStandardLayer(doc)); o; o = OBJ_Header(o)->next)
    (OBJ_Type(o) == GROBJ_BEZIER || OBJ_Type(o) == GROBJ_RECTANGLE ? rect : circle) = o;
  ASSERT_NE(rect, nullptr);
  ASSERT_NE(circle, nullptr);
  EXPECT_GE(AnimCountObjectSequences(rect), 1);
  EXPECT_EQ(AnimCountObjectSequences(circle), 0);

  ASSERT_EQ(AnimNewPlayer(doc), 0);
  tick = 100;
  AnimStartPlay(doc->animationPlayer);
  const struct {
    double at;
    double dx;          // mm moved
    int16_t visibility;
  } timeline[] = {{0.5, 0, -1}, {2.0, 12.7, -1}, {3.5, 25.4, -1}, {4.5, 25.4, 0}};
  for (const auto& c : timeline) {
    tick = 100 + uint32_t(c.at * 1000);
    AnimBeforePaint(doc->animationPlayer);
    AnimObjectState s;
    AnimResetState(&s);
    ASSERT_EQ(AnimApplyObjectTransform(rect, doc->animationPlayer, &s), 0);
    const double dx = s.geometrySet ? s.geometry.m[6] : 0;
    EXPECT_NEAR(dx, c.dx, 0.05) << "at " << c.at;
    EXPECT_EQ(s.visibility, c.visibility) << "at " << c.at;
  }
  AnimSetPlayerEnv(nullptr);
}

// An a element's animation runs on each of its children.
TEST_F(SvgAnimationTest, LinkAnimationsGoToEveryChild) {
  WindowRef w = NewUntitledDocumentWindow();
  DocumentRecord* doc = GetDocumentRecord(w);
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='400' height='200'>"
      "<a xlink:href='#x'><rect width='10' height='10'/><circle r='5'/>"
      "<set attributeName='visibility' to='hidden' begin='1s'/></a></svg>";
  ASSERT_EQ(SVG_ImportMemory(doc, reinterpret_cast<const uint8_t*>(svg.data()), int64_t(svg.size()), nullptr), 0);
  int children = 0;
  for (GrObjectHandle o = OBJ_FirstChild(GetStandardLayer(doc)); o; o = OBJ_Header(o)->next, ++children)
    EXPECT_EQ(AnimCountObjectSequences(o), 1);
  EXPECT_EQ(children, 2);
}

// Animations of the root svg element run the whole drawing: one group
// holds it and carries them (the drawing hidden at 1 s). A tspan's run is
// part of its text's object: the tspan's animation is the text's (its
// colour, as the attribute of a text).
TEST_F(SvgAnimationTest, RootAndTspanAnimationsAreRead) {
  UseSteppedClock();
  uint32_t& tick = SteppedTick();
  WindowRef w = NewUntitledDocumentWindow();
  DocumentRecord* doc = GetDocumentRecord(w);
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='200'>"
      "<set attributeName='visibility' to='hidden' begin='1s'/>"
      "<rect width='10' height='10'/>"
      "<text x='20' y='40'>a <tspan>b<animate attributeName='fill' from='red' to='blue' dur='2s'/>"
      "</tspan></text></svg>";
  ASSERT_EQ(SVG_ImportMemory(doc, reinterpret_cast<const uint8_t*>(svg.data()), int64_t(svg.size()), nullptr), 0);
  GrObjectHandle all = OBJ_FirstChild(GetStandardLayer(doc));
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(OBJ_Header(all)->next, nullptr) << "one group holds the drawing";
  ASSERT_EQ(OBJ_Type(all), GROBJ_GROUP);
  EXPECT_EQ(AnimCountObjectSequences(all), 1);
  GrObjectHandle text = nullptr;
  int members = 0;
  for (GrObjectHandle o = OBJ_FirstChild(all); o; o = OBJ_Header(o)->next, ++members)
    if (OBJ_Type(o) == GROBJ_TEXT) text = o;
  EXPECT_EQ(members, 2);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(AnimCountObjectSequences(text), 1);

  ASSERT_EQ(AnimNewPlayer(doc), 0);
  tick = 100;
  AnimStartPlay(doc->animationPlayer);
  for (const auto& c : {std::pair<double, int16_t>{0.5, -1}, {1.5, 0}}) {
    tick = 100 + uint32_t(c.first * 1000);
    AnimBeforePaint(doc->animationPlayer);
    AnimObjectState s;
    AnimResetState(&s);
    ASSERT_EQ(AnimApplyObjectTransform(all, doc->animationPlayer, &s), 0);
    EXPECT_EQ(s.visibility, c.second) << "at " << c.first;
  }
  AnimSetPlayerEnv(nullptr);
}

// When the file's groups are layers, the root's animations still run the
// whole drawing: each layer's members are held by one group that carries
// them (an empty layer gets none), so every layer moves and hides.
TEST_F(SvgAnimationTest, RootAnimationsRunEveryLayer) {
  UseSteppedClock();
  uint32_t& tick = SteppedTick();
  WindowRef w = NewUntitledDocumentWindow();
  DocumentRecord* doc = GetDocumentRecord(w);
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:q='" + std::string(kSvgExtensionNamespace) +
      "' width='400' height='200'>"
      "<animateTransform attributeName='transform' type='translate' from='0 0' to='96 0' dur='2s' "
      "fill='freeze'/>"
      "<set attributeName='visibility' to='hidden' begin='3s'/>"
      "<g id='Parts' q:apstype='layer'><rect width='10' height='10'/><circle r='5'/></g>"
      "<g id='Empty' q:apstype='layer'/>"
      "<g id='Notes' q:apstype='layer'><text x='20' y='40'>a</text></g></svg>";
  ASSERT_EQ(SVG_ImportMemory(doc, reinterpret_cast<const uint8_t*>(svg.data()), int64_t(svg.size()), nullptr), 0);
  std::vector<GrObjectHandle> holders;
  int layers = 0;
  for (GrObjectHandle l = doc->objects.drawing; l; l = OBJ_Header(l)->next) {
    const std::u16string name = OBJ_Rec<GrLayerObject>(l)->name;
    if (name != u"Parts" && name != u"Empty" && name != u"Notes") continue;
    SCOPED_TRACE(STR_U16ToUtf8(name));
    ++layers;
    EXPECT_EQ(AnimCountObjectSequences(l), 0);
    GrObjectHandle holder = OBJ_FirstChild(l);
    if (name == u"Empty") {
      EXPECT_EQ(holder, nullptr);
      continue;
    }
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(OBJ_Header(holder)->next, nullptr) << "one group holds the layer";
    ASSERT_EQ(OBJ_Type(holder), GROBJ_GROUP);
    EXPECT_GE(AnimCountObjectSequences(holder), 1);
    int members = 0;
    for (GrObjectHandle o = OBJ_FirstChild(holder); o; o = OBJ_Header(o)->next, ++members)
      EXPECT_EQ(OBJ_Header(o)->parent, holder);
    EXPECT_EQ(members, name == u"Parts" ? 2 : 1);
    holders.push_back(holder);
  }
  EXPECT_EQ(layers, 3);
  ASSERT_EQ(holders.size(), 2u);

  ASSERT_EQ(AnimNewPlayer(doc), 0);
  tick = 100;
  AnimStartPlay(doc->animationPlayer);
  const struct {
    double at;
    double dx;  // mm moved: 96 user units are one inch
    int16_t visibility;
  } timeline[] = {{1.0, 12.7, -1}, {2.5, 25.4, -1}, {3.5, 25.4, 0}};
  for (const auto& c : timeline) {
    tick = 100 + uint32_t(c.at * 1000);
    AnimBeforePaint(doc->animationPlayer);
    for (GrObjectHandle holder : holders) {
      AnimObjectState s;
      AnimResetState(&s);
      ASSERT_EQ(AnimApplyObjectTransform(holder, doc->animationPlayer, &s), 0);
      EXPECT_NEAR(s.geometrySet ? s.geometry.m[6] : 0, c.dx, 0.05) << "at " << c.at;
      EXPECT_EQ(s.visibility, c.visibility) << "at " << c.at;
    }
  }
  AnimSetPlayerEnv(nullptr);
}

}  // namespace svgimport_test
