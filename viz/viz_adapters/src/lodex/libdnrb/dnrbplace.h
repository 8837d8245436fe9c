// dnrbplace.h: control nets, and carrying control points between frames.
//
// A frame is an origin O and three axes X, Y, Z (neither unit nor
// orthogonal necessarily); placing (x, y, z) gives O + x*X + y*Y + z*Z.
// Homogeneous points are placed by their Euclidean position: divided by the
// weight, placed, multiplied by the weight again; the weight is unchanged.
#pragma once

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"

// A net of uCount rows of vCount points (values unset) in one block.
dnrbControlNet* dnrbControlNetCreate(int uCount, int vCount);
// A deep copy; null for null.
dnrbControlNet* dnrbControlNetCopy(const dnrbControlNet* net);
// Frees block, table and record; null is ignored.
void dnrbControlNetFree(dnrbControlNet* net);

// In place, every point of the polygon or the net.
void dnrbControlPolygonPlace(dnrbControlPolygon* polygon, const double origin[3],
                             const double X[3], const double Y[3], const double Z[3]);
void dnrbControlNetPlace(dnrbControlNet* net, const double origin[3], const double X[3],
                         const double Y[3], const double Z[3]);

// --- Frames as matrices ---------------------------------------------------------
// A frame as a 4 x 4 matrix used with row vectors: rows X, Y, Z, O, last
// column (0, 0, 0, 1); a point p maps to p*M = x*X + y*Y + z*Z + O.

// The frame's matrix.
void dnrbFrameMatrix(const double origin[3], const double X[3], const double Y[3],
                     const double Z[3], double M[16]);
// out = A * B over all sixteen entries; out may be A or B.
void dnrbMatrix4Multiply(double out[16], const double A[16], const double B[16]);
// The inverse of the affine map M: the linear part inverted by cofactors,
// the translation row -t * L^-1, the last column (0, 0, 0, 1). 1, or 0 with
// `out` unchanged when the linear part's determinant is exactly 0.
int dnrbMatrix4InvertAffine(double out[16], const double M[16]);

// World to local: every point p becomes p * F^-1. 0, or non-zero after
// error 8009 (the axes are dependent) with the polygon unchanged.
int dnrbControlPolygonTransformToLocal(dnrbControlPolygon* polygon, const double origin[3],
                                       const double X[3], const double Y[3], const double Z[3]);
// Coordinates measured in frame 2 re-used as coordinates in frame 1: every
// point p becomes p * F2^-1 * F1 (with frame 1 the world frame this takes
// world points into frame 2; with frame 2 the world frame it places frame-1
// points). 0, or non-zero after error 8010 with the polygon unchanged.
int dnrbControlPolygonTransform(dnrbControlPolygon* polygon, const double origin1[3],
                                const double X1[3], const double Y1[3], const double Z1[3],
                                const double origin2[3], const double X2[3], const double Y2[3],
                                const double Z2[3]);
