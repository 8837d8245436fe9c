// qvhost.cpp: navigating and opening the page's drawing in the control
// (qvhost.h).
#include "host/qorview/qvhost.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "control/client/engconnection.h"
#include "qor_common/strings/oscharset.h"

namespace {

void Remember(void* context, uint32_t code, int32_t value) {
  auto* host = static_cast<QVH_Host*>(context);
  // A person's session may run for days: the oldest notifications nobody
  // asked for go.
  if (host->notifications.size() >= 1024) host->notifications.pop_front();
  host->notifications.emplace_back(code, value);
}

std::u16string FileNameOf(const std::string& path) {
  return STR_Utf8ToU16(path.substr(path.rfind('/') + 1));
}

bool StartsWithFileScheme(const std::u16string& url) {
  if (url.size() < 5) return false;
  std::u16string head = url.substr(0, 5);
  for (char16_t& ch : head)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
  return head == u"file:";
}

}  // namespace

void QVH_InitHost(QVH_Host* host, const char* configPath) {
  QVH_InitBrowser(&host->browser, configPath);
}

void QVH_DisposeHost(QVH_Host* host) {
  QVH_DisposeControl(host->control);
  host->control = nullptr;
  QVH_DisposeBrowser(&host->browser);
}

bool QVH_EnsureControl(QVH_Host* host) {
  if (host->control) return true;
  host->control = QVH_NewControl(&host->browser, host->params, host->width, host->height, &host->error);
  if (!host->control) return false;
  if (host->showsDialogs) QVH_AllowModalWindows(host->control);
  QVH_SetNotifyProc(host->control, Remember, host);
  return true;
}

bool QVH_FollowNavigation(QVH_Host* host) {
  const std::u16string url = host->control ? QVH_TakeNavigation(host->control) : std::u16string();
  if (url.empty()) return false;
  // The drawing shown asked for it: what came from the network goes no
  // further than the network.
  if (!QVH_MayFollow(&host->browser, url)) {
    host->error = host->browser.error;
    std::fprintf(stderr, "qorview: %s\n", host->error.c_str());
    return true;
  }
  if (!QVH_Open(host, url)) std::fprintf(stderr, "qorview: %s\n", host->error.c_str());
  return true;
}

bool QVH_Open(QVH_Host* host, const std::u16string& url) {
  host->error.clear();
  host->note.clear();
  if (!QVH_Navigate(&host->browser, url, u"")) {
    host->error = host->browser.error.empty() ? "nothing to show" : host->browser.error;
    return false;
  }
  // The fragment the helper left for the control serves one open; the
  // source's own waits behind it. It is taken here, before a control made
  // now takes it as its window is made and opens nothing with it.
  const std::u16string source = host->browser.source;
  const std::u16string property = QVH_TakeProperty(&host->browser, kBhoFragmentProperty);
  if (!QVH_EnsureControl(host)) return false;
  const size_t sourceHash = source.find(u'#', 1);
  const std::u16string fragment =
      sourceHash == std::u16string::npos ? std::u16string() : source.substr(sourceHash);
  // The control fetches remote sources itself; a file URL is handed over
  // as its path.
  const std::u16string bare = source.substr(0, sourceHash);
  std::u16string name = bare;
  std::string path;
  if (StartsWithFileScheme(bare)) {
    if (!QVH_LocalFileOf(&host->browser, bare, &path)) {
      host->error = host->browser.error;
      return false;
    }
    name = STR_Utf8ToU16(path);
  }
  const QVH_OpenResult opened = QVH_OpenDocument(host->control, name, fragment, property);
  path = STR_U16ToUtf8(QVH_LocalPath(host->control));
  if (opened == kQVHNoSource) {
    host->error = "Can not open file " + STR_U16ToUtf8(name);
    struct stat st;
    if (name.find(u"://") == std::u16string::npos && stat(STR_U16ToUtf8(name).c_str(), &st) != 0)
      host->error += ": no such file";
    else if (name.find(u"://") != std::u16string::npos)
      host->error += ": the download failed";
    return false;
  }
  if (opened == kQVHRefused) {
    // The engine's words for what is wrong with the file, as every tool
    // says them.
    const std::u16string& why = QVH_Connection(host->control)->openFailure;
    host->error = (path.empty() ? STR_U16ToUtf8(name) : path) + ": " +
                  (why.empty() ? std::string("the viewer cannot open it") : STR_U16ToUtf8(why));
    return false;
  }
  host->fileName = FileNameOf(path);
  host->note = STR_U16ToUtf8(QVH_Connection(host->control)->openNote);
  return true;
}
