// pwdialog.cpp: dialog boxes, their loops and keyboard navigation.
#include "platform/window/pwdialog.h"

#include <strings.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/font/pfont.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdiobjects.h"
#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwinput.h"

namespace {

// Builds dialog windows from templates, runs modal loops over them and steers the keyboard among
// their controls. Create does the shared work: it makes a hidden window, enters its state in a
// table keyed by window, adds the controls and hands PWM_INITDIALOG to the caller's procedure.
// Later messages arrive through PW_DefDialogProc, which asks that procedure first. PW_EndDialog
// merely marks the state as ended; the loop in PW_DialogBox notices, reads the result and destroys
// the window. State goes away on PWM_DESTROY, so it is looked up again after calls that may run a
// procedure.
struct DialogState {
  PW_DialogProc proc = nullptr;
  intptr_t param = 0;
  uint32_t defId = PW_IDOK;
  bool ended = false;
  intptr_t result = 0;
  PF_Font* font = nullptr;  // owned; null: the default GUI font
  int32_t baseX = 6, baseY = 13;
  PW_Window lastFocus = 0;
};

std::unordered_map<PW_Window, DialogState> gDialogs;
PW_MessageBoxHook gBoxHook = nullptr;

// Null for a window that has no entry. The pointer survives insertions of other dialogs, as
// unordered_map keeps its elements in place, but not the erase on PWM_DESTROY.
DialogState* State(PW_Window w) {
  auto it = gDialogs.find(w);
  return it == gDialogs.end() ? nullptr : &it->second;
}

// a * b / c rounded to nearest, halves away from zero, for a positive c; the product is taken in
// 64 bits so that it cannot overflow. MulDiv(7, 6, 4) is (42 + 2) / 4 = 11 for 10.5, and -7 gives
// -11.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  const int64_t p = static_cast<int64_t>(a) * b;
  return static_cast<int32_t>(p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c));
}

// Base units of a font: the average width of the 52 letters and the height.
void BaseUnits(PF_Font* font, int32_t* bx, int32_t* by) {
  PF_Font* f = font ? font : PF_GetDefaultGUIFont();
  *bx = 6;
  *by = 13;
  if (!f) return;
  PG_DC* dc = PG_CreateMemoryDC(nullptr);
  if (!dc) return;
  PG_SelectObject(dc, PG_Obj(f));
  static const char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  int32_t cx = 0, cy = 0;
  // Dividing by 26 gives twice the average width, and adding 1 before halving rounds it: 338
  // pixels give 13, then 14 / 2 = 7 for a true average of 6.5.
  if (PF_GetTextExtent(dc, kLetters, 52, &cx, &cy)) *bx = (cx / 26 + 1) / 2;
  PF_TextMetrics tm{};
  if (PF_GetTextMetrics(f, &tm) && tm.height > 0) *by = tm.height;
  PG_DeleteDC(dc);
}

uint32_t ButtonType(PW_Window w) { return PW_GetStyle(w) & PBS_TYPEMASK; }

bool IsPushButton(PW_Window w) {
  return PWC_GetKind(w) == PWC_Kind::kButton &&
         (ButtonType(w) == PBS_PUSHBUTTON || ButtonType(w) == PBS_DEFPUSHBUTTON);
}

// Direct children, topmost first, walking into children that are no
// controls of their own (never needed by templates, kept simple).
std::vector<PW_Window> Children(PW_Window dialog) {
  std::vector<PW_Window> out;
  for (PW_Window c = PW_GetTopChild(dialog); c; c = PW_GetNextSibling(c)) out.push_back(c);
  return out;
}

// PW_IsWindowVisible looks at the whole parent chain, so a control in a hidden dialog does not
// count as a Tab stop.
bool IsTabStop(PW_Window w) {
  return (PW_GetStyle(w) & PWS_TABSTOP) && PW_IsWindowVisible(w) && PW_IsWindowEnabled(w);
}

void FocusControl(PW_Window w, bool selectText) {
  PW_SetFocus(w);
  if (selectText && PWC_GetKind(w) == PWC_Kind::kEdit) PW_SendMessage(w, PEM_SETSEL, 0, -1);
}

// Climbs from the focused window to the direct child of the dialog that holds it, so focus in an
// inner part of a control reports the control. Gives 0 when the focus is on the dialog itself or
// outside it.
PW_Window FocusedChild(PW_Window dialog) {
  PW_Window f = PW_GetFocus();
  while (f && PW_GetParent(f) && PW_GetParent(f) != dialog) f = PW_GetParent(f);
  return f && PW_GetParent(f) == dialog ? f : 0;
}

void SetDefaultId(PW_Window dialog, DialogState* s, uint32_t id) {
  // The old button is looked up before defId changes, and loses its default look. The new id is
  // kept even if it names no push button.
  PW_Window old = PW_GetDlgItem(dialog, s->defId);
  if (old && IsPushButton(old) && ButtonType(old) == PBS_DEFPUSHBUTTON)
    PW_SendMessage(old, PBM_SETSTYLE, PBS_PUSHBUTTON, 1);
  s->defId = id;
  PW_Window now = PW_GetDlgItem(dialog, id);
  if (now && IsPushButton(now)) PW_SendMessage(now, PBM_SETSTYLE, PBS_DEFPUSHBUTTON, 1);
}

void PaintDialog(PW_Window w) {
  Rect u{};
  PW_BeginPaint(w, &u);
  if (PG_DC* dc = PG_GetWindowDC(w)) {
    Rect r{};
    PW_GetClientRect(w, &r);
    if (PG_Brush* b = PG_CreateSolidBrush(PG_RGB(192, 192, 192))) {
      PG_FillRect(dc, &r, b);
      PG_DeleteObject(PG_Obj(b));
    }
    PG_ReleaseDC(dc);
  }
  PW_EndPaint(w);
}

intptr_t BuiltInProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return PW_DefDialogProc(w, m, wp, lp);
}

void RegisterBuiltIn() {
  if (PW_IsClassRegistered(kPWDialogClass)) return;
  PW_ClassInfo ci{kPWDialogClass, BuiltInProc, 0, nullptr};
  PW_RegisterClass(&ci);
}

PW_Window Create(const PW_DialogTemplate* t, PW_Window owner, PW_DialogProc proc,
                 intptr_t param) {
  if (!t) return 0;
  PWC_RegisterClasses();
  RegisterBuiltIn();
  PF_Font* font = nullptr;
  if (t->fontFace && t->fontPoints > 0) {
    PF_LogFont lf{};
    // Points become pixels at 72 to the inch: 8 points at 96 dpi give (768 + 36) / 72 = 11.
    lf.height = -MulDiv(t->fontPoints, PW_GetScreenDpi(), 72);
    lf.weight = 400;
    std::strncpy(lf.faceName, t->fontFace, sizeof lf.faceName - 1);
    font = PF_CreateFont(&lf);
  }
  int32_t bx = 6, by = 13;
  BaseUnits(font, &bx, &by);
  auto px = [&](int32_t v) { return MulDiv(v, bx, 4); };
  auto py = [&](int32_t v) { return MulDiv(v, by, 8); };
  const uint32_t style = (t->style & ~(PWS_VISIBLE | PWS_CHILD)) | PWS_POPUP;
  const Rect in = PW_StyleInsets(style, t->exStyle);
  Point origin{px(t->x), py(t->y)};
  if (owner) PW_ClientToScreen(owner, &origin);
  PW_CreateInfo ci{};
  ci.className = t->className ? t->className : kPWDialogClass;
  ci.title = t->title;
  ci.style = style;
  ci.exStyle = t->exStyle;
  // The template's cx and cy measure the client area, so frame and caption are added around them.
  // Rect lists top, left, bottom, right.
  ci.rect = Rect{origin.y, origin.x, origin.y + in.top + py(t->cy) + in.bottom,
                 origin.x + in.left + px(t->cx) + in.right};
  ci.owner = PW_GetTopLevel(owner);
  PW_Window dialog = PW_CreateWindow(&ci);
  if (!dialog) {
    // No state owns the font yet, so it is freed here; once the entry exists, the font is freed on
    // PWM_DESTROY.
    if (font) PG_DeleteObject(PG_Obj(font));
    return 0;
  }
  // The entry is made after PW_CreateWindow returns, so the dialog procedure does not see the
  // PWM_CREATE and first PWM_SIZE sent in there.
  DialogState& s = gDialogs[dialog];
  s.proc = proc;
  s.param = param;
  s.font = font;
  s.baseX = bx;
  s.baseY = by;
  PG_Object* dialogFont = font ? PG_Obj(font) : nullptr;
  for (int32_t i = 0; i < t->itemCount; ++i) {
    const PW_DialogItemTemplate& it = t->items[i];
    // Edges are converted rather than sizes, so neighbours in units stay neighbours in pixels.
    // With base 6, x 1 and cx 1 give edges 2 and 3, and an item at x 2 starts at 3.
    const Rect r{py(it.y), px(it.x), py(it.y + it.cy), px(it.x + it.cx)};
    PW_Window c = 0;
    if (it.className) c = PWC_Create(it.className, it.text, it.style, it.exStyle, r, dialog, it.id);
    if (!c) {
      PW_DestroyWindow(dialog);
      return 0;
    }
    // A new window goes in at the top of its siblings; moving it to the bottom keeps template
    // order as Z order, which is the Tab order.
    PW_SetWindowPos(c, PW_HWND_BOTTOM, 0, 0, 0, 0,
                    PW_SWP_NOMOVE | PW_SWP_NOSIZE | PW_SWP_NOACTIVATE | PW_SWP_NOREDRAW);
    if (dialogFont) PW_SendMessage(c, PWM_SETFONT, reinterpret_cast<uintptr_t>(dialogFont), 0);
    if (it.className && strcasecmp(it.className, "Button") == 0 &&
        (it.style & PBS_TYPEMASK) == PBS_DEFPUSHBUTTON)
      gDialogs[dialog].defId = it.id;
  }
  PW_Window first = PW_NextTabStop(dialog, 0, false);
  DialogState* st = State(dialog);
  const intptr_t focus = st && st->proc ? st->proc(dialog, PWM_INITDIALOG, first, param) : 1;
  if (!PW_IsWindow(dialog)) return 0;
  // The procedure may have replaced controls: look for the first Tab stop again.
  first = PW_NextTabStop(dialog, 0, false);
  if (focus && first && !PW_IsDescendant(dialog, PW_GetFocus())) FocusControl(first, true);
  return dialog;
}

}  // namespace

// ---- dialogs ---------------------------------------------------------------------------

PW_Window PW_CreateDialog(const PW_DialogTemplate* tmpl, PW_Window owner, PW_DialogProc proc,
                          intptr_t param) {
  PW_Window d = Create(tmpl, owner, proc, param);
  // A dialog ended during PWM_INITDIALOG was hidden by PW_EndDialog and must not be shown again.
  if (d && (tmpl->style & PWS_VISIBLE) && !(State(d) && State(d)->ended)) {
    PW_ShowWindow(d, true);
    PW_SetActiveWindow(d);
  }
  return d;
}

intptr_t PW_DialogBox(const PW_DialogTemplate* tmpl, PW_Window owner, PW_DialogProc proc,
                      intptr_t param) {
  PW_Window top = PW_GetTopLevel(owner);
  // Remembers whether this call is the one that disables the owner. A nested dialog with the same
  // owner finds it already disabled and leaves it so, and the outer call enables it at its own
  // end.
  const bool disableOwner = top && PW_IsWindowEnabled(top);
  PW_Window previousActive = PW_GetActiveWindow();
  PW_Window previousFocus = PW_GetFocus();
  PW_Window dialog = Create(tmpl, owner, proc, param);
  if (!dialog) return -1;
  if (disableOwner) PW_EnableWindow(top, false);
  DialogState* s = State(dialog);
  if (s && !s->ended) {
    // Activation must not take the focus from the control that has it.
    PW_Window focus = PW_GetFocus();
    if (!PW_IsDescendant(dialog, focus) || focus == dialog) focus = 0;
    PW_ShowWindow(dialog, true);
    PW_SetActiveWindow(dialog);
    if (focus && PW_GetFocus() != focus) {
      PW_SetFocus(focus);
    } else if (!focus) {
      PW_Window first = PW_NextTabStop(dialog, 0, false);
      if (first) FocusControl(first, true);
    }
    if ((s = State(dialog))) s->lastFocus = PW_GetFocus();
  }
  bool quit = false;
  int quitCode = 0;
  // State is fetched anew on each turn, since a dispatched message may end the dialog or destroy
  // it.
  while ((s = State(dialog)) && !s->ended && PW_IsWindow(dialog)) {
    PW_Message msg{};
    if (!PW_NextMessage(&msg)) {
      quit = true;
      quitCode = PW_GetQuitCode();
      break;
    }
    if (!PW_IsDialogMessage(dialog, &msg)) PW_DispatchMessage(&msg);
  }
  s = State(dialog);
  // The PW_EndDialog result wins even over a quit; otherwise a quit gives 0 and a dialog destroyed
  // without PW_EndDialog gives -1.
  const intptr_t result = s && s->ended ? s->result : (quit ? 0 : -1);
  if (disableOwner && PW_IsWindow(top)) PW_EnableWindow(top, true);
  if (PW_IsWindow(dialog)) PW_DestroyWindow(dialog);
  if (PW_IsWindow(previousActive)) PW_SetActiveWindow(previousActive);
  if (PW_IsWindow(previousFocus)) PW_SetFocus(previousFocus);
  // Posted after the clean-up, for the enclosing loop to find.
  if (quit) PW_PostQuitMessage(quitCode);
  return result;
}

bool PW_EndDialog(PW_Window dialog, intptr_t result) {
  DialogState* s = State(dialog);
  if (!s) return false;
  // Ending leaves window and state in place, for the loop still needs the result. A modeless
  // dialog is thus merely hidden, and its maker has to destroy it.
  s->ended = true;
  s->result = result;
  PW_ShowWindow(dialog, false);
  // Wakes the loop, which may be waiting for a message.
  PW_PostMessage(dialog, PWM_NULL, 0, 0);
  return true;
}

bool PW_IsDialog(PW_Window window) { return State(window) && PW_IsWindow(window); }

intptr_t PW_DefDialogProc(PW_Window dialog, uint32_t m, uintptr_t wp, intptr_t lp) {
  DialogState* s = State(dialog);
  // PWM_INITDIALOG is held back because Create calls the procedure with it directly. A non-zero
  // answer replaces the default processing.
  if (s && s->proc && m != PWM_INITDIALOG) {
    const intptr_t r = s->proc(dialog, m, wp, lp);
    if (r) return r;
    s = State(dialog);
  }
  switch (m) {
    // Low word the id, high word the marker: id 1 gives 0x534B0001.
    case PDM_GETDEFID: return s ? static_cast<intptr_t>((s->defId & 0xFFFF) | (PDC_HASDEFID << 16)) : 0;
    case PDM_SETDEFID:
      if (s) SetDefaultId(dialog, s, static_cast<uint32_t>(wp));
      return 1;
    case PWM_CLOSE:
      // Closing acts as Cancel, and is posted so that it runs after the current message; the
      // window is not destroyed here.
      PW_PostMessage(dialog, PWM_COMMAND, PW_MakeCommand(PW_IDCANCEL, 0), 0);
      return 0;
    case PWM_PAINT: PaintDialog(dialog); return 0;
    case PWM_SETFOCUS:
      if (s && PW_IsWindow(s->lastFocus) && PW_IsDescendant(dialog, s->lastFocus)) {
        PW_SetFocus(s->lastFocus);
      } else if (PW_Window first = PW_NextTabStop(dialog, 0, false)) {
        FocusControl(first, true);
      }
      return 0;
    case PWM_DESTROY:
      if (s) {
        if (s->font) PG_DeleteObject(PG_Obj(s->font));
        gDialogs.erase(dialog);
      }
      return 0;
    default: return PW_DefWindowProc(dialog, m, wp, lp);
  }
}

// Tries n places, ending at the start itself, so a lone Tab stop finds itself again. With four
// children and from at index 1, forward visits 2, 3, 0, 1 and backward 0, 3, 2, 1.
PW_Window PW_NextTabStop(PW_Window dialog, PW_Window from, bool previous) {
  std::vector<PW_Window> kids = Children(dialog);
  const size_t n = kids.size();
  if (n == 0) return 0;
  size_t start = 0;
  bool found = false;
  for (size_t i = 0; i < n; ++i)
    if (kids[i] == from) {
      start = i;
      found = true;
    }
  for (size_t k = 1; k <= n; ++k) {
    size_t i;
    if (!found) i = previous ? n - k : k - 1;
    else i = previous ? (start + n - k) % n : (start + k) % n;
    if (IsTabStop(kids[i])) return kids[i];
  }
  return 0;
}

bool PW_IsDialogMessage(PW_Window dialog, const PW_Message* msg) {
  if (!msg || !PW_IsWindow(dialog) || !PW_IsDescendant(dialog, msg->window)) return false;
  DialogState* s = State(dialog);
  if (msg->message == PWM_KEYDOWN) {
    PW_Window focus = FocusedChild(dialog);
    const int vk = static_cast<int>(msg->wParam);
    // An open combo list needs Enter and Escape itself, so both fall through to the normal
    // dispatch.
    const bool comboDropped = focus && PWC_GetKind(focus) == PWC_Kind::kComboBox &&
                              PW_SendMessage(focus, PCB_GETDROPPEDSTATE, 0, 0);
    if (vk == PVK_TAB) {
      PW_Window next = PW_NextTabStop(dialog, focus, PIN_IsKeyDown(PVK_SHIFT));
      if (next) FocusControl(next, true);
      if (s && next) State(dialog)->lastFocus = next;
      return true;
    }
    if (vk == PVK_RETURN && !comboDropped) {
      if (focus && PWC_GetKind(focus) == PWC_Kind::kEdit && (PW_GetStyle(focus) & PES_MULTILINE)) {
        PW_DispatchMessage(msg);
        return true;
      }
      uint32_t id = s ? s->defId : PW_IDOK;
      if (focus && IsPushButton(focus)) id = static_cast<uint32_t>(PW_GetId(focus));
      PW_Window button = PW_GetDlgItem(dialog, id);
      if (button && !PW_IsWindowEnabled(button)) {
        PW_MessageBeep(0);
        return true;
      }
      PW_SendMessage(dialog, PWM_COMMAND, PW_MakeCommand(id, PBN_CLICKED),
                     static_cast<intptr_t>(button));
      return true;
    }
    if (vk == PVK_ESCAPE && !comboDropped) {
      PW_Window button = PW_GetDlgItem(dialog, PW_IDCANCEL);
      PW_SendMessage(dialog, PWM_COMMAND, PW_MakeCommand(PW_IDCANCEL, PBN_CLICKED),
                     static_cast<intptr_t>(button));
      return true;
    }
  }
  if (msg->message == PWM_CHAR) {
    const char16_t ch = static_cast<char16_t>(msg->wParam);
    // The key-down already did the work of these keys, so their characters are swallowed lest a
    // control receive them too. Enter still reaches a multi-line edit.
    if (ch == u'\t' || ch == 27 || (ch == u'\r' && !(PW_GetStyle(msg->window) & PES_MULTILINE)))
      return true;
  }
  if (msg->message == PWM_SETFOCUS || msg->message == PWM_LBUTTONDOWN) {
    if (s) State(dialog)->lastFocus = msg->window;
  }
  PW_DispatchMessage(msg);
  if ((s = State(dialog)) && PW_IsDescendant(dialog, PW_GetFocus())) s->lastFocus = PW_GetFocus();
  return true;
}

bool PW_MapDialogRect(PW_Window dialog, Rect* rect) {
  DialogState* s = State(dialog);
  if (!s || !rect) return false;
  rect->left = MulDiv(rect->left, s->baseX, 4);
  rect->right = MulDiv(rect->right, s->baseX, 4);
  rect->top = MulDiv(rect->top, s->baseY, 8);
  rect->bottom = MulDiv(rect->bottom, s->baseY, 8);
  return true;
}

PW_Window PW_GetDlgItem(PW_Window dialog, uint32_t id) {
  // Depth first from the topmost child: each child is followed by its own descendants, so of two
  // equal ids the first on that path wins.
  for (PW_Window c = PW_GetTopChild(dialog); c; c = PW_GetNextSibling(c)) {
    if (static_cast<uint32_t>(PW_GetId(c)) == id) return c;
    if (PW_Window d = PW_GetDlgItem(c, id)) return d;
  }
  return 0;
}

// ---- message box ------------------------------------------------------------------------------

PW_MessageBoxHook PW_SetMessageBoxHook(PW_MessageBoxHook hook) {
  PW_MessageBoxHook prev = gBoxHook;
  gBoxHook = hook;
  return prev;
}

namespace {
// Both buttons, Escape and a PWM_CLOSE arrive as PWM_COMMAND with the id in the low word, which
// becomes the result of the box.
intptr_t BoxProc(PW_Window dialog, uint32_t m, uintptr_t wp, intptr_t) {
  if (m == PWM_INITDIALOG) return 1;
  if (m == PWM_COMMAND) {
    const uint32_t id = static_cast<uint32_t>(wp & 0xFFFF);
    if (id == PW_IDOK || id == PW_IDCANCEL) {
      PW_EndDialog(dialog, id);
      return 1;
    }
  }
  return 0;
}
}  // namespace

intptr_t PW_MessageBox(PW_Window owner, const char16_t* text, const char16_t* title,
                       uint32_t flags) {
  if (gBoxHook) return gBoxHook(owner, text, title, flags);
  PW_MessageBeep(flags & 0xF0);
  const bool cancel = (flags & 0xF) == PMB_OKCANCEL;
  // Cancel comes last so that an item count of 2 drops it. In the 200 units of width a lone OK
  // sits centred at (200 - 50) / 2 = 75; the pair at 40 and 110 leaves 40 on either side.
  const PW_DialogItemTemplate items[] = {
      {"Static", text, 100, PWS_VISIBLE | PSS_NOPREFIX, 0, 8, 8, 184, 40},
      {"Button", u"OK", PW_IDOK, PWS_VISIBLE | PWS_TABSTOP | PBS_DEFPUSHBUTTON, 0,
       cancel ? 40 : 75, 56, 50, 14},
      {"Button", u"Cancel", PW_IDCANCEL, PWS_VISIBLE | PWS_TABSTOP, 0, 110, 56, 50, 14},
  };
  const PW_DialogTemplate t{nullptr, title, PWS_CAPTION | PWS_SYSMENU, 0, 0, 0, 200, 78,
                            nullptr, 0, items, cancel ? 3 : 2};
  const intptr_t r = PW_DialogBox(&t, owner, BoxProc, 0);
  // A box that could not be made reads as Cancel; a quit passes through as 0.
  return r < 0 ? PW_IDCANCEL : r;
}
