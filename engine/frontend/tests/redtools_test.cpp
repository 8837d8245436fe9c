// The redlining tools driven by injected input in the control's window, as
// a person draws: each tool's drag makes its object on the redlining layer
// in the redlining pen (and a drag that stays on one point makes nothing),
// the mark-up survives a save of the layer to a native file, a click drags
// a mark-up by the pointer's move, the delete tool and request 0xF00B
// delete what is selected, and request 0xF00C answers a note's tip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femouse.h"
#include "engine/frontend/feredtools.h"
#include "engine/frontend/feseams.h"
#include "engine/frontend/feview.h"
#include "engine/frontend/tests/controlwin.h"
#include "engine/frontend/feprefs.h"
#include "engine/native/nativelayers.h"
#include "engine/render/device/recdevice.h"
#include "engine/render/passes/renderpasses.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "platform/input/pinput.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwshared.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/wire/osengcodes.h"
#include "qor_common/memory/ossharedmem.h"
#include "qor_common/osshell/osevents.h"
#include "qor_common/osshell/osstartuphooks.h"
#include "testsupport/tstemp.h"

namespace redtools_test {
namespace {

constexpr uint32_t kControl = 0x5EE4;
constexpr int kW = 400, kH = 300;
constexpr uint32_t kHand = 0x1, kDelete = 0x800;

class RedTools : public DocWindowsTest {
 protected:
  static void SetUpTestSuite() {
    DocWindowsTest::SetUpTestSuite();
    fe_testing::StartControlChannel(u"QORVIEW_FE_REDTOOLS_");
  }
  static void TearDownTestSuite() {
    OS_CloseChannelMemory();
    DocWindowsTest::TearDownTestSuite();
  }

  void SetUp() override {
    control_.Adopt(kControl, kW, kH);
    OS_InstallWindowSurfaces();
    DocWindowsTest::SetUp();
    window_ = Open();
    doc_ = GetDocumentRecord(window_);
    {
      ObjDocumentScope scope(doc_);
      ASSERT_TRUE(AddDefaultLayers(doc_));
      // The redlining pen, under a key of its own.
      PenEntry pen{};
      ASSERT_TRUE(GetPenEntry(&doc_->tables, 1, &pen));
      pen.key = NewPenKey(&doc_->tables);
      std::u16string(kRedliningLayerName).copy(pen.name, 31);
      pen.name[std::u16string(kRedliningLayerName).size()] = 0;
      ASSERT_TRUE(AddPenEntry(&doc_->tables, &pen));
      penKey_ = pen.key;
    }
    WindowPrefs& p = doc_->prefs.window;
    p.extentX = kW;
    p.extentY = kH;
    p.scrollX = 0;
    p.scrollY = kH;
    p.zoom = 2;  // two pixels a millimetre
    header_ = ENG_DefaultHeader();
    header_.controlWindow = kControl;
    header_.docWindow = window_;
    header_.client = Rect{0, 0, kH, kW};
    header_.toolOptions = 1;
    header_.shownToolsA = 0x1 | 0x2 | 0x4;
    header_.shownToolsB = 0;
    StoreDocChannelHeader(window_, FE_ResolveDocument(window_), header_);
  }
  void TearDown() override {
    fe_testing::ClearInput();
    DocWindowsTest::TearDown();
    control_.Forget();
  }

  static void Drag(Point a, std::initializer_list<Point> path) { fe_testing::InjectDrag(a, path); }
  int32_t Click(uint32_t tool, Point at) {
    header_.stateWord = tool | 0x100;
    return ClickInView(header_, at, 0);
  }
  FloatPoint WorldAt(Point p) const { return FE_DeviceToWorld(doc_->prefs.window, header_.client, p); }
  GrObjectHandle Layer() const { return FindLayerByName(doc_->objects.drawing, kRedliningLayerName); }
  std::vector<GrObjectHandle> Marks() const {
    std::vector<GrObjectHandle> out;
    if (GrObjectHandle l = Layer())
      for (GrObjectHandle o = OBJ_FirstChild(l); o; o = OBJ_Header(o)->next)
        if (OBJ_IsLive(o)) out.push_back(o);
    return out;
  }
  // A line mark-up from a to b (device points) made by the line tool.
  GrObjectHandle DrawLine(Point a, Point b) {
    Drag(a, {b});
    Click(kRedToolLine, a);
    PW_ClearInput();
    return Marks().empty() ? nullptr : Marks().front();
  }
  GrObjectHandle AddNote(Point at, const char16_t* text) {
    ObjDocumentScope scope(doc_);
    TextAttributes attrs;
    InitTextAttributes(&attrs);
    attrs.vAlign = 0;  // the position is the box's top-left corner, as the control's notes
    const FloatPoint w = WorldAt(at);
    const FloatPoint3D position{w.x, w.y, 0};
    const FloatBounds box{-20, 0, 0, 40};
    GrObjectHandle note = NewTextObject(&position, &box, text, &attrs);
    GrObjectHandle layer = Layer() ? Layer() : NewLayer(doc_, kRedliningLayerName);
    // A new layer heads the drawing: the root shows it from there.
    (void)OBJ_SetFirstChild(doc_->objects.root, doc_->objects.drawing);
    AddToLayer(layer, note);
    return note;
  }

  fe_testing::ControlSurface control_;
  WindowRef window_ = 0;
  DocumentRecord* doc_ = nullptr;
  EngRequestHeader header_{};
  int32_t penKey_ = 0;
};

void ExpectBounds(GrObjectHandle obj, FloatPoint lo, FloatPoint hi, double tolerance) {
  const FloatBounds3D b = OBJ_Bounds(obj);
  EXPECT_NEAR(b.minX, lo.x, tolerance);
  EXPECT_NEAR(b.minY, lo.y, tolerance);
  EXPECT_NEAR(b.maxX, hi.x, tolerance);
  EXPECT_NEAR(b.maxY, hi.y, tolerance);
}

TEST_F(RedTools, EachToolsDragMakesItsObjectInTheRedliningPen) {
  struct Case {
    const char* what;
    uint32_t tool;
    Point from;
    std::vector<Point> path;
    int type;  // 0: nothing made
    Point lo, hi;  // the device box the object must cover
  } cases[] = {
      {"rectangle", kRedToolRectangle, {100, 100}, {{150, 120}, {200, 150}}, GROBJ_RECTANGLE, {100, 150}, {200, 100}},
      {"line", kRedToolLine, {40, 60}, {{90, 70}, {140, 260}}, GROBJ_POLYLINE, {40, 260}, {140, 60}},
      {"circle about the start through the end", kRedToolCircle, {200, 150}, {{230, 190}}, GROBJ_ELLIPSE,
       {150, 200}, {250, 100}},
      {"marker", kRedToolMarker, {50, 200},
       {{60, 195}, {70, 190}, {80, 188}, {90, 190}, {100, 195}, {110, 200}, {120, 210}}, GROBJ_BEZIER,
       {50, 210}, {120, 188}},
      {"a rectangle click at one point", kRedToolRectangle, {100, 100}, {{100, 100}}, 0, {}, {}},
      {"a line back to its start", kRedToolLine, {100, 100}, {{130, 120}, {100, 100}}, 0, {}, {}},
      {"a marker that stays within 4 pixels", kRedToolMarker, {100, 100}, {{103, 102}, {96, 104}, {104, 96}}, 0,
       {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GrObjectHandle> before = Marks();
    fe_testing::InjectDrag(c.from, c.path);
    EXPECT_EQ(Click(c.tool, c.from), 0);
    PW_ClearInput();
    std::vector<GrObjectHandle> after = Marks();
    if (c.type == 0) {
      EXPECT_EQ(after.size(), before.size());
      continue;
    }
    ASSERT_EQ(after.size(), before.size() + 1);
    GrObjectHandle obj = after.front();  // at the front of the layer
    EXPECT_EQ(OBJ_Type(obj), c.type);
    // The marker's curve may swing a little past its points.
    ExpectBounds(obj, WorldAt(c.lo), WorldAt(c.hi), c.tool == kRedToolMarker ? 2.5 : 0.01);
    SegmentStyle style{};
    if (c.type == GROBJ_BEZIER) {
      style = static_cast<const BezierNode*>(GetObjectPoints(obj))[0].style;
    } else if (c.type == GROBJ_ELLIPSE) {
      style = OBJ_SegStyle(obj, 0);
    } else {
      for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) EXPECT_EQ(OBJ_SegStyle(obj, i).pen, penKey_) << i;
      style = OBJ_SegStyle(obj, 0);
    }
    EXPECT_EQ(style.pen, penKey_);
    if (c.type == GROBJ_RECTANGLE) {
      const GrDrawHeader& draw = OBJ_Rec<GrPathObject>(obj)->draw;
      EXPECT_EQ(draw.lineEnds[kLineCap], 1);
      EXPECT_EQ(draw.lineEnds[kLineJoin], 1);
      EXPECT_EQ(OBJ_Fill(obj)->kind, 0);
    }
  }
  // The marks survive a save of the layer and come back into another
  // document.
  TS_TempDir dir{"redtools"};
  std::u16string path;
  for (char c : dir / "marks.qvd") path.push_back(char16_t(c));
  Handle request = NAT_LayerRequest(kRedliningLayerName);
  ASSERT_EQ(SaveLayersOfDocument(doc_, path.c_str(), request), 0);
  SL_DisposeHandle(request);
  WindowRef other = Open();
  DocumentRecord* second = GetDocumentRecord(other);
  {
    ObjDocumentScope scope(second);
    ASSERT_TRUE(AddDefaultLayers(second));
  }
  FileRecord file{};
  OS_InitFileRecord(path.c_str(), &file);
  request = NAT_LayerRequest(kRedliningLayerName);
  ASSERT_EQ(ImportLayersFromFile(GetDocumentRecord(other), &file, request, nullptr), 0);
  SL_DisposeHandle(request);
  GrObjectHandle layer = FindLayerByName(second->objects.drawing, kRedliningLayerName);
  ASSERT_NE(layer, nullptr);
  std::vector<int> types;
  for (GrObjectHandle o = OBJ_FirstChild(layer); o; o = OBJ_Header(o)->next) types.push_back(OBJ_Type(o));
  EXPECT_EQ(types, (std::vector<int>{GROBJ_BEZIER, GROBJ_ELLIPSE, GROBJ_POLYLINE, GROBJ_RECTANGLE}));
}

TEST_F(RedTools, AClickDragsTheMarkUpUnderItByThePointersMove) {
  GrObjectHandle line = DrawLine({100, 100}, {200, 100});
  ASSERT_NE(line, nullptr);
  const FloatBounds3D before = OBJ_Bounds(line);
  EXPECT_EQ(FE_GetRedliningTools()->objectAt(window_, Point{150, 101}), line);
  EXPECT_EQ(FE_GetRedliningTools()->objectAt(window_, Point{150, 130}), nullptr);
  // With the hand, a press on the mark-up drags it by (20, 30) pixels:
  // 10 mm right, 15 mm down. Meanwhile it is painted at the pointer over
  // the view's picture.
  ASSERT_EQ(RedrawDocView(header_), 1);
  auto inkAt = [&](int y) {
    int n = 0;
    for (int x = 0; x < kW; ++x) n += control_.Pixel(x, y) != 0xFFFFFF;
    return n;
  };
  ASSERT_EQ(inkAt(130), 0);
  Drag({150, 100}, {{160, 110}, {170, 130}});
  EXPECT_EQ(Click(kHand, Point{150, 100}), -1);
  PW_ClearInput();
  EXPECT_GT(inkAt(130), 90) << "the mark-up painted where the pointer left it";
  EXPECT_NEAR(OBJ_Bounds(line).minX, before.minX + 10, 1e-3);
  EXPECT_NEAR(OBJ_Bounds(line).minY, before.minY - 15, 1e-3);
  EXPECT_EQ(OBJ_Selection(line) & kSelSelectedMask, kSelSelected);
  // Hidden redlining is out of reach of clicks and hit tests.
  doc_->redliningHidden = 1;
  EXPECT_EQ(FE_GetRedliningTools()->objectAt(window_, Point{170, 130}), nullptr);
  EXPECT_EQ(HitTestInView(header_, Point{170, 130}), kHitTestDone);
  EXPECT_EQ(ENG_GetU32(OS_GetSharedMemory() + 4 + 32) & kHitRedlining, 0u);
  doc_->redliningHidden = 0;
  EXPECT_EQ(HitTestInView(header_, Point{170, 130}), kHitTestDone);
  EXPECT_EQ(ENG_GetU32(OS_GetSharedMemory() + 4 + 32), kHitRedlining);
}

TEST_F(RedTools, DeletingTakesOnlyTheSelectedMarkUp) {
  GrObjectHandle a = DrawLine({50, 50}, {150, 50});
  GrObjectHandle b = DrawLine({50, 150}, {150, 150});
  ASSERT_EQ(Marks().size(), 2u);
  std::vector<uint8_t> record(kEngInputSize, 0);
  EngRequestHeader h = header_;
  h.kind = EngKindInput;
  h.recordSize = kEngInputSize;
  ENG_EncodeHeader(h, record.data());
  auto request = [&](uint32_t key) {
    ENG_PutU32(record.data() + 80, key);
    return fe_testing::SendRequest(EngMsgDeleteRedlining, record);
  };
  // Nothing selected: nothing goes.
  EXPECT_EQ(request(46), -1);
  EXPECT_EQ(Marks().size(), 2u);
  OBJ_SetSelection(b, kSelSelected);
  // Only the Delete key deletes.
  EXPECT_EQ(request(8), -1);
  EXPECT_EQ(Marks().size(), 2u);
  EXPECT_EQ(request(46), -1);
  ASSERT_EQ(Marks().size(), 1u);
  EXPECT_EQ(Marks().front(), a);
  // The delete tool takes the mark-up under the point.
  EXPECT_EQ(Click(kDelete, Point{100, 120}), 0);
  EXPECT_EQ(Marks().size(), 1u);
  EXPECT_EQ(Click(kDelete, Point{100, 51}), -1);
  EXPECT_TRUE(Marks().empty());
}

TEST_F(RedTools, ANotesTipCarriesItsFirstLineAndTheRest) {
  GrObjectHandle single = AddNote(Point{40, 40}, u"Only one line");
  GrObjectHandle two = AddNote(Point{200, 100}, u"Check torque\rTighten to 25 Nm\rthen mark");
  ASSERT_NE(single, nullptr);
  ASSERT_NE(two, nullptr);
  // In the view a note shows as its picture, half its size, from its
  // position: the yellow sheet.
  ASSERT_EQ(RedrawDocView(header_), 1);
  auto pixel = [&](int x, int y) { return control_.Pixel(x, y); };
  EXPECT_EQ(pixel(204, 104), 0xFFEC78u);
  EXPECT_EQ(pixel(44, 44), 0xFFEC78u);
  EXPECT_NE(pixel(204, 120), 0xFFEC78u) << "16 pixels high";
  ENG_PutU32(OS_GetSharedMemory(), 0xABCD);
  EXPECT_EQ(RedliningTip(header_, Point{45, 45}), -1);
  EXPECT_EQ(ENG_GetU32(OS_GetSharedMemory()), 0xABCDu) << "nothing written";
  EXPECT_EQ(RedliningTip(header_, Point{120, 120}), -1) << "no note there";
  // The icon covers 16 pixels from the note's position.
  ASSERT_EQ(RedliningTip(header_, Point{214, 114}), 1);
  const uint8_t* mem = OS_GetSharedMemory();
  const uint32_t size = ENG_GetU32(mem);
  const std::u16string body = u"Tighten to 25 Nm\rthen mark";
  ASSERT_EQ(size, 606 + 2 * body.size());
  const uint8_t* r = mem + 4;
  EXPECT_EQ(ENG_GetU32(r + 20), size);
  EXPECT_EQ(ENG_GetU32(r + 24), uint32_t(EngKindNote));
  char16_t line[257] = {};
  ENG_GetText(r + 72, 256, line);
  EXPECT_EQ(std::u16string(line), u"Check torque");
  // Top and left of the text box (as its layout left it) in the view; its
  // size at 100 %.
  const GrTextObject* t = OBJ_Rec<GrTextObject>(two);
  EXPECT_EQ(ENG_GetI32(r + 584), std::lround((kH - (t->position.y + t->box.maxY)) * 2));
  EXPECT_EQ(ENG_GetI32(r + 588), 200);
  EXPECT_EQ(ENG_GetI32(r + 592), std::lround((t->box.maxY - t->box.minY) * MAP_GetScreenScale()));
  EXPECT_EQ(ENG_GetI32(r + 596), std::lround((t->box.maxX - t->box.minX) * MAP_GetScreenScale()));
  EXPECT_EQ(ENG_GetI32(r + 600), OBJ_Header(two)->id);
  std::u16string rest(body.size() + 1, u'\0');
  rest.resize(ENG_GetText(r + 604, body.size() + 1, rest.data()));
  EXPECT_EQ(rest, body);
}

TEST_F(RedTools, TheOpenGLOverlaySamplesCurvesByTheirSizeOnScreen) {
  // One curved piece of 10 x 5 mm, and a line.
  GrObjectHandle curve = nullptr;
  {
    ObjDocumentScope scope(doc_);
    const FloatPoint3D p0{100, 100, 0}, c1{103, 105, 0}, c2{107, 105, 0}, p3{110, 100, 0};
    const SegmentStyle style{penKey_, 1, kNoKey};
    curve = NewBezierObject(&p0, 0, &c1, &c2, &p3, &style, 0);
    ASSERT_NE(curve, nullptr);
    GrObjectHandle layer = NewLayer(doc_, kRedliningLayerName);
    AddToLayer(layer, curve);
  }
  GrObjectHandle line = DrawLine({20, 20}, {60, 20});
  ASSERT_NE(line, nullptr);
  const uint32_t savedMode = DrawModeFlags;
  struct Case {
    const char* what;
    double zoom;  // pixels a millimetre
    size_t quads;  // of the curve: samples - 1
  } cases[] = {{"at most 4 x 4 pixels", 0.4, 1}, {"below 15", 1, 4}, {"below 25", 2, 9}, {"larger", 8, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingDevice recording;
    RenderRecord rec;
    InitRenderRecord(&rec, doc_, nullptr, 0);
    rec.device = recording.device();
    rec.visibleArea = FloatBounds{0, 0, 300, 400};
    MAP_SetWorldToDevice(0, 300, c.zoom);
    ASSERT_EQ(DrawRedliningOverlayGL(&rec), 0);
    // The curve (the layer's last object) first: its quads and its end
    // dot; then the line on top (a quad and two dots); in one overlay.
    const std::vector<DeviceCall> fills = recording.Of(DeviceCall::kFill);
    EXPECT_EQ(recording.Sequence().front(), 'G');
    EXPECT_EQ(recording.Sequence().back(), 'g');
    size_t polygons = 0, discs = 0;
    for (const DeviceCall& f : fills) (f.shape == PathShape::kDisc ? discs : polygons)++;
    EXPECT_EQ(polygons, 1 + c.quads);
    EXPECT_EQ(discs, 3u);
    ASSERT_EQ(fills.size(), c.quads + 4);
    EXPECT_EQ(fills[c.quads].shape, PathShape::kDisc);
    EXPECT_NEAR(fills[c.quads].points[0].x, 110, 1e-4);
  }
  // Selected mark-up in half the colour; none at all while hidden or
  // printing.
  const uint16_t savedRed = FE_GetPrefs()->red;
  FE_GetPrefs()->red = 200;
  OBJ_SetSelection(curve, kSelSelected);
  {
    RecordingDevice recording;
    RenderRecord rec;
    InitRenderRecord(&rec, doc_, nullptr, 0);
    rec.device = recording.device();
    rec.visibleArea = FloatBounds{0, 0, 300, 400};
    DrawRedliningOverlayGL(&rec);
    const std::vector<DeviceCall> fills = recording.Of(DeviceCall::kFill);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills.front().color.red, 100);
    EXPECT_EQ(fills.back().color.red, 200);
  }
  for (int hidden = 0; hidden < 2; ++hidden) {
    doc_->redliningHidden = uint8_t(hidden);
    DrawModeFlags = hidden ? savedMode : (savedMode | kDrawPrinting);
    RecordingDevice recording;
    RenderRecord rec;
    InitRenderRecord(&rec, doc_, nullptr, 0);
    rec.device = recording.device();
    rec.visibleArea = FloatBounds{0, 0, 300, 400};
    DrawRedliningOverlayGL(&rec);
    EXPECT_TRUE(recording.calls().empty()) << hidden;
  }
  DrawModeFlags = savedMode;
  doc_->redliningHidden = 0;
  FE_GetPrefs()->red = savedRed;
}

}  // namespace
}  // namespace redtools_test
