// osmemhandles.cpp: Handles in MasterBlocks of 512 entries, Ptrs with a size
// header, copies and byte-order helpers.
//
// Entries are handed out a block at a time, in address order within it, and
// a block is used again only once every one of its entries was handed out
// and disposed: then its generation goes up and it joins the free blocks.
// A Handle carries the generation its block had when the entry was handed
// out, so a handle kept past its dispose (a second dispose, a read, a
// resize) is told from the entry's next owner: within one generation an
// entry is handed out once, and a disposed one reads 0; in a later one the
// generations differ, until they wrap (four bits: what an entry's word has
// room for beside a pooled block's size, and a 32-bit handle number beside
// its entry). Free blocks are taken again oldest first, which puts off each
// block's next use as long as the others allow. An entry's word keeps the
// generation it was handed out in, so the check reads nothing that reading
// the data does not read already: a table of generations beside the
// entries, read on every access, cost the import a sixth of its time.
//
// The blocks' generations, their counts of entries in use and the queues of
// free blocks are kept in their arena's header page, which is never given
// back before exit, so a block's page can go back to the system (it then
// reads as zeros: free entries) and be used again without losing them.
// Arenas are never given back either, so an index names one arena for good.
//
// An entry is one word, as the drawing keeps several hundred thousand of
// them: the data's address in the high 47 bits (user-space addresses take
// 47), so that reading the data is one shift, and below it the kind of
// block and, for a block of the pool, its exact size (the pool keeps only
// its class). A block of the allocator keeps its size in a 16-byte header
// in front of its data. The pool's chunk holding a block is found from its
// address (osmempool.cpp).
//
// Giving a page back flushes the address translations of every processor
// the program ran on, and a page touched for the first time faults; on a
// virtual machine both cost far more than the work around them. So a free
// block keeps its page's memory for the next entries, as the pool's free
// pages do (up to an eighth of what the pool keeps: a drawing of some 60 MB
// frees that many blocks when it closes); past that, freed blocks' pages go
// back in batches of up to kPendingBlocks, one call for each run of
// neighbours (closing a document frees them in address order). Free blocks
// with memory are taken before those without, and only then are blocks
// taken that were never used, whose pages are made present kPopulateBlocks
// at a time, ahead of the entries handed out from them (past an arena's
// first run, whose pages fault in one by one).
//
// A program that holds more entries than ever before needs pages never
// touched, and on a virtual machine even a page the kernel made present
// faults on its first touch, at some 15 microseconds: far more than the 512
// handles it holds cost otherwise. A huge page mapped as a whole (2 MB)
// does not. So from the third arena on (a program that holds some 130,000
// handles) arenas come in fours that fill one window of huge pages, made
// present whole when the window is made; the two arenas before cost a
// program that makes a few handles no more than the pages it uses. A page
// of a window given back splits the window's huge page, so the window stops
// asking for huge pages then: the system gathers a range that asks for them
// into one huge page in the background even when a single page of it is
// present, and a window's arena headers always are.
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/osmemnarrow.h"
#include "qor_common/memory/osmemprivate.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qorassert.h"

#if defined(__SANITIZE_ADDRESS__)
#define SL_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SL_LEAK_CHECKED 1
#endif
#endif
#ifdef SL_LEAK_CHECKED
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr int kEntriesPerBlock = 512;
constexpr size_t kPageBytes = kEntriesPerBlock * sizeof(MasterEntry);
static_assert(sizeof(MasterEntry) == 8 && kPageBytes == 4096,
              "a MasterBlock fills one page, the unit the system takes back");
// Freed blocks whose pages wait to be given back together (64 KB at most).
constexpr int kPendingBlocks = 16;
// Blocks' pages made present in one call when the first of them is reached.
constexpr int kPopulateBlocks = 16;
// Free blocks keep their pages' memory while they hold no more than their
// share of what the pool's free pages may keep (256 MB).
constexpr int32_t kDefaultKeptBlocks =
    static_cast<int32_t>((int64_t{256} << 20) / kFreeBlockShare / static_cast<int64_t>(kPageBytes));

// An arena is 128 pages seen as cells of one MasterEntry each, on a boundary
// of its size: page 0 is the arena's own header, pages 1..127 are its
// MasterBlocks. An entry's cell and arena follow from its address.
constexpr int kBlocksPerArena = 128;
constexpr int kCellsPerArena = kBlocksPerArena * kEntriesPerBlock;
constexpr size_t kArenaBytes = kBlocksPerArena * kPageBytes;
static_assert(kCellsPerArena == kSlCellsPerArena && kArenaBytes == kSlArenaBytes);
// Four arenas fill the window of one huge page (kHugeBytes); the arenas
// made one by one, each in pages of its own, before windows are made.
constexpr int kWindowArenas = static_cast<int>(kHugeBytes / kArenaBytes);
constexpr int32_t kSingleArenas = 2;
static_assert(kWindowArenas * kArenaBytes == kHugeBytes, "arenas fill a window whole");

// Where a block is in its life.
enum BlockState : uint8_t {
  kBlockUnused = 0,  // never handed out (or the header)
  kBlockCurrent,     // entries are being handed out from it
  kBlockHandedOut,   // every entry handed out, some still in use
  kBlockKept,        // free, its page keeps its memory (on the kept queue)
  kBlockPending,     // free, its page waits to go back with the batch
  kBlockBare,        // free, its page went back (on the bare queue)
};

struct Arena {
  // The number of the arena's cell 0: its index in the arena table in the
  // high half. First, so that SL_HandleNumber reads it from the start of an
  // entry's arena without knowing this record.
  uint32_t numberBase;
  uint32_t index;  // in sl_arenaCells
  // Each block's generation: that of its entries handed out next.
  uint8_t gen[kBlocksPerArena];
  Arena* next;      // next arena of the global list (newest first)
  // What the allocator returned (the arena lies on its boundary in it); null
  // for the later arenas of a window, whose memory the first one's holds.
  void* allocation;
  int32_t nextBlock;  // the first block never handed out (1..kBlocksPerArena)
  bool present;     // all its pages were made present when it was made
  bool windowed;    // one of the arenas of a window of huge pages
  // The first arena of a window only: a page of the window went back, and
  // the window no longer asks for huge pages.
  bool split;
  // Entries of each block in use, each block's state, and the next block of
  // the queue a free block is on (its id: arena index << 7 | block; 0 none).
  uint16_t used[kBlocksPerArena];
  uint8_t state[kBlocksPerArena];
  uint32_t link[kBlocksPerArena];
};
static_assert(sizeof(Arena) <= kPageBytes, "the header fits in page 0");
static_assert(offsetof(Arena, numberBase) == 0, "SL_HandleNumber reads it at the arena's start");

// A queue of free blocks by id, oldest first.
struct BlockQueue {
  uint32_t head = 0, tail = 0;
  int32_t count = 0;
};

struct MemoryState {
  Arena* arenas = nullptr;  // newest first; the head hands out never-used blocks
  // The block entries are handed out from: its next entry, its end, its
  // arena and block, and its generation as a Handle carries it and as a
  // new entry's word does (an entry in use without data).
  MasterEntry* cursor = nullptr;
  MasterEntry* cursorEnd = nullptr;
  Arena* curArena = nullptr;
  int32_t curBlock = 0;
  uintptr_t curTag = 0;
  uint64_t curWord = 0;
  int32_t blockCount = 0;   // blocks holding entries in use or being handed out
  int32_t blocksMade = 0;   // blocks ever taken from the arenas
  int32_t inUse = 0;
  int64_t made = 0;
  BlockQueue kept, bare;
};

MemoryState g_mem;
// Freed blocks whose pages wait to be given back together (kBlockPending):
// their entries read as free already, as they will once their pages read as
// zeros. A pending block taken again before the batch goes drops out of it.
Arena* g_pendingArena[kPendingBlocks];
int32_t g_pendingBlock[kPendingBlocks];
int g_pendingBlockCount = 0;
int32_t g_arenaCount = 0;  // arenas in sl_arenaCells, in the order they were made
// The memory of the newest window's next arena while arenas of it are still
// to be made, and whether the window was made present.
char* g_windowNext = nullptr;
bool g_windowPresent = false;
// The most free blocks that keep their pages' memory (tests change it).
int32_t g_keptBlockLimit = kDefaultKeptBlocks;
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

// ---- an entry's word ---------------------------------------------------------
//
// Bits 17-63: the data's address (0 for no data). Bits 14-16: the kind of
// its data (one bit each, none for the common kind; an entry in use of that
// kind has an address, of the others a bit, so a word of 0 is a free entry).
// Bits 10-13: the generation the entry was handed out in, kept through its
// resizes. Bits 0-9: a pooled block's size (0 for the other kinds).
enum class Kind : uint32_t {
  kPooled = 0,  // a block of the pool in its size's class
  kLoose = 1,   // a block of the pool that shrank where it was: of a larger class
  kHeap = 2,    // a block of the allocator; the size in the header in front of it
  kNone = 4,    // size 0, no data
  // A block of the pool of a handle made to need only 4-byte alignment
  // (SL_NewNarrowHandle), in the class sl_PoolNarrowClass gives its size.
  // It keeps the kind through resizes within the pool; a block that leaves
  // the pool, or shrinks where it is (kLoose) and then moves, takes the
  // 8-byte classes from then on, which holds any data. One that shrank
  // where it was and comes back within its class is narrow again.
  kNarrow = 5,
};
constexpr int kKindShift = 14;
constexpr uint64_t kSizeBits = kSlSizeBits;
constexpr uint64_t kGenBits = uint64_t{kSlGenMask} << kSlGenWordShift;
static_assert(kPoolLargest <= static_cast<int32_t>(kSizeBits) &&
              kSizeBits < uint64_t{1} << kSlGenWordShift &&
              kGenBits < uint64_t{1} << kKindShift && kKindShift + 3 == kSlAddressShift &&
              kSlHighestAddress >> (64 - kSlAddressShift) == 0);
// The header of a block of the allocator: its size, the bytes it has room
// for (its capacity: more than its size when appends grew it ahead), and
// room that keeps the data on the allocator's alignment.
constexpr size_t kHeapHeader = 16;
constexpr size_t kHeapCapacityAt = 4;
static_assert(static_cast<uint64_t>(Kind::kHeap) << kKindShift == kSlAllocatorBlock,
              "SL_LiveHandleSize reads the header of this kind");

Kind KindOf(uint64_t word) { return static_cast<Kind>((word >> kKindShift) & 7); }
bool Pooled(Kind k) { return k == Kind::kPooled || k == Kind::kLoose || k == Kind::kNarrow; }
char* DataOf(uint64_t word) { return reinterpret_cast<char*>(static_cast<uintptr_t>(word >> kSlAddressShift)); }
uint64_t Word(void* data, Kind kind, int32_t size) {
  const auto address = reinterpret_cast<uintptr_t>(data);
  QOR_ASSERT(address <= kSlHighestAddress);
  QOR_ASSERT(Pooled(kind) ? size > 0 && size <= kPoolLargest : kind != Kind::kNone || !data);
  const uint64_t sizeBits = Pooled(kind) ? static_cast<uint64_t>(size) : 0;
  return static_cast<uint64_t>(address) << kSlAddressShift |
         static_cast<uint64_t>(kind) << kKindShift | sizeBits;
}
int32_t HeapSize(const char* data) {
  int32_t size;
  std::memcpy(&size, data - kHeapHeader, sizeof size);
  return size;
}
int32_t HeapCapacity(const char* data) {
  int32_t capacity;
  std::memcpy(&capacity, data - kHeapHeader + kHeapCapacityAt, sizeof capacity);
  return capacity;
}
void SetHeapHeader(char* base, int32_t size, int32_t capacity) {
  QOR_ASSERT(size <= capacity);
  std::memcpy(base, &size, sizeof size);
  std::memcpy(base + kHeapCapacityAt, &capacity, sizeof capacity);
#ifdef SL_LEAK_CHECKED
  // The room past the size is no one's yet: the sanitizer reports a read or
  // write there as it reports one past the block.
  ASAN_UNPOISON_MEMORY_REGION(base + kHeapHeader, static_cast<size_t>(size));
  ASAN_POISON_MEMORY_REGION(base + kHeapHeader + size, static_cast<size_t>(capacity - size));
#endif
}
int32_t SizeOf(uint64_t word) {
  if (KindOf(word) == Kind::kHeap) return HeapSize(DataOf(word));
  return static_cast<int32_t>(word & kSizeBits);
}
// An entry in use gets new data; its generation stays.
void SetEntry(MasterEntry* e, void* data, Kind kind, int32_t size) {
  QOR_ASSERT(e->word != 0);
  e->word = Word(data, kind, size) | (e->word & kGenBits);
}

Arena* ArenaOf(MasterEntry* e) {
  return reinterpret_cast<Arena*>(reinterpret_cast<uintptr_t>(e) & ~(kArenaBytes - 1));
}
int32_t CellOf(MasterEntry* e) {
  return static_cast<int32_t>((reinterpret_cast<uintptr_t>(e) & (kArenaBytes - 1)) / sizeof(MasterEntry));
}

// ---- data blocks -------------------------------------------------------------

// The leak checker finds a block by a pointer to it, and an entry holds its
// block's address shifted, with bits below it, which make it none: a live
// handle's block is one it need not look for, as when entries held plain
// addresses in arenas it could reach.
void KeepFromLeakReport([[maybe_unused]] void* base) {
#ifdef SL_LEAK_CHECKED
  __lsan_ignore_object(base);
#endif
}

// A large block of the allocator (a file read whole, an image) is touched
// page by page soon after it is made, and on a virtual machine every 4 KB
// page touched for the first time faults at some 11 microseconds, more than
// reading the page's bytes costs: a 50 MB file spent a tenth of its open in
// the faults of its buffer. So a block of kHugeBlockBytes or more asks for
// huge pages over the whole windows it spans (the system then faults 2 MB at
// once), and stops asking before the allocator has its memory back: heap
// memory the allocator hands out again in small blocks must not be gathered
// into huge pages it would keep resident whole.
constexpr size_t kHugeBlockBytes = 2 * kHugeBytes;

void AskHugePages(char* base, size_t bytes, bool want) {
  if (bytes < kHugeBlockBytes) return;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(base) + kHugeBytes - 1) & ~(kHugeBytes - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(base) + bytes) & ~(kHugeBytes - 1);
  // A refusal (a system without huge pages) leaves the block as it was.
  if (to > from)
    (void)madvise(reinterpret_cast<void*>(from), to - from, want ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
}

// A block of the allocator for size bytes behind its header, with room for
// capacity bytes (at least size); null when out of memory (or given where an
// entry cannot hold its address).
void* NewHeapBlock(int32_t size, int32_t capacity) {
  QOR_ASSERT(size <= capacity);
  const size_t bytes = kHeapHeader + static_cast<size_t>(capacity);
  auto* base = static_cast<char*>(g_alloc->alloc(bytes));
  if (!base) return nullptr;
  if (reinterpret_cast<uintptr_t>(base) + kHeapHeader > kSlHighestAddress) {
    g_alloc->free(base);
    return nullptr;
  }
  AskHugePages(base, bytes, true);
  SetHeapHeader(base, size, capacity);
  KeepFromLeakReport(base);
  return base + kHeapHeader;
}

// Gives a block of the allocator back to it.
void FreeHeapBlock(char* data) {
  AskHugePages(data - kHeapHeader, kHeapHeader + static_cast<size_t>(HeapCapacity(data)), false);
  g_alloc->free(data - kHeapHeader);
}

// The block of the allocator holding data, resized to room for capacity
// bytes and holding size of them; null (the block unchanged) when out of
// memory.
void* ResizeHeapBlock(char* data, int32_t size, int32_t capacity) {
  QOR_ASSERT(size <= capacity);
  const size_t oldBytes = kHeapHeader + static_cast<size_t>(HeapCapacity(data));
  const size_t bytes = kHeapHeader + static_cast<size_t>(capacity);
  // The allocator may move the block and give its old memory to others.
  AskHugePages(data - kHeapHeader, oldBytes, false);
  auto* base = static_cast<char*>(g_alloc->realloc(data - kHeapHeader, bytes));
  if (!base) {
    AskHugePages(data - kHeapHeader, oldBytes, true);
    return nullptr;
  }
  AskHugePages(base, bytes, true);
  if (reinterpret_cast<uintptr_t>(base) + kHeapHeader > kSlHighestAddress) {
    // Cannot happen where user space ends at 47 bits; kept to hold the
    // entry's promise. The bytes stay, in a block the entry cannot name.
    QOR_ASSERT(!"an allocator block above the addresses an entry holds");
    return nullptr;
  }
  SetHeapHeader(base, size, capacity);
  KeepFromLeakReport(base);
  return base + kHeapHeader;
}

// The room a block that grows by appends to size bytes (more than its
// capacity) is given: half as much again as it had, so that a handle
// appended to one entry at a time is reallocated a number of times that
// grows with the logarithm of its size, not with its size.
int32_t AppendCapacity(int32_t capacity, int32_t size) {
  const int64_t ahead = static_cast<int64_t>(capacity) + capacity / 2;
  const int64_t most = INT32_MAX - static_cast<int64_t>(kHeapHeader);
  return static_cast<int32_t>(std::clamp<int64_t>(ahead, size, std::max<int64_t>(most, size)));
}

// A new data block of size bytes (more than 0): from the pool when the
// allocator pools and the block is small, else from the allocator. *kind
// tells which. Null when out of memory. Cleared when clear is set (unless
// it reads as zeros already).
// A narrow block (4-byte aligned may do) takes its size's narrow class.
[[gnu::always_inline]] inline void* NewBlock(int32_t size, Kind* kind, bool clear,
                                             bool narrow = false) {
  void* b = nullptr;
  bool zero = false;
  *kind = narrow ? Kind::kNarrow : Kind::kPooled;
  if (g_alloc->pooled && size <= kPoolLargest)
    b = sl_PoolTake(size, narrow ? sl_PoolNarrowClass(size) : sl_PoolClass(size), g_alloc, &zero);
  if (!b) {
    *kind = Kind::kHeap;
    b = NewHeapBlock(size, size);
  }
  if (b && clear && !zero) std::memset(b, 0, static_cast<size_t>(size));
  return b;
}

void FreeBlock(char* data, Kind kind) {
  if (Pooled(kind)) sl_PoolGive(data);
  else if (kind == Kind::kHeap) FreeHeapBlock(data);
}

// Moves a live entry's data (size bytes of it) to a new block holding size
// bytes.
void MoveBlock(MasterEntry* e, int32_t oldSize, void* to, Kind toKind, int32_t size) {
  const uint64_t w = e->word;
  std::memcpy(to, DataOf(w), static_cast<size_t>(size < oldSize ? size : oldSize));
  FreeBlock(DataOf(w), KindOf(w));
  SetEntry(e, to, toKind, size);
}

// Resizes the data of a live entry from its size (more than 0) to size (more
// than 0). With `ahead` (appends), a block of the allocator that must grow is
// given room for more than size (AppendCapacity). On failure nothing changes.
bool ResizeBlock(MasterEntry* e, int32_t size, bool ahead = false) {
  const uint64_t w = e->word;
  const Kind kind = KindOf(w);
  char* data = DataOf(w);
  const int32_t old = SizeOf(w);
  const bool shrinking = size < old;
  Kind to = Kind::kNone;
  if (Pooled(kind)) {
    const bool narrow = kind == Kind::kNarrow;
    const bool fits =
        kind == Kind::kLoose ? sl_PoolFits(data, size)
        : narrow ? size <= kPoolLargest && sl_PoolNarrowClass(size) == sl_PoolNarrowClass(old)
                 : size <= kPoolLargest && sl_PoolClass(size) == sl_PoolClass(old);
    if (fits) {
      sl_PoolResized(data, size);
      // A block that shrank where it was is of its page's class again, a
      // narrow class's one narrow: the 8-byte classes would let it grow
      // past its block.
      const bool narrowBlock = narrow || (kind == Kind::kLoose && sl_PoolNarrowBlock(data));
      SetEntry(e, data, narrowBlock ? Kind::kNarrow : Kind::kPooled, size);
      return true;
    }
    if (g_alloc->pooled || !shrinking) {
      if (void* p = NewBlock(size, &to, false, narrow)) {
        MoveBlock(e, old, p, to, size);
        return true;
      }
      if (!shrinking) return false;
    }
    // The block shrinks where it is: no smaller block was to be had, or an
    // allocator that does not pool was not even asked (a shrink needs no
    // memory).
    sl_PoolResized(data, size);
    SetEntry(e, data, Kind::kLoose, size);
    return true;
  }
  if (g_alloc->pooled && size <= kPoolLargest) {
    bool zero = false;
    if (void* p = sl_PoolTake(size, sl_PoolClass(size), g_alloc, &zero)) {
      MoveBlock(e, old, p, Kind::kPooled, size);
      return true;
    }
  }
  const int32_t capacity = HeapCapacity(data);
  if (!shrinking && size <= capacity) {
    // Room an earlier append made.
    SetHeapHeader(data - kHeapHeader, size, capacity);
    return true;
  }
  // A shrink gives the room back, slack included.
  const int32_t room = shrinking || !ahead ? size : AppendCapacity(capacity, size);
  if (void* p = ResizeHeapBlock(data, size, room)) {
    SetEntry(e, p, Kind::kHeap, size);
    return true;
  }
  // A shrink the allocator refuses keeps its block, as a pooled one does:
  // callers take a shrink for one that cannot fail, and the block is big
  // enough for what it now holds.
  if (!shrinking) return false;
  // Its request for huge pages follows the size it is freed by, and it is
  // taken to hold no more than that (the allocator knows its real size).
  AskHugePages(data - kHeapHeader, kHeapHeader + static_cast<size_t>(capacity), false);
  SetHeapHeader(data - kHeapHeader, size, size);
  AskHugePages(data - kHeapHeader, kHeapHeader + static_cast<size_t>(size), true);
  return true;
}

// ---- arenas and entries ------------------------------------------------------

// Memory for a new arena, on a boundary of kArenaBytes: the next arena of
// the newest window; else, once kSingleArenas were made, a new window,
// asked to be mapped in a huge page and made present whole (*present; the
// allocator's memory may hold anything, which the entries' pages are
// cleared of as they are reached); else (or when the allocator refuses a
// window) pages of its own. *allocation is what the allocator returned,
// null for the later arenas of a window.
char* ArenaMemory(void** allocation, bool* present, bool* windowed) {
  *present = false;
  *windowed = false;
  *allocation = nullptr;
  if (char* next = g_windowNext) {
    const bool last = reinterpret_cast<uintptr_t>(next + kArenaBytes) % kHugeBytes == 0;
    g_windowNext = last ? nullptr : next + kArenaBytes;
    *present = g_windowPresent;
    *windowed = true;
    return next;
  }
  if (g_arenaCount >= kSingleArenas && g_arenaCount + kWindowArenas <= kSlMaxArenas) {
    // A window on its boundary wherever the allocator puts the block; what
    // lies around it is address space that is never touched.
    if (void* raw = g_alloc->alloc(2 * kHugeBytes)) {
      char* window = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kHugeBytes - 1) &
                                             ~(kHugeBytes - 1));
      if (reinterpret_cast<uintptr_t>(window) + kHugeBytes <= kSlHighestAddress) {
        // Present before any byte of it is written: a page touched first
        // would keep the window from being mapped as one. Refused (no huge
        // pages, an older kernel), the pages fault in as they are reached.
        *present = madvise(window, kHugeBytes, MADV_HUGEPAGE) == 0 &&
                   madvise(window, kHugeBytes, MADV_POPULATE_WRITE) == 0;
        g_windowPresent = *present;
        *windowed = true;
        *allocation = raw;
        g_windowNext = window + kArenaBytes;
        return window;
      }
      g_alloc->free(raw);
    }
  }
  void* raw = g_alloc->alloc(2 * kArenaBytes);
  if (!raw) return nullptr;
  auto* arena = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kArenaBytes - 1) &
                                        ~(kArenaBytes - 1));
  if (reinterpret_cast<uintptr_t>(arena) + kArenaBytes > kSlHighestAddress) {
    g_alloc->free(raw);
    return nullptr;
  }
  *allocation = raw;
  return arena;
}

// The first arena of the window a windowed arena lies in.
Arena* WindowOf(Arena* a) {
  return reinterpret_cast<Arena*>(reinterpret_cast<uintptr_t>(a) & ~(kHugeBytes - 1));
}

bool AddArena() {
  if (g_arenaCount == kSlMaxArenas) return false;  // every number is taken
  void* raw = nullptr;
  bool present = false, windowed = false;
  char* memory = ArenaMemory(&raw, &present, &windowed);
  if (!memory) return false;
  // Only the header page is written now; each block's page when it is
  // first handed out.
  auto* a = reinterpret_cast<Arena*>(memory);
  std::memset(a, 0, sizeof(Arena));
  a->next = g_mem.arenas;
  a->allocation = raw;
  a->nextBlock = 1;
  a->present = present;
  a->windowed = windowed;
  a->index = static_cast<uint32_t>(g_arenaCount);
  a->numberBase = static_cast<uint32_t>(g_arenaCount) << 16;
  // Arenas are never given back before exit, so an index names one arena
  // for good.
  sl_arenaCells[g_arenaCount++] = Cells(a);
  g_mem.arenas = a;
  return true;
}

uint32_t BlockId(Arena* a, int32_t block) { return a->index << 7 | static_cast<uint32_t>(block); }
Arena* ArenaOfId(uint32_t id) { return reinterpret_cast<Arena*>(sl_arenaCells[id >> 7]); }
char* BlockPage(Arena* a, int32_t block) {
  return reinterpret_cast<char*>(&Cells(a)[block * kEntriesPerBlock]);
}

void Enqueue(BlockQueue* q, Arena* a, int32_t block) {
  const uint32_t id = BlockId(a, block);
  a->link[block] = 0;
  if (q->tail) ArenaOfId(q->tail)->link[q->tail & 127] = id;
  else q->head = id;
  q->tail = id;
  ++q->count;
}

// The oldest block of a queue (not empty), taken off it.
uint32_t Dequeue(BlockQueue* q) {
  const uint32_t id = q->head;
  QOR_ASSERT(id != 0);
  q->head = ArenaOfId(id)->link[id & 127];
  if (!q->head) q->tail = 0;
  --q->count;
  return id;
}

// Gives the pages of the waiting blocks back to the system, one call for each
// run of neighbours. The pages read as zeros (free entries) from then on,
// and their blocks join the bare ones. Should the system refuse, their
// entries read as free all the same: the blocks keep their memory.
void GiveBackPendingBlocks() {
  if (g_pendingBlockCount == 0) return;
  char* starts[kPendingBlocks];
  for (int i = 0; i < g_pendingBlockCount; ++i)
    starts[i] = BlockPage(g_pendingArena[i], g_pendingBlock[i]);
  const bool back = sl_GiveBackRuns(starts, g_pendingBlockCount, kPageBytes);
  for (int i = 0; i < g_pendingBlockCount; ++i) {
    Arena* a = g_pendingArena[i];
    const int32_t block = g_pendingBlock[i];
    a->state[block] = back ? kBlockBare : kBlockKept;
    Enqueue(back ? &g_mem.bare : &g_mem.kept, a, block);
  }
  g_pendingBlockCount = 0;
}

// The free block's page is to go back with the next batch.
void PendBlock(Arena* a, int32_t block) {
  if (g_pendingBlockCount == kPendingBlocks) GiveBackPendingBlocks();
  // A page given back splits a window's huge page; the window then stops
  // asking for huge pages, or the system would gather it into one again in
  // the background (it does so for a range with one page present, and each
  // arena's header page stays), and every window a long session made would
  // come to hold 2 MB for good.
  if (a->windowed && a->present) {
    Arena* first = WindowOf(a);
    if (!first->split) {
      first->split = true;
      madvise(first, kHugeBytes, MADV_NOHUGEPAGE);
    }
  }
  a->state[block] = kBlockPending;
  g_pendingArena[g_pendingBlockCount] = a;
  g_pendingBlock[g_pendingBlockCount++] = block;
}

// Kept blocks past the limit give their pages back, oldest first.
void TrimKeptBlocks(int32_t limit) {
  while (g_mem.kept.count > limit) {
    const uint32_t id = Dequeue(&g_mem.kept);
    PendBlock(ArenaOfId(id), static_cast<int32_t>(id & 127));
  }
}

// Every entry of the block was handed out and disposed (each reads 0): its
// generation goes up, so that the entries handed out from it next match no
// Handle of its entries so far, and it joins the free blocks.
void FreeEntryBlock(Arena* a, int32_t block) {
  QOR_ASSERT(a->used[block] == 0);
  --g_mem.blockCount;
  a->gen[block] = static_cast<uint8_t>((a->gen[block] + 1) & kSlGenMask);
  a->state[block] = kBlockKept;
  Enqueue(&g_mem.kept, a, block);
  TrimKeptBlocks(g_keptBlockLimit);
}

// Makes a block the one entries are handed out from; false when no block
// can be had (no arena can be made).
bool StartBlock() {
  // The block entries were handed out from is done; it is free already when
  // every entry of it was disposed.
  if (Arena* old = g_mem.curArena) {
    old->state[g_mem.curBlock] = kBlockHandedOut;
    g_mem.curArena = nullptr;
    if (old->used[g_mem.curBlock] == 0) FreeEntryBlock(old, g_mem.curBlock);
  }
  Arena* a = nullptr;
  int32_t block = 0;
  if (g_mem.kept.count > 0) {
    const uint32_t id = Dequeue(&g_mem.kept);
    a = ArenaOfId(id);
    block = static_cast<int32_t>(id & 127);
  } else if (g_pendingBlockCount > 0) {
    // A page still waiting to go back keeps its memory: taken again, it
    // stays out of the batch.
    for (int i = g_pendingBlockCount - 1; i >= 0 && !a; --i) {
      if (g_pendingArena[i]->state[g_pendingBlock[i]] != kBlockPending) continue;
      a = g_pendingArena[i];
      block = g_pendingBlock[i];
      --g_pendingBlockCount;
      g_pendingArena[i] = g_pendingArena[g_pendingBlockCount];
      g_pendingBlock[i] = g_pendingBlock[g_pendingBlockCount];
    }
  }
  if (!a && g_mem.bare.count > 0) {
    const uint32_t id = Dequeue(&g_mem.bare);
    a = ArenaOfId(id);
    block = static_cast<int32_t>(id & 127);
  }
  if (!a) {
    // A block never used: its page is made present and cleared.
    a = g_mem.arenas;
    if (!a || a->nextBlock == kBlocksPerArena) {
      if (!AddArena()) return false;
      a = g_mem.arenas;
    }
    block = a->nextBlock++;
    if (!a->present && block % kPopulateBlocks == 0) {
      // Present in one call rather than a fault each, kPopulateBlocks at a
      // time. The arena's first run (page 0 is the header) faults in block
      // by block: a program that holds a few hundred handles (every start
      // of the engine or a tool) touches one or two of its pages, and
      // making all fifteen present cost more than it saved. Refused by an
      // older kernel, the pages fault in as they are touched.
      madvise(BlockPage(a, block), static_cast<size_t>(kPopulateBlocks) * kPageBytes,
              MADV_POPULATE_WRITE);
    }
    // The allocator's memory may hold anything (and memory it had before
    // costs less to clear than to give back and fault in again).
    std::memset(BlockPage(a, block), 0, kPageBytes);
    ++g_mem.blocksMade;
  }
  // A free block's entries were each disposed, so read 0 already (or its
  // page went back and reads as zeros).
  a->state[block] = kBlockCurrent;
  g_mem.curArena = a;
  g_mem.curBlock = block;
  g_mem.cursor = &Cells(a)[block * kEntriesPerBlock];
  g_mem.cursorEnd = g_mem.cursor + kEntriesPerBlock;
  g_mem.curTag = static_cast<uintptr_t>(a->gen[block]) << kSlGenShift;
  g_mem.curWord = Word(nullptr, Kind::kNone, 0) | uint64_t{a->gen[block]} << kSlGenWordShift;
  ++g_mem.blockCount;
  return true;
}

// The Handle of an entry of the current block.
Handle CurrentHandle(MasterEntry* e) {
  return reinterpret_cast<Handle>(reinterpret_cast<uintptr_t>(e) | g_mem.curTag);
}

// TakeEntry when the current block has none left (or there is none). Out of
// line: 511 entries of 512 need none of it.
[[gnu::noinline]] MasterEntry* TakeEntrySlow() {
  if (!StartBlock()) return nullptr;
  ++g_mem.curArena->used[g_mem.curBlock];
  ++g_mem.made;
  MasterEntry* e = g_mem.cursor++;
  QOR_ASSERT(e->word == 0);
  e->word = g_mem.curWord;
  return e;
}

// Hands out the next entry of the current block, in use with no data and
// of the block's generation (the caller fills it; CurrentHandle names it);
// null when out of memory.
inline MasterEntry* TakeEntry() {
  if (g_mem.cursor != g_mem.cursorEnd) {
    ++g_mem.curArena->used[g_mem.curBlock];
    ++g_mem.made;
    MasterEntry* e = g_mem.cursor++;
    QOR_ASSERT(e->word == 0);
    e->word = g_mem.curWord;
    return e;
  }
  return TakeEntrySlow();
}

// Marks a live entry free; frees its block once every entry of the block has
// been handed out and disposed.
void ReleaseEntry(MasterEntry* e) {
  Arena* a = ArenaOf(e);
  const int32_t block = CellOf(e) / kEntriesPerBlock;
  e->word = 0;
  QOR_ASSERT(a->used[block] > 0);
  if (--a->used[block] != 0 || a->state[block] != kBlockHandedOut) return;
  FreeEntryBlock(a, block);
}

// Hands out count entries (and their Handles, into out), to hold data[i] of
// size sizes[i] and kind kinds[i] each; false, with none of them kept, when
// out of memory. Side by side in one step when they fit in the block being
// handed out.
bool TakeEntries(int32_t count, void* const* data, const int32_t* sizes, const Kind* kinds,
                 Handle* out) {
  if (g_mem.cursorEnd - g_mem.cursor >= count) {
    MasterEntry* e = g_mem.cursor;
    g_mem.cursor += count;
    g_mem.curArena->used[g_mem.curBlock] =
        static_cast<uint16_t>(g_mem.curArena->used[g_mem.curBlock] + count);
    g_mem.made += count;
    for (int32_t i = 0; i < count; ++i) {
      QOR_ASSERT(e[i].word == 0);
      e[i].word = g_mem.curWord;
      SetEntry(&e[i], data[i], kinds[i], sizes[i]);
      out[i] = CurrentHandle(&e[i]);
    }
    return true;
  }
  MasterEntry* entries[kSlMostHandlesAtOnce];
  Handle handles[kSlMostHandlesAtOnce];
  for (int32_t i = 0; i < count; ++i) {
    entries[i] = TakeEntry();
    if (!entries[i]) {
      while (i > 0) ReleaseEntry(entries[--i]);
      return false;
    }
    // Entries past a block's end come from the next block, of its own
    // generation.
    handles[i] = CurrentHandle(entries[i]);
  }
  for (int32_t i = 0; i < count; ++i) {
    SetEntry(entries[i], data[i], kinds[i], sizes[i]);
    out[i] = handles[i];
  }
  return true;
}

// The entry of a Handle in use; null, with the use refused and logged as an
// error, for a Handle disposed (or of an entry since handed out again), since
// the caller holds a handle it no longer owns.
MasterEntry* LiveEntry(Handle h, int line, const char* function) {
  MasterEntry* e = sl_Entry(h);
  if (e->word != 0 && sl_SameGen(h, e->word)) [[likely]] return e;
  char text[120];
  std::snprintf(text, sizeof text, "qor_common, %s, handle used after it was disposed!\r\n",
                function);
  sl_LogText(__FILE__, line, kLogTypeError, text);
  return nullptr;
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

namespace {

int NewHandleOf(int32_t size, Handle* out, bool clear, bool narrow) {
  if (size < 0) return kErrBadArg;
  void* data = nullptr;
  Kind kind = Kind::kNone;
  if (size != 0) {
    data = NewBlock(size, &kind, clear, narrow);
    if (!data) {
      LogOutOfMemory(__LINE__, "SL_NewHandle", size);
      return kErrMemory;
    }
  }
  MasterEntry* e = TakeEntry();
  if (!e) {
    if (data) FreeBlock(static_cast<char*>(data), kind);
    LogOutOfMemory(__LINE__, "SL_NewHandle", size);
    return kErrMemory;
  }
  g_mem.inUse++;
  SetEntry(e, data, kind, size);
  *out = CurrentHandle(e);
  return kNoErr;
}

}  // namespace

int SL_NewHandle(int32_t size, Handle* out, bool clear) { return NewHandleOf(size, out, clear, false); }

int SL_NewNarrowHandle(int32_t size, Handle* out, bool clear) {
  return NewHandleOf(size, out, clear, true);
}

int SL_NewHandles(int32_t count, const int32_t* sizes, Handle* out) {
  if (count < 1 || count > kSlMostHandlesAtOnce) return kErrBadArg;
  for (int32_t i = 0; i < count; ++i)
    if (sizes[i] < 0) return kErrBadArg;
  void* data[kSlMostHandlesAtOnce];
  Kind kinds[kSlMostHandlesAtOnce];
  if (g_alloc->pooled) {
    sl_PoolTakeMany(count, sizes, g_alloc, data);
  } else {
    for (int32_t i = 0; i < count; ++i) data[i] = nullptr;
  }
  // What the pool did not give comes from the allocator, as for one handle.
  int32_t failed = -1;
  for (int32_t i = 0; i < count; ++i) {
    kinds[i] = sizes[i] == 0 ? Kind::kNone : data[i] ? Kind::kPooled : Kind::kHeap;
    if (failed < 0 && kinds[i] == Kind::kHeap && !(data[i] = NewHeapBlock(sizes[i], sizes[i]))) failed = i;
  }
  if (failed < 0 && !TakeEntries(count, data, sizes, kinds, out)) failed = 0;
  if (failed >= 0) {
    for (int32_t i = 0; i < count; ++i)
      if (data[i]) FreeBlock(static_cast<char*>(data[i]), kinds[i]);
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
  if (count > 0 && data) std::memcpy(SL_HandleData(h), data, static_cast<size_t>(count));
  *out = h;
  return kNoErr;
}

namespace {

// SL_SetHandleSize of a live entry; `ahead` for appends (ResizeBlock).
int SetEntrySize(MasterEntry* e, int32_t size, bool ahead) {
  if (size < 0) return kErrBadArg;
  const uint64_t w = e->word;
  const Kind kind = KindOf(w);
  if (kind != Kind::kNone && size == 0) {
    FreeBlock(DataOf(w), kind);
    SetEntry(e, nullptr, Kind::kNone, 0);
  } else if (kind != Kind::kNone) {
    if (!ResizeBlock(e, size, ahead)) {
      LogOutOfMemory(__LINE__, "SL_SetHandleSize", size);
      return kErrMemory;
    }
  } else if (size != 0) {
    Kind to = Kind::kNone;
    void* p = NewBlock(size, &to, true);
    if (!p) {
      LogOutOfMemory(__LINE__, "SL_SetHandleSize", size);
      return kErrMemory;
    }
    SetEntry(e, p, to, size);
  }
  return kNoErr;
}

}  // namespace

int SL_SetHandleSize(Handle h, int32_t size) {
  if (!h) return kNoErr;
  MasterEntry* e = LiveEntry(h, __LINE__, "SL_SetHandleSize");
  if (!e) return kErrBadHandle;
  return SetEntrySize(e, size, false);
}

int SL_SetHandleSizeOrCopy(Handle* var, int32_t size) {
  Handle old = *var;
  int status = SL_SetHandleSize(old, size);
  if (status != kErrMemory) return status;
  Handle copy = nullptr;
  status = SL_NewClearHandle(size, &copy);
  if (status != kNoErr) return status;
  const int32_t oldSize = SizeOf(sl_Entry(old)->word);
  const int32_t keep = oldSize < size ? oldSize : size;
  if (keep > 0) std::memcpy(SL_HandleData(copy), SL_HandleData(old), static_cast<size_t>(keep));
  SL_DisposeHandle(old);
  *var = copy;
  return kNoErr;
}

void SL_DisposeHandle(Handle h) {
  if (!h) return;
  MasterEntry* e = LiveEntry(h, __LINE__, "SL_DisposeHandle");
  if (!e) return;
  const uint64_t w = e->word;
  FreeBlock(DataOf(w), KindOf(w));
  g_mem.inUse--;
  ReleaseEntry(e);
}

int32_t sl_StaleHandleSize(Handle h) {
  MasterEntry* e = LiveEntry(h, __LINE__, "SL_GetHandleSize");
  return e ? SizeOf(e->word) : 0;
}

int SL_DuplicateHandle(Handle src, Handle* out) {
  if (!src) {
    *out = nullptr;
    return kNoErr;
  }
  const MasterEntry* e = LiveEntry(src, __LINE__, "SL_DuplicateHandle");
  if (!e) return kErrBadHandle;
  // A copy of a narrow handle is one too.
  const int32_t size = SizeOf(e->word);
  Handle h = nullptr;
  if (int status = NewHandleOf(size, &h, false, KindOf(e->word) == Kind::kNarrow)) return status;
  if (size > 0) std::memcpy(SL_HandleData(h), SL_HandleData(src), static_cast<size_t>(size));
  *out = h;
  return kNoErr;
}

int SL_CopyHandleData(Handle src, Handle dst) {
  if (!src) return kNoErr;
  if (!LiveEntry(src, __LINE__, "SL_CopyHandleData")) return kErrBadHandle;
  int32_t n = SL_GetHandleSize(src);
  int status = SL_SetHandleSize(dst, n);
  if (status != kNoErr) return status;
  if (n > 0 && dst && SL_GetHandleSize(dst) == n)
    std::memmove(SL_HandleData(dst), SL_HandleData(src), static_cast<size_t>(n));
  return kNoErr;
}

int SL_AppendToHandle(Handle h, const void* data, int32_t count) {
  return SL_InsertHandleBytes(h, data, count, INT32_MAX);
}

int SL_InsertHandleBytes(Handle h, const void* data, int32_t count, int32_t offset) {
  if (!h) return kNoErr;
  MasterEntry* e = LiveEntry(h, __LINE__, "SL_InsertHandleBytes");
  if (!e) return kErrBadHandle;
  int32_t old = SizeOf(e->word);
  int32_t grown;
  if (!GrownSize(old, count, &grown)) return kErrBadArg;
  if (count == 0) return kNoErr;
  if (offset < 0) return kErrBadArg;
  if (offset > old) offset = old;
  // Handles filled by appends in a loop grow ahead of their size.
  int status = SetEntrySize(e, grown, true);
  if (status != kNoErr) return status;
  char* base = static_cast<char*>(SL_HandleData(h));
  std::memmove(base + offset + count, base + offset, static_cast<size_t>(old - offset));
  if (data)
    std::memcpy(base + offset, data, static_cast<size_t>(count));
  return kNoErr;
}

int SL_DeleteHandleBytes(Handle h, int32_t count, int32_t offset) {
  if (!h) return kNoErr;
  const MasterEntry* e = LiveEntry(h, __LINE__, "SL_DeleteHandleBytes");
  if (!e) return kErrBadHandle;
  int32_t size = SizeOf(e->word);
  if (count < 0 || offset < 0 || static_cast<int64_t>(offset) + count > size) return kErrBadArg;
  if (count == 0) return kNoErr;
  char* base = static_cast<char*>(SL_HandleData(h));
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
        const uint64_t w = cells[block * kEntriesPerBlock + i].word;
        if (w != 0 && KindOf(w) != Kind::kNone) {
          Log(__LINE__, kLogTypeTrace, "SL_DisposeMasterBlock", SizeOf(w), "Undisposed Handle, Size:");
          // Pooled blocks go with their chunks.
          if (KindOf(w) == Kind::kHeap) FreeBlock(DataOf(w), Kind::kHeap);
        }
      }
    }
    Arena* next = a->next;
    // The later arenas of a window go with the first, made before them.
    if (a->allocation) g_alloc->free(a->allocation);
    a = next;
  }
  sl_PoolDisposeAll();
  g_mem = MemoryState{};
  g_pendingBlockCount = 0;
  g_windowNext = nullptr;
  for (int32_t i = 0; i < g_arenaCount; ++i) sl_arenaCells[i] = nullptr;
  g_arenaCount = 0;
}

int32_t SL_CountMasterBlocks() { return g_mem.blockCount; }
int32_t SL_CountHandlesInUse() { return g_mem.inUse; }

namespace {
bool g_compacting = false;
}  // namespace

void SL_BeginCompaction() {
  QOR_ASSERT(!g_compacting);
  g_compacting = true;
  if (g_alloc->pooled) sl_PoolDrainBegin();
}

void SL_CompactHandle(Handle h) {
  QOR_ASSERT(g_compacting);
  if (!h || !g_alloc->pooled) return;
  MasterEntry* e = LiveEntry(h, __LINE__, "SL_CompactHandle");
  if (!e) return;
  const uint64_t w = e->word;
  const Kind kind = KindOf(w);
  if (!Pooled(kind) || !sl_PoolDraining(DataOf(w))) return;
  // A block that shrank where it was (of a larger class) takes its own
  // class; a narrow one stays narrow.
  const int32_t size = SizeOf(w);
  const bool narrow = kind == Kind::kNarrow;
  bool zero = false;
  void* to = sl_PoolTake(size, narrow ? sl_PoolNarrowClass(size) : sl_PoolClass(size), g_alloc, &zero);
  if (!to) return;
  MoveBlock(e, size, to, narrow ? Kind::kNarrow : Kind::kPooled, size);
}

namespace {

// The window of huge pages entries are handed out from was made present
// whole: what lies past the blocks handed out so far (the rest of the
// newest arena, the arenas of the window not made yet) goes back, and the
// window stops asking for huge pages. Later blocks fault in page by page.
void ReleaseWindowTail() {
  Arena* a = g_mem.arenas;
  if (!a || !a->windowed || !a->present || a->nextBlock == kBlocksPerArena) return;
  Arena* first = WindowOf(a);
  char* const from = BlockPage(a, a->nextBlock);
  char* const end = reinterpret_cast<char*>(first) + kHugeBytes;
  if (!first->split) {
    first->split = true;
    madvise(first, kHugeBytes, MADV_NOHUGEPAGE);
  }
  madvise(from, static_cast<size_t>(end - from), MADV_DONTNEED);
  // The blocks still to come fault in and are cleared as they are reached.
  a->present = false;
  g_windowPresent = false;
}

}  // namespace

void SL_EndCompaction() {
  QOR_ASSERT(g_compacting);
  g_compacting = false;
  if (g_alloc->pooled) sl_PoolDrainEnd();
  ReleaseWindowTail();
}

int64_t SL_CountHandlesMade() { return g_mem.made; }
int32_t SL_CountBlocksMade() { return g_mem.blocksMade; }
int32_t SL_CountKeptBlocks() { return g_mem.kept.count; }

void sl_TrimFreeBlocks(int64_t keepBytes) {
  const int64_t blocks = std::max<int64_t>(0, keepBytes / static_cast<int64_t>(kPageBytes));
  TrimKeptBlocks(static_cast<int32_t>(std::min<int64_t>(blocks, g_keptBlockLimit)));
  GiveBackPendingBlocks();
}

void sl_KeepFreeBlockBytes(int64_t bytes) {
  g_keptBlockLimit = bytes >= 0 ? static_cast<int32_t>(bytes / static_cast<int64_t>(kPageBytes))
                                : kDefaultKeptBlocks;
  TrimKeptBlocks(g_keptBlockLimit);
}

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
