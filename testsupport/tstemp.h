// tstemp.h: private temporary folders and environment variables for tests.
//
// Tests never write outside a folder of their own: every test program runs
// inside a private folder under the caller's $TMPDIR (tsmain.cpp), and a test
// that needs a clean folder of its own makes a TS_TempDir inside that.
#pragma once

#include <sys/resource.h>
#include <signal.h>

#include <string>

// A fresh folder made under $TMPDIR (else /tmp), mode 0700, removed with
// everything in it when the object goes. `tag` starts its name, to tell the
// folders of a failed run apart. ok() is false when it could not be made
// (path() is then empty).
class TS_TempDir {
 public:
  explicit TS_TempDir(const char* tag = "qortest");
  ~TS_TempDir();
  TS_TempDir(const TS_TempDir&) = delete;
  TS_TempDir& operator=(const TS_TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  const char* c_str() const { return path_.c_str(); }
  // path() + "/" + name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  long owner_ = 0;  // only the process that made the folder removes it
};

// "$TMPDIR/<tag>-XXXXXX" (else under /tmp): a template for mkdtemp, for
// tests that make and remove their folders themselves.
std::string TS_TempTemplate(const char* tag);

// Removes `path` and everything below it (symbolic links are removed, never
// followed). Missing paths are no error.
void TS_RemoveTree(const std::string& path);

// Sets (value non-null) or unsets an environment variable for its lifetime
// and then puts the old value back.
class TS_ScopedEnv {
 public:
  TS_ScopedEnv(const char* name, const char* value);
  ~TS_ScopedEnv();
  TS_ScopedEnv(const TS_ScopedEnv&) = delete;
  TS_ScopedEnv& operator=(const TS_ScopedEnv&) = delete;

 private:
  std::string name_, old_;
  bool hadOld_ = false;
};

// A full disk, for as long as the object lives: the process's file-size
// limit is set to `bytes`, so a write that would go past it fails with EFBIG
// (the signal such a write sends is ignored). ok() is false when the limit
// could not be set. The old limit and signal action come back at the end.
class TS_FileSizeLimit {
 public:
  explicit TS_FileSizeLimit(rlim_t bytes);
  ~TS_FileSizeLimit();
  TS_FileSizeLimit(const TS_FileSizeLimit&) = delete;
  TS_FileSizeLimit& operator=(const TS_FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  struct sigaction oldAction_ {};
  rlimit oldLimit_{};
  bool ok_ = false;
};
