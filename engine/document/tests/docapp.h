// docapp.h: the application with document windows and the document model,
// as the test suites of every module that opens documents set it up. Kept
// apart from doctestutil.h so that a suite can take it without that
// header's builders.
#pragma once

#include <gtest/gtest.h>

#include "engine/document/model/docdefaults.h"
#include "engine/document/tests/docparts.h"
#include "engine/document/model/document.h"
#include "qor_common/gdi/pointbuffer/pointbuffer.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"

// Started in a suite's set-up and stopped in its tear-down, with the document
// model's own services added behind its seams (docparts.h). The run folder
// is the suite's to choose (DocWindowsTest in doctestutil.h makes a private
// one).
inline void StartDocumentApp() {
  static AppProcs procs{[] { return 0; }, [] {}, [](EventRecord*) { return false; }, nullptr};
  OS_SetAppProcs(&procs);
  ASSERT_TRUE(Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive));
  AddDocumentModelForTests();
  ASSERT_EQ(DOC_InitDocumentModel(), 0);
  // The parts of the defaults made at their first use stay to the end, as
  // the tables do: made here, before a test counts its handles.
  DOC_Defaults();
  DOC_MakeTextDefaults();
  // So are the flatteners' shared buffers, which the engine makes at its
  // start and the first fill would otherwise make inside a test.
  InitDrawingPathBuffers();
}
inline void StopDocumentApp() {
  DOC_DisposeDocumentModel();
  RemoveDocumentModelForTests();
  Win_ExitApplication();
  OS_SetAppProcs(nullptr);
}

// A titled document window with a new document, in front.
inline WindowRef OpenDocumentWindow() {
  WindowRef w = 0;
  EXPECT_EQ(Win_NewWindow(&w, Rect{10, 10, 210, 310}, WIN_KIND_DOCUMENT, u"doc"), 0);
  Handle doc = NewDocumentRecord();
  EXPECT_NE(doc, nullptr);
  Win_SetWindowData(w, doc);
  Win_SelectWindow(w);
  return w;
}

// Closes every document window a test left open.
inline void CloseTestDocumentWindows() {
  while (WindowRef w = Win_FrontWindow(WIN_KIND_DOCUMENT)) CloseDocumentWindow(w);
}
