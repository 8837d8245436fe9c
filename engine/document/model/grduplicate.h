// grduplicate.h: deep copies of objects and of object lists.
//
// A copy is a new, independent object: it owns copies of its children, its
// point data, its fill definition, its text, its pixel maps, its mesh
// arrays, its object information, its model state and its animation
// sequences; it has a new id of the current document, state live, no
// selection (a layer keeps its name, which sits where the selection word
// would) and is linked into no list. Freeing the source never touches the
// copy, nor the other way round. Renderer caches (fill display lists, mesh
// vertex buffers) are never shared: the copy starts without them.
//
// Every function returns 0 or the first failing status (as a rule kErrMemory);
// whatever was partly built is freed and the out handle or list is null.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"

// A deleted source (state 1) gives no copy and status 0.
int DuplicateObject(GrObjectHandle source, GrObjectHandle* out);
// The first step of DuplicateObject alone: the record with every handle it
// must not share cleared (ClearCopiedHandles), no links, its own copy of
// the fill (and of a callout's shape fill), a text's whole matrix and its
// frame, a path's or ellipse's style and box (a wide style or a z range in
// a side block of its own, the segments' data left out), and no renderer
// caches; id, selection, type data, children and
// information stay to the caller. On failure the copy is freed and *out is
// null.
int CopyObjectRecord(GrObjectHandle source, GrObjectHandle* out);
// Copies the list from first in its order. Deleted members and (unless
// includeLocked) edit-locked ones are skipped. With selectedOnly: selected
// members are copied; a member with only selected points gives the pieces
// made of its selected points; a partly selected member gives copies of its
// selected children, without itself.
int CopyObjectList(GrObjectHandle first, GrObjectHandle* out, bool selectedOnly,
                   bool includeLocked);
// DuplicateObject, then the copy pushed in front of the list.
int DuplicateAndPush(GrObjectHandle* out, GrObjectHandle source, GrObjectHandle* listHead);
// Marks the copy's point records that are not selected in the source (and
// bit 4 of the copy's selection word); nothing when the source has no
// selected points.
void InvertPointSelectionInto(GrObjectHandle source, GrObjectHandle copy);
int DuplicateTypeData(GrObjectHandle source, GrObjectHandle copy);
int DuplicateMeshData(GrObjectHandle source, GrObjectHandle copy);
int DuplicateRasterData(GrObjectHandle copy, GrObjectHandle source);
// Clears in a fresh byte copy every Handle that it must not share with its
// source; 0, or kErrRefused for a null object.
int ClearCopiedHandles(GrObjectHandle copy);

// The deep copy of a list as the tables copy their hatch and pattern tiles
// (their object-list copier, docseams.h): 0, or a status with *out null.
int DUP_CopyListForTables(GrObjectHandle first, GrObjectHandle* out);
