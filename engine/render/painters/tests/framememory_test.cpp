// Frames drawn while memory runs out: a drawing of a solid fill, a pattern
// fill, a hatching, a clipping object with a child reaching past it, a
// raster and a text is drawn with each allocation of the frame refused in
// turn, through OpenGL and through the device context. A frame either fails
// for want of memory or shows the whole picture: never a frame that left
// something out and said it drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/textobject.h"
#include "engine/document/texts/tests/fixtureface.h"
#include "engine/render/painters/tests/paintscene.h"
#include "engine/render/painters/tests/textscene.h"
#include "engine/render/passes/renderpasses.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/memory/tests/refuseone.h"

namespace framememory_test {

namespace {

constexpr int kW = 160, kH = 80;
constexpr double kScale = 2;  // pixels per mm: world 0..80 x 0..40 mm

ColorSpec Rgb(float r, float g, float b) { return ColorSpec{{r, g, b, 0}, kColorRefRGB, 1}; }

class FrameWithoutMemory : public ::testing::Test, public PaintScene, public TextScene {
 public:
  GrObjectHandle hatchTile = nullptr, patternTile = nullptr;
  Handle hatchPens = nullptr;

  static void SetUpTestSuite() { ASSERT_TRUE(StartFaces()); }
  static void TearDownTestSuite() { StopFaces(); }
  void SetUp() override {
    ASSERT_TRUE(InstallTexts());
    PenEntry pens[2]{};
    pens[0] = PenEntry{1, {}, 0.5f, Rgb(0, 0.6f, 0), 1, kNoKey, 0, {}};
    pens[1] = PenEntry{2, {}, 1.0f, Rgb(0.8f, 0, 0), 1, kNoKey, 0, {}};
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof pens, &doc->tables.pens, pens), 0);
    OpenScene(kW, kH, kScale, true);
  }
  void TearDown() override {
    CloseScene();
    RestoreTexts();
    for (Handle* h : {&doc->tables.pens, &doc->tables.patterns, &doc->tables.hatchings, &hatchPens})
      SL_DisposeHandle(*h);
    OBJ_DisposeList(&hatchTile);
    OBJ_DisposeList(&patternTile);
  }

  // A closed path through `pts` (the last equal to the first) outlined in
  // `pen` (kNoKey: no outline), appended to `parent`.
  static GrObjectHandle Shape(GrObjectHandle parent, int16_t type, std::vector<FloatPoint> pts,
                              int32_t pen) {
    return AddPath(parent, type, pts, {pen, 1, kNoKey});
  }
  static std::vector<FloatPoint> Box(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  }

  // The whole drawing. Children are added in front of what is there: the
  // last added is drawn first.
  void BuildDrawing() {
    // A text over everything, at the top left.
    TextAttributes a = fixtureface::Attrs();
    const FloatPoint3D pos{20, 30, 0};
    GrObjectHandle text = NewTextObject(&pos, nullptr, u"HIH", &a);
    ASSERT_NE(text, nullptr);
    AddChildren(layer, text, false);

    // A clipping rectangle 44..56 x 4..20 mm with a red line across it
    // from x 38 to 62 mm: only its middle shows.
    GrObjectHandle clip = Shape(layer, GROBJ_RECTANGLE, Box(44, 4, 56, 20), 1);
    OBJ_Header(clip)->subObjects = 1;
    GrObjectHandle line = NewObject(1, GROBJ_POLYLINE);
    OBJ_SetPathStart(line, {38, 12, 0});
    OBJ_SetPathSegment(line, 0, PathSegment{0, {2, 1, kNoKey}, {62, 12, 0}});
    OBJ_SetBounds(line, FloatBounds3D{12, 38, 12, 62, 0, 0});
    AddChildren(clip, line, false);

    // A rectangle 62..78 x 4..20 mm hatched with vertical lines 3 mm apart.
    hatchTile = NewObject(2, GROBJ_POLYLINE);
    OBJ_SetPathStart(hatchTile, {0, 0, 0});
    OBJ_SetPathSegment(hatchTile, 0, PathSegment{0, {1, 1, kNoKey}, {0, 3, 0}});
    OBJ_SetPathSegment(hatchTile, 1, PathSegment{0, {kNoKey, 1, kNoKey}, {3, 3, 0}});
    OBJ_SetBounds(hatchTile, FloatBounds3D{0, 0, 3, 3, 0, 0});
    ASSERT_EQ(SL_DuplicateHandle(doc->tables.pens, &hatchPens), 0);
    HatchingEntry he{};
    he.key = 1;
    he.objects = hatchTile;
    he.pens = hatchPens;
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof he, &doc->tables.hatchings, &he), 0);
    GrObjectHandle hatched = Shape(layer, GROBJ_RECTANGLE, Box(62, 4, 78, 20), 1);
    FillKeyPair one{1, nullptr};
    SetFillSpecReference(&one, OBJ_FillForWrite(hatched), kFillHatching);
    ASSERT_EQ(NewFillDefinition(OBJ_FillForWrite(hatched)), 0);

    // A triangle filled with a 6-pixel tile: a red square on light blue.
    patternTile = AddSquarePattern(5);
    ASSERT_NE(patternTile, nullptr);
    GrObjectHandle tri = Shape(layer, GROBJ_POLYGON, {{24, 4}, {40, 4}, {24, 20}, {24, 4}}, 1);
    FillKeyPair five{5, nullptr};
    SetFillSpecReference(&five, OBJ_FillForWrite(tri), kFillPattern);

    // A raster of 4 x 4 pixels over 62..78 x 26..38 mm: red and blue above,
    // green below.
    const FloatPoint3D corner{62, 26, 0};
    const FloatBounds size{0, 0, 12, 16};
    GrObjectHandle raster = NewRasterObject(&corner, &size, 4, 4, kPixelTypeRGB24, 72, 72);
    ASSERT_NE(raster, nullptr);
    PixMap rm = OBJ_Rec<GrRasterObject>(raster)->pixmap;
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) {
        uint8_t* p = PM_GetPixMapBits(rm) + y * PM_GetRowBytes(rm) + x * 3;
        p[0] = y < 2 && x < 2 ? 255 : 0;
        p[1] = y >= 2 ? 200 : 0;
        p[2] = y < 2 && x >= 2 ? 255 : 0;
      }
    OBJ_SetBounds(raster, FloatBounds3D{26, 62, 38, 78, 0, 0});
    AddChildren(layer, raster, false);

    // A solid yellow rectangle under everything on the left.
    GrObjectHandle solid = Shape(layer, GROBJ_RECTANGLE, Box(2, 2, 20, 22), kNoKey);
    const ColorSpec yellow = Rgb(1, 0.9f, 0.2f);
    SetFillSpecSolid(OBJ_FillForWrite(solid), &yellow);
  }

  std::vector<std::array<int, 3>> Picture() {
    std::vector<std::array<int, 3>> all;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) all.push_back(At(x, y));
    return all;
  }
  // How many pixels of the device rectangle [x0, x1) x [y0, y1) `is` holds.
  template <class Is>
  int Count(int x0, int y0, int x1, int y1, Is is) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += is(At(x, y));
    return n;
  }
  void ClearFills() {
    for (GrObjectHandle o = OBJ_FirstChild(layer); o; o = OBJ_Header(o)->next)
      if (OBJ_Type(o) != GROBJ_TEXT) ClearFillSpec(OBJ_FillForWrite(o));
  }
};

// Through OpenGL every frame after a tree edit (the hatching placed with the
// moving tile) and every frame drawn from the copies the frame before kept;
// through the device context every frame after a tree edit.
TEST_F(FrameWithoutMemory, EachFrameDrawnIsTheWholePicture) {
  ASSERT_NO_FATAL_FAILURE(BuildDrawing());
  // Device x = 2 x, y = 80 - 2 y. Each part leaves its ink: the yellow
  // rectangle, the pattern's red squares, the hatch lines in green, the red
  // line inside the clip and not outside it, the raster's blue and the
  // dark glyphs.
  auto red = [](std::array<int, 3> p) { return p[0] > 150 && p[1] < 80 && p[2] < 80; };
  auto green = [](std::array<int, 3> p) { return p[1] > 80 && p[0] < 80 && p[2] < 80; };
  auto blue = [](std::array<int, 3> p) { return p[2] > 200 && p[0] < 80 && p[1] < 80; };
  auto yellow = [](std::array<int, 3> p) { return p[0] > 200 && p[1] > 180 && p[2] < 100; };
  auto dark = [](std::array<int, 3> p) { return p[0] + p[1] + p[2] < 300; };
  const struct {
    bool gl, edit;
  } cases[] = {{true, true}, {true, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.gl ? "OpenGL" : "device context")
                                      << (c.edit ? ", the tree edited" : ", tiles kept"));
    GLFor2DEnabled = c.gl;
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    const auto reference = Picture();
    ASSERT_GT(Count(6, 40, 38, 76, yellow), 200) << "the solid fill";
    ASSERT_GT(Count(50, 44, 78, 74, red), 20) << "the pattern";
    ASSERT_GT(Count(130, 46, 150, 70, green), 20) << "the hatching";
    ASSERT_GT(Count(90, 54, 110, 58, red), 20) << "the child inside its clip";
    ASSERT_EQ(Count(78, 50, 86, 62, red), 0) << "the child outside its clip";
    ASSERT_GT(Count(140, 4, 156, 16, blue), 20) << "the raster";
    ASSERT_GT(Count(0, 0, 120, 36, dark), 20) << "the text";
    int failed = 0;
    const int attempts = RefuseEachInTurn([&](int n) {
      if (c.edit) OBJ_NoteTreeEdit();
      RefuseNth refuse(n);
      const int status = RenderDocument(port, doc.get(), nullptr, 0);
      refuse.Restore();
      if (status != 0) {
        EXPECT_EQ(status, kErrMemory);
        ++failed;
      } else {
        EXPECT_TRUE(Picture() == reference) << "a frame drawn in part said it drew";
      }
    });
    EXPECT_GT(failed, 0) << attempts << " frames";
  }
  ClearFills();
}

}  // namespace

}  // namespace framememory_test
