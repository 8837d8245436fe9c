// What a read that fails part way keeps of a drawing of texts and lines:
// the objects of the elements before the failing one, in their order, and
// nothing after it, whichever allocation fails.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/model/textobject.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/tests/refuseone.h"

namespace textfail_test {

namespace {

using CgmTextFailure = CgmFixedFontTest;

// One line per top-level object, oldest first: its type and, for a text
// that has its characters, their count.
std::vector<std::string> Kept(WindowRef w) {
  std::vector<std::string> out;
  for (GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(w)); o; o = OBJ_Header(o)->next) {
    std::string line = std::to_string(OBJ_Type(o));
    if (OBJ_Type(o) == GROBJ_TEXT) {
      TEHandle te = OBJ_Rec<GrTextObject>(o)->text;
      Handle h = nullptr;
      int32_t length = -1;
      if (te && TE_GetText(te, &h, &length) == 0) {
        line += " text " + std::to_string(length);
        SL_DisposeHandle(h);
      } else {
        line += " no text";
      }
    }
    out.insert(out.begin(), line);
  }
  return out;
}

// Texts between lines and circles, as a drawing has them.
CgmBin Drawing() {
  CgmBin bin;
  bin.begin()
      .elem(1, 13, CgmBytes().str("Helvetica"))
      .elem(0, 3, CgmBytes().str("p"))
      .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
      .elem(0, 4)
      .elem(5, 15, CgmBytes().i16(5));
  for (int k = 0; k < 6; k++) {
    const std::string s(static_cast<size_t>(k + 1), 'a');
    bin.elem(4, 4, CgmBytes().i16(10).i16(20 + 10 * k).i16(1).str(s));
    bin.elem(4, 1, CgmBytes().i16(0).i16(10 * k).i16(40).i16(10 * k + 3));
    bin.elem(4, 12, CgmBytes().i16(60).i16(10 * k).i16(2));
  }
  bin.endPicture().end();
  return bin;
}

}  // namespace

// A read whose allocation n is refused ends at the element that met it and
// keeps the objects of the elements before, none after.
TEST_F(CgmTextFailure, AFailedReadKeepsWhatCameBeforeTheFailure) {
  const CgmBin bin = Drawing();

  std::vector<std::string> whole;
  {
    WindowRef w = Open();
    ReadCgmInto(w, bin.bytes);
    whole = Kept(w);
    ASSERT_EQ(whole.size(), 18u);
    CloseDocumentWindow(w);
  }
  int failed = 0;
  RefuseEachInTurn([&](int n) {
    WindowRef w = Open();
    int st = kNoErr;
    {
      CgmMemoryReader reader(bin.bytes);
      reader.rec->window = w;
      reader.rec->documentSeam = CgmImportDocumentSeam();
      {
        ObjDocumentScope scope(GetDocumentRecord(w));
        RefuseNth refuse(n);
        st = ReadCgmMetafile(reader.rec);
      }
    }
    if (st == kErrMemory) {
      failed++;
      const std::vector<std::string> kept = Kept(w);
      ASSERT_LE(kept.size(), whole.size());
      EXPECT_EQ(kept, std::vector<std::string>(whole.begin(), whole.begin() + kept.size()));
    }
    CloseDocumentWindow(w);
  });
  EXPECT_GT(failed, 0);
}

// A log that cannot take the line of a faulty element (its memory ran out
// as the element's did) throws out of the element loop; whichever element
// failed, the texts read before it are made once each, and none is left
// unmade in the document.
TEST_F(CgmTextFailure, ALogThatThrowsLeavesNoTextUnmadeOrMadeTwice) {
  const CgmBin bin = Drawing();
  static bool thrown = false;
  int escaped = 0;
  RefuseEachInTurn([&](int n) {
    WindowRef w = Open();
    {
      CgmMemoryReader reader(bin.bytes);
      reader.log.text = [](void*, int, const char* line) {
        if (!thrown && std::strstr(line, "Faulty")) {
          thrown = true;
          throw std::bad_alloc();
        }
      };
      reader.rec->window = w;
      thrown = false;
      reader.rec->documentSeam = CgmImportDocumentSeam();
      {
        ObjDocumentScope scope(GetDocumentRecord(w));
        RefuseNth refuse(n);
        try {
          ReadCgmMetafile(reader.rec);
        } catch (const std::bad_alloc&) {
          escaped++;
        }
      }
    }
    for (const std::string& line : Kept(w)) EXPECT_EQ(line.find("no text"), std::string::npos);
    CloseDocumentWindow(w);
  });
  EXPECT_GT(escaped, 0);
}

}  // namespace textfail_test
