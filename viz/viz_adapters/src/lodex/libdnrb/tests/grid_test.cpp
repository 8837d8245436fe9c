// Point-list thinning, chord-length candidates and the tessellation grid
// parameters of NURBS surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbgrid.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbprimitive.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"

namespace grid_test {

constexpr double kPi = std::numbers::pi;

std::vector<int32_t> Thin(const std::vector<double>& pts, std::vector<int32_t> flags, double tol,
                          double angle = 0, double length = 0) {
  if (flags.empty()) flags.assign(pts.size() / 3, 0);
  dnrbPointListThin(int(pts.size() / 3), pts.data(), flags.data(), tol, angle, length, 1);
  return flags;
}

TEST(DnrbThin, TheListedCases) {
  struct Case {
    const char* name;
    std::vector<double> pts;
    std::vector<int32_t> flags;  // empty: all 0
    double tol, angle, length;
    std::vector<int32_t> result;
  } cases[] = {
      {"collinear, even: the middle goes", {0, 0, 0, 1, 0, 0, 2, 0, 0}, {}, 0, 0, 0, {0, 1, 0}},
      {"one off the line, within 0.5: stays", {0, 0, 0, 1, 1, 0, 2, 0, 0}, {}, 0.5, 0, 0, {0, 0, 0}},
      {"one off the line, within 2: goes", {0, 0, 0, 1, 1, 0, 2, 0, 0}, {}, 2, 0, 0, {0, 1, 0}},
      {"a right angle under a 75 degree limit", {0, 0, 0, 1, 0, 0, 1, 1, 0}, {}, 100, 1.309, 0,
       {0, 0, 0}},
      {"a fixed point stays fixed", {0, 0, 0, 1, 0, 0, 2, 0, 0}, {0, -1, 0}, 1, 0, 0, {0, -1, 0}},
      {"old removals are reset", {0, 0, 0, 1, 1, 0, 2, 0, 0}, {1, 1, 1}, 0.5, 0, 0, {0, 0, 0}},
      {"ten in a line, segments up to 3",
       {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 6, 0, 0, 7, 0, 0, 8, 0, 0, 9, 0, 0},
       {}, 0, 0, 3, {0, 1, 1, 0, 1, 1, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Thin(c.pts, c.flags, c.tol, c.angle, c.length), c.result);
  }
}

TEST(DnrbThin, AccumulatedErrorStaysWithinTheTolerance) {
  // A dense arc: each removal alone would be cheap, but together they must
  // not carry any removed point further than the tolerance from the chord
  // that finally spans it.
  std::vector<double> pts;
  for (int i = 0; i <= 200; ++i)
    pts.insert(pts.end(), {std::cos(i * kPi / 200), std::sin(i * kPi / 200), 0});
  const double tol = 0.001;  // where the rounds of removal add up
  auto flags = Thin(pts, {}, tol);
  std::vector<int> kept;
  for (int i = 0; i <= 200; ++i)
    if (flags[i] == 0) kept.push_back(i);
  EXPECT_GT(kept.size(), 5u);
  EXPECT_LT(kept.size(), 100u);
  for (size_t k = 0; k + 1 < kept.size(); ++k) {
    const double* a = &pts[3 * kept[k]];
    const double* b = &pts[3 * kept[k + 1]];
    for (int l = kept[k] + 1; l < kept[k + 1]; ++l) {
      const double* p = &pts[3 * l];
      const double dx = b[0] - a[0], dy = b[1] - a[1];
      const double dist = std::fabs((p[0] - a[0]) * dy - (p[1] - a[1]) * dx) / std::hypot(dx, dy);
      EXPECT_LE(dist, tol) << l;
    }
  }
  // The same points as the second column of a three-column grid.
  std::vector<double> grid;
  for (int i = 0; i <= 200; ++i)
    for (int col = 0; col < 3; ++col)
      grid.insert(grid.end(), {col == 1 ? pts[3 * i] : 0.0, col == 1 ? pts[3 * i + 1] : i * 1.0, 0});
  std::vector<int32_t> strided(201, 0);
  dnrbPointListThin(201, grid.data() + 3, strided.data(), tol, 0, 0, 3);
  EXPECT_EQ(strided, flags);
}

TEST(DnrbChordSamples, CandidatesFollowTheNetAndBreaksAreMarked) {
  // A degree-one direction: only its distinct knots.
  const double linear[] = {0, 0, 0.5, 1, 1};
  const double L3[] = {0, 1, 2};
  int count;
  double* values;
  dnrbKnotChordSamples(2, 5, linear, L3, &count, &values);
  EXPECT_EQ(std::vector<double>(values, values + count), (std::vector<double>{0, 0.5, 1}));
  free(values);
  // A cubic span whose chord sums grow 0, 1, 3, 4: inner candidates at 1/4
  // and 3/4 of the span.
  const double cubic[] = {2, 2, 2, 2, 4, 4, 4, 4};
  const double L4[] = {0, 1, 3, 4};
  dnrbKnotChordSamples(4, 8, cubic, L4, &count, &values);
  EXPECT_EQ(std::vector<double>(values, values + count), (std::vector<double>{2, 2.5, 3.5, 4}));
  free(values);
  // Coinciding control points: equal steps.
  const double L0[] = {0, 0, 0, 0};
  dnrbKnotChordSamples(4, 8, cubic, L0, &count, &values);
  EXPECT_NEAR(values[1], 2 + 2.0 / 3, 1e-15);
  free(values);
  // Break knots of a quadratic with a double inner knot.
  const double U[] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
  const double samples[] = {0, 0.25, 0.5, 0.5, 0.75, 1};
  int32_t marks[6] = {7, 7, 7, 7, 7, 7};
  dnrbMarkBreakSamples(3, 8, U, 6, samples, marks);
  EXPECT_EQ(std::vector<int32_t>(marks, marks + 6), (std::vector<int32_t>{-1, 0, -1, 0, 0, -1}));
}

TEST(DnrbChordSamples, NetChordLengthsUseEuclideanPoints) {
  // Two rows, two columns; the second row lies 3 and 4 further along x,
  // stored with weights 2 and 0.5, and its columns a diagonal apart.
  double row0[] = {0, 0, 0, 1, 0, 1, 0, 1};
  double row1[] = {6, 0, 0, 2, 2, 0.5, 0, 0.5};
  double* rows[] = {row0, row1};
  double Lu[2], Lv[2];
  dnrbNetChordLengthsU(2, 2, rows, Lu);
  dnrbNetChordLengthsV(2, 2, rows, Lv);
  EXPECT_EQ(Lu[0], 0);
  EXPECT_DOUBLE_EQ(Lu[1], 3 + 4);
  EXPECT_DOUBLE_EQ(Lv[1], 1 + std::sqrt(2.0));
}

TEST(DnrbTessParameters, FlatSurfacesNeedOnlyTheirEndsCurvedOnesMore) {
  const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 1, 0}, d[3] = {2, 1, 3};
  dnrbSurface* bl = dnrbSurfaceCreateBilinear(a, b, c, d);
  int nu, nv;
  double *u, *v;
  dnrbSurfaceTessParameters(bl, 1e-6, &nu, &u, &nv, &v);
  EXPECT_EQ(std::vector<double>(u, u + nu), (std::vector<double>{0, 1}));
  EXPECT_EQ(std::vector<double>(v, v + nv), (std::vector<double>{0, 1}));
  free(u);
  free(v);
  dnrbSurfaceFree(bl);
  // A bicubic patch over a regular planar grid.
  std::vector<double> K = {0, 0, 0, 0, 1, 1, 1, 1}, pts;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) pts.insert(pts.end(), {double(i), double(j), 0, 1});
  dnrbSurface* flat = dnrbSurfaceCreate(4, 8, K.data(), 4, 8, K.data(), 4, 4, pts.data(), 0, 0);
  dnrbSurfaceTessParameters(flat, 1e-9, &nu, &u, &nv, &v);
  EXPECT_EQ(std::vector<double>(u, u + nu), (std::vector<double>{0, 1}));
  EXPECT_EQ(std::vector<double>(v, v + nv), (std::vector<double>{0, 1}));
  free(u);
  free(v);
  dnrbSurfaceFree(flat);
  // A half cylinder: straight along v, so v needs only its ends, but u
  // needs more the finer the tolerance; the corners of the arc's
  // quarters (break knots) always stay.
  const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  dnrbSurface* cyl = dnrbSurfaceCreateCylinder(O, X, Y, Z, 1, 5, 0, kPi);
  int coarse = 0;
  for (double tol : {0.5, 0.01}) {
    dnrbSurfaceTessParameters(cyl, tol, &nu, &u, &nv, &v);
    EXPECT_EQ(std::vector<double>(v, v + nv), (std::vector<double>{0, 1}));
    EXPECT_EQ(u[0], 0);
    EXPECT_EQ(u[nu - 1], 1);
    EXPECT_NE(std::find(u, u + nu, 0.5), u + nu);
    for (int i = 1; i < nu; ++i) EXPECT_LT(u[i - 1], u[i]);
    if (tol == 0.5) {
      EXPECT_EQ(nu, 3);  // a quarter's chord is 0.29 from its arc
      coarse = nu;
    } else {
      EXPECT_GT(nu, coarse);
    }
    free(u);
    free(v);
  }
  dnrbSurfaceFree(cyl);
}

}  // namespace grid_test
