// alert.cpp: the caution alert and the invalid-value alert.
#include "qor_common/dialog/alert.h"

#include <cstring>

#include "platform/window/pwinput.h"
#include "qor_common/dialog/ctlinternal.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/resource/osresource.h"
#include "qor_common/strings/osformat.h"
#include "qor_common/strings/ostext.h"

namespace {

// Runs a modal caution alert and composes the text for invalid input. OSD_CautionAlert fills an
// AlertRecord on its own stack and passes it to OSD_ModalDialog as user data; OSD_AlertFilter
// copies its fields into the dialog at kDialogInit, and AlertIconProc takes the icon from it when
// drawing. The record must therefore outlive the dialog. When gHook is set, it answers instead of
// the dialog and no beep sounds.
OSD_AlertHook gHook = nullptr;

// The icon, scaled to 32 x 32 at the item's top-left corner.
int16_t AlertIconProc(Handle dialog, int32_t item, int32_t message, void* userData) {
  if (message != kUserItemDraw && message != kUserItemDrawDisabled && message != kUserItemDrawPressed)
    return 0;
  auto* a = static_cast<AlertRecord*>(userData);
  Rect r{};
  const auto* icon = a ? static_cast<const OSImage*>(a->icon) : nullptr;
  // A draw message returns 1 even with nothing to draw. The port is set last, so a missing icon or
  // item rectangle leaves before there is a port to restore.
  if (!icon || !OSD_GetItemRect(dialog, item, &r) || OSD_SetDialogPort(dialog) != kNoErr) return 1;
  // Each target pixel takes the nearest source pixel; alpha above half draws.
  const int32_t size = 32;
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      // Integer division keeps the source index inside the icon: at a width of 48, x = 31 gives sx
      // = 46.
      const int32_t sx = x * icon->width / size, sy = y * icon->height / size;
      const uint8_t* px = icon->pixels + (static_cast<size_t>(sy) * icon->width + sx) * 4;
      if (px[3] < 128) continue;
      OSG_SetForeColor(px[2], px[1], px[0]);
      const Rect dot{r.top + y, r.left + x, r.top + y + 1, r.left + x + 1};
      OSG_PaintRect(&dot);
    }
  }
  OSD_RestoreDialogPort(dialog);
  return 1;
}

int16_t AlertButtonAction(Handle, int32_t item, void*) { return item >= 1 && item <= 3 ? -1 : 0; }

}  // namespace

OSD_AlertHook OSD_SetAlertHook(OSD_AlertHook hook) {
  OSD_AlertHook prev = gHook;
  gHook = hook;
  return prev;
}

int32_t OSD_AlertFilter(Handle dialog, int32_t message, void* userData, int16_t*) {
  auto* a = static_cast<AlertRecord*>(userData);
  auto* r = static_cast<DialogRecord*>(SL_HandleData(dialog));
  if (!r || !a) return -1;
  if (message == kDialogInit) {
    if (a->title[0]) OSD_SetDialogTitle(dialog, a->title);
    r->defaultItem = a->defaultItem;
    r->cancelItem = a->cancelItem;
    OSD_SetDefaultButton(dialog, a->defaultItem);
    OSD_SetItemText(dialog, a->textItem, a->text);
    // The icon's item number depends on the template: 3 by default, 4 in 230 and 240, 5 in 250,
    // where items 1 to 3 get AlertButtonAction. The 0 ends that item list.
    int32_t iconItem = 3;
    if (r->dialogId == 230 || r->dialogId == 240) iconItem = 4;
    if (r->dialogId == 250) {
      iconItem = 5;
      const int32_t items[] = {1, 2, 3, 0};
      OSD_SetItemActions(dialog, AlertButtonAction, items);
    }
    OSD_SetUserItemProc(dialog, iconItem, AlertIconProc);
    OSD_SetFocusItem(dialog, a->defaultItem);
    return 0;
  }
  if (message == kDialogItemHit) return -1;
  return 0;
}

int32_t OSD_CautionAlert(const char16_t* text) {
  AlertRecord a{};
  a.textItem = 2;
  a.defaultItem = 1;
  a.cancelItem = 2;
  STR_CopyBoundedW(a.text, text ? text : u"", 255);
  OS_LoadStringResource(a.title, kStrCaution);
  const OSImage* icon = nullptr;
  OS_LoadIconResource(&icon, kIconWarning);
  a.icon = icon;
  // The hook gets the bounded copy, not the caller's text, and any answer but 1 becomes -1, just
  // as with the dialog.
  if (gHook) return gHook(a.text) == 1 ? 1 : -1;
  PW_MessageBeep(0);
  return OSD_ModalDialog(kCautionAlertId, OSD_AlertFilter, &a) == 1 ? 1 : -1;
}

void OSD_ComposeInvalidValueText(char16_t* out, const char16_t* message) {
  char16_t base[kStringResourceChars];
  if (OS_GetErrorText(base, kErrInvalidValue) != kNoErr) OS_LoadStringResource(base, 10627);
  // A base text that names its place for the message gets it there.
  bool placeholder = false;
  for (const char16_t* p = base; *p; ++p) {
    if (p[0] != u'%') continue;
    // Setting bit 0x20 folds ASCII case, so "%S" and "%LS" count too. p[2] is read only when p[1]
    // is not the terminator, which keeps the scan inside base.
    const char16_t a = p[1] | 0x20, b = p[1] ? (p[2] | 0x20) : 0;
    if (a == u's' || (a == u'l' && b == u's')) placeholder = true;
  }
  if (placeholder) {
    STR_FormatW(out, 256, base, message ? message : u"");
    return;
  }
  STR_CopyBoundedW(out, base, 255);
  const int32_t len = STR_LengthW(out);
  // The message gets only the room the base text left: after the 14 units of "Invalid value." at
  // most 241 remain. A null message leaves the base text alone.
  if (message) STR_CopyBoundedW(out + len, message, 255 - len);
}

int32_t OSD_InvalidValueAlert(const char16_t* message) {
  char16_t text[256];
  OSD_ComposeInvalidValueText(text, message);
  return OSD_CautionAlert(text);
}
