// hnimport.h: the one meeting point of the engine and the 3D library.
//
// The engine and the 3D library are built apart and meet in exactly one
// record, the HNImportContext, that the engine allocates for one import and
// hands to the library's two entry points. The record starts with a table
// of thirteen engine callbacks through which the library creates mesh
// objects, colours them, groups them per assembly node, mirrors the
// assembly structure, reports progress, 2D viewables and log lines. Both
// sides compile this one declaration, so its order and widths bind both.
//
// Ownership: the engine allocates and frees the context, the viewable array
// with its entries, and every object made through the callbacks; the
// library keeps its own conversion only for the duration of one call.
// Engine records (the document, the file record, mesh objects, the
// structure tree) are opaque to the library: it sees their addresses only,
// and reaches mesh data through the handles the mesh callbacks return.
//
// Threads: one import at a time, on the engine's thread; the library makes
// every callback on that thread before it returns, and no callback calls
// back into the library.
//
// Coordinates reach the engine multiplied by 1000 times the scale
// preference: the library starts its walk with diag(1000 s, 1000 s, 1000 s,
// 1) and applies each assembly node's matrix before its parent's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/qortypes.h"

struct HNImportContext;

// The library's statuses (the low 16 bits of hngOpenHNFile's result), and
// the engine's own 206, 207 and 215.
enum HNImportStatus : int16_t {
  kHNOk = 0,
  kHNBadStructure = 196,    // the structure tree has fewer children than the node walked
  kHNNoRecipe = 205,        // the recipe file is missing
  kHNNoLibrary = 206,       // the library or an entry point could not be bound (engine)
  kHNFatal = 207,           // a fatal error of the framework, or the engine's guard
  kHNCannotPlace2D = 215,   // placing 2D viewables is switched off (engine)
  kHNTooDeep = 216,         // the assembly nests deeper than the import follows
  kHNTooMany = 217,         // the assembly makes more instances, triangles or memory than the import's budget
  kHNTruncated = 218,       // a file ends before its data does: cutShortAt says where
  kHNReadFailed = -10,      // the framework could not start or the file not be read
  kHNNoConversion = -16,    // the conversion could not be set up
  kHNNoMemory = -50,        // a mesh could not be made
  kHNBadArgument = -70,     // a null argument reached the walk
};

// A face of an engine mesh as the library writes it: three vertex indices
// and a kind (0 a surface). Vertices are three f32 each.
struct HNMeshFace {
  int32_t vertex[3];
  int32_t kind;
};

// Callback slots, in table order.
using HNCreateMeshFn = void* (*)(HNImportContext* context, int32_t triangleCount);
using HNFinishMeshFn = int16_t (*)(HNImportContext* context, void* mesh, const float rgbt[4]);
using HNBeginObjectFn = void* (*)(HNImportContext* context);
using HNEndObjectFn = int16_t (*)(HNImportContext* context, void* marker, const char* name);
using HNAddStructureNodeFn = int32_t (*)(HNImportContext* context, const char* name,
                                         int32_t atFront);
using HNProgressFn = int16_t (*)(HNImportContext* context);
using HNAddViewableFn = int16_t (*)(HNImportContext* context, const char16_t* text);
using HNIsStructureWantedFn = bool (*)();
using HNGetMeshFacesFn = Handle (*)(void* mesh);
using HNGetMeshVerticesFn = Handle (*)(void* mesh);
using HNSetMeshVertexCountFn = void (*)(void* mesh, int32_t count);
using HNGetMeshFaceCountFn = int32_t (*)(void* mesh);
using HNLogMessageFn = int16_t (*)(int32_t line, const char16_t* text, int16_t index,
                                   int16_t level, int16_t separator);

// The engine's 3D import preferences, copied into the context.
struct HNImportPreferences {
  int16_t engine0;        // not read by the library
  float scale;            // applied to all coordinates (1.0)
  int32_t engine1;        // not read by the library
  uint8_t engine2;        // not read by the library
  uint8_t nameGroups;     // every assembly group gets an object information with its name (1)
  int32_t hotspotGroups;  // those informations are hotspots (0)
  int32_t smoothingMode;  // the mesh smoothing of each group (3)
  uint8_t generateLods;   // levels of detail are generated while shapes are read (0)
};

// The element of the viewable array.
struct HNViewableEntry {
  char16_t fileText[512];  // as the library reported it
  char16_t fullPath[512];  // the extraction folder followed by the text
  void* file;              // the engine's file record for that path (owned)
};

constexpr size_t kHNPathChars = 512;

struct HNImportContext {
  HNCreateMeshFn fnCreateMesh;
  HNFinishMeshFn fnFinishMesh;
  HNBeginObjectFn fnBeginObject;
  HNEndObjectFn fnEndObject;
  HNAddStructureNodeFn fnAddStructureNode;
  HNProgressFn fnProgress;
  HNAddViewableFn fnAddViewable;
  HNIsStructureWantedFn fnIsStructureWanted;
  HNGetMeshFacesFn fnGetMeshFaces;
  HNGetMeshVerticesFn fnGetMeshVertices;
  HNSetMeshVertexCountFn fnSetMeshVertexCount;
  HNGetMeshFaceCountFn fnGetMeshFaceCount;
  HNLogMessageFn fnLogMessage;
  void* document;                     // the engine's document (opaque)
  void* file;                         // the engine's file record (opaque)
  char16_t filePath[kHNPathChars];    // the file to read: its full path (the top file of a package)
  char16_t packagePath[kHNPathChars]; // the package as opened, when one was extracted
  char16_t topFilePath[kHNPathChars]; // the top file found in the extracted package
  uint8_t extracted;                  // 1 while the package is extracted
  char16_t tempFolder[kHNPathChars + 1];  // the extraction folder, ending in '/'
  HNImportPreferences preferences;
  void* conversion;                   // the library's conversion while it runs
  int32_t linePen;                    // pen key of every mesh object
  void* createdObjects;               // objects made since the last fnBeginObject
  char instanceName[256];             // of the node whose group fnEndObject closes
  uint8_t generateLods;
  double lodQuality;                  // the LOD quality preference / 100
  uint8_t structureOnly;              // 0: read geometry
  void* structureRoot;                // the engine's structure tree (opaque)
  void* structureCursor;              // the library's place in it; null without one
  uint8_t progressWanted;
  int32_t progressPercent;
  int32_t shapesTotal;
  int32_t shapesDone;
  Handle viewables;                   // HNViewableEntry array
  int32_t viewableCount;
  int32_t chosenViewable;             // index of the viewable to place
  int64_t cutShortAt;                 // with kHNTruncated: the byte where the file's data ended (else -1)
  char refusal[256];                  // with kHNTooMany or kHNTooDeep: the budget met, in words (UTF-8)
};

// The callback table leads the record, in slot order: both sides index it.
static_assert(offsetof(HNImportContext, fnCreateMesh) == 0);
static_assert(offsetof(HNImportContext, fnLogMessage) == 12 * sizeof(void*));
static_assert(offsetof(HNImportContext, document) == 13 * sizeof(void*));

// The library's file name and its two entry points, looked up by name.
constexpr const char* kHNLibraryName = "libhnglue10.so";
constexpr const char* kHNOpenEntry = "hngOpenHNFile";
constexpr const char* kHNViewablesEntry = "hngGetViewablesFromHNFile";
using HNOpenFileFn = int32_t (*)(HNImportContext* context);
using HNGetViewablesFn = int32_t (*)(HNImportContext* context);
