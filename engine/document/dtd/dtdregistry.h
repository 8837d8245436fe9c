// dtdregistry.h: the DTDs the engine knows, for checking object information
// against a CGM profile before it is written into application structures.
//
// The registry is built once (DTD_LoadAll, at its first use) from a built-in
// default DTD, "_DEFAULT_DTD_" (one element "grobject" with the link
// attribute "linkuri"), and every file whose extension contains "dtd" in
// the given folders, walked in order and without sub-folders: the program's
// "Preferences" folder, then the user's. A DTD is registered under its file
// name without the extension; a later file of the same name (ignoring case)
// replaces the earlier one, so the user's folder wins, and a file named
// "_DEFAULT_DTD_" replaces the built-in default. Files that cannot be read
// or parsed are skipped. Lookups by profile find the first DTD whose name
// contains the profile's pattern, ignoring case; the entries they hand out
// share the registry's data and stay valid until DTD_DisposeAll.
//
// The registry also answers the object-information checks
// (DTD_LookupProfileDtd, which the program's assembly gives INFO_SetDtdLookup,
// object2cgm.h): an empty registry knows no DTD. Everything runs on the UI
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/qortypes.h"
#include "engine/document/dtd/dtdparse.h"
#include "engine/document/dtd/object2cgm.h"

struct DtdRegistryEntry {
  std::u16string name;  // the file name without its extension
  std::u16string path;  // empty for the built-in default
  Handle elements;      // DtdElement records (owned by the registry)
  int32_t count;
};

// Adds a DTD, or replaces the one of the same name (ignoring case), which
// keeps its place. The registry owns the elements from then on. An empty
// name does nothing. 0 or kErrMemory (the elements then stay the caller's).
int DTD_Register(const char16_t* name, const char16_t* path, Handle elements, int32_t count);
// Registers the built-in default DTD. 0 or kErrMemory.
int DTD_RegisterDefault();
// Empties the registry, registers the default and every DTD file of the
// folders in order (see above). The status of the default's registration
// (nothing else is loaded when it fails).
int DTD_LoadAll(const char16_t* const* folders, int32_t folderCount);
// Leaves the load to the registry's first reader: the first call that
// registers, finds, counts or takes the current DTD runs `load` (which
// calls DTD_LoadAll) before it does its own work. DTD_LoadAll and
// DTD_DisposeAll drop a load still waiting.
void DTD_LoadOnFirstUse(int (*load)());
// Frees every entry.
void DTD_DisposeAll();
// The object-information checks' lookup: the first DTD whose name contains
// the text (ignoring case); false when none does.
bool DTD_LookupProfileDtd(const char* nameContains, ProfileDtd* out);
// Entries in registration order (for tests and tools).
int32_t DTD_Count();

// The DTD of a profile: "WebCGM10" for profile 2, "WebCGM21" for 21,
// "WebCGM20" otherwise; "grexchange28" for 3, "grexchange27" for 4,
// "grexchange26" for 5 to 7, "grexchange29" for 16, "grexchange210"
// otherwise; "s1000d22" for 17, "s1000d23" otherwise; "aecma". False (and
// an empty entry) when no registered name contains the pattern.
bool DTD_FindWebCgm(DtdRegistryEntry* out, int32_t profile);
bool DTD_FindAta(int32_t profile, DtdRegistryEntry* out);
bool DTD_FindS1000D(DtdRegistryEntry* out, int32_t profile);
bool DTD_FindAecma(DtdRegistryEntry* out, int32_t profile);
// The current DTD: the first entry.
bool DTD_GetCurrent(DtdRegistryEntry* out);

// The element of an object type (its stored name, "grobject" for the
// displayed "Graphic Object"), names ignoring case. DTD_HasElement is also
// true for "grnode", which every DTD accepts.
bool DTD_FindElement(const char16_t* typeName, const DtdRegistryEntry* entry, DtdElement* out);
bool DTD_HasElement(const char16_t* typeName, const DtdRegistryEntry* entry);
// An attribute of that element, names ignoring case.
bool DTD_FindAttribute(const DtdRegistryEntry* entry, const char16_t* typeName, const char16_t* attribute,
                       DtdAttribute* out);
bool DTD_HasAttribute(const DtdRegistryEntry* entry, const char16_t* typeName, const char16_t* attribute);
