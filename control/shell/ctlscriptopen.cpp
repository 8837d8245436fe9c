// ctlscriptopen.cpp: the scripted open, and the members that open
// documents or set the home document.
//
// Every scripted open goes through CQorCtrl::OpenScripted: the argument is
// a name (resolved and fetched like any document source) with an optional
// WebCGM fragment; a fragment alone reopens the current file with it. The
// control's state changes only when the engine took the document.
#include <sys/stat.h>

#include <string>

#include "control/shell/ctldom.h"
#include "control/shell/ctlmembers.h"
#include "control/shell/ctlsource.h"
#include "control/client/engutils.h"
#include "engine/links/fragment/linkfragment.h"
#include "qor_common/strings/oscharset.h"

namespace {

using Text = std::u16string;
using View = std::u16string_view;
constexpr size_t kTextMax = 2047;

bool FileExists(View path) {
  struct stat st {};
  return !path.empty() && stat(STR_U16ToUtf8(path).c_str(), &st) == 0;
}

// An open that failed while the control replays its own properties leaves
// no document rather than raising.
void ForgetDocument(CQorCtrl* c) {
  c->m_source.clear();
  c->m_localPath.clear();
  c->m_documentOpen = 0;
  c->m_engine->CloseFile();
  CTL_Repaint(c);
}

// The view a fragment names ("name(qorvp_X,view_context)" gives X), else
// "$EXTENT".
Text ViewOfFragment(const Text& target) {
  char16_t objectPart[kLinkTextUnits], view[kLinkTextUnits];
  const Text bounded = target.substr(0, kTextMax);
  if (EngParseViewLink(bounded.c_str(), objectPart, view) && view[0]) return view;
  return u"$EXTENT";
}

// Whether the fragment of a link names objects or a view.
bool NamesObjectsOrView(const Text& argument) {
  UrlFragmentRecord rec;
  InitLinkFragment(&rec);
  const Text bounded = argument.substr(0, kTextMax);
  ParseLinkString(&rec, bounded.c_str(), kLinkModeControl);
  return rec.objectId[0] || rec.objectName[0] || (rec.behavior & kBehaviorViewContext);
}

// Runs an open with the scripted-open byte set, resetting it afterwards
// even when the open raises.
bool OpenWithScriptedByte(CQorCtrl* c, View argument) {
  struct Reset {
    CQorCtrl* c;
    ~Reset() { c->m_engine->SetScriptedOpen(false); }
  } reset{c};
  return c->OpenScripted(argument, true);
}

}  // namespace

bool CQorCtrl::OpenScripted(std::u16string_view argument, bool scriptedOpen) {
  CTL_CheckEngine(this);
  if (!CTL_CheckArgument(this, !argument.empty() && argument.size() <= kTextMax)) return false;
  const Text given(argument);
  const size_t hash = given.find(u'#');
  const Text filePart = given.substr(0, hash), fragment = hash == Text::npos ? Text() : given.substr(hash);

  Text source, local;
  if (filePart.empty() && !m_localPath.empty()) {
    source = m_source.substr(0, m_source.find(u'#'));
    local = m_localPath.substr(0, m_localPath.find(u'#'));
  } else if (!FetchSource(filePart.c_str(), &source, &local)) {
    return false;
  }
  const Text target = local + fragment;
  if (!FileExists(local)) {
    if (!m_busy) COM_ThrowDispatchException(kCtlErrOpen, CTL_String(204), 204);
    ForgetDocument(this);
    return false;
  }
  m_engine->SetScriptedOpen(scriptedOpen);
  SetReferenceRuleFor(source);
  const int32_t result = m_engine->OpenFile(target.c_str());
  m_engine->SetScriptedOpen(false);
  if (result < 0) {
    const uint32_t id = result == -100 ? 338 : 228;
    if (!m_busy) COM_ThrowDispatchException(kCtlErrOpen, CTL_String(id), id);
    ForgetDocument(this);
    return false;
  }

  const Text oldSource = m_source;
  m_documentOpen = 1;
  m_source = source + fragment;
  m_localPath = target;
  m_viewPort = ViewOfFragment(target);
  if (!m_homeSet) {
    m_homeFile = m_localPath;
    m_homeSource = m_source;
    m_homeView = m_viewPort;
    m_homeSet = 1;
  }
  for (int32_t& count : m_cachedCounts) count = 0;
  if (!m_autostartAnimations) {
    uint32_t bits = 0;
    if (m_engine->GetViewerOptions(&bits) == 0) m_engine->SetViewerOptions(bits | 0x4);
  }
  if (!NamesObjectsOrView(given) && m_fitFlags != 0) m_engine->ZoomToTarget(nullptr, m_fitFlags);
  if (!fragment.empty()) CTL_ApplyCompanionReference(this, View(fragment).substr(1));
  if (m_eventMask & 0x2) {
    const Text name = FileNameOf(m_localPath);
    FireFileChanged(name);
    NotifyPropertyChanged();
  }
  // Listeners of the DOM hear every load; the page's ONLOAD function only
  // the shell's opens.
  if (m_domRoot && DOM_HasListeners(m_domRoot, kDomEventLoad))
    DOM_DispatchEvent(m_domRoot, u"load", u"", nullptr);
  if (m_windowCreated) {
    if (!IsSameDocument(oldSource.c_str(), m_source.c_str())) m_engine->StartOnloadAnimations();
  } else {
    m_animationsPending = 1;
  }
  CTL_Repaint(this);
  return true;
}

CTL_PROC(CTL_Qor3OpenFile) {
  CTL_SELF;
  *r = COM_VariantBool(c->OpenScripted(CTL_Arg(a[0]), false));
  return S_OK;
}

CTL_PROC(CTL_OpenFile) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const Text file(CTL_Arg(a[0])), view(CTL_Arg(a[1]));
  char16_t link[kLinkTextUnits];
  const Text bounded = file.substr(0, kTextMax);
  const Text target = EngMakeViewLink(link, bounded.c_str(), view.c_str()) ? Text(link) : file;
  *r = COM_VariantBool(OpenWithScriptedByte(c, target));
  return S_OK;
}

CTL_PROC(CTL_SetFileName) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const View value = CTL_Arg(a[0]);
  if (!value.empty()) {
    OpenWithScriptedByte(c, value);
    return S_OK;
  }
  if (c->m_documentOpen) c->m_engine->CloseFile();
  c->m_documentOpen = 0;
  c->m_localPath.clear();
  return S_OK;
}

CTL_PROC(CTL_SetViewPort) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const Text name(CTL_Arg(a[0]));
  if (name != c->m_viewPort) {
    c->m_viewPort = name;
    c->m_viewGiven = 1;
    if (!c->m_localPath.empty()) {
      const Text file = c->m_localPath.substr(0, c->m_localPath.find(u'#'));
      OpenWithScriptedByte(c, file + u"#name(qorvp_" + name + u",view_context)");
    }
  }
  c->m_modified = true;
  return S_OK;
}

CTL_PROC(CTL_SetHome) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const Text file(CTL_Arg(a[0])), view(CTL_Arg(a[1]));
  CTL_CheckArgument(c, !view.empty(), true);
  if (!c->LoadSource(file.c_str())) {
    *r = COM_VariantBool(false);
    return S_OK;
  }
  c->m_homeFile = c->m_localPath;
  c->m_homeSource = c->m_source;
  c->m_homeView = view;
  c->m_viewPort = view;
  c->m_engine->SetHomeLink(c->m_homeFile.c_str(), c->m_homeView.c_str(), c->m_homeSource.c_str());
  c->m_homeSet = 1;
  *r = COM_VariantBool(true);
  return S_OK;
}

// The engine keeps no home of a script's own: the request changes nothing.
CTL_PROC(CTL_Qor3SetHome) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const Text url(CTL_Arg(a[0]));
  if (!CTL_CheckArgument(c, url.size() < 2048)) return S_OK;
  c->m_engine->SetHome(url.c_str());
  return S_OK;
}
