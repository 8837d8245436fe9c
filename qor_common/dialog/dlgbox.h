// dlgbox.h: dialogs of the window system's dialog manager made from the
// templates under resources/dialogs/ (dialogtemplate.h), and the small
// operations on their controls by control id that every such dialog
// needs. The choosers (choosers.h) and the viewer control's own dialogs
// are built this way.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/pwcontrols.h"
#include "platform/window/pwdialog.h"

// Runs the template of resource `name` (for example "dialogs/270.dlg")
// modally with the procedure; the template's id must be `id`. The
// PW_EndDialog result, or -1 when the template is missing or bad or the
// dialog cannot be made. An owner that no longer exists counts as none.
intptr_t OSD_RunTemplateDialog(const char* name, int32_t id, PW_Window owner, PW_DialogProc proc,
                               intptr_t param);

// The text of a dialog's control, and setting it (edits notify a change).
std::u16string OSD_DlgItemText(PW_Window dialog, uint32_t id);
void OSD_SetDlgItemText(PW_Window dialog, uint32_t id, const std::u16string& text);
bool OSD_IsDlgChecked(PW_Window dialog, uint32_t id);
void OSD_SetDlgCheck(PW_Window dialog, uint32_t id, bool on);
// A whole number in a control's text: false (and *out unchanged) unless
// the text is one, within [lo, hi].
bool OSD_DlgItemInteger(PW_Window dialog, uint32_t id, int32_t lo, int32_t hi, int32_t* out);
