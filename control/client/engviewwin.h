// engviewwin.h: the magnifier and the global view, two small windows of
// the control that the engine paints.
//
// The magnifier shows the area around the pointer enlarged; the global view
// the whole drawing with a frame around the part the main view shows, which
// a person drags to move the main view. Each is docked (a child in a corner
// of the control) or floating (a tool window); the control makes it, tells
// the engine about it (0xF010 / 0xF011, and again with window 0 after it
// closed), asks the engine to paint it (0xF012 / 0xF013) and forwards the
// pointer input inside it (0xF014-0xF017). Opening and closing are
// announced to the control's own window as message 0x2006 (wParam 1
// magnifier, 2 global view; lParam 1 opened, 0 closed).
//
// styleFlags: bit 1 docked; 0xFF00 the corner (0x100 top left, 0x200 top
// right, 0x300 bottom left, 0x400 bottom right); bit 2 (magnifier) the left
// 30 pixels take the pointer input.
#pragma once

#include <cstdint>

#include "control/client/engcmds.h"

constexpr char kEngViewWindowClass[] = "QVViewWindowClass";
// The control's own notification of an opened or closed window.
constexpr uint32_t kEngViewWindowMessage = 0x2006;
// A window of this size or less (either way) is not made.
constexpr int32_t kEngViewWindowMin = 32;

// Where a docked window goes: the control's width W and height H, the
// window's configured size, its corner (0x100-0x400), the offset o (the
// other window's width + 2 when they share the corner) and the tool bar
// (its height counts when the tool options and tool word 1 are non-zero;
// top when the options have 0x2000000). Returns the outer rectangle.
Rect EngDockPosition(const EngConnection* conn, int32_t W, int32_t H, int32_t w, int32_t h,
                     uint32_t corner, int32_t offset);

// Makes the magnifier (or the global view) window. 0 when it would be 32
// pixels or less, or lie within 32 pixels of the control's right or bottom
// edge when docked.
uint32_t EngCreateViewWindow(EngConnection* conn, bool magnifier);

// The facade's calls. Configuration only stores the values.
bool EngCmd_ConfigMagnifier(EngConnection* conn, uint32_t styleFlags, int32_t width,
                            int32_t height, float scale, float minScale, float maxScale);
bool EngCmd_OpenMagnifier(EngConnection* conn);
void EngCmd_ToggleMagnifier(EngConnection* conn);
void EngCmd_CloseMagnifier(EngConnection* conn);
bool EngCmd_SetMagnifierScale(EngConnection* conn, float scale);
double EngCmd_GetMagnifierScale(EngConnection* conn);
// The style flags with 0xF000 added while the window is open, else 0.
uint32_t GetMagnifierState(const EngConnection* conn);
bool EngCmd_ConfigGlobalView(EngConnection* conn, uint32_t styleFlags, int32_t width,
                             int32_t height, uint8_t useStroke, int16_t strokeWidth,
                             EngColor color);
bool EngCmd_OpenGlobalView(EngConnection* conn);
void EngCmd_ToggleGlobalView(EngConnection* conn);
void EngCmd_CloseGlobalView(EngConnection* conn);
uint32_t GetGlobalViewState(const EngConnection* conn);
// Places the docked windows again after the control changed size.
void EngCmd_LayoutViewWindows(EngConnection* conn);
// Invalidates and erases the chosen windows.
void EngCmd_InvalidateViewWindows(EngConnection* conn, bool magnifier, bool globalView);

// Requests for the engine (nothing is sent for a closed window).
// 0xF010 / 0xF011 with the window (0 after closing).
void EngCmd_AttachMagnifier(EngConnection* conn);
void EngCmd_AttachGlobalView(EngConnection* conn);
// 0xF012 around the pointer: at the pointer when it lies inside the
// control's client area, else at the middle of the magnifier.
void EngCmd_DrawMagnifier(EngConnection* conn);
// 0xF013.
void EngCmd_DrawGlobalView(EngConnection* conn);

// The screen's pixels per millimetre times 4, 0.125 and 64: the default
// magnifier scale, its minimum and its maximum.
void EngDefaultMagnifierScales(float* scale, float* minScale, float* maxScale);

// Closes both windows (the connection closes).
void EngCloseViewWindows(EngConnection* conn);
