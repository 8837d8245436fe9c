// Pattern fills and hatching frames through both back ends. Patterns: the
// raster tile repeated in device pixels on a grid anchored at the fill's
// reference point, only inside the object's outline, and shrunk when it was
// made for a finer device.
// Hatchings: the tile's frame turned and scaled by the fill matrix.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbuild.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "engine/render/device/recdevice.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/render/services/renderservices.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/texts/textdraw.h"
#include "engine/geometry/outlines/filloutline.h"
#include "engine/render/painters/tests/paintscene.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/memory/tests/refuseone.h"

namespace {

constexpr int kW = 80, kH = 60;
constexpr double kScale = 2;  // pixels per mm: world 0..40 x 0..30 mm

class FillPaint : public ::testing::Test, public PaintScene {
 public:
  GrObjectHandle tile = nullptr;
  GrObjectHandle hatching = nullptr;  // the hatching entry's tile and pens (AddHatching)
  Handle hatchingPens = nullptr;

  // Whether the pixel at (x, y) or one beside it is mostly the primary
  // `want` (0 red, 1 green, 2 blue) and little of the other two.
  bool ColourNear(int x, int y, int want) {
    for (int k = -1; k <= 1; ++k) {
      std::array<int, 3> p = At(x + k, y);
      if (p[want] > 100 && p[(want + 1) % 3] < 100 && p[(want + 2) % 3] < 100) return true;
    }
    return false;
  }

  // The outlined rectangle filled with hatching 1 (AddHatching), on the layer.
  void AddHatchedRectangle(GrObjectHandle* out) {
    GrObjectHandle o = OutlinedRectangle();
    FillKeyPair pair{1, nullptr};
    SetFillSpecReference(&pair, OBJ_FillForWrite(o), kFillHatching);
    ASSERT_EQ(NewFillDefinition(OBJ_FillForWrite(o)), 0);
    AddChildren(layer, o, false);
    *out = o;
  }

  // Every pixel of the port, row by row.
  std::vector<std::array<int, 3>> Picture() {
    std::vector<std::array<int, 3>> all;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) all.push_back(At(x, y));
    return all;
  }

  void SetUp() override {
    PenEntry pen{};
    pen.key = 1;
    pen.width = 0.1f;
    pen.color = ColorSpec{{0, 0.6f, 0, 0}, kColorRefRGB, 1};
    pen.lineStyle = 1;
    pen.shadow = kNoKey;
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof pen, &doc->tables.pens, &pen), 0);
    OpenScene(kW, kH, kScale, true);
  }
  void TearDown() override {
    OSG_PortRecord(port)->ownsDC = 1;  // a test may have let it stand for a window's
    CloseScene();
    SL_DisposeHandle(doc->tables.pens);
    SL_DisposeHandle(doc->tables.patterns);  // the entry's tile goes with the test
    OBJ_DisposeList(&tile);
    OBJ_DisposeList(&hatching);
    SL_DisposeHandle(hatchingPens);
    SL_DisposeHandle(doc->tables.hatchings);
  }
  // The hatching table's one entry, key 1: a tile of 4 x 4 mm, a line up
  // its left edge, the top edge invisible, drawn with `pens` (taken over).
  void AddHatching(Handle pens) {
    GrObjectHandle line = NewObject(2, GROBJ_POLYLINE);
    OBJ_SetPathStart(line, {0, 0, 0});
    OBJ_SetPathSegment(line, 0, PathSegment{0, {1, 1, kNoKey}, {0, 4, 0}});
    OBJ_SetPathSegment(line, 1, PathSegment{0, {kNoKey, 1, kNoKey}, {4, 4, 0}});
    OBJ_SetBounds(line, FloatBounds3D{0, 0, 4, 4, 0, 0});
    HatchingEntry e{};
    e.key = 1;
    e.objects = line;
    e.pens = pens;
    hatching = line;
    hatchingPens = pens;
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof e, &doc->tables.hatchings, &e), 0);
  }
  // AddHatching drawn with a copy of the document's pens.
  void AddHatchingInDocumentPens() {
    Handle pens = nullptr;
    ASSERT_EQ(SL_DuplicateHandle(doc->tables.pens, &pens), 0);
    AddHatching(pens);
  }
  // The rectangle 5..35 x 5..25 mm outlined with pen 1.
  static GrObjectHandle OutlinedRectangle() {
    GrObjectHandle o = NewObject(4, GROBJ_RECTANGLE);
    OBJ_SetPathStart(o, {5, 5, 0});
    const FloatPoint3D corners[4] = {{35, 5, 0}, {35, 25, 0}, {5, 25, 0}, {5, 5, 0}};
    for (int i = 0; i < 4; ++i) OBJ_SetPathSegment(o, i, PathSegment{0, {1, 1, kNoKey}, corners[i]});
    OBJ_SetBounds(o, FloatBounds3D{5, 5, 25, 35, 0, 0});
    return o;
  }
  // The pattern table's one entry: a tile of size x size pixels at the
  // resolution, its left half red and its right half blue.
  void Tile(int32_t size, double dpi) {
    const FloatPoint3D pos{0, 0, 0};
    const FloatBounds box{0, 0, 1, 1};
    tile = NewRasterObject(&pos, &box, size, size, kPixelTypeRGB24, dpi, dpi);
    ASSERT_NE(tile, nullptr);
    PixMap pm = OBJ_Rec<GrRasterObject>(tile)->pixmap;
    uint8_t* bits = PM_GetPixMapBits(pm);
    for (int32_t y = 0; y < size; ++y)
      for (int32_t x = 0; x < size; ++x) {
        uint8_t* p = bits + y * PM_GetRowBytes(pm) + x * 3;
        p[0] = x < size / 2 ? 255 : 0;
        p[1] = 0;
        p[2] = x < size / 2 ? 0 : 255;
      }
    PatternEntry e{};
    e.key = 5;
    e.objects = tile;
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof e, &doc->tables.patterns, &e), 0);
  }
  // A triangle with corners at world (5, 5), (35, 5), (5, 25) filled by the
  // pattern: device x 10..70, y 10..50, the hypotenuse from (70, 50) to (10, 10).
  void Triangle() {
    GrObjectHandle o = NewObject(3, GROBJ_POLYGON);
    OBJ_SetPathStart(o, {5, 5, 0});
    FillKeyPair pair{5, nullptr};
    SetFillSpecReference(&pair, OBJ_FillForWrite(o), kFillPattern);
    OBJ_SetPathSegment(o, 0, PathSegment{0, {1, 1, kNoKey}, {35, 5, 0}});
    OBJ_SetPathSegment(o, 1, PathSegment{0, {1, 1, kNoKey}, {5, 25, 0}});
    OBJ_SetPathSegment(o, 2, PathSegment{0, {1, 1, kNoKey}, {5, 5, 0}});
    OBJ_SetBounds(o, FloatBounds3D{5, 5, 25, 35, 0, 0});
    AddChildren(layer, o, false);
  }
};

// The anchor is world (0, 0), device x 0: columns 0-1 of every 4 are red,
// 2-3 blue. A 12-pixel tile made at 288 dots per inch shows as 4 pixels.
TEST_F(FillPaint, TilesOnTheAnchorGridInsideTheOutline) {
  struct Case {
    int32_t size;
    double dpi;
  } cases[] = {{4, 72}, {12, 288}};
  for (const Case& c : cases) {
    SL_DisposeHandle(doc->tables.patterns);
    OBJ_DisposeList(&tile);
    Tile(c.size, c.dpi);
    OBJ_EditChildren(layer, [](GrObjectHandle* head) { OBJ_DisposeList(head); });
    Triangle();
    for (bool gl : {false, true}) {
      GLFor2DEnabled = gl;
      ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
      const char* where = gl ? "OpenGL" : "device context";
      for (int x = 14; x < 30; ++x) {
        std::array<int, 3> want = x % 4 < 2 ? std::array<int, 3>{255, 0, 0}
                                            : std::array<int, 3>{0, 0, 255};
        EXPECT_EQ(At(x, 44), want) << where << " " << c.size << " at x " << x;
      }
      // Inside the bounds but beyond the hypotenuse: untouched.
      EXPECT_EQ(At(60, 16), (std::array<int, 3>{255, 255, 255})) << where << " " << c.size;
      EXPECT_EQ(At(5, 30), (std::array<int, 3>{255, 255, 255})) << where << " " << c.size;
    }
  }
}

// A fill naming a pattern when the document has no pattern table draws no
// fill; the outline is still drawn.
TEST_F(FillPaint, NoPatternTableDrawsOnlyTheOutline) {
  Triangle();
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_EQ(At(20, 40), (std::array<int, 3>{255, 255, 255}));
  bool green = false;
  for (int y = 48; y <= 52; ++y) green = green || (At(30, y)[1] > 100 && At(30, y)[0] < 100);
  EXPECT_TRUE(green);
}

// A hatching of vertical lines 4 mm apart (a tile of 4 x 4 mm: a line up
// its left edge, the top edge invisible) over the rectangle 5..35 x 5..25 mm,
// the fill matrix as the case says. Turned by 90 degrees the lines lie
// across; scaled by 2 they are 8 mm apart.
TEST_F(FillPaint, HatchingFrameTurnedAndScaled) {
  ASSERT_NO_FATAL_FAILURE(AddHatchingInDocumentPens());
  GrObjectHandle o = OutlinedRectangle();
  AddChildren(layer, o, false);

  // Device x = 2 x, y = 60 - 2 y; the pen is 0.1 mm, so a line is a pixel.
  auto lineNear = [&](int x, int y, bool vertical) {
    for (int k = -1; k <= 1; ++k) {
      std::array<int, 3> c = vertical ? At(x + k, y) : At(x, y + k);
      if (c[1] > 100 && c[0] < 100) return true;
    }
    return false;
  };
  struct Case {
    const char* name;
    double angle, scale;
    int x, y;
    bool vertical, line;
  } cases[] = {
      {"plain: x 12 mm", 0, 1, 24, 30, true, true},
      {"plain: x 14 mm", 0, 1, 28, 30, true, false},
      {"turned: y 12 mm", 90, 1, 42, 36, false, true},
      {"turned: x 12 mm", 90, 1, 24, 30, true, false},
      {"scaled: x 16 mm", 0, 2, 32, 30, true, true},
      {"scaled: x 12 mm", 0, 2, 24, 30, true, false},
  };
  for (const Case& c : cases) {
    FillKeyPair pair{1, nullptr};
    SetFillSpecReference(&pair, OBJ_FillForWrite(o), kFillHatching);
    ASSERT_EQ(NewFillDefinition(OBJ_FillForWrite(o)), 0);
    Matrix3 m = kIdentityMatrix3;
    MTX_Rotate3(c.angle * M_PI / 180, &m);
    MTX_Scale3(c.scale, c.scale, &m);
    ASSERT_TRUE(SetFillSpecMatrix(OBJ_FillForWrite(o), &m));
    for (bool gl : {false, true}) {
      GLFor2DEnabled = gl;
      ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
      EXPECT_EQ(lineNear(c.x, c.y, c.vertical), c.line) << c.name << (gl ? " OpenGL" : "");
    }
    ClearFillSpec(OBJ_FillForWrite(o));
  }
}

// A hatching draws with its own pens: its pen 1 (red) is not the document's
// pen 1 (green), which the rectangle's outline keeps, drawn right after the
// hatch lines. A pen edited in place between two renders shows its new colour.
TEST_F(FillPaint, HatchingPensAreItsOwn) {
  PenEntry red{};
  GetPenEntry(&doc->tables, 1, &red);
  red.color = ColorSpec{{1, 0, 0, 0}, kColorRefRGB, 1};
  Handle pens = nullptr;
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof red, &pens, &red), 0);
  ASSERT_NO_FATAL_FAILURE(AddHatching(pens));
  GrObjectHandle o = nullptr;
  ASSERT_NO_FATAL_FAILURE(AddHatchedRectangle(&o));

  // Device x = 2 x, y = 60 - 2 y: a hatch line at x 12 mm (device 24), the
  // outline's left side at x 5 mm (device 10), both through device y 30.
  for (bool gl : {false, true}) {
    GLFor2DEnabled = gl;
    const char* where = gl ? "OpenGL" : "device context";
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    EXPECT_TRUE(ColourNear(24, 30, 0)) << where << ": the hatch line takes the hatching's pen";
    EXPECT_TRUE(ColourNear(10, 30, 1)) << where << ": the outline takes the document's pen";
    static_cast<PenEntry*>(SL_HandleData(doc->tables.pens))->color =
        ColorSpec{{0, 0, 1, 0}, kColorRefRGB, 1};
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    EXPECT_TRUE(ColourNear(10, 30, 2)) << where << ": the edited pen's colour";
    static_cast<PenEntry*>(SL_HandleData(doc->tables.pens))->color =
        ColorSpec{{0, 0.6f, 0, 0}, kColorRefRGB, 1};
  }
  ClearFillSpec(OBJ_FillForWrite(o));
}

// The child whose state draws its lines red (ChildInRed).
GrObjectHandle gRedChild = nullptr;

// A state service that gives gRedChild a red line override and every other
// object its parent's state.
// The placed copies kept between frames go with their hatching: freeing
// the tables, as a closing document does, leaves none behind (they would
// wait for a hatching drawn after the next tree edit, which may never come).
TEST_F(FillPaint, KeptHatchTilesGoWithTheirDocumentsTables) {
  ObjectHooks hooks = *OBJ_GetHooks();
  hooks.releaseHatchTile = &RND_ReleaseHatchTile;
  ObjHooksScope scope(hooks);
  ASSERT_NO_FATAL_FAILURE(AddHatchingInDocumentPens());
  GrObjectHandle o = nullptr;
  ASSERT_NO_FATAL_FAILURE(AddHatchedRectangle(&o));
  for (int frame = 0; frame < 2; ++frame) ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  ASSERT_GT(RND_KeptHatchObjects(), 0) << "the second frame keeps the placed tiles";
  DisposeDocumentTables(&doc->tables);  // takes the hatching's tile and pens
  hatching = nullptr;
  hatchingPens = nullptr;
  EXPECT_EQ(RND_KeptHatchObjects(), 0);
}

// A hatching drawn again while no tree changed draws the tiles it placed
// before (from its second frame, which places them): the frame makes and
// frees no object (it would count as an edit of the trees and drop every
// answer kept by that count), and its picture is the first frame's. A tile
// edited in place is placed afresh.
TEST_F(FillPaint, HatchingTilesAreKeptBetweenFrames) {
  ASSERT_NO_FATAL_FAILURE(AddHatchingInDocumentPens());
  // A tile of two members (the line twice): copying and freeing a list of
  // one links nothing.
  GrObjectHandle twin = nullptr;
  ASSERT_EQ(CopyObjectList(hatching, &twin, false, true), 0);
  AppendObjects(&hatching, twin, nullptr, false);
  GrObjectHandle o = nullptr;
  ASSERT_NO_FATAL_FAILURE(AddHatchedRectangle(&o));
  // Device x = 2 x: hatch lines at x 12 mm (device 24), none at 14 mm.
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  const auto first = Picture();
  EXPECT_TRUE(ColourNear(24, 30, 1));
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_TRUE(Picture() == first) << "the tiles placed to be kept";
  const uint64_t edits = OBJ_TreeEdits();
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_EQ(OBJ_TreeEdits(), edits) << "the third frame made or freed objects";
  EXPECT_TRUE(Picture() == first) << "the kept tiles";

  // The tile's lines moved 2 mm to the right in the same frame, which edits
  // no list: lines at 14 mm.
  MoveObjectsInPlane(hatching, false, nullptr, kMoveGeometry, 2, 0);
  for (GrObjectHandle t = hatching; t; t = OBJ_Header(t)->next)
    OBJ_SetBounds(t, FloatBounds3D{0, 0, 4, 4, 0, 0});
  ASSERT_EQ(OBJ_TreeEdits(), edits);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    EXPECT_TRUE(ColourNear(28, 30, 1)) << "the moved tile's line, frame " << frame;
    EXPECT_FALSE(ColourNear(24, 30, 1)) << "the tile's old line, frame " << frame;
  }
  ClearFillSpec(OBJ_FillForWrite(o));
}

// A hatching is drawn inside its object's outline: a frame whose clip finds
// no memory fails, not draws the object without its hatching and says it
// drew. Each allocation of the frame is refused in turn: the frame either
// fails for want of memory or draws the whole picture.
TEST_F(FillPaint, HatchingWithoutMemoryForItsClipFailsTheFrame) {
  ASSERT_NO_FATAL_FAILURE(AddHatchingInDocumentPens());
  GrObjectHandle o = nullptr;
  ASSERT_NO_FATAL_FAILURE(AddHatchedRectangle(&o));
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  const auto reference = Picture();
  ASSERT_TRUE(ColourNear(24, 30, 1));
  RefuseEachInTurn([&](int n) {
    OBJ_NoteTreeEdit();  // the hatching drawn with the moving tile each time
    RefuseNth refuse(n);
    const int status = RenderDocument(port, doc.get(), nullptr, 0);
    refuse.Restore();
    if (status != 0) EXPECT_EQ(status, kErrMemory);
    else EXPECT_TRUE(Picture() == reference) << "a frame drawn in part said it drew";
  });
  ClearFillSpec(OBJ_FillForWrite(o));
}

// Keeping a hatching's copies only saves later frames work: a frame that
// finds no memory for them draws the hatching with the moving tile, the
// picture of every other frame. Each allocation of the frame that keeps the
// copies is refused in turn: it fails no more often than a frame with the
// moving tile makes allocations, and draws the whole picture where a copy
// was refused.
TEST_F(FillPaint, HatchingFrameWithoutMemoryToKeepItsTilesStillDraws) {
  ASSERT_NO_FATAL_FAILURE(AddHatchingInDocumentPens());
  GrObjectHandle o = nullptr;
  ASSERT_NO_FATAL_FAILURE(AddHatchedRectangle(&o));
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  const auto reference = Picture();
  ASSERT_TRUE(ColourNear(24, 30, 1));
  // Allocations of a frame with the moving tile (the first after an edit).
  int moving = 0;
  {
    OBJ_NoteTreeEdit();
    RefuseNth none(0);
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    moving = RefuseOne::calls;
  }
  int failed = 0;
  RefuseEachInTurn([&](int n) {
    OBJ_NoteTreeEdit();
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);  // the tile drawn once
    RefuseNth refuse(n);
    const int status = RenderDocument(port, doc.get(), nullptr, 0);  // the one that keeps
    refuse.Restore();
    if (status != 0) {
      EXPECT_EQ(status, kErrMemory);
      ++failed;
    } else if (n > moving) {
      // Past what a frame makes anyway (the tile placed, the clip's
      // polygon), where the copies are made.
      EXPECT_TRUE(Picture() == reference);
    }
  });
  EXPECT_LE(failed, moving) << "frames failed for want of memory for the copies they keep";
  ClearFillSpec(OBJ_FillForWrite(o));
}

// What a tile member keeps outside its record counts as much as the record:
// a segment given another pen in place (kept in the member's side block)
// and a fill given another colour in place (kept in its fill block) are
// drawn so at the next frame, not as the kept copies had them.
TEST_F(FillPaint, KeptHatchingTilesFollowEditsOutsideTheRecord) {
  PenEntry pens[2]{};
  GetPenEntry(&doc->tables, 1, &pens[0]);
  pens[1] = pens[0];
  pens[1].key = 2;
  pens[1].color = ColorSpec{{1, 0, 0, 0}, kColorRefRGB, 1};
  Handle table = nullptr;
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof pens, &table, pens), 0);
  ASSERT_NO_FATAL_FAILURE(AddHatching(table));
  // A second member: a square 1..3 x 1..3 mm of the tile filled blue, no
  // outline (device x 26..30 in the tile right of the line at 24).
  GrObjectHandle square = NewObject(4, GROBJ_POLYGON);
  OBJ_SetPathStart(square, {1, 1, 0});
  const FloatPoint3D corners[4] = {{3, 1, 0}, {3, 3, 0}, {1, 3, 0}, {1, 1, 0}};
  for (int i = 0; i < 4; ++i)
    OBJ_SetPathSegment(square, i, PathSegment{0, {kNoKey, 1, kNoKey}, corners[i]});
  OBJ_SetBounds(square, FloatBounds3D{1, 1, 3, 3, 0, 0});
  const ColorSpec blue{{0, 0, 1, 0}, kColorRefRGB, 1}, green{{0, 1, 0, 0}, kColorRefRGB, 1};
  SetFillSpecSolid(OBJ_FillForWrite(square), &blue);
  AppendObjects(&hatching, square, nullptr, false);
  GrObjectHandle o = nullptr;
  ASSERT_NO_FATAL_FAILURE(AddHatchedRectangle(&o));

  // The tile's origin is world (0, 0): the square of the tile at 12..16 mm
  // spans device x 26..30, y (world 17..19 mm) 22..26.
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    ASSERT_TRUE(ColourNear(24, 30, 1)) << "the line in pen 1, frame " << frame;
    ASSERT_TRUE(ColourNear(28, 24, 2)) << "the blue square, frame " << frame;
  }
  OBJ_SetPathSegment(hatching, 0, PathSegment{0, {2, 1, kNoKey}, {0, 4, 0}});
  SetFillSpecSolid(OBJ_FillForWrite(square), &green);
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    EXPECT_TRUE(ColourNear(24, 30, 0)) << "the line restyled to pen 2, frame " << frame;
    EXPECT_TRUE(ColourNear(28, 24, 1)) << "the square filled green, frame " << frame;
  }
  ClearFillSpec(OBJ_FillForWrite(o));
}

// A raster member's pixels changed in place (its record and handles stay
// as they were) are drawn so at the next frame, not as the kept copies had
// them: the frame equals one drawn with nothing kept.
TEST_F(FillPaint, KeptHatchingTilesFollowPixelsEditedInPlace) {
  const FloatPoint3D origin{0, 0, 0};
  const FloatBounds size{0, 0, 4, 4};
  GrObjectHandle raster = NewRasterObject(&origin, &size, 2, 2, kPixelTypeRGB24, 96, 96);
  ASSERT_NE(raster, nullptr);
  OBJ_SetBounds(raster, FloatBounds3D{0, 0, 4, 4, 0, 0});
  PixMap pm = OBJ_Rec<GrRasterObject>(raster)->pixmap;
  auto paint = [&](uint8_t r, uint8_t b) {
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 2; ++x) {
        uint8_t* p = PM_GetPixMapBits(pm) + y * PM_GetRowBytes(pm) + x * 3;
        p[0] = r;
        p[1] = 0;
        p[2] = b;
      }
  };
  paint(255, 0);
  hatching = raster;
  ASSERT_EQ(SL_DuplicateHandle(doc->tables.pens, &hatchingPens), 0);
  HatchingEntry e{};
  e.key = 1;
  e.objects = raster;
  e.pens = hatchingPens;
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof e, &doc->tables.hatchings, &e), 0);
  GrObjectHandle o = nullptr;
  ASSERT_NO_FATAL_FAILURE(AddHatchedRectangle(&o));
  for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  ASSERT_GT(RND_KeptHatchObjects(), 0) << "the copies are kept";
  ASSERT_TRUE(ColourNear(40, 30, 0)) << "red tiles";
  paint(0, 255);
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  const auto drawn = Picture();
  OBJ_NoteTreeEdit();  // nothing kept: the tiles placed afresh
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_TRUE(ColourNear(40, 30, 2)) << "blue tiles";
  EXPECT_TRUE(drawn == Picture()) << "the kept copies' old pixels drawn";
  ClearFillSpec(OBJ_FillForWrite(o));
}

// A hatched object deleted takes its kept copies along at the next frame,
// though that frame draws no hatching.
TEST_F(FillPaint, KeptHatchingTilesGoWithTheirObject) {
  ASSERT_NO_FATAL_FAILURE(AddHatchingInDocumentPens());
  GrObjectHandle o = nullptr;
  ASSERT_NO_FATAL_FAILURE(AddHatchedRectangle(&o));
  for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  ASSERT_GT(RND_KeptHatchObjects(), 0) << "the copies are kept";
  ClearFillSpec(OBJ_FillForWrite(o));
  OBJ_EditChildren(layer, [](GrObjectHandle* head) { OBJ_DisposeList(head); });
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_EQ(RND_KeptHatchObjects(), 0);
}

void ChildInRed(const RenderObjectState* parent, RenderObjectState* out, GrObjectHandle obj) {
  if (parent) {
    *out = *parent;
    out->flags &= ~kStateHighlighted;
  } else {
    RND_ResetState(out);
  }
  if (obj == gRedChild) out->line = RenderColorOverride{PortRGB{255, 0, 0}, -1};
}

// A clipping object paints its own outline after its children, and paints
// it in its own state: the outline keeps its pen's green while the child
// inside is drawn red by its state.
TEST_F(FillPaint, ClippingOutlineTakesItsOwnState) {
  GrObjectHandle o = OutlinedRectangle();
  GrObjectHandle child = NewObject(1, GROBJ_POLYLINE);
  OBJ_SetPathStart(child, {10, 15, 0});
  OBJ_SetPathSegment(child, 0, PathSegment{0, {1, 1, kNoKey}, {30, 15, 0}});
  OBJ_SetBounds(child, FloatBounds3D{15, 10, 15, 30, 0, 0});
  AddChildren(o, child, false);
  OBJ_Header(o)->subObjects = 1;
  AddChildren(layer, o, false);
  gRedChild = child;
  RenderServices services{};
  services.computeState = &ChildInRed;
  RND_SetServices(&services);

  // Device x = 2 x, y = 60 - 2 y: the child across device y 30 from x 20 to
  // 60, the outline's left side at device x 10.
  for (bool gl : {false, true}) {
    GLFor2DEnabled = gl;
    const char* where = gl ? "OpenGL" : "device context";
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    EXPECT_TRUE(ColourNear(40, 30, 0)) << where << ": the child in its state's red";
    EXPECT_TRUE(ColourNear(10, 30, 1)) << where << ": the outline in its own pen's green";
    EXPECT_FALSE(ColourNear(10, 30, 0)) << where << ": the outline in the child's red";
  }
  gRedChild = nullptr;
}

// An object drawn through the state's 2D transform takes its hatching
// along: with the transform a move by 1.5 mm, the grid of the tiles moves
// 1.5 mm to the right with the reference point.
TEST_F(FillPaint, HatchingMovesWithTheStatesTransform) {
  ASSERT_NO_FATAL_FAILURE(AddHatchingInDocumentPens());
  GrObjectHandle o = OutlinedRectangle();
  AddChildren(layer, o, false);
  FillSpec& fill = *OBJ_FillForWrite(o);
  FillKeyPair pair{1, nullptr};
  SetFillSpecReference(&pair, &fill, kFillHatching);
  ASSERT_EQ(NewFillDefinition(&fill), 0);
  const FloatPoint3D ref{1, 1, 0};
  SetFillSpecPoints(&ref, &fill, &ref);
  RecordingDevice rd(kDeviceDraws2D, port);
  RenderRecord rec;
  InitRenderRecord(&rec, doc.get(), nullptr, 0);
  PrepareRenderRecord(&rec);
  rec.device = rd.device();
  auto strokesX = [&](bool moved) {
    rd.Clear();
    RND_ResetState(RND_CurrentState());
    RenderObjectState* st = RND_CurrentState();
    if (moved) {
      st->transform2D = 1;
      st->transform2DMatrix = kIdentityMatrix3;
      st->transform2DMatrix.m[6] = 1.5;
    }
    EXPECT_EQ(DrawObjectFillAndClip(&rec, o), 0);
    RND_ResetState(RND_CurrentState());
    std::vector<float> xs;
    for (const DeviceCall& c : rd.Of(DeviceCall::kStroke))
      if (!c.points.empty()) xs.push_back(c.points[0].x);
    return xs;
  };
  // The tiles (4 mm wide) start on the grid of the reference point: x = 1
  // plus a multiple of 4 as drawn, 2.5 plus a multiple of 4 when moved.
  auto onGrid = [](const std::vector<float>& xs, double anchor) {
    for (float x : xs) {
      const double r = std::fmod(x - anchor + 400, 4.0);
      if (std::min(r, 4 - r) > 0.01) return false;
    }
    return !xs.empty();
  };
  EXPECT_TRUE(onGrid(strokesX(false), 1));
  EXPECT_TRUE(onGrid(strokesX(true), 2.5));
}

// On a device context the fill goes where the drawing transform takes it,
// as the hit tests' outline does: a circle of 8 mm filled in red, with no
// pen, moved 5 mm (10 pixels) right by the transform, paints the same
// pixels 10 further right, and its hit-test outline moves with it.
TEST_F(FillPaint, FillOnADeviceContextIsTheHitTestOutlineThroughTheDrawingTransform) {
  const FloatPoint3D centre{15, 15, 0};
  GrObjectHandle c = NewEllipseObject(nullptr, &centre, 1, kNoKey, 8, 90, 0, 0, 360);
  ASSERT_NE(c, nullptr);
  OBJ_SetAllSegStyles(c, SegmentStyle{kNoKey, 1, kNoKey});
  FillSpec* fill = OBJ_FillForWrite(c);
  fill->kind = kFillSolid;
  fill->color = ColorSpec{{1, 0, 0, 0}, kColorRefRGB, 1};
  AddChildren(layer, c, false);
  auto red = [&](int x, int y) { return At(x, y) == std::array<int, 3>{255, 0, 0}; };
  auto draw = [&](double moveX) {
    const TextDrawState saved = *TXD_DrawState();
    TextDrawState s = saved;
    s.transformOn = moveX != 0;
    s.drawTransform = kIdentityMatrix3;
    s.drawTransform.m[6] = moveX;
    TXD_SetDrawState(&s);
    EXPECT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    std::vector<Point> hit;
    EXPECT_TRUE(ObjectFillDevicePoints(c, &hit));
    TXD_SetDrawState(&saved);
    std::vector<bool> ink;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) ink.push_back(red(x, y));
    return std::make_pair(ink, hit);
  };
  const auto [plain, plainOutline] = draw(0);
  const auto [moved, movedOutline] = draw(5);
  ASSERT_EQ(plainOutline.size(), movedOutline.size());
  for (size_t i = 0; i < plainOutline.size(); ++i) EXPECT_EQ(movedOutline[i].x, plainOutline[i].x + 10) << i;
  int painted = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x + 10 < kW; ++x) {
      painted += plain[size_t(y * kW + x)];
      EXPECT_EQ(plain[size_t(y * kW + x)], moved[size_t(y * kW + x + 10)]) << x << "," << y;
    }
  // About the circle's area: pi 16 squared pixels.
  EXPECT_NEAR(painted, 804, 40);
}

// Whatever the device, the fill step asks it for the same things: the
// pattern's tiles inside a clip to the outline (drawn into the port the
// device lends), then the children inside the same outline. A device that
// keeps the object's outline gets the object's slot and no points.
TEST_F(FillPaint, OneSequenceOfDeviceCalls) {
  Tile(4, 96);
  Triangle();
  GrObjectHandle tri = OBJ_FirstChild(layer);
  GrObjectHandle child = NewObject(1, GROBJ_POLYLINE);
  OBJ_SetPathStart(child, {8, 8, 0});
  OBJ_SetPathSegment(child, 0, PathSegment{0, {1, 1, kNoKey}, {12, 10, 0}});
  OBJ_SetBounds(child, FloatBounds3D{8, 8, 10, 12, 0, 0});
  AddChildren(tri, child, false);
  OBJ_Header(tri)->subObjects = 1;
  RecordingDevice rd(kDeviceDraws2D, port);
  RenderRecord rec;
  InitRenderRecord(&rec, doc.get(), nullptr, 0);
  PrepareRenderRecord(&rec);
  rec.device = rd.device();
  RND_ResetState(RND_CurrentState());
  ASSERT_EQ(DrawObjectFillAndClip(&rec, tri), 0);
  EXPECT_EQ(rd.Sequence(), "CPpcCSc");
  int32_t* slot = OBJ_FillListSlot(tri);
  ASSERT_NE(slot, nullptr);
  const DeviceCall& clip = rd.calls()[0];
  EXPECT_EQ(clip.cache, slot);
  EXPECT_GE(clip.points.size(), 3u);
  rd.Clear();
  rd.keepsPaths = true;
  *slot = 7;
  ASSERT_EQ(DrawObjectFillAndClip(&rec, tri), 0);
  EXPECT_EQ(rd.Sequence(), "CPpcCSc");
  EXPECT_TRUE(rd.calls()[0].points.empty());
  EXPECT_TRUE(rd.calls()[4].points.empty());
  *slot = 0;
}

// Under OpenGL a solid-filled polygon keeps its filled outline as a display
// list when the frame's context keeps lists (a window's; here an off-screen
// port standing in for one): the next frame fills through the list without
// flattening the outline again, so a change not announced still shows the
// old fill, and releasing the list (as every change of the object does)
// brings the new outline. Off-screen frames never keep a list, and a copy
// never shares one.
TEST_F(FillPaint, CachedFillListUntilTheObjectChanges) {
  GrObjectHandle o = NewObject(3, GROBJ_POLYGON);
  OBJ_SetPathStart(o, {5, 5, 0});
  ColorSpec red{{1, 0, 0, 0}, kColorRefRGB, 1};
  SetFillSpecSolid(OBJ_FillForWrite(o), &red);
  OBJ_SetPathSegment(o, 0, PathSegment{0, {1, 1, kNoKey}, {15, 5, 0}});
  OBJ_SetPathSegment(o, 1, PathSegment{0, {1, 1, kNoKey}, {5, 15, 0}});
  OBJ_SetPathSegment(o, 2, PathSegment{0, {1, 1, kNoKey}, {5, 5, 0}});
  OBJ_SetBounds(o, FloatBounds3D{5, 5, 15, 15, 0, 0});
  AddChildren(layer, o, false);
  auto red_at = [&](int x, int y) {
    auto c = At(x, y);
    return c[0] > 200 && c[1] < 60 && c[2] < 60;
  };
  GLFor2DEnabled = true;
  // Device: the triangle covers about x 10..30, y 30..50; (14, 46) inside.
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_TRUE(red_at(14, 46));
  EXPECT_EQ(*OBJ_FillListSlot(o), 0) << "off-screen frames keep no list";

  OSG_PortRecord(port)->ownsDC = 0;  // as a window's frame
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  int32_t kept = *OBJ_FillListSlot(o);
  EXPECT_NE(kept, 0);
  GrObjectHandle copy = nullptr;
  ASSERT_EQ(DuplicateObject(o, &copy), 0);
  EXPECT_EQ(*OBJ_FillListSlot(copy), 0);
  OBJ_DisposeList(&copy);

  MovePathGeometry(o, 20, 0, 0);  // device x 50..70, unannounced
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  bool cacheLived = *OBJ_FillListSlot(o) == kept;
  if (cacheLived) {
    EXPECT_TRUE(red_at(14, 46)) << "filled through the kept list";
    EXPECT_FALSE(red_at(54, 46));
  }
  ReleaseObjectDisplayLists(o);
  EXPECT_EQ(*OBJ_FillListSlot(o), 0);
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_TRUE(red_at(54, 46));
  EXPECT_FALSE(red_at(14, 46));
  ReleaseObjectDisplayLists(o);
  OSG_PortRecord(port)->ownsDC = 1;
  EXPECT_TRUE(cacheLived) << "the frame's context kept the list between frames";
}

}  // namespace
