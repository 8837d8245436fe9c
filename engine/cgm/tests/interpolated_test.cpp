// Interpolated interiors: raster sizes and their cap, the triangle and
// ellipse geometry, and gradient pixels drawn through OpenGL against the
// analytic colour of each style.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/cgm/cgminterpolated.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "qor_common/gdi/pixmap/colortable.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace interpolated_test {

// Mesa's software driver keeps allocations of its own until the process
// ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:swrast_dri.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace {

// Gradient pixels may differ from the analytic colour by this much per
// channel (8-bit interpolation and rounding in the rasteriser).
constexpr int kTolerance = 3;

struct Rgb {
  int r, g, b;
};

// A picture with VDC in millimetres and direct colours, the gradient
// element and the fill reference point, then one rectangle (0, 0)-(20, 10)
// under interior style 6.
CgmBin GradientPicture(const CgmBytes& interpolated, int refX, int refY) {
  CgmBin bin;
  bin.begin().version(4);
  bin.elem(0, 3, CgmBytes().str("p"))
      .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
      .elem(2, 2, CgmBytes().i16(1))  // direct colour
      .elem(0, 4)
      .elem(5, 31, CgmBytes().i16(refX).i16(refY))
      .elem(5, 43, interpolated)
      .elem(5, 22, CgmBytes().i16(6))
      .elem(4, 11, CgmBytes().i16(0).i16(0).i16(20).i16(10))
      .endPicture()
      .end();
  return bin;
}

CgmBytes& Colour(CgmBytes& b, Rgb c) { return b.u8(c.r).u8(c.g).u8(c.b); }

// The first object of a type in the document tree, depth first.
GrObjectHandle Find(WindowRef w, int type) {
  std::function<GrObjectHandle(GrObjectHandle)> walk = [&](GrObjectHandle o) -> GrObjectHandle {
    for (; o; o = OBJ_Header(o)->next) {
      if (OBJ_Type(o) == type) return o;
      if (GrObjectHandle c = walk(OBJ_FirstChild(o))) return c;
    }
    return nullptr;
  };
  return walk(GetDocFirstObject(GetDocumentRecord(w)));
}

Rgb PixelOf(GrObjectHandle raster, int x, int y) {
  ColorQuad q{};
  EXPECT_EQ(PM_GetPixelColor(Point{x, y}, &q, OBJ_Rec<GrRasterObject>(raster)->pixmap), kNoErr);
  return {q.red, q.green, q.blue};
}

Rgb Mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {int(std::lround(a.r + (b.r - a.r) * t)), int(std::lround(a.g + (b.g - a.g) * t)),
          int(std::lround(a.b + (b.b - a.b) * t))};
}

class CgmGradientRaster : public CgmDocumentTest {
 protected:
  // Reads the picture; the rectangle must carry a raster child of 158 x 79
  // pixels (20 x 10 mm at 200 dpi) as its only sub-object.
  GrObjectHandle ReadRaster(const CgmBin& bin) {
    WindowRef w = Open();
    CgmReadResult r = ReadCgmInto(w, bin.bytes);
    EXPECT_EQ(r.faulty, 0);
    GrObjectHandle rect = Find(w, GROBJ_RECTANGLE);
    if (!rect) {
      ADD_FAILURE() << "no rectangle";
      return nullptr;
    }
    EXPECT_NE(OBJ_Header(rect)->subObjects, 0);
    GrObjectHandle raster = OBJ_FirstChild(rect);
    if (!raster || OBJ_Type(raster) != GROBJ_RASTER) {
      ADD_FAILURE() << "no raster under the rectangle";
      return nullptr;
    }
    EXPECT_EQ(OBJ_Header(raster)->next, nullptr);
    EXPECT_EQ(OBJ_Header(raster)->parent, rect);
    Rect b{};
    EXPECT_EQ(PM_GetBounds(OBJ_Rec<GrRasterObject>(raster)->pixmap, &b), kNoErr);
    EXPECT_EQ(b.right - b.left, 158);
    EXPECT_EQ(b.bottom - b.top, 79);
    EXPECT_NEAR(OBJ_Rec<GrRasterObject>(raster)->hRes, 200, 1e-3);
    return raster;
  }
  // Checks every 7th pixel against the analytic colour at its centre, in
  // the file's millimetres (row 0 is the top edge, y = 10).
  void Expect(GrObjectHandle raster, const std::function<Rgb(double, double)>& colour) {
    int bad = 0;
    for (int y = 0; y < 79; y += 7) {
      for (int x = 0; x < 158; x += 7) {
        double mx = (x + 0.5) * 25.4 / 200, my = 10 - (y + 0.5) * 25.4 / 200;
        Rgb want = colour(mx, my), got = PixelOf(raster, x, y);
        if (std::abs(want.r - got.r) > kTolerance || std::abs(want.g - got.g) > kTolerance ||
            std::abs(want.b - got.b) > kTolerance) {
          if (bad++ < 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " (" << mx << ", " << my << " mm): got "
                          << got.r << "," << got.g << "," << got.b << " want " << want.r << ","
                          << want.g << "," << want.b;
        }
      }
    }
  }
};

const Rgb kRed = {255, 0, 0}, kBlue = {0, 0, 255}, kGreen = {0, 255, 0}, kWhite = {255, 255, 255};

}  // namespace

TEST(CgmGradientGeometry, RasterSizesAndTheirCap) {
  struct Case {
    double w, h;
    int32_t pw, ph;
    bool capped;
  };
  const Case cases[] = {
      {25.4, 12.7, 200, 100, false},  // one inch by half an inch
      {0.01, 5, 1, 40, false},        // a sliver is still one pixel wide
      {0, 0, 1, 1, false},            // a point
      {NAN, INFINITY, 1, 1, false},   // nonsense from a hostile file
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    double dpi = 0;
    EXPECT_EQ(CgmGradientRasterSize(c.w, c.h, &w, &h, &dpi), c.capped) << c.w;
    EXPECT_EQ(w, c.pw) << c.w;
    EXPECT_EQ(h, c.ph) << c.w;
    EXPECT_EQ(dpi, 200) << c.w;
  }
  // Two metres square, and a strip of 10 m: capped at a lower resolution
  // that keeps the aspect.
  for (auto [wMm, hMm] : {std::pair{2000.0, 2000.0}, std::pair{10000.0, 10.0}}) {
    int32_t w = 0, h = 0;
    double dpi = 0;
    EXPECT_TRUE(CgmGradientRasterSize(wMm, hMm, &w, &h, &dpi));
    EXPECT_LE(w, kCgmGradientMaxSide);
    EXPECT_LE(h, kCgmGradientMaxSide);
    EXPECT_LE(int64_t{w} * h, kCgmGradientMaxPixels);
    EXPECT_LT(dpi, 200);
    EXPECT_GE(std::max(double(w) / kCgmGradientMaxSide, double(w) * h / kCgmGradientMaxPixels), 0.99)
        << "the cap is used, not more";
    EXPECT_NEAR(double(w) / h, wMm / hMm, wMm / hMm * 0.01 + 1.0 / h * wMm / hMm);
  }
}

TEST(CgmGradientGeometry, PointInTriangleEitherWayRound) {
  const double ccwX[3] = {0, 10, 0}, ccwY[3] = {0, 0, 10};
  const double cwX[3] = {0, 0, 10}, cwY[3] = {0, 10, 0};
  struct Case {
    double x, y;
    bool inside;
  };
  const Case cases[] = {{2, 2, true}, {5, 5, true} /* on the long edge */, {0, 0, true},
                        {6, 6, false}, {-1, 2, false}, {2, -0.001, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(PointInTriangle(c.x, c.y, ccwX, ccwY), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(PointInTriangle(c.x, c.y, cwX, cwY), c.inside) << c.x << "," << c.y;
  }
  // A triangle around the whole area leaves no corner outside, whichever
  // way round; a small one leaves them all.
  CgmGradient big;
  big.reference = {-10, -10};
  big.p1 = {-10, 40};
  big.p2 = {60, -10};
  const FloatBounds area = {0, 0, 10, 20};  // minY, minX, maxY, maxX
  EXPECT_FALSE(CgmTriangleLeavesCorners(big, area));
  std::swap(big.p1, big.p2);
  EXPECT_FALSE(CgmTriangleLeavesCorners(big, area));
  CgmGradient small = big;
  small.reference = {5, 2};
  small.p1 = {8, 2};
  small.p2 = {5, 6};
  EXPECT_TRUE(CgmTriangleLeavesCorners(small, area));
}

TEST(CgmGradientGeometry, EllipseFromConjugateSemiDiameters) {
  double radius = 0, tilt = 0, rotation = 0;
  CgmEllipseFromConjugates({2, 0}, {0, -2}, &radius, &tilt, &rotation);
  EXPECT_NEAR(radius, 2, 1e-9);
  EXPECT_NEAR(tilt, 90, 1e-9);
  EXPECT_EQ(rotation, 0);  // a circle
  CgmEllipseFromConjugates({1, 0}, {0, 3}, &radius, &tilt, &rotation);
  EXPECT_NEAR(radius, 3, 1e-9);
  EXPECT_NEAR(tilt, std::asin(1.0 / 3) * 180 / M_PI, 0.001);
  EXPECT_NEAR(rotation, 90, 1e-6);
  // Skewed conjugates: the axes are the extreme distances of the points
  // u cos t + v sin t.
  FloatPoint u = {2, 0}, v = {1, 1};
  double longest = 0, shortest = 1e9;
  for (int k = 0; k < 36000; k++) {
    double t = k * M_PI / 18000;
    double d = std::hypot(u.x * std::cos(t) + v.x * std::sin(t), u.y * std::cos(t) + v.y * std::sin(t));
    longest = std::max(longest, d);
    shortest = std::min(shortest, d);
  }
  CgmEllipseFromConjugates(u, v, &radius, &tilt, &rotation);
  EXPECT_NEAR(radius, longest, 1e-3);
  EXPECT_NEAR(std::sin(tilt * M_PI / 180) * radius, shortest, 1e-3);
}

// A zero gradient vector draws nothing: the raster stays white.
TEST_F(CgmGradientRaster, ParallelWithoutDirectionStaysWhite) {
  CgmBytes e;
  e.i16(1).i16(0).i16(0).i16(1).fixed(1.0);
  Colour(Colour(e, kRed), kBlue);
  GrObjectHandle raster = ReadRaster(GradientPicture(e, 10, 5));
  if (!raster) return;
  Expect(raster, [](double, double) { return kWhite; });
}

// The reference point in the middle: colour 0 before it, then red to blue
// over the 10 mm gradient vector, which ends at the right edge.
TEST_F(CgmGradientRaster, ParallelFromTheReferencePoint) {
  CgmBytes e;
  e.i16(1).i16(10).i16(0).i16(1).fixed(1.0);
  Colour(Colour(e, kRed), kBlue);
  GrObjectHandle raster = ReadRaster(GradientPicture(e, 10, 5));
  if (!raster) return;
  Expect(raster, [](double x, double) { return x < 10 ? kRed : Mix(kRed, kBlue, (x - 10) / 10); });
}

// Two stages on a vertical vector from the bottom edge: red, green at half
// way, blue at the top; the raster is not mirrored.
TEST_F(CgmGradientRaster, ParallelStagesUpwards) {
  CgmBytes e;
  e.i16(1).i16(0).i16(10).i16(2).fixed(0.5).fixed(1.0);
  Colour(Colour(Colour(e, kRed), kGreen), kBlue);
  GrObjectHandle raster = ReadRaster(GradientPicture(e, 3, 0));
  if (!raster) return;
  Expect(raster, [](double, double y) {
    return y < 5 ? Mix(kRed, kGreen, y / 5) : Mix(kGreen, kBlue, (y - 5) / 5);
  });
}

// A circle of radius 4 mm about (10, 5) with one stage at 0.5: red at the
// centre, blue from half the radius outwards.
TEST_F(CgmGradientRaster, EllipticalOneStageAtHalf) {
  CgmBytes e;
  e.i16(2).i16(6).i16(5).i16(10).i16(1).i16(1).fixed(0.5);
  Colour(Colour(e, kRed), kBlue);
  GrObjectHandle raster = ReadRaster(GradientPicture(e, 10, 5));
  if (!raster) return;
  // The rings are polygons of 36 sides: away from the vertices a ring's
  // colour deviates from the circle's by at most 1 - cos 5 degrees.
  Expect(raster, [](double x, double y) {
    double d = std::hypot(x - 10, y - 5);
    return Mix(kRed, kBlue, d / 2);
  });
}

// A triangle that holds the whole rectangle: barycentric colours.
TEST_F(CgmGradientRaster, TriangleHoldingTheObject) {
  CgmBytes e;
  e.i16(3).i16(60).i16(-10).i16(-10).i16(40).i16(0);
  Colour(Colour(Colour(e, kRed), kGreen), kBlue);
  GrObjectHandle raster = ReadRaster(GradientPicture(e, -10, -10));
  if (!raster) return;
  Expect(raster, [](double x, double y) {
    // Vertices (-10, -10) red, (60, -10) green, (-10, 40) blue.
    double g = (x + 10) / 70, b = (y + 10) / 50, r = 1 - g - b;
    return Rgb{int(std::lround(255 * r)), int(std::lround(255 * g)), int(std::lround(255 * b))};
  });
}

// A small triangle inside the rectangle: outside it each edge's colours run
// outwards, so the pixels straight below the red-green edge blend those two
// and hold no blue.
TEST_F(CgmGradientRaster, TriangleInsideTheObjectSpreadsItsEdges) {
  CgmBytes e;
  e.i16(3).i16(14).i16(4).i16(10).i16(8).i16(0);
  Colour(Colour(Colour(e, kRed), kGreen), kBlue);
  GrObjectHandle raster = ReadRaster(GradientPicture(e, 6, 4));
  if (!raster) return;
  // Below the edge from (6, 4) to (14, 4), at y = 1 mm: pixel row 71.
  for (int x : {62, 79, 94}) {
    Rgb p = PixelOf(raster, x, 71);
    EXPECT_LE(p.b, kTolerance) << x;
    EXPECT_NEAR(p.r + p.g, 255, 2 * kTolerance) << x;
  }
  EXPECT_GT(PixelOf(raster, 62, 71).r, PixelOf(raster, 94, 71).r);
}

TEST_F(CgmGradientRaster, StylesOutsideTheThreeAreIgnored) {
  CgmBytes e;
  e.i16(4).i16(10).i16(0).i16(1).fixed(1.0);
  Colour(Colour(e, kRed), kBlue);
  WindowRef w = Open();
  ReadCgmInto(w, GradientPicture(e, 10, 5).bytes);
  GrObjectHandle rect = Find(w, GROBJ_RECTANGLE);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(OBJ_FirstChild(rect), nullptr);
  EXPECT_EQ(OBJ_Header(rect)->subObjects, 0);
}

// A gradient of more stages than the cap is refused as faulty and the one
// before it stays in force.
TEST_F(CgmGradientRaster, TooManyStagesKeepThePreviousGradient) {
  CgmBytes many;
  const int n = int(kCgmGradientMaxStages) + 1;
  many.i16(1).i16(0).i16(10).i16(n);
  for (int k = 1; k <= n; k++) many.fixed(double(k) / n);
  for (int k = 0; k <= n; k++) Colour(many, kGreen);
  CgmBytes first;
  first.i16(1).i16(10).i16(0).i16(1).fixed(1.0);
  Colour(Colour(first, kRed), kBlue);
  CgmBin bin;
  bin.begin().version(4);
  bin.elem(0, 3, CgmBytes().str("p"))
      .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
      .elem(2, 2, CgmBytes().i16(1))
      .elem(0, 4)
      .elem(5, 31, CgmBytes().i16(10).i16(5))
      .elem(5, 43, first)
      .elem(5, 43, many)
      .elem(5, 22, CgmBytes().i16(6))
      .elem(4, 11, CgmBytes().i16(0).i16(0).i16(20).i16(10))
      .endPicture()
      .end();
  WindowRef w = Open();
  EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 1);
  GrObjectHandle rect = Find(w, GROBJ_RECTANGLE);
  ASSERT_NE(rect, nullptr);
  GrObjectHandle raster = OBJ_FirstChild(rect);
  ASSERT_NE(raster, nullptr);
  Expect(raster, [](double x, double) { return x < 10 ? kRed : Mix(kRed, kBlue, (x - 10) / 10); });
}

}  // namespace interpolated_test
