// styleoverrides.cpp: the stroke weight, colour intensity and raster
// intensity overrides of an object's drawing state as the painters apply them.
#include <algorithm>
#include <cmath>

#include "engine/render/helpers/renderhelpers.h"

double RND_StrokeWidth(const RenderObjectState* state, double ownWidth) {
  const float marker = state ? state->style.strokeWeightMarker : 0;
  if (marker == -1) return std::max(0.0, double(state->style.strokeWeight));
  if (marker > 0) return ownWidth * marker;
  return ownWidth;
}

PortRGB RND_TintColor(PortRGB color, float tint) {
  const double f = std::clamp(double(tint), 0.0, 1.0);
  auto over = [f](int16_t c) { return int16_t(std::lround(255 - (255 - c) * f)); };
  return PortRGB{over(color.red), over(color.green), over(color.blue)};
}

double RND_RasterFade(const RenderObjectState* state) {
  if (!state) return 0;
  const RenderStyleOverrides& s = state->style;
  double fade = 0;
  if (s.rasterIntensityMarker == -1) fade = (100.0 - s.rasterIntensity) / 100.0;
  else if (s.rasterIntensityMarker > 0) fade = s.rasterIntensityMarker;
  return std::clamp(fade, 0.0, 1.0);
}

RasterViewSettings* RND_RasterViewSettings() {
  static RasterViewSettings settings{true, false, 0};
  return &settings;
}

int RND_FadedPixMap(PixMap pm, double fade, PixMap* out) {
  *out = nullptr;
  PixMap copy = nullptr;
  int status = PM_DuplicatePixMap(kPixelTypeARGB32, &copy, pm);
  if (status != 0) return status;
  const PixMapRecord* r = PM_Record(copy);
  uint8_t* bits = PM_GetPixMapBits(copy);
  if (!r || !bits) {
    PM_DisposePixMap(&copy);
    return kErrRasterArg;
  }
  // Pixels are alpha, red, green, blue: each colour moves toward 255 by the
  // share, as a picture laid at that opacity over white paper shows.
  const int32_t width = r->bounds.right - r->bounds.left, height = r->bounds.bottom - r->bounds.top;
  // Truncated, so that a half-faded black is grey 127 as a half-grey pen
  // draws it (255 x 0.5, truncated).
  const double keep = 1 - fade;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = bits + size_t(y) * size_t(r->rowBytes);
    for (int32_t x = 0; x < width; ++x, p += 4)
      for (int k = 1; k < 4; ++k) p[k] = uint8_t(255 - (255 - p[k]) * keep + 1e-9);
  }
  // A uniform transparency carries over; per-pixel alpha only where the
  // copy holds it (32-bit sources: the copy keeps their alpha bytes).
  const int transparency = PM_GetTransparency(pm);
  if (transparency != kPMTransparencyPerPixel || PM_GetPixelSize(pm) == 32)
    PM_SetTransparency(copy, transparency);
  *out = copy;
  return 0;
}
