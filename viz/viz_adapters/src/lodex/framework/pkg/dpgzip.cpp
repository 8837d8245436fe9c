// dpgzip.cpp: packing a folder with minizip.
#include "viz/viz_adapters/src/lodex/framework/pkg/dpgzip.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"

namespace {

// The folder's entries, sub-folders marked with a trailing '/', in name
// order (a package made twice from one folder is the same); links left out.
// False when the folder cannot be listed.
bool ZIP_List(const std::string& folder, std::vector<std::string>* entries) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    // Looks at the entry itself, not at what a link points to. An entry that has vanished since it
    // was read is skipped.
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // ZIP_Pack tells a folder by this '/' and appends the name to its path as it is. Anything
    // neither folder nor regular file, such as a link or a pipe, is left out.
    if (S_ISDIR(st.st_mode)) entries->push_back(std::string(e->d_name) + "/");
    else if (S_ISREG(st.st_mode)) entries->push_back(e->d_name);
  }
  closedir(dir);
  // readdir promises no order. The mark takes part in the comparison: "a.txt" comes before "a/"
  // because '.' sorts below '/'.
  std::sort(entries->begin(), entries->end());
  return true;
}

// Stores one file as the entry `relative`; false after error 2033.
void ZIP_AddFile(zipFile zip, const std::string& path, const std::string& relative, const std::string& entry) {
  // O_NOFOLLOW: the file was listed as no link; a link put there since is
  // refused as well.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    dpgError(2033, 1, "Failed to add file \"%s\" to zip file - sopen\n", entry.c_str());
    return;
  }
  zip_fileinfo info = {};
  struct stat st;
  // Asks the open descriptor, so the time belongs to the very file being packed. If this fails the
  // date fields stay zero.
  if (fstat(fd, &st) == 0) {
    struct tm t;
    localtime_r(&st.st_mtime, &t);
    info.tmz_date.tm_sec = static_cast<uInt>(t.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(t.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(t.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(t.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(t.tm_mon);
    // minizip wants the full year where struct tm counts from 1900 (124 becomes 2024); the month
    // counts from 0 in both.
    info.tmz_date.tm_year = static_cast<uInt>(t.tm_year + 1900);
  }
  if (zipOpenNewFileInZip(zip, relative.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION) != ZIP_OK) {
    close(fd);
    dpgError(2033, 1, "Failed to add file \"%s\" to zip file - zadd\n", entry.c_str());
    return;
  }
  char block[4096];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    // A read interrupted by a signal before it got data is tried again, not taken for the end of
    // the file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (zipWriteInFileInZip(zip, block, static_cast<unsigned>(n)) != ZIP_OK) {
      dpgError(2033, 1, "Failed to add file \"%s\" to zip file - zwrite\n", entry.c_str());
      // Leaves only the loop: the descriptor and the zip entry must both still be closed, and
      // minizip needs this entry closed before the next is opened.
      break;
    }
  }
  close(fd);
  if (zipCloseFileInZip(zip) != ZIP_OK) dpgError(2033, 1, "Failed to add file \"%s\" to zip file - zclose\n", entry.c_str());
}

// Packs `folder` + `relative`: false after error 2032.
bool ZIP_Pack(zipFile zip, const std::string& folder, const std::string& relative, const char* const* list, int count) {
  // Plain joining works because `folder` ends in '/' and `relative` is empty or ends in '/'. With
  // "/out/" and "img/", the file a.png is read from "/out/img/a.png" and stored as "img/a.png".
  std::string here = folder + relative;
  std::vector<std::string> entries;
  if (!ZIP_List(here, &entries)) {
    dpgError(2032, 1, "Failed to get directory listing of \"%s\" - cannot add to zip file\n", here.c_str());
    return false;
  }
  // Counts sub-folders as one entry each, and files the list will exclude.
  dpgMonitorPrint(dvconMonitorIndex, 0x1, "Number of files to archieve: %d\n", static_cast<int>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    dpgMonitorPrint(dvconMonitorIndex, 0x1, "Input file name(%d) :%s \n", static_cast<int>(i), entry.c_str());
    if (entry.back() == '/') {
      // Depth first, at the folder's place in the order. The list is not applied to folder names,
      // and an empty folder leaves no trace in the zip. A sub-folder that cannot be listed stops
      // the whole run.
      if (!ZIP_Pack(zip, folder, relative + entry, list, count)) return false;
      continue;
    }
    // Without a list every file goes in. The match is on the bare file name, so one list entry
    // covers that name in all sub-folders.
    if (list && !dpgZipNameListed(count, entry.c_str(), list)) {
      dpgMonitorPrint(dvconMonitorIndex, 0x1, "Excluding file \"%s\" from archieve.\n", entry.c_str());
      continue;
    }
    ZIP_AddFile(zip, here + entry, relative + entry, entry);
    dvconProgressTick();
  }
  return true;
}

}  // namespace

// Compares without regard to case, after dropping one numeric suffix above 0 from `name`:
// "part.prt.3" is looked up as "part.prt", "a.1.2" as "a.1", while "x.0" and "part.prt" stay
// whole. List entries are not shortened, so they should be given without the number.
bool dpgZipNameListed(int count, const char* name, const char* const* list) {
  std::string bare = name;
  size_t dot = bare.rfind('.');
  if (dot != std::string::npos && dot + 1 < bare.size()) {
    const char* digits = bare.c_str() + dot + 1;
    bool number = strspn(digits, "0123456789") == strlen(digits);
    if (number && atoi(digits) > 0) bare.erase(dot);
  }
  for (int i = 0; i < count; ++i)
    if (list[i] && strcasecmp(bare.c_str(), list[i]) == 0) return true;
  return false;
}

int dpgZipFolderFiltered(const char* folder, const char* zipName, const char* const* list, int count) {
  zipFile zip = zipOpen(zipName, APPEND_STATUS_CREATE);
  if (!zip) return dpgError(2032, 1, "Failed to open zip \"%s\"\n", zipName);
  std::string base = folder;
  if (base.empty() || base.back() != '/') base += '/';
  // The result is kept until after zipClose, which has to run even when a listing failed: it
  // writes the zip's directory and releases the handle. A failed close is reported ahead of a
  // failed listing.
  bool listed = ZIP_Pack(zip, base, "", list, count);
  if (zipClose(zip, nullptr) != ZIP_OK) return dpgError(2033, 1, "Failed to close zip file \"%s\"\n", zipName);
  return listed ? 0 : -1;
}

int dpgZipFolder(const char* folder, const char* zipName) { return dpgZipFolderFiltered(folder, zipName, nullptr, 0); }
