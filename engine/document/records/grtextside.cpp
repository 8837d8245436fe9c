// grtextside.cpp: a text object's side block, which keeps the values few
// texts have (grobject.h, GrTextObject): each part is there only while its
// bit is set in the record's sideParts, in the order of the bits.
#include <cstring>

#include "engine/document/records/grinternal.h"

namespace {

// Bytes of each part, by bit: scales, turn, rest, box z.
constexpr int kParts = 4;
constexpr int32_t kPartBytes[kParts] = {2 * sizeof(double), 2 * sizeof(double), 12 * sizeof(double),
                                        sizeof(GrBoundsZ)};
constexpr int32_t kMostBytes = kPartBytes[0] + kPartBytes[1] + kPartBytes[2] + kPartBytes[3];
static_assert(kTextSideBoxZ == 1u << (kParts - 1), "a size for every part bit");
// The doubles lead, so that each sits on 8 bytes as the block does.
static_assert(kPartBytes[0] % 8 == 0 && kPartBytes[1] % 8 == 0 && kPartBytes[2] % 8 == 0);

// Bytes of a block holding the parts.
int32_t BytesOf(uint8_t parts) {
  int32_t n = 0;
  for (int k = 0; k < kParts; ++k)
    if (parts & (1u << k)) n += kPartBytes[k];
  return n;
}

// Where a part sits in a block holding the parts: the bytes of those before it.
int32_t OffsetOf(uint8_t parts, uint8_t part) { return BytesOf(static_cast<uint8_t>(parts & (part - 1))); }

}  // namespace

const void* OBJ_TextSidePart(const GrTextObject* text, uint8_t part) {
  if (!(text->sideParts & part)) return nullptr;
  QOR_ASSERT(text->side && SL_GetHandleSize(text->side) == BytesOf(text->sideParts));
  return static_cast<const uint8_t*>(SL_HandleData(text->side)) + OffsetOf(text->sideParts, part);
}

void* OBJ_TextSidePartForWrite(GrObjectHandle obj, uint8_t part) {
  return const_cast<void*>(OBJ_TextSidePart(OBJ_Rec<GrTextObject>(obj), part));
}

int OBJ_SetTextSideParts(GrObjectHandle obj, uint8_t parts) {
  QOR_ASSERT(OBJ_Type(obj) == GROBJ_TEXT && parts < (1u << kParts));
  GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
  const uint8_t old = t->sideParts;
  if (parts == old) return kNoErr;
  const int32_t bytes = BytesOf(parts);
  uint8_t was[kMostBytes];
  if (old) std::memcpy(was, SL_HandleData(t->side), static_cast<size_t>(BytesOf(old)));
  if (bytes == 0) {
    SL_DisposeHandle(t->side);
    t->side = nullptr;
  } else if (!t->side) {
    Handle block = nullptr;
    if (SL_NewHandle(bytes, &block, true) != kNoErr) return kErrMemory;
    OBJ_Rec<GrTextObject>(obj)->side = block;
  } else if (SL_SetHandleSize(t->side, bytes) != kNoErr) {  // a shrink cannot fail
    return kErrMemory;
  }
  t = OBJ_Rec<GrTextObject>(obj);
  t->sideParts = parts;
  if (bytes == 0) return kNoErr;
  // The parts kept move to their new places; new ones are the caller's to fill.
  auto* now = static_cast<uint8_t*>(SL_HandleData(t->side));
  for (int k = 0; k < kParts; ++k) {
    const auto part = static_cast<uint8_t>(1u << k);
    if ((parts & part) && (old & part))
      std::memcpy(now + OffsetOf(parts, part), was + OffsetOf(old, part), static_cast<size_t>(kPartBytes[k]));
  }
  return kNoErr;
}

int OBJ_CopyTextSide(GrObjectHandle copy, GrObjectHandle source) {
  QOR_ASSERT(OBJ_Type(copy) == GROBJ_TEXT && !OBJ_Rec<GrTextObject>(copy)->side);
  const GrTextObject* from = OBJ_Rec<GrTextObject>(source);
  if (!from->sideParts) return kNoErr;
  Handle block = nullptr;
  if (SL_DuplicateHandle(from->side, &block) != kNoErr) return kErrMemory;
  GrTextObject* t = OBJ_Rec<GrTextObject>(copy);
  t->side = block;
  t->sideParts = OBJ_Rec<GrTextObject>(source)->sideParts;
  return kNoErr;
}

void OBJ_FreeTextSide(GrTextObject* text) {
  if (text->restKind == kTextRestOwn) text->restKind = kTextRestZero;
  SL_DisposeHandle(text->side);
  text->side = nullptr;
  text->sideParts = 0;
}
