// Matrix3 / Matrix4: products, building blocks, projection and inversion.
#include "qor_common/gdi/geometry/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "qor_common/gdi/geometry/worldmap.h"

namespace {

// Checks matrix building, multiplication, inversion and projection on points whose images can be
// worked out by hand. Points are row vectors: a 3x3 matrix keeps its translation in m[6] and m[7],
// and in a product the left operand acts first. Some tests work on an explicit matrix, others on a
// current transform and projection offset held by the library, so the fixture calls
// MAP_InitTransforms before and after each test to keep them independent.
constexpr double kPi = std::numbers::pi;

// A tolerance of 0 demands equality, which the tests use to show that a matrix was left alone.
void ExpectNear4(const Matrix4& a, const Matrix4& b, double tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// The result is already divided by w, so a perspective matrix can be checked on plain coordinates.
FloatPoint3D Transform(const Matrix4& m, FloatPoint3D p) {
  FloatPoint3D out;
  MTX_TransformPoint4(&p, &out, &m);
  return out;
}

class MatrixTest : public ::testing::Test {
 protected:
  void SetUp() override { MAP_InitTransforms(96); }
  // Repeated after the test so that a changed current matrix or offset does not reach tests
  // outside this fixture.
  void TearDown() override { MAP_InitTransforms(96); }
};

TEST_F(MatrixTest, QuarterTurnIsExact) {
  Matrix3 m = kIdentityMatrix3;
  MTX_Rotate3(kPi / 2, &m);
  // The library cosine of the double nearest to a quarter turn is about 6e-17, not 0, so this
  // exact comparison needs the rotation to clean up such values.
  EXPECT_EQ(m.m[0], 0.0);
  EXPECT_EQ(m.m[4], 0.0);
  EXPECT_EQ(m.m[1], 1.0);
  EXPECT_EQ(m.m[3], -1.0);
  Matrix4 z = kIdentityMatrix4;
  MTX_RotateZ4(kPi, &z);
  EXPECT_EQ(z.m[0], -1.0);
  EXPECT_EQ(z.m[1], 0.0);
}

TEST_F(MatrixTest, BlocksApplyAfterWhatTheMatrixAlreadyDoes) {
  // Translate by (1, 0), then rotate a quarter turn about the origin.
  MTX_Translate(1, 0);
  // The origin first moves to (1, 0) and then turns to (0, 1). In the opposite order it would end
  // at (1, 0).
  MTX_Rotate(kPi / 2);
  FloatPoint p = {0, 0};
  MTX_TransformPoint(&p, &p);
  EXPECT_FLOAT_EQ(p.x, 0.0f);
  EXPECT_FLOAT_EQ(p.y, 1.0f);

  // Scale, shear: (1, 1) scaled by (2, 3) is (2, 3); shear a = 1, b = 0 gives
  // x' = x + y.
  Matrix3 m = kIdentityMatrix3;
  MTX_Scale3(2, 3, &m);
  // Scaling first gives x = 2 + 3 = 5; shearing first would give (1 + 1) * 2 = 4.
  MTX_Shear3(1, 0, &m);
  FloatPoint q = {1, 1};
  MTX_TransformPoint3(&m, &q, &q);
  EXPECT_FLOAT_EQ(q.x, 5.0f);
  EXPECT_FLOAT_EQ(q.y, 3.0f);
}

TEST_F(MatrixTest, MultiplyMayAliasEitherOperand) {
  Matrix3 a = {{1, 2, 0, 3, 4, 0, 5, 6, 1}};
  Matrix3 b = {{0, -1, 0, 1, 0, 0, 7, 8, 1}};
  Matrix3 separate;
  // The arguments are right operand, result, left operand, so this computes a x b.
  MTX_Multiply3(&b, &separate, &a);
  // These start as copies of the operands and are then overwritten by the product. An element
  // stored before the operands were fully read would spoil the later ones.
  Matrix3 outIsLeft = a, outIsRight = b;
  MTX_Multiply3(&b, &outIsLeft, &outIsLeft);
  MTX_Multiply3(&outIsRight, &outIsRight, &a);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(outIsLeft.m[i], separate.m[i]);
    EXPECT_EQ(outIsRight.m[i], separate.m[i]);
  }
  // Left applies first: point (1, 0) through a gives (6, 8), then b gives (15, 2).
  EXPECT_EQ(separate.m[6] + separate.m[0], 15.0);
  EXPECT_EQ(separate.m[7] + separate.m[1], 2.0);
}

TEST_F(MatrixTest, Predicates) {
  Matrix3 m0is2 = kIdentityMatrix3;
  m0is2.m[0] = 2;
  EXPECT_TRUE(MTX_IsIdentity3(&m0is2));  // m0 is not tested
  Matrix3 m4off = kIdentityMatrix3;
  m4off.m[4] = 1.0002;
  EXPECT_FALSE(MTX_IsIdentity3(&m4off));
  Matrix3 t = kIdentityMatrix3;
  MTX_Translate3(5, -7, &t);
  EXPECT_TRUE(MTX_IsPureTranslation3(&t));
  EXPECT_FALSE(MTX_IsIdentity3(&t));
  // Unlike the identity test, the translation test does look at m[0].
  EXPECT_FALSE(MTX_IsPureTranslation3(&m0is2));
  Matrix3 near = t;
  near.m[6] += 0.0001;
  EXPECT_TRUE(MTX_Equal3(&t, &near));
  // The steps add up: a difference of 0.0001 still counts as equal, 0.0002 does not.
  near.m[6] += 0.0001;
  EXPECT_FALSE(MTX_Equal3(&t, &near));

  Matrix4 m4 = kIdentityMatrix4;
  m4.m[0] = 3;
  EXPECT_TRUE(MTX_IsIdentity4(&m4));
  m4.m[15] = 2;
  EXPECT_FALSE(MTX_IsIdentity4(&m4));

  struct {
    Matrix3 m;
    bool uniform;
    // The factor is taken from m[0]: 2 and 2.005 are close enough and give 2, while 2 and 2.02 are
    // not.
    double factor;
  } scales[] = {
      {{{2, 0, 0, 0, 2.005, 0, 0, 0, 1}}, true, 2},
      {{{2, 0, 0, 0, 2.02, 0, 0, 0, 1}}, false, 1},
      {{{-2, 0, 0, 0, -2, 0, 0, 0, 1}}, false, 1},
      {{{2, 0, 0, 0, 2, 0, 1, 0, 1}}, false, 1},  // translated
      {{{2, 0.5, 0, 0, 2, 0, 0, 0, 1}}, false, 1},  // skewed
  };
  for (auto& c : scales) {
    // Starts at a value that no row expects, so the rows with factor 1 show that it is written
    // even when the answer is false.
    double f = -1;
    EXPECT_EQ(MTX_GetUniformScale3(&c.m, &f), c.uniform);
    EXPECT_EQ(f, c.factor);
  }
}

TEST_F(MatrixTest, InvertLinear3) {
  Matrix3 m = kIdentityMatrix3;
  MTX_Rotate3(0.3, &m);
  MTX_Scale3(2, 0.5, &m);
  MTX_Translate3(10, 20, &m);
  Matrix3 inv;
  // The result comes first and the source second, the reverse of MTX_Invert4.
  ASSERT_TRUE(MTX_InvertLinear3(&inv, &m));
  EXPECT_EQ(inv.m[6], 0.0);
  EXPECT_EQ(inv.m[7], 0.0);
  Matrix3 product;
  MTX_Multiply3(&inv, &product, &m);
  // The inverse has no translation of its own, so the image of (10, 20) under it is left in these
  // two elements and must be cleared before comparing.
  product.m[6] = product.m[7] = 0;  // only the linear part is inverted
  EXPECT_TRUE(MTX_Equal3(&product, &kIdentityMatrix3));

  Matrix3 singular = {{1e-4, 0, 0, 0, 1e-4, 0, 0, 0, 1}};  // determinant 1e-8
  Matrix3 untouched = {{9, 9, 9, 9, 9, 9, 9, 9, 9}};
  // The determinant is not zero but still too small to invert. The nines show that a refusal
  // writes nothing.
  EXPECT_FALSE(MTX_InvertLinear3(&untouched, &singular));
  EXPECT_EQ(untouched.m[0], 9.0);
}

TEST_F(MatrixTest, From3To4KeepsTheTransform) {
  Matrix3 m = kIdentityMatrix3;
  MTX_Rotate3(0.7, &m);
  MTX_Translate3(3, -4, &m);
  Matrix4 m4;
  MTX_From3To4(&m4, &m);
  FloatPoint p2 = {1.5f, 2.5f};
  MTX_TransformPoint3(&m, &p2, &p2);
  // The coordinates are repeated as literals because p2 was transformed in place and now holds the
  // result to compare with.
  const FloatPoint3D p3 = Transform(m4, {1.5f, 2.5f, 9.0f});
  EXPECT_FLOAT_EQ(p3.x, p2.x);
  EXPECT_FLOAT_EQ(p3.y, p2.y);
  EXPECT_FLOAT_EQ(p3.z, 9.0f);
}

TEST_F(MatrixTest, PerspectiveAndTheZeroW) {
  Matrix4 m = kIdentityMatrix4;
  // A distance of 0 means no perspective on that axis; taking its reciprocal would put infinity
  // into the matrix.
  MTX_Perspective4(0, 0, 0, &m);
  ExpectNear4(m, kIdentityMatrix4, 0);

  MTX_Perspective4(0, 0, 10, &m);
  // w = 5 * -0.1 + 1 = 0.5: x and y double.
  FloatPoint3D p = Transform(m, {1, 2, 5});
  EXPECT_FLOAT_EQ(p.x, 2.0f);
  EXPECT_FLOAT_EQ(p.y, 4.0f);
  // w = 10 * -0.1 + 1 = 0.
  MTX_SetCurrent4(&m);
  FloatPoint3D in = {3, 4, 10}, out = {7, 7, 7};
  // Dividing by this w would give infinities. out starts at 7 so that the expected zeros must
  // really have been written.
  MTX_ProjectPoint3(&in, &out);
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_EQ(out.y, 0.0f);
  EXPECT_EQ(out.z, 0.0f);
}

TEST_F(MatrixTest, IsometricAxesHaveEqualLength) {
  Matrix4 m = kIdentityMatrix4;
  MTX_Isometric4(&m, 1);
  double len[3];
  const FloatPoint3D axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    FloatPoint p;
    MTX_ProjectPoint2With(&axes[i], &p, &m);
    len[i] = std::hypot(p.x, p.y);
  }
  EXPECT_NEAR(len[0], len[1], 1e-6);
  EXPECT_NEAR(len[1], len[2], 1e-6);
  // The squared lengths of three perpendicular unit axes projected onto a plane add up to 2, so
  // equal axes have length sqrt(2 / 3), about 0.816.
  EXPECT_NEAR(len[0], std::sqrt(2.0 / 3.0), 1e-6);
}

TEST_F(MatrixTest, Axonometric) {
  // tan 45 * tan 60 > 1: no such view, matrix unchanged.
  Matrix4 m = kIdentityMatrix4;
  EXPECT_FALSE(MTX_Axonometric4(&m, 1, 45, 60));
  ExpectNear4(m, kIdentityMatrix4, 0);
  // tan -10 * tan 30 is about -0.10, and a negative product has no real square root to take as the
  // sine of the elevation.
  EXPECT_FALSE(MTX_Axonometric4(&m, 1, -10, 30));  // product negative

  // tan 30 * tan 60 is 1 up to rounding: an elevation of a quarter turn.
  for (int direction : {1, 0}) {
    Matrix4 v = kIdentityMatrix4;
    // The product may come out a hair above 1 and must still be accepted, unlike the clear excess
    // of 45 and 60 degrees.
    ASSERT_TRUE(MTX_Axonometric4(&v, direction, 30, 60));
    EXPECT_NEAR(v.m[5], 0.0, 1e-9);                       // cos(phi)
    EXPECT_NEAR(v.m[6], direction == 1 ? 1 : -1, 1e-9);  // sin(phi)
  }

  // An ordinary view is a pure rotation.
  Matrix4 r = kIdentityMatrix4;
  ASSERT_TRUE(MTX_Axonometric4(&r, 1, 7, 42));
  // A mirrored view would give -1 and a scaled one some other value.
  EXPECT_NEAR(MTX_Determinant4(&r), 1.0, 1e-9);
  EXPECT_GT(r.m[6], 0.0);
}

TEST_F(MatrixTest, RotateAboutAxis) {
  const FloatPoint3D origin = {0, 0, 0}, zAxis = {0, 0, 5};
  Matrix4 a = kIdentityMatrix4, b = kIdentityMatrix4;
  // The axis runs from the last argument to the second one and need not have unit length: here it
  // is 5 long.
  MTX_RotateAboutAxis4(&a, &zAxis, 0.4, &origin);
  MTX_RotateZ4(0.4, &b);
  ExpectNear4(a, b, 1e-7);

  // About the vertical through (1, 1): (2, 1) goes to (1, 2); axis points stay.
  const FloatPoint3D o = {1, 1, 0}, up = {1, 1, 1};
  Matrix4 m = kIdentityMatrix4;
  MTX_RotateAboutAxis4(&m, &up, kPi / 2, &o);
  FloatPoint3D p = Transform(m, {2, 1, 3});
  EXPECT_NEAR(p.x, 1, 1e-6);
  EXPECT_NEAR(p.y, 2, 1e-6);
  EXPECT_NEAR(p.z, 3, 1e-6);
  p = Transform(m, {1, 1, 7});
  EXPECT_NEAR(p.x, 1, 1e-6);
  EXPECT_NEAR(p.y, 1, 1e-6);

  // A third of a turn about (1, 1, 1) cycles the axes.
  const FloatPoint3D diag = {1, 1, 1};
  Matrix4 c = kIdentityMatrix4;
  MTX_RotateAboutAxis4(&c, &diag, 2 * kPi / 3, &origin);
  p = Transform(c, {1, 0, 0});
  EXPECT_NEAR(p.x, 0, 1e-6);
  EXPECT_NEAR(p.y, 1, 1e-6);
  EXPECT_NEAR(p.z, 0, 1e-6);

  // An axis without length leaves the matrix alone.
  Matrix4 same = kIdentityMatrix4;
  MTX_RotateAboutAxis4(&same, &o, 1.0, &o);
  // Normalising a zero axis would divide by 0 and fill the matrix with NaN.
  ExpectNear4(same, kIdentityMatrix4, 0);
}

TEST_F(MatrixTest, InvertAndDeterminant4) {
  Matrix4 m = kIdentityMatrix4;
  MTX_RotateX4(0.3, &m);
  MTX_Scale4(2, 3, 4, &m);
  MTX_Translate4(1, -2, 3, &m);
  MTX_Perspective4(0, 0, 50, &m);
  // Only the scaling changes the determinant, 2 * 3 * 4 = 24; the rotation, the translation and
  // this perspective each contribute a factor of 1.
  EXPECT_NEAR(MTX_Determinant4(&m), 24.0, 1e-9);
  Matrix4 inv = m;
  ASSERT_TRUE(MTX_Invert4(&inv, &inv));  // out may be the source
  Matrix4 product;
  MTX_Multiply4(&inv, &product, &m);
  ExpectNear4(product, kIdentityMatrix4, 1e-12);

  // Singular: flattening loses z. out holds the adjugate, and adj x M = 0.
  Matrix4 flat = kIdentityMatrix4;
  MTX_RotateY4(0.5, &flat);
  MTX_FlattenZ4(&flat);
  Matrix4 adj;
  // A failed inversion still writes its result here, unlike MTX_InvertLinear3, so callers must
  // look at the return value.
  EXPECT_FALSE(MTX_Invert4(&flat, &adj));
  MTX_Multiply4(&flat, &product, &adj);
  Matrix4 zero = {};
  ExpectNear4(product, zero, 1e-12);
  EXPECT_NEAR(MTX_Determinant4(&flat), 0.0, 1e-12);
}

TEST_F(MatrixTest, BoundsThroughTheCurrentTransformAndOffset) {
  Matrix4 m = kIdentityMatrix4;
  MTX_RotateZ4(kPi / 2, &m);
  MTX_SetCurrent4(&m);
  MTX_SetProjectionOffset(100, 200);
  // x 0..2, y 0..1, z -1..3 turned a quarter: x -1..0, y 0..2.
  const FloatBounds3D box = {0, 0, 1, 2, 3, -1};
  FloatBounds b2;
  // The turn takes (x, y) to (-y, x), so minimum and maximum must be found anew after
  // transforming. The offset is added last: -1..0 becomes 99..100 and 0..2 becomes 200..202.
  MTX_ProjectBoundsTo2(&b2, &box);
  EXPECT_FLOAT_EQ(b2.minX, 99);
  EXPECT_FLOAT_EQ(b2.maxX, 100);
  EXPECT_FLOAT_EQ(b2.minY, 200);
  EXPECT_FLOAT_EQ(b2.maxY, 202);

  FloatBounds3D b3 = box;
  MTX_ProjectBounds3(&b3);  // no offset in 3-D
  EXPECT_FLOAT_EQ(b3.minX, -1);
  EXPECT_FLOAT_EQ(b3.maxX, 0);
  EXPECT_FLOAT_EQ(b3.minY, 0);
  EXPECT_FLOAT_EQ(b3.maxY, 2);
  EXPECT_FLOAT_EQ(b3.minZ, -1);
  EXPECT_FLOAT_EQ(b3.maxZ, 3);

  MTX_SetCurrent4(nullptr);  // ignored
  Matrix4 still;
  MTX_GetCurrent4(&still);
  // Passing null neither clears nor resets the current matrix; it still equals m.
  ExpectNear4(still, m, 0);
}

}  // namespace
