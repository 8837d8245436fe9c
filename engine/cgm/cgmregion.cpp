// cgmregion.cpp: "region" attributes into hotspot regions and outline objects.
#include "engine/cgm/cgmregion.h"

#include "engine/cgm/cgmplace.h"

#include <cmath>

#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/objects/grpaths.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/records/viewentry.h"

namespace {

// Turns an attribute whose members alternate shape type and coordinates into hotspot shapes on an
// info record (ReadRegionAttribute) or into drawable objects (BuildRegionOutline). Both walk the
// pairs in order and stop without an error at the first one PairType rejects, keeping the shapes
// before it. PairType also guards the value counts: the shape code behind it indexes points
// without checking. An ellipse arrives as a centre and two conjugate end points, which
// EllipseFromConjugates reduces to axes; a region then stores it as cubics, while an outline
// becomes an ellipse object.
constexpr double kPi = 3.14159265358979323846;
// Degrees per radian: multiplying turns radians into degrees, dividing turns degrees into radians.
constexpr double kDeg = 180.0 / kPi;
// Control arm of a quarter circle drawn as one cubic.
constexpr double kQuarterArm = 0.5522847498307936;

double RoundTo(double v, int decimals) {
  double f = std::pow(10.0, decimals);
  return std::round(v * f) / f;
}

// fmod keeps the sign of its dividend, so -90 stays -90 and becomes 270 by the added turn; 450
// becomes 90.
double Normalize360(double a) {
  a = std::fmod(a, 360.0);
  if (a < 0) a += 360.0;
  return a;
}

std::vector<FloatPoint> PairsOf(const SdrMember& m) {
  std::vector<FloatPoint> pts;
  for (size_t i = 0; i + 1 < m.reals.size(); i += 2) pts.push_back({m.reals[i], m.reals[i + 1]});
  return pts;
}

// Shape type of pair k (members 2k and 2k + 1), or 0 when the pair is not a
// valid shape.
int32_t PairType(const SdrRecord& sdr, size_t k) {
  const SdrMember& t = sdr.members[2 * k];
  const SdrMember& v = sdr.members[2 * k + 1];
  if (t.type != kSdrIX || t.count != 1 || t.ints.size() != 1) return 0;
  // The stored reals must match the declared count, because the count is what gets validated while
  // the reals are what gets indexed.
  if (v.type != kSdrVDC || v.count < 1 || v.reals.size() != static_cast<size_t>(v.count)) return 0;
  return RegionShapeIsValid(t.ints[0], v.count) ? t.ints[0] : 0;
}

// An empty or odd member list is refused as a whole, so member 2k + 1 exists for every pair the
// callers visit.
bool PairsUsable(const SdrRecord& sdr) { return sdr.members.size() >= 2 && sdr.members.size() % 2 == 0; }

void ClearPens(GrObjectHandle obj) {
  OBJ_SetAllSegStyles(obj, SegmentStyle{kNoKey, 1, kNoKey});
}

FloatPoint3D P3(FloatPoint p) { return {p.x, p.y, 0}; }

// Expects a type and values that passed PairType. Returns a new object owned by the caller, or
// null after deleting whatever was half built.
GrObjectHandle OutlineOf(CgmReaderRecord* rec, int32_t type, const SdrMember& values) {
  std::vector<FloatPoint> pts = PairsOf(values);
  const SegmentStyle none = {kNoKey, 1, kNoKey};
  GrObjectHandle obj = nullptr;
  switch (type) {
    case kRegionRect: {
      // The two points are opposite corners in either order: (10, 8) and (2, 3) give x 2 to 10 and
      // y 3 to 8.
      float x1 = std::min(pts[0].x, pts[1].x), x2 = std::max(pts[0].x, pts[1].x);
      float y1 = std::min(pts[0].y, pts[1].y), y2 = std::max(pts[0].y, pts[1].y);
      FloatPoint3D corners[4] = {{x1, y1, 0}, {x2, y1, 0}, {x2, y2, 0}, {x1, y2, 0}};
      obj = NewRectangleObject(corners, 1, kNoKey);
      break;
    }
    case kRegionEllipse: {
      double major = 0, ratio = 0, rotation = 0;
      EllipseFromConjugates(pts[0], pts[1], pts[2], true, &major, &ratio, &rotation);
      // Without a window there is no view to ask for, and the ellipse is made with a zeroed one.
      ViewEntry view{};
      if (rec->window) CgmGetCurrentView(rec, &view);
      FloatPoint3D c = P3(pts[0]);
      obj = NewEllipseObject(&view, &c, 1, kNoKey, major, ratio, rotation, 0, 360);
      break;
    }
    case kRegionPolygon: {
      // Point 0 is the path's start and segment k ends at point k + 1, so n points need n - 1
      // segments.
      const int32_t segments = static_cast<int32_t>(pts.size()) - 1;
      obj = NewObject(segments, GROBJ_POLYLINE);
      if (!obj) return nullptr;
      if (OBJ_SetPathStart(obj, P3(pts[0])) != kNoErr) {
        DeleteObject(&obj, nullptr, false);
        return nullptr;
      }
      for (int32_t k = 0; k < segments; k++) {
        if (OBJ_SetPathSegment(obj, k, PathSegment{0, none, P3(pts[static_cast<size_t>(k) + 1])}) != kNoErr) {
          DeleteObject(&obj, nullptr, false);
          return nullptr;
        }
      }
      const FloatPoint a = pts.front(), b = pts.back();
      // An open outline gets a closing edge. Three distinct corners give two segments plus one
      // back to the start; a list that already repeats its first point within 0.0001 gets none,
      // which avoids a zero-length edge.
      if (std::fabs(a.x - b.x) > 0.0001f || std::fabs(a.y - b.y) > 0.0001f) {
        FloatPoint3D first = P3(a);
        if (InsertPolylinePoint(&first, &none, obj, segments) != kNoErr) {
          DeleteObject(&obj, nullptr, false);
          return nullptr;
        }
      }
      break;
    }
    case kRegionBezier: {
      // One start point, then three points per node: 14 values are 7 points and 2 nodes, the
      // second taking points 4 to 6.
      const int32_t nodes = static_cast<int32_t>(pts.size() - 1) / 3;
      obj = NewEmptyBezierObject(nodes);
      if (!obj) return nullptr;
      OBJ_Rec<GrBezierObject>(obj)->start = P3(pts[0]);
      BezierNode* node = OBJ_Nodes(obj);
      for (int32_t k = 0; k < nodes; k++) {
        const size_t at = 1 + 3 * static_cast<size_t>(k);
        node[k] = BezierNode{0, none, P3(pts[at]), P3(pts[at + 1]), P3(pts[at + 2]), 0};
      }
      if (CloseBezierPath(obj) != kNoErr) {
        DeleteObject(&obj, nullptr, false);
        return nullptr;
      }
      break;
    }
    default:
      return nullptr;
  }
  if (!obj) return nullptr;
  // Styles are set once more over the finished object, since CloseBezierPath is handed none.
  ClearPens(obj);
  RecomputeObjectBounds(obj);
  return obj;
}

}  // namespace

// Counts are single coordinates, not points. A Bezier needs 8, 14, 20 and so on; 10 values are 5
// points, leaving 4 after the start, which do not divide into threes.
bool RegionShapeIsValid(int32_t type, int32_t valueCount) {
  switch (type) {
    case kRegionRect: return valueCount == 4;
    case kRegionEllipse: return valueCount == 6;
    case kRegionPolygon: return valueCount >= 4 && valueCount % 2 == 0;
    case kRegionBezier: return valueCount >= 8 && valueCount % 2 == 0 && (valueCount / 2 - 1) % 3 == 0;
    default: return false;
  }
}

void EllipseFromConjugates(FloatPoint centre, FloatPoint end1, FloatPoint end2, bool round,
                           double* major, double* ratioAngle, double* rotation) {
  double ux = end1.x - centre.x, uy = end1.y - centre.y;
  double vx = end2.x - centre.x, vy = end2.y - centre.y;
  const double dot = ux * vx + uy * vy;
  if (std::fabs(2 * dot) >= 0.0001) {
    // The parameter at which the conjugate pair becomes the principal pair.
    const double t = 0.5 * std::atan2(2 * dot, (ux * ux + uy * uy) - (vx * vx + vy * vy));
    const double c = std::cos(t), s = std::sin(t);
    const double ax = ux * c + vx * s, ay = uy * c + vy * s;
    const double bx = -ux * s + vx * c, by = -uy * s + vy * c;
    ux = ax; uy = ay; vx = bx; vy = by;
  }
  double a = std::hypot(ux, uy), b = std::hypot(vx, vy);
  if (b > a) {
    std::swap(a, b);
    // The vectors must swap along with the lengths, because the rotation is taken from u
    // afterwards.
    std::swap(ux, vx);
    std::swap(uy, vy);
  }
  if (round) {
    a = RoundTo(a, 4);
    b = RoundTo(b, 4);
  }
  // A major axis of zero, possibly only after rounding, would divide by zero; it counts as a
  // circle.
  double ratio = a > 0 ? std::asin(std::min(1.0, b / a)) * kDeg : 90.0;
  if (round) ratio = RoundTo(ratio, 3);
  *major = a;
  *ratioAngle = ratio;
  *rotation = Normalize360(std::atan2(uy, ux) * kDeg);
}

// Returns 13 points: the start, then two controls and an end for each quarter. Major 10, ratio
// angle 30 and rotation 0 give a minor axis of 5 and a first quarter of (10, 0), (10, 2.76),
// (5.52, 5), (0, 5).
std::vector<FloatPoint> EllipseBezierPoints(FloatPoint centre, double major, double ratioAngle,
                                            double rotation) {
  const double r = rotation / kDeg;
  const double minor = major * std::sin(ratioAngle / kDeg);
  const double ax = major * std::cos(r), ay = major * std::sin(r);
  const double bx = -minor * std::sin(r), by = minor * std::cos(r);
  auto at = [&](double th) {
    return FloatPoint{static_cast<float>(centre.x + ax * std::cos(th) + bx * std::sin(th)),
                      static_cast<float>(centre.y + ay * std::cos(th) + by * std::sin(th))};
  };
  auto tangent = [&](double th) {
    return FloatPoint{static_cast<float>(-ax * std::sin(th) + bx * std::cos(th)),
                      static_cast<float>(-ay * std::sin(th) + by * std::cos(th))};
  };
  std::vector<FloatPoint> pts;
  pts.push_back(at(0));
  for (int q = 0; q < 4; q++) {
    const double t0 = q * kPi / 2, t1 = (q + 1) * kPi / 2;
    // The last quarter ends on the stored first point, so rounding in the sine and cosine cannot
    // leave a gap.
    FloatPoint p0 = at(t0), p1 = q == 3 ? pts.front() : at(t1);
    FloatPoint d0 = tangent(t0), d1 = tangent(t1);
    pts.push_back({static_cast<float>(p0.x + kQuarterArm * d0.x), static_cast<float>(p0.y + kQuarterArm * d0.y)});
    pts.push_back({static_cast<float>(p1.x - kQuarterArm * d1.x), static_cast<float>(p1.y - kQuarterArm * d1.y)});
    pts.push_back(p1);
  }
  return pts;
}

// Only an ellipse changes kind, its 6 values becoming 13 Bezier points. It uses the same rounding
// as OutlineOf, so region and outline start from equal axes.
void RegionShapePoints(int32_t type, const SdrMember& values, int32_t* kind,
                       std::vector<FloatPoint>* points) {
  std::vector<FloatPoint> pts = PairsOf(values);
  if (type == kRegionEllipse) {
    double major = 0, ratio = 0, rotation = 0;
    EllipseFromConjugates(pts[0], pts[1], pts[2], true, &major, &ratio, &rotation);
    *kind = kRegionBezier;
    *points = EllipseBezierPoints(pts[0], major, ratio, rotation);
    return;
  }
  *kind = type;
  *points = std::move(pts);
}

// A malformed attribute is not an error; only a null info or a failed region call is. Shapes added
// before a failure stay in the region.
int ReadRegionAttribute(const ApsAttribute& attr, Handle info) {
  const SdrRecord& sdr = attr.value;
  if (!info) return kErrBadHandle;
  if (!PairsUsable(sdr)) return kNoErr;
  for (size_t k = 0; k < sdr.members.size() / 2; k++) {
    const int32_t type = PairType(sdr, k);
    if (!type) break;
    int32_t kind = 0;
    std::vector<FloatPoint> pts;
    RegionShapePoints(type, sdr.members[2 * k + 1], &kind, &pts);
    // A two-point polygon encloses nothing; the document keeps no such shape.
    if (!RegionShapeFits(kind, static_cast<int32_t>(pts.size()))) break;
    ObjectInfoHeader* h = INFO_Header(info);
    int status;
    // The first shape creates the region and sets the hotspot flag; later ones, or an info that
    // already has a region, only append.
    if (!h->region) {
      Handle region = nullptr;
      status = NewRegion(static_cast<int32_t>(pts.size()), &region, kind, pts.data());
      if (status == kNoErr) {
        INFO_Header(info)->region = region;
        INFO_Header(info)->hotspotFlags = 1;
      }
    } else {
      status = AddRegionShape(&h->region, kind, static_cast<int32_t>(pts.size()), pts.data());
    }
    if (status != kNoErr) return status;
  }
  return kNoErr;
}

// Success with a null result means there was nothing to draw. Otherwise the caller receives one
// object, a group or a chain.
int BuildRegionOutline(CgmReaderRecord* rec, const ApsAttribute& attr, GrObjectHandle* out) {
  *out = nullptr;
  const SdrRecord& sdr = attr.value;
  if (!PairsUsable(sdr)) return kNoErr;
  GrObjectHandle chain = nullptr;
  for (size_t k = 0; k < sdr.members.size() / 2; k++) {
    const int32_t type = PairType(sdr, k);
    if (!type) break;
    GrObjectHandle obj = OutlineOf(rec, type, sdr.members[2 * k + 1]);
    if (!obj) {
      // Any null from OutlineOf is reported as kErrMemory, and the objects built so far are
      // deleted, so the caller gets all accepted shapes or none.
      if (chain) DeleteObjectList(&chain, false, false, false);
      return kErrMemory;
    }
    // The last pair's object comes first, as completion would order them.
    AppendObjects(&chain, obj, nullptr, true);
  }
  // A single shape is returned bare. The group's bounds are computed only after its children are
  // attached, as they depend on them.
  if (chain && OBJ_Header(chain)->next) {
    // Several shapes share one owner; without a group they stay a chain.
    if (GrObjectHandle group = NewGroupObject()) {
      AddChildren(group, chain, false);
      RecomputeObjectBounds(group);
      chain = group;
    }
  }
  *out = chain;
  return kNoErr;
}
