// nattest.h: set-ups shared by the native file tests: bytes read as a file
// from memory, files on disk in a private folder, and an application with
// document windows.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/document/document.h"
#include "engine/document/grdump.h"
#include "engine/native/nativepassword.h"
#include "qor_common/files/osfile.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"
#include "testsupport/tstemp.h"

namespace nattest {

// Bytes read through a file record (named, for the rules that look at the
// name), from memory.
class MemFile {
 public:
  explicit MemFile(const std::vector<uint8_t>& bytes, const char16_t* name = u"/mem/drawing.qor") {
    OS_InitFileRecord(name, &rec_);
    Handle h = nullptr;
    SL_NewHandleFromBytes(static_cast<int32_t>(bytes.size()), &h, bytes.data());
    if (!h) SL_NewHandle(0, &h, true);
    OS_StartMemoryBuffer(&rec_, h);
  }
  ~MemFile() { OS_EndFileBuffer(&rec_); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  FileRecord* get() { return &rec_; }

 private:
  FileRecord rec_{};
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The built-in password settings and no passwords held, around each test.
class PasswordReset {
 public:
  PasswordReset() { Clear(); }
  ~PasswordReset() { Clear(); }
  static void Clear() {
    NAT_SetPasswordSettings(nullptr);
    NAT_ClearHostPassword();
    SetFilePassword(nullptr);
  }
};

// An application with document windows, in a private run folder; every
// window a test leaves is closed afterwards.
class NativeWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TS_TempDir>("qornative");
    ASSERT_TRUE(folder_->ok());
    env_ = std::make_unique<TS_ScopedEnv>("XDG_RUNTIME_DIR", folder_->c_str());
    static AppProcs procs{[] { return 0; }, [] {}, [](EventRecord*) { return false; }, nullptr};
    OS_SetAppProcs(&procs);
    ASSERT_TRUE(Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive));
    ASSERT_EQ(DOC_InitDocumentModel(), 0);
  }
  static void TearDownTestSuite() {
    DOC_DisposeDocumentModel();
    Win_ExitApplication();
    OS_SetAppProcs(nullptr);
    env_.reset();
    folder_.reset();
  }
  void TearDown() override {
    while (WindowRef w = Win_FrontWindow(WIN_KIND_DOCUMENT)) CloseDocumentWindow(w);
  }
  static std::string Path(const std::string& name) { return *folder_ / name; }
  static std::u16string U16(const std::string& s) { return OS_PathFromUtf8(s.c_str()); }

  PasswordReset passwords_;
  static inline std::unique_ptr<TS_TempDir> folder_;
  static inline std::unique_ptr<TS_ScopedEnv> env_;
};

}  // namespace nattest
