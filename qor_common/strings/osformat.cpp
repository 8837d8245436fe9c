// osformat.cpp: the engine behind STR_FormatW and STR_FormatA.
//
// One template walks the format for both widths. Every conversion is checked
// against the kind of its recorded argument before anything is read, and its
// text is written through a sink that keeps the terminator inside the buffer
// and never splits a surrogate pair or a UTF-8 sequence.
#include "qor_common/strings/osformat.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string>

#include "qor_common/strings/oscharset.h"

namespace {

// ---- output sink --------------------------------------------------------

template <typename Out>
struct Sink {
  Out* buf;
  int32_t cap;  // characters available before the terminator
  int32_t len = 0;
  bool full = false;

  // Writes n units that belong together, or nothing (and no more output
  // afterwards) when they do not fit.
  void PutGroup(const Out* s, int32_t n) {
    if (full) return;
    if (n > cap - len) {
      full = true;
      return;
    }
    for (int32_t i = 0; i < n; ++i) buf[len++] = s[i];
  }
  void Put(Out c) { PutGroup(&c, 1); }
  void Repeat(Out c, int64_t count) {
    for (; count > 0 && !full; --count) Put(c);
  }
};

// Units of the character that starts at s (at most n units available).
int32_t GroupLength(const char16_t* s, int64_t n) {
  if (n >= 2 && s[0] >= 0xD800 && s[0] <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) return 2;
  return 1;
}

int32_t GroupLength(const char* s, int64_t n) {
  const auto b = static_cast<unsigned char>(s[0]);
  int32_t want = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 1;
  if (b >= 0xF5) want = 1;
  if (want > n) return 1;
  for (int32_t i = 1; i < want; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  return want;
}

template <typename Out>
void PutText(Sink<Out>& sink, const Out* s, int64_t n) {
  for (int64_t i = 0; i < n && !sink.full;) {
    int32_t g = GroupLength(s + i, n - i);
    sink.PutGroup(s + i, g);
    i += g;
  }
}

// ---- text conversions between the widths -----------------------------------

// Appends code point cp in the output's encoding.
void Encode(std::u16string& out, char32_t cp) {
  if (cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void Encode(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  char bytes[4];
  out.append(bytes, static_cast<size_t>(STR_EncodeUtf8(cp, bytes)));
}

// Reads one character of s (n units left, n > 0); returns its units.
int32_t Decode(const char16_t* s, int64_t n, char32_t* cp) {
  if (GroupLength(s, n) == 2) {
    *cp = 0x10000 + ((static_cast<char32_t>(s[0]) - 0xD800) << 10) + (s[1] - 0xDC00);
    return 2;
  }
  *cp = s[0];  // a lone surrogate stays a unit of its own
  return 1;
}

int32_t Decode(const char* s, int64_t n, char32_t* cp) {
  const auto b = static_cast<unsigned char>(s[0]);
  int32_t g = GroupLength(s, n);
  if (g == 1) {
    *cp = b < 0x80 ? b : 0xFFFD;  // not UTF-8
    return 1;
  }
  char32_t v = g == 2 ? (b & 0x1F) : g == 3 ? (b & 0x0F) : (b & 0x07);
  for (int32_t i = 1; i < g; ++i) v = (v << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  // Overlong forms and surrogates are not characters.
  if ((g == 3 && v < 0x800) || (g == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
      (v >= 0xD800 && v <= 0xDFFF))
    v = 0xFFFD;
  *cp = v;
  return g;
}

// Text of an argument in the output's width, at most maxChars characters
// (maxChars < 0: all).
template <typename Out, typename In>
std::basic_string<Out> Convert(const In* s, int64_t length, int64_t maxChars) {
  std::basic_string<Out> out;
  if (length < 0) {
    length = 0;
    while (s[length]) ++length;
  }
  int64_t chars = 0;
  for (int64_t i = 0; i < length && (maxChars < 0 || chars < maxChars); ++chars) {
    if constexpr (std::is_same_v<Out, In>) {
      int32_t g = GroupLength(s + i, length - i);
      out.append(s + i, static_cast<size_t>(g));
      i += g;
    } else {
      char32_t cp;
      i += Decode(s + i, length - i, &cp);
      Encode(out, cp);
    }
  }
  return out;
}

// ---- conversions ----------------------------------------------------------------

struct Spec {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int64_t width = 0;
  int64_t precision = -1;  // -1: none
  int length = 0;          // 'h' 16-bit, 'H' 8-bit, 'l' wide/32-bit, 'W' 64-bit and others
  char conv = 0;
};

using Kind = STR_FormatArg::Kind;

bool IsInteger(const STR_FormatArg& a) {
  return a.kind == Kind::Signed || a.kind == Kind::Unsigned || a.kind == Kind::Char;
}

template <typename Out>
void PutMarker(Sink<Out>& sink, char conv, const char* why) {
  const std::string text = std::string("%!") + conv + "(" + why + ")";
  for (char c : text) sink.Put(static_cast<Out>(c));
}

// Writes body with the sign/prefix, zero padding and width of spec.
// zeros: leading zeros the precision asks for. A body of narrow units in a
// wide sink is ASCII (digits, hex, real numbers).
template <typename Out, typename In>
void PutPadded(Sink<Out>& sink, const Spec& spec, const char* prefix, int64_t zeros,
               const In* body, int64_t bodyUnits, bool zeroPadAllowed) {
  const int64_t prefixUnits = static_cast<int64_t>(std::strlen(prefix));
  const int64_t total = prefixUnits + zeros + bodyUnits;
  const int64_t pad = spec.width > total ? spec.width - total : 0;
  auto putPrefix = [&] {
    for (const char* c = prefix; *c; ++c) sink.Put(static_cast<Out>(*c));
  };
  auto putBody = [&] {
    if constexpr (std::is_same_v<Out, In>) {
      PutText(sink, body, bodyUnits);
    } else {
      for (int64_t i = 0; i < bodyUnits; ++i) sink.Put(static_cast<Out>(body[i]));
    }
  };
  if (spec.left) {
    putPrefix();
    sink.Repeat(Out('0'), zeros);
    putBody();
    sink.Repeat(Out(' '), pad);
  } else if (spec.zero && zeroPadAllowed) {
    putPrefix();
    sink.Repeat(Out('0'), zeros + pad);
    putBody();
  } else {
    sink.Repeat(Out(' '), pad);
    putPrefix();
    sink.Repeat(Out('0'), zeros);
    putBody();
  }
}

template <typename Out>
void PutInteger(Sink<Out>& sink, const Spec& spec, const STR_FormatArg& a) {
  const bool isSigned = spec.conv == 'd' || spec.conv == 'i';
  const unsigned bits = spec.length == 'H' ? 8 : spec.length == 'h' ? 16 : a.bytes * 8u;
  const uint64_t mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
  bool negative = false;
  uint64_t mag;
  if (isSigned) {
    if (a.kind == Kind::Signed || spec.length == 'h' || spec.length == 'H') {
      // h and hh narrow the value to a signed short or char first.
      int64_t v = a.kind == Kind::Signed ? a.i : static_cast<int64_t>(a.u);
      if (bits == 16) v = static_cast<int16_t>(v);
      if (bits == 8) v = static_cast<int8_t>(v);
      negative = v < 0;
      mag = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    } else {
      mag = a.u;
    }
  } else {
    mag = (a.kind == Kind::Signed ? static_cast<uint64_t>(a.i) : a.u) & mask;
  }

  char digits[24];  // 22 octal digits at most
  char* end = digits + sizeof digits;
  char* first = end;
  const unsigned base = spec.conv == 'o' ? 8 : (spec.conv == 'x' || spec.conv == 'X') ? 16 : 10;
  const char* set = spec.conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  if (!(mag == 0 && spec.precision == 0)) {
    uint64_t v = mag;
    do {
      *--first = set[v % base];
      v /= base;
    } while (v);
  }
  const int64_t count = end - first;
  const char* prefix = "";
  if (isSigned) {
    if (negative) prefix = "-";
    else if (spec.plus) prefix = "+";
    else if (spec.space) prefix = " ";
  }
  if (spec.alt && base == 16 && mag != 0) prefix = spec.conv == 'X' ? "0X" : "0x";
  int64_t zeros = spec.precision > count ? spec.precision - count : 0;
  if (spec.alt && base == 8 && zeros == 0 && (count == 0 || first[0] != '0')) zeros = 1;
  PutPadded(sink, spec, prefix, zeros, first, count, spec.precision < 0);
}

// The "C" locale, so that real numbers always get '.'.
locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

template <typename Out>
void PutReal(Sink<Out>& sink, Spec spec, double v) {
  if (spec.precision > 400) spec.precision = 400;  // beyond any double's digits
  char f[16];
  int k = 0;
  f[k++] = '%';
  if (spec.plus) f[k++] = '+';
  if (spec.space) f[k++] = ' ';
  if (spec.alt) f[k++] = '#';
  k += std::snprintf(f + k, sizeof f - static_cast<size_t>(k), ".%d%c",
                     static_cast<int>(spec.precision < 0 ? 6 : spec.precision), spec.conv);
  char small[80];
  std::string large;
  const char* body = small;
  locale_t old = uselocale(CLocale());
  int n = std::snprintf(small, sizeof small, f, v);
  if (n >= static_cast<int>(sizeof small)) {
    large.resize(static_cast<size_t>(n) + 1);
    std::snprintf(large.data(), large.size(), f, v);
    body = large.data();
  }
  uselocale(old);
  if (n < 0) n = 0;
  // The sign goes before zero padding, as in C.
  char prefix[2] = "";
  if (n > 0 && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) {
    prefix[0] = body[0];
    ++body;
    --n;
  }
  const bool finite = std::isfinite(v);  // no zero padding of "inf" and "nan"
  PutPadded(sink, spec, prefix, 0, body, n, finite);
}

template <typename Out>
void PutChar(Sink<Out>& sink, const Spec& spec, const STR_FormatArg& a) {
  const uint64_t v = a.kind == Kind::Signed ? static_cast<uint64_t>(a.i) : a.u;
  std::basic_string<Out> body;
  if constexpr (std::is_same_v<Out, char>) {
    if (a.kind == Kind::Char && a.bytes == 1) body.push_back(static_cast<char>(v));  // as given
    else Encode(body, v > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(v));
  } else {
    if (v <= 0xFFFF) body.push_back(static_cast<char16_t>(v));  // also a lone surrogate unit
    else Encode(body, v > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(v));
  }
  PutPadded(sink, spec, "", 0, body.data(), static_cast<int64_t>(body.size()), false);
}

template <typename Out>
void PutString(Sink<Out>& sink, const Spec& spec, const STR_FormatArg& a, bool wantWide) {
  std::basic_string<Out> body;
  const bool isNull = (a.kind == Kind::Pointer && a.p == nullptr) ||
                      (a.kind == Kind::Wide && !a.w) || (a.kind == Kind::Narrow && !a.n);
  if (isNull) {
    const char* t = "(null)";
    body = Convert<Out>(t, -1, spec.precision);
  } else if (a.kind == Kind::Wide && wantWide) {
    body = Convert<Out>(a.w, a.length, spec.precision);
  } else if (a.kind == Kind::Narrow && !wantWide) {
    body = Convert<Out>(a.n, a.length, spec.precision);
  } else {
    PutMarker(sink, spec.conv, "type");
    return;
  }
  PutPadded(sink, spec, "", 0, body.data(), static_cast<int64_t>(body.size()), false);
}

template <typename Out>
void PutPointer(Sink<Out>& sink, const Spec& spec, const STR_FormatArg& a) {
  char digits[2 * sizeof(void*) + 1];
  std::snprintf(digits, sizeof digits, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.p)));
  PutPadded(sink, spec, "", 0, digits, static_cast<int64_t>(std::strlen(digits)), false);
}

// The argument list as the format consumes it.
struct ArgCursor {
  const STR_FormatArg* args;
  int32_t count;
  int32_t next = 0;
  const STR_FormatArg* Take() { return next < count ? &args[next++] : nullptr; }
};

// Reads one conversion's flags, width, precision and length modifier from f
// (just past the '%') into spec. Returns the conversion character, 0 at the
// end of the format; *bad is set when a '*' finds no integer argument.
template <typename Out>
Out ParseSpec(const Out*& f, ArgCursor& args, Spec* spec, bool* bad) {
  for (;; ++f) {
    if (*f == Out('-')) spec->left = true;
    else if (*f == Out('+')) spec->plus = true;
    else if (*f == Out(' ')) spec->space = true;
    else if (*f == Out('0')) spec->zero = true;
    else if (*f == Out('#')) spec->alt = true;
    else break;
  }
  // Width and precision: numbers (capped; no output is that long) or '*'.
  auto number = [&](int64_t* out) {
    int64_t v = 0;
    while (*f >= Out('0') && *f <= Out('9')) {
      if (v < 1000000000) v = v * 10 + (*f - Out('0'));
      ++f;
    }
    *out = v;
  };
  auto star = [&](int64_t* out) {
    ++f;
    const STR_FormatArg* a = args.Take();
    if (!a || !IsInteger(*a)) {
      *bad = true;
      return;
    }
    *out = a->kind == Kind::Signed ? a->i : static_cast<int64_t>(a->u > INT32_MAX ? INT32_MAX : a->u);
  };
  if (*f == Out('*')) {
    star(&spec->width);
    if (spec->width < 0) {
      spec->left = true;
      spec->width = -spec->width;
    }
  } else {
    number(&spec->width);
  }
  if (*f == Out('.')) {
    ++f;
    if (*f == Out('*')) {
      star(&spec->precision);
      if (spec->precision < 0) spec->precision = -1;
    } else {
      number(&spec->precision);
    }
  }
  // Length modifiers.
  if (*f == Out('h')) {
    ++f;
    spec->length = 'h';
    if (*f == Out('h')) {
      ++f;
      spec->length = 'H';
    }
  } else if (*f == Out('l') || *f == Out('w')) {
    ++f;
    spec->length = 'l';
    if (*f == Out('l')) {
      ++f;
      spec->length = 'W';
    }
  } else if (*f == Out('L') || *f == Out('z') || *f == Out('j') || *f == Out('t')) {
    ++f;
    spec->length = 'W';
  } else if (f[0] == Out('I') && f[1] == Out('6') && f[2] == Out('4')) {
    f += 3;
    spec->length = 'W';
  } else if (f[0] == Out('I') && f[1] == Out('3') && f[2] == Out('2')) {
    f += 3;
  }
  return *f;
}

// Writes one conversion of spec, taking its argument; a missing argument or
// one of the wrong kind leaves a marker instead.
template <typename Out>
void PutConversion(Sink<Out>& sink, const Spec& spec, ArgCursor& args) {
  const bool narrowOut = std::is_same_v<Out, char>;
  switch (spec.conv) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c':
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
    case 's': case 'S': case 'p': break;
    default:
      PutMarker(sink, spec.conv, "format");
      return;
  }
  const STR_FormatArg* a = args.Take();
  if (!a) {
    PutMarker(sink, spec.conv, "missing");
    return;
  }
  switch (spec.conv) {
    case 'c':
      if (IsInteger(*a)) PutChar(sink, spec, *a);
      else PutMarker(sink, spec.conv, "type");
      break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
      if (a->kind == Kind::Real) PutReal(sink, spec, a->d);
      else PutMarker(sink, spec.conv, "type");
      break;
    case 's': {
      // Windows rules: the format's own width unless h (narrow) or l/w (wide).
      bool wantWide = spec.length == 'h' ? false : spec.length == 'l' ? true : !narrowOut;
      PutString(sink, spec, *a, wantWide);
      break;
    }
    case 'S': {
      bool wantWide = spec.length == 'h' ? false : spec.length == 'l' ? true : narrowOut;
      PutString(sink, spec, *a, wantWide);
      break;
    }
    case 'p':
      if (a->kind == Kind::Pointer) PutPointer(sink, spec, *a);
      else PutMarker(sink, spec.conv, "type");
      break;
    default:
      if (IsInteger(*a)) PutInteger(sink, spec, *a);
      else PutMarker(sink, spec.conv, "type");
      break;
  }
}

template <typename Out>
int32_t Format(Out* buffer, int32_t size, const Out* format, const STR_FormatArg* args,
               int32_t count) {
  if (!buffer || size <= 0) return 0;
  Sink<Out> sink{buffer, size - 1};
  ArgCursor cursor{args, count};
  for (const Out* f = format; f && *f && !sink.full;) {
    if (*f != Out('%')) {
      const Out* start = f;
      while (*f && *f != Out('%')) ++f;
      PutText(sink, start, f - start);
      continue;
    }
    ++f;
    if (*f == Out('%')) {
      sink.Put(Out('%'));
      ++f;
      continue;
    }
    Spec spec;
    bool bad = false;
    const Out c = ParseSpec(f, cursor, &spec, &bad);
    if (!c) {
      PutMarker(sink, '%', "format");
      break;
    }
    ++f;
    spec.conv = c < 0x80 ? static_cast<char>(c) : '?';
    if (bad) PutMarker(sink, spec.conv, "type");
    else PutConversion(sink, spec, cursor);
  }
  buffer[sink.len] = 0;
  return sink.len;
}

}  // namespace

int32_t STR_FormatArgsW(char16_t* buffer, int32_t size, const char16_t* format,
                        const STR_FormatArg* args, int32_t count) {
  return Format(buffer, size, format, args, count);
}

int32_t STR_FormatArgsA(char* buffer, int32_t size, const char* format, const STR_FormatArg* args,
                        int32_t count) {
  return Format(buffer, size, format, args, count);
}
