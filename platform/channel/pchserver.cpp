// pchserver.cpp: the server side of the channel: single instance, accepting
// same-user peers, serving requests one at a time, routing notifications.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/channel/pchannel.h"
#include "platform/channel/pchframe.h"
#include "platform/runfolder/prunfolder.h"
#include "platform/window/pwindow.h"

using namespace pch;

struct PCH_Connection {
  int fd = -1;
  int32_t pid = 0;
  bool dead = false;  // to be closed once no request is being served
  bool spoke = false;  // has sent a request
  int64_t lastActive = 0;  // accepted or last request, milliseconds (monotonic)
  int32_t progress = -2;  // the last progress sent for the request being served
  bool descriptorNext = false;  // the client said its next frame brings a descriptor
  // Answered busy while another request ran: its next request goes before
  // those of connections that were served meanwhile (see "turns" below).
  bool owed = false;
  bool deferred = false;  // waits, unwatched, while connections owed a turn take theirs
  bool endAfterResult = false;  // closed once its result has gone out
  // A result held after its handler returned (PCH_ServerHoldResult): its
  // token (0: none), the result and the reply, and whether the client gave
  // the request up meanwhile.
  uint64_t heldToken = 0;
  int32_t heldResult = 0;
  std::vector<uint8_t> heldReply;  // the reply, then the side reply's bytes
  uint32_t heldSideCount = 0;
  bool heldGivenUp = false;
  // Its request's handler is running (nested handlers serve others). A
  // hold released meanwhile (the work was done before the handler
  // returned) is only noted: the result goes out once, when the handler
  // returns, with the release's result in place of the handler's when it
  // replaced it.
  int handling = 0;
  bool releasedEarly = false;
  bool earlyReplace = false;
  int32_t earlyResult = 0;
  // Whole frames the socket could not take yet, oldest first.
  std::deque<std::vector<uint8_t>> queue;
  size_t queuedBytes = 0;
};

struct PCH_Server {
  int listenFd = -1;         // -1 once the server stopped taking clients
  int lockFd = -1;           // holds the name; -1 with listenFd
  int restFd = -1;           // timer that ends a rest of the listening socket
  int turnFd = -1;           // timer that ends the wait for connections owed a turn
  bool turnsOwed = false;    // that wait runs
  bool resting = false;      // out of descriptors: not accepting for a moment
  std::string path;
  std::vector<std::unique_ptr<PCH_Connection>> connections;
  std::unordered_map<uint32_t, PCH_Connection*> routes;  // control window -> connection
  PCH_RequestProc proc = nullptr;
  void* context = nullptr;
  PCH_KeepProc keep = nullptr;  // whether a client window holds documents
  void* keepContext = nullptr;
  bool serving = false;   // a request's handler is running
  bool attached = false;  // poll sources live in the UI thread's loop
  bool unwatched = false; // the sources are out of the loop for the handler's time
  std::vector<uint8_t> buffer;
};

namespace {

PCH_Server* gAttached = nullptr;  // the server that owns the foreign post hook
// The reply of the request being served (one at a time in a process).
bool gServing = false;
std::vector<uint8_t> gReply;
std::vector<uint8_t> gSideReply;
std::vector<uint8_t> gNotifySide;  // what notifications carry (PCH_ServerSetNotifySide)
int gRequestFd = -1;  // the descriptor passed with the request being served
// The request being served and whether its client gave it up (for
// PCH_ServerKeepBusy); a frame read meanwhile goes to a buffer of its own.
PCH_Server* gServingServer = nullptr;
PCH_Connection* gServingConnection = nullptr;
bool gServingCancelled = false;
std::vector<uint8_t> gBusyBuffer;
// The handler asked to hold its result (PCH_ServerHoldResult); the tokens.
bool gHoldAsked = false;
uint64_t gLastToken = 0;

// A send of a result that takes this long was interrupted, and the client
// most likely ran meanwhile (ServeOne): a plain send takes a fraction of it
// (0.2-1 us here), one during which the client runs a round trip of the
// socket (2-5 us).
constexpr std::chrono::nanoseconds kClientRan{1500};

void OnListenReady(int fd, short revents, void* context);
void OnConnectionReady(int fd, short revents, void* context);
bool TryConnection(int fd, void* context);
void OnRestOver(int fd, short revents, void* context);
void OnTurnOver(int fd, short revents, void* context);

// A connection with queued frames waits to be writable and is not read:
// a client that does not take its results sends no more requests through.
short EventsOf(const PCH_Connection* c) { return c->queue.empty() ? POLLIN : POLLOUT; }

void WatchAll(PCH_Server* s, bool on) {
  if (!s->attached) return;
  if (!on) {
    if (s->listenFd >= 0) PW_RemovePollSource(s->listenFd);
    PW_RemovePollSource(s->restFd);
    PW_RemovePollSource(s->turnFd);
    for (auto& c : s->connections) PW_RemovePollSource(c->fd);
    return;
  }
  if (s->resting)
    PW_AddPollSource(s->restFd, POLLIN, OnRestOver, s);
  else if (s->listenFd >= 0)
    PW_AddPollSource(s->listenFd, POLLIN, OnListenReady, s);
  if (s->turnsOwed) PW_AddPollSource(s->turnFd, POLLIN, OnTurnOver, s);
  for (auto& c : s->connections)
    if (!c->dead && !c->deferred) PW_AddPollSource(c->fd, EventsOf(c.get()), OnConnectionReady, s);
}

void WatchConnection(PCH_Server* s, PCH_Connection* c) {
  if (s->attached && !s->unwatched && !c->dead && !c->deferred)
    PW_AddPollSource(c->fd, EventsOf(c), OnConnectionReady, s);
}

// ---- turns ------------------------------------------------------------------
//
// A request that comes while another runs long is answered busy, and its
// client asks again after a pause (a few to a hundred milliseconds). A
// client that asks back to back (clicks, each a long draw) has its next
// request in within a few milliseconds of its result, so the one answered
// busy would meet the next long request, and the next, for ever: a control
// connecting beside a person clicking never got in. So a connection
// answered busy is owed a turn: until it has asked again, or for
// kTurnWaitMs after the last busy answer or the end of a request while one
// is owed, the requests of the others wait in their sockets (their
// connections unwatched), and the owed ones are served first.
constexpr int kTurnWaitMs = 200;

bool AnyOwed(const PCH_Server* s) {
  for (const auto& c : s->connections)
    if (c->owed && !c->dead) return true;
  return false;
}

// Starts (or starts anew) the wait for the connections owed a turn.
void AwaitOwedTurns(PCH_Server* s) {
  if (s->turnFd < 0) return;
  itimerspec t{};
  t.it_value.tv_nsec = static_cast<long>(kTurnWaitMs) * 1000000L;
  if (timerfd_settime(s->turnFd, 0, &t, nullptr) != 0) return;
  if (!s->turnsOwed && s->attached && !s->unwatched)
    PW_AddPollSource(s->turnFd, POLLIN, OnTurnOver, s);
  s->turnsOwed = true;
}

// The owed have had their turns, or did not come back in time: everyone
// is served as before.
void EndTurns(PCH_Server* s) {
  if (s->turnsOwed) {
    itimerspec off{};
    timerfd_settime(s->turnFd, 0, &off, nullptr);
    uint64_t ticks;
    while (read(s->turnFd, &ticks, sizeof(ticks)) > 0) {
    }
    if (s->attached && !s->unwatched) PW_RemovePollSource(s->turnFd);
    s->turnsOwed = false;
  }
  for (auto& c : s->connections) {
    c->owed = false;
    if (!c->deferred) continue;
    c->deferred = false;
    WatchConnection(s, c.get());
  }
}

// Whether the connection's request must wait for those owed a turn; it is
// then unwatched until they have had theirs.
bool WaitsItsTurn(PCH_Server* s, PCH_Connection* c) {
  if (!s->turnsOwed || c->owed) return false;
  if (!AnyOwed(s)) {
    EndTurns(s);
    return false;
  }
  if (!c->deferred && s->attached && !s->unwatched) PW_RemovePollSource(c->fd);
  c->deferred = true;
  return true;
}

// The sources stay in the loop while a handler runs: taking them out and
// back for every request cost more than the request. Only when a handler
// pumps messages and the loop finds one of them ready (which it would then
// find again and again) are they taken out, until the handler returns.
void UnwatchWhileServing(PCH_Server* s) {
  if (s->unwatched) return;
  WatchAll(s, false);
  s->unwatched = true;
}

enum class Sent { kAll, kWouldBlock, kGone };

constexpr int kNoWait = MSG_NOSIGNAL | MSG_DONTWAIT;

// Runs sendOnce (which sends a whole frame once, sets *bytes to its size
// and returns what send returns) until no signal cuts it short.
template <class SendOnce>
Sent TrySendWith(SendOnce sendOnce) {
  for (;;) {
    size_t bytes = 0;
    ssize_t n = sendOnce(&bytes);
    if (n >= 0) return static_cast<size_t>(n) == bytes ? Sent::kAll : Sent::kGone;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? Sent::kWouldBlock : Sent::kGone;
  }
}

// A queued frame, whole.
Sent TrySend(int fd, const std::vector<uint8_t>& frame) {
  return TrySendWith([&](size_t* bytes) {
    *bytes = frame.size();
    return send(fd, frame.data(), frame.size(), kNoWait);
  });
}

// One frame straight from its parts.
Sent TrySendParts(int fd, uint32_t type, uint32_t kind, const uint8_t* a, uint32_t countA,
                  const uint8_t* b, uint32_t countB) {
  return TrySendWith([&](size_t* bytes) {
    return SendFrameOnce(fd, type, kind, a, countA, b, countB, -1, kNoWait, bytes);
  });
}

// Sends what the queue holds, oldest first, as far as the socket takes it.
void Flush(PCH_Server* s, PCH_Connection* c) {
  while (!c->queue.empty() && !c->dead) {
    Sent r = TrySend(c->fd, c->queue.front());
    if (r == Sent::kWouldBlock) break;
    if (r == Sent::kGone) {
      Log(16, "channel: process %d left before its results", c->pid);
      c->dead = true;
      break;
    }
    c->queuedBytes -= c->queue.front().size();
    c->queue.pop_front();
  }
  if (c->queue.empty() && c->endAfterResult) c->dead = true;
  WatchConnection(s, c);
}

// Sends one frame without waiting: straight out when nothing is queued and
// the socket takes it, else behind the queue. False when the connection is
// gone or has just been dropped for a queue past its bound.
bool Deliver(PCH_Server* s, PCH_Connection* c, uint32_t type, uint32_t kind, const uint8_t* a,
             uint32_t countA, const uint8_t* b, uint32_t countB) {
  if (c->dead) return false;
  if (c->queue.empty()) {
    Sent r = TrySendParts(c->fd, type, kind, a, countA, b, countB);
    if (r == Sent::kAll) return true;
    if (r == Sent::kGone) {
      Log(16, "channel: process %d left before its results", c->pid);
      c->dead = true;
      return false;
    }
  }
  std::vector<uint8_t> frame(kHeaderSize + countA + countB);
  PutU32(frame.data(), type);
  PutU32(frame.data() + 4, kind);
  PutU32(frame.data() + 8, countA + countB);
  if (countA) std::memcpy(frame.data() + kHeaderSize, a, countA);
  if (countB) std::memcpy(frame.data() + kHeaderSize + countA, b, countB);
  if (c->queuedBytes + frame.size() > PCH_MAX_QUEUED) {
    Log(1, "channel: dropped process %d, which left %zu bytes of results and notifications unread",
        c->pid, c->queuedBytes);
    c->dead = true;
    return false;
  }
  c->queuedBytes += frame.size();
  c->queue.push_back(std::move(frame));
  WatchConnection(s, c);
  return true;
}

// Stops accepting for PCH_ACCEPT_REST_MS: a listening socket that stays
// readable while accept fails would otherwise wake the loop without end.
void Rest(PCH_Server* s) {
  if (s->resting || s->restFd < 0) return;
  itimerspec t{};
  t.it_value.tv_nsec = static_cast<long>(PCH_ACCEPT_REST_MS) * 1000000L;
  if (timerfd_settime(s->restFd, 0, &t, nullptr) != 0) return;
  Log(1, "channel: out of file descriptors, not accepting for %d ms", PCH_ACCEPT_REST_MS);
  s->resting = true;
  if (s->attached && !s->unwatched) {
    PW_RemovePollSource(s->listenFd);
    PW_AddPollSource(s->restFd, POLLIN, OnRestOver, s);
  }
}

void EndRest(PCH_Server* s) {
  uint64_t ticks;
  while (read(s->restFd, &ticks, sizeof(ticks)) > 0) {
  }
  s->resting = false;
  if (s->attached && !s->unwatched) {
    PW_RemovePollSource(s->restFd);
    if (s->listenFd >= 0) PW_AddPollSource(s->listenFd, POLLIN, OnListenReady, s);
  }
}

void Sweep(PCH_Server* s) {
  if (s->serving) return;
  // Runs after every request: most find nothing dead, and leave the routes
  // unwalked.
  if (std::none_of(s->connections.begin(), s->connections.end(),
                   [](const auto& c) { return c->dead; }))
    return;
  for (auto it = s->routes.begin(); it != s->routes.end();)
    it = it->second->dead ? s->routes.erase(it) : std::next(it);
  auto& list = s->connections;
  for (auto& c : list) {
    if (!c->dead) continue;
    if (s->attached) PW_RemovePollSource(c->fd);
    close(c->fd);
    c->fd = -1;
  }
  list.erase(std::remove_if(list.begin(), list.end(), [](auto& c) { return c->fd < 0; }),
             list.end());
  // An owed connection that went owes the others nothing.
  if (s->turnsOwed && !AnyOwed(s)) EndTurns(s);
}

// Idle times rank connections for eviction and go into a log line: the
// coarse clock (a few milliseconds) is plenty, and reading it on every
// request costs a fraction of the precise one.
int64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

// What the connection's socket holds now, without waiting.
enum class Pending { kNothing, kRequest, kGone };
Pending PendingOn(const PCH_Connection* c) {
  pollfd p{c->fd, POLLIN, 0};
  if (poll(&p, 1, 0) != 1) return Pending::kNothing;
  if (p.revents & (POLLHUP | POLLERR)) return Pending::kGone;
  return (p.revents & POLLIN) ? Pending::kRequest : Pending::kNothing;
}

// Whether one of the windows the connection's requests named holds
// something on the server (a control's documents), which would be lost
// with the connection.
bool HoldsSomething(const PCH_Server* s, const PCH_Connection* c) {
  if (!s->keep) return false;
  for (const auto& [window, owner] : s->routes)
    if (owner == c && s->keep(s->keepContext, window)) return true;
  return false;
}

// The table is full and a peer knocks: a connection whose peer has gone, or
// else the one idle longest, gives its place (one that never sent a request
// before any that did). A connection with a request waiting or results still
// queued is not idle: a control that has just connected and sent its
// handshake keeps its place, and so does the one whose long request is being
// served (PCH_ServerKeepBusy accepts meanwhile). Nor does a control that
// holds documents give its place, however long it has been idle: a person
// may look at a drawing for an hour. False when none can go; the newcomer
// is then refused.
bool EvictIdle(PCH_Server* s) {
  PCH_Connection* victim = nullptr;
  for (auto& c : s->connections) {
    if (c->dead || !c->queue.empty() || c.get() == gServingConnection || c->heldToken) continue;
    const Pending p = PendingOn(c.get());
    if (p == Pending::kGone) {
      victim = c.get();
      break;
    }
    if (p == Pending::kRequest || HoldsSomething(s, c.get())) continue;
    if (!victim || (victim->spoke && !c->spoke) ||
        (victim->spoke == c->spoke && c->lastActive < victim->lastActive))
      victim = c.get();
  }
  if (!victim) return false;
  Log(1,
      "channel: %d clients are connected: closed the connection of process %d, idle for %lld ms%s",
      PCH_MAX_CONNECTIONS, victim->pid, static_cast<long long>(NowMs() - victim->lastActive),
      victim->spoke ? "" : " without a request");
  victim->dead = true;
  Sweep(s);
  return true;
}

void Accept(PCH_Server* s) {
  if (s->listenFd < 0) return;
  for (;;) {
    int fd = accept4(s->listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) Rest(s);
      return;  // EAGAIN: nothing more waiting
    }
    int32_t pid = 0;
    uint32_t uid = 0;
    if (!PeerCredentials(fd, &pid, &uid) || uid != geteuid()) {
      Log(1, "channel: refused a peer of user %u (process %d)", uid, pid);
      close(fd);
      continue;
    }
    if (PCH_ServerConnectionCount(s) >= PCH_MAX_CONNECTIONS && !EvictIdle(s)) {
      Log(1,
          "channel: refused process %d: all %d places are held by clients with documents open or "
          "requests under way",
          pid, PCH_MAX_CONNECTIONS);
      // Told why before the connection closes, so that its control can say
      // it rather than report an engine that went away.
      size_t bytes = 0;
      SendFrameOnce(fd, kFrameRefused, PCH_MAX_CONNECTIONS, nullptr, 0, nullptr, 0, -1, kNoWait,
                    &bytes);
      close(fd);
      continue;
    }
    TuneSocket(fd);
    auto c = std::make_unique<PCH_Connection>();
    c->fd = fd;
    c->pid = pid;
    c->lastActive = NowMs();
    if (s->attached && !s->unwatched) PW_AddPollSource(fd, POLLIN, OnConnectionReady, s);
    s->connections.push_back(std::move(c));
  }
}

// Kinds whose record starts with the sender's window: channel requests of the
// 0xF000 range and the header-only disconnect and close. 9999, the handed-over
// command line, is text.
bool KindNamesWindow(uint32_t kind) {
  return kind == 2 || kind == 3 || ((kind & 0xF000) && kind != 9999);
}

// A request came on the connection: it is active, and the window its
// record names (for the kinds that name one) routes notifications to it.
void NoteRequest(PCH_Server* s, PCH_Connection* c, const Frame& f) {
  c->spoke = true;
  c->lastActive = NowMs();
  if (KindNamesWindow(f.kind) && f.count >= 4) {
    uint32_t window = GetU32(f.data);
    if (window) s->routes[window] = c;
  }
}

// Reads one frame from the connection without waiting and serves it; false
// when none was there.
bool ServeOne(PCH_Server* s, PCH_Connection* c) {
  Frame f;
  // Room for a descriptor only where the client said one comes: a plain
  // receive otherwise.
  RecvStatus st = RecvFrame(c->fd, s->buffer, &f, 0, nullptr, c->descriptorNext);
  if (st == RecvStatus::kTimedOut) return false;
  c->descriptorNext = st == RecvStatus::kFrame && f.type == kFrameDescriptorNext;
  // A cancel of a request whose result is held gives it up; one that came
  // after its request's result has nothing to give up.
  if (st == RecvStatus::kFrame && f.type == kFrameCancel && c->heldToken) c->heldGivenUp = true;
  if (st == RecvStatus::kFrame && (f.type == kFrameCancel || c->descriptorNext)) return true;
  if (st == RecvStatus::kFrame && c->heldToken) {
    // A client sends its next request only after the result of the last.
    Log(1, "channel: process %d sent a request before its held result came", c->pid);
    c->dead = true;
    return true;
  }
  if (st == RecvStatus::kMalformed || (st == RecvStatus::kFrame && f.type != kFrameRequest)) {
    Log(1, "channel: refused a malformed or truncated frame from process %d", c->pid);
    c->dead = true;
    return true;
  }
  if (st != RecvStatus::kFrame) {
    c->dead = true;
    return true;
  }
  NoteRequest(s, c, f);
  c->owed = false;  // this is its turn
  // The handler may pump messages; no other request is read meanwhile.
  // The request stays in the receive buffer, taken from the server for the
  // handler's time: a handler that pumps may serve a nested request, which
  // then receives into a buffer of its own.
  std::vector<uint8_t> data;
  data.swap(s->buffer);
  s->serving = true;
  bool outer = !gServing;  // a handler that pumps may serve another server
  std::vector<uint8_t> saved, savedSide;
  if (outer) {
    gServing = true;
  } else {
    saved.swap(gReply);
    savedSide.swap(gSideReply);
  }
  gReply.clear();
  gSideReply.clear();
  const int savedFd = gRequestFd;
  gRequestFd = f.fd;
  PCH_Server* savedServer = gServingServer;
  PCH_Connection* savedConnection = gServingConnection;
  const bool savedCancelled = gServingCancelled;
  gServingServer = s;
  gServingConnection = c;
  gServingCancelled = false;
  c->progress = -2;
  const bool savedHoldAsked = gHoldAsked;
  gHoldAsked = false;
  c->releasedEarly = false;
  ++c->handling;
  int32_t result = s->proc ? s->proc(s->context, c, f.kind, f.data, f.count) : 0;
  --c->handling;
  // Held, unless the work was done before the handler returned (and then
  // its release's result is the answer when it replaced the handler's). A
  // hold taken again after such a release stands.
  const bool hold = gHoldAsked && !c->dead && c->heldToken != 0;
  if (!hold && c->releasedEarly && c->earlyReplace) result = c->earlyResult;
  c->releasedEarly = false;
  gHoldAsked = savedHoldAsked;
  gServingServer = savedServer;
  gServingConnection = savedConnection;
  gServingCancelled = savedCancelled;
  if (s->buffer.capacity() < data.capacity()) s->buffer.swap(data);
  if (gRequestFd >= 0) close(gRequestFd);
  gRequestFd = savedFd;
  std::vector<uint8_t> reply, side;
  reply.swap(gReply);
  side.swap(gSideReply);
  if (outer) {
    gServing = false;
  } else {
    gReply.swap(saved);
    gSideReply.swap(savedSide);
  }
  // The side reply rides at the end of the result's bytes, its count in the
  // frame's kind word.
  const auto sideCount = static_cast<uint32_t>(side.size());
  reply.insert(reply.end(), side.begin(), side.end());
  s->serving = false;
  // Those answered busy meanwhile, or still owed, have their turns next.
  if (s->turnsOwed) {
    if (AnyOwed(s))
      AwaitOwedTurns(s);
    else
      EndTurns(s);
  }
  if (hold) {
    c->heldResult = result;
    c->heldReply.swap(reply);
    c->heldSideCount = sideCount;
    if (s->unwatched) {
      s->unwatched = false;
      WatchAll(s, true);
    }
    return true;
  }
  uint8_t bytes[4];
  PutU32(bytes, static_cast<uint32_t>(result));
  const auto sending = std::chrono::steady_clock::now();
  Deliver(s, c, kFrameResult, sideCount, bytes, 4, reply.data(), static_cast<uint32_t>(reply.size()));
  // A connection the handler ended goes once its result is out (a queued
  // result first goes out through Flush).
  if (c->endAfterResult && c->queue.empty()) c->dead = true;
  const bool clientRan = std::chrono::steady_clock::now() - sending >= kClientRan;
  if (s->unwatched) {
    s->unwatched = false;
    WatchAll(s, true);
  }
  // A send that took as long as a round trip was interrupted, most often by
  // the client itself, woken on this processor by its result: it has then
  // read the result and sent its next request already, and the loop reads
  // that at once instead of waiting for it (one system call fewer). A quick
  // send left the client still to run: a read now would find nothing, and
  // the loop waits as usual. Not while another request's handler runs, nor
  // for a connection whose results wait to go out.
  if (clientRan && s->attached && !gServing && !c->dead && c->queue.empty() && !s->turnsOwed)
    PW_ExpectPollSource(c->fd, TryConnection, s);
  return true;
}

void OnListenReady(int, short, void* context) {
  auto* s = static_cast<PCH_Server*>(context);
  if (s->serving)
    UnwatchWhileServing(s);
  else
    Accept(s);
}

// One ready connection: queued frames go out first; a request is read only
// from a connection with nothing queued.
void ServeReady(PCH_Server* s, PCH_Connection* c, short revents) {
  if (!c->queue.empty()) {
    if (revents & (POLLERR | POLLHUP)) {
      c->dead = true;
      return;
    }
    if (revents & POLLOUT) Flush(s, c);
    return;
  }
  if ((revents & (POLLIN | POLLERR | POLLHUP)) && !WaitsItsTurn(s, c)) ServeOne(s, c);
}

void OnConnectionReady(int fd, short revents, void* context) {
  auto* s = static_cast<PCH_Server*>(context);
  if (s->serving) {
    UnwatchWhileServing(s);
    return;
  }
  for (auto& c : s->connections)
    if (c->fd == fd && !c->dead) {
      ServeReady(s, c.get(), revents);
      break;
    }
  Sweep(s);
}

// The expected request of a client that has just had its result
// (ServeOne); false when it has not come yet.
bool TryConnection(int fd, void* context) {
  auto* s = static_cast<PCH_Server*>(context);
  if (s->serving) return false;
  bool served = false;
  for (auto& c : s->connections)
    if (c->fd == fd && !c->dead && c->queue.empty()) {
      served = !WaitsItsTurn(s, c.get()) && ServeOne(s, c.get());
      break;
    }
  Sweep(s);
  return served;
}

void OnRestOver(int, short, void* context) {
  auto* s = static_cast<PCH_Server*>(context);
  if (s->serving)
    UnwatchWhileServing(s);
  else
    EndRest(s);
}

void OnTurnOver(int, short, void* context) {
  auto* s = static_cast<PCH_Server*>(context);
  if (s->serving)
    UnwatchWhileServing(s);
  else
    EndTurns(s);
}

// A request that came while another one is served: answered at once with
// the busy result, its handler not run.
void AnswerBusy(PCH_Server* s, PCH_Connection* c, int32_t busyResult, const uint8_t* reply,
                uint32_t replyCount) {
  Frame f;
  RecvStatus st = RecvFrame(c->fd, gBusyBuffer, &f, 0, nullptr, c->descriptorNext);
  if (f.fd >= 0) close(f.fd), f.fd = -1;
  if (st == RecvStatus::kTimedOut) return;
  c->descriptorNext = st == RecvStatus::kFrame && f.type == kFrameDescriptorNext;
  if (st == RecvStatus::kFrame && (f.type == kFrameCancel || c->descriptorNext)) return;
  if (st != RecvStatus::kFrame || f.type != kFrameRequest) {
    if (st != RecvStatus::kClosed)
      Log(1, "channel: refused a malformed or truncated frame from process %d", c->pid);
    c->dead = true;
    return;
  }
  NoteRequest(s, c, f);
  c->owed = true;
  if (c->deferred) {
    c->deferred = false;
    WatchConnection(s, c);
  }
  AwaitOwedTurns(s);
  uint8_t bytes[4];
  PutU32(bytes, static_cast<uint32_t>(busyResult));
  Deliver(s, c, kFrameResult, 0, bytes, 4, reply, replyCount);
}

// Whether the client whose request is served gave it up: a cancel frame
// waits (it is taken), or the client hung up. Another request it sent
// ahead stays for after this one.
bool AskingClientCancelled(PCH_Connection* c, short revents) {
  if (revents & (POLLHUP | POLLERR)) return true;
  if (!(revents & POLLIN)) return false;
  uint8_t head[kHeaderSize];
  const ssize_t n = recv(c->fd, head, sizeof(head), MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return true;
  if (n < static_cast<ssize_t>(kHeaderSize) || GetU32(head) != kFrameCancel) return false;
  recv(c->fd, head, sizeof(head), MSG_DONTWAIT);
  return true;
}

bool ForeignPost(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return gAttached && PCH_ServerNotify(gAttached, window, message, static_cast<uint32_t>(wParam),
                                       static_cast<int32_t>(lParam));
}

}  // namespace

int PCH_ServerOpen(const char* className, PCH_Server** out) {
  if (!className || !*className || std::strchr(className, '/')) return kErrBadArg;
  char folder[512];
  int status = PRF_GetRunFolder(folder, sizeof(folder));
  if (status != kNoErr) return status;
  std::string path = std::string(folder) + "/" + className;
  return PCH_ServerOpenAt(path.c_str(), out);
}

namespace {

// Takes the name: the lock, then the socket bound at the path. 0 and both
// descriptors, 1 when another live server holds the lock, else the failure.
int TakeName(const char* socketPath, int* lockOut, int* listenOut) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(socketPath) >= sizeof(addr.sun_path)) return kErrBadArg;
  std::strcpy(addr.sun_path, socketPath);
  std::string lockPath = std::string(socketPath) + ".lock";
  int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) return kErrOpenAccess;
  // The lock is held while the server takes clients: whoever holds it owns
  // the name.
  if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    close(lockFd);
    return errno == EWOULDBLOCK ? 1 : kErrOpenAccess;
  }
  unlink(socketPath);  // a leftover of a server that died
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    close(lockFd);
    return kErrOpen;
  }
  mode_t old = umask(0077);
  int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  umask(old);
  if (bound != 0 || listen(fd, 32) != 0) {
    close(fd);
    close(lockFd);
    return kErrOpen;
  }
  *lockOut = lockFd;
  *listenOut = fd;
  return kNoErr;
}

}  // namespace

int PCH_ServerOpenAt(const char* socketPath, PCH_Server** out) {
  if (!out || !socketPath) return kErrBadArg;
  *out = nullptr;
  int lockFd = -1, fd = -1;
  if (const int status = TakeName(socketPath, &lockFd, &fd); status != kNoErr) return status;
  auto* s = new PCH_Server;
  s->listenFd = fd;
  s->lockFd = lockFd;
  // Made now: when the rest is needed there is no descriptor left to make it.
  s->restFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  s->turnFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  s->path = socketPath;
  *out = s;
  return kNoErr;
}

void PCH_ServerClose(PCH_Server* server) {
  if (!server) return;
  if (gAttached == server) {
    PW_SetForeignHooks(nullptr, nullptr);
    gAttached = nullptr;
  }
  if (server->attached) {
    server->serving = false;
    WatchAll(server, false);
  }
  for (auto& c : server->connections) close(c->fd);
  PCH_ServerStopListening(server);
  if (server->restFd >= 0) close(server->restFd);
  if (server->turnFd >= 0) close(server->turnFd);
  delete server;
}

void PCH_ServerStopListening(PCH_Server* server) {
  if (!server || server->listenFd < 0) return;
  if (server->attached && !server->unwatched) {
    PW_RemovePollSource(server->listenFd);
    if (server->resting) PW_RemovePollSource(server->restFd);
  }
  if (server->resting) {
    itimerspec off{};
    timerfd_settime(server->restFd, 0, &off, nullptr);
    server->resting = false;
  }
  // The name goes while the lock is still held: a server that takes the
  // lock next binds a name of its own, which this one never unlinks.
  unlink(server->path.c_str());
  close(server->listenFd);  // peers not accepted yet find their connection reset
  server->listenFd = -1;
  close(server->lockFd);  // drops the lock last, after the name is gone
  server->lockFd = -1;
}

bool PCH_ServerListenAgain(PCH_Server* server) {
  if (!server) return false;
  if (server->listenFd >= 0) return true;
  if (TakeName(server->path.c_str(), &server->lockFd, &server->listenFd) != kNoErr) return false;
  if (server->attached && !server->unwatched)
    PW_AddPollSource(server->listenFd, POLLIN, OnListenReady, server);
  return true;
}

bool PCH_ServerListening(const PCH_Server* server) { return server && server->listenFd >= 0; }

void PCH_ServerSetHandler(PCH_Server* server, PCH_RequestProc proc, void* context) {
  if (!server) return;
  server->proc = proc;
  server->context = context;
}

void PCH_ServerSetKeepProc(PCH_Server* server, PCH_KeepProc proc, void* context) {
  if (!server) return;
  server->keep = proc;
  server->keepContext = context;
}

void PCH_ServerAttachToLoop(PCH_Server* server) {
  if (!server || server->attached) return;
  server->attached = true;
  WatchAll(server, true);
  gAttached = server;
  PW_SetForeignHooks(nullptr, ForeignPost);
}

void PCH_ServerPoll(PCH_Server* server, int32_t timeoutMs) {
  if (!server || server->serving) return;
  std::vector<pollfd> fds;
  // While resting, the timer stands in for the listening socket (and a
  // server that stopped listening has neither: poll passes over -1).
  fds.push_back(server->resting ? pollfd{server->restFd, POLLIN, 0}
                                : pollfd{server->listenFd, POLLIN, 0});
  // The turn's timer stands second, -1 (passed over) when no turn is owed.
  fds.push_back(pollfd{server->turnsOwed ? server->turnFd : -1, POLLIN, 0});
  for (auto& c : server->connections)
    if (!c->dead && !c->deferred) fds.push_back(pollfd{c->fd, EventsOf(c.get()), 0});
  if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
  if (fds[0].revents) {
    if (server->resting)
      EndRest(server);
    else
      Accept(server);
  }
  if (fds[1].revents) EndTurns(server);
  for (size_t i = 2; i < fds.size(); ++i) {
    if (!fds[i].revents) continue;
    for (auto& c : server->connections)
      if (c->fd == fds[i].fd && !c->dead) {
        ServeReady(server, c.get(), fds[i].revents);
        break;
      }
  }
  Sweep(server);
}

bool PCH_ServerNotify(PCH_Server* server, uint32_t window, uint32_t message, uint32_t wParam,
                      int32_t lParam) {
  if (!server) return false;
  auto it = server->routes.find(window);
  if (it == server->routes.end() || it->second->dead) return false;
  uint8_t bytes[kNotifySize];
  PutU32(bytes, window);
  PutU32(bytes + 4, 0);
  PutU32(bytes + 8, wParam);
  PutU32(bytes + 12, static_cast<uint32_t>(lParam));
  return Deliver(server, it->second, kFrameNotify, message, bytes, kNotifySize, gNotifySide.data(),
                 static_cast<uint32_t>(gNotifySide.size()));
}

bool PCH_ServerKeepBusy(int32_t permille, int32_t busyResult, const void* busyReply,
                        uint32_t replyCount) {
  // Long work the loop started on its own (a paint) has no asking client:
  // the requests that come meanwhile are answered busy all the same.
  PCH_Server* s = gServingServer ? gServingServer : gAttached;
  PCH_Connection* asking = gServingConnection;
  if (!s || (!asking && s->serving)) return true;
  if (replyCount > PCH_MAX_REPLY || (replyCount && !busyReply)) replyCount = 0;
  if (asking && !asking->dead && !gServingCancelled && permille != asking->progress) {
    uint8_t bytes[kProgressSize];
    PutU32(bytes, static_cast<uint32_t>(permille));
    if (Deliver(s, asking, kFrameProgress, 0, bytes, kProgressSize, nullptr, 0))
      asking->progress = permille;
  }
  std::vector<pollfd> fds;
  fds.push_back(s->resting ? pollfd{s->restFd, POLLIN, 0} : pollfd{s->listenFd, POLLIN, 0});
  for (auto& c : s->connections) {
    if (c->dead) continue;
    short events = EventsOf(c.get());
    if (c.get() == asking) events = POLLIN | (c->queue.empty() ? 0 : POLLOUT);
    fds.push_back(pollfd{c->fd, events, 0});
  }
  if (poll(fds.data(), fds.size(), 0) > 0) {
    if (fds[0].revents) {
      if (s->resting)
        EndRest(s);
      else
        Accept(s);
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      const short revents = fds[i].revents;
      if (!revents) continue;
      PCH_Connection* c = nullptr;
      for (auto& each : s->connections)
        if (each->fd == fds[i].fd && !each->dead) c = each.get();
      if (!c) continue;
      if (c == asking) {
        if ((revents & POLLOUT) && !c->queue.empty()) Flush(s, c);
        if (!gServingCancelled && AskingClientCancelled(c, revents)) gServingCancelled = true;
        continue;
      }
      if (c->heldToken) {
        if ((revents & POLLOUT) && !c->queue.empty()) Flush(s, c);
        if (!c->heldGivenUp && AskingClientCancelled(c, revents)) c->heldGivenUp = true;
        continue;
      }
      if (!c->queue.empty()) {
        if (revents & (POLLERR | POLLHUP)) c->dead = true;
        else if (revents & POLLOUT) Flush(s, c);
        continue;
      }
      if (revents & (POLLIN | POLLERR | POLLHUP))
        AnswerBusy(s, c, busyResult, static_cast<const uint8_t*>(busyReply), replyCount);
    }
  }
  if (!asking) {
    Sweep(s);
    return true;
  }
  // A client that left (its progress could not be sent) gave up too.
  if (asking->dead) gServingCancelled = true;
  return !gServingCancelled;
}

namespace {

PCH_Connection* HeldConnection(uint64_t token) {
  if (!token || !gAttached) return nullptr;
  for (auto& c : gAttached->connections)
    if (c->heldToken == token) return c.get();
  return nullptr;
}

}  // namespace

uint64_t PCH_ServerHoldResult() {
  PCH_Connection* c = gServingConnection;
  if (!c || c->heldToken || gServingServer != gAttached) return 0;
  gHoldAsked = true;
  c->heldToken = ++gLastToken;
  c->heldGivenUp = false;
  return c->heldToken;
}

void PCH_ServerReleaseResult(uint64_t token, bool replace, int32_t result) {
  PCH_Connection* c = HeldConnection(token);
  if (!c) return;
  c->heldToken = 0;
  if (c->handling > 0) {
    // Its handler has not returned yet: the result goes out then, once.
    c->releasedEarly = true;
    c->earlyReplace = replace;
    c->earlyResult = result;
    return;
  }
  if (replace) c->heldResult = result;
  uint8_t bytes[4];
  PutU32(bytes, static_cast<uint32_t>(c->heldResult));
  Deliver(gAttached, c, kFrameResult, c->heldSideCount, bytes, 4, c->heldReply.data(),
          static_cast<uint32_t>(c->heldReply.size()));
  c->heldReply.clear();
  c->heldReply.shrink_to_fit();
  c->heldSideCount = 0;
  if (c->endAfterResult && c->queue.empty()) c->dead = true;
  Sweep(gAttached);
}

bool PCH_ServerHeldGivenUp(uint64_t token) {
  PCH_Connection* c = HeldConnection(token);
  if (!c || c->dead || c->heldGivenUp) return true;
  // A client that hung up while the loop had nothing else to read.
  if (c->queue.empty() && PendingOn(c) == Pending::kGone) c->heldGivenUp = true;
  return c->heldGivenUp;
}

int PCH_TakeRequestFd() {
  const int fd = gRequestFd;
  gRequestFd = -1;
  return fd;
}

void PCH_ServerSetReply(const void* data, uint32_t count) {
  if (!gServing || count > PCH_MAX_REPLY || (count && !data)) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  gReply.assign(bytes, bytes + count);
}

void PCH_ServerSetNotifySide(const void* data, uint32_t count) {
  if (count > PCH_MAX_SIDE_REPLY || (count && !data)) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  gNotifySide.assign(bytes, bytes + count);
}

void PCH_ServerSetSideReply(const void* data, uint32_t count) {
  if (!gServing || count > PCH_MAX_SIDE_REPLY || (count && !data)) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  gSideReply.assign(bytes, bytes + count);
}

int PCH_ServerOtherClients() {
  PCH_Server* s = gServingServer;
  if (!s) return 0;
  int n = 0;
  for (auto& c : s->connections) {
    if (c->dead || c.get() == gServingConnection) continue;
    // A peer that has hung up and is not swept yet holds nothing.
    if (c->queue.empty() && PendingOn(c.get()) == Pending::kGone) continue;
    ++n;
  }
  return n;
}

bool PCH_ServerWindowOfAsker(uint32_t window) {
  PCH_Server* s = gServingServer;
  if (!s || !gServingConnection || !window) return false;
  auto it = s->routes.find(window);
  return it != s->routes.end() && it->second == gServingConnection;
}

void PCH_ServerEndAsker() {
  if (gServingConnection) gServingConnection->endAfterResult = true;
}

int32_t PCH_ConnectionPeerPid(const PCH_Connection* connection) {
  return connection ? connection->pid : 0;
}

int PCH_ServerConnectionCount(const PCH_Server* server) {
  if (!server) return 0;
  int n = 0;
  for (auto& c : server->connections) n += c->dead ? 0 : 1;
  return n;
}
