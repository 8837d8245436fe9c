// qvhost.h: the desktop viewer: a browser of pages of one control, shown
// in a window on the X display or driven by a script.
//
// The host is the control's container. It navigates (through the browser
// and its helper, qvbrowser.h), makes the control for the page that comes
// of it and opens the page's drawing as the control opens its current
// document: the fragment the helper left in the browser property comes
// first (the property is taken, so it serves one open), else the
// fragment of the page's own source.
//
// Two ways to run it: QVH_RunWindow shows the control in a top-level
// window and gives it what a person does there (qvwindow.cpp); QVH_RunBatch
// reads a script of member calls, property gets and puts, input and
// expected notifications, and prints what came back (qvbatch.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>

#include "host/qorview/qvbrowser.h"
#include "host/qorview/qvcontrol.h"

struct QVH_Host {
  QVH_Browser browser;
  QVH_Control* control = nullptr;
  int32_t width = 800, height = 600;  // the control window's size
  QVH_Params params;                  // the page's settings, from the command line
  std::string error;                  // why the last open showed nothing
  std::string note;                   // what the last open showed is not (a file cut short)
  std::u16string fileName;            // of the open document, for the title
  std::deque<std::pair<uint32_t, int32_t>> notifications;  // not yet taken
  // The control's dialogs may open: the host shows them on its display
  // (the window loop does; a batch run has no one to answer them).
  bool showsDialogs = false;
};

// Sets the host up (the helper's configuration at configPath, null: beside
// the program).
void QVH_InitHost(QVH_Host* host, const char* configPath);
// Closes the control and removes the downloads.
void QVH_DisposeHost(QVH_Host* host);

// Navigates to the URL and opens the page's drawing in the control (made
// at the first page). True when a document opened; else host->error.
bool QVH_Open(QVH_Host* host, const std::u16string& url);

// Makes the control when there is none (the engine found or started),
// with the host's settings.
bool QVH_EnsureControl(QVH_Host* host);

// Makes the navigation the control asked for (a link to a page), if any:
// true when there was one (an open that failed is told on stderr).
bool QVH_FollowNavigation(QVH_Host* host);

// Runs the window on the display (null: $DISPLAY) until it is closed,
// with `url` opened first when not empty. With `trace`, the answer of each
// click ("click: result R object "ID" "NAME"") and each notification of
// the engine ("notify CODE VALUE") are printed there as they come. The
// exit status.
int QVH_RunWindow(QVH_Host* host, const char* display, const std::u16string& url, FILE* trace);

// Runs the script's lines, printing to out. The exit status: 0 when every
// line ran and did what it said, 1 when a line failed (a member raised or
// was refused, an open, a snapshot or an expectation failed: the script
// goes on, and each such line is named on stderr), 2 for a line that does
// not read.
int QVH_RunBatch(QVH_Host* host, FILE* script, const char* scriptName, FILE* out);
