// fetoolbar.h: the tool bar the engine draws into every document view.
//
// The control decides which tools exist and which is current, and sends
// that with every request in the header's tool words (fetoolwords.h): the
// current-tool word (32), the allowed words (48, 52), the shown words (56,
// 60: a tool's bit in the low half puts it on the bar, the same bit 16
// higher into the overflow set) and the option word (64: 0 no bar;
// 0x40000000 bar hidden; 0x2000000 at the top edge, else the bottom;
// 0x4000000 aligned right, else left). The engine lays the bar out, keeps
// its picture per document, draws it over the view in both display modes,
// finds the button under a point, follows a press and answers the clicked
// tool; tools that do not fit go into the overflow set, which the more-tools
// button opens.
//
// Geometry: buttons 27 x 18 pixels in a row without gaps, 2 pixels inside
// the client rectangle's bottom (or top) and left (or right) edge, in a
// 1-pixel white frame. The button pictures are resources: 2000 + n normal,
// 3000 + n pressed, 4000 + n disabled (redlining tools while redlining is
// off) for the tool's image number n.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/render/record/renderrecord.h"
#include "platform/window/pwmenu.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/wire/osengwire.h"
#include "qor_common/resource/osresource.h"

// Tool ids.
enum FE_Tool : int32_t {
  kToolNone = 0,
  kToolHand = 1,
  kToolZoomIn = 2,
  kToolZoomOut = 3,
  kToolShowHotspots = 4,
  kToolPrint = 5,
  kToolHome = 6,
  kToolMagnifier = 7,
  kToolGlobalView = 8,
  kToolRedlining = 9,
  kToolMarker = 10,
  kToolNote = 11,
  kToolDelete = 12,
  kToolExport = 13,
  kToolImport = 14,
  kToolPreferences = 15,
  kToolSearch = 16,
  kToolCircle = 17,
  kToolRectangle = 18,
  kToolLine = 19,
  kTool3DRotate = 20,
  kToolStartAnimations = 21,
  kToolStopAnimations = 22,
  kToolRewindAnimations = 23,
  kToolMore = 24,
};

// A tool's row of the table: its shown bit (in word A or B), its
// current-tool bit, its image number and the hit code hit tests and hover
// notifications report for its button.
struct FE_ToolInfo {
  int32_t id;
  bool wordB;
  uint32_t shownBit;
  uint32_t stateBit;
  int32_t image;
  uint32_t hitCode;
};
// The tools in bar order (the more-tools button last); count into *count.
const FE_ToolInfo* FE_Tools(int32_t* count);
// The row of a tool id, or null.
const FE_ToolInfo* FE_ToolInfoOf(int32_t tool);
// Whether the tool is one of the redlining tools.
bool FE_IsRedliningTool(int32_t tool);

constexpr int32_t kToolButtonWidth = 27, kToolButtonHeight = 18;

// Option bits.
constexpr uint32_t kToolOptionsHidden = 0x40000000;
constexpr uint32_t kToolOptionsTop = 0x2000000;
constexpr uint32_t kToolOptionsRight = 0x4000000;

// Whether the header shows a bar (option word non-zero, not hidden, a shown
// word non-zero).
bool FE_HasToolbar(const EngRequestHeader& header);

// The buttons on the bar: the low-half bits of shown word A (bits 0-15) and
// B (bits 0-6), and the more-tools button while an overflow set exists.
int32_t CountToolButtons(const EngRequestHeader& header);
// The tool of button `index` (from 1), 0 when none.
int32_t ToolAtPosition(const EngRequestHeader& header, int32_t index);
// The place of the tool on the bar (from 1), 0 when not on it.
int32_t ButtonIndexOfTool(const EngRequestHeader& header, int32_t tool);
// The bar's rectangle in the client rectangle after tools that do not fit
// went into the overflow set (written into the header's shown words; the
// bar keeps at least two buttons); false when there is no bar.
bool GetToolbarRect(const Rect& client, EngRequestHeader* header, Rect* out);
// The rectangle of a tool's button; false when it is not on the bar.
bool GetToolButtonRect(EngRequestHeader* header, int32_t tool, const Rect& client, Rect* out);
// The client rectangle less the bar (the whole of it without a bar); the
// caller disposes the region.
GRegion GetViewRegionWithoutToolbar(EngRequestHeader* header, const Rect& client);
// The tool of the button under a point, 0 when none or no bar.
int32_t ToolAtPoint(EngRequestHeader* header, Point point, const Rect& client);

// The picture of a button: the disabled face of a redlining tool while the
// current-tool word has redlining off, else pressed or normal. 0, or
// kErrResource without a picture (*out null).
int LoadToolImage(int32_t tool, uint32_t state, bool pressed, const OSImage** out);
// The current-tool bit of a tool (0x1FFFFFF for the all-tools value -1).
uint32_t ToolStateBit(int32_t tool);

// Draws one button into the current port at its place on the bar, clipped
// to its rectangle (a missing picture leaves it undrawn).
void DrawToolButton(EngRequestHeader* header, uint32_t state, int32_t tool, bool pressed,
                    const Rect& client);
// The white frame, every button pressed where its current-tool bit is set
// in the state, the more-tools button unpressed.
void DrawToolbar(EngRequestHeader* header, uint32_t state, const Rect& client);
// Redraws unpressed the first shown tool (bar order) whose bit the state
// has.
void ReleaseToolButton(EngRequestHeader* header, uint32_t state, const Rect& client);

// Renders the document's bar picture from the header's current-tool word
// (remade when its size changed, dropped without a bar). 0; kErrRefused
// without a
// control window; the allocation's status.
int UpdateToolbarImage(EngRequestHeader* header);
// The same with the header window's record, resolved by the caller.
int UpdateToolbarImage(EngRequestHeader* header, DocumentRecord* doc);
// The same with another current-tool word (the OpenGL view's pressed
// buttons).
int FE_RenderToolbarImage(EngRequestHeader* header, uint32_t state);
int FE_RenderToolbarImage(EngRequestHeader* header, DocumentRecord* doc, uint32_t state);
// Copies the bar picture into the destination port at the bar's place.
void CopyToolbarImage(const Rect& client, EngRequestHeader* header, GPort destination);
void CopyToolbarImage(const Rect& client, EngRequestHeader* header, DocumentRecord* doc, GPort destination);
// Draws the bar picture over the OpenGL view through the frame's drawing
// device (the renderer's toolbarOverView service).
void FE_ToolbarOverView(RenderRecord* rec);

// ---- presses and clicks --------------------------------------------------------------

// Follows a press on a button in the control's window (device-context
// mode): pressed while the pointer lies inside the client rectangle,
// released outside; the tool when the button is released inside, else 0.
// The more-tools button tells the control to show its menu of the overflow
// tools (notification 4 with the point) and answers at once.
int32_t TrackToolPress(int32_t tool, EngRequestHeader* header, uint32_t control, uint32_t state,
                       const Rect& client);
// A click on the bar in the control's window: the new current-tool word or
// an action word (below), the word unchanged for a press released outside
// or the more-tools button; 0 when the point is on no button.
uint32_t ClickToolbar(EngRequestHeader* header, uint32_t control, uint32_t state, Point point,
                      const Rect& client);
// The same in the view window (OpenGL mode): pressed buttons are drawn by
// re-rendering the bar and the view, and the more-tools button opens the
// engine's own menu of the overflow tools, whose choice counts as clicked.
// The record is the header window's, resolved by the caller.
uint32_t ClickViewToolbar(DocumentRecord* doc, EngRequestHeader* header, Point point);
// The answer of a clicked tool (the table of the click): mode tools become
// current, actions are reported, Redlining switches the redlining tools.
uint32_t FE_ToolClickResult(EngRequestHeader* header, int32_t tool, uint32_t state);
// The action bits that are reported, never made current: Export, Import,
// Preferences, Search, Magnifier, Global View (and in the view window
// Print).
constexpr uint32_t kToolActionBits = 0x1000 | 0x2000 | 0x4000 | 0x20000 | 0x40 | 0x80;
constexpr uint32_t kToolActionBitsView = kToolActionBits | 0x10;

// Show Hotspots held: sets (on) or clears bit 2 of the document's hotspot
// display word and redraws; returns the bit's previous value (2 or 0).
uint32_t ShowHotspotsWhilePressed(EngRequestHeader* header, bool on);

// The pop-up menu of the overflow tools (owner-drawn items, id = tool id,
// in bar order, the current tool checked); 0 when none.
PW_Menu BuildOverflowMenu(const EngRequestHeader& header);
// Shows it at the cursor and answers the chosen tool (0 none).
int32_t TrackOverflowMenu(const EngRequestHeader& header, PW_Menu menu);
// Both; 0 with no overflow set, no menu, or a redlining tool chosen while
// redlining is off.
int32_t ChooseOverflowTool(EngRequestHeader* header);
// The measuring (PWM_MEASUREITEM) and drawing (PWM_DRAWITEM) of the menu's
// items, for the window that owns it.
intptr_t FE_OverflowMenuItem(uint32_t message, intptr_t lParam);
