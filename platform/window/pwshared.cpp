// pwshared.cpp: memory-file surfaces and their adoption (pwshared.h).
#include "platform/window/pwshared.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "base/qortypes.h"

namespace {

struct Mapping {
  void* base = nullptr;
  size_t bytes = 0;
  PG_Surface* surface = nullptr;
};

std::map<uint32_t, Mapping> gForeign;       // window id -> the mapped surface
std::map<PG_Surface*, Mapping> gOwn;        // surfaces this process made

void Unmap(Mapping& m) {
  PG_DisposeSurface(m.surface);
  if (m.base) munmap(m.base, m.bytes);
  m = {};
}

bool MapSurface(int fd, int32_t width, int32_t height, int32_t rowBytes, Mapping* out) {
  const size_t bytes = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
  void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return false;
  PG_Surface* s = PG_WrapSurface(static_cast<uint8_t*>(base), width, height, 32, rowBytes,
                                 nullptr, 0);
  if (!s) {
    munmap(base, bytes);
    return false;
  }
  *out = {base, bytes, s};
  return true;
}

}  // namespace

PG_Surface* PW_NewSharedSurface(int32_t width, int32_t height, int* fd) {
  *fd = -1;
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  const int32_t rowBytes = PG_RowBytes(width, 32);
  const off_t bytes = static_cast<off_t>(rowBytes) * height;
  int f = memfd_create("qor-window", MFD_CLOEXEC);
  if (f < 0) return nullptr;
  Mapping m;
  if (ftruncate(f, bytes) != 0 || !MapSurface(f, width, height, rowBytes, &m)) {
    close(f);
    return nullptr;
  }
  gOwn[m.surface] = m;
  *fd = f;
  return m.surface;
}

void PW_DisposeSharedSurface(PG_Surface* surface) {
  auto it = gOwn.find(surface);
  if (it == gOwn.end()) return;
  Unmap(it->second);
  gOwn.erase(it);
}

int PW_AdoptForeignSurface(uint32_t window, int fd, int32_t width, int32_t height,
                           int32_t rowBytes) {
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } closer{fd};
  if (fd < 0 || window == 0 || width <= 0 || height <= 0 || width > 32767 || height > 32767 ||
      rowBytes < PG_RowBytes(width, 32) || rowBytes % 4 != 0)
    return kErrBadArg;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size < static_cast<off_t>(rowBytes) * height)
    return kErrBadArg;
  Mapping m;
  if (!MapSurface(fd, width, height, rowBytes, &m)) return kErrMemory;
  PW_ForgetForeignSurface(window);
  gForeign[window] = m;
  return kNoErr;
}

PG_Surface* PW_ForeignSurface(uint32_t window) {
  auto it = gForeign.find(window);
  return it == gForeign.end() ? nullptr : it->second.surface;
}

void PW_ForgetForeignSurface(uint32_t window) {
  auto it = gForeign.find(window);
  if (it == gForeign.end()) return;
  Unmap(it->second);
  gForeign.erase(it);
}

void PW_ForgetAllForeignSurfaces() {
  for (auto& [id, m] : gForeign) Unmap(m);
  gForeign.clear();
}
