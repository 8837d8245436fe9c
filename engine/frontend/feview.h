// feview.h: opening a document into a control and showing it there.
//
// A control opens a file by method 2 (the path in field R). The engine reads
// it into a new document window (the open dispatch), prepares it for the
// viewer and draws it into the control's window: the control handed that
// window's pixels over (a shared memory surface under the control's window
// id), so the device context of the window id draws straight into them.
// Method 1 tells the engine the control's new size; the view is refitted
// and drawn again. A request naming no document paints the empty view.
//
// The picture: the world area under the document's scroll offsets and zoom
// (fesetup.h), rendered into the client rectangle over the view background.
// The first view shows the whole drawing centred; a resize refits it when
// the header's resize-to-fit byte is set. While the header's suspend-drawing
// byte is set nothing is drawn.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/docprefs.h"
#include "qor_common/files/osfile.h"
#include "qor_common/osshell/osevents.h"

// Installs the renderer's services and the view's method handlers (1, 2, 52)
// and the refresh request. Idempotent.
void FE_InstallView();

// Opens the file into a new front document window and sets its view up.
// 0 with *out 0 for a file that does not exist; the open's status otherwise.
int OpenFileIntoView(FileRecord* file, WindowRef* out);

// Draws the document of a 72-byte request header into the control window
// the header names (the empty view without a document). 1 drawn; 0 nothing
// to draw into; -1 no picture could be made.
int RedrawDocView(const uint8_t* header);

// Erases the header's client rectangle of the control's window with the
// view background.
void PaintEmptyView(const uint8_t* header);

// The view background colour (0x00BBGGRR), white at start.
void FE_SetViewBackground(uint32_t color);

// The world area a client size shows under the preferences' scroll offsets
// and zoom: the top-left device pixel at scrollX, scrollY from the corner of
// the preferences' extent (world y runs up). False for an
// empty size or a zoom that is not a positive number.
bool FE_VisibleArea(const WindowPrefs& prefs, int32_t width, int32_t height, FloatBounds* out);
