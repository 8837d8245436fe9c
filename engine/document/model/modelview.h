// modelview.h: how a model group is seen: the view a new model state takes
// from its document, the projection view a state keeps for view code 909,
// the box of a model seen through its view, and the box of a mesh.
//
// The view matrices and the current projection view belong to the
// renderer, which sits above this layer: the program's assembly hands them
// here as one table of procedures (MVS_SetViewServices). Without the renderer no model can be
// measured through a view (GetModelBounds keeps the stored box and answers
// false), no current projection view is known (StoreModelProjectionView
// keeps what the state holds), and a restored projection view gets its
// derived fields from UpdateProjection.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "engine/document/records/viewentry.h"
#include "qor_common/gdi/geometry/matrix.h"

struct ModelViewServices {
  // The matrix of a standard 3D view code (900-910) with its parameter (the
  // distance of code 910); false when the code has none.
  bool (*viewMatrix)(Matrix4* out, int32_t code, double parameter);
  // The projection view code 909 draws; null when none.
  const ViewEntry* (*currentProjectionView)();
  // Fills a projection view with key, name and the two angles as the user
  // sets them (the second is 360 minus the stored one), derived fields too.
  void (*initProjectionView)(ViewEntry* view, int32_t key, const char16_t* name, double a,
                             double b);
};
// The table in force (never null; entries may be null, meaning the defaults
// above).
const ModelViewServices* MVS_GetViewServices();
// Installs a copy of the table (null restores the defaults).
void MVS_SetViewServices(const ModelViewServices* services);

// Sets up the model state of a group or 3D group shown in the document (may
// be null: none): the view of the document's 3D view state when it has one,
// else view kind 2, the next free model number of the document, the
// model's origin at the middle of the document's window (0, 0 without one)
// and view code 902. The projection view is stored and the object becomes
// a 3D group measured through its model. kErrBadHandle for an object that
// is no group or has no state.
int InitModelViewState(GrObjectHandle obj, DocumentRecord* doc);

// View code 909: the state keeps the name and angles of the current
// projection view (kept as they are when there is none); any other code
// frees the saved projection. 0, or kErrMemory out of memory.
int StoreModelProjectionView(Handle state);
// The target's saved projection becomes a copy of the source's. 0 or
// kErrMemory.
int CopyModelProjectionView(Handle source, Handle target);
// View code 909 with a saved projection: a document without a projection
// view of that name gets one (key = number of views + 1). 0 or kErrMemory.
int RestoreModelProjectionView(Handle state, DocumentRecord* doc);

// The box of the object: its stored box, or for a 3D group with a model
// state (its own or its first child's) the stored box seen through the
// state's view (and the front document's 3D rotation when in force) and
// moved by the state's offsets; true only in that case.
bool GetModelBounds(FloatBounds3D* out, GrObjectHandle obj);

// Recomputes the stored box of a mesh object from the vertices its
// triangles use (every vertex when it has no triangles); triangles naming a
// vertex that does not exist are left out. Other objects are untouched.
void ComputeMeshBounds(GrObjectHandle obj);
