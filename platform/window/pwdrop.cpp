// pwdrop.cpp: files dropped on a window (pwdrop.h).
#include "platform/window/pwdrop.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

struct DropRecord {
  std::vector<std::u16string> paths;
  Point at;
};

// Drops may be made on one thread and read on the window's, so the table is
// guarded; numbers are never used twice in a run.
std::mutex gLock;
std::map<PW_Drop, DropRecord> gDrops;
PW_Drop gNext = 1;

}  // namespace

bool PW_DropFiles(PW_Window window, const std::vector<std::u16string>& paths, Point at) {
  if (paths.empty()) return false;
  PW_Window target = window;
  while (target && !(PW_GetExStyle(target) & PWS_EX_ACCEPTFILES)) target = PW_GetParent(target);
  if (!target) return false;
  // The point moves into the client coordinates of the window that accepts.
  Point p = at;
  if (target != window) {
    PW_ClientToScreen(window, &p);
    PW_ScreenToClient(target, &p);
  }
  PW_Drop drop;
  {
    std::lock_guard<std::mutex> lock(gLock);
    drop = gNext++;
    gDrops[drop] = DropRecord{paths, p};
  }
  if (PW_PostMessage(target, PWM_DROPFILES, drop, 0)) return true;
  PW_DragFinish(drop);
  return false;
}

uint32_t PW_DragQueryFile(PW_Drop drop, uint32_t index, char16_t* out, uint32_t capacity) {
  std::lock_guard<std::mutex> lock(gLock);
  const auto it = gDrops.find(drop);
  if (it == gDrops.end()) return 0;
  const std::vector<std::u16string>& paths = it->second.paths;
  if (index == 0xFFFFFFFFu) return static_cast<uint32_t>(paths.size());
  if (index >= paths.size()) return 0;
  const std::u16string& path = paths[index];
  if (out && capacity) {
    const size_t n = std::min<size_t>(path.size(), capacity - 1);
    path.copy(out, n);
    out[n] = 0;
  }
  return static_cast<uint32_t>(path.size());
}

bool PW_DragQueryPoint(PW_Drop drop, Point* out) {
  std::lock_guard<std::mutex> lock(gLock);
  const auto it = gDrops.find(drop);
  if (it == gDrops.end()) return false;
  if (out) *out = it->second.at;
  return true;
}

void PW_DragFinish(PW_Drop drop) {
  std::lock_guard<std::mutex> lock(gLock);
  gDrops.erase(drop);
}

size_t PW_PendingDrops() {
  std::lock_guard<std::mutex> lock(gLock);
  return gDrops.size();
}

void PW_DropMessageDiscarded(const PW_Message& message) {
  if (message.message == PWM_DROPFILES) PW_DragFinish(message.wParam);
}
