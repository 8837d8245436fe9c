// urlcanon.cpp: canonical form of a URL (case of scheme and host, default
// ports, dot segments, doubled separators).
#include "qor_common/url/osurl.h"
#include "qor_common/url/urltext.h"

using namespace urltext;

namespace {

constexpr size_t npos = std::u16string::npos;

// Lower-cases the host that starts at `host` (user information before an
// '@' keeps its case), drops a final '.' of the host name, an empty port and
// the scheme's default port. Returns where the path starts: the first
// separator after the host, or the end of the text.
size_t CanonicaliseHost(std::u16string& s, size_t host, char16_t sep, std::u16string_view scheme) {
  size_t end = s.find(sep, host);
  if (end == npos) end = s.size();
  const size_t at = s.rfind(u'@', end == 0 ? 0 : end - 1);
  if (at != npos && at >= host && at < end) host = at + 1;
  for (size_t i = host; i < end; ++i) s[i] = Lower(s[i]);

  size_t colon = s.find(u':', host);
  if (colon >= end) colon = npos;
  const size_t nameEnd = colon != npos ? colon : end;
  if (nameEnd > host && s[nameEnd - 1] == u'.') {
    s.erase(nameEnd - 1, 1);
    --end;
    if (colon != npos) --colon;
  }
  if (colon != npos) {
    const std::u16string_view port = std::u16string_view(s).substr(colon + 1, end - colon - 1);
    const bool isDefault = (scheme == u"http" && port == u"80") ||
                           (scheme == u"gopher" && port == u"70") ||
                           (scheme == u"ftp" && port == u"21");
    if (port.empty() || isDefault) {
      s.erase(colon, end - colon);
      end = colon;
    }
  }
  return end;
}

}  // namespace

void Url_CanonicaliseText(std::u16string& s) {
  if (s.empty()) return;
  const char16_t sep = s.find(u'/') != npos ? u'/' : u'\\';
  auto at = [&s](size_t k) -> char16_t { return k < s.size() ? s[k] : 0; };

  size_t path;
  const size_t schemeEnd = s.find(u"://");
  if (schemeEnd != npos) {
    for (size_t i = 0; i < schemeEnd; ++i) s[i] = Lower(s[i]);
    const std::u16string scheme = s.substr(0, schemeEnd);
    path = CanonicaliseHost(s, s.rfind(u"://") + 3, sep, scheme);
  } else {
    const size_t k = s.find(u":/");
    path = k == npos ? 0 : k + 2;
  }

  if (at(path) == sep && at(path + 1) == sep) {
    ++path;
  } else if (StartsNoCase(s, path, "file:")) {
    return;  // a local file's path is the file system's business
  } else if (StartsNoCase(s, path, "news:")) {
    const size_t mark = s.find(u'@', path + 5);
    for (size_t i = mark == npos ? path + 5 : mark; i < s.size(); ++i) s[i] = Lower(s[i]);
    return;
  }

  // Dot segments are folded up to the parameters, query or fragment; once
  // something was folded, the walk goes on to the end of the text.
  size_t limit = s.find(u';');
  if (limit == npos) limit = s.find(u'?');
  if (limit == npos) limit = s.find(u'#');
  if (limit == npos) limit = s.size();
  bool changed = false;
  auto end = [&] { return changed ? s.size() : limit; };
  auto endsSegment = [&](size_t k) { return k >= end() || s[k] == sep; };

  // The leading "../" steps of a relative text stay.
  size_t lo = path;
  if (s.size() >= 2 && s[0] == u'.' && s[1] == u'.') {
    size_t k = 0;
    while (k < s.size() && (s[k] == u'.' || s[k] == sep)) ++k;
    if (k > lo) lo = k;
  }

  size_t i = lo;
  while (i < end()) {
    if (s[i] != sep) {
      ++i;
      continue;
    }
    if (at(i + 1) == sep) {  // doubled separator
      s.erase(i, 1);
      changed = true;
      continue;
    }
    if (i > 0 && at(i + 1) == u'.' && endsSegment(i + 2)) {  // "."
      s.erase(i + 1, at(i + 2) == sep ? 2 : 1);
      changed = true;
      continue;
    }
    if (at(i + 1) == u'.' && at(i + 2) == u'.' && endsSegment(i + 3)) {  // ".."
      size_t segStart = lo;
      size_t prevSep = npos;
      for (size_t k = i; k-- > lo;) {
        if (s[k] == sep) {
          prevSep = k;
          segStart = k + 1;
          break;
        }
      }
      const size_t stop = at(i + 3) == sep ? i + 4 : i + 3;
      if (i > segStart && s[i - 1] == u':') {
        // The segment is a drive ("C:"): there is nothing above it, so only
        // the step goes, as with ".." above the root of a URL's path.
        s.erase(i + 1, stop - i - 1);
        changed = true;
        continue;
      }
      if (i > segStart) {
        s.erase(segStart, stop - segStart);
        changed = true;
        i = prevSep != npos ? prevSep : segStart;
        continue;
      }
    }
    ++i;
  }

  // ".." steps above the root of an absolute path lead nowhere: drop them.
  while (at(path) == sep && at(path + 1) == u'.' && at(path + 2) == u'.' &&
         (path + 3 >= s.size() || s[path + 3] == sep))
    s.erase(path + 1, path + 3 < s.size() ? 3 : 2);
}

void Url_Canonicalise(char16_t* url) {
  if (!url || !*url) return;
  std::u16string s(url);
  Url_CanonicaliseText(s);
  // Canonicalising never lengthens the text, so it fits where it came from.
  CopyOut(s, url, static_cast<int32_t>(s.size() + 1));
}
