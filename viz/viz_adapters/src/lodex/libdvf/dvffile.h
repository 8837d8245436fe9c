// dvffile.h: the conversion record, one per file read into the scene model.
//
// A conversion owns what was read: its top-level assemblies (the templates
// of instanced sub-assemblies, most recent first), the root of the assembly
// tree, its views and its appearance file. It also carries the settings the
// readers apply while reading: the axis mode and the length unit, which
// readers fold into every vertex and matrix they store, and the layer list
// with its mode. The conversion's set-up from a recipe, its sources and
// output names belong to the conversion stage above this library; the
// fields of the first block are the ones the scene model and the readers
// use; the second block is the conversion stage's (conversion/): its
// recipe, sources, output folder and names, the output selection and the
// writers it registered. This library only owns and frees that block, so
// that a conversion made by the stage is freed like any other.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdvf/dvfmassprops.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvftessellation.h"

struct dvfAssembly;
struct dvfLodSettings;
struct dvfView;
struct dappFile;
struct dappAppearance;
struct dvfFile;
struct dvfSource;
struct drcpRecipe;
struct dpgSymbol;

// A file a conversion's writers made where none stood before: the folder it
// was confined to (null: the file's own folder), its name as asked, and the
// file as it stood after the write (device, inode, change time and, where the
// file system keeps one, the inode's generation), so that a file written
// again since under the name, by anyone, is told apart.
struct dvfWrittenFile {
  char* root;  // owned
  char* path;  // owned
  uint64_t device;
  uint64_t inode;
  int64_t changeSeconds;
  int64_t changeNanos;
  uint32_t generation;  // meaningful only with hasGeneration
  bool hasGeneration;
};

// An assembly writer writes the structure of the model: 1 success, 0
// failure (the writing stage goes on), -1 fatal (the stage stops).
using dvfAssemblyWriter = int (*)(dvfFile* conversion);
// A shape writer writes one node's shape: 0 done, 1 done and the writer
// still holds the shape (it is not freed), -1 failure.
using dvfShapeWriter = int (*)(dvfFile* conversion, dvfAssembly* node);

// Sizes of the writer registers.
enum { DVF_ASSEMBLY_WRITERS_MAX = 4, DVF_SHAPE_WRITERS_MAX = 5 };

// Unit flags: bit 1 scales lengths by the length factor.
constexpr uint8_t kDvfUnitScale = 0x2;
// Axis modes: 2 turns Z-up data into Y-up data.
constexpr uint8_t kDvfAxisZupToYup = 2;
// Reading flags: levels of detail asked for.
constexpr uint32_t kDvfReadLods = 0x20;
// Second flags word: the model's size is known.
constexpr uint32_t kDvfSizeKnown = 0x4;
// Scene state: the scene brings its own lights, a viewer adds none.
constexpr uint32_t kDvfStateNoDefaultLights = 0x1;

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
  dvfLodSettings* lod;       // preparation and levels of detail to build on output (one hold,
                             // shared with clones; none: shapes stay as read)
  uint32_t tessellationFlags;
  double lengthFactor;       // metres per model unit
  float background[3];       // the scene's background colour; black when none is given
  uint32_t stateFlags;       // kDvfState*

  // --- the conversion stage -------------------------------------------------
  drcpRecipe* recipe;         // owned; null for a conversion made without one
  char* name;                 // owned; the job's output name
  dvfSource* source;          // the conversion's own source (one of `sources`)
  char* sourceOutputPath;     // owned; the package's source folder
  char* outputFolder;         // owned; every output file lies below it
  char* outputSubfolder;      // owned
  char* conversionName;       // owned; the base of the output file names
  char* repositoryText;       // owned; the job's repository folder text
  char* repositoryVersion;    // owned
  char* repositoryDescription;  // owned
  uint8_t typeFolders;        // outputs go to per-kind folders
  uint8_t encodeFileNames;    // "encodeFileNames"
  uint8_t repository;         // the output goes to a repository
  uint8_t skipExclusive;      // the skip list came from "!skip"
  int32_t skipCount;
  int32_t (*skip)[2];         // owned; (first, last) pairs
  uint32_t outputFlags2;      // 0x1 no shape preparation, 0x100 double precision
  dvfSource* sources;         // owned, in creation order
  int32_t shapeCounter;       // shape files named so far
  int32_t shapeWriteFailures;  // shapes a writer failed to write: the file's outputs are
                               // incomplete, so the writing stage fails it
  dvfWrittenFile* writtenFiles;  // owned: files its writers made new, so that a failed
  int32_t writtenCount;          // file can take them back (conversion/dvfoutfile.h)
  int32_t writtenCapacity;
  int32_t numberedCounters[2];  // 0 author-state files, 1 drawings
  char* fixTable;             // owned; character pairs, zero-terminated
  int32_t assemblyWriterCount;
  dvfAssemblyWriter assemblyWriters[DVF_ASSEMBLY_WRITERS_MAX];
  int32_t shapeWriterCount;
  dvfShapeWriter shapeWriters[DVF_SHAPE_WRITERS_MAX];
  char shapeExtension[8];     // ".ol", or ".hng" for HNG shape files
  double edgeAngle;           // radians, 0 when not given
  int32_t coedgePrefer;
  int32_t fileDepth;          // the file-tree depth sources are asked at
  int32_t registeredCount;    // attributes registered for the writers
  dpgSymbol** registeredSymbols;  // owned arrays of registeredCount
  int32_t* registeredFlags;   // "attrFlag" of each
  int32_t* registeredIcons;   // "attrIcon" of each
};

// A new conversion of the file at `path` (copied; may be null), with an
// empty root assembly named after nothing, an empty appearance file, a
// length factor of 0.001 (millimetres) and the recipe defaults of the
// tolerance and mass-property settings.
dvfFile* dvfFileCreate(const char* path);
// The "dvf" trace record (see dpgmonitor.h), registered on first use: the
// scene model and the conversion stage trace through it, each concern
// under its own bits of the mask.
int dvfMonitor();
// Frees the assembly tree, the top-level templates, the views, the
// appearance file, the layer list, its hold on the level-of-detail
// settings, the conversion stage's block (recipe, sources, texts, skip list,
// fix table, the list of written files; the files stay) and the record.
void dvfFileFree(dvfFile* conversion);
dvfAssembly* dvfFileGetRootAssembly(const dvfFile* conversion);
// The appearances of datum planes in the conversion's appearance file,
// made at first use: "hnDatumFace" (the areas: the default material, a
// quarter opaque, so that the part shows through) and "hnDatumCurve" (the
// outlines, in kDvfDatumCurveColour).
dappAppearance* dvfFileDatumFaceAppearance(dvfFile* conversion);
dappAppearance* dvfFileDatumCurveAppearance(dvfFile* conversion);
extern const float kDvfDatumCurveColour[3];
// Adds a written file to the list; the record takes root and path (both
// allocated with the framework's allocation; root may be null). The entry is
// returned for the caller to give the file's identity (zero until then).
dvfWrittenFile* dvfFileAddWrittenFile(dvfFile* conversion, char* root, char* path);
// The files `from` wrote become `to`'s, after its own (the list moves; the
// files themselves stay where they are).
void dvfFileTakeWrittenFiles(dvfFile* to, dvfFile* from);
