// dvfformats.h: the output formats of the conversion stage by name, and the
// recipe values that select each.
//
// The output selection (dvfselect.h) reads a handful of recipe keys: the
// HN family's "outputHNView" (2000 the HNS and HNG writers, 1100 OL files,
// 1 ED files), "outputCorvale" for the connection output, "outputAssembly",
// "outputShape", "outputDrawing" and "generateDrawingFromShape". A format
// is the set of values that selects its writers, every other of these keys
// being 0. Programs that choose one format (hn2conv by its output's
// extension, a job's alternative files by type) select it through this
// one table.
#pragma once

#include <cstddef>

struct dregNode;

struct dvfFormatKey {
  const char* key;
  const char* value;
};

struct dvfFormatSelection {
  const char* type;       // "HNS"
  const char* extension;  // ".hns"
  dvfFormatKey keys[3];   // its non-zero values (null keys end the list)
};

// Every format, and the number of them.
const dvfFormatSelection* dvfFormatSelections(size_t* count);
// The format of that type or extension (".hns"), case ignored; null when
// the stage writes no such format.
const dvfFormatSelection* dvfFormatSelectionFind(const char* typeOrExtension);
// Calls `set` for every selection key: with 0, or with the format's value
// for its own keys (format null: 0 for all).
void dvfFormatSelectionEach(const dvfFormatSelection* format,
                            void (*set)(const char* key, const char* value, void* context), void* context);
