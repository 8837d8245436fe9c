// The shells made ahead for pending texts (cgmtext.cpp, the batch's stock):
// memory refused while a stock is made only makes the stock shorter; the
// text that finds none makes its own shell, and the read goes on whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/grobject.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/tests/refuseone.h"

namespace textstock_test {

namespace {

using TextStock = CgmFixedFontTest;

// Refuses allocation number `refused` and notes whether it was asked for
// while shells without ids were made (object ids are suspended only there
// during a read: NewTextObjectShells).
struct RefuseNoting {
  static inline int calls = 0, refused = 0;
  static inline bool inStock = false;
  static void* Refuse() {
    inStock = (EngineStateFlags & kEngIdsSuspended) != 0;
    return nullptr;
  }
  static inline const SL_Allocator allocator = {
      [](size_t bytes) -> void* { return ++calls == refused ? Refuse() : std::malloc(bytes); },
      [](void* p, size_t bytes) -> void* { return ++calls == refused ? Refuse() : std::realloc(p, bytes); },
      [](void* p) { std::free(p); }};
};

// Object types of the top-level list, oldest first.
std::vector<int> Types(WindowRef w) {
  std::vector<int> out;
  for (GrObjectHandle o = GetDocFirstObject(w); o; o = OBJ_Header(o)->next) out.insert(out.begin(), OBJ_Type(o));
  return out;
}

}  // namespace

// Forty texts between lines, in batches of 4 (a stock is made again and
// again) and of the default size: each refusal that falls inside the making
// of a stock leaves the read whole.
TEST_F(TextStock, AStockCutShortLeavesTheReadWhole) {
  CgmBin bin;
  bin.begin().elem(1, 13, CgmBytes().str("Helvetica"));
  bin.elem(0, 3, CgmBytes().str("p")).elem(2, 1, CgmBytes().i16(1).f32(1.0f)).elem(0, 4);
  bin.elem(5, 15, CgmBytes().i16(5));
  for (int k = 0; k < 40; k++) {
    bin.elem(4, 4, CgmBytes().i16(10).i16(20 + 10 * k).i16(1).str("ab"));
    bin.elem(4, 1, CgmBytes().i16(0).i16(10 * k).i16(40).i16(10 * k + 3));
  }
  bin.endPicture().end();
  for (int32_t batch : {4, kCgmTextBatchSize}) {
    SCOPED_TRACE(batch);
    const int32_t was = CGM_SetTextBatchSizeForTests(batch);
    std::vector<int> whole;
    int inStock = 0;
    for (int n = 0;; n++) {
      SCOPED_TRACE(n);
      WindowRef w = Open();
      int st = kNoErr;
      RefuseNoting::calls = 0;
      RefuseNoting::refused = n;
      RefuseNoting::inStock = false;
      {
        CgmMemoryReader reader(bin.bytes);
        reader.rec->window = w;
        CgmInstallDocumentSeam();
        {
          ObjDocumentScope scope(GetDocumentRecord(w));
          AllocatorScope refusing(&RefuseNoting::allocator);
          st = ReadCgmMetafile(reader.rec);
        }
        CGM_SetDocumentSeam(nullptr);
      }
      const bool reached = n > 0 && RefuseNoting::calls >= n;
      if (n == 0) whole = Types(w);
      if (RefuseNoting::inStock) {
        inStock++;
        EXPECT_EQ(st, kNoErr);
        EXPECT_EQ(Types(w), whole);
      }
      CloseDocumentWindow(w);
      if (n > 0 && !reached) break;
    }
    EXPECT_GT(inStock, 0) << "a refusal fell inside a stock";
    CGM_SetTextBatchSizeForTests(was);
  }
}

}  // namespace textstock_test
