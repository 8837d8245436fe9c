// gportframes.cpp: the 3-D frames of the controls, the 2x2 down-sampler and
// the two shape calls routed by the OpenGL drawing level.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/osutils/osutils.h"

namespace {

// Draws sunken and raised control frames with the current port's pen and fill, halves a
// double-size off-screen port into another, and routes two shape calls to OpenGL or device
// painters. The frames are built from small helpers that change the port's fore colour and pen
// position, so the order of their calls decides which edge gets which colour. The down-sampler
// bypasses the current port and works on the two bitmaps row by row. The routed calls read the
// OpenGL drawing level at each call, and wide segments have a built-in device painter to fall back
// on.
GPortRecord* Cur() { return OSG_PortRecord(OSG_GetCurrentPort()); }

// The colour goes into the port's fore colour, which both pen and fill use; the frame calls
// therefore save that colour first and restore it last.
void SysColor(int code) {
  int16_t rgb[3] = {0, 0, 0};
  OS_GetSysColor(code, rgb);
  OSG_SetForeColor(rgb[0], rgb[1], rgb[2]);
}

void Move(int32_t x, int32_t y) {
  Point p{x, y};
  OSG_MoveTo(&p);
}
void Line(int32_t x, int32_t y) {
  Point p{x, y};
  OSG_LineTo(&p);
}

constexpr int kSysButtonFace = 1, kSysHighlight = 2, kSysShadow = 3, kSysDarkShadow = 4,
              kSysWindow = 13;

}  // namespace

int OSG_DrawInsetFrame(const Rect* rc) {
  GPortRecord* r = Cur();
  if (!r || !rc) return kNoErr;
  // A copy is needed because SysColor overwrites the field in the record.
  PortRGB saved = r->foreColor;
  SysColor(kSysWindow);
  OSG_PaintRect(rc);
  OSG_PenSize(1);
  SysColor(kSysDarkShadow);
  Move(rc->left, rc->bottom - 1);
  Line(rc->left, rc->top);
  Line(rc->right, rc->top);
  SysColor(kSysHighlight);
  Line(rc->right, rc->bottom);
  // One-pixel lines leave out their end pixel, so aiming at left - 1 makes the pixel at left the
  // last one drawn.
  Line(rc->left - 1, rc->bottom);
  SysColor(kSysShadow);
  Move(rc->left + 1, rc->bottom - 2);
  Line(rc->left + 1, rc->top + 1);
  Line(rc->right - 1, rc->top + 1);
  OSG_RGBForeColor(&saved);
  return kNoErr;
}

int OSG_Draw3DFrame(const Rect* rc, bool raised) {
  GPortRecord* r = Cur();
  if (!r || !rc) return kNoErr;
  PortRGB saved = r->foreColor;
  Rect grown{rc->top - 1, rc->left - 1, rc->bottom + 1, rc->right + 1};
  SysColor(kSysButtonFace);
  OSG_PaintRect(&grown);
  OSG_PenSize(1);
  SysColor(raised ? kSysHighlight : kSysDarkShadow);
  Move(rc->left, rc->bottom - 1);
  Line(rc->left, rc->top);
  // The raised highlight stops short of column right - 1, which the dark shadow then draws from
  // the top down. The sunken top edge includes that column, so its highlight starts at top + 1.
  Line(raised ? rc->right - 1 : rc->right, rc->top);
  SysColor(raised ? kSysDarkShadow : kSysHighlight);
  if (raised) {
    Move(rc->left, rc->bottom - 1);
    Line(rc->right - 1, rc->bottom - 1);
    Move(rc->right - 1, rc->top);
    Line(rc->right - 1, rc->bottom - 1);
  } else {
    Move(rc->right - 1, rc->top + 1);
    Line(rc->right - 1, rc->bottom - 1);
    Line(rc->left + 1, rc->bottom - 1);
  }
  // The inner shadow lies one pixel inside the dark edge: at the lower right when raised, at the
  // upper left when sunken.
  SysColor(kSysShadow);
  if (raised) {
    Move(rc->left + 1, rc->bottom - 2);
    Line(rc->right - 2, rc->bottom - 2);
    Line(rc->right - 2, rc->top + 1);
  } else {
    Move(rc->left + 1, rc->bottom - 2);
    Line(rc->left + 1, rc->top + 1);
    Line(rc->right - 2, rc->top + 1);
  }
  OSG_RGBForeColor(&saved);
  return kNoErr;
}

int OSG_DownsamplePort2x(const Rect* area, GPort srcPort, GPort dstPort) {
  GPortRecord* s = OSG_PortRecord(srcPort);
  GPortRecord* d = OSG_PortRecord(dstPort);
  if (!area || !s || !d || !s->ownsDC || !d->ownsDC || !s->bitmap || !d->bitmap)
    return kErrBadHandle;
  PG_BitmapInfo si, di;
  if (!PG_GetBitmapInfo(s->bitmap, &si) || !PG_GetBitmapInfo(d->bitmap, &di) ||
      si.planes * si.bitsPerPixel != 32 || di.planes * di.bitsPerPixel != 32)
    return kErrBadHandle;
  Rect a{std::max(area->top, d->portRect.top), std::max(area->left, d->portRect.left),
         std::min(area->bottom, d->portRect.bottom), std::min(area->right, d->portRect.right)};
  // Rows and columns are counted in the bitmaps, which start at the port
  // rectangles' top-left corners.
  a.top -= d->portRect.top;
  a.bottom -= d->portRect.top;
  a.left -= d->portRect.left;
  a.right -= d->portRect.left;
  // The port rectangle can be set independently of the bitmap, so the area is limited to the real
  // bitmap size as well.
  a.left = std::max(a.left, 0);
  a.top = std::max(a.top, 0);
  a.right = std::min(a.right, di.width);
  a.bottom = std::min(a.bottom, di.height);
  if (a.left >= a.right || a.top >= a.bottom) return kNoErr;
  std::vector<uint8_t> src2, dst1;
  try {
    src2.resize(static_cast<size_t>(si.width) * 4 * 2);
    dst1.resize(static_cast<size_t>(di.width) * 4);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  PG_DIBInfo sInfo{};
  sInfo.width = si.width;
  // A negative height means rows stored top first, which matches the row numbers used below.
  sInfo.height = -si.height;
  sInfo.bitsPerPixel = 32;
  PG_DIBInfo dInfo{};
  dInfo.width = di.width;
  dInfo.height = -di.height;
  dInfo.bitsPerPixel = 32;
  bool wholeRow = a.left == 0 && a.right == di.width;
  for (int32_t y = a.top; y < a.bottom; ++y) {
    if (PG_GetDIBits(s->bitmap, 2 * y, 2, src2.data(), &sInfo) == 0) break;
    // A whole row is written back, so the pixels beside the area must be read first to survive.
    if (!wholeRow) PG_GetDIBits(d->bitmap, y, 1, dst1.data(), &dInfo);
    const uint8_t* r0 = src2.data();
    const uint8_t* r1 = src2.data() + static_cast<size_t>(si.width) * 4;
    for (int32_t x = a.left; x < a.right; ++x) {
      uint8_t* out = &dst1[static_cast<size_t>(x) * 4];
      int32_t sx = 2 * x;
      if (sx + 1 >= si.width) continue;  // beyond the source: left as it was
      // Each channel is the truncated mean of a 2x2 block: destination pixel (5, 3) takes source
      // columns 10 and 11 of rows 6 and 7, and values 10, 11, 12 and 14 give 47 / 4 = 11.
      for (int c = 0; c < 3; ++c)
        out[c] = static_cast<uint8_t>((r0[sx * 4 + c] + r0[sx * 4 + 4 + c] + r1[sx * 4 + c] +
                                       r1[sx * 4 + 4 + c]) / 4);
      out[3] = 0;
    }
    PG_SetDIBits(d->bitmap, y, 1, dst1.data(), &dInfo);
  }
  return kNoErr;
}

// ---- shapes routed by the OpenGL drawing level --------------------------------------------

int32_t OSG_FrameGrayPoly(Handle styledPath) {
  GPortRecord* r = Cur();
  if (!r) return styledPath != nullptr;
  OSG_PenPat(r->penWidth <= 2 ? kPenPatMedium : kPenPatLight);
  const OSG_ShapePainters* hooks = OSG_GetShapePainters();
  if (styledPath) {
    if (OSG_GetGLDrawingLevel() > 0) {
      if (hooks->frameStyledPathGL) hooks->frameStyledPathGL(styledPath);
    } else if (hooks->frameStyledPathGDI) {
      hooks->frameStyledPathGDI(styledPath);
    }
  }
  // The pattern ends as solid, whatever kind was set before the call.
  OSG_PenPat(kPenPatSolid);
  return styledPath != nullptr;
}

int32_t OSG_FillThickSegment(double dx, double dy, double divisor, double widthFactor,
                             const FloatPoint* start) {
  const OSG_ShapePainters* hooks = OSG_GetShapePainters();
  // While the level is above 0, a missing OpenGL painter gives 0; the device painters are not
  // tried instead.
  if (OSG_GetGLDrawingLevel() > 0)
    return hooks->fillThickSegmentGL ? hooks->fillThickSegmentGL(dx, dy, divisor, widthFactor, start)
                                     : 0;
  if (hooks->fillThickSegmentGDI)
    return hooks->fillThickSegmentGDI(dx, dy, divisor, widthFactor, start);
  return OSG_FillThickSegmentDevice(dx, dy, divisor, widthFactor, start);
}

int32_t OSG_FillThickSegmentDevice(double dx, double dy, double divisor, double widthFactor,
                                   const FloatPoint* start) {
  GPortRecord* r = Cur();
  if (!r || !start || divisor == 0) return 0;
  double scale = MAP_GetScale();
  double vx = scale * dx, vy = -scale * dy;
  // The larger extent is limited to 32000 pixels whichever its sign.
  double big = std::max(std::fabs(vx), std::fabs(vy));
  // Both extents shrink by the same factor, which keeps the direction: 64000 by 16000 becomes
  // 32000 by 8000.
  if (big > 32000) {
    vx *= 32000 / big;
    vy *= 32000 / big;
  }
  // Half the width, at right angles to the segment when the divisor is its length. With scale 1,
  // dx 30, dy 40, divisor 50 and widthFactor 10 the offset is (4, 3), 5 pixels long, against a
  // device direction of (30, -40).
  double hxv = scale * dy * widthFactor / (2 * divisor);
  double hyv = scale * dx * widthFactor / (2 * divisor);
  // The horizontal offset rounds away from zero, so 0.2 becomes 1 and -0.2 becomes -1, while the
  // vertical one rounds to the nearest pixel.
  int32_t hx = static_cast<int32_t>(hxv < 0 ? -std::ceil(-hxv) : std::ceil(hxv));
  int32_t hy = static_cast<int32_t>(std::lround(hyv));
  Point s{MAP_XToDevice(start->x), MAP_YToDevice(start->y)};
  Point e{static_cast<int32_t>(s.x + std::lround(vx)), static_cast<int32_t>(s.y + std::lround(vy))};
  if (r->penPosition.x == e.x && r->penPosition.y == e.y) return 0;
  // The pen moves to the far end, so a next call ending on the same pixel returns 0 without
  // painting.
  OSG_MoveTo(&e);
  Point pts[5] = {{s.x + hx, s.y + hy}, {e.x + hx, e.y + hy}, {e.x - hx, e.y - hy},
                  {s.x - hx, s.y - hy}, {s.x + hx, s.y + hy}};
  PolygonHandle poly = nullptr;
  if (GEO_NewPolygon(5, &poly, pts) != 0) return 0;
  OSG_PaintPoly(poly);
  SL_DisposeHandle(poly);
  return 1;
}
