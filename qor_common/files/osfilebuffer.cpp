// osfilebuffer.cpp: read and write buffers, logical positions, byte reads
// and writes through the buffer.
#include <climits>
#include <cstring>

#include "qor_common/files/osfile.h"
#include "qor_common/files/osfileprivate.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/ostext.h"

using namespace qor_files;

namespace {

// Chunk ceilings, in bytes, for callers that pass kFileBufferLarge: 300 MiB and 400 MiB.
// OS_StartFileBuffer picks one by the size asked for.
constexpr int32_t kLimit300 = 314572800;
constexpr int32_t kLimit400 = 419430400;

// Allocates a buffer handle of `bytes`, not cleared: a read fills it, and
// clearing a whole file's buffer first would touch every page of it once
// more (ClearUnread zeroes what a short read left). Returns null on failure.
Handle AllocBuffer(int64_t bytes) {
  // The handle allocator takes a 32-bit size, so anything above INT32_MAX is refused here before
  // the cast could cut it. In whole-file mode that refusal makes OS_StartFileBuffer fall back to
  // chunks.
  if (bytes <= 0 || bytes > INT32_MAX) return nullptr;
  Handle h = nullptr;
  if (SL_NewHandle(static_cast<int32_t>(bytes), &h, false) != kNoErr) return nullptr;
  return h;
}

// Zeroes the buffer's bytes from `got` to `bytes`: nothing reads past the
// valid bytes, but a buffer never holds what its memory held before.
void ClearUnread(FileRecord* rec, int64_t got, int64_t bytes) {
  if (got >= 0 && got < bytes) std::memset(rec->data + got, 0, static_cast<size_t>(bytes - got));
}

// buffer and data describe one allocation and must change together: data is fetched from the
// handle here once, and the other functions use it without asking again.
void InstallBuffer(FileRecord* rec, Handle h) {
  rec->buffer = h;
  rec->data = static_cast<uint8_t*>(SL_HandleData(h));
}

// Reads up to `wanted` bytes from the stream. Returns the count, or -1 on a
// stream error (the error indicator is cleared so the stream stays usable).
int64_t StreamRead(FILE* stream, void* into, int64_t wanted) {
  if (wanted <= 0) return 0;
  size_t got = std::fread(into, 1, static_cast<size_t>(wanted), stream);
  // A short count alone just means the end of the data, and the bytes are returned as usual. With
  // the error indicator set the result is -1, and bytes that did arrive are not reported.
  if (got < static_cast<size_t>(wanted) && std::ferror(stream)) {
    std::clearerr(stream);
    return -1;
  }
  return static_cast<int64_t>(got);
}

// Writes the pending bytes of a write buffer.
int FlushPending(FileRecord* rec) {
  // In a write buffer pos counts the bytes not yet handed to the stream, so 0 means there is
  // nothing to do, even when no stream is attached.
  if (rec->pos <= 0) return kNoErr;
  if (rec->stream == nullptr) return kErrBadArg;
  size_t put = std::fwrite(rec->data, 1, static_cast<size_t>(rec->pos), rec->stream);
  if (put != static_cast<size_t>(rec->pos)) {
    std::clearerr(rec->stream);
    return kErrOpen;
  }
  rec->pos = 0;
  return kNoErr;
}

// The logical position as a 64-bit value; -1 when it cannot be had.
int64_t LogicalPos(FileRecord* rec) {
  if (HasReadBuffer(rec) && rec->mode == kFileWholeFile) return rec->pos;
  if (rec->stream == nullptr) return -1;
  off_t at = ftello(rec->stream);
  if (at < 0) return -1;
  // The stream stands behind the loaded chunk, so the chunk's length is taken off and the part
  // already consumed is added. With the stream at 3000, valid 1000 and pos 200, the caller is at
  // 2200.
  if (HasReadBuffer(rec)) return static_cast<int64_t>(at) - rec->valid + rec->pos;
  // Pending bytes have not moved the stream yet, so they count on top of it: stream at 500 with 40
  // pending gives 540.
  if (HasWriteBuffer(rec)) return static_cast<int64_t>(at) + rec->pos;
  return static_cast<int64_t>(at);
}

}  // namespace

// Attaches a read or write buffer to an open stream that has none yet. Whole-file mode first tries
// a single buffer of the full size; otherwise, or if that allocation fails, a chunk is allocated,
// shrinking as memory demands. Read modes load the first bytes at once. On success the record
// holds the handle until OS_EndFileBuffer disposes of it.
int OS_StartFileBuffer(FileRecord* rec, int64_t size, int mode) {
  if (rec == nullptr || rec->stream == nullptr) return kErrBadArg;
  if (size < 0) size = 0;
  int64_t limit = kFileBufferLimit;
  if (mode & kFileBufferLarge) {
    // The flag is removed because mode is compared for equality with kFileBufferWhole and
    // kFileBufferWrite further down.
    mode &= ~kFileBufferLarge;
    // Sizes up to 524,288,000 bytes keep the normal limit, sizes up to 1 GiB get 300 MiB, and
    // larger ones 400 MiB. A size of 600,000,000, for example, is read in chunks of at most
    // 314,572,800 bytes.
    if (size >= 1073741825LL) limit = kLimit400;
    else if (size < 524288001LL) limit = kFileBufferLimit;
    else limit = kLimit300;
  } else if (size > kFileBufferLimit) {
    return kNoErr;  // very large files are read unbuffered rather than refused
  }
  if (rec->buffer != nullptr) return kErrMemory;
  int64_t fileLength = StreamLength(rec->stream);

  if (mode == kFileBufferWhole && size > 0) {
    Handle h = AllocBuffer(size);
    if (h != nullptr) {
      InstallBuffer(rec, h);
      int64_t got = StreamRead(rec->stream, rec->data, size);
      ClearUnread(rec, got, size);
      if (got < 0) {
        SL_DisposeHandle(h);
        rec->buffer = nullptr;
        rec->data = nullptr;
        return kErrOpenAccess;
      }
      // kFileWholeFile promises that nothing is left to fetch, so reads stop at valid. If the
      // caller asked for 2000 bytes of a 5000-byte file and got them all, the buffer has to be
      // chunked, or the other 3000 would look like the end of the data.
      rec->mode = (size == fileLength || got < size) ? kFileWholeFile : kFileChunked;
      rec->valid = rec->chunk = static_cast<int32_t>(got);
      rec->pos = 0;
      rec->reading = 1;
      return kNoErr;
    }
    // No room for the whole file: read it in the largest chunks we can get.
  }

  // A size of 0 means the caller gave no useful length, so 1024 bytes are tried. Otherwise the
  // chunk is the size itself, capped at the limit.
  int64_t chunk = size == 0 ? 1024 : (size < limit ? size : limit);
  Handle h = AllocBuffer(chunk);
  // Each failed allocation is followed by one for about 70 percent of the last size, as long as
  // that is at least kFileBufferMinimum. After the loop the minimum itself gets a last try before
  // kErrMemory is returned.
  while (h == nullptr && chunk > kFileBufferMinimum - 1) {
    chunk = static_cast<int64_t>(static_cast<double>(chunk) * 0.7);
    if (chunk > kFileBufferMinimum - 1) h = AllocBuffer(chunk);
  }
  if (h == nullptr) {
    chunk = kFileBufferMinimum;
    h = AllocBuffer(chunk);
    if (h == nullptr) return kErrMemory;
  }
  InstallBuffer(rec, h);
  rec->pos = 0;
  if (mode == kFileBufferWrite) {
    // A write buffer is marked by reading 0; its mode only says "buffered".
    rec->mode = kFileChunked;
    rec->reading = 0;
    // For writing, valid is the capacity of the buffer and not a count of loaded bytes.
    // OS_WriteBytes works out the free room as valid minus pos.
    rec->valid = rec->chunk = static_cast<int32_t>(chunk);
    ClearUnread(rec, 0, chunk);
    return kNoErr;
  }
  rec->mode = (size != 0 && chunk == size && fileLength >= 0 && size >= fileLength)
                  ? kFileWholeFile
                  : kFileChunked;
  int64_t got = StreamRead(rec->stream, rec->data, chunk);
  ClearUnread(rec, got, chunk);
  if (got < 0) {
    OS_EndFileBuffer(rec);
    return kErrOpenAccess;
  }
  // A short first read proves the data ended inside the chunk, whatever length was expected. With
  // size 0 and a 600-byte file, 600 of 1024 bytes arrive and the buffer becomes a whole-file one.
  // Exactly 1024 bytes leave it chunked, and the next refill finds the end.
  if (got < chunk) rec->mode = kFileWholeFile;
  rec->valid = rec->chunk = static_cast<int32_t>(got);
  rec->reading = 1;
  return kNoErr;
}

// Makes a block of memory readable like a fully loaded file; no stream is needed. The record takes
// over the handle, since OS_EndFileBuffer disposes of it, so the caller must not free it as well.
// Every byte of the handle counts as data.
int OS_StartMemoryBuffer(FileRecord* rec, Handle bytes) {
  if (rec == nullptr || bytes == nullptr) return kErrBadArg;
  if (rec->buffer != nullptr) return kErrMemory;
  InstallBuffer(rec, bytes);
  rec->mode = kFileWholeFile;
  rec->reading = 1;
  rec->pos = 0;
  rec->valid = rec->chunk = SL_GetHandleSize(bytes);
  return kNoErr;
}

// Disposes of the buffer and returns the record to its unbuffered state. Pending bytes of a write
// buffer are not written here, so OS_FlushFileBuffer must come first if they are to be kept.
int OS_EndFileBuffer(FileRecord* rec) {
  if (rec == nullptr) return kErrBadArg;
  SL_DisposeHandle(rec->buffer);
  rec->buffer = nullptr;
  rec->data = nullptr;
  rec->pos = rec->valid = rec->chunk = 0;
  rec->mode = kFileNoBuffer;
  rec->reading = 1;
  return kNoErr;
}

// Hands pending bytes to the stream; a record without a write buffer succeeds with nothing to do.
// The bytes may still sit in the stream's own buffer afterwards, which OS_SyncFile deals with.
int OS_FlushFileBuffer(FileRecord* rec) {
  if (rec == nullptr) return kErrBadArg;
  if (!HasWriteBuffer(rec)) return kNoErr;
  return FlushPending(rec);
}

int OS_GetFilePos(FileRecord* rec, int32_t* pos) {
  if (pos == nullptr) return kErrBadArg;
  if (rec == nullptr) return kErrBadPosition;
  int64_t at = LogicalPos(rec);
  // The result is 32 bits wide, so a position beyond INT32_MAX is reported as an error and *pos is
  // left unchanged.
  if (at < 0 || at > INT32_MAX) return kErrBadPosition;
  *pos = static_cast<int32_t>(at);
  return kNoErr;
}

// Moves the logical position. For kFilePosBeforeEnd the offset counts back from the end, so a
// positive value lands inside the data: 10 with 1000 valid bytes gives 990. A whole-file buffer is
// handled purely in memory; the other cases go through the stream.
int OS_SetFilePos(FileRecord* rec, int32_t offset, int origin) {
  if (rec == nullptr) return kErrBadPosition;
  if (origin != kFilePosFromStart && origin != kFilePosBeforeEnd && origin != kFilePosRelative) {
    return kErrBadPosition;
  }
  if (HasReadBuffer(rec) && rec->mode == kFileWholeFile) {
    int64_t target = origin == kFilePosFromStart ? offset
                     : origin == kFilePosBeforeEnd ? static_cast<int64_t>(rec->valid) - offset
                                                   : static_cast<int64_t>(rec->pos) + offset;
    // A target outside the data still moves the position, to the nearer edge, and the status tells
    // which edge was crossed. Standing exactly at valid is allowed and means the end.
    if (target > rec->valid) {
      rec->pos = rec->valid;
      return kErrEndOfData;
    }
    if (target < 0) {
      rec->pos = 0;
      return kErrBadPosition;
    }
    rec->pos = static_cast<int32_t>(target);
    return kNoErr;
  }
  if (rec->stream == nullptr) return kErrBadPosition;
  // Pending bytes belong at the old position, so they have to reach the stream before it moves.
  // The flush also sets pos to 0, which makes the logical position equal to the stream's.
  if (HasWriteBuffer(rec)) {
    int status = FlushPending(rec);
    if (status != kNoErr) return status;
  }
  int64_t logical = LogicalPos(rec);
  if (logical < 0) return kErrBadPosition;
  int64_t target;
  if (origin == kFilePosFromStart) {
    target = offset;
  } else if (origin == kFilePosRelative) {
    target = logical + offset;
  } else {
    int64_t length = StreamLength(rec->stream);
    if (length < 0) return kErrBadPosition;
    target = length - offset;
  }
  if (target < 0) return kErrBadPosition;
  if (HasReadBuffer(rec)) {
    int64_t streamAt = logical - rec->pos + rec->valid;
    int64_t chunkStart = streamAt - rec->valid;
    if (target >= chunkStart && target <= streamAt) {
      rec->pos = static_cast<int32_t>(target - chunkStart);
      return kNoErr;
    }
    rec->pos = rec->valid;  // drop the chunk; the next read refills at the target
  }
  return fseeko(rec->stream, static_cast<off_t>(target), SEEK_SET) == 0 ? kNoErr
                                                                          : kErrBadPosition;
}

bool OS_RewindFile(FileRecord* rec) {
  if (rec == nullptr) return false;
  if (HasReadBuffer(rec)) {
    if (rec->mode == kFileWholeFile) {
      // valid stays the bytes actually held: the buffer may be larger than
      // the file, and its tail must never be read as data.
      rec->pos = 0;
      return true;
    }
    rec->valid = SL_GetHandleSize(rec->buffer);
    // With pos equal to valid the chunk counts as used up, so the next OS_ReadBytes refills from
    // the start of the stream instead of handing out old bytes.
    rec->pos = rec->valid;
  } else if (HasWriteBuffer(rec)) {
    if (FlushPending(rec) != kNoErr) return false;
  }
  if (rec->stream == nullptr) return false;
  return fseeko(rec->stream, 0, SEEK_SET) == 0;
}

int OS_GetBytesLeft(FileRecord* rec, int64_t* left) {
  if (left == nullptr) return kErrBadArg;
  if (rec == nullptr) return kErrBadPosition;
  if (HasReadBuffer(rec) && rec->mode == kFileWholeFile) {
    *left = rec->valid - rec->pos;
    return kNoErr;
  }
  // Without a whole-file buffer the rest is the stream's length less the logical position, floored
  // at 0: a length of 100 and a position of 120 give 0, not -20.
  int64_t logical = LogicalPos(rec);
  int64_t length = StreamLength(rec->stream);
  if (logical < 0 || length < 0) return kErrBadPosition;
  *left = length > logical ? length - logical : 0;
  return kNoErr;
}

// Copies count bytes out of the buffer, refilling a chunked one as often as needed, or reads
// straight from the stream when there is no read buffer. With 100 bytes left in the chunk, a
// request for 300 takes those, refills and takes 200 more. On kErrEndOfData the bytes found before
// the end are already in the caller's buffer, but their number is not returned.
int OS_ReadBytes(FileRecord* rec, void* buffer, int32_t count) {
  if (rec == nullptr) return kErrBadArg;
  if (count <= 0) return kNoErr;
  if (buffer == nullptr) return kErrBadArg;
  if (HasWriteBuffer(rec)) return kErrBadArg;
  auto* out = static_cast<uint8_t*>(buffer);
  if (!HasReadBuffer(rec)) {
    if (rec->stream == nullptr) return kErrBadArg;
    int64_t got = StreamRead(rec->stream, out, count);
    if (got < 0) return kErrOpenAccess;
    return got < count ? kErrEndOfData : kNoErr;
  }
  while (count > 0) {
    if (rec->pos >= rec->valid) {
      // The whole file is in memory: there is nothing more to fetch.
      if (rec->mode == kFileWholeFile) return kErrEndOfData;
      if (rec->stream == nullptr) return kErrBadArg;
      int32_t size = SL_GetHandleSize(rec->buffer);
      // chunk remembers how much the first load delivered, and refills ask for the same amount.
      // The handle's size stands in when chunk is zero or larger than the buffer.
      int32_t ask = rec->chunk > 0 && rec->chunk <= size ? rec->chunk : size;
      int64_t got = StreamRead(rec->stream, rec->data, ask);
      if (got < 0) {
        rec->valid = rec->pos = 0;
        return kErrOpenAccess;
      }
      rec->valid = static_cast<int32_t>(got);
      rec->pos = 0;
      if (got == 0) return kErrEndOfData;
    }
    int32_t take = rec->valid - rec->pos;
    if (take > count) take = count;
    std::memcpy(out, rec->data + rec->pos, static_cast<size_t>(take));
    rec->pos += take;
    out += take;
    count -= take;
  }
  return kNoErr;
}

// Seeks from the start, then reads. An offset beyond a whole-file buffer already fails in the seek
// with kErrEndOfData, and nothing is copied.
int OS_ReadBytesAt(int32_t offset, FileRecord* rec, void* buffer, int32_t count) {
  int status = OS_SetFilePos(rec, offset, kFilePosFromStart);
  if (status != kNoErr) return status;
  return OS_ReadBytes(rec, buffer, count);
}

// Writes through the write buffer when there is one, else straight to the stream. A count of -1
// means zero-terminated text, written without its terminator; 0 and other negative counts succeed
// without writing. A record with a read buffer is refused.
int OS_WriteBytes(FileRecord* rec, const void* data, int32_t count) {
  if (rec == nullptr) return kErrBadArg;
  if (count == -1 && data != nullptr) {
    size_t len = std::strlen(static_cast<const char*>(data));
    if (len > INT32_MAX) return kErrRefused;
    count = static_cast<int32_t>(len);
  }
  if (count <= 0) return kNoErr;
  if (data == nullptr || rec->stream == nullptr || HasReadBuffer(rec)) return kErrBadArg;
  const auto* in = static_cast<const uint8_t*>(data);
  if (!HasWriteBuffer(rec)) {
    size_t put = std::fwrite(in, 1, static_cast<size_t>(count), rec->stream);
    if (put != static_cast<size_t>(count)) {
      std::clearerr(rec->stream);
      return kErrOpen;
    }
    return kNoErr;
  }
  while (count > 0) {
    int32_t room = rec->valid - rec->pos;
    int32_t take = room < count ? room : count;
    std::memcpy(rec->data + rec->pos, in, static_cast<size_t>(take));
    rec->pos += take;
    in += take;
    count -= take;
    // Flushing as soon as the buffer is full leaves room for the next round. With valid 1000, pos
    // 900 and 250 bytes to write, 100 are copied, 1000 are flushed and 150 stay pending.
    if (rec->pos >= rec->valid) {
      int status = FlushPending(rec);
      if (status != kNoErr) return status;
    }
  }
  return kNoErr;
}

int OS_WriteBytesAt(FileRecord* rec, const void* data, int32_t count, int32_t offset) {
  if (rec == nullptr || rec->stream == nullptr) return kErrBadArg;
  // Pending bytes must go out at the old position before the seek, or they would land at the new
  // offset.
  int status = OS_FlushFileBuffer(rec);
  if (status != kNoErr) return status;
  if (offset < 0 || fseeko(rec->stream, static_cast<off_t>(offset), SEEK_SET) != 0) {
    return kErrBadPosition;
  }
  return OS_WriteBytes(rec, data, count);
}

// Writes the text and then the line end as two separate writes. Text of 1024 bytes or more is
// refused before anything is written, so the longest line is 1023 bytes; strnlen also stops the
// scan there when no terminator turns up.
int OS_WriteLine(const char* text, FileRecord* rec) {
  if (rec == nullptr || text == nullptr) return kErrBadArg;
  size_t len = strnlen(text, 1024);
  if (len >= 1024) return kErrRefused;
  int status = OS_WriteBytes(rec, text, static_cast<int32_t>(len));
  if (status != kNoErr) return status;
  return OS_WriteBytes(rec, STR_GetLineEndA(), -1);
}
