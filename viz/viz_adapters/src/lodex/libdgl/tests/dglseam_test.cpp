// Seam choice between the loops of a cylinder band: coedge ends that the
// seam may use, what makes a seam not free, and the fallback to the widest
// stretch no other loop covers.
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglseam.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"

namespace dglseam_test {

constexpr double kTwoPi = 6.283185307179586;
const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

// A face on a unit cylinder with loops given as closed polygons in
// (turns, v); the records are linked in loop order.
struct Band {
  dglFace* face = nullptr;
  std::vector<dglLoopInfo*> infos;

  explicit Band(std::initializer_list<std::vector<std::array<double, 2>>> loops) {
    dpgMessagesReset();
    dpgSetConsole(0);
    dglTessSettingsReset();
    dglSetTolerance(0.001);
    face = dglFaceCreate();
    dglFaceSetSurface(face, dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1));
    for (const auto& poly : loops) {
      dglLoop* l = dglLoopCreate();
      for (size_t i = 0; i + 1 < poly.size(); ++i) {
        const double p[3] = {poly[i][0] * kTwoPi, poly[i][1], 0};
        const double d[3] = {(poly[i + 1][0] - poly[i][0]) * kTwoPi, poly[i + 1][1] - poly[i][1], 0};
        dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(nullptr, 1, dglCurveCreateLine(p, d)));
      }
      dglFaceAddLoop(face, l);
      dglLoopInfo* info = nullptr;
      EXPECT_EQ(dglLoopInfoCreate(face, l, &info), 0);
      if (!infos.empty()) infos.back()->next = info;
      infos.push_back(info);
    }
  }
  ~Band() {
    for (dglLoopInfo* i : infos) {
      i->next = nullptr;
      dglLoopInfoFree(i);
    }
    dglFaceFree(face);
    dglTessSettingsReset();
  }
  dglLoopInfo* operator[](size_t i) const { return infos[i]; }
};

const std::vector<std::array<double, 2>> kBottom = {{0, 0}, {0.25, 0}, {0.5, 0}, {0.75, 0}, {1, 0}};
const std::vector<std::array<double, 2>> kTop = {{1, 1}, {0.75, 1}, {0.5, 1}, {0.25, 1}, {0, 1}};

std::vector<std::array<double, 2>> Hole(double u0, double u1) {
  return {{u0, 0.3}, {u1, 0.3}, {u1, 0.7}, {u0, 0.7}, {u0, 0.3}};
}

TEST(DglSeam, TwoCirclesTakeTheLastFreeCoedgeStart) {
  Band band({kBottom, kTop});
  double c = -1;
  EXPECT_EQ(dglLoopFindSeam(band[0], band[0], band[1], 0, &c), 0);
  EXPECT_NEAR(c, 0.75, 1e-9);  // the last coedge's start comes first
  EXPECT_EQ(dglLoopSeamIsFree(band[0], band[0], band[1], 0, 0.4), 1);
}

TEST(DglSeam, WhatKeepsASeamFromBeingFree) {
  Band band({kBottom, kTop, Hole(0.2, 0.4)});
  const struct {
    const char* what;
    int a, b;
    double c;
    int free;
  } cases[] = {
      {"clear of the hole", 0, 1, 0.5, 1},
      {"through the hole's box", 0, 1, 0.3, 0},
      {"the hole crossed twice", 2, 2, 0.3, 0},
      {"a side of the hole along it", 2, 2, 0.2, 0},
      {"the hole not reached", 2, 2, 0.6, 0},
  };
  for (const auto& k : cases)
    EXPECT_EQ(dglLoopSeamIsFree(band[0], band[k.a], band[k.b], 0, k.c), k.free) << k.what;
  // A lone circle meets a seam through one of its vertices once, but the
  // other circle's box covers every u.
  Band one({kBottom});
  EXPECT_EQ(dglLoopSeamIsFree(one[0], one[0], nullptr, 0, 0.5), 1);
  EXPECT_EQ(dglLoopSeamIsFree(band[0], band[0], nullptr, 0, 0.5), 0);
}

TEST(DglSeam, BlockedCandidatesFallBackToTheWidestFreeStretch) {
  // The holes cover every coedge end of the circles (0.25 and 0.5, 0.75,
  // and 0 = 1 through the period), leaving [0.3, 0.45] and [0.85, 0.95].
  Band band({kBottom, kTop, Hole(-0.05, 0.3), Hole(0.45, 0.85)});
  // The holes' boxes are taken from their curves, not from what the
  // records held.
  band[2]->min[0] = band[2]->max[0] = band[3]->min[0] = band[3]->max[0] = 5;
  double c = -1;
  EXPECT_EQ(dglLoopFindSeam(band[0], band[0], band[1], 0, &c), 0);
  EXPECT_NEAR(c, 0.375, 1e-9);
  EXPECT_NEAR(band[3]->min[0], 0.45, 1e-9);
  EXPECT_NEAR(band[3]->max[0], 0.85, 1e-9);
  EXPECT_EQ(dglLoopSeamIsFree(band[0], band[0], band[1], 0, c), 1);

  // Shifting the widest stretch above the middle asks for the backward split.
  Band upper({kBottom, kTop, Hole(-0.05, 0.6), Hole(0.7, 0.9)});
  EXPECT_EQ(dglLoopFindSeam(upper[0], upper[0], upper[1], 0, &c), 1);
  EXPECT_NEAR(c, 0.65, 1e-9);
}

}  // namespace dglseam_test
