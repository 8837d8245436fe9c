// pgdishapes.cpp: lines, polylines, polygons, ellipses, rectangle and
// region fills and frames, and path recording.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gdi/pgdiprivate.h"

namespace {

// Wide pens: the centre line runs through pixel centres for odd widths and
// pixel corners for even ones, nudged up-left by 1/64 pixel so that no
// edge of the stroke falls exactly on a pixel centre (README).
constexpr double kNudge = 1.0 / 64;

// The context's span buffer, emptied for the next figure (its capacity kept).
std::vector<PG_Span>& EmptySpans(PG_DC* dc) {
  // Callers share this one buffer, so spans from an earlier call are gone once this runs again;
  // each figure must be painted before the next one is built.
  dc->scratchSpans.clear();
  return dc->scratchSpans;
}

// Subtracts the window origin in 64 bits, so the difference itself cannot overflow before it is
// narrowed. With an origin of 3, logical x 10 becomes device x 7.
Point ToDevice(const PG_DC* dc, int32_t x, int32_t y) {
  return {static_cast<int32_t>(static_cast<int64_t>(x) - dc->windowOrg.x),
          static_cast<int32_t>(static_cast<int64_t>(y) - dc->windowOrg.y)};
}

// The width of the band a pen draws: its width with the fraction it was
// given.
double BandWidth(const PG_PenInfo* pen) {
  return pen->exactWidth > 0 ? pen->exactWidth : static_cast<double>(pen->width);
}

// Gives null for a missing pen, an object of another kind and a null pen alike, so callers need a
// single test. The kind must be checked before the cast, because dc->pen is a general object
// pointer.
const PG_PenInfo* PenOf(const PG_DC* dc) {
  if (!dc->pen || dc->pen->kind != PG_ObjPen) return nullptr;
  const PG_PenInfo* info = &reinterpret_cast<const PG_Pen*>(dc->pen)->info;
  return info->null ? nullptr : info;
}

// When there is no clip box the limit is an empty rectangle at the origin, which makes RectSpans
// emit nothing.
Rect DrawLimit(PG_DC* dc) {
  Rect box;
  if (!pg_DeviceClipBox(dc, &box)) return Rect{0, 0, 0, 0};
  return box;
}

// Appends without clearing, so a reused buffer must be emptied first. A closed figure needs at
// least one point, since the closing entry repeats pts[0].
void ToPathPoints(const Point* pts, int32_t n, bool closed, double offset,
                  std::vector<PG_PathPoint>* out) {
  for (int32_t i = 0; i < n; ++i)
    out->push_back({i == 0 ? PG_PathMove : PG_PathLine, pts[i].x + offset, pts[i].y + offset});
  if (closed) out->push_back({PG_PathClose, pts[0].x + offset, pts[0].y + offset});
}

// Draws the figure (device points, not the context's own point buffer) with
// the selected pen.
void StrokeFigure(PG_DC* dc, const Point* pts, int32_t n, bool closed) {
  const PG_PenInfo* pen = PenOf(dc);
  if (!pen || n < 2) return;
  PG_SpanPaint paint;
  if (!pg_PenPaint(dc, &paint)) return;
  const int32_t w = pen->width;
  const double band = BandWidth(pen);
  // A sink receives the geometry and the clip instead of spans. Its path has the half-pixel offset
  // for odd widths but not the kNudge shift used for surfaces.
  if (dc->sink) {
    std::vector<PG_PathPoint> path;
    // A vertical line at x 10 with width 3 is centred on 10.5 and covers 9 to 12, that is pixels
    // 9, 10 and 11; with width 2 it is centred on 10 and covers pixels 9 and 10.
    ToPathPoints(pts, n, closed, w % 2 ? 0.5 : 0.0, &path);
    PG_StrokeStyle st{band, static_cast<int>(pen->style & PG_PS_ENDCAP_MASK),
                      static_cast<int>(pen->style & PG_PS_JOIN_MASK)};
    PG_Paint p = pg_SinkPaint(paint);
    if (dc->sink->strokePath)
      dc->sink->strokePath(dc->sinkContext, path.data(), static_cast<int32_t>(path.size()), &st,
                           &p, dc->clip);
    return;
  }
  if (!dc->surface) return;
  std::vector<PG_Span>& spans = EmptySpans(dc);
  // The choice goes by the fractional band and not by the whole width, so a pen with an exact
  // width of 0.6 takes the thin line path.
  if (band <= 1) {
    for (int32_t i = 1; i < n; ++i) pg_LineSpans(pts[i - 1], pts[i], &spans);
    // A caller may already have repeated the first point at the end; the closing segment would
    // then have no length and is left out.
    if (closed && (pts[n - 1].x != pts[0].x || pts[n - 1].y != pts[0].y))
      pg_LineSpans(pts[n - 1], pts[0], &spans);
  } else {
    // PG_Polyline and PG_Polygon pass points that live in dc->scratchPoints, so the stroke is
    // built in a different buffer and nothing here may resize that one.
    std::vector<PG_PathPoint>& path = dc->scratchPath;
    path.clear();
    ToPathPoints(pts, n, closed, (w % 2 ? 0.5 : 0.0) - kNudge, &path);
    PG_StrokeSpec st{band, static_cast<int>(pen->style & PG_PS_ENDCAP_MASK),
                     static_cast<int>(pen->style & PG_PS_JOIN_MASK)};
    pg_CairoCoverage(path.data(), path.size(), &st, PG_WINDING, DrawLimit(dc), &spans);
  }
  pg_PaintSpans(dc, spans.data(), spans.size(), paint);
}

// The device points of logical points in the context's point buffer.
const Point* DevicePoints(PG_DC* dc, const Point* points, int32_t count) {
  // The returned pointer leads into dc->scratchPoints and holds until that vector is next resized.
  // The count must not be negative, as it is cast to size_t; the callers have already insisted on
  // at least 2.
  std::vector<Point>& dev = dc->scratchPoints;
  dev.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) dev[i] = ToDevice(dc, points[i].x, points[i].y);
  return dev.data();
}

// Takes device coordinates in 1/256 pixel. The inserted start is converted from dc->position, so
// callers must update the position only after recording the line.
void RecordPoint(PG_DC* dc, PG_PathOp op, int64_t x256, int64_t y256) {
  if (op == PG_PathLine && (dc->path.empty() || dc->path.back().op == PG_PathClose)) {
    // A line after a closed figure (or first) starts from the position.
    dc->path.push_back({PG_PathMove,
                        (static_cast<int64_t>(dc->position.x) - dc->windowOrg.x) * 256,
                        (static_cast<int64_t>(dc->position.y) - dc->windowOrg.y) * 256});
  }
  dc->path.push_back({op, x256, y256});
}

// The window origin is applied now, at recording time, so a later change of origin does not move
// points already in the path. With an origin of 3, x 10 is stored as 7 * 256 = 1792.
void RecordLogical(PG_DC* dc, PG_PathOp op, int32_t x, int32_t y) {
  Point d = ToDevice(dc, x, y);
  RecordPoint(dc, op, static_cast<int64_t>(d.x) * 256, static_cast<int64_t>(d.y) * 256);
}

// The ellipse inscribed in [l, r) x [t, b) as a closed polygon in device
// pixels, fine enough that the chord error stays below 1/20 pixel.
void EllipsePoints(double l, double t, double r, double b, std::vector<PG_PathPoint>* out) {
  double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  // The larger radius decides the step, since the chord error is greatest there. The absolute
  // value is needed because insetting by half a wide pen can turn a radius negative.
  double rmax = std::max(std::fabs(rx), std::fabs(ry));
  int n = 16;
  // Tiny radii keep the minimum of 16 points, which also avoids dividing by a radius of zero.
  if (rmax > 0.1) {
    // A chord spanning the angle step strays from a circle of radius r by about r * step * step /
    // 8; solving that for 0.05 gives this step. For a radius of 100 the step is about 0.063 and n
    // becomes 100. The cap of 4096 bounds the point count, and takes effect at radii of roughly
    // 170,000 pixels.
    double step = 2 * std::sqrt(2 * 0.05 / rmax);
    n = std::clamp(static_cast<int>(std::ceil(2 * M_PI / step)), 16, 4096);
  }
  for (int i = 0; i < n; ++i) {
    double a = 2 * M_PI * i / n;
    out->push_back({i == 0 ? PG_PathMove : PG_PathLine, cx + rx * std::cos(a),
                    cy + ry * std::sin(a)});
  }
  out->push_back({PG_PathClose, cx + rx, cy});
}

// Clips to the limit and appends one half-open span per row. Rows need no test of their own,
// because an empty vertical range simply never enters the loop.
void RectSpans(const Rect& r, const Rect& limit, std::vector<PG_Span>* spans) {
  int32_t l = std::max(r.left, limit.left), rr = std::min(r.right, limit.right);
  int32_t t = std::max(r.top, limit.top), b = std::min(r.bottom, limit.bottom);
  if (l >= rr) return;
  for (int32_t y = t; y < b; ++y) spans->push_back({y, l, rr});
}

// Whether the polygon (its closing point repeated or not) is a rectangle
// with sides along the axes; its half-open device rectangle in *out. Every
// pixel centre inside such a polygon is one of the rectangle's pixels by
// either fill mode, so it needs no scan conversion.
bool AxisRectangle(const Point* p, int32_t n, Rect* out) {
  // Five points qualify only if the last repeats the first; otherwise the fifth is a real corner.
  if (n == 5 && (p[4].x != p[0].x || p[4].y != p[0].y)) return false;
  if (n != 4 && n != 5) return false;
  // The first side may run across or down, and both orders are accepted in either direction. The
  // points (0,0), (4,0), (4,3), (0,3) match here. Points 0 and 2 are then opposite corners, so
  // their minima and maxima give top 0, left 0, bottom 3, right 4. A rectangle without width or
  // height also matches and yields no spans.
  const bool acrossFirst = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
  const bool downFirst = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
  if (!acrossFirst && !downFirst) return false;
  *out = Rect{std::min(p[0].y, p[2].y), std::min(p[0].x, p[2].x), std::max(p[0].y, p[2].y),
              std::max(p[0].x, p[2].x)};
  return true;
}

// Spans come out box by box, so where boxes lie side by side the rows repeat and the list is not
// sorted by y. The boxes of a region do not overlap, so no pixel appears twice.
void RegionSpans(PG_Region* rgn, const Rect& limit, std::vector<PG_Span>* spans) {
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(&rgn->region, &n);
  for (int i = 0; i < n; ++i)
    RectSpans(Rect{boxes[i].y1, boxes[i].x1, boxes[i].y2, boxes[i].x2}, limit, spans);
}

// Each box becomes its own closed figure within one path, so the sink gets a single fill call for
// the whole region, and no call if the region is empty.
void SinkFillRegion(PG_DC* dc, PG_Region* rgn, const PG_SpanPaint& paint) {
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(&rgn->region, &n);
  std::vector<PG_PathPoint> path;
  for (int i = 0; i < n; ++i) {
    const pixman_box32_t& b = boxes[i];
    path.push_back({PG_PathMove, double(b.x1), double(b.y1)});
    path.push_back({PG_PathLine, double(b.x2), double(b.y1)});
    path.push_back({PG_PathLine, double(b.x2), double(b.y2)});
    path.push_back({PG_PathLine, double(b.x1), double(b.y2)});
    path.push_back({PG_PathClose, double(b.x1), double(b.y1)});
  }
  PG_Paint p = pg_SinkPaint(paint);
  if (dc->sink->fillPath && !path.empty())
    dc->sink->fillPath(dc->sinkContext, path.data(), static_cast<int32_t>(path.size()),
                       PG_WINDING, &p, dc->clip);
}

// The region moved from logical into device coordinates (a new region).
PG_Region* DeviceRegion(PG_DC* dc, PG_Region* region) {
  // The caller owns the result and must release it with PG_DeleteObject. The source region is only
  // read, so the caller's own region stays in logical coordinates.
  PG_Region* r = pg_NewRegion();
  if (!r) return nullptr;
  pixman_region32_copy(&r->region, &region->region);
  if (dc->windowOrg.x || dc->windowOrg.y)
    pixman_region32_translate(&r->region, -dc->windowOrg.x, -dc->windowOrg.y);
  return r;
}

// Expects a region already in device coordinates and leaves its ownership with the caller.
void PaintRegion(PG_DC* dc, PG_Region* deviceRgn, const PG_SpanPaint& paint) {
  if (dc->sink) {
    SinkFillRegion(dc, deviceRgn, paint);
    return;
  }
  if (!dc->surface) return;
  std::vector<PG_Span>& spans = EmptySpans(dc);
  RegionSpans(deviceRgn, DrawLimit(dc), &spans);
  pg_PaintSpans(dc, spans.data(), spans.size(), paint);
  // Trimming must follow the painting, because spans refers to the context's own buffer.
  pg_TrimScratch(dc);
}

}  // namespace

bool PG_LineTo(PG_DC* dc, int32_t x, int32_t y) {
  if (!dc) return false;
  if (dc->pathOpen) {
    RecordLogical(dc, PG_PathLine, x, y);
    // The position moves only after recording, because RecordPoint may have to start a new figure
    // from the old position.
    dc->position = {x, y};
    return true;
  }
  // The start is read from the position before the next statement overwrites it. The position
  // advances even when there is no pen to draw with.
  Point pts[2] = {ToDevice(dc, dc->position.x, dc->position.y), ToDevice(dc, x, y)};
  dc->position = {x, y};
  StrokeFigure(dc, pts, 2, false);
  pg_TrimScratch(dc);
  return true;
}

// Neither reads nor changes the current position: when recording, it starts a figure of its own
// with a move to the first point.
bool PG_Polyline(PG_DC* dc, const Point* points, int32_t count) {
  if (!dc || !points || count < 2) return false;
  if (dc->pathOpen) {
    RecordLogical(dc, PG_PathMove, points[0].x, points[0].y);
    for (int32_t i = 1; i < count; ++i) RecordLogical(dc, PG_PathLine, points[i].x, points[i].y);
    return true;
  }
  StrokeFigure(dc, DevicePoints(dc, points, count), count, false);
  pg_TrimScratch(dc);
  return true;
}

bool PG_Polygon(PG_DC* dc, const Point* points, int32_t count) {
  if (!dc || !points || count < 2) return false;
  if (dc->pathOpen) {
    RecordLogical(dc, PG_PathMove, points[0].x, points[0].y);
    for (int32_t i = 1; i < count; ++i) RecordLogical(dc, PG_PathLine, points[i].x, points[i].y);
    dc->path.push_back({PG_PathClose, dc->path.back().x, dc->path.back().y});
    return true;
  }
  const Point* dev = DevicePoints(dc, points, count);
  PG_SpanPaint paint;
  Rect box;
  // A brush that gives no paint skips only the interior; the outline further down is still drawn.
  if (pg_BrushPaint(dc, dc->brush, dc->rop2, &paint)) {
    if (dc->sink) {
      std::vector<PG_PathPoint> path;
      ToPathPoints(dev, count, true, 0, &path);
      PG_Paint p = pg_SinkPaint(paint);
      if (dc->sink->fillPath)
        dc->sink->fillPath(dc->sinkContext, path.data(), static_cast<int32_t>(path.size()),
                           dc->polyFillMode, &p, dc->clip);
    } else if (dc->surface && AxisRectangle(dev, count, &box)) {
      std::vector<PG_Span>& spans = EmptySpans(dc);
      RectSpans(box, DrawLimit(dc), &spans);
      pg_PaintSpans(dc, spans.data(), spans.size(), paint);
    } else if (dc->surface) {
      // The scan converter takes 1/256 pixel units, the same as recorded paths, so whole device
      // pixels are scaled up by 256.
      std::vector<PG_FixedPoint>& fig = dc->scratchFigure;
      fig.resize(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i)
        fig[i] = {i == 0 ? PG_PathMove : PG_PathLine, static_cast<int64_t>(dev[i].x) * 256,
                  static_cast<int64_t>(dev[i].y) * 256};
      std::vector<PG_Span>& spans = EmptySpans(dc);
      pg_ScanFigures(fig.data(), fig.size(), dc->polyFillMode, DrawLimit(dc), &spans);
      pg_PaintSpans(dc, spans.data(), spans.size(), paint);
    }
  }
  // The outline comes after the fill so that it lies on top. The fill used the span and figure
  // buffers but not scratchPoints, so dev still points at the polygon.
  StrokeFigure(dc, dev, count, true);
  pg_TrimScratch(dc);
  return true;
}

bool PG_Ellipse(PG_DC* dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!dc) return false;
  // Corners may be given in any order. PG_FillRect, by contrast, treats a reversed rectangle as
  // empty.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  Point a = ToDevice(dc, left, top), b = ToDevice(dc, right, bottom);
  if (dc->pathOpen) {
    std::vector<PG_PathPoint> pts;
    EllipsePoints(a.x, a.y, b.x, b.y, &pts);
    // These points go straight into the path instead of through RecordPoint, because the figure
    // begins with its own move. Rounding to the nearest 1/256 pixel keeps the curve finer than
    // whole pixels.
    for (const PG_PathPoint& p : pts)
      dc->path.push_back({p.op, std::llround(p.x * 256), std::llround(p.y * 256)});
    return true;
  }
  // This applies only to drawing; while a path is open, an ellipse without width or height is
  // still recorded.
  if (b.x - a.x < 1 || b.y - a.y < 1) return true;
  PG_SpanPaint paint;
  if (pg_BrushPaint(dc, dc->brush, dc->rop2, &paint)) {
    if (dc->sink) {
      std::vector<PG_PathPoint> pts;
      EllipsePoints(a.x, a.y, b.x, b.y, &pts);
      PG_Paint p = pg_SinkPaint(paint);
      if (dc->sink->fillPath)
        dc->sink->fillPath(dc->sinkContext, pts.data(), static_cast<int32_t>(pts.size()),
                           PG_WINDING, &p, dc->clip);
    } else if (dc->surface) {
      std::vector<PG_PathPoint>& pts = dc->scratchPath;
      pts.clear();
      EllipsePoints(a.x - kNudge, a.y - kNudge, b.x - kNudge, b.y - kNudge, &pts);
      std::vector<PG_Span>& spans = EmptySpans(dc);
      pg_CairoCoverage(pts.data(), pts.size(), nullptr, PG_WINDING, DrawLimit(dc), &spans);
      pg_PaintSpans(dc, spans.data(), spans.size(), paint);
    }
  }
  const PG_PenInfo* pen = PenOf(dc);
  if (pen && pg_PenPaint(dc, &paint)) {
    // The outline's outer edge is the inscribed ellipse: the band of the
    // pen's width lies inside the rectangle.
    const double h = BandWidth(pen) / 2;
    // Insetting the centre line by h puts the outer edge on the rectangle: a box from 0 to 20 with
    // a pen of width 4 gives h = 2, a centre line from 2 to 18 and a stroke reaching 0 and 20.
    if (dc->sink) {
      std::vector<PG_PathPoint> pts;
      EllipsePoints(a.x + h, a.y + h, b.x - h, b.y - h, &pts);
      PG_StrokeStyle st{2 * h, static_cast<int>(PG_PS_ENDCAP_ROUND),
                        static_cast<int>(PG_PS_JOIN_ROUND)};
      PG_Paint p = pg_SinkPaint(paint);
      if (dc->sink->strokePath)
        dc->sink->strokePath(dc->sinkContext, pts.data(), static_cast<int32_t>(pts.size()), &st,
                             &p, dc->clip);
    } else if (dc->surface) {
      std::vector<PG_PathPoint>& pts = dc->scratchPath;
      pts.clear();
      EllipsePoints(a.x + h - kNudge, a.y + h - kNudge, b.x - h - kNudge, b.y - h - kNudge, &pts);
      // Thin pens take this route as well; unlike StrokeFigure, the ellipse has no separate case
      // for bands of 1 or less.
      PG_StrokeSpec st{2 * h, static_cast<int>(PG_PS_ENDCAP_ROUND),
                       static_cast<int>(PG_PS_JOIN_ROUND)};
      std::vector<PG_Span>& spans = EmptySpans(dc);
      pg_CairoCoverage(pts.data(), pts.size(), &st, PG_WINDING, DrawLimit(dc), &spans);
      pg_PaintSpans(dc, spans.data(), spans.size(), paint);
    }
  }
  pg_TrimScratch(dc);
  return true;
}

bool PG_FillRect(PG_DC* dc, const Rect* rect, PG_Brush* brush) {
  if (!dc || !rect || !brush) return false;
  PG_SpanPaint paint;
  // The fill always uses PG_R2_COPYPEN and ignores dc->rop2, whereas PG_FillRgn and PG_FrameRgn
  // honour it. A brush that gives no paint counts as success with nothing drawn.
  if (!pg_BrushPaint(dc, PG_Obj(brush), PG_R2_COPYPEN, &paint)) return true;
  Point a = ToDevice(dc, rect->left, rect->top), b = ToDevice(dc, rect->right, rect->bottom);
  if (a.x >= b.x || a.y >= b.y) return true;
  if (dc->sink) {
    // The rectangle is wrapped in a temporary region, already in device coordinates, so that
    // SinkFillRegion can build the path.
    PG_Region* r = PG_CreateRectRgn(a.x, a.y, b.x, b.y);
    if (r) SinkFillRegion(dc, r, paint);
    PG_DeleteObject(PG_Obj(r));
    return true;
  }
  if (!dc->surface) return true;
  std::vector<PG_Span>& spans = EmptySpans(dc);
  // Rect is ordered top, left, bottom, right, so y comes before x here.
  RectSpans(Rect{a.y, a.x, b.y, b.x}, DrawLimit(dc), &spans);
  pg_PaintSpans(dc, spans.data(), spans.size(), paint);
  pg_TrimScratch(dc);
  return true;
}

bool PG_FillRgn(PG_DC* dc, PG_Region* region, PG_Brush* brush) {
  if (!dc || !region || !brush) return false;
  PG_SpanPaint paint;
  if (!pg_BrushPaint(dc, PG_Obj(brush), dc->rop2, &paint)) return true;
  // Works on a device copy, which is released after painting; PaintRegion does not keep or free
  // it.
  PG_Region* dev = DeviceRegion(dc, region);
  if (!dev) return false;
  PaintRegion(dc, dev, paint);
  PG_DeleteObject(PG_Obj(dev));
  return true;
}

bool PG_FrameRgn(PG_DC* dc, PG_Region* region, PG_Brush* brush, int32_t width,
                 int32_t height) {
  if (!dc || !region || !brush || width < 1 || height < 1) return false;
  PG_SpanPaint paint;
  if (!pg_BrushPaint(dc, PG_Obj(brush), dc->rop2, &paint)) return true;
  PG_Region* dev = DeviceRegion(dc, region);
  PG_Region* inner = pg_NewRegion();
  PG_Region* moved = pg_NewRegion();
  if (dev && inner && moved) {
    // Pixels whose neighbours width across and height up and down are all
    // in the region stay unpainted; the rest is the frame.
    pixman_region32_copy(&inner->region, &dev->region);
    const int32_t shifts[4][2] = {{width, 0}, {-width, 0}, {0, height}, {0, -height}};
    // Each pass starts again from dev, so the shifts do not add up, and dev must stay unchanged
    // until the subtraction. For columns 0 to 10 and width 2, the copies at 2 to 12 and -2 to 8
    // leave 2 to 8 inside, so the frame is 0 to 2 and 8 to 10. Diagonal neighbours are not tested,
    // so a pixel whose only outside neighbour is diagonal stays unpainted.
    for (const auto& s : shifts) {
      pixman_region32_copy(&moved->region, &dev->region);
      pixman_region32_translate(&moved->region, s[0], s[1]);
      pixman_region32_intersect(&inner->region, &inner->region, &moved->region);
    }
    // From here on dev holds only the frame, which is what gets painted.
    pixman_region32_subtract(&dev->region, &dev->region, &inner->region);
    PaintRegion(dc, dev, paint);
  }
  PG_DeleteObject(PG_Obj(dev));
  PG_DeleteObject(PG_Obj(inner));
  PG_DeleteObject(PG_Obj(moved));
  return dev && inner && moved;
}

// ---- paths --------------------------------------------------------------------------

bool PG_BeginPath(PG_DC* dc) {
  if (!dc) return false;
  // Beginning again discards whatever was recorded, whether that path was still open or already
  // ended. The position is kept, so a first line starts from it.
  dc->path.clear();
  dc->pathOpen = true;
  dc->pathDone = false;
  return true;
}

bool PG_CloseFigure(PG_DC* dc) {
  if (!dc || !dc->pathOpen) return false;
  // With nothing recorded since the last close there is no figure to close, so repeated calls add
  // nothing and still succeed.
  if (dc->path.empty() || dc->path.back().op == PG_PathClose) return true;
  // The close carries the figure's start point.
  size_t i = dc->path.size();
  while (i > 0 && dc->path[i - 1].op != PG_PathMove) --i;
  // The search runs back to the latest move: for move A, line B, line C it stops at i = 1 and
  // takes A. The start refers into the vector, but its coordinates are copied into the new entry
  // before push_back can reallocate.
  const PG_FixedPoint& start = dc->path[i > 0 ? i - 1 : 0];
  dc->path.push_back({PG_PathClose, start.x, start.y});
  return true;
}

bool PG_EndPath(PG_DC* dc) {
  if (!dc || !dc->pathOpen) return false;
  // With pathOpen cleared, the drawing calls paint again instead of recording. The finished path
  // waits, marked by pathDone, for PG_PathToRegionBy.
  dc->pathOpen = false;
  dc->pathDone = true;
  return true;
}

bool PG_AbortPath(PG_DC* dc) {
  if (!dc) return false;
  // Works in any state, so it also discards a path that has ended but not been converted.
  dc->path.clear();
  dc->pathOpen = false;
  dc->pathDone = false;
  return true;
}

PG_Region* PG_PathToRegion(PG_DC* dc) { return PG_PathToRegionBy(dc, PG_RasterCentres); }

PG_Region* PG_PathToRegionBy(PG_DC* dc, int raster) {
  // Only a path ended with PG_EndPath can be converted. The caller owns the returned region, which
  // is in device coordinates because the window origin was taken off during recording.
  if (!dc || !dc->pathDone) return nullptr;
  PG_Region* r = pg_NewRegion();
  if (r) {
    std::vector<PG_Span> spans;
    // The limit is so wide that the device clip plays no part. Halving the extremes keeps the
    // width at 2147483647, which still fits in 32 bits.
    Rect limit{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
    if (raster == PG_RasterArea)
      pg_ScanFiguresCovered(dc->path.data(), dc->path.size(), dc->polyFillMode, limit, &spans);
    else if (raster == PG_RasterStrokes)
      pg_ScanFiguresKeepingStrokes(dc->path.data(), dc->path.size(), dc->polyFillMode, limit, &spans);
    else
      pg_ScanFigures(dc->path.data(), dc->path.size(), dc->polyFillMode, limit, &spans);
    pg_SpansToRegion(spans, &r->region);
  }
  // The path is used up even if no region could be created, so a second conversion needs a new
  // recording.
  dc->path.clear();
  dc->pathDone = false;
  return r;
}

bool PG_PolyBezierTo(PG_DC* dc, const Point* points, int32_t count) {
  // Curves are accepted only while a path is being recorded, and the points must form whole groups
  // of three: two controls and an end.
  if (!dc || !points || count < 3 || count % 3 != 0 || !dc->pathOpen) return false;
  Point d0 = ToDevice(dc, dc->position.x, dc->position.y);
  double x0 = d0.x, y0 = d0.y;
  for (int32_t i = 0; i + 2 < count; i += 3) {
    Point c1 = ToDevice(dc, points[i].x, points[i].y);
    Point c2 = ToDevice(dc, points[i + 1].x, points[i + 1].y);
    Point e = ToDevice(dc, points[i + 2].x, points[i + 2].y);
    // The length of the control polygon, summed along the axes, is never shorter than the curve
    // and so serves as a cheap estimate of its size.
    double len = std::fabs(c1.x - x0) + std::fabs(c1.y - y0) + std::fabs(c2.x - c1.x) +
                 std::fabs(c2.y - c1.y) + std::fabs(e.x - c2.x) + std::fabs(e.y - c2.y);
    // Aims at about one line for every two pixels of that length. From (0,0) with controls (0,30)
    // and (30,30) to (30,0) the length is 90, which gives 45 lines.
    int n = std::clamp(static_cast<int>(len / 2), 4, 256);
    // Counting starts at 1 because the curve's start is already the current point; at k = n, t is
    // exactly 1 and the last line lands on the end point.
    for (int k = 1; k <= n; ++k) {
      double t = static_cast<double>(k) / n, u = 1 - t;
      double x = u * u * u * x0 + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * e.x;
      double y = u * u * u * y0 + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * e.y;
      RecordPoint(dc, PG_PathLine, std::llround(x * 256), std::llround(y * 256));
    }
    // The next curve in the list starts where this one ended.
    x0 = e.x;
    y0 = e.y;
  }
  // The position is stored in logical units, and only after the loop, since RecordPoint may need
  // the old one for the first line.
  dc->position = points[count - 1];
  return true;
}

// The arguments are logical coordinates in 1/256 units, so the window origin is scaled by 256
// before it is subtracted.
bool PG_PathMoveToFixed(PG_DC* dc, int32_t x256, int32_t y256) {
  if (!dc || !dc->pathOpen) return false;
  dc->path.push_back({PG_PathMove, x256 - static_cast<int64_t>(dc->windowOrg.x) * 256,
                      y256 - static_cast<int64_t>(dc->windowOrg.y) * 256});
  // The position holds whole units only, and the shift rounds down: 700 becomes 2 and -100 becomes
  // -1. The path entry itself keeps the fraction.
  dc->position = {x256 >> 8, y256 >> 8};
  return true;
}

bool PG_PathLineToFixed(PG_DC* dc, int32_t x256, int32_t y256) {
  if (!dc || !dc->pathOpen) return false;
  // Goes through RecordPoint so that a line after a closed figure, or at the start of a path,
  // first gets a move to the current position.
  RecordPoint(dc, PG_PathLine, x256 - static_cast<int64_t>(dc->windowOrg.x) * 256,
              y256 - static_cast<int64_t>(dc->windowOrg.y) * 256);
  dc->position = {x256 >> 8, y256 >> 8};
  return true;
}
