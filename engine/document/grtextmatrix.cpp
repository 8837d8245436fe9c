// grtextmatrix.cpp: the sixteen values of a text object's matrix, kept as
// the four of its rows x and y and a named rest (grobject.h).
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/document/grobject.h"

namespace {

constexpr int kRest = 12;
// Where each value of the rest sits among the sixteen.
constexpr int kRestAt[kRest] = {2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Where each of the four kept in the record sits.
constexpr int kLinearAt[4] = {0, 1, 3, 4};
// The named rests, by kind (kTextRestZero, kTextRestIdentity, kTextRestPlane).
constexpr double kNamedRests[3][kRest] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1},
    {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
};

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// Bit for bit: a rest holding -0.0 is not a named one, and must come back so.
bool SameRest(const double* a, const double* b) { return std::memcmp(a, b, kRest * sizeof(double)) == 0; }

// The text's rest: its block, or the named one.
const double* RestOf(const GrTextObject* text) {
  if (text->restKind == kTextRestOwn && text->matrixRest &&
      SL_GetHandleSize(text->matrixRest) == static_cast<int32_t>(kRest * sizeof(double)))
    return static_cast<const double*>(SL_HandleData(text->matrixRest));
  return kNamedRests[text->restKind < kTextRestOwn ? text->restKind : kTextRestZero];
}

}  // namespace

void OBJ_GetTextMatrix16(const GrTextObject* text, double out[16]) {
  const double* rest = RestOf(text);
  for (int k = 0; k < 4; ++k) out[kLinearAt[k]] = text->linear[k];
  for (int k = 0; k < kRest; ++k) out[kRestAt[k]] = rest[k];
}

int OBJ_SetTextMatrix16(GrObjectHandle obj, const double in[16]) {
  if (OBJ_Type(obj) != GROBJ_TEXT) return kErrBadHandle;
  GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
  double rest[kRest];
  for (int k = 0; k < kRest; ++k) rest[k] = in[kRestAt[k]];
  uint8_t kind = kTextRestOwn;
  for (uint8_t named = 0; named < kTextRestOwn && kind == kTextRestOwn; ++named)
    if (SameRest(rest, kNamedRests[named])) kind = named;
  if (kind == kTextRestOwn) {
    if (t->matrixRest) {
      std::memcpy(SL_HandleData(t->matrixRest), rest, sizeof rest);
    } else {
      Handle own = nullptr;
      if (SL_NewHandleFromBytes(sizeof rest, &own, rest) != 0) return kErrMemory;
      t = OBJ_Rec<GrTextObject>(obj);
      t->matrixRest = own;
    }
  } else if (t->matrixRest) {
    SL_DisposeHandle(t->matrixRest);
    t->matrixRest = nullptr;
  }
  for (int k = 0; k < 4; ++k) t->linear[k] = in[kLinearAt[k]];
  t->restKind = kind;
  return 0;
}

Matrix3 OBJ_TextMatrix3(const GrTextObject* text) {
  const double* l = text->linear;
  if (text->restKind == kTextRestIdentity || text->restKind == kTextRestPlane)
    return Matrix3{{l[0], l[1], 0, l[2], l[3], 0, 0, 0, 1}};
  const double* rest = RestOf(text);
  return Matrix3{{l[0], l[1], rest[0], l[2], l[3], rest[1], rest[2], rest[3], rest[4]}};
}

int OBJ_SetTextMatrix3(GrObjectHandle obj, const Matrix3& m) {
  if (OBJ_Type(obj) != GROBJ_TEXT) return kErrBadHandle;
  GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
  // Most often the rest is named and the nine keep its values 2 and 5-8
  // (a text turned, slanted or scaled): only the four change.
  if (t->restKind != kTextRestOwn) {
    const double* named = kNamedRests[t->restKind];
    bool kept = true;
    for (int k = 0; k < 5; ++k) kept &= Bits(m.m[kRestAt[k]]) == Bits(named[k]);
    if (kept) {
      for (int k = 0; k < 4; ++k) t->linear[k] = m.m[kLinearAt[k]];
      return 0;
    }
  }
  double all[16];
  OBJ_GetTextMatrix16(OBJ_Rec<GrTextObject>(obj), all);
  std::memcpy(all, m.m, sizeof m.m);
  return OBJ_SetTextMatrix16(obj, all);
}
