// feprefs.h: the viewer preferences and their file.
//
// The engine keeps the viewer's preferences (default tool set and tool-bar
// position, the redlining pen and font, printing, display) in one text file,
// "QorView 7.3 Preferences.prf" in the "Preferences" sub-folder of the
// preferences folder: a header line with the file version, then one
// "key: value" line per preference, '#' lines being comments. It is read
// once at start-up (per-user folder first, then the program folder) and
// written back to the per-user folder whenever a preference changes.
//
// A key missing from the file keeps the value it had before the load (its
// default at start-up), never zero: a zero "Redlining annotation age" would
// make the next connect drop every redlining annotation older than today.
//
// Numbers are read and written with '.' as the decimal point whatever the
// locale. Everything runs on the engine's UI thread.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// The engine-wide viewer preferences.
struct ViewerPrefs {
  uint32_t toolsA;            // default tool word A: bit n bar, bit n + 16 overflow
  uint32_t toolsB;            // default tool word B
  uint32_t toolFlags;         // 0x2000000 top, 0x4000000 right, 0x80000000 auto-hide redlining
  uint16_t red, green, blue;  // redlining pen and notes
  double lineWidth;           // redlining line width, millimetres
  int32_t fontSize;           // redlining font size, points
  char16_t fontName[32];      // redlining font, at most 31 units
  int32_t annotationAge;      // days; -1 keeps every annotation
  uint8_t useDefaultPrinter;
  uint8_t useLayerColor;
  int32_t objectBehavior;     // not written to the file
  uint8_t antiAliasing;
  uint8_t weqtMenu;           // set and read by the preference methods only
  double imageResolution;     // dots per inch of raster exports
  float minFramesPerSecond;
  uint8_t animationsOffOnLoad;
  uint8_t useVBO;
  uint8_t use16BitNormals;
  uint8_t openGLFor2D;        // kept beside the record, written to the file
  float hotspotFrameWidth;    // 0.001 to 1000
};

// The preferences in force (engine-wide).
ViewerPrefs* FE_GetPrefs();
// Sets the record's defaults (the viewer globals' start values).
void FE_DefaultPrefs(ViewerPrefs* prefs);

// The native format version whose high and low bytes make the file version
// written in the header line (2594 gives "10.34").
constexpr int32_t kNativeFormatVersion = 2594;

// Name of the file and of its sub-folder.
constexpr char16_t kPrefsFileName[] = u"QorView 7.3 Preferences.prf";
constexpr char16_t kPrefsSubfolder[] = u"Preferences";

// The ranges of the values a preferences file or a control may set. A value
// outside its range, or one that is no finite number, is not taken: the
// preference keeps the value it had (every control is sent these values and
// draws with them).
inline bool FE_ValidLineWidth(double mm) { return std::isfinite(mm) && mm > 0 && mm <= 100; }
inline bool FE_ValidFontSize(int64_t points) { return points >= 1 && points <= 1000; }
// Days; -1 keeps every annotation.
inline bool FE_ValidAnnotationAge(int64_t days) { return days >= -1 && days <= 36500; }
inline bool FE_ValidFramesPerSecond(double fps) {
  return std::isfinite(fps) && fps > 0 && fps <= 1000;
}
inline bool FE_ValidImageResolution(double dpi) {
  return std::isfinite(dpi) && dpi >= 1 && dpi <= 10000;
}
inline bool FE_ValidHotspotFrameWidth(double width) { return width >= 0.001 && width <= 1000; }

// Reads the file into the engine's preferences: the per-user file, else the
// program folder's. When there is none, writes the defaults to the per-user
// folder. A file that is there but cannot be used (empty, damaged, without
// its header line, unreadable, no regular file) leaves the defaults in
// force, says so in the log, and is left as it is; the next save moves the
// per-user one aside to <name>.damaged before writing. Always 0: the engine
// starts either way.
int LoadPreferences();

// Writes the engine's preferences to the per-user file: through a symbolic
// link at its name to the file the link names, into a new file renamed over
// the old one. A file the load could not use is moved aside first; a folder
// or other non-file at the name is left alone and nothing is saved. 0, or
// the status of the failed step (logged; the engine goes on).
int SavePreferences();

// Parses the text of a preferences file (ANSI, lines of any line end) into
// `prefs`: on success the record is replaced by the parsed copy, else it is
// left as it was. 0 or kErrBadHandle (no header line). Values outside their
// ranges (above) keep the record's.
int ParsePreferences(const char* text, size_t length, ViewerPrefs* prefs);

// The text SavePreferences writes for `prefs`, lines ending in `lineEnd`.
// Returns the bytes written into out (capacity bytes), or 0 when it does not
// fit.
size_t FormatPreferences(const ViewerPrefs* prefs, const char* lineEnd, char* out,
                         size_t capacity);

// The per-user file's path (UTF-8) with its folder created when missing;
// false without a preferences folder.
bool FE_PrefsFilePath(char* out, size_t capacity, bool perUser);
