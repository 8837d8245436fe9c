// grtextframe.cpp: the frame of a text object, kept in a block of its own
// only by the texts whose frame is not the default (grobject.h).
#include <cstring>

#include "engine/document/records/grobject.h"

const GrTextFrame kDefaultTextFrame = {-256.0f, kNoColorSpec, kNoColorSpec, 0, 0, 0, 1};

namespace {

bool SameBits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

}  // namespace

bool OBJ_SameTextFrame(const GrTextFrame* a, const GrTextFrame* b) {
  return SameBits(&a->frameLineWidth, &b->frameLineWidth, sizeof(float)) &&
         SameBits(&a->frameOutline, &b->frameOutline, sizeof(ColorSpec)) &&
         SameBits(&a->frameFill, &b->frameFill, sizeof(ColorSpec)) &&
         SameBits(&a->frameWidth, &b->frameWidth, sizeof(float)) &&
         SameBits(&a->frameHeight, &b->frameHeight, sizeof(float)) &&
         a->frameKind == b->frameKind && a->frameFollowsBox == b->frameFollowsBox;
}

const GrTextFrame* OBJ_TextFrame(const GrTextObject* text) {
  if (!text || !text->frameBlock) return &kDefaultTextFrame;
  return static_cast<const GrTextFrame*>(SL_HandleData(text->frameBlock));
}

int OBJ_SetTextFrame(GrObjectHandle obj, const GrTextFrame* frame) {
  if (OBJ_Type(obj) != GROBJ_TEXT || !frame) return kErrBadHandle;
  GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
  if (OBJ_SameTextFrame(frame, &kDefaultTextFrame)) {
    SL_DisposeHandle(t->frameBlock);
    t->frameBlock = nullptr;
    return 0;
  }
  if (t->frameBlock) {
    // The caller's frame may be a copy of this very block.
    std::memmove(SL_HandleData(t->frameBlock), frame, sizeof(GrTextFrame));
    return 0;
  }
  Handle block = nullptr;
  if (SL_NewHandleFromBytes(sizeof(GrTextFrame), &block, frame) != 0) return kErrMemory;
  OBJ_Rec<GrTextObject>(obj)->frameBlock = block;
  return 0;
}
