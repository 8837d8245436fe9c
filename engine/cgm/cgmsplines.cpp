// cgmsplines.cpp: POLYBEZIER into Bezier paths.
//
// A discontinuous POLYBEZIER is groups of four points (start, two controls,
// end); groups that do not continue each other are joined by invisible
// straight segments, so the element stays one path. A continuous one is a
// start point and three points per segment.
#include <cmath>
#include <span>

#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmplace.h"
#include "engine/document/grbounds.h"
#include "engine/document/grbuild.h"

namespace {

constexpr SegmentStyle kInvisible = {-256, 1, -256};
// Paths address their segments with 16-bit indexes.
constexpr int64_t kMaxSegments = 32767;

FloatPoint3D P3(FloatPoint p) { return {p.x, p.y, 0}; }

// A path of `count` nodes starting at `start`; the nodes are filled by the
// caller.
GrObjectHandle NewPath(int32_t count, FloatPoint start) {
  GrObjectHandle obj = NewEmptyBezierObject(count);
  if (!obj) return nullptr;
  OBJ_Draw(obj)->pointCount = count;
  OBJ_Rec<GrBezierObject>(obj)->start = P3(start);
  return obj;
}

BezierNode Node(const SegmentStyle& style, FloatPoint c1, FloatPoint c2, FloatPoint end) {
  BezierNode n{};
  n.style = style;
  n.c1 = P3(c1);
  n.c2 = P3(c2);
  n.end = P3(end);
  n.kind = (std::fabs(c2.x - end.x) < 0.0001f && std::fabs(c2.y - end.y) < 0.0001f) ? 1 : 0;
  return n;
}

int Finish(CgmReaderRecord* rec, GrObjectHandle obj, FloatPoint start) {
  OBJ_Draw(obj)->lineEnds[kLineCap] = static_cast<uint8_t>(rec->attrs.lineCap);
  OBJ_Draw(obj)->lineEnds[kLineJoin] = static_cast<uint8_t>(rec->attrs.lineJoin);
  RecomputeObjectBounds(obj);
  return InsertOpenCgmPrimitive(rec, obj, &start);
}

int Discontinuous(CgmReaderRecord* rec, std::span<const FloatPoint> pts) {
  if (pts.empty() || pts.size() % 4 != 0) return kNoErr;
  int64_t groups = static_cast<int64_t>(pts.size() / 4);
  if (2 * groups - 1 > kMaxSegments) groups = (kMaxSegments + 1) / 2;
  SegmentStyle style = GetOpenCgmPrimitiveStyle(rec);
  // Counted first, so the path is made at its size.
  int32_t count = 1;
  for (int64_t g = 1; g < groups; g++) {
    FloatPoint prev = pts[4 * g - 1], start = pts[4 * g];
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
    if (!(std::fabs(prev.x - start.x) < 0.0001f && std::fabs(prev.y - start.y) < 0.0001f))
      nodes[at++] = Node(kInvisible, prev, start, start);
    nodes[at++] = Node(style, pts[4 * g + 1], pts[4 * g + 2], pts[4 * g + 3]);
  }
  return Finish(rec, obj, pts[0]);
}

int Continuous(CgmReaderRecord* rec, std::span<const FloatPoint> pts) {
  if (pts.empty() || (pts.size() - 1) % 3 != 0) return kNoErr;
  int64_t segments = static_cast<int64_t>((pts.size() - 1) / 3);
  if (segments > kMaxSegments - 1) segments = kMaxSegments;
  if (segments <= 0) return kNoErr;
  SegmentStyle style = GetOpenCgmPrimitiveStyle(rec);
  GrObjectHandle obj = NewPath(static_cast<int32_t>(segments), pts[0]);
  if (!obj) return kErrMemory;
  auto* nodes = static_cast<BezierNode*>(GetObjectPoints(obj));
  for (int64_t k = 0; k < segments; k++)
    nodes[k] = Node(style, pts[3 * k + 1], pts[3 * k + 2], pts[3 * k + 3]);
  return Finish(rec, obj, pts[0]);
}

int Polybezier(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;
  int32_t continuity = 0;
  std::span<const FloatPoint> pts;
  int s = CgmParamInt(rec->params, 0, &continuity);
  if (s == kNoErr) s = CgmParamPoints(rec->params, 2, &pts);
  if (s != kNoErr) return s;
  if (continuity == 1) return Discontinuous(rec, pts);
  if (continuity == 2) return Continuous(rec, pts);
  return kNoErr;
}

}  // namespace

void CgmInstallSplineHandlers() { CgmRegister(4, 26, Polybezier); }
