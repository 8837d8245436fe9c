// dvfsources.cpp: the conversion's source records (dvfsources.h).
#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/conversion/dvfnames.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfoututil.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"

namespace {

// Keeps a null pointer away from "%s" and lets the log tell a missing text from an empty one.
const char* Show(const char* text) { return text ? text : "<NULL>"; }
bool Same(const char* a, const char* b) { return dpgStringCompare(a, b) == 0; }

// Walks the links themselves, so an empty list needs no special case. New records go to the end,
// which means searches meet the oldest record first.
void Append(dvfFile* conversion, dvfSource* source) {
  dvfSource** at = &conversion->sources;
  while (*at) at = &(*at)->next;
  *at = source;
}

// The full output name of a record: folder, subfolder and name; the first
// record (the conversion's own source) leaves them with the conversion.
char* FullOutputName(dvfFile* conversion, const dvfSource* source) {
  // The record counts as the conversion's own as long as conversion->source is null. The caller
  // must set that field before the next record is named, or that one would take over the
  // conversion's folder and name as well.
  const bool own = conversion->source == nullptr;
  char *folder = nullptr, *version = nullptr, *description = nullptr;
  const uint8_t repository = dvfFileGetOutputPath(conversion, conversion->repositoryText, source->path, &folder,
                                                  &version, &description);
  char* built = dvfFileBuildEdName(conversion, source->path, source->part, source->form,
                                   own ? conversion->name : nullptr, nullptr);
  char* name = dvfFileFixName(conversion, built);
  free(built);
  // Lowered before the subfolder and the full name are built, so that both are derived from the
  // same spelling.
  if (dvconAdapter.conversionMode == 2) dpgStringToLower(name);
  const bool typed = dvfFileUseTypeFolders(conversion, repository);
  char* subfolder = dvfFileOutputSubfolder(folder, conversion, name, repository);
  char* result;
  if (dvconAdapter.conversionMode == 1) {
    result = dpgFileNameVdi(folder, typed, subfolder, name);
    const size_t n = std::strlen(result);
    // Cuts the last four characters, the length of ".vdi": "part.vdi" becomes "part". The length
    // test keeps n - 4 from wrapping around on a shorter name.
    if (n >= 4) result[n - 4] = 0;
  } else if (dvconAdapter.conversionMode == 2) {
    result = dpgFileNameCorvale(folder, typed, subfolder, name, nullptr);
  } else {
    result = dpgFileNameOl(folder, typed, subfolder, name, nullptr);
  }
  if (own) {
    // For the own source these strings pass to the conversion and must not be freed here; for
    // other records they are only working copies and are released below. The result belongs to the
    // caller in both cases.
    conversion->outputFolder = folder;
    conversion->outputSubfolder = subfolder;
    free(conversion->conversionName);
    conversion->conversionName = name;
    conversion->typeFolders = typed;
    conversion->repository = repository;
    conversion->repositoryVersion = version;
    conversion->repositoryDescription = description;
  } else {
    free(folder), free(subfolder), free(name), free(version), free(description);
  }
  return result;
}

}  // namespace

dvfSource* dvfFileFindSource(dvfFile* conversion, int kind, const char* path, const char* locator,
                             const char* part, const char* form, const char* outputName, bool create) {
  dpgMonitorPrint(dvfMonitor(), 0x2, "Looking for source %d [%s] [%s] [%s] [%s] [%s]\n", kind, Show(path),
                  Show(locator), Show(part), Show(form), Show(outputName));
  // An assembly extension of the asked output name is not compared.
  std::string asked;
  if (outputName) {
    asked = outputName;
    // The last dot decides, and the comparison is case-sensitive: "gear.ed" is compared as "gear",
    // while "gear.v2" stays whole. A dot in a directory name does no harm, since "a.b/gear" yields
    // ".b/gear", which is none of the three.
    const size_t dot = asked.rfind('.');
    if (dot != std::string::npos) {
      const std::string extension = asked.substr(dot);
      if (extension == ".hns" || extension == ".ed" || extension == ".vdi") asked.resize(dot);
    }
  }
  // Null means that the caller gave no output name, and then a record matches whatever its own
  // name is.
  const char* askedName = outputName ? asked.c_str() : nullptr;
  for (dvfSource* s = conversion->sources; s; s = s->next) {
    dpgMonitorPrint(dvfMonitor(), 0x2, "Source Cmp with %p %d [%s] [%s] [%s] [%s] [%s]\n", static_cast<void*>(s),
                    s->kind, Show(s->path), Show(s->locator), Show(s->part), Show(s->form), Show(s->outputName));
    // These records carry no locator, part or form, so a request without those texts could
    // otherwise hit one by its path alone.
    if (s->kind == DVF_SOURCE_EXTERNAL) continue;
    if (!Same(s->path, path) || !Same(s->locator, locator) || !Same(s->part, part) || !Same(s->form, form)) continue;
    if (askedName && !Same(s->outputName, askedName)) {
      // A linked record may be named without a folder while the request for conversion names one:
      // "out/gear.ed" is cut to "out/gear", then to "gear", and matches a record named "gear". As
      // the kinds differ here, the match only counts when `create` is set.
      const bool linkedByName = s->kind == DVF_SOURCE_LINKED && kind == DVF_SOURCE_CONVERTED && s->outputName &&
                                Same(s->outputName, dpgFileNameStripDirectory(askedName));
      if (!linkedByName) continue;
    }
    bool match = s->kind == kind;
    if (!match && create) {
      const bool weak = s->kind == DVF_SOURCE_LINKED || s->kind == DVF_SOURCE_DEPENDENCY;
      if (weak && (kind == DVF_SOURCE_CONVERTED || kind == DVF_SOURCE_LINKED)) {
        // The record is changed in place, so whoever already holds it sees the new kind. A record
        // of kind 5 asked as 3 becomes 3; its output name, if it has one, is left alone.
        s->kind = kind;
        // The record keeps its own kind in this branch: kind 4 asked as 5 stays 4, and kind 3
        // asked as 4 stays 3. Callers have to go by the kind of the returned record, not the one
        // they asked for.
        match = true;
      } else if ((weak && kind == DVF_SOURCE_DEPENDENCY) || s->kind == DVF_SOURCE_CONVERTED) {
        match = true;
      } else {
        dpgWarning(1, "Source [%s] has incompatible types (%d %d)\n", path ? path : Show(outputName), s->kind,
                   kind);
      }
    }
    if (!match) continue;
    // A record shared by several references keeps the smallest depth at which it was asked for.
    if (conversion->fileDepth < s->depth) s->depth = conversion->fileDepth;
    return s;
  }
  if (!create) {
    dpgMonitorPrint(dvfMonitor(), 0x2, "No match found\n");
    return nullptr;
  }
  // The zeroed memory gives the null `next` that ends the list.
  auto* s = static_cast<dvfSource*>(dpgCalloc(1, sizeof(dvfSource)));
  s->depth = conversion->fileDepth;
  s->kind = kind;
  s->path = dpgStrdup(path);
  s->locator = dpgStrdup(locator);
  s->part = dpgStrdup(part);
  s->form = dpgStrdup(form);
  // Stored as given, extension included; the shortened form serves only the comparison above.
  s->outputName = dpgStrdup(outputName);
  Append(conversion, s);
  dpgMonitorPrint(dvfMonitor(), 0x2, "Created new source: %p\n", static_cast<void*>(s));
  return s;
}

dvfSource* dvfFileGetCreateSource(dvfFile* conversion, int kind, const char* path, const char* locator,
                                  const char* part, const char* form, const char* outputName) {
  std::string located;
  // The own source is not searched for, since the search starts from its path; nor is a reference
  // that already has a locator or is to be used as given.
  if (conversion->source && !locator && path && kind != DVF_SOURCE_AS_GIVEN && conversion->recipe) {
    if (char* found = drcpFileFindSourceFile(conversion->recipe, path, conversion->source->path)) {
      // Copied into a string declared outside this block because `path` points into it until the
      // end of the function.
      located = found;
      free(found);
      path = located.c_str();
    } else if (dvconAdapter.mode != 1) {
      dpgWarning(1, "Failed to find Dependency file [%s]\n", path);
      // Done before the kind is decided below, so an asked reference that was not found is neither
      // linked nor converted. In mode 1 the reference keeps its kind and no warning is given.
      kind = DVF_SOURCE_DEPENDENCY;
    }
  }
  if (kind == DVF_SOURCE_ASKED) {
    // Linked when the recipe links references or the file tree can go no
    // deeper; converted here otherwise.
    const bool atLimit = dvconAdapter.depthCurrent >= 0 && conversion->fileDepth >= dvconAdapter.depthCurrent;
    kind = (conversion->outputFlags & kDvfOutputLink) || atLimit ? DVF_SOURCE_LINKED : DVF_SOURCE_CONVERTED;
  }
  dvfSource* s = dvfFileFindSource(conversion, kind, path, locator, part, form, outputName, true);
  // The name is made once: a record found again keeps it, even if the search has just changed its
  // kind.
  if (s->outputName) return s;
  // Tests the kind of the record, which may differ from the one asked for. A file linked only
  // because of the depth limit does not qualify and is named in the last branch, in the
  // conversion's own output folder.
  if (!conversion->source || s->kind == DVF_SOURCE_DEPENDENCY ||
      (s->kind == DVF_SOURCE_LINKED && (conversion->outputFlags & kDvfOutputLink))) {
    s->outputName = FullOutputName(conversion, s);
  } else if (s->kind == DVF_SOURCE_AS_GIVEN) {
    s->outputName = dpgStrdup(s->path);
  } else {
    char* built = dvfFileBuildEdName(conversion, s->path, s->part, s->form, nullptr, conversion->outputFolder);
    s->outputName = dvfFileFixName(conversion, built);
    free(built);
  }
  dpgMonitorPrint(dvfMonitor(), 0x2, "Set output file name: [%s]\n", Show(s->outputName));
  return s;
}

dvfSource* dvfFileAddExternalReference(dvfFile* conversion, const char* path, const char* outputName) {
  dpgMonitorPrint(dvfMonitor(), 0x2, "Creating External Reference [%s] [%s]\n", Show(path), Show(outputName));
  // Has its own search because dvfFileFindSource passes over this kind. Both texts must agree, so
  // one path with two output names makes two records.
  for (dvfSource* s = conversion->sources; s; s = s->next)
    if (s->kind == DVF_SOURCE_EXTERNAL && Same(s->path, path) && Same(s->outputName, outputName)) return s;
  auto* s = static_cast<dvfSource*>(dpgCalloc(1, sizeof(dvfSource)));
  s->kind = DVF_SOURCE_EXTERNAL;
  s->path = dpgStrdup(path);
  s->outputName = dpgStrdup(outputName);
  Append(conversion, s);
  return s;
}

namespace {

bool NodeHasSource(const dvfAssembly* node, const dvfSource* s) {
  // Kind 0 marks a node without a source. Neither the kind nor the locator is compared, so records
  // that differ only in those share one library.
  return node->source.kind != 0 && Same(node->source.path, s->path) && Same(node->source.part, s->part) &&
         Same(node->source.form, s->form);
}

void SetNodeSource(dvfAssembly* node, const dvfSource* s) {
  dvfAssemblySetSource(node, s->kind, s->path);
  // The old texts are freed before the new ones are copied, so `s` must not be the node's own
  // source. The node gets its own copies and does not depend on the record afterwards.
  free(node->source.part);
  free(node->source.form);
  node->source.part = dpgStrdup(s->part);
  node->source.form = dpgStrdup(s->form);
}

}  // namespace

dvfAssembly* dvfAssemblyInstanceSource(dvfFile* conversion, dvfAssembly* node, int kind, const char* path,
                                       const char* locator, const char* part, const char* form,
                                       const char* outputName) {
  dvfSource* s = dvfFileGetCreateSource(conversion, kind, path, locator, part, form, outputName);
  dvfAssembly* library = nullptr;
  for (dvfAssembly* a = conversion->assemblies; a && !library; a = a->next)
    if (NodeHasSource(a, s)) library = a;
  if (!library) {
    library = dvfAssemblyCreate();
    // An output name "out/gear" gives the library "lib_gear".
    const std::string name = std::string("lib_") + dpgFileNameStripDirectory(s->outputName ? s->outputName : "");
    dvfAssemblySetName(library, name.c_str());
    SetNodeSource(library, s);
    // Putting the library in the conversion's list is what lets the next reference to the same
    // file find it.
    dvfFileAddAssembly(conversion, library);
  }
  dvfAssembly* target = nullptr;
  for (dvfAssembly* c = library->firstChild; c && !target; c = c->next)
    if (NodeHasSource(c, s)) target = c;
  // Tests the record's kind, so a file asked as linked still gets a child if it is already being
  // converted. A library made while the file was only linked is reused, and the child is added to
  // it at this point.
  if (!target && s->kind == DVF_SOURCE_CONVERTED) {
    target = dvfAssemblyCreate();
    char* name = dvfFileBuildEdName(conversion, s->path, s->part, s->form, nullptr, nullptr);
    dvfAssemblySetName(target, name);
    free(name);
    SetNodeSource(target, s);
    dvfAssemblyAddChild(library, target);
  }
  if (!target) target = library;
  // When the instance is refused, the library and child made above stay in the conversion; only
  // the result is null.
  return dvfAssemblySetAssemblyInstance(node, target) == 0 ? target : nullptr;
}

const dvfSource* dvfAssemblyLibraryRecord(const dvfFile* conversion, const dvfAssembly* library) {
  if (!library || library->source.kind == 0) return nullptr;
  const dvfSource* found = nullptr;
  // The first record of the file is taken provisionally and gives way to one of the library's own
  // kind. With a library of kind 3 and records of kinds 4 and 3 in that order, the 4 is picked
  // first and then replaced by the 3.
  for (const dvfSource* s = conversion->sources; s; s = s->next)
    if (NodeHasSource(library, s) && (!found || s->kind == library->source.kind)) found = s;
  return found ? found : &library->source;
}

dvfAssembly* dvfFileTopLibrary(const dvfFile* conversion) {
  // Null until the conversion's own source is set, which makes dvfFileTopComponent fall back to
  // the root.
  if (!conversion->source) return nullptr;
  for (dvfAssembly* a = conversion->assemblies; a; a = a->next)
    if (NodeHasSource(a, conversion->source)) return a;
  return nullptr;
}

dvfAssembly* dvfFileTopComponent(const dvfFile* conversion) {
  const dvfAssembly* library = dvfFileTopLibrary(conversion);
  // A library that has no child yet also leads to the root, so the result is null only when the
  // root is null too.
  return library && library->firstChild ? library->firstChild : conversion->root;
}
