// objecttools.h: what the viewer's object tools share with selection and
// picking: whether an object lies inside a region drawn on screen, the
// handle of a text frame under the cursor, cutting objects at points, the
// pen of previews, and the creator tag of saved files.
//
// Device positions come from the current world-to-device mapping; the
// point tolerance from the view globals (DOC_ViewGlobals).
//
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/model/doctables.h"
#include "engine/document/records/grobject.h"
#include "engine/geometry/hittest/curvexsect.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

// True when the object lies inside the region (device coordinates): every
// tested point of it must (paths: the start and every segment's end;
// ellipses and threads: both arc points of every segment, a half thread
// also moved by its pitch; Bezier paths: the start and every node's end;
// meshes: every vertex through the current view; texts and rasters: their
// device rectangle touches it; groups and callouts: every member; 3-D
// groups: their members when measured through their model, else the four
// corners of the model's box). Other types are never inside.
bool ObjectInsideRegion(GrObjectHandle obj, GRegion region);
// The per-type tests behind it.
bool PathPointsInRegion(GrObjectHandle obj, GRegion region);
bool ArcPointsInRegion(GrObjectHandle obj, GRegion region);
bool HalfThreadInRegion(GrObjectHandle obj, GRegion region);
bool BezierPointsInRegion(GrObjectHandle obj, GRegion region);
bool MeshInRegion(GrObjectHandle obj, GRegion region);
bool ModelInRegion(GrObjectHandle obj, GRegion region);
bool BoundsCornersInRegion(const FloatBounds& bounds, GRegion region);

// The handle of a text's frame under the point (world): 3 bottom-right, 4
// bottom-left, 2 top-right, 1 top-left, 0 the anchor, then 5 (middle of a
// side, only when the frame is wider than the text) and 6 (only when
// taller); the point moves onto the handle. -1 when none is hit or the
// text has no extent.
int32_t HitTextFrameHandle(GrObjectHandle text, FloatPoint* point);

// Cuts the object (first of the list at *listHead) at the points, from the
// last to the first; each piece cut off goes to the front of *pieces. A full
// ellipse with one point is opened there instead. 0, or the status of the
// first cut that fails (the pieces made so far stay in the list).
int CutObjectAtPoints(GrObjectHandle* listHead, GrObjectHandle* pieces, const CurvePoint* points,
                      int32_t count);
// One cut: a point whose parameter is not above 0.0001 does nothing;
// otherwise a point is put into the outline there and the object split after
// it (*piece: the part cut off, or null).
int CutObjectAtPoint(GrObjectHandle* listHead, const CurvePoint& point, GrObjectHandle* piece);

// The port's fore colour and pen size from the pen and shadow keys (0: the
// document's current key; both -256: nothing), while bit 1 of the display
// flags of the document's window preferences is set.
void SetupPenFromKeys(int32_t shadowKey, int32_t penKey, const DocumentRecord* doc);

// The creator tag saved files carry: "10.22-10-EN" (out holds at least 16
// characters).
void MakeCreatorTag(char* out);
