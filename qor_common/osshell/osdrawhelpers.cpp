// osdrawhelpers.cpp: the truncated text and the pop-up arrow.
#include "qor_common/osshell/osdrawhelpers.h"

#include <string>

#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/osutils/osutils.h"

namespace {

constexpr char16_t kEllipsis[] = u"...";
constexpr int32_t kSysGrayText = 8, kSysWindowText = 15;

bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Width of text[0, count) followed by "..." in the current port.
int32_t WidthWithEllipsis(const std::u16string& text, size_t count, std::u16string* scratch) {
  scratch->assign(text, 0, count);
  scratch->append(kEllipsis);
  return OSG_TextWidth(scratch->c_str());
}

// A cut that does not fall between the halves of a surrogate pair.
size_t WholeCharacters(const std::u16string& text, size_t count) {
  if (count > 0 && count < text.size() && IsHighSurrogate(text[count - 1]) &&
      IsLowSurrogate(text[count]))
    --count;
  return count;
}

}  // namespace

void OS_DrawTruncatedText(const Rect* rect, const char16_t* text) {
  if (!rect || !text || !text[0] || !OSG_GetCurrentPort()) return;
  const int32_t limit = rect->right - rect->left;
  if (OSG_TextWidth(text) <= limit) {
    OSG_DrawText(text, 0);
    return;
  }
  // The longest start that fits with "..." after it. Widths grow with the
  // number of characters, so a binary search finds it without measuring
  // every shorter start of a long text.
  const std::u16string whole(text);
  std::u16string scratch;
  size_t low = 0, high = whole.size() - 1;  // the whole text does not fit
  while (low < high) {
    const size_t mid = low + (high - low + 1) / 2;
    if (WidthWithEllipsis(whole, mid, &scratch) <= limit)
      low = mid;
    else
      high = mid - 1;
  }
  scratch.assign(whole, 0, WholeCharacters(whole, low));
  scratch.append(kEllipsis);
  OSG_DrawText(scratch.c_str(), 0);
}

void OS_DrawPopupArrow(const Rect* rect, uint32_t flags) {
  if (!rect || !OSG_GetCurrentPort()) return;
  const bool pressed = (flags & kPopupArrowPressed) != 0;
  PortRGB saved{};
  OSG_GetForeColor(&saved);
  OSG_Draw3DFrame(rect, !pressed);

  int16_t rgb[3] = {0, 0, 0};
  OS_GetSysColor((flags & kPopupArrowDisabled) ? kSysGrayText : kSysWindowText, rgb);
  OSG_SetForeColor(rgb[0], rgb[1], rgb[2]);
  // Column by column, so that the triangle is the same crisp shape on every
  // device: 8, 6, 4 and 2 pixels high, each centred on the first.
  const int32_t shift = pressed ? 1 : 0;
  const int32_t left = rect->left + (rect->right - rect->left - 4) / 2 + shift;
  const int32_t top = rect->top + (rect->bottom - rect->top - 8) / 2 + shift;
  for (int32_t column = 0; column < 4; ++column) {
    const Rect bar{top + column, left + column, top + 8 - column, left + column + 1};
    OSG_PaintRect(&bar);
  }
  OSG_RGBForeColor(&saved);
}
