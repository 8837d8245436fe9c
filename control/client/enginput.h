// enginput.h: the control's mouse input forwarded to the engine, and what
// lies under the mouse.
//
// When the engine draws a 2D drawing into the control's own window, the
// pointer's input reaches the control, not the engine. The control shell
// turns each message into an EventRecord (qor_common/osshell/osevents.h:
// kind, point in client coordinates of the control's window, wheel notches,
// modifier bits 0x100 Ctrl, 0x200 Shift, 0x400 Caps Lock, 0x800 Alt) and
// hands it to EngCmd_HandleInput, which picks the request by the kind:
//
//   EVT_MOUSE_DOWN (256)        0xF003 click
//   EVT_RIGHT_MOUSE_DOWN (512)  0xF006 hit test
//   EVT_MOUSE_MOVED (768)       magnifier redraw, then 0xF006 hit test (hover)
//   EVT_MOUSE_UP (1024)         0xF007 button release
//   EVT_WHEEL (1536)            0xF00E
//   EVT_DOUBLE_CLICK (1792)     0xF00C note query
//   kEngHoverTest (2048)        0xF006 hit test
//
// and reads at once what the engine answers: the hit record in the channel
// memory, the mouse cursor to show, the object's link (chosen from a menu
// when it has several), a note to open. The input path keeps no state of
// its own; it reads and changes the connection's active tool and tip.
#pragma once

#include <cstdint>
#include <string>

#include "control/client/engcmds.h"
#include "qor_common/osshell/osevents.h"

// The hover test's event kind (the control's own; no window message).
constexpr uint32_t kEngHoverTest = 2048;

// Bits of the hit-test result word.
constexpr uint32_t kEngHitObject = 0x10000000, kEngHitNote = 0x20000000,
                   kEngHitToolMask = 0x00FF0000;

// Cursor resources of the control, as the mouse-move path picks them.
constexpr uint32_t kEngCursorArrow = 9000, kEngCursorPan = 9001, kEngCursorZoomIn = 9002,
                   kEngCursorZoomOut = 9003, kEngCursorDrag = 9004, kEngCursorNoDocument = 9005,
                   kEngCursorAddNote = 9006, kEngCursorDeleteNote = 9007, kEngCursorDraw = 9008;

// Forwards one input event. hit (may be null) gets the object hit; *result
// the engine's answer (the send result, for a tool-bar click the state
// reply's word, for moves the hit-test word); *link the link to follow
// (cleared by clicks and double clicks); *cursor the cursor chosen by a
// move (0: none). Each out may be null. What true means depends on the
// kind: an object was hit (clicks, moves, hover and right-button tests),
// the engine took it (release, wheel), a double click was sent. False for
// any other kind, without a connection, or when the send failed.
bool EngCmd_HandleInput(EngConnection* conn, const EventRecord& event, EngHitInfo* hit,
                        uint32_t* result, std::u16string* link, uint32_t* cursor);

// The single requests behind it.
// 0xF003. After a hit (result 12) with link following on, the object's link
// is chosen and read into *link; a cancelled choice leaves it empty.
bool EngCmd_Click(EngConnection* conn, const EventRecord& event, EngHitInfo* hit,
                  uint32_t* result, std::u16string* link);
// 0xF006: the result word; its object bit only when a hit record was read.
// 0 when the send failed.
uint32_t EngCmd_HitTest(EngConnection* conn, const EventRecord& event, EngHitInfo* hit);
// Its request and result word alone; the hit record stays to be read.
uint32_t EngSendHitTest(EngConnection* conn, const EventRecord& event);
// A hit test that also picks the cursor and the tool-bar tip; with
// setCursor the chosen cursor becomes the current one.
uint32_t EngCmd_Hover(EngConnection* conn, const EventRecord& event, EngHitInfo* hit,
                      bool setCursor, uint32_t* cursor);
// The cursor the pointer at the event's place shows (as the hover path
// chooses it; 0 none), without touching tips or the current cursor: for
// hosts that send the pointer's moves to the engine's windows themselves.
uint32_t EngCmd_CursorAt(EngConnection* conn, const EventRecord& event);
bool EngCmd_MouseUp(EngConnection* conn, const EventRecord& event, int32_t* result);
bool EngCmd_MouseWheel(EngConnection* conn, const EventRecord& event, int32_t* result);
// 0xF00C: a note under the point opens in the note window.
bool EngCmd_GetNote(EngConnection* conn, const EventRecord& event, int32_t* result);

// A new note of the user at a client point: the note window, 240 by 180
// from just above-left of the point, titled with the user and the time.
void EngOpenNewNote(EngConnection* conn, Point at);
// The title of a new note: "<user>, 2026-12-15, 07:10:32".
std::u16string EngNewNoteTitle();
// The tip of the tool-bar button in a hit-test word (bits 16-23) at a
// client point, shown even with object tips off.
void EngShowToolBarTip(EngConnection* conn, uint32_t word, Point at);

// The tip text of a tool-bar code (0x010000 ... 0xA00000); false for 0 and
// unknown codes.
bool EngToolTipText(const EngConnection* conn, uint32_t code, std::u16string* out);
// The texts of the tool-bar tips by string number, 3150 ("Pan") to 3174
// ("About QorView..."); empty for other numbers.
const char16_t* EngToolBarString(uint32_t id);

// After an engine notification: with kEngHitObject the hit record is read
// (false when there is none) and, with follow set and links present, a link
// chosen at the pointer; with follow and any bit of 0x1FFFFFF the engine's
// tool word becomes the active tool (false); 0 gives false; any other value
// consumes a pending short reply (true when there was one).
bool EngCmd_ReadHit(EngConnection* conn, uint32_t value, EngHitInfo* hit, std::u16string* link,
                    bool follow);

// The object's tip (method 12) at a client point of the control, when tips
// are on and the id is not empty.
void EngCmd_ShowObjectTip(EngConnection* conn, const char16_t* object, Point at);

// A text holding "*,clearHighlight" is opened as a link (method 2); any
// other is highlighted (behaviour 18) in the colour.
bool EngCmd_SetHighlight(EngConnection* conn, const char16_t* text, EngColor color);
