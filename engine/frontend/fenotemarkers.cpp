// fenotemarkers.cpp: markers of 3D redlining notes (fenotemarkers.h).
#include "engine/frontend/fenotemarkers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/document.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/records/viewentry.h"
#include "engine/frontend/feredtools.h"
#include "engine/geometry/curves/beziersamples.h"
#include "engine/geometry/views/projection.h"
#include "engine/render/device/renderdevice.h"
#include "engine/render/record/renderrecord.h"
#include "engine/animation/animruntime.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/geometry/worldmap.h"

namespace {

// The information flag of an object a 3D note is anchored to.
constexpr int32_t kNoteAnchor = 0x40;
constexpr int32_t kSamplesPerCurve = 12;

// A circle of unit radius in five cubic segments, clockwise from its top:
// start, then per segment two control points and the end.
constexpr FloatPoint kCircle[16] = {
    {0, 1},          {0.256f, 1},     {0.512f, 0.902f}, {0.707f, 0.707f},
    {1.098f, 0.317f}, {1.098f, -0.317f}, {0.707f, -0.707f}, {0.317f, -1.098f},
    {-0.317f, -1.098f}, {-0.707f, -0.707f}, {-1.098f, -0.317f}, {-1.098f, 0.317f},
    {-0.707f, 0.707f}, {-0.512f, 0.902f}, {-0.256f, 1},     {0, 1}};

struct MarkerWalk {
  RenderRecord* rec;
  int mode;
  const ViewEntry* view;  // the document's current view, or null without one
  PortRGB penColor;
  float penWidth;  // mm
  int32_t drawn;
};

// The matrix the renderer sees a 3D group's scene through: the view with
// the group's settings, the document's model rotation first (mode 1), and
// the scene's offset in the frame.
void GroupMatrix(const MarkerWalk* w, GrObjectHandle group, Matrix4* out) {
  int32_t shading = 2, code = kViewCodeDefault;
  float hw = 0, hh = 0, distance = 0;
  const RenderServices* sv = RND_GetServices();
  if (!(sv->modelViewSettings &&
        sv->modelViewSettings(group, &shading, &hw, &hh, &distance, &code))) {
    hw = hh = distance = 0;
    code = kViewCodeDefault;
  }
  double d = distance;
  Matrix4 view;
  GetDocViewMatrix(&view, w->view, code, &d);
  const DocumentRecord* doc = w->rec->doc;
  if (w->mode == 1 && doc->rotationInForce) {
    const float* c = doc->rotationCentre;
    Matrix4 turn;
    MTX_Identity4(&turn);
    MTX_Translate4(-c[0], -c[1], -c[2], &turn);
    MTX_Multiply4(&doc->rotation3D, &turn, &turn);
    MTX_Translate4(c[0], c[1], c[2], &turn);
    MTX_Multiply4(&view, &view, &turn);
  }
  MTX_Translate4(hw, hh, 0, &view);
  *out = view;
}

// The redlining colour, or the stroke colour an animation gives the object.
PortRGB MarkerColor(const MarkerWalk* w, GrObjectHandle obj) {
  PortRGB c = w->penColor;
  Handle anim = OBJ_AnimState(obj);
  const auto* s = anim ? static_cast<const AnimObjectState*>(SL_HandleData(anim)) : nullptr;
  if (!s || s->strokeColorMarker == 0) return c;
  if (s->strokeColorMarker < 0)
    return PortRGB{int16_t(s->strokeColor[0]), int16_t(s->strokeColor[1]), int16_t(s->strokeColor[2])};
  // A factor is an intensity of the colour the object would have.
  auto scaled = [&](int16_t v) { return int16_t(std::clamp(v * s->strokeColorMarker, 0.0f, 255.0f)); };
  return PortRGB{scaled(c.red), scaled(c.green), scaled(c.blue)};
}

void DrawMarker(MarkerWalk* w, GrObjectHandle obj, const Matrix4& m) {
  FloatBounds3D box = OBJ_Bounds(obj);
  MTX_TransformBounds3(&box, &m);
  // Round the box widened by the pen: the circle's radius along each axis
  // is half the widened side times the square root of two.
  const double sx = (2 * w->penWidth + (box.maxX - box.minX)) / std::sqrt(2.0);
  const double sy = (2 * w->penWidth + (box.maxY - box.minY)) / std::sqrt(2.0);
  const double cx = (double(box.minX) + box.maxX) / 2, cy = (double(box.minY) + box.maxY) / 2;
  FloatPoint ctl[16];
  for (int i = 0; i < 16; ++i)
    ctl[i] = FloatPoint{float(cx + kCircle[i].x * sx), float(cy + kCircle[i].y * sy)};
  if (w->mode == 1) {
    // Over the view window's OpenGL frame: the circle as a path drawn as a
    // mark-up outline in the redlining pen's width.
    auto at = [&](int i) { return FloatPoint3D{ctl[i].x, ctl[i].y, 0}; };
    const SegmentStyle style{RedliningPenKey(w->rec->doc), 1, kNoKey};
    const FloatPoint3D start = at(0), c1 = at(1), c2 = at(2), end = at(3);
    GrObjectHandle circle = NewBezierObject(&start, 0, &c1, &c2, &end, &style, 0);
    bool made = circle != nullptr;
    for (int seg = 1; made && seg < 5; ++seg) {
      const FloatPoint3D a = at(3 * seg + 1), b = at(3 * seg + 2), e = at(3 * seg + 3);
      made = InsertBezierPoint(circle, kAppendIndex, &style, 0, &a, &b, &e) == kNoErr;
    }
    const float width = float(w->penWidth * MAP_GetScale());
    if (made) w->drawn += DrawRedliningOutlineGL(w->rec, MarkerColor(w, obj), circle, width);
    if (circle) OBJ_DisposeList(&circle);
    return;
  }
  std::vector<FloatPoint> points{ctl[0]};
  for (int seg = 0; seg < 5; ++seg) {
    BezierSamples s;
    s.count = kSamplesPerCurve;
    EvalBezierPoints(&s, &ctl[3 * seg], &ctl[3 * seg + 1], &ctl[3 * seg + 2], &ctl[3 * seg + 3]);
    for (int32_t i = 1; i < s.count; ++i) points.push_back(FloatPoint{float(s.x[i]), float(s.y[i])});
  }
  DevicePath path;
  path.points = points.data();
  path.count = int32_t(points.size());
  DeviceStroke stroke;
  stroke.color = MarkerColor(w, obj);
  stroke.width = 1;
  w->rec->device->strokePath(w->rec->device, &path, &stroke);
  ++w->drawn;
}

// An object before its children; a 3D group's scene is seen through its
// view, and the enclosing level's matrix holds again after it.
void WalkList(MarkerWalk* w, GrObjectHandle first, const Matrix4& m) {
  for (GrObjectHandle obj = first; obj; obj = OBJ_Header(obj)->next) {
    if (!OBJ_IsLive(obj)) continue;
    Matrix4 inner = m;
    if (OBJ_Type(obj) == GROBJ_3DGROUP) GroupMatrix(w, obj, &inner);
    const Handle info = OBJ_Info(obj);
    if (info && (INFO_Header(info)->hotspotFlags & kNoteAnchor)) DrawMarker(w, obj, inner);
    WalkList(w, OBJ_FirstChild(obj), inner);
  }
}

}  // namespace

int32_t DrawRedliningMarkers3D(RenderRecord* rec, int mode) {
  if (!rec || !rec->doc || !rec->device) return 0;
  DocumentRecord* doc = rec->doc;
  ViewEntry view;
  const bool hasView = CopyProjectionView(doc->viewTable, &view, doc->currentView);
  MarkerWalk w{rec, mode, hasView ? &view : nullptr, PortRGB{0, 0, 0}, 0, 0};
  PenEntry pen{};
  if (GetPenEntry(&doc->tables, RedliningPenKey(doc), &pen)) {
    uint16_t rgb[3];
    ColorSpecToRGB255(&doc->tables, &pen.color, rgb);
    w.penColor = PortRGB{int16_t(rgb[0]), int16_t(rgb[1]), int16_t(rgb[2])};
    w.penWidth = pen.width;
  }
  DeviceGroup overlay;
  overlay.area = rec->visibleArea;
  rec->device->beginGroup(rec->device, &overlay);
  Matrix4 identity;
  MTX_Identity4(&identity);
  // Every layer, each with its objects.
  for (GrObjectHandle layer = doc->objects.drawing; layer; layer = OBJ_Header(layer)->next)
    if (OBJ_IsLive(layer)) WalkList(&w, OBJ_FirstChild(layer), identity);
  rec->device->endGroup(rec->device);
  return w.drawn;
}
