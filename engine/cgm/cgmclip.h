// cgmclip.h: clipping by CLIP RECTANGLE and CLIP INDICATOR into clip groups.
//
// While clipping is on, the objects completed under one clip rectangle are
// collected by a clip group, an entry of its own kind on the reader's stack
// of open application structures (kApsClipGroup), so that an enclosing
// structure or segment receives them only when the group closes. A group
// closes when the rectangle changes, when clipping is switched off, around
// every segment and application structure that ends inside it, and at END
// PICTURE. Then:
//   - objects that lie inside the rectangle, edges included (their bounds
//     widened by their pens), are placed as they are;
//   - otherwise all of them become the sub-objects of a rectangle of the
//     clip rectangle without a pen, which the renderer draws them clipped
//     to, and that rectangle is placed.
// An empty rectangle (or a reader without a document) clips nothing.
//
// Statuses: 0, kErrMemory when the entry or the clipping rectangle cannot be
// made (the collected objects are then freed), or the status of placement.
#pragma once

#include "engine/cgm/cgmreader.h"
#include "engine/document/records/grobject.h"

// True when the innermost open structure is of `kind`.
bool IsTopCgmApsKind(CgmReaderRecord* rec, int32_t kind);

// Opens a clip group with the current clip rectangle when clipping is on
// and the innermost structure is not already a clip group.
int BeginCgmClipGroup(CgmReaderRecord* rec);
// Closes the innermost structure when it is a clip group and places what it
// collected, clipped when it reaches outside its rectangle.
int EndCgmClipGroup(CgmReaderRecord* rec);

// Makes `rect` (a closed path object) clip `children`: they become its
// sub-objects, drawn only inside its outline. Takes the chain.
int SetCgmClipChildren(GrObjectHandle rect, GrObjectHandle children);

// Bounds of a chain of objects as placement sees them: recomputed with the
// document's pens, also while bounds are suspended for the import. False
// when the chain has no extent.
bool CgmChainBounds(CgmReaderRecord* rec, GrObjectHandle chain, FloatBounds* out);

void CgmInstallClipHandlers();
