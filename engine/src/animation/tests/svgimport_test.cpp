// SMIL animation of an SVG drawing end to end: the reader hands the
// animation elements to the animation service, the document's objects get
// their sequences, and a stepped clock moves the animated object.
#include <gtest/gtest.h>

#include <string>

#include "engine/document/layers.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/links/docwindows.h"
#include "engine/src/animation/animation.h"
#include "engine/src/animation/animmodel.h"
#include "engine/src/animation/animplayer.h"
#include "engine/src/animation/animruntime.h"
#include "engine/src/animation/tests/animtest.h"
#include "engine/src/filter/svg/svgreader.h"
#include "qor_common/osutils/osutils.h"

namespace svgimport_test {

using animtest::SteppedTick;
using animtest::UseSteppedClock;

class SvgAnimationTest : public DocWindowsTest {
 protected:
  static void SetUpTestSuite() {
    DocWindowsTest::SetUpTestSuite();
    AnimInstall();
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

  ASSERT_EQ(AnimNewPlayer(w), 0);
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

  ASSERT_EQ(AnimNewPlayer(w), 0);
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

}  // namespace svgimport_test
