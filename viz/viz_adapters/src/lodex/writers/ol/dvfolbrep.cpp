// dvfolbrep.cpp: the B-rep sections of an OL file: regions, shells, faces,
// edge lists and edges (section 1), wireframes (2), surfaces, loops,
// coedges, curves and parameter-space curves (3, or 4 in double
// precision).
#include <algorithm>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfaceprep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglloopinfo.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglmarkup.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/writers/ol/dvfolwriter.h"

namespace {

// The in-memory curve kinds (circle 1 ... pslist 8) as the file's curve
// type codes: a parameter-space point list is written as a polyline.
const int kCurveCodes[9] = {0, 1, 4, 2, 3, 5, 6, 7, 7};

// Curve flag bits of the file.
constexpr int kFileCurveClosed = 0x2;
constexpr int kFileCurveReversed = 0x4;
constexpr int kFileCurveTrimmed = 0x8;
// Surface flag bits of the file.
constexpr int kFileSurfaceOffset = 0x4;
constexpr int kFileSurfaceClosedU = 0x8;
constexpr int kFileSurfaceClosedV = 0x10;
constexpr int kFileSurfaceTrimmedU = 0x80;
constexpr int kFileSurfaceTrimmedV = 0x100;

// ---- walks --------------------------------------------------------------------------

template <class Fn>
void OL_ForEachShell(const dvfOLWriter* w, Fn fn) {
  // Bodies, regions and shells are visited in list order. Several numbers are handed out in one
  // section and matched in another by counting again over this same walk, so filtering or
  // reordering here would make references point at the wrong records.
  for (dvfBody* b : dvfOLBodies(w->shape))
    for (dglRegion* r : dvfOLRegions(b))
      for (dglShell* s : dvfOLShells(r)) fn(s);
}

template <class Fn>
void OL_ForEachFace(const dvfOLWriter* w, Fn fn) {
  OL_ForEachShell(w, [&](dglShell* s) {
    for (dglFace* f = s->faces; f; f = f->next) fn(f);
  });
}

// A null surface counts as not swept, so callers may pass a missing one.
bool OL_Swept(const dglSurface* s) {
  return s && (s->type == DGL_SURFACE_EXTRUDE || s->type == DGL_SURFACE_REVOLVE || s->type == DGL_SURFACE_RULED);
}

// ---- numbering -------------------------------------------------------------------------

// A curve's number, handed out now when it has none; members of a
// composite first.
int32_t OL_CurveNumber(dvfOLWriter* w, const dglCurve* c, bool ps) {
  // A missing curve is written as the reference -1 and takes no number.
  if (!c) return -1;
  // Model curves and parameter-space curves have separate number spaces, each with its own map,
  // counter and order list, so the same number can occur in both.
  auto& numbers = ps ? w->psCurves : w->curves;
  auto found = numbers.find(c);
  if (found != numbers.end()) return found->second;
  // Numbering the members first lets their records precede the composite's. For a new composite of
  // two new curves the members get 0 and 1 and the composite 2; a member that already has a number
  // keeps it.
  if (c->type == DGL_CURVE_COMPOSITE && c->data) {
    const auto* d = static_cast<const dglCompositeData*>(c->data);
    for (int32_t i = 0; i < d->count; ++i) OL_CurveNumber(w, d->curves[i], ps);
  }
  // The number, the counter and the place in the order list move together: the geometry section
  // writes entry i of the list as record i, so a curve pushed without counting, or counted without
  // pushing, would shift every later reference.
  int& next = ps ? w->psAssigned : w->curveAssigned;
  numbers[c] = next;
  (ps ? w->psOrder : w->curveOrder).push_back(c);
  return next++;
}

// An edge's number, handed out now (and the edge queued for writing) when
// it has none.
int32_t OL_EdgeNumber(dvfOLWriter* w, const dglEdge* e) {
  if (!e) return -1;
  // try_emplace leaves a known edge alone, so an edge shared by several loops or lists keeps its
  // first number and is queued for writing once.
  auto [at, added] = w->edges.try_emplace(e, w->edgeAssigned);
  if (added) {
    ++w->edgeAssigned;
    w->pendingEdges.push_back(e);
  }
  return at->second;
}

// ---- edges -----------------------------------------------------------------------------------

void OL_EdgeWrite(dvfOLWriter* w, const dglEdge* e) {
  dvfOLOut* o = &w->out;
  // The edge must have been numbered before this call, as at() throws otherwise; edges reach this
  // point through the pending queue, which is filled when the number is given.
  dvfOLBegin(o, OLK_EDGE, w->edges.at(e));
  // This may be the curve's first mention. It gets its number now, while its record follows at the
  // end of the geometry section.
  dvfOLInt(o, OLK_CURVE, OL_CurveNumber(w, e->curve, false));
  // An edge without a curve still writes a range, 0 to 0, because the binary form has no keywords
  // by which a reader could notice a field left out.
  const double range[2] = {e->curve ? e->curve->rangeStart : 0, e->curve ? e->curve->rangeEnd : 0};
  // 64-bit ranges only where the readers expect them: in section 4.
  if (w->section == 4) dvfOLDoubles(o, OLK_CURVE_RANGE_DOUBLE, 2, range);
  else dvfOLValues(o, OLK_CURVE_RANGE, 2, range, false);
  dvfOLFieldsDone(o);
  dvfOLAttributeUseWrite(w, &e->attributes);
  if (e->polyform) dvfOLPolyformWrite(w, e->polyform);
  dvfOLEnd(o, OLK_EDGE);
}

// Writes the edges numbered since the last call. The queue is swapped out first, so each edge is
// written once and an edge queued during the loop would wait for the next call instead of
// disturbing the iteration.
void OL_PendingEdgesWrite(dvfOLWriter* w) {
  std::vector<const dglEdge*> pending;
  pending.swap(w->pendingEdges);
  for (const dglEdge* e : pending) OL_EdgeWrite(w, e);
}

// A null entry is written as -1 rather than skipped, which keeps the number of entries equal to
// the count written ahead of them.
void OL_EdgeNumbersWrite(dvfOLWriter* w, dglEdge* const* edges, int32_t count) {
  dvfOLInt(&w->out, OLK_EDGE_COUNT, count);
  for (int32_t i = 0; i < count; ++i) dvfOLInt(&w->out, OLK_EDGE, OL_EdgeNumber(w, edges[i]), i);
}

// ---- section 1 -----------------------------------------------------------------------------

// The face's loops with the outer one first: when the first loop is inner,
// the first loop after the leading run of inner loops moves to the front.
std::vector<dglLoop*> OL_OrderLoops(const dglFace* f) {
  std::vector<dglLoop*> loops;
  for (dglLoop* l = f->loops; l; l = l->next) loops.push_back(l);
  size_t k = 0;
  while (k < loops.size() && loops[k]->type == DGL_LOOP_INNER) ++k;
  // Moves one loop and keeps the order of the rest: inner A, inner B, outer C, inner D gives k = 2
  // and the result C, A, B, D. When every loop is inner, k equals the size and nothing moves.
  if (k > 0 && k < loops.size()) std::rotate(loops.begin(), loops.begin() + static_cast<long>(k), loops.begin() + static_cast<long>(k) + 1);
  return loops;
}

// Gives the surface and the loops their numbers and remembers the loop order; the surface and loop
// records themselves follow from OL_FaceGeometryWrite, which relies on those numbers being there.
void OL_FaceWrite(dvfOLWriter* w, const dglFace* f) {
  dvfOLOut* o = &w->out;
  int32_t surface = -1;
  if (f->surface) {
    // Faces sharing a surface share its number. Numbers rise in the order of first use, which is
    // what lets the geometry section recognise a surface not written yet by comparing with a
    // counter.
    auto [at, added] = w->surfaces.try_emplace(f->surface, w->surfaceAssigned);
    if (added) ++w->surfaceAssigned;
    surface = at->second;
  }
  std::vector<dglLoop*> loops;
  // A face bounded just by its surface's range writes a loop count of 0 and gets no faceLoops
  // entry, so the geometry section skips its loops as well.
  if (f->surface && !dvfOLRangeBounded(f)) {
    loops = OL_OrderLoops(f);
    for (dglLoop* l : loops) w->loops[l] = w->loopNumber++;
    w->faceLoops[f] = loops;
  }
  dvfOLBegin(o, OLK_FACE);
  dvfOLInt(o, OLK_APPEARANCE, dvfOLAppearanceNumber(w, f->appearance));
  dvfOLInt(o, OLK_SURFACE, surface);
  // 1 means the surface is used in its own direction; a reversed surface and a face without a
  // surface both write 0.
  dvfOLByte(o, OLK_SURFACE_SENSE, f->surface && !(f->surface->flags & kDglSurfaceReversed) ? 1 : 0);
  dvfOLInt(o, OLK_LOOP_COUNT, static_cast<int32_t>(loops.size()));
  for (const dglLoop* l : loops) dvfOLInt(o, OLK_LOOP, w->loops.at(l));
  // Ends the part of the record that its length field covers. The attributes and the tessellation
  // that follow are outside that length.
  dvfOLFieldsDone(o);
  dvfOLAttributeUseWrite(w, &f->attributes);
  if (f->polyform) dvfOLPolyformWrite(w, f->polyform);
  dvfOLEnd(o, OLK_FACE);
}

void OL_EdgeListWrite(dvfOLWriter* w, const dglCurveList* list) {
  dvfOLOut* o = &w->out;
  dvfOLBegin(o, OLK_EDGE_LIST);
  dvfOLInt(o, OLK_APPEARANCE, dvfOLAppearanceNumber(w, list->appearance));
  // Edges first met here are queued, and their records are written once the enclosing region has
  // been closed.
  OL_EdgeNumbersWrite(w, list->edges, list->count);
  dvfOLFieldsDone(o);
  dvfOLAttributeUseWrite(w, &list->attributes);
  dvfOLEnd(o, OLK_EDGE_LIST);
}

void OL_ShellWrite(dvfOLWriter* w, const dglShell* s) {
  dvfOLOut* o = &w->out;
  int32_t wireframes = 0;
  // The count stands before the numbers in the record, so the list is walked once to count it.
  for (const dglEdgeList* e = s->edgeLists; e; e = e->next) ++wireframes;
  dvfOLBegin(o, OLK_SHELL);
  dvfOLInt(o, OLK_WIREFRAME_COUNT, wireframes);
  // These are forward references: dvfOLWireframesWrite counts its records from 0 over the same
  // shells and edge lists, so both must take them in the same order.
  for (int32_t i = 0; i < wireframes; ++i) dvfOLInt(o, OLK_WIREFRAME, w->wireframeNumber++);
  dvfOLFieldsDone(o);
  for (const dglFace* f = s->faces; f; f = f->next) OL_FaceWrite(w, f);
  for (const dglCurveList* l = s->curveLists; l; l = l->next) OL_EdgeListWrite(w, l);
  dvfOLShellAnnotationsWrite(w, s);
  dvfOLEnd(o, OLK_SHELL);
}

// ---- curves and surfaces -------------------------------------------------------------

// Control point i of a polygon as stored values (x, y, z, weight).
void OL_Dehomogenise(const double* h, double out[4]) {
  const double weight = h[3];
  // Points are held multiplied by their weight and written divided by it: (2, 4, 6, 2) becomes (1,
  // 2, 3) with weight 2. A weight of 0 cannot be divided by, so such a point goes out as it is.
  for (int k = 0; k < 3; ++k) out[k] = weight != 0 && weight != 1 ? h[k] / weight : h[k];
  out[3] = weight;
}

// The caller passes the keywords, so one routine serves curves and both directions of a surface.
// The knot count goes ahead of the knots because the binary form has no other end mark for them.
void OL_KnotsWrite(dvfOLWriter* w, int orderKeyword, int countKeyword, int knotKeyword, const dnrbKnotVector* k) {
  dvfOLInt(&w->out, orderKeyword, k->order);
  dvfOLInt(&w->out, countKeyword, k->knotCount);
  for (int32_t i = 0; i < k->knotCount; ++i) dvfOLValues(&w->out, knotKeyword, 1, &k->knots[i], w->wide, i);
}

// The kind data of a curve (parameter-space curves have 2 values per
// point).
void OL_CurveData(dvfOLWriter* w, const dglCurve* c, bool ps) {
  dvfOLOut* o = &w->out;
  const int dims = ps ? 2 : 3;
  const bool wide = w->wide;
  switch (c->type) {
    case DGL_CURVE_CIRCLE:
    case DGL_CURVE_ELLIPSE: {
      const auto* d = static_cast<const dglConicData*>(c->data);
      dvfOLValues(o, OLK_POINT, dims, d->centre, wide);
      dvfOLValues(o, OLK_AXIS_X, dims, d->axisX, wide);
      dvfOLValues(o, OLK_AXIS_Y, dims, d->axisY, wide);
      return;
    }
    case DGL_CURVE_COMPOSITE: {
      const auto* d = static_cast<const dglCompositeData*>(c->data);
      dvfOLInt(o, ps ? OLK_PSCURVE_COUNT : OLK_CURVE_COUNT, d->count);
      // The members got their numbers when the composite did, so this looks them up and adds
      // nothing to the order list being written.
      for (int32_t i = 0; i < d->count; ++i)
        dvfOLInt(o, ps ? OLK_PSCURVE : OLK_CURVE, OL_CurveNumber(w, d->curves[i], ps), i);
      return;
    }
    case DGL_CURVE_DEGENERATE:
      dvfOLValues(o, OLK_POINT, dims, static_cast<const dglDegenerateData*>(c->data)->point, wide);
      return;
    case DGL_CURVE_LINE: {
      const auto* d = static_cast<const dglLineData*>(c->data);
      if (ps && (c->flags & kDglCurveTrimmed)) {
        // A trimmed parameter-space line carries its range folded in.
        double point[2], direction[2];
        for (int k = 0; k < 2; ++k) {
          // With point 1, direction 2 and range 3 to 5 in one coordinate, the new point is 1 + 3 *
          // 2 = 7 and the new direction (5 - 3) * 2 = 4. Parameters 0 to 1 then run from 7 to 11,
          // the same stretch as before.
          point[k] = d->point[k] + c->rangeStart * d->direction[k];
          direction[k] = (c->rangeEnd - c->rangeStart) * d->direction[k];
        }
        dvfOLValues(o, OLK_POINT, 2, point, wide);
        dvfOLValues(o, OLK_DIRECTION, 2, direction, wide);
        return;
      }
      dvfOLValues(o, OLK_POINT, dims, d->point, wide);
      dvfOLValues(o, OLK_DIRECTION, dims, d->direction, wide);
      return;
    }
    case DGL_CURVE_NURB: {
      const auto* n = static_cast<const dnrbCurve*>(c->data);
      dvfOLByte(o, OLK_RATIONAL, n->rational);
      OL_KnotsWrite(w, OLK_ORDER, OLK_KNOT_COUNT, OLK_KNOT, n->knots);
      dvfOLInt(o, OLK_CONTROL_POINT_COUNT, n->polygon->count);
      for (int32_t i = 0; i < n->polygon->count; ++i) {
        double p[4];
        OL_Dehomogenise(n->polygon->points + 4 * i, p);
        // A parameter-space point is stored in four values like any other but written as three, so
        // the weight moves into the third place: (u, v, weight).
        if (ps) p[2] = p[3];
        dvfOLValues(o, OLK_CONTROL_POINT, ps ? 3 : 4, p, wide, i);
      }
      return;
    }
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST: {
      const auto* d = static_cast<const dglPointListData*>(c->data);
      dvfOLInt(o, OLK_POINT_COUNT, d->count);
      // Points are stored three values apart even for parameter-space curves, where just the first
      // two of each are written.
      for (int32_t i = 0; i < d->count; ++i) dvfOLValues(o, OLK_POINT, dims, d->points + 3 * i, wide, i);
      return;
    }
    default:
      return;
  }
}

void OL_CurveWrite(dvfOLWriter* w, const dglCurve* c, bool ps, int number) {
  dvfOLOut* o = &w->out;
  const int keyword = ps ? OLK_PSCURVE : OLK_CURVE;
  dvfOLBegin(o, keyword, number);
  // This test also guards the lookup in kCurveCodes below, which has entries for these kinds
  // alone.
  const bool known = c->type >= DGL_CURVE_CIRCLE && c->type <= DGL_CURVE_PSLIST;
  if (!known) dpgError(ps ? 11145 : 11147, 1, "Unknown curve type %d\n", c->type);
  const auto* nurbs = c->type == DGL_CURVE_NURB ? static_cast<const dnrbCurve*>(c->data) : nullptr;
  // A curve that cannot be written still gets a record, with both parts none. Its number has
  // already been used by edges, coedges or composites, and leaving the record out would shift the
  // ones after it.
  if (!known || !c->data || (nurbs && (!nurbs->knots || !nurbs->polygon))) {
    dvfOLType(o, OLK_PRIMARY, "none", 0);
    dvfOLType(o, OLK_SECONDARY, "none", 0);
    dvfOLEnd(o, keyword);
    return;
  }
  const int code = kCurveCodes[c->type];
  // A trimmed parameter-space line has its range folded into its data.
  const bool folded = ps && c->type == DGL_CURVE_LINE;
  int flags = 0;
  if (c->flags & kDglCurveClosed) flags |= kFileCurveClosed;
  if (c->flags & kDglCurveReversed) flags |= kFileCurveReversed;
  if ((c->flags & kDglCurveTrimmed) && !folded) flags |= kFileCurveTrimmed;
  dvfOLType(o, OLK_PRIMARY, dvfOLCurveTypeKeyword(code), code);
  dvfOLByte(o, OLK_CURVE_FLAG, flags);
  OL_CurveData(w, c, ps);
  // The flag byte written above is what tells a binary reader that a range follows, so this must
  // test the file's flags and not those of the curve, which can differ for a folded line.
  if (flags & kFileCurveTrimmed) {
    const double range[2] = {c->rangeStart, c->rangeEnd};
    dvfOLValues(o, OLK_RANGE, 2, range, w->wide);
  }
  dvfOLType(o, OLK_SECONDARY, "none", 0);
  dvfOLEnd(o, keyword);
}

// One part of a surface record: its type, flags, kind data and optional
// values; a kind the file has no form for writes the type none alone.
void OL_SurfacePartWrite(dvfOLWriter* w, int keyword, const dglSurface* s) {
  dvfOLOut* o = &w->out;
  if (!s) return dvfOLType(o, keyword, "none", 0);
  const bool known = s->type >= DGL_SURFACE_CONE && s->type <= DGL_SURFACE_TORUS;
  if (!known) dpgError(11149, 1, "Unknown surface type %d\n", s->type);
  if (!known || !s->data) {
    dvfOLType(o, keyword, "none", 0);
    return;
  }
  int flags = 0;
  if (s->flags & kDglSurfaceOffset) flags |= kFileSurfaceOffset;
  if (s->flags & kDglSurfaceTrimmedU) flags |= kFileSurfaceTrimmedU;
  if (s->flags & kDglSurfaceTrimmedV) flags |= kFileSurfaceTrimmedV;
  // Readers take the closed bits as "widen the range to a whole period":
  // a range trimmed to less than that is written without its bit, or the
  // trimmed part would come back.
  for (int d = 0; d < 2; ++d) {
    // d is 0 for U and 1 for V. With a period of 360, a range trimmed to 0..180 loses its closed
    // bit, while 0..360 keeps it; the small relative tolerance lets a full turn that is short by
    // rounding count as full. An untrimmed closed direction keeps the bit without looking at its
    // range.
    if (!(s->flags & (d == 0 ? kDglSurfaceClosedU : kDglSurfaceClosedV))) continue;
    const double* range = d == 0 ? s->rangeU : s->rangeV;
    const double period = dglSurfacePeriod(s, d);
    const bool trimmed = flags & (d == 0 ? kFileSurfaceTrimmedU : kFileSurfaceTrimmedV);
    if (!trimmed || range[1] - range[0] >= period * (1 - 1e-12))
      flags |= d == 0 ? kFileSurfaceClosedU : kFileSurfaceClosedV;
  }
  const bool wide = w->wide;
  dvfOLType(o, keyword, dvfOLSurfaceTypeKeyword(s->type), s->type);
  dvfOLShort(o, OLK_SURFACE_FLAG, flags);
  switch (s->type) {
    case DGL_SURFACE_CONE: {
      const auto* d = static_cast<const dglConeData*>(s->data);
      dvfOLValues(o, OLK_POINT, 3, d->centre, wide);
      dvfOLValues(o, OLK_AXIS_X, 3, d->axisX, wide);
      dvfOLValues(o, OLK_AXIS_Y, 3, d->axisY, wide);
      dvfOLValues(o, OLK_AXIS_Z, 3, d->axisZ, wide);
      // The cone is held as a scale and its change but written as two scales: scale0 = 2 and
      // scale1 = -1 give 2 and 1.
      const double scale[2] = {d->scale0, d->scale0 + d->scale1};
      dvfOLValues(o, OLK_SCALE_Z, 2, scale, wide);
      break;
    }
    case DGL_SURFACE_CYLINDER:
    case DGL_SURFACE_PLANE:
    case DGL_SURFACE_SPHERE: {
      const auto* d = static_cast<const dglFrameData*>(s->data);
      dvfOLValues(o, OLK_POINT, 3, d->centre, wide);
      dvfOLValues(o, OLK_AXIS_X, 3, d->axisX, wide);
      dvfOLValues(o, OLK_AXIS_Y, 3, d->axisY, wide);
      dvfOLValues(o, OLK_AXIS_Z, 3, d->axisZ, wide);
      break;
    }
    case DGL_SURFACE_EXTRUDE: {
      const auto* d = static_cast<const dglExtrudeData*>(s->data);
      dvfOLValues(o, OLK_DIRECTION, 3, d->direction, wide);
      // The swept kinds refer to model curves by number. The number may be handed out here, which
      // works because the curves are written after all the surfaces.
      dvfOLInt(o, OLK_CURVE, OL_CurveNumber(w, d->curve, false));
      break;
    }
    case DGL_SURFACE_NURB: {
      const auto* n = static_cast<const dnrbSurface*>(s->data);
      dvfOLByte(o, OLK_RATIONAL, n->rational);
      OL_KnotsWrite(w, OLK_ORDER_U, OLK_KNOT_COUNT_U, OLK_KNOT_U, n->uKnots);
      OL_KnotsWrite(w, OLK_ORDER_V, OLK_KNOT_COUNT_V, OLK_KNOT_V, n->vKnots);
      dvfOLInt(o, OLK_CONTROL_POINT_COUNT_U, n->net->uCount);
      dvfOLInt(o, OLK_CONTROL_POINT_COUNT_V, n->net->vCount);
      int index = 0;
      // V runs fastest, so point (i, j) has index i * vCount + j: with vCount = 3, point (1, 2) is
      // number 5.
      for (int32_t i = 0; i < n->net->uCount; ++i)
        for (int32_t j = 0; j < n->net->vCount; ++j) {
          double p[4];
          OL_Dehomogenise(n->net->rows[i] + 4 * j, p);
          dvfOLValues(o, OLK_CONTROL_POINT, 4, p, wide, index++);
        }
      break;
    }
    case DGL_SURFACE_REVOLVE: {
      const auto* d = static_cast<const dglRevolveData*>(s->data);
      dvfOLValues(o, OLK_POINT, 3, d->axisPoint, wide);
      dvfOLValues(o, OLK_AXIS, 3, d->axisDirection, wide);
      dvfOLInt(o, OLK_CURVE, OL_CurveNumber(w, d->curve, false));
      break;
    }
    case DGL_SURFACE_RULED: {
      const auto* d = static_cast<const dglRuledData*>(s->data);
      dvfOLInt(o, OLK_CURVE1, OL_CurveNumber(w, d->curve1, false));
      dvfOLInt(o, OLK_CURVE2, OL_CurveNumber(w, d->curve2, false));
      break;
    }
    default: {  // torus
      const auto* d = static_cast<const dglTorusData*>(s->data);
      dvfOLValues(o, OLK_POINT, 3, d->centre, wide);
      dvfOLValues(o, OLK_MAJOR_AXIS_X, 3, d->majorAxisX, wide);
      dvfOLValues(o, OLK_MAJOR_AXIS_Y, 3, d->majorAxisY, wide);
      dvfOLValues(o, OLK_MAJOR_AXIS_Z, 3, d->majorAxisZ, wide);
      dvfOLValues(o, OLK_MINOR_AXIS_X, 3, d->minorAxisX, wide);
      dvfOLValues(o, OLK_MINOR_AXIS_Y, 3, d->minorAxisY, wide);
      dvfOLValues(o, OLK_MINOR_AXIS_Z, 3, d->minorAxisZ, wide);
      break;
    }
  }
  // These optional values follow the kind data in a fixed order, each present exactly when its bit
  // was set in the flags already written.
  if (flags & kFileSurfaceOffset) dvfOLValues(o, OLK_OFFSET, 1, &s->offset, wide);
  if (flags & kFileSurfaceTrimmedU) dvfOLValues(o, OLK_RANGE_U, 2, s->rangeU, wide);
  if (flags & kFileSurfaceTrimmedV) dvfOLValues(o, OLK_RANGE_V, 2, s->rangeV, wide);
}

// What a face writes in section 3 or 4: the surface record's two parts and
// which parameter-space curves its coedges name in which field.
struct OL_FaceForm {
  const dglSurface* primary;
  const dglSurface* secondary;
  int primaryField;    // 0: -1, 1: the coedge's primary curve, 2: its secondary curve
  int secondaryField;
};

// Chooses the face's form; the face must have a surface. Without the analytical option both
// surfaces go out as they are, each with its own parameter-space curves.
OL_FaceForm OL_FaceFormOf(const dvfOLWriter* w, const dglFace* f) {
  const dglSurface* p = f->surface;
  const dglSurface* s = f->secondarySurface;
  if (!w->options.analytical) return {p, s, 1, 2};
  // A swept surface gives way to its secondary one, which moves into the primary part, so the
  // coedges' secondary curves move into the primary field with it. Without a secondary surface the
  // swept form itself is written.
  if (OL_Swept(p)) return s ? OL_FaceForm{s, nullptr, 2, 0} : OL_FaceForm{p, nullptr, 1, 2};
  if (p->type == DGL_SURFACE_NURB) return {p, nullptr, 1, 0};
  // An analytic face with real loops keeps both parts, but its coedges name curves for the
  // secondary part alone; the primary field is -1.
  if (!dvfOLRangeBounded(f) && !w->options.skipSecondary) return {p, s, 0, 2};
  return {p, nullptr, 1, 0};
}

const dglCurve* OL_Named(const dglCoedge* c, int field) {
  // Field 0 yields null, which OL_CurveNumber turns into -1.
  return field == 1 ? c->primaryPSCurve : field == 2 ? c->secondaryPSCurve : nullptr;
}

void OL_LoopWrite(dvfOLWriter* w, const dglLoop* l, const OL_FaceForm& form, int32_t firstOuter) {
  // Edges are numbered and their records written before the loop's record is opened, so they stand
  // beside the loop and not inside it, and the lookups for the coedges below find every edge.
  for (const dglCoedge* c = l->coedges; c; c = c->next) OL_EdgeNumber(w, c->edge);
  OL_PendingEdgesWrite(w);
  dvfOLOut* o = &w->out;
  dvfOLBegin(o, OLK_LOOP, w->loops.at(l));
  // An outer loop writes -2, one of unknown type -1, and an inner loop the number of the face's
  // first outer loop. With outer loop 5 and inner loop 6, loop 5 writes -2 and loop 6 writes 5;
  // without an outer loop the inner one writes -1.
  const int32_t outer = l->type == DGL_LOOP_UNKNOWN ? -1 : l->type == DGL_LOOP_OUTER ? -2 : firstOuter;
  dvfOLInt(o, OLK_OUTER_LOOP, outer);
  dvfOLFieldsDone(o);
  for (const dglCoedge* c = l->coedges; c; c = c->next) {
    dvfOLBegin(o, OLK_COEDGE);
    dvfOLInt(o, OLK_EDGE, c->edge ? w->edges.at(c->edge) : -1);
    dvfOLByte(o, OLK_EDGE_SENSE, c->edge ? c->edgeSense : 0);
    dvfOLInt(o, OLK_PRIMARY_PSCURVE, OL_CurveNumber(w, OL_Named(c, form.primaryField), true));
    dvfOLInt(o, OLK_SECONDARY_PSCURVE, OL_CurveNumber(w, OL_Named(c, form.secondaryField), true));
    dvfOLEnd(o, OLK_COEDGE);
  }
  dvfOLEnd(o, OLK_LOOP);
}

void OL_FaceGeometryWrite(dvfOLWriter* w, const dglFace* f) {
  const OL_FaceForm form = OL_FaceFormOf(w, f);
  // Writes a shared surface once. Faces using surfaces A, B, A have the numbers 0, 1, 0: the first
  // two match the counter and advance it to 2, the third does not match. This needs the same face
  // order as in section 1, and the record takes the form chosen for the first face using it.
  if (w->surfaces.at(f->surface) == w->surfaceWritten) {
    dvfOLOut* o = &w->out;
    dvfOLBegin(o, OLK_SURFACE, w->surfaceWritten++);
    OL_SurfacePartWrite(w, OLK_PRIMARY, form.primary);
    OL_SurfacePartWrite(w, OLK_SECONDARY, form.secondary);
    dvfOLEnd(o, OLK_SURFACE);
  }
  // No entry means that section 1 wrote a loop count of 0 for this face, so there are no loop
  // records to supply.
  auto found = w->faceLoops.find(f);
  if (found == w->faceLoops.end()) return;
  int32_t firstOuter = -1;
  for (const dglLoop* l : found->second)
    if (l->type == DGL_LOOP_OUTER) {
      firstOuter = w->loops.at(l);
      break;
    }
  for (const dglLoop* l : found->second) OL_LoopWrite(w, l, form, firstOuter);
}

}  // namespace

// ---- set-up ----------------------------------------------------------------------------------

bool dvfOLRangeBounded(const dglFace* face) {
  // True when the face has no trimming of its own: it has the default loop, no loops, or nothing
  // but loops made from the surface's range. A single other loop makes it false, and then all the
  // face's loops are written.
  if (face->defaultLoop || !face->loops) return true;
  for (const dglLoop* l = face->loops; l; l = l->next)
    if (!l->ofRange) return false;
  return true;
}

int dvfOLRegionCount(const dvfBody* body) {
  int n = 0;
  for (const dglRegion* r = body->regions; r; r = r->next) ++n;
  return n;
}

// Must run before the sections are written: it gathers attributes, appearances and content bits,
// then gives faces their NURBS forms and turns loops round in the shape itself. dvfOLBrepRestore
// undoes the turning, but the NURBS forms stay.
void dvfOLBrepSetUp(dvfOLWriter* w) {
  const uint32_t geometry = w->wide ? kOLContentGeometryDouble : kOLContentGeometry;
  bool first = false;
  for (dvfBody* b : dvfOLBodies(w->shape))
    if (b->regions) w->content |= kOLContentRegions;
  OL_ForEachShell(w, [&](dglShell* s) {
    for (dglFace* f = s->faces; f; f = f->next) {
      dvfOLAttributesCollect(w, &f->attributes);
      // Edge attributes are collected under the same condition by which OL_FaceWrite numbers
      // loops, so edges of loops that will not be written add nothing here.
      for (const dglLoop* l = f->loops; l && f->surface && !dvfOLRangeBounded(f); l = l->next)
        for (const dglCoedge* c = l->coedges; c; c = c->next)
          if (c->edge) dvfOLAttributesCollect(w, &c->edge->attributes);
      if (f->surface) w->content |= geometry;
      // Skips just the appearance; the face's attributes and geometry bit have been dealt with
      // above.
      if (!f->appearance || dvfOLIsWireframe(f->appearance)) continue;
      dvfOLUseAppearance(w, f->appearance);
      // The first face's appearance becomes appearance 0 of the file.
      if (!first) w->appearances[f->appearance] = kOLAppearanceFirst;
      first = true;
    }
    for (const dglCurveList* l = s->curveLists; l; l = l->next) {
      dvfOLAttributesCollect(w, &l->attributes);
      dvfOLUseAppearance(w, l->appearance);
      for (int32_t i = 0; i < l->count; ++i) {
        if (l->edges[i]) dvfOLAttributesCollect(w, &l->edges[i]->attributes);
        if (l->edges[i] && l->edges[i]->curve) w->content |= geometry;
      }
    }
    for (const dglEdgeList* l = s->edgeLists; l; l = l->next) {
      w->content |= kOLContentWireframes;
      for (int32_t i = 0; i < l->count; ++i) {
        if (l->edges[i]) dvfOLAttributesCollect(w, &l->edges[i]->attributes);
        if (l->edges[i] && l->edges[i]->curve) w->content |= geometry;
      }
    }
    if (w->writerId >= DVF_OL_V7A) {
      for (dglDatumPoint* d = s->datumPoints; d; d = d->next) dvfOLAttributesCollect(w, &d->attributes);
      for (dglDatumAxis* d = s->datumAxes; d; d = d->next) dvfOLAttributesCollect(w, &d->attributes);
      for (dglDatumCsys* d = s->datumCsys; d; d = d->next) dvfOLAttributesCollect(w, &d->attributes);
    }
    for (dglMarkup* m = s->markups; m; m = m->next) dvfOLMarkupSetUp(w, m);
  });
  // The format keeps a NURBS form of every face's surface beside it, and
  // runs the loops of a NURBS face the other way.
  OL_ForEachFace(w, [&](dglFace* f) {
    if (!f->surface) return;
    const bool rangeBounded = dvfOLRangeBounded(f);
    // Real loops need a NURBS surface for their parameter-space curves, and a swept surface may be
    // replaced by its NURBS form even when the face has no loops to write.
    if (!rangeBounded || OL_Swept(f->surface)) dglFaceMakeNurbForm(f);
    const dglSurface* nurbs = f->surface->type == DGL_SURFACE_NURB ? f->surface
                              : f->secondarySurface && f->secondarySurface->type == DGL_SURFACE_NURB
                                  ? f->secondarySurface
                                  : nullptr;
    // A face keeps its loop direction when it has no NURBS surface, when that surface is flagged
    // reversed, or when its loops are not going to be written.
    if (!nurbs || (nurbs->flags & kDglSurfaceReversed) || rangeBounded) return;
    for (dglLoop* l = f->loops; l; l = l->next) {
      dglLoopReverse(l);
      // Each reversal is recorded, so that the restore turns back exactly these loops.
      w->reversedLoops.push_back(l);
    }
  });
}

void dvfOLBrepRestore(dvfOLWriter* w) {
  // The shape goes on to other writers and may be written again: it must
  // not keep the file's orientation of its loops.
  for (dglLoop* l : w->reversedLoops) dglLoopReverse(l);
  // With the list emptied, a second call changes nothing instead of reversing the loops again.
  w->reversedLoops.clear();
}

// ---- sections -----------------------------------------------------------------------------------

void dvfOLRegionsWrite(dvfOLWriter* w) {
  // The section number is state that OL_EdgeWrite reads to choose the width of an edge's range.
  w->section = 1;
  dvfOLOut* o = &w->out;
  int number = 0;
  for (dvfBody* b : dvfOLBodies(w->shape))
    for (dglRegion* r : dvfOLRegions(b)) {
      dvfOLBegin(o, OLK_REGION, number++);
      dvfOLFieldsDone(o);
      for (dglShell* s : dvfOLShells(r)) OL_ShellWrite(w, s);
      dvfOLEnd(o, OLK_REGION);
      // Edges named by this region's edge lists follow the closed region, as records beside it in
      // the section.
      OL_PendingEdgesWrite(w);
    }
}

void dvfOLWireframesWrite(dvfOLWriter* w) {
  w->section = 2;
  dvfOLOut* o = &w->out;
  // Starts again from 0 to match the numbers that the shells gave out in section 1.
  int number = 0;
  OL_ForEachShell(w, [&](dglShell* s) {
    for (const dglEdgeList* l = s->edgeLists; l; l = l->next) {
      dvfOLBegin(o, OLK_WIREFRAME, number++);
      OL_EdgeNumbersWrite(w, l->edges, l->count);
      dvfOLEnd(o, OLK_WIREFRAME);
      // Writes the edges first met in this wireframe; an edge already written in section 1 is
      // referred to by its old number and not repeated.
      OL_PendingEdgesWrite(w);
    }
  });
}

void dvfOLGeometryWrite(dvfOLWriter* w) {
  w->section = w->wide ? 4 : 3;
  // Needs the surface and loop numbers from dvfOLRegionsWrite. Faces go before curves because
  // writing surfaces, loops and edges is what hands out the remaining curve numbers.
  OL_ForEachFace(w, [&](dglFace* f) {
    if (f->surface) OL_FaceGeometryWrite(w, f);
  });
  dvconProgressTick();
  // Every curve and parameter-space curve named so far, in number order:
  // members of a composite were numbered before it, so they come first.
  for (size_t i = 0; i < w->curveOrder.size(); ++i) OL_CurveWrite(w, w->curveOrder[i], false, static_cast<int>(i));
  // The position in the list serves as the record number, as for the model curves, but counted in
  // the parameter-space curves' own number space.
  for (size_t i = 0; i < w->psOrder.size(); ++i) OL_CurveWrite(w, w->psOrder[i], true, static_cast<int>(i));
}
