// The key a text keeps while no element that may change it ran (cgmtext.cpp,
// the text key epoch): cases a fresh key tells apart from the kept one where
// the element that changes it is the only one between two texts that is not
// known to leave keys alone, or where no such element ran at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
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

// One line per text of the tree, in list order (the last text read first):
// what its key makes of it (matrix, position, style, colour).
void TextLines(GrObjectHandle first, std::vector<std::string>* out) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (OBJ_Type(o) == GROBJ_TEXT) {
      const auto* t = OBJ_Rec<GrTextObject>(o);
      TextAttributes a;
      bool firstRun = true;
      GatherTextAttributes(o, &a, kTextAttrAll, &firstRun);
      out->push_back(Hex(OBJ_TextMatrix3(t)) + " " + Hex(t->position) + " " + Hex(a.styleInfo.style) +
                     " " + Hex(a.text));
    }
    TextLines(OBJ_FirstChild(o), out);
  }
}

struct Read {
  std::string document;            // the canonical dump
  std::vector<std::string> texts;  // TextLines
};

// The drawing read into a new window with the key shortcut on or off.
Read ReadWith(const std::string& path, bool shortcut) {
  const bool was = CGM_SetTextKeyShortcutForTests(shortcut);
  WindowRef w = OpenDocumentWindow();
  EXPECT_EQ(ImportCgmFile(w, OS_PathFromUtf8(path.c_str()).c_str(), nullptr, nullptr), kNoErr);
  Read r;
  r.document = ObjDumpDocument(GetDocumentRecord(w));
  TextLines(GetDocFirstObject(w), &r.texts);
  CloseDocumentWindow(w);
  CGM_SetTextKeyShortcutForTests(was);
  return r;
}

// The drawing written to `path`: read with the shortcut on, it is the
// drawing every text building its key gives, and its two texts differ.
void ExpectTextsApartAndSame(const CgmBin& bin, const std::string& path) {
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bin.bytes.data()), static_cast<std::streamsize>(bin.bytes.size()));
  }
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

}  // namespace textkey_test
