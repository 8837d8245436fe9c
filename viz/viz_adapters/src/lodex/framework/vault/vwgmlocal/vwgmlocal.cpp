// vwgmlocal.cpp: a workgroup manager's synchronisation library whose data
// set is a local folder.
//
// This system has no data-management server; this library gives the
// framework's data-management access (dvconvaultry.h) a data set it can
// reach. It is loaded from the folder KORVATH_WGM_HOME like any such
// library. The data set is that folder's "store": one folder per workspace
// holding its models, and models of no workspace (the entries of a package
// list) in the store itself; "downloading" a model copies it into the folder's
// "cache" (same layout) and returns the copy. With dependents, every file
// of the model's workspace is copied with it.
//
// Model names arrive as source names: the file name, then ":WkSp:" and the
// workspace, ":Part:", ":Form:" (the last two are not needed here). A
// file or workspace name that is empty, climbs with "..", or holds a '/'
// is refused: names come from job files, and must not reach outside the
// store.
//
// It keeps no state but its messages; the worker handle is a constant.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string gMessage;
std::string gFile;

int LOC_Fail(const std::string& message, const char** out) {
  gMessage = message;
  *out = gMessage.c_str();
  return -1;
}

bool LOC_NameSafe(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

// The file and workspace of a source name.
void LOC_Split(const std::string& text, std::string* file, std::string* workspace) {
  size_t end = text.find(':');
  while (end != std::string::npos && text.compare(end, 6, ":WkSp:") != 0 && text.compare(end, 6, ":Part:") != 0 &&
         text.compare(end, 6, ":Form:") != 0 && text.compare(end, 7, ":RpExt:") != 0)
    end = text.find(':', end + 1);
  *file = text.substr(0, end);
  workspace->clear();
  const size_t ws = text.find(":WkSp:");
  if (ws != std::string::npos) {
    const size_t start = ws + 6;
    size_t stop = text.find(':', start);
    while (stop != std::string::npos && text.compare(stop, 6, ":Part:") != 0 && text.compare(stop, 6, ":Form:") != 0)
      stop = text.find(':', stop + 1);
    *workspace = text.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
  }
}

int LOC_Sync(const char* name, bool dependents, const char** file, const char** message) {
  *file = nullptr;
  const char* home = getenv("KORVATH_WGM_HOME");
  if (!home || !*home) return LOC_Fail("KORVATH_WGM_HOME is not set", message);
  std::string model, workspace;
  LOC_Split(name ? name : "", &model, &workspace);
  if (!LOC_NameSafe(model) || (!workspace.empty() && !LOC_NameSafe(workspace)))
    return LOC_Fail("not a model of a workspace: " + std::string(name ? name : ""), message);
  const fs::path store = fs::path(home) / "store" / workspace, cache = fs::path(home) / "cache" / workspace;
  std::error_code ec;
  if (!fs::is_regular_file(store / model, ec))
    return LOC_Fail("no model " + model + " in workspace " + workspace, message);
  fs::create_directories(cache, ec);
  if (ec) return LOC_Fail("cannot make the cache " + cache.string() + ": " + ec.message(), message);
  auto copy = [&](const fs::path& from) {
    fs::copy_file(from, cache / from.filename(), fs::copy_options::overwrite_existing, ec);
    return !ec;
  };
  if (!copy(store / model)) return LOC_Fail("cannot copy " + model + ": " + ec.message(), message);
  if (dependents) {
    for (const auto& entry : fs::directory_iterator(store, ec)) {
      if (entry.is_symlink() || !entry.is_regular_file()) continue;
      if (!copy(entry.path())) return LOC_Fail("cannot copy " + entry.path().string() + ": " + ec.message(), message);
    }
  }
  gFile = (cache / model).string();
  *file = gFile.c_str();
  gMessage = "copied " + model + " from workspace " + workspace;
  *message = gMessage.c_str();
  return 1;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Worker_initialize(int maxVersion, int, int* worker,
                                                             const char** message) {
  *worker = 1;
  gMessage = "local folder data set";
  *message = gMessage.c_str();
  return maxVersion >= 1 ? 1 : 0;
}

__attribute__((visibility("default"))) int Worker_sync_model(int, const char* name, int dependents,
                                                             const char** file, const char** message) {
  return LOC_Sync(name, dependents != 0, file, message);
}

__attribute__((visibility("default"))) int Worker_sync_model_nodependents(int, const char* name, const char** file,
                                                                          const char** message) {
  return LOC_Sync(name, false, file, message);
}

__attribute__((visibility("default"))) int Worker_clean_model(int, const char** message) {
  gFile.clear();
  gMessage = "clean";
  *message = gMessage.c_str();
  return 1;
}

__attribute__((visibility("default"))) int Worker_terminate(int, const char** message) {
  gMessage = "terminated";
  *message = gMessage.c_str();
  return 1;
}

}  // extern "C"
