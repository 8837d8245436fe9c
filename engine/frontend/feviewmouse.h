// feviewmouse.h: what the view window tells the control about the mouse:
// the hover, the left button's release, the double click and the right
// button.
//
// In OpenGL mode the document's view window takes the mouse itself (the
// control forwards what a person does over it), so the control learns what
// lies under the pointer from notifications (message 0x2006) instead of
// answers to its requests. Each handler writes what the control reads with
// the notification into the channel memory first: the hit record of an
// object (value 0x10000000), or the status header with the value.
//
// Hover values (notification 5): the tool bar button's hit code, 0x20000000
// over an object of the redlining layer, 0x10000000 over an object that the
// preferences' object behaviour counts, 0 elsewhere. A value is told once,
// when it changes (an object, when the object changes): moving within one
// object or over empty paper posts nothing more.
//
// The handlers take the document's stored request header (the control's
// client rectangle and current tool) and points in the control's client
// coordinates, which are the view window's: it lies at the client origin.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "qor_common/wire/osengwire.h"

struct DocumentRecord;

// A new pointer position in the view window: the hover value worked out,
// told to the control when it changed, and the magnifier drawn around the
// pointer. The value (-1 when the point is the last one seen; 0 outside the
// client rectangle); -1 for a document without a stored header. The record
// is the window's, resolved where the view window's message entered.
int32_t FE_MouseHover(uint32_t docWindow, DocumentRecord* doc, Point point);
// Forgets the last hovered point, object and value (one set for the engine).
void FE_ForgetHover();

// The left button released (also request 0xF007 while the document has a
// view window): with Ctrl and Alt held the zoom doubles (halves with Shift)
// centred on the point and the view is drawn again (nothing while the
// document's animations move objects); otherwise the object
// under the point, any object with information, is reported. Notification 7
// tells 0x10000000 for a report, else -1, which is also the result.
int32_t FE_LeftButtonUp(const EngRequestHeader& header, Point point, uint32_t modifiers);
// The same for a live window whose record the caller resolved.
int32_t FE_LeftButtonUp(const EngRequestHeader& header, DocumentRecord* doc, Point point, uint32_t modifiers);
// A double click: notification 10 with 0x20000000 over a redlining object,
// else 0 (the result).
int32_t FE_DoubleClick(const EngRequestHeader& header, Point point);
// The right button pressed: the object under the point, as the object
// behaviour counts them, is reported (notification 8: 0x10000000 or 0);
// then the drag turns the model while the button is held (ferotate.h).
int32_t FE_RightButtonDown(const EngRequestHeader& header, Point point);
// The right button released: the object under the point reported
// (notification 3: 0x10000000 or -1, the result).
int32_t FE_RightButtonUp(const EngRequestHeader& header, Point point);
