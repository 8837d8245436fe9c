// osfileops.cpp: file information, copying, deleting and renaming files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "qor_common/files/osfileprivate.h"
#include "qor_common/files/ospaths.h"

using namespace qor_files;

namespace {

// A file descriptor closed on every way out.
struct Fd {
  // -1 means nothing is held, and the destructor then leaves it alone.
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  // A copy would close the same descriptor a second time, perhaps after the number had been given
  // to another file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  // Closes now and reports whether the close succeeded (it can report a
  // delayed write error).
  bool Close() {
    int f = fd;
    // Cleared before the close, so the destructor does not close again even when this close fails.
    // Calling it with nothing held counts as success.
    fd = -1;
    return f < 0 || close(f) == 0;
  }
};

// Copies the bytes from `in` to `out` (both at their start). Returns 0,
// kErrOpenAccess on a read error or kErrOpen on a write error.
int CopyBytes(int in, int out, int64_t size) {
  // A buffer of the file's size up to 1 MiB; 1,024-byte pieces when even
  // that cannot be had.
  int64_t want = size < (1 << 20) ? size : (1 << 20);
  // size only chooses the buffer: 500 bytes give a 1,024-byte buffer and 5 MiB give 1 MiB. The
  // copy itself runs until read returns 0, so a file that has grown since it was measured is still
  // copied to its end.
  if (want < 1024) want = 1024;
  std::unique_ptr<char[]> big(new (std::nothrow) char[static_cast<size_t>(want)]);
  char small[1024];
  char* buf = big ? big.get() : small;
  size_t cap = big ? static_cast<size_t>(want) : sizeof small;
  for (;;) {
    ssize_t got = read(in, buf, cap);
    if (got < 0) {
      if (errno == EINTR) continue;
      return kErrOpenAccess;
    }
    if (got == 0) return kNoErr;
    // write may accept less than it was given. If 600 of 1000 bytes go out, the next round writes
    // the remaining 400; a call interrupted by a signal is simply repeated.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(out, buf + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return kErrOpen;
      }
      done += put;
    }
  }
}

// The two errors that mean the file is in use; callers turn them into kErrSharing and other
// failures into their general error.
bool Busy(int err) { return err == EBUSY || err == ETXTBSY; }

// Moves a regular file across file systems: an exclusive copy, then the
// source deleted. On failure the copy is removed and the source stays.
int MoveByCopy(const std::string& from, const std::string& to) {
  Fd in(OpenRegular(from, O_RDONLY));
  if (in.fd < 0) return Busy(errno) ? kErrSharing : kErrBadArg;
  struct stat st;
  if (fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return kErrBadArg;
  // O_EXCL makes the open fail if the target already exists. Past this line the target is
  // therefore a file created here, which is what allows the failure path below to unlink it.
  Fd out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
  if (out.fd < 0) return kErrBadArg;
  // The copy is forced to storage before the source is deleted, so a crash in between cannot leave
  // neither file complete.
  bool ok = CopyBytes(in.fd, out.fd, st.st_size) == kNoErr && fsync(out.fd) == 0;
  // Close stands on the left so that it runs even after a failed copy; with the operands swapped,
  // a false ok would skip it.
  ok = out.Close() && ok;
  if (ok && unlink(from.c_str()) == 0) return kNoErr;
  // Saved at once because the unlink below can overwrite errno. The value is used only when ok is
  // true, that is, when deleting the source was the step that failed.
  int err = errno;
  unlink(to.c_str());
  return ok && Busy(err) ? kErrSharing : kErrBadArg;
}

}  // namespace

// Uses stat, which follows symbolic links: a link to a folder is a folder, and a link to nothing
// is kPathMissing. Any other stat failure, such as a folder that may not be searched, also counts
// as missing.
OSPathKind OS_GetPathKind(const char16_t* path) {
  struct stat st;
  if (path == nullptr || path[0] == 0 || stat(OS_NativePath(path).c_str(), &st) != 0)
    return kPathMissing;
  if (S_ISREG(st.st_mode)) return kPathFile;
  if (S_ISDIR(st.st_mode)) return kPathFolder;
  if (S_ISFIFO(st.st_mode)) return kPathPipe;
  if (S_ISSOCK(st.st_mode)) return kPathSocket;
  return kPathDevice;
}

// Returns string literals, which the caller must not free. Values without a case of their own,
// kPathMissing among them, give "nothing".
const char16_t* OS_PathKindName(OSPathKind kind) {
  switch (kind) {
    case kPathFile: return u"file";
    case kPathFolder: return u"folder";
    case kPathPipe: return u"named pipe";
    case kPathSocket: return u"socket";
    case kPathDevice: return u"device";
    default: return u"nothing";
  }
}

// Fills info from the file that the record's path names, not from its open stream. info is cleared
// first, so it holds zeros when the call fails. With a null info the call only tells whether the
// path can be queried.
bool OS_GetFileInfo(const FileRecord* rec, FileInfo* info) {
  if (info != nullptr) std::memset(info, 0, sizeof *info);
  if (rec == nullptr || rec->path[0] == 0) return false;
  std::string native = OS_NativePath(rec->path);
  struct statx sx;
  if (statx(AT_FDCWD, native.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return false;
  }
  if (info == nullptr) return true;
  // access asks whether this process's real user may write, so a read-only file system also sets
  // the flag, whatever the permission bits say.
  if (access(native.c_str(), W_OK) != 0) info->flags |= kFileInfoReadOnly;
  if (S_ISDIR(sx.stx_mode)) info->flags |= kFileInfoFolder;
  // Hidden: the last component starts with '.' (and is not "." or "..").
  size_t end = native.find_last_not_of('/');
  if (end != std::string::npos) {
    size_t slash = native.rfind('/', end);
    std::string name = native.substr(slash == std::string::npos ? 0 : slash + 1,
                                     end - (slash == std::string::npos ? 0 : slash + 1) + 1);
    if (name.size() > 0 && name[0] == '.' && name != "." && name != "..") {
      info->flags |= kFileInfoHidden;
    }
  }
  // Not every file system records a creation time. When the mask says it is absent, the time of
  // the last status change takes its place.
  const struct statx_timestamp& born =
      (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
  OS_DateTimeFromPosix(born.tv_sec, born.tv_nsec, &info->created);
  OS_DateTimeFromPosix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec, &info->modified);
  info->size = static_cast<uint32_t>(sx.stx_size & 0xFFFFFFFFu);
  return true;
}

int OS_GetFileSizeOf(const FileRecord* rec, int32_t* size) {
  if (size == nullptr) return kErrBadArg;
  if (rec == nullptr || rec->path[0] == 0) return kErrOpenAccess;
  Fd fd(OpenRegular(OS_NativePath(rec->path), O_RDONLY));
  struct stat st;
  if (fd.fd < 0 || fstat(fd.fd, &st) != 0 || S_ISDIR(st.st_mode)) return kErrOpenAccess;
  // A size that does not fit 32 bits gets its own status, kErrBadPosition, and *size stays
  // untouched.
  if (st.st_size > INT32_MAX) return kErrBadPosition;
  *size = static_cast<int32_t>(st.st_size);
  return kNoErr;
}

// Replaces the destination's contents with the source's. The source is opened and checked first,
// so a missing source never creates or empties the destination. If the copy fails midway, the
// destination stays as far as it was written.
int OS_CopyFile(const FileRecord* src, const FileRecord* dst) {
  if (src == nullptr || src->path[0] == 0) return kErrOpenAccess;
  std::string from = OS_NativePath(src->path);
  Fd in(OpenRegular(from, O_RDONLY));
  struct stat sst;
  if (in.fd < 0 || fstat(in.fd, &sst) != 0 || S_ISDIR(sst.st_mode)) return kErrOpenAccess;
  if (dst == nullptr || dst->path[0] == 0) return kErrOpenAccess;
  // A cheap first test on the whole path arrays. Equal paths with different bytes behind the
  // terminator slip through, and the device and inode comparisons below catch them.
  if (std::memcmp(src->path, dst->path, sizeof src->path) == 0) return kErrSameFile;
  std::string to = OS_NativePath(dst->path);

  // Identity, not spelling, decides whether the two are one file. The
  // destination is opened without truncating and compared before a single
  // byte of it changes.
  struct stat dst0;
  if (stat(to.c_str(), &dst0) == 0 && dst0.st_dev == sst.st_dev && dst0.st_ino == sst.st_ino) {
    return kErrSameFile;
  }
  Fd out(OpenRegular(to, O_WRONLY | O_CREAT));
  struct stat dstat;
  if (out.fd < 0 || fstat(out.fd, &dstat) != 0) return kErrOpenAccess;
  // Compared again on the open descriptor, since the path may have come to name another file
  // between the stat and the open. Truncating before this test could empty the source itself.
  if (dstat.st_dev == sst.st_dev && dstat.st_ino == sst.st_ino) return kErrSameFile;
  // Only regular files have a length to cut; a device or pipe as destination is written as it is.
  if (S_ISREG(dstat.st_mode) && ftruncate(out.fd, 0) != 0) return kErrOpenAccess;

  int status = CopyBytes(in.fd, out.fd, sst.st_size);
  bool closed = out.Close();
  if (status == kNoErr && !closed) status = kErrOpen;
  return status;
}

// Removes the name from the folder and leaves the record unchanged. A symbolic link is removed
// itself, not its target. Failures other than a busy file all return kErrExists.
int OS_DeleteFile(const FileRecord* rec) {
  if (rec == nullptr || rec->path[0] == 0) return kErrExists;
  if (unlink(OS_NativePath(rec->path).c_str()) == 0) return kNoErr;
  return Busy(errno) ? kErrSharing : kErrExists;
}

// Renames or moves the file and never replaces an existing target on purpose: that gives
// kErrBadArg. The record's name and path change only after the move has succeeded.
int OS_RenameFile(FileRecord* rec, const char16_t* newPath) {
  if (rec == nullptr || rec->path[0] == 0 || newPath == nullptr || newPath[0] == 0 ||
      BoundedLength(newPath, kFilePathChars) > kFilePathChars - 1) {
    return kErrBadArg;
  }
  std::string from = OS_NativePath(rec->path);
  std::string to = OS_NativePath(newPath);
  int status = kNoErr;
  // RENAME_NOREPLACE makes the test for an existing target and the rename one atomic step.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      // The file system cannot refuse to replace: check first ourselves.
      struct stat st;
      // lstat does not follow links, so a symbolic link that points nowhere still counts as an
      // existing target.
      if (lstat(to.c_str(), &st) == 0) return kErrBadArg;
      if (rename(from.c_str(), to.c_str()) != 0) err = errno;
      else err = 0;
    }
    // Reached from either rename above: EXDEV means the two paths lie on different file systems,
    // where only copying can move the file.
    if (err == EXDEV) status = MoveByCopy(from, to);
    else if (err != 0) status = Busy(err) ? kErrSharing : kErrBadArg;
  }
  if (status != kNoErr) return status;

  // The open stream and buffer follow the file; only the names change.
  FileRecord renamed;
  OS_InitFileRecord(newPath, &renamed);
  std::memcpy(rec->name, renamed.name, sizeof rec->name);
  std::memcpy(rec->path, renamed.path, sizeof rec->path);
  return kNoErr;
}

// Creates and opens a uniquely named file in the target's folder; for a.txt the name has the form
// .a.txt.XXXXXX. Sharing the folder lets OS_ReplaceFile later put it in place with a plain rename.
// The caller writes it, calls OS_SyncFile and then replaces the target.
int OS_CreateTempFileBeside(FileRecord* rec, const char16_t* targetPath, int* osError) {
  if (osError) *osError = 0;
  if (rec == nullptr || targetPath == nullptr || targetPath[0] == 0) return kErrBadArg;
  char16_t folder[kFilePathChars] = {};
  char16_t name[kFileNameChars];
  const int32_t length = BoundedLength(targetPath, kFilePathChars);
  if (length > kFilePathChars - 1) return kErrBadArg;
  std::memcpy(folder, targetPath, static_cast<size_t>(length) * sizeof(char16_t));
  OS_FileNameFromPath(targetPath, name);
  OS_FolderOfPath(folder);
  std::u16string path(folder);
  if (path == std::u16string(targetPath)) path.clear();  // a bare name: the current folder
  path += u".";
  path += name;
  path += u".XXXXXX";
  if (path.size() > static_cast<size_t>(kFilePathChars - 1)) return kErrBadArg;
  std::string pattern = OS_NativePath(path.c_str());
  // mkostemp overwrites the six X characters in pattern with the ones it chose, so pattern must be
  // a writable string ending in them.
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    if (osError) *osError = errno;
    return kErrOpenTooMany;
  }
  struct stat st;
  mode_t mode;
  // mkostemp creates the file for its owner alone. An existing regular target passes on its
  // permission bits; otherwise the mode is that of an ordinary new file, so a mask of 022 gives
  // 0644.
  if (stat(OS_NativePath(targetPath).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    // umask returns the old mask only by setting a new one, so it is set to 0 and put back at
    // once.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  FILE* stream = fdopen(fd, "w+b");
  if (stream == nullptr) {
    // errno is read before close and unlink can change it. The descriptor is closed by hand
    // because no stream took it over.
    if (osError) *osError = errno;
    close(fd);
    unlink(pattern.c_str());
    return kErrOpenTooMany;
  }
  // The name the system chose, in the record's own notation.
  const size_t cut = path.size() - 6;
  // The chosen characters are plain ASCII, one unit each in both encodings, so the last six match
  // up even if the rest of the path has a different length in each.
  for (size_t i = 0; i < 6; ++i) path[cut + i] = static_cast<char16_t>(pattern[pattern.size() - 6 + i]);
  OS_InitFileRecord(path.c_str(), rec);
  rec->stream = stream;
  return kNoErr;
}

// Pushes written data down layer by layer: the record's buffer to the stream, the stream to the
// system, the system to storage. A failure stops the chain, because syncing after it would vouch
// for incomplete data.
int OS_SyncFile(FileRecord* rec, int* osError) {
  if (osError) *osError = 0;
  if (rec == nullptr || rec->stream == nullptr) return kErrBadArg;
  // Cleared so that a failure which sets no errno reports 0 in osError instead of a leftover from
  // an earlier call.
  errno = 0;
  int status = OS_FlushFileBuffer(rec);
  if (status == kNoErr && (std::fflush(rec->stream) != 0 || fsync(fileno(rec->stream)) != 0)) status = kErrOpen;
  if (status != kNoErr && osError) *osError = errno;
  return status;
}

// Unlike OS_RenameFile, this replaces an existing target, in one atomic rename. There is no
// copying fallback: across file systems it fails with kErrBadArg and EXDEV in osError, and the
// record keeps its old names.
int OS_ReplaceFile(FileRecord* rec, const char16_t* targetPath, int* osError) {
  if (osError) *osError = 0;
  if (rec == nullptr || rec->path[0] == 0 || targetPath == nullptr || targetPath[0] == 0 ||
      BoundedLength(targetPath, kFilePathChars) > kFilePathChars - 1) {
    return kErrBadArg;
  }
  if (rename(OS_NativePath(rec->path).c_str(), OS_NativePath(targetPath).c_str()) != 0) {
    const int err = errno;
    if (osError) *osError = err;
    return Busy(err) ? kErrSharing : kErrBadArg;
  }
  FileRecord renamed;
  OS_InitFileRecord(targetPath, &renamed);
  std::memcpy(rec->name, renamed.name, sizeof rec->name);
  std::memcpy(rec->path, renamed.path, sizeof rec->path);
  return kNoErr;
}
