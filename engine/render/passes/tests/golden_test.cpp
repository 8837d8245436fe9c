// Pictures of small documents rendered off-screen through the device-context
// back end and through OpenGL (Mesa's software rasteriser), compared with
// golden PNGs in tests/data.
//
// Tolerance: the port's pictures must equal their goldens pixel for pixel
// (the software renderer is deterministic); OpenGL's (the 3-D scene's among
// them) may be 2 levels away in a channel (blend rounding moves between
// releases of the rasteriser), and no pixel further. Each comparison also
// proves that the picture without its smallest mark would fail.
//
// To make the goldens again: data/make-goldens.sh (runs this program with
// QOR_RENDER_GOLDEN_OUT set to the data folder).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/records/fillspec.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/strings/ostext.h"
#include "testsupport/tsgolden.h"
#include "testsupport/tsshapes.h"

namespace {

constexpr int kW = 120, kH = 80;        // pixels
constexpr double kScale = 2;            // pixels per millimetre
// The tolerances above and the variable that makes the goldens again.
const TS_GoldenRule kRulePort{QOR_TEST_DATA, 0, 0, "QOR_RENDER_GOLDEN_OUT"};
const TS_GoldenRule kRuleGL{QOR_TEST_DATA, 2, 0, "QOR_RENDER_GOLDEN_OUT"};

TS_Image PortPixels(GPort port) {
  PG_Surface* s = PG_BitmapSurface(OSG_GetPortBitmap(port));
  TS_Image rgb(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      PG_Color c = PG_GetPixel(s, x, y);
      uint8_t* p = rgb.at(x, y);
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
    }
  return rgb;
}

ColorSpec Rgb(float r, float g, float b) { return ColorSpec{{r, g, b, 0}, kColorRefRGB, 1}; }

PenEntry Pen(int32_t key, float width, ColorSpec color) {
  PenEntry p{};
  p.key = key;
  p.width = width;
  p.color = color;
  p.lineStyle = 1;
  p.shadow = kNoKey;
  return p;
}

class Golden : public ::testing::Test {
 public:
  std::unique_ptr<DocumentRecord> doc = std::make_unique<DocumentRecord>();
  GPort port = nullptr;
  RenderPainters savedPainters{};
  RenderServices savedServices{};

  void SetUp() override {
    const PenEntry pens[] = {Pen(1, 0.5f, Rgb(0, 0, 0)), Pen(2, 1.5f, Rgb(0, 0.6f, 0)),
                             Pen(3, 1, Rgb(0.8f, 0.4f, 0)), Pen(4, 0.5f, Rgb(0.2f, 0.3f, 0.9f))};
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof pens, &doc->tables.pens, pens), 0);
    LineStyleEntry styles[2]{};
    styles[0].key = 1;
    styles[1].key = 2;
    styles[1].kind = 1;  // dashed: 4 mm dashes, 2 mm gaps
    for (int i = 0; i < 6; ++i) styles[1].dashes[i] = i % 2 ? 2 : 4;
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof styles, &doc->tables.lineStyles, styles), 0);
    savedPainters = RND_SetPainters(nullptr);
    RND_SetPainters(RND_BasicPainters());
    savedServices = RND_SetServices(nullptr);
    doc->prefs.window.hotspotDisplay = kDisplayFull;  // fills are drawn
    const Rect r{0, 0, kH, kW};
    ASSERT_EQ(OSG_NewOffscreenPort(&port, &r, 50), 0);
    OSG_SetGLHooks(OGL_PortHooks());
    MAP_SetWorldToDevice(0, kH / kScale, kScale);  // world 0..60 x 0..40 mm
    FloatBounds area;
    MAP_RectToWorldBounds(&area, &r);
    RND_SetVisibleArea(&area);
  }
  void TearDown() override {
    OBJ_DisposeList(&doc->objects.drawing);
    SL_DisposeHandle(doc->tables.pens);
    SL_DisposeHandle(doc->tables.lineStyles);
    OSG_DisposePort(port);
    RND_DisposeOffscreenCaches();
    RND_SetPainters(&savedPainters);
    RND_SetServices(&savedServices);
    GLFor2DEnabled = false;
  }

  GrObjectHandle Layer() {
    GrObjectHandle l = NewObject(0, GROBJ_LAYER);
    GrLayerObject* r = OBJ_Rec<GrLayerObject>(l);
    r->visible = r->printable = r->exportable = 1;
    AppendObjects(&doc->objects.drawing, l, nullptr, false);
    return l;
  }
  // A path of the type through the points with one pen; fill colour or none.
  GrObjectHandle Path(GrObjectHandle owner, int16_t type, std::vector<FloatPoint> pts,
                      int32_t pen, const ColorSpec* fill, int32_t lineStyle = 1) {
    int32_t n = int32_t(pts.size()) - 1;
    GrObjectHandle o = NewObject(n, type);
    OBJ_SetPathStart(o, {pts[0].x, pts[0].y, 0});
    if (fill) SetFillSpecSolid(OBJ_FillForWrite(o), fill);
    FloatBounds3D b = kEmptyFloatBounds3D;
    for (size_t i = 0; i < pts.size(); ++i) {
      if (i > 0) OBJ_SetPathSegment(o, i - 1, PathSegment{0, {pen, lineStyle, kNoKey}, {pts[i].x, pts[i].y, 0}});
      b.minX = std::min(b.minX, pts[i].x);
      b.maxX = std::max(b.maxX, pts[i].x);
      b.minY = std::min(b.minY, pts[i].y);
      b.maxY = std::max(b.maxY, pts[i].y);
    }
    b.minZ = b.maxZ = 0;
    OBJ_SetBounds(o, b);
    AddChildren(owner, o, false);
    return o;
  }
  GrObjectHandle Circle(GrObjectHandle owner, float cx, float cy, float radius, int32_t pen) {
    GrObjectHandle o = NewObject(1, GROBJ_ELLIPSE);
    GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(o);
    e->centre = {cx, cy, 0};
    e->radius = radius;
    e->tilt = 90;
    OBJ_SetArc(o, 0, ArcSegment{0, {pen, 1, kNoKey}, {}, {}, 0, 360});
    OBJ_SetBounds(o, {cy - radius, cx - radius, cy + radius, cx + radius, 0, 0});
    AddChildren(owner, o, false);
    return o;
  }
  GrObjectHandle Curve(GrObjectHandle owner, int32_t pen) {
    GrObjectHandle o = NewObject(1, GROBJ_BEZIER);
    GrBezierObject* b = OBJ_Rec<GrBezierObject>(o);
    b->start = {4, 4, 0};
    auto* node = static_cast<BezierNode*>(GetObjectPoints(o));
    node[0] = BezierNode{0, {pen, 1, kNoKey}, {14, 38, 0}, {40, -10, 0}, {56, 30, 0}, 0};
    OBJ_SetBounds(o, {0, 4, 38, 56, 0, 0});
    AddChildren(owner, o, false);
    return o;
  }
  void BuildScene();
  void InstallSceneServices();
  void FreeTiles(HatchingEntry* tiles) {
    for (int i = 0; i < 2; ++i) {
      OBJ_DisposeList(&tiles[i].objects);
      SL_DisposeHandle(tiles[i].pens);
    }
    SL_DisposeHandle(doc->tables.hatchings);
    doc->tables.hatchings = nullptr;
  }
  // Two layers: on top a filled rectangle over a filled triangle of the
  // second layer, a circle, a curve and a dashed line with a corner.
  void Build2D() {
    GrObjectHandle top = Layer();
    GrObjectHandle below = Layer();
    ColorSpec red = Rgb(0.9f, 0.1f, 0.1f), blue = Rgb(0.3f, 0.5f, 1);
    Path(top, GROBJ_RECTANGLE, {{20, 10}, {44, 10}, {44, 26}, {20, 26}, {20, 10}}, 1, &red);
    Path(below, GROBJ_POLYGON, {{8, 6}, {36, 34}, {52, 6}, {8, 6}}, 4, &blue);
    Circle(below, 46, 28, 9, 3);
    Curve(below, 2);
    Path(below, GROBJ_POLYLINE, {{3, 2}, {57, 2}, {57, 20}}, 3, nullptr, 2);
  }
};

TEST_F(Golden, TwoDimensionalDrawingThroughTheDeviceContext) {
  Build2D();
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_TRUE(TS_LikeGoldenTightly(PortPixels(port), "render2d_gdi.png", kRulePort));
  EXPECT_EQ(OSG_GetGLDrawingLevel(), 0);
}

TEST_F(Golden, TwoDimensionalDrawingThroughOpenGL) {
  Build2D();
  GLFor2DEnabled = true;
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_EQ(OSG_GetGLDrawingLevel(), 0);  // raised for the render only
  TS_Image gl = PortPixels(port);
  EXPECT_TRUE(TS_LikeGoldenTightly(gl, "render2d_gl.png", kRuleGL));
  // Both back ends show the same drawing (up to 5 % of the pixels 40 levels
  // apart: the back ends place line edges differently).
  GLFor2DEnabled = false;
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_LE(TS_CountDiffering(gl, PortPixels(port), 40), kW * kH / 20);
}

// A draw made in slices that each stop after one object (a deadline long
// past) makes the picture of a draw made whole, with and without 2x
// supersampling, although other renders use the shared caches between its
// slices; groups make it stop and go on below the top of a layer.
TEST_F(Golden, ADrawInSlicesMakesThePictureOfAWholeDraw) {
  Build2D();
  GrObjectHandle layer = Layer();
  GrObjectHandle group = NewObject(0, GROBJ_GROUP);
  OBJ_SetBounds(group, FloatBounds3D{0, 0, 40, 60, 0, 0});
  AddChildren(layer, group, false);
  GrObjectHandle inner = NewObject(0, GROBJ_GROUP);
  OBJ_SetBounds(inner, FloatBounds3D{0, 0, 40, 60, 0, 0});
  AddChildren(group, inner, false);
  Path(group, GROBJ_POLYLINE, {{2, 38}, {58, 4}}, 2, nullptr);
  Path(inner, GROBJ_POLYLINE, {{2, 4}, {58, 38}}, 3, nullptr);
  Path(inner, GROBJ_POLYLINE, {{30, 2}, {30, 38}}, 4, nullptr, 2);
  Path(group, GROBJ_POLYLINE, {{2, 20}, {58, 20}}, 1, nullptr);
  const Rect r{0, 0, kH, kW};
  GPort other = nullptr, sliced = nullptr;
  ASSERT_EQ(OSG_NewOffscreenPort(&other, &r, 50), 0);
  ASSERT_EQ(OSG_NewOffscreenPort(&sliced, &r, 50), 0);
  for (bool smoothing : {false, true}) {
    SCOPED_TRACE(smoothing ? "supersampled" : "plain");
    SmoothingEnabled = smoothing;
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    const TS_Image whole = PortPixels(port);
    RenderSlice slice{};
    int status = kRenderSliceStopped, slices = 0;
    while (status == kRenderSliceStopped && slices < 100) {
      RenderRecord rec;
      InitRenderRecord(&rec, doc.get(), &r, 0);
      slice.deadlineMs = 1;
      status = RND_RenderViewSlice(&rec, sliced, &slice);
      ++slices;
      // Another render between two slices, through the same caches.
      ASSERT_EQ(RenderDocument(other, doc.get(), nullptr, 0), 0);
    }
    EXPECT_EQ(status, 0);
    // One slice for each of the 9 drawn objects and the groups' way down.
    EXPECT_GE(slices, 9);
    EXPECT_EQ(TS_CountDiffering(whole, PortPixels(sliced), 0), 0);
    // The pictures hold every mark: the last object drawn (the first of the
    // top layer) alone makes them differ from the picture without it.
    GrObjectHeader* last = OBJ_Header(OBJ_FirstChild(doc->objects.drawing));
    last->state = kObjDeleted;
    ASSERT_EQ(RenderDocument(other, doc.get(), nullptr, 0), 0);
    EXPECT_GT(TS_CountDiffering(whole, PortPixels(other), 0), 0);
    last->state = kObjLive;
  }
  SmoothingEnabled = false;
  // The object the draw stopped before goes between two slices: the draw
  // starts again and shows the tree as it is now.
  RenderSlice slice{};
  RenderRecord rec;
  InitRenderRecord(&rec, doc.get(), &r, 0);
  slice.deadlineMs = 1;
  ASSERT_EQ(RND_RenderViewSlice(&rec, sliced, &slice), kRenderSliceStopped);
  ASSERT_GE(slice.pathDepth, 2);
  GrObjectHandle gone = slice.path[slice.pathDepth - 1];
  GrObjectHandle head = OBJ_FirstChild(slice.path[slice.pathDepth - 2]);
  UnlinkObject(&head, gone);
  OBJ_DisposeList(&gone);
  int status = kRenderSliceStopped;
  for (int i = 0; i < 100 && status == kRenderSliceStopped; ++i) {
    InitRenderRecord(&rec, doc.get(), &r, 0);
    slice.deadlineMs = 1;
    status = RND_RenderViewSlice(&rec, sliced, &slice);
  }
  EXPECT_EQ(status, 0);
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_EQ(TS_CountDiffering(PortPixels(port), PortPixels(sliced), 0), 0);
  OSG_DisposePort(other);
  OSG_DisposePort(sliced);
}

// A hatching is drawn from copies of its tile that the painter makes for
// the draw and throws away after it. A slice whose time ran out inside a
// copy of a grouped tile kept a place that was gone by the next slice, and
// the draw started over again and again; slices stop only in the
// document's own lists, so the draw ends, with the picture of a whole draw.
TEST_F(Golden, ADrawInSlicesGoesOnPastHatchingsOfGroupedTiles) {
  GrObjectHandle layer = Layer();
  FloatPoint3D a{0, 0, 0}, b{3, 3, 0}, c{0, 3, 0}, d{3, 0, 0};
  SegmentStyle pen{1, 1, kNoKey};
  GrObjectHandle tile = NewObject(0, GROBJ_GROUP);
  OBJ_SetBounds(tile, FloatBounds3D{0, 0, 3, 3, 0, 0});
  AddChildren(tile, NewLineObject(&a, &b, &pen), false);
  AddChildren(tile, NewLineObject(&c, &d, &pen), false);
  HatchingEntry hatch{};
  hatch.key = 1;
  hatch.objects = tile;
  ASSERT_EQ(SL_DuplicateHandle(doc->tables.pens, &hatch.pens), 0);
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof hatch, &doc->tables.hatchings, &hatch), 0);
  for (float x : {4.0f, 32.0f}) {
    GrObjectHandle r = Path(layer, GROBJ_RECTANGLE, {{x, 8}, {x + 24, 8}, {x + 24, 34}, {x, 34}, {x, 8}}, 1, nullptr);
    FillKeyPair one{1, nullptr};
    SetFillSpecReference(&one, OBJ_FillForWrite(r), kFillHatching);
  }
  Path(layer, GROBJ_POLYLINE, {{2, 2}, {58, 38}}, 3, nullptr);
  const Rect r{0, 0, kH, kW};
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  const TS_Image whole = PortPixels(port);
  GPort sliced = nullptr;
  ASSERT_EQ(OSG_NewOffscreenPort(&sliced, &r, 50), 0);
  RenderSlice slice{};
  int status = kRenderSliceStopped, slices = 0;
  for (; status == kRenderSliceStopped && slices < 100; ++slices) {
    RenderRecord rec;
    InitRenderRecord(&rec, doc.get(), &r, 0);
    slice.deadlineMs = 1;
    status = RND_RenderViewSlice(&rec, sliced, &slice);
  }
  EXPECT_EQ(status, 0) << "still drawing after " << slices << " slices";
  // A slice for each object of the layer, none inside the hatchings.
  EXPECT_EQ(slices, 3);
  EXPECT_EQ(TS_CountDiffering(whole, PortPixels(sliced), 0), 0);
  RND_EndSlice(&slice);
  OSG_DisposePort(sliced);
  OBJ_DisposeList(&hatch.objects);
  SL_DisposeHandle(hatch.pens);
  SL_DisposeHandle(doc->tables.hatchings);
  doc->tables.hatchings = nullptr;
}

// A hatched rectangle (diagonal stripes of a 3 mm tile), a rectangle whose
// hatching has no height (skipped: outline only), and a triangle whose child
// circle shows only inside it.
void BuildFills(Golden* g, HatchingEntry* tiles) {
  GrObjectHandle layer = g->Layer();
  FloatPoint3D a{0, 0, 0}, b{3, 3, 0}, c{0, 1, 0}, d{3, 1, 0};
  SegmentStyle pen{1, 1, kNoKey};
  tiles[0] = HatchingEntry{};
  tiles[0].key = 1;
  tiles[0].objects = NewLineObject(&a, &b, &pen);
  tiles[1] = HatchingEntry{};
  tiles[1].key = 2;
  tiles[1].objects = NewLineObject(&c, &d, &pen);  // no height
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(SL_DuplicateHandle(g->doc->tables.pens, &tiles[i].pens), 0);
  EXPECT_EQ(SL_NewHandleFromBytes(2 * sizeof(HatchingEntry), &g->doc->tables.hatchings, tiles), 0);
  GrObjectHandle hatched = g->Path(layer, GROBJ_RECTANGLE,
                                   {{4, 22}, {28, 22}, {28, 36}, {4, 36}, {4, 22}}, 1, nullptr);
  FillKeyPair one{1, nullptr}, two{2, nullptr};
  SetFillSpecReference(&one, OBJ_FillForWrite(hatched), kFillHatching);
  GrObjectHandle flat = g->Path(layer, GROBJ_RECTANGLE,
                                {{32, 22}, {56, 22}, {56, 36}, {32, 36}, {32, 22}}, 1, nullptr);
  SetFillSpecReference(&two, OBJ_FillForWrite(flat), kFillHatching);
  GrObjectHandle frame = g->Path(layer, GROBJ_POLYGON, {{10, 2}, {50, 2}, {30, 19}, {10, 2}}, 4,
                                 nullptr);
  OBJ_Header(frame)->subObjects = 1;
  g->Circle(frame, 30, 10, 12, 2);
}

// A cube of 16 mm about the origin.
GrObjectHandle Cube(int32_t pen) {
  GrObjectHandle o = NewObject(0, GROBJ_MESH);
  GrMeshObject* m = OBJ_Rec<GrMeshObject>(o);
  Ptr mesh = nullptr;
  EXPECT_EQ(OSM_NewPtr(sizeof(MeshHeader), &mesh), 0);
  m->mesh = static_cast<MeshHeader*>(mesh);
  m->style = {pen, 1, kNoKey};
  const float s = 8;
  FloatPoint3D pts[8];
  for (int i = 0; i < 8; ++i) pts[i] = {i & 1 ? s : -s, i & 2 ? s : -s, i & 4 ? s : -s};
  const MeshTriangle tri[12] = {{{0, 2, 1}}, {{1, 2, 3}}, {{4, 5, 6}}, {{5, 7, 6}},
                                {{0, 1, 4}}, {{1, 5, 4}}, {{2, 6, 3}}, {{3, 6, 7}},
                                {{0, 4, 2}}, {{2, 4, 6}}, {{1, 3, 5}}, {{3, 7, 5}}};
  EXPECT_EQ(SL_NewHandleFromBytes(sizeof pts, &m->mesh->points, pts), 0);
  EXPECT_EQ(SL_NewHandleFromBytes(sizeof tri, &m->mesh->triangles, tri), 0);
  m->mesh->pointCount = 8;
  m->mesh->triangleCount = 12;
  OBJ_SetBounds(o, {-s, -s, s, s, s, -s});
  return o;
}

TEST_F(Golden, HatchingsAndClippedChildren) {
  HatchingEntry tiles[2];
  BuildFills(this, tiles);
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_TRUE(TS_LikeGoldenTightly(PortPixels(port), "fills_gdi.png", kRulePort));
  GLFor2DEnabled = true;
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_TRUE(TS_LikeGoldenTightly(PortPixels(port), "fills_gl.png", kRuleGL));
  FreeTiles(tiles);
}

TEST_F(Golden, ThreeDimensionalModelOverTheDrawing) {
  BuildScene();
  InstallSceneServices();
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_EQ(OSG_GetGLDrawingLevel(), 0);
  EXPECT_TRUE(TS_LikeGoldenTightly(PortPixels(port), "render3d.png", kRuleGL));
}

int gOverlays = 0;

// The view window's render shows the same picture; the redlining layer is
// left to the overlay, which is called once.
TEST_F(Golden, ViewWindowRenderShowsTheSamePicture) {
  BuildScene();
  GrObjectHandle red = Layer();
  STR_CopyBoundedW(OBJ_Rec<GrLayerObject>(red)->name, u"__Redlining__", kLayerNameChars - 1);
  ColorSpec pink = Rgb(1, 0.4f, 0.7f);
  Path(red, GROBJ_RECTANGLE, {{2, 30}, {20, 30}, {20, 38}, {2, 38}, {2, 30}}, 1, &pink);
  InstallSceneServices();
  RenderServices sv = *RND_GetServices();
  sv.redliningOverlayGL = [](RenderRecord*) {
    ++gOverlays;
    return 0;
  };
  RND_SetServices(&sv);
  gOverlays = 0;
  RenderRecord rec;
  InitRenderRecord(&rec, doc.get(), nullptr, 0);
  ASSERT_EQ(RenderIntoViewWindow(&rec, port), 0);
  EXPECT_EQ(gOverlays, 1);
  EXPECT_TRUE(rec.picture2DDrawn);
  EXPECT_TRUE(TS_LikeGoldenTightly(PortPixels(port), "render3d.png", kRuleGL));
}

// A frame of 3-D content alone (no 2-D picture under it) still shows what
// the overlays draw over the model (redlining, notes): the overlay's 2-D
// calls reach the OpenGL frame in the view window and off-screen.
TEST_F(Golden, OverlaysShowOverAModelAlone) {
  GrObjectHandle layer = Layer();
  GrObjectHandle scene = NewObject(0, GROBJ_GROUP);
  OBJ_Header(scene)->type = GROBJ_3DGROUP;
  OBJ_SetBounds(scene, {-8, -8, 8, 8, 8, -8});
  AddChildren(layer, scene, true);
  AddChildren(scene, Cube(3), false);
  InstallSceneServices();
  RenderServices sv = *RND_GetServices();
  sv.redliningOverlayGL = [](RenderRecord* rec) {
    DeviceGroup overlay;
    overlay.area = rec->visibleArea;
    rec->device->beginGroup(rec->device, &overlay);
    const FloatPoint box[2] = {{2, 30}, {20, 38}};
    DevicePath path;
    path.shape = PathShape::kRect;
    path.points = box;
    path.count = 2;
    DeviceFill pink;
    pink.color = PortRGB{255, 102, 178};
    rec->device->fillPath(rec->device, &path, &pink);
    rec->device->endGroup(rec->device);
    return 0;
  };
  RND_SetServices(&sv);
  auto pinkPixels = [](const TS_Image& im) {
    int n = 0;
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x) {
        const uint8_t* p = im.at(x, y);
        n += p[0] > 240 && p[1] > 80 && p[1] < 125 && p[2] > 160 && p[2] < 195;
      }
    return n;
  };
  auto modelPixels = [](const TS_Image& im) {
    int n = 0;
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x) {
        const uint8_t* p = im.at(x, y);
        n += p[0] > p[2] + 60 && p[1] < 200;  // the cube's orange faces
      }
    return n;
  };
  RenderRecord rec;
  InitRenderRecord(&rec, doc.get(), nullptr, 0);
  ASSERT_EQ(RenderIntoViewWindow(&rec, port), 0);
  EXPECT_EQ(rec.contentBits, kContent3D);
  TS_Image view = PortPixels(port);
  EXPECT_GT(pinkPixels(view), 18 * 8 * 4 / 2) << "the overlay over the model is missing";
  EXPECT_GT(modelPixels(view), 100) << "the model is missing";
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  TS_Image off = PortPixels(port);
  EXPECT_GT(pinkPixels(off), 18 * 8 * 4 / 2) << "the overlay over the model is missing off-screen";
  EXPECT_GT(modelPixels(off), 100);
  // A document the 3D import made: its root is the 3-D group.
  GrObjectHandle root = NewObject(0, GROBJ_GROUP);
  OBJ_Header(root)->type = GROBJ_3DGROUP;
  OBJ_SetBounds(root, {-8, -8, 8, 8, 8, -8});
  doc->objects.root = root;
  InitRenderRecord(&rec, doc.get(), nullptr, 0);
  ASSERT_EQ(RenderIntoViewWindow(&rec, port), 0);
  view = PortPixels(port);
  EXPECT_GT(pinkPixels(view), 18 * 8 * 4 / 2) << "the overlay over an imported model is missing";
  EXPECT_GT(modelPixels(view), 100);
  doc->objects.root = nullptr;
  OBJ_Header(root)->type = GROBJ_GROUP;
  OBJ_DisposeList(&root);
}

// A cube of 16 mm at (x, y, z), scaled by s.
GrObjectHandle CubeAt(int32_t pen, float x, float y, float z, float s) {
  GrObjectHandle o = Cube(pen);
  auto* pts = static_cast<FloatPoint3D*>(SL_HandleData(OBJ_Rec<GrMeshObject>(o)->mesh->points));
  for (int i = 0; i < 8; ++i) pts[i] = {pts[i].x * s + x, pts[i].y * s + y, pts[i].z * s + z};
  const float h = 8 * s;
  OBJ_SetBounds(o, {y - h, x - h, y + h, x + h, z + h, z - h});
  return o;
}

// The view window's frame drawn in slices that each stop after one object
// (a deadline long past) is the frame drawn whole, although another frame
// is drawn through another context between two slices: the way back down
// enters the scene and its groups again, and the depth the earlier slices
// left hides what later ones draw behind it (two pairs of cubes, one behind
// the other, drawn in both orders).
TEST_F(Golden, AViewWindowFrameInSlicesIsTheFrameDrawnWhole) {
  BuildScene();
  GrObjectHandle model = nullptr;
  for (GrObjectHandle l = doc->objects.drawing; l && !model; l = OBJ_Header(l)->next)
    for (GrObjectHandle o = OBJ_FirstChild(l); o; o = OBJ_Header(o)->next)
      if (OBJ_Type(o) == GROBJ_3DGROUP) model = o;
  ASSERT_NE(model, nullptr);
  for (bool frontFirst : {true, false}) {
    GrObjectHandle pair = NewObject(0, GROBJ_GROUP);
    const float x = frontFirst ? -14 : 14;
    OBJ_SetBounds(pair, {-6, x - 4, 6, x + 4, 14, -14});
    AddChildren(model, pair, false);
    AddChildren(pair, CubeAt(frontFirst ? 2 : 4, x, 0, frontFirst ? 10 : -10, 0.5f), false);
    AddChildren(pair, CubeAt(frontFirst ? 4 : 2, x + 2, 2, frontFirst ? -10 : 10, 0.5f), false);
  }
  InstallSceneServices();
  const Rect r{0, 0, kH, kW};
  GPort other = nullptr;
  ASSERT_EQ(OSG_NewOffscreenPort(&other, &r, 50), 0);
  RenderRecord rec;
  InitRenderRecord(&rec, doc.get(), nullptr, 0);
  ASSERT_EQ(RenderIntoViewWindow(&rec, port), 0);
  const TS_Image whole = PortPixels(port);
  RND_DisposeOffscreenCaches();
  // Another picture in the port first: the sliced frame must erase it.
  OSG_SetPort(port);
  OSG_EraseRect(&r);
  OSG_RestorePort(port);
  RenderSlice slice{};
  int status = kRenderSliceStopped, slices = 0;
  for (; status == kRenderSliceStopped && slices < 100; ++slices) {
    InitRenderRecord(&rec, doc.get(), nullptr, 0);
    slice.deadlineMs = 1;
    status = RND_RenderViewWindowSlice(&rec, port, &slice);
    // Another frame between two slices, through the other port's context.
    InitRenderRecord(&rec, doc.get(), nullptr, 0);
    ASSERT_EQ(RenderIntoViewWindow(&rec, other), 0);
  }
  EXPECT_EQ(status, 0);
  // A slice for each of the six cubes at least.
  EXPECT_GE(slices, 6);
  EXPECT_EQ(slice.slices, 0u) << "the slice was not ended with the draw";
  EXPECT_EQ(TS_CountDiffering(whole, PortPixels(port), 0), 0);
  // The picture holds the pairs: without the cube drawn last it differs.
  GrObjectHeader* last = OBJ_Header(OBJ_LastInList(OBJ_FirstChild(OBJ_LastInList(OBJ_FirstChild(model)))));
  last->state = kObjDeleted;
  InitRenderRecord(&rec, doc.get(), nullptr, 0);
  ASSERT_EQ(RenderIntoViewWindow(&rec, other), 0);
  EXPECT_GT(TS_CountDiffering(whole, PortPixels(other), 0), 0);
  last->state = kObjLive;
  OSG_DisposePort(other);
}

void Golden::BuildScene() {
  GrObjectHandle layer = Layer();
  ColorSpec grey = Rgb(0.85f, 0.85f, 0.85f);
  Path(layer, GROBJ_RECTANGLE, {{4, 4}, {56, 4}, {56, 12}, {4, 12}, {4, 4}}, 1, &grey);
  GrObjectHandle scene = NewObject(0, GROBJ_GROUP);
  OBJ_Header(scene)->type = GROBJ_3DGROUP;
  OBJ_SetBounds(scene, {-8, -8, 8, 8, 8, -8});
  AddChildren(layer, scene, true);
  AddChildren(scene, Cube(3), false);
  // A small cube above the large one: model y runs up the picture.
  GrObjectHandle up = Cube(1);
  auto* pts = static_cast<FloatPoint3D*>(SL_HandleData(OBJ_Rec<GrMeshObject>(up)->mesh->points));
  for (int i = 0; i < 8; ++i) pts[i] = {pts[i].x / 4, pts[i].y / 4 + 14, pts[i].z / 4};
  AddChildren(scene, up, false);
}

void Golden::InstallSceneServices() {
  RenderServices sv{};
  // Dimetric (7 and 42 degrees) from above, so that the three faces in view
  // take three shades; the model's origin at the picture's centre.
  sv.modelViewSettings = [](GrObjectHandle, int32_t* shading, float* hw, float* hh, float* d,
                            int32_t* code) {
    *shading = 2;
    *hw = 30;
    *hh = 20;
    *d = 0;
    *code = 905;
    return true;
  };
  RND_SetServices(&sv);
}

}  // namespace
