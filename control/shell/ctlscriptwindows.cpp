// ctlscriptwindows.cpp: the members that drive the control's own windows:
// the object tip's colours and style, the script's context menu, the
// magnifier and the global view, and the active tool (whose tools open
// some of those windows and dialogs).
#include <cstdint>
#include <string>
#include <vector>

#include "control/shell/ctlmembers.h"
#include "control/client/engui.h"
#include "control/client/engviewwin.h"
#include "platform/window/pwindow.h"

namespace {

using Text = std::u16string;

Text Str(const VARIANT& v) { return Text(CTL_Arg(v)); }
// Dereferences m_engine without a null test, so callers first pass CTL_CheckEngine or
// CTL_EngineReachable.
EngConnection* Conn(CQorCtrl* c) { return c->m_engine->Connection(); }
VARIANT I2(int16_t value) { return COM_VariantI2(value); }

// Magnifier scales cross the interface in percent; the engine takes zoom
// factors: percent x screen pixels per millimetre / 100.
double PixelsPerMm() { return PW_GetScreenDpi() / 25.4; }

// Raises without looking at m_busy, unlike the menu errors below. It never returns, so callers
// need no return of their own to keep the engine call after it from running.
[[noreturn]] void ViewWindowOpen() { COM_ThrowDispatchException(kCtlErrViewOpen, CTL_String(229), 229); }

// The tip's font, size, style (bit 0 bold, bit 1 italic) and alignment
// must be usable whatever the control is doing.
void TipStyle(CQorCtrl* c, const Text& face, int16_t size, int16_t style, int16_t alignment,
              int16_t delay, int16_t showTime) {
  CTL_CheckEngine(c);
  // The result is dropped because the last argument is true; calls that omit it test the result
  // and return early instead. Style is a two-bit mask, so 3 means bold and italic together.
  CTL_CheckArgument(c, size > 0 && style >= 0 && style <= 3 && alignment >= 0 && alignment <= 256, true);
  c->m_engine->SetTipStyle(face.c_str(), size, style, alignment, delay, showTime);
}

}  // namespace

// ---- tips ----

CTL_PROC(CTL_SetObjectTipColor) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const EngColor back = CTL_Color(a[0].ulVal), text = CTL_Color(a[1].ulVal);
  c->m_engine->SetTipColors(&back, &text);
  return S_OK;
}

CTL_PROC(CTL_GetObjectTipColor) {
  CTL_SELF;
  CTL_CheckEngine(c);
  // The engine hands over both colours in one call, and a[0] then picks: true returns the
  // background, false the text colour.
  EngColor back{}, text{};
  c->m_engine->GetTipColors(&back, &text);
  VARIANT v;
  COM_VariantInit(&v);
  v.vt = VT_UI4;
  v.ulVal = CTL_OleColor(a[0].boolVal ? back : text);
  *r = v;
  return S_OK;
}

CTL_PROC(CTL_SetObjectTipStyle) {
  CTL_SELF;
  // This older form has no timing arguments, so it passes a fixed delay of 10 and show time of
  // 300; CTL_Qor3SetObjectTipStyle takes both from the script.
  TipStyle(c, Str(a[0]), a[1].iVal, a[2].iVal, a[3].iVal, 10, 300);
  return S_OK;
}

CTL_PROC(CTL_Qor3SetObjectTipStyle) {
  CTL_SELF;
  TipStyle(c, Str(a[0]), a[1].iVal, a[2].iVal, a[3].iVal, a[4].iVal, a[5].iVal);
  return S_OK;
}

// ---- the script's context menu ----

CTL_PROC(CTL_AddContextMenuItem) {
  CTL_SELF;
  const Text title = Str(a[0]);
  // Item numbers start at 1, which leaves 0 free to tell the script that nothing was added.
  if (!CTL_CheckArgument(c, !title.empty())) {
    *r = I2(0);
    return S_OK;
  }
  // The automatic print menu gives way to the script's own items.
  if (c->m_scriptMenu && !c->m_printMenu) {
    // While the control is busy the existing menu is discarded instead of raising, and the new
    // item is still added below.
    if (!c->m_busy) COM_ThrowDispatchException(kCtlErrMenuCreated, CTL_String(213), 213);
    c->DisposeContextMenu();
  }
  const int16_t item = c->AddMenuItem(title, a[1].boolVal != 0, false);
  if (item == 0) COM_ThrowDispatchException(kCtlErrNoMemory, CTL_String(209), 209);
  *r = I2(item);
  return S_OK;
}

CTL_PROC(CTL_CreateContextMenu) {
  CTL_SELF;
  CTL_CheckEngine(c);
  // The count is both the answer to the script and the test for an empty list, which returns 0
  // without asking for a menu.
  const int16_t count = static_cast<int16_t>(c->m_menuItems.size());
  if (count == 0) {
    *r = I2(0);
    return S_OK;
  }
  const int status = c->CreateContextMenu();
  // Running out of memory has its own error and must be tested first, since the next line turns
  // every other failure into the general menu error.
  if (status == kErrMemory) COM_ThrowDispatchException(kCtlErrNoMemory, CTL_String(209), 209);
  if (status != kNoErr) COM_ThrowDispatchException(kCtlErrMenuFailed, CTL_String(214), 214);
  *r = I2(count);
  return S_OK;
}

CTL_PROC(CTL_DisposeContextMenu) {
  CTL_SELF;
  c->DisposeContextMenu();
  return S_OK;
}

CTL_PROC(CTL_EnableContextMenuItem) {
  CTL_SELF;
  const int16_t item = a[0].iVal;
  // Zero and negative numbers raise at once, even while busy. A number past the end goes through
  // CTL_CheckArgument instead and can return false quietly.
  if (item <= 0) COM_ThrowDispatchException(E_INVALIDARG, u"Invalid argument.");
  if (!CTL_CheckArgument(c, static_cast<size_t>(item) <= c->m_menuItems.size())) {
    *r = COM_VariantBool(false);
    return S_OK;
  }
  // Script numbers are 1-based: item 3 is m_menuItems[2]. The flag is stored even when no menu
  // exists yet.
  c->m_menuItems[item - 1].enabled = a[1].boolVal ? 1 : 0;
  // A menu that already exists is created again so that it picks up the new flag. The status is
  // ignored, so the script gets true either way.
  if (c->m_scriptMenu && CTL_EngineReachable(c)) {
    c->CreateContextMenu();
  }
  *r = COM_VariantBool(true);
  return S_OK;
}

CTL_PROC(CTL_DoPopupMenu) {
  CTL_SELF;
  *r = COM_VariantBool(false);
  const int32_t x = a[0].lVal, y = a[1].lVal;
  if (!CTL_EngineReachable(c) || !c->m_scriptMenu || c->m_menuItems.empty() || !c->m_documentOpen)
    return S_OK;
  const Rect& client = Conn(c)->clientRect;
  // Coordinates count from the client area's top left corner and the far edges are excluded: a
  // client area 400 wide accepts x from 0 to 399.
  if (x < 0 || y < 0 || x >= client.right - client.left || y >= client.bottom - client.top) return S_OK;
  const int16_t chosen = c->m_engine->ShowContextMenu(static_cast<float>(x), static_cast<float>(y));
  // The number comes back from the engine, so it is checked against the list before it is used as
  // an index. With no valid choice no event fires, yet the script still gets true, because the
  // menu was shown.
  if (chosen > 0 && static_cast<size_t>(chosen) <= c->m_menuItems.size()) {
    VARIANT args[] = {I2(chosen), COM_VariantString(c->m_menuItems[chosen - 1].title)};
    c->FireEvent(kCtlEventContextMenuItemHit, kCtlMaskMenuItemHit, args, 2);
  }
  *r = COM_VariantBool(true);
  return S_OK;
}

// ---- magnifier and global view ----

CTL_PROC(CTL_Qor4ConfigMagnifier) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const int32_t width = a[1].lVal, height = a[2].lVal;
  const double scale = a[3].dblVal, lo = a[4].dblVal, hi = a[5].dblVal;
  // All scales are percentages here, and the starting scale must lie inside its own limits: 200
  // with limits 100 and 400 passes, 50 does not. A NaN fails these comparisons and is refused too.
  CTL_CheckArgument(c, width >= 32 && height >= 32 && lo >= 1 && lo <= hi && hi <= 6400 && lo <= scale &&
                           scale <= hi, true);
  // The magnifier can be configured only while it is closed. Arguments are checked first, so a bad
  // size is reported even when the window is open.
  if (GetMagnifierState(Conn(c))) ViewWindowOpen();
  // At 96 dpi there are about 3.78 pixels per millimetre, so f is about 0.0378 and 200 percent
  // reaches the engine as about 7.56.
  const double f = PixelsPerMm() / 100.0;
  *r = COM_VariantBool(c->m_engine->ConfigMagnifier(static_cast<uint32_t>(a[0].lVal), width, height,
                                                    static_cast<float>(scale * f), static_cast<float>(lo * f),
                                                    static_cast<float>(hi * f)));
  return S_OK;
}
CTL_PROC(CTL_Qor4OpenMagnifier) {
  CTL_SELF;
  CTL_CheckEngine(c);
  if (GetMagnifierState(Conn(c))) ViewWindowOpen();
  *r = COM_VariantBool(c->m_engine->OpenMagnifier());
  return S_OK;
}
CTL_PROC(CTL_Qor4CloseMagnifier) {
  CTL_SELF;
  CTL_CheckEngine(c);
  c->m_engine->CloseMagnifier();
  return S_OK;
}
CTL_PROC(CTL_Qor4GetMagnifierState) {
  CTL_SELF;
  CTL_CheckEngine(c);
  *r = COM_VariantI4(static_cast<int32_t>(GetMagnifierState(Conn(c))));
  return S_OK;
}
CTL_PROC(CTL_Qor4SetMagnifierScale) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const double percent = a[0].dblVal;
  // Only the overall range of 1 to 6400 is tested here, not the narrower limits a script may have
  // given to CTL_Qor4ConfigMagnifier.
  CTL_CheckArgument(c, percent >= 1 && percent <= 6400, true);
  *r = COM_VariantBool(c->m_engine->SetMagnifierScale(static_cast<float>(percent * PixelsPerMm() / 100.0)));
  return S_OK;
}
// Reverses the conversion of the setter: at 96 dpi a factor of 7.56 gives about 200 percent. The
// factor was passed as a float, so the percentage may differ slightly from the one set.
CTL_PROC(CTL_Qor4GetMagnifierScale) {
  CTL_SELF;
  CTL_CheckEngine(c);
  *r = COM_VariantR8(c->m_engine->GetMagnifierScale() / PixelsPerMm() * 100.0);
  return S_OK;
}
CTL_PROC(CTL_Qor4ConfigGlobalView) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const int32_t width = a[1].lVal, height = a[2].lVal;
  const bool stroke = a[3].boolVal != 0;
  const int16_t strokeWidth = a[4].iVal;
  // The stroke width matters only when the stroke is on; with it off, zero or a negative width is
  // accepted and passed along.
  CTL_CheckArgument(c, width >= 32 && height >= 32 && (!stroke || strokeWidth > 0), true);
  if (GetGlobalViewState(Conn(c))) ViewWindowOpen();
  *r = COM_VariantBool(c->m_engine->ConfigGlobalView(static_cast<uint32_t>(a[0].lVal), width, height,
                                                     stroke ? 1 : 0, strokeWidth, CTL_Color(a[5].ulVal)));
  return S_OK;
}
CTL_PROC(CTL_Qor4OpenGlobalView) {
  CTL_SELF;
  CTL_CheckEngine(c);
  if (GetGlobalViewState(Conn(c))) ViewWindowOpen();
  *r = COM_VariantBool(c->m_engine->OpenGlobalView());
  return S_OK;
}
CTL_PROC(CTL_Qor4CloseGlobalView) {
  CTL_SELF;
  CTL_CheckEngine(c);
  c->m_engine->CloseGlobalView();
  return S_OK;
}
CTL_PROC(CTL_Qor4GetGlobalViewState) {
  CTL_SELF;
  CTL_CheckEngine(c);
  *r = COM_VariantI4(static_cast<int32_t>(GetGlobalViewState(Conn(c))));
  return S_OK;
}

// ---- the active tool ----

// Some tools act at once (print, the view windows, redlining on or off,
// the dialogs, the animations); any other becomes the active tool.
CTL_PROC(CTL_SetActiveTool) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const int32_t value = a[0].lVal;
  // The range test does not require a single bit. A combination such as 0x50 matches no case below
  // and goes to SetActiveTool whole.
  CTL_CheckArgument(c, value >= 1 && value <= 0x1000000, true);
  CEngineClient* e = c->m_engine;
  switch (value) {
    case 0x10: e->DoPrint(-1, -1, -1, -1.0f); break;
    case 0x40: e->ToggleMagnifier(); break;
    case 0x80: e->ToggleGlobalView(); break;
    case 0x100:
      // The engine's activeTool word decides the direction, so repeating the same value switches
      // redlining on and off.
      if (Conn(c)->activeTool & kToolRedliningOn) e->StopRedlining();
      else e->StartRedlining(0);
      break;
    // The braces give the strings their own scope; without them the later case labels would jump
    // past their initialisation, which C++ rejects.
    case 0x1000: {
      Text drawing, redlining;
      if (c->m_hooks.exportRedliningDialog &&
          c->m_hooks.exportRedliningDialog(c->m_hooks.context, &drawing, &redlining))
        e->ExportRedlining(drawing.c_str(), redlining.c_str());
      break;
    }
    case 0x2000: {
      Text file;
      // A missing hook, a cancelled dialog or an empty path imports nothing and raises no error;
      // the repaint below still happens.
      if (c->m_hooks.chooseFile &&
          c->m_hooks.chooseFile(c->m_hooks.context, false, kCtlRedliningFilter, u"", &file) &&
          !file.empty())
        e->ImportRedlining(file.c_str());
      break;
    }
    case 0x4000:
      if (c->m_hooks.editPreferences) c->m_hooks.editPreferences(c->m_hooks.context);
      break;
    case 0x20000:
      if (c->m_hooks.searchDialog) c->m_hooks.searchDialog(c->m_hooks.context);
      break;
    // The animation tools leave the picture to the engine's own repaints.
    case 0x200000: e->StartAnimation(u"", u"", 0.0f); return S_OK;
    case 0x400000: e->StopAnimations(false); return S_OK;
    case 0x800000: e->StopAnimations(true); return S_OK;
    default: e->SetActiveTool(static_cast<uint32_t>(value)); break;
  }
  CTL_Repaint(c);
  return S_OK;
}
