// cgmpattern.cpp: PATTERN TABLE entries and the pattern interior.
//
// PATTERN TABLE only records the cells of an index; the document's pattern
// entry "CGM_Pattern<n>" is made for the PATTERN SIZE in force (at once, so
// that the entry exists before it is used, and again when a primitive uses
// the index at another size). The entry holds one raster tile the size of
// the pattern at 96 pixels per inch, each pixel the colour of the cell it
// falls in. Taking the screen's resolution instead would make the document
// depend on the machine that read it.
//
// A table of exactly two colours is two-colour: its tile is one bit deep
// (set where the cell is the foreground), carries the two colours in its
// colour table, and the fill that uses it names them too, so that the
// pattern keeps its colours wherever it is drawn. When the file declares
// white transparent and the two colours are white and black, the tile keeps
// its own colours and its white cells let what lies below show through.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/cgm/cgminterior.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgminterpolated.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbuild.h"
#include "qor_common/gdi/pixmap/bitfields.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace {

constexpr double kPatternPpi = 96.0;
// A tile larger than this on a side is refused: a pattern repeats, and a
// pattern size from a damaged file must not allocate without bound.
constexpr int32_t kMaxPatternPixels = 4096;
// Document colours 1 and 2 are white and black.
constexpr int32_t kDocWhite = 1, kDocBlack = 2;

std::u16string PatternName(const DocTables* t, int32_t index) {
  auto num = [](int64_t v) {
    std::u16string s;
    for (char c : std::to_string(v)) s += static_cast<char16_t>(c);
    return s;
  };
  std::u16string base = u"CGM_Pattern" + num(index), name = base;
  for (int n = 1; FindPatternByName(t, name.c_str()) >= 0; n++) name = base + u"_" + num(n);
  return name;
}

// Whether the file declared white as its transparent cell colour.
bool TransparentCellIsWhite(const CgmReaderRecord* rec) {
  if (rec->transparentCellOn != 1) return false;
  const ColorSpec spec = CgmColourToSpec(rec, rec->transparentCellDirect);
  uint16_t rgb[3];
  ColorSpecToRGB255(nullptr, &spec, rgb);
  return rgb[0] >= 255 && rgb[1] >= 255 && rgb[2] >= 255;
}

const CgmPatternRecord* FindRecord(const CgmReaderRecord* rec, int32_t index) {
  for (const CgmPatternRecord& r : rec->attrs.patterns)
    if (r.index == index) return &r;
  return nullptr;
}

bool SameSize(const double* a, const double* b) {
  for (int k = 0; k < 4; k++)
    if (std::fabs(a[k] - b[k]) > 0.0001) return false;
  return true;
}

ColorQuad Quad(const DocTables* t, const ColorSpec& c) {
  float rgb[3];
  ColorSpecToRGB(t, &c, rgb);
  auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return ColorQuad{byte(rgb[2]), byte(rgb[1]), byte(rgb[0]), 0};
}

// The tile of the record at the current PATTERN SIZE: a raster object, or
// 601 for a size beyond the cap, -50.
int NewPatternRaster(CgmReaderRecord* rec, const DocTables* t, const CgmPatternRecord& r,
                     bool whiteTransparent, GrObjectHandle* out) {
  *out = nullptr;
  const double* ps = rec->attrs.patternSize;  // height vector, width vector
  const double wMm = std::hypot(ps[2], ps[3]), hMm = std::hypot(ps[0], ps[1]);
  if (!std::isfinite(wMm) || !std::isfinite(hMm)) return kErrCgmParamsExhausted;
  const double wPx = std::round(wMm * kPatternPpi / 25.4), hPx = std::round(hMm * kPatternPpi / 25.4);
  if (wPx > kMaxPatternPixels || hPx > kMaxPatternPixels) return kErrCgmParamsExhausted;
  const int32_t w = std::max(1, static_cast<int32_t>(wPx)), h = std::max(1, static_cast<int32_t>(hPx));
  const FloatPoint3D origin = {0, 0, 0};
  // FloatBounds runs min y, min x, max y, max x.
  const FloatBounds box = {0, 0, static_cast<float>(hMm), static_cast<float>(wMm)};
  const int type = r.twoColour ? kPixelTypeBilevel : kPixelTypeARGB32;
  GrObjectHandle raster = NewRasterObject(&origin, &box, w, h, type, kPatternPpi, kPatternPpi);
  if (!raster || !OBJ_Rec<GrRasterObject>(raster)->pixmap) {
    if (raster) DeleteObject(&raster, nullptr, false);
    return kErrMemory;
  }
  PixMap pm = OBJ_Rec<GrRasterObject>(raster)->pixmap;
  uint8_t* bits = PM_GetPixMapBits(pm);
  const int32_t rowBytes = PM_Record(pm)->rowBytes;
  if (r.twoColour) {
    ColorTable table = PM_GetColorTable(pm);
    CT_SetEntryColor(table, 0, Quad(t, CgmColourIndexToSpec(rec, r.background)));
    CT_SetEntryColor(table, 1, Quad(t, CgmColourIndexToSpec(rec, r.foreground)));
  }
  // Cells run row by row from the first row of the pattern, which is its top.
  for (int32_t y = 0; y < h; y++) {
    const int32_t cy = std::min(r.ny - 1, static_cast<int32_t>(static_cast<int64_t>(y) * r.ny / h));
    uint8_t* row = bits + static_cast<int64_t>(y) * rowBytes;
    for (int32_t x = 0; x < w; x++) {
      const int32_t cx = std::min(r.nx - 1, static_cast<int32_t>(static_cast<int64_t>(x) * r.nx / w));
      const size_t cell = static_cast<size_t>(cy) * r.nx + cx;
      if (r.twoColour) {
        if (r.keys[cell] == r.foreground) BIT_SetBits(row, x, 1);
        else BIT_ClearBits(row, x, 1);
        continue;
      }
      const ColorQuad q = Quad(t, r.cells[cell]);
      uint8_t* px = row + 4 * x;
      px[0] = 0;
      px[1] = q.red;
      px[2] = q.green;
      px[3] = q.blue;
    }
  }
  if (whiteTransparent) ApplyCellTransparency(rec, raster);
  *out = raster;
  return kNoErr;
}

// The key of the pattern entry for the record at the current size, made and
// cached when missing; -1 without a document, or a failure status.
int PatternKey(CgmReaderRecord* rec, const CgmPatternRecord& r, bool whiteTransparent, int32_t* key) {
  *key = -1;
  for (const CgmPatternCacheEntry& c : rec->attrs.patternCache)
    if (c.index == r.index && c.whiteTransparent == whiteTransparent &&
        SameSize(c.size, rec->attrs.patternSize)) {
      *key = c.key;
      return kNoErr;
    }
  DocTables t;
  if (!rec->window || !CgmGetTables(rec, &t)) return kNoErr;
  GrObjectHandle raster = nullptr;
  if (int s = NewPatternRaster(rec, &t, r, whiteTransparent, &raster); s != kNoErr) return s;
  // Colours the tile's cells added live in the tables read again here.
  CgmGetTables(rec, &t);
  PatternEntry e{};
  e.key = NewPatternKey(&t);
  const std::u16string name = PatternName(&t, r.index);
  std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), kEntryNameChars - 1), e.name);
  e.objects = raster;
  if (!AddPatternEntry(&t, &e)) {
    DeleteObject(&raster, nullptr, false);
    return kErrMemory;
  }
  CgmSetTables(rec, &t);
  CgmPatternCacheEntry c;
  c.key = e.key;
  c.index = r.index;
  std::copy(rec->attrs.patternSize, rec->attrs.patternSize + 4, c.size);
  c.whiteTransparent = whiteTransparent;
  rec->attrs.patternCache.push_back(c);
  *key = e.key;
  return kNoErr;
}

int ReadCgmPatternTable(CgmReaderRecord* rec, int, int) {
  if (!rec->options.patternSwitch) return kNoErr;
  const CgmParameterBlock& p = rec->params;
  int32_t index = 0, nx = 0, ny = 0, local = 0;
  int s = CgmParamInt(p, 0, &index);
  if (s == kNoErr) s = CgmParamInt(p, 1, &nx);
  if (s == kNoErr) s = CgmParamInt(p, 2, &ny);
  if (s == kNoErr) s = CgmParamInt(p, 3, &local);
  if (s != kNoErr) return s;
  if (nx <= 0 || ny <= 0 || static_cast<int64_t>(nx) * ny > CgmParamCount(p)) return kErrCgmParamsExhausted;
  CgmPatternRecord r;
  r.index = index;
  r.nx = nx;
  r.ny = ny;
  r.cells.resize(static_cast<size_t>(nx) * ny);
  r.keys.resize(r.cells.size());
  std::vector<int32_t> distinct;
  for (size_t k = 0; k < r.cells.size(); k++) {
    CgmColour c;
    s = CgmParamColour(p, 4 + static_cast<int>(k), &c);
    if (s != kNoErr) return s;
    r.cells[k] = CgmColourToSpec(rec, c);
    r.keys[k] = c.index >= 0 ? CgmColourIndexToKey(rec, c.index) : GetDocColorForSpec(r.cells[k], rec);
    if (distinct.size() < 3 && std::find(distinct.begin(), distinct.end(), r.keys[k]) == distinct.end())
      distinct.push_back(r.keys[k]);
  }
  if (distinct.size() == 2) {
    r.twoColour = true;
    // White as the first colour or black as the second makes the first the
    // background, as a white-on-black description reads.
    const bool swap = distinct[0] == kDocWhite || distinct[1] == kDocBlack;
    r.foreground = swap ? distinct[1] : distinct[0];
    r.background = swap ? distinct[0] : distinct[1];
  }
  auto& all = rec->attrs.patterns;
  auto old = std::find_if(all.begin(), all.end(), [&](const CgmPatternRecord& e) { return e.index == index; });
  if (old != all.end()) {
    *old = std::move(r);
    // Entries made for the old cells no longer answer the index.
    auto& cache = rec->attrs.patternCache;
    cache.erase(std::remove_if(cache.begin(), cache.end(),
                               [&](const CgmPatternCacheEntry& c) { return c.index == index; }),
                cache.end());
  } else {
    all.push_back(std::move(r));
  }
  return ApplyCgmPattern(rec, nullptr, index);
}

}  // namespace

int ApplyCgmPattern(CgmReaderRecord* rec, GrObjectHandle chain, int32_t patternIndex) {
  if (!rec->options.patternSwitch) return kNoErr;
  const CgmPatternRecord* r = FindRecord(rec, patternIndex);
  if (!r) return kNoErr;
  const bool whiteTransparent =
      r->twoColour && TransparentCellIsWhite(rec) &&
      ((r->foreground == kDocWhite && r->background == kDocBlack) ||
       (r->foreground == kDocBlack && r->background == kDocWhite));
  int32_t key = -1;
  if (int s = PatternKey(rec, *r, whiteTransparent, &key); s != kNoErr) return s;
  if (!chain || key <= 0) return kNoErr;
  FillSpec fill;
  InitFillSpec(&fill);
  FillKeyPair pair{key, nullptr};
  SetFillSpecReference(&pair, &fill, kFillPattern);
  bool ok = true;
  if (r->twoColour && !whiteTransparent) {
    const ColorSpec fore = CgmColourIndexToSpec(rec, r->foreground);
    const ColorSpec back = CgmColourIndexToSpec(rec, r->background);
    ok = SetFillSpecForeground(&fill, &fore) && SetFillSpecBackground(&fill, &back);
  }
  const FloatPoint3D reference{rec->attrs.fillReference.x, rec->attrs.fillReference.y, 0};
  const FloatPoint3D second{0, 0, 0};
  ok = ok && SetFillSpecPoints(&reference, &fill, &second);
  const int status = ok ? ApplyFillToClosedObjects(chain, &fill) : kErrMemory;
  ClearFillSpec(&fill);
  return status;
}

void CgmInstallPatternHandlers() { CgmRegister(5, 32, ReadCgmPatternTable); }
