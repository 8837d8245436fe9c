// pwintables.h: the window system's shared tables (internal to
// platform/window). Everything here is guarded by one recursive lock; take it
// with pwin::Guard and never call a window procedure while holding it.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/window/pwindow.h"

namespace pwin {

struct TimerRec {
  PW_Window window;
  uintptr_t id;
  uint32_t interval;
  uint64_t due;  // clock ms
  PW_TimerProc proc;
};

struct PollRec {
  int fd;
  short events;
  PW_PollProc proc;
  void* context;
};

// A message sent from another thread, waiting for this thread's loop.
struct SentItem {
  PW_Message msg;
  intptr_t result = 0;
  bool done = false;
};

// The queue and loop state of one thread.
struct ThreadState {
  std::deque<PW_Message> posted;
  std::deque<SentItem*> sent;
  // sent's length, readable without the lock: a loop with nothing sent to
  // it skips the lock (a sender that adds one after the look wakes it).
  std::atomic<uint32_t> sentCount{0};
  bool quit = false;
  int quitCode = 0;
  int lastQuitCode = 0;
  std::vector<TimerRec> timers;
  // How many of the thread's windows wait to be painted (hasUpdate), kept
  // by SetHasUpdate under the lock: a loop with none does not walk the
  // window table after every message.
  uint32_t updating = 0;
  // The poll sources and the epoll set below are the thread's own: only it
  // adds, removes or reads them, so its waits read them without the lock.
  std::vector<PollRec> polls;
  int wakeFd = -1;  // eventfd that wakes the thread's wait
  // The waits' epoll set (pwinloop.cpp): the wake fd and the sources as
  // they were when it was made (`watched`, the set's slots). When the
  // sources changed (`pollsChanged`) the new ones join it if sources were
  // only added (`pollsOnlyAdded`), else it is made again, as in a forked
  // child, whose copy would share its parent's set (`epollFork`);
  // `epollEmpty`: it never held anything; `epollReady` false: the waits
  // poll.
  int epollFd = -1;
  bool epollReady = false;
  bool epollEmpty = false;
  bool pollsChanged = true;
  bool pollsOnlyAdded = false;
  uint32_t epollFork = 0;
  std::vector<PollRec> watched;
  // The source expected to be ready in a moment (PW_ExpectPollSource), tried
  // once before the next wait; -1: none. `tries` counts the tries since the
  // last wait, so that a source that is always ready cannot keep the others
  // waiting.
  int expectFd = -1;
  PW_TryProc expectProc = nullptr;
  void* expectContext = nullptr;
  uint32_t tries = 0;
  ThreadState();
  ~ThreadState();
};

struct WindowRec {
  PW_Window id = 0;
  std::string classKey;
  PW_WindowProc proc = nullptr;
  uint32_t style = 0, exStyle = 0;
  Rect rect{};  // outer: screen (top level) or parent client coordinates
  PW_Window parent = 0, owner = 0;
  std::u16string title;
  intptr_t userData = 0, ctlId = 0;
  bool hasUpdate = false;
  Rect update{};
  bool destroying = false;
  bool foreignParent = false;        // a child of another process's window
  PW_Window mdiActive = 0;           // for an MDI client: its active child
  std::vector<PW_Window> children;   // Z order, topmost first
  std::shared_ptr<ThreadState> thread;
};

struct ClassRec {
  std::string name;
  PW_WindowProc proc = nullptr;
  uint32_t style = 0;
  std::string menuName;
  int windows = 0;  // live windows of the class
};

struct Tables {
  std::recursive_mutex lock;
  std::unordered_map<PW_Window, WindowRec> windows;
  std::vector<PW_Window> topLevels;  // Z order, topmost first
  // Children of other processes' windows, per parent id, Z order.
  std::unordered_map<PW_Window, std::vector<PW_Window>> foreignChildren;
  std::unordered_map<std::string, ClassRec> classes;
  bool builtinsDone = false;
  PW_Window active = 0, focus = 0, foreground = 0;
  int screenWidth = 1920, screenHeight = 1080, screenDpi = 96;
  PW_ForeignSendProc foreignSend = nullptr;
  PW_ForeignPostProc foreignPost = nullptr;
};

Tables& T();

// Sets a window's update flag and its thread's count of windows to paint
// (lock held).
inline void SetHasUpdate(WindowRec* w, bool on) {
  if (w->hasUpdate == on) return;
  w->hasUpdate = on;
  if (w->thread) w->thread->updating += on ? 1u : static_cast<uint32_t>(-1);
}
WindowRec* Find(PW_Window id);  // lock held
std::shared_ptr<ThreadState> CurrentThread();
void WakeThread(ThreadState* ts);  // lock held or not

struct Guard {
  std::lock_guard<std::recursive_mutex> g{T().lock};
};

}  // namespace pwin
