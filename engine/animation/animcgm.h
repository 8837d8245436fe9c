// animcgm.h: animation sequences stored in CGM files, in a
// "draviksequences" application structure nested in the structure of the
// object they animate (the layout is in animcgm.cpp).
#pragma once

#include <cstddef>

#include "base/qortypes.h"

#include "engine/cgm/cgmapsseam.h"
#include "engine/document/records/grobject.h"

struct ApsAttribute;
struct ApsEntry;

// Reads the structure's attributes into a free-standing list (ordered by
// start, names unique). Stops at the first status (700 a malformed
// attribute or a step or atom without its sequence or step, 702 attribute
// code 0, or a setter's status) and at an attribute of another name (no
// error); the sequences read until then are in *list either way.
int AnimReadSequencesAps(const ApsAttribute* attributes, size_t count, Handle* list);
// The writing side: one "sequence" attribute per sequence of the list
// starting at `first`, each followed by its steps' "step" attributes and
// their atoms' "atom" attributes, appended to the entry. 0, kErrMemory, or
// kAnimError for a transform kind or attribute code that has no layout
// (what was appended before stays; the caller drops the entry).
int AddSequenceAttributes(ApsEntry* entry, Handle first);
// The object's sequences structure without its elements: type
// "draviksequences", identifier "sequences" and the object's id, the
// attributes above. *wanted is false (and the entry untouched) for an
// object without sequences.
int AnimBuildSequencesAps(GrObjectHandle obj, ApsEntry* entry, bool* wanted);
// The CGM reader's sequence seam: the reading, the hand-over to objects,
// the freeing and the root's background.
const CgmSequenceSeam* AnimCgmSequenceSeam();
