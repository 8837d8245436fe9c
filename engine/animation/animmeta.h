// animmeta.h: turning the animation elements of the authoring product that
// a companion file left in the document (xcfreader.h) into animation
// sequences of the objects they stand under.
//
// An "aniSequence" element ("name", "spatial" 2D or 3D, "start",
// "repeatCount", "disabled", "restore") holds "aniStep" elements ("name",
// "dur" in seconds), each holding effect elements: "aniColor",
// "aniFontSize", "aniStrokeWidth", "aniRasterIntensity", "aniVisibility",
// "aniInteractivity" (attribute atoms) and "aniRotate", "aniTranslate",
// "aniScale", "aniShear" (transform atoms). Elements that are incomplete
// or invalid convert to nothing and the rest goes on; no single element
// makes the conversion fail.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"

// One "aniSequence" node converted: a new, unattached sequence, or null
// when the node is not one or converts to nothing.
Handle ConvertSequenceElement(GrObjectHandle node);

// The conversion of one object: the sequences of its "aniSequence"
// children, in document order, replace the sequences it had (only when at
// least one converts); then, with a document origin away from (0, 0), its
// planar sequences move by the negated origin (none without a document).
// Always true (the walk goes on).
bool ConvertObjectAnimations(GrObjectHandle obj, const DocumentRecord* doc);

// Converts every object of the document, hidden and locked layers and
// sub-objects included. kErrBadHandle without a document, else 0.
int ConvertAnimationMetadata(DocumentRecord* doc);
