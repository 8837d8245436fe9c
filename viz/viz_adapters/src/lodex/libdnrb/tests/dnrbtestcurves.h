// dnrbtestcurves.h: curves the NURBS tests share, and a comparison of two
// curves by sampling.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"

// Control points (x, y, z, w) given in Euclidean form, stored homogeneous.
inline std::vector<double> DnrbHomogeneous(std::vector<std::array<double, 4>> pts) {
  std::vector<double> out;
  for (auto& p : pts)
    for (int c = 0; c < 4; ++c) out.push_back(c < 3 ? p[c] * p[3] : p[3]);
  return out;
}

// A rational quarter of the unit circle from (1, 0) to (0, 1).
inline dnrbCurve* DnrbQuarterCircle() {
  const double w = std::sqrt(0.5);
  const double knots[] = {0, 0, 0, 1, 1, 1};
  auto pts = DnrbHomogeneous({{{1, 0, 0, 1}}, {{1, 1, 0, w}}, {{0, 1, 0, 1}}});
  return dnrbCurveCreate(3, 6, knots, 3, pts.data(), 1, 0);
}

// A rational cubic in space with uneven inner knots, a double knot, and
// weights far from 1: every operation's arithmetic shows in it.
inline dnrbCurve* DnrbWavyCubic() {
  const double knots[] = {0, 0, 0, 0, 0.3, 0.5, 0.5, 1.2, 2, 2, 2, 2};
  auto pts = DnrbHomogeneous({{{0, 0, 0, 1}},
                              {{1, 2, 0.5, 0.5}},
                              {{2, -1, 1, 2}},
                              {{3, 3, -1, 1}},
                              {{4, 0, 0, 0.7}},
                              {{5, 2, 2, 1.5}},
                              {{6, -2, 1, 1}},
                              {{7, 1, 0, 1}}});
  return dnrbCurveCreate(4, 12, knots, 8, pts.data(), 1, 0);
}

// The largest distance between the two curves at `samples` parameters
// spread over [a, b] (ends included).
inline double DnrbCurveDistance(const dnrbCurve* c1, const dnrbCurve* c2, double a, double b,
                                int samples = 101) {
  double worst = 0;
  for (int i = 0; i < samples; ++i) {
    const double t = a + (b - a) * i / (samples - 1);
    double p[3], q[3];
    dnrbCurveGetPoint(c1, t, p);
    dnrbCurveGetPoint(c2, t, q);
    worst = std::max(worst, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
  }
  return worst;
}
