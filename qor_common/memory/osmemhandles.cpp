// osmemhandles.cpp: Handles in MasterBlocks of 256 entries, Ptrs with a size
// header, copies and byte-order helpers.
//
// Free entries are kept on one first-in first-out list threaded through the
// blocks, so taking an entry never scans. Blocks are kept until exit: a
// handle disposed twice must find its entry still readable (size -1), and
// the oldest-first reuse makes it unlikely that the entry already has a new
// owner whose data the second dispose would free.
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/osmemprivate.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kEntriesPerBlock = 256;
// Each slot of a block has this many entries and moves to the next one each
// time it is reused, so that the Handle of a disposed owner never points at
// the entry of the next owner: it keeps reading {null, -1} and every call
// refuses it. Only after this many reuses of one slot (which the oldest-first
// free list spreads over every free slot) does an old Handle meet a live
// entry again.
constexpr int kGenerations = 8;
constexpr int32_t kFreeSize = -1;

struct MasterBlock {
  MasterBlock* next;  // next block of the global list
  int32_t used;       // slots in use (0..256)
  // Free-list links and the current generation of each slot, kept outside
  // the entries so that a free entry still reads {null, -1}.
  MasterEntry* nextFree[kEntriesPerBlock];
  uint8_t generation[kEntriesPerBlock];
  // Generation-major, so that the rows of generations not reached yet are
  // never touched. Only entries that were handed out are ever read; each
  // entry's `slot` field is its index in this array.
  MasterEntry entries[kGenerations][kEntriesPerBlock];
};

struct MemoryState {
  MasterBlock* blocks = nullptr;  // newest first
  int32_t blockCount = 0;
  int32_t inUse = 0;
  MasterEntry* freeHead = nullptr;  // entry of the oldest free slot: taken first
  MasterEntry* freeTail = nullptr;  // entry of the newest free slot
};

MemoryState g_mem;
SL_LogProc g_logProc = nullptr;

void* DefaultAlloc(size_t n) { return std::malloc(n); }
void* DefaultRealloc(void* p, size_t n) { return std::realloc(p, n); }
void DefaultFree(void* p) { std::free(p); }
const SL_Allocator kDefaultAllocator = {DefaultAlloc, DefaultRealloc, DefaultFree};
const SL_Allocator* g_alloc = &kDefaultAllocator;

void Log(int line, int32_t type, const char* function, long bytes, const char* what) {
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

void LogOutOfMemory(int line, const char* function, long bytes) {
  Log(line, kLogTypeError, function, bytes, nullptr);
}

MasterBlock* BlockOf(MasterEntry* e) {
  MasterEntry* first = e - e->slot;
  return reinterpret_cast<MasterBlock*>(reinterpret_cast<char*>(first) -
                                        offsetof(MasterBlock, entries));
}

int SlotOf(const MasterEntry* e) { return e->slot % kEntriesPerBlock; }

MasterEntry*& NextFree(MasterEntry* e) { return BlockOf(e)->nextFree[SlotOf(e)]; }

void PushFree(MasterEntry* e) {
  NextFree(e) = nullptr;
  if (g_mem.freeTail)
    NextFree(g_mem.freeTail) = e;
  else
    g_mem.freeHead = e;
  g_mem.freeTail = e;
}

// Takes the oldest free slot and returns its entry of the next generation.
MasterEntry* PopFree() {
  MasterEntry* e = g_mem.freeHead;
  if (!e) return nullptr;
  g_mem.freeHead = NextFree(e);
  if (!g_mem.freeHead) g_mem.freeTail = nullptr;
  // The oldest free slot is usually cold (freed long ago, far from the last
  // one taken): fetch the next one while the caller works, so that the next
  // new handle does not wait on memory.
  else __builtin_prefetch(g_mem.freeHead);
  NextFree(e) = nullptr;
  MasterBlock* b = BlockOf(e);
  const int slot = SlotOf(e);
  const int generation = (b->generation[slot] + 1) % kGenerations;
  b->generation[slot] = static_cast<uint8_t>(generation);
  MasterEntry* fresh = &b->entries[generation][slot];
  *fresh = {nullptr, kFreeSize, generation * kEntriesPerBlock + slot};
  return fresh;
}

bool AddBlock() {
  auto* b = static_cast<MasterBlock*>(g_alloc->alloc(sizeof(MasterBlock)));
  if (!b) return false;
  b->next = g_mem.blocks;
  b->used = 0;
  // Every slot starts at the last generation, so its first owner gets
  // generation 0.
  constexpr int kLast = kGenerations - 1;
  for (int i = 0; i < kEntriesPerBlock; ++i) {
    b->entries[kLast][i] = {nullptr, kFreeSize, kLast * kEntriesPerBlock + i};
    b->nextFree[i] = nullptr;
    b->generation[i] = kLast;
  }
  for (int i = 0; i < kEntriesPerBlock; ++i) PushFree(&b->entries[kLast][i]);
  g_mem.blocks = b;
  ++g_mem.blockCount;
  return true;
}

// A disposed handle (its entry reads size -1) used again: refused and logged
// as an error, since the caller holds a handle it no longer owns.
bool Stale(Handle h, int line, const char* function) {
  if (h->size != kFreeSize) return false;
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
  if (size != 0) {
    data = g_alloc->alloc(static_cast<size_t>(size));
    if (!data) {
      LogOutOfMemory(__LINE__, "SL_NewHandle", size);
      return kErrMemory;
    }
    if (clear) std::memset(data, 0, static_cast<size_t>(size));
  }
  if (!g_mem.freeHead && !AddBlock()) {
    if (data) g_alloc->free(data);
    LogOutOfMemory(__LINE__, "SL_NewHandle", size);
    return kErrMemory;
  }
  MasterEntry* e = PopFree();
  BlockOf(e)->used++;
  g_mem.inUse++;
  e->data = data;
  e->size = size;
  *out = e;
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
    g_alloc->free(h->data);
    h->data = nullptr;
    h->size = 0;
  } else if (h->size != 0) {
    void* p = g_alloc->realloc(h->data, static_cast<size_t>(size));
    if (!p) {
      LogOutOfMemory(__LINE__, "SL_SetHandleSize", size);
      return kErrMemory;
    }
    h->data = p;
    h->size = size;
  } else if (size != 0) {
    void* p = g_alloc->alloc(static_cast<size_t>(size));
    if (!p) {
      LogOutOfMemory(__LINE__, "SL_SetHandleSize", size);
      return kErrMemory;
    }
    std::memset(p, 0, static_cast<size_t>(size));
    h->data = p;
    h->size = size;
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
  if (h->data) g_alloc->free(h->data);
  h->data = nullptr;
  h->size = kFreeSize;
  MasterBlock* b = BlockOf(h);
  if (b->used > 0) b->used--;
  g_mem.inUse--;
  PushFree(h);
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
  MasterBlock* b = g_mem.blocks;
  while (b) {
    for (int i = 0; i < kEntriesPerBlock; ++i) {
      MasterEntry& e = b->entries[b->generation[i]][i];
      if (e.size != kFreeSize && e.data) {
        Log(__LINE__, kLogTypeTrace, "SL_DisposeMasterBlock", e.size, "Undisposed Handle, Size:");
        g_alloc->free(e.data);
      }
    }
    MasterBlock* next = b->next;
    g_alloc->free(b);
    b = next;
  }
  g_mem = MemoryState{};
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
