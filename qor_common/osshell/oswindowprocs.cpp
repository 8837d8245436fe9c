// oswindowprocs.cpp: the frame, document and tip window procedures, which
// turn window messages into EventRecords for the application.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/input/pinput.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/osshell/osscrollbar.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/osstartuphooks.h"

namespace {

constexpr uint32_t kMouseButtons = 0x0001 | 0x0002 | 0x0010;  // left, right, middle held

EventRecord MakeEvent(uint32_t what, uintptr_t message, bool withModifiers) {
  EventRecord e = EVT_MakeEvent(what);
  e.message = message;
  if (withModifiers) e.modifiers = OS_GetModifiers();
  return e;
}

bool IsModifierKey(int vk) {
  return vk == PVK_SHIFT || vk == PVK_CONTROL || vk == PVK_MENU || vk == PVK_CAPITAL;
}

// The character a key stands for, as the virtual-key-to-character map gives
// it (letters upper-case), sign-extended from its low byte.
uintptr_t KeyCharacter(int vk) {
  int c = 0;
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
    c = vk;
  else if (vk >= PVK_NUMPAD0 && vk <= PVK_NUMPAD9)
    c = '0' + (vk - PVK_NUMPAD0);
  else {
    switch (vk) {
      case PVK_SPACE: c = ' '; break;
      case PVK_RETURN: c = '\r'; break;
      case PVK_TAB: c = '\t'; break;
      case PVK_BACK: c = 8; break;
      case PVK_ESCAPE: c = 27; break;
      case PVK_MULTIPLY: c = '*'; break;
      case PVK_ADD: c = '+'; break;
      case PVK_SUBTRACT: c = '-'; break;
      case PVK_DECIMAL: c = '.'; break;
      case PVK_DIVIDE: c = '/'; break;
      case 0xBA: c = ';'; break;
      case 0xBB: c = '='; break;
      case 0xBC: c = ','; break;
      case 0xBD: c = '-'; break;
      case 0xBE: c = '.'; break;
      case 0xBF: c = '/'; break;
      case 0xC0: c = '`'; break;
      case 0xDB: c = '['; break;
      case 0xDC: c = '\\'; break;
      case 0xDD: c = ']'; break;
      case 0xDE: c = '\''; break;
      default: c = 0;
    }
  }
  return static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int8_t>(c & 0xFF)));
}

// Translates a key or character message. Returns true when an event was made
// and the handler took it.
bool TranslateKey(uint32_t msg, uintptr_t wp, intptr_t lp) {
  int vk = static_cast<int>(wp & 0xFF);
  uint32_t flags = static_cast<uint32_t>(lp);
  bool repeat = (flags & PKF_REPEAT) != 0;
  switch (msg) {
    case PWM_KEYDOWN:
    case PWM_SYSKEYDOWN: {
      if (IsModifierKey(vk)) {
        if (repeat) return false;
        EventRecord e = MakeEvent(EVT_MODIFIERS, 0, true);
        return OS_CallEventProc(&e);
      }
      if (vk == PVK_NUMLOCK || vk == PVK_SCROLL) return false;
      uint32_t mods = OS_GetModifiers();
      bool ctrl = mods & EVT_MOD_CTRL, alt = mods & EVT_MOD_ALT, shift = mods & EVT_MOD_SHIFT;
      if (ctrl && alt) return false;  // AltGr characters come as characters
      int32_t special = Win_SpecialKeyCode(vk, flags);
      EventRecord e{};
      if (special)
        e = MakeEvent(EVT_SPECIAL_KEY, static_cast<uintptr_t>(special), false);
      else if (ctrl || shift)
        e = MakeEvent(EVT_KEY_DOWN, KeyCharacter(vk), false);
      else
        return false;
      e.modifiers = mods | (repeat ? EVT_MOD_REPEAT : 0);
      return OS_CallEventProc(&e);
    }
    case PWM_KEYUP:
    case PWM_SYSKEYUP: {
      if (IsModifierKey(vk)) {
        EventRecord e = MakeEvent(EVT_MODIFIERS, 0, true);
        return OS_CallEventProc(&e);
      }
      uint32_t mods = OS_GetModifiers();
      if ((mods & EVT_MOD_CTRL) && !(mods & EVT_MOD_ALT)) return false;
      EventRecord e = MakeEvent(EVT_KEY_UP, KeyCharacter(vk), false);
      e.modifiers = mods;
      return OS_CallEventProc(&e);
    }
    case PWM_CHAR:
    case PWM_SYSCHAR: {
      uint32_t mods = OS_GetModifiers();
      bool ctrl = mods & EVT_MOD_CTRL, alt = mods & EVT_MOD_ALT;
      int fromKey = static_cast<int>((flags >> PKF_CHAR_VK_SHIFT) & 0xFF);
      if (!fromKey && wp == 8) fromKey = PVK_BACK;
      bool specialKey = fromKey && (fromKey == PVK_BACK || Win_SpecialKeyCode(fromKey, flags));
      if (!((ctrl && alt) || (!ctrl && !specialKey))) return false;
      // Input arrives as UTF-16 units already: there is no double-byte
      // composition to do here.
      char16_t unit = static_cast<char16_t>(wp);
      if (unit <= 8 || (unit >= 14 && unit <= 31)) return false;
      EventRecord e = MakeEvent(EVT_CHAR, unit, false);
      e.modifiers = mods | (repeat ? EVT_MOD_REPEAT : 0);
      return OS_CallEventProc(&e);
    }
    default:
      return false;
  }
}

// Mouse position of a message: the signed low and high words (positions
// left of or above the window are negative, not 65,535-ish).
void SetWhere(EventRecord* e, intptr_t lp) {
  e->whereH = PW_LoWordSigned(lp);
  e->whereV = PW_HiWordSigned(lp);
}

// Tool bars follow the frame while it is dragged.
bool gHaveFramePos = false;
Point gFramePos{};

void FollowFrame(WindowRef frame, bool moving) {
  Rect r{};
  PW_GetWindowRect(frame, &r);
  if (!gHaveFramePos) {
    gFramePos = Point{r.left, r.top};
    gHaveFramePos = true;
  } else if (moving) {
    int dx = r.left - gFramePos.x, dy = r.top - gFramePos.y;
    if (dx || dy) {
      std::vector<WindowRef> bars;
      for (WindowRef w = PW_GetTopChild(0); w; w = PW_GetNextSibling(w))
        if (Win_GetWindowKind(w) == WIN_KIND_TOOLBAR) bars.push_back(w);
      for (WindowRef w : bars) {
        Rect b{};
        PW_GetWindowRect(w, &b);
        PW_SetWindowPos(w, 0, b.left + dx, b.top + dy, 0, 0,
                        PW_SWP_NOSIZE | PW_SWP_NOZORDER | PW_SWP_NOACTIVATE);
      }
      gFramePos = Point{r.left, r.top};
    }
  }
  if (!moving) gHaveFramePos = false;
}

intptr_t CopyData(WindowRef frame, uintptr_t wp, intptr_t lp);

void MinMax(WindowRef w, intptr_t lp) {
  WindowRecord* rec = Win_GetWindowRecord(w);
  auto* info = reinterpret_cast<PW_MinMaxInfo*>(lp);
  if (!rec || !info) return;
  int32_t k = rec->kind;
  if (k != WIN_KIND_DOCUMENT && k != WIN_KIND_TOOL_FRAME && k != WIN_KIND_TOOLBAR) return;
  info->minTrackSize = Point{rec->sizeLimits.left, rec->sizeLimits.top};
  if (rec->sizeLimits.left == rec->sizeLimits.right) info->maxTrackSize.x = rec->sizeLimits.right;
  if (rec->sizeLimits.top == rec->sizeLimits.bottom) info->maxTrackSize.y = rec->sizeLimits.bottom;
}

}  // namespace

int32_t Win_SpecialKeyCode(int vk, uint32_t keyFlags) {
  if (vk == PVK_RETURN) return (keyFlags & PKF_EXTENDED) ? 3 : 0;
  if (vk == PVK_BACK) return 8;
  if (vk >= PVK_PRIOR && vk <= PVK_DOWN) return vk;
  if (vk == PVK_INSERT || vk == PVK_DELETE) return vk;
  if (vk >= PVK_NUMPAD0 && vk <= PVK_NUMPAD9) return vk;
  if ((vk >= PVK_F1 && vk <= PVK_F9) || vk == PVK_F11 || vk == PVK_F12) return vk;
  return 0;
}

// ---- frame ------------------------------------------------------------------------------

intptr_t Win_FrameProc(PW_Window w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  ShellState* shell = OS_GetShellState();
  WindowRef client = shell->mdiClient;
  switch (msg) {
    case PWM_KEYDOWN:
    case PWM_KEYUP:
    case PWM_CHAR:
    case PWM_SYSKEYDOWN:
    case PWM_SYSKEYUP:
    case PWM_SYSCHAR:
      if (TranslateKey(msg, wp, lp)) return 0;
      return PW_DefFrameProc(w, client, msg, wp, lp);
    case PWM_SYSCOMMAND:
      if ((wp & 0xFFF0) == PW_SC_CLOSE) {
        if (shell->modelessDialog && PW_IsWindow(shell->modelessDialog)) return 0;
        // Taking no control from here on: the application's answer comes
        // after its documents have closed, which takes a while.
        OS_StopTakingControls();
        EventRecord e = EVT_MakeEvent(EVT_QUIT_REQUEST);
        e.when = 0;
        if (!OS_CallEventProc(&e)) {  // the application refused
          OS_TakeControlsAgain();
          return 0;
        }
      }
      return PW_DefFrameProc(w, client, msg, wp, lp);
    case PWM_CLOSE:
      if (AppProcs* procs = OS_GetAppProcs(); procs->quitProc) procs->quitProc();
      return PW_DefFrameProc(w, client, msg, wp, lp);
    case PWM_DESTROY:
      PW_PostQuitMessage(0);
      return 0;
    case PWM_SIZE:
    case PWM_SIZING: {
      // Consumed: the application lays out the MDI client itself.
      EventRecord e = EVT_MakeEvent(EVT_FRAME_RESIZED);
      e.when = 0;
      Rect r{};
      PW_GetClientRect(w, &r);
      EVT_SetRect(&e, r);
      OS_CallEventProc(&e);
      return 0;
    }
    case PWM_MOVING:
      FollowFrame(w, true);
      return 0;
    case PWM_MOVE:
      FollowFrame(w, false);
      return 0;
    case PWM_ACTIVATE:
      return 0;
    case PWM_ACTIVATEAPP: {
      const WinTipHooks* tips = Win_GetTipHooks();
      if (tips->hide) tips->hide();
      EventRecord e = EVT_MakeEvent(wp ? EVT_RESUME : EVT_SUSPEND);
      e.message = w;
      // A handler that takes the change suspends tip tracking while the
      // application is inactive, and starts the front document's tips
      // afresh when it is active again.
      if (OS_CallEventProc(&e) && tips->setSuspended) {
        tips->setSuspended(!wp);
        WindowRef front = wp ? Win_FrontWindow(WIN_KIND_DOCUMENT) : 0;
        if (front && Win_IsDocumentWindow(front) && tips->resetWindowRegions)
          tips->resetWindowRegions(front);
      }
      return 0;
    }
    case PWM_COPYDATA:
      return CopyData(w, wp, lp);
    case PWM_COMMAND: {
      if ((wp >> 16) != 0 || lp != 0) return 0;  // accelerators and controls
      if (shell->modelessDialog && PW_IsWindow(shell->modelessDialog)) return 0;
      EventRecord e = MakeEvent(EVT_MENU_COMMAND,
                                static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int16_t>(wp & 0xFFFF))),
                                true);
      if (OS_CallEventProc(&e)) return 0;
      return PW_DefFrameProc(w, client, msg, wp, lp);
    }
    case PWM_INITMENU: {
      EventRecord e = EVT_MakeEvent(EVT_MENU_SETUP);
      e.message = wp;
      OS_CallEventProc(&e);
      return 0;
    }
    case PWM_PAINT:
      PW_ValidateWindow(w);  // the frame is hidden behind its MDI client
      return 0;
    default:
      return PW_DefFrameProc(w, client, msg, wp, lp);
  }
}

namespace {

// Little-endian reads of the request prefix: the sender's window and Rect.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

intptr_t CopyData(WindowRef frame, uintptr_t wp, intptr_t lp) {
  auto* cd = reinterpret_cast<const PW_CopyData*>(lp);
  if (!cd) return 0;
  if (cd->kind == kCopyDataCommandLine) {
    // Only the bytes sent count: the text is ended here, never by a zero the
    // sender may have left out.
    std::u16string text;
    const auto* bytes = static_cast<const uint8_t*>(cd->data);
    for (uint32_t i = 0; bytes && i + 1 < cd->count; i += 2) {
      char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
      if (c == 0) break;
      text.push_back(c);
    }
    // The result tells the handing-over start whether every document opened.
    return OS_OpenCommandLine(text.c_str());
  }
  void* token = nullptr;
  bool withPort = false;
  if (cd->kind & 0xF000) {
    if (cd->count < 20 || !cd->data) return 0;  // too short to name a window and a Rect
    const auto* p = static_cast<const uint8_t*>(cd->data);
    WindowRef target = ReadU32(p);
    Rect r{static_cast<int32_t>(ReadU32(p + 4)), static_cast<int32_t>(ReadU32(p + 8)),
           static_cast<int32_t>(ReadU32(p + 12)), static_cast<int32_t>(ReadU32(p + 16))};
    if (target && !Win_BeginCopyDataPort(target, r, &token, &withPort)) return 0;
  }
  CopyDataRecord rec{cd->kind, 0, cd->data, cd->count};
  // A request carries no time (when stays 0): the clock is not read for it.
  EventRecord e{};
  e.what = EVT_COPY_DATA;
  e.message = reinterpret_cast<uintptr_t>(&rec);
  bool handled = OS_CallEventProc(&e);
  intptr_t result = handled ? rec.result : PW_DefFrameProc(frame, OS_GetShellState()->mdiClient,
                                                           PWM_COPYDATA, wp, lp);
  Win_EndCopyDataPort(token, withPort);
  return result;
}

}  // namespace

// ---- document windows ---------------------------------------------------------------------

intptr_t Win_DocumentProc(PW_Window w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case PWM_KEYDOWN:
    case PWM_KEYUP:
    case PWM_CHAR:
      if (TranslateKey(msg, wp, lp)) return 0;
      break;
    case PWM_LBUTTONDOWN:
    case PWM_RBUTTONDOWN: {
      EventRecord e = MakeEvent(msg == PWM_LBUTTONDOWN ? EVT_MOUSE_DOWN : EVT_RIGHT_MOUSE_DOWN, w, true);
      SetWhere(&e, lp);
      if (OS_CallEventProc(&e)) return 0;
      break;
    }
    case PWM_MOUSEMOVE: {
      if (wp & kMouseButtons) break;
      EventRecord e = MakeEvent(EVT_MOUSE_MOVED, w, true);
      SetWhere(&e, lp);
      if (OS_CallEventProc(&e)) return 0;
      break;
    }
    case PWM_MOUSEWHEEL: {
      EventRecord e = MakeEvent(EVT_WHEEL, w, true);
      Point p{PW_LoWordSigned(lp), PW_HiWordSigned(lp)};
      PW_ScreenToClient(w, &p);
      e.whereH = p.x;
      e.whereV = p.y;
      e.wheel = static_cast<int16_t>((wp >> 16) & 0xFFFF) / 120;  // towards zero
      if (OS_CallEventProc(&e)) return 0;
      break;
    }
    case PWM_PAINT: {
      Rect r{};
      PW_BeginPaint(w, &r);
      EventRecord e = EVT_MakeEvent(EVT_UPDATE);
      e.message = w;
      EVT_SetRect(&e, r);
      OS_CallEventProc(&e);
      PW_EndPaint(w);
      return 0;
    }
    case PWM_SIZE: {
      // The port rectangle becomes the new client rectangle before the
      // application hears of the new size.
      OS_SyncWindowSurface(w);
      Scroll_Layout(w);
      EventRecord e = EVT_MakeEvent(EVT_WINDOW_RESIZED);
      e.message = w;
      OS_CallEventProc(&e);
      break;
    }
    case PWM_HSCROLL:
    case PWM_VSCROLL:
      // The bar moves and the content scrolls before the application hears
      // of it and redraws what was uncovered.
      if (Scroll_Track(w, static_cast<WindowRef>(lp), msg, wp)) {
        EventRecord e = EVT_MakeEvent(EVT_SCROLL);
        e.message = w;
        OS_CallEventProc(&e);
        PW_UpdateWindow(w);
        return 0;
      }
      break;
    case PWM_ACTIVATE: {
      EventRecord e = EVT_MakeEvent((wp & 0xFFFF) == PW_WA_INACTIVE ? EVT_DEACTIVATE : EVT_ACTIVATE);
      e.message = w;
      OS_CallEventProc(&e);
      break;
    }
    case PWM_CHILDACTIVATE: {
      WindowRef previous = static_cast<WindowRef>(wp);
      if (previous && previous != w && Win_IsDocumentWindow(previous)) {
        EventRecord d = EVT_MakeEvent(EVT_DEACTIVATE);
        d.message = previous;
        OS_CallEventProc(&d);
      }
      EventRecord e = EVT_MakeEvent(EVT_ACTIVATE);
      e.message = w;
      OS_CallEventProc(&e);
      return 0;
    }
    case PWM_SETCURSOR: {
      EventRecord e = MakeEvent(EVT_ADJUST_CURSOR, 0, true);
      Point p{};
      OS_GetMousePos(&p, 0);
      if (const WinTipHooks* tips = Win_GetTipHooks(); tips->trackWindow) tips->trackWindow(p);
      e.whereH = p.x;
      e.whereV = p.y;
      if (OS_CallEventProc(&e)) return 1;
      break;
    }
    case PWM_GETMINMAXINFO:
      MinMax(w, lp);
      return 0;
    case PWM_SYSCOMMAND: {
      uint32_t cmd = wp & 0xFFF0;
      WindowRecord* rec = Win_GetWindowRecord(w);
      bool locked = rec && (rec->flags & WIN_FLAG_NO_CLOSE);
      if (cmd == PW_SC_NEXTWINDOW || cmd == PW_SC_PREVWINDOW) {
        if (locked) return 0;
        break;
      }
      if (cmd == PW_SC_CLOSE) {
        if (locked) return 0;
        EventRecord e = MakeEvent(EVT_CLOSE_WINDOW, w, true);
        SetWhere(&e, lp);
        OS_CallEventProc(&e);
        return 0;  // consumed either way: the application closes it
      }
      break;
    }
    case PWM_CLOSE:
      return 0;  // windows close through the application, never by themselves
    default:
      break;
  }
  return PW_DefMDIChildProc(w, msg, wp, lp);
}

// ---- tip windows --------------------------------------------------------------------------------

intptr_t Win_TipProc(PW_Window w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == PWM_CLOSE) return 0;
  return PW_DefWindowProc(w, msg, wp, lp);
}
