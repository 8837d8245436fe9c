// dvconvaultry.h: source files held by a data-management system.
//
// A conversion whose source text carries a workspace asks here for a local
// copy. The recipe's "vaultryMethod" says how: 1 no access (the conversion
// fails), 2 the parent adapter already provides the file (the source comes
// back unchanged, the workspace as the extra text), 3 the workgroup
// manager's synchronisation library is loaded and asked to download the
// model (and its dependents) into its cache.
//
// The library is named by the recipe ("VWGMDllName") and lives in the
// folder of KORVATH_WGM_HOME. It is called only through the functions
// below, with C linkage; what it downloads, where, and its messages are its
// own. Messages and names it returns stay its own and valid until its next
// call. The library stays loaded from the first access to the end of the
// process (an exit handler ends the worker); a synchronised model is
// cleaned when the top-level file of the command is finished.
//
// This system has no data-management server; vwgmlocal/ builds a library
// of this interface whose data set is a local folder.
//
// Errors 13025-13032, 13034, 13038 (level 1); a wrong access method is
// fatal.
#pragma once

struct drcpRecipe;

// The workgroup manager's library, as the framework calls it. Each returns
// a status: above 0 success (Worker_initialize: the version it speaks).
extern "C" {
// (highest version the caller speaks, flags 0, worker handle out, message out)
typedef int (*vwgmInitialize)(int maxVersion, int flags, int* worker, const char** message);
// (worker, model name, fetch dependents, local file out, message out)
typedef int (*vwgmSyncModel)(int worker, const char* name, int dependents, const char** file, const char** message);
// (worker, model name, local file out, message out): the model alone
typedef int (*vwgmSyncModelNoDependents)(int worker, const char* name, const char** file, const char** message);
// (worker, names, count, updated list out, local file of the first out,
// message out): every model of a package; the updated list as in
// dvconpackage.h
typedef int (*vwgmSyncModels)(int worker, const char* const* names, int count, char*** updated, const char** file,
                              const char** message);
// (worker, message out): forgets the synchronised model
typedef int (*vwgmCleanModel)(int worker, const char** message);
// (worker, message out)
typedef int (*vwgmTerminate)(int worker, const char** message);
}

// A local copy of a source: 1 with its name in `buffer` (`size` bytes; '/'
// separators) through `sourceOut`, and through `extraOut` the workspace
// (method 2), ":HNVIEW_INTERNAL:" (method 3 with dependents) or null; 0
// after an error. `dependents` asks for the model's dependents and is
// cleared when they are not fetched.
int dvconVaultryAccess(drcpRecipe* recipe, const char* source, const char* workspace, const char* part,
                       const char* form, char* buffer, int size, const char** sourceOut, const char** extraOut,
                       int* dependents);
// Loads and starts the workgroup manager's library: 0, or -1 after an
// error (13026 no name, 13027 no KORVATH_WGM_HOME, 13034 no file, 13028
// cannot load, 13029 interface missing or start failed, 13030 too old).
int dvconVwgmLoad(drcpRecipe* recipe);
// Cleans the synchronised model when one is in use.
void dvconVwgmCloseFile();
// Ends the worker and unloads the library; the access method is read again
// at the next access.
void dvconVwgmTerminate();

// Package sync: set by the conversion set-up when `outputPath` holds a
// "pkgsync" file (dvconpackage.h).
void dvconSetPackageSync(int flag, const char* outputPath);
// The flag, but only with access methods 2 and 3.
int dvconGetPackageSync();
// The output folder whose "pkgsync" list makes the package (null when none).
const char* dvconGetPackageOutputPath();
// Forgets the package: flag, lists and source output path.
void dvconPackageReset();
// The folder the package's files are gathered in: set by the conversion
// (its source output folder) before the access, else made by the access.
void dvconSetSourceOutputPath(const char* path);
const char* dvconGetSourceOutputPath();
// The updated list of the package synchronised last (null when none).
char** dvconGetUpdatedList();
