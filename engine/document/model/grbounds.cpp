// grbounds.cpp: the cached bounding box of objects by type and mode, and
// unions over lists and trees.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/qorassert.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/model/grhooks.h"
#include "qor_common/gdi/geometry/georects.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "platform/tick/ptick.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPointsPerMm = 2.8346457;

struct Ctx {
  const DocTables* tables;  // widen by pens (outline mode with tables)
  bool project;             // project points (point mode)
  int32_t mode;
  FloatBounds3D box;
  bool askedProject;        // the caller asked for projection
  // A path's points widened all by one half pen width: that width (its
  // short box keeps it as a pad); 0 otherwise.
  float pad = 0.0f;
};

float HalfPen(const Ctx& c, int32_t pen) {
  if (!c.tables || pen == kNoKey) return 0;
  if (const auto penWidth = OBJ_GetDocProcs()->penWidth) return penWidth(c.tables, pen) / 2.0f;
  PenEntry entry;
  return GetPenEntry(c.tables, pen, &entry) ? entry.width / 2.0f : 0.0f;
}

void Add(Ctx& c, FloatPoint3D p, float w = 0) {
  if (c.project) {
    FloatPoint q;
    MTX_ProjectPoint2(&p, &q);
    p = {q.x, q.y, 0};
  }
  if (w == 0) {  // a point without pen: both corners would be the point
    GEO_ExtendBounds3D(&p, &c.box);
    return;
  }
  FloatPoint3D lo = {p.x - w, p.y - w, p.z};
  FloatPoint3D hi = {p.x + w, p.y + w, p.z};
  GEO_ExtendBounds3D(&lo, &c.box);
  GEO_ExtendBounds3D(&hi, &c.box);
}

void PathBounds(GrObjectHandle obj, Ctx& c) {
  const int32_t n = OBJ_PointCount(obj);
  if (!c.project && !c.tables) {
    // The outline without pens (every box after an import): the points'
    // extremes alone, with no call per point.
    FloatBounds3D& b = c.box;
    auto extend = [&b](const FloatPoint3D& q) {
      b.minX = q.x < b.minX ? q.x : b.minX;
      b.maxX = q.x > b.maxX ? q.x : b.maxX;
      b.minY = q.y < b.minY ? q.y : b.minY;
      b.maxY = q.y > b.maxY ? q.y : b.maxY;
      b.minZ = q.z < b.minZ ? q.z : b.minZ;
      b.maxZ = q.z > b.maxZ ? q.z : b.maxZ;
    };
    extend(OBJ_PathStart(obj));
    FloatPoint3D ends[256];
    for (int32_t i = 0; i < n; i += 256) {
      const int32_t k = n - i < 256 ? n - i : 256;
      OBJ_CopyPathEnds(obj, i, k, ends);
      for (int32_t j = 0; j < k; ++j) extend(ends[j]);
    }
    return;
  }
  const FloatPoint3D start = OBJ_PathStart(obj);
  const float first = n > 0 ? HalfPen(c, OBJ_SegStyle(obj, 0).pen) : 0;
  Add(c, start, first);
  bool one = !c.project;
  for (int32_t i = 0; i < n; ++i) {
    const float w = HalfPen(c, OBJ_SegStyle(obj, i).pen);
    one &= std::bit_cast<uint32_t>(w) == std::bit_cast<uint32_t>(first);
    Add(c, OBJ_PathEnd(obj, i), w);
  }
  c.pad = one ? first : 0.0f;
}

double Rad(double deg) { return deg * kDegToRad; }

// Parameter angles (degrees, 0..360) of the four extremes of an ellipse.
void EllipseExtremes(double rotation, double s, double out[4]) {
  double fx, fy;
  const double rot = std::fmod(rotation, 360.0);
  if (std::fabs(std::fmod(rot, 90.0)) > 1e-9) {
    const double t = std::tan(Rad(rotation));
    fx = std::atan(-s * t);
    fy = std::atan(s / t);
  } else if (std::fabs(std::fmod(rot, 180.0)) < 1e-9) {
    fx = 0;
    fy = kPi / 2;
  } else {
    fx = kPi / 2;
    fy = 0;
  }
  const double f[4] = {fx, fx + kPi, fy, fy + kPi};
  for (int i = 0; i < 4; ++i) {
    double d = f[i] * kRadToDeg;
    while (d < 0) d += 360;
    while (d >= 360) d -= 360;
    out[i] = d;
  }
}

// The segment (1-based) containing an angle; 0 is also looked for as 360.
int32_t SegmentAt(GrObjectHandle obj, double angle) {
  int32_t k = FindEllipseSegment(obj, angle);
  if (!k && angle < 0.01) k = FindEllipseSegment(obj, angle + 360);
  return k;
}

FloatBounds3D EllipseOutline(GrObjectHandle obj, Ctx& c) {
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  const int32_t n = OBJ_PointCount(obj);
  Ctx local = c;
  local.box = kEmptyFloatBounds3D;
  local.project = false;
  double ang[4];
  EllipseExtremes(e->rotation, std::sin(Rad(e->tilt)), ang);
  const bool whole = (c.mode & kBoundsWholeEllipse) && std::fabs(e->tilt - 90.0) >= 0.0001;
  int added = 0;
  for (double a : ang) {
    const int32_t k = SegmentAt(obj, a);
    if (!k && !whole) continue;
    const float w = k ? HalfPen(c, OBJ_SegStyle(obj, k - 1).pen) : 0;
    Add(local, EllipsePointAt(&e->centre, e->rotation, e->tilt, e->radius, a), w);
    ++added;
  }
  if (!whole && added < 4) {
    for (int32_t i = 0; i < n; ++i) {
      const float w = HalfPen(c, OBJ_SegStyle(obj, i).pen);
      Add(local, OBJ_ArcStart(obj, i), w);
      Add(local, OBJ_ArcEnd(obj, i), w);
    }
  }
  return local.box;
}

void EllipsePointBox(GrObjectHandle obj, Ctx& c) {
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  float d = 0;
  if (OBJ_PointCount(obj) > 0) {
    const FloatPoint3D start = OBJ_ArcStart(obj, 0);
    const float dx = start.x - e->centre.x, dy = start.y - e->centre.y,
                dz = start.z - e->centre.z;
    d = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  const FloatPoint3D lo = {e->centre.x - d, e->centre.y - d, e->centre.z - d};
  const FloatPoint3D hi = {e->centre.x + d, e->centre.y + d, e->centre.z + d};
  Add(c, lo);
  Add(c, hi);
}

void HalfThreadBounds(GrObjectHandle obj, Ctx& c) {
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  const auto* tail = static_cast<const GrHalfThreadTail*>(
      OBJ_PointTail(obj));
  FloatBounds3D b = EllipseOutline(obj, c);
  if (OBJ_BoundsEmpty(&b)) return;
  const float dx = static_cast<float>(tail->length * std::sin(Rad(e->rotation)));
  const float dy = static_cast<float>(-tail->length * std::cos(Rad(e->rotation)));
  FloatBounds3D moved = b;
  moved.minX += dx;
  moved.maxX += dx;
  moved.minY += dy;
  moved.maxY += dy;
  GEO_UnionBounds3D(&c.box, &b, &c.box);
  GEO_UnionBounds3D(&c.box, &moved, &c.box);
}

bool Near(const FloatPoint3D& a, const FloatPoint3D& b) {
  return std::fabs(a.x - b.x) < 0.0001 && std::fabs(a.y - b.y) < 0.0001;
}

void BezierBounds(GrObjectHandle obj, Ctx& c) {
  auto* b = OBJ_Rec<GrBezierObject>(obj);
  const auto* node = static_cast<const BezierNode*>(GetObjectPoints(obj));
  const bool handles = !c.tables && !(c.mode & kBoundsNoControls);
  FloatPoint3D prev = b->start;
  int32_t prevKind = b->startKind;
  for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
    const BezierNode& nd = node[i];
    const float w = HalfPen(c, nd.style.pen);
    if (handles) Add(c, nd.c1);
    if (prevKind == kBezierOpenEnd || nd.kind == kBezierOpenEnd) {
      if (nd.kind == kBezierOpenEnd) break;
      prev = nd.end;
      prevKind = nd.kind;
      continue;
    }
    const bool straight = Near(nd.c1, prev) && Near(nd.c2, nd.end);
    if (straight) {
      Add(c, prev, w);
      Add(c, nd.end, w);
    } else {
      for (int k = 0; k <= 20; ++k) {
        const double t = k / 20.0, u = 1 - t;
        const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        const FloatPoint3D q = {
            static_cast<float>(b0 * prev.x + b1 * nd.c1.x + b2 * nd.c2.x + b3 * nd.end.x),
            static_cast<float>(b0 * prev.y + b1 * nd.c1.y + b2 * nd.c2.y + b3 * nd.end.y),
            static_cast<float>(b0 * prev.z + b1 * nd.c1.z + b2 * nd.c2.z + b3 * nd.end.z)};
        Add(c, q, w);
      }
      if (handles) Add(c, nd.c2);
    }
    prev = nd.end;
    prevKind = nd.kind;
  }
}

void MeshBounds(GrObjectHandle obj, Ctx& c) {
  const MeshHeader* m = OBJ_Rec<GrMeshObject>(obj)->mesh;
  if (!m || !m->points) return;
  const auto* p = static_cast<const FloatPoint3D*>(SL_HandleData(m->points));
  const int32_t n = std::min<int32_t>(m->pointCount, SL_GetHandleSize(m->points) / sizeof(FloatPoint3D));
  for (int32_t i = 0; i < n; ++i) Add(c, p[i]);
}

// A frame of a text's own that does not follow the box (or a round one)
// widens the box about its centre. Few texts have a frame of their own.
[[gnu::noinline]] void WidenByFrame(const GrTextFrame& frame, FloatBounds* box) {
  FloatBounds& b = *box;
  const float w = b.maxX - b.minX, h = b.maxY - b.minY;
  const float cx = (b.minX + b.maxX) / 2, cy = (b.minY + b.maxY) / 2;
  auto unite = [&](float hw, float hh) {
    b.minX = std::min(b.minX, cx - hw);
    b.maxX = std::max(b.maxX, cx + hw);
    b.minY = std::min(b.minY, cy - hh);
    b.maxY = std::max(b.maxY, cy + hh);
  };
  if (frame.frameFollowsBox) {
    if (frame.frameKind == 1) unite(std::max(w, h) / 2, std::max(w, h) / 2);
  } else {
    const float fh = frame.frameKind != 0 ? frame.frameWidth : frame.frameHeight;
    unite(frame.frameWidth / 2, fh / 2);
  }
}

// AlignTextBounds of a text's record.
void AlignBy(const GrTextObject* t, FloatBounds* box) {
  const float w = t->box.maxX - t->box.minX, h = t->box.maxY - t->box.minY;
  float dx = 0, dy = 0;
  if (t->hAlign == -1) dx = -w;
  else if (t->hAlign == 1) dx = -w / 2;
  if (t->vAlign == 2) dy = h / 2;
  else if (t->vAlign == 3) dy = h;
  else if (t->vAlign == 4 && t->text) dy = static_cast<float>(TE_GetLineOffset(t->text, 1) / kPointsPerMm);
  box->minX += dx;
  box->maxX += dx;
  box->minY += dy;
  box->maxY += dy;
}

// Unites into `box` the outline of a text: its box (widened by its frame,
// aligned) through its matrix, at its position. A text is measured so in
// the outline measure alone (the point measure takes its position), with
// or without pens. Every text a drawing reads is measured here: the
// corners go through the matrix and into the box without a call each, with
// the arithmetic of MTX_TransformPoint3 and GEO_ExtendBounds3D, so the box
// is theirs to the bit.
[[gnu::noinline]] void AddTextOutline(const GrTextObject* t, FloatBounds3D& box) {
  FloatBounds b = t->box;
  if (t->frameBlock) WidenByFrame(*OBJ_TextFrame(t), &b);
  AlignBy(t, &b);
  // Values 0, 1, 3, 4, 6 and 7 of the matrix: all a flat corner meets.
  double k[6];
  if (!(t->sideParts & kTextSideMatrixParts)) [[likely]] {
    k[0] = t->scales[0], k[1] = 0, k[2] = 0, k[3] = t->scales[1], k[4] = 0, k[5] = 0;
  } else {
    const Matrix3 m = OBJ_TextMatrix3(t);
    k[0] = m.m[0], k[1] = m.m[1], k[2] = m.m[3], k[3] = m.m[4], k[4] = m.m[6], k[5] = m.m[7];
  }
  const FloatPoint3D at = t->position;
  const FloatPoint corners[4] = {{b.minX, b.minY}, {b.maxX, b.minY}, {b.maxX, b.maxY}, {b.minX, b.maxY}};
  for (const FloatPoint& q : corners) {
    const double x = q.x, y = q.y;
    const float px = static_cast<float>(x * k[0] + y * k[2] + k[4]) + at.x;
    const float py = static_cast<float>(x * k[1] + y * k[3] + k[5]) + at.y;
    if (px < box.minX) box.minX = px;
    if (px > box.maxX) box.maxX = px;
    if (py < box.minY) box.minY = py;
    if (py > box.maxY) box.maxY = py;
  }
  // Every corner's z is 0: taking it in once takes it in for all four.
  if (0.0f < box.minZ) box.minZ = 0;
  if (0.0f > box.maxZ) box.maxZ = 0;
}

void RasterBounds(GrObjectHandle obj, Ctx& c) {
  auto* r = OBJ_Rec<GrRasterObject>(obj);
  const float w = r->box.maxX - r->box.minX, h = r->box.maxY - r->box.minY;
  Add(c, FloatPoint3D{r->position.x, r->position.y, 0});
  Add(c, FloatPoint3D{r->position.x + w, r->position.y + h, 0});
}

bool ModelBox(GrObjectHandle group, FloatBounds3D* out) {
  if (!OBJ_GetHooks()->modelBounds(group, out)) return false;
  out->maxZ = out->minZ = 0;
  return true;
}

FloatBounds3D ComputeInto(GrObjectHandle obj, const DocTables* tables, bool pointMode, bool project,
                          int32_t mode);

// Union of the live children of a container (each child's box as measured:
// see StoreBounds).
bool ChildrenBounds(GrObjectHandle obj, Ctx& c, bool pointMode, int32_t mode) {
  const int type = OBJ_Type(obj);
  const bool adopt = (mode & kBoundsAdoptLayerChildren) && type == GROBJ_LAYER;
  bool any = false;
  for (GrObjectHandle k = OBJ_FirstChild(obj); k; k = OBJ_Header(k)->next) {
    PTK_Tick();
    GrObjectHeader* kh = OBJ_Header(k);
    if (adopt) kh->parent = obj;
    if (kh->state == kObjDeleted || kh->type == GROBJ_INFONODE) continue;
    any = true;
    if (pointMode && type != GROBJ_3DGROUP &&
        (kh->type == GROBJ_THREAD || kh->type == GROBJ_HALFTHREAD || kh->type == GROBJ_TEXT)) {
      continue;
    }
    FloatBounds3D kb;
    if (type == GROBJ_3DGROUP) {
      const bool projectKids =
          c.askedProject && (OBJ_Rec<GrGroupObject>(obj)->containerFlags & kContainerModelView);
      kb = ComputeInto(k, nullptr, true, projectKids, mode);
    } else if (!(mode & kBoundsNoChildren)) {
      kb = ComputeInto(k, c.tables, pointMode, c.project, mode);
    } else {
      kb = OBJ_Bounds(k);
    }
    // Measuring may have moved the child's record (a path's box changing
    // form): read it through its handle again.
    if (OBJ_Type(k) == GROBJ_3DGROUP) {
      const bool modelView = OBJ_Rec<GrGroupObject>(k)->containerFlags & kContainerModelView;
      FloatBounds3D mb;
      if (!(modelView && mode != 0 && !(mode & kBoundsModelGroups)) && ModelBox(k, &mb)) kb = mb;
    }
    if (!OBJ_BoundsEmpty(&kb)) GEO_UnionBounds3D(&c.box, &kb, &c.box);
  }
  return any;
}

// Boxes StoreBounds could not store since the program started: a walk's
// entry point answers kErrMemory when the count grew while it ran. Counted
// rather than handed down the walk, which measures every object a drawing
// opens with (walks run on the thread that owns the objects).
uint32_t g_unstoredBoxes = 0;

// Stores the box and answers the box the walk goes on with: the one stored,
// or, when a path or ellipse without a side block finds no memory for a z
// range other than [0, 0] (a 3D view's transformed box of a flat object;
// points off z = 0 come with a block that holds the range), the box as
// measured. The object itself then keeps its x and y with the range they
// imply (as before its side block), and the walk's caller hears of it
// (g_unstoredBoxes); the containers above it, which keep their range in
// their own record and whose box decides a 3-D scene's depth and which
// groups are drawn, get the whole range all the same.
// Whether box b differs from the stored box o by 0.01 or more on a side:
// the display lists drawn with o are then out of date.
bool BoxMoved(const FloatBounds3D& o, const FloatBounds3D& b) {
  const float d[6] = {b.minY - o.minY, b.minX - o.minX, b.maxY - o.maxY,
                      b.maxX - o.maxX, b.maxZ - o.maxZ, b.minZ - o.minZ};
  bool changed = false;
  for (float v : d) changed |= !(std::fabs(v) < 0.01f);
  return changed;
}

FloatBounds3D StoreBounds(GrObjectHandle obj, const FloatBounds3D& b, float pad = 0.0f) {
  GrObjectHeader* h = OBJ_Header(obj);
  // OBJ_Selection read from the header at hand (a layer keeps no word).
  const bool selected = h->type != GROBJ_LAYER && h->selection != 0;
  if (selected || BoxMoved(OBJ_HeaderBounds(h), b)) OBJ_GetHooks()->releaseDisplayLists(obj);
  // A box stored is kept bit for bit, so the one stored is b as well: no
  // need to read it back.
  if (OBJ_SetBounds(obj, b, pad) != kNoErr) [[unlikely]] ++g_unstoredBoxes;
  return b;
}

// What a walk that began when g_unstoredBoxes was `before` answers.
int WalkStatus(uint32_t before) { return g_unstoredBoxes == before ? kNoErr : kErrMemory; }

bool IsContainer(int type) {
  return type == GROBJ_GROUP || type == GROBJ_LAYER || type == GROBJ_CALLOUT ||
         type == GROBJ_3DGROUP;
}

// kBoundsKeepLeaves: the caller promised the box a leaf holds is the one a
// measuring would give; checked where invariants are.
void CheckKeptBox(GrObjectHandle obj, const DocTables* tables, bool pointMode, bool project,
                  int32_t mode) {
  if constexpr (QOR_ASSERTS_ON) {
    const FloatBounds3D kept = OBJ_Bounds(obj);
    ComputeInto(obj, tables, pointMode, project, mode & ~kBoundsKeepLeaves);
    const FloatBounds3D now = OBJ_Bounds(obj);
    QOR_ASSERT(std::memcmp(&kept, &now, sizeof kept) == 0);
  } else {
    (void)obj, (void)tables, (void)pointMode, (void)project, (void)mode;
  }
}

// Measures the object (and what it holds) and stores its box; answers the
// box its container unites (StoreBounds), the kept box where none was
// measured.
FloatBounds3D ComputeInto(GrObjectHandle obj, const DocTables* tables, bool pointMode, bool project,
                          int32_t mode) {
  if (!obj || (EngineStateFlags & kEngBoundsSuspended)) return OBJ_Bounds(obj);
  const int type = OBJ_Type(obj);
  // Kept only where the measure is the plain outline, the one objects get
  // when they are made: points and pens give other boxes.
  if ((mode & kBoundsKeepLeaves) && !pointMode && !tables && !IsContainer(type) &&
      !OBJ_Header(obj)->subObjects) {
    CheckKeptBox(obj, tables, pointMode, project, mode);
    return OBJ_Bounds(obj);
  }
  Ctx c = {pointMode ? nullptr : tables, pointMode && project, mode, kEmptyFloatBounds3D, project};
  bool container = false, emptyContainer = false;
  switch (type) {
    case GROBJ_POLYLINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
      PathBounds(obj, c);
      break;
    case GROBJ_LINE:
      PathBounds(obj, c);
      c.pad = 0.0f;  // the box is widened by more than the pen
      if (!OBJ_BoundsEmpty(&c.box)) {
        c.box.minX -= 2.6f;
        c.box.minY -= 2.6f;
        c.box.maxX += 2.6f;
        c.box.maxY += 2.6f;
      }
      break;
    case GROBJ_ELLIPSE:
      if (pointMode) EllipsePointBox(obj, c);
      else c.box = EllipseOutline(obj, c);
      break;
    case GROBJ_THREAD:
      if (pointMode) Add(c, OBJ_Rec<GrEllipseObject>(obj)->centre);
      else c.box = EllipseOutline(obj, c);
      break;
    case GROBJ_HALFTHREAD:
      if (pointMode) Add(c, OBJ_Rec<GrEllipseObject>(obj)->centre);
      else HalfThreadBounds(obj, c);
      break;
    case GROBJ_BEZIER:
      BezierBounds(obj, c);
      break;
    case GROBJ_MESH:
      MeshBounds(obj, c);
      break;
    case GROBJ_TEXT:
      if (pointMode) Add(c, OBJ_Rec<GrTextObject>(obj)->position);
      else AddTextOutline(OBJ_Rec<GrTextObject>(obj), c.box);
      break;
    case GROBJ_RASTER:
      if (pointMode) Add(c, OBJ_Rec<GrRasterObject>(obj)->position);
      else RasterBounds(obj, c);
      break;
    case GROBJ_GROUP:
    case GROBJ_LAYER:
    case GROBJ_CALLOUT:
    case GROBJ_3DGROUP:
      container = true;
      emptyContainer = !ChildrenBounds(obj, c, pointMode, mode);
      break;
    default:
      return OBJ_Bounds(obj);  // placed files, information nodes, unknown types keep their box
  }
  const bool apart = (mode & kBoundsSubObjectsApart) != 0;
  if ((mode & (kBoundsSubObjects | kBoundsSubObjectsApart)) && !container &&
      OBJ_Header(obj)->subObjects) {
    // Sub-objects are measured whatever the caller keeps: their owner's box
    // may come from them.
    int32_t subMode = apart ? (mode & ~kBoundsSubObjectsApart) | kBoundsSubObjects : mode;
    subMode &= ~kBoundsKeepLeaves;
    // Apart, the sub-objects' union stands in only for an empty own box.
    const bool unite = !apart || OBJ_BoundsEmpty(&c.box);
    for (GrObjectHandle k = OBJ_FirstChild(obj); k; k = OBJ_Header(k)->next) {
      if (OBJ_Header(k)->state == kObjDeleted) continue;
      const FloatBounds3D kb = ComputeInto(k, tables, pointMode, project, subMode);
      if (unite && !OBJ_BoundsEmpty(&kb)) {
        GEO_UnionBounds3D(&c.box, &kb, &c.box);
      }
    }
  }
  if (OBJ_BoundsEmpty(&c.box) && !(pointMode && project) && !emptyContainer) return OBJ_Bounds(obj);
  return StoreBounds(obj, c.box, c.pad);
}

// StoreBounds of a text measured by MeasureText (its z range [+0, +0], its
// x and y not empty): a text without a z range of its own keeps only its x
// and y, which it holds in its record, and its old box's range is the one
// its old x and y imply; the others go the general way.
void StoreTextBounds(GrObjectHandle obj, const FloatBounds3D& b) {
  const GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
  if (t->sideParts & kTextSideBoxZ) [[unlikely]] {
    StoreBounds(obj, b);
    return;
  }
  QOR_ASSERT(std::bit_cast<uint32_t>(b.minZ) == 0 && std::bit_cast<uint32_t>(b.maxZ) == 0);
  const FloatBounds o = t->boxXY;
  const bool wasEmpty = std::memcmp(&o, &kEmptyFloatBounds, sizeof o) == 0;
  const FloatBounds3D old = {o.minY, o.minX, o.maxY, o.maxX,
                             wasEmpty ? kEmptyBoundsMax : 0.0f, wasEmpty ? kEmptyBoundsMin : 0.0f};
  if (t->obj.hdr.selection || BoxMoved(old, b)) OBJ_GetHooks()->releaseDisplayLists(obj);
  // Its range is the one these x and y imply: the record holds the box.
  OBJ_Rec<GrTextObject>(obj)->boxXY = {b.minY, b.minX, b.maxY, b.maxX};
}

// RecomputeObjectBounds of a text: what the walk measures of it (the
// outline without pens) and stores, without the walk's dispatch by type and
// mode, which every text a drawing reads would run cold. Kept apart from
// RecomputeObjectBounds so that the other objects' way through it stays as
// short.
[[gnu::noinline]] void MeasureText(GrObjectHandle obj) {
  if (EngineStateFlags & kEngBoundsSuspended) return;
  FloatBounds3D box = kEmptyFloatBounds3D;
  AddTextOutline(OBJ_Rec<GrTextObject>(obj), box);
  if (!OBJ_BoundsEmpty(&box)) StoreTextBounds(obj, box);
}

}  // namespace

bool OBJ_BoundsEmpty(const FloatBounds3D* b) {
  return !(b->minX <= b->maxX) || !(b->minY <= b->maxY);
}

void AlignTextBounds(GrObjectHandle textObj, FloatBounds* box) {
  if (OBJ_Type(textObj) != GROBJ_TEXT || !box) return;
  AlignBy(OBJ_Rec<GrTextObject>(textObj), box);
}

int ComputeObjectBounds(GrObjectHandle obj, const DocTables* tables, bool pointMode, bool project,
                        int32_t mode) {
  const uint32_t before = g_unstoredBoxes;
  ComputeInto(obj, tables, pointMode, project, mode);
  return WalkStatus(before);
}

namespace {

// ComputeObjectBounds3D answering the box its container unites (StoreBounds).
FloatBounds3D Compute3D(GrObjectHandle obj, const DocTables* tables, bool pointMode, bool project,
                        int32_t mode, const Matrix4* parentTransform) {
  if (!obj || (EngineStateFlags & kEngBoundsSuspended)) return OBJ_Bounds(obj);
  Matrix4 m = parentTransform ? *parentTransform : kIdentityMatrix4;
  bool moved = parentTransform != nullptr;
  Matrix4 own;
  if (OBJ_GetHooks()->animatedTransform(obj, &own)) {
    MTX_Multiply4(&m, &m, &own);  // its own animations first, then its parent's
    moved = true;
  }
  const int type = OBJ_Type(obj);
  if (type == GROBJ_GROUP || type == GROBJ_LAYER || type == GROBJ_CALLOUT) {
    FloatBounds3D box = kEmptyFloatBounds3D;
    for (GrObjectHandle k = OBJ_FirstChild(obj); k; k = OBJ_Header(k)->next) {
      PTK_Tick();
      if (OBJ_Header(k)->state == kObjDeleted || OBJ_Type(k) == GROBJ_INFONODE) continue;
      const FloatBounds3D kb = Compute3D(k, tables, pointMode, project, mode, moved ? &m : nullptr);
      if (!OBJ_BoundsEmpty(&kb)) GEO_UnionBounds3D(&box, &kb, &box);
    }
    return OBJ_BoundsEmpty(&box) ? OBJ_Bounds(obj) : StoreBounds(obj, box);
  }
  FloatBounds3D box = ComputeInto(obj, tables, pointMode, project, mode);
  if (!moved || OBJ_BoundsEmpty(&box) || MTX_IsIdentity4(&m)) return box;
  MTX_TransformBounds3(&box, &m);
  return StoreBounds(obj, box);
}

}  // namespace

int ComputeObjectBounds3D(GrObjectHandle obj, const DocTables* tables, bool pointMode,
                          bool project, int32_t mode, const Matrix4* parentTransform) {
  const uint32_t before = g_unstoredBoxes;
  (void)Compute3D(obj, tables, pointMode, project, mode, parentTransform);
  return WalkStatus(before);
}

void RecomputeObjectBounds(GrObjectHandle obj) {
  if (OBJ_Type(obj) == GROBJ_TEXT) MeasureText(obj);
  else ComputeObjectBounds(obj, nullptr, false, false, 0);
}

bool IsInsideModelGroup(GrObjectHandle obj) {
  ObjectDocState* s = OBJ_DocState(nullptr);
  int guard = 0;
  for (GrObjectHandle p = obj ? OBJ_Header(obj)->parent : nullptr; p && guard < 100000; ++guard) {
    if (OBJ_Type(p) == GROBJ_3DGROUP &&
        (OBJ_Rec<GrGroupObject>(p)->containerFlags & kContainerModelView)) {
      float hw, hh;
      if (OBJ_GetHooks()->modelHalfWindow(p, &hw, &hh)) MTX_SetProjectionOffset(hw, hh);
      return true;
    }
    GrObjectHandle up = OBJ_Header(p)->parent;
    if (!up && OBJ_Type(p) == GROBJ_LAYER && s->root && s->root != p) up = s->root;
    p = up;
  }
  return false;
}

int UpdateObjectBounds(GrObjectHandle obj, const DocTables* tables, int32_t mode) {
  const int32_t m = mode & 0xF;
  const bool point = IsInsideModelGroup(obj) || (mode & kBoundsPointBox);
  switch (m) {
    case 0:
      return ComputeObjectBounds(obj, nullptr, false, false, mode);
    case 1:
      if (point) return ComputeObjectBounds(obj, nullptr, true, false, mode);
      return ComputeObjectBounds(obj, nullptr, false, false, mode);
    case 2:
      // In the 3D view objects are measured where their animations put them.
      if (EngineStateFlags & kEng3DViewMode)
        return ComputeObjectBounds3D(obj, tables, point, point, mode, nullptr);
      if (point) return ComputeObjectBounds(obj, nullptr, true, true, mode);
      return ComputeObjectBounds(obj, tables, false, false, mode);
    case 4:
      return ComputeObjectBounds(obj, tables, false, false, mode);
    default:
      return kNoErr;
  }
}

int UpdateObjectListBounds(int32_t mode, GrObjectHandle first, const DocTables* tables) {
  const uint32_t before = g_unstoredBoxes;
  for (GrObjectHandle p = first; p; p = OBJ_Header(p)->next) {
    if (OBJ_Type(p) == GROBJ_3DGROUP) {
      ComputeObjectBounds(p, nullptr, true, false, mode & ~kBoundsNoChildren);
    } else {
      UpdateObjectBounds(p, tables, mode & ~kBoundsNoChildren);
    }
  }
  return WalkStatus(before);
}

int UpdateDocBounds(DocumentRecord* doc, const DocTables* tables, int32_t mode) {
  // Every segment's pen widens its object's box.
  TableKeyScope keys(tables);
  ObjectDocState* s = OBJ_DocState(doc);
  if (s->root) return UpdateObjectBounds(s->root, tables, mode);
  return UpdateObjectListBounds(mode, s->drawing, tables);
}

void GetObjectBounds(FloatBounds* out, GrObjectHandle obj) {
  if (!out) return;
  *out = kEmptyFloatBounds;
  if (!obj) return;
  FloatBounds3D b = OBJ_Bounds(obj);
  if (OBJ_Type(obj) == GROBJ_3DGROUP) {
    FloatBounds3D mb;
    if (ModelBox(obj, &mb)) b = mb;
  }
  *out = {b.minY, b.minX, b.maxY, b.maxX};
}

void UnionObjectBounds(GrObjectHandle p, FloatBounds3D* box, bool selectedOnly) {
  GrObjectHeader* h = OBJ_Header(p);
  if (h->state == kObjDeleted) return;
  const int32_t sel = OBJ_Selection(p);
  if (h->type == GROBJ_LAYER || (selectedOnly && (sel & kSelChildren) && !(sel & kSelSelectedMask))) {
    UnionListBounds(OBJ_HeaderFirstChild(h), box, selectedOnly);
    return;
  }
  if (selectedOnly && !(sel & kSelSelectedMask)) return;
  FloatBounds3D b = OBJ_HeaderBounds(h);
  if (h->type == GROBJ_3DGROUP &&
      !(OBJ_Rec<GrGroupObject>(p)->containerFlags & kContainerModelView)) {
    FloatBounds3D mb;
    if (ModelBox(p, &mb)) b = mb;
  }
  if (!OBJ_BoundsEmpty(&b)) GEO_UnionBounds3D(box, &b, box);
}

void UnionListBounds(GrObjectHandle first, FloatBounds3D* box, bool selectedOnly) {
  for (GrObjectHandle p = first; p; p = OBJ_Header(p)->next) {
    PTK_Tick();
    UnionObjectBounds(p, box, selectedOnly);
  }
}

void GetListBoundsAndCenter(FloatBounds3D* box, FloatPoint3D* centre, GrObjectHandle first,
                            bool selectedOnly) {
  FloatBounds3D b = kEmptyFloatBounds3D;
  UnionListBounds(first, &b, selectedOnly);
  if (box) *box = b;
  if (centre) {
    *centre = {(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2, (b.minZ + b.maxZ) / 2};
  }
}

void UnionTreeBounds(GrObjectHandle first, FloatBounds3D* box, int32_t layerFilter) {
  for (GrObjectHandle p = first; p; p = OBJ_Header(p)->next) {
    GrObjectHeader* h = OBJ_Header(p);
    if (h->state == kObjDeleted || h->type == GROBJ_INFONODE) continue;
    if (h->type == GROBJ_LAYER) {
      auto* l = OBJ_Rec<GrLayerObject>(p);
      if (((layerFilter & kLayerFilterPrintable) && !l->printable) ||
          ((layerFilter & kLayerFilterExportable) && !l->exportable) ||
          ((layerFilter & kLayerFilterVisible) && !l->visible)) {
        continue;
      }
      UnionTreeBounds(OBJ_HeaderFirstChild(h), box, layerFilter);
      continue;
    }
    FloatBounds3D b = OBJ_HeaderBounds(h);
    if (h->type == GROBJ_3DGROUP &&
        !(OBJ_Rec<GrGroupObject>(p)->containerFlags & kContainerModelView)) {
      FloatBounds3D mb;
      if (!ModelBox(p, &mb)) continue;
      b = mb;
    }
    if (!OBJ_BoundsEmpty(&b)) GEO_UnionBounds3D(box, &b, box);
  }
}

void GetObjectTreeBounds(FloatBounds3D* box, GrObjectHandle first, int32_t layerFilter) {
  if (!box) return;
  *box = kEmptyFloatBounds3D;
  UnionTreeBounds(first, box, layerFilter);
}
