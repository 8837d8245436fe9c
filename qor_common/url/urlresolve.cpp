// urlresolve.cpp: resolving a link against the document it comes from.
#include <algorithm>

#include "qor_common/url/osurl.h"
#include "qor_common/url/urltext.h"

using namespace urltext;

namespace {

constexpr size_t kMaxLink = 511;

// A folder in this platform's own notation ("/home/...", no '\').
bool IsPosixFolder(std::u16string_view s) {
  return !s.empty() && s[0] == u'/' && s.find(u'\\') == std::u16string_view::npos;
}

}  // namespace

void Url_Resolve(const char16_t* link, const char16_t* base, char16_t* fullUrl,
                 int32_t fullUrlSize, char16_t* fileName, int32_t fileNameSize) {
  CopyOut(u"", fullUrl, fullUrlSize);
  CopyOut(u"", fileName, fileNameSize);
  if (!link) return;

  while (IsBlank(*link)) ++link;
  std::u16string l(link, std::min(Length(link), kMaxLink));
  while (!l.empty() && IsBlank(l.back())) l.pop_back();
  if (!l.empty() && l.back() == u'.' && (l.size() < 2 || l[l.size() - 2] != u'.')) l.pop_back();
  if (l.empty()) return;

  std::u16string url;
  if (Url_HasScheme(l.c_str())) {
    url = l;
    Url_CanonicaliseText(url);
    // "http://host" names the host's root folder.
    if (Url_CombineText(nullptr, url.c_str(), kUrlScheme | kUrlHost | kUrlSeparators) == url)
      url += u'/';
  } else if (base && *base) {
    char16_t folder[kMaxLink + 1];
    Url_GetFolder(base, folder, kMaxLink + 1);
    if (!Url_HasScheme(folder)) {
      // A local link takes the folder's notation. Windows folders get '\';
      // folders of this platform ("/home/...") get '/', so that links
      // written with '\' on Windows still resolve here.
      if (IsPosixFolder(folder))
        std::replace(l.begin(), l.end(), u'\\', u'/');
      else
        std::replace(l.begin(), l.end(), u'/', u'\\');
    }
    url = Url_CombineText(folder, l.c_str(), kUrlAll);
    if (!url.empty()) Url_CanonicaliseText(url);
  } else {
    url = l;
  }

  if (!url.empty() && IsSeparator(url.back())) {
    // A folder: fold trailing "." and ".." segments, then the document
    // shown for a folder is "noname.html".
    for (;;) {
      const size_t n = url.size();
      if (n >= 3 && url[n - 2] == u'.' && IsSeparator(url[n - 3])) {
        url.erase(n - 2);
        continue;
      }
      if (n >= 4 && url[n - 2] == u'.' && url[n - 3] == u'.' && IsSeparator(url[n - 4])) {
        const size_t prev = n - 4 == 0 ? std::u16string::npos
                                       : url.find_last_of(u"/\\", n - 5);
        // Stop at the start of the text and in front of a host ("//host/").
        if (prev == std::u16string::npos || (prev > 0 && IsSeparator(url[prev - 1]))) break;
        url.erase(prev + 1);
        continue;
      }
      break;
    }
    CopyOut(u"noname.html", fileName, fileNameSize);
  } else {
    const size_t slash = url.find_last_of(u"/\\");
    CopyOut(slash == std::u16string::npos ? url : url.substr(slash + 1), fileName, fileNameSize);
  }
  CopyOut(url, fullUrl, fullUrlSize);
}
