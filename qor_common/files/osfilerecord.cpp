// osfilerecord.cpp: file records, opening and closing, raw stream access.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "qor_common/strings/oscharset.h"
#include "qor_common/files/osfile.h"
#include "qor_common/files/osfileprivate.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/memory/osmemhandles.h"

std::string OS_NativePath(const char16_t* path) {
  std::string native = OS_PathToUtf8(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

namespace qor_files {

int64_t StreamLength(FILE* stream) {
  if (stream == nullptr) return -1;
  // Bytes still in the stdio buffer of a write stream are part of the file
  // as far as the caller is concerned.
  std::fflush(stream);
  struct stat st;
  if (fstat(fileno(stream), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int32_t BoundedLength(const char16_t* text, int32_t max) {
  int32_t n = 0;
  if (text == nullptr) return 0;
  while (n < max && text[n] != 0) ++n;
  return n;
}

// Only regular files are files here. A named pipe would block the open (and
// then the reader) until some other process writes, a device may never end
// and a folder or socket holds no bytes to read; anything but a regular file
// is refused before a byte is read or written. The path is looked at first,
// so that no device is even opened; the open itself cannot block (a FIFO
// put there meanwhile opens at once or fails) and the descriptor is checked
// again, as the name may have changed in between.
int OpenRegular(const std::string& native, int flags) {
  struct stat st;
  if (stat(native.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
      return -1;
    }
  } else if (errno == ENOENT && !(flags & O_CREAT)) {
    return -1;  // what the open would answer (a start looks for a few files that are not there)
  }
  int fd = open(native.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int why = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    close(fd);
    errno = why;
    return -1;
  }
  // Regular files never block; the flag goes so that nothing sees it later.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace qor_files

using namespace qor_files;

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Flags of open(2) for the stdio modes OS_OpenFile uses.
int OpenFlags(const char* mode) {
  if (std::strcmp(mode, "rb") == 0) return O_RDONLY;
  if (std::strcmp(mode, "wb") == 0) return O_WRONLY | O_CREAT | O_TRUNC;
  if (std::strcmp(mode, "w+b") == 0) return O_RDWR | O_CREAT | O_TRUNC;
  return O_RDWR | O_CREAT | O_APPEND;  // "ab+"
}

FILE* OpenStream(const std::string& native, const char* mode) {
  int fd = OpenRegular(native, OpenFlags(mode));
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, mode);
  if (f == nullptr) close(fd);
  return f;
}

void ClearStreamState(FileRecord* rec) {
  rec->pos = 0;
  rec->valid = 0;
  rec->chunk = 0;
  rec->data = nullptr;
  rec->buffer = nullptr;
  rec->mode = kFileNoBuffer;
  rec->reading = 1;
  rec->stream = nullptr;
}

}  // namespace

int OS_NewFileRecord(FileRecord** out, const char16_t* path) {
  if (out == nullptr) return kErrBadArg;
  if (path != nullptr && BoundedLength(path, kFilePathChars) > kFilePathChars - 1) {
    return kErrBadArg;
  }
  Ptr p = nullptr;
  int status = OSM_NewPtr(static_cast<int32_t>(sizeof(FileRecord)), &p);
  if (status != kNoErr) return kErrMemory;
  auto* rec = static_cast<FileRecord*>(p);
  OS_InitFileRecord(path, rec);
  *out = rec;
  return kNoErr;
}

void OS_InitFileRecord(const char16_t* path, FileRecord* rec) {
  if (rec == nullptr) return;
  std::memset(rec->name, 0, sizeof rec->name);
  std::memset(rec->path, 0, sizeof rec->path);
  ClearStreamState(rec);
  if (path == nullptr || path[0] == 0) return;
  int32_t len = BoundedLength(path, kFilePathChars);
  // A cut path would name another file, which a writer could then destroy:
  // a path that does not fit leaves the record naming no file at all.
  if (len > kFilePathChars - 1) return;
  std::memcpy(rec->path, path, static_cast<size_t>(len) * sizeof(char16_t));
  int32_t start = 0;
  for (int32_t i = 0; i < len; ++i) {
    if (IsSeparator(path[i])) start = i + 1;
  }
  int32_t nameLen = len - start;
  if (nameLen > kFileNameChars - 1) nameLen = kFileNameChars - 1;
  std::memcpy(rec->name, path + start, static_cast<size_t>(nameLen) * sizeof(char16_t));
}

int OS_DuplicateFileRecord(FileRecord** out, const FileRecord* src) {
  if (out == nullptr) return kErrBadArg;
  if (src == nullptr) {
    *out = nullptr;
    return kNoErr;
  }
  FileRecord* copy = nullptr;
  int status = OS_NewFileRecord(&copy, nullptr);
  if (status != kNoErr) return status;
  OS_CopyFileRecord(src, copy);
  *out = copy;
  return kNoErr;
}

int OS_CopyFileRecord(const FileRecord* src, FileRecord* dst) {
  if (src == nullptr || dst == nullptr) return kErrBadArg;
  if (src == dst) return kNoErr;
  std::memcpy(dst->name, src->name, sizeof dst->name);
  std::memcpy(dst->path, src->path, sizeof dst->path);
  // The stream and buffer belong to the source alone.
  ClearStreamState(dst);
  return kNoErr;
}

void OS_DisposeFileRecord(FileRecord* rec) {
  if (rec == nullptr) return;
  OS_CloseFile(rec);
  OS_EndFileBuffer(rec);
  OSM_DisposePtr(rec);
}

bool OS_FileExists(const FileRecord* rec) {
  if (rec == nullptr || rec->path[0] == 0) return false;
  // The checks of OpenRegular without the stream, which would only be
  // closed again (a start looks for the hatch library this way).
  const std::string native = OS_NativePath(rec->path);
  struct stat st;
  if (stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular;
}

int OS_OpenFile(FileRecord* rec, int mode, bool create) {
  if (rec == nullptr || rec->path[0] == 0) return kErrBadArg;
  if (mode != kFileOpenRead && mode != kFileOpenWrite && mode != kFileOpenAppend) {
    mode = kFileOpenReadWrite;
  }
  if (rec->stream != nullptr) OS_CloseFile(rec);
  std::string native = OS_NativePath(rec->path);

  if (mode != kFileOpenRead) {
    struct stat st;
    if (stat(native.c_str(), &st) != 0) {
      if (!create) return kErrExists;
      FILE* made = OpenStream(native, "wb");
      if (made == nullptr) return kErrOpenTooMany;
      std::fclose(made);
    }
  }

  static const char* const kModes[] = {"rb", "wb", "w+b", "ab+"};
  static const int kFailures[] = {kErrOpenAccess, kErrOpen, kErrOpenTooMany, kErrOpen};
  errno = 0;
  FILE* f = OpenStream(native, kModes[mode]);
  if (f == nullptr) return kFailures[mode];
  rec->stream = f;
  return kNoErr;
}

int OS_OpenReadDescriptor(const char16_t* path) {
  if (path == nullptr || path[0] == 0) return -1;
  return OpenRegular(OS_NativePath(path), O_RDONLY);
}

int OS_CloseFile(FileRecord* rec) {
  if (rec == nullptr || rec->stream == nullptr) return kNoErr;
  int result = std::fclose(rec->stream);
  rec->stream = nullptr;
  return result == 0 ? kNoErr : kErrOpen;
}

int OS_SetUnbuffered(FileRecord* rec) {
  if (rec == nullptr || rec->stream == nullptr) return kErrBadArg;
  return std::setvbuf(rec->stream, nullptr, _IONBF, 0) == 0 ? kNoErr : kErrBadArg;
}

int OS_ReadFileRaw(FileRecord* rec, int32_t* count, void* buffer) {
  if (count == nullptr) return kErrBadArg;
  if (rec == nullptr || rec->stream == nullptr) {
    *count = 0;
    return kNoErr;
  }
  int32_t wanted = *count;
  *count = 0;
  if (std::feof(rec->stream)) return kErrEndOfData;
  if (wanted <= 0 || buffer == nullptr) return kNoErr;
  size_t got = std::fread(buffer, 1, static_cast<size_t>(wanted), rec->stream);
  *count = static_cast<int32_t>(got);
  if (std::ferror(rec->stream)) {
    std::clearerr(rec->stream);
    return kErrOpenAccess;
  }
  if (got == 0 && std::feof(rec->stream)) return kErrEndOfData;
  return kNoErr;
}

int OS_WriteFileRaw(int32_t* count, FileRecord* rec, const void* data) {
  if (count == nullptr) return kErrBadArg;
  if (rec == nullptr || rec->stream == nullptr) {
    *count = 0;
    return kNoErr;
  }
  int32_t wanted = *count;
  *count = 0;
  if (wanted <= 0 || data == nullptr) return kNoErr;
  size_t put = std::fwrite(data, 1, static_cast<size_t>(wanted), rec->stream);
  *count = static_cast<int32_t>(put);
  if (put != static_cast<size_t>(wanted) || std::ferror(rec->stream)) {
    std::clearerr(rec->stream);
    return kErrOpen;
  }
  return kNoErr;
}

int OS_SeekFileRaw(FileRecord* rec, int origin, int32_t offset) {
  if (rec == nullptr || rec->stream == nullptr) return kErrBadPosition;
  int whence;
  switch (origin) {
    case kSeekFromStart: whence = SEEK_SET; break;
    case kSeekFromEnd: whence = SEEK_END; break;
    case kSeekFromCurrent: whence = SEEK_CUR; break;
    default: return kErrBadPosition;
  }
  return fseeko(rec->stream, static_cast<off_t>(offset), whence) == 0 ? kNoErr : kErrBadPosition;
}

int OS_TellFileRaw(FileRecord* rec, int32_t* pos) {
  if (pos == nullptr) return kErrBadArg;
  if (rec == nullptr || rec->stream == nullptr) return kErrBadPosition;
  off_t at = ftello(rec->stream);
  if (at < 0 || at > INT32_MAX) return kErrBadPosition;
  *pos = static_cast<int32_t>(at);
  return kNoErr;
}

int OS_GetFileSize(FileRecord* rec, int32_t* size) {
  if (size == nullptr) return kErrBadArg;
  if (rec == nullptr || rec->stream == nullptr) return kErrBadPosition;
  off_t here = ftello(rec->stream);
  if (here < 0 || fseeko(rec->stream, 0, SEEK_END) != 0) return kErrBadPosition;
  off_t end = ftello(rec->stream);
  int back = fseeko(rec->stream, here, SEEK_SET);
  if (end < 0 || back != 0 || end > INT32_MAX) return kErrBadPosition;
  *size = static_cast<int32_t>(end);
  return kNoErr;
}

int OS_SetFileLength(FileRecord* rec, int32_t length) {
  if (rec == nullptr || rec->stream == nullptr || length < 0) return kErrBadArg;
  int status = OS_FlushFileBuffer(rec);
  if (status != kNoErr) return status;
  int32_t logical = 0;
  bool haveLogical = OS_GetFilePos(rec, &logical) == kNoErr;
  if (std::fflush(rec->stream) != 0) return kErrOpen;
  if (ftruncate(fileno(rec->stream), static_cast<off_t>(length)) != 0) return kErrOpen;
  if (HasReadBuffer(rec)) {
    if (rec->mode == kFileWholeFile) {
      if (rec->valid > length) rec->valid = length;
      if (rec->pos > rec->valid) rec->pos = rec->valid;
      return kNoErr;
    }
    // Chunked: drop the chunk and put the stream where the reader was.
    rec->pos = rec->valid;
    off_t target = haveLogical ? static_cast<off_t>(logical) : ftello(rec->stream);
    if (target > length) target = length;
    if (target < 0 || fseeko(rec->stream, target, SEEK_SET) != 0) return kErrBadPosition;
    // The logical position is stream position - valid + pos, which is the
    // target again because pos == valid.
    return kNoErr;
  }
  off_t here = ftello(rec->stream);
  if (here > length && fseeko(rec->stream, static_cast<off_t>(length), SEEK_SET) != 0) {
    return kErrBadPosition;
  }
  return kNoErr;
}
