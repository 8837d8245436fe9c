// CGM export against opening the same drawing.
//
// The engine's application runs in this process as qv-export runs it (the
// engine's own start-up, toolengine.h). Each round opens the generated
// drawing into a document window (the reference) and, in turn, opens it and
// writes it as a binary CGM metafile (the ISO profile, version 4, as
// qv-export writes by default) into a temporary file: what qv-export does
// after its start-up. The goal is the whole of that within 3 times the open.
// Times are the process's CPU time (the work is single-threaded; the
// machine's load swings between phases of minutes and wall time with it);
// the rounds alternate so both sides see the same phases (benchratio.h).
//
// Drawings: the 10 MB drawing of bench_cgm (cgmgen.h, a drawing-like mix
// with 10% texts), and 1 MB of polylines each in a colour of its own
// (a pen per polyline, the case where writing the pen and colour tables
// once walked the drawing per pen); and strokes and fills each in a colour
// of its own at two sizes, 110,000 and 220,000 items (the export's colour
// survey once grew its lists entry by entry, so that the export of the
// larger drawing took seven times the smaller's): the export alone should
// stay the same multiple of the open at both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchengine.h"
#include "bench/benchratio.h"
#include "bench/cgmgen.h"
#include "engine/cgmwriter/cgmwriter.h"
#include "engine/document/model/document.h"
#include "engine/render/export/outputdriver.h"
#include "qor_common/files/osfile.h"
#include "qor_common/strings/oscharset.h"

namespace {

benchengine::Started& TheBench() {
  static benchengine::Started& b = [] () -> benchengine::Started& {
    // The engine's start-up (its assembly) gives the export driver its writers.
    return benchengine::Engine("qorbenchexport");
  }();
  return b;
}

bool Open(const std::string& path) {
  std::string error;
  if (TheBench().engine.Open(path, &error)) return true;
  std::fprintf(stderr, "bench_export: %s\n", error.c_str());
  return false;
}

bool Export(const std::string& out) {
  FileRecord file{};
  OS_InitFileRecord(OS_PathFromUtf8(out.c_str()).c_str(), &file);
  if (OS_OpenFile(&file, kFileOpenWrite, true) != 0) return false;
  const int status = ExportDocument(&file, &file, GetDocumentRecord(TheBench().engine.window()), kDriverCgm, 1.0);
  OS_CloseFile(&file);
  return status == 0;
}

void ExportVsOpen(benchmark::State& state, const std::string& what, const std::vector<uint8_t>& bytes) {
  benchengine::Started& b = TheBench();
  if (!b.ok) {
    state.SkipWithError("the engine did not start");
    return;
  }
  const std::string in = benchengine::WriteFile(b, "drawing.cgm", bytes);
  const std::string out = b.engine.folder() + "/out.cgm";
  bool failed = false;
  double exportOnly = 0;
  std::vector<double> exports;
  auto open = [&] {
    failed |= !Open(in);
    b.engine.CloseWindow();
  };
  auto openAndExport = [&] {
    failed |= !Open(in);
    const double t0 = benchratio::CpuSeconds();
    failed |= !Export(out);
    exportOnly = benchratio::CpuSeconds() - t0;
    b.engine.CloseWindow();
  };
  benchratio::Rounds rounds;
  std::vector<double> exportRatios;
  for (auto _ : state) {
    double oursCpu = 0, theirsCpu = 0;
    benchratio::TimeBoth(
        [&] {
          const double t0 = benchratio::CpuSeconds();
          openAndExport();
          oursCpu = benchratio::CpuSeconds() - t0;
        },
        [&] {
          const double t0 = benchratio::CpuSeconds();
          open();
          theirsCpu = benchratio::CpuSeconds() - t0;
        });
    if (failed) {
      state.SkipWithError("open or export failed");
      return;
    }
    rounds.Add(oursCpu, theirsCpu, 1e3);
    exports.push_back(exportOnly * 1e3);
    exportRatios.push_back(exportOnly / theirsCpu);
    state.SetIterationTime(oursCpu);
  }
  benchratio::Report(state, rounds, what + ": open and export (CPU)", "open", "open alone", "ms", 0, "3");
  state.counters["export_ms"] = benchratio::Median(exports);
  std::fprintf(stderr,
               "%s: the export alone %.0f ms, %.2f times the open; per-round ratios of the "
               "whole %.2f to %.2f (quartiles)\n",
               what.c_str(), benchratio::Median(exports), benchratio::Median(exportRatios),
               benchratio::Quantile(rounds.ratios, 0.25), benchratio::Quantile(rounds.ratios, 0.75));
}

void BM_CgmExport10MBVsOpen(benchmark::State& state) {
  ExportVsOpen(state, "10 MB drawing", cgmgen::CgmGenDrawing(10 << 20, 0.10, 7));
}
BENCHMARK(BM_CgmExport10MBVsOpen)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_CgmExportPenColoursVsOpen(benchmark::State& state) {
  ExportVsOpen(state, "50,000 pen colours", cgmgen::CgmGenPenColours(50000));
}
BENCHMARK(BM_CgmExportPenColoursVsOpen)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_CgmExportManyColoursVsOpen(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  ExportVsOpen(state, std::to_string(items) + " items in colours of their own", cgmgen::CgmGenManyColours(items));
}
BENCHMARK(BM_CgmExportManyColoursVsOpen)
    ->Arg(110000)
    ->Arg(220000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
