// pixtransparency.cpp: the alpha of pixels and colour tables.
#include "engine/filter/raster/pixtransparency.h"

namespace {

constexpr uint8_t kOpaque = 0;
constexpr uint8_t kTransparent = 255;

// 16- and 24-bit maps become 32-bit ones; tables of 1- and 8-bit maps get
// the layout with alpha. 0 or the failing status.
int Prepare(PixMap pm) {
  const PixMapRecord* r = PM_Record(pm);
  if (!r) return kErrRasterArg;
  if (r->pixelSize == 16 || r->pixelSize == 24) return PM_ChangePixelType(pm, kPixelTypeARGB32);
  if ((r->pixelSize == 1 || r->pixelSize == 8) && r->colorTable &&
      CT_GetLayout(r->colorTable) != kCTLayoutBGRA) {
    ColorTable converted = nullptr;
    const int status = CT_ConvertColorTable(&converted, r->colorTable, kCTLayoutBGRA);
    if (status != kNoErr) return status;
    PM_SetColorTable(converted, pm);
  }
  return kNoErr;
}

// Sets the alpha of the table entry of that colour; false when none has it.
bool MarkEntry(ColorTable t, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  const int32_t i = CT_FindColor(t, ColorQuad{blue, green, red, 0});
  ColorQuad q{};
  if (i < 0 || CT_GetEntryColor(t, i, &q) != kNoErr) return false;
  q.alpha = alpha;
  return CT_SetEntryColor(t, i, q) == kNoErr;
}

// Every 32-bit pixel inside the bounds (of the colour, when given) gets alpha.
void MarkPixels(PixMap pm, const PortRGB* color, uint8_t alpha) {
  const PixMapRecord* r = PM_Record(pm);
  uint8_t* bits = PM_GetPixMapBits(pm);
  if (!bits) return;
  const int32_t w = r->bounds.right - r->bounds.left, h = r->bounds.bottom - r->bounds.top;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = bits + int64_t{y} * r->rowBytes;
    for (int32_t x = 0; x < w; ++x, p += 4)
      if (!color || (p[1] == color->red && p[2] == color->green && p[3] == color->blue))
        p[0] = alpha;
  }
}

}  // namespace

int ClearPixmapTransparency(PixMap pm) {
  const int status = Prepare(pm);
  if (status != kNoErr) return status;
  const PixMapRecord* r = PM_Record(pm);
  if (r->pixelSize == 32) MarkPixels(pm, nullptr, kOpaque);
  else if ((r->pixelSize == 1 || r->pixelSize == 8) && r->colorTable)
    MarkEntry(r->colorTable, 0, 0, 0, kOpaque);
  return kNoErr;
}

bool SetPixmapTransparentColor(PixMap pm, const PortRGB* color) {
  if (!color || Prepare(pm) != kNoErr) return false;
  const PixMapRecord* r = PM_Record(pm);
  const PortRGB c{int16_t(color->red & 0xFF), int16_t(color->green & 0xFF),
                  int16_t(color->blue & 0xFF)};
  if (r->pixelSize == 32) MarkPixels(pm, &c, kTransparent);
  else if ((r->pixelSize == 1 || r->pixelSize == 8) && r->colorTable)
    MarkEntry(r->colorTable, uint8_t(c.red), uint8_t(c.green), uint8_t(c.blue), kTransparent);
  PM_SetTransparency(pm, kPMTransparencyPerPixel);
  return true;
}
