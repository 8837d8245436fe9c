// animation.cpp: the animation module's entries of the object hooks and of
// its own override seam (animation.h).
#include "engine/animation/animation.h"

#include <string>

#include "engine/document/model/modelnodes.h"
#include "engine/animation/animmodel.h"

void AnimFreeObjectSequences(GrObjectHandle obj) { AnimRemoveObjectSequences(obj); }

void AnimShiftObjectSequences(GrObjectHandle obj, double dx, double dy, double dz) {
  AnimMoveObjectSequences(obj, dx, dy, dz);
}

void AnimCommandObjectSequences(GrObjectHandle obj, int32_t command, int32_t argument) {
  AnimControlObjectSequences(obj, command, 0, argument);
}

// The reader's changes are the file's own state, not overrides to keep.
void AnimRecordOverride(GrObjectHandle object, Handle sequence, int32_t code, double value, bool always) {
  if (!always && DOC_OverrideRecordingSuspended()) return;
  const std::u16string name(AnimNameOf(AnimSeq(sequence)->name));
  SetAnimatedNodeValue(object, name.c_str(), code, value);
}
