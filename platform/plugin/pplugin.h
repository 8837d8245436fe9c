// pplugin.h: plug-in libraries the system loads by path at run time (the
// 3D library of the engine), in place of the delayed loading of a DLL.
//
// A library is opened on its first use and stays loaded for the life of
// the process, as a delay-loaded library does; opening it again returns the
// same handle. Symbols are looked up by name. Failures are reported, not
// fatal: the caller turns them into its own status.
#pragma once

#include <string>

// Opens the library at `path` (its dependencies resolved now); null when it
// cannot be loaded, with the reason in *error when given.
void* PPL_Open(const char* path, std::string* error);
// The address of the exported symbol, or null (reason in *error).
void* PPL_Symbol(void* library, const char* name, std::string* error);
// The folder of the running executable, ending in '/', or empty.
std::string PPL_ProgramFolder();
// The folder of the shared object that holds `address` (a function of
// the caller's), ending in '/', or empty.
std::string PPL_FolderOfAddress(const void* address);
