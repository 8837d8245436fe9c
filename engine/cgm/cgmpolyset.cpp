// cgmpolyset.cpp: POLYGON SET into closed polylines.
//
// The vertices form rings, one per close flag. Rings that overlap (an edge
// crossing, or a vertex of one inside the other) are joined into one ring
// by a pair of invisible bridge edges between their nearest vertices, so a
// hole becomes part of its outer ring and fills with the even-odd rule as
// the writer meant. Each remaining ring becomes one closed polyline with its
// own fill.
#include <cmath>
#include <vector>

#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/model/grbounds.h"
#include "qor_common/gdi/geometry/polygon.h"

namespace {

// A ring: vertex j and the pen of the edge from vertex j to vertex j + 1
// (the last edge returns to vertex 0).
struct Ring {
  std::vector<FloatPoint> v;
  std::vector<int32_t> pen;
};

double Round5(double x) { return std::round(x * 1e5) / 1e5; }

bool SegmentsIntersect(FloatPoint a, FloatPoint b, FloatPoint c, FloatPoint d) {
  double rx = b.x - a.x, ry = b.y - a.y, sx = d.x - c.x, sy = d.y - c.y;
  double den = rx * sy - ry * sx;
  if (std::fabs(den) <= 0.0001) return false;
  double qx = c.x - a.x, qy = c.y - a.y;
  double t = Round5((qx * sy - qy * sx) / den);
  double u = Round5((qx * ry - qy * rx) / den);
  return t >= 0 && t <= 1 && u >= 0 && u <= 1;
}

bool RingsOverlap(const Ring& p, const Ring& q) {
  size_t n = p.v.size(), m = q.v.size();
  for (size_t i = 0; i < n; i++)
    for (size_t k = 0; k < m; k++)
      if (SegmentsIntersect(p.v[i], p.v[(i + 1) % n], q.v[k], q.v[(k + 1) % m])) return true;
  for (const FloatPoint& pt : p.v)
    if (GEO_PtInFloatPolygon(&pt, static_cast<int32_t>(m), q.v.data())) return true;
  for (const FloatPoint& pt : q.v)
    if (GEO_PtInFloatPolygon(&pt, static_cast<int32_t>(n), p.v.data())) return true;
  return false;
}

double Distance2(FloatPoint a, FloatPoint b) {
  double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

void FindNearestRingVertices(const Ring& p, const Ring& q, size_t* a, size_t* b) {
  double best = Distance2(p.v[0], q.v[0]);
  if (!(best < 1e31)) best = 1e31;
  *a = p.v.size() - 1;
  *b = q.v.size() - 1;
  for (size_t i = 0; i < p.v.size(); i++)
    for (size_t k = 0; k < q.v.size(); k++) {
      double d = Distance2(p.v[i], q.v[k]);
      if (d < best) best = d, *a = i, *b = k;
    }
}

// Ring q into ring p at p's vertex a and q's vertex b; q is emptied.
void BridgeRings(Ring* p, Ring* q, size_t a, size_t b) {
  Ring out;
  size_t m = q->v.size();
  for (size_t j = 0; j <= a; j++) {
    out.v.push_back(p->v[j]);
    out.pen.push_back(j < a ? p->pen[j] : -256);  // the bridge to q
  }
  for (size_t j = 0; j < m; j++) {
    out.v.push_back(q->v[(b + j) % m]);
    out.pen.push_back(q->pen[(b + j) % m]);
  }
  out.v.push_back(q->v[b]);
  out.pen.push_back(-256);  // the bridge back
  for (size_t j = a; j < p->v.size(); j++) {
    out.v.push_back(p->v[j]);
    out.pen.push_back(p->pen[j]);
  }
  *p = std::move(out);
  q->v.clear();
  q->pen.clear();
}

void MergeOverlappingRings(std::vector<Ring>* rings) {
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t i = 0; i < rings->size(); i++)
      for (size_t k = i + 1; k < rings->size(); k++) {
        Ring& p = (*rings)[i];
        Ring& q = (*rings)[k];
        if (p.v.empty() || q.v.empty() || !RingsOverlap(p, q)) continue;
        size_t a = 0, b = 0;
        FindNearestRingVertices(p, q, &a, &b);
        BridgeRings(&p, &q, a, b);
        merged = true;
      }
  }
}

// Drops edges that end where the previous kept edge ended.
void DropDuplicateRingPoints(Ring* r) {
  Ring out;
  size_t n = r->v.size();
  if (n == 0) return;
  out.v.push_back(r->v[0]);
  FloatPoint last = r->v[0];
  for (size_t j = 0; j < n; j++) {
    FloatPoint end = r->v[(j + 1) % n];
    if (std::fabs(end.x - last.x) < 0.0001f && std::fabs(end.y - last.y) < 0.0001f) continue;
    // The edge from the last kept vertex to `end` takes this edge's pen.
    out.pen.push_back(r->pen[j]);
    if (j + 1 < n) out.v.push_back(end);
    last = end;
  }
  // A ring whose last vertex repeats its start lost its zero-length closing
  // edge: the edge to that vertex closes it instead.
  if (out.pen.size() < out.v.size() && out.v.size() > 1) out.v.pop_back();
  if (out.pen.size() > out.v.size()) out.pen.resize(out.v.size());
  *r = std::move(out);
}

int ReadCgmPolygonSet(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;
  std::span<const FloatPoint> pts;
  std::span<const int32_t> given;
  int s = CgmParamPoints(rec->params, 1, &pts);
  if (s == kNoErr) s = CgmParamInts(rec->params, 2, &given);
  if (s != kNoErr) return s;
  if (pts.size() < 2 || given.size() != pts.size()) return kNoErr;
  std::vector<int32_t> flags(given.begin(), given.end());
  for (int32_t& f : flags)
    if (f != 1 && f != 2 && f != 3) f = 0;
  flags.back() |= 2;
  CgmClosedStyle style;
  GetCgmClosedStyle(rec, &style);
  std::vector<Ring> rings(1);
  for (size_t j = 0; j < pts.size(); j++) {
    rings.back().v.push_back(pts[j]);
    rings.back().pen.push_back((flags[j] & 1) ? style.pen : -256);
    if ((flags[j] & 2) && j + 1 < pts.size()) rings.emplace_back();
  }
  MergeOverlappingRings(&rings);
  for (Ring& r : rings) {
    DropDuplicateRingPoints(&r);
    if (r.v.size() < 2) continue;
    int32_t n = static_cast<int32_t>(r.v.size());
    GrObjectHandle obj = NewObject(n, GROBJ_POLYLINE);
    if (!obj) return kErrMemory;
    GrDrawHeader* d = OBJ_Draw(obj);
    d->lineEnds[kLineCap] = static_cast<uint8_t>(CgmStrokeCap(rec, style.lineStyle, true));
    d->lineEnds[kLineJoin] = static_cast<uint8_t>(rec->attrs.edgeJoin);
    if (OBJ_SetPathStart(obj, {r.v[0].x, r.v[0].y, 0}) != kNoErr) {
      DeleteObject(&obj, nullptr, false);
      return kErrMemory;
    }
    // Edges of two pens keep a style each: that can find no memory.
    for (int32_t j = 0; j < n; j++) {
      FloatPoint end = r.v[(j + 1) % n];
      if (OBJ_SetPathSegment(obj, j, PathSegment{0, {r.pen[j], style.lineStyle, -256}, {end.x, end.y, 0}}) !=
          kNoErr) {
        DeleteObject(&obj, nullptr, false);
        return kErrMemory;
      }
    }
    RecomputeObjectBounds(obj);
    s = CompleteCgmClosedObject(style, rec, obj, false);
    if (s != kNoErr) return s;
  }
  return kNoErr;
}

}  // namespace

void CgmInstallPolygonSetHandler() { CgmRegister(4, 8, ReadCgmPolygonSet); }
