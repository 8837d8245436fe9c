// Tests of the drawing ports: the current-port stacks, attributes, shapes,
// patterns, clipping, path regions, the down-sampler and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

struct Off {
  GPort port = nullptr;
  Off(int w = 16, int h = 16, int type = 50) {
    Rect b{0, 0, h, w};
    EXPECT_EQ(OSG_NewOffscreenPort(&port, &b, type), 0);
  }
  ~Off() { OSG_DisposePort(port); }
  PG_Surface* S() const { return PG_BitmapSurface(OSG_GetPortBitmap(port)); }
  PG_Color At(int x, int y) const { return PG_GetPixel(S(), x, y); }
  void Fill(PG_Color c) const {
    for (int y = 0; y < S()->height; ++y)
      for (int x = 0; x < S()->width; ++x) PG_SetPixel(S(), x, y, c);
  }
  int Count(PG_Color c) const {
    int n = 0;
    for (int y = 0; y < S()->height; ++y)
      for (int x = 0; x < S()->width; ++x) n += At(x, y) == c;
    return n;
  }
};

constexpr PG_Color kWhite = PG_RGB(255, 255, 255);
constexpr PG_Color kBlack = 0;

class PortTest : public ::testing::Test {
 protected:
  void SetUp() override { OSG_InitPatterns(); }
  void TearDown() override {
    while (GPort p = OSG_GetCurrentPort()) OSG_RestorePort(p);
    EXPECT_EQ(OSG_CountPorts(), 0);
  }
};

TEST_F(PortTest, SetAndRestoreNestAtAnyDepth) {
  Off a, b, c, d, e;
  // The same port three times needs three restores.
  for (int i = 0; i < 3; ++i) OSG_SetPort(a.port);
  OSG_RestorePort(a.port);
  OSG_RestorePort(a.port);
  EXPECT_EQ(OSG_GetCurrentPort(), a.port);
  OSG_RestorePort(a.port);
  EXPECT_EQ(OSG_GetCurrentPort(), nullptr);

  // A, B, A then restores in reverse order end with no port.
  OSG_SetPort(a.port);
  OSG_SetPort(b.port);
  OSG_SetPort(a.port);
  EXPECT_EQ(OSG_RestorePort(b.port), kErrBadHandle) << "not current: refused";
  EXPECT_EQ(OSG_GetCurrentPort(), a.port);
  EXPECT_EQ(OSG_RestorePort(a.port), 0);
  EXPECT_EQ(OSG_RestorePort(b.port), 0);
  EXPECT_EQ(OSG_RestorePort(a.port), 0);
  EXPECT_EQ(OSG_GetCurrentPort(), nullptr);
  EXPECT_EQ(OSG_SetPort(nullptr), kErrBadHandle);

  // Deep nesting through one port does not drop the oldest entries: with
  // a, then b/a alternating five times, every restore walks back exactly.
  std::vector<GPort> order = {a.port, b.port, a.port, c.port, a.port, d.port, a.port, e.port, a.port};
  for (GPort p : order) OSG_SetPort(p);
  for (size_t i = order.size(); i-- > 0;) {
    ASSERT_EQ(OSG_GetCurrentPort(), order[i]) << i;
    ASSERT_EQ(OSG_RestorePort(order[i]), 0);
  }
  EXPECT_EQ(OSG_GetCurrentPort(), nullptr);
}

TEST_F(PortTest, DisposingAStackedPortUnlinksIt) {
  Off a;
  GPort b = nullptr;
  Rect r{0, 0, 4, 4};
  ASSERT_EQ(OSG_NewOffscreenPort(&b, &r, 50), 0);
  OSG_SetPort(a.port);
  OSG_SetPort(b);
  OSG_SetPort(a.port);
  EXPECT_EQ(OSG_DisposePort(b), nullptr);
  OSG_RestorePort(a.port);
  EXPECT_EQ(OSG_GetCurrentPort(), a.port) << "b's entry is gone, a's own remains";
  OSG_RestorePort(a.port);
  EXPECT_EQ(OSG_GetCurrentPort(), nullptr);
}

TEST_F(PortTest, AttributesAndTheirEdgeCases) {
  Rect none;
  EXPECT_EQ(OSG_GetPortRect(nullptr, &none), nullptr);
  EXPECT_EQ(none.right, 0);
  EXPECT_EQ(OSG_PenMode(2), 0) << "no port: nothing";
  // Without a port the setters change nothing and say so instead of
  // answering success.
  PortRGB grey{128, 128, 128};
  Point at{1, 2};
  EXPECT_EQ(OSG_PenSize(3), kErrBadHandle);
  EXPECT_EQ(OSG_PenCap(kPenCapFlat), kErrBadHandle);
  EXPECT_EQ(OSG_PenJoin(kPenJoinMiter), kErrBadHandle);
  EXPECT_EQ(OSG_PenNormal(), kErrBadHandle);
  EXPECT_EQ(OSG_RGBForeColor(&grey), kErrBadHandle);
  EXPECT_EQ(OSG_RGBBackColor(&grey), kErrBadHandle);
  EXPECT_EQ(OSG_RefreshPortObjects(), kErrBadHandle);
  EXPECT_EQ(OSG_MoveTo(&at), kErrBadHandle);
  EXPECT_EQ(OSG_MoveToAlways(&at), kErrBadHandle);
  EXPECT_EQ(OSG_GetPenSize(), 0);
  Off a;
  OSG_SetPort(a.port);
  EXPECT_EQ(OSG_RGBForeColor(nullptr), kErrBadArg);
  EXPECT_EQ(OSG_MoveTo(nullptr), kErrBadArg);
  EXPECT_EQ(OSG_PenSize(3), kNoErr);
  EXPECT_EQ(OSG_GetPenSize(), 3);
  EXPECT_EQ(OSG_PenMode(7), 0);
  EXPECT_EQ(OSG_GetPenMode(), 0);
  OSG_PenMode(2);
  EXPECT_EQ(OSG_PenMode(1), 2);
  EXPECT_EQ(OSG_GetPenMode(), 1);
  EXPECT_EQ(OSG_PenPat(-1), 0);
  EXPECT_EQ(OSG_PenPat(2), 0);
  EXPECT_EQ(OSG_PenPat(3), 2);
  OSG_PenNormal();
  OSG_RealizePen();
  GPortRecord* r = OSG_PortRecord(a.port);
  EXPECT_EQ(r->penValid, 1);
  OSG_SetForeColor(0, 0, 0);
  EXPECT_EQ(r->penValid, 1) << "same colour keeps the pen";
  OSG_SetForeColor(0, 0, 1);
  EXPECT_EQ(r->penValid, 0);

  // SetOrigin moves the port rectangle and the pen with the origin.
  Point p{3, 4};
  OSG_MoveTo(&p);
  OSG_SetOrigin(10, 20);
  Rect pr;
  OSG_GetPortRect(a.port, &pr);
  EXPECT_EQ(pr.left, 20);
  EXPECT_EQ(pr.right, 36);
  EXPECT_EQ(pr.top, 10);
  OSG_GetPen(&p);
  EXPECT_EQ(p.x, 23);
  EXPECT_EQ(p.y, 14);
  int32_t ox = 0, oy = 0;
  OSG_GetOrigin(&ox, &oy);
  EXPECT_EQ(ox, 20);
  EXPECT_EQ(oy, 10);
  OSG_RestorePort(a.port);
}

TEST_F(PortTest, ConstructorsByKind) {
  Off mono(8, 8, 1);
  EXPECT_NE(OSG_GetPortBitmap(mono.port), nullptr);
  EXPECT_EQ(OSG_GetPortBits(mono.port), nullptr) << "1-bit ports have no bits pointer";
  Off grey(8, 8, 8), indexed(8, 8, 24), rgb16(8, 8, 22), rgb24(8, 8, 36);
  EXPECT_EQ(grey.S()->bitsPerPixel, 8);
  EXPECT_EQ(indexed.S()->bitsPerPixel, 8);
  EXPECT_EQ(rgb16.S()->bitsPerPixel, 16);
  EXPECT_EQ(rgb24.S()->bitsPerPixel, 24);
  EXPECT_EQ(OSG_GetPortPixelType(grey.port), 8);
  GPort bad = nullptr;
  Rect empty{0, 0, 0, 5};
  EXPECT_EQ(OSG_NewOffscreenPort(&bad, &empty, 50), kErrMemory);
  EXPECT_EQ(bad, nullptr);

  // A DC port keeps width 0 and makes no clipping change.
  PG_Surface* s = PG_NewSurface(10, 10, 32, nullptr, 0, false);
  PG_DC* dc = PG_CreateSurfaceDC(s);
  PG_Region* clip = PG_CreateRectRgn(0, 0, 5, 5);
  PG_SelectClipRgn(dc, clip);
  GPort dp = nullptr;
  Rect r{0, 0, 10, 10};
  ASSERT_EQ(OSG_NewDCPort(&dp, &r, dc), 0);
  EXPECT_EQ(OSG_PortRecord(dp)->penWidth, 0);
  EXPECT_EQ(PG_GetClipRgn(dc, clip), 1);
  OSG_DisposeDCPort(dp);
  PG_DeleteObject(PG_Obj(clip));
  PG_DeleteDC(dc);
  PG_DisposeSurface(s);

  // Metafile frame: 320 mm over 1280 pixels gives 5000 for x = 200.
  PG_SinkProcs none{};
  PG_DC* ref = PG_CreateSinkDC(&none, nullptr, 1280, 1024, 320, 256, 96, PG_DT_RASDISPLAY);
  Rect mr{0, 0, 100, 200}, frame;
  OSG_MetafileFrame(ref, &mr, &frame);
  EXPECT_EQ(frame.right, 5000);
  EXPECT_EQ(frame.bottom, 2500);
  PG_DeleteDC(ref);
  GPort mf = nullptr;
  EXPECT_EQ(OSG_NewMetafilePort(&mf, &mr), kErrUnavailable) << "no recorder installed";
  EXPECT_EQ(mf, nullptr);
  EXPECT_EQ(OSG_NewMetafilePort(&mf, nullptr), kErrBadArg);
  EXPECT_EQ(OSG_NewOffscreenPort(&bad, nullptr, 50), kErrBadArg);
}

TEST_F(PortTest, FramesLinesAndPolygons) {
  Off a(24, 24);
  a.Fill(kWhite);
  OSG_SetPort(a.port);
  Rect r{2, 3, 9, 12};
  OSG_FrameRect(&r);
  // A 1-pixel frame covers left..right-1 and top..bottom-1.
  EXPECT_EQ(a.At(3, 2), kBlack);
  EXPECT_EQ(a.At(11, 8), kBlack);
  EXPECT_EQ(a.At(12, 8), kWhite);
  EXPECT_EQ(a.At(11, 9), kWhite);
  EXPECT_EQ(a.Count(kBlack), 2 * 9 + 2 * 5);

  // An 8-pixel pen runs 4 inside: the band fills 8 pixels from each edge.
  a.Fill(kWhite);
  OSG_PenSize(8);
  Rect big{0, 0, 20, 20};
  OSG_FrameRect(&big);
  EXPECT_EQ(a.At(0, 0), kBlack) << "the starting corner is joined";
  EXPECT_EQ(a.At(7, 10), kBlack);
  EXPECT_EQ(a.At(8, 10), kWhite);
  EXPECT_EQ(a.At(12, 10), kBlack);
  EXPECT_EQ(a.At(19, 19), kBlack);
  EXPECT_EQ(a.At(20, 19), kWhite);

  // Closed polygons are framed closed; a last point one pixel off is open.
  OSG_PenSize(1);
  for (int closed = 0; closed < 2; ++closed) {
    a.Fill(kWhite);
    Point pts[5] = {{2, 2}, {10, 2}, {10, 10}, {2, 10}, {2, closed ? 2 : 3}};
    PolygonHandle poly = nullptr;
    GEO_NewPolygon(5, &poly, pts);
    OSG_FramePoly(poly);
    SL_DisposeHandle(poly);
    // The open line ends before (2, 3); the closed one reaches the start.
    EXPECT_EQ(a.At(2, 3), closed ? kBlack : kWhite) << closed;
  }
  OSG_RestorePort(a.port);
}

TEST_F(PortTest, NotXorTwiceRestoresAndPatternsCoverTheirShare) {
  Off a(16, 16);
  a.Fill(PG_RGB(10, 200, 30));
  OSG_SetPort(a.port);
  OSG_PenMode(kPenModeNotXor);
  OSG_PenSize(3);
  Rect r{1, 1, 14, 13};
  for (int i = 0; i < 2; ++i) {
    OSG_FrameRect(&r);
    OSG_FrameOval(&r);
  }
  EXPECT_EQ(a.Count(PG_RGB(10, 200, 30)), 256);
  OSG_PenNormal();

  const int want[4] = {64, 48, 32, 16};
  for (int kind = 0; kind <= 3; ++kind) {
    a.Fill(kWhite);
    OSG_SetBackColor(255, 255, 255);
    OSG_SetForeColor(200, 0, 0);
    OSG_PenPat(kind);
    Rect cell{0, 0, 8, 8};
    OSG_PaintRect(&cell);
    EXPECT_EQ(a.Count(PG_RGB(200, 0, 0)), want[kind]) << "kind " << kind;
  }
  OSG_RestorePort(a.port);
}

// Patterns left to their first use are made by the first pattern fill,
// which then covers the same share as with patterns made ahead; disposing
// drops the wait.
TEST_F(PortTest, PatternsLeftToTheirFirstUseAreMadeByTheFirstPatternFill) {
  OSG_DisposePatterns();
  OSG_InitPatternsOnFirstUse();
  {
    Off a(16, 16);
    OSG_SetPort(a.port);
    OSG_SetBackColor(255, 255, 255);
    OSG_SetForeColor(200, 0, 0);
    Rect cell{0, 0, 8, 8};
    a.Fill(kWhite);
    OSG_PenPat(0);
    OSG_PaintRect(&cell);
    EXPECT_EQ(a.Count(PG_RGB(200, 0, 0)), 64);
    a.Fill(kWhite);
    OSG_PenPat(2);
    OSG_PaintRect(&cell);
    EXPECT_EQ(a.Count(PG_RGB(200, 0, 0)), 32);
    EXPECT_TRUE(OSG_IsPatternBrush(PG_Obj(OSG_PatternBrush(2))));
    OSG_RestorePort(a.port);
  }  // ports go before the patterns they hold, as at exit

  OSG_DisposePatterns();
  EXPECT_EQ(OSG_PatternBrush(1), nullptr);
  OSG_InitPatternsOnFirstUse();
  OSG_DisposePatterns();
  EXPECT_EQ(OSG_PatternBrush(1), nullptr);
  OSG_InitPatterns();
}

// A port over the caller's pixels draws into them (blue, green, red per
// pixel, rows of the caller's length), touches nothing past its rows, and
// leaves them to the caller when it goes.
TEST_F(PortTest, PortOverTheCallersPixels) {
  constexpr int32_t kW = 5, kH = 3, kRow = 24;  // 4 bytes past each row
  std::vector<uint8_t> pixels(kRow * kH + 4, 0x11);
  const Rect b{0, 0, kH, kW};
  GPort port = nullptr;
  ASSERT_EQ(OSG_NewOffscreenPortOver(&port, &b, pixels.data(), kRow), 0);
  EXPECT_EQ(OSG_GetPortPixelType(port), 50);
  EXPECT_EQ(OSG_GetPortBits(port), pixels.data());
  OSG_SetPort(port);
  const PortRGB red{200, 10, 0};
  OSG_RGBForeColor(&red);
  const Rect r{1, 2, 2, 5};  // row 1, columns 2 to 4
  OSG_PaintRect(&r);
  OSG_RestorePort(port);
  OSG_DisposePort(port);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint8_t* p = &pixels[y * kRow + 4 * x];
      const bool in = y == 1 && x >= 2;
      EXPECT_EQ(p[0], in ? 0 : 0x11) << x << "," << y;
      EXPECT_EQ(p[1], in ? 10 : 0x11) << x << "," << y;
      EXPECT_EQ(p[2], in ? 200 : 0x11) << x << "," << y;
    }
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t i = 4 * kW; i < kRow; ++i) EXPECT_EQ(pixels[y * kRow + i], 0x11);
  EXPECT_EQ(pixels.back(), 0x11);

  GPort bad = nullptr;
  EXPECT_EQ(OSG_NewOffscreenPortOver(&bad, &b, nullptr, kRow), kErrBadArg);
  EXPECT_EQ(OSG_NewOffscreenPortOver(&bad, &b, pixels.data(), 4 * kW - 1), kErrBadArg);
  EXPECT_EQ(OSG_NewOffscreenPortOver(&bad, nullptr, pixels.data(), kRow), kErrBadArg);
  const Rect empty{0, 0, 0, 5};
  EXPECT_EQ(OSG_NewOffscreenPortOver(&bad, &empty, pixels.data(), kRow), kErrBadArg);
  EXPECT_EQ(bad, nullptr);
}

TEST_F(PortTest, SixteenBitCoordinatesClampInsteadOfWrapping) {
  Off a(20, 4);
  a.Fill(kWhite);
  OSG_SetPort(a.port);
  // 65546 would wrap to 10 (an empty rectangle); clamped it reaches 32767.
  Rect r{0, 10, 2, 65546};
  OSG_PaintRect(&r);
  EXPECT_EQ(a.At(19, 0), kBlack);
  EXPECT_EQ(a.At(9, 0), kWhite);
  GRegion rgn = OSG_NewRectRgn(&r);
  Rect box;
  OSG_GetRgnBounds(rgn, &box);
  EXPECT_EQ(box.right, 32767);
  OSG_DisposeRgn(rgn);
  OSG_RestorePort(a.port);
}

TEST_F(PortTest, ClipsAndPathRegions) {
  Off a(20, 20);
  OSG_SetPort(a.port);
  GRegion c = OSG_GetClip();
  ASSERT_NE(c, nullptr) << "no clip gives a wide-open region, never null";
  Rect box;
  OSG_GetRgnBounds(c, &box);
  EXPECT_EQ(box.left, -32768);
  EXPECT_EQ(box.right, 32767);
  OSG_SetClip(c);  // wide open: removes clipping and consumes the region
  Rect cb;
  OSG_GetClipBounds(&cb);
  EXPECT_EQ(cb.top, -32768);

  Rect clip{2, 2, 6, 6};
  OSG_ClipRect(&clip);
  a.Fill(kWhite);
  Rect all{0, 0, 20, 20};
  OSG_PaintRect(&all);
  EXPECT_EQ(a.Count(kBlack), 16);
  OSG_ClipRect(&kWideOpenRect);

  // Polygon regions and the OpenGL level around path recording.
  OSG_SetGLDrawingLevel(2);
  Point pts[3] = {{0, 0}, {10, 0}, {0, 10}};
  PolygonHandle poly = nullptr;
  GEO_NewPolygon(3, &poly, pts);
  GRegion tri = nullptr;
  EXPECT_EQ(OSG_PolyRegion(poly, &tri), 0);
  EXPECT_EQ(OSG_GetGLDrawingLevel(), 2);
  Point in{2, 2}, out{8, 8};
  EXPECT_TRUE(OSG_PtInRgn(&in, tri));
  EXPECT_FALSE(OSG_PtInRgn(&out, tri));
  OSG_DisposeRgn(tri);
  SL_DisposeHandle(poly);

  // A failed end still puts the suspended level back.
  OSG_RestorePort(a.port);
  OSG_BeginPathRegion();  // no port: nothing recorded
  EXPECT_EQ(OSG_GetGLDrawingLevel(), 0);
  OSG_SetPort(a.port);
  GRegion none = nullptr;
  EXPECT_EQ(OSG_EndPathRegion(&none), kErrMemory);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(OSG_GetGLDrawingLevel(), 2);
  OSG_SetGLDrawingLevel(0);
  OSG_RestorePort(a.port);
}

TEST_F(PortTest, DownsamplerAveragesTwoByTwoBlocks) {
  Off src(4, 4), dst(2, 2), mono(2, 2, 1);
  PG_Surface* s = src.S();
  src.Fill(kWhite);
  PG_SetPixel(s, 0, 0, PG_RGB(255, 0, 0));
  PG_SetPixel(s, 1, 0, PG_RGB(255, 0, 0));
  PG_SetPixel(s, 0, 1, PG_RGB(0, 0, 255));
  PG_SetPixel(s, 1, 1, PG_RGB(0, 0, 255));
  dst.Fill(kBlack);
  Rect area{0, 0, 1, 2};  // only the top row
  EXPECT_EQ(OSG_DownsamplePort2x(&area, src.port, dst.port), 0);
  const uint8_t* px = OSG_GetPortBits(dst.port);
  EXPECT_EQ(px[0], 127);  // blue
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 127);  // red
  EXPECT_EQ(px[3], 0);
  EXPECT_EQ(dst.At(1, 0), kWhite);
  EXPECT_EQ(dst.At(0, 1), kBlack) << "rows outside the area stay";
  EXPECT_EQ(OSG_DownsamplePort2x(&area, src.port, mono.port), kErrBadHandle);
}

TEST_F(PortTest, CopiesAndBitmapsFollowThePenMode) {
  Off dst(8, 8);
  PG_Bitmap* bm = PG_CreateBitmap(4, 4, 1, 32, nullptr);  // black
  dst.Fill(kWhite);
  OSG_SetPort(dst.port);
  // A bitmap drawn into a rectangle one pixel wider is stretched.
  Rect wide{0, 0, 4, 5};
  EXPECT_EQ(OSG_DrawBitmap(&wide, bm), 0);
  EXPECT_EQ(dst.At(4, 0), kBlack);
  EXPECT_EQ(dst.At(5, 0), kWhite);
  PG_DeleteObject(PG_Obj(bm));

  // Mono port into colour with not-xor: black bits invert, white ones keep.
  Off mono(4, 1, 1);
  OSG_SetPort(mono.port);
  OSG_SetBackColor(255, 255, 255);
  Rect m{0, 0, 1, 4};
  OSG_EraseRect(&m);
  Point a{1, 0}, b{3, 0};
  OSG_MoveTo(&a);
  OSG_LineTo(&b);  // black pixels 1 and 2
  OSG_RestorePort(mono.port);
  dst.Fill(PG_RGB(0, 128, 128));
  OSG_SetForeColor(0, 0, 0);
  OSG_SetBackColor(255, 255, 255);
  PG_SetBkColor(OSG_GetPortDC(), kWhite);
  Rect sr{0, 0, 1, 4};
  OSG_CopyBits(&sr, dst.port, mono.port, &sr, kPenModeNotXor);
  EXPECT_EQ(dst.At(0, 0), PG_RGB(0, 128, 128));
  EXPECT_EQ(dst.At(1, 0), PG_RGB(255, 127, 127));
  EXPECT_EQ(dst.At(3, 0), PG_RGB(0, 128, 128));
  OSG_RestorePort(dst.port);
}

}  // namespace

namespace {

// The pixels of colour c as a bounding box {left, top, right, bottom}
// (exclusive), and their count.
struct Ink {
  int count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Ink InkOf(const Off& o, PG_Color c) {
  Ink k;
  for (int y = 0; y < o.S()->height; ++y)
    for (int x = 0; x < o.S()->width; ++x)
      if (o.At(x, y) == c) {
        k.count++;
        k.left = std::min(k.left, x), k.top = std::min(k.top, y);
        k.right = std::max(k.right, x + 1), k.bottom = std::max(k.bottom, y + 1);
      }
  return k;
}

}  // namespace

// A line of no length leaves its pen's mark, as PostScript and SVG draw the
// caps of a zero-length stroke: a pixel for a thin pen, a disc of the pen's
// width, a square for square caps; a wide pen with flat caps leaves none. A
// polyline whose points all coincide does the same.
TEST_F(PortTest, StrokesOfNoLengthLeaveTheirPensDot) {
  struct Case {
    int16_t width, cap;
    int count;  // pixels of the dot
    int side;   // its box's side
  } cases[] = {{1, kPenCapFlat, 1, 1},   {2, kPenCapFlat, 4, 2},   {3, kPenCapFlat, 9, 3},
               {4, kPenCapFlat, 12, 4},  {7, kPenCapRound, 37, 7}, {7, kPenCapSquare, 49, 7},
               {7, kPenCapFlat, 0, 0}};
  for (const Case& c : cases) {
    for (bool polyline : {false, true}) {
      SCOPED_TRACE(std::to_string(c.width) + " cap " + std::to_string(c.cap) + (polyline ? " polyline" : ""));
      Off a(20, 20);
      a.Fill(kWhite);
      OSG_SetPort(a.port);
      OSG_SetForeColor(0, 0, 0);
      OSG_PenSize(c.width);
      OSG_PenCap(c.cap);
      const Point at{10, 10};
      if (polyline) {
        const Point pts[3] = {at, at, at};
        PolygonHandle poly = nullptr;
        ASSERT_EQ(GEO_NewPolygon(3, &poly, pts), 0);
        OSG_FramePoly(poly);
        SL_DisposeHandle(poly);
      } else {
        OSG_MoveTo(&at);
        OSG_LineTo(&at);
      }
      const Ink k = InkOf(a, kBlack);
      EXPECT_EQ(k.count, c.count);
      if (c.count) {
        EXPECT_EQ(k.right - k.left, c.side);
        EXPECT_EQ(k.bottom - k.top, c.side);
        EXPECT_LE(std::abs((k.left + k.right) / 2 - at.x), 1) << "centred on the point";
      }
      OSG_RestorePort(a.port);
    }
  }
}

// A fill that covers no pixel centre still shows: an outline with no area
// paints the pixels along it, one within a pixel paints that pixel; fills
// with area are left to the centres.
TEST_F(PortTest, FillsThinnerThanAPixelStillShow) {
  struct Case {
    std::vector<Point> points;
    int count;
  } cases[] = {
      {{{5, 5}, {5, 5}, {5, 5}}, 1},                       // a dot, all points alike
      {{{5, 5}, {6, 5}, {6, 6}}, 1},                       // within one pixel
      {{{2, 8}, {12, 8}, {7, 8}}, 11},                     // a flat sliver along a row
      {{{3, 3}, {9, 9}, {6, 6}}, 7},                       // a diagonal sliver
      {{{2, 2}, {12, 2}, {12, 12}, {2, 12}}, 100},         // a square: its own pixels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Off a(16, 16);
    a.Fill(kWhite);
    OSG_SetPort(a.port);
    OSG_SetForeColor(0, 0, 0);
    PolygonHandle poly = nullptr;
    ASSERT_EQ(GEO_NewPolygon(int32_t(c.points.size()), &poly, c.points.data()), 0);
    OSG_PaintPoly(poly);
    SL_DisposeHandle(poly);
    EXPECT_EQ(InkOf(a, kBlack).count, c.count);
    OSG_RestorePort(a.port);
  }
}

// An outline whose loops turn opposite ways (a bow tie: its signed areas
// cancel) has area all the same: it paints its two triangles, as painted
// one by one, and no hairline along its edges.
TEST_F(PortTest, ABowTieFillsItsLoopsOnly) {
  auto paint = [](std::vector<std::vector<Point>> outlines) {
    Off a(16, 16);
    a.Fill(kWhite);
    OSG_SetPort(a.port);
    OSG_SetForeColor(0, 0, 0);
    for (const std::vector<Point>& o : outlines) {
      PolygonHandle poly = nullptr;
      EXPECT_EQ(GEO_NewPolygon(int32_t(o.size()), &poly, o.data()), 0);
      OSG_PaintPoly(poly);
      SL_DisposeHandle(poly);
    }
    const int count = InkOf(a, kBlack).count;
    OSG_RestorePort(a.port);
    return count;
  };
  const int tie = paint({{{2, 2}, {12, 12}, {12, 2}, {2, 12}}});
  const int triangles = paint({{{2, 2}, {7, 7}, {2, 12}}, {{12, 2}, {12, 12}, {7, 7}}});
  EXPECT_GT(triangles, 20);
  EXPECT_EQ(tie, triangles);
}

// A pen's width keeps its fraction: along a slope and round a circle a pen
// of 1.46 pixels covers about 1.46 pixels of width (every pixel whose
// centre lies in the band), where a one-pixel pen covers 0.7 along the
// diagonal; a level line keeps the rounded width's rows. A whole width
// draws as before, and OSG_PenSize drops the fraction.
TEST_F(PortTest, PensKeepTheFractionOfTheirWidth) {
  auto draw = [](double width, bool exact, const Point& from, const Point& to, bool oval) {
    Off a(100, 100);
    a.Fill(kWhite);
    OSG_SetPort(a.port);
    OSG_SetForeColor(0, 0, 0);
    if (exact)
      OSG_PenSizeExact(width);
    else
      OSG_PenSize(int16_t(width));
    if (oval) {
      const Rect box{10, 10, 90, 90};
      OSG_FrameOval(&box);
    } else {
      OSG_MoveTo(&from);
      OSG_LineTo(&to);
    }
    const int n = InkOf(a, kBlack).count;
    OSG_RestorePort(a.port);
    return n;
  };
  // A slope that runs through no row of pixel centres.
  const Point a{10, 10}, slope{80, 53}, level{80, 10};
  const double length = std::hypot(70.0, 43.0), ring = M_PI * 80;
  struct Case {
    double width;
    bool exact;
    Point to;
    bool oval;
    double low, high;  // bounds of the pixel count
  } cases[] = {
      {1, false, slope, false, 70, 71},                              // one pixel a column
      {1.46, true, slope, false, 0.9 * 1.46 * length, 1.1 * 1.46 * length + 4},
      {1.46, true, level, false, 70, 72},                             // one row, with its caps
      {1.46, true, level, true, 0.9 * 1.46 * ring, 1.1 * 1.46 * ring},
      {2, true, slope, false, double(draw(2, false, a, slope, false)),
       double(draw(2, false, a, slope, false))},                      // whole: as before
      {0.4, true, slope, false, 70, 71},                              // at least a pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.oval ? " oval" : " to " + std::to_string(c.to.y)));
    const int n = draw(c.width, c.exact, a, c.to, c.oval);
    EXPECT_GE(n, c.low);
    EXPECT_LE(n, c.high);
  }
  Off o;
  OSG_SetPort(o.port);
  EXPECT_EQ(OSG_PenSizeExact(1.46), kNoErr);
  EXPECT_EQ(OSG_GetPenSize(), 1);
  EXPECT_FLOAT_EQ(OSG_PortRecord(o.port)->penExactWidth, 1.46f);
  EXPECT_EQ(OSG_PenSizeExact(1.6), kNoErr);
  EXPECT_EQ(OSG_GetPenSize(), 2);
  OSG_PenSize(3);
  EXPECT_EQ(OSG_PortRecord(o.port)->penExactWidth, 0);
  OSG_RestorePort(o.port);
  EXPECT_EQ(OSG_PenSizeExact(2), kErrBadHandle);  // no port
}
