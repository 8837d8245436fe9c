// fontchooser.cpp: the font chooser (choosers.h).
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/font/pfont.h"
#include "platform/window/pwinput.h"
#include "qor_common/dialog/chooserdraw.h"
#include "qor_common/dialog/choosers.h"
#include "qor_common/dialog/dlgbox.h"
#include "qor_common/strings/oscharset.h"

namespace {

constexpr uint32_t kFaces = 801, kBold = 802, kItalic = 803, kSize = 804, kSizes = 805,
                   kStrikeOut = 806, kUnderline = 807, kSample = 808;
// Limits in whole points, applied both while typing and on OK.
constexpr int32_t kMinPoints = 1, kMaxPoints = 1638;
// The rows of the size list follow this order, and a selected row is used directly as an index
// here.
constexpr int32_t kCommonSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
const char16_t kTitle[] = u"Font";
const char16_t kSampleText[] = u"AaBbYyZz";

// The state of one dialog run. The choice is a working copy: the controls change it, the sample is
// drawn from it, and the caller sees it only after OK.
struct Run {
  OSD_FontChoice choice;
  // In the order of the list rows, since a selected row is used as an index here.
  std::vector<std::u16string> faces;
  // True while Init writes the size field, so that the change notification is ignored. Otherwise a
  // size of 105 (10.5 points), shown as "11", would turn into 110 before anyone typed.
  bool filling = false;
};

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool SameFace(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char16_t x, char16_t y) { return Lower(x) == Lower(y); });
}

// The set removes exact duplicates but orders by code unit, which puts "arial" after "Times"; the
// second sort gives the order without regard to ASCII case.
std::vector<std::u16string> SystemFaces() {
  std::set<std::u16string> names;
  // The callback captures nothing, so the set travels through the context pointer.
  PF_EnumFontFamilies(
      [](const PF_FamilyInfo* info, void* context) {
        std::u16string name;
        // Families without a name, or whose name is not valid UTF-8, are passed over; the callback
        // still returns true for them.
        if (info && info->faceName && *info->faceName && STR_Utf8ToU16Strict(info->faceName, &name))
          static_cast<std::set<std::u16string>*>(context)->insert(name);
        return true;
      },
      &names);
  std::vector<std::u16string> out(names.begin(), names.end());
  std::sort(out.begin(), out.end(), [](const std::u16string& a, const std::u16string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return Lower(x) < Lower(y); });
  });
  return out;
}

// std::to_string gives only ASCII digits and a sign, so widening each char yields correct UTF-16.
std::u16string Number(int32_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Only marks the sample for drawing; DrawSample then reads run->choice, so the choice must be
// updated as well for the new look to appear.
void RedrawSample(PW_Window dialog) { PW_InvalidateRect(PW_GetDlgItem(dialog, kSample), nullptr); }

// Selects the entry of a list that equals text (ignoring case), scrolled
// into view; none when there is no such entry.
void SelectEntry(PW_Window list, const std::vector<std::u16string>& entries, const std::u16string& text) {
  // The first match wins when names differ only in case.
  for (size_t i = 0; i < entries.size(); ++i)
    if (SameFace(entries[i], text)) {
      PW_SendMessage(list, PLB_SETCURSEL, i, 0);
      PW_SendMessage(list, PLB_SETTOPINDEX, i, 0);
      return;
    }
  // An index of -1 clears the selection, as for a size of 13, which is not among the common ones.
  PW_SendMessage(list, PLB_SETCURSEL, static_cast<uintptr_t>(-1), 0);
}

std::vector<std::u16string> SizeTexts() {
  std::vector<std::u16string> out;
  for (int32_t s : kCommonSizes) out.push_back(Number(s));
  return out;
}

// Reads the four boxes together, so a click on one of them needs no case of its own.
void ReadChecks(PW_Window dialog, OSD_FontChoice* c) {
  c->bold = OSD_IsDlgChecked(dialog, kBold);
  c->italic = OSD_IsDlgChecked(dialog, kItalic);
  c->strikeOut = OSD_IsDlgChecked(dialog, kStrikeOut);
  c->underline = OSD_IsDlgChecked(dialog, kUnderline);
}

// Fills the controls from the choice without changing it. A face that is not in the list therefore
// stays in the choice, with no row selected, until the person picks another.
void Init(PW_Window dialog, Run* run) {
  const OSD_FontChoice& c = run->choice;
  const PW_Window faces = PW_GetDlgItem(dialog, kFaces), sizes = PW_GetDlgItem(dialog, kSizes);
  for (const std::u16string& f : run->faces)
    PW_SendMessage(faces, PLB_ADDSTRING, 0, reinterpret_cast<intptr_t>(f.c_str()));
  SelectEntry(faces, run->faces, c.face);
  const std::vector<std::u16string> sizeTexts = SizeTexts();
  for (const std::u16string& s : sizeTexts)
    PW_SendMessage(sizes, PLB_ADDSTRING, 0, reinterpret_cast<intptr_t>(s.c_str()));
  // Tenths of a point rounded to whole points: 104 gives 10 and 105 gives 11.
  const std::u16string points = Number((c.pointSize10 + 5) / 10);
  SelectEntry(sizes, sizeTexts, points);
  run->filling = true;
  OSD_SetDlgItemText(dialog, kSize, points);
  run->filling = false;
  OSD_SetDlgCheck(dialog, kBold, c.bold);
  OSD_SetDlgCheck(dialog, kItalic, c.italic);
  OSD_SetDlgCheck(dialog, kStrikeOut, c.strikeOut);
  OSD_SetDlgCheck(dialog, kUnderline, c.underline);
  PW_EnableWindow(PW_GetDlgItem(dialog, kSample), false);
}

// The sample in the chosen face, style and size (in pixels of the 96-dpi
// screen), centred and clipped to its box; the effects are drawn as lines
// since the fonts do not draw them.
void DrawSample(const Run& run, const PW_DrawItemInfo& di) {
  OSD_FillColor(di.dc, di.rect, PG_RGB(255, 255, 255));
  OSD_FrameColor(di.dc, di.rect, PG_RGB(128, 128, 128));
  const OSD_FontChoice& c = run.choice;
  PF_LogFont lf{};
  // A point is 1/72 inch and the size is in tenths, hence 96/720; adding 360 rounds to the nearest
  // pixel. 120 (12 points) gives 11880 / 720 = 16. The floor of 1 keeps a tiny size from becoming
  // a height of 0.
  lf.height = -std::max(1, (c.pointSize10 * 96 + 360) / 720);
  lf.weight = c.bold ? 700 : 400;
  lf.italic = c.italic;
  lf.charSet = PF_DEFAULT_CHARSET;
  const std::string face = STR_U16ToUtf8(c.face);
  // The copy writes no terminator. At most size - 1 bytes are taken, so the last zero of the
  // cleared struct remains and a longer name is cut.
  face.copy(lf.faceName, std::min(face.size(), sizeof lf.faceName - 1));
  PF_Font* font = PF_CreateFont(&lf);
  // Nothing has been selected into the device context yet, so leaving here needs no restoring; the
  // empty framed box stays.
  if (!font) return;
  // One pixel inside the box on every side, so that large glyphs do not paint over the frame.
  PG_Region* clip = PG_CreateRectRgn(di.rect.left + 1, di.rect.top + 1, di.rect.right - 1,
                                     di.rect.bottom - 1);
  PG_SelectClipRgn(di.dc, clip);
  PG_Object* old = PG_SelectObject(di.dc, PG_Obj(font));
  PG_SetTextColor(di.dc, PG_RGB(0, 0, 0));
  PG_SetBkMode(di.dc, PG_TRANSPARENT);
  const uint32_t align = PG_SetTextAlign(di.dc, 0);  // y is the cell's top
  const int32_t n = static_cast<int32_t>(std::char_traits<char16_t>::length(kSampleText));
  int32_t cx = 0, cy = 0;
  // Measured only after the font is selected, since the extent depends on it.
  PF_GetTextExtent(di.dc, kSampleText, n, &cx, &cy);
  // A sample wider or taller than the box starts outside it and is clipped about equally on both
  // sides, leaving its middle visible.
  const int32_t x = (di.rect.left + di.rect.right - cx) / 2, y = (di.rect.top + di.rect.bottom - cy) / 2;
  PF_TextOut(di.dc, x, y, kSampleText, n);
  // Line thickness grows with the text: a cell 32 pixels high gives 2, and small sizes keep 1.
  const int32_t thick = std::max(1, cy / 16);
  // Rect takes top, left, bottom, right. With cy = 32 the underline covers y + 28 to y + 30, and
  // the strike-out below starts at y + 16.
  if (c.underline) OSD_FillColor(di.dc, Rect{y + cy * 7 / 8, x, y + cy * 7 / 8 + thick, x + cx}, PG_RGB(0, 0, 0));
  if (c.strikeOut) OSD_FillColor(di.dc, Rect{y + cy / 2, x, y + cy / 2 + thick, x + cx}, PG_RGB(0, 0, 0));
  PG_SetTextAlign(di.dc, align);
  // The old font goes back and the clipping is lifted before the objects are deleted, so that the
  // device context never holds a deleted one.
  PG_SelectObject(di.dc, old);
  PG_SelectClipRgn(di.dc, nullptr);
  PG_DeleteObject(PG_Obj(clip));
  PG_DeleteObject(PG_Obj(font));
}

// Each control's change is written to run->choice first and the sample redrawn from it; OK reads
// the size and the check boxes once more before closing.
intptr_t FontProc(PW_Window dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* run = reinterpret_cast<Run*>(PW_GetUserData(dialog));
  switch (message) {
    case PWM_INITDIALOG:
      PW_SetUserData(dialog, lParam);
      Init(dialog, reinterpret_cast<Run*>(lParam));
      return 1;
    case PWM_DRAWITEM: {
      const auto* di = reinterpret_cast<const PW_DrawItemInfo*>(lParam);
      // Drawing is done for the sample alone; requests for other controls are reported as not
      // handled.
      if (!run || !di || di->ctlId != kSample) return 0;
      DrawSample(*run, *di);
      return 1;
    }
    case PWM_COMMAND: {
      if (!run) return 0;
      const uint32_t id = wParam & 0xFFFF, code = static_cast<uint32_t>(wParam >> 16);
      const PW_Window item = PW_GetDlgItem(dialog, id);
      if (id == kFaces && code == PLBN_SELCHANGE) {
        const intptr_t i = PW_SendMessage(item, PLB_GETCURSEL, 0, 0);
        if (i >= 0 && static_cast<size_t>(i) < run->faces.size()) run->choice.face = run->faces[static_cast<size_t>(i)];
        RedrawSample(dialog);
        return 1;
      }
      if (id == kSizes && code == PLBN_SELCHANGE) {
        const intptr_t i = PW_SendMessage(item, PLB_GETCURSEL, 0, 0);
        if (i >= 0 && static_cast<size_t>(i) < std::size(kCommonSizes))
          OSD_SetDlgItemText(dialog, kSize, Number(kCommonSizes[i]));  // the edit's change follows
        return 1;
      }
      if (id == kSize && code == PEN_CHANGE) {
        int32_t points = 0;
        // While typing, text that is no number from 1 to 1638 is passed over without an alert, and
        // the sample keeps the last good size.
        if (!run->filling && OSD_DlgItemInteger(dialog, kSize, kMinPoints, kMaxPoints, &points)) {
          run->choice.pointSize10 = points * 10;
          RedrawSample(dialog);
        }
        return 1;
      }
      if (code != PBN_CLICKED) return 0;
      if (id == kBold || id == kItalic || id == kStrikeOut || id == kUnderline) {
        ReadChecks(dialog, &run->choice);
        RedrawSample(dialog);
        return 1;
      }
      if (id == PW_IDOK) {
        int32_t points = 0;
        // The field is read again because the choice may still hold an earlier good size: after
        // "12" is changed to "abc" the choice says 120, yet OK must refuse.
        if (!OSD_DlgItemInteger(dialog, kSize, kMinPoints, kMaxPoints, &points)) {
          OSD_RefuseField(dialog, kSize, kTitle, kMinPoints, kMaxPoints);
          return 1;
        }
        run->choice.pointSize10 = points * 10;
        ReadChecks(dialog, &run->choice);
        PW_EndDialog(dialog, PW_IDOK);
        return 1;
      }
      if (id == PW_IDCANCEL) {
        PW_EndDialog(dialog, PW_IDCANCEL);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

// The choice is both the starting point and the result, and is left as it was on cancel. A null
// faces means the system's fonts; a given list is used as it is, even when empty.
bool OSD_ChooseFont(PW_Window owner, OSD_FontChoice* choice,
                    const std::vector<std::u16string>* faces) {
  if (!choice) return false;
  Run run{*choice, faces ? *faces : SystemFaces()};
  if (OSD_RunTemplateDialog("dialogs/271.dlg", kOSDFontChooser, owner, FontProc,
                            reinterpret_cast<intptr_t>(&run)) != PW_IDOK)
    return false;
  *choice = run.choice;
  return true;
}
