// chooserdraw.cpp: drawing and refusals shared by the choosers.
#include "qor_common/dialog/chooserdraw.h"

#include <string>

#include "platform/window/pwcontrols.h"
#include "platform/window/pwinput.h"

// Paints solid rectangles with a brush made and deleted in each call, builds frames from four such
// fills, and answers an out-of-range field entry with a message.
void OSD_FillColor(PG_DC* dc, const Rect& r, PG_Color color) {
  PG_Brush* b = PG_CreateSolidBrush(color);
  PG_FillRect(dc, &r, b);
  PG_DeleteObject(PG_Obj(b));
}

// Right and bottom are exclusive, so with r.right at 60 the right strip covers column 59 only.
void OSD_FrameColor(PG_DC* dc, const Rect& r, PG_Color color) {
  OSD_FillColor(dc, Rect{r.top, r.left, r.top + 1, r.right}, color);
  OSD_FillColor(dc, Rect{r.bottom - 1, r.left, r.bottom, r.right}, color);
  OSD_FillColor(dc, Rect{r.top, r.left, r.bottom, r.left + 1}, color);
  OSD_FillColor(dc, Rect{r.top, r.right - 1, r.bottom, r.right}, color);
}

void OSD_RefuseField(PW_Window dialog, uint32_t id, const char16_t* title, int32_t lo,
                     int32_t hi) {
  const std::string m =
      "Please enter an integer between " + std::to_string(lo) + " and " + std::to_string(hi) + ".";
  // Copying char by char widens correctly because the message is all ASCII.
  const std::u16string text(m.begin(), m.end());
  PW_MessageBox(dialog, text.c_str(), title, PMB_OK);
  const PW_Window field = PW_GetDlgItem(dialog, id);
  PW_SetFocus(field);
  PW_SendMessage(field, PEM_SETSEL, 0, -1);
}
