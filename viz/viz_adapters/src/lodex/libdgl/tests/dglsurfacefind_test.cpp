// Inversion of surface evaluation for every kind, and the cases of the
// common tail: free parameters, seams, hints, distance classes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfind.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbprimitive.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"

namespace dglsurfacefind_test {

// These tests make surfaces with known geometry, take points on or near them, hand those points to
// dglSurfaceFindPoint and compare the returned code, the parameters and the point that comes back.
// A positive code is a set of bits, while -1 reports that nothing could be found. Each test first
// sets the shared tolerance through a guard object, since the distance bits depend on it, and
// frees its surfaces itself. Where a point comes from dglSurfaceGetPoint, evaluation and inversion
// are checked against each other rather than against stored numbers.
constexpr double kPi = std::numbers::pi;

// Holds the shared tolerance for one scope: 0.001 thousandths is 1e-6, and 1 is 0.001. The
// destructor also runs when a failed ASSERT leaves the test early, so the reset is not skipped.
// Keep the object named; a temporary would be destroyed before the first search.
struct Tolerance {
  explicit Tolerance(double thousandths) { dglSetTolerance(thousandths); }
  ~Tolerance() { dglTessSettingsReset(); }
};

double Dist(const double a[3], const double b[3]) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The centre lies off the origin in all three coordinates, so an inversion that forgot to subtract
// it would miss.
const double kO[3] = {1, -1, 2}, kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

TEST(DglSurfaceFind, EveryKindFindsItsOwnPoints) {
  Tolerance tol(0.001);  // 1e-6
  const double lineStart[3] = {3, -1, 0}, lineDir[3] = {0, 0, 2};
  // The two lines are skew, which makes the ruled surface twisted rather than flat.
  const double otherStart[3] = {1, 2, 0}, otherDir[3] = {1, 0, 2};
  const double arcAxisX[3] = {2, 0, 0}, arcAxisY[3] = {0, 1, 0};
  dglSurface* surfaces[] = {
      dglSurfaceCreateCone(kO, kX, nullptr, kZ, 2, 3, 1, 0.5),
      dglSurfaceCreateCylinder(kO, kX, nullptr, kZ, 2, 3),
      dglSurfaceCreatePlane(kO, kX, kY, kZ),
      dglSurfaceCreateSphere(kO, kX, nullptr, kZ, 1.5),
      dglSurfaceCreateTorus(kO, kX, kY, kZ, 3, kX, kZ, kY, 1),
      dglSurfaceCreateNurb(dnrbSurfaceCreateTorus(kO, arcAxisX, std::array<double, 3>{0, 2, 0}.data(),
                                                  kZ, kX, kZ, kY, 1, 0.5, 0, 3, 0, 2)),
      dglSurfaceCreateExtrusion(dglCurveCreateEllipse(kO, arcAxisX, arcAxisY, kZ, 1, 1), kZ, 2),
      dglSurfaceCreateRevolve(dglCurveCreateLine(lineStart, lineDir), kO, kZ),
      dglSurfaceCreateRuled(dglCurveCreateLine(lineStart, lineDir),
                            dglCurveCreateLine(otherStart, otherDir)),
  };
  // The fixed seed gives the same points on each run, so a failure can be repeated.
  std::mt19937 rng(126);
  // Staying 5% away from both ends of each range keeps the points off seams and poles, where a
  // second answer or a free parameter would be legitimate.
  std::uniform_real_distribution<double> f(0.05, 0.95);
  for (dglSurface* s : surfaces) {
    ASSERT_NE(s, nullptr);
    SCOPED_TRACE(testing::Message() << "kind " << int(s->type));
    for (int n = 0; n < 20; ++n) {
      const double uv[2] = {s->rangeU[0] + (s->rangeU[1] - s->rangeU[0]) * f(rng),
                            s->rangeV[0] + (s->rangeV[1] - s->rangeV[0]) * f(rng)};
      double P[3];
      ASSERT_EQ(dglSurfaceGetPoint(s, uv, P), 0);
      double out[2], q[3], out2[2] = {0, 0}, q2[3];
      const int r = dglSurfaceFindPoint(s, nullptr, P, out, q, out2, q2);
      // This must come before the bit tests: -1 has all bits set, so masking it would say nothing
      // useful.
      ASSERT_GT(r, 0) << uv[0] << ", " << uv[1];
      EXPECT_EQ(r & (kDglFoundBit | kDglFindFarBits), kDglFoundBit) << uv[0] << ", " << uv[1];
      EXPECT_LT(Dist(q, P), 1e-6) << uv[0] << ", " << uv[1];
      double check[3];
      dglSurfaceGetPoint(s, out, check);
      // q has to be the surface evaluated at out, to rounding, even though it may lie up to 1e-6
      // from P.
      EXPECT_LT(Dist(check, q), 1e-12);
      // With the true parameters as the hint: those parameters.
      const int h = dglSurfaceFindPoint(s, uv, P, out, q, nullptr, nullptr);
      EXPECT_EQ(h & kDglFindFarBits, 0);
      EXPECT_LT(Dist(q, P), 1e-6);
    }
    dglSurfaceFree(s);
  }
}

TEST(DglSurfaceFind, AxesPolesAndCentres) {
  Tolerance tol(0.001);
  dglSurface* cyl = dglSurfaceCreateCylinder(kO, kX, nullptr, kZ, 2, 3);
  const double onAxis[3] = {1, -1, 3};
  double uv[2], q[3];
  int r = dglSurfaceFindPoint(cyl, nullptr, onAxis, uv, q, nullptr, nullptr);
  EXPECT_EQ(r & kDglFindUFree, 0);
  EXPECT_EQ(uv[0], 0);
  // A hint of 3.1 keeps a point at angle -3.1 near it: 2 pi - 3.1.
  const double P[3] = {1 + 2 * std::cos(-3.1), -1 + 2 * std::sin(-3.1), 3};
  // The raw angle -3.1 is 6.2 from the hint, but one turn on it is 3.183, only 0.083 away. The
  // cone and the sphere below reuse this hint for its u of 3.1.
  const double hint[2] = {3.1, 0.2};
  r = dglSurfaceFindPoint(cyl, hint, P, uv, q, nullptr, nullptr);
  EXPECT_NEAR(uv[0], 2 * kPi - 3.1, 1e-12);
  // On the seam without a hint: the twin at the other end.
  const double seam[3] = {3, -1, 3};
  double uv2[2], q2[3];
  r = dglSurfaceFindPoint(cyl, nullptr, seam, uv, q, uv2, q2);
  EXPECT_EQ(r, kDglFoundBit | kDglFindSecond);
  EXPECT_EQ(uv[0], 0);
  EXPECT_EQ(uv2[0], 2 * kPi);
  EXPECT_EQ(uv2[1], uv[1]);
  dglSurfaceFree(cyl);

  // A cone's axis (away from the apex) leaves u free; a hint gives it.
  dglSurface* cone = dglSurfaceCreateCone(kO, kX, nullptr, kZ, 2, 3, 1, 0.5);
  r = dglSurfaceFindPoint(cone, hint, onAxis, uv, q, nullptr, nullptr);
  EXPECT_TRUE(r & kDglFindUFree);
  EXPECT_EQ(uv[0], 3.1);
  dglSurfaceFree(cone);

  dglSurface* sphere = dglSurfaceCreateSphere(kO, kX, nullptr, kZ, 1.5);
  // The centre is equally far from the whole sphere, so there is no nearest point to return.
  EXPECT_EQ(dglSurfaceFindPoint(sphere, nullptr, kO, uv, q, nullptr, nullptr), -1);
  // Centre height 2 plus radius 1.5 gives 3.5, the pole, where v is fixed at pi / 2 and each u
  // gives the same point.
  const double pole[3] = {1, -1, 3.5};
  r = dglSurfaceFindPoint(sphere, nullptr, pole, uv, q, nullptr, nullptr);
  EXPECT_TRUE(r & kDglFindUFree);
  EXPECT_EQ(uv[1], kPi / 2);
  EXPECT_LT(Dist(q, pole), 1e-12);
  r = dglSurfaceFindPoint(sphere, hint, pole, uv, q, nullptr, nullptr);
  EXPECT_EQ(uv[0], 3.1);
  dglSurfaceFree(sphere);
}

// A hint in a far turn of a closed direction: a million periods on, the
// answer is in the hint's turn; so far that a period is lost in rounding, or
// not finite, the search still ends with an answer of the right kind.
TEST(DglSurfaceFind, HintsInFarTurnsOfClosedDirections) {
  Tolerance tol(0.001);
  const double Y2[3] = {0, 2, 0}, X2[3] = {2, 0, 0};
  struct Kind {
    const char* name;
    dglSurface* surface;
    double uv[2];  // of the point
  } kinds[] = {
      {"cylinder", dglSurfaceCreateCylinder(kO, kX, nullptr, kZ, 2, 3), {0.3, 1}},
      {"sphere", dglSurfaceCreateSphere(kO, kX, nullptr, kZ, 1.5), {0.3, 0.4}},
      {"torus", dglSurfaceCreateTorus(kO, kX, kY, kZ, 3, kX, kZ, kY, 1), {0.3, 0.4}},
      {"revolve", dglSurfaceCreateRevolve(dglCurveCreateLine(std::array<double, 3>{3, -1, 0}.data(), kZ),
                                          kO, kZ),
       {0.3, 0.5}},
      {"periodic NURBS cylinder",
       dglSurfaceCreateNurb(dnrbSurfaceCreateCylinder(kO, X2, Y2, kZ, 1, 3, 0, 2 * kPi)),
       {0.3, 0.5}},
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (Kind& k : kinds) {
    dglSurface* s = k.surface;
    ASSERT_NE(s, nullptr) << k.name;
    // Adding whole turns to u only makes sense on a surface closed in u.
    ASSERT_TRUE(s->flags & kDglSurfaceClosedU) << k.name;
    const double period = s->rangeU[1] - s->rangeU[0];
    double P[3];
    ASSERT_EQ(dglSurfaceGetPoint(s, k.uv, P), 0);
    struct Hint {
      double u;
      double expectU;  // NaN: any
    } hints[] = {
        {1e6 * period + k.uv[0] - 0.01 * period, 1e6 * period + k.uv[0]},
        {-1e6 * period + k.uv[0] + 0.01 * period, -1e6 * period + k.uv[0]},
        {1e17, NAN},
        {-1e300, NAN},
        {inf, NAN},
    };
    for (const Hint& h : hints) {
      SCOPED_TRACE(testing::Message() << k.name << ", hint u " << h.u);
      // The v hint is the true one, so only the turn of u is put to the test.
      const double hint[2] = {h.u, k.uv[1]};
      double uv[2], q[3];
      const int r = dglSurfaceFindPoint(s, hint, P, uv, q, nullptr, nullptr);
      if (std::isnan(h.expectU)) {
        // Near 1e17 neighbouring doubles are 16 apart, more than a period of 2 pi, so no
        // particular u can be expected. It is enough that the call returns a nonzero code, and -1
        // passes too.
        EXPECT_NE(r, 0);
        continue;
      }
      ASSERT_GT(r, 0);
      EXPECT_EQ(r & kDglFindFarBits, 0);
      // A million turns of 2 pi is about 6.3e6, where doubles are roughly 1e-9 apart, so the 1e-12
      // used elsewhere could not be met here.
      EXPECT_NEAR(uv[0], h.expectU, 1e-6);
      EXPECT_LT(Dist(q, P), 1e-6);
    }
    dglSurfaceFree(s);
  }
}

TEST(DglSurfaceFind, DistanceClassesAndUnknownKinds) {
  Tolerance tol(1);  // 0.001
  dglSurface* plane = dglSurfaceCreatePlane(kO, kX, kY, kZ);
  double uv[2], q[3];
  // With the tolerance at 0.001, near is 5 tolerances off the plane and far is 20. Both still
  // count as found, and the higher bits tell the distances apart.
  const double near[3] = {2, 3, 2 + 0.005}, far[3] = {2, 3, 2 + 0.02}, on[3] = {2, 3, 2};
  EXPECT_EQ(dglSurfaceFindPoint(plane, nullptr, on, uv, q, nullptr, nullptr), 0x1);
  EXPECT_EQ(dglSurfaceFindPoint(plane, nullptr, near, uv, q, nullptr, nullptr), 0x1001);
  EXPECT_EQ(dglSurfaceFindPoint(plane, nullptr, far, uv, q, nullptr, nullptr), 0x3001);
  // uv still holds the answer for far: (2, 3) less the centre's (1, -1) is (1, 4), unaffected by
  // the height above the plane.
  EXPECT_DOUBLE_EQ(uv[0], 1);
  EXPECT_DOUBLE_EQ(uv[1], 4);
  plane->type = DGL_SURFACE_UNKNOWN;
  DpgCapture cap;
  EXPECT_EQ(dglSurfaceFindPoint(plane, nullptr, on, uv, q, nullptr, nullptr), -1);
  EXPECT_EQ(dpgMessages.lastError, 9010);
  // The real kind is put back so that the surface is freed as the plane it was created as.
  plane->type = DGL_SURFACE_PLANE;
  dglSurfaceFree(plane);
}

}  // namespace dglsurfacefind_test
