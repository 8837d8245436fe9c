// Fuzz target: the URL and link-path functions over outside text. Link
// texts come from documents and hotspots, so every function must stay inside
// its buffers whatever the text.
// Input: UTF-8; the first zero byte (if any) separates a link from its base.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qor_common/strings/oscharset.h"
#include "qor_common/url/osurl.h"

namespace {

// A buffer of exactly the text and its terminator plus `room`, so that a
// write or read past it shows.
std::vector<char16_t> Buffer(const std::u16string& text, size_t room) {
  std::vector<char16_t> b(text.begin(), text.end());
  b.resize(text.size() + 1 + room, 0);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t zero = input.find('\0');
  std::u16string link = STR_Utf8ToU16(input.substr(0, zero));
  std::u16string base = zero == std::string::npos ? u"" : STR_Utf8ToU16(input.substr(zero + 1));

  Url_HasScheme(link.c_str());
  Url_IsFileScheme(link.c_str());
  std::vector<char16_t> split = Buffer(link, 0);
  UrlParts parts{};
  Url_Split(split.data(), &parts);

  std::vector<char16_t> out(1024), name(256);
  Url_Combine(base.c_str(), link.c_str(), out.data(), static_cast<int32_t>(out.size()), kUrlAll);
  Url_Combine(nullptr, link.c_str(), out.data(), 8, kUrlPath | kUrlSeparators);
  Url_GetFolder(link.c_str(), out.data(), static_cast<int32_t>(out.size()));
  Url_Resolve(link.c_str(), base.empty() ? nullptr : base.c_str(), out.data(),
              static_cast<int32_t>(out.size()), name.data(), static_cast<int32_t>(name.size()));

  std::vector<char16_t> canon = Buffer(link, 0);
  Url_Canonicalise(canon.data());
  if (std::u16string(canon.data()).size() > link.size()) std::abort();  // never lengthens

  std::vector<char> escaped(3 * kUrlMaxUtf8 + 1);
  int32_t n = Url_Escape(link.c_str(), escaped.data(), static_cast<int32_t>(escaped.size()));
  if (n < 0 || static_cast<size_t>(n) >= escaped.size()) std::abort();
  Url_Escape(link.c_str(), escaped.data(), 5);
  std::vector<char16_t> unescaped = Buffer(link, 0);
  Url_Unescape(unescaped.data());

  Url_IsAbsolutePath(link.c_str());
  Url_IsWindowsPath(link.c_str());
  Url_GetVolume(link.c_str(), out.data(), 4);
  for (char16_t sep : {u'\\', u'/', u':', u'\0'}) Url_CountParentSteps(link.c_str(), sep);
  std::vector<char16_t> relative = Buffer(link, kLinkPathMaxChars);
  Url_MakeRelative(base.c_str(), relative.data(), static_cast<int32_t>(relative.size()));
  std::vector<char16_t> resolved = Buffer(link, kLinkPathMaxChars);
  Url_ResolveRelativePath(resolved.data(), static_cast<int32_t>(resolved.size()), base.c_str());
  return 0;
}
