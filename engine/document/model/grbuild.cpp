// grbuild.cpp: constructors of every object type.
#include <cmath>
#include <cstring>
#include <string>

#include "base/qorassert.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/records/textcolorshare.h"
#include "engine/document/model/textobject.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/geometry/geomaths.h"
#include "qor_common/gdi/geometry/matrix.h"

namespace {

// 72 points to the inch over 25.4 mm to the inch. The text frame negates y as well, so a box edge
// at y = 10 mm becomes about -28.35 points.
constexpr double kPointsPerMm = 2.8346457;

// OBJ_Draw's result is used unchecked, so the object must have a draw header. ApplyDocLineEnds
// tests for one before it falls back to this.
void FixedLineEnds(GrObjectHandle obj) {
  static const uint8_t kPlain[4] = {1, 0, 4, 0};
  std::memcpy(OBJ_Draw(obj)->lineEnds, kPlain, 4);
}

// Without a current document or a thickPen proc the answer is pen 1. ThinPen falls back to the
// same value, so both halves of an outline then get equal pens.
int32_t ThickPen(double size) {
  DocumentRecord* doc = OBJ_CurrentDocument();
  const auto proc = OBJ_GetDocProcs()->thickPen;
  return doc && proc ? proc(doc, size) : 1;
}

int32_t ThinPen(double size) {
  DocumentRecord* doc = OBJ_CurrentDocument();
  const auto proc = OBJ_GetDocProcs()->thinPen;
  return doc && proc ? proc(doc, size) : 1;
}

// Compared component by component, not by distance: each of x, y and z must differ by less than
// 0.0001. One component that is off is enough to make the points different.
bool Same3(const FloatPoint3D& a, const FloatPoint3D& b) {
  return std::fabs(a.x - b.x) < 0.0001 && std::fabs(a.y - b.y) < 0.0001 &&
         std::fabs(a.z - b.z) < 0.0001;
}

// One Bezier node as the constructors build it.
BezierNode MakeNode(const SegmentStyle* style, int32_t kind, const FloatPoint3D* c1,
                    const FloatPoint3D* c2, const FloatPoint3D* end) {
  // Starts from zeros, so a missing style or c1 leaves zero fields rather than leftover memory.
  BezierNode n = {};
  if (style) n.style = *style;
  if (c1) n.c1 = *c1;
  // c2 and end count only as a pair. If either is null, both stay zero, the requested kind is
  // ignored and the node becomes an open end.
  if (c2 && end) {
    n.c2 = *c2;
    n.end = *end;
    // Only kBezierDecide looks at the points; another kind is stored as given. With c2 (5, 5, 0)
    // and end (5, 5, 0) the decided kind is 1, with end (6, 5, 0) it is 0.
    n.kind = kind == kBezierDecide ? (Same3(*c2, *end) ? 1 : 0) : kind;
  } else {
    n.kind = kBezierOpenEnd;
  }
  return n;
}

// Takes the handle by value, so DeleteObject works on a copy and the caller's variable still holds
// the old handle. Callers return at once and must not use it again.
void Discard(GrObjectHandle obj) { DeleteObject(&obj, nullptr, false); }

bool IsLaidOut(TEHandle te) { return TE_IsLaidOut(te); }

// What a new text's record takes from its attributes, as every text maker
// sets it (its position and box aside).
void StartTextRecord(GrObjectHandle obj, const TextAttributes* attrs) {
  auto* t = OBJ_Rec<GrTextObject>(obj);
  // The caller writes position and box after this, and attaches the text last. Nothing here
  // depends on them, so both ways of finishing a text can share these steps.
  t->obj.hdr.selection = 0;
  FixedLineEnds(obj);
  // The identity Matrix3 written over an identity Matrix4: the values
  // after the nine keep what the Matrix4 left.
  t->scales[0] = t->scales[1] = 1;
  t->restKind = kTextRestIdentity;
  t->hAlign = OBJ_TextAlignCode(attrs->hAlign);
  t->vAlign = OBJ_TextAlignCode(attrs->vAlign);
  t->textValue = attrs->textValue;
}

// The frame block of a text made in `attrs`.
GrTextFrame AttributesFrame(const TextAttributes* attrs) {
  // Filled by position, so this order must match the member order of GrTextFrame.
  // FinishTextObjectOfLength and PrepareTextMaking both compare this result with
  // kDefaultTextFrame; building it in one place keeps their choice between the long and the short
  // way in agreement.
  return {attrs->frameLineWidth, attrs->frameOutline, attrs->frameFill, attrs->frameWidth,
          attrs->frameHeight,    attrs->frameKind,    attrs->frameFollowsBox};
}

}  // namespace

// An object without a draw header is left alone, so constructors can call this without testing the
// object type.
void ApplyDocLineEnds(GrObjectHandle obj) {
  GrDrawHeader* d = OBJ_Draw(obj);
  if (!d) return;
  DocumentRecord* doc = OBJ_CurrentDocument();
  const auto proc = OBJ_GetDocProcs()->lineEnds;
  // The proc writes into a local buffer that is copied only when it reports success. A proc that
  // fails after writing part of it therefore cannot leave mixed bytes in the header.
  uint8_t bytes[4];
  if (doc && proc && proc(doc, bytes)) std::memcpy(d->lineEnds, bytes, 4);
  else FixedLineEnds(obj);
}

// Just the record from NewObject: no line ends are set and no bounds are computed here.
GrObjectHandle NewInfoNodeObject() { return NewObject(0, GROBJ_INFONODE); }

GrObjectHandle NewGroupObject() {
  GrObjectHandle g = NewObject(0, GROBJ_GROUP);
  if (g) RecomputeObjectBounds(g);
  return g;
}

// A null start, end or style is skipped and that part keeps what NewObject gave it. The setters
// run in the order start, style, end and stop at the first failure.
GrObjectHandle NewLineObject(const FloatPoint3D* start, const FloatPoint3D* end,
                             const SegmentStyle* style) {
  GrObjectHandle obj = NewObject(1, GROBJ_POLYLINE);
  if (!obj) return nullptr;
  // A point or style that finds no memory (a depth, a styled segment) makes
  // no line rather than a line with the point or style left out.
  if ((start && OBJ_SetPathStart(obj, *start) != kNoErr) ||
      (style && OBJ_SetSegStyle(obj, 0, *style) != kNoErr) ||
      (end && OBJ_SetPathEnd(obj, 0, *end) != kNoErr)) {
    DeleteObject(&obj, nullptr, false);
    return nullptr;
  }
  ApplyDocLineEnds(obj);
  // Bounds come last because they depend on the points set above.
  RecomputeObjectBounds(obj);
  return obj;
}

// The type test is a range test, so it relies on the numeric order of the GROBJ constants from
// GROBJ_POLYLINE to GROBJ_LINE. A null point is reported with the same error as a wrong type.
int InsertPolylinePoint(const FloatPoint3D* point, const SegmentStyle* style, GrObjectHandle obj,
                        int32_t index) {
  const int type = OBJ_Type(obj);
  if (type < GROBJ_POLYLINE || type > GROBJ_LINE || !point) return kErrBadHandle;
  // Zeroed first, so without a style the segment carries zero style fields.
  PathSegment seg = {};
  if (style) seg.style = *style;
  seg.end = *point;
  return InsertObjectPoints(obj, index, 1, &seg);
}

namespace {

// A rectangle whose first two sides take halves[0] and the others halves[1].
GrObjectHandle MakeRectangle(const FloatPoint3D corners[4], const SegmentStyle halves[2]) {
  // Four segments plus the path start: the start holds corner 0 and each segment holds only its
  // end point.
  GrObjectHandle obj = NewObject(4, GROBJ_RECTANGLE);
  if (!obj) return nullptr;
  if (OBJ_SetPathStart(obj, corners[0]) != kNoErr) {
    DeleteObject(&obj, nullptr, false);
    return nullptr;
  }
  // Segment i ends at corner i + 1, and the modulo brings segment 3 back to corner 0 to close the
  // outline. Segments 0 and 1 take halves[0], segments 2 and 3 take halves[1].
  for (int i = 0; i < 4; ++i)
    if (OBJ_SetPathSegment(obj, i, PathSegment{0, halves[i < 2 ? 0 : 1], corners[(i + 1) % 4]}) !=
        kNoErr) {
      DeleteObject(&obj, nullptr, false);
      return nullptr;
    }
  // The centre is stored behind the point records and is the mean of the corners: (0, 0), (10, 0),
  // (10, 4), (0, 4) give (5, 2). The address is asked for only after the segments are set, since
  // setting them can allocate memory.
  auto* centre = static_cast<FloatPoint3D*>(OBJ_PointTail(obj));
  centre->x = (corners[0].x + corners[1].x + corners[2].x + corners[3].x) / 4;
  centre->y = (corners[0].y + corners[1].y + corners[2].y + corners[3].y) / 4;
  centre->z = (corners[0].z + corners[1].z + corners[2].z + corners[3].z) / 4;
  ApplyDocLineEnds(obj);
  RecomputeObjectBounds(obj);
  return obj;
}

}  // namespace

GrObjectHandle NewRectangleObject(const FloatPoint3D corners[4], int32_t lineStyle, int32_t shadow) {
  // A rectangle has no diameter, so the pen procs get size 0. The thick pen goes to the first two
  // sides in corner order, the thin pen to the last two.
  const SegmentStyle halves[2] = {{ThickPen(0), lineStyle, shadow}, {ThinPen(0), lineStyle, shadow}};
  return MakeRectangle(corners, halves);
}

GrObjectHandle NewRectangleObjectInStyle(const FloatPoint3D corners[4], const SegmentStyle& style) {
  // Equal halves give all four sides the caller's style, and the document's pen procs are not
  // asked.
  const SegmentStyle halves[2] = {style, style};
  return MakeRectangle(corners, halves);
}

GrObjectHandle NewRegularPolygonObject(const FloatPoint3D* centre, int32_t n, const FillSpec* fill,
                                       int32_t lineStyle, int32_t shadow, double radius,
                                       double tilt, double rotation) {
  // Fewer than three vertices make no polygon (and 0 would divide by zero).
  if (!centre || std::fabs(radius) < 0.0001 || n < 3) return nullptr;
  GrObjectHandle obj = NewObject(n, GROBJ_POLYGON);
  if (!obj) return nullptr;
  if (OBJ_SetPathStart(obj, EllipsePointAt(centre, rotation, 90, radius, 0)) != kNoErr) {
    DeleteObject(&obj, nullptr, false);
    return nullptr;
  }
  // The pens are chosen once for the diameter and not per side.
  const int32_t thick = ThickPen(2 * radius), thin = ThinPen(2 * radius);
  // The path start is the vertex at angle 0, so k runs from 1 and segment k - 1 ends at vertex k.
  // The last segment ends at 360 degrees.
  for (int32_t k = 1; k <= n; ++k) {
    // Sides ending at or below 180 degrees take the thick pen. With n = 4 the ends are 90, 180,
    // 270 and 360, so two sides are thick and two thin; with n = 5 they are 72, 144, 216, 288 and
    // 360, so two are thick and three thin.
    const double t = k * 360.0 / n;
    if (OBJ_SetPathSegment(obj, k - 1,
                           PathSegment{0, {GEO_RoundTo(3, t) <= 180 ? thick : thin, lineStyle, shadow},
                                       EllipsePointAt(centre, rotation, tilt, radius, t)}) != kNoErr) {
      DeleteObject(&obj, nullptr, false);
      return nullptr;
    }
  }
  // The fill is optional, and copying it is the last step that can make this constructor fail. The
  // centre is written into the tail after it.
  if (fill && OBJ_CopyFill(obj, fill) != 0) {
    Discard(obj);
    return nullptr;
  }
  *static_cast<FloatPoint3D*>(OBJ_PointTail(obj)) = *centre;
  ApplyDocLineEnds(obj);
  RecomputeObjectBounds(obj);
  return obj;
}

// Angles are in degrees, with c..d a range inside 0..360 that does not wrap itself. Ranges that
// merely touch do not overlap: arc 0..60 against range 60..120 is false.
bool ArcOverlapsRange(double a, double b, double c, double d) {
  // For a plain arc, one of three things must hold: the range starts inside the arc, the range
  // ends inside it, or the range encloses the whole arc.
  if (a < b) return (a <= c && c < b) || (a < d && d <= b) || (c < a && b < d);
  // A wrapping arc is treated as a..360 plus 0..b. For arc 300..60, range 0..60 is hit because it
  // starts in the second part, while 120..180 lies in the gap and falls through to false. Equal a
  // and b also come here.
  if ((a <= c && c < 360) || (0 <= c && c < b) || (a < d && d <= 360)) return true;
  return d > 0 && b >= d;
}

// The angles are narrowed to float in the record. The type range covers ellipses and both thread
// types, again by the order of the GROBJ constants.
int InsertEllipseSegment(GrObjectHandle obj, int32_t index, double startAngle, double endAngle,
                         const SegmentStyle* style) {
  const int type = OBJ_Type(obj);
  if (type < GROBJ_ELLIPSE || type > GROBJ_HALFTHREAD) return kErrBadHandle;
  ArcSegment seg = {};
  if (style) seg.style = *style;
  seg.startAngle = static_cast<float>(startAngle);
  seg.endAngle = static_cast<float>(endAngle);
  return InsertObjectPoints(obj, index, 1, &seg);
}

namespace {

// The arcs (none, one or two) that AddEllipseArcRange appends, in order.
int32_t ArcRangePieces(const SegmentStyle* style, double a, double b, double c, double d,
                       ArcSegment out[2]) {
  // The clipping below assumes an overlap: without this test an arc that misses the range would
  // come out as the whole range c..d.
  if (!ArcOverlapsRange(a, b, c, d)) return 0;
  // Each end of the arc is used if it lies inside the range, otherwise the range's own end is. Arc
  // 30..100 gives 30..90 in range 0..90 and 90..100 in range 90..180.
  const double s = (a >= c && a < d) ? a : c;
  const double e = (b > c && b <= d) ? b : d;
  // A piece shorter than 0.0001 degrees is dropped, so no empty segment gets into the record.
  if (std::fabs(e - s) < 0.0001) return 0;
  auto arc = [style](double from, double to) {
    ArcSegment seg = {};
    if (style) seg.style = *style;
    seg.startAngle = static_cast<float>(from);
    seg.endAngle = static_cast<float>(to);
    return seg;
  };
  // The end comes before the start when a wrapping arc has its gap inside this range, which leaves
  // a piece at each side. Arc 50..10 in range 0..60 has s = 50 and e = 10, so the pieces are 0..10
  // and 50..60.
  if (e < s) {
    out[0] = arc(c, e);
    out[1] = arc(s, d);
    return 2;
  }
  out[0] = arc(s, e);
  return 1;
}

}  // namespace

// No overlap returns 0 without looking at the object. If the second of two pieces fails to go in,
// the first stays in the object.
int AddEllipseArcRange(GrObjectHandle obj, const SegmentStyle* style, double a, double b, double c,
                       double d) {
  ArcSegment pieces[2];
  const int32_t n = ArcRangePieces(style, a, b, c, d, pieces);
  int st = 0;
  for (int32_t k = 0; k < n && !st; ++k) {
    // The point count is read again for each piece, so the second one lands behind the first.
    st = InsertEllipseSegment(obj, OBJ_PointCount(obj), pieces[k].startAngle, pieces[k].endAngle,
                              style);
  }
  return st;
}

namespace {

// An ellipse whose arcs in the first three sixths take halves[0] and the
// others halves[1].
GrObjectHandle MakeEllipse(const ViewEntry* view, const FloatPoint3D* centre, double radius,
                           double tilt, double rotation, double startAngle, double endAngle,
                           const SegmentStyle halves[2]) {
  GrObjectHandle obj = NewObject(0, GROBJ_ELLIPSE);
  if (!obj) return nullptr;
  // This pointer is used only for the fields below, before InsertObjectPoints grows the record and
  // may move it.
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  if (centre) e->centre = *centre;
  e->rotation = static_cast<float>(rotation);
  e->tilt = static_cast<float>(tilt);
  e->radius = static_cast<float>(radius);
  // Seven angles bound six ranges. They depend on tilt, rotation and view, so the cuts need not be
  // 60 degrees apart.
  double angles[7];
  OBJ_GetHooks()->projectedCircleAngles(tilt, rotation, angles, view);
  // The arcs of the six sixths go in at once: one growth of the record.
  ArcSegment arcs[12];
  // A range yields at most two arcs, so six ranges cannot overrun the twelve places. The running
  // count is also where the next range writes its first arc.
  int32_t count = 0;
  for (int i = 0; i < 6; ++i)
    count += ArcRangePieces(&halves[i < 3 ? 0 : 1], startAngle, endAngle, angles[i], angles[i + 1],
                            arcs + count);
  // An ellipse for which no arc survives the clipping is still returned, just without segments.
  if (count && InsertObjectPoints(obj, 0, count, arcs)) {
    Discard(obj);
    return nullptr;
  }
  // The arcs went in with angles and style only. Their points are worked out here, before the
  // bounds that depend on them.
  RecomputeEllipseGeometry(obj);
  ApplyDocLineEnds(obj);
  RecomputeObjectBounds(obj);
  return obj;
}

}  // namespace

GrObjectHandle NewEllipseObject(const ViewEntry* view, const FloatPoint3D* centre,
                                int32_t lineStyle, int32_t shadow, double radius, double tilt,
                                double rotation, double startAngle, double endAngle) {
  // Only the first three sixths carry the shadow key; the others get kNoKey. This differs from the
  // rectangle, where both halves take the shadow.
  const SegmentStyle halves[2] = {{ThickPen(2 * radius), lineStyle, shadow},
                                  {ThinPen(2 * radius), lineStyle, kNoKey}};
  return MakeEllipse(view, centre, radius, tilt, rotation, startAngle, endAngle, halves);
}

GrObjectHandle NewEllipseObjectInStyle(const ViewEntry* view, const FloatPoint3D* centre,
                                       const SegmentStyle& style, double radius, double tilt,
                                       double rotation, double startAngle, double endAngle) {
  const SegmentStyle halves[2] = {style, style};
  return MakeEllipse(view, centre, radius, tilt, rotation, startAngle, endAngle, halves);
}

namespace {

GrObjectHandle NewThreadOfType(const ViewEntry* view, const FloatPoint3D* centre, double radius,
                               double tilt, double rotation, int16_t type) {
  // A thread starts as a full ellipse, 0 to 360, with line style 1 and no shadow key, and is then
  // turned into its final type in place. Line ends are already set by that constructor.
  GrObjectHandle obj = NewEllipseObject(view, centre, 1, kNoKey, radius, tilt, rotation, 0, 360);
  if (!obj) return nullptr;
  // The tail goes after the arcs, in whichever form the ellipse keeps them.
  const int32_t oldSize = SL_GetHandleSize(obj);
  int32_t tailSize = 0;
  GetObjectLayout(type, nullptr, &tailSize, nullptr);
  // The record grows while its type is still the ellipse's, so a failure here discards an ordinary
  // ellipse and not a thread that lacks its tail.
  if (SL_SetHandleSize(obj, oldSize + tailSize)) {
    Discard(obj);
    return nullptr;
  }
  // Only the added bytes are cleared; the arcs before them stay as they are.
  std::memset(static_cast<uint8_t*>(SL_HandleData(obj)) + oldSize, 0, size_t(tailSize));
  // The type changes only once the tail has room, and before OBJ_PointTail is asked for the tail
  // of the new type.
  OBJ_Header(obj)->type = type;
  void* tail = OBJ_PointTail(obj);
  // The two tails are different structures. A full thread starts with both length and pitch at
  // kThreadDefault, a half thread with length 0 and only the pitch at the default.
  if (type == GROBJ_THREAD) {
    static_cast<GrThreadTail*>(tail)->length = kThreadDefault;
    static_cast<GrThreadTail*>(tail)->pitch = kThreadDefault;
  } else {
    static_cast<GrHalfThreadTail*>(tail)->length = 0;
    static_cast<GrHalfThreadTail*>(tail)->pitch = kThreadDefault;
  }
  // Done a second time because the type and the tail have changed since the ellipse constructor
  // ran them.
  RecomputeEllipseGeometry(obj);
  RecomputeObjectBounds(obj);
  return obj;
}

}  // namespace

GrObjectHandle NewThreadObject(const ViewEntry* view, const FloatPoint3D* centre, double radius,
                               double tilt, double rotation) {
  return NewThreadOfType(view, centre, radius, tilt, rotation, GROBJ_THREAD);
}

GrObjectHandle NewHalfThreadObject(const ViewEntry* view, const FloatPoint3D* centre,
                                   double radius, double tilt, double rotation) {
  return NewThreadOfType(view, centre, radius, tilt, rotation, GROBJ_HALFTHREAD);
}

GrObjectHandle NewBezierObject(const FloatPoint3D* start, int32_t startKind, const FloatPoint3D* c1,
                               const FloatPoint3D* c2, const FloatPoint3D* end,
                               const SegmentStyle* style, int32_t kind) {
  GrObjectHandle obj = NewObject(1, GROBJ_BEZIER);
  if (!obj) return nullptr;
  auto* b = OBJ_Rec<GrBezierObject>(obj);
  if (start) b->start = *start;
  // The start has no c2 and end to compare, so a request to decide simply becomes 0.
  b->startKind = startKind == kBezierDecide ? 0 : startKind;
  *static_cast<BezierNode*>(GetObjectPoints(obj)) = MakeNode(style, kind, c1, c2, end);
  ApplyDocLineEnds(obj);
  RecomputeObjectBounds(obj);
  return obj;
}

GrObjectHandle NewEmptyBezierObject(int32_t nodeCount) {
  // Zero nodes are allowed: the path is then filled with InsertBezierPoint, which can work from an
  // empty one.
  if (nodeCount < 0) return nullptr;
  GrObjectHandle obj = NewObject(nodeCount, GROBJ_BEZIER);
  if (!obj) return nullptr;
  ApplyDocLineEnds(obj);
  return obj;
}

int InsertBezierPoint(GrObjectHandle obj, int32_t index, const SegmentStyle* style, int32_t kind,
                      const FloatPoint3D* c1, const FloatPoint3D* c2, const FloatPoint3D* end) {
  if (OBJ_Type(obj) != GROBJ_BEZIER) return kErrBadHandle;
  const int32_t count = OBJ_PointCount(obj);
  // An empty path stands at its start point; otherwise it stands at the end of its last node,
  // whatever index is asked for. The point is copied and not referenced, so it does not depend on
  // the record staying in place during the insertion.
  FloatPoint3D current = OBJ_Rec<GrBezierObject>(obj)->start;
  if (count > 0) current = static_cast<const BezierNode*>(GetObjectPointAddress(obj, count - 1))->end;
  const BezierNode n = MakeNode(style, kind, c1 ? c1 : &current, c2, end);
  return InsertObjectPoints(obj, index == kAppendIndex ? count : index, 1, &n);
}

// Differs from InsertBezierPoint in two ways: a null c1 is not replaced by the current point but
// makes an open end, and kind is stored as given without comparing c2 and end. Depths are zero.
int InsertBezierPoint2D(GrObjectHandle obj, int32_t index, const FloatPoint* c1,
                        const SegmentStyle* style, int32_t kind, const FloatPoint* c2,
                        const FloatPoint* end) {
  if (OBJ_Type(obj) != GROBJ_BEZIER) return kErrBadHandle;
  BezierNode n = {};
  if (style) n.style = *style;
  if (c1) n.c1 = {c1->x, c1->y, 0};
  if (c2 && end && c1) {
    n.c2 = {c2->x, c2->y, 0};
    n.end = {end->x, end->y, 0};
    n.kind = kind;
  } else {
    n.kind = kBezierOpenEnd;
  }
  const int32_t count = OBJ_PointCount(obj);
  return InsertObjectPoints(obj, index == kAppendIndex ? count : index, 1, &n);
}

GrObjectHandle NewRasterObject(const FloatPoint3D* position, const FloatBounds* box, int32_t width,
                               int32_t height, int pixelType, double hRes, double vRes) {
  GrObjectHandle obj = NewObject(1, GROBJ_RASTER);
  if (!obj) return nullptr;
  auto* r = OBJ_Rec<GrRasterObject>(obj);
  FixedLineEnds(obj);
  if (position) r->position = *position;
  if (box) r->box = *box;
  r->hRes = static_cast<float>(hRes);
  r->vRes = static_cast<float>(vRes);
  r->quality = 100;
  if (width <= 0 || height <= 0) return obj;
  PixMap pm = nullptr;
  // Rect takes top, left, bottom, right, which is why height comes before width.
  if (PM_NewPixMap(&pm, pixelType, Rect{0, 0, height, width}, nullptr) != 0) {
    Discard(obj);
    return nullptr;
  }
  // The record is looked up again instead of going through r, because making the pixel map
  // allocates memory and the record may have moved.
  OBJ_Rec<GrRasterObject>(obj)->pixmap = pm;
  RecomputeObjectBounds(obj);
  return obj;
}

namespace {

// The defaults but the font, which follows the font list. Made once: a
// drawing makes a text's attributes for every text it reads.
TextAttributes MakeTextDefaults() {
  TextAttributes a;
  // Members not set below, such as the frame's width and height, stay zero. Padding is cleared
  // too, which suits a value that is copied as raw bytes.
  std::memset(&a, 0, sizeof a);
  a.styleInfo.paraStyleId = 1;
  a.styleInfo.style.face = 0;
  a.styleInfo.style.size = 12.0f;
  a.styleInfo.style.lineSpacing = kTEAutoLineSpacing;
  a.styleInfo.tabStops = nullptr;
  a.styleInfo.alignment = kTEAlignLeft;
  a.hAlign = 0;
  a.vAlign = 4;
  a.textValue = -256.0f;
  a.frameLineWidth = -256.0f;
  a.second = kNoColorSpec;
  a.text = kBlackColorSpec;
  a.frameOutline = kNoColorSpec;
  a.frameOutline.values[0] = 0;
  a.frameFill = kNoColorSpec;
  a.frameKind = 0;
  a.frameFollowsBox = 1;
  return a;
}

}  // namespace

void InitTextAttributes(TextAttributes* out) {
  static const TextAttributes kDefaults = MakeTextDefaults();
  // The byte copy shares nothing between texts, since the defaults' tab stops are null and there
  // is no handle to be freed twice.
  std::memcpy(out, &kDefaults, sizeof *out);
  out->styleInfo.style.fontId = FNT_DefaultFontID();
}

GrObjectHandle NewTextObject(const FloatPoint3D* position, const FloatBounds* box,
                             const char16_t* text, const TextAttributes* attrs) {
  // The length counts UTF-16 units, not characters, and a null text counts as empty.
  const int32_t n = text ? static_cast<int32_t>(std::char_traits<char16_t>::length(text)) : 0;
  return NewTextObjectOfLength(position, box, text, n, attrs);
}

GrObjectHandle NewTextObjectOfLength(const FloatPoint3D* position, const FloatBounds* box,
                                     const char16_t* text, int32_t n, const TextAttributes* attrs) {
  GrObjectHandle obj = NewTextObjectShell();
  if (!obj) return nullptr;
  // A failure leaves a partly made object, which this caller owns and deletes. Callers that use
  // the shell directly have to do the same themselves.
  if (FinishTextObjectOfLength(obj, position, box, text, n, attrs) != 0) {
    Discard(obj);
    return nullptr;
  }
  return obj;
}

GrObjectHandle NewTextObjectShell() { return NewObject(1, GROBJ_TEXT); }

int FinishTextObjectOfLength(GrObjectHandle obj, const FloatPoint3D* position, const FloatBounds* box,
                             const char16_t* text, int32_t n, const TextAttributes* attrs) {
  QOR_ASSERT(n >= 0 && (n == 0 || text));
  // The object must be an untouched shell: finishing one twice would overwrite its first text
  // handle without freeing it.
  QOR_ASSERT(OBJ_Type(obj) == GROBJ_TEXT && !OBJ_Rec<GrTextObject>(obj)->text);
  TextAttributes defaults;
  // The defaults live in this frame, so attrs may point at them until the function returns but
  // must not be kept.
  if (!attrs) {
    InitTextAttributes(&defaults);
    attrs = &defaults;
  }
  auto* t = OBJ_Rec<GrTextObject>(obj);
  StartTextRecord(obj, attrs);
  if (position) t->position = *position;
  if (box) t->box = *box;
  const GrTextFrame textFrame = AttributesFrame(attrs);
  // A new text has no frame block: the default frame (nearly every text's)
  // leaves it so.
  if (!OBJ_SameTextFrame(&textFrame, &kDefaultTextFrame) && OBJ_SetTextFrame(obj, &textFrame) != 0)
    return kErrMemory;
  // Setting the frame block can allocate memory, so the record pointer is taken afresh before the
  // box is read from it.
  t = OBJ_Rec<GrTextObject>(obj);

  // The frame in layout space (points, y down; slots bottom, left, top, right).
  const FloatBounds frame = {static_cast<float>(-t->box.minY * kPointsPerMm),
                             static_cast<float>(t->box.minX * kPointsPerMm),
                             static_cast<float>(-t->box.maxY * kPointsPerMm),
                             static_cast<float>(t->box.maxX * kPointsPerMm)};
  const bool hasText = n > 0;
  const TextRunColors colors = {attrs->second, attrs->text};
  Handle itemData = nullptr;
  // Texts of equal colours share one block; only the text objects' element
  // callback knows a shared block from its own when the text frees it. A
  // text made empty keeps a copy of the block, so it takes no share.
  const bool share = hasText && TE_GetDefaultElementProc() == TextElementProc;
  // Both ways leave a block in itemData that this function must hand over or release before it
  // returns.
  if (share ? TXC_ShareRunColors(&colors, &itemData) != 0
            : SL_NewHandleFromBytes(sizeof(colors), &itemData, &colors) != 0)
    return kErrMemory;
  // A copy, so the tab stops can be changed without touching the caller's attributes. The mixed
  // marker is no real tab list, and becomes none.
  TEStyleInfo info = attrs->styleInfo;
  if (info.tabStops == TE_MixedHandle()) info.tabStops = nullptr;
  bool oneParagraph = true;
  // A single carriage return is enough: "ab" goes in with the new text, "ab\rcd" makes an empty
  // text first and is inserted further down.
  for (int32_t i = 0; i < n; ++i) oneParagraph &= text[i] != u'\r';
  // Text of one paragraph goes into the paragraph as it is made; breaks are
  // inserted after.
  const bool inserted = hasText && oneParagraph;
  TEHandle te = nullptr;
  // A text made with its characters is laid out once, with them, instead of
  // once empty and again when they are in.
  int st = hasText ? TE_NewTextTakingData(&frame, &info, itemData, inserted ? text : nullptr,
                                          inserted ? n : 0, &te)
                   : TE_New(&frame, &te, &info, itemData);
  // A text made with its text took the colours' block into its item.
  if (!(hasText && st == 0)) TXC_ReleaseRunColors(&itemData);
  if (st) return kErrMemory;
  // Stored in the record straight away, so that if a later step fails the text is reachable from
  // the object and goes when its maker deletes it.
  OBJ_Rec<GrTextObject>(obj)->text = te;
  if (hasText && !inserted) {
    if (TE_InsertText(n, te, text, &info)) return kErrMemory;
  }
  // Only a box with both width and height is passed on to the layout. One of 50 by 0 counts as no
  // box and the hook gets null.
  FloatBounds given = box ? *box : FloatBounds{0, 0, 0, 0};
  OBJ_GetHooks()->layoutText(obj, box && given.maxX > given.minX && given.maxY > given.minY ? box : nullptr);
  // Without text objects' layout hook the text engine lays the text out.
  if (hasText && !IsLaidOut(te) && TE_CalText(te)) return kErrMemory;
  // A maker that suspended the bounds (an import placing the text after)
  // stores them itself.
  if (!(EngineStateFlags & kEngBoundsSuspended)) RecomputeObjectBounds(obj);
  return 0;
}

int PrepareTextMaking(const TextAttributes* attrs, TextMaking* out) {
  out->attrs = attrs;
  // Set before anything can return, so every early exit leaves a making that ReleaseTextMaking and
  // FinishTextObjectInMaking can take. The style is meaningful only once shortWay is true.
  out->shortWay = false;
  // Texts with a frame block of their own are made the long way.
  const GrTextFrame frame = AttributesFrame(attrs);
  // Returning 0 here is success: the texts are simply made the long way.
  if (!OBJ_SameTextFrame(&frame, &kDefaultTextFrame)) return 0;
  if (TE_PrepareShortStyle(&attrs->styleInfo, &out->style)) return kErrMemory;
  out->shortWay = true;
  return 0;
}

// Clearing the flag makes a second release do nothing and sends later texts of this making the
// long way.
void ReleaseTextMaking(TextMaking* m) {
  if (m->shortWay) TE_ReleaseShortStyle(&m->style);
  m->shortWay = false;
}

int FinishTextObjectInMaking(GrObjectHandle obj, const TextMaking& m, const char16_t* text,
                             int32_t n) {
  QOR_ASSERT(n >= 0 && (n == 0 || text));
  QOR_ASSERT(OBJ_Type(obj) == GROBJ_TEXT && !OBJ_Rec<GrTextObject>(obj)->text);
  const FloatPoint3D origin = {0, 0, 0};
  auto* t = OBJ_Rec<GrTextObject>(obj);
  // FinishTextObjectOfLength's way for a text of the default frame, a box
  // of nothing (the frame it gives the text engine is then the default),
  // its colours shared and its characters one run on one line.
  const FloatBounds& box = t->box;
  // Every condition must hold for the short way; one that fails gives the whole job to
  // FinishTextObjectOfLength before the record has been changed. The box tested is the shell's
  // own, since the long way would derive the frame from it when it gets no box.
  if (!m.shortWay || box.minX != 0 || box.minY != 0 || box.maxX != 0 || box.maxY != 0 ||
      TE_GetDefaultElementProc() != TextElementProc || !TE_ShortStyleTakes(m.style, text, n))
    [[unlikely]] return FinishTextObjectOfLength(obj, &origin, nullptr, text, n, m.attrs);
  const TextAttributes* attrs = m.attrs;
  StartTextRecord(obj, attrs);
  t->position = origin;
  const TextRunColors colors = {attrs->second, attrs->text};
  Handle itemData = nullptr;
  if (TXC_ShareRunColors(&colors, &itemData) != 0) return kErrMemory;
  TEHandle te = nullptr;
  // On failure the colour block is still ours and is released. On success the text has taken it,
  // so it must not be released here.
  if (TE_NewShortTextInStyle(m.style, itemData, text, n, &te)) {
    TXC_ReleaseRunColors(&itemData);
    return kErrMemory;
  }
  OBJ_Rec<GrTextObject>(obj)->text = te;
  // The style's worked-out layout is tried first, and the hook runs only if that declines. The
  // text handle has to be in the record by now, because both are given only the object.
  if (!LayOutNewTextInStyle(obj, m.style)) OBJ_GetHooks()->layoutText(obj, nullptr);
  if (!IsLaidOut(te) && TE_CalText(te)) return kErrMemory;
  if (!(EngineStateFlags & kEngBoundsSuspended)) RecomputeObjectBounds(obj);
  return 0;
}

GrObjectHandle NewMeshObject(int32_t vertexCount, int32_t triangleCount, const SegmentStyle* style) {
  // The byte counts are tested in 64 bits because the allocations below compute them in 32. For
  // example, 300 million records of 8 bytes make 2.4 billion, past the limit of 2147483647.
  if (vertexCount < 0 || triangleCount < 0 ||
      int64_t{vertexCount} * int64_t(sizeof(FloatPoint3D)) > 0x7FFFFFFF ||
      int64_t{triangleCount} * int64_t(sizeof(MeshTriangle)) > 0x7FFFFFFF) {
    return nullptr;
  }
  GrObjectHandle obj = NewObject(1, GROBJ_MESH);
  if (!obj) return nullptr;
  Ptr header = nullptr;
  if (OSM_NewPtr(sizeof(MeshHeader), &header)) {
    Discard(obj);
    return nullptr;
  }
  auto* m = static_cast<MeshHeader*>(header);
  // Attached before the arrays are allocated, so that the header belongs to the object when a
  // failure below discards it.
  OBJ_Rec<GrMeshObject>(obj)->mesh = m;
  if (SL_NewHandle(triangleCount * int32_t(sizeof(MeshTriangle)), &m->triangles, true) ||
      SL_NewHandle(vertexCount * int32_t(sizeof(FloatPoint3D)), &m->points, true)) {
    Discard(obj);
    return nullptr;
  }
  // The counts are set only when both arrays exist, so they never promise entries that were not
  // allocated.
  m->triangleCount = triangleCount;
  m->pointCount = vertexCount;
  m->recordSize = sizeof(Ptr);
  // Looked up after the allocations above, which may have moved the record.
  auto* rec = OBJ_Rec<GrMeshObject>(obj);
  if (style) rec->style = *style;
  RecomputeObjectBounds(obj);
  return obj;
}

GrObjectHandle NewCalloutObject(int32_t styleKey) {
  GrObjectHandle obj = NewObject(1, GROBJ_CALLOUT);
  if (!obj) return nullptr;
  auto* c = OBJ_Rec<GrCalloutObject>(obj);
  FixedLineEnds(obj);
  c->styleKey = styleKey;
  c->bomId = c->bomItemId = 0;
  // The marker stands for "not overridden here" and differs from real values such as 0, so the
  // fields cannot just be left zero.
  c->leaderPen = c->leaderLineStyle = c->leaderShadow = kCalloutAsStyle;
  c->shapeKind = c->shapePen = c->shapeLineStyle = c->shapeShadow = kCalloutAsStyle;
  // The fill is cleared as a whole and only its kind carries the marker.
  std::memset(&c->shapeFill, 0, sizeof(c->shapeFill));
  c->shapeFill.kind = kCalloutAsStyle;
  c->shapeWidth = c->shapeHeight = kCalloutAsStyleF;
  c->lastNumbering = c->extraSetting = c->placement = c->labelFlags = c->start = kCalloutAsStyle;
  c->margin = kCalloutAsStyleF;
  // One marker in the first character stands for the whole string.
  c->prefix[0] = kCalloutAsStyle;
  c->suffix[0] = kCalloutAsStyle;
  TextAttributes& t = c->text;
  // Run first, so that members not marked below hold ordinary defaults, among them the null tab
  // stops.
  InitTextAttributes(&t);
  // Every overridable member takes the marker; tab stops stay none, since a
  // Handle cannot hold a marker value that is safe to free.
  t.styleInfo.paraStyleId = kCalloutAsStyle;
  t.styleInfo.style.fontId = kCalloutAsStyle;
  t.styleInfo.style.face = kCalloutAsStyle;
  t.styleInfo.style.size = kCalloutAsStyleF;
  t.styleInfo.style.lineSpacing = kCalloutAsStyleF;
  t.styleInfo.style.baselineShift = kCalloutAsStyleF;
  t.styleInfo.style.charSpacing = kCalloutAsStyleF;
  t.styleInfo.style.clientValue = kCalloutAsStyle;
  t.styleInfo.alignment = kCalloutAsStyle;
  t.hAlign = t.vAlign = kCalloutAsStyle;
  t.textValue = t.frameLineWidth = kCalloutAsStyleF;
  // For colours only the reference is marked; their other parts keep the defaults set above.
  t.second.reference = t.text.reference = kCalloutAsStyle;
  t.frameOutline.reference = t.frameFill.reference = kCalloutAsStyle;
  t.frameWidth = t.frameHeight = kCalloutAsStyleF;
  t.frameKind = t.frameFollowsBox = kCalloutAsStyle;
  RecomputeObjectBounds(obj);
  return obj;
}

bool MeshHasMarkedStructure(GrObjectHandle mesh) {
  if (!mesh || OBJ_Type(mesh) != GROBJ_MESH) return false;
  const MeshHeader* h = OBJ_Rec<GrMeshObject>(mesh)->mesh;
  // Records shorter than MeshAttachedRecord are not looked at, since reading flags through that
  // type could run past the end of one.
  if (!h || !h->records || h->recordSize < static_cast<int32_t>(sizeof(MeshAttachedRecord))) return false;
  const auto* base = static_cast<const uint8_t*>(h->records);
  for (int32_t i = 0; i < h->recordCount; ++i) {
    // The step is the mesh's own recordSize, which may be larger than the structure read here. The
    // cast makes the offset a size_t product, so a long table does not overflow 32 bits.
    const auto* r = reinterpret_cast<const MeshAttachedRecord*>(base + static_cast<size_t>(i) * h->recordSize);
    // Both bits must sit in the same record: flags 0x103 match, while 0x100 in one record and 0x1
    // in another do not.
    if ((r->flags & 0x101) == 0x101) return true;
  }
  return false;
}
