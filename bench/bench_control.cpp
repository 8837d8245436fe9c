// Method round trips through the control library against the real engine
// program: a control's method call with its reply read back (the
// preferences record of 120 bytes, and the 16,460-byte reply block), beside
// the bare channel request of the same record size to the same engine as
// the reference. Each reports the median and the 99th percentile of one
// call, and its median as a ratio to the reference's.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/client/engchannel.h"
#include "platform/channel/pchannel.h"

namespace {

double gReferenceMedianUs = 0;

void PrivateFolders() {
  static bool done = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/qorbenchctlXXXXXX";
    if (!mkdtemp(root.data())) return false;
    std::string run = root + "/run", config = root + "/config";
    std::system(("mkdir -p '" + run + "' '" + config + "'").c_str());
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("QOR_ENGINE", QOR_ENGINE_PATH, 1);
    std::atexit([] {
      EngShutdownEngine(nullptr);
      while (waitpid(-1, nullptr, 0) > 0) {
      }
    });
    return true;
  }();
  (void)done;
}

EngConnection* Connection() {
  static EngConnection* conn = [] {
    PrivateFolders();
    EngConnection* c = nullptr;
    return EngOpenConnection(EngNewControlWindow(), &c) == 0 ? c : nullptr;
  }();
  return conn;
}

// Times each call; reports the median and the 99th percentile in
// microseconds. Returns the median.
template <typename Call>
double TimeCalls(benchmark::State& state, Call call) {
  std::vector<double> us;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!call()) {
      state.SkipWithError("call failed");
      return 0;
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    us.push_back(s * 1e6);
  }
  if (us.empty()) return 0;
  std::sort(us.begin(), us.end());
  double median = us[us.size() / 2];
  state.counters["median_us"] = median;
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  if (gReferenceMedianUs > 0) state.counters["ratio_to_raw"] = median / gReferenceMedianUs;
  return median;
}

// Reference: the bare request of a method-block-sized record (an unassigned
// method: no reply) on a socket of its own.
void BM_RawChannelRequest(benchmark::State& state) {
  if (!Connection()) {
    state.SkipWithError("no engine");
    return;
  }
  PCH_Client* client = nullptr;
  if (PCH_ClientConnect("QorView3Class", 2000, &client) != 0) {
    state.SkipWithError("no channel");
    return;
  }
  std::vector<uint8_t> block(kEngMethodBlockSize);
  EngFillMethodBlock(Connection(), 11, block.data());
  double median = TimeCalls(state, [&] {
    int32_t r = 0;
    return PCH_SendRequest(client, EngMsgMethod, block.data(), kEngMethodBlockSize, &r, 2000) == 0;
  });
  gReferenceMedianUs = median;
  PCH_ClientClose(client);
}
BENCHMARK(BM_RawChannelRequest)->UseManualTime()->Iterations(5000);

// Method 84 and its preferences record through the control library.
void BM_ControlMethodPreferences(benchmark::State& state) {
  EngConnection* conn = Connection();
  if (!conn) {
    state.SkipWithError("no engine");
    return;
  }
  std::vector<uint8_t> block(kEngMethodBlockSize);
  TimeCalls(state, [&] {
    EngPrefsRecord p{};
    return EngCallMethod(conn, 84, block.data()) == 10 && EngReadPrefsReply(conn, &p);
  });
}
BENCHMARK(BM_ControlMethodPreferences)->UseManualTime()->Iterations(5000);

// Method 15 and its 16,460-byte reply block through the control library.
void BM_ControlMethodReplyBlock(benchmark::State& state) {
  EngConnection* conn = Connection();
  if (!conn) {
    state.SkipWithError("no engine");
    return;
  }
  std::vector<uint8_t> block(kEngMethodBlockSize);
  TimeCalls(state, [&] {
    return EngCallMethod(conn, 15, block.data()) == 10 && EngReadMethodReply(conn, block.data());
  });
}
BENCHMARK(BM_ControlMethodReplyBlock)->UseManualTime()->Iterations(5000);

}  // namespace
