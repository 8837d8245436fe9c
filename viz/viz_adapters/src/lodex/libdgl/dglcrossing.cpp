// Crossing boundary polygons (dglcrossing.h).
#include "viz/viz_adapters/src/lodex/libdgl/dglcrossing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdgl/dglfind.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdot/dotlist.h"

namespace {

constexpr double kNear = 1e-10;  // a parameter this close to an end is the end
constexpr double kSliver = 1e4;  // quanta a kept region spans at least
constexpr int kMaxBendRounds = 4;  // searches that may still bend sides

double CRS_Cross(const double a[2], const double b[2]) { return a[0] * b[1] - a[1] * b[0]; }

// One side of a polygon, between two graph points.
struct CRS_Piece {
  int32_t a, b;   // point numbers
  int32_t loop;   // the polygon it came from
  bool used;
};

struct CRS_Graph {
  std::vector<std::array<double, 2>> points;
  std::map<std::pair<double, double>, int32_t> index;  // exact (u, v) to point number
  std::vector<CRS_Piece> pieces;
  std::vector<std::vector<int32_t>> at;  // the pieces meeting at each point
  // Corners that met another side's corner within rounding, moved onto it.
  std::map<std::pair<double, double>, std::pair<double, double>> moved;

  int32_t Point(double u, double v) {
    auto m = moved.find({u, v});
    if (m != moved.end()) u = m->second.first, v = m->second.second;
    auto [it, added] = index.emplace(std::make_pair(u, v), int32_t(points.size()));
    if (added) {
      points.push_back({u, v});
      at.emplace_back();
    }
    return it->second;
  }
  void Add(int32_t a, int32_t b, int32_t loop) {
    if (a == b) return;  // collapsed to nothing
    pieces.push_back({a, b, loop, false});
    at[size_t(a)].push_back(int32_t(pieces.size() - 1));
    at[size_t(b)].push_back(int32_t(pieces.size() - 1));
  }
};

struct CRS_Region {
  std::vector<int32_t> points;  // point numbers round the region
  int32_t loop;                 // its polygon, or -1 when pieces of several
  double box[4];                // uMin, vMin, uMax, vMax
};

// The clockwise angle in [0, 2 pi) turned from direction d to direction e.
double CRS_Clockwise(const double d[2], const double e[2]) {
  const double a = std::atan2(CRS_Cross(e, d), d[0] * e[0] + d[1] * e[1]);
  return a < 0 ? a + 2 * 3.141592653589793 : a;
}

// The region traced from piece s, or an empty one when the walk cannot
// close (every piece it took stays used).
CRS_Region CRS_Trace(CRS_Graph& g, int32_t s) {
  CRS_Region r{{}, g.pieces[size_t(s)].loop, {0, 0, 0, 0}};
  CRS_Piece& first = g.pieces[size_t(s)];
  first.used = true;
  const int32_t start = first.a;
  int32_t prev = first.a, here = first.b;
  r.points.push_back(start);
  for (size_t steps = 0; here != start; ++steps) {
    if (steps > g.pieces.size()) return {};
    r.points.push_back(here);
    const auto& p = g.points;
    const double back[2] = {p[size_t(prev)][0] - p[size_t(here)][0],
                            p[size_t(prev)][1] - p[size_t(here)][1]};
    int32_t best = -1;
    double bestTurn = 0;
    for (int32_t k : g.at[size_t(here)]) {
      const CRS_Piece& c = g.pieces[size_t(k)];
      if (c.used) continue;
      const int32_t far = c.a == here ? c.b : c.a;
      const double out[2] = {p[size_t(far)][0] - p[size_t(here)][0],
                             p[size_t(far)][1] - p[size_t(here)][1]};
      double turn = CRS_Clockwise(back, out);
      if (turn == 0) turn = 2 * 3.141592653589793;  // straight back comes last
      if (best < 0 || turn < bestTurn) best = k, bestTurn = turn;
    }
    if (best < 0) return {};
    CRS_Piece& next = g.pieces[size_t(best)];
    next.used = true;
    if (next.loop != r.loop) r.loop = -1;
    prev = here;
    here = next.a == here ? next.b : next.a;
  }
  r.box[0] = r.box[1] = 3.4028234663852886e38;
  r.box[2] = r.box[3] = -3.4028234663852886e38;
  for (int32_t k : r.points) {
    const auto& q = g.points[size_t(k)];
    r.box[0] = std::min(r.box[0], q[0]), r.box[2] = std::max(r.box[2], q[0]);
    r.box[1] = std::min(r.box[1], q[1]), r.box[3] = std::max(r.box[3], q[1]);
  }
  return r;
}

// The region as a closed counterclockwise heap array of (u, v) pairs.
double* CRS_Polygon(const CRS_Graph& g, const CRS_Region& r, int32_t* count) {
  const size_t n = r.points.size();
  double twice = 0;
  for (size_t k = 0; k < n; ++k) {
    const auto& a = g.points[size_t(r.points[k])];
    const auto& b = g.points[size_t(r.points[(k + 1) % n])];
    twice += (a[1] + b[1]) * (a[0] - b[0]);
  }
  auto* out = static_cast<double*>(dglBoundaryMalloc(sizeof(double) * 2 * (n + 1)));
  if (!out) return nullptr;
  for (size_t k = 0; k <= n; ++k) {
    // Reversed (keeping the first point) when it runs clockwise.
    const size_t j = twice >= 0 ? k % n : (n - k % n) % n;
    out[2 * k] = g.points[size_t(r.points[j])][0];
    out[2 * k + 1] = g.points[size_t(r.points[j])][1];
  }
  *count = int32_t(n + 1);
  return out;
}

}  // namespace

int dglSegmentIntersect(double at[2], const double p0[2], const double p1[2], const double q0[2],
                        const double q1[2]) {
  const double dP[2] = {p1[0] - p0[0], p1[1] - p0[1]};
  const double dQ[2] = {q1[0] - q0[0], q1[1] - q0[1]};
  const double f = dQ[1] * dP[0] - dQ[0] * dP[1];
  // Sides within rounding of parallel (pieces of one side split at a
  // crossing) give no crossing: their parameters would be noise.
  if (std::fabs(f) <= 1e-12 * std::hypot(dP[0], dP[1]) * std::hypot(dQ[0], dQ[1])) return -1;
  const double w[2] = {p0[0] - q0[0], p0[1] - q0[1]};
  // Q0 + g dQ = P0 + l dP, with f the cross product of dP and dQ.
  const double g = CRS_Cross(dP, w) / f;
  const double l = CRS_Cross(dQ, w) / f;
  int code;
  double gNear;  // Q's parameter from its nearer end
  if (g < kNear) {
    if (g < -kNear) return -1;
    at[0] = q0[0], at[1] = q0[1];
    code = kDglCrossAtQ0, gNear = 0;
  } else if (g > 0.99) {
    if (g > 1.01) return -1;
    const double g1 = 1 - g;
    if (g1 < kNear) {
      if (g1 < -kNear) return -1;
      at[0] = q1[0], at[1] = q1[1];
      code = kDglCrossAtQ1, gNear = 0;
    } else {
      at[0] = q1[0] - g1 * dQ[0], at[1] = q1[1] - g1 * dQ[1];
      code = at[0] == q1[0] && at[1] == q1[1] ? kDglCrossAtQ1 : 0;
      gNear = g1;
    }
  } else {
    at[0] = q0[0] + g * dQ[0], at[1] = q0[1] + g * dQ[1];
    code = at[0] == q0[0] && at[1] == q0[1] ? kDglCrossAtQ0 : 0;
    gNear = std::min(g, 1 - g);
  }
  if (l < -kNear || l > 1.01) return -1;
  if (l < kNear) {
    at[0] = p0[0], at[1] = p0[1];
    return code | kDglCrossAtP0;
  }
  if (l > 0.99) {
    const double l1 = 1 - l;
    if (l1 < -kNear) return -1;
    if (l1 < kNear) {
      at[0] = p1[0], at[1] = p1[1];
      return code | kDglCrossAtP1;
    }
  }
  const double lNear = std::min(l, 1 - l);
  if (lNear < gNear) {
    if (l <= 0.5)
      at[0] = p0[0] + l * dP[0], at[1] = p0[1] + l * dP[1];
    else
      at[0] = p1[0] - (1 - l) * dP[0], at[1] = p1[1] - (1 - l) * dP[1];
    if (at[0] == p0[0] && at[1] == p0[1]) return kDglCrossAtP0;
    if (at[0] == p1[0] && at[1] == p1[1]) return kDglCrossAtP1;
  }
  return code;
}

namespace {

using CRS_Point = std::array<double, 2>;

// One side of a polygon as the crossing search sees it, with the
// crossings found along it.
struct CRS_Side {
  CRS_Point p0, p1;
  int32_t loop;
  int32_t prev, next;  // the neighbouring sides of its polygon
  std::vector<std::pair<double, CRS_Point>> splits;  // (parameter, point)
};

// A side whose uv image is to bend at a point: the boundary there is the
// surface image of a 3D chord, which a straight uv side only approximates.
struct CRS_Bend {
  int32_t side;
  CRS_Point at;
};

double CRS_Param(const CRS_Side& x, const CRS_Point& p) {
  const double d[2] = {x.p1[0] - x.p0[0], x.p1[1] - x.p0[1]};
  return ((p[0] - x.p0[0]) * d[0] + (p[1] - x.p0[1]) * d[1]) / (d[0] * d[0] + d[1] * d[1]);
}

}  // namespace

int dglBoundaryRefineCrossing(const dglSurface* surface, const double p0[2], const double p1[2],
                              const double q0[2], const double q1[2], int code, double estimate[2],
                              int* bentSide, double bend[2]) {
  if (!surface) return 0;
  // The working span of each side whose crossing is inside it, with the
  // surface points of the side's ends and the places of the span's ends
  // along the chord between them. The mesh's boundary edge is that chord
  // (the triangles join the boundary points straight), so the crossing
  // vertex belongs where the chords' images cross: the span's points are
  // taken from the chord, however narrow the span gets.
  struct Span {
    double a[2], b[2];
    double A[3], B[3];
    double fa = 0, fb = 1;
    double estimate[2];
    bool refining = false, settled = false;
  } spans[2];
  const double* ends[2][2] = {{p0, p1}, {q0, q1}};
  const bool inside[2] = {(code & (kDglCrossAtP0 | kDglCrossAtP1)) == 0,
                          (code & (kDglCrossAtQ0 | kDglCrossAtQ1)) == 0};
  for (int x = 0; x < 2; ++x) {
    Span& s = spans[x];
    for (int k = 0; k < 2; ++k) s.a[k] = ends[x][0][k], s.b[k] = ends[x][1][k];
    s.estimate[0] = estimate[0], s.estimate[1] = estimate[1];
    s.refining = inside[x] && dglSurfaceGetPoint(surface, s.a, s.A) == 0 &&
                 dglSurfaceGetPoint(surface, s.b, s.B) == 0;
  }
  for (int round = 0; round < 5; ++round) {
    for (int x = 0; x < 2; ++x) {
      Span& s = spans[x];
      if (!s.refining || s.settled) continue;
      // Where the estimate lies along the span, measured in the coordinate
      // the span runs further in, carried over to the 3D chord and back
      // onto the surface.
      const int c = std::fabs(s.b[0] - s.a[0]) >= std::fabs(s.b[1] - s.a[1]) ? 0 : 1;
      const double f = (s.estimate[c] - s.a[c]) / (s.b[c] - s.a[c]);
      const double t = s.fa + f * (s.fb - s.fa);
      const double chord[3] = {s.A[0] + t * (s.B[0] - s.A[0]), s.A[1] + t * (s.B[1] - s.A[1]),
                               s.A[2] + t * (s.B[2] - s.A[2])};
      const double hint[3] = {s.a[0] + f * (s.b[0] - s.a[0]), s.a[1] + f * (s.b[1] - s.a[1]), 0};
      double m[2], M[3];
      if ((dglSurfaceFindPoint(surface, hint, chord, m, M, nullptr, nullptr) & 0xf) != kDglFoundBit) {
        s.refining = false;
        continue;
      }
      // The other side, as far as it has been narrowed, against both
      // pieces of this one.
      const Span& o = spans[1 - x];
      double at1[2], at2[2];
      const int r1 = dglSegmentIntersect(at1, m, s.a, o.a, o.b);
      const int r2 = dglSegmentIntersect(at2, m, s.b, o.a, o.b);
      if (r1 < 0 && r2 < 0) {
        // The images part without crossing: the side bends here instead.
        *bentSide = x;
        bend[0] = m[0], bend[1] = m[1];
        return 1;
      }
      const bool atEnd = (r1 >= 0 && (r1 & (kDglCrossAtP0 | kDglCrossAtP1))) ||
                         (r2 >= 0 && (r2 & (kDglCrossAtP0 | kDglCrossAtP1)));
      if (atEnd || (r1 >= 0 && r2 >= 0)) {
        s.settled = true;
        continue;
      }
      const bool first = r1 >= 0;
      double* keep = first ? s.b : s.a;  // the end the piece loses
      keep[0] = m[0], keep[1] = m[1];
      (first ? s.fb : s.fa) = t;
      const double* at = first ? at1 : at2;
      s.estimate[0] = at[0], s.estimate[1] = at[1];
    }
    const bool stop[2] = {!spans[0].refining || spans[0].settled, !spans[1].refining || spans[1].settled};
    if ((stop[0] && inside[0]) || (stop[1] && inside[1])) {
      if (code == 0) {
        const Span& other = spans[stop[0] ? 1 : 0];
        estimate[0] = other.estimate[0], estimate[1] = other.estimate[1];
      }
      return 0;
    }
    double at[2];
    if (dglSegmentIntersect(at, spans[0].a, spans[0].b, spans[1].a, spans[1].b) != 0) return 0;
    estimate[0] = at[0], estimate[1] = at[1];
    for (Span& s : spans) s.estimate[0] = at[0], s.estimate[1] = at[1];
  }
  return 0;
}

int dglBoundaryResolve(dglFace* face, dglFaceBoundary* b) {
  const dglSurface* surface = face ? face->surface : nullptr;
  // The polygons, with the bends the refinements find inserted (each side
  // bends at most a few times; a search that keeps finding bends stops).
  std::vector<std::vector<CRS_Point>> polygons(size_t(b->loopCount));
  for (int32_t i = 0; i < b->loopCount; ++i)
    for (int32_t j = 0; j + 1 < b->pointCounts[i]; ++j)
      polygons[size_t(i)].push_back({b->points[i][2 * j], b->points[i][2 * j + 1]});
  std::vector<CRS_Side> sides;
  int crossings = 0;
  CRS_Graph g;
  for (int attempt = 0;; ++attempt) {
    sides.clear();
    crossings = 0;
    g = CRS_Graph{};
    for (int32_t i = 0; i < int32_t(polygons.size()); ++i) {
      const auto& poly = polygons[size_t(i)];
      const int32_t first = int32_t(sides.size()), n = int32_t(poly.size());
      for (int32_t j = 0; j < n; ++j)
        sides.push_back({poly[size_t(j)], poly[size_t((j + 1) % n)], i, first + (j + n - 1) % n,
                         first + (j + 1) % n, {}});
    }
    std::vector<CRS_Bend> bends;
    for (size_t si = 0; si < sides.size(); ++si) {
      CRS_Side& S = sides[si];
      const double sb[4] = {std::min(S.p0[0], S.p1[0]), std::min(S.p0[1], S.p1[1]),
                            std::max(S.p0[0], S.p1[0]), std::max(S.p0[1], S.p1[1])};
      for (size_t ti = si + 1; ti < sides.size(); ++ti) {
        CRS_Side& T = sides[ti];
        if (std::max(T.p0[0], T.p1[0]) < sb[0] || std::min(T.p0[0], T.p1[0]) > sb[2] ||
            std::max(T.p0[1], T.p1[1]) < sb[1] || std::min(T.p0[1], T.p1[1]) > sb[3])
          continue;
        // Neighbours on one polygon meet at their shared corner.
        if (S.prev == int32_t(ti) || S.next == int32_t(ti)) continue;
        double at[2];
        const int code = dglSegmentIntersect(at, T.p0.data(), T.p1.data(), S.p0.data(), S.p1.data());
        if (code < 0) continue;
        const bool sEnd = code & (kDglCrossAtQ0 | kDglCrossAtQ1);
        const bool tEnd = code & (kDglCrossAtP0 | kDglCrossAtP1);
        if (sEnd && tEnd) {
          ++crossings;
          const CRS_Point& sAt = (code & kDglCrossAtQ0) ? S.p0 : S.p1;
          const CRS_Point& tAt = (code & kDglCrossAtP0) ? T.p0 : T.p1;
          if (sAt != tAt) g.moved[{tAt[0], tAt[1]}] = {sAt[0], sAt[1]};
          continue;
        }
        // The sides stand for the surface images of 3D chords: where those
        // cross is found on the surface, and where they do not cross at
        // all a side bends instead (only while bends are still taken).
        int bent = -1;
        double bend[2];
        if (attempt < kMaxBendRounds &&
            dglBoundaryRefineCrossing(surface, T.p0.data(), T.p1.data(), S.p0.data(), S.p1.data(), code,
                                      at, &bent, bend)) {
          bends.push_back({int32_t(bent == 0 ? ti : si), {bend[0], bend[1]}});
          continue;
        }
        ++crossings;
        // A crossing at an end of one side splits the other at that end.
        const CRS_Point point = {at[0], at[1]};
        if (!sEnd) S.splits.push_back({CRS_Param(S, point), point});
        if (!tEnd) T.splits.push_back({CRS_Param(T, point), point});
      }
    }
    if (bends.empty()) break;
    // Each side takes its first bend; the search runs again on the new
    // sides.
    std::vector<std::vector<CRS_Point>> bent = polygons;
    for (int32_t i = 0; i < int32_t(polygons.size()); ++i) bent[size_t(i)].clear();
    std::vector<const CRS_Bend*> bendOf(sides.size(), nullptr);
    for (const CRS_Bend& x : bends)
      if (!bendOf[size_t(x.side)]) bendOf[size_t(x.side)] = &x;
    for (size_t si = 0; si < sides.size(); ++si) {
      auto& poly = bent[size_t(sides[si].loop)];
      poly.push_back(sides[si].p0);
      if (bendOf[si]) poly.push_back(bendOf[si]->at);
    }
    polygons.swap(bent);
  }
  if (crossings == 0) return 0;

  for (CRS_Side& S : sides) {
    std::sort(S.splits.begin(), S.splits.end());
    int32_t from = g.Point(S.p0[0], S.p0[1]);
    for (const auto& sp : S.splits) {
      const int32_t mid = g.Point(sp.second[0], sp.second[1]);
      g.Add(from, mid, S.loop);
      from = mid;
    }
    g.Add(from, g.Point(S.p1[0], S.p1[1]), S.loop);
  }
  std::vector<CRS_Region> kept;
  for (size_t s = 0; s < g.pieces.size(); ++s) {
    if (g.pieces[s].used) continue;
    CRS_Region r = CRS_Trace(g, int32_t(s));
    if (r.points.size() <= 2) continue;
    if (r.box[2] - r.box[0] < kSliver * b->qu || r.box[3] - r.box[1] < kSliver * b->qv) continue;
    kept.push_back(std::move(r));
  }
  if (kept.empty()) return crossings;

  const int32_t old = b->loopCount;
  std::vector<dglLoop*> loops;
  for (dglLoop* l = face->loops; l && int32_t(loops.size()) < old; l = l->next) loops.push_back(l);
  std::vector<const CRS_Region*> order;
  std::vector<uint8_t> flags;
  std::vector<dglLoop*> lost;  // loops left without a region: they go last
  const bool single = std::all_of(kept.begin(), kept.end(), [](const CRS_Region& r) { return r.loop >= 0; });
  if (single) {
    // Each polygon keeps its largest region; the others follow as made.
    std::vector<const CRS_Region*> best(size_t(old), nullptr);
    for (const CRS_Region& r : kept)
      if (!best[size_t(r.loop)] || r.points.size() > best[size_t(r.loop)]->points.size())
        best[size_t(r.loop)] = &r;
    for (int32_t i = 0; i < old; ++i) {
      if (best[size_t(i)]) {
        order.push_back(best[size_t(i)]);
        flags.push_back(b->loopFlags ? b->loopFlags[i] : 0);
      } else if (size_t(i) < loops.size()) {
        lost.push_back(loops[size_t(i)]);
      }
    }
    for (const CRS_Region& r : kept)
      if (&r != best[size_t(r.loop)]) {
        order.push_back(&r);
        flags.push_back(kDglBoundaryMade | kDglBoundaryTrimMet);
      }
  } else {
    for (const CRS_Region& r : kept) order.push_back(&r);
  }

  // Everything the new polygons need is had before the record or the face
  // changes: a region quietly left out would change what the face covers,
  // so memory that cannot be had fails the face and leaves both as they
  // were.
  const int32_t n = int32_t(order.size());
  std::vector<double*> made(size_t(n), nullptr);
  std::vector<int32_t> counts(size_t(n), 0);
  auto giveUp = [&made] {
    for (double* p : made) std::free(p);
    return -1;
  };
  for (int32_t i = 0; i < n; ++i)
    if (!(made[size_t(i)] = CRS_Polygon(g, *order[size_t(i)], &counts[size_t(i)]))) return giveUp();
  if (n > b->capacity) {
    // An array that grew before another could not stays grown: the record
    // is still sound, only its capacity is not raised.
    auto grow = [n](auto*& array, size_t item) {
      void* p = dglBoundaryRealloc(array, item * size_t(n));
      if (p) array = static_cast<std::remove_reference_t<decltype(array)>>(p);
      return p != nullptr;
    };
    bool ok = grow(b->boxes, sizeof *b->boxes) && grow(b->pointCounts, sizeof(int32_t)) &&
              grow(b->points, sizeof(double*)) && grow(b->xyz, sizeof(double*)) &&
              grow(b->scratch, sizeof(int32_t));
    if (ok && b->loopFlags && single) ok = grow(b->loopFlags, 1);
    if (!ok) return giveUp();
    b->capacity = n;
  }

  // The new polygons replace the old ones.
  for (dglLoop* l : lost) {
    dotListUnlink(face->loops, l);
    dotListAppend(face->loops, l);
  }
  if (!single) {
    std::free(b->loopFlags);
    b->loopFlags = nullptr;
  }
  for (int32_t i = 0; i < old; ++i) {
    std::free(b->points[i]), b->points[i] = nullptr;
    std::free(b->xyz[i]), b->xyz[i] = nullptr;
  }
  b->loopCount = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t at = b->loopCount;
    dglFaceBoundaryAdd(b, made[size_t(i)], counts[size_t(i)]);
    if (b->loopFlags) b->loopFlags[at] = flags[size_t(i)];
  }
  return crossings;
}
