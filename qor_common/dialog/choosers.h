// choosers.h: the choosers every program of the system shares: a colour,
// a font, and a file to open or to save.
//
// Each runs modally over the owner window (0: none) from a template under
// resources/dialogs/ on the window system's dialog manager (dlgbox.h), so
// a person - or a test's injected input - works it like any other dialog.
// Each answers true only on OK and leaves what it was given unchanged
// otherwise. Numbers out of their range are refused with a message and
// the dialog stays open.
//
// The file chooser shows one folder at a time: its sub-folders ("[name]",
// with "[..]" to go up) and the files that match the chosen filter. The
// person moves between folders with the list (a double click, or Enter on
// a selected folder) and types a plain name. A typed name never leads
// anywhere else: separators, "." and ".." are refused, and a name of a
// sub-folder opens that folder; so the result is always a file in a
// folder the person opened. Hidden files (names starting with '.') are not
// listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/pwindow.h"

// Template ids.
constexpr int32_t kOSDColorChooser = 270, kOSDFontChooser = 271, kOSDFileChooser = 272;

// ---- colour -------------------------------------------------------------------------------

struct OSD_Rgb {
  uint8_t red, green, blue;
  bool operator==(const OSD_Rgb&) const = default;
};

// The basic colours, six rows of eight, left to right and top down.
constexpr int kOSDBasicColorCount = 48;
extern const OSD_Rgb kOSDBasicColors[kOSDBasicColorCount];

// Shows *color (preselected: its numbers, its preview, and its basic
// colour framed when it is one); a click on a basic colour or numbers
// typed (0 to 255) change it. On OK *color is the colour shown.
bool OSD_ChooseColor(PW_Window owner, OSD_Rgb* color);

// ---- font ---------------------------------------------------------------------------------

struct OSD_FontChoice {
  std::u16string face;
  int32_t pointSize10 = 100;  // the size in tenths of a point
  bool bold = false, italic = false;
  bool underline = false, strikeOut = false;  // the effects
};

// The face list (the faces offered, sorted as given; null: the families
// of the system's font catalogue, sorted ignoring case), the style, the
// size in points (1 to 1,638, typed or from the list of common sizes) and
// the effects, with a sample in the chosen font. A face the list lacks
// stays chosen until another is picked. On OK *choice holds what is shown
// (the size in tenths).
bool OSD_ChooseFont(PW_Window owner, OSD_FontChoice* choice,
                    const std::vector<std::u16string>* faces = nullptr);

// ---- file ---------------------------------------------------------------------------------

// Flags, with the classic values.
constexpr uint32_t OSD_FILE_OVERWRITE_PROMPT = 0x2, OSD_FILE_HIDE_READONLY = 0x4,
                   OSD_FILE_PATH_MUST_EXIST = 0x800, OSD_FILE_MUST_EXIST = 0x1000,
                   OSD_FILE_NO_READONLY_RETURN = 0x8000;

struct OSD_FileChoice {
  bool save = false;
  std::u16string title;       // "" gives "Open" or "Save As"
  // Pairs of a label and patterns ("*.a;*_rl.b"), each followed by '|':
  // "Redlining files|*_rl.qor;*_rl.qvd||". "" lists every file.
  std::u16string filter;
  std::u16string defaultExt;  // saving: added to a typed name without an extension
  std::u16string folder;      // shown first; "" or one that is no folder: the current
  std::u16string name;        // proposed in the name field
  uint32_t flags = 0;
};

// On OK *path is the chosen file's full path. Opening with
// OSD_FILE_MUST_EXIST refuses a name that does not exist; saving with
// OSD_FILE_OVERWRITE_PROMPT asks before an existing file is chosen, and
// with OSD_FILE_NO_READONLY_RETURN refuses one that cannot be written.
bool OSD_ChooseFile(PW_Window owner, const OSD_FileChoice& spec, std::u16string* path);

// A filter of the list: its label and its patterns ('*' any run, '?' one
// character, compared ignoring ASCII case).
struct OSD_FileFilter {
  std::u16string label;
  std::vector<std::u16string> patterns;
};
// The filters of a filter text; a text without any gives one filter "*"
// labelled "All files".
std::vector<OSD_FileFilter> OSD_ParseFileFilter(const std::u16string& filter);
bool OSD_FileMatches(const OSD_FileFilter& filter, const std::u16string& name);
// Whether a typed name is a plain name of the folder shown: not empty, no
// separator, not "." or "..".
bool OSD_IsPlainFileName(const std::u16string& name);
