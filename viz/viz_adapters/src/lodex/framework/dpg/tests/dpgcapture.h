// dpgcapture.h: the message state of a test, and what it printed.
//
// DpgCapture points the console at a file of its own (any positive
// descriptor serves as the console), resets the message state to its
// start-up values, and puts everything back at the end of the test.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"

class DpgCapture {
 public:
  DpgCapture() : saved_(dpgMessages) {
    path_ = dir_ / "console.txt";
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    dpgMessages.programName = nullptr;
    dpgMessages.console = fd_;
    dpgMessages.errorLevel = dpgMessages.warningLevel = 1;
    dpgMessages.stampMode = 0;
    dpgMessages.logFile = nullptr;
    dpgMessages.logName = nullptr;
    dpgMessages.logFlush = 0;
    dpgMessages.progressLength = 0;
    dpgMessages.errorCount = dpgMessages.warningCount = 0;
    dpgMessages.failList = dpgMessages.abortList = nullptr;
    dpgMessages.failCount = dpgMessages.failCapacity = 0;
    dpgMessages.abortCount = dpgMessages.abortCapacity = 0;
    dpgMessages.abortAction = 0;
    dpgMessages.jobFailed = dpgMessages.pendingAction = 0;
    dpgMessages.fatalHook = nullptr;
  }
  ~DpgCapture() {
    dpgLogFileOpen(nullptr, 0);
    free(dpgMessages.programName);
    free(dpgMessages.failList);
    free(dpgMessages.abortList);
    int depth = dpgMessages.guardDepth;
    dpgMessages = saved_;
    dpgMessages.guardDepth = depth;
    close(fd_);
  }
  // Everything written to the console so far.
  std::string Console() const {
    std::string out;
    char buf[4096];
    ssize_t n;
    lseek(fd_, 0, SEEK_SET);
    while ((n = read(fd_, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  int fd() const { return fd_; }
  const TS_TempDir& dir() const { return dir_; }

 private:
  dpgMessageState saved_;
  TS_TempDir dir_{"dpgmsg"};
  std::string path_;
  int fd_ = -1;
};

// Writes `text` as the whole file; false when it cannot be written.
inline bool DpgWriteFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

inline std::string DpgReadFile(const std::string& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}
