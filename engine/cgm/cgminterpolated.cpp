// cgminterpolated.cpp: gradient rasters of interior style 6.
//
// Each gradient is made of triangles with a colour at each corner, which
// the renderer shades linearly between them into the raster (each band of
// the gradient is a quadrilateral of two triangles); the bands reach across
// the whole raster area and the renderer clips the raster to the object's
// outline.
#include "engine/cgm/cgminterpolated.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmlog.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/import/importlimits.h"
#include "qor_common/gdi/pixmap/colortable.h"

namespace {

constexpr double kMmPerInch = 25.4;

// Geometry is worked out in double with this pair; Vertex narrows to float only when a corner is
// emitted.
struct Vec {
  double x, y;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double Length(Vec a) { return std::hypot(a.x, a.y); }
Vec V(FloatPoint p) { return {p.x, p.y}; }

// Halves round away from zero: RoundTo(29.9996, 0.001) gives 30.0, so a tilt that misses a round
// value by float noise lands on it.
double RoundTo(double v, double unit) { return std::round(v / unit) * unit; }

// An index past the end gives the last colour. There must be at least one colour, since count - 1
// would wrap on an empty list; MakeGradient guarantees that by refusing a state without colours.
const uint8_t* Colour(const CgmGradient& g, size_t i) {
  size_t count = g.rgb.size() / 3;
  return g.rgb.data() + 3 * std::min(i, count - 1);
}

ShadedVertex Vertex(Vec p, const uint8_t* rgb) {
  return ShadedVertex{static_cast<float>(p.x), static_cast<float>(p.y), rgb[0], rgb[1], rgb[2]};
}

// A quadrilateral p0 p1 p2 p3 as the triangles (p0, p1, p3) and (p1, p2, p3).
void Quad(std::vector<ShadedVertex>* out, const ShadedVertex (&q)[4]) {
  // Both triangles share the diagonal q1-q3, so the corners must be passed in order round the
  // outline.
  out->insert(out->end(), {q[0], q[1], q[3], q[1], q[2], q[3]});
}

// A band across the area between the edges through a and b (points on the
// gradient axis), each edge 2 half long along n.
void Band(std::vector<ShadedVertex>* out, Vec a, Vec b, Vec n, double half, const uint8_t* from,
          const uint8_t* to) {
  // Corners 0 and 3 carry one colour and 1 and 2 the other, so the colour changes along the axis
  // and stays constant across the band.
  Quad(out, {Vertex(a - half * n, from), Vertex(b - half * n, to), Vertex(b + half * n, to),
             Vertex(a + half * n, from)});
}

Vec Centre(const FloatBounds& a) { return {(a.minX + a.maxX) / 2.0, (a.minY + a.maxY) / 2.0}; }
// No point of the area lies farther than this from its centre, so bands reaching this far along
// and across the axis cover the area whatever the gradient's direction.
double HalfDiagonal(const FloatBounds& a) {
  return std::hypot(a.maxX - a.minX, a.maxY - a.minY) / 2;
}

bool IsClosedType(GrObjectHandle o) {
  switch (OBJ_Type(o)) {
    case GROBJ_POLYLINE: return OBJ_PointCount(o) >= 2;
    case GROBJ_RECTANGLE: case GROBJ_POLYGON: case GROBJ_ELLIPSE: case GROBJ_BEZIER: return true;
    default: return false;
  }
}

// The current gradient with its colours as RGB bytes.
bool MakeGradient(CgmReaderRecord* rec, const DocTables* tables, CgmGradient* out) {
  const CgmInterpolatedInterior* s = rec->interpolated.get();
  if (!s || s->style < 1 || s->style > 3 || s->colours.empty()) return false;
  out->style = s->style;
  out->reference = rec->attrs.fillReference;
  out->p1 = s->p1;
  out->p2 = s->p2;
  out->stages = s->stages;
  out->rgb.clear();
  for (const ColorSpec& c : s->colours) {
    uint16_t rgb[3];
    ColorSpecToRGB255(tables, &c, rgb);
    for (uint16_t v : rgb) out->rgb.push_back(static_cast<uint8_t>(std::min<uint16_t>(v, 255)));
  }
  return true;
}

// Shades the gradient into the raster's pixel map, replacing the map on
// success.
int PaintRaster(GrObjectHandle raster, const CgmGradient& g, const FloatBounds& area) {
  // The order of this list matters: the elliptical gradient lays a full background first and
  // counts on later triangles painting over it.
  std::vector<ShadedVertex> triangles;
  switch (g.style) {
    case 1: CgmParallelGradient(g, area, &triangles); break;
    case 2: CgmEllipticalGradient(g, area, &triangles); break;
    default: CgmTriangularGradient(g, area, &triangles); break;
  }
  return EXP_ShadeIntoPixmap(&OBJ_Rec<GrRasterObject>(raster)->pixmap, &area, triangles.data(),
                             static_cast<int32_t>(triangles.size()));
}

}  // namespace

// ---- state ------------------------------------------------------------------------------------

int SetInterpolatedInterior(CgmReaderRecord* rec) {
  const CgmParameterBlock& p = rec->params;
  int32_t style = 0;
  int s = CgmParamInt(p, 0, &style);
  if (s != kNoErr) return s;
  if (style < 1 || style > 3) return kNoErr;
  int sizes = style == 1 ? 2 : 4;
  double geometry[4] = {0, 0, 0, 0};
  for (int k = 0; k < sizes && s == kNoErr; k++) s = CgmParamReal(p, 1 + k, &geometry[k]);
  int32_t stageCount = 0;
  std::span<const double> designators;
  if (s == kNoErr) s = CgmParamInt(p, 1 + sizes, &stageCount);
  if (s == kNoErr) s = CgmParamReals(p, 2 + sizes, &designators);
  if (s != kNoErr) return s;
  if (style != 3 && designators.size() > kCgmGradientMaxStages) return kErrCgmParamsExhausted;
  // The length of the designator list sets the number of colours: 3 stages bound 3 bands and need
  // 4 colours. A triangle takes one colour per corner and ignores the designators.
  size_t colourCount = style == 3 ? 3 : designators.size() + 1;
  // The new state is built aside and moved into the record only after the last colour has been
  // read, so an error on the way leaves the previous gradient in force.
  auto state = std::make_shared<CgmInterpolatedInterior>();
  state->style = static_cast<int16_t>(style);
  // For style 1 the last two geometry values were never read and are still zero, so p2 is (0, 0).
  state->p1 = {static_cast<float>(geometry[0]), static_cast<float>(geometry[1])};
  state->p2 = {static_cast<float>(geometry[2]), static_cast<float>(geometry[3])};
  if (style != 3)
    for (double d : designators) state->stages.push_back(std::isfinite(d) ? static_cast<float>(d) : 0);
  for (size_t k = 0; k < colourCount; k++) {
    CgmColour c;
    s = CgmParamColour(p, static_cast<int>(3 + sizes + k), &c);
    if (s != kNoErr) return s;
    state->colours.push_back(CgmColourToSpec(rec, c));
  }
  rec->interpolated = std::move(state);
  return kNoErr;
}

// With the state gone MakeGradient returns false, so closed objects get no raster until another
// gradient is set.
void DisposeInterpolatedInterior(CgmReaderRecord* rec) { rec->interpolated.reset(); }

// ---- rasters ----------------------------------------------------------------------------------

bool CgmGradientRasterSize(double widthMm, double heightMm, int32_t* width, int32_t* height,
                           double* dpi) {
  auto pixels = [](double mm, double d) {
    // The small subtraction keeps rounding noise from adding a pixel: 25.4 mm at 200 dpi must give
    // 200, not 201. The upper clamp of 1e9 a side keeps the product w * h within 64 bits.
    double v = std::ceil(mm / kMmPerInch * d - 1e-9);
    return static_cast<int64_t>(std::clamp(v, 1.0, 1e9));
  };
  // A negative or non-finite extent counts as 0 and ends up one pixel long.
  widthMm = std::isfinite(widthMm) ? std::max(widthMm, 0.0) : 0;
  heightMm = std::isfinite(heightMm) ? std::max(heightMm, 0.0) : 0;
  double d = kCgmGradientDpi;
  int64_t w = pixels(widthMm, d), h = pixels(heightMm, d);
  bool capped = false;
  if (w > kCgmGradientMaxSide || h > kCgmGradientMaxSide || w * h > kCgmGradientMaxPixels) {
    capped = true;
    // The pixel cap needs a square root because the factor shrinks both sides. For 1000 x 1000 mm,
    // 7875 pixels a side give factors of 0.520 for the side and 0.368 for the total; the smaller
    // gives about 73.6 dpi and 2896 x 2896 pixels, just under the cap.
    double f = std::min({static_cast<double>(kCgmGradientMaxSide) / w,
                         static_cast<double>(kCgmGradientMaxSide) / h,
                         std::sqrt(static_cast<double>(kCgmGradientMaxPixels) / (double(w) * h))});
    d *= f;
    // Rounding up may step over a cap by a pixel: lower until it fits.
    for (;;) {
      w = pixels(widthMm, d);
      h = pixels(heightMm, d);
      if (w <= kCgmGradientMaxSide && h <= kCgmGradientMaxSide && w * h <= kCgmGradientMaxPixels)
        break;
      // The loop ends because a falling resolution brings both sides down towards one pixel, which
      // fits both caps.
      d *= 0.999;
    }
  }
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  *dpi = d;
  return capped;
}

int RenderInterpolatedInterior(GrObjectHandle obj, CgmReaderRecord* rec) {
  DocTables tables;
  CgmGradient g;
  // Having no window, colour tables or gradient is not an error; the object simply stays without a
  // raster.
  if (!rec->window || !CgmGetTables(rec, &tables) || !MakeGradient(rec, &tables, &g))
    return kNoErr;
  RecomputeObjectBounds(obj);
  const FloatBounds3D b = OBJ_Bounds(obj);
  // The comparisons are written so that a NaN bound fails them, and the finite checks also catch
  // an extent that overflows.
  if (!(b.minX <= b.maxX && b.minY <= b.maxY) || !std::isfinite(b.maxX - b.minX) ||
      !std::isfinite(b.maxY - b.minY))
    return kNoErr;
  int32_t w = 0, h = 0;
  double dpi = kCgmGradientDpi;
  if (CgmGradientRasterSize(b.maxX - b.minX, b.maxY - b.minY, &w, &h, &dpi)) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "Interpolated interior of %.1f x %.1f mm drawn at %.1f dpi (%d x %d pixels): "
                  "larger rasters are not made",
                  b.maxX - b.minX, b.maxY - b.minY, dpi, w, h);
    LogImportText(rec, 1, line);
  }
  // The raster is as much a picture of the file as a cell array: it counts
  // against the import's pixels before it is made.
  if (int s = IMP_ChargePixels(int64_t{w} * h)) return s;
  // The raster's pixels are exactly `dpi`; it hangs from the object's
  // top-left corner and may reach a fraction of a pixel beyond the object.
  float boxW = static_cast<float>(w * kMmPerInch / dpi), boxH = static_cast<float>(h * kMmPerInch / dpi);
  // With y up, the position is the lower-left corner, so subtracting the height puts the top edges
  // together and any excess falls right and below. A 10 mm width needs 79 pixels at 200 dpi, which
  // span 10.033 mm.
  FloatPoint3D at = {b.minX, b.maxY - boxH, 0};
  FloatBounds box{};
  box.minX = 0;
  box.minY = 0;
  box.maxX = boxW;
  box.maxY = boxH;
  GrObjectHandle raster = NewRasterObject(&at, &box, w, h, kPixelTypeARGB32, dpi, dpi);
  if (!raster) return kErrMemory;
  if (!OBJ_Rec<GrRasterObject>(raster)->pixmap) {
    // Until AddChildren succeeds the raster belongs to this function, so each failure from here on
    // has to delete it.
    DeleteObject(&raster, nullptr, false);
    return kErrMemory;
  }
  // The shaded area is the raster's own box in document coordinates, not the object's bounds.
  // Using the bounds would squeeze the gradient slightly, as the box is rounded up to whole
  // pixels.
  FloatBounds area{};
  area.minX = b.minX;
  area.maxX = b.minX + boxW;
  area.maxY = b.maxY;
  area.minY = b.maxY - boxH;
  int status = PaintRaster(raster, g, area);
  if (status != kNoErr) {
    DeleteObject(&raster, nullptr, false);
    return status;
  }
  RecomputeObjectBounds(raster);
  if ((status = AddChildren(obj, raster, true)) != kNoErr) {
    DeleteObject(&raster, nullptr, false);
    return status;
  }
  // Set only once the raster is attached, so a failure leaves the object's header untouched.
  OBJ_Header(obj)->subObjects = 1;
  return kNoErr;
}

int ApplyCgmInterpolatedInterior(CgmReaderRecord* rec, GrObjectHandle obj) {
  // Walks the siblings and recurses into groups and layers only. A raster just hung under a figure
  // is therefore never visited itself.
  for (GrObjectHandle o = obj; o; o = OBJ_Header(o)->next) {
    int type = OBJ_Type(o);
    if (type == GROBJ_GROUP || type == GROBJ_LAYER) {
      int s = ApplyCgmInterpolatedInterior(rec, OBJ_FirstChild(o));
      if (s == kErrMemory) return s;
      continue;
    }
    if (!IsClosedType(o)) continue;
    int s = RenderInterpolatedInterior(o, rec);
    // Out of memory or past the import's budget ends the import; anything
    // else only costs this figure its raster.
    if (s == kErrMemory || IMP_Status() != kNoErr) return s;
    // The figure keeps its outline, the log gets a line, and the walk goes on with the next
    // object.
    if (s != kNoErr) {
      char line[96];
      std::snprintf(line, sizeof line, "Interpolated interior not drawn (status %d): no OpenGL", s);
      LogImportText(rec, 1, line);
    }
  }
  return kNoErr;
}

// ---- gradients --------------------------------------------------------------------------------

void CgmParallelGradient(const CgmGradient& g, const FloatBounds& area,
                         std::vector<ShadedVertex>* out) {
  Vec v = V(g.p1);
  double len = Length(v);
  if (len < 1e-7) return;  // no direction: the raster stays white
  Vec u = (1 / len) * v;
  Vec n = {-u.y, u.x};
  Vec c = Centre(area);
  double half = HalfDiagonal(area);
  // A: the reference point's foot on the axis through the centre.
  Vec a = c + Dot(V(g.reference) - c, u) * u;
  // Take an area 60 x 80 from the origin, reference (10, 0), vector (40, 0) and stages 0.5 and 1.
  // The half diagonal is 50, so the axis runs from x = -20 to 80: colour 0 up to 10, blends from
  // 10 to 30 and 30 to 50, then the last colour to 80.
  Vec start = c - half * u;
  if (Dot(a - start, u) > 0.0001) Band(out, start, a, n, half, Colour(g, 0), Colour(g, 0));
  Vec previous = a;
  double previousT = 0;
  for (size_t i = 0; i < g.stages.size(); i++) {
    // Designators run forward; one that steps back adds nothing.
    double t = std::max<double>(g.stages[i], previousT);
    Vec edge = a + t * v;
    // A stage held at the previous position yields a band of no width, so the colour jumps there.
    // Stages 0.5, 0.3, 1 are drawn at 0.5, 0.5, 1, and the last band starts from colour 2.
    Band(out, previous, edge, n, half, Colour(g, i), Colour(g, i + 1));
    previous = edge;
    previousT = t;
  }
  Vec end = c + half * u;
  if (Dot(end - previous, u) > 0.0001)
    Band(out, previous, end, n, half, Colour(g, g.stages.size()), Colour(g, g.stages.size()));
}

void CgmEllipseFromConjugates(FloatPoint uf, FloatPoint vf, double* radius, double* tilt,
                              double* rotation) {
  Vec u = V(uf), v = V(vf);
  Vec major = u, minor = v;
  // Perpendicular semi-diameters are already the axes, so only others need turning.
  if (std::fabs(2 * Dot(u, v)) >= 0.0001) {
    // The points of the ellipse are u cos t + v sin t; the axes lie where
    // tan 2t = 2 u.v / (|u|^2 - |v|^2).
    double t = 0.5 * std::atan2(2 * Dot(u, v), Dot(u, u) - Dot(v, v));
    major = std::cos(t) * u + std::sin(t) * v;
    minor = std::cos(t + M_PI / 2) * u + std::sin(t + M_PI / 2) * v;
  }
  // Either axis may come out longer, above all when the input was perpendicular and used as it
  // stood; the tilt needs minor / major to be at most 1.
  if (Length(minor) > Length(major)) std::swap(major, minor);
  double a = Length(major), b = Length(minor);
  *radius = RoundTo(a, 0.0001);
  *tilt = a > 0 ? RoundTo(std::asin(std::min(1.0, b / a)) * 180 / M_PI, 0.001) : 90;
  double rot = std::atan2(major.y, major.x) * 180 / M_PI;
  if (rot < 0) rot += 360;
  *rotation = std::fabs(*tilt - 90) < 0.0001 ? 0 : rot;
}

void CgmEllipticalGradient(const CgmGradient& g, const FloatBounds& area,
                           std::vector<ShadedVertex>* out) {
  size_t n = g.stages.size();
  const uint8_t* outside = Colour(g, n);
  // The background goes in first, so the rings must follow it.
  Quad(out, {Vertex({area.minX, area.minY}, outside), Vertex({area.maxX, area.minY}, outside),
             Vertex({area.maxX, area.maxY}, outside), Vertex({area.minX, area.maxY}, outside)});
  Vec r = V(g.reference);
  double radius = 0, tilt = 90, rotation = 0;
  CgmEllipseFromConjugates({static_cast<float>(r.x - g.p1.x), static_cast<float>(r.y - g.p1.y)},
                           {static_cast<float>(r.x - g.p2.x), static_cast<float>(r.y - g.p2.y)},
                           &radius, &tilt, &rotation);
  // The sine of the tilt is the ratio of minor to major axis, which undoes the asin taken above.
  double sy = std::sin(tilt * M_PI / 180), cr = std::cos(rotation * M_PI / 180),
         sr = std::sin(rotation * M_PI / 180);
  // Point of the ellipse scaled by k at angle d (degrees).
  auto at = [&](double k, int d) {
    double x = std::cos(d * M_PI / 180), y = std::sin(d * M_PI / 180) * sy;
    return Vec{r.x + k * radius * (x * cr - y * sr), r.y + k * radius * (x * sr + y * cr)};
  };
  // Testing before the decrement lets the unsigned index run from n - 1 down to 0 without
  // wrapping. With no stages only the background is drawn.
  for (size_t h = n; h-- > 0;) {
    double inner = h == 0 ? 0 : g.stages[h - 1], outer = g.stages[h];
    const uint8_t* ci = Colour(g, h);
    const uint8_t* co = Colour(g, h + 1);
    // Each ring is 36 pieces of 10 degrees, or 216 vertices. Neighbouring rings use the same
    // angles, so their edges meet without gaps. In the innermost ring the inner corners all fall
    // on the centre.
    for (int d = 0; d < 360; d += 10)
      Quad(out, {Vertex(at(inner, d), ci), Vertex(at(outer, d), co), Vertex(at(outer, d + 10), co),
                 Vertex(at(inner, d + 10), ci)});
  }
}

bool PointInTriangle(double x, double y, const double xs[3], const double ys[3]) {
  bool anyPositive = false, anyNegative = false;
  for (int i = 0; i < 3; i++) {
    int j = (i + 1) % 3;
    // The cross product's sign tells which side of the edge the point is on, and zero on the edge
    // counts for neither side. For the triangle (0,0), (4,0), (0,4), the point (1,1) gives -4, -8,
    // -4 and is inside; (3,3) gives -12 and then 8, so it is outside.
    double c = (x - xs[i]) * (ys[j] - y) - (y - ys[i]) * (xs[j] - x);
    anyPositive = anyPositive || c > 0;
    anyNegative = anyNegative || c < 0;
  }
  return !(anyPositive && anyNegative);
}

// Four corners are enough: a triangle is convex, so if it holds them all it holds the whole
// rectangle.
bool CgmTriangleLeavesCorners(const CgmGradient& g, const FloatBounds& area) {
  const double xs[3] = {g.reference.x, g.p1.x, g.p2.x};
  const double ys[3] = {g.reference.y, g.p1.y, g.p2.y};
  const double cx[4] = {area.minX, area.maxX, area.maxX, area.minX};
  const double cy[4] = {area.minY, area.minY, area.maxY, area.maxY};
  for (int k = 0; k < 4; k++)
    if (!PointInTriangle(cx[k], cy[k], xs, ys)) return true;
  return false;
}

void CgmTriangularGradient(const CgmGradient& g, const FloatBounds& area,
                           std::vector<ShadedVertex>* out) {
  const Vec p[3] = {V(g.reference), V(g.p1), V(g.p2)};
  if (CgmTriangleLeavesCorners(g, area)) {
    Vec centroid = (1.0 / 3) * (p[0] + p[1] + p[2]);
    double far = 0;
    const Vec corners[4] = {{area.minX, area.minY}, {area.maxX, area.minY},
                            {area.maxX, area.maxY}, {area.minX, area.maxY}};
    for (const Vec& c : corners) far = std::max(far, Length(c - centroid));
    // A straight chord between two points 11.25 degrees apart on a circle dips to cos(pi/32) of
    // the radius; the division makes up for that dip.
    far /= std::cos(M_PI / 32);
    // Pushes an edge point away from the centroid by the full distance to the farthest corner. A
    // point on the centroid has no direction and stays put.
    auto outward = [&](Vec q) {
      Vec d = q - centroid;
      double l = Length(d);
      return l < 1e-12 ? q : q + (far / l) * d;
    };
    for (int i = 0; i < 3; i++) {
      int j = (i + 1) % 3;
      const uint8_t* ci = Colour(g, i);
      const uint8_t* cj = Colour(g, j);
      auto mix = [&](double t, uint8_t out[3]) {
        for (int k = 0; k < 3; k++) out[k] = static_cast<uint8_t>(std::round(ci[k] + (cj[k] - ci[k]) * t));
      };
      // Each edge is cut into 16 pieces, and both ends of every outward spoke get the same colour,
      // so the colour varies along the edge but not away from it. A quarter of the way from 200 to
      // 100 the channel is 175.
      for (int s = 0; s < 16; s++) {
        double t0 = s / 16.0, t1 = (s + 1) / 16.0;
        Vec e0 = p[i] + t0 * (p[j] - p[i]), e1 = p[i] + t1 * (p[j] - p[i]);
        uint8_t c0[3], c1[3];
        mix(t0, c0);
        mix(t1, c1);
        Quad(out, {Vertex(e0, c0), Vertex(e1, c1), Vertex(outward(e1), c1),
                   Vertex(outward(e0), c0)});
      }
    }
  }
  // The triangle itself needs no splitting: its three corner colours are blended across it.
  for (int i = 0; i < 3; i++) out->push_back(Vertex(p[i], Colour(g, i)));
}

// ---- cell transparency ------------------------------------------------------------------------

void ApplyCellTransparency(CgmReaderRecord* rec, GrObjectHandle raster) {
  if (!raster || OBJ_Type(raster) != GROBJ_RASTER || rec->transparentCellOn != 1) return;
  // White is the only transparent colour: index 1, or a colour whose RGB
  // (the reader's table followed for an index) is white.
  bool white = rec->transparentCellDirect.index == 1;
  if (!white) {
    ColorSpec spec = CgmColourToSpec(rec, rec->transparentCellDirect);
    uint16_t rgb[3];
    ColorSpecToRGB255(nullptr, &spec, rgb);
    white = rgb[0] >= 255 && rgb[1] >= 255 && rgb[2] >= 255;
  }
  if (!white) return;
  PixMap pm = OBJ_Rec<GrRasterObject>(raster)->pixmap;
  PixMapRecord* r = PM_Record(pm);
  if (!r || !r->data) return;
  uint8_t* bits = PM_GetPixMapBits(pm);
  int32_t rowBytes = PM_GetRowBytes(pm);
  int32_t width = r->bounds.right - r->bounds.left, height = r->bounds.bottom - r->bounds.top;
  // Only exact white becomes transparent; the transparency byte of every other pixel is reset to
  // 0, whatever it held.
  if (r->pixelSize == 32) {
    for (int32_t y = 0; y < height; y++) {
      uint8_t* row = bits + static_cast<size_t>(rowBytes) * y;
      for (int32_t x = 0; x < width; x++) {
        uint8_t* px = row + 4 * x;  // alpha (transparency), red, green, blue
        px[0] = px[1] == 255 && px[2] == 255 && px[3] == 255 ? 255 : 0;
      }
    }
  } else if (r->pixelSize == 1 || r->pixelSize == 8) {
    // For indexed maps the colour table is changed instead of the pixels, so every pixel using a
    // white entry turns transparent at once. Without a table there is nothing to mark.
    if (!r->colorTable) return;
    for (int32_t i = 0; i < CT_GetCount(r->colorTable); i++) {
      ColorQuad q{};
      if (CT_GetEntryColor(r->colorTable, i, &q) != kNoErr) continue;
      q.alpha = q.red == 255 && q.green == 255 && q.blue == 255 ? 255 : 0;
      CT_SetEntryColor(r->colorTable, i, q);
    }
  } else {
    return;
  }
  // Reached only when the transparency values have been written; maps of other depths returned
  // above with their mode unchanged.
  PM_SetTransparency(pm, kPMTransparencyPerPixel);
}

// The handler only stores the gradient. Rasters are made later, when ApplyCgmInterpolatedInterior
// is run on finished objects.
void CgmInstallInterpolatedHandlers() {
  CgmRegister(5, 43, [](CgmReaderRecord* rec, int, int) { return SetInterpolatedInterior(rec); });
}
