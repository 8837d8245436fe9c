// The driver and the export walk with the recording writer: which layers go
// out for each kind, the order of lists and slots, what writers change in
// the record, statuses, objects a writer cannot represent, the number
// format around an export, the output file, and the feature word.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/document/model/document.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/tests/docapp.h"
#include "engine/render/export/exportwalk.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/ostext.h"
#include "recordwriter.h"
#include "testsupport/tstemp.h"

// The renderer's cache disposal (renderhelpers.h, whose record header cannot
// share a file with the document's layer header).
void RND_DisposeOffscreenCaches();

namespace {

// Fixture for exports of small hand-built documents. SetUp opens a window on a document emptied of
// its own objects and registers the recording writer; a test then builds its tree with Layer and
// Obj, steers the writer through RW_Config(), runs Export and compares RW_Log(). The ids given to
// Obj are what the log shows, so they must be unique within a test for its lines to be told apart.
class Walk : public ::testing::Test {
 protected:
  WindowRef window = 0;
  DocumentRecord* doc = nullptr;

  static void SetUpTestSuite() {
    StartDocumentApp();
  }
  static void TearDownTestSuite() {
    // The renderer's off-screen caches belong to the window system that
    // goes with the suite.
    RND_DisposeOffscreenCaches();
    StopDocumentApp();
  }
  void SetUp() override {
    RW_Install();
    ASSERT_EQ(Win_NewWindow(&window, Rect{10, 10, 210, 310}, WIN_KIND_DOCUMENT, u"doc"), 0);
    Handle h = NewDocumentRecord();
    ASSERT_NE(h, nullptr);
    // The record has to hang on the window before anything below, since GetDocumentRecord finds
    // the document through the window.
    Win_SetWindowData(window, h);
    doc = DOC_Record(h);
    // Tests build their own layers.
    GrObjectHandle defaults = GetDocFirstObject(GetDocumentRecord(window));
    // The list head is cleared before the old objects are disposed of, so the document never
    // points at freed ones. After this a test's document holds just what the test adds, and an
    // export with no Layer call meets an empty drawing.
    SetDocFirstObject(GetDocumentRecord(window), nullptr);
    OBJ_DisposeList(&defaults);
  }
  void TearDown() override {
    CloseDocumentWindow(window);
    RW_Uninstall();
  }

  // Appends a visible layer, printable and exportable unless told otherwise. Layers are exported
  // from the end of the list, so the one made last comes first in the log.
  GrObjectHandle Layer(const char16_t* name, bool printable = true, bool exportable = true) {
    GrObjectHandle l = NewObject(0, GROBJ_LAYER);
    GrLayerObject* r = OBJ_Rec<GrLayerObject>(l);
    STR_CopyBoundedW(r->name, name, kLayerNameChars - 1);
    r->visible = 1;
    r->printable = printable;
    r->exportable = exportable;
    AppendObjects(&doc->objects.drawing, l, nullptr, false);
    return l;
  }
  // Makes an object with no points and a chosen id at the end of the owner's children. NewObject
  // is asked for a plain group when a 3-D group is wanted, and the type is overwritten afterwards,
  // so such an object has a group's record under the other type.
  GrObjectHandle Obj(GrObjectHandle owner, int16_t type, int32_t id) {
    GrObjectHandle o = NewObject(0, type == GROBJ_3DGROUP ? GROBJ_GROUP : type);
    EXPECT_NE(o, nullptr);
    OBJ_Header(o)->type = type;
    OBJ_Header(o)->id = id;
    // A rectangle always holds its four corners: without a shadow they
    // draw as the other shapes do.
    if (type == GROBJ_RECTANGLE) EXPECT_EQ(OBJ_SetAllSegStyles(o, SegmentStyle{0, 0, kNoKey}), 0);
    AddChildren(owner, o, false);
    return o;
  }
  // Runs the whole export and returns its status. The file may stay null because the recording
  // writer answers in its log; only a writer that really writes bytes needs one.
  int Export(int16_t kind = kDriverEps, FileRecord* out = nullptr) {
    return ExportDocument(out, nullptr, GetDocumentRecord(window), kind, 1.0);
  }
};

// Four ways to end early, in order: an empty drawing is a success, an unknown kind makes no
// driver, a kind without a writer is unavailable, and a failing set-up hands its status through.
TEST_F(Walk, NothingWithoutLayersAndUnknownKinds) {
  EXPECT_EQ(Export(), 0);
  EXPECT_EQ(RW_Joined(), "") << "no slot, not even the set-up";
  Obj(Layer(u"L"), GROBJ_POLYLINE, 1);
  OutputDriverRecord* d = nullptr;
  EXPECT_EQ(NewOutputDriver(7, GetDocumentRecord(window), 1, &d), kErrCannotExport);
  EXPECT_EQ(d, nullptr);
  // The procs are copied by value before the writer table is replaced. The middle entry of the
  // table is the CGM one; leaving it null makes that kind unavailable while EPS keeps working for
  // the set-up check below.
  const OutputWriterProcs recording = *OUT_GetWriter(kDriverEps);
  const OutputWriters withoutCgm{&recording, nullptr, &recording};
  OUT_SetWriters(&withoutCgm);
  EXPECT_EQ(Export(kDriverCgm), kErrUnavailable);
  // A failing set-up is the export's status; the record is still freed.
  RW_Config().answers["setup"] = 55;
  EXPECT_EQ(Export(kDriverEps), 55);
  // The log still holds a single line: neither the unknown kind nor the missing CGM writer reached
  // a slot, and after the failed set-up no beginDocument follows.
  EXPECT_EQ(RW_Joined(), "setup(1)");
}

// EPS selects layers by the exportable flag, the embedded kind by the printable one. With both,
// export-only, print-only and a deleted layer in the list, each export must yield exactly two
// layers, the last made first.
TEST_F(Walk, LayersByKindLastFirst) {
  Obj(Layer(u"print-only", true, false), GROBJ_POLYLINE, 1);
  Obj(Layer(u"export-only", false, true), GROBJ_POLYLINE, 2);
  Obj(Layer(u"both"), GROBJ_POLYLINE, 3);
  GrObjectHandle gone = Layer(u"deleted");
  // Only the state changes; the layer stays linked in the list, so it is the walk itself that has
  // to pass over it.
  OBJ_Header(gone)->state = kObjDeleted;
  EXPECT_EQ(Export(kDriverEps), 0);
  EXPECT_EQ(RW_Lines("beginLayer"), (std::vector<std::string>{"beginLayer(both)", "beginLayer(export-only)"}));
  EXPECT_EQ(RW_Lines("drawPolyline"), (std::vector<std::string>{"drawPolyline(3)", "drawPolyline(2)"}));
  RW_Log().clear();
  EXPECT_EQ(Export(kDriverEmbeddedEps), 0);
  EXPECT_EQ(RW_Lines("beginLayer"), (std::vector<std::string>{"beginLayer(both)", "beginLayer(print-only)"}));
  // Without the layer slots a layer is written as a group.
  RW_Log().clear();
  RW_Config().writerLayers = 0;
  // The group slots log the object last handled, not the layer. Nothing came before the first
  // layer, hence beginGroup(-); the second layer opens with beginGroup(3) because polyline 3 was
  // the last one drawn.
  RW_Config().empty = {"beginObject", "endObject", "objectPrologue", "objectEpilogue", "prepareObject"};
  EXPECT_EQ(Export(kDriverEps), 0);
  EXPECT_EQ(RW_Joined(),
            "setup(1) beginDocument beginPass beginGroup(-) drawPolyline(3) endGroup(3) "
            "beginGroup(3) drawPolyline(2) endGroup(2) endDocument");
}

// Children go out from the end of the list at each level, so 6, 2 and 1 appear in that order and
// inside group 2 object 4 precedes 3. The deleted 5 leaves no trace, and the information node gets
// no prepareObject call.
TEST_F(Walk, ListsLastToFirstAndGroups) {
  GrObjectHandle l = Layer(u"L");
  Obj(l, GROBJ_POLYLINE, 1);
  GrObjectHandle g = Obj(l, GROBJ_GROUP, 2);
  Obj(g, GROBJ_RECTANGLE, 3);
  Obj(g, GROBJ_POLYGON, 4);
  OBJ_Header(Obj(l, GROBJ_POLYLINE, 5))->state = kObjDeleted;
  Obj(l, GROBJ_INFONODE, 6);
  RW_Config().empty = {"objectPrologue", "objectEpilogue", "beginPass"};
  EXPECT_EQ(Export(), 0);
  EXPECT_EQ(RW_Joined(),
            "setup(1) beginDocument beginLayer(L) "
            "beginObject(6) drawInfoNode(6) endObject(6) "
            "beginObject(2) beginGroup(2) "
            "beginObject(4) prepareObject(4) drawPolygon(4) endObject(4) "
            "beginObject(3) prepareObject(3) drawRectangle(3) endObject(3) "
            "endGroup(2) endObject(2) "
            "beginObject(1) prepareObject(1) drawPolyline(1) endObject(1) "
            "endLayer(L) endDocument");
}

// A slot can steer the walk by its answer or by changing a field of the record during the call.
// Each object here exercises one such path, and a missing line in the expected log is the evidence
// that the walk obeyed.
TEST_F(Walk, WhatWritersChangeInTheRecord) {
  GrObjectHandle l = Layer(u"L");
  Obj(l, GROBJ_POLYLINE, 1);           // endObject refused
  GrObjectHandle g = Obj(l, GROBJ_GROUP, 2);  // descend refused
  Obj(g, GROBJ_POLYLINE, 3);
  GrObjectHandle filled = Obj(l, GROBJ_POLYLINE, 4);  // filled, stroke refused
  SetFillSpecSolid(OBJ_FillForWrite(filled), &kBlackColorSpec);
  GrObjectHandle callout = Obj(l, GROBJ_CALLOUT, 5);
  Obj(callout, GROBJ_TEXT, 6);
  GrObjectHandle haloed = Obj(l, GROBJ_POLYLINE, 7);
  // The shadow key sits in a segment's style, so the polyline needs a point before it can have
  // one. Key 2 in the third field is what brings the drawShadowPolyline call ahead of the normal
  // drawPolyline.
  ASSERT_EQ(InsertObjectPoints(haloed, 0, 1, nullptr), 0);
  OBJ_SetSegStyle(haloed, 0, SegmentStyle{1, 1, 2});
  RW_Config().empty = {"objectPrologue", "objectEpilogue", "prepareObject", "beginPass"};
  // A zero from drawStroke refuses the outline: object 4 is logged with fillObject but without
  // drawPolyline.
  RW_Config().answers["drawStroke:4"] = 0;
  std::string shadowFlag;
  RW_Config().onCall = [&](OutputDriverRecord* d, const std::string& slot, GrObjectHandle o) {
    const int id = o ? OBJ_Header(o)->id : 0;
    // Both fields are cleared from inside the slot that the walk has just called for that object.
    // Object 1 then gets no endObject, while group 2 still gets its endGroup and only child 3 is
    // left out.
    if (slot == "beginObject" && id == 1) d->endObjectWanted = 0;
    if (slot == "beginGroup" && id == 2) d->descend = 0;
    // The flag is read during the shadow call, because what matters is its value while the halo is
    // being drawn, not after the export.
    if (slot == "drawShadowPolyline") shadowFlag = std::to_string(d->shadowInProgress);
  };
  EXPECT_EQ(Export(), 0);
  EXPECT_EQ(RW_Joined(),
            "setup(1) beginDocument beginLayer(L) "
            "beginObject(7) drawShadowPolyline(7) drawPolyline(7) endObject(7) "
            "beginObject(5) drawCallout(5) endObject(5) "
            "beginObject(4) fillObject(4) endObject(4) "
            "beginObject(2) beginGroup(2) endGroup(2) endObject(2) "
            "beginObject(1) drawPolyline(1) "
            "endLayer(L) endDocument");
  EXPECT_EQ(shadowFlag, "1");
  // Without a callout slot the callout's children are written.
  RW_Log().clear();
  // The name is added to the existing list, so the prologue, epilogue, prepare and pass slots stay
  // empty as well. The text child 6 was absent from the first log since drawCallout took the
  // callout as a whole.
  RW_Config().empty.push_back("drawCallout");
  EXPECT_EQ(Export(), 0);
  EXPECT_NE(RW_Joined().find("beginObject(5) beginObject(6) drawText(6) endObject(6) endObject(5)"),
            std::string::npos)
      << RW_Joined();
}

// With writerFills at 0 the walk does the filling: it has the outline built, passes it to
// fillOutlinePath, and only then draws the stroke, so the line lies over the fill.
TEST_F(Walk, BuiltInOutlineFill) {
  GrObjectHandle l = Layer(u"L");
  GrObjectHandle p = Obj(l, GROBJ_POLYLINE, 1);
  // Two segments: the outline slot is asked for a path.
  const FloatPoint3D pts[2] = {{1, 0, 0}, {1, 1, 0}};
  // Appending at the current point count keeps the segments in array order. One segment would not
  // do, since a polyline with a single segment has no outline to fill.
  for (const FloatPoint3D& q : pts) {
    PathSegment s{0, {1, 1, kNoKey}, q};
    ASSERT_EQ(InsertObjectPoints(p, OBJ_PointCount(p), 1, &s), 0);
  }
  SetFillSpecSolid(OBJ_FillForWrite(p), &kBlackColorSpec);
  RW_Config().writerFills = 0;
  RW_Config().empty = {"objectPrologue", "objectEpilogue", "prepareObject", "beginPass"};
  EXPECT_EQ(Export(), 0);
  EXPECT_EQ(RW_Joined(),
            "setup(1) beginDocument beginLayer(L) beginObject(1) buildPolyOutline(1) "
            "fillOutlinePath(1,4) drawPolyline(1) endObject(1) endLayer(L) endDocument");
}

// Three kinds of failure are told apart: one at beginLayer drops the layer and the export still
// answers 0, an ordinary status stops everything at once, and kErrCannotExport is remembered while
// the walk goes on.
TEST_F(Walk, Statuses) {
  GrObjectHandle first = Layer(u"first");
  Obj(first, GROBJ_POLYLINE, 1);
  GrObjectHandle second = Layer(u"second");
  Obj(second, GROBJ_POLYLINE, 2);
  Obj(second, GROBJ_RECTANGLE, 3);
  Obj(second, GROBJ_POLYGON, 4);
  RW_Config().empty = {"objectPrologue", "objectEpilogue", "prepareObject", "beginPass"};
  // A failing layer start skips that layer only.
  RW_Config().answers["beginLayer"] = 9;
  // The callback runs before the slot looks up its answer, so it can decide the call in progress.
  // By the layer name's first letter "second" is answered 9 and "first" 0; a fixed answer of 9
  // would have dropped both.
  RW_Config().onCall = [](OutputDriverRecord* d, const std::string& slot, GrObjectHandle) {
    if (slot == "beginLayer")
      RW_Config().answers["beginLayer"] = OBJ_Rec<GrLayerObject>(d->currentLayer)->name[0] == 's' ? 9 : 0;
  };
  EXPECT_EQ(Export(), 0);
  EXPECT_EQ(RW_Joined(),
            "setup(1) beginDocument beginLayer(second) beginLayer(first) beginObject(1) "
            "drawPolyline(1) endObject(1) endLayer(first) endDocument");
  // Any other failing slot ends the export with its status, without
  // endDocument.
  RW_Log().clear();
  // The callback has to go first, or it would put a beginLayer answer back into the map that the
  // next line replaces.
  RW_Config().onCall = nullptr;
  RW_Config().answers = {{"drawRectangle", 21}};
  EXPECT_EQ(Export(), 21);
  EXPECT_EQ(RW_Joined(),
            "setup(1) beginDocument beginLayer(second) beginObject(4) drawPolygon(4) endObject(4) "
            "beginObject(3) drawRectangle(3)");
  // An object the writer cannot represent is left out but stays in the
  // document; its end still comes, the rest is written, and the export
  // says -127.
  RW_Log().clear();
  RW_Config().answers = {{"drawRectangle", kErrCannotExport}};
  EXPECT_EQ(Export(), kErrCannotExport);
  EXPECT_EQ(RW_Joined(),
            "setup(1) beginDocument beginLayer(second) beginObject(4) drawPolygon(4) endObject(4) "
            "beginObject(3) drawRectangle(3) endObject(3) beginObject(2) drawPolyline(2) endObject(2) "
            "endLayer(second) beginLayer(first) beginObject(1) drawPolyline(1) endObject(1) "
            "endLayer(first) endDocument");
  // Counts the children along the next links: 2, 3 and 4 must all still be there and live,
  // including rectangle 3 that the writer turned down.
  int count = 0;
  for (GrObjectHandle o = OBJ_FirstChild(second); o; o = OBJ_Header(o)->next) {
    EXPECT_TRUE(OBJ_IsLive(o));
    ++count;
  }
  EXPECT_EQ(count, 3) << "the document keeps every object";
}

TEST_F(Walk, NumbersWithADotOnlyInsideTheExport) {
  Obj(Layer(u"L"), GROBJ_POLYLINE, 1);
  // Copied into a string because the pointer setlocale returns may be overwritten by a later call.
  const std::string locale = std::setlocale(LC_NUMERIC, nullptr);
  // The comma is set beforehand so that the dot seen during the export, and the comma found again
  // after it, can only come from the export switching and restoring.
  STR_SetDecimal(',');
  STR_SetLineEndMode(kLineEndLF);
  std::string inside;
  // Samples both settings in the middle of an export, as one string: the decimal sign followed by
  // the line end mode as a number, thus ".2".
  RW_Config().onCall = [&](OutputDriverRecord*, const std::string& slot, GrObjectHandle) {
    if (slot == "beginDocument")
      inside = std::string(1, static_cast<char>(STR_GetDecimal())) + std::to_string(STR_GetLineEndMode());
  };
  EXPECT_EQ(Export(), 0);
  EXPECT_EQ(inside, ".2");
  EXPECT_EQ(STR_GetDecimal(), u',');
  EXPECT_EQ(STR_GetLineEndMode(), kLineEndLF);
  // The same after a failed export.
  inside.clear();
  // Status 4 leaves the walk before endDocument, so this run shows that the settings are put back
  // on the early exit too.
  RW_Config().answers["drawPolyline"] = 4;
  EXPECT_EQ(Export(), 4);
  EXPECT_EQ(inside, ".2");
  EXPECT_EQ(STR_GetDecimal(), u',');
  EXPECT_EQ(STR_GetLineEndMode(), kLineEndLF);
  EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), locale) << "the C library's locale is not touched";
  // The fixture's TearDown does not reset the separator, so the test returns it to the dot for
  // those that follow.
  STR_SetDecimal('.');
}

// A writer of nothing but the document's begin and end, into the file.
int WriteBegin(OutputDriverRecord* d) { return OS_WriteBytes(d->outputFile, "begin\r\n", 7); }
// The count is given by hand and must fit the literal: three letters plus CR and LF make 5. One
// more would write the string's closing zero byte.
int WriteEnd(OutputDriverRecord* d) { return OS_WriteBytes(d->outputFile, "end\r\n", 5); }
// A set-up has to fill the common settings as well as its slots, and answer 0, since any other
// status ends the export. The remaining slots stay empty, and the walk has to step over them.
int BeginEndOnly(OutputDriverRecord* d, int16_t kind) {
  d->kind = kind;
  d->decimalSeparator = '.';
  d->passCount = 1;
  d->writerFills = d->writerLayers = 1;
  d->slots.beginDocument = WriteBegin;
  d->slots.endDocument = WriteEnd;
  return 0;
}

// The polyline, group, text and callout are there to meet empty slots. Nothing but the two
// document slots may reach the file, not even a separator or line end.
TEST_F(Walk, OnlyDocumentSlotsWriteOnlyTheirBytes) {
  GrObjectHandle l = Layer(u"L");
  Obj(l, GROBJ_POLYLINE, 1);
  Obj(Obj(l, GROBJ_GROUP, 2), GROBJ_TEXT, 3);
  Obj(l, GROBJ_CALLOUT, 4);
  OutputWriterProcs p{};
  p.setup = BeginEndOnly;
  const OutputWriters writers{nullptr, &p, nullptr};
  OUT_SetWriters(&writers);
  TS_TempDir dir("export");
  const std::string path = dir.path() + "/out.cgm";
  // Widens byte by byte, which keeps the path right as long as it is plain ASCII.
  std::u16string wide(path.begin(), path.end());
  FileRecord* file = nullptr;
  ASSERT_EQ(OS_NewFileRecord(&file, wide.c_str()), 0);
  ASSERT_EQ(OS_OpenFile(file, kFileOpenWrite, true), 0);
  EXPECT_EQ(Export(kDriverCgm, file), 0);
  // Closed before it is read back, so that all bytes written have reached the file. The stream
  // below opens it in binary mode to compare CR LF unchanged.
  EXPECT_EQ(OS_CloseFile(file), 0);
  OS_DisposeFileRecord(file);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), "begin\r\nend\r\n");
}

// The whole word is compared, not one bit masked out, so a case also fails when its object sets a
// feature it should not.
TEST_F(Walk, FeatureWord) {
  EXPECT_EQ(ComputeDrawingFeatures(doc, kDriverEps), 0u);
  GrObjectHandle l = Layer(u"L");
  Obj(l, GROBJ_POLYLINE, 1);
  EXPECT_EQ(ComputeDrawingFeatures(doc, kDriverEps), 0u);
  struct Case {
    const char* what;
    std::function<void(GrObjectHandle layer)> add;
    uint32_t bit;
  };
  // Each function gets a fresh layer, though some ignore it and change the document instead. They
  // read the fixture's doc when called, not when the table is built, and so see the document that
  // SetUp has just made.
  const Case cases[] = {
      {"pattern fill",
       [&](GrObjectHandle at) { OBJ_FillForWrite(Obj(at, GROBJ_POLYGON, 10))->kind = kFillPattern; },
       kFeaturePatternFill},
      {"hatching fill",
       [&](GrObjectHandle at) { OBJ_FillForWrite(Obj(at, GROBJ_POLYGON, 11))->kind = kFillHatching; },
       kFeatureHatchingFill},
      {"raster in a group",
       [&](GrObjectHandle at) { Obj(Obj(at, GROBJ_GROUP, 12), GROBJ_RASTER, 13); }, kFeatureRaster},
      {"callout", [&](GrObjectHandle at) { Obj(at, GROBJ_CALLOUT, 14); }, kFeatureCallout},
      {"3-D group", [&](GrObjectHandle at) { Obj(at, GROBJ_3DGROUP, 15); }, kFeature3DGroup},
      {"object information",
       [&](GrObjectHandle at) {
         // ASSERT_EQ leaves by a plain return, which is why these functions must return nothing. A
         // failure ends only the function; the comparison in the loop still runs.
         ASSERT_EQ(NewObjectInfo(OBJ_ExtraSlot(Obj(at, GROBJ_POLYLINE, 16), kObjInfo)), 0);
       },
       kFeatureObjectInfo},
      {"Greek layer name", [&](GrObjectHandle) { Layer(u"\u0391\u03b2"); }, kFeatureNonRomanText},
      {"direct RGB colour",
       [&](GrObjectHandle at) {
         const ColorSpec rgb{{1, 0, 0, 0}, kColorRefRGB, 1};
         SetFillSpecSolid(OBJ_FillForWrite(Obj(at, GROBJ_POLYGON, 17)), &rgb);
       },
       kFeatureRgbColor},
      {"information entries table",
       [&](GrObjectHandle) {
         NamedEntry e{};
         e.key = 1;
         ASSERT_TRUE(AddNamedEntry(&doc->tables, &e));
       },
       kFeatureInfoTable},
  };
  for (const Case& c : cases) {
    // Each on a document of its own.
    TearDown();
    // The fixture is cycled by hand. Every TearDown called here is followed by a SetUp, so the
    // framework's own TearDown at the end finds one open window to close.
    SetUp();
    GrObjectHandle at = Layer(u"L");
    c.add(at);
    EXPECT_EQ(ComputeDrawingFeatures(doc, kDriverEps), c.bit) << c.what;
  }
  // A deleted object counts for nothing.
  TearDown();
  SetUp();
  // The same kind of object sets kFeatureRaster when it is live, so a zero word here can only be
  // due to its state.
  GrObjectHandle dead = Obj(Layer(u"L"), GROBJ_RASTER, 20);
  OBJ_Header(dead)->state = kObjDeleted;
  EXPECT_EQ(ComputeDrawingFeatures(doc, kDriverEps), 0u);
}

// A thread goes out as a group: its ellipse, then one arc per crest. The arcs are drawn by moving
// the thread object's own centre for the time of the call, so the test checks both the moved
// positions and the restored one.
TEST_F(Walk, ThreadsAsGroupsOfArcs) {
  GrObjectHandle l = Layer(u"L");
  ViewEntry view{};
  GetDocCurrentView(GetDocumentRecord(window), &view);
  const FloatPoint3D centre{50, 50, 0};
  GrObjectHandle thread = NewThreadObject(&view, &centre, 10, 90, 0);
  ASSERT_NE(thread, nullptr);
  AddChildren(l, thread, false);
  // The pitch and length live in a tail behind the last point, so its address is that of the point
  // with the index OBJ_PointCount.
  auto* tail = static_cast<GrThreadTail*>(GetObjectPointAddress(thread, OBJ_PointCount(thread)));
  tail->pitch = 2;
  tail->length = 5;
  const std::string id = std::to_string(OBJ_Header(thread)->id);
  RW_Config().empty = {"objectPrologue", "objectEpilogue", "prepareObject", "beginPass", "beginObject",
                       "endObject"};
  std::vector<std::string> centres;
  // The centre is read inside the slot, the only time it is moved. Coordinates are rounded to
  // tenths and logged as integers, so 52.0 becomes "520".
  RW_Config().onCall = [&](OutputDriverRecord*, const std::string& slot, GrObjectHandle) {
    if (slot == "drawThreadArc") {
      const FloatPoint3D& c = OBJ_Rec<GrEllipseObject>(thread)->centre;
      centres.push_back(std::to_string(int(std::lround(c.x * 10))) + "," + std::to_string(int(std::lround(c.y * 10))));
    }
  };
  EXPECT_EQ(Export(), 0);
  // Crests every 2 along the axis (rotation + 90: upwards) while within the
  // length 5, each cut by asin(distance / diameter 20); the thick end arc
  // at the length.
  EXPECT_EQ(RW_Joined(),
            "setup(1) beginDocument beginLayer(L) beginGroup(" + id + ") drawEllipse(" + id +
                ") threadArc(185.74 354.26 3) threadArc(191.54 348.46 3) threadArc(194.48 345.52 3) "
                "endGroup(" + id + ") endLayer(L) endDocument");
  // From the centre's y of 50, distances 2, 4 and 5 give 52, 54 and 55; a crest at 6 would pass
  // the length. The first arc's angles follow from asin(2 / 20) = 5.74 degrees: 180 + 5.74 =
  // 185.74 and 360 - 5.74 = 354.26.
  EXPECT_EQ(centres, (std::vector<std::string>{"500,520", "500,540", "500,550"}));
  EXPECT_EQ(OBJ_Rec<GrEllipseObject>(thread)->centre.y, 50) << "the centre is put back";
  // A length beyond the projected diameter is the default from now on.
  tail = static_cast<GrThreadTail*>(GetObjectPointAddress(thread, OBJ_PointCount(thread)));
  // With radius 10 the diameter is 20, so 30 is too long. The export writes -1 into the thread
  // itself, a change that remains in the document, and then draws over the full 20: at pitch 2
  // that makes ten crests.
  tail->length = 30;
  RW_Log().clear();
  EXPECT_EQ(Export(), 0);
  tail = static_cast<GrThreadTail*>(GetObjectPointAddress(thread, OBJ_PointCount(thread)));
  EXPECT_EQ(tail->length, -1);
  EXPECT_EQ(RW_Lines("threadArc").size(), 10u) << "crests at 2, 4, ... 20, no end arc";

  // A half thread of length 4 and pitch 1.5: its start arc, two crests, the
  // thick end arc, and the two side lines.
  const FloatPoint3D at{0, 0, 0};
  GrObjectHandle half = NewHalfThreadObject(&view, &at, 10, 90, 0);
  ASSERT_NE(half, nullptr);
  AddChildren(l, half, true);
  auto* htail = static_cast<GrHalfThreadTail*>(GetObjectPointAddress(half, OBJ_PointCount(half)));
  htail->length = 4;
  htail->pitch = 1.5f;
  RW_Log().clear();
  centres.clear();
  const std::string hid = std::to_string(OBJ_Header(half)->id);
  // The full thread is still in the layer and calls drawThreadArc too, hence the test on
  // currentObject. The side lines arrive as polylines of their own, being neither of the two
  // threads, and are logged with whole coordinates.
  RW_Config().onCall = [&](OutputDriverRecord* d, const std::string& slot, GrObjectHandle o) {
    if (slot == "drawThreadArc" && d->currentObject == half) {
      const FloatPoint3D& c = OBJ_Rec<GrEllipseObject>(half)->centre;
      centres.push_back(std::to_string(int(std::lround(c.x * 10))) + "," + std::to_string(int(std::lround(c.y * 10))));
    }
    if (slot == "drawPolyline" && o != thread && o != half) {
      const FloatPoint3D pStart = OBJ_PathStart(o);
      const FloatPoint3D e = OBJ_PathEnd(o, 0);
      centres.push_back("line " + std::to_string(int(pStart.x)) + "," + std::to_string(int(pStart.y)) + "-" +
                        std::to_string(int(e.x)) + "," + std::to_string(int(e.y)));
    }
  };
  EXPECT_EQ(Export(), 0);
  const std::string log = RW_Joined();
  const std::string want = "beginGroup(" + hid + ") threadArc(0.00 110.00 3) threadArc(0.00 180.00 3) "
                           "threadArc(0.00 180.00 3) threadArc(0.00 180.00 3)";
  EXPECT_NE(log.find(want), std::string::npos) << log;
  // In tenths, the start arc lies at y -4, the crests one pitch of 1.5 further each at -2.5 and
  // -1, and the end arc at 0. The next crest would be at 0.5, past the end. The side lines stand
  // at x 10 and -10, from y 0 to 4.
  EXPECT_EQ(centres, (std::vector<std::string>{"0,-40", "0,-25", "0,-10", "0,0", "line 10,0-10,4",
                                               "line -10,0--10,4"}));
  EXPECT_EQ(OBJ_Rec<GrEllipseObject>(half)->centre.y, 0);
}

// Checks the bands drawn where two arcs of different pen widths meet. The pens' colours differ in
// their second field, 2 for the thin and 1 for the thick, and that number ends each widthJoin
// line, so it tells whose colour was used.
TEST_F(Walk, WidthJoinsBetweenArcsOfDifferentPens) {
  PenEntry thin{}, thick{};
  thin.key = 40;
  thin.width = 0.5f;
  thin.color = ColorSpec{{0, 0, 0, 1}, 2, 1};
  thick.key = 41;
  thick.width = 1.0f;
  thick.color = ColorSpec{{0, 0, 0, 0}, 1, 1};
  ASSERT_TRUE(AddPenEntry(&doc->tables, &thin));
  ASSERT_TRUE(AddPenEntry(&doc->tables, &thick));
  Obj(Layer(u"L"), GROBJ_POLYLINE, 1);
  GrObjectHandle e = NewObject(2, GROBJ_ELLIPSE);
  GrEllipseObject* r = OBJ_Rec<GrEllipseObject>(e);
  r->radius = 10;
  r->tilt = 90;
  // The arcs 0 to 90 and 90 to 360 close the ellipse, which gives two seams and so two bands: one
  // at 90 and one where the last arc meets the first.
  ASSERT_EQ(OBJ_SetArc(e, 0, ArcSegment{0, {40, 1, kNoKey}, {}, {}, 0, 90}), 0);
  ASSERT_EQ(OBJ_SetArc(e, 1, ArcSegment{0, {41, 1, kNoKey}, {}, {}, 90, 360}), 0);
  OutputDriverRecord* d = nullptr;
  ASSERT_EQ(NewOutputDriver(kDriverEps, GetDocumentRecord(window), 1, &d), 0);
  EXPECT_EQ(ExportSegmentWidthJoins(e, d), 0);
  // At 90 the band lies on the thinner first arc, in its pen's colour; across
  // the seam at 0 / 360 on the first arc again, in the last arc's colour.
  auto joins = RW_Lines("widthJoin");
  ASSERT_EQ(joins.size(), 2u) << RW_Joined();
  EXPECT_EQ(joins[0].substr(joins[0].size() - 3), " 2)");
  EXPECT_EQ(joins[1].substr(joins[1].size() - 3), " 1)");
  // Other line styles get no bands.
  RW_Log().clear();
  // Changing the second arc alone is enough to lose both bands, since it takes part in both seams.
  ASSERT_EQ(OBJ_SetSegStyle(e, 1, SegmentStyle{41, 2, kNoKey}), 0);
  EXPECT_EQ(ExportSegmentWidthJoins(e, d), 0);
  EXPECT_EQ(RW_Lines("widthJoin").size(), 0u);
  // Neither the record nor the ellipse belongs to the document, so the test frees both itself.
  DisposeOutputDriver(kDriverEps, d);
  OBJ_DisposeList(&e);
}

// The same 3-D group meets three treatments: EPS writes only its begin and end, the embedded kind
// walks its children, and CGM replaces them with a rendered raster.
TEST_F(Walk, ModelGroupsByKind) {
  GrObjectHandle l = Layer(u"L");
  GrObjectHandle model = Obj(l, GROBJ_3DGROUP, 1);
  GrObjectHandle child = Obj(model, GROBJ_POLYLINE, 2);
  // The child has no points, so its bounds are set by hand to give the render an area. Empty
  // bounds, as set near the end, make the CGM export fail.
  OBJ_SetBounds(child, FloatBounds3D{0, 0, 10, 20, 0, 0});
  ASSERT_EQ(NewObjectInfo(OBJ_ExtraSlot(model, kObjInfo)), 0);
  RW_Config().empty = {"objectPrologue", "objectEpilogue", "prepareObject", "beginPass"};
  // An illustration export leaves it out; the print kind walks it as a group.
  EXPECT_EQ(Export(kDriverEps), 0);
  EXPECT_EQ(RW_Joined(), "setup(1) beginDocument beginLayer(L) beginObject(1) endObject(1) endLayer(L) endDocument");
  RW_Log().clear();
  EXPECT_EQ(Export(kDriverEmbeddedEps), 0);
  EXPECT_EQ(RW_Joined(),
            "setup(98) beginDocument beginLayer(L) beginObject(1) beginGroup(1) beginObject(2) "
            "drawPolyline(2) endObject(2) endGroup(1) endObject(1) endLayer(L) endDocument");
  // A CGM export draws it as a raster made for the call, with its flags and
  // selection as they were afterwards.
  RW_Log().clear();
  const int32_t flags = OBJ_Rec<GrGroupObject>(model)->containerFlags;
  bool rasterHasInfo = false;
  // The raster is made for the call, so its type and information have to be looked at inside the
  // slot.
  RW_Config().onCall = [&](OutputDriverRecord*, const std::string& slot, GrObjectHandle o) {
    if (slot == "drawRaster") rasterHasInfo = OBJ_Info(o) != nullptr && OBJ_Type(o) == GROBJ_RASTER;
  };
  EXPECT_EQ(Export(kDriverCgm), 0);
  const std::string log = RW_Joined();
  const size_t at = log.find("beginObject(1) beginObject(");
  ASSERT_NE(at, std::string::npos) << log;
  // The raster's id is not known beforehand and is cut out of the log. The text searched for is 27
  // characters long, so the id starts at 27 and runs up to the next closing bracket.
  const std::string rid = log.substr(at + 27, log.find(')', at + 27) - at - 27);
  EXPECT_NE(rid, "1");
  EXPECT_NE(log.find("beginObject(1) beginObject(" + rid + ") drawRaster(" + rid + ") endObject(" + rid +
                     ") endObject(1)"),
            std::string::npos)
      << log;
  EXPECT_TRUE(rasterHasInfo) << "the raster carries a copy of the group's information";
  // Without a raster the render fails the export.
  OBJ_SetBounds(child, FloatBounds3D{kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMax, kEmptyBoundsMax,
                                            kEmptyBoundsMax, kEmptyBoundsMin});
  // The failing render is also the harder case for the group's state: its flags and selection must
  // be back even though no raster came out.
  EXPECT_EQ(Export(kDriverCgm), kErrMemory);
  EXPECT_EQ(OBJ_Rec<GrGroupObject>(model)->containerFlags, flags);
  EXPECT_EQ(OBJ_Selection(model), 0);
  // This log was copied after the successful CGM export, so the check concerns that run and not
  // the failed one before it.
  EXPECT_EQ(log.find("drawPolyline(2)"), std::string::npos) << "the children are in the raster";
}

}  // namespace
