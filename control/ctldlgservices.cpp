// ctldlgservices.cpp: the control's dialogs and cursor as the services of a
// control made by the module: the About box, the tool bar's and the
// scripts' Preferences and Search, the info window, and the object tip's
// mode set by scripts.
#include "control/ctldialogs.h"
#include "control/ctlscript.h"
#include "control/ctlshell.h"
#include "control/engui.h"
#include "platform/window/pwcursor.h"

namespace {

EngConnection* Conn(CQorCtrl* c) { return c->m_engine ? c->m_engine->Connection() : nullptr; }

// Every modal run is wrapped in the container's modal state.
template <class Run>
void Modal(CQorCtrl* c, Run run) {
  if (c->m_site) c->m_site->OnModalDialog(true);
  run();
  if (c->m_site) c->m_site->OnModalDialog(false);
}

void ShowDialog(CQorCtrl* c, CtlDialog which) {
  Modal(c, [&] {
    switch (which) {
      case kCtlDialogPreferences: CTL_ShowPreferences(Conn(c), c->IsProtectedMode(), c->m_window); break;
      case kCtlDialogSearch: CTL_ShowSearch(Conn(c), c->m_window); break;
      case kCtlDialogInfo: CTL_RunInfoWindow(c->m_window); break;
    }
  });
}

}  // namespace

void CTL_InstallDialogServices(CQorCtrl* ctrl) {
  ctrl->m_services.showDialog = ShowDialog;
  ctrl->m_services.setCursor = [](CQorCtrl*, int16_t id) { PW_SetCursor(static_cast<uint16_t>(id)); };
  ctrl->m_shell.aboutDialog = [](CQorCtrl* c) { CTL_RunAbout(c->m_window); };
  CtlScriptHooks& h = ctrl->m_hooks;
  if (!h.context) h.context = ctrl;
  if (h.context != ctrl) return;  // a host's own hooks stay
  h.editPreferences = [](void* c) { ShowDialog(static_cast<CQorCtrl*>(c), kCtlDialogPreferences); };
  h.searchDialog = [](void* c) { ShowDialog(static_cast<CQorCtrl*>(c), kCtlDialogSearch); };
  h.tipMode = [](void* c, int32_t state) { EngCmd_SetTipMode(Conn(static_cast<CQorCtrl*>(c)), state); };
}
