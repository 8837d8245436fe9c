// textpaths.cpp: glyph outlines of a text object as Bezier paths.
#include "engine/render/painters/textpaths.h"

#include <algorithm>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/textobject.h"
#include "qor_common/gdi/font/outlinetext.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/text/textengine.h"

namespace {

struct PathBuilder {
  GrObjectHandle text;
  FloatPoint origin;     // the text's origin in drawing coordinates
  double pixelsPerMm;    // of the outlines' device
  // The sink's points are the device's taken at the em square and moved by
  // the port's origin: real device pixels are (point - portOrigin) / emScale.
  double emScale;
  FloatPoint portOrigin;
  FloatPoint start, at;  // of the contour, device
  std::vector<BezierNode> nodes;
  GrObjectHandle made;   // the paths so far, in order
  bool failed;
  TEElementProc previous;
};

PathBuilder* gBuilder = nullptr;  // the builder of the one walk under way

FloatPoint3D ToWorld(const PathBuilder* b, const FloatPoint& d) {
  double k = b->emScale * b->pixelsPerMm;
  return FloatPoint3D{float(b->origin.x + (d.x - b->portOrigin.x) / k),
                      float(b->origin.y - (d.y - b->portOrigin.y) / k), 0};
}

constexpr SegmentStyle kStyle = {1, 1, kNoKey};

bool BeginContour(const FloatPoint* start, uintptr_t* sinkData) {
  auto* b = reinterpret_cast<PathBuilder*>(*sinkData);
  b->nodes.clear();
  b->start = b->at = *start;
  return true;
}

bool AddPoint(uintptr_t sinkData, const FloatPoint* p) {
  auto* b = reinterpret_cast<PathBuilder*>(sinkData);
  FloatPoint3D from = ToWorld(b, b->at), to = ToWorld(b, *p);
  b->nodes.push_back(BezierNode{0, kStyle, from, to, to, kBezierStraight});
  b->at = *p;
  return true;
}

// A quadratic from p[0] through the control p[1] to p[2] is the cubic whose
// controls lie two thirds of the way from each end to it.
bool AddCurve(uintptr_t sinkData, const FloatPoint* p, int32_t) {
  auto* b = reinterpret_cast<PathBuilder*>(sinkData);
  FloatPoint c1{float(p[0].x + 2.0 / 3 * (p[1].x - p[0].x)), float(p[0].y + 2.0 / 3 * (p[1].y - p[0].y))};
  FloatPoint c2{float(p[2].x + 2.0 / 3 * (p[1].x - p[2].x)), float(p[2].y + 2.0 / 3 * (p[1].y - p[2].y))};
  b->nodes.push_back(BezierNode{0, kStyle, ToWorld(b, c1), ToWorld(b, c2), ToWorld(b, p[2]), 0});
  b->at = p[2];
  return true;
}

// Called at the close of each contour with the builder, and once more at
// the end of each glyph with the glyph's contour count in place of it (a
// null list then means the glyph was given up).
bool EndContour(uintptr_t* outlineList, uintptr_t* sinkData, uintptr_t) {
  if (*sinkData != reinterpret_cast<uintptr_t>(gBuilder)) {
    if (!outlineList && gBuilder) gBuilder->failed = true;
    return true;
  }
  auto* b = gBuilder;
  if (b->at.x != b->start.x || b->at.y != b->start.y) AddPoint(*sinkData, &b->start);
  if (b->nodes.size() < 2) return true;  // no area
  GrObjectHandle path = NewEmptyBezierObject(int32_t(b->nodes.size()));
  if (!path) {
    b->failed = true;
    return false;
  }
  auto* rec = OBJ_Rec<GrBezierObject>(path);
  rec->start = ToWorld(b, b->start);
  rec->startKind = kBezierStraight;
  OBJ_ClearFill(path);
  auto* nodes = static_cast<BezierNode*>(GetObjectPoints(path));
  for (size_t i = 0; i < b->nodes.size(); ++i) nodes[i] = b->nodes[i];
  RecomputeObjectBounds(path);
  AppendObjects(&b->made, path, nullptr, false);
  if (outlineList) ++*outlineList;  // the glyph has contours
  return true;
}

bool FinishGlyph(uintptr_t*) { return true; }

// The walk's draw message: each text fragment's glyphs through the outline
// sink, placed as the text's own drawing places them.
bool OutlineElementProc(TEHandle text, int32_t message, void* element, void* data) {
  PathBuilder* b = gBuilder;
  if (message != kTEMsgDraw || !b)
    return b && b->previous ? b->previous(text, message, element, data) : false;
  const auto* run = static_cast<const TERunInfo*>(element);
  if (!run || run->kind != kTEFragText || run->count <= 0 || run->origin.x < -1e30f) return true;
  TextStyle s{};
  if (!TE_ResolveStyle(run->style, &s, run->paraStyleId) || s.size == 0) return true;
  const double scale = b->pixelsPerMm / kTextPointsPerMm;  // pixels per point
  Matrix3 m = TextObjectMatrix(b->text);
  m.m[6] = m.m[7] = 0;
  TextDrawContext ctx{};
  ctx.text = run->text;
  ctx.count = int16_t(std::min<int32_t>(run->count, 32767));
  ctx.style.fontId = s.fontId;
  ctx.style.face = s.face;
  ctx.style.size = s.size;
  ctx.style.extra[2] = s.charSpacing == kTEMixedF32 ? 0 : s.charSpacing;
  ctx.matrix = m;
  const float shift = s.baselineShift == kTEMixedF32 ? 0 : s.baselineShift;
  ctx.penX = float(run->origin.x * scale);
  ctx.penY = float((shift - run->origin.y) * scale);
  ctx.scale = float(scale);
  // The em square is the run's font's (the outline call selects that font).
  int16_t oldStyle = 0, oldFont = 0;
  float oldSize = 0;
  const bool hadFont = OSG_GetFont(&oldStyle, &oldSize, &oldFont) == 1;
  OSG_SetFont(int16_t(s.fontId), s.size, s.face);
  b->emScale = FNT_GetEmSquare() / (scale * s.size);
  if (hadFont) OSG_SetFont(oldFont, oldSize, oldStyle);
  int32_t ox = 0, oy = 0;
  OSG_GetOrigin(&ox, &oy);
  b->portOrigin = FloatPoint{float(ox), float(oy)};
  uintptr_t contours = 0;
  ctx.outlineList = &contours;
  ctx.sinkData = reinterpret_cast<uintptr_t>(b);
  ctx.beginContour = &BeginContour;
  ctx.endContour = &EndContour;
  ctx.finishGlyph = &FinishGlyph;
  ctx.addPoint = &AddPoint;
  ctx.addCurve = &AddCurve;
  if (FNT_DrawOutlineText(&ctx, kTextModeOutlines) != 0) b->failed = true;
  return true;
}

}  // namespace

bool OutlineTextToPaths(GrObjectHandle obj, GrObjectHandle* list) {
  if (!obj || !list || OBJ_Type(obj) != GROBJ_TEXT || gBuilder) return false;
  TEHandle text = OBJ_Rec<GrTextObject>(obj)->text;
  if (!text) return false;
  PathBuilder b{};
  b.text = obj;
  const FloatPoint zero{0, 0};
  TextPointToWorld(&zero, obj, &b.origin);
  double screen = MAP_GetScreenScale();
  b.pixelsPerMm = 4 * (screen > 0 ? screen : 96 / 25.4);
  b.previous = TE_GetElementProc(text);
  gBuilder = &b;
  TE_SetElementProc(text, &OutlineElementProc);
  const int walked = TE_Draw(text, nullptr);
  TE_SetElementProc(text, b.previous);
  gBuilder = nullptr;
  if (walked != 0 || b.failed || !b.made) {
    OBJ_DisposeList(&b.made);
    return false;
  }
  AppendObjects(list, b.made, nullptr, false);
  return true;
}
