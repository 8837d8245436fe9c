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

#include "engine/document/model/document.h"
#include "engine/document/objects/grdump.h"
#include "engine/document/model/tabledump.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/links/views/docwindows.h"
#include "engine/native/fileformat.h"
#include "engine/native/nativedump.h"
#include "engine/native/nativepassword.h"
#include "engine/native/opendispatch.h"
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

// The document model's application with document windows (windows left by
// a test are closed, and no Handle may be left over), with the built-in
// password settings, and a private folder for files.
class NativeWindowsTest : public DocWindowsTest {
 protected:
  static void SetUpTestSuite() {
    DocWindowsTest::SetUpTestSuite();
    files_ = std::make_unique<TS_TempDir>("qornative");
    ASSERT_TRUE(files_->ok());
  }
  static void TearDownTestSuite() {
    files_.reset();
    DocWindowsTest::TearDownTestSuite();
  }
  static std::string Path(const std::string& name) { return *files_ / name; }
  // Opens the bytes as a file of the engine's open path; the document, or
  // null with *status set.
  DocumentRecord* OpenBytes(const std::vector<uint8_t>& bytes, int* status, const std::string& name = "b.qor") {
    nattest::WriteAll(Path(name), bytes);
    FileRecord file{};
    OS_InitFileRecord(U16(Path(name)).c_str(), &file);
    WindowRef w = 0;
    *status = OpenDocumentFile(&file, 0, &w);
    return *status == 0 ? GetDocumentRecord(w) : nullptr;
  }
  // The same through the native reader alone, into a new window: the open
  // path's repairs afterwards (empty groups go) are left out, so that the
  // tree is exactly what the file holds.
  DocumentRecord* ReadBytes(const std::vector<uint8_t>& bytes, int* status, const std::string& name = "r.qor") {
    nattest::WriteAll(Path(name), bytes);
    FileRecord file{};
    OS_InitFileRecord(U16(Path(name)).c_str(), &file);
    int16_t code = 0;
    *status = GetFileFormatFromFile(&file, &code);
    if (*status != 0) return nullptr;
    WindowRef w = NewUntitledDocumentWindow();
    *status = OpenOneFile(GetDocumentRecord(w), &file, code, 0);
    return *status == 0 ? GetDocumentRecord(w) : nullptr;
  }

  static std::u16string U16(const std::string& s) { return OS_PathFromUtf8(s.c_str()); }

  PasswordReset passwords_;
  static inline std::unique_ptr<TS_TempDir> files_;
};

// The dump of a document with its tables and what the native file gives it
// beyond them, as docdump prints an opened file.
inline std::string NativeDump(DocumentRecord* doc) {
  static constexpr ObjDumpSection kSections[] = {
      {"tables", DOC_DumpTablesSection}, {"colors", DOC_DumpColorsSection}, {"native", NAT_DumpSection}};
  return ObjDumpDocument(doc, kSections);
}

}  // namespace nattest
