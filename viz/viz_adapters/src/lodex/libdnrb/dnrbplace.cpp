// Control nets and the placing of control points into frames.
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbplace.h"

#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"

// Builds, copies and frees control nets, and carries homogeneous points between frames. The points
// of a net lie in one block reached through rows[0], and copying, placing and freeing all rely on
// that, so rows must not be reordered or allocated one by one. Placing turns a frame into a matrix
// and sends each point through MapPoints. The two transforms first invert a frame and touch the
// points only once that has succeeded.
dnrbControlNet* dnrbControlNetCreate(int uCount, int vCount) {
  auto* net = static_cast<dnrbControlNet*>(dpgCalloc(1, sizeof(dnrbControlNet)));
  net->uCount = uCount;
  net->vCount = vCount;
  net->rows = static_cast<double**>(dpgCalloc(static_cast<size_t>(uCount) + 1, sizeof(double*)));
  auto* block = static_cast<double*>(
      dpgMalloc(sizeof(double) * 4 * static_cast<size_t>(uCount) * static_cast<size_t>(vCount)));
  for (int i = 0; i < uCount; ++i) net->rows[i] = block + 4 * static_cast<size_t>(i) * vCount;
  // An empty net still owns its (null) block through rows[0].
  if (uCount == 0) net->rows[0] = block;
  return net;
}

dnrbControlNet* dnrbControlNetCopy(const dnrbControlNet* net) {
  if (!net) return nullptr;
  dnrbControlNet* copy = dnrbControlNetCreate(net->uCount, net->vCount);
  const size_t points = static_cast<size_t>(net->uCount) * static_cast<size_t>(net->vCount);
  // A single copy covers all rows because they follow one another in the block; the row table of
  // the copy points into its own block.
  if (points) memcpy(copy->rows[0], net->rows[0], sizeof(double) * 4 * points);
  return copy;
}

void dnrbControlNetFree(dnrbControlNet* net) {
  if (!net) return;
  // This frees the points of every row at once, and an empty net works too because its table has
  // one spare entry.
  free(net->rows[0]);
  free(net->rows);
  free(net);
}

namespace {
// The homogeneous points mapped through M on their Euclidean positions.
void MapPoints(double* points, size_t count, const double M[16]) {
  for (size_t i = 0; i < count; ++i) {
    double* p = points + 4 * i;
    const double w = p[3];
    // The Euclidean values are taken out before the loop below overwrites p. The weight must not
    // be zero.
    const double x = p[0] / w, y = p[1] / w, z = p[2] / w;
    // With a move by 10 along x, the point (2, 4, 6, 2) stands for (1, 2, 3), becomes (11, 2, 3)
    // and is stored as (22, 4, 6, 2).
    for (int c = 0; c < 3; ++c) p[c] = (x * M[c] + y * M[4 + c] + z * M[8 + c] + M[12 + c]) * w;
  }
}

// No inverse is needed to place points, so dependent axes are accepted here and simply flatten the
// result.
void PlacePoints(double* points, size_t count, const double O[3], const double X[3],
                 const double Y[3], const double Z[3]) {
  double F[16];
  dnrbFrameMatrix(O, X, Y, Z, F);
  MapPoints(points, count, F);
}
}  // namespace

void dnrbControlPolygonPlace(dnrbControlPolygon* polygon, const double origin[3],
                             const double X[3], const double Y[3], const double Z[3]) {
  PlacePoints(polygon->points, static_cast<size_t>(polygon->count), origin, X, Y, Z);
}

void dnrbControlNetPlace(dnrbControlNet* net, const double origin[3], const double X[3],
                         const double Y[3], const double Z[3]) {
  PlacePoints(net->rows[0], static_cast<size_t>(net->uCount) * static_cast<size_t>(net->vCount),
              origin, X, Y, Z);
}

void dnrbMatrix4Multiply(double out[16], const double A[16], const double B[16]) {
  // The product is collected in r because out may be one of the factors, whose entries are still
  // being read.
  double r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += A[4 * i + k] * B[4 * k + j];
      r[4 * i + j] = sum;
    }
  memcpy(out, r, sizeof r);
}

int dnrbMatrix4InvertAffine(double out[16], const double M[16]) {
  auto L = [&](int i, int j) { return M[4 * i + j]; };
  // Cofactors of the linear part; the inverse is their transpose over det.
  double C[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Taking the indices cyclically puts the cofactor's sign into the order of the factors: i =
      // 0, j = 1 gives L(1,2) * L(2,0) - L(1,0) * L(2,2), with no separate sign change.
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      C[i][j] = L(i1, j1) * L(i2, j2) - L(i1, j2) * L(i2, j1);
    }
  const double det = L(0, 0) * C[0][0] + L(0, 1) * C[0][1] + L(0, 2) * C[0][2];
  if (det == 0.0) return 0;
  double r[16];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[4 * i + j] = C[j][i] / det;
    r[4 * i + 3] = 0;
  }
  // The translation uses the inverted linear part already in r. A scale of 2 with a shift of 4
  // along x gives 0.5 and -2, which takes 4 back to 0.
  for (int j = 0; j < 3; ++j)
    r[12 + j] = -(M[12] * r[j] + M[13] * r[4 + j] + M[14] * r[8 + j]);
  r[15] = 1;
  memcpy(out, r, sizeof r);
  return 1;
}

int dnrbControlPolygonTransformToLocal(dnrbControlPolygon* polygon, const double origin[3],
                                       const double X[3], const double Y[3], const double Z[3]) {
  double F[16];
  dnrbFrameMatrix(origin, X, Y, Z, F);
  // Inverting in place works because the result is written only at the end.
  if (!dnrbMatrix4InvertAffine(F, F))
    return dpgError(8009, 1, "Invalid input to dnrbControlPolygonTransformToLocal\n");
  MapPoints(polygon->points, static_cast<size_t>(polygon->count), F);
  return 0;
}

int dnrbControlPolygonTransform(dnrbControlPolygon* polygon, const double origin1[3],
                                const double X1[3], const double Y1[3], const double Z1[3],
                                const double origin2[3], const double X2[3], const double Y2[3],
                                const double Z2[3]) {
  double F1[16], F2[16];
  dnrbFrameMatrix(origin1, X1, Y1, Z1, F1);
  dnrbFrameMatrix(origin2, X2, Y2, Z2, F2);
  if (!dnrbMatrix4InvertAffine(F2, F2))
    return dpgError(8010, 1, "Invalid input to dnrbControlPolygonTransform\n");
  // Points are row vectors, so the left factor acts first: out of frame 2, then into frame 1.
  // Swapping the factors would give a different map.
  dnrbMatrix4Multiply(F2, F2, F1);
  MapPoints(polygon->points, static_cast<size_t>(polygon->count), F2);
  return 0;
}

void dnrbFrameMatrix(const double origin[3], const double X[3], const double Y[3],
                     const double Z[3], double M[16]) {
  const double* rows[4] = {X, Y, Z, origin};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) M[4 * r + c] = rows[r][c];
    M[4 * r + 3] = r == 3 ? 1.0 : 0.0;
  }
}
