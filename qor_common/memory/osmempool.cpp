// osmempool.cpp: the pool that holds the data of small handles.
//
// An open drawing keeps tens of thousands of handles of a few hundred bytes
// each (object records, point lists, text nodes). Each of them as a block of
// its own would pay the heap's header and its rounding to 16, about 16 bytes
// a block beyond its bytes. Here a small block lives in a page of blocks of
// one size (its class: a multiple of 8 bytes up to kPoolLargest) and costs
// its rounding to 8 and nothing else: its exact size is kept in its master
// entry's word, its class in its page.
//
// Pages (16 KB: the classes most used waste under 1% of one) are cut from
// chunks taken from the installed allocator, the first small and each next
// one twice as large up to 6 MB, so a program that makes a few handles takes
// little and a large document few chunks. A block's page is found from its
// address: the chunks are kept sorted by address (a large document has a
// few dozen), a binary search finds the one holding it, and the block's
// offset in the chunk gives its page. Only giving a block back, or resizing
// one that shrank where it was, needs its page: taking a block, and a resize
// within the class its size tells, do not. A page whose last block is given
// back returns to the free pages, unless it is the only page of its class
// with room, kept so that a handle made and disposed over and over does not
// take and give a page each time. A free page keeps its memory while the
// free pages that do hold up to kKeptFreeBytes; past that its memory goes
// back to the system (madvise). A chunk none of whose pages holds blocks
// goes back to its allocator (with the empty pages kept in it), unless it is
// the chunk pages are still cut from or one of its free pages keeps memory.
// SL_TrimPool gives back the memory free pages keep past what it is told.
//
// What the system charges: each giving back flushes the address translations
// of every processor the program ran on, and each page touched for the first
// time is a fault; on a virtual machine both cost far more than the work
// around them (there, touching a fresh system page costs tens of microseconds
// even once the kernel made it present: a 10 MB drawing's records touch some
// 20,000 of them). So the pages a closed drawing emptied keep their memory
// for the next one, up to kKeptFreeBytes (a viewer reads its drawings one
// after another, and a page given back costs a fault for each of its system
// pages when it is filled again; the engine trims the pool to
// kSlKeptForGoodBytes once no drawing has closed for a while), and free pages
// that keep memory are taken before those that gave it back. Emptied pages
// past that are given back in batches (up to kPendingPages wait, a page taken
// again in the meantime is used without a fault, and the batch goes back in
// one call per run of neighbours), a chunk that goes back to its allocator
// gives its pages back in one call, the pages of a chunk are made present
// kPopulatePages at a time from the fourth chunk on (a window at a time in
// windows of huge pages), ahead of the blocks cut from them, and a chunk of
// kHugeBytes or more asks for huge pages, so that the system maps each
// kHugeBytes window of it at once (a program of a few handles does not
// hold 2 MB for them), until it goes back. Such a chunk's pages start on a
// window's boundary, in a block with room for that, so that all of them lie
// in windows: on a virtual
// machine a page outside one costs a fault on its first touch (some 15
// microseconds, even once made present), a whole window one call that maps
// it.
//
// Memory the system cleared is not cleared again: a page whose memory went
// back since it last held blocks (a page in a huge window of a new chunk
// included) is known to read as zeros from where its blocks are cut on. A
// block cut there is handed out as zeros; a block from a page's free list,
// or cut from a page taken again before its memory went back, or from
// memory as the allocator gave it, is not.
//
// Under AddressSanitizer the pool marks what no caller may touch (the free
// blocks, the bytes between a block's size and its class, pages not cut
// yet), so the pool's own bookkeeping is checked there; it cannot give a
// block the heap's red zones and delayed reuse (see osmemhandles.h).
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/osmemprivate.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/qorassert.h"

#if defined(__SANITIZE_ADDRESS__)
#define SL_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SL_POOL_ASAN 1
#endif
#endif
#ifdef SL_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define SL_POOL_HIDE(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define SL_POOL_SHOW(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define SL_POOL_HIDE(p, n) static_cast<void>(0)
#define SL_POOL_SHOW(p, n) static_cast<void>(0)
#endif

namespace {

constexpr int32_t kGrain = 8;
// Class c holds blocks of c * 8 bytes; narrow class kPoolClasses + c blocks
// of c * 8 - 4 (osmemprivate.h).
constexpr int kClasses = 2 * kPoolClasses;
constexpr size_t kPageBytes = 16384;
constexpr size_t kSystemPage = 4096;  // the unit madvise gives back
constexpr int kFirstChunkPages = 4;
constexpr int kLargestChunkPages = 384;
// Chunks whose pages fill a huge page (kHugeBytes) or more ask for huge pages.
constexpr int kWindowPages = static_cast<int>(kHugeBytes / kPageBytes);
static_assert(kLargestChunkPages / kWindowPages <= 32, "a chunk's windows fit splitWindows");
// Emptied pages past the kept ones waiting to be given back together (256
// KB).
constexpr int kPendingPages = 16;
// The memory free pages keep for the next blocks (see the header): the
// pages of a drawing of some 60 MB, until the program trims the pool to what
// it keeps for good (kSlKeptForGoodBytes).
constexpr int64_t kKeptFreeBytes = int64_t{256} << 20;
// Pages of a chunk made present in one call when the first of them is cut
// (64 KB): the import that cuts one soon fills the others.
constexpr int kPopulatePages = 4;
// The first chunks (4, 8 and 16 pages) are not made present ahead: a program
// that holds little (every start of the engine or a tool) cuts a page for
// each size class it uses and touches a few blocks of each, so that making
// four pages present at each cut cost it more faults than it saved.
constexpr int kPopulateChunkPages = 32;
static_assert(kPopulateChunkPages > kFirstChunkPages && kPopulateChunkPages < kLargestChunkPages);
static_assert(kPageBytes % kSystemPage == 0 && kPoolLargest % kGrain == 0);
static_assert(kPageBytes / kGrain <= UINT16_MAX, "a page's block counts fit 16 bits");

// One page's bookkeeping, kept in its chunk's header (not in the page, so a
// page holds blocks only and a free page can be given back whole).
// What taking a block reads is kept here rather than worked out from the
// chunk (where the next block is cut): every handle of
// a drawing takes one.
struct PoolPage {
  PoolPage* next;   // the class's pages with room, or the free pages
  PoolPage* prev;
  void* freeList;   // blocks given back, linked through their first word
  char* cut;        // the next block to cut (blocks are cut in address order)
  uint16_t used;    // blocks handed out and not given back
  uint16_t uncut;   // blocks of its class still to cut
  uint16_t index;   // the page's place in its chunk
  uint8_t cls;      // 0 while the page holds no class
  // 1: the memory from the next block to cut on reads as zeros. A free page
  // with 1 gave its memory back (it is on the bare pages), one with 0 keeps
  // it (on the free pages).
  uint8_t zero;
  // 1: a sparse page being emptied by a compaction (sl_PoolDrainBegin): on
  // the draining pages instead of its class's pages with room, so that no
  // block is taken from it.
  uint8_t draining;
};
static_assert(2 * (kPoolLargest / 8) <= UINT8_MAX, "a class fits its byte");

struct PoolChunk {
  void* allocation;                // what the allocator returned
  const SL_Allocator* allocator;   // gives it back
  char* base;                      // first page, aligned to the system page
  size_t bytes;                    // of the allocation
  int32_t pageCount;
  int32_t pagesTaken;              // pages holding a class
  int32_t pagesInUse;              // of those, pages holding blocks
  int32_t pagesCut;                // pages ever used; the rest were never touched
  int32_t room;                    // bytes around pages put on a window's boundary
  int32_t pagesKept;               // free pages counted in the pool's kept bytes
  // A chunk in windows of huge pages: the windows (bit n: the n-th) that no
  // longer ask for them, since a page of theirs went back.
  uint32_t splitWindows;
};
static_assert(sizeof(PoolChunk) % alignof(PoolPage) == 0);

struct PoolState {
  PoolPage* withRoom[kClasses + 1] = {};  // per class: pages with a free block
  // Pages of every chunk holding no class: those with memory (kept, or
  // waiting to be given back), and those whose memory went back.
  PoolPage* freePages = nullptr;
  PoolPage* barePages = nullptr;
  PoolChunk* cutting = nullptr;  // the newest chunk; pages are cut from it
  int32_t nextChunkPages = kFirstChunkPages;
  int64_t heldBytes = 0;
  int64_t unusedBytes = 0;  // pages holding no class
  int64_t blockBytes = 0;
  int64_t keptBytes = 0;    // free pages with memory not waiting to give it back
};

PoolState g_pool;
// The pages a compaction is emptying (PoolPage::draining), while it runs,
// and the bytes free pages kept when it began.
PoolPage* g_drainingPages = nullptr;
int64_t g_keptBeforeDrain = 0;
void TrimKeptPages(int64_t keepBytes);
// Emptied pages whose memory is not given back yet (they are free pages all
// the same); see GiveBackPending.
PoolPage* g_pending[kPendingPages];
int g_pendingCount = 0;
// Every chunk, sorted by the address of its pages: where its pages and
// their bookkeeping are, so that a block's page is found by a binary search.
// Only the entries up to the count are ever touched, so the table costs
// address space, not memory.
struct ChunkRef {
  uintptr_t base;
  uintptr_t end;    // past its last page
  PoolPage* pages;
};
ChunkRef g_chunks[kPoolMaxChunks];
int32_t g_chunkCount = 0;
// The place of the chunk a block was last found in: blocks given back
// together mostly lie in one chunk, which then needs no search.
int32_t g_lastFound = 0;
int32_t g_chunkLimit = kPoolMaxChunks;  // lowered by tests only
int64_t g_keepLimit = kKeptFreeBytes;   // changed by tests only

// The place of the first chunk whose pages start above address (the count
// when none does).
int32_t ChunkAbove(uintptr_t address) {
  int32_t lo = 0, hi = g_chunkCount;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (g_chunks[mid].base <= address) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

size_t ClassBytes(int cls) {
  return cls <= kPoolClasses ? static_cast<size_t>(cls) * kGrain
                             : static_cast<size_t>(cls - kPoolClasses) * kGrain - 4;
}
// Blocks a page of a class holds.
int Capacity(int cls) { return static_cast<int>(kPageBytes / ClassBytes(cls)); }

PoolPage* Pages(PoolChunk* c) { return reinterpret_cast<PoolPage*>(c + 1); }
PoolChunk* ChunkOfPage(PoolPage* p) {
  return reinterpret_cast<PoolChunk*>(p - p->index) - 1;
}
char* PageStart(PoolPage* p) { return ChunkOfPage(p)->base + p->index * kPageBytes; }

bool Full(const PoolPage* p) { return !p->freeList && p->uncut == 0; }

void Push(PoolPage** list, PoolPage* p) {
  p->prev = nullptr;
  p->next = *list;
  if (*list) (*list)->prev = p;
  *list = p;
}

void Unlink(PoolPage** list, PoolPage* p) {
  if (p->prev) p->prev->next = p->next;
  else *list = p->next;
  if (p->next) p->next->prev = p->prev;
  p->next = p->prev = nullptr;
}

// The free page p keeps its memory for the next blocks.
void Keep(PoolPage* p) {
  g_pool.keptBytes += static_cast<int64_t>(kPageBytes);
  ++ChunkOfPage(p)->pagesKept;
}

// Drops the page from the pages waiting to be given back, if it is one.
// True when it was (its memory is still there).
bool Unpend(PoolPage* p) {
  for (int i = 0; i < g_pendingCount; ++i)
    if (g_pending[i] == p) {
      g_pending[i] = g_pending[--g_pendingCount];
      return true;
    }
  return false;
}

// Gives the memory of the waiting pages back to the system, one call for
// each run of neighbouring pages; they read as zeros from then on. Should
// the system refuse, the pages keep their memory (and what it holds) and are
// reused all the same.
// A page of a chunk in windows of huge pages is to go back: its window stops
// asking for huge pages first. The system would otherwise gather the window
// into one huge page again in the background (it does so for a range with
// a single page present), making the page given back and its free
// neighbours resident once more, a while after a closed drawing's memory
// was trimmed or a compaction emptied pages.
void SplitWindowOf(PoolPage* p) {
  PoolChunk* c = ChunkOfPage(p);
  if (c->room == 0) return;
  const size_t window = static_cast<size_t>(p->index) * kPageBytes / kHugeBytes;
  if (c->splitWindows & (uint32_t{1} << window)) return;
  c->splitWindows |= uint32_t{1} << window;
  madvise(c->base + window * kHugeBytes, kHugeBytes, MADV_NOHUGEPAGE);
}

void GiveBackPending() {
  char* starts[kPendingPages];
  for (int i = 0; i < g_pendingCount; ++i) {
    SplitWindowOf(g_pending[i]);
    starts[i] = PageStart(g_pending[i]);
  }
  const bool back = sl_GiveBackRuns(starts, g_pendingCount, kPageBytes);
  for (int i = 0; i < g_pendingCount; ++i) {
    PoolPage* p = g_pending[i];
    if (back) {
      Unlink(&g_pool.freePages, p);
      p->zero = 1;
      Push(&g_pool.barePages, p);
    } else {
      Keep(p);
    }
  }
  g_pendingCount = 0;
}

// The free page p (with memory) waits to give its memory back; the batch
// goes when full.
void Pend(PoolPage* p) {
  if (g_pendingCount == kPendingPages) GiveBackPending();
  g_pending[g_pendingCount++] = p;
}

// The free page p, with memory and not waiting, is no longer counted kept
// (it is taken, waits to give its memory back, or goes with its chunk).
void Unkeep(PoolPage* p) {
  QOR_ASSERT(p->cls == 0 && p->zero == 0 && ChunkOfPage(p)->pagesKept > 0);
  g_pool.keptBytes -= static_cast<int64_t>(kPageBytes);
  --ChunkOfPage(p)->pagesKept;
}

void FreeChunk(PoolChunk* c) {
  for (int i = 0; i < c->pagesCut; ++i) {
    PoolPage* p = &Pages(c)[i];
    QOR_ASSERT(p->cls == 0);
    if (p->zero) {
      Unlink(&g_pool.barePages, p);
      continue;
    }
    Unlink(&g_pool.freePages, p);
    if (!Unpend(p)) Unkeep(p);
  }
  QOR_ASSERT(c->pagesKept == 0);
  if (g_pool.cutting == c) g_pool.cutting = nullptr;
  const int32_t at = ChunkAbove(reinterpret_cast<uintptr_t>(c->base)) - 1;
  QOR_ASSERT(at >= 0 && g_chunks[at].pages == Pages(c));
  std::memmove(&g_chunks[at], &g_chunks[at + 1], (g_chunkCount - at - 1) * sizeof(ChunkRef));
  g_chunks[--g_chunkCount] = {};
  g_lastFound = 0;
  g_pool.heldBytes -= static_cast<int64_t>(c->bytes);
  g_pool.unusedBytes -= static_cast<int64_t>(c->pageCount * kPageBytes) + c->room;
  SL_POOL_SHOW(c->base, c->pageCount * kPageBytes);
  // A chunk that asked for huge pages stops asking before its memory goes
  // back: the system gathers a range that asks for them into huge pages in
  // the background even when a single page of it is present, and the
  // allocator keeps writing its own records into memory it holds free.
  if (c->room != 0) madvise(c->base, c->pageCount * kPageBytes, MADV_NOHUGEPAGE);
  c->allocator->free(c->allocation);
}

// The page holds no block any more: it goes to the free pages, keeping its
// memory while the kept pages leave room for it. Otherwise its memory goes
// back to the system with the next batch when giveBack is set (the caller
// gives back a whole chunk otherwise).
void ReleasePage(PoolPage* p, bool giveBack) {
  if (p->draining) {
    Unlink(&g_drainingPages, p);
    p->draining = 0;
  } else {
    Unlink(&g_pool.withRoom[p->cls], p);
  }
  p->cls = 0;
  p->zero = 0;  // its blocks were written, and its memory is still there
  p->freeList = nullptr;
  Push(&g_pool.freePages, p);
  g_pool.unusedBytes += static_cast<int64_t>(kPageBytes);
  --ChunkOfPage(p)->pagesTaken;
  if (giveBack && g_pool.keptBytes + static_cast<int64_t>(kPageBytes) > g_keepLimit) Pend(p);
  else Keep(p);
}

// A chunk none of whose pages holds blocks goes back to its allocator, the
// empty pages its classes kept with it, unless pages are still cut from it.
// Its pages' memory goes back to the system first, in one call: the
// allocator may keep the chunk's memory for its next blocks.
void FreeChunkIfEmpty(PoolChunk* c) {
  if (c->pagesInUse != 0 || c == g_pool.cutting || c->pagesKept != 0) return;
  for (int i = 0; i < c->pagesCut && c->pagesTaken > 0; ++i)
    if (Pages(c)[i].cls != 0) ReleasePage(&Pages(c)[i], false);
  if (c->pagesCut > 0) madvise(c->base, c->pagesCut * kPageBytes, MADV_DONTNEED);
  FreeChunk(c);
}

// A new chunk from the allocator, its pages all untouched; it becomes the
// chunk pages are cut from. False when the allocator refuses or the pool
// holds as many chunks as it may.
bool AddChunk(const SL_Allocator* allocator) {
  if (g_chunkCount >= g_chunkLimit) return false;
  const int pages = g_pool.nextChunkPages;
  const size_t pageBytes = pages * kPageBytes;
  const size_t header = sizeof(PoolChunk) + pages * sizeof(PoolPage);
  // The pages start on a system page, or on a window's boundary for a chunk
  // that asks for huge pages; the room that leaves is address space the
  // pool never touches, counted with the unused bytes.
  const bool huge = pageBytes >= kHugeBytes;
  const size_t align = huge ? kHugeBytes : kSystemPage;
  const size_t bytes = header + align - 1 + pageBytes;
  void* raw = allocator->alloc(bytes);
  if (!raw) return false;
  if (reinterpret_cast<uintptr_t>(raw) + bytes > kSlHighestAddress) {
    // A master entry holds a block's address in 47 bits.
    allocator->free(raw);
    return false;
  }
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + header;
  auto* c = static_cast<PoolChunk*>(raw);
  *c = PoolChunk{raw, allocator, reinterpret_cast<char*>((start + align - 1) & ~(align - 1)),
                 bytes, pages, 0, 0, 0, huge ? static_cast<int32_t>(align - 1) : 0, 0, 0};
  std::memset(Pages(c), 0, pages * sizeof(PoolPage));
  for (int i = 0; i < pages; ++i) Pages(c)[i].index = static_cast<uint16_t>(i);
  if (huge) {
    // Whole windows from the first page on (chunk sizes double from 4 pages
    // up to kLargestChunkPages, so those of 2 MB or more are whole windows).
    // What the allocator gave there may hold anything (memory it had
    // before), so it is given back first, which also lets the system map
    // each window at once; the pages then read as zeros.
    QOR_ASSERT(pageBytes % kHugeBytes == 0);
    if (madvise(c->base, pageBytes, MADV_HUGEPAGE) == 0 && madvise(c->base, pageBytes, MADV_DONTNEED) == 0)
      for (int i = 0; i < pages; ++i) Pages(c)[i].zero = 1;
  }
  SL_POOL_HIDE(c->base, pageBytes);
  const auto base = reinterpret_cast<uintptr_t>(c->base);
  const int32_t at = ChunkAbove(base);
  std::memmove(&g_chunks[at + 1], &g_chunks[at], (g_chunkCount - at) * sizeof(ChunkRef));
  g_chunks[at] = {base, base + pageBytes, Pages(c)};
  ++g_chunkCount;
  g_lastFound = 0;
  g_pool.nextChunkPages = std::min(g_pool.nextChunkPages * 2, kLargestChunkPages);
  g_pool.heldBytes += static_cast<int64_t>(bytes);
  g_pool.unusedBytes += static_cast<int64_t>(pageBytes) + c->room;
  PoolChunk* previous = g_pool.cutting;
  g_pool.cutting = c;
  if (previous) FreeChunkIfEmpty(previous);
  return true;
}

// A page for class cls: a free one, else the next untouched page of the
// newest chunk, else the first page of a new chunk. Null when out of memory.
// Out of line: the block taken from a page with room needs none of it.
[[gnu::noinline]] PoolPage* TakePage(int cls, const SL_Allocator* allocator) {
  PoolPage* p = g_pool.freePages;
  if (p) {
    Unlink(&g_pool.freePages, p);
    if (!Unpend(p)) Unkeep(p);
  } else if ((p = g_pool.barePages)) {
    Unlink(&g_pool.barePages, p);
  } else {
    PoolChunk* c = g_pool.cutting;
    if (!c || c->pagesCut == c->pageCount) {
      if (!AddChunk(allocator)) return nullptr;
      c = g_pool.cutting;
    }
    // A chunk in windows of huge pages has a window made present at once
    // (the system maps it whole at the first touch anyway), others from
    // kPopulateChunkPages on kPopulatePages pages at a time.
    const int ahead = c->room != 0 ? kWindowPages : kPopulatePages;
    if (c->pageCount >= kPopulateChunkPages && c->pagesCut % ahead == 0) {
      // Present in one call rather than a fault for each system page. Should
      // the system refuse (an older kernel), the pages fault in as touched.
      const int n = std::min(ahead, c->pageCount - c->pagesCut);
      madvise(c->base + c->pagesCut * kPageBytes, n * kPageBytes, MADV_POPULATE_WRITE);
    }
    p = &Pages(c)[c->pagesCut++];
  }
  ++ChunkOfPage(p)->pagesTaken;
  g_pool.unusedBytes -= static_cast<int64_t>(kPageBytes);
  p->cls = static_cast<uint8_t>(cls);
  p->used = 0;
  p->cut = PageStart(p);
  p->uncut = static_cast<uint16_t>(Capacity(cls));
  p->freeList = nullptr;
  p->draining = 0;
  Push(&g_pool.withRoom[cls], p);
  return p;
}

PoolPage* PageOf(const void* block) {
  const auto address = reinterpret_cast<uintptr_t>(block);
  const ChunkRef* c = &g_chunks[g_lastFound];
  if (address - c->base >= c->end - c->base) {
    const int32_t at = ChunkAbove(address) - 1;
    QOR_ASSERT(at >= 0 && address < g_chunks[at].end);
    g_lastFound = at;
    c = &g_chunks[at];
  }
  return &c->pages[(address - c->base) / kPageBytes];
}

// Makes the first size bytes of a block of class bytes usable and the rest
// of its class untouchable (under AddressSanitizer).
void Show([[maybe_unused]] void* block, [[maybe_unused]] int32_t size,
          [[maybe_unused]] size_t bytes) {
  SL_POOL_HIDE(block, bytes);
  SL_POOL_SHOW(block, static_cast<size_t>(size));
}

}  // namespace

namespace {

inline void* Take(int32_t size, int cls, const SL_Allocator* allocator, bool* zero) {
  QOR_ASSERT(size > 0 && size <= kPoolLargest);
  QOR_ASSERT(cls == sl_PoolClass(size) || cls == sl_PoolNarrowClass(size));
  PoolPage* p = g_pool.withRoom[cls];
  if (!p) {
    p = TakePage(cls, allocator);
    if (!p) return nullptr;
  }
  void* block = p->freeList;
  if (block) {
    SL_POOL_SHOW(block, sizeof(void*));
    std::memcpy(&p->freeList, block, sizeof(void*));
    *zero = false;
  } else {
    QOR_ASSERT(p->uncut > 0);
    block = p->cut;
    p->cut += ClassBytes(cls);
    --p->uncut;
    *zero = p->zero != 0;
  }
  if (p->used++ == 0) ++ChunkOfPage(p)->pagesInUse;
  if (Full(p)) Unlink(&g_pool.withRoom[cls], p);
  Show(block, size, ClassBytes(cls));
  g_pool.blockBytes += static_cast<int64_t>(ClassBytes(cls));
  return block;
}

}  // namespace

void* sl_PoolTake(int32_t size, int32_t cls, const SL_Allocator* allocator, bool* zero) {
  return Take(size, cls, allocator, zero);
}

void sl_PoolTakeMany(int32_t count, const int32_t* sizes, const SL_Allocator* allocator,
                     void** blocks) {
  for (int32_t i = 0; i < count; ++i) {
    blocks[i] = nullptr;
    bool zero = false;
    if (sizes[i] > 0 && sizes[i] <= kPoolLargest)
      blocks[i] = Take(sizes[i], sl_PoolClass(sizes[i]), allocator, &zero);
  }
}

void sl_PoolGive(void* block) {
  PoolPage* p = PageOf(block);
  const bool wasFull = Full(p);
  SL_POOL_SHOW(block, sizeof(void*));
  std::memcpy(block, &p->freeList, sizeof(void*));
  SL_POOL_HIDE(block, ClassBytes(p->cls));
  p->freeList = block;
  QOR_ASSERT(p->used > 0);
  --p->used;
  g_pool.blockBytes -= static_cast<int64_t>(ClassBytes(p->cls));
  PoolPage** list = &g_pool.withRoom[p->cls];
  if (wasFull && !p->draining) Push(list, p);
  if (p->used != 0) return;
  PoolChunk* c = ChunkOfPage(p);
  --c->pagesInUse;
  // The only page of its class with room stays for the class's next blocks,
  // while its chunk stays anyway; a page a compaction emptied goes.
  if (p->draining || *list != p || p->next) ReleasePage(p, true);
  FreeChunkIfEmpty(c);
}

namespace {

// Gives back the memory of the pages of the huge page that pages are cut
// from (made present whole when its first page was cut) past the pages cut
// so far: after a piece of work that made many blocks, the next ones come a
// few at a time, and those pages would keep up to a window's memory for
// nothing. The window stops asking for huge pages, and its pages cut later
// fault in one by one (they still read as zeros). False when there was
// nothing to give back.
bool GiveBackUncut() {
  PoolChunk* c = g_pool.cutting;
  if (!c || c->room == 0 || c->pagesCut >= c->pageCount || c->pagesCut % kWindowPages == 0)
    return false;
  PoolPage* next = &Pages(c)[c->pagesCut];
  SplitWindowOf(next);
  const int windowEnd = (c->pagesCut / kWindowPages + 1) * kWindowPages;
  madvise(c->base + c->pagesCut * kPageBytes,
          static_cast<size_t>(std::min(windowEnd, c->pageCount) - c->pagesCut) * kPageBytes,
          MADV_DONTNEED);
  return true;
}

}  // namespace

void sl_PoolDrainBegin() {
  QOR_ASSERT(!g_drainingPages);
  g_keptBeforeDrain = g_pool.keptBytes;
  // Per class, the pages with room: as many of the fullest as could hold
  // all their blocks stay, the others drain into the room those have (so
  // that moving their blocks needs no new page).
  static uint32_t pagesWith[kPageBytes / kGrain + 1];
  for (int cls = 1; cls <= kClasses; ++cls) {
    const int capacity = Capacity(cls);
    int64_t blocks = 0, pages = 0;
    for (PoolPage* p = g_pool.withRoom[cls]; p; p = p->next) {
      blocks += p->used;
      ++pages;
    }
    const int64_t needed = (blocks + capacity - 1) / capacity;
    if (pages <= needed) continue;
    std::fill(pagesWith, pagesWith + capacity + 1, 0u);
    for (PoolPage* p = g_pool.withRoom[cls]; p; p = p->next) ++pagesWith[p->used];
    // The fullest pages stay, as many as are needed: those above the
    // fewest blocks one of them holds, and as many of those that hold just
    // that many as make up the count.
    int keepFrom = capacity;
    int64_t above = 0;
    while (keepFrom > 0 && above + pagesWith[keepFrom] < needed) above += pagesWith[keepFrom--];
    int64_t keepAtFewest = needed - above;
    for (PoolPage* p = g_pool.withRoom[cls]; p;) {
      PoolPage* next = p->next;
      if (p->used < keepFrom || (p->used == keepFrom && keepAtFewest-- <= 0)) {
        Unlink(&g_pool.withRoom[cls], p);
        p->draining = 1;
        Push(&g_drainingPages, p);
      }
      p = next;
    }
  }
}

bool sl_PoolDraining(const void* block) { return PageOf(block)->draining != 0; }

void sl_PoolDrainEnd() {
  // What a compaction could not empty takes blocks again.
  while (PoolPage* p = g_drainingPages) {
    Unlink(&g_drainingPages, p);
    p->draining = 0;
    Push(&g_pool.withRoom[p->cls], p);
  }
  // The pages it emptied were holes the blocks no longer need, not the
  // pages of a closed drawing that the next one fills: their memory goes
  // back.
  if (g_pool.keptBytes > g_keptBeforeDrain) TrimKeptPages(g_keptBeforeDrain);
  // So does the rest of the huge page that pages are cut from.
  GiveBackUncut();
}

bool sl_PoolFits(const void* block, int32_t size) {
  if (size <= 0) return false;
  const int cls = PageOf(block)->cls;
  return cls == (cls <= kPoolClasses ? sl_PoolClass(size) : sl_PoolNarrowClass(size));
}

bool sl_PoolNarrowBlock(const void* block) { return PageOf(block)->cls > kPoolClasses; }

void sl_PoolResized([[maybe_unused]] void* block, [[maybe_unused]] int32_t size) {
#ifdef SL_POOL_ASAN
  Show(block, size, ClassBytes(PageOf(block)->cls));
#endif
}

void sl_PoolDisposeAll() {
  for (int32_t n = 0; n < g_chunkCount; ++n) {
    PoolChunk* c = ChunkOfPage(g_chunks[n].pages);
    SL_POOL_SHOW(c->base, c->pageCount * kPageBytes);
    g_chunks[n] = {};
    c->allocator->free(c->allocation);
  }
  g_chunkCount = 0;
  g_lastFound = 0;
  g_pool = PoolState{};
  g_pendingCount = 0;
  g_drainingPages = nullptr;
}

void sl_PoolKeepFreeBytes(int64_t bytes) { g_keepLimit = bytes >= 0 ? bytes : kKeptFreeBytes; }

int64_t SL_PoolKeptBytes() { return g_pool.keptBytes; }

namespace {

// The pool's part of SL_TrimPool: its free pages keep no more than
// keepBytes of memory (those freed last go first).
void TrimKeptPages(int64_t keepBytes) {
  // With the waiting batch gone, every free page with memory is a kept one.
  if (g_pendingCount > 0) GiveBackPending();
  for (PoolPage* p = g_pool.freePages; p && g_pool.keptBytes > keepBytes;) {
    PoolPage* next = p->next;  // a full batch moves the pages before p
    Unkeep(p);
    Pend(p);
    p = next;
  }
  if (g_pendingCount > 0) GiveBackPending();
  // Chunks freed move the later ones down: from the last.
  for (int32_t n = g_chunkCount - 1; n >= 0; --n)
    if (n < g_chunkCount) FreeChunkIfEmpty(ChunkOfPage(g_chunks[n].pages));
}

}  // namespace

void SL_TrimPool(int64_t keepBytes) {
  sl_TrimFreeBlocks(keepBytes / kFreeBlockShare);
  TrimKeptPages(keepBytes);
  GiveBackUncut();
}

bool SL_GiveBackPagesAhead() { return GiveBackUncut(); }

void sl_PoolLimitChunks(int32_t limit) {
  g_chunkLimit = limit > 0 && limit < kPoolMaxChunks ? limit : kPoolMaxChunks;
}

void SL_GetPoolUsage(int64_t* held, int64_t* unused, int64_t* inBlocks) {
  if (held) *held = g_pool.heldBytes;
  if (unused) *unused = g_pool.unusedBytes;
  if (inBlocks) *inBlocks = g_pool.blockBytes;
}
