// linkfollow.h: following a link, and the views a link leads to.
//
// Following a link: the link text is read as a link target (linktarget.h);
// its file part is resolved against the document holding the link; the
// target document is opened or activated; the view goes to the target (the
// whole drawing, an object, a named view port); then the target is
// highlighted or its animation started. A web URL is not followed here: the
// caller hands it to the control's browser, and only when its scheme is on
// the allow-list.
//
// A view request is a view-port entry (viewports.h) with empty names, no
// layer entries and the rectangle to show. ComputeZoomTarget makes one from
// a zoom target text:
//   "$EXTENT"        the whole drawing
//   "$ID_<id>"       the first object whose information id is <id>
//   "$NAME_<name>",
//   "$OBJ_<name>"    every object whose information name is <name>
//   "$_ELTID_<n>"    the object numbered n
//   any other text   the view port of that key name
// ApplyViewPort shows it (and sets a stored view port's layer states).
//
// What the front end does (opening a file into a view, fitting the view to
// the control's window, showing a highlight, starting an animation, closing
// a document window) comes through LK_LinkServices, which the front end
// installs; each default is safe and says what it does.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/links/targets/linktarget.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

struct LK_LinkServices {
  // Opens the file (an OS path) into a new front document window, picture
  // n of it; 0 with *out the window (0 when the file does not exist), or a
  // status. Default: kErrUnavailable, nothing opens.
  int (*openFile)(const char16_t* path, int32_t picture, WindowRef* out);
  // Fits the document's view to the world rectangle in the window's client
  // area (the control's, where a control shows the document), within the
  // zoom limits; anchored puts the rectangle's top-left corner at the
  // client's. The record is the window's, which the caller holds. True when
  // the view changed. Default: false, no view to fit.
  bool (*fitView)(WindowRef window, DocumentRecord* doc, const FloatBounds& rect, bool anchored);
  // The client size the window's document is shown at (the control's
  // client area where a control shows it). Default: the window's own.
  void (*clientSize)(WindowRef window, int32_t* width, int32_t* height);
  // The document's highlights changed or its layers did: draw it again (the
  // record is the window's, which the caller holds). Default: nothing.
  void (*redraw)(WindowRef window, DocumentRecord* doc);
  // Starts the animation sequence named arg on the object given by id (or
  // by name when byId is false). Default: false, no animations.
  bool (*startAnimation)(DocumentRecord* doc, const char16_t* object, const char16_t* arg, bool byId);
  // Closes a document window a link left. Default: CloseLiveDocumentWindow.
  void (*closeWindow)(WindowRef window);
  // The engine's current highlight colour (16-bit components) given to a
  // highlighted object. Default: nothing (the object keeps the default
  // highlight colour).
  void (*highlightColor)(GrObjectHandle obj, uint32_t flags);
  // Whether views are anchored at their top-left corner (the scripted-open
  // flag). Default: false.
  bool (*anchoredViews)();
};
const LK_LinkServices* LK_GetLinkServices();
void LK_SetLinkServices(const LK_LinkServices* services);  // copied; null members keep their defaults

// What became of a followed link.
enum LinkOutcome : int32_t {
  kLinkFollowed = 0,  // a document window shows the target
  kLinkNothing,       // nothing to follow, or the target could not be opened
  kLinkHandOn,        // a web URL with an allowed scheme: the caller hands it to the browser
  kLinkRefused,       // a URL of another scheme, or a file outside the allowed folders
};

// Follows the link text from the document (null: a link with no document
// behind it; then its file part must be absolute). The document window that
// shows the target, or 0 (see *outcome, which may be null). Following may
// close the document: the caller does not use the record afterwards.
// *handOn, when given, receives the URL to hand on (kLinkTextUnits units).
WindowRef FollowLinkTarget(DocumentRecord* doc, const char16_t* linkText, LinkOutcome* outcome, char16_t* handOn);

// Goes to target text in picture n of the file at path (an OS path; empty:
// the issuing document), with the view mode (LinkBehavior low bits; 1 shows
// the whole drawing). The window now shown, or 0. A window other than the
// issuing document's closes the issuing document.
WindowRef GoToLinkTarget(int32_t picture, const char16_t* path, const char16_t* targetText, uint32_t mode,
                         DocumentRecord* issuing);

// Fills the view request for the zoom target text; true when the view is to
// change to it (the request then holds the rectangle), false when it must
// not. *matched tells whether a view port of that key name was taken.
// Objects are zoomed to with a margin (LK_WithObjectMargin); view ports and
// the whole drawing are shown as they stand.
// The client size of the document's window serves a "move".
bool ComputeZoomTarget(DocumentRecord* doc, ViewPortHeader* request, const char16_t* text, uint32_t mode,
                       bool* matched);
// An object's rectangle with the margin it is shown with: a twentieth of
// its larger side on every side, so that a part zoomed to does not touch the
// window's edges (where its outline could not be told from the window's
// frame, and the tool bar would cover its foot).
constexpr double kObjectMarginShare = 0.05;
FloatBounds LK_WithObjectMargin(const FloatBounds& target);
// The whole drawing: the page of a metafile, the extent the window keeps,
// else the bounds of everything on the visible layers.
FloatBounds LK_WholeDrawing(DocumentRecord* doc);
// A "move" to the target: when the target shows smaller than the client
// area both ways at the current zoom, the visible area of that zoom
// centred on it (the scale stays); otherwise the target itself.
FloatBounds LK_MoveViewTarget(const DocumentRecord* doc, const FloatBounds& target);

// Fits the view to the entry's rectangle and sets the states of its layer
// entries (layers missing from the document are skipped).
void LK_ApplyViewPort(DocumentRecord* doc, const ViewPortHeader* entry);

// True when the document is the file at path (picture n); its window is
// selected and the caller stays in it.
bool LK_SelectOpenDocument(const DocumentRecord* doc, const char16_t* path);

// The highlight a followed link asks for, given as an object part:
// "id(<id>,<behaviour>)" or "name(<name>,<behaviour>)" ("*" any object with
// information): newHighlight clears every highlight first, addHighlight
// keeps them, clearHighlight clears the named objects'. The highlight bits
// of the objects' information change; the hotspot bit stays. The number of
// objects changed.
int32_t LK_ApplyHighlightFragment(DocumentRecord* doc, const char16_t* fragment);

// Keeps bit 0x1 of the information's flags word and takes the highlight
// bits 0x2, 0x4, 0x40 and 0x20000000 from flags; the highlight colour comes
// from the services. Objects without information are left alone.
void SetObjectHighlightFlags(GrObjectHandle obj, uint32_t flags);
constexpr int32_t kHighlightFlagBits = 0x2 | 0x4 | 0x40 | 0x20000000;
