// animcgm.h: animation sequences stored in CGM files, in a
// "draviksequences" application structure nested in the structure of the
// object they animate (the layout is in animcgm.cpp).
#pragma once

#include <cstddef>

#include "base/qortypes.h"

struct ApsAttribute;

// Reads the structure's attributes into a free-standing list (ordered by
// start, names unique). Stops at the first status (700 a malformed
// attribute or a step or atom without its sequence or step, 702 attribute
// code 0, or a setter's status) and at an attribute of another name (no
// error); the sequences read until then are in *list either way.
int AnimReadSequencesAps(const ApsAttribute* attributes, size_t count, Handle* list);
// Installs the reading, the hand-over to objects and the freeing into the
// CGM reader's sequence seam.
void AnimInstallCgmSequences();
