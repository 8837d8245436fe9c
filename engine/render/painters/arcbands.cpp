// arcbands.cpp: where two solid arc segments of different pen widths meet on
// an ellipse or thread, a band of changing width laid over the thinner one
// eases the step from one width to the other (full quality only).
#include <cmath>
#include <vector>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/grellipse.h"
#include "engine/geometry/curves/beziersamples.h"
#include "engine/render/painters/basicpainters.h"

namespace {

constexpr double kClose = 0.0001;

void AddPoint(std::vector<FloatPoint>* out, FloatPoint p) {
  if (!out->empty() && std::fabs(out->back().x - p.x) < kClose &&
      std::fabs(out->back().y - p.y) < kClose)
    return;
  out->push_back(p);
}

void AddCubic(std::vector<FloatPoint>* out, const FloatPoint* q) {
  BezierSamples s{};
  s.count = kBezierMaxSamples;
  EvalBezierPoints(&s, &q[0], &q[1], &q[2], &q[3]);
  for (int32_t k = 0; k < s.count; ++k) AddPoint(out, FloatPoint{float(s.x[k]), float(s.y[k])});
}

struct Seg {
  double start, end, width;
  int32_t lineStyle;
  PortRGB color;
};

// One band for the pair (first, second), over the thinner of the two.
// False when the fill could not be built (the walk stops).
bool PairBand(RenderDevice* dev, GrObjectHandle obj, const Seg& first, const Seg& second,
              double secondStart) {
  if (first.lineStyle != 1 || second.lineStyle != 1) return true;
  if (std::fabs(first.width - second.width) <= kClose) return true;
  if (secondStart > first.end + kClose) return true;
  FloatPoint control[8];
  bool made;
  if (first.width < second.width)  // thinner first: it widens towards its end
    made = ArcBandToBezier(obj, control, first.end, first.start, first.end, first.width,
                           second.width);
  else  // thinner second: it starts at the first's width
    made = ArcBandToBezier(obj, control, second.start, second.start, second.end, first.width,
                           second.width);
  if (!made) return true;  // too short for a band
  return DrawArcBandFill(dev, control, first.color);
}

}  // namespace

bool DrawArcBandFill(RenderDevice* dev, const FloatPoint control[8], const PortRGB& color) {
  std::vector<FloatPoint> outline;
  AddPoint(&outline, control[0]);
  AddCubic(&outline, control);
  AddPoint(&outline, control[4]);
  AddCubic(&outline, control + 4);
  AddPoint(&outline, control[0]);
  if (outline.size() < 3) return false;
  DevicePath band;
  band.points = outline.data();
  band.count = int32_t(outline.size());
  const DeviceFill fill{color};
  dev->fillPath(dev, &band, &fill);
  return true;
}

int DrawArcWidthBands(RenderRecord* rec, GrObjectHandle obj) {
  int type = OBJ_Type(obj);
  if (type != GROBJ_ELLIPSE && type != GROBJ_THREAD && type != GROBJ_HALFTHREAD) return 0;
  if (!((rec->drawingMode | DrawModeFlags) & kDrawFineOutput)) return 0;
  int32_t n = OBJ_PointCount(obj);
  if (n < 2) return 0;
  std::vector<Seg> segs(n);
  for (int32_t i = 0; i < n; ++i) {
    Seg& s = segs[i];
    const ArcAngles angles = OBJ_ArcAnglesAt(obj, i);
    const SegmentStyle style = OBJ_SegStyle(obj, i);
    s.start = angles.startAngle;
    s.end = angles.endAngle;
    s.lineStyle = style.lineStyle;
    s.width = 0;
    s.color = PortRGB{0, 0, 0};
    PenEntry pen{};
    if (style.pen != kNoKey && GetPenEntry(&rec->tables, style.pen, &pen)) {
      s.width = pen.width;
      uint16_t rgb[3] = {0, 0, 0};
      ColorSpecToRGB255(&rec->tables, &pen.color, rgb);
      s.color = PortRGB{int16_t(rgb[0]), int16_t(rgb[1]), int16_t(rgb[2])};
    } else {
      s.lineStyle = 0;  // no pen: no band
    }
  }
  RenderDevice* dev = rec->device;
  for (int32_t i = 0; i + 1 < n; ++i)
    if (!PairBand(dev, obj, segs[i], segs[i + 1], segs[i + 1].start)) return 0;
  // The closing pair of a full turn: the last segment meets the first.
  const Seg& last = segs[n - 1];
  const Seg& first = segs[0];
  if (std::fabs(last.end - (first.start + 360)) <= kClose) {
    Seg wrapped = first;  // the first segment one turn on
    wrapped.start += 360;
    wrapped.end += 360;
    if (first.width < last.width) {
      // The band lies over the first segment, from its start.
      FloatPoint control[8];
      if (first.lineStyle == 1 && last.lineStyle == 1 &&
          std::fabs(first.width - last.width) > kClose &&
          ArcBandToBezier(obj, control, first.start, first.start, first.end, last.width,
                          first.width))
        DrawArcBandFill(dev, control, last.color);
    } else {
      PairBand(dev, obj, last, wrapped, wrapped.start);
    }
  }
  return 0;
}
