// pwdialog.h: dialog boxes of the headless window system: a dialog window
// with its controls made from a template, the dialog procedure, modal loops,
// keyboard navigation, default buttons, dialog units and the message box.
//
// A template gives the dialog and each control in dialog units of the
// template's font, as the classic dialog manager does: x units are a
// quarter of the font's average character width, y units an eighth of its
// height (PW_MapDialogRect). Controls are made in template order, the first
// topmost; the Tab order runs from the topmost child down.
//
// The dialog window belongs to the template's class (the built-in
// "PWDialog" when none is named); a class made for dialogs passes what its
// own procedure leaves to PW_DefDialogProc, which calls the dialog
// procedure first. Dialog procedures return non-zero for what they took;
// for PWM_INITDIALOG (wParam the first Tab stop, lParam the caller's value)
// non-zero lets the manager focus that control.
//
// Modal loops take messages through PW_NextMessage (pwinput.h), so
// injected input reaches them; they disable the owner's top-level window
// while they run and nest without limit. PWM_QUIT ends every loop and is
// posted again for the next one out.
//
// Keyboard navigation (PW_IsDialogMessage): Tab and Shift+Tab move among
// the visible, enabled Tab stops (an edit that gets the focus this way gets
// its text selected); Enter clicks the focused push button, else the
// default button (DM_SETDEFID; IDOK at first), unless a multi-line edit or
// a dropped combo box has the focus; Escape sends IDCANCEL. Clicks arrive
// as PWM_COMMAND with BN_CLICKED, as the buttons send them.
#pragma once

#include <cstdint>

#include "platform/window/pwindow.h"
#include "base/qortypes.h"

constexpr uint32_t PDM_GETDEFID = 0x0400, PDM_SETDEFID = 0x0401;
constexpr uint32_t PDC_HASDEFID = 0x534B;
constexpr int32_t PW_IDOK = 1, PW_IDCANCEL = 2, PW_IDYES = 6, PW_IDNO = 7;
constexpr char kPWDialogClass[] = "PWDialog";

struct PW_DialogItemTemplate {
  const char* className;   // "Button", "Static", "Edit", "ListBox", "ComboBox" or registered
  const char16_t* text;    // may be null
  uint32_t id;
  uint32_t style;          // PWS_VISIBLE, PWS_TABSTOP... and the class's bits
  uint32_t exStyle;
  int32_t x, y, cx, cy;    // dialog units
};

struct PW_DialogTemplate {
  const char* className;   // null: the built-in class
  const char16_t* title;
  uint32_t style;          // PWS_CAPTION, PWS_SYSMENU...; PWS_VISIBLE shows a modeless one
  uint32_t exStyle;
  int32_t x, y, cx, cy;    // dialog units; x, y from the owner's client origin
  const char* fontFace;    // null: the default GUI font
  int32_t fontPoints;
  const PW_DialogItemTemplate* items;
  int32_t itemCount;
};

using PW_DialogProc = intptr_t (*)(PW_Window dialog, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam);

// Runs a modal dialog; returns the PW_EndDialog result, or -1 when the
// dialog could not be made.
intptr_t PW_DialogBox(const PW_DialogTemplate* tmpl, PW_Window owner, PW_DialogProc proc,
                      intptr_t param);
// Makes a modeless dialog (shown when the template's style has PWS_VISIBLE);
// 0 on failure.
PW_Window PW_CreateDialog(const PW_DialogTemplate* tmpl, PW_Window owner, PW_DialogProc proc,
                          intptr_t param);
// Ends a modal dialog's loop with the result (the window is hidden now and
// destroyed when the loop returns). False for a window that is no dialog.
bool PW_EndDialog(PW_Window dialog, intptr_t result);
// True for a window made by this module that still exists.
bool PW_IsDialog(PW_Window window);

// The default processing of dialog windows (see above).
intptr_t PW_DefDialogProc(PW_Window dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Keyboard navigation; true when the message was taken (dispatched or used).
bool PW_IsDialogMessage(PW_Window dialog, const PW_Message* msg);

// Dialog units to pixels of the dialog's font.
bool PW_MapDialogRect(PW_Window dialog, Rect* rect);
// The child with a control id (PW_GetId), searched through all descendants.
PW_Window PW_GetDlgItem(PW_Window dialog, uint32_t id);
// The next (or previous) Tab stop after a child, wrapping; 0 none.
PW_Window PW_NextTabStop(PW_Window dialog, PW_Window from, bool previous);

// Message box kinds (low four bits) and icon bits.
constexpr uint32_t PMB_OK = 0, PMB_OKCANCEL = 1, PMB_ICONWARNING = 0x30;
// A modal box with the text, the title and OK (and Cancel); returns the
// button's id (Escape gives IDCANCEL). A hook, when installed, answers
// instead (tests).
using PW_MessageBoxHook = intptr_t (*)(PW_Window owner, const char16_t* text,
                                       const char16_t* title, uint32_t flags);
PW_MessageBoxHook PW_SetMessageBoxHook(PW_MessageBoxHook hook);
intptr_t PW_MessageBox(PW_Window owner, const char16_t* text, const char16_t* title,
                       uint32_t flags);
