// engui.h: the control's own windows besides the drawing: the object tip,
// the note window, the script's context menu and the tool menu.
//
// Tips. One tip window exists per process, shared by every control in it:
// a connection that needs the tip takes the window from another. A request
// (EngShowTip) stores the point and the time and leaves the rest to the
// tip window's timer 2006, which ticks every second on the window system's
// clock: the tip shows once its show delay has passed since the request -
// at once when another tip showed or hid less than 1.5 s before, so that a
// person moving from object to object is not kept waiting - and hides when
// its hide delay has passed since it showed. A hidden tip does not come
// back for the same request. The tip sits 17 pixels below the point, above
// it where it would pass the control's bottom edge, and inside the
// control's and the desktop's right edges.
//
// Notes. A redlining note opens in a tool window with a multi-line edit.
// Closing the window hides it (the window stays for the next note) and,
// when the edit holds text, sends the note with its rectangle to the
// engine (request 0xF00D).
//
// Menus. The script's context menu is a list of items (EngMenuItem) shown
// as a popup menu with submenus; the tool menu offers the tools that the
// tool words give to the menu only, owner-drawn with their pictures.
//
// Everything here runs on the control's window thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/client/engcmds.h"

// ---- tips ----------------------------------------------------------------------------------

// The tip window's class and timer.
constexpr char kEngTipClass[] = "QVTipWinClass";
constexpr uintptr_t kEngTipTimer = 2006;
constexpr uint32_t kEngTipTimerMs = 1000, kEngTipCloseFollowMs = 1500;

// Modes outside 0-5 (apart from bit 0x10) count as 0. Turning tips off (0
// or 0x10) hides the tip and clears its times. Returns the mode without
// bit 0x10.
int32_t EngCmd_SetTipMode(EngConnection* conn, int32_t mode);
// Either may be null (kept). Setting redraws a visible tip.
void EngCmd_SetTipColors(EngConnection* conn, const EngColor* background, const EngColor* text);
void EngCmd_GetTipColors(EngConnection* conn, EngColor* background, EngColor* text);
// The face is kept to 63 units; the delays come in tenths of a second. The
// old tip font goes, the tip's times are cleared and the tip hidden.
void EngCmd_SetTipStyle(EngConnection* conn, const char16_t* face, int16_t size, int16_t style,
                        int16_t alignment, int16_t showDelay, int16_t hideDelay);
void EngCmd_HideTip(EngConnection* conn);
// Hides the tip and clears the request, shown and last-change times.
void EngCmd_ResetTip(EngConnection* conn);

// Requests the connection's tip text at a client point of the control: only
// when tips are on (or forced for a tool-bar button) and the text is not
// empty.
void EngShowTip(EngConnection* conn, int32_t x, int32_t y);
// Makes the connection's tip window when it has none (taking the process's
// one tip from another connection): true. With one already: whether the
// pointer lies inside the control's client area.
bool EngEnsureTipWindow(EngConnection* conn);
// The connection's tip as it shows now: its text and where its window lies
// in the control's client coordinates. False while no tip of the
// connection shows (hosts that draw the tip themselves, as a web page
// does, follow it with this).
bool EngTipShowing(EngConnection* conn, std::u16string* text, Rect* where);
// What the timer does on each tick (tests call it after moving the clock).
void EngTipTimerTick();
// The process-wide tip: its window (0 none) and whether a request waits.
uint32_t EngTipWindow();
bool EngTipPending();
// Destroys the connection's tip window, its timer and font (the connection
// closes).
void EngDestroyTip(EngConnection* conn);

// ---- notes ---------------------------------------------------------------------------------

constexpr char kEngNoteClass[] = "QorView7NoteWindowClass";
// The longest note text that is sent, in bytes.
constexpr size_t kEngNoteMaxBytes = 31999;

// Opens the note window at the rectangle (client coordinates of the
// control) with the text and title (null: empty, or the last title). False
// when the window or its edit cannot be made.
bool EngShowNote(EngConnection* conn, int32_t noteId, const Rect& rect, const char16_t* text,
                 const char16_t* title);
// Request 0xF00D: the engine replaces (or adds) the note of that id. Not
// sent (false) for a text longer than 31,999 bytes.
bool EngCmd_StoreNote(EngConnection* conn, int32_t noteId, const char16_t* text,
                      const char16_t* title, const Rect& rect);
void EngHideNote(EngConnection* conn);
void EngDestroyNote(EngConnection* conn);
// The note font from the redlining font of the engine's preferences (when
// its name is set and its size positive).
void EngCreateNoteFont(EngConnection* conn);

// ---- menus ---------------------------------------------------------------------------------

// Replaces the stored items with a copy; false for count 0.
bool EngCmd_SetContextMenuItems(EngConnection* conn, const EngMenuItem* items, int32_t count);
// Copies the enabled flags of the caller's items (as many as are stored).
void EngCmd_SetContextMenuItemStates(EngConnection* conn, const EngMenuItem* items);
void EngCmd_DisposeContextMenuItems(EngConnection* conn);
// Shows the items at a client point: the chosen item's place in the stored
// list (1-based, submenu items counted where they are stored), 0 none.
int16_t EngCmd_ShowContextMenu(EngConnection* conn, float x, float y);
// The tool menu at a client point, when a tool word offers tools to the
// menu only: the chosen tool's code, 0 none.
uint32_t EngCmd_ShowToolMenu(EngConnection* conn, float x, float y);

// The menus as they are shown (their owners destroy them): the context
// menu with its submenus (ids: item n is n, the k-th '_' item after item n
// is n * 256 + k), which go into *subs; the tool menu's owner-drawn
// entries, whose ids are tool numbers. 0 when there is nothing to show.
uint32_t EngBuildContextMenu(const EngConnection* conn, std::vector<uint32_t>* subs);
uint32_t EngBuildToolMenu(const EngConnection* conn);

// The tool menu's order of tool numbers, each tool's code and the picture
// resource of an entry (tool number, checked, selected).
uint32_t EngToolCode(int32_t tool);
int32_t EngToolPicture(int32_t tool, bool checked, bool selected);

// Closes the tip, the note window and the menu items of a closing
// connection (with the magnifier and global view, engviewwin.h).
void EngDisposeUi(EngConnection* conn);
