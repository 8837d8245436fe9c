// colorchooser.cpp: the colour chooser (choosers.h).
#include <string>

#include "qor_common/dialog/chooserdraw.h"
#include "qor_common/dialog/choosers.h"
#include "qor_common/dialog/dlgbox.h"
#include "platform/window/pwinput.h"

// Lets the user pick a colour from preset swatches or by typing three numbers from 0 to 255.
// OSD_ChooseColor copies the caller's colour into a Run and hands its address to the dialog, where
// ColorProc keeps it as user data. A swatch click sets the Run, then the number fields; typing
// goes the other way, from the fields to the Run. Both end in Redraw, and Draw paints from the
// Run. The table's order matters, because a swatch's id less kFirstSwatch is its index here.
const OSD_Rgb kOSDBasicColors[kOSDBasicColorCount] = {
    {255, 128, 128}, {255, 255, 128}, {128, 255, 128}, {0, 255, 128},
    {128, 255, 255}, {0, 128, 255},   {255, 128, 192}, {255, 128, 255},
    {255, 0, 0},     {255, 255, 0},   {128, 255, 0},   {0, 255, 64},
    {0, 255, 255},   {0, 128, 192},   {128, 128, 192}, {255, 0, 255},
    {128, 64, 64},   {255, 128, 64},  {0, 255, 0},     {0, 128, 128},
    {0, 64, 128},    {128, 128, 255}, {128, 0, 64},    {255, 0, 128},
    {128, 0, 0},     {255, 128, 0},   {0, 128, 0},     {0, 128, 64},
    {0, 0, 255},     {0, 0, 160},     {128, 0, 128},   {128, 0, 255},
    {64, 0, 0},      {128, 64, 0},    {0, 64, 0},      {0, 64, 64},
    {0, 0, 128},     {0, 0, 64},      {64, 0, 64},     {64, 0, 128},
    {0, 0, 0},       {128, 128, 0},   {128, 128, 64},  {128, 128, 128},
    {64, 128, 128},  {192, 192, 192}, {64, 64, 64},    {255, 255, 255},
};

namespace {

// These ids must match the controls in the dialog template. Swatch ids count up from 700, so id
// 708 shows entry 8, {255, 0, 0}; they must stay below kPreview.
constexpr uint32_t kFirstSwatch = 700, kPreview = 760, kRed = 761, kGreen = 762, kBlue = 763;
const char16_t kTitle[] = u"Color";

struct Run {
  OSD_Rgb color;
  bool filling = false;  // the fields are being set: their changes are ours
};

PG_Color ToColor(const OSD_Rgb& c) { return PG_RGB(c.red, c.green, c.blue); }

std::u16string Number(int v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

void Redraw(PW_Window dialog) {
  PW_InvalidateRect(PW_GetDlgItem(dialog, kPreview), nullptr);
  for (int i = 0; i < kOSDBasicColorCount; ++i)
    PW_InvalidateRect(PW_GetDlgItem(dialog, kFirstSwatch + static_cast<uint32_t>(i)), nullptr);
}

// Without the flag, each text set here could be read back half done. With 0, 0, 0 shown and {255,
// 128, 0} clicked, the new red would make ReadNumbers store {255, 0, 0}, and green would then be
// written as 0.
void ShowNumbers(PW_Window dialog, Run* run) {
  run->filling = true;
  OSD_SetDlgItemText(dialog, kRed, Number(run->color.red));
  OSD_SetDlgItemText(dialog, kGreen, Number(run->color.green));
  OSD_SetDlgItemText(dialog, kBlue, Number(run->color.blue));
  run->filling = false;
}

// The three numbers as a colour; false (with the first field that is
// wrong) when one is not a whole number from 0 to 255.
bool ReadNumbers(PW_Window dialog, OSD_Rgb* out, uint32_t* wrong) {
  int32_t v[3];
  const uint32_t ids[3] = {kRed, kGreen, kBlue};
  // The result is stored only after all three fields pass, so a failure leaves the caller's colour
  // as it was.
  for (int i = 0; i < 3; ++i)
    if (!OSD_DlgItemInteger(dialog, ids[i], 0, 255, &v[i])) {
      if (wrong) *wrong = ids[i];
      return false;
    }
  *out = OSD_Rgb{static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2])};
  return true;
}

// The id must be kPreview or a swatch's: the table index is not checked here, ColorProc does that
// first.
void Draw(const Run& run, const PW_DrawItemInfo& di) {
  if (di.ctlId == kPreview) {
    OSD_FillColor(di.dc, di.rect, ToColor(run.color));
    OSD_FrameColor(di.dc, di.rect, PG_RGB(0, 0, 0));
    return;
  }
  const OSD_Rgb& c = kOSDBasicColors[di.ctlId - kFirstSwatch];
  // The face's own grey, a sunken edge, the colour inside; the colour
  // chosen is framed in black.
  OSD_FillColor(di.dc, di.rect, PG_RGB(192, 192, 192));
  // Rect runs top, left, bottom, right. Each ring lies one unit further in: for a swatch from 0 to
  // 20 the edge spans 1 to 19 and the colour 2 to 18.
  const Rect edge{di.rect.top + 1, di.rect.left + 1, di.rect.bottom - 1, di.rect.right - 1};
  OSD_FrameColor(di.dc, edge, PG_RGB(128, 128, 128));
  OSD_FillColor(di.dc, Rect{edge.top + 1, edge.left + 1, edge.bottom - 1, edge.right - 1},
                ToColor(c));
  // The comparison is by value, so typing the numbers of a preset frames its swatch too.
  if (c == run.color) OSD_FrameColor(di.dc, di.rect, PG_RGB(0, 0, 0));
}

intptr_t ColorProc(PW_Window dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* run = reinterpret_cast<Run*>(PW_GetUserData(dialog));
  switch (message) {
    case PWM_INITDIALOG:
      run = reinterpret_cast<Run*>(lParam);
      PW_SetUserData(dialog, lParam);
      PW_EnableWindow(PW_GetDlgItem(dialog, kPreview), false);
      ShowNumbers(dialog, run);
      return 1;
    case PWM_DRAWITEM: {
      const auto* di = reinterpret_cast<const PW_DrawItemInfo*>(lParam);
      if (!run || !di || (di->ctlId != kPreview && (di->ctlId < kFirstSwatch ||
                                                    di->ctlId >= kFirstSwatch + kOSDBasicColorCount)))
        return 0;
      Draw(*run, *di);
      return 1;
    }
    case PWM_COMMAND: {
      if (!run) return 0;
      const uint32_t id = wParam & 0xFFFF, code = static_cast<uint32_t>(wParam >> 16);
      if ((id == kRed || id == kGreen || id == kBlue) && code == PEN_CHANGE) {
        // A field that is empty or out of range while the user types is passed over quietly; the
        // last valid colour stays until OK is pressed.
        if (!run->filling && ReadNumbers(dialog, &run->color, nullptr)) Redraw(dialog);
        return 1;
      }
      if (code != PBN_CLICKED) return 0;
      if (id >= kFirstSwatch && id < kFirstSwatch + kOSDBasicColorCount) {
        run->color = kOSDBasicColors[id - kFirstSwatch];
        ShowNumbers(dialog, run);
        Redraw(dialog);
        return 1;
      }
      if (id == PW_IDOK) {
        uint32_t wrong = 0;
        // OK reads the fields again, since the Run may still hold an older valid colour. A bad
        // field keeps the dialog open.
        if (ReadNumbers(dialog, &run->color, &wrong)) PW_EndDialog(dialog, PW_IDOK);
        else OSD_RefuseField(dialog, wrong, kTitle, 0, 255);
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

bool OSD_ChooseColor(PW_Window owner, OSD_Rgb* color) {
  if (!color) return false;
  // The Run lives on this stack frame, which outlasts the dialog because the call below returns
  // only with its result.
  Run run{*color};
  if (OSD_RunTemplateDialog("dialogs/270.dlg", kOSDColorChooser, owner, ColorProc,
                            reinterpret_cast<intptr_t>(&run)) != PW_IDOK)
    return false;
  *color = run.color;
  return true;
}
