// animpick.h: hit testing animated objects where they are drawn.
//
// The renderer draws an object moved by its animations (and its
// ancestors') without touching its record. Hit testing does the same: the
// object is copied, the copy is run through the animated 2D transform, the
// point is tested against the copy, and the copy is freed. A copy shares
// nothing with its source: it has no object information, animated state,
// sequences, mesh buffers, text engine object or pixels (placement and
// outline are all a hit test reads), its own fill, no selection and no
// links until it is put into a list of copies.
//
// The animations are evaluated as drawing evaluates them: live, or at the
// document's animation time in the document-time mode, for the current
// document's player (OBJ_CurrentDocument). Only planar transforms move a
// copy; a spatial transform belongs to the 3D view's own picking.
#pragma once

#include "engine/document/records/grobject.h"
#include "qor_common/gdi/geometry/matrix.h"

// A copy of one object without its children (see above); 0 or the status
// (kErrMemory), *out null on failure.
int CloneObjectForPicking(GrObjectHandle* out, GrObjectHandle object);
// Copies the whole sibling list of `first` (a later member copies the list
// from its start all the same), sub-lists included and in order, under
// copyParent, whose first child the first copy becomes. 0 or the status;
// on failure no copy is left under copyParent.
int clone_Temp_List(GrObjectHandle copyParent, GrObjectHandle first);
// Frees a list of copies with their sub-lists, children first.
void DisposeClonedList(GrObjectHandle first);
// Frees one copy (unlinked) with its children and fill.
void DisposeClonedObject(GrObjectHandle copy);

// The 2D transform the running animations of the object and of its
// ancestors below the layer draw it with; false when they leave it where
// it is (no player, no sequences, no planar transform).
bool AnimPickPlacement(GrObjectHandle object, Matrix3* out);
// A copy of the object with copies of its children, placed by
// AnimPickPlacement; null when it is not moved or no copy can be made (the
// object is then tested where it is stored).
GrObjectHandle AnimPickCopy(GrObjectHandle object);

