// osutils.cpp: system information, debugger output and the preferences
// folder.
#include "base/qorassert.h"
#include "qor_common/osutils/osutils.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "qor_common/strings/oscharset.h"

namespace {

int32_t gScreenDepth = 32;
int32_t gScreenDpi = 96;
uint16_t gUILanguageId = 0;  // 0: from the environment
OS_DebugOutputProc gDebugProc = nullptr;

bool gPrefsKnown = false;
bool gPrefsComputed = false;
std::u16string gPrefsFolder;

void CopyOut(char16_t* out, const std::u16string& text, int capacity) {
  size_t n = text.size() < static_cast<size_t>(capacity - 1) ? text.size() : capacity - 1;
  // Never end on the first half of a surrogate pair.
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::memcpy(out, text.data(), n * sizeof(char16_t));
  out[n] = 0;
}

bool IsFolder(const std::string& path) {
  struct stat st{};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with the given mode for every missing component.
bool MakeFolderChain(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  std::string partial;
  size_t i = 0;
  while (i <= path.size()) {
    size_t next = path.find('/', i);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    if (!partial.empty() && !IsFolder(partial)) {
      if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
      if (!IsFolder(partial)) return false;
    }
    i = next + 1;
  }
  return true;
}

// Primary language ids of the language table.
constexpr uint16_t kLangChinese = 0x04;
constexpr uint16_t kLangGerman = 0x07;
constexpr uint16_t kLangEnglish = 0x09;
constexpr uint16_t kLangSpanish = 0x0A;
constexpr uint16_t kLangFrench = 0x0C;
constexpr uint16_t kLangItalian = 0x10;
constexpr uint16_t kLangJapanese = 0x11;
constexpr uint16_t kLangKorean = 0x12;

constexpr uint16_t MakeLangId(uint16_t primary, uint16_t sub) {
  return static_cast<uint16_t>((sub << 10) | primary);
}

// ISO 639-1 codes of the POSIX locale names to Windows primary languages.
// Languages that need their own ANSI code page are listed so that the
// keyboard script can be found; the rest default to sublanguage 1.
struct LanguageName {
  const char* iso;
  uint16_t primary;
};
constexpr LanguageName kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", kLangChinese}, {"cs", 0x05},
    {"da", 0x06}, {"de", kLangGerman}, {"el", 0x08}, {"en", kLangEnglish},
    {"es", kLangSpanish}, {"fi", 0x0B}, {"fr", kLangFrench}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", kLangItalian}, {"ja", kLangJapanese}, {"ko", kLangKorean},
    {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16},
    {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C},
    {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22},
    {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29},
    {"vi", 0x2A}, {"mk", 0x2F}, {"hi", 0x39},
};

}  // namespace

// ---- platform globals -------------------------------------------------------

void OS_InitGlobals() {
  gPrefsComputed = false;
  char16_t folder[kOSPathChars];
  OS_GetPrefsFolder(folder);
}

// ---- system information -----------------------------------------------------

int32_t OS_GetOSVersion() { return kOSVersionNT61; }

void OS_GetUserName(char16_t* out) {
  QOR_ASSERT(out);
  if (!out) return;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name && found->pw_name[0]) {
    CopyOut(out, STR_Utf8ToU16(found->pw_name), kOSNameChars);
    return;
  }
  CopyOut(out, u"UNKNOWN", kOSNameChars);
}

int32_t OS_GetScreenDepth() { return gScreenDepth; }
int32_t OS_GetScreenDpi() { return gScreenDpi; }

void OS_SetScreenInfo(int32_t depth, int32_t dpi) {
  if (depth > 0) gScreenDepth = depth;
  if (dpi > 0) gScreenDpi = dpi;
}

void OS_Delay(int32_t ticks) {
  if (ticks <= 0) return;
  timespec wait{};
  int64_t ms = static_cast<int64_t>(ticks) * 16;
  wait.tv_sec = ms / 1000;
  wait.tv_nsec = (ms % 1000) * 1000000;
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

int32_t OS_UILanguageFromLangId(uint16_t langId) {
  switch (langId & 0x3FF) {
    case kLangGerman: return kUILangGerman;
    case kLangEnglish: return kUILangEnglish;
    case kLangFrench: return kUILangFrench;
    case kLangItalian: return kUILangItalian;
    case kLangJapanese: return kUILangJapanese;
    case kLangSpanish: return kUILangSpanish;
    case kLangKorean: return kUILangKorean;
    case kLangChinese:
      return langId >= 0x0800 && langId <= 0x0BFF ? kUILangChineseSimplified
                                                   : kUILangChineseTraditional;
    default: return kUILangOther;
  }
}

uint16_t OS_LangIdFromLocaleName(const char* localeName) {
  if (!localeName || !localeName[0]) return 0;
  std::string name(localeName);
  if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0)
    return MakeLangId(kLangEnglish, 1);
  // language[_territory][.codeset][@modifier]
  size_t cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.resize(cut);
  std::string language = name.substr(0, name.find('_'));
  std::string territory = name.find('_') == std::string::npos ? "" : name.substr(name.find('_') + 1);
  for (const LanguageName& entry : kLanguages) {
    if (language != entry.iso) continue;
    if (entry.primary == kLangChinese) {
      // Sublanguages: 1 Taiwan, 2 PRC, 3 Hong Kong, 4 Singapore, 5 Macao.
      uint16_t sub = 2;
      if (territory == "TW") sub = 1;
      else if (territory == "HK") sub = 3;
      else if (territory == "SG") sub = 4;
      else if (territory == "MO") sub = 5;
      return MakeLangId(kLangChinese, sub);
    }
    return MakeLangId(entry.primary, 1);
  }
  return 0;
}

int32_t OS_AnsiCodePageFromLangId(uint16_t langId) {
  uint16_t primary = langId & 0x3FF;
  switch (primary) {
    case 0: return 0;
    case kLangJapanese: return 932;
    case kLangKorean: return 949;
    case kLangChinese: return (langId >= 0x0800 && langId <= 0x0BFF) || (langId >> 10) == 4 ? 936 : 950;
    case 0x1E: return 874;                                            // Thai
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1A: case 0x1B: case 0x1C: case 0x24:
      return 1250;                                                    // Central European
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x2F: return 1251;  // Cyrillic
    case 0x08: return 1253;                                           // Greek
    case 0x1F: return 1254;                                           // Turkish
    case 0x0D: return 1255;                                           // Hebrew
    case 0x01: case 0x20: case 0x29: return 1256;                     // Arabic script
    case 0x25: case 0x26: case 0x27: return 1257;                     // Baltic
    case 0x2A: return 1258;                                           // Vietnamese
    case 0x39: return 0;                                              // Hindi: Unicode only
    default: return 1252;
  }
}

void OS_SetUILanguageId(uint16_t langId) { gUILanguageId = langId; }

namespace {
// The user's language id: the one a test fixed, else the first locale
// variable that is set, else US English.
uint16_t UserLangId() {
  if (gUILanguageId) return gUILanguageId;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && value[0]) {
      uint16_t id = OS_LangIdFromLocaleName(value);
      return id ? id : MakeLangId(0x7F, 0);  // set but unknown: no language of the table
    }
  }
  return MakeLangId(kLangEnglish, 1);
}
}  // namespace

int32_t OS_GetUILanguage() { return OS_UILanguageFromLangId(UserLangId()); }

int OS_GetKeyboardScript(uint16_t langId) {
  int32_t codePage = OS_AnsiCodePageFromLangId(langId ? langId : UserLangId());
  return codePage ? STR_ScriptOfCodePage(codePage, kCodePageKindWindows) : 0;
}

bool OS_GetSysColor(int32_t code, int16_t rgb[3]) {
  // The classic fixed scheme, indexed by the custom controls' codes 0-22.
  static constexpr int16_t kColors[23][3] = {
      {58, 110, 165},   // 0 desktop
      {212, 208, 200},  // 1 button face
      {255, 255, 255},  // 2 button highlight
      {128, 128, 128},  // 3 button shadow
      {64, 64, 64},     // 4 3D dark shadow
      {128, 128, 128},  // 5 inactive caption
      {10, 36, 106},    // 6 active caption
      {255, 255, 255},  // 7 caption text
      {128, 128, 128},  // 8 grey text
      {10, 36, 106},    // 9 highlight
      {255, 255, 255},  // 10 highlight text
      {212, 208, 200},  // 11 menu
      {0, 0, 0},        // 12 menu text
      {255, 255, 255},  // 13 window
      {0, 0, 0},        // 14 window frame
      {0, 0, 0},        // 15 window text
      {212, 208, 200},  // 16 inactive border
      {212, 208, 200},  // 17 active border
      {212, 208, 200},  // 18 button face
      {255, 255, 255},  // 19 button highlight
      {0, 0, 0},        // 20 tooltip text
      {255, 255, 225},  // 21 tooltip background
      {212, 208, 200},  // 22 button face
  };
  if (!rgb || code < 0 || code > 22) return false;
  rgb[0] = kColors[code][0];
  rgb[1] = kColors[code][1];
  rgb[2] = kColors[code][2];
  return true;
}

// ---- debugger output --------------------------------------------------------

OS_DebugOutputProc OS_SetDebugOutputProc(OS_DebugOutputProc proc) {
  OS_DebugOutputProc previous = gDebugProc;
  gDebugProc = proc;
  return previous;
}

void OS_DebugOutput(const char16_t* text) {
  if (!text) return;
  if (gDebugProc) {
    gDebugProc(text);
    return;
  }
  char narrow[8192];
  STR_WideToUtf8(text, narrow, sizeof narrow - 1);
  std::fputs(narrow, stderr);
}

int OS_AllowMessage(uint32_t) { return kNoErr; }

// ---- the preferences folder -------------------------------------------------

void OS_ReadPrefsPath(char16_t* folder) {
  if (!folder) return;
  std::string path = OS_PathToUtf8(folder) + "/prefspath.txt";
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return;
  // The first line, read with a bound: the file is user-editable.
  char line[2048];
  size_t n = 0;
  int c;
  while (n < sizeof line - 1 && (c = std::fgetc(file)) != EOF && c != '\n' && c != '\r' && c != 0)
    line[n++] = static_cast<char>(c);
  std::fclose(file);
  while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
  // One trailing separator goes, in either spelling, but not the root's.
  if (n > 1 && (line[n - 1] == '\\' || line[n - 1] == '/')) --n;
  line[n] = 0;
  if (n == 0 || !IsFolder(line)) return;
  std::u16string redirected = STR_Utf8ToU16(line);
  if (redirected.size() >= static_cast<size_t>(kOSPathChars)) return;  // would not fit whole
  CopyOut(folder, redirected, kOSPathChars);
}

bool OS_ComputePrefsFolder(char16_t* out) {
  if (!out) return false;
  out[0] = 0;
  std::string appData;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && xdg[0] == '/') appData = xdg;
  else if (home && home[0] == '/') appData = std::string(home) + "/.config";
  else return false;
  while (appData.size() > 1 && appData.back() == '/') appData.pop_back();
  std::string prefs = appData + "/KORVATH/QorDraw";
  std::u16string wide = STR_Utf8ToU16(prefs);
  if (wide.size() >= static_cast<size_t>(kOSPathChars)) return false;
  if (IsFolder(prefs)) {
    CopyOut(out, wide, kOSPathChars);
    OS_ReadPrefsPath(out);
    return true;
  }
  // A folder made here is used as it is: a "prefspath.txt" cannot be in it.
  if (!MakeFolderChain(prefs, 0700)) return false;
  CopyOut(out, wide, kOSPathChars);
  return true;
}

bool OS_GetPrefsFolder(char16_t* out) {
  if (!gPrefsComputed) {
    char16_t folder[kOSPathChars];
    gPrefsKnown = OS_ComputePrefsFolder(folder);
    gPrefsFolder = gPrefsKnown ? folder : u"";
    gPrefsComputed = true;
  }
  if (out) CopyOut(out, gPrefsFolder, kOSPathChars);
  return gPrefsKnown;
}
