// modelnodes.h: paths to the nodes of a referenced 3D model, the changes
// made to single nodes (ModelNodeOverride) and the values animation sets on
// them (AnimatedNodeValue), their merge rules and their big-endian form
// inside native files.
//
// A ModelNodePath is a Handle of ModelNodePathElement records, top first,
// the node itself last; the count follows from the Handle's size. Override
// and value lists are Handles of their records back to back (null = empty).
// Every pointer-like field (names, paths, texts, point lists) is a Handle
// owned by the record that holds it.
//
// Stored forms are outside input: every count is checked against the bytes
// left in the stream before anything is allocated, and a cut or damaged
// entry gives its status with nothing left allocated.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/colorspec.h"
#include "engine/document/records/grobject.h"
#include "qor_common/files/osfile.h"
#include "qor_common/gdi/geometry/matrix.h"

struct ModelNodePathElement {
  Handle name;       // UTF-16 node name (owned), or null
  int32_t siblings;  // live siblings with the same node name
  int32_t position;  // from 1 among them
  int32_t label;     // number label of the node; 0 none
};

// Override kinds.
enum ModelOverrideKind : int32_t {
  kOverrideTranslate = 1,
  kOverrideOldRotate = 2,  // stored only in old files, read as 4
  kOverrideOldScale = 3,   // stored only in old files, read as 4
  kOverrideTransform = 4,
  kOverrideAttached = 11,
  kOverrideLabel = 13,
  kOverrideColor = 14,
  kOverrideVisibility = 16,
  kOverrideValue = 17,
  kOverrideLastKind = 18,
};

struct ModelNodeOverride {
  Handle path;  // ModelNodePath (owned)
  int32_t kind;
  union Value {
    float translate[3];  // 1
    Matrix4 transform;   // 4
    struct {             // 9
      int32_t i;
      uint8_t b;
      float f[3];
    } k9;
    struct {              // 11
      Handle points;      // FloatPoint list (owned); count = size / 8
      int32_t i;
      Matrix4 a, b;
      float f[4];
    } attached;
    struct {  // 13
      Handle text;  // UTF-16 (owned)
      Matrix3 m;
      int32_t i;
    } label;
    ColorSpec color;  // 14
    uint8_t visible;  // 16; 0 hidden
    int32_t i;        // 17
  } v;
};

// Animated value modes.
constexpr int32_t kAnimAdd = 1;
constexpr int32_t kAnimSet = 2;
constexpr int32_t kAnimReset4 = 4;
constexpr int32_t kAnimReset8 = 8;

struct AnimatedNodeValue {
  Handle path;  // ModelNodePath (owned)
  Handle name;  // UTF-16 property name (owned)
  double value;
  int32_t mode;
};

// ---- paths ----
int32_t ModelNodePathCount(Handle path);
ModelNodePathElement* ModelNodePathElements(Handle path);
// One element per level from top down to obj (top: count 1, position 1,
// label 0). kErrBadHandle when top is not an ancestor of obj (or obj itself).
int BuildModelNodePath(GrObjectHandle obj, Handle* out, GrObjectHandle top);
int DuplicateModelNodePath(Handle path, Handle* out);
void FreeModelNodePath(Handle path);
// Same node name: equal, or both with ".asm" (else ".prt") followed by a
// digit and equal text before the suffix.
bool ModelNodeNamesDiffer(const char16_t* a, const char16_t* b);
bool ModelNodePathsEqual(Handle a, Handle b);
// a lies below b: b is shorter and a begins with b.
bool ModelNodePathIsBelow(Handle a, Handle b);

// ---- overrides ----
int32_t CountModelNodeOverrides(Handle list);
ModelNodeOverride* ModelNodeOverrides(Handle list);
// Merges with the last entry or appends; the list takes over the entry's
// blocks (also when it is dropped by a merge, it frees them).
int AddModelNodeOverride(Handle* list, ModelNodeOverride* entry);
int DuplicateModelNodeOverride(const ModelNodeOverride* entry, ModelNodeOverride* out);
int DuplicateModelNodeOverrides(Handle list, Handle* out);
void FreeModelNodeOverride(ModelNodeOverride* entry);
void DisposeModelNodeOverrides(Handle list);

// ---- animated values ----
int32_t CountAnimatedNodeValues(Handle list);
AnimatedNodeValue* AnimatedNodeValues(Handle list);
// Changes an entry of equal path and name by the mode, or appends (taking
// over the entry's blocks; when merged they are freed).
int AddAnimatedNodeValue(AnimatedNodeValue* entry, Handle* list);
int DuplicateAnimatedNodeValues(Handle list, Handle* out);
void DisposeAnimatedNodeValues(Handle list);
// Records the value on the nearest model group above obj.
int SetAnimatedNodeValue(GrObjectHandle obj, const char16_t* name, int32_t mode, double value);

// Changes the engine makes to a model's sequences while it reads a file
// are the file's, not the user's: while a suspension is in force the
// animation code records no start or play-mode change in the models'
// animated values (it tests DOC_OverrideRecordingSuspended; disabling a
// sequence is recorded regardless). Suspensions nest.
bool DOC_OverrideRecordingSuspended();
class DOC_OverrideRecordingPause {
 public:
  DOC_OverrideRecordingPause();
  ~DOC_OverrideRecordingPause();
  DOC_OverrideRecordingPause(const DOC_OverrideRecordingPause&) = delete;
  DOC_OverrideRecordingPause& operator=(const DOC_OverrideRecordingPause&) = delete;
};

// ---- stored forms ----
// Writes one entry for a file of the version (kind 16 as 5 up to 1792;
// kinds 17 and 18 left out below 2594, writing nothing). wide: the file's
// node names are UTF-16.
int WriteModelNodeOverride(FileRecord* f, const ModelNodeOverride* entry, int32_t version, bool wide);
// Reads one entry; kind 0 gives an empty entry (kind 0, nothing else read).
// Kinds 2 and 3 come back as 4. kErrBadHandle for a kind outside 0-18,
// kErrEndOfData when the data ends first; *out owns nothing on failure.
int ReadModelNodeOverride(FileRecord* f, ModelNodeOverride* out, bool wide);
int WriteAnimatedNodeValue(FileRecord* f, const AnimatedNodeValue* entry, bool wide);
int ReadAnimatedNodeValue(FileRecord* f, AnimatedNodeValue* out, bool wide);
