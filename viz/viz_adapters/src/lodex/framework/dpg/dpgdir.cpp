// dpgdir.cpp: folder listing and recursive removal (dpgdir.h).
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/tempfolder/ptempfolder.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"

namespace {

// Lists a folder into an array of strings the caller owns, and removes whole folder trees. The
// listing reads the directory once, grows the array through one append helper and marks folders
// with a final '/'. Removal leaves the work to PTF_RemoveTree and turns a failure into error 1035.
int DirMonitor() {
  static const int monitor = dpgMonitorRegister("dpg");
  return monitor;
}

void Append(char*** entries, int* count, const std::string& name) {
  // Storage grows 16 slots at a time: at counts 0, 16 and 32 the array is full and becomes 16, 32
  // and 48 slots.
  if (*count % 16 == 0) *entries = static_cast<char**>(dpgRealloc(*entries, (*count + 16) * sizeof(char*)));
  (*entries)[(*count)++] = dpgStrdup(name.c_str());
}

}  // namespace

int dpgDirList(const char* path, char*** entries) {
  *entries = nullptr;
  int count = 0;
  const char* slash = std::strrchr(path, '/');
  if (!slash) {
    // No drives but the first exist here.
    Append(entries, &count, "a:/");
    return count;
  }
  const std::string folder(path, slash - path + 1);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return -1;
  while (const dirent* e = readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    bool isFolder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      // Some file systems report no type, so the entry itself is examined; not following links
      // keeps a link to a folder without '/'.
      isFolder = fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    Append(entries, &count, std::string(e->d_name) + (isFolder ? "/" : ""));
  }
  closedir(dir);
  if (count == 0) *entries = static_cast<char**>(dpgCalloc(1, sizeof(char*)));
  return count;
}

int dpgDirRemove(const char* path) {
  dpgMonitorPrint(DirMonitor(), 0x10, "Removing directory [%s]\n", path);
  if (!PTF_RemoveTree(path)) return dpgError(1035, 1, "Failed to remove directory \"%s\"\n", path);
  return 0;
}
