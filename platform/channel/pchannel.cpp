// pchannel.cpp: frames on the socket, and the client side.
#include "platform/channel/pchannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include "platform/channel/pchframe.h"
#include "platform/runfolder/prunfolder.h"

namespace {
std::atomic<PCH_LogProc> gLog{nullptr};
std::atomic<PCH_WaitProc> gWait{nullptr};
}

PCH_WaitProc PCH_SetWaitProc(PCH_WaitProc proc) { return gWait.exchange(proc); }

PCH_WaitScope::PCH_WaitScope(bool waits) : waits_(waits) {
  if (!waits_) return;
  if (PCH_WaitProc proc = gWait.load()) proc(true);
}

PCH_WaitScope::~PCH_WaitScope() {
  if (!waits_) return;
  if (PCH_WaitProc proc = gWait.load()) proc(false);
}

PCH_LogProc PCH_SetLogProc(PCH_LogProc proc) {
  // The run folder's reports are the channel's: they go the same way.
  PRF_SetLogProc(proc);
  return gLog.exchange(proc);
}

namespace pch {

void Log(int level, const char* format, ...) {
  PCH_LogProc proc = gLog.load();
  if (!proc) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  proc(level, line);
}

bool SendFrameParts(int fd, uint32_t type, uint32_t kind, const void* a, uint32_t countA,
                    const void* b, uint32_t countB, int passFd);

bool SendFrame(int fd, uint32_t type, uint32_t kind, const void* data, uint32_t count) {
  return SendFrame2(fd, type, kind, data, count, nullptr, 0);
}

bool SendFrame2(int fd, uint32_t type, uint32_t kind, const void* a, uint32_t countA,
                const void* b, uint32_t countB) {
  return SendFrameParts(fd, type, kind, a, countA, b, countB, -1);
}

bool SendFrameFd(int fd, uint32_t type, uint32_t kind, const void* data, uint32_t count,
                 int passFd) {
  return SendFrameParts(fd, type, kind, data, count, nullptr, 0, passFd);
}

bool SendFrameParts(int fd, uint32_t type, uint32_t kind, const void* a, uint32_t countA,
                    const void* b, uint32_t countB, int passFd) {
  for (;;) {
    size_t bytes = 0;
    ssize_t n = SendFrameOnce(fd, type, kind, a, countA, b, countB, passFd, MSG_NOSIGNAL, &bytes);
    if (n >= 0) return static_cast<size_t>(n) == bytes;
    if (errno != EINTR) return false;
  }
}

ssize_t SendFrameOnce(int fd, uint32_t type, uint32_t kind, const void* a, uint32_t countA,
                      const void* b, uint32_t countB, int passFd, int flags, size_t* bytes) {
  const size_t total = kHeaderSize + countA + countB;
  *bytes = total;
  if (passFd < 0 && total <= kGatherFrame) {
    uint8_t frame[kGatherFrame];
    PutU32(frame, type);
    PutU32(frame + 4, kind);
    PutU32(frame + 8, countA + countB);
    if (countA) std::memcpy(frame + kHeaderSize, a, countA);
    if (countB) std::memcpy(frame + kHeaderSize + countA, b, countB);
    return send(fd, frame, total, flags);
  }
  // Larger frames go straight from their parts, without gathering them.
  uint8_t header[kHeaderSize];
  PutU32(header, type);
  PutU32(header + 4, kind);
  PutU32(header + 8, countA + countB);
  iovec iov[3];
  iov[0] = {header, kHeaderSize};
  int parts = 1;
  if (countA) iov[parts++] = {const_cast<void*>(a), countA};
  if (countB) iov[parts++] = {const_cast<void*>(b), countB};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = parts;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (passFd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
  }
  return sendmsg(fd, &msg, flags);
}

// What is left of a wait of timeoutMs that began at start (never negative);
// a negative timeoutMs waits for ever and stays -1.
int RemainingMs(std::chrono::steady_clock::time_point start, int timeoutMs) {
  if (timeoutMs < 0) return -1;
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start).count();
  return spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
}

// Sets the receive time-out of a blocking socket to ms (< 0: none) unless
// it is set so already; false when it cannot be set.
bool ArmReceive(int fd, int ms, int* armedMs) {
  if (*armedMs == ms) return true;
  timeval tv{};
  if (ms > 0) {
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
  }
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0) return false;
  *armedMs = ms;
  return true;
}

RecvStatus RecvFrame(int fd, std::vector<uint8_t>& buffer, Frame* out, int timeoutMs,
                     int* armedMs, bool takeFds,
                     const std::chrono::steady_clock::time_point* waitStart) {
  // One byte past the largest frame: a receive that fills it was cut short
  // (or the frame is too big), which a plain receive cannot report.
  if (buffer.size() < kMaxFrame + 1) buffer.resize(kMaxFrame + 1);
  // The clock is read only for a wait with a limit whose caller has not.
  auto start = waitStart         ? *waitStart
               : timeoutMs > 0 ? std::chrono::steady_clock::now()
                               : std::chrono::steady_clock::time_point{};
  // Without a wait the non-blocking receive below says the same as a poll
  // would (nothing there: kTimedOut), one system call fewer per request.
  // With an armed socket the receive itself waits: one call fewer again.
  bool blocking = timeoutMs != 0 && armedMs && ArmReceive(fd, timeoutMs, armedMs);
  // Only the system calls that wait are bracketed: what the frame causes
  // (a progress procedure) runs as the caller does.
  std::optional<PCH_WaitScope> waiting;
  if (timeoutMs != 0) waiting.emplace();
  for (pollfd p{fd, POLLIN, 0}; timeoutMs != 0 && !blocking;) {
    int wait = RemainingMs(start, timeoutMs);
    int r = poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return RecvStatus::kError;
    if (r == 0) return RecvStatus::kTimedOut;
    break;
  }
  iovec iov{buffer.data(), buffer.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
  if (takeFds) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
  }
  ssize_t n;
  for (;;) {
    // A side that takes no descriptors reads with a plain receive: the
    // kernel copies no message header in or out.
    n = takeFds ? recvmsg(fd, &msg, (blocking ? 0 : MSG_DONTWAIT) | MSG_CMSG_CLOEXEC)
                : recv(fd, buffer.data(), buffer.size(), blocking ? 0 : MSG_DONTWAIT);
    if (n >= 0 || errno != EINTR) break;
    // A signal cut the wait short: wait only for what is left of it.
    if (blocking) {
      int left = RemainingMs(start, timeoutMs);
      blocking = left != 0 && ArmReceive(fd, left, armedMs);
    }
  }
  waiting.reset();
  // Descriptors come only with requests, one at most; any other is closed
  // here so that a peer cannot fill this process's table.
  out->fd = -1;
  if (n > 0) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int passed = -1;
        std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        if (out->fd < 0 && n >= static_cast<ssize_t>(kHeaderSize) &&
            GetU32(buffer.data()) == kFrameRequest)
          out->fd = passed;
        else
          close(passed);
      }
    }
  }
  struct FdGuard {  // closes the passed descriptor of a frame refused below
    Frame* f;
    bool keep = false;
    ~FdGuard() {
      if (!keep && f->fd >= 0) close(f->fd), f->fd = -1;
    }
  } guard{out};
  // Without room for descriptors the kernel has closed any that came.
  if (takeFds && (msg.msg_flags & MSG_CTRUNC)) return RecvStatus::kMalformed;
  if (n == 0) return RecvStatus::kClosed;
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return RecvStatus::kTimedOut;
    return errno == ECONNRESET ? RecvStatus::kClosed : RecvStatus::kError;
  }
  if ((msg.msg_flags & MSG_TRUNC) || static_cast<size_t>(n) > kMaxFrame)
    return RecvStatus::kMalformed;
  if (static_cast<size_t>(n) < kHeaderSize) return RecvStatus::kMalformed;
  out->type = GetU32(buffer.data());
  out->kind = GetU32(buffer.data() + 4);
  out->count = GetU32(buffer.data() + 8);
  out->data = buffer.data() + kHeaderSize;
  if (out->count != static_cast<size_t>(n) - kHeaderSize) return RecvStatus::kMalformed;
  switch (out->type) {
    case kFrameRequest:
      guard.keep = out->count <= PCH_MAX_PAYLOAD;
      return guard.keep ? RecvStatus::kFrame : RecvStatus::kMalformed;
    case kFrameResult:
      return out->count >= 4 && out->kind <= PCH_MAX_SIDE_REPLY && out->kind <= out->count - 4 &&
                     out->count - 4 - out->kind <= PCH_MAX_REPLY
                 ? RecvStatus::kFrame
                 : RecvStatus::kMalformed;
    case kFrameNotify:
      return out->count >= kNotifySize && out->count - kNotifySize <= PCH_MAX_SIDE_REPLY
                 ? RecvStatus::kFrame
                 : RecvStatus::kMalformed;
    case kFrameProgress:
      return out->count == kProgressSize ? RecvStatus::kFrame : RecvStatus::kMalformed;
    case kFrameCancel:
    case kFrameDescriptorNext:
    case kFrameRefused:
      return out->count == 0 ? RecvStatus::kFrame : RecvStatus::kMalformed;
    default:
      return RecvStatus::kMalformed;
  }
}

void TuneSocket(int fd) {
  int size = static_cast<int>(2 * kMaxFrame);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

bool PeerCredentials(int fd, int32_t* pid, uint32_t* uid) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  *pid = cred.pid;
  *uid = cred.uid;
  return true;
}

}  // namespace pch

using namespace pch;

// ---- client ---------------------------------------------------------------------

struct PCH_Client {
  int fd = -1;
  int32_t serverPid = 0;
  std::deque<PCH_Notification> pending;
  std::vector<uint8_t> reply;  // the in-band reply of the last result
  std::vector<uint8_t> side;   // and its side reply
  PCH_NotifyProc proc = nullptr;
  void* context = nullptr;
  PCH_ProgressProc progress = nullptr;
  void* progressContext = nullptr;
  std::vector<uint8_t> buffer;
  int armedMs = -1;  // the socket's receive time-out (RecvFrame); -1: none
  int32_t refusedPlaces = 0;  // the server had no place for it: its count of places
  bool timedOut = false;      // the last request's wait ran out
};

namespace {

PCH_Notification DecodeNotification(const Frame& f) {
  PCH_Notification n{};
  n.message = f.kind;
  n.window = GetU32(f.data);
  n.wParam = GetU32(f.data + 8);
  n.lParam = static_cast<int32_t>(GetU32(f.data + 12));
  n.side.assign(f.data + kNotifySize, f.data + f.count);
  return n;
}

void DropConnection(PCH_Client* c) {
  if (c->fd >= 0) close(c->fd);
  c->fd = -1;
}

// The server's refusal of a newcomer it had no place for: said, and the
// connection dropped.
int Refused(PCH_Client* c, const Frame& f) {
  c->refusedPlaces = static_cast<int32_t>(std::min<uint32_t>(f.kind, INT32_MAX));
  Log(1, "channel: the server refused this client: all its %u places are held by clients with "
      "documents open or requests under way", f.kind);
  DropConnection(c);
  return kErrOpenTooMany;
}

// Whether the server's refusal waits on a connection that failed: a server
// that closes a connection whose request it never read resets it, and the
// reset is reported before the frame that came ahead of it.
bool RefusalWaits(PCH_Client* c, Frame* f) {
  for (int read = 0; read < 2 && c->fd >= 0; ++read) {
    const RecvStatus s = RecvFrame(c->fd, c->buffer, f, 0, nullptr, false);
    if (s == RecvStatus::kFrame) return f->type == kFrameRefused;
    if (s != RecvStatus::kClosed && s != RecvStatus::kError) return false;
  }
  return false;
}

}  // namespace

int PCH_ClientConnect(const char* className, int32_t timeoutMs, PCH_Client** out) {
  if (!className || !*className || std::strchr(className, '/')) return kErrBadArg;
  char folder[512];
  int status = PRF_GetRunFolder(folder, sizeof(folder));
  if (status != kNoErr) return status;
  std::string path = std::string(folder) + "/" + className;
  return PCH_ClientConnectAt(path.c_str(), timeoutMs, out);
}

int PCH_ClientConnectAt(const char* socketPath, int32_t timeoutMs, PCH_Client** out) {
  if (!out || !socketPath) return kErrBadArg;
  *out = nullptr;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(socketPath) >= sizeof(addr.sun_path)) return kErrBadArg;
  std::strcpy(addr.sun_path, socketPath);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return kErrOpen;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
      int32_t pid = 0;
      uint32_t uid = 0;
      if (!PeerCredentials(fd, &pid, &uid) || uid != geteuid()) {
        Log(1, "channel: refused a server of user %u at %s", uid, socketPath);
        close(fd);
        return kErrOpenAccess;
      }
      TuneSocket(fd);
      auto* c = new PCH_Client;
      c->fd = fd;
      c->serverPid = pid;
      *out = c;
      return kNoErr;
    }
    int err = errno;
    close(fd);
    if (err == EACCES || err == EPERM) return kErrOpenAccess;
    if (err != ENOENT && err != ECONNREFUSED && err != EAGAIN) return kErrOpen;
    if (std::chrono::steady_clock::now() >= deadline) return kErrExists;
    PCH_WaitScope waiting;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void PCH_ClientClose(PCH_Client* client) {
  if (!client) return;
  DropConnection(client);
  delete client;
}

int32_t PCH_ClientServerPid(const PCH_Client* client) { return client ? client->serverPid : 0; }

int32_t PCH_ClientRefused(const PCH_Client* client) { return client ? client->refusedPlaces : 0; }

bool PCH_ClientTimedOut(const PCH_Client* client) { return client && client->timedOut; }

int PCH_SendRequest(PCH_Client* client, uint32_t kind, const void* data, uint32_t count,
                    int32_t* result, int32_t timeoutMs) {
  return PCH_SendRequestWithFd(client, kind, data, count, -1, result, timeoutMs);
}

int PCH_SendRequestWithFd(PCH_Client* client, uint32_t kind, const void* data, uint32_t count,
                          int passFd, int32_t* result, int32_t timeoutMs) {
  if (!client || (count && !data)) return kErrBadArg;
  if (count > PCH_MAX_PAYLOAD) return kErrBadArg;
  client->reply.clear();
  client->side.clear();
  client->timedOut = false;
  if (client->fd < 0) return kErrEndOfData;
  // The server takes a descriptor only from the frame it was told of.
  if ((passFd >= 0 && !SendFrame(client->fd, kFrameDescriptorNext, 0, nullptr, 0)) ||
      !SendFrameFd(client->fd, kFrameRequest, kind, data, count, passFd)) {
    // A server that had no place for this client said so before it
    // closed the connection, which may have failed the send.
    Frame f;
    if (RefusalWaits(client, &f)) return Refused(client, f);
    DropConnection(client);
    return kErrEndOfData;
  }
  // The clock is read once a request: the first wait is the whole time-out,
  // and the receive is told when the wait began should it need what is left.
  auto start = std::chrono::steady_clock::now();
  for (bool first = true;; first = false) {
    int wait = first ? timeoutMs : RemainingMs(start, timeoutMs);
    Frame f;
    RecvStatus s = RecvFrame(client->fd, client->buffer, &f, wait, &client->armedMs,
                             false, first ? &start : nullptr);
    if (s == RecvStatus::kFrame && f.type == kFrameNotify) {
      client->pending.push_back(DecodeNotification(f));  // runs after the result
      continue;
    }
    if (s == RecvStatus::kFrame && f.type == kFrameProgress) {
      // The request runs long: the caller hears how far it is, and may
      // give it up (its result still comes, and is waited for).
      if (client->progress &&
          !client->progress(client->progressContext, static_cast<int32_t>(GetU32(f.data))))
        PCH_ClientCancel(client);
      continue;
    }
    if (s == RecvStatus::kFrame && f.type == kFrameResult) {
      if (result) *result = static_cast<int32_t>(GetU32(f.data));
      const uint8_t* side = f.data + f.count - f.kind;
      client->reply.assign(f.data + 4, side);
      client->side.assign(side, f.data + f.count);
      return kNoErr;
    }
    if (s == RecvStatus::kFrame && f.type == kFrameRefused) return Refused(client, f);
    client->timedOut = s == RecvStatus::kTimedOut;
    if ((s == RecvStatus::kClosed || s == RecvStatus::kError) && RefusalWaits(client, &f))
      return Refused(client, f);
    if (s == RecvStatus::kMalformed || s == RecvStatus::kFrame)  // a frame no server sends
      Log(1, "channel: refused a malformed frame from the server");
    DropConnection(client);
    return kErrEndOfData;
  }
}

uint32_t PCH_ClientReply(const PCH_Client* client, const uint8_t** data) {
  if (data) *data = nullptr;
  if (!client || client->reply.empty()) return 0;
  if (data) *data = client->reply.data();
  return static_cast<uint32_t>(client->reply.size());
}

uint32_t PCH_ClientSideReply(const PCH_Client* client, const uint8_t** data) {
  if (data) *data = nullptr;
  if (!client || client->side.empty()) return 0;
  if (data) *data = client->side.data();
  return static_cast<uint32_t>(client->side.size());
}

void PCH_ClientSetNotifyProc(PCH_Client* client, PCH_NotifyProc proc, void* context) {
  if (!client) return;
  client->proc = proc;
  client->context = context;
}

int PCH_ClientPump(PCH_Client* client) {
  if (!client) return kErrBadArg;
  int delivered = 0;
  auto deliver = [&](const PCH_Notification& n) {
    if (client->proc) client->proc(client->context, &n);
    ++delivered;
  };
  while (!client->pending.empty()) {
    PCH_Notification n = std::move(client->pending.front());
    client->pending.pop_front();
    deliver(n);
  }
  while (client->fd >= 0) {
    Frame f;
    RecvStatus s = RecvFrame(client->fd, client->buffer, &f, 0, nullptr, false);
    if (s == RecvStatus::kTimedOut) break;
    if (s == RecvStatus::kFrame && f.type == kFrameNotify) {
      deliver(DecodeNotification(f));
      continue;
    }
    if (s == RecvStatus::kFrame && f.type == kFrameRefused) {
      Refused(client, f);
      return delivered ? delivered : kErrEndOfData;
    }
    if (s == RecvStatus::kFrame) continue;  // a stray result or progress: nothing waits for it
    if (s == RecvStatus::kMalformed) Log(1, "channel: refused a malformed frame from the server");
    DropConnection(client);
    return delivered ? delivered : kErrEndOfData;
  }
  return delivered;
}

void PCH_ClientSetProgressProc(PCH_Client* client, PCH_ProgressProc proc, void* context) {
  if (!client) return;
  client->progress = proc;
  client->progressContext = context;
}

bool PCH_ClientCancel(PCH_Client* client) {
  const int fd = client ? client->fd : -1;
  return fd >= 0 && SendFrame(fd, kFrameCancel, 0, nullptr, 0);
}

int PCH_ClientPendingCount(const PCH_Client* client) {
  return client ? static_cast<int>(client->pending.size()) : 0;
}

int PCH_ClientFd(const PCH_Client* client) { return client ? client->fd : -1; }
