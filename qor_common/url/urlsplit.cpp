// urlsplit.cpp: scheme recognition, splitting and combining URLs.
#include <cstring>

#include "qor_common/url/osurl.h"
#include "qor_common/url/urltext.h"

using namespace urltext;

namespace {

// Known web schemes, with their colon. "https:" belongs here: without it an
// https link would be joined to the document's folder as a relative path.
constexpr std::string_view kSchemes[] = {"http:", "https:", "ftp:",    "telnet:", "wais:",
                                         "news:", "gopher:", "mailto:", "archie:"};

bool Contains(std::u16string_view s, char16_t c) { return s.find(c) != std::u16string_view::npos; }

}  // namespace

bool Url_HasScheme(const char16_t* text) {
  if (!text || !*text) return false;
  const std::u16string_view s(text);
  for (std::string_view scheme : kSchemes)
    if (StartsNoCase(s, 0, scheme)) return true;
  return false;
}

bool Url_IsFileScheme(const char16_t* text) {
  return text && StartsNoCase(std::u16string_view(text), 0, "file:");
}

void Url_Split(char16_t* url, UrlParts* parts) {
  if (!parts) return;
  *parts = UrlParts{};
  if (!url) return;

  // The fragment is cut off first, so that nothing below looks into it.
  for (char16_t* p = url; *p; ++p) {
    if (*p == u'#') {
      *p = 0;
      parts->fragment = p + 1;
      break;
    }
  }

  // Blanks typed into the scheme and host ("http: //x") are dropped.
  auto endsLead = [](char16_t c) { return c == 0 || c == u'/' || c == u'?' || c == u'\\'; };
  char16_t* w = url;
  char16_t* r = url;
  for (; !endsLead(*r); ++r)
    if (!IsBlank(*r)) *w++ = *r;
  if (w != r) std::memmove(w, r, (Length(r) + 1) * sizeof(char16_t));

  // The scheme ends at the first colon before any separator; a leading
  // "URL:" is a label, not a scheme.
  char16_t* rest = url;
  for (char16_t* q = url; !endsLead(*q); ++q) {
    if (*q != u':') continue;
    *q = 0;
    if (EqualNoCase(rest, u"URL")) {
      rest = q + 1;
      continue;
    }
    parts->scheme = rest;
    rest = q + 1;
    break;
  }

  if (rest[0] == u'/' && rest[1] == u'/') {
    parts->host = rest + 2;
    char16_t* slash = parts->host;
    while (*slash && *slash != u'/') ++slash;
    if (*slash) {
      *slash = 0;
      parts->path = slash + 1;
    }
  } else if (rest[0] == u'/') {
    parts->path = rest + 1;
  } else if (rest[0] == u'\\') {
    parts->path = rest;  // a backslash path keeps its backslash
  } else if (rest[0]) {
    parts->relative = rest;
  }
}

std::u16string Url_CombineText(const char16_t* base, const char16_t* reference, int flags) {
  std::u16string a(reference ? reference : u"");
  std::u16string b(base ? base : u"");
  const char16_t sep = Contains(a, u'\\') || Contains(b, u'\\') ? u'\\' : u'/';
  auto isDrive = [](const std::u16string& s) { return s.size() > 1 && s[1] == u':'; };
  auto isUnc = [](const std::u16string& s) { return s.size() > 1 && s[0] == u'\\' && s[1] == u'\\'; };
  // A drive path and a UNC path have nothing in common.
  const bool ignoreBase = (isDrive(a) && isUnc(b)) || (isUnc(a) && isDrive(b));

  UrlParts A, B{};
  Url_Split(a.data(), &A);
  if (!ignoreBase) Url_Split(b.data(), &B);

  const bool seps = flags & kUrlSeparators;
  std::u16string out;

  // Another scheme or another host: nothing below it comes from the base.
  if (A.scheme && B.scheme && !EqualNoCase(A.scheme, B.scheme))
    B.host = B.path = B.relative = B.fragment = nullptr;
  if (flags & kUrlScheme) {
    if (const char16_t* s = A.scheme ? A.scheme : B.scheme) {
      out += s;
      if (seps) out += u':';
    }
  }

  if (A.host && B.host && !EqualNoCase(A.host, B.host)) B.path = B.relative = B.fragment = nullptr;
  if ((flags & kUrlHost) && (A.host || B.host)) {
    if (seps) out += u"//";
    out += A.host ? A.host : B.host;
  }

  if (flags & kUrlPath) {
    if (A.path) {
      if (seps) out += sep;
      out += A.path;
    } else if (B.path) {
      const size_t pathStart = out.size();
      if (seps) out += sep;
      out += B.path;
      if (A.relative) {
        // The reference replaces the base's last segment (its query too).
        size_t limit = out.find(u'?', pathStart);
        if (limit == std::u16string::npos) limit = out.size();
        size_t cut = pathStart;
        for (size_t k = limit; k > pathStart; --k) {
          if (out[k - 1] == sep) {
            cut = k;
            break;
          }
        }
        out.erase(cut);
        out += A.relative;
      }
    } else if (A.relative) {
      out += A.relative;
    } else if (B.relative) {
      out += B.relative;
    } else if (seps) {
      out += sep;
    }
  }

  if ((flags & kUrlFragment) && (A.fragment || B.fragment)) {
    const char16_t* f = A.path ? (A.fragment ? A.fragment : B.fragment) : A.fragment;
    if (f) {
      if (seps) out += u'#';
      out += f;
    }
  }
  return out;
}

void Url_Combine(const char16_t* base, const char16_t* reference, char16_t* out,
                 int32_t outSize, int flags) {
  CopyOut(Url_CombineText(base, reference, flags), out, outSize);
}

void Url_GetFolder(const char16_t* url, char16_t* out, int32_t outSize) {
  const std::u16string_view s(url ? url : u"");
  size_t end = s.find_last_of(u"/\\");
  if (end == std::u16string_view::npos) end = s.find(u':');
  CopyOut(end == std::u16string_view::npos ? std::u16string_view() : s.substr(0, end + 1), out,
          outSize);
}
