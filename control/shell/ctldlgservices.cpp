// ctldlgservices.cpp: the control's dialogs and cursor as the services of a
// control made by the module: the About box, the tool bar's and the
// scripts' Preferences and Search, the info window, the file choosers of
// the redlining export and import and of the scripts, and the object tip's
// mode set by scripts.
#include "control/shell/ctldialogs.h"
#include "control/shell/ctlscript.h"
#include "control/shell/ctlshell.h"
#include "control/client/engui.h"
#include "platform/window/pwcursor.h"
#include "qor_common/dialog/choosers.h"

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

// The file chooser over the control's window: opening needs an existing
// file; saving asks before replacing one and refuses a write-protected
// one.
bool ChooseFile(CQorCtrl* c, bool save, const char16_t* filter, const char16_t* defaultExt,
                const std::u16string& folder, const std::u16string& name, std::u16string* path) {
  OSD_FileChoice spec;
  spec.save = save;
  spec.folder = folder;
  spec.filter = filter ? filter : u"";
  spec.defaultExt = defaultExt ? defaultExt : u"";
  spec.name = name;
  spec.flags = save ? OSD_FILE_OVERWRITE_PROMPT | OSD_FILE_HIDE_READONLY | OSD_FILE_PATH_MUST_EXIST |
                          OSD_FILE_NO_READONLY_RETURN
                    : OSD_FILE_MUST_EXIST | OSD_FILE_HIDE_READONLY;
  bool chosen = false;
  Modal(c, [&] { chosen = OSD_ChooseFile(c->m_window, spec, path) && !path->empty(); });
  return chosen;
}

// The folder of the current document, where its redlining files go ("" for
// none: the chooser's own start).
std::u16string DocumentFolder(const CQorCtrl* c) {
  std::u16string path = c->m_localPath.substr(0, c->m_localPath.find(u'#', 1));
  const size_t sep = path.find_last_of(u"/\\");
  return sep == std::u16string::npos ? std::u16string() : path.substr(0, sep + 1);
}

}  // namespace

std::u16string CTL_RedliningNameOf(const std::u16string& path) {
  const size_t dot = path.rfind(u'.');
  const size_t sep = path.find_last_of(u"/\\");
  const bool hasExtension = dot != std::u16string::npos && dot > 0 &&
                            (sep == std::u16string::npos || dot > sep + 1);
  return (hasExtension ? path.substr(0, dot) : path) + u"_rl.qvd";
}

bool CQorCtrl::ChooseRedliningExport(std::u16string* path, std::u16string* redliningName) {
  std::u16string chosen;
  if (!ChooseFile(this, true, nullptr, nullptr, DocumentFolder(this), FileNameOf(m_localPath), &chosen))
    return false;
  if (path) *path = chosen;
  if (redliningName) *redliningName = CTL_RedliningNameOf(chosen);
  return true;
}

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
  h.exportRedliningDialog = [](void* c, std::u16string* drawing, std::u16string* redlining) {
    return static_cast<CQorCtrl*>(c)->ChooseRedliningExport(drawing, redlining);
  };
  h.chooseFile = [](void* c, bool save, const char16_t* filter, const char16_t* defaultExt,
                    std::u16string* path) {
    auto* ctrl = static_cast<CQorCtrl*>(c);
    return ChooseFile(ctrl, save, filter, defaultExt, DocumentFolder(ctrl), u"", path);
  };
}
