// ctlwinput.cpp: the mouse, wheel, key and cursor messages of the
// control's own window.
//
// When the engine draws a 2D drawing into the control's window, the input
// arrives here, not at the engine. Each message becomes an EventRecord that
// the engine client sends at once (CEngineClient::HandleInput), and the
// answer (what was hit, the engine's result word, the link, the cursor)
// drives the same event sequences as the engine's notifications do
// (ctlevents.cpp: Press, Enter, Leave, the DOM's events).
//
// A file dropped on the window becomes the current document, as one
// opened by a script would, but silently: a file that cannot be had or
// opened changes nothing.
//
// The common gate: input goes to the engine only in run mode, for a point
// inside the view rectangle, with the engine connected; when the script
// handles input itself (event bit 0x2000) presses are not sent. The stock
// mouse events still fire as the mask allows, so a page that takes the
// input over still hears it.
#include <cstdint>
#include <string>

#include "control/shell/ctlevents.h"
#include "control/shell/ctlscript.h"
#include "control/shell/ctlshell.h"
#include "control/client/engconnection.h"
#include "control/client/engcmds.h"
#include "control/client/enginput.h"
#include "control/client/engui.h"
#include "control/shell/ctlmembers.h"
#include "platform/window/pwcursor.h"
#include "platform/window/pwdrop.h"
#include "platform/window/pwindow.h"
#include "platform/window/pwinput.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/osshell/osevents.h"
#include "qor_common/strings/ostext.h"

namespace {

constexpr int kVkDelete = 46;
constexpr int kHitClient = 1;  // the set-cursor hit-test code of the client area
// The right double click, which our window system's input routing does not
// make itself (a host or the engine's view may post it).
constexpr uint32_t kRightDoubleClick = 0x0206;

Point PointOf(intptr_t lParam) { return {PW_LoWordSigned(lParam), PW_HiWordSigned(lParam)}; }

bool SamePoint(Point a, Point b) { return a.x == b.x && a.y == b.y; }

EventRecord MakeRecord(uint32_t kind, Point at, uintptr_t keyFlags) {
  EventRecord e = EVT_MakeEvent(kind);
  e.when = EVT_TickCount();
  e.whereH = at.x;
  e.whereV = at.y;
  e.wheel = 0;
  e.modifiers = CQorCtrl::ModifierBits(keyFlags);
  return e;
}

bool Connected(const CQorCtrl* c) { return CTL_EngineReachable(c); }

// Run mode, inside the view and connected.
bool Gate(CQorCtrl* c, Point at) {
  return c->AmbientUserMode() && c->IsPointInView(at) && Connected(c);
}

bool ScriptTakesInput(const CQorCtrl* c) { return (c->m_eventMask & kCtlMaskScriptInput) != 0; }

bool HasDomListeners(CQorCtrl* c, uint32_t type) {
  if (c->m_services.domDispatch)
    return c->m_services.domListenerMask && (c->m_services.domListenerMask(c) & type);
  return c->m_domRoot && DOM_HasListeners(c->m_domRoot, type);
}

void ResetTip(CQorCtrl* c) {
  if (c->m_engine) c->m_engine->ResetTip();
}

void HideTip(CQorCtrl* c) {
  if (c->m_services.hideTip) c->m_services.hideTip(c);
}

// Sends the record; hit gets the object (empty when none was hit).
bool Send(CQorCtrl* c, const EventRecord& e, CHitState* hit, uint32_t* result,
          std::u16string* link, uint32_t* cursor) {
  EngHitInfo info{};
  uint32_t word = 0;
  const bool got = c->m_engine->HandleInput(e, &info, &word, link, cursor);
  if (result) *result = word;
  if (hit) *hit = got ? CTL_HitFromInfo(info) : CHitState{};
  return got;
}

// What a left press on no object but on the engine's tool bar asks of the
// control: the first matching bit acts.
void ToolBarPress(CQorCtrl* c, int32_t value) {
  if (value & 0x20) {
    c->m_localPath = c->m_homeFile;
    c->m_source = c->m_homeSource;
    c->m_viewPort = c->m_homeView;
    c->OnFileChanged(CQorCtrl::FileNameOf(c->m_homeFile));
  } else if (value & 0x20000) {
    if (c->m_services.showDialog) c->m_services.showDialog(c, kCtlDialogSearch);
  } else if (value & 0x4000) {
    if (c->m_services.showDialog) c->m_services.showDialog(c, kCtlDialogPreferences);
    c->m_engine->RefreshView();
  } else if (value & 0x10000) {
    if (c->m_services.showDialog) c->m_services.showDialog(c, kCtlDialogInfo);
  } else if (value & 0x1000) {
    CtlScriptHooks& h = c->m_hooks;
    std::u16string path, name;
    if (h.exportRedliningDialog && h.exportRedliningDialog(h.context, &path, &name))
      c->m_engine->ExportRedlining(path.c_str(), name.c_str());
  } else if (value & 0x2000) {
    CtlScriptHooks& h = c->m_hooks;
    std::u16string path;
    if (h.chooseFile && h.chooseFile(h.context, false, kCtlRedliningFilter, u"", &path) && !path.empty())
      c->m_engine->ImportRedlining(path.c_str());
  } else if (value == 10) {
    c->NotifyPropertyChanged();
  }
}

void OnLeftDown(CQorCtrl* c, uintptr_t flags, Point at) {
  c->m_leftDownPoint = {0, 0};
  if (Gate(c, at) && !ScriptTakesInput(c)) {
    ResetTip(c);
    const EventRecord e = MakeRecord(EVT_MOUSE_DOWN, at, flags);
    CHitState hit;
    uint32_t result = 0;
    std::u16string link;
    if (Send(c, e, &hit, &result, &link, nullptr) && !hit.Empty()) {
      c->m_leftDownPoint = at;
      c->Press(1, hit, link);
      c->m_lastHit = hit;
      if (!link.empty()) {
        if (c->m_services.followLink) c->m_services.followLink(c, link.c_str());
        else c->FollowLink(link.c_str());
      }
    } else if (static_cast<int32_t>(result) >= 0) {
      ToolBarPress(c, static_cast<int32_t>(result));
    }
    c->DispatchDomEvent(kDomEventMouseDown, hit.id.c_str(), e, hit.point);
    if (HasDomListeners(c, kDomEventClick)) c->m_leftDownPoint = at;
  }
  c->FireStockMouse(kCtlEventMouseDown, kCtlMaskMouseDown, 1, 0, at);
}

// The DOM's events of a release: at the press point the object pressed is
// released and clicked; elsewhere the release has no target, and only the
// right button still clicks (without a target).
void ReleaseDomEvents(CQorCtrl* c, const EventRecord& e, Point at, Point downAt, bool clickAway) {
  if (SamePoint(at, downAt)) {
    c->DispatchDomEvent(kDomEventMouseUp, c->m_lastHit.id.c_str(), e, c->m_lastHit.point);
    c->DispatchDomEvent(kDomEventClick, c->m_lastHit.id.c_str(), e, c->m_lastHit.point);
  } else {
    c->DispatchDomEvent(kDomEventMouseUp, nullptr, e, at);
    if (clickAway) c->DispatchDomEvent(kDomEventClick, nullptr, e, at);
  }
}

void OnLeftUp(CQorCtrl* c, uintptr_t flags, Point at) {
  if (Gate(c, at)) {
    const EventRecord e = MakeRecord(EVT_MOUSE_UP, at, flags);
    Send(c, e, nullptr, nullptr, nullptr, nullptr);
    ReleaseDomEvents(c, e, at, c->m_leftDownPoint, false);
    c->m_defaultPrevented = 0;
  }
  c->FireStockMouse(kCtlEventMouseUp, kCtlMaskMouseUp, 1, 0, at);
}

void OnLeftDoubleClick(CQorCtrl* c, uintptr_t flags, Point at) {
  if (c->IsPointInView(at) && Connected(c) && !ScriptTakesInput(c)) {
    const EventRecord e = MakeRecord(EVT_DOUBLE_CLICK, at, flags);
    Send(c, e, nullptr, nullptr, nullptr, nullptr);
    if (SamePoint(at, c->m_leftDownPoint))
      c->DispatchDomEvent(kDomEventClick, c->m_lastHit.id.c_str(), e, c->m_lastHit.point);
    else
      c->DispatchDomEvent(kDomEventClick, nullptr, e, at);
  }
}

void OnRightDoubleClick(CQorCtrl* c, uintptr_t flags, Point at) {
  if (c->IsPointInView(at) && Connected(c) && !ScriptTakesInput(c)) {
    const EventRecord e = MakeRecord(kEngHoverTest, at, flags);
    CHitState hit;
    Send(c, e, &hit, nullptr, nullptr, nullptr);
    if (SamePoint(at, c->m_rightDownPoint))
      c->DispatchDomEvent(kDomEventClick, c->m_lastHit.id.c_str(), e, c->m_lastHit.point);
    else
      c->DispatchDomEvent(kDomEventClick, hit.Empty() ? nullptr : hit.id.c_str(), e, hit.point);
  }
}

void OnRightDown(CQorCtrl* c, uintptr_t flags, Point at) {
  c->m_rightDownPoint = {0, 0};
  if (Gate(c, at) && !ScriptTakesInput(c)) {
    ResetTip(c);
    const EventRecord e = MakeRecord(EVT_RIGHT_MOUSE_DOWN, at, flags);
    CHitState hit;
    if (Send(c, e, &hit, nullptr, nullptr, nullptr) && !hit.Empty()) {
      c->m_rightDownPoint = at;
      c->Press(2, hit, u"");
      c->m_lastHit = hit;
    }
    c->DispatchDomEvent(kDomEventMouseDown, hit.id.c_str(), e, hit.point);
    if (HasDomListeners(c, kDomEventClick)) c->m_rightDownPoint = at;
  }
  c->FireStockMouse(kCtlEventMouseDown, kCtlMaskMouseDown, 2, 0, at);
}

void OnRightUp(CQorCtrl* c, uintptr_t flags, Point at) {
  if (Gate(c, at)) {
    const EventRecord e = MakeRecord(EVT_MOUSE_UP, at, flags);
    if (!ScriptTakesInput(c) && c->m_scriptMenu && c->m_menuItemCount > 0 && c->m_documentOpen &&
        c->m_services.showContextMenu) {
      const int16_t item = c->m_services.showContextMenu(c, at);
      // The menu can only give one of its items or 0 (dismissed); any other
      // number is dropped rather than raised, since no script runs here.
      if (item >= 1 && static_cast<size_t>(item) <= c->m_menuItems.size())
        c->OnMenuItemChosen(item, c->m_menuItems[item - 1].title);
    }
    ReleaseDomEvents(c, e, at, c->m_rightDownPoint, true);
  }
  c->FireStockMouse(kCtlEventMouseUp, kCtlMaskMouseUp, 2, 0, at);
}

void OnMove(CQorCtrl* c, uintptr_t flags, Point at) {
  const bool inView = c->IsPointInView(at);
  if (c->AmbientUserMode() && !SamePoint(at, c->m_lastMovePoint) && inView && Connected(c)) {
    c->m_lastMovePoint = at;
    const EventRecord e = MakeRecord(EVT_MOUSE_MOVED, at, flags);
    CHitState hit;
    uint32_t value = 0, cursor = 0;
    Send(c, e, &hit, &value, nullptr, &cursor);
    c->m_cursorId = static_cast<int16_t>(cursor);
    if (hit.Empty()) {
      // Over empty drawing the tip goes even when nothing was entered; over
      // a tool-bar button it shows the button's text and stays.
      if (c->m_lastHit.Empty() && !(value & kEngHitToolMask)) HideTip(c);
      c->Leave(static_cast<int32_t>(value), e);
    } else if (c->m_lastHit.Empty() || !hit.Same(c->m_lastHit)) {
      c->Enter(hit, e);
    }
  } else if (!inView && c->m_engine) {
    c->m_engine->HideTip();
  }
  c->FireStockMouse(kCtlEventMouseMove, kCtlMaskMouseMove, 0, 0, at);
}

bool OnWheel(CQorCtrl* c, uintptr_t wParam, intptr_t lParam) {
  if (!c->AmbientUserMode() || !Connected(c)) return false;
  // The point comes as the message gives it (screen coordinates).
  EventRecord e = MakeRecord(EVT_WHEEL, PointOf(lParam), wParam & 0xFFFF);
  e.wheel = PW_HiWordSigned(static_cast<intptr_t>(wParam)) / 120;
  Send(c, e, nullptr, nullptr, nullptr, nullptr);
  return true;
}

bool OnSetCursor(CQorCtrl* c, intptr_t lParam) {
  if (!c->AmbientUserMode() || c->m_cursorId == 0 || PW_LoWordSigned(lParam) != kHitClient)
    return false;
  if (c->m_services.setCursor) c->m_services.setCursor(c, c->m_cursorId);
  else PW_SetCursor(static_cast<uint32_t>(c->m_cursorId));
  return true;
}

void OnKeyDown(CQorCtrl* c, uintptr_t key) {
  // Delete removes the user's redlining; the host must not take the key
  // first, which is why the message loop routes it here.
  if (!ScriptTakesInput(c) && key == kVkDelete && Connected(c))
    c->m_engine->DeleteAllRedlining(kVkDelete, nullptr);
}

// The first file of a drop, and the drop released; "" when the control
// does not take drops or the drop has no files.
std::u16string TakeDroppedFile(const CQorCtrl* c, PW_Drop drop) {
  if (!c->m_dropAccepted || PW_DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0) < 1) return u"";
  const uint32_t n = PW_DragQueryFile(drop, 0, nullptr, 0);
  std::u16string path(n + 1, u'\0');
  PW_DragQueryFile(drop, 0, path.data(), n + 1);
  path.resize(n);
  PW_DragFinish(drop);
  return path;
}

// A shortcut (a name ending in ".lnk", any case) stands for its target.
std::u16string ResolveShortcut(const std::u16string& path) {
  char16_t ext[34];
  if (!OS_GetExtension(path.c_str(), ext) || STR_CompareNoCaseW(ext, u".lnk") != 0) return path;
  char16_t target[kFilePathChars];
  return OS_ResolveShortcut(target, path.c_str()) == kNoErr ? std::u16string(target) : path;
}

void OnDropFiles(CQorCtrl* c, uintptr_t wParam) {
  const std::u16string path = ResolveShortcut(TakeDroppedFile(c, wParam));
  // Errors stay quiet while busy: a drop has no script to hear them.
  c->m_busy = 1;
  if (!path.empty() && c->LoadSource(path.c_str())) {
    c->m_viewPort.clear();
    if (c->OpenCurrentDocument(true)) CTL_Repaint(c);
  }
  c->m_busy = 0;
}

}  // namespace

uint32_t CQorCtrl::ModifierBits(uintptr_t keyFlags) {
  uint32_t bits = 0;
  if (keyFlags & PMK_SHIFT) bits |= EVT_MOD_SHIFT;
  if (keyFlags & PMK_CONTROL) bits |= EVT_MOD_CTRL;
  if (OS_GetModifiers() & EVT_MOD_ALT) bits |= EVT_MOD_ALT;
  return bits;
}

bool CQorCtrl::IsPointInView(Point at) const {
  Rect r{};
  if (m_window) {
    PW_GetClientRect(m_window, &r);
  } else {
    r = {0, 0, m_extent.bottom - m_extent.top, m_extent.right - m_extent.left};
    if (m_stock.borderStyle || m_props.border) {
      r.bottom -= 2;
      r.right -= 2;
    }
  }
  return at.x >= r.left + 2 && at.x < r.right - 2 && at.y >= r.top + 2 && at.y < r.bottom - 2;
}

bool CTL_WindowMessage(CQorCtrl* c, uint32_t message, uintptr_t wParam, intptr_t lParam,
                       intptr_t* result) {
  *result = 0;
  const Point at = PointOf(lParam);
  switch (message) {
    case PWM_LBUTTONDOWN: OnLeftDown(c, wParam, at); return true;
    case PWM_LBUTTONUP: OnLeftUp(c, wParam, at); return true;
    case PWM_LBUTTONDBLCLK: OnLeftDoubleClick(c, wParam, at); return true;
    case PWM_RBUTTONDOWN: OnRightDown(c, wParam, at); return true;
    case PWM_RBUTTONUP: OnRightUp(c, wParam, at); return true;
    case kRightDoubleClick: OnRightDoubleClick(c, wParam, at); return true;
    case PWM_MBUTTONDOWN:
      c->m_rightDownPoint = {0, 0};
      if (Gate(c, at) && !ScriptTakesInput(c))
        Send(c, MakeRecord(EVT_RIGHT_MOUSE_DOWN, at, wParam), nullptr, nullptr, nullptr, nullptr);
      return true;
    case PWM_MBUTTONUP:
      if (Gate(c, at)) ResetTip(c);
      return true;
    case PWM_MOUSEMOVE: OnMove(c, wParam, at); return true;
    case PWM_MOUSEWHEEL: return OnWheel(c, wParam, lParam);
    case PWM_SETCURSOR:
      if (!OnSetCursor(c, lParam)) return false;
      *result = 1;
      return true;
    case PWM_KEYDOWN: OnKeyDown(c, wParam); return false;
    case PWM_DROPFILES: OnDropFiles(c, wParam); return false;
    default: return false;
  }
}
