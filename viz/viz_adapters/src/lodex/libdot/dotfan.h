// dotfan.h: the removal of one vertex by decimation, written once for the
// two forms of mesh it runs on.
//
// A single removal (the face tessellation's) works on the octree itself;
// the decimation pass works on a compact copy of the levels it reduces
// (dotdecimmesh.h), where the fans, their neighbour links and the use
// lists are small arrays instead of records spread over the pools. Both
// make the same choices in the same order, so the pass leaves the octree
// exactly as working on it directly would. A mesh form M supplies:
//
//   types Tri, Vtx, Pnt and the value kNoTri;
//   corner(t, k), cornerAt(t, p) (the corner at the point, or -1),
//   point(v), coord(v) (the octree's vertex), attributes(v) (its bits),
//   at(v) (its x, y, z), pointId(v) (equal for vertices at one point),
//   pos(p) (a point's position in double), normal(t) (the face normal as
//   stored), group(t),
//   mark(t) and chain(t) (references to the work fields), area(t);
//   neighbour(t, pred): the first neighbour entry (edge, flags, tri) of t,
//   in list order, that pred accepts, or kNoTri;
//   fanStart(p): the first triangle of a selected level with mark 0, over
//   the point's uncoloured vertices in list order and their uses in list
//   order, or kNoTri;
//   create(group, a, b, c) and release(t): make and free triangles when a
//   removal is applied, keeping the pass's triangle count;
//   queueEmpty(), queueFirstKey(), queue(p, key);
//   prefetchFan(p), prefetchCorners(t) and prefetchUses(v): hints that the
//   point's fan triangles, the triangle's corners (their positions
//   and points) or the triangles using the vertex are about to be read;
//   octree (for the triangulation's refusal count) and settings.
//
// The comments of dotdecimate.cpp say what a fan is and how it is judged.
#pragma once

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>


#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdot/dotjoin.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpolygon.h"
#include "viz/viz_adapters/src/lodex/libdot/dotreduce.h"

struct dotDecimSettings {
  int32_t mode = 0;
  float percentage = 0;
  float tp = -1;
  float tn = -1;
  float crease = -1;
};

namespace dotfan {

struct D3 {
  double x, y, z;
};
inline D3 Pos(const dotPoint* p) { return {p->x, p->y, p->z}; }
inline D3 Pos(const float* p) { return {p[0], p[1], p[2]}; }
inline D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 Add(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline D3 Mul(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3 Cross(D3 a, D3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Len(D3 a) { return std::sqrt(Dot(a, a)); }

// Half the length of the cross product of the edge vectors; 0 when not
// positive.
inline double TriangleArea(D3 p0, D3 p1, D3 p2) {
  const double a = 0.5 * Len(Cross(Sub(p1, p0), Sub(p2, p0)));
  return a > 0 ? a : 0;
}

// The error of a distance d from the allowed distance t: over 1 is too far.
inline double ThresholdError(double d, float t) {
  if (t > 0) return d / t;
  if (t == 0) return d + 2;
  return 0;
}

// Whether the edge from the centre to ring vertex vi is a crease: the
// normal interpolated over the fan on either side does not match the
// neighbour's normal.
bool IsCrease(float crease, dotCoord* vc, dotCoord* prev, dotCoord* vi, dotCoord* next);

template <class M>
using Loop = dotFanLoop<typename M::Tri, typename M::Vtx>;

// Loops freed are kept, with their ring blocks, for the next evaluation:
// a pass builds and frees a few for every point it looks at.
template <class M>
inline Loop<M>* g_spareLoops = nullptr;

template <class M>
Loop<M>* NewLoop() {
  Loop<M>* loop = g_spareLoops<M>;
  if (loop) {
    g_spareLoops<M> = loop->next;
    typename M::Vtx* ring = loop->ring;
    const int32_t capacity = loop->ringCapacity;
    *loop = Loop<M>{};
    loop->ring = ring;
    loop->ringCapacity = capacity;
    return loop;
  }
  loop = static_cast<Loop<M>*>(std::calloc(1, sizeof(Loop<M>)));
  if (!loop) dpgFatal("Out of memory");
  return loop;
}

template <class M>
void DeleteLoop(Loop<M>* loop) {
  loop->next = g_spareLoops<M>;
  g_spareLoops<M> = loop;
}

template <class M>
void SetRing(Loop<M>* loop, int count) {
  if (count > loop->ringCapacity) {
    std::free(loop->ring);
    loop->ring = static_cast<typename M::Vtx*>(std::malloc(size_t(count) * sizeof(typename M::Vtx)));
    if (!loop->ring) dpgFatal("Out of memory");
    loop->ringCapacity = count;
  }
  loop->ringCount = count;
}

template <class M>
int CornerAt(M& m, typename M::Tri t, typename M::Pnt p) {
  return m.cornerAt(t, p);
}

// The corner that is neither a nor b.
template <class M>
typename M::Vtx ThirdCorner(M& m, typename M::Tri t, typename M::Vtx a, typename M::Vtx b) {
  for (int i = 0; i < 3; ++i) {
    const typename M::Vtx c = m.corner(t, i);
    if (c != a && c != b) return c;
  }
  return m.corner(t, 0) == b ? m.corner(t, 1) : m.corner(t, 0);
}

template <class M>
int Evaluate(M& m, Loop<M>* loop, typename M::Pnt centre, int32_t mode) {
  using Tri = typename M::Tri;
  using Vtx = typename M::Vtx;
  const dotDecimSettings& s = m.settings;
  const Tri first = loop->first;
  const Vtx vc = m.corner(first, CornerAt(m, first, centre));
  const bool vcNormal = m.attributes(vc) & kDotAttrNormal;
  int h = loop->triangleCount + (loop->closed ? 0 : 1);
  if (h <= 2) {
    if (loop->triangleCount > 1) return 0;
  } else {
    SetRing<M>(loop, h);
    Vtx outer = loop->start;
    int k = 0;
    loop->ring[k++] = outer;
    for (Tri t = first; t != M::kNoTri && k < h; t = m.chain(t)) {
      outer = ThirdCorner(m, t, vc, outer);
      loop->ring[k++] = outer;
    }
    if (k < h) return 0;
  }
  // Creases.
  if (h > 2 && vcNormal && s.crease > 0) {
    Vtx* r = loop->ring;
    auto crease = [&](Vtx prev, Vtx vi, Vtx next) {
      return IsCrease(s.crease, m.coord(vc), m.coord(prev), m.coord(vi), m.coord(next));
    };
    int u = -1, v = -1, creases = 0;
    const int lastTested = loop->closed ? h - 1 : h - 2;
    for (int i = 1; i <= lastTested; ++i) {
      if (!crease(r[i - 1], r[i], r[(i + 1) % h])) continue;
      if (!loop->closed || ++creases > 2) return 0;
      (u < 0 ? u : v) = i;
    }
    if (loop->closed && crease(r[h - 1], r[0], r[1])) {
      if (++creases > 2) return 0;
      v = u;
      u = 0;
    }
    if (creases == 1) return 0;
    if (creases == 2) {
      // Triangle j of the fan spans ring vertices j and j + 1: the first
      // loop keeps u .. v - 1, the second v .. h - 1 and 0 .. u - 1.
      std::vector<Tri> tris(static_cast<size_t>(h));
      int j = 0;
      for (Tri t = first; t != M::kNoTri && j < h; t = m.chain(t)) tris[size_t(j++)] = t;
      Loop<M>* rest = NewLoop<M>();
      rest->next = loop->next;
      loop->next = rest;
      rest->start = r[v];
      rest->end = r[u];
      rest->triangleCount = h - (v - u);
      rest->first = tris[size_t(v)];
      for (int i = 0; i < rest->triangleCount; ++i) {
        const Tri t = tris[size_t((v + i) % h)];
        m.chain(t) = i + 1 < rest->triangleCount ? tris[size_t((v + i + 1) % h)] : M::kNoTri;
        rest->last = t;
      }
      loop->first = tris[size_t(u)];
      loop->triangleCount = v - u;
      for (int i = u; i < v; ++i) m.chain(tris[size_t(i)]) = i + 1 < v ? tris[size_t(i + 1)] : M::kNoTri;
      loop->last = tris[size_t(v - 1)];
      loop->start = r[u];
      loop->end = r[v];
      loop->closed = 0;
      // The ring keeps u .. v, moved to the front.
      for (int i = u; i <= v; ++i) loop->ring[i - u] = loop->ring[i];
      loop->ringCount = v - u + 1;
      h = loop->ringCount;
    }
  }
  const D3 p = m.pos(centre);
  double error = 0;
  if (h > 2) {
    D3 sum{0, 0, 0};
    if (vcNormal) {
      const dotCoord* vcCoord = m.coord(vc);
      const D3 vn{vcCoord->attr[0], vcCoord->attr[1], vcCoord->attr[2]};
      const int edges = loop->closed ? h : h - 1;
      for (int i = 0; i + 1 < edges; ++i) {
        const D3 r0 = Pos(m.at(loop->ring[i]));
        const D3 r1 = Pos(m.at(loop->ring[(i + 1) % h]));
        const D3 r2 = Pos(m.at(loop->ring[(i + 2) % h]));
        D3 c = Cross(Sub(r1, r0), Sub(r2, r1));
        if (Dot(c, vn) < 0) c = Mul(c, -1);
        sum = Add(sum, c);
      }
    } else {
      for (Tri t = loop->first; t != M::kNoTri; t = m.chain(t)) {
        const float* n = m.normal(t);
        sum = Add(sum, Mul(D3{n[0], n[1], n[2]}, m.area(t)));
      }
    }
    const double len2 = Dot(sum, sum);
    if (!(len2 > 0)) return 0;
    const D3 n = Mul(sum, 1 / std::sqrt(len2));
    loop->normal[0] = n.x;
    loop->normal[1] = n.y;
    loop->normal[2] = n.z;
    D3 centroid{0, 0, 0};
    for (int i = 0; i < h; ++i) centroid = Add(centroid, Pos(m.at(loop->ring[i])));
    centroid = Mul(centroid, 1.0 / h);
    const double d = Dot(n, Sub(p, centroid));
    if (d > 0) error = ThresholdError(d, s.tp);
    if (d < 0) error = ThresholdError(-d, s.tn);
  }
  if (!loop->closed) {
    const D3 a = Pos(m.at(loop->start)), e = Pos(m.at(loop->end));
    const double ds = Len(Sub(p, a)), de = Len(Sub(p, e));
    const double u = ds + de > 0 ? ds / (ds + de) : 0;
    const double away = Len(Sub(p, Add(a, Mul(Sub(e, a), u))));
    error = std::fmax(error, ThresholdError(away, s.tp));
  }
  loop->error = float(error);
  return (mode & kDotDecimAcceptAll) || loop->error <= 1 ? 1 : 0;
}

template <class M>
int Build(M& m, typename M::Tri start, typename M::Pnt centre, int32_t mode, Loop<M>** loops) {
  using Tri = typename M::Tri;
  Loop<M>* loop = NewLoop<M>();
  Loop<M>* previous = *loops;
  loop->next = previous;
  *loops = loop;
  m.mark(start) = 1;
  m.chain(start) = M::kNoTri;
  loop->triangleCount = 1;
  // Forward across the edges that start at the centre; each triangle
  // reached chains back to the one before.
  Tri s = start;
  for (;;) {
    const int k = CornerAt(m, s, centre);
    const Tri next = m.neighbour(s, [&](int edge, int flags, Tri n) {
      return edge == k && flags == 0 && m.mark(n) == 0;
    });
    if (next == M::kNoTri) break;
    m.mark(next) = 1;
    m.chain(next) = s;
    ++loop->triangleCount;
    s = next;
  }
  // Backward across the edges that end at the centre.
  Tri b = start;
  for (;;) {
    const int edge = (CornerAt(m, b, centre) + 2) % 3;
    if (loop->triangleCount > 1 &&
        m.neighbour(b, [&](int e, int, Tri n) { return e == edge && n == s; }) != M::kNoTri) {
      loop->closed = 1;
      break;
    }
    const Tri next = m.neighbour(b, [&](int e, int flags, Tri n) {
      return e == edge && flags == 0 && m.mark(n) == 0;
    });
    if (next == M::kNoTri) break;
    m.mark(next) = 1;
    m.chain(next) = M::kNoTri;
    m.chain(b) = next;
    ++loop->triangleCount;
    b = next;
  }
  loop->first = s;
  loop->last = b;
  // The evaluation reads every corner of the fan next.
  for (Tri t = s; t != M::kNoTri; t = m.chain(t)) m.prefetchCorners(t);
  loop->start = m.corner(s, (CornerAt(m, s, centre) + 1) % 3);
  loop->end = m.corner(b, (CornerAt(m, b, centre) + 2) % 3);
  // An attribute seam through a closed fan, or a point on more than one
  // seam line, is not removable.
  if (loop->closed && loop->start != loop->end) return 0;
  if (previous) {
    const auto ps = m.point(previous->start), pe = m.point(previous->end);
    const auto ls = m.point(loop->start), le = m.point(loop->end);
    if (!((ls == ps && le == pe) || (ls == pe && le == ps))) return 0;
  }
  if (!Evaluate(m, loop, centre, mode)) return 0;
  if (loop->next != previous && !Evaluate(m, loop->next, centre, mode)) return 0;
  return 1;
}

// Frees the loops, their triangles' marks and chains back to 0.
template <class M>
void FreeLoops(M& m, Loop<M>* loops) {
  while (Loop<M>* l = loops) {
    loops = l->next;
    for (typename M::Tri t = l->first; t != M::kNoTri;) {
      const typename M::Tri next = m.chain(t);
      m.mark(t) = 0;
      m.chain(t) = M::kNoTri;
      t = next;
    }
    DeleteLoop<M>(l);
  }
}

template <class M>
Loop<M>* BuildAll(M& m, typename M::Pnt point, int32_t mode, float* error) {
  Loop<M>* loops = nullptr;
  m.prefetchFan(point);
  for (typename M::Tri t = m.fanStart(point); t != M::kNoTri; t = m.fanStart(point)) {
    if (!Build(m, t, point, mode, &loops)) {
      FreeLoops(m, loops);
      return nullptr;
    }
  }
  float worst = 0;
  for (Loop<M>* l = loops; l; l = l->next) worst = std::fmax(worst, l->error);
  *error = worst;
  return loops;
}

// A refill: its triangles as the mesh form's vertices with their groups.
template <class M>
struct Refill {
  struct Made {
    typename M::Vtx c[3];
    dotGroup* group;
  };
  std::vector<Made> made;
};

// The refill of every loop with three or more ring vertices (triangulation
// mode 0 for a closed loop, the mode's bits 8 to 10 for an open one); -1
// when a triangulation fails.
template <class M>
int FillLoops(M& m, Loop<M>* loops, int32_t mode, Refill<M>* fill) {
  struct Sink {
    M* m;
    Refill<M>* out;
    const typename M::Vtx* ring;
    dotGroup* group;
  } sink{&m, fill, nullptr, nullptr};
  const dotPolygonSink to{[](void* context, int32_t a, int32_t b, int32_t c) {
                            auto* s = static_cast<Sink*>(context);
                            const typename M::Vtx v[3] = {s->ring[a], s->ring[b], s->ring[c]};
                            s->out->made.push_back({{v[0], v[1], v[2]}, s->group});
                          },
                          &sink};
  fill->made.clear();
  static std::vector<dotCoord*> coords;
  static std::vector<float> xyz;
  static std::vector<int32_t> ids;
  for (Loop<M>* l = loops; l; l = l->next) {
    if (l->ringCount < 3) continue;
    const size_t n = size_t(l->ringCount);
    coords.resize(n);
    xyz.resize(3 * n);
    ids.resize(n);
    for (size_t i = 0; i < n; ++i) {
      coords[i] = m.coord(l->ring[i]);
      const float* p = m.at(l->ring[i]);
      xyz[3 * i] = p[0], xyz[3 * i + 1] = p[1], xyz[3 * i + 2] = p[2];
      ids[i] = int32_t(i);
      // Vertices of one point share an identity: the first place it has.
      for (size_t j = 0; j < i; ++j)
        if (m.pointId(l->ring[j]) == m.pointId(l->ring[i])) {
          ids[i] = int32_t(j);
          break;
        }
    }
    const dotPolygonPoints points{xyz.data(), ids.data()};
    const int32_t flags = l->closed ? 0 : (mode & kDotDecimTriangulation);
    sink.ring = l->ring;
    sink.group = m.group(l->first);
    if (dotGroupAddPolygonTo(&to, &points, m.octree, flags, sink.group, l->ringCount, coords.data(),
                             nullptr, l->normal) != 0)
      return -1;
  }
  return 0;
}

// Evaluates the point and, by the mode, removes it, queues it or leaves it:
// 0 removed or queued, -1 left. Its key is the largest error of its loops.
// A point whose turn comes while a smaller key waits goes back into the
// queue under its new key before anything is made: its hole is
// triangulated only when the point is removed.
template <class M>
int Step(M& m, int32_t mode, typename M::Pnt point) {
  using Tri = typename M::Tri;
  float error;
  Loop<M>* loops = BuildAll(m, point, mode, &error);
  if (!loops) return -1;
  if (!(mode & kDotDecimRemoveNow) ||
      ((mode & kDotDecimQueue) && !m.queueEmpty() && m.queueFirstKey() < error)) {
    FreeLoops(m, loops);
    if (!(mode & kDotDecimQueue)) return -1;
    m.queue(point, error);
    return 0;
  }
  static Refill<M> fill;
  if (FillLoops(m, loops, mode, &fill) != 0) {
    FreeLoops(m, loops);
    return -1;
  }
  // Each new triangle is registered with the triangles around its corners,
  // all on the rings: asked for together, their records arrive while the
  // first ones are worked on instead of one miss after the other.
  for (Loop<M>* l = loops; l; l = l->next)
    for (int i = 0; i < l->ringCount; ++i) m.prefetchUses(l->ring[i]);
  for (const auto& made : fill.made) m.create(made.group, made.c[0], made.c[1], made.c[2]);
  while (Loop<M>* l = loops) {
    loops = l->next;
    for (Tri t = l->first; t != M::kNoTri;) {
      const Tri next = m.chain(t);
      m.release(t);
      t = next;
    }
    DeleteLoop<M>(l);
  }
  return 0;
}

}  // namespace dotfan
