// A large CGM opened in the engine program, as a viewer control opens it:
// the generated drawings of 10 and 50 MB with 10% text (bench_cgm's) opened
// by method 2 into a control window of 800x600 and drawn there, each round in
// an engine of its own (started by the control library, then warmed by
// opening and closing the 1 MB drawing, so that its fonts and first-use
// set-up are not counted as the large drawing's).
//
// Printed per size, as medians of the rounds with their spread:
// - the wall time of the open and its first draw (method 2, then a method-84
//   round trip, which the engine answers once the draw is done), and the
//   engine's CPU time for them (/proc/<pid>/stat);
// - the engine's resident memory the way ps reads it (VmRSS of
//   /proc/<pid>/status): its growth from before the open to after the first
//   draw, and the peak over the same start (VmHWM), each over the file's
//   size (the goal: at most 4 times the file);
// - the reference in the same run, rounds alternating with the engine's:
//   the same file imported without the engine, with no view and no draw
//   (what bench_cgm times), in a process of its own that starts the window
//   system and the document model first (untimed), so that the engine's
//   price of serving and drawing reads as a ratio.
// And the resident memory one engine gains per open, view, redraw and close
// cycle over many (BM_EngineOpenCloseCycles).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/benchratio.h"
#include "bench/cgmgen.h"
#include "control/client/engchannel.h"
#include "control/client/engcmds.h"
#include "control/client/engconnection.h"
#include "control/client/engwindow.h"
#include "engine/cgm/cgmreader.h"
#include "engine/document/model/document.h"
#include "platform/window/pwshared.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"

namespace {

// Private run and configuration folders (the engines of this program meet
// no user's), once.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string root = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    root += "/qorbenchopen.XXXXXX";
    if (!mkdtemp(root.data())) std::abort();
    const std::string run = root + "/run", config = root + "/config";
    std::filesystem::create_directories(run);
    std::filesystem::create_directories(root + "/import-run");
    std::filesystem::create_directories(config);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("QOR_ENGINE", QOR_ENGINE_PATH, 1);
    static const std::string* const kept = new std::string(root);
    std::atexit([] { std::filesystem::remove_all(*kept); });
    return root;
  }();
  return folder;
}

std::string Drawing(size_t megabytes) {
  const std::string path = Folder() + "/text" + std::to_string(megabytes) + ".cgm";
  if (!std::filesystem::exists(path)) {
    const std::vector<uint8_t> bytes = cgmgen::CgmGenDrawing(megabytes << 20, 0.10, 7);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return path;
}

// What the engine's process shows in /proc: its CPU time in seconds, its
// resident and peak resident memory in bytes.
struct ProcessState {
  double cpu = 0;
  double resident = 0;
  double peak = 0;
};

ProcessState Read(pid_t pid) {
  ProcessState s;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(stat)), {});
  // The fields after the command's closing parenthesis: utime and stime are
  // the 12th and 13th of them.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) ticks += std::stod(field);
  s.cpu = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(status, l);) {
    if (l.rfind("VmRSS:", 0) == 0) s.resident = std::stod(l.substr(6)) * 1024;
    if (l.rfind("VmHWM:", 0) == 0) s.peak = std::stod(l.substr(6)) * 1024;
  }
  return s;
}

// Where the engine's resident memory lies (/proc/<pid>/smaps), in bytes:
// the engine program's own mappings (code and data), the shared libraries',
// the heap and anonymous mappings (the document's records and handle
// entries, the caches, the pool's pages), and the rest (fonts and files
// mapped, the window's shared surface, the stacks).
struct Residence {
  double program = 0, libraries = 0, anonymous = 0, other = 0;
};
Residence Where(pid_t pid) {
  Residence r;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string exe;
  {
    std::error_code ec;
    exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  }
  double* into = &r.other;
  for (std::string l; std::getline(smaps, l);) {
    if (!l.empty() && std::isxdigit(static_cast<unsigned char>(l[0])) && l.find('-') < 16) {
      // A mapping's first line: address range, permissions, offset, device,
      // inode, path.
      std::istringstream f(l);
      std::string range, perms, offset, dev, inode, path;
      f >> range >> perms >> offset >> dev >> inode;
      std::getline(f >> std::ws, path);
      if (!exe.empty() && path == exe) into = &r.program;
      else if (path.find(".so") != std::string::npos) into = &r.libraries;
      else if (path.empty() || path == "[heap]") into = &r.anonymous;
      else into = &r.other;
    } else if (l.rfind("Rss:", 0) == 0) {
      *into += std::stod(l.substr(4)) * 1024;
    }
  }
  return r;
}

bool OpenInControl(EngConnection* conn, const std::string& path) {
  std::vector<uint8_t> block(kEngMethodBlockSize);
  const std::u16string wide = STR_Utf8ToU16(path);
  return EngCallMethod(conn, EngMethodOpenLink, block.data(), nullptr, nullptr, nullptr,
                       wide.c_str()) == 10 &&
         EngReadMethodReply(conn, block.data()) && conn->docWindow != 0;
}

void CloseInControl(EngConnection* conn) {
  uint8_t header[kEngHeaderSize];
  EngFillHeader(conn, header);
  ENG_PutU32(header + kEngHdrRecordSize, kEngHeaderSize);
  ENG_PutU32(header + kEngHdrKind, EngKindHeader);
  EngSend(conn, EngMsgCloseFile, header, sizeof(header));
  conn->docWindow = 0;
}

// One round in an engine of its own: false when it failed.
struct EngineRound {
  double wall = 0, cpu = 0, growth = 0, peak = 0;
  // Over the file's size: the engine's whole resident size with the
  // drawing open and drawn, its whole peak, and where the resident size lies
  // before the open and after the draw.
  double total = 0, totalPeak = 0;
  Residence before, after;
};
bool OpenInEngine(const std::string& path, EngineRound* out) {
  EngConnection* conn = nullptr;
  if (EngOpenConnection(EngNewControlWindow(), &conn) != 0) return false;
  const pid_t engine = conn->enginePid;
  PG_Surface* pixels = EngHandOverWindowSurface(conn, nullptr, 800, 600);
  bool ok = pixels && OpenInControl(conn, Drawing(1));
  if (ok) CloseInControl(conn);
  const ProcessState before = Read(engine);
  const Residence whereBefore = Where(engine);
  const auto t0 = std::chrono::steady_clock::now();
  ok = ok && OpenInControl(conn, path);
  std::vector<uint8_t> block(kEngMethodBlockSize);
  ok = ok && EngCallMethod(conn, EngMethodGetPreferences, block.data()) == 10;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const ProcessState after = Read(engine);
  const Residence whereAfter = Where(engine);
  if (ok) {
    const double file = static_cast<double>(std::filesystem::file_size(path));
    *out = EngineRound{wall, after.cpu - before.cpu, (after.resident - before.resident) / file,
                       (after.peak - before.resident) / file};
    out->total = after.resident / file;
    out->totalPeak = after.peak / file;
    const auto perFile = [file](Residence r) {
      return Residence{r.program / file, r.libraries / file, r.anonymous / file, r.other / file};
    };
    out->before = perFile(whereBefore);
    out->after = perFile(whereAfter);
  }
  EngShutdownEngine(conn);
  EngCloseConnection(conn);
  if (pixels) PW_DisposeSharedSurface(pixels);
  waitpid(engine, nullptr, 0);
  return ok;
}

// The reference: the file imported into a document window as bench_cgm
// opens it, in a child process with a run folder of its own (its window
// system would take the engine's place in the engines' folder). The import
// alone is timed, in seconds; a negative time when it failed.
double ImportElsewhere(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    setenv("XDG_RUNTIME_DIR", (Folder() + "/import-run").c_str(), 1);
    static AppProcs procs{[] { return 0; }, [] {}, [](EventRecord*) { return false; }, nullptr};
    OS_SetAppProcs(&procs);
    double seconds = -1;
    WindowRef w = 0;
    if (Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive) &&
        DOC_InitDocumentModel() == 0 && (FNT_StartFontService(), FNT_BuildFontList() == 0) &&
        Win_NewWindow(&w, Rect{10, 10, 210, 310}, WIN_KIND_DOCUMENT, u"bench") == 0) {
      Win_SetWindowData(w, NewDocumentWithLayers());
      Win_SelectWindow(w);
      const std::u16string wide = STR_Utf8ToU16(path);
      bool truncated = false;
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = ImportCgmFile(GetDocumentRecord(w), wide.c_str(), nullptr, &truncated) == 0 && !truncated;
      if (ok) seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    (void)!write(fds[1], &seconds, sizeof seconds);
    _exit(0);
  }
  close(fds[1]);
  double seconds = -1;
  if (read(fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return seconds;
}

void BM_EngineOpenLargeCgm(benchmark::State& state) {
  const size_t megabytes = static_cast<size_t>(state.range(0));
  const std::string path = Drawing(megabytes);
  benchratio::Rounds rounds;
  std::vector<double> cpu, growth, peak, total, totalPeak;
  EngineRound last;
  for (auto _ : state) {
    EngineRound r;
    bool ok = true;
    double here = -1;
    // Each side's own time is taken inside it: the starts and warm-ups are
    // not the open's.
    benchratio::TimeBoth([&] { ok = OpenInEngine(path, &r) && ok; },
                         [&] { here = ImportElsewhere(path); });
    if (!ok || here <= 0) {
      state.SkipWithError("open failed");
      return;
    }
    rounds.Add(r.wall, here, 1e3);
    cpu.push_back(r.cpu * 1e3);
    growth.push_back(r.growth);
    peak.push_back(r.peak);
    total.push_back(r.total);
    totalPeak.push_back(r.totalPeak);
    last = r;
    state.SetIterationTime(r.wall);
  }
  using benchratio::Median;
  using benchratio::Quantile;
  const auto spread = [](const std::vector<double>& v, const char* format) {
    char text[96];
    std::snprintf(text, sizeof text, format, Quantile(v, 0), Quantile(v, 1));
    return std::string(text);
  };
  state.counters["wall_ms"] = Median(rounds.ours);
  state.counters["cpu_ms"] = Median(cpu);
  state.counters["import_here_ms"] = Median(rounds.theirs);
  state.counters["resident_x_file"] = Median(growth);
  state.counters["peak_x_file"] = Median(peak);
  std::fprintf(stderr,
               "engine open of %zu MB with 10%% text and its first draw: wall %.0f ms (%s), engine "
               "CPU %.0f ms (%s); the same import alone %.0f ms, ratio %.1f; resident "
               "growth %.2fx the file (%s, goal <= 4), peak %.2fx (%s)\n",
               megabytes, Median(rounds.ours), spread(rounds.ours, "%.0f to %.0f").c_str(),
               Median(cpu), spread(cpu, "%.0f to %.0f").c_str(), Median(rounds.theirs),
               Median(rounds.ratios), Median(growth), spread(growth, "%.2f to %.2f").c_str(),
               Median(peak), spread(peak, "%.2f to %.2f").c_str());
  state.counters["total_x_file"] = Median(total);
  state.counters["total_peak_x_file"] = Median(totalPeak);
  std::fprintf(stderr,
               "  the engine's whole resident size with it open %.2fx the file (%s), its peak %.2fx; "
               "in the last round, before the open and after the draw, over the file: the program %.2f "
               "and %.2f, libraries %.2f and %.2f, heap and anonymous %.2f and %.2f, the rest %.2f and "
               "%.2f\n",
               Median(total), spread(total, "%.2f to %.2f").c_str(), Median(totalPeak), last.before.program,
               last.after.program, last.before.libraries, last.after.libraries, last.before.anonymous,
               last.after.anonymous, last.before.other, last.after.other);
}
// Open, view, redraw and close, over and over, in one engine: what the
// engine's resident memory (as ps reads it) grows by per cycle once the
// first cycles have made what it keeps for good, for one control cycling
// three small drawings (a CGM, a PNG and an SVG of a few hundred bytes) and
// for one cycling the generated 1 MB drawing. The goal is no growth past
// what the memory pool keeps for the next drawing. The reference is the
// first cycles' growth: the same engine's price of its caches and pool.
// Per cycle bytes are printed, beside the engine's handles in use before
// and after (a handle left behind by a cycle shows there).
void BM_EngineOpenCloseCycles(benchmark::State& state) {
  const bool small = state.range(0) == 0;
  Folder();  // the engines' private folders
  const std::string root = QOR_SOURCE_ROOT;
  const std::vector<std::string> drawings =
      small ? std::vector<std::string>{root + "/samples/sample.cgm", root + "/samples/sample.png",
                                       root + "/engine/filter/svg/tests/data/shapes.svg"}
            : std::vector<std::string>{Drawing(1)};
  const int warm = small ? 300 : 20, cycles = small ? 3000 : 100;
  for (auto _ : state) {
    EngConnection* conn = nullptr;
    if (EngOpenConnection(EngNewControlWindow(), &conn) != 0) {
      state.SkipWithError("no engine");
      return;
    }
    const pid_t engine = conn->enginePid;
    PG_Surface* pixels = EngHandOverWindowSurface(conn, nullptr, 800, 600);
    const auto cycle = [&](int i) {
      if (!OpenInControl(conn, drawings[static_cast<size_t>(i) % drawings.size()])) return false;
      EngCmd_ViewUpdate(conn);
      std::vector<uint8_t> block(kEngMethodBlockSize);
      const bool drawn = EngCallMethod(conn, EngMethodUpdateView, block.data()) == 10;
      CloseInControl(conn);
      return drawn;
    };
    const ProcessState start = Read(engine);
    bool ok = pixels != nullptr;
    for (int i = 0; ok && i < warm; ++i) ok = cycle(i);
    // A method's round trip: the engine has served everything before it.
    std::vector<uint8_t> block(kEngMethodBlockSize);
    ok = ok && EngCallMethod(conn, EngMethodGetPreferences, block.data()) == 10;
    const ProcessState warmed = Read(engine);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; ok && i < cycles; ++i) ok = cycle(i);
    ok = ok && EngCallMethod(conn, EngMethodGetPreferences, block.data()) == 10;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const ProcessState after = Read(engine);
    EngShutdownEngine(conn);
    EngCloseConnection(conn);
    if (pixels) PW_DisposeSharedSurface(pixels);
    waitpid(engine, nullptr, 0);
    if (!ok) {
      state.SkipWithError("a cycle failed");
      return;
    }
    const double perCycle = (after.resident - warmed.resident) / cycles;
    state.counters["first_cycles_kb"] = (warmed.resident - start.resident) / 1024;
    state.counters["growth_b_per_cycle"] = perCycle;
    state.SetIterationTime(wall);
    std::fprintf(stderr,
                 "%s: %d cycles of open, view, redraw and close in one engine: resident %.1f MB at "
                 "the start, %.1f MB after the first %d cycles (the reference: %+.0f KB), %.1f MB "
                 "after %d more: %+.0f bytes a cycle (goal: 0 past the pool's keeping), "
                 "%.2f ms a cycle\n",
                 small ? "three small drawings" : "the 1 MB drawing", warm + cycles,
                 start.resident / 1048576, warmed.resident / 1048576, warm,
                 (warmed.resident - start.resident) / 1024, after.resident / 1048576, cycles,
                 perCycle, wall * 1e3 / cycles);
  }
}
BENCHMARK(BM_EngineOpenCloseCycles)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_EngineOpenLargeCgm)->Arg(10)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineOpenLargeCgm)->Arg(50)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
