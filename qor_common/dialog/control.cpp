// control.cpp: the control record, push buttons, static and edit fields,
// the keyboard hook and the common operations of custom controls.
#include "qor_common/dialog/control.h"

#include <cstring>

#include "platform/window/pwcontrols.h"
#include "platform/window/pwinput.h"
#include "qor_common/dialog/ctlinternal.h"
#include "qor_common/dialog/dialog.h"
#include "qor_common/dialog/tip.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/strings/ostext.h"

// ---- shared helpers (ctlinternal.h) ------------------------------------------------------------

EventRecord CTL_MakeEvent(uint32_t what, WindowRef control, intptr_t lParam) {
  EventRecord e{};
  e.what = what;
  e.when = EVT_TickCount();
  e.modifiers = OS_GetModifiers();
  // The position arrives packed, x in the low word and y in the high word. Both are signed,
  // because a captured mouse can be left of or above the control.
  Point p{PW_LoWordSigned(lParam), PW_HiWordSigned(lParam)};
  WindowRef parent = PW_GetParent(control);
  // Events carry the position in the parent's coordinates: a press at (5, 6) in a control whose
  // client area starts at (40, 30) is reported as (45, 36). Without a parent it stays relative to
  // the control.
  if (parent) {
    PW_ClientToScreen(control, &p);
    PW_ScreenToClient(parent, &p);
  }
  e.whereH = p.x;
  e.whereV = p.y;
  return e;
}

bool CTL_PointInside(WindowRef control, intptr_t lParam) {
  Rect r{};
  PW_GetClientRect(control, &r);
  const int x = PW_LoWordSigned(lParam), y = PW_HiWordSigned(lParam);
  // The right and bottom edges are outside: in a control 80 wide, x = 79 is inside and x = 80 is
  // not.
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void CTL_SetColor(GPort, int32_t code, bool fore) {
  int16_t rgb[3] = {0, 0, 0};
  OS_GetSysColor(code, rgb);
  if (fore) OSG_SetForeColor(rgb[0], rgb[1], rgb[2]);
  else OSG_SetBackColor(rgb[0], rgb[1], rgb[2]);
}

// Makes the record but ties it to no window. Until Ctl_Attach stores the handle, it belongs to the
// caller. A failed allocation gives null.
Handle CTL_NewRecord(int32_t kind, int32_t id, uint32_t flags) {
  Handle h = nullptr;
  if (SL_NewHandle(sizeof(ControlRecord), &h, true) != kNoErr) return nullptr;
  auto* r = static_cast<ControlRecord*>(SL_HandleData(h));
  r->kind = kind;
  r->controlId = id;
  r->flags = flags;
  return h;
}

intptr_t CTL_CallPrevious(WindowRef w, uint32_t m, uintptr_t wp, intptr_t lp) {
  // The record is looked up again instead of being passed in, because a callback that ran earlier
  // in the same message may have disposed of the control.
  ControlRecord* r = Ctl_GetRecordData(w);
  if (r && r->previousProc) return r->previousProc(w, m, wp, lp);
  return PW_DefWindowProc(w, m, wp, lp);
}

// Whether a click on the control may act: no dialog is current, or the
// control's parent is the current modal or modeless dialog.
bool CTL_ClickAllowed(WindowRef control) {
  ShellState* s = OS_GetShellState();
  // A dialog reference whose window no longer exists counts as no dialog, so a stale one cannot
  // block clicks.
  const bool modal = s->modalDialog && PW_IsWindow(s->modalDialog);
  const bool modeless = s->modelessDialog && PW_IsWindow(s->modelessDialog);
  if (!modal && !modeless) return true;
  WindowRef parent = PW_GetParent(control);
  // Only the direct parent is compared; a control nested deeper inside the dialog is refused.
  return (modal && parent == s->modalDialog) || (modeless && parent == s->modelessDialog);
}

// ---- records and common operations ------------------------------------------------------------

void Ctl_Attach(WindowRef window, Handle record) {
  if (!PW_IsWindow(window)) return;
  // From here on the window procedures find the record, so its previousProc has to be filled in
  // before this call, as the creation functions do.
  PW_SetUserData(window, reinterpret_cast<intptr_t>(record));
  auto* r = static_cast<ControlRecord*>(SL_HandleData(record));
  PW_SetId(window, r ? r->controlId : 0);
}

Handle Ctl_GetRecord(WindowRef window) {
  // The user data is taken as a handle only for standard control windows. Other windows may keep
  // something else in that slot, as the colour chooser's dialog does with its Run.
  if (!PW_IsWindow(window) || PWC_GetKind(window) == PWC_Kind::kNone) return nullptr;
  return reinterpret_cast<Handle>(PW_GetUserData(window));
}

// Callers test the result for null, and fetch it again after calls that can run a callback, rather
// than hold the pointer across them.
ControlRecord* Ctl_GetRecordData(WindowRef window) {
  return static_cast<ControlRecord*>(SL_HandleData(Ctl_GetRecord(window)));
}

int32_t Ctl_GetKind(WindowRef window) {
  // Kind 0 means that the window has no record, and it matches none of the CONTROL_KIND values.
  ControlRecord* r = Ctl_GetRecordData(window);
  return r ? r->kind : 0;
}

bool Ctl_IsControl(WindowRef window) {
  switch (Ctl_GetKind(window)) {
    case CONTROL_KIND_LIST:
    case CONTROL_KIND_COMBO:
    case CONTROL_KIND_TREE_LIST:
    case CONTROL_KIND_POPUP_BUTTON:
    case CONTROL_KIND_BUTTON:
    case CONTROL_KIND_STATIC:
    case CONTROL_KIND_EDIT: return true;
    default: return false;
  }
}

void Ctl_Dispose(WindowRef window) {
  Handle h = Ctl_GetRecord(window);
  if (h) {
    // A tree list's contents are cleared while its record is still attached, since
    // Ctl_ClearTreeList is given only the window.
    if (Ctl_GetKind(window) == CONTROL_KIND_TREE_LIST) Ctl_ClearTreeList(window);
    // The slot is emptied before the record is freed, so messages arriving while the window is
    // destroyed cannot reach freed memory.
    PW_SetUserData(window, 0);
    PW_SetId(window, 0);
    SL_DisposeHandle(h);
  }
  if (PW_IsWindow(window)) PW_DestroyWindow(window);
}

void Ctl_SetDialog(WindowRef window, Handle dialog) {
  if (ControlRecord* r = Ctl_GetRecordData(window)) r->reportDialog = dialog;
}
Handle Ctl_GetDialog(WindowRef window) {
  ControlRecord* r = Ctl_GetRecordData(window);
  return r ? r->reportDialog : nullptr;
}
void Ctl_SetCallback(WindowRef window, ControlCallback callback) {
  if (ControlRecord* r = Ctl_GetRecordData(window)) r->callback = callback;
}

void Ctl_SetValue(WindowRef window, int32_t value) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (!r) return;
  // The value is cut to 16 bits although the field holds 32: 40000 is stored as -25536.
  r->value = static_cast<int16_t>(value);
  Ctl_Redraw(window);
}
int32_t Ctl_GetValue(WindowRef window) {
  ControlRecord* r = Ctl_GetRecordData(window);
  return r ? r->value : 0;
}

int32_t Ctl_GetText(WindowRef window, char16_t* out, int32_t count) {
  // The buffer is made an empty string first, so callers can use it even when the kind has no
  // text.
  if (out && count > 0) out[0] = 0;
  const int32_t kind = Ctl_GetKind(window);
  if (kind != CONTROL_KIND_BUTTON && kind != CONTROL_KIND_STATIC && kind != CONTROL_KIND_EDIT &&
      kind != CONTROL_KIND_POPUP_BUTTON)
    return 0;
  // With no buffer the call only asks for the length; with one, the result is the length of what
  // was actually copied, which may be shorter.
  if (!out || count <= 0) return static_cast<int32_t>(PW_GetWindowText(window, nullptr, 0));
  PW_GetWindowText(window, out, static_cast<size_t>(count));
  return STR_LengthW(out);
}

bool Ctl_SetText(WindowRef window, const char16_t* text) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (!r || (r->kind != CONTROL_KIND_BUTTON && r->kind != CONTROL_KIND_STATIC &&
             r->kind != CONTROL_KIND_EDIT && r->kind != CONTROL_KIND_POPUP_BUTTON))
    return false;
  ControlCallback saved = r->callback;
  // The callback is taken out while the text is set, so the program does not get its own change
  // reported as if the user had made it. It must be put back before returning.
  r->callback = nullptr;
  PWC_SetText(window, text ? text : u"");
  // Setting the text sends messages, so the record is fetched again before the callback is
  // restored.
  if ((r = Ctl_GetRecordData(window))) r->callback = saved;
  Ctl_Redraw(window);
  return true;
}

bool Ctl_SetValidation(WindowRef window, const FieldValidation* v) {
  ControlRecord* r = Ctl_GetRecordData(window);
  // The validation shares a union with the list, combo, pop-up and tree data. Writing it into a
  // record of another kind would overwrite that data, hence the test of the kind.
  if (!r || !v || (r->kind != CONTROL_KIND_STATIC && r->kind != CONTROL_KIND_EDIT)) return false;
  r->field = *v;
  return true;
}
bool Ctl_GetValidation(WindowRef window, FieldValidation* out) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (!r || !out || (r->kind != CONTROL_KIND_STATIC && r->kind != CONTROL_KIND_EDIT)) return false;
  *out = r->field;
  return true;
}

void Ctl_UseDefaultFont(WindowRef window) {
  if (ControlRecord* r = Ctl_GetRecordData(window)) r->fontKind = 0;
  PW_SendMessage(window, PWM_SETFONT, reinterpret_cast<uintptr_t>(OSG_GetSystemFont(0)), 0);
}

void Ctl_Redraw(WindowRef window) {
  // Asks for the repaint at once, where Ctl_Invalidate only marks the area. Drawing callbacks can
  // therefore run inside Ctl_SetValue and Ctl_SetText.
  if (!PW_IsWindow(window)) return;
  PW_InvalidateRect(window, nullptr);
  PW_UpdateWindow(window);
}
void Ctl_Invalidate(WindowRef window) { PW_InvalidateRect(window, nullptr); }
bool Ctl_IsEnabled(WindowRef window) { return PW_IsWindowEnabled(window); }
WindowRef Ctl_GetParent(WindowRef window) { return PW_GetParent(window); }

bool Ctl_GetRectInParent(WindowRef window, Rect* out) {
  if (!out || !PW_IsWindow(window)) return false;
  Rect r{};
  // The client area is measured, so a border is left out. An area 80 by 16 that starts at x = 10,
  // y = 20 in the parent gives top 20, left 10, bottom 36, right 90.
  PW_GetClientRect(window, &r);
  Point tl{0, 0};
  PW_ClientToScreen(window, &tl);
  if (WindowRef parent = PW_GetParent(window)) PW_ScreenToClient(parent, &tl);
  *out = Rect{tl.y, tl.x, tl.y + r.bottom, tl.x + r.right};
  return true;
}

// Sends a message to the handler of the control's kind; a window without a record answers 0.
// Ctl_CallCombo takes param before message, unlike the others.
int16_t Ctl_Send(Handle reportDialog, WindowRef control, int32_t message, void* param) {
  switch (Ctl_GetKind(control)) {
    case CONTROL_KIND_LIST:
    case CONTROL_KIND_TREE_LIST: return Ctl_CallList(control, message, param, reportDialog);
    case CONTROL_KIND_COMBO: return Ctl_CallCombo(control, param, message, reportDialog);
    case CONTROL_KIND_BUTTON:
    case CONTROL_KIND_POPUP_BUTTON: return Ctl_CallButton(control, message, param, reportDialog);
    case CONTROL_KIND_STATIC:
    case CONTROL_KIND_EDIT: return Ctl_CallField(control, message, param, reportDialog);
    default: return 0;
  }
}

void Ctl_DrawPart(WindowRef control, const ControlDrawRecord* draw, void* dc) {
  if (!draw || !dc) return;
  GPort port = nullptr;
  Rect r = draw->rect;
  if (OSG_NewDCPort(&port, &r, static_cast<PG_DC*>(dc)) != kNoErr) return;
  OSG_SetPort(port);
  // The callback gets a copy, so whatever it changes in the record does not reach the caller's.
  ControlDrawRecord copy = *draw;
  // Part 3 stands for both a combo entry and a button face, so the part alone cannot decide;
  // combos are recognised by their kind.
  Ctl_Send(Ctl_GetDialog(control), control, draw->part == 2 || Ctl_GetKind(control) == CONTROL_KIND_COMBO
                                                ? CTL_MSG_DRAW_ENTRY
                                                : CTL_MSG_DRAW,
           &copy);
  // The port is taken out of use before it is disposed of, so that the current port never refers
  // to a freed one.
  OSG_RestorePort(port);
  OSG_DisposeDCPort(port);
}

// ---- keyboard hook ----------------------------------------------------------------------------

bool Ctl_HandleKey(int virtualKey, WindowRef window, uint32_t keyData) {
  Tip_Reset();
  bool special = false;
  // Only these ranges are looked up as special keys, and 13 is left out so that it always goes on
  // as an ordinary key.
  if ((virtualKey >= 9 && virtualKey <= 36 && virtualKey != 13) || (virtualKey >= 112 && virtualKey <= 123))
    special = Win_SpecialKeyCode(virtualKey, keyData) != 0;
  EventRecord e{};
  e.what = special ? EVT_SPECIAL_KEY : EVT_CHAR;
  e.message = static_cast<uintptr_t>(virtualKey);
  e.when = EVT_TickCount();
  e.modifiers = OS_GetModifiers();
  if (!special) {
    // An ordinary key is offered to the application only with Ctrl or Alt, or when it is 9, 13 or
    // 27. Key 65 alone returns false here and reaches the control as typing; with Ctrl it goes out
    // as EVT_KEY_DOWN.
    if (e.modifiers & (EVT_MOD_CTRL | EVT_MOD_ALT)) e.what = EVT_KEY_DOWN;
    else if (virtualKey != 9 && virtualKey != 13 && virtualKey != 27) return false;
  }
  const bool taken = OS_CallEventProc(&e);
  // The key's pending messages are the handler's now.
  PW_Message next{};
  // Each message is looked at before it is removed. The loop stops at the first one that is for
  // another window or is not a key message, so nothing else is lost from the queue.
  while (PW_PeekMessage(&next, false) && next.window == window && next.message >= PWM_KEYDOWN &&
         next.message <= PWM_KEYLAST)
    PW_PeekMessage(&next, true);
  return taken;
}

// ---- push buttons ----------------------------------------------------------------------------

namespace {

void DrawButtonFace(WindowRef w, ControlRecord* r, ControlDrawRecord* d) {
  // The frame is raised unless the state says pressed.
  if (!(r->flags & CTL_FLAG_NO_FRAME)) OSG_Draw3DFrame(&d->rect, !(d->state & CTL_STATE_PRESSED));
  char16_t text[256];
  if (Ctl_GetText(w, text, 256) <= 0) return;
  CTL_SetColor(nullptr, PW_IsWindowEnabled(w) ? 15 : 8, true);
  const int prev = OSG_PenMode(1);
  OSG_UseSystemFont(r->fontKind);
  const int32_t width = OSG_TextWidth(text);
  // Centres the text: between 10 and 90 a text 30 wide starts at (10 + 90 - 30) / 2 = 35 and ends
  // at 65. The pen's height is fixed at 7 above the bottom edge.
  Point p{(d->rect.left + d->rect.right - width) / 2, d->rect.bottom - 7};
  OSG_MoveTo(&p);
  OSG_DrawText(text, 0);
  OSG_PenMode(prev);
}

}  // namespace

// The value is 1 while the button is held and goes back to 0 on CTL_MSG_CHANGED, wherever the
// mouse was released. Both answer 0; only drawing counts as handled.
int16_t Ctl_DrawButtonDefault(WindowRef w, int32_t message, void* param) {
  ControlRecord* r = Ctl_GetRecordData(w);
  if (!r) return 0;
  switch (message) {
    case CTL_MSG_DRAW:
      if (param) DrawButtonFace(w, r, static_cast<ControlDrawRecord*>(param));
      return 1;
    case CTL_MSG_MOUSE_DOWN:
      r->value = 1;
      Ctl_Redraw(w);
      return 0;
    case CTL_MSG_CHANGED:
      r->value = 0;
      Ctl_Redraw(w);
      return 0;
    default: return 0;
  }
}

int16_t Ctl_CallButton(WindowRef window, int32_t message, void* param, Handle dialog) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (!r) return 0;
  if (message == CTL_MSG_DRAW) Ctl_DrawButtonDefault(window, message, param);
  // The record is fetched again because drawing has run in between.
  if ((r = Ctl_GetRecordData(window)) && r->callback) {
    const int16_t result = r->callback(window, message, param, dialog);
    // A non-zero answer skips the default handling. A callback that answers so to a press or
    // release must then see to the value and the redraw itself.
    if (result) return result;
  }
  return Ctl_DrawButtonDefault(window, message, param);
}

intptr_t Ctl_ButtonProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  ControlRecord* r = Ctl_GetRecordData(w);
  if (!r) return PW_DefWindowProc(w, m, wp, lp);
  switch (m) {
    case PWM_MOUSEMOVE: {
      EventRecord e = CTL_MakeEvent(EVT_MOUSE_MOVED, w, lp);
      Ctl_Send(r->reportDialog, w, CTL_MSG_MOUSE_MOVED, &e);
      Tip_TrackControl(w, Point{e.whereH, e.whereV});
      return 0;
    }
    case PWM_KEYDOWN:
    case PWM_SYSKEYDOWN:
      if (Ctl_HandleKey(static_cast<int>(wp), w, static_cast<uint32_t>(lp))) return 1;
      return CTL_CallPrevious(w, m, wp, lp);
    case PWM_LBUTTONDBLCLK:
      if (!(r->flags & CTL_FLAG_NO_DOUBLE_CLICKS)) {
        Tip_Reset();
        // The capture makes the release arrive here even when the mouse has left the button;
        // PWM_LBUTTONUP relies on it.
        PW_SetCapture(w);
        EventRecord e = CTL_MakeEvent(EVT_DOUBLE_CLICK, w, lp);
        Ctl_Send(r->reportDialog, w, CTL_MSG_DOUBLE_CLICK, &e);
        return 0;
      }
      [[fallthrough]];  // without double clicks it is a second press
    case PWM_LBUTTONDOWN:
    case PWM_RBUTTONDOWN: {
      if (!CTL_ClickAllowed(w)) return 0;
      Tip_Reset();
      PW_SetCapture(w);
      EventRecord e = CTL_MakeEvent(m == PWM_RBUTTONDOWN ? EVT_RIGHT_MOUSE_DOWN : EVT_MOUSE_DOWN, w, lp);
      // The parent's port is current while the press is handled, and is restored only if there was
      // one to set.
      GPort parentPort = Win_GetWindowPort(PW_GetParent(w));
      if (parentPort) OSG_SetPort(parentPort);
      Ctl_Send(r->reportDialog, w, m == PWM_RBUTTONDOWN ? CTL_MSG_RIGHT_MOUSE_DOWN : CTL_MSG_MOUSE_DOWN,
               &e);
      if (parentPort) OSG_RestorePort(parentPort);
      return 0;
    }
    case PWM_LBUTTONUP:
    case PWM_RBUTTONUP: {
      // Without the capture, the press did not start on this button, or the capture was lost
      // since, so the release is ignored.
      if (PW_GetCapture() != w) return 0;
      PW_ReleaseCapture();
      EventRecord e = CTL_MakeEvent(EVT_MOUSE_UP, w, lp);
      // A release outside the button sends the same message with a null event. That still resets
      // the value, and a callback must test param to tell a completed click from an abandoned one.
      Ctl_Send(r->reportDialog, w, CTL_MSG_CHANGED, CTL_PointInside(w, lp) ? &e : nullptr);
      return 0;
    }
    default: return CTL_CallPrevious(w, m, wp, lp);
  }
}

int Ctl_NewButton(WindowRef* out, WindowRef parent, const Rect* rect, uint32_t flags,
                  int32_t controlId) {
  if (!out || !rect) return kErrBadHandle;
  *out = 0;
  WindowRef w = PWC_Create("Button", u"", PWS_CHILD | PWS_VISIBLE | PWS_CLIPCHILDREN | PBS_OWNERDRAW,
                           0, *rect, parent, static_cast<uint32_t>(controlId));
  if (!w) return kErrMemory;
  Handle h = CTL_NewRecord(CONTROL_KIND_BUTTON, controlId, flags);
  if (!h) {
    // No record owns the window yet, so it is destroyed here and the caller's reference stays 0.
    PW_DestroyWindow(w);
    return kErrMemory;
  }
  // The old procedure is stored before the record is attached, so the first message that finds the
  // record can already be passed on.
  static_cast<ControlRecord*>(SL_HandleData(h))->previousProc = PWC_Subclass(w, Ctl_ButtonProc);
  Ctl_Attach(w, h);
  Ctl_UseDefaultFont(w);
  *out = w;
  return kNoErr;
}

// ---- fields ---------------------------------------------------------------------------------------

int32_t Ctl_ValidateField(WindowRef window, int32_t message) {
  // Checks the text only for CTL_MSG_CHANGED, and only in edits that are visible and enabled.
  // Other cases count as nothing to correct.
  if (message != CTL_MSG_CHANGED) return 0;
  ControlRecord* r = Ctl_GetRecordData(window);
  if (!r || r->kind != CONTROL_KIND_EDIT || !PW_IsWindowVisible(window) || !PW_IsWindowEnabled(window))
    return 0;
  char16_t text[1024];
  // An empty field passes, which lets the user clear it before typing a new value.
  if (Ctl_GetText(window, text, 1024) <= 0) return 0;
  const FieldValidation v = r->field;
  if (Ctl_CheckFieldText(&v, text)) return 0;
  // When the check fails, the buffer is written back to the field, which then takes the focus with
  // its whole text selected, so that typing replaces it. Ctl_SetText keeps this change from the
  // callback.
  Ctl_SetText(window, text);
  PW_SetFocus(window);
  PW_SendMessage(window, PEM_SETSEL, 0, -1);
  return 1;
}

int16_t Ctl_CallField(WindowRef window, int32_t message, void* param, Handle dialog) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (!r) return 0;
  if (r->callback) {
    const int16_t result = r->callback(window, message, param, dialog);
    // A callback that answers non-zero has dealt with the message, and the built-in validation
    // does not run.
    if (result) return result;
  }
  return static_cast<int16_t>(Ctl_ValidateField(window, message));
}

intptr_t Ctl_FieldProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  ControlRecord* r = Ctl_GetRecordData(w);
  if (!r) return PW_DefWindowProc(w, m, wp, lp);
  // Statics keep their standard behaviour; the event handling below is for edits only.
  if (r->kind == CONTROL_KIND_STATIC) return CTL_CallPrevious(w, m, wp, lp);
  switch (m) {
    case PWM_MOUSEMOVE: {
      EventRecord e = CTL_MakeEvent(EVT_MOUSE_MOVED, w, lp);
      Tip_TrackControl(w, Point{e.whereH, e.whereV});
      return CTL_CallPrevious(w, m, wp, lp);
    }
    case PWM_KEYDOWN:
    case PWM_SYSKEYDOWN:
      // Keys go to the application's handler only while no dialog is on the stack; inside a dialog
      // they go straight to the edit.
      if (OSD_DialogStackDepth() == 0 && Ctl_HandleKey(static_cast<int>(wp), w, static_cast<uint32_t>(lp)))
        return 1;
      return CTL_CallPrevious(w, m, wp, lp);
    case PWM_KEYUP:
      // The text is checked when a key is released, after the edit has taken in the character from
      // the press.
      Ctl_ValidateField(w, CTL_MSG_CHANGED);
      return CTL_CallPrevious(w, m, wp, lp);
    case PWM_LBUTTONDOWN:
    case PWM_RBUTTONDOWN:
      Tip_Reset();
      if (CTL_PointInside(w, lp)) {
        EventRecord e = CTL_MakeEvent(EVT_MOUSE_DOWN, w, lp);
        Ctl_Send(r->reportDialog, w, CTL_MSG_MOUSE_DOWN, &e);
      }
      // The press is passed on after it is reported, so the edit can still place its caret.
      return CTL_CallPrevious(w, m, wp, lp);
    default: return CTL_CallPrevious(w, m, wp, lp);
  }
}

int Ctl_NewField(WindowRef* out, WindowRef parent, const Rect* rect, uint32_t flags,
                 int32_t controlId) {
  if (!out || !rect) return kErrBadHandle;
  *out = 0;
  const bool edit = (flags & CTL_FLAG_EDIT) != 0;
  uint32_t style = PWS_CHILD | PWS_VISIBLE, ex = 0;
  if (edit) {
    style |= PWS_TABSTOP;
    style |= (flags & CTL_FLAG_MULTI) ? (PWS_VSCROLL | PES_MULTILINE | PES_AUTOVSCROLL) : PES_AUTOHSCROLL;
    // CTL_FLAG_STATIC_EDGE wins over CTL_FLAG_NO_EDGE, and an edit with neither gets the client
    // edge. A static has no edge unless a flag asks for one.
    ex = (flags & CTL_FLAG_STATIC_EDGE) ? PWS_EX_STATICEDGE
         : (flags & CTL_FLAG_NO_EDGE)   ? 0
                                        : PWS_EX_CLIENTEDGE;
  } else {
    ex = PWS_EX_NOPARENTNOTIFY | ((flags & CTL_FLAG_STATIC_EDGE)   ? PWS_EX_STATICEDGE
                                  : (flags & CTL_FLAG_CLIENT_EDGE) ? PWS_EX_CLIENTEDGE
                                                                   : 0);
  }
  const uint32_t number = flags & FIELD_KIND_MASK;
  // Numeric fields start with "0", so they hold a number before the user types anything.
  const char16_t* initial = number == FIELD_INTEGER || number == FIELD_REAL ? u"0" : u"";
  WindowRef w = PWC_Create(edit ? "Edit" : "Static", initial, style, ex, *rect, parent,
                           static_cast<uint32_t>(controlId));
  if (!w) return kErrMemory;
  Handle h = CTL_NewRecord(edit ? CONTROL_KIND_EDIT : CONTROL_KIND_STATIC, controlId, flags);
  if (!h) {
    PW_DestroyWindow(w);
    return kErrMemory;
  }
  auto* r = static_cast<ControlRecord*>(SL_HandleData(h));
  // The field starts without a minimum or maximum; Ctl_SetValidation replaces these settings as a
  // whole.
  r->field = FieldValidation{0, 0x7FFF, kFieldNoMinimum, kFieldNoMaximum, number};
  r->previousProc = PWC_Subclass(w, Ctl_FieldProc);
  Ctl_Attach(w, h);
  Ctl_UseDefaultFont(w);
  *out = w;
  return kNoErr;
}

int Ctl_NewControl(int32_t kind, WindowRef* out, WindowRef parent, const Rect* rect,
                   uint32_t flags, int32_t controlId) {
  if (!out) return kErrBadHandle;
  *out = 0;
  GPort parentPort = Win_GetWindowPort(parent);
  // The parent's port is current during creation. Every case only sets the status and leaves the
  // switch, so the port is restored on failure too.
  if (parentPort) OSG_SetPort(parentPort);
  int status;
  switch (kind) {
    case CONTROL_KIND_LIST: status = Ctl_NewList(rect, out, parent, flags, controlId); break;
    case CONTROL_KIND_COMBO: status = Ctl_NewCombo(rect, out, parent, flags, controlId); break;
    case CONTROL_KIND_POPUP_BUTTON:
      status = Ctl_NewPopupButton(rect, out, parent, flags, controlId);
      break;
    case CONTROL_KIND_STATIC:
      // The kind overrides the caller's flags: a static asked for with CTL_FLAG_EDIT (0x2000) is
      // made with 0x1000, because Ctl_NewField decides by the edit flag alone.
      status = Ctl_NewField(out, parent, rect, (flags & ~CTL_FLAG_EDIT) | CTL_FLAG_STATIC, controlId);
      break;
    case CONTROL_KIND_EDIT:
      status = Ctl_NewField(out, parent, rect, (flags & ~CTL_FLAG_STATIC) | CTL_FLAG_EDIT, controlId);
      break;
    // Push buttons and tree lists are refused here; push buttons have their own Ctl_NewButton.
    default: status = kErrBadHandle; break;
  }
  if (parentPort) OSG_RestorePort(parentPort);
  return status;
}
