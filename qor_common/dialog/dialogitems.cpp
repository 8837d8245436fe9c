// dialogitems.cpp: access to the items of a dialog and their validation.
#include <cmath>
#include <cstring>

#include "platform/window/pwcontrols.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwinput.h"
#include "qor_common/dialog/alert.h"
#include "qor_common/dialog/control.h"
#include "qor_common/dialog/ctlinternal.h"
#include "qor_common/dialog/dialog.h"
#include "qor_common/dialog/fieldcheck.h"
#include "qor_common/strings/ostext.h"

namespace {

// Looks up dialog items by number, reads, sets and selects their content, and checks what the user
// typed. The functions go from a dialog handle and a number to a DialogItem through OSD_GetItem,
// and to the window behind it through OSD_GetItemControl. The meaning of slotA and slotB depends
// on the item's kind: group bounds for radio buttons, limits for text fields, a window for lists
// and popups, a procedure for owner-drawn items, so the kind has to be tested before a slot is
// read. OSD_ValidateDialog runs OSD_ValidateItem per field, which picks one of the OSD_CheckItem
// functions; a refused field gets the focus back.
constexpr int32_t kMaxItemText = 1024;

DialogRecord* Rec(Handle h) { return static_cast<DialogRecord*>(SL_HandleData(h)); }

bool IsText(const DialogItem* it) {
  return it && (it->kind == DIALOG_ITEM_STATIC || it->kind == DIALOG_ITEM_EDIT ||
                it->kind == DIALOG_ITEM_EDIT_MULTILINE);
}

// Sets corrected text back, selects it and gives the item the focus.
void SetBackSelectFocus(Handle dialog, int32_t item, const char16_t* text) {
  if (text) OSD_SetItemText(dialog, item, text);
  OSD_SelectItemText(dialog, item);
}

}  // namespace

// Numbers start at 1 and run on into the extension: with 10 items here, item 13 is item 3 of the
// extension. An entry whose stored number differs from its position counts as absent. The result
// points into the items handle's data, so look it up again after calls that can run callbacks.
DialogItem* OSD_GetItem(Handle dialog, int32_t item) {
  DialogRecord* r = Rec(dialog);
  if (!r || item < 1) return nullptr;
  if (item > r->itemCount) return r->extension ? OSD_GetItem(r->extension, item - r->itemCount) : nullptr;
  auto* items = static_cast<DialogItem*>(SL_HandleData(r->items));
  if (!items || items[item - 1].number != item) return nullptr;
  return &items[item - 1];
}

// Template controls are numbered dialogId + item, so item 5 of dialog 300 has id 305; an extension
// counts from its own dialogId. ItemOfId in the dialog procedure does the reverse.
int32_t OSD_GetItemControlId(Handle dialog, int32_t item) {
  DialogRecord* r = Rec(dialog);
  if (!r) return 0;
  if (item > r->itemCount && r->extension)
    return OSD_GetItemControlId(r->extension, item - r->itemCount);
  return r->dialogId + item;
}

// Goes by the dialog stored in the item, so an item found in the extension yields the extension's
// window, not that of the dialog passed in.
WindowRef OSD_GetItemDialogWindow(Handle dialog, int32_t item) {
  DialogItem* it = OSD_GetItem(dialog, item);
  DialogRecord* r = it ? Rec(it->dialog) : nullptr;
  return r ? r->window : 0;
}

WindowRef OSD_GetItemControl(Handle dialog, int32_t item) {
  DialogItem* it = OSD_GetItem(dialog, item);
  if (!it) return 0;
  // BuildItem destroys the template's placeholder and gives the replacement another id, so the
  // stored window is taken first. The lookup by id below serves the kinds that keep their template
  // control.
  if (IsText(it) && it->fieldWindow) return it->fieldWindow;
  if ((it->kind == DIALOG_ITEM_POPUP_MENU || it->kind == DIALOG_ITEM_COMBO || it->kind == DIALOG_ITEM_LIST ||
       it->kind == DIALOG_ITEM_MULTI_LIST) &&
      it->slotA.window)
    return it->slotA.window;
  return PW_GetDlgItem(OSD_GetItemDialogWindow(dialog, item),
                       static_cast<uint32_t>(OSD_GetItemControlId(dialog, item)));
}

// Gives the control's client area in the dialog's client coordinates; a frame is left out, unlike
// in OSD_ChildRect. A 50 by 20 client area whose origin lies 10 right of and 30 below the dialog's
// gives left 10, top 30, right 60, bottom 50.
bool OSD_GetItemRect(Handle dialog, int32_t item, Rect* out) {
  WindowRef c = OSD_GetItemControl(dialog, item);
  WindowRef d = OSD_GetItemDialogWindow(dialog, item);
  if (!c || !d || !out) return false;
  Rect client{};
  PW_GetClientRect(c, &client);
  Point tl{0, 0};
  PW_ClientToScreen(c, &tl);
  PW_ScreenToClient(d, &tl);
  *out = Rect{tl.y, tl.x, tl.y + client.bottom, tl.x + client.right};
  return true;
}

// count leaves out the terminator, so out must have room for count + 1 characters: callers pass
// 255 with a buffer of 256. A missing item or control gives 0 and an empty string.
int32_t OSD_GetItemText(Handle dialog, int32_t item, char16_t* out, int32_t count) {
  if (!out || count <= 0) return 0;
  out[0] = 0;
  if (count > kMaxItemText) count = kMaxItemText;
  DialogItem* it = OSD_GetItem(dialog, item);
  WindowRef c = OSD_GetItemControl(dialog, item);
  if (!it || !c) return 0;
  if (IsText(it)) return Ctl_GetText(c, out, count + 1 > kMaxItemText + 1 ? kMaxItemText + 1 : count + 1);
  PW_GetWindowText(c, out, static_cast<size_t>(count) + 1);
  return STR_LengthW(out);
}

void OSD_SetItemText(Handle dialog, int32_t item, const char16_t* text) {
  DialogItem* it = OSD_GetItem(dialog, item);
  WindowRef c = OSD_GetItemControl(dialog, item);
  if (!it || !c) return;
  // Setting text can raise a change notification that HitEditField would pass to the action as if
  // the user had typed. The action is therefore taken out for the duration.
  DialogActionProc saved = it->action;
  it->action = nullptr;
  // Fields can be emptied with null or "". The other controls keep their text in that case.
  if (IsText(it)) {
    Ctl_SetText(c, text ? text : u"");
  } else if (text && text[0]) {
    PWC_SetText(c, text);
  }
  // The item is looked up afresh because the text change may have run other code; if it has gone,
  // there is nothing to restore.
  if ((it = OSD_GetItem(dialog, item))) it->action = saved;
}

void OSD_SelectItemText(Handle dialog, int32_t item) {
  WindowRef c = OSD_GetItemControl(dialog, item);
  if (!c) return;
  PW_SendMessage(c, PEM_SETSEL, 0, 0x7FFF);
  PW_SetFocus(c);
  // InitDialog reads focusItem after the filter's initial call, so a selection made there decides
  // the first focus.
  if (DialogRecord* r = Rec(dialog)) r->focusItem = item;
}

void OSD_SetFocusItem(Handle dialog, int32_t item) {
  WindowRef c = OSD_GetItemControl(dialog, item);
  if (!c) return;
  PW_SetFocus(c);
  if (DialogRecord* r = Rec(dialog)) r->focusItem = item;
}

void OSD_SetDefaultButton(Handle dialog, int32_t item) {
  WindowRef d = OSD_GetItemDialogWindow(dialog, item);
  if (!d) return;
  PW_SendMessage(d, PDM_SETDEFID, static_cast<uintptr_t>(OSD_GetItemControlId(dialog, item)), 0);
  if (WindowRef c = OSD_GetItemControl(dialog, item)) PW_UpdateWindow(c);
  // The default button is also noted as the focus item, although the focus does not move here;
  // during initialisation InitDialog then focuses it.
  if (DialogRecord* r = Rec(dialog)) r->focusItem = item;
}

int32_t OSD_GetCheck(Handle dialog, int32_t item) {
  WindowRef c = OSD_GetItemControl(dialog, item);
  return c ? static_cast<int32_t>(PW_SendMessage(c, PBM_GETCHECK, 0, 0)) : 0;
}

void OSD_SetCheck(Handle dialog, int32_t item, int32_t state) {
  if (WindowRef c = OSD_GetItemControl(dialog, item)) PW_SendMessage(c, PBM_SETCHECK, static_cast<uintptr_t>(state), 0);
}

int32_t OSD_ToggleCheckBox(Handle dialog, int32_t item) {
  // A state other than checked turns into checked, and the new state is returned.
  const int32_t now = OSD_GetCheck(dialog, item) == PBST_CHECKED ? PBST_UNCHECKED : PBST_CHECKED;
  OSD_SetCheck(dialog, item, now);
  return now;
}

void OSD_CheckRadio(Handle dialog, int32_t item) {
  DialogItem* it = OSD_GetItem(dialog, item);
  if (!it) return;
  // A first number of 0 means that OSD_SetRadioGroup has not been called for this button. With
  // group 4 to 6 and item 5, buttons 4 and 6 are cleared and 5 is set; without a group the
  // neighbours stay as they are.
  if (it->kind == DIALOG_ITEM_RADIO && it->slotA.item != 0) {
    const int32_t first = it->slotA.item, last = it->slotB.item;
    for (int32_t i = first; i <= last; ++i) OSD_SetCheck(dialog, i, i == item ? PBST_CHECKED : PBST_UNCHECKED);
  } else {
    OSD_SetCheck(dialog, item, PBST_CHECKED);
  }
}

// Both ends are inclusive. Each radio button in the range stores the whole range, so a hit on one
// of them is enough to find the others; items of other kinds are skipped, which keeps their slots
// intact.
void OSD_SetRadioGroup(Handle dialog, int32_t first, int32_t last) {
  for (int32_t i = first; i <= last; ++i) {
    DialogItem* it = OSD_GetItem(dialog, i);
    if (!it || it->kind != DIALOG_ITEM_RADIO) continue;
    it->slotA.item = first;
    it->slotB.item = last;
  }
}

void OSD_SetItemAction(Handle dialog, int32_t item, DialogActionProc action) {
  DialogItem* it = OSD_GetItem(dialog, item);
  if (!it) return;
  // A radio button passes the action on to its whole group, so OSD_SetRadioGroup has to come
  // first; otherwise just this one button receives it.
  if (it->kind == DIALOG_ITEM_RADIO && it->slotA.item != 0) {
    const int32_t first = it->slotA.item, last = it->slotB.item;
    for (int32_t i = first; i <= last; ++i)
      if (DialogItem* g = OSD_GetItem(dialog, i)) g->action = action;
    return;
  }
  it->action = action;
}

// items is a list ended by 0; a null list does nothing.
void OSD_SetItemActions(Handle dialog, DialogActionProc action, const int32_t* items) {
  for (; items && *items; ++items) OSD_SetItemAction(dialog, *items, action);
}

void OSD_SetUserItemProc(Handle dialog, int32_t item, UserItemProc proc) {
  DialogItem* it = OSD_GetItem(dialog, item);
  if (!it || it->kind != DIALOG_ITEM_OWNER_DRAWN) return;
  it->slotA.proc = proc;
  DialogRecord* r = Rec(dialog);
  // The procedure is called at once so that it can set itself up. Where the dialog has an owner,
  // the owner's handle is what it receives.
  if (proc) proc(r->owner ? r->owner : dialog, item, kUserItemInstalled, r->userData);
}

uint32_t OSD_GetFieldFlags(Handle dialog, int32_t item) {
  DialogItem* it = OSD_GetItem(dialog, item);
  return IsText(it) ? it->fieldFlags : 0;
}

// The limits share the slots that other kinds use for windows or numbers, hence the test for a
// text item. They are floats, so whole numbers are exact up to 16777216. OSD_ValidateItem takes
// two zeros as no range.
void OSD_SetFieldFlags(Handle dialog, int32_t item, uint32_t flags, float minimum, float maximum) {
  DialogItem* it = OSD_GetItem(dialog, item);
  if (!IsText(it)) return;
  it->fieldFlags = flags;
  it->slotA.value = minimum;
  it->slotB.value = maximum;
}

void OSD_SetDialogTitle(Handle dialog, const char16_t* title) {
  DialogRecord* r = Rec(dialog);
  if (!r || !PW_IsWindow(r->window)) return;
  char16_t text[256];
  STR_CopyBoundedW(text, title ? title : u"", 255);
  PW_SetWindowText(r->window, text);
}

// ---- reading and validating ------------------------------------------------------------------------

int32_t OSD_GetItemInteger(Handle dialog, int32_t item) {
  DialogItem* it = OSD_GetItem(dialog, item);
  // A field not marked as an integer answers kFieldInvalid, whatever its text, so
  // OSD_SetFieldFlags has to be called before reading.
  if (!IsText(it) || (it->fieldFlags & FIELD_KIND_MASK) != FIELD_INTEGER) return kFieldInvalid;
  char16_t text[256];
  OSD_GetItemText(dialog, item, text, 255);
  return OSD_TextToInteger(text, OSD_GetItem(dialog, item)->fieldFlags);
}

double OSD_GetItemReal(Handle dialog, int32_t item) {
  DialogItem* it = OSD_GetItem(dialog, item);
  if (!IsText(it) || (it->fieldFlags & FIELD_KIND_MASK) != FIELD_REAL) return kFieldInvalid;
  char16_t text[256];
  OSD_GetItemText(dialog, item, text, 255);
  return OSD_TextToReal(text, OSD_GetItem(dialog, item)->fieldFlags);
}

bool OSD_CheckItemLength(Handle dialog, int32_t item, int32_t minimum, int32_t maximum) {
  DialogItem* it = OSD_GetItem(dialog, item);
  if (!it) return true;
  char16_t text[kMaxItemText + 1];
  OSD_GetItemText(dialog, item, text, kMaxItemText);
  // The limits are 16 bits wide: without the cap a maximum of 40000 would become -25536 and refuse
  // every text.
  const FieldValidation v{static_cast<int16_t>(minimum), static_cast<int16_t>(maximum > 0x7FFF ? 0x7FFF : maximum),
                          0, 0, it->fieldFlags};
  if (Ctl_CheckLength(&v, text, false)) return true;
  SetBackSelectFocus(dialog, item, text);
  return false;
}

bool OSD_CheckItemIntegerChars(Handle dialog, int32_t item) {
  DialogItem* it = OSD_GetItem(dialog, item);
  if (!it) return true;
  char16_t text[kMaxItemText + 1];
  OSD_GetItemText(dialog, item, text, kMaxItemText);
  if (Ctl_CheckIntegerChars(it->fieldFlags, text)) return true;
  SetBackSelectFocus(dialog, item, text);
  return false;
}

bool OSD_CheckItemRealChars(Handle dialog, int32_t item) {
  DialogItem* it = OSD_GetItem(dialog, item);
  if (!it) return true;
  char16_t text[kMaxItemText + 1];
  OSD_GetItemText(dialog, item, text, kMaxItemText);
  if (Ctl_CheckRealChars(it->fieldFlags, text)) return true;
  SetBackSelectFocus(dialog, item, text);
  return false;
}

bool OSD_CheckItemIntegerRange(Handle dialog, int32_t item, int32_t minimum, int32_t maximum) {
  const int32_t v = OSD_GetItemInteger(dialog, item);
  // The two special values are tested apart from the range, since they could lie inside the
  // limits. An unreadable or incomplete entry thus ends in the range alert too.
  if (v != kFieldInvalid && v != kFieldIncomplete && v >= minimum && v <= maximum) return true;
  char16_t text[kMaxItemText + 1];
  OSD_GetItemText(dialog, item, text, kMaxItemText);
  OSD_RangeAlert(text, 1, minimum, maximum);
  // Null leaves the user's text in place and merely selects it.
  SetBackSelectFocus(dialog, item, nullptr);
  return false;
}

bool OSD_CheckItemRealRange(Handle dialog, int32_t item, double minimum, double maximum) {
  const double v = OSD_GetItemReal(dialog, item);
  if (v != kFieldInvalid && v != kFieldIncomplete && v >= minimum && v <= maximum) return true;
  char16_t text[kMaxItemText + 1];
  OSD_GetItemText(dialog, item, text, kMaxItemText);
  OSD_RangeAlert(text, 2, minimum, maximum);
  SetBackSelectFocus(dialog, item, nullptr);
  return false;
}

// Expects a text field, as both slots are read as floats. What is needed later is copied out
// first, and the calls below go by dialog and number instead of through the pointer.
bool OSD_ValidateItem(DialogItem* item) {
  if (!item) return true;
  Handle dialog = item->dialog;
  const int32_t n = item->number;
  const uint32_t flags = item->fieldFlags;
  const float lo = item->slotA.value, hi = item->slotB.value;
  // One zero limit alone still makes a range: 5 and 0 mean at least 5.
  const bool ranged = !(lo == 0.0f && hi == 0.0f);
  char16_t text[kMaxItemText + 1];
  OSD_GetItemText(dialog, n, text, kMaxItemText);
  if (text[0] == 0) {
    if (flags & FIELD_OPTIONAL) return true;
    OSD_LengthAlert(false, 1);
    SetBackSelectFocus(dialog, n, nullptr);
    return false;
  }
  switch (flags & FIELD_KIND_MASK) {
    case FIELD_INTEGER: {
      if (ranged) {
        // An upper limit of 0 stands for no limit of the caller's own and becomes 32767. Limits
        // lose their fraction towards zero: 1.9 and 10.7 check 1 to 10.
        const int32_t maximum = hi == 0.0f ? 32767 : static_cast<int32_t>(std::trunc(hi));
        return OSD_CheckItemIntegerRange(dialog, n, static_cast<int32_t>(std::trunc(lo)), maximum);
      }
      // An expression that cannot be evaluated (incomplete, or dividing by
      // zero) is no value either: it is not accepted.
      const int32_t v = OSD_GetItemInteger(dialog, n);
      if (v != kFieldInvalid && v != kFieldIncomplete) return true;
      break;
    }
    case FIELD_REAL: {
      if (ranged) return OSD_CheckItemRealRange(dialog, n, lo, hi == 0.0f ? 1e31 : hi);
      const double v = OSD_GetItemReal(dialog, n);
      if (v != kFieldInvalid && v != kFieldIncomplete) return true;
      break;
    }
    default: {
      int32_t minimum = 1, maximum = 1023;
      // For other fields the limits count characters. Limits 3 and 0 accept 3 to 1023 characters,
      // and a maximum of 1024 or more is lowered to 1023.
      if (ranged) {
        minimum = static_cast<int32_t>(std::trunc(lo));
        maximum = static_cast<int32_t>(std::trunc(hi));
        if (maximum == 0 || maximum >= 1024) maximum = 1023;
      }
      return OSD_CheckItemLength(dialog, n, minimum, maximum);
    }
  }
  // Reached by integer and real fields without a range whose text gives no value.
  OSD_InvalidValueAlert(nullptr);
  SetBackSelectFocus(dialog, n, nullptr);
  return false;
}

// Goes through this record's items in number order and stops at the first refusal, so the user
// deals with one field at a time. Hidden and disabled fields are passed over, since the user could
// not correct them.
bool OSD_ValidateDialog(Handle dialog) {
  DialogRecord* r = Rec(dialog);
  if (!r) return true;
  for (int32_t i = 1; i <= r->itemCount; ++i) {
    DialogItem* it = OSD_GetItem(dialog, i);
    if (!it || (it->kind != DIALOG_ITEM_EDIT && it->kind != DIALOG_ITEM_EDIT_MULTILINE)) continue;
    if (!PW_IsWindowVisible(it->fieldWindow) || !PW_IsWindowEnabled(it->fieldWindow)) continue;
    if (!OSD_ValidateItem(it)) return false;
  }
  return true;
}
