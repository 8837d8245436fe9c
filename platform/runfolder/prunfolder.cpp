// prunfolder.cpp: the per-user run folder.
#include "platform/runfolder/prunfolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

int PRF_GetRunFolder(char* out, size_t capacity) {
  if (!out || capacity == 0) return kErrBadArg;
  std::string path;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/')
    path = std::string(xdg) + "/qorview";
  else
    path = "/tmp/qorview-" + std::to_string(geteuid());
  if (path.size() + 1 > capacity) return kErrBadArg;
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return kErrOpenAccess;
  struct stat st {};
  // lstat: a symbolic link planted in /tmp by someone else is never followed.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return kErrOpenAccess;
  if ((st.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) return kErrOpenAccess;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return kNoErr;
}
