// tsxserver.h: an X server of the test program's own.
//
// Tests of the display back end and of the desktop viewer run against a
// virtual X server (Xvfb) that the test program starts on a free display
// and ends when it ends: no test reaches a person's screen, and test
// programs running side by side each have their own.
#pragma once

#include <string>

// Starts Xvfb with one screen of width x height at 24 bits and makes it
// $DISPLAY. The display's name (":N"), or "" when Xvfb did not start.
std::string TS_StartXServer(int width = 1024, int height = 768);
// Ends the server (nothing when none was started).
void TS_StopXServer();
