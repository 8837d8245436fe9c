// dnrbplace.h: control nets, and carrying control points into a frame.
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
