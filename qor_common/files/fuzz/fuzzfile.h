// fuzzfile.h: a file record over a fuzzer's input, for the fuzz targets of
// readers that take a FileRecord. The bytes live in a memory file (memfd)
// that the record opens through /proc/self/fd, so nothing touches the disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "qor_common/files/osfile.h"
#include "qor_common/strings/oscharset.h"

// Holds the input as a file opened for reading; with `buffer` a whole-file
// read buffer is started, as readers of small files do. Closed and freed
// with the object.
class FuzzFile {
 public:
  FuzzFile(const uint8_t* data, size_t size, bool buffer) {
    static int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0) return;
    size_t done = 0;
    while (done < size) {
      ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
    std::u16string path = STR_Utf8ToU16("/proc/self/fd/" + std::to_string(fd));
    if (OS_NewFileRecord(&rec_, path.c_str()) != kNoErr) return;
    if (OS_OpenFile(rec_, kFileOpenRead, false) != kNoErr ||
        (buffer && size > 0 && OS_StartFileBuffer(rec_, static_cast<int64_t>(size), kFileBufferWhole) != kNoErr)) {
      OS_DisposeFileRecord(rec_);
      rec_ = nullptr;
    }
  }
  ~FuzzFile() {
    if (rec_) OS_DisposeFileRecord(rec_);
  }
  FuzzFile(const FuzzFile&) = delete;
  FuzzFile& operator=(const FuzzFile&) = delete;

  FileRecord* get() const { return rec_; }

 private:
  FileRecord* rec_ = nullptr;
};
