// Framework files: plain, gzip and compressed-section streams.
#include "viz/viz_adapters/src/lodex/framework/dfu/dfufile.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dfu/dfuparse.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"

namespace {

// Size in bytes of the input, output and format buffers. It also bounds dfuFilePrintf, which can
// write at most 8191 characters in one call.
constexpr int kBlock = 8192;

// The scratch buffer of swapped output items, shared by all output files.
unsigned char* gSwapScratch = nullptr;
// Bytes allocated at gSwapScratch; the two have to change together. dfuFileWrite grows the buffer
// when an output is larger and never shrinks it.
size_t gSwapCapacity = 0;

// Reverses the bytes of each item in place, so 11 22 33 44 becomes 44 33 22 11. Sizes other than 2
// and 4 are handled as 8 bytes, so items that need swapping have to be 2, 4 or 8 bytes long.
void DFU_Swap(unsigned char* data, long count, long size) {
  for (long i = 0; i < count; ++i) {
    unsigned char* item = data + i * size;
    int n = size == 2 ? 2 : size == 4 ? 4 : 8;
    for (int a = 0, b = n - 1; a < b; ++a, --b) {
      unsigned char t = item[a];
      item[a] = item[b];
      item[b] = t;
    }
  }
}

// A gzip stream reading from a duplicate of `fd` positioned at `offset`.
gzFile DFU_GzipAt(int fd, long offset) {
  // gzclose closes the descriptor it was given, so the gzip stream gets a duplicate and the
  // original stays open for its owner. The two share one file position, so the seek below moves
  // the original's as well.
  int dupFd = dup(fd);
  if (dupFd < 0) return nullptr;
  if (lseek(dupFd, offset, SEEK_SET) < 0) {
    close(dupFd);
    return nullptr;
  }
  gzFile gz = gzdopen(dupFd, "rb");
  // When gzdopen fails it does not take over the descriptor, which then has to be closed here.
  if (!gz) close(dupFd);
  return gz;
}

// Starts reading at the file's start offset: gzip when the magic is there,
// else plain. -1 after an error.
int DFU_DetectGzip(dfuFile* f) {
  unsigned char magic[2] = {0, 0};
  bool gzip = false;
  // A stream that cannot seek, such as a pipe, is not peeked at, so no byte is lost and it is read
  // as plain. A file of fewer than two bytes is plain too; seeking back also clears the
  // end-of-file mark the short read left.
  if (fseek(f->stream, f->startOffset, SEEK_SET) == 0) {
    gzip = fread(magic, 1, 2, f->stream) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
    fseek(f->stream, f->startOffset, SEEK_SET);
  }
  if (!gzip) {
    f->flags &= ~DFU_COMPRESSED;
    return 0;
  }
  // The gzip stream reads a duplicate of the descriptor already open (never
  // the name again), from the start offset.
  int fd = fileno(f->stream);
  if (fd < 0) return dpgError(2001, 1, "Failed to reopen file [%s]\n", f->path);
  f->gz = DFU_GzipAt(fd, f->startOffset);
  // The duplicate keeps the file open, so an own stream is no longer needed and stays null from
  // here on. A stream given by the caller is left open because it is the caller's to close.
  if (!(f->flags & DFU_GIVEN_STREAM)) {
    fclose(f->stream);
    f->stream = nullptr;
  }
  if (!f->gz) return dpgError(2002, 1, "Failed to reopen file [%s]\n", f->path);
  f->flags |= DFU_COMPRESSED;
  if (!f->outBuffer) f->outBuffer = static_cast<unsigned char*>(dpgMalloc(kBlock));
  return 0;
}

// Starts inflating a section at the stream's position.
int DFU_InflateStart(dfuFile* f, int errorNumber, const char* format) {
  if (!f->inflate) f->inflate = static_cast<z_stream*>(dpgCalloc(1, sizeof(z_stream)));
  // zlib takes null allocator fields as its default allocator. With avail_in at 0, the first
  // refill begins by reading input.
  memset(f->inflate, 0, sizeof(z_stream));
  if (inflateInit(f->inflate) != Z_OK) {
    // Dropped at once, so that DFU_EndStreams does not call inflateEnd on a state that was never
    // set up.
    free(f->inflate);
    f->inflate = nullptr;
    return dpgError(errorNumber, 1, format, f->path);
  }
  f->sectionRead = 0;
  return 0;
}

// Ends either kind of decompression and clears the pointers, so a second call does nothing. The
// plain stream stays open for a reopen.
void DFU_EndStreams(dfuFile* f) {
  if (f->gz) {
    gzclose(f->gz);
    f->gz = nullptr;
  }
  if (f->inflate) {
    inflateEnd(f->inflate);
    free(f->inflate);
    f->inflate = nullptr;
  }
}

// A plain stream at its end notes the file as cut short at its length. The
// length, not the stream's position: a seek may have taken that past the end.
void DFU_NoteStreamEnd(dfuFile* f) {
  if (!f->stream || !feof(f->stream)) return;
  struct stat st;
  const int fd = fileno(f->stream);
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    dpgNoteCutShort(static_cast<long long>(st.st_size));
  else
    dpgNoteCutShort(static_cast<long long>(ftell(f->stream)));
}

// Refills the output buffer of a compressed input: the bytes made, 0 at the
// end of the data, -1 after an inflate error.
int DFU_Refill(dfuFile* f, int errorNumber) {
  // bufferStart is the uncompressed position of the buffer's first byte. Moving it past the old
  // block comes first: after a full block at 0 it becomes 8192. As the fill is then set to 0,
  // calling again at the end does not move it further.
  f->bufferStart += f->bufferFill;
  f->bufferPos = 0;
  f->bufferFill = 0;
  if (f->atEnd) return 0;
  int made = 0;
  if (f->gz) {
    made = gzread(f->gz, f->outBuffer, kBlock);
    // A gzip stream closes with its check: one that stops before (zlib
    // says Z_BUF_ERROR) was cut short, and one that fails it is damaged,
    // even when its data came out whole.
    int err = Z_OK;
    gzerror(f->gz, &err);
    if (made < 0 || err != Z_OK) {
      // Marks the end but leaves uncompressedEnd unset, the combination dfuFileDataFailed looks
      // for. The fill stays 0, so nothing of this block is handed out.
      f->atEnd = true;
      // The stream ran out of input: the file ended where zlib stopped
      // taking it (all of it taken, so its length).
      if (err == Z_BUF_ERROR) dpgNoteCutShort(static_cast<long long>(gzoffset(f->gz)));
      return dpgError(errorNumber, 1, "Compressed data of file [%s] is cut short or damaged\n", f->path);
    }
    if (made == 0) f->atEnd = true;
  } else if (f->inflate) {
    z_stream* z = f->inflate;
    z->next_out = f->outBuffer;
    z->avail_out = kBlock;
    while (z->avail_out > 0) {
      bool inputEnded = false;
      if (z->avail_in == 0) {
        long want = kBlock;
        // A positive section length bounds the compressed input: for 10000 bytes the reads are
        // 8192, then 1808, then none. With 0 or less, input is read until the deflate stream or
        // the file ends.
        if (f->sectionLength > 0) want = std::min<long>(want, f->sectionLength - f->sectionRead);
        size_t got = want > 0 ? fread(f->inBuffer, 1, static_cast<size_t>(want), f->stream) : 0;
        f->sectionRead += static_cast<long>(got);
        z->next_in = f->inBuffer;
        z->avail_in = static_cast<uInt>(got);
        inputEnded = got == 0;
      }
      // Runs until the block is full or the stream ends. Z_BUF_ERROR only means that no progress
      // was possible this time; as long as input still arrives, the loop goes on.
      int rc = ::inflate(z, Z_SYNC_FLUSH);
      if (rc == Z_STREAM_END) {
        f->atEnd = true;
        break;
      }
      // Without input inflate can still hand over what it holds; once it
      // cannot go on, the stream stopped before its end (and when the file
      // ended there, the file was cut short).
      if (inputEnded && rc == Z_BUF_ERROR) {
        DFU_NoteStreamEnd(f);
        rc = Z_DATA_ERROR;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        f->atEnd = true;
        // The bytes made before the error stay in the buffer and can still be read, although this
        // call reports failure.
        made = kBlock - static_cast<int>(z->avail_out);
        f->bufferFill = made;
        dpgError(errorNumber, 1, "inflate failed %d\n", rc);
        return -1;
      }
    }
    made = kBlock - static_cast<int>(z->avail_out);
  }
  f->bufferFill = made;
  // Reached only without an error, so a known end means the data was whole: with bufferStart 8192
  // and 100 bytes made, it is 8292. The result may still be above 0 at the end; the next call then
  // returns 0.
  if (f->atEnd && f->uncompressedEnd < 0) f->uncompressedEnd = static_cast<int>(f->bufferStart + made);
  return made;
}

// Restarts decompression from the start offset (a seek backwards).
int DFU_Restart(dfuFile* f) {
  f->bufferStart = 0;
  f->bufferPos = 0;
  f->bufferFill = 0;
  f->atEnd = false;
  f->flags &= ~DFU_BYTE_PUSHED;
  if (f->gz) {
    // Back to where the gzip stream started: the start offset.
    if (gzrewind(f->gz) != 0) return dpgError(2002, 1, "Failed to reopen file [%s]\n", f->path);
    return 0;
  }
  if (f->inflate) {
    // The old zlib state has to be released first, because DFU_InflateStart zeroes the structure
    // and would lose its memory.
    inflateEnd(f->inflate);
    if (fseek(f->stream, f->startOffset, SEEK_SET) != 0)
      return dpgError(2003, 1, "Failed to initialize compress for file [%s] (ii)\n", f->path);
    return DFU_InflateStart(f, 2003, "Failed to initialize compress for file [%s] (ii)\n");
  }
  return -1;
}

// Name of the numeric locale in force for the calling thread; the lookup by _NL_LOCALE_NAME is a
// glibc extension.
const char* DFU_NumericName() {
  const char* name = nl_langinfo(_NL_LOCALE_NAME(LC_NUMERIC));
  return name ? name : "";
}

}  // namespace

// Opens a path, or wraps a given stream, which then stays the caller's to close. DFU_WRITE decides
// the direction; input opened with DFU_READ is also checked for gzip whatever its name says.
// Returns null on failure, and the caller releases the result with dfuFileClose.
dfuFile* dfuFileOpen(const char* path, FILE* stream, uint32_t flags) {
  dfuInit();
  if (!stream && !path) return nullptr;
  if (stream) flags |= DFU_GIVEN_STREAM;
  const char* name = path ? path : "<pipe>";
  dpgMonitorPrint(dfuMonitorIndex, 0x1, "Opening file \"%s\" (%x)\n", name, flags);
  FILE* plain = nullptr;
  gzFile gz = nullptr;
  bool text = flags & DFU_TEXT;
  long start = 0;
  if (flags & DFU_WRITE) {
    if (stream) {
      if (flags & DFU_COMPRESSED) {
        // Plain bytes still waiting in the stream have to reach the descriptor before compressed
        // ones are written through the duplicate, or the two would land in the wrong order.
        fflush(stream);
        int fd = dup(fileno(stream));
        gz = fd >= 0 ? gzdopen(fd, "wb") : nullptr;
        if (!gz) {
          if (fd >= 0) close(fd);
          return nullptr;
        }
      }
      plain = stream;
    } else {
      if (dpgFileNameCreatePath(path, false) < 0) return nullptr;
      if (flags & DFU_COMPRESSED) {
        gz = gzopen(path, "wb");
        if (!gz) return nullptr;
      } else {
        plain = fopen(path, text ? "w" : "wb");
        if (!plain) return nullptr;
      }
    }
  } else {
    if (stream) {
      plain = stream;
      // Positions are counted from where a given stream stands now, so data embedded in a larger
      // file starts at 0 for its reader. A stream without a position counts from 0.
      start = ftell(stream);
      if (start < 0) start = 0;
    } else {
      plain = dpgFileOpenRegular(path);
      if (!plain) return nullptr;
    }
  }
  auto* f = static_cast<dfuFile*>(dpgCalloc(1, sizeof(dfuFile)));
  f->path = dpgStrdup(name);
  f->flags = flags;
  // Big-endian data is swapped without asking for the host's byte order, so this relies on a
  // little-endian host.
  if (flags & DFU_BIG_ENDIAN) f->flags |= DFU_SWAP;
  f->startOffset = static_cast<uint32_t>(start);
  // -1 means that the uncompressed length is not known yet; 0 would be a valid length.
  f->uncompressedEnd = -1;
  f->stream = plain;
  f->gz = gz;
  f->lineNumber = 1;
  if (flags & DFU_C_NUMERIC) dfuFileSetNumericLocale(f);
  if ((flags & DFU_READ) && !(flags & DFU_WRITE)) {
    if (DFU_DetectGzip(f) < 0) {
      // The structure already owns the path, the stream and perhaps a changed locale, so closing
      // releases all of them.
      dfuFileClose(f);
      return nullptr;
    }
  }
  return f;
}

dfuFile* dfuFileReadOpen(const char* path, FILE* stream, uint32_t flags) {
  return dfuFileOpen(path, stream, flags | DFU_READ);
}

dfuFile* dfuFileWriteOpen(const char* path, uint32_t flags) {
  return dfuFileOpen(path, nullptr, flags | DFU_WRITE);
}

int dfuFileClose(dfuFile* f) {
  if (!f) return -1;
  dpgMonitorPrint(dfuMonitorIndex, 0x1, "Closing file \"%s\"\n", f->path);
  int result = 0;
  bool closedPlain = false;
  // Closed here and not through DFU_EndStreams, because gzclose writes the last compressed data
  // and its result tells whether that worked.
  if (f->gz) {
    result = gzclose(f->gz) == Z_OK ? 0 : -1;
    f->gz = nullptr;
  }
  DFU_EndStreams(f);
  if (f->stream && !(f->flags & DFU_GIVEN_STREAM)) {
    int rc = fclose(f->stream);
    closedPlain = true;
    result = rc;
  } else if (f->stream && (f->flags & DFU_WRITE)) {
    // The caller goes on using its stream, so buffered output is only pushed out.
    fflush(f->stream);
  }
  (void)closedPlain;
  // The thread has to leave the C locale before that locale is freed below. uselocale works per
  // thread, so the file must be closed on the thread that switched.
  if (f->localeSwitched && f->savedLocale) {
    uselocale(f->savedLocale);
    dpgMonitorPrint(dfuMonitorIndex, 0x2, "Restored numeric locale to [%s]\n", f->savedLocaleName);
  }
  if (f->cLocale) freelocale(f->cLocale);
  free(f->savedLocaleName);
  free(f->path);
  dfuParseFree(f);
  free(f->outBuffer);
  free(f->inBuffer);
  free(f->formatBuffer);
  if (f->flags & DFU_OWNS_BLOCK) free(f->block);
  free(f);
  return result;
}

// Makes the calling thread read and print numbers with a decimal point until dfuFileClose restores
// its locale. If the locale is already "C", savedLocale stays null and closing restores nothing.
void dfuFileSetNumericLocale(dfuFile* f) {
  if (!f || f->localeSwitched) return;
  f->localeSwitched = true;
  const char* current = DFU_NumericName();
  if (strcmp(current, "C") == 0) return;
  f->savedLocaleName = dpgStrdup(current);
  locale_t now = uselocale(static_cast<locale_t>(0));
  // The thread keeps every other category it had; only numbers change.
  locale_t base = duplocale(now);
  // On success newlocale takes over base, so only the result is freed later; on failure base is
  // still ours and is freed below.
  locale_t c = base ? newlocale(LC_NUMERIC_MASK, "C", base) : static_cast<locale_t>(0);
  if (!c) {
    if (base) freelocale(base);
    return;
  }
  f->savedLocale = now;
  f->cLocale = c;
  uselocale(c);
  dpgMonitorPrint(dfuMonitorIndex, 0x2, "Changed numeric locale [%s] -> [%s]\n", f->savedLocaleName, "C");
}

void dfuFileSetByteOrder(dfuFile* f, bool bigEndian) {
  if (bigEndian)
    f->flags |= DFU_SWAP;
  else
    f->flags &= ~DFU_SWAP;
}

// Moves an input file to another offset, either to a compressed section or to data checked for
// gzip afresh. The offset becomes the new position 0 for dfuFileTell and dfuFileSeek, and
// pushed-back bytes or tokens are dropped because they belong to the old place.
int dfuFileReadReopen(dfuFile* f, bool section, long offset, long sectionLength) {
  if (!f || !(f->flags & DFU_READ) || (f->flags & DFU_WRITE))
    return dpgError(2011, 1, "Bad file passed to dfuFileReadReopen\n");
  DFU_EndStreams(f);
  // An own stream was closed when the file turned out to be gzip, so it has to be opened again by
  // name.
  if (!f->stream) {
    f->stream = dpgFileOpenRegular(f->path);
    if (!f->stream) return dpgError(2012, 1, "Failed to reopen file [%s]\n", f->path);
  }
  f->flags &= ~(DFU_COMPRESSED | DFU_BYTE_PUSHED | DFU_TOKEN_PUSHED);
  if (offset < 0 || fseek(f->stream, offset, SEEK_SET) != 0)
    return dpgError(2012, 1, "Failed to reopen file [%s]\n", f->path);
  f->startOffset = static_cast<uint32_t>(offset);
  f->uncompressedEnd = -1;
  f->bufferStart = f->bufferPos = f->bufferFill = 0;
  f->atEnd = false;
  if (!section) return DFU_DetectGzip(f);
  f->flags |= DFU_COMPRESSED;
  if (!f->outBuffer) f->outBuffer = static_cast<unsigned char*>(dpgMalloc(kBlock));
  if (!f->inBuffer) f->inBuffer = static_cast<unsigned char*>(dpgMalloc(kBlock));
  f->sectionLength = sectionLength;
  return DFU_InflateStart(f, 2000, "Failed to initialize compress for file [%s]\n");
}

// Reads count items of size bytes, all or nothing: 0 when everything arrived, -1 when less did.
// After a failure the buffer may hold the first bytes, not swapped. Asking for nothing succeeds.
int dfuFileRead(dfuFile* f, long count, long size, void* buffer) {
  if (count <= 0 || size <= 0) return 0;
  long total;
  if (__builtin_mul_overflow(count, size, &total)) return -1;
  auto* out = static_cast<unsigned char*>(buffer);
  long done = 0;
  if (f->flags & DFU_COMPRESSED) {
    // A pushed-back byte comes before the buffer, whose position it never changed.
    if (f->flags & DFU_BYTE_PUSHED) {
      out[done++] = static_cast<unsigned char>(f->pushedByte);
      f->flags &= ~DFU_BYTE_PUSHED;
    }
    while (done < total) {
      if (f->bufferPos >= f->bufferFill && DFU_Refill(f, 2013) <= 0) break;
      // Copies what the block still holds and then refills: 10000 bytes from the start take 8192
      // and then 1808.
      long n = std::min<long>(total - done, f->bufferFill - f->bufferPos);
      memcpy(out + done, f->outBuffer + f->bufferPos, static_cast<size_t>(n));
      f->bufferPos += static_cast<int>(n);
      done += n;
    }
  } else if (f->stream) {
    done = static_cast<long>(fread(out, 1, static_cast<size_t>(total), f->stream));
    // The file ended before what its reader needed: it was cut short there.
    if (done < total) DFU_NoteStreamEnd(f);
  }
  if (done < total) return -1;
  if (size > 1 && (f->flags & DFU_SWAP)) DFU_Swap(out, count, size);
  return 0;
}

bool dfuFileDataFailed(const dfuFile* f) {
  // A stream that ended well knows its length; one that stopped on an
  // error ended without it.
  return (f->flags & DFU_COMPRESSED) && f->atEnd && f->uncompressedEnd < 0;
}

// Lets a caller that read up to the end of a plain file note it as cut short. Compressed input is
// left out, as DFU_Refill notes that itself.
void dfuFileNoteEnd(dfuFile* f) {
  if (f && !(f->flags & DFU_COMPRESSED)) DFU_NoteStreamEnd(f);
}

int dfuFileGetc(dfuFile* f) {
  if (!(f->flags & DFU_COMPRESSED)) return f->stream ? getc(f->stream) : -1;
  // Unsigned, so that a byte 0xFF comes back as 255 and cannot be taken for the -1 of the end.
  unsigned char c;
  return dfuFileRead(f, 1, 1, &c) == 0 ? c : -1;
}

int dfuFileGetcLine(dfuFile* f) {
  int c = dfuFileGetc(f);
  if (c == '\n') ++f->lineNumber;
  return c;
}

// Undoes dfuFileGetcLine: the line count goes down only when a newline was really pushed back.
void dfuFileUngetcLine(dfuFile* f, int byte) {
  if (byte >= 0 && dfuFileUngetc(f, byte) == 0 && byte == '\n') --f->lineNumber;
}

int dfuFileUngetc(dfuFile* f, int byte) {
  if (byte < 0) return -1;
  if (!(f->flags & DFU_COMPRESSED)) return ungetc(byte, f->stream) == EOF ? -1 : 0;
  // Compressed input has room for one pushed byte and takes none at position 0, where dfuFileTell
  // would otherwise turn negative.
  if ((f->flags & DFU_BYTE_PUSHED) || dfuFileTell(f) <= 0) return -1;
  f->pushedByte = byte & 0xFF;
  f->flags |= DFU_BYTE_PUSHED;
  return 0;
}

// Position relative to the start offset: a plain stream at 150 that began at 100 is at 50. For
// compressed data it is the uncompressed position, less one for a waiting pushed byte: 8192 + 10 -
// 1 = 8201.
long dfuFileTell(dfuFile* f) {
  if (!(f->flags & DFU_COMPRESSED)) {
    long p = f->stream ? ftell(f->stream) : -1;
    return p < 0 ? p : p - static_cast<long>(f->startOffset);
  }
  return f->bufferStart + f->bufferPos - ((f->flags & DFU_BYTE_PUSHED) ? 1 : 0);
}

// Origins 0, 1 and 2 are start, current position and end. Compressed data is sought by
// decompressing forwards, so a target before the current block costs a restart from the beginning.
int dfuFileSeek(dfuFile* f, long offset, int origin) {
  if (!(f->flags & DFU_COMPRESSED)) {
    if (!f->stream) return -1;
    long base = origin == 0 ? static_cast<long>(f->startOffset) : 0;
    return fseek(f->stream, base + offset, origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END)
               ? -1 : 0;
  }
  long target;
  if (origin == 2) {
    if (f->uncompressedEnd < 0) {
      // Finding the end means decompressing to it: a seek forward as far as
      // any file goes stops there.
      dfuFileSeek(f, 0x7FFFFFF, 1);
      if (f->uncompressedEnd < 0) return -1;
    }
    target = f->uncompressedEnd + offset;
  } else if (origin == 1) {
    // Taken before the pushed-byte flag is cleared below, since that byte still counts as unread
    // and puts the position one back.
    target = dfuFileTell(f) + offset;
  } else {
    target = offset;
  }
  if (target < 0) return -1;
  f->flags &= ~DFU_BYTE_PUSHED;
  if (target < f->bufferStart && DFU_Restart(f) < 0) return -1;
  while (target > f->bufferStart + f->bufferFill) {
    if (DFU_Refill(f, 2004) <= 0) {
      // The end came first: the position stays there.
      f->bufferPos = f->bufferFill;
      // Landing exactly on the end succeeds; only a target beyond it fails.
      return target == f->bufferStart + f->bufferFill ? 0 : -1;
    }
  }
  // The target now lies within the block or at its end. For 20000 from the start, the third block
  // begins at 16384 and the position in it is 3616.
  f->bufferPos = static_cast<int>(target - f->bufferStart);
  return 0;
}

int dfuFileSkip(dfuFile* f, long count) {
  if (count <= 0) return 0;
  if (f->flags & DFU_COMPRESSED) return dfuFileSeek(f, count, 1);
  // A short skip reads the bytes and so fails when the file ends first, while the fseek below can
  // move past the end without an error.
  if (count < 128) {
    unsigned char scratch[128];
    return dfuFileRead(f, 1, count, scratch);
  }
  return fseek(f->stream, count, SEEK_CUR) ? -1 : 0;
}

int dfuFileWrite(dfuFile* f, long count, long size, const void* data) {
  if (size < 0 || count < 0) return -1;
  long total;
  if (__builtin_mul_overflow(count, size, &total)) return -1;
  if (total == 0) return 0;
  const void* bytes = data;
  if (size > 1 && (f->flags & DFU_SWAP)) {
    if (gSwapCapacity < static_cast<size_t>(total)) {
      gSwapScratch = static_cast<unsigned char*>(dpgRealloc(gSwapScratch, static_cast<size_t>(total)));
      gSwapCapacity = static_cast<size_t>(total);
    }
    // The caller's data is const and stays as it was; the swapping happens in the copy.
    memcpy(gSwapScratch, data, static_cast<size_t>(total));
    DFU_Swap(gSwapScratch, count, size);
    bytes = gSwapScratch;
  }
  // For output this counts the bytes written so far. It is raised in advance, and what could not
  // be written is taken off again below.
  f->bufferFill += static_cast<int>(total);
  long written = 0;
  // Checked before the plain stream, because a given stream opened for compressed output has both
  // set and its data has to go through gzip.
  if (f->gz) {
    int n = gzwrite(f->gz, bytes, static_cast<unsigned>(total));
    written = n > 0 ? n : 0;
  } else if (f->stream) {
    written = static_cast<long>(fwrite(bytes, 1, static_cast<size_t>(total), f->stream));
  }
  if (written < total) {
    f->bufferFill -= static_cast<int>(total - written);
    return -1;
  }
  return 0;
}

int dfuFilePuts(dfuFile* f, const char* text) {
  return dfuFileWrite(f, static_cast<long>(strlen(text)), 1, text);
}

int dfuFilePrintf(dfuFile* f, const char* format, ...) {
  if (!f->formatBuffer) f->formatBuffer = static_cast<char*>(dpgMalloc(kBlock));
  va_list args;
  va_start(args, format);
  int n = dpgVFormat(f->formatBuffer, kBlock, format, args);
  va_end(args);
  // Text that does not fit in 8191 characters and a terminator is refused as a whole, so no
  // shortened line gets into the file.
  if (n < 0 || n >= kBlock) return -1;
  return dfuFileWrite(f, n, 1, f->formatBuffer);
}

int dfuFileWriteByte(dfuFile* f, int value) {
  unsigned char b = static_cast<unsigned char>(value);
  return dfuFileWrite(f, 1, 1, &b);
}

// Keeps the low 16 bits and writes them as one item of size 2, so dfuFileWrite swaps them when the
// file asks for it.
int dfuFileWriteShort(dfuFile* f, int value) {
  int16_t v = static_cast<int16_t>(value);
  return dfuFileWrite(f, 1, 2, &v);
}

int dfuFileWriteInt(dfuFile* f, int value) {
  int32_t v = value;
  return dfuFileWrite(f, 1, 4, &v);
}

// Switches an output file between plain and compressed data, so one file can hold both. Writing
// goes on at offset, or at the end of the file when offset is negative. If size is given, it
// receives the file's length before the switch.
int dfuFileWriteReopen(dfuFile* f, uint32_t flags, long offset, long* size) {
  if (!f) return -1;
  if (!(f->flags & DFU_WRITE) || (f->flags & DFU_READ))
    return dpgError(2014, 1, "Bad file passed to dfuFileWriteReopen\n");
  bool given = f->flags & DFU_GIVEN_STREAM;
  bool text = f->flags & DFU_TEXT;
  // gzclose writes the remaining data and the gzip trailer, so this has to come before the length
  // is measured.
  if (f->gz) {
    gzclose(f->gz);
    f->gz = nullptr;
    f->flags &= ~DFU_COMPRESSED;
  }
  if (f->stream) fflush(f->stream);
  if (size) {
    if (!f->stream) {
      // An own compressed file has no plain stream, so it is opened for reading just to measure it
      // and closed again below.
      f->stream = fopen(f->path, text ? "r" : "rb");
      if (!f->stream) return dpgError(2015, 1, "Failed to reopen file [%s]\n", f->path);
    }
    fseek(f->stream, 0, SEEK_END);
    *size = ftell(f->stream);
  }
  if (f->stream && !given) {
    fclose(f->stream);
    f->stream = nullptr;
  }
  if (flags & DFU_COMPRESSED) {
    if (given || offset >= 0) {
      // Opening with O_RDWR does not truncate, so what was written before the offset is kept.
      int fd = given ? dup(fileno(f->stream)) : open(f->path, O_RDWR);
      if (fd < 0) return dpgError(2016, 1, "Failed to reopen file [%s]\n", f->path);
      if ((offset >= 0 ? lseek(fd, offset, SEEK_SET) : lseek(fd, 0, SEEK_END)) < 0 ||
          !(f->gz = gzdopen(fd, "wb"))) {
        close(fd);
        return dpgError(2017, 1, "Failed to reopen file [%s]\n", f->path);
      }
    } else {
      f->gz = gzopen(f->path, text ? "a" : "ab");
      if (!f->gz) return dpgError(2017, 1, "Failed to reopen file [%s]\n", f->path);
    }
    f->flags |= DFU_COMPRESSED;
    return 0;
  }
  if (!given) {
    // The r+ modes keep the contents, where w would empty the file; the seek below then sets the
    // place to write.
    f->stream = fopen(f->path, text ? "r+" : "rb+");
    if (!f->stream) return dpgError(2018, 1, "Failed to reopen file [%s]\n", f->path);
  }
  int rc = offset >= 0 ? fseek(f->stream, offset, SEEK_SET) : fseek(f->stream, 0, SEEK_END);
  return rc ? -1 : 0;
}
