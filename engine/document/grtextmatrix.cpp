// grtextmatrix.cpp: the sixteen values of a text object's matrix, kept as
// the nine of its Matrix3 and a named tail (grobject.h).
#include <cstring>

#include "engine/document/grobject.h"

namespace {

constexpr int kTail = 7;
constexpr double kZeroTail[kTail] = {0, 0, 0, 0, 0, 0, 0};
constexpr double kIdentityTail[kTail] = {0, 1, 0, 0, 0, 0, 1};

// Bit for bit: a tail of -0.0 is not the zero tail, and must come back so.
bool SameTail(const double* a, const double* b) { return std::memcmp(a, b, kTail * sizeof(double)) == 0; }

}  // namespace

void OBJ_GetTextMatrix16(const GrTextObject* text, double out[16]) {
  std::memcpy(out, text->matrix, sizeof text->matrix);
  const double* tail = text->tailKind == kTextTailIdentity ? kIdentityTail : kZeroTail;
  if (text->tailKind == kTextTailOwn && text->matrixTail &&
      SL_GetHandleSize(text->matrixTail) == static_cast<int32_t>(kTail * sizeof(double)))
    tail = static_cast<const double*>(SL_HandleData(text->matrixTail));
  std::memcpy(out + 9, tail, kTail * sizeof(double));
}

int OBJ_SetTextMatrix16(GrObjectHandle obj, const double in[16]) {
  GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
  if (!t) return kErrBadHandle;
  const double* tail = in + 9;
  uint8_t kind = kTextTailOwn;
  if (SameTail(tail, kZeroTail)) kind = kTextTailZero;
  else if (SameTail(tail, kIdentityTail)) kind = kTextTailIdentity;
  if (kind == kTextTailOwn) {
    if (t->matrixTail) {
      std::memcpy(SL_HandleData(t->matrixTail), tail, kTail * sizeof(double));
    } else {
      Handle own = nullptr;
      if (SL_NewHandleFromBytes(kTail * sizeof(double), &own, tail) != 0) return kErrMemory;
      t = OBJ_Rec<GrTextObject>(obj);
      t->matrixTail = own;
    }
  } else if (t->matrixTail) {
    SL_DisposeHandle(t->matrixTail);
    t->matrixTail = nullptr;
  }
  std::memcpy(t->matrix, in, sizeof t->matrix);
  t->tailKind = kind;
  return 0;
}
