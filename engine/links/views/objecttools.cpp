// objecttools.cpp: region tests, text-frame handles, cuts, preview pens
// and the creator tag (objecttools.h).
#include "engine/links/views/objecttools.h"

#include <cmath>
#include <cstdio>

#include "engine/document/model/doccolors.h"
#include "engine/document/records/docprefs.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/model/modelview.h"
#include "engine/document/objects/snapping.h"
#include "engine/render/painters/basicpainters.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/gdi/text/textengine.h"

namespace {

// The point comes in world coordinates and is mapped to a device pixel first, because the region
// is in device coordinates. The answer therefore depends on the mapping current at the call.
bool Inside(float x, float y, GRegion region) {
  const FloatPoint w{x, y};
  Point d{};
  MAP_PointToDevice(&d, &w);
  return OSG_PtInRgn(&d, region);
}

// Every live member of the list lies inside.
bool MembersInside(GrObjectHandle first, GRegion region) {
  // Members that are not live are passed over, and an empty list counts as inside. Nested groups
  // come back here through ObjectInsideRegion, and the first member outside ends the walk.
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next)
    if (OBJ_IsLive(o) && !ObjectInsideRegion(o, region)) return false;
  return true;
}

constexpr double kCutParameterMin = 0.0001;

// Every arc's start and end, shifted by (dx, dy), lies inside.
bool ShiftedArcPointsInRegion(GrObjectHandle obj, GRegion region, double dx, double dy) {
  // The shift is added in double to a copy of the point and narrowed to float only for the test,
  // so the object's own points stay as they are.
  const auto in = [&](const FloatPoint3D& p) {
    return Inside(static_cast<float>(p.x + dx), static_cast<float>(p.y + dy), region);
  };
  // An object with no arcs passes, since no point of it can fail.
  for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
    if (!in(OBJ_ArcStart(obj, i)) || !in(OBJ_ArcEnd(obj, i))) return false;
  }
  return true;
}

}  // namespace

bool PathPointsInRegion(GrObjectHandle obj, GRegion region) {
  // The start is stored apart from the segments, so a path of n segments has n + 1 points to test.
  // The lines between them are not tested.
  const FloatPoint3D start = OBJ_PathStart(obj);
  if (!Inside(start.x, start.y, region)) return false;
  for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
    const FloatPoint3D e = OBJ_PathEnd(obj, i);
    if (!Inside(e.x, e.y, region)) return false;
  }
  return true;
}

bool ArcPointsInRegion(GrObjectHandle obj, GRegion region) {
  return ShiftedArcPointsInRegion(obj, region, 0, 0);
}

bool HalfThreadInRegion(GrObjectHandle obj, GRegion region) {
  if (!ArcPointsInRegion(obj, region)) return false;
  // The other side of the thread lies one pitch along its axis.
  const auto* e = OBJ_Rec<GrEllipseObject>(obj);
  // The tail record follows the last point, so its address is asked for with the point count as
  // index, one past the last point.
  const auto* tail =
      static_cast<const GrHalfThreadTail*>(GetObjectPointAddress(obj, OBJ_PointCount(obj)));
  // Written as a negated comparison so that a NaN pitch ends here too. Without a pitch there is no
  // second side, and the first has already passed.
  if (!tail || !(tail->pitch > 0)) return true;
  const double ax = tail->axisEnd.x - e->centre.x, ay = tail->axisEnd.y - e->centre.y;
  const double length = std::hypot(ax, ay);
  // The axis is divided by its length below, so an axis end lying on the centre has to stop here.
  if (!(length > 0)) return true;
  // Measured where the points would be, so the thread itself is not
  // touched (a move there and back would not bring every float home).
  const double dx = ax / length * tail->pitch, dy = ay / length * tail->pitch;
  return ShiftedArcPointsInRegion(obj, region, dx, dy);
}

bool BezierPointsInRegion(GrObjectHandle obj, GRegion region) {
  const auto* b = OBJ_Rec<GrBezierObject>(obj);
  if (!Inside(b->start.x, b->start.y, region)) return false;
  const auto* node = static_cast<const BezierNode*>(GetObjectPoints(obj));
  // Only the nodes' end points count, so a curve may bulge out of the region between two nodes and
  // still pass.
  for (int32_t i = 0; i < OBJ_PointCount(obj); ++i)
    if (!Inside(node[i].end.x, node[i].end.y, region)) return false;
  return true;
}

bool MeshInRegion(GrObjectHandle obj, GRegion region) {
  const MeshHeader* mesh = OBJ_Rec<GrMeshObject>(obj)->mesh;
  // A mesh without points is never inside, unlike an empty group.
  if (!mesh || !mesh->points) return false;
  const auto* points = static_cast<const FloatPoint3D*>(SL_HandleData(mesh->points));
  const Matrix4& view = DOC_ViewGlobals()->view.projection;
  for (int32_t i = 0; i < mesh->pointCount; ++i) {
    FloatPoint3D p{};
    // The vertex goes through the view's projection first, and Inside then maps the resulting x
    // and y to the device. The depth is not used.
    MTX_TransformPoint4(&points[i], &p, &view);
    if (!Inside(p.x, p.y, region)) return false;
  }
  return true;
}

bool BoundsCornersInRegion(const FloatBounds& b, GRegion region) {
  return Inside(b.minX, b.minY, region) && Inside(b.maxX, b.minY, region) &&
         Inside(b.maxX, b.maxY, region) && Inside(b.minX, b.maxY, region);
}

bool ModelInRegion(GrObjectHandle obj, GRegion region) {
  // With this flag set the members are tested one by one. Otherwise the model's box is flattened
  // to x and y, and only its four corners are tested.
  if (OBJ_Rec<GrGroupObject>(obj)->containerFlags & kContainerModelView)
    return MembersInside(OBJ_FirstChild(obj), region);
  FloatBounds3D box{};
  GetModelBounds(&box, obj);
  // FloatBounds is filled by position, y before x. Exchanging the two would still compile and give
  // a transposed box.
  return BoundsCornersInRegion(FloatBounds{box.minY, box.minX, box.maxY, box.maxX}, region);
}

bool ObjectInsideRegion(GrObjectHandle obj, GRegion region) {
  if (!obj || !region) return false;
  switch (OBJ_Type(obj)) {
    case GROBJ_POLYLINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
    case GROBJ_LINE:
      return PathPointsInRegion(obj, region);
    case GROBJ_ELLIPSE:
    case GROBJ_THREAD:
      return ArcPointsInRegion(obj, region);
    case GROBJ_HALFTHREAD:
      return HalfThreadInRegion(obj, region);
    case GROBJ_BEZIER:
      return BezierPointsInRegion(obj, region);
    case GROBJ_MESH:
      return MeshInRegion(obj, region);
    case GROBJ_TEXT:
    // Here touching the region is enough, while the other types need every tested point inside.
    case GROBJ_RASTER: {
      const FloatBounds3D b = OBJ_Bounds(obj);
      const FloatBounds flat{b.minY, b.minX, b.maxY, b.maxX};
      Rect r{};
      MAP_BoundsToDeviceRect(&r, &flat);
      return OSG_RectInRgn(region, &r);
    }
    case GROBJ_GROUP:
    case GROBJ_CALLOUT:
      return MembersInside(OBJ_FirstChild(obj), region);
    case GROBJ_3DGROUP:
      return ModelInRegion(obj, region);
    // A type not listed is outside, so one such live member also keeps its whole group outside.
    default:
      return false;
  }
}

int32_t HitTextFrameHandle(GrObjectHandle text, FloatPoint* point) {
  if (!text || OBJ_Type(text) != GROBJ_TEXT || !point) return -1;
  const auto* t = OBJ_Rec<GrTextObject>(text);
  FloatBounds laid{};
  // The laid-out extent is needed twice: to refuse empty text here, and to decide further down
  // whether the two side handles exist.
  if (!t->text || TE_GetFrame(t->text, &laid) != kNoErr) return -1;
  const double textW = laid.maxX - laid.minX, textH = laid.maxY - laid.minY;
  if (!(textW > 0) || !(textH > 0)) return -1;
  // A copy is aligned, so the box stored in the text does not change.
  FloatBounds frame = t->box;
  AlignTextBounds(text, &frame);
  // The frame's corners in the text's own transform, then at its place.
  const Matrix3 m = OBJ_TextMatrix3(t);
  const bool identity = std::fabs(m.m[0] - 1) <= 0.0001 && MTX_IsIdentity3(&m);
  // The transform works about the text's own origin and the position is added afterwards. With an
  // identity transform and the position (10, 5), the local corner (40, 0) lands at (50, 5).
  auto place = [&](double x, double y) {
    FloatPoint p{float(x), float(y)};
    if (!identity) MTX_TransformPoint3(&m, &p, &p);
    return FloatPoint{p.x + t->position.x, p.y + t->position.y};
  };
  // The order sets the priority where handles lie within tolerance of each other: an anchor that
  // falls on a corner is reported as that corner.
  const FloatPoint handles[] = {
      place(frame.maxX, frame.minY),  // 3 bottom-right
      place(frame.minX, frame.minY),  // 4 bottom-left
      place(frame.maxX, frame.maxY),  // 2 top-right
      place(frame.minX, frame.maxY),  // 1 top-left
      place(0, 0),                    // 0 the anchor
  };
  // Runs parallel to the handles above; change the order of both together.
  constexpr int32_t kCodes[] = {3, 4, 2, 1, 0};
  for (int i = 0; i < 5; ++i)
    if (PointsCoincide(point, &handles[i])) {
      *point = handles[i];
      return kCodes[i];
    }
  const double frameW = frame.maxX - frame.minX, frameH = frame.maxY - frame.minY;
  // In a frame no wider than its text this handle does not exist, and a point there falls through
  // to the next test.
  if (frameW > textW) {
    const FloatPoint side = place(frame.maxX, (double(frame.minY) + frame.maxY) / 2);
    if (PointsCoincide(point, &side)) {
      *point = side;
      return 5;
    }
  }
  if (frameH > textH) {
    const FloatPoint side = place((double(frame.minX) + frame.maxX) / 2, frame.minY);
    if (PointsCoincide(point, &side)) {
      *point = side;
      return 6;
    }
  }
  return -1;
}

int CutObjectAtPoint(GrObjectHandle* listHead, const CurvePoint& point, GrObjectHandle* piece) {
  // Cleared before any return, so the caller can test the piece whatever the status.
  if (piece) *piece = nullptr;
  if (!listHead || !*listHead) return kErrBadArg;
  // Too small a parameter, or NaN, is a success without a piece, which lets CutObjectAtPoints go
  // on with its other points.
  if (!(point.t > kCutParameterMin)) return kNoErr;
  GrObjectHandle obj = *listHead;
  const FloatPoint at{point.x, point.y};
  int32_t index = 0;
  // The split works on a point index, not on a position, so the outline must first get a point
  // there. The index found is handed on to the split.
  int status = InsertPointAtOutline(0, obj, &index, &at);
  if (status != kNoErr) return status;
  GrObjectHandle cut = nullptr;
  status = SplitObjectAtPoint(&obj, &cut, index);
  if (status != kNoErr) {
    // A failed split may still have produced a part. Nobody else would get hold of it, so it is
    // disposed of here.
    if (cut) OBJ_DisposeList(&cut);
    return status;
  }
  DocumentRecord* doc = OBJ_CurrentDocument();
  const DocTables* tables = doc ? &doc->tables : nullptr;
  // Both parts are shorter than the object was, so each needs its bounds worked out again.
  if (obj) UpdateObjectBounds(obj, tables, 4);
  if (cut) UpdateObjectBounds(cut, tables, 4);
  if (piece) *piece = cut;
  return kNoErr;
}

int CutObjectAtPoints(GrObjectHandle* listHead, GrObjectHandle* pieces, const CurvePoint* points,
                      int32_t count) {
  if (!listHead || !*listHead || !pieces || !points || count < 1) return kErrBadArg;
  GrObjectHandle obj = *listHead;
  // One point does not divide a closed outline in two, so it only gets a point there and nothing
  // is added to the pieces.
  if (OBJ_Type(obj) == GROBJ_ELLIPSE && count == 1 && EllipseRangeIsContinuous(0, 360, obj)) {
    // A closed ellipse is opened at the point.
    const FloatPoint at{points[0].x, points[0].y};
    int32_t index = 0;
    return InsertPointAtOutline(0, obj, &index, &at);
  }
  // The points must be in order along the outline. Each cut takes off the part behind its point,
  // so the earlier points still lie on what remains. With points A and B, B to the end comes off
  // first, then A to B, and the pieces list reads A to B, B to the end.
  for (int32_t i = count - 1; i >= 0; --i) {
    GrObjectHandle piece = nullptr;
    const int status = CutObjectAtPoint(listHead, points[i], &piece);
    if (status != kNoErr) return status;
    if (piece) PushObject(pieces, piece);
  }
  return kNoErr;
}

void SetupPenFromKeys(int32_t shadowKey, int32_t penKey, const DocumentRecord* doc) {
  if (!doc || !(doc->prefs.window.hotspotDisplay & 0x2)) return;
  // Key 0 is replaced before the test for no key, because the document's current key may itself be
  // no key.
  if (penKey == 0) penKey = doc->tables.currentPen;
  if (shadowKey == 0) shadowKey = doc->tables.currentShadow;
  if (penKey == kNoKey && shadowKey == kNoKey) return;
  PenEntry pen{};
  const bool havePen = GetPenEntry(&doc->tables, penKey, &pen);
  ShadowEntry shadow{};
  const bool haveShadow = shadowKey != kNoKey && GetShadowEntry(&doc->tables, shadowKey, &shadow) >= 0;
  // The pen's colour goes before the shadow's, which is used only when no pen entry is found.
  if (havePen) SetForeColorFromColorSpec(&doc->tables, &pen.color);
  else if (haveShadow) SetForeColorFromColorSpec(&doc->tables, &shadow.color);
  const double penWidth = havePen ? pen.width : 0;
  const double width = haveShadow ? ComputeLineWidth(&doc->prefs.shadow, penWidth, shadow.width) : penWidth;
  // The width is scaled from world to device units, rounded, and kept at one pixel or more: 0.1 at
  // scale 2 gives 0.2, rounds to 0 and becomes 1.
  OSG_PenSize(int16_t(std::max(1.0, std::round(width * MAP_GetScale()))));
}

// The text takes 11 characters and a terminator, which fits the limit of 16 given to snprintf.
void MakeCreatorTag(char* out) { std::snprintf(out, 16, "%d.%d-%d-%s", 10, 22, 10, "EN"); }
