// osmemhandles.cpp: Handles in MasterBlocks of 256 entries, Ptrs with a size
// header, copies and byte-order helpers.
//
// An entry is handed out once and never again. A handle kept past its
// dispose (a second dispose, a read, a resize) must meet a free entry however
// many handles were made since; if entries were reused, the old handle would
// one day reach a new owner's data, and a second dispose would free it.
//
// So entries are taken in address order from arenas that are never given
// back before exit, and a free entry is told by its third word (`slot`),
// which is non-zero only while the entry is in use. What is given back is the
// memory: a MasterBlock is one page of 256 entries, and once all of them have
// been handed out and disposed its page is returned to the system, which
// reads as zeros again, that is as free entries. A handle that outlives its
// owner costs 16 bytes of address space, not memory.
//
// Giving a page back flushes the address translations of every processor
// the program ran on, and a page touched for the first time faults; on a
// virtual machine both cost far more than the work around them. So emptied
// blocks' pages go back in batches of up to kPendingBlocks, one call for each
// run of neighbours (closing a document empties them in address order), and
// an arena's pages are made present kPopulateBlocks at a time, ahead of the
// entries handed out from them.
//
// Since no entry is handed out twice, every 256 handles made need a page
// never touched before, and on a virtual machine even a page the kernel made
// present faults on its first touch, at some 15 microseconds: far more than
// the 256 handles cost otherwise. A huge page mapped as a whole (2 MB) does
// not. So from the third arena on (a program that made some 130,000
// handles) arenas come in pairs that fill one window of huge pages, made
// present whole when the pair is made; the two arenas before cost a
// program that makes a few handles no more than the pages it uses. A page
// given back splits the window's huge page, after which every page of the
// window faults again on its next touch, so a window gives its emptied
// blocks back only once its entries were all handed out and no more than
// an eighth of its blocks hold entries in use (WindowLetsGo).
//
// The data of a small handle lives in the pool (osmempool.cpp); the high half
// of its entry's slot names the pool's chunk holding it (0 for a block of the
// allocator) and whether the block shrank where it was.
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/osmemprivate.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qorassert.h"

namespace {

constexpr int kEntriesPerBlock = 256;
constexpr size_t kPageBytes = kEntriesPerBlock * sizeof(MasterEntry);
static_assert(sizeof(MasterEntry) == 16 && kPageBytes == 4096,
              "a MasterBlock fills one page, the unit the system takes back");
constexpr int32_t kFreeSize = -1;
// Emptied blocks whose pages wait to be given back together (64 KB at most).
constexpr int kPendingBlocks = 16;
// Blocks' pages made present in one call when the first of them is reached.
constexpr int kPopulateBlocks = 16;

// An arena is 256 pages seen as cells of one MasterEntry each: page 0 is the
// arena's own header, pages 1..255 are its MasterBlocks. A live entry's
// `slot` is its cell index (256 or more, so never 0), which finds the arena
// from the entry without a search.
constexpr int kBlocksPerArena = 256;
constexpr int kCellsPerArena = kBlocksPerArena * kEntriesPerBlock;
constexpr size_t kArenaBytes = kBlocksPerArena * kPageBytes;
// A pair of arenas fills the window of one huge page (kHugeBytes); the
// arenas made one by one, each in pages of its own, before pairs are made.
constexpr int32_t kSingleArenas = 2;
// A window's blocks (its halves' headers aside), and how few of them hold
// entries in use (or not handed out yet) before its emptied blocks go back.
constexpr int kWindowBlocks = 2 * (kBlocksPerArena - 1);
constexpr int kSparseBlocks = kWindowBlocks / 8;
static_assert(2 * kArenaBytes == kHugeBytes, "a pair of arenas fills one window");

struct Arena {
  // The number of the arena's cell 0: its index in the arena table in the
  // high half. First, so that SL_HandleNumber reads it from the cell-0 end
  // of an entry's arena without knowing this record.
  uint32_t numberBase;
  Arena* next;      // next arena of the global list (newest first)
  // What the allocator returned (the arena is page-aligned in it); null for
  // the second arena of a pair, whose memory the first one's holds.
  void* allocation;
  int32_t nextCell; // next cell to hand out (kEntriesPerBlock..kCellsPerArena)
  bool present;     // all its pages were made present when it was made
  bool paired;      // one half of a window of huge pages
  // The first half of a pair only: blocks of the window (both halves) that
  // hold entries in use or not handed out yet, and whether the window gives
  // its emptied blocks back as they empty (see WindowLetsGo).
  bool sparse;
  int16_t windowHeld;
  // Entries of each block still in use; a block whose entries have all been
  // handed out gives its page back when its count falls to 0.
  uint16_t used[kBlocksPerArena];
};
static_assert(sizeof(Arena) <= kPageBytes, "the header fits in page 0");
static_assert(offsetof(Arena, numberBase) == 0, "SL_HandleNumber reads it at the arena's start");
static_assert(kCellsPerArena == kSlCellsPerArena && kSlMaxArenas <= 0x10000,
              "a number is the arena's index in its high half and the cell in its low half");

struct MemoryState {
  Arena* arenas = nullptr;  // newest first; the head hands out entries
  int32_t blockCount = 0;   // blocks whose page is still held
  int32_t inUse = 0;
};

MemoryState g_mem;
// Pages of emptied blocks not given back yet: their entries read as free
// already, as they will once their pages read as zeros.
char* g_pendingBlocks[kPendingBlocks];
int g_pendingBlockCount = 0;
int32_t g_arenaCount = 0;  // arenas in sl_arenaCells, in the order they were made
// The second half of the window of the newest pair while its arena is not
// made yet (its memory is the first arena's allocation), and whether the
// window was made present.
char* g_pairHalf = nullptr;
bool g_pairPresent = false;
SL_LogProc g_logProc = nullptr;

// The sanitizer build keeps every block with malloc, whose red zones and
// delayed reuse catch overruns and reads after dispose that a pooled block
// would hide.
#if defined(QOR_MEMORY_NO_POOL) || defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolByDefault = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPoolByDefault = false;
#else
constexpr bool kPoolByDefault = true;
#endif
#else
constexpr bool kPoolByDefault = true;
#endif

void* DefaultAlloc(size_t n) { return std::malloc(n); }
void* DefaultRealloc(void* p, size_t n) { return std::realloc(p, n); }
void DefaultFree(void* p) { std::free(p); }
const SL_Allocator kDefaultAllocator = {DefaultAlloc, DefaultRealloc, DefaultFree, kPoolByDefault};
const SL_Allocator* g_alloc = &kDefaultAllocator;

// Out of line, as every failure path: its buffer would otherwise widen the
// frame of each call that makes a handle.
[[gnu::noinline, gnu::cold]] void Log(int line, int32_t type, const char* function, long bytes,
                                      const char* what) {
  if (!g_logProc) return;
  char narrow[160];
  if (what)
    std::snprintf(narrow, sizeof narrow, "qor_common, %s, %s %ld\r\n", function, what, bytes);
  else
    std::snprintf(narrow, sizeof narrow,
                  "qor_common, %s, out of memory error when allocating %ld bytes!\r\n", function,
                  bytes);
  sl_LogText(__FILE__, line, type, narrow);
}

[[gnu::noinline, gnu::cold]] void LogOutOfMemory(int line, const char* function, long bytes) {
  Log(line, kLogTypeError, function, bytes, nullptr);
}

MasterEntry* Cells(Arena* a) { return reinterpret_cast<MasterEntry*>(a); }

// A live entry's slot: its cell in the low half, the pool chunk of its data
// in the next 15 bits, and in the top bit whether the pooled block is of a
// larger class than its size's (it shrank where it was). Without that bit a
// pooled block's class follows from its size, and a resize in its class
// needs no look at its page.
constexpr uint32_t kCellMask = 0xFFFF;
constexpr uint32_t kLooseBit = 0x80000000u;
static_assert(kCellsPerArena - 1 <= kCellMask && kPoolMaxChunks == 0x7FFF);
uint32_t Slot(const MasterEntry* e) { return static_cast<uint32_t>(e->slot); }
int32_t CellOf(const MasterEntry* e) { return static_cast<int32_t>(Slot(e) & kCellMask); }
int32_t ChunkOf(const MasterEntry* e) { return static_cast<int32_t>((Slot(e) >> 16) & 0x7FFF); }
bool Loose(const MasterEntry* e) { return (Slot(e) & kLooseBit) != 0; }
void SetSlot(MasterEntry* e, uint32_t slot) { e->slot = static_cast<int32_t>(slot); }
// The data is now a block of the given chunk (0: of the allocator) sized to
// its class.
void SetChunk(MasterEntry* e, int32_t chunk) {
  QOR_ASSERT(chunk >= 0 && chunk <= kPoolMaxChunks);
  SetSlot(e, (static_cast<uint32_t>(chunk) << 16) | (Slot(e) & kCellMask));
}

Arena* ArenaOf(MasterEntry* e) { return reinterpret_cast<Arena*>(e - CellOf(e)); }

// A new data block of size bytes (more than 0): from the pool when the
// allocator pools and the block is small, else from the allocator. *chunk is
// the pool's chunk, 0 for a block of the allocator. Null when out of memory.
// Cleared when clear is set (unless it reads as zeros already).
void* NewBlock(int32_t size, int32_t* chunk, bool clear) {
  void* b = nullptr;
  bool zero = false;
  if (g_alloc->pooled && size <= kPoolLargest) b = sl_PoolTake(size, g_alloc, chunk, &zero);
  if (!b) {
    *chunk = 0;
    b = g_alloc->alloc(static_cast<size_t>(size));
  }
  if (b && clear && !zero) std::memset(b, 0, static_cast<size_t>(size));
  return b;
}

void FreeBlock(void* data, int32_t chunk) {
  if (chunk) sl_PoolGive(data, chunk);
  else g_alloc->free(data);
}

// Moves a live entry's data to a new block holding size bytes.
void MoveBlock(MasterEntry* e, void* to, int32_t toChunk, int32_t size) {
  std::memcpy(to, e->data, static_cast<size_t>(size < e->size ? size : e->size));
  FreeBlock(e->data, ChunkOf(e));
  e->data = to;
  e->size = size;
  SetChunk(e, toChunk);
}

// Resizes the data of a live entry from its size (more than 0) to size (more
// than 0). On failure nothing changes.
bool ResizeBlock(MasterEntry* e, int32_t size) {
  const int32_t chunk = ChunkOf(e);
  const bool shrinking = size < e->size;
  int32_t to = 0;
  if (chunk) {
    const bool fits = Loose(e) ? sl_PoolFits(e->data, chunk, size)
                               : size <= kPoolLargest && sl_PoolClass(size) == sl_PoolClass(e->size);
    if (fits) {
      sl_PoolResized(e->data, chunk, size);
      e->size = size;
      SetSlot(e, Slot(e) & ~kLooseBit);
      return true;
    }
    if (g_alloc->pooled || !shrinking) {
      if (void* p = NewBlock(size, &to, false)) {
        MoveBlock(e, p, to, size);
        return true;
      }
      if (!shrinking) return false;
    }
    // The block shrinks where it is: no smaller block was to be had, or an
    // allocator that does not pool was not even asked (a shrink needs no
    // memory).
    sl_PoolResized(e->data, chunk, size);
    e->size = size;
    SetSlot(e, Slot(e) | kLooseBit);
    return true;
  }
  if (g_alloc->pooled && size <= kPoolLargest) {
    bool zero = false;
    if (void* p = sl_PoolTake(size, g_alloc, &to, &zero)) {
      MoveBlock(e, p, to, size);
      return true;
    }
  }
  void* p = g_alloc->realloc(e->data, static_cast<size_t>(size));
  if (!p) {
    // A shrink the allocator refuses keeps its block, as a pooled one does:
    // callers take a shrink for one that cannot fail, and the block is big
    // enough for what it now holds.
    if (!shrinking) return false;
    p = e->data;
  }
  e->data = p;
  e->size = size;
  return true;
}

// Memory for a new arena: the second half of the newest pair's window; else,
// once kSingleArenas were made, a new pair's window, asked to be mapped in a
// huge page and made present whole (*present; the allocator's memory may
// hold anything, which the entries' pages are cleared of as they are
// reached); else (or when the allocator refuses a pair) pages of its own.
// *allocation is what the allocator returned, null for the second half.
char* ArenaMemory(void** allocation, bool* present, bool* paired) {
  *present = false;
  *paired = false;
  *allocation = nullptr;
  if (char* half = g_pairHalf) {
    g_pairHalf = nullptr;
    *present = g_pairPresent;
    *paired = true;
    return half;
  }
  if (g_arenaCount >= kSingleArenas && g_arenaCount + 2 <= kSlMaxArenas) {
    // A window on its boundary wherever the allocator puts the block; what
    // lies around it is address space that is never touched.
    if (void* raw = g_alloc->alloc(2 * kHugeBytes)) {
      char* window = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kHugeBytes - 1) &
                                             ~(kHugeBytes - 1));
      // Present before any byte of it is written: a page touched first
      // would keep the window from being mapped as one. Refused (no huge
      // pages, an older kernel), the pages fault in as they are reached.
      *present = madvise(window, kHugeBytes, MADV_HUGEPAGE) == 0 &&
                 madvise(window, kHugeBytes, MADV_POPULATE_WRITE) == 0;
      g_pairPresent = *present;
      *paired = true;
      *allocation = raw;
      g_pairHalf = window + kArenaBytes;
      return window;
    }
  }
  void* raw = g_alloc->alloc(kArenaBytes + kPageBytes);
  if (!raw) return nullptr;
  *allocation = raw;
  return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kPageBytes - 1) &
                                 ~(kPageBytes - 1));
}

bool AddArena() {
  if (g_arenaCount == kSlMaxArenas) return false;  // every number is taken
  void* raw = nullptr;
  bool present = false, paired = false;
  char* memory = ArenaMemory(&raw, &present, &paired);
  if (!memory) return false;
  // Only the header page is written now; each block's page when its first
  // entry is handed out.
  auto* a = reinterpret_cast<Arena*>(memory);
  std::memset(a, 0, sizeof(Arena));
  a->next = g_mem.arenas;
  a->allocation = raw;
  a->nextCell = kEntriesPerBlock;
  a->present = present;
  a->paired = paired;
  if (paired && raw) a->windowHeld = kWindowBlocks;
  a->numberBase = static_cast<uint32_t>(g_arenaCount) << 16;
  // Arenas are never given back before exit, so an index names one arena
  // for good and a number one entry: like an entry's address, a number
  // never comes to name another owner's entry.
  sl_arenaCells[g_arenaCount++] = Cells(a);
  g_mem.arenas = a;
  return true;
}

// TakeEntry for the first entry of a block or of a new arena: the block's
// page is made present and cleared, the arena made. Out of line: 255
// entries of 256 need none of it.
[[gnu::noinline]] MasterEntry* TakeFirstEntryOfBlock() {
  Arena* a = g_mem.arenas;
  if (!a || a->nextCell == kCellsPerArena) {
    if (!AddArena()) return nullptr;
    a = g_mem.arenas;
  }
  const int32_t cell = a->nextCell++;
  if (cell % kEntriesPerBlock == 0) {
    const int32_t block = cell / kEntriesPerBlock;
    if (!a->present && (block == 1 || block % kPopulateBlocks == 0)) {
      // Present in one call rather than a fault each, up to the next
      // multiple of kPopulateBlocks (the first run is one block short: page
      // 0 is the header). Refused by an older kernel, the pages fault in as
      // they are touched.
      const int32_t blocks = kPopulateBlocks - block % kPopulateBlocks;
      madvise(&Cells(a)[cell], static_cast<size_t>(blocks) * kPageBytes, MADV_POPULATE_WRITE);
    }
    // A block's page is cleared when its first entry is handed out: the
    // allocator's memory may hold anything (and memory it had before costs
    // less to clear than to give back and fault in again), and untouched
    // pages stay free.
    std::memset(&Cells(a)[cell], 0, kPageBytes);
    ++g_mem.blockCount;
  }
  ++a->used[cell / kEntriesPerBlock];
  MasterEntry* e = &Cells(a)[cell];
  QOR_ASSERT(e->slot == 0 && e->data == nullptr);
  e->slot = cell;
  return e;
}

// Hands out the next entry never used before; null when out of memory.
inline MasterEntry* TakeEntry() {
  Arena* a = g_mem.arenas;
  // A cell inside a block already started (a full arena's next cell is a
  // block's first too).
  if (a && a->nextCell % kEntriesPerBlock != 0) {
    const int32_t cell = a->nextCell++;
    ++a->used[cell / kEntriesPerBlock];
    MasterEntry* e = &Cells(a)[cell];
    QOR_ASSERT(e->slot == 0 && e->data == nullptr);
    e->slot = cell;
    return e;
  }
  return TakeFirstEntryOfBlock();
}

// Gives the pages of the waiting blocks back to the system, one call for each
// run of neighbours. The pages read as zeros (free entries) from then on.
// Should the system refuse, the entries stay as they are: free, and still
// refused.
void GiveBackPendingBlocks() {
  sl_GiveBackRuns(g_pendingBlocks, g_pendingBlockCount, kPageBytes);
  g_pendingBlockCount = 0;
}

// The first half of the window a paired arena lies in.
Arena* WindowOf(Arena* a) {
  return reinterpret_cast<Arena*>(reinterpret_cast<uintptr_t>(a) & ~(kHugeBytes - 1));
}

// A block of a paired arena was emptied: true when its page is to go back
// as any other's (in the next batch), false when the window keeps it or
// gave it back already. A page given back splits the window's huge page,
// after which each page of it faults on its next touch (a dispose, a
// hand-out), so a window keeps its emptied blocks until its last entry
// was handed out, and then while more than kSparseBlocks of its blocks hold
// entries in use: it holds at most eight times the pages of those. Once no
// more do, the emptied ones go back together, and later ones as any
// others.
bool WindowLetsGo(Arena* a) {
  Arena* first = WindowOf(a);
  --first->windowHeld;
  if (first->sparse) return true;
  // The second half is made once the first's entries are all handed out;
  // until then its memory waits as the next arena's.
  auto* second = reinterpret_cast<Arena*>(reinterpret_cast<char*>(first) + kArenaBytes);
  const bool handedOut =
      reinterpret_cast<char*>(second) != g_pairHalf && second->nextCell == kCellsPerArena;
  if (!handedOut || first->windowHeld > kSparseBlocks) return false;
  first->sparse = true;
  char* starts[kWindowBlocks];
  int count = 0;
  for (Arena* half : {first, second})
    for (int block = 1; (block + 1) * kEntriesPerBlock <= half->nextCell; ++block)
      if (half->used[block] == 0) starts[count++] = reinterpret_cast<char*>(&Cells(half)[block * kEntriesPerBlock]);
  sl_GiveBackRuns(starts, count, kPageBytes);
  return false;
}

// Marks a live entry free for good; gives its block's page back once every
// entry of the block has been handed out and disposed.
void ReleaseEntry(MasterEntry* e) {
  Arena* a = ArenaOf(e);
  const int32_t cell = CellOf(e);
  const int block = cell / kEntriesPerBlock;
  *e = {nullptr, kFreeSize, 0};
  QOR_ASSERT(a->used[block] > 0);
  if (--a->used[block] != 0) return;
  const bool allHandedOut = a->nextCell >= (block + 1) * kEntriesPerBlock;
  if (!allHandedOut) return;
  --g_mem.blockCount;
  // Only a window made present whole is a huge page a give-back would split.
  if (a->paired && a->present && !WindowLetsGo(a)) return;
  if (g_pendingBlockCount == kPendingBlocks) GiveBackPendingBlocks();
  g_pendingBlocks[g_pendingBlockCount++] = reinterpret_cast<char*>(&Cells(a)[block * kEntriesPerBlock]);
}

// Hands out count entries never used before, to hold data[i] of size
// sizes[i] from chunk chunks[i] each, into out; false, with none of them
// kept, when out of memory. Side by side in one step when they fit in the
// block being handed out.
bool TakeEntries(int32_t count, void* const* data, const int32_t* sizes, const int32_t* chunks,
                 Handle* out) {
  Arena* a = g_mem.arenas;
  const int32_t first = a ? a->nextCell : 0;
  const int32_t inBlock = first % kEntriesPerBlock;
  if (a && inBlock != 0 && inBlock + count <= kEntriesPerBlock) {
    a->nextCell = first + count;
    uint16_t& used = a->used[first / kEntriesPerBlock];
    used = static_cast<uint16_t>(used + count);
    MasterEntry* e = &Cells(a)[first];
    for (int32_t i = 0; i < count; ++i) {
      QOR_ASSERT(e[i].slot == 0 && e[i].data == nullptr);
      QOR_ASSERT(chunks[i] >= 0 && chunks[i] <= kPoolMaxChunks);
      e[i] = {data[i], sizes[i], static_cast<int32_t>(static_cast<uint32_t>(chunks[i]) << 16 |
                                                      static_cast<uint32_t>(first + i))};
      out[i] = &e[i];
    }
    return true;
  }
  MasterEntry* entries[kSlMostHandlesAtOnce];
  for (int32_t i = 0; i < count; ++i) {
    entries[i] = TakeEntry();
    if (!entries[i]) {
      while (i > 0) ReleaseEntry(entries[--i]);
      return false;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    entries[i]->data = data[i];
    entries[i]->size = sizes[i];
    SetChunk(entries[i], chunks[i]);
    out[i] = entries[i];
  }
  return true;
}

// A disposed handle used again: refused and logged as an error, since the
// caller holds a handle it no longer owns.
bool Stale(Handle h, int line, const char* function) {
  if (h->slot != 0) return false;
  char text[120];
  std::snprintf(text, sizeof text, "qor_common, %s, handle used after it was disposed!\r\n",
                function);
  sl_LogText(__FILE__, line, kLogTypeError, text);
  return true;
}

// Checked size arithmetic: an int32 size grown by an int32 count.
bool GrownSize(int32_t size, int32_t count, int32_t* out) {
  int64_t n = static_cast<int64_t>(size) + count;
  if (count < 0 || n > INT32_MAX) return false;
  *out = static_cast<int32_t>(n);
  return true;
}

}  // namespace

MasterEntry* sl_arenaCells[kSlMaxArenas];

uint32_t sl_FreeEntryNumber(Handle h) {
  // A free entry has lost its cell (its slot is 0, or its page reads as
  // zeros): its arena is found by address. Only the stale handles of faulty
  // callers come here.
  const auto address = reinterpret_cast<uintptr_t>(h);
  for (int32_t i = 0; i < g_arenaCount; ++i) {
    const auto cells = reinterpret_cast<uintptr_t>(sl_arenaCells[i]);
    if (address >= cells + kPageBytes && address < cells + kArenaBytes &&
        (address - cells) % sizeof(MasterEntry) == 0)
      return static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>((address - cells) / sizeof(MasterEntry));
  }
  QOR_ASSERT(!"a Handle of no arena of this module");
  return 0;
}

void sl_LogText(const char* sourcePath, int line, int32_t type, const char* text) {
  if (!g_logProc || !text) return;
  char16_t wide[160];
  size_t i = 0;
  for (; text[i] && i + 1 < sizeof wide / sizeof wide[0]; ++i)
    wide[i] = static_cast<unsigned char>(text[i]);
  wide[i] = 0;
  g_logProc(sourcePath, line, type, kLogAreaMemory, wide);
}

SL_LogProc SL_SetLogProc(SL_LogProc proc) {
  SL_LogProc old = g_logProc;
  g_logProc = proc;
  return old;
}

const SL_Allocator* SL_SetAllocator(const SL_Allocator* allocator) {
  const SL_Allocator* old = g_alloc;
  g_alloc = allocator ? allocator : &kDefaultAllocator;
  return old;
}

// ---- handles --------------------------------------------------------------

int SL_NewHandle(int32_t size, Handle* out, bool clear) {
  if (size < 0) return kErrBadArg;
  void* data = nullptr;
  int32_t chunk = 0;
  if (size != 0) {
    data = NewBlock(size, &chunk, clear);
    if (!data) {
      LogOutOfMemory(__LINE__, "SL_NewHandle", size);
      return kErrMemory;
    }
  }
  MasterEntry* e = TakeEntry();
  if (!e) {
    if (data) FreeBlock(data, chunk);
    LogOutOfMemory(__LINE__, "SL_NewHandle", size);
    return kErrMemory;
  }
  g_mem.inUse++;
  e->data = data;
  e->size = size;
  SetChunk(e, chunk);
  *out = e;
  return kNoErr;
}

int SL_NewHandles(int32_t count, const int32_t* sizes, Handle* out) {
  if (count < 1 || count > kSlMostHandlesAtOnce) return kErrBadArg;
  for (int32_t i = 0; i < count; ++i)
    if (sizes[i] < 0) return kErrBadArg;
  void* data[kSlMostHandlesAtOnce];
  int32_t chunks[kSlMostHandlesAtOnce];
  if (g_alloc->pooled) {
    sl_PoolTakeMany(count, sizes, g_alloc, data, chunks);
  } else {
    for (int32_t i = 0; i < count; ++i) {
      data[i] = nullptr;
      chunks[i] = 0;
    }
  }
  // What the pool did not give comes from the allocator, as for one handle.
  int32_t failed = -1;
  for (int32_t i = 0; i < count && failed < 0; ++i)
    if (sizes[i] > 0 && !data[i] && !(data[i] = g_alloc->alloc(static_cast<size_t>(sizes[i]))))
      failed = i;
  if (failed < 0 && !TakeEntries(count, data, sizes, chunks, out)) failed = 0;
  if (failed >= 0) {
    for (int32_t i = 0; i < count; ++i)
      if (data[i]) FreeBlock(data[i], chunks[i]);
    LogOutOfMemory(__LINE__, "SL_NewHandles", sizes[failed]);
    return kErrMemory;
  }
  g_mem.inUse += count;
  return kNoErr;
}

int SL_NewClearHandle(int32_t size, Handle* out) {
  Handle h = nullptr;
  int status = SL_NewHandle(size, &h, true);
  if (!h) status = SL_NewHandle(size, &h, true);
  if (h) *out = h;
  return status;
}

int SL_NewHandleFromBytes(int32_t count, Handle* out, const void* data) {
  Handle h = nullptr;
  int status = SL_NewHandle(count, &h, false);
  if (status != kNoErr) return status;
  if (count > 0 && data) std::memcpy(h->data, data, static_cast<size_t>(count));
  *out = h;
  return kNoErr;
}

int SL_SetHandleSize(Handle h, int32_t size) {
  if (!h) return kNoErr;
  if (Stale(h, __LINE__, "SL_SetHandleSize")) return kErrBadHandle;
  if (size < 0) return kErrBadArg;
  if (h->size != 0 && size == 0) {
    FreeBlock(h->data, ChunkOf(h));
    h->data = nullptr;
    h->size = 0;
    SetChunk(h, 0);
  } else if (h->size != 0) {
    if (!ResizeBlock(h, size)) {
      LogOutOfMemory(__LINE__, "SL_SetHandleSize", size);
      return kErrMemory;
    }
  } else if (size != 0) {
    int32_t chunk = 0;
    void* p = NewBlock(size, &chunk, true);
    if (!p) {
      LogOutOfMemory(__LINE__, "SL_SetHandleSize", size);
      return kErrMemory;
    }
    h->data = p;
    h->size = size;
    SetChunk(h, chunk);
  }
  return kNoErr;
}

int SL_SetHandleSizeOrCopy(Handle* var, int32_t size) {
  Handle old = *var;
  int status = SL_SetHandleSize(old, size);
  if (status != kErrMemory) return status;
  Handle copy = nullptr;
  status = SL_NewClearHandle(size, &copy);
  if (status != kNoErr) return status;
  int32_t keep = old->size < size ? old->size : size;
  if (keep > 0) std::memcpy(copy->data, old->data, static_cast<size_t>(keep));
  SL_DisposeHandle(old);
  *var = copy;
  return kNoErr;
}

void SL_DisposeHandle(Handle h) {
  if (!h || Stale(h, __LINE__, "SL_DisposeHandle")) return;
  if (h->data) FreeBlock(h->data, ChunkOf(h));
  g_mem.inUse--;
  ReleaseEntry(h);
}

int32_t SL_GetHandleSize(Handle h) {
  if (!h || Stale(h, __LINE__, "SL_GetHandleSize")) return 0;
  return h->size;
}

int SL_DuplicateHandle(Handle src, Handle* out) {
  if (!src) {
    *out = nullptr;
    return kNoErr;
  }
  if (Stale(src, __LINE__, "SL_DuplicateHandle")) return kErrBadHandle;
  return SL_NewHandleFromBytes(src->size, out, src->data);
}

int SL_CopyHandleData(Handle src, Handle dst) {
  if (!src) return kNoErr;
  if (Stale(src, __LINE__, "SL_CopyHandleData")) return kErrBadHandle;
  int32_t n = SL_GetHandleSize(src);
  int status = SL_SetHandleSize(dst, n);
  if (status != kNoErr) return status;
  if (n > 0 && dst && dst->size == n) std::memmove(dst->data, src->data, static_cast<size_t>(n));
  return kNoErr;
}

int SL_AppendToHandle(Handle h, const void* data, int32_t count) {
  return SL_InsertHandleBytes(h, data, count, INT32_MAX);
}

int SL_InsertHandleBytes(Handle h, const void* data, int32_t count, int32_t offset) {
  if (!h) return kNoErr;
  if (Stale(h, __LINE__, "SL_InsertHandleBytes")) return kErrBadHandle;
  int32_t old = h->size;
  int32_t grown;
  if (!GrownSize(old, count, &grown)) return kErrBadArg;
  if (count == 0) return kNoErr;
  if (offset < 0) return kErrBadArg;
  if (offset > old) offset = old;
  int status = SL_SetHandleSize(h, grown);
  if (status != kNoErr) return status;
  char* base = static_cast<char*>(h->data);
  std::memmove(base + offset + count, base + offset, static_cast<size_t>(old - offset));
  if (data)
    std::memcpy(base + offset, data, static_cast<size_t>(count));
  return kNoErr;
}

int SL_DeleteHandleBytes(Handle h, int32_t count, int32_t offset) {
  if (!h) return kNoErr;
  if (Stale(h, __LINE__, "SL_DeleteHandleBytes")) return kErrBadHandle;
  int32_t size = h->size;
  if (count < 0 || offset < 0 || static_cast<int64_t>(offset) + count > size) return kErrBadArg;
  if (count == 0) return kNoErr;
  char* base = static_cast<char*>(h->data);
  std::memmove(base + offset, base + offset + count, static_cast<size_t>(size - offset - count));
  // Shrinking cannot need more memory; a failed shrink leaves the old size,
  // which the caller would misread, so keep the bytes and report it.
  return SL_SetHandleSize(h, size - count);
}

void SL_DisposeMasterBlock() {
  Arena* a = g_mem.arenas;
  while (a) {
    MasterEntry* cells = Cells(a);
    for (int block = 1; block < kBlocksPerArena; ++block) {
      if (a->used[block] == 0) continue;
      for (int i = 0; i < kEntriesPerBlock; ++i) {
        MasterEntry& e = cells[block * kEntriesPerBlock + i];
        if (e.slot != 0 && e.data) {
          Log(__LINE__, kLogTypeTrace, "SL_DisposeMasterBlock", e.size, "Undisposed Handle, Size:");
          if (ChunkOf(&e) == 0) g_alloc->free(e.data);  // pooled ones go with their chunks
        }
      }
    }
    Arena* next = a->next;
    // The second of a pair goes with the first, made before it.
    if (a->allocation) g_alloc->free(a->allocation);
    a = next;
  }
  sl_PoolDisposeAll();
  g_mem = MemoryState{};
  g_pendingBlockCount = 0;
  g_pairHalf = nullptr;
  for (int32_t i = 0; i < g_arenaCount; ++i) sl_arenaCells[i] = nullptr;
  g_arenaCount = 0;
}

int32_t SL_CountMasterBlocks() { return g_mem.blockCount; }
int32_t SL_CountHandlesInUse() { return g_mem.inUse; }

// ---- pointers -------------------------------------------------------------

namespace {

constexpr size_t kPtrHeader = 8;  // payload size (i32) and an unused word

int NewPtr(int32_t size, Ptr* out, bool clear, const char* function) {
  if (size < 0) return kErrBadArg;
  auto* block = static_cast<char*>(g_alloc->alloc(kPtrHeader + static_cast<size_t>(size)));
  if (!block) {
    LogOutOfMemory(__LINE__, function, size);
    return kErrMemory;
  }
  int32_t header[2] = {size, 0};
  std::memcpy(block, header, sizeof header);
  if (clear) std::memset(block + kPtrHeader, 0, static_cast<size_t>(size));
  *out = block + kPtrHeader;
  return kNoErr;
}

char* PtrBlock(Ptr p) { return static_cast<char*>(p) - kPtrHeader; }

}  // namespace

int OSM_NewPtr(int32_t size, Ptr* out) { return NewPtr(size, out, true, "OSM_NewPtr"); }

int OSM_NewPtrNoClear(int32_t size, Ptr* out) {
  return NewPtr(size, out, false, "OSM_NewPtrNoClear");
}

int OSM_SetPtrSize(Ptr* var, int32_t size) {
  if (!*var) return kErrBadArg;
  if (size < 0) return kErrBadArg;
  void* block = g_alloc->realloc(PtrBlock(*var), kPtrHeader + static_cast<size_t>(size));
  if (!block) {
    LogOutOfMemory(__LINE__, "OSM_SetPtrSize", size);
    return kErrMemory;
  }
  std::memcpy(block, &size, sizeof size);
  *var = static_cast<char*>(block) + kPtrHeader;
  return kNoErr;
}

int32_t OSM_GetPtrSize(Ptr p) {
  if (!p) return 0;
  int32_t size;
  std::memcpy(&size, PtrBlock(p), sizeof size);
  return size;
}

void OSM_DisposePtr(Ptr p) {
  if (p) g_alloc->free(PtrBlock(p));
}

// ---- copies and compares ------------------------------------------------

void SL_MoveBytes(const void* src, void* dst, int32_t count) {
  if (count > 0) std::memmove(dst, src, static_cast<size_t>(count));
}

void SL_MoveLongs(void* dst, int32_t count, const void* src) {
  if (count > 0) std::memmove(dst, src, static_cast<size_t>(count) * 4);
}

bool SL_EqualLongPair(const void* a, const void* b) { return std::memcmp(a, b, 8) == 0; }

// ---- byte order -----------------------------------------------------------

namespace {
void Reverse(unsigned char* p, int n) {
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    unsigned char t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
}
}  // namespace

void SL_SwapShorts(void* values, int32_t count) {
  auto* p = static_cast<unsigned char*>(values);
  for (int32_t i = 0; i < count; ++i) Reverse(p + 2 * i, 2);
}

void SL_SwapLong(void* value) { Reverse(static_cast<unsigned char*>(value), 4); }

void SL_SwapLongs(void* values, int32_t count) {
  auto* p = static_cast<unsigned char*>(values);
  for (int32_t i = 0; i < count; ++i) Reverse(p + 4 * i, 4);
}

int32_t SL_GetLongBE(const void* bytes) {
  auto* p = static_cast<const unsigned char*>(bytes);
  uint32_t v = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  return static_cast<int32_t>(v);
}

void SL_SwapDouble(void* value) { Reverse(static_cast<unsigned char*>(value), 8); }

void SL_SwapDoubleEnds(void* value) {
  auto* p = static_cast<unsigned char*>(value);
  unsigned char t = p[0];
  p[0] = p[7];
  p[7] = t;
}
