// tooltip.cpp: the tooltip control (tooltip.h).
#include "qor_common/dialog/tooltip.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "platform/font/pfont.h"
#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwinput.h"
#include "qor_common/dialog/chooserdraw.h"
#include "qor_common/osshell/osstartuphooks.h"

namespace {

// Runs tooltips as pop-up windows whose state sits in gTips, keyed by window. A pointer move
// reaches OSD_RelayToolTip, from ToolProc or from an outside caller, which records the tool and
// starts the delay timer. When that timer fires, TipProc tests the pointer again and Show fetches
// the text, places the window and starts the watch timer that later hides it. A tip must be
// created before tools are added, because the other calls look it up in gTips first.
constexpr char kClass[] = "QorToolTip";
constexpr uintptr_t kDelayTimer = 1, kWatchTimer = 2;
constexpr uint32_t kWatchMs = 100;
constexpr int32_t kPadX = 4, kPadY = 2, kBelowPointer = 20;

struct Tool {
  PW_Window window;
  // Unset means ask the owner at each showing; a set but empty text shows no tip.
  std::optional<std::u16string> text;
};

struct Tip {
  PW_Window owner = 0;
  std::vector<Tool> tools;
  bool active = true;
  PW_Window current = 0;  // the tool the pointer rests on
  bool shown = false;
  uint64_t shownAt = 0;
  std::u16string text;
};

std::map<PW_Window, Tip> gTips;
// The procedure each subclassed tool had, and its tip.
struct Hooked {
  PW_WindowProc previous;
  PW_Window tip;
};
// Keyed by tool, so a window is subclassed once; adding it to another tip only redirects its
// entry.
std::map<PW_Window, Hooked> gHooked;

Tip* Find(PW_Window tip) {
  const auto it = gTips.find(tip);
  return it == gTips.end() ? nullptr : &it->second;
}

// Right and bottom edges are outside: left 10 and right 20 cover x 10 to 19.
bool PointerOver(PW_Window tool) {
  Rect r{};
  if (!PW_IsWindowVisible(tool) || !PW_GetWindowRect(tool, &r)) return false;
  const Point p = PIN_GetPointer();
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Also cancels a delay still pending on a hidden tip. It leaves current alone, so callers clear it
// where needed.
void Hide(PW_Window w, Tip* t) {
  PW_KillTimer(w, kDelayTimer);
  PW_KillTimer(w, kWatchTimer);
  if (t->shown) PW_ShowWindow(w, false);
  t->shown = false;
}

std::u16string TextOf(PW_Window w, const Tip& t, PW_Window tool) {
  for (const Tool& k : t.tools)
    if (k.window == tool && k.text) return *k.text;
  // The zeroed text makes an owner that writes nothing yield an empty string.
  OSD_ToolTipNeedText ask{w, tool, static_cast<uint32_t>(PW_GetId(tool)), kToolTipNeedText, {}};
  PW_SendMessage(t.owner, kToolTipNotify, PW_GetId(tool), reinterpret_cast<intptr_t>(&ask));
  // Forces a terminator, since the return reads up to one; at most 79 units survive.
  ask.text[std::size(ask.text) - 1] = 0;
  return ask.text;
}

void Show(PW_Window w, Tip* t) {
  t->text = TextOf(w, *t, t->current);
  if (t->text.empty()) return;
  PG_DC* dc = PG_GetWindowDC(w);
  int32_t cx = 0, cy = 0;
  if (dc) {
    PG_Object* old = PG_SelectObject(dc, PG_Obj(PF_GetDefaultGUIFont()));
    PF_GetTextExtent(dc, t->text.c_str(), static_cast<int32_t>(t->text.size()), &cx, &cy);
    PG_SelectObject(dc, old);
    PG_ReleaseDC(dc);
  }
  const int32_t width = cx + 2 * kPadX, height = cy + 2 * kPadY;
  const Point p = PIN_GetPointer();
  const Rect screen = PW_GetScreenRect();
  int32_t x = p.x, y = p.y + kBelowPointer;
  // With a screen 0 to 1920 wide, a 100 wide tip and the pointer at 1900, x becomes 1820. The
  // outer max lets the left edge win when the tip is wider than the screen.
  x = std::max(screen.left, std::min(x, screen.right - width));
  if (y + height > screen.bottom) y = p.y - height;  // above the pointer
  y = std::max(screen.top, y);
  PW_SetWindowPos(w, PW_HWND_TOP, x, y, width, height,
                  PW_SWP_NOACTIVATE | PW_SWP_SHOWWINDOW);
  OS_SyncWindowSurface(w);  // its pixels follow the new size
  PW_InvalidateRect(w, nullptr);
  t->shown = true;
  t->shownAt = PIN_NowMs();
  PW_SetTimer(w, kWatchTimer, kWatchMs, nullptr);
}

void Paint(PW_Window w, const Tip& t) {
  Rect dirty{};
  PW_BeginPaint(w, &dirty);
  Rect r{};
  PW_GetClientRect(w, &r);
  if (PG_DC* dc = PG_GetWindowDC(w)) {
    OSD_FillColor(dc, r, PG_RGB(255, 255, 225));
    OSD_FrameColor(dc, r, PG_RGB(0, 0, 0));
    PG_Object* old = PG_SelectObject(dc, PG_Obj(PF_GetDefaultGUIFont()));
    PG_SetTextColor(dc, PG_RGB(0, 0, 0));
    PG_SetBkMode(dc, PG_TRANSPARENT);
    const uint32_t align = PG_SetTextAlign(dc, 0);
    PF_TextOut(dc, kPadX, kPadY, t.text.c_str(), static_cast<int32_t>(t.text.size()));
    PG_SetTextAlign(dc, align);
    PG_SelectObject(dc, old);
    PG_ReleaseDC(dc);
  }
  PW_EndPaint(w);
}

intptr_t TipProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  Tip* t = Find(w);
  switch (m) {
    case PWM_PAINT:
      // No entry exists while the window is still being created, hence the null case.
      if (t) Paint(w, *t);
      else PW_ValidateWindow(w);
      return 0;
    case PWM_TIMER:
      if (!t) return 0;
      if (wp == kDelayTimer) {
        // Makes the delay fire once per rest.
        PW_KillTimer(w, kDelayTimer);
        // The pointer may have left during the delay; clearing current lets a later move over the
        // same tool start it again.
        if (t->active && t->current && PointerOver(t->current)) Show(w, t);
        else t->current = 0;
      } else if (wp == kWatchTimer) {
        if (!PointerOver(t->current)) {
          Hide(w, t);
          t->current = 0;
        } else if (PIN_NowMs() - t->shownAt >= kToolTipShowMs) {
          Hide(w, t);  // stays quiet until the pointer moves to another tool
        }
      }
      return 0;
    case PWM_DESTROY:
      // The hooks outlive the tip, because ToolProc still needs each previous procedure to pass
      // messages on.
      for (auto it = gHooked.begin(); it != gHooked.end(); ++it)
        if (it->second.tip == w) it->second.tip = 0;
      gTips.erase(w);
      return 0;
    default: return PW_DefWindowProc(w, m, wp, lp);
  }
}

intptr_t ToolProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  const auto it = gHooked.find(w);
  if (it == gHooked.end()) return 0;
  // A copy, because the entry is erased on destroy before its previous procedure is called.
  const Hooked hooked = it->second;
  if (hooked.tip) {
    if (m == PWM_MOUSEMOVE) {
      OSD_RelayToolTip(hooked.tip, w);
    } else if (m == PWM_LBUTTONDOWN || m == PWM_RBUTTONDOWN) {
      if (Tip* t = Find(hooked.tip)) Hide(hooked.tip, t);
    }
  }
  if (m == PWM_DESTROY) gHooked.erase(w);
  return hooked.previous ? hooked.previous(w, m, wp, lp) : PW_DefWindowProc(w, m, wp, lp);
}

}  // namespace

PW_Window OSD_CreateToolTip(PW_Window owner) {
  if (!PW_IsWindow(owner)) return 0;
  if (!PW_IsClassRegistered(kClass)) {
    const PW_ClassInfo info{kClass, TipProc, 0, nullptr};
    if (!PW_RegisterClass(&info)) return 0;
  }
  PW_CreateInfo ci{};
  ci.className = kClass;
  ci.style = PWS_POPUP;
  ci.exStyle = PWS_EX_TOOLWINDOW | PWS_EX_TOPMOST;
  ci.rect = Rect{0, 0, 1, 1};
  ci.owner = PW_GetTopLevel(owner);
  const PW_Window w = PW_CreateWindow(&ci);
  if (w) gTips[w].owner = owner;
  return w;
}

bool OSD_AddTool(PW_Window tip, PW_Window tool, const char16_t* text) {
  Tip* t = Find(tip);
  if (!t || !PW_IsWindow(tool)) return false;
  // For a tool added twice, TextOf uses the first entry that has a text.
  t->tools.push_back(Tool{tool, text ? std::optional<std::u16string>(text) : std::nullopt});
  if (!gHooked.count(tool)) {
    const PW_WindowProc previous = PWC_Subclass(tool, ToolProc);
    if (previous) gHooked[tool] = Hooked{previous, tip};
  } else {
    gHooked[tool].tip = tip;
  }
  return true;
}

void OSD_ActivateToolTip(PW_Window tip, bool active) {
  if (Tip* t = Find(tip)) {
    t->active = active;
    if (!active) {
      Hide(tip, t);
      t->current = 0;
    }
  }
}

void OSD_RelayToolTip(PW_Window tip, PW_Window tool) {
  Tip* t = Find(tip);
  if (!t || !t->active) return;
  bool known = false;
  for (const Tool& k : t->tools) known |= k.window == tool;
  // Further moves on the current tool neither restart the delay nor bring back a tip that timed
  // out.
  if (!known || tool == t->current) return;
  // Another tool: its tip comes after the pointer rested on it.
  Hide(tip, t);
  t->current = tool;
  PW_SetTimer(tip, kDelayTimer, kToolTipDelayMs, nullptr);
}

bool OSD_ToolTipShown(PW_Window tip) {
  const Tip* t = Find(tip);
  return t && t->shown;
}

std::u16string OSD_ToolTipText(PW_Window tip) {
  const Tip* t = Find(tip);
  // The last text stays stored after hiding, so shown decides whether it is returned.
  return t && t->shown ? t->text : std::u16string();
}
