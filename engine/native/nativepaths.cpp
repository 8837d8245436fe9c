// nativepaths.cpp: the path records of the object stream: polylines and
// lines, rectangles, polygons, ellipses, threads and half threads, Bezier
// paths (nativerecords.h).
//
// Every path record stores the pen, line-style and shadow keys of its
// segments one of two ways, chosen by the stream's segment mode: uniform
// (every segment takes the current keys, which the writer set with
// 0xFE01-0xFE03 before the record) or in runs (a header of length and key
// mask before each run of segments with equal keys; a key left out of the
// mask is the current one). Ellipses and threads store angles instead of
// points; a run of arcs also ends where the next arc does not start where
// the previous one ended. The writer uses the 3D form of a record (three
// coordinates per point) inside 3D groups.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/records/viewentry.h"
#include "engine/native/nativefields.h"
#include "engine/native/nativerecords.h"

namespace {

// ---- points and records ------------------------------------------------------------------

void ReadPoint(NatIn& in, bool threeD, FloatPoint3D* p) {
  FloatPoint3D v{};
  in.reals(&v.x, threeD ? 3 : 2);
  if (in.ok()) *p = v;
}
void WritePoint(NatOut& out, bool threeD, const FloatPoint3D& p) { out.reals(&p.x, threeD ? 3 : 2); }

bool SameKeys(const SegmentStyle& a, const SegmentStyle& b) {
  return a.pen == b.pen && a.lineStyle == b.lineStyle && a.shadow == b.shadow;
}
SegmentStyle CurrentKeys(const NativeStreamState* s) { return SegmentStyle{s->penKey, s->lineStyleKey, s->shadowKey}; }

void Discard(GrObjectHandle obj) { DeleteObject(&obj, nullptr, false); }

// ---- segment modes --------------------------------------------------------------------------

// A run header: i16 length, u8 key mask, then the keys the mask names.
int ReadRunHeader(NativeStreamState* s, int32_t* length, SegmentStyle* keys) {
  NatIn in(s->file, s->wide != 0);
  int16_t n = 0;
  uint8_t mask = 0;
  in.i16(n);
  in.u8(mask);
  *keys = CurrentKeys(s);
  if (mask & 1) in.i16of32(keys->pen);
  if (mask & 2) in.i16of32(keys->lineStyle);
  if (mask & 4) in.i16of32(keys->shadow);
  *length = n;
  return in.status();
}

int WriteRunHeader(NativeStreamState* s, int32_t length, const SegmentStyle& keys) {
  NatOut out(s->file, s->wide != 0);
  const uint8_t mask = static_cast<uint8_t>((keys.pen != s->penKey ? 1 : 0) | (keys.lineStyle != s->lineStyleKey ? 2 : 0) |
                                            (keys.shadow != s->shadowKey ? 4 : 0));
  out.i16(static_cast<int16_t>(length));
  out.u8(mask);
  if (mask & 1) out.i16of32(keys.pen);
  if (mask & 2) out.i16of32(keys.lineStyle);
  if (mask & 4) out.i16of32(keys.shadow);
  return out.status();
}

// Reads n segments in the state's mode: one(i, keys, runStart) reads the
// payload of segment i; runStart is true for the first segment of the
// object (uniform) or of each run. A run that is empty or runs past the
// object is damage.
template <class One>
int ReadSegments(NativeStreamState* s, int32_t n, One one) {
  if (s->runs == 0) {
    const SegmentStyle keys = CurrentKeys(s);
    for (int32_t i = 0; i < n; ++i) {
      const int st = one(i, keys, i == 0);
      if (st != kNoErr) return st;
    }
    return kNoErr;
  }
  for (int32_t i = 0; i < n;) {
    int32_t length = 0;
    SegmentStyle keys{};
    int st = ReadRunHeader(s, &length, &keys);
    if (st != kNoErr) return st;
    if (length < 1 || length > n - i) return kErrBadFile;
    for (int32_t j = 0; j < length; ++j, ++i) {
      st = one(i, keys, j == 0);
      if (st != kNoErr) return st;
    }
  }
  return kNoErr;
}

// The number of segments from i on that one run can hold: equal keys and,
// for arcs, each starting where the previous one ended. Runs store their
// length as an i16.
int32_t RunLength(GrObjectHandle obj, int32_t i, bool arcs) {
  const int32_t n = OBJ_PointCount(obj);
  int32_t j = i + 1;
  for (; j < n && j - i < 0x7FFF; ++j) {
    if (!SameKeys(OBJ_SegStyle(obj, j), OBJ_SegStyle(obj, i))) break;
    if (arcs && std::fabs(OBJ_ArcAnglesAt(obj, j).startAngle - OBJ_ArcAnglesAt(obj, j - 1).endAngle) >= 0.0001)
      break;
  }
  return j - i;
}

// Writes the prelude, the segment mode, the tag, the head of the record
// (head(out)) and every segment (one(out, i, runStart)), then the
// sub-objects. An object is uniform when its first run covers all its
// segments (one without segments is not).
template <class Head, class One>
int WritePathRecord(NativeStreamState* s, GrObjectHandle obj, uint16_t tag, bool arcs, Head head, One one) {
  int st = WriteObjectPrelude(s, obj);
  if (st != kNoErr) return st;
  const int32_t n = OBJ_PointCount(obj);
  const bool uniform = n > 0 && RunLength(obj, 0, arcs) == n;
  const SegmentStyle first = n > 0 ? OBJ_SegStyle(obj, 0) : SegmentStyle{};
  st = WriteSegmentMode(s, uniform, &first);
  if (st == kNoErr) st = WriteStreamTag(s, tag);
  if (st != kNoErr) return st;
  NatOut out(s->file, s->wide != 0);
  head(out);
  if (uniform) {
    for (int32_t i = 0; i < n && out.ok(); ++i) one(out, i, i == 0);
  } else {
    for (int32_t i = 0; i < n && out.ok();) {
      const int32_t length = RunLength(obj, i, arcs);
      out.fail(WriteRunHeader(s, length, OBJ_SegStyle(obj, i)));
      for (int32_t j = 0; j < length && out.ok(); ++j, ++i) one(out, i, j == 0);
    }
  }
  if (!out.ok()) return out.status();
  return OBJ_Header(obj)->subObjects ? WriteChildObjects(obj, s) : kNoErr;
}

// The last common steps: id, bounds, pending blocks, the list, sub-objects.
int Finish(NativeStreamState* s, GrObjectHandle obj, int32_t id, GrObjectHandle* list) {
  OBJ_Header(obj)->id = id;
  RecomputeObjectBounds(obj);
  return NAT_FinishObject(s, obj, list, true);
}

// ---- polylines, lines, rectangles, polygons -------------------------------------------------

int ReadSegmentPath(NativeStreamState* s, GrObjectHandle* list, int16_t type, bool threeD) {
  const bool counted = type != GROBJ_RECTANGLE;
  const bool centred = type == GROBJ_RECTANGLE || type == GROBJ_POLYGON;
  NatIn in(s->file, s->wide != 0);
  int32_t id = 0, n = 4;
  FloatPoint3D centre{}, start{};
  in.i32(id);
  if (counted) in.count(n, threeD ? 12 : 8);
  if (centred) ReadPoint(in, threeD, &centre);
  ReadPoint(in, threeD, &start);
  if (!in.ok()) return in.status();
  if (int st = IMP_ChargePoints(n)) return st;
  GrObjectHandle obj = NewObject(n, type);
  if (!obj) return kErrMemory;
  if (int st = OBJ_SetPathStart(obj, start)) {
    Discard(obj);
    return st;
  }
  NAT_TakeCurrentState(s, obj, kTakeLineAttributes | kTakeFill);
  const int st = ReadSegments(s, n, [&](int32_t i, const SegmentStyle& keys, bool) {
    FloatPoint3D end{};
    ReadPoint(in, threeD, &end);
    if (!in.ok()) return in.status();
    return OBJ_SetPathSegment(obj, i, PathSegment{0, keys, end});
  });
  if (st != kNoErr) {
    Discard(obj);
    return st;
  }
  if (centred) *static_cast<FloatPoint3D*>(OBJ_PointTail(obj)) = centre;
  return Finish(s, obj, id, list);
}

int WriteSegmentPath(NativeStreamState* s, GrObjectHandle obj, uint16_t tag2D) {
  const int type = OBJ_Type(obj);
  const bool threeD = s->depth3D > 0;
  const uint16_t tag = static_cast<uint16_t>(tag2D + (threeD ? 1 : 0));
  const bool counted = type != GROBJ_RECTANGLE;
  const bool centred = type == GROBJ_RECTANGLE || type == GROBJ_POLYGON;
  return WritePathRecord(
      s, obj, tag, false,
      [&](NatOut& out) {
        const auto* p = OBJ_Rec<GrPathObject>(obj);
        const FloatPoint3D pStart = OBJ_PathStart(obj);
        const int32_t n = OBJ_PointCount(obj);
        out.i32(p->obj.hdr.id);
        if (counted) out.i32(n);
        if (centred) WritePoint(out, threeD, *static_cast<const FloatPoint3D*>(OBJ_PointTail(obj)));
        WritePoint(out, threeD, pStart);
      },
      [&](NatOut& out, int32_t i, bool) {
        WritePoint(out, threeD, OBJ_PathEnd(obj, i));
      });
}

// ---- ellipses ------------------------------------------------------------------------------

// The angle list of a 2D ellipse or a thread segment: the start angle at
// the start of the object or run, then the end angle.
int ReadArcAngles(NatIn& in, GrObjectHandle obj, int32_t i, bool runStart) {
  float start = 0, end = 0;
  if (runStart) in.real(start);
  else start = OBJ_ArcAnglesAt(obj, i - 1).endAngle;
  in.real(end);
  const int st = OBJ_SetArcAngles(obj, i, start, end);
  return in.ok() ? st : in.status();
}
void WriteArcAngles(NatOut& out, GrObjectHandle obj, int32_t i, bool runStart) {
  const ArcAngles a = OBJ_ArcAnglesAt(obj, i);
  if (runStart) out.real(a.startAngle);
  out.real(a.endAngle);
}

int ReadEllipse(NativeStreamState* s, GrObjectHandle* list, bool threeD) {
  NatIn in(s->file, s->wide != 0);
  int32_t id = 0, n = 0;
  FloatPoint3D centre{};
  float shape[3] = {0, 0, 0};  // rotation, tilt, radius
  in.i32(id);
  in.count(n, threeD ? 28 : 4);
  ReadPoint(in, threeD, &centre);
  if (!threeD) in.reals(shape, 3);
  if (!in.ok()) return in.status();
  if (int st = IMP_ChargePoints(n)) return st;
  GrObjectHandle obj = NewObject(n, GROBJ_ELLIPSE);
  if (!obj) return kErrMemory;
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  e->centre = centre;
  e->rotation = shape[0];
  e->tilt = shape[1];
  e->radius = shape[2];
  NAT_TakeCurrentState(s, obj, kTakeLineAttributes | kTakeFill);
  const int st = ReadSegments(s, n, [&](int32_t i, const SegmentStyle& keys, bool runStart) {
    if (int st = OBJ_SetSegStyle(obj, i, keys)) return st;
    if (!threeD) return ReadArcAngles(in, obj, i, runStart);
    // The 3D form keeps its points as read (placed); its arcs have no end
    // angle.
    FloatPoint3D start{}, end{};
    float startAngle = 0;
    ReadPoint(in, true, &start);
    ReadPoint(in, true, &end);
    in.real(startAngle);
    if (!in.ok()) return in.status();
    if (int st = OBJ_SetArcAngles(obj, i, startAngle, 0)) return st;
    return OBJ_PlaceArcPoints(obj, i, start, end);
  });
  if (st != kNoErr) {
    Discard(obj);
    return st;
  }
  if (!threeD) RecomputeEllipseGeometry(obj);
  return Finish(s, obj, id, list);
}

// ---- threads ----------------------------------------------------------------------------------

constexpr int32_t kThreadArcs = 6;
constexpr float kFullCircle = 359.9999999f;

// What a thread record holds besides its arcs.
struct ThreadHead {
  int32_t id = 0;
  FloatPoint3D centre{}, tail{};
  float rotation = 0, tilt = 0, radius = 0, length = 0, pitch = 0;
  int32_t count = -1;  // -1 before version 2565: read up to the full circle
};

// The arcs of a thread: the first six kept, all of them counted, and in
// run mode the keys of the last arc ending in the upper half (1-179
// degrees) and of the last ending in the lower half (181-359).
struct ThreadArcs {
  ArcSegment kept[kThreadArcs]{};
  int32_t read = 0;
  SegmentStyle upper{}, lower{};
};

int ReadThreadAngles(NativeStreamState* s, const ThreadHead& h, ThreadArcs* t) {
  NatIn in(s->file, s->wide != 0);
  t->upper = t->lower = CurrentKeys(s);
  // Before 2565 the list runs until an angle reaches the full circle.
  float last = 0;
  auto more = [&] { return h.count >= 0 ? t->read < h.count : last < kFullCircle; };
  auto take = [&](const SegmentStyle& keys, float startAngle, float endAngle) {
    if (t->read < kThreadArcs) {
      ArcSegment& a = t->kept[t->read];
      a.style = keys;
      a.startAngle = startAngle;
      a.endAngle = endAngle;
    }
    if (s->runs != 0) {
      if (endAngle > 1 && endAngle < 179) t->upper = keys;
      if (endAngle > 181 && endAngle < 359) t->lower = keys;
    }
    ++t->read;
    last = endAngle;
  };
  if (h.count == 0) return kNoErr;
  if (s->runs == 0) {
    float start = 0;
    in.real(start);
    last = start;
    const SegmentStyle keys = CurrentKeys(s);
    while (in.ok() && more()) {
      float end = 0;
      in.real(end);
      if (in.ok()) take(keys, start, end);
      start = end;
    }
    return in.status();
  }
  do {
    int32_t length = 0;
    SegmentStyle keys{};
    int st = ReadRunHeader(s, &length, &keys);
    if (st != kNoErr) return st;
    if (length < 1 || (h.count >= 0 && length > h.count - t->read)) return kErrBadFile;
    float start = 0;
    in.real(start);
    for (int32_t j = 0; j < length && in.ok(); ++j) {
      float end = 0;
      in.real(end);
      if (in.ok()) take(keys, start, end);
      start = end;
    }
    if (!in.ok()) return in.status();
  } while (more());
  return kNoErr;
}

// Six arcs make the thread as stored; any other number a default thread of
// the document's current view, its halves keyed as read.
GrObjectHandle BuildThread(NativeStreamState* s, int16_t type, const ThreadHead& h, const ThreadArcs& t) {
  if (t.read == kThreadArcs) {
    GrObjectHandle obj = NewObject(kThreadArcs, type);
    if (!obj) return nullptr;
    auto* e = OBJ_Rec<GrEllipseObject>(obj);
    e->centre = h.centre;
    e->rotation = h.rotation;
    e->tilt = h.tilt;
    e->radius = h.radius;
    for (int32_t i = 0; i < kThreadArcs; ++i) {
      if (OBJ_SetArc(obj, i, t.kept[i]) != kNoErr) {
        Discard(obj);
        return nullptr;
      }
    }
    return obj;
  }
  ViewEntry view{};
  DocumentRecord* doc = NAT_StreamDocument(s);
  if (!doc || !CopyProjectionView(doc->viewTable, &view, doc->currentView)) {
    view.zAngle = 90;
    view.xScale = view.yScale = view.zScale = 1;
    UpdateProjection(&view, 0);
  }
  GrObjectHandle obj = type == GROBJ_THREAD ? NewThreadObject(&view, &h.centre, h.radius, h.tilt, h.rotation)
                                            : NewHalfThreadObject(&view, &h.centre, h.radius, h.tilt, h.rotation);
  if (!obj) return nullptr;
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n; ++i) {
    if (OBJ_SetSegStyle(obj, i, i < n / 2 ? t.upper : t.lower) != kNoErr) {
      Discard(obj);
      return nullptr;
    }
  }
  return obj;
}

int WriteThreadArcs(NativeStreamState* s, GrObjectHandle obj) {
  const int type = OBJ_Type(obj);
  return WritePathRecord(
      s, obj, type == GROBJ_THREAD ? kTagThread : kTagHalfThread, true,
      [&](NatOut& out) {
        const auto* e = OBJ_Rec<GrEllipseObject>(obj);
        const auto* tail = static_cast<const GrThreadTail*>(OBJ_PointTail(obj));
        out.i32(e->obj.hdr.id);
        WritePoint(out, false, e->centre);
        WritePoint(out, false, tail->axisEnd);
        out.real(e->rotation);
        out.real(e->tilt);
        out.real(e->radius);
        out.real(tail->length);
        out.real(tail->pitch);
        out.i32(OBJ_PointCount(obj));
      },
      [&](NatOut& out, int32_t i, bool runStart) { WriteArcAngles(out, obj, i, runStart); });
}

// ---- Bezier paths ------------------------------------------------------------------------------

constexpr uint8_t kFormFull = 0x10;     // both control points, then the end
constexpr uint8_t kFormFirst = 0x20;    // the first control point; the second is the end
constexpr uint8_t kFormSecond = 0x40;   // the second control point; the first is the previous point
constexpr uint8_t kFormEndOnly = 0x80;  // the end; the controls are the previous point and the end

bool Coincide(const FloatPoint3D& a, const FloatPoint3D& b) {
  return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f;
}

int PeekByte(FileRecord* f, uint8_t* out) {
  int32_t at = 0;
  int st = OS_GetFilePos(f, &at);
  if (st == kNoErr) st = OS_ReadBytes(f, out, 1);
  if (st == kNoErr) st = OS_SetFilePos(f, at, kFilePosFromStart);
  return st;
}

// Whether the byte after a legacy point ends that point: the start of the
// next point's form (for all but the last point), or of the next record
// (after the last).
bool EndsLegacyPoint(uint8_t next, bool lastPoint) {
  if (lastPoint) return next == 0xF9 || next == 0xFA || next == 0xFD || next == 0xFE || next == 0xFF;
  if (next == 0xFE) return true;
  const uint8_t form = next & 0xF0, kind = next & 0x0F;
  const bool formByte = form == 0x10 || form == 0x20 || form == 0x40 || form == 0x80;
  return formByte && kind <= 1;
}

// A point of the old form that older writers used in 2D paths of uniform
// keys: one to three points with no form of their own, told apart by the
// byte that follows each.
int ReadLegacyBezierPoint(NatIn& in, bool lastPoint, const FloatPoint3D& previous, BezierNode* node) {
  FloatPoint3D p[3]{};
  int32_t n = 0;
  while (in.ok()) {
    ReadPoint(in, false, &p[n++]);
    if (!in.ok() || n == 3) break;
    uint8_t next = 0;
    if (PeekByte(in.file(), &next) != kNoErr || EndsLegacyPoint(next, lastPoint)) break;
  }
  if (!in.ok()) return in.status();
  node->kind = 1;
  if (n == 1) {
    node->c1 = previous;
    node->c2 = node->end = p[0];
  } else if (n == 2) {
    const double toEnd = std::hypot(p[0].x - p[1].x, p[0].y - p[1].y);
    const double toPrevious = std::hypot(p[0].x - previous.x, p[0].y - previous.y);
    if (toEnd > toPrevious) {
      node->c1 = p[0];
      node->c2 = node->end = p[1];
    } else {
      node->c1 = previous;
      node->c2 = p[0];
      node->end = p[1];
    }
  } else {
    node->c1 = p[0];
    node->c2 = p[1];
    node->end = p[2];
  }
  return kNoErr;
}

int ReadBezierPoint(NatIn& in, bool threeD, uint8_t form, const FloatPoint3D& previous, BezierNode* node) {
  node->kind = form & 0x0F;
  switch (form & 0xF0) {
    case kFormFull:
      ReadPoint(in, threeD, &node->c1);
      ReadPoint(in, threeD, &node->c2);
      ReadPoint(in, threeD, &node->end);
      break;
    case kFormFirst:
      ReadPoint(in, threeD, &node->c1);
      ReadPoint(in, threeD, &node->end);
      node->c2 = node->end;
      break;
    case kFormSecond:
      node->c1 = previous;
      ReadPoint(in, threeD, &node->c2);
      ReadPoint(in, threeD, &node->end);
      break;
    case kFormEndOnly:
      node->c1 = previous;
      ReadPoint(in, threeD, &node->end);
      node->c2 = node->end;
      break;
    default:
      return kErrUnknownRecord;
  }
  return in.status();
}

int ReadBezier(NativeStreamState* s, GrObjectHandle* list, bool threeD) {
  NatIn in(s->file, s->wide != 0);
  int32_t id = 0, n = 0;
  FloatPoint3D start{};
  uint8_t pathFlags = 0;
  in.i32(id);
  in.count(n, threeD ? 13 : 9);
  ReadPoint(in, threeD, &start);
  in.u8(pathFlags);
  if (!in.ok()) return in.status();
  if (int st = IMP_ChargePoints(n)) return st;
  GrObjectHandle obj = NewObject(n, GROBJ_BEZIER);
  if (!obj) return kErrMemory;
  auto* b = OBJ_Rec<GrBezierObject>(obj);
  b->start = start;
  b->startKind = static_cast<int8_t>(pathFlags);
  NAT_TakeCurrentState(s, obj, kTakeLineAttributes | kTakeFill);
  const bool legacy = !threeD && s->runs == 0;
  FloatPoint3D previous = start;
  const int st = ReadSegments(s, n, [&](int32_t i, const SegmentStyle& keys, bool) {
    auto* node = static_cast<BezierNode*>(GetObjectPointAddress(obj, i));
    node->style = keys;
    uint8_t form = 0;
    in.u8(form);
    if (!in.ok()) return in.status();
    const int r = legacy && (form & 0x80) ? ReadLegacyBezierPoint(in, i == n - 1, previous, node)
                                           : ReadBezierPoint(in, threeD, form, previous, node);
    previous = node->end;
    return r;
  });
  if (st != kNoErr) {
    Discard(obj);
    return st;
  }
  return Finish(s, obj, id, list);
}

// The form of a node: the control points that coincide (in x and y) with
// the previous point and with the end are left out. In a 2D path of
// uniform keys the bare end-point form would be read by the old rule,
// which looks at the bytes after it; the second control point is written
// there instead, which every reader takes as it stands.
void WriteBezierPoint(NatOut& out, bool threeD, bool avoidEndOnly, const FloatPoint3D& previous,
                      const BezierNode& node) {
  const uint8_t kind = static_cast<uint8_t>((node.kind & 0x80) ? 1 : node.kind & 0x0F);
  const bool firstAtPrevious = Coincide(node.c1, previous);
  const bool secondAtEnd = Coincide(node.c2, node.end);
  if (firstAtPrevious && secondAtEnd && !avoidEndOnly) {
    out.u8(kFormEndOnly | kind);
  } else if (firstAtPrevious) {
    out.u8(kFormSecond | kind);
    WritePoint(out, threeD, node.c2);
  } else if (secondAtEnd) {
    out.u8(kFormFirst | kind);
    WritePoint(out, threeD, node.c1);
  } else {
    out.u8(kFormFull | kind);
    WritePoint(out, threeD, node.c1);
    WritePoint(out, threeD, node.c2);
  }
  WritePoint(out, threeD, node.end);
}

}  // namespace

// ---- the records ------------------------------------------------------------------------------

int ReadPolylineRecord2D(NativeStreamState* s, uint16_t tag, GrObjectHandle* list) {
  return ReadSegmentPath(s, list, tag == kTagLine2D ? GROBJ_LINE : GROBJ_POLYLINE, false);
}
int ReadPolylineRecord3D(NativeStreamState* s, uint16_t tag, GrObjectHandle* list) {
  return ReadSegmentPath(s, list, tag == kTagLine3D ? GROBJ_LINE : GROBJ_POLYLINE, true);
}
int ReadRectangleRecord2D(NativeStreamState* s, uint16_t, GrObjectHandle* list) {
  return ReadSegmentPath(s, list, GROBJ_RECTANGLE, false);
}
int ReadRectangleRecord3D(NativeStreamState* s, uint16_t, GrObjectHandle* list) {
  return ReadSegmentPath(s, list, GROBJ_RECTANGLE, true);
}
int ReadPolygonRecord2D(NativeStreamState* s, uint16_t, GrObjectHandle* list) {
  return ReadSegmentPath(s, list, GROBJ_POLYGON, false);
}
int ReadPolygonRecord3D(NativeStreamState* s, uint16_t, GrObjectHandle* list) {
  return ReadSegmentPath(s, list, GROBJ_POLYGON, true);
}
int ReadEllipseRecord2D(NativeStreamState* s, uint16_t, GrObjectHandle* list) { return ReadEllipse(s, list, false); }
int ReadEllipseRecord3D(NativeStreamState* s, uint16_t, GrObjectHandle* list) { return ReadEllipse(s, list, true); }
int ReadBezierRecord2D(NativeStreamState* s, uint16_t, GrObjectHandle* list) { return ReadBezier(s, list, false); }
int ReadBezierRecord3D(NativeStreamState* s, uint16_t, GrObjectHandle* list) { return ReadBezier(s, list, true); }

int ReadThreadRecord(NativeStreamState* s, uint16_t tag, GrObjectHandle* list) {
  const int16_t type = tag == kTagThread ? GROBJ_THREAD : GROBJ_HALFTHREAD;
  NatIn in(s->file, s->wide != 0);
  ThreadHead h;
  in.i32(h.id);
  ReadPoint(in, false, &h.centre);
  ReadPoint(in, false, &h.tail);
  for (float* v : {&h.rotation, &h.tilt, &h.radius, &h.length, &h.pitch}) in.real(*v);
  if (s->version >= 2565) in.count(h.count, 4);
  if (!in.ok()) return in.status();
  ThreadArcs arcs;
  int st = ReadThreadAngles(s, h, &arcs);
  if (st != kNoErr) return st;
  GrObjectHandle obj = BuildThread(s, type, h, arcs);
  if (!obj) return kErrMemory;
  NAT_TakeCurrentState(s, obj, kTakeLineAttributes);
  const int32_t n = OBJ_PointCount(obj);
  auto* tail = static_cast<GrThreadTail*>(GetObjectPointAddress(obj, n));
  tail->axisEnd = h.tail;
  tail->length = h.length;
  tail->pitch = h.pitch;
  RecomputeEllipseGeometry(obj);
  return Finish(s, obj, h.id, list);
}

int WritePolylineRecord(NativeStreamState* s, GrObjectHandle obj) {
  return WriteSegmentPath(s, obj, OBJ_Type(obj) == GROBJ_LINE ? kTagLine2D : kTagPolyline2D);
}
int WriteRectangleRecord(NativeStreamState* s, GrObjectHandle obj) { return WriteSegmentPath(s, obj, kTagRectangle2D); }
int WritePolygonRecord(NativeStreamState* s, GrObjectHandle obj) { return WriteSegmentPath(s, obj, kTagPolygon2D); }
int WriteThreadRecord(NativeStreamState* s, GrObjectHandle obj) { return WriteThreadArcs(s, obj); }

int WriteEllipseRecord(NativeStreamState* s, GrObjectHandle obj) {
  const bool threeD = s->depth3D > 0;
  return WritePathRecord(
      s, obj, threeD ? kTagEllipse3D : kTagEllipse2D, true,
      [&](NatOut& out) {
        const auto* e = OBJ_Rec<GrEllipseObject>(obj);
        out.i32(e->obj.hdr.id);
        out.i32(OBJ_PointCount(obj));
        WritePoint(out, threeD, e->centre);
        if (threeD) return;
        out.real(e->rotation);
        out.real(e->tilt);
        out.real(e->radius);
      },
      [&](NatOut& out, int32_t i, bool runStart) {
        if (!threeD) return WriteArcAngles(out, obj, i, runStart);
        WritePoint(out, true, OBJ_ArcStart(obj, i));
        WritePoint(out, true, OBJ_ArcEnd(obj, i));
        out.real(OBJ_ArcAnglesAt(obj, i).startAngle);
      });
}

int WriteBezierRecord(NativeStreamState* s, GrObjectHandle obj) {
  const bool threeD = s->depth3D > 0;
  FloatPoint3D previous{};
  return WritePathRecord(
      s, obj, threeD ? kTagBezier3D : kTagBezier2D, false,
      [&](NatOut& out) {
        const auto* b = OBJ_Rec<GrBezierObject>(obj);
        out.i32(b->obj.hdr.id);
        out.i32(OBJ_PointCount(obj));
        WritePoint(out, threeD, b->start);
        out.u8(static_cast<uint8_t>(b->startKind));
        previous = b->start;
      },
      [&](NatOut& out, int32_t i, bool) {
        const auto& node = *static_cast<const BezierNode*>(GetObjectPointAddress(obj, i));
        WriteBezierPoint(out, threeD, !threeD && s->runs == 0, previous, node);
        previous = node.end;
      });
}
