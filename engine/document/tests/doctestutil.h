// doctestutil.h: set-ups shared by every test program of the document model.
//
// Each test folder below engine/document is its own program, and before this
// header each grew its own copy of the same pieces: the model installed once
// with a Handle leak check, a document made current for a scope, a private
// temporary file, a big-endian byte builder for stored records, and an
// application with document windows. Builders that only one folder needs
// stay in that folder's header (info/tests/infotest.h, texts/tests/texttest.h,
// tables/tests/tabletest.h, objects/tests/objtestutil.h).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/document/tests/docparts.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "engine/document/tests/docapp.h"
#include "qor_common/files/osfile.h"
#include "qor_common/files/tests/filetestutil.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"
#include "testsupport/tstemp.h"

// The document model installed once per program; every test must leave no
// Handle behind.
class DocModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AddDocumentModelForTests();
    ASSERT_EQ(DOC_InitDocumentModel(), 0);
    DOC_Defaults();  // completed now: what waits for its first use stays
    DOC_MakeTextDefaults();
  }
  void SetUp() override { handles_ = SL_CountHandlesInUse(); }
  void TearDown() override { EXPECT_EQ(SL_CountHandlesInUse(), handles_) << "handles left over"; }
  int32_t handles_ = 0;
};

// An application with document windows, its run folder private to the
// program; windows left open by a test are closed before the leak check.
class DocWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TS_TempDir>("qordocwin");
    ASSERT_TRUE(folder_->ok());
    env_ = std::make_unique<TS_ScopedEnv>("XDG_RUNTIME_DIR", folder_->c_str());
    StartDocumentApp();
  }
  static void TearDownTestSuite() {
    StopDocumentApp();
    env_.reset();
    folder_.reset();
  }
  void SetUp() override { handles_ = SL_CountHandlesInUse(); }
  void TearDown() override {
    CloseTestDocumentWindows();
    EXPECT_EQ(SL_CountHandlesInUse(), handles_) << "handles left over";
  }

  // A document window with a new document, in front.
  static WindowRef Open() { return OpenDocumentWindow(); }

  int32_t handles_ = 0;

 private:
  static inline std::unique_ptr<TS_TempDir> folder_;
  static inline std::unique_ptr<TS_ScopedEnv> env_;
};

// A new document without window, current while the object lives, freed after.
struct Doc {
  Handle h = NewDocumentRecord();
  ObjDocumentScope scope{DOC_Record(h)};
  ~Doc() { DisposeDocumentRecord(h); }
  DocumentRecord* operator->() { return DOC_Record(h); }
  DocumentRecord* get() { return DOC_Record(h); }
};

// A private temporary file record (filetestutil.h).
using filetest::TempFile;

// Big-endian byte builder for stored records.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u32(uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    return *this;
  }
  Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Bytes& u16(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& f32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u32(u);
  }
  // A native-format string: u32 count, then UTF-16 big-endian units or bytes.
  Bytes& text(const std::u16string& t, bool wide) {
    i32(static_cast<int32_t>(t.size()));
    for (char16_t c : t) {
      if (wide) b.push_back(static_cast<uint8_t>(c >> 8));
      b.push_back(static_cast<uint8_t>(c));
    }
    return *this;
  }
  // An 8-bit text in a field of n bytes, zero-padded (not terminated when it
  // fills the field).
  Bytes& text(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) b.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    return *this;
  }
  Bytes& zeros(int n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  Bytes& append(const Bytes& o) {
    b.insert(b.end(), o.b.begin(), o.b.end());
    return *this;
  }
};
