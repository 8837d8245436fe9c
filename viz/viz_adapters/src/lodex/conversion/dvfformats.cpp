// dvfformats.cpp: the output formats by name (dvfformats.h).
#include "viz/viz_adapters/src/lodex/conversion/dvfformats.h"

#include <strings.h>

#include <cstring>

namespace {

// Rows with two pairs leave their third entry null by aggregate initialisation, and
// dvfFormatSelectionEach tests for that null key. A key used in a row must also stand in
// kSelectionKeys, or its value is never passed on.
const dvfFormatSelection kFormats[] = {
    {"HNS", ".hns", {{"outputHNView", "2000"}, {"outputAssembly", "1"}, {"outputShape", "1"}}},
    {"HNG", ".hng", {{"outputHNView", "2000"}, {"outputShape", "1"}}},
    {"PLT", ".plt", {{"outputHNView", "2000"}, {"outputDrawing", "1"}, {"generateDrawingFromShape", "1"}}},
    {"OL", ".ol", {{"outputHNView", "1100"}, {"outputShape", "1"}}},
    {"ED", ".ed", {{"outputHNView", "1"}, {"outputAssembly", "1"}, {"outputShape", "1"}}},
    {"GBF", ".gbf", {{"outputCorvale", "1"}, {"outputAssembly", "1"}, {"outputShape", "1"}}},
};

const char* const kSelectionKeys[] = {"outputHNView", "outputCorvale", "outputAssembly",
                                      "outputShape",  "outputDrawing", "generateDrawingFromShape"};

}  // namespace

const dvfFormatSelection* dvfFormatSelections(size_t* count) {
  *count = sizeof kFormats / sizeof kFormats[0];
  return kFormats;
}

const dvfFormatSelection* dvfFormatSelectionFind(const char* typeOrExtension) {
  if (!typeOrExtension) return nullptr;
  for (const dvfFormatSelection& f : kFormats)
    if (strcasecmp(typeOrExtension, f.type) == 0 || strcasecmp(typeOrExtension, f.extension) == 0) return &f;
  return nullptr;
}

void dvfFormatSelectionEach(const dvfFormatSelection* format,
                            void (*set)(const char* key, const char* value, void* context), void* context) {
  // Walks the full key list rather than the format's own, so values left from an earlier choice
  // are cleared. For OL, `set` gets outputHNView 1100, outputShape 1 and 0 for the other four
  // keys.
  for (const char* key : kSelectionKeys) {
    const char* value = "0";
    // A null format still needs an array to loop over; the first row serves, and the `format &&`
    // test keeps its values from being used.
    for (const dvfFormatKey& k : format ? format->keys : kFormats[0].keys)
      if (format && k.key && std::strcmp(k.key, key) == 0) value = k.value;
    set(key, value, context);
  }
}
