// osmacroman.cpp: Mac Roman text of old files, through code page 1252.
//
// Mac Roman and 1252 share 102 characters in 0x80-0xFF; the other 26 Mac
// bytes are paired with 1252 bytes that Mac Roman lacks, so the table is a
// bijection and a round trip through 1252 loses nothing.

#include "qor_common/strings/oscharset.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace {

// Mac Roman 0x80-0xFF in its older form (0xDB is the currency sign).
constexpr std::array<char16_t, 128> kMacRomanUnicode = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// The Mac bytes whose characters 1252 lacks (and 0xDB), with the 1252 byte
// each one is parked on.
constexpr std::pair<unsigned char, unsigned char> kPairs[] = {
    {0xAD, 0x80}, {0xB0, 0x81}, {0xB2, 0x8D}, {0xB3, 0x8E}, {0xB6, 0x8F}, {0xB7, 0x90},
    {0xB8, 0xDE}, {0xB9, 0xB9}, {0xBA, 0x9D}, {0xBD, 0xA6}, {0xC3, 0xB2}, {0xC5, 0xB3},
    {0xC6, 0xFE}, {0xD7, 0xBE}, {0xDA, 0xBD}, {0xDB, 0xA4}, {0xDE, 0x8A}, {0xDF, 0x9A},
    {0xF0, 0xAD}, {0xF5, 0xD0}, {0xF9, 0xBC}, {0xFA, 0xDD}, {0xFB, 0xD7}, {0xFD, 0xFD},
    {0xFE, 0xF0}, {0xFF, 0x9E},
};

struct MacTables {
  std::array<unsigned char, 128> toWestern{};
  std::array<unsigned char, 128> fromWestern{};
};

MacTables MakeTables() {
  MacTables t;
  bool paired[128] = {};
  for (auto [mac, western] : kPairs) {
    t.toWestern[mac - 0x80] = western;
    paired[mac - 0x80] = true;
  }
  // A shared character goes to the 1252 byte that holds the same character.
  for (int m = 0; m < 128; ++m) {
    if (paired[m]) continue;
    const char16_t u = kMacRomanUnicode[m];
    char narrow[4] = {};
    const char16_t wide[2] = {u, 0};
    STR_WideToMultiByte(1, narrow, wide, sizeof narrow, kCodePageWestern);
    t.toWestern[m] = static_cast<unsigned char>(narrow[0]);
  }
  for (int m = 0; m < 128; ++m) t.fromWestern[t.toWestern[m] - 0x80] = static_cast<unsigned char>(m + 0x80);
  return t;
}

const MacTables& Tables() {
  static const MacTables tables = MakeTables();
  return tables;
}

// The spelled-out form of a special Mac character; null for the others.
const char* Special(unsigned char b) {
  switch (b) {
    case 0xAA: return "(tm)";
    case 0xC9: return "...";
    case 0xD2:
    case 0xD3: return "\"";
    default: return nullptr;
  }
}

size_t MacLength(const char* text, int32_t length) {
  if (!text) return 0;
  if (length <= 0) return std::strlen(text);
  const void* zero = std::memchr(text, 0, static_cast<size_t>(length));
  return zero ? static_cast<size_t>(static_cast<const char*>(zero) - text)
              : static_cast<size_t>(length);
}

// Mac Roman to 1252 with the specials spelled out.
std::string MacToWestern(const char* text, size_t n) {
  std::string s;
  s.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[k]);
    if (const char* sp = Special(b)) s += sp;
    else s.push_back(static_cast<char>(STR_MacRomanByteToWestern(b)));
  }
  return s;
}

}  // namespace

unsigned char STR_MacRomanByteToWestern(unsigned char macByte) {
  return macByte < 0x80 ? macByte : Tables().toWestern[macByte - 0x80];
}

unsigned char STR_WesternByteToMacRoman(unsigned char westernByte) {
  return westernByte < 0x80 ? westernByte : Tables().fromWestern[westernByte - 0x80];
}

int32_t STR_MacRomanExtraBytes(const char* text, int32_t count) {
  const size_t n = MacLength(text, count);
  int32_t extra = 0;
  for (size_t k = 0; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[k]);
    if (b == 0xC9) extra += 2;
    else if (b == 0xAA) extra += 3;
  }
  return extra;
}

int32_t STR_MacRomanToWestern(const char* text, char* out, int32_t count, int32_t outSize) {
  if (!out || outSize <= 0) return 0;
  const std::string s = MacToWestern(text, MacLength(text, count));
  const size_t n = std::min(s.size(), static_cast<size_t>(outSize) - 1);
  std::memcpy(out, s.data(), n);
  out[n] = 0;
  return static_cast<int32_t>(n);
}

int32_t STR_WesternToMacRoman(const char* text, char* out, int32_t count, int32_t outSize) {
  if (!out || outSize <= 0) return 0;
  const size_t n = std::min(MacLength(text, count), static_cast<size_t>(outSize) - 1);
  for (size_t k = 0; k < n; ++k)
    out[k] = static_cast<char>(STR_WesternByteToMacRoman(static_cast<unsigned char>(text[k])));
  out[n] = 0;
  return static_cast<int32_t>(n);
}

// Straight to UTF-16: the 26 characters that 1252 lacks (infinity, not
// equal, the Greek letters...) keep their own code points, which the
// detour through the parked 1252 bytes would turn into other characters;
// the specials are spelled out as in the 8-bit forms.
int32_t STR_MacRomanToWide(int32_t length, const char* text, char16_t* out, int32_t outSize) {
  const size_t n = MacLength(text, length);
  std::u16string w;
  w.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[k]);
    if (const char* sp = Special(b)) {
      for (; *sp; ++sp) w.push_back(static_cast<char16_t>(*sp));
    } else {
      w.push_back(b < 0x80 ? char16_t{b} : kMacRomanUnicode[b - 0x80]);
    }
  }
  if (!out || outSize == 0) return static_cast<int32_t>(w.size() * 2);
  if (outSize < 2) return 0;
  const size_t kept = std::min(w.size(), static_cast<size_t>(outSize / 2 - 1));
  std::memcpy(out, w.data(), kept * sizeof(char16_t));
  out[kept] = 0;
  return static_cast<int32_t>(kept * 2);
}

int32_t STR_WideToMacRoman(char* out, const char16_t* text, int32_t outSize) {
  char western[1025];
  const int32_t n = STR_WideToWestern(text, western, sizeof western);
  if (!out) return n;
  return STR_WesternToMacRoman(western, out, n, outSize);
}
