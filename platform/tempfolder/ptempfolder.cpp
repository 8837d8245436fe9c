// ptempfolder.cpp: private temporary folders (ptempfolder.h).
#include "platform/tempfolder/ptempfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Removes everything inside the open folder `dir` (a descriptor), then
// closes it. Entries are opened relative to their folder and never through
// a link, so a link planted in the tree cannot redirect the removal.
bool EmptyFolder(int dir) {
  DIR* d = fdopendir(dir);
  // fdopendir takes over the descriptor only on success, so a failure must close it here;
  // otherwise closedir does.
  if (!d) {
    close(dir);
    return false;
  }
  bool ok = true;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (fstatat(dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // If the entry was swapped for a link since fstatat, O_NOFOLLOW makes this open fail.
      const int sub = openat(dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      // The recursive call closes sub itself, even when it fails. A failure is only noted, and the
      // walk goes on to remove what it can.
      if (sub < 0 || !EmptyFolder(sub)) ok = false;
      if (unlinkat(dirfd(d), name.c_str(), AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(dirfd(d), name.c_str(), 0) != 0) {
      ok = false;
    }
  }
  closedir(d);
  return ok;
}

}  // namespace

std::string PTF_MakePrivateFolder(const char* tag) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = (tmp && *tmp) ? tmp : "/tmp";
  if (pattern.back() != '/') pattern += '/';
  pattern += tag ? tag : "qor";
  pattern += "-XXXXXX";
  // mkdtemp writes the chosen name over the six X's in place, so pattern then holds the real path.
  if (!mkdtemp(pattern.data())) return {};
  return pattern + "/";
}

bool PTF_RemoveTree(const std::string& folder) {
  // "/tmp/a//" becomes "/tmp/a": with a trailing slash, open would follow a link despite
  // O_NOFOLLOW. "///" stops at "/" and is refused.
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/") return false;
  const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (dir < 0) return false;
  const bool emptied = EmptyFolder(dir);
  // rmdir comes first in the condition so that it is tried even after a partial failure.
  return rmdir(path.c_str()) == 0 && emptied;
}

std::vector<std::string> PTF_ListFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  // A folder that can't be opened gives the same empty list as one without files.
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}
