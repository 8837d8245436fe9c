// ctldialogs.h: the control's own dialogs: About, the viewer Preferences,
// Search with its attribute prompt, and the timed info window.
//
// Each runs modally over the owner window (0: none) from a template of the
// control's resources (resources/dialogs/control/<id>.dlg, in the
// toolkit's template format) on the window system's dialog manager, so a
// person - or a test's injected input - works it like any other dialog.
// The caller wraps the run in the container's modal state.
//
// The Preferences and Search dialogs work on copies: nothing changes until
// OK, and Cancel leaves the preferences and the view as they were.
#pragma once

#include <cstdint>
#include <string>

#include "control/client/engcmds.h"

// Template ids.
constexpr int32_t kCtlDlgAbout = 1, kCtlDlgPreferences = 228, kCtlDlgSearch = 244,
                  kCtlDlgGet1String = 245, kCtlDlgInfo = 223;

// "Tarnwick QorView 7.3 M010 (22)".
std::u16string CTL_AboutVersionLine();
void CTL_RunAbout(uint32_t owner);

// ---- Preferences ---------------------------------------------------------------------------

// One column of the tool rows: its picture control and picture, its tip
// string, the tool word (1 or 2) and the bits and radio ids of "as button"
// and "in popup menu", and the "unavailable" radio.
struct CtlToolRow {
  uint32_t bitmapId;
  int32_t picture;
  uint32_t tipString;
  int word;
  uint32_t buttonId, buttonBit, popupId, popupBit, unavailableId;
};
constexpr int kCtlToolRowCount = 23;
extern const CtlToolRow kCtlToolRows[kCtlToolRowCount];

// The line width as the dialog shows it: millimetres x 2.8346457 points,
// rounded to 2 decimals (halves away from zero).
double CTL_LineWidthPoints(double millimetres);

// What the Preferences dialog may do while it is open.
struct CtlPrefsActions {
  // "Delete all annotations", once the person confirmed it.
  void (*deleteAllAnnotations)(void* context) = nullptr;
  void* context = nullptr;
};

// Runs the dialog on *prefs; true on OK, when *prefs holds the new values
// (tool words, tool flags, redlining pen and font, annotation age, printer
// and anti-aliasing flags). protectedMode shows the note that the
// redlining tools are off.
bool CTL_RunPreferences(uint32_t owner, EngPrefsRecord* prefs, bool protectedMode,
                        const CtlPrefsActions& actions);
// The connection's preferences in the dialog; on OK they are sent to the
// engine and the note font is made anew. "Delete all annotations" clears
// the engine's redlining store.
bool CTL_ShowPreferences(EngConnection* conn, bool protectedMode, uint32_t owner);

// ---- Search --------------------------------------------------------------------------------

// The query of the dialog's two lists (what: 0 object info, 1 object id,
// 2 object name, 3 object tip, 4 object attribute, 5 text; test: the
// entry of the second list), the edit's value and the attribute name.
// Queries of the engine's evaluator get ",zoom+newHighlight)" appended.
// Empty for a combination the dialog does not offer.
std::u16string CTL_SearchQuery(int32_t what, int32_t test, const std::u16string& value,
                               const std::u16string& attribute);
// The query that removes every highlight.
constexpr char16_t kCtlClearHighlightQuery[] = u"#id(*,clearHighlight)";
// Runs the dialog; true with a non-empty query on OK.
bool CTL_RunSearch(uint32_t owner, std::u16string* query);
// The dialog, then the query highlighted in red (or the highlight removed).
bool CTL_ShowSearch(EngConnection* conn, uint32_t owner);
// The prompt for one text (at most 1,024 units); a non-empty caption or
// prompt replaces the template's. True on OK.
bool CTL_RunGet1String(uint32_t owner, const char16_t* caption, const char16_t* prompt,
                       std::u16string* out);

// ---- the info window -----------------------------------------------------------------------

// The picture that closes on any click on it, or by itself after 20 s.
constexpr uint32_t kCtlInfoTimeoutMs = 20000;
void CTL_RunInfoWindow(uint32_t owner);
