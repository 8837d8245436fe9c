// Handles, Ptrs and byte-order helpers, with a fault-injecting allocator to
// show that failed allocations leave everything unchanged.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/qorassert.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/osmemnarrow.h"
#include "qor_common/memory/osmemprivate.h"

namespace {

// Fails the allocation numbered failAt (1-based; 0 = never) and counts the
// blocks still live, so a test can see that nothing leaked.
struct FaultState {
  int calls = 0;
  int failAt = 0;
  int failFrom = 0;  // every call from this one on fails (0 = off)
  long live = 0;
} g_fault;

bool ShouldFail() {
  ++g_fault.calls;
  return g_fault.calls == g_fault.failAt || (g_fault.failFrom && g_fault.calls >= g_fault.failFrom);
}
// New blocks hold old contents, as reused heap memory does: nothing may
// take a fresh block for cleared memory.
void* FaultAlloc(size_t n) {
  if (ShouldFail()) return nullptr;
  ++g_fault.live;
  void* p = std::malloc(n ? n : 1);
  if (p) std::memset(p, 0xA5, n);
  return p;
}
void* FaultRealloc(void* p, size_t n) {
  if (ShouldFail()) return nullptr;
  if (!p) ++g_fault.live;
  return std::realloc(p, n ? n : 1);
}
void FaultFree(void* p) {
  if (p) --g_fault.live;
  std::free(p);
}
const SL_Allocator kFaulty = {FaultAlloc, FaultRealloc, FaultFree};
constexpr int32_t kBig = 4000;  // beyond the pool's largest block

std::vector<std::u16string> g_logged;
std::vector<int32_t> g_loggedTypes;
void RecordLog(const char*, int, int32_t type, uint64_t, const char16_t* text) {
  g_logged.emplace_back(text);
  g_loggedTypes.push_back(type);
}

class Memory : public ::testing::Test {
 protected:
  void SetUp() override {
    SL_DisposeMasterBlock();
    g_fault = {};
    SL_SetAllocator(&kFaulty);
    g_logged.clear();
    g_loggedTypes.clear();
    SL_SetLogProc(RecordLog);
  }
  void TearDown() override {
    SL_DisposeMasterBlock();
    sl_KeepFreeBlockBytes(-1);
    EXPECT_EQ(g_fault.live, 0) << "blocks leaked";
    SL_SetAllocator(nullptr);
    SL_SetLogProc(nullptr);
  }
  // Arms the allocator to fail the next allocation only.
  void FailNext() { g_fault.failAt = g_fault.calls + 1; }
};

std::u16string Wide(const char* s) { return std::u16string(s, s + std::strlen(s)); }

// Entries of a MasterBlock (one page of 8-byte entries), and those an arena
// hands out (its first page is its header).
constexpr int kPerBlock = 512;
constexpr int kPerArena = kSlCellsPerArena - kPerBlock;

TEST_F(Memory, ZeroSizeHandleGrowsZeroFilled) {
  Handle h = nullptr;
  ASSERT_EQ(SL_NewHandle(0, &h, false), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SL_HandleData(h), nullptr);
  EXPECT_EQ(SL_GetHandleSize(h), 0);
  ASSERT_EQ(SL_SetHandleSize(h, 10), 0);
  EXPECT_EQ(SL_GetHandleSize(h), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(static_cast<char*>(SL_HandleData(h))[i], 0);
  ASSERT_EQ(SL_SetHandleSize(h, 0), 0);
  EXPECT_EQ(SL_HandleData(h), nullptr);
  EXPECT_EQ(SL_GetHandleSize(h), 0) << "shrinking to 0 keeps the entry in use";
  EXPECT_EQ(SL_LiveHandleSize(h), 0);
  EXPECT_TRUE(g_logged.empty()) << "an empty handle is no stale one";
  Handle copy = nullptr;
  ASSERT_EQ(SL_DuplicateHandle(h, &copy), 0);
  EXPECT_EQ(SL_GetHandleSize(copy), 0);
  EXPECT_EQ(SL_HandleData(copy), nullptr);
  SL_DisposeHandle(copy);
  SL_DisposeHandle(h);
  EXPECT_EQ(SL_CountHandlesInUse(), 0);
  EXPECT_TRUE(g_logged.empty());
}

TEST_F(Memory, NullAndFreeHandlesAreLeftAlone) {
  SL_DisposeHandle(nullptr);
  EXPECT_EQ(SL_GetHandleSize(nullptr), 0);
  EXPECT_EQ(SL_SetHandleSize(nullptr, 5), 0);
  Handle h = nullptr;
  ASSERT_EQ(SL_NewHandle(4, &h, true), 0);
  SL_DisposeHandle(h);
  EXPECT_EQ(SL_CountHandlesInUse(), 0);
  SL_DisposeHandle(h);  // second dispose does nothing
  EXPECT_EQ(SL_CountHandlesInUse(), 0);
  EXPECT_EQ(SL_SetHandleSize(h, 8), kErrBadHandle);
  EXPECT_EQ(SL_GetHandleSize(h), 0) << "resizing a free handle changes nothing";
  Handle copy = reinterpret_cast<Handle>(1);
  EXPECT_EQ(SL_DuplicateHandle(nullptr, &copy), 0);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(SL_AppendToHandle(nullptr, "x", 1), 0);
}

TEST_F(Memory, BlocksOf512) {
  std::vector<Handle> first(kPerBlock);
  for (auto& h : first) ASSERT_EQ(SL_NewHandle(1, &h, true), 0);
  EXPECT_EQ(SL_CountMasterBlocks(), 1);
  Handle extra = nullptr;
  ASSERT_EQ(SL_NewHandle(1, &extra, true), 0);
  EXPECT_EQ(SL_CountMasterBlocks(), 2) << "the 513th handle opens a second block";
  for (auto h : first) SL_DisposeHandle(h);
  EXPECT_EQ(SL_CountHandlesInUse(), 1);
  EXPECT_EQ(SL_CountMasterBlocks(), 1) << "a block with no entry left in use gives its memory back";

  // The given-back block still reads as free entries.
  g_logged.clear();
  EXPECT_EQ(SL_HandleData(first[3]), nullptr);
  EXPECT_EQ(SL_GetHandleSize(first[3]), 0);
  EXPECT_EQ(SL_SetHandleSize(first[3], 8), kErrBadHandle);
  SL_DisposeHandle(first[3]);
  EXPECT_EQ(SL_CountHandlesInUse(), 1);
  EXPECT_EQ(g_logged.size(), 3u);

  SL_DisposeHandle(extra);
  EXPECT_EQ(SL_CountHandlesInUse(), 0);
  EXPECT_EQ(SL_CountHandlesMade(), kPerBlock + 1) << "disposed entries stay counted as made";
}

// A full block: one handle is disposed and a new one made. The old handle
// must reach neither the new owner's data nor, by a second dispose, free it.
TEST_F(Memory, AHandleKeptPastItsDisposeIsRefusedAndLogged) {
  std::vector<Handle> full(kPerBlock);
  for (auto& h : full) ASSERT_EQ(SL_NewHandle(1, &h, true), 0);
  Handle old = full[17];
  SL_DisposeHandle(old);
  Handle second = nullptr;
  ASSERT_EQ(SL_NewHandleFromBytes(4, &second, "abc"), 0);
  EXPECT_NE(second, old);
  g_logged.clear();

  SL_DisposeHandle(old);  // the second dispose
  EXPECT_EQ(SL_CountHandlesInUse(), kPerBlock);
  EXPECT_STREQ(static_cast<char*>(SL_HandleData(second)), "abc");

  // Every other use of the old handle is refused too.
  EXPECT_EQ(SL_HandleData(old), nullptr);
  EXPECT_EQ(SL_LiveHandleSize(old), 0);  // inline and silent too
  EXPECT_EQ(SL_GetHandleSize(old), 0);
  EXPECT_EQ(SL_SetHandleSize(old, 8), kErrBadHandle);
  EXPECT_EQ(SL_AppendToHandle(old, "x", 1), kErrBadHandle);
  EXPECT_EQ(SL_DeleteHandleBytes(old, 0, 0), kErrBadHandle);
  EXPECT_EQ(SL_CopyHandleData(old, second), kErrBadHandle);
  Handle copy = nullptr;
  EXPECT_EQ(SL_DuplicateHandle(old, &copy), kErrBadHandle);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(SL_GetHandleSize(second), 4);
  ASSERT_EQ(g_logged.size(), 7u);  // SL_HandleData is inline and silent
  EXPECT_EQ(g_logged[0],
            Wide("qor_common, SL_DisposeHandle, handle used after it was disposed!\r\n"));
  for (int32_t type : g_loggedTypes) EXPECT_EQ(type, 1);

  for (auto h : full)
    if (h != old) SL_DisposeHandle(h);
  SL_DisposeHandle(second);
  EXPECT_EQ(SL_CountHandlesInUse(), 0);
}

// One handle made and disposed over and over while others stay in use (the
// engine's steady state): no handle ever given out again meets an old one,
// however long it runs, and a second dispose of any old one frees nothing.
TEST_F(Memory, AHandleStaysRefusedHoweverManyHandlesFollow) {
  std::vector<Handle> live(kPerBlock - 1);
  for (auto& h : live) ASSERT_EQ(SL_NewHandle(1, &h, true), 0);
  Handle first = nullptr;
  ASSERT_EQ(SL_NewHandle(2, &first, true), 0);
  SL_DisposeHandle(first);
  std::vector<Handle> old;
  for (int i = 0; i < 70000; ++i) {  // more than one arena of blocks
    Handle h = nullptr;
    ASSERT_EQ(SL_NewHandleFromBytes(2, &h, "n"), 0);
    ASSERT_NE(h, first) << "reuse " << i;
    SL_DisposeHandle(first);
    ASSERT_EQ(SL_CountHandlesInUse(), kPerBlock) << "reuse " << i;
    ASSERT_STREQ(static_cast<char*>(SL_HandleData(h)), "n");
    if (i % 997 == 0) old.push_back(h);
    SL_DisposeHandle(h);
    g_logged.clear();
  }
  for (Handle h : old) {
    EXPECT_EQ(SL_HandleData(h), nullptr);
    EXPECT_EQ(SL_GetHandleSize(h), 0);
  }
  EXPECT_LE(SL_CountMasterBlocks(), 3) << "blocks of disposed handles give their memory back";
  for (auto h : live) SL_DisposeHandle(h);
}

// Whether the system page holding p has memory (mincore).
bool Resident(const void* p) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char in = 0;
  EXPECT_EQ(mincore(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~(page - 1)), page, &in), 0);
  return (in & 1) != 0;
}

// Freed blocks keep their pages' memory up to their limit (8 here), and
// later entries come from the free blocks (before any block is taken from
// the arenas); past the limit, the oldest freed blocks' pages go back in
// batches (at most 16 wait). A handle of a page that went back, or of one
// used again, is refused as any disposed one; the trim gives every kept
// page back.
TEST_F(Memory, FreedBlocksAreUsedAgainAndGiveTheirPagesBackPastTheirLimit) {
  sl_KeepFreeBlockBytes(8 * 4096);
  constexpr int kBlocks = 40;
  std::vector<Handle> hs(kPerBlock * kBlocks);
  for (auto& h : hs) ASSERT_EQ(SL_NewHandle(4, &h, true), 0);
  Handle last = nullptr;  // the first entry of the next block: the 40 are handed out
  ASSERT_EQ(SL_NewHandle(4, &last, true), 0);
  EXPECT_EQ(SL_CountBlocksMade(), kBlocks + 1);
  for (auto h : hs) SL_DisposeHandle(h);
  EXPECT_EQ(SL_CountKeptBlocks(), 8);
  EXPECT_EQ(SL_CountMasterBlocks(), 1);
  // Freed in order: 0..15 went back, 16..31 wait, 32..39 keep their pages.
  for (int b = 0; b < kBlocks; ++b)
    EXPECT_EQ(Resident(sl_Entry(hs[b * kPerBlock])), b >= 16) << "block " << b;
  g_logged.clear();
  for (Handle stale : {hs[0], hs[kPerBlock - 1], hs.back()}) {
    EXPECT_EQ(SL_HandleData(stale), nullptr);
    EXPECT_EQ(SL_GetHandleSize(stale), 0);
    EXPECT_EQ(SL_SetHandleSize(stale, 8), kErrBadHandle);
    SL_DisposeHandle(stale);
  }
  EXPECT_EQ(g_logged.size(), 9u) << "each use refused and logged";

  // As many handles again: all of them in the blocks freed (and the one
  // being handed out), none in a block never used.
  std::vector<Handle> again(kPerBlock * kBlocks);
  for (size_t i = 0; i < again.size(); ++i)
    ASSERT_EQ(SL_NewHandleFromBytes(4, &again[i], &i), 0);
  EXPECT_EQ(SL_CountBlocksMade(), kBlocks + 1);
  EXPECT_EQ(SL_CountKeptBlocks(), 0);
  for (size_t i = 0; i < again.size(); ++i) ASSERT_EQ(*static_cast<uint32_t*>(SL_HandleData(again[i])), i);
  for (Handle h : hs) ASSERT_EQ(SL_HandleData(h), nullptr);
  EXPECT_EQ(SL_CountHandlesInUse(), kPerBlock * kBlocks + 1);

  for (auto h : again) SL_DisposeHandle(h);
  EXPECT_GT(SL_CountKeptBlocks(), 0);
  SL_TrimPool();
  EXPECT_EQ(SL_CountKeptBlocks(), 0);
  int resident = 0;
  for (int b = 0; b < kBlocks; ++b) resident += Resident(sl_Entry(hs[b * kPerBlock])) ? 1 : 0;
  EXPECT_EQ(resident, 1) << "the block entries are handed out from";
  SL_DisposeHandle(last);
}

// A block whose entries were all disposed is handed out again, entry for
// entry: the old Handles (and their numbers) name the same entries but no
// longer match them. Each use of one is refused and logged, SL_HandleData
// gives null, and a second dispose frees nothing of the new owner's.
TEST_F(Memory, AStaleHandleIsRefusedAfterItsEntryIsUsedAgain) {
  std::vector<Handle> old(kPerBlock);
  for (auto& h : old) ASSERT_EQ(SL_NewHandleFromBytes(4, &h, "old"), 0);
  std::vector<uint32_t> oldNumbers;
  for (Handle h : old) oldNumbers.push_back(SL_HandleNumber(h));
  for (Handle h : old) SL_DisposeHandle(h);
  std::vector<Handle> fresh(kPerBlock);
  for (auto& h : fresh) ASSERT_EQ(SL_NewHandleFromBytes(4, &h, "new"), 0);
  for (int i = 0; i < kPerBlock; ++i) {
    ASSERT_EQ(sl_Entry(fresh[i]), sl_Entry(old[i])) << "the same entry, used again";
    ASSERT_NE(fresh[i], old[i]);
    ASSERT_NE(SL_HandleNumber(fresh[i]), oldNumbers[i]);
  }
  g_logged.clear();
  for (int i : {0, 17, kPerBlock - 1}) {
    EXPECT_EQ(SL_HandleData(old[i]), nullptr);
    EXPECT_EQ(SL_GetHandleSize(old[i]), 0);
    EXPECT_EQ(SL_SetHandleSize(old[i], 8), kErrBadHandle);
    EXPECT_EQ(SL_AppendToHandle(old[i], "x", 1), kErrBadHandle);
    Handle copy = nullptr;
    EXPECT_EQ(SL_DuplicateHandle(old[i], &copy), kErrBadHandle);
    SL_DisposeHandle(old[i]);
    // A record's number of the old handle gives a handle refused as well.
    const HandleRef ref = HandleRef::FromNumber(oldNumbers[i]);
    EXPECT_FALSE(ref == fresh[i]);
    EXPECT_EQ(SL_HandleData(ref), nullptr);
    SL_DisposeHandle(ref);
  }
  EXPECT_EQ(g_logged.size(), 18u);
  for (int32_t type : g_loggedTypes) EXPECT_EQ(type, 1);
  EXPECT_EQ(SL_CountHandlesInUse(), kPerBlock);
  for (Handle h : fresh) EXPECT_STREQ(static_cast<char*>(SL_HandleData(h)), "new");
  const HandleRef ref = fresh[17];
  EXPECT_TRUE(ref == fresh[17]);
  EXPECT_EQ(static_cast<Handle>(ref), fresh[17]);
  for (Handle h : fresh) SL_DisposeHandle(h);
}

// A program that opens and closes drawings for as long as it runs needs no
// more blocks than it holds entries at its peak: 500 "drawings" of 10,000
// handles each (5 million handles made, an arena's numbers 75 times over)
// take the blocks of one, and a handle of the first drawing is still
// refused at the end.
TEST_F(Memory, EntriesAndNumbersDoNotRunOutHoweverLongTheProgramRuns) {
  constexpr int kDrawing = 10000;
  std::vector<Handle> drawing(kDrawing);
  Handle first = nullptr;
  for (int round = 0; round < 500; ++round) {
    for (auto& h : drawing) ASSERT_EQ(SL_NewHandle(0, &h, false), 0) << round;
    if (round == 0) first = drawing[1234];
    for (auto h : drawing) SL_DisposeHandle(h);
  }
  EXPECT_EQ(SL_CountHandlesMade(), int64_t{500} * kDrawing);
  EXPECT_LE(SL_CountBlocksMade(), kDrawing / kPerBlock + 2);
  EXPECT_EQ(SL_HandleData(first), nullptr);
  g_logged.clear();
  SL_DisposeHandle(first);
  EXPECT_EQ(g_logged.size(), 1u);
}

// A block's generation goes round in four bits: a stale handle (and its
// number) stays refused through the next 15 uses of its block, each of them
// an owner of the same entry.
TEST_F(Memory, AStaleHandleStaysRefusedThroughItsBlocksNextUses) {
  std::vector<Handle> block(kPerBlock);
  for (auto& h : block) ASSERT_EQ(SL_NewHandle(0, &h, false), 0);
  const Handle stale = block[5];
  const uint32_t number = SL_HandleNumber(stale);
  for (Handle h : block) SL_DisposeHandle(h);
  for (int use = 1; use < 16; ++use) {
    for (auto& h : block) ASSERT_EQ(SL_NewHandleFromBytes(2, &h, "n"), 0);
    ASSERT_EQ(sl_Entry(block[5]), sl_Entry(stale)) << use;
    ASSERT_EQ(SL_HandleData(stale), nullptr) << use;
    ASSERT_EQ(SL_HandleData(SL_HandleFromNumber(number)), nullptr) << use;
    SL_DisposeHandle(stale);
    ASSERT_EQ(SL_CountHandlesInUse(), kPerBlock) << use;
    for (Handle h : block) SL_DisposeHandle(h);
  }
  EXPECT_EQ(SL_CountBlocksMade(), 1);
}

// Fresh mappings, none of whose pages has memory until touched or made
// present (a page ahead of each holds its size).
void* MappedAlloc(size_t n) {
  void* p = mmap(nullptr, n + 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  std::memcpy(p, &n, sizeof n);
  return static_cast<char*>(p) + 4096;
}
void* NoRealloc(void*, size_t) { return nullptr; }
void MappedFree(void* p) {
  if (!p) return;
  char* start = static_cast<char*>(p) - 4096;
  size_t n = 0;
  std::memcpy(&n, start, sizeof n);
  munmap(start, n + 4096);
}
const SL_Allocator kMapped = {MappedAlloc, NoRealloc, MappedFree};

// Whether the system maps memory in huge pages when asked.
bool SystemHasHugePages() {
  void* probe = mmap(nullptr, 4 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  const bool huge = madvise(probe, 4 << 20, MADV_HUGEPAGE) == 0;
  munmap(probe, 4 << 20);
  return huge;
}

// Whether the mapping holding p asks the system for huge pages (its flags in
// /proc/self/smaps hold "hg"). The system gathers such a range into huge
// pages in the background even when a single page of it has memory.
bool AsksForHugePages(const void* p) {
  FILE* f = std::fopen("/proc/self/smaps", "r");
  EXPECT_NE(f, nullptr);
  if (!f) return false;
  const auto at = reinterpret_cast<uintptr_t>(p);
  bool inside = false, asks = false;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    unsigned long lo = 0, hi = 0;
    // A mapping's first line is its range; the lines of its fields follow.
    if (std::sscanf(line, "%lx-%lx ", &lo, &hi) == 2) inside = at >= lo && at < hi;
    else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
      asks = std::strstr(line, " hg") != nullptr;
      break;
    }
  }
  std::fclose(f);
  return asks;
}

// An arena's block pages are made present ahead of the entries handed out
// from them, sixteen at a time, from block 16 on; the blocks before (page 0
// is the arena's header) fault in as they are reached, so that a program of
// a few handles does not make pages present that it never uses.
TEST_F(Memory, AnArenasBlocksAreMadePresentAheadPastItsFirstRun) {
  {
    // A kernel that cannot make pages present leaves them to fault in.
    void* probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const bool populates = madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
    munmap(probe, 4096);
    if (!populates) GTEST_SKIP() << "the system cannot make pages present ahead";
  }
  SL_SetAllocator(&kMapped);  // the teardown gives the arena back through it
  std::vector<Handle> held(15 * kPerBlock + 1);
  ASSERT_EQ(SL_NewHandle(0, &held[0], false), 0);
  // The first handle is the first entry of block 1; block b starts 512
  // entries on for each block after it.
  const Handle first = held[0];
  EXPECT_TRUE(Resident(first)) << "block 1, touched";
  for (int block = 2; block < 16; ++block)
    EXPECT_FALSE(Resident(first + (block - 1) * kPerBlock)) << "block " << block;
  // The last handle reaches block 16: it and the fifteen after it come in.
  for (size_t i = 1; i < held.size(); ++i) ASSERT_EQ(SL_NewHandle(0, &held[i], false), 0);
  EXPECT_EQ(held.back(), first + 15 * kPerBlock);
  for (int block = 16; block < 32; ++block)
    EXPECT_TRUE(Resident(first + (block - 1) * kPerBlock)) << "block " << block;
  EXPECT_FALSE(Resident(first + 31 * kPerBlock)) << "block 32";
  for (Handle h : held) SL_DisposeHandle(h);
}

// Arenas after the first two come in fours filling a window of huge pages,
// made present whole. Blocks of the window freed keep their pages, so the
// huge page stays whole, and later entries come from them; once the trim
// gives their pages back, the window no longer asks for huge pages (the
// system would gather it into one again, 2 MB held for a few entries),
// while the next window still does.
TEST_F(Memory, AWindowOfHugePagesStaysWholeUntilItsPagesGoBack) {
  {
    void* probe = mmap(nullptr, 4 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const bool huge = madvise(probe, 4 << 20, MADV_HUGEPAGE) == 0 &&
                      madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
    munmap(probe, 4 << 20);
    if (!huge) GTEST_SKIP() << "the system has no huge pages or cannot make pages present ahead";
  }
  SL_SetAllocator(&kMapped);  // fresh memory: what has memory was made present or touched
  constexpr int kWindowArenas = 4;
  std::vector<Handle> singles(2 * kPerArena), window(kWindowArenas * kPerArena);
  for (auto& h : singles) ASSERT_EQ(SL_NewHandle(0, &h, false), 0);
  for (auto& h : window) ASSERT_EQ(SL_NewHandle(0, &h, false), 0);
  Handle next = nullptr;  // the first entry of the next window
  ASSERT_EQ(SL_NewHandle(0, &next, false), 0);
  MasterEntry* const nextEntry = sl_Entry(next);
  EXPECT_TRUE(Resident(nextEntry + 100 * kPerBlock)) << "a window is made present whole";
  EXPECT_TRUE(AsksForHugePages(sl_Entry(window[0]))) << "in huge pages";
  EXPECT_TRUE(Resident(nextEntry + 3 * kSlCellsPerArena + 10 * kPerBlock)) << "its last arena too";

  // Every block of the window freed but one, whose entry keeps its data.
  constexpr int kBlocks = kWindowArenas * (kPerArena / kPerBlock);
  ASSERT_EQ(SL_SetHandleSize(window[7], 3), 0);
  std::memcpy(SL_HandleData(window[7]), "ok", 3);
  for (size_t i = 0; i < window.size(); ++i)
    if (i != 7) SL_DisposeHandle(window[i]);
  EXPECT_EQ(SL_CountKeptBlocks(), kBlocks - 1);
  EXPECT_TRUE(Resident(sl_Entry(window[200 * kPerBlock]))) << "freed blocks keep their pages";
  EXPECT_TRUE(AsksForHugePages(sl_Entry(window[0])));
  EXPECT_EQ(SL_HandleData(window[200 * kPerBlock + 5]), nullptr);

  SL_TrimPool();
  EXPECT_FALSE(Resident(sl_Entry(window[200 * kPerBlock]))) << "given back by the trim";
  EXPECT_FALSE(Resident(sl_Entry(window[(kBlocks - 1) * kPerBlock]))) << "those of its last arena too";
  EXPECT_FALSE(AsksForHugePages(sl_Entry(window[0]))) << "the window no longer asks for huge pages";
  EXPECT_TRUE(AsksForHugePages(nextEntry)) << "the next window still does";
  EXPECT_STREQ(static_cast<char*>(SL_HandleData(window[7])), "ok");
  EXPECT_EQ(SL_HandleData(window[200 * kPerBlock + 5]), nullptr) << "reads as free entries";

  // The end of a compaction gives back what the next window holds past its
  // blocks handed out (all of it made present with the window).
  EXPECT_TRUE(Resident(nextEntry + 200 * kPerBlock));
  SL_BeginCompaction();
  SL_EndCompaction();
  EXPECT_FALSE(Resident(nextEntry + 200 * kPerBlock)) << "the next window's rest went back";
  EXPECT_FALSE(AsksForHugePages(nextEntry)) << "and it no longer asks for huge pages";
  EXPECT_EQ(SL_GetHandleSize(next), 0);

  // Later handles take the window's free blocks: no block is taken anew.
  const int32_t made = SL_CountBlocksMade();
  std::vector<Handle> later(kPerArena);
  for (auto& h : later) ASSERT_EQ(SL_NewHandle(0, &h, false), 0);
  EXPECT_EQ(SL_CountBlocksMade(), made);
  for (auto h : later) SL_DisposeHandle(h);
  for (auto h : singles) SL_DisposeHandle(h);
  SL_DisposeHandle(window[7]);
  SL_DisposeHandle(next);
  EXPECT_EQ(SL_CountHandlesInUse(), 0);
}

// Numbers: 0 is null, every live handle of several arenas gets a number of
// its own that gives it back (an arena's last cell and the next arena's
// first included), and a record's HandleRef reads as the Handle.
TEST_F(Memory, HandleNumbersNameOneEntryEach) {
  EXPECT_EQ(SL_HandleNumber(nullptr), 0u);
  EXPECT_EQ(SL_HandleFromNumber(0), nullptr);
  HandleRef none{};
  EXPECT_FALSE(none);
  EXPECT_TRUE(none == nullptr);
  EXPECT_EQ(static_cast<Handle>(none), nullptr);

  std::vector<Handle> all(200000);  // into the second arena of a window
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(SL_NewHandle(0, &all[i], false), 0);
  std::vector<uint32_t> numbers;
  for (Handle h : all) {
    const uint32_t n = SL_HandleNumber(h);
    ASSERT_NE(n, 0u);
    ASSERT_EQ(SL_HandleFromNumber(n), h);
    numbers.push_back(n);
  }
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end()) << "a number twice";
  EXPECT_EQ(numbers.back() >> 16, 3u) << "the last handles sit in a fourth arena";
  for (int arena = 0; arena < 3; ++arena) {
    const Handle last = all[static_cast<size_t>((arena + 1) * kPerArena - 1)];
    const Handle next = all[static_cast<size_t>((arena + 1) * kPerArena)];
    EXPECT_EQ(SL_HandleNumber(last), static_cast<uint32_t>(arena) << 16 | 0xFFFFu) << arena;
    EXPECT_EQ(SL_HandleNumber(next), static_cast<uint32_t>(arena + 1) << 16 | kPerBlock) << arena;
    SL_DisposeHandle(last);
    EXPECT_EQ(SL_HandleFromNumber(static_cast<uint32_t>(arena) << 16 | 0xFFFFu), last)
        << "a disposed handle keeps its number";
    ASSERT_EQ(SL_NewHandle(0, &all[static_cast<size_t>((arena + 1) * kPerArena - 1)], false), 0);
  }

  EXPECT_EQ(SL_CountHandlesMade(), static_cast<int64_t>(all.size()) + 3) << "made in four arenas";

  HandleRef ref = all[70000];
  EXPECT_TRUE(ref);
  EXPECT_TRUE(ref == all[70000]);
  EXPECT_TRUE(all[70000] == ref);
  EXPECT_FALSE(ref == all[70001]);
  EXPECT_TRUE(ref != nullptr);
  EXPECT_EQ(SL_GetHandleSize(ref), 0);
  EXPECT_EQ(HandleRef::FromNumber(ref.Number()), ref);
  ref = nullptr;
  EXPECT_FALSE(ref);
  for (Handle h : all) SL_DisposeHandle(h);
}

// A number kept past its dispose gives the disposed handle, refused as that
// is, even once its block's page went back to the system and later handles
// were made: it never reaches another owner's data.
TEST_F(Memory, AStaleNumberIsRefusedAsTheStaleHandle) {
  std::vector<Handle> block(kPerBlock);
  for (auto& h : block) ASSERT_EQ(SL_NewHandle(4, &h, true), 0);
  const uint32_t kept = SL_HandleNumber(block[3]);
  for (Handle h : block) SL_DisposeHandle(h);  // the whole page goes back
  const uint32_t again = SL_HandleNumber(block[3]);
  EXPECT_EQ(again, kept) << "a disposed handle keeps its number";

  std::vector<Handle> later(300);
  for (auto& h : later) ASSERT_EQ(SL_NewHandleFromBytes(4, &h, "new"), 0);
  for (Handle h : later) ASSERT_NE(SL_HandleNumber(h), kept);
  g_logged.clear();
  Handle stale = SL_HandleFromNumber(kept);
  EXPECT_EQ(stale, block[3]);
  EXPECT_EQ(SL_HandleData(stale), nullptr);
  EXPECT_EQ(SL_SetHandleSize(stale, 8), kErrBadHandle);
  SL_DisposeHandle(stale);
  EXPECT_EQ(g_logged.size(), 2u);
  EXPECT_EQ(SL_CountHandlesInUse(), 300);
  for (Handle h : later) EXPECT_STREQ(static_cast<char*>(SL_HandleData(h)), "new");
  for (Handle h : later) SL_DisposeHandle(h);
}

// A live handle made by another copy of this module (its own arenas) would
// get a number this copy gives another entry: where invariants are checked,
// taking its number stops there rather than store a wrong one.
TEST_F(Memory, AHandleOfAnotherCopyIsCaughtWhereInvariantsAreChecked) {
#if QOR_ASSERTS_ON
  Handle mine = nullptr;
  ASSERT_EQ(SL_NewHandle(0, &mine, false), 0);
  // The other copy's arena, on a boundary of its size: cell 0 starts with
  // the number base, that of one of this copy's arenas, and an entry of
  // its first block is in use.
  auto* other = static_cast<MasterEntry*>(std::aligned_alloc(kSlArenaBytes, kSlArenaBytes));
  ASSERT_NE(other, nullptr);
  const uint32_t base = SL_HandleNumber(mine) & 0xFFFF0000u;
  std::memcpy(&other[0], &base, sizeof base);
  other[kPerBlock].word = uint64_t{1} << 63;
  EXPECT_DEATH(SL_HandleNumber(&other[kPerBlock]), "invariant failed");
  std::free(other);
  SL_DisposeHandle(mine);
#else
  GTEST_SKIP() << "checked only where invariants are";
#endif
}

// An allocator that refuses the block of a window of arenas still gives the
// next arena its own pages: the handle is made.
TEST_F(Memory, AnArenaComesAloneWhenAWindowIsRefused) {
  std::vector<Handle> all(2 * kPerArena);  // two arenas' entries
  for (auto& h : all) ASSERT_EQ(SL_NewHandle(0, &h, false), 0);
  const int calls = g_fault.calls;
  FailNext();
  Handle third = nullptr;
  ASSERT_EQ(SL_NewHandle(0, &third, false), 0);
  EXPECT_EQ(g_fault.calls - calls, 2) << "the window refused, then an arena alone";
  EXPECT_EQ(SL_HandleNumber(third) >> 16, 2u);
  EXPECT_EQ(SL_HandleFromNumber(SL_HandleNumber(third)), third);
  SL_DisposeHandle(third);
  for (auto h : all) SL_DisposeHandle(h);
}

TEST_F(Memory, FailedAllocationsChangeNothing) {
  Handle h = reinterpret_cast<Handle>(0x1234);
  // Data allocation fails.
  FailNext();
  EXPECT_EQ(SL_NewHandle(16, &h, true), kErrMemory);
  EXPECT_EQ(h, reinterpret_cast<Handle>(0x1234));
  EXPECT_EQ(SL_CountHandlesInUse(), 0);
  ASSERT_EQ(g_logged.size(), 1u);
  EXPECT_EQ(g_logged[0],
            Wide("qor_common, SL_NewHandle, out of memory error when allocating 16 bytes!\r\n"));
  EXPECT_EQ(g_loggedTypes[0], 1);
  // The master block allocation fails after the data was allocated: the data
  // must be freed again (the teardown checks nothing is live).
  g_fault.failAt = g_fault.calls + 2;
  EXPECT_EQ(SL_NewHandle(16, &h, true), kErrMemory);
  EXPECT_EQ(h, reinterpret_cast<Handle>(0x1234));
  EXPECT_EQ(g_fault.live, 0);

  Handle g = nullptr;
  ASSERT_EQ(SL_NewHandleFromBytes(5, &g, "hello"), 0);
  FailNext();
  EXPECT_EQ(SL_SetHandleSize(g, 1000), kErrMemory);
  EXPECT_EQ(SL_GetHandleSize(g), 5);
  EXPECT_EQ(std::memcmp(SL_HandleData(g), "hello", 5), 0);
  FailNext();
  EXPECT_EQ(SL_InsertHandleBytes(g, "xx", 2, 0), kErrMemory);
  EXPECT_EQ(std::memcmp(SL_HandleData(g), "hello", 5), 0);

  Ptr p = nullptr;
  ASSERT_EQ(OSM_NewPtr(8, &p), 0);
  Ptr before = p;
  FailNext();
  EXPECT_EQ(OSM_SetPtrSize(&p, 4096), kErrMemory);
  EXPECT_EQ(p, before);
  EXPECT_EQ(OSM_GetPtrSize(p), 8);
  FailNext();
  Ptr q = nullptr;
  EXPECT_EQ(OSM_NewPtrNoClear(8, &q), kErrMemory);
  EXPECT_EQ(q, nullptr);
  OSM_DisposePtr(p);
  SL_DisposeHandle(g);
}

// Several handles made in one call: each allocation it needs (the blocks,
// the arena of the first entries) refused in turn fails the whole call with
// nothing made, nothing live and out untouched; bad arguments make nothing.
TEST_F(Memory, HandlesMadeAtOnceAreAllOrNothing) {
  const int32_t sizes[] = {48, 0, kBig, 24};
  Handle out[4] = {};
  const Handle untouched = reinterpret_cast<Handle>(0x1234);
  for (int32_t bad : {0, kSlMostHandlesAtOnce + 1}) EXPECT_EQ(SL_NewHandles(bad, sizes, out), kErrBadArg);
  const int32_t negative[] = {8, -1};
  EXPECT_EQ(SL_NewHandles(2, negative, out), kErrBadArg);
  EXPECT_EQ(g_fault.calls, 0);
  int failAt = 1;
  for (;; ++failAt) {
    SCOPED_TRACE(failAt);
    std::fill(std::begin(out), std::end(out), untouched);
    g_fault.failAt = g_fault.calls + failAt;
    const int before = g_fault.calls;
    const int st = SL_NewHandles(4, sizes, out);
    const bool refused = g_fault.calls - before >= failAt;
    g_fault.failAt = 0;
    if (!refused) {
      ASSERT_EQ(st, kNoErr);
      break;
    }
    EXPECT_EQ(st, kErrMemory);
    for (Handle h : out) EXPECT_EQ(h, untouched);
    EXPECT_EQ(SL_CountHandlesInUse(), 0);
    EXPECT_EQ(g_fault.live, 0);
  }
  EXPECT_EQ(failAt, 5) << "three blocks and the first arena, then all made";
  EXPECT_EQ(SL_CountHandlesInUse(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(SL_GetHandleSize(out[i]), sizes[i]);
    EXPECT_EQ(SL_HandleData(out[i]) == nullptr, sizes[i] == 0);
  }
  for (Handle h : out) SL_DisposeHandle(h);
  EXPECT_EQ(SL_CountHandlesInUse(), 0);
}

// A block of its own (beyond the pool) that the allocator will not shrink
// keeps its bytes where they are: a shrink does not fail.
TEST_F(Memory, AShrinkTheAllocatorRefusesKeepsTheBlock) {
  Handle h = nullptr;
  ASSERT_EQ(SL_NewHandle(kBig, &h, false), 0);
  std::memcpy(SL_HandleData(h), "kept", 4);
  FailNext();
  ASSERT_EQ(SL_SetHandleSize(h, 8), kNoErr);
  EXPECT_EQ(SL_GetHandleSize(h), 8);
  EXPECT_EQ(std::memcmp(SL_HandleData(h), "kept", 4), 0);
  FailNext();
  EXPECT_EQ(SL_SetHandleSize(h, kBig), kErrMemory) << "growing still asks";
  EXPECT_EQ(SL_GetHandleSize(h), 8);
  SL_DisposeHandle(h);
}

TEST_F(Memory, ResizeFallsBackToCopyAndClearRetries) {
  Handle h = nullptr;
  ASSERT_EQ(SL_NewHandleFromBytes(3, &h, "abc"), 0);
  Handle old = h;
  FailNext();  // the realloc fails, the copy succeeds
  ASSERT_EQ(SL_SetHandleSizeOrCopy(&h, 6), 0);
  EXPECT_NE(h, old);
  EXPECT_EQ(SL_GetHandleSize(old), 0) << "old handle disposed";
  ASSERT_EQ(SL_GetHandleSize(h), 6);
  EXPECT_EQ(std::memcmp(SL_HandleData(h), "abc\0\0\0", 6), 0);
  SL_DisposeHandle(h);

  Handle c = nullptr;
  FailNext();  // first attempt fails, the retry succeeds
  EXPECT_EQ(SL_NewClearHandle(4, &c), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(SL_GetHandleSize(c), 4);
  SL_DisposeHandle(c);
}

TEST_F(Memory, InsertDeleteAppend) {
  Handle h = nullptr;
  ASSERT_EQ(SL_NewHandleFromBytes(4, &h, "abcd"), 0);
  ASSERT_EQ(SL_InsertHandleBytes(h, "XY", 2, 1), 0);
  EXPECT_EQ(std::string(static_cast<char*>(SL_HandleData(h)), 6), "aXYbcd");
  ASSERT_EQ(SL_InsertHandleBytes(h, "!", 1, 99), 0) << "offset past the end appends";
  ASSERT_EQ(SL_AppendToHandle(h, "?", 1), 0);
  EXPECT_EQ(std::string(static_cast<char*>(SL_HandleData(h)), 8), "aXYbcd!?");
  ASSERT_EQ(SL_DeleteHandleBytes(h, 2, 1), 0);
  EXPECT_EQ(std::string(static_cast<char*>(SL_HandleData(h)), 6), "abcd!?");
  // A range past the data is refused and changes nothing.
  EXPECT_EQ(SL_DeleteHandleBytes(h, 4, 3), kErrBadArg);
  EXPECT_EQ(SL_DeleteHandleBytes(h, -1, 0), kErrBadArg);
  EXPECT_EQ(std::string(static_cast<char*>(SL_HandleData(h)), 6), "abcd!?");
  Handle d = nullptr;
  ASSERT_EQ(SL_NewHandle(1, &d, true), 0);
  ASSERT_EQ(SL_CopyHandleData(h, d), 0);
  EXPECT_EQ(std::string(static_cast<char*>(SL_HandleData(d)), 6), "abcd!?");
  SL_DisposeHandle(d);
  SL_DisposeHandle(h);
}

// A handle filled by appends one entry at a time grows ahead of its size:
// the allocator is asked a number of times that grows with the logarithm
// of the size, where a block grown by each entry's bytes was reallocated
// (and, once large, its huge pages asked for again) for every entry. The
// bytes stay where the appends put them, through an insert and a shrink.
TEST_F(Memory, AppendsInALoopGrowTheBlockAheadOfItsSize) {
  Handle h = nullptr;
  ASSERT_EQ(SL_NewHandle(0, &h, false), 0);
  constexpr int32_t kEntries = 60000, kEntry = 24;
  const long before = g_fault.calls;
  for (int32_t i = 0; i < kEntries; ++i) {
    char entry[kEntry];
    std::memset(entry, static_cast<char>(i * 7), kEntry);
    std::memcpy(entry, &i, sizeof i);
    ASSERT_EQ(SL_AppendToHandle(h, entry, kEntry), 0) << i;
  }
  EXPECT_LT(g_fault.calls - before, 60) << "allocator calls for " << kEntries << " appends";
  ASSERT_EQ(SL_GetHandleSize(h), kEntries * kEntry);
  ASSERT_EQ(SL_InsertHandleBytes(h, "head", 4, 0), 0);
  auto check = [&](int32_t entries) {
    const char* data = static_cast<const char*>(SL_HandleData(h));
    EXPECT_EQ(std::memcmp(data, "head", 4), 0);
    for (int32_t i = 0; i < entries; ++i) {
      int32_t n = -1;
      std::memcpy(&n, data + 4 + i * kEntry, sizeof n);
      ASSERT_EQ(n, i);
      ASSERT_EQ(data[4 + i * kEntry + kEntry - 1], static_cast<char>(i * 7)) << i;
    }
  };
  check(kEntries);
  // A shrink gives the room back; the handle's size is what it holds.
  ASSERT_EQ(SL_SetHandleSize(h, 4 + 1000 * kEntry), 0);
  EXPECT_EQ(SL_GetHandleSize(h), 4 + 1000 * kEntry);
  check(1000);
  // Set explicitly, a size is given exactly: the next append asks again.
  const long explicitCalls = g_fault.calls;
  ASSERT_EQ(SL_SetHandleSize(h, 4 + 2000 * kEntry), 0);
  EXPECT_EQ(g_fault.calls - explicitCalls, 1);
  ASSERT_EQ(SL_AppendToHandle(h, "x", 1), 0);
  EXPECT_EQ(g_fault.calls - explicitCalls, 2);
  EXPECT_EQ(SL_GetHandleSize(h), 4 + 2000 * kEntry + 1);
  check(1000);
  SL_DisposeHandle(h);
}

TEST_F(Memory, ExitReportsHandlesThatHoldData) {
  Handle a = nullptr, b = nullptr, c = nullptr;
  ASSERT_EQ(SL_NewHandle(12, &a, true), 0);
  ASSERT_EQ(SL_NewHandle(0, &b, true), 0);  // holds no data: not reported
  ASSERT_EQ(SL_NewHandle(3, &c, true), 0);
  SL_DisposeHandle(c);
  SL_DisposeMasterBlock();
  ASSERT_EQ(g_logged.size(), 1u);
  EXPECT_EQ(g_logged[0], Wide("qor_common, SL_DisposeMasterBlock, Undisposed Handle, Size: 12\r\n"));
  EXPECT_EQ(g_loggedTypes[0], 16);
  EXPECT_EQ(SL_CountMasterBlocks(), 0);
}

// ---- the pool of small blocks ------------------------------------------------

// The same fault-injecting allocator, pooling: small blocks come from chunks
// it gives.
const SL_Allocator kFaultyPooled = {FaultAlloc, FaultRealloc, FaultFree, true};

class PooledMemory : public Memory {
 protected:
  void SetUp() override {
    Memory::SetUp();
    SL_SetAllocator(&kFaultyPooled);
  }
  void TearDown() override {
    sl_PoolLimitChunks(0);
    sl_PoolKeepFreeBytes(-1);
    Memory::TearDown();
  }
  static int64_t Held() {
    int64_t held = 0;
    SL_GetPoolUsage(&held, nullptr, nullptr);
    return held;
  }
};

// A pattern that tells every handle's bytes apart.
char Byte(int handle, int i) { return static_cast<char>(handle * 31 + i * 7 + 1); }
void Fill(Handle h, int id) {
  for (int32_t i = 0; i < SL_GetHandleSize(h); ++i) static_cast<char*>(SL_HandleData(h))[i] = Byte(id, i);
}
// The first n bytes of h still hold its pattern.
bool Holds(Handle h, int id, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (static_cast<char*>(SL_HandleData(h))[i] != Byte(id, i)) return false;
  return true;
}

// Neighbours in one page, blocks moving between classes, into blocks of the
// allocator and back: every handle keeps its bytes and its exact size, and
// no other's change.
TEST_F(PooledMemory, BlocksKeepTheirBytesAcrossClassesAndNeighbours) {
  std::vector<Handle> hs(200);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(SL_NewHandle(1 + i % 40, &hs[i], false), 0);
    Fill(hs[i], i);
  }
  const int32_t steps[] = {9, 16, 17, 512, 513, 2000, 600, 512, 100, 3, 8, 1};
  for (int32_t size : steps) {
    SCOPED_TRACE(size);
    for (int i = 0; i < 200; i += 3) {
      const int32_t old = SL_GetHandleSize(hs[i]);
      ASSERT_EQ(SL_SetHandleSize(hs[i], size), 0);
      ASSERT_EQ(SL_GetHandleSize(hs[i]), size);
      ASSERT_EQ(SL_LiveHandleSize(hs[i]), size);
      ASSERT_TRUE(Holds(hs[i], i, old < size ? old : size));
      Fill(hs[i], i);
    }
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(Holds(hs[i], i, SL_GetHandleSize(hs[i]))) << "handle " << i;
  }
  // A block in its class grows where it is; past its class it moves.
  Handle h = hs[0];
  ASSERT_EQ(SL_SetHandleSize(h, 17), 0);
  void* at = SL_HandleData(h);
  ASSERT_EQ(SL_SetHandleSize(h, 24), 0);
  EXPECT_EQ(SL_HandleData(h), at);
  EXPECT_EQ(SL_GetHandleSize(h), 24);
  ASSERT_EQ(SL_SetHandleSize(h, 25), 0);
  EXPECT_NE(SL_HandleData(h), at);
  EXPECT_EQ(SL_GetHandleSize(h), 25);
  for (auto x : hs) SL_DisposeHandle(x);
  int64_t inBlocks = -1;
  SL_GetPoolUsage(nullptr, nullptr, &inBlocks);
  EXPECT_EQ(inBlocks, 0);
}

// A narrow handle takes 4-byte steps while in the pool: the block a size
// 1 to 4 bytes past a multiple of 8 takes (and its place: 4-byte aligned,
// what the pool counts for it), through resizes in and out of the pool
// and copies; bytes and sizes as any handle's. Plain handles keep 8-byte
// steps beside them.
TEST_F(PooledMemory, NarrowHandlesTakeFourByteSteps) {
  struct Case {
    int32_t size;
    int64_t bytes;  // what the pool counts for the block
  };
  const Case cases[] = {{1, 8}, {4, 8}, {8, 8}, {12, 12}, {13, 16}, {16, 16}, {44, 44},
                        {45, 48}, {76, 76}, {508, 508}, {509, 512}, {512, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    int64_t before = 0, after = 0;
    SL_GetPoolUsage(nullptr, nullptr, &before);
    Handle a = nullptr, b = nullptr, plain = nullptr;
    ASSERT_EQ(SL_NewNarrowHandle(c.size, &a, true), 0);
    ASSERT_EQ(SL_NewNarrowHandle(c.size, &b, false), 0);
    ASSERT_EQ(SL_NewHandle(c.size, &plain, false), 0);
    SL_GetPoolUsage(nullptr, nullptr, &after);
    const auto step = (static_cast<int64_t>(c.size) + 7) / 8 * 8;
    EXPECT_EQ(after - before, 2 * c.bytes + step);
    EXPECT_EQ(SL_GetHandleSize(a), c.size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(SL_HandleData(a)) % 4, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(SL_HandleData(plain)) % 8, 0u);
    for (int32_t i = 0; i < c.size; ++i) EXPECT_EQ(static_cast<char*>(SL_HandleData(a))[i], 0);
    Fill(a, 1);
    Fill(b, 2);
    Fill(plain, 3);
    EXPECT_TRUE(Holds(a, 1, c.size) && Holds(b, 2, c.size) && Holds(plain, 3, c.size));
    SL_DisposeHandle(a);
    SL_DisposeHandle(b);
    SL_DisposeHandle(plain);
  }

  // Resizes: in its narrow class where it is, else moved; past the pool and
  // back (8-byte steps from then on, as any handle's); copies stay narrow.
  Handle h = nullptr;
  ASSERT_EQ(SL_NewNarrowHandle(41, &h, false), 0);
  Fill(h, 7);
  void* at = SL_HandleData(h);
  ASSERT_EQ(SL_SetHandleSize(h, 44), 0);
  EXPECT_EQ(SL_HandleData(h), at) << "44 fits the 44-byte block of 41";
  ASSERT_EQ(SL_SetHandleSize(h, 45), 0);
  EXPECT_NE(SL_HandleData(h), at);
  EXPECT_TRUE(Holds(h, 7, 41));
  ASSERT_EQ(SL_SetHandleSize(h, 52), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(SL_HandleData(h)) % 4, 0u);
  Fill(h, 8);
  Handle copy = nullptr;
  ASSERT_EQ(SL_DuplicateHandle(h, &copy), 0);
  EXPECT_EQ(SL_GetHandleSize(copy), 52);
  EXPECT_TRUE(Holds(copy, 8, 52));
  int64_t before = 0, after = 0;
  SL_GetPoolUsage(nullptr, nullptr, &before);
  SL_DisposeHandle(copy);
  SL_GetPoolUsage(nullptr, nullptr, &after);
  EXPECT_EQ(before - after, 52) << "the copy of a narrow handle is narrow";
  ASSERT_EQ(SL_SetHandleSize(h, 600), 0);
  EXPECT_TRUE(Holds(h, 8, 52));
  ASSERT_EQ(SL_SetHandleSize(h, 52), 0);
  EXPECT_TRUE(Holds(h, 8, 52));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(SL_HandleData(h)) % 8, 0u) << "out of the pool and back";
  SL_DisposeHandle(h);

  int64_t inBlocks = -1;
  SL_GetPoolUsage(nullptr, nullptr, &inBlocks);
  EXPECT_EQ(inBlocks, 0);
}

// A narrow handle whose next class finds no memory stays as it was.
TEST_F(PooledMemory, ANarrowHandleRefusedMemoryStaysAsItWas) {
  sl_PoolLimitChunks(1);  // the first chunk: four pages
  Handle n = nullptr;
  ASSERT_EQ(SL_NewNarrowHandle(20, &n, false), 0);
  Fill(n, 9);
  Handle others[3] = {};
  for (int k = 0; k < 3; ++k) ASSERT_EQ(SL_NewHandle(8 * (k + 1), &others[k], false), 0);
  g_fault.failFrom = g_fault.calls + 1;
  EXPECT_EQ(SL_SetHandleSize(n, 28), kErrMemory) << "no page for the class of 28 narrow bytes";
  EXPECT_EQ(SL_GetHandleSize(n), 20);
  EXPECT_TRUE(Holds(n, 9, 20));
  EXPECT_EQ(SL_SetHandleSize(n, 17), 0) << "within its class where it is";
  EXPECT_TRUE(Holds(n, 9, 17));
  g_fault.failFrom = 0;
  for (Handle x : others) SL_DisposeHandle(x);
  SL_DisposeHandle(n);
}

// A narrow handle that shrank where it was (no memory for a smaller block)
// and grew back within its block is of its block's narrow class again:
// growing further moves it, and the bytes after its block, another
// handle's, stay as they were.
TEST_F(PooledMemory, ANarrowHandleShrunkInPlaceGrowsNoFurtherThanItsBlock) {
  sl_PoolLimitChunks(1);  // the first chunk: four pages
  Handle n = nullptr, next = nullptr;
  ASSERT_EQ(SL_NewNarrowHandle(20, &n, false), 0);
  ASSERT_EQ(SL_NewNarrowHandle(20, &next, false), 0);
  ASSERT_EQ(static_cast<char*>(SL_HandleData(next)) - static_cast<char*>(SL_HandleData(n)), 20);
  Fill(n, 4);
  Fill(next, 5);
  Handle others[3] = {};
  for (int k = 0; k < 3; ++k) ASSERT_EQ(SL_NewHandle(8 * (k + 1), &others[k], false), 0);
  g_fault.failFrom = g_fault.calls + 1;
  ASSERT_EQ(SL_SetHandleSize(n, 12), 0) << "shrinks where it is";
  ASSERT_EQ(SL_SetHandleSize(n, 17), 0) << "back within its 20 bytes";
  g_fault.failFrom = 0;
  ASSERT_EQ(SL_SetHandleSize(n, 24), 0);
  EXPECT_TRUE(Holds(n, 4, 12));
  Fill(n, 6);
  EXPECT_TRUE(Holds(next, 5, 20)) << "the handle grew over its neighbour";
  for (Handle x : others) SL_DisposeHandle(x);
  SL_DisposeHandle(n);
  SL_DisposeHandle(next);
}

// Handles made at once hold blocks of their own sizes, side by side with
// no other's bytes, in entries next to each other, in one block of entries
// or across two; each resizes and goes on its own, leaving the pool as it
// was.
TEST_F(PooledMemory, HandlesMadeAtOnceAreHandlesOfTheirOwn) {
  const int32_t sizes[] = {1, 48, 156, 24, 0, 512, 513, kBig};
  constexpr int kCount = 8;
  std::vector<Handle> singles(1);
  std::vector<std::vector<Handle>> batches;
  // From the start of a block of entries to its end, one batch crossing
  // into the next (the first single puts the batches off the block's step).
  ASSERT_EQ(SL_NewHandle(8, &singles[0], false), kNoErr);
  for (int round = 0; round < 60; ++round) {
    batches.emplace_back(kCount);
    ASSERT_EQ(SL_NewHandles(kCount, sizes, batches.back().data()), kNoErr);
    for (int i = 0; i < kCount; ++i) Fill(batches.back()[i], round * kCount + i);
    Handle one = nullptr;
    ASSERT_EQ(SL_NewHandle(8, &one, false), kNoErr);
    singles.push_back(one);
  }
  for (size_t round = 0; round < batches.size(); ++round) {
    const auto& b = batches[round];
    for (int i = 0; i < kCount; ++i) {
      EXPECT_EQ(SL_GetHandleSize(b[i]), sizes[i]);
      EXPECT_TRUE(Holds(b[i], static_cast<int>(round) * kCount + i, sizes[i])) << round << " " << i;
      if (i > 0) EXPECT_EQ(SL_HandleNumber(b[i]), SL_HandleNumber(b[i - 1]) + 1);
    }
  }
  EXPECT_EQ(SL_CountHandlesInUse(), 60 * (kCount + 1) + 1);
  EXPECT_EQ(SL_CountMasterBlocks(), 2) << "541 entries: one batch crossed into a second block";
  for (auto& b : batches) {
    ASSERT_EQ(SL_SetHandleSize(b[1], 100), kNoErr);
    EXPECT_TRUE(Holds(b[1], static_cast<int>(&b - batches.data()) * kCount + 1, 48));
  }
  for (auto& b : batches)
    for (Handle h : b) SL_DisposeHandle(h);
  for (Handle h : singles) SL_DisposeHandle(h);
  EXPECT_EQ(SL_CountHandlesInUse(), 0);
  int64_t inBlocks = -1;
  SL_GetPoolUsage(nullptr, nullptr, &inBlocks);
  EXPECT_EQ(inBlocks, 0);
}

// A block given back keeps its old bytes until reused: cleared handles and
// growth from 0 must clear them all the same.
TEST_F(PooledMemory, ReusedBlocksAreClearedWhereTheRulesSaySo) {
  Handle a = nullptr;
  ASSERT_EQ(SL_NewHandle(40, &a, false), 0);
  std::memset(SL_HandleData(a), 0xEE, 40);
  void* was = SL_HandleData(a);
  SL_DisposeHandle(a);
  Handle b = nullptr;
  ASSERT_EQ(SL_NewHandle(40, &b, true), 0);
  ASSERT_EQ(SL_HandleData(b), was) << "the block given back is the one reused";
  for (int i = 0; i < 40; ++i) ASSERT_EQ(static_cast<char*>(SL_HandleData(b))[i], 0);
  std::memset(SL_HandleData(b), 0xEE, 40);
  ASSERT_EQ(SL_SetHandleSize(b, 0), 0);
  EXPECT_EQ(SL_HandleData(b), nullptr);
  ASSERT_EQ(SL_SetHandleSize(b, 40), 0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(static_cast<char*>(SL_HandleData(b))[i], 0);
  SL_DisposeHandle(b);
}

// A page whose blocks were all disposed is taken again by another class:
// before its memory went back, the blocks cut from it hold the old bytes and
// cleared handles are cleared; once it went back they read as zeros.
TEST_F(PooledMemory, BlocksCutFromAPageUsedBeforeAreClearedUntilItsMemoryWentBack) {
  sl_PoolKeepFreeBytes(0);  // every emptied page gives its memory back
  constexpr int kPerPage = 16384 / 64;
  auto fillPages = [](int pages, std::vector<Handle>* hs) {
    hs->resize(static_cast<size_t>(pages * kPerPage + 1));  // one more keeps a page of the class
    for (auto& h : *hs) {
      ASSERT_EQ(SL_NewHandle(64, &h, false), 0);
      std::memset(SL_HandleData(h), 0xEE, 64);
    }
  };
  auto clearedOf = [](int32_t size, const void* at) {
    Handle h = nullptr;
    EXPECT_EQ(SL_NewHandle(size, &h, true), 0);
    EXPECT_EQ(SL_HandleData(h), at) << "cut from the page emptied last";
    int nonZero = 0;
    for (int32_t i = 0; i < size; ++i) nonZero += static_cast<char*>(SL_HandleData(h))[i] != 0 ? 1 : 0;
    return std::make_pair(h, nonZero);
  };

  std::vector<Handle> hs;
  fillPages(1, &hs);
  void* pageStart = SL_HandleData(hs[0]);
  for (int i = 0; i < kPerPage; ++i) SL_DisposeHandle(hs[i]);  // waits to go back
  auto [again, dirty] = clearedOf(128, pageStart);
  EXPECT_EQ(dirty, 0) << "a page taken again while its memory waited";
  SL_DisposeHandle(again);
  SL_DisposeHandle(hs.back());

  // More emptied pages than wait together: the first ones went back, the
  // others wait. Pages are taken newest first: the waiting ones, then those
  // given back (or chunks freed with them, and new ones); and once more, so
  // that pages which went back and were written since wait again.
  // A block kept in every eighth page keeps the chunks, and their pages,
  // in the pool.
  std::vector<Handle> many;
  fillPages(40, &many);
  for (int i = 0; i < 40 * kPerPage; ++i)
    if (i % (8 * kPerPage) != 0) SL_DisposeHandle(many[i]);
  for (int round = 0; round < 2; ++round) {
    std::vector<Handle> fresh(20 * 32);
    for (size_t k = 0; k < fresh.size(); ++k) {
      ASSERT_EQ(SL_NewHandle(512, &fresh[k], true), 0);
      for (int i = 0; i < 512; ++i)
        ASSERT_EQ(static_cast<char*>(SL_HandleData(fresh[k]))[i], 0) << "round " << round << ", block " << k;
      std::memset(SL_HandleData(fresh[k]), 0xEE, 512);
    }
    for (auto h : fresh) SL_DisposeHandle(h);
  }
  for (int i = 0; i < 40 * kPerPage; i += 8 * kPerPage) SL_DisposeHandle(many[i]);
  SL_DisposeHandle(many.back());
}

// Cleared handles read as zeros in chunks of every size, those whose
// memory the system cleared (and mapped in huge pages) as much as the others
// (the allocator's memory holds a pattern). The pages of a chunk of 2 MB or
// more start on a huge page's boundary, so that every one lies in a window
// the system maps at once: the first block of the first such chunk (the
// sixth: chunks double from 4 pages of 16 KB, each holding 32 blocks of
// 512 bytes) sits there.
TEST_F(PooledMemory, ClearedHandlesReadAsZerosInChunksOfEverySize) {
  std::vector<Handle> hs(24000);  // some 12 MB of blocks: the largest chunks too
  static const char kZeros[512] = {};
  int dirty = 0;
  for (auto& h : hs) {
    ASSERT_EQ(SL_NewHandle(512, &h, true), 0);
    dirty += std::memcmp(SL_HandleData(h), kZeros, 512) != 0 ? 1 : 0;
  }
  EXPECT_EQ(dirty, 0);
  constexpr int kBeforeHuge = (4 + 8 + 16 + 32 + 64) * 32;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(SL_HandleData(hs[kBeforeHuge])) % (2 << 20), 0u);
  EXPECT_NE(reinterpret_cast<uintptr_t>(SL_HandleData(hs[kBeforeHuge - 1])) + 512,
            reinterpret_cast<uintptr_t>(SL_HandleData(hs[kBeforeHuge])))
      << "the block before is the fifth chunk's last";
  for (auto h : hs) SL_DisposeHandle(h);
}

// A page of a chunk in windows of huge pages that goes back makes its
// window stop asking for huge pages (the system would gather it into one
// again, memory given back resident once more); the chunk's other window
// still asks.
TEST_F(PooledMemory, APageGivenBackSplitsOnlyItsWindow) {
  if (!SystemHasHugePages()) GTEST_SKIP() << "the system has no huge pages";
  sl_PoolKeepFreeBytes(0);
  // Chunks of 4, 8, ... 128 pages of 16 KB, then one of 256 (4 MB, two
  // windows), filled with 512-byte blocks, 32 a page.
  constexpr int kBefore = (4 + 8 + 16 + 32 + 64 + 128) * 32;
  std::vector<Handle> hs(kBefore + 256 * 32);
  for (auto& h : hs) ASSERT_EQ(SL_NewHandle(512, &h, false), 0);
  char* const first = static_cast<char*>(SL_HandleData(hs[kBefore]));
  char* const second = first + (2 << 20);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(first) % (2 << 20), 0u);
  ASSERT_EQ(SL_HandleData(hs[kBefore + 128 * 32]), second);
  EXPECT_TRUE(AsksForHugePages(first));
  // Its second to fourth pages emptied: the one its class keeps for its
  // next blocks stays, the others go back.
  for (int i = 32; i < 128; ++i) SL_DisposeHandle(hs[kBefore + i]);
  SL_TrimPool();
  EXPECT_FALSE(AsksForHugePages(first)) << "the window of the page given back";
  EXPECT_TRUE(AsksForHugePages(second)) << "the chunk's other window";
  for (size_t i = 0; i < hs.size(); ++i)
    if (i < kBefore + 32 || i >= kBefore + 128) SL_DisposeHandle(hs[i]);
}

// The huge page that pages are cut from is made present whole when its
// first page is cut; the end of a compaction, a trim and the end of a
// drawing read (SL_GiveBackPagesAhead) give back what lies past the pages
// cut, and the window stops asking for huge pages.
void GivesBackTheRestOfTheHugePageBeingCut(void (*giveBack)()) {
  if (!SystemHasHugePages()) GTEST_SKIP() << "the system has no huge pages";
  // Chunks of 4, 8, ... 64 pages of 16 KB, then 40 pages of the one of 128
  // (2 MB, one window), in 512-byte blocks, 32 a page.
  constexpr int kBefore = (4 + 8 + 16 + 32 + 64) * 32;
  std::vector<Handle> hs(kBefore + 40 * 32);
  for (auto& h : hs) ASSERT_EQ(SL_NewHandle(512, &h, false), 0);
  char* const window = static_cast<char*>(SL_HandleData(hs[kBefore]));
  ASSERT_EQ(reinterpret_cast<uintptr_t>(window) % (2 << 20), 0u);
  EXPECT_TRUE(Resident(window + 100 * 16384)) << "made present with the window";
  giveBack();
  EXPECT_FALSE(Resident(window + 100 * 16384));
  EXPECT_TRUE(Resident(window + 39 * 16384)) << "the pages cut stay";
  EXPECT_FALSE(AsksForHugePages(window));
  // Pages cut later read as zeros, as blocks made cleared must.
  Handle later = nullptr;
  for (int i = 0; i < 32 * 20; ++i) {
    ASSERT_EQ(SL_NewHandle(512, &later, true), 0);
    hs.push_back(later);
  }
  static const char kZeros[512] = {};
  EXPECT_EQ(std::memcmp(SL_HandleData(later), kZeros, 512), 0);
  for (auto h : hs) SL_DisposeHandle(h);
}

TEST_F(PooledMemory, ACompactionGivesBackTheRestOfTheHugePageBeingCut) {
  GivesBackTheRestOfTheHugePageBeingCut([] {
    SL_BeginCompaction();
    SL_EndCompaction();
  });
}

TEST_F(PooledMemory, AReadsEndGivesBackTheRestOfTheHugePageBeingCut) {
  EXPECT_FALSE(SL_GiveBackPagesAhead()) << "no huge page is cut from yet";
  GivesBackTheRestOfTheHugePageBeingCut([] { EXPECT_TRUE(SL_GiveBackPagesAhead()); });
}

TEST_F(PooledMemory, ATrimGivesBackTheRestOfTheHugePageBeingCut) {
  GivesBackTheRestOfTheHugePageBeingCut([] { SL_TrimPool(kSlKeptForGoodBytes); });
}

// A pooling allocator is asked for chunks only: a refused chunk (and the
// block alone after it) fails the handle and changes nothing; a block taken
// from a page with room asks nothing.
TEST_F(PooledMemory, OnlyChunkRequestsReachThePoolingAllocator) {
  Handle h = reinterpret_cast<Handle>(0x1234);
  g_fault.failFrom = g_fault.calls + 1;
  EXPECT_EQ(SL_NewHandle(16, &h, true), kErrMemory);
  EXPECT_EQ(h, reinterpret_cast<Handle>(0x1234));
  EXPECT_EQ(SL_CountHandlesInUse(), 0);
  EXPECT_EQ(Held(), 0);
  EXPECT_EQ(g_fault.live, 0);
  g_fault.failFrom = 0;

  Handle a = nullptr;
  ASSERT_EQ(SL_NewHandle(16, &a, true), 0);
  const int callsAfterFirst = g_fault.calls;
  g_fault.failFrom = g_fault.calls + 1;  // everything fails from here on
  Handle b = nullptr;
  ASSERT_EQ(SL_NewHandle(100, &b, false), 0);
  ASSERT_EQ(SL_SetHandleSize(b, 300), 0);
  EXPECT_EQ(g_fault.calls, callsAfterFirst) << "pages with room, or pages of the chunk";
  Handle big = nullptr;
  EXPECT_EQ(SL_NewHandle(kBig, &big, false), kErrMemory) << "a large block is the allocator's";
  EXPECT_EQ(SL_SetHandleSize(b, kBig), kErrMemory);
  EXPECT_EQ(SL_GetHandleSize(b), 300);
  g_fault.failFrom = 0;
  SL_DisposeHandle(a);
  SL_DisposeHandle(b);
}

// Pooled blocks made earlier, an allocator that does not pool installed: a
// resize that needs a new block asks it for that block (and fails with it),
// a shrink asks nothing and keeps the bytes.
TEST_F(PooledMemory, AnAllocatorThatDoesNotPoolSeesEveryMoveOfAPooledBlock) {
  Handle h = nullptr;
  ASSERT_EQ(SL_NewHandle(100, &h, false), 0);
  Fill(h, 1);
  SL_SetAllocator(&kFaulty);
  FailNext();
  EXPECT_EQ(SL_SetHandleSize(h, 200), kErrMemory);
  EXPECT_EQ(SL_GetHandleSize(h), 100);
  EXPECT_TRUE(Holds(h, 1, 100));
  g_fault.failFrom = g_fault.calls + 1;
  void* at = SL_HandleData(h);
  ASSERT_EQ(SL_SetHandleSize(h, 10), 0);
  EXPECT_EQ(SL_GetHandleSize(h), 10) << "the exact size of a block that shrank where it was";
  EXPECT_EQ(SL_LiveHandleSize(h), 10);
  EXPECT_TRUE(Holds(h, 1, 10));
  // Its block kept its class: growing back into it asks nothing either.
  Fill(h, 2);
  ASSERT_EQ(SL_SetHandleSize(h, 104), 0);
  EXPECT_EQ(SL_HandleData(h), at);
  EXPECT_EQ(SL_GetHandleSize(h), 104);
  EXPECT_TRUE(Holds(h, 2, 10));
  ASSERT_EQ(SL_SetHandleSize(h, 10), 0);
  g_fault.failFrom = 0;
  const int calls = g_fault.calls;
  ASSERT_EQ(SL_SetHandleSize(h, 200), 0);
  EXPECT_EQ(g_fault.calls, calls + 1);
  EXPECT_EQ(SL_GetHandleSize(h), 200);
  EXPECT_TRUE(Holds(h, 2, 10));
  SL_DisposeHandle(h);
}

// Pages whose blocks are all disposed go back, and so do chunks none of whose
// pages hold blocks; a handle made and disposed over and over asks nothing.
TEST_F(PooledMemory, EmptyPagesAndChunksGoBack) {
  sl_PoolKeepFreeBytes(0);  // as past the memory free pages keep
  std::vector<Handle> hs(40000);
  for (size_t i = 0; i < hs.size(); ++i) ASSERT_EQ(SL_NewHandle(8 + 8 * (i % 60), &hs[i], false), 0);
  auto pagesInUse = [] {
    int64_t held = 0, unused = 0;
    SL_GetPoolUsage(&held, &unused, nullptr);
    return held - unused;
  };
  const int64_t before = pagesInUse();
  EXPECT_GT(before, 8 << 20);
  // The newest chunk may hold up to 6 MB of pages not cut yet, and each
  // chunk of 2 MB or more (three here: 2, 4 and 6 MB) up to 2 MB of room
  // around pages put on a huge page's boundary.
  constexpr int64_t kNewest = int64_t{6} << 20, kRoom = int64_t{2} << 20;
  EXPECT_GT(before, (Held() - kNewest - 3 * kRoom) * 9 / 10) << "a full pool holds little but pages in use";
  // A survivor in every chunk keeps it; the pages around go back all the same
  // (one empty page kept per class).
  for (size_t i = 0; i < hs.size(); ++i)
    if (i % 1000 != 0) SL_DisposeHandle(hs[i]);
  EXPECT_LT(pagesInUse(), before / 4);
  for (size_t i = 0; i < hs.size(); i += 1000) SL_DisposeHandle(hs[i]);
  EXPECT_LE(Held(), kNewest + kRoom + (1 << 16)) << "only the chunk pages are cut from stays";

  const int calls = g_fault.calls;
  for (int i = 0; i < 10000; ++i) {
    Handle h = nullptr;
    ASSERT_EQ(SL_NewHandle(32 + i % 2 * 300, &h, false), 0);
    SL_DisposeHandle(h);
  }
  EXPECT_LE(g_fault.calls - calls, 40) << "only master-entry arenas";
}

// Nine records of ten grow past their class (as a drawing's paths do when
// their boxes are measured with pens), leaving their old pages holding one
// block in ten. A compaction packs those into other pages: the pages in use
// shrink by most of the old ones, every handle keeps its bytes, size, kind
// and number, and a block in a page that stayed dense does not move. Handles
// of the allocator's own blocks, null and stale ones are passed over.
TEST_F(PooledMemory, ACompactionEmptiesPagesWhoseBlocksMostlyLeft) {
  sl_PoolKeepFreeBytes(0);  // pages emptied give their memory back
  constexpr int kCount = 20000;
  std::vector<Handle> hs(kCount);
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(SL_NewNarrowHandle(68, &hs[i], false), 0);
    Fill(hs[i], i);
  }
  for (int i = 0; i < kCount; ++i)
    if (i % 10 != 0) {
      ASSERT_EQ(SL_SetHandleSize(hs[i], 76), 0);
      Fill(hs[i], i);
    }
  auto pagesInUse = [] {
    int64_t held = 0, unused = 0;
    SL_GetPoolUsage(&held, &unused, nullptr);
    return held - unused;
  };
  // A page of another class, nearly full: it stays where it is.
  std::vector<Handle> dense(1000);
  const char denseBytes[16] = "dense";
  for (size_t i = 0; i < dense.size(); ++i)
    ASSERT_EQ(SL_NewHandleFromBytes(16, &dense[i], denseBytes), 0);
  const void* denseData = SL_HandleData(dense[0]);
  Handle big = nullptr, stale = nullptr;
  ASSERT_EQ(SL_NewHandle(kBig, &big, false), 0);
  ASSERT_EQ(SL_NewHandle(4, &stale, false), 0);
  SL_DisposeHandle(stale);
  std::vector<uint32_t> numbers;
  for (Handle h : hs) numbers.push_back(SL_HandleNumber(h));
  const int64_t before = pagesInUse();
  g_logged.clear();

  SL_BeginCompaction();
  for (Handle h : hs) SL_CompactHandle(h);
  for (Handle h : dense) SL_CompactHandle(h);
  SL_CompactHandle(big);
  SL_CompactHandle(nullptr);
  SL_CompactHandle(stale);
  SL_EndCompaction();

  // The 68-byte records of one page in ten fill a tenth of the pages they
  // had: about a tenth of the narrow 68-byte pages stay of about 240.
  const int64_t oldPages = int64_t{kCount} * 68 / 16384;
  EXPECT_LT(pagesInUse(), before - oldPages * 8 / 10 * 16384);
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(SL_GetHandleSize(hs[i]), i % 10 ? 76 : 68) << i;
    ASSERT_TRUE(Holds(hs[i], i, SL_GetHandleSize(hs[i]))) << i;
    ASSERT_EQ(reinterpret_cast<uintptr_t>(SL_HandleData(hs[i])) % 4, 0u) << i;
    ASSERT_EQ(SL_HandleNumber(hs[i]), numbers[i]) << i;
  }
  EXPECT_EQ(SL_HandleData(dense[0]), denseData) << "a dense page keeps its blocks";
  EXPECT_EQ(g_logged.size(), 1u) << "the stale handle, refused and logged";
  // The pool takes blocks from every page again afterwards.
  Handle more = nullptr;
  ASSERT_EQ(SL_NewNarrowHandle(68, &more, false), 0);
  SL_DisposeHandle(more);
  for (Handle h : hs) SL_DisposeHandle(h);
  for (Handle h : dense) SL_DisposeHandle(h);
  SL_DisposeHandle(big);
}

// Chunks mapped afresh and, once given back, kept mapped until the test
// ends, so that what the pool left on a chunk's memory can be read.
std::vector<void*> g_givenBack;
void KeptFree(void* p) {
  if (p) g_givenBack.push_back(p);
}
const SL_Allocator kKeptPooled = {MappedAlloc, NoRealloc, KeptFree, true};

// A chunk of 2 MB or more asks for huge pages while it holds blocks, and no
// longer once it goes back: the allocator keeps its records in the memory
// it holds free, and the system would gather the range into huge pages
// again around them.
TEST_F(PooledMemory, AChunkOfHugePagesStopsAskingForThemWhenItGoesBack) {
  if (!SystemHasHugePages()) GTEST_SKIP() << "the system has no huge pages";
  SL_SetAllocator(&kKeptPooled);
  sl_PoolKeepFreeBytes(0);
  // Chunks of 4, 8, ... 128 pages of 16 KB, then of 256 (4 MB): 20,000
  // blocks of 256 bytes fill the first six and reach into the seventh.
  std::vector<Handle> hs(20000);
  for (auto& h : hs) ASSERT_EQ(SL_NewHandle(256, &h, false), 0);
  void* inHuge = nullptr;  // a block of the first chunk of huge pages
  for (size_t i = 0; i < hs.size() && !inHuge; i += 64)  // a page's blocks at a time
    if (AsksForHugePages(SL_HandleData(hs[i]))) inHuge = SL_HandleData(hs[i]);
  ASSERT_NE(inHuge, nullptr) << "a chunk asks for huge pages";
  const size_t givenBefore = g_givenBack.size();
  for (Handle h : hs) SL_DisposeHandle(h);
  EXPECT_GT(g_givenBack.size(), givenBefore) << "emptied chunks went back";
  EXPECT_FALSE(AsksForHugePages(inHuge)) << "a chunk that went back no longer asks";
  SL_DisposeMasterBlock();
  for (void* p : g_givenBack) MappedFree(p);
  g_givenBack.clear();
}

// A block of the allocator of 4 MB or more asks for huge pages over the
// whole windows it spans while it lives, a smaller one never; a block
// that goes back, or shrinks where it is below the size, stops asking,
// since the allocator hands its memory out again in small blocks.
TEST_F(Memory, LargeBlocksAskForHugePagesWhileTheyLive) {
  if (!SystemHasHugePages()) GTEST_SKIP() << "the system has no huge pages";
  // Fresh mappings kept after they went back, so that their flags can be
  // read; a resize is refused, so a shrink keeps the block where it is.
  static const SL_Allocator kKeptMapped = {MappedAlloc, NoRealloc, KeptFree};
  SL_SetAllocator(&kKeptMapped);
  constexpr int32_t kMB = 1 << 20;
  Handle large = nullptr, small = nullptr, shrunk = nullptr;
  ASSERT_EQ(SL_NewHandle(9 * kMB, &large, false), 0);
  ASSERT_EQ(SL_NewHandle(3 * kMB, &small, false), 0);
  ASSERT_EQ(SL_NewHandle(9 * kMB, &shrunk, false), 0);
  auto* l = static_cast<char*>(SL_HandleData(large));
  auto* s = static_cast<char*>(SL_HandleData(small));
  auto* r = static_cast<char*>(SL_HandleData(shrunk));
  EXPECT_TRUE(AsksForHugePages(l + 4 * kMB)) << "a large block asks";
  EXPECT_TRUE(AsksForHugePages(l + 6 * kMB)) << "over each whole window it spans";
  EXPECT_FALSE(AsksForHugePages(s + 2 * kMB)) << "a block under 4 MB does not";

  // Shrunk where it is (the allocator refuses to move it): the windows
  // beyond its new end stop asking, and under 4 MB all of them.
  ASSERT_EQ(SL_SetHandleSize(shrunk, 5 * kMB), 0);
  ASSERT_EQ(SL_HandleData(shrunk), r);
  EXPECT_TRUE(AsksForHugePages(r + 2 * kMB + kMB / 2)) << "a window inside 5 MB still asks";
  EXPECT_FALSE(AsksForHugePages(r + 7 * kMB)) << "one past the new end does not";
  ASSERT_EQ(SL_SetHandleSize(shrunk, 2 * kMB), 0);
  EXPECT_FALSE(AsksForHugePages(r + kMB)) << "under 4 MB nothing asks";

  SL_DisposeHandle(large);
  EXPECT_FALSE(AsksForHugePages(l + 4 * kMB)) << "a block that went back no longer asks";
  SL_DisposeHandle(small);
  SL_DisposeHandle(shrunk);
  SL_DisposeMasterBlock();
  for (void* p : g_givenBack) MappedFree(p);
  g_givenBack.clear();
}

// Pages emptied go back in batches too, and a page taken again before its
// batch went back keeps its memory.
TEST_F(PooledMemory, EmptiedPagesGoBackInBatches) {
  sl_PoolKeepFreeBytes(0);
  constexpr int kPerPage = 16384 / 64;
  std::vector<Handle> hs(kPerPage * 60);
  std::vector<void*> data(hs.size());
  for (size_t i = 0; i < hs.size(); ++i) {
    ASSERT_EQ(SL_NewHandle(64, &hs[i], false), 0);
    data[i] = SL_HandleData(hs[i]);
    Fill(hs[i], static_cast<int>(i));
  }
  // A survivor in the last page keeps the chunks (and a page of the class).
  for (size_t i = 0; i + 1 < hs.size(); ++i) SL_DisposeHandle(hs[i]);
  int resident = 0;
  for (size_t i = 0; i + kPerPage < hs.size(); i += kPerPage) resident += Resident(data[i]) ? 1 : 0;
  EXPECT_LE(resident, 16 + 1) << "a batch waiting and a page its class keeps";
  EXPECT_FALSE(Resident(data[0]));
  // Blocks made now take the pages emptied last, which still hold memory.
  std::vector<Handle> again(kPerPage * 4);
  for (size_t i = 0; i < again.size(); ++i) {
    ASSERT_EQ(SL_NewHandle(64, &again[i], false), 0);
    Fill(again[i], static_cast<int>(i));
  }
  for (size_t i = 0; i < again.size(); ++i) EXPECT_TRUE(Holds(again[i], static_cast<int>(i), 64));
  EXPECT_TRUE(Holds(hs.back(), static_cast<int>(hs.size() - 1), 64));
  // Pages of another class emptied now fill more than a batch: a page taken
  // again is no longer one waiting, so their give-back leaves its blocks be.
  std::vector<Handle> other(16384 / 128 * 40);
  for (auto& h : other) ASSERT_EQ(SL_NewHandle(128, &h, false), 0);
  for (auto h : other) SL_DisposeHandle(h);
  int lost = 0;
  for (size_t i = 0; i < again.size(); ++i) lost += Holds(again[i], static_cast<int>(i), 64) ? 0 : 1;
  EXPECT_EQ(lost, 0) << "blocks of pages taken again while their batch waited";
  EXPECT_TRUE(Holds(hs.back(), static_cast<int>(hs.size() - 1), 64));
  for (auto h : again) SL_DisposeHandle(h);
  SL_DisposeHandle(hs.back());
}

// Emptied pages keep their memory up to the limit and are taken again
// before pages that gave it back; past the limit they go back in batches.
TEST_F(PooledMemory, EmptiedPagesKeepTheirMemoryUpToTheLimitAndAreTakenFirst) {
  constexpr int kPerPage = 16384 / 64, kKept = 8, kPages = 40;
  sl_PoolKeepFreeBytes(kKept * 16384);
  // Blocks of 512 bytes fill the first chunks (4 + 8 + 16 + 32 pages), so
  // that the pages below are all cut from the next one, of 64.
  std::vector<Handle> filler(60 * 32);
  for (auto& h : filler) ASSERT_EQ(SL_NewHandle(512, &h, false), 0);
  std::vector<Handle> hs(kPerPage * kPages + 1);  // the last keeps a page of the class
  std::vector<char*> page(kPages);
  for (size_t i = 0; i < hs.size(); ++i) {
    ASSERT_EQ(SL_NewHandle(64, &hs[i], false), 0);
    Fill(hs[i], static_cast<int>(i));
    if (i % kPerPage == 0 && i / kPerPage < kPages) page[i / kPerPage] = static_cast<char*>(SL_HandleData(hs[i]));
  }
  for (int p = 1; p < kPages; ++p) ASSERT_EQ(page[p] - page[p - 1], 16384) << "pages of one chunk";
  // The page (0..kPages - 1) a block lies in, or -1.
  auto pageOf = [&page](Handle h) {
    const auto at = static_cast<char*>(SL_HandleData(h)) - page[0];
    return at >= 0 && at < kPages * 16384 ? static_cast<int>(at / 16384) : -1;
  };
  const int64_t held = Held();
  for (size_t i = 0; i + 1 < hs.size(); ++i) SL_DisposeHandle(hs[i]);  // emptied in page order
  // The first kKept pages keep their memory, the next 16 went back with
  // their batch, the last 16 wait for theirs.
  for (int p = 0; p < kPages; ++p)
    EXPECT_EQ(Resident(page[p]), p < kKept || p >= kPages - 16) << "page " << p;
  EXPECT_TRUE(Holds(hs.back(), static_cast<int>(hs.size() - 1), 64));

  // Blocks of another class take the pages with memory first (those
  // waiting, then those kept), before any that went back.
  constexpr int kPer128 = 16384 / 128;
  std::vector<Handle> again(kPer128 * (16 + kKept));
  for (auto& h : again) {
    ASSERT_EQ(SL_NewHandle(128, &h, false), 0);
    const int p = pageOf(h);
    EXPECT_TRUE((p >= 0 && p < kKept) || p >= kPages - 16) << "block in page " << p;
  }
  Handle cleared = nullptr;  // cut from a page that went back
  ASSERT_EQ(SL_NewHandle(128, &cleared, true), 0);
  EXPECT_TRUE(pageOf(cleared) >= kKept && pageOf(cleared) < kPages - 16) << pageOf(cleared);
  EXPECT_EQ(Held(), held) << "no chunk taken";
  for (auto h : again) SL_DisposeHandle(h);
  SL_DisposeHandle(cleared);
  SL_DisposeHandle(hs.back());
  for (auto h : filler) SL_DisposeHandle(h);
}

// A chunk whose free pages keep memory stays with the pool, the memory with
// it; trimming gives both back, and the pool serves on.
TEST_F(PooledMemory, KeptMemoryKeepsItsChunksUntilThePoolIsTrimmed) {
  std::vector<Handle> hs(20000);  // some 5 MB of blocks in six chunks
  for (auto& h : hs) ASSERT_EQ(SL_NewHandle(256, &h, false), 0);
  char* first = static_cast<char*>(SL_HandleData(hs[0]));
  const int64_t held = Held();
  const long live = g_fault.live;
  for (Handle h : hs) SL_DisposeHandle(h);
  EXPECT_EQ(Held(), held);
  EXPECT_EQ(g_fault.live, live) << "no chunk went back";
  EXPECT_TRUE(Resident(first));
  EXPECT_GE(SL_PoolKeptBytes(), int64_t{4} << 20);
  SL_TrimPool(1 << 20);
  EXPECT_EQ(SL_PoolKeptBytes(), 1 << 20) << "trimmed to what it was told to keep";
  SL_TrimPool();
  EXPECT_EQ(SL_PoolKeptBytes(), 0);
  EXPECT_FALSE(Resident(first)) << "kept memory given back";
  // Only the chunk pages are cut from stays (4 MB, with room around it).
  EXPECT_LE(Held(), (int64_t{6} << 20) + (1 << 16));
  EXPECT_LT(g_fault.live, live);
  Handle h = nullptr;
  ASSERT_EQ(SL_NewHandle(256, &h, true), 0);
  EXPECT_EQ(static_cast<char*>(SL_HandleData(h))[255], 0);
  SL_DisposeHandle(h);
}

// With the most chunks the pool may hold taken, a small block is a block of
// the allocator of its own, and keeps its bytes and size moving between the
// two; a chunk given back makes room for a new one.
TEST_F(PooledMemory, SmallBlocksPastTheMostChunksComeFromTheAllocator) {
  sl_PoolLimitChunks(2);
  sl_PoolKeepFreeBytes(0);
  std::vector<Handle> hs(600);  // more 512-byte blocks than two chunks hold
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(SL_NewHandle(512, &hs[i], false), 0);
    Fill(hs[i], i);
  }
  auto pooled = [] {
    int64_t inBlocks = 0;
    SL_GetPoolUsage(nullptr, nullptr, &inBlocks);
    return inBlocks;
  };
  const long inPool = static_cast<long>(pooled() / 512);
  ASSERT_GT(inPool, 0);
  ASSERT_LT(inPool, 600);
  EXPECT_EQ(g_fault.live, 1 + 2 + (600 - inPool)) << "an arena, two chunks, a block each for the rest";
  const int64_t held = Held();

  // Out of the pool into a block of the allocator, and back no further.
  ASSERT_EQ(SL_SetHandleSize(hs[0], 520), 0);
  EXPECT_EQ(SL_GetHandleSize(hs[0]), 520);
  EXPECT_TRUE(Holds(hs[0], 0, 512));
  ASSERT_EQ(SL_SetHandleSize(hs[599], 10), 0);
  EXPECT_EQ(SL_GetHandleSize(hs[599]), 10);
  EXPECT_TRUE(Holds(hs[599], 599, 10));
  EXPECT_EQ(Held(), held);
  for (int i = 1; i < 599; ++i) ASSERT_TRUE(Holds(hs[i], i, 512)) << "handle " << i;

  // The first handles filled the first chunk: once they are gone, so is it.
  int i = 1;
  while (Held() == held && i < 599) SL_DisposeHandle(hs[i++]);
  ASSERT_LT(Held(), held);
  const int64_t before = pooled();
  Handle h = nullptr;
  ASSERT_EQ(SL_NewHandle(8, &h, true), 0);
  EXPECT_EQ(pooled(), before + 8) << "a new chunk took its place";
  SL_DisposeHandle(h);
  for (; i < 600; ++i) SL_DisposeHandle(hs[i]);
  SL_DisposeHandle(hs[0]);
}

TEST_F(PooledMemory, ExitReportsPooledHandlesAndGivesTheChunksBack) {
  Handle a = nullptr, b = nullptr;
  ASSERT_EQ(SL_NewHandle(12, &a, true), 0);
  ASSERT_EQ(SL_NewHandle(kBig, &b, true), 0);
  SL_DisposeMasterBlock();
  ASSERT_EQ(g_logged.size(), 2u);
  EXPECT_EQ(g_logged[0], Wide("qor_common, SL_DisposeMasterBlock, Undisposed Handle, Size: 12\r\n"));
  EXPECT_EQ(g_fault.live, 0);
  EXPECT_EQ(Held(), 0);
  // And the pool is ready for use again.
  ASSERT_EQ(SL_NewHandle(12, &a, true), 0);
  SL_DisposeHandle(a);
}

TEST(ByteOrder, Swaps) {
  const unsigned char src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    void (*swap)(void*);
    unsigned char want[8];
  } cases[] = {
      {SL_SwapDouble, {8, 7, 6, 5, 4, 3, 2, 1}},
      {SL_SwapDoubleEnds, {8, 2, 3, 4, 5, 6, 7, 1}},
      {SL_SwapLong, {4, 3, 2, 1, 5, 6, 7, 8}},
      {[](void* p) { SL_SwapShorts(p, 3); }, {2, 1, 4, 3, 6, 5, 7, 8}},
      {[](void* p) { SL_SwapLongs(p, 2); }, {4, 3, 2, 1, 8, 7, 6, 5}},
      {[](void* p) { SL_SwapLongs(p, 0); }, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& c : cases) {
    unsigned char b[8];
    std::memcpy(b, src, 8);
    c.swap(b);
    EXPECT_EQ(std::memcmp(b, c.want, 8), 0);
  }
  const unsigned char be[4] = {0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(SL_GetLongBE(be), -2);
}

TEST(Copies, MoveLongsOverlapping) {
  int32_t v[6] = {1, 2, 3, 4, 5, 6};
  SL_MoveLongs(v + 1, 4, v);  // destination inside the source range
  EXPECT_EQ(std::vector<int32_t>(v, v + 6), (std::vector<int32_t>{1, 1, 2, 3, 4, 6}));
  SL_MoveBytes(v + 1, v, 8);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  int32_t p[2] = {7, 9}, q[2] = {7, 9}, r[2] = {7, 8};
  EXPECT_TRUE(SL_EqualLongPair(p, q));
  EXPECT_FALSE(SL_EqualLongPair(p, r));
}

}  // namespace
