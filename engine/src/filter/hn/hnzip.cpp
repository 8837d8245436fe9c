// hnzip.cpp: extraction of 3D packages (hnzip.h).
#include "engine/src/filter/hn/hnzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/unzip.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "qor_common/log/oslog.h"
#include "qor_common/strings/oscharset.h"

// Extracts a zip archive into a folder, giving up at the first entry that is refused or cannot be
// written. UnzipArchive converts the paths and logs the outcome; Extract opens the archive and
// walks its directory, handing each entry to ExtractCurrent. There the name is split and checked
// before a folder or file is made from it, then the data is copied and the time stamp set. One
// running byte total is passed through the entries and held against the file-wide limits, and the
// first failure leaves its reason in a string for the log.
#define ZIP_LOG(...) OS_WriteLog("zipfile", __LINE__, false, kLogTypeError, 0, 0, 0, __VA_ARGS__)

namespace {

HNUnzipLimits gLimits{10000, int64_t{2} << 30};

constexpr size_t kChunk = 8192;

// The entry's name as folders under the target, or false when it would
// leave the target: absolute, a drive letter, or a ".." component. Empty
// components and "." are dropped.
bool SafeParts(const std::string& name, std::vector<std::string>* parts) {
  // A backslash counts as a separator here too, so a leading one also makes the name absolute.
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  std::string part;
  // Ends the component gathered so far. "a\./b//c.txt" gives a, b, c.txt, while "a/../b" fails at
  // its second component.
  auto flush = [&]() {
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts->push_back(part);
    part.clear();
    return true;
  };
  for (char c : name) {
    // A NUL would cut the path short at c_str(), so the file made would differ from the name
    // checked.
    if (c == '\0') return false;
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      part += c;
    }
  }
  // The last component has no separator after it; after a trailing slash it is empty and adds
  // nothing.
  return flush();
}

bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st;
  // lstat rather than stat: a link to a folder is not accepted as the folder.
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
  // minizip gives the full year, struct tm counts from 1900: 2024 becomes 124. The month is
  // zero-based in both.
  tm.tm_year = static_cast<int>(t.tm_year) - 1900;
  // Lets mktime work out whether daylight saving applied on that date.
  tm.tm_isdst = -1;
  const time_t when = mktime(&tm);
  if (when == static_cast<time_t>(-1)) return;
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays as it was
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Copies the open entry into the file, counting against the byte budget.
bool CopyEntry(unzFile zip, int fd, int64_t* written) {
  std::vector<char> buf(kChunk);
  for (;;) {
    const int n = unzReadCurrentFile(zip, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) return false;
    if (n == 0) return true;
    *written += n;
    // Checked before the write, so the chunk that passes the limit never reaches the disk. With a
    // limit of 10,000, a first chunk of 8192 leaves room for 1808 more.
    if (*written > gLimits.maxTotalBytes) return false;
    // write may take only part of the chunk; the rest is offered again from off.
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = write(fd, buf.data() + off, static_cast<size_t>(n - off));
      if (w <= 0) return false;
      off += w;
    }
  }
}

bool ExtractCurrent(unzFile zip, const std::string& target, int64_t* written,
                    std::string* why) {
  char name[1024];
  unz_file_info info;
  if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
    return *why = "unreadable entry", false;
  if (info.size_filename >= sizeof name) return *why = "entry name too long", false;
  // Built with the stored length, so a NUL inside the name is kept for SafeParts to refuse.
  const std::string entry(name, info.size_filename);
  std::vector<std::string> parts;
  if (!SafeParts(entry, &parts)) return *why = "entry outside the folder: " + entry, false;
  // back() needs a non-empty name, which SafeParts has already ensured.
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
  if (ok && !CopyEntry(zip, fd, written)) {
    ok = false;
    *why = *written > gLimits.maxTotalBytes ? "more bytes than allowed" : "cannot copy " + entry;
  }
  if (fd >= 0 && close(fd) != 0) ok = false;
  // minizip reports a CRC mismatch only at this close, after the whole entry was read. An earlier
  // failure keeps its own reason.
  if (unzCloseCurrentFile(zip) != UNZ_OK && ok) {
    ok = false;  // a CRC error: the data is not what was packed
    *why = "damaged entry " + entry;
  }
  // Set after the file is closed, since writing would move the modification time again.
  if (ok) SetTimes(path, info.tmu_date);
  return ok;
}

bool Extract(const std::string& archive, std::string target, std::string* why) {
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  // Trailing slashes are gone by now; with one, lstat would follow a link at the target.
  if (!MakeFolder(target)) return *why = "cannot make the folder", false;
  unzFile zip = unzOpen64(archive.c_str());
  if (!zip) return *why = "cannot open the archive", false;
  unz_global_info64 global;
  bool ok = unzGetGlobalInfo64(zip, &global) == UNZ_OK;
  if (!ok) *why = "no directory";
  if (ok && static_cast<int64_t>(global.number_entry) > gLimits.maxEntries) {
    ok = false;
    *why = "more entries than allowed";
  }
  int64_t written = 0;
  // ok is tested before r, so a failed entry ends the walk whatever the step to the next one
  // returned.
  for (int r = ok ? unzGoToFirstFile(zip) : UNZ_OK; ok && r != UNZ_END_OF_LIST_OF_FILE;
       r = unzGoToNextFile(zip)) {
    if (r != UNZ_OK) {
      ok = false;
      *why = "damaged directory";
      break;
    }
    ok = ExtractCurrent(zip, target, &written, why);
  }
  unzClose(zip);
  return ok;
}

}  // namespace

HNUnzipLimits HN_GetUnzipLimits() { return gLimits; }
void HN_SetUnzipLimits(const HNUnzipLimits& limits) { gLimits = limits; }

// A null path returns false without a log line.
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
