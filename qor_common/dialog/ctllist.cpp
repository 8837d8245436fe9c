// ctllist.cpp: custom lists, combo boxes, pop-up menu buttons and the
// disposal of tree lists.
#include <algorithm>
#include <cstring>

#include "platform/window/pwcontrols.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwmenu.h"
#include "qor_common/dialog/control.h"
#include "qor_common/dialog/ctlinternal.h"
#include "qor_common/dialog/dialog.h"
#include "qor_common/dialog/menu.h"
#include "qor_common/dialog/tip.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/osshell/osdrawhelpers.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/ostext.h"

namespace {

// Gives list boxes, combo boxes and pop-up buttons their toolkit behaviour, and empties tree
// lists. A window procedure in front of the standard control turns mouse and key messages into
// toolkit messages; the call functions offer a message to the control's callback and to a default
// handler, which draws entries and takes back a choice that landed on a disabled one. The shared
// state is the ControlRecord found from the window, and it is looked up again after calls that may
// have disposed of the control. Entries count from 1 here but from 0 in the control's own
// messages, hence the many "entry - 1" and "+ 1".
constexpr int32_t kColorGrayText = 8, kColorHighlight = 9, kColorHighlightText = 10,
                  kColorMenu = 11, kColorWindow = 13, kColorWindowText = 15, kColorButtonFace = 1;

// Reads the live window style, not the creation flags. Extended lists select through PLB_SETSEL,
// the others through PLB_SETCURSEL, so code that changes a selection has to ask this first.
bool Extended(WindowRef w) { return (PW_GetStyle(w) & PLBS_EXTENDEDSEL) != 0; }


// Draws an entry's text cut with "..." to the Rect's width, in the font kind.
void DrawEntryText(const Rect& r, const char16_t* text, int32_t fontKind, int32_t entryHeight) {
  OSG_UseSystemFont(fontKind);
  // The pen goes a quarter of the entry height below the middle of the Rect. With top 0, bottom 16
  // and entryHeight 16 that is (0 + 16 + 8) / 2 = 12.
  Point p{r.left + 2, (r.top + r.bottom + entryHeight / 2) / 2};
  OSG_MoveTo(&p);
  // Starts at the same 2-unit inset as the pen, so that the cut is measured from where the text
  // begins. Rect is filled top, left, bottom, right, whereas Point takes x first.
  Rect width{r.top, r.left + 2, r.bottom, r.right};
  OS_DrawTruncatedText(&width, text);
}

void DrawSeparator(const Rect& r) {
  CTL_SetColor(nullptr, kColorGrayText, true);
  CTL_SetColor(nullptr, kColorMenu, false);
  // One unit above the middle: top 0 and bottom 16 give y = 7.
  const int32_t y = (r.top + r.bottom) / 2 - 1;
  Point a{r.left + 2, y}, b{r.right - 2, y};
  if (b.x <= a.x) b.x = a.x + 1;  // a single dot when narrower
  OSG_MoveTo(&a);
  OSG_LineTo(&b);
}

// The text of entry (from 1) of a list or a combo box, asked with its own
// length and text messages: its length, the text into out when out is given
// (0 for no such entry).
int32_t EntryText(WindowRef window, int32_t entry, char16_t* out, uint32_t lengthMessage,
                  uint32_t textMessage) {
  if (entry < 1) return 0;
  // Entry 3 asks for index 2. A negative answer is the control's error and becomes 0, so a caller
  // cannot tell a missing entry from one with empty text.
  const intptr_t n = PW_SendMessage(window, lengthMessage, static_cast<uintptr_t>(entry - 1), 0);
  if (n < 0) return 0;
  // No buffer size is passed on, so out must hold the whole text and its terminator. The drawing
  // code therefore asks for the length first, with out null.
  if (out)
    PW_SendMessage(window, textMessage, static_cast<uintptr_t>(entry - 1), reinterpret_cast<intptr_t>(out));
  return static_cast<int32_t>(n);
}

}  // namespace

// ---- lists ------------------------------------------------------------------------------------

bool Ctl_IsListEntryEnabled(int32_t entry, WindowRef window) {
  if (entry < 1 || Ctl_GetKind(window) != CONTROL_KIND_LIST) return false;
  // The item data doubles as the enabled mark: 0 means disabled, and -1 is also what the list
  // answers for an index it does not have. An entry that should be selectable needs some other
  // value.
  const intptr_t data = PW_SendMessage(window, PLB_GETITEMDATA, static_cast<uintptr_t>(entry - 1), 0);
  return data != 0 && data != -1;
}

int32_t Ctl_GetListEntryText(int32_t entry, char16_t* out, WindowRef window) {
  return EntryText(window, entry, out, PLB_GETTEXTLEN, PLB_GETTEXT);
}

// Answers from the record, not from the control, so it gives the size noted there; either pointer
// may be null when that value is not wanted.
bool Ctl_GetListEntrySize(WindowRef window, int32_t* width, int32_t* height) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (!r || r->kind != CONTROL_KIND_LIST) return false;
  if (width) *width = r->list.entryWidth;
  if (height) *height = r->list.entryHeight;
  return true;
}

int32_t Ctl_ListEntryAt(Point parentPoint, WindowRef window) {
  Point p = parentPoint;
  // Goes through screen coordinates to get from the parent's client area to the list's. Without a
  // parent the point is taken as already being in the list's coordinates.
  if (WindowRef parent = PW_GetParent(window)) {
    PW_ClientToScreen(parent, &p);
    PW_ScreenToClient(window, &p);
  }
  const intptr_t r = PW_SendMessage(window, PLB_ITEMFROMPOINT, 0, PW_MakeLParam(p.x, p.y));
  // Bit 16 of the answer means that the point lies outside the client area, and the low word is
  // the nearest index. So 4 gives entry 5, while 0x10004 gives 0.
  if (r & 0x10000) return 0;
  return static_cast<int32_t>(r & 0xFFFF) + 1;
}

bool Ctl_GetListEntryRect(Rect* out, WindowRef window, int32_t entry) {
  if (!out || entry < 1) return false;
  Rect r{};
  // On failure out is left untouched.
  if (PW_SendMessage(window, PLB_GETITEMRECT, static_cast<uintptr_t>(entry - 1),
                     reinterpret_cast<intptr_t>(&r)) != 1)
    return false;
  Rect inParent{};
  // The list answers in its own client coordinates, so the control's place in the parent is added.
  // A row at top 16 in a list at top 40 comes out at 56.
  Ctl_GetRectInParent(window, &inParent);
  *out = Rect{r.top + inParent.top, r.left + inParent.left, r.bottom + inParent.top, r.right + inParent.left};
  return true;
}

// Returns 1 when it drew an entry or refused a change, and 0 when it accepted a change or has
// nothing to do for the message.
int16_t Ctl_ListDefault(WindowRef w, int32_t message, void* param) {
  ControlRecord* r = Ctl_GetRecordData(w);
  if (!r) return 0;
  if (message == CTL_MSG_DRAW_ENTRY && param) {
    auto* d = static_cast<ControlDrawRecord*>(param);
    int32_t entry = d->entry;
    // Entry -1 stands for the current selection. With nothing selected PLB_GETCURSEL answers -1,
    // which makes entry 0: it counts as disabled and has no text, so the row is just cleared.
    if (entry == -1) entry = static_cast<int32_t>(PW_SendMessage(w, PLB_GETCURSEL, 0, 0)) + 1;
    const bool enabled = PW_IsWindowEnabled(w) && Ctl_IsListEntryEnabled(entry, w);
    const bool selected = (d->state & CTL_STATE_SELECTED) != 0;
    // The highlight needs both enabled and selected; a disabled entry stays grey on the plain
    // window colour even when the state says selected.
    CTL_SetColor(nullptr, enabled && selected ? kColorHighlight : kColorWindow, false);
    CTL_SetColor(nullptr, !enabled ? kColorGrayText : (selected ? kColorHighlightText : kColorWindowText),
                 true);
    OSG_EraseRect(&d->rect);
    char16_t text[257];
    const int32_t n = Ctl_GetListEntryText(entry, nullptr, w);
    // 256 units and the terminator exactly fill the buffer. A longer text is not fetched at all,
    // and its row stays blank.
    if (n > 0 && n <= 256) {
      Ctl_GetListEntryText(entry, text, w);
      DrawEntryText(d->rect, text, r->fontKind, r->list.entryHeight);
    }
    return 1;
  }
  if (message == CTL_MSG_CHANGED) {
    const int32_t now = static_cast<int32_t>(PW_SendMessage(w, PLB_GETCURSEL, 0, 0)) + 1;
    // The control has already moved its selection when this message comes, so refusing a disabled
    // entry means putting the previous one back.
    if (!Ctl_IsListEntryEnabled(now, w)) {
      const int32_t prev = r->list.currentEntry;
      if (Extended(w)) {
        // Index -1 addresses all rows: the whole selection is cleared before the last accepted
        // entry is selected again.
        PW_SendMessage(w, PLB_SETSEL, 0, -1);
        if (prev >= 1) PW_SendMessage(w, PLB_SETSEL, 1, prev - 1);
      } else {
        // With no accepted entry yet (prev below 1) index -1 leaves the list without a selection.
        PW_SendMessage(w, PLB_SETCURSEL, static_cast<uintptr_t>(prev >= 1 ? prev - 1 : -1), 0);
      }
      return 1;
    }
    // Reached for enabled entries only, so a later refusal has a valid entry to return to.
    r->list.currentEntry = now;
    return 0;
  }
  return 0;
}

// Order matters: mouse messages to a disabled list and drawing while it is switched off stop here,
// then the callback is asked, then the default. A callback that answers non-zero to
// CTL_MSG_CHANGED also skips the check for disabled entries and the update of currentEntry.
int16_t Ctl_CallList(WindowRef window, int32_t message, void* param, Handle dialog) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (!r) return 0;
  // Relies on the mouse messages having consecutive values from CTL_MSG_MOUSE_DOWN to
  // CTL_MSG_DOUBLE_CLICK.
  if (!PW_IsWindowEnabled(window) && message >= CTL_MSG_MOUSE_DOWN && message <= CTL_MSG_DOUBLE_CLICK)
    return 0;
  if ((message == CTL_MSG_DRAW || message == CTL_MSG_DRAW_ENTRY) && !r->list.drawEnabled) return 0;
  if (r->callback) {
    const int16_t result = r->callback(window, message, param, dialog);
    if (result & 0xFFFF) return result;
  }
  // The default handler looks the record up again, so a callback that disposed of the control ends
  // in a plain 0.
  return Ctl_ListDefault(window, message, param);
}

intptr_t Ctl_ListProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  ControlRecord* r = Ctl_GetRecordData(w);
  // The procedure to forward to is kept in the record, so without one only the default window
  // procedure is left.
  if (!r) return PW_DefWindowProc(w, m, wp, lp);
  switch (m) {
    case PWM_MOUSEMOVE: {
      EventRecord e = CTL_MakeEvent(EVT_MOUSE_MOVED, w, lp);
      Tip_TrackControl(w, Point{e.whereH, e.whereV});
      return CTL_CallPrevious(w, m, wp, lp);
    }
    case PWM_KEYDOWN:
    case PWM_SYSKEYDOWN:
      // A key that Ctl_HandleKey takes never reaches the standard list box.
      if (Ctl_HandleKey(static_cast<int>(wp), w, static_cast<uint32_t>(lp))) return 1;
      return CTL_CallPrevious(w, m, wp, lp);
    case PWM_LBUTTONDOWN: {
      Tip_Reset();
      // The halves are read as signed because a captured mouse can report positions left of or
      // above the window.
      const int x = PW_LoWordSigned(lp), y = PW_HiWordSigned(lp);
      const intptr_t hit = PW_SendMessage(w, PLB_ITEMFROMPOINT, 0, PW_MakeLParam(x, y));
      const int32_t index = (hit & 0x10000) ? -1 : static_cast<int32_t>(hit & 0xFFFF);
      const bool selected = index >= 0 && PW_SendMessage(w, PLB_GETSEL, static_cast<uintptr_t>(index), 0) > 0;
      intptr_t result = 0;
      r->list.pendingEntry = 0;
      // A plain press on a selected row would make the standard list box drop the other selected
      // rows. With rows 2 to 4 selected, a press on row 3 is kept as pendingEntry 3 instead; with
      // Shift or Control it goes straight through, since those change the selection on purpose.
      if (Extended(w) && selected && !(wp & (PMK_SHIFT | PMK_CONTROL))) {
        // Held back so that the selection can be dragged; the release on it
        // delivers the press.
        r->list.pendingEntry = index + 1;
        // The standard procedure has not seen this press, so focus and capture are taken by hand.
        // The capture brings the release here even when the mouse has left the list.
        PW_SetFocus(w);
        PW_SetCapture(w);
      } else {
        result = CTL_CallPrevious(w, m, wp, lp);
      }
      // The press may have run notification code that disposed of the control, so the record is
      // looked up again before reportDialog is read.
      if (!(r = Ctl_GetRecordData(w))) return result;
      EventRecord e = CTL_MakeEvent(EVT_MOUSE_DOWN, w, lp);
      GPort parentPort = Win_GetWindowPort(PW_GetParent(w));
      // The parent's port is current while the press is reported, matching the event's point,
      // which is in the parent's client coordinates. Each set needs its restore.
      if (parentPort) OSG_SetPort(parentPort);
      Ctl_Send(r->reportDialog, w, CTL_MSG_MOUSE_DOWN, &e);
      if (parentPort) OSG_RestorePort(parentPort);
      return result;
    }
    case PWM_LBUTTONUP: {
      // Taken and cleared at once, so that one held press cannot be delivered by two releases.
      const int32_t pending = r->list.pendingEntry;
      r->list.pendingEntry = 0;
      if (PW_GetCapture() == w) PW_ReleaseCapture();
      if (pending > 0) {
        const int x = PW_LoWordSigned(lp), y = PW_HiWordSigned(lp);
        const intptr_t hit = PW_SendMessage(w, PLB_ITEMFROMPOINT, 0, PW_MakeLParam(x, y));
        // The held press is delivered only when the release is on the same, still selected row:
        // pendingEntry 3 needs index 2. The list box then sees a press followed by a release;
        // after a drag elsewhere the press is dropped and the selection stays.
        if (!(hit & 0x10000) && static_cast<int32_t>(hit & 0xFFFF) + 1 == pending &&
            PW_SendMessage(w, PLB_GETSEL, static_cast<uintptr_t>(pending - 1), 0) > 0)
          CTL_CallPrevious(w, PWM_LBUTTONDOWN, wp, lp);
      }
      return CTL_CallPrevious(w, m, wp, lp);
    }
    default: return CTL_CallPrevious(w, m, wp, lp);
  }
}

int Ctl_NewList(const Rect* rect, WindowRef* out, WindowRef parent, uint32_t flags,
                int32_t controlId) {
  if (!out || !rect) return kErrBadHandle;
  *out = 0;
  uint32_t style = PWS_CHILD | PWS_VISIBLE | PWS_VSCROLL | PWS_TABSTOP | PLBS_NOINTEGRALHEIGHT |
                   PLBS_HASSTRINGS | PLBS_OWNERDRAWVARIABLE | PLBS_NOTIFY;
  if (flags & CTL_FLAG_MULTI) style |= PLBS_EXTENDEDSEL;
  if (flags & CTL_FLAG_HSCROLL) style |= PWS_HSCROLL;
  WindowRef w = PWC_Create("ListBox", u"", style, PWS_EX_CLIENTEDGE, *rect, parent,
                           static_cast<uint32_t>(controlId));
  if (!w) return kErrMemory;
  // The same 16 goes into the list fields below; keep the two equal, as text is placed by the
  // record's height.
  PW_SendMessage(w, PLB_SETITEMHEIGHT, 0, 16);
  Handle h = CTL_NewRecord(CONTROL_KIND_LIST, controlId, flags);
  // The window has no record yet, so it is destroyed directly, and out stays 0 for the caller.
  if (!h) {
    PW_DestroyWindow(w);
    return kErrMemory;
  }
  auto* r = static_cast<ControlRecord*>(SL_HandleData(h));
  r->list = ListFields{rect->right - rect->left, 16, 1, -1, 0};
  // previousProc must be in the record before the attach, because from then on Ctl_ListProc
  // forwards through it.
  r->previousProc = PWC_Subclass(w, Ctl_ListProc);
  Ctl_Attach(w, h);
  Ctl_UseDefaultFont(w);
  *out = w;
  return kNoErr;
}

// ---- combo boxes --------------------------------------------------------------------------------

bool Ctl_IsComboEntryEnabled(int32_t entry, WindowRef window) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (entry < 1 || !r || r->kind != CONTROL_KIND_COMBO) return false;
  const intptr_t data = PW_SendMessage(window, PCB_GETITEMDATA, static_cast<uintptr_t>(entry - 1), 0);
  if (data == 0 || data == -1) return false;
  if (r->combo.stateMenu) {
    const int32_t state = PW_GetMenuState(r->combo.stateMenu, entry - 1);
    // The state menu can only disable: a grey or disabled item at the same position rules the
    // entry out. A negative state, for no such item, leaves it enabled.
    if (state >= 0 && (state & (PMFS_GRAYED | PMFS_DISABLED))) return false;
  }
  return true;
}

int32_t Ctl_GetComboEntryText(int32_t entry, char16_t* out, WindowRef window) {
  return EntryText(window, entry, out, PCB_GETLBTEXTLEN, PCB_GETLBTEXT);
}

bool Ctl_GetComboEntrySize(WindowRef window, int32_t* width, int32_t* height) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (!r || r->kind != CONTROL_KIND_COMBO) return false;
  if (width) *width = r->combo.entryWidth;
  if (height) *height = r->combo.entryHeight;
  return true;
}

// As for lists, 1 means drawn or refused and 0 means accepted or not handled.
int16_t Ctl_ComboDefault(WindowRef w, int32_t message, void* param) {
  ControlRecord* r = Ctl_GetRecordData(w);
  if (!r) return 0;
  if (message == CTL_MSG_CHANGED) {
    const int32_t now = static_cast<int32_t>(PW_SendMessage(w, PCB_GETCURSEL, 0, 0)) + 1;
    if (Ctl_IsComboEntryEnabled(now, w)) {
      r->combo.currentEntry = now;
      return 0;
    }
    const int32_t prev = r->combo.currentEntry;
    PW_SendMessage(w, PCB_SETCURSEL, static_cast<uintptr_t>(prev >= 1 ? prev - 1 : -1), 0);
    return 1;
  }
  if (message == CTL_MSG_DRAW_ENTRY && param) {
    auto* d = static_cast<ControlDrawRecord*>(param);
    const bool comboEnabled = PW_IsWindowEnabled(w);
    // Below 1 there is no entry to ask about, so it counts as enabled and is drawn in normal
    // colours.
    const bool entryEnabled = d->entry < 1 || Ctl_IsComboEntryEnabled(d->entry, w);
    // The order of these cases decides the look: a disabled box wins over a disabled entry, and
    // both win over the highlight.
    if (!comboEnabled) {
      CTL_SetColor(nullptr, kColorGrayText, true);
      CTL_SetColor(nullptr, kColorButtonFace, false);
    } else if (!entryEnabled) {
      CTL_SetColor(nullptr, kColorGrayText, true);
      CTL_SetColor(nullptr, kColorWindow, false);
    } else if (d->state & CTL_STATE_SELECTED) {
      CTL_SetColor(nullptr, kColorHighlightText, true);
      CTL_SetColor(nullptr, kColorHighlight, false);
    } else {
      CTL_SetColor(nullptr, kColorWindowText, true);
      CTL_SetColor(nullptr, kColorWindow, false);
    }
    OSG_EraseRect(&d->rect);
    const int32_t n = d->entry > 0 ? Ctl_GetComboEntryText(d->entry, nullptr, w) : 0;
    if (n > 0 && n <= 256) {
      char16_t text[257];
      Ctl_GetComboEntryText(d->entry, text, w);
      // An entry whose whole text is "-" is drawn as a line. The text does not disable it; that
      // still depends on its item data and the state menu.
      if (text[0] == u'-' && text[1] == 0) {
        DrawSeparator(d->rect);
      } else {
        DrawEntryText(d->rect, text, 1, r->combo.entryHeight);
      }
    }
    return 1;
  }
  return 0;
}

// Takes param before message, the other way round from Ctl_CallList.
int16_t Ctl_CallCombo(WindowRef window, void* param, int32_t message, Handle dialog) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (!r) return 0;
  if (!PW_IsWindowEnabled(window) && message >= CTL_MSG_MOUSE_DOWN && message <= CTL_MSG_DOUBLE_CLICK)
    return 0;
  // Unlike in lists, the default runs first for a change: a disabled choice is taken back before
  // the callback could hear of it, and the callback finds currentEntry already updated.
  if (message == CTL_MSG_CHANGED && Ctl_ComboDefault(window, message, param) != 0) return 0;
  if ((r = Ctl_GetRecordData(window)) && r->callback) {
    const int16_t result = r->callback(window, message, param, dialog);
    if (result) return result;
  }
  // The default has already handled the change above, so it must not run a second time.
  if (message == CTL_MSG_CHANGED) return 0;
  return Ctl_ComboDefault(window, message, param);
}

intptr_t Ctl_ComboProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  ControlRecord* r = Ctl_GetRecordData(w);
  if (!r) return PW_DefWindowProc(w, m, wp, lp);
  switch (m) {
    case PWM_MOUSEMOVE: {
      EventRecord e = CTL_MakeEvent(EVT_MOUSE_MOVED, w, lp);
      Tip_TrackControl(w, Point{e.whereH, e.whereV});
      return CTL_CallPrevious(w, m, wp, lp);
    }
    case PWM_KEYDOWN:
    case PWM_SYSKEYDOWN:
      // While a dialog is on the stack the key goes straight to the combo box, without
      // Ctl_HandleKey.
      if (OSD_DialogStackDepth() == 0 && Ctl_HandleKey(static_cast<int>(wp), w, static_cast<uint32_t>(lp)))
        return 1;
      return CTL_CallPrevious(w, m, wp, lp);
    case PWM_LBUTTONDOWN: {
      Tip_Reset();
      // The standard box handles the press before it is reported, and the control may be gone
      // afterwards, hence the new lookup.
      const intptr_t result = CTL_CallPrevious(w, m, wp, lp);
      if (!(r = Ctl_GetRecordData(w))) return result;
      EventRecord e = CTL_MakeEvent(EVT_MOUSE_DOWN, w, lp);
      GPort parentPort = Win_GetWindowPort(PW_GetParent(w));
      if (parentPort) OSG_SetPort(parentPort);
      Ctl_Send(r->reportDialog, w, CTL_MSG_MOUSE_DOWN, &e);
      if (parentPort) OSG_RestorePort(parentPort);
      return result;
    }
    default: return CTL_CallPrevious(w, m, wp, lp);
  }
}

int Ctl_NewCombo(const Rect* rect, WindowRef* out, WindowRef parent, uint32_t flags,
                 int32_t controlId) {
  if (!out || !rect) return kErrBadHandle;
  *out = 0;
  const int32_t h0 = rect->bottom - rect->top;
  // The height of a drop-down combo window includes its open list. A Rect of 32 or more is taken
  // as that full height; a lower one is taken as the closed box and multiplied, so 20 becomes 200.
  const int32_t dropped = h0 >= 32 ? h0 : h0 * 10;
  Rect r{rect->top, rect->left, rect->top + dropped, rect->right};
  WindowRef w = PWC_Create("ComboBox", u"",
                           PWS_CHILD | PWS_VISIBLE | PWS_VSCROLL | PWS_TABSTOP | PCBS_HASSTRINGS |
                               PCBS_OWNERDRAWFIXED | PCBS_DROPDOWNLIST,
                           0, r, parent, static_cast<uint32_t>(controlId));
  if (!w) return kErrMemory;
  // Index -1 sets the height of the closed box; index 0 on the next line sets that of the rows in
  // the list.
  PW_SendMessage(w, PCB_SETITEMHEIGHT, static_cast<uintptr_t>(-1), 15);
  PW_SendMessage(w, PCB_SETITEMHEIGHT, 0, 16);
  Handle h = CTL_NewRecord(CONTROL_KIND_COMBO, controlId, flags);
  if (!h) {
    PW_DestroyWindow(w);
    return kErrMemory;
  }
  auto* rec = static_cast<ControlRecord*>(SL_HandleData(h));
  rec->combo = ComboFields{0, rect->right - rect->left, 16, -1};
  rec->previousProc = PWC_Subclass(w, Ctl_ComboProc);
  Ctl_Attach(w, h);
  *out = w;
  return kNoErr;
}

// Menu 0 removes the extra check. Nothing is redrawn or reselected here; the menu is consulted
// whenever an entry is next tested.
void Ctl_SetComboStateMenu(WindowRef window, uint32_t menu) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (r && r->kind == CONTROL_KIND_COMBO) r->combo.stateMenu = menu;
}

// Returns the new entry's number from 1, or 0 on failure. An itemData of 0 adds a disabled entry.
int32_t Ctl_AddEntry(WindowRef window, const char16_t* text, uintptr_t itemData) {
  const int32_t kind = Ctl_GetKind(window);
  if (kind != CONTROL_KIND_LIST && kind != CONTROL_KIND_COMBO) return 0;
  const bool list = kind == CONTROL_KIND_LIST;
  const intptr_t at = PW_SendMessage(window, list ? PLB_ADDSTRING : PCB_ADDSTRING, 0,
                                     reinterpret_cast<intptr_t>(text ? text : u""));
  if (at < 0) return 0;
  // Uses the index that the control answered, so the data lands on the right entry wherever the
  // control inserted it.
  PW_SendMessage(window, list ? PLB_SETITEMDATA : PCB_SETITEMDATA, static_cast<uintptr_t>(at),
                 static_cast<intptr_t>(itemData));
  return static_cast<int32_t>(at) + 1;
}

// ---- selection -------------------------------------------------------------------------------------

void Ctl_SetSelection(int32_t entry, WindowRef window) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (!r) return;
  const intptr_t index = entry <= 0 ? -1 : entry - 1;
  switch (r->kind) {
    case CONTROL_KIND_LIST:
      if (Extended(window)) {
        // In an extended list this adds the entry to those already selected instead of replacing
        // them.
        PW_SendMessage(window, PLB_SETSEL, 1, index);
      } else {
        PW_SendMessage(window, PLB_SETCURSEL, static_cast<uintptr_t>(index), 0);
      }
      break;
    case CONTROL_KIND_COMBO: PW_SendMessage(window, PCB_SETCURSEL, static_cast<uintptr_t>(index), 0); break;
    // Only the record changes; the button is not redrawn and choiceProc is not called.
    case CONTROL_KIND_POPUP_BUTTON: r->popup.currentEntry = entry; break;
    // The entry number is ignored for an edit field: 0 to -1 selects its whole text.
    case CONTROL_KIND_EDIT: PW_SendMessage(window, PEM_SETSEL, 0, -1); break;
    default: break;
  }
}

// Lists and combo boxes give 0 for no selection, because the control's -1 is raised by one; -1
// means no record or a kind without a selection. For an edit field the result is the length of the
// selected text, not a position.
int32_t Ctl_GetSelection(WindowRef window) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (!r) return -1;
  switch (r->kind) {
    case CONTROL_KIND_LIST: return static_cast<int32_t>(PW_SendMessage(window, PLB_GETCURSEL, 0, 0)) + 1;
    case CONTROL_KIND_COMBO: return static_cast<int32_t>(PW_SendMessage(window, PCB_GETCURSEL, 0, 0)) + 1;
    case CONTROL_KIND_POPUP_BUTTON: return r->popup.currentEntry;
    case CONTROL_KIND_EDIT: {
      int32_t a = 0, b = 0;
      PW_SendMessage(window, PEM_GETSEL, reinterpret_cast<uintptr_t>(&a), reinterpret_cast<intptr_t>(&b));
      return b - a;
    }
    default: return -1;
  }
}

// ---- pop-up menu buttons ----------------------------------------------------------------------------

int Ctl_TrackPopupButton(WindowRef window) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (!r || r->kind != CONTROL_KIND_POPUP_BUTTON) return kErrMenuProblem;
  Rect screen{};
  PW_GetWindowRect(window, &screen);
  // The menu opens at the button's top right corner, converted to the frame's client coordinates
  // when there is a frame. Menu_Track takes y before x.
  Point tr{screen.right, screen.top};
  if (WindowRef frame = OS_GetShellState()->frame) PW_ScreenToClient(frame, &tr);
  const uint32_t command = Menu_Track(tr.y, tr.x, r->popup.stateMenu,
                                      r->popup.currentEntry > 0 ? r->popup.currentEntry : 1);
  // The button may have been disposed of while the menu was open; there is then nothing to update,
  // and that is no error.
  if (!(r = Ctl_GetRecordData(window))) return kNoErr;
  // Command 0 means that nothing was chosen and keeps the old entry. The new one is stored before
  // choiceProc runs, so the procedure can already read it with Ctl_GetSelection, and the record is
  // not touched after it.
  if (command) r->popup.currentEntry = static_cast<int32_t>(command);
  if (command && r->popup.choiceProc) r->popup.choiceProc(window, static_cast<int32_t>(command));
  return kNoErr;
}

namespace {

int16_t PopupButtonDefault(WindowRef w, int32_t message, void* param, Handle) {
  ControlRecord* r = Ctl_GetRecordData(w);
  if (!r) return 0;
  switch (message) {
    case CTL_MSG_DRAW: {
      if (!param) return 1;
      auto* d = static_cast<ControlDrawRecord*>(param);
      // Writes into the caller's draw record, so the disabled state remains set there after the
      // call.
      if (!PW_IsWindowEnabled(w)) d->state |= CTL_STATE_DISABLED;
      OS_DrawPopupArrow(&d->rect, static_cast<uint32_t>(d->state));
      return 1;
    }
    case CTL_MSG_MOUSE_DOWN:
      // The value is 1 while the menu is open and goes back to 0 afterwards, with a redraw each
      // time.
      r->value = 1;
      Ctl_Redraw(w);
      // The press is over once the menu is: the release went to the menu.
      if (PW_GetCapture() == w) PW_ReleaseCapture();
      Ctl_TrackPopupButton(w);
      // Choosing from the menu can dispose of the button, so r from before the call must not be
      // used.
      if ((r = Ctl_GetRecordData(w))) {
        r->value = 0;
        Ctl_Redraw(w);
      }
      return 1;
    default: return 0;
  }
}

}  // namespace

// Builds an ordinary button and then exchanges its record for one of the pop-up kind. The window
// keeps the button's window procedure; the pop-up behaviour comes from the callback.
int Ctl_NewPopupButton(const Rect* rect, WindowRef* out, WindowRef parent, uint32_t flags,
                       int32_t controlId) {
  if (!out) return kErrBadHandle;
  int status = Ctl_NewButton(out, parent, rect, 0, 0);
  if (status != kNoErr) return status;
  Handle old = Ctl_GetRecord(*out);
  Handle h = CTL_NewRecord(CONTROL_KIND_POPUP_BUTTON, controlId, flags);
  if (!h) {
    Ctl_Dispose(*out);
    *out = 0;
    return kErrMemory;
  }
  auto* r = static_cast<ControlRecord*>(SL_HandleData(h));
  // The window is already subclassed, so the original procedure is carried over from the old
  // record and has to be copied before that record is disposed of.
  r->previousProc = static_cast<ControlRecord*>(SL_HandleData(old))->previousProc;
  r->popup = PopupFields{0, nullptr, -1};
  r->callback = PopupButtonDefault;
  SL_DisposeHandle(old);
  Ctl_Attach(*out, h);
  return kNoErr;
}

void Ctl_SetPopupMenu(WindowRef window, uint32_t menu, PopupChoiceProc choice) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (!r || r->kind != CONTROL_KIND_POPUP_BUTTON) return;
  r->popup.stateMenu = menu;
  r->popup.choiceProc = choice;
}

// ---- tree lists ------------------------------------------------------------------------------------

namespace {
// Loops along siblings and recurses only into children, so the stack depth follows the depth of
// the tree and not the number of nodes in a level.
void FreeNodes(Handle node) {
  while (node) {
    auto* n = static_cast<TreeNode*>(SL_HandleData(node));
    // Read before the node is disposed of, since the link lives inside it.
    Handle next = n ? n->next : nullptr;
    if (n) {
      FreeNodes(n->firstChild);
      if (n->text) SL_DisposeHandle(n->text);
    }
    SL_DisposeHandle(node);
    node = next;
  }
}
}  // namespace

int Ctl_ClearTreeList(WindowRef window) {
  ControlRecord* r = Ctl_GetRecordData(window);
  if (!window || !r) return kErrBadHandle;
  if (r->kind != CONTROL_KIND_TREE_LIST) return kErrBadHandle;
  FreeNodes(r->tree.nodes);
  // Cleared so that a second call finds no nodes to free again.
  r->tree.nodes = nullptr;
  // Frees just the texts: the table, its buckets and its entries stay, and the null pointers make
  // a repeated clear harmless.
  if (auto* table = static_cast<TreeTextTable*>(SL_HandleData(r->tree.textTable))) {
    for (int32_t b = 0; b < table->bucketCount; ++b)
      for (TreeTextEntry* e = table->buckets[b]; e; e = e->next) {
        delete[] e->text;
        e->text = nullptr;
      }
  }
  PW_SendMessage(window, PLB_RESETCONTENT, 0, 0);
  return kNoErr;
}
