// grtextmatrix.cpp: the sixteen values of a text object's matrix, kept as
// the two scales of its rows x and y, a turn and a named rest (grobject.h).
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/document/grobject.h"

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

// Bytes of the block a text with this turn and rest keeps (0: none).
int32_t BlockBytes(bool turned, uint8_t restKind) {
  return static_cast<int32_t>(((turned ? kTurn : 0) + (restKind == kTextRestOwn ? kRest : 0)) *
                              sizeof(double));
}

// The text's block of values, when it is the size its flags say.
const double* BlockOf(const GrTextObject* text) {
  const int32_t bytes = BlockBytes(text->turned, text->restKind);
  if (bytes == 0 || !text->matrixRest || SL_GetHandleSize(text->matrixRest) != bytes) return nullptr;
  return static_cast<const double*>(SL_HandleData(text->matrixRest));
}

// The text's turn (values 1 and 3): its block's, or none.
const double* TurnOf(const GrTextObject* text) {
  const double* block = text->turned ? BlockOf(text) : nullptr;
  return block ? block : kNoTurn;
}

// The text's rest: its block's, or the named one.
const double* RestOf(const GrTextObject* text) {
  if (text->restKind == kTextRestOwn) {
    if (const double* block = BlockOf(text)) return block + (text->turned ? kTurn : 0);
  }
  return kNamedRests[text->restKind < kTextRestOwn ? text->restKind : kTextRestZero];
}

}  // namespace

void OBJ_GetTextMatrix16(const GrTextObject* text, double out[16]) {
  const double* turn = TurnOf(text);
  const double* rest = RestOf(text);
  for (int k = 0; k < 2; ++k) out[kScaleAt[k]] = text->scales[k];
  for (int k = 0; k < kTurn; ++k) out[kTurnAt[k]] = turn[k];
  for (int k = 0; k < kRest; ++k) out[kRestAt[k]] = rest[k];
}

int OBJ_SetTextMatrix16(GrObjectHandle obj, const double in[16]) {
  if (OBJ_Type(obj) != GROBJ_TEXT) return kErrBadHandle;
  double values[kTurn + kRest];
  double* turn = values;
  double* rest = values + kTurn;
  for (int k = 0; k < kTurn; ++k) turn[k] = in[kTurnAt[k]];
  for (int k = 0; k < kRest; ++k) rest[k] = in[kRestAt[k]];
  const bool turned = !Same(turn, kNoTurn, kTurn);
  uint8_t kind = kTextRestOwn;
  for (uint8_t named = 0; named < kTextRestOwn && kind == kTextRestOwn; ++named)
    if (Same(rest, kNamedRests[named], kRest)) kind = named;
  // The block holds the turn, then the rest, of what the record cannot name.
  const double* kept = turned ? turn : rest;
  const int32_t bytes = BlockBytes(turned, kind);
  GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
  if (bytes == 0) {
    SL_DisposeHandle(t->matrixRest);
    t->matrixRest = nullptr;
  } else if (t->matrixRest && SL_GetHandleSize(t->matrixRest) == bytes) {
    std::memcpy(SL_HandleData(t->matrixRest), kept, static_cast<size_t>(bytes));
  } else {
    // A block of another size is made before the old one goes, so that a
    // refusal leaves the matrix as it was.
    Handle own = nullptr;
    if (SL_NewHandleFromBytes(bytes, &own, kept) != 0) return kErrMemory;
    t = OBJ_Rec<GrTextObject>(obj);
    SL_DisposeHandle(t->matrixRest);
    t->matrixRest = own;
  }
  for (int k = 0; k < 2; ++k) t->scales[k] = in[kScaleAt[k]];
  t->turned = turned ? 1 : 0;
  t->restKind = kind;
  return 0;
}

Matrix3 OBJ_TextMatrix3(const GrTextObject* text) {
  const double* s = text->scales;
  const double* turn = TurnOf(text);
  if (text->restKind == kTextRestIdentity || text->restKind == kTextRestPlane)
    return Matrix3{{s[0], turn[0], 0, turn[1], s[1], 0, 0, 0, 1}};
  const double* rest = RestOf(text);
  return Matrix3{{s[0], turn[0], rest[0], turn[1], s[1], rest[1], rest[2], rest[3], rest[4]}};
}

int OBJ_SetTextMatrix3(GrObjectHandle obj, const Matrix3& m) {
  if (OBJ_Type(obj) != GROBJ_TEXT) return kErrBadHandle;
  GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
  // Most often the rest is named, the text is not turned and the nine keep
  // that (a text scaled): only the scales change.
  if (t->restKind != kTextRestOwn && !t->turned) {
    const double* named = kNamedRests[t->restKind];
    bool kept = true;
    for (int k = 0; k < 5; ++k) kept &= Bits(m.m[kRestAt[k]]) == Bits(named[k]);
    for (int k = 0; k < kTurn; ++k) kept &= Bits(m.m[kTurnAt[k]]) == 0;
    if (kept) {
      for (int k = 0; k < 2; ++k) t->scales[k] = m.m[kScaleAt[k]];
      return 0;
    }
  }
  double all[16];
  OBJ_GetTextMatrix16(OBJ_Rec<GrTextObject>(obj), all);
  std::memcpy(all, m.m, sizeof m.m);
  return OBJ_SetTextMatrix16(obj, all);
}
