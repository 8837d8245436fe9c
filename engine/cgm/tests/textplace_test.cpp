// Where texts go when the element before them changes where objects go: a
// figure that collects them, a layer an InterCAP writer names. Texts read
// before the element stay where objects went before it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/textobject.h"
#include "qor_common/memory/osmemhandles.h"

namespace textplace_test {

namespace {

using CgmTextPlace = CgmFixedFontTest;

std::string Utf8(const char16_t* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n && s[i]; i++) out += static_cast<char>(s[i]);
  return out;
}

// The tree oldest first, one object a line, indented by depth: texts by
// their characters, layers by name, lines and groups by kind.
std::string Shape(GrObjectHandle first, int depth = 0) {
  std::vector<GrObjectHandle> list;
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) list.insert(list.begin(), o);
  std::string out;
  for (GrObjectHandle o : list) {
    out += std::string(static_cast<size_t>(depth) * 2, ' ');
    switch (OBJ_Type(o)) {
      case GROBJ_TEXT: {
        Handle h = nullptr;
        int32_t n = 0;
        TEHandle te = OBJ_Rec<GrTextObject>(o)->text;
        if (te && TE_GetText(te, &h, &n) == 0) {
          out += "text " + Utf8(static_cast<const char16_t*>(SL_HandleData(h)), static_cast<size_t>(n));
          SL_DisposeHandle(h);
        } else {
          out += "text never made";
        }
        break;
      }
      case GROBJ_LAYER:
        out += "layer " + Utf8(OBJ_Rec<GrLayerObject>(o)->name, kLayerNameChars);
        break;
      default:
        out += "object " + std::to_string(OBJ_Type(o));
        break;
    }
    out += "\n" + Shape(OBJ_FirstChild(o), depth + 1);
  }
  return out;
}

CgmBytes Text(int x, int y, const std::string& s) { return CgmBytes().i16(x).i16(y).i16(1).str(s); }

}  // namespace

TEST_F(CgmTextPlace, TextsGoWhereTheElementBeforeThemSends) {
  struct Case {
    const char* name;
    const char* description;
    std::function<void(CgmBin&)> change;  // between "before" and "after"
    std::string shape;
  };
  const Case cases[] = {
      {"a figure with a text in it", "",
       [](CgmBin& b) {
         b.elem(0, 8).elem(4, 4, Text(5, 5, "in")).elem(4, 11, Points({0, 0, 20, 20})).elem(0, 9);
       },
       // The figure is one path; the text read inside it is not kept.
       "layer Background\n"
       "layer Standard layer\n"
       "  text before 1\n"
       "  text before 2\n"
       "  object 8\n"
       "  text after\n"},
      {"an InterCAP layer by application data", "InterCAP CGM version 7",
       [](CgmBin& b) { b.elem(7, 2, CgmBytes().i16(-5138).str("Wiring")); },
       "layer Background\n"
       "layer Standard layer\n"
       "layer p\n"
       "  text before 1\n"
       "  text before 2\n"
       "layer Wiring\n"
       "  text after\n"},
      {"an InterCAP layer by escape", "InterCAP CGM version 7 ATA",
       [](CgmBin& b) { b.elem(6, 1, CgmBytes().i16(-4000).str("Wiring")); },
       "layer Background\n"
       "layer Standard layer\n"
       "layer p\n"
       "  text before 1\n"
       "  text before 2\n"
       "layer Wiring\n"
       "  text after\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CgmBin bin;
    bin.begin();
    if (c.description[0]) bin.description(c.description);
    bin.elem(0, 3, CgmBytes().str("p")).elem(2, 1, CgmBytes().i16(1).f32(1.0f)).elem(0, 4);
    bin.elem(5, 15, CgmBytes().i16(5));
    bin.elem(4, 4, Text(10, 20, "before 1")).elem(4, 4, Text(10, 30, "before 2"));
    c.change(bin);
    bin.elem(4, 4, Text(10, 40, "after"));
    bin.endPicture().end();
    WindowRef w = OpenViewerDocument();
    ReadCgmInto(w, bin.bytes);
    EXPECT_EQ(Shape(GetDocFirstObject(GetDocumentRecord(w))), c.shape);
    CloseDocumentWindow(w);
  }
}

}  // namespace textplace_test
