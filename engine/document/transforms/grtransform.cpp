// grtransform.cpp: moves and transforms of every object type.
#include "engine/document/transforms/grtransform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/qorassert.h"
#include "engine/document/model/callout.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/records/grpathstore.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/model/textobject.h"
#include "qor_common/gdi/geometry/geomaths.h"
#include "qor_common/gdi/pixmap/resample.h"

namespace {

double Rad(double d) { return d * kDegToRad; }
double Round4(double v) { return GEO_RoundTo(4, v); }

void AddTo(FloatPoint3D* p, double dx, double dy, double dz) {
  p->x = static_cast<float>(p->x + static_cast<float>(dx));
  p->y = static_cast<float>(p->y + static_cast<float>(dy));
  p->z = static_cast<float>(p->z + static_cast<float>(dz));
}

// A point through the current transform: 2D keeps z.
void XformPoint(FloatPoint3D* p, bool use3D) {
  if (use3D) {
    FloatPoint3D out;
    MTX_ProjectPoint3(p, &out);
    *p = out;
    return;
  }
  FloatPoint q = {p->x, p->y};
  MTX_TransformPoint(&q, &q);
  p->x = q.x;
  p->y = q.y;
}

bool IsLayerOpen(GrObjectHandle layer) {
  auto* l = OBJ_Rec<GrLayerObject>(layer);
  return l->visible && !l->locked;
}

bool IsSelected(GrObjectHandle h) { return (OBJ_Selection(h) & kSelSelectedMask) != 0; }

bool IsGroupType(int type) { return type == GROBJ_GROUP || type == GROBJ_3DGROUP; }

int32_t ContainerFlagsOf(GrObjectHandle h) {
  return IsGroupType(OBJ_Type(h)) ? OBJ_Rec<GrGroupObject>(h)->containerFlags : 0;
}

bool Is3DGroupShown(GrObjectHandle h) {
  return OBJ_Type(h) == GROBJ_3DGROUP && !(ContainerFlagsOf(h) & kContainerModelView);
}

const ViewEntry* DefaultView(const ViewEntry* view) {
  return view ? view : &DOC_ViewGlobals()->view;
}

ArcAngles Ang(GrObjectHandle obj, int32_t i) { return OBJ_ArcAnglesAt(obj, i); }

double NormDeg(double a) {
  a = std::fmod(a, 360.0);
  if (a < 0) a += 360.0;
  return a;
}

// A path's points get a z other than 0 from a move only along z, and ends
// its compact form cannot hold from a move by a fraction or far enough: the
// depths and the float ends are then made before any point moves, so that a
// move finds its memory whole or leaves the path as it was.
int ReservePointsForMove(GrObjectHandle obj, double dx, double dy, double dz) {
  if (static_cast<float>(dz) != 0.0f) {
    if (int st = OBJ_ReservePathDepths(obj)) return st;
  }
  FloatPoint3D start = OBJ_PathStart(obj);
  AddTo(&start, dx, dy, dz);
  if (int st = OBJ_ReservePathEnd(obj, start)) return st;
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n; ++i) {
    FloatPoint3D e = OBJ_PathEnd(obj, i);
    AddTo(&e, dx, dy, dz);
    if (int st = OBJ_ReservePathEnd(obj, e)) return st;
  }
  return kNoErr;
}

// Likewise for a transform: a 2D one keeps every z; a 3D one needs the
// depths when it takes any point off z = 0, and either may give an end the
// compact form cannot hold, which only running the points through it tells.
int ReservePointsForTransform(GrObjectHandle obj, bool use3D) {
  FloatPoint3D p = OBJ_PathStart(obj);
  XformPoint(&p, use3D);
  if (int st = OBJ_ReservePathEnd(obj, p)) return st;
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n; ++i) {
    p = OBJ_PathEnd(obj, i);
    XformPoint(&p, use3D);
    if (int st = OBJ_ReservePathEnd(obj, p)) return st;
  }
  return kNoErr;
}

// Sets a point of a path whose depths and float ends were made sure of:
// cannot fail.
void SetStartReserved(GrObjectHandle obj, const FloatPoint3D& p) {
  [[maybe_unused]] const int st = OBJ_SetPathStart(obj, p);
  QOR_ASSERT(st == kNoErr);
}
void SetEndReserved(GrObjectHandle obj, int32_t i, const FloatPoint3D& p) {
  [[maybe_unused]] const int st = OBJ_SetPathEnd(obj, i, p);
  QOR_ASSERT(st == kNoErr);
}

// A walk that can need memory for path depths runs in passes over the same
// objects, so that it finds all its memory before it changes anything:
// first every path it would take off z = 0 makes its depths; when one finds
// none, the paths are packed again (giving up the depths made for nothing)
// and the walk reports the refusal with no object changed. Otherwise the
// edit proper runs, and no path in it can be refused.
enum class Pass { kReserve, kRelease, kApply };

struct MoveArgs {
  double dx, dy, dz;
  void* context;
  int32_t options;
};

// Whether a move of these options may need memory for a path's points
// (depths, float ends).
bool MoveNeedsReserve(const MoveArgs& a) { return (a.options & kMoveGeometry) != 0; }

// The points of a path whose depths are made (or need none).
void MoveReservedPath(GrObjectHandle obj, double dx, double dy, double dz) {
  FloatPoint3D start = OBJ_PathStart(obj);
  AddTo(&start, dx, dy, dz);
  SetStartReserved(obj, start);
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n; ++i) {
    FloatPoint3D e = OBJ_PathEnd(obj, i);
    AddTo(&e, dx, dy, dz);
    SetEndReserved(obj, i, e);
  }
  const int type = OBJ_Type(obj);
  if (type == GROBJ_RECTANGLE || type == GROBJ_POLYGON) {
    AddTo(static_cast<FloatPoint3D*>(OBJ_PointTail(obj)), dx, dy, dz);
  }
}

// Whether the type keeps its box's z range apart, in a block made when the
// range is not the one its x and y imply.
bool KeepsBoxZApart(int type) { return GRP_HasSide(type) || type == GROBJ_TEXT; }

// A walk that may need depths: all its memory first, then the edit.
template <typename Walk>
int MoveInPasses(const MoveArgs& a, Walk walk) {
  if (MoveNeedsReserve(a)) {
    if (int st = walk(Pass::kReserve)) {
      (void)walk(Pass::kRelease);
      return st;
    }
  }
  [[maybe_unused]] const int st = walk(Pass::kApply);
  QOR_ASSERT(st == kNoErr);
  return kNoErr;
}

}  // namespace

// ---- moves ------------------------------------------------------------------------

int MovePathGeometry(GrObjectHandle obj, double dx, double dy, double dz) {
  if (int st = ReservePointsForMove(obj, dx, dy, dz)) return st;
  MoveReservedPath(obj, dx, dy, dz);
  return kNoErr;
}

void MoveArcGeometry(GrObjectHandle obj, double dx, double dy, double dz) {
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  AddTo(&e->centre, dx, dy, dz);
  const int32_t n = OBJ_PointCount(obj);
  // Points that follow from the angles move with the centre; placed ones
  // are moved here. Placed points exist, so storing them needs no memory.
  if (OBJ_ArcsPlaced(obj)) {
    for (int32_t i = 0; i < n; ++i) {
      FloatPoint3D a = OBJ_ArcStart(obj, i), b = OBJ_ArcEnd(obj, i);
      AddTo(&a, dx, dy, dz);
      AddTo(&b, dx, dy, dz);
      (void)OBJ_PlaceArcPoints(obj, i, a, b);
    }
  }
  void* tail = GetObjectPointAddress(obj, n);
  if (OBJ_Type(obj) == GROBJ_THREAD) {
    AddTo(&static_cast<GrThreadTail*>(tail)->axisEnd, dx, dy, dz);
  } else if (OBJ_Type(obj) == GROBJ_HALFTHREAD) {
    auto* t = static_cast<GrHalfThreadTail*>(tail);
    AddTo(&t->axisEnd, dx, dy, dz);
    AddTo(&t->extra[0], dx, dy, dz);
    AddTo(&t->extra[1], dx, dy, dz);
  }
}

void MoveBezierGeometry(GrObjectHandle obj, double dx, double dy, double dz) {
  auto* b = OBJ_Rec<GrBezierObject>(obj);
  AddTo(&b->start, dx, dy, dz);
  const int32_t n = OBJ_PointCount(obj);
  auto* s = static_cast<BezierNode*>(GetObjectPoints(obj));
  for (int32_t i = 0; i < n; ++i) {
    AddTo(&s[i].c1, dx, dy, dz);
    AddTo(&s[i].c2, dx, dy, dz);
    AddTo(&s[i].end, dx, dy, dz);
  }
}

void MoveTextGeometry(GrObjectHandle obj, double dx, double dy, double dz) {
  AddTo(&OBJ_Rec<GrTextObject>(obj)->position, dx, dy, dz);
}

void MoveRasterGeometry(GrObjectHandle obj, double dx, double dy, double dz) {
  // The box is relative to the position, so only the position moves.
  AddTo(&OBJ_Rec<GrRasterObject>(obj)->position, dx, dy, dz);
}

namespace {

// One object and its children in one pass of a move; only the reserving
// pass can fail.
int MoveTree(GrObjectHandle obj, const MoveArgs& a, Pass pass) {
  if (!obj) return kNoErr;
  const bool apply = pass == Pass::kApply;
  const double dx = a.dx, dy = a.dy, dz = a.dz;
  const int32_t options = a.options;
  if (apply) OBJ_GetHooks()->releaseDisplayLists(obj);
  GrObjectHeader* hdr = OBJ_Header(obj);
  const int type = hdr->type;
  if (options & kMove3DWhole) {
    if (type == GROBJ_3DGROUP || (hdr->parent && OBJ_Type(hdr->parent) == GROBJ_3DGROUP)) {
      if (apply) MoveModelView(obj, dx, dy);
      return kNoErr;
    }
  }
  if ((options & kMoveGeometry) && GRP_IsSegmentPath(type)) {
    if (pass == Pass::kReserve) {
      if (int st = ReservePointsForMove(obj, dx, dy, dz)) return st;
    } else if (pass == Pass::kRelease) {
      OBJ_PackPath(obj);
    }
  }
  // A path, ellipse or text moved along z keeps its box's range in its side
  // block.
  if ((options & kMoveGeometry) && KeepsBoxZApart(type) && static_cast<float>(dz) != 0.0f) {
    if (pass == Pass::kReserve) {
      if (int st = OBJ_ReserveBoundsZ(obj)) return st;
    } else if (pass == Pass::kRelease) {
      (void)OBJ_SetBounds(obj, OBJ_Bounds(obj));  // gives the room up: cannot fail
    }
  }
  if (apply && (options & kMoveFill)) MoveObjectFill(obj, dx, dy, dz);
  if (apply && (options & kMoveGeometry)) {
    FloatBounds3D b = OBJ_Bounds(obj);
    if (!OBJ_BoundsEmpty(&b)) {
      b.minY += static_cast<float>(dy);
      b.maxY += static_cast<float>(dy);
      b.minX += static_cast<float>(dx);
      b.maxX += static_cast<float>(dx);
      b.maxZ += static_cast<float>(dz);
      b.minZ += static_cast<float>(dz);
      // A path moved in z has its depths (reserved above) and with them the
      // side block that keeps the range: storing it finds its memory there.
      (void)OBJ_SetBounds(obj, b);
    }
    if (OBJ_Info(obj)) MoveObjectRegion(obj, dx, dy);
    OBJ_GetHooks()->moveSequences(obj, dx, dy, dz);
    switch (type) {
      case GROBJ_POLYLINE:
      case GROBJ_RECTANGLE:
      case GROBJ_POLYGON:
      case GROBJ_LINE:
        // The reserving pass made the depths and float ends: cannot fail.
        MoveReservedPath(obj, dx, dy, dz);
        break;
      case GROBJ_ELLIPSE:
      case GROBJ_THREAD:
      case GROBJ_HALFTHREAD:
        MoveArcGeometry(obj, dx, dy, dz);
        break;
      case GROBJ_BEZIER:
        MoveBezierGeometry(obj, dx, dy, dz);
        break;
      case GROBJ_TEXT:
        MoveTextGeometry(obj, dx, dy, dz);
        break;
      case GROBJ_RASTER:
        MoveRasterGeometry(obj, dx, dy, dz);
        break;
      case GROBJ_MESH: {
        MeshHeader* m = OBJ_Rec<GrMeshObject>(obj)->mesh;
        if (m && m->points) {
          auto* pts = static_cast<FloatPoint3D*>(SL_HandleData(m->points));
          for (int32_t i = 0; i < m->pointCount; ++i) AddTo(&pts[i], dx, dy, dz);
        }
        break;
      }
      case GROBJ_GROUP:
      case GROBJ_3DGROUP:
        if (options & kMoveModelViews) MoveModelView(obj, dx, dy);
        break;
      default:
        break;
    }
  }
  if (Is3DGroupShown(obj)) {
    if (apply) UpdateObjectBounds(obj, nullptr, 0);
    return kNoErr;
  }
  for (GrObjectHandle c = OBJ_FirstChild(obj); c; c = OBJ_Header(c)->next) {
    if (!OBJ_IsLive(c)) continue;
    if (int st = MoveTree(c, a, pass)) return st;
  }
  return kNoErr;
}

int MoveList(GrObjectHandle first, bool selectedOnly, const MoveArgs& a, Pass pass) {
  const bool apply = pass == Pass::kApply;
  for (GrObjectHandle h = first; h; h = OBJ_Header(h)->next) {
    if (!OBJ_IsLive(h)) continue;
    GrObjectHeader* hdr = OBJ_Header(h);
    if (hdr->type == GROBJ_LAYER) {
      if (IsLayerOpen(h) || (a.options & kMoveAllLayers)) {
        if (int st = MoveList(OBJ_HeaderFirstChild(hdr), selectedOnly, a, pass)) return st;
        if (apply) {
          UpdateGroupBounds(h);
          if (a.options & kMoveGeometry) OBJ_GetHooks()->moveSequences(h, a.dx, a.dy, a.dz);
        }
      }
      continue;
    }
    if (hdr->editLock != 0) continue;
    if (!selectedOnly || IsSelected(h)) {
      if (int st = MoveTree(h, a, pass)) return st;
    } else if (OBJ_Selection(h) & kSelChildren) {
      if (int st = MoveList(OBJ_HeaderFirstChild(hdr), selectedOnly, a, pass)) return st;
      if (apply) UpdateObjectBounds(h, nullptr, kBoundsNoChildren);
    }
  }
  return kNoErr;
}

}  // namespace

int MoveObject(GrObjectHandle obj, double dx, double dy, double dz, void* context, int32_t options) {
  const MoveArgs a{dx, dy, dz, context, options};
  return MoveInPasses(a, [&](Pass pass) { return MoveTree(obj, a, pass); });
}

int MoveObjects(GrObjectHandle first, bool selectedOnly, void* context, int32_t options, double dx,
                double dy, double dz) {
  const MoveArgs a{dx, dy, dz, context, options};
  return MoveInPasses(a, [&](Pass pass) { return MoveList(first, selectedOnly, a, pass); });
}

void MoveObjectInPlane(GrObjectHandle obj, double dx, double dy, void* context, int32_t options) {
  [[maybe_unused]] const int st = MoveObject(obj, dx, dy, 0, context, options);
  QOR_ASSERT(st == kNoErr);
}

void MoveObjectsInPlane(GrObjectHandle first, bool selectedOnly, void* context, int32_t options, double dx,
                        double dy) {
  [[maybe_unused]] const int st = MoveObjects(first, selectedOnly, context, options, dx, dy, 0);
  QOR_ASSERT(st == kNoErr);
}

// ---- transforms -------------------------------------------------------------------------

bool MatrixDistortsCircles(const Matrix3* m) {
  const double* v = m->m;
  const double e = 1e-7;
  if (std::fabs(v[0] - 1) < e && std::fabs(v[1]) < e && std::fabs(v[3]) < e &&
      std::fabs(v[4] - 1) < e) {
    return false;
  }
  if (std::fabs(v[0] - v[4]) < e && std::fabs(v[1] + v[3]) < e) return false;
  if (std::fabs(v[0] + v[4]) < e && std::fabs(v[1] - v[3]) < e) return false;
  if (v[1] == 0 && v[3] == 0 && v[0] != 0 && v[4] != 0 && std::fabs(v[0] - v[4]) < 0.0001) {
    return false;
  }
  return true;
}

void RotationOfMatrix(GrObjectHandle ellipse, double* angle, bool* mirrored) {
  auto* e = OBJ_Rec<GrEllipseObject>(ellipse);
  const double th = Rad(e->rotation), s = std::sin(Rad(e->tilt));
  FloatPoint c = {e->centre.x, e->centre.y};
  FloatPoint u = {static_cast<float>(c.x + std::cos(th)), static_cast<float>(c.y + std::sin(th))};
  FloatPoint v = {static_cast<float>(c.x - s * std::sin(th)),
                  static_cast<float>(c.y + s * std::cos(th))};
  MTX_TransformPoint(&c, &c);
  MTX_TransformPoint(&u, &u);
  MTX_TransformPoint(&v, &v);
  const double ux = Round4(u.x - c.x), uy = Round4(u.y - c.y);
  const double vx = Round4(v.x - c.x), vy = Round4(v.y - c.y);
  *angle = Round4(std::atan2(uy, ux) * kRadToDeg);
  *mirrored = ux * vy - uy * vx < 0;
}

void MirrorEllipseAngles(GrObjectHandle ellipse) {
  const int32_t n = OBJ_PointCount(ellipse);
  for (int32_t i = 0; i < n; ++i) {
    const float a = Ang(ellipse, i).startAngle, b = Ang(ellipse, i).endAngle;
    float start = 360.0f - b, end = 360.0f - a;
    if (end < start && std::fabs(end) < 0.0001f) end = 360.0f;
    // The caller made sure the ellipse keeps its angles: no memory needed.
    [[maybe_unused]] const int st = OBJ_SetArcAngles(ellipse, i, start, end);
    QOR_ASSERT(st == kNoErr);
  }
}

int RotateCircleSegments(const ViewEntry* view, GrObjectHandle circle, double x) {
  // A circle drawn all round without gaps turns into itself.
  if (EllipseRangeIsContinuous(0, 360, circle)) {
    OBJ_Rec<GrEllipseObject>(circle)->rotation = 0;
    return 0;
  }
  // The turned arcs get angles of their own: the room for them comes first.
  if (int st = OBJ_ReserveArcAngles(circle)) return st;
  const int32_t n0 = OBJ_PointCount(circle);
  SegmentStyle front{}, back{};
  bool haveFront = false, haveBack = false;
  for (int32_t i = 0; i < n0; ++i) {
    const float start = Ang(circle, i).startAngle;
    if (start < 180 && !haveFront) front = OBJ_SegStyle(circle, i), haveFront = true;
    if (start >= 180 && !haveBack) back = OBJ_SegStyle(circle, i), haveBack = true;
  }
  if (!haveFront) front = back;
  if (!haveBack) back = front;
  MergeJoinableEllipseSegments(circle);
  // Rebuild the list: each turned stretch in 0..360, split at 180 and 360.
  std::vector<ArcSegment> out;
  const int32_t n = OBJ_PointCount(circle);
  for (int32_t i = 0; i < n; ++i) {
    ArcSegment s = OBJ_ArcAt(circle, i);
    double a = s.startAngle + x, b = s.endAngle + x;
    const double len = b - a;
    a = NormDeg(a);
    if (std::fabs(a - 360) < 0.01) a = 0;
    b = a + len;
    // Pieces of a..b (b may pass 360) in the ranges 0..180, 180..360, then again.
    double cur = a;
    while (cur < b - 0.0001) {
      double base = std::floor(cur / 360.0) * 360.0;
      double local = cur - base;
      double limit = local < 180 - 0.0001 ? 180 : 360;
      double next = std::min(b, base + limit);
      ArcSegment piece = s;
      piece.startAngle = static_cast<float>(local);
      piece.endAngle = static_cast<float>(next - base);
      piece.style = local < 180 - 0.0001 ? front : back;
      out.push_back(piece);
      cur = next;
    }
  }
  // Replace the records. Refused the room for more, the circle keeps its
  // rotation and its segments: the same outline, not yet turned into its
  // angles.
  const int32_t have = OBJ_PointCount(circle);
  const int32_t want = static_cast<int32_t>(out.size());
  if (want > have) {
    const int st = InsertObjectPoints(circle, have, want - have, nullptr);
    if (st != 0) return st;
  } else if (want < have && want > 0) {
    GrObjectHandle var = circle;
    DeleteObjectPoints(&var, want, have - want);
  }
  OBJ_Rec<GrEllipseObject>(circle)->rotation = 0;
  if (want == 0) return 0;
  // Each style and selection is one the circle's segments already have: no
  // arc needs memory to be set.
  for (int32_t i = 0; i < want; ++i) {
    [[maybe_unused]] const int st = OBJ_SetArc(circle, i, out[i]);
    QOR_ASSERT(st == kNoErr);
  }
  SortEllipseSegments(circle);
  const int st = MergeJoinableEllipseSegments(circle);
  if (st != kNoErr) return st;
  return SplitEllipseAtProjectionAngles(DefaultView(view), circle);
}

int SetThreadHalfPens(GrObjectHandle obj) {
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  const ObjDocProcs* procs = OBJ_GetDocProcs();
  DocumentRecord* doc = OBJ_CurrentDocument();
  const double size = 2.0 * e->radius;
  const int32_t thick = procs->thickPen ? procs->thickPen(doc, size) : 1;
  const int32_t thin = procs->thinPen ? procs->thinPen(doc, size) : 3;
  const bool half = e->obj.hdr.type == GROBJ_HALFTHREAD;
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n; ++i) {
    const bool frontHalf = Ang(obj, i).startAngle < 180;
    SegmentStyle style = OBJ_SegStyle(obj, i);
    style.pen = (frontHalf != half) ? thick : thin;
    // Two pens for the halves: the heads are made on the first change, so
    // a refusal comes before any segment has changed.
    if (int st = OBJ_SetSegStyle(obj, i, style)) return st;
  }
  return kNoErr;
}

int RebuildTransformedEllipse(const ViewEntry* view, GrObjectHandle obj) {
  Matrix3 m;
  MTX_GetCurrent3(&m);
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  const double th = Rad(e->rotation), r = e->radius, s = std::sin(Rad(e->tilt));
  // Conjugate semi-axes of the image: the images of the two semi-axes.
  const double ux = r * std::cos(th), uy = r * std::sin(th);
  const double vx = -r * s * std::sin(th), vy = r * s * std::cos(th);
  const double ax = ux * m.m[0] + uy * m.m[3], ay = ux * m.m[1] + uy * m.m[4];
  const double bx = vx * m.m[0] + vy * m.m[3], by = vx * m.m[1] + vy * m.m[4];
  // The parameter t0 at which a cos t + b sin t is longest is the major axis.
  const double t0 = 0.5 * std::atan2(2 * (ax * bx + ay * by), (ax * ax + ay * ay) - (bx * bx + by * by));
  const double c0 = std::cos(t0), s0 = std::sin(t0);
  const double Mx = ax * c0 + bx * s0, My = ay * c0 + by * s0;
  const double Nx = -ax * s0 + bx * c0, Ny = -ay * s0 + by * c0;
  const double major = std::hypot(Mx, My), minor = std::hypot(Nx, Ny);
  if (major < 1e-9) return kErrBadArg;
  // The arcs' new angles need the room for them before anything changes.
  if (int st = OBJ_ReserveArcAngles(obj)) return st;
  const double sign = (Mx * Ny - My * Nx) < 0 ? -1.0 : 1.0;
  const double shift = t0 * kRadToDeg;
  // Each point at parameter p lands at parameter sign * (p - t0) of the image.
  std::vector<ArcSegment> out;
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n; ++i) {
    ArcSegment seg = OBJ_ArcAt(obj, i);
    double a = sign * (seg.startAngle - shift), b = sign * (seg.endAngle - shift);
    if (sign < 0) std::swap(a, b);
    const double len = b - a;
    a = NormDeg(a);
    if (std::fabs(a - 360) < 0.0001) a = 0;
    b = a + len;
    if (b > 360 + 0.0001) {
      ArcSegment first = seg, second = seg;
      first.startAngle = static_cast<float>(a);
      first.endAngle = 360.0f;
      second.startAngle = 0.0f;
      second.endAngle = static_cast<float>(b - 360);
      out.push_back(first);
      out.push_back(second);
    } else {
      seg.startAngle = static_cast<float>(a);
      seg.endAngle = static_cast<float>(std::min(b, 360.0));
      out.push_back(seg);
    }
  }
  // The room for the split arcs comes before any field changes: refused
  // it, the ellipse is as it was.
  const int32_t have = n, want = static_cast<int32_t>(out.size());
  if (want > have) {
    const int st = InsertObjectPoints(obj, have, want - have, nullptr);
    if (st != 0) return st;
  }
  e = OBJ_Rec<GrEllipseObject>(obj);
  FloatPoint c = {e->centre.x, e->centre.y};
  MTX_TransformPoint(&c, &c);
  e->centre.x = c.x;
  e->centre.y = c.y;
  e->rotation = static_cast<float>(Round4(NormDeg(std::atan2(My, Mx) * kRadToDeg)));
  e->radius = static_cast<float>(major);
  e->tilt = static_cast<float>(std::asin(std::min(1.0, minor / major)) * kRadToDeg);
  // A split arc's halves carry the style and selection of one arc there
  // already: setting them needs no memory.
  for (int32_t i = 0; i < want; ++i) {
    [[maybe_unused]] const int st = OBJ_SetArc(obj, i, out[i]);
    QOR_ASSERT(st == kNoErr);
  }
  SortEllipseSegments(obj);
  int st = MergeJoinableEllipseSegments(obj);
  if (st == kNoErr) st = SplitEllipseAtProjectionAngles(DefaultView(view), obj);
  RecomputeEllipseGeometry(obj);
  return st;
}

int TransformArcGeometry(const ViewEntry* view, GrObjectHandle obj, bool use3D) {
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  const int type = e->obj.hdr.type;
  if (use3D) {
    // The projected points no longer follow from the angles: they are
    // placed, projected from where they were before the centre moves.
    const int32_t n = OBJ_PointCount(obj);
    std::vector<FloatPoint3D> points;
    points.reserve(size_t(2 * n));
    for (int32_t i = 0; i < n; ++i) {
      points.push_back(OBJ_ArcStart(obj, i));
      points.push_back(OBJ_ArcEnd(obj, i));
    }
    for (FloatPoint3D& p : points) MTX_ProjectPoint3(&p, &p);
    // The first arc placed makes room for every arc's points, before the
    // centre and radius change: refused it, the ellipse is as it was.
    for (int32_t i = 0; i < n; ++i) {
      if (int st = OBJ_PlaceArcPoints(obj, i, points[size_t(2 * i)], points[size_t(2 * i + 1)])) {
        QOR_ASSERT(i == 0);
        return st;
      }
    }
    e = OBJ_Rec<GrEllipseObject>(obj);
    FloatPoint3D c = e->centre, rp = e->centre;
    rp.x += e->radius;
    MTX_ProjectPoint3(&c, &c);
    MTX_ProjectPoint3(&rp, &rp);
    e->centre = c;
    e->radius = static_cast<float>(std::sqrt((rp.x - c.x) * (rp.x - c.x) +
                                             (rp.y - c.y) * (rp.y - c.y) +
                                             (rp.z - c.z) * (rp.z - c.z)));
    return kNoErr;
  }
  Matrix3 m;
  MTX_GetCurrent3(&m);
  if (MatrixDistortsCircles(&m) && type == GROBJ_ELLIPSE) return RebuildTransformedEllipse(view, obj);
  double angle;
  bool mirrored;
  RotationOfMatrix(obj, &angle, &mirrored);
  // The thread's axis end before the transform, to place the new one.
  FloatPoint axisEnd = {0, 0};
  const bool thread = type == GROBJ_THREAD || type == GROBJ_HALFTHREAD;
  if (thread) {
    RecomputeEllipseGeometry(obj);
    const auto* t = static_cast<const GrThreadTail*>(OBJ_PointTail(obj));
    axisEnd = {t->axisEnd.x, t->axisEnd.y};
    MTX_TransformPoint(&axisEnd, &axisEnd);
  }
  e = OBJ_Rec<GrEllipseObject>(obj);
  const double th = Rad(e->rotation);
  FloatPoint c = {e->centre.x, e->centre.y};
  FloatPoint major = {static_cast<float>(c.x + e->radius * std::cos(th)),
                      static_cast<float>(c.y + e->radius * std::sin(th))};
  MTX_TransformPoint(&c, &c);
  MTX_TransformPoint(&major, &major);
  if (mirrored && thread) angle += 180;
  // Mirrored arcs get other angles: refused the room for them, the ellipse
  // is as it was.
  if (mirrored) {
    if (int st = OBJ_ReserveArcAngles(obj)) return st;
    e = OBJ_Rec<GrEllipseObject>(obj);
  }
  e->centre.x = c.x;
  e->centre.y = c.y;
  e->rotation = static_cast<float>(Round4(GEO_NormalizeDegrees(angle)));
  if (mirrored) {
    MirrorEllipseAngles(obj);
    SortEllipseSegments(obj);
  }
  // Past this point the ellipse is transformed: a refusal below leaves it
  // the right outline short of a finish (a circle's rotation not yet in its
  // angles, a mirrored thread's pens, a split at the view's angles).
  int status = kNoErr;
  e = OBJ_Rec<GrEllipseObject>(obj);
  if (e->tilt == 90.0f && e->rotation != 0.0f) {
    status = RotateCircleSegments(view, obj, e->rotation);
    SortEllipseSegments(obj);
  }
  e = OBJ_Rec<GrEllipseObject>(obj);
  e->radius = static_cast<float>(std::hypot(major.x - c.x, major.y - c.y));
  if (thread) {
    if (mirrored) {
      const int st = SetThreadHalfPens(obj);
      if (status == kNoErr) status = st;
    }
    e = OBJ_Rec<GrEllipseObject>(obj);
    const double minor = e->radius * std::sin(Rad(e->tilt));
    const double ax = -std::sin(Rad(e->rotation)), ay = std::cos(Rad(e->rotation));
    const double dist = (axisEnd.x - e->centre.x) * ax + (axisEnd.y - e->centre.y) * ay;
    void* tail = OBJ_PointTail(obj);
    if (type == GROBJ_THREAD) {
      auto* t = static_cast<GrThreadTail*>(tail);
      if (t->length != -1.0f) t->length = static_cast<float>(dist + minor);
    } else {
      static_cast<GrHalfThreadTail*>(tail)->length = static_cast<float>(minor - dist);
    }
  }
  RecomputeEllipseGeometry(obj);
  return status;
}

namespace {

// The points of a path whose depths are made (or need none).
void TransformReservedPath(GrObjectHandle obj, bool use3D) {
  FloatPoint3D start = OBJ_PathStart(obj);
  XformPoint(&start, use3D);
  SetStartReserved(obj, start);
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n; ++i) {
    FloatPoint3D e = OBJ_PathEnd(obj, i);
    XformPoint(&e, use3D);
    SetEndReserved(obj, i, e);
  }
  const int type = OBJ_Type(obj);
  if (type == GROBJ_RECTANGLE || type == GROBJ_POLYGON) {
    XformPoint(static_cast<FloatPoint3D*>(OBJ_PointTail(obj)), use3D);
  }
}

}  // namespace

int TransformPathGeometry(GrObjectHandle obj, bool use3D) {
  if (int st = ReservePointsForTransform(obj, use3D)) return st;
  TransformReservedPath(obj, use3D);
  return kNoErr;
}

void TransformBezierGeometry(GrObjectHandle obj, bool use3D) {
  auto* b = OBJ_Rec<GrBezierObject>(obj);
  XformPoint(&b->start, use3D);
  auto* s = static_cast<BezierNode*>(GetObjectPoints(obj));
  for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
    XformPoint(&s[i].c1, use3D);
    XformPoint(&s[i].c2, use3D);
    XformPoint(&s[i].end, use3D);
  }
}

void TransformMeshGeometry(GrObjectHandle obj, bool use3D) {
  MeshHeader* mesh = OBJ_Rec<GrMeshObject>(obj)->mesh;
  if (!mesh || !mesh->points) return;
  if (use3D) {
    Matrix4 m;
    MTX_GetCurrent4(&m);
    if (std::fabs(m.m[0] - 1) < 0.0001 && MTX_IsIdentity4(&m)) return;
  } else {
    Matrix3 m;
    MTX_GetCurrent3(&m);
    if (std::fabs(m.m[0] - 1) < 0.0001 && MTX_IsIdentity3(&m)) return;
  }
  auto* pts = static_cast<FloatPoint3D*>(SL_HandleData(mesh->points));
  for (int32_t i = 0; i < mesh->pointCount; ++i) XformPoint(&pts[i], use3D);
}

int TransformTextGeometry(GrObjectHandle obj, bool use3D) {
  auto* t = OBJ_Rec<GrTextObject>(obj);
  Matrix3 own = OBJ_TextMatrix3(t);
  if (use3D) {
    Matrix4 m4;
    MTX_GetCurrent4(&m4);
    m4.m[12] = m4.m[13] = m4.m[14] = 0;
    Matrix4 own4;
    OBJ_GetTextMatrix16(t, own4.m);
    MTX_Multiply4(&m4, &own4, &own4);
    if (const int st = OBJ_SetTextMatrix16(obj, own4.m)) return st;
    XformPoint(&OBJ_Rec<GrTextObject>(obj)->position, true);
    return 0;
  }
  const GrObjectHandle parent = t->obj.hdr.parent;
  if (!parent || OBJ_Type(parent) != GROBJ_CALLOUT) {
    Matrix3 m;
    MTX_GetCurrent3(&m);
    m.m[6] = m.m[7] = 0;
    MTX_Multiply3(&m, &own, &own);
    if (const int st = OBJ_SetTextMatrix3(obj, own)) return st;
  }
  XformPoint(&OBJ_Rec<GrTextObject>(obj)->position, false);
  return 0;
}

int TransformRasterGeometry(GrObjectHandle obj, bool use3D) {
  auto* r = OBJ_Rec<GrRasterObject>(obj);
  if (use3D) {
    XformPoint(&r->position, true);
    return 0;
  }
  Matrix3 m;
  MTX_GetCurrent3(&m);
  if (MTX_IsPureTranslation3(&m)) {
    XformPoint(&r->position, false);
    return 0;
  }
  if (r->pixmap && !(EngineStateFlags & kEngKeepRasterPixels)) {
    // Pixel rows run down while the world runs up: flip y around the map.
    Matrix3 dev = m;
    dev.m[1] = -m.m[1];
    dev.m[3] = -m.m[3];
    dev.m[6] = dev.m[7] = 0;
    const int st = PM_TransformPixMap(&r->pixmap, &dev, false);
    if (st != 0) return st;
    r = OBJ_Rec<GrRasterObject>(obj);
  }
  const float w = r->box.maxX - r->box.minX, h = r->box.maxY - r->box.minY;
  const FloatPoint corners[4] = {{r->position.x, r->position.y},
                                 {r->position.x + w, r->position.y},
                                 {r->position.x + w, r->position.y + h},
                                 {r->position.x, r->position.y + h}};
  float minX = 1e31f, minY = 1e31f, maxX = -1e31f, maxY = -1e31f;
  for (const FloatPoint& p : corners) {
    FloatPoint q;
    MTX_TransformPoint(&q, &p);
    minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
    minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
  }
  r->position.x = minX;
  r->position.y = minY;
  r->box.minX = 0;
  r->box.minY = 0;
  r->box.maxX = maxX - minX;
  r->box.maxY = maxY - minY;
  return 0;
}

namespace {

struct XformArgs {
  const ViewEntry* view;
  bool use3D;
  int32_t options;
};

// Keeps the first refusal of a walk that goes on past it.
void KeepFirst(int* status, int st) {
  if (*status == kNoErr) *status = st;
}

// One object and its children in one pass of a transform. The reserving
// pass stops at its refusal; the edit goes on past an object that refuses
// (left as it was, or the right outline short of a finish, as its type's
// transform says) and returns the first refusal.
int TransformTree(GrObjectHandle obj, const XformArgs& a, Pass pass) {
  if (!obj) return kNoErr;
  const bool apply = pass == Pass::kApply;
  const bool use3D = a.use3D;
  const int32_t options = a.options;
  if (apply) OBJ_GetHooks()->releaseDisplayLists(obj);
  const int type = OBJ_Type(obj);
  if ((options & kXformGeometry) && GRP_IsSegmentPath(type)) {
    if (pass == Pass::kReserve) {
      if (int st = ReservePointsForTransform(obj, use3D)) return st;
    } else if (pass == Pass::kRelease) {
      OBJ_PackPath(obj);
    }
  }
  // A path, ellipse or text a 3D transform may take off z = 0 keeps its
  // box's range in its side block.
  if ((options & kXformGeometry) && use3D && KeepsBoxZApart(type)) {
    if (pass == Pass::kReserve) {
      if (int st = OBJ_ReserveBoundsZ(obj)) return st;
    } else if (pass == Pass::kRelease) {
      (void)OBJ_SetBounds(obj, OBJ_Bounds(obj));  // gives the room up: cannot fail
    }
  }
  int status = kNoErr;
  if (apply && (options & kXformFill)) {
    if (use3D) {
      Matrix4 m4;
      MTX_GetCurrent4(&m4);
      TransformObjectFill3D(obj, &m4);
    } else {
      Matrix3 m;
      MTX_GetCurrent3(&m);
      TransformObjectFill(&m, obj);
    }
  }
  if (apply && (options & kXformGeometry)) {
    Matrix3 current;
    MTX_GetCurrent3(&current);
    if (!use3D && OBJ_Info(obj)) TransformObjectRegion(obj, &current);
    if (!(options & kXformKeepSpecial)) OBJ_GetHooks()->controlSequences(obj, 2, use3D ? 1 : 0);
    switch (type) {
      case GROBJ_POLYLINE:
      case GROBJ_RECTANGLE:
      case GROBJ_POLYGON:
      case GROBJ_LINE:
        // The reserving pass made the depths and float ends: cannot fail.
        TransformReservedPath(obj, use3D);
        break;
      case GROBJ_BEZIER:
        TransformBezierGeometry(obj, use3D);
        break;
      case GROBJ_MESH:
        TransformMeshGeometry(obj, use3D);
        break;
      case GROBJ_ELLIPSE:
      case GROBJ_THREAD:
      case GROBJ_HALFTHREAD:
        status = TransformArcGeometry(a.view, obj, use3D);
        break;
      case GROBJ_TEXT:
        // Out of memory the text stays where it was.
        if (!(options & kXformKeepSpecial)) {
          status = TransformTextGeometry(obj, use3D);
          if (status == kNoErr) status = UpdateTextObject(obj);
        }
        break;
      case GROBJ_RASTER:
        if (!(options & kXformKeepSpecial)) status = TransformRasterGeometry(obj, use3D);
        break;
      case GROBJ_GROUP:
      case GROBJ_3DGROUP:
        TransformModelView(obj, &current);
        break;
      default:
        break;
    }
    // Only memory is a refusal. An object the matrix cannot take (an
    // ellipse it collapses to a point, a raster without pixels, a text its
    // layout cannot measure) stays as it was, as it always has: a picture
    // scaled to nothing or a degenerate shape in a file must not fail the
    // import or edit of everything else.
    if (status != kErrMemory) status = kNoErr;
  }
  if (Is3DGroupShown(obj)) return status;
  const bool keepCallout = type == GROBJ_CALLOUT && (options & kXformKeepSpecial);
  if (!keepCallout) {
    for (GrObjectHandle c = OBJ_FirstChild(obj); c; c = OBJ_Header(c)->next) {
      if (!OBJ_IsLive(c)) continue;
      const int st = TransformTree(c, a, pass);
      if (st != kNoErr && !apply) return st;
      KeepFirst(&status, st);
    }
  }
  if (!apply) return kNoErr;
  if (type == GROBJ_CALLOUT && !keepCallout) {
    // The transformed leader decides again where label and shape sit.
    CalloutStyle style;
    DocumentRecord* doc = OBJ_CurrentDocument();
    if (ResolveCalloutStyle(nullptr, obj, doc, &style)) LayoutCallout(obj, &style, doc);
  }
  UpdateObjectBounds(obj, nullptr, kBoundsNoChildren);
  return status;
}

int TransformList(GrObjectHandle first, bool selectedOnly, const XformArgs& a, Pass pass) {
  const bool apply = pass == Pass::kApply;
  int status = kNoErr;
  for (GrObjectHandle h = first; h; h = OBJ_Header(h)->next) {
    if (!OBJ_IsLive(h)) continue;
    GrObjectHeader* hdr = OBJ_Header(h);
    int st = kNoErr;
    if (hdr->type == GROBJ_LAYER) {
      if (IsLayerOpen(h) || (a.options & kXformAllLayers)) {
        st = TransformList(OBJ_HeaderFirstChild(hdr), selectedOnly, a, pass);
        if (apply) UpdateGroupBounds(h);
      }
    } else if (!IsObjectTransformable(h, a.use3D)) {
      continue;
    } else if (!selectedOnly || IsSelected(h)) {
      st = TransformTree(h, a, pass);
    } else if (OBJ_Selection(h) & kSelChildren) {
      st = TransformList(OBJ_HeaderFirstChild(hdr), selectedOnly, a, pass);
      if (apply) UpdateObjectBounds(h, nullptr, kBoundsNoChildren);
    }
    if (st != kNoErr && !apply) return st;
    KeepFirst(&status, st);
  }
  return status;
}

// A 3D transform may take paths off z = 0, and any may give a path ends
// its compact form cannot hold.
template <typename Walk>
int TransformInPasses(const XformArgs& a, Walk walk) {
  if (a.options & kXformGeometry) {
    if (int st = walk(Pass::kReserve)) {
      (void)walk(Pass::kRelease);
      return st;
    }
  }
  return walk(Pass::kApply);
}

}  // namespace

int TransformObject(const ViewEntry* view, GrObjectHandle obj, bool use3D, int32_t options) {
  const XformArgs a{view, use3D, options};
  return TransformInPasses(a, [&](Pass pass) { return TransformTree(obj, a, pass); });
}

int TransformObjects(const ViewEntry* view, GrObjectHandle first, bool selectedOnly, bool use3D,
                     int32_t options) {
  const XformArgs a{view, use3D, options};
  return TransformInPasses(a, [&](Pass pass) { return TransformList(first, selectedOnly, a, pass); });
}

// ---- point helpers ---------------------------------------------------------------------

bool PointsCoincide(const FloatPoint* a, const FloatPoint* b) {
  const double tol = DOC_ViewGlobals()->pointTolerance;
  return std::fabs(a->x - b->x) < tol && std::fabs(a->y - b->y) < tol;
}

bool PointsCoincide3D(const FloatPoint3D* a, const FloatPoint3D* b) {
  const double tol = DOC_ViewGlobals()->pointTolerance;
  return std::fabs(a->x - b->x) < tol && std::fabs(a->y - b->y) < tol &&
         std::fabs(a->z - b->z) < tol;
}

void RoundPointTo4Places(FloatPoint* point) {
  point->x = static_cast<float>(Round4(point->x));
  point->y = static_cast<float>(Round4(point->y));
}
