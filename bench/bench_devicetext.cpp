// bench_devicetext.cpp: a short text against a four-point polyline drawn on
// the device (a 1,280 x 1,024 surface), the two ways a drawing's labels and
// lines reach the pixels. Texts of 9 pixels (the tiny text raster) and of
// 20 pixels (the small one), a few characters each, from a set of labels as
// a drawing holds; polylines of four points over a similar extent with a
// one-pixel pen. Each round draws 20,000 of each, CPU time, alternating;
// the ratio is a text's time over a polyline's. Goal: at most 4.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchratio.h"
#include "platform/font/pfont.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdiobjects.h"
#include "platform/gdi/pgdisurface.h"

namespace {

using namespace benchratio;

constexpr int kW = 1280, kH = 1024, kItems = 20000;

std::vector<std::u16string> Labels() {
  std::vector<std::u16string> out;
  const char16_t* stems[] = {u"P-", u"Valve ", u"TK", u"Line ", u"FV-", u"Pump ", u"E", u"Ref. "};
  for (int i = 0; i < 64; ++i) out.push_back(stems[i % 8] + std::u16string(1, u'0' + i % 10) + std::u16string(1, u'0' + (i * 7) % 10));
  return out;
}

void Run(benchmark::State& state, int em) {
  PF_LogFont lf{};
  lf.height = -em;
  lf.weight = 400;
  lf.charSet = PF_DEFAULT_CHARSET;
  std::snprintf(lf.faceName, sizeof lf.faceName, "Helvetica");
  PF_Font* font = PF_CreateFont(&lf);
  PG_Surface* s = PG_NewSurface(kW, kH, 32, nullptr, 0, false);
  PG_DC* dc = PG_CreateSurfaceDC(s);
  PG_SelectObject(dc, PG_Obj(font));
  PG_SetBkMode(dc, PG_TRANSPARENT);
  PG_SetTextAlign(dc, PG_TA_BASELINE);
  const std::vector<std::u16string> labels = Labels();
  auto texts = [&] {
    for (int i = 0; i < kItems; ++i) {
      const std::u16string& t = labels[size_t(i) % labels.size()];
      PF_TextOut(dc, (i * 37) % (kW - 80), 20 + (i * 53) % (kH - 40), t.data(), int32_t(t.size()));
    }
  };
  auto lines = [&] {
    for (int i = 0; i < kItems; ++i) {
      const int x = (i * 37) % (kW - 80), y = 20 + (i * 53) % (kH - 40);
      const Point p[4] = {{x, y}, {x + 5 * em / 2, y - em}, {x + 4 * em, y + 2}, {x + 5 * em / 2 + 3, y - em / 2}};
      PG_Polyline(dc, p, 4);
    }
  };
  Rounds r;
  for (auto _ : state) {
    const auto [ours, theirs] = TimeBothCpu(texts, lines);
    r.Add(ours / kItems, theirs / kItems, 1e6);
    state.SetIterationTime(ours);
  }
  Report(state, r, "a " + std::to_string(em) + " px text against a four-point polyline", "polyline", "polyline",
         "us", 2, "4");
  ReportSpread(r, "a " + std::to_string(em) + " px text");
  PG_DeleteDC(dc);
  PG_DisposeSurface(s);
  PG_DeleteObject(PG_Obj(font));
}

void BM_DeviceText9px(benchmark::State& state) { Run(state, 9); }
void BM_DeviceText20px(benchmark::State& state) { Run(state, 20); }

}  // namespace

BENCHMARK(BM_DeviceText9px)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceText20px)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
