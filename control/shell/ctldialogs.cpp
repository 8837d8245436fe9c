// ctldialogs.cpp: the control's dialogs from its templates; the About box,
// the text prompt and the info window (ctldialogs.h).
#include "control/shell/ctldialogs.h"

#include <algorithm>
#include <cstdio>

#include "control/shell/ctldlgutil.h"
#include "platform/gdi/pgdidc.h"
#include "platform/window/pwinput.h"
#include "qor_common/dialog/dlgbox.h"
#include "qor_common/resource/osresource.h"

namespace {

// Runs the control's modal dialogs from resource templates and paints their pictures. The CTL_Run
// functions pass a template id and a dialog procedure to CTL_DialogBox, which builds the
// template's path and returns the id given to PW_EndDialog. The text prompt hands a stack record
// to its procedure as the init parameter and reads the typed text from it after the run. The
// owner-drawn pictures of the About box and the info window go through CTL_DrawPicture, which
// scales and paints pixel by pixel.
constexpr uint32_t kAboutPicture = 203, kAboutVersion = 206;
constexpr uint32_t kPromptText = 316, kPromptEdit = 311;
constexpr uint32_t kInfoPicture = 209;
constexpr int32_t kInfoBitmap = 222;
constexpr uintptr_t kInfoTimer = 1;
constexpr size_t kPromptMaxUnits = 1024;

// The low 16 bits of wParam carry the control id in a command message, so they are masked out
// before comparing and become the dialog's result.
intptr_t AboutProc(PW_Window dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case PWM_INITDIALOG:
      OSD_SetDlgItemText(dialog, kAboutVersion, CTL_AboutVersionLine());
      return 1;
    case PWM_DRAWITEM: {
      const auto* di = reinterpret_cast<const PW_DrawItemInfo*>(lParam);
      if (di->ctlId != kAboutPicture) return 0;
      CTL_DrawPicture(di->dc, kAboutPicture, di->rect, false);
      return 1;
    }
    case PWM_COMMAND:
      if ((wParam & 0xFFFF) == PW_IDOK || (wParam & 0xFFFF) == PW_IDCANCEL) {
        PW_EndDialog(dialog, static_cast<intptr_t>(wParam & 0xFFFF));
        return 1;
      }
      return 0;
    default: return 0;
  }
}

// Lives on the stack of CTL_RunGet1String for the whole modal run. The caption and prompt are
// borrowed pointers and may be null; text is filled only on OK.
struct Prompt {
  const char16_t* caption;
  const char16_t* prompt;
  std::u16string text;
};

intptr_t PromptProc(PW_Window dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The user data is set during PWM_INITDIALOG, so p may still be null for messages that come
  // earlier; the OK branch tests it for that reason.
  auto* p = reinterpret_cast<Prompt*>(PW_GetUserData(dialog));
  switch (message) {
    case PWM_INITDIALOG:
      p = reinterpret_cast<Prompt*>(lParam);
      PW_SetUserData(dialog, lParam);
      if (p->caption && *p->caption) PW_SetWindowText(dialog, p->caption);
      if (p->prompt && *p->prompt) OSD_SetDlgItemText(dialog, kPromptText, p->prompt);
      PW_SetFocus(PW_GetDlgItem(dialog, kPromptEdit));
      // Returning 0 goes with the focus set just above: in the Win32 dialog convention a nonzero
      // return lets the dialog manager choose the focus itself.
      return 0;
    case PWM_COMMAND: {
      const uint32_t id = wParam & 0xFFFF;
      if (id == PW_IDOK && p)
        p->text = OSD_DlgItemText(dialog, kPromptEdit).substr(0, kPromptMaxUnits);
      if (id == PW_IDOK || id == PW_IDCANCEL) {
        PW_EndDialog(dialog, id);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

// The picture control's procedure from before the subclassing, to which InfoPictureProc passes all
// but right-button presses. It is one variable for the process, not one for each window.
PW_WindowProc gInfoPictureProc = nullptr;

// A right-button press on the picture ends the window as a left click does.
intptr_t InfoPictureProc(PW_Window w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == PWM_RBUTTONDOWN) {
    PW_EndDialog(PW_GetParent(w), PW_IDOK);
    return 0;
  }
  return gInfoPictureProc ? gInfoPictureProc(w, message, wParam, lParam) : 0;
}

intptr_t InfoProc(PW_Window dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case PWM_INITDIALOG: {
      PW_SetTimer(dialog, kInfoTimer, kCtlInfoTimeoutMs, nullptr);
      // Mouse presses on the picture go to that control and not to the dialog, so the right button
      // needs this subclass; a left click on it comes back as a PWM_COMMAND with the picture's id.
      const PW_WindowProc old = PWC_Subclass(PW_GetDlgItem(dialog, kInfoPicture), InfoPictureProc);
      // A null result keeps the procedure saved before, so InfoPictureProc still has one to
      // forward to.
      if (old) gInfoPictureProc = old;
      return 1;
    }
    case PWM_DRAWITEM: {
      const auto* di = reinterpret_cast<const PW_DrawItemInfo*>(lParam);
      if (di->ctlId != kInfoPicture) return 0;
      // Here the picture's resource id differs from its control id, unlike in the About box, where
      // 203 serves as both.
      CTL_DrawPicture(di->dc, kInfoBitmap, di->rect, false);
      return 1;
    }
    case PWM_TIMER:
      if (wParam != kInfoTimer) return 0;
      PW_EndDialog(dialog, PW_IDOK);
      return 1;
    case PWM_LBUTTONDOWN:
    // Reached for presses on the dialog's own surface, outside the picture control.
    case PWM_RBUTTONDOWN: PW_EndDialog(dialog, PW_IDOK); return 1;
    case PWM_COMMAND: {
      const uint32_t id = wParam & 0xFFFF;
      if (id == kInfoPicture || id == PW_IDOK || id == PW_IDCANCEL) {
        PW_EndDialog(dialog, id == PW_IDCANCEL ? PW_IDCANCEL : PW_IDOK);
        return 1;
      }
      return 0;
    }
    case PWM_DESTROY: PW_KillTimer(dialog, kInfoTimer); return 0;
    default: return 0;
  }
}

}  // namespace

// ---- shared by the dialog files ----------------------------------------------------------

intptr_t CTL_DialogBox(int32_t id, uint32_t owner, PW_DialogProc proc, intptr_t param) {
  // The longest possible name, with an 11-character number, is 31 characters, so 64 bytes always
  // hold it.
  char name[64];
  std::snprintf(name, sizeof name, "dialogs/control/%d.dlg", static_cast<int>(id));
  return OSD_RunTemplateDialog(name, id, owner, proc, param);
}

void CTL_DrawPicture(PG_DC* dc, int32_t id, const Rect& r, bool icon) {
  const OSImage* image = nullptr;
  const int status = icon ? OS_LoadIconResource(&image, id) : OS_LoadPictureResource(&image, id);
  // A missing or empty image leaves the item unpainted; the size test also guards the divisions
  // below.
  if (!dc || status != 0 || !image || image->width <= 0 || image->height <= 0) return;
  const int32_t rw = r.right - r.left, rh = r.bottom - r.top;
  // Scaled down (never up) to fit, keeping its proportions.
  int32_t w = image->width, h = image->height;
  // A 400 x 200 image in a 100 x 100 box compares 40000 with 20000, so the width is the limit: h =
  // 200 * 100 / 400 = 50 and w = 100. The comparison is made in 64 bits, and max keeps a very thin
  // image at least one pixel thick.
  if (w > rw || h > rh) {
    if (static_cast<int64_t>(w) * rh > static_cast<int64_t>(h) * rw) {
      h = std::max(1, h * rw / w);
      w = rw;
    } else {
      w = std::max(1, w * rh / h);
      h = rh;
    }
  }
  // Centres the result: the 100 x 50 picture of that example starts 25 pixels below the top of the
  // box.
  const int32_t x0 = r.left + (rw - w) / 2, y0 = r.top + (rh - h) / 2;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Nearest-pixel sampling: each target pixel takes one source pixel, with no blending.
      const int32_t sx = x * image->width / w, sy = y * image->height / h;
      const uint8_t* px = image->pixels + (static_cast<size_t>(sy) * image->width + sx) * 4;
      // Alpha is a plain threshold: below half the pixel is left out and the background shows,
      // otherwise it is painted opaque. The bytes are in the order blue, green, red, alpha.
      if (px[3] < 128) continue;
      PG_Brush* b = PG_CreateSolidBrush(PG_RGB(px[2], px[1], px[0]));
      // Rect lists top before left, so the y values come first.
      const Rect dot{y0 + y, x0 + x, y0 + y + 1, x0 + x + 1};
      PG_FillRect(dc, &dot, b);
      PG_DeleteObject(reinterpret_cast<PG_Object*>(b));
    }
}

// ---- the dialogs ---------------------------------------------------------------------------

std::u16string CTL_AboutVersionLine() { return u"Tarnwick QorView 7.3 M010 (22)"; }

void CTL_RunAbout(uint32_t owner) { CTL_DialogBox(kCtlDlgAbout, owner, AboutProc, 0); }

bool CTL_RunGet1String(uint32_t owner, const char16_t* caption, const char16_t* prompt,
                       std::u16string* out) {
  Prompt p{caption, prompt, {}};
  // Cancel and a dialog that could not be made (-1) both end here, and *out keeps its old value.
  if (CTL_DialogBox(kCtlDlgGet1String, owner, PromptProc, reinterpret_cast<intptr_t>(&p)) != PW_IDOK)
    return false;
  if (out) *out = p.text;
  return true;
}

void CTL_RunInfoWindow(uint32_t owner) { CTL_DialogBox(kCtlDlgInfo, owner, InfoProc, 0); }
