// pwshared.cpp: memory-file surfaces and their adoption (pwshared.h).
#include "platform/window/pwshared.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "base/qortypes.h"
#include "platform/sharedmem/psharedmem.h"
#include "platform/sharedmem/psmguard.h"
#include "platform/window/pwindow.h"

namespace {

struct Mapping {
  void* base = nullptr;
  size_t bytes = 0;
  PG_Surface* surface = nullptr;
  int fd = -1;  // a peer's memory file that may still shrink: checked before each use
  bool dropped = false;  // cut short by its owner: no longer handed out
};

std::map<uint32_t, Mapping> gForeign;       // window id -> the mapped surface
std::map<PG_Surface*, Mapping> gOwn;        // surfaces this process made

// A child of another process's window: its memory file stays open so that
// it can be handed over again on each request.
struct ChildSurface {
  Mapping mapping;
  int fd = -1;
};
std::map<uint32_t, ChildSurface> gChildren;  // window id -> its shared surface

void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void Unmap(Mapping& m) {
  PG_DisposeSurface(m.surface);
  if (m.base) {
    PSM_UnguardMapping(m.base);
    munmap(m.base, m.bytes);
  }
  if (m.fd >= 0) close(m.fd);
  m = {};
}

// A memory file this process makes: sized once and sealed, so that no
// process it is handed to can shrink (or grow) it under a mapping.
int NewSealedMemoryFile(off_t bytes) {
  int f = memfd_create("qor-window", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (f < 0) return -1;
  if (ftruncate(f, bytes) != 0 ||
      fcntl(f, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    close(f);
    return -1;
  }
  return f;
}

// Whether the memory file can no longer shrink: sealed by its maker, or now
// by us when its maker allowed seals and left that one open.
bool SealedAgainstShrinking(int fd) {
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK);
  const int seals = fcntl(fd, F_GET_SEALS);
  return seals >= 0 && (seals & F_SEAL_SHRINK);
}

// Whether an adopted surface still has its memory: not replaced by the fault
// guard, and its memory file (when it can still shrink) no shorter than the
// mapping.
bool StillThere(const Mapping& m) {
  if (PSM_MappingLost(m.base)) return false;
  struct stat st {};
  return m.fd < 0 || (fstat(m.fd, &st) == 0 && static_cast<size_t>(st.st_size) >= m.bytes);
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
  int f = NewSealedMemoryFile(static_cast<off_t>(rowBytes) * height);
  if (f < 0) return nullptr;
  Mapping m;
  if (!MapSurface(f, width, height, rowBytes, &m)) {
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
  // The peer may cut its memory file short at any time: the mapping is
  // guarded, and a file that can still shrink is kept to be looked at
  // before each use.
  PSM_GuardMapping(m.base, m.bytes);
  if (!SealedAgainstShrinking(fd)) {
    m.fd = fd;
    closer.fd = -1;
  }
  PW_ForgetForeignSurface(window);
  gForeign[window] = m;
  return kNoErr;
}

PG_Surface* PW_ForeignSurface(uint32_t window) {
  auto it = gForeign.find(window);
  if (it != gForeign.end()) {
    Mapping& m = it->second;
    if (!m.dropped && StillThere(m)) return m.surface;
    // Its owner cut the memory short: the window's pixels are gone, and the
    // window with them; nothing is drawn for it until it hands over new ones.
    // The mapping itself stays until then (or until the window goes), as a
    // device context made earlier in this request may still point into it.
    if (!m.dropped) {
      m.dropped = true;
      char line[128];
      std::snprintf(line, sizeof(line),
                    "window surfaces: the pixels of window %u were cut short by their owner; "
                    "the window is dropped", static_cast<unsigned>(window));
      PSM_LogLine(1, line);
    }
    return nullptr;
  }
  auto c = gChildren.find(window);
  return c == gChildren.end() ? nullptr : c->second.mapping.surface;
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

// ---- children of other processes' windows -------------------------------------------

bool PW_SyncChildSurface(uint32_t window) {
  Rect client{};
  if (!PW_GetClientRect(window, &client)) return false;
  const int32_t width = std::max(1, client.right - client.left);
  const int32_t height = std::max(1, client.bottom - client.top);
  auto it = gChildren.find(window);
  if (it != gChildren.end() && it->second.mapping.surface->width == width &&
      it->second.mapping.surface->height == height)
    return true;
  int fd = -1;
  PG_Surface* made = PW_NewSharedSurface(width, height, &fd);
  if (!made) return false;
  auto own = gOwn.find(made);
  Mapping fresh = own->second;
  gOwn.erase(own);
  if (it == gChildren.end()) {
    gChildren[window] = ChildSurface{fresh, fd};
    return true;
  }
  // The old record stays where device contexts point: the new pixels move
  // into it, the old ones leave with the new record.
  ChildSurface& c = it->second;
  PG_Surface* keep = c.mapping.surface;
  const int32_t rows = std::min(keep->height, height);
  const size_t bytes = static_cast<size_t>(std::min(keep->width, width)) * 4;
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(fresh.surface->bits + static_cast<size_t>(y) * fresh.surface->rowBytes,
                keep->bits + static_cast<size_t>(y) * keep->rowBytes, bytes);
  std::swap(*keep, *fresh.surface);
  Mapping old{c.mapping.base, c.mapping.bytes, fresh.surface};
  c.mapping = Mapping{fresh.base, fresh.bytes, keep};
  Unmap(old);
  close(c.fd);
  c.fd = fd;
  return true;
}

void PW_ForgetChildSurface(uint32_t window) {
  auto it = gChildren.find(window);
  if (it == gChildren.end()) return;
  Unmap(it->second.mapping);
  if (it->second.fd >= 0) close(it->second.fd);
  gChildren.erase(it);
}

int PW_SendChildSurfaces(uint32_t parent, int fd) {
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } closer{fd};
  if (fd < 0 || parent == 0) return kErrBadArg;
  // Z order is topmost first: the bottom child goes first, so that later
  // ones land over it.
  std::vector<uint32_t> kids;
  for (PW_Window k = PW_GetTopChild(parent); k; k = PW_GetNextSibling(k)) kids.push_back(k);
  int sent = 0;
  for (auto k = kids.rbegin(); k != kids.rend(); ++k) {
    auto it = gChildren.find(*k);
    if (it == gChildren.end() || !PW_IsWindowVisible(*k)) continue;
    const PG_Surface* s = it->second.mapping.surface;
    Point at{0, 0};
    PW_ClientToScreen(*k, &at);  // a child of a foreign window: parent client coordinates
    uint8_t entry[kPWChildSurfaceEntry];
    PutLE32(entry, *k);
    PutLE32(entry + 4, static_cast<uint32_t>(at.x));
    PutLE32(entry + 8, static_cast<uint32_t>(at.y));
    PutLE32(entry + 12, static_cast<uint32_t>(s->width));
    PutLE32(entry + 16, static_cast<uint32_t>(s->height));
    PutLE32(entry + 20, static_cast<uint32_t>(s->rowBytes));
    iovec iov{entry, sizeof(entry)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &it->second.fd, sizeof(int));
    if (sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(sizeof(entry)))
      return kErrEndOfData;
    ++sent;
  }
  return sent;
}

int PW_CompositeChildSurfaces(PG_Surface* target, int fd, int count, std::vector<Rect>* places,
                              int32_t originY) {
  if (places) places->clear();
  if (!target || target->bitsPerPixel != 32 || fd < 0) return 0;
  int done = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t entry[kPWChildSurfaceEntry + 1];
    iovec iov{entry, sizeof(entry)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) break;
    // Every descriptor that came is closed, whatever the record says.
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const size_t k = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t j = 0; j < k; ++j) {
        int f;
        std::memcpy(&f, CMSG_DATA(c) + j * sizeof(int), sizeof(int));
        fds.push_back(f);
      }
    }
    struct Closer {
      std::vector<int>& fds;
      ~Closer() {
        for (int f : fds) close(f);
      }
    } closer{fds};
    if (n != static_cast<ssize_t>(kPWChildSurfaceEntry) || fds.size() != 1 ||
        (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)))
      continue;
    const int32_t x = static_cast<int32_t>(PW_GetLE32(entry + 4));
    // In the target's rows (a band's row 0 is the parent's row originY), in
    // 64 bits: a peer's coordinates may be anything.
    const int64_t y = int64_t{static_cast<int32_t>(PW_GetLE32(entry + 8))} - originY;
    const int32_t w = static_cast<int32_t>(PW_GetLE32(entry + 12));
    const int32_t h = static_cast<int32_t>(PW_GetLE32(entry + 16));
    const int32_t rowBytes = static_cast<int32_t>(PW_GetLE32(entry + 20));
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || rowBytes < PG_RowBytes(w, 32) ||
        rowBytes % 4 != 0)
      continue;
    struct stat st{};
    const size_t bytes = static_cast<size_t>(rowBytes) * static_cast<size_t>(h);
    if (fstat(fds[0], &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size < static_cast<off_t>(bytes))
      continue;
    void* base = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fds[0], 0);
    if (base == MAP_FAILED) continue;
    // The engine seals what it hands over; a peer that did not is guarded.
    const bool guarded = !SealedAgainstShrinking(fds[0]) && PSM_GuardMapping(base, bytes);
    const auto* src = static_cast<const uint8_t*>(base);
    // Cut to the target, in 64-bit sums: a peer's coordinates may be anything.
    const int64_t left = std::max<int64_t>(0, x), top = std::max<int64_t>(0, y);
    const int64_t right = std::min<int64_t>(target->width, int64_t{x} + w);
    const int64_t bottom = std::min<int64_t>(target->height, y + h);
    for (int64_t ty = top; ty < bottom; ++ty) {
      if (right <= left) break;
      const uint8_t* in = src + static_cast<size_t>(ty - y) * rowBytes + (left - x) * 4;
      uint8_t* out = target->bits + static_cast<size_t>(ty) * target->rowBytes + left * 4;
      std::memcpy(out, in, static_cast<size_t>(right - left) * 4);
    }
    const bool lost = guarded && PSM_MappingLost(base);
    if (guarded) PSM_UnguardMapping(base);
    munmap(base, bytes);
    if (lost) continue;
    ++done;
    // The part inside the target: a peer's place may lie anywhere.
    if (places && right > left && bottom > top)
      places->push_back(Rect{static_cast<int32_t>(top + originY), static_cast<int32_t>(left),
                             static_cast<int32_t>(bottom + originY), static_cast<int32_t>(right)});
  }
  return done;
}
