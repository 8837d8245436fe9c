// dialogwin.cpp: running dialogs: the modal and modeless dialogs, their
// initialisation and items, command routing, owner drawing and the stack.
#include <strings.h>

#include <cstring>
#include <vector>

#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwinput.h"
#include "qor_common/dialog/alert.h"
#include "qor_common/dialog/control.h"
#include "qor_common/dialog/ctlinternal.h"
#include "qor_common/dialog/dialog.h"
#include "qor_common/dialog/dialoglayout.h"
#include "qor_common/dialog/dialogtemplate.h"
#include "qor_common/dialog/tip.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/log/oslog.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/osstartuphooks.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/ostext.h"

namespace {

// Runs modal and modeless dialogs from creation to removal. OSD_ModalDialog and
// OSD_NewModelessDialog make a record, load the template and create the window; its initialisation
// message leads to InitDialog, which lays the window out, builds the items and asks the filter.
// Later messages pass through CommonProc, where Command calls actions and the filter and ends the
// dialog on -1. The window's user data holds a window record that leads to the dialog record;
// TearDown cuts this link, so a null OSD_GetDialogRecord tells callers that the dialog has ended.
// gStack lists the open modal windows, filled from the bottom without gaps.
WindowRef gStack[kDialogStackSize] = {};
// Set while an owner-drawn item paints; OSD_SetDialogPort prefers it to the window's own port.
GPort gUserItemPort = nullptr;
bool gClassRegistered = false;

DialogRecord* Rec(Handle h) { return static_cast<DialogRecord*>(SL_HandleData(h)); }

intptr_t DialogClassProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return PW_DefDialogProc(w, m, wp, lp);
}

// The shell registers the dialog class with a plain procedure at start-up;
// dialogs need the dialog manager's, so the class is made again with it
// (while no dialog of it exists).
void RegisterDialogClass() {
  // Being registered is not enough, because the shell uses the same class name; the flag tells
  // that the registration with DialogClassProc has been made.
  if (gClassRegistered && PW_IsClassRegistered(kDialogClassName)) return;
  if (PW_IsClassRegistered(kDialogClassName)) PW_UnregisterClass(kDialogClassName);
  PW_ClassInfo ci{kDialogClassName, DialogClassProc, PCS_OWNDC, nullptr};
  gClassRegistered = PW_RegisterClass(&ci);
}

// The tool windows and tool bars of the engine, disabled while a modal
// dialog runs.
void EnableToolWindows(bool enable) {
  for (WindowRef w = Win_FrontWindow(WIN_KIND_TOOL | WIN_KIND_TOOL_FRAME); w;
       w = Win_NextWindow(w, WIN_KIND_TOOL | WIN_KIND_TOOL_FRAME | WIN_KIND_TOOLBAR))
    PW_EnableWindow(w, enable);
}

Handle NewRecord(int32_t kind, int32_t dialogId, DialogFilterProc filter, void* userData) {
  Handle h = nullptr;
  if (SL_NewHandle(sizeof(DialogRecord), &h, true) != kNoErr) return nullptr;
  DialogRecord* r = Rec(h);
  // 0 is modal and 1 modeless. The kind decides how TearDown and EndDialog close the dialog.
  r->kind = kind;
  r->filter = filter;
  r->userData = userData;
  r->dialogId = dialogId;
  // Items 1 and 2 stand for OK and Cancel unless the record is changed. Command treats 0 in these
  // fields as no such item.
  r->defaultItem = 1;
  r->cancelItem = 2;
  return h;
}

Handle WindowRecordHandle(WindowRef dialog) {
  return PW_IsDialog(dialog) ? reinterpret_cast<Handle>(PW_GetUserData(dialog)) : nullptr;
}

// Item number of a control id (0 none).
int32_t ItemOfId(const DialogRecord* r, uint32_t id) {
  // In dialog 300 the template id 305 is item 5, and so is kCustomControlIdBase + 5. A control
  // made by BuildItem thereby keeps its placeholder's number.
  if (id > static_cast<uint32_t>(kCustomControlIdBase)) return static_cast<int32_t>(id) - kCustomControlIdBase;
  return static_cast<int32_t>(id) - r->dialogId;
}

void DisposeItems(Handle dialog) {
  DialogRecord* r = Rec(dialog);
  if (!r || !r->items) return;
  auto* items = static_cast<DialogItem*>(SL_HandleData(r->items));
  for (int32_t i = 0; i < r->itemCount; ++i) {
    DialogItem& it = items[i];
    switch (it.kind) {
      case DIALOG_ITEM_STATIC:
      case DIALOG_ITEM_EDIT:
      case DIALOG_ITEM_EDIT_MULTILINE:
        if (it.fieldWindow) Ctl_Dispose(it.fieldWindow);
        it.fieldWindow = 0;
        break;
      case DIALOG_ITEM_POPUP_MENU:
      case DIALOG_ITEM_COMBO:
      case DIALOG_ITEM_LIST:
      case DIALOG_ITEM_MULTI_LIST:
        if (it.slotA.window) Ctl_Dispose(it.slotA.window);
        it.slotA.window = 0;
        break;
      case DIALOG_ITEM_OWNER_DRAWN:
        // A dialog with an owner does not send its procedures the dispose message.
        if (it.slotA.proc && !r->owner) it.slotA.proc(dialog, it.number, kUserItemDispose, r->userData);
        break;
      default: break;
    }
    // Disposing a control or calling a procedure runs other code, so both pointers are fetched
    // again before the next round.
    r = Rec(dialog);
    items = static_cast<DialogItem*>(SL_HandleData(r->items));
  }
  SL_DisposeHandle(r->items);
  r->items = nullptr;
  // With no items and a count of 0, a second call returns at once and OSD_GetItem finds nothing in
  // this record.
  r->itemCount = 0;
}

void FreeWindowRecord(WindowRef window) {
  Handle h = WindowRecordHandle(window);
  if (!h) return;
  auto* wr = static_cast<WindowRecord*>(SL_HandleData(h));
  if (wr && wr->port) {
    GPort port = wr->port;
    // The port may have been made current more than once. It is restored until another one is
    // current, so that drawing does not go on in a disposed port; a failing restore ends the loop.
    while (OSG_GetCurrentPort() == port && OSG_RestorePort(port) == kNoErr) {
    }
    OSG_DisposeWindowPort(port);
  }
  SL_DisposeHandle(h);
  // From here on OSD_GetDialogRecord returns null for this window, which Command relies on after
  // its callbacks.
  PW_SetUserData(window, 0);
}

// Takes a dialog down: items, window record, user data, the stack or the
// current modeless dialog.
void TearDown(Handle dialog, WindowRef window) {
  // Items go first: a user procedure that is told to dispose can still reach the window's port
  // through OSD_SetDialogPort, which needs the window record.
  DisposeItems(dialog);
  FreeWindowRecord(window);
  DialogRecord* r = Rec(dialog);
  ShellState* s = OS_GetShellState();
  if (r && r->kind == 0) {
    // The stack is popped only when this window is on top, so another dialog's entry is not
    // removed by mistake.
    if (OSD_DialogStackDepth() > 0 && gStack[OSD_DialogStackDepth() - 1] == window) OSD_PopDialog();
  } else if (s->modelessDialog == window) {
    s->modelessDialog = 0;
  }
}

void EndDialog(Handle dialog, WindowRef window, intptr_t code) {
  DialogRecord* r = Rec(dialog);
  // Read before TearDown; a missing record is treated as modal.
  const bool modal = !r || r->kind == 0;
  // Comes before the window is closed, because the window record is found through the window's
  // user data.
  TearDown(dialog, window);
  if (modal) {
    PW_EndDialog(window, code);
  } else if (PW_IsWindow(window)) {
    PW_DestroyWindow(window);
  }
}

// Fills the entry for one template control. Texts, fields, popups, combos and lists are replaced
// by controls of our own at the same place; buttons, check boxes, pictures and the rest stay as
// the window system made them.
int BuildItem(Handle dialog, WindowRef child) {
  DialogRecord* r = Rec(dialog);
  const int32_t n = ItemOfId(r, static_cast<uint32_t>(PW_GetId(child)));
  // Children outside the numbering have no entry.
  if (n < 1 || n > r->itemCount) return kNoErr;
  char cls[64] = {0};
  const bool named = PW_GetClassName(child, cls, sizeof cls) > 0;
  char16_t caption[257] = {0};
  PW_GetWindowText(child, caption, 257);
  auto* items = static_cast<DialogItem*>(SL_HandleData(r->items));
  DialogItem& it = items[n - 1];
  it = DialogItem{};
  it.dialog = dialog;
  it.number = n;
  it.kind = named ? OSD_ClassifyItem(cls, PW_GetStyle(child), caption) : DIALOG_ITEM_BUTTON;
  const WindowRef window = r->window;
  Rect rect = OSD_ChildRect(window, child);
  // The new id differs from the placeholder's while both windows exist, and ItemOfId still maps it
  // to n.
  const int32_t id = kCustomControlIdBase + n;
  WindowRef made = 0;
  int status = kNoErr;
  switch (it.kind) {
    case DIALOG_ITEM_STATIC:
    case DIALOG_ITEM_EDIT:
    case DIALOG_ITEM_EDIT_MULTILINE: {
      it.slotA.value = 0.0f;
      it.slotB.value = 0.0f;
      it.fieldFlags = 0;
      uint32_t flags = CTL_FLAG_STATIC;
      if (it.kind != DIALOG_ITEM_STATIC) {
        flags = CTL_FLAG_EDIT | (it.kind == DIALOG_ITEM_EDIT_MULTILINE ? CTL_FLAG_MULTI : 0);
        // The edit field is made 2 pixels larger on each side than its placeholder.
        rect = Rect{rect.top - 2, rect.left - 2, rect.bottom + 2, rect.right + 2};
      }
      status = Ctl_NewField(&made, window, &rect, flags, id);
      if (status != kNoErr) break;
      Ctl_SetDialog(made, dialog);
      // A new field starts without limits: lengths from 0 to 32767 and no bounds on the value.
      const FieldValidation v{0, 0x7FFF, kFieldNoMinimum, kFieldNoMaximum, 0};
      Ctl_SetValidation(made, &v);
      caption[256] = 0;
      Ctl_SetText(made, caption);
      it.fieldWindow = made;
      break;
    }
    case DIALOG_ITEM_POPUP_MENU:
      status = Ctl_NewPopupButton(&rect, &made, window, 0, id);
      break;
    case DIALOG_ITEM_COMBO: {
      // The height covers the opened list, ten times the placeholder's: 20 pixels become 200.
      Rect dropped{rect.top, rect.left, rect.top + (rect.bottom - rect.top) * 10, rect.right};
      status = Ctl_NewCombo(&dropped, &made, window, 0, id);
      break;
    }
    case DIALOG_ITEM_LIST:
    case DIALOG_ITEM_MULTI_LIST:
      status = Ctl_NewList(&rect, &made, window, it.kind == DIALOG_ITEM_MULTI_LIST ? CTL_FLAG_MULTI : 0, id);
      break;
    default: return kNoErr;
  }
  if (status != kNoErr) return status;
  r = Rec(dialog);
  items = static_cast<DialogItem*>(SL_HandleData(r->items));
  if (it.kind == DIALOG_ITEM_POPUP_MENU || it.kind == DIALOG_ITEM_COMBO || it.kind == DIALOG_ITEM_LIST ||
      it.kind == DIALOG_ITEM_MULTI_LIST) {
    items[n - 1].slotA.window = made;
    Ctl_SetDialog(made, dialog);
  }
  // The replacement takes the placeholder's place in the Tab order.
  PW_SetWindowPos(made, child, 0, 0, 0, 0,
                  PW_SWP_NOMOVE | PW_SWP_NOSIZE | PW_SWP_NOACTIVATE | PW_SWP_NOREDRAW);
  // The enabled state has to be carried over by hand, as the new control knows nothing of the
  // template's style.
  if (!PW_IsWindowEnabled(child)) PW_EnableWindow(made, false);
  // Destroyed last, because its place in the order and its enabled state are read from it above.
  PW_DestroyWindow(child);
  return kNoErr;
}

// Goes depth first, so controls nested in other controls get into the list as well.
void CollectDescendants(WindowRef w, std::vector<WindowRef>* out) {
  for (WindowRef c = PW_GetTopChild(w); c; c = PW_GetNextSibling(c)) {
    out->push_back(c);
    CollectDescendants(c, out);
  }
}

// Returns the value for PWM_INITDIALOG, or ends the dialog with a status.
intptr_t InitDialog(WindowRef window, Handle dialog) {
  DialogRecord* r = Rec(dialog);
  Handle wh = nullptr;
  if (SL_NewHandle(sizeof(WindowRecord), &wh, true) != kNoErr) {
    EndDialog(dialog, window, kErrMemory);
    return 0;
  }
  auto* wr = static_cast<WindowRecord*>(SL_HandleData(wh));
  wr->kind = WIN_KIND_DIALOG;
  wr->userData = dialog;
  wr->scaleH = wr->scaleV = 1.0f;
  // From here on OSD_GetDialogRecord finds the dialog, so messages sent during the steps below can
  // be routed.
  PW_SetUserData(window, reinterpret_cast<intptr_t>(wh));
  r->window = window;
  // The layout is settled before the client area is measured, so that the drawing port gets the
  // final size.
  if (r->dialogId < kDialogUnitFirstId || r->dialogId > kDialogUnitLastId) OSD_RelayoutDialog(window);
  else OSD_FixGroupLines(window);
  OS_SyncWindowSurface(window);
  Rect client{};
  PW_GetClientRect(window, &client);
  GPort port = nullptr;
  // A dialog draws without a port when the drawing platform is not up.
  if (OSG_NewWindowPort(&port, window, &client) == kNoErr) {
    static_cast<WindowRecord*>(SL_HandleData(wh))->port = port;
    OSG_SetPortRect(port, &client);
  }
  OSD_CentreDialog(window);
  if (r->dialogId >= 220 && r->dialogId <= 250) PW_SetForegroundWindow(window);
  // Collected beforehand, because BuildItem creates and destroys windows while the loop runs.
  std::vector<WindowRef> children;
  CollectDescendants(window, &children);
  Handle items = nullptr;
  if (!children.empty() &&
      SL_NewHandle(static_cast<int32_t>(children.size() * sizeof(DialogItem)), &items, true) != kNoErr) {
    EndDialog(dialog, window, kErrMemory);
    return 0;
  }
  r = Rec(dialog);
  r->items = items;
  // The number of descendants is also the highest item number: with 12 of them in dialog 300, ids
  // 301 to 312 can have entries, and BuildItem passes over the others.
  r->itemCount = static_cast<int32_t>(children.size());
  for (WindowRef child : children) {
    // Destroying a placeholder destroys its children too, so a window in the list may be gone by
    // its turn.
    if (!PW_IsWindow(child)) continue;
    const int status = BuildItem(dialog, child);
    if (status != kNoErr) {
      EndDialog(dialog, window, status);
      return 0;
    }
  }
  r = Rec(dialog);
  // The filter is called when the items exist, so it can set texts, actions and groups. A non-zero
  // low half of its answer calls the dialog off.
  if (r->filter) {
    const int32_t result = r->filter(dialog, kDialogInit, r->userData, nullptr);
    if (result & 0xFFFF) {
      EndDialog(dialog, window, kErrDialogProblem);
      return 0;
    }
  }
  r = Rec(dialog);
  // Looked at after the filter, which may have chosen the item. Returning 0 tells the dialog
  // manager that the focus is set; 1 lets it pick its own first control.
  if (r->focusItem) {
    OSD_SetFocusItem(dialog, r->focusItem);
    return 0;
  }
  return 1;
}

// ---- routing ----------------------------------------------------------------------------------

EventRecord HitEvent(WindowRef dialog) {
  EventRecord e{};
  e.when = EVT_TickCount();
  e.modifiers = OS_GetModifiers();
  Point s = PIN_GetPointer();
  PW_ScreenToClient(dialog, &s);
  e.whereH = s.x;
  e.whereV = s.y;
  return e;
}

// Answers -1 to end the dialog, another item's number to pass the hit on, or 0. The item's fields
// are copied first, since the action may change or dispose the items.
int32_t HitList(Handle dialog, DialogItem* item, uint32_t code) {
  DialogRecord* r = Rec(dialog);
  WindowRef list = item->slotA.window;
  const int32_t number = item->number;
  DialogActionProc action = item->action;
  EventRecord e = HitEvent(r->window);
  if (code == PLBN_SELCHANGE) {
    int32_t result = 0;
    if (action) {
      const int16_t a = action(r->owner ? r->owner : dialog, number, r->userData);
      // A negative answer ends the matter before the list control hears of the change.
      if (a < 0) return -1;
      // An action naming its own item asks for nothing further; passing that on would repeat the
      // same hit.
      if (a > 0 && a != number) result = a;
    }
    const int16_t c = Ctl_Send(dialog, list, CTL_MSG_CHANGED, &e);
    return c < 0 ? -1 : result;
  }
  if (code == PLBN_DBLCLK) return Ctl_Send(dialog, list, CTL_MSG_DOUBLE_CLICK, &e) < 0 ? -1 : 0;
  return 0;
}

int32_t HitCombo(Handle dialog, DialogItem* item, uint32_t code) {
  if (code != PCBN_SELCHANGE) return 0;
  DialogRecord* r = Rec(dialog);
  WindowRef combo = item->slotA.window;
  const int32_t number = item->number;
  int32_t result = 0;
  // Rows count from 0 and entries from 1, so row 2 is entry 3; DrawItem shifts in the same way.
  const int32_t now = static_cast<int32_t>(PW_SendMessage(combo, PCB_GETCURSEL, 0, 0)) + 1;
  // Choosing a disabled entry does not run the action, but the control is still told of the change
  // below.
  if (item->action && Ctl_IsComboEntryEnabled(now, combo)) {
    const int16_t a = item->action(r->owner ? r->owner : dialog, number, r->userData);
    if (a < 0) return -1;
    if (a > 0 && a != number) result = a;
  }
  EventRecord e = HitEvent(r->window);
  Ctl_Send(dialog, combo, CTL_MSG_CHANGED, &e);
  return result;
}

int32_t HitEditField(Handle dialog, DialogItem* item, uint32_t code) {
  if (code != PEN_CHANGE) return 0;
  DialogRecord* r = Rec(dialog);
  const int32_t number = item->number;
  // A change in the focused field is taken as the user's typing and gets checked. A change in
  // another field comes from the program and just needs a redraw.
  if (PW_GetFocus() == item->fieldWindow) {
    bool ok = true;
    switch (item->fieldFlags & FIELD_KIND_MASK) {
      case FIELD_INTEGER: ok = OSD_CheckItemIntegerChars(dialog, number); break;
      case FIELD_REAL: ok = OSD_CheckItemRealChars(dialog, number); break;
      default: break;
    }
    // The checks can write text back into the field, so the item is looked up again. The action
    // runs only if the characters were accepted.
    item = OSD_GetItem(dialog, number);
    if (ok && item && item->action) return item->action(r->owner ? r->owner : dialog, number, r->userData);
    return 0;
  }
  Ctl_Redraw(item->fieldWindow);
  return 0;
}

// Acts on a hit of the item by its kind; the action's answer.
int32_t ActOnItem(Handle dialog, DialogItem* item, uint32_t code) {
  DialogRecord* r = Rec(dialog);
  Handle report = r->owner ? r->owner : dialog;
  const int32_t n = item->number;
  // Fetches the user data at the moment of the call and counts a missing item or action as 0.
  auto act = [&](DialogItem* it) -> int32_t {
    return it && it->action ? it->action(report, n, Rec(dialog)->userData) : 0;
  };
  switch (item->kind) {
    case DIALOG_ITEM_BUTTON: return code == PBN_CLICKED ? act(item) : 0;
    case DIALOG_ITEM_CHECKBOX:
      // The box is switched before its action runs, so the action reads the new state; radio
      // buttons below work alike.
      OSD_ToggleCheckBox(dialog, n);
      return act(OSD_GetItem(dialog, n));
    case DIALOG_ITEM_RADIO:
      OSD_CheckRadio(dialog, n);
      return act(OSD_GetItem(dialog, n));
    case DIALOG_ITEM_EDIT:
    case DIALOG_ITEM_EDIT_MULTILINE: return HitEditField(dialog, item, code);
    case DIALOG_ITEM_COMBO: return HitCombo(dialog, item, code);
    case DIALOG_ITEM_LIST:
    case DIALOG_ITEM_MULTI_LIST: return HitList(dialog, item, code);
    case DIALOG_ITEM_OWNER_DRAWN:
      if (code != PBN_CLICKED || !item->slotA.proc) return 0;
      return item->slotA.proc(report, n, kUserItemClicked, r->userData);
    default: return 0;
  }
}

// The filter's word on a hit; -1 ends the dialog. *item may change.
int32_t AskFilter(Handle dialog, int16_t* item) {
  DialogRecord* r = Rec(dialog);
  // Without a filter nobody can object, so the hit ends the dialog.
  if (!r->filter) return -1;
  return r->filter(dialog, kDialogItemHit, r->userData, item);
}

// Decides what a hit on a control leads to: validation for the default item, the filter's word for
// default and cancel, and the item's own action otherwise. The dialog ends when the outcome is -1.
void Command(WindowRef window, uintptr_t wp) {
  Handle dialog = OSD_GetDialogRecord(window);
  const uint32_t id = wp & 0xFFFF, code = (wp >> 16) & 0xFFFF;
  if (!dialog || id == 0 || id >= 32000) return;
  DialogRecord* r = Rec(dialog);
  int32_t item = ItemOfId(r, id);
  const bool isOk = id == static_cast<uint32_t>(PW_IDOK);
  const bool isCancel = id == static_cast<uint32_t>(PW_IDCANCEL);
  bool viaOk = isOk, viaCancel = isCancel;
  // An action may pass the hit to another item, which starts a new round. The bound stops two
  // items that keep naming each other.
  for (int guard = 0; guard < 64; ++guard) {
    r = Rec(dialog);
    int32_t result = 0;
    if ((r->defaultItem != 0 && item == r->defaultItem) || viaOk) {
      // A refused field keeps the dialog open. The cancel branch does not validate, so the user
      // can leave with bad input.
      if (!OSD_ValidateDialog(dialog)) return;
      if (!Rec(dialog)->filter) {
        result = -1;
      } else {
        r = Rec(dialog);
        // The OK id does not follow the dialog's numbering, so it is reported as item 1; Cancel
        // becomes item 2 in the same way.
        if (r->defaultItem == 0 || viaOk) item = 1;
        int16_t it16 = static_cast<int16_t>(item);
        result = AskFilter(dialog, &it16);
        item = it16;
      }
    } else if ((r->cancelItem != 0 && item == r->cancelItem) || viaCancel) {
      if (r->cancelItem == 0 || viaCancel) item = 2;
      int16_t it16 = static_cast<int16_t>(item);
      result = AskFilter(dialog, &it16);
      item = it16;
    } else {
      DialogItem* it = OSD_GetItem(dialog, item);
      if (!it) return;
      result = ActOnItem(dialog, it, code);
      // The action may have closed the dialog. This test comes before the record is used again.
      if (!OSD_GetDialogRecord(window)) return;
      if (result > 0 && result != item) {
        item = result;
        // From now on the hit counts as the named item alone. If item 7 of dialog 300 answers 1
        // and 1 is the default item, the next round validates, asks the filter and ends with code
        // 301 instead of PW_IDOK.
        viaOk = viaCancel = false;
        continue;
      }
      // An action's wish to end is put to the filter, whose answer replaces it.
      if (result == -1) {
        int16_t it16 = static_cast<int16_t>(item);
        result = AskFilter(dialog, &it16);
        item = it16;
      }
    }
    // The filter may also have closed the dialog itself; ending it twice would work on a record
    // that is gone.
    if (result != -1 || !OSD_GetDialogRecord(window)) return;
    r = Rec(dialog);
    // The end code: OK and Cancel as themselves (the default and cancel
    // items stand for them), any other hit as its item's control id.
    intptr_t endCode;
    if (viaOk) endCode = PW_IDOK;
    else if (viaCancel) endCode = PW_IDCANCEL;
    else endCode = r->dialogId + item;
    EndDialog(dialog, window, endCode);
    return;
  }
}

// Paints the controls that the window system leaves to their owner. Popups, combos and lists are
// drawn by their control through a ControlDrawRecord, owner-drawn items by their procedure in a
// temporary port.
void DrawItem(WindowRef window, const PW_DrawItemInfo* di) {
  Handle dialog = OSD_GetDialogRecord(window);
  if (!dialog || !di) return;
  DialogRecord* r = Rec(dialog);
  const int32_t number = ItemOfId(r, di->ctlId);
  DialogItem* it = OSD_GetItem(dialog, number);
  if (!it) return;
  if (di->rect.right <= di->rect.left || di->rect.bottom <= di->rect.top) return;
  ControlDrawRecord d{};
  d.rect = di->rect;
  switch (it->kind) {
    case DIALOG_ITEM_POPUP_MENU:
      if (di->ctlType != PODT_BUTTON) return;
      d.part = 3;
      d.entry = static_cast<int16_t>(di->itemId);
      d.state = Ctl_GetValue(it->slotA.window) == 1 ? CTL_STATE_PRESSED : 0;
      Ctl_DrawPart(it->slotA.window, &d, di->dc);
      return;
    case DIALOG_ITEM_COMBO:
      if (di->ctlType != PODT_COMBOBOX) return;
      d.part = 3;
      // Row 0 is entry 1, as in the control's own numbering; the popup above passes its number
      // unshifted.
      d.entry = static_cast<int16_t>(di->itemId + 1);
      d.state = (di->state & PODS_SELECTED) ? CTL_STATE_SELECTED : 0;
      Ctl_DrawPart(it->slotA.window, &d, di->dc);
      return;
    case DIALOG_ITEM_LIST:
    case DIALOG_ITEM_MULTI_LIST:
      if (di->ctlType != PODT_LISTBOX) return;
      d.part = 2;
      d.entry = static_cast<int16_t>(di->itemId + 1);
      d.state = (di->state & PODS_SELECTED) ? CTL_STATE_SELECTED : 0;
      Ctl_DrawPart(it->slotA.window, &d, di->dc);
      return;
    case DIALOG_ITEM_OWNER_DRAWN: {
      if (!it->slotA.proc) return;
      // The item draws in dialog coordinates onto its own pixels.
      const Rect inDialog = OSD_ChildRect(window, di->window);
      GPort port = nullptr;
      Rect pr{0, 0, inDialog.bottom - inDialog.top, inDialog.right - inDialog.left};
      if (OSG_NewDCPort(&port, &pr, di->dc) != kNoErr) return;
      OSG_SetPort(port);
      // The port covers just the item. With this origin an item at left 40, top 20 has its first
      // pixel at (40, 20), so its procedure can use dialog coordinates. The origin applies to the
      // current port, hence the set and restore around it.
      OSG_SetOrigin(inDialog.top, inDialog.left);
      OSG_RestorePort(port);
      // Lets the procedure's calls to OSD_SetDialogPort select this port instead of the window's.
      gUserItemPort = port;
      // Pressed wins over disabled when both states are reported.
      const int32_t message = (di->state & PODS_SELECTED)   ? kUserItemDrawPressed
                              : (di->state & PODS_DISABLED) ? kUserItemDrawDisabled
                                                            : kUserItemDraw;
      it->slotA.proc(r->owner ? r->owner : dialog, number, message, r->userData);
      // Cleared before the port is disposed, so that a later OSD_SetDialogPort falls back to the
      // window's port.
      gUserItemPort = nullptr;
      OSG_DisposeDCPort(port);
      return;
    }
    default: return;
  }
}

// The size already in mi stays when the item's kind does not match the control type or the control
// has no size to give.
void MeasureItem(WindowRef window, PW_MeasureItemInfo* mi) {
  Handle dialog = OSD_GetDialogRecord(window);
  if (!dialog || !mi) return;
  DialogItem* it = OSD_GetItem(dialog, ItemOfId(Rec(dialog), mi->ctlId));
  if (!it) return;
  int32_t w = 0, h = 0;
  if (mi->ctlType == PODT_COMBOBOX && it->kind == DIALOG_ITEM_COMBO &&
      Ctl_GetComboEntrySize(it->slotA.window, &w, &h)) {
    mi->width = w;
    mi->height = h;
  } else if (mi->ctlType == PODT_LISTBOX &&
             (it->kind == DIALOG_ITEM_LIST || it->kind == DIALOG_ITEM_MULTI_LIST) &&
             Ctl_GetListEntrySize(it->slotA.window, &w, &h)) {
    mi->width = w;
    mi->height = h;
  }
}

intptr_t CommonProc(PW_Window window, uint32_t m, uintptr_t wp, intptr_t lp) {
  switch (m) {
    case PWM_COMMAND: Command(window, wp); return 1;
    case PWM_DRAWITEM: DrawItem(window, reinterpret_cast<const PW_DrawItemInfo*>(lp)); return 1;
    case PWM_MEASUREITEM: MeasureItem(window, reinterpret_cast<PW_MeasureItemInfo*>(lp)); return 1;
    default: return 0;
  }
}

intptr_t ModalProc(PW_Window window, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == PWM_INITDIALOG) {
    Handle dialog = reinterpret_cast<Handle>(lp);
    // The window is pushed before InitDialog, because a failure there runs TearDown, which expects
    // it on top of the stack. When the stack is full the dialog closes before any items are made.
    if (!OSD_PushDialog(window)) {
      PW_MessageBox(window, u"A problem with the dialog stack has occured.", u"Error", PMB_ICONWARNING);
      PW_EndDialog(window, kErrDialogProblem);
      return 0;
    }
    Rec(dialog)->window = window;
    return InitDialog(window, dialog);
  }
  return CommonProc(window, m, wp, lp);
}

intptr_t ModelessProc(PW_Window window, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == PWM_INITDIALOG) {
    Handle dialog = reinterpret_cast<Handle>(lp);
    Rec(dialog)->window = window;
    return InitDialog(window, dialog);
  }
  if (m == PWM_CLOSE) {
    // Closing the window takes the same path as a press of Cancel, so the filter is asked here as
    // well.
    Command(window, PW_MakeCommand(PW_IDCANCEL, 0));
    return 1;
  }
  if (m == PWM_KEYDOWN && (wp == PVK_ESCAPE || wp == PVK_RETURN)) {
    Handle dialog = OSD_GetDialogRecord(window);
    DialogRecord* r = Rec(dialog);
    // In a dialog with an owner, Escape and Return count as Cancel and OK of the owner, whose
    // window gets the command.
    if (r && r->owner && Rec(r->owner) && PW_IsWindow(Rec(r->owner)->window)) {
      PW_SendMessage(Rec(r->owner)->window, PWM_COMMAND,
                     PW_MakeCommand(wp == PVK_ESCAPE ? PW_IDCANCEL : PW_IDOK, 0), 0);
      return 1;
    }
  }
  return CommonProc(window, m, wp, lp);
}

}  // namespace

// ---- the user-item port ------------------------------------------------------------------------

void OSD_SetUserItemPort(GPort port) { gUserItemPort = port; }

int OSD_SetDialogPort(Handle dialog) {
  GPort port = gUserItemPort;
  // Outside item painting the port comes from the window record; it is null if InitDialog could
  // not make one.
  if (!port) {
    DialogRecord* r = Rec(dialog);
    Handle wh = r ? WindowRecordHandle(r->window) : nullptr;
    auto* wr = static_cast<WindowRecord*>(SL_HandleData(wh));
    port = wr ? wr->port : nullptr;
  }
  const int status = OSG_SetPort(port);
  if (status == kNoErr) OSG_RefreshPortObjects();
  return status;
}

void OSD_RestoreDialogPort(Handle) {
  if (GPort p = OSG_GetCurrentPort()) OSG_RestorePort(p);
}

// ---- classification ------------------------------------------------------------------------------

int32_t OSD_ClassifyItem(const char* className, uint32_t style, const char16_t* caption) {
  // Class names compare without regard to case. Of the buttons, style 11 is split by its caption,
  // which must match exactly: "QorList" makes a list, while "qorlist" stays an owner-drawn item.
  if (!className) return DIALOG_ITEM_BUTTON;
  if (strcasecmp(className, "Static") == 0) {
    const uint32_t low = style & 0xFF;
    return low == PSS_ICON || low == PSS_BITMAP ? DIALOG_ITEM_PICTURE : DIALOG_ITEM_STATIC;
  }
  if (strcasecmp(className, "Edit") == 0)
    return (style & 0xF) == PES_MULTILINE ? DIALOG_ITEM_EDIT_MULTILINE : DIALOG_ITEM_EDIT;
  if (strcasecmp(className, "Button") != 0) return DIALOG_ITEM_OTHER;
  switch (style & 0xF) {
    case 2:
    case 3: return DIALOG_ITEM_CHECKBOX;
    case 4:
    case 9: return DIALOG_ITEM_RADIO;
    case 7: return DIALOG_ITEM_GROUP;
    case 11: {
      if (!caption) return DIALOG_ITEM_OWNER_DRAWN;
      const std::u16string c(caption);
      if (c == u"QorPopupMenu") return DIALOG_ITEM_POPUP_MENU;
      if (c == u"QorComboBox") return DIALOG_ITEM_COMBO;
      if (c == u"QorList") return DIALOG_ITEM_LIST;
      if (c == u"QorMultiList") return DIALOG_ITEM_MULTI_LIST;
      return DIALOG_ITEM_OWNER_DRAWN;
    }
    default: return DIALOG_ITEM_BUTTON;
  }
}

// ---- the stack ----------------------------------------------------------------------------------

bool OSD_PushDialog(WindowRef window) {
  const int32_t depth = OSD_DialogStackDepth();
  if (depth >= kDialogStackSize) return false;
  OS_GetShellState()->modalDialog = window;
  gStack[depth] = window;
  return true;
}

void OSD_PopDialog() {
  const int32_t depth = OSD_DialogStackDepth();
  if (depth == 0) return;
  gStack[depth - 1] = 0;
  // With three dialogs open, removing the third makes the second, gStack[1], the current one
  // again; removing the last one leaves 0.
  OS_GetShellState()->modalDialog = depth >= 2 ? gStack[depth - 2] : 0;
}

int32_t OSD_DialogStackDepth() {
  int32_t n = 0;
  while (n < kDialogStackSize && gStack[n]) ++n;
  return n;
}

// Serves as the parent of new dialogs: the innermost modal dialog, or the main frame when none is
// open.
WindowRef OSD_TopDialogWindow() {
  const int32_t depth = OSD_DialogStackDepth();
  return depth > 0 ? gStack[depth - 1] : OS_GetShellState()->frame;
}

Handle OSD_GetDialogRecord(WindowRef window) {
  Handle wh = WindowRecordHandle(window);
  auto* wr = static_cast<WindowRecord*>(SL_HandleData(wh));
  // Windows of other kinds also carry a WindowRecord, whose userData need not be a dialog.
  return wr && wr->kind == WIN_KIND_DIALOG ? static_cast<Handle>(wr->userData) : nullptr;
}

// ---- running dialogs -------------------------------------------------------------------------------

int32_t OSD_ModalDialog(int32_t dialogId, DialogFilterProc filter, void* userData) {
  const WindowRef parent = OSD_TopDialogWindow();
  if (!parent) return -1;
  Handle dialog = NewRecord(0, dialogId, filter, userData);
  if (!dialog) return -1;
  RegisterDialogClass();
  EnableToolWindows(false);
  OSD_Template t;
  // Stays -1 if the template cannot be loaded, so that case ends in the failure branch below.
  intptr_t code = -1;
  if (OSD_LoadTemplate(dialogId, &t) == kNoErr)
    code = PW_DialogBox(&t.tmpl, parent, ModalProc, reinterpret_cast<intptr_t>(dialog));
  Tip_Reset();
  // Runs on failure too; otherwise the tool windows would stay disabled.
  EnableToolWindows(true);
  // A copy, because the handle is disposed before the default and cancel items are returned.
  const DialogRecord r = *Rec(dialog);
  if (r.items) DisposeItems(dialog);
  SL_DisposeHandle(dialog);
  // The end code is read as a signed 16-bit number.
  const int16_t c = static_cast<int16_t>(code & 0xFFFF);
  if (c == -1) {
    OS_WriteLog("qor_common\\dialog\\dialogwin", __LINE__, false, kLogTypeTrace, 4, 0, 0,
                u"OSD_ModalDialog FAILED, GetLastError() code: %ld\r\n", static_cast<int32_t>(0));
    return -1;
  }
  // The reverse of Command's end codes: OK and Cancel give the record's default and cancel items,
  // and 307 in dialog 300 gives item 7.
  if (c == PW_IDOK) return r.defaultItem;
  if (c == PW_IDCANCEL) return r.cancelItem;
  if (c <= kCustomControlIdBase) return c - dialogId;
  return c - kCustomControlIdBase;
}

// On success the caller holds the handle until it is passed to OSD_CloseModelessDialog, even if
// the user has closed the window before that.
Handle OSD_NewModelessDialog(int32_t dialogId, DialogFilterProc filter, void* userData) {
  Handle dialog = NewRecord(1, dialogId, filter, userData);
  if (!dialog) return nullptr;
  RegisterDialogClass();
  OSD_Template t;
  WindowRef w = 0;
  if (OSD_LoadTemplate(dialogId, &t) == kNoErr)
    w = PW_CreateDialog(&t.tmpl, OSD_TopDialogWindow(), ModelessProc, reinterpret_cast<intptr_t>(dialog));
  // A failed InitDialog has torn the dialog down, which shows as a window without a dialog record.
  // EndDialog does not dispose the record itself, so that happens here.
  if (!w || !OSD_GetDialogRecord(w)) {
    if (w && PW_IsWindow(w)) PW_DestroyWindow(w);
    SL_DisposeHandle(dialog);
    return nullptr;
  }
  OS_GetShellState()->modelessDialog = w;
  // The shell's loop offers the modeless dialog its keys (Tab, Enter, Escape).
  OS_SetDialogMessageProc([](WindowRef d, const PW_Message* m) { return PW_IsDialogMessage(d, m); });
  PW_ShowWindow(w, true);
  return dialog;
}

void OSD_UpdateModelessDialog(Handle dialog) {
  DialogRecord* r = Rec(dialog);
  if (!r || !PW_IsWindow(r->window)) return;
  PW_InvalidateRect(r->window, nullptr);
  PW_UpdateWindow(r->window);
  // The children are windows of their own, so each direct child is invalidated and updated
  // separately.
  for (WindowRef c = PW_GetTopChild(r->window); c; c = PW_GetNextSibling(c)) {
    PW_InvalidateRect(c, nullptr);
    PW_UpdateWindow(c);
  }
}

int OSD_CloseModelessDialog(Handle dialog) {
  DialogRecord* r = Rec(dialog);
  if (!r) return kErrWindowGone;
  const WindowRef window = r->window;
  // Command may have closed the window already and left the record. Then only the handle remains
  // to be freed, and the filter is not called.
  if (!PW_IsWindow(window) || OSD_GetDialogRecord(window) != dialog) {
    SL_DisposeHandle(dialog);
    return kErrWindowGone;
  }
  if (r->filter) {
    int16_t zero = 0;
    // Item 0 tells the filter that the program is closing the dialog. Its answer is ignored, and
    // the items still exist during the call.
    r->filter(dialog, kDialogItemHit, r->userData, &zero);
  }
  TearDown(dialog, window);
  if (OS_GetShellState()->modelessDialog == window) OS_GetShellState()->modelessDialog = 0;
  PW_DestroyWindow(window);
  SL_DisposeHandle(dialog);
  Tip_Reset();
  return kNoErr;
}
