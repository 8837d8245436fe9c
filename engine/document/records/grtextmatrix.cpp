// grtextmatrix.cpp: the sixteen values of a text object's matrix, kept as
// the two scales of its rows x and y, a turn and a named rest (grobject.h);
// what the record cannot hold goes to the text's side block.
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/document/records/grobject.h"

namespace {

constexpr int kRest = 12;
constexpr int kTurn = 2;
// Where each value of the rest sits among the sixteen.
constexpr int kRestAt[kRest] = {2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Where the two scales kept in the record and the two values of a turn sit.
constexpr int kScaleAt[2] = {0, 4};
constexpr int kTurnAt[kTurn] = {1, 3};
// The named rests, by kind (kTextRestZero, kTextRestIdentity, kTextRestPlane).
constexpr double kNamedRests[3][kRest] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1},
    {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
};
constexpr double kNoTurn[kTurn] = {0, 0};

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// Bit for bit: a rest holding -0.0 is not a named one, and must come back so.
bool Same(const double* a, const double* b, int n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }

// Whether the value comes back from a float bit for bit.
bool IsFloat(double v) { return Bits(static_cast<double>(static_cast<float>(v))) == Bits(v); }

// The text's part, read only when its bit says it has one: nearly every
// text has none, and this is read for each text laid out or measured.
const void* PartOf(const GrTextObject* text, uint8_t part) {
  return (text->sideParts & part) ? OBJ_TextSidePart(text, part) : nullptr;
}

// The text's scales (values 0 and 4).
void ScalesOf(const GrTextObject* text, double out[2]) {
  if (const void* wide = PartOf(text, kTextSideScales)) {
    std::memcpy(out, wide, 2 * sizeof(double));
    return;
  }
  out[0] = text->scales[0];
  out[1] = text->scales[1];
}

// The text's turn (values 1 and 3): its block's, or none.
const double* TurnOf(const GrTextObject* text) {
  const void* turn = PartOf(text, kTextSideTurn);
  return turn ? static_cast<const double*>(turn) : kNoTurn;
}

// The text's rest: its block's, or the named one.
const double* RestOf(const GrTextObject* text) {
  if (const void* rest = PartOf(text, kTextSideRest)) return static_cast<const double*>(rest);
  return kNamedRests[text->restKind < kTextRestOwn ? text->restKind : kTextRestZero];
}

// Stores the scales: as floats in the record, and in the block's part too
// when the caller's parts have it (then the record's are never read, but
// follow from the values all the same: a record is compared and hashed
// whole).
void StoreScales(GrObjectHandle obj, const double s[2]) {
  if (void* wide = OBJ_TextSidePartForWrite(obj, kTextSideScales)) std::memcpy(wide, s, 2 * sizeof(double));
  GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
  t->scales[0] = static_cast<float>(s[0]);
  t->scales[1] = static_cast<float>(s[1]);
}

}  // namespace

void OBJ_GetTextMatrix16(const GrTextObject* text, double out[16]) {
  double scales[2];
  ScalesOf(text, scales);
  const double* turn = TurnOf(text);
  const double* rest = RestOf(text);
  for (int k = 0; k < 2; ++k) out[kScaleAt[k]] = scales[k];
  for (int k = 0; k < kTurn; ++k) out[kTurnAt[k]] = turn[k];
  for (int k = 0; k < kRest; ++k) out[kRestAt[k]] = rest[k];
}

int OBJ_SetTextMatrix16(GrObjectHandle obj, const double in[16]) {
  if (OBJ_Type(obj) != GROBJ_TEXT) return kErrBadHandle;
  double scales[2], turn[kTurn], rest[kRest];
  for (int k = 0; k < 2; ++k) scales[k] = in[kScaleAt[k]];
  for (int k = 0; k < kTurn; ++k) turn[k] = in[kTurnAt[k]];
  for (int k = 0; k < kRest; ++k) rest[k] = in[kRestAt[k]];
  uint8_t kind = kTextRestOwn;
  for (uint8_t named = 0; named < kTextRestOwn && kind == kTextRestOwn; ++named)
    if (Same(rest, kNamedRests[named], kRest)) kind = named;
  // The block holds what the record cannot: scales that are no floats, a
  // turn, a rest of its own. Its other parts stay as they are.
  uint8_t parts = OBJ_Rec<GrTextObject>(obj)->sideParts & ~kTextSideMatrixParts;
  if (!IsFloat(scales[0]) || !IsFloat(scales[1])) parts |= kTextSideScales;
  if (!Same(turn, kNoTurn, kTurn)) parts |= kTextSideTurn;
  if (kind == kTextRestOwn) parts |= kTextSideRest;
  if (int st = OBJ_SetTextSideParts(obj, parts)) return st;
  StoreScales(obj, scales);
  if (void* t = OBJ_TextSidePartForWrite(obj, kTextSideTurn)) std::memcpy(t, turn, sizeof turn);
  if (void* r = OBJ_TextSidePartForWrite(obj, kTextSideRest)) std::memcpy(r, rest, sizeof rest);
  OBJ_Rec<GrTextObject>(obj)->restKind = kind;
  return 0;
}

Matrix3 OBJ_TextMatrix3(const GrTextObject* text) {
  double s[2];
  ScalesOf(text, s);
  const double* turn = TurnOf(text);
  if (text->restKind == kTextRestIdentity || text->restKind == kTextRestPlane)
    return Matrix3{{s[0], turn[0], 0, turn[1], s[1], 0, 0, 0, 1}};
  const double* rest = RestOf(text);
  return Matrix3{{s[0], turn[0], rest[0], turn[1], s[1], rest[1], rest[2], rest[3], rest[4]}};
}

int OBJ_SetTextMatrix3(GrObjectHandle obj, const Matrix3& m) {
  if (OBJ_Type(obj) != GROBJ_TEXT) return kErrBadHandle;
  GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
  // Most often the rest is named, the text is not turned, its scales are
  // floats and the nine keep all that (a text scaled): only the scales
  // change.
  if (!(t->sideParts & kTextSideMatrixParts)) {
    const double* named = kNamedRests[t->restKind];
    bool kept = IsFloat(m.m[kScaleAt[0]]) && IsFloat(m.m[kScaleAt[1]]);
    for (int k = 0; k < 5; ++k) kept &= Bits(m.m[kRestAt[k]]) == Bits(named[k]);
    for (int k = 0; k < kTurn; ++k) kept &= Bits(m.m[kTurnAt[k]]) == 0;
    if (kept) {
      for (int k = 0; k < 2; ++k) t->scales[k] = static_cast<float>(m.m[kScaleAt[k]]);
      return 0;
    }
  }
  double all[16];
  OBJ_GetTextMatrix16(OBJ_Rec<GrTextObject>(obj), all);
  std::memcpy(all, m.m, sizeof m.m);
  return OBJ_SetTextMatrix16(obj, all);
}
