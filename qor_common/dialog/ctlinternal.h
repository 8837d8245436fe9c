// ctlinternal.h: what the files of the toolkit share among themselves.
#pragma once

#include <cstdint>

#include "platform/window/pwindow.h"
#include "qor_common/dialog/control.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/osshell/osevents.h"

// Statuses of the toolkit (their texts are in the string table).
constexpr int kErrMenuProblem = -68;     // "A problem with a menu has occured."
constexpr int kErrWindowGone = -69;
constexpr int kErrDialogProblem = -71;   // "A problem with a dialog window has occured."
// kErrInvalidValue (-72, "Invalid value.") is shared: base/qortypes.h.

// An event of the kind for a control: the time, the modifiers and the mouse
// point (lParam, the control's client coordinates) in the parent's client
// coordinates.
EventRecord CTL_MakeEvent(uint32_t what, WindowRef control, intptr_t lParam);
bool CTL_PointInside(WindowRef control, intptr_t lParam);
// A system colour (osutils codes) as the current port's fore or back colour.
void CTL_SetColor(GPort port, int32_t code, bool fore);
Handle CTL_NewRecord(int32_t kind, int32_t id, uint32_t flags);
intptr_t CTL_CallPrevious(WindowRef w, uint32_t m, uintptr_t wp, intptr_t lp);
bool CTL_ClickAllowed(WindowRef control);

// The window procedures in front of the standard controls.
intptr_t Ctl_ButtonProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp);
intptr_t Ctl_FieldProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp);
intptr_t Ctl_ListProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp);
intptr_t Ctl_ComboProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp);
int16_t Ctl_DrawButtonDefault(WindowRef w, int32_t message, void* param);

// The port that OSD_SetDialogPort gives while a user item draws: a port on
// the item's own pixels in the dialog's client coordinates (null: none).
void OSD_SetUserItemPort(GPort port);
