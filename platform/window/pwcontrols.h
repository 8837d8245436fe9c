// pwcontrols.h: the standard controls of the headless window system:
// buttons, statics, edits, list boxes and combo boxes.
//
// Each is a child window of a class registered by PWC_RegisterClasses
// ("Button", "Static", "Edit", "ListBox", "ComboBox"; names compare ignoring
// case). Their text is the window title; everything else (check state,
// selection, entries) lives in a table of this module, so the user-data slot
// stays free for the window's owner. They behave as the classic controls do
// where a program can see it: the messages and notification codes below
// keep their classic numbers, notifications go to the parent as PWM_COMMAND
// (low word of wParam the control's id, PW_GetId; high word the code;
// lParam the control), and owner-drawn controls and entries ask the parent
// to draw them with PWM_DRAWITEM (and measure them with PWM_MEASUREITEM).
//
// Subclassing: PWC_Subclass puts a procedure in front of a control's class
// procedure; it receives every message first and passes what it does not
// take to the procedure it got back.
//
// Painting: each control paints its client area into its own window surface
// (platform/gdi) in the classic colours, with its font (PWM_SETFONT; the
// default GUI font without one). Input: the controls take the messages that
// pwinput routes (keys at the focus, mouse at the point or the capture).
//
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/pgdidc.h"
#include "platform/window/pwindow.h"
#include "base/qortypes.h"

// ---- messages ---------------------------------------------------------------------------

constexpr uint32_t PWM_ENABLE = 0x000A, PWM_SETTEXT = 0x000C, PWM_GETTEXT = 0x000D,
                   PWM_GETTEXTLENGTH = 0x000E, PWM_SETFONT = 0x0030, PWM_GETFONT = 0x0031,
                   PWM_NCPAINT = 0x0085, PWM_NCACTIVATE = 0x0086, PWM_INITDIALOG = 0x0110;

constexpr uint32_t PBM_GETCHECK = 0x00F0, PBM_SETCHECK = 0x00F1, PBM_GETSTATE = 0x00F2,
                   PBM_SETSTATE = 0x00F3, PBM_SETSTYLE = 0x00F4, PBM_CLICK = 0x00F5;
constexpr uint32_t PEM_GETSEL = 0x00B0, PEM_SETSEL = 0x00B1, PEM_REPLACESEL = 0x00C2;
constexpr uint32_t PLB_ADDSTRING = 0x0180, PLB_INSERTSTRING = 0x0181, PLB_DELETESTRING = 0x0182,
                   PLB_RESETCONTENT = 0x0184, PLB_SETSEL = 0x0185, PLB_SETCURSEL = 0x0186,
                   PLB_GETSEL = 0x0187, PLB_GETCURSEL = 0x0188, PLB_GETTEXT = 0x0189,
                   PLB_GETTEXTLEN = 0x018A, PLB_GETCOUNT = 0x018B, PLB_GETTOPINDEX = 0x018E,
                   PLB_GETSELCOUNT = 0x0190, PLB_SETTOPINDEX = 0x0197, PLB_GETITEMRECT = 0x0198,
                   PLB_GETITEMDATA = 0x0199, PLB_SETITEMDATA = 0x019A, PLB_SETITEMHEIGHT = 0x01A0,
                   PLB_GETITEMHEIGHT = 0x01A1, PLB_ITEMFROMPOINT = 0x01A9;
constexpr uint32_t PCB_ADDSTRING = 0x0143, PCB_DELETESTRING = 0x0144, PCB_GETCOUNT = 0x0146,
                   PCB_GETCURSEL = 0x0147, PCB_GETLBTEXT = 0x0148, PCB_GETLBTEXTLEN = 0x0149,
                   PCB_INSERTSTRING = 0x014A, PCB_RESETCONTENT = 0x014B, PCB_SETCURSEL = 0x014E,
                   PCB_SHOWDROPDOWN = 0x014F, PCB_GETITEMDATA = 0x0150, PCB_SETITEMDATA = 0x0151,
                   PCB_GETDROPPEDCONTROLRECT = 0x0152, PCB_SETITEMHEIGHT = 0x0153,
                   PCB_GETITEMHEIGHT = 0x0154, PCB_GETDROPPEDSTATE = 0x0157;
constexpr intptr_t PLB_ERR = -1;

// Notification codes.
constexpr uint32_t PBN_CLICKED = 0, PBN_DBLCLK = 5;
constexpr uint32_t PEN_SETFOCUS = 0x0100, PEN_KILLFOCUS = 0x0200, PEN_CHANGE = 0x0300;
constexpr uint32_t PLBN_SELCHANGE = 1, PLBN_DBLCLK = 2;
constexpr uint32_t PCBN_SELCHANGE = 1, PCBN_DROPDOWN = 7, PCBN_CLOSEUP = 8;

// Packs a control id and a notification code into PWM_COMMAND's wParam.
inline uintptr_t PW_MakeCommand(uint32_t id, uint32_t code) {
  return static_cast<uintptr_t>((id & 0xFFFFu) | ((code & 0xFFFFu) << 16));
}

// ---- styles ---------------------------------------------------------------------------------

constexpr uint32_t PWS_GROUP = 0x00020000, PWS_TABSTOP = 0x00010000;
constexpr uint32_t PWS_EX_CLIENTEDGE = 0x00000200, PWS_EX_STATICEDGE = 0x00020000,
                   PWS_EX_NOPARENTNOTIFY = 0x00000004;
// Buttons: the low four bits are the kind.
constexpr uint32_t PBS_PUSHBUTTON = 0, PBS_DEFPUSHBUTTON = 1, PBS_CHECKBOX = 2,
                   PBS_AUTOCHECKBOX = 3, PBS_RADIOBUTTON = 4, PBS_3STATE = 5,
                   PBS_AUTO3STATE = 6, PBS_GROUPBOX = 7, PBS_AUTORADIOBUTTON = 9,
                   PBS_OWNERDRAW = 11, PBS_TYPEMASK = 0xF;
constexpr uint32_t PSS_LEFT = 0, PSS_CENTER = 1, PSS_ICON = 3, PSS_BITMAP = 14;
// A static's text marks its mnemonic with '&' (underlined, "&&" draws one
// '&'); with PSS_NOPREFIX every '&' is drawn as it stands.
constexpr uint32_t PSS_NOPREFIX = 0x80;
constexpr uint32_t PES_MULTILINE = 0x0004, PES_AUTOVSCROLL = 0x0040, PES_AUTOHSCROLL = 0x0080;
constexpr uint32_t PLBS_NOTIFY = 0x0001, PLBS_OWNERDRAWFIXED = 0x0010,
                   PLBS_OWNERDRAWVARIABLE = 0x0020, PLBS_HASSTRINGS = 0x0040,
                   PLBS_NOINTEGRALHEIGHT = 0x0100, PLBS_EXTENDEDSEL = 0x0800;
constexpr uint32_t PCBS_DROPDOWNLIST = 0x0003, PCBS_OWNERDRAWFIXED = 0x0010,
                   PCBS_HASSTRINGS = 0x0200;

// Check states.
constexpr intptr_t PBST_UNCHECKED = 0, PBST_CHECKED = 1, PBST_INDETERMINATE = 2,
                   PBST_PUSHED = 4, PBST_FOCUS = 8;

// ---- owner drawing ------------------------------------------------------------------------------

constexpr uint32_t PODT_MENU = 1, PODT_LISTBOX = 2, PODT_COMBOBOX = 3, PODT_BUTTON = 4;
constexpr uint32_t PODA_DRAWENTIRE = 1;
constexpr uint32_t PODS_SELECTED = 0x0001, PODS_GRAYED = 0x0002, PODS_DISABLED = 0x0004,
                   PODS_CHECKED = 0x0008, PODS_FOCUS = 0x0010, PODS_COMBOBOXEDIT = 0x1000;

// lParam of PWM_DRAWITEM (wParam the control id; 0 for menus). The device
// context draws into the window that shows the item, in its client
// coordinates; it is valid only during the call.
struct PW_DrawItemInfo {
  uint32_t ctlType;     // PODT_*
  uint32_t ctlId;
  int32_t itemId;       // entry index, -1 none; menus: the command id
  uint32_t action;      // PODA_*
  uint32_t state;       // PODS_*
  PW_Window window;     // the control (or the menu's pop-up window)
  PG_DC* dc;
  Rect rect;            // the item in dc's coordinates
  uintptr_t itemData;
};

// lParam of PWM_MEASUREITEM; the parent fills width and height.
struct PW_MeasureItemInfo {
  uint32_t ctlType;
  uint32_t ctlId;
  int32_t itemId;
  int32_t width;
  int32_t height;
  uintptr_t itemData;
};

// ---- the classes ------------------------------------------------------------------------------------

// Control kinds of PWC_GetKind.
enum class PWC_Kind { kNone, kButton, kStatic, kEdit, kListBox, kComboBox };

// Registers the five classes (once per process; later calls do nothing).
void PWC_RegisterClasses();
PWC_Kind PWC_GetKind(PW_Window window);

// Creates a control of a class (its registered procedure) as a child.
// Returns 0 on failure.
PW_Window PWC_Create(const char* className, const char16_t* text, uint32_t style,
                     uint32_t exStyle, const Rect& rect, PW_Window parent, uint32_t id);

// Puts proc in front of the window's procedure; returns the procedure it
// replaces (null when the window is no control of this module).
PW_WindowProc PWC_Subclass(PW_Window window, PW_WindowProc proc);

// Text through PWM_SETTEXT (edits notify PEN_CHANGE, as the classic edit).
void PWC_SetText(PW_Window window, const char16_t* text);
// The font of a control (null: the default GUI font).
PG_Object* PWC_GetFont(PW_Window window);
