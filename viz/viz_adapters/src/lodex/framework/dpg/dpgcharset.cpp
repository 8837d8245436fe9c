// Languages, character sets and conversions through UTF-16.
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"

// Converts texts between character sets by widening the source to 16-bit codes and encoding each
// code in the target, and keeps the language settings that choose the sets. CS_Widen fills gWide
// and CS_Encode writes one code; both have built-in rules for a few sets and use CS_M2u or CS_U2m,
// which load table files at first use, for the others. A conversion returns the caller's own
// pointer or a shared buffer, so a result must be copied before the next call.
// dpgSystemLanguageInit belongs before dpgSetLanguage, whose fallbacks read the system language
// and set.
dpgLanguageState dpgLanguages = {0, 0, DPG_CS_DEFAULT, DPG_CS_DEFAULT, DPG_CS_DEFAULT, DPG_CS_DEFAULT};

namespace {

constexpr int kCp1250 = 27, kCp1251 = 28, kCp1253 = 30, kCp1254 = 31, kCp1255 = 32, kCp1256 = 33,
              kCp1257 = 34, kCp1258 = 35, kCp874 = 22, kCp932 = 23, kCp936 = 24, kCp949 = 25, kCp950 = 26;

// Indexed by set number, so the order is tied to the DPG_CS_ values and the kCp constants: entry
// 23 is WIN-CP932, entry 29 WIN-CP1252. The names also become table file names in CS_ReadTable.
const char* const kBuiltInSets[DPG_CS_BUILT_IN] = {
    "Unknown",    "Default",    "UTF-8",      "ASCII",      "ISO-8859-1",  "ISO-8859-2",
    "ISO-8859-3", "ISO-8859-4", "ISO-8859-5", "ISO-8859-6", "ISO-8859-7",  "ISO-8859-8",
    "ISO-8859-9", "ISO-8859-10", "ISO-8859-11", "ISO-8859-13", "ISO-8859-14", "EUC-CN",
    "EUC-KR",     "EUC-JP",     "EUC-TW",     "VISCII",     "WIN-CP874",   "WIN-CP932",
    "WIN-CP936",  "WIN-CP949",  "WIN-CP950",  "WIN-CP1250", "WIN-CP1251",  "WIN-CP1252",
    "WIN-CP1253", "WIN-CP1254", "WIN-CP1255", "WIN-CP1256", "WIN-CP1257",  "WIN-CP1258",
};
// Slot 0 is set 36. An empty string marks a free slot.
std::string gInstalled[DPG_CS_LIMIT - DPG_CS_BUILT_IN];

struct Language {
  const char* name;
  int set;
};
// Indexed by language number. The numbers in kCodes, DPG_LANG_ENGLISH and the 8 and 9 in
// dpgLanguageFromText point into it, so a row inserted in the middle would shift their meaning.
const Language kLanguages[DPG_LANGUAGES] = {
    {"Default", DPG_CS_DEFAULT},
    {"Afrikaans", DPG_CS_CP1252},   {"Albanian", DPG_CS_CP1252},   {"Arabic", kCp1256},
    {"Basque", DPG_CS_CP1252},      {"Bulgarian", kCp1251},        {"Byelorussian", kCp1251},
    {"Catalan", DPG_CS_CP1252},     {"Chinese (simplified)", kCp936}, {"Chinese (traditional)", kCp950},
    {"Croatian", kCp1250},          {"Czech", kCp1250},            {"Danish", DPG_CS_CP1252},
    {"Dutch", DPG_CS_CP1252},       {"English", DPG_CS_CP1252},    {"Esperanto", DPG_CS_CP1252},
    {"Estonian", kCp1257},          {"Faroese", DPG_CS_CP1252},    {"Finnish", DPG_CS_CP1252},
    {"French", DPG_CS_CP1252},      {"Galician", DPG_CS_CP1252},   {"German", DPG_CS_CP1252},
    {"Greek", kCp1253},             {"Hebrew", kCp1255},           {"Hungarian", kCp1250},
    {"Icelandic", DPG_CS_CP1252},   {"Inuit", DPG_CS_CP1252},      {"Irish", DPG_CS_CP1252},
    {"Italian", DPG_CS_CP1252},     {"Japanese", kCp932},          {"Korean", kCp949},
    {"Lapp", DPG_CS_CP1252},        {"Latvian", kCp1257},          {"Lithuanian", kCp1257},
    {"Macedonian", kCp1251},        {"Maltese", DPG_CS_CP1252},    {"Norwegian", DPG_CS_CP1252},
    {"Polish", kCp1250},            {"Portuguese", DPG_CS_CP1252}, {"Romanian", kCp1250},
    {"Russian", kCp1251},           {"Serbian", kCp1250},          {"Scottish", DPG_CS_CP1252},
    {"Slovak", kCp1250},            {"Slovenian", kCp1250},        {"Spanish", DPG_CS_CP1252},
    {"Swedish", DPG_CS_CP1252},     {"Thai", kCp874},              {"Turkish", kCp1254},
    {"Ukrainian", kCp1251},         {"Vietnamese", kCp1258},       {"Welsh", DPG_CS_CP1252},
};

// Language codes, searched in this order.
const struct {
  // Two or three lower-case letters; a two-letter code matches whatever the third letter is. That
  // is why "bel" stands before "be": "bel" gives 13, while "be_BY" passes it and gives 6.
  const char* code;
  int language;
} kCodes[] = {
    {"af", 1},   {"am", 14},  {"ar", 3},   {"au", 14},  {"bel", 13}, {"be", 6},   {"bg", 5},
    {"ca", 7},   {"cht", 9},  {"chh", 9},  {"chs", 8},  {"cs", 11},  {"cy", 51},  {"cz", 11},
    {"da", 12},  {"de", 21},  {"dut", 13}, {"el", 22},  {"en", 14},  {"eo", 15},  {"es", 45},
    {"et", 16},  {"eu", 4},   {"fi", 18},  {"fo", 17},  {"fr", 19},  {"gd", 42},  {"ge", 21},
    {"gl", 20},  {"gr", 22},  {"he", 23},  {"hr", 10},  {"hu", 24},  {"ic", 25},  {"is", 25},
    {"it", 28},  {"iw", 23},  {"ja", 29},  {"jp", 29},  {"ko", 30},  {"lap", 31}, {"lt", 33},
    {"lv", 32},  {"mk", 34},  {"mt", 35},  {"nl", 13},  {"no", 36},  {"pl", 37},  {"pol", 37},
    {"por", 38}, {"pt", 38},  {"ro", 39},  {"ru", 40},  {"sch", 8},  {"sk", 43},  {"sl", 44},
    {"sp", 45},  {"sq", 2},   {"sr", 41},  {"sv", 46},  {"sw", 46},  {"tch", 9},  {"th", 47},
    {"tr", 48},  {"tu", 48},  {"uk", 49},  {"us", 14},  {"vi", 50},  {"zht", 9},  {"zhh", 9},
    {"zhs", 8},
};

// Windows-1252 at 0x80-0x9F; 0 marks its five unassigned positions.
const uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The table files of a set, loaded at first use.
struct Tables {
  // Set before the first attempt and kept after a failed one, so a missing or rejected file is
  // looked for once and then not again until dpgCharSetReset.
  bool m2uTried = false, u2mTried = false;
  std::vector<uint16_t> m2u;  // empty: none
  // Bytes below 0x80 that the m2u table reads as another character (VISCII
  // puts six Vietnamese letters on control positions): texts holding them
  // need converting although they have no high byte.
  bool lowOther[128] = {};
  bool anyLowOther = false;
  int width = 0;              // bytes per character of the u2m data
  // index maps the high byte of a code to a page number counted from 1, with 0 for no page. data
  // holds 256 cells of width bytes for each page.
  std::vector<uint8_t> index, data;
};
Tables gTables[DPG_CS_LIMIT];

// The set last reported for each kind of failed conversion.
int gReported1030 = -1, gReported1031 = -1, gReported1032 = -1;

std::u16string gWide;  // the shared wide buffer
std::string gNarrow;   // the shared 8-bit buffer

bool CS_HasName(int set) { return dpgCharSetName(set) != nullptr; }

// Reads a little-endian number; the caller must make sure that at + 3 lies inside d. The casts
// through unsigned char keep bytes of 0x80 and above from being sign-extended.
uint32_t CS_U32(const std::string& d, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(d[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(d[at + 3])) << 24;
}

// Having no root folder, no set name or no file gives an empty string, which the size checks in
// CS_M2u and CS_U2m then turn down. Both heap blocks, root and data, are released here.
std::string CS_ReadTable(int set, const char* extension) {
  char* root = dpgRootDir();
  if (!root || !CS_HasName(set)) {
    free(root);
    return std::string();
  }
  std::string path = std::string(root) + "/etc/charset/" + dpgCharSetName(set) + extension;
  free(root);
  size_t size = 0;
  char* data = dpgFileReadAll(path.c_str(), 0, &size);
  std::string out = data ? std::string(data, size) : std::string();
  free(data);
  return out;
}

// The .m2u table of a set: a wrong magic, marker or short data is no table.
const std::vector<uint16_t>* CS_M2u(int set) {
  if (set < 0 || set >= DPG_CS_LIMIT) return nullptr;
  Tables& t = gTables[set];
  if (!t.m2uTried) {
    t.m2uTried = true;
    std::string d = CS_ReadTable(set, ".m2u");
    // The size is tested first because the header takes 16 bytes: the magic in bytes 0-9, the
    // marker in byte 11 and the data length in bytes 12-15.
    if (d.size() >= 16 && d.compare(0, 10, "HN-M2U0100") == 0 && d[11] == 2) {
      uint32_t len = CS_U32(d, 12);
      // 512 bytes are 256 entries, one for each possible first byte, so CS_TableChar can look up
      // the first byte without a range test.
      if (len >= 512 && len % 2 == 0 && len <= d.size() - 16) {
        t.m2u.resize(len / 2);
        for (size_t i = 0; i < t.m2u.size(); ++i)
          t.m2u[i] = static_cast<uint16_t>(static_cast<unsigned char>(d[16 + 2 * i]) |
                                           static_cast<unsigned char>(d[17 + 2 * i]) << 8);
        for (uint16_t b = 1; b < 0x80; ++b) {
          t.lowOther[b] = t.m2u[b] != 0 && t.m2u[b] != b;
          t.anyLowOther |= t.lowOther[b];
        }
      }
    }
  }
  return t.m2u.empty() ? nullptr : &t.m2u;
}

const Tables* CS_U2m(int set) {
  if (set < 0 || set >= DPG_CS_LIMIT) return nullptr;
  Tables& t = gTables[set];
  if (!t.u2mTried) {
    t.u2mTried = true;
    std::string d = CS_ReadTable(set, ".u2m");
    // The limit of 8 on the width keeps a character within the 8-byte buffer that CS_Encode is
    // given.
    if (d.size() >= 20 && d.compare(0, 10, "HN-U2M0100") == 0 && d[11] == 1 && d[10] >= 1 && d[10] <= 8) {
      uint32_t indexLen = CS_U32(d, 12), dataLen = CS_U32(d, 16);
      // When indexLen is larger than the rest of the file, the first subtraction wraps and its
      // test passes, but the second test then fails. Both are needed to keep the two ranges inside
      // the file.
      if (indexLen <= 256 && dataLen <= d.size() - 20 - indexLen && indexLen <= d.size() - 20) {
        t.width = d[10];
        t.index.assign(d.begin() + 20, d.begin() + 20 + indexLen);
        t.data.assign(d.begin() + 20 + indexLen, d.begin() + 20 + indexLen + dataLen);
      }
    }
  }
  return t.width ? &t : nullptr;
}

// Entries 0xF000-0xF3FF are links, not characters: the low 10 bits give the page of 256 entries in
// which the next byte is looked up.
bool CS_IsLead(uint16_t entry) { return (entry & 0xFC00) == 0xF000; }

// Decodes one character of a table set at text[i] (advancing i); '?' for
// none. `missingTrail` is set when a lead byte ends the text.
uint16_t CS_TableChar(const std::vector<uint16_t>& m2u, const unsigned char* text, size_t& i,
                      bool& missingTrail) {
  uint16_t entry = m2u[text[i++]];
  int rounds = 0;
  while (CS_IsLead(entry)) {
    // The terminating NUL is not consumed, so i still points inside the text when the caller goes
    // on.
    if (!text[i]) {
      missingTrail = true;
      return '?';
    }
    // An entry of 0xF001 followed by the byte 0x40 leads to index 1 * 256 + 64 = 320.
    size_t at = static_cast<size_t>(entry & 0x3FF) * 256 + text[i++];
    // A link past the end of the table gives '?'. So does a fifth trail byte, which bounds a chain
    // of links that point back at each other.
    if (at >= m2u.size() || ++rounds > 4) return '?';
    entry = m2u[at];
  }
  return entry ? entry : '?';
}

// Writes one code in a table set; the bytes (0 when unmapped).
int CS_TableEncode(const Tables& t, uint16_t code, char* out) {
  size_t high = code >> 8;
  if (high >= t.index.size() || !t.index[high]) return 0;
  // Pages count from 1, hence the - 1. With width 2 and index[0x4E] = 3, code 0x4E2D is at 2 * (2
  // * 256 + 45) = 1114.
  size_t at = static_cast<size_t>(t.width) * ((t.index[high] - 1) * 256u + (code & 0xFF));
  if (at + t.width > t.data.size()) return 0;
  int n = 0;
  // A character shorter than the width is padded with 0 in its cell. A cell that starts with 0
  // leaves n at 0, which means unmapped.
  while (n < t.width && t.data[at + n]) {
    out[n] = static_cast<char>(t.data[at + n]);
    ++n;
  }
  return n;
}

bool CS_IsBuiltIn(int set) {
  return set == DPG_CS_DEFAULT || set == DPG_CS_UTF8 || set == DPG_CS_ASCII || set == DPG_CS_ISO8859_1 ||
         set == DPG_CS_CP1252;
}

// The table of a set whose bytes below 0x80 are not all ASCII, else null.
const Tables* CS_LowOther(int set) {
  // Built-in sets are ruled out first so that they cause no file access. CS_M2u has to run before
  // gTables is read: it checks the range of set, and loading the table is what fills anyLowOther.
  if (CS_IsBuiltIn(set) || !CS_M2u(set)) return nullptr;
  return gTables[set].anyLowOther ? &gTables[set] : nullptr;
}

// True when a text of `set` is not the same text in ASCII.
bool CS_HasHighBytes(int set, const char* text) {
  const Tables* low = CS_LowOther(set);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p >= 0x80 || (low && low->lowOther[*p])) return true;
  return false;
}

// Writes one to three bytes, which is enough for any 16-bit code: 0x20AC becomes E2 82 AC.
void CS_Utf8Append(std::string& out, uint16_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A text of `set` as UTF-16 into gWide; false when the set has no way to
// widen it (table missing): it is then widened byte by byte.
bool CS_Widen(int set, const char* text) {
  gWide.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t n = strlen(text);
  // The first 256 codes of UTF-16 are those of ISO-8859-1, so each byte is its own code. Default
  // is read the same way.
  if (set == DPG_CS_DEFAULT || set == DPG_CS_ISO8859_1) {
    for (size_t i = 0; i < n; ++i) gWide += static_cast<char16_t>(p[i]);
    return true;
  }
  if (set == DPG_CS_ASCII) {
    for (size_t i = 0; i < n; ++i) gWide += p[i] < 0x80 ? static_cast<char16_t>(p[i]) : u'?';
    return true;
  }
  if (set == DPG_CS_CP1252) {
    for (size_t i = 0; i < n; ++i) {
      uint16_t c = p[i];
      // 0x80 becomes 0x20AC, while 0x81 has a 0 in the table and becomes '?'.
      if (c >= 0x80 && c <= 0x9F) c = kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : '?';
      gWide += static_cast<char16_t>(c);
    }
    return true;
  }
  if (set == DPG_CS_UTF8) {
    for (size_t i = 0; i < n;) {
      unsigned c = p[i];
      // The number of bytes after the lead, read from its top bits. 3 stands for all longer forms
      // and -1 for a byte that cannot start a character.
      int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c >= 0xF0 ? 3 : -1);
      if (extra < 0) {  // a stray continuation byte
        gWide += u'?';
        ++i;
        continue;
      }
      if (extra == 3) {  // sequences of four bytes and more are not taken
        // One '?' replaces the whole sequence, so F0 9F 98 80 moves i by 4. The min keeps i from
        // passing the end when the sequence is cut short.
        size_t skip = c >= 0xFC ? 6 : c >= 0xF8 ? 5 : 4;
        gWide += u'?';
        i += std::min(skip, n - i);
        continue;
      }
      if (i + static_cast<size_t>(extra) >= n) {  // cut by the end of the text
        gWide += u'?';
        break;
      }
      unsigned code = extra == 0 ? c : extra == 1 ? (c & 0x1F) : (c & 0x0F);
      // Each trail byte adds six bits. E2 82 AC goes from 0x2 to 0x82 and then to 0x20AC.
      for (int k = 1; k <= extra; ++k) code = (code << 6) | (p[i + k] & 0x3F);
      gWide += static_cast<char16_t>(code);
      i += static_cast<size_t>(extra) + 1;
    }
    return true;
  }
  const std::vector<uint16_t>* m2u = CS_M2u(set);
  // gWide is filled even though the result is false, so that dpgCharSetToWide still has a text to
  // return after its error.
  if (!m2u) {
    for (size_t i = 0; i < n; ++i) gWide += static_cast<char16_t>(p[i]);
    return false;
  }
  for (size_t i = 0; i < n;) {
    bool missing = false;
    uint16_t c = CS_TableChar(*m2u, p, i, missing);
    // The flag is set only at the terminating NUL, so stopping here drops no further text. Unlike
    // errors 1030-1032, this one is not held back when the same set fails again.
    if (missing) {
      dpgError(1033, 1, "Bad \"%s\" encoded string, trail byte missing (%s)\n", dpgCharSetName(set), text);
      gWide += u'?';
      break;
    }
    gWide += static_cast<char16_t>(c);
  }
  return true;
}

const char* CS_Result(const std::string& s, int* length) {
  if (length) *length = static_cast<int>(s.size());
  return s.c_str();
}

// Writes one code in a set that has a u2m table or a built-in rule; -1
// when it cannot, -2 when the set's table is missing.
int CS_Encode(int set, uint16_t code, char* out) {
  // Zero bytes is a success, not a failure: the caller writes nothing for a NUL or a byte order
  // mark.
  if (code == 0 || code == 0xFEFF) return 0;
  // ASCII is written without the u2m table, so it survives a missing file. Refused are only the
  // codes whose byte the set's m2u table reads as another character.
  if (code < 0x80) {
    const Tables* low = CS_LowOther(set);
    if (low && low->lowOther[code]) return -1;  // that byte is another letter
    out[0] = static_cast<char>(code);
    return 1;
  }
  switch (set) {
    case DPG_CS_DEFAULT:
    case DPG_CS_ISO8859_1:
      if (code >= 0x100) return -1;
      out[0] = static_cast<char>(code);
      return 1;
    case DPG_CS_ASCII: return -1;
    case DPG_CS_CP1252:
      if (code < 0x100) {
        out[0] = static_cast<char>(code);
        return 1;
      }
      // Codes above 0xFF are searched by value: 0x20AC is found at i = 0 and written as 0x80. The
      // unassigned positions hold 0 and cannot match, since code 0 has already returned.
      for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == code) {
          out[0] = static_cast<char>(0x80 + i);
          return 1;
        }
      }
      return -1;
    case DPG_CS_UTF8: {
      std::string s;
      CS_Utf8Append(s, code);
      memcpy(out, s.data(), s.size());
      return static_cast<int>(s.size());
    }
    default: break;
  }
  const Tables* t = CS_U2m(set);
  // Kept apart from -1 so that dpgCharSetConvert can fall back to ISO-8859-1 for a missing table
  // but write '?' for a single unmapped code. dpgCharSetEncodeChar turns both into -1.
  if (!t) return -2;
  int n = CS_TableEncode(*t, code, out);
  return n > 0 ? n : -1;
}

// Only language 0 leads to the system set, because each of the languages 1-51 has a set of its own
// in kLanguages.
int CS_SelectedSet() {
  int set = kLanguages[dpgLanguages.selectedLanguage].set;
  return set == DPG_CS_DEFAULT ? dpgLanguages.systemCharSet : set;
}

// The system language as detected now (no state changed).
int CS_DetectLanguage(const char** from, std::string* source) {
  const char* lang = getenv("LANG");
  if (lang && *lang) {
    // A LANG that names no known language does not end the search; the locale is tried next.
    if (int l = dpgLanguageFromText(lang)) {
      *from = "LANG";
      *source = lang;
      return l;
    }
  }
  // The user's character-type locale, looked at without changing ours.
  locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user) {
    // Copied into a string before freelocale, after which the returned pointer may no longer be
    // used.
    std::string name = nl_langinfo_l(_NL_LOCALE_NAME(LC_CTYPE), user);
    freelocale(user);
    if (int l = dpgLanguageFromText(name.c_str())) {
      *from = "CTYPE locale";
      *source = name;
      return l;
    }
  }
  *from = nullptr;
  // The null left in *from tells dpgSystemLanguageInit that English is only the default and that
  // source was not filled.
  return DPG_LANG_ENGLISH;
}

}  // namespace

// A free slot among 36-45 also gives null, which is how dpgInstallCharSet finds a place. The
// pointer to an installed name holds until dpgCharSetReset.
const char* dpgCharSetName(int set) {
  if (set < 0 || set >= DPG_CS_LIMIT) return nullptr;
  if (set < DPG_CS_BUILT_IN) return kBuiltInSets[set];
  const std::string& name = gInstalled[set - DPG_CS_BUILT_IN];
  return name.empty() ? nullptr : name.c_str();
}

const char* dpgLanguageName(int language) {
  return language >= 0 && language < DPG_LANGUAGES ? kLanguages[language].name : nullptr;
}

int dpgLanguageCharSet(int language) {
  return language >= 0 && language < DPG_LANGUAGES ? kLanguages[language].set : DPG_CS_DEFAULT;
}

// Tries in turn the single letter C, the first four letters of a language name, the code table,
// and last a bare "ch" or "zh". "de_DE" shares its first four characters with no name, then meets
// the code "de" and gives 21, German.
int dpgLanguageFromText(const char* text) {
  if (!text || !*text) return 0;
  size_t n = strlen(text);
  if (n == 1) return (text[0] == 'c' || text[0] == 'C') ? DPG_LANG_ENGLISH : 0;
  bool hasT = strchr(text, 't') || strchr(text, 'T');
  if (n >= 4) {
    for (int l = DPG_LANGUAGES - 1; l >= 1; --l) {
      if (dpgStringCompareNoCaseN(text, kLanguages[l].name, 4) == 0) {
        // Both Chinese rows begin with the same four letters and the downward loop meets 9 first,
        // so the letter t decides: "Chinese (simplified)" has none and gives 8.
        if (l == 9 && !hasT) return 8;
        return l;
      }
    }
  }
  // The text has at least two characters here, so index 2 is at worst the terminating NUL. The
  // casts are needed because tolower is undefined for negative char values.
  char lower[3] = {static_cast<char>(tolower(static_cast<unsigned char>(text[0]))),
                   static_cast<char>(tolower(static_cast<unsigned char>(text[1]))),
                   static_cast<char>(tolower(static_cast<unsigned char>(text[2])))};
  for (const auto& c : kCodes) {
    if (c.code[0] == lower[0] && c.code[1] == lower[1] && (!c.code[2] || c.code[2] == lower[2]))
      return c.language;
  }
  if ((lower[0] == 'c' || lower[0] == 'z') && lower[1] == 'h') return hasT ? 9 : 8;
  return 0;
}

// Each part is filled only while it is unset, so a second call changes nothing and a system set
// chosen beforehand is kept. The language has to come first because the set is taken from its row.
void dpgSystemLanguageInit() {
  if (dpgLanguages.systemLanguage == 0) {
    const char* from = nullptr;
    std::string source;
    int l = CS_DetectLanguage(&from, &source);
    dpgLanguages.systemLanguage = l;
    if (from)
      dpgMonitorPrint(dpgMonitorIndex, 0x40, "Setting System Language to %d [%s] from %s [%s]\n", l,
                      kLanguages[l].name, from, source.c_str());
    else
      dpgMonitorPrint(dpgMonitorIndex, 0x40, "Setting System Language to default %d [%s]\n", l,
                      kLanguages[l].name);
  }
  if (dpgLanguages.systemCharSet == DPG_CS_DEFAULT) {
    dpgLanguages.systemCharSet = kLanguages[dpgLanguages.systemLanguage].set;
    dpgMonitorPrint(dpgMonitorIndex, 0x40, "Setting System CharSet to %d [%s]\n", dpgLanguages.systemCharSet,
                    dpgCharSetName(dpgLanguages.systemCharSet));
  }
}

void dpgSetLanguage(int language) {
  // Before dpgSystemLanguageInit the system language is 0, so this fallback selects the Default
  // row and both output sets become Default.
  if (language < 1 || language >= DPG_LANGUAGES) language = dpgLanguages.systemLanguage;
  dpgLanguages.selectedLanguage = language;
  dpgMonitorPrint(dpgMonitorIndex, 0x40, "Setting language to [%s]\n", kLanguages[language].name);
  dpgLanguages.outputCharSet = dpgLanguages.outputCharSet2 = kLanguages[language].set;
  // Has to follow the change of selectedLanguage, which CS_SelectedSet reads to resolve Default.
  dpgSetDataCharSet(DPG_CS_DEFAULT);
}

void dpgSetLanguageByName(const char* name) {
  for (int l = 1; l < DPG_LANGUAGES; ++l) {
    if (dpgStringCompareNoCase(name, kLanguages[l].name) == 0) {
      dpgSetLanguage(l);
      return;
    }
  }
  dpgSetLanguage(dpgLanguages.systemLanguage);
}

void dpgSetDataCharSet(int set) {
  // The name test makes a free slot among 36-45 fall back in the same way as Default.
  if (set == DPG_CS_DEFAULT || set >= DPG_CS_LIMIT || set < 0 || !CS_HasName(set)) set = CS_SelectedSet();
  // The detection is repeated only to word the monitor message, so it is skipped when that output
  // is off; its result is not stored.
  if (dpgMonitorOn(dpgMonitorIndex, 0x40)) {
    const char* from;
    std::string source;
    int detected = kLanguages[CS_DetectLanguage(&from, &source)].set;
    if (detected != dpgLanguages.systemCharSet)
      dpgMonitorPrint(dpgMonitorIndex, 0x40, "System CharSet overridden to %d [%s]\n",
                      dpgLanguages.systemCharSet, dpgCharSetName(dpgLanguages.systemCharSet));
  }
  dpgLanguages.dataCharSet = set;
  dpgMonitorPrint(dpgMonitorIndex, 0x40, "Setting Lodex CharSet to %d [%s]\n", set, dpgCharSetName(set));
}

// Built-in and already installed names are matched first, ignoring case, so installing a name
// again reuses its slot. The table files are not looked at here, and an unknown name is accepted
// even if it has none.
void dpgInstallCharSet(const char* name) {
  if (!name || !*name) {
    // Stored as Default itself, where dpgSetDataCharSet would resolve it to the selected
    // language's set or the system set.
    dpgLanguages.dataCharSet = DPG_CS_DEFAULT;
    return;
  }
  for (int s = 0; s < DPG_CS_LIMIT; ++s) {
    if (CS_HasName(s) && dpgStringCompareNoCase(name, dpgCharSetName(s)) == 0) {
      dpgLanguages.dataCharSet = s;
      return;
    }
  }
  for (int s = DPG_CS_BUILT_IN; s < DPG_CS_LIMIT; ++s) {
    if (!CS_HasName(s)) {
      gInstalled[s - DPG_CS_BUILT_IN] = name;
      dpgMonitorPrint(dpgMonitorIndex, 0x40, "Installing CharSet [%s] as %d\n", name, s);
      dpgLanguages.dataCharSet = s;
      return;
    }
  }
  dpgError(1034, 1, "Cannot install character set \"%s\", too many used\n", name);
  dpgLanguages.dataCharSet = DPG_CS_DEFAULT;
}

// With no language selected the fallback row is 0, so the output set becomes Default.
void dpgSetOutputCharSet(int set) {
  if (set == DPG_CS_DEFAULT || set >= DPG_CS_LIMIT || set < 0)
    set = kLanguages[dpgLanguages.selectedLanguage].set;
  dpgLanguages.outputCharSet = set;
}

int dpgCharSetEncodeChar(int set, uint16_t code, char* out) {
  int n = CS_Encode(set, code, out);
  return n == -2 ? -1 : n;
}

const char16_t* dpgCharSetToWide(int set, const char* text, int* length) {
  if (!text) text = "";
  // CS_Widen has to stand first in this test: it must run on each call to fill gWide, while the
  // remembered set only silences a repeated error.
  if (!CS_Widen(set, text) && gReported1032 != set) {
    gReported1032 = set;
    dpgError(1032, 1, "Cannot convert %s string to a Wide string\n", dpgCharSetName(set) ? dpgCharSetName(set) : "?");
  }
  if (length) *length = static_cast<int>(gWide.size());
  return gWide.c_str();
}

const char* dpgCharSetToUtf8(int set, const char* text, int* length) {
  if (!text) return nullptr;
  if (set == DPG_CS_UTF8 || !CS_HasHighBytes(set, text)) {
    if (length) *length = static_cast<int>(strlen(text));
    return text;
  }
  gNarrow.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  if (set == DPG_CS_ASCII) {
    for (; *p; ++p) gNarrow += *p < 0x80 ? static_cast<char>(*p) : '?';
    return CS_Result(gNarrow, length);
  }
  bool builtIn = set == DPG_CS_DEFAULT || set == DPG_CS_ISO8859_1 || set == DPG_CS_CP1252;
  if (!builtIn && !CS_M2u(set)) {
    if (gReported1030 != set) {
      gReported1030 = set;
      dpgError(1030, 1, "Cannot convert %s string to UTF-8\n", dpgCharSetName(set) ? dpgCharSetName(set) : "?");
    }
    // From here the text counts as ISO-8859-1, so CS_Widen takes its built-in path and each high
    // byte becomes two bytes of UTF-8: E9 gives C3 A9.
    set = DPG_CS_ISO8859_1;
  }
  CS_Widen(set, text);
  for (char16_t c : gWide) CS_Utf8Append(gNarrow, c);
  return CS_Result(gNarrow, length);
}

const char* dpgCharSetConvert(int to, int from, const char* text, int* length) {
  if (!text) return nullptr;
  if (to == DPG_CS_UTF8) return dpgCharSetToUtf8(from, text, length);
  // Both sets are asked because a byte below 0x80 can be ASCII in one set and another letter in
  // the other; the text may be returned as it is only when it is plain ASCII in both.
  if (!*text || to == from || (!CS_HasHighBytes(from, text) && !CS_HasHighBytes(to, text))) {
    if (length) *length = static_cast<int>(strlen(text));
    return text;
  }
  auto report = [&] {
    if (gReported1031 != from) {
      gReported1031 = from;
      dpgError(1031, 1, "Cannot convert %s string to %s string\n", dpgCharSetName(from) ? dpgCharSetName(from) : "?",
               dpgCharSetName(to) ? dpgCharSetName(to) : "?");
    }
  };
  // Collected apart from gNarrow, so that on this path text may itself be the result of an earlier
  // conversion and stays readable until the end.
  std::string out;
  if (!CS_Widen(from, text)) {
    report();
    // Without the source table only ASCII is kept. The bytes that CS_Widen put into gWide are not
    // used here, while dpgCharSetToUtf8 reads such bytes as ISO-8859-1.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
      out += *p < 0x80 ? static_cast<char>(*p) : '?';
    gNarrow = out;
    return CS_Result(gNarrow, length);
  }
  // The loop runs over a copy, so it does not depend on gWide staying unchanged while errors are
  // reported.
  std::u16string wide = gWide;
  for (char16_t c : wide) {
    char bytes[8];
    int n = CS_Encode(to, c, bytes);
    if (n == -2) {
      report();
      // n is set again, so a code above 0xFF, which ISO-8859-1 cannot hold, still ends as '?'
      // below.
      n = CS_Encode(DPG_CS_ISO8859_1, c, bytes);
    }
    if (n < 0) {
      out += '?';
    } else {
      out.append(bytes, static_cast<size_t>(n));
    }
  }
  gNarrow = out;
  return CS_Result(gNarrow, length);
}

char* dpgCharSetConvertDup(int to, int from, const char* text, int* length) {
  if (!text) return nullptr;
  int n = 0;
  const char* converted = dpgCharSetConvert(to, from, text, &n);
  // The size is at least 1 even for an empty text, so the request never takes dpgMalloc's null
  // result for size 0.
  char* copy = static_cast<char*>(dpgMalloc(static_cast<size_t>(n) + 1));
  memcpy(copy, converted, static_cast<size_t>(n));
  copy[n] = '\0';
  if (length) *length = n;
  return copy;
}

const char* dpgCharSetConvertOut(int set, const char* text, int* length) {
  if (!text || !*text) {
    if (length) *length = 0;
    return nullptr;
  }
  return dpgCharSetConvert(set, dpgLanguages.dataCharSet, text, length);
}

namespace {
// Steps over one character of the data set at p: the bytes it takes.
size_t CS_CharBytes(const unsigned char* p) {
  const std::vector<uint16_t>* m2u = CS_M2u(dpgLanguages.dataCharSet);
  // Without a table each byte counts as one character. That still finds ASCII characters in UTF-8,
  // where all trail bytes are 0x80 or above.
  if (!m2u) return 1;
  size_t i = 0;
  bool missing = false;
  CS_TableChar(*m2u, p, i, missing);
  return i ? i : 1;
}
}  // namespace

// With the WIN-CP932 table the bytes 83 5C are one character, so a search for a backslash (5C)
// does not stop inside it. c is compared with an unsigned byte, so a negative char value finds
// nothing, and c = 0 gives null, unlike strchr.
const char* dpgStringFindChar(const char* text, int c) {
  if (!text) return nullptr;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    if (*p == c) return reinterpret_cast<const char*>(p);
    p += CS_CharBytes(p);
  }
  return nullptr;
}

// Scans forward through the whole text and keeps the latest match, because a byte met from the end
// could not be told from a trail byte.
const char* dpgStringFindLastChar(const char* text, int c) {
  if (!text) return nullptr;
  const char* last = nullptr;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    if (*p == c) last = reinterpret_cast<const char*>(p);
    p += CS_CharBytes(p);
  }
  return last;
}

// Names and tables are cleared together: a slot reused under another name would otherwise keep the
// tables of the old set. dpgLanguages is not touched, so its data set can still be a number of
// 36-45 that no longer has a name.
void dpgCharSetReset() {
  for (Tables& t : gTables) t = Tables();
  for (std::string& s : gInstalled) s.clear();
  gReported1030 = gReported1031 = gReported1032 = -1;
}
