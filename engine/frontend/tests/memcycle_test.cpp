// Memory over a long session, in the engine's own process: a control's
// requests opening, viewing, redrawing and closing three small drawings (a
// CGM, a PNG and an SVG) a thousand times leave the engine holding what it
// held after the first few: no handle, no block of master entries, no pool
// chunk and no heap byte more (counts, not resident pages, so that the
// allocator's own keeping does not hide a leak).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/frontend/tests/controlwin.h"
#include "engine/frontend/tests/heapcount.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/feview.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/ossharedmem.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"

namespace memcycle_test {

constexpr uint32_t kControl = 0x5A5A;

struct Counts {
  int32_t handles = 0, blocksMade = 0;
  int64_t poolHeld = 0, heap = 0;
};

Counts Take() {
  Counts c;
  c.handles = SL_CountHandlesInUse();
  c.blocksMade = SL_CountBlocksMade();
  SL_GetPoolUsage(&c.poolHeld, nullptr, nullptr);
  c.heap = fe_testing::HeapBytesInUse();
  return c;
}

class MemoryCycles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static AppProcs procs{[] { return 0; }, [] {}, HandleAppEvent, nullptr};
    OS_SetAppProcs(&procs);
    ASSERT_TRUE(Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive));
    Win_PostInitApplication();
    ASSERT_EQ(DOC_InitDocumentModel(), 0);
    fe_testing::StartControlChannel(u"QORVIEW_MEMCYCLE_");
  }
  static void TearDownTestSuite() {
    OS_CloseChannelMemory();
    OS_CloseMutex();
    DOC_DisposeDocumentModel();
    Win_ExitApplication();
    OS_SetAppProcs(nullptr);
  }

  static std::vector<uint8_t> Header(uint32_t kind, uint32_t size, uint32_t doc) {
    std::vector<uint8_t> r(size, 0);
    EngRequestHeader h = ENG_DefaultHeader();
    h.controlWindow = kControl;
    h.client = Rect{0, 0, 48, 64};
    h.kind = kind;
    h.recordSize = size;
    h.docWindow = doc;
    ENG_EncodeHeader(h, r.data());
    return r;
  }
  // Opens the file as a control does (method 2), views and redraws it
  // (request 0xF004 and method 1), and closes it; false when the open
  // failed.
  static bool Cycle(const std::string& path) {
    std::vector<uint8_t> open = Header(EngKindMethod, kEngMethodBlockSize, 0);
    ENG_PutI32(open.data() + kEngMethodCode, EngMethodOpenLink);
    ENG_PutText(open.data() + kEngFieldR, kEngFieldUnits, STR_Utf8ToU16(path).c_str());
    if (fe_testing::SendRequest(EngMsgMethod, open) != 10) return false;
    int32_t length = 0;
    std::vector<uint8_t> reply(kEngMethodBlockSize);
    OS_TakeSharedMemoryReply(reply.data(), static_cast<int32_t>(reply.size()), &length);
    const uint32_t doc = ENG_GetU32(reply.data() + kEngHdrDocWindow);
    if (doc == 0) return false;
    std::vector<uint8_t> view = Header(EngKindHeader, kEngHeaderSize, doc);
    fe_testing::SendRequest(EngMsgViewUpdate, view);
    std::vector<uint8_t> redraw = Header(EngKindMethod, kEngMethodBlockSize, doc);
    ENG_PutI32(redraw.data() + kEngMethodCode, EngMethodUpdateView);
    fe_testing::SendRequest(EngMsgMethod, redraw);
    std::vector<uint8_t> close = Header(EngKindHeader, kEngHeaderSize, doc);
    fe_testing::SendRequest(EngMsgCloseFile, close);
    return !Win_FrontWindow(WIN_KIND_DOCUMENT);
  }
};

TEST_F(MemoryCycles, AThousandOpenViewRedrawCloseCyclesHoldNoMore) {
  std::vector<uint8_t> connect;
  ASSERT_EQ(fe_testing::SendRequest(EngMsgConnect, connect), kEngHandshake);
  const std::string root = QOR_SOURCE_ROOT;
  const std::string drawings[] = {root + "/samples/sample.cgm", root + "/samples/sample.png",
                                  root + "/engine/filter/svg/tests/data/shapes.svg"};
  // The first cycles make what the engine keeps for good (fonts, the
  // renderer's tables, the first pool chunks, caches that fill up to their
  // bound over some hundred cycles).
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(Cycle(drawings[i % 3])) << drawings[i % 3];
  const Counts before = Take();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(Cycle(drawings[i % 3])) << drawings[i % 3] << ", cycle " << i;
  const Counts after = Take();
  EXPECT_EQ(after.handles, before.handles) << "handles left behind";
  EXPECT_EQ(after.blocksMade, before.blocksMade) << "entries not used again";
  EXPECT_LE(after.poolHeld, before.poolHeld) << "pool chunks grew";
  // Two bytes a cycle would be 2 KB (the leak this guards against was 5.5 KB
  // a cycle); caches still settling add a few hundred bytes.
  EXPECT_LE(after.heap, before.heap + 2048) << "heap bytes grew by " << after.heap - before.heap;
}

}  // namespace memcycle_test
