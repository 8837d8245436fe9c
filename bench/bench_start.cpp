// Engine start: exec of the real engine program until its first answered
// request (the connect request a control sends first), beside a minimal
// server linked with the same libraries that only opens its channel and
// answers. The two are started in turn, round by round, each in a private
// run and preferences folder, and stopped with the shutdown request before
// the next starts. Reported: both medians, the engine's ratio to the
// minimal server and to the 100 ms goal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/channel/pchannel.h"
#include "qor_common/memory/osengwire.h"

namespace {

constexpr double kGoalMs = 100;
constexpr const char* kEngineClass = "QorView3Class";
constexpr const char* kProbeClass = "QorStartProbe";

std::string gRoot, gRunFolder;

bool PrivateFolders() {
  static bool ok = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/qorbenchstartXXXXXX";
    if (!mkdtemp(root.data())) return false;
    std::string run = root + "/run", config = root + "/config";
    if (mkdir(run.c_str(), 0700) != 0 || mkdir(config.c_str(), 0700) != 0) return false;
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("QORVIEW_SHOW_STATE", "7", 1);
    gRoot = root;
    gRunFolder = run + "/qorview";
    std::atexit([] {
      std::string rm = "rm -rf '" + gRoot + "'";
      if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", rm.c_str());
    });
    return true;
  }();
  return ok;
}

pid_t Spawn(const char* program, const char* arg) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    execl(program, program, arg, static_cast<char*>(nullptr));  // arg may be null: no arguments
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid, PCH_Client* client) {
  if (client) {
    int32_t r;
    PCH_SendRequest(client, EngMsgShutdown, nullptr, 0, &r, 2000);
    PCH_ClientClose(client);
  }
  int status;
  for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

// Milliseconds from exec to the first answered connect request; negative
// when the program did not come up within five seconds.
double TimeStart(const char* program, const char* arg, const char* className) {
  using Clock = std::chrono::steady_clock;
  std::string path = gRunFolder + "/" + className;
  auto start = Clock::now();
  pid_t pid = Spawn(program, arg);
  if (pid < 0) return -1;
  PCH_Client* client = nullptr;
  // Our own retry every half millisecond: the channel's own waits 10 ms
  // between tries, which would round every start up.
  while (PCH_ClientConnectAt(path.c_str(), 0, &client) != 0) {
    if (Clock::now() - start > std::chrono::seconds(5) || waitpid(pid, nullptr, WNOHANG) != 0) {
      Stop(pid, nullptr);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  int32_t result = 0;
  bool answered = PCH_SendRequest(client, EngMsgConnect, nullptr, 0, &result, 5000) == 0;
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  Stop(pid, client);
  return answered ? ms : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Each iteration starts the minimal server, then the engine; the time
// reported is the engine's.
void BM_EngineStartVsMinimalServer(benchmark::State& state) {
  if (!PrivateFolders()) {
    state.SkipWithError("no private folders");
    return;
  }
  std::vector<double> engine, probe;
  for (auto _ : state) {
    double p = TimeStart(QOR_PROBE_PATH, kProbeClass, kProbeClass);
    double e = TimeStart(QOR_ENGINE_PATH, nullptr, kEngineClass);
    if (p < 0 || e < 0) {
      state.SkipWithError(p < 0 ? "minimal server did not answer" : "engine did not answer");
      return;
    }
    probe.push_back(p);
    engine.push_back(e);
    state.SetIterationTime(e / 1000);
  }
  double e = Median(engine), p = Median(probe);
  state.counters["engine_ms"] = e;
  state.counters["minimal_ms"] = p;
  state.counters["ratio_to_minimal"] = e / p;
  state.counters["ratio_to_goal"] = e / kGoalMs;
  std::fprintf(stderr,
               "engine start: %.1f ms, minimal server %.1f ms (ratio %.2f), %.2f of the %.0f ms goal\n",
               e, p, e / p, e / kGoalMs, kGoalMs);
}
BENCHMARK(BM_EngineStartVsMinimalServer)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
