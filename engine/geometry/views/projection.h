// projection.h: named axonometric projection views. A view is described by the
// angles at which the projected x and y axes of a 3-D model leave the
// horizontal; everything else in the record is derived from them by
// ComputeViewProjection: the elevation, the foreshortening of the axes, the 3-D
// projection matrix (model to drawing) and the 2-D plane matrix (drawing back
// into the model's x-z plane).
//
// A document keeps its views in a view table: a Handle of consecutive
// ViewEntry records (the record and the table's plain operations belong to
// the document model). The record is stored in native files, 304 bytes,
// every field written one by one by the file writer.
//
// The module keeps the current projection view (the one view code 909
// draws) and the engine-wide true-length switch; both belong to the
// user-interface thread.
#pragma once

#include <cstdint>

#include "engine/document/records/viewentry.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "base/qortypes.h"

constexpr int32_t kViewNameLength = 32;
static_assert(sizeof(ViewEntry) == 304, "stored form of a view");

// Keys and angles of the two views every document starts with.
constexpr int32_t kIsometricViewKey = 1;
constexpr int32_t kPlaneViewKey = 2;

// ---- one view ---------------------------------------------------------------------

// xAngle = a normalised into 0..360, yAngle = 360 - b, then the derived
// fields without true length.
void SetProjectionAngles(double a, double b, ViewEntry* view);
// Recomputes every derived field from key, xAngle and yAngle. trueLength
// keeps the isometric view (key 1) at true axis lengths. This is what the
// document model's UpdateProjection runs once the program's assembly has
// handed it over (DOC_SetUpdateProjectionProc).
void ComputeViewProjection(ViewEntry* view, int trueLength);
// The model-to-drawing matrix from the view's angles and elevation; without
// flatten the final projection onto z = 0 is left out (the 3-D renderer keeps
// depth).
void BuildViewProjection(const ViewEntry* view, bool trueLength, bool flatten, Matrix4* m);
// xAngle within 0.0001 of 0 and yAngle within 0.0001 of 90.
bool IsPlainView(const ViewEntry* view);
// Fills a view with key, name (cut to 31 characters) and the two angles as
// given to SetProjectionAngles, derived fields computed.
void InitProjectionView(ViewEntry* view, int32_t key, const char16_t* name, double a,
                        double b, bool trueLength);

// Elevation of the view whose projected axes leave at angles a and b
// (degrees), 4 decimals; -1 when the search does not converge.
double ProjectionElevation(double a, double b);
// atan2(tan(angle), sin(elevation)) in degrees, normalised into 0..360.
double ProjectAxisAngle(double angle, double elevation);
// Foreshortening angle of an axis (degrees, 8 decimals).
double AxisSlope(double angle, double elevation);

// Moves the point onto the view's grid: into plane coordinates, rounded to
// multiples of grid / 4, back out through the projection.
void SnapToProjectedGrid(double grid, FloatPoint* point, const ViewEntry* view);

// Angles at which the circle of the tilt and rotation, seen in the view, is
// split into arcs. Sorted ascending; equal angles keep their order of adding.
constexpr int32_t kMaxSplitAngles = 16;
struct EllipseSplitAngles {
  int32_t count;
  double angle[kMaxSplitAngles];
};
void GetEllipseSplitAngles(double tilt, double rotation, EllipseSplitAngles* list,
                           const ViewEntry* view);

// ---- the view table (adding, finding and freeing are the document model's) ----------

// A pointer into the table (valid until the table changes); null outside.
ViewEntry* GetProjectionView(Handle table, int32_t index);
// For the first two records of the loaded table whose keys equal those of
// the document's table, the document's names replace the loaded ones.
void KeepStandardViewNames(Handle documentTable, Handle loadedTable);

// ---- standard 3-D orientations ------------------------------------------------------

// View codes of the 3-D renderer.
constexpr int32_t kViewCodeSide = 900, kViewCodeFront = 901, kViewCodeDefault = 902,
                  kViewCodeIsoUp = 903, kViewCodeIsoDown = 904, kViewCodeCurrent = 909,
                  kViewCodeDistance = 910;

// The current projection view (a copy is kept) and the true-length switch.
void SetCurrentProjectionView(const ViewEntry* view);
const ViewEntry* GetCurrentProjectionView();
void SetProjectionTrueLength(bool on);
bool GetProjectionTrueLength();

// Matrix of a view code. For 910 a distance below 1e-7 is replaced by 500
// and written back.
void GetStandardViewMatrix(double* distance, Matrix4* out, int32_t code);
// As GetStandardViewMatrix, except that for 909 with a document view whose
// name differs from the current view's, that view's angles are used (the
// current view is restored afterwards). docView may be null.
void GetDocViewMatrix(Matrix4* out, const ViewEntry* docView, int32_t code, double* distance);
