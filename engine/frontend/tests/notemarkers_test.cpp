// The markers of 3D redlining notes through the recording device: a circle
// round the anchored object's box where its model's view and scene offset
// put it, in the redlining pen's colour (or an animation's), turned with
// the model in the view window's mode only; objects without the anchor
// flag get none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/document/model/doctables.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/frontend/fenotemarkers.h"
#include "engine/frontend/feredtools.h"
#include "engine/geometry/views/projection.h"
#include "engine/render/device/recdevice.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/animation/animruntime.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/geometry/worldmap.h"

namespace notemarkers_test {
namespace {

constexpr float kPenWidth = 0.5f;
// The scene offset the model view gives every 3D group.
constexpr float kOffsetX = 30, kOffsetY = 20;

class NoteMarkers : public ::testing::Test {
 protected:
  void SetUp() override {
    PenEntry pens[2]{};
    pens[0].key = 1;
    pens[0].width = 0.25f;
    pens[0].color = ColorSpec{{0, 0, 0, 0}, kColorRefRGB, 1};
    pens[0].shadow = kNoKey;
    pens[1] = pens[0];
    pens[1].key = 7;
    pens[1].width = kPenWidth;
    pens[1].color = ColorSpec{{1, 0, 0, 0}, kColorRefRGB, 1};
    std::u16string(kRedliningLayerName).copy(pens[1].name, kEntryNameChars - 1);
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof pens, &doc->tables.pens, pens), 0);
    RenderServices sv = *RND_GetServices();
    saved = sv;
    sv.modelViewSettings = [](GrObjectHandle, int32_t* shading, float* hw, float* hh, float* d,
                              int32_t* code) {
      *shading = 2;
      *hw = kOffsetX;
      *hh = kOffsetY;
      *d = 0;
      *code = kViewCodeDefault;  // seen from the top: x and y as they stand
      return true;
    };
    RND_SetServices(&sv);
    layer = NewObject(0, GROBJ_LAYER);
    AppendObjects(&doc->objects.drawing, layer, nullptr, false);
    scene = NewObject(0, GROBJ_GROUP);
    OBJ_Header(scene)->type = GROBJ_3DGROUP;
    AddChildren(layer, scene, true);
    part = Part(10, 0, 20, 10, true);
    plain = Part(50, 50, 60, 60, false);
  }
  void TearDown() override {
    OBJ_DisposeList(&doc->objects.drawing);
    SL_DisposeHandle(doc->tables.pens);
    doc->tables.pens = nullptr;
    RND_SetServices(&saved);
  }
  // A part of the model with the box (x0, y0, x1, y1), anchored or not.
  GrObjectHandle Part(float x0, float y0, float x1, float y1, bool anchored) {
    GrObjectHandle obj = NewObject(0, GROBJ_GROUP);
    FloatBounds3D b = OBJ_Bounds(obj);
    b.minX = x0, b.minY = y0, b.maxX = x1, b.maxY = y1, b.minZ = -1, b.maxZ = 1;
    OBJ_SetBounds(obj, b);
    Handle info = nullptr;
    EXPECT_EQ(NewObjectInfo(&info), 0);
    INFO_Header(info)->hotspotFlags = anchored ? 0x40 : 0;
    OBJ_SetInfo(obj, info);
    AddChildren(scene, obj, false);
    return obj;
  }
  std::vector<DeviceCall> Draw(int mode, int32_t expected) {
    RecordingDevice recording;
    RenderRecord rec;
    InitRenderRecord(&rec, doc.get(), nullptr, 0);
    rec.device = recording.device();
    rec.visibleArea = FloatBounds{0, 0, 100, 100};
    EXPECT_EQ(DrawRedliningMarkers3D(&rec, mode), expected);
    EXPECT_EQ(recording.Sequence(), std::string("G") + std::string(size_t(expected), 'S') + "g");
    return recording.Of(DeviceCall::kStroke);
  }
  // The centre and radii of the stroke's points, which must lie on one
  // ellipse (within the Bezier circle's deviation) and close on itself.
  static void Fit(const DeviceCall& s, double* cx, double* cy, double* rx, double* ry) {
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const FloatPoint& p : s.points) {
      x0 = std::min(x0, double(p.x)), x1 = std::max(x1, double(p.x));
      y0 = std::min(y0, double(p.y)), y1 = std::max(y1, double(p.y));
    }
    *cx = (x0 + x1) / 2, *cy = (y0 + y1) / 2, *rx = (x1 - x0) / 2, *ry = (y1 - y0) / 2;
    for (const FloatPoint& p : s.points)
      EXPECT_NEAR(std::hypot((p.x - *cx) / *rx, (p.y - *cy) / *ry), 1, 0.01);
    EXPECT_FLOAT_EQ(s.points.front().x, s.points.back().x);
    EXPECT_FLOAT_EQ(s.points.front().y, s.points.back().y);
  }

  Doc doc;
  RenderServices saved{};
  GrObjectHandle layer = nullptr, scene = nullptr, part = nullptr, plain = nullptr;
};

TEST_F(NoteMarkers, CircleRoundTheAnchoredObjectWhereItsSceneShowsIt) {
  const std::vector<DeviceCall> strokes = Draw(0, 1);
  ASSERT_EQ(strokes.size(), 1u);
  const DeviceCall& s = strokes[0];
  EXPECT_EQ(s.color.red, 255);
  EXPECT_EQ(s.color.green, 0);
  EXPECT_EQ(s.width, 1);
  double cx, cy, rx, ry;
  Fit(s, &cx, &cy, &rx, &ry);
  // The box 10..20 x 0..10 moved by the scene offset, its sides widened
  // by the pen on both ends, the circle through the widened corners. The
  // five-curve circle bulges a little at its bottom (0.1 % of its radius),
  // which moves the centre of its extent.
  EXPECT_NEAR(cx, 15 + kOffsetX, 1e-3);
  EXPECT_NEAR(cy, 5 + kOffsetY, 0.02);
  const double r = (10 + 2 * kPenWidth) / std::sqrt(2.0);
  EXPECT_NEAR(rx, r, 0.01 * r);
  EXPECT_NEAR(ry, r, 0.01 * r);
  EXPECT_GT(s.points.size(), 40u);  // five curves, sampled
}

// The view window's markers turn with the model about the rotation
// centre; the plain mode does not.
TEST_F(NoteMarkers, ViewWindowModeTurnsWithTheModel) {
  doc->rotationInForce = 1;
  MTX_Identity4(&doc->rotation3D);
  MTX_RotateZ4(M_PI / 2, &doc->rotation3D);
  doc->rotationCentre[0] = doc->rotationCentre[1] = doc->rotationCentre[2] = 0;
  double cx, cy, rx, ry;
  Fit(Draw(0, 1)[0], &cx, &cy, &rx, &ry);
  EXPECT_NEAR(cx, 15 + kOffsetX, 1e-3);
  const DeviceCall turned = Draw(1, 1)[0];
  Fit(turned, &cx, &cy, &rx, &ry);
  // (15, 5) turned a quarter about the origin: (-5, 15) or (5, -15).
  EXPECT_NEAR(std::fabs(cx - kOffsetX), 5, 1e-3);
  EXPECT_NEAR(std::fabs(cy - kOffsetY), 15, 0.02);
  // Over the OpenGL frame the circle is a mark-up outline in the redlining
  // pen's width on the device (at least a pixel).
  EXPECT_FLOAT_EQ(turned.width, std::max(1.0f, float(kPenWidth * MAP_GetScale())));
  EXPECT_EQ(turned.color.red, 255);
}

// The outline of mark-up over an OpenGL frame: each kind of path through
// its points, closed where the shape is; other objects draw nothing.
TEST_F(NoteMarkers, OutlinesOfMarkUpObjects) {
  const SegmentStyle style{1, 1, kNoKey};
  const FloatPoint3D a{0, 0, 0}, b{10, 0, 0}, c{10, 5, 0};
  GrObjectHandle line = NewLineObject(&a, &b, &style);
  GrObjectHandle curve = NewBezierObject(&a, 0, &b, &c, &a, &style, 0);
  GrObjectHandle group = NewObject(0, GROBJ_GROUP);
  RecordingDevice recording;
  RenderRecord rec;
  InitRenderRecord(&rec, doc.get(), nullptr, 0);
  rec.device = recording.device();
  const PortRGB red{255, 0, 0};
  EXPECT_EQ(DrawRedliningOutlineGL(&rec, red, line, 3), 1);
  EXPECT_EQ(DrawRedliningOutlineGL(&rec, red, curve, 0.2f), 1);
  EXPECT_EQ(DrawRedliningOutlineGL(&rec, red, group, 3), 0);
  EXPECT_EQ(DrawRedliningOutlineGL(&rec, red, nullptr, 3), 0);
  const std::vector<DeviceCall> strokes = recording.Of(DeviceCall::kStroke);
  ASSERT_EQ(strokes.size(), 2u);
  ASSERT_EQ(strokes[0].points.size(), 2u);
  EXPECT_FLOAT_EQ(strokes[0].points[1].x, 10);
  EXPECT_EQ(strokes[0].width, 3);
  EXPECT_EQ(strokes[1].width, 1);  // never thinner than a pixel
  // The curve starts and ends at its start point, through its samples.
  EXPECT_GT(strokes[1].points.size(), 2u);
  EXPECT_FLOAT_EQ(strokes[1].points.back().x, 0);
  EXPECT_FLOAT_EQ(strokes[1].points.back().y, 0);
  OBJ_DisposeList(&line);
  OBJ_DisposeList(&curve);
  OBJ_DisposeList(&group);
}

TEST_F(NoteMarkers, AnimationColourAndUnanchoredObjects) {
  AnimObjectState state{};
  state.strokeColor[0] = 0;
  state.strokeColor[1] = 128;
  state.strokeColor[2] = 255;
  state.strokeColorMarker = -1;
  Handle h = nullptr;
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof state, &h, &state), 0);
  OBJ_SetAnimState(part, h);
  DeviceCall s = Draw(0, 1)[0];
  EXPECT_EQ(s.color.green, 128);
  EXPECT_EQ(s.color.blue, 255);
  // Both anchored: two markers; neither: none.
  INFO_Header(OBJ_Info(plain))->hotspotFlags = 0x40;
  Draw(0, 2);
  INFO_Header(OBJ_Info(plain))->hotspotFlags = 0;
  INFO_Header(OBJ_Info(part))->hotspotFlags = 0x1;
  Draw(0, 0);
}

}  // namespace
}  // namespace notemarkers_test
