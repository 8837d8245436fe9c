// filetestutil.h: a temporary folder per test, a temporary file record and
// small helpers.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qor_common/strings/oscharset.h"
#include "qor_common/files/osfile.h"
#include "testsupport/tstemp.h"

namespace filetest {

inline std::u16string U16(const std::string& utf8) { return OS_PathFromUtf8(utf8.c_str()); }

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFileText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Every test gets its own folder under $TMPDIR, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/qorfiles-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
  }
  void TearDown() override {
    for (FileRecord* r : records_) OS_DisposeFileRecord(r);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // A record for a file of the temporary folder, disposed at the end.
  FileRecord* Record(const std::string& name) {
    FileRecord* rec = nullptr;
    std::u16string p = U16(Path(name));
    EXPECT_EQ(OS_NewFileRecord(&rec, p.c_str()), 0);
    records_.push_back(rec);
    return rec;
  }

  // A record of a new file holding `bytes`, open for reading.
  FileRecord* OpenBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteFileBytes(Path(name), bytes);
    FileRecord* rec = Record(name);
    EXPECT_EQ(OS_OpenFile(rec, kFileOpenRead, false), 0);
    return rec;
  }

  std::string dir_;
  std::vector<FileRecord*> records_;
};


// A private temporary file (under the program's own $TMPDIR) with a file
// record to open it through; removed at the end.
class TempFile {
 public:
  TempFile() {
    std::string templ = TS_TempTemplate("qorfile");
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
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Opens for writing (truncating) or reading, with a whole-file buffer for
  // reading.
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
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  FileRecord* rec_ = nullptr;
};

}  // namespace filetest
