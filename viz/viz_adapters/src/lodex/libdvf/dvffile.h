// dvffile.h: the conversion record, one per file read into the scene model.
//
// A conversion owns what was read: its top-level assemblies (the templates
// of instanced sub-assemblies, most recent first), the root of the assembly
// tree, its views and its appearance file. It also carries the settings the
// readers apply while reading: the axis mode and the length unit, which
// readers fold into every vertex and matrix they store, and the layer list
// with its mode. The conversion's set-up from a recipe, its sources and
// output names belong to the conversion stage above this library; the
// fields here are the ones the scene model and the readers use.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdvf/dvfmassprops.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvftessellation.h"

struct dvfAssembly;
struct dvfLodSettings;
struct dvfView;
struct dappFile;

// Unit flags: bit 1 scales lengths by the length factor.
constexpr uint8_t kDvfUnitScale = 0x2;
// Axis modes: 2 turns Z-up data into Y-up data.
constexpr uint8_t kDvfAxisZupToYup = 2;
// Reading flags: levels of detail asked for.
constexpr uint32_t kDvfReadLods = 0x20;
// Second flags word: the model's size is known.
constexpr uint32_t kDvfSizeKnown = 0x4;

struct dvfFile {
  char* sourcePath;          // owned; the file read, '/' separators
  dvfAssembly* root;         // the assembly tree's root (owned)
  dvfAssembly* assemblies;   // top-level templates, most recent first (owned)
  dvfView* views;            // owned, in order
  dappFile* appearances;     // owned
  const char** layers;       // interned layer names, grown by 16
  int32_t layerCount;
  uint8_t layerMode;         // 0 not set
  uint8_t axisMode;          // kDvfAxisZupToYup or 0
  uint8_t unitFlags;         // kDvfUnitScale
  int32_t type;              // the assembly file type found by detection
  uint32_t flags;            // reading flags (kDvfReadLods)
  uint32_t flags2;           // kDvfSizeKnown
  uint32_t outputFlags;      // what the output wants (kDvfOutput*, dvfprepare.h)
  dvfToleranceRecipe tolerance;  // the recipe's size-relative tolerance settings
  dvfMassPropOptions massProps;  // the recipe's mass-property settings
  dvfLodSettings* lod;       // levels of detail to build on output (not owned; none: no levels)
  uint32_t tessellationFlags;
  double lengthFactor;       // metres per model unit
};

// A new conversion of the file at `path` (copied; may be null), with an
// empty root assembly named after nothing, an empty appearance file, a
// length factor of 0.001 (millimetres) and the recipe defaults of the
// tolerance and mass-property settings.
dvfFile* dvfFileCreate(const char* path);
// Frees the assembly tree, the top-level templates, the views, the
// appearance file, the layer list and the record.
void dvfFileFree(dvfFile* conversion);
dvfAssembly* dvfFileGetRootAssembly(const dvfFile* conversion);
