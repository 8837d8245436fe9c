// viewmatrix.cpp: the matrices of the 3-D renderer's standard view codes.
#include <cmath>

#include "engine/geometry/views/projection.h"
#include "qor_common/strings/ostext.h"

namespace {

// Fills a 4x4 matrix for a numeric view code. GetStandardViewMatrix starts from the identity,
// which an unknown code leaves as it is, and applies one rotation, axonometry or perspective. For
// kViewCodeCurrent it goes through CurrentViewMatrix, which recomputes a copy of the shared
// current view. GetDocViewMatrix lends a document view's angles to that shared view for one call
// and then restores it.
void CurrentViewMatrix(Matrix4* out) {
  ViewEntry v = *GetCurrentProjectionView();
  ComputeViewProjection(&v, GetProjectionTrueLength());
  // The renderer keeps depth: the projection without the flattening.
  BuildViewProjection(&v, GetProjectionTrueLength(), false, out);
}

}  // namespace

void GetStandardViewMatrix(double* distance, Matrix4* out, int32_t code) {
  MTX_Identity4(out);
  switch (code) {
    case kViewCodeSide:
      MTX_RotateY4(-M_PI / 2, out);
      break;
    case kViewCodeFront:
      MTX_RotateX4(M_PI / 2, out);
      break;
    case kViewCodeIsoUp:
      MTX_Isometric4(out, 1);
      break;
    case kViewCodeIsoDown:
      MTX_Isometric4(out, 0);
      break;
    case 905:
      MTX_Axonometric4(out, 1, 7, 42);
      break;
    case 906:
      MTX_Axonometric4(out, 1, 42, 7);
      break;
    case 907:
      MTX_Axonometric4(out, 0, 42, 7);
      break;
    case 908:
      MTX_Axonometric4(out, 0, 7, 42);
      break;
    case kViewCodeCurrent:
      CurrentViewMatrix(out);
      break;
    case kViewCodeDistance: {
      double d = distance ? *distance : 0;
      // A null, zero or negative distance gives 500; a caller's variable receives the value too.
      if (d < 1e-7) {
        d = 500;
        if (distance) *distance = d;
      }
      MTX_Perspective4(0, 0, d, out);
      break;
    }
    default:
      break;
  }
}

void GetDocViewMatrix(Matrix4* out, const ViewEntry* docView, int32_t code, double* distance) {
  const ViewEntry* current = GetCurrentProjectionView();
  if (code == kViewCodeCurrent && docView &&
      STR_CompareNW(docView->name, current->name, kViewNameLength) != 0) {
    // Copied by value, because current points at the shared view that SetCurrentProjectionView
    // overwrites below.
    ViewEntry saved = *current;
    ViewEntry temp = saved;
    // SetProjectionAngles stores 360 minus its second argument, so a stored 90 is passed as 270.
    SetProjectionAngles(docView->xAngle, 360 - docView->yAngle, &temp);
    SetCurrentProjectionView(&temp);
    GetStandardViewMatrix(distance, out, code);
    SetCurrentProjectionView(&saved);
    return;
  }
  GetStandardViewMatrix(distance, out, code);
}
