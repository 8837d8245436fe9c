// toolengine.cpp: see toolengine.h.
#include "tools/toolengine/toolengine.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/assembly/engineassembly.h"
#include "engine/document/model/document.h"
#include "engine/frontend/festartup.h"
#include "engine/native/opendispatch.h"
#include "engine/filter/hn/hnviewi.h"
#include "platform/plugin/pplugin.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/strings/oscharset.h"

namespace {

// The error_code overload turns a failed check, such as a missing path, into false instead of an
// exception.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The folder of a program's path, ending in '/'; a relative path is taken
// from the current folder.
std::string FolderOf(const std::string& program) {
  std::error_code ec;
  // Run from /work, "bin/qor" becomes "/work/bin/qor" and yields "/work/bin/". The program itself
  // need not exist.
  std::filesystem::path p = std::filesystem::absolute(program, ec);
  if (ec) return {};
  return p.parent_path().string() + "/";
}

}  // namespace

std::string TE_Find3DLibrary(const char* buildTreeEngine) {
  std::vector<std::string> folders{PPL_ProgramFolder()};
  const char* named = std::getenv("QOR_ENGINE");
  // An empty QOR_ENGINE counts as unset. A non-empty one rules out buildTreeEngine even if the
  // library isn't in its folder.
  if (named && *named) folders.push_back(FolderOf(named));
  else if (buildTreeEngine && *buildTreeEngine) folders.push_back(FolderOf(buildTreeEngine));
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const std::string path = folder + kHNLibraryName;
    if (IsFile(path)) {
      HN_SetLibraryPath(path.c_str());
      return path;
    }
  }
  // The default (beside the program) stays: its absence is reported as such.
  HN_SetLibraryPath(nullptr);
  return {};
}

bool TE_Engine::Start(const char* prefix, std::string* error) {
  Stop();
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp overwrites the six X's in place, so from here on the string holds the real folder
  // name.
  if (!mkdtemp(folder.data())) {
    *error = "cannot make a run folder in " + folder.substr(0, folder.rfind('/')) + ": " +
             std::strerror(errno);
    return false;
  }
  // Recorded before the start-up runs, so that Stop can remove the folder if a later step fails.
  folder_ = folder;
  // Both variables must be set before the application starts, so that its start-up already sees
  // the private folder.
  setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  ASM_AssembleEngine();
  FE_InstallAppProcs();
  // Set ahead of the call, so Stop also runs OS_EndApplication after a start-up that failed part
  // way.
  started_ = true;
  static int instance;
  if (!OS_StartApplication(&instance, nullptr, u"", kShowMinNoActive)) {
    *error = "the engine's start-up failed " + OS_StatusBrackets(OS_GetStartReport().status);
    return false;
  }
  return true;
}

DocumentRecord* TE_Engine::Open(const std::string& path, std::string* error) {
  // The earlier window goes first, so it is closed even when this open fails.
  CloseWindow();
  FileRecord file{};
  OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &file);
  const int status = OpenDocumentFile(&file, 0, &window_);
  DocumentRecord* doc = status == 0 ? GetDocumentRecord(window_) : nullptr;
  if (!doc) *error = "cannot open " + path + ": " + OS_ReadFailureReason(path.c_str(), status);
  bool uncompressed = false;
  // A failed open gives -1, which clears the text left from the previous file; a cut at byte 0
  // still counts.
  const int64_t cut = doc ? OS_LastCutShort(&uncompressed) : -1;
  cutShort_ = cut >= 0 ? OS_CutShortAt(cut, uncompressed) : std::string();
  return doc;
}

void TE_Engine::CloseWindow() {
  if (window_) CloseDocumentWindow(window_);
  window_ = 0;
}

void TE_Engine::Stop() {
  CloseWindow();
  if (started_) {
    // The document window went first: the application's shut-down frees
    // the document model it lives in.
    OS_EndApplication();
    OS_SetAppProcs(nullptr);
    started_ = false;
  }
  // Removed last, because the application runs with its runtime and preferences folders here until
  // it has shut down.
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
  folder_.clear();
}
