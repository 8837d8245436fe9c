// feviewmethods.h: the view methods a script calls (the view's offset and
// zoom, the zoom limits, the drawing's extent, the hotspot display word,
// the tool bar's words, zooming to a rectangle) and the view fitting they
// share with the highlight methods.
//
// The view is kept in the document's window preferences (fesetup.h): the
// world point at the client area's top-left corner (scrollX, scrollY,
// counted from the drawing's corner) and the zoom in device pixels per
// millimetre.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/docprefs.h"
#include "engine/frontend/femethods.h"
#include "qor_common/wire/osengwire.h"

// The handlers of methods 3 to 7, 9, 58 and 100.
std::span<const FE_MethodEntry> FE_ViewMethods();

// The reply of a request that moved the view: a method-3 block (the
// request's header, code 3, the scroll offsets and the zoom as method 3
// answers them), so that the control caches the new view.
void FE_ReplyViewOffset(const EngRequestHeader& header);

// Fits the view of a client size to a world rectangle (drawing
// millimetres): the zoom that shows it whole, clamped into the zoom limits,
// the rectangle centred (anchored: its top-left corner at the client's).
// False, nothing changed, for an empty rectangle or client size.
bool FE_FitViewToRect(WindowPrefs* prefs, int32_t clientWidth, int32_t clientHeight,
                      const FloatBounds& rect, bool anchored);

// Zooms to a rectangle by the fit kind of method 100: kind 0 or less shows
// it whole and centred; otherwise bit 4 fills the client area with it (it
// overflows on one axis) instead of fitting, and bits 0xF00 align it
// horizontally (0x100 left, 0x400 right, else centre) and bits 0xF0
// vertically (0x10 top, 0x40 bottom, else centre) on the axis with room to
// spare or overflow. No zoom limits apply. False for an empty rectangle or
// client size.
bool FE_ZoomToRect(WindowPrefs* prefs, int32_t clientWidth, int32_t clientHeight,
                   const FloatBounds& rect, int32_t kind);
