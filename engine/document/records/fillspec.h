// fillspec.h: the fill of closed shapes, callout frames and the current
// drawing attributes, and the optional definition that refines a keyed fill.
//
// Kinds: 0 none, 1 solid colour (the ColorSpec), 2 hatching, 3 pattern, 4 a
// keyed fill of a fourth kind (its key is stored, copied and compared only).
// A keyed fill (2-4) may own a FillDefinition: placement points, a foreground
// and a background colour, and a transform. A definition exists only while
// it holds something other than its defaults: setters create it on the first
// non-default value and free it again when they leave every value at its
// default. A FillSpec owns its definition: copying a fill copies the
// definition (CopyFillSpec); moving a fill into an object leaves the source
// empty (SetObjectFillSpec).
//
// In memory the solid colour and the key/definition pair sit side by side
// instead of sharing bytes, so that a definition Handle can never be read as
// colour values. An empty fill has kind 0, key 0, no definition and the
// colour reference -256 at tint 1.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/colorspec.h"
#include "qor_common/gdi/geometry/matrix.h"

enum FillKind : int32_t {
  kFillNone = 0,
  kFillSolid = 1,
  kFillHatching = 2,
  kFillPattern = 3,
  kFillKeyed4 = 4,
};

struct FillSpec {
  int32_t kind;        // FillKind
  ColorSpec color;     // kind 1: the colour; otherwise reference -256, tint 1
  int32_t key;         // kinds 2-4: the hatching, pattern or fourth-kind key
  Handle definition;   // kinds 2-4: FillDefinition, null while all defaults
};

// The refinement of a keyed fill (a Handle owned by its FillSpec).
struct FillDefinition {
  FloatPoint3D reference;  // 0, 0, 0
  FloatPoint3D second;     // 0, 0, 0 (kind 4 only)
  ColorSpec foreground;    // reference -2: the entry's own colours
  ColorSpec background;    // reference -2: no background
  // The first nine values are a Matrix3 (identity); of the other seven the
  // eleventh and the sixteenth are 1. Read as a Matrix4 the default is
  // therefore not the identity, which is how stored files hold it.
  double transform[16];
};

// ---- FillSpec values -----------------------------------------------------------

// Empty fill; does not free a definition.
void InitFillSpec(FillSpec* fill);
// Frees the definition (if any) and initialises.
void ClearFillSpec(FillSpec* fill);
inline void SetFillSpecNone(FillSpec* fill) { ClearFillSpec(fill); }
// A colour of reference -256 gives no fill; null gives Black; otherwise kind 1.
void SetFillSpecSolid(FillSpec* fill, const ColorSpec* color);
// Clears the fill, then sets kind, key and definition (the pair's definition
// is taken over, not copied). A null pair gives key 0 and no definition.
struct FillKeyPair {
  int32_t key;
  Handle definition;
};
void SetFillSpecReference(const FillKeyPair* pair, FillSpec* fill, int32_t kind);
// Clears the destination and copies; kinds 2-4 get their own definition.
// kErrMemory when that copy fails (the destination is then empty).
int CopyFillSpec(const FillSpec* source, FillSpec* destination);
bool EqualFillSpecs(const FillSpec* a, const FillSpec* b);

// Kinds 2-4 without definition get one of defaults: 0; 0 when one exists;
// kErrRefused for kinds 0 and 1; kErrMemory out of memory.
int NewFillDefinition(FillSpec* fill);
// False when every value is a default (or no definition, or kinds 0/1).
bool FillDefinitionHasValues(const FillSpec* fill);
// Kinds 2-4: frees the definition when forced or when it holds no values.
void DropFillDefinition(FillSpec* fill, bool force);
// The definition's defaults (for readers that fill one in place).
void InitFillDefinition(FillDefinition* definition);

// Accessors: false for kinds 0 and 1 (outputs left as documented).
bool GetFillSpecKey(const FillSpec* fill, int32_t* key);
// Without definition: all zero with reference -2.
bool GetFillSpecForeground(const FillSpec* fill, ColorSpec* out);
bool GetFillSpecBackground(const FillSpec* fill, ColorSpec* out);
// Reference -2 resets (and drops a definition left with no values); any other
// colour is stored, creating the definition.
bool SetFillSpecForeground(FillSpec* fill, const ColorSpec* color);
bool SetFillSpecBackground(FillSpec* fill, const ColorSpec* color);
// Zeros without definition.
bool GetFillSpecPoints(const FillSpec* fill, FloatPoint3D* second, FloatPoint3D* reference);
bool SetFillSpecPoints(const FloatPoint3D* reference, FillSpec* fill, const FloatPoint3D* second);
// Kinds 2 and 4 only; the identity without definition.
bool GetFillSpecMatrix(const FillSpec* fill, Matrix3* out);
bool SetFillSpecMatrix(FillSpec* fill, const Matrix3* matrix);
bool GetFillSpecTransform(const FillSpec* fill, Matrix4* out);
bool SetFillSpecTransform(FillSpec* fill, const Matrix4* matrix);
