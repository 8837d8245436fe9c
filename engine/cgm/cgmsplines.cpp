// cgmsplines.cpp: POLYBEZIER and B-splines into Bezier paths.
//
// A discontinuous POLYBEZIER is groups of four points (start, two controls,
// end); groups that do not continue each other are joined by invisible
// straight segments, so the element stays one path. A continuous one is a
// start point and three points per segment.
//
// B-splines (NUB, NURBS) of order 2 to 9 are converted: the uniform
// quadratic one exactly, any other by (order - 1) cubic segments per control
// point through sampled points with tangents from the spline's derivative
// (rational ones in homogeneous coordinates, divided at the end).
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "engine/cgm/cgmarcjoint.h"
#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmlog.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"

namespace {

constexpr SegmentStyle kInvisible = {-256, 1, -256};
// Paths address their segments with 16-bit indexes.
constexpr int64_t kMaxSegments = 32767;

FloatPoint3D P3(FloatPoint p) { return {p.x, p.y, 0}; }

// A path of `count` nodes starting at `start`; the nodes are filled by the
// caller.
GrObjectHandle NewPath(int32_t count, FloatPoint start) {
  // Returns null when the object cannot be made, which the callers turn into kErrMemory. The size
  // is fixed here, so a caller must fill exactly `count` nodes.
  GrObjectHandle obj = NewEmptyBezierObject(count);
  if (!obj) return nullptr;
  OBJ_Rec<GrBezierObject>(obj)->start = P3(start);
  return obj;
}

BezierNode Node(const SegmentStyle& style, FloatPoint c1, FloatPoint c2, FloatPoint end) {
  BezierNode n{};
  n.style = style;
  n.c1 = P3(c1);
  n.c2 = P3(c2);
  n.end = P3(end);
  // The kind is 1 when the second control lies within 0.0001 of the end on both axes, and 0
  // otherwise. An invisible joint passes its end as the second control too, so it gets kind 1.
  n.kind = (std::fabs(c2.x - end.x) < 0.0001f && std::fabs(c2.y - end.y) < 0.0001f) ? 1 : 0;
  return n;
}

// A path holds at most 32767 segments; what lies beyond is not drawn, and
// the log says so.
void LogCutPath(CgmReaderRecord* rec, int64_t segments) {
  char line[128];
  std::snprintf(line, sizeof line, "POLYBEZIER of %lld segments cut to %lld",
                static_cast<long long>(segments), static_cast<long long>(kMaxSegments));
  LogImportText(rec, 1, line);
}

// Last step of each conversion. The nodes must all be filled before the call, because the bounds
// are recomputed here, ahead of the insertion.
int Finish(CgmReaderRecord* rec, GrObjectHandle obj, FloatPoint start) {
  OBJ_Draw(obj)->lineEnds[kLineCap] =
      static_cast<uint8_t>(CgmStrokeCap(rec, GetOpenCgmPrimitiveStyle(rec).lineStyle, false));
  OBJ_Draw(obj)->lineEnds[kLineJoin] = static_cast<uint8_t>(rec->attrs.lineJoin);
  RecomputeObjectBounds(obj);
  return InsertOpenCgmPrimitive(rec, obj, &start);
}

// An empty list, or one that is not a multiple of four points, draws nothing and still returns
// kNoErr, so the rest of the metafile is read on.
int ReadCgmPolybezierDiscontinuous(CgmReaderRecord* rec, std::span<const FloatPoint> pts) {
  if (pts.empty() || pts.size() % 4 != 0) return kNoErr;
  int64_t groups = static_cast<int64_t>(pts.size() / 4);
  // The limit assumes the worst case, an invisible joint between every two groups. The 16384
  // groups kept need at most 16384 + 16383 = 32767 segments.
  if (2 * groups - 1 > kMaxSegments) {
    LogCutPath(rec, 2 * groups - 1);
    groups = (kMaxSegments + 1) / 2;
  }
  SegmentStyle style = GetOpenCgmPrimitiveStyle(rec);
  // Counted first, so the path is made at its size.
  int32_t count = 1;
  for (int64_t g = 1; g < groups; g++) {
    FloatPoint prev = pts[4 * g - 1], start = pts[4 * g];
    // This test must stay the same as the one in the filling loop below, or the nodes written
    // would not match the size allocated. With three groups, where the second continues the first
    // and the third stands apart, the count is 1 + 1 + 2 = 4.
    bool joins = std::fabs(prev.x - start.x) < 0.0001f && std::fabs(prev.y - start.y) < 0.0001f;
    count += joins ? 1 : 2;
  }
  GrObjectHandle obj = NewPath(count, pts[0]);
  if (!obj) return kErrMemory;
  auto* nodes = static_cast<BezierNode*>(GetObjectPoints(obj));
  int32_t at = 0;
  nodes[at++] = Node(style, pts[1], pts[2], pts[3]);
  for (int64_t g = 1; g < groups; g++) {
    FloatPoint prev = pts[4 * g - 1], start = pts[4 * g];
    // The joint is a straight segment from the end of the last group to the start of this one,
    // with its controls on those two points.
    if (!(std::fabs(prev.x - start.x) < 0.0001f && std::fabs(prev.y - start.y) < 0.0001f))
      nodes[at++] = Node(kInvisible, prev, start, start);
    nodes[at++] = Node(style, pts[4 * g + 1], pts[4 * g + 2], pts[4 * g + 3]);
  }
  return Finish(rec, obj, pts[0]);
}

int ReadCgmPolybezierContinuous(CgmReaderRecord* rec, std::span<const FloatPoint> pts) {
  if (pts.empty() || (pts.size() - 1) % 3 != 0) return kNoErr;
  // Seven points make two segments. A lone point makes none and is dropped below before a path is
  // made.
  int64_t segments = static_cast<int64_t>((pts.size() - 1) / 3);
  if (segments > kMaxSegments) LogCutPath(rec, segments);
  if (segments > kMaxSegments - 1) segments = kMaxSegments;
  // The writer's own fill of a width joint of the arcs just drawn.
  if (segments <= 0 || IsCgmArcJointBezier(rec, pts)) return kNoErr;
  SegmentStyle style = GetOpenCgmPrimitiveStyle(rec);
  GrObjectHandle obj = NewPath(static_cast<int32_t>(segments), pts[0]);
  if (!obj) return kErrMemory;
  auto* nodes = static_cast<BezierNode*>(GetObjectPoints(obj));
  // Each segment's end is the next one's start, so node k needs only points 3k + 1 to 3k + 3 and
  // the first point goes into the path itself.
  for (int64_t k = 0; k < segments; k++)
    nodes[k] = Node(style, pts[3 * k + 1], pts[3 * k + 2], pts[3 * k + 3]);
  return Finish(rec, obj, pts[0]);
}

// Parameter 0 selects the grouping and parameter 2 holds the points; parameter 1 is not read, as
// the list knows its own length. A continuity other than 1 or 2 draws nothing and is no error.
int ReadCgmPolybezier(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;
  int32_t continuity = 0;
  std::span<const FloatPoint> pts;
  int s = CgmParamInt(rec->params, 0, &continuity);
  if (s == kNoErr) s = CgmParamPoints(rec->params, 2, &pts);
  if (s != kNoErr) return s;
  if (continuity == 1) return ReadCgmPolybezierDiscontinuous(rec, pts);
  if (continuity == 2) return ReadCgmPolybezierContinuous(rec, pts);
  return kNoErr;
}

// ---- B-splines ----------------------------------------------------------------------

struct CgmSplineParameters {
  int32_t order = 0;  // k
  double start = 0, end = 0;
  // Plain x and y until the spline has been validated; ReadCgmSpline then turns rational points
  // into (x * w, y * w, w).
  std::vector<FloatPoint3D> points;  // homogeneous for rational splines
  std::vector<double> knots;         // n + k values
  std::vector<double> weights;
};

bool ValidateCgmSpline(CgmSplineParameters* sp, bool rational) {
  int32_t k = sp->order;
  size_t n = sp->points.size();
  // The order limit of 9 matches the fixed array in EvalBSplinePoint, so raising one means raising
  // the other. Four points of order 3 need exactly 7 knots.
  if (k < 2 || k > 9 || n < static_cast<size_t>(k) || sp->knots.size() != n + k) return false;
  for (size_t i = 1; i < n; i++)
    if (sp->knots[i] < sp->knots[i - 1]) return false;
  // The curve is defined only between knots k - 1 and n, where k control points act on every
  // interval.
  if (sp->start < sp->knots[k - 1] || sp->end > sp->knots[n]) return false;
  if (rational) {
    if (sp->weights.size() != n) return false;
    // Weights that are negative or close to zero are refused, because the curve's points are later
    // divided by their blended weight.
    for (double w : sp->weights)
      if (w < 0.0001) return false;
  }
  for (FloatPoint3D& p : sp->points) p.z = 0;
  return true;
}

bool IsCgmUniformQuadraticSpline(const CgmSplineParameters& sp) {
  auto eq = [](double a, double b) { return std::fabs(a - b) < 0.0001; };
  int32_t k = sp.order;
  size_t n = sp.points.size(), total = n + k;
  if (k != 3 || !eq(sp.start, 0) || !eq(sp.end, k + 1)) return false;
  for (size_t j = 0; j < 3; j++)
    if (!eq(sp.knots[j], 0)) return false;
  for (size_t j = total - 3; j < total; j++)
    if (!eq(sp.knots[j], k + 1)) return false;
  for (size_t j = 3; j + 3 <= total - 1; j++)
    if (!eq(sp.knots[j], static_cast<double>(j) - 2)) return false;
  return true;
}

// de Boor: the point of order `k` at t over the control points.
FloatPoint3D EvalBSplinePoint(double t, int32_t k, const std::vector<FloatPoint3D>& p,
                       const std::vector<double>& knots, double start, double end) {
  t = std::fmin(std::fmax(t, start), end);
  size_t total = knots.size();
  int64_t r = -1;
  for (size_t i = 0; i + 1 < total; i++) {
    // Takes the first interval of nonzero length that touches t, so repeated knots are passed over
    // and the end of the range still finds one. With knots 0 0 0 1 2 2 2, t = 0 gives interval 2,
    // t = 1 also gives 2, and t = 2 gives 3.
    if ((knots[i] <= t && t < knots[i + 1]) || (knots[i] < t && t <= knots[i + 1])) {
      r = static_cast<int64_t>(i);
      break;
    }
  }
  if (r < k - 1 || r >= static_cast<int64_t>(p.size())) return {0, 0, 0};
  FloatPoint3D d[9];
  // Only the k control points ending at index r act on interval r.
  for (int32_t j = 0; j < k; j++) d[j] = p[r - k + 1 + j];
  for (int32_t level = 1; level < k; level++) {
    // Runs downwards so that d[j - 1] still holds the previous level's value when d[j] is blended
    // from it. With order 3, knots 0 0 0 1 2 2 2 and t = 0.5, the result is 0.25 P0 + 0.625 P1 +
    // 0.125 P2.
    for (int32_t j = k - 1; j >= level; j--) {
      int64_t i = r - k + 1 + j;
      double span = knots[i + k - level] - knots[i];
      // Coinciding knots would divide by zero; a factor of 0 takes the earlier point instead.
      double a = span < 0.0001 ? 0 : (t - knots[i]) / span;
      d[j] = {static_cast<float>(a * d[j].x + (1 - a) * d[j - 1].x),
              static_cast<float>(a * d[j].y + (1 - a) * d[j - 1].y),
              static_cast<float>(a * d[j].z + (1 - a) * d[j - 1].z)};
    }
  }
  return d[k - 1];
}

// The derivative is itself a spline of order k - 1 over the same knots, whose control points are
// scaled differences of neighbours. They are written to `q`, which the caller must size to the
// point count. Entry 0 is a filler: from interval k - 1 on, the lower-order evaluation reads no
// entry below 1. For rational splines z is differentiated as well, so the result is still
// homogeneous.
FloatPoint3D EvalBSplineDerivative(double t, const CgmSplineParameters& sp, std::vector<FloatPoint3D>* q) {
  int32_t k = sp.order;
  const auto& p = sp.points;
  (*q)[0] = p[0];
  for (size_t i = 1; i < p.size(); i++) {
    double span = sp.knots[i + k - 1] - sp.knots[i];
    double f = span > 0.0001 ? (k - 1) / span : 0;
    (*q)[i] = {static_cast<float>(f * (p[i].x - p[i - 1].x)),
               static_cast<float>(f * (p[i].y - p[i - 1].y)),
               static_cast<float>(f * (p[i].z - p[i - 1].z))};
  }
  return EvalBSplinePoint(t, k - 1, *q, sp.knots, sp.start, sp.end);
}

// (6, 4, 2) becomes (3, 2). Points of a plain spline have z = 0 and keep their x and y.
FloatPoint3D DehomogenisePoint(FloatPoint3D p) {
  if (std::fabs(p.z) > 0.0001f) p.x /= p.z, p.y /= p.z;
  p.z = 0;
  return p;
}

// Each inner control point yields one quadratic piece, so n points give n - 2 segments; validation
// has ensured at least three points.
int AddCgmQuadraticSpline(CgmReaderRecord* rec, const CgmSplineParameters& sp) {
  const auto& P = sp.points;
  int32_t n = static_cast<int32_t>(P.size());
  SegmentStyle style = GetOpenCgmPrimitiveStyle(rec);
  FloatPoint start = {P[0].x, P[0].y};
  GrObjectHandle obj = NewPath(n - 2, start);
  if (!obj) return kErrMemory;
  auto* nodes = static_cast<BezierNode*>(GetObjectPoints(obj));
  auto mid = [&](int32_t i) { return FloatPoint{(P[i].x + P[i + 1].x) / 2, (P[i].y + P[i + 1].y) / 2}; };
  FloatPoint from = start;
  for (int32_t i = 1; i <= n - 2; i++) {
    // Pieces meet halfway between neighbouring control points, and the last one ends on the final
    // point. Six points end their four pieces at mid(1), mid(2), mid(3) and P[5].
    FloatPoint to = i == n - 2 ? FloatPoint{P[n - 1].x, P[n - 1].y} : mid(i);
    FloatPoint c = {P[i].x, P[i].y};
    // Raises the quadratic piece to a cubic of the same shape by placing each control two thirds
    // of the way from an end to c. From 0 through 3 to 9, the controls are 2 and 5.
    FloatPoint c1 = {(2 * c.x + from.x) / 3, (2 * c.y + from.y) / 3};
    FloatPoint c2 = {(2 * c.x + to.x) / 3, (2 * c.y + to.y) / 3};
    nodes[i - 1] = Node(style, c1, c2, to);
    from = to;
  }
  return Finish(rec, obj, start);
}

int AddCgmSampledSpline(CgmReaderRecord* rec, const CgmSplineParameters& sp) {
  // Ten points of order 4 give 30 segments.
  int64_t m = static_cast<int64_t>(sp.order - 1) * static_cast<int64_t>(sp.points.size());
  // A path holds at most 32,766 segments: longer splines are sampled more
  // coarsely rather than dropped.
  if (m > kMaxSegments - 1) m = kMaxSegments - 1;
  double step = (sp.end - sp.start) / static_cast<double>(m);
  // A cubic Bezier's controls lie a third of the parameter step along the end tangents. A range of
  // 0 to 6 in 30 segments has a step of 0.2 and a handle of about 0.067.
  double handle = step / 3;
  std::vector<FloatPoint3D> q(sp.points.size());
  SegmentStyle style = GetOpenCgmPrimitiveStyle(rec);
  FloatPoint3D p0 = EvalBSplinePoint(sp.start, sp.order, sp.points, sp.knots, sp.start, sp.end);
  FloatPoint3D d0 = EvalBSplineDerivative(sp.start, sp, &q);
  FloatPoint3D first = DehomogenisePoint(p0);
  GrObjectHandle obj = NewPath(static_cast<int32_t>(m), {first.x, first.y});
  if (!obj) return kErrMemory;
  auto* nodes = static_cast<BezierNode*>(GetObjectPoints(obj));
  for (int64_t j = 1; j <= m; j++) {
    // The last sample uses the end itself, so rounding in the steps cannot move the curve's final
    // point.
    double t = j == m ? sp.end : sp.start + static_cast<double>(j) * step;
    FloatPoint3D p1 = EvalBSplinePoint(t, sp.order, sp.points, sp.knots, sp.start, sp.end);
    FloatPoint3D d1 = EvalBSplineDerivative(t, sp, &q);
    // Moves along the tangent while still homogeneous and divides afterwards; dividing point and
    // derivative separately would give wrong controls for rational splines.
    auto along = [&](FloatPoint3D p, FloatPoint3D d, double f) {
      return DehomogenisePoint({static_cast<float>(p.x + d.x * f), static_cast<float>(p.y + d.y * f),
                           static_cast<float>(p.z + d.z * f)});
    };
    FloatPoint3D c1 = along(p0, d0, handle), c2 = along(p1, d1, -handle), e = DehomogenisePoint(p1);
    nodes[j - 1] = Node(style, {c1.x, c1.y}, {c2.x, c2.y}, {e.x, e.y});
    // The undivided point and derivative carry over, so neighbouring segments share both and each
    // sample is evaluated once.
    p0 = p1;
    d0 = d1;
  }
  return Finish(rec, obj, {first.x, first.y});
}

// NON-UNIFORM B-SPLINE (id 24) and, rational, NURBS (id 25).
int ReadCgmSpline(CgmReaderRecord* rec, int, int id) {
  if (!rec->window) return kNoErr;
  bool rational = id == 25;
  CgmSplineParameters sp;
  std::span<const FloatPoint> pts;
  std::span<const double> knots, weights;
  // Parameters 0 and 2, the rational flag and the point count, are not read: the element id
  // decides the first and the point list gives the second.
  int s = CgmParamInt(rec->params, 1, &sp.order);
  if (s == kNoErr) s = CgmParamReal(rec->params, 3, &sp.start);
  if (s == kNoErr) s = CgmParamReal(rec->params, 4, &sp.end);
  if (s == kNoErr) s = CgmParamPoints(rec->params, 5, &pts);
  if (s == kNoErr) s = CgmParamReals(rec->params, 6, &knots);
  if (s == kNoErr) s = CgmParamReals(rec->params, 7, &weights);
  if (s != kNoErr) return s;
  for (FloatPoint p : pts) sp.points.push_back({p.x, p.y, 0});
  sp.knots.assign(knots.begin(), knots.end());
  sp.weights.assign(weights.begin(), weights.end());
  // A spline that fails validation is left out without an error, so it does not stop the import.
  if (!ValidateCgmSpline(&sp, rational)) return kNoErr;
  if (rational) {
    // Done after validation, which checks the weights and resets z. The point (3, 2) with weight 2
    // becomes (6, 4, 2).
    for (size_t i = 0; i < sp.points.size(); i++) {
      float w = static_cast<float>(sp.weights[i]);
      sp.points[i] = {sp.points[i].x * w, sp.points[i].y * w, w};
    }
    return AddCgmSampledSpline(rec, sp);
  }
  return IsCgmUniformQuadraticSpline(sp) ? AddCgmQuadraticSpline(rec, sp) : AddCgmSampledSpline(rec, sp);
}

// Passes 25 itself, so the rational form does not depend on the id it is called with.
int ReadCgmNurbs(CgmReaderRecord* rec, int cls, int) { return ReadCgmSpline(rec, cls, 25); }

}  // namespace

void CgmInstallSplineHandlers() {
  // ReadCgmSpline treats any id other than 25 as the plain form.
  CgmRegister(4, 24, ReadCgmSpline);
  CgmRegister(4, 25, ReadCgmNurbs);
  CgmRegister(4, 26, ReadCgmPolybezier);
}
