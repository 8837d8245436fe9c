// dvconvaultry.cpp: data-management access (dvconvaultry.h).
#include "viz/viz_adapters/src/lodex/framework/vault/dvconvaultry.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dso/dsofile.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/framework/vault/dvconpackage.h"

namespace {

// Fetches source files through a workgroup library loaded at run time and keeps what a package
// export needs later. The one state object V is shared by every function here: the first access
// picks the method and may load the library, downloads go through its function pointers, and
// terminating returns the method to 0 so that the next access starts over. A non-null `library`
// after loading means that the worker runs and its four required functions are set. Package
// settings live apart from the library's life: they must be set before the access that uses them,
// and dvconPackageReset clears them.
struct VLT_State {
  int method = 0;  // 0 until first needed
  dsoFile* library = nullptr;
  int worker = 0;
  vwgmInitialize initialize = nullptr;
  vwgmSyncModel sync = nullptr;
  vwgmCleanModel clean = nullptr;
  vwgmTerminate terminate = nullptr;
  vwgmSyncModelNoDependents syncAlone = nullptr;
  vwgmSyncModels syncMany = nullptr;
  int version = 0;
  int cadHandles = 0;
  bool modelInUse = false;
  int packageSync = 0;
  std::string outputPath;        // where "pkgsync" lies
  char** updated = nullptr;      // the package's updated list
  bool updatedBuiltHere = false; // else the library's
  std::string sourceOutputPath;
  bool exitHandler = false;
};
VLT_State V;

const char* VLT_Text(const char* text) { return text ? text : ""; }

// Clears the pointers along with the handle, since they point into the unloaded library. The
// worker is not ended here; a caller whose worker has started must call `terminate` first.
void VLT_Close() {
  if (V.library) dsoFileClose(V.library);
  V.library = nullptr;
  V.initialize = nullptr, V.sync = nullptr, V.clean = nullptr, V.terminate = nullptr;
  V.syncAlone = nullptr, V.syncMany = nullptr;
}

// Only a list built here is freed; one from the library is just dropped, as it remains the
// library's.
void VLT_ForgetUpdated() {
  if (V.updatedBuiltHere) dvconUpdatedListFree(V.updated);
  V.updated = nullptr;
  V.updatedBuiltHere = false;
}

void VLT_ReportSyncFailure(const char* name, const char* message) {
  dpgError(13032, 1, "VWGM worker failed to sync file \"%s\"\n", name);
  if (dpgMessages.errorLevel > 0 && message) dpgPrint("    %s\n", message);
}

// The folder the package's generated files are gathered in: the
// conversion's, else a new temporary one.
bool VLT_SourceOutputPath() {
  // A temporary name is stored in V, so later calls and dvconGetSourceOutputPath give the same
  // folder until the path is set anew or the package is reset.
  if (V.sourceOutputPath.empty()) {
    char* temp = dpgTempFileName("hna_src");
    if (!temp) {
      dpgError(13038, 1, "Failed to create source output path.\n");
      return false;
    }
    V.sourceOutputPath = temp;
    free(temp);
  }
  if (dpgFileNameCreatePath((V.sourceOutputPath + "/").c_str(), false) < 0) {
    dpgError(13038, 1, "Failed to create source output path \"%s\".\n", V.sourceOutputPath.c_str());
    return false;
  }
  return true;
}

// "/cache/ws1/a.prt" gives "/cache/ws1" and a bare "a.prt" gives ".". For "/a.prt" the result is
// empty, which still works because dvconPkgSyncCopy adds a '/' itself.
std::string VLT_Folder(const char* file) {
  const char* slash = strrchr(file, '/');
  return slash ? std::string(file, static_cast<size_t>(slash - file)) : std::string(".");
}

// Each entry of the package in turn, its generated files gathered: the
// result of the last synchronisation, or 0 after an error.
int VLT_SyncEach(char** list, int count, int dependents, const char** file, const char** message) {
  if (!VLT_SourceOutputPath()) return 0;
  int result = 0;
  for (int i = 0; i < count; ++i) {
    // The previous model is cleaned only now, after its files were copied. The last one is left in
    // use for dvconVwgmCloseFile to clean.
    if (i > 0 && V.clean) V.clean(V.worker, message);
    result = V.sync(V.worker, list[i], dependents, file, message);
    if (result <= 0) {
      VLT_ReportSyncFailure(list[i], *message);
      // The failure is already reported with the entry's own name, so the caller returns on 0
      // without a second report.
      return 0;
    }
    if (*file) dvconPkgSyncCopy(VLT_Folder(*file).c_str(), V.sourceOutputPath.c_str(), nullptr);
  }
  // Frees the list of an earlier package before its pointer is overwritten.
  VLT_ForgetUpdated();
  if (dvconUpdatedListCreate(list, count, &V.updated) == 0) V.updatedBuiltHere = true;
  return result;
}

void VLT_AtExit() { dvconVwgmTerminate(); }

}  // namespace

// Checks the configuration, opens the library, looks up its functions, then starts the worker and
// compares versions. Every failure after the open closes the library again, so `V.library` is null
// afterwards; dvconVaultryAccess relies on that and not on the result. From dvconStatus on, each
// way out must call dvconComplete.
int dvconVwgmLoad(drcpRecipe* recipe) {
  dregNode* adapter = recipe ? recipe->adapter : nullptr;
  const char* name = drcpNodeGetString(adapter, "VWGMDllName", nullptr);
  if (!name || !*name) return dpgError(13026, 1, "VWGM file sync DLL name has not been set.\n");
  const int maxVersion = drcpNodeGetInt(adapter, "VWGMVersionMax", 1);
  V.cadHandles = drcpNodeGetInt(adapter, "VWGMCadHandleSupported", 0);
  dpgMonitorPrint(dvconMonitorIndex, 0x1, "Conversion Type 0x%x\n", dvconAdapter.conversionType);
  dpgMonitorPrint(dvconMonitorIndex, 0x1, "Vaultry access via VWGM (%d - %d,%d,%s)\n", V.method, maxVersion,
                  V.cadHandles, name);
  const char* home = getenv("KORVATH_WGM_HOME");
  if (!home || !*home)
    return dpgError(13027, 1, "Environment variable KORVATH_WGM_HOME not set - please check VWGM configuration\n");
  // The name is the recipe's, the folder the configuration's: a name that
  // climbs out of the folder is not loaded.
  if (strstr(name, "..") || strchr(name, '/'))
    return dpgError(13034, 1, "Failed to find VWGM DLL \"%s\" - please check VWGM configuration\n", name);
  const std::string path = std::string(home) + "/" + name;
  if (!dpgFileExists(path.c_str()))
    return dpgError(13034, 1, "Failed to find VWGM DLL \"%s\" - please check VWGM configuration\n", path.c_str());
  dpgMonitorPrint(dvconMonitorIndex, 0x1, "Loading VWGM DLL: %s\n", path.c_str());
  dvconStatus(2, "Initializing VWGM");
  dsoInit();
  V.library = dsoFileOpen(path.c_str(), 0);
  if (!V.library) {
    dvconComplete();
    return dpgError(13028, 1, "Failed to load VWGM DLL \"%s\"\n", path.c_str());
  }
  auto symbol = [](const char* s) { return dsoFileGetSymbolAddress(V.library, s); };
  V.initialize = reinterpret_cast<vwgmInitialize>(symbol("Worker_initialize"));
  V.sync = reinterpret_cast<vwgmSyncModel>(symbol("Worker_sync_model"));
  V.clean = reinterpret_cast<vwgmCleanModel>(symbol("Worker_clean_model"));
  V.terminate = reinterpret_cast<vwgmTerminate>(symbol("Worker_terminate"));
  // These four are required. The two looked up next are optional, and dvconVaultryAccess tests
  // them before use.
  if (!V.initialize || !V.sync || !V.clean || !V.terminate) {
    VLT_Close();
    dvconComplete();
    return dpgError(13029, 1, "VWGM worker interface missing in DLL \"%s\"\n", path.c_str());
  }
  V.syncAlone = reinterpret_cast<vwgmSyncModelNoDependents>(symbol("Worker_sync_model_nodependents"));
  V.syncMany = reinterpret_cast<vwgmSyncModels>(symbol("Worker_sync_models"));
  dpgMonitorPrint(dvconMonitorIndex, 0x1,
                  "Function address Worker_sync_model, Worker_sync_model_nodependents, Worker_sync_models : "
                  "[%p], [%p], [%p]\n",
                  reinterpret_cast<void*>(V.sync), reinterpret_cast<void*>(V.syncAlone),
                  reinterpret_cast<void*>(V.syncMany));
  const char* message = nullptr;
  // The result is the version the worker speaks, with 0 or below meaning failure.
  V.version = V.initialize(maxVersion, 0, &V.worker, &message);
  if (V.version <= 0) {
    dpgError(13029, 1, "Initialization of VWGM worker failed (%d)\n", V.version);
    if (dpgMessages.errorLevel > 0 && message) dpgPrint("    %s\n", message);
    // No `terminate` call here, as the worker did not start; the version check below has a running
    // worker and must end it before unloading.
    VLT_Close();
    dvconComplete();
    return -1;
  }
  const int minVersion = drcpNodeGetInt(adapter, "VWGMVersionMin", 1);
  // With VWGMVersionMin=2, a library that answers 1 is refused.
  if (V.version < minVersion) {
    dpgError(13030, 1, "Incompatible VWGM worker version (%d), at least version %d required.\n", V.version,
             minVersion);
    V.terminate(V.worker, &message);
    VLT_Close();
    dvconComplete();
    return -1;
  }
  dvconComplete();
  dpgMonitorPrint(dvconMonitorIndex, 0x1, "VWGM file sync version %d\n", V.version);
  if (message) dpgMonitorPrint(dvconMonitorIndex, 0x1, "    %s\n", message);
  dpgMonitorPrint(dvconMonitorIndex, 0x1, "VWGM File Synchronisation type : [%s]\n",
                  V.sync ? "Worker_sync_model" : V.syncMany ? "Worker_sync_models" : "Worker_sync_model_nodependents");
  // Registered once per process, though the library may be loaded again after a terminate. The
  // handler is registered after V was constructed, so it runs before V is destroyed.
  if (!V.exitHandler) {
    V.exitHandler = true;
    std::atexit(VLT_AtExit);
  }
  return 0;
}

int dvconVaultryAccess(drcpRecipe* recipe, const char* source, const char* workspace, const char* part,
                       const char* form, char* buffer, int size, const char** sourceOut, const char** extraOut,
                       int* dependents) {
  *sourceOut = nullptr;
  *extraOut = nullptr;
  // The method is read once and kept. A failed load leaves it at 3, so later accesses do not try
  // to load again but fail with 13031 until dvconVwgmTerminate sets it back to 0.
  if (V.method == 0) {
    V.method = drcpNodeGetInt(recipe ? recipe->adapter : nullptr, "vaultryMethod", 1);
    if (V.method == 2) dpgMonitorPrint(dvconMonitorIndex, 0x1, "Vaultry access via adapter (%d)\n", V.method);
    else if (V.method == 3) dvconVwgmLoad(recipe);
    else if (V.method != 1) dpgFatal("Vaultry access method incorrectly configured (%d)\n", V.method);
  }
  if (V.method == 2) {
    *sourceOut = source;
    *extraOut = workspace;
    *dependents = 0;
    return 1;
  }
  if (V.method == 1) {
    dpgError(13025, 1, "No method of accessing Vaultry dataset - cannot convert [%s]\n", VLT_Text(source));
    return 0;
  }
  if (!V.library) {
    dpgError(13031, 1, "VWGM worker not available, cannot access Vaultry dataset.\n");
    return 0;
  }
  // Source and workspace become one name for the library: "c.prt" in "ws1" gives "c.prt:WkSp:ws1".
  // The plain source stands in when nothing could be composed.
  char* composed = dpgSourceNameCompose(source, nullptr, workspace, part, form);
  const std::string name = composed ? composed : VLT_Text(source);
  free(composed);
  // The request is saved and the caller's flag cleared at once, so every failure below leaves it
  // 0; it is set again only at the end, if dependents were passed on.
  const int asked = *dependents;
  *dependents = 0;
  // A view of the model alone fetches no dependents, so it claims none.
  const bool alone = dvconAdapter.conversionType == 3 && V.syncAlone;
  // Dependents need VWGMCadHandleSupported: asked 1 without it passes 0.
  const int passed = V.cadHandles && !alone ? asked : 0;
  dpgMonitorPrint(dvconMonitorIndex, 0x1, "Downloading VWGM file: %s - %d\n", name.c_str(), asked);
  dvconStatus(2, "Downloading file using VWGM");
  const char* file = nullptr;
  const char* message = nullptr;
  int result = 0;
  if (alone) {
    result = V.syncAlone(V.worker, name.c_str(), &file, &message);
  } else if (V.packageSync && V.syncMany) {
    char** list = nullptr;
    int count = 0;
    if (dvconPkgSyncRead((V.outputPath + "/pkgsync").c_str(), &list, &count) == 0) {
      // Must come before the call, which overwrites `V.updated`: a list built here would leak, and
      // a stale `updatedBuiltHere` would later free the library's list.
      VLT_ForgetUpdated();
      // The models come from the package list, not from `name`, which then serves only the
      // messages. If the list cannot be read, `result` stays 0 and the common failure path below
      // reports it.
      result = V.syncMany(V.worker, list, count, &V.updated, &file, &message);
    }
    dvconListFree(list);
  } else if (V.packageSync) {
    char** list = nullptr;
    int count = 0;
    if (dvconPkgSyncRead((V.outputPath + "/pkgsync").c_str(), &list, &count) == 0) {
      result = VLT_SyncEach(list, count, passed, &file, &message);
      dvconListFree(list);
      if (result == 0) {
        dvconComplete();
        return 0;
      }
    }
  } else {
    result = V.sync(V.worker, name.c_str(), passed, &file, &message);
  }
  if (result <= 0) {
    dvconComplete();
    VLT_ReportSyncFailure(name.c_str(), message);
    return 0;
  }
  dvconComplete();
  dpgMonitorPrint(dvconMonitorIndex, 0x1, "Download complete, %d %d [%s]\n", result, passed, VLT_Text(file));
  if (message) dpgMonitorPrint(dvconMonitorIndex, 0x1, "    %s\n", message);
  // Set before the length check, so a model whose name does not fit the buffer is still cleaned by
  // dvconVwgmCloseFile.
  V.modelInUse = true;
  std::string local = file ? file : VLT_Text(source);
  for (char& c : local)
    if (c == '\\') c = '/';
  // The ending zero needs a byte too: a buffer of 1024 takes a name of 1023 characters, not 1024.
  if (static_cast<int>(local.size()) >= size) {
    VLT_ReportSyncFailure(name.c_str(), "the local file name is too long");
    return 0;
  }
  memcpy(buffer, local.c_str(), local.size() + 1);
  *sourceOut = buffer;
  if (passed) {
    *extraOut = ":HNVIEW_INTERNAL:";
    *dependents = 1;
  }
  return 1;
}

// The flag is cleared after cleaning, so a second call does nothing until another download
// succeeds.
void dvconVwgmCloseFile() {
  if (!V.modelInUse || !V.library) return;
  dvconStatus(2, "Closing VWGM file");
  const char* message = nullptr;
  V.clean(V.worker, &message);
  dvconComplete();
  V.modelInUse = false;
  dpgMonitorPrint(dvconMonitorIndex, 0x1, "Closing complete.\n%s%s", VLT_Text(message), message ? "\n" : "");
}

// Without a library this only resets the flags, so it can be called repeatedly and again at exit.
// Package settings are kept.
void dvconVwgmTerminate() {
  if (V.library) {
    dpgMonitorPrint(dvconMonitorIndex, 0x1, "Terminating VWGM ...\n");
    const char* message = nullptr;
    V.terminate(V.worker, &message);
    dpgMonitorPrint(dvconMonitorIndex, 0x1, "Termination complete.\n%s%s", VLT_Text(message), message ? "\n" : "");
    VLT_Close();
  }
  V.modelInUse = false;
  V.method = 0;
}

void dvconSetPackageSync(int flag, const char* outputPath) {
  V.packageSync = flag;
  V.outputPath = outputPath ? outputPath : "";
}

// The text belongs to V and is valid only until the path is next set or the package reset.
const char* dvconGetPackageOutputPath() { return V.outputPath.empty() ? nullptr : V.outputPath.c_str(); }

// Gives 0 before the first access even when the flag is set, because the method is not known until
// then.
int dvconGetPackageSync() { return (V.method == 2 || V.method == 3) ? V.packageSync : 0; }

// Leaves the library and the access method alone; dvconVwgmTerminate handles those.
void dvconPackageReset() {
  V.packageSync = 0;
  V.outputPath.clear();
  VLT_ForgetUpdated();
  V.sourceOutputPath.clear();
}

// Null empties the path, and the next package gathered entry by entry then makes a temporary
// folder.
void dvconSetSourceOutputPath(const char* path) { V.sourceOutputPath = path ? path : ""; }
const char* dvconGetSourceOutputPath() { return V.sourceOutputPath.empty() ? nullptr : V.sourceOutputPath.c_str(); }
// The list stays owned by this code or the library; callers must not free it, nor use it after a
// reset or another package access.
char** dvconGetUpdatedList() { return V.updated; }
