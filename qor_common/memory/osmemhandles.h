// osmemhandles.h: relocatable Handles, plain Ptrs, overlap-safe copies and
// the byte-order helpers of the big-endian file formats.
//
// A Handle names a MasterEntry: one 8-byte word holding the data's address
// and, in the bits below it, the entry's state and how its size is kept (a
// small block's size in the word itself, a larger block's in a header in
// front of its data). Entries live in MasterBlocks of 512, one page each.
// Resizing may move the data; the Handle stays valid, so callers read the
// data pointer again after every resize (SL_HandleData).
//
// Entries are used again, a block at a time: once every entry of a block
// was handed out and disposed, the block goes to the free blocks and is
// handed out again later, so that a program that opens and closes
// drawings for as long as it runs needs no more entries (and no more
// handle numbers) than it holds at its peak. Each block has a generation of
// four bits, raised when it is freed; an entry's word keeps the generation
// it was handed out in, and its Handle carries the same above the entry's
// address (which takes 47 bits), as does its number: a Handle kept past its
// dispose, or past its block's next use, no longer matches and is refused
// by every call (kErrBadHandle, or nothing done, and an error logged), and
// SL_HandleData gives null, so it does not reach a later owner's data. A
// disposed entry reads as free (a word of 0) until its block is reused.
// Only a block used again a multiple of 16 times since would match once
// more: free blocks are taken again oldest first, so that takes 16 uses of
// every other free block too. So a Handle is not a pointer to be
// dereferenced: only this module reads it.
//
// A free block keeps its page's memory for the next entries, as the pool
// keeps its free pages (up to an eighth of the pool's limit; see
// SL_TrimPool); past that its page goes back to the system (with up to 15
// others, in one call) and reads as zeros, that is as free entries.
//
// Where the data lives: a block of up to 512 bytes is kept in the pool of
// small blocks, in pages of blocks of one size (multiples of 8) cut from
// chunks the allocator gives, so it costs its rounding to 8 and no heap
// header; a larger block is a block of the allocator, with 16 bytes in front
// of the data that hold its size. One of 4 MB or more (a file read whole, an
// image) asks the system for huge pages over the whole 2 MB windows it
// spans while it lives, so that its first touch faults once a window
// instead of once a page. A resize that leaves a
// small block's size class keeps it where it is, any other moves it (the
// data pointer changes, as with realloc). A page whose blocks are all
// disposed gives its memory back to the system (with up to 15 pages emptied
// before it, in one call), a chunk whose pages are all free goes back to
// its allocator (one page per size class and the newest chunk are kept for
// the next handles).
//
// What a pooled block loses under AddressSanitizer: it has no red zone of
// its own (an overrun past its class reaches the next block unseen; one
// within its class is caught) and a disposed block is reused at once (a
// read after dispose is caught only until then). So the sanitizer build
// keeps every block with the allocator (its default allocator does not
// pool), as does a build configured with -DQOR_HANDLE_POOL=OFF; each of
// them then has the 16-byte size header in front of its data (inside the
// allocator's block, so an overrun past the data's end is still caught).
//
// Handle numbers: an entry is also named by a 32-bit number, its
// generation in the top four bits, its arena's index in the next 12 and its
// cell in the low 16 (never 0 there: cells below 512 are the arena's header
// page), so 0 is the null handle. Arenas are 65,536 cells of 8 bytes on a
// boundary of their size, so the cell, the arena and its number follow
// from an entry's address alone, in use or not. Records that hold many
// handles (every graphic object holds five or more) keep numbers
// (HandleRef) instead of 8-byte addresses; a number turns back into its
// Handle with one table read, and a number kept past its dispose into a
// Handle refused as the disposed Handle is. Numbers and Handles are of this
// module's copy only (the control and the 3D library link their own): a
// Handle made by another copy has no number here.
//
// Not thread-safe: Handles belong to the thread that made them (the engine's
// user-interface thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/qorassert.h"
#include "base/qortypes.h"

// ---- log hook -----------------------------------------------------------

// The memory module reports out-of-memory failures and the exit leak report
// through this hook instead of calling the log writer directly, because the
// module is also linked on its own into the control and the 3D library.
// type and area are the log writer's type and area masks; text is complete
// (line end included).
using SL_LogProc = void (*)(const char* sourcePath, int line, int32_t type, uint64_t area,
                            const char16_t* text);

// Installs the hook (null: nothing is logged). Returns the previous hook.
SL_LogProc SL_SetLogProc(SL_LogProc proc);

// ---- allocation hook (tests) ----------------------------------------------

// Every allocation of this module goes through these. Tests install failing
// versions to check that a failed allocation leaves everything unchanged.
//
// pooled says how small handle blocks relate to the allocator. When false
// (what a test's {alloc, realloc, free} leaves it), every block a handle
// needs is one call of the allocator, as are the moves of a pooled block
// made earlier that the resize of it needs: a failing allocator fails each
// of them. When true, small blocks come from the pool, whose chunks the
// allocator gives: only a chunk request can fail there, and a block taken
// from a page with room calls nothing. A refused chunk request is followed
// by a request for the block alone.
struct SL_Allocator {
  void* (*alloc)(size_t bytes);
  void* (*realloc)(void* block, size_t bytes);
  void (*free)(void* block);
  bool pooled = false;
};
// Installs an allocator (null restores the default: malloc, realloc and free,
// pooled except in the sanitizer build). Returns the previous one. Only swap
// allocators while no block of the old one is live, or free its blocks with
// the same functions; the pool gives each chunk back to the allocator it
// came from. Blocks must be private anonymous memory, as malloc's are: the
// module gives pages of its chunks and arenas back to the system and takes
// them to read as zeros from then on.
const SL_Allocator* SL_SetAllocator(const SL_Allocator* allocator);

// ---- handles --------------------------------------------------------------

// An entry's word (the inline readers below read it; nothing else should):
// bits 17-63 hold the data's address (user-space addresses take 47 bits; the
// module refuses a block above kSlHighestAddress), so that the data pointer
// is the word shifted, with no mask to load (every read of a handle's data
// takes it); bits 0-9 the size of a block of the pool, 0 for an entry
// without data; bits 10-13 the generation of the entry's block when the
// entry was handed out; and bits 14-16 what else the entry is: none of them
// set, a block of the pool in its size's class (the most common by far);
// otherwise a block of the pool of a larger class, a block of the pool of a
// narrow handle (osmemnarrow.h), a block of the allocator (its size in a
// header in front of it; bit 15) or an entry in use with no data. A free
// entry's word is 0.
constexpr uint64_t kSlHighestAddress = (uint64_t{1} << 47) - 1;
constexpr int kSlAddressShift = 17;
constexpr uint64_t kSlSizeBits = (uint64_t{1} << 10) - 1;
constexpr int kSlGenWordShift = 10;
constexpr uint64_t kSlAllocatorBlock = uint64_t{1} << 15;

// What a Handle holds (the inline readers below read it; nothing else
// should): its entry's address in the low 48 bits, the generation its entry
// was handed out in (kSlGenMask) above them. The generation is checked
// against the one in the entry's word, which every read loads anyway.
constexpr int kSlGenShift = 48;
constexpr uint32_t kSlGenMask = 15;
constexpr uintptr_t kSlEntryBits = (uintptr_t{1} << kSlGenShift) - 1;
constexpr int32_t kSlCellsPerArena = 65536;
constexpr uintptr_t kSlArenaBytes = uintptr_t{kSlCellsPerArena} * sizeof(MasterEntry);
static_assert(sizeof(MasterEntry) == 8 && (kSlArenaBytes & (kSlArenaBytes - 1)) == 0);

// The entry a Handle names (not null).
inline MasterEntry* sl_Entry(Handle h) {
  return reinterpret_cast<MasterEntry*>(reinterpret_cast<uintptr_t>(h) & kSlEntryBits);
}
// True when the entry's word, read through h, is of h's generation: the
// entry is the one h was given (in use, or disposed and not reused yet: a
// word of 0, whose generation bits read 0).
inline bool sl_SameGen(Handle h, uint64_t word) {
  return ((word >> kSlGenWordShift) & kSlGenMask) == reinterpret_cast<uintptr_t>(h) >> kSlGenShift;
}

// Data pointer of a handle (null for a null or disposed handle, or size 0).
inline void* SL_HandleData(Handle h) {
  if (!h) return nullptr;
  const uint64_t word = sl_Entry(h)->word;
  if (!sl_SameGen(h, word)) [[unlikely]] return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(word >> kSlAddressShift));
}

// Allocates size bytes (none for 0), zero-filled when clear is true, and stores
// them in a free master entry. Returns 0 or kErrMemory; on failure *out is
// unchanged and nothing stays allocated. A negative size is refused with
// kErrBadArg.
int SL_NewHandle(int32_t size, Handle* out, bool clear);

// The most handles SL_NewHandles makes in one call.
constexpr int32_t kSlMostHandlesAtOnce = 8;

// Makes count handles (1..kSlMostHandlesAtOnce) in one call, the i-th of
// sizes[i] bytes (none for 0), not cleared: what count calls of
// SL_NewHandle(sizes[i], &out[i], false) would make, for an owner made of
// several small records at once (a text's nodes). Their entries are taken
// side by side and their blocks in one pass; each handle is resized and
// disposed on its own as any other. Returns 0; kErrBadArg for a count out
// of range or a negative size, kErrMemory when any of them could not be
// made: then nothing is made and out is untouched.
int SL_NewHandles(int32_t count, const int32_t* sizes, Handle* out);

// SL_NewHandle with the clear flag; when the first attempt leaves *out null
// it tries once more and returns the second attempt's status.
int SL_NewClearHandle(int32_t size, Handle* out);

// New handle of count bytes holding a copy of data.
int SL_NewHandleFromBytes(int32_t count, Handle* out, const void* data);

// Resizes the data. Growing from 0 zero-fills; growing from a non-zero size
// leaves the new bytes uncleared; shrinking to 0 frees the data (null data,
// still in use). A null handle is left alone and gives kNoErr, a disposed one
// kErrBadHandle. Returns kNoErr or kErrMemory (old data and size unchanged);
// a negative size gives kErrBadArg.
int SL_SetHandleSize(Handle h, int32_t size);

// SL_SetHandleSize; when that fails, a new cleared handle of the new size gets
// a copy of the old data (no more than the new size), the old handle is
// disposed and *var replaced. The status is that of the last step tried.
int SL_SetHandleSizeOrCopy(Handle* var, int32_t size);

// Frees the data and marks the entry free. A null handle is ignored; a
// disposed one is refused and logged.
void SL_DisposeHandle(Handle h);

// The size of a handle its caller knows to be live (not null, not
// disposed): no check and nothing logged, a few instructions and no call,
// for the hottest readers (a record's point count).
inline int32_t SL_LiveHandleSize(Handle h) {
  const uint64_t word = sl_Entry(h)->word;
  if (word & kSlAllocatorBlock) [[unlikely]]  // the size is in front of the block
    return *reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(word >> kSlAddressShift) - 16);
  return static_cast<int32_t>(word & kSlSizeBits);  // a pooled block's, or 0
}

// SL_GetHandleSize of a disposed handle: 0, the use refused and logged.
int32_t sl_StaleHandleSize(Handle h);

// Size in bytes; 0 for a null or disposed handle.
inline int32_t SL_GetHandleSize(Handle h) {
  if (!h) return 0;
  const uint64_t word = sl_Entry(h)->word;
  if (word == 0 || !sl_SameGen(h, word)) [[unlikely]] return sl_StaleHandleSize(h);
  return SL_LiveHandleSize(h);
}

// New handle (not cleared) holding a copy of src's data. A null source gives
// a null copy and status 0.
int SL_DuplicateHandle(Handle src, Handle* out);

// Resizes dst to src's size and copies the data. A null source does nothing.
int SL_CopyHandleData(Handle src, Handle dst);

// Grows h by count bytes and copies data to its end. A null handle does
// nothing and gives 0.
int SL_AppendToHandle(Handle h, const void* data, int32_t count);

// Grows h by count, moves the bytes from offset to the old end up by count and
// copies data in at offset. An offset beyond the size is taken as the size.
int SL_InsertHandleBytes(Handle h, const void* data, int32_t count, int32_t offset);

// Moves the bytes after offset + count down to offset and shrinks h by count.
// A range outside the data is refused with kErrBadArg and changes nothing.
int SL_DeleteHandleBytes(Handle h, int32_t count, int32_t offset);

// At exit: frees every MasterBlock and every data block still held, and
// reports each entry still holding data as a trace (type 16) through the log
// hook. Leaves the module empty and ready for use again.
void SL_DisposeMasterBlock();

// Bookkeeping for tests and the exit report: MasterBlocks holding entries
// in use or being handed out (not the free ones), and entries in use.
int32_t SL_CountMasterBlocks();
int32_t SL_CountHandlesInUse();
// Entries handed out since the module was last emptied, disposed or not.
int64_t SL_CountHandlesMade();
// MasterBlocks ever taken from the arenas (each a page of address space,
// with or without memory): what the module grows by when it holds more
// entries than ever before, not when entries are used again.
int32_t SL_CountBlocksMade();
// Free MasterBlocks whose pages keep their memory for the next entries.
int32_t SL_CountKeptBlocks();
// The pool's bytes: held, those of its chunks; unused, those of their pages
// that hold no blocks (given back to the system, kept for the next blocks,
// or never touched) and the room around pages put on a huge page's boundary
// (never touched); inBlocks, those of the blocks in use rounded to their
// classes. Any pointer may be null.
void SL_GetPoolUsage(int64_t* held, int64_t* unused, int64_t* inBlocks);
// The memory the pool's free pages keep for the next blocks: pages a closed
// drawing emptied keep theirs, up to 256 MB of them, so that a drawing read
// after another fills them again without a fault for each system page. A
// program that goes on to do something else gives back what is past
// kSlKeptForGoodBytes once no document has closed for a while
// (OS_TrimMemorySoon), which a drawing of some 15 MB fills.
constexpr int64_t kSlKeptForGoodBytes = int64_t{64} << 20;
// The bytes of the free pages that keep memory.
int64_t SL_PoolKeptBytes();
// Gives back to the system the memory the pool's free pages keep past
// keepBytes, and frees the chunks that then hold nothing; the pages of free
// MasterBlocks keep no more than an eighth of keepBytes (they keep up to an
// eighth of the pool's 256 MB until then). 0 gives all of it back: for a
// program about to measure or hand memory to others.
void SL_TrimPool(int64_t keepBytes = 0);
// Gives back the memory of the pages the pool made present ahead of its
// blocks and has not cut yet (the rest of the huge page it cuts pages from,
// up to 2 MB): for the end of a piece of work that made many blocks at once
// (a drawing read), after which blocks come a few at a time. SL_TrimPool
// does it too. Blocks taken later from those pages fault their memory in as
// they are cut. False when there was nothing to give back.
bool SL_GiveBackPagesAhead();

// ---- compaction -------------------------------------------------------------

// Moves small blocks out of the pool's sparse pages, so that those pages
// empty and their memory can serve others. A piece of work that grows many
// blocks by a few bytes at once (a drawing's boxes measured with its pens)
// moves each to the next size class and leaves its old page with holes that
// nothing fills again: a drawing of 10 MB kept 6 MB of such holes.
//
// Between SL_BeginCompaction and SL_EndCompaction, SL_CompactHandle(h) moves
// h's block to another page of its class when its page holds less than half
// what it could (the pages chosen when the compaction began; no block is
// taken from them meanwhile). A block moves as a resize may move it, so the
// caller must hold no data pointer of a handle it passes; every other
// handle's block stays where it is (only pages that empty are freed).
// Blocks of the allocator, and every block in the sanitizer build (which
// pools none), stay where they are. Out of memory, a block stays too.
void SL_BeginCompaction();
void SL_CompactHandle(Handle h);
void SL_EndCompaction();

// ---- handle numbers ---------------------------------------------------------

// How numbers are made (the inline functions below read them; nothing else
// should): the cells of each arena by index, each arena on a boundary of its
// size, and the arena's number base (index << 16), the first word of its
// cell 0; the generation above them. 4,096 arenas hold some 266 million
// entries in use at once, past any memory a document would leave.
constexpr int kSlNumberGenShift = 28;
constexpr int32_t kSlMaxArenas = 4096;
extern MasterEntry* sl_arenaCells[kSlMaxArenas];
static_assert(kSlMaxArenas << 16 == 1 << kSlNumberGenShift && kSlGenMask >> 4 == 0);

// The number of a Handle: 0 for null. A disposed Handle keeps its number.
inline uint32_t SL_HandleNumber(Handle h) {
  if (!h) return 0;
  const auto address = reinterpret_cast<uintptr_t>(sl_Entry(h));
  const uintptr_t arena = address & ~(kSlArenaBytes - 1);
  const uint32_t base = *reinterpret_cast<const uint32_t*>(arena);
  // A handle made by another copy of this module (a library linking its
  // own) reads a number that this copy's arenas give to another entry.
  QOR_ASSERT(base >> 16 < kSlMaxArenas &&
             reinterpret_cast<uintptr_t>(sl_arenaCells[base >> 16]) == arena);
  const auto gen = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h) >> kSlGenShift);
  return gen << kSlNumberGenShift | base |
         static_cast<uint32_t>((address - arena) / sizeof(MasterEntry));
}

// The Handle a number names: null for 0. The number must be one that
// SL_HandleNumber gave (since the last SL_DisposeMasterBlock).
inline Handle SL_HandleFromNumber(uint32_t number) {
  if (!number) return nullptr;
  MasterEntry* e = sl_arenaCells[(number >> 16) & (kSlMaxArenas - 1)] + (number & 0xFFFFu);
  return reinterpret_cast<Handle>(reinterpret_cast<uintptr_t>(e) |
                                  static_cast<uintptr_t>(number >> kSlNumberGenShift) << kSlGenShift);
}

// A Handle kept as its number in a record: 4 bytes instead of 8. It reads
// and is assigned as a Handle, so code that reads a record's handles needs
// no change; taking its address as a Handle* does not compile (copy it out,
// work on the copy, store it back). Zero bytes are the null handle, so
// zero-filled records start out null. Trivial, so records holding it are
// copied and cleared as plain bytes.
class HandleRef {
 public:
  HandleRef() = default;
  constexpr HandleRef(std::nullptr_t) : number_(0) {}
  HandleRef(Handle h) : number_(SL_HandleNumber(h)) {}  // NOLINT: reads as a Handle
  HandleRef& operator=(Handle h) {
    number_ = SL_HandleNumber(h);
    return *this;
  }
  HandleRef& operator=(std::nullptr_t) {
    number_ = 0;
    return *this;
  }
  operator Handle() const { return SL_HandleFromNumber(number_); }  // NOLINT
  Handle operator->() const { return SL_HandleFromNumber(number_); }
  explicit operator bool() const { return number_ != 0; }
  uint32_t Number() const { return number_; }
  static HandleRef FromNumber(uint32_t number) {
    HandleRef r;
    r.number_ = number;
    return r;
  }

  friend bool operator==(HandleRef a, HandleRef b) { return a.number_ == b.number_; }
  friend bool operator==(HandleRef a, std::nullptr_t) { return a.number_ == 0; }
  friend bool operator==(HandleRef a, Handle b) { return SL_HandleFromNumber(a.number_) == b; }

 private:
  uint32_t number_;
};
static_assert(sizeof(HandleRef) == 4 && std::is_trivial_v<HandleRef> &&
              std::is_standard_layout_v<HandleRef>);

// ---- pointers -------------------------------------------------------------

// Zero-filled block of size bytes with an 8-byte header (payload size, unused
// word). Returns 0 or kErrMemory (logged); *out is unchanged on failure.
int OSM_NewPtr(int32_t size, Ptr* out);
// Same without zero-filling.
int OSM_NewPtrNoClear(int32_t size, Ptr* out);
// Reallocates header and payload; on failure *var and the block are
// unchanged, the failure is logged and kErrMemory returned.
int OSM_SetPtrSize(Ptr* var, int32_t size);
// Payload size of a Ptr (0 for null).
int32_t OSM_GetPtrSize(Ptr p);
// Frees header and payload; null is ignored.
void OSM_DisposePtr(Ptr p);

// ---- copies and compares ------------------------------------------------

// Overlap-safe byte copy.
void SL_MoveBytes(const void* src, void* dst, int32_t count);
// Overlap-safe copy of count 32-bit words.
void SL_MoveLongs(void* dst, int32_t count, const void* src);
// True when both 32-bit words of the two pairs are equal.
bool SL_EqualLongPair(const void* a, const void* b);

// ---- byte order (in place) ------------------------------------------------

// Exchanges the two bytes of each of count 16-bit values.
void SL_SwapShorts(void* values, int32_t count);
// Reverses the 4 bytes of one 32-bit value.
void SL_SwapLong(void* value);
// Reverses the bytes of each of count 32-bit values; count 0 does nothing.
void SL_SwapLongs(void* values, int32_t count);
// Value of 4 bytes read most significant first.
int32_t SL_GetLongBE(const void* bytes);
// Reverses the 8 bytes of one 64-bit value.
void SL_SwapDouble(void* value);
// Exchanges only the first and last of 8 bytes: the layout of 8-byte reals in
// native drawing files before version 1536.
void SL_SwapDoubleEnds(void* value);
