// svgshapes.cpp: rect, circle, ellipse, line, polyline, polygon and path,
// with the path-data grammar, and the region extension by which a shape
// gives its parent a hotspot outline instead of being drawn.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/model/objinfo.h"
#include "engine/links/targets/hotspots.h"
#include "engine/filter/svg/svginternal.h"
#include "engine/filter/svg/svgreader.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- path data ------------------------------------------------------------------------

struct Pt {
  double x, y;
};

struct Node {
  Pt c1, c2, end;
  bool visible;
  bool straight;
};

// The path being built: one list of nodes from one start point. Later
// subpaths are joined by invisible nodes that run to their start and, once
// they are done, back to the first start, so that every join is traced
// there and back and a fill sees each subpath as a contour of its own.
class PathBuilder {
 public:
  int Line(Pt to, bool visible = true) { return Add({current_, to, to, visible, true}); }
  int Curve(Pt c1, Pt c2, Pt to) { return Add({c1, c2, to, true, false}); }
  int Move(Pt to) {
    if (nodes_.empty() && !started_) {
      start_ = subStart_ = current_ = to;
      started_ = true;
      return 0;
    }
    int st = EndSubpath(false);
    if (st == 0) st = Line(to, false);
    ++subpaths_;
    subStart_ = current_ = to;
    subpathHasNodes_ = false;
    return st;
  }
  int Close() {
    int st = Line(subStart_);
    subpathClosed_ = true;
    return st;
  }
  Pt current() const { return current_; }
  Pt subStart() const { return subStart_; }
  bool started() const { return started_; }
  bool empty() const { return nodes_.empty(); }

  // The Bezier object in user units; null when no node was made.
  int Finish(GrObjectHandle* out) {
    *out = nullptr;
    // Several subpaths: the last one is traced back too, so that a fill
    // closes it on its own start.
    if (subpaths_ > 1)
      if (int st = EndSubpath(false); st != 0) return st;
    if (!std::any_of(nodes_.begin(), nodes_.end(), [](const Node& n) { return n.visible; }))
      return 0;
    GrObjectHandle obj = NewEmptyBezierObject(int32_t(nodes_.size()));
    if (!obj) return kErrMemory;
    auto* b = OBJ_Rec<GrBezierObject>(obj);
    b->start = FloatPoint3D{float(start_.x), float(start_.y), 0};
    b->startKind = 0;
    auto* out_nodes = static_cast<BezierNode*>(GetObjectPoints(obj));
    for (size_t i = 0; i < nodes_.size(); ++i) {
      const Node& n = nodes_[i];
      BezierNode& d = out_nodes[i];
      d.selected = 0;
      d.style = SegmentStyle{n.visible ? 2 : kNoKey, 1, kNoKey};
      d.c1 = FloatPoint3D{float(n.c1.x), float(n.c1.y), 0};
      d.c2 = FloatPoint3D{float(n.c2.x), float(n.c2.y), 0};
      d.end = FloatPoint3D{float(n.end.x), float(n.end.y), 0};
      d.kind = n.straight ? kBezierStraight : 0;
    }
    *out = obj;
    return 0;
  }

 private:
  int Add(const Node& n) {
    if (int st = IMP_ChargePoints(1); st != 0) return st;
    try {
      nodes_.push_back(n);
    } catch (const std::bad_alloc&) {
      return kErrMemory;
    }
    current_ = n.end;
    if (n.visible) subpathHasNodes_ = true;
    return 0;
  }
  // Before a new subpath: the one that ends is traced back to its start
  // and to the first start.
  int EndSubpath(bool) {
    int st = 0;
    if (subpathHasNodes_ && !subpathClosed_) st = Line(subStart_, false);
    if (st == 0 && (current_.x != start_.x || current_.y != start_.y)) st = Line(start_, false);
    subpathClosed_ = false;
    return st;
  }

  std::vector<Node> nodes_;
  Pt start_{0, 0}, subStart_{0, 0}, current_{0, 0};
  bool started_ = false, subpathHasNodes_ = false, subpathClosed_ = false;
  int subpaths_ = 1;
};

// Whether some subpath of the path encloses area: the subpaths are the runs
// of visible nodes (the invisible ones join them), each closed on its own
// start as a fill closes it. A run whose control polygon (its start, every
// node's control points and end) lies on one line is a line traced there
// and back, which a fill draws nothing of; any other run encloses some.
bool EnclosesArea(GrObjectHandle obj) {
  const auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(obj));
  const int32_t n = OBJ_PointCount(obj);
  FloatPoint3D from = OBJ_Rec<GrBezierObject>(obj)->start;
  // The run's first point and the direction of its line, once known.
  FloatPoint3D origin{};
  double dx = 0, dy = 0;
  bool inRun = false, haveLine = false;
  auto offLine = [&](const FloatPoint3D& p) {
    const double px = double(p.x) - origin.x, py = double(p.y) - origin.y;
    if (!haveLine) {
      if (std::fabs(px) + std::fabs(py) < 1e-9) return false;
      dx = px, dy = py, haveLine = true;
      return false;
    }
    const double cross = dx * py - dy * px;
    return std::fabs(cross) > 1e-9 * (dx * dx + dy * dy + px * px + py * py);
  };
  for (int32_t i = 0; i < n; ++i) {
    const BezierNode& node = nodes[i];
    if (node.style.pen == kNoKey) {
      inRun = false;
      from = node.end;
      continue;
    }
    if (!inRun) origin = from, haveLine = false, inRun = true;
    if (offLine(node.c1) || offLine(node.c2) || offLine(node.end)) return true;
    from = node.end;
  }
  return false;
}

// An ellipse in user units as a closed path of four quarter curves, from
// (cx + rx, cy) through (cx, cy + ry): SVG's own outline of it.
GrObjectHandle ClockwiseEllipsePath(double cx, double cy, double rx, double ry) {
  constexpr double k = 0.5522847498;
  PathBuilder p;
  const Pt pts[4] = {{cx + rx, cy}, {cx, cy + ry}, {cx - rx, cy}, {cx, cy - ry}};
  int st = p.Move(pts[0]);
  for (int q = 0; st == 0 && q < 4; ++q) {
    const Pt a = pts[q], b = pts[(q + 1) % 4];
    // Tangents: along y at the ends of the x axis, along x at those of y.
    const bool fromSide = q % 2 == 0;
    const Pt c1 = fromSide ? Pt{a.x, a.y + k * (b.y - a.y)} : Pt{a.x + k * (b.x - a.x), a.y};
    const Pt c2 = fromSide ? Pt{b.x + k * (a.x - b.x), b.y} : Pt{b.x, b.y + k * (a.y - b.y)};
    st = p.Curve(c1, c2, b);
  }
  if (st == 0) st = p.Close();
  GrObjectHandle obj = nullptr;
  if (st == 0) p.Finish(&obj);
  return obj;
}

double Angle(double ux, double uy, double vx, double vy) {
  const double dot = ux * vx + uy * vy;
  const double len = std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy));
  double a = std::acos(std::clamp(len > 0 ? dot / len : 1.0, -1.0, 1.0)) * 180 / kPi;
  if (ux * vy - uy * vx < 0) a = -a;
  return a;
}

// An elliptical arc from the current point, converted from its end-point
// form to its centre (the SVG implementation notes) and drawn as cubic
// pieces of at most a quarter turn.
int AppendArc(PathBuilder* path, Pt end, double rx, double ry, double phi, int large, int sweep) {
  const Pt start = path->current();
  if (start.x == end.x && start.y == end.y) return 0;
  if (rx == 0 || ry == 0) return path->Line(end);
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  phi = std::fmod(phi, 360.0);
  const double cp = std::cos(phi * kPi / 180), sp = std::sin(phi * kPi / 180);
  const double dx = (start.x - end.x) / 2, dy = (start.y - end.y) / 2;
  const double x1 = cp * dx + sp * dy, y1 = cp * dy - sp * dx;
  const double L = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  if (L > 1) {
    rx *= std::sqrt(L);
    ry *= std::sqrt(L);
  }
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  if (!(den > 0)) return kErrRefused;
  double sq = std::sqrt(std::max(0.0, rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1) / den);
  if (large == sweep) sq = -sq;
  const double cx1 = sq * rx * y1 / ry, cy1 = -sq * ry * x1 / rx;
  const double cx = cp * cx1 - sp * cy1 + (start.x + end.x) / 2;
  const double cy = sp * cx1 + cp * cy1 + (start.y + end.y) / 2;
  const double theta1 = Angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double dtheta = Angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  if (sweep && dtheta < 0) dtheta += 360;
  if (!sweep && dtheta > 0) dtheta -= 360;
  const int pieces = std::max(1, int(std::ceil(std::fabs(dtheta) / 90 - 1e-9)));
  const double step = dtheta / pieces * kPi / 180;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  auto point = [&](double t) {
    return Pt{cx + rx * std::cos(t) * cp - ry * std::sin(t) * sp,
              cy + rx * std::cos(t) * sp + ry * std::sin(t) * cp};
  };
  auto deriv = [&](double t) {
    return Pt{-rx * std::sin(t) * cp - ry * std::cos(t) * sp,
              -rx * std::sin(t) * sp + ry * std::cos(t) * cp};
  };
  double t = theta1 * kPi / 180;
  for (int i = 0; i < pieces; ++i) {
    const double t2 = t + step;
    const Pt p0 = point(t), p3 = i == pieces - 1 ? end : point(t2);
    const Pt d0 = deriv(t), d3 = deriv(t2);
    if (int st = path->Curve({p0.x + k * d0.x, p0.y + k * d0.y}, {p3.x - k * d3.x, p3.y - k * d3.y}, p3);
        st != 0)
      return st;
    t = t2;
  }
  return 0;
}

bool IsCommand(char c) { return std::strchr("MmZzLlHhVvCcSsQqTtAa", c) != nullptr && c != 0; }

}  // namespace

int SVG_ParsePathData(SvgImportContext*, std::string_view v, GrObjectHandle* out) {
  *out = nullptr;
  PathBuilder path;
  size_t i = SVG_SkipBlanks(v, 0);
  if (i >= v.size()) return 0;
  if (v[i] != 'M' && v[i] != 'm') return kErrRefused;
  Pt lastControl{0, 0};
  bool anyCubic = false, anyQuad = false;
  char previous = 0;
  while (i < v.size()) {
    const char cmd = v[i++];
    if (!IsCommand(cmd)) return kErrRefused;
    const bool rel = cmd >= 'a';
    const char up = char(rel ? cmd - 32 : cmd);
    static const int kArgs[] = {/*A*/ 7, 0, /*C*/ 6, 0, 0, 0, 0, /*H*/ 1, 0, 0, 0, /*L*/ 2, /*M*/ 2, 0, 0, 0,
                                /*Q*/ 4, 0, /*S*/ 4, /*T*/ 2, 0, /*V*/ 1, 0, 0, 0, /*Z*/ 0};
    const int want = kArgs[up - 'A'];
    if (up == 'Z') {
      if (int st = path.Close(); st != 0) return st;
      previous = 'Z';
      i = SVG_SkipSeparator(v, i);
      continue;
    }
    bool first = true;
    for (;;) {
      double a[7];
      size_t p = i;
      int got = 0;
      for (; got < want; ++got) {
        p = got == 0 ? SVG_SkipBlanks(v, p) : SVG_SkipSeparator(v, p);
        const int used = SVG_ParseNumber(v.substr(p), &a[got], false);
        if (used == 0) break;
        p += size_t(used);
      }
      if (got == 0) {
        if (first) return kErrRefused;  // a command without its numbers
        break;
      }
      if (got < want) return kErrRefused;
      i = SVG_SkipSeparator(v, p);
      const Pt cur = path.current();
      const double ox = rel ? cur.x : 0, oy = rel ? cur.y : 0;
      int st = 0;
      switch (up) {
        case 'M':
          if (first) st = path.Move({a[0] + ox, a[1] + oy});
          else st = path.Line({a[0] + ox, a[1] + oy});
          break;
        case 'L': st = path.Line({a[0] + ox, a[1] + oy}); break;
        case 'H': st = path.Line({a[0] + ox, cur.y}); break;
        case 'V': st = path.Line({cur.x, a[0] + oy}); break;
        case 'C':
          st = path.Curve({a[0] + ox, a[1] + oy}, {a[2] + ox, a[3] + oy}, {a[4] + ox, a[5] + oy});
          lastControl = {a[2] + ox, a[3] + oy};
          anyCubic = true;
          break;
        case 'S': {
          const Pt c1 = anyCubic ? Pt{2 * cur.x - lastControl.x, 2 * cur.y - lastControl.y} : cur;
          st = path.Curve(c1, {a[0] + ox, a[1] + oy}, {a[2] + ox, a[3] + oy});
          lastControl = {a[0] + ox, a[1] + oy};
          anyCubic = true;
          break;
        }
        case 'Q': case 'T': {
          Pt q, end;
          if (up == 'Q') {
            q = {a[0] + ox, a[1] + oy};
            end = {a[2] + ox, a[3] + oy};
          } else {
            q = anyQuad ? Pt{2 * cur.x - lastControl.x, 2 * cur.y - lastControl.y} : cur;
            end = {a[0] + ox, a[1] + oy};
          }
          st = path.Curve({cur.x + 2.0 / 3 * (q.x - cur.x), cur.y + 2.0 / 3 * (q.y - cur.y)},
                          {end.x + 2.0 / 3 * (q.x - end.x), end.y + 2.0 / 3 * (q.y - end.y)}, end);
          lastControl = q;
          anyQuad = true;
          break;
        }
        case 'A':
          st = AppendArc(&path, {a[5] + ox, a[6] + oy}, a[0], a[1], a[2], int(a[3]), int(a[4]));
          break;
        default: return kErrRefused;
      }
      if (st != 0) return st;
      first = false;
      previous = up;
      if (i >= v.size() || IsCommand(v[i])) break;
    }
    (void)previous;
  }
  return path.Finish(out);
}

int SVG_ParsePoints(std::string_view v, GrObjectHandle* out) {
  *out = nullptr;
  std::vector<double> n;
  size_t i = SVG_SkipBlanks(v, 0);
  while (i < v.size()) {
    double x = 0;
    const int used = SVG_ParseNumber(v.substr(i), &x, false);
    if (used == 0) return kErrRefused;
    if (n.size() % 2 == 0 && IMP_ChargePoints(1) != 0) return IMP_Status();
    n.push_back(x);
    i = SVG_SkipSeparator(v, i + size_t(used));
  }
  if (n.size() % 2 == 1) return kErrRefused;
  if (n.size() < 4) return 0;
  const FloatPoint3D a{float(n[0]), float(n[1]), 0}, b{float(n[2]), float(n[3]), 0};
  const SegmentStyle style{kNoKey, 1, kNoKey};
  GrObjectHandle obj = NewLineObject(&a, &b, &style);
  if (!obj) return kErrMemory;
  const size_t more = n.size() / 2 - 2;
  if (more > 0) {
    std::vector<PathSegment> segs(more);
    for (size_t k = 0; k < more; ++k)
      segs[k] = PathSegment{0, style, FloatPoint3D{float(n[4 + 2 * k]), float(n[5 + 2 * k]), 0}};
    if (InsertObjectPoints(obj, OBJ_PointCount(obj), int32_t(more), segs.data()) != 0) {
      DeleteObject(&obj, nullptr, false);
      return kErrMemory;
    }
  }
  *out = obj;
  return 0;
}

namespace {

// A closed Bezier path round the rectangle with elliptical corners, counter-
// clockwise in document coordinates (mm).
GrObjectHandle RoundedRect(double left, double right, double bottom, double top, double rx, double ry) {
  const FloatPoint3D c[4] = {{float(left), float(bottom), 0}, {float(left), float(top), 0},
                             {float(right), float(top), 0}, {float(right), float(bottom), 0}};
  if (rx == 0 && ry == 0) return NewRectangleObject(c, 1, kNoKey);
  rx = std::min(rx, (right - left) / 2);
  ry = std::min(ry, (top - bottom) / 2);
  PathBuilder p;
  const double k = kQuarterArcConstant;
  auto line = [&](double x, double y) {
    const Pt a = p.current(), b{x, y};
    return p.Curve({a.x + 0.33 * (b.x - a.x), a.y + 0.33 * (b.y - a.y)},
                   {a.x + 0.67 * (b.x - a.x), a.y + 0.67 * (b.y - a.y)}, b);
  };
  int st = p.Move({left + rx, bottom});
  if (st == 0) st = line(right - rx, bottom);
  if (st == 0) st = p.Curve({right - rx + k * rx, bottom}, {right, bottom + ry - k * ry}, {right, bottom + ry});
  if (st == 0) st = line(right, top - ry);
  if (st == 0) st = p.Curve({right, top - ry + k * ry}, {right - rx + k * rx, top}, {right - rx, top});
  if (st == 0) st = line(left + rx, top);
  if (st == 0) st = p.Curve({left + rx - k * rx, top}, {left, top - ry + k * ry}, {left, top - ry});
  if (st == 0) st = line(left, bottom + ry);
  if (st == 0) st = p.Curve({left, bottom + ry - k * ry}, {left + rx - k * rx, bottom}, {left + rx, bottom});
  GrObjectHandle obj = nullptr;
  if (st == 0) p.Finish(&obj);
  if (obj) {
    auto* nodes = static_cast<BezierNode*>(GetObjectPoints(obj));
    for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) nodes[i].style.pen = 0;
  }
  return obj;
}

double Asin(double ratio) { return std::asin(std::min(1.0, ratio)) * 180 / kPi; }

}  // namespace

int SVG_StartShape(SvgImportContext* ctx, int32_t code, const std::vector<SvgAttr>& attrs) {
  const int32_t pushCode = code == kSvgPolygon ? kSvgPolyline : code;
  int32_t kind = GROBJ_POLYLINE;
  if (code == kSvgCircle || code == kSvgEllipse) kind = GROBJ_ELLIPSE;
  else if (code == kSvgPath) kind = GROBJ_BEZIER;
  else if (code == kSvgRect) kind = GROBJ_RECTANGLE;
  SvgRecordStart start;
  if (int result = 0; !SVG_BeginRecord(ctx, pushCode, kind, &start, &result)) return result;
  SvgStackEntry* parent = start.parent;
  Handle record = start.record;
  SvgRecordData* d = start.data;
  std::unique_ptr<SvgStyle> style = std::move(start.style);
  Matrix3 own = kIdentityMatrix3;
  // Geometry: value and whether it was given.
  double g[6] = {0, 0, 0, 0, 0, 0};
  bool have[6] = {false, false, false, false, false, false};
  struct Geo {
    const char* name;
    int slot, axis;
  };
  static const Geo kCircle[] = {{"cx", 0, kAxisX}, {"cy", 1, kAxisY}, {"r", 2, kAxisDiagonal}};
  static const Geo kEllipse[] = {{"cx", 0, kAxisX}, {"cy", 1, kAxisY}, {"rx", 2, kAxisX}, {"ry", 3, kAxisY}};
  static const Geo kLine[] = {{"x1", 0, kAxisX}, {"y1", 1, kAxisY}, {"x2", 2, kAxisX}, {"y2", 3, kAxisY}};
  static const Geo kRect[] = {{"x", 0, kAxisX}, {"y", 1, kAxisY}, {"width", 2, kAxisX},
                              {"height", 3, kAxisY}, {"rx", 4, kAxisX}, {"ry", 5, kAxisY}};
  const Geo* geo = nullptr;
  size_t geoCount = 0;
  switch (code) {
    case kSvgCircle: geo = kCircle, geoCount = 3; break;
    case kSvgEllipse: geo = kEllipse, geoCount = 4; break;
    case kSvgLine: geo = kLine, geoCount = 4; break;
    case kSvgRect: geo = kRect, geoCount = 6; break;
    default: break;
  }
  bool haveShape = false;
  SvgCommonRead r{&SVG_Rec(record)->info, SVG_Rec(record)->hdr.id, style.get(), &own};
  int status = SVG_ReadAttributes(ctx, attrs, r, [&](const SvgAttr& a, int* st) {
    if (!SVG_IsPlain(a)) {
      if ((code == kSvgPath || code == kSvgPolygon || code == kSvgPolyline || code == kSvgRect) &&
          SVG_InNamespace(a, kSvgExtensionNamespace) && std::strcmp(a.localName, "apsattr") == 0) {
        d->region = a.value.empty() || std::string_view("region").substr(0, a.value.size()) == a.value;
        return true;
      }
      return false;
    }
    const std::string_view n = a.localName;
    for (size_t k = 0; k < geoCount; ++k) {
      if (n != geo[k].name) continue;
      if (have[geo[k].slot]) return true;  // read once each
      *st = SVG_ParseLength(ctx, a.value, &g[geo[k].slot], geo[k].axis);
      have[geo[k].slot] = true;
      return true;
    }
    if (code == kSvgPath && n == "d") {
      if (!haveShape) *st = SVG_ParsePathData(ctx, a.value, &d->shape);
      haveShape = true;
      return true;
    }
    if ((code == kSvgPolygon || code == kSvgPolyline) && n == "points") {
      if (!haveShape) *st = SVG_ParsePoints(a.value, &d->shape);
      haveShape = true;
      return true;
    }
    return false;
  });
  bool required = true;
  const double s = ctx->s;
  switch (code) {
    case kSvgCircle: required = have[2] && g[2] > 0; break;
    case kSvgEllipse: required = have[2] && have[3] && g[2] > 0 && g[3] > 0; break;
    case kSvgRect: required = g[2] > 0 && g[3] > 0; break;
    case kSvgPath: case kSvgPolygon: case kSvgPolyline: required = d->shape != nullptr; break;
    default: break;
  }
  int16_t render = 0;
  Matrix3 matrix = kIdentityMatrix3;
  if (status == 0 && required && style->render == 1) {
    SVG_TakeChild(ctx, parent->style.get(), style.get());
    MTX_Multiply3(&parent->matrix, &matrix, &own);
    switch (code) {
      case kSvgCircle:
        d->a[0] = g[2];
        d->a[1] = g[0] * s;
        d->a[2] = SVG_FlipY(ctx, g[1]);
        d->a[5] = d->a[6] = g[2];
        break;
      case kSvgEllipse: {
        const bool wide = g[2] >= g[3];
        const double major = wide ? g[2] : g[3], minor = wide ? g[3] : g[2];
        d->a[0] = major;
        d->a[1] = g[0] * s;
        d->a[2] = SVG_FlipY(ctx, g[1]);
        d->a[3] = wide ? 0 : 90;
        d->a[4] = Asin(minor / major);
        d->a[5] = g[2];
        d->a[6] = g[3];
        break;
      }
      case kSvgLine:
        std::copy(g, g + 4, d->a);
        break;
      case kSvgRect: {
        double rx = have[4] ? g[4] : g[5], ry = have[5] ? g[5] : g[4];
        rx = std::max(0.0, rx) * s;
        ry = std::max(0.0, ry) * s;
        d->a[0] = g[0] * s;
        d->a[1] = d->a[0] + g[2] * s;
        d->a[2] = ctx->flipH - (g[1] + g[3]) * s;
        d->a[3] = ctx->flipH - g[1] * s;
        d->a[4] = rx;
        d->a[5] = ry;
        break;
      }
      default: break;
    }
    render = 1;
  }
  const int pushed = SVG_PushElement(ctx, record, pushCode, &matrix, render, std::move(style));
  return status != 0 ? status : pushed;
}

namespace {

// The shape's outline becomes the hotspot region of its parent element.
void MakeRegion(SvgImportContext* ctx, GrObjectHandle obj, Handle parent) {
  EngineStateFlags &= ~kEngBoundsSuspended;
  RecomputeObjectBounds(obj);
  // Only an element record keeps an information handle; the root group the
  // top-level shapes end in is an engine object with no such field.
  Handle* parentInfo = SVG_IsRecord(ctx, parent) ? &SVG_Rec(parent)->info : nullptr;
  if (SVG_EnsureInfo(obj) == 0 && SetHotspotRegionFromObject(ctx->doc, obj) == 0 && parentInfo &&
      *parentInfo) {
    ObjectInfoHeader* from = INFO_Header(OBJ_Info(obj));
    ObjectInfoHeader* to = INFO_Header(*parentInfo);
    if (from && to && from->region) {
      if (to->region) SL_DisposeHandle(to->region);
      to->region = from->region;
      from->region = nullptr;
      to->hotspotFlags |= kHotspotFlag;
    }
  }
  EngineStateFlags |= kEngBoundsSuspended;
  DeleteObject(&obj, nullptr, false);
}

}  // namespace

int SVG_EndShape(SvgImportContext* ctx, int32_t code, const char* localName) {
  SvgStackEntry* top = SVG_DrawnTop(ctx, code == kSvgPolygon ? kSvgPolyline : code);
  if (!top) return 0;
  Handle record = top->object;
  SvgElementRecord* rec = SVG_Rec(record);
  SvgRecordData* d = rec->data;
  const double scale = SVG_SetPlacement(ctx, &top->matrix);
  const double s = ctx->s;
  GrObjectHandle obj = nullptr;
  bool convert = false;
  const SegmentStyle plain{kNoKey, 1, kNoKey};
  // A dashed circle or ellipse: its dashes run as SVG runs its outline, from
  // its rightmost point down first (clockwise as it is seen); the engine's
  // ellipses run the other way from their own first point.
  if ((code == kSvgCircle || code == kSvgEllipse) && top->style->dash.kind != 0 &&
      top->style->dash.dashes[0] > 0 && IMP_ChargeObjects(1) == 0) {
    obj = ClockwiseEllipsePath(d->a[1] / s, (ctx->flipH - d->a[2]) / s, d->a[5], d->a[6]);
    if (!obj) return IMP_Status() != 0 ? IMP_Status() : kErrMemory;
    code = kSvgPath;
  }
  switch (obj ? -1 : code) {
    case -1:  // the dashed circle's path, in user units
      convert = true;
      break;
    case kSvgCircle: {
      const FloatPoint3D c{float(d->a[1]), float(d->a[2]), 0};
      if (IMP_ChargeObjects(1) == 0) obj = NewEllipseObject(nullptr, &c, 1, kNoKey, d->a[0] * s, 90, 0, 0, 360);
      break;
    }
    case kSvgEllipse: {
      const FloatPoint3D c{float(d->a[1]), float(d->a[2]), 0};
      if (IMP_ChargeObjects(1) == 0)
        obj = NewEllipseObject(nullptr, &c, 1, kNoKey, d->a[0] * s, d->a[4], d->a[3], 0, 360);
      break;
    }
    case kSvgLine: {
      const FloatPoint3D a{float(d->a[0]), float(d->a[1]), 0}, b{float(d->a[2]), float(d->a[3]), 0};
      if (IMP_ChargeObjects(1) == 0) obj = NewLineObject(&a, &b, &plain);
      convert = true;
      break;
    }
    case kSvgRect:
      if (IMP_ChargeObjects(1) == 0) obj = RoundedRect(d->a[0], d->a[1], d->a[2], d->a[3], d->a[4], d->a[5]);
      break;
    default:
      obj = d->shape;
      d->shape = nullptr;
      convert = true;
      if (obj && std::strcmp(localName, "polygon") == 0) {
        const FloatPoint3D pStart = OBJ_PathStart(obj);
        const int32_t n = OBJ_PointCount(obj);
        const FloatPoint3D last = OBJ_PathEnd(obj, n - 1);
        if (last.x != pStart.x || last.y != pStart.y) {
          const FloatPoint3D start = pStart;
          if (InsertPolylinePoint(&start, &plain, obj, n) != 0) {
            DeleteObject(&obj, nullptr, false);
            obj = nullptr;
          }
        }
      }
      break;
  }
  if (!obj) return IMP_Status() != 0 ? IMP_Status() : kErrMemory;
  // A path that encloses nothing (lines, a crosshair) has nothing to fill;
  // left with the default fill, its subpaths' joins would be filled as
  // slivers a pixel wide. (Asked before the style gives the nodes their
  // pens: until then the joins alone are without one.)
  const bool noArea = OBJ_Type(obj) == GROBJ_BEZIER && !EnclosesArea(obj);
  int status = SVG_AttachObjectInfo(ctx, obj, record);
  if (status == 0) status = SVG_ApplyStyle(ctx, top->style.get(), obj, convert, scale);
  if (status == 0 && noArea) {
    FillSpec none{};
    InitFillSpec(&none);
    SetObjectFillSpec(obj, &none);
  }
  if (status == 0) status = SVG_PlaceObject(ctx, obj);
  if (status != 0) {
    DeleteObject(&obj, nullptr, false);
    return status;
  }
  if (d->region) {
    MakeRegion(ctx, obj, rec->hdr.parent);
  } else {
    status = SVG_MoveChildren(record, obj);
    const int attached = SVG_AttachToParent(rec->hdr.parent, obj);
    if (status == 0) status = attached;
  }
  SVG_FreeElementRecord(record);
  top->object = nullptr;
  return status;
}
