// qvhost.cpp: navigating and opening the page's drawing in the control
// (qvhost.h).
#include "host/qorview/qvhost.h"

#include <sys/stat.h>

#include <string>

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
  int status = 0;
  host->control = QVH_NewControl(host->width, host->height, &status);
  if (!host->control) {
    host->error = "Can not find or start QorView Server. Error " + std::to_string(status);
    return false;
  }
  QVH_SetNotifyProc(host->control, Remember, host);
  return true;
}

bool QVH_Open(QVH_Host* host, const std::u16string& url) {
  host->error.clear();
  if (!QVH_Navigate(&host->browser, url, u"")) {
    host->error = host->browser.error.empty() ? "nothing to show" : host->browser.error;
    return false;
  }
  if (!QVH_EnsureControl(host)) return false;
  // The fragment: the one the helper left for the control, else the
  // source's own.
  const std::u16string source = host->browser.source;
  std::u16string fragment;
  const std::u16string property = QVH_TakeProperty(&host->browser, kBhoFragmentProperty);
  const size_t propertyHash = property.find(u'#', 1);
  const size_t sourceHash = source.find(u'#', 1);
  if (!property.empty()) {
    if (propertyHash != std::u16string::npos) fragment = property.substr(propertyHash);
  } else if (sourceHash != std::u16string::npos) {
    fragment = source.substr(sourceHash);
  }
  std::string path;
  if (!QVH_LocalFileOf(&host->browser, source.substr(0, sourceHash), &path)) {
    host->error = host->browser.error;
    return false;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    host->error = "Can not open file " + path;
    return false;
  }
  if (!QVH_OpenDocument(host->control, STR_Utf8ToU16(path), fragment)) {
    host->error = "This is not a valid file type - QorView can not open it. (" + path + ")";
    return false;
  }
  host->fileName = FileNameOf(path);
  return true;
}
