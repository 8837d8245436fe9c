// cgmpattern.cpp: PATTERN TABLE into patterns of the document.
//
// A pattern entry "CGM_Pattern<n>" holds one raster tile the size of the
// current PATTERN SIZE at 96 pixels per inch, each pixel the colour of the
// cell it falls in. Taking the screen's resolution instead would make the
// document depend on the machine that read it.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/doccolors.h"
#include "engine/document/doctables.h"
#include "engine/document/document.h"
#include "engine/document/grbuild.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace {

constexpr double kPatternPpi = 96.0;
// A tile larger than this on a side is refused: a pattern repeats, and a
// pattern size from a damaged file must not allocate without bound.
constexpr int32_t kMaxPatternPixels = 4096;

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

int ReadCgmPatternTable(CgmReaderRecord* rec, int, int) {
  if (!rec->options.patternSwitch) return kNoErr;
  const CgmParameterBlock& p = rec->params;
  int32_t index = 0, nx = 0, ny = 0, local = 0;
  int s = CgmParamInt(p, 0, &index);
  if (s == kNoErr) s = CgmParamInt(p, 1, &nx);
  if (s == kNoErr) s = CgmParamInt(p, 2, &ny);
  if (s == kNoErr) s = CgmParamInt(p, 3, &local);
  if (s != kNoErr) return s;
  if (nx <= 0 || ny <= 0) return kErrCgmParamsExhausted;
  std::vector<ColorSpec> cells(static_cast<size_t>(nx) * ny);
  for (size_t k = 0; k < cells.size(); k++) {
    CgmColour c;
    s = CgmParamColour(p, 4 + static_cast<int>(k), &c);
    if (s != kNoErr) return s;
    cells[k] = CgmColourToSpec(rec, c);
  }
  DocTables t;
  if (!rec->window || !GetDocTables(rec->window, &t)) return kNoErr;

  const double* ps = rec->attrs.patternSize;  // height vector, width vector
  double wMm = std::hypot(ps[2], ps[3]), hMm = std::hypot(ps[0], ps[1]);
  int32_t w = static_cast<int32_t>(std::lround(wMm * kPatternPpi / 25.4));
  int32_t h = static_cast<int32_t>(std::lround(hMm * kPatternPpi / 25.4));
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (w > kMaxPatternPixels || h > kMaxPatternPixels || !std::isfinite(wMm) || !std::isfinite(hMm))
    return kErrCgmParamsExhausted;
  FloatPoint3D origin = {0, 0, 0};
  // FloatBounds runs min y, min x, max y, max x.
  FloatBounds box = {0, 0, static_cast<float>(hMm), static_cast<float>(wMm)};
  GrObjectHandle raster = NewRasterObject(&origin, &box, w, h, kPixelTypeARGB32, kPatternPpi, kPatternPpi);
  if (!raster || !OBJ_Rec<GrRasterObject>(raster)->pixmap) {
    if (raster) DeleteObject(&raster, nullptr, false);
    return kErrMemory;
  }
  PixMap pm = OBJ_Rec<GrRasterObject>(raster)->pixmap;
  uint8_t* bits = PM_GetPixMapBits(pm);
  int32_t rowBytes = PM_Record(pm)->rowBytes;
  // Cells run row by row from the first row of the pattern, which is its top.
  for (int32_t y = 0; y < h; y++) {
    int32_t cy = std::min(ny - 1, static_cast<int32_t>(static_cast<int64_t>(y) * ny / h));
    for (int32_t x = 0; x < w; x++) {
      int32_t cx = std::min(nx - 1, static_cast<int32_t>(static_cast<int64_t>(x) * nx / w));
      float rgb[3];
      ColorSpecToRGB(&t, &cells[static_cast<size_t>(cy) * nx + cx], rgb);
      uint8_t* px = bits + static_cast<int64_t>(y) * rowBytes + 4 * x;
      px[0] = 0;
      for (int c = 0; c < 3; c++)
        px[1 + c] = static_cast<uint8_t>(std::lround(std::clamp(rgb[c], 0.0f, 1.0f) * 255));
    }
  }
  PatternEntry e{};
  e.key = NewPatternKey(&t);
  std::u16string name = PatternName(&t, index);
  std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), kEntryNameChars - 1), e.name);
  e.objects = raster;
  if (!AddPatternEntry(&t, &e)) {
    DeleteObject(&raster, nullptr, false);
    return kErrMemory;
  }
  SetDocTables(rec->window, &t);
  return kNoErr;
}

}  // namespace

void CgmInstallPatternHandlers() { CgmRegister(5, 32, ReadCgmPatternTable); }
