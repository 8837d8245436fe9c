// osfileref.cpp: opening a file that another file names (osfileref.h).
#include "qor_common/files/osfileref.h"

#include <limits.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <string>

#include "qor_common/files/ospaths.h"

namespace {

// The real path of a path, or "" when it does not exist.
std::string RealPath(const char16_t* path) {
  const std::string native = OS_NativePath(path);
  if (native.empty()) return {};
  char real[PATH_MAX];
  return realpath(native.c_str(), real) ? std::string(real) : std::string();
}

bool Inside(const std::string& real, const std::string& folder) {
  if (real.empty() || folder.empty()) return false;
  if (folder == "/") return real[0] == '/';
  return real.compare(0, folder.size(), folder) == 0 &&
         (real.size() == folder.size() || real[folder.size()] == '/');
}

// File systems whose files the kernel makes up as they are read.
bool MadeUpByTheKernel(FILE* stream) {
  struct statfs fs;
  if (fstatfs(fileno(stream), &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case 0x62656570:  // configfs
      return true;
    default:
      return false;
  }
}

}  // namespace

bool OS_PathInsideFolder(const char16_t* path, const char16_t* folder) {
  return Inside(RealPath(path), RealPath(folder));
}

int OS_OpenReferencedFile(FileRecord* rec, const char16_t* confineTo) {
  if (!rec || !rec->path[0]) return kErrBadArg;
  struct stat named {};
  const bool confined = confineTo && confineTo[0];
  if (confined) {
    const std::string real = RealPath(rec->path);
    if (!Inside(real, RealPath(confineTo))) return kErrRefused;
    if (stat(real.c_str(), &named) != 0) return kErrRefused;
  }
  const int status = OS_OpenFile(rec, kFileOpenRead, false);
  if (status != kNoErr) return status;
  struct stat opened {};
  bool refused = fstat(fileno(rec->stream), &opened) != 0 || MadeUpByTheKernel(rec->stream);
  // The file opened is the one the real path named when it was checked.
  if (confined && !refused) refused = opened.st_dev != named.st_dev || opened.st_ino != named.st_ino;
  if (refused) {
    OS_CloseFile(rec);
    return kErrRefused;
  }
  return kNoErr;
}
