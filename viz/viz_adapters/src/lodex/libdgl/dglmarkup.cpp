// Markups, leaders and their arrow heads.
#include "viz/viz_adapters/src/lodex/libdgl/dglmarkup.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/qorassert.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgledgepoly.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglvec.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"

namespace {

// Arrow shapes, in a frame at the leader's end: the first coordinate runs
// back along the leader in head lengths, the second sideways in head
// widths.
constexpr uint8_t kFilled = 0x01;
constexpr uint8_t kClosed = 0x02;     // the first point repeats at the end
constexpr uint8_t kSegments = 0x04;   // points taken in pairs
constexpr uint8_t kCentred = 0x08;    // centred on the end point
constexpr uint8_t kStopLine = 0x10;   // the leader stops at the back of the head
constexpr uint8_t kAdvance = 0x20;    // the next shape sits one length further back

// The points are borrowed from the constant tables below, so a shape is cheap to return by value.
// A count of 0 means there is nothing to draw.
struct ArrowShape {
  int count;
  const double (*points)[2];
  uint8_t flags;
  uint8_t next;  // the shape drawn after this one; 0 ends the chain
};

// The tip sits in the middle of the list because type 2 is drawn unclosed: the polyline then runs
// from one back corner through the tip to the other and leaves the back open.
constexpr double kChevron[][2] = {{1, 0.5}, {0, 0}, {1, -0.5}};
constexpr double kBackward[][2] = {{0, -0.5}, {1, 0}, {0, 0.5}};
// The corners lie on a circle of diameter 1 centred at (0.5, 0), half a head length behind the end
// point: 0.35355 is 0.5 * cos 45 degrees, and 0.14645 is 0.5 - 0.35355.
constexpr double kOctagon[][2] = {{0, 0},          {0.14645, -0.35355}, {0.5, -0.5},
                                  {0.85355, -0.35355}, {1, 0},          {0.85355, 0.35355},
                                  {0.5, 0.5},      {0.14645, 0.35355}};
constexpr double kBox[][2] = {{0, 0.5}, {0, -0.5}, {1, -0.5}, {1, 0.5}};
// Drawn with kSegments, so the order matters: points 0 and 1 make one stroke, 2 and 3 the other.
constexpr double kCross[][2] = {{0, 0}, {1, 0}, {0.5, 0.5}, {0.5, -0.5}};
// The ends coincide with the four diagonal corners of kOctagon, so this cross fits exactly inside
// an octagon drawn from the same base.
constexpr double kDiagonalCross[][2] = {
    {0.14645, 0.35355}, {0.85355, -0.35355}, {0.14645, -0.35355}, {0.85355, 0.35355}};
// The first coordinates run to both sides of 0, so this shape already straddles the end point and
// needs no kCentred; the same holds for kIntegral.
constexpr double kSlash[][2] = {{-0.5, -0.5}, {0.5, 0.5}};
constexpr double kIntegral[][2] = {{-0.25, -0.5}, {0, -0.25}, {0, 0.25}, {0.25, 0.5}};

constexpr ArrowShape kNoShape{0, nullptr, 0, 0};

// Maps a leader end type to its shape by range, the offset within the range picking the flags.
// Type 0 and types above 30 give kNoShape. A new type needs its range, its flags entry and, for a
// chain, a next type whose own chain ends.
ArrowShape Shape(uint8_t type) {
  static constexpr uint8_t kChevronFlags[] = {0x02, 0x00, 0x12, 0x01, 0x22, 0x32, 0x21};
  // Types 5, 6 and 7 are double heads. Type 5, for example, draws a closed chevron, advances one
  // head length (0x20) and goes on to type 1, a second closed chevron. The shapes chained to, 1, 3
  // and 4, have next 0, so the chain stops there.
  static constexpr uint8_t kChevronNext[] = {0, 0, 0, 0, 1, 3, 4};
  static constexpr uint8_t kBackwardFlags[] = {0x02, 0x12, 0x01};
  static constexpr uint8_t kOctagonFlags[] = {0x02, 0x12, 0x01, 0x02, 0x12,
                                              0x0a, 0x1a, 0x09, 0x0a, 0x1a};
  static constexpr uint8_t kBoxFlags[] = {0x02, 0x12, 0x01, 0x0a, 0x1a, 0x09};
  if (type >= 1 && type <= 7)
    return {3, kChevron, kChevronFlags[type - 1], kChevronNext[type - 1]};
  if (type >= 8 && type <= 10) return {3, kBackward, kBackwardFlags[type - 8], 0};
  if (type >= 11 && type <= 20) {
    // These octagons chain to type 28, the diagonal cross. They lack kAdvance, so the cross is
    // drawn from the same base and lands inside the octagon.
    const bool crossed = type == 14 || type == 15 || type == 19 || type == 20;
    return {8, kOctagon, kOctagonFlags[type - 11], uint8_t(crossed ? 28 : 0)};
  }
  if (type >= 21 && type <= 26) return {4, kBox, kBoxFlags[type - 21], 0};
  if (type == 27) return {4, kCross, 0x0c, 0};
  if (type == 28) return {4, kDiagonalCross, 0x0c, 0};
  if (type == 29) return {2, kSlash, 0x00, 0};
  if (type == 30) return {4, kIntegral, 0x00, 0};
  return kNoShape;
}

// Narrows the position to float before asking the octree for a coordinate, so points that differ
// in double may become equal here.
dotCoord* Vertex(dotOctree* octree, const double p[3]) {
  const float pos[3] = {float(p[0]), float(p[1]), float(p[2])};
  return dotOctreeGetCreateCoord(octree, 0, pos, nullptr, nullptr, nullptr);
}

dglMarkup* NewMarkup(uint32_t kind) {
  dglMarkup* m = dpgQNew<dglMarkup>();
  m->kind = kind;
  return m;
}

// Grows the array by one, which may move it: a leader pointer obtained earlier must not be used
// after another leader is added. The memset leaves endSize and endLengthFactor at 0, so the caller
// has to set both before arrows can be stroked.
dglLeader* NewLeader(dglMarkup* markup, uint8_t type, uint8_t end0Type, uint8_t end1Type,
                     dappAppearance* appearance) {
  markup->leaders = static_cast<dglLeader*>(
      dpgRealloc(markup->leaders, sizeof(dglLeader) * size_t(markup->leaderCount + 1)));
  dglLeader* l = &markup->leaders[markup->leaderCount++];
  std::memset(l, 0, sizeof *l);
  l->type = type;
  l->end0Type = end0Type;
  l->end1Type = end1Type;
  l->appearance = appearance;
  return l;
}

// Clears the pointers after freeing, because dglMarkupTessellate frees each leader as it goes and
// FreeLeaders then visits the same leaders again.
void FreeLeader(dglLeader* l) {
  dglCurveFree(l->curve);
  free(l->points);
  l->curve = nullptr;
  l->points = nullptr;
}

void FreeLeaders(dglMarkup* markup) {
  for (int32_t i = 0; i < markup->leaderCount; ++i) FreeLeader(&markup->leaders[i]);
  free(markup->leaders);
  markup->leaders = nullptr;
  markup->leaderCount = 0;
}

// Reduces a transform to one factor for quantities that are single numbers, such as an arrow size.
// Scales of 1, 2 and 3 along the axes give 2.
double MeanScale(const double m[16]) {
  double scale[3];
  dmdMatrixDecompose(m, nullptr, nullptr, scale);
  return (scale[0] + scale[1] + scale[2]) / 3;
}

bool IsFloating(const dglMarkup* m) { return (m->kind & kDglMarkupDrawMask) == kDglMarkupFloating; }

}  // namespace

dglMarkup* dglMarkupCreateFloating() {
  return NewMarkup(kDglMarkupFloating | (5u << kDglMarkupPlacementShift));
}

dglMarkup* dglMarkupCreatePlacement() { return NewMarkup(kDglMarkupPlacement); }

dglMarkup* dglMarkupCreatePlanar(dotOctree* octree) {
  dglMarkup* m = NewMarkup(kDglMarkupPlanar);
  m->polyform = dotPolyformCreate();
  dotOctreeAddPolyform(octree, m->polyform);
  return m;
}

dglMarkup* dglMarkupCreateScreen(dotOctree* octree) {
  dglMarkup* m = NewMarkup(kDglMarkupScreen);
  m->polyform = dotPolyformCreate();
  dotOctreeAddPolyform(octree, m->polyform);
  return m;
}

// The old text is freed before the new one is copied, so text must not point into the markup's
// current text. The returned pointer belongs to the markup and lasts until the next call or
// dglMarkupFree.
const char* dglMarkupSetText(dglMarkup* markup, const char* text) {
  free(markup->text);
  markup->text = dpgStrdup(text);
  return markup->text;
}

// Looks for a level of this kind that starts at distance 0. A markup without a polyform, as the
// floating and placement kinds are created, gives null even when create is set.
dotLod* dglMarkupGetCreateLod(dglMarkup* markup, uint8_t lodKind, bool create) {
  if (!markup->polyform) return nullptr;
  for (dotLod* l = markup->polyform->levels; l; l = l->next)
    if (l->kind == lodKind && l->nearDist == 0) return l;
  if (!create) return nullptr;
  dotLod* l = dotLodAlloc();
  l->kind = lodKind;
  dotPolyformAddLod(markup->polyform, l);
  return l;
}

// The normal is kept in the leader level's reference point, with hasRef telling that it was set.
// It is stored as given, not brought to unit length, and a markup without a polyform ignores it.
void dglMarkupSetNormal(dglMarkup* markup, const double normal[3]) {
  dotLod* l = dglMarkupGetCreateLod(markup, kDglLeaderLod, true);
  if (!l) return;
  for (int k = 0; k < 3; ++k) l->ref[k] = float(normal[k]);
  l->hasRef = 1;
}

// Copies the points, three doubles each, so the caller keeps its own array.
dglLeader* dglMarkupAddLeader(dglMarkup* markup, uint8_t end0Type, uint8_t end1Type,
                              dappAppearance* appearance, int32_t pointCount,
                              const double* points) {
  dglLeader* l = NewLeader(markup, kDglLeaderStandard, end0Type, end1Type, appearance);
  l->pointCount = pointCount;
  l->points = static_cast<double*>(dpgMalloc(sizeof(double) * 3 * size_t(pointCount)));
  if (pointCount > 0) std::memcpy(l->points, points, sizeof(double) * 3 * size_t(pointCount));
  return l;
}

dglLeader* dglMarkupAddCurveLeader(dglMarkup* markup, uint8_t end0Type, uint8_t end1Type,
                                   dappAppearance* appearance, dglCurve* curve) {
  dglLeader* l = NewLeader(markup, kDglLeaderCurve, end0Type, end1Type, appearance);
  l->curve = curve;
  // The leader takes its own use of the curve, which FreeLeader gives up through dglCurveFree.
  if (curve) ++curve->useCount;
  return l;
}

// Draws the head at one end, spread at right angles to both the leader's end segment and the
// markup's normal. The normal and endSize must be set first, otherwise it warns and draws nothing.
// The points are also output: a kStopLine head moves the end point back, so the leader's line must
// be built afterwards.
void dglMarkupStrokeArrow(dglMarkup* markup, dotOctree* octree, dotGroup* group,
                          const dglLeader* leader, int atEnd, int32_t pointCount, double* points) {
  const dotLod* lod = dglMarkupGetCreateLod(markup, kDglLeaderLod, true);
  if (!lod || !lod->hasRef) {
    dpgWarning(1, "Planar markup normal has not been set - cannot stroke leader arrow\n");
    return;
  }
  if (leader->endSize <= 0) {
    dpgWarning(1, "Planar markup leader size has not been set - cannot stroke leader arrow\n");
    return;
  }
  if (pointCount < 2) return;
  // The neighbour gives the direction of the head. On a leader of two points it is the other end,
  // which an earlier call for that end may already have moved.
  double* base = atEnd ? points + 3 * (pointCount - 1) : points;
  const double* neighbour = atEnd ? base - 3 : base + 3;
  ArrowShape shape = Shape(atEnd ? leader->end1Type : leader->end0Type);
  if (shape.count == 0) return;
  double d[3] = {neighbour[0] - base[0], neighbour[1] - base[1], neighbour[2] - base[2]};
  const double dl = dglLength(d);
  if (dl == 0) {
    dpgWarning(1, "Planar markup leader end points are the same - cannot stroke arrow\n");
    return;
  }
  const double n[3] = {lod->ref[0], lod->ref[1], lod->ref[2]};
  double side[3];
  dglCross(side, d, n);
  // The cross product vanishes when the leader runs along the normal (or the normal is zero); no
  // sideways direction exists then, and the division by sl below would fail.
  const double sl = dglLength(side);
  if (sl == 0) {
    dpgWarning(1, "Planar markup normal and leader end are parallel - cannot stroke arrow\n");
    return;
  }
  const double size = leader->endSize;
  double L[3], S[3], B[3];
  for (int k = 0; k < 3; ++k) {
    // endLengthFactor is the head's length in 64ths of its width. With size 2 and factor 64, a
    // leader leaving the origin along x and normal z, L is (2, 0, 0) and S has length 2 along y,
    // so a chevron's corners fall at (2, 1, 0) and (2, -1, 0) with the tip at the origin. Factor
    // 32 would halve L.
    L[k] = d[k] * (leader->endLengthFactor * size) / (dl * 64);
    S[k] = side[k] / sl * size;
    B[k] = base[k];
  }
  // Centring and the stop line follow the first shape of a chain, since shape is overwritten
  // below. Type 20 asks for both, while type 28 after it has no kStopLine and would otherwise
  // leave the line running into the head.
  const uint8_t first = shape.flags;
  if (first & kCentred) dglAddScaled(B, B, -0.5, L);
  for (;;) {
    std::vector<dotCoord*> v;
    for (int i = 0; i < shape.count; ++i) {
      double p[3];
      for (int k = 0; k < 3; ++k) p[k] = B[k] + shape.points[i][0] * L[k] + shape.points[i][1] * S[k];
      v.push_back(Vertex(octree, p));
    }
    // Reuses the first coordinate, so the outline closes exactly. Filled shapes lack this flag,
    // and the filled chevron thus keeps the count of 3 that selects a single triangle below.
    if (shape.flags & kClosed) v.push_back(v.front());
    const int32_t count = int32_t(v.size());
    if (shape.flags & kSegments) {
      for (int32_t i = 0; i + 1 < count; i += 2) dotGroupAddLine(octree, group, v[i], v[i + 1]);
    } else if (!(shape.flags & kFilled)) {
      dotGroupAddPolyline(octree, group, count, v.data());
    } else if (count == 3) {
      dotGroupAddTriangle(octree, group, v[0], v[1], v[2]);
    } else {
      dotGroupAddTrifan(octree, group, count, v.data());
    }
    // Moves the base for the next shape and, through B, for the stop line too. Type 6 advances
    // once, so its line ends at B + L, two head lengths behind the original end point.
    if (shape.flags & kAdvance) dglAddScaled(B, B, 1, L);
    if (!shape.next) break;
    shape = Shape(shape.next);
  }
  if (first & kStopLine)
    for (int k = 0; k < 3; ++k) base[k] = B[k] + L[k];
}

// Turns the leaders into lines and arrow heads in the markup's leader level and then discards
// them, so a second call finds none and returns. Sizes, normal and transforms of the leaders must
// therefore be settled before. Without a polyform there is no level, and the leaders are dropped
// undrawn.
void dglMarkupTessellate(dglMarkup* markup, dotOctree* octree) {
  if (!markup->leaderCount) return;
  dotLod* lod = dglMarkupGetCreateLod(markup, kDglLeaderLod, true);
  for (int32_t i = markup->leaderCount - 1; i >= 0 && lod; --i) {
    dglLeader* l = &markup->leaders[i];
    if (l->type == kDglLeaderCurve) {
      // The curve becomes points through a temporary edge on it.
      double* points = nullptr;
      int n = -1;
      if (l->curve) {
        dglEdge* temp = dglEdgeCreate(l->curve);
        n = dglEdgeGetPoints(temp, &points);
        // The edge is built on the leader's curve, so it goes before the curve is released below.
        dglEdgeFree(temp);
      }
      dglCurveFree(l->curve);
      l->curve = nullptr;
      l->points = points;
      // Without a curve n is still -1; that and a failed conversion both become 0 points, and the
      // leader is skipped.
      l->pointCount = n > 0 ? n : 0;
    }
    if (l->pointCount >= 2) {
      dotGroup* g = dotLodGetCreateGroup(lod, l->appearance, 0);
      // Both heads come before the line is collected, because stroking may pull the end points in
      // l->points back to where the line has to stop.
      if (l->end0Type) dglMarkupStrokeArrow(markup, octree, g, l, 0, l->pointCount, l->points);
      if (l->end1Type) dglMarkupStrokeArrow(markup, octree, g, l, 1, l->pointCount, l->points);
      std::vector<dotCoord*> v;
      for (int32_t j = 0; j < l->pointCount; ++j) {
        dotCoord* c = Vertex(octree, l->points + 3 * j);
        // Compares coordinates by identity: neighbouring points that the octree resolved to one
        // coordinate would give a segment of no length. If a single coordinate remains, no line is
        // drawn.
        if (v.empty() || v.back() != c) v.push_back(c);
      }
      if (v.size() == 2)
        dotGroupCreateLine(octree, g, v[0], v[1]);
      else if (v.size() > 2)
        dotGroupAddPolyline(octree, g, int32_t(v.size()), v.data());
    }
    FreeLeader(l);
  }
  FreeLeaders(markup);
}

// Copies the markup and optionally moves the copy. The polyform is transformed while it is copied,
// since dglMarkupTransform does not move it; point, normal and leaders are copied unmoved and
// transformed together at the end. Without a target octree the copy has no polyform.
dglMarkup* dglMarkupCopy(dotOctree* target, const dglMarkup* markup, const double* transform) {
  dglMarkup* m = NewMarkup(markup->kind);
  dvfAttributeListCopy(&m->attributes, &markup->attributes);
  dvfPropertyListCopy(&m->properties, markup->properties);
  if (markup->kind & kDglMarkupPointValid) std::memcpy(m->point, markup->point, sizeof m->point);
  if (IsFloating(markup)) {
    m->text = dpgStrdup(markup->text);
  } else if (markup->polyform && target) {
    float f[16];
    if (transform)
      for (int i = 0; i < 16; ++i) f[i] = float(transform[i]);
    m->polyform = dotPolyformCopy(target, markup->polyform, transform ? f : nullptr);
    // The copied level's reference point moved as a point; the plane
    // normal is a direction, set back here and turned by the transform
    // below.
    const dotLod* from = nullptr;
    for (const dotLod* l = markup->polyform->levels; l && !from; l = l->next)
      if (l->kind == kDglLeaderLod && l->nearDist == 0) from = l;
    if (from && from->hasRef) {
      const double n[3] = {from->ref[0], from->ref[1], from->ref[2]};
      dglMarkupSetNormal(m, n);
    }
  }
  for (int32_t i = 0; i < markup->leaderCount; ++i) {
    const dglLeader& s = markup->leaders[i];
    // The curve is copied without the transform, as the call at the end moves it; passing it here
    // too would apply it twice.
    dglLeader* l = s.type == kDglLeaderCurve
                       ? dglMarkupAddCurveLeader(m, s.end0Type, s.end1Type, s.appearance,
                                                 s.curve ? dglCurveCopy(s.curve, nullptr) : nullptr)
                       : dglMarkupAddLeader(m, s.end0Type, s.end1Type, s.appearance, s.pointCount,
                                            s.points);
    // Must be set before the transform below, which scales endSize: a size of 2 under a uniform
    // scale of 3 becomes 6. The length factor is a ratio to the size and stays as it is.
    l->endLengthFactor = s.endLengthFactor;
    l->endSize = s.endSize;
  }
  // Marker 0 matches no bit, so the transform is applied even if the copied kind carries markers
  // from earlier passes.
  if (transform) dglMarkupTransform(m, transform, 0);
  return m;
}

// The marker makes a pass over shared markups apply its transform once: a markup that already has
// one of the marker's bits in kind is left alone. The bits must not overlap those that hold the
// draw kind or placement, or the markup would be skipped. Marker 0 applies the transform
// unconditionally and leaves no trace.
void dglMarkupTransform(dglMarkup* markup, const double transform[16], uint32_t marker) {
  if (markup->kind & marker) return;
  // Under this marker bit a screen markup stays where it is, but it is still marked as visited.
  if ((marker & 0x10000000) && (markup->kind & kDglMarkupDrawMask) == kDglMarkupScreen) {
    markup->kind |= marker;
    return;
  }
  if (markup->kind & kDglMarkupPointValid) dmdPointTransform(markup->point, markup->point, transform);
  if ((markup->kind & kDglMarkupDrawMask) == kDglMarkupPlanar) {
    dotLod* l = dglMarkupGetCreateLod(markup, kDglLeaderLod, false);
    if (l && l->hasRef) {
      double n[3] = {l->ref[0], l->ref[1], l->ref[2]};
      dmdVectorTransform(n, n, transform);
      // The transform may scale as well as turn, so the normal is brought back to unit length.
      dglUnit(n);
      for (int k = 0; k < 3; ++k) l->ref[k] = float(n[k]);
    }
  }
  // endSize is one number and cannot follow a scale that differs by axis, so it takes the mean.
  const double scale = MeanScale(transform);
  for (int32_t i = markup->leaderCount - 1; i >= 0; --i) {
    dglLeader& l = markup->leaders[i];
    if (l.endSize != 0) l.endSize = float(l.endSize * scale);
    if (l.type == kDglLeaderCurve) {
      if (l.curve) dglCurveTransform(l.curve, transform, 0);
    } else {
      for (int32_t j = 0; j < l.pointCount; ++j)
        dmdPointTransform(l.points + 3 * j, l.points + 3 * j, transform);
    }
  }
  markup->kind |= marker;
}

// Accepts null. The markup must already be detached from its shell, as the assertion demands.
void dglMarkupFree(dglMarkup* markup) {
  if (!markup) return;
  QOR_ASSERT(markup->shell == nullptr);
  FreeLeaders(markup);
  if (markup->polyform) dotPolyformFree(markup->polyform);
  free(markup->text);
  dvfAttributeListFree(&markup->attributes);
  dvfPropertyListFree(markup->properties);
  dpgQDelete(markup);
}

// ---- Datums ----

namespace {

// D must have a point array of three doubles, since sizeof d->point sets how much is copied.
template <class D>
D* NewDatum(const double point[3]) {
  D* d = dpgQNew<D>();
  std::memcpy(d->point, point, sizeof d->point);
  return d;
}

// An axis that does not scale keeps its length under uniform scaling: the
// mean scale is divided out.
void DatumAxis(double axis[3], const double m[16], bool scales) {
  dmdVectorTransform(axis, axis, m);
  if (scales) return;
  // The factors of 3 cancel, so k is 1 / mean scale: under a uniform scale of 2 an axis of length
  // 1 becomes 2 and returns to 1. A mean scale of 0 leaves k at 1 to avoid dividing by zero.
  const double s = 3 * MeanScale(m);
  const double k = s == 0 ? 1 : 3 / s;
  for (int i = 0; i < 3; ++i) axis[i] *= k;
}

}  // namespace

dglDatumPoint* dglDatumPointCreate(const double point[3]) {
  return NewDatum<dglDatumPoint>(point);
}

dglDatumAxis* dglDatumAxisCreate(const double point[3], const double axis[3],
                                 int scaleWithTransform) {
  auto* d = NewDatum<dglDatumAxis>(point);
  std::memcpy(d->axis, axis, sizeof d->axis);
  // Only the low byte counts as the flag, so 1 sets it and 256 does not.
  if (scaleWithTransform & 0xff) d->flags |= kDglDatumScales;
  return d;
}

// The third argument, between the two stored axes, is ignored and may be null, as dglDatumCsysCopy
// passes it.
dglDatumCsys* dglDatumCsysCreate(const double point[3], const double axisX[3], const double*,
                                 const double axisZ[3], int scaleWithTransform) {
  auto* d = NewDatum<dglDatumCsys>(point);
  std::memcpy(d->axisX, axisX, sizeof d->axisX);
  std::memcpy(d->axisZ, axisZ, sizeof d->axisZ);
  if (scaleWithTransform & 0xff) d->flags |= kDglDatumScales;
  return d;
}

dglDatumPoint* dglDatumPointCopy(const dglDatumPoint* datum, const double* transform) {
  dglDatumPoint* d = dglDatumPointCreate(datum->point);
  d->flags = datum->flags;
  dvfAttributeListCopy(&d->attributes, &datum->attributes);
  if (transform) dglDatumPointTransform(d, transform, 0);
  return d;
}

dglDatumAxis* dglDatumAxisCopy(const dglDatumAxis* datum, const double* transform) {
  dglDatumAxis* d = dglDatumAxisCreate(datum->point, datum->axis, 0);
  // Brings over the scaling flag, which is why 0 was passed above. It has to precede the
  // transform, which reads the flag to decide whether the axis keeps its length.
  d->flags = datum->flags;
  dvfAttributeListCopy(&d->attributes, &datum->attributes);
  if (transform) dglDatumAxisTransform(d, transform, 0);
  return d;
}

dglDatumCsys* dglDatumCsysCopy(const dglDatumCsys* datum, const double* transform) {
  dglDatumCsys* d = dglDatumCsysCreate(datum->point, datum->axisX, nullptr, datum->axisZ, 0);
  d->flags = datum->flags;
  dvfAttributeListCopy(&d->attributes, &datum->attributes);
  if (transform) dglDatumCsysTransform(d, transform, 0);
  return d;
}

// Scales the position about the origin. As in the transforms below, a datum that already carries a
// bit of the marker is skipped, and marker 0 applies every time.
void dglDatumPointScale(dglDatumPoint* datum, double factor, uint32_t marker) {
  if (datum->flags & marker) return;
  for (double& x : datum->point) x *= factor;
  datum->flags |= marker;
}

void dglDatumPointTransform(dglDatumPoint* datum, const double transform[16], uint32_t marker) {
  if (datum->flags & marker) return;
  dmdPointTransform(datum->point, datum->point, transform);
  datum->flags |= marker;
}

void dglDatumAxisTransform(dglDatumAxis* datum, const double transform[16], uint32_t marker) {
  if (datum->flags & marker) return;
  dmdPointTransform(datum->point, datum->point, transform);
  DatumAxis(datum->axis, transform, datum->flags & kDglDatumScales);
  datum->flags |= marker;
}

// The origin moves as a point, the two stored axes as directions, both under the same scaling
// flag.
void dglDatumCsysTransform(dglDatumCsys* datum, const double transform[16], uint32_t marker) {
  if (datum->flags & marker) return;
  dmdPointTransform(datum->point, datum->point, transform);
  DatumAxis(datum->axisX, transform, datum->flags & kDglDatumScales);
  DatumAxis(datum->axisZ, transform, datum->flags & kDglDatumScales);
  datum->flags |= marker;
}

// Like the other datum frees, accepts null and requires that the datum no longer belongs to a
// shell.
void dglDatumPointFree(dglDatumPoint* datum) {
  if (!datum) return;
  QOR_ASSERT(datum->shell == nullptr);
  dvfAttributeListFree(&datum->attributes);
  dpgQDelete(datum);
}

void dglDatumAxisFree(dglDatumAxis* datum) {
  if (!datum) return;
  QOR_ASSERT(datum->shell == nullptr);
  dvfAttributeListFree(&datum->attributes);
  dpgQDelete(datum);
}

void dglDatumCsysFree(dglDatumCsys* datum) {
  if (!datum) return;
  QOR_ASSERT(datum->shell == nullptr);
  dvfAttributeListFree(&datum->attributes);
  dpgQDelete(datum);
}
