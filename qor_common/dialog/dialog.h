// dialog.h: dialogs from templates with a numbered-item view of them.
//
// Every child control of a template is a dialog item whose number is its
// control id minus the dialog id (ids above 0x4000 mean item id - 0x4000:
// the custom controls that replace placeholders get 0x4000 + n). While a
// dialog initialises, the layer builds its table of items, replaces the
// template's statics and edits by custom fields and the owner-drawn
// placeholder buttons captioned "QorList", "QorMultiList", "QorComboBox"
// and "QorPopupMenu" by custom lists, combo boxes and pop-up buttons
// (control.h), lays the dialog out (dialoglayout.h), centres it and calls
// the caller's filter. Item hits go to per-item action procedures and then
// to the filter, which decides when the dialog ends. Modal dialogs nest on
// a stack of ten; one modeless dialog may run beside them.
//
// Templates are text files under resources/dialogs/ (dialogtemplate.h).
// Modal dialogs run the window system's modal loop, so they take injected
// input (platform/window/pwinput.h) as a person's.
//
// Filter: filter(dialog, message, userData, itemInOut): message 1
// initialise (item pointer null; a non-zero low half fails the dialog with
// -71), 2 item hit (the item number may be changed); -1 ends the dialog.
// Action procedures answer 0 (handled), -1 (pass the hit to the filter) or
// another item number (a hit on that item). User items (owner-drawn
// buttons with another caption) get messages 1 installed, 2 draw (0x202
// disabled), 3 draw pressed, 4 clicked, 5 dispose.
//
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>

#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/osevents.h"
#include "base/qortypes.h"

// Item kinds.
constexpr int32_t DIALOG_ITEM_OTHER = 0, DIALOG_ITEM_BUTTON = 1, DIALOG_ITEM_CHECKBOX = 2,
                  DIALOG_ITEM_RADIO = 3, DIALOG_ITEM_STATIC = 4, DIALOG_ITEM_EDIT = 5,
                  DIALOG_ITEM_EDIT_MULTILINE = 6, DIALOG_ITEM_POPUP_MENU = 7,
                  DIALOG_ITEM_COMBO = 8, DIALOG_ITEM_LIST = 10, DIALOG_ITEM_PICTURE = 11,
                  DIALOG_ITEM_MULTI_LIST = 12, DIALOG_ITEM_GROUP = 97,
                  DIALOG_ITEM_OWNER_DRAWN = 99;

// Filter messages.
constexpr int32_t kDialogInit = 1, kDialogItemHit = 2;
// User-item messages.
constexpr int32_t kUserItemInstalled = 1, kUserItemDraw = 2, kUserItemDrawDisabled = 0x202,
                  kUserItemDrawPressed = 3, kUserItemClicked = 4, kUserItemDispose = 5;

constexpr int32_t kDialogStackSize = 10;
constexpr int32_t kCustomControlIdBase = 0x4000;
// Templates with ids in this range keep their dialog-unit layout.
constexpr int32_t kDialogUnitFirstId = 7500, kDialogUnitLastId = 10999;

using DialogFilterProc = int32_t (*)(Handle dialog, int32_t message, void* userData,
                                     int16_t* itemInOut);
using DialogActionProc = int16_t (*)(Handle reportDialog, int32_t item, void* userData);
using UserItemProc = int16_t (*)(Handle reportDialog, int32_t item, int32_t message,
                                 void* userData);

struct DialogRecord {
  int32_t kind;               // 0 modal, 1 modeless
  DialogFilterProc filter;    // may be null
  void* userData;
  Handle items;               // DialogItem table, item 1 first
  int32_t itemCount;
  int32_t dialogId;
  int32_t defaultItem;        // 1 at creation
  int32_t cancelItem;         // 2 at creation
  int32_t focusItem;
  int32_t keepActiveLook;
  WindowRef window;
  Handle extension;           // a DialogRecord continuing the numbering
  Handle owner;               // a DialogRecord receiving the callbacks
};

// What slotA and slotB hold by item kind (see DialogItem).
union DialogSlot {
  int32_t item;          // radio: first (slotA) and last (slotB) item of its group
  WindowRef window;      // popup, combo, list: the custom control
  UserItemProc proc;     // user item: its procedure (slotA)
  float value;           // text items: minimum (slotA) and maximum (slotB)
};

struct DialogItem {
  Handle dialog;
  int32_t kind;
  int32_t number;
  DialogActionProc action;
  DialogSlot slotA;
  DialogSlot slotB;
  uint32_t fieldFlags;        // text items (fieldcheck.h)
  WindowRef fieldWindow;      // text items: the custom static or edit
};

// ---- dialogs ------------------------------------------------------------------------------

// Runs a modal dialog: the item that ended it, -1 when it cannot be shown,
// or (initialisation failure) that status minus the dialog id.
int32_t OSD_ModalDialog(int32_t dialogId, DialogFilterProc filter, void* userData);
// A modeless dialog, shown; null on failure.
Handle OSD_NewModelessDialog(int32_t dialogId, DialogFilterProc filter, void* userData);
// Repaints the window at once when it still exists.
void OSD_UpdateModelessDialog(Handle dialog);
// 0; -69 for a null Handle or a window that no longer exists (the record
// is freed then too).
int OSD_CloseModelessDialog(Handle dialog);

// The item kind of a template control from its class, style and caption.
int32_t OSD_ClassifyItem(const char* className, uint32_t style, const char16_t* caption);

// ---- the dialog stack -----------------------------------------------------------------------

bool OSD_PushDialog(WindowRef window);
void OSD_PopDialog();
// The last filled slot, or the frame window when the stack is empty.
WindowRef OSD_TopDialogWindow();
int32_t OSD_DialogStackDepth();
// The dialog record of a dialog window (null for others).
Handle OSD_GetDialogRecord(WindowRef window);

// ---- items ------------------------------------------------------------------------------------

DialogItem* OSD_GetItem(Handle dialog, int32_t item);
int32_t OSD_GetItemControlId(Handle dialog, int32_t item);
WindowRef OSD_GetItemDialogWindow(Handle dialog, int32_t item);
WindowRef OSD_GetItemControl(Handle dialog, int32_t item);
// Client Rect of the item's control in the dialog window's client coordinates.
bool OSD_GetItemRect(Handle dialog, int32_t item, Rect* out);
// At most count units (and never more than 1,024) plus a 0; returns the length.
int32_t OSD_GetItemText(Handle dialog, int32_t item, char16_t* out, int32_t count);
void OSD_SetItemText(Handle dialog, int32_t item, const char16_t* text);
void OSD_SelectItemText(Handle dialog, int32_t item);
void OSD_SetFocusItem(Handle dialog, int32_t item);
void OSD_SetDefaultButton(Handle dialog, int32_t item);
// Returns the new check state.
int32_t OSD_ToggleCheckBox(Handle dialog, int32_t item);
int32_t OSD_GetCheck(Handle dialog, int32_t item);
void OSD_SetCheck(Handle dialog, int32_t item, int32_t state);
void OSD_CheckRadio(Handle dialog, int32_t item);
// A radio group runs from first to last (the filter sets it up).
void OSD_SetRadioGroup(Handle dialog, int32_t first, int32_t last);
void OSD_SetItemAction(Handle dialog, int32_t item, DialogActionProc action);
// One procedure on a list of items ended by 0.
void OSD_SetItemActions(Handle dialog, DialogActionProc action, const int32_t* items);
void OSD_SetUserItemProc(Handle dialog, int32_t item, UserItemProc proc);
uint32_t OSD_GetFieldFlags(Handle dialog, int32_t item);
// Field flags and range (both 0: none) of a text item.
void OSD_SetFieldFlags(Handle dialog, int32_t item, uint32_t flags, float minimum, float maximum);
void OSD_SetDialogTitle(Handle dialog, const char16_t* title);
// Makes the dialog window's port current (restore with OSD_RestoreDialogPort).
int OSD_SetDialogPort(Handle dialog);
void OSD_RestoreDialogPort(Handle dialog);

// ---- validation of items ------------------------------------------------------------------------

int32_t OSD_GetItemInteger(Handle dialog, int32_t item);
double OSD_GetItemReal(Handle dialog, int32_t item);
bool OSD_ValidateItem(DialogItem* item);
bool OSD_ValidateDialog(Handle dialog);
bool OSD_CheckItemLength(Handle dialog, int32_t item, int32_t minimum, int32_t maximum);
bool OSD_CheckItemIntegerChars(Handle dialog, int32_t item);
bool OSD_CheckItemRealChars(Handle dialog, int32_t item);
bool OSD_CheckItemIntegerRange(Handle dialog, int32_t item, int32_t minimum, int32_t maximum);
bool OSD_CheckItemRealRange(Handle dialog, int32_t item, double minimum, double maximum);
