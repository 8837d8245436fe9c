// menu.h: small operations over the window system's menus
// (platform/window/pwmenu.h): appending entries with shortcut texts,
// mnemonics numbered so that no two text entries of a menu share one, the
// text of a menu's first entry, owner-drawn menus, testing and checking
// entries by position, and popping a menu up so that a chosen entry lands
// under the point and the menu stays on the screen.
//
// Entries are addressed by 1-based position where a test or check takes an
// entry, by command id where the frame's commands are meant.
#pragma once

#include <cstdint>

#include "platform/window/pwmenu.h"
#include "base/qortypes.h"

using MenuRef = PW_Menu;

// Shortcut flags: Ctrl, Shift, a function key; the low byte is the function
// key's number or the shortcut character. 0 none.
constexpr uint32_t MENU_SHORTCUT_CTRL = 0x1000000, MENU_SHORTCUT_SHIFT = 0x2000000,
                   MENU_SHORTCUT_FKEY = 0x4000000;

struct MenuItemSpec {
  char16_t text[256];
  uint32_t shortcut;
  uint32_t itemData;   // non-zero: an owner-drawn entry
  uint32_t commandId;
};

// 0; kErrRefused for a null menu; -68 when the entry cannot be inserted.
int Menu_AppendItem(const MenuItemSpec* spec, MenuRef menu);
// Menu null: the frame window's menu bar. 0, or -68.
int Menu_SetFirstItemText(const char16_t* text, MenuRef menu);
// Every entry owner-drawn with the installed drawing procedure as its item
// data (Menu_SetOwnerDrawProc). 0, or -68.
int Menu_MakeOwnerDrawn(MenuRef menu);
// The item data that Menu_MakeOwnerDrawn gives (the viewer's context-menu
// drawing procedure, installed by the viewer).
void Menu_SetOwnerDrawData(uintptr_t data);
void Menu_AssignMnemonics(MenuRef menu);
// Appends a tab and the shortcut text; text holds 256 units.
void Menu_AppendShortcut(char16_t* text, uint32_t shortcut);
int32_t Menu_FindItem(MenuRef menu, uint32_t commandId);
int32_t Menu_CountItems(MenuRef menu);
bool Menu_IsItemEnabled(int32_t position, MenuRef menu);
void Menu_CheckItem(int32_t position, MenuRef menu);
// Screen Rect of the first and the last entry; zero for null.
void Menu_GetBounds(Rect* out, MenuRef menu);
// y, x in the frame window's client coordinates; the entry to align is
// 1-based (1: none). The chosen command id, 0 none.
uint32_t Menu_Track(int32_t y, int32_t x, MenuRef menu, int32_t alignEntry);
