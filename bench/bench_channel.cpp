// The control channel: a 16,460-byte request with its result between two
// processes (the server forked off, serving through the window loop as the
// engine does), and the engine's start until it accepts requests.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/channel/pchannel.h"
#include "platform/window/pwindow.h"
#include "qor_common/osshell/osshell.h"

namespace {

void PrivateRunFolder() {
  static bool done = [] {
    char tmpl[] = "/tmp/qorbenchXXXXXX";
    setenv("XDG_RUNTIME_DIR", mkdtemp(tmpl), 1);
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

// From fork to the first answered connect request.
void BM_EngineStartToReady(benchmark::State& state) {
  PrivateRunFolder();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pid_t engine = StartEngine();
    PCH_Client* client = ConnectWhenReady(5000);
    int32_t result = -1;
    if (!client || PCH_SendRequest(client, 1, nullptr, 0, &result, 2000) != 0) {
      state.SkipWithError("engine did not start");
      StopEngine(engine, client);
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    StopEngine(engine, client);
  }
}
BENCHMARK(BM_EngineStartToReady)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
