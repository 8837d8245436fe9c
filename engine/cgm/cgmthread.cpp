// cgmthread.cpp: thread objects from thread structures (QorT, QRDGEW).
//
// Our writer draws a thread as elliptical arcs and lines inside a structure.
// With the thread's description (one "info" attribute: IF16×1 type, R×8 or
// R×17 geometry, IF16×2 pens) the primitives are skipped while it is open and
// the thread is made from the description at its end; without it the thread
// is rebuilt from the primitives.
#include <cmath>

#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgmplace.h"
#include "engine/document/records/docprefs.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/records/viewentry.h"
#include "qor_common/gdi/geometry/geomaths.h"

namespace {

// Degrees per radian. The angles atan2 gives below are multiplied by it, since the rotations
// passed to the object makers are in degrees.
constexpr double kDeg = 57.29577951308232;

// Both geometry layouts start alike: values 0 to 2 are the centre, 3 the radius, 4 the tilt, 5 the
// rotation. Length and pitch follow at 6 and 7 with 8 values, but at 9 and 10 with 17, so
// valueCount must be looked at before reading them.
struct ThreadDescription {
  int16_t type = 0;
  float values[17] = {};
  int32_t valueCount = 0;
  int16_t pens[2] = {0, 0};
};

// The 17-value layout is tried when reading 8 reals is refused. On false, `d` may already hold a
// type and pens, so callers go by the result and not by the contents.
bool ReadDescription(const ApsEntry& e, ThreadDescription* d) {
  if (e.attributes.size() != 1) return false;
  const ApsAttribute& a = e.attributes[0];
  if (a.name.find(u"info") == std::u16string::npos || a.value.members.size() != 3) return false;
  const auto& m = a.value.members;
  if (!SdrGetInt16s(m[0], 1, &d->type) || !SdrGetInt16s(m[2], 2, d->pens)) return false;
  if (SdrGetReals(m[1], 8, d->values)) d->valueCount = 8;
  else if (SdrGetReals(m[1], 17, d->values)) d->valueCount = 17;
  else return false;
  return true;
}

// Without a window the view stays zeroed, so thread objects can still be made.
ViewEntry CurrentView(CgmReaderRecord* rec) {
  ViewEntry view{};
  if (rec->window) CgmGetCurrentView(rec, &view);
  return view;
}

struct ThreadTailValues {
  float length;
  float pitch;
};

// The length and pitch sit in a tail whose layout depends on the object type. Whatever is not a
// GROBJ_THREAD is written as a half thread, so pass just these two kinds; the ellipse copies made
// in RebuildThread do not come here.
void SetTail(GrObjectHandle obj, float length, float pitch) {
  void* tail = OBJ_PointTail(obj);
  if (OBJ_Type(obj) == GROBJ_THREAD) {
    static_cast<GrThreadTail*>(tail)->length = length;
    static_cast<GrThreadTail*>(tail)->pitch = pitch;
  } else {
    static_cast<GrHalfThreadTail*>(tail)->length = length;
    static_cast<GrHalfThreadTail*>(tail)->pitch = pitch;
  }
}

// Arc segments below 180 degrees take `low`, the others `high`.
void SetArcPens(GrObjectHandle obj, int32_t low, int32_t high) {
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n; i++) {
    // The style is read back first so that the segment keeps everything but its pen.
    SegmentStyle style = OBJ_SegStyle(obj, i);
    style.pen = OBJ_ArcAnglesAt(obj, i).startAngle < 180.0f ? low : high;
    // Two pens make the heads once; the object stays valid without them.
    if (OBJ_SetSegStyle(obj, i, style) != kNoErr) return;
  }
}

bool IsOneSegmentLine(GrObjectHandle o) { return OBJ_Type(o) == GROBJ_POLYLINE && OBJ_PointCount(o) == 1; }

// Judged by the angles covered: an ellipse in several segments is full too when they run on from 0
// to 360 degrees.
bool IsFullEllipse(GrObjectHandle o) {
  return OBJ_Type(o) == GROBJ_ELLIPSE && EllipseRangeIsContinuous(0, 360, o);
}

// Pens are looked up in the document by the thread's diameter; without a window both kinds fall
// back to pen 1.
int32_t ThickFor(CgmReaderRecord* rec, double size) { return rec->window ? GetThickPen(CgmDocument(rec), size) : 1; }
int32_t ThinFor(CgmReaderRecord* rec, double size) { return rec->window ? GetThinPen(CgmDocument(rec), size) : 1; }

// The primitives of a thread drawn without its description. *made tells
// whether a thread or ellipse was made (and completed).
int RebuildThread(GrObjectHandle primitives, CgmReaderRecord* rec, bool* made) {
  *made = false;
  int ellipses = 0, fulls = 0, partials = 0, lines = 0, others = 0;
  GrObjectHandle first = nullptr, full = nullptr, firstLine = nullptr;
  bool shared = true;
  // One pass sorts the primitives. Each ellipse is compared with the first one, and a radius more
  // than 0.001 or a tilt more than 0.01 away rules a thread out. Bezier paths are tolerated
  // uncounted; a polyline of several segments counts among the others.
  for (GrObjectHandle o = primitives; o; o = OBJ_Header(o)->next) {
    const int type = OBJ_Type(o);
    if (type == GROBJ_ELLIPSE) {
      const auto* e = OBJ_Rec<GrEllipseObject>(o);
      if (!first) first = o;
      const auto* f = OBJ_Rec<GrEllipseObject>(first);
      if (std::fabs(e->radius - f->radius) > 0.001f || std::fabs(e->tilt - f->tilt) > 0.01f) shared = false;
      ellipses++;
      if (IsFullEllipse(o)) {
        fulls++;
        if (!full) full = o;
      } else {
        partials++;
      }
    } else if (IsOneSegmentLine(o)) {
      lines++;
      if (!firstLine) firstLine = o;
    } else if (type != GROBJ_BEZIER) {
      others++;
    }
  }
  // No error with *made still false: the caller then keeps the primitives as a group.
  if (others || !shared || !first) return kNoErr;
  ViewEntry view = CurrentView(rec);
  GrObjectHandle thread = nullptr;
  // With one arc, `ellipses - 1` below would be zero as the divisor of the pitch, hence the check
  // for two.
  if (lines == 2 && partials >= 1 && fulls <= 1) {
    // A half-arc thread drawn with its two side lines.
    if (ellipses < 2) return kNoErr;
    const GrObjectHandle ref = full ? full : first;
    const auto* e = OBJ_Rec<GrEllipseObject>(ref);
    const double diameter = 2 * e->radius;
    // The rotation is the direction from the line's end to its start plus 90 or 270 degrees. With
    // a full ellipse, a line from (0, 10) to (0, 0) has the direction 90 and gives 180. The two
    // pens change places along with the side.
    const double side = full ? 90 : 270;
    const int32_t pen1 = full ? ThinFor(rec, diameter) : ThickFor(rec, diameter);
    const int32_t pen2 = full ? ThickFor(rec, diameter) : ThinFor(rec, diameter);
    const FloatPoint3D a = OBJ_PathStart(firstLine);
    const FloatPoint3D b = OBJ_PathEnd(firstLine, 0);
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double rotation = GEO_NormalizeDegrees(std::atan2(dy, dx) * kDeg + side);
    thread = NewHalfThreadObject(&view, &e->centre, e->radius, e->tilt, rotation);
    if (!thread) return kErrMemory;
    // n ellipses leave n - 1 gaps: five along a length of 10 give a pitch of 2.5. The sign of the
    // length is turned afterwards, so the pitch stays positive.
    const double pitch = length / (ellipses - 1);
    if (full) length = -length;
    SetTail(thread, static_cast<float>(length), static_cast<float>(pitch));
    SetArcPens(thread, pen1, pen2);
  } else if (lines == 0 && partials >= 1 && fulls == 1) {
    // A thread drawn as arcs around one full ellipse.
    const auto* e = OBJ_Rec<GrEllipseObject>(full);
    double d = 0, direction = 0;
    bool sameStart = true;
    int32_t firstField = 0;
    bool haveField = false;
    // The arc ellipse whose centre lies farthest from the full one, measured in x and y, gives
    // both the length and the direction. The same pass checks whether all arc segments carry the
    // same OBJ_SegSelected value.
    for (GrObjectHandle o = primitives; o; o = OBJ_Header(o)->next) {
      if (OBJ_Type(o) != GROBJ_ELLIPSE || o == full) continue;
      const auto* c = OBJ_Rec<GrEllipseObject>(o);
      const double dx = c->centre.x - e->centre.x, dy = c->centre.y - e->centre.y;
      const double dist = std::hypot(dx, dy);
      if (dist > d) {
        d = dist;
        direction = std::atan2(dy, dx) * kDeg;
      }
      for (int32_t i = 0; i < OBJ_PointCount(o); i++) {
        const int32_t f = OBJ_SegSelected(o, i);
        if (!haveField) firstField = f, haveField = true;
        else if (f != firstField) sameStart = false;
      }
    }
    const double diameter = 2 * e->radius;
    if (d > 0.001) {
      thread = NewThreadObject(&view, &e->centre, e->radius, e->tilt, GEO_NormalizeDegrees(direction - 90));
      if (!thread) return kErrMemory;
      // The divisor is at least 1, as this branch has one full ellipse and at least one arc. A
      // full ellipse and four arcs reaching 6 away give a pitch of 1.5. A length of -1 is also
      // what EndThreadAps stores for a negative one in a full thread.
      SetTail(thread, sameStart ? -1.0f : static_cast<float>(d), static_cast<float>(d / (ellipses - 1)));
      SetArcPens(thread, ThickFor(rec, diameter), ThinFor(rec, diameter));
    } else {
      // The centres coincide, so there is no direction to take, and the full ellipse stands for
      // the thread. It is copied because the caller deletes the primitives.
      GrObjectHandle copy = nullptr;
      if (DuplicateObject(full, &copy) != kNoErr || !copy) return kErrMemory;
      const int32_t pen = ThickFor(rec, diameter);
      OBJ_SetAllSegPens(copy, pen);
      thread = copy;
    }
  } else if (lines == 0 && ellipses == 1 && fulls == 1) {
    // One full ellipse with Bezier paths: the ellipse alone.
    GrObjectHandle copy = nullptr;
    if (DuplicateObject(full, &copy) != kNoErr || !copy) return kErrMemory;
    thread = copy;
  } else {
    return kNoErr;
  }
  // New threads need their geometry from the tail and pens just set, and that before the bounds
  // are taken. An ellipse copy brings its geometry along.
  if (OBJ_Type(thread) != GROBJ_ELLIPSE) RecomputeEllipseGeometry(thread);
  RecomputeObjectBounds(thread);
  *made = true;
  return CompleteApsObject(rec, thread);
}

}  // namespace

// Uses the same reader as EndThreadAps, so a description accepted here can be read again when the
// structure ends.
bool HasThreadDescription(const ApsEntry& e) {
  ThreadDescription d;
  return ReadDescription(e, &d);
}

// The description is copied out before the pop removes the entry that holds it. A type that is
// neither a thread nor a half thread makes nothing and is no error.
int EndThreadAps(CgmReaderRecord* rec) {
  ThreadDescription d;
  const bool ok = ReadDescription(*TopApsEntry(rec), &d);
  PopApsEntry(rec, true);
  if (!ok || (d.type != GROBJ_THREAD && d.type != GROBJ_HALFTHREAD)) return kNoErr;
  // A document scale of zero counts as 1, so the geometry does not collapse to a point.
  const double k = rec->docScale != 0 ? rec->docScale : 1.0;
  const FloatPoint3D centre = {static_cast<float>(d.values[0] * k), static_cast<float>(d.values[1] * k),
                               static_cast<float>(d.values[2] * k)};
  const double radius = d.values[3] * k;
  double length = d.valueCount == 17 ? d.values[9] : d.values[6];
  double pitch = d.valueCount == 17 ? d.values[10] : d.values[7];
  // In a half thread the sign of the length carries meaning and survives the scaling: at scale
  // 0.5, -20 becomes -10. In a full thread a negative length is a mark and becomes -1 unscaled.
  // Zero stays zero in both.
  if (d.type == GROBJ_HALFTHREAD || length > 0) length *= k;
  else if (length < 0) length = -1;
  if (pitch > 0) pitch *= k;
  else if (pitch < 0) pitch = -1;
  ViewEntry view = CurrentView(rec);
  GrObjectHandle obj = d.type == GROBJ_THREAD
                           ? NewThreadObject(&view, &centre, radius, d.values[4], d.values[5])
                           : NewHalfThreadObject(&view, &centre, radius, d.values[4], d.values[5]);
  if (!obj) return kErrMemory;
  SetTail(obj, static_cast<float>(length), static_cast<float>(pitch));
  // The two kinds store their pens in opposite order: arcs below 180 degrees take the first pen in
  // a thread and the second in a half thread.
  if (d.type == GROBJ_THREAD) SetArcPens(obj, d.pens[0], d.pens[1]);
  else SetArcPens(obj, d.pens[1], d.pens[0]);
  RecomputeEllipseGeometry(obj);
  RecomputeObjectBounds(obj);
  return CompleteApsObject(rec, obj);
}

// The list is detached from the entry before the pop, so this function owns the primitives from
// then on. They are deleted when a thread was made or something failed, and otherwise become the
// children of a group.
int EndThreadFromPrimitivesAps(CgmReaderRecord* rec) {
  ApsEntry* top = TopApsEntry(rec);
  GrObjectHandle primitives = top->objects;
  top->objects = nullptr;
  PopApsEntry(rec, false);
  if (!primitives) return kNoErr;
  bool made = false;
  int status = RebuildThread(primitives, rec, &made);
  if (made || status != kNoErr) {
    DeleteObjectList(&primitives, false, false, false);
    return status;
  }
  GrObjectHandle group = NewGroupObject();
  if (!group) {
    DeleteObjectList(&primitives, false, false, false);
    return kErrMemory;
  }
  AddChildren(group, primitives, false);
  RecomputeObjectBounds(group);
  return CompleteApsObject(rec, group);
}
