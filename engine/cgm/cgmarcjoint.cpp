// cgmarcjoint.cpp: arc runs, their width joints and the joint outlines some
// writers add.
#include "engine/cgm/cgmarcjoint.h"
#include "engine/cgm/cgmplace.h"

#include <cmath>
#include <new>
#include <vector>

#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grellipse.h"
#include "engine/geometry/curves/beziersamples.h"

namespace {

// Finds where neighbouring arcs of an ellipse differ in pen width, and later recognises polygons
// and polybeziers that repeat the bands drawn there. FinishPendingArcObject ends a run and has
// RecordArcWidthBands store eight control points per joint in the reader's arcJoints. The two
// IsCgmArcJoint tests only read that list, so they must run after the run has ended and before the
// list is cleared.
constexpr double kSame = 0.0001;   // widths and angles
constexpr float kMatch = 0.01f;    // points of a repeated outline

bool Near(FloatPoint a, double x, double y) {
  return std::fabs(a.x - x) < kMatch && std::fabs(a.y - y) < kMatch;
}

// The band over the narrower of two arcs meeting at a joint: a narrower
// second arc widens from its start, a narrower first one towards its end.
bool Band(GrObjectHandle obj, const ArcSegment& first, double firstWidth, const ArcSegment& second,
          double secondWidth, FloatPoint out[8]) {
  // The first angle passed is the one where the arcs meet, followed by the span of the narrower
  // arc. With widths 1 then 3 the band lies over the first arc, at its end angle.
  if (secondWidth < firstWidth)
    return ArcBandToBezier(obj, out, second.startAngle, second.startAngle, second.endAngle,
                           firstWidth, secondWidth);
  return ArcBandToBezier(obj, out, first.endAngle, first.startAngle, first.endAngle, firstWidth,
                         secondWidth);
}

// Whether the interior is solid without an edge, the look of a joint
// outline drawn by a writer.
bool LooksLikeJointFill(const CgmReaderRecord* rec) {
  return !rec->arcJoints.empty() && rec->attrs.interiorStyle == 1 && rec->attrs.edgeVisibility == 0;
}

}  // namespace

double PenWidthOfKey(const DocTables* tables, int32_t penKey) {
  PenEntry pen;
  // Missing tables also give 0, so a joint between an arc with a pen and one without counts as a
  // change of width.
  if (!tables || penKey == kNoKey || !GetPenEntry(tables, penKey, &pen)) return 0;
  return pen.width;
}

void ClearCgmArcJoints(CgmReaderRecord* rec) { rec->arcJoints.clear(); }

int AddArcWidthBand(CgmReaderRecord* rec, const FloatPoint control[8]) {
  CgmArcJoint joint;
  for (int k = 0; k < 8; k++) {
    joint.x[k] = control[k].x;
    joint.y[k] = control[k].y;
  }
  try {
    // Growth is by eight slots at a time; both calls that can throw stay inside the try, and a
    // failure leaves the earlier joints in place.
    if (rec->arcJoints.size() == rec->arcJoints.capacity())
      rec->arcJoints.reserve(rec->arcJoints.size() + 8);
    rec->arcJoints.push_back(joint);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  return kNoErr;
}

int RecordArcWidthBands(GrObjectHandle obj, CgmReaderRecord* rec) {
  // Clearing comes before every early return, so joints of an earlier run never survive a call
  // that records nothing.
  rec->arcJoints.clear();
  DocTables tables;
  if (!obj || OBJ_Type(obj) != GROBJ_ELLIPSE || !rec->window || !CgmGetTables(rec, &tables))
    return kNoErr;
  int32_t n = OBJ_PointCount(obj);
  if (n < 1) return kNoErr;
  std::vector<ArcSegment> segs(static_cast<size_t>(n));
  OBJ_CopyArcs(obj, 0, n, segs.data());
  std::vector<double> widths(n);
  for (int32_t i = 0; i < n; i++) widths[i] = PenWidthOfKey(&tables, segs[i].style.pen);
  FloatPoint control[8];
  double previous = widths[0];
  for (int32_t i = 1; i < n; i++) {
    double width = widths[i];
    // The next arc must start no later than the previous one ends: arcs 0-90 and 90-180 with
    // widths 1 and 3 get a band, while 0-90 and 100-180 get none because of the gap. Band
    // answering false just skips the joint.
    if (std::fabs(width - previous) > kSame && segs[i].startAngle <= segs[i - 1].endAngle + kSame &&
        Band(obj, segs[i - 1], previous, segs[i], width, control)) {
      int status = AddArcWidthBand(rec, control);
      if (status != kNoErr) return status;
    }
    previous = width;
  }
  // A run round the whole ellipse also joins its last arc to its first.
  const ArcSegment& first = segs[0];
  const ArcSegment& last = segs[n - 1];
  // Arcs 0-180 and 180-360 close the ellipse, since 360 equals 0 + 360. A single arc is left out,
  // having no neighbour but itself.
  if (n > 1 && std::fabs(last.endAngle - (first.startAngle + 360)) <= kSame &&
      std::fabs(widths[0] - widths[n - 1]) > kSame) {
    // The same choice as in Band, with the last arc as the first of the pair and the first arc as
    // the second.
    bool made = widths[0] < widths[n - 1]
                    ? ArcBandToBezier(obj, control, first.startAngle, first.startAngle,
                                      first.endAngle, widths[n - 1], widths[0])
                    : ArcBandToBezier(obj, control, last.endAngle, last.startAngle, last.endAngle,
                                      widths[n - 1], widths[0]);
    if (made) return AddArcWidthBand(rec, control);
  }
  return kNoErr;
}

void FinishPendingArcObject(CgmReaderRecord* rec) {
  GrObjectHandle obj = rec->pendingArc;
  // The reader lets go of the arc before any return, so a dead object is not looked at again.
  rec->pendingArc = nullptr;
  rec->pendingArcId = -1;
  if (!obj || !OBJ_IsLive(obj)) return;
  DocTables tables;
  if (rec->window && CgmGetTables(rec, &tables)) {
    // The flag is lifted for this one measurement and put back only if it was set; the other state
    // flags are not touched.
    int32_t saved = EngineStateFlags & kEngBoundsSuspended;
    EngineStateFlags &= ~kEngBoundsSuspended;
    UpdateObjectBounds(obj, &tables, 0);
    EngineStateFlags |= saved;
  }
  // A list that cannot grow only loses the recognition of joint copies.
  RecordArcWidthBands(obj, rec);
}

bool IsCgmArcJointPolygon(CgmReaderRecord* rec, std::span<const FloatPoint> points) {
  if (!LooksLikeJointFill(rec) || points.size() != 15) return false;
  if (!Near(points[14], points[0].x, points[0].y)) return false;
  for (const CgmArcJoint& joint : rec->arcJoints) {
    bool same = true;
    // Each half is one cubic: control points 0-3 are compared with polygon points 0-6, then 4-7
    // with points 7-13. The first mismatch ends both loops and moves on to the next joint.
    for (int half = 0; half < 2 && same; half++) {
      FloatPoint q[4];
      for (int k = 0; k < 4; k++)
        q[k] = {static_cast<float>(joint.x[4 * half + k]), static_cast<float>(joint.y[4 * half + k])};
      BezierSamples s{};
      s.count = 7;
      EvalBezierPoints(&s, &q[0], &q[1], &q[2], &q[3]);
      for (int k = 0; k < 7 && same; k++) same = Near(points[7 * half + k], s.x[k], s.y[k]);
    }
    if (same) return true;
  }
  return false;
}

bool IsCgmArcJointBezier(CgmReaderRecord* rec, std::span<const FloatPoint> points) {
  if (!LooksLikeJointFill(rec) || points.size() != 13) return false;
  // Thirteen points are four segments of three plus the start. Segments 0-3 and 6-9 are the two
  // edges of the band; the inner points 4 and 5 of the segment between them, and points 10 to 12,
  // are not compared.
  static constexpr int kAt[8] = {0, 1, 2, 3, 6, 7, 8, 9};
  for (const CgmArcJoint& joint : rec->arcJoints) {
    bool same = true;
    for (int k = 0; k < 8 && same; k++) same = Near(points[kAt[k]], joint.x[k], joint.y[k]);
    if (same) return true;
  }
  return false;
}
