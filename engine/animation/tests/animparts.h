// animparts.h: the animation module's part of the engine's assembly, for
// the tests of animation and of the readers that carry it: its entries of
// the object hooks (freeing, copying, moving and commanding sequences, the
// visibility and transform of animated states, picking moved objects), the
// freeing of a document's player, the native block, the CGM sequences
// structure, SMIL, the renderer's animation services and the animation
// model's override seam. Added to what is installed already, as the
// engine's assembly has them.
#pragma once

#include "engine/cgm/cgmapsseam.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grhooks.h"
#include "engine/native/nativestream.h"
#include "engine/render/record/renderrecord.h"
#include "engine/animation/animation.h"
#include "engine/animation/animblock.h"
#include "engine/animation/animcgm.h"
#include "engine/animation/animmodel.h"
#include "engine/animation/animpick.h"
#include "engine/animation/animplayer.h"
#include "engine/animation/animruntime.h"
#include "engine/animation/animsvg.h"
#include "engine/filter/svg/svgreader.h"

inline void AddAnimationForTests() {
  ObjectHooks hooks = *OBJ_GetHooks();
  hooks.disposeSequences = AnimFreeObjectSequences;
  hooks.copySequences = AnimCopyObjectSequences;
  hooks.moveSequences = AnimShiftObjectSequences;
  hooks.controlSequences = AnimCommandObjectSequences;
  hooks.animVisibility = AnimStateVisibility;
  hooks.animatedTransform = AnimObjectTransform;
  hooks.animatedPlacement = AnimPickPlacement;
  hooks.animatedPickCopy = AnimPickCopy;
  hooks.disposePickCopy = DisposeClonedObject;
  OBJ_SetHooks(&hooks);
  DocumentHooks doc = *DOC_GetHooks();
  doc.disposeAnimationPlayer = AnimDisposePlayer;
  DOC_SetHooks(&doc);
  RenderServices services = *RND_GetServices();
  services.computeState = AnimComputeRenderState;
  services.applyAnimations = AnimApplyRenderAnimations;
  services.playerFlags = AnimRenderPlayerFlags;
  RND_SetServices(&services);
  NAT_SetStreamHooks(AnimNativeStreamHooks());
  CGM_SetSequenceSeam(AnimCgmSequenceSeam());
  SVG_SetAnimationHooks(AnimSvgHooks());
  AnimSetOverrideProc(AnimRecordOverride);
}
