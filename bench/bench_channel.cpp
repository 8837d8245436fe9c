// The control channel: a request with its result between two processes (the
// server forked off, serving through the window loop as the engine does).
// The engine's start is timed by bench_start (the real program from exec to
// its first answer).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchratio.h"
#include "platform/channel/pchannel.h"
#include "platform/window/pwindow.h"
#include "qor_common/osshell/osshell.h"

namespace {

// The run folder, removed at exit (a plain array: the exit hook runs after
// static strings are destroyed).
char gRunDir[512];

void PrivateRunFolder() {
  static bool done = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(gRunDir, sizeof gRunDir, "%s/qorbenchXXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(gRunDir)) return false;
    setenv("XDG_RUNTIME_DIR", gRunDir, 1);
    std::atexit([] {
      std::string rm = std::string("rm -rf '") + gRunDir + "'";
      if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", gRunDir);
    });
    return true;
  }();
  (void)done;
}

bool EngineEvents(EventRecord* e) {
  if (e->what == EVT_COPY_DATA) {
    auto* rec = reinterpret_cast<CopyDataRecord*>(e->message);
    rec->result = static_cast<int32_t>(rec->count);
    if (rec->kind == 255) OS_RequestQuit();
    return true;
  }
  return e->what == EVT_QUIT_REQUEST || e->what == EVT_OPEN_DOCUMENTS;
}

pid_t StartEngine() {
  pid_t pid = fork();
  if (pid == 0) {
    AppProcs procs{[] { return 0; }, [] {}, EngineEvents, nullptr};
    OS_SetAppProcs(&procs);
    static int instance;
    _exit(WinMain(&instance, nullptr, u"", kShowMinNoActive));
  }
  return pid;
}

PCH_Client* ConnectWhenReady(int timeoutMs) {
  PCH_Client* c = nullptr;
  return PCH_ClientConnect(kFrameClassName, timeoutMs, &c) == 0 ? c : nullptr;
}

void StopEngine(pid_t pid, PCH_Client* client) {
  int32_t r;
  if (client) {
    PCH_SendRequest(client, 255, nullptr, 0, &r, 2000);
    PCH_ClientClose(client);
  }
  int status;
  for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

// Round trip of the method request (16,460 bytes) to the engine's frame and
// back with its result. Target: median at most 50 microseconds.
void BM_MethodRequestRoundTrip(benchmark::State& state) {
  PrivateRunFolder();
  pid_t engine = StartEngine();
  PCH_Client* client = ConnectWhenReady(5000);
  if (!client) {
    state.SkipWithError("engine did not start");
    StopEngine(engine, nullptr);
    return;
  }
  std::vector<uint8_t> record(16460, 0);
  // The first answer waits on the rest of the engine's start: not timed.
  int32_t first = 0;
  if (PCH_SendRequest(client, 0xF002, record.data(), record.size(), &first, 10000) != 0) {
    state.SkipWithError("engine did not answer");
    StopEngine(engine, client);
    return;
  }
  for (auto _ : state) {
    int32_t result = 0;
    if (PCH_SendRequest(client, 0xF002, record.data(), record.size(), &result, 2000) != 0 ||
        result != 16460) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16460);
  StopEngine(engine, client);
}
BENCHMARK(BM_MethodRequestRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// The floor under the round trip: a forked process answering blocking
// SOCK_SEQPACKET records (up to the largest request) with a 16-byte result
// frame, no loop, no framing checks. Returns the child's pid and our end of
// the pair.
constexpr size_t kRequestBytes = 12 + 16460;
constexpr size_t kResultBytes = 16;

pid_t StartRawEcho(int* fdOut) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    std::vector<uint8_t> in(kRequestBytes + 64);
    uint8_t out[kResultBytes] = {2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0};
    for (;;) {
      ssize_t n = recv(sv[1], in.data(), in.size(), 0);
      if (n <= 0) _exit(0);
      int32_t result = static_cast<int32_t>(n - 12);
      std::memcpy(out + 12, &result, 4);
      if (send(sv[1], out, sizeof out, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof out)) _exit(1);
    }
  }
  close(sv[1]);
  *fdOut = sv[0];
  return pid;
}

bool RawRoundTrip(int fd, const std::vector<uint8_t>& frame) {
  uint8_t in[kResultBytes + 16];
  if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
    return false;
  if (recv(fd, in, sizeof in, 0) != static_cast<ssize_t>(kResultBytes)) return false;
  int32_t result;
  std::memcpy(&result, in + 12, 4);
  return result == static_cast<int32_t>(frame.size() - 12);
}

// Where the two sides' processes run. On a virtual machine waking a process
// on another processor costs far more than on the caller's own, and the
// scheduler placed the echo process beside the caller in some runs and not
// in others (its round trip 18 or 34 us): the ratio then measured where the
// processes landed. So the caller runs on one processor and both servers on
// another, as a host and its engine mostly do; with a single processor all
// stay where they are. Restores the caller's processors when it goes.
class PinnedPair {
 public:
  PinnedPair(pid_t engine, pid_t echo) {
    if (sched_getaffinity(0, sizeof mask_, &mask_) != 0) return;
    int cpus[2], n = 0;
    for (int c = 0; c < CPU_SETSIZE && n < 2; ++c)
      if (CPU_ISSET(c, &mask_)) cpus[n++] = c;
    if (n < 2) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus[0], &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    CPU_ZERO(&one);
    CPU_SET(cpus[1], &one);
    for (pid_t pid : {engine, echo})
      if (pid > 0) (void)sched_setaffinity(pid, sizeof one, &one);
  }
  ~PinnedPair() {
    if (pinned_) (void)sched_setaffinity(0, sizeof mask_, &mask_);
  }
  PinnedPair(const PinnedPair&) = delete;
  PinnedPair& operator=(const PinnedPair&) = delete;

 private:
  cpu_set_t mask_{};
  bool pinned_ = false;
};

// The method round trip against the raw ping-pong, alternating batches of
// each so that both see the same machine load, for a request record of the
// argument's size (64 bytes, the small request; 16,460, the method request).
// Each iteration is one batch of each side; the time reported is the
// project's. Counters: both sides' per-request microseconds and the median
// of the per-batch ratios. Goal: ratio at most 1.25.
void BM_RoundTripVsRawPingPong(benchmark::State& state) {
  constexpr int kBatch = 200;
  PrivateRunFolder();
  pid_t engine = StartEngine();
  PCH_Client* client = ConnectWhenReady(5000);
  int rawFd = -1;
  pid_t raw = StartRawEcho(&rawFd);
  auto stopRaw = [&] {
    if (rawFd >= 0) close(rawFd);
    if (raw > 0) waitpid(raw, nullptr, 0);
  };
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> record(size, 0);
  int32_t first = 0;
  if (!client || raw < 0 ||
      PCH_SendRequest(client, 0xF002, record.data(), record.size(), &first, 10000) != 0) {
    state.SkipWithError("engine or echo process did not start");
    StopEngine(engine, client);
    stopRaw();
    return;
  }
  std::vector<uint8_t> frame(12 + size, 0);
  const uint32_t header[3] = {1, 0xF002, static_cast<uint32_t>(size)};
  std::memcpy(frame.data(), header, sizeof header);
  if (!RawRoundTrip(rawFd, frame)) {
    state.SkipWithError("echo process did not answer");
    StopEngine(engine, client);
    stopRaw();
    return;
  }

  benchratio::Rounds rounds;
  bool failed = false;
  const PinnedPair pinned(engine, raw);
  for (auto _ : state) {
    auto [a, b] = benchratio::TimeBoth(
        [&] {
          for (int i = 0; i < kBatch && !failed; ++i) {
            int32_t result = 0;
            failed = PCH_SendRequest(client, 0xF002, record.data(), record.size(), &result, 2000) != 0 ||
                     result != static_cast<int32_t>(size);
          }
        },
        [&] {
          for (int i = 0; i < kBatch && !failed; ++i) failed = !RawRoundTrip(rawFd, frame);
        });
    if (failed) {
      state.SkipWithError("request failed");
      break;
    }
    rounds.Add(a, b, 1e6 / kBatch);
    state.SetIterationTime(a / kBatch);
  }
  if (!failed && !rounds.ratios.empty())
    benchratio::Report(state, rounds, "round trip, " + std::to_string(size) + "-byte request", "raw",
                       "raw ping-pong", "us", 1, "1.25");
  StopEngine(engine, client);
  stopRaw();
}
BENCHMARK(BM_RoundTripVsRawPingPong)
    ->Arg(64)
    ->Arg(16460)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
