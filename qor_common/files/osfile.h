// osfile.h: file records, buffered access and big-endian streams.
//
// Every file the engine reads or writes goes through a FileRecord: the file's
// name and full path (UTF-16), an open stdio stream and an optional memory
// buffer. Readers can take the file in chunks or whole into memory; writers
// can collect their output in a buffer that reaches the stream in large
// pieces. On top sit typed readers and writers: the engine's binary formats
// are big-endian, so 16-, 32- and 64-bit values are byte-swapped on the way in
// and out (a few native little-endian writers serve the UTF-16 log and one
// mesh record).
//
// Paths: the record keeps its path text exactly as given (backslashes, drive
// letters). The name is the part after the last '/' or '\'. When the file is
// opened, the path is converted to UTF-8 and every '\' becomes '/', so the
// OS sees the same components that the splitting functions see. Path
// functions and file operations (copy, rename, delete, folders) are in
// ospaths.h.
//
// Status results are int holding a signed 16-bit value (qortypes.h): 0 success,
// kErrBadArg no record or no stream for the operation, kErrOpen write error,
// kErrOpenAccess read error, kErrEndOfData end of data, kErrBadPosition
// position error, kErrExists file missing when opening for writing without
// create, kErrOpenTooMany cannot create, kErrMemory no memory, kErrRefused text
// too long.
//
// Records without a stream: the raw reads and writes return 0 with a count of
// 0; buffered and typed reads and writes return kErrBadArg (a read that reads
// nothing must not look like success); positioning returns kErrBadPosition,
// OS_SetUnbuffered kErrBadArg. A whole-file read buffer still serves reads
// after its stream is closed.
//
// Hostile input: a read past the end gives kErrEndOfData and never touches
// bytes beyond the file; every count read from a file (text lengths) is checked
// against the bytes left before anything is allocated; line readers take the
// capacity of their buffer and cut a longer line rather than overrun it.
//
// Other names some callers use for these functions:
//   OS_ReadFloat64Legacy (out, file, count) is OS_ReadFloat64sOldBE;
//   OS_ReadUtf16Line (file, out, mark) is OS_ReadLineW;
//   OS_WriteShortString (file, text, wide) is OS_WriteCountedText;
//   "truncating an open file to length 0" is OS_SetFileLength(file, 0).
// Argument orders follow the callers: single readers take (file, out), array
// readers (out, file, count); OS_WriteShortBE and OS_WriteShort take (value,
// file), the other single writers (file, value), array writers (values,
// file, count). The types differ, so a swapped call does not compile.
//
// Positions and sizes in the interface are i32 (files up to 2 GiB - 1); a
// position that does not fit gives kErrBadPosition. Not thread-safe: a record
// belongs to one thread at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "base/qortypes.h"

// ---- the record -----------------------------------------------------------

constexpr int kFileNameChars = 256;  // name field, terminator included
constexpr int kFilePathChars = 512;  // path field, terminator included

// Buffer modes stored in FileRecord::mode.
constexpr int16_t kFileNoBuffer = 0;
constexpr int16_t kFileChunked = 1;    // part of the file is in the buffer
constexpr int16_t kFileWholeFile = 2;  // the whole (rest of the) file is in the buffer

struct FileRecord {
  char16_t name[kFileNameChars];  // last path component; empty for a folder record
  char16_t path[kFilePathChars];  // the full path, as given
  int32_t pos;      // buffer: next byte to read, or bytes waiting to be written
  int32_t valid;    // reading: bytes held in the buffer; writing: its capacity
  int32_t chunk;    // bytes asked for at each refill
  uint8_t* data;    // the buffer's data (the data of `buffer`)
  Handle buffer;    // the buffer; null when there is none
  int16_t mode;     // kFileNoBuffer, kFileChunked or kFileWholeFile
  int16_t reading;  // 1 when the buffer holds data read from the file; 0 for a write buffer
  FILE* stream;     // the open stream, or null
};

// Allocates a zeroed record as a Ptr and initialises it from `path` (null or
// empty: no path). The caller owns the record: close its stream, then free it
// with OS_DisposeFileRecord (or OSM_DisposePtr once the stream is closed and
// the buffer ended). Returns 0, kErrMemory, or kErrBadArg for a path of 512
// units or more (*out unchanged on failure).
int OS_NewFileRecord(FileRecord** out, const char16_t* path);

// Clears the record (stream forgotten, not closed; buffer state mode 0, reading 1). A non-empty
// path is copied and the name becomes the part after the last '/' or '\' (the whole path when there
// is none). A path of 512 units or more is not cut (that would name another file): the record is
// left naming no file, and opening it gives kErrBadArg. A record with an open stream or a buffer
// must be closed and ended first, or they leak.
void OS_InitFileRecord(const char16_t* path, FileRecord* rec);

// New record copied from `src`, with no stream and no buffer of its own (the
// copy must not share or free the source's). A null source gives *out null
// and 0. Returns 0 or kErrMemory.
int OS_DuplicateFileRecord(FileRecord** out, const FileRecord* src);

// Copies name and path of `src` over `dst`, whose stream and buffer state
// are cleared (dst's own stream and buffer must be closed and ended first).
// kErrBadArg when either is null.
int OS_CopyFileRecord(const FileRecord* src, FileRecord* dst);

// Closes the stream, disposes the buffer (unflushed bytes are dropped) and
// frees the record. Null is ignored.
void OS_DisposeFileRecord(FileRecord* rec);

// True when the file can be opened with "rb" (it is opened and closed
// again; the record's own stream is not touched): a regular file, never a
// folder, named pipe, socket or device.
bool OS_FileExists(const FileRecord* rec);

// ---- streams ---------------------------------------------------------------

// Open modes of OS_OpenFile and their stdio mode strings.
constexpr int kFileOpenRead = 0;       // "rb"; failure kErrOpenAccess
constexpr int kFileOpenWrite = 1;      // "wb" (truncates); failure kErrOpen
constexpr int kFileOpenReadWrite = 2;  // "w+b" (truncates); failure kErrOpenTooMany
constexpr int kFileOpenAppend = 3;     // "ab+"; failure kErrOpen

// Opens the record's file. A writing mode (1-3) on a file that does not exist
// needs `create` (else kErrExists); the file is then first created empty
// (kErrOpenTooMany on failure). A stream already open in the record is closed
// first. Any other mode value is taken as 2, as callers expect. kErrBadArg for
// a null record or an empty path.
//
// Only regular files open: a path naming a folder, a named pipe, a socket or
// a device fails with the mode's status without a byte being read or
// written, and the open never waits (a named pipe without a writer would
// otherwise hold the caller until one came). OS_GetPathKind says which it was.
int OS_OpenFile(FileRecord* rec, int mode, bool create);

// The same test and open for readers that want a descriptor of their own
// (zlib's gzip reader): the path opened read-only and close-on-exec, the
// caller closing it; -1 when it cannot be opened or is no regular file.
int OS_OpenReadDescriptor(const char16_t* path);

// Closes the stream; the record (and any buffer) stays. 0 also without a
// stream; kErrOpen when the close reports a write error.
int OS_CloseFile(FileRecord* rec);

// Switches the stream's own buffering off, so each write reaches the file at
// once (the log uses it). kErrBadArg without a stream.
int OS_SetUnbuffered(FileRecord* rec);

// Reads up to *count bytes straight from the stream (past any record buffer)
// and stores the number read in *count. kErrEndOfData when the stream is
// already at its end, or nothing was read and it is now at its end;
// kErrOpenAccess on a stream error; 0 without a stream (*count 0).
int OS_ReadFileRaw(FileRecord* rec, int32_t* count, void* buffer);

// Writes *count bytes straight to the stream and stores the number written.
// kErrOpen on a stream error; 0 without a stream (*count 0).
int OS_WriteFileRaw(int32_t* count, FileRecord* rec, const void* data);

// Stream seek origins of OS_SeekFileRaw.
constexpr int kSeekFromStart = 0;
constexpr int kSeekFromEnd = 1;
constexpr int kSeekFromCurrent = 2;

// Moves the stream (as fseek: offset added to the start, the end or the
// current position). kErrBadPosition on failure or without a stream.
int OS_SeekFileRaw(FileRecord* rec, int origin, int32_t offset);

// The stream's position. kErrBadPosition on failure or without a stream.
int OS_TellFileRaw(FileRecord* rec, int32_t* pos);

// The length of the open file (seek to the end, tell, seek back). Pending
// bytes of a write buffer are not counted. kErrBadPosition without a stream.
int OS_GetFileSize(FileRecord* rec, int32_t* size);

// Cuts (or extends with zeros) the open file to `length` bytes. Pending bytes
// of a write buffer are written first; a read buffer is dropped (the next read
// refills at the same logical position); a stream positioned past the new end
// is moved to it, so later writes leave no hole. kErrBadArg without a stream or
// for a negative length, kErrOpen when the system refuses.
int OS_SetFileLength(FileRecord* rec, int32_t length);

// ---- buffered access -------------------------------------------------------

// Buffer modes of OS_StartFileBuffer.
constexpr int kFileBufferWrite = 0;
constexpr int kFileBufferChunked = 1;
constexpr int kFileBufferWhole = 2;
constexpr int kFileBufferLarge = 0x10;  // flag: allow chunks above 100 MiB

constexpr int32_t kFileBufferLimit = 104857600;  // 100 MiB
constexpr int32_t kFileBufferMinimum = 10240;

// Sets up the record's buffer for `size` bytes (normally the file's length).
// Without kFileBufferLarge a size above 100 MiB leaves the file unbuffered and
// returns 0; with it the chunk may be 300 or 400 MiB for large sizes.
// Whole-file mode reads `size` bytes from the current position into a buffer of
// exactly that size; chunked mode reads the first chunk at once. A failed
// allocation retries with 0.7 x the chunk down to 10,240 bytes. The record owns
// the buffer until OS_EndFileBuffer. kErrMemory when the record already has a
// buffer or nothing can be allocated; kErrBadArg without a stream; the read's
// status on a read error (end of data is not an error here).
int OS_StartFileBuffer(FileRecord* rec, int64_t size, int mode);

// Makes `bytes` the record's whole-file read buffer, positioned at its
// start: the record then reads those bytes as if they were the file (an
// inflated file, a block held in memory, a test's bytes), with or without
// an open stream. The record takes the Handle over (OS_EndFileBuffer frees
// it). kErrBadArg for a null record or Handle; kErrMemory when the record
// already has a buffer (the Handle stays the caller's then).
int OS_StartMemoryBuffer(FileRecord* rec, Handle bytes);

// Disposes the buffer and resets the buffer state (mode 0, reading 1). It
// does not flush: writers call OS_FlushFileBuffer first.
int OS_EndFileBuffer(FileRecord* rec);

// Writes the pending bytes of a write buffer to the stream and empties it.
// Nothing to do (0) without a write buffer. kErrOpen on a write error.
int OS_FlushFileBuffer(FileRecord* rec);

// The logical position: where the next byte would be read or written, counting
// the buffer. kErrBadPosition without a stream (or a position beyond i32).
int OS_GetFilePos(FileRecord* rec, int32_t* pos);

// Origins of OS_SetFilePos.
constexpr int kFilePosFromStart = 0;
constexpr int kFilePosBeforeEnd = 1;  // offset bytes before the end
constexpr int kFilePosRelative = 2;   // relative to the logical position

// Moves the logical position. Whole-file buffer: beyond the data gives the end
// and kErrEndOfData, below 0 gives 0 and kErrBadPosition. Chunked buffer: a
// target inside the loaded chunk only moves within it, else the chunk is
// dropped and the stream moved. No buffer: a stream seek. A write buffer is
// flushed first. kErrBadPosition on failure or without a stream.
int OS_SetFilePos(FileRecord* rec, int32_t offset, int origin);

// Back to the start of the file (a whole-file buffer rewinds in memory, a
// chunked one is dropped and refilled from 0). True on success.
bool OS_RewindFile(FileRecord* rec);

// The bytes between the logical position and the end of the file (for checking
// counts read from the file before allocating). kErrBadPosition without a
// stream or when the size cannot be had.
int OS_GetBytesLeft(FileRecord* rec, int64_t* left);

// Reads `count` bytes through the buffer (or the stream). kErrEndOfData when
// the data ends first: the bytes up to the end are stored and nothing past the
// file is read. kErrOpenAccess on a stream error; kErrBadArg on a record with a
// write buffer or without a stream (and no read buffer). A count of 0 or less
// reads nothing.
int OS_ReadBytes(FileRecord* rec, void* buffer, int32_t count);

// OS_SetFilePos from the start, then OS_ReadBytes.
int OS_ReadBytesAt(int32_t offset, FileRecord* rec, void* buffer, int32_t count);

// Writes `count` bytes through the write buffer when there is one, else
// straight to the stream. A count of -1 writes narrow text up to its
// terminating zero; other counts of 0 or less write nothing. kErrOpen on a
// write error; kErrBadArg on a record with a read buffer or without a stream.
int OS_WriteBytes(FileRecord* rec, const void* data, int32_t count);

// Flushes, moves the stream to `offset` from the start and writes the bytes
// as OS_WriteBytes does (with a write buffer they reach the file at the next
// flush, at that offset). kErrBadPosition when the seek fails.
int OS_WriteBytesAt(FileRecord* rec, const void* data, int32_t count, int32_t offset);

// Writes narrow text (under 1,024 bytes; longer text gives kErrRefused and
// writes nothing) followed by the current line end of the text module.
int OS_WriteLine(const char* text, FileRecord* rec);

// ---- line readers ------------------------------------------------------------
//
// Line ends: CR, LF, or a pair of different ones (CR LF or LF CR). The same
// character twice is two line ends; the second stays for the next line. A
// zero byte (zero unit) ends the data: it is left unread, so every later
// call sees the end too. Lines are returned without their line end and are
// always terminated.

constexpr int32_t kLineMaxChars = 2048;       // longest piece of OS_ReadLineMax / W
constexpr int32_t kLineMaxBuffer = kLineMaxChars + 1;

// One narrow line into `buffer` of `capacity` bytes (terminator included, at
// least 1). A longer line is cut to capacity - 1 bytes and the rest of it is
// read and dropped. 0 when a line end ended it; kErrEndOfData when the data
// ended first (the text read so far is in the buffer); kErrOpenAccess on a read
// error.
int OS_ReadLine(char* buffer, FileRecord* rec, int32_t capacity);

// One narrow line of at most min(2,048, capacity - 1) bytes; a longer line is
// returned in pieces (a piece that ends right before a line end takes that
// line end with it). With a read buffer: 0 when a line end or any text was
// read, kErrEndOfData only when nothing was. Without a buffer: as OS_ReadLine.
int OS_ReadLineMax(char* buffer, FileRecord* rec, int32_t capacity = kLineMaxBuffer);

// Byte-order marks of OS_ReadLineW: the file's first unit read in machine
// order.
constexpr char16_t kByteOrderNative = 0xFEFF;
constexpr char16_t kByteOrderSwapped = 0xFFFE;

// One UTF-16 line of at most min(2,048, capacity - 1) units, as
// OS_ReadLineMax. With mark 0xFFFE the bytes of every unit are swapped;
// any other mark reads units in machine order. Status as OS_ReadLineMax.
int OS_ReadLineW(FileRecord* rec, char16_t* buffer, char16_t byteOrderMark,
                 int32_t capacity = kLineMaxBuffer);

// ---- typed values ------------------------------------------------------------
//
// Big-endian on disk unless marked native. Array forms stop at the first
// failure and return its status. Readers return kErrEndOfData when the value is
// cut off by the end of the data (the out value is then unspecified).

//
// The single-value readers are inline: format readers call them value after
// value, and a call per value cost more than the read. They take the bytes
// straight out of a read buffer that holds them and leave everything else
// (refills, no buffer, the end of the data, errors) to OS_ReadBytes.

namespace qor_files {

// The next n bytes of the record's read buffer, which then moves past them;
// null when the record has no read buffer or it holds fewer bytes.
inline const uint8_t* TakeBuffered(FileRecord* rec, int32_t n) {
  if (rec == nullptr || rec->buffer == nullptr || rec->reading == 0 ||
      rec->valid - rec->pos < n) {
    return nullptr;
  }
  const uint8_t* p = rec->data + rec->pos;
  rec->pos += n;
  return p;
}

// One big-endian value of T's width into *out (left alone on failure).
template <typename T>
inline int ReadValueBE(FileRecord* rec, T* out) {
  if (out == nullptr) return kErrBadArg;
  uint8_t bytes[sizeof(T)];
  const uint8_t* p = TakeBuffered(rec, sizeof(T));
  if (p == nullptr) {
    int status = OS_ReadBytes(rec, bytes, sizeof(T));
    if (status != kNoErr) return status;
    p = bytes;
  }
  using U = std::conditional_t<sizeof(T) == 2, uint16_t,
                               std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;
  U u = 0;
  for (size_t k = 0; k < sizeof(T); ++k) u = static_cast<U>((u << 8) | p[k]);
  *out = std::bit_cast<T>(u);
  return kNoErr;
}

}  // namespace qor_files

inline int OS_ReadShortBE(FileRecord* rec, int16_t* out) { return qor_files::ReadValueBE(rec, out); }
int OS_ReadShortsBE(int16_t* out, FileRecord* rec, int32_t count);
inline int OS_ReadLongBE(FileRecord* rec, int32_t* out) { return qor_files::ReadValueBE(rec, out); }
int OS_ReadLongsBE(int32_t* out, FileRecord* rec, int32_t count);
// 32-bit reals (the same bytes as OS_ReadLongBE, without a type pun).
inline int OS_ReadFloat32BE(FileRecord* rec, float* out) { return qor_files::ReadValueBE(rec, out); }
int OS_ReadFloat32sBE(float* out, FileRecord* rec, int32_t count);
// Two 32-bit values, each big-endian, first word first.
int OS_ReadLongPairBE(int32_t* out, FileRecord* rec);
// 64-bit reals, all 8 bytes reversed.
inline int OS_ReadFloat64BE(FileRecord* rec, double* out) { return qor_files::ReadValueBE(rec, out); }
int OS_ReadFloat64sBE(double* out, FileRecord* rec, int32_t count);
// 64-bit reals in the layout of native drawing files before version 1536:
// only the first and last byte exchanged.
int OS_ReadFloat64OldBE(FileRecord* rec, double* out);
int OS_ReadFloat64sOldBE(double* out, FileRecord* rec, int32_t count);
// The readers above hand over any bits. A reader of outside data checks
// each real where it reads it: this gives kErrBadFile for a NaN, an
// infinity or a value outside [lo, hi] (*out is then left as it was), so
// that no damaged value reaches arithmetic or a conversion to an integer.
int OS_ReadCheckedFloat32BE(FileRecord* rec, float* out, float lo, float hi);

int OS_WriteByte(FileRecord* rec, uint8_t value);
int OS_WriteShortBE(int16_t value, FileRecord* rec);
int OS_WriteShortsBE(const int16_t* values, FileRecord* rec, int32_t count);
// Native (little-endian) 16-bit values: UTF-16 log text.
int OS_WriteShort(int16_t value, FileRecord* rec);
int OS_WriteShorts(const int16_t* values, FileRecord* rec, int32_t count);
int OS_WriteLongBE(FileRecord* rec, int32_t value);
int OS_WriteLongsBE(const int32_t* values, FileRecord* rec, int32_t count);
// Native (little-endian) 32-bit value.
int OS_WriteLong(FileRecord* rec, int32_t value);
int OS_WriteFloat32BE(FileRecord* rec, float value);
int OS_WriteFloat32sBE(const float* values, FileRecord* rec, int32_t count);
// Two 32-bit values; the status of the second is returned.
int OS_WriteLongPairBE(const int32_t* values, FileRecord* rec);
int OS_WriteFloat64BE(FileRecord* rec, double value);
int OS_WriteFloat64sBE(const double* values, FileRecord* rec, int32_t count);

// ---- texts -------------------------------------------------------------------

// Flags of the UTF-16 text readers.
constexpr int32_t kTextMachineOrder = 0x100;  // units stored in machine order; repaired
constexpr int32_t kTextNativeIfMixed = 0x200; // OS_FixTextByteOrder: leave mixed text alone

// u8 length n, then n bytes. `buffer` holds at least 256 bytes and gets a
// terminating zero. kErrEndOfData when the data ends first (buffer terminated
// after what was read).
int OS_ReadPString(FileRecord* rec, char* buffer);
// The same form; text of 256 bytes or more gives kErrRefused and writes
// nothing.
int OS_WritePString(FileRecord* rec, const char* text);

// u8 count n, then n UTF-16 units big-endian (with kTextMachineOrder: in
// machine order, repaired by OS_FixTextByteOrder with kTextNativeIfMixed).
// `capacity` counts units, terminator included (at least 1). A text of
// capacity units or more keeps its first capacity - 1 units and the rest is
// skipped.
int OS_ReadCountedTextW(FileRecord* rec, char16_t* buffer, int32_t capacity, int32_t flags);
// u8 count, then the units big-endian; 256 units or more give kErrRefused and
// write nothing.
int OS_WriteCountedTextW(FileRecord* rec, const char16_t* text);

// Wide: OS_ReadCountedTextW. Narrow: the OS_ReadPString form converted from
// code page 1252 into the UTF-16 buffer (cut to capacity - 1 units).
int OS_ReadCountedText(FileRecord* rec, char16_t* buffer, int32_t capacity, bool wide,
                       int32_t flags);
// Wide: OS_WriteCountedTextW. Narrow: converted to code page 1252, at most
// 255 bytes (longer text gives kErrRefused).
int OS_WriteCountedText(FileRecord* rec, const char16_t* text, bool wide);

// u32 BE count n, then n bytes in code page 1252 (narrow) or n UTF-16 units
// (wide: big-endian, or machine order with kTextMachineOrder, repaired). The
// result is a new UTF-16 Handle of 2n + 2 bytes with a terminating zero, owned
// by the caller. n is checked against the bytes left before anything is
// allocated (kErrEndOfData when they are too few). On failure *out is null.
int OS_ReadTextHandle(FileRecord* rec, Handle* out, bool wide, int32_t flags);

// u32 BE count n (the UTF-16 length up to the terminator or the handle's
// end), then n big-endian units (wide) or n bytes in code page 1252 (narrow;
// a unit the code page lacks becomes '?'). A null text writes the count 0.
int OS_WriteTextHandle(Handle text, FileRecord* rec, bool wide);
int OS_WriteText(const char16_t* text, FileRecord* rec, bool wide);

// Repairs the byte order of `count` units read in machine order from a file
// of unknown byte order. Little: every unit has a non-zero first byte and a
// zero second byte (in memory order); big: a zero first byte and a non-zero
// second byte; anything else is mixed. Big text is swapped, and mixed text
// too unless flags has kTextNativeIfMixed. An empty text is left alone.
void OS_FixTextByteOrder(char16_t* units, int32_t count, int32_t flags);
