// Analytic surfaces: points against data/make-surface-reference.py (numpy
// and scipy constructions), normals against the cross product of finite
// differences of the points, range flags from the edge-case table, copies
// and transforms moving points and normals with the matrix.
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglvec.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"

namespace dglsurface_test {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Every test in this file runs between two readings of the pools' use counts, so a curve or
// surface a test forgets to free fails that test. Curves are counted too because the swept
// surfaces hold curves that must go with them.
class DglSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    dpgMessagesReset();
    dpgSetConsole(0);
    // The counts are baselines and need not be zero: records alive before the test do not disturb
    // the comparison in TearDown, which also fails when a count ends up lower than it began.
    curves_ = dpgQStats(dpgQClass<dglCurve>()).useCount;
    surfaces_ = dpgQStats(dpgQClass<dglSurface>()).useCount;
  }
  void TearDown() override {
    EXPECT_EQ(dpgQStats(dpgQClass<dglCurve>()).useCount, curves_) << "curves leaked";
    EXPECT_EQ(dpgQStats(dpgQClass<dglSurface>()).useCount, surfaces_) << "surfaces leaked";
  }
  int curves_ = 0, surfaces_ = 0;
};

struct RefCase {
  std::string kind;
  // The numbers before the first semicolon, flat and in the order Build hands them to the creator.
  std::vector<double> in;
  std::vector<std::vector<double>> samples;  // u, v, x, y, z
};

// Each line is a kind, its input numbers, then one group of numbers per sample, each group opened
// by a lone ";". A file that does not open gives an empty list rather than an error, and a blank
// line would add a case with an empty kind.
std::vector<RefCase> LoadReference() {
  std::ifstream f(QOR_TEST_DATA "/surface-reference.txt");
  std::vector<RefCase> cases;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream s(line);
    RefCase c;
    s >> c.kind;
    // Numbers go wherever this points: first to the inputs, then to the newest sample. It is set
    // anew right after each emplace_back, since growing the vector may move the samples it pointed
    // at.
    std::vector<double>* into = &c.in;
    std::string tok;
    while (s >> tok) {
      if (tok == ";") {
        c.samples.emplace_back();
        into = &c.samples.back();
        continue;
      }
      into->push_back(std::stod(tok));
    }
    cases.push_back(c);
  }
  return cases;
}

// Builds the surface a reference line describes (see the script). Fresh
// curves have no holder yet: the surface's count is the only one, so they
// go with it.
dglSurface* Build(const RefCase& c) {
  // The offsets below are fixed and unchecked, so a line must hold enough numbers for its kind: 14
  // for a cylinder (three each for the centre and axes, then a[12] and a[13]), 23 for a torus,
  // whose last is a[22].
  const double* a = c.in.data();
  if (c.kind == "cylinder") return dglSurfaceCreateCylinder(a, a + 3, a + 6, a + 9, a[12], a[13]);
  if (c.kind == "cone")
    return dglSurfaceCreateCone(a, a + 3, a + 6, a + 9, a[12], a[13], a[14], a[15]);
  if (c.kind == "sphere") return dglSurfaceCreateSphere(a, a + 3, a + 6, a + 9, a[12]);
  if (c.kind == "torus")
    return dglSurfaceCreateTorus(a, a + 3, a + 6, a + 9, a[12], a + 13, a + 16, a + 19, a[22]);
  if (c.kind == "plane") return dglSurfaceCreatePlane(a, a + 3, a + 6, a + 9);
  // The axis comes first in the line and the profile after it: the point and direction of the axis
  // are numbers 0 to 5, the profile line is 6 to 11.
  if (c.kind == "revolve") {
    dglCurve* profile = dglCurveCreateLine(a + 6, a + 9);
    return dglSurfaceCreateRevolve(profile, a, a + 3);
  }
  if (c.kind == "extrude") {
    dglCurve* circle = dglCurveCreateCircle(a, a + 3, a + 6, a + 9, a[12]);
    return dglSurfaceCreateExtrusion(circle, a + 13, a[16]);
  }
  if (c.kind == "ruled") {
    dglCurve* c1 = dglCurveCreateLine(a, a + 3);
    dglCurve* c2 = dglCurveCreateLine(a + 6, a + 9);
    return dglSurfaceCreateRuled(c1, c2);
  }
  return nullptr;
}

// The unit of Tu x Tv by central differences of the points.
bool NumericNormal(const dglSurface* s, double u, double v, double n[3]) {
  // Central differences err by about h squared, here 1e-10, and by rounding of about 1e-11 for
  // coordinates near 1; both stay far below the 1e-6 the normals are compared with. Points are
  // also taken one step past the sample, so at v = 0 the surface is evaluated at v = -1e-5.
  const double h = 1e-5;
  double pu0[3], pu1[3], pv0[3], pv1[3], tu[3], tv[3];
  const double a[2] = {u - h, v}, b[2] = {u + h, v}, c[2] = {u, v - h}, d[2] = {u, v + h};
  if (dglSurfaceGetPoint(s, a, pu0) || dglSurfaceGetPoint(s, b, pu1) ||
      dglSurfaceGetPoint(s, c, pv0) || dglSurfaceGetPoint(s, d, pv1))
    return false;
  for (int k = 0; k < 3; ++k) tu[k] = pu1[k] - pu0[k], tv[k] = pv1[k] - pv0[k];
  dglCross(n, tu, tv);
  // The differences are not divided by 2h, so unit tangents at right angles give a cross product
  // only 4e-10 long. The limit has to stay below that, while a point where a tangent vanishes,
  // such as a pole, still gives false.
  return dglUnit(n) > 1e-12;
}

void ExpectVec(const double* got, const double* want, double tol, const std::string& what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
}

TEST_F(DglSurface, PointsAndNormalsAgreeWithReference) {
  const std::vector<RefCase> cases = LoadReference();
  // Without this count a missing or shortened reference file would pass, as the loop would have
  // little or nothing to check.
  ASSERT_EQ(cases.size(), 17u);
  for (const RefCase& c : cases) {
    dglSurface* s = Build(c);
    ASSERT_NE(s, nullptr) << c.kind;
    for (const auto& sample : c.samples) {
      const std::string what = c.kind + " at " + std::to_string(sample[0]) + ", " +
                               std::to_string(sample[1]);
      double p[3], n[3], want[3];
      // A sample starts with u and v, so its data serves directly as the parameter pair, and the
      // expected point begins two numbers further on.
      ASSERT_EQ(dglSurfaceGetPoint(s, sample.data(), p), 0) << what;
      ExpectVec(p, sample.data() + 2, 1e-9, what + " point");
      ASSERT_EQ(dglSurfaceGetNormal(s, sample.data(), n), 0) << what;
      EXPECT_NEAR(dglLength(n), 1.0, 1e-12) << what;
      // A ruled surface blends the normals of its two rulings' ends: exact
      // on the curves themselves.
      const double v = c.kind == "ruled" ? std::round(sample[1]) : sample[1];
      // For a ruled surface v is rounded to the nearer curve, for example 0.3 to 0 and 0.7 to 1,
      // so the normal at the sample itself is checked for unit length only. For the other kinds
      // this is the sample's own parameter pair.
      const double uv[2] = {sample[0], v};
      ASSERT_EQ(dglSurfaceGetNormal(s, uv, n), 0) << what;
      ASSERT_TRUE(NumericNormal(s, uv[0], uv[1], want)) << what;
      ExpectVec(n, want, 1e-6, what + " normal");
    }
    dglSurfaceFree(s);
  }
}

// Every kind, as built from the reference table, moved by a rotation with
// translation and uniform scale, in place and by copy.
TEST_F(DglSurface, CopiesAndTransformsMoveWithTheMatrix) {
  double m[16];
  dmdMatrixIdentity(m);
  const double c = std::cos(0.7) * 2, s = std::sin(0.7) * 2;  // rotation about z, scale 2
  // The translation sits in elements 12 to 14, so a point's x becomes m[0]x + m[4]y + m[8]z +
  // m[12]. The point (1, 0, 0) goes to about (2.53, -0.71, 3).
  m[0] = c, m[1] = s, m[4] = -s, m[5] = c, m[10] = 2;
  m[12] = 1, m[13] = -2, m[14] = 3;
  for (const RefCase& rc : LoadReference()) {
    dglSurface* src = Build(rc);
    // A nonzero offset makes the points depend on it: were it copied unscaled, every point of the
    // copy would lie 0.25 short of or beyond the moved one.
    dglSurfaceSetOffset(src, 0.25);
    dglSurface* copy = dglSurfaceCopy(src, m);
    ASSERT_NE(copy, nullptr) << rc.kind;
    EXPECT_EQ(copy->flags, src->flags) << rc.kind;
    EXPECT_DOUBLE_EQ(copy->offset, 0.5) << rc.kind << ": offset scales with the matrix";
    for (const auto& sample : rc.samples) {
      double p[3], q[3], n[3], nq[3];
      ASSERT_EQ(dglSurfaceGetPoint(src, sample.data(), p), 0);
      ASSERT_EQ(dglSurfaceGetPoint(copy, sample.data(), q), 0);
      ASSERT_EQ(dglSurfaceGetNormal(src, sample.data(), n), 0);
      ASSERT_EQ(dglSurfaceGetNormal(copy, sample.data(), nq), 0);
      // Point and normal are moved in place. The normal takes no translation, and it is made a
      // unit again because the scale leaves it 2 long. Moving it with the same matrix is right
      // only because the scale is uniform.
      dmdPointTransform(p, p, m);
      dmdVectorTransform(n, n, m);
      dglUnit(n);
      ExpectVec(q, p, 1e-9, rc.kind + " point");
      ExpectVec(nq, n, 1e-9, rc.kind + " normal");
    }
    // In place with a marker: the second call with the same marker is a
    // no-op, so a shared surface moves once.
    dglSurfaceTransform(src, m, 0x10000000);
    // Moving twice would bring the scale to 4 and part the source from the copy, which was moved
    // once and serves as the reference here. The source may move only now, after the loop above
    // has used its old points.
    dglSurfaceTransform(src, m, 0x10000000);
    for (const auto& sample : rc.samples) {
      double p[3], q[3];
      dglSurfaceGetPoint(src, sample.data(), p);
      dglSurfaceGetPoint(copy, sample.data(), q);
      ExpectVec(p, q, 1e-9, rc.kind + " transformed once");
    }
    dglSurfaceFree(copy);
    dglSurfaceFree(src);
  }
}

const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

TEST_F(DglSurface, RangeFlagsFromTheEdgeCaseTable) {
  const double full[2] = {0, kTwoPi}, half[2] = {-kPi / 2, kPi / 2};
  // 6.2831853 falls about 7e-9 short of a full turn, near enough that the range is expected to end
  // at exactly 2 pi and to count as closed.
  const double nearlyFull[2] = {0, 6.2831853}, halfTurn[2] = {0, kPi};
  // This lies 1e-9 beyond a full turn. Mode 1 pulls the end back to 2 pi, while mode 5 keeps it as
  // given; both ranges count as closed in u.
  const double past[2] = {0, kTwoPi + 1e-9};
  struct Case {
    const char* name;
    // The surface is made only when its case runs, so the table itself owns nothing that would
    // have to be freed.
    std::function<dglSurface*()> make;
    uint32_t mode;
    const double* u;
    const double* v;
    // In the table 0x10 goes with a null u and 0x40 with a null v, even where the mode is 1. 0x200
    // appears where u covers a whole turn, and the two cones differ in 0x8000 against 0x4000 as
    // the apex changes ends.
    uint32_t want;  // range bits of the flags
    double uEnd;
  } cases[] = {
      {"sphere natural", [] { return dglSurfaceCreateSphere(kO, kX, kY, kZ, 1); }, 3, nullptr,
       nullptr, 0x10 | 0x40 | 0x200 | 0x4000 | 0x8000, kTwoPi},
      {"sphere given natural", [] { return dglSurfaceCreateSphere(kO, kX, kY, kZ, 1); }, 3, full,
       half, 0x200 | 0x4000 | 0x8000, kTwoPi},
      {"cylinder snapped", [] { return dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1); }, 1,
       nearlyFull, nullptr, 0x200 | 0x40, kTwoPi},
      {"cylinder half", [] { return dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1); }, 1, halfTurn,
       nullptr, 0x20 | 0x40, kPi},
      {"one-sided past end", [] { return dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1); }, 5,
       past, nullptr, 0x20 | 0x200 | 0x40, kTwoPi + 1e-9},
      {"two-sided past end", [] { return dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1); }, 1,
       past, nullptr, 0x200 | 0x40, kTwoPi},
      {"cone apex at v=1", [] { return dglSurfaceCreateCone(kO, kX, kY, kZ, 1, 1, 1, 0); }, 3,
       nullptr, nullptr, 0x10 | 0x40 | 0x200 | 0x8000, kTwoPi},
      {"cone apex at v=0", [] { return dglSurfaceCreateCone(kO, kX, kY, kZ, 1, 1, 0, 1); }, 3,
       nullptr, nullptr, 0x10 | 0x40 | 0x200 | 0x4000, kTwoPi},
      {"ring torus", [] { return dglSurfaceCreateTorus(kO, kX, kY, kZ, 3, kX, kZ, nullptr, 1); },
       3, nullptr, nullptr, 0x10 | 0x40 | 0x200 | 0x2000, kTwoPi},
      {"plane", [] { return dglSurfaceCreatePlane(kO, kX, kY, kZ); }, 3, nullptr, nullptr,
       0x10 | 0x40, 1},
  };
  for (const Case& c : cases) {
    dglSurface* s = c.make();
    ASSERT_EQ(dglSurfaceSetRange(s, c.mode, c.u, c.v), 0) << c.name;
    // The mask leaves 0xeef0: the low four bits, 0x100, 0x1000 and everything above the low
    // sixteen bits may differ without failing the case.
    EXPECT_EQ(s->flags & 0xfff0u & ~0x1100u, c.want) << c.name << std::hex << " flags 0x" << s->flags;
    // The end is compared exactly, because the past-end cases differ by only 1e-9 and a tolerance
    // could hide whether the value was snapped.
    EXPECT_EQ(s->rangeU[1], c.uEnd) << c.name;
    dglSurfaceFree(s);
  }
}

TEST_F(DglSurface, SpindleTorusHasPolesWhereTheTubeMeetsTheAxis) {
  // R = 1, r = 2: the tube crosses the axis where cos v = -1/2.
  dglSurface* t = dglSurfaceCreateTorus(kO, kX, kY, kZ, 1, kX, kZ, nullptr, 2);
  auto* d = static_cast<const dglTorusData*>(t->data);
  // The stored ratio is -R / r, the cosine of v at which the distance from the axis, R + r cos v,
  // becomes 0.
  EXPECT_DOUBLE_EQ(d->ratio, -0.5);
  // These are the two angles whose cosine is -1/2. The range between them is the inner part of the
  // tube, where R + r cos v is negative (-1 at v = pi), so it has a pole at both ends and is not
  // closed in v.
  const double v[2] = {2 * kPi / 3, 4 * kPi / 3};
  ASSERT_EQ(dglSurfaceSetRangeV(t, v), 0);
  EXPECT_EQ(t->flags & (kDglSurfacePoleVStart | kDglSurfacePoleVEnd | kDglSurfaceClosedV),
            kDglSurfacePoleVStart | kDglSurfacePoleVEnd);
  // The pole lies on the axis.
  double p[3];
  // At a pole u makes no difference; 1.0 is just one value of it.
  const double uv[2] = {1.0, 2 * kPi / 3};
  ASSERT_EQ(dglSurfaceGetPoint(t, uv, p), 0);
  EXPECT_NEAR(std::hypot(p[0], p[1]), 0, 1e-12);
  dglSurfaceFree(t);
}

TEST_F(DglSurface, CreatorEdgeCases) {
  // A torus of major radius 0 is the sphere of its minor radius.
  dglSurface* s = dglSurfaceCreateTorus(kO, kX, kY, kZ, 0, kX, kY, kZ, 2);
  // The creator can return another kind than asked for, so callers must go by the type before they
  // read the data as a torus.
  EXPECT_EQ(s->type, DGL_SURFACE_SPHERE);
  const double uv[2] = {0.3, 0.4};
  double p[3];
  dglSurfaceGetPoint(s, uv, p);
  EXPECT_NEAR(dglLength(p), 2, 1e-12);
  dglSurfaceFree(s);

  // Flag 0x08 negates the plane's normal; the reversed flag does not.
  dglSurface* plane = dglSurfaceCreatePlane(kO, kX, kY, kZ);
  double n[3];
  // Both flags are set together so that the result tells them apart: a single negation gives z =
  // -1, two would give +1 again. The reversed flag shows only in dglSurfaceIsForward.
  plane->flags |= kDglSurfaceNegateNormal | kDglSurfaceReversed;
  ASSERT_EQ(dglSurfaceGetNormal(plane, uv, n), 0);
  EXPECT_EQ(n[2], -1.0);
  EXPECT_EQ(dglSurfaceIsForward(plane), 0);
  dglSurfaceFree(plane);

  // A plane without a centre waits for its frame.
  dglSurface* pending = dglSurfaceCreatePlane(nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(pending->flags & kDglSurfacePlaneFramePending);
  dglSurfaceFree(pending);

  // A missing axis is the cross product of the given ones, scaled by the
  // radius and the length of the other axis.
  const double y2[3] = {0, 2, 0};
  dglSurface* cyl = dglSurfaceCreateCylinder(kO, nullptr, y2, kZ, 3, 5);
  auto* f = static_cast<const dglFrameData*>(cyl->data);
  // The missing X is Y cross Z, (0, 2, 0) x (0, 0, 1) = (2, 0, 0), times the radius 3. The given Y
  // is scaled by 3 without being made a unit first, which gives 6 as well, and Z takes the height
  // 5. These are exact in floating point, so the tolerance is 0.
  const double wantX[3] = {6, 0, 0}, wantY[3] = {0, 6, 0}, wantZ[3] = {0, 0, 5};
  ExpectVec(f->axisX, wantX, 0, "axisX");
  ExpectVec(f->axisY, wantY, 0, "axisY");
  ExpectVec(f->axisZ, wantZ, 0, "axisZ");
  dglSurfaceFree(cyl);

  // Offset points move along the normal.
  dglSurface* sph = dglSurfaceCreateSphere(kO, kX, kY, kZ, 1);
  dglSurfaceSetOffset(sph, 0.5);
  dglSurfaceGetPoint(sph, uv, p);
  EXPECT_NEAR(dglLength(p), 1.5, 1e-12);
  // An offset of 0 has to clear the flag as well as the value.
  dglSurfaceSetOffset(sph, 0);
  EXPECT_FALSE(sph->flags & kDglSurfaceOffset);
  dglSurfaceFree(sph);
}

TEST_F(DglSurface, SweptKindsWaitForTheirCurvesAndShareThem) {
  dglSurface* ruled = dglSurfaceCreateRuled(nullptr, nullptr);
  const double uv[2] = {0.5, 0.5};
  double p[3];
  // With one or both curves absent the point is an error, not a crash; it must stay so after the
  // first curve is set below.
  EXPECT_EQ(dglSurfaceGetPoint(ruled, uv, p), -1);
  const double d[3] = {1, 0, 0}, q[3] = {0, 1, 0};
  dglCurve* a = dglCurveCreateLine(kO, d);
  dglCurve* b = dglCurveCreateLine(q, d);
  // A fresh curve has a count of 0, so this makes the test a holder. It keeps both curves alive
  // after the surface is freed, when their counts are read again.
  ++a->useCount;  // the test holds both too
  ++b->useCount;
  EXPECT_EQ(dglSurfaceSetRuledCurve1(ruled, a), 0);
  EXPECT_EQ(dglSurfaceGetPoint(ruled, uv, p), -1);
  EXPECT_EQ(dglSurfaceSetRuledCurve2(ruled, b), 0);
  EXPECT_EQ(a->useCount, 2);
  ASSERT_EQ(dglSurfaceGetPoint(ruled, uv, p), 0);
  // At u = 0.5 the curves are at (0.5, 0, 0) and (0.5, 1, 0), and v = 0.5 takes the middle between
  // them.
  const double want[3] = {0.5, 0.5, 0};
  ExpectVec(p, want, 1e-15, "ruled");
  // A setter meant for another kind is refused and must not take a count on the curve: the count
  // of 1 after the surface is freed would otherwise be 2.
  EXPECT_EQ(dglSurfaceSetExtrusionCurve(ruled, a), -1);
  dglSurfaceFree(ruled);
  EXPECT_EQ(a->useCount, 1);
  dglCurveFree(a);
  dglCurveFree(b);

  // The revolve profile's plane normal, and a profile crossing the axis.
  const double from[3] = {-1, 0, 0}, along[3] = {3, 0, 1};
  // The profile runs from x = -1 to x = 2 in the plane y = 0 and meets the z axis at a third of
  // its length. Its plane normal is the axis cross the direction, (0, 0, 1) x (3, 0, 1) = (0, 3,
  // 0), made a unit. The test takes no count on it, so it goes with the surface.
  dglCurve* crossing = dglCurveCreateLine(from, along);
  dglSurface* rev = dglSurfaceCreateRevolve(crossing, kO, kZ);
  auto* rd = static_cast<const dglRevolveData*>(rev->data);
  EXPECT_EQ(rd->profileCrossesAxis, 1);
  const double normal[3] = {0, 1, 0};
  ExpectVec(rd->planeNormal, normal, 1e-15, "plane normal");
  dglSurfaceFree(rev);
}

TEST_F(DglSurface, UnknownKindsAreErrors) {
  // A record of no known kind makes range, point and normal each fail with a code of its own. The
  // code is read right after each call, since the next failure replaces it.
  dglSurface* s = dglSurfaceAlloc(DGL_SURFACE_UNKNOWN);
  const double uv[2] = {0, 0};
  double p[3];
  EXPECT_EQ(dglSurfaceSetRange(s, 3, nullptr, nullptr), -1);
  EXPECT_EQ(dpgMessages.lastError, 9054);
  EXPECT_EQ(dglSurfaceGetPoint(s, uv, p), -1);
  EXPECT_EQ(dpgMessages.lastError, 9055);
  EXPECT_EQ(dglSurfaceGetNormal(s, uv, p), -1);
  EXPECT_EQ(dpgMessages.lastError, 9057);
  EXPECT_EQ(dglSurfaceCopy(s, nullptr), nullptr);
  // Freeing must work for an unknown kind too; TearDown would count the record otherwise.
  dglSurfaceFree(s);
  EXPECT_EQ(dglSurfaceCreateNurb(nullptr), nullptr);
  EXPECT_EQ(dpgMessages.lastError, 9053);
}

}  // namespace dglsurface_test
