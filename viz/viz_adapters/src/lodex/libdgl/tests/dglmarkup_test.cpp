// Markups: arrow heads stroked from the shape table, leader lines, copies
// and transforms of markups and datums.
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglmarkup.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"

namespace dglmarkup_test {

using Pt = std::tuple<float, float, float>;

Pt At(const dotCoord* c) { return {c->point->x, c->point->y, c->point->z}; }

class DglMarkup : public ::testing::Test {
 protected:
  void SetUp() override {
    dpgMessagesReset();
    dpgSetConsole(0);
    octree_ = dotOctreeCreate();
    markup_ = dglMarkupCreatePlanar(octree_);
    const double n[3] = {0, 0, 1};
    dglMarkupSetNormal(markup_, n);
  }
  void TearDown() override {
    dglMarkupFree(markup_);
    dotOctreeFree(octree_);
  }
  // A leader from (0, 0, 0) to (10, 0, 0) with the given ends, head size 2
  // and length factor 64 (heads as long as wide), tessellated.
  dotGroup* Leader(uint8_t end0, uint8_t end1) {
    const double pts[6] = {0, 0, 0, 10, 0, 0};
    dglLeader* l = dglMarkupAddLeader(markup_, end0, end1, nullptr, 2, pts);
    l->endSize = 2;
    l->endLengthFactor = 64;
    dglMarkupTessellate(markup_, octree_);
    EXPECT_EQ(markup_->leaderCount, 0);
    dotLod* lod = dglMarkupGetCreateLod(markup_, kDglLeaderLod, false);
    return lod ? lod->groups : nullptr;
  }
  static std::set<std::pair<Pt, Pt>> Lines(const dotGroup* g) {
    std::set<std::pair<Pt, Pt>> out;
    for (const dotLine* l = g->lines; l; l = l->next) {
      Pt a = At(l->c[0]), b = At(l->c[1]);
      out.insert(a < b ? std::make_pair(a, b) : std::make_pair(b, a));
    }
    return out;
  }
  dotOctree* octree_ = nullptr;
  dglMarkup* markup_ = nullptr;
};

TEST_F(DglMarkup, FilledHeadIsOneTriangleAtTheEnd) {
  const dotGroup* g = Leader(0, 4);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->triangles, nullptr);
  EXPECT_EQ(g->triangles->next, nullptr);
  std::set<Pt> corners;
  for (const dotCoord* c : g->triangles->c) corners.insert(At(c));
  EXPECT_EQ(corners, (std::set<Pt>{{8, 1, 0}, {10, 0, 0}, {8, -1, 0}}));
  // The leader line runs to the tip.
  EXPECT_EQ(Lines(g), (std::set<std::pair<Pt, Pt>>{{{0, 0, 0}, {10, 0, 0}}}));
}

TEST_F(DglMarkup, DoubleHeadStopsTheLineTwoLengthsBack) {
  const dotGroup* g = Leader(6, 0);
  ASSERT_NE(g, nullptr);
  // Two closed triangles, tips at 0 and 2; the leader starts at 4.
  const std::set<std::pair<Pt, Pt>> want = {
      {{0, 0, 0}, {2, 1, 0}},  {{0, 0, 0}, {2, -1, 0}}, {{2, -1, 0}, {2, 1, 0}},
      {{2, 0, 0}, {4, 1, 0}},  {{2, 0, 0}, {4, -1, 0}}, {{4, -1, 0}, {4, 1, 0}},
      {{4, 0, 0}, {10, 0, 0}}};
  EXPECT_EQ(Lines(g), want);
}

TEST_F(DglMarkup, CentredOctagonAndMissingPrerequisites) {
  const dotGroup* g = Leader(16, 0);
  ASSERT_NE(g, nullptr);
  // The octagon (closed: 8 sides) is centred on the end point, from -1 to
  // 1 along the leader; this shape does not stop the line.
  float lo = 1e9f, hi = -1e9f;
  int sides = 0;
  for (const auto& [a, b] : Lines(g)) {
    if (std::get<0>(b) == 10) continue;  // the leader
    lo = std::min({lo, std::get<0>(a), std::get<0>(b)});
    hi = std::max({hi, std::get<0>(a), std::get<0>(b)});
    ++sides;
  }
  EXPECT_EQ(sides, 8);
  EXPECT_FLOAT_EQ(lo, -1);
  EXPECT_FLOAT_EQ(hi, 1);
  EXPECT_TRUE(Lines(g).count({{0, 0, 0}, {10, 0, 0}}));

  // Two equal points: no arrow, no line.
  const double same[6] = {1, 1, 1, 1, 1, 1};
  dglLeader* l = dglMarkupAddLeader(markup_, 4, 4, reinterpret_cast<dappAppearance*>(1), 2, same);
  l->endSize = 1;
  dglMarkupTessellate(markup_, octree_);
  for (const dotGroup* h = g->level->groups; h; h = h->next)
    if (h->appearance) {
      EXPECT_EQ(h->lines, nullptr);
      EXPECT_EQ(h->triangles, nullptr);
    }

  // Without a size the line is still drawn, the head is not.
  const double pts[6] = {0, 5, 0, 3, 5, 0};
  dglMarkupAddLeader(markup_, 4, 0, reinterpret_cast<dappAppearance*>(2), 2, pts);
  dglMarkupTessellate(markup_, octree_);
  for (const dotGroup* h = g->level->groups; h; h = h->next)
    if (h->appearance == reinterpret_cast<dappAppearance*>(2)) {
      EXPECT_EQ(h->triangles, nullptr);
      EXPECT_EQ(Lines(h).size(), 1u);
    }
}

TEST_F(DglMarkup, CurveLeadersBecomeTheirCurvesPoints) {
  // A quarter circle with a filled head at its end: the head sits on the
  // curve's end, pointing back along its last chord.
  dglTessSettingsReset();
  dglSetTolerance(0.001);
  dglSetMaxChordHeight(0.01);
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  dglCurve* arc = dglCurveCreateCircle(o, x, y, z, 10);
  const double quarter[2] = {0, 1.5707963267948966};
  dglCurveSetRange(arc, quarter);
  ++arc->useCount;  // the test's own hold
  dglLeader* l = dglMarkupAddCurveLeader(markup_, 0, 4, nullptr, arc);
  l->endSize = 1;
  l->endLengthFactor = 64;
  dglMarkupTessellate(markup_, octree_);
  EXPECT_EQ(arc->useCount, 1) << "the leader's hold is released";
  dglCurveFree(arc);
  const dotLod* lod = dglMarkupGetCreateLod(markup_, kDglLeaderLod, false);
  ASSERT_NE(lod, nullptr);
  const dotGroup* g = lod->groups;
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->triangles, nullptr);
  int lines = 0;
  for (const dotLine* ln = g->lines; ln; ln = ln->next) {
    ++lines;
    for (const dotCoord* c : ln->c)
      EXPECT_NEAR(std::hypot(c->point->x, c->point->y), 10, 1e-4);
  }
  EXPECT_GT(lines, 5);
  bool tip = false;
  for (const dotCoord* c : g->triangles->c) tip |= c->point->x == 0 || std::fabs(c->point->x) < 1e-5f;
  EXPECT_TRUE(tip);
  dglTessSettingsReset();
}

TEST_F(DglMarkup, CopiesKeepNormalAndTextAndTransformsFollowTheMarker) {
  double m[16];
  dmdMatrixIdentity(m);
  m[0] = 0, m[1] = 1, m[4] = -1, m[5] = 0;  // quarter turn about z
  m[12] = 5;
  markup_->kind |= kDglMarkupPointValid;
  markup_->point[0] = 1;
  const double pts[6] = {0, 0, 0, 1, 0, 0};
  dglLeader* l = dglMarkupAddLeader(markup_, 1, 0, nullptr, 2, pts);
  l->endSize = 3;
  dotOctree* target = dotOctreeCreate();
  // A mirror turns the plane normal over: z goes to -z.
  double mirror[16];
  dmdMatrixIdentity(mirror);
  mirror[10] = -1;
  dglMarkup* copy = dglMarkupCopy(target, markup_, mirror);
  ASSERT_NE(copy->polyform, nullptr);
  EXPECT_EQ(copy->polyform->octree, target);
  const dotLod* lod = dglMarkupGetCreateLod(copy, kDglLeaderLod, false);
  ASSERT_NE(lod, nullptr);
  EXPECT_TRUE(lod->hasRef);
  EXPECT_EQ(lod->ref[2], -1.0f);
  ASSERT_EQ(copy->leaderCount, 1);
  EXPECT_EQ(copy->leaders[0].end0Type, 1);
  EXPECT_NE(copy->leaders[0].points, l->points);
  dglMarkupFree(copy);
  dotOctreeFree(target);

  dglMarkup* floating = dglMarkupCreateFloating();
  EXPECT_EQ(floating->kind, 0x50000u);
  dglMarkupSetText(floating, "%2I30slanted");
  dglMarkup* fcopy = dglMarkupCopy(nullptr, floating, nullptr);
  EXPECT_STREQ(fcopy->text, "%2I30slanted");
  EXPECT_NE(fcopy->text, floating->text);
  dglMarkupFree(fcopy);
  dglMarkupFree(floating);

  // Transform: the point moves, arrow sizes scale with the mean scale.
  m[0] = 0, m[1] = 2, m[4] = -2, m[5] = 0, m[10] = 2;
  dglMarkupTransform(markup_, m, 0x20000000);
  EXPECT_DOUBLE_EQ(markup_->point[0], 5);
  EXPECT_DOUBLE_EQ(markup_->point[1], 2);
  EXPECT_FLOAT_EQ(markup_->leaders[0].endSize, 6);
  dglMarkupTransform(markup_, m, 0x20000000);  // marked: once only
  EXPECT_DOUBLE_EQ(markup_->point[0], 5);

  // A unit conversion leaves screen markups where they are.
  dglMarkup* screen = dglMarkupCreateScreen(octree_);
  screen->kind |= kDglMarkupPointValid;
  screen->point[0] = 1;
  dglMarkupTransform(screen, m, 0x10000000);
  EXPECT_EQ(screen->point[0], 1);
  EXPECT_TRUE(screen->kind & 0x10000000);
  dglMarkupFree(screen);
}

TEST(DglDatum, AxesKeepTheirLengthUnlessTheyScale) {
  double m[16];
  dmdMatrixIdentity(m);
  m[0] = m[5] = m[10] = 3;  // uniform scale 3
  m[13] = 1;
  const double p[3] = {1, 0, 0}, axis[3] = {0, 0, 2};
  dglDatumAxis* fixed = dglDatumAxisCreate(p, axis, 0);
  dglDatumAxis* scaling = dglDatumAxisCreate(p, axis, 1);
  dglDatumAxisTransform(fixed, m, 0);
  dglDatumAxisTransform(scaling, m, 0);
  EXPECT_DOUBLE_EQ(fixed->point[0], 3);
  EXPECT_DOUBLE_EQ(fixed->point[1], 1);
  EXPECT_DOUBLE_EQ(fixed->axis[2], 2);
  EXPECT_DOUBLE_EQ(scaling->axis[2], 6);
  dglDatumAxis* copy = dglDatumAxisCopy(fixed, nullptr);
  EXPECT_EQ(copy->flags, fixed->flags);
  EXPECT_DOUBLE_EQ(copy->axis[2], 2);
  dglDatumAxisFree(copy);
  dglDatumAxisFree(fixed);
  dglDatumAxisFree(scaling);

  const double x[3] = {1, 0, 0};
  dglDatumCsys* csys = dglDatumCsysCreate(p, x, nullptr, axis, 0);
  dglDatumCsys* moved = dglDatumCsysCopy(csys, m);
  EXPECT_DOUBLE_EQ(moved->axisX[0], 1);
  EXPECT_DOUBLE_EQ(moved->axisZ[2], 2);
  dglDatumCsysFree(moved);
  dglDatumCsysFree(csys);

  dglDatumPoint* pt = dglDatumPointCreate(p);
  dglDatumPointScale(pt, 1000, 0x10000000);
  dglDatumPointScale(pt, 1000, 0x10000000);
  EXPECT_DOUBLE_EQ(pt->point[0], 1000);
  dglDatumPointFree(pt);
}

}  // namespace dglmarkup_test
