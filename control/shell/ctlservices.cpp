// ctlservices.cpp: the services a control made by the module uses: the
// engine client's input, tip, menu, note and view-window commands.
#include "control/shell/ctlscript.h"
#include "control/shell/ctlshell.h"
#include "control/client/enginput.h"
#include "control/client/engui.h"
#include "control/client/engviewwin.h"

namespace {

// Gives null when the control has no engine client. It does not look at m_connected.
EngConnection* Conn(CQorCtrl* c) { return c->m_engine ? c->m_engine->Connection() : nullptr; }

}  // namespace

// Only fills the table of services and needs no open connection: CTL_NewControl calls it before
// any site is set. Each lambda captures nothing and looks up the connection when called, so one
// opened later is found.
void CTL_InstallEngineServices(CQorCtrl* ctrl) {
  CtlEventServices& s = ctrl->m_services;
  s.readHit = [](CQorCtrl* c, int32_t value, EngHitInfo* hit, std::u16string* link, bool follow) {
    return EngCmd_ReadHit(Conn(c), static_cast<uint32_t>(value), hit, link, follow);
  };
  s.showObjectTip = [](CQorCtrl* c, const char16_t* id, Point at) {
    EngCmd_ShowObjectTip(Conn(c), id, at);
  };
  s.hideTip = [](CQorCtrl* c) { EngCmd_HideTip(Conn(c)); };
  s.showToolTip = [](CQorCtrl* c, uint32_t value, Point at) {
    // Called only with a connection, as is EngOpenNewNote below.
    if (EngConnection* conn = Conn(c)) EngShowToolBarTip(conn, value, at);
  };
  s.showContextMenu = [](CQorCtrl* c, Point at) {
    return EngCmd_ShowContextMenu(Conn(c), static_cast<float>(at.x), static_cast<float>(at.y));
  };
  s.showToolMenu = [](CQorCtrl* c, Point at) {
    return EngCmd_ShowToolMenu(Conn(c), static_cast<float>(at.x), static_cast<float>(at.y));
  };
  s.toggleViewWindow = [](CQorCtrl* c, CtlViewWindow which) {
    // Any value other than kCtlMagnifier toggles the global view.
    if (which == kCtlMagnifier)
      EngCmd_ToggleMagnifier(Conn(c));
    else
      EngCmd_ToggleGlobalView(Conn(c));
  };
  s.drawGlobalView = [](CQorCtrl* c) { EngCmd_DrawGlobalView(Conn(c)); };
  s.openNewNote = [](CQorCtrl* c, Point at) {
    if (EngConnection* conn = Conn(c)) EngOpenNewNote(conn, at);
  };
  s.openNoteAt = [](CQorCtrl* c, Point at) {
    // The note command takes an event, not a point, so a double click at the given place is made
    // up for it: x goes to whereH, y to whereV.
    EventRecord e = EVT_MakeEvent(EVT_DOUBLE_CLICK);
    e.whereH = at.x;
    e.whereV = at.y;
    EngCmd_GetNote(Conn(c), e, nullptr);
  };
}
