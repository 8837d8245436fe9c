// exportstroke.cpp: outline paths, and runs cut into dashes, dots, line
// ends and halos for the part slots.
#include "engine/render/export/exportstroke.h"

#include <algorithm>
#include <cmath>

#include "engine/document/model/document.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/objects/grpaths.h"
#include "engine/geometry/curves/beziersamples.h"
#include "engine/geometry/curves/bezierpaths.h"
#include "engine/geometry/hittest/curvelength.h"
#include "engine/render/styledlines/lineends.h"
#include "qor_common/gdi/geometry/geomaths.h"

namespace {

// The general threshold for nothing left. It is compared with lengths, with squared lengths and
// with tangent components, so changing it shifts all of these tests.
constexpr double kTiny = 0.0001;
// Degrees in one radian: dividing by it turns degrees into radians and multiplying turns them
// back, so 90 / kDegrees is about 1.5708.
constexpr double kDegrees = 180.0 / M_PI;
constexpr double kSin60 = 0.8660254037844386;
// Length of one dot of a dotted run.
constexpr double kDotLength = 0.01;

double Round5(double v) { return GEO_RoundTo(5, v); }

// Length of the cubic c from its start to t. Only the coefficients are
// needed, so the fewest samples are taken.
double CurveLengthTo(const FloatPoint c[4], double t) {
  BezierSamples b;
  b.count = 2;
  EvalBezierPoints(&b, &c[0], &c[1], &c[2], &c[3]);
  return CubicLengthFromCoefficients(0, t, &b);
}

// Relies on the straight types having consecutive numbers from GROBJ_POLYLINE to GROBJ_POLYGON.
bool IsStraight(int type) { return type >= GROBJ_POLYLINE && type <= GROBJ_POLYGON; }

// ---- segment geometry -----------------------------------------------------------

FloatPoint StraightStart(GrObjectHandle obj, int32_t i) {
  // Only the path's start and the end of each segment are stored, so segment i begins where
  // segment i - 1 ends.
  if (i == 0) {
    const FloatPoint3D& s = OBJ_PathStart(obj);
    return {s.x, s.y};
  }
  const FloatPoint3D e = OBJ_PathEnd(obj, i - 1);
  return {e.x, e.y};
}
FloatPoint StraightEnd(GrObjectHandle obj, int32_t i) {
  const FloatPoint3D e = OBJ_PathEnd(obj, i);
  return {e.x, e.y};
}

ArcAngles Arc(GrObjectHandle obj, int32_t i) { return OBJ_ArcAnglesAt(obj, i); }


// The ellipse's point and tangent (direction of growing angle) at an angle
// in radians, from the run's rounded radii and rotation.
FloatPoint ArcPoint(const StrokeRun* r, double a) {
  const double x = r->radius1 * std::cos(a), y = r->radius2 * std::sin(a);
  const double c = std::cos(r->rotation), s = std::sin(r->rotation);
  return {static_cast<float>(r->centre.x + x * c - y * s), static_cast<float>(r->centre.y + x * s + y * c)};
}
void ArcTangent(const StrokeRun* r, double a, double* tx, double* ty) {
  // This is the derivative of ArcPoint by the angle, so its length varies with the radii; callers
  // that need a direction must normalise it.
  const double x = -r->radius1 * std::sin(a), y = r->radius2 * std::cos(a);
  const double c = std::cos(r->rotation), s = std::sin(r->rotation);
  *tx = x * c - y * s;
  *ty = x * s + y * c;
  // Snapping tiny components to zero keeps the rounding residue of sine and cosine from tilting an
  // exactly horizontal or vertical tangent.
  if (std::fabs(*tx) < kTiny) *tx = 0;
  if (std::fabs(*ty) < kTiny) *ty = 0;
}

bool BezierCurve(GrObjectHandle obj, int32_t i, FloatPoint out[4]) {
  FloatPoint3D p0, c1, c2, p3;
  // GetBezierSegment delivers the end before the start and the second control before the first;
  // out is put back into drawing order.
  if (!GetBezierSegment(&p3, &p0, &c2, &c1, obj, i)) return false;
  out[0] = {p0.x, p0.y};
  out[1] = {c1.x, c1.y};
  out[2] = {c2.x, c2.y};
  out[3] = {p3.x, p3.y};
  return true;
}

double SegmentLength(GrObjectHandle obj, int type, int32_t i, const StrokeRun* r) {
  if (IsStraight(type)) {
    const FloatPoint a = StraightStart(obj, i), b = StraightEnd(obj, i);
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    // The squared distance is tested, so segments shorter than 0.01 count as having no length.
    // Steps of 3 and 4 give 5; steps of 0.003 and 0.004 give 0.000025, which is below kTiny, and
    // so 0.
    return dx * dx + dy * dy < kTiny ? 0 : Round5(std::sqrt(dx * dx + dy * dy));
  }
  if (type == GROBJ_ELLIPSE) {
    const ArcAngles s = OBJ_ArcAnglesAt(obj, i);
    // Reads radius1 from the run, so the radii must be set before an ellipse segment is measured.
    return EllipseArcLength(s.startAngle, s.endAngle, r->radius1, OBJ_Rec<GrEllipseObject>(obj)->tilt);
  }
  FloatPoint c[4];
  return BezierCurve(obj, i, c) ? CurveLengthTo(c, 1) : 0;
}

// Makes segment i the current one, at its start.
void SetUpSegment(StrokeRun* r, int32_t i) {
  GrObjectHandle obj = r->object;
  r->currentSegment = i;
  r->segmentPosition = 0;
  r->segmentLength = SegmentLength(obj, r->type, i, r);
  if (IsStraight(r->type)) {
    const FloatPoint a = StraightStart(obj, i), b = StraightEnd(obj, i);
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, n = std::sqrt(dx * dx + dy * dy);
    // A segment without length gets a zero direction instead of a division by zero.
    r->dirX = r->segmentLength > 0 ? dx / n : 0;
    r->dirY = r->segmentLength > 0 ? dy / n : 0;
    r->current = a;
  } else if (r->type == GROBJ_ELLIPSE) {
    const ArcAngles s = OBJ_ArcAnglesAt(obj, i);
    r->angle = s.startAngle / kDegrees;
    // Equal lengths are taken as equal steps of angle, which is exact on a circle and an
    // approximation on a flattened ellipse. An arc of 90 degrees and length 10 turns about 0.157
    // radians per unit.
    r->anglePerLength = r->segmentLength > 0 ? (s.endAngle - s.startAngle) / kDegrees / r->segmentLength : 0;
    r->current = ArcPoint(r, r->angle);
  } else {
    // r->curve holds the part of the segment still to be travelled. Piece cuts it down from the
    // front as the run moves on.
    BezierCurve(obj, i, r->curve);
    r->curveLength = r->segmentLength;
    r->current = r->curve[0];
  }
}

int32_t LastSegment(const StrokeRun* r) { return r->firstSegment + r->segmentCount - 1; }

// Fills the run for count segments from first of the object: pen, style
// and shadow from the driver's tables, the run length, the first segment.
bool InitRun(StrokeRun* r, OutputDriverRecord* d, GrObjectHandle obj, int32_t first, int32_t count,
             SegmentStyle* style) {
  *r = StrokeRun{};
  const int type = OBJ_Type(obj);
  if (!IsStraight(type) && type != GROBJ_ELLIPSE && type != GROBJ_BEZIER) return false;
  r->object = obj;
  r->type = static_cast<int16_t>(type);
  const int32_t n = OBJ_PointCount(obj);
  // The count is clipped to the object's end: with 10 points, first 8 and count 5, the run has 2
  // segments.
  count = std::min(count, n - first);
  if (first < 0 || count <= 0) return false;
  *style = OBJ_SegStyle(obj, first);
  // Pen, line style and shadow come from the first segment and serve the whole run, so callers
  // should pass only segments that share them, as ExportRunLength counts them.
  GetPenEntry(&d->tables, style->pen, &r->pen);
  GetLineStyleEntry(&d->tables, style->lineStyle, &r->lineStyle);
  if (style->shadow != kNoKey) GetShadowEntry(&d->tables, style->shadow, &r->shadow);
  r->width = r->pen.width;
  r->firstSegment = first;
  r->segmentCount = count;
  r->currentSegment = first - 1;
  if (type == GROBJ_ELLIPSE) {
    const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
    r->centre = {e->centre.x, e->centre.y};
    r->radius1 = Round5(e->radius);
    // The second radius follows from the tilt: a radius of 10 gives 5 at 30 degrees and a full
    // circle at 90.
    r->radius2 = Round5(e->radius * std::sin(e->tilt / kDegrees));
    r->rotation = Round5(e->rotation / kDegrees);
    // The arc is measured in one go from the first start angle to the last end angle, so the
    // segments must join up without gaps.
    r->runLength = EllipseArcLength(Arc(obj, first).startAngle, Arc(obj, first + count - 1).endAngle,
                                    r->radius1, e->tilt);
  } else {
    for (int32_t i = first; i < first + count; ++i) r->runLength += SegmentLength(obj, type, i, r);
  }
  // This has to come last for an ellipse, since it works out the current point from the centre,
  // radii and rotation set above.
  SetUpSegment(r, first);
  return true;
}

// ---- moving along the run ---------------------------------------------------------

// Moves x (at most what is left of the current segment) along it, handing the
// part to the writer when pen-down.
int Piece(OutputDriverRecord* d, StrokeRun* r, double x, bool down, int32_t flags) {
  int st = 0;
  const double left = r->segmentLength - r->segmentPosition;
  if (IsStraight(r->type)) {
    const FloatPoint a = r->current;
    // A piece that uses up the segment ends on the stored end point, not on a computed one, so
    // rounding does not add up from segment to segment.
    const FloatPoint b = x >= left ? StraightEnd(r->object, r->currentSegment)
                                   : FloatPoint{static_cast<float>(a.x + r->dirX * x),
                                                static_cast<float>(a.y + r->dirY * x)};
    if (down && d->slots.drawLinePart) st = d->slots.drawLinePart(d, r, a, b, flags);
    r->current = b;
  } else if (r->type == GROBJ_ELLIPSE) {
    const double a0 = r->angle;
    const double a1 = x >= left ? Arc(r->object, r->currentSegment).endAngle / kDegrees
                                : a0 + x * r->anglePerLength;
    // The run keeps its angle in radians, but the slot is given degrees.
    if (down && d->slots.drawArcPart) st = d->slots.drawArcPart(d, r, a0 * kDegrees, a1 * kDegrees, flags);
    r->angle = a1;
    r->current = ArcPoint(r, a1);
  } else {
    FloatPoint part[4] = {r->curve[0], r->curve[1], r->curve[2], r->curve[3]};
    // A piece that reaches the end within kTiny takes all that is left, and the remaining curve
    // collapses onto its end point.
    if (x >= left - kTiny) {
      r->curve[0] = r->curve[1] = r->curve[2] = r->curve[3];
      r->curveLength = 0;
    } else {
      // The parameter whose length from the curve's start is x: bisection
      // from the proportional guess, within 0.01 or 100 rounds.
      double lo = 0, hi = 1;
      // The first guess is proportional: 3 units of a remaining 10 start the search at t = 0.3.
      double t = r->curveLength > 0 ? std::min(1.0, x / r->curveLength) : 0;
      for (int round = 0; round < 100; ++round) {
        const double measured = CurveLengthTo(r->curve, t);
        if (measured < kTiny) {
          t = 0;
          break;
        }
        if (std::fabs(measured - x) <= 0.01) break;
        (measured < x ? lo : hi) = t;
        // If t = 0.3 measured 4 where 3 was wanted, hi becomes 0.3 and the next try is 0.15; had
        // it measured too little, lo would have moved up instead.
        t = (lo + hi) / 2;
      }
      t = std::min(1.0, Round5(t));
      const FloatPoint3D p0{r->curve[0].x, r->curve[0].y, 0};
      const FloatPoint at = BezierPointAt(&r->curve[0], &r->curve[1], &r->curve[2], &r->curve[3], t);
      const FloatPoint3D point{at.x, at.y, 0};
      // This goes into the split holding the controls and end of the whole remaining curve, and is
      // read back afterwards as its first part, with the rest in second.
      BezierSegment3 first{{r->curve[1].x, r->curve[1].y, 0}, {r->curve[2].x, r->curve[2].y, 0},
                           {r->curve[3].x, r->curve[3].y, 0}};
      BezierSegment3 second{};
      // When the curve cannot be split, the nearer end decides: below t = 0.5 the piece shrinks to
      // a point and the curve stays whole, otherwise the piece takes the whole rest.
      if (SplitBezierAt(&p0, &point, t, &first, &second)) {
        part[1] = {first.c1.x, first.c1.y};
        part[2] = {first.c2.x, first.c2.y};
        part[3] = {first.end.x, first.end.y};
        r->curve[0] = part[3];
        r->curve[1] = {second.c1.x, second.c1.y};
        r->curve[2] = {second.c2.x, second.c2.y};
        r->curve[3] = {second.end.x, second.end.y};
      } else if (t < 0.5) {
        part[1] = part[2] = part[3] = part[0];  // nothing of the curve yet
      } else {
        r->curve[0] = r->curve[1] = r->curve[2] = r->curve[3];
      }
      // Measured afresh because the next piece starts from the new curve[0], and its first guess
      // divides by this length.
      r->curveLength = CurveLengthTo(r->curve, 1);
    }
    if (down && d->slots.drawBezierPart)
      st = d->slots.drawBezierPart(d, r, part[0], part[1], part[2], part[3], flags);
    r->current = r->curve[0];
  }
  // The requested length is counted, not the measured one. On a curve the two may differ by about
  // 0.01, the tolerance of the search.
  r->segmentPosition += x;
  r->travelled += x;
  return st;
}

// Moves x along the run, pen-down or pen-up, across segment ends. A
// pen-down stretch starts with flag 1 when `starts` and gets flag 2 on its
// last part when `ends`; parts in the run's last segment always carry 2.
// -14 when the run's segments end first.
int Advance(OutputDriverRecord* d, StrokeRun* r, double x, bool down, bool starts, bool ends) {
  bool first = starts;
  for (;;) {
    const double left = std::max(0.0, r->segmentLength - r->segmentPosition);
    const bool last = r->currentSegment >= LastSegment(r);
    // The small allowance keeps a stretch that ends right on a segment's end inside that segment.
    // With segments of 4 and 6, a pen-down stretch of 7 gives a piece of 4 flagged as starting,
    // then a piece of 3.
    if (x > left + 1e-9) {
      if (down && left > 0) {
        if (int st = Piece(d, r, left, true, (first ? kPartStarts : 0) | (last ? kPartEnds : 0))) return st;
        first = false;
      } else {
        // A pen-up move only counts the distance. The current point, angle and curve may lag
        // behind, because SetUpSegment sets them anew for the next segment.
        r->segmentPosition += left;
        r->travelled += left;
      }
      if (last) return kErrEndOfData;
      x -= left;
      SetUpSegment(r, r->currentSegment + 1);
      continue;
    }
    const int32_t flags = (first ? kPartStarts : 0) | (ends || last ? kPartEnds : 0);
    // A pen-down piece of no length is still handed over when the stretch ends with it, so that
    // the writer receives the end flag.
    if (down && (x > 0 || ends)) return Piece(d, r, x, true, flags);
    return Piece(d, r, x, false, 0);
  }
}

// ---- line ends --------------------------------------------------------------------

// The run's ends and the directions pointing out of the line into them.
void RunEnds(const StrokeRun* r, FloatPoint* start, double* sx, double* sy, FloatPoint* end, double* ex,
             double* ey) {
  GrObjectHandle obj = r->object;
  const int32_t a = r->firstSegment, b = LastSegment(r);
  if (IsStraight(r->type)) {
    *start = StraightStart(obj, a);
    *end = StraightEnd(obj, b);
    // The inner ends of the first and last segments. Subtracting them from the outer points gives
    // directions that lead out of the line.
    const FloatPoint s1 = StraightEnd(obj, a), e0 = StraightStart(obj, b);
    *sx = double(start->x) - s1.x;
    *sy = double(start->y) - s1.y;
    *ex = double(end->x) - e0.x;
    *ey = double(end->y) - e0.y;
  } else if (r->type == GROBJ_ELLIPSE) {
    const double a0 = Arc(obj, a).startAngle / kDegrees, b1 = Arc(obj, b).endAngle / kDegrees;
    *start = ArcPoint(r, a0);
    *end = ArcPoint(r, b1);
    // The tangent follows the growing angle, which at the start leads into the line, so it is
    // reversed there and kept as it is at the end.
    ArcTangent(r, a0, sx, sy);
    *sx = -*sx;
    *sy = -*sy;
    ArcTangent(r, b1, ex, ey);
  } else {
    FloatPoint c[4];
    BezierCurve(obj, a, c);
    *start = c[0];
    *sx = -3.0 * (double(c[1].x) - c[0].x);
    *sy = -3.0 * (double(c[1].y) - c[0].y);
    if (*sx == 0 && *sy == 0) {  // a control on its anchor: the chord serves
      *sx = double(c[0].x) - c[3].x;
      *sy = double(c[0].y) - c[3].y;
    }
    BezierCurve(obj, b, c);
    *end = c[3];
    auto near = [](FloatPoint p, FloatPoint q) { return std::fabs(p.x - q.x) < 0.01 && std::fabs(p.y - q.y) < 0.01; };
    // With both controls on their anchors the curve is a straight line, so the chord gives the
    // direction.
    if (near(c[1], c[0]) && near(c[2], c[3])) {
      *ex = double(c[3].x) - c[0].x;
      *ey = double(c[3].y) - c[0].y;
    } else if (near(c[2], c[3])) {
      // With only the second control on the end point the derivative vanishes there, so the
      // direction is taken from the point at t = 0.9.
      const FloatPoint q = BezierPointAt(&c[0], &c[1], &c[2], &c[3], 0.9);
      *ex = double(c[3].x) - q.x;
      *ey = double(c[3].y) - q.y;
    } else {
      *ex = 3.0 * (double(c[3].x) - c[2].x);
      *ey = 3.0 * (double(c[3].y) - c[2].y);
    }
  }
  for (double* v : {sx, ex}) {
    double* w = v == sx ? sy : ey;
    const double n = std::hypot(*v, *w);
    // A direction of no length stays 0, 0 instead of being divided by zero.
    if (n > 0) {
      *v /= n;
      *w /= n;
    }
  }
}

// Draws line end `kind` at `at` pointing along (ux, uy), for pen width w,
// grown by `grow` for a halo; returns its trim (0 for dots and plain ends).
double LineEnd(OutputDriverRecord* d, int32_t kind, FloatPoint at, double ux, double uy, double w,
               double grow, const ColorSpec* color, int* status) {
  *status = 0;
  const LineEndShape shape = GetLineEndShape(kind);
  // Maps a units along the line's direction and b units at right angles to it into the world. With
  // direction (0, 1), place(-2, 1) lies 1 to the left of `at` and 2 below it.
  auto place = [&](double a, double b) {
    return FloatPoint{static_cast<float>(at.x + a * ux - b * uy), static_cast<float>(at.y + a * uy + b * ux)};
  };
  if (kind >= 2 && kind <= 37) {
    const double half = shape.openingAngle / 2 / kDegrees;
    // Moving the tip out by grow / sin(half) puts the slanted edges exactly grow away from the
    // plain arrow's. A half angle of 30 degrees and a grow of 1 move it by 2.
    const double shift = grow > 0 ? grow / std::sin(half) : 0;
    // The base moves back by grow as well. With a plain length of 6, grow 1 and shift 2, l is 9
    // and the base lies at 2 - 9 = -7.
    const double l = shape.lengthFactor * w + (grow > 0 ? shift + grow : 0);
    const double c = l * std::tan(half);
    double left[2] = {shift - l, c}, right[2] = {shift - l, -c};
    // These kinds have a slanted base: it keeps its half length c but is turned 30 degrees from
    // the perpendicular. Kinds from 26 on lean the other way.
    if (kind >= 14 && kind <= 25) {
      left[0] = shift - l - c / 2;
      left[1] = kSin60 * c;
      right[0] = shift + c / 2 - l;
      right[1] = -kSin60 * c;
    } else if (kind >= 26) {
      left[0] = shift + c / 2 - l;
      left[1] = kSin60 * c;
      right[0] = shift - l - c / 2;
      right[1] = -kSin60 * c;
    }
    if (d->slots.drawArrowHead)
      *status = d->slots.drawArrowHead(d, place(shift, 0), place(left[0], left[1]), place(right[0], right[1]), color);
    // The trim comes from the pen width alone, so a halo's arrow shortens its line as much as the
    // plain arrow does.
    return shape.trimFactor * w;
  }
  if (kind >= 38 && kind <= 46) {
    // The halo is added on both sides, so the radius grows by exactly grow.
    const double diameter = shape.lengthFactor * w + (grow > 0 ? 2 * grow : 0);
    if (d->slots.drawDotHead) *status = d->slots.drawDotHead(d, at, diameter / 2, color);
  }
  return 0;
}

// ---- the patterns -------------------------------------------------------------------

int DashPattern(OutputDriverRecord* d, StrokeRun* r) {
  const float* dash = r->lineStyle.dashes;
  double period = 0;
  for (int i = 0; i < 6; ++i) period += std::max(0.0f, dash[i]);
  // A pattern without length would never move on: drawn solid.
  if (period < kTiny) return ExportStrokeRemainder(r, d);
  // The last lineStyle.scale units of the run are always solid. A run of 10 with scale 2 has its
  // solid end from 8; a scale longer than the run makes all of it solid.
  const double solidStart = r->runLength - std::max(0.0f, r->lineStyle.scale);
  for (int i = 0; r->travelled < r->runLength - kTiny; i = (i + 1) % 6) {
    double len = std::max(0.0f, dash[i]);
    // Empty entries are passed over without changing the roles: even places stay dashes and odd
    // ones gaps, so two dashes may follow each other directly.
    if (len <= 0) continue;
    if (i % 2 == 0) {
      // A dash that would reach into the solid end is lengthened to the run's end. With 3 on, 1
      // off, length 10 and scale 2, dashes cover 0 to 3 and 4 to 7, and the third covers 8 to 10.
      if (r->travelled + len > solidStart + 1e-9 || r->travelled + len > r->runLength)
        len = r->runLength - r->travelled;
      if (int st = Advance(d, r, len, true, true, true)) return st;
    } else if (r->travelled + len > solidStart + 1e-9) {
      // A gap that reaches the solid end stops at its start.
      if (solidStart > r->travelled)
        if (int st = Advance(d, r, solidStart - r->travelled, false, false, false)) return st;
      return r->runLength - r->travelled > kTiny ? ExportStrokeRemainder(r, d) : 0;
    } else if (int st = Advance(d, r, len, false, false, false)) {
      return st;
    }
  }
  return 0;
}

int DotPattern(OutputDriverRecord* d, StrokeRun* r) {
  // A first entry of -256 asks for a gap of twice the pen width; other negative values become 0,
  // which leaves dots without gaps.
  double gap = r->lineStyle.dashes[0] == -256.0f ? 2 * r->pen.width : r->lineStyle.dashes[0];
  if (gap < 0) gap = 0;
  while (r->travelled < r->runLength - kTiny) {
    // The last dot is cut to what is left. A dot always has length while the loop runs, so the
    // loop moves on even when the gap is 0.
    const double dot = std::min(kDotLength, r->runLength - r->travelled);
    if (int st = Advance(d, r, dot, true, true, true)) return st;
    const double skip = std::min(gap, r->runLength - r->travelled);
    if (skip > 0)
      if (int st = Advance(d, r, skip, false, false, false)) return st;
  }
  return 0;
}

// The run length and the segments walked are measured separately and can differ slightly, so
// running out of segments is a normal finish. Other statuses pass through.
int EndOfDataIsDone(int st) { return st == kErrEndOfData ? 0 : st; }

ShadowPrefs DocShadowPrefs(OutputDriverRecord* d) {
  ShadowPrefs p{0.1f, 2.0f};
  if (const DocumentRecord* doc = OUT_WindowDocument(d)) p = doc->prefs.shadow;
  return p;
}

}  // namespace

// ---- outline paths ----------------------------------------------------------------------

static int AddItem(OutlinePath* path, const OutlineItem& item) {
  if (!path) return kErrBadArg;
  // The first item creates the handle and later ones extend it, so a path may start out null.
  const int st = *path ? SL_AppendToHandle(*path, &item, sizeof item)
                       : SL_NewHandleFromBytes(sizeof item, path, &item);
  return st != 0 ? kErrMemory : 0;
}

int OutlinePathAddPoint(OutlinePath* path, FloatPoint point) {
  return AddItem(path, {point.x, point.y, kOutlinePoint, kOutlinePointCode});
}

int OutlinePathAddOp(OutlinePath* path, uint16_t code) {
  return AddItem(path, {0, 0, kOutlineOperator, code});
}

int32_t OutlinePathCount(OutlinePath path) {
  return path ? SL_GetHandleSize(path) / static_cast<int32_t>(sizeof(OutlineItem)) : 0;
}

const OutlineItem* OutlinePathItems(OutlinePath path) {
  return static_cast<const OutlineItem*>(SL_HandleData(path));
}

int ExportObjectOutline(OutlinePath* out, OutputDriverRecord* d, GrObjectHandle obj) {
  if (!out) return kErrBadArg;
  *out = nullptr;
  const int type = OBJ_Type(obj);
  int (*build)(OutputDriverRecord*, GrObjectHandle, OutlinePath) = nullptr;
  // A polyline of at most one point has no outline: it matches no branch, build stays null and the
  // result is 0 with *out null.
  if (IsStraight(type) && !(type == GROBJ_POLYLINE && OBJ_PointCount(obj) <= 1)) build = d->slots.buildPolyOutline;
  else if (type == GROBJ_ELLIPSE) build = d->slots.buildEllipseOutline;
  else if (type == GROBJ_BEZIER) build = d->slots.buildBezierOutline;
  if (!build) return 0;
  OutlinePath path = nullptr;
  if (SL_NewHandle(0, &path, true) != 0) return kErrMemory;
  // The handle is passed by value, so the slot must fill this very handle. The caller receives it
  // only on success.
  const int st = build(d, obj, path);
  if (st != 0) {
    SL_DisposeHandle(path);
    return st;
  }
  *out = path;
  return 0;
}

// ---- runs -----------------------------------------------------------------------------

double ComputeLineWidth(double penWidth, double shadowWidth, double minimumWidth, double factor) {
  // A positive shadow width is used as it stands, a negative one multiplies the pen: pen 2 with -3
  // gives 6. At zero the pen times the factor counts, but not less than the minimum.
  if (shadowWidth > 0) return shadowWidth;
  if (shadowWidth < 0) return penWidth * -shadowWidth;
  return std::max(minimumWidth, penWidth * factor);
}

int ExportStrokeRemainder(StrokeRun* run, OutputDriverRecord* d) {
  if (!run || !d) return kErrBadArg;
  const double left = run->runLength - run->travelled;
  if (left <= 0) return 0;
  return EndOfDataIsDone(Advance(d, run, left, true, true, true));
}

int ExportDashedSegments(int32_t first, OutputDriverRecord* d, GrObjectHandle obj, int32_t count) {
  if (!d) return kErrBadArg;
  const int type = OBJ_Type(obj);
  if (!IsStraight(type) && type != GROBJ_ELLIPSE && type != GROBJ_BEZIER) return kErrCannotExport;
  StrokeRun run;
  SegmentStyle style{};
  if (!InitRun(&run, d, obj, first, count, &style) || style.pen == kNoKey) return 0;
  FloatPoint start, end;
  double sx, sy, ex, ey;
  // The ends are worked out from the object's own geometry before the run is moved or shortened,
  // so the line ends sit at the true end points.
  RunEnds(&run, &start, &sx, &sy, &end, &ex, &ey);
  const double w = run.pen.width;
  int st = 0;
  if (run.lineStyle.startEnd != 1) {
    const double trim = LineEnd(d, run.lineStyle.startEnd, start, sx, sy, w, 0, &run.pen.color, &st);
    if (st != 0) return st;
    // The start is trimmed by moving pen-up, the end by shortening runLength: on a run of 10,
    // trims of 2 and 3 leave the body from 2 to 7. The limit keeps an arrow longer than its line
    // from moving past the run.
    if (trim > 0) st = EndOfDataIsDone(Advance(d, &run, std::min(trim, run.runLength), false, false, false));
    if (st != 0) return st;
  }
  if (run.lineStyle.endEnd != 1) {
    const double trim = LineEnd(d, run.lineStyle.endEnd, end, ex, ey, w, 0, &run.pen.color, &st);
    if (st != 0) return st;
    if (trim > 0) run.runLength -= trim;
  }
  // A writer that dashes by itself gets the whole run with the line ends already drawn and both
  // trims applied.
  if (d->driverDashes == 1) {
    OutRunSlot whole = IsStraight(type) ? d->slots.drawDashedPolyRun
                       : type == GROBJ_ELLIPSE ? d->slots.drawDashedEllipseRun
                                               : d->slots.drawDashedBezierRun;
    return whole ? whole(d, &run) : 0;
  }
  if (run.runLength <= run.travelled) return 0;
  // Bit 0x10 is masked out, so a kind with it set is drawn like the same kind without it.
  switch (run.lineStyle.kind & ~0x10) {
    // Kind 4 (line ends only) has a solid body between its ends.
    case 0: case 4: return ExportStrokeRemainder(&run, d);
    case 1: return EndOfDataIsDone(DashPattern(d, &run));
    case 2: return EndOfDataIsDone(DotPattern(d, &run));
    default: return 0;
  }
}

int ExportShadowRun(int32_t first, OutputDriverRecord* d, GrObjectHandle obj, int32_t count) {
  if (!d) return kErrBadArg;
  const int type = OBJ_Type(obj);
  if (!IsStraight(type) && type != GROBJ_ELLIPSE && type != GROBJ_BEZIER) return kErrCannotExport;
  StrokeRun run;
  SegmentStyle style{};
  if (!InitRun(&run, d, obj, first, count, &style) || style.pen == kNoKey || style.shadow == kNoKey)
    return 0;
  const ShadowPrefs prefs = DocShadowPrefs(d);
  const double w = run.pen.width;
  const double h = ComputeLineWidth(w, run.shadow.width, prefs.minimumWidth, prefs.penFactor);
  // How far the halo stands out on each side of the pen. With pen 2 and halo 6 it is 2, so a plain
  // end of class 2 trims 2 and one of class 3 trims 4.
  const double grow = (h - w) / 2;
  // Only run.width becomes the halo's; run.pen keeps the pen's own width, which still sizes the
  // line ends.
  run.width = h;
  FloatPoint start, end;
  double sx, sy, ex, ey;
  RunEnds(&run, &start, &sx, &sy, &end, &ex, &ey);
  // How much a plain end shortens the halo, by its size class.
  auto plainTrim = [&](int32_t sizeClass) {
    return sizeClass == 2 ? (h - w) / 2 : sizeClass == 3 ? (h + w) / 2 : 0.0;
  };
  int st = 0;
  double trim = run.lineStyle.startEnd == 1
                    ? plainTrim(run.shadow.startClass)
                    : LineEnd(d, run.lineStyle.startEnd, start, sx, sy, w, grow, &run.shadow.color, &st);
  if (st != 0) return st;
  if (trim > 0) st = EndOfDataIsDone(Advance(d, &run, std::min(trim, run.runLength), false, false, false));
  if (st != 0) return st;
  trim = run.lineStyle.endEnd == 1
             ? plainTrim(run.shadow.endClass)
             : LineEnd(d, run.lineStyle.endEnd, end, ex, ey, w, grow, &run.shadow.color, &st);
  if (st != 0) return st;
  if (trim > 0) run.runLength -= trim;
  // The halo is drawn solid whatever the line style's pattern. If the trims have used up the run,
  // nothing is drawn.
  return ExportStrokeRemainder(&run, d);
}

int32_t ExportRunLength(GrObjectHandle obj, int32_t i, bool shadow) {
  const int type = OBJ_Type(obj);
  const int32_t n = type == GROBJ_ELLIPSE ? CountJoinableEllipseSegments(obj, i, shadow)
                    : type == GROBJ_BEZIER ? CountLikeBezierNodes(obj, i, shadow)
                                           : CountSameStyleSegments(obj, i, shadow);
  // At least 1, so that a loop stepping by this count always moves on.
  return std::max<int32_t>(1, n);
}

int ExportShadowRuns(OutputDriverRecord* d, GrObjectHandle obj) {
  for (int32_t i = 0, n = OBJ_PointCount(obj); i < n;) {
    // The shadow takes part in the comparison here, so a run ends where the halo changes. Runs
    // without a shadow key are stepped over by ExportShadowRun, which returns 0 for them.
    const int32_t count = ExportRunLength(obj, i, true);
    if (int s = ExportShadowRun(i, d, obj, count)) return s;
    i += count;
  }
  return 0;
}
