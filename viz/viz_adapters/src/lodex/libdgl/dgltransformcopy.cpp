// Curve copies between frames and the exact images of parameter lines.
#include "viz/viz_adapters/src/lodex/libdgl/dgltransformcopy.h"

#include <cstring>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbplace.h"

namespace {

// Builds new curves by carrying existing ones from one frame to another, or by turning a straight
// parameter line on a surface into its 3D line or circle. The plane conversions only choose the
// two frames and the mode; the work is done by Copy, which has CopyKind rebuild the geometry and
// then restores direction and range. Composites recurse through Copy for their members. Failure
// gives null, and the source curve is read through const pointers throughout.
const double kWorldO[3] = {0, 0, 0}, kWorldX[3] = {1, 0, 0}, kWorldY[3] = {0, 1, 0},
             kWorldZ[3] = {0, 0, 1};

// Borrowed pointers to the callers' arrays, used only while the copy is being made. Frame 1 is
// applied first, and frame 2 is the one inverted.
struct Frames {
  const double *O1, *X1, *Y1, *Z1, *O2, *X2, *Y2, *Z2;
};

dglCurve* Copy(int mode, const dglCurve* curve, const Frames& f);

// Rebuilds the geometry only; range and reversed flag are left to Copy, so call that instead for a
// finished curve.
dglCurve* CopyKind(int mode, const dglCurve* curve, const Frames& f) {
  const bool flatten = mode != kDglCopyKeepZ;
  if (curve->type == DGL_CURVE_NURB) {
    dnrbCurve* n = dnrbCurveCopy(static_cast<const dnrbCurve*>(curve->data));
    if (!n) return nullptr;
    // A frame that cannot be inverted gives no curve at all, as for the
    // other kinds, rather than one left where it was.
    if (dnrbControlPolygonTransform(n->polygon, f.O1, f.X1, f.Y1, f.Z1, f.O2, f.X2, f.Y2, f.Z2) !=
        0) {
      dnrbCurveFree(n);
      return nullptr;
    }
    if (flatten)
      for (int i = 0; i < n->polygon->count; ++i) n->polygon->points[4 * i + 2] = 0;
    // The control points lie four values apart with z third; a zero z stays zero whether or not a
    // weight multiplies it.
    return dglCurveCreateNurb(n);
  }
  double F1[16], F2[16], M[16];
  dnrbFrameMatrix(f.O1, f.X1, f.Y1, f.Z1, F1);
  dnrbFrameMatrix(f.O2, f.X2, f.Y2, f.Z2, F2);
  if (!dnrbMatrix4InvertAffine(F2, F2)) {
    dpgError(9009, 1, "Invalid input to dglCurveTransformCopy\n");
    return nullptr;
  }
  // F2 now holds its own inverse, so M is F2^-1 * F1. With frame 1 the world and frame 2 at (5, 0,
  // 0) with unit axes, the point (7, 1, 0) becomes (2, 1, 0).
  dnrbMatrix4Multiply(M, F2, F1);
  switch (curve->type) {
    case DGL_CURVE_COMPOSITE: {
      const auto* comp = static_cast<const dglCompositeData*>(curve->data);
      std::vector<dglCurve*> copies;
      for (int i = 0; i < comp->count; ++i) {
        // Goes through Copy, not CopyKind, so that each member keeps its own range and direction.
        // If one fails, the members already made are freed here, as no composite owns them yet.
        dglCurve* c = Copy(mode, comp->curves[i], f);
        if (!c) {
          for (dglCurve* done : copies) dglCurveFree(done);
          return nullptr;
        }
        copies.push_back(c);
      }
      return dglCurveCreateComposite(comp->count, copies.data());
    }
    case DGL_CURVE_DEGENERATE: {
      double p[3];
      dmdPointTransform(p, static_cast<const dglDegenerateData*>(curve->data)->point, M);
      if (flatten) p[2] = 0;
      return dglCurveCreateDegenerate(p);
    }
    case DGL_CURVE_LINE: {
      const auto* line = static_cast<const dglLineData*>(curve->data);
      double p[3], d[3];
      dmdPointTransform(p, line->point, M);
      // A direction takes no part of the frames' offset. It is not normalised here because Copy
      // reapplies the source's range: p + t d must map to the new p + t d for the same t.
      dmdVectorTransform(d, line->direction, M);
      if (flatten) p[2] = d[2] = 0;
      return dglCurveCreateLine(p, d);
    }
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST: {
      const auto* list = static_cast<const dglPointListData*>(curve->data);
      dglCurve* c = dglCurveCreatePolyline(list->count, list->points);
      if (!c) return nullptr;
      // Both kinds share the same data layout and are made by the polyline constructor, so the
      // source's type has to be put back.
      c->type = curve->type;
      auto* out = static_cast<dglPointListData*>(c->data);
      for (int i = 0; i < out->count; ++i) {
        double* p = out->points + 3 * i;
        // Source and target are the same array, so dmdPointTransform must read all three
        // coordinates before it writes any.
        dmdPointTransform(p, p, M);
        if (flatten) p[2] = 0;
      }
      return c;
    }
    case DGL_CURVE_CIRCLE:
    case DGL_CURVE_ELLIPSE: {
      const auto* conic = static_cast<const dglConicData*>(curve->data);
      double c[3], x[3], y[3], z[3];
      dmdPointTransform(c, conic->centre, M);
      dmdVectorTransform(x, conic->axisX, M);
      dmdVectorTransform(y, conic->axisY, M);
      dmdVectorTransform(z, conic->axisZ, M);
      if (flatten) {
        // Seen edge-on from the plane the conic is a segment, not a curve.
        if ((x[0] == 0 && x[1] == 0) || (y[0] == 0 && y[1] == 0)) return nullptr;
        // The flattened conic lies in z = 0, so its normal is set to +z even if the carried one
        // pointed down or leaned.
        c[2] = x[2] = y[2] = 0;
        z[0] = z[1] = 0;
        z[2] = 1;
      }
      // The radii are 1 because the carried axes already hold the conic's size, including any
      // scaling by the frames.
      return dglCurveCreateEllipse(c, x, y, z, 1, 1);
    }
    default:
      dpgError(9009, 1, "dglCurveTransformCopy - unknown curve type!\n");
      return nullptr;
  }
}

dglCurve* Copy(int mode, const dglCurve* curve, const Frames& f) {
  dglCurve* c = CopyKind(mode, curve, f);
  if (!c) return nullptr;
  // The flag is compared first because the rebuilt curve may already be reversed, and a second
  // reversal would undo it. The range is set last, so the copy ends with the source's values
  // whatever the reversal did to them.
  if ((curve->flags & kDglCurveReversed) && !(c->flags & kDglCurveReversed)) dglCurveReverse(c);
  const double range[2] = {curve->rangeStart, curve->rangeEnd};
  dglCurveSetRange(c, range);
  return c;
}

}  // namespace

dglCurve* dglCurveTransformCopy(int mode, const dglCurve* curve, const double origin1[3],
                                const double X1[3], const double Y1[3], const double Z1[3],
                                const double origin2[3], const double X2[3], const double Y2[3],
                                const double Z2[3]) {
  return Copy(mode, curve, Frames{origin1, X1, Y1, Z1, origin2, X2, Y2, Z2});
}

dglCurve* dglCurveToPlane(const dglSurface* surface, const dglCurve* curve) {
  if (surface->type != DGL_SURFACE_PLANE) return nullptr;
  const auto* f = static_cast<const dglFrameData*>(surface->data);
  // Mode 0 flattens, so a curve lying off the plane loses its height along the plane's Z axis.
  return dglCurveTransformCopy(0, curve, kWorldO, kWorldX, kWorldY, kWorldZ, f->centre, f->axisX,
                               f->axisY, f->axisZ);
}

dglCurve* dglCurveFromPlane(const dglSurface* surface, const dglCurve* curve) {
  const auto* f = static_cast<const dglFrameData*>(surface->data);
  // The frames of dglCurveToPlane swapped. Z must be kept, since a plane in the world seldom lies
  // in z = 0.
  return dglCurveTransformCopy(kDglCopyKeepZ, curve, f->centre, f->axisX, f->axisY, f->axisZ,
                               kWorldO, kWorldX, kWorldY, kWorldZ);
}

dglCurve* dglCurveFromParameterLine(const dglSurface* surface, const dglCurve* psCurve) {
  double a[3], b[3], A[3], B[3];
  if (dglCurveGetPoint(psCurve, psCurve->rangeStart, a) != 0 ||
      dglCurveGetPoint(psCurve, psCurve->rangeEnd, b) != 0)
    return nullptr;
  const double uvA[2] = {a[0], a[1]}, uvB[2] = {b[0], b[1]};
  if (dglSurfaceGetPoint(surface, uvA, A) != 0 || dglSurfaceGetPoint(surface, uvB, B) != 0)
    return nullptr;
  const double AB[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  switch (surface->type) {
    case DGL_SURFACE_CONE:
    case DGL_SURFACE_CYLINDER: {
      // The direction is the full B - A, so parameter 0 gives A and 1 gives B.
      if (uvA[0] == uvB[0]) return dglCurveCreateLine(A, AB);
      // With both u and v changing the path winds round the axis, and neither a line nor a circle
      // can represent it.
      if (uvA[1] != uvB[1]) return nullptr;
      // Both kinds begin with the frame; a cone scales its circles.
      const auto* f = static_cast<const dglFrameData*>(surface->data);
      double radius = 1;
      if (surface->type == DGL_SURFACE_CONE) {
        const auto* cone = static_cast<const dglConeData*>(surface->data);
        // With scale0 = 2 and scale1 = 0.5, the circle at v = 4 has factor 2 + 4 * 0.5 = 4. A
        // cylinder keeps 1, its size being in the frame's axes.
        radius = cone->scale0 + uvA[1] * cone->scale1;
      }
      const double v = uvA[1];
      const double centre[3] = {f->centre[0] + v * f->axisZ[0], f->centre[1] + v * f->axisZ[1],
                                f->centre[2] + v * f->axisZ[2]};
      dglCurve* c = dglCurveCreateEllipse(centre, f->axisX, f->axisY, f->axisZ, radius, radius);
      if (!c) return nullptr;
      // The range is kept ascending and the direction goes into the reversal: u running from 3 to
      // 1 gives a reversed circle over [1, 3].
      double range[2] = {uvA[0], uvB[0]};
      if (uvA[0] > uvB[0]) {
        dglCurveReverse(c);
        range[0] = uvB[0];
        range[1] = uvA[0];
      }
      dglCurveSetRange(c, range);
      return c;
    }
    case DGL_SURFACE_EXTRUDE:
    case DGL_SURFACE_RULED:
      // Only constant u is sure to be straight here; along constant v the shape depends on the
      // curves the surface was built from.
      return uvA[0] == uvB[0] ? dglCurveCreateLine(A, AB) : nullptr;
    default:
      return nullptr;
  }
}
