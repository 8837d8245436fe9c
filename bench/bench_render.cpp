// Renderer benchmark: a document of 100,000 simple objects (small filled and
// outlined rectangles and open polylines on two layers) walked and drawn into
// a 2000 x 2000 off-screen port through the device-context back end, in
// alternating rounds against the same shapes drawn straight through the port
// calls (the cost of the walk, the visibility tests and the pen and fill
// look-ups) and against cairo drawing them. A third run draws 10,000 hatched
// rectangles with dashed outlines (time per frame), and a hatched frame
// drawn with the tiles an earlier frame placed against one placing them.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "bench/benchratio.h"
#include "bench/benchscene.h"
#include "engine/document/model/document.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbuild.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "qor_common/gdi/geometry/polygon.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

using benchscene::kObjects;
using benchscene::Shape;
constexpr int kSize = 2000;  // pixels; 1 pixel per millimetre

struct Fixture {
  std::unique_ptr<DocumentRecord> doc = std::make_unique<DocumentRecord>();
  GPort port = nullptr;
  std::vector<Shape> shapes = benchscene::MakeShapes();

  Fixture() {
    benchscene::BuildDocument(doc.get(), shapes);
    port = benchscene::NewWorldPort(kSize, kSize, 1);
    RND_SetPainters(RND_BasicPainters());
  }
  ~Fixture() {
    benchscene::DisposeDocument(doc.get());
    OSG_DisposePort(port);
    RND_DisposeOffscreenCaches();
  }
};

void RenderOnce(Fixture& f) {
  int status = RenderDocument(f.port, f.doc.get(), nullptr, 0);
  benchmark::DoNotOptimize(status);
}

// The same shapes through the port calls, no document: one polygon handle
// for all of them, as the device keeps one.
struct Direct {
  Fixture& f;
  std::vector<Point> device = std::vector<Point>(5);
  PolygonHandle poly = nullptr;

  ~Direct() { SL_DisposeHandle(poly); }

  void operator()() {
    OSG_SetPort(f.port);
    Rect r{0, 0, kSize, kSize};
    PortRGB white{255, 255, 255}, blue{77, 153, 255}, black{0, 0, 0}, red{204, 26, 26};
    OSG_RGBBackColor(&white);
    OSG_EraseRect(&r);
    for (int i = kObjects - 1; i >= 0; --i) {
      const Shape& s = f.shapes[i];
      for (int k = 0; k < s.n; ++k) MAP_PointToDevice(&device[k], &s.pts[k]);
      if (!poly) GEO_NewPolygon(s.n, &poly, device.data());
      else GEO_SetPolygon(poly, s.n, device.data());
      if (s.type == GROBJ_RECTANGLE) {
        OSG_RGBForeColor(&blue);
        OSG_PaintPoly(poly);
      }
      OSG_PenSize(1);
      OSG_RGBForeColor(i % 2 ? &red : &black);
      OSG_FramePoly(poly);
    }
    OSG_RestorePort(f.port);
  }
};

// The same shapes drawn by cairo, aliased, into an image of the same size:
// rectangles filled and outlined, polylines stroked, one pixel wide.
struct Cairo {
  Fixture& f;
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSize, kSize);
  cairo_t* cr = cairo_create(target);
  std::vector<Point> device = std::vector<Point>(5);

  Cairo(Fixture& fixture) : f(fixture) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
  }
  ~Cairo() {
    cairo_destroy(cr);
    cairo_surface_destroy(target);
  }
  void operator()() {
    OSG_SetPort(f.port);  // the same mapping to device pixels
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (int i = kObjects - 1; i >= 0; --i) {
      const Shape& s = f.shapes[i];
      for (int k = 0; k < s.n; ++k) MAP_PointToDevice(&device[k], &s.pts[k]);
      cairo_new_path(cr);
      cairo_move_to(cr, device[0].x + 0.5, device[0].y + 0.5);
      for (int k = 1; k < s.n; ++k) cairo_line_to(cr, device[k].x + 0.5, device[k].y + 0.5);
      if (s.type == GROBJ_RECTANGLE) {
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.3, 0.6, 1);
        cairo_fill_preserve(cr);
      }
      if (i % 2) cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
      else cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_stroke(cr);
    }
    cairo_surface_flush(target);
    OSG_RestorePort(f.port);
  }
};

// The document walked and drawn against the same shapes drawn straight
// through the port calls, in alternating rounds: the ratio is the cost of
// the walk, the visibility tests and the pen and fill look-ups.
void BM_RenderDocumentVsDirect100k(benchmark::State& state) {
  Fixture f;
  Direct direct{f};
  benchratio::Rounds rounds;
  for (auto _ : state) {
    auto [a, b] = benchratio::TimeBoth([&] { RenderOnce(f); }, direct);
    rounds.Add(a, b, 1e3);
    state.SetIterationTime(a);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  benchratio::Report(state, rounds, "render 100,000 objects", "direct", "the port calls alone",
                     "ms", 1, "-");
}
BENCHMARK(BM_RenderDocumentVsDirect100k)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// The document walked and drawn against cairo drawing the same shapes.
void BM_RenderDocumentVsCairo100k(benchmark::State& state) {
  Fixture f;
  Cairo cairo(f);
  benchratio::Rounds rounds;
  for (auto _ : state) {
    auto [a, b] = benchratio::TimeBoth([&] { RenderOnce(f); }, [&] { cairo(); });
    rounds.Add(a, b, 1e3);
    state.SetIterationTime(a);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  benchratio::Report(state, rounds, "render 100,000 objects", "cairo", "cairo", "ms", 1, "1.0");
}
BENCHMARK(BM_RenderDocumentVsCairo100k)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// A document for the hatching benchmarks: hotspots shown in full and pen 1,
// black and 0.5 mm wide.
std::unique_ptr<DocumentRecord> NewHatchingDocument() {
  std::unique_ptr<DocumentRecord> doc = std::make_unique<DocumentRecord>();
  doc->prefs.window.hotspotDisplay = kDisplayFull;
  PenEntry pen{};
  pen.key = 1;
  pen.width = 0.5f;
  pen.color = ColorSpec{{0, 0, 0, 0}, kColorRefRGB, 1};
  SL_NewHandleFromBytes(sizeof pen, &doc->tables.pens, &pen);
  return doc;
}

// count rectangles of 5 to 25 mm at random places (the same for every
// run) on a new layer of doc, filled with hatching 1 and outlined in pen 1
// (with the outline style where one is given).
void AddHatchedRectangles(DocumentRecord* doc, int count, const SegmentStyle* outline) {
  GrObjectHandle layer = benchscene::NewLayer(doc);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> at(0, kSize - 30), size(5, 25);
  FillKeyPair hatch{1, nullptr};
  for (int i = 0; i < count; ++i) {
    float x = at(rng), y = at(rng), w = size(rng), h = size(rng);
    FloatPoint3D corners[4] = {{x, y, 0}, {x + w, y, 0}, {x + w, y + h, 0}, {x, y + h, 0}};
    GrObjectHandle r = NewRectangleObject(corners, 2, kNoKey);
    if (outline) OBJ_SetAllSegStyles(r, *outline);
    SetFillSpecReference(&hatch, OBJ_FillForWrite(r), kFillHatching);
    OBJ_SetBounds(r, {y, x, y + h, x + w, 0, 0});
    AddChildren(layer, r, false);
  }
}

// 10,000 rectangles filled with a diagonal hatching (3 mm tiles) and
// outlined with a dashed line style, drawn at 2000 x 2000: time per frame.
void BM_HatchedDashed10k(benchmark::State& state) {
  std::unique_ptr<DocumentRecord> doc = NewHatchingDocument();
  LineStyleEntry styles[2]{};
  styles[0].key = 1;
  styles[1].key = 2;
  styles[1].kind = 1;
  for (int i = 0; i < 6; ++i) styles[1].dashes[i] = i % 2 ? 1 : 2;
  SL_NewHandleFromBytes(sizeof styles, &doc->tables.lineStyles, styles);
  FloatPoint3D a{0, 0, 0}, b{3, 3, 0};
  SegmentStyle thin{1, 1, kNoKey};
  HatchingEntry tile{};
  tile.key = 1;
  tile.objects = NewLineObject(&a, &b, &thin);
  SL_DuplicateHandle(doc->tables.pens, &tile.pens);
  SL_NewHandleFromBytes(sizeof tile, &doc->tables.hatchings, &tile);
  const SegmentStyle dashed{1, 2, kNoKey};
  AddHatchedRectangles(doc.get(), 10000, &dashed);
  GPort port = benchscene::NewWorldPort(kSize, kSize, 1);
  RND_SetPainters(RND_BasicPainters());
  for (auto _ : state) {
    int status = RenderDocument(port, doc.get(), nullptr, 0);
    benchmark::DoNotOptimize(status);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  OBJ_DisposeList(&doc->objects.drawing);
  OBJ_DisposeList(&tile.objects);
  SL_DisposeHandle(tile.pens);
  SL_DisposeHandle(doc->tables.hatchings);
  SL_DisposeHandle(doc->tables.pens);
  SL_DisposeHandle(doc->tables.lineStyles);
  OSG_DisposePort(port);
  RND_DisposeOffscreenCaches();
}
// Several frames: left to itself the library stops after one or two of
// these, and a single frame swings with the machine's load.
BENCHMARK(BM_HatchedDashed10k)->Iterations(6)->Unit(benchmark::kMillisecond);

// 500 rectangles cross-hatched (3 mm tiles of two lines) drawn again while
// nothing changed, against the same frame drawn after an edit of a tree
// (which drops the tiles kept from earlier frames, so that each hatching's
// tile is copied and moved from position to position again, as every frame
// did before they were kept).
void BM_HatchedFrameKeptVsPlaced(benchmark::State& state) {
  std::unique_ptr<DocumentRecord> doc = NewHatchingDocument();
  FloatPoint3D a{0, 0, 0}, b{3, 3, 0}, c{0, 3, 0}, d{3, 0, 0};
  SegmentStyle thin{1, 1, kNoKey};
  HatchingEntry tile{};
  tile.key = 1;
  tile.objects = NewLineObject(&a, &b, &thin);
  AppendObjects(&tile.objects, NewLineObject(&c, &d, &thin), nullptr, false);
  SL_DuplicateHandle(doc->tables.pens, &tile.pens);
  SL_NewHandleFromBytes(sizeof tile, &doc->tables.hatchings, &tile);
  AddHatchedRectangles(doc.get(), 500, nullptr);
  GPort port = benchscene::NewWorldPort(kSize, kSize, 1);
  RND_SetPainters(RND_BasicPainters());
  int status = 0;
  auto frame = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    status |= RenderDocument(port, doc.get(), nullptr, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  benchratio::Rounds rounds;
  frame();  // warm-up
  for (auto _ : state) {
    // Each round: the frame after an edit (tiles moved from position to
    // position, as before), the one that places the copies (not timed),
    // then one drawing the kept copies. Their order is fixed: each needs
    // the one before.
    OBJ_NoteTreeEdit();
    const double placed = frame();
    frame();
    const double kept = frame();
    rounds.Add(kept, placed, 1e3);
    state.SetIterationTime(kept);
  }
  if (status != 0) state.SkipWithError("render failed");
  else benchratio::Report(state, rounds, "hatched frame, tiles kept", "placed", "placed again", "ms", 2, "-");
  OBJ_DisposeList(&doc->objects.drawing);
  OBJ_DisposeList(&tile.objects);
  SL_DisposeHandle(tile.pens);
  SL_DisposeHandle(doc->tables.hatchings);
  SL_DisposeHandle(doc->tables.pens);
  OSG_DisposePort(port);
  RND_DisposeOffscreenCaches();
}
BENCHMARK(BM_HatchedFrameKeptVsPlaced)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
