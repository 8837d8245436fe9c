// dol6geometry.h: sections 3 and 4 of OL v6-v8 files: loops of coedges,
// 3D curves, parameter-space curves and surfaces.
//
// Section 4 holds the same records as section 3 with 64-bit reals; a file
// has one of them and the reader prefers section 4. Every record gets the
// next number of its kind; the coedges, composites and swept surfaces name
// edges, pscurves and curves by number, resolved by the fix-up
// (dol6fixup.h). Curves and surfaces become the kernel's records through
// its constructors, from the fields exactly as the file gives them: axes
// carry their radii in their lengths, NURBS control points are (x, y, z, w)
// as the kernel keeps them.
#pragma once

struct dol6Reader;
struct dglCurve;
struct dglSurface;

// Reads section 3 or 4 after dol6BeginSection, with the real width of the
// section. 0 or -1.
int dol6ReadGeometrySection(dol6Reader* r);

// One geometry of a curve, pscurve or surface record, introduced by the
// enumeration field `keyword` (the primary or the secondary token). The
// geometry in `out`, or null when the type is none or the geometry could
// not be built (a count of 0 or less, a reversed range). 0, or -1 when the
// read must stop (a field could not be read, an unknown type).
int dol6ReadCurveGeometry(dol6Reader* r, int keyword, dglCurve** out);
int dol6ReadPSCurveGeometry(dol6Reader* r, int keyword, dglCurve** out);
int dol6ReadSurfaceGeometry(dol6Reader* r, int keyword, dglSurface** out);
