// Whole native files of every band, built from the format's tables, opened
// through the engine's open path: what each band reads and installs, the
// compressed form, protected files, and damaged files refused whole.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "engine/document/model/callout.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/native/fileformat.h"
#include "engine/native/filesettings.h"
#include "engine/native/nativeblock.h"
#include "engine/native/nativeheader.h"
#include "engine/native/nativeread.h"
#include "engine/native/opendispatch.h"
#include "engine/native/tests/nativefixture.h"
#include "engine/native/tests/nattest.h"

namespace {

using natfix::W;

// The stream of every fixture: the background layer holding group 20, the
// standard layer holding group 10 (edit lock 1) with group 11 inside it and
// an empty record between; for bands from 1792 on inside root group 1.
void Stream(W& w, uint32_t v, bool wide) {
  if (v >= 1792) natfix::Group(w, v, 1);
  natfix::Layer(w, 3, u"Hintergrund", 0x04, 2, wide);
  natfix::Group(w, v, 20);
  natfix::End(w);
  natfix::End(w);
  natfix::Layer(w, 2, u"Zeichnung", 0x1E, 1, wide);
  w.u16(0xFF01);  // edit lock 1 from here to the next layer
  natfix::Group(w, v, 10, 0);
  w.u16(0xF915);
  w.u16(0xFD00).i32(0);  // a hatching fill with a definition: state only
  for (int i = 0; i < 6; ++i) w.f32(0);
  w.color(0, 0, 0, 1, 2, 1).color(0, 0, 0, 0, -2, 1);
  for (int i = 0; i < 9; ++i) w.f32(i % 4 == 0 ? 1.0f : 0.0f);
  natfix::Group(w, v, 11, v >= 1792 ? 0x10 : 0);
  natfix::End(w);
  natfix::End(w);
  natfix::End(w);
  if (v >= 1792) natfix::End(w);
}

natfix::File Fixture(uint32_t v, bool wide = false) {
  natfix::File f(v);
  f.wide = wide;
  natfix::StandardTables(f);
  W& views = f.Table(kSlotViews);
  views.i32(2);
  natfix::View(views, 1, u"Iso", wide);
  natfix::View(views, 2, u"Top", wide);
  views.i32(2);
  f.Table(kSlotPageSetup).i16(612).i16(792).i16(1).i16(50);
  if (v >= 1792) {
    W& refs = f.Table(kSlotFileReferences);
    refs.i32(1).i32(3).i16(1).i16(3).i32(1234);
    refs.u16(2024).u8(5).u8(6).u8(7).u8(8).u8(9).u8(2).u16(500);
    refs.i16(2).text(u"parts/pump.cgm", wide);
    refs.u8(1).u8(2).f32(3).u8(4).u8(5).u8(6).u8(7).i32(8).i32(9).i16(10).f32(11).i16(12).i16(13);
  }
  W& ports = f.Table(kSlotViewPorts);
  ports.i32(1).str(u"Overview", wide).f32(1).f32(2).f32(30).f32(40).i32(2);
  ports.str(u"Zeichnung", wide).i32(5).str(u"Hintergrund", wide).i32(2);
  W& formats = f.Table(kSlotTextFormats);
  formats.i32(1);
  natfix::TextFormat(formats, v, 1, u"Body", wide);
  natfix::TextAttributes(formats);
  if (v >= 1536) {
    W& styles = f.Table(kSlotCalloutStyles);
    styles.i32(2);
    natfix::CalloutStyle(styles, v, 1, u"Normal", wide);
    natfix::CalloutStyle(styles, v, 2, u"BOM", wide);
  }
  if (v >= 2594) {
    W& named = f.Table(kSlotNamedEntries);
    named.i32(1).i32(4).color(0, 1, 0, 0, -4, 1).str(u"Valve", wide).i32(0);
  }
  natfix::Font(f.Table(kSlotFonts).i32(1), 3, u"Fixture Sans", wide);
  f.Table(kSlotTrailer).i32(4).u32(0xCAFEF00D);
  Stream(f.Table(kSlotObjectStream), v, wide);
  return f;
}

class Bands : public nattest::NativeWindowsTest {
 protected:
  static int WindowCount() {
    int n = 0;
    for (WindowRef w = Win_FrontWindow(WIN_KIND_DOCUMENT); w; w = Win_NextWindow(w, WIN_KIND_DOCUMENT)) ++n;
    return n;
  }
};

GrObjectHandle Layer(DocumentRecord* doc, int i) {
  GrObjectHandle l = doc->objects.drawing;
  while (l && i-- > 0) l = OBJ_Header(l)->next;
  return l;
}

TEST_F(Bands, EveryBandOpensIntoADocument) {
  struct Case {
    uint32_t version;
    bool wide;
  } cases[] = {{1280, false}, {1536, false}, {1616, false}, {1792, false}, {1793, false},
               {2565, false}, {2594, false}, {2594, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + (c.wide ? " wide" : ""));
    int status = -1;
    DocumentRecord* doc = ReadBytes(Fixture(c.version, c.wide).Build(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(doc, nullptr);
    const NativeFileHeader* h = NAT_Header(doc->nativeHeader);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->version, c.version);
    EXPECT_STREQ(h->creatorTag, "Fixture 1.0");

    // The layers (the file holds them last to first), renamed as the
    // engine names its standard layers, and their objects.
    GrObjectHandle standard = Layer(doc, 0), background = Layer(doc, 1);
    ASSERT_EQ(OBJ_Type(standard), GROBJ_LAYER);
    ASSERT_EQ(OBJ_Type(background), GROBJ_LAYER);
    EXPECT_EQ(Layer(doc, 2), nullptr);
    EXPECT_EQ(OBJ_Rec<GrLayerObject>(standard)->kind, kLayerStandard);
    EXPECT_NE(std::u16string(OBJ_Rec<GrLayerObject>(standard)->name), u"Zeichnung");
    EXPECT_EQ(OBJ_Rec<GrLayerObject>(standard)->active, 1);
    EXPECT_EQ(OBJ_Rec<GrLayerObject>(standard)->exportable, 1);
    EXPECT_EQ(OBJ_Rec<GrLayerObject>(background)->printable, 0);
    EXPECT_EQ(OBJ_Rec<GrLayerObject>(background)->color[2], 30);
    EXPECT_EQ(OBJ_Header(standard)->parent, nullptr);
    GrObjectHandle g10 = OBJ_FirstChild(standard);
    ASSERT_EQ(OBJ_Type(g10), GROBJ_GROUP);
    EXPECT_EQ(OBJ_Header(g10)->id, 10);
    EXPECT_EQ(OBJ_Header(g10)->editLock, 1);
    EXPECT_EQ(OBJ_Header(g10)->parent, standard);
    GrObjectHandle g11 = OBJ_FirstChild(g10);
    ASSERT_NE(g11, nullptr);
    EXPECT_EQ(OBJ_Header(g11)->editLock, 1);  // the state carries into nested lists
    EXPECT_EQ(OBJ_Rec<GrGroupObject>(g11)->containerFlags, c.version >= 1792 ? 0x10 : 0);
    GrObjectHandle g20 = OBJ_FirstChild(background);
    ASSERT_NE(g20, nullptr);
    EXPECT_EQ(OBJ_Header(g20)->editLock, 0);  // reset by its layer record
    if (c.version >= 1792) {
      ASSERT_NE(doc->objects.root, nullptr);
      EXPECT_EQ(OBJ_Header(doc->objects.root)->id, 1);
      EXPECT_EQ(OBJ_FirstChild(doc->objects.root), standard);
    }

    // The document block.
    EXPECT_EQ(doc->prefs.grid.spacing, 5.0f);
    EXPECT_EQ(doc->prefs.grid.flags[2], 1);
    EXPECT_EQ(doc->prefs.grid.flagB, 1);
    EXPECT_EQ(doc->prefs.window.zoom, 2.0f);
    EXPECT_EQ(doc->prefs.window.unitCode, 512);
    EXPECT_EQ(doc->prefs.line.miterLimit, 6);
    EXPECT_EQ(doc->prefs.background.color[2], 202);
    EXPECT_EQ(doc->prefs.thickThin.thickPen, c.version >= 1536 ? 11 : 1);
    EXPECT_EQ(doc->prefs.window.extent.maxY, c.version >= 1792 ? 10.0f : -1e31f);
    EXPECT_EQ(doc->prefs.viewOptions, c.version >= 1792 ? 1 : 0);
    EXPECT_EQ(CountPens(&doc->tables), 5);
    EXPECT_EQ(doc->currentView, 2);
    EXPECT_NE(doc->pageSetup, nullptr);
    EXPECT_EQ(SL_GetHandleSize(doc->viewPortList), kViewPortHeaderSize + 2 * kViewPortLayerSize);
    EXPECT_EQ(CountFileReferences(doc->fileReferences), c.version >= 1792 ? 1 : 0);
    EXPECT_EQ(SL_GetHandleSize(doc->nativeBlock), 4);
    EXPECT_EQ(CountNamedEntries(&doc->tables), c.version >= 2594 ? 1 : 0);
  }
  EXPECT_EQ(WindowCount(), 8);
}

TEST_F(Bands, DocumentBlockDetails) {
  int status = -1;
  DocumentRecord* doc = OpenBytes(Fixture(2594, true).Build(), &status, "details.qor");
  ASSERT_EQ(status, 0);
  const FileReferenceEntry& ref = FileReferenceEntries(doc->fileReferences)[0];
  EXPECT_EQ(ref.key, 3);
  EXPECT_EQ(ref.state, kFileRefMissing);
  EXPECT_EQ(ref.date.dayOfWeek, 2);
  EXPECT_EQ(ref.date.milliseconds, 500);
  // A relative path in the file is made absolute against the file's own.
  EXPECT_EQ(OS_PathToUtf8(ref.file->path), Path("parts/pump.cgm"));
  ASSERT_NE(ref.settings, nullptr);
  EXPECT_EQ(OSM_GetPtrSize(ref.settings), static_cast<int32_t>(sizeof(FileSettings2)));
  ViewPortHeader port;
  std::memcpy(&port, SL_HandleData(doc->viewPortList), sizeof(port));
  EXPECT_EQ(std::u16string(port.keyName), u"Overview");
  EXPECT_EQ(std::u16string(port.name), u"qorvp_1");
  EXPECT_EQ(port.rect.maxY, 30.0f);
  EXPECT_EQ(port.layerCount, 2u);
}

TEST_F(Bands, AStreamEndingEarly) {
  // The stream ends before its first object: nothing to show from 1792 on,
  // an empty drawing before (with the engine's standard layers).
  for (uint32_t v : {1536u, 2594u}) {
    SCOPED_TRACE(v);
    natfix::File f = Fixture(v);
    f.slots[kSlotObjectStream] = f.body.size();
    f.body.u8(0);  // one byte: no whole tag
    int status = -1;
    DocumentRecord* doc = OpenBytes(f.Build(), &status);
    if (v >= 1792) {
      EXPECT_EQ(status, kErrEndOfData);
      EXPECT_EQ(doc, nullptr);
    } else {
      ASSERT_EQ(status, 0);
      EXPECT_EQ(CountLayers(doc), 2);
      EXPECT_EQ(OBJ_FirstChild(GetStandardLayer(doc)), nullptr);
    }
  }
  // A stream cut inside a record keeps the objects before it.
  natfix::File f = Fixture(2594);
  f.slots[kSlotObjectStream] = f.body.size();
  natfix::Group(f.body, 2594, 1);
  natfix::Layer(f.body, 2, u"A", 0x06, 1, false);
  natfix::End(f.body);
  f.body.u16(0xF900).i32(5);  // a layer record cut short
  int status = -1;
  DocumentRecord* doc = ReadBytes(f.Build(), &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(OBJ_Header(GetStandardLayer(doc))->id, 2);
}

TEST_F(Bands, DamagedFilesAreRefusedWhole) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int status;
  };
  std::vector<Case> cases;
  {
    natfix::File f = Fixture(2594);
    f.slots[kSlotPens] = 1 << 30;  // past the end of the file
    cases.push_back({"offset past the end", f.Build(), kErrBadFile});
  }
  {
    natfix::File f = Fixture(2594);
    f.slots[kSlotViews] = 100;  // inside the fixed part
    cases.push_back({"offset inside the header", f.Build(), kErrBadFile});
  }
  {
    natfix::File f = Fixture(2594);
    f.slots[kSlotObjectStream] = 0;
    cases.push_back({"no object stream", f.Build(), kErrBadFile});
  }
  {
    natfix::File f = Fixture(1536);
    f.Table(kSlotFileReferences).i32(0);
    cases.push_back({"referenced files below 1792", f.Build(), kErrBadFile});
  }
  {
    natfix::File f = Fixture(2594);
    f.slots[kSlotObjectStream] = f.body.size();
    natfix::Layer(f.body, 2, u"A", 0x06, 1, false);
    natfix::End(f.body);
    natfix::End(f.body);
    cases.push_back({"layers where the root group is due", f.Build(), kErrBadFile});
  }
  {
    natfix::File f = Fixture(2594);
    f.slots[kSlotObjectStream] = f.body.size();
    natfix::Group(f.body, 2594, 1);
    f.body.u16(0xF913);
    cases.push_back({"the reserved record", f.Build(), kErrBadHandle});
  }
  {
    natfix::File f = Fixture(2594);
    f.slots[kSlotObjectStream] = f.body.size();
    natfix::Group(f.body, 2594, 1);
    f.body.u16(0xF777);
    cases.push_back({"an unknown record", f.Build(), kErrUnknownRecord});
  }
  {
    natfix::File f = Fixture(2594);
    f.slots[kSlotObjectStream] = f.body.size();
    natfix::Group(f.body, 2594, 1);
    natfix::Layer(f.body, 2, u"A", 0x06, 1, false);
    f.body.u16(0xFB00).i32(1);  // an animation block: read by the animation module
    cases.push_back({"a record of a kind not read here", f.Build(), kErrUnknownRecord});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int status = 0;
    EXPECT_EQ(OpenBytes(c.bytes, &status), nullptr);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(WindowCount(), 0);  // no partial document stays
  }
}

// What a file makes is paid from the import's budget before it is made,
// and lists nest no deeper than the document's walks are built for: past
// either the open fails whole with the limit's status.
TEST_F(Bands, TheImportBudgetAndNestingHold) {
  auto withStream = [](auto add) {
    natfix::File f = Fixture(2594);
    f.slots[kSlotObjectStream] = f.body.size();
    natfix::Group(f.body, 2594, 1);
    natfix::Layer(f.body, 2, u"A", 0x06, 1, false);
    add(f.body);
    natfix::End(f.body);
    natfix::End(f.body);
    return f.Build();
  };
  const auto polyline = [](W& w, int32_t points) {
    natfix::PolylineHead(w, 0xF902, 7, points, {0, 0});
    for (int32_t i = 0; i < points; ++i) natfix::Point(w, {float(i), 1}, false);
  };
  const std::vector<uint8_t> deep = withStream([](W& w) {
    for (int i = 0; i < kImportMaxNesting + 5; ++i) natfix::Group(w, 2594, 100 + i);
    for (int i = 0; i < kImportMaxNesting + 5; ++i) natfix::End(w);
  });
  const std::vector<uint8_t> manyObjects = withStream([&](W& w) {
    for (int i = 0; i < 6; ++i) polyline(w, 1);
  });
  const std::vector<uint8_t> manyPoints = withStream([&](W& w) { polyline(w, 40); });
  const struct {
    const char* what;
    const std::vector<uint8_t>& bytes;
    const char* limits;
    int status;
  } cases[] = {
      {"lists nested too deep", deep, "", kErrImportTooDeep},
      {"more objects than the budget", manyObjects, "objects=6", kErrImportBudget},
      {"a path of more points than the budget", manyPoints, "points=30", kErrImportBudget},
      {"the same within the budget", manyPoints, "points=45,objects=9", kNoErr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(IMP_SetLimitsFromText(c.limits));
    int status = -1;
    DocumentRecord* doc = OpenBytes(c.bytes, &status);
    IMP_ResetLimits();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(doc != nullptr, c.status == kNoErr);
    EXPECT_EQ(WindowCount(), c.status == kNoErr ? 1 : 0);  // a failed open leaves no window
    while (WindowRef w = Win_FrontWindow(WIN_KIND_DOCUMENT)) CloseDocumentWindow(w);
  }
}

// A file cut anywhere, or with any one byte of its tables changed, is read
// to a status without reading past the bytes it has (the sanitizer build
// watches); a cut inside the block or the tables never opens as complete.
TEST_F(Bands, CutOrChangedFilesStopCleanly) {
  const std::vector<uint8_t> whole = Fixture(2594, true).Build();
  const size_t streamAt = natfix::Word(whole.data() + 72 + 4 * kSlotObjectStream, true);
  WindowRef w = NewUntitledDocumentWindow();
  for (size_t cut = 0; cut < whole.size(); cut += 5) {
    nattest::MemFile f(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
    const int status = ReadNativeDocument(f.get(), GetDocumentRecord(w), true);
    if (cut <= streamAt) {
      EXPECT_NE(status, 0) << cut;
    }
  }
  for (size_t at = 72; at < streamAt; at += 3) {
    std::vector<uint8_t> changed = whole;
    changed[at] ^= 0xA5;
    nattest::MemFile f(changed);
    ReadNativeDocument(f.get(), GetDocumentRecord(w), true);
  }
  CloseDocumentWindow(w);
}

TEST_F(Bands, CompressedFilesInflateToTheSameDocument) {
  const std::vector<uint8_t> plain = Fixture(2594).Build();
  uLongf size = compressBound(plain.size() - 72);
  std::vector<uint8_t> packed(size);
  ASSERT_EQ(compress2(packed.data(), &size, plain.data() + 72, plain.size() - 72, 9), Z_OK);
  packed.resize(size);
  W z;
  z.raw(std::vector<uint8_t>(plain.begin(), plain.begin() + 72));
  z.b[3] = 'Z';
  z.u32(static_cast<uint32_t>(plain.size() - 72)).raw(packed);
  int status = -1;
  DocumentRecord* a = ReadBytes(plain, &status, "plain.qor");
  ASSERT_EQ(status, 0);
  DocumentRecord* b = ReadBytes(z.b, &status, "packed.qor");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(NAT_Header(b->nativeHeader)->magic, kCompressedMagic);
  EXPECT_EQ(ObjDumpTree(b->objects.drawing), ObjDumpTree(a->objects.drawing));

  W lying = z;  // a length the stream cannot hold
  lying.put32(72, 0x7FFFFFFF);
  EXPECT_EQ(OpenBytes(lying.b, &status), nullptr);
  EXPECT_EQ(status, kErrBadFile);
  W broken = z;
  broken.b[80] ^= 0xFF;
  EXPECT_EQ(OpenBytes(broken.b, &status), nullptr);
  EXPECT_EQ(status, kErrMemory);
}

// A model state block: no referenced file, no
// assembly, node changes or texts; the model seen straight on.
void ModelState(W& w, uint32_t version, int32_t number) {
  w.u16(0xFC00).i32(0).i32(0).i32(0).i32(0).i32(0);
  w.u16(0).u16(50).i32(1).i32(3);
  if (version >= 2565) w.i32(-256).color(0, 0, 0, 1, 1, 1);
  w.f32(72).i32(1);
  for (int i = 0; i < 9; ++i) w.f64(i % 4 == 0 ? 1 : 0);
  w.i32(2).i32(number).f32(0).f32(0).f32(0).u16(902);
}

// Files of 1792 keep the pieces of one model side by side, each with the
// model's state: they are gathered into one model group, which the 3D view
// opens on. A model alone keeps its group. Later versions are read as they
// are.
TEST_F(Bands, PiecesOfOneModelAreGatheredIntoAModelGroup) {
  static GrObjectHandle opened;
  NAT_SetOpen3DViewProc([](DocumentRecord*, GrObjectHandle g) {
    opened = g;
    return 0;
  });
  for (uint32_t v : {1792u, 2594u}) {
    SCOPED_TRACE(v);
    natfix::File f = Fixture(v);
    f.slots[kSlotObjectStream] = f.body.size();
    W& w = f.body;
    natfix::Group(w, v, 1);
    natfix::Layer(w, 2, u"Zeichnung", 0x1E, 1, false);
    for (int32_t id : {30, 31, 32}) {  // 32 comes first in the layer
      ModelState(w, v, id == 32 ? 9 : 5);
      natfix::Group(w, v, id, kContainerModelView, true);
      natfix::End(w);
    }
    natfix::End(w);
    natfix::End(w);
    opened = nullptr;
    int status = -1;
    DocumentRecord* doc = ReadBytes(f.Build(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(doc, nullptr);
    GrObjectHandle first = OBJ_FirstChild(Layer(doc, 0));
    ASSERT_NE(first, nullptr);
    GrObjectHandle second = OBJ_Header(first)->next;
    ASSERT_NE(second, nullptr);
    if (v > 1792) {
      // As stored: three model groups, the view on the last one read.
      EXPECT_EQ(OBJ_Header(first)->id, 32);
      ASSERT_NE(MVS_State(OBJ_ModelState(second)), nullptr);
      EXPECT_EQ(MVS_State(OBJ_ModelState(second))->modelNumber, 5);
      ASSERT_NE(OBJ_Header(second)->next, nullptr);
      EXPECT_NE(OBJ_ModelState(OBJ_Header(second)->next), nullptr);
      EXPECT_EQ(opened, first);
      continue;
    }
    // The model alone takes the first free number and stays the one
    // measured through its model.
    EXPECT_EQ(OBJ_Header(first)->id, 32);
    ASSERT_NE(MVS_State(OBJ_ModelState(first)), nullptr);
    EXPECT_EQ(MVS_State(OBJ_ModelState(first))->modelNumber, 1);
    EXPECT_EQ(OBJ_Rec<GrGroupObject>(first)->containerFlags, kContainerModelView | kContainerModelParent);
    // The two pieces move into a new model group with the next number.
    EXPECT_EQ(OBJ_Type(second), GROBJ_3DGROUP);
    EXPECT_EQ(OBJ_Header(second)->next, nullptr);
    EXPECT_EQ(OBJ_Rec<GrGroupObject>(second)->containerFlags, kContainerModelParent);
    ASSERT_NE(MVS_State(OBJ_ModelState(second)), nullptr);
    EXPECT_EQ(MVS_State(OBJ_ModelState(second))->modelNumber, 2);
    int pieces = 0;
    for (GrObjectHandle p = OBJ_FirstChild(second); p; p = OBJ_Header(p)->next, ++pieces) {
      EXPECT_EQ(OBJ_Type(p), GROBJ_GROUP);
      EXPECT_EQ(OBJ_ModelState(p), nullptr);
      EXPECT_EQ(OBJ_Rec<GrGroupObject>(p)->containerFlags & kContainerModelView, 0);
    }
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(opened, first);
  }
  NAT_SetOpen3DViewProc(nullptr);
}

TEST_F(Bands, ProtectedFilesNeedTheirPassword) {
  natfix::File f = Fixture(1792);
  f.header.password = "valve";
  const std::vector<uint8_t> bytes = f.Build();
  int status = 0;
  NAT_SetHostPassword("other");
  EXPECT_EQ(OpenBytes(bytes, &status), nullptr);
  EXPECT_EQ(status, kErrPassword);
  NAT_SetHostPassword("valve");
  EXPECT_NE(OpenBytes(bytes, &status), nullptr);
  EXPECT_EQ(status, 0);
}

TEST_F(Bands, OlderVersionsGoToTheOlderReader) {
  int status = 0;
  std::vector<uint8_t> v4 = natfix::Header768(1027, 0, "v4");
  v4.resize(2048, 0);
  static int calls;
  calls = 0;
  NAT_SetOlderNativeReader([](DocumentRecord*, FileRecord*, uint32_t version, bool) {
    calls += version == 1027;
    return 0;
  });
  EXPECT_NE(OpenBytes(v4, &status), nullptr);
  NAT_SetOlderNativeReader(nullptr);
  EXPECT_EQ(calls, 1);
  // Put back, the engine's own reader reads the file: nothing in it.
  EXPECT_NE(OpenBytes(v4, &status), nullptr);
  EXPECT_EQ(calls, 1);
}

// Files of 2565 and later realign callout labels stored with the
// vertical code 5.
TEST_F(Bands, CalloutLabelsAlignedWithCode5AreRealigned) {
  Handle h = NewDocumentWithLayers();
  DocumentRecord* doc = DOC_Record(h);
  {
    ObjDocumentScope scope(doc);
    GrObjectHandle callout = NewCalloutObject(1);
    const FloatPoint3D a{0, 0, 0}, b{10, 10, 0};
    const SegmentStyle s{3, 1, kNoKey};
    AddChildren(callout, NewLineObject(&a, &b, &s), false);
    TextAttributes attrs{};
    InitTextAttributes(&attrs);
    attrs.vAlign = 5;
    AddChildren(callout, NewTextObject(&b, nullptr, u"7", &attrs), true);
    OBJ_Rec<GrTextObject>(FindCalloutText(callout))->vAlign = 5;
    AddToLayer(GetStandardLayer(doc), callout);
    NAT_FixCalloutAlignment(doc);
    EXPECT_EQ(OBJ_Rec<GrTextObject>(FindCalloutText(callout))->vAlign, 2);
  }
  DisposeDocumentRecord(h);
}

}  // namespace
