// fontgltext.cpp: text into an OpenGL frame through a bitmap.
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/port/gportdraw.h"

int OSG_DrawTextViaBitmap(const char16_t* text, int32_t baselineY, int16_t readBack,
                          const FloatBounds* bounds) {
  GPort frame = OSG_GetCurrentPort();
  GPortRecord* rec = OSG_PortRecord(frame);
  if (!rec) return kErrBadHandle;
  if (!text || !bounds) return kNoErr;

  // The font and colour to repeat in the bitmap.
  int16_t style = 0, fontId = 0;
  float size = 0;
  const bool listFont = OSG_GetFont(&style, &size, &fontId) == 1 && fontId != 0;
  const SystemFontKind systemKind = listFont ? 0 : OSG_GetSystemFontKind(rec->font);
  PortRGB fore{};
  OSG_GetForeColor(&fore);

  Rect textRect{};
  MAP_BoundsToDeviceRectUnclamped(&textRect, bounds);
  const int64_t width = static_cast<int64_t>(textRect.right) - textRect.left;
  const int64_t height = static_cast<int64_t>(textRect.bottom) - textRect.top;
  if (width <= 0 || height <= 0) return kNoErr;
  // The bitmap is as large as the text's place on the frame; a place larger
  // than any frame cannot be drawn and would only exhaust memory.
  if (width > 32767 || height > 32767) return kErrMemory;
  const Rect bitmapRect{0, 0, static_cast<int32_t>(height), static_cast<int32_t>(width)};
  const int32_t dx = rec->portRect.left - textRect.left;
  const int32_t dy = rec->portRect.top - textRect.top;

  GPort bitmap = nullptr;
  int status = OSG_NewOffscreenPort(&bitmap, &bitmapRect, 50);
  if (status != kNoErr) return status;
  if (readBack == 1) OGL_ReadPixelsToPort(&textRect, bitmap);

  OSG_SetPort(bitmap);
  if (readBack != 1) OSG_EraseRect(&bitmapRect);
  if (listFont)
    OSG_SetFont(fontId, size, style);
  else
    OSG_UseSystemFont(systemKind);
  OSG_RGBForeColor(&fore);
  OSG_SetOrigin(0, 0);
  const Point pen{0, baselineY};
  OSG_MoveTo(&pen);
  OSG_DrawText(text, 0);
  OSG_RestorePort(bitmap);

  OGL_DrawPortPixelsAt(dx, bitmap, dy);
  OSG_DisposePort(bitmap);
  return kNoErr;
}
