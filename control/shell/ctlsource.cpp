// ctlsource.cpp: document sources, opening and links of the control.
//
// Names become local files here: a bare name is placed in the folder of the
// current source, an existing local file is used as it is, anything else is
// fetched (file: URLs read in place, http/https/ftp downloaded into the
// user's cache) and given the URL's extension, because the engine knows a
// file's kind by its extension. Downloads block the control's thread up to
// their time limit (CTL_SetDownloadTimeout), never longer.
//
// Local paths keep POSIX separators: the engine and the OS read them.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "control/shell/ctldom.h"
#include "control/shell/ctlmodule.h"
#include "control/shell/ctlscript.h"
#include "control/shell/ctlsource.h"
#include "control/client/engcmds.h"
#include "control/client/engutils.h"
#include "engine/links/fragment/linkfragment.h"
#include "platform/download/pcache.h"
#include "platform/download/pdownload.h"
#include "qor_common/files/osfileref.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/url/osurl.h"

namespace {

using Text = std::u16string;
using View = std::u16string_view;

// Names, URLs and paths are cut to this many units.
constexpr size_t kTextMax = 2047;
int32_t gDownloadTimeoutMs = kUrlDownloadTimeoutMs;

Text Cut(View t) { return Text(t.substr(0, kTextMax)); }

bool StartsNoCase(View text, View prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = text[i], b = prefix[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
    if (a != b) return false;
  }
  return true;
}
bool EqualNoCase(View a, View b) { return a.size() == b.size() && StartsNoCase(a, b); }

void ReplaceAll(Text* t, char16_t from, char16_t to) {
  for (char16_t& c : *t)
    if (c == from) c = to;
}

// The folder of a path: up to and including its last '/' or '\'; else up
// to and including its first ':'; else nothing.
Text FolderOf(View path) {
  const size_t sep = path.find_last_of(u"/\\");
  if (sep != View::npos) return Text(path.substr(0, sep + 1));
  const size_t colon = path.find(u':');
  return colon == View::npos ? Text() : Text(path.substr(0, colon + 1));
}

// A source without its fragment (whose text may hold slashes).
View SourceFile(View source) { return source.substr(0, source.find(u'#')); }

std::string Utf8(View t) { return STR_U16ToUtf8(t); }
Text Wide(const std::string& s) { return OS_PathFromUtf8(s.c_str()); }

// A name as FetchSource takes it: a bare name lives beside the current
// source.
Text ResolvedName(View given, View currentSource) {
  Text resolved = given.find_first_of(u"/\\") == View::npos ? FolderOf(SourceFile(currentSource)) + Text(given)
                                                             : Text(given);
  ReplaceAll(&resolved, u'\\', u'/');
  return Cut(resolved);
}

// A source the control downloads: the network's, not this machine's.
bool IsRemoteSource(View source) {
  return StartsNoCase(source, u"http://") || StartsNoCase(source, u"https://") ||
         StartsNoCase(source, u"ftp://");
}

bool LocalFileExists(View path) {
  if (path.empty()) return false;
  struct stat st {};
  return stat(Utf8(path).c_str(), &st) == 0;
}

// A URL as the downloader takes it: UTF-8 with unsafe bytes escaped.
std::string EscapedUrl(View url) {
  const Text text(url);
  std::string out(static_cast<size_t>(kUrlMaxUtf8) * 3 + 1, '\0');
  out.resize(static_cast<size_t>(Url_Escape(text.c_str(), out.data(), static_cast<int32_t>(out.size()))));
  return out;
}

// The extension of a URL (from its last '.' after its last '/', else '\'),
// empty when it has a query.
Text UrlExtension(View url) {
  if (url.find(u'?') != View::npos) return {};
  const size_t dot = url.rfind(u'.');
  size_t sep = url.rfind(u'/');
  if (sep == View::npos) sep = url.rfind(u'\\');
  if (dot == View::npos || (sep != View::npos && dot < sep)) return {};
  return Text(url.substr(dot));
}
Text FileExtension(View path) {
  const size_t dot = path.rfind(u'.');
  size_t sep = path.rfind(u'/');
  if (sep == View::npos) sep = path.rfind(u'\\');
  if (dot == View::npos || (sep != View::npos && dot < sep)) return {};
  return Text(path.substr(dot));
}

// Copies a file through a temporary file in the target's folder, renamed
// into place after a complete write.
bool CopyFileReplacing(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return false;
  std::string temp = to + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    std::fclose(in);
    return false;
  }
  FILE* out = fdopen(fd, "wb");
  bool ok = out != nullptr;
  char buffer[65536];
  size_t n;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, out) == n;
  ok = ok && !std::ferror(in);
  std::fclose(in);
  if (out) ok = (std::fflush(out) == 0) && (fsync(fileno(out)) == 0) && ok, std::fclose(out);
  else close(fd);
  if (ok) ok = std::rename(temp.c_str(), to.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

// Downloads a URL (or reads a file: URL) to a path that exists and is ours.
bool DownloadUrlTo(View url, const std::string& path) {
  std::string local;
  if (PDL_FileUrlToPath(Utf8(url).c_str(), &local)) return CopyFileReplacing(local, path);
  return PDL_DownloadToFile(EscapedUrl(url).c_str(), path.c_str(), gDownloadTimeoutMs, nullptr) == 0;
}

const char16_t* const kDrawingTypes[] = {
    u"application/x-qorview", u"image/tiff",      u"application/x-hnview-ol",
    u"application/ed",        u"application/edz", u"application/hns",
    u"application/hnz",       u"image/svg+xml",   u"image/cgm",
    u"image/cgm;Version=4;ProfileId=WebCGM"};

// A property or member of an automation object by name; VT_EMPTY when it
// has none.
VARIANT GetByName(IDispatch* object, const char16_t* name) {
  VARIANT out;
  COM_VariantInit(&out);
  if (object && COM_InvokeByName(object, name, DISPATCH_PROPERTYGET, nullptr, 0, &out) != S_OK)
    COM_VariantClear(&out);
  return out;
}

// The page's URL as the host's browser gives it.
Text PageUrl(IDispatch* browser) {
  VARIANT v = GetByName(browser, u"LocationURL");
  Text url = v.vt == VT_BSTR ? Text(COM_StringView(v.bstrVal)) : Text();
  COM_VariantClear(&v);
  return url;
}

// A followed link opens like a script's Qor3OpenFile; it runs from the
// window's input, where there is no script to raise an error to.
void OpenFromLink(CQorCtrl* ctrl, const Text& link) {
  try {
    ctrl->OpenScripted(link, false);
  } catch (const COM_DispatchException&) {
  }
}

}  // namespace

void CTL_SetDownloadTimeout(int32_t milliseconds) {
  gDownloadTimeoutMs = milliseconds > 0 ? milliseconds : kUrlDownloadTimeoutMs;
}

std::u16string CTL_MimeTypeOf(std::u16string_view url) {
  View path = url.substr(0, url.find_first_of(u"?#"));
  const Text ext = FileExtension(path);
  if (ext.empty()) return {};
  // The control's own registrations first (".cgm" keeps the WebCGM type).
  if (const char16_t* registered = CTL_MimeTypeOfExtension(ext)) return registered;
  return Wide(PDL_SystemMimeType(Utf8(ext).c_str()));
}

bool CQorCtrl::FetchSource(const char16_t* name, std::u16string* source, std::u16string* localPath) {
  if (source) source->clear();
  if (localPath) localPath->clear();
  if (!name) return false;
  const Text given = Cut(name);
  if (given.empty()) return true;
  const Text resolved = ResolvedName(given, m_source);
  // A host's folder holds every document: a name outside it (or a URL) is
  // not opened.
  if (!m_sourceRoot.empty()) {
    if (!LocalFileExists(resolved) || !OS_PathInsideFolder(resolved.c_str(), m_sourceRoot.c_str())) return false;
    if (localPath) *localPath = resolved;
    if (source) *source = resolved;
    return true;
  }
  // A page from the network names files of the network, never of this
  // machine: what its scripts open stays remote.
  if (m_inBrowser && m_browser && IsRemoteSource(PageUrl(m_browser)) && !IsRemoteSource(resolved)) return false;

  Text result, fetchedSource;
  bool gaveSource = false;
  if (LocalFileExists(resolved)) {
    result = resolved;
  } else {
    std::string cached;
    if (PDL_DownloadToCacheFile(EscapedUrl(resolved).c_str(), &cached, gDownloadTimeoutMs, nullptr) != 0) {
      if (!LocalFileExists(resolved)) return false;
      result = resolved;
    } else {
      Text local = Wide(cached);
      if (!LocalFileExists(local) || !DownloadToFile(resolved, &local)) return false;
      result = local;
      fetchedSource = resolved;
      gaveSource = true;
    }
  }
  if (result.empty()) return false;
  if (localPath) *localPath = result;
  if (source) *source = gaveSource ? fetchedSource : result;
  return true;
}

bool CQorCtrl::DownloadToFile(const std::u16string& url, std::u16string* localFile) {
  if (!localFile) return false;
  if (url == u"file://" + *localFile) return true;
  const Text urlExt = UrlExtension(url), fileExt = FileExtension(*localFile);
  if (LocalFileExists(*localFile)) {
    if (urlExt.empty() || urlExt == fileExt) return true;
    const Text copy = localFile->substr(0, localFile->size() - fileExt.size()) + urlExt;
    if (!CopyFileReplacing(Utf8(*localFile), Utf8(copy))) return false;
    *localFile = copy;
    return true;
  }
  // A fresh name in the local file's folder, created exclusively with the
  // extension already in place, which the download then replaces.
  const Text ext = urlExt.empty() ? fileExt : urlExt;
  std::string folder = Utf8(FolderOf(*localFile));
  if (folder.empty()) folder = "./";
  std::string name = folder + "qv_XXXXXX" + Utf8(ext);
  const int fd = mkstemps(name.data(), static_cast<int>(Utf8(ext).size()));
  if (fd < 0) return false;
  close(fd);
  const int readable = DownloadUrlTo(url, name) ? open(name.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (readable < 0) {
    unlink(name.c_str());
    return false;
  }
  close(readable);
  *localFile = Wide(name);
  return true;
}

void CQorCtrl::SetReferenceRuleFor(std::u16string_view source) {
  if (!m_engine) return;
  if (!m_sourceRoot.empty()) m_engine->SetReferenceRule(kEngRefsUnderRoot, m_sourceRoot);
  else m_engine->SetReferenceRule(IsRemoteSource(source) ? kEngRefsNone : kEngRefsLocal, Text());
}

bool CQorCtrl::MayNamePath(std::u16string_view path) const {
  if (m_sourceRoot.empty()) return true;
  Text p(path);
  ReplaceAll(&p, u'\\', u'/');
  if (!LocalFileExists(p)) p = FolderOf(p);
  return !p.empty() && OS_PathInsideFolder(p.c_str(), m_sourceRoot.c_str());
}

bool CQorCtrl::LoadSource(const char16_t* name) {
  Text source, local;
  if (!FetchSource(name, &source, &local)) return false;
  m_source = source;
  m_localPath = local;
  return true;
}

bool CQorCtrl::IsDrawingMimeType(const std::u16string& url) const {
  if (url.empty()) return false;
  const Text type = CTL_MimeTypeOf(url);
  for (const char16_t* drawing : kDrawingTypes)
    if (type == drawing) return true;
  return false;
}

std::u16string CQorCtrl::FileNameOf(std::u16string_view path) {
  if (path.empty()) return {};
  size_t sep = path.rfind(u'\\');
  if (sep == View::npos) sep = path.rfind(u'/');
  View name = (sep == View::npos || sep == 0) ? path : path.substr(sep + 1);
  const size_t hash = name.rfind(u'#');
  if (hash != View::npos && hash > 0) name = name.substr(0, hash);
  return Text(name);
}

bool CQorCtrl::TakeFragmentProperty(std::u16string* url, std::u16string* fragment) {
  if (m_fragmentProperty.empty()) return false;
  const size_t hash = m_fragmentProperty.find(u'#');
  if (hash != Text::npos && hash > 0) {
    if (url) *url = m_fragmentProperty.substr(0, hash);
    if (fragment) *fragment = m_fragmentProperty.substr(hash);
  } else {
    if (url) *url = m_fragmentProperty;
    if (fragment) fragment->clear();
  }
  m_fragmentProperty.clear();
  return true;
}

bool CQorCtrl::SendDocumentUrl() {
  const View source(m_source);
  Text key;
  if (StartsNoCase(source, u"http://") || StartsNoCase(source, u"file://")) {
    key = m_source;
  } else if ((source.size() >= 3 && source.substr(1, 2) == u":\\") || StartsNoCase(source, u"\\\\")) {
    key = u"file://" + m_source;
  } else if (m_inBrowser && m_browser) {
    Text page = PageUrl(m_browser);
    if (StartsNoCase(page, u"http://")) {
      for (char16_t cut : {u'#', u'?'}) {
        const size_t at = page.rfind(cut);
        if (at != Text::npos && at > 0) page.resize(at);
      }
      const size_t slash = page.rfind(u'/');
      if (slash != Text::npos) page.resize(source.starts_with(u'/') ? slash : slash + 1);
      key = page + m_source;
    } else {
      key = u"file://" + m_localPath;
    }
  } else {
    key = u"file://" + m_source;
  }
  if (key.empty()) return false;
  // The volume's id keeps the keys of two disks apart.
  if (StartsNoCase(key, u"file://") && key.size() > 8) {
    std::string root;
    if (key[7] == u'/') {
      root = Utf8(FolderOf(View(key).substr(7)));  // a POSIX path: its folder
    } else {
      Text drive = key.substr(7, 3);
      ReplaceAll(&drive, u'/', u'\\');
      root = Utf8(drive);
    }
    char16_t serial[64], label[64];
    if (!root.empty() && OS_GetVolumeSerial(root.c_str(), serial, label) == 0)
      key = u"{" + Text(serial) + u"}" + key;
  }
  key = Cut(key);
  return m_engine && m_engine->SetDocumentUrl(key.c_str()) > 0;
}

bool CQorCtrl::IsSameDocument(const char16_t* a, const char16_t* b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  auto plain = [](View t) {
    Text s(t);
    if (StartsNoCase(s, u"file:///")) {
      s.erase(0, 8);
      ReplaceAll(&s, u'/', u'\\');
    }
    const size_t hash = s.find(u'#', 1);
    if (hash != Text::npos) s.resize(hash);
    return s;
  };
  if (a[0] == u'#' || b[0] == u'#') return true;
  return EqualNoCase(plain(a), plain(b));
}

bool CQorCtrl::IsOtherDocument(const char16_t* link) const {
  if (!link) return true;
  if (link[0] == u'#') return false;
  View t(link);
  const size_t first = t.find_first_not_of(u' ');
  if (first == View::npos) return false;
  t = t.substr(first, t.find_last_not_of(u' ') - first + 1);
  const size_t hash = t.rfind(u'#');
  if (hash != View::npos && hash > 0) t = t.substr(0, hash);
  if (t.empty()) return false;
  return m_source.find(t) == Text::npos && m_localPath.find(t) == Text::npos;
}

bool CQorCtrl::CallPageScript(const char16_t* name) {
  if (!m_browser || !name || !*name) return false;
  Text function = Cut(name);
  function.resize(std::min(function.size(), function.find(u'(')));
  if (function.empty()) return false;
  VARIANT document = GetByName(m_browser, u"Document");
  VARIANT script =
      document.vt == VT_DISPATCH ? GetByName(document.pdispVal, u"script") : VARIANT{};
  bool ok = false;
  if (script.vt == VT_DISPATCH && script.pdispVal) {
    VARIANT result;
    COM_VariantInit(&result);
    if (EqualNoCase(name, m_onload)) {
      // The load notification carries its event: init(this) gets it.
      IDispatch* event = DOM_NewEvent(this, u"load", u"", nullptr);
      VARIANT arg = COM_VariantDispatch(event);
      if (event) event->Release();
      ok = COM_InvokeByName(script.pdispVal, function.c_str(), DISPATCH_METHOD, &arg, 1, &result) == S_OK;
      COM_VariantClear(&arg);
    } else {
      ok = COM_InvokeByName(script.pdispVal, function.c_str(), DISPATCH_METHOD, nullptr, 0, &result) == S_OK;
    }
    COM_VariantClear(&result);
  }
  COM_VariantClear(&script);
  COM_VariantClear(&document);
  return ok;
}

void CQorCtrl::RunOnload() {
  if (m_domRoot && DOM_HasListeners(m_domRoot, kDomEventLoad)) {
    DOM_DispatchEvent(m_domRoot, u"load", u"", nullptr);
  } else if (!m_onload.empty()) {
    CallPageScript(m_onload.c_str());
  }
}

void CQorCtrl::OnFileChanged(const std::u16string& fileName) {
  EngConnection* conn = m_engine ? m_engine->Connection() : nullptr;
  if (conn && conn->prefs.weqtMenu) {
    if (m_hooks.printMenu) m_hooks.printMenu(m_hooks.context);
    else BuildPrintMenu();
  }
  if (m_eventMask & 0x2) {
    FireFileChanged(fileName);
    NotifyPropertyChanged();
  }
  RunOnload();
}

bool CQorCtrl::OpenCurrentDocument(bool fileChanged) {
  if (!CTL_EngineReachable(this) || (m_localPath.empty() && m_viewPort.empty())) return false;
  Text link, fragment, browserUrl;
  if (TakeFragmentProperty(&browserUrl, &fragment)) {
    link = m_localPath + fragment;
  } else if (m_pendingFragment.empty()) {
    if (m_viewPort.empty()) {
      link = m_localPath;
    } else {
      char16_t view[kLinkTextUnits];
      link = EngMakeViewLinkKeep(view, m_localPath.c_str(), m_viewPort.c_str()) ? Text(view) : m_localPath;
    }
  } else {
    fragment = m_pendingFragment;
    link = m_localPath + fragment;
    m_pendingFragment.clear();
    char16_t objectPart[kLinkTextUnits], viewName[kLinkTextUnits];
    const Text bounded = Cut(link);
    if (!EngParseViewLink(bounded.c_str(), objectPart, viewName)) viewName[0] = 0;
    m_localPath = link.substr(0, link.find(u'#'));
    m_viewPort = viewName;
  }
  link = Cut(link);
  const char16_t* error = CTL_String(204);
  uint32_t help = 204;
  const Text file = m_localPath.substr(0, m_localPath.find(u'#'));
  if (LocalFileExists(file)) {
    SetReferenceRuleFor(SourceFile(m_source));
    if (m_engine->OpenFile(link.c_str()) >= 0) {
      m_documentOpen = 1;
      SendDocumentUrl();
      if (!m_homeSet && (m_viewGiven || m_viewPort.empty()) && fragment.empty()) {
        m_homeFile = m_localPath;
        m_homeSource = m_source;
        m_homeView = m_viewPort.empty() ? Text(u"$EXTENT") : m_viewPort;
        m_engine->SetHomeLink(m_homeFile.c_str(), m_homeView.c_str(), m_homeSource.c_str());
        m_homeSet = 1;
      }
      for (int32_t& count : m_cachedCounts) count = 0;
      if (m_fitFlags != 0) m_engine->ZoomToTarget(nullptr, m_fitFlags);
      if (!fragment.empty()) CTL_ApplyCompanionReference(this, View(fragment).substr(1));
      if (fileChanged) OnFileChanged(FileNameOf(m_localPath));
      else NotifyPropertyChanged();
      m_engine->StartOnloadAnimations();
      return true;
    }
    error = CTL_String(228);
    help = 228;
  }
  m_documentOpen = 0;
  m_engine->CloseFile();
  if (!m_busy) COM_ThrowDispatchException(kCtlErrOpen, error, help);
  return false;
}

bool CTL_ApplyCompanionReference(CQorCtrl* ctrl, std::u16string_view fragment) {
  if (fragment.empty() || !CTL_EngineReachable(ctrl)) return false;
  UrlFragmentRecord rec;
  InitLinkFragment(&rec);
  const Text text = Cut(fragment);
  if (!ParseXcfFragment(text.c_str(), &rec) || !rec.companion[0]) return false;
  // The companion file is fetched like a document, without becoming one;
  // a document from the network has its companions from there too.
  if (IsRemoteSource(SourceFile(ctrl->m_source)) && !IsRemoteSource(ResolvedName(rec.companion, ctrl->m_source)))
    return false;
  Text local;
  if (!ctrl->FetchSource(rec.companion, nullptr, &local) || local.empty()) return false;
  return ctrl->m_engine->ApplyCompanionFile(u"", local.c_str(), nullptr) >= 0;
}

bool CQorCtrl::FollowLink(const char16_t* link) {
  const bool jumps = CTL_EngineReachable(this) ? m_engine->Connection()->linkByte != 0 : m_allowJumps != 0;
  if (!jumps || m_defaultPrevented || !link || !*link) return false;
  Text text = Cut(link);
  if (text[0] != u'#' && text.find(u':') == Text::npos) {
    text = FolderOf(SourceFile(m_source)) + text;
    ReplaceAll(&text, u'\\', u'/');
    text = Cut(text);
  }
  UrlFragmentRecord rec;
  InitLinkFragment(&rec);
  ParseLinkString(&rec, text.c_str(), kLinkModeControl);
  char16_t frame[kLinkNameUnits] = {};
  if (!TargetWindowName(frame, rec.targetWindow, rec.frameName)) frame[0] = 0;
  text.push_back(0);
  CutTargetSuffix(text.data());
  text.resize(std::char_traits<char16_t>::length(text.c_str()));

  if (rec.filePart[0]) {
    // A document from the network names files of the network: its links to
    // files of this machine are not followed.
    if (IsRemoteSource(SourceFile(m_source)) && !IsRemoteSource(text)) return false;
    // A control kept to a folder (a web page's) opens no drawing of the
    // network: the page's browser shows such a link as it shows any other.
    const bool keptOut = !m_sourceRoot.empty() && IsRemoteSource(text);
    if (IsDrawingMimeType(rec.filePart) && !frame[0] && !keptOut) {
      OpenFromLink(this, text);
      return true;
    }
    const size_t hash = text.find(u'#');
    const Text url = text.substr(0, hash), location = hash == Text::npos ? Text() : text.substr(hash);
    if (m_inBrowser && m_browser) {
      VARIANT args[] = {COM_VariantString(url + location), COM_VariantI4(0), COM_VariantString(frame)};
      VARIANT result;
      COM_VariantInit(&result);
      const bool ok = COM_InvokeByName(m_browser, u"Navigate", DISPATCH_METHOD, args, 3, &result) == S_OK;
      for (VARIANT& v : args) COM_VariantClear(&v);
      COM_VariantClear(&result);
      return ok;
    }
    // Outside a browser only web pages go to the desktop's opener: a link
    // in a drawing must not make the desktop run a local file.
    if (StartsNoCase(url, u"http://") || StartsNoCase(url, u"https://")) {
      const Text whole = url + location;
      return OS_OpenDocument(whole.c_str()) == 0;
    }
    return false;
  }
  if (text[0] == u'#' && !m_localPath.empty()) {
    OpenFromLink(this, text);
    return true;
  }
  return false;
}
