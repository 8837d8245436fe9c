// osmemprivate.h: what the files of the memory module share and nobody else
// uses.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The log writer's message types and the memory area bit, as the hook expects
// them (the same values as in qor_common/log/oslog.h).
constexpr int32_t kLogTypeError = 1;
constexpr int32_t kLogTypeTrace = 16;
constexpr uint64_t kLogAreaMemory = 1;
// A huge page: the system maps a window of this size, on a boundary of it,
// at once when asked, which both the pool's large chunks and the handle
// arenas' pairs are laid out for.
constexpr size_t kHugeBytes = size_t{2} << 20;

// Hands one line of plain ASCII text (line end included) to the log hook of
// SL_SetLogProc, in the memory area; nothing happens while no hook is set.
// The module never calls the log writer itself: the log is built on top of
// it.
void sl_LogText(const char* sourcePath, int line, int32_t type, const char* text);

// ---- giving memory back ------------------------------------------------------

// Gives the memory of count runs of bytes each, starting at starts (page
// aligned, sorted here), back to the system, with one call for each stretch
// of neighbouring runs: each call flushes the address translations of every
// processor the program ran on. True when the system took every stretch
// back: the runs read as zeros from then on. Should it refuse one, its runs
// keep their memory and contents.
inline bool sl_GiveBackRuns(char** starts, int count, size_t bytes) {
  std::sort(starts, starts + count);
  bool all = true;
  for (int i = 0; i < count;) {
    char* start = starts[i];
    char* end = start + bytes;
    for (++i; i < count && starts[i] == end; ++i) end += bytes;
    if (madvise(start, static_cast<size_t>(end - start), MADV_DONTNEED) != 0) all = false;
  }
  return all;
}

// ---- free MasterBlocks (osmemhandles.cpp) -------------------------------------

// The share of the pool's kept memory that free MasterBlocks' pages may
// keep: one part in this many.
constexpr int64_t kFreeBlockShare = 8;

// Free MasterBlocks give their pages back past keepBytes of them, oldest
// first (SL_TrimPool passes its share of what it keeps), and the waiting
// batch goes.
void sl_TrimFreeBlocks(int64_t keepBytes);
// Tests: free MasterBlocks keep the memory of up to bytes of pages (0:
// every freed block's page goes back in batches; below 0: the limit
// again, an eighth of the pool's).
void sl_KeepFreeBlockBytes(int64_t bytes);

// ---- the pool of small blocks (osmempool.cpp) ------------------------------

struct SL_Allocator;

// The largest block the pool holds; larger ones are blocks of the allocator.
constexpr int32_t kPoolLargest = 512;
// The most chunks the pool holds (some 24 GB of them); past that, small
// blocks are blocks of the allocator.
constexpr int32_t kPoolMaxChunks = 4096;

// Classes of blocks 8-byte aligned: class c (1..kPoolClasses) takes c * 8
// bytes.
constexpr int32_t kPoolClasses = kPoolLargest / 8;
// The size class of a block of size bytes (1..kPoolLargest): blocks of a
// class take its number times 8 bytes.
inline int32_t sl_PoolClass(int32_t size) { return (size + 7) / 8; }
// The class of a block of size bytes that needs only 4-byte alignment (it
// holds no 8-byte field: osmemnarrow.h). A size 1 to 4 bytes above a
// multiple of 8 (and above 8: a free block holds a link of 8) takes a
// narrow class, kPoolClasses + c, whose blocks take c * 8 - 4 bytes, cut
// side by side on 4-byte boundaries; any other size its class.
inline int32_t sl_PoolNarrowClass(int32_t size) {
  const int32_t c = (size + 7) / 8;
  return size > 8 && size % 8 != 0 && size % 8 <= 4 ? kPoolClasses + c : c;
}

// A block of size bytes (1..kPoolLargest) of class cls (sl_PoolClass of
// size, 8-byte aligned, or sl_PoolNarrowClass). *zero tells
// whether the block reads as zeros already (cut from memory the system
// cleared and nobody used since); otherwise it holds whatever was there. A
// new chunk, when one is needed, comes from allocator. Null when the
// allocator refuses the chunk or the pool holds kPoolMaxChunks.
void* sl_PoolTake(int32_t size, int32_t cls, const SL_Allocator* allocator, bool* zero);
// sl_PoolTake of the blocks of count sizes in one call: blocks[i] for each
// size of 1..kPoolLargest the pool could give (not cleared); null for the
// others (0 bytes, larger blocks, or a chunk the allocator refused), which
// the caller takes elsewhere.
void sl_PoolTakeMany(int32_t count, const int32_t* sizes, const SL_Allocator* allocator,
                     void** blocks);
// Gives a block of the pool back.
void sl_PoolGive(void* block);
// True when size bytes (more than 0) fall in the block's own class, so the
// block can take them where it is (its class as cls makes it of size).
bool sl_PoolFits(const void* block, int32_t size);
// True when the block is of a narrow class (sl_PoolNarrowClass).
bool sl_PoolNarrowBlock(const void* block);
// The block, resized in place, now holds size bytes.
void sl_PoolResized(void* block, int32_t size);
// Gives every chunk back to its allocator, live blocks or not (the exit).
void sl_PoolDisposeAll();
// Compaction: takes the pages of every class that hold less than half the
// blocks they could from the pages blocks are taken from (draining them).
// Blocks moved out of them with sl_PoolTake land elsewhere; a draining page
// whose last block is given back is freed. sl_PoolDrainEnd puts the pages
// still holding blocks back.
void sl_PoolDrainBegin();
// True when the block lies in a page being drained.
bool sl_PoolDraining(const void* block);
void sl_PoolDrainEnd();
// Tests: free pages keep up to bytes of memory (0: every emptied page gives
// its memory back in batches, as past the limit; below 0: the limit again).
void sl_PoolKeepFreeBytes(int64_t bytes);
// Tests: the pool holds no more than limit chunks, so that running out of
// chunks can be shown without 24 GB of them (0 or out of range: the most
// again).
void sl_PoolLimitChunks(int32_t limit);
