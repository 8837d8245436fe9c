// Seam choice between face loops.
#include "viz/viz_adapters/src/lodex/libdgl/dglseam.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdgl/dglbox.h"

namespace {

constexpr double kEps = 1e-5;

// Counts how the chain of one record meets the seam; -1 when a coedge runs
// along it.
int SeamCrossings(const dglLoopInfo* info, int d, double c) {
  const double lo = c - kEps, hi = c + kEps;
  int count = 0;
  for (int32_t i = 0; i < info->count; ++i) {
    double s = std::min(info->begin[i][d], info->end[i][d]);
    double e = std::max(info->begin[i][d], info->end[i][d]);
    // Bring the span next to c: a chain may sit one period away.
    if (s > hi) s -= 1, e -= 1;
    else if (e < lo) s += 1, e += 1;
    const bool startsBelow = s < lo, startsWithin = s >= lo && s <= hi;
    const bool endsAbove = e > hi, endsWithin = e >= lo && e <= hi;
    if (startsWithin && endsWithin) return -1;
    if (startsBelow && endsAbove) count += 2;
    else if ((startsBelow && endsWithin) || (startsWithin && endsAbove)) count += 1;
  }
  return count;
}

bool InBox(const dglLoopInfo* r, int d, double c) {
  double lo = r->min[d], hi = r->max[d];
  if (c >= lo && c <= hi) return true;
  // The same box one period nearer c.
  const double shift = c > hi ? 1 : -1;
  return c >= lo + shift && c <= hi + shift;
}

bool IsPair(const dglLoopInfo* r, const dglLoopInfo* a, const dglLoopInfo* b) {
  return r == a || r == b;
}

}  // namespace

void dglLoopInfoBoxFromCurves(dglLoopInfo* info) {
  double box[6];
  dglBoxSetEmpty(box);
  for (int32_t i = 0; i < info->count; ++i)
    if (info->psCurves[i]) dglCurveExtendBox(info->psCurves[i], kDglBoxExact, box);
  if (dglBoxIsEmpty(box)) return;
  info->min[0] = (box[0] - info->u0) * info->su;
  info->max[0] = (box[3] - info->u0) * info->su;
  info->min[1] = (box[1] - info->v0) * info->sv;
  info->max[1] = (box[4] - info->v0) * info->sv;
}

int dglLoopSeamIsFree(const dglLoopInfo* list, const dglLoopInfo* a, const dglLoopInfo* b, int d,
                      double c) {
  if (b == a) b = nullptr;
  for (const dglLoopInfo* r : {a, b}) {
    if (!r) continue;
    const int n = SeamCrossings(r, d, c);
    if (n <= 0 || n > 2) return 0;
  }
  for (const dglLoopInfo* r = list; r; r = r->next)
    if (!IsPair(r, a, b) && InBox(r, d, c)) return 0;
  return 1;
}

int dglLoopFindSeam(dglLoopInfo* list, dglLoopInfo* a, dglLoopInfo* b, int d, double* c) {
  if (b == a) b = nullptr;
  for (dglLoopInfo* r = list; r; r = r->next)
    if (!IsPair(r, a, b)) dglLoopInfoBoxFromCurves(r);
  for (const dglLoopInfo* r : {a, b}) {
    if (!r) continue;
    for (int32_t i = r->count - 1; i >= 0; --i) {
      const double start = r->begin[i][d];
      if (dglLoopSeamIsFree(list, a, b, d, start)) {
        *c = start;
        return 0;
      }
      const double end = r->end[i][d];
      const double nextStart = r->begin[(i + 1) % r->count][d];
      if (std::fabs(end - nextStart) > kEps && dglLoopSeamIsFree(list, a, b, d, end)) {
        *c = end;
        return 1;
      }
    }
  }
  // No coedge end will do: the middle of the widest stretch of a's extent
  // that no other loop covers, in any period.
  std::vector<std::pair<double, double>> free{{a->min[d], a->max[d]}};
  for (const dglLoopInfo* r = list; r; r = r->next) {
    if (IsPair(r, a, b)) continue;
    for (int k = -1; k <= 1; ++k) {
      const double lo = r->min[d] + k, hi = r->max[d] + k;
      std::vector<std::pair<double, double>> cut;
      for (const auto& [s, e] : free) {
        if (hi <= s || lo >= e) {
          cut.emplace_back(s, e);
          continue;
        }
        if (lo > s) cut.emplace_back(s, lo);
        if (hi < e) cut.emplace_back(hi, e);
      }
      free.swap(cut);
    }
  }
  const double middle = 0.5 * (a->min[d] + a->max[d]);
  double widest = -1;
  *c = a->min[d];
  for (const auto& [s, e] : free)
    if (e - s > widest) widest = e - s, *c = 0.5 * (s + e);
  return *c > middle ? 1 : 0;
}
