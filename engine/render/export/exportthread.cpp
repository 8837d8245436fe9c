// exportthread.cpp: threads and half threads written as a group of partial
// arcs (drawThreadArc) around their ellipse.
//
// The arcs are arcs of the thread's own ellipse moved along the thread axis
// (the direction of the ellipse's rotation plus 90 degrees): the object's
// centre is moved for each arc and put back afterwards, so that a writer
// reads the arc's ellipse from the current object.
#include <cmath>

#include "engine/document/records/docprefs.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/transforms/threadpitch.h"
#include "engine/render/export/exportinternal.h"
#include "engine/render/export/exportwalk.h"
#include "engine/render/painters/basicpainters.h"
#include "qor_common/gdi/geometry/geomaths.h"

namespace {

constexpr double kRad = M_PI / 180;

struct ThreadState {
  OutputDriverRecord* d;
  GrObjectHandle obj;
  double axisX, axisY;  // unit thread axis
  double movedX, movedY;
  PenEntry thick, thin;
};

void MoveAlong(ThreadState* t, double distance) {
  const double dx = distance * t->axisX, dy = distance * t->axisY;
  MoveArcGeometry(t->obj, dx, dy, 0);
  t->movedX += dx;
  t->movedY += dy;
}

int Arc(ThreadState* t, const PenEntry& pen, double a0, double a1) {
  OutputDriverRecord* d = t->d;
  if (!d->slots.drawThreadArc) return 0;
  StrokeRun run{};
  run.pen = pen;
  GetLineStyleEntry(&d->tables, 1, &run.lineStyle);
  run.object = t->obj;
  run.type = static_cast<int16_t>(OBJ_Type(t->obj));
  run.width = pen.width;
  return d->slots.drawThreadArc(d, &run, a0, a1, kPartStarts | kPartEnds);
}

int Ellipse(ThreadState* t) {
  return t->d->slots.drawEllipse ? t->d->slots.drawEllipse(t->d, t->obj) : 0;
}

// b of a crest at a distance along a thread of the projected diameter.
double CrestAngle(double distance, double diameter) {
  const double s = diameter > 0 ? std::min(1.0, std::max(-1.0, distance / diameter)) : 1.0;
  return GEO_CeilTo(3, std::asin(s) / kRad);
}

int FullThread(ThreadState* t, DocumentRecord* doc) {
  int st = Ellipse(t);
  if (st != 0) return st;
  GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(t->obj);
  GrThreadTail* tail = static_cast<GrThreadTail*>(GetObjectPointAddress(t->obj, OBJ_PointCount(t->obj)));
  const double explicitLength = tail->length;
  if (explicitLength < 0 && explicitLength != -1) return 0;
  const double diameter = GEO_RoundTo(5, 2.0 * e->radius * std::sin(e->tilt * kRad));
  double length = diameter;
  if (explicitLength != -1) {
    if (explicitLength > diameter) tail->length = -1;  // longer than the thread can be
    else length = explicitLength;
  }
  const double pitch = GetAutoLineWidth(doc, GROBJ_THREAD, e->radius, tail->pitch);
  // A pitch that is not positive would never get along the thread.
  for (double travelled = 0; pitch > 0 && length - travelled >= 0.0001;) {
    if (travelled + pitch > length + 0.0001) break;
    MoveAlong(t, pitch);
    travelled += pitch;
    const double b = CrestAngle(travelled, diameter);
    if ((st = Arc(t, t->thin, 180 + b, 360 - b)) != 0) return st;
  }
  if (std::fabs(length - diameter) > 0.0001) {
    MoveAlong(t, -(t->movedX * t->axisX + t->movedY * t->axisY) + length);
    const double b = CrestAngle(length, diameter);
    st = Arc(t, t->thick, 180 + b, 360 - b);
  }
  return st;
}

int HalfThread(ThreadState* t, DocumentRecord* doc) {
  OutputDriverRecord* d = t->d;
  GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(t->obj);
  const auto* tail = static_cast<const GrHalfThreadTail*>(GetObjectPointAddress(t->obj, OBJ_PointCount(t->obj)));
  const double length = tail->length;
  const double span = std::fabs(length);
  const double pitch = GetAutoLineWidth(doc, GROBJ_HALFTHREAD, e->radius, tail->pitch);
  int st = 0;
  if (length >= 0) MoveAlong(t, -length);
  if (length > 0) {
    st = Arc(t, t->thin, 0, 110);
    if (st == 0) st = ExportSegmentWidthJoins(t->obj, d);
  } else {
    st = Ellipse(t);
  }
  double done = 0;
  while (st == 0 && pitch > 0 && done + pitch < span) {
    MoveAlong(t, pitch);
    done += pitch;
    st = Arc(t, t->thin, 0, 180);
  }
  if (st == 0 && length != 0) {
    MoveAlong(t, span - done);
    st = length > 0 ? Arc(t, t->thick, 0, 180) : Arc(t, t->thin, 70, 180);
  }
  return st;
}

// The two side lines of a half thread, parallel to the axis from the centre
// plus and minus the radius across it.
int SideLines(ThreadState* t, double length) {
  OutputDriverRecord* d = t->d;
  const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(t->obj);
  const double cx = e->centre.x, cy = e->centre.y;
  const double ux = std::cos(e->rotation * kRad), uy = std::sin(e->rotation * kRad);
  const SegmentStyle style{GetThickPen(DOC_Record(d->document), 0), 1, kNoKey};
  for (int side : {1, -1}) {
    const FloatPoint3D a{static_cast<float>(cx + side * e->radius * ux), static_cast<float>(cy + side * e->radius * uy), 0};
    const FloatPoint3D b{static_cast<float>(a.x + length * t->axisX), static_cast<float>(a.y + length * t->axisY), 0};
    if (std::fabs(a.x - b.x) < 0.01 && std::fabs(a.y - b.y) < 0.01) continue;
    GrObjectHandle line = NewLineObject(&a, &b, &style);
    if (!line) return kErrMemory;
    const GrObjectHandle saved = d->currentObject;
    d->currentObject = line;
    const int st = d->slots.drawPolyline ? d->slots.drawPolyline(d, line) : 0;
    d->currentObject = saved;
    DeleteObject(&line, nullptr, false);
    if (st != 0) return st;
  }
  return 0;
}

}  // namespace

int ExportThread(OutputDriverRecord* d, GrObjectHandle obj) {
  const int type = OBJ_Type(obj);
  if (type != GROBJ_THREAD && type != GROBJ_HALFTHREAD) return 0;
  DocumentRecord* doc = DOC_Record(d->document);
  const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
  ThreadState t{d, obj, std::cos((e->rotation + 90) * kRad), std::sin((e->rotation + 90) * kRad), 0, 0, {}, {}};
  GetPenEntry(&d->tables, GetThickPen(doc, 2.0 * e->radius), &t.thick);
  GetPenEntry(&d->tables, GetThinPen(doc, 2.0 * e->radius), &t.thin);
  d->currentObject = obj;
  int st = d->slots.beginGroup ? d->slots.beginGroup(d) : 0;
  if (st == 0) st = type == GROBJ_THREAD ? FullThread(&t, doc) : HalfThread(&t, doc);
  if (t.movedX != 0 || t.movedY != 0) MoveArcGeometry(obj, -t.movedX, -t.movedY, 0);
  if (st == 0 && type == GROBJ_HALFTHREAD) {
    const auto* tail = static_cast<const GrHalfThreadTail*>(GetObjectPointAddress(obj, OBJ_PointCount(obj)));
    st = SideLines(&t, tail->length);
  }
  d->currentObject = obj;
  if (st == 0 && d->slots.endGroup) st = d->slots.endGroup(d);
  return st;
}
