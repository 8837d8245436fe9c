// curvexsect.cpp: crossings of object outlines (see curvexsect.h).
#include "engine/geometry/hittest/curvexsect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/geometry/curves/beziersamples.h"
#include "qor_common/gdi/geometry/georects.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/geometry/polyroots.h"

// Finds where the outlines of two objects meet and records each crossing as two points, one per
// object, with the parameter along it. FindIntersections rejects distant boxes, orders the pair by
// type and picks a pair routine, which walks the segments and hands them to a kernel that solves a
// linear or polynomial equation. Parameters are segment index plus local fraction on paths and
// Beziers, and fractions of a turn on ellipses. Hits reach the caller's CurveHitList through a
// Sink, which undoes the type ordering. The shared IntersectionState holds a reusable list and the
// hint that decides whether angle 0 reads as 0 or 1.
double gLineEndSnapTolerance = 0.01;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegToRad = 0.017453292519943295;

// Rounds to n decimals. The kernels round their inputs and coefficients so that terms which should
// cancel become exactly zero before the root finder sees them.
double R(int n, double x) { return GEO_RoundTo(int16_t(n), x); }

// Appends to a list, in the order of the two original objects: the pair
// routines work on the pair ordered by type, so their "first" may be the
// caller's b.
struct Sink {
  CurveHitList* out;
  bool swap;
  void Add(const CurvePoint& first, const CurvePoint& second) const {
    if (swap)
      CHL_Append(out, second, first);
    else
      CHL_Append(out, first, second);
  }
};

// Makes room for need entries, or sets the list's status and answers false. A fixed list, or one
// at its maximum, is reported as truncated and keeps the hits it has.
bool Grow(CurveHitList* l, int32_t need) {
  if (need <= l->capacity) return true;
  if (!l->grow || need > l->maxEntries) {
    l->status = kXsectTruncated;
    return false;
  }
  // Starts at 16 entries and doubles after that, so 17 needed on a capacity of 16 gives 32, but
  // never more than maxEntries.
  int32_t cap = std::min(l->maxEntries, std::max(need, l->capacity ? l->capacity * 2 : 16));
  auto* a = static_cast<CurvePoint*>(std::realloc(l->a, sizeof(CurvePoint) * size_t(cap)));
  // Each pointer is stored as soon as its realloc succeeds, because the old block is gone by then.
  // The capacity rises only once both arrays have grown, so after a failure the list is still
  // valid at its old size.
  if (a) l->a = a;
  auto* b = a ? static_cast<CurvePoint*>(std::realloc(l->b, sizeof(CurvePoint) * size_t(cap)))
              : nullptr;
  if (b) l->b = b;
  if (!a || !b) {
    l->status = kErrMemory;
    return false;
  }
  l->capacity = cap;
  return true;
}

// ---- object geometry -----------------------------------------------------

struct Cubic {
  double x[4], y[4];  // c3, c2, c1, c0
  FloatPoint p[4];
  double X(double t) const { return ((x[0] * t + x[1]) * t + x[2]) * t + x[3]; }
  double Y(double t) const { return ((y[0] * t + y[1]) * t + y[2]) * t + y[3]; }
  // The tangent F'(t) / 3.
  double DX(double t) const { return (3 * x[0] * t * t + 2 * x[1] * t + x[2]) / 3; }
  double DY(double t) const { return (3 * y[0] * t * t + 2 * y[1] * t + y[2]) / 3; }
};

Cubic MakeCubic(const FloatPoint b[4]) {
  Cubic c;
  BezierCoefficients(b[0].x, b[1].x, b[2].x, b[3].x, c.x);
  BezierCoefficients(b[0].y, b[1].y, b[2].y, b[3].y, c.y);
  for (int i = 0; i < 4; ++i) c.p[i] = b[i];
  return c;
}

bool Near(const FloatPoint& a, const FloatPoint& b, double tol) {
  return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol;
}

// Looks just for control points that sit on their end points. A straight curve with its control
// points elsewhere on the chord is not recognised and goes through the cubic kernels.
bool Straight(const FloatPoint b[4], double tol) {
  return Near(b[1], b[0], tol) && Near(b[2], b[3], tol);
}

// Vertices of a path object (types 1-4): start, then each segment's end.
int32_t PathVertices(GrObjectHandle obj, FloatPoint** out) {
  int32_t n = OBJ_PointCount(obj);
  const FloatPoint3D rStart = OBJ_PathStart(obj);
  // A 0 result, for an empty path or for want of memory, leaves *out untouched, so callers preset
  // it to null. Otherwise the caller frees the array, which has one vertex more than the path has
  // segments.
  if (n <= 0) return 0;
  auto* v = static_cast<FloatPoint*>(std::malloc(sizeof(FloatPoint) * size_t(n + 1)));
  if (!v) return 0;
  v[0] = {rStart.x, rStart.y};
  for (int32_t i = 0; i < n; ++i) {
    const FloatPoint3D e = OBJ_PathEnd(obj, i);
    v[i + 1] = {e.x, e.y};
  }
  *out = v;
  return n + 1;
}

// Segment i of a Bezier path as its four control points.
void BezierSegmentPoints(GrObjectHandle obj, int32_t i, FloatPoint b[4]) {
  auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(obj));
  const GrBezierObject* r = OBJ_Rec<GrBezierObject>(obj);
  // A node stores where its segment ends, so the start comes from the node before it, or from the
  // record for the first one.
  FloatPoint3D s = i == 0 ? r->start : nodes[i - 1].end;
  b[0] = {s.x, s.y};
  b[1] = {nodes[i].c1.x, nodes[i].c1.y};
  b[2] = {nodes[i].c2.x, nodes[i].c2.y};
  b[3] = {nodes[i].end.x, nodes[i].end.y};
}

// ---- ellipse frame -------------------------------------------------------

struct EllipseFrame {
  GrObjectHandle obj;
  // Centre, cosine and sine of the rotation, long radius, and k, the ratio of the short axis to
  // the long one.
  double cx, cy, cosr, sinr, r, k;
  // Moves the centre to the origin and turns back by the rotation. The y value is not divided by k
  // here; the kernels do that themselves.
  void ToLocal(double x, double y, double* lx, double* ly) const {
    double dx = x - cx, dy = y - cy;
    *lx = dx * cosr + dy * sinr;
    *ly = -dx * sinr + dy * cosr;
  }
  // The inverse direction, from a fraction of a turn to a world point: without rotation, f = 0.25
  // gives (cx, cy + k * r).
  FloatPoint AtFraction(double f) const {
    double a = f * kTwoPi;
    double ex = r * std::cos(a), ey = k * r * std::sin(a);
    return {float(cx + ex * cosr - ey * sinr), float(cy + ex * sinr + ey * cosr)};
  }
};

EllipseFrame MakeFrame(GrObjectHandle obj) {
  const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
  EllipseFrame f;
  f.obj = obj;
  f.cx = e->centre.x;
  f.cy = e->centre.y;
  double rho = R(5, e->rotation * kDegToRad);
  f.cosr = R(8, std::cos(rho));
  f.sinr = R(8, std::sin(rho));
  f.r = R(4, e->radius);
  f.k = std::sin(e->tilt * kDegToRad);
  // The kernels divide by k, so it must not be zero.
  if (std::fabs(f.k) < 1e-9) f.k = 1e-9;  // an edge-on ellipse: a line
  return f;
}

// The 0 / 360 rule: a fraction of exactly 0 or 1 takes the end that an arc
// segment actually contains.
double ZeroOrFull(GrObjectHandle ellipse, double f) {
  // An arc of 270..360 contains 360 but not 0, so a fraction of 0 becomes 1 there. On a full
  // ellipse both ends are contained and 0 wins.
  if (f != 0 && f != 1) return f;
  if (ArcContainsFraction(ellipse, 0)) return 0;
  if (ArcContainsFraction(ellipse, 1)) return 1;
  return f;
}

// ---- kernels -------------------------------------------------------------

double LineParameterOfPoint(double dx, double dy, const FloatPoint& p0, double x, double y) {
  // Divides by x unless the line is nearly vertical, then by y. A line too short in both gets
  // 32767, which lies outside 0..1 and makes the caller drop the hit.
  if (std::fabs(dx) >= 0.0001) return R(5, (x - p0.x) / dx);
  if (std::fabs(dy) >= 0.0001) return R(5, (y - p0.y) / dy);
  return 32767;
}

void SegmentBezier(const FloatPoint& p0, const FloatPoint& p1, const FloatPoint b[4], int32_t li,
                   int32_t bi, int flags, const Sink& sink) {
  // Putting the cubic into the line's equation dx * (Y - p0.y) - dy * (X - p0.x) = 0 leaves a
  // cubic in t. For the line (0,0)-(10,0) that is 10 * Y(t) = 0.
  double dx = R(3, double(p1.x) - p0.x), dy = R(3, double(p1.y) - p0.y);
  Cubic c = MakeCubic(b);
  PolynomialRecord poly{};
  poly.count = 4;
  for (int i = 0; i < 4; ++i) {
    double k = -dy * R(3, c.x[i]) + dx * R(3, c.y[i]);
    if (i == 3) k += dy * p0.x - dx * p0.y;
    // Cubic keeps its highest power first and PolynomialRecord its lowest, hence the reversed
    // index.
    poly.coefficients[3 - i] = R(10, k);
  }
  // A cubic term more than 10000 times smaller than the next two is dropped: its extra root lies
  // far outside 0..1, and the quadratic is easier to solve. With k3 = 1e-6 the other two must
  // exceed 0.01.
  double k3 = poly.coefficients[3];
  if (std::fabs(k3) >= 1e-7 && std::fabs(k3) < 1 &&
      std::fabs(poly.coefficients[2] / k3) > 10000 && std::fabs(poly.coefficients[1] / k3) > 10000)
    poly.count = 3;
  RootList roots{};
  double start = 1, lower = -1;
  if (GEO_PolynomialRoots(&poly, &roots, &start, &lower) < 0) return;
  for (int32_t i = 0; i < roots.count; ++i) {
    double t = roots.roots[i];
    if (t == kGeoNoValue) continue;
    // A root slightly outside 0..1 is pulled onto the end, so that t = -0.004 gives a hit at the
    // end point instead of none. This has to happen before the range test below.
    if (t >= -0.01 && t < 0) {
      FloatPoint q{float(c.X(0)), float(c.Y(0))};
      if (Near(q, b[0], (flags & 1) ? 0.1 : 0.01)) t = 0;
    } else if (t > 1 && t <= 1.01) {
      FloatPoint q{float(c.X(1)), float(c.Y(1))};
      if (Near(q, b[3], (flags & 2) ? 0.1 : 0.01)) t = 1;
    }
    if (t < 0 || t > 1) continue;
    double x = c.X(t), y = c.Y(t);
    double u = LineParameterOfPoint(dx, dy, p0, x, y);
    // The same for the line, where the point moves to the end as well. The tolerance is a fraction
    // of the segment: 0.01 on a segment 200 long reaches 2 units.
    if (u >= -gLineEndSnapTolerance && u < 0) {
      u = 0;
      x = p0.x, y = p0.y;
    } else if (u > 1 && u <= 1 + gLineEndSnapTolerance) {
      u = 1;
      x = R(5, p1.x), y = R(5, p1.y);
    }
    if (u < 0 || u > 1) continue;
    CurvePoint pl{float(x), float(y), R(5, li + u)}, pb{float(x), float(y), R(5, bi + t)};
    sink.Add(pl, pb);
  }
}

// Crossings of the line through (px, py) with direction (dx, dy) and the
// cubic: parameters and points into t/xs/ys; returns how many. With
// closest, only the one nearest the point along the line.
int LineCubic(double px, double py, double dx, double dy, const Cubic& c, bool closest,
              double* ts, double* xs, double* ys) {
  PolynomialRecord poly{};
  poly.count = 4;
  for (int i = 0; i < 4; ++i) {
    // The same line equation as in SegmentBezier, with the line given as a point and a direction
    // and with unrounded inputs.
    double k = -dy * c.x[i] + dx * c.y[i];
    if (i == 3) k += dy * px - dx * py;
    poly.coefficients[3 - i] = R(10, k);
  }
  RootList roots{};
  double start = 1, lower = -1;
  if (GEO_PolynomialRoots(&poly, &roots, &start, &lower) < 0) return 0;
  int n = 0;
  double best = 1e300;
  for (int32_t i = 0; i < roots.count; ++i) {
    double t = roots.roots[i];
    if (t == kGeoNoValue || t < 0 || t > 1) continue;
    double x = c.X(t), y = c.Y(t), d;
    // The distance is measured in lengths of (dx, dy), not in world units, and without sign, so
    // both directions from the point count alike.
    if (std::fabs(dx) >= 0.0001)
      d = std::fabs((x - px) / dx);
    else if (std::fabs(dy) >= 0.0001)
      d = std::fabs((y - py) / dy);
    else
      d = 32767;
    t = R(5, t);
    // With closest the arrays hold at most one entry. Otherwise crossings less than one direction
    // length away are kept; a cubic has at most three roots, which is the size callers give the
    // arrays.
    if (closest) {
      if (d < best) {
        best = d;
        ts[0] = t, xs[0] = x, ys[0] = y;
        n = 1;
      }
    } else if (d < 1) {
      ts[n] = t, xs[n] = x, ys[n] = y;
      ++n;
    }
  }
  return n;
}

// Projects (x, y) onto the cubic along the normal of its chord; true when
// the found point is within tol of the given one (which it then replaces).
bool PointOnCubic(const Cubic& c, double* x, double* y, double* t, double tol) {
  // The sum of c3, c2 and c1 is the chord from the first point to the last, and (-y, x) turns it
  // by a right angle: a chord of (4, 0) gives the normal (0, 4).
  double nx = -(c.y[0] + c.y[1] + c.y[2]), ny = c.x[0] + c.x[1] + c.x[2];
  double ts[3], xs[3], ys[3];
  if (LineCubic(*x, *y, nx, ny, c, true, ts, xs, ys) != 1) return false;
  // On failure x, y and t keep the caller's values; they are replaced on success alone.
  if (std::fabs(xs[0] - *x) > tol || std::fabs(ys[0] - *y) > tol) return false;
  *x = xs[0], *y = ys[0], *t = ts[0];
  return true;
}

struct Cand {
  double x, y, t;
};

// Sorts by t, drops candidates within 0.0001 of the last one kept, then thins to 21, the number of
// starting samples. That limit bounds what the next Refine can write to 63 entries.
int Tidy(Cand* c, int n) {
  std::sort(c, c + n, [](const Cand& a, const Cand& b) { return a.t < b.t; });
  int k = 0;
  for (int i = 0; i < n; ++i)
    if (k == 0 || std::fabs(c[i].t - c[k - 1].t) >= 0.0001) c[k++] = c[i];
  while (k > 21) {
    int at = 1;
    double gap = 1e300;
    // Finds the closest pair of neighbours and removes the later one. The search starts at 1, so
    // the first candidate is never the one removed.
    for (int i = 1; i < k; ++i)
      if (c[i].t - c[i - 1].t < gap) gap = c[i].t - c[i - 1].t, at = i;
    std::memmove(c + at, c + at + 1, sizeof(Cand) * size_t(k - at - 1));
    --k;
  }
  return k;
}

// Candidates on F (parameters of F) become candidates on G.
int Refine(const Cubic& f, Cand* in, int n, const Cubic& g, bool closest, Cand* out) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    Cand c = in[i];
    double t;
    // A candidate already on g just gets its parameter on g. The others are moved along the
    // tangent of f to where that line meets g, a step like Newton's method that draws near to a
    // real crossing when repeated.
    if (PointOnCubic(g, &c.x, &c.y, &t, 0.0001)) {
      out[m++] = {c.x, c.y, t};
      continue;
    }
    double ts[3], xs[3], ys[3];
    int k = LineCubic(in[i].x, in[i].y, f.DX(in[i].t), f.DY(in[i].t), g, closest, ts, xs, ys);
    for (int j = 0; j < k; ++j) out[m++] = {xs[j], ys[j], ts[j]};
  }
  // The results carry parameters of g, so the next call must have the two curves exchanged.
  return Tidy(out, m);
}

void SegmentsInto(const FloatPoint& p1, const FloatPoint& p2, const FloatPoint& q1,
                  const FloatPoint& q2, int32_t ip, int32_t iq, const Sink& sink) {
  CurvePoint a, b;
  if (IntersectSegments(p1, p2, q1, q2, &a, &b, ip, iq)) sink.Add(a, b);
}

// Moves an end-near parameter to the segment end when both curves meet
// there nearly tangentially.
void SnapEnds(const Cubic& f, const Cubic& g, double* tf, double* tg, double* x, double* y) {
  double ff = *tf, fg = *tg;
  // Both parameters must lie within 0.1 of an end of their segment, so crossings in the interior
  // are left alone.
  bool endF = ff < 0.1 || ff > 0.9, endG = fg < 0.1 || fg > 0.9;
  if (!endF || !endG) return;
  double ef = ff < 0.5 ? 0 : 1, eg = fg < 0.5 ? 0 : 1;
  if (std::fabs(ff - ef) < 0.0001 && std::fabs(fg - eg) < 0.0001) return;
  // The cross product of the end tangents is near zero when the curves touch almost in parallel.
  // The position along the curves is then poorly determined, and the shared end point is the
  // better answer.
  double cross = g.DY(eg) * f.DX(ef) - g.DX(eg) * f.DY(ef);
  if (std::fabs(cross) >= 0.1) return;
  // Only when the two ends are one point.
  if (std::fabs(f.X(ef) - g.X(eg)) > 0.01 || std::fabs(f.Y(ef) - g.Y(eg)) > 0.01) return;
  *tf = ef, *tg = eg;
  *x = f.X(ef), *y = f.Y(ef);
}

void BezierPair(const FloatPoint bx[4], const FloatPoint by[4], int32_t ix, int32_t iy,
                const Sink& sink) {
  FloatBounds hx, hy;
  auto hull = [](const FloatPoint b[4], FloatBounds* out) {
    float x0 = b[0].x, x1 = b[0].x, y0 = b[0].y, y1 = b[0].y;
    for (int i = 1; i < 4; ++i)
      x0 = std::min(x0, b[i].x), x1 = std::max(x1, b[i].x), y0 = std::min(y0, b[i].y),
      y1 = std::max(y1, b[i].y);
    *out = {y0, x0, y1, x1};
  };
  // A Bezier lies within the hull of its control points, so disjoint boxes of these rule out a
  // crossing at little cost.
  hull(bx, &hx);
  hull(by, &hy);
  if (!GEO_BoundsOverlap(&hx, &hy)) return;
  auto sampled = [](const FloatPoint b[4], FloatBounds* out) {
    BezierSamples s;
    // The second test takes tighter boxes from 21 points on each curve, widened by half the
    // largest step between neighbours to allow for the curve between the samples.
    s.count = 21;
    EvalBezierPoints(&s, &b[0], &b[1], &b[2], &b[3]);
    double x0 = s.x[0], x1 = x0, y0 = s.y[0], y1 = y0, step = 0;
    for (int i = 1; i < 21; ++i) {
      x0 = std::min(x0, s.x[i]), x1 = std::max(x1, s.x[i]);
      y0 = std::min(y0, s.y[i]), y1 = std::max(y1, s.y[i]);
      step = std::max({step, std::fabs(s.x[i] - s.x[i - 1]), std::fabs(s.y[i] - s.y[i - 1])});
    }
    double g = step / 2;
    *out = {float(y0 - g), float(x0 - g), float(y1 + g), float(x1 + g)};
  };
  sampled(bx, &hx);
  sampled(by, &hy);
  if (!GEO_BoundsOverlap(&hx, &hy)) return;
  // The curve with the smaller box drives the candidates.
  bool swap = (hy.maxX - hy.minX) + (hy.maxY - hy.minY) < (hx.maxX - hx.minX) + (hx.maxY - hx.minY);
  const FloatPoint* X = swap ? by : bx;
  const FloatPoint* Y = swap ? bx : by;
  int32_t iX = swap ? iy : ix, iY = swap ? ix : iy;
  // When the curves trade places the sink is flipped once more; if the caller's sink was flipped
  // already, the two cancel out.
  Sink s{sink.out, sink.swap != swap};
  bool same = true, reversed = true;
  for (int i = 0; i < 4; ++i) {
    same = same && Near(X[i], Y[i], 0.0001);
    reversed = reversed && Near(X[i], Y[3 - i], 0.0001);
  }
  // Coinciding curves meet everywhere, so just the two ends are reported. With reversed curves, iX
  // = 2 and iY = 5 the hits pair 2 with 6 and 3 with 5.
  if (same || reversed) {
    for (int e = 0; e < 2; ++e) {
      FloatPoint p = X[e * 3];
      double ty = same ? e : 1 - e;
      s.Add({p.x, p.y, double(iX + e)}, {p.x, p.y, iY + ty});
    }
    return;
  }
  bool sx = Straight(X, 0.0001), sy = Straight(Y, 0.0001);
  if (sx && sy) return SegmentsInto(X[0], X[3], Y[0], Y[3], iX, iY, s);
  if (sx) return SegmentBezier(X[0], X[3], Y, iX, iY, 0, s);
  // SegmentBezier reports the line first, and here the line is Y, so the sink is flipped to put X
  // first again.
  if (sy) return SegmentBezier(Y[0], Y[3], X, iY, iX, 0, Sink{s.out, !s.swap});

  Cubic cx = MakeCubic(X), cy = MakeCubic(Y);
  // Each candidate yields at most three crossings before tidying.
  Cand a[kBezierMaxSamples * 3], b[kBezierMaxSamples * 3];
  int n = 0;
  // The search starts from 21 evenly spaced points of X, at steps of 0.05 in t.
  for (int i = 0; i <= 20; ++i) {
    double t = i * 0.05;
    a[n++] = {cx.X(t), cx.Y(t), t};
  }
  // Each round goes from X to Y and back, so a holds parameters of X again at its end. The first
  // pass keeps several crossings per tangent so that separate hits are not lost early; later
  // passes follow the nearest one.
  for (int round = 0; round < 3; ++round) {
    int m = Refine(cx, a, n, cy, round > 0, b);
    n = Refine(cy, b, m, cx, true, a);
  }
  for (int i = 0; i < n; ++i) {
    double x = a[i].x, y = a[i].y, ty = 0, tx = a[i].t;
    // Candidates that did not settle are dropped here: the point of X must lie within 0.01 of Y.
    // This also yields the parameter on Y.
    if (!PointOnCubic(cy, &x, &y, &ty, 0.01)) continue;
    double px = a[i].x, py = a[i].y;
    SnapEnds(cx, cy, &tx, &ty, &px, &py);
    // At an end of X both entries get the same point, so that the two objects can be joined there
    // without a gap.
    if (tx == 0 || tx == 1) x = px, y = py;
    s.Add({float(px), float(py), R(5, iX + tx)}, {float(x), float(y), R(5, iY + ty)});
  }
}

void SegmentEllipse(FloatPoint a, FloatPoint b, const EllipseFrame& e, int32_t si, int flags,
                    const Sink& sink) {
  double ax, ay, bx, by;
  e.ToLocal(R(3, a.x - e.cx) + e.cx, R(3, a.y - e.cy) + e.cy, &ax, &ay);
  e.ToLocal(R(3, b.x - e.cx) + e.cx, R(3, b.y - e.cy) + e.cy, &bx, &by);
  // Dividing y by k turns the ellipse into a circle of radius r, and a straight segment stays
  // straight with its parameter t unchanged.
  ax = R(4, ax), ay = R(4, ay / e.k), bx = R(4, bx), by = R(4, by / e.k);
  double r = e.r;
  auto onto = [r](double* x, double* y) {
    double ang = std::atan2(*y, *x);
    if (std::fabs(ang) < 0.001) ang = 0;
    if (std::fabs(std::fabs(ang) - M_PI) < 0.001) ang = M_PI;
    *x = r * std::cos(ang), *y = r * std::sin(ang);
  };
  // An end within 0.001 of the circle is put exactly on it, so that rounding cannot lose the root
  // there. Failing that, a vertical segment at x = r or -r is made an exact tangent, which could
  // otherwise just miss the circle.
  if (std::fabs(std::hypot(ax, ay) - r) < 0.001)
    onto(&ax, &ay);
  else if (std::fabs(std::hypot(bx, by) - r) < 0.001)
    onto(&bx, &by);
  else if (std::fabs(ax - bx) < 0.001 && std::fabs(std::fabs(ax) - r) < 0.001)
    ax = bx = ax < 0 ? -r : r;
  double dx = R(8, bx - ax), dy = R(8, by - ay);
  PolynomialRecord poly{};
  poly.count = 3;
  // The coefficients of |a + t * d|^2 = r^2. For a = (-10, 0), b = (10, 0) and r = 5 this is 400
  // t^2 - 400 t + 75 = 0, with t = 0.25 and 0.75.
  poly.coefficients[0] = R(8, ax * ax + ay * ay - r * r);
  poly.coefficients[1] = R(8, 2 * (dx * ax + dy * ay));
  poly.coefficients[2] = R(8, dx * dx + dy * dy);
  RootList roots{};
  double start = 1;
  if (GEO_PolynomialRoots(&poly, &roots, &start, nullptr) < 0) return;
  for (int32_t i = 0; i < roots.count; ++i) {
    double t = roots.roots[i];
    if (t == kGeoNoValue) continue;
    t = R(4, t);
    // Only the outer ends of a path reach out by 0.01; at an inner joint the neighbouring segment
    // takes over.
    if ((flags & 1) && t >= -0.01 && t < 0) t = 0;
    if ((flags & 2) && t > 1 && t <= 1.01) t = 1;
    if (t < 0 || t > 1) continue;
    // Multiplying by k undoes the stretch, as EllipseFractionOfPoint expects a point in the
    // unstretched local frame.
    double x = R(5, ax + t * dx), y = R(5, (ay + t * dy) * e.k);
    double f = EllipseFractionOfPoint(x, y, r, e.k);
    if (f < 0) continue;
    f = ZeroOrFull(e.obj, f);
    // The equation covers the full ellipse, so hits on parts that the object's arcs leave out are
    // removed here.
    if (!ArcContainsFraction(e.obj, f)) continue;
    // The point is computed afresh from the fraction, so both entries hold one and the same point
    // on the ellipse.
    FloatPoint p = e.AtFraction(f);
    sink.Add({p.x, p.y, si + t}, {p.x, p.y, f});
  }
}

// X(t)^2 + Y(t)^2 / k^2 - r^2 over one cubic in the ellipse's frame.
void EllipseBezier(const EllipseFrame& e, const FloatPoint b[4], int32_t bi, const Sink& sink) {
  FloatPoint l[4];
  // Moving and turning the control points moves and turns the curve, so the parameter t still
  // belongs to the original segment.
  for (int i = 0; i < 4; ++i) {
    double x, y;
    e.ToLocal(b[i].x, b[i].y, &x, &y);
    l[i] = {float(x), float(y)};
  }
  Cubic c = MakeCubic(l);
  PolynomialRecord poly{};
  // Squaring a cubic gives degree 6, hence seven coefficients.
  poly.count = 7;
  double ik2 = 1 / (e.k * e.k);
  // Terms i and j have the powers 3 - i and 3 - j, so their product belongs to the power 6 - i -
  // j: i = 1 and j = 2 add to t^3.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      poly.coefficients[6 - i - j] += c.x[i] * c.x[j] + c.y[i] * c.y[j] * ik2;
  poly.coefficients[0] -= e.r * e.r;
  for (int i = 0; i < 7; ++i) poly.coefficients[i] = R(10, poly.coefficients[i]);
  RootList roots{};
  double start = 1;
  if (GEO_PolynomialRoots(&poly, &roots, &start, nullptr) < 0) return;
  double seen[8];
  int nseen = 0;
  for (int32_t i = 0; i < roots.count; ++i) {
    double t = roots.roots[i];
    if (t == kGeoNoValue || t < -1e-6 || t > 1 + 1e-6) continue;
    t = std::clamp(t, 0.0, 1.0);
    bool dup = false;
    // A tangent touch is a double root and may be found twice; it is reported once.
    for (int j = 0; j < nseen; ++j) dup = dup || std::fabs(seen[j] - t) < 0.0001;
    if (dup) continue;
    seen[nseen++] = t;
    double f = EllipseFractionOfPoint(R(5, c.X(t)), R(5, c.Y(t)), e.r, e.k);
    if (f < 0) continue;
    f = ZeroOrFull(e.obj, f);
    if (!ArcContainsFraction(e.obj, f)) continue;
    FloatPoint p = e.AtFraction(f);
    sink.Add({p.x, p.y, R(5, f)}, {p.x, p.y, R(5, bi + t)});
  }
}

// ---- pair routines (first has the lower type) ----------------------------

void Polylines(GrObjectHandle p, GrObjectHandle q, const Sink& sink) {
  FloatPoint *vp = nullptr, *vq = nullptr;
  int32_t np = PathVertices(p, &vp), nq = PathVertices(q, &vq);
  // Boxes are compared first only when q has more than 30 segments; below that the plain segment
  // test is used directly.
  bool boxes = nq - 1 > 30;
  for (int32_t i = 0; i + 1 < np; ++i)
    for (int32_t j = 0; j + 1 < nq; ++j) {
      if (boxes) {
        FloatBounds a, b;
        GEO_SetBounds(vp[i].y, vp[i].x, vp[i + 1].y, vp[i + 1].x, &a);
        GEO_SetBounds(vq[j].y, vq[j].x, vq[j + 1].y, vq[j + 1].x, &b);
        if (!GEO_BoundsOverlap(&a, &b)) continue;
      }
      SegmentsInto(vp[i], vp[i + 1], vq[j], vq[j + 1], i, j, sink);
    }
  std::free(vp);
  std::free(vq);
}

void PolylineEllipse(GrObjectHandle p, GrObjectHandle e, const Sink& sink) {
  FloatPoint* v = nullptr;
  int32_t n = PathVertices(p, &v);
  EllipseFrame f = MakeFrame(e);
  // Bit 1 marks the first segment and bit 2 the last, so a path of one segment gets both. An empty
  // path yields no vertices and the loop does not run.
  for (int32_t i = 0; i + 1 < n; ++i)
    SegmentEllipse(v[i], v[i + 1], f, i, (i == 0 ? 1 : 0) | (i + 2 == n ? 2 : 0), sink);
  std::free(v);
}

void PolylineBezier(GrObjectHandle p, GrObjectHandle z, const Sink& sink) {
  FloatPoint* v = nullptr;
  int32_t n = PathVertices(p, &v);
  int32_t m = OBJ_PointCount(z);
  for (int32_t i = 0; i + 1 < n; ++i)
    for (int32_t j = 0; j < m; ++j) {
      FloatPoint b[4];
      BezierSegmentPoints(z, j, b);
      if (Straight(b, 0.01))
        SegmentsInto(v[i], v[i + 1], b[0], b[3], i, j, sink);
      else
        SegmentBezier(v[i], v[i + 1], b, i, j, (j == 0 ? 1 : 0) | (j + 1 == m ? 2 : 0), sink);
    }
  std::free(v);
}

void EllipseBeziers(GrObjectHandle e, GrObjectHandle z, const Sink& sink) {
  EllipseFrame f = MakeFrame(e);
  int32_t m = OBJ_PointCount(z);
  for (int32_t j = 0; j < m; ++j) {
    FloatPoint b[4];
    BezierSegmentPoints(z, j, b);
    // SegmentEllipse reports the line first, while here the ellipse is the first object, so the
    // sink is flipped for straight segments. EllipseBezier already reports the ellipse first.
    if (Straight(b, 0.01))
      SegmentEllipse(b[0], b[3], f, j, (j == 0 ? 1 : 0) | (j + 1 == m ? 2 : 0),
                     Sink{sink.out, !sink.swap});
    else
      EllipseBezier(f, b, j, sink);
  }
}

void Beziers(GrObjectHandle p, GrObjectHandle q, const Sink& sink) {
  // A crossing at a joint can be found from both neighbouring segments, as t = 1 of one and t = 0
  // of the next. Both give the same parameter, which RemoveDuplicateIntersections merges once the
  // list is sorted.
  int32_t n = OBJ_PointCount(p), m = OBJ_PointCount(q);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < m; ++j) {
      FloatPoint a[4], b[4];
      BezierSegmentPoints(p, i, a);
      BezierSegmentPoints(q, j, b);
      BezierPair(a, b, i, j, sink);
    }
}

double PolyAt(const PolynomialRecord& p, double x) {
  double v = 0;
  for (int i = p.count - 1; i >= 0; --i) v = v * x + p.coefficients[i];
  return v;
}

// Real roots of p in lo..hi where it changes sign, appended to *roots (up
// to its capacity), by bisection on a fine sampling.
void BracketRoots(const PolynomialRecord& p, double lo, double hi, RootList* roots) {
  constexpr int kSteps = 512;
  double x0 = lo, f0 = PolyAt(p, lo);
  for (int i = 1; i <= kSteps; ++i) {
    double x1 = lo + (hi - lo) * i / kSteps, f1 = PolyAt(p, x1);
    // A zero at the left end of a step counts as a root as well; the bisection then stops at once
    // with a = x0.
    if (f0 == 0 || (f0 < 0) != (f1 < 0)) {
      double a = x0, b = x1, fa = f0;
      for (int k = 0; k < 60 && fa != 0; ++k) {
        double m = (a + b) / 2, fm = PolyAt(p, m);
        if ((fa < 0) == (fm < 0))
          a = m, fa = fm;
        else
          b = m;
      }
      if (roots->count < kPolyMaxCoefficients - 1) roots->roots[roots->count++] = a;
    }
    x0 = x1, f0 = f1;
  }
}

// Two ellipses, both taken into the frame of q: a point of p at angle phi,
// put into q's equation x^2 + y^2 / k2^2 = r2^2, gives after eliminating
// cos(phi) a quartic in s = sin(phi). Squaring brings in false roots; each
// candidate angle is kept only when its point really lies on q.
void Ellipses(GrObjectHandle p, GrObjectHandle q, const Sink& sink) {
  const GrEllipseObject* ep = OBJ_Rec<GrEllipseObject>(p);
  const GrEllipseObject* eq = OBJ_Rec<GrEllipseObject>(q);
  double delta = R(4, R(3, double(ep->rotation) - eq->rotation) * kDegToRad);
  double cd = R(7, std::cos(delta)), sd = R(7, std::sin(delta));
  double rq = R(4, eq->rotation * kDegToRad);
  double cq = R(7, std::cos(rq)), sq = R(7, std::sin(rq));
  // The centre of p seen from q, first shifted and then turned back by q's rotation.
  double ox = double(ep->centre.x) - eq->centre.x, oy = double(ep->centre.y) - eq->centre.y;
  double cx = R(4, ox * cq + oy * sq), cy = R(4, -ox * sq + oy * cq);
  double r1 = R(5, ep->radius), r2 = R(5, eq->radius);
  double k1 = R(10, std::sin(ep->tilt * kDegToRad)), k2 = R(10, std::sin(eq->tilt * kDegToRad));
  if (std::fabs(k2) < 1e-9 || r2 <= 0 || r1 <= 0) return;
  double w = 1 / (k2 * k2);
  // X = cx + A cos + B sin, Y = cy + C cos + D sin.
  double A = r1 * cd, B = -k1 * r1 * sd, C = r1 * sd, D = k1 * r1 * cd;
  double P = A * A + w * C * C, Q = B * B + w * D * D;
  if (std::fabs(P - Q) < 0.001) Q = P;  // a circle against a circle: no s^2 term
  double Rr = 2 * (A * B + w * C * D), S = 2 * (cx * A + w * cy * C);
  double T = 2 * (cx * B + w * cy * D), U = cx * cx + w * cy * cy - r2 * r2;
  // With G(s) = g2 s^2 + g1 s + g0 the equation reads G(s) + cos(phi) * (Rr s + S) = 0, where
  // cos^2 was replaced by 1 - s^2.
  double g2 = Q - P, g1 = T, g0 = P + U;
  PolynomialRecord poly{};
  if (std::fabs(Rr) < 1e-9 && std::fabs(S) < 1e-9) {
    // No cos term: G(s) = 0 directly (its square would only double the roots).
    poly.count = 3;
    poly.coefficients[0] = R(10, g0);
    poly.coefficients[1] = R(10, g1);
    poly.coefficients[2] = R(10, g2);
  } else {
    poly.count = 5;
    // The coefficients of G(s)^2 - (1 - s^2) * (Rr s + S)^2, which no longer contains the cosine.
    poly.coefficients[4] = R(10, g2 * g2 + Rr * Rr);
    poly.coefficients[3] = R(10, 2 * g2 * g1 + 2 * Rr * S);
    poly.coefficients[2] = R(10, g1 * g1 + 2 * g2 * g0 - Rr * Rr + S * S);
    poly.coefficients[1] = R(10, 2 * g1 * g0 - 2 * Rr * S);
    poly.coefficients[0] = R(10, g0 * g0 - S * S);
  }
  // The root finder takes poly through a pointer that lets it write, so a copy keeps the
  // coefficients for BracketRoots.
  PolynomialRecord kept = poly;
  RootList roots{};
  double start = 1, lower = -1;
  if (GEO_PolynomialRoots(&poly, &roots, &start, poly.count == 5 ? &lower : nullptr) < 0) return;
  // Newton's method from s = 1 can stall on a complex pair near 1 and then
  // gives up on every further root; the crossings are still there. Any
  // unfound root is looked for again by bracketing sign changes over the
  // only range that matters, -1..1.
  bool lost = false;
  for (int32_t i = 0; i < roots.count; ++i) lost = lost || roots.roots[i] == kGeoNoValue;
  // The range reaches 0.0005 beyond 1 on both sides to match the tolerance below. Roots found a
  // second time are caught by the seen list.
  if (lost) BracketRoots(kept, -1.0005, 1.0005, &roots);
  EllipseFrame fq = MakeFrame(q);
  double seen[8];
  int nseen = 0;
  for (int32_t i = 0; i < roots.count; ++i) {
    double s = roots.roots[i];
    if (s == kGeoNoValue) continue;
    if (std::fabs(s) > 1) {
      if (std::fabs(s) - 1 > 0.0005) continue;
      s = s < 0 ? -1 : 1;
    }
    double as = std::asin(s) / kTwoPi;
    // Two angles share one sine: s = 0.5 gives 30 and 150 degrees, the fractions 0.08333 and
    // 0.41667. A negative arcsine is moved up by a full turn.
    double cand[2] = {R(5, as < 0 ? as + 1 : as), R(5, 0.5 - as)};
    for (int c = 0; c < 2; ++c) {
      // At s = 1 or -1 both angles are the same, so the second is skipped.
      if (c == 1 && std::fabs(cand[1] - cand[0]) < 0.00001) break;
      double f1 = cand[c], phi = f1 * kTwoPi;
      double X = cx + A * std::cos(phi) + B * std::sin(phi);
      double Y = cy + C * std::cos(phi) + D * std::sin(phi);
      double f2 = EllipseFractionOfPoint(R(5, X), R(5, Y), r2, k2);
      // This is where false roots fall out: their point on p does not satisfy q's equation, and
      // EllipseFractionOfPoint answers -1.
      if (f2 < 0) continue;
      f1 = ZeroOrFull(p, f1);
      f2 = ZeroOrFull(q, f2);
      if (!ArcContainsFraction(p, f1) || !ArcContainsFraction(q, f2)) continue;
      bool dup = false;
      for (int j = 0; j < nseen; ++j) dup = dup || std::fabs(seen[j] - f1) < 0.00001;
      if (dup) continue;  // a tangent touch found from both of its roots
      if (nseen < 8) seen[nseen++] = f1;
      FloatPoint pt = fq.AtFraction(f2);
      sink.Add({pt.x, pt.y, f1}, {pt.x, pt.y, f2});
    }
  }
}

// A polyline against the triangle edges of a mesh, projected into 2-D by
// the current Matrix4; the mesh side's t is the triangle index plus the
// position along the crossed edge.
void PolylineMesh(GrObjectHandle p, GrObjectHandle m, const Sink& sink) {
  const MeshHeader* mh = OBJ_Rec<GrMeshObject>(m)->mesh;
  if (!mh || !mh->triangles || !mh->points) return;
  auto* tris = static_cast<const MeshTriangle*>(SL_HandleData(mh->triangles));
  auto* pts = static_cast<const FloatPoint3D*>(SL_HandleData(mh->points));
  // Counts are checked against what the handles hold: a record that claims
  // more than it has is read only as far as it goes.
  int32_t nt = std::min<int64_t>(mh->triangleCount, SL_GetHandleSize(mh->triangles) /
                                                        int64_t(sizeof(MeshTriangle)));
  int32_t np = std::min<int64_t>(mh->pointCount,
                                 SL_GetHandleSize(mh->points) / int64_t(sizeof(FloatPoint3D)));
  FloatPoint* v = nullptr;
  int32_t n = PathVertices(p, &v);
  for (int32_t t = 0; t < nt; ++t) {
    FloatPoint q[3];
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
      int32_t idx = tris[t].vertex[k];
      // One index out of range skips the whole triangle, so pts is not read past its end.
      if (idx < 0 || idx >= np) {
        ok = false;
        break;
      }
      MTX_ProjectPoint2(&pts[idx], &q[k]);
    }
    if (!ok) continue;
    for (int k = 0; k < 3; ++k) {
      const FloatPoint &e0 = q[k], &e1 = q[(k + 1) % 3];
      FloatBounds be;
      GEO_SetBounds(e0.y, e0.x, e1.y, e1.x, &be);
      for (int32_t i = 0; i + 1 < n; ++i) {
        FloatBounds bs;
        GEO_SetBounds(v[i].y, v[i].x, v[i + 1].y, v[i + 1].x, &bs);
        if (!GEO_BoundsOverlap(&bs, &be)) continue;
        // The mesh parameter does not tell which of the three edges was hit, and an edge shared by
        // two triangles gives a hit for each of them.
        SegmentsInto(v[i], v[i + 1], e0, e1, i, t, sink);
      }
    }
  }
  std::free(v);
}

// Null until InitContourWorkspace has run. EllipseFractionOfPoint reads it without creating it and
// treats null as no hint.
IntersectionState* gState = nullptr;

}  // namespace

// ---- lists -------------------------------------------------------------------

CurveHitList CHL_Fixed(CurvePoint* a, CurvePoint* b, int32_t cap) {
  // The arrays stay the caller's: CHL_Free does not free them. Either may be null when just one
  // side is wanted, since CHL_Append skips a null array. A negative capacity becomes 0.
  return CurveHitList{a, b, 0, std::max(cap, 0), std::max(cap, 0), false, kNoErr};
}

CurveHitList CHL_Growing(int32_t maxEntries) {
  // Starts without memory; the arrays are allocated by the first append.
  return CurveHitList{nullptr, nullptr, 0, 0, maxEntries, true, kNoErr};
}

void CHL_Free(CurveHitList* list) {
  if (list->grow) {
    std::free(list->a);
    std::free(list->b);
    list->a = list->b = nullptr;
    list->capacity = 0;
  }
  // A growing list can be filled again after this, but its status is kept and must be reset by
  // whoever reuses it.
  list->count = 0;
}

bool CHL_Append(CurveHitList* list, const CurvePoint& a, const CurvePoint& b) {
  // When no room can be made the hit is lost and the reason stays in the list's status.
  if (!Grow(list, list->count + 1)) return false;
  if (list->a) list->a[list->count] = a;
  if (list->b) list->b[list->count] = b;
  ++list->count;
  return true;
}

int InitContourWorkspace() {
  // Calling it again is harmless and keeps the existing state.
  if (gState) return kNoErr;
  auto* s = static_cast<IntersectionState*>(std::calloc(1, sizeof(IntersectionState)));
  if (!s) return kErrMemory;
  s->results = CHL_Growing(kIxsMaxEntries);
  if (!Grow(&s->results, kIxsInitialEntries)) {
    std::free(s);
    return kErrMemory;
  }
  // With a negative hint the positive x axis reads as fraction 0; a value above 0.5 makes it read
  // as 1.
  s->zeroAngleHint = -1.0;
  s->markers[0] = s->markers[1] = -1;
  gState = s;
  return kNoErr;
}

// Creates the state on first use. The result is null when memory ran out, so callers must test it.
IntersectionState* IXS_State() {
  if (!gState) InitContourWorkspace();
  return gState;
}

void DisposeContourWorkspace() {
  if (!gState) return;
  // The list goes before the state that holds it. Pointers obtained from IXS_State earlier are
  // dead afterwards; a later call builds a new state.
  CHL_Free(&gState->results);
  std::free(gState);
  gState = nullptr;
}

// ---- entry -------------------------------------------------------------------

int FindIntersections(GrObjectHandle a, GrObjectHandle b, CurveHitList* out) {
  // Hits are appended and the status is not reset, so a caller that reuses a list must clear both
  // count and status first.
  if (!a || !b || !out) return out ? out->status : kErrBadArg;
  const GrObjectHeader* ha = OBJ_Header(a);
  const GrObjectHeader* hb = OBJ_Header(b);
  auto box = [](const GrObjectHeader* h) {
    FloatBounds r;
    const FloatBounds3D hb = OBJ_HeaderBounds(h);
    if (h->type == GROBJ_MESH)
      MTX_ProjectBoundsTo2(&r, &hb);
    else
      r = {hb.minY, hb.minX, hb.maxY, hb.maxX};
    return r;
  };
  FloatBounds ba = box(ha), bb = box(hb);
  if (!GEO_BoundsOverlap(&ba, &bb)) {
    // A horizontal or vertical line has a box without height or width, and rounding could make it
    // miss by a hair. When one box is thinner than 0.5 the first is widened by 1 on each side and
    // tested again.
    bool thin = ba.maxX - ba.minX < 0.5 || bb.maxX - bb.minX < 0.5 || ba.maxY - ba.minY < 0.5 ||
                bb.maxY - bb.minY < 0.5;
    if (!thin) return out->status;
    FloatBounds g{ba.minY - 1, ba.minX - 1, ba.maxY + 1, ba.maxX + 1};
    if (!GEO_BoundsOverlap(&g, &bb)) return out->status;
  }
  // The pair routines exist for one order of types only. Equal types are not exchanged, so the
  // first object stays first.
  bool swap = hb->type < ha->type;
  GrObjectHandle p = swap ? b : a, q = swap ? a : b;
  int tp = swap ? hb->type : ha->type, tq = swap ? ha->type : hb->type;
  Sink sink{out, swap};
  bool pathP = tp >= GROBJ_POLYLINE && tp <= GROBJ_POLYGON;
  bool pathQ = tq >= GROBJ_POLYLINE && tq <= GROBJ_POLYGON;
  bool ellQ = tq == GROBJ_ELLIPSE || tq == GROBJ_THREAD;
  if (pathP && pathQ)
    Polylines(p, q, sink);
  else if (pathP && ellQ)
    PolylineEllipse(p, q, sink);
  else if (pathP && tq == GROBJ_BEZIER)
    PolylineBezier(p, q, sink);
  else if (pathP && tq == GROBJ_MESH)
    PolylineMesh(p, q, sink);
  else if (tp == GROBJ_ELLIPSE && ellQ)
    Ellipses(p, q, sink);
  else if (tp == GROBJ_ELLIPSE && tq == GROBJ_BEZIER)
    EllipseBeziers(p, q, sink);
  else if (tp == GROBJ_BEZIER && tq == GROBJ_BEZIER)
    Beziers(p, q, sink);
  // A pair of types without a routine adds nothing and is not an error.
  return out->status;
}

// ---- public kernels ------------------------------------------------------------

int IntersectSegments(const FloatPoint& p1, const FloatPoint& p2, const FloatPoint& q1,
                      const FloatPoint& q2, CurvePoint* rp, CurvePoint* rq, int32_t ip,
                      int32_t iq) {
  double dpx = double(p2.x) - p1.x, dpy = double(p2.y) - p1.y;
  double dqx = double(q2.x) - q1.x, dqy = double(q2.y) - q1.y;
  double wx = double(q1.x) - p1.x, wy = double(q1.y) - p1.y;
  double det = dqx * dpy - dqy * dpx;
  // Parallel lines have no single crossing, so segments that overlap along one line also give 0,
  // with *rp and *rq untouched.
  if (std::fabs(det) <= 0.0001) return 0;
  // For (0,0)-(10,0) and (5,-5)-(5,5): det = -100, u = -50 / -100 = 0.5 and v = 0.5, which meet at
  // (5, 0).
  double u = R(5, (wy * dqx - wx * dqy) / det);
  double v = R(5, (wy * dpx - wx * dpy) / det);
  if (std::fabs(u) > 1000 || std::fabs(v) > 1000) return 0;
  // Written before the range test, so a result of 0 can still leave the point where the extended
  // lines meet. Callers must go by the return value.
  if (rp) *rp = {float(p1.x + u * dpx), float(p1.y + u * dpy), ip + u};
  if (rq) *rq = {float(q1.x + v * dqx), float(q1.y + v * dqy), iq + v};
  return u >= 0 && u <= 1 && v >= 0 && v <= 1 ? 1 : 0;
}

void IntersectSegmentBezier(const FloatPoint& p0, const FloatPoint& p1, const FloatPoint b[4],
                            int32_t lineIndex, int32_t bezIndex, int flags, CurveHitList* out) {
  // The line is the first object in the hits, the Bezier the second.
  SegmentBezier(p0, p1, b, lineIndex, bezIndex, flags, Sink{out, false});
}

void IntersectBezierSegments(const FloatPoint x[4], const FloatPoint y[4], int32_t ix, int32_t iy,
                             CurveHitList* out) {
  BezierPair(x, y, ix, iy, Sink{out, false});
}

// Highest power first. Evenly spaced points 0, 1, 2, 3 give 0, 0, 3, 0, which is x = 3t.
void BezierCoefficients(double p0, double p1, double p2, double p3, double c[4]) {
  c[0] = 3 * (p1 - p2) + p3 - p0;
  c[1] = 3 * (p0 + p2) - 6 * p1;
  c[2] = 3 * (p1 - p0);
  c[3] = p0;
}

double EllipseFractionOfPoint(double x, double y, double radius, double k) {
  if (radius == 0 || k == 0) return -1;
  // The cosine and sine of the angle are derived separately, from x and from y; for a point off
  // the ellipse they disagree, which the last test uses. Values up to 0.0005 beyond 1 are taken as
  // rounding.
  double c = R(5, x / radius), s = R(5, y / (radius * k));
  auto clampUnit = [](double* v) {
    if (std::fabs(*v) <= 1) return true;
    if (std::fabs(*v) - 1 > 0.0005) return false;
    *v = *v < 0 ? -1 : 1;
    return true;
  };
  if (!clampUnit(&c) || !clampUnit(&s)) return -1;
  // On the x axis the angle is settled directly: half a turn on the left, and on the right 0 or 1
  // as the hint says.
  if (std::fabs(y) < 0.0001) {
    if (x <= 0.0001) return 0.5;
    return gState && gState->zeroAngleHint > 0.5 ? 1 : 0;
  }
  double v = R(5, std::acos(c) / kTwoPi), u = R(5, std::fabs(std::asin(s)) / kTwoPi);
  // acos yields 0..0.5 and asin 0..0.25 of a turn, so each quadrant needs its own correction. At
  // 300 degrees on a circle both start as 0.16667 and become 0.83333.
  if (x > -0.0001 && y < -0.0001) {
    v = 1 - v, u = 1 - u;
  } else if (x <= -0.0001 && y > -0.0001) {
    u = 0.5 - u;
  } else if (x <= -0.0001 && y <= -0.0001) {
    u = 0.5 + u, v = 1 - v;
  }
  // The two may differ by 0.005 of a turn, or 1.8 degrees; beyond that the point is not on the
  // ellipse.
  if (R(5, std::fabs(v - u)) > 0.005) return -1;
  return v;
}

bool ArcContainsFraction(GrObjectHandle ellipse, double fraction) {
  auto arcs = [ellipse](int32_t k) { return OBJ_ArcAnglesAt(ellipse, k); };
  int32_t n = OBJ_PointCount(ellipse);
  double a = R(5, fraction * 360);
  // Arcs get a slack of 0.01 degree at both ends. Angles do not wrap, so 0 is not found in an arc
  // that ends at 360; ZeroOrFull deals with that.
  for (int32_t i = 0; i < n; ++i)
    if (a - arcs(i).startAngle > -0.01 && arcs(i).endAngle - a > -0.01) return true;
  return false;
}

void SortIntersections(CurvePoint* e, int32_t n) {
  // An exchange sort over shrinking gaps, in place. Each gap is repeated until nothing moves, and
  // the last one, 1, leaves the list fully ordered.
  for (int32_t gap = n / 2; gap > 0; gap /= 2) {
    bool swapped = true;
    while (swapped) {
      swapped = false;
      for (int32_t i = 0; i < n - gap; ++i)
        if (e[i + gap].t < e[i].t) {
          std::swap(e[i], e[i + gap]);
          swapped = true;
        }
    }
  }
}

void RemoveDuplicateIntersections(int32_t* count, CurvePoint* e) {
  int32_t k = 0;
  // Needs a sorted list. Each entry is compared with the last one kept, not with its neighbour: of
  // 1.0, 1.00006 and 1.00012 the second goes and the third stays.
  for (int32_t i = 0; i < *count; ++i)
    if (k == 0 || std::fabs(e[i].t - e[k - 1].t) >= 0.0001) e[k++] = e[i];
  *count = k;
}

void ThinIntersections(CurvePoint* e, int32_t* count) {
  // Needs a sorted list too. Each pass removes the later of the two closest entries until 21 are
  // left, so the survivors stay spread along the curve and the first is kept.
  while (*count > 21) {
    int32_t at = 1;
    double gap = 1e300;
    for (int32_t i = 1; i < *count; ++i)
      if (e[i].t - e[i - 1].t < gap) gap = e[i].t - e[i - 1].t, at = i;
    std::memmove(e + at, e + at + 1, sizeof(CurvePoint) * size_t(*count - at - 1));
    --*count;
  }
}
