// urldownload.cpp: downloading a URL into a file record's file.
#include <string>

#include "platform/download/pdownload.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/files/osfile.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/url/osurl.h"

void* UrlMonModule = nullptr;

int Url_LoadLibrary() {
  UrlMonModule = PDL_OpenService();
  return UrlMonModule ? kNoErr : kErrRefused;
}

void Url_FreeLibrary() { UrlMonModule = nullptr; }

int Url_DownloadToFile(FileRecord* file, const char16_t* url) {
  if (!UrlMonModule || !file || !url) return kErrRefused;

  char16_t path[kFilePathChars];
  const int status = OS_GetFilePath(path, file);
  if (status != kNoErr) return status;
  if (!path[0]) return kErrBadArg;

  // Every UTF-8 byte may become three.
  std::string escaped(kUrlMaxUtf8 * 3 + 1, '\0');
  escaped.resize(static_cast<size_t>(
      Url_Escape(url, escaped.data(), static_cast<int32_t>(escaped.size()))));
  // Nothing to fetch is a refusal, not a success.
  if (escaped.empty()) return kErrRefused;

  bool timedOut = false;
  const int result = PDL_DownloadToFile(escaped.c_str(), OS_NativePath(path).c_str(),
                                        kUrlDownloadTimeoutMs, &timedOut);
  // The abandoned transfer may still be winding down; this import must not
  // start another one through the same library.
  if (timedOut) UrlMonModule = nullptr;
  return result == kNoErr ? kNoErr : kErrExternalFS;
}
