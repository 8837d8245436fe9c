// prunfolder.cpp: the per-user run folder.
#include "platform/runfolder/prunfolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<PRF_LogProc> gLog{nullptr};
char gRunFolderError[600];  // why the last PRF_GetRunFolder failed

void Log(int level, const char* format, ...) {
  PRF_LogProc proc = gLog.load();
  if (!proc) return;
  char line[800];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  proc(level, line);
}

// Makes or checks one candidate run folder; on failure says why in `why`.
bool UsableRunFolder(const std::string& path, std::string* why) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // lstat: a symbolic link planted in /tmp by someone else is never followed.
  if (lstat(path.c_str(), &st) != 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = path + ": not a folder";
    return false;
  }
  if (st.st_uid != geteuid()) {
    *why = path + ": owned by user " + std::to_string(st.st_uid);
    return false;
  }
  if ((st.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) {
    *why = path + ": cannot be made private (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

}  // namespace

PRF_LogProc PRF_SetLogProc(PRF_LogProc proc) { return gLog.exchange(proc); }

int PRF_GetRunFolder(char* out, size_t capacity) {
  if (!out || capacity == 0) return kErrBadArg;
  std::vector<std::string> candidates;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') candidates.push_back(std::string(xdg) + "/qorview");
  // The fallback lives in the temporary files folder ($TMPDIR, else /tmp),
  // like every other temporary file of ours.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  candidates.push_back(base + "/qorview-" + std::to_string(geteuid()));
  std::string reasons;
  for (const std::string& path : candidates) {
    std::string why;
    if (path.size() + 1 > capacity) {
      why = path + ": path too long";
    } else if (UsableRunFolder(path, &why)) {
      if (!reasons.empty()) Log(1, "channel: run folder falls back to %s (%s)", path.c_str(),
                                reasons.c_str());
      std::memcpy(out, path.c_str(), path.size() + 1);
      return kNoErr;
    }
    reasons += (reasons.empty() ? "" : "; ") + why;
  }
  std::snprintf(gRunFolderError, sizeof(gRunFolderError), "%s", reasons.c_str());
  Log(1, "channel: no usable run folder: %s", gRunFolderError);
  return kErrOpenAccess;
}

const char* PRF_RunFolderError() { return gRunFolderError; }
