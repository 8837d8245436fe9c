// What a read leaves behind: the handles of the objects it made go with
// the document, however the read ends (whole, cut, out of memory at any
// allocation, over the import's object budget, with a log that throws).
// A handle kept by mistake is still reachable from the handle table, so
// the leak checker never reports it: the handles in use are counted.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/import/importlimits.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/tests/refuseone.h"

namespace readhandles_test {

namespace {

using ReadHandles = CgmFixedFontTest;

// `texts` texts, each followed by a line, with a height change every 7th
// and a circle every 11th (texts waiting across several batches), ending
// cut inside an element when `cut`.
CgmBin Drawing(int texts, bool cut) {
  CgmBin bin;
  bin.begin().elem(1, 13, CgmBytes().str("Helvetica"));
  bin.elem(0, 3, CgmBytes().str("p")).elem(2, 1, CgmBytes().i16(1).f32(1.0f)).elem(0, 4);
  bin.elem(5, 15, CgmBytes().i16(5));
  for (int k = 0; k < texts; k++) {
    const std::string s(static_cast<size_t>(k % 5 + 1), 'a');
    bin.elem(4, 4, CgmBytes().i16(10).i16(20 + k).i16(1).str(s));
    bin.elem(4, 1, CgmBytes().i16(0).i16(k).i16(40).i16(k + 3));
    if (k % 7 == 6) bin.elem(5, 15, CgmBytes().i16(4 + k % 3));
    if (k % 11 == 10) bin.elem(4, 12, CgmBytes().i16(60).i16(k).i16(2));
  }
  if (cut) {
    bin.elem(4, 4, CgmBytes().i16(5).i16(5).i16(1).str("last"));
    bin.bytes.insert(bin.bytes.end(), {0x40, 0x26, 0x00});  // a POLYLINE header, then nothing
    return bin;
  }
  bin.endPicture().end();
  return bin;
}

// How a read is made to end early.
struct Ending {
  int refuse = 0;                // the allocation refused (0: none)
  const char* limits = nullptr;  // the import's limits (null: no budget)
  bool logThrows = false;        // the log of a faulty element throws
  int* status = nullptr;         // where the read's status goes
};

// The handles in use once the drawing was read into a new window, ending
// as `how` says, and the window closed.
int32_t HandlesLeft(const CgmBin& bin, const Ending& how) {
  WindowRef w = OpenDocumentWindow();
  {
    CgmMemoryReader reader(bin.bytes);
    static bool thrown = false;
    thrown = false;
    if (how.logThrows) {
      reader.log.text = [](void*, int, const char* line) {
        if (!thrown && std::strstr(line, "Faulty")) {
          thrown = true;
          throw std::bad_alloc();
        }
      };
    }
    reader.rec->window = w;
    reader.rec->documentSeam = CgmImportDocumentSeam();
    {
      ObjDocumentScope scope(GetDocumentRecord(w));
      if (how.limits) EXPECT_TRUE(IMP_SetLimitsFromText(how.limits));
      std::optional<ImportScope> budget;
      if (how.limits) budget.emplace(u"limited", static_cast<int64_t>(bin.bytes.size()));
      std::optional<RefuseNth> refused;
      if (how.refuse > 0) refused.emplace(how.refuse);
      try {
        const int st = ReadCgmMetafile(reader.rec);
        if (how.status) *how.status = st;
      } catch (const std::bad_alloc&) {
      }
      refused.reset();
      budget.reset();
      IMP_ResetLimits();
    }
  }
  CloseDocumentWindow(w);
  return SL_CountHandlesInUse();
}

}  // namespace

// Whole, cut, over the object budget inside a batch of texts, and failing
// at each allocation in turn (with a log that takes the failure, and one
// that throws): closing the document frees every handle the read made.
// The handles a first read leaves (the reader's caches) are counted before.
TEST_F(ReadHandles, AReadLeavesNoHandleBehind) {
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "whole");
    const CgmBin big = Drawing(150, cut);
    const int32_t before = HandlesLeft(big, {});
    EXPECT_EQ(HandlesLeft(big, {}), before);
    for (const char* limits : {"objects=40", "objects=101", "points=300"}) {
      SCOPED_TRACE(limits);
      int st = kNoErr;
      EXPECT_EQ(HandlesLeft(big, {0, limits, false, &st}), before);
      EXPECT_EQ(st, kErrImportBudget);
    }
    const CgmBin small = Drawing(9, cut);
    for (bool logThrows : {false, true}) {
      SCOPED_TRACE(logThrows ? "the log throws" : "the log takes it");
      const int steps =
          RefuseEachInTurn([&](int n) { EXPECT_EQ(HandlesLeft(small, {n, nullptr, logThrows}), before); });
      EXPECT_GT(steps, 20) << "the read allocates";
    }
  }
}

}  // namespace readhandles_test
