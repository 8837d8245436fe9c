// grcompact.cpp: moving a drawing's object records out of sparse pool pages.
#include "engine/document/records/grcompact.h"

#include "platform/tick/ptick.h"

namespace {

// Every handle the object owns directly that is small enough for the pool:
// the record itself first (the others are read through it, and it may
// move).
void CompactObject(GrObjectHandle obj) {
  SL_CompactHandle(obj);
  SL_CompactHandle(OBJ_Header(obj)->extras);
  if (const GrObjectExtras* x = OBJ_Extras(obj)) {
    const Handle segments = x->segments;
    SL_CompactHandle(segments);
  }
  if (const GrDrawHeader* d = OBJ_Draw(obj)) {
    const Handle fill = d->fillBlock;
    SL_CompactHandle(fill);
  }
  if (OBJ_Type(obj) == GROBJ_TEXT) {
    const GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
    const Handle text = t->text, side = t->side, frame = t->frameBlock;
    SL_CompactHandle(text);
    SL_CompactHandle(side);
    SL_CompactHandle(frame);
  }
}

void CompactList(GrObjectHandle first) {
  for (GrObjectHandle p = first; p; p = OBJ_Header(p)->next) {
    // A million objects take long to move: the other controls are answered
    // meanwhile (the ticks allocate nothing from the pool being drained).
    PTK_Tick();
    CompactObject(p);
    CompactList(OBJ_FirstChild(p));
  }
}

}  // namespace

void OBJ_CompactRecords(GrObjectHandle first) {
  SL_BeginCompaction();
  CompactList(first);
  SL_EndCompaction();
}
