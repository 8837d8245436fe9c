// pwinloop.cpp: per-thread queues, send and post, timers, poll sources, the
// message loop and session-wide window ids.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/input/pinput.h"
#include "platform/runfolder/prunfolder.h"
#include "platform/tick/ptick.h"
#include "platform/window/pwdrop.h"
#include "platform/window/pwintables.h"

using namespace pwin;

namespace {

// Counts forks: a child's inherited set is its parent's (one open file
// shared by both), so the child makes its own before it waits.
std::atomic<uint32_t> gForks{0};

void CountForksOnce() {
  static const bool counting = [] {
    return pthread_atfork(nullptr, nullptr, [] { gForks.fetch_add(1, std::memory_order_relaxed); }) == 0;
  }();
  (void)counting;
}

}  // namespace

namespace pwin {

// The wait's epoll set is made with the wake fd, so that a thread's loop
// holds all its descriptors before it serves anyone (a server near its
// descriptor limit counts on that); it is only ever made again in place.
// Its first wait fills it as it is (it is empty, and this process's own).
ThreadState::ThreadState() {
  wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  CountForksOnce();
  epollFork = gForks.load(std::memory_order_relaxed);
  epollFd = epoll_create1(EPOLL_CLOEXEC);
  epollEmpty = epollFd >= 0;
}

ThreadState::~ThreadState() {
  if (wakeFd >= 0) close(wakeFd);
  if (epollFd >= 0) close(epollFd);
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
    if (ts->sentCount.load(std::memory_order_acquire) == 0) return;
    SentItem* item;
    {
      Guard g;
      if (ts->sent.empty()) return;
      item = ts->sent.front();
      ts->sent.pop_front();
      ts->sentCount.fetch_sub(1, std::memory_order_relaxed);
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

// Takes (or with remove false, only looks at) the next message: posted,
// quit, a due timer, a paint. When there is none and nextTimer is given, it
// is set to the milliseconds until the next timer is due (-1: none), from
// the same look (the loop asks both after every wait).
bool Take(ThreadState* ts, PW_Message* out, bool remove, int64_t* nextTimer = nullptr) {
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
  // The clock is read only when there is a timer to compare with it.
  const uint64_t now = ts->timers.empty() ? 0 : PIN_NowMs();
  TimerRec* due = nullptr;
  uint64_t next = UINT64_MAX;
  for (TimerRec& t : ts->timers) {
    next = std::min(next, t.due);
    if (t.due <= now && (!due || t.due < due->due)) due = &t;
  }
  if (due) {
    *out = MakeMessage(due->window, PWM_TIMER, due->id, reinterpret_cast<intptr_t>(due->proc));
    out->time = static_cast<uint32_t>(now);
    if (remove) due->due = now + due->interval;  // one tick however far behind
    return true;
  }
  // None is due: every timer's time is still ahead of now.
  if (nextTimer) *nextTimer = ts->timers.empty() ? -1 : static_cast<int64_t>(next - now);
  if (ts->updating == 0) return false;  // no window of this thread to paint
  for (auto& [id, w] : T().windows) {
    if (w.thread.get() == ts && w.hasUpdate && !w.destroying && VisibleChain(id)) {
      *out = MakeMessage(id, PWM_PAINT, 0, 0);
      return true;
    }
  }
  return false;
}

// ---- waiting --------------------------------------------------------------------------------------------
//
// A wait is one epoll_wait on a set kept from wait to wait: a poll() would
// hand the kernel every source and take it back again on every request
// served. Sources added since the set was made are added to it; the set is
// made again when sources were taken out or changed. Epoll's events have
// poll's values (EPOLLIN == POLLIN, ...). Where no set can be made, the
// wait polls.

// The set of the wake fd (slot 0) and the sources (slot i + 1), as
// ts->watched; false when it cannot be made (the wait then polls).
bool EnsureEpollSet(ThreadState* ts) {
  CountForksOnce();
  const uint32_t forks = gForks.load(std::memory_order_relaxed);
  const bool current = !ts->pollsChanged && ts->epollFork == forks;
  if (current) return ts->epollReady;
  auto add = [&](int fd, uint32_t events, uint64_t slot) {
    epoll_event e{};
    e.events = events;
    e.data.u64 = slot;
    return epoll_ctl(ts->epollFd, EPOLL_CTL_ADD, fd, &e) == 0;
  };
  // Sources only added since the set was made (a server's new connection)
  // join it in the next slots.
  if (ts->epollReady && ts->pollsOnlyAdded && ts->epollFork == forks && ts->polls.size() > ts->watched.size() &&
      std::equal(ts->watched.begin(), ts->watched.end(), ts->polls.begin(),
                 [](const PollRec& a, const PollRec& b) { return a.fd == b.fd && a.events == b.events; })) {
    bool ok = true;
    for (size_t i = ts->watched.size(); ok && i < ts->polls.size(); ++i) {
      ok = add(ts->polls[i].fd, static_cast<uint16_t>(ts->polls[i].events), i + 1);
      if (ok) ts->watched.push_back(ts->polls[i]);
    }
    if (ok) {
      ts->pollsChanged = false;
      return true;
    }
  }
  // Closed and made again (which takes the descriptor just given back):
  // taking sources out one by one would leave those whose file is still
  // open elsewhere (a forked child's copy) in the set. A set that never
  // held anything, made in this process, is filled as it is.
  if (!(ts->epollEmpty && ts->epollFork == forks)) {
    if (ts->epollFd >= 0) close(ts->epollFd);
    ts->epollFd = epoll_create1(EPOLL_CLOEXEC);
  }
  ts->epollEmpty = false;
  ts->epollFork = forks;
  ts->watched = ts->polls;
  ts->pollsChanged = false;
  ts->pollsOnlyAdded = true;
  ts->epollReady = false;
  if (ts->epollFd < 0) return false;
  bool ok = add(ts->wakeFd, EPOLLIN, 0);
  for (size_t i = 0; ok && i < ts->watched.size(); ++i)
    ok = add(ts->watched[i].fd, static_cast<uint16_t>(ts->watched[i].events), i + 1);
  // A source epoll refuses (a regular file, say) makes the waits poll until
  // the sources change; the set's descriptor is kept for then.
  ts->epollReady = ok;
  return ok;
}

// Runs a ready source's procedure, when the source is still the one the
// wait watched (an earlier procedure may have taken it out or replaced it).
void RunSource(ThreadState* ts, const PollRec& watched, short revents) {
  PW_PollProc proc = nullptr;
  void* ctx = nullptr;
  for (const PollRec& p : ts->polls)
    if (p.fd == watched.fd && p.proc == watched.proc) {
      proc = p.proc;
      ctx = p.context;
    }
  if (!proc) return;
  PTK_WorkStart();
  proc(watched.fd, revents, ctx);
}

// Waits on the epoll set for up to timeoutMs and runs the procedures of the
// ready sources in the order they were added, as a poll would. False when
// the set could not be made (nothing waited).
bool EpollAndRun(ThreadState* ts, int timeoutMs) {
  if (!EnsureEpollSet(ts)) return false;
  constexpr int kMax = 16;  // more ready sources come with the next wait
  epoll_event events[kMax];
  int n = epoll_wait(ts->epollFd, events, kMax, timeoutMs);
  if (n <= 0) return true;
  if (n > 1)
    std::sort(events, events + n,
              [](const epoll_event& a, const epoll_event& b) { return a.data.u64 < b.data.u64; });
  // The ready sources as watched: a procedure may change the sources, and a
  // nested loop then makes a new set. Filled only as far as used (the wait
  // runs once a request: no clearing of the whole array).
  PollRec ready[kMax];
  short readyEvents[kMax];
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const uint64_t slot = events[i].data.u64;
    if (slot == 0 || slot > ts->watched.size()) continue;
    ready[count] = ts->watched[slot - 1];
    readyEvents[count++] = static_cast<short>(events[i].events);
  }
  if (n > 0 && events[0].data.u64 == 0) {
    uint64_t v;
    ssize_t r = read(ts->wakeFd, &v, sizeof(v));
    (void)r;
  }
  for (int i = 0; i < count; ++i) RunSource(ts, ready[i], readyEvents[i]);
  return true;
}

// Polls the thread's sources and wake fd for up to timeoutMs and runs the
// procedures of the ready sources.
void WaitAndRun(ThreadState* ts, int timeoutMs) {
  ts->tries = 0;  // every source has had its look
  // A look that does not wait, with the sources changed since the set was
  // made, polls them: making the set again for one look (as the loops at
  // the end do, after each source taken out) costs more than the poll. The
  // next wait makes it.
  const bool setCurrent = !ts->pollsChanged && ts->epollFork == gForks.load(std::memory_order_relaxed);
  if ((timeoutMs != 0 || setCurrent) && EpollAndRun(ts, timeoutMs)) return;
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
    if (fds[i].revents) RunSource(ts, polls[i - 1], fds[i].revents);
  }
}

// Tries allowed between two waits: a client that always has its next
// request ready is served this many times in a row at most before the other
// sources are looked at.
constexpr uint32_t kTriesPerWait = 4;

// Calls the expected source's procedure (PW_ExpectPollSource) instead of a
// wait; true when it found something. The expectation is used up first, so
// that the procedure may set the next one.
bool TryExpected(ThreadState* ts) {
  const int fd = ts->expectFd;
  if (fd < 0) return false;
  ts->expectFd = -1;
  if (ts->tries >= kTriesPerWait) return false;
  ++ts->tries;
  PTK_WorkStart();
  return ts->expectProc(fd, ts->expectContext);
}

}  // namespace

// ---- send and post ---------------------------------------------------------------------------------

intptr_t PW_SendMessage(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The calling thread's state, compared by address: no reference count
  // changes hands on the common path, a window of this thread.
  thread_local ThreadState* const self = CurrentThread().get();
  std::shared_ptr<ThreadState> target;
  PW_ForeignSendProc foreign = nullptr;
  PW_WindowProc own = nullptr;
  {
    Guard g;
    WindowRec* w = Find(window);
    if (!w)
      foreign = T().foreignSend;
    else if (w->thread.get() == self)
      own = w->proc;
    else
      target = w->thread;
  }
  // A window of this thread: its procedure runs now, as it would from the
  // loop (the window was looked up once, for its thread and procedure).
  if (own) return own(window, message, wParam, lParam);
  if (!target) return foreign && window ? foreign(window, message, wParam, lParam) : 0;
  // A sent message reaches its procedure as its four values alone: the
  // time and pointer position a posted message carries are not taken (two
  // clock and input reads fewer on every request the engine serves).
  PW_Message m{};
  m.window = window;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  SentItem item;
  item.msg = m;
  std::unique_lock<std::recursive_mutex> lock(T().lock);
  target->sent.push_back(&item);
  target->sentCount.fetch_add(1, std::memory_order_release);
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
  // The clock is read for a wait with a limit only.
  const auto deadline = timeoutMs < 0 ? Clock::time_point{}
                                      : Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool waited = false;
  for (;;) {
    RunSent(ts.get());
    // A wait has just run the sources that were ready. Polling again at once
    // would find only what became ready while they ran: that is looked for
    // here only when a message is waiting (so that sources still run before
    // the messages that follow them), else the next wait finds it. A served
    // request then costs one poll, not two.
    // The look that finds nothing also says when the next timer is due.
    int64_t wait = -1;
    const bool skipped = waited && !Take(ts.get(), out, false, &wait);
    if (!skipped) {
      WaitAndRun(ts.get(), 0);
      RunSent(ts.get());
      if (Take(ts.get(), out, true, &wait)) return out->message != PWM_QUIT;
    }
    // Wait for input, a wake-up or the next timer. Waits are cut to 1 s so
    // that a replaced clock (tests) is looked at again; with the real clock
    // and no timer the wait has no limit, and the kernel arms no timer for
    // it.
    if (wait > 1000 || (wait < 0 && PIN_ClockReplaced())) wait = 1000;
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
      wait = wait < 0 ? left : std::min<int64_t>(wait, left);
    }
    // A source expected to be ready in a moment is tried before the wait:
    // what it found is run, and the loop looks for messages again.
    if (wait != 0 && TryExpected(ts.get())) {
      waited = true;
      continue;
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
  PTK_WorkStart();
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
  if (msg->message == PWM_DROPFILES && msg->window && !PW_IsWindow(msg->window)) {
    // Taken before its window was destroyed: nobody is left to release it.
    PW_DropMessageDiscarded(*msg);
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
      // The same source again (a server watches a connection anew after
      // each request) leaves the wait's set as it is.
      if (p.events != events || p.proc != proc) ts->pollsChanged = true, ts->pollsOnlyAdded = false;
      // Another owner's expectation does not carry over to the new one.
      if (ts->expectFd == fd && (p.proc != proc || p.context != context)) ts->expectFd = -1;
      p = PollRec{fd, events, proc, context};
      return true;
    }
  }
  // No wake-up: the sources are the calling thread's own, so it is not
  // blocked in a wait on the old set, and its next wait polls the new one.
  ts->polls.push_back(PollRec{fd, events, proc, context});
  ts->pollsChanged = true;
  return true;
}

bool PW_RemovePollSource(int fd) {
  auto ts = CurrentThread();
  Guard g;
  auto& polls = ts->polls;
  auto it = std::find_if(polls.begin(), polls.end(), [fd](const PollRec& p) { return p.fd == fd; });
  if (it == polls.end()) return false;
  polls.erase(it);
  ts->pollsChanged = true;
  ts->pollsOnlyAdded = false;
  if (ts->expectFd == fd) ts->expectFd = -1;
  return true;
}

bool PW_ExpectPollSource(int fd, PW_TryProc proc, void* context) {
  if (fd < 0 || !proc) return false;
  // The thread's own sources, read without the lock (see ThreadState).
  thread_local ThreadState* const self = CurrentThread().get();
  const auto& polls = self->polls;
  if (std::none_of(polls.begin(), polls.end(), [fd](const PollRec& p) { return p.fd == fd; }))
    return false;
  self->expectFd = fd;
  self->expectProc = proc;
  self->expectContext = context;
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
//
// The mapping follows the run folder: a process that outlives its run
// folder (the folder removed, or the environment pointed at another one, as
// a test program does for each of its engines) maps the counter of the
// folder in use now. A counter left mapped from a folder that is gone
// would hand out ids the processes of the new folder hand out too, and a
// window of this process would then share its id with another process's:
// drawing meant for the one would land in the other.
struct SessionCounterMap {
  std::string xdg, tmp;  // the environment the run folder was found from
  int fd = -1;           // the counter's file, kept open to see it removed
  uint32_t* word = nullptr;
};

std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool StillCurrent(const SessionCounterMap& m) {
  if (!m.word || m.xdg != EnvText("XDG_RUNTIME_DIR") || m.tmp != EnvText("TMPDIR")) return false;
  struct stat st {};
  return fstat(m.fd, &st) == 0 && st.st_nlink > 0;
}

// Under the window tables' lock.
uint32_t* SessionCounter() {
  static SessionCounterMap m;
  if (StillCurrent(m)) return m.word;
  if (m.word) munmap(m.word, 4096);
  if (m.fd >= 0) close(m.fd);
  m = SessionCounterMap{EnvText("XDG_RUNTIME_DIR"), EnvText("TMPDIR")};
  char folder[512];
  if (PRF_GetRunFolder(folder, sizeof(folder)) != kNoErr) return nullptr;
  char path[600];
  std::snprintf(path, sizeof(path), "%s/window-ids", folder);
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* p = MAP_FAILED;
  // Only grown, never cut: another process may have it mapped already.
  if (fstat(fd, &st) == 0 && (st.st_size >= 4096 || ftruncate(fd, 4096) == 0))
    p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  m.fd = fd;
  m.word = static_cast<uint32_t*>(p);
  return m.word;
}

}  // namespace

PW_Window PW_NewWindowId() {
  static uint32_t local = (static_cast<uint32_t>(getpid()) << 12) | 1u;
  Guard g;
  uint32_t* counter = SessionCounter();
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
  for (const PW_Message& m : ts->posted) PW_DropMessageDiscarded(m);
  ts->posted.clear();
  ts->timers.clear();
  ts->polls.clear();
  ts->pollsChanged = true;
  ts->pollsOnlyAdded = false;
  ts->expectFd = -1;
  ts->quit = false;
  ts->quitCode = 0;
}
