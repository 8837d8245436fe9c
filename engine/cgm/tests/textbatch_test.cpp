// Texts made in batches: a drawing read with its texts made back to back
// (the pending texts of cgmtext.h) is the drawing read with each text made
// at once, to the bit, whatever element ends a batch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/cgmgen.h"
#include "engine/document/model/tabledump.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/objects/grdump.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/textformats.h"
#include "engine/document/model/textobject.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/oscharset.h"

namespace textbatch_test {

namespace {

using TextBatch = CgmDocumentTest;

// The bytes of a record in hex, so that any change shows.
template <class T>
std::string Hex(const T& v) {
  const auto* b = reinterpret_cast<const unsigned char*>(&v);
  std::string out;
  char two[3];
  for (size_t k = 0; k < sizeof v; k++) {
    std::snprintf(two, sizeof two, "%02x", b[k]);
    out += two;
  }
  return out;
}

// Every text of the tree to the bit: its box, matrix, position, bounds,
// characters, the bounds of its layout, its line offsets and its format.
void DumpTexts(GrObjectHandle first, std::string* out) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (OBJ_Type(o) == GROBJ_TEXT) {
      const auto* t = OBJ_Rec<GrTextObject>(o);
      *out += "text " + Hex(t->box) + " " + Hex(OBJ_TextMatrix3(t)) + " " + Hex(t->position) + " " +
              Hex(OBJ_Bounds(o));
      if (t->text) {
        Handle h = nullptr;
        int32_t len = 0;
        if (TE_GetText(t->text, &h, &len) == 0)
          out->append(reinterpret_cast<const char*>(SL_HandleData(h)), len * sizeof(char16_t));
        SL_DisposeHandle(h);
        *out += " " + Hex(TE_Record(t->text)->textBounds) + " " + Hex(TE_GetLineOffset(t->text, 1)) +
                Hex(TE_GetLineOffset(t->text, 32767));
        TextAttributes a;
        bool firstRun = true;
        GatherTextAttributes(o, &a, kTextAttrAll, &firstRun);
        *out += " " + Hex(a.styleInfo.style) + " " + std::to_string(a.styleInfo.paraStyleId);
      } else {
        *out += " never made";
      }
      *out += "\n";
    }
    DumpTexts(OBJ_FirstChild(o), out);
  }
}

// The document of a window: its canonical dump and its texts in full.
std::string Document(WindowRef w) {
  std::string out = DOC_DumpDocument(GetDocumentRecord(w));
  DumpTexts(GetDocRootObject(GetDocumentRecord(w)) ? GetDocRootObject(GetDocumentRecord(w)) : GetDocFirstObject(GetDocumentRecord(w)), &out);
  return out;
}

// What one import left: its status, whether it was cut, its document.
struct Read {
  int status = 0;
  bool truncated = false;
  std::string document;
};

// Imports the file with texts made in batches of `batch` into a new window
// (with layers, as the viewer's, or a bare document); `prepare` may set the
// document up first.
Read ImportWithBatch(const std::string& path, int32_t batch, bool layers,
                     const std::function<void(WindowRef)>& prepare = nullptr) {
  const int32_t was = CGM_SetTextBatchSizeForTests(batch);
  WindowRef w = layers ? OpenViewerDocument() : OpenDocumentWindow();
  if (prepare) prepare(w);
  Read r;
  r.status = ImportCgmFile(GetDocumentRecord(w), OS_PathFromUtf8(path.c_str()).c_str(), nullptr, &r.truncated);
  r.document = Document(w);
  CloseDocumentWindow(w);
  CGM_SetTextBatchSizeForTests(was);
  return r;
}

// The file read text by text and in batches (the default size, and a small
// one that fills up inside short drawings) gives the same document.
void ExpectSameInBatches(const std::string& path, bool layers,
                         const std::function<void(WindowRef)>& prepare = nullptr) {
  SCOPED_TRACE(path + (layers ? " (layers)" : " (bare)"));
  const Read one = ImportWithBatch(path, 1, layers, prepare);
  for (int32_t batch : {kCgmTextBatchSize, 3}) {
    SCOPED_TRACE(batch);
    const Read many = ImportWithBatch(path, batch, layers, prepare);
    EXPECT_EQ(one.status, many.status);
    EXPECT_EQ(one.truncated, many.truncated);
    EXPECT_EQ(one.document, many.document);
  }
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// How many texts were pending when an element of a probe ran: the handler
// of an element that leaves pending texts alone (TEXT BUNDLE INDEX, whose
// handler only sets it) is wrapped for the test.
int gMostPending = 0;
CgmElementHandler gProbed = nullptr;
int Probe(CgmReaderRecord* rec, int cls, int id) {
  gMostPending = std::max(gMostPending, static_cast<int>(rec->pendingTexts));
  return gProbed(rec, cls, id);
}
struct PendingProbe {
  PendingProbe() {
    gMostPending = 0;
    gProbed = CGM_GetElementHandler(5, 9);
    CGM_SetElementHandler(5, 9, Probe);
  }
  ~PendingProbe() { CGM_SetElementHandler(5, 9, gProbed); }
};
CgmBytes ProbeElement() { return CgmBytes().i16(1); }

CgmBytes Text(int x, int y, const std::string& s, bool final = true) {
  return CgmBytes().i16(x).i16(y).i16(final ? 1 : 0).str(s);
}
CgmBytes Alignment(int h, int v, double contH = 0, double contV = 0) {
  return CgmBytes().i16(h).i16(v).fixed(contH).fixed(contV);
}

// A picture whose texts wait for `ending` (which writes the element that
// ends their batch and what follows it): texts under changing heights,
// colours and alignments (continuous ones among them), lines between them
// (one that continues the line before a text, which the text keeps apart),
// and the probe element while texts wait. The picture's VDC extent does not
// start at the origin (or is turned), so that the picture's objects are
// moved (or turned) when it ends.
std::vector<uint8_t> PendingPicture(const std::function<void(CgmBin&)>& ending, bool close = true,
                                    const CgmBytes& extent = Points({-20, -10, 300, 300})) {
  CgmBin bin;
  bin.begin();
  bin.elem(1, 13, CgmBytes().str("Helvetica").str("Courier"));
  bin.elem(0, 3, CgmBytes().str("p")).elem(2, 1, CgmBytes().i16(1).f32(0.5f)).elem(2, 6, extent);
  bin.elem(0, 4);
  bin.elem(5, 15, CgmBytes().i16(6));
  bin.elem(4, 1, Points({0, 0, 50, 0}));
  bin.elem(4, 4, Text(10, 20, "first"));
  bin.elem(4, 1, Points({50, 0, 90, 30}));  // continues the line before the text
  bin.elem(5, 18, Alignment(4, 6, 0.25, 0.75));
  bin.elem(4, 4, Text(30, 40, "continuous"));
  bin.elem(5, 18, Alignment(2, 3)).elem(5, 15, CgmBytes().i16(9)).elem(5, 14, CgmBytes().u8(3));
  bin.elem(4, 4, Text(50, 60, "centred"));
  bin.elem(5, 9, ProbeElement());
  bin.elem(5, 10, CgmBytes().i16(2)).elem(5, 18, Alignment(4, 6, 1.0, 0.0));
  bin.elem(4, 11, Points({5, 5, 25, 15}));
  bin.elem(4, 4, Text(70, 80, "courier"));
  bin.elem(4, 1, Points({0, 100, 40, 100}));
  bin.elem(4, 1, Points({40, 100, 80, 120}));  // merged with the one before: no text between
  ending(bin);
  if (close) bin.endPicture().end();
  return bin.bytes;
}

}  // namespace

// Every CGM of the tree and the drawings the benchmarks generate (small
// ones), read text by text and in batches.
TEST_F(TextBatch, EveryDrawingReadsTheSameInBatches) {
  const std::string root = QOR_SOURCE_ROOT;
  std::vector<std::string> files;
  for (const char* folder :
       {"engine/cgm/tests/data", "engine/cgm/fuzz/corpus/fuzz_cgm_import", "engine/frontend/tests/data",
        "engine/native/fuzz/corpus/fuzz_open_dispatch", "tools/qv-render/tests/reference",
        "tools/qv-client/tests/data", "host/qorview/tests/data", "host/web/examples", "samples"}) {
    for (const auto& e : std::filesystem::directory_iterator(root + "/" + folder)) {
      const std::string p = e.path().string();
      if (p.ends_with(".cgm") || p.ends_with(".cgm.gz")) files.push_back(p);
    }
  }
  EXPECT_GE(files.size(), 40u);
  for (const auto& [share, seed] : {std::pair{0.1, 7}, {0.5, 11}, {1.0, 13}}) {
    const std::string path = Path(("generated-" + std::to_string(seed) + ".cgm").c_str());
    WriteFile(path, cgmgen::CgmGenDrawing(60000, share, seed));
    files.push_back(path);
  }
  for (const std::string& f : files) ExpectSameInBatches(f, true);
  // A document without layers takes the objects in its top-level list.
  ExpectSameInBatches(files.back(), false);
}

// Texts are pending when each kind of element that ends a batch arrives;
// the drawing is the one texts made at once give, in documents with and
// without layers.
TEST_F(TextBatch, EachElementThatEndsABatchFindsItsTextsMade) {
  using Ending = std::function<void(CgmBin&)>;
  struct Case {
    const char* name;
    Ending ending;
    bool close = true;
    std::function<void(WindowRef)> prepare = nullptr;
    CgmBytes extent = Points({-20, -10, 300, 300});
  };
  const Ending more = [](CgmBin& b) {
    b.elem(4, 4, Text(15, 25, "after")).elem(4, 1, Points({0, 0, 10, 10}));
  };
  // A document text format of the font, face and size the first texts are
  // laid out in (as a drawing read without it lays them out).
  TextStyle laidOut{};
  {
    const std::string path = Path("plain.cgm");
    WriteFile(path, PendingPicture([](CgmBin&) {}));
    WindowRef w = OpenDocumentWindow();
    ASSERT_EQ(ImportCgmFile(GetDocumentRecord(w), OS_PathFromUtf8(path.c_str()).c_str(), nullptr, nullptr), kNoErr);
    GrObjectHandle last = nullptr;  // the first text read is the last of the list
    for (GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(w)); o; o = OBJ_Header(o)->next)
      if (OBJ_Type(o) == GROBJ_TEXT) last = o;
    ASSERT_NE(last, nullptr);
    TextAttributes a;
    bool first = true;
    GatherTextAttributes(last, &a, kTextAttrAll, &first);
    laidOut = a.styleInfo.style;
    CloseDocumentWindow(w);
  }
  const auto format = [&laidOut](WindowRef w) { AddLabelTextFormat(w, laidOut); };
  const Case cases[] = {
      {"end picture", [](CgmBin&) {}},
      {"end of a turned picture", [](CgmBin&) {}, true, nullptr, Points({300, 300, 0, 0})},
      {"a second picture", [&](CgmBin& b) { b.endPicture().picture(); more(b); }},
      {"begin figure", [&](CgmBin& b) {
         b.elem(0, 8).elem(4, 11, Points({0, 0, 20, 20})).elem(0, 9);
         more(b);
       }},
      {"an application structure", [&](CgmBin& b) {
         b.elem(0, 21, CgmBytes().str("g1").str("grobject").i16(0)).elem(0, 22);
         b.elem(4, 4, Text(5, 5, "inside")).elem(0, 23);
         more(b);
       }},
      {"a layer structure", [&](CgmBin& b) {
         b.elem(0, 21, CgmBytes().str("L2").str("layer").i16(0)).elem(0, 22);
         b.elem(4, 4, Text(5, 5, "on the layer")).elem(4, 1, Points({1, 1, 9, 9})).elem(0, 23);
         more(b);
       }},
      {"a segment", [&](CgmBin& b) {
         b.elem(0, 6, CgmBytes().i16(1)).elem(4, 4, Text(5, 5, "in it")).elem(0, 7);
         more(b);
       }},
      {"clipping", [&](CgmBin& b) {
         b.elem(3, 5, Points({0, 0, 60, 60})).elem(3, 6, CgmBytes().i16(1));
         b.elem(4, 4, Text(5, 5, "clipped")).elem(3, 6, CgmBytes().i16(0));
         more(b);
       }},
      {"an escape", [&](CgmBin& b) { b.elem(6, 1, CgmBytes().i16(1).str("x")); more(b); }},
      {"append text", [&](CgmBin& b) {
         b.elem(4, 4, Text(5, 5, "two ", false)).elem(4, 6, CgmBytes().i16(1).str("runs"));
         more(b);
       }},
      {"restricted text", [&](CgmBin& b) {
         b.elem(4, 5, CgmBytes().i16(20).i16(10).i16(5).i16(5).i16(1).str("boxed"));
         more(b);
       }},
      {"a font list", [&](CgmBin& b) { b.elem(1, 13, CgmBytes().str("Times")); more(b); }},
      {"a text format matched", more, true, format},
      {"a cut file", [](CgmBin& b) {
         b.elem(4, 4, Text(5, 5, "last"));
         b.bytes.insert(b.bytes.end(), {0x40, 0x26, 0x00});  // a POLYLINE header, then nothing
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("pending.cgm");
    WriteFile(path, PendingPicture(c.ending, c.close, c.extent));
    for (bool layers : {true, false}) {
      {
        // The probe sees the texts waiting (so the case tests a batch).
        PendingProbe probe;
        ImportWithBatch(path, kCgmTextBatchSize, layers, c.prepare);
        EXPECT_EQ(gMostPending, 3);
        gMostPending = 0;
        ImportWithBatch(path, 1, layers, c.prepare);
        EXPECT_EQ(gMostPending, 0) << "text by text, none waits";
      }
      ExpectSameInBatches(path, layers, c.prepare);
    }
  }
}

}  // namespace textbatch_test
