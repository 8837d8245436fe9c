// osutils.h: small services of the platform layer: system information
// (version code, user name, user-interface language, system colours, the
// headless screen), debugger output, the preferences folder and the message
// filter. Local time and date arithmetic are in osdatetime.h.
//
// Everything here runs on the user-interface thread and takes no locks.
// Text is UTF-16; paths handed in and out are POSIX paths in UTF-16.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

// Capacity, in UTF-16 units including the terminator, of the text buffers
// these functions fill (user name, preferences folder).
constexpr int kOSNameChars = 256;
constexpr int kOSPathChars = 512;

// ---- platform globals -------------------------------------------------------

// Sets the globals this module owns at the very start of the program: the
// version code and the preferences folder (computed once here; every later
// OS_GetPrefsFolder returns that result). Safe to call again; it recomputes.
void OS_InitGlobals();

// ---- system information -----------------------------------------------------

// Windows-style version code. Callers test the 9x family with 0xFF00 and the
// NT family with 0xFF0000. This platform always reports 0x600000 (NT 6.1 and
// later), so every NT branch of the callers is taken.
constexpr int32_t kOSVersionNT61 = 0x600000;
int32_t OS_GetOSVersion();

// The log-on name of the effective user, at most kOSNameChars - 1 units,
// written to out (capacity kOSNameChars); "UNKNOWN" when it cannot be had.
// out must not be null.
void OS_GetUserName(char16_t* out);

// The headless screen: bits per pixel (32) and dots per inch (96). Tests and
// a display back end may change them with OS_SetScreenInfo (depth or dpi of 0
// or less keeps the current value).
int32_t OS_GetScreenDepth();
int32_t OS_GetScreenDpi();
void OS_SetScreenInfo(int32_t depth, int32_t dpi);

// Waits for ticks * 16 ms (a tick is 1/60 s rounded to 16 ms). Sleeps rather
// than spinning. 0 or less returns at once.
void OS_Delay(int32_t ticks);

// User-interface language codes.
enum : int32_t {
  kUILangGerman = 1,
  kUILangEnglish = 2,
  kUILangFrench = 3,
  kUILangItalian = 4,
  kUILangJapanese = 5,
  kUILangSpanish = 6,
  kUILangKorean = 7,
  kUILangChineseSimplified = 8,   // language ids 0x0800-0x0BFF (PRC)
  kUILangChineseTraditional = 9,  // Taiwan, Hong Kong, Singapore, Macao
  kUILangOther = -1,
};

// Language code of the user's default language, taken from the locale
// environment (LC_ALL, then LC_MESSAGES, then LANG; "C" and "POSIX" mean
// US English) unless a test has set a language id with OS_SetUILanguageId.
int32_t OS_GetUILanguage();
inline int32_t OS_GetUserLanguageCode() { return OS_GetUILanguage(); }

// Pure mappings behind OS_GetUILanguage:
// Windows language id (primary language in the low 10 bits, sublanguage
// above) to the language code of the table above.
int32_t OS_UILanguageFromLangId(uint16_t langId);
// A POSIX locale name ("de_DE.UTF-8", "zh_TW", "en", "C") to a Windows
// language id; 0 for a null, empty or unknown name.
uint16_t OS_LangIdFromLocaleName(const char* localeName);
// Default ANSI code page of a language id (1252 for western languages, 932
// Japanese, 936 simplified and 950 traditional Chinese, 949 Korean, 1250-1258
// for the other European and Middle-Eastern groups, 874 Thai); 0 when the
// language has none (Unicode-only languages).
int32_t OS_AnsiCodePageFromLangId(uint16_t langId);
// Script id (the script table of oscharset.h) whose Windows code page is
// the default ANSI code page of the keyboard language langId (0: the user's
// language, as OS_GetUILanguage finds it); 0 when no script has it. There
// is no keyboard layout apart from the locale here: a display back end that
// knows one passes its language.
int OS_GetKeyboardScript(uint16_t langId);

// Fixes the language id that OS_GetUILanguage uses (0 goes back to the
// environment). For tests.
void OS_SetUILanguageId(uint16_t langId);

// System colour by the codes of the custom controls (0 desktop, 1/18/22
// button face, 2/19 button highlight, 3 button shadow, 4 dark shadow, 5
// inactive caption, 6 active caption, 7 caption text, 8 grey text, 9
// highlight, 10 highlight text, 11 menu, 12 menu text, 13 window, 14 window
// frame, 15 window text, 16 inactive border, 17 active border, 20 tooltip
// text, 21 tooltip background). Writes red, green, blue (0-255 each) to
// rgb[0..2] and returns true; for a code above 22 or below 0, or a null rgb,
// nothing is written and the result is false. The colours are the classic
// fixed scheme: there is no desktop theme to follow.
bool OS_GetSysColor(int32_t code, int16_t rgb[3]);

// ---- debugger output --------------------------------------------------------

// Sends the text to the debugger output: standard error, as UTF-8, at most
// 8,191 bytes (cut at a character boundary), unless a sink is installed.
void OS_DebugOutput(const char16_t* text);
// Test sink: receives the UTF-16 text instead of standard error (null
// restores standard error). Returns the previous sink.
using OS_DebugOutputProc = void (*)(const char16_t* text);
OS_DebugOutputProc OS_SetDebugOutputProc(OS_DebugOutputProc proc);

// ---- message filter ---------------------------------------------------------

// Lets a message number through the message filter of integrity levels.
// This platform has no such filter: always 0, as when the function is absent.
int OS_AllowMessage(uint32_t message);
inline int Win_AllowMessage(uint32_t message) { return OS_AllowMessage(message); }

// ---- the preferences folder -------------------------------------------------

// The preferences folder, without a trailing '/', written to out (capacity
// kOSPathChars). Computed once (see OS_ComputePrefsFolder) and then copied.
// Returns false when no folder is known; out is then empty.
bool OS_GetPrefsFolder(char16_t* out);

// Computes the folder without the cache: the application-data folder
// ($XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config) plus
// "KORVATH/QorDraw". When that folder already exists, OS_ReadPrefsPath may
// redirect it; otherwise the folder chain is created (mode 0700) and used as
// it is. Returns false, with out empty, when neither variable gives a folder
// or the folder cannot be created.
bool OS_ComputePrefsFolder(char16_t* out);

// Applies "prefspath.txt" in the folder: its first line (UTF-8, at most 2,047
// bytes; a last line without a line end counts), cut of trailing blanks and
// tabs and then of one trailing '\' or '/', replaces folder when it names an
// existing folder. Otherwise folder is left as it is. folder holds a path of
// capacity kOSPathChars.
void OS_ReadPrefsPath(char16_t* folder);
