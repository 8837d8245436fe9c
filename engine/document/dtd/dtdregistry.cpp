// dtdregistry.cpp: the engine's DTDs by name, and the lookups by profile.
#include "engine/document/dtd/dtdregistry.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/document/dtd/object2cgm.h"
#include "engine/document/model/objinfo.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/ostext.h"

namespace {

// Holds the loaded DTDs in one list and answers questions about profiles, elements and attributes
// from it. DTD_LoadAll empties the list, registers the default and walks the folders, where
// TakeDtdFile parses each file and passes the result to DTD_Register. Calls that read or add to
// the list first run a load left waiting. Entries are handed out as plain copies with the same
// handles, so callers must not dispose of them, and replacing a DTD ends the old handles too.
// Element and attribute lookups work on the entry they are given, not on the list.
std::vector<DtdRegistryEntry> gRegistry;

// The load DTD_LoadOnFirstUse left for the registry's first reader: walking
// the folders costs a start some twenty system calls for a registry that
// only exports and object-information checks read.
int (*gLoadLater)() = nullptr;

// Runs the waiting load, once: first, so that what a caller registers or
// finds comes after it, as when the load ran at start.
void LoadIfWaiting() {
  if (int (*load)() = gLoadLater) {
    // Cleared before the call because loading registers DTDs and DTD_Register comes back here;
    // with the pointer still set, a load could start itself again.
    gLoadLater = nullptr;
    load();
  }
}

constexpr char16_t kDefaultName[] = u"_DEFAULT_DTD_";

bool FindByPattern(const char16_t* pattern, DtdRegistryEntry* out) {
  LoadIfWaiting();
  *out = DtdRegistryEntry{};
  // The earliest registered match wins, so the order of registration matters when several names
  // contain the pattern.
  for (const DtdRegistryEntry& e : gRegistry)
    if (STR_FindNoCaseW(e.name.c_str(), pattern)) {
      *out = e;
      return true;
    }
  return false;
}

// The narrow form of a name, at most 255 bytes; characters outside 8 bits
// cannot match a declared name and become '?'.
std::string Narrow(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; p && *p && out.size() < 255; ++p) out.push_back(*p < 256 ? char(*p) : '?');
  return out;
}

const DtdElement* ElementOf(const char16_t* typeName, const DtdRegistryEntry* entry) {
  if (!entry || !entry->elements || !typeName) return nullptr;
  // A copy is needed because the name is mapped in place. It takes at most 255 characters, and the
  // zeroed array keeps the terminator.
  char16_t stored[256] = {};
  size_t n = 0;
  for (; typeName[n] && n < 255; ++n) stored[n] = typeName[n];
  MapObjectTypeName(stored, false);
  return DtdFindElement(entry->elements, entry->count, Narrow(stored).c_str());
}

}  // namespace

bool DTD_LookupProfileDtd(const char* nameContains, ProfileDtd* out) {
  // nameContains must not be null, since its length is measured without a check. Each byte becomes
  // one UTF-16 unit.
  std::u16string pattern(nameContains, nameContains + std::strlen(nameContains));
  DtdRegistryEntry e;
  if (!FindByPattern(pattern.c_str(), &e)) return false;
  *out = ProfileDtd{e.elements, e.count};
  return true;
}

namespace {

struct WalkState {
  int32_t loaded = 0;
};

bool TakeDtdFile(const char16_t* folder, const char16_t* name, void* user) {
  const char16_t* dot = nullptr;
  // Finds the last dot, so "a.b.dtd" is registered as "a.b".
  for (const char16_t* p = name; *p; ++p)
    if (*p == u'.') dot = p;
  if (!dot || !STR_FindNoCaseW(dot + 1, u"dtd")) return true;
  // No separator is put in, so the folder has to arrive with one at its end.
  const std::u16string path = std::u16string(folder) + name;
  Handle elements = nullptr;
  int32_t count = 0;
  // Parsing can succeed and still give no elements, for instance with an empty file; such a DTD is
  // not registered.
  if (LoadDtdFile(path.c_str(), &elements, &count) != 0 || !elements || count <= 0) {
    if (elements) DisposeDtdElements(elements, count);
    // A file that cannot be used still returns true, so it does not end the walk.
    return true;
  }
  const std::u16string stem(name, dot);
  // Ownership passes only when registration succeeds; otherwise the elements are freed here.
  if (DTD_Register(stem.c_str(), path.c_str(), elements, count) != 0) DisposeDtdElements(elements, count);
  else ++static_cast<WalkState*>(user)->loaded;
  return true;
}

}  // namespace

int DTD_Register(const char16_t* name, const char16_t* path, Handle elements, int32_t count) {
  LoadIfWaiting();
  if (!name || !*name) return 0;
  for (DtdRegistryEntry& e : gRegistry) {
    if (STR_CompareNoCaseW(e.name.c_str(), name) != 0) continue;
    try {
      // Both strings are built before the old elements are freed. If memory runs out here, the
      // existing entry is still whole.
      std::u16string newName(name), newPath(path ? path : u"");
      DisposeDtdElements(e.elements, e.count);
      e.name = std::move(newName);
      e.path = std::move(newPath);
    } catch (const std::bad_alloc&) {
      return kErrMemory;
    }
    e.elements = elements;
    e.count = count;
    return 0;
  }
  try {
    gRegistry.push_back(DtdRegistryEntry{name, path ? path : u"", elements, count});
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  return 0;
}

int DTD_RegisterDefault() {
  Handle elements = nullptr, attributes = nullptr;
  if (SL_NewHandle(sizeof(DtdElement), &elements, true) != 0) return kErrMemory;
  if (SL_NewHandle(sizeof(DtdAttribute), &attributes, true) != 0) {
    SL_DisposeHandle(elements);
    return kErrMemory;
  }
  // The fields not set below have to read as zero: presence 0 means kDtdImplied, and the default
  // value must be null when the attribute is disposed of.
  auto* a = static_cast<DtdAttribute*>(SL_HandleData(attributes));
  std::strcpy(a->name, "linkuri");
  a->type = kDtdLink;
  auto* el = static_cast<DtdElement*>(SL_HandleData(elements));
  std::strcpy(el->name, "grobject");
  el->attributeCount = 1;
  // From here the element owns the attribute table, so one DisposeDtdElements call frees both.
  el->attributes = attributes;
  const int s = DTD_Register(kDefaultName, nullptr, elements, 1);
  if (s != 0) DisposeDtdElements(elements, 1);
  return s;
}

int DTD_LoadAll(const char16_t* const* folders, int32_t folderCount) {
  // Also drops a waiting load, so the registrations below cannot set it off.
  DTD_DisposeAll();
  // Registered first so that the default takes the front of the list, the entry DTD_GetCurrent
  // returns. A file of the same name replaces it in that place.
  if (int s = DTD_RegisterDefault()) return s;
  WalkState state;
  for (int32_t i = 0; i < folderCount; ++i)
    if (folders[i] && *folders[i]) OS_WalkFolder(folders[i], TakeDtdFile, &state, false);
  return 0;
}

void DTD_LoadOnFirstUse(int (*load)()) { gLoadLater = load; }

void DTD_DisposeAll() {
  // A load still waiting would only have been thrown away.
  gLoadLater = nullptr;
  for (DtdRegistryEntry& e : gRegistry) DisposeDtdElements(e.elements, e.count);
  gRegistry.clear();
}

int32_t DTD_Count() {
  LoadIfWaiting();
  return static_cast<int32_t>(gRegistry.size());
}

bool DTD_FindWebCgm(DtdRegistryEntry* out, int32_t profile) {
  return FindByPattern(profile == 2 ? u"WebCGM10" : profile == 21 ? u"WebCGM21" : u"WebCGM20", out);
}

bool DTD_FindAta(int32_t profile, DtdRegistryEntry* out) {
  const char16_t* p = u"grexchange210";
  if (profile == 3) p = u"grexchange28";
  else if (profile == 4) p = u"grexchange27";
  else if (profile >= 5 && profile <= 7) p = u"grexchange26";
  else if (profile == 16) p = u"grexchange29";
  return FindByPattern(p, out);
}

bool DTD_FindS1000D(DtdRegistryEntry* out, int32_t profile) {
  return FindByPattern(profile == 17 ? u"s1000d22" : u"s1000d23", out);
}

bool DTD_FindAecma(DtdRegistryEntry* out, int32_t) { return FindByPattern(u"aecma", out); }

bool DTD_GetCurrent(DtdRegistryEntry* out) {
  LoadIfWaiting();
  *out = DtdRegistryEntry{};
  if (gRegistry.empty()) return false;
  *out = gRegistry.front();
  return true;
}

bool DTD_FindElement(const char16_t* typeName, const DtdRegistryEntry* entry, DtdElement* out) {
  const DtdElement* el = ElementOf(typeName, entry);
  // On a miss out is left untouched, unlike the profile lookups, which empty it first.
  if (el && out) *out = *el;
  return el != nullptr;
}

bool DTD_HasElement(const char16_t* typeName, const DtdRegistryEntry* entry) {
  // Answered before the entry is looked at, so it holds for a null entry too.
  if (typeName && STR_CompareNoCaseW(typeName, u"grnode") == 0) return true;
  return ElementOf(typeName, entry) != nullptr;
}

bool DTD_FindAttribute(const DtdRegistryEntry* entry, const char16_t* typeName, const char16_t* attribute,
                       DtdAttribute* out) {
  const DtdElement* el = ElementOf(typeName, entry);
  // A missing element or a null attribute name counts as not found.
  const DtdAttribute* a = el && attribute ? DtdFindAttribute(el, Narrow(attribute).c_str()) : nullptr;
  if (a && out) *out = *a;
  return a != nullptr;
}

bool DTD_HasAttribute(const DtdRegistryEntry* entry, const char16_t* typeName, const char16_t* attribute) {
  // Passing null for the record is allowed; only the answer is wanted here.
  return DTD_FindAttribute(entry, typeName, attribute, nullptr);
}
