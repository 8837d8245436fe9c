// pwmenu.h: menus of the headless window system: menu bars and pop-up
// menus as records of entries, and a pop-up menu that a person works with
// the mouse or the keys (PW_TrackPopupMenu).
//
// An entry is a text (a "&" marks its mnemonic, a tab starts its shortcut
// part), a separator, or owner-drawn (its owner window measures it with
// PWM_MEASUREITEM and draws it with PWM_DRAWITEM, type PODT_MENU, itemId the
// command id). Entries carry a state (grayed, disabled, checked), a command
// id and a data word. Positions are 0-based.
//
// Layout: a pop-up menu lists its entries top-down inside a 3-pixel frame:
// text entries 19 pixels high, separators 9, owner-drawn ones as measured;
// the width is that of the widest entry plus a check column of 20 pixels on
// the left and 20 on the right. Entry rectangles are those of the menu's
// last place on the screen (the screen origin before it is first shown).
//
// Texts are UTF-16. Everything here belongs to the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window/pwindow.h"
#include "base/qortypes.h"

using PW_Menu = uint32_t;

// Types and states (the classic MF_* bits).
constexpr uint32_t PMFT_STRING = 0x0000, PMFT_OWNERDRAW = 0x0100, PMFT_SEPARATOR = 0x0800;
constexpr uint32_t PMFS_ENABLED = 0x0000, PMFS_GRAYED = 0x0001, PMFS_DISABLED = 0x0002,
                   PMFS_CHECKED = 0x0008;
// Track flags.
constexpr uint32_t PTPM_RETURNCMD = 0x0100, PTPM_NONOTIFY = 0x0080;

struct PW_MenuItem {
  uint32_t type;          // PMFT_*
  uint32_t state;         // PMFS_*
  uint32_t id;            // command id
  uintptr_t data;         // item data (owner-drawn entries)
  const char16_t* text;   // in: the text (copied); null for none
};

constexpr int32_t kPWMenuItemHeight = 19, kPWMenuSeparatorHeight = 9, kPWMenuFrame = 3,
                  kPWMenuCheckColumn = 20;

PW_Menu PW_CreateMenu();       // a menu bar
PW_Menu PW_CreatePopupMenu();
bool PW_DestroyMenu(PW_Menu menu);
bool PW_IsMenu(PW_Menu menu);

// Inserts before position (past the end or negative: appends). False for an
// unknown menu.
bool PW_InsertMenuItem(PW_Menu menu, int32_t position, const PW_MenuItem* item);
// Reads an entry; text (may be null) gets at most capacity - 1 units and a
// 0. False when there is no such entry.
bool PW_GetMenuItem(PW_Menu menu, int32_t position, PW_MenuItem* out, char16_t* text,
                    size_t capacity);
// Replaces an entry's type, state, id, data and text.
bool PW_SetMenuItem(PW_Menu menu, int32_t position, const PW_MenuItem* item);
bool PW_RemoveMenuItem(PW_Menu menu, int32_t position);
// -1 for an unknown menu.
int32_t PW_GetMenuItemCount(PW_Menu menu);
// State and type bits of the entry; -1 when there is none.
int32_t PW_GetMenuState(PW_Menu menu, int32_t position);
// Returns the previous checked state, -1 when there is no entry.
int32_t PW_CheckMenuItem(PW_Menu menu, int32_t position, bool check);
// Sets the grayed and disabled bits; returns the previous ones, -1 none.
int32_t PW_EnableMenuItem(PW_Menu menu, int32_t position, uint32_t state);

// The menu bar of a window (0 none).
bool PW_SetMenu(PW_Window window, PW_Menu menu);
PW_Menu PW_GetMenu(PW_Window window);

// Screen rectangle of an entry (see Layout); owner measures owner-drawn
// entries. False when there is no such entry.
bool PW_GetMenuItemRect(PW_Window owner, PW_Menu menu, int32_t position, Rect* out);

// Shows the pop-up menu with its top-left corner at the screen point (moved
// up and left to stay on the screen), owned by owner, and runs a loop until
// a person chooses an enabled entry (a click, Enter on the highlighted one,
// or its mnemonic key) or leaves the menu (a click outside, Escape). Returns
// the chosen command id, 0 when none. Input arrives through PW_NextMessage.
uint32_t PW_TrackPopupMenu(PW_Menu menu, uint32_t flags, int32_t x, int32_t y, PW_Window owner);
// A host that shows pop-up menus its own way (a web page draws them as
// elements of its own) answers PW_TrackPopupMenu in place of the loop
// above: it gets the menu as it stands (entries, states, submenus), the
// screen point and the owner, and sets *chosen to the chosen command id (0
// none). It returns false to leave the menu to the loop. Null (the
// default): the loop always. Returns the presenter it replaces.
using PW_MenuPresenter = bool (*)(PW_Menu menu, int32_t x, int32_t y, PW_Window owner, uint32_t* chosen);
PW_MenuPresenter PW_SetMenuPresenter(PW_MenuPresenter presenter);
// Makes an entry open a submenu (0: none): choosing the entry (a click,
// Enter or the Right key on it) shows the submenu at its right edge, whose
// chosen command ends both menus; leaving the submenu (Escape, Left, a
// click outside it) returns to the entry's menu. The submenu is not owned:
// destroy it separately. False for no such entry or menu.
bool PW_SetSubMenu(PW_Menu menu, int32_t position, PW_Menu sub);
PW_Menu PW_GetSubMenu(PW_Menu menu, int32_t position);

// The pop-up window of the innermost menu being tracked (0 none): tests find entries
// on the screen through it.
PW_Window PW_GetTrackingMenuWindow();
