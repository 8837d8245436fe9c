// Detection of the encoding of files (plain and gzip), the import entry into
// a document, and the element loop's status rules.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/cgm/cgminterp.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/import/importsettings.h"
#include "engine/document/model/layers.h"
#include "qor_common/gdi/geometry/georects.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/oscharset.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

void WriteGzip(const std::string& path, const std::vector<uint8_t>& bytes) {
  gzFile gz = gzopen(path.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(gz);
}

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::u16string Wide(const std::string& s) { return OS_PathFromUtf8(s.c_str()); }

// The smallest metafile: BEGIN and END METAFILE, 6 bytes.
std::vector<uint8_t> Tiny() { return CgmBin().begin("").end().bytes; }

}  // namespace

using CgmImport = CgmDocumentTest;

TEST_F(CgmImport, DetectionTable) {
  const std::string fixtures = QOR_TEST_DATA;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool gzip;
    int status;
    int16_t encoding;
    bool gzipped;
  };
  std::vector<uint8_t> plain = ReadFile(fixtures + "/plot-binary.cgm");
  std::vector<uint8_t> clear = Text("\r\n\n  \tbegmf 'x';\nENDMF;\n" + std::string(200, ' '));
  const Case cases[] = {
      {"binary", plain, false, kNoErr, kCgmEncodingBinary, false},
      {"clear lower case after blank lines", clear, false, kNoErr, kCgmEncodingClearText, false},
      {"clear with underscore", Text("BEG_MF 'x'; ENDMF;"), false, kNoErr, kCgmEncodingClearText, false},
      {"clear other keyword", Text("BEGNF 'x';" + std::string(200, ' ')), false, kErrBadArg, -1, false},
      {"gzip binary", plain, true, kNoErr, kCgmEncodingBinary, true},
      {"gzip clear text", clear, true, kNoErr, kCgmEncodingClearText, true},
      // Minimal metafiles are shorter than 128 bytes, compressed or not.
      {"tiny binary", Tiny(), false, kNoErr, kCgmEncodingBinary, false},
      {"tiny gzip", Tiny(), true, kNoErr, kCgmEncodingBinary, true},
      {"first command not BEGIN METAFILE", CgmBin().end().begin().bytes, false, kErrBadArg, -1, false},
      {"not CGM", Text("%PDF-1.4 something else entirely"), false, kErrBadArg, -1, false},
      {"empty", {}, false, kErrEndOfData, -1, false},
  };
  for (const Case& c : cases) {
    std::string path = Path("detect.cgm");
    if (c.gzip)
      WriteGzip(path, c.bytes);
    else
      WriteFile(path, c.bytes);
    int16_t encoding = 0;
    bool gzipped = true;
    EXPECT_EQ(DetectCgmEncoding(Wide(path).c_str(), &encoding, &gzipped), c.status) << c.name;
    EXPECT_EQ(encoding, c.encoding) << c.name;
    EXPECT_EQ(gzipped, c.gzipped) << c.name;
  }
}

TEST_F(CgmImport, GzipAndPlainFilesReadAlike) {
  const std::string fixtures = QOR_TEST_DATA;
  std::string names[2] = {fixtures + "/plot-binary.cgm", fixtures + "/plot-binary.cgm.gz"};
  std::u16string descriptions[2];
  for (int k = 0; k < 2; k++) {
    WindowRef w = Open();
    bool truncated = true;
    ASSERT_EQ(ImportCgmFile(GetDocumentRecord(w), Wide(names[k]).c_str(), nullptr, &truncated), kNoErr);
    EXPECT_FALSE(truncated);
    DocumentRecord* doc = GetDocumentRecord(w);
    ASSERT_NE(doc->metafileDescription, nullptr);
    descriptions[k] = static_cast<const char16_t*>(SL_HandleData(doc->metafileDescription));
    EXPECT_EQ(doc->metafileVersion, 3);
    EXPECT_TRUE(doc->imported);
    CloseDocumentWindow(w);
  }
  EXPECT_NE(descriptions[0].find(u"GNU libplot"), std::u16string::npos);
  EXPECT_EQ(descriptions[0], descriptions[1]);
}

// The document side belongs to the records an import makes: a reader made
// after an import, without it, stores nothing in the document of its window.
TEST_F(CgmImport, OnlyTheImportsOwnRecordsReachTheDocument) {
  const std::string path = std::string(QOR_TEST_DATA) + "/plot-binary.cgm";
  WindowRef imported = Open();
  ASSERT_EQ(ImportCgmFile(GetDocumentRecord(imported), Wide(path).c_str(), nullptr, nullptr), kNoErr);
  ASSERT_NE(GetDocumentRecord(imported)->metafileDescription, nullptr);

  WindowRef bare = Open();
  const int32_t version = GetDocumentRecord(bare)->metafileVersion;
  CgmMemoryReader reader(ReadFile(path));
  reader.rec->window = bare;
  {
    ObjDocumentScope scope(GetDocumentRecord(bare));
    EXPECT_EQ(ReadCgmMetafile(reader.rec), kNoErr);
  }
  EXPECT_EQ(reader.rec->documentSeam, nullptr);
  EXPECT_EQ(GetDocumentRecord(bare)->metafileDescription, nullptr);
  EXPECT_EQ(GetDocumentRecord(bare)->metafileVersion, version);
  CloseDocumentWindow(bare);
  CloseDocumentWindow(imported);
}

TEST_F(CgmImport, LargeGzipStreamsAreReadOnTheFly) {
  // The memory copy is skipped above a limit; lowering it shows the other
  // path reads the same elements.
  const std::string fixtures = QOR_TEST_DATA;
  int64_t saved = gCgmGzMemoryLimit;
  gCgmGzMemoryLimit = 100;
  CgmReaderRecord* rec = nullptr;
  ASSERT_EQ(NewCgmReader(kCgmEncodingBinary, &rec), kNoErr);
  ASSERT_EQ(OpenCgmStream(rec, Wide(fixtures + "/plot-binary.cgm.gz").c_str(), true), kNoErr);
  EXPECT_FALSE(rec->stream.inMemory);
  EXPECT_EQ(ReadCgmMetafile(rec), kNoErr);
  EXPECT_FALSE(rec->truncated);
  EXPECT_EQ(rec->lastClass, 0);
  EXPECT_EQ(rec->lastId, 2);
  CloseCgmStream(rec);
  DisposeCgmReader(rec);
  gCgmGzMemoryLimit = saved;
}

TEST_F(CgmImport, NotCgmAndMissingFiles) {
  WindowRef w = Open();
  std::string path = Path("text.cgm");
  WriteFile(path, Text("hello, this is not a metafile at all"));
  EXPECT_EQ(ImportCgmFile(GetDocumentRecord(w), Wide(path).c_str(), nullptr, nullptr), kErrBadArg);
  EXPECT_NE(ImportCgmFile(GetDocumentRecord(w), Wide(Path("missing.cgm")).c_str(), nullptr, nullptr), kNoErr);
  EXPECT_FALSE(GetDocumentRecord(w)->imported);
}

namespace import_test_boxes {

// Every object's box in the tree, owned lists (children and sub-objects)
// before the next sibling; the bytes, so that any change shows.
void CollectBoxes(GrObjectHandle first, std::vector<FloatBounds3D>* out) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    out->push_back(OBJ_Bounds(o));
    CollectBoxes(OBJ_FirstChild(o), out);
  }
}

bool SameBytes(const FloatBounds3D& a, const FloatBounds3D& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace import_test_boxes

// The import measures only containers at the end and keeps the boxes the
// reader gave each object it finished: they must be the boxes a measuring
// of the whole drawing gives, for files of every element and writer.
TEST_F(CgmImport, BoxesAfterOpenAreThoseMeasuredAfresh) {
  using namespace import_test_boxes;
  const std::string root = QOR_SOURCE_ROOT;
  const char* files[] = {
      "engine/cgm/tests/data/allelm01.cgm",
      "engine/cgm/tests/data/gnuplot-labels.cgm",
      "engine/cgm/tests/data/gnuplot-rotated.cgm",
      "engine/cgm/tests/data/gnuplot.cgm",
      "engine/cgm/tests/data/gradients.cgm",
      "engine/cgm/tests/data/plot-binary.cgm",
      "engine/cgm/tests/data/plot-clear.cgm",
      "engine/cgm/tests/data/plot-v1.cgm",
      "engine/cgm/fuzz/corpus/fuzz_cgm_import/sample.cgm",
      "engine/cgm/fuzz/corpus/fuzz_cgm_import/twin-pic-binary.cgm",
      "engine/cgm/fuzz/corpus/fuzz_cgm_import/twin-graph-clear.cgm",
      "engine/frontend/tests/data/callouts.cgm",
      "engine/frontend/tests/data/objects.cgm",
      "tools/qv-render/tests/reference/plot-fills.cgm",
      "tools/qv-render/tests/reference/plot-markers.cgm",
      "tools/qv-render/tests/reference/plot-text-placed.cgm",
      "tools/qv-render/tests/reference/gnuplot-hatch.cgm",
      "host/qorview/tests/data/parts.cgm",
      "host/web/examples/catalogue.cgm",
      // Pieces starting just off the end of the line they continue.
      "engine/native/fuzz/corpus/fuzz_open_dispatch/cgm-joined-lines.cgm",
  };
  for (const char* name : files) {
    WindowRef w = OpenViewerDocument();
    ASSERT_EQ(ImportCgmFile(GetDocumentRecord(w), Wide(root + "/" + name).c_str(), nullptr, nullptr), kNoErr) << name;
    GrObjectHandle top = GetDocRootObject(GetDocumentRecord(w));
    ASSERT_NE(top, nullptr) << name;
    std::vector<FloatBounds3D> opened, measured;
    CollectBoxes(top, &opened);
    UpdateObjectBounds(top, nullptr, kBoundsSubObjectsApart);
    CollectBoxes(top, &measured);
    ASSERT_EQ(opened.size(), measured.size()) << name;
    EXPECT_GT(opened.size(), 3u) << name;
    int differ = 0;
    for (size_t k = 0; k < opened.size(); k++) differ += !SameBytes(opened[k], measured[k]);
    EXPECT_EQ(differ, 0) << name;
    CloseDocumentWindow(w);
  }
}

// ---- the loop's statuses -------------------------------------------------------------------

namespace {

int gHandlerStatus = 0;
int gHandlerCalls = 0;
int TestHandler(CgmReaderRecord*, int, int) {
  gHandlerCalls++;
  return gHandlerStatus;
}

struct LoopResult {
  int status;
  bool truncated;
  int stopStatus;
  std::vector<std::string> lines;
  int calls;
};

LoopResult RunLoop(const CgmBin& bin) {
  CgmMemoryReader reader(bin.bytes);
  gHandlerCalls = 0;
  int status = ReadCgmMetafile(reader.rec);
  return {status, reader.rec->truncated, reader.rec->stopStatus, reader.lines, gHandlerCalls};
}

}  // namespace

// A CGM file a document references keeps the reader's settings in force
// when it was referenced.
TEST(CgmLoop, ReferencedFilesCaptureTheSettingsInForce) {
  SetImportSettingsCapture(2, CGM_CaptureImportSettings);
  CgmReaderOptions saved = *CGM_ReaderSettings();
  CgmReaderOptions& now = *CGM_ReaderSettings();
  now.backgroundMode = 2;
  now.userScale = 2.5f;
  now.patternSwitch = 0;
  now.hatchSwitch = 1;
  now.elementSwitches = 0x0000FF0Fu;
  now.defaultRestrictedTextType = 3;
  now.pictureToImport = 4;
  now.defaultCap = 2;
  now.defaultJoin = 1;
  now.textHeightFactor = 1.25f;
  Ptr block = nullptr;
  ASSERT_EQ(NewImportSettings(&block, 2), kNoErr);
  *CGM_ReaderSettings() = saved;
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(OSM_GetPtrSize(block), static_cast<int32_t>(sizeof(FileSettings2)));
  const FileSettings2& v = *static_cast<const FileSettings2*>(block);
  EXPECT_EQ(v.b, 2);
  EXPECT_EQ(v.c, 2.5f);
  EXPECT_EQ(v.d, 0);
  EXPECT_EQ(v.e, 1);
  EXPECT_EQ(v.h, 0x0000FF0F);
  EXPECT_EQ(v.i, 3);
  EXPECT_EQ(v.j, 4);
  EXPECT_EQ(v.k, 1.25f);
  EXPECT_EQ(v.l, 2);
  EXPECT_EQ(v.m, 1);
  FreeImportSettings(block, 2);
  SetImportSettingsCapture(2, nullptr);
}

TEST(CgmLoop, StatusRules) {
  // MESSAGE (7/1) is carried by a test handler whose status the table sets.
  CgmElementHandler saved = CGM_GetElementHandler(7, 1);
  CGM_SetElementHandler(7, 1, TestHandler);
  CgmBin bin;
  bin.begin().elem(7, 1, CgmBytes().i16(0).str("a")).elem(7, 1, CgmBytes().i16(0).str("b")).end();
  struct Case {
    int handlerStatus;
    int loopStatus;
    bool truncated;
    size_t faultyLines;
    int calls;
  };
  const Case cases[] = {
      {kNoErr, kNoErr, false, 0, 2},
      {kErrCgmParamsExhausted, kNoErr, false, 2, 2},  // logged, reading goes on
      {kErr3DImportFailed, kNoErr, false, 2, 2},      // a handler's own failure: goes on
      {kErrBadHandle, kNoErr, false, 2, 2},
      {kErrBadFile, kNoErr, true, 1, 1},               // unreadable from here: stops, said so
      {kErrMemory, kErrMemory, false, 1, 1},           // fails the import
      {-60, -60, false, 1, 1},
  };
  for (const Case& c : cases) {
    gHandlerStatus = c.handlerStatus;
    LoopResult r = RunLoop(bin);
    EXPECT_EQ(r.status, c.loopStatus) << c.handlerStatus;
    EXPECT_EQ(r.truncated, c.truncated) << c.handlerStatus;
    EXPECT_EQ(r.lines.size(), c.faultyLines) << c.handlerStatus;
    EXPECT_EQ(r.calls, c.calls) << c.handlerStatus;
    for (const std::string& line : r.lines)
      EXPECT_EQ(line, std::string("Faulty element (Class, No., Size):") + std::string(31, ' ') +
                          "  7   1     4");
  }
  CGM_SetElementHandler(7, 1, saved);
}

TEST(CgmLoop, DecoderFailures) {
  // A parameter that runs past its element: faulty, next element read.
  LoopResult pastEnd = RunLoop(CgmBin().begin().elem(4, 12, CgmBytes().i16(1)).version(2).end());
  EXPECT_EQ(pastEnd.status, kNoErr);
  EXPECT_FALSE(pastEnd.truncated);
  ASSERT_EQ(pastEnd.lines.size(), 1u);
  EXPECT_NE(pastEnd.lines[0].find("  4  12     2"), std::string::npos);

  // VDC integer precision 8 cannot be read: reading stops there.
  LoopResult vdc8 = RunLoop(CgmBin().begin().elem(3, 1, CgmBytes().i16(8)).version(2).end());
  EXPECT_EQ(vdc8.status, kNoErr);
  EXPECT_TRUE(vdc8.truncated);
  EXPECT_EQ(vdc8.stopStatus, kErrBadFile);

  // COLOUR MODEL 2 likewise, with one faulty line.
  LoopResult model = RunLoop(CgmBin().begin().elem(1, 19, CgmBytes().i16(2)).version(2).end());
  EXPECT_TRUE(model.truncated);
  ASSERT_EQ(model.lines.size(), 1u);
  EXPECT_NE(model.lines[0].find("  1  19     2"), std::string::npos);

  // A metafile without END METAFILE: read to the end, one faulty line for
  // the failed header with the last element's numbers.
  LoopResult cut = RunLoop(CgmBin().begin().version(2));
  EXPECT_EQ(cut.status, kNoErr);
  EXPECT_TRUE(cut.truncated);
  ASSERT_EQ(cut.lines.size(), 1u);
  EXPECT_NE(cut.lines[0].find("  1   1     2"), std::string::npos);

  // A long form cut inside its partition.
  CgmBin partial = CgmBin().begin();
  partial.elem(4, 1, CgmBytes().i16(1).i16(2).i16(3).i16(4), 2);
  partial.bytes.resize(partial.bytes.size() - 3);
  LoopResult cutLong = RunLoop(partial);
  EXPECT_EQ(cutLong.status, kNoErr);
  EXPECT_TRUE(cutLong.truncated);
}

// A run of arcs on one circle grows one object after it was measured; a file
// that stops inside the run must still leave it the box of the whole run.
TEST_F(CgmImport, AnArcRunTheFileStopsInsideIsMeasuredWhole) {
  CgmBin bin = CgmBin().begin().picture();
  bin.elem(4, 15, Points({0, 0, 1, 0, 0, 1, 5})).elem(4, 15, Points({0, 0, 0, 1, -1, 0, 5}));
  const std::string path = Path("arc-run-cut.cgm");
  WriteFile(path, bin.bytes);
  WindowRef w = Open();
  bool truncated = false;
  ASSERT_EQ(ImportCgmFile(GetDocumentRecord(w), Wide(path).c_str(), nullptr, &truncated), kNoErr);
  EXPECT_TRUE(truncated);
  std::vector<GrObjectHandle> arcs;  // the run is one object of both arcs
  WalkObjects(GetDocFirstObject(GetDocumentRecord(w)), [](GrObjectHandle o, uint32_t, void* found) {
    if (OBJ_Type(o) == GROBJ_ELLIPSE) static_cast<std::vector<GrObjectHandle>*>(found)->push_back(o);
    return true;
  }, kWalkEverything | kWalkAll, &arcs);
  ASSERT_EQ(arcs.size(), 1u);
  GrObjectHandle arc = arcs[0];
  const FloatBounds3D kept = OBJ_Bounds(arc);
  RecomputeObjectBounds(arc);
  EXPECT_TRUE(import_test_boxes::SameBytes(kept, OBJ_Bounds(arc)))
      << "kept from " << kept.minX << ", measured from " << OBJ_Bounds(arc).minX;
  CloseDocumentWindow(w);
}

// A metafile cut before its end gives the document its layers back as a
// complete one does; the layer that receives the objects must still be
// measured with them, not keep the box it had before.
TEST_F(CgmImport, ALayerACutFileFillsIsMeasuredWithItsObjects) {
  CgmBin bin = CgmBin().begin().picture();
  bin.elem(4, 7, Points({0, 0, 100, 0, 100, 50, 0, 50}));
  const std::string path = Path("polygon-cut.cgm");
  WriteFile(path, bin.bytes);
  WindowRef w = OpenViewerDocument();
  bool truncated = false;
  ASSERT_EQ(ImportCgmFile(GetDocumentRecord(w), Wide(path).c_str(), nullptr, &truncated), kNoErr);
  EXPECT_TRUE(truncated);
  GrObjectHandle polygon = nullptr;
  WalkObjects(GetDocFirstObject(GetDocumentRecord(w)), [](GrObjectHandle o, uint32_t, void* found) {
    if (OBJ_Type(o) != GROBJ_LAYER) *static_cast<GrObjectHandle*>(found) = o;
    return true;
  }, kWalkEverything | kWalkAll, &polygon);
  ASSERT_NE(polygon, nullptr);
  GrObjectHandle layer = OBJ_Header(polygon)->parent;
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(OBJ_Type(layer), GROBJ_LAYER);
  const FloatBounds3D kept = OBJ_Bounds(layer);
  const FloatBounds3D object = OBJ_Bounds(polygon);
  EXPECT_LT(object.minX, object.maxX);
  EXPECT_LE(kept.minX, object.minX);
  EXPECT_GE(kept.maxX, object.maxX);
  EXPECT_LE(kept.minY, object.minY);
  EXPECT_GE(kept.maxY, object.maxY);
  CloseDocumentWindow(w);
}

// With invariants checked, the import counts that every direct solid fill it
// gave was noted; fills in a direct colour the document held before are not
// the import's, and a document keeps them untouched by a read that gives none.
TEST_F(CgmImport, DirectFillsTheDocumentHeldBeforeAreLeftAlone) {
  WindowRef w = OpenViewerDocument();
  FloatPoint3D corners[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  GrObjectHandle held = NewRectangleObject(corners, 1, -256);
  const ColorSpec odd = {{0.123f, 0.456f, 0.789f, 0}, kColorRefRGB, 1};
  FillSpec fill;
  InitFillSpec(&fill);
  SetFillSpecSolid(&fill, &odd);
  SetObjectFillSpec(held, &fill);
  AddChildren(GetDocFirstObject(GetDocumentRecord(w)), held, false);
  const std::string path = Path("hollow.cgm");
  CgmBin bin = CgmBin().begin().picture();
  bin.elem(4, 7, Points({0, 0, 100, 0, 100, 50, 0, 50})).endPicture().end();
  WriteFile(path, bin.bytes);
  ASSERT_EQ(ImportCgmFile(GetDocumentRecord(w), Wide(path).c_str(), nullptr, nullptr), kNoErr);
  int direct = 0;
  WalkObjects(GetDocFirstObject(GetDocumentRecord(w)), [](GrObjectHandle o, uint32_t, void* count) {
    if (OBJ_HasDrawHeader(OBJ_Type(o)) && OBJ_Fill(o)->kind == kFillSolid &&
        OBJ_Fill(o)->color.reference == kColorRefRGB)
      ++*static_cast<int*>(count);
    return true;
  }, kWalkEverything | kWalkAll, &direct);
  EXPECT_EQ(direct, 1);
  CloseDocumentWindow(w);
}

// The layer's children are `read` objects followed by `held`, the one it
// held before the read, each naming the layer as parent and linked back to
// the one before it.
namespace {
void ExpectLinkedInFront(GrObjectHandle layer, GrObjectHandle held, int read) {
  int count = 0;
  GrObjectHandle previous = nullptr;
  for (GrObjectHandle o = OBJ_FirstChild(layer); o; previous = o, o = OBJ_Header(o)->next) {
    EXPECT_EQ(OBJ_Header(o)->parent, layer) << "object " << count;
    EXPECT_EQ(OBJ_Header(o)->previous, previous) << "object " << count;
    count++;
  }
  EXPECT_EQ(count, read + 1);
  EXPECT_EQ(previous, held);
}
}  // namespace

// A single picture's objects go to the document's active layer, in front of
// what it held, each linked to it as its parent; the picture's own layer is
// gone and the layer is measured with them.
TEST_F(CgmImport, ASinglePictureFillsTheActiveLayerWithLinkedObjects) {
  WindowRef w = OpenViewerDocument();
  DocumentRecord* doc = GetDocumentRecord(w);
  GrObjectHandle layer = GetActiveLayer(doc);
  ASSERT_NE(layer, nullptr);
  FloatPoint3D corners[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  GrObjectHandle held = NewRectangleObject(corners, 1, -256);
  AddChildren(layer, held, false);
  int layersBefore = 0;
  for (GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(w)); o; o = OBJ_Header(o)->next) layersBefore++;
  const std::string path = Path("three-polygons.cgm");
  CgmBin bin = CgmBin().begin().picture();
  bin.elem(4, 7, Points({0, 0, 100, 0, 100, 50, 0, 50}))
      .elem(4, 7, Points({200, 0, 300, 0, 300, 50}))
      .elem(4, 1, Points({0, 400, 50, 450}))
      .endPicture()
      .end();
  WriteFile(path, bin.bytes);
  ASSERT_EQ(ImportCgmFile(GetDocumentRecord(w), Wide(path).c_str(), nullptr, nullptr), kNoErr);
  int layersAfter = 0;
  for (GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(w)); o; o = OBJ_Header(o)->next) {
    EXPECT_EQ(OBJ_Type(o), GROBJ_LAYER);
    layersAfter++;
  }
  EXPECT_EQ(layersAfter, layersBefore);
  ASSERT_EQ(GetActiveLayer(doc), layer);
  ExpectLinkedInFront(layer, held, 3);
  const FloatBounds3D box = OBJ_Bounds(layer);
  FloatBounds3D drawn = kEmptyFloatBounds3D;
  for (GrObjectHandle o = OBJ_FirstChild(layer); o; o = OBJ_Header(o)->next) {
    const FloatBounds3D ob = OBJ_Bounds(o);
    GEO_UnionBounds3D(&drawn, &ob, &drawn);
  }
  EXPECT_TRUE(import_test_boxes::SameBytes(box, drawn));
  CloseDocumentWindow(w);
}

// However the read ends and whether or not the measuring after it runs,
// a single picture's objects end up in the active layer, each naming it as
// parent, in front of what it held.
TEST_F(CgmImport, ASinglePicturesObjectsNameTheirLayerHoweverTheReadEnds) {
  struct Case {
    const char* name;
    bool endPicture, endMetafile, boundsSuspended;
  };
  const Case cases[] = {{"complete", true, true, false},
                        {"cut after the picture", true, false, false},
                        {"cut inside the picture", false, false, false},
                        {"not measured", true, true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    WindowRef w = OpenViewerDocument();
    DocumentRecord* doc = GetDocumentRecord(w);
    GrObjectHandle layer = GetActiveLayer(doc);
    ASSERT_NE(layer, nullptr);
    FloatPoint3D corners[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    GrObjectHandle held = NewRectangleObject(corners, 1, -256);
    AddChildren(layer, held, false);
    const std::string path = Path("fold-ends.cgm");
    CgmBin bin = CgmBin().begin().picture();
    bin.elem(4, 7, Points({0, 0, 100, 0, 100, 50, 0, 50}))
        .elem(4, 7, Points({200, 0, 300, 0, 300, 50}))
        .elem(4, 1, Points({0, 400, 50, 450}));
    if (k.endPicture) bin.endPicture();
    if (k.endMetafile) bin.end();
    WriteFile(path, bin.bytes);
    const int32_t savedFlags = EngineStateFlags;
    if (k.boundsSuspended) EngineStateFlags |= kEngBoundsSuspended;
    const int status = ImportCgmFile(GetDocumentRecord(w), Wide(path).c_str(), nullptr, nullptr);
    EngineStateFlags = savedFlags;
    ASSERT_EQ(status, kNoErr);
    ASSERT_EQ(GetActiveLayer(doc), layer);
    ExpectLinkedInFront(layer, held, 3);
    CloseDocumentWindow(w);
  }
}

// A document without layers holds its drawing in its top-level list: a
// second metafile read into it adds its objects after those of the first.
TEST_F(CgmImport, ADocumentWithoutLayersKeepsWhatItHeld) {
  WindowRef w = Open();
  const std::string path = Path("one-polygon.cgm");
  CgmBin bin = CgmBin().begin().picture();
  bin.elem(4, 7, Points({0, 0, 100, 0, 100, 50, 0, 50})).endPicture().end();
  WriteFile(path, bin.bytes);
  for (int read = 1; read <= 2; read++) {
    ASSERT_EQ(ImportCgmFile(GetDocumentRecord(w), Wide(path).c_str(), nullptr, nullptr), kNoErr);
    int count = 0;
    for (GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(w)); o; o = OBJ_Header(o)->next) {
      EXPECT_NE(OBJ_Type(o), GROBJ_LAYER);
      EXPECT_EQ(OBJ_Header(o)->parent, nullptr);
      count++;
    }
    EXPECT_EQ(count, read);
  }
  CloseDocumentWindow(w);
}
