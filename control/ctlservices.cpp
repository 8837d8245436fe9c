// ctlservices.cpp: the services a control made by the module uses: the
// engine client's input, tip, menu, note and view-window commands.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "control/ctlscript.h"
#include "control/ctlshell.h"
#include "control/enginput.h"
#include "control/engui.h"
#include "control/engviewwin.h"

namespace {

EngConnection* Conn(CQorCtrl* c) { return c->m_engine ? c->m_engine->Connection() : nullptr; }

void ShowToolTip(CQorCtrl* c, uint32_t value, Point at) {
  EngConnection* conn = Conn(c);
  if (!conn) return;
  // A tool-bar button's tip shows even with object tips off.
  std::u16string text;
  if (!EngToolTipText(conn, value & kEngHitToolMask, &text)) return;
  EngTipState& tip = conn->ui.tip;
  const size_t n = std::min(text.size(), std::size(tip.tipText) - 1);
  std::memcpy(tip.tipText, text.data(), n * sizeof(char16_t));
  tip.tipText[n] = 0;
  tip.forceShow = true;
  EngShowTip(conn, at.x, at.y);
  tip.forceShow = false;
}

}  // namespace

void CTL_InstallEngineServices(CQorCtrl* ctrl) {
  CtlEventServices& s = ctrl->m_services;
  s.readHit = [](CQorCtrl* c, int32_t value, EngHitInfo* hit, std::u16string* link, bool follow) {
    return EngCmd_ReadHit(Conn(c), static_cast<uint32_t>(value), hit, link, follow);
  };
  s.showObjectTip = [](CQorCtrl* c, const char16_t* id, Point at) {
    EngCmd_ShowObjectTip(Conn(c), id, at);
  };
  s.hideTip = [](CQorCtrl* c) { EngCmd_HideTip(Conn(c)); };
  s.showToolTip = ShowToolTip;
  s.showContextMenu = [](CQorCtrl* c, Point at) {
    return EngCmd_ShowContextMenu(Conn(c), static_cast<float>(at.x), static_cast<float>(at.y));
  };
  s.showToolMenu = [](CQorCtrl* c, Point at) {
    return EngCmd_ShowToolMenu(Conn(c), static_cast<float>(at.x), static_cast<float>(at.y));
  };
  s.toggleViewWindow = [](CQorCtrl* c, CtlViewWindow which) {
    if (which == kCtlMagnifier)
      EngCmd_ToggleMagnifier(Conn(c));
    else
      EngCmd_ToggleGlobalView(Conn(c));
  };
  s.drawGlobalView = [](CQorCtrl* c) { EngCmd_DrawGlobalView(Conn(c)); };
  s.openNewNote = [](CQorCtrl* c, Point at, const char16_t* title) {
    // A new note: no text and id 0, 240 by 180 from just above-left of the point.
    const Rect rect{at.y - 4, at.x - 4, at.y + 176, at.x + 236};
    EngShowNote(Conn(c), 0, rect, nullptr, title);
  };
  s.openNoteAt = [](CQorCtrl* c, Point at) {
    EventRecord e = EVT_MakeEvent(EVT_DOUBLE_CLICK);
    e.whereH = at.x;
    e.whereV = at.y;
    EngCmd_GetNote(Conn(c), e, nullptr);
  };
}
