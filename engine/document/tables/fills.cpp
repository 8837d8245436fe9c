// fills.cpp: FillSpec values, their optional definitions, and the fill
// operations on objects.
#include <cmath>
#include <cstring>

#include "engine/document/model/doccolors.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/records/objectfill.h"

namespace {

// Keyed kinds are the unbroken range kFillHatching to kFillKeyed4, with kFillPattern among them,
// so a new kind placed inside the range becomes one that owns a definition. Null counts as not
// keyed, which lets callers pass on an ObjectFill result unchecked.
bool IsKeyed(const FillSpec* f) { return f && f->kind >= kFillHatching && f->kind <= kFillKeyed4; }
// A keyed fill may have no definition and then stands for default values throughout, so callers
// test this result for null as well.
FillDefinition* Def(const FillSpec* f) {
  return IsKeyed(f) ? static_cast<FillDefinition*>(SL_HandleData(f->definition)) : nullptr;
}
bool NearZero(float v) { return std::fabs(v) < 0.0001f; }
bool PointIsZero(const FloatPoint3D& p) { return NearZero(p.x) && NearZero(p.y) && NearZero(p.z); }
ColorSpec DefaultFillColor() {
  ColorSpec c{};
  c.reference = kColorRefFillDefault;
  return c;
}

// The Matrix3 of a definition is identity: its first element near 1 and the
// others near the identity's.
bool Matrix3IsIdentity(const double* m) {
  for (int i = 0; i < 9; ++i)
    if (std::fabs(m[i] - kIdentityMatrix3.m[i]) > 0.0001) return false;
  return true;
}
bool Matrix4IsIdentity(const Matrix4* m) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(m->m[i] - kIdentityMatrix4.m[i]) > 0.0001) return false;
  return true;
}

}  // namespace

void InitFillDefinition(FillDefinition* d) {
  std::memset(d, 0, sizeof(*d));
  d->foreground = DefaultFillColor();
  d->background = DefaultFillColor();
  for (int i = 0; i < 9; ++i) d->transform[i] = kIdentityMatrix3.m[i];
  d->transform[10] = 1;
  d->transform[15] = 1;
}

void InitFillSpec(FillSpec* fill) {
  std::memset(fill, 0, sizeof(*fill));
  fill->kind = kFillNone;
  fill->color.reference = kColorRefNone;
  fill->color.tint = 1.0f;
}

void ClearFillSpec(FillSpec* fill) {
  if (!fill) return;
  // The kind decides whether the Handle is disposed, so this must come before InitFillSpec resets
  // both kind and definition.
  if (IsKeyed(fill)) SL_DisposeHandle(fill->definition);
  InitFillSpec(fill);
}

void SetFillSpecSolid(FillSpec* fill, const ColorSpec* color) {
  // Clearing comes before color is read, so color must not point into this same fill. A
  // kColorRefNone colour then leaves it empty, while a null color means black.
  ClearFillSpec(fill);
  if (color && color->reference == kColorRefNone) return;
  fill->kind = kFillSolid;
  fill->color = color ? *color : kBlackColorSpec;
}

void SetFillSpecReference(const FillKeyPair* pair, FillSpec* fill, int32_t kind) {
  ClearFillSpec(fill);
  fill->kind = kind;
  fill->key = pair ? pair->key : 0;
  // The pair's Handle is stored as it is, not duplicated: from here on clearing the fill disposes
  // it when kind is a keyed one.
  fill->definition = pair ? pair->definition : nullptr;
}

int CopyFillSpec(const FillSpec* source, FillSpec* destination) {
  ClearFillSpec(destination);
  FillSpec copy = *source;
  // Without this the shallow copy would share the source's Handle and both fills would dispose it.
  // When duplication fails the destination stays cleared, its old fill gone.
  copy.definition = nullptr;
  if (IsKeyed(source) && source->definition && SL_DuplicateHandle(source->definition, &copy.definition) != 0) {
    return kErrMemory;
  }
  if (!IsKeyed(source)) copy.definition = nullptr;
  *destination = copy;
  return 0;
}

bool EqualFillSpecs(const FillSpec* a, const FillSpec* b) {
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case kFillSolid:
      return EqualColorSpecs(&a->color, &b->color);
    case kFillHatching:
    case kFillPattern: {
      if (a->key != b->key) return false;
      const FillDefinition* da = Def(a);
      const FillDefinition* db = Def(b);
      if (!da && !db) return true;
      // A missing definition counts as default colours: a fill without one equals a fill of the
      // same key whose definition only changes the transform, because points and transform take no
      // part in the comparison.
      if (!da || !db) {
        const FillDefinition* d = da ? da : db;
        return d->foreground.reference == kColorRefFillDefault && d->background.reference == kColorRefFillDefault;
      }
      return EqualColorSpecs(&da->foreground, &db->foreground) && EqualColorSpecs(&da->background, &db->background);
    }
    case kFillKeyed4:
      return a->key == b->key;
    default:
      return true;
  }
}

int NewFillDefinition(FillSpec* fill) {
  if (!IsKeyed(fill)) return kErrRefused;
  // An existing definition is kept with its values, so setters can call this each time before they
  // write.
  if (fill->definition) return 0;
  FillDefinition d;
  InitFillDefinition(&d);
  Handle h = nullptr;
  if (SL_NewHandleFromBytes(sizeof(d), &h, &d) != 0) return kErrMemory;
  fill->definition = h;
  return 0;
}

bool FillDefinitionHasValues(const FillSpec* fill) {
  const FillDefinition* d = Def(fill);
  if (!d) return false;
  const bool colorsDefault =
      d->foreground.reference == kColorRefFillDefault && d->background.reference == kColorRefFillDefault;
  const bool referenceZero = NearZero(d->reference.x) && NearZero(d->reference.y);
  // A pattern is judged by its reference point and colours alone; for the other keyed kinds the
  // second point and the transform count too.
  if (fill->kind == kFillPattern) return !(referenceZero && colorsDefault);
  const bool secondZero = NearZero(d->second.x) && NearZero(d->second.y);
  return !(referenceZero && secondZero && colorsDefault && Matrix3IsIdentity(d->transform));
}

void DropFillDefinition(FillSpec* fill, bool force) {
  if (!IsKeyed(fill) || !fill->definition) return;
  // Without force only a definition at its defaults goes. A pointer obtained from Def before this
  // call may dangle afterwards, so the setters return without using theirs again.
  if (force || !FillDefinitionHasValues(fill)) {
    SL_DisposeHandle(fill->definition);
    fill->definition = nullptr;
  }
}

bool GetFillSpecKey(const FillSpec* fill, int32_t* key) {
  if (!IsKeyed(fill)) return false;
  *key = fill->key;
  return true;
}

namespace {
// out is set before the kind check, so it holds the default colour even on false; true with the
// default colour can mean a keyed fill without a definition.
bool GetColor(const FillSpec* fill, ColorSpec* out, bool foreground) {
  *out = DefaultFillColor();
  if (!IsKeyed(fill)) return false;
  if (const FillDefinition* d = Def(fill)) *out = foreground ? d->foreground : d->background;
  return true;
}
bool SetColor(FillSpec* fill, const ColorSpec* color, bool foreground) {
  if (!IsKeyed(fill)) return false;
  // Asking for the default never makes a definition: with one present the colour is reset, and the
  // definition goes if that was its last value; with none there is nothing to do. True tells only
  // that the kind takes colours.
  if (color->reference == kColorRefFillDefault) {
    if (FillDefinition* d = Def(fill)) {
      (foreground ? d->foreground : d->background) = DefaultFillColor();
      DropFillDefinition(fill, false);
    }
    return true;
  }
  if (NewFillDefinition(fill) != 0) return true;  // out of memory: the fill stays as it was
  FillDefinition* d = Def(fill);
  (foreground ? d->foreground : d->background) = *color;
  return true;
}
}  // namespace

bool GetFillSpecForeground(const FillSpec* fill, ColorSpec* out) { return GetColor(fill, out, true); }
bool GetFillSpecBackground(const FillSpec* fill, ColorSpec* out) { return GetColor(fill, out, false); }
bool SetFillSpecForeground(FillSpec* fill, const ColorSpec* color) { return SetColor(fill, color, true); }
bool SetFillSpecBackground(FillSpec* fill, const ColorSpec* color) { return SetColor(fill, color, false); }

bool GetFillSpecPoints(const FillSpec* fill, FloatPoint3D* second, FloatPoint3D* reference) {
  if (second) *second = FloatPoint3D{0, 0, 0};
  if (reference) *reference = FloatPoint3D{0, 0, 0};
  if (!IsKeyed(fill)) return false;
  if (const FillDefinition* d = Def(fill)) {
    if (second) *second = d->second;
    if (reference) *reference = d->reference;
  }
  return true;
}

bool SetFillSpecPoints(const FloatPoint3D* reference, FillSpec* fill, const FloatPoint3D* second) {
  if (!IsKeyed(fill)) return false;
  // Only points that the kind stores and that are not near zero justify making a definition. A
  // hatching given reference 0, 0, 0 and second 5, 0, 0 gives false, since second is stored for
  // kFillKeyed4 alone.
  const bool set = (reference && !PointIsZero(*reference)) ||
                   (fill->kind == kFillKeyed4 && second && !PointIsZero(*second));
  if (set) {
    if (NewFillDefinition(fill) != 0) return true;
  } else if (!fill->definition) {
    return true;
  }
  FillDefinition* d = Def(fill);
  if (reference) d->reference = *reference;
  if (second && fill->kind == kFillKeyed4) d->second = *second;
  // Near-zero points were still written over the old ones, which may leave the definition with
  // nothing but defaults.
  if (!set) DropFillDefinition(fill, false);
  return true;
}

namespace {
// A hatching's or a keyed fill's transform, as a Matrix3 or a Matrix4 (the
// definition holds 16 values; a Matrix3 is the first 9). Other fills have
// none: false.
template <class M>
bool GetFillTransformValues(const FillSpec* fill, const M& identity, M* out) {
  *out = identity;
  if (!fill || (fill->kind != kFillHatching && fill->kind != kFillKeyed4)) return false;
  // The size of out->m picks how much is read: the first 9 values for a Matrix3, all 16 for a
  // Matrix4. Without a definition out stays the identity.
  if (const FillDefinition* d = Def(fill)) std::memcpy(out->m, d->transform, sizeof(out->m));
  return true;
}
bool IsIdentity(const Matrix3* m) { return Matrix3IsIdentity(m->m); }
bool IsIdentity(const Matrix4* m) { return Matrix4IsIdentity(m); }
// Stores the transform; an identity drops a definition that holds nothing
// else.
template <class M>
bool SetFillTransformValues(FillSpec* fill, const M* matrix) {
  if (!fill || (fill->kind != kFillHatching && fill->kind != kFillKeyed4)) return false;
  if (IsIdentity(matrix)) {
    if (FillDefinition* d = Def(fill)) {
      // Written even though it is the identity, because the old transform would otherwise remain
      // when colours or points keep the definition alive.
      std::memcpy(d->transform, matrix->m, sizeof(matrix->m));
      DropFillDefinition(fill, false);
    }
    return true;
  }
  if (NewFillDefinition(fill) != 0) return true;
  std::memcpy(Def(fill)->transform, matrix->m, sizeof(matrix->m));
  return true;
}
}  // namespace

bool GetFillSpecMatrix(const FillSpec* fill, Matrix3* out) {
  return GetFillTransformValues(fill, kIdentityMatrix3, out);
}
bool SetFillSpecMatrix(FillSpec* fill, const Matrix3* matrix) {
  return SetFillTransformValues(fill, matrix);
}
bool GetFillSpecTransform(const FillSpec* fill, Matrix4* out) {
  return GetFillTransformValues(fill, kIdentityMatrix4, out);
}
bool SetFillSpecTransform(FillSpec* fill, const Matrix4* matrix) {
  return SetFillTransformValues(fill, matrix);
}

// ---- objects -------------------------------------------------------------------------------

namespace {
bool HasFill(int type) {
  return type == GROBJ_POLYLINE || type == GROBJ_RECTANGLE || type == GROBJ_POLYGON || type == GROBJ_ELLIPSE ||
         type == GROBJ_BEZIER || type == GROBJ_MESH;
}
// The object's own fill to change in place; null when the type has none or
// the object has no fill block (then its fill is empty: nothing to change).
FillSpec* ObjectFill(GrObjectHandle obj) {
  if (!obj || !HasFill(OBJ_Type(obj))) return nullptr;
  GrDrawHeader* draw = OBJ_Draw(obj);
  return draw && draw->fillBlock ? static_cast<FillSpec*>(SL_HandleData(draw->fillBlock)) : nullptr;
}
void MovePoint(FloatPoint3D* p, double dx, double dy, double dz) {
  p->x = static_cast<float>(p->x + dx);
  p->y = static_cast<float>(p->y + dy);
  p->z = static_cast<float>(p->z + dz);
}
void TransformPoint2D(const Matrix3* m, FloatPoint3D* p) {
  FloatPoint q{p->x, p->y};
  MTX_TransformPoint3(m, &q, &q);
  p->x = q.x;
  p->y = q.y;
}
}  // namespace

int32_t GetObjectFillKind(GrObjectHandle obj) {
  if (!obj || !HasFill(OBJ_Type(obj))) return 0;
  return OBJ_Fill(obj)->kind;
}
// out borrows the object's definition, so it must not go through ClearFillSpec, which would
// dispose the Handle the object still uses.
bool GetObjectFillSpec(GrObjectHandle obj, FillSpec* out) {
  InitFillSpec(out);
  if (!obj || !HasFill(OBJ_Type(obj)) || !OBJ_Draw(obj)) return false;
  *out = *OBJ_Fill(obj);
  return true;
}
void SetObjectFillSpec(GrObjectHandle obj, FillSpec* fill) {
  // Here the source is left as it was and its definition stays with the caller; past this line the
  // object's old fill is gone and a non-null source ends re-initialised.
  if (!obj || !HasFill(OBJ_Type(obj)) || !OBJ_Draw(obj)) return;
  OBJ_ClearFill(obj);
  if (!fill || (fill->kind == kFillNone && !fill->definition)) {
    if (fill) InitFillSpec(fill);
    return;
  }
  // The fill moves in either way: without memory for the object's block it
  // is dropped (and its definition freed) rather than left to the caller.
  FillSpec* f = OBJ_FillForWrite(obj);
  if (f) *f = *fill;
  else ClearFillSpec(fill);
  // InitFillSpec and not ClearFillSpec: after a move the Handle belongs to the object and must not
  // be disposed here.
  InitFillSpec(fill);
}
bool MoveObjectFill(GrObjectHandle obj, double dx, double dy, double dz) {
  FillSpec* f = ObjectFill(obj);
  FillDefinition* d = Def(f);
  if (!d) return false;
  MovePoint(&d->reference, dx, dy, dz);
  MovePoint(&d->second, dx, dy, dz);
  return true;
}
bool TransformObjectFill(const Matrix3* matrix, GrObjectHandle obj) {
  FillSpec* f = ObjectFill(obj);
  FillDefinition* d = Def(f);
  if (!d) return false;
  TransformPoint2D(matrix, &d->reference);
  TransformPoint2D(matrix, &d->second);
  // A pattern has its points moved but no transform to multiply.
  if (f->kind == kFillHatching || f->kind == kFillKeyed4) {
    Matrix3 linear = *matrix;
    // Elements 6 and 7 are the translation. It applies to the points only: a pure move by 10, 0
    // shifts reference and second by 10 and leaves the fill's transform as it was.
    linear.m[6] = linear.m[7] = 0;
    Matrix3 fm;
    std::memcpy(fm.m, d->transform, sizeof(fm.m));
    MTX_Multiply3(&linear, &fm, &fm);
    std::memcpy(d->transform, fm.m, sizeof(fm.m));
  }
  return true;
}
bool TransformObjectFill3D(GrObjectHandle obj, const Matrix4* matrix) {
  FillSpec* f = ObjectFill(obj);
  FillDefinition* d = Def(f);
  // Unlike TransformObjectFill this refuses a pattern outright, so its points stay where they are.
  if (!d || (f->kind != kFillHatching && f->kind != kFillKeyed4)) return false;
  Matrix4 linear = *matrix;
  linear.m[12] = linear.m[13] = linear.m[14] = 0;
  Matrix4 fm;
  std::memcpy(fm.m, d->transform, sizeof(fm.m));
  MTX_Multiply4(&linear, &fm, &fm);
  std::memcpy(d->transform, fm.m, sizeof(fm.m));
  // The points take the full matrix with its translation, which the copy multiplied into the
  // transform had dropped in elements 12 to 14.
  MTX_TransformPoint4(&d->reference, &d->reference, matrix);
  MTX_TransformPoint4(&d->second, &d->second, matrix);
  return true;
}
