// tsenv.cpp: the environment every test program runs in.
#include "testsupport/tsenv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "testsupport/tstemp.h"

void TS_UseSoftwareMesa() {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("LP_NUM_THREADS", "1", 1);
  setenv("EGL_PLATFORM", "surfaceless", 1);
  // Mesa keeps compiled shaders in the user's cache folder: a test run must
  // leave nothing there.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
}

namespace {
TS_TempDir* gSession = nullptr;
}

std::string TS_StartPrivateSession() {
  if (gSession) return gSession->path();
  auto* dir = new TS_TempDir("qortests");
  if (!dir->ok()) {
    delete dir;
    return std::string();
  }
  const struct {
    const char* sub;
    const char* variable;
  } kFolders[] = {{"tmp", "TMPDIR"},
                  {"run", "XDG_RUNTIME_DIR"},
                  {"config", "XDG_CONFIG_HOME"},
                  {"cache", "XDG_CACHE_HOME"}};
  for (const auto& f : kFolders) {
    const std::string path = *dir / f.sub;
    if (mkdir(path.c_str(), 0700) != 0) {
      delete dir;
      return std::string();
    }
  }
  for (const auto& f : kFolders) setenv(f.variable, (*dir / f.sub).c_str(), 1);
  gSession = dir;
  return dir->path();
}

void TS_EndPrivateSession() {
  delete gSession;  // removes the folder in the process that made it only
  gSession = nullptr;
}
