// dsofile.h: plug-in libraries loaded at run time, shared by reference count.
//
// The framework loads optional libraries by file name (the workgroup
// manager's synchronisation library, plug-ins of its own kind). Several
// users of one library share one load: an open of a name already open
// raises its count and returns the same record, and only the last close
// releases the library. Names are compared after dpgFileNameCorrect, exactly
// (case counts), so two spellings of one path share a record.
//
// A plug-in of the framework's own kind exports the symbol "lodexFileInfo";
// an open with `check` refuses a library without it.
//
// Errors 14000-14002 (level 1); the caller decides what a missing library
// means. The list is process-wide and used from one thread.
#pragma once

struct dsoFile {
  dsoFile* next;      // the list, newest first
  char* name;         // corrected file name; owned
  void* info;         // address of "lodexFileInfo" when checked, else null
  int openCount;
  void* handle;       // the dynamic loader's handle
};

// Registers the monitor "dso" once (bits 0x1 opening, 0x2 closing, 0x4
// symbol look-ups).
void dsoInit();
// Opens (or shares) the library; null after error 14000 (cannot load) or
// 14001 (checked and not one of ours).
dsoFile* dsoFileOpen(const char* name, int check);
// The address of `symbol` in the library, or null (not an error).
void* dsoFileGetSymbolAddress(dsoFile* file, const char* symbol);
// Drops one use; the last one releases the library and frees the record.
// 0, or -1 after error 14002 when the loader refused (the record is
// removed all the same).
int dsoFileClose(dsoFile* file);
