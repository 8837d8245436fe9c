// animation.cpp: the animation module's entries in the hook tables.
#include "engine/src/animation/animation.h"

#include <string>

#include "engine/document/document.h"
#include "engine/document/grhooks.h"
#include "engine/document/modelnodes.h"
#include "engine/src/animation/animblock.h"
#include "engine/src/animation/animcgm.h"
#include "engine/src/animation/animsvg.h"
#include "engine/src/animation/animmodel.h"
#include "engine/src/animation/animpick.h"
#include "engine/src/animation/animplayer.h"
#include "engine/src/animation/animruntime.h"

namespace {

void DisposeSequences(GrObjectHandle obj) { AnimRemoveObjectSequences(obj); }

int CopySequences(GrObjectHandle source, GrObjectHandle copy) {
  return AnimCopyObjectSequences(source, copy);
}

void MoveSequences(GrObjectHandle obj, double dx, double dy, double dz) {
  AnimMoveObjectSequences(obj, dx, dy, dz);
}

void ControlSequences(GrObjectHandle obj, int32_t command, int32_t argument) {
  AnimControlObjectSequences(obj, command, 0, argument);
}

// A change of a named sequence's start or play mode inside a referenced 3D
// model is kept in that model's list of animated node values (the code is
// the entry's mode: 1 shift added, 2 start set, 4 on demand, 8 disabled).
// Not while a file is read (DOC_OverrideRecordingPause), except a sequence
// being disabled, which is always kept.
void RecordAnimationOverride(GrObjectHandle object, Handle sequence, int32_t code, double value,
                             bool always) {
  if (!always && DOC_OverrideRecordingSuspended()) return;
  const std::u16string name(AnimNameOf(AnimSeq(sequence)->name));
  SetAnimatedNodeValue(object, name.c_str(), code, value);
}

}  // namespace

void AnimInstall() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  ObjectHooks hooks = *OBJ_GetHooks();
  hooks.disposeSequences = DisposeSequences;
  hooks.copySequences = CopySequences;
  hooks.moveSequences = MoveSequences;
  hooks.controlSequences = ControlSequences;
  OBJ_SetHooks(&hooks);
  AnimInstallNativeBlock();
  AnimInstallCgmSequences();
  AnimInstallSvgSequences();
  AnimInstallRuntime();
  AnimInstallPicking();
  AnimSetOverrideProc(RecordAnimationOverride);
  DocumentHooks doc = *DOC_GetHooks();
  doc.disposeAnimationPlayer = AnimDisposePlayer;
  DOC_SetHooks(&doc);
}
