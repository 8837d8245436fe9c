// tooltip.h: a tooltip control: a small pop-up window that names a tool -
// a control of a dialog, or any window of this thread - while the pointer
// rests on it.
//
// The owner (usually a dialog) makes the tip and registers its tools, each
// with a text or none. The tip sees the pointer move over a tool (it puts
// itself in front of each standard control's procedure; other windows
// relay their moves with OSD_RelayToolTip), shows itself after the pointer
// rested kToolTipDelayMs on one tool - below and right of the pointer,
// kept on the screen, never taking the activation - and hides when the
// pointer leaves the tool, a button goes down on it, or kToolTipShowMs
// have passed. A tool registered without text asks the owner each time it
// shows: kToolTipNotify with lParam an OSD_ToolTipNeedText whose code is
// kToolTipNeedText; the owner fills in the text (left empty, no tip
// shows). The timers run on the clock of platform/input, so tests drive
// the tip with an injected clock.
//
// This is the tip of windows of the window system's dialog manager; tip.h
// is the tip of the toolkit's own custom controls and layer windows.
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/pwindow.h"

constexpr uint32_t kToolTipDelayMs = 500, kToolTipShowMs = 5000;
// The notification message and its code asking for a tool's text (the
// classic values).
constexpr uint32_t kToolTipNotify = 0x004E;
constexpr int32_t kToolTipNeedText = -530;

struct OSD_ToolTipNeedText {
  PW_Window tip;
  PW_Window tool;
  uint32_t toolId;    // the tool's control id (PW_GetId)
  int32_t code;       // kToolTipNeedText
  char16_t text[80];  // the owner writes the text, 0-terminated
};

// A hidden tip owned by `owner` (it goes when its owner's top-level window
// goes); 0 on failure.
PW_Window OSD_CreateToolTip(PW_Window owner);
// Registers a tool; text null: asked of the owner when the tip shows.
bool OSD_AddTool(PW_Window tip, PW_Window tool, const char16_t* text);
// Tips on or off (on when made); off hides the tip at once.
void OSD_ActivateToolTip(PW_Window tip, bool active);
// A pointer move over a registered tool (standard controls need not).
void OSD_RelayToolTip(PW_Window tip, PW_Window tool);
// Whether the tip shows, and the text it shows.
bool OSD_ToolTipShown(PW_Window tip);
std::u16string OSD_ToolTipText(PW_Window tip);
