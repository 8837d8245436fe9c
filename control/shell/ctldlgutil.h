// ctldlgutil.h: what the control's dialog files share (private to them).
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/pwcontrols.h"
#include "platform/window/pwdialog.h"
// The controls of the dialogs are read and set by id through the toolkit's
// OSD_DlgItemText and its kin.
#include "qor_common/dialog/dlgbox.h"

// Runs the control's template `id` modally with the procedure; -1 when the
// template is missing or the dialog cannot be made.
intptr_t CTL_DialogBox(int32_t id, uint32_t owner, PW_DialogProc proc, intptr_t param);

// Paints an image resource (icons for ids from 2000, else bitmaps) into an
// owner-drawn item's rectangle: centred, at its own size when it fits,
// else scaled down to fit.
void CTL_DrawPicture(PG_DC* dc, int32_t id, const Rect& r, bool icon);
