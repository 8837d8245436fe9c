// cgmconics.cpp: circles, circular and elliptical arcs, ellipses and
// parabolic arcs into objects.
//
// Circles and arcs become ellipse objects (a circle of the radius seen under
// an aspect angle, rotated, from a start to an end angle counter-clockwise);
// parabolic arcs become one cubic Bezier segment.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/records/viewentry.h"

namespace {

// Degrees in one radian: multiplying by it turns radians into degrees, dividing turns degrees back
// into radians.
constexpr double kDegrees = 57.295779513;

// Rounds to the given number of decimals, halves away from zero. Angles and lengths go through
// this so that later comparisons are not upset by noise in the last digits.
double RoundTo(double v, int decimals) {
  double f = std::pow(10.0, decimals);
  return std::round(v * f) / f;
}

// Brings an angle in degrees into one turn. fmod keeps the sign of its argument, so a negative
// remainder is lifted by a turn: -90 gives 270, 360 gives 0.
double Normalize(double a) {
  a = std::fmod(a, 360.0);
  if (a < 0) a += 360.0;
  return a;
}

// The angle of a vector in degrees, 4 decimals, in 0..360.
double AngleOf(double dx, double dy) { return Normalize(RoundTo(std::atan2(dy, dx) * kDegrees, 4)); }

// Angles are in degrees; an aspect of 90 is a true circle. The object is made with pen key -256
// and line style 1, which stand for no pen here, so the caller has to give it its look afterwards.
// Without a window the view stays zeroed.
GrObjectHandle MakeEllipse(CgmReaderRecord* rec, FloatPoint centre, double radius, double aspect,
                           double rotation, double start, double end) {
  ViewEntry view{};
  if (rec->window) CgmGetCurrentView(rec, &view);
  FloatPoint3D c = {centre.x, centre.y, 0};
  return NewEllipseObject(&view, &c, 1, -256, radius, aspect, rotation, start, end);
}

// MakeEllipse of a closed shape given the closed style's pen as it is
// placed: made in the pen's style when the pen goes on in one step.
GrObjectHandle MakeClosedEllipse(CgmReaderRecord* rec, const CgmClosedStyle& style, FloatPoint centre,
                                 double radius, double aspect, double rotation) {
  // The view is fetched below without a test of rec->window, so callers must have checked it. When
  // the pen cannot go on in one step, the plain ellipse is returned and the pen is left to the
  // completion of the closed object.
  SegmentStyle one;
  if (!CgmOneStepPenStyle(rec, style.pen, style.lineStyle, &one))
    return MakeEllipse(rec, centre, radius, aspect, rotation, 0, 360);
  ViewEntry view{};
  CgmGetCurrentView(rec, &view);
  FloatPoint3D c = {centre.x, centre.y, 0};
  GrObjectHandle obj = NewEllipseObjectInStyle(&view, &c, one, radius, aspect, rotation, 0, 360);
  if (obj) OBJ_PackPath(obj);
  return obj;
}

// Gives an arc the current open style: cap and join go into the draw header, the pen on top. The
// cap depends on the line style as well as on the attributes, so both are taken from the same
// style value.
void SetOpenLook(CgmReaderRecord* rec, GrObjectHandle obj) {
  SegmentStyle s = GetOpenCgmPrimitiveStyle(rec);
  GrDrawHeader* d = OBJ_Draw(obj);
  d->lineEnds[kLineCap] = static_cast<uint8_t>(CgmStrokeCap(rec, s.lineStyle, false));
  d->lineEnds[kLineJoin] = static_cast<uint8_t>(rec->attrs.lineJoin);
  ApplyCgmPen(obj, rec, s.pen, s.lineStyle);
}

// A degenerate circle: a dot of the edge pen's width (nothing without pen).
int AddCgmCircleDot(CgmReaderRecord* rec, FloatPoint centre, int32_t penKey) {
  // Pen key -256 means no pen: with no edge to show, a circle without extent leaves nothing to
  // draw.
  if (penKey == -256) return kNoErr;
  DocTables t;
  PenEntry pen;
  // A pen that cannot be looked up or is no wider than 0.01 gives no dot and no error. The negated
  // comparison also turns away a width that is not a number.
  if (!CgmGetTables(rec, &t) || !GetPenEntry(&t, penKey, &pen) || !(pen.width > 0.01f))
    return kNoErr;
  // Half the pen width is the radius, so a pen 2 wide leaves a dot 2 across, the mark a pen set
  // down once would make.
  GrObjectHandle dot = MakeEllipse(rec, centre, pen.width / 2.0, 90, 0, 0, 360);
  if (!dot) return kErrMemory;
  FillSpec fill;
  InitFillSpec(&fill);
  SetFillSpecSolid(&fill, &pen.color);
  SetObjectFillSpec(dot, &fill);
  CgmNoteSolidFill(rec, pen.color);
  // The colour is already in the fill. A pen on the outline would make the dot wider than the pen
  // it imitates.
  ApplyCgmPen(dot, rec, -256, 1);
  return InsertCgmObject(dot, rec);
}

// Start and end angles of vectors from the centre; both vectors are moved
// onto the circle.
void ArcAnglesFromVectors(FloatPoint centre, double radius, double sv[2], double ev[2], double* start,
                       double* end) {
  // sv and ev come in as vectors from the centre and go out as absolute points. With centre (10,
  // 10), radius 5 and the vector (0, 2), the point becomes (10, 15) and the angle 90.
  double ls = std::hypot(sv[0], sv[1]), le = std::hypot(ev[0], ev[1]);
  if (ls > 0 && le > 0) {
    sv[0] = centre.x + radius * sv[0] / ls, sv[1] = centre.y + radius * sv[1] / ls;
    ev[0] = centre.x + radius * ev[0] / le, ev[1] = centre.y + radius * ev[1] / le;
  } else {
    // A vector without length has no direction to scale, so both are only shifted by the centre.
    // The angle of a zero vector then comes out as 0.
    sv[0] += centre.x, sv[1] += centre.y, ev[0] += centre.x, ev[1] += centre.y;
  }
  *start = AngleOf(sv[0] - centre.x, sv[1] - centre.y);
  *end = AngleOf(ev[0] - centre.x, ev[1] - centre.y);
  // AngleOf reports a full turn as 0. An arc from 270 to 0 is therefore written as 270 to 360, so
  // that its end stays above its start.
  if (*start > 0 && std::fabs(*end) < 0.0001) *end = 360;
  // Equal angles mean the whole circle, not an empty arc. This has to follow the line above, which
  // leaves a 0 to 0 range alone for this test to catch.
  if (std::fabs(*end - *start) < 0.0001) *start = 0, *end = 360;
}

// The principal semi-axes of the ellipse of two conjugate semi-diameters.
void ConjugateToPrincipalAxes(double p[2], double q[2]) {
  // u is twice the dot product of the two vectors; near zero they are already perpendicular and
  // stay as they are. Otherwise they are combined by a half-angle rotation that keeps the ellipse:
  // p = (3, 1) and q = (1, 3) become perpendicular axes of lengths 2 and 4 along the diagonals.
  double u = 2 * (p[0] * q[0] + p[1] * q[1]);
  if (std::fabs(u) < 0.0001) return;
  double w = (q[0] * q[0] + q[1] * q[1]) - (p[0] * p[0] + p[1] * p[1]);
  double f = w + std::sqrt(w * w + u * u);
  double h = std::sqrt(u * u + f * f);
  if (!(h > 0)) return;
  double c = f / h, s = u / h;
  // Each new axis needs both old vectors, so both are worked out before p and q are overwritten.
  double np[2] = {q[0] * s - p[0] * c, q[1] * s - p[1] * c};
  double nq[2] = {-(q[0] * c + p[0] * s), -(q[1] * c + p[1] * s)};
  p[0] = np[0], p[1] = np[1], q[0] = nq[0], q[1] = nq[1];
}

// The sign of the radius is ignored. A radius under 0.0001 becomes a dot as wide as the edge pen,
// since an ellipse object of no size would show nothing.
int ReadCgmCircle(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;
  FloatPoint c;
  double r = 0;
  int s = CgmParamPoint(rec->params, 0, &c);
  if (s == kNoErr) s = CgmParamReal(rec->params, 1, &r);
  if (s != kNoErr) return s;
  CgmClosedStyle style;
  GetCgmClosedStyle(rec, &style);
  r = std::fabs(r);
  if (r < 0.0001) return AddCgmCircleDot(rec, c, style.pen);
  GrObjectHandle obj = MakeClosedEllipse(rec, style, c, r, 90, 0);
  if (!obj) return kErrMemory;
  return CompleteCgmClosedObject(style, rec, obj, true);
}

// The second and third points are ends of conjugate semi-diameters, given as absolute positions.
// They are turned into vectors from the centre and then into principal axes, which is what an
// ellipse object is described by.
int ReadCgmEllipse(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;
  FloatPoint c, a, b;
  int s = CgmParamPoint(rec->params, 0, &c);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 1, &a);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 2, &b);
  if (s != kNoErr) return s;
  CgmClosedStyle style;
  GetCgmClosedStyle(rec, &style);
  double p[2] = {a.x - c.x, a.y - c.y}, q[2] = {b.x - c.x, b.y - c.y};
  ConjugateToPrincipalAxes(p, q);
  double lp = RoundTo(std::hypot(p[0], p[1]), 4), lq = RoundTo(std::hypot(q[0], q[1]), 4);
  double major = std::fmax(lp, lq), minor = std::fmin(lp, lq);
  if (major < 0.0001) return AddCgmCircleDot(rec, c, style.pen);
  // The aspect is the angle under which a circle of the major radius would look this flat:
  // semi-axes 4 and 2 give asin(0.5), which is 30 degrees; equal axes give 90.
  double aspect = RoundTo(std::asin(minor / major) * kDegrees, 3);
  // The rotation follows the longer axis. On a tie p is taken; the axes are then equally long and
  // the shape is a circle.
  const double* axis = lq <= lp ? p : q;
  double rot = std::atan2(axis[1], axis[0]);
  if (rot < 0) rot += 2 * M_PI;
  GrObjectHandle obj = MakeClosedEllipse(rec, style, c, major, aspect, rot * kDegrees);
  if (!obj) return kErrMemory;
  return CompleteCgmClosedObject(style, rec, obj, true);
}

// Three decimals are coarse enough for ends that should meet to compare as equal in the overlap
// test.
double Round3(double v) { return std::round(v * 1000) / 1000; }

// Both limits are excluded, so a range that merely touches another does not count as overlapping
// it.
bool Strictly(double x, double lo, double hi) { return x > lo && x < hi; }

// Whether the ranges a..b and c..d overlap (a..b may wrap through 360).
bool ArcRangesOverlap(double a, double b, double c, double d) {
  // Rounding comes before the strict comparisons, so neighbours that share an end stay mergeable:
  // 0 to 90 and 90 to 180 do not overlap, even if one of the two ends was computed as 90.00001.
  a = Round3(a), b = Round3(b), c = Round3(c), d = Round3(d);
  if (a > b) a -= 360;
  return Strictly(c, a, b) || Strictly(d, a, b) || Strictly(a, c, d) || Strictly(b, c, d);
}

// One overlapping segment is enough to refuse the range; the caller then makes a new object
// instead of extending the pending one.
bool ArcRangeIsFree(GrObjectHandle obj, double start, double end) {
  for (int32_t k = 0; k < OBJ_PointCount(obj); k++) {
    const ArcAngles a = OBJ_ArcAnglesAt(obj, k);
    if (ArcRangesOverlap(start, end, a.startAngle, a.endAngle)) return false;
  }
  return true;
}

// Adds the range to the pending arc when it lies on the same ellipse and
// does not cover a part already drawn; false when it cannot be merged.
bool MergeArcIntoPending(CgmReaderRecord* rec, FloatPoint centre, double radius, double tilt,
                         double rotation, double start, double end) {
  // On true the range has been taken into an object that was placed earlier, so the caller must
  // not make or place anything. On false the pending object is untouched.
  GrObjectHandle obj = rec->pendingArc;
  // The pending handle may be unset, no longer live, or of another type. These tests come first
  // because the record is read as an ellipse right after them.
  if (!obj || !OBJ_IsLive(obj) || OBJ_Type(obj) != GROBJ_ELLIPSE) return false;
  const auto* e = OBJ_Rec<GrEllipseObject>(obj);
  if (std::fabs(e->centre.x - centre.x) >= 0.01 || std::fabs(e->centre.y - centre.y) >= 0.01 ||
      std::fabs(e->centre.z) >= 0.01 || std::fabs(e->radius - radius) >= 0.01)
    return false;
  if (rec->pendingArcId == 18 &&
      (std::fabs(e->tilt - tilt) >= 0.01 || std::fabs(e->rotation - rotation) >= 0.01))
    return false;
  if (!ArcRangeIsFree(obj, start, end)) return false;
  SegmentStyle style = GetOpenCgmPrimitiveStyle(rec);
  ViewEntry view{};
  CgmGetCurrentView(rec, &view);
  double ranges[2][2] = {{start, end}, {0, 0}};
  int count = 1;
  // An end at or below the start means the arc passes through 0. It is cut there, because segments
  // are stored with rising angles: 350 to 10 becomes 350 to 360 and 0 to 10.
  if (!(end > start)) {
    ranges[0][1] = 360;
    ranges[1][1] = end;
    count = 2;
  }
  for (int k = 0; k < count; k++) {
    // Pieces of at most 0.01 degrees are dropped, such as the empty 0 to 0 left when an arc ends
    // exactly at the cut.
    if (ranges[k][1] - ranges[k][0] <= 0.01) continue;
    if (InsertEllipseSegment(obj, OBJ_PointCount(obj), ranges[k][0], ranges[k][1], &style) != kNoErr)
      break;
    // The new segment was appended at the end of the list, so the list is put back in order before
    // it is split at the projection angles of the view.
    SortEllipseSegments(obj);
    SplitEllipseAtProjectionAngles(&view, obj);
  }
  // The segments have changed, so what the object derives from them is brought up to date once,
  // after both pieces are in.
  RecomputeEllipseGeometry(obj);
  return true;
}

// Takes the result of MakeEllipse directly: a null object is reported as kErrMemory here, which
// spares the callers the test. The start point is handed on separately because the object itself
// only knows its angles.
int PlaceOpenArc(CgmReaderRecord* rec, GrObjectHandle obj, FloatPoint start) {
  if (!obj) return kErrMemory;
  SetOpenLook(rec, obj);
  return InsertOpenCgmPrimitive(rec, obj, &start);
}

int ReadCgmArcCentre(CgmReaderRecord* rec, int, int id) {
  if (!rec->window) return kNoErr;
  FloatPoint c, sv, ev;
  double r = 0;
  int s = CgmParamPoint(rec->params, 0, &c);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 1, &sv);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 2, &ev);
  if (s == kNoErr) s = CgmParamReal(rec->params, 3, &r);
  if (s != kNoErr) return s;
  r = std::fabs(r);
  // An arc without a radius draws nothing, unlike the full circle, which leaves a dot.
  if (r < 0.0001) return kNoErr;
  // Working copies in double: ArcAnglesFromVectors overwrites what it is given with points on the
  // circle.
  double a[2] = {sv.x, sv.y}, b[2] = {ev.x, ev.y};
  double start = 0, end = 0;
  // The reversed form draws the clockwise arc from start to end: the same
  // curve as the counter-clockwise one from end to start.
  if (id == 20)
    ArcAnglesFromVectors(c, r, b, a, &start, &end);
  else
    ArcAnglesFromVectors(c, r, a, b, &start, &end);
  // In both branches a holds the start vector moved onto the circle, so this is the start named by
  // the element even for the reversed form, where the angle range begins at the other end.
  FloatPoint startPoint = {static_cast<float>(a[0]), static_cast<float>(a[1])};
  // Inside a figure each arc must stay a piece of its own, in the order it was read, and reversed
  // arcs are not merged either. Neither kind becomes the pending arc.
  if (id == 20 || IsInCgmFigure(rec))
    return PlaceOpenArc(rec, MakeEllipse(rec, c, r, 90, 0, start, end), startPoint);
  // A run of arcs on one circle stays one object.
  if (MergeArcIntoPending(rec, c, r, 90, 0, start, end)) return kNoErr;
  GrObjectHandle obj = MakeEllipse(rec, c, r, 90, 0, start, end);
  // This arc is now the one that following arcs may extend. If it could not be made, the pending
  // handle becomes null and PlaceOpenArc reports the failure.
  rec->pendingArc = obj;
  rec->pendingArcId = 15;
  return PlaceOpenArc(rec, obj, startPoint);
}

// CIRCULAR ARC CENTRE REVERSED: the clockwise arc, never merged.
int ReadCgmArcCentreReversed(CgmReaderRecord* rec, int cls, int) { return ReadCgmArcCentre(rec, cls, 20); }

// The circle through three points and the counter-clockwise range from the
// start over the middle point to the end; false for collinear points.
bool ArcThroughThreePoints(FloatPoint S, FloatPoint M, FloatPoint E, FloatPoint* centre, double* radius,
                   double* startAngle, double* endAngle) {
  // The points are moved and turned so that S is the origin and E lies on the positive x axis. The
  // centre is then above or below the middle of the chord and only its height has to be found.
  double theta = std::atan2(E.y - S.y, E.x - S.x);
  double cs = std::cos(-theta), sn = std::sin(-theta);
  double mx = (M.x - S.x) * cs - (M.y - S.y) * sn, my = (M.x - S.x) * sn + (M.y - S.y) * cs;
  double ex = std::hypot(E.x - S.x, E.y - S.y);
  // my is the distance of M from the chord. Near zero the points are in line and no circle fits,
  // and the next line would divide by it. The outputs are not written in that case.
  if (std::fabs(my) <= 0.0001) return false;
  // The height follows from equal distances to S and M. For S (0, 0), M (1, 1), E (2, 0): mx = 1,
  // my = 1, ex = 2, so cy = 0.5 * (1 - 2) + 0.5 = 0 and the centre is (1, 0).
  double cx = ex / 2, cy = (mx / (2 * my)) * (mx - ex) + my / 2;
  double ct = std::cos(theta), st = std::sin(theta);
  FloatPoint c = {static_cast<float>(S.x + cx * ct - cy * st), static_cast<float>(S.y + cx * st + cy * ct)};
  double a = AngleOf(S.x - c.x, S.y - c.y), m = AngleOf(M.x - c.x, M.y - c.y),
         e = AngleOf(E.x - c.x, E.y - c.y);
  // d and k are the counter-clockwise ways from S to E and from S to M. If M comes before E the
  // range runs from S to E, otherwise from E to S. In the example S is at 180, M at 90 and E at 0;
  // k = 270 is not below d = 180, so the range is 0 to 180.
  double d = Normalize(e - a), k = Normalize(m - a);
  double start = k < d ? a : Normalize(a + d), end = k < d ? Normalize(a + d) : a;
  if (std::fabs(end - start) < 0.0001) start = 0, end = 360;
  // The range is returned rising, so the end may exceed 360: 270 to 90 becomes 270 to 450.
  if (end < start) end += 360;
  *centre = c;
  *radius = std::hypot(E.x - c.x, E.y - c.y);
  *startAngle = start;
  *endAngle = end;
  return true;
}

int ReadCgmArc3Point(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;
  FloatPoint S, M, E;
  int s = CgmParamPoint(rec->params, 0, &S);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 1, &M);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 2, &E);
  if (s != kNoErr) return s;
  // This has to be tested before the general case, since coinciding ends give a chord without
  // length or direction.
  if (std::fabs(S.x - E.x) < 0.0001f && std::fabs(S.y - E.y) < 0.0001f) {
    // Start and end coincide: the full circle on the start-middle diameter.
    FloatPoint c = {(S.x + M.x) / 2, (S.y + M.y) / 2};
    double r = std::hypot(M.x - S.x, M.y - S.y) / 2;
    if (r < 0.0001) return kNoErr;
    return PlaceOpenArc(rec, MakeEllipse(rec, c, r, 90, 0, 0, 360), S);
  }
  FloatPoint c;
  double r = 0, start = 0, end = 0;
  // Points in line are drawn as a straight line from start to end; the middle point no longer
  // matters.
  if (!ArcThroughThreePoints(S, M, E, &c, &r, &start, &end)) {
    SegmentStyle style = GetOpenCgmPrimitiveStyle(rec);
    FloatPoint3D a = {S.x, S.y, 0}, b = {E.x, E.y, 0};
    GrObjectHandle line = NewLineObject(&a, &b, &style);
    if (!line) return kErrMemory;
    return InsertOpenCgmPrimitive(rec, line, &S);
  }
  return PlaceOpenArc(rec, MakeEllipse(rec, c, r, 90, 0, start, end), S);
}

// Radius, aspect angle, rotation and the angle range of an elliptical arc
// given by conjugate diameter ends and start and end vectors; false when
// both semi-axes vanish.
bool EllipticalArcParameters(FloatPoint c, FloatPoint pa, FloatPoint pb, FloatPoint sv, FloatPoint ev,
                             double* radius, double* aspect, double* rotation, double* start,
                             double* end) {
  // A and B keep the diameters as given, because p and q are replaced by the principal axes while
  // the order from A to B is still needed for the drawing direction.
  double A[2] = {pa.x - c.x, pa.y - c.y}, B[2] = {pb.x - c.x, pb.y - c.y};
  double p[2] = {A[0], A[1]}, q[2] = {B[0], B[1]};
  ConjugateToPrincipalAxes(p, q);
  double lp = std::hypot(p[0], p[1]), lq = std::hypot(q[0], q[1]);
  if (lp < 0.0001 && lq < 0.0001) return false;
  *radius = lq < lp ? lp : lq;
  double ratio = lq < lp ? lq / lp : lp / lq;
  const double* axis = lq < lp ? p : q;
  *rotation = RoundTo(Normalize(std::atan2(axis[1], axis[0]) * kDegrees), 5);
  *aspect = std::asin(ratio) * kDegrees;
  // A flat ellipse is refused because the mapping below divides by the ratio. Some outputs are
  // already set by then, so callers must not use them on false.
  if (*radius < 0.0001 || ratio < 1e-9) return false;
  // The mapping turns the major axis onto x and stretches y until the ellipse is a circle; angles
  // are then measured on that circle. With semi-axes 4 and 2 and no rotation, the vector (4, 2)
  // maps to (4, 4) and gives 45 degrees.
  double rr = -*rotation / kDegrees, cs = std::cos(rr), sn = std::sin(rr);
  auto map = [&](double x, double y, double out[2]) {
    out[0] = x * cs - y * sn;
    out[1] = (x * sn + y * cs) / ratio;
  };
  double mA[2], mB[2], mS[2], mE[2];
  map(A[0], A[1], mA);
  map(B[0], B[1], mB);
  map(sv.x, sv.y, mS);
  map(ev.x, ev.y, mE);
  // Removes the noise of turning and stretching: at x = 1 a y of -0.0002 counts as on the axis and
  // gives 0 instead of 359.9885.
  for (double* v : {mS, mE}) v[0] = RoundTo(v[0], 3), v[1] = RoundTo(v[1], 3);
  double psi = std::atan2(mA[1], mA[0]);
  // The sign of the cross product tells whether the way from the first diameter to the second is
  // counter-clockwise. If it is clockwise the angles are swapped, because ellipse objects run
  // counter-clockwise only.
  bool ccw = std::cos(psi) * mB[1] - std::sin(psi) * mB[0] > 0;
  *start = AngleOf(mS[0], mS[1]);
  *end = AngleOf(mE[0], mE[1]);
  if (!ccw) std::swap(*start, *end);
  if (std::fabs(*end - *start) < 0.0001) *start = 0, *end = 360;
  return true;
}

int ReadCgmEllipticalArc(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;
  FloatPoint c, pa, pb, sv, ev;
  int s = CgmParamPoint(rec->params, 0, &c);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 1, &pa);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 2, &pb);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 3, &sv);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 4, &ev);
  if (s != kNoErr) return s;
  double radius = 0, aspect = 0, rotation = 0, start = 0, end = 0;
  // Degenerate diameters are not an error: the element is skipped and reading goes on.
  if (!EllipticalArcParameters(c, pa, pb, sv, ev, &radius, &aspect, &rotation, &start, &end))
    return kNoErr;
  FloatPoint startPoint = {c.x + sv.x, c.y + sv.y};
  if (IsInCgmFigure(rec))
    return PlaceOpenArc(rec, MakeEllipse(rec, c, radius, aspect, rotation, start, end), startPoint);
  if (MergeArcIntoPending(rec, c, radius, aspect, rotation, start, end)) return kNoErr;
  GrObjectHandle obj = MakeEllipse(rec, c, radius, aspect, rotation, start, end);
  rec->pendingArc = obj;
  rec->pendingArcId = 18;
  return PlaceOpenArc(rec, obj, startPoint);
}

int ReadCgmParabolicArc(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;
  FloatPoint T, S, E;
  int s = CgmParamPoint(rec->params, 0, &T);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 1, &S);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 2, &E);
  if (s != kNoErr) return s;
  SegmentStyle style = GetOpenCgmPrimitiveStyle(rec);
  FloatPoint3D s3 = {S.x, S.y, 0}, e3 = {E.x, E.y, 0};
  // The parabola is a quadratic curve with T as its control point, and raising it to a cubic is
  // exact: each control lies two thirds of the way from an end to T. S (0, 0), T (3, 3), E (6, 0)
  // give (2, 2) and (4, 2).
  FloatPoint3D c1 = {(S.x + 2 * T.x) / 3, (S.y + 2 * T.y) / 3, 0};
  FloatPoint3D c2 = {(2 * T.x + E.x) / 3, (2 * T.y + E.y) / 3, 0};
  GrObjectHandle obj = NewBezierObject(&s3, 0, &c1, &c2, &e3, &style, -2);
  if (!obj) return kErrMemory;
  OBJ_Draw(obj)->lineEnds[kLineCap] = static_cast<uint8_t>(CgmStrokeCap(rec, style.lineStyle, false));
  OBJ_Draw(obj)->lineEnds[kLineJoin] = static_cast<uint8_t>(rec->attrs.lineJoin);
  return InsertOpenCgmPrimitive(rec, obj, &S);
}

// ---- closed arcs -----------------------------------------------------------------------

// The arc of an ellipse object as a Bezier path closed by a chord (close
// type 1) or through the centre (any other type). The ellipse is consumed.
GrObjectHandle CloseCgmArcPath(GrObjectHandle ellipse, double start, double end, int32_t closeType) {
  if (!ellipse) return nullptr;
  // Copied now because the ellipse is deleted before the centre is needed for closing.
  FloatPoint3D centre = OBJ_Rec<GrEllipseObject>(ellipse)->centre;
  // The path has to run forwards, so 300 to 60 is taken as 300 to 420.
  if (!(end > start)) end += 360;
  GrObjectHandle path = nullptr;
  int s = AppendArcToPath(&path, ellipse, false, start, end);
  // The ellipse is freed whether or not the conversion worked, so the caller must drop its handle
  // in either case.
  DeleteObjectList(&ellipse, false, false, false);
  if (s != kNoErr || !path || OBJ_PointCount(path) < 1) {
    if (path) DeleteObjectList(&path, false, false, false);
    return nullptr;
  }
  const auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(path));
  // Style, first and last point are taken by value before any closing line is inserted, so nothing
  // is read through the node pointer after the path has grown.
  SegmentStyle style = nodes[0].style;
  FloatPoint3D first = OBJ_Rec<GrBezierObject>(path)->start;
  FloatPoint3D last = nodes[OBJ_PointCount(path) - 1].end;
  auto line = [&](FloatPoint3D from, FloatPoint3D to) {
    return InsertBezierPoint(path, kAppendIndex, &style, -2, &from, &to, &to);
  };
  if (closeType == 1) {
    // An arc that already ends where it began, such as a full ellipse, needs no chord; adding one
    // would leave a segment without length.
    if (std::fabs(last.x - first.x) >= 0.0001f || std::fabs(last.y - first.y) >= 0.0001f)
      s = line(last, first);
  } else {
    s = line(last, centre);
    if (s == kNoErr) s = line(centre, first);
  }
  // A half-closed path is not handed out: it is freed and the caller sees null.
  if (s != kNoErr) {
    DeleteObjectList(&path, false, false, false);
    return nullptr;
  }
  RecomputeObjectBounds(path);
  return path;
}

// Null stands for any failure in making the ellipse or closing its path, and is reported as
// kErrMemory. The style is read here, just before it is applied.
int CompleteClosedArc(CgmReaderRecord* rec, GrObjectHandle path) {
  if (!path) return kErrMemory;
  CgmClosedStyle style;
  GetCgmClosedStyle(rec, &style);
  return CompleteCgmClosedObject(style, rec, path, true);
}

int ReadCgmArcCentreClose(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;
  FloatPoint c, sv, ev;
  double r = 0;
  int32_t type = 0;
  int s = CgmParamPoint(rec->params, 0, &c);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 1, &sv);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 2, &ev);
  if (s == kNoErr) s = CgmParamReal(rec->params, 3, &r);
  if (s == kNoErr) s = CgmParamInt(rec->params, 4, &type);
  if (s != kNoErr) return s;
  r = std::fabs(r);
  if (r < 0.0001) return kNoErr;
  double start = 0, end = 360, rotation = 0;
  // Equal vectors ask for the full circle. It keeps the range 0 to 360, and the rotation moves its
  // seam to the given direction, so closing lines start there: for (0, 2) the rotation is 90.
  if (std::fabs(sv.x - ev.x) < 0.0001f && std::fabs(sv.y - ev.y) < 0.0001f) {
    rotation = std::atan2(sv.y, sv.x) * kDegrees;
  } else {
    double a[2] = {sv.x, sv.y}, b[2] = {ev.x, ev.y};
    ArcAnglesFromVectors(c, r, a, b, &start, &end);
  }
  GrObjectHandle e = MakeEllipse(rec, c, r, 90, rotation, start, end);
  return CompleteClosedArc(rec, CloseCgmArcPath(e, start, end, type));
}

int ReadCgmArc3PointClose(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;
  FloatPoint S, M, E;
  int32_t type = 0;
  int s = CgmParamPoint(rec->params, 0, &S);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 1, &M);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 2, &E);
  if (s == kNoErr) s = CgmParamInt(rec->params, 3, &type);
  if (s != kNoErr) return s;
  FloatPoint c;
  double r = 0, start = 0, end = 360, rotation = 0;
  if (std::fabs(S.x - E.x) < 0.0001f && std::fabs(S.y - E.y) < 0.0001f) {
    c = {(S.x + M.x) / 2, (S.y + M.y) / 2};
    r = std::hypot(M.x - S.x, M.y - S.y) / 2;
    // The seam of the full circle is put at S: the direction from M to S is also that from the
    // centre to S.
    rotation = std::atan2(S.y - M.y, S.x - M.x) * kDegrees;
  } else if (!ArcThroughThreePoints(S, M, E, &c, &r, &start, &end)) {
    return kNoErr;  // collinear: nothing to close
  }
  // Covers both branches above: a full circle of no size as well as an arc whose radius vanishes.
  if (r < 0.0001) return kNoErr;
  GrObjectHandle e = MakeEllipse(rec, c, r, 90, rotation, start, end);
  return CompleteClosedArc(rec, CloseCgmArcPath(e, start, end, type));
}

int ReadCgmEllipticalArcClose(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;
  FloatPoint c, pa, pb, sv, ev;
  int32_t type = 0;
  int s = CgmParamPoint(rec->params, 0, &c);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 1, &pa);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 2, &pb);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 3, &sv);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 4, &ev);
  if (s == kNoErr) s = CgmParamInt(rec->params, 5, &type);
  if (s != kNoErr) return s;
  double radius = 0, aspect = 0, rotation = 0, start = 0, end = 360;
  if (std::fabs(sv.x - ev.x) < 0.0001f && std::fabs(sv.y - ev.y) < 0.0001f) {
    // A closed full ellipse on the two diameters as given, its major axis
    // the longer one.
    double v1[2] = {pa.x - c.x, pa.y - c.y}, v2[2] = {pb.x - c.x, pb.y - c.y};
    double l1 = std::hypot(v1[0], v1[1]), l2 = std::hypot(v2[0], v2[1]);
    // Both diameters need a length: a flat ellipse encloses nothing to fill, and the division
    // below needs a radius above zero.
    if (l1 < 0.0001 || l2 < 0.0001) return kNoErr;
    const double* major = l1 >= l2 ? v1 : v2;
    radius = std::fmax(l1, l2);
    aspect = std::asin(std::fmin(l1, l2) / radius) * kDegrees;
    rotation = RoundTo(Normalize(std::atan2(major[1], major[0]) * kDegrees), 5);
  } else if (!EllipticalArcParameters(c, pa, pb, sv, ev, &radius, &aspect, &rotation, &start,
                                      &end)) {
    return kNoErr;
  }
  GrObjectHandle e = MakeEllipse(rec, c, radius, aspect, rotation, start, end);
  return CompleteClosedArc(rec, CloseCgmArcPath(e, start, end, type));
}

// ---- hyperbolic arcs ---------------------------------------------------------------------

// A point of the unit hyperbola u^2 - v^2 = 1 (u >= 1).
struct HPoint {
  double u, v;
};

// Cubic controls of the span from a to b along the branch, both in the
// upper half (v >= 0): tangents dv/du = u / v, vertical at the vertex.
void HyperbolaSpanControls(HPoint a, HPoint b, HPoint* c1, HPoint* c2) {
  // Each control lies on the tangent at its end, a third of the way in u. At the vertex the
  // tangent is vertical, so the control moves in v instead, which avoids dividing by zero. From
  // (1, 0) to (2, 1.732) the controls are about (1, 0.577) and (1.667, 1.347).
  double h = (b.u - a.u) / 3;
  *c1 = a.v > 0 ? HPoint{a.u + h, a.v + a.u * h / a.v} : HPoint{a.u, a.v + (b.v - a.v) / 3};
  *c2 = b.v > 0 ? HPoint{b.u - h, b.v - b.u * h / b.v} : HPoint{b.u, b.v + (a.v - b.v) / 3};
}

int ReadCgmHyperbolicArc(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;
  FloatPoint O, T, J;
  double sv[2], ev[2];
  int s = CgmParamPoint(rec->params, 0, &O);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 1, &T);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 2, &J);
  // Parameters 3 to 6 are four plain reals: x and y of the start vector, then x and y of the end
  // vector.
  for (int k = 0; k < 4 && s == kNoErr; k++) s = CgmParamReal(rec->params, 3 + k, k < 2 ? &sv[k] : &ev[k - 2]);
  if (s != kNoErr) return s;
  double a = T.x - O.x, b = J.x - O.x, c = T.y - O.y, d = J.y - O.y;
  // The vectors from O to T and from O to J span the frame of the hyperbola. If they are parallel
  // the determinant vanishes and the frame cannot be inverted, so nothing is drawn.
  double det = a * d - b * c;
  if (std::fabs(det) < 1e-7) return kNoErr;
  auto toFrame = [&](const double v[2]) {
    return HPoint{(d * v[0] - b * v[1]) / det, (-c * v[0] + a * v[1]) / det};
  };
  HPoint ends[2] = {toFrame(sv), toFrame(ev)};
  for (HPoint& e : ends) {
    // A slope v / u of 1 or more in size never meets the branch, and would put zero or a negative
    // number under the root below. One such end drops the whole arc without an error.
    if (!(e.u >= 1) || !(std::fabs(e.v / e.u) < 1)) return kNoErr;
    double r = e.v / e.u;
    // Moves the end along its ray onto the curve: u * u * (1 - r * r) = 1. A slope of 0.6 gives u
    // = 1.25 and v = 0.75.
    e.u = 1 / std::sqrt(1 - r * r);
    e.v = e.u * r;
  }
  if (std::fabs(ends[0].v - ends[1].v) < 0.0001) return kNoErr;
  // The path is built from the lower v to the higher, so the cases below need to handle one
  // direction only.
  HPoint from = ends[0].v < ends[1].v ? ends[0] : ends[1];
  HPoint to = ends[0].v < ends[1].v ? ends[1] : ends[0];
  // Values of u at which the curve is cut into Bezier spans. They lie closer together near the
  // vertex at u = 1, where the curve bends most.
  static const double kTable[] = {1, 1.02, 1.07, 1.15, 1.5, 2, 3, 10};
  // The path as points on the upper half with the sign of their half.
  struct Step {
    HPoint p;
    double sign;
  };
  std::vector<Step> steps;
  // Adds the table values strictly between lo and hi. The small margin keeps out values equal to
  // an end, which the caller adds itself and which would otherwise give spans without length.
  auto between = [&](double lo, double hi, double sign, bool ascending) {
    std::vector<double> us;
    for (double u : kTable)
      if (u > lo + 1e-9 && u < hi - 1e-9) us.push_back(u);
    if (!ascending) std::reverse(us.begin(), us.end());
    for (double u : us) steps.push_back({{u, std::sqrt(u * u - 1)}, sign});
  };
  HPoint upperFrom = {from.u, std::fabs(from.v)}, upperTo = {to.u, std::fabs(to.v)};
  // The arc passes the vertex: down the lower half to (1, 0), then up the upper half. From v =
  // -0.75 to 0.75 this gives the ends at u = 1.25, the cuts 1.15, 1.07 and 1.02 on each half and
  // the vertex: 9 points, 8 spans.
  if (from.v < 0 && to.v > 0) {
    steps.push_back({upperFrom, -1});
    between(1, from.u, -1, false);
    steps.push_back({{1, 0}, 1});
    between(1, to.u, 1, true);
    steps.push_back({upperTo, 1});
  } else {
    // The arc stays on one half. On the lower one u falls as v rises towards the vertex, so the
    // limits are swapped and the cuts taken in falling order.
    double sign = to.v > 0 ? 1 : -1;
    steps.push_back({upperFrom, sign});
    if (sign > 0)
      between(from.u, to.u, 1, true);
    else
      between(to.u, from.u, -1, false);
    steps.push_back({upperTo, sign});
  }
  // Mirrors the point to its half and maps it from the frame back into the drawing.
  auto place = [&](HPoint p, double sign) {
    double v = p.v * sign;
    return FloatPoint{static_cast<float>(O.x + p.u * a + v * b), static_cast<float>(O.y + p.u * c + v * d)};
  };
  int32_t segments = static_cast<int32_t>(steps.size()) - 1;
  SegmentStyle style = GetOpenCgmPrimitiveStyle(rec);
  FloatPoint start = place(steps[0].p, steps[0].sign);
  GrObjectHandle obj = NewEmptyBezierObject(segments);
  if (!obj) return kErrMemory;
  // The path stores its first point apart from the nodes; each node holds only its controls and
  // its end, and begins where the one before it ended.
  OBJ_Rec<GrBezierObject>(obj)->start = {start.x, start.y, 0};
  auto* nodes = static_cast<BezierNode*>(GetObjectPoints(obj));
  for (int32_t k = 0; k < segments; k++) {
    HPoint c1, c2;
    HyperbolaSpanControls(steps[k].p, steps[k + 1].p, &c1, &c2);
    // A span that leaves the vertex lies on the half of its far end.
    double sign = steps[k].p.v > 0 ? steps[k].sign : steps[k + 1].sign;
    FloatPoint p1 = place(c1, sign), p2 = place(c2, sign), e = place(steps[k + 1].p, sign);
    nodes[k] = BezierNode{0, style, {p1.x, p1.y, 0}, {p2.x, p2.y, 0}, {e.x, e.y, 0}, 0};
  }
  OBJ_Draw(obj)->lineEnds[kLineCap] = static_cast<uint8_t>(CgmStrokeCap(rec, style.lineStyle, false));
  OBJ_Draw(obj)->lineEnds[kLineJoin] = static_cast<uint8_t>(rec->attrs.lineJoin);
  // The nodes were written straight into the array, so the bounds must be computed before the
  // object is placed.
  RecomputeObjectBounds(obj);
  return InsertOpenCgmPrimitive(rec, obj, &start);
}

}  // namespace

// All of these are elements of class 4. Among the handlers, ReadCgmArcCentre alone looks at the id
// it is called with, which is why id 20 is registered through a wrapper that passes it on
// explicitly.
void CgmInstallConicHandlers() {
  CgmRegister(4, 22, ReadCgmHyperbolicArc);
  CgmRegister(4, 19, ReadCgmEllipticalArcClose);
  CgmRegister(4, 14, ReadCgmArc3PointClose);
  CgmRegister(4, 16, ReadCgmArcCentreClose);
  CgmRegister(4, 12, ReadCgmCircle);
  CgmRegister(4, 13, ReadCgmArc3Point);
  CgmRegister(4, 15, ReadCgmArcCentre);
  CgmRegister(4, 17, ReadCgmEllipse);
  CgmRegister(4, 18, ReadCgmEllipticalArc);
  CgmRegister(4, 20, ReadCgmArcCentreReversed);
  CgmRegister(4, 23, ReadCgmParabolicArc);
}
