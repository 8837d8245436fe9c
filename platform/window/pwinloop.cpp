// pwinloop.cpp: per-thread queues, send and post, timers, poll sources, the
// message loop and session-wide window ids.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <span>
#include <vector>

#include "platform/input/pinput.h"
#include "platform/runfolder/prunfolder.h"
#include "platform/window/pwintables.h"

using namespace pwin;

namespace pwin {

ThreadState::ThreadState() { wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

ThreadState::~ThreadState() {
  if (wakeFd >= 0) close(wakeFd);
}

std::shared_ptr<ThreadState> CurrentThread() {
  thread_local std::shared_ptr<ThreadState> state = std::make_shared<ThreadState>();
  return state;
}

void WakeThread(ThreadState* ts) {
  if (!ts || ts->wakeFd < 0) return;
  uint64_t one = 1;
  ssize_t n = write(ts->wakeFd, &one, sizeof(one));
  (void)n;  // a full counter already wakes the thread
}

}  // namespace pwin

namespace {

std::condition_variable_any& SentDone() {
  static auto* cv = new std::condition_variable_any;
  return *cv;
}

PW_Message MakeMessage(PW_Window w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  PW_Message m{};
  m.window = w;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  m.time = static_cast<uint32_t>(PIN_NowMs());
  m.pt = PIN_GetPointer();
  return m;
}

intptr_t CallProc(const PW_Message& m) {
  PW_WindowProc proc = nullptr;
  {
    Guard g;
    if (WindowRec* w = Find(m.window)) proc = w->proc;
  }
  return proc ? proc(m.window, m.message, m.wParam, m.lParam) : 0;
}

// Runs the messages other threads sent to this one.
void RunSent(ThreadState* ts) {
  for (;;) {
    SentItem* item;
    {
      Guard g;
      if (ts->sent.empty()) return;
      item = ts->sent.front();
      ts->sent.pop_front();
    }
    intptr_t r = CallProc(item->msg);
    {
      Guard g;
      item->result = r;
      item->done = true;
    }
    SentDone().notify_all();
  }
}

bool VisibleChain(PW_Window id) {
  for (WindowRec* w = Find(id); w; w = w->parent ? Find(w->parent) : nullptr)
    if (!(w->style & PWS_VISIBLE)) return false;
  return true;
}

bool Take(ThreadState* ts, PW_Message* out, bool remove) {
  Guard g;
  if (!ts->posted.empty()) {
    *out = ts->posted.front();
    if (remove) ts->posted.pop_front();
    return true;
  }
  if (ts->quit) {
    *out = MakeMessage(0, PWM_QUIT, static_cast<uintptr_t>(ts->quitCode), 0);
    if (remove) {
      ts->quit = false;
      ts->lastQuitCode = ts->quitCode;
    }
    return true;
  }
  uint64_t now = PIN_NowMs();
  TimerRec* due = nullptr;
  for (TimerRec& t : ts->timers)
    if (t.due <= now && (!due || t.due < due->due)) due = &t;
  if (due) {
    *out = MakeMessage(due->window, PWM_TIMER, due->id, reinterpret_cast<intptr_t>(due->proc));
    out->time = static_cast<uint32_t>(now);
    if (remove) due->due = now + due->interval;  // one tick however far behind
    return true;
  }
  for (auto& [id, w] : T().windows) {
    if (w.thread.get() == ts && w.hasUpdate && !w.destroying && VisibleChain(id)) {
      *out = MakeMessage(id, PWM_PAINT, 0, 0);
      return true;
    }
  }
  return false;
}

// Milliseconds until the next timer is due on the clock, -1 for none.
int64_t NextTimerWait(ThreadState* ts) {
  Guard g;
  if (ts->timers.empty()) return -1;
  uint64_t now = PIN_NowMs();
  uint64_t best = UINT64_MAX;
  for (const TimerRec& t : ts->timers) best = std::min(best, t.due);
  return best <= now ? 0 : static_cast<int64_t>(best - now);
}

// Polls the thread's sources and wake fd for up to timeoutMs and runs the
// procedures of the ready sources.
void WaitAndRun(ThreadState* ts, int timeoutMs) {
  // The sources as they were when the wait began; a loop's few sources are
  // kept on the stack (this runs once per message and may nest).
  constexpr size_t kOnStack = 16;
  PollRec stackPolls[kOnStack];
  pollfd stackFds[kOnStack + 1];
  std::vector<PollRec> heapPolls;
  std::vector<pollfd> heapFds;
  std::span<PollRec> polls;
  std::span<pollfd> fds;
  {
    Guard g;
    const size_t count = ts->polls.size();
    if (count <= kOnStack) {
      polls = std::span<PollRec>(stackPolls, count);
      fds = std::span<pollfd>(stackFds, count + 1);
    } else {
      heapPolls.resize(count);
      heapFds.resize(count + 1);
      polls = heapPolls;
      fds = heapFds;
    }
    std::copy(ts->polls.begin(), ts->polls.end(), polls.begin());
  }
  fds[0] = pollfd{ts->wakeFd, POLLIN, 0};
  for (size_t i = 0; i < polls.size(); ++i) fds[i + 1] = pollfd{polls[i].fd, polls[i].events, 0};
  int n = poll(fds.data(), fds.size(), timeoutMs);
  if (n <= 0) return;
  if (fds[0].revents & POLLIN) {
    uint64_t v;
    ssize_t r = read(ts->wakeFd, &v, sizeof(v));
    (void)r;
  }
  for (size_t i = 1; i < fds.size(); ++i) {
    if (!fds[i].revents) continue;
    PW_PollProc proc = nullptr;
    void* ctx = nullptr;
    {
      Guard g;  // the source may have gone while an earlier one ran
      for (const PollRec& p : ts->polls)
        if (p.fd == fds[i].fd && p.proc == polls[i - 1].proc) {
          proc = p.proc;
          ctx = p.context;
        }
    }
    if (proc) proc(fds[i].fd, fds[i].revents, ctx);
  }
}

}  // namespace

// ---- send and post ---------------------------------------------------------------------------------

intptr_t PW_SendMessage(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<ThreadState> target;
  PW_ForeignSendProc foreign = nullptr;
  {
    Guard g;
    WindowRec* w = Find(window);
    if (!w) {
      foreign = T().foreignSend;
    } else {
      target = w->thread;
    }
  }
  if (!target) return foreign && window ? foreign(window, message, wParam, lParam) : 0;
  PW_Message m = MakeMessage(window, message, wParam, lParam);
  if (target == CurrentThread()) return CallProc(m);
  SentItem item;
  item.msg = m;
  std::unique_lock<std::recursive_mutex> lock(T().lock);
  target->sent.push_back(&item);
  WakeThread(target.get());
  SentDone().wait(lock, [&] { return item.done; });
  return item.result;
}

bool PW_PostMessage(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  PW_ForeignPostProc foreign = nullptr;
  {
    Guard g;
    std::shared_ptr<ThreadState> target;
    if (window == 0) {
      target = CurrentThread();
    } else if (WindowRec* w = Find(window)) {
      target = w->thread;
    } else {
      foreign = T().foreignPost;
    }
    if (target) {
      target->posted.push_back(MakeMessage(window, message, wParam, lParam));
      WakeThread(target.get());
      return true;
    }
  }
  return foreign ? foreign(window, message, wParam, lParam) : false;
}

void PW_PostQuitMessage(int exitCode) {
  auto ts = CurrentThread();
  Guard g;
  ts->quit = true;
  ts->quitCode = exitCode;
  WakeThread(ts.get());
}

int PW_GetQuitCode() {
  auto ts = CurrentThread();
  Guard g;
  return ts->lastQuitCode;
}

// ---- the loop ------------------------------------------------------------------------------------------

bool PW_GetMessage(PW_Message* out, int32_t timeoutMs) {
  if (!out) return false;
  auto ts = CurrentThread();
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  bool waited = false;
  for (;;) {
    RunSent(ts.get());
    // A wait has just run the sources that were ready. Polling again at once
    // would find only what became ready while they ran: that is looked for
    // here only when a message is waiting (so that sources still run before
    // the messages that follow them), else the next wait finds it. A served
    // request then costs one poll, not two.
    const bool skipped = waited && !Take(ts.get(), out, false);
    if (!skipped) {
      WaitAndRun(ts.get(), 0);
      RunSent(ts.get());
      if (Take(ts.get(), out, true)) return out->message != PWM_QUIT;
    }
    // Wait for input, a wake-up or the next timer. Waits are cut to 1 s so
    // that a replaced clock (tests) is looked at again.
    int64_t wait = NextTimerWait(ts.get());
    if (wait < 0 || wait > 1000) wait = 1000;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        if (skipped) {  // the sources get their look before the time-out, as before any wait
          waited = false;
          continue;
        }
        *out = MakeMessage(0, PWM_NULL, 0, 0);
        return false;
      }
      wait = std::min<int64_t>(wait, left);
    }
    WaitAndRun(ts.get(), static_cast<int>(wait));
    waited = true;
  }
}

bool PW_PeekMessage(PW_Message* out, bool remove) {
  if (!out) return false;
  auto ts = CurrentThread();
  RunSent(ts.get());
  WaitAndRun(ts.get(), 0);
  RunSent(ts.get());
  return Take(ts.get(), out, remove);
}

intptr_t PW_DispatchMessage(const PW_Message* msg) {
  if (!msg) return 0;
  if (msg->message == PWM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<PW_TimerProc>(msg->lParam);
    {
      Guard g;  // a timer killed since its tick was taken does not run
      auto ts = CurrentThread();
      bool alive = false;
      for (const TimerRec& t : ts->timers)
        alive = alive || (t.window == msg->window && t.id == msg->wParam && t.proc == proc);
      if (!alive) return 0;
    }
    proc(msg->window, PWM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  return CallProc(*msg);
}

// ---- timers ----------------------------------------------------------------------------------------------

bool PW_SetTimer(PW_Window window, uintptr_t id, uint32_t intervalMs, PW_TimerProc proc) {
  auto ts = CurrentThread();
  Guard g;
  WindowRec* w = Find(window);
  if (!w || w->thread != ts) return false;
  if (intervalMs == 0) intervalMs = 1;
  uint64_t due = PIN_NowMs() + intervalMs;
  for (TimerRec& t : ts->timers) {
    if (t.window == window && t.id == id) {
      t.interval = intervalMs;
      t.due = due;
      t.proc = proc;
      return true;
    }
  }
  ts->timers.push_back(TimerRec{window, id, intervalMs, due, proc});
  WakeThread(ts.get());
  return true;
}

bool PW_KillTimer(PW_Window window, uintptr_t id) {
  Guard g;
  WindowRec* w = Find(window);
  if (!w || !w->thread) return false;
  auto& timers = w->thread->timers;
  auto it = std::find_if(timers.begin(), timers.end(),
                         [&](const TimerRec& t) { return t.window == window && t.id == id; });
  if (it == timers.end()) return false;
  timers.erase(it);
  // A tick already queued for it is harmless: PWM_TIMER is made on demand.
  return true;
}

// ---- poll sources ------------------------------------------------------------------------------------------

bool PW_AddPollSource(int fd, short events, PW_PollProc proc, void* context) {
  if (fd < 0 || !proc) return false;
  auto ts = CurrentThread();
  Guard g;
  for (PollRec& p : ts->polls) {
    if (p.fd == fd) {
      p = PollRec{fd, events, proc, context};
      return true;
    }
  }
  // No wake-up: the sources are the calling thread's own, so it is not
  // blocked in a wait on the old set, and its next wait polls the new one.
  ts->polls.push_back(PollRec{fd, events, proc, context});
  return true;
}

bool PW_RemovePollSource(int fd) {
  auto ts = CurrentThread();
  Guard g;
  auto& polls = ts->polls;
  auto it = std::find_if(polls.begin(), polls.end(), [fd](const PollRec& p) { return p.fd == fd; });
  if (it == polls.end()) return false;
  polls.erase(it);
  return true;
}

void PW_SetForeignHooks(PW_ForeignSendProc send, PW_ForeignPostProc post) {
  Guard g;
  T().foreignSend = send;
  T().foreignPost = post;
}

// ---- ids ---------------------------------------------------------------------------------------------------------

namespace {

// The session counter: one 32-bit word in a small file of the run folder,
// mapped by every process of the user and advanced atomically.
uint32_t* SessionCounter() {
  static uint32_t* counter = [] () -> uint32_t* {
    char folder[512];
    if (PRF_GetRunFolder(folder, sizeof(folder)) != kNoErr) return nullptr;
    char path[600];
    std::snprintf(path, sizeof(path), "%s/window-ids", folder);
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    void* p = MAP_FAILED;
    if (ftruncate(fd, 4096) == 0) p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<uint32_t*>(p);
  }();
  return counter;
}

}  // namespace

PW_Window PW_NewWindowId() {
  static uint32_t local = (static_cast<uint32_t>(getpid()) << 12) | 1u;
  uint32_t* counter = SessionCounter();
  Guard g;
  for (;;) {
    // Start above the special insertAfter values and skip ids still in use
    // here after the counter wraps.
    uint32_t id = counter ? __atomic_add_fetch(counter, 1u, __ATOMIC_SEQ_CST) : ++local;
    if (id > 1 && !Find(id)) return id;
  }
}

// ---- reset -----------------------------------------------------------------------------------------------------------

void PW_ResetThread() {
  auto ts = CurrentThread();
  std::vector<PW_Window> tops;
  {
    Guard g;
    for (PW_Window id : T().topLevels)
      if (WindowRec* w = Find(id); w && w->thread == ts) tops.push_back(id);
  }
  for (PW_Window id : tops) PW_DestroyWindow(id);
  Guard g;
  ts->posted.clear();
  ts->timers.clear();
  ts->polls.clear();
  ts->quit = false;
  ts->quitCode = 0;
}
