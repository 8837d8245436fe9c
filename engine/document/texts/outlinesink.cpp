// outlinesink.cpp: glyph outlines into Bezier path objects.
#include "engine/document/texts/outlinesink.h"

#include <cmath>

#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/objects/grpaths.h"
#include "qor_common/gdi/geometry/worldmap.h"

namespace {

constexpr SegmentStyle kOutlineStyle{kNoKey, 1, kNoKey};

GrObjectHandle AsObject(uintptr_t v) { return reinterpret_cast<GrObjectHandle>(v); }

// A device point in drawing coordinates: rounded half away from zero, then
// through the current mapping (device y runs down, drawing y up).
FloatPoint3D ToDrawing(double x, double y) {
  // The mapping is read again for each point, so it must stay the same while one contour is built.
  // With originY 10 and scale 2, a device y of 2.5 rounds to 3 and lands at 10 - 3 / 2 = 8.5.
  const WorldMapState m = MAP_GetState();
  const double rx = std::round(x), ry = std::round(y);  // std::round: half away from zero
  return FloatPoint3D{float(m.originX + rx / m.scale), float(m.originY - ry / m.scale), 0};
}

}  // namespace

bool OutlineBeginPath(const FloatPoint* start, uintptr_t* path) {
  if (!start || !path) return false;
  const FloatPoint3D p = ToDrawing(start->x, start->y);
  // The one point stands in for start, controls and end, so the path begins as a single node
  // without length that later nodes extend.
  GrObjectHandle h = NewBezierObject(&p, kBezierStraight, &p, &p, &p, &kOutlineStyle, kBezierDecide);
  *path = reinterpret_cast<uintptr_t>(h);
  // A failed allocation still writes 0 to *path, and the other calls refuse a path of 0.
  return h != nullptr;
}

bool OutlineLineTo(uintptr_t path, const FloatPoint* point) {
  if (!path || !point) return false;
  const FloatPoint3D p = ToDrawing(point->x, point->y);
  // A straight node has no first control, and its second control coincides with its end.
  return InsertBezierPoint(AsObject(path), kAppendIndex, &kOutlineStyle, kBezierDecide, nullptr, &p,
                           &p) == kNoErr;
}

bool OutlineCurveTo(uintptr_t path, const FloatPoint* points, int32_t cubic) {
  if (!path || !points) return false;
  FloatPoint3D c1, c2, end;
  // Only the value 1 means cubic, which reads four points; any other value reads three. The
  // cubic's points[0] goes unused because the path already ends there.
  if (cubic == 1) {
    c1 = ToDrawing(points[1].x, points[1].y);
    c2 = ToDrawing(points[2].x, points[2].y);
    end = ToDrawing(points[3].x, points[3].y);
  } else {
    // The cubic equal to the quadratic: controls a third of the way from
    // each end towards the quadratic's control.
    const FloatPoint& s = points[0];
    const FloatPoint& q = points[1];
    const FloatPoint& e = points[2];
    // The literal 2.0 keeps the sum in double until ToDrawing rounds it. A start of 0, control 30
    // and end 60 give cubic controls at 20 and 40.
    c1 = ToDrawing((s.x + 2.0 * q.x) / 3, (s.y + 2.0 * q.y) / 3);
    c2 = ToDrawing((e.x + 2.0 * q.x) / 3, (e.y + 2.0 * q.y) / 3);
    end = ToDrawing(e.x, e.y);
  }
  return InsertBezierPoint(AsObject(path), kAppendIndex, &kOutlineStyle, kBezierDecide, &c1, &c2,
                           &end) == kNoErr;
}

bool OutlineFinishPaths(uintptr_t* list, uintptr_t* chain, uintptr_t colour) {
  if (!chain) return false;
  // The caller's chain is cleared before any exit, so no path can be freed or linked a second time
  // through it.
  GrObjectHandle first = AsObject(*chain);
  *chain = 0;
  if (!list) {
    OBJ_DisposeList(&first);  // the chain is a sibling list
    return false;
  }
  if (!first) return true;
  GrObjectHandle last = first;
  for (GrObjectHandle h = first; h; h = OBJ_Header(h)->next) {
    if (colour) {
      FillSpec* f = OBJ_FillForWrite(h);
      if (!f) {
        // The chain is not yet linked into the list at this point, so a failure frees all its
        // paths, filled or not, and leaves the list as it was.
        OBJ_DisposeList(&first);
        return false;
      }
      SetFillSpecSolid(f, reinterpret_cast<const ColorSpec*>(colour));
    }
    RecomputeObjectBounds(h);
    last = h;
  }
  GrObjectHandle head = AsObject(*list);
  // The chain keeps its own order and goes in whole before the old head. Both directions of the
  // sibling links have to be mended, here and in the next two lines.
  OBJ_Header(last)->next = head;
  if (head) OBJ_Header(head)->previous = last;
  OBJ_Header(first)->previous = nullptr;
  *list = reinterpret_cast<uintptr_t>(first);
  return true;
}

bool OutlineCombineContours(uintptr_t* listVar) {
  if (!listVar) return false;
  GrObjectHandle list = AsObject(*listVar);
  bool ok = true;
  // A join enlarges first, which may then overlap a path already passed over. If A meets only C,
  // and C meets B, the first pass joins C to A and the second joins B. Each join removes a path,
  // so the passes come to an end.
  for (bool changed = true; changed;) {
    changed = false;
    GrObjectHandle result = nullptr;
    while (list) {
      GrObjectHandle first = list;
      // Taken out of the list first, so that the scan below cannot compare the path with itself.
      UnlinkObject(&list, first);
      for (GrObjectHandle h = list; h;) {
        // Read before h may be unlinked and disposed, after which its header is gone.
        GrObjectHandle next = OBJ_Header(h)->next;
        if (PathsOverlap(first, h)) {
          UnlinkObject(&list, h);
          if (MergePathsAtNearestPoints(h, first) != kNoErr) ok = false;
          RecomputeObjectBounds(first);
          OBJ_DisposeList(&h);
          changed = true;
        }
        h = next;
      }
      AppendObjects(&result, first, nullptr, false);
    }
    list = result;
  }
  *listVar = reinterpret_cast<uintptr_t>(list);
  return ok;
}

namespace {

bool BeginProc(const FloatPoint* start, uintptr_t* sinkData) { return OutlineBeginPath(start, sinkData); }
bool EndProc(uintptr_t* list, uintptr_t* chain, uintptr_t colour) {
  return OutlineFinishPaths(list, chain, colour);
}
bool FinishGlyphProc(uintptr_t* list) { return OutlineCombineContours(list); }
bool PointProc(uintptr_t path, const FloatPoint* p) { return OutlineLineTo(path, p); }
bool CurveProc(uintptr_t path, const FloatPoint* p, int32_t cubic) {
  return OutlineCurveTo(path, p, cubic);
}

}  // namespace

// Only the pointers are stored, so the list variable has to outlive the drawing just as the colour
// does. A null colour becomes 0, which OutlineFinishPaths takes as leaving the fills alone.
void OBJ_SetOutlineSink(TextDrawContext* ctx, uintptr_t* list, const ColorSpec* colour) {
  ctx->outlineList = list;
  ctx->sinkData = 0;
  ctx->beginContour = BeginProc;
  ctx->endContour = EndProc;
  ctx->finishGlyph = FinishGlyphProc;
  ctx->addPoint = PointProc;
  ctx->addCurve = CurveProc;
  ctx->value = reinterpret_cast<uintptr_t>(colour);
}
