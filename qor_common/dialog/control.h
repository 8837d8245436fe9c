// control.h: custom controls: standard controls of the window system
// (platform/window/pwcontrols.h) that the layer subclasses and to which it
// attaches a ControlRecord (a Handle in the window's user-data slot; its
// control id is also the window's id). The record names the control's kind
// and a callback through which the program draws and reacts: every control
// message goes to the callback first and to the kind's default handling
// when the callback answers 0. For message 1 (draw the face) the default
// face is drawn first, then the callback, then the default again when the
// callback answered 0: a drawing callback answers non-zero.
//
// Kinds: push buttons and pop-up menu buttons (BUTTON), static and edit
// fields (STATIC, EDIT) with their FieldValidation, lists (LISTBOX) and
// combo boxes (COMBOBOX) whose entries the layer draws itself: enabled
// entries (item data neither 0 nor -1) in the window colours, disabled ones
// grayed and unselectable, texts cut with "...", combo entries "-" as
// separator lines. Entries are numbered from 1.
//
// Drawing goes through the ports of qor_common/gdi/port: each control's
// face or entry is drawn into a port made on the control's own device
// context at the part's Rect, which is current while the callback runs.
//
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/window/pwindow.h"
#include "qor_common/dialog/fieldcheck.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/osevents.h"
#include "base/qortypes.h"

constexpr int32_t CONTROL_KIND_LIST = 256, CONTROL_KIND_COMBO = 512,
                  CONTROL_KIND_TREE_LIST = 768, CONTROL_KIND_POPUP_BUTTON = 1024,
                  CONTROL_KIND_BUTTON = 2048, CONTROL_KIND_STATIC = 4096,
                  CONTROL_KIND_EDIT = 8192;

// Creation flags.
constexpr uint32_t CTL_FLAG_STATIC = 0x1000, CTL_FLAG_EDIT = 0x2000, CTL_FLAG_NO_EDGE = 0x10000,
                   CTL_FLAG_STATIC_EDGE = 0x20000, CTL_FLAG_CLIENT_EDGE = 0x40000,
                   CTL_FLAG_MULTI = 0x800000, CTL_FLAG_HSCROLL = 0x1000000,
                   CTL_FLAG_NO_DOUBLE_CLICKS = 0x8000000;
// Buttons: the record's flag 0x10000 suppresses the 3-D frame.
constexpr uint32_t CTL_FLAG_NO_FRAME = 0x10000;

// Control messages.
constexpr int32_t CTL_MSG_DRAW = 1, CTL_MSG_DRAW_ENTRY = 2, CTL_MSG_MOUSE_MOVED = 3,
                  CTL_MSG_MOUSE_DOWN = 4, CTL_MSG_CHANGED = 5, CTL_MSG_DOUBLE_CLICK = 6,
                  CTL_MSG_TIP_PROC = 8, CTL_MSG_RIGHT_MOUSE_DOWN = 9;

// Draw states.
constexpr int32_t CTL_STATE_PRESSED = 1, CTL_STATE_DISABLED = 0x100, CTL_STATE_SELECTED = 0x1000;

// What a control or an owner-drawn menu entry is asked to draw.
struct ControlDrawRecord {
  int16_t part;    // 2 list entry, 3 combo entry or button face
  int16_t entry;   // 1-based; -1 the current selection
  int32_t state;   // CTL_STATE_*
  Rect rect;
};

using ControlCallback = int16_t (*)(WindowRef control, int32_t message, void* param,
                                    Handle reportDialog);
using PopupChoiceProc = void (*)(WindowRef button, int32_t command);

struct ListFields {
  int32_t entryWidth;
  int32_t entryHeight;   // 16
  uint8_t drawEnabled;   // 1
  int32_t currentEntry;  // -1
  int32_t pendingEntry;  // extended selection: a held-back press (0 none)
};
struct ComboFields {
  uint32_t stateMenu;    // PW_Menu; 0 none
  int32_t entryWidth;
  int32_t entryHeight;
  int32_t currentEntry;
};
struct PopupFields {
  uint32_t stateMenu;    // PW_Menu to pop up
  PopupChoiceProc choiceProc;
  int32_t currentEntry;  // the last chosen command
};
struct TreeListFields {
  Handle nodes;          // chain of TreeNode Handles
  Handle textTable;      // TreeTextTable
};
// Tree-list data: nodes with a next node, a first child and a text.
struct TreeNode {
  Handle next;
  Handle firstChild;
  Handle text;
};
// The text table: bucket heads of chains of entries (next link, text).
struct TreeTextEntry {
  TreeTextEntry* next;
  char16_t* text;
};
struct TreeTextTable {
  int32_t bucketCount;
  TreeTextEntry* buckets[1];  // bucketCount heads
};

struct ControlRecord {
  int32_t kind;
  int32_t controlId;
  ControlCallback callback;  // may be null
  Handle reportDialog;
  int32_t value;
  int32_t fontKind;          // system font kind; 0 the default GUI font
  uint32_t flags;
  PW_WindowProc previousProc;
  union {
    FieldValidation field;   // statics and edits
    ListFields list;
    ComboFields combo;
    PopupFields popup;
    TreeListFields tree;
  };
};

// ---- common operations ---------------------------------------------------------------------

// Kinds 256, 512, 1024, 4096 (static) and 8192 (edit); the parent's port is
// current meanwhile. 0; kErrBadHandle for another kind or a null out;
// kErrMemory when the window cannot be made.
int Ctl_NewControl(int32_t kind, WindowRef* out, WindowRef parent, const Rect* rect,
                   uint32_t flags, int32_t controlId);
int Ctl_NewButton(WindowRef* out, WindowRef parent, const Rect* rect, uint32_t flags,
                  int32_t controlId);
int Ctl_NewField(WindowRef* out, WindowRef parent, const Rect* rect, uint32_t flags,
                 int32_t controlId);
int Ctl_NewList(const Rect* rect, WindowRef* out, WindowRef parent, uint32_t flags,
                int32_t controlId);
int Ctl_NewCombo(const Rect* rect, WindowRef* out, WindowRef parent, uint32_t flags,
                 int32_t controlId);
int Ctl_NewPopupButton(const Rect* rect, WindowRef* out, WindowRef parent, uint32_t flags,
                       int32_t controlId);

int16_t Ctl_Send(Handle reportDialog, WindowRef control, int32_t message, void* param);
void Ctl_Attach(WindowRef window, Handle record);
Handle Ctl_GetRecord(WindowRef window);
ControlRecord* Ctl_GetRecordData(WindowRef window);
int32_t Ctl_GetKind(WindowRef window);
bool Ctl_IsControl(WindowRef window);
void Ctl_Dispose(WindowRef window);
void Ctl_SetDialog(WindowRef window, Handle dialog);
Handle Ctl_GetDialog(WindowRef window);
void Ctl_SetCallback(WindowRef window, ControlCallback callback);
void Ctl_SetValue(WindowRef window, int32_t value);
int32_t Ctl_GetValue(WindowRef window);
// Buttons, statics and edits: the text's length (others 0 and "").
int32_t Ctl_GetText(WindowRef window, char16_t* out, int32_t count);
bool Ctl_SetText(WindowRef window, const char16_t* text);
bool Ctl_SetValidation(WindowRef window, const FieldValidation* v);
bool Ctl_GetValidation(WindowRef window, FieldValidation* out);
void Ctl_SetSelection(int32_t entry, WindowRef window);
int32_t Ctl_GetSelection(WindowRef window);
void Ctl_UseDefaultFont(WindowRef window);
void Ctl_Redraw(WindowRef window);
void Ctl_Invalidate(WindowRef window);
bool Ctl_IsEnabled(WindowRef window);
WindowRef Ctl_GetParent(WindowRef window);
bool Ctl_GetRectInParent(WindowRef window, Rect* out);
// True when the application's event handler took the key.
bool Ctl_HandleKey(int virtualKey, WindowRef window, uint32_t keyData);
// 1 when the text was corrected, else 0.
int32_t Ctl_ValidateField(WindowRef window, int32_t message);

// The control's face or an entry drawn now, through a port on its own
// device context at the part's Rect (the dialog's owner-draw path).
void Ctl_DrawPart(WindowRef control, const ControlDrawRecord* draw, void* dc);

// ---- lists, combos, pop-up buttons -----------------------------------------------------------

int16_t Ctl_CallList(WindowRef window, int32_t message, void* param, Handle dialog);
int16_t Ctl_CallCombo(WindowRef window, void* param, int32_t message, Handle dialog);
int16_t Ctl_CallButton(WindowRef window, int32_t message, void* param, Handle dialog);
int16_t Ctl_CallField(WindowRef window, int32_t message, void* param, Handle dialog);
bool Ctl_GetListEntrySize(WindowRef window, int32_t* width, int32_t* height);
bool Ctl_GetComboEntrySize(WindowRef window, int32_t* width, int32_t* height);
int32_t Ctl_GetListEntryText(int32_t entry, char16_t* out, WindowRef window);
int32_t Ctl_GetComboEntryText(int32_t entry, char16_t* out, WindowRef window);
bool Ctl_IsListEntryEnabled(int32_t entry, WindowRef window);
bool Ctl_IsComboEntryEnabled(int32_t entry, WindowRef window);
int32_t Ctl_ListEntryAt(Point parentPoint, WindowRef window);
bool Ctl_GetListEntryRect(Rect* out, WindowRef window, int32_t entry);
int Ctl_ClearTreeList(WindowRef window);
// Adds an entry (text, item data) at the end of a list or combo; returns
// its 1-based number, 0 on failure.
int32_t Ctl_AddEntry(WindowRef window, const char16_t* text, uintptr_t itemData);
// The pop-up button's menu and choice procedure; a combo's state menu.
void Ctl_SetPopupMenu(WindowRef window, uint32_t menu, PopupChoiceProc choice);
void Ctl_SetComboStateMenu(WindowRef window, uint32_t menu);
int Ctl_TrackPopupButton(WindowRef window);
