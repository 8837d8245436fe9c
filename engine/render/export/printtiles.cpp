// printtiles.cpp: tile arithmetic and the printing of one tile.
#include "engine/render/export/printtiles.h"

#include <cmath>
#include <cstring>

#include "engine/document/model/document.h"
#include "engine/render/export/outputdriver.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/render/record/renderrecord.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/print/osprint.h"

namespace {

// Splits a drawing into a grid of sheets and prints one tile of it per call. Each call reads the
// page settings, extents and overlaps from the document again, so no grid is kept between tiles.
// CountTiles sizes the grid, TileOrigin turns a tile number into an offset in points, and
// PrintTile then exports embedded EPS or draws through PrintTileRaster. These two floats are the
// one shared state: they are set just before the EPS export, and OUT_GetEmbeddedTileOffset reads
// them back.
float gTileOffsetX, gTileOffsetY;

// Clears the record first, so a missing page set-up leaves zeros and not stack contents. False
// also covers a null document.
bool ReadSettings(const DocumentRecord* doc, PrintSettings* out) {
  std::memset(out, 0, sizeof *out);
  Handle setup = doc ? doc->pageSetup : nullptr;
  return setup && OSP_GetPrintSettings(out, setup) == 0;
}

// The drawing's size and the overlaps, in millimetres.
struct TileInputs {
  double width, height, overlapX, overlapY;
};
bool ReadInputs(const DocumentRecord* doc, TileInputs* out) {
  if (!doc) return false;
  const WindowPrefs& p = doc->prefs.window;
  *out = {p.extentX, p.extentY, p.value5, p.value6};
  return true;
}

// Walks siblings in the loop and children by recursion, stopping at the first hit. An object that
// is not live is skipped with everything under it.
bool TreeHasAnimationState(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    if (OBJ_AnimState(o) || TreeHasAnimationState(OBJ_FirstChild(o))) return true;
  }
  return false;
}

// The document's view, kept while a tile is drawn and put back after.
class ViewStateScope {
 public:
  explicit ViewStateScope(DocumentRecord* doc)
      : doc_(doc),
        current_(DOC_CurrentDocument()),
        globals_(*DOC_ViewGlobals()),
        map_(MAP_GetState()),
        visible_(RND_GetVisibleArea()) {
    if (doc) prefs_ = doc->prefs.window;
  }
  ~ViewStateScope() {
    SetDocWindowPrefs(doc_, &prefs_);
    *DOC_ViewGlobals() = globals_;
    SetCurrentDocument(current_);
    MAP_SetWorldToDevice(map_.originX, map_.originY, map_.scale);
    RND_SetVisibleArea(&visible_);
  }
  // A copy would put the saved view back a second time when it was destroyed.
  ViewStateScope(const ViewStateScope&) = delete;
  ViewStateScope& operator=(const ViewStateScope&) = delete;

 private:
  DocumentRecord* doc_;
  DocumentRecord* current_;
  DocViewGlobals globals_;
  WorldMapState map_;
  FloatBounds visible_;
  WindowPrefs prefs_{};
};

int PrintTileRaster(DocumentRecord* doc, const PrintSettings& s, int32_t x, int32_t y) {
  ViewStateScope keep(doc);
  if (!doc) return kErrBadArg;
  WindowPrefs p = doc->prefs.window;
  // Device pixels per millimetre: 300 per inch at a scale of 50 gives 300 / 25.4 * 0.5 = 5.906. A
  // scale of zero or less counts as 100.
  const double zoom = s.resolutionX / 25.4 * (s.scale > 0 ? s.scale : 100) / 100.0;
  p.zoom = static_cast<float>(zoom);
  p.scrollX = static_cast<float>(x / kPointsPerMm);
  p.scrollY = static_cast<float>(y / kPointsPerMm);
  p.hotspotDisplay |= 1;
  p.extent = FloatBounds3D{-32000, -32000, 32000, 32000, 32000, -32000};
  SetDocWindowPrefs(doc, &p);
  LoadDocViewGlobals(doc);

  // The tile in the world (the sheet from the new scroll origin down and to
  // the right) and on the device.
  const Rect& sheet = s.page;
  const FloatBounds world{static_cast<float>(p.scrollY - (sheet.bottom - sheet.top) / kPointsPerMm),
                          p.scrollX,
                          p.scrollY,
                          static_cast<float>(p.scrollX + (sheet.right - sheet.left) / kPointsPerMm)};
  RND_SetVisibleArea(&world);
  Rect tile;
  MAP_BoundsToDeviceRect(&tile, &world);
  // Moves the tile down to start at row 0 with its height kept. The bottom must change first,
  // while top still holds the old value: top -4 and bottom 3296 become 0 and 3300.
  if (tile.top < 0) {
    tile.bottom -= tile.top;
    tile.top = 0;
  }
  GPort printer = OSG_GetCurrentPort();
  GrObjectHandle first = doc->objects.drawing;
  const bool has3D = (ClassifyTreeContent(first) & kContent3D) != 0;
  const bool transparent = TreeHasTransparentImage(first);
  bool offscreen = transparent;
  if (!offscreen && has3D) {
    // The limits start at 0, so if the query fails and leaves them alone, any tile with an area
    // counts as too large.
    int32_t maxW = 0, maxH = 0;
    const bool known = GetMaxViewportSize(&maxW, &maxH) == 0;
    const bool tooLarge = tile.right - tile.left > maxW || tile.bottom - tile.top > maxH;
    // A tile that may not fit the OpenGL buffer, whose size is unknown,
    // prints nothing.
    if (tooLarge && !known) return kErrNoGL;
    offscreen = tooLarge;
  }
  if (!offscreen) return RenderDocumentPlain(printer, doc, &tile, 0);
  GPort port = nullptr;
  // Each step runs only if the one before it succeeded, and the port is disposed of either way.
  // One rectangle is both source and destination, so pixels keep their device position.
  int st = OSG_NewOffscreenPort(&port, &tile, 50);
  if (st == 0) st = RenderDocumentPlain(port, doc, &tile, 0);
  if (st == 0) st = OSG_CopyBits(&tile, printer, port, &tile, 0);
  if (port) OSG_DisposePort(port);
  return st;
}

int32_t CountTiles(int32_t* down, int32_t* across, const DocumentRecord* doc) {
  PrintSettings s;
  const Rect sheet = ReadSettings(doc, &s) ? s.page : Rect{0, 0, 0, 0};
  TileInputs in{};
  int32_t a = 0, b = 0;
  if (ReadInputs(doc, &in)) {
    a = PrintTilesAlong(in.width, in.overlapX, sheet.right);
    b = PrintTilesAlong(in.height, in.overlapY, sheet.bottom);
  }
  // One refused axis clears both counts, so a caller never sees half a grid.
  if (a == 0 || b == 0) a = b = 0;
  if (across) *across = a;
  if (down) *down = b;
  return a * b;
}

void TileOrigin(const Rect* sheet, const DocumentRecord* doc, int32_t n, int32_t* x, int32_t* y) {
  TileInputs in{};
  int32_t across = 0;
  CountTiles(nullptr, &across, doc);
  if (!sheet || !ReadInputs(doc, &in) || across <= 0 || n < 1) {
    if (x) *x = 0;
    if (y) *y = 0;
    return;
  }
  // With 3 tiles across, tile 5 gives column 4 % 3 = 1 and row 4 / 3 = 1, both counted from 0.
  const int32_t column = (n - 1) % across, row = (n - 1) / across;
  const double k = kPointsPerMm;
  if (x) *x = static_cast<int32_t>((sheet->right - in.overlapX * k) * column);
  // The tile's top edge, measured upwards from the drawing's bottom. Row 0 starts at the full
  // height and each row drops by the sheet less the overlap: 500 mm high, an 842 point sheet and
  // 10 mm overlap give 1417 for row 0 and 603 for row 1.
  if (y)
    *y = static_cast<int32_t>(in.height * k + sheet->bottom - (row + 1.0) * sheet->bottom +
                              in.overlapY * k * row);
}

}  // namespace

int32_t PrintTilesAlong(double extentMM, double overlapMM, double sheetPoints) {
  // Each further tile moves on by the sheet less the overlap; a step under
  // one point (an overlap as large as the sheet, up to float rounding) would
  // never get across the drawing.
  const double step = sheetPoints - overlapMM * kPointsPerMm;
  // Written as a negation so that a NaN step is refused too; the next test does the same and keeps
  // the casts within int32_t.
  if (!(step >= 1)) return 0;
  const double v = (extentMM * kPointsPerMm - overlapMM * kPointsPerMm) / step;
  if (!(v < 2e9)) return 0;
  const double whole = std::floor(v);
  // 500 mm with 10 mm overlap on 595 points gives v = 2.451, so 3 tiles; 2.00005 stays 2.
  int32_t n = v - whole < 0.0001 ? static_cast<int32_t>(v) : static_cast<int32_t>(v) + 1;
  return n < 1 ? 1 : n;
}

void GetPrintSheetRect(const DocumentRecord* doc, Rect* out) {
  if (!out) return;
  PrintSettings s;
  *out = ReadSettings(doc, &s) ? s.page : Rect{0, 0, 0, 0};
}

int32_t CountPrintTiles(int32_t* down, int32_t* across, const DocumentRecord* doc) {
  return CountTiles(down, across, doc);
}

void GetTileOrigin(const Rect* sheet, const DocumentRecord* doc, int32_t n, int32_t* x, int32_t* y) {
  TileOrigin(sheet, doc, n, x, y);
}

int PrintTile(DocumentRecord* doc, int32_t n) {
  PrintSettings s;
  if (!ReadSettings(doc, &s)) return kErrPrinter;
  if (n < 1 || n > CountTiles(nullptr, nullptr, doc)) return kErrBadArg;
  int32_t x = 0, y = 0;
  TileOrigin(&s.page, doc, n, &x, &y);
  // A drawing with animation state is rasterised even on a PostScript printer.
  if (s.postScript == 1 && !(doc && TreeHasAnimationState(doc->objects.drawing))) {
    gTileOffsetX = static_cast<float>(x);
    gTileOffsetY = static_cast<float>(y);
    return ExportDocument(nullptr, doc ? doc->file : nullptr, doc, kDriverEmbeddedEps, 1);
  }
  return PrintTileRaster(doc, s, x, y);
}

// A rasterised tile leaves these values alone, so they stay those of the last EPS tile, or zero
// before the first.
void OUT_GetEmbeddedTileOffset(float* x, float* y) {
  if (x) *x = gTileOffsetX;
  if (y) *y = gTileOffsetY;
}
