// testpaths.h: path objects for the geometry tests, from a flat list of
// coordinates.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/records/grobject.h"

namespace testpaths {

// A path of the given type through (x0, y0), (x1, y1), ... with its bounds
// computed; every segment gets `style` when one is given. The caller owns it.
inline GrObjectHandle Path(const std::vector<float>& xy, int16_t type = GROBJ_POLYLINE,
                           const SegmentStyle* style = nullptr) {
  const int32_t n = int32_t(xy.size() / 2) - 1;
  GrObjectHandle h = NewObject(n, type);
  OBJ_SetPathStart(h, {xy[0], xy[1], 0});
  for (int32_t i = 0; i < n; ++i)
    OBJ_SetPathSegment(h, i, {0, style ? *style : SegmentStyle{}, {xy[2 * i + 2], xy[2 * i + 3], 0}});
  RecomputeObjectBounds(h);
  return h;
}

}  // namespace testpaths
