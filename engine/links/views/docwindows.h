// docwindows.h: the document windows: new untitled windows for imported
// files, the window events of document windows, and their content
// rectangle.
//
// A document lives in a document window (a child of the engine frame's
// document area) that carries its DocumentRecord. New windows are titled
// "Untitled - " and a number that counts up from 1 and starts again at 1
// once no document window is left; each new window is staggered one caption
// height below the windows already open.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

// The window events of document windows (update, suspend, resume, activate,
// deactivate, resize, scroll, close): true when handled; for a close, the
// result of the close. Any other event: false.
bool DispatchDocWindowEvent(EventRecord* event);

// A document window becomes current (its view values loaded, the cached
// next object id forgotten unless LK_KeepObjectIdCache says otherwise, its
// port clipped to its content); deactivating does nothing more.
void ActivateDocWindow(WindowRef window, bool activate);
// A resized document window: the zoom box beside its horizontal scroll bar
// (66 pixels wide at its bottom-left) is invalidated and its port clipped to
// the content again; tool windows and the tool bar get their handler's
// resize call instead.
void ResizeDocWindow(EventRecord* event);
// The view origin follows the window's scroll bars (below).
void ScrollDocWindow(EventRecord* event);

// A new document window with an empty document (its default layers and
// root), titled, staggered, shown and made the front window; 0 when the
// document or the window cannot be made (nothing is left behind).
WindowRef NewUntitledDocumentWindow();
// The rectangle of the new window when `count` document windows are open:
// staggered by count caption heights from the top of the frame's document
// area, from its left edge (or, at 0, from the width of two tool-window
// side insets plus 27), to the area's bottom and right; 16,000 pixels to
// the right while off-screen documents are on.
void StaggeredDocRect(Rect* out, int32_t count);

// The client rectangle of the document's window less its scroll bars (those
// it has); with the 18-pixel margin on (LK_SetDocumentMargin) and no 3-D
// view shown, it starts 18 pixels further right and down. Empty without a
// document or a window.
void GetDocContentRect(Rect* out, const DocumentRecord* doc);
// Makes the port of the document's window current and clips it to the
// content rectangle; returns the clip it had (the caller gives it back with
// OSG_SetClip), or null when there is no document, window or port.
GRegion ClipToDocContent(const DocumentRecord* doc);

// Engine-wide switches these operations read (all off at start): the
// activation option (bit 0x200 of the engine option word: activating a
// document keeps the cached next object id instead of resetting it); place
// new windows off the screen; the 18-pixel margin of 2-D views.
constexpr uint32_t kEngineOptionKeepObjectIds = 0x200;
void SetActivationOption(bool on);
uint32_t LK_EngineOptions();
void LK_SetOffScreenDocuments(bool on);
void LK_SetDocumentMargin(bool on);

// Closes `window`; with none, the front document window, or the front tool
// window when no document is open. True when there was nothing left to close
// (so a caller closing everything can loop until true); false when a window
// was closed, or refused to close.
bool CloseDocWindow(WindowRef window);

// Closes the front window (any kind but the tool bar) again and again until
// none is left or a close fails: closing with Alt held.
bool LK_CloseAllWindows();
