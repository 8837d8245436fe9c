// dotbound.cpp: per-point error bounds of a reduction pass, in a table
// keyed by the point (points neither move nor go away while a pass runs).
#include "viz/viz_adapters/src/lodex/libdot/dotbound.h"

#include <algorithm>
#include <unordered_map>

namespace {

bool g_active = false;
std::unordered_map<const dotPoint*, float> g_bounds;

}  // namespace

void dotBoundBegin() {
  g_bounds.clear();
  g_active = true;
}

void dotBoundEnd() {
  g_bounds.clear();
  g_active = false;
}

float dotBoundOfPoint(const dotPoint* point) {
  const auto it = g_bounds.find(point);
  return it == g_bounds.end() ? 0.0f : it->second;
}

float dotBoundOfCorners(dotCoord* const* corners, int count) {
  float b = dotBoundOfPoint(corners[0]->point);
  for (int i = 1; i < count; ++i) b = std::min(b, dotBoundOfPoint(corners[i]->point));
  return b;
}

void dotBoundRaise(const dotPoint* point, float bound) {
  if (!g_active || !(bound > 0)) return;
  float& b = g_bounds[point];
  b = std::max(b, bound);
}
