// animation.h: the animation module as the engine's lower modules reach it.
//
// The object model, the native stream, the CGM and SVG readers, the
// renderer and the document model reach animation through their hook
// tables; the engine's assembly fills them with the module's procedures:
// freeing, copying, moving and commanding an object's sequences (below and
// animmodel.h), the native animation block (animblock.h), the CGM sequences
// structure (animcgm.h), SMIL (animsvg.h), the run time's drawing state
// (animruntime.h), picking moved objects (animpick.h) and the freeing of a
// document's player (animplayer.h).
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"

// The object hooks' entries: an object's sequences freed (the field
// cleared), the centres of its transform animations moved, or a command
// given to them (2: the animation paths transformed by the current
// transform, the argument 1 in 3D mode). Copies are AnimCopyObjectSequences
// (animmodel.h).
void AnimFreeObjectSequences(GrObjectHandle obj);
void AnimShiftObjectSequences(GrObjectHandle obj, double dx, double dy, double dz);
void AnimCommandObjectSequences(GrObjectHandle obj, int32_t command, int32_t argument);
// The override procedure of the animation model (AnimSetOverrideProc): a
// change of a named sequence's start or play mode inside a referenced 3D
// model is kept in that model's list of animated node values (the code is
// the entry's mode: 1 shift added, 2 start set, 4 on demand, 8 disabled).
// Not while a file is read (DOC_OverrideRecordingPause), unless `always`
// (a sequence being disabled).
void AnimRecordOverride(GrObjectHandle object, Handle sequence, int32_t code, double value, bool always);
