// tstemp.cpp: private temporary folders and environment variables.
#include "testsupport/tstemp.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::string TS_TempTemplate(const char* tag) {
  const char* base = std::getenv("TMPDIR");
  return std::string(base && base[0] ? base : "/tmp") + "/" + (tag && tag[0] ? tag : "qortest") +
         "-XXXXXX";
}

TS_TempDir::TS_TempDir(const char* tag) {
  std::string pattern = TS_TempTemplate(tag);
  // mkdtemp writes the final name into the buffer it is given. On failure path_ stays empty, and
  // the destructor then removes nothing.
  if (mkdtemp(pattern.data())) {
    path_ = pattern;
    owner_ = static_cast<long>(getpid());
  }
}

TS_TempDir::~TS_TempDir() {
  // A forked child that leaves through its destructors must not take the
  // parent's folder with it.
  if (ok() && owner_ == static_cast<long>(getpid())) TS_RemoveTree(path_);
}

void TS_RemoveTree(const std::string& path) {
  if (path.empty()) return;
  // The overload with an error code reports failures without throwing a filesystem error, which
  // matters because a destructor calls this.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

TS_ScopedEnv::TS_ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old value is copied before the variable changes, and hadOld_ keeps an unset variable apart
  // from an empty one.
  if (const char* old = std::getenv(name)) {
    old_ = old;
    hadOld_ = true;
  }
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

TS_ScopedEnv::~TS_ScopedEnv() {
  if (hadOld_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

TS_FileSizeLimit::TS_FileSizeLimit(rlim_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &oldAction_);
  getrlimit(RLIMIT_FSIZE, &oldLimit_);
  rlimit small = oldLimit_;
  // Only the soft limit is lowered; with the hard limit kept, the process may raise it again
  // afterwards.
  small.rlim_cur = bytes;
  ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

TS_FileSizeLimit::~TS_FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &oldLimit_);
  sigaction(SIGXFSZ, &oldAction_, nullptr);
}
