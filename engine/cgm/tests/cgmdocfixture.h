// cgmdocfixture.h: document windows for the reader's tests, in a private
// run folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/document/document.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"

class CgmDocumentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/qorcgmXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    setenv("XDG_RUNTIME_DIR", tmpl, 1);
    setenv("XDG_CONFIG_HOME", tmpl, 1);
    static AppProcs procs{[] { return 0; }, [] {}, [](EventRecord*) { return false; }, nullptr};
    OS_SetAppProcs(&procs);
    ASSERT_TRUE(Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive));
    ASSERT_EQ(DOC_InitDocumentModel(), 0);
  }
  static void TearDownTestSuite() {
    DOC_DisposeDocumentModel();
    Win_ExitApplication();
    OS_SetAppProcs(nullptr);
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override {
    while (WindowRef w = Win_FrontWindow(WIN_KIND_DOCUMENT)) CloseDocumentWindow(w);
  }
  // A titled document window with a new document, in front.
  static WindowRef Open() {
    WindowRef w = 0;
    EXPECT_EQ(Win_NewWindow(&w, Rect{10, 10, 210, 310}, WIN_KIND_DOCUMENT, u"doc"), 0);
    Handle doc = NewDocumentRecord();
    EXPECT_NE(doc, nullptr);
    Win_SetWindowData(w, doc);
    Win_SelectWindow(w);
    return w;
  }
  static std::string Path(const char* name) { return folder_ + "/" + name; }
  static inline std::string folder_;
};
