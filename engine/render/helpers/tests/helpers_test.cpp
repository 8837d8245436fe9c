// Tests of the passes' shared services: the off-screen caches, hotspot
// colour overrides, the depth clamp, zoom doubling and the missing-file
// placeholder drawn into a recording port.
#include <gtest/gtest.h>

#include "engine/render/device/recdevice.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/recording/recordport.h"
#include "qor_common/gdi/geometry/worldmap.h"

namespace {

int gRefusals = 0;  // port makes that fail before the real maker runs
int FailingMaker(GPort* out, const Rect* bounds, int type) {
  if (gRefusals > 0) {
    --gRefusals;
    return kErrMemory;
  }
  return OSG_NewOffscreenPort(out, bounds, type);
}

Rect Size(GPort p) {
  Rect r{};
  OSG_GetPortRect(p, &r);
  return r;
}

TEST(OffscreenCaches, GrowOnlyAndRetryAfterReleasingTheOther) {
  RND_DisposeOffscreenCaches();
  Rect small{0, 0, 20, 30}, large{0, 0, 40, 50};
  GPort a = GetOffscreenCache1x(&large);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetOffscreenCache1x(&small), a);  // a smaller target reuses it
  const Rect taller{0, 0, 41, 50};
  GPort b = GetOffscreenCache1x(&taller);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Size(b).bottom, 41);  // a larger one replaces it
  GPort twice = GetOffscreenCache2x(&small);
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(Size(twice).right, 60);
  EXPECT_EQ(Size(twice).bottom, 40);

  // Out of memory for a larger 2x cache: the 1x cache is released and the
  // 2x cache made on the second try.
  RND_SetOffscreenMaker(&FailingMaker);
  gRefusals = 1;
  GPort bigger = GetOffscreenCache2x(&large);
  EXPECT_NE(bigger, nullptr);
  EXPECT_EQ(RND_PeekOffscreenCache(false), nullptr);
  // Both tries failing: the other cache is given up and the answer is null.
  gRefusals = 2;
  EXPECT_EQ(GetOffscreenCache1x(&small), nullptr);
  EXPECT_EQ(RND_PeekOffscreenCache(true), nullptr);
  // With no other cache to give up, one failure is the end.
  gRefusals = 1;
  EXPECT_EQ(GetOffscreenCache1x(&small), nullptr);
  EXPECT_NE(GetOffscreenCache1x(&small), nullptr);
  RND_SetOffscreenMaker(nullptr);
  const Rect empty{0, 0, 0, 10};
  EXPECT_EQ(GetOffscreenCache1x(&empty), nullptr);  // empty target
  RND_DisposeOffscreenCaches();
  EXPECT_EQ(OSG_CountPorts(), 0);
}

struct HotspotCase {
  const char* name;
  int16_t display;
  int hotspotState;
  uint32_t info;
  bool fillSwitch;
  // Expected overrides: 'h' the state's hotspot colour, 'g' the global line
  // colour, 'd' the default highlight fill, '-' none.
  char line, fill, text;
};

char Which(const RenderColorOverride& o, const RenderObjectState& s) {
  if (o.tint != -1) return '-';
  const HotspotColors* g = RND_HotspotColors();
  auto eq = [](PortRGB a, PortRGB b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
  };
  if (eq(o.color, s.hotspotColor)) return 'h';
  if (eq(o.color, g->line)) return 'g';
  if (eq(o.color, g->highlightFill)) return 'd';
  return '?';
}

TEST(HotspotColors, OverridesByStateDisplayAndInformation) {
  const HotspotCase cases[] = {
      {"no hotspot, show hotspots", kDisplayHotspots, 0, 0, false, 'g', 'g', 'g'},
      {"no hotspot, line flag", 0, 0, kInfoColorLine, false, 'h', '-', 'h'},
      {"no hotspot, second line flag", 0, 0, kInfoColorLine2, false, 'h', '-', 'h'},
      {"no hotspot, fill flag", 0, 0, kInfoColorFill, false, '-', 'h', 'h'},
      {"no hotspot, default fill", 0, 0, kInfoDefaultFill, false, '-', 'd', '-'},
      {"no hotspot, nothing", 0, 0, 0, false, '-', '-', '-'},
      {"without region, quiet, line", 0, 1, kInfoColorLine, false, 'h', '-', 'h'},
      {"without region, quiet, fill", 0, 1, kInfoColorFill, false, '-', 'h', 'h'},
      {"without region, highlighting", kDisplayHighlight, 1, 0, false, 'h', '-', 'h'},
      {"with region", kDisplayHighlight | kDisplayHotspots, 2, 0xFF, false, '-', '-', '-'},
      {"fill switch makes F count", kDisplayHighlight, 0, 0, true, '-', 'h', 'h'},
  };
  for (const HotspotCase& c : cases) {
    RND_HotspotColors()->highlightFills = c.fillSwitch;
    RenderObjectState s;
    RND_ResetState(&s);
    s.hotspotColor = PortRGB{1, 2, 3};
    ApplyHotspotColorsFor(&s, c.display, c.hotspotState, c.info);
    EXPECT_EQ(Which(s.line, s), c.line) << c.name;
    EXPECT_EQ(Which(s.fill, s), c.fill) << c.name;
    EXPECT_EQ(Which(s.text, s), c.text) << c.name;
  }
  RND_HotspotColors()->highlightFills = false;
  RenderObjectState s;
  RND_ResetState(&s);
  s.hotspotColor = PortRGB{1, 2, 3};
  ApplyRegionHotspotColorFor(&s, 0, 2, kInfoRegionHighlight | kInfoColorFill, true);
  EXPECT_EQ(Which(s.fill, s), 'h');
  RND_ResetState(&s);
  ApplyRegionHotspotColorFor(&s, 0, 2, kInfoRegionHighlight | kInfoNoRegionHighlight, true);
  EXPECT_EQ(Which(s.fill, s), '-');
  RND_ResetState(&s);
  ApplyRegionHotspotColorFor(&s, 0, 1, kInfoColorLine, true);  // without region: none
  EXPECT_EQ(Which(s.fill, s), '-');
}

TEST(DepthClamp, DistanceLimitsTheFarEnd) {
  float hi = 300, lo = -100;
  ClampDistanceDepth(&hi, &lo, 200);
  EXPECT_EQ(hi, 200);
  EXPECT_EQ(lo, -100);
  hi = 50;
  lo = 50;
  ClampDistanceDepth(&hi, &lo, 500);
  EXPECT_FLOAT_EQ(hi, 50.0001f);
  EXPECT_FLOAT_EQ(lo, 49.9999f);
}

TEST(ZoomDoubling, ScaleAndFlagRoundTrip) {
  MAP_SetWorldToDevice(5, 7, 3);
  uint32_t saved = DrawModeFlags;
  DoubleViewZoom(nullptr);
  EXPECT_EQ(MAP_GetScale(), 6);
  EXPECT_TRUE(DrawModeFlags & kDrawZoomDoubled);
  RestoreViewZoom(nullptr);
  EXPECT_EQ(MAP_GetScale(), 3);
  EXPECT_EQ(MAP_GetState().originX, 5);
  EXPECT_FALSE(DrawModeFlags & kDrawZoomDoubled);
  DrawModeFlags = saved;
}

TEST(MissingFilePlaceholder, CrossedBoxOverTheBounds) {
  MAP_SetWorldToDevice(0, 100, 1);  // world y 100 at the top
  FloatBounds b{20, 10, 80, 110};    // x 10..110, y 20..80
  RecordingDevice rd;
  EXPECT_EQ(DrawMissingFilePlaceholder(rd.device(), &b, nullptr), kNoErr);
  // Frame and both diagonals as one black line of one pixel through the
  // four corners.
  ASSERT_EQ(rd.Sequence(), "S");
  const DeviceCall& line = rd.calls()[0];
  EXPECT_EQ(line.width, 1);
  EXPECT_EQ(line.color.red + line.color.green + line.color.blue, 0);
  int diagonals = 0;
  for (size_t i = 0; i < line.points.size(); ++i) {
    const FloatPoint p = line.points[i];
    EXPECT_TRUE(p.x == 10 || p.x == 110) << p.x;
    EXPECT_TRUE(p.y == 20 || p.y == 80) << p.y;
    if (i > 0 && p.x != line.points[i - 1].x && p.y != line.points[i - 1].y) ++diagonals;
  }
  EXPECT_GE(diagonals, 2);
  // With a name, the name on a rectangle centred on the box, erased first:
  // on a port, the erase is a fill there.
  RecordingPort rp(200, 100);
  ASSERT_NE(rp.port(), nullptr);
  RenderDevice* dev = RDV_OpenPortDevice(rp.port());
  EXPECT_EQ(DrawMissingFilePlaceholder(dev, &b, u"part.cgm"), kNoErr);
  RDV_Close(dev);
  std::vector<RecordedCall> fills = rp.Of(RecordedCall::kFill);
  ASSERT_FALSE(fills.empty());
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const PG_PathPoint& p : fills.front().points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  EXPECT_NEAR((minX + maxX) / 2, 60, 1.0);
  EXPECT_NEAR((minY + maxY) / 2, 50, 1.0);
  EXPECT_GT(maxX - minX, 10);
}

// A name that cannot be measured (here: no port to measure it in) gives no
// box: the cross alone is drawn, and the failure is the caller's and the
// device's.
TEST(MissingFilePlaceholder, NameThatCannotBeMeasuredIsLeftOutAndFails) {
  MAP_SetWorldToDevice(0, 100, 1);
  FloatBounds b{20, 10, 80, 110};
  ASSERT_EQ(OSG_GetCurrentPort(), nullptr);
  RecordingDevice rd;
  EXPECT_EQ(DrawMissingFilePlaceholder(rd.device(), &b, u"part.cgm"), kErrBadHandle);
  EXPECT_EQ(rd.Sequence(), "S");
  EXPECT_EQ(rd.device()->failed, kErrBadHandle);
}

}  // namespace
