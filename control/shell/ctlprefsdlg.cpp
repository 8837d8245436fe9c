// ctlprefsdlg.cpp: the viewer Preferences dialog (ctldialogs.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/shell/ctldialogs.h"
#include "control/shell/ctldlgutil.h"
#include "control/client/enginput.h"
#include "control/client/engui.h"
#include "platform/gdi/pgdidc.h"
#include "platform/window/pwinput.h"
#include "qor_common/dialog/choosers.h"
#include "qor_common/dialog/tooltip.h"

// Left to right as the dialog shows them.
const CtlToolRow kCtlToolRows[kCtlToolRowCount] = {
    {268, 2001, 3150, 1, 224, 0x1, 237, 0x10000, 254},
    {290, 2026, 3172, 2, 319, 0x40, 322, 0x400000, 325},
    {269, 2002, 3151, 1, 225, 0x2, 238, 0x20000, 255},
    {270, 2003, 3152, 1, 226, 0x4, 239, 0x40000, 256},
    {271, 2004, 3153, 1, 227, 0x8, 240, 0x80000, 257},
    {287, 2023, 3169, 2, 327, 0x8, 328, 0x80000, 329},
    {288, 2024, 3170, 2, 330, 0x10, 331, 0x100000, 332},
    {289, 2025, 3171, 2, 333, 0x20, 334, 0x200000, 335},
    {272, 2005, 3154, 1, 228, 0x10, 241, 0x100000, 259},
    {283, 2019, 3165, 1, 317, 0x8000, 320, 0x80000000, 323},
    {273, 2006, 3155, 1, 229, 0x20, 242, 0x200000, 260},
    {274, 2007, 3156, 1, 230, 0x40, 243, 0x400000, 261},
    {275, 2008, 3157, 1, 231, 0x80, 244, 0x800000, 262},
    {276, 2009, 3158, 1, 232, 0x100, 245, 0x1000000, 263},
    {277, 2010, 3159, 1, 233, 0x200, 246, 0x2000000, 264},
    {284, 2020, 3166, 2, 291, 0x1, 292, 0x10000, 293},
    {285, 2021, 3167, 2, 294, 0x2, 295, 0x20000, 296},
    {286, 2022, 3168, 2, 309, 0x4, 312, 0x40000, 315},
    {278, 2011, 3160, 1, 234, 0x400, 247, 0x4000000, 265},
    {279, 2012, 3161, 1, 302, 0x800, 303, 0x8000000, 304},
    {280, 2013, 3162, 1, 235, 0x1000, 248, 0x10000000, 266},
    {281, 2017, 3163, 1, 307, 0x2000, 310, 0x20000000, 313},
    {282, 2014, 3164, 1, 236, 0x4000, 249, 0x40000000, 267},
};

namespace {

// Runs the viewer's Preferences dialog on a copy of the preferences record. CTL_ShowPreferences
// copies the connection's record, and CTL_RunPreferences hands a Run to the dialog procedure,
// which fills the controls with Init, keeps the radio groups exclusive and reads the fields back
// with Accept on OK. Only then does the record travel back to the connection and on to the engine.
// Deleting annotations is the exception: it acts at once, whatever button closes the dialog. The
// table of tool rows links each tool's picture, radio buttons and flag bits.
constexpr double kPointsPerMm = 2.8346457;
constexpr uint32_t kTop = 250, kBottom = 251, kLeft = 252, kRight = 253, kAutoHide = 258;
constexpr uint32_t kSwatch = 219, kLineWidth = 212, kFontSize = 214, kFontName = 221;
constexpr uint32_t kAgeDays = 297, kAgeOn = 298, kAgeNever = 299, kDeleteAll = 300;
constexpr uint32_t kDefaultPrinter = 301, kAntiAliasing = 305, kProtectedNote = 336;
// 267 is also the last id in the final row of kCtlToolRows; change both together, or the warning
// about the preferences button will hang on the wrong control.
constexpr uint32_t kPrefsUnavailable = 267, kChangeFont = 222;
// The tool pictures 268 to 290 show the tool-bar tips from string 3150 on.
constexpr uint32_t kFirstToolPicture = 268, kLastToolPicture = 290, kFirstToolTipString = 3150;
// The colour chooser opens at pure red, whatever the line colour is.
constexpr OSD_Rgb kChooserStart{255, 0, 0};
// Shown in the days field when the age is never. Accept checks that field even then, so it must
// hold a number from 1 to 10000 or OK would be refused.
constexpr int32_t kShownAgeNever = 28;
// The base bit goes into each record that Accept makes, while Init does not look at it.
constexpr uint32_t kFlagsBase = 0x1000000, kFlagTop = 0x2000000, kFlagRight = 0x4000000,
                   kFlagAutoHide = 0x80000000;

const char16_t kDeleteAllQuestion[] =
    u"This command will delete all annotions and can not be undone!\nContinue?";
const char16_t kPrefsButtonWarning[] =
    u"Note: Disabling the preferences button leads into the need of scripting to open the "
    u"dialog again...";
const char16_t kTitle[] = u"Tarnwick QorView";

// The dialog's working copy; the caller's record stays untouched until the dialog ends with OK.
struct Run {
  EngPrefsRecord prefs;
  bool protectedMode;
  CtlPrefsActions actions;
};

// The radio ids of each group; a click checks one and clears the others.
std::vector<std::vector<uint32_t>> Groups() {
  // Three fixed groups and one of three radios for each of the 23 tool rows, 26 in all.
  std::vector<std::vector<uint32_t>> groups = {{kTop, kBottom}, {kLeft, kRight}, {kAgeOn, kAgeNever}};
  for (const CtlToolRow& r : kCtlToolRows) groups.push_back({r.buttonId, r.popupId, r.unavailableId});
  return groups;
}

// An id that is in no group changes nothing, so PrefsProc may pass it any click it has not handled
// itself.
void CheckInGroup(PW_Window dialog, uint32_t id) {
  for (const auto& group : Groups())
    for (uint32_t member : group)
      if (member == id)
        for (uint32_t other : group) OSD_SetDlgCheck(dialog, other, other == id);
}

// Fifteen significant digits hide binary rounding, so 2.83 is shown as "2.83" and not with a tail
// of digits.
std::u16string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", v);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// A field's number within its range; else the class library's message,
// the field focused, and false.
bool ReadNumber(PW_Window dialog, uint32_t id, double lo, double hi, bool integer, double* out) {
  const std::u16string text = OSD_DlgItemText(dialog, id);
  std::string narrow(text.begin(), text.end());
  char* end = nullptr;
  const double v = std::strtod(narrow.c_str(), &end);
  // The whole text must be a number: "12pt" stops at the p, and an empty field leaves the end
  // pointer at the start.
  const bool whole = end && end != narrow.c_str() && *end == 0;
  // The range is tested by what must hold, so a "nan" that strtod accepts fails as well.
  if (whole && (!integer || v == std::floor(v)) && v >= lo && v <= hi) {
    *out = v;
    return true;
  }
  char message[96];
  std::snprintf(message, sizeof message, integer ? "Please enter an integer between %g and %g."
                                                 : "Please enter a number between %g and %g.",
                lo, hi);
  const std::u16string m(message, message + std::char_traits<char>::length(message));
  PW_MessageBox(dialog, m.c_str(), kTitle, PMB_OK);
  const PW_Window field = PW_GetDlgItem(dialog, id);
  PW_SetFocus(field);
  // Selects the whole text, so that typing replaces the rejected value.
  PW_SendMessage(field, PEM_SETSEL, 0, -1);
  return false;
}

void Init(PW_Window dialog, const Run& run) {
  const EngPrefsRecord& p = run.prefs;
  for (const CtlToolRow& r : kCtlToolRows) {
    const uint32_t word = r.word == 1 ? p.toolsA : p.toolsB;
    // The button bit is looked at first, so a tool with both bits set shows as a button; with
    // neither bit it shows as unavailable.
    CheckInGroup(dialog, (word & r.buttonBit) ? r.buttonId
                                                : (word & r.popupBit) ? r.popupId : r.unavailableId);
  }
  // A clear flag means the opposite edge: bottom here, left on the next line.
  CheckInGroup(dialog, (p.toolFlags & kFlagTop) ? kTop : kBottom);
  CheckInGroup(dialog, (p.toolFlags & kFlagRight) ? kRight : kLeft);
  OSD_SetDlgCheck(dialog, kAutoHide, p.toolFlags & kFlagAutoHide);
  CheckInGroup(dialog, p.annotationAge == -1 ? kAgeNever : kAgeOn);
  OSD_SetDlgItemText(dialog, kAgeDays,
                     Number(p.annotationAge == -1 ? kShownAgeNever : p.annotationAge));
  OSD_SetDlgCheck(dialog, kDefaultPrinter, p.useDefaultPrinter != 0);
  OSD_SetDlgCheck(dialog, kAntiAliasing, p.antiAliasing != 0);
  PW_ShowWindow(PW_GetDlgItem(dialog, kProtectedNote), run.protectedMode);
  OSD_SetDlgItemText(dialog, kLineWidth, Number(CTL_LineWidthPoints(p.lineWidth)));
  OSD_SetDlgItemText(dialog, kFontSize, Number(p.fontSize));
  OSD_SetDlgItemText(dialog, kFontName, p.fontName);
  // Tool tips on: each tool picture names its tool.
  const PW_Window tip = OSD_CreateToolTip(dialog);
  // No text is given here: the tip asks for it with kToolTipNotify, and PrefsProc has ToolTipText
  // answer.
  for (const CtlToolRow& r : kCtlToolRows) OSD_AddTool(tip, PW_GetDlgItem(dialog, r.bitmapId), nullptr);
}

// The tip of a tool picture; other controls have none.
void ToolTipText(OSD_ToolTipNeedText* ask) {
  if (ask->code != kToolTipNeedText || ask->toolId < kFirstToolPicture ||
      ask->toolId > kLastToolPicture)
    return;
  // The string number follows the picture id, so picture 270 gives string 3152. Picture ids and
  // strings must therefore run in the same order.
  const std::u16string text = EngToolBarString(kFirstToolTipString + ask->toolId - kFirstToolPicture);
  // Leaves room for the closing null in the fixed buffer.
  const size_t n = std::min(text.size(), std::size(ask->text) - 1);
  text.copy(ask->text, n);
  ask->text[n] = 0;
}

// The font chooser, at the face and size of the fields: on OK the fields
// show the chosen face and its size in whole points.
void ChangeFont(PW_Window dialog) {
  OSD_FontChoice choice;
  choice.face = OSD_DlgItemText(dialog, kFontName);
  double size = 0;
  const std::u16string typed = OSD_DlgItemText(dialog, kFontSize);
  const std::string narrow(typed.begin(), typed.end());
  size = std::strtod(narrow.c_str(), nullptr);
  // The chooser counts in tenths of a point, so 12.5 becomes 125. An empty, unreadable or
  // out-of-range size leaves the choice's own starting size.
  if (size >= 1 && size <= 100) choice.pointSize10 = static_cast<int32_t>(size * 10);
  if (!OSD_ChooseFont(dialog, &choice)) return;
  OSD_SetDlgItemText(dialog, kFontName, choice.face);
  // Whole-number division drops the tenths, 125 giving 12, because Accept takes only whole font
  // sizes.
  OSD_SetDlgItemText(dialog, kFontSize, Number(choice.pointSize10 / 10));
}

// Reads the fields into the run's preferences; false (the dialog stays)
// when a number is out of its range.
bool Accept(PW_Window dialog, Run* run) {
  double width = 0, size = 0, days = 0;
  // All three numbers are read before the record is touched, so a refusal leaves it as it was. The
  // chain stops at the first bad field, so one message appears at a time.
  if (!ReadNumber(dialog, kLineWidth, 1, 100, false, &width) ||
      !ReadNumber(dialog, kFontSize, 1, 100, true, &size) ||
      !ReadNumber(dialog, kAgeDays, 1, 10000, true, &days))
    return false;
  EngPrefsRecord& p = run->prefs;
  // Built up from nothing, so bits that no row or checkbox here stands for are not carried over
  // from the old record.
  uint32_t w1 = 0, w2 = 0, flags = kFlagsBase;
  for (const CtlToolRow& r : kCtlToolRows) {
    uint32_t& word = r.word == 1 ? w1 : w2;
    if (OSD_IsDlgChecked(dialog, r.buttonId)) word |= r.buttonBit;
    if (OSD_IsDlgChecked(dialog, r.popupId)) word |= r.popupBit;
  }
  if (OSD_IsDlgChecked(dialog, kTop)) flags |= kFlagTop;
  if (OSD_IsDlgChecked(dialog, kRight)) flags |= kFlagRight;
  if (OSD_IsDlgChecked(dialog, kAutoHide)) flags |= kFlagAutoHide;
  p.toolsA = w1;
  p.toolsB = w2;
  p.toolFlags = flags;
  // -1 stands for never; the typed days are then discarded.
  p.annotationAge = OSD_IsDlgChecked(dialog, kAgeOn) ? static_cast<int32_t>(days) : -1;
  p.useDefaultPrinter = OSD_IsDlgChecked(dialog, kDefaultPrinter) ? 1 : 0;
  p.antiAliasing = OSD_IsDlgChecked(dialog, kAntiAliasing) ? 1 : 0;
  const std::u16string face = OSD_DlgItemText(dialog, kFontName);
  const size_t n = std::min(face.size(), std::size(p.fontName) - 1);
  std::copy(face.begin(), face.begin() + static_cast<std::ptrdiff_t>(n), p.fontName);
  p.fontName[n] = 0;
  p.fontSize = static_cast<int32_t>(size);
  // The record holds millimetres and the field points, so a field showing 2.83 is stored as about
  // 0.9984 mm.
  p.lineWidth = width / kPointsPerMm;
  return true;
}

intptr_t PrefsProc(PW_Window dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Null until PWM_INITDIALOG has stored the pointer, so the messages that need it check it first.
  auto* run = reinterpret_cast<Run*>(PW_GetUserData(dialog));
  switch (message) {
    case PWM_INITDIALOG:
      // lParam is the Run on the stack of CTL_RunPreferences, which outlives the dialog because
      // that function waits for it to end.
      PW_SetUserData(dialog, lParam);
      Init(dialog, *reinterpret_cast<Run*>(lParam));
      return 1;
    case PWM_DRAWITEM: {
      const auto* di = reinterpret_cast<const PW_DrawItemInfo*>(lParam);
      if (!run) return 0;
      if (di->ctlId == kSwatch) {
        PG_Brush* b = PG_CreateSolidBrush(PG_RGB(run->prefs.red, run->prefs.green, run->prefs.blue));
        PG_FillRect(di->dc, &di->rect, b);
        PG_DeleteObject(reinterpret_cast<PG_Object*>(b));
        return 1;
      }
      for (const CtlToolRow& r : kCtlToolRows)
        if (r.bitmapId == di->ctlId) {
          CTL_DrawPicture(di->dc, r.picture, di->rect, true);
          return 1;
        }
      return 0;
    }
    case kToolTipNotify:
      if (lParam) ToolTipText(reinterpret_cast<OSD_ToolTipNeedText*>(lParam));
      return 1;
    case PWM_COMMAND: {
      const uint32_t id = wParam & 0xFFFF;
      // The high half of wParam holds the notification and the low half the control id; anything
      // but a click, such as a change in an edit field, is left alone.
      if ((wParam >> 16) != PBN_CLICKED || !run) return 0;
      if (id == kSwatch) {
        OSD_Rgb color = kChooserStart;
        if (OSD_ChooseColor(dialog, &color)) {
          // Goes straight into the working copy, so Cancel still drops it. The repaint below leads
          // back to PWM_DRAWITEM, which paints the swatch in the new colour.
          run->prefs.red = color.red;
          run->prefs.green = color.green;
          run->prefs.blue = color.blue;
          const PW_Window swatch = PW_GetDlgItem(dialog, kSwatch);
          PW_InvalidateRect(swatch, nullptr);
          PW_UpdateWindow(swatch);
        }
        return 1;
      }
      if (id == kChangeFont) {
        ChangeFont(dialog);
        return 1;
      }
      if (id == PW_IDCANCEL) {
        PW_EndDialog(dialog, PW_IDCANCEL);
        return 1;
      }
      if (id == PW_IDOK) {
        // When a field is refused the dialog stays open for correction.
        if (Accept(dialog, run)) PW_EndDialog(dialog, PW_IDOK);
        return 1;
      }
      if (id == kDeleteAll) {
        // Happens as soon as the question is confirmed; cancelling the dialog afterwards does not
        // bring the annotations back.
        if (PW_MessageBox(dialog, kDeleteAllQuestion, kTitle, PMB_OKCANCEL) == PW_IDOK &&
            run->actions.deleteAllAnnotations)
          run->actions.deleteAllAnnotations(run->actions.context);
        return 1;
      }
      // What is left are radios, checkboxes and the like: radios get their group set here, and
      // other ids pass through unchanged.
      CheckInGroup(dialog, id);
      if (id == kPrefsUnavailable) PW_MessageBox(dialog, kPrefsButtonWarning, kTitle, PMB_ICONWARNING);
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

// Rounds to hundredths of a point: 1 mm is 2.8346457 points, times 100 rounds to 283, which gives
// 2.83.
double CTL_LineWidthPoints(double millimetres) {
  return std::round(millimetres * kPointsPerMm * 100.0) / 100.0;
}

// Returns true only for OK. With false, *prefs is exactly as the caller passed it, though a
// confirmed deletion has already run.
bool CTL_RunPreferences(uint32_t owner, EngPrefsRecord* prefs, bool protectedMode,
                        const CtlPrefsActions& actions) {
  if (!prefs) return false;
  Run run{*prefs, protectedMode, actions};
  if (CTL_DialogBox(kCtlDlgPreferences, owner, PrefsProc, reinterpret_cast<intptr_t>(&run)) !=
      PW_IDOK)
    return false;
  *prefs = run.prefs;
  return true;
}

bool CTL_ShowPreferences(EngConnection* conn, bool protectedMode, uint32_t owner) {
  if (!conn) return false;
  EngPrefsRecord prefs = conn->prefs;
  CtlPrefsActions actions;
  actions.context = conn;
  // Captures nothing and gets its connection through the context set above, so the dialog code
  // needs no knowledge of connections.
  actions.deleteAllAnnotations = [](void* c) {
    EngCmd_ClearRedliningStore(static_cast<EngConnection*>(c));
  };
  if (!CTL_RunPreferences(owner, &prefs, protectedMode, actions)) return false;
  // Stored first, because the two calls below are given only the connection and so can find the
  // new values nowhere else.
  conn->prefs = prefs;
  EngSendPreferences(conn);
  EngCreateNoteFont(conn);
  return true;
}
