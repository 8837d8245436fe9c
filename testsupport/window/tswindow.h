// tswindow.h: what tests of windows on the headless window system share:
// scripted input that runs whenever a modal loop (a dialog, a menu) waits
// for more, and the pixels of a window with its children drawn over it.
//
// A modal loop that runs out of scripted steps is ended (a menu by Escape,
// a dialog first as Cancel would end it, then by force) and the run counts
// as starved, so a test never hangs and still fails.
#pragma once

#include <functional>
#include <vector>

#include "platform/window/pwindow.h"
#include "testsupport/tsgolden.h"

// Installs the idle procedure that runs the steps, with none queued and the
// starved mark cleared; TSW_EndSteps removes it.
void TSW_BeginSteps();
void TSW_EndSteps();
// Steps run one after the other whenever a modal loop has nothing left to
// do: each step looks at what is up and injects the next input.
void TSW_Script(std::vector<std::function<void()>> steps);
// Whether a loop ran out of steps since TSW_BeginSteps.
bool TSW_Starved();

// The client area of a window with its visible descendants over it, as
// 8-bit RGB rows, after every window painted itself.
TS_Image TSW_Snapshot(PW_Window window);
