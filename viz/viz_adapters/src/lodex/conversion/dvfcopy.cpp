// dvfcopy.cpp: copies of a conversion and registered attributes (dvfcopy.h).
#include "viz/viz_adapters/src/lodex/conversion/dvfcopy.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvflod.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

namespace {


// Copies a conversion and keeps its list of registered attributes. dvfFileClone fills a fresh
// dvfFile so that the two can live apart: texts and arrays are duplicated, plain values assigned,
// and the level-of-detail data shared by retaining it. dvfFileRegisterAttribute keeps symbol, flag
// and icon in three parallel arrays under one index; the clone takes all three with their count,
// so an index means the same attribute in both. CopyArray copies bytes only, so pointers inside an
// array still name the same objects, and a null array or a count of zero gives null.
template <typename T>
T* CopyArray(const T* from, int count) {
  if (!from || count <= 0) return nullptr;
  T* to = static_cast<T*>(dpgMalloc(sizeof(T) * static_cast<size_t>(count)));
  std::memcpy(to, from, sizeof(T) * static_cast<size_t>(count));
  return to;
}

}  // namespace

dvfFile* dvfFileClone(const dvfFile* c) {
  dvfFile* n = dvfFileCreate(c->sourcePath);
  n->recipe = c->recipe ? drcpRecipeCopy(c->recipe) : nullptr;
  // Each pair joins a field of the clone to the original's text. An owned text assigned like the
  // plain values below would be shared by both conversions, so a new one belongs in this list.
  for (auto [to, from] : {std::pair{&n->name, c->name}, {&n->sourceOutputPath, c->sourceOutputPath},
                          {&n->outputFolder, c->outputFolder}, {&n->outputSubfolder, c->outputSubfolder},
                          {&n->conversionName, c->conversionName}, {&n->repositoryText, c->repositoryText},
                          {&n->repositoryVersion, c->repositoryVersion},
                          {&n->repositoryDescription, c->repositoryDescription}, {&n->fixTable, c->fixTable}})
    *to = dpgStrdup(from);
  n->typeFolders = c->typeFolders;
  std::memcpy(n->background, c->background, sizeof n->background);
  n->stateFlags = c->stateFlags;
  n->encodeFileNames = c->encodeFileNames;
  n->repository = c->repository;
  n->flags = c->flags;
  n->flags2 = c->flags2;
  n->outputFlags = c->outputFlags;
  n->outputFlags2 = c->outputFlags2;
  n->type = c->type;
  n->tessellationFlags = c->tessellationFlags;
  n->tolerance = c->tolerance;
  n->massProps = c->massProps;
  // Both conversions now hold the same object, and each has to give up its own hold with
  // dvfLodRelease.
  n->lod = dvfLodRetain(c->lod);
  n->skipExclusive = c->skipExclusive;
  n->skipCount = c->skipCount;
  n->skip = CopyArray(c->skip, c->skipCount);
  n->assemblyWriterCount = c->assemblyWriterCount;
  std::memcpy(n->assemblyWriters, c->assemblyWriters, sizeof n->assemblyWriters);
  n->shapeWriterCount = c->shapeWriterCount;
  std::memcpy(n->shapeWriters, c->shapeWriters, sizeof n->shapeWriters);
  std::memcpy(n->shapeExtension, c->shapeExtension, sizeof n->shapeExtension);
  n->shapeCounter = c->shapeCounter;
  n->shapeWriteFailures = c->shapeWriteFailures;
  std::memcpy(n->numberedCounters, c->numberedCounters, sizeof n->numberedCounters);
  n->layerCount = c->layerCount;
  // The layer list grows in steps of 16 slots.
  if (c->layerCount > 0) {
    // Rounds up to whole steps: 16 layers give 16 slots and 17 give 32. An array of the exact
    // count would be too short for code that grows the list only at a full step. The copy below
    // takes the pointers, so the layer names themselves are shared.
    const int slots = (c->layerCount + 15) / 16 * 16;
    n->layers = static_cast<const char**>(dpgCalloc(static_cast<size_t>(slots), sizeof(const char*)));
    std::memcpy(n->layers, c->layers, sizeof(const char*) * static_cast<size_t>(c->layerCount));
  }
  n->layerMode = c->layerMode;
  n->axisMode = c->axisMode;
  n->unitFlags = c->unitFlags;
  n->lengthFactor = c->lengthFactor;
  n->edgeAngle = c->edgeAngle;
  n->coedgePrefer = c->coedgePrefer;
  n->fileDepth = c->fileDepth;
  n->registeredCount = c->registeredCount;
  n->registeredSymbols = CopyArray(c->registeredSymbols, c->registeredCount);
  n->registeredFlags = CopyArray(c->registeredFlags, c->registeredCount);
  n->registeredIcons = CopyArray(c->registeredIcons, c->registeredCount);

  dvfSource** tail = &n->sources;
  for (dvfSource* s = c->sources; s; s = s->next) {
    auto* copy = static_cast<dvfSource*>(dpgCalloc(1, sizeof(dvfSource)));
    copy->depth = s->depth;
    copy->kind = s->kind;
    copy->path = dpgStrdup(s->path);
    copy->locator = dpgStrdup(s->locator);
    copy->part = dpgStrdup(s->part);
    copy->form = dpgStrdup(s->form);
    copy->outputName = dpgStrdup(s->outputName);
    // The links are set in both directions, so cloning writes to the original's source records
    // even though the conversion is const. A second clone points them at its own copies.
    copy->counterpart = s;
    s->counterpart = copy;
    if (s == c->source) n->source = copy;
    *tail = copy;
    tail = &copy->next;
  }
  if (c->appearances) {
    // The clone was created with an appearance file of its own, which is freed before it is
    // replaced. dvfFileFlatten depends on the link between the two files to move nodes from the
    // old appearances to the new ones.
    dappFileFree(n->appearances);
    n->appearances = dappFileCopy(c->appearances, true);
  }
  return n;
}

int dvfFileRegisterAttribute(dvfFile* conversion, const char* name) {
  dpgSymbol* symbol = dpgSymbolGetCreate(name, true);
  // Symbols are compared by pointer, which relies on equal names giving the same symbol.
  for (int i = 0; i < conversion->registeredCount; ++i)
    if (conversion->registeredSymbols[i] == symbol) return i;
  // The old count is the new index: with two attributes registered, i is 2 and the arrays grow to
  // three. All three must grow together, as they share this one count.
  const int i = conversion->registeredCount++;
  const size_t n = static_cast<size_t>(conversion->registeredCount);
  conversion->registeredSymbols =
      static_cast<dpgSymbol**>(dpgRealloc(conversion->registeredSymbols, n * sizeof(dpgSymbol*)));
  conversion->registeredFlags = static_cast<int32_t*>(dpgRealloc(conversion->registeredFlags, n * sizeof(int32_t)));
  conversion->registeredIcons = static_cast<int32_t*>(dpgRealloc(conversion->registeredIcons, n * sizeof(int32_t)));
  conversion->registeredSymbols[i] = symbol;
  // Flag and icon are looked up once, at registration; a name already registered keeps its values
  // even if the recipe changes later.
  conversion->registeredFlags[i] = drcpAttrFlag(conversion->recipe, name);
  conversion->registeredIcons[i] = drcpAttrIcon(conversion->recipe, name);
  return i;
}
