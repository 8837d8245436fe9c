// dsofile.cpp: the list of loaded libraries over the dynamic loader.
#include "viz/viz_adapters/src/lodex/framework/dso/dsofile.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"

namespace {

// Opens shared libraries through the dynamic loader and keeps one counted record for each
// corrected file name. Opening a name already in the list raises its count and returns the same
// record; a new one is loaded, checked if asked, and linked only after everything succeeded.
// Symbols are looked up through the record's handle. Each open needs its own close, and the last
// close unloads the library, unlinks the record and frees it. The list is shared by the whole
// process and used without a lock.
int dsoMonitorIndex;
dsoFile* dsoList;

// The loader reports failures as text; its messages are what a person needs,
// so they go with the error, and errno (when set) stands for the number.
const char* DSO_LoaderMessage() {
  // dlerror also clears the message it returns, so it is called once and the result kept.
  const char* text = dlerror();
  return text ? text : "unknown loader error";
}

}  // namespace

void dsoInit() {
  // A non-zero index means the monitor is already registered, so repeated calls do nothing.
  if (dsoMonitorIndex) return;
  dsoMonitorIndex = dpgMonitorRegister("dso");
  dpgMonitorSetInfo(dsoMonitorIndex, "Shared Object Library", dpgReleaseText);
}

dsoFile* dsoFileOpen(const char* name, int check) {
  dsoInit();
  dpgMonitorPrint(dsoMonitorIndex, 0x1, "dsoFileOpen: Called with %s\n", name);
  // The corrected name is a heap text owned here. It is freed when a record already exists,
  // otherwise the new record takes it over.
  char* corrected = dpgFileNameCorrect(name);
  for (dsoFile* f = dsoList; f; f = f->next) {
    dpgMonitorPrint(dsoMonitorIndex, 0x1, "dsoFileOpen: Comparing %s with %s\n", corrected, f->name);
    // Names are compared exactly after correction, so two spellings share a record only if
    // correction makes them equal.
    if (strcmp(f->name, corrected) != 0) continue;
    dpgMonitorPrint(dsoMonitorIndex, 0x1, "dsoFileOpen: Performing version check for %s\n", corrected);
    ++f->openCount;
    dpgMonitorPrint(dsoMonitorIndex, 0x1, "dsoFileOpen: %s already open. Count is now %d, returning 0x%jx\n",
                    corrected, f->openCount, static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(f)));
    free(corrected);
    return f;
  }
  dpgMonitorPrint(dsoMonitorIndex, 0x1, "dsoFileOpen: %s is not open. Attempting to open now\n", corrected);
  dsoFile* file = static_cast<dsoFile*>(dpgCalloc(1, sizeof(dsoFile)));
  file->name = corrected;
  dpgMonitorPrint(dsoMonitorIndex, 0x1, "dsoFileOpen: Got dsoFile *memory for %s\n", corrected);
  // Cleared so that the number reported below cannot be left over from an earlier call.
  errno = 0;
  // Local binding: a plug-in's names must not resolve the symbols of the
  // next library loaded.
  file->handle = dlopen(corrected, RTLD_NOW | RTLD_LOCAL);
  if (!file->handle) {
    // Saved at once, because later library calls may change errno.
    int number = errno;
    dpgError(14000, 1, "dso: Failed to open library \"%s\" (Error %d)\n", corrected, number);
    dpgWarning(1, "%s\n", DSO_LoaderMessage());
    // `corrected` and `file->name` are the same block, so it is freed once, after the messages
    // that print it.
    free(file->name);
    free(file);
    return nullptr;
  }
  if (check) {
    dpgMonitorPrint(dsoMonitorIndex, 0x1, "dsoFileOpen: Performing version check for %s\n", corrected);
    // The library counts as valid if it exports this symbol; its address is kept in the record and
    // the content is not looked at here. Without `check`, `info` is not filled in.
    file->info = dlsym(file->handle, "lodexFileInfo");
    if (!file->info) {
      dpgError(14001, 1, "File \"%s\" is not a valid Lodex shared object\n", corrected);
      dlclose(file->handle);
      free(file->name);
      free(file);
      return nullptr;
    }
  }
  // The record joins the list only now, so the failure paths above can free it without unlinking.
  file->openCount = 1;
  file->next = dsoList;
  dsoList = file;
  dpgMonitorPrint(dsoMonitorIndex, 0x1, "dsoFileOpen: %s now open OK. Count is now %d, returning 0x%jx\n",
                  corrected, file->openCount, static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(file)));
  return file;
}

void* dsoFileGetSymbolAddress(dsoFile* file, const char* symbol) {
  dpgMonitorPrint(dsoMonitorIndex, 0x4, "dsoFileGetSymbolAddress: Called with 0x%jx 0x%jx\n",
                  static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(file)),
                  static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(symbol)));
  // A null file or symbol gives null without an error message, just as an unknown symbol does, so
  // callers must test the result.
  if (!file || !symbol) return nullptr;
  dpgMonitorPrint(dsoMonitorIndex, 0x4, "dsoFileGetSymbolAddress: Library %s, Symbol %s\n", file->name, symbol);
  void* address = dlsym(file->handle, symbol);
  if (address)
    dpgMonitorPrint(dsoMonitorIndex, 0x4, "dsoFileGetSymbolAddress: Resolved symbol %s using %s. Address is 0x%jx\n",
                    symbol, file->name, static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(address)));
  else
    dpgMonitorPrint(dsoMonitorIndex, 0x4, "dsoFileGetSymbolAddress: Failed to resolve symbol %s using %s\n",
                    symbol, file->name);
  return address;
}

int dsoFileClose(dsoFile* file) {
  dpgMonitorPrint(dsoMonitorIndex, 0x2, "dsoFileClose: Called with 0x%jx\n",
                  static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(file)));
  if (!file) return -1;
  dpgMonitorPrint(dsoMonitorIndex, 0x2, "dsoFileClose: Current count for %s is %d\n", file->name, file->openCount);
  // After two opens the count is 2: the first close leaves 1 and returns 0 with the library still
  // loaded, the second reaches 0 and goes on to unload it.
  if (--file->openCount > 0) {
    dpgMonitorPrint(dsoMonitorIndex, 0x2, "dsoFileClose: Library %s still in use. New count is %d.\n", file->name,
                    file->openCount);
    return 0;
  }
  dpgMonitorPrint(dsoMonitorIndex, 0x2, "dsoFileClose: About to close library %s.\n", file->name);
  int result = 0;
  if (dlclose(file->handle) != 0) {
    // A failed dlclose changes only the result. The record is still removed and freed, so the
    // caller must not use or close it again.
    result = dpgError(14002, 1, "Failed to close shared object \"%s\" (Error %d)\n", file->name, errno);
  } else {
    dpgMonitorPrint(dsoMonitorIndex, 0x2, "dsoFileClose: Closed library %s OK. Removing from list\n", file->name);
  }
  // Walking the links themselves, not the records, lets the first entry be removed like any other.
  for (dsoFile** link = &dsoList; *link; link = &(*link)->next) {
    if (*link == file) {
      *link = file->next;
      break;
    }
  }
  dpgMonitorPrint(dsoMonitorIndex, 0x2, "dsoFileClose: Removed %s from list. About to dpgFree memory.\n", file->name);
  // The name goes before the record that holds its pointer, and after the last message that prints
  // it.
  free(file->name);
  free(file);
  dpgMonitorPrint(dsoMonitorIndex, 0x2, "dsoFileClose: Free memory complete.\n");
  return result;
}
