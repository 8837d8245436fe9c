// tswindow.h: what tests of windows on the headless window system share:
// scripted input that runs whenever a modal loop (a dialog, a menu) waits
// for more, message boxes answered as a person would, and the pixels of a
// window with its children drawn over it.
//
// A modal loop that runs out of scripted steps is ended (a menu by Escape,
// a dialog first as Cancel would end it, then by force) and the run counts
// as starved, so a test never hangs and still fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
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

// Message boxes answered at once with `answer` (PW_IDOK after
// TSW_BeginSteps), their texts kept in order in TSW_MessageBoxes();
// TSW_EndSteps stops answering them.
void TSW_AnswerMessageBoxes(intptr_t answer);
std::vector<std::u16string>& TSW_MessageBoxes();

// The control `id` of the active window (the dialog that is up), its text,
// a click (or a double click) in its middle, and its text replaced as
// typed (focused, all selected, the characters injected).
PW_Window TSW_Item(uint32_t id);
std::u16string TSW_ItemText(uint32_t id);
void TSW_Click(uint32_t id);
void TSW_DoubleClick(uint32_t id);
void TSW_Type(uint32_t id, const char16_t* text);

// The client area of a window with its visible descendants over it, as
// 8-bit RGB rows, after every window painted itself.
TS_Image TSW_Snapshot(PW_Window window);
