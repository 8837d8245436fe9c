// viewentry.h: the named projection views of a document (its view table)
// and the table operations that only move whole records.
//
// A view table is a Handle of consecutive ViewEntry records. The document
// model creates the two default views, copies tables into new documents and
// copies the current view out; the renderer derives the projection fields
// from the two angles (UpdateProjection) and installs that procedure here
// (DOC_SetUpdateProjectionProc), so that this layer never calls upward.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "qor_common/gdi/geometry/matrix.h"

struct ViewEntry {
  int32_t key;
  char16_t name[32];
  float xAngle;     // degrees the projected x axis leaves the horizontal
  float zAngle;     // 90
  float yAngle;     // 360 minus the projected y axis angle as given
  float xScale, yScale, zScale;
  float xSlope;
  float elevation;  // -1 when none fits
  float ySlope;
  Matrix4 projection;  // model to drawing
  Matrix3 plane;       // drawing to x-z plane
};

// Fills the derived fields of a view from its angles. Without a renderer
// the default sets zAngle 90, unit scales and identity matrices.
using DocUpdateProjectionProc = void (*)(ViewEntry* view, int trueLength);
DocUpdateProjectionProc DOC_SetUpdateProjectionProc(DocUpdateProjectionProc proc);
void UpdateProjection(ViewEntry* view, int trueLength);

// Appends a copy, making the Handle for the first entry; false out of memory.
bool AddProjectionView(Handle* table, const ViewEntry* view);
int32_t CountProjectionViews(Handle table);
int32_t FindProjectionView(Handle table, const char16_t* name);
int32_t FindProjectionViewByKey(Handle table, int32_t key);
// The entry of the key, or the first entry; false for an empty table.
bool CopyProjectionView(Handle table, ViewEntry* out, int32_t key);
// Frees the table and clears the Handle; null is ignored.
void DisposeViewTable(Handle* table);
