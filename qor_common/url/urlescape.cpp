// urlescape.cpp: percent escaping and unescaping.
#include <string>

#include "qor_common/strings/oscharset.h"
#include "qor_common/url/osurl.h"

namespace {

// Bytes a URL may carry as they are; everything else is escaped, '%' too,
// so that escaping a text twice escapes it twice.
bool IsUrlSafe(unsigned char b) {
  return b == '!' || b == '#' || b == '$' || (b >= '&' && b <= ';') || b == '=' ||
         (b >= '?' && b <= 'Z') || b == '_' || (b >= 'a' && b <= 'z') || b == '~';
}

// UTF-16 to UTF-8, stopping before a character that would pass `limit`
// bytes. Unpaired surrogates become U+FFFD.
std::string ToUtf8(const char16_t* s, size_t limit) {
  std::string out;
  while (*s) {
    uint32_t c = *s++;
    if (c >= 0xD800 && c <= 0xDBFF && *s >= 0xDC00 && *s <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    char b[4];
    const size_t n = static_cast<size_t>(STR_EncodeUtf8(c, b));
    if (out.size() + n > limit) break;
    out.append(b, n);
  }
  return out;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

}  // namespace

int32_t Url_Escape(const char16_t* url, char* out, int32_t outSize) {
  if (!out || outSize <= 0) return 0;
  out[0] = 0;
  if (!url) return 0;
  static const char kHex[] = "0123456789ABCDEF";
  int32_t n = 0;
  for (unsigned char b : ToUtf8(url, kUrlMaxUtf8)) {
    const int32_t need = IsUrlSafe(b) ? 1 : 3;
    if (n + need > outSize - 1) break;
    if (need == 1) {
      out[n++] = static_cast<char>(b);
    } else {
      out[n++] = '%';
      out[n++] = kHex[b >> 4];
      out[n++] = kHex[b & 15];
    }
  }
  out[n] = 0;
  return n;
}

void Url_Unescape(char16_t* text) {
  if (!text) return;
  char16_t* w = text;
  const char16_t* r = text;
  while (*r) {
    if (*r == u'%') {
      if (r[1] == 0) break;  // a '%' that ends the text is dropped
      // r[1] is not the terminator, so r[2] is at most the terminator.
      const int hi = HexValue(r[1]);
      const int lo = hi >= 0 ? HexValue(r[2]) : -1;
      if (lo >= 0) {
        *w++ = static_cast<char16_t>(hi * 16 + lo);
        r += 3;
        continue;
      }
    }
    *w++ = *r++;
  }
  *w = 0;
}
