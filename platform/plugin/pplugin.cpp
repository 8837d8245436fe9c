// pplugin.cpp: plug-in libraries loaded by path (pplugin.h).
#include "platform/plugin/pplugin.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void* PPL_Open(const char* path, std::string* error) {
  // RTLD_NOW: a library whose dependencies are missing fails here, where
  // the caller can report it, and not at some later call.
  void* h = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!h && error) {
    const char* why = path ? dlerror() : "no path";
    *error = why ? why : "cannot be loaded";
  }
  return h;
}

void* PPL_Symbol(void* library, const char* name, std::string* error) {
  if (!library || !name) return nullptr;
  dlerror();
  void* p = dlsym(library, name);
  if (!p && error) {
    const char* why = dlerror();
    *error = why ? why : "symbol not found";
  }
  return p;
}

std::string PPL_ProgramFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return FolderOf(std::string(buf, static_cast<size_t>(n)));
}

std::string PPL_FolderOfAddress(const void* address) {
  Dl_info info;
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  char buf[PATH_MAX];
  if (!realpath(info.dli_fname, buf)) return FolderOf(info.dli_fname);
  return FolderOf(buf);
}
