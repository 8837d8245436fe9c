// Texts made in batches: a drawing read with its texts made back to back
// (the pending texts of cgmtext.h) is the drawing read with each text made
// at once, to the bit, whatever element ends a batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/cgmgen.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgm/cgmtext.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/grdump.h"
#include "engine/document/layers.h"
#include "engine/document/textformats.h"
#include "engine/document/textobject.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/oscharset.h"

namespace textbatch_test {

namespace {

using TextBatch = CgmDocumentTest;

// Every text of the tree to the bit, one line each: its box, matrix,
// position, bounds, characters, the bounds of its layout, its line offsets,
// its style, colour and format.
void DumpTexts(GrObjectHandle first, std::string* out) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (OBJ_Type(o) == GROBJ_TEXT) {
      const auto* t = OBJ_Rec<GrTextObject>(o);
      *out += "text " + RecordHex(t->box) + " " + RecordHex(OBJ_TextMatrix3(t)) + " " + RecordHex(t->position) + " " +
              RecordHex(OBJ_Bounds(o));
      if (t->text) {
        Handle h = nullptr;
        int32_t len = 0;
        if (TE_GetText(t->text, &h, &len) == 0)
          out->append(reinterpret_cast<const char*>(SL_HandleData(h)), len * sizeof(char16_t));
        SL_DisposeHandle(h);
        *out += " " + RecordHex(TE_Record(t->text)->textBounds) + " " + RecordHex(TE_GetLineOffset(t->text, 1)) +
                RecordHex(TE_GetLineOffset(t->text, 32767));
        TextAttributes a;
        bool firstRun = true;
        GatherTextAttributes(o, &a, kTextAttrAll, &firstRun);
        *out += " " + RecordHex(a.styleInfo.style) + " " + RecordHex(a.text) + " " +
                std::to_string(a.styleInfo.paraStyleId);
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
  std::string out = ObjDumpDocument(GetDocumentRecord(w));
  DumpTexts(GetDocRootObject(w) ? GetDocRootObject(w) : GetDocFirstObject(w), &out);
  return out;
}

// What one import left: its status, whether it was cut, its document.
struct Read {
  int status = 0;
  bool truncated = false;
  std::string document;
};

// Imports the file with texts made in batches of `batch` into a new window
// (with layers, as the viewer's, or a bare document), with or without the
// shortcut that keeps a text's key while no element may change it; `prepare`
// may set the document up first.
Read ImportWithBatch(const std::string& path, int32_t batch, bool layers,
                     const std::function<void(WindowRef)>& prepare = nullptr,
                     bool keyShortcut = true) {
  const int32_t was = CGM_SetTextBatchSizeForTests(batch);
  const bool shortcutWas = CGM_SetTextKeyShortcutForTests(keyShortcut);
  WindowRef w = layers ? OpenViewerDocument() : OpenDocumentWindow();
  if (prepare) prepare(w);
  Read r;
  r.status = ImportCgmFile(w, OS_PathFromUtf8(path.c_str()).c_str(), nullptr, &r.truncated);
  r.document = Document(w);
  CloseDocumentWindow(w);
  CGM_SetTextBatchSizeForTests(was);
  CGM_SetTextKeyShortcutForTests(shortcutWas);
  return r;
}

// The file read text by text, every text building its key, and in batches
// (the default size, and a small one that fills up inside short drawings)
// with texts keeping the key of the text before while nothing may change it,
// gives the same document.
void ExpectSameInBatches(const std::string& path, bool layers,
                         const std::function<void(WindowRef)>& prepare = nullptr) {
  SCOPED_TRACE(path + (layers ? " (layers)" : " (bare)"));
  const Read one = ImportWithBatch(path, 1, layers, prepare, false);
  for (int32_t batch : {kCgmTextBatchSize, 3}) {
    SCOPED_TRACE(batch);
    const Read many = ImportWithBatch(path, batch, layers, prepare, true);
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
    ASSERT_EQ(ImportCgmFile(w, OS_PathFromUtf8(path.c_str()).c_str(), nullptr, nullptr), kNoErr);
    GrObjectHandle last = nullptr;  // the first text read is the last of the list
    for (GrObjectHandle o = GetDocFirstObject(w); o; o = OBJ_Header(o)->next)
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

// A text keeps the key of the text before it while only elements that leave
// keys alone ran between them. Two texts alike (same point, same characters)
// with each element that may change a key between them, among elements that
// leave keys alone: the document is the one every text building its key
// gives, and the second text differs from the first wherever the element
// changed what it is made with.
TEST_F(TextBatch, EachElementThatMayChangeATextKeyIsSeenBetweenTwoTexts) {
  using Step = std::function<void(CgmBin&)>;
  struct Case {
    const char* name;
    Step change;
    bool differs = true;  // false: the element changes nothing a text is made with
    Step before = nullptr;
    const char* description = nullptr;
  };
  const auto open = [](CgmBin& b) {
    b.elem(0, 3, CgmBytes().str("p")).elem(2, 1, CgmBytes().i16(1).f32(0.5f));
    b.elem(2, 6, Points({-20, -10, 300, 300})).elem(0, 4);
  };
  const auto asf = [](int flag, int value) {
    return [flag, value](CgmBin& b) { b.elem(5, 35, CgmBytes().i16(flag).i16(value)); };
  };
  const Case cases[] = {
      {"text bundle index", [](CgmBin& b) { b.elem(5, 9, CgmBytes().i16(2)); }, true,
       asf(kAsfCharExpansion, 1), "MIL-D-28003A"},
      {"text font index", [](CgmBin& b) { b.elem(5, 10, CgmBytes().i16(2)); }},
      {"text precision", [](CgmBin& b) { b.elem(5, 11, CgmBytes().i16(2)); }, false},
      {"character expansion", [](CgmBin& b) { b.elem(5, 12, CgmBytes().fixed(1.5)); }},
      {"character spacing", [](CgmBin& b) { b.elem(5, 13, CgmBytes().fixed(0.2)); }},
      {"text colour", [](CgmBin& b) { b.elem(5, 14, CgmBytes().u8(4)); }},
      {"character height", [](CgmBin& b) { b.elem(5, 15, CgmBytes().i16(9)); }},
      {"character orientation",
       [](CgmBin& b) { b.elem(5, 16, CgmBytes().i16(-3).i16(4).i16(4).i16(3)); }},
      {"text path", [](CgmBin& b) { b.elem(5, 17, CgmBytes().i16(1)); }},
      {"text alignment", [](CgmBin& b) { b.elem(5, 18, Alignment(2, 1)); }},
      {"character set index", [](CgmBin& b) { b.elem(5, 19, CgmBytes().i16(2)); }, false},
      {"alternate character set index", [](CgmBin& b) { b.elem(5, 20, CgmBytes().i16(2)); },
       false},
      {"the colour table entry of the text colour",
       [](CgmBin& b) { b.elem(5, 34, CgmBytes().u8(3).u8(10).u8(200).u8(30)); }},
      {"the text colour taken from the bundle", asf(kAsfTextColour, 1)},
      {"the font taken from the bundle", asf(kAsfTextFont, 1), true,
       [](CgmBin& b) { b.elem(5, 10, CgmBytes().i16(2)); }},
      {"the expansion taken from the bundle", asf(kAsfCharExpansion, 1), true,
       [](CgmBin& b) { b.elem(5, 9, CgmBytes().i16(2)); }, "MIL-D-28003A"},
      {"a font list",
       [](CgmBin& b) { b.elem(1, 13, CgmBytes().str("Helvetica-Bold").str("Helvetica")); }},
      {"a defaults replacement",
       [](CgmBin& b) {
         CgmBin defaults;
         defaults.elem(5, 15, CgmBytes().i16(12));
         b.elem(1, 12, CgmBytes().append(CgmBytes{defaults.bytes}));
       }},
      {"a second picture", [&open](CgmBin& b) { b.endPicture(); open(b); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CgmBin bin;
    bin.begin();
    if (c.description) bin.description(c.description);
    // (Fonts differ in their faces: the tests have no font list.)
    bin.elem(1, 13, CgmBytes().str("Helvetica").str("Helvetica-Bold"));
    open(bin);
    bin.elem(5, 34, CgmBytes().u8(0).u8(255).u8(255).u8(255).u8(0).u8(0).u8(0).u8(200).u8(0).u8(0)
                        .u8(0).u8(90).u8(0).u8(0).u8(0).u8(160));
    bin.elem(5, 15, CgmBytes().i16(6)).elem(5, 14, CgmBytes().u8(3));
    if (c.before) c.before(bin);
    bin.elem(4, 4, Text(10, 20, "alike"));
    bin.elem(4, 1, Points({0, 0, 50, 0})).elem(5, 4, CgmBytes().u8(2));
    bin.elem(4, 12, CgmBytes().i16(60).i16(60).i16(5)).elem(5, 23, CgmBytes().u8(1));
    c.change(bin);
    bin.elem(5, 3, CgmBytes().fixed(2)).elem(4, 11, Points({5, 5, 25, 15}));
    bin.elem(5, 28, CgmBytes().fixed(2)).elem(4, 4, Text(10, 20, "alike"));
    bin.endPicture().end();
    const std::string path = Path("keys.cgm");
    WriteFile(path, bin.bytes);
    const Read built = ImportWithBatch(path, kCgmTextBatchSize, true, nullptr, false);
    const Read kept = ImportWithBatch(path, kCgmTextBatchSize, true, nullptr, true);
    EXPECT_EQ(built.status, kNoErr);
    EXPECT_EQ(built.document, kept.document);
    // The texts' lines: the second one read comes first.
    std::vector<std::string> texts;
    for (size_t at = kept.document.find("\ntext "); at != std::string::npos;
         at = kept.document.find("\ntext ", at + 1))
      texts.push_back(kept.document.substr(at + 1, kept.document.find('\n', at + 1) - at - 1));
    ASSERT_EQ(texts.size(), 2u);
    if (c.differs) EXPECT_NE(texts[0], texts[1]);
    else EXPECT_EQ(texts[0], texts[1]);
  }
}

// The objects of texts take their ids in element order, as texts made at
// once take them, with texts and other objects interleaved across many
// batches, some ended by an element that makes the texts waiting, others
// full (their shells are made ahead of the texts).
TEST_F(TextBatch, ObjectIdsFollowTheElementsAcrossBatches) {
  CgmBin bin;
  bin.begin();
  bin.elem(0, 3, CgmBytes().str("p")).elem(2, 6, Points({0, 0, 1000, 1000})).elem(0, 4);
  bin.elem(5, 15, CgmBytes().i16(6));
  for (int k = 0; k < 150; k++) {
    bin.elem(4, 4, Text(10, 5 * k, "t" + std::to_string(k)));
    if (k % 3 == 0) bin.elem(4, 1, Points({500, 5 * k, 520, 5 * k}));
    if (k % 7 == 0) bin.elem(4, 12, CgmBytes().i16(700).i16(5 * k).i16(3));
    if (k % 40 == 39) bin.elem(6, 1, CgmBytes().i16(1).str("x"));  // ends the batch
  }
  bin.endPicture().end();
  const std::string path = Path("ids.cgm");
  WriteFile(path, bin.bytes);
  // The ids of the objects in element order (each list holds its newest
  // first), and how many are texts.
  struct Ids {
    std::vector<int32_t> ids;
    int texts = 0;
  };
  const auto read = [&path](int32_t batch) {
    const int32_t was = CGM_SetTextBatchSizeForTests(batch);
    WindowRef w = OpenViewerDocument();
    EXPECT_EQ(ImportCgmFile(w, OS_PathFromUtf8(path.c_str()).c_str(), nullptr, nullptr), kNoErr);
    Ids out;
    std::function<void(GrObjectHandle)> walk = [&](GrObjectHandle first) {
      std::vector<GrObjectHandle> list;
      for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) list.insert(list.begin(), o);
      for (GrObjectHandle o : list) {
        if (OBJ_Type(o) == GROBJ_LAYER) {
          walk(OBJ_FirstChild(o));
          continue;
        }
        out.ids.push_back(OBJ_Header(o)->id);
        out.texts += OBJ_Type(o) == GROBJ_TEXT;
      }
    };
    walk(GetDocFirstObject(w));
    CloseDocumentWindow(w);
    CGM_SetTextBatchSizeForTests(was);
    return out;
  };
  const Ids once = read(1);
  EXPECT_EQ(once.texts, 150);
  EXPECT_TRUE(std::is_sorted(once.ids.begin(), once.ids.end()));
  EXPECT_EQ(std::adjacent_find(once.ids.begin(), once.ids.end()), once.ids.end());
  for (int32_t batch : {kCgmTextBatchSize, 3}) {
    SCOPED_TRACE(batch);
    const Ids batched = read(batch);
    EXPECT_EQ(batched.texts, 150);
    EXPECT_EQ(batched.ids, once.ids);
  }
}

}  // namespace textbatch_test
