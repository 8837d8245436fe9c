// osfolders.cpp: the program's path, folder creation, folder walks and
// symbolic links (the shortcuts of this system).
#include <dirent.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qor_common/strings/oscharset.h"
#include "qor_common/files/osfileprivate.h"
#include "qor_common/files/ospaths.h"

using namespace qor_files;

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

bool StoreText(char16_t* out, const std::u16string& text, int32_t capacity) {
  if (text.size() > static_cast<size_t>(capacity - 1)) return false;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return true;
}

// The absolute path of the object (executable or shared library) whose
// code contains `address`.
struct ObjectSearch {
  uintptr_t address;
  bool found;
  bool isMain;
  std::string name;
};

int FindObject(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ObjectSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (search->address >= start && search->address < start + ph.p_memsz) {
      search->found = true;
      // The main program is listed with an empty name.
      search->isMain = info->dlpi_name == nullptr || info->dlpi_name[0] == 0;
      if (!search->isMain) search->name = info->dlpi_name;
      return 1;
    }
  }
  return 0;
}

std::string ResolveProgramFile() {
  ObjectSearch search{reinterpret_cast<uintptr_t>(&OS_GetProgramPath), false, false, {}};
  dl_iterate_phdr(FindObject, &search);
  char resolved[PATH_MAX];
  if (!search.found || search.isMain) {
    struct stat st;
    // The name the program was started by, as the system hands it to the
    // program, with its links resolved: a look at each folder of it costs
    // less than the first read of the process's own entries in /proc (some
    // 30 us, at every start).
    if (const auto* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
        started && realpath(started, resolved) != nullptr && stat(resolved, &st) == 0 && S_ISREG(st.st_mode))
      return resolved;
    // The system's link to the program names it by its real path already.
    // A program file that is gone (replaced while running) has no path, as
    // realpath says.
    const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (n <= 0) return {};
    resolved[n] = 0;
    if (resolved[0] != '/' || stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return resolved;
  }
  if (realpath(search.name.c_str(), resolved) == nullptr) return {};
  return resolved;
}

// Resolved once: the object holding this code stays where it was loaded
// from, and resolving walks every folder of its path (a readlink each),
// which start-up would otherwise pay for every file it looks for beside
// the program. A failed resolution is tried again at the next ask.
std::string ProgramFileUtf8() {
  static const std::string resolved = ResolveProgramFile();
  return resolved.empty() ? ResolveProgramFile() : resolved;
}

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator<(const FileId& o) const {
    return dev != o.dev ? dev < o.dev : ino < o.ino;
  }
};

struct Walk {
  OS_WalkProc proc;
  void* user;
  bool recurse;
  std::set<FileId> entered;
};

// Walks one folder. `folder` is the caller's text of it, with a trailing
// separator; `open` is the folder opened already, or null. Returns false
// when the callback stopped the walk.
bool WalkOne(Walk& walk, const std::u16string& folder, const struct stat& self, DIR* open = nullptr) {
  walk.entered.insert({self.st_dev, self.st_ino});
  std::string native = OS_NativePath(folder.c_str());
  DIR* dir = open ? open : opendir(native.c_str());
  if (dir == nullptr) return true;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());

  const char16_t sep = folder.empty() ? u'/' : folder.back();
  for (const std::string& entry : names) {
    std::string full = native + entry;
    std::u16string name = OS_PathFromUtf8(entry.c_str());
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;  // gone since the listing

    std::u16string fileFolder = folder;
    std::u16string fileName = name;
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      struct stat tst;
      if (realpath(full.c_str(), target) != nullptr && stat(target, &tst) == 0) {
        st = tst;
        std::u16string t = OS_PathFromUtf8(target);
        size_t cut = t.find_last_of(u'/');
        fileFolder = t.substr(0, cut + 1);
        fileName = t.substr(cut + 1);
        if (S_ISDIR(st.st_mode)) {
          // Entered under the target's own path, so that files reached
          // through it report where they really are.
          if (!walk.recurse || walk.entered.count({st.st_dev, st.st_ino})) continue;
          if (!WalkOne(walk, t + u'/', st)) return false;
          continue;
        }
      }
      // A dangling link is passed like a file.
    } else if (S_ISDIR(st.st_mode)) {
      if (!walk.recurse || walk.entered.count({st.st_dev, st.st_ino})) continue;
      if (!WalkOne(walk, folder + name + sep, st)) return false;
      continue;
    }
    if (!walk.proc(fileFolder.c_str(), fileName.c_str(), walk.user)) return false;
  }
  return true;
}

}  // namespace

int OS_GetProgramPath(char16_t* out) {
  if (out == nullptr) return kErrExists;
  out[0] = 0;
  std::string file = ProgramFileUtf8();
  if (file.empty()) return kErrExists;
  return StoreText(out, OS_PathFromUtf8(file.c_str()), kFilePathChars) ? kNoErr : kErrExists;
}

int OS_GetProgramFolder(char16_t* out) {
  int status = OS_GetProgramPath(out);
  if (status != kNoErr) return status;
  OS_FolderOfPath(out);
  return kNoErr;
}

bool OS_FolderExists(const char16_t* path) {
  if (path == nullptr || path[0] == 0) return false;
  struct stat st;
  return stat(OS_NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OS_CreateFolderPath(const char16_t* path) {
  if (path == nullptr) return kErrBadArg;
  int32_t len = BoundedLength(path, kFilePathChars);
  if (len <= 3) return kErrBadArg;
  std::string native = OS_NativePath(path);
  if (native.empty() || native[0] != '/') return kErrBadArg;
  if (native.find(':') != std::string::npos) return kErrBadArg;
  // Usually the whole chain is there already: one look instead of a
  // creation and a look for each folder of it.
  struct stat whole;
  if (stat(native.c_str(), &whole) == 0 && S_ISDIR(whole.st_mode)) return kNoErr;
  // Each prefix that ends before a separator is one folder of the chain.
  for (size_t i = 1; i <= native.size(); ++i) {
    if (i < native.size() && native[i] != '/') continue;
    if (native[i - 1] == '/') continue;  // doubled separator
    std::string prefix = native.substr(0, i);
    if (mkdir(prefix.c_str(), 0777) != 0) {
      if (errno != EEXIST) return kErrBadArg;
      struct stat st;
      if (stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrBadArg;
    }
  }
  return kNoErr;
}

bool OS_WalkFolder(const char16_t* folder, OS_WalkProc proc, void* user, bool recurse) {
  if (folder == nullptr || folder[0] == 0 || proc == nullptr) return false;
  std::u16string start = folder;
  if (!IsSeparator(start.back())) {
    bool back = start.find(u'\\') != std::u16string::npos &&
                start.find(u'/') == std::u16string::npos;
    start += back ? u'\\' : u'/';
  }
  // The folder is opened once: the walk lists what it opened.
  std::string native = OS_NativePath(start.c_str());
  DIR* dir = opendir(native.c_str());
  if (dir == nullptr) return false;
  struct stat st;
  if (fstat(dirfd(dir), &st) != 0 || !S_ISDIR(st.st_mode)) {
    closedir(dir);
    return false;
  }
  Walk walk{proc, user, recurse, {}};
  return WalkOne(walk, start, st, dir);
}

int OS_ResolveShortcut(char16_t* out, const char16_t* path) {
  if (path == nullptr || path[0] == 0) return kErrBadArg;
  std::string native = OS_NativePath(path);
  struct stat st;
  if (lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return kErrBadArg;
  char target[PATH_MAX];
  if (realpath(native.c_str(), target) == nullptr) return kErrBadArg;
  std::u16string text = OS_PathFromUtf8(target);
  if (text.size() > static_cast<size_t>(kFilePathChars - 1)) return kErrBadArg;
  if (out != nullptr) StoreText(out, text, kFilePathChars);
  return kNoErr;
}
