// Control nets and the placing of control points into frames.
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbplace.h"

#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"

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
  if (points) memcpy(copy->rows[0], net->rows[0], sizeof(double) * 4 * points);
  return copy;
}

void dnrbControlNetFree(dnrbControlNet* net) {
  if (!net) return;
  free(net->rows[0]);
  free(net->rows);
  free(net);
}

namespace {
void PlacePoints(double* points, size_t count, const double O[3], const double X[3],
                 const double Y[3], const double Z[3]) {
  for (size_t i = 0; i < count; ++i) {
    double* p = points + 4 * i;
    const double w = p[3];
    const double x = p[0] / w, y = p[1] / w, z = p[2] / w;
    for (int c = 0; c < 3; ++c) p[c] = (O[c] + x * X[c] + y * Y[c] + z * Z[c]) * w;
  }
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
