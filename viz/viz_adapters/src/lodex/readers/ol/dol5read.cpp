// dol5read.cpp: the OL version 5 token stream and its section directory.
#include "viz/viz_adapters/src/lodex/readers/ol/dol5read.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dfu/dfufile.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpghash.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbox.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfaceprep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfind.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace {

// The text buffer of names in the stream.
constexpr int kTextMax = 32;
// Buckets of a section's table of faces by id.
constexpr int kFaceBuckets = 511;
// Lists are grown as they are read, so a count the stream does not hold
// fails at its end instead of allocating it first.
constexpr int32_t kReserveMax = 4096;
// The reader's section kinds: the plain stream, and sections of a directory.
constexpr int kPlain = 4;
constexpr int kDirectory = 5;
// The largest angle a conic's range may name.
constexpr double kAngleMax = 1e6;
// Surface flags given to a face's secondary surface.
constexpr uint32_t kSecondaryFlags = 0x10 | 0x40;
// Output flags: analytic geometry.
constexpr uint32_t kOutputAnalytical = 0x20;

enum FaceState { kNoFace, kOpenFace, kFaceWithSurface };

struct OL5_Reader {
  dvfFile* conversion;
  dvfAssembly* node;
  dfuFile* file;
  const char* path;
  dvfShape* shape;
  double scale = 1;  // metres per file unit when not 1

  float colour[3] = {0, 0, 0};
  bool colourSet = false;
  dappAppearance* appearance = nullptr;  // of the current colour, made when asked for

  dvfBody* body = nullptr;
  dglShell* shell = nullptr;
  dglFace* face = nullptr;
  FaceState faceState = kNoFace;
  dglLoop* loop = nullptr;

  std::vector<float> positions;     // x, y, z of the vertex array
  std::vector<dotCoord*> vertices;  // the records made from it
  dotGroup* group = nullptr;

  int kind = kPlain;
  bool fixPlanes = false;  // the recipe's "fixTORVAPlanes"
  int entry = 0;           // the directory entry being read, 0 in a plain file
  dpgHash* faces = nullptr;  // directory sections: faces by id

  ~OL5_Reader() {
    if (loop) dglLoopFree(loop);
    if (faces) dpgHashFree(faces);
    if (file) dfuFileClose(file);
  }
};

// A record that could not be read whole: when the file ended in it, the
// file was cut short there.
int OL5_ReadFailure(OL5_Reader* r) {
  dfuFileNoteEnd(r->file);
  return dpgError(11108, 1, "Read failure at point %ld in section %d of file [%s]\n", dfuFileTell(r->file), r->entry,
                  r->path);
}

int OL5_Ints(OL5_Reader* r, int n, int32_t* out) { return dfuFileRead(r->file, n, 4, out) < 0 ? OL5_ReadFailure(r) : 0; }
int OL5_Floats(OL5_Reader* r, int n, float* out) {
  return dfuFileRead(r->file, n, 4, out) < 0 ? OL5_ReadFailure(r) : 0;
}
int OL5_Skip(OL5_Reader* r, long n) { return dfuFileSkip(r->file, n) < 0 ? OL5_ReadFailure(r) : 0; }
int OL5_SkipBlock(OL5_Reader* r) {
  int32_t n;
  if (OL5_Ints(r, 1, &n) < 0) return -1;
  return n < 0 ? OL5_ReadFailure(r) : OL5_Skip(r, n);
}
// A count of items that must be there.
int OL5_Count(OL5_Reader* r, int32_t* n) {
  if (OL5_Ints(r, 1, n) < 0) return -1;
  return *n < 0 ? OL5_ReadFailure(r) : 0;
}

// Three floats as doubles, scaled when they are a length.
int OL5_Vector(OL5_Reader* r, double out[3], bool length) {
  float f[3];
  if (OL5_Floats(r, 3, f) < 0) return -1;
  for (int k = 0; k < 3; ++k) out[k] = length ? f[k] * r->scale : f[k];
  return 0;
}
int OL5_Real(OL5_Reader* r, double* out, bool length) {
  float f;
  if (OL5_Floats(r, 1, &f) < 0) return -1;
  *out = length ? f * r->scale : f;
  return 0;
}

int OL5_Text(OL5_Reader* r, char out[kTextMax]) {
  int32_t n;
  if (OL5_Count(r, &n) < 0) return -1;
  const int32_t kept = std::min(n, kTextMax - 1);
  if (n >= kTextMax) dpgWarning(1, "dol5ShapeFileReadString buffer too small (%d,%d)\n", kTextMax, n);
  if (dfuFileRead(r->file, kept, 1, out) < 0 || OL5_Skip(r, n - kept) < 0) return OL5_ReadFailure(r);
  out[kept] = '\0';
  return 0;
}

int OL5_Echo(OL5_Reader* r, int want) {
  const int b = dfuFileGetc(r->file);
  return b == want ? 0 : OL5_ReadFailure(r);
}

// ---- bodies, appearances, faces -----------------------------------------------

void OL5_SelectBody(OL5_Reader* r, uint8_t kind) {
  dvfAttributeList none{};
  r->body = dvfShapeGetCreateBody(r->shape, kind, 0, &none);
  dglRegion* region = r->body->regions ? r->body->regions : dvfBodyGetCreateRegion(r->body, 0);
  if (!region->shells) dglRegionAddShell(region, dglShellCreate());
  r->shell = region->shells;
}

dappAppearance* OL5_Appearance(OL5_Reader* r) {
  if (!r->colourSet || !r->conversion) return nullptr;
  if (!r->appearance) r->appearance = dappFileGetCreateAppearanceFromColor(r->conversion->appearances, r->colour);
  return r->appearance;
}

dglFace* OL5_NewFace(OL5_Reader* r) {
  dglFace* f = dglFaceCreate();
  f->appearance = OL5_Appearance(r);
  dglShellAddFace(r->shell, f);
  return f;
}

// Some writers give a planar face a NURBS surface beside its plane. When
// the NURBS form is that plane (its corners lie on the plane as far apart
// as they are on it, within parameter spans of the same order), the plane
// becomes the face's surface, bounded by the box of its outer and
// unlabelled loops, and the NURBS form goes: the face is then tessellated
// and checked as the plane it is. False when the face is left as it was.
bool OL5_FixPlane(dglFace* f) {
  dglSurface* nurbs = f->surface;
  dglSurface* plane = f->secondarySurface;
  if (!nurbs || !plane || nurbs->type != DGL_SURFACE_NURB || plane->type != DGL_SURFACE_PLANE) return false;
  double u[2], v[2];
  dglSurfaceGetRanges(nurbs, u, v);
  const double corner[2][2] = {{u[0], v[0]}, {u[1], v[1]}};
  double onNurbs[2][3], onPlane[2][3], st[2][2];
  for (int k = 0; k < 2; ++k)
    if (dglSurfaceGetPoint(nurbs, corner[k], onNurbs[k]) < 0 ||
        dglSurfaceFindPoint(plane, nullptr, onNurbs[k], st[k], onPlane[k], nullptr, nullptr) < 0)
      return false;
  double a = 0, b = 0;
  for (int i = 0; i < 3; ++i) {
    a += (onNurbs[1][i] - onNurbs[0][i]) * (onNurbs[1][i] - onNurbs[0][i]);
    b += (onPlane[1][i] - onPlane[0][i]) * (onPlane[1][i] - onPlane[0][i]);
  }
  if (!(std::fabs(a - b) <= 1e-4 * std::max(a, b))) return false;
  if (!(u[1] - u[0] < 2 * std::fabs(st[1][0] - st[0][0]) && v[1] - v[0] < 2 * std::fabs(st[1][1] - st[0][1])))
    return false;
  if (dglFaceSwapSurfaces(f) < 0) return false;
  double box[6];
  dglBoxSetEmpty(box);
  for (const dglLoop* l = f->loops; l; l = l->next)
    if (l->type == DGL_LOOP_OUTER || l->type == DGL_LOOP_UNKNOWN)
      for (const dglCoedge* c = l->coedges; c; c = c->next)
        if (c->primaryPSCurve) dglCurveExtendBox(c->primaryPSCurve, 0, box);
  if (!dglBoxIsEmpty(box)) {
    const double su[2] = {box[0], box[3]}, sv[2] = {box[1], box[4]};
    dglSurfaceSetRanges(f->surface, su, sv);
  }
  f->surface->flags &= ~kSecondaryFlags;
  dglFaceDropSecondarySurface(f);
  return true;
}

// The face's surfaces and loops made ready once the face ends.
void OL5_EndFace(OL5_Reader* r) {
  dglFace* f = r->face;
  if (f && r->faceState == kFaceWithSurface) {
    dglSurface* s2 = f->secondarySurface;
    if (s2 && (!f->surface || (s2->type == DGL_SURFACE_NURB && f->surface->type != DGL_SURFACE_NURB))) {
      // The surfaces only: the loops' curves lie on the NURBS form.
      std::swap(f->surface, f->secondarySurface);
    }
    bool outer = false;
    for (dglLoop* l = f->loops; l; l = l->next) outer |= l->type == DGL_LOOP_OUTER;
    if (outer)
      for (dglLoop* l = f->loops; l; l = l->next)
        if (l->type == DGL_LOOP_UNKNOWN) l->type = DGL_LOOP_INNER;
    if (f->secondarySurface) {
      f->secondarySurface->flags |= kSecondaryFlags;
      // The boundary is carried across to the other form as well.
      dglFaceMakeSecondaryPSCurves(f);
      if (r->fixPlanes) OL5_FixPlane(f);
    }
  }
  r->face = nullptr;
  r->faceState = kNoFace;
}

// ---- surfaces --------------------------------------------------------------------

// The trailer every surface shares: sense, ranges and the echo of its token.
int OL5_SurfaceTrailer(OL5_Reader* r, dglSurface* s, int echo) {
  int32_t sense;
  float range[4];
  if (OL5_Ints(r, 1, &sense) < 0 || OL5_Floats(r, 4, range) < 0 || OL5_Echo(r, echo) < 0) {
    dglSurfaceFree(s);
    return -1;
  }
  const double u[2] = {range[0], range[2]}, v[2] = {range[1], range[3]};
  dglSurfaceSetRanges(s, u, v);
  if (sense < 0) dglSurfaceReverse(s);
  if (!r->face) r->face = OL5_NewFace(r);
  if (!r->face->surface) dglFaceSetSurface(r->face, s);
  else dglFaceSetSecondarySurface(r->face, s);
  r->faceState = kFaceWithSurface;
  return 0;
}

int OL5_Quadric(OL5_Reader* r, int token) {
  double axis[3], ref[3], origin[3], radius = 0, other = 0;
  if (OL5_Vector(r, axis, false) < 0 || OL5_Vector(r, ref, false) < 0 || OL5_Vector(r, origin, true) < 0) return -1;
  if (token != DOL5_TAG_PLANE && OL5_Real(r, &radius, true) < 0) return -1;
  const bool twoRadii = token == DOL5_TAG_CONE || token == DOL5_TAG_TORUS;
  if (twoRadii && OL5_Real(r, &other, token == DOL5_TAG_TORUS) < 0) return -1;
  dglSurface* s = nullptr;
  switch (token) {
    case DOL5_TAG_PLANE: s = dglSurfaceCreatePlane(origin, ref, nullptr, axis); break;
    case DOL5_TAG_CYLINDER: s = dglSurfaceCreateCylinder(origin, ref, nullptr, axis, radius, 1); break;
    case DOL5_TAG_CONE: {
      // The radius grows along the axis by the half angle: radius r at
      // v = 0, 2r one height r / tan(a) further on.
      const double t = std::tan(other);
      if (!(std::fabs(t) > 0) || !std::isfinite(t)) return OL5_ReadFailure(r);
      s = dglSurfaceCreateCone(origin, ref, nullptr, axis, radius, radius / t, 1, 2);
      break;
    }
    case DOL5_TAG_SPHERE: s = dglSurfaceCreateSphere(origin, ref, nullptr, axis, radius); break;
    default: s = dglSurfaceCreateTorus(origin, ref, nullptr, axis, radius, ref, axis, nullptr, other); break;
  }
  // Each quadric echoes its own token, in the same order.
  return OL5_SurfaceTrailer(r, s, DOL5_TAG_PLANE_ECHO + token - DOL5_TAG_PLANE);
}

// Knots as read, then control points of `dims` coordinates (and a weight
// when rational) into (x, y, z, w) with lengths scaled.
int OL5_Knots(OL5_Reader* r, std::vector<double>* knots) {
  int32_t n;
  if (OL5_Count(r, &n) < 0) return -1;
  knots->reserve(static_cast<size_t>(std::min(n, kReserveMax)));
  for (int32_t i = 0; i < n; ++i) {
    double k;
    if (OL5_Real(r, &k, false) < 0) return -1;
    knots->push_back(k);
  }
  return 0;
}

int OL5_Points(OL5_Reader* r, int32_t n, int dims, bool rational, bool length, std::vector<double>* out,
               bool* finite) {
  out->reserve(static_cast<size_t>(std::min(n, kReserveMax)) * 4);
  for (int32_t i = 0; i < n; ++i) {
    float p[4] = {0, 0, 0, 1};
    if (OL5_Floats(r, dims + (rational ? 1 : 0), p) < 0) return -1;
    if (!rational) p[dims] = 1;
    else if (dims == 2) p[3] = p[2], p[2] = 0;
    for (int k = 0; k < 4; ++k)
      if (!std::isfinite(p[k])) *finite = false;
    for (int k = 0; k < 3; ++k) out->push_back(length ? p[k] * r->scale : p[k]);
    out->push_back(p[3]);
  }
  return 0;
}

int OL5_NurbSurface(OL5_Reader* r) {
  int32_t head[3];
  std::vector<double> ku, kv, points;
  int32_t counts[2];
  bool finite = true;
  if (OL5_Ints(r, 3, head) < 0 || OL5_Knots(r, &ku) < 0 || OL5_Knots(r, &kv) < 0 || OL5_Ints(r, 2, counts) < 0)
    return -1;
  if (counts[0] < 0 || counts[1] < 0 || static_cast<int64_t>(counts[0]) * counts[1] > INT32_MAX / 4)
    return OL5_ReadFailure(r);
  if (OL5_Points(r, counts[0] * counts[1], 3, head[2] != 0, true, &points, &finite) < 0) return -1;
  dnrbSurface* n = nullptr;
  // Without knots or points the library would hand back an empty record.
  if (finite && head[0] >= 0 && head[1] >= 0 && head[0] < INT32_MAX && head[1] < INT32_MAX && !ku.empty() &&
      !kv.empty() && !points.empty())
    n = dnrbSurfaceCreate(head[0] + 1, static_cast<int>(ku.size()), ku.data(), head[1] + 1, static_cast<int>(kv.size()),
                          kv.data(), counts[0], counts[1], points.data(), head[2] ? 1 : 0, 0);
  if (!n) return dpgError(11109, 1, "Failed to create a dnurb surface\n");
  return OL5_SurfaceTrailer(r, dglSurfaceCreateNurb(n), DOL5_TAG_NURBS_SURFACE_ECHO);
}

// ---- edges and curves ---------------------------------------------------------------

// The trailer every edge shares: the end points fix the curve's range and
// direction, then the edge goes to the face's edges or to the wireframe.
int OL5_EdgeTrailer(OL5_Reader* r, dglCurve* c, int echo) {
  int32_t unused;
  double a[3], b[3];
  if (OL5_Ints(r, 1, &unused) < 0 || OL5_Vector(r, a, true) < 0 || OL5_Vector(r, b, true) < 0 ||
      OL5_Echo(r, echo) < 0) {
    dglCurveFree(c);
    return -1;
  }
  double ta, tb, point[3];
  if (dglCurveFindPoint(c, nullptr, a, &ta, point) < 0 || dglCurveFindPoint(c, nullptr, b, &tb, point) < 0) {
    dpgError(11110, 1, "Failed to find curve end points\n");
    dglCurveFree(c);
    return 0;
  }
  if (tb < ta) {
    dglCurveReverse(c);
    std::swap(ta, tb);
  }
  const double range[2] = {ta, tb};
  dglCurveSetRange(c, range);
  dglEdge* e = dglEdgeCreate(c);
  if (r->faceState != kNoFace) {
    if (!r->shell->edgeLists) dglShellAddEdgeList(r->shell, dglEdgeListCreate());
    dglEdgeListAddEdge(r->shell->edgeLists, e);
    return 0;
  }
  // A wireframe curve: in the shell's curve list of its colour.
  dappAppearance* look = OL5_Appearance(r);
  dglCurveList* list = r->shell->curveLists;
  while (list && list->appearance != look) list = list->next;
  if (!list) {
    list = dglCurveListCreate();
    list->appearance = look;
    dglShellAddCurveList(r->shell, list);
  }
  dglCurveListAddEdge(list, e);
  return 0;
}

int OL5_Conic(OL5_Reader* r, int token) {
  double x[3], y[3], centre[3], t0, t1, ra, rb = 0;
  if (OL5_Vector(r, x, false) < 0 || OL5_Vector(r, y, false) < 0 || OL5_Vector(r, centre, true) < 0 ||
      OL5_Real(r, &t0, false) < 0 || OL5_Real(r, &t1, false) < 0 || OL5_Real(r, &ra, true) < 0)
    return -1;
  if (token == DOL5_TAG_ELLIPSE_EDGE && OL5_Real(r, &rb, true) < 0) return -1;
  // Angles beyond any sensible number of turns (or no number) are no conic
  // anyone drew, and the kernel's inversions walk to them turn by turn.
  if (!(std::fabs(t0) <= kAngleMax) || !(std::fabs(t1) <= kAngleMax)) return OL5_ReadFailure(r);
  const bool circle = token == DOL5_TAG_CIRCLE_EDGE;
  dglCurve* c = circle ? dglCurveCreateCircle(centre, x, y, nullptr, ra)
                      : dglCurveCreateEllipse(centre, x, y, nullptr, ra, rb);
  const double range[2] = {t0, t1};
  if (circle) dglCurveSetRange(c, range);
  return OL5_EdgeTrailer(r, c, circle ? DOL5_TAG_CIRCLE_EDGE_ECHO : DOL5_TAG_ELLIPSE_EDGE_ECHO);
}

int OL5_LineEdge(OL5_Reader* r) {
  double a[3], b[3];
  if (OL5_Vector(r, a, true) < 0 || OL5_Vector(r, b, true) < 0) return -1;
  const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  return OL5_EdgeTrailer(r, dglCurveCreateLine(a, d), DOL5_TAG_LINE_EDGE_ECHO);
}

// A NURBS curve of `dims` coordinates: degree, rational flag, knots, points.
int OL5_Nurb(OL5_Reader* r, int dims, dnrbCurve** out, bool* finite) {
  *out = nullptr;
  int32_t head[2], n;
  std::vector<double> knots, points;
  if (OL5_Ints(r, 2, head) < 0 || OL5_Knots(r, &knots) < 0 || OL5_Count(r, &n) < 0 ||
      OL5_Points(r, n, dims, head[1] != 0, dims == 3, &points, finite) < 0)
    return -1;
  if (*finite && head[0] >= 0 && head[0] < INT32_MAX && !knots.empty() && n > 0)
    *out = dnrbCurveCreate(head[0] + 1, static_cast<int>(knots.size()), knots.data(), n, points.data(),
                           head[1] ? 1 : 0, 0);
  return 0;
}

int OL5_NurbEdge(OL5_Reader* r) {
  dnrbCurve* n;
  bool finite = true;
  if (OL5_Nurb(r, 3, &n, &finite) < 0) return -1;
  if (!n) return dpgError(11111, 1, "Failed to create a dnurb curve\n");
  return OL5_EdgeTrailer(r, dglCurveCreateNurb(n), DOL5_TAG_NURBS_EDGE_ECHO);
}

// A parameter-space curve of the loop: a coedge appended to it.
void OL5_AddCoedge(OL5_Reader* r, dglCurve* ps, double t0, double t1) {
  if (t1 < t0) {
    dglCurveReverse(ps);
    std::swap(t0, t1);
  }
  const double range[2] = {t0, t1};
  dglCurveSetRange(ps, range);
  if (!r->loop) r->loop = dglLoopCreate();
  dglLoopAddCoedge(r->loop, dglCoedgeCreateOnEdge(nullptr, 1, ps));
}

int OL5_NurbPSCurve(OL5_Reader* r) {
  dnrbCurve* n;
  bool finite = true;
  float t[2];
  if (OL5_Nurb(r, 2, &n, &finite) < 0 || OL5_Floats(r, 2, t) < 0 || OL5_Echo(r, DOL5_TAG_PS_NURBS_ECHO) < 0) {
    if (n) dnrbCurveFree(n);
    return -1;
  }
  if (!n) {
    dpgWarning(2, "Failed to create a dnurb PS curve (%d)\n", finite ? 0 : 1);
    return 0;
  }
  OL5_AddCoedge(r, dglCurveCreateNurb(n), t[0], t[1]);
  return 0;
}

int OL5_PSPolyline(OL5_Reader* r) {
  int32_t rational, n;
  std::vector<double> points;
  bool finite = true;
  if (OL5_Ints(r, 1, &rational) < 0 || OL5_Count(r, &n) < 0 ||
      OL5_Points(r, n, 2, rational != 0, false, &points, &finite) < 0 || OL5_Echo(r, DOL5_TAG_PS_POLYLINE_ECHO) < 0)
    return -1;
  // Degree 1 through the points, uniform knots over 0 to 1.
  dnrbCurve* c = nullptr;
  if (finite && n >= 2) {
    std::vector<double> knots = {0};
    for (int32_t i = 0; i < n; ++i) knots.push_back(static_cast<double>(i) / (n - 1));
    knots.push_back(1);
    c = dnrbCurveCreate(2, n + 2, knots.data(), n, points.data(), rational ? 1 : 0, 0);
  }
  if (!c) {
    dpgWarning(2, "Failed to create a dnurb PSString curve\n");
    return 0;
  }
  OL5_AddCoedge(r, dglCurveCreateNurb(c), 0, 1);
  return 0;
}

// ---- tessellations ----------------------------------------------------------------

int OL5_BeginTessellation(OL5_Reader* r) {
  if (r->kind == kDirectory && OL5_Skip(r, 4) < 0) return -1;
  dappAppearance* look = OL5_Appearance(r);
  if (!r->face) r->face = OL5_NewFace(r);
  if (!r->face->polyform) {
    dotPolyform* p = dotPolyformCreate();
    dotOctreeAddPolyform(r->shape->octree, p);
    r->face->polyform = p;
  }
  dotLod* level = dotPolyformGetCreateLod(r->face->polyform, 0, -1, nullptr);
  r->group = dotLodGetCreateGroup(level, look, 1);
  return 0;
}

int OL5_Positions(OL5_Reader* r) {
  int32_t n;
  if (OL5_Ints(r, 1, &n) < 0) return -1;
  r->positions.clear();
  r->vertices.clear();
  for (int32_t i = 0; i < n; ++i) {
    double p[3];
    if (OL5_Vector(r, p, true) < 0) return -1;
    for (double v : p) r->positions.push_back(static_cast<float>(v));
  }
  return 0;
}

int OL5_Normals(OL5_Reader* r) {
  int32_t m;
  if (OL5_Ints(r, 1, &m) < 0) return -1;
  const int32_t n = static_cast<int32_t>(r->positions.size() / 3);
  if (m != n) return dpgError(11112, 1, "Vertex array and normal array lengths differ (%d,%d)\n", n, m);
  r->vertices.clear();
  for (int32_t i = 0; i < n; ++i) {
    float normal[3];
    if (OL5_Floats(r, 3, normal) < 0) return -1;
    r->vertices.push_back(
        dotOctreeGetCreateCoord(r->shape->octree, kDotAttrNormal, &r->positions[3 * static_cast<size_t>(i)], normal,
                                nullptr, nullptr));
  }
  return 0;
}

// Triangles name vertex records; positions given without normals become
// records of their own the first time a triangle needs them.
dotCoord* OL5_Vertex(OL5_Reader* r, int32_t index) {
  const int32_t n = static_cast<int32_t>(r->positions.size() / 3);
  if (index < 0 || index >= n) return nullptr;
  if (r->vertices.size() != static_cast<size_t>(n)) {
    r->vertices.clear();
    for (int32_t i = 0; i < n; ++i)
      r->vertices.push_back(dotOctreeGetCreateCoord(r->shape->octree, 0, &r->positions[3 * static_cast<size_t>(i)],
                                                    nullptr, nullptr, nullptr));
  }
  return r->vertices[static_cast<size_t>(index)];
}

int OL5_Indexes(OL5_Reader* r, int32_t n, std::vector<dotCoord*>* out) {
  out->reserve(static_cast<size_t>(std::min(n, kReserveMax)));
  for (int32_t i = 0; i < n; ++i) {
    int32_t index;
    if (OL5_Ints(r, 1, &index) < 0) return -1;
    dotCoord* c = OL5_Vertex(r, index);
    if (!c) return OL5_ReadFailure(r);
    out->push_back(c);
  }
  return 0;
}

int OL5_Triangles(OL5_Reader* r, int token) {
  int32_t n;
  if (OL5_Count(r, &n) < 0) return -1;
  if (token == DOL5_TAG_TRIANGLES && n > INT32_MAX / 3) return OL5_ReadFailure(r);
  std::vector<dotCoord*> c;
  if (OL5_Indexes(r, token == DOL5_TAG_TRIANGLES ? 3 * n : n, &c) < 0) return -1;
  if (!r->group) return OL5_ReadFailure(r);  // no tessellation begun
  dotOctree* octree = r->shape->octree;
  const int32_t count = static_cast<int32_t>(c.size());
  switch (token) {
    case DOL5_TAG_TRIANGLES:
      for (int32_t i = 0; i + 2 < count; i += 3) dotGroupAddTriangle(octree, r->group, c[i + 2], c[i + 1], c[i]);
      break;
    case DOL5_TAG_TRIANGLE_LIST:
      for (int32_t i = 0; i + 2 < count; i += 3) dotGroupAddTriangle(octree, r->group, c[i], c[i + 1], c[i + 2]);
      break;
    case DOL5_TAG_TRIANGLE_FAN:
      if (count > 2) dotGroupAddTrifan(octree, r->group, count, c.data());
      break;
    default:
      if (count > 2) dotGroupAddTristrip(octree, r->group, count, c.data());
      break;
  }
  return 0;
}

// ---- the token loop ---------------------------------------------------------------

// The byte after an end of markup: zeros before the next token are skipped.
int OL5_AfterMarkup(OL5_Reader* r) {
  const int b = dfuFileGetc(r->file);
  if (b < 0) return 0;
  if (b != 0) return dfuFileUngetc(r->file, b) < 0 ? OL5_ReadFailure(r) : 1;
  dpgWarning(3, "Skipping extra 0's after OLENDMARKUP\n");
  return dfuFileGetc(r->file) < 0 || dfuFileGetc(r->file) < 0 ? 0 : 1;
}

// One token and its data: 1 to go on, 0 at the end, -1 on failure.
int OL5_Token(OL5_Reader* r) {
  const int token = dfuFileGetc(r->file);
  // The stream ends where no token comes, unless a directory section's
  // compressed data stopped short of its end: what it held is not all.
  if (token < 0) return dfuFileDataFailed(r->file) ? -1 : 0;
  char text[kTextMax];
  auto go = [](int status) { return status < 0 ? -1 : 1; };
  switch (token) {
    case DOL5_TAG_END: {
      // Zeros written before an end of markup are not the end.
      uint8_t next[3];
      if (dfuFileRead(r->file, 3, 1, next) == 0 && next[0] == 0 && next[1] == 0 && next[2] == DOL5_TAG_END_MARKUP_2) {
        dpgWarning(3, "Skipping extra 0's before OLENDMARKUP\n");
        return go(OL5_AfterMarkup(r));
      }
      return 0;
    }
    case DOL5_TAG_SOLID_BODY_BLOCK:
    case DOL5_TAG_SOLID_BODY_BLOCK_2:
      if (OL5_SkipBlock(r) < 0) return -1;
      OL5_SelectBody(r, 1);
      return 1;
    case DOL5_TAG_SOLID_BODY:
    case DOL5_TAG_SOLID_BODY_2: OL5_SelectBody(r, 1); return 1;
    case DOL5_TAG_DATUM_BODY:
    case DOL5_TAG_DATUM_BODY_2: OL5_SelectBody(r, 2); return 1;
    case DOL5_TAG_SURFACE_BODY_BLOCK:
      if (OL5_SkipBlock(r) < 0) return -1;
      OL5_SelectBody(r, 0);
      return 1;
    case DOL5_TAG_BODY_TYPE:
    case DOL5_TAG_BODY_TYPE_2: {
      if (OL5_Text(r, text) < 0) return -1;
      const uint8_t kind = strcasecmp(text, "solid") == 0 ? 1 : 0;
      if (!r->body || r->body->kind != kind) OL5_SelectBody(r, kind);
      return 1;
    }
    case DOL5_TAG_FACET:
      dpgPrint("OLFACET\n");
      if (dfuFileGetc(r->file) != DOL5_TAG_NORMAL) return OL5_ReadFailure(r);
      return go(OL5_Skip(r, 12));
    case DOL5_TAG_END_FACET: dpgPrint("OLENDFACET\n"); return 1;
    case DOL5_TAG_NORMAL:
      dpgWarning(1, "OLNORMAL token not implemented\n");
      return go(OL5_Skip(r, 12));
    case DOL5_TAG_SKIPPED_BLOCK:
    case DOL5_TAG_SKIPPED_BLOCK_2:
    case DOL5_TAG_VERSION: return go(OL5_SkipBlock(r));
    case DOL5_TAG_COLOUR: {
      float c[3];
      if (OL5_Floats(r, 3, c) < 0) return -1;
      if (!r->colourSet || std::memcmp(c, r->colour, sizeof c) != 0) r->appearance = nullptr;
      std::memcpy(r->colour, c, sizeof c);
      r->colourSet = true;
      return 1;
    }
    case DOL5_TAG_LINE_EDGE: return go(OL5_LineEdge(r));
    case DOL5_TAG_CIRCLE_EDGE:
    case DOL5_TAG_ELLIPSE_EDGE: return go(OL5_Conic(r, token));
    case DOL5_TAG_UNIT: {
      int32_t unit;
      if (OL5_Ints(r, 1, &unit) < 0) return -1;
      static const double kUnits[] = {0, 0.0254, 0.001, 0.01, 1};
      if (unit >= 1 && unit <= 4) r->scale = kUnits[unit];
      return 1;
    }
    case DOL5_TAG_BEGIN_TESSELLATION: return go(OL5_BeginTessellation(r));
    case DOL5_TAG_VERTICES: return go(OL5_Positions(r));
    case DOL5_TAG_NORMALS: return go(OL5_Normals(r));
    case DOL5_TAG_TRIANGLES:
    case DOL5_TAG_TRIANGLE_FAN:
    case DOL5_TAG_TRIANGLE_STRIP:
    case DOL5_TAG_TRIANGLE_LIST: return go(OL5_Triangles(r, token));
    case DOL5_TAG_END_TESSELLATION:
      if (r->faceState == kNoFace) r->face = nullptr;
      r->group = nullptr;
      return 1;
    case DOL5_TAG_SERVER_ERROR: dpgError(11113, 1, "File contains a SERVERERROR tag\n"); return -1;
    case DOL5_TAG_NURBS_EDGE: return go(OL5_NurbEdge(r));
    case DOL5_TAG_BEGIN_FACE: {
      if (r->kind == kDirectory) {
        int32_t id;
        if (OL5_Ints(r, 1, &id) < 0) return -1;
        const void* key = reinterpret_cast<const void*>(static_cast<uintptr_t>(static_cast<uint32_t>(id)));
        r->face = static_cast<dglFace*>(dpgHashGetDatum(r->faces, key));
        if (!r->face) {
          r->face = OL5_NewFace(r);
          dpgHashAddKDatum(r->faces, key, r->face);
        }
      } else if (!r->face) {
        r->face = OL5_NewFace(r);
      }
      r->faceState = kOpenFace;
      return 1;
    }
    case DOL5_TAG_END_FACE: OL5_EndFace(r); return 1;
    case DOL5_TAG_NURBS_SURFACE: return go(OL5_NurbSurface(r));
    case DOL5_TAG_BEGIN_LOOP:
    case DOL5_TAG_BEGIN_OUTER_LOOP:
      if (OL5_Skip(r, 4) < 0) return -1;
      if (r->loop) dglLoopFree(r->loop);
      r->loop = dglLoopCreate();
      if (token == DOL5_TAG_BEGIN_OUTER_LOOP) r->loop->type = DGL_LOOP_OUTER;
      return 1;
    case DOL5_TAG_END_LOOP: {
      dglLoop* l = r->loop;
      r->loop = nullptr;
      if (!l || !l->coedges || !r->face || dglFaceAddLoop(r->face, l) < 0) {
        dglLoopFree(l);
        return 1;
      }
      if (r->face->surface && !(r->face->surface->flags & kDglSurfaceReversed)) dglLoopReverse(l);
      return 1;
    }
    case DOL5_TAG_PLANE:
    case DOL5_TAG_CYLINDER:
    case DOL5_TAG_CONE:
    case DOL5_TAG_SPHERE:
    case DOL5_TAG_TORUS: return go(OL5_Quadric(r, token));
    case DOL5_TAG_PS_NURBS: return go(OL5_NurbPSCurve(r));
    case DOL5_TAG_PS_POLYLINE: return go(OL5_PSPolyline(r));
    case DOL5_TAG_SKIPPED_WORD:
    case DOL5_TAG_SKIPPED_WORD_2:
    case DOL5_TAG_SKIPPED_WORD_3: return go(OL5_Skip(r, 4));
    case DOL5_TAG_SKIPPED_RECORD: return go(OL5_Skip(r, 28));
    case DOL5_TAG_POINT_LIST:
    case DOL5_TAG_POINT_LIST_2:
    case DOL5_TAG_POINT_LIST_3: {
      int32_t n;
      if (OL5_Skip(r, 12) < 0 || OL5_Count(r, &n) < 0) return -1;
      return go(OL5_Skip(r, 12L * n));
    }
    case DOL5_TAG_FRAMED_BLOCK:
    case DOL5_TAG_FRAMED_BLOCK_2: return go(OL5_Skip(r, 24) < 0 || OL5_SkipBlock(r) < 0 ? -1 : OL5_Skip(r, 40));
    case DOL5_TAG_TRAILED_BLOCK: return go(OL5_SkipBlock(r) < 0 ? -1 : OL5_Skip(r, 12));
    case DOL5_TAG_END_MARKUP:
    case DOL5_TAG_END_MARKUP_2: return go(OL5_AfterMarkup(r));
    case DOL5_TAG_IGNORED:
    case DOL5_TAG_IGNORED_2: return 1;
    case DOL5_TAG_DATUM_POINT: {
      double p[3];
      if (OL5_Vector(r, p, true) < 0) return -1;
      dvfReaderState state{};
      state.kind = r->body->kind;
      state.appearance = OL5_Appearance(r);
      state.conversion = r->conversion;
      dvfReaderAddDatumPoint(&state, r->node, dglDatumPointCreate(p));
      return 1;
    }
    default:
      dpgError(11114, 1, "Got unrecognised token %d at point %ld in section %d of file [%s]\n", token,
               dfuFileTell(r->file) - 1, r->entry, r->path);
      return -1;
  }
}

int OL5_Stream(OL5_Reader* r) {
  for (;;) {
    const int status = OL5_Token(r);
    if (status <= 0) return status;
  }
}

// The common opening: the node takes a new shape, the byte order comes
// from the first byte, the solid body is current.
int OL5_Open(OL5_Reader* r, dvfFile* conversion, dvfAssembly* node, const char* path) {
  r->conversion = conversion;
  r->node = node;
  r->path = path ? path : "";
  if (node->shape) return dpgError(11115, 1, "dol5ShapeRead: Assembly must not have a shape\n");
  r->file = dfuFileReadOpen(path, nullptr, 0);
  if (!r->file) return dpgError(11116, 1, "Failed to open ol file [%s]\n", r->path);
  const int order = dfuFileGetc(r->file);
  if (order != 254 && order != 255) return dpgError(11117, 1, "Failed to read DOL5_ file endian flag - file [%s]\n", r->path);
  dfuFileSetByteOrder(r->file, order == 254);
  r->shape = dvfAssemblyCreateShape(node);
  OL5_SelectBody(r, 1);
  dregNode* adapter = conversion && conversion->recipe ? conversion->recipe->adapter : nullptr;
  r->fixPlanes = drcpNodeGetInt(adapter, "fixTORVAPlanes", 0) != 0;
  return 0;
}

// Faces and curve lists were put first as they came: back to file order.
int OL5_Finish(OL5_Reader* r, int status) {
  if (r->shape) dvfShapeReverseShellLists(r->shape);
  return status < 0 ? -1 : 0;
}

int OL5_Section(OL5_Reader* r, int32_t start, int32_t end) {
  if (end <= start) return 0;
  if (dfuFileReadReopen(r->file, true, start, end - start) < 0)
    return dpgError(11118, 1, "dfuFileReadReopen failed for section %d of file [%s]\n", r->entry, r->path);
  r->face = nullptr;
  r->faceState = kNoFace;
  r->appearance = nullptr;
  r->colourSet = false;
  r->group = nullptr;
  return OL5_Stream(r);
}

// The directory's header and table are whole in a sound file: one that
// ends in them was cut short there. Passes the failure on.
int OL5_DirectoryFailure(OL5_Reader* r, int status) {
  dfuFileNoteEnd(r->file);
  return status;
}

int OL5_Directory(OL5_Reader* r) {
  if (dfuFileGetc(r->file) != DOL5_TAG_VERSION)
    return OL5_DirectoryFailure(r, dpgError(11119, 1, "Expected v5.0 DOL5_VERSION tag in file [%s]\n", r->path));
  char version[kTextMax];
  int32_t n;
  if (dfuFileRead(r->file, 1, 4, &n) < 0 || n < 0 || n >= kTextMax || dfuFileRead(r->file, n, 1, version) < 0 ||
      (version[n] = '\0', std::atoi(version) != 5))
    return OL5_DirectoryFailure(r, dpgError(11119, 1, "Expected v5.0 DOL5_VERSION tag in file [%s]\n", r->path));
  int32_t head[3];
  if (dfuFileGetc(r->file) != DOL5_TAG_DIRECTORY || dfuFileSkip(r->file, 8) < 0 ||
      dfuFileRead(r->file, 3, 4, head) < 0 || head[0] < 0 || head[2] < 4)
    return OL5_DirectoryFailure(r, dpgError(11120, 1, "Failed to read directory table header in file [%s]\n", r->path));
  const int32_t entries = head[0], continuation = head[1], words = head[2];
  struct Entry {
    int32_t a[2], b[2];
  };
  std::vector<Entry> table;
  for (int32_t i = 0; i < entries; ++i) {
    Entry e{{0, 0}, {0, 0}};
    // The table goes on elsewhere after its fiftieth entry.
    bool ok = !(i == 50 && dfuFileSeek(r->file, continuation, 0) < 0);
    ok = ok && dfuFileSkip(r->file, 8) == 0 && dfuFileRead(r->file, 2, 4, e.a) == 0;
    if (ok && words >= 5) ok = dfuFileRead(r->file, 2, 4, e.b) == 0;
    if (ok && words >= 7) ok = dfuFileSkip(r->file, 4L * words - 24) == 0;
    if (!ok)
      return OL5_DirectoryFailure(r, dpgError(11121, 1, "Failed to read directory entry %d in file [%s]\n", i, r->path));
    table.push_back(e);
  }
  r->kind = kDirectory;
  const bool analytic = !r->conversion || r->conversion->outputFlags == 0 ||
                        (r->conversion->outputFlags & kOutputAnalytical);
  for (size_t i = 0; i < table.size(); ++i) {
    const Entry& e = table[i];
    if (e.a[0] <= 0 && e.b[0] <= 0) continue;
    r->entry = static_cast<int>(i);
    OL5_SelectBody(r, 1);
    if (r->faces) dpgHashFree(r->faces);
    r->faces = dpgHashCreate(kFaceBuckets, dpgHashPointer, dpgHashPointerCompare);
    if (e.a[0] > 0 && analytic && OL5_Section(r, e.a[0], e.a[1]) < 0) return -1;
    if (e.b[0] > 0 && OL5_Section(r, e.b[0], e.b[1]) < 0) return -1;
  }
  return 0;
}

}  // namespace

int dol5ShapeFileRead(dvfFile* conversion, dvfAssembly* node, const char* path) {
  auto r = std::make_unique<OL5_Reader>();
  if (OL5_Open(r.get(), conversion, node, path) < 0) return -1;
  return OL5_Finish(r.get(), OL5_Stream(r.get()));
}

int dol5ShapeFileReadSections(dvfFile* conversion, dvfAssembly* node, const char* path) {
  auto r = std::make_unique<OL5_Reader>();
  if (OL5_Open(r.get(), conversion, node, path) < 0) return -1;
  return OL5_Finish(r.get(), OL5_Directory(r.get()));
}

void dol5RegisterReaders() {
  dvfSetShapeReader(DVF_SHAPE_OL5, dol5ShapeFileRead);
  dvfSetShapeReader(DVF_SHAPE_OL5_PACKED, dol5ShapeFileReadSections);
}
