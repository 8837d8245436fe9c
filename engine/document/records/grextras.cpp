// grextras.cpp: the side record of an object's rarely set handles.

#include "base/qorassert.h"
#include "engine/document/records/grobject.h"

namespace {

Handle* SlotIn(GrObjectExtras* x, GrExtraSlot slot) {
  switch (slot) {
    case kObjInfo: return &x->info;
    case kObjAnimState: return &x->animState;
    case kObjModelState: return &x->modelState;
    case kObjSequences: return &x->sequences;
  }
  QOR_ASSERT(false);
  return &x->info;
}

GrObjectExtras* ExtrasOf(GrObjectHandle h) {
  GrObjectHeader* p = OBJ_Header(h);
  return p ? static_cast<GrObjectExtras*>(SL_HandleData(p->extras)) : nullptr;
}

// The side record, made (zeroed) when the object has none; null on
// exhausted memory or for a null object.
GrObjectExtras* MadeExtras(GrObjectHandle h) {
  GrObjectHeader* p = OBJ_Header(h);
  if (!p) return nullptr;
  if (!p->extras) {
    Handle x = nullptr;
    if (SL_NewHandle(sizeof(GrObjectExtras), &x, true) != 0) return nullptr;
    // Allocating a handle never moves another handle's data: p stays good.
    p->extras = x;
  }
  return static_cast<GrObjectExtras*>(SL_HandleData(Handle(p->extras)));
}

}  // namespace

const GrObjectExtras* OBJ_Extras(GrObjectHandle h) { return ExtrasOf(h); }

Handle OBJ_Extra(GrObjectHandle h, GrExtraSlot slot) {
  GrObjectExtras* x = ExtrasOf(h);
  return x ? *SlotIn(x, slot) : nullptr;
}

Handle* OBJ_ExtraSlot(GrObjectHandle h, GrExtraSlot slot) {
  GrObjectExtras* x = MadeExtras(h);
  return x ? SlotIn(x, slot) : nullptr;
}

HandleRef* OBJ_SegmentsSlot(GrObjectHandle h) {
  GrObjectExtras* x = MadeExtras(h);
  return x ? &x->segments : nullptr;
}

int OBJ_SetExtra(GrObjectHandle h, GrExtraSlot slot, Handle value) {
  if (!value) {
    if (GrObjectExtras* x = ExtrasOf(h)) *SlotIn(x, slot) = nullptr;
    return 0;
  }
  Handle* s = OBJ_ExtraSlot(h, slot);
  if (!s) return kErrMemory;
  *s = value;
  return 0;
}

void OBJ_FreeExtras(GrObjectHandle h) {
  GrObjectHeader* p = OBJ_Header(h);
  if (!p || !p->extras) return;
  SL_DisposeHandle(p->extras);
  p->extras = nullptr;
}
