// qvcontrol.h: the viewer control as the desktop viewer embeds it.
//
// The host makes one control per page of one control, as a container
// does: from the control module's class factory, given the host's site
// (qvsite.h: ambient properties, the browser object), the page's settings
// through a property bag, and a window under a frame window of the host's.
// The control connects to the engine (found or started), and its window's
// pixels are a memory file shared with the engine; our window system has no
// display, so the host shows the control's picture of its window (its
// pixels, with the engine's OpenGL view composited in) in its own. The
// control's window gets the engine's notifications as window messages: the
// host pumps them (QVH_PumpNotifications) on the thread that made it. The
// scripted object is what batch scripts and the key shortcuts call by name.
//
// A document opens as the control opens its current document (its own
// source handling: names resolved, remote files downloaded, the redlining
// key, the home view): the WebCGM fragment the browser helper left in the
// host's browser property comes first, else the fragment of the page's own
// source.
//
// What a person does in the window reaches the engine as the control
// forwards it: a press and the drag that follows are gathered and sent
// when the button is released (the input record, then the click request
// with the tool that is current, then the release), so that the engine's
// pan and zoom tools and its tool bar act on them; a wheel notch is one
// wheel request. After each the engine draws again and the host shows
// what changed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/qortypes.h"
#include "platform/com/pcomtypes.h"
#include "platform/gdi/pgdisurface.h"

class CEngineClient;
class CQorCtrl;
struct EngConnection;
struct QVH_Browser;
struct QVH_Control;

// The page's settings, as the PARAM lines of an OBJECT give them: names and
// values as text.
using QVH_Params = std::vector<std::pair<std::u16string, std::u16string>>;

// Called with each notification the engine posts for the control.
using QVH_NotifyProc = void (*)(void* context, uint32_t code, int32_t value);

// Makes the control of a page the browser shows: its site, its settings
// (params, loaded through a property bag) and its window of width x height,
// the control connecting to the engine (starting it when none runs). Null
// with *error (the control's own report, or why the control could not be
// made) on failure.
QVH_Control* QVH_NewControl(QVH_Browser* browser, const QVH_Params& params, int32_t width,
                            int32_t height, std::string* error);
// The control's dialogs and choosers (About, Preferences, Search, the
// colour, font and file choosers) are declined at first: a host with no
// display cannot show them. A host that shows the window system's dialogs
// and feeds them input (qvmenu.h) lets the control open them again; a
// click on an object with several links then offers them in a menu (else
// the first is followed).
void QVH_AllowModalWindows(QVH_Control* control);
// Shows the control's property pages for it, one after the other, as a
// container does: it asks the control which pages it has and makes each
// from its class. Only once modal windows are allowed (E_UNEXPECTED
// before); S_OK, S_FALSE when the control names none, or the failure.
HRESULT QVH_ShowPropertyPages(QVH_Control* control);
// Closes the control (its window and document; the engine keeps running).
void QVH_DisposeControl(QVH_Control* control);
// Confines the control's documents to a folder: it opens no name outside
// it (and downloads nothing), and the engine reads no file a document
// names outside it (the web host gives its server's folder).
void QVH_ConfineSources(QVH_Control* control, const std::u16string& folder);

// A page the control asked the browser to navigate to, taken ("" none),
// and the frame it named (frame may be null; "" its own).
std::u16string QVH_TakeNavigation(QVH_Control* control, std::u16string* frame = nullptr);

CQorCtrl* QVH_Script(QVH_Control* control);
EngConnection* QVH_Connection(QVH_Control* control);
void QVH_SetNotifyProc(QVH_Control* control, QVH_NotifyProc proc, void* context);
// The descriptor on which the engine's notifications arrive (poll it).
int QVH_NotifyFd(QVH_Control* control);
// Whether notifications wait to be handed on without the descriptor
// showing it: those that came while a request waited for its answer (a
// click on the tool bar's menu button notifies before the click answers)
// are kept by the channel, not left on the socket.
bool QVH_NotificationsKept(QVH_Control* control);
// Hands on the notifications that arrived, and runs the window messages
// they became. False when the engine went away.
bool QVH_PumpNotifications(QVH_Control* control);
// Runs the window messages waiting on this thread (the control's own, its
// timers' and the engine's notifications).
void QVH_RunWindowMessages();

// Opens the source `name` (a local path or a remote URL) as the control's
// current document, with `property` (the browser's "_webCGMFragmentURL",
// or empty) or else `fragment` (from '#', or empty). kQVHOpened, or why
// not: the source could not be had (no such file, a failed download), or
// the engine did not open it.
enum QVH_OpenResult { kQVHOpened, kQVHNoSource, kQVHRefused };
QVH_OpenResult QVH_OpenDocument(QVH_Control* control, const std::u16string& name,
                                const std::u16string& fragment, const std::u16string& property);
// The local file of the current document ("" none).
std::u16string QVH_LocalPath(QVH_Control* control);
// The link of the open document ("" none).
std::u16string QVH_DocumentLink(QVH_Control* control);

// The window's new size: new pixels are handed over and the view redrawn.
bool QVH_Resize(QVH_Control* control, int32_t width, int32_t height);

// The picture of the control's window as it stands: its pixels with the
// engine's windows inside them. *changed tells whether it differs from the
// last picture given (the whole picture counts as changed the first time
// and after a resize). Null when the engine could not be asked.
const PG_Surface* QVH_Picture(QVH_Control* control, bool* changed);
// The size of the control's picture (false: it has none yet).
bool QVH_PictureSize(QVH_Control* control, int32_t* width, int32_t* height);
// A band of the control's picture, for a picture made band by band rather
// than copied whole: the rows from `top` on, as many as `band` holds (its
// width must be the picture's), with the engine's windows inside them when
// `engineWindows` is set; `places` (may be null) gets their parts in the
// band, in the picture's coordinates. The number of the engine's windows
// found in the band (0 none), or -1 when there is no such band or the
// engine could not be asked.
int QVH_PictureRows(QVH_Control* control, int32_t top, PG_Surface* band, bool engineWindows,
                    std::vector<Rect>* places);

// Input in the window's coordinates. Modifiers are the PX_ bits of the
// display back end (shift 0x1, control 0x2, alt 0x4).
void QVH_PointerMove(QVH_Control* control, Point at);
// The pointer's move as the control's own window hears it (not while the
// left button is held, nor over the engine's own windows): over a
// tool-bar button the control shows the button's tip, over an object it
// hears the pointer enter it (its hit events with button 0, the DOM's
// mouseover, the object's tip when object tips are on) and leave it.
void QVH_PointerHover(QVH_Control* control, Point at);
// The cursor the control shows with the pointer at `at` (its ids,
// 9000-9008; 0 when none is chosen and the host keeps its arrow), asked of
// the engine without touching its tips; while the left button is held the
// cursor of the press stays, reported as 0xFFFFFFFF ("unchanged").
constexpr uint32_t kQVHCursorUnchanged = 0xFFFFFFFFu;
uint32_t QVH_PointerCursor(QVH_Control* control, Point at, uint32_t modifiers);
// A press of the left button and the drag that follows are gathered and
// sent at the release; while the button is held, the picture
// (QVH_Picture) shows the drag as the engine's tool will take it: the hand
// moves the picture with the pointer (what it uncovers is the paper), a
// zoom tool that draws a band (zoom in, or zoom out with Shift) draws it
// dotted from the press to the pointer. Nothing shows for a press on the
// tool bar or on mark-up, for a move of no more than the band's minimum
// (3 pixels: it is still a click) or over the engine's own windows.
enum QVH_DragFeedback { kQVHDragNone, kQVHDragMove, kQVHDragBand };
void QVH_ButtonDown(QVH_Control* control, uint32_t button, Point at, uint32_t modifiers);
void QVH_ButtonUp(QVH_Control* control, uint32_t button, Point at, uint32_t modifiers);
void QVH_Wheel(QVH_Control* control, Point at, int32_t notches);
// A key pressed in the window, forwarded to the engine's windows.
void QVH_Key(QVH_Control* control, int key, bool down);

// Files dropped on the window at `at` (local paths, UTF-8): a drop on the
// control's window, which opens the first file as its current document
// (a file it cannot open changes nothing). False when the control takes no
// drops.
bool QVH_DropFiles(QVH_Control* control, const std::vector<std::string>& paths, Point at);

// Zooms the view by `factor` keeping the drawing's point under `at` where
// it is; pans it by (dx, dy) pixels (positive: the view moves right and
// down over the drawing). The engine draws the view again. False without a
// document or when the engine refused.
bool QVH_ZoomAbout(QVH_Control* control, double factor, Point at);
bool QVH_Pan(QVH_Control* control, int32_t dx, int32_t dy);

// The last click's answer, for tests and the status line: the engine's
// result (for a button of its tool bar, the button's word), the object it
// hit ("" none) and the object's link that was followed ("" none).
struct QVH_ClickAnswer {
  int32_t result = 0;
  std::u16string objectId, objectName, link;
  // What the engine said of the object (0x1 hotspot, 0x80 callout) and
  // how many links it has: what a host needs to raise the control's hit
  // events for the click.
  uint32_t infoFlags = 0;
  int32_t linkCount = 0;
};
QVH_ClickAnswer QVH_LastClick(const QVH_Control* control);
