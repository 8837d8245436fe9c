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
#include "engine/document/records/docprefs.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"
#include "qor_common/files/osfile.h"
#include "qor_common/wire/osengwire.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/osevents.h"

using GPort = Handle;
struct DocumentRecord;

// The functions of a request header take the header's document record too:
// the request resolved its window once where it entered (null: no live
// document). The header-only forms resolve the window themselves, for
// callers at the edge that hold no record.
struct RenderSlice;

// The view's method handlers (1, 2, 52) and requests (0xF001, 0xF005,
// 0xF00D).
std::span<const FE_MethodEntry> FE_ViewControlMethods();
std::span<const FE_RequestEntry> FE_ViewRequests();
// Sets up the view at start-up: the import limits and the draw's slices of
// the environment (QOR_IMPORT_LIMITS, QOR_DRAW_SLICE_MS). Idempotent.
void FE_InstallView();

// An import tells its progress (IMP_SetProgressHook): meanwhile the other
// controls get the busy answer at once instead of waiting for the import,
// and the control that asked hears how far it is and may cancel it. False
// cancels.
bool FE_ImportProgress(int32_t permille);
// Long work (a draw, a walk over every object of a large drawing) answers
// the other controls busy meanwhile, as an import does (the tick procedure
// of long work).
void FE_KeepBusyWhileDrawing();

// Opens the file into a new front document window and sets its view up.
// 0 with *out 0 for a file that does not exist; the open's status otherwise.
int OpenFileIntoView(FileRecord* file, WindowRef* out);

// ---- showing a document --------------------------------------------------------------
//
// Two modes. GDI mode: the document is rendered into its view cache image
// (an off-screen image of the control's client size, kept until the size
// changes or drawing is suspended, re-rendered only after it was marked
// invalid) and copied into the control's window. OpenGL mode, when "Use
// OpenGL for 2D" is on or the drawing holds 3D groups: the engine's own
// child window of class "QorViewOGLWindowClass" inside the control's
// window, client size plus 2 each way, whose OpenGL port the document is
// rendered into; its pixels are shared with the control, which composites
// them into its window. A document shown in GDI mode hides its view window.
//
// Drawing goes to the control window's port of the request being served
// (the request path's temporary port); outside a request a port is made on
// the control's window for the call. Nothing is drawn into a control whose
// pixels never came.

// Marks the cache invalid, takes the mode, renders the cache in GDI mode and
// presents. 1 drawn; 0 nothing to draw into (or drawing suspended); -1 no
// cache image could be made (the window keeps its old picture).
int RedrawDocView(const EngRequestHeader& header);
int RedrawDocView(const EngRequestHeader& header, DocumentRecord* doc);
// The update event of a document window (a posted redraw): the document is
// painted into the control named in its stored header, from the view cache
// (rendered again only when marked invalid). False, not handled, for a
// window without a live document or a control.
bool PaintDocIntoControl(EventRecord* event);
// Paints a document window at once through the paint of its update event
// (animation frames: the cache is already marked invalid). A document no
// control shows gets the update event posted, for its own window to paint.
void FE_PaintDocNow(WindowRef docWindow);

// Shows the document (or, without one, the empty view) in the control's
// window or in its view window. 1 shown; 0 no port on the control's window.
int PresentDocView(const EngRequestHeader& header, uint32_t contentFlags, bool openGL);
int PresentDocView(const EngRequestHeader& header, DocumentRecord* doc, uint32_t contentFlags, bool openGL);

// Draws the document into its own document window (the view of a document
// the engine opened for itself, from its command line): the view cache at
// the window's client size, copied into the window's pixels. 1 drawn; 0 no
// document or nothing to draw into; -1 no cache image could be made.
int DrawDocumentWindow(WindowRef docWindow);

// Renders the document into its view cache image: 1 done, 0 nothing to do
// (OpenGL mode, drawing suspended, the cache still valid), -1 no image.
// A draw of the document under way in slices (fedrawslices.h) is made
// whole here.
int RenderViewCache(const EngRequestHeader& header);
int RenderViewCache(const EngRequestHeader& header, DocumentRecord* doc);
// One slice of the draw of the view cache (fedrawslices.h) into the
// document's image, its view mapping loaded: the render's status (0 the
// picture is complete, kRenderSliceStopped to go on). A null slice draws
// it whole.
int FE_RenderViewCacheSlice(const EngRequestHeader& header, RenderSlice* slice);

// A new 32-bit off-screen image of the rectangle's size (origin 0, 0), kept
// as the document's cache image; null for an empty rectangle or no memory.
GPort NewViewCacheImage(const Rect& device, DocumentRecord* doc);

// Erases the header's client rectangle of the control's window with the
// view background (the port's back colour is put back).
void PaintEmptyView(const EngRequestHeader& header);

// Render options of the view window: an option word (0x20000 with a
// positive detail value skips small groups in 3D scenes) and a detail
// factor (x 20 / zoom: the smallest extent drawn). The word comes back with
// 0x80000 when objects were skipped.
struct FE_RenderOptions {
  uint32_t optionWord;
  double detailFactor;
};

// The document's view window after its size check, placed and shown, or a
// new one; 0 when none can be shown (no document, no pixels of the
// control's window, an empty client rectangle, a window outside the work
// area vertically).
uint32_t GetOrCreateViewWindow(const EngRequestHeader& header);
uint32_t GetOrCreateViewWindow(const EngRequestHeader& header, DocumentRecord* doc);
// Registers the class and makes the child window on the control's window,
// its user data and its OpenGL port (the rectangle's size); 0 on failure.
uint32_t CreateViewWindow(const Rect& screen, uint32_t docWindow, DocumentRecord* doc, uint32_t control,
                          uint32_t style);
// Moves it to (0, 0) of the control's client area at the client size plus
// 2, without repainting; shown while the control's pixels are here.
void PlaceViewWindow(const EngRequestHeader& header, uint32_t view);
// Keeps the view window while its port is exactly (client width + 2) by
// (client height + 2); otherwise disposes port and window (true: kept).
bool CheckViewWindowSize(const EngRequestHeader& header);
bool CheckViewWindowSize(const EngRequestHeader& header, DocumentRecord* doc);
// Frees the window's data (and the document's port made on it) and destroys
// it; the document model calls it when a document goes.
void DestroyViewWindow(uint32_t view);
// The same for a caller holding the record of the view's document window
// (null: none, or a window of other document hooks).
void FE_DestroyViewWindow(uint32_t view, DocumentRecord* doc);
// Renders the document into its view window (options may be null). A draw
// of the view window under way in slices (fedrawslices.h) ends with it.
void RenderViewWindow(const EngRequestHeader& header, FE_RenderOptions* options);
void RenderViewWindow(const EngRequestHeader& header, DocumentRecord* doc, FE_RenderOptions* options);
// One slice of the draw of the view window (fedrawslices.h): the render's
// status (0 the frame is complete and shown, kRenderSliceStopped to go on;
// kErrBadHandle when there is no window to draw into). A null slice draws
// it whole.
int FE_RenderViewWindowSlice(const EngRequestHeader& header, RenderSlice* slice);
// Renders the document's view into a port of any size, its top-left pixel
// at the scroll offsets (smoothing off): 1 drawn, -1 not.
int RenderViewToPort(GPort port, const EngRequestHeader& header);
int RenderViewToPort(GPort port, const EngRequestHeader& header, DocumentRecord* doc);

// The view background colour (0x00BBGGRR), white at start.
void FE_SetViewBackground(uint32_t color);
uint32_t FE_ViewBackground();

// The port that draws into the control's window of the request (the one
// current while a request is served, else one made for the call: *made,
// and FE_CloseControlPort takes it down); null without the control's
// pixels.
GPort FE_OpenControlPort(const EngRequestHeader& header, bool* made);
void FE_CloseControlPort(GPort port, bool made);

// The world area a client size shows under the preferences' scroll offsets
// and zoom: the top-left device pixel at scrollX, scrollY from the corner of
// the preferences' extent (world y runs up). False for an
// empty size or a zoom that is not a positive number.
bool FE_VisibleArea(const WindowPrefs& prefs, int32_t width, int32_t height, FloatBounds* out);
