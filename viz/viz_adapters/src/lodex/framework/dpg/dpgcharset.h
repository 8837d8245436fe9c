// dpgcharset.h: languages and character sets of the texts in 3D data.
//
// Names, attributes and file names inside 3D files come in many 8-bit and
// multi-byte character sets. The framework keeps a table of sets (0-35 built
// in, 36-45 installed by name) and of 51 languages with the set each uses,
// finds the system language from LANG or the user's character-type locale,
// and converts texts between any two sets through UTF-16: ASCII,
// ISO-8859-1, Windows-1252 and UTF-8 are built in, every other set goes
// through its table files (<root>/etc/charset/<name>.m2u to UTF-16 and
// .u2m from it, root being dpgRootDir), loaded at first use and kept.
// A set without its table is converted as ISO-8859-1 after one error
// (1030-1032) per set; unmappable characters become '?'.
//
// Results that are not new copies point into two shared buffers (one wide,
// one 8-bit) that stay valid until the next conversion; a text that needs no
// conversion comes back as the same pointer.
#pragma once

#include <cstdint>

enum {
  DPG_CS_UNKNOWN = 0,
  DPG_CS_DEFAULT = 1,
  DPG_CS_UTF8 = 2,
  DPG_CS_ASCII = 3,
  DPG_CS_ISO8859_1 = 4,
  DPG_CS_CP1252 = 29,
  DPG_CS_BUILT_IN = 36,  // sets 36-45 are installed by name
  DPG_CS_LIMIT = 46,
  DPG_LANGUAGES = 52,    // 0 Default and 1-51
  DPG_LANG_ENGLISH = 14,
};

// The current settings (process-wide).
struct dpgLanguageState {
  int systemLanguage;    // 0 until detected
  int selectedLanguage;  // 0 (Default) until dpgSetLanguage
  int systemCharSet;     // texts of the system, the command line and jobs
  int dataCharSet;       // texts inside the 3D data
  int outputCharSet;     // what the writers write
  int outputCharSet2;    // a second output set, changed only by dpgSetLanguage
};
extern dpgLanguageState dpgLanguages;

// The name of a set ("WIN-CP1252", ...), or null outside the table.
const char* dpgCharSetName(int set);
// The name of a language and its set.
const char* dpgLanguageName(int language);
int dpgLanguageCharSet(int language);

// Detects the system language (LANG, else the user's character-type
// locale, else English) once and the system set from it.
void dpgSystemLanguageInit();
// The language a text names (a name, a locale code such as "de_DE", "C"),
// or 0.
int dpgLanguageFromText(const char* text);
// Selects a language (outside 1-51: the system language); both output sets
// become its set and the data set follows (dpgSetDataCharSet(Default)).
void dpgSetLanguage(int language);
// The language of that name (ignoring case), else the system language.
void dpgSetLanguageByName(const char* name);
// Sets the data set; Default, unnamed or out-of-range sets mean the
// selected language's set, or the system set.
void dpgSetDataCharSet(int set);
// Selects a set by name as the data set, installing an unknown name in the
// next free place (error 1034 and Default when all are used).
void dpgInstallCharSet(const char* name);
// Sets the output set (Default or out of range: the selected language's).
void dpgSetOutputCharSet(int set);

// Writes one UTF-16 code in `set` into `out` (at least 8 bytes): the number
// of bytes, 0 for the codes 0 and U+FEFF, -1 when the set cannot write it.
int dpgCharSetEncodeChar(int set, uint16_t code, char* out);
// A text of `set` as UTF-16 (NUL-terminated, in the shared wide buffer).
const char16_t* dpgCharSetToWide(int set, const char* text, int* length);
// A text of `set` as UTF-8: the text itself when it has no byte of 0x80 or
// above or is UTF-8 already, else the shared 8-bit buffer.
const char* dpgCharSetToUtf8(int set, const char* text, int* length);
// A text of `from` written in `to`: the text itself when it needs no
// conversion, else the shared 8-bit buffer. Null for null.
const char* dpgCharSetConvert(int to, int from, const char* text, int* length);
// As dpgCharSetConvert, a new copy (dpgalloc.h); null for null.
char* dpgCharSetConvertDup(int to, int from, const char* text, int* length);
// A text of the data (in the data set, the framework's own form) written
// in `set` for a file: the text itself when it needs no conversion, else
// the shared 8-bit buffer; null for a null or empty text. Writers convert
// names and values to the output set and file names to the system set.
const char* dpgCharSetConvertOut(int set, const char* text, int* length);
// The first / last `c` in a text of the data set, stepping over the trail
// bytes of multi-byte characters; null for a null text or none found.
const char* dpgStringFindChar(const char* text, int c);
const char* dpgStringFindLastChar(const char* text, int c);

// Forgets the loaded tables, the installed sets and the errors reported
// (the root folder changed; tests).
void dpgCharSetReset();
