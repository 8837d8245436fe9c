// hnzip.cpp: extraction of 3D packages (hnzip.h).
#include "engine/filter/hn/hnzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "qor_common/log/oslog.h"
#include "qor_common/strings/oscharset.h"

#define ZIP_LOG(...) OS_WriteLog("zipfile", __LINE__, false, kLogTypeError, 0, 0, 0, __VA_ARGS__)

namespace {

HNUnzipLimits gLimits{10000, int64_t{64} << 20, 100};

constexpr size_t kChunk = 8192;

// The entry's name as folders under the target, or false when it would
// leave the target: absolute, a drive letter, or a ".." component. Empty
// components and "." are dropped.
bool SafeParts(const std::string& name, std::vector<std::string>* parts) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  std::string part;
  auto flush = [&]() {
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts->push_back(part);
    part.clear();
    return true;
  };
  for (char c : name) {
    if (c == '\0') return false;
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      part += c;
    }
  }
  return flush();
}

// Whether the archive's end record (the last "PK\5\6" that fits, with the
// comment it announces) lies whole in the file. The unzip library reads a
// record cut inside its last fields as though the bytes missing were
// zeros; a package cut there stopped short all the same.
bool EndRecordWhole(const std::string& archive, int64_t size) {
  constexpr int64_t kRecord = 22;
  const int64_t tail = std::min<int64_t>(size, kRecord + 0xFFFF);
  if (tail < kRecord) return false;
  std::vector<unsigned char> bytes(static_cast<size_t>(tail));
  const int fd = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = pread(fd, bytes.data(), bytes.size(), size - tail);
  close(fd);
  if (got != static_cast<ssize_t>(bytes.size())) return false;
  for (int64_t at = tail - kRecord; at >= 0; --at) {
    const unsigned char* r = bytes.data() + at;
    if (r[0] != 'P' || r[1] != 'K' || r[2] != 5 || r[3] != 6) continue;
    const int64_t comment = r[20] | r[21] << 8;
    return at + kRecord + comment <= tail;
  }
  return false;
}

bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st;
  return errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes every folder of parts[0 .. count) under the base; the path so far.
bool MakeFolders(std::string base, const std::vector<std::string>& parts, size_t count,
                 std::string* path) {
  for (size_t i = 0; i < count; ++i) {
    base += "/" + parts[i];
    if (!MakeFolder(base)) return false;
  }
  *path = base;
  return true;
}

// The entry's DOS date and time, read as local time, as the file's times.
void SetTimes(const std::string& path, const tm_unz& t) {
  struct tm tm = {};
  tm.tm_sec = static_cast<int>(t.tm_sec);
  tm.tm_min = static_cast<int>(t.tm_min);
  tm.tm_hour = static_cast<int>(t.tm_hour);
  tm.tm_mday = static_cast<int>(t.tm_mday);
  tm.tm_mon = static_cast<int>(t.tm_mon);
  tm.tm_year = static_cast<int>(t.tm_year) - 1900;
  tm.tm_isdst = -1;
  const time_t when = mktime(&tm);
  if (when == static_cast<time_t>(-1)) return;
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays as it was
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// What one extraction may write and has written.
struct Budget {
  int64_t limit = 0;    // bytes for all entries together
  int64_t written = 0;
};

// Copies the open entry into the file. An entry ends at the size its
// directory record declared (the sizes were checked against the limit
// before anything was written), and the total never passes the limit.
bool CopyEntry(unzFile zip, int fd, int64_t declared, Budget* budget, std::string* why) {
  std::vector<char> buf(kChunk);
  int64_t copied = 0;
  for (;;) {
    const int n = unzReadCurrentFile(zip, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) return false;
    if (n == 0) return true;
    copied += n;
    budget->written += n;
    if (copied > declared) return *why = "an entry longer than it says", false;
    if (budget->written > budget->limit) return *why = "more bytes than allowed", false;
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = write(fd, buf.data() + off, static_cast<size_t>(n - off));
      if (w <= 0) return false;
      off += w;
    }
  }
}

bool ExtractCurrent(unzFile zip, const std::string& target, Budget* budget, std::string* why) {
  char name[1024];
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
    return *why = "unreadable entry", false;
  if (info.size_filename >= sizeof name) return *why = "entry name too long", false;
  const std::string entry(name, info.size_filename);
  std::vector<std::string> parts;
  if (!SafeParts(entry, &parts)) return *why = "entry outside the folder: " + entry, false;
  const bool folder = entry.back() == '/' || entry.back() == '\\';
  std::string path;
  if (parts.empty()) return true;  // "./" and the like
  if (folder) return MakeFolders(target, parts, parts.size(), &path) || (*why = "folder " + entry, false);
  if (!MakeFolders(target, parts, parts.size() - 1, &path))
    return *why = "cannot make the folders of " + entry, false;
  path += "/" + parts.back();
  if (unzOpenCurrentFile(zip) != UNZ_OK) return *why = "cannot open entry " + entry, false;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  if (!ok) *why = "cannot write " + entry;
  if (ok && !CopyEntry(zip, fd, static_cast<int64_t>(std::min<uint64_t>(info.uncompressed_size, INT64_MAX)),
                       budget, why)) {
    ok = false;
    if (why->empty()) *why = "cannot copy " + entry;
  }
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (unzCloseCurrentFile(zip) != UNZ_OK && ok) {
    ok = false;  // a CRC error: the data is not what was packed
    *why = "damaged entry " + entry;
  }
  if (ok) SetTimes(path, info.tmu_date);
  return ok;
}

// Adds up the sizes the directory declares; false (with why) when the
// directory cannot be walked or the sum passes the limit. Nothing is
// written before this has passed.
bool DeclaredSizesFit(unzFile zip, const Budget& budget, std::string* why) {
  int64_t declared = 0;
  for (int r = unzGoToFirstFile(zip); r != UNZ_END_OF_LIST_OF_FILE; r = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    if (r != UNZ_OK || unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      return *why = "damaged directory", false;
    if (info.uncompressed_size > static_cast<uint64_t>(budget.limit - declared))
      return *why = "more bytes than allowed (" + std::to_string(budget.limit) + ")", false;
    declared += static_cast<int64_t>(info.uncompressed_size);
  }
  return true;
}

bool Extract(const std::string& archive, std::string target, std::string* why) {
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  struct stat st;
  if (stat(archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return *why = "cannot open the archive", false;
  Budget budget;
  budget.limit = HN_UnzipByteLimit(gLimits, st.st_size);
  if (!EndRecordWhole(archive, st.st_size)) return *why = "cut short: no whole end record", false;
  unzFile zip = unzOpen64(archive.c_str());
  if (!zip) return *why = "cannot open the archive", false;
  unz_global_info64 global;
  bool ok = unzGetGlobalInfo64(zip, &global) == UNZ_OK;
  if (!ok) *why = "no directory";
  if (ok && global.number_entry > static_cast<uint64_t>(gLimits.maxEntries)) {
    ok = false;
    *why = "more entries than allowed";
  }
  ok = ok && DeclaredSizesFit(zip, budget, why);
  if (ok && !MakeFolder(target)) {
    ok = false;
    *why = "cannot make the folder";
  }
  for (int r = ok ? unzGoToFirstFile(zip) : UNZ_OK; ok && r != UNZ_END_OF_LIST_OF_FILE;
       r = unzGoToNextFile(zip)) {
    if (r != UNZ_OK) {
      ok = false;
      *why = "damaged directory";
      break;
    }
    ok = ExtractCurrent(zip, target, &budget, why);
  }
  unzClose(zip);
  return ok;
}

}  // namespace

HNUnzipLimits HN_GetUnzipLimits() { return gLimits; }
void HN_SetUnzipLimits(const HNUnzipLimits& limits) { gLimits = limits; }

int64_t HN_UnzipByteLimit(const HNUnzipLimits& limits, int64_t packageBytes) {
  const int64_t floor = std::max<int64_t>(limits.floorBytes, 0);
  if (packageBytes <= 0 || limits.ratio <= 0) return floor;
  // The product saturates rather than wrapping.
  if (packageBytes > INT64_MAX / limits.ratio) return INT64_MAX;
  return std::max(floor, packageBytes * limits.ratio);
}

bool UnzipArchive(const char16_t* archive, const char16_t* target) {
  if (!archive || !target) return false;
  std::string why;
  const bool ok = Extract(OS_PathToUtf8(archive), OS_PathToUtf8(target), &why);
  if (ok)
    ZIP_LOG(u"qor_zlib, UnzipArchive, file='%s', target='%s' SUCCEEDED.\r\n", archive, target);
  else
    ZIP_LOG(u"qor_zlib, UnzipArchive, file='%s', target='%s' FAILED (%s).\r\n", archive, target,
            OS_PathFromUtf8(why.c_str()).c_str());
  return ok;
}
