// The key a text keeps while no element that may change it ran (cgmtext.cpp,
// the text key epoch): cases a fresh key tells apart from the kept one where
// the element that changes it is the only one between two texts that is not
// known to leave keys alone, or where no such element ran at all.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/cgm/cgmreader.h"
#include "engine/cgm/cgmtext.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/grdump.h"
#include "engine/document/textobject.h"
#include "qor_common/strings/oscharset.h"

namespace textkey_test {

namespace {

using TextKeys = CgmDocumentTest;

// One line per text of the tree, in list order (the last text read first):
// what its key makes of it (matrix, position, style, colour).
void TextLines(GrObjectHandle first, std::vector<std::string>* out) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (OBJ_Type(o) == GROBJ_TEXT) {
      const auto* t = OBJ_Rec<GrTextObject>(o);
      TextAttributes a;
      bool firstRun = true;
      GatherTextAttributes(o, &a, kTextAttrAll, &firstRun);
      out->push_back(RecordHex(OBJ_TextMatrix3(t)) + " " + RecordHex(t->position) + " " + RecordHex(a.styleInfo.style) +
                     " " + RecordHex(a.text));
    }
    TextLines(OBJ_FirstChild(o), out);
  }
}

struct Read {
  std::string document;            // the canonical dump
  std::vector<std::string> texts;  // TextLines
};

// The drawing read into a new window (a bare document, or one with layers
// as the viewer's) with the key shortcut on or off.
Read ReadWith(const std::string& path, bool shortcut, bool layers = false) {
  const bool was = CGM_SetTextKeyShortcutForTests(shortcut);
  WindowRef w = layers ? OpenViewerDocument() : OpenDocumentWindow();
  EXPECT_EQ(ImportCgmFile(w, OS_PathFromUtf8(path.c_str()).c_str(), nullptr, nullptr), kNoErr);
  Read r;
  r.document = ObjDumpDocument(GetDocumentRecord(w));
  TextLines(GetDocRootObject(w) ? GetDocRootObject(w) : GetDocFirstObject(w), &r.texts);
  CloseDocumentWindow(w);
  CGM_SetTextKeyShortcutForTests(was);
  return r;
}

// The drawing written to `path`: read with the shortcut on, it is the
// drawing every text building its key gives, and its two texts differ.
void WriteFile(const CgmBin& bin, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bin.bytes.data()), static_cast<std::streamsize>(bin.bytes.size()));
}

void ExpectTextsApartAndSame(const CgmBin& bin, const std::string& path) {
  WriteFile(bin, path);
  const Read built = ReadWith(path, false);
  const Read kept = ReadWith(path, true);
  ASSERT_EQ(built.texts.size(), 2u);
  EXPECT_NE(built.texts[0], built.texts[1]) << "the element changes the second text";
  EXPECT_EQ(kept.texts, built.texts);
  EXPECT_EQ(kept.document, built.document);
}

CgmBytes Text(int x, int y, const std::string& s) { return CgmBytes().i16(x).i16(y).i16(1).str(s); }

}  // namespace

// Elements outside the text attributes that change what a text is made
// with, each alone between two texts alike (the lines and attributes around
// it leave keys alone): a picture begun without a descriptor (its
// attributes start from the metafile's defaults), the colour selection, the
// metafile's description (the military bundle's expansion), a font's
// properties.
TEST_F(TextKeys, EachElementBeyondTheTextAttributesIsSeen) {
  using Step = std::function<void(CgmBin&)>;
  struct Case {
    const char* name;
    Step before;  // after the first picture's colour table and text colour
    Step change;
  };
  const Step none = [](CgmBin&) {};
  const Case cases[] = {
      {"a picture without a descriptor", none, [](CgmBin& b) { b.endPicture().picture(); }},
      {"the colour selection", none, [](CgmBin& b) { b.elem(2, 2, CgmBytes().i16(1)); }},
      {"the description",
       [](CgmBin& b) { b.elem(5, 35, CgmBytes().i16(kAsfCharExpansion).i16(1)).elem(5, 9, CgmBytes().i16(2)); },
       [](CgmBin& b) { b.description("MIL-D-28003A"); }},
      {"font properties", none,
       [](CgmBin& b) { b.elem(1, 21, CgmBytes().i16(1).i16(5).u8(6).i16(11).i16(1).i16(1)  // index 1
                                          .i16(6).i16(5).u8(6).i16(11).i16(1).i16(7)); }},    // weight 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CgmBin bin;
    bin.begin().elem(1, 13, CgmBytes().str("Helvetica")).picture();
    bin.elem(5, 34, CgmBytes().u8(2).u8(200).u8(0).u8(0).u8(0).u8(90).u8(0));
    bin.elem(5, 15, CgmBytes().i16(600)).elem(5, 14, CgmBytes().u8(3));
    c.before(bin);
    bin.elem(4, 4, Text(1000, 2000, "alike")).elem(4, 1, Points({0, 0, 5000, 0}));
    c.change(bin);
    bin.elem(5, 4, CgmBytes().u8(2)).elem(4, 4, Text(1000, 2000, "alike"));
    bin.endPicture().end();
    ExpectTextsApartAndSame(bin, Path("beyond.cgm"));
  }
}

// A text colour index the colour table does not define is looked up among
// the document's colours at every text, and a line's colour added between
// two texts can be the closer match: the second text must not keep the
// first one's colour. Blue (index 20, outside the table) first finds E
// (0.0025 off: the second tolerance); the line after the first text adds C
// (0.0009 off, the first tolerance; too far from E to be taken as E).
TEST_F(TextKeys, AColourLookedUpAtEveryTextIsNotKept) {
  CgmBin bin;
  bin.begin();
  bin.elem(1, 7, CgmBytes().i16(16));  // colour precision
  bin.elem(1, 10, CgmBytes().i16(1000).i16(1000).i16(1000).i16(11000).i16(11000).i16(11000));
  bin.picture();
  // E = (0.0025, 0, 1) at index 3, C = (-0.0009, 0, 1) at index 4.
  bin.elem(5, 34, CgmBytes().u8(3).i16(1025).i16(1000).i16(11000).i16(991).i16(1000).i16(11000));
  bin.elem(5, 4, CgmBytes().u8(3)).elem(4, 1, Points({0, 0, 5000, 0}));
  bin.elem(5, 14, CgmBytes().u8(20)).elem(5, 15, CgmBytes().i16(600));
  bin.elem(4, 4, Text(1000, 2000, "alike"));
  bin.elem(5, 4, CgmBytes().u8(4)).elem(4, 1, Points({0, 5000, 5000, 5000}));
  bin.elem(4, 4, Text(1000, 2000, "alike"));
  bin.endPicture().end();
  ExpectTextsApartAndSame(bin, Path("lookedup.cgm"));
}

// Drawings of random elements that may change a key or leave it alone
// (text, colour, font and alignment attributes, bundles and their flags,
// colour table entries and colour selection, font properties, pictures,
// segments and structures, lines and circles) between texts: each reads the
// same with the key shortcut on and off, in a bare document and in one with
// layers. A seed fixed, so that a failure can be read again.
TEST_F(TextKeys, RandomDrawingsReadTheSameWithTheShortcut) {
  std::mt19937 random(12345);
  const auto any = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::string path = Path("random.cgm");
  for (int drawing = 0; drawing < 150; drawing++) {
    SCOPED_TRACE(drawing);
    CgmBin b;
    b.begin();
    if (any(3) == 0) b.description(any(2) ? "MIL-D-28003A" : "other");
    b.elem(1, 13, CgmBytes().str("Helvetica").str("Courier").str("Times-Bold")).picture();
    b.elem(5, 34, CgmBytes().u8(2).u8(200).u8(0).u8(0).u8(0).u8(90).u8(0));
    for (int e = 0; e < 40; e++) {
      switch (any(26)) {
        case 0: case 1: case 2: case 3: case 4: case 5:
          b.elem(4, 4, Text(any(3000), any(3000), any(2) ? "ab" : "xyz"));
          break;
        case 6: b.elem(5, 15, CgmBytes().i16(100 + any(900))); break;
        case 7: b.elem(5, 14, CgmBytes().u8(any(25))); break;
        case 8: b.elem(5, 10, CgmBytes().i16(1 + any(4))); break;
        case 9: b.elem(5, 18, CgmBytes().i16(any(5)).i16(any(7)).fixed(0.5).fixed(0.5)); break;
        case 10: b.elem(5, 35, CgmBytes().i16(any(18)).i16(any(2))); break;
        case 11: b.elem(5, 9, CgmBytes().i16(1 + any(3))); break;
        case 12: b.elem(5, 34, CgmBytes().u8(any(6)).u8(any(256)).u8(any(256)).u8(any(256))); break;
        case 13: b.elem(2, 2, CgmBytes().i16(any(2))); break;
        case 14: b.endPicture().picture(); break;
        case 15: b.elem(5, 12, CgmBytes().fixed(0.5 + any(3) * 0.5)); break;
        case 16: b.elem(5, 16, CgmBytes().i16(any(3) - 1).i16(1).i16(1).i16(any(3) - 1)); break;
        case 17: b.elem(5, 4, CgmBytes().u8(any(25))).elem(4, 1, Points({any(99), any(99), any(99), any(99)})); break;
        case 18: b.elem(5, 23, CgmBytes().u8(any(25))).elem(4, 12, CgmBytes().i16(any(300)).i16(any(300)).i16(5)); break;
        case 19: b.elem(5, 13, CgmBytes().fixed(any(3) * 0.1)); break;
        case 20: b.elem(5, 17, CgmBytes().i16(any(4))); break;
        case 21:  // font properties: an index, a weight
          b.elem(1, 21, CgmBytes().i16(1).i16(5).u8(6).i16(11).i16(1).i16(1 + any(3))
                            .i16(6).i16(5).u8(6).i16(11).i16(1).i16(any(9)));
          break;
        case 22: b.elem(0, 21, CgmBytes().str("g").str("grobject").i16(0)).elem(0, 22); break;
        case 23: b.elem(0, 23); break;
        case 24: b.elem(0, 6, CgmBytes().i16(1 + any(3))); break;
        case 25: b.elem(0, 7); break;
      }
    }
    b.endPicture().end();
    WriteFile(b, path);
    for (bool layers : {false, true}) {
      const Read built = ReadWith(path, false, layers);
      const Read kept = ReadWith(path, true, layers);
      EXPECT_EQ(kept.document, built.document);
      EXPECT_EQ(kept.texts, built.texts);
    }
  }
}

}  // namespace textkey_test
