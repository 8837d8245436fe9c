// bhomatch.cpp: which URLs are drawings: the extension matcher and the MIME
// type of a URL (bhohelper.h).
#include <string>

#include "bhelper/bhohelper.h"

namespace {

constexpr int32_t kMatch = 0;
constexpr int32_t kNoMatch = static_cast<int32_t>(0x80004005);  // E_FAIL

bool TokenMatches(const std::u16string& token, const std::u16string& url) {
  const size_t at = url.find(token);
  if (at == std::u16string::npos) return false;
  // A query before the extension: the path does not end there.
  const size_t query = url.find(u'?');
  if (query != std::u16string::npos && query <= at) return false;
  const size_t hash = url.find(u'#');
  if (hash != std::u16string::npos && hash > token.size())
    return url.compare(hash - token.size(), token.size(), token) == 0;
  return at + token.size() == url.size();
}

// The extension of a URL's path: from its last '.' after its last '/' or
// '\', without query or fragment; lower-cased. "" when it has none.
std::u16string ExtensionOf(std::u16string url) {
  const size_t cut = url.find_first_of(u"?#");
  if (cut != std::u16string::npos) url.resize(cut);
  const size_t slash = url.find_last_of(u"/\\");
  const size_t dot = url.rfind(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  std::u16string ext = url.substr(dot);
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return ext;
}

}  // namespace

int32_t bhoMatchExtension(const std::u16string& list, const std::u16string& lowerUrl) {
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find_first_of(u" ;", pos);
    if (end == std::u16string::npos) end = list.size();
    const std::u16string token = list.substr(pos, end - pos);
    pos = end + 1;
    if (!token.empty() && token[0] == u'.' && TokenMatches(token, lowerUrl)) return kMatch;
  }
  return kNoMatch;
}

std::u16string bhoMimeTypeOfUrl(const std::u16string& url) {
  // The types the viewer registers for its extensions (".cgm" last as the
  // WebCGM type), and the few others a page or a link names.
  static const struct {
    const char16_t* ext;
    const char16_t* type;
  } kTypes[] = {
      {u".qvd", u"application/qvd"},
      {u".qvdz", u"application/qvdz"},
      {u".qor", u"application/x-qorview"},
      {u".qorz", u"application/qorz"},
      {u".cgm", u"image/cgm;Version=4;ProfileId=WebCGM"},
      {u".ol", u"application/x-hnview-ol"},
      {u".ed", u"application/ed"},
      {u".edz", u"application/edz"},
      {u".hns", u"application/hns"},
      {u".hnz", u"application/hnz"},
      {u".svg", u"image/svg+xml"},
      {u".tif", u"image/tiff"},
      {u".tiff", u"image/tiff"},
      {u".htm", u"text/html"},
      {u".html", u"text/html"},
  };
  const std::u16string ext = ExtensionOf(url);
  for (const auto& t : kTypes)
    if (ext == t.ext) return t.type;
  return {};
}
