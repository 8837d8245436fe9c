// The geometry dump of curves, surfaces, boundary records and mesh levels.
#include "viz/viz_adapters/src/lodex/libdgl/dgldump.h"

#include <cstdio>
#include <cstdlib>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglgeom.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbdump.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

// Hook that turns an appearance into rgb. It starts null, and until a function is installed the
// dump simply has no color lines; a hook that returns false also drops the line.
bool (*dglDumpAppearanceColour)(const dappAppearance* appearance, float rgb[3]) = nullptr;
// Next number for a generated edge name. It is global and runs on from one dump to the next, so
// names stay distinct unless a caller sets it back.
int dglDumpEdgeNames = 0;

namespace {

// Cached dump flags, where 0 doubles as the mark for "not read yet".
int gDumpFlags = 0;
constexpr uint32_t kNameEdges = 0x2000;

// The "color" line of an appearance, at the label's width.
void Colour(int w, const char* label, const dappAppearance* appearance) {
  // Left uninitialised because the hook fills it; the tests run left to right, so the values are
  // read only after the hook has returned true.
  float rgb[3];
  if (!appearance || !dglDumpAppearanceColour || !dglDumpAppearanceColour(appearance, rgb)) return;
  // The "%*c" with a blank pads to w columns and is how this dump indents. A width of 0 still
  // prints one blank, so 0 and 1 look the same.
  dpgPrint("%*c%s: %g, %g, %g\n", w, ' ', label, double(rgb[0]), double(rgb[1]), double(rgb[2]));
}

// Prints 16 significant digits, so 1.0 / 3 comes out as 0.3333333333333333. Callers pad the label
// themselves to keep the colons in one column.
void Triple(int w, const char* label, const double v[3]) {
  dpgPrint("%*c%s: %0.16g, %0.16g, %0.16g\n", w, ' ', label, v[0], v[1], v[2]);
}

// The reversed bit is a parameter because curves and surfaces each have their own; the raw flags
// are printed beside the word so that the other bits stay visible.
void Flags(int w, uint32_t flags, uint32_t reversedBit) {
  dpgPrint("%*cflags      : 0x%x (%s)\n", w, ' ', flags,
           (flags & reversedBit) ? "backward" : "forward");
}

void Frame(int w, const double* c, const double* x, const double* y, const double* z) {
  Triple(w, "point      ", c);
  Triple(w, "axisX      ", x);
  Triple(w, "axisY      ", y);
  Triple(w, "axisZ      ", z);
}

void Resolution(int w) {
  const dglTessSettings& t = dglTess;
  dpgPrint("%*cresolution : %0.16g, %0.16g, %0.16g, %0.16g\n", w, ' ',
           t.tolerance == kDglUnset ? 0.0 : t.tolerance * 1000,
           t.maxChordHeight == kDglUnset ? 0.0 : t.maxChordHeight, t.maxEdgeAngle,
           t.maxEdgeLength);
}

// Mesh points get seven significant digits, against sixteen for curve and surface data. No line
// feed is written, so that a caller can put several points on one line.
void Point7(const dotCoord* c) {
  dpgPrint(" { %0.7g, %0.7g, %0.7g }", double(c->point->x), double(c->point->y),
           double(c->point->z));
}

}  // namespace

// Reads the environment variable on first use and keeps the value. Without the variable the result
// is 31, the five lowest bits. The text is parsed by atoi as decimal, so "0x10" gives 0; a result
// of 0 is returned as such, but the variable is then read again on the next call.
int dglDumpFlags() {
  if (gDumpFlags == 0) {
    const char* env = std::getenv("dglDUMP_FLAGS");
    gDumpFlags = env ? std::atoi(env) : 31;
  }
  return gDumpFlags;
}

// Makes the next dglDumpFlags call read the environment again, which is needed when the variable
// changes while the process runs.
void dglDumpFlagsReset() { gDumpFlags = 0; }

// The type number indexes the table directly, so the names must stay in the order of the
// DGL_CURVE_ values.
const char* dglCurveTypeName(uint8_t type) {
  static const char* const kNames[] = {"UNKNOWN", "circle", "ellipse", "composite", "degenerate",
                                       "line",    "nurb",   "polyline", "pslist"};
  // The type is unsigned, so an upper bound is enough: 8 gives "pslist", 9 and above give
  // "UNKNOWN". The bound follows the table when a name is added.
  return type < sizeof kNames / sizeof *kNames ? kNames[type] : "UNKNOWN";
}

// Works like dglCurveTypeName, with the table in the order of the DGL_SURFACE_ values; here 9 is
// the last named type.
const char* dglSurfaceTypeName(uint8_t type) {
  static const char* const kNames[] = {"UNKNOWN", "cone",    "cylinder", "extrude", "nurb",
                                       "plane",   "revolve", "ruled",    "sphere",  "torus"};
  return type < sizeof kNames / sizeof *kNames ? kNames[type] : "UNKNOWN";
}

// Prints nothing for a null curve or one without kind data, so callers can pass optional curves
// unchecked. The type decides how the data pointer is cast, so the two must agree. Composites
// recurse into their members, hence a composite must not contain itself.
void dglCurveDump(const dglCurve* curve, const char* name, int w) {
  if (!curve || !curve->data) return;
  dpgPrint("%*c%s {\n", w, ' ', name);
  const int in = w + 2;
  dpgPrint("%*ctype       : %s\n", in, ' ', dglCurveTypeName(curve->type));
  Flags(in, curve->flags, kDglCurveReversed);
  dpgPrint("%*crange      : %0.16g to %0.16g\n", in, ' ', curve->rangeStart, curve->rangeEnd);
  switch (curve->type) {
    case DGL_CURVE_CIRCLE:
    case DGL_CURVE_ELLIPSE: {
      const auto* d = static_cast<const dglConicData*>(curve->data);
      Frame(in, d->centre, d->axisX, d->axisY, d->axisZ);
      break;
    }
    case DGL_CURVE_COMPOSITE: {
      const auto* d = static_cast<const dglCompositeData*>(curve->data);
      dpgPrint("%*ccurveCount : %d\n", in, ' ', d->count);
      char label[32];
      for (int32_t i = 0; i < d->count; ++i) {
        // The longest index still fits: 7 characters before it, up to 11 for the number, one
        // bracket and the terminator make 20 of the 32 bytes.
        snprintf(label, sizeof label, "curve [%d]", i);
        // Members are passed the inner indent and add 2 for their own fields, so nesting shows as
        // depth.
        dglCurveDump(d->curves[i], label, in);
      }
      break;
    }
    case DGL_CURVE_DEGENERATE:
      Triple(in, "point      ", static_cast<const dglDegenerateData*>(curve->data)->point);
      break;
    case DGL_CURVE_LINE: {
      const auto* d = static_cast<const dglLineData*>(curve->data);
      Triple(in, "point      ", d->point);
      Triple(in, "direction  ", d->direction);
      break;
    }
    case DGL_CURVE_NURB:
      dnrbCurveDump(static_cast<const dnrbCurve*>(curve->data), in);
      break;
    // Both kinds keep their points in the same record, so one cast serves them.
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST: {
      const auto* d = static_cast<const dglPointListData*>(curve->data);
      dpgPrint("%*cpointCount : %d\n", in, ' ', d->count);
      for (int32_t i = 0; i < d->count; ++i) {
        // Points lie in one flat array of x, y, z triples: point 2 starts at element 6.
        const double* p = d->points + 3 * i;
        dpgPrint("%*c[%d] { %0.16g, %0.16g, %0.16g }\n", w + 4, ' ', i, p[0], p[1], p[2]);
      }
      break;
    }
    // An unknown kind still gets its header, flags and range, and falls through to the closing
    // brace, which keeps the block balanced.
    default:
      break;
  }
  dpgPrint("%*c}\n", w, ' ');
}

// Same scheme as dglCurveDump: silent for a null surface or missing data, common fields first,
// then the data cast by type. Surfaces built from curves print those curves as nested blocks.
void dglSurfaceDump(const dglSurface* surface, const char* name, int w) {
  if (!surface || !surface->data) return;
  dpgPrint("%*c%s {\n", w, ' ', name);
  const int in = w + 2;
  dpgPrint("%*ctype       : %s\n", in, ' ', dglSurfaceTypeName(surface->type));
  Flags(in, surface->flags, kDglSurfaceReversed);
  dpgPrint("%*crangeU     : %0.16g to %0.16g\n", in, ' ', surface->rangeU[0], surface->rangeU[1]);
  dpgPrint("%*crangeV     : %0.16g to %0.16g\n", in, ' ', surface->rangeV[0], surface->rangeV[1]);
  // The offset is printed only when its flag is set, so a missing line means that the flag is
  // clear, not that the stored number is 0.
  if (surface->flags & kDglSurfaceOffset)
    dpgPrint("%*coffset     : %0.16g\n", in, ' ', surface->offset);
  switch (surface->type) {
    case DGL_SURFACE_CONE: {
      const auto* d = static_cast<const dglConeData*>(surface->data);
      Frame(in, d->centre, d->axisX, d->axisY, d->axisZ);
      // The second number is the sum, not the stored scale1, which acts as a change from scale0: 1
      // and -0.5 are printed as 1, 0.5.
      dpgPrint("%*cscaleZ     : %0.16g, %0.16g\n", in, ' ', d->scale0, d->scale0 + d->scale1);
      break;
    }
    // These three kinds share one frame record; the type line above is what tells them apart in
    // the output.
    case DGL_SURFACE_CYLINDER:
    case DGL_SURFACE_PLANE:
    case DGL_SURFACE_SPHERE: {
      const auto* d = static_cast<const dglFrameData*>(surface->data);
      Frame(in, d->centre, d->axisX, d->axisY, d->axisZ);
      break;
    }
    case DGL_SURFACE_EXTRUDE: {
      const auto* d = static_cast<const dglExtrudeData*>(surface->data);
      Triple(in, "direction  ", d->direction);
      dglCurveDump(d->curve, "curve", in);
      break;
    }
    case DGL_SURFACE_NURB:
      dnrbSurfaceDump(static_cast<const dnrbSurface*>(surface->data), in);
      break;
    case DGL_SURFACE_REVOLVE: {
      const auto* d = static_cast<const dglRevolveData*>(surface->data);
      Triple(in, "point      ", d->axisPoint);
      Triple(in, "axis       ", d->axisDirection);
      dglCurveDump(d->curve, "curve", in);
      break;
    }
    case DGL_SURFACE_RULED: {
      const auto* d = static_cast<const dglRuledData*>(surface->data);
      dglCurveDump(d->curve1, "curve1", in);
      dglCurveDump(d->curve2, "curve2", in);
      break;
    }
    // A torus carries two sets of axes, so each gets its own labels instead of going through
    // Frame, which has one fixed set.
    case DGL_SURFACE_TORUS: {
      const auto* d = static_cast<const dglTorusData*>(surface->data);
      Triple(in, "point      ", d->centre);
      Triple(in, "majorAxisX ", d->majorAxisX);
      Triple(in, "majorAxisY ", d->majorAxisY);
      Triple(in, "majorAxisZ ", d->majorAxisZ);
      Triple(in, "minorAxisX ", d->minorAxisX);
      Triple(in, "minorAxisY ", d->minorAxisY);
      Triple(in, "minorAxisZ ", d->minorAxisZ);
      break;
    }
    default:
      break;
  }
  dpgPrint("%*c}\n", w, ' ');
}

// A null list prints nothing, as the loop condition tests it before reading the count.
void dglAttributesDump(const dvfAttributeList* list, int w) {
  for (int32_t i = 0; list && i < list->count; ++i) {
    const dvfAttribute* a = list->entries[i];
    dpgPrint("%*cattribute {\n", w, ' ');
    // A missing symbol or name becomes an empty string, because passing null to "%s" is undefined;
    // the values below are treated the same way.
    dpgPrint("%*cname       : \"%s\"\n", w + 2, ' ', a->symbol && a->symbol->name ? a->symbol->name : "");
    dpgPrint("%*cvalueCount : %d\n", w + 2, ' ', a->count);
    for (int32_t v = 0; v < a->count; ++v)
      dpgPrint("%*c[%d] : \"%s\"\n", w + 4, ' ', v, a->values[v] ? a->values[v] : "");
    dpgPrint("%*c}\n", w, ' ');
  }
}

// The edge is not const because a dump can change it: with the monitor bit on, an edge without an
// id is given a generated one.
void dglEdgeDump(dglEdge* edge, int w) {
  dglDumpFlags();
  dpgPrint("\n%*cedge {\n", w, ' ');
  // Naming comes before the attribute block below, so a change it makes to the list shows in this
  // same dump. An edge that already has an id keeps it and uses up no number.
  if (dpgMonitorOn(dglMonitor(), kNameEdges) && !dvfAttributeListGetHnId(&edge->attributes)) {
    char name[32];
    // The counter is read and then advanced: starting from 0, the names are !_GE0, !_GE1 and so
    // on.
    std::snprintf(name, sizeof name, "!_GE%d", dglDumpEdgeNames++);
    dvfAttributeListSetHnId(&edge->attributes, name);
  }
  Resolution(w + 2);
  // Written only when non-zero and without the 0x prefix, unlike the flags line of curves and
  // surfaces.
  if (edge->flags) dpgPrint("%*cflags      : %x\n", w + 2, ' ', edge->flags);
  dglCurveDump(edge->curve, "curve", w + 2);
  if (edge->attributes.count) dglAttributesDump(&edge->attributes, w + 2);
  dpgPrint("%*c}\n", w, ' ');
}

// The dump flags choose what appears here: the edge block needs kDglDumpEdges, the parameter-space
// curves need kDglDumpPSCurves. An edge used by several coedges is printed again under each of
// them.
void dglCoedgeDump(const dglCoedge* coedge, int w) {
  const int flags = dglDumpFlags();
  dpgPrint("%*ccoedge {\n", w, ' ');
  const int in = w + 2;
  if (coedge->prefer) dpgPrint("%*cprefer     : %x\n", in, ' ', coedge->prefer);
  if (coedge->edge && (flags & kDglDumpEdges)) {
    // The edge block opens with its own line feed, which ends this line.
    dpgPrint("%*cedgeSense  : %d", in, ' ', coedge->edgeSense);
    dglEdgeDump(coedge->edge, in);
  }
  if (flags & kDglDumpPSCurves) {
    dglCurveDump(coedge->primaryPSCurve, "primaryPSCurve", in);
    // Nested in the test above, so the secondary curve needs both bits; kDglDumpSecondary alone
    // prints no curve here.
    if (flags & kDglDumpSecondary) dglCurveDump(coedge->secondaryPSCurve, "secondaryPSCurve", in);
  }
  dpgPrint("%*c}\n", w, ' ');
}

void dglLoopDump(const dglLoop* loop, int w) {
  static const char* const kTypes[] = {"unknown", "outer", "inner"};
  dglDumpFlags();
  dpgPrint("%*cloop {\n", w, ' ');
  // The table has entries 0 to 2, and the test keeps larger values from reading past its end.
  dpgPrint("%*ctype       : %s\n", w + 2, ' ', loop->type <= 2 ? kTypes[loop->type] : "unknown");
  // Follows the next pointers in list order and stops at null, so the list must end and not close
  // into a ring.
  for (const dglCoedge* c = loop->coedges; c; c = c->next) dglCoedgeDump(c, w + 2);
  dpgPrint("%*c}\n", w, ' ');
}

void dglFaceDump(const dglFace* face, int w) {
  const int flags = dglDumpFlags();
  dpgPrint("\n%*cface {\n", w, ' ');
  const int in = w + 2;
  Resolution(in);
  // Without a surface the colour, default loop and both surfaces are left out, even if a secondary
  // surface is present; loops and attributes are still printed.
  if (face->surface) {
    Colour(in, "color      ", face->appearance);
    dpgPrint("%*cdefaultLoop  : %d\n", in, ' ', face->defaultLoop);
    dglSurfaceDump(face->surface, "surface", in);
    if (flags & kDglDumpSecondary) dglSurfaceDump(face->secondarySurface, "secondarySurface", in);
  }
  for (const dglLoop* l = face->loops; l; l = l->next) dglLoopDump(l, in);
  if (face->attributes.count) dglAttributesDump(&face->attributes, in);
  dpgPrint("%*c}\n", w, ' ');
}

// Writes one mesh block per group of the level, each listing its texts, triangles, lines and marks
// in that order whatever order they were built in.
void dglLodDump(const char* name, const dotLod* level, int w) {
  dpgPrint("%*c%s {\n", w, ' ', name);
  for (const dotGroup* g = level->groups; g; g = g->next) {
    dpgPrint("%*cmesh {\n", w + 2, ' ');
    const int in = w + 4;
    Colour(in, "color    ", g->appearance);
    for (const dotText* t = g->texts; t; t = t->next) {
      // Texts without markup are passed over before their anchor is followed.
      if (!t->markup) continue;
      const dotPoint* a = t->anchor->point;
      dpgPrint("%*ctext {\n", in, ' ');
      dpgPrint("%*cpoint  : %0.7g, %0.7g, %0.7g\n", in + 2, ' ', double(a->x), double(a->y),
               double(a->z));
      dpgPrint("%*caxisX  : %0.7g, %0.7g, %0.7g\n", in + 2, ' ', double(t->dir[0]),
               double(t->dir[1]), double(t->dir[2]));
      dpgPrint("%*caxisY  : %0.7g, %0.7g, %0.7g\n", in + 2, ' ', double(t->up[0]), double(t->up[1]),
               double(t->up[2]));
      // One call writes both the text line and the closing brace of the block, hence the two
      // indent widths among the arguments.
      dpgPrint("%*ctext   : \"%s\"\n%*c}\n", in + 2, ' ', t->markup, in, ' ');
    }
    for (const dotTriangle* t = g->triangles; t; t = t->next) {
      dpgPrint("%*ctriangle :", in, ' ');
      for (const dotCoord* c : t->c) Point7(c);
      dpgPrint("\n");
    }
    for (const dotLine* l = g->lines; l; l = l->next) {
      dpgPrint("%*cline     :", in, ' ');
      Point7(l->c[0]);
      Point7(l->c[1]);
      dpgPrint("\n");
    }
    // Marks appear in the output under the label "point".
    for (const dotMark* m = g->marks; m; m = m->next) {
      dpgPrint("%*cpoint    :", in, ' ');
      Point7(m->c);
      dpgPrint("\n");
    }
    dpgPrint("%*c}\n", w + 2, ' ');
  }
  dpgPrint("%*c}\n", w, ' ');
}

namespace {

// Finds the first level of the given kind whose near distance is exactly 0; levels of that kind
// starting farther out are not considered. Null when the markup has no polyform or no level
// matches.
const dotLod* MarkupLod(const dglMarkup* m, uint8_t kind) {
  if (!m->polyform) return nullptr;
  for (const dotLod* l = m->polyform->levels; l; l = l->next)
    if (l->kind == kind && l->nearDist == 0) return l;
  return nullptr;
}

// A missing level and a level without groups both print nothing, so no empty block appears.
void LodBlock(const dglMarkup* m, uint8_t kind, const char* name, int w) {
  const dotLod* l = MarkupLod(m, kind);
  if (l && l->groups) dglLodDump(name, l, w);
}

}  // namespace

// The kind word packs several fields: the type, the draw mode, the placement and a bit telling
// whether the point is valid. Each is masked out separately. The draw mode decides which position
// data and mesh levels are printed; leaders and attributes follow for the known modes.
void dglMarkupDump(const dglMarkup* markup, int w) {
  static const char* const kTypes[] = {
      "note",          "balloon",         "setDatum",          "symbol",
      "surfaceFinish", "tolerance",       "dimension",         "datumPlaneLabel",
      "datumCurveLabel", "datumPointLabel", "datumAxisLabel",  "datumCsysLabel",
      "datumCosmeticLabel", "machinedSurfaceFinish", "unmachinedSurfaceFinish"};
  dglDumpFlags();
  const int in = w + 2;
  const uint32_t type = markup->kind & kDglMarkupTypeMask;
  dpgPrint("\n%*cmarkup {\n", w, ' ');
  // The table holds 15 names, 0 to 14; the literal bound has to be raised together with it.
  dpgPrint("%*ctype       : %s\n", in, ' ', type < 15 ? kTypes[type] : "UNKNOWN");
  // Consulted for planar and screen markups; a floating one prints its point regardless.
  const bool valid = markup->kind & kDglMarkupPointValid;
  switch (markup->kind & kDglMarkupDrawMask) {
    case kDglMarkupFloating:
      dpgPrint("%*cdrawType   : floating\n", in, ' ');
      Triple(in, "point      ", markup->point);
      // Mask first, then shift, so that neighbouring fields of the kind word do not leak into the
      // number.
      dpgPrint("%*cplacement  : %d\n", in, ' ',
               int((markup->kind & kDglMarkupPlacementMask) >> kDglMarkupPlacementShift));
      if (markup->text) dpgPrint("%*ctext       : \"%s\"\n", in, ' ', markup->text);
      break;
    case kDglMarkupPlanar: {
      dpgPrint("%*cdrawType   : planar\n", in, ' ');
      const dotLod* leaders = MarkupLod(markup, kDglLeaderLod);
      // The reference point of the leader level is printed when it has one. With a valid markup
      // point as well, the block holds two point lines: the reference first, then the markup's
      // own.
      if (leaders && leaders->hasRef) {
        const double n[3] = {leaders->ref[0], leaders->ref[1], leaders->ref[2]};
        Triple(in, "point      ", n);
      }
      if (valid) Triple(in, "point      ", markup->point);
      LodBlock(markup, kDglTextLod, "textLod", in);
      LodBlock(markup, kDglLeaderLod, "leaderLod", in);
      break;
    }
    case kDglMarkupPlacement:
      dpgPrint("%*cdrawType   : placement\n", in, ' ');
      break;
    case kDglMarkupScreen:
      dpgPrint("%*cdrawType   : screen\n", in, ' ');
      if (valid) Triple(in, "point      ", markup->point);
      LodBlock(markup, kDglTextLod, "textLod", in);
      break;
    default:
      dpgError(1, 1, "Unknown Markup draw type - %x\n", markup->kind);
      return;
  }
  for (int32_t i = 0; i < markup->leaderCount; ++i) {
    const dglLeader& l = markup->leaders[i];
    const int li = w + 4;
    dpgPrint("%*cleader {\n", in, ' ');
    dpgPrint("%*ctype       : %s\n", li, ' ', l.type == kDglLeaderCurve ? "curve" : "standard");
    dpgPrint("%*cend0Type   : %d\n", li, ' ', l.end0Type);
    dpgPrint("%*cend1Type   : %d\n", li, ' ', l.end1Type);
    // The length factor counts in 64ths: size 2 with factor 96 prints 3, 2, while factor 64 gives
    // two equal numbers. A size of 0 drops the line.
    if (l.endSize != 0)
      dpgPrint("%*cendSize    : %g, %g\n", li, ' ', double(l.endSize) * l.endLengthFactor / 64,
               double(l.endSize));
    Colour(li, "color      ", l.appearance);
    // The leader type selects the geometry: a curve leader prints its curve and ignores the point
    // list, others print the points, stored as flat x, y, z triples.
    if (l.type == kDglLeaderCurve) {
      dglCurveDump(l.curve, "curve", li);
    } else {
      dpgPrint("%*cpointCount : %d\n", li, ' ', l.pointCount);
      for (int32_t j = 0; j < l.pointCount; ++j) {
        const double* p = l.points + 3 * j;
        dpgPrint("%*c[%d] { %0.16g, %0.16g, %0.16g }\n", w + 6, ' ', j, p[0], p[1], p[2]);
      }
    }
    dpgPrint("%*c}\n", in, ' ');
  }
  if (markup->attributes.count) dglAttributesDump(&markup->attributes, in);
  dpgPrint("%*c}\n", w, ' ');
}

// Datums have no nested geometry, so they print their vectors, an optional colour and any
// attributes. The leading line feed sets each block apart from the one before.
void dglDatumPointDump(const dglDatumPoint* datum, int w) {
  dglDumpFlags();
  dpgPrint("\n%*cdatumPoint {\n", w, ' ');
  Triple(w + 2, "point      ", datum->point);
  Colour(w + 2, "color      ", datum->appearance);
  if (datum->attributes.count) dglAttributesDump(&datum->attributes, w + 2);
  dpgPrint("%*c}\n", w, ' ');
}

void dglDatumAxisDump(const dglDatumAxis* datum, int w) {
  dglDumpFlags();
  dpgPrint("\n%*cdatumAxis {\n", w, ' ');
  Triple(w + 2, "point      ", datum->point);
  Triple(w + 2, "axis       ", datum->axis);
  Colour(w + 2, "color      ", datum->appearance);
  if (datum->attributes.count) dglAttributesDump(&datum->attributes, w + 2);
  dpgPrint("%*c}\n", w, ' ');
}

// Prints the X and Z axes; there is no line for Y, so a reader of the dump has to derive it.
void dglDatumCsysDump(const dglDatumCsys* datum, int w) {
  dglDumpFlags();
  dpgPrint("\n%*cdatumCsys {\n", w, ' ');
  Triple(w + 2, "point      ", datum->point);
  Triple(w + 2, "axisX      ", datum->axisX);
  Triple(w + 2, "axisZ      ", datum->axisZ);
  Colour(w + 2, "color      ", datum->appearance);
  if (datum->attributes.count) dglAttributesDump(&datum->attributes, w + 2);
  dpgPrint("%*c}\n", w, ' ');
}
