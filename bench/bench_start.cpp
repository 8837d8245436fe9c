// Engine start: exec of the real engine program until its first answered
// request (the connect request a control sends first), beside a minimal
// server that loads the same shared objects as the engine does at start
// (read from the dynamic loader before the rounds) and then only opens its
// channel and answers. The two are started in turn, the order alternating
// round by round, each in a private run and preferences folder, and stopped
// with the shutdown request before the next starts. Reported: both medians,
// the median of the per-round ratios and the engine's share of the 100 ms
// goal; and the CPU time each program used from its start to its stop (the
// child's user and system time), whose ratio is the goal of 1.3: on a
// loaded machine the wall time to the answer swings with the scheduler far
// more than with what the programs do.
//
// A tool's start: qv-render drawing a metafile of one line (no text, no
// hatching: an empty picture is refused) into a small PNG, beside the same minimal
// server loading qv-render's shared objects, CPU from start to exit. What is
// left over is the tool's own start-up and the open and draw of an empty
// picture: the hatch library, like the font list, waits for its first use
// (a hatched fill, or a dump, save or export that lists the hatchings).
// The third case isolates what the system's fonts cost such a file:
// nothing, as the font list waits for the first text, callout style or
// text format read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/cgmgen.h"
#include "platform/channel/pchannel.h"
#include "qor_common/wire/osengwire.h"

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

// Starts the program with our environment plus `extraEnv` ("NAME=value"
// entries, which win over ours), its errors silenced.
pid_t Spawn(const char* program, const std::vector<std::string>& args,
            const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Built before the fork: the child only execs.
  std::vector<char*> envp;
  for (const std::string& e : extraEnv) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const std::string& x : extraEnv)
      replaced = replaced || std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
    if (!replaced) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    execve(program, argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// The shared objects the dynamic loader maps for the program at start (as
// ldd lists them), by path; empty when it cannot tell.
std::vector<std::string> LoadedAtStart(const char* program) {
  std::vector<std::string> out;
  std::string command = std::string("LD_TRACE_LOADED_OBJECTS=1 '") + program + "'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    // "\tlibname.so.N => /path/libname.so.N (0x...)"
    const char* arrow = std::strstr(line, "=> /");
    if (!arrow) continue;
    std::string path(arrow + 3);
    path.erase(path.find(' '));
    out.push_back(path);
  }
  pclose(p);
  return out;
}

// Stops the program and answers the CPU time it used over its life (user
// and system, milliseconds): its start, its answer and its stop.
double Stop(pid_t pid, PCH_Client* client) {
  if (client) {
    int32_t r;
    PCH_SendRequest(client, EngMsgShutdown, nullptr, 0, &r, 2000);
    PCH_ClientClose(client);
  }
  int status;
  rusage use{};
  pid_t done = 0;
  for (int i = 0; i < 500 && (done = wait4(pid, &status, WNOHANG, &use)) == 0; ++i) usleep(10000);
  if (done == 0) {
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &use);
  }
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(use.ru_utime) + ms(use.ru_stime);
}

// Milliseconds from exec to the first answered connect request; negative
// when the program did not come up within five seconds. *cpu: the CPU
// milliseconds the program used from its start to its stop.
double TimeStart(const char* program, const std::vector<std::string>& args,
                 const char* className, double* cpu) {
  using Clock = std::chrono::steady_clock;
  std::string path = gRunFolder + "/" + className;
  auto start = Clock::now();
  pid_t pid = Spawn(program, args);
  if (pid < 0) return -1;
  PCH_Client* client = nullptr;
  // Our own retry every half millisecond: the channel's own waits 10 ms
  // between tries, which would round every start up.
  while (PCH_ClientConnectAt(path.c_str(), 0, &client) != 0) {
    if (Clock::now() - start > std::chrono::seconds(5) || waitpid(pid, nullptr, WNOHANG) != 0) {
      *cpu = Stop(pid, nullptr);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  int32_t result = 0;
  bool answered = PCH_SendRequest(client, EngMsgConnect, nullptr, 0, &result, 5000) == 0;
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  *cpu = Stop(pid, client);
  return answered ? ms : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Each iteration starts the minimal server and the engine, in alternating
// order; the time reported is the engine's.
void BM_EngineStartVsMinimalServer(benchmark::State& state) {
  if (!PrivateFolders()) {
    state.SkipWithError("no private folders");
    return;
  }
  std::vector<std::string> probeArgs{kProbeClass};
  for (const std::string& lib : LoadedAtStart(QOR_ENGINE_PATH)) probeArgs.push_back(lib);
  std::vector<double> engine, probe, ratios, engineCpu, probeCpu, cpuRatios;
  bool engineFirst = false;
  for (auto _ : state) {
    double e = 0, p = 0, ec = 0, pc = 0;
    if (engineFirst) e = TimeStart(QOR_ENGINE_PATH, {}, kEngineClass, &ec);
    p = TimeStart(QOR_PROBE_PATH, probeArgs, kProbeClass, &pc);
    if (!engineFirst) e = TimeStart(QOR_ENGINE_PATH, {}, kEngineClass, &ec);
    engineFirst = !engineFirst;
    if (p < 0 || e < 0) {
      state.SkipWithError(p < 0 ? "minimal server did not answer" : "engine did not answer");
      return;
    }
    probe.push_back(p);
    engine.push_back(e);
    ratios.push_back(e / p);
    probeCpu.push_back(pc);
    engineCpu.push_back(ec);
    cpuRatios.push_back(ec / pc);
    state.SetIterationTime(e / 1000);
  }
  double e = Median(engine), p = Median(probe), r = Median(ratios);
  state.counters["engine_ms"] = e;
  state.counters["minimal_ms"] = p;
  state.counters["ratio_to_minimal"] = r;
  state.counters["ratio_to_goal"] = e / kGoalMs;
  const double ec = Median(engineCpu), pc = Median(probeCpu), rc = Median(cpuRatios);
  state.counters["engine_cpu_ms"] = ec;
  state.counters["minimal_cpu_ms"] = pc;
  state.counters["cpu_ratio_to_minimal"] = rc;
  std::fprintf(stderr,
               "engine start: %.1f ms, minimal server loading the same %zu shared objects %.1f ms "
               "(ratio %.2f), %.2f of the %.0f ms goal; CPU from start to stop %.1f ms against %.1f ms "
               "(ratio %.2f, goal <= 1.3)\n",
               e, probeArgs.size() - 1, p, r, e / kGoalMs, kGoalMs, ec, pc, rc);
}
BENCHMARK(BM_EngineStartVsMinimalServer)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

#ifdef QOR_QV_RENDER_PATH
// CPU milliseconds qv-render used to draw the file into a PNG, start to
// exit; negative when it failed.
double TimeTool(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
  pid_t pid = Spawn(QOR_QV_RENDER_PATH, args, extraEnv);
  if (pid < 0) return -1;
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(use.ru_utime) + ms(use.ru_stime);
}

// A metafile of one line in the private folder (no text, no hatching: an
// empty picture is refused); answers its path.
std::string WriteOneLineMetafile() {
  cgmgen::Writer w;
  cgmgen::Begin(w, false);
  w.elem(0, 4);  // BEGIN PICTURE BODY
  for (int v : {1000, 1000, 30000, 30000}) w.i16(v);
  w.elem(4, 1);  // POLYLINE
  cgmgen::End(w);
  const std::string in = gRoot + "/line.cgm";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<std::streamsize>(w.bytes.size()));
  return in;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_QvRenderOneLineVsMinimalServer(benchmark::State& state) {
  if (!PrivateFolders()) {
    state.SkipWithError("no private folders");
    return;
  }
  const std::string in = WriteOneLineMetafile(), out = gRoot + "/line.png";
  std::vector<std::string> probeArgs{kProbeClass};
  for (const std::string& lib : LoadedAtStart(QOR_QV_RENDER_PATH)) probeArgs.push_back(lib);
  std::vector<double> tool, probe, ratios;
  bool toolFirst = false;
  for (auto _ : state) {
    double t = 0, p = 0, pc = 0;
    if (toolFirst) t = TimeTool({in, out, "--width", "64"});
    p = TimeStart(QOR_PROBE_PATH, probeArgs, kProbeClass, &pc);
    if (!toolFirst) t = TimeTool({in, out, "--width", "64"});
    toolFirst = !toolFirst;
    if (p < 0 || t < 0) {
      state.SkipWithError(p < 0 ? "minimal server did not answer" : "qv-render failed");
      return;
    }
    tool.push_back(t);
    probe.push_back(pc);
    ratios.push_back(t / pc);
    state.SetIterationTime(t / 1000);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["qv_render_cpu_ms"] = Median(tool);
  state.counters["minimal_cpu_ms"] = Median(probe);
  state.counters["cpu_ratio_to_minimal"] = Median(ratios);
  std::fprintf(stderr,
               "qv-render of a metafile of one line: CPU %.1f ms against %.1f ms for the minimal server loading "
               "the same %zu shared objects (ratio %.2f; per-round %.2f to %.2f)\n",
               Median(tool), Median(probe), probeArgs.size() - 1, Median(ratios), ratios.front(), ratios.back());
}
BENCHMARK(BM_QvRenderOneLineVsMinimalServer)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// What the system's fonts cost a file that has no text: the same qv-render
// of the one-line metafile with the system's font configuration against one
// that lists no font folder (FONTCONFIG_FILE), alternating. The pictures
// must be the same bytes, or the comparison would not be of the same work.
// A ratio of 1 means the fonts wait for a file that uses them.
void BM_QvRenderOneLineSystemFontsVsNone(benchmark::State& state) {
  if (!PrivateFolders()) {
    state.SkipWithError("no private folders");
    return;
  }
  const std::string in = WriteOneLineMetafile();
  const std::string withFonts = gRoot + "/fonts.png", without = gRoot + "/nofonts.png";
  const std::string config = gRoot + "/nofonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n"
                           "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                           "<fontconfig></fontconfig>\n";
  const std::vector<std::string> noFonts{"FONTCONFIG_FILE=" + config};
  std::vector<double> fonts, none, ratios;
  bool fontsFirst = false;
  for (auto _ : state) {
    double f = 0, n = 0;
    if (fontsFirst) f = TimeTool({in, withFonts, "--width", "64"});
    n = TimeTool({in, without, "--width", "64"}, noFonts);
    if (!fontsFirst) f = TimeTool({in, withFonts, "--width", "64"});
    fontsFirst = !fontsFirst;
    if (f < 0 || n < 0) {
      state.SkipWithError("qv-render failed");
      return;
    }
    fonts.push_back(f);
    none.push_back(n);
    ratios.push_back(f / n);
    state.SetIterationTime(f / 1000);
  }
  const std::string a = ReadAll(withFonts), b = ReadAll(without);
  if (a.empty() || a != b) {
    state.SkipWithError("the pictures with and without the system's fonts differ");
    return;
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["system_fonts_cpu_ms"] = Median(fonts);
  state.counters["no_fonts_cpu_ms"] = Median(none);
  state.counters["cpu_ratio_to_no_fonts"] = Median(ratios);
  std::fprintf(stderr,
               "qv-render of a metafile of one line: CPU %.1f ms with the system's fonts against %.1f ms with "
               "none configured (ratio %.2f; per-round %.2f to %.2f; goal 1)\n",
               Median(fonts), Median(none), Median(ratios), ratios.front(), ratios.back());
}
BENCHMARK(BM_QvRenderOneLineSystemFontsVsNone)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
