// Matrix maths, quaternions and Euler angles against reference values made
// by data/make-dmd-reference.py (numpy and scipy), plus the edge cases the
// reference table does not reach: aliasing, degenerate input, gimbal lock.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/libdgl/dglframe.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdquaternion.h"

namespace dmdmatrix_test {

// One line of the reference table. The numbers before the ";" are the inputs and those after it
// the expected results, each packed in an order that depends on kind, so only the branch for that
// kind knows the layout.
struct RefCase {
  std::string kind;
  std::vector<double> in, want;
};

// A file that cannot be opened gives an empty vector rather than an error, so the caller has to
// check the count. A blank line still yields a case, with an empty kind, and a token that is no
// number makes std::stod throw.
std::vector<RefCase> LoadReference() {
  std::ifstream f(QOR_TEST_DATA "/dmd-reference.txt");
  std::vector<RefCase> cases;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream s(line);
    RefCase c;
    s >> c.kind;
    std::string tok;
    bool after = false;
    while (s >> tok) {
      if (tok == ";") {
        after = true;
        continue;
      }
      (after ? c.want : c.in).push_back(std::stod(tok));
    }
    cases.push_back(c);
  }
  return cases;
}

// A tol of 0 demands equality. A failed element is recorded and the loop goes on, so one run shows
// how each of the n elements differs; both arrays must hold at least n.
void ExpectNear(const double* got, const double* want, int n, double tol, const std::string& what) {
  for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

TEST(DmdMatrix, AgreesWithReferenceTable) {
  const std::vector<RefCase> cases = LoadReference();
  // An assertion rather than an expectation: with an empty table the loop below would run no
  // checks at all.
  ASSERT_EQ(cases.size(), 31u) << "reference table missing or short";
  int seen = 0;
  for (const RefCase& c : cases) {
    const double* in = c.in.data();
    const double* want = c.want.data();
    double m[16], q[4], v[3], ang[3];
    if (c.kind == "multiply") {
      // The inputs are two 4x4 matrices and then a vector at 32. The results are the product, the
      // transformed point at 16 and the transformed vector at 19.
      dmdMatrixMultiply(m, in, in + 16);
      ExpectNear(m, want, 16, 1e-12, "product");
      dmdPointTransform(v, in + 32, m);
      ExpectNear(v, want + 16, 3, 1e-12, "point");
      dmdVectorTransform(v, in + 32, m);
      ExpectNear(v, want + 19, 3, 1e-12, "vector");
    } else if (c.kind == "euler") {
      dmdEulerToQuaternion(q, in);
      ExpectNear(q, want, 4, 1e-12, "euler quaternion");
      dmdQuaternionToMatrix(m, q);
      ExpectNear(m, want + 4, 16, 1e-12, "quaternion matrix");
      // Starts from the table's matrix, not from m, so a mistake shared by the forward and
      // backward conversions cannot cancel out. The angles are compared with the inputs directly,
      // which works only while the table keeps to angles inside the range that the extraction
      // returns.
      dmdMatrixToEulerXYZ(ang, want + 4);
      ExpectNear(ang, in, 3, 1e-12, "xyz angles");
      dmdQuaternionToEulerXYZ(ang, q);
      ExpectNear(ang, in, 3, 1e-12, "xyz angles of quaternion");
    } else if (c.kind == "eulerzxy") {
      dmdMatrixToEulerZXY(ang, in);
      ExpectNear(ang, want, 3, 1e-12, "zxy angles");
      dmdMatrixToQuaternion(q, in);
      dmdQuaternionToEulerZXY(ang, q);
      ExpectNear(ang, want, 3, 1e-12, "zxy angles of quaternion");
    } else if (c.kind == "toquat") {
      dmdMatrixToQuaternion(q, in);
      ExpectNear(q, want, 4, 1e-12, "matrix quaternion");
    } else if (c.kind == "qmul") {
      dmdQuaternionMultiply(q, in, in + 4);
      ExpectNear(q, want, 4, 1e-12, "product");
      // Rotates by the first factor alone, in[0] to in[3], not by the product just checked. The
      // vector sits after both quaternions, at 8.
      dmdQuaternionRotateVector(v, in + 8, in);
      ExpectNear(v, want + 4, 3, 1e-12, "rotated vector");
      // The quaternion's matrix rotates row vectors the same way.
      dmdQuaternionToMatrix(m, in);
      dmdVectorTransform(v, in + 8, m);
      ExpectNear(v, want + 4, 3, 1e-12, "vector through matrix");
    } else if (c.kind == "axisangle") {
      dmdQuaternionFromAxisAngle(q, in, in[3]);
      ExpectNear(q, want, 4, 1e-12, "axis-angle quaternion");
      double axis[3], angle;
      dmdQuaternionToAxisAngle(q, axis, &angle);
      // The table's axis may have any length other than zero, while the axis read back is expected
      // at unit length, so it is normalised here before comparing.
      const double len = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
      const double unit[3] = {in[0] / len, in[1] / len, in[2] / len};
      ExpectNear(axis, unit, 3, 1e-12, "axis back");
      EXPECT_NEAR(angle, in[3], 1e-12);
    } else if (c.kind == "decompose") {
      double t[3], s[3];
      // The expected values are packed as translation (3), quaternion (4) and scale (3), hence the
      // offsets 0, 3 and 7.
      EXPECT_EQ(dmdMatrixDecompose(in, t, q, s), 1);
      ExpectNear(t, want, 3, 1e-12, "translation");
      ExpectNear(q, want + 3, 4, 1e-12, "rotation");
      ExpectNear(s, want + 7, 3, 1e-12, "scale");
    } else if (c.kind == "ortho") {
      double l[9];
      // The function works in place and the table entry is const, so it gets a copy.
      for (int i = 0; i < 9; ++i) l[i] = in[i];
      dmdMatrix3Orthonormalise(l);
      ExpectNear(l, want, 9, 1e-12, "polar factor");
    } else {
      ADD_FAILURE() << "unknown case " << c.kind;
      // Leaves the case out of seen, so the final count fails as well.
      continue;
    }
    ++seen;
  }
  EXPECT_EQ(seen, 31);
}

// The output may be the left or the right operand. An implementation that stored x[0] before it
// had finished with row 0 would compute x[1] from the new value; comparing with a product written
// to separate storage shows that.
TEST(DmdMatrix, MultiplyAliasesEitherOperand) {
  const double a[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 3, 4, 5, 1};
  const double b[16] = {1, 0, 0, 0, 0, 1, 0.5, 0, 0, 0, 1, 0, -1, 0, 2, 1};
  double want[16], x[16], y[16];
  dmdMatrixMultiply(want, a, b);
  std::copy(a, a + 16, x);
  dmdMatrixMultiply(x, x, b);
  std::copy(b, b + 16, y);
  dmdMatrixMultiply(y, a, y);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(x[i], want[i]) << i;
    EXPECT_EQ(y[i], want[i]) << i;
  }
  // The point (1, 0, 0) goes to row0 + row3 of the product.
  const double p[3] = {1, 0, 0};
  double out[3];
  dmdPointTransform(out, p, want);
  // Points are row vectors and the translation is in elements 12 to 14, so x is 1*want[0] +
  // 0*want[4] + 0*want[8] + want[12]. A transposed reading would pick up want[3] instead of
  // want[12].
  EXPECT_EQ(out[0], want[0] + want[12]);
  EXPECT_EQ(out[2], want[2] + want[14]);
}

// A refusal returns 0 but still fills the outputs: the translation is the matrix's own, the
// rotation becomes the identity and the scale ones, so a caller that ignores the result has usable
// values.
TEST(DmdMatrix, DecomposeRefusesDegenerateAndSkewedMatrices) {
  struct Case {
    const char* name;
    double m[16];
  };
  const Case cases[] = {
      {"zero row", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1}},
      // Row 2 lies in the plane of rows 0 and 1: neither handedness fits.
      {"flat", {1, 0, 0, 0, 0, 1, 0, 0, 0.70710678, 0.70710678, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    // The nines make sure that the defaults checked below were written by the call and were not
    // there already.
    double t[3], q[4] = {9, 9, 9, 9}, s[3] = {9, 9, 9};
    EXPECT_EQ(dmdMatrixDecompose(c.m, t, q, s), 0) << c.name;
    EXPECT_EQ(t[0], c.m[12]) << c.name;
    const double identity[4] = {0, 0, 0, 1}, ones[3] = {1, 1, 1};
    ExpectNear(q, identity, 4, 0, c.name);
    ExpectNear(s, ones, 3, 0, c.name);
    // Asking for the translation alone always succeeds.
    EXPECT_EQ(dmdMatrixDecompose(c.m, t, nullptr, nullptr), 1) << c.name;
  }
  // A plain mirror: row 2 is minus the cross product of rows 0 and 1.
  const double mirror[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -4, 0, 0, 0, 0, 1};
  double q[4], s[3];
  // The translation pointer may be null too. The cross product of rows 0 and 1 is (0, 0, 6) and
  // row 2 is (0, 0, -4), so the reflection goes into the sign of the third scale, giving 2, 3, -4,
  // and the rotation stays the identity.
  ASSERT_EQ(dmdMatrixDecompose(mirror, nullptr, q, s), 1);
  const double ws[3] = {2, 3, -4}, wq[4] = {0, 0, 0, 1};
  ExpectNear(s, ws, 3, 1e-15, "mirror scale");
  ExpectNear(q, wq, 4, 1e-15, "mirror rotation");
}

TEST(DmdMatrix, OrthonormaliseKeepsTranslationAndRemovesShear) {
  // Rows 0 and 1 have a dot product of 0.01, and so do rows 1 and 2; that is the shear to be
  // removed. Row 3 holds the translation and must come through unchanged.
  double m[16] = {1, 0.01, 0, 0, 0, 1, 0, 0, 0, 0.01, 1, 0, 4, 5, 6, 1};
  double out[16];
  dmdMatrixOrthonormalise(out, m);
  EXPECT_EQ(out[12], 4);
  EXPECT_EQ(out[14], 6);
  EXPECT_EQ(out[15], 1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Dot product of rows i and j of the 3x3 part: 1 for a row with itself and 0 for two
      // different rows is what makes the part orthonormal.
      const double d = out[i * 4] * out[j * 4] + out[i * 4 + 1] * out[j * 4 + 1] +
                       out[i * 4 + 2] * out[j * 4 + 2];
      EXPECT_NEAR(d, i == j ? 1 : 0, 1e-12) << i << "," << j;
    }
  // In place gives the same.
  dmdMatrixOrthonormalise(m, m);
  // Exact comparison: the in-place call must do the same arithmetic on the same input, not merely
  // come close.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], out[i]) << i;
}

TEST(DmdQuaternion, AxisAngleEdgeCases) {
  double q[4], u[4];
  const double axis2[3] = {0, 0, 2}, axis1[3] = {0, 0, 1};
  dmdQuaternionFromAxisAngle(q, axis2, M_PI / 2);
  dmdQuaternionFromUnitAxisAngle(u, axis1, M_PI / 2);
  // Neighbouring doubles near 0.707 lie about 1.1e-16 apart, so this tolerance allows no
  // difference in that component. Normalising an axis of length 2 must give just what the unit
  // axis gives.
  ExpectNear(q, u, 4, 1e-16, "scaled axis");
  EXPECT_NEAR(q[2], std::sqrt(0.5), 1e-15);

  // An axis this short has no dependable direction, so the result must be exactly the identity and
  // not a turn of 1 radian about x.
  const double tiny[3] = {1e-16, 0, 0};
  dmdQuaternionFromAxisAngle(q, tiny, 1.0);
  const double identity[4] = {0, 0, 0, 1};
  ExpectNear(q, identity, 4, 0, "short axis");

  // A turn past pi comes out with w >= 0: the same rotation, other way round.
  dmdQuaternionFromUnitAxisAngle(q, axis1, 3 * M_PI / 2);
  // Half of 3*pi/2 is 3*pi/4, with sine 0.707 and cosine -0.707. Negating the whole quaternion
  // makes w 0.707 and z -0.707.
  EXPECT_GE(q[3], 0);
  EXPECT_NEAR(q[2], -std::sqrt(0.5), 1e-15);

  double axis[3], angle = 5;
  // The identity has no axis of its own: the angle must be overwritten with 0, and x stands in so
  // that the caller still gets a unit axis.
  dmdQuaternionToAxisAngle(identity, axis, &angle);
  EXPECT_EQ(angle, 0);
  EXPECT_EQ(axis[0], 1);
}

TEST(DmdQuaternion, InverseUndoesRotationAndScales) {
  const double q[4] = {0.2, -0.4, 0.1, 0.8};  // not unit
  double inv[4], p[4];
  // The squared length of q is 0.04 + 0.16 + 0.01 + 0.64 = 0.85. The conjugate alone would make
  // the product (0, 0, 0, 0.85), so the inverse has to divide by it.
  dmdQuaternionInverse(inv, q);
  dmdQuaternionMultiply(p, q, inv);
  const double identity[4] = {0, 0, 0, 1};
  ExpectNear(p, identity, 4, 1e-15, "q * q^-1");
  // The rotation by an unnormalised quaternion is still a rotation.
  const double v[3] = {1, 2, 3};
  double r[3];
  dmdQuaternionRotateVector(r, v, q);
  // 14 is 1 + 4 + 9, the squared length of v. Without dividing out the quaternion's length, v
  // would come back scaled by 0.85.
  EXPECT_NEAR(r[0] * r[0] + r[1] * r[1] + r[2] * r[2], 14, 1e-12);
  // A half turn about x has w = 0 after its products: the result must not
  // come out negated.
  const double half[4] = {1, 0, 0, 0};
  dmdQuaternionRotateVector(r, v, half);
  const double want[3] = {1, -2, -3};
  ExpectNear(r, want, 3, 1e-15, "half turn");
}

TEST(DmdQuaternion, GimbalLockPutsTheTurnInZ) {
  // y = +-pi/2 exactly and within the threshold: x folds into z.
  for (double y : {M_PI / 2, -M_PI / 2, M_PI / 2 - 1e-5}) {
    // x and z are both nonzero so that simply dropping x, without folding it into z, would give a
    // different matrix below.
    const double in[3] = {0.3, y, 0.5};
    double q[4], m[16], ang[3], back[16];
    dmdEulerToQuaternion(q, in);
    dmdQuaternionToMatrix(m, q);
    dmdMatrixToEulerXYZ(ang, m);
    EXPECT_EQ(ang[0], 0) << y;
    // Absolute value because the lock occurs at both signs; the tolerance leaves room for the
    // third y, which is 1e-5 short of pi/2.
    EXPECT_NEAR(std::fabs(ang[1]), M_PI / 2, 2e-5) << y;
    // The angles found still make (nearly) the same matrix.
    dmdEulerToQuaternion(q, ang);
    dmdQuaternionToMatrix(back, q);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(back[i], m[i], 1e-4) << y << " " << i;
  }
  // ZXY locks at x = +-pi/2.
  double m[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};  // Rx(pi/2)
  double ang[3];
  dmdMatrixToEulerZXY(ang, m);
  // The result is indexed by axis, not by order of rotation: ang[0] is the x angle. The input
  // turns about x alone, so y and z must be zero.
  EXPECT_NEAR(ang[0], M_PI / 2, 1e-15);
  EXPECT_EQ(ang[1], 0);
  EXPECT_NEAR(ang[2], 0, 1e-15);
}

TEST(DglFrame, AxisModes) {
  struct Case {
    const char* name;
    bool hasAxis;
    double axis[3];
    double length;
    double a[3], b[3];
    uint32_t mode;
    double want[3];
  };
  // The expected values fit mode read as bits: 1 multiplies by length, 2 keeps a given axis's own
  // length, 4 brings in the length of a and 8 that of b. So mode 7 gives 3 * 2 = 6 along a x b and
  // mode 11 gives 3 * 5 = 15.
  const Case cases[] = {
      {"no axis, mode 7", false, {}, 3, {0, 2, 0}, {0, 0, 1}, 7, {6, 0, 0}},
      {"no axis, mode 11", false, {}, 3, {0, 2, 0}, {0, 0, 5}, 11, {15, 0, 0}},
      {"no axis, mode 0 gives the unit", false, {}, 3, {0, 2, 0}, {0, 0, 5}, 0, {1, 0, 0}},
      {"no axis, parallel a and b", false, {}, 3, {0, 2, 0}, {0, 4, 0}, 7, {0, 0, 0}},
      {"axis as given, scaled", true, {0, 0, 2}, 3, {}, {}, 3, {0, 0, 6}},
      {"axis as given", true, {0, 0, 2}, 3, {}, {}, 2, {0, 0, 2}},
      {"axis normalised, scaled", true, {0, 0, 2}, 3, {}, {}, 1, {0, 0, 3}},
      {"zero axis stays zero", true, {0, 0, 0}, 3, {}, {}, 1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    double out[3];
    // A null axis makes the function derive the direction from a and b; with an axis, the cases
    // leave a and b at zero.
    dglFrameAxis(out, c.hasAxis ? c.axis : nullptr, c.length, c.a, c.b, c.mode);
    ExpectNear(out, c.want, 3, 1e-15, c.name);
  }
}

TEST(DglFrame, ParameterMapsComposeRangeChanges) {
  double m[16];
  // The fresh map passes u and v through and drops the third coordinate, so the 7 comes out as 0.
  dglPSMapInit(m);
  const double p[3] = {0.25, 0.5, 7};
  double out[3];
  dmdPointTransform(out, p, m);
  const double dropped[3] = {0.25, 0.5, 0};
  ExpectNear(out, dropped, 3, 0, "init");

  const double unit[2] = {0, 1}, wide[2] = {10, 20}, flat[2] = {3, 3};
  // Changes m in place: 0.25 of the way from 0 to 1 becomes 10 + 0.25 * 10 = 12.5.
  dglPSMapRangeU(m, unit, wide);
  dmdPointTransform(out, p, m);
  EXPECT_DOUBLE_EQ(out[0], 12.5);
  // Back again: a second change applies to the first one's output.
  dglPSMapRangeU(m, wide, unit);
  dmdPointTransform(out, p, m);
  EXPECT_DOUBLE_EQ(out[0], 0.25);

  dglPSMapSwapUV(m);
  dmdPointTransform(out, p, m);
  EXPECT_DOUBLE_EQ(out[0], 0.5);
  EXPECT_DOUBLE_EQ(out[1], 0.25);

  // The change acts on the map's output v, which since the swap is the input u of 0.25. The target
  // range has no width, so v becomes 3 whatever it was, while u stays 0.5; acting on the input v
  // would have changed out[0] instead.
  dglPSMapRangeV(m, unit, flat);
  dmdPointTransform(out, p, m);
  EXPECT_EQ(out[1], 3);
  EXPECT_DOUBLE_EQ(out[0], 0.5);
}

}  // namespace dmdmatrix_test
