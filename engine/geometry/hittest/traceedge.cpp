// traceedge.cpp: edges, angles and branch rules of outline walks (see
// traceedge.h).
#include "engine/geometry/hittest/traceedge.h"

#include <algorithm>
#include <cmath>

#include "qor_common/gdi/geometry/geomaths.h"

namespace {

// Turns an object and a parameter into points, tangents and span ends, and ranks the ways out of a
// junction. PointAtParameter is the base: the span functions build their end points with it, and
// SetTraceEdge collects both ends and their outward tangents into a TraceEdge. TravelDistance then
// measures along that edge, while PreferBranch and ChooseBranchDirection compare travel angles
// taken just past the junction. Nothing is kept between calls; geometry is read from the object
// handle each time.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

double R(int n, double x) { return GEO_RoundTo(int16_t(n), x); }

// A range test, so it depends on the order of the type constants. GROBJ_LINE is not covered, which
// is why point and tangent code names it separately and the span functions refuse it.
bool IsPath(int type) { return type >= GROBJ_POLYLINE && type <= GROBJ_POLYGON; }
bool IsEllipse(int type) { return type >= GROBJ_ELLIPSE && type <= GROBJ_HALFTHREAD; }

bool Near(double ax, double ay, double bx, double by, double tol) {
  return std::fabs(ax - bx) < tol && std::fabs(ay - by) < tol;
}

// The end of the parameter range: the point count, or 1 for ellipses.
double RangeEnd(GrObjectHandle obj) { return IsEllipse(OBJ_Type(obj)) ? 1.0 : OBJ_PointCount(obj); }

// Control points of segment i of a Bezier path.
void Cubic(GrObjectHandle obj, int32_t i, FloatPoint b[4]) {
  const GrBezierObject* r = OBJ_Rec<GrBezierObject>(obj);
  auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(obj));
  FloatPoint3D s = i == 0 ? r->start : nodes[i - 1].end;
  b[0] = {s.x, s.y};
  b[1] = {nodes[i].c1.x, nodes[i].c1.y};
  b[2] = {nodes[i].c2.x, nodes[i].c2.y};
  b[3] = {nodes[i].end.x, nodes[i].end.y};
}

// n segments have n + 1 vertices, numbered 0 to n: vertex 0 is the path start and vertex i is the
// end of segment i - 1.
FloatPoint3D Vertex(GrObjectHandle obj, int32_t i) {
  if (i == 0) return OBJ_PathStart(obj);
  return OBJ_PathEnd(obj, i - 1);
}

FloatPoint First(GrObjectHandle obj) {
  FloatPoint p{};
  PointAtParameter(obj, 0, &p);
  return p;
}
FloatPoint Last(GrObjectHandle obj) {
  FloatPoint p{};
  PointAtParameter(obj, RangeEnd(obj), &p);
  return p;
}

// A closed path: first and last point within 0.01 in x and y.
bool PathClosed(GrObjectHandle obj) {
  FloatPoint a = First(obj), b = Last(obj);
  return Near(a.x, a.y, b.x, b.y, 0.01);
}

// Whether some arc covers the angle (degrees, wrapped into 0..360), with
// the slack.
bool ArcCovers(GrObjectHandle obj, double deg, double slack) {
  auto arcs = [obj](int32_t k) { return OBJ_ArcAnglesAt(obj, k); };
  int32_t n = OBJ_PointCount(obj);
  // Wraps by one turn at most, so -0.001 becomes 359.999. 0 and 360 stay distinct: an arc ending
  // at 360 does not by itself cover 0.
  if (deg < 0) deg += 360;
  if (deg > 360) deg -= 360;
  for (int32_t i = 0; i < n; ++i)
    if (deg >= arcs(i).startAngle - slack && deg <= arcs(i).endAngle + slack) return true;
  return false;
}

bool EllipseFullTurn(GrObjectHandle obj) { return ArcCovers(obj, 0, 0) && ArcCovers(obj, 360, 0); }

// The run of arcs through the angle, walked backwards (forward = false) or
// forwards through arcs that join exactly; the angle of its far end. A run
// that comes round on itself ends at 0 (backwards) or 360 (forwards).
bool RunEnd(GrObjectHandle obj, double deg, bool forward, double* out) {
  // With arcs 0-90, 90-180 and 270-360, walking back from 36 degrees starts in the first arc,
  // whose joint 0 is read as 360. That matches the end of the third arc, nothing ends at 270, and
  // the result is 270.
  auto arcs = [obj](int32_t k) { return OBJ_ArcAnglesAt(obj, k); };
  int32_t n = OBJ_PointCount(obj);
  int32_t cur = -1;
  for (int32_t i = 0; i < n && cur < 0; ++i)
    if (deg >= arcs(i).startAngle - 0.0001 && deg <= arcs(i).endAngle + 0.0001) cur = i;
  if (cur < 0) return false;
  int32_t first = cur;
  // The step limit ends the walk when overlapping arcs lead into a loop that never returns to the
  // first arc.
  for (int32_t steps = 0; steps < n; ++steps) {
    double joint = forward ? arcs(cur).endAngle : arcs(cur).startAngle;
    if (forward && joint >= 360) joint = 0;
    if (!forward && joint <= 0) joint = 360;
    int32_t next = -1;
    for (int32_t j = 0; j < n && next < 0; ++j)
      if (j != cur && std::fabs((forward ? arcs(j).startAngle : arcs(j).endAngle) - joint) < 0.0001)
        next = j;
    if (next < 0) break;
    if (next == first) {  // round on itself: the seam is the end
      *out = forward ? 360 : 0;
      return true;
    }
    cur = next;
  }
  *out = forward ? arcs(cur).endAngle : arcs(cur).startAngle;
  return true;
}

CurvePoint AtFraction(GrObjectHandle obj, double t) {
  FloatPoint p{};
  PointAtParameter(obj, t, &p);
  return {p.x, p.y, t};
}

}  // namespace

CurvePoint TRC_Unset() { return {float(kTraceUnset), float(kTraceUnset), kTraceUnset}; }
bool TRC_IsUnset(const CurvePoint& p) { return p.x == float(kTraceUnset) || p.t == kTraceUnset; }

bool PointAtParameter(GrObjectHandle obj, double t, FloatPoint* out) {
  int type = OBJ_Type(obj);
  int32_t n = OBJ_PointCount(obj);
  if (IsEllipse(type)) {
    if (t < 0 || t > 1) return false;
    const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
    // The sine of the tilt flattens the y axis before the rotation is applied: tilt 90 gives a
    // circle, and radius 10 with tilt 30 reaches only y = 5 at t = 0.25.
    double a = t * kTwoPi, k = std::sin(e->tilt * kDegToRad);
    double x = e->radius * std::cos(a), y = k * e->radius * std::sin(a);
    double c = std::cos(e->rotation * kDegToRad), s = std::sin(e->rotation * kDegToRad);
    *out = {float(R(4, e->centre.x + x * c - y * s)), float(R(4, e->centre.y + x * s + y * c))};
    return true;
  }
  if ((!IsPath(type) && type != GROBJ_LINE && type != GROBJ_BEZIER) || n <= 0 || t < 0 || t > n)
    return false;
  // The end of the range belongs to the last segment: with 4 segments, t = 4 gives i = 3 and f = 1
  // rather than a fifth segment.
  int32_t i = std::min(int32_t(std::floor(t)), n - 1);
  double f = t - i;
  if (type == GROBJ_BEZIER) {
    FloatPoint b[4];
    Cubic(obj, i, b);
    double u = 1 - f, w0 = u * u * u, w1 = 3 * u * u * f, w2 = 3 * u * f * f, w3 = f * f * f;
    *out = {float(w0 * b[0].x + w1 * b[1].x + w2 * b[2].x + w3 * b[3].x),
            float(w0 * b[0].y + w1 * b[1].y + w2 * b[2].y + w3 * b[3].y)};
    return true;
  }
  FloatPoint3D a = Vertex(obj, i), b = Vertex(obj, i + 1);
  *out = {float(a.x + (b.x - a.x) * f), float(a.y + (b.y - a.y) * f)};
  return true;
}

bool IsSpanStart(GrObjectHandle obj, double t) {
  // Looks 0.001 degrees before the angle. At t = 0 that is 359.999, so an arc reaching 360 makes 0
  // the middle of a run and not its start.
  if (IsEllipse(OBJ_Type(obj))) return !ArcCovers(obj, t * 360 - 0.001, 0);
  FloatPoint p, a = First(obj);
  // Compares positions, not parameters, so on a closed path the end of the range counts as a start
  // too.
  return PointAtParameter(obj, t, &p) && Near(p.x, p.y, a.x, a.y, 0.1);
}

bool IsSpanEnd(GrObjectHandle obj, double t) {
  if (IsEllipse(OBJ_Type(obj))) return !ArcCovers(obj, t * 360 + 0.001, 0);
  FloatPoint p, a = Last(obj);
  return PointAtParameter(obj, t, &p) && Near(p.x, p.y, a.x, a.y, 0.1);
}

bool SpanStartAt(GrObjectHandle obj, const CurvePoint& p, CurvePoint* out) {
  int type = OBJ_Type(obj);
  if (IsPath(type) || type == GROBJ_BEZIER) {
    *out = AtFraction(obj, 0);
    return OBJ_PointCount(obj) > 0;
  }
  if (!IsEllipse(type) || p.t < 0 || p.t > 1) return false;
  if (IsSpanStart(obj, p.t)) {
    *out = p;
    return true;
  }
  double deg;
  if (!RunEnd(obj, p.t * 360, false, &deg)) return false;
  *out = AtFraction(obj, R(5, deg / 360));
  return true;
}

bool SpanEndAt(GrObjectHandle obj, const CurvePoint& p, CurvePoint* out) {
  int type = OBJ_Type(obj);
  if (IsPath(type) || type == GROBJ_BEZIER) {
    *out = AtFraction(obj, RangeEnd(obj));
    return OBJ_PointCount(obj) > 0;
  }
  if (!IsEllipse(type) || p.t < 0 || p.t > 1) return false;
  if (IsSpanEnd(obj, p.t)) {
    *out = p;
    return true;
  }
  double deg;
  if (!RunEnd(obj, p.t * 360, true, &deg)) return false;
  *out = AtFraction(obj, R(5, deg / 360));
  return true;
}

bool IsSpanClosed(const CurvePoint& s, const CurvePoint& e) { return Near(s.x, s.y, e.x, e.y, 0.1); }

double TangentAngleAt(GrObjectHandle obj, const CurvePoint& p, int32_t direction) {
  int type = OBJ_Type(obj);
  double t = p.t, deg;
  if (IsEllipse(type)) {
    if (t < 0 || t > 1) return -1;
    const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
    // The derivative of (cos a, k sin a) is the same curve a quarter turn further on, hence the
    // added kTwoPi / 4. At t = 0.25 on a circle this gives 180 degrees, pointing west.
    double k = std::sin(e->tilt * kDegToRad), a = kTwoPi * t + kTwoPi / 4;
    deg = std::atan2(k * std::sin(a), std::cos(a)) * kRadToDeg + e->rotation;
  } else {
    int32_t n = OBJ_PointCount(obj);
    if (n <= 0 || t < 0 || t > n + 0.0001) return -1;
    int32_t i = std::fabs(t - n) < 0.0001 ? n - 1 : std::min(int32_t(std::floor(t)), n - 1);
    if (type == GROBJ_BEZIER) {
      double u = t - i;
      // Moves off the segment ends, because a control point lying on its end point makes the
      // derivative zero there and leaves no direction to measure.
      if (u < 0.001) u = 0.01;
      if (u > 0.999) u = 0.999;
      FloatPoint b[4];
      Cubic(obj, i, b);
      double w = 1 - u;
      double dx = 3 * (w * w * (b[1].x - b[0].x) + 2 * w * u * (b[2].x - b[1].x) + u * u * (b[3].x - b[2].x));
      double dy = 3 * (w * w * (b[1].y - b[0].y) + 2 * w * u * (b[2].y - b[1].y) + u * u * (b[3].y - b[2].y));
      deg = std::atan2(dy, dx) * kRadToDeg;
    } else if (IsPath(type) || type == GROBJ_LINE) {
      FloatPoint3D a = Vertex(obj, i), b = Vertex(obj, i + 1);
      deg = std::atan2(double(b.y) - a.y, double(b.x) - a.x) * kRadToDeg;
    } else {
      return -1;
    }
  }
  if (direction < 0) deg -= 180;
  return GEO_NormalizeDegreesHalfOpen(deg);
}

double TravelAngleAt(const CurvePoint& p, GrObjectHandle obj, int32_t direction) {
  // At a corner the step picks the segment being entered: from t = 1 it looks at 1.01 going
  // forward and at 0.99 going back. On an ellipse 0.01 is 3.6 degrees.
  double q = p.t + (direction < 0 ? -0.01 : 0.01);
  if (IsEllipse(OBJ_Type(obj))) {
    if (q < 0) q += 1;
    if (q > 1) q -= 1;
    // Past the end of an arc run there is no outline to sample, so the angle at the point itself
    // is used.
    if (!ArcCovers(obj, q * 360, 0.0001)) q = p.t;
  } else {
    double end = RangeEnd(obj);
    bool closed = PathClosed(obj);
    // On a closed path of 4 segments, going back from t = 0 samples 3.99 on the last segment. An
    // open path stays at its end.
    if (q < 0) q = closed ? end - 0.01 : 0;
    if (q > end) q = closed ? q - end : end;
  }
  CurvePoint at = p;
  at.t = q;
  return TangentAngleAt(obj, at, direction);
}

bool SetTraceEdge(int32_t direction, TraceEdge* edge, GrObjectHandle obj, const CurvePoint& p) {
  edge->object = obj;
  edge->direction = direction;
  edge->spanStart = edge->spanEnd = TRC_Unset();
  edge->startAngle = edge->endAngle = -1;
  if (!SpanStartAt(obj, p, &edge->spanStart) || !SpanEndAt(obj, p, &edge->spanEnd)) return false;
  // Both tangents point out of the span whatever the walk direction, so a probe sent along them
  // looks for what lies beyond the end.
  edge->startAngle = TangentAngleAt(obj, edge->spanStart, -1);
  edge->endAngle = TangentAngleAt(obj, edge->spanEnd, 1);
  return true;
}

double TravelDistance(const CurvePoint& x, const TraceEdge& edge, const CurvePoint& p) {
  if (!edge.object) return -1;
  // Must come before the signed difference: on a closed span, a point a hair behind P would
  // otherwise count as almost a full lap ahead.
  if (Near(x.x, x.y, p.x, p.y, 0.1)) return 0;
  double d = edge.direction >= 0 ? x.t - p.t : p.t - x.t;
  if (d > 0) return d;
  bool closed;
  if (IsEllipse(OBJ_Type(edge.object)))
    closed = EllipseFullTurn(edge.object);
  else
    closed = Near(edge.spanStart.x, edge.spanStart.y, edge.spanEnd.x, edge.spanEnd.y, 0.5);
  // On a closed path of 4 segments, from P at 3.5 to X at 0.2 the difference is -3.3, and adding
  // the range gives 0.7.
  return closed ? d + RangeEnd(edge.object) : -1;
}

namespace {

// Whether the object can go on from the point in the direction: false at
// the end (direction 1) or start (-1) of an open span.
bool StopsAt(GrObjectHandle obj, const CurvePoint& at, int32_t dir) {
  CurvePoint s, e;
  // An object without a span, or with a closed one, never counts as stopping.
  if (!SpanStartAt(obj, at, &s) || !SpanEndAt(obj, at, &e) || IsSpanClosed(s, e)) return false;
  return dir >= 0 ? IsSpanEnd(obj, at.t) : IsSpanStart(obj, at.t);
}

double Positive(double deg) { return GEO_NormalizeDegreesPositive(deg); }

}  // namespace

bool PreferBranch(const CurvePoint& a, const CurvePoint& b, GrObjectHandle x, GrObjectHandle y,
                  GrObjectHandle z, int32_t dirA, int32_t dirB, int32_t dirC, const CurvePoint& d) {
  // Y is tested first, so when neither branch can go on, X is preferred.
  if (StopsAt(y, d, dirB)) return true;
  if (StopsAt(x, a, dirA)) return false;
  // Turns the frame so that straight back along Z is 0 degrees, measured counter-clockwise.
  // Arriving eastwards, a right turn becomes 90, straight on 180 and a left turn 270, so the
  // larger angle is the sharper left.
  double ref = 360 - TravelAngleAt(b, z, -dirC);
  double e = Positive(TravelAngleAt(a, x, dirA) + ref);
  double g = Positive(TravelAngleAt(d, y, dirB) + ref);
  // A branch pointing almost straight back loses against any branch that
  // turns at least half way round.
  if (360 - e <= 5 && g > 180) return false;
  // The second half mirrors the rule above for Y: with X at 190 and Y at 358, Y is nearly straight
  // back and X wins despite its smaller angle. The 0.1 keeps a rounded straight-on course counted
  // as half a turn.
  return g < e || (360 - g <= 5 && e >= 180 - 0.1);
}

int32_t ChooseBranchDirection(const CurvePoint& p, const CurvePoint& branchStart,
                              GrObjectHandle edgeObject, GrObjectHandle y, int32_t walkDirection) {
  if (y == edgeObject) return walkDirection;
  CurvePoint s, e;
  if (SpanStartAt(y, branchStart, &s) && SpanEndAt(y, branchStart, &e) && !IsSpanClosed(s, e)) {
    if (IsSpanStart(y, branchStart.t)) return 1;
    if (IsSpanEnd(y, branchStart.t)) return -1;
  }
  // Uses the same frame as PreferBranch. Walking east onto a line that runs north, forward gives
  // 270 and back gives 90, so the result is 1; equal angles give -1.
  double ref = Positive(360 - TravelAngleAt(p, edgeObject, -walkDirection));
  double fwd = Positive(TravelAngleAt(branchStart, y, 1) + ref);
  double back = Positive(TravelAngleAt(branchStart, y, -1) + ref);
  return back < fwd ? 1 : -1;
}
