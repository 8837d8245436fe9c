// enguistate.h: what a connection keeps of the control's own windows: the
// object tip, the note window, the script's context-menu items and the
// magnifier and global view windows.
//
// These are plain records inside EngConnection (engconnection.h); the
// functions that use them are in engui.h (tip, note, menus) and
// engviewwin.h (magnifier, global view). Defaults are the member
// initialisers, so a value-initialised connection starts with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/qortypes.h"

// The object tip of one connection.
struct EngTipState {
  int32_t mode = 0;                    // 0 off; 1-5 the tip kind; + 0x10 flagged objects only
  uint16_t background[3] = {255, 255, 225};  // the system's info colours
  uint16_t text[3] = {0, 0, 0};
  char16_t face[64] = u"Arial";
  int16_t size = 9;                    // points
  int16_t style = 0;                   // bit 0 bold, bit 1 italic
  int16_t alignment = 0;               // 0 left, 1 centred, 2 right
  int16_t showDelay = 500, hideDelay = 5000;  // ms
  uint32_t window = 0;                 // the tip window, 0 none
  uintptr_t font = 0;                  // the tip font (a PG_Font*), 0 none
  char16_t tipText[2048] = {};
  bool forceShow = false;              // a tool-bar button's tip shows with tips off
};

// The note window of one connection.
struct EngNoteState {
  uint32_t window = 0, edit = 0;       // 0 none
  Rect rect{};                         // client coordinates of the control
  char16_t title[256] = {};
  int32_t id = 0;                      // 0: a new note
  uintptr_t font = 0;                  // the note font (a PG_Font*), 0 none
};

// One item of the script's context menu. A text that starts with '-' is a
// separator; one that starts with '_' belongs to a submenu under the item
// before it and is shown without the '_'.
struct EngMenuItem {
  char16_t text[256];
  uint32_t enabled;
};

// The magnifier and the global view of one connection.
struct EngViewWindowState {
  uint32_t magnifier = 0, globalView = 0;  // windows, 0 when closed
  uint32_t magnifierStyle = 2, globalViewStyle = 0;  // styleFlags
  int32_t magnifierWidth = 240, magnifierHeight = 180;
  int32_t globalViewWidth = 240, globalViewHeight = 180;
  float scale = 0, minScale = 0, maxScale = 0;  // 0: not yet set (screen-derived defaults)
  uint8_t useStroke = 1;
  int16_t strokeWidth = 3;
  uint16_t frameColor[3] = {255, 0, 0};
  uint8_t dockOrder = 0;               // 0 magnifier made while the global view was open
  bool insideFrame = false;            // the global view's pointer is inside the view frame
};

// What EngConnection holds of all of them.
struct EngUiState {
  EngTipState tip;
  EngNoteState note;
  std::vector<EngMenuItem> menuItems;
  EngViewWindowState views;
};
