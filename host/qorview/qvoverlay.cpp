// qvoverlay.cpp: what the desktop viewer draws over the control's picture
// (qvoverlay.h).
#include "host/qorview/qvoverlay.h"

#include <algorithm>
#include <vector>

#include "platform/font/pfont.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdiobjects.h"

namespace {

// Paints lines of text straight onto a surface in three layouts: a box at a given place, a notice
// over the whole picture, and a band along the top. Each drawing call gets its DC and row height
// from TextDC, splits the text with Lines, paints the background with Fill, writes one row per
// line and deletes the DC. Without a DC it returns with the picture untouched. Nothing is kept
// between calls, and the pixels underneath are overwritten, so the caller passes a surface it can
// spare.
std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> out;
  size_t from = 0;
  for (;;) {
    const size_t end = text.find(u'\n', from);
    std::u16string line = text.substr(from, end == std::u16string::npos ? end : end - from);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    out.push_back(std::move(line));
    // Empty text gives one empty line, and a final '\n' adds an empty last one, so callers can
    // count on at least one line.
    if (end == std::u16string::npos) return out;
    from = end + 1;
  }
}

void Fill(PG_DC* dc, const Rect& r, PG_Color color) {
  if (PG_Brush* b = PG_CreateSolidBrush(color)) {
    PG_FillRect(dc, &r, b);
    PG_DeleteObject(PG_Obj(b));
  }
}

// A DC over the picture with the default GUI font, text drawn from the
// cell's top in black on what lies under it. Null when there is none.
PG_DC* TextDC(PG_Surface* picture, int32_t* lineHeight) {
  PG_DC* dc = picture ? PG_CreateSurfaceDC(picture) : nullptr;
  if (!dc) return nullptr;
  if (PF_Font* font = PF_GetDefaultGUIFont()) PG_SelectObject(dc, PG_Obj(font));
  PG_SetBkMode(dc, PG_TRANSPARENT);
  PG_SetTextColor(dc, PG_RGB(0, 0, 0));
  int32_t cx = 0, cy = 0;
  // One "M" sets the row height for all lines; the floor of 12 below keeps rows apart if the
  // measured height is 0.
  PF_GetTextExtent(dc, u"M", 1, &cx, &cy);
  *lineHeight = std::max(cy, 12);
  return dc;
}

}  // namespace

void QVH_DrawTip(PG_Surface* picture, const std::u16string& text, const Rect& place) {
  int32_t lineHeight = 0;
  PG_DC* dc = TextDC(picture, &lineHeight);
  if (!dc) return;
  const std::vector<std::u16string> lines = Lines(text);
  int32_t width = 0;
  for (const std::u16string& l : lines) {
    int32_t cx = 0, cy = 0;
    PF_GetTextExtent(dc, l.data(), static_cast<int32_t>(l.size()), &cx, &cy);
    width = std::max(width, cx);
  }
  // Rect runs top, left, bottom, right. The 4 and 8 are margins of 2 above and below and 4 at each
  // side, matching the text offsets below. Two lines of height 16 at top 10 need a bottom of at
  // least 10 + 32 + 4 = 46.
  Rect box{place.top, place.left,
           std::max(place.bottom, place.top + static_cast<int32_t>(lines.size()) * lineHeight + 4),
           std::max(place.right, place.left + width + 8)};
  // Kept inside the picture, as a tip window is kept on the screen.
  const int32_t shiftX = std::min(0, picture->width - box.right);
  const int32_t shiftY = std::min(0, picture->height - box.bottom);
  // In a picture 100 high, a box from 90 to 120 shifts by -20 to 70..100. One from 10 to 130 is
  // too tall: its top stops at 0 and its bottom at 100, so the first lines stay in view.
  box = Rect{std::max(0, box.top + shiftY), std::max(0, box.left + shiftX), box.bottom + shiftY,
             box.right + shiftX};
  Fill(dc, box, PG_RGB(0, 0, 0));
  // The inset of one pixel leaves the black fill showing as the edge, so this fill must come
  // second.
  Fill(dc, Rect{box.top + 1, box.left + 1, box.bottom - 1, box.right - 1}, PG_RGB(255, 255, 225));
  int32_t y = box.top + 2;
  for (const std::u16string& l : lines) {
    PF_TextOut(dc, box.left + 4, y, l.data(), static_cast<int32_t>(l.size()));
    y += lineHeight;
  }
  PG_DeleteDC(dc);
}

void QVH_DrawNotice(PG_Surface* picture, const std::u16string& text) {
  int32_t lineHeight = 0;
  PG_DC* dc = TextDC(picture, &lineHeight);
  if (!dc) return;
  Fill(dc, Rect{0, 0, picture->height, picture->width}, PG_RGB(255, 255, 255));
  int32_t y = 16;
  for (const std::u16string& l : Lines(text)) {
    PF_TextOut(dc, 16, y, l.data(), static_cast<int32_t>(l.size()));
    y += lineHeight + 2;
  }
  PG_DeleteDC(dc);
}

void QVH_DrawNoteBand(PG_Surface* picture, const std::u16string& text) {
  int32_t lineHeight = 0;
  PG_DC* dc = TextDC(picture, &lineHeight);
  if (!dc) return;
  const std::vector<std::u16string> lines = Lines(text);
  // Two lines of height 16 give 8 + 2 * 18 = 44, capped at the picture's height.
  const int32_t height = std::min<int32_t>(picture->height, 8 + int32_t(lines.size()) * (lineHeight + 2));
  Fill(dc, Rect{0, 0, height, picture->width}, PG_RGB(255, 243, 205));
  // The band's last row is painted over again as a darker rule.
  Fill(dc, Rect{height - 1, 0, height, picture->width}, PG_RGB(201, 164, 0));
  int32_t y = 4;
  for (const std::u16string& l : lines) {
    PF_TextOut(dc, 8, y, l.data(), static_cast<int32_t>(l.size()));
    y += lineHeight + 2;
  }
  PG_DeleteDC(dc);
}
