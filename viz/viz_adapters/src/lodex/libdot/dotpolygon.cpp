// dotpolygon.cpp: recursive diagonal-splitting triangulation.
#include "viz/viz_adapters/src/lodex/libdot/dotpolygon.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"

namespace {

constexpr double kDotPi = 3.14159265358979323846;
constexpr double kDotTenDegrees = 0.17453;

int32_t g_reclassifyStatus = 0;
int32_t g_reclassified = 0;

struct dotLoopVertex {
  dotCoord* v;
  double x, y;
  int32_t i;  // place in the caller's array
  // The length of the edge to the next vertex while the triangulation
  // cuts the loop down (a vertex whose next one changes forgets it), or -1
  // until measured.
  double len = -1;
};
// A loop's vertices. Decimation triangulates a hole of a handful of
// vertices for nearly every point it looks at, and splits each loop into
// sub-loops on the way: loops of up to kInline vertices live in the record
// itself, so that those small ones cost no allocation.
class dotLoop {
 public:
  static constexpr size_t kInline = 16;
  using iterator = dotLoopVertex*;
  using const_iterator = const dotLoopVertex*;

  dotLoop() = default;
  explicit dotLoop(size_t n) { resize(n); }
  dotLoop(const_iterator first, const_iterator last) {
    reserve(size_t(last - first));
    for (; first != last; ++first) push_back(*first);
  }
  dotLoop(dotLoop&& o) noexcept { take(o); }
  dotLoop& operator=(dotLoop&& o) noexcept {
    if (this != &o) take(o);
    return *this;
  }
  dotLoop(const dotLoop&) = delete;
  dotLoop& operator=(const dotLoop&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  dotLoopVertex& operator[](size_t i) { return data()[i]; }
  const dotLoopVertex& operator[](size_t i) const { return data()[i]; }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  dotLoopVertex& front() { return data()[0]; }
  dotLoopVertex& back() { return data()[size_ - 1]; }
  const dotLoopVertex& front() const { return data()[0]; }
  const dotLoopVertex& back() const { return data()[size_ - 1]; }

  void reserve(size_t n) {
    if (n <= kInline || n <= heap_.size()) return;
    std::vector<dotLoopVertex> grown(n);
    std::copy(begin(), end(), grown.begin());
    heap_.swap(grown);
  }
  void resize(size_t n) {
    reserve(n);
    size_ = n;
  }
  void push_back(const dotLoopVertex& v) {
    if (size_ == capacity()) reserve(2 * size_);
    data()[size_++] = v;
  }
  void pop_back() { --size_; }
  iterator erase(iterator at) { return erase(at, at + 1); }
  iterator erase(iterator first, iterator last) {
    std::copy(last, end(), first);
    size_ -= size_t(last - first);
    return first;
  }
  void swap(dotLoop& o) {
    dotLoop t(std::move(o));
    o = std::move(*this);
    *this = std::move(t);
  }

 private:
  size_t capacity() const { return heap_.empty() ? kInline : heap_.size(); }
  dotLoopVertex* data() { return heap_.empty() ? inline_ : heap_.data(); }
  const dotLoopVertex* data() const { return heap_.empty() ? inline_ : heap_.data(); }
  void take(dotLoop& o) {
    size_ = o.size_;
    heap_.clear();
    heap_.swap(o.heap_);
    if (heap_.empty()) std::copy(o.inline_, o.inline_ + size_, inline_);
    o.size_ = 0;
  }

  dotLoopVertex inline_[kInline];
  std::vector<dotLoopVertex> heap_;  // used once the loop outgrows inline_
  size_t size_ = 0;
};

struct dotPolyJob {
  dotOctree* octree;
  int32_t flags;
  dotGroup* group;
  const double* normal;  // reference normal, or null
  dotTriangle** chain;
  double sense;          // +1 when the planar loop runs counter-clockwise
  const dotPolygonSink* sink;  // collects the triangles instead, or null
  const dotPolygonPoints* points;  // the caller's positions and point identities, or null
  bool bounded = false;  // the loop's planar coordinates are all within kDotBounded
  bool tolerant() const { return flags & kDotPolyTolerant; }
  // The position of a loop vertex (x, y, z) and whether two lie at one point.
  const float* at(const dotLoopVertex& lv) const {
    return points ? points->xyz + 3 * lv.i : &lv.v->point->x;
  }
  bool samePoint(const dotLoopVertex& a, const dotLoopVertex& b) const {
    return points ? points->ids[a.i] == points->ids[b.i] : a.v->point == b.v->point;
  }
};

// (b - a) x (c - a) in double, as dotPointsCross computes it.
void dotCross3(const float* a, const float* b, const float* c, double n[3]) {
  const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
  n[0] = u[1] * v[2] - u[2] * v[1];
  n[1] = u[2] * v[0] - u[0] * v[2];
  n[2] = u[0] * v[1] - u[1] * v[0];
}

inline double dotCross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

double dotSignedArea(const dotLoop& loop) {
  double a = 0;
  for (size_t i = 0; i < loop.size(); ++i) {
    const dotLoopVertex& p = loop[i];
    const dotLoopVertex& q = loop[(i + 1) % loop.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

// Turn of c seen from the edge a-b, in the loop's own sense (positive: left
// of a counter-clockwise loop).
double dotTurn(const dotPolyJob& job, const dotLoopVertex& a, const dotLoopVertex& b,
               const dotLoopVertex& c) {
  return job.sense * dotCross2(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
}

// The neighbour of loop[i] one way round (step n - 1: backwards) at
// another position: with authoritative planar coordinates a loop can repeat
// a position, and a zero-length edge has no direction.
const dotLoopVertex& dotDistinctNeighbour(const dotLoop& loop, size_t i, size_t step) {
  const size_t n = loop.size();
  size_t k = (i + step) % n;
  for (size_t tries = 1; tries < n && loop[k].x == loop[i].x && loop[k].y == loop[i].y; ++tries)
    k = (k + step) % n;
  return loop[k];
}

// The diagonal from loop[h] towards loop[j] starts into the interior at h.
bool dotInCone(const dotPolyJob& job, const dotLoop& loop, size_t h, size_t j) {
  const size_t n = loop.size();
  const dotLoopVertex& prev = dotDistinctNeighbour(loop, h, n - 1);
  const dotLoopVertex& at = loop[h];
  const dotLoopVertex& next = dotDistinctNeighbour(loop, h, 1);
  const dotLoopVertex& to = loop[j];
  if (dotTurn(job, prev, at, next) >= 0) {  // convex (or straight) corner
    return dotTurn(job, at, to, prev) > 0 && dotTurn(job, to, at, next) > 0;
  }
  return !(dotTurn(job, at, to, next) >= 0 && dotTurn(job, to, at, prev) >= 0);
}

// Coordinates within this bound have differences whose products cannot
// overflow, so the contact test's quotients come out exactly as the
// identities below say.
constexpr double kDotBounded = 1e150;

bool dotLoopBounded(const dotLoop& loop) {
  for (const dotLoopVertex& v : loop)
    if (!(std::fabs(v.x) <= kDotBounded && std::fabs(v.y) <= kDotBounded)) return false;
  return true;
}

bool dotDiagonalClear(const dotPolyJob& job, const dotLoop& loop, size_t h, size_t j) {
  const double p0[2] = {loop[h].x, loop[h].y};
  const double p1[2] = {loop[j].x, loop[j].y};
  const size_t n = loop.size();
  for (size_t k = 0; k < n; ++k) {
    // The edges starting at h, ending at h and starting at j share an end
    // with the diagonal exactly, which makes one quotient exactly 0 or 1:
    // their contact is at the diagonal's start or end (codes 1 and 2), or
    // none. (The edge ending at j is measured from its other end, and is
    // tested.)
    if (job.bounded && (k == h || (k + 1) % n == h || k == j)) continue;
    const double q0[2] = {loop[k].x, loop[k].y};
    const double q1[2] = {loop[(k + 1) % n].x, loop[(k + 1) % n].y};
    if (dotSegmentsIntersect2D(p0, p1, q0, q1) > 2) return false;
  }
  return true;
}

// The last triangle step: make (or in test-only mode check) one triangle.
int dotMakeTriangle(const dotPolyJob& job, const dotLoopVertex& la, const dotLoopVertex& lb,
                    const dotLoopVertex& lc) {
  dotCoord *a = la.v, *b = lb.v, *c = lc.v;
  const bool reverse = job.flags & kDotPolyReverse;
  if ((job.flags & kDotPolyPlanarExact) && (a == b || b == c || a == c)) return 0;
  // The orientation test looks at the loop's own order; the reversal only
  // changes how the triangle is stored.
  auto facesAway = [&]() {
    double n[3];
    dotCross3(job.at(la), job.at(lb), job.at(lc), n);
    return n[0] * job.normal[0] + n[1] * job.normal[1] + n[2] * job.normal[2] <= 0;
  };
  if (job.flags & kDotPolyTestOnly) {
    if (job.normal && !job.tolerant() && facesAway()) return -1;
    return 0;
  }
  if (job.normal && !job.tolerant() && facesAway()) return -1;
  if (job.sink) {
    // What making the triangle would do, without making it.
    if (job.samePoint(la, lb) || job.samePoint(la, lc) || job.samePoint(lb, lc)) {
      if (job.octree) ++job.octree->refusedTriangles;  // (a caller's own mesh has no octree)
      return job.tolerant() ? 0 : -1;
    }
    if (job.normal && job.tolerant() && (job.flags & kDotPolyRelaxed) && facesAway()) return 0;
    if (reverse)
      job.sink->add(job.sink->context, la.i, lc.i, lb.i);
    else
      job.sink->add(job.sink->context, la.i, lb.i, lc.i);
    return 0;
  }
  dotTriangle* t = reverse ? dotGroupCreateTriangle(job.octree, job.group, a, c, b)
                           : dotGroupCreateTriangle(job.octree, job.group, a, b, c);
  if (!t) return job.tolerant() ? 0 : -1;
  if (job.normal && job.tolerant() && (job.flags & kDotPolyRelaxed) && facesAway()) {
    dotTriangleFree(t);
    return 0;
  }
  if (job.chain) {
    t->chain = *job.chain;
    *job.chain = t;
  }
  return 0;
}

int dotTriangulateLoop(const dotPolyJob& job, dotLoop loop);

// Measures the edges not measured yet (edge k runs from vertex k to k + 1):
// each edge is measured once, not once from each of its two ends and again
// at every step that cuts the loop down around it.
void dotMeasureEdges(dotLoop& loop) {
  const size_t n = loop.size();
  for (size_t k = 0; k < n; ++k) {
    dotLoopVertex& a = loop[k];
    if (a.len >= 0) continue;
    const dotLoopVertex& b = loop[(k + 1) % n];
    a.len = std::hypot(b.x - a.x, b.y - a.y);
  }
}

// Removes loop[at]; its predecessor gets a new next vertex.
void dotLoopRemove(dotLoop& loop, size_t at) {
  loop[(at + loop.size() - 1) % loop.size()].len = -1;
  loop.erase(loop.begin() + static_cast<long>(at));
}

// Chooses the partner of the cut vertex h, or returns n when none is
// acceptable. The loop has no repeated positions (its neighbours are its
// distinct neighbours).
size_t dotChoosePartner(const dotPolyJob& job, const dotLoop& loop, size_t h) {
  const size_t n = loop.size();
  const dotLoopVertex& prev = loop[(h + n - 1) % n];
  const dotLoopVertex& at = loop[h];
  const dotLoopVertex& next = loop[(h + 1) % n];
  double ux = at.x - prev.x, uy = at.y - prev.y;
  double wx = next.x - at.x, wy = next.y - at.y;
  const double lu = prev.len, lw = at.len;
  if (lu > 0) ux /= lu, uy /= lu;
  if (lw > 0) wx /= lw, wy /= lw;
  double tx = ux + wx, ty = uy + wy;
  const double lt = std::hypot(tx, ty);
  if (lt > 0) tx /= lt, ty /= lt;
  size_t best = n;
  double bestScore = 0, bestLen = 0;
  for (size_t j = 0; j < n; ++j) {
    if (j == h || j == (h + 1) % n || j == (h + n - 1) % n) continue;
    double dx = loop[j].x - at.x, dy = loop[j].y - at.y;
    const double len = std::hypot(dx, dy);
    if (len == 0) continue;
    dx /= len, dy /= len;
    const double c = dx * tx + dy * ty;
    const double angle = c >= 1 ? 0 : c <= -1 ? kDotPi : std::acos(c);
    const double score = std::fabs(angle - kDotPi / 2);
    const bool better = best == n || score < bestScore - kDotTenDegrees ||
                        (std::fabs(score - bestScore) <= kDotTenDegrees && len < bestLen);
    if (!better) continue;
    if (!dotInCone(job, loop, h, j) || !dotInCone(job, loop, j, h)) continue;
    if (!dotDiagonalClear(job, loop, h, j)) continue;
    best = j;
    bestScore = score;
    bestLen = len;
  }
  return best;
}

// Splits off the sub-loop lo..hi (triangulated on its own) and keeps lo,
// hi and the rest.
int dotCutAlong(const dotPolyJob& job, dotLoop& loop, size_t a, size_t b) {
  const size_t lo = a < b ? a : b, hi = a < b ? b : a;
  dotLoop sub(loop.begin() + static_cast<long>(lo), loop.begin() + static_cast<long>(hi) + 1);
  sub.back().len = -1;  // it closes back to lo
  const int r = dotTriangulateLoop(job, std::move(sub));
  if (r < 0 && !job.tolerant()) return -1;
  loop[lo].len = -1;  // it goes on to hi
  loop.erase(loop.begin() + static_cast<long>(lo) + 1, loop.begin() + static_cast<long>(hi));
  return 0;
}

int dotTriangulateLoop(const dotPolyJob& job, dotLoop loop) {
  while (loop.size() > 3) {
    const size_t n = loop.size();
    // A position repeated by the next vertex (authoritative planar
    // coordinates keep them) is cut off first: its ear has no area, and a
    // repeated vertex makes no triangle.
    size_t repeat = n;
    for (size_t i = 0; i < n && repeat == n; ++i) {
      const dotLoopVertex& next = loop[(i + 1) % n];
      if (loop[i].x == next.x && loop[i].y == next.y) repeat = i;
    }
    if (repeat != n) {
      const int r = dotMakeTriangle(job, loop[(repeat + n - 1) % n], loop[repeat], loop[(repeat + 1) % n]);
      if (r < 0 && !job.tolerant()) return -1;
      dotLoopRemove(loop, repeat);
      continue;
    }
    // No position repeats now: every vertex's distinct neighbours are its
    // neighbours.
    dotMeasureEdges(loop);
    size_t cut = n, alternative = n;
    double bestStraight = -1;
    for (size_t i = 0; i < n; ++i) {
      const dotLoopVertex& prev = loop[(i + n - 1) % n];
      const dotLoopVertex& at = loop[i];
      const dotLoopVertex& next = loop[(i + 1) % n];
      double ux = at.x - prev.x, uy = at.y - prev.y, wx = next.x - at.x, wy = next.y - at.y;
      const double lu = prev.len, lw = at.len;
      if (lu > 0) ux /= lu, uy /= lu;
      if (lw > 0) wx /= lw, wy /= lw;
      const double d = ux * wx + uy * wy;
      if (!(std::fabs(d) > bestStraight)) continue;
      bestStraight = std::fabs(d);
      if (d >= 0 || job.sense * dotCross2(ux, uy, wx, wy) < 0) {
        cut = i;
        alternative = n;
      } else {
        // A sharp spike turning inwards: cut from the far end of its
        // shorter edge, with the spike itself as the alternative.
        cut = lu <= lw ? (i + 1) % n : (i + n - 1) % n;
        alternative = i;
      }
    }
    size_t partner = dotChoosePartner(job, loop, cut);
    if (partner == n && alternative != n) {
      cut = alternative;
      alternative = n;
      partner = dotChoosePartner(job, loop, cut);
      if (partner == n) {
        if (!job.tolerant()) return -1;
        dotLoopRemove(loop, cut);
        continue;
      }
    }
    if (partner == n) {
      // Chosen directly: cut off the ear at the cut vertex.
      const size_t prev = (cut + n - 1) % n, next = (cut + 1) % n;
      const int r = dotMakeTriangle(job, loop[prev], loop[cut], loop[next]);
      if (r < 0 && !job.tolerant()) return -1;
      dotLoopRemove(loop, cut);
      continue;
    }
    if (dotCutAlong(job, loop, cut, partner) < 0) return -1;
  }
  if (loop.size() == 3) return dotMakeTriangle(job, loop[0], loop[1], loop[2]);
  return 0;
}

dotPolyJob dotJob(dotOctree* octree, int32_t flags, dotGroup* group, const double* normal,
                  dotTriangle** chain) {
  return dotPolyJob{octree, flags, group, normal, chain, 1.0, nullptr, nullptr};
}

dotLoop dotMakeLoop(int32_t count, dotCoord* const* vertices, const double* planar) {
  dotLoop loop(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) loop[size_t(i)] = {vertices[i], planar[2 * i], planar[2 * i + 1], i};
  return loop;
}

int dotSplitTouching(const dotPolyJob& job, dotLoop loop);

int dotSplitTouching(const dotPolyJob& job, dotLoop loop) {
  if (job.group) dotGroupClearStrips(job.group, kDotClearTriangles);
  for (size_t a = 0; a < loop.size(); ++a) {
    for (size_t b = a + 2; b < loop.size(); ++b) {
      if (loop[b].x != loop[a].x || loop[b].y != loop[a].y) continue;
      if (a == 0 && b == loop.size() - 1) continue;  // the closing repeat, not a touch
      if (!job.tolerant()) return -1;
      if (b - a >= 3) {
        dotLoop sub(loop.begin() + static_cast<long>(a), loop.begin() + static_cast<long>(b));
        sub.back().len = -1;
        dotSplitTouching(job, std::move(sub));
      }
      loop[a].len = -1;
      loop.erase(loop.begin() + static_cast<long>(a) + 1, loop.begin() + static_cast<long>(b) + 1);
      b = a + 1;
    }
  }
  if (loop.size() < 3) return 0;
  dotPolyJob own = job;
  own.sense = dotSignedArea(loop) < 0 ? -1.0 : 1.0;
  own.bounded = dotLoopBounded(loop);  // (and so is every loop cut from it)
  return dotTriangulateLoop(own, std::move(loop));
}

}  // namespace

int dotSegmentsIntersect2D(const double p0[2], const double p1[2], const double q0[2],
                           const double q1[2]) {
  const double dx = p1[0] - p0[0], dy = p1[1] - p0[1];
  const double ex = q1[0] - q0[0], ey = q1[1] - q0[1];
  const double det = dotCross2(dx, dy, ex, ey);
  if (det == 0) return 0;
  double s = dotCross2(q0[0] - p0[0], q0[1] - p0[1], ex, ey) / det;
  double t = dotCross2(q0[0] - p0[0], q0[1] - p0[1], dx, dy) / det;
  // Near the far end, measure from that end so that a contact there comes
  // out as exactly 1.
  if (s > 0.9) s = 1 - dotCross2(p1[0] - q0[0], p1[1] - q0[1], ex, ey) / det;
  if (t > 0.9) t = 1 - dotCross2(p0[0] - q1[0], p0[1] - q1[1], dx, dy) / det;
  if (s < 0 || s > 1 || t < 0 || t > 1) return 0;
  if (s == 0) return 1;
  if (s == 1) return 2;
  if (t == 0) return 3;
  if (t == 1) return 4;
  return 5;
}

int dotPolygonTriangulateSimple(dotOctree* octree, int32_t flags, dotGroup* group, int32_t count,
                                dotCoord* const* vertices, const double* planar,
                                const double* normal, dotTriangle** chain) {
  dotPolyJob job = dotJob(octree, flags, group, normal, chain);
  dotLoop loop = dotMakeLoop(count, vertices, planar);
  job.sense = dotSignedArea(loop) < 0 ? -1.0 : 1.0;
  job.bounded = dotLoopBounded(loop);
  return dotTriangulateLoop(job, std::move(loop));
}

int dotPolygonSplitTouching(dotOctree* octree, int32_t flags, dotGroup* group, int32_t count,
                            dotCoord* const* vertices, const double* planar,
                            const double* normal, dotTriangle** chain) {
  return dotSplitTouching(dotJob(octree, flags, group, normal, chain),
                          dotMakeLoop(count, vertices, planar));
}

void dotPolygonSetReclassifyStatus(int32_t status) { g_reclassifyStatus = status; }
int32_t dotPolygonGetReclassifyStatus() { return g_reclassifyStatus; }
int32_t dotPolygonReclassifiedCount() { return g_reclassified; }

namespace {

int dotAddPolygon(const dotPolygonSink* sink, const dotPolygonPoints* points, dotOctree* octree,
                  int32_t flags, dotGroup* group, int32_t count, dotCoord* const* vertices,
                  const double* planar, const double* normal, dotTriangle** chain) {
  dotPolyJob job = dotJob(octree, flags, group, normal, chain);
  job.sink = sink;
  job.points = points;
  if (count <= 0) return 0;
  if (!planar) flags &= ~kDotPolyPlanarExact;
  const bool keepRepeats = flags & kDotPolyPlanarExact;
  const bool tolerant = flags & kDotPolyTolerant;
  // Work copy, without repeated positions unless the planar coordinates rule.
  dotLoop loop;
  loop.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const double x = planar ? planar[2 * i] : 0, y = planar ? planar[2 * i + 1] : 0;
    const dotLoopVertex lv{vertices[i], x, y, i};
    if (!keepRepeats && !loop.empty() && job.samePoint(loop.back(), lv)) {
      if (!tolerant) return -1;
      continue;
    }
    loop.push_back(lv);
  }
  if (!keepRepeats && loop.size() > 1 && job.samePoint(loop.back(), loop.front())) {
    loop.pop_back();  // the closing repeat is accepted
  }
  if (loop.size() < 3) return 0;
  double reference[3];
  const double* refNormal = normal;
  if (!planar) {
    double n[3] = {0, 0, 0};
    if (normal) {
      n[0] = normal[0], n[1] = normal[1], n[2] = normal[2];
    } else {
      for (size_t i = 1; i + 1 < loop.size(); ++i) {
        double d[3];
        dotCross3(job.at(loop[0]), job.at(loop[i]), job.at(loop[i + 1]), d);
        for (int k = 0; k < 3; ++k) n[k] += d[k];
      }
    }
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len == 0) return -1;
    for (double& c : n) c /= len;
    // First axis: the largest component swapped with the one before it
    // (x before y before z before x), the moved one negated.
    int k = 0;
    for (int i = 1; i < 3; ++i) {
      if (std::fabs(n[i]) > std::fabs(n[k])) k = i;
    }
    const int before = (k + 2) % 3;
    double ax[3] = {n[0], n[1], n[2]};
    ax[before] = -n[k];
    ax[k] = n[before];
    double ay[3] = {n[1] * ax[2] - n[2] * ax[1], n[2] * ax[0] - n[0] * ax[2],
                    n[0] * ax[1] - n[1] * ax[0]};
    const double ly = std::sqrt(ay[0] * ay[0] + ay[1] * ay[1] + ay[2] * ay[2]);
    if (ly > 0) {
      for (double& c : ay) c /= ly;
    }
    for (dotLoopVertex& lv : loop) {
      const float* p = job.at(lv);
      lv.x = p[0] * ax[0] + p[1] * ax[1] + p[2] * ax[2];
      lv.y = p[0] * ay[0] + p[1] * ay[1] + p[2] * ay[2];
    }
    reference[0] = n[0], reference[1] = n[1], reference[2] = n[2];
    refNormal = reference;
  }
  if (!keepRepeats) {
    dotLoop kept;
    kept.reserve(loop.size());
    for (const dotLoopVertex& lv : loop) {
      if (!kept.empty() && kept.back().x == lv.x && kept.back().y == lv.y) {
        if (!tolerant) return -1;
        continue;
      }
      kept.push_back(lv);
    }
    if (kept.size() > 1 && kept.back().x == kept.front().x && kept.back().y == kept.front().y) {
      if (!tolerant) return -1;
      kept.pop_back();
    }
    loop.swap(kept);
    if (loop.size() < 3) return 0;
  }
  if (flags & kDotPolyReclassify) {
    const bool relaxed = flags & kDotPolyRelaxed;
    const int32_t s0 = loop.front().v->point->mark, s1 = loop.back().v->point->mark;
    if (relaxed ? (s0 == 1 || s1 == 1) : (s0 == 1 && s1 == 1)) {
      const dotLoopVertex& f = loop.front();
      const dotLoopVertex& l = loop.back();
      const double cx = l.x - f.x, cy = l.y - f.y;
      const double c2 = cx * cx + cy * cy;
      for (size_t i = 1; i + 1 < loop.size() && c2 > 0; ++i) {
        dotPoint* p = loop[i].v->point;
        if (p->mark != 2) continue;
        const double fromFirst = dotCross2(cx, cy, loop[i].x - f.x, loop[i].y - f.y);
        const double fromLast = dotCross2(cx, cy, loop[i].x - l.x, loop[i].y - l.y);
        const double t = ((loop[i].x - f.x) * cx + (loop[i].y - f.y) * cy) / c2;
        const bool inRange = relaxed ? (t > -0.707 && t < 1.707) : (t >= 0 && t <= 1);
        if (fromFirst >= 0 && fromLast >= 0 && inRange) {
          p->mark = g_reclassifyStatus;
          ++g_reclassified;
        }
      }
    }
  }
  job.normal = refNormal;
  return dotSplitTouching(job, std::move(loop));
}

}  // namespace

int dotGroupAddPolygon(dotOctree* octree, int32_t flags, dotGroup* group, int32_t count,
                       dotCoord* const* vertices, const double* planar, const double* normal,
                       dotTriangle** chain) {
  return dotAddPolygon(nullptr, nullptr, octree, flags, group, count, vertices, planar, normal, chain);
}

int dotGroupAddPolygonTo(const dotPolygonSink* sink, const dotPolygonPoints* points,
                         dotOctree* octree, int32_t flags, dotGroup* group, int32_t count,
                         dotCoord* const* vertices, const double* planar, const double* normal) {
  return dotAddPolygon(sink, points, octree, flags, group, count, vertices, planar, normal, nullptr);
}
