// cgmstream.cpp: encoding detection and the reader's byte stream.
//
// A CGM file reaches the reader plain or gzip-compressed. Detection reads the
// first 128 bytes (fewer for a short file: a minimal metafile is valid input)
// and tries the binary and clear-text tests; when neither fits, the file is
// read again through zlib's gzip reader, which also passes plain files
// through. Gzip streams below kCgmGzMemoryLimit are decompressed once into
// memory (after a counting pass) so element reads are plain copies; larger
// ones are read through gzread as the elements are taken.
//
// Files are opened as regular files only; zlib reads from a descriptor.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/cgm/cgmreader.h"
#include "engine/document/import/importlimits.h"
#include "qor_common/files/osfile.h"

// ---- the first bytes ------------------------------------------------------------

bool IsClearTextCgmHeader(const uint8_t* bytes, int32_t count) {
  int32_t i = 0;
  while (i < count && (bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == ' '))
    i++;
  static const char kKeyword[] = "BEGMF";
  int matched = 0;
  for (; i < count; i++) {
    uint8_t c = bytes[i];
    if (c == '_') continue;
    if (matched == 5) break;  // a sixth character ends the keyword
    if (c == '\t' || c == ' ' || c == '/' || c == ';') break;
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c != static_cast<uint8_t>(kKeyword[matched])) return false;
    matched++;
  }
  return matched == 5;
}

int CgmEncodingOfHeader(const uint8_t* bytes, int32_t count) {
  if (count >= 2) {
    uint16_t word = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    if ((word >> 12) == 0 && ((word >> 5) & 0x7F) == 1) return kCgmEncodingBinary;
  }
  return IsClearTextCgmHeader(bytes, count) ? kCgmEncodingClearText : -1;
}

bool IsCgmStream(FileRecord* file) {
  uint8_t head[128] = {};
  int status = OS_ReadBytesAt(0, file, head, 128);
  if (status != kNoErr && status != kErrEndOfData) return false;
  int32_t pos = 0;
  int32_t got = 128;
  if (status == kErrEndOfData && OS_GetFilePos(file, &pos) == kNoErr) got = pos;
  return CgmEncodingOfHeader(head, got) > 0;
}

// zlib's reader over the file, opened as every file is (a regular file
// only, without waiting); null when it cannot be opened.
static gzFile OpenGzip(const char16_t* path) {
  const int fd = OS_OpenReadDescriptor(path);
  if (fd < 0) return nullptr;
  gzFile gz = gzdopen(fd, "rb");
  if (!gz) close(fd);
  return gz;
}

// Reads up to 128 bytes of a file; *got the number read.
static int ReadFileHead(const char16_t* path, uint8_t* head, int32_t* got, int64_t* length) {
  FileRecord* file = nullptr;
  int status = OS_NewFileRecord(&file, path);
  if (status != kNoErr) return status;
  status = OS_OpenFile(file, kFileOpenRead, false);
  if (status == kNoErr) {
    int32_t count = 128;
    status = OS_ReadFileRaw(file, &count, head);
    *got = count;
    // A short file is read to its end: that is not an error here.
    if (status == kErrEndOfData) status = count > 0 ? kNoErr : kErrEndOfData;
    int32_t size = 0;
    if (status == kNoErr && OS_GetFileSize(file, &size) == kNoErr) *length = size;
    OS_CloseFile(file);
  }
  OS_DisposeFileRecord(file);
  return status;
}

int DetectCgmEncoding(const char16_t* path, int16_t* encoding, bool* gzipped) {
  *encoding = -1;
  *gzipped = false;
  uint8_t head[128] = {};
  int32_t got = 0;
  int64_t length = 0;
  int status = ReadFileHead(path, head, &got, &length);
  if (status != kNoErr) return status;
  int enc = CgmEncodingOfHeader(head, got);
  if (enc > 0) {
    *encoding = static_cast<int16_t>(enc);
    return kNoErr;
  }
  gzFile gz = OpenGzip(path);
  uint8_t unpacked[128] = {};
  int n = 0;
  if (gz) {
    n = gzread(gz, unpacked, 127);
    gzclose(gz);
    if (n < 1) return kErrBadArg;
  }
  enc = CgmEncodingOfHeader(unpacked, n > 0 ? n : 0);
  if (enc <= 0) return kErrBadArg;
  *encoding = static_cast<int16_t>(enc);
  *gzipped = true;
  return kNoErr;
}

// ---- opening ------------------------------------------------------------------

// Counts the uncompressed bytes of a gzip stream in chunks and rewinds it.
// Every byte counted is charged to the import's budget of expanded bytes:
// a small stream that expands past it ends the count (and the import)
// before the reader holds or walks gigabytes.
static int MeasureGzStream(gzFile gz, int64_t compressedLength, int64_t* total) {
  int64_t chunk = compressedLength & ~int64_t{7};
  if (chunk < 32) chunk = 32;
  if (chunk > 1048576) chunk = 1048576;
  std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
  *total = 0;
  for (;;) {
    int n = gzread(gz, buffer.data(), static_cast<unsigned>(chunk));
    if (n <= 0) break;
    *total += n;
    int status = IMP_ChargeExpanded(n);
    if (status == kNoErr) status = IMP_Progress(gzoffset(gz), compressedLength);
    if (status != kNoErr) return status;
  }
  gzrewind(gz);
  return kNoErr;
}

// Reads the stream whole into memory, a megabyte at a time so that the
// import's progress is told (and its cancel heard) on the way. A status
// (the import cancelled) in *status ends it.
static bool LoadGzStreamToMemory(gzFile gz, int64_t length, std::vector<uint8_t>* out,
                                 int* status) {
  try {
    out->resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    out->clear();
    return false;
  }
  int64_t done = 0;
  while (done < length) {
    int64_t want = std::min<int64_t>(length - done, 1 << 20);
    int n = gzread(gz, out->data() + done, static_cast<unsigned>(want));
    if (n <= 0) break;
    done += n;
    *status = IMP_Progress(done, length);
    if (*status != kNoErr) break;
  }
  if (done != length) {
    out->clear();
    out->shrink_to_fit();
    return false;
  }
  return true;
}

// The limit below which gzip streams are loaded into memory; tests lower it
// to reach the on-the-fly path without a 100 MB fixture.
int64_t gCgmGzMemoryLimit = kCgmGzMemoryLimit;

int OpenCgmStream(CgmReaderRecord* rec, const char16_t* path, bool gzipped) {
  CgmReaderStream& s = rec->stream;
  if (!gzipped) {
    FileRecord* file = nullptr;
    int status = OS_NewFileRecord(&file, path);
    if (status != kNoErr) return status;
    status = OS_OpenFile(file, kFileOpenRead, false);
    int32_t size = 0;
    if (status == kNoErr) status = OS_GetFileSize(file, &size);
    if (status == kNoErr) status = OS_StartFileBuffer(file, size, kFileBufferChunked);
    if (status != kNoErr) {
      OS_CloseFile(file);
      OS_DisposeFileRecord(file);
      return status;
    }
    s.file = file;
    s.ownsFile = true;
    rec->streamLength = size;
    return kNoErr;
  }
  gzFile gz = OpenGzip(path);
  if (!gz) return kErrBadArg;
  int64_t compressed = 0;
  {
    uint8_t head[128];
    int32_t got = 0;
    ReadFileHead(path, head, &got, &compressed);
  }
  int64_t length = 0;
  if (int status = MeasureGzStream(gz, compressed, &length)) {
    gzclose(gz);
    return status;
  }
  rec->streamLength = length;
  int status = kNoErr;
  if (length < gCgmGzMemoryLimit && LoadGzStreamToMemory(gz, length, &s.memory, &status)) {
    gzclose(gz);
    s.inMemory = true;
    s.memoryPos = 0;
    return kNoErr;
  }
  if (status != kNoErr) {
    gzclose(gz);
    return status;
  }
  gzrewind(gz);
  s.gz = gz;
  return kNoErr;
}

void OpenCgmMemoryStream(CgmReaderRecord* rec, const uint8_t* bytes, size_t count) {
  rec->stream.memory.assign(bytes, bytes + count);
  rec->stream.inMemory = true;
  rec->stream.memoryPos = 0;
  rec->streamLength = static_cast<int64_t>(count);
}

void CloseCgmStream(CgmReaderRecord* rec) {
  CgmReaderStream& s = rec->stream;
  if (s.file && s.ownsFile) {
    OS_EndFileBuffer(s.file);
    OS_CloseFile(s.file);
    OS_DisposeFileRecord(s.file);
  }
  s.file = nullptr;
  if (s.gz) gzclose(static_cast<gzFile>(s.gz));
  s.gz = nullptr;
  s.memory.clear();
  s.memory.shrink_to_fit();
  s.inMemory = false;
  s.memoryPos = 0;
}

// ---- reading ------------------------------------------------------------------

int CgmStreamRead(CgmReaderRecord* rec, int32_t count, uint8_t* out) {
  if (count <= 0) return kNoErr;
  CgmReaderStream& s = rec->stream;
  if (s.inMemory) {
    int64_t left = static_cast<int64_t>(s.memory.size()) - s.memoryPos;
    if (left < count) return kErrBadArg;
    std::memcpy(out, s.memory.data() + s.memoryPos, static_cast<size_t>(count));
    s.memoryPos += count;
    return kNoErr;
  }
  if (s.gz) {
    int n = gzread(static_cast<gzFile>(s.gz), out, static_cast<unsigned>(count));
    return n == count ? kNoErr : kErrBadArg;
  }
  if (s.file) return OS_ReadBytes(s.file, out, count);
  return kErrBadArg;
}

int CgmStreamTell(CgmReaderRecord* rec, int64_t* pos) {
  CgmReaderStream& s = rec->stream;
  if (s.inMemory) {
    *pos = s.memoryPos;
    return kNoErr;
  }
  if (s.gz) {
    *pos = gztell(static_cast<gzFile>(s.gz));
    return kNoErr;
  }
  if (s.file) {
    int32_t p = 0;
    int status = OS_GetFilePos(s.file, &p);
    *pos = p;
    return status;
  }
  return kErrBadArg;
}
