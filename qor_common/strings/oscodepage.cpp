// oscodepage.cpp: conversions between UTF-16 and code pages.
//
// Three kinds of converter:
// - single-byte pages: a 256-entry table to UTF-16 and its sorted inverse.
//   1252 is our own table; the others are built once from glibc iconv, one
//   byte at a time, so that a converter that composes characters across
//   bytes (1255, 1258) cannot change the byte-for-character mapping;
// - double-byte pages (932, 936, 949, 950): glibc iconv, with '?' for what
//   it cannot convert;
// - UTF-8 (65001): our own converter.
// Mac Roman (10000) goes through its table to 1252 (osmacroman.cpp).

#include "qor_common/strings/oscharset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr char16_t kUndefined = 0xFFFF;  // a byte the page does not define
constexpr char16_t kDefaultWide = u'?';
constexpr char kDefaultNarrow = '?';

// Code page 1252 as Windows has it: the five bytes the standard leaves
// undefined map to the C1 controls of the same value.
constexpr std::array<char16_t, 32> kWestern80 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// A character of a page and its byte, as the inverse table holds them.
struct WideByte {
  char16_t unit;
  unsigned char byte;
};

struct SingleByteTable {
  std::array<char16_t, 256> toWide{};
  std::array<WideByte, 256> fromWide{};  // the first fromCount, sorted by unit
  int fromCount = 0;

  // Usable by the compiler, so that 1252's inverse is made at build time. An
  // insertion sort keeps the lowest byte first among bytes of one unit, and
  // costs little on a page whose units mostly rise with their bytes.
  constexpr void BuildInverse() {
    fromCount = 0;
    for (int b = 0; b < 256; ++b) {
      if (toWide[b] == kUndefined) continue;
      const WideByte e{toWide[b], static_cast<unsigned char>(b)};
      int k = fromCount;
      while (k > 0 && fromWide[k - 1].unit > e.unit) {
        fromWide[k] = fromWide[k - 1];
        --k;
      }
      if (k > 0 && fromWide[k - 1].unit == e.unit) {  // a unit two bytes share
        for (int j = k; j < fromCount; ++j) fromWide[j] = fromWide[j + 1];
        continue;
      }
      fromWide[k] = e;
      ++fromCount;
    }
  }

  // The byte of `unit`, or -1 when the page lacks it.
  int ByteOf(char16_t unit) const {
    const WideByte* end = fromWide.data() + fromCount;
    const WideByte* it = std::lower_bound(fromWide.data(), end, unit,
                                          [](const WideByte& e, char16_t u) { return e.unit < u; });
    return it != end && it->unit == unit ? it->byte : -1;
  }
};

constexpr SingleByteTable MakeWesternTable() {
  SingleByteTable t;
  for (int b = 0; b < 256; ++b) t.toWide[b] = static_cast<char16_t>(b);
  for (int b = 0x80; b < 0xA0; ++b) t.toWide[b] = kWestern80[b - 0x80];
  t.BuildInverse();
  return t;
}

constexpr SingleByteTable kWesternTable = MakeWesternTable();
static_assert(kWesternTable.fromCount == 256, "1252 defines every byte, each its own unit");

const SingleByteTable& WesternTable() { return kWesternTable; }

bool IsDoubleBytePage(int codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// The glibc iconv name of a code page; empty when we know of none.
std::string IconvName(int codePage) {
  switch (codePage) {
    case 10007: return "MAC-CYRILLIC";
    case 10029: return "MAC-CENTRALEUROPE";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    default: break;
  }
  if (codePage >= 28591 && codePage <= 28606)
    return "ISO-8859-" + std::to_string(codePage - 28590);
  if (codePage > 0 && codePage < 10000) return "CP" + std::to_string(codePage);
  return {};
}

// An open iconv descriptor, closed on every path.
struct Iconv {
  iconv_t cd;
  Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// Builds the table of a single-byte page from iconv; false when iconv does
// not know the page.
bool BuildIconvTable(const std::string& name, SingleByteTable* t) {
  Iconv conv("UTF-16LE", name.c_str());
  if (!conv.ok()) return false;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char* inp = &in;
    size_t inLeft = 1;
    unsigned char outBuf[16];
    char* outp = reinterpret_cast<char*>(outBuf);
    size_t outLeft = sizeof outBuf;
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);  // reset the state
    const size_t r = iconv(conv.cd, &inp, &inLeft, &outp, &outLeft);
    if (r != static_cast<size_t>(-1)) iconv(conv.cd, nullptr, nullptr, &outp, &outLeft);  // flush
    const size_t produced = sizeof outBuf - outLeft;
    t->toWide[b] = (r != static_cast<size_t>(-1) && produced == 2)
                       ? static_cast<char16_t>(outBuf[0] | (outBuf[1] << 8))
                       : kUndefined;
  }
  t->toWide[0] = 0;
  t->BuildInverse();
  return true;
}

// The table of a single-byte page, built at first use; null when the page
// is unknown, double-byte or UTF-8.
const SingleByteTable* SingleByteTableOf(int codePage) {
  if (codePage == kCodePageWestern) return &WesternTable();
  if (IsDoubleBytePage(codePage) || codePage == kCodePageUtf8 || codePage == kCodePageMacRoman)
    return nullptr;
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<SingleByteTable>> tables;  // null: not available
  std::lock_guard<std::mutex> lock(mutex);
  auto it = tables.find(codePage);
  if (it != tables.end()) return it->second.get();
  std::unique_ptr<SingleByteTable> table;
  const std::string name = IconvName(codePage);
  if (!name.empty()) {
    table = std::make_unique<SingleByteTable>();
    if (!BuildIconvTable(name, table.get())) table.reset();
  }
  return tables.emplace(codePage, std::move(table)).first->second.get();
}

bool DoubleBytePageAvailable(int codePage) {
  static std::mutex mutex;
  static std::map<int, bool> known;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = known.find(codePage);
  if (it != known.end()) return it->second;
  Iconv conv("UTF-16LE", IconvName(codePage).c_str());
  return known.emplace(codePage, conv.ok()).first->second;
}

size_t NarrowLength(const char* text, int32_t length) {
  if (!text) return 0;
  if (length > 0) return static_cast<size_t>(length);
  return std::strlen(text);
}

size_t WideLength(const char16_t* text, int32_t count) {
  if (!text) return 0;
  if (count > 0) return static_cast<size_t>(count);
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Double-byte text to UTF-16 through iconv; what iconv cannot convert
// becomes '?' (one per byte it skips).
std::u16string DoubleByteToWide(const char* text, size_t n, int codePage) {
  std::u16string result;
  Iconv conv("UTF-16LE", IconvName(codePage).c_str());
  if (!conv.ok()) return result;
  char* inp = const_cast<char*>(text);
  size_t inLeft = n;
  std::vector<unsigned char> buf(4 * n + 16);
  while (inLeft > 0) {
    char* outp = reinterpret_cast<char*>(buf.data());
    size_t outLeft = buf.size();
    const size_t r = iconv(conv.cd, &inp, &inLeft, &outp, &outLeft);
    const size_t produced = buf.size() - outLeft;
    for (size_t k = 0; k + 1 < produced; k += 2)
      result.push_back(static_cast<char16_t>(buf[k] | (buf[k + 1] << 8)));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ: a byte sequence the page does not define; EINVAL: a lead
    // byte cut off by the end of the text.
    result.push_back(kDefaultWide);
    ++inp;
    --inLeft;
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  }
  return result;
}

// UTF-16 to a double-byte page through iconv; characters the page lacks
// (and lone surrogates) become '?'.
std::string WideToDoubleByte(const char16_t* text, size_t n, int codePage) {
  std::string result;
  Iconv conv(IconvName(codePage).c_str(), "UTF-16LE");
  if (!conv.ok()) return result;
  std::vector<unsigned char> in(2 * n);
  for (size_t k = 0; k < n; ++k) {
    in[2 * k] = static_cast<unsigned char>(text[k] & 0xFF);
    in[2 * k + 1] = static_cast<unsigned char>(text[k] >> 8);
  }
  char* inp = reinterpret_cast<char*>(in.data());
  size_t inLeft = in.size();
  std::vector<char> buf(4 * n + 16);
  while (inLeft > 0) {
    char* outp = buf.data();
    size_t outLeft = buf.size();
    const size_t r = iconv(conv.cd, &inp, &inLeft, &outp, &outLeft);
    result.append(buf.data(), buf.size() - outLeft);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // Skip the character that failed: a surrogate pair counts as one.
    const char16_t u = static_cast<char16_t>(static_cast<unsigned char>(inp[0]) |
                                             (static_cast<unsigned char>(inp[1]) << 8));
    size_t skip = 2;
    if (u >= 0xD800 && u <= 0xDBFF && inLeft >= 4) {
      const char16_t v = static_cast<char16_t>(static_cast<unsigned char>(inp[2]) |
                                               (static_cast<unsigned char>(inp[3]) << 8));
      if (v >= 0xDC00 && v <= 0xDFFF) skip = 4;
    }
    result.push_back(kDefaultNarrow);
    inp += skip;
    inLeft -= skip;
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  }
  return result;
}

// Converts to UTF-16; false when the page cannot be converted here.
bool ToWide(const char* text, size_t n, int codePage, std::u16string* out) {
  out->clear();
  if (codePage == kCodePageUtf8) {
    *out = STR_Utf8ToU16(std::string_view(text, n));
    return true;
  }
  if (codePage == kCodePageMacRoman) {
    out->reserve(n);
    for (size_t k = 0; k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[k]);
      out->push_back(WesternTable().toWide[b < 0x80 ? b : STR_MacRomanByteToWestern(b)]);
    }
    return true;
  }
  if (IsDoubleBytePage(codePage)) {
    if (!DoubleBytePageAvailable(codePage)) return false;
    *out = DoubleByteToWide(text, n, codePage);
    return true;
  }
  const SingleByteTable* t = SingleByteTableOf(codePage);
  if (!t) return false;
  out->reserve(n);
  for (size_t k = 0; k < n; ++k) {
    const char16_t u = t->toWide[static_cast<unsigned char>(text[k])];
    out->push_back(u == kUndefined ? kDefaultWide : u);
  }
  return true;
}

bool FromWide(const char16_t* text, size_t n, int codePage, std::string* out) {
  out->clear();
  if (codePage == kCodePageUtf8) {
    *out = STR_U16ToUtf8(std::u16string_view(text, n));
    return true;
  }
  if (IsDoubleBytePage(codePage)) {
    if (!DoubleBytePageAvailable(codePage)) return false;
    *out = WideToDoubleByte(text, n, codePage);
    return true;
  }
  const SingleByteTable* t =
      codePage == kCodePageMacRoman ? &WesternTable() : SingleByteTableOf(codePage);
  if (!t) return false;
  out->reserve(n);
  for (size_t k = 0; k < n; ++k) {
    const char16_t u = text[k];
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n && text[k + 1] >= 0xDC00 && text[k + 1] <= 0xDFFF)
      ++k;  // a pair is one character, and no single-byte page has it
    const int b = t->ByteOf(u);
    unsigned char c = b < 0 ? kDefaultNarrow : static_cast<unsigned char>(b);
    if (codePage == kCodePageMacRoman && c >= 0x80) c = STR_WesternByteToMacRoman(c);
    out->push_back(static_cast<char>(c));
  }
  return true;
}

// Length of the whole characters of `s` that fit in `room` bytes.
size_t NarrowCut(const std::string& s, size_t room, int codePage) {
  if (s.size() <= room) return s.size();
  if (IsDoubleBytePage(codePage)) {
    size_t i = 0;
    while (i < s.size()) {
      const size_t k = STR_IsLeadByte(codePage, static_cast<unsigned char>(s[i])) ? 2 : 1;
      if (i + k > room) break;
      i += k;
    }
    return i;
  }
  if (codePage == kCodePageUtf8) {
    size_t i = room;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
  }
  return room;
}

// The common output rule for UTF-16 results.
int32_t PutWide(const std::u16string& s, char16_t* out, int32_t outSize) {
  if (!out || outSize <= 0) return static_cast<int32_t>(2 * s.size());
  if (outSize < 2) return 0;
  const size_t room = static_cast<size_t>(outSize / 2) - 1;
  size_t n = std::min(s.size(), room);
  if (n < s.size() && n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;  // keep pairs whole
  std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
  return static_cast<int32_t>(2 * n);
}

// The common output rule for narrow results.
int32_t PutNarrow(const std::string& s, char* out, int32_t outSize, int codePage) {
  if (!out || outSize <= 0) return static_cast<int32_t>(s.size());
  const size_t n = NarrowCut(s, static_cast<size_t>(outSize) - 1, codePage);
  std::memcpy(out, s.data(), n);
  out[n] = 0;
  return static_cast<int32_t>(n);
}

void ClearWide(char16_t* out, int32_t outSize) {
  if (out && outSize >= 2) out[0] = 0;
}

void ClearNarrow(char* out, int32_t outSize) {
  if (out && outSize >= 1) out[0] = 0;
}

// Converts with the Windows code page of `script`; disables the page when
// this system cannot convert it.
int32_t WideToScript(int script, const char16_t* text, size_t n, char* out, int32_t outSize) {
  const int codePage = STR_CodePageOfScript(script, kCodePageKindWindows);
  std::string s;
  if (codePage == kCodePageNone || !FromWide(text, n, codePage, &s)) {
    if (codePage != kCodePageNone) STR_DisableCodePage(script, kCodePageKindWindows);
    ClearNarrow(out, outSize);
    return 0;
  }
  return PutNarrow(s, out, outSize, codePage);
}

}  // namespace

bool STR_IsCodePageAvailable(int codePage) {
  if (codePage == kCodePageUtf8 || codePage == kCodePageMacRoman) return true;
  if (IsDoubleBytePage(codePage)) return DoubleBytePageAvailable(codePage);
  return SingleByteTableOf(codePage) != nullptr;
}

bool STR_IsLeadByte(int codePage, unsigned char byte) {
  switch (codePage) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
  }
}

int32_t STR_MultiByteToWide(int32_t length, char16_t* out, const char* text,
                            int32_t outSize, int codePage) {
  std::u16string s;
  if (!ToWide(text ? text : "", NarrowLength(text, length), codePage, &s)) {
    ClearWide(out, outSize);
    return 0;
  }
  return PutWide(s, out, outSize);
}

int32_t STR_WideToMultiByte(int32_t count, char* out, const char16_t* text,
                            int32_t outSize, int codePage) {
  std::string s;
  if (!FromWide(text ? text : u"", WideLength(text, count), codePage, &s)) {
    ClearNarrow(out, outSize);
    return 0;
  }
  return PutNarrow(s, out, outSize, codePage);
}

int32_t STR_AnsiToWide(char16_t* out, const char* text, int32_t length, int32_t outSize) {
  const size_t n = NarrowLength(text, length);
  int script = STR_ScriptOfCodePage(STR_GetAnsiCodePage(), kCodePageKindWindows);
  if (script == 0) script = kScriptLatinExtended;  // 1252
  const int codePage = STR_CodePageOfScript(script, kCodePageKindWindows);
  std::u16string s;
  if (n == 0 || codePage == kCodePageNone || !ToWide(text, n, codePage, &s)) {
    if (n > 0 && codePage != kCodePageNone) STR_DisableCodePage(script, kCodePageKindWindows);
    ClearWide(out, outSize);
    return 0;
  }
  return PutWide(s, out, outSize);
}

int32_t STR_WideToAnsi(const char16_t* text, char* out, int32_t outSize) {
  return STR_WideToScriptCodePage(0, text, out, outSize);
}

int32_t STR_WideToScriptCodePage(int32_t count, const char16_t* text, char* out,
                                 int32_t outSize) {
  const size_t n = WideLength(text, count);
  if (n == 0) {
    ClearNarrow(out, outSize);
    return 0;
  }
  int script = STR_ScriptOfText(text, static_cast<int32_t>(n));
  if (script == 0) script = kScriptLatinExtended;  // 1252
  return WideToScript(script, text, n, out, outSize);
}

int32_t STR_WesternToWide(char16_t* out, const char* text, int32_t length, int32_t outSize) {
  return STR_MultiByteToWide(length, out, text, outSize, kCodePageWestern);
}

int32_t STR_WideToWestern(const char16_t* text, char* out, int32_t outSize) {
  return STR_WideToMultiByte(0, out, text, outSize, kCodePageWestern);
}

int32_t STR_ShiftJisToWide(char16_t* out, const char* text, int32_t length, int32_t outSize) {
  return STR_MultiByteToWide(length, out, text, outSize, kCodePageShiftJis);
}

int32_t STR_WideToShiftJis(const char16_t* text, char* out, int32_t outSize) {
  return STR_WideToMultiByte(0, out, text, outSize, kCodePageShiftJis);
}

bool STR_DoubleByteState(int32_t lastIndex, const unsigned char* bytes) {
  if (!bytes || lastIndex < 0) return false;
  const int codePage = STR_CodePageOfScript(0, kCodePageOfKeyboard);
  int32_t i = 0;
  while (i < lastIndex) i += STR_IsLeadByte(codePage, bytes[i]) ? 2 : 1;
  return i == lastIndex && STR_IsLeadByte(codePage, bytes[lastIndex]);
}

char16_t STR_BytesToChar(char16_t* out, const unsigned char* bytes, int32_t count) {
  if (!bytes || count <= 0) return 0;
  const int codePage = STR_CodePageOfScript(0, kCodePageOfKeyboard);
  std::u16string s;
  if (!ToWide(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count), codePage, &s) ||
      s.size() != 1)
    return 0;
  if (out) *out = s[0];
  return s[0];
}
