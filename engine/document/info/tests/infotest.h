// Builders shared by the information, layer, model and BOM tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/document/document.h"
#include "engine/document/grbuild.h"
#include "engine/document/grobject.h"
#include "engine/document/objinfo.h"
#include "qor_common/files/osfile.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/memory/osmemhandles.h"

// The document model installed once; every test leaves no handle behind.
class InfoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(DOC_InitDocumentModel(), 0); }
  void SetUp() override { handles_ = SL_CountHandlesInUse(); }
  void TearDown() override { EXPECT_EQ(SL_CountHandlesInUse(), handles_) << "handles left over"; }
  int32_t handles_ = 0;
};

// A new document, current while the object lives, freed after.
struct Doc {
  Handle h = NewDocumentRecord();
  ObjDocumentScope scope{DOC_Record(h)};
  ~Doc() { DisposeDocumentRecord(h); }
  DocumentRecord* operator->() { return DOC_Record(h); }
  DocumentRecord* get() { return DOC_Record(h); }
};

inline std::u16string Str(const char16_t* s) { return s; }

// A group carrying information with the id and name (either may be empty).
inline GrObjectHandle InfoGroup(const char16_t* id, const char16_t* name) {
  GrObjectHandle g = NewGroupObject();
  Handle info = nullptr;
  EXPECT_EQ(NewObjectInfo(&info), 0);
  if (id[0]) EXPECT_EQ(SetObjectInfoId(info, id), 0);
  if (name[0]) EXPECT_EQ(SetObjectInfoName(info, name), 0);
  OBJ_Header(g)->info = info;
  return g;
}

// A private temporary file, removed at the end.
class TempFile {
 public:
  TempFile() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/qorinfo-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd >= 0) close(fd);
    path_ = buf.data();
  }
  ~TempFile() {
    Close();
    std::remove(path_.c_str());
  }
  // Opens for writing (truncating) or reading, with a whole-file buffer for reading.
  FileRecord* Open(int mode) {
    Close();
    const std::u16string p = OS_PathFromUtf8(path_.c_str());
    OS_NewFileRecord(&rec_, p.c_str());
    EXPECT_EQ(OS_OpenFile(rec_, mode, true), 0);
    return rec_;
  }
  void Close() {
    if (rec_) {
      OS_CloseFile(rec_);
      OS_DisposeFileRecord(rec_);
      rec_ = nullptr;
    }
  }
  std::vector<uint8_t> Bytes() {
    Close();
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path_.c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
    }
    return out;
  }
  void SetBytes(const std::vector<uint8_t>& bytes) {
    Close();
    FILE* f = std::fopen(path_.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  FileRecord* rec_ = nullptr;
};

// Big-endian byte builder for stored records.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& i32(int32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
    return *this;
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
  Bytes& zeros(int n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
};
