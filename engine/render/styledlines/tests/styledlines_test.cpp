// Tests of styled lines: dash walks (pattern lengths, corners inside a
// dash), wide-segment boxes (limited extent, zero length), and caps and
// joins only above four pixels, through a recording port; the gaps of
// dash-dot lines around four pixels wide, drawn on an off-screen port.
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/painters/tests/paintscene.h"
#include "engine/render/recording/recordport.h"
#include "engine/render/styledlines/styledlines.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/memory/tests/refuseone.h"

namespace {

using Stretch = std::vector<FloatPoint>;

void Collect(void* context, const FloatPoint* pts, int32_t n) {
  static_cast<std::vector<Stretch>*>(context)->emplace_back(pts, pts + n);
}

TEST(Dashes, PatternRunsAlongAndAroundCorners) {
  const float dashes[6] = {3, 1, 3, 1, 3, 1};
  std::vector<Stretch> got;
  const FloatPoint line[] = {{0, 0}, {10, 0}};
  WalkDashes(line, 2, dashes, &Collect, &got);
  ASSERT_EQ(got.size(), 3u);
  const float want[3][2] = {{0, 3}, {4, 7}, {8, 10}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(got[i].size(), 2u);
    EXPECT_FLOAT_EQ(got[i].front().x, want[i][0]);
    EXPECT_FLOAT_EQ(got[i].back().x, want[i][1]);
  }
  // A corner inside a dash: one stretch through the vertex.
  got.clear();
  const FloatPoint corner[] = {{0, 0}, {2, 0}, {2, 5}};
  WalkDashes(corner, 3, dashes, &Collect, &got);
  ASSERT_GE(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 3u);
  EXPECT_FLOAT_EQ(got[0][1].x, 2);
  EXPECT_FLOAT_EQ(got[0][2].y, 1);
  // Zero-length segments are stepped over; one point draws nothing; a
  // pattern of no length draws the whole line.
  got.clear();
  const FloatPoint repeated[] = {{0, 0}, {0, 0}, {2, 0}};
  WalkDashes(repeated, 3, dashes, &Collect, &got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FLOAT_EQ(got[0].back().x, 2);
  got.clear();
  WalkDashes(line, 1, dashes, &Collect, &got);
  EXPECT_TRUE(got.empty());
  const float none[6] = {0, 0, 0, 0, 0, 0};
  WalkDashes(line, 2, none, &Collect, &got);
  ASSERT_EQ(got.size(), 1u);
}

struct Recording : ::testing::Test {
  RecordingPort rp{400, 400};
  RenderDevice* dev = nullptr;
  void SetUp() override {
    ASSERT_NE(rp.port(), nullptr);
    dev = RDV_OpenPortDevice(rp.port());
    MAP_SetWorldToDevice(0, 400, 1);
  }
  void TearDown() override { RDV_Close(dev); }
};

TEST_F(Recording, WideSegmentBoxes) {
  const Point origin{0, 0};
  OSG_MoveTo(&origin);
  const FloatPoint start{10, 390};  // device (10, 10)
  // 50,000 pixels along x, 20 wide: the box keeps its direction at 32,000.
  const PortRGB black{0, 0, 0};
  ASSERT_TRUE(DrawWideSegment(dev, 50000, 0, 50000, 20, &start, black));
  std::vector<RecordedCall> fills = rp.Of(RecordedCall::kFill);
  ASSERT_EQ(fills.size(), 1u);
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const PG_PathPoint& p : fills[0].points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  EXPECT_EQ(minX, 10);
  EXPECT_EQ(maxX, 32010);
  EXPECT_EQ(maxY - minY, 20);
  // A segment of length 0 has no direction: nothing, and no division.
  rp.Clear();
  EXPECT_FALSE(DrawWideSegment(dev, 0, 0, 0, 20, &start, black));
  EXPECT_TRUE(rp.calls().empty());
}

// The ports' wide-segment hook answers drawn only for a box it filled:
// with each allocation refused in turn, drawing into a port with no device
// drawing (the hook opens its own), an answer of 1 always comes with the
// box, and a box that could not be filled answers 0.
TEST(WideSegmentHook, AnswersDrawnOnlyForABoxItFilled) {
  const OSG_ShapePainters painters{nullptr, nullptr, RND_FillWideSegment, RND_FillWideSegment};
  OSG_SetShapePainters(&painters);
  RecordingPort rp{400, 400};
  ASSERT_NE(rp.port(), nullptr);
  ASSERT_EQ(RDV_Current(), nullptr);
  OSG_SetPort(rp.port());
  MAP_SetWorldToDevice(0, 400, 1);
  const FloatPoint start{10, 390};
  int refused = 0;
  RefuseEachInTurn([&](int n) {
    rp.Clear();
    const Point origin{0, 0};
    OSG_MoveTo(&origin);
    RefuseNth refuse(n);
    const int32_t drawn = OSG_FillThickSegment(100, 0, 100, 20, &start);
    refuse.Restore();
    const size_t fills = rp.Of(RecordedCall::kFill).size();
    EXPECT_EQ(drawn, fills == 1 ? 1 : 0) << fills << " boxes filled";
    refused += drawn == 0;
  });
  EXPECT_GT(refused, 0);
  OSG_RestorePort(rp.port());
  OSG_SetShapePainters(nullptr);
}

TEST_F(Recording, CapsAndJoinsOnlyAboveFourPixels) {
  const FloatPoint pts[] = {{10, 10}, {100, 10}, {100, 100}};
  StyledLine s{};
  s.cap = 2;
  s.join = 2;
  for (int16_t width : {4, 5}) {
    rp.Clear();
    s.width = width;
    DrawStyledPolyBuffer(dev, pts, 3, &s);
    std::vector<RecordedCall> strokes = rp.Of(RecordedCall::kStroke);
    ASSERT_FALSE(strokes.empty());
    EXPECT_EQ(strokes[0].width, width);
    bool square = (strokes[0].cap & PG_PS_ENDCAP_MASK) == PG_PS_ENDCAP_SQUARE;
    bool bevel = (strokes[0].join & PG_PS_JOIN_MASK) == PG_PS_JOIN_BEVEL;
    EXPECT_EQ(square, width == 5) << width;
    EXPECT_EQ(bevel, width == 5) << width;
  }
  rp.Clear();
  DrawStyledPolyBuffer(dev, pts, 1, &s);  // one point: nothing
  EXPECT_TRUE(rp.calls().empty());
}


// Dash-dot lines of 3.8, 4.2 and 5.5 pixels with flat ends, drawn through
// the painters on a port 1000 pixels wide: each keeps its gaps open on its
// centre row. The port's pens are whole pixels: 4.2 became a stamped pen
// of 4, which reached past the dash ends and closed the gaps (the line read
// as solid), while 3.8 was filled dash by dash and 5.5 drawn with flat caps.
class DashGaps : public ::testing::Test, public PaintScene {
 protected:
  static constexpr int kW = 1000, kH = 100;
  void SetUp() override {
    const ColorSpec black{{0, 0, 0, 0}, kColorRefRGB, 1};
    const PenEntry pens[3] = {{1, {}, 3.8f, black, 1, kNoKey, 0, {}},
                              {2, {}, 4.2f, black, 1, kNoKey, 0, {}},
                              {3, {}, 5.5f, black, 1, kNoKey, 0, {}}};
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof pens, &doc->tables.pens, pens), 0);
    LineStyleEntry styles[2]{};
    styles[0].key = 1;
    styles[1].key = 5;
    styles[1].kind = kDashDashed;
    const float dashDot[6] = {16, 6, 4, 6, 0, 0};
    std::copy(dashDot, dashDot + 6, styles[1].dashes);
    for (LineStyleEntry& e : styles) e.startEnd = e.endEnd = 1;
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof styles, &doc->tables.lineStyles, styles), 0);
    OpenScene(kW, kH, 1, true);  // a pixel a millimetre
  }
  void TearDown() override {
    CloseScene();
    SL_DisposeHandle(doc->tables.pens);
    SL_DisposeHandle(doc->tables.lineStyles);
  }
};

TEST_F(DashGaps, DashDotLinesAroundFourPixelsKeepTheirGaps) {
  const struct {
    int32_t pen;
    double y;
  } lines[] = {{1, 80}, {2, 50}, {3, 20}};
  for (const auto& l : lines) {
    GrObjectHandle o = AddPath(layer, GROBJ_POLYLINE, {{20, float(l.y)}, {980, float(l.y)}},
                               SegmentStyle{l.pen, 5, kNoKey});
    OBJ_Rec<GrPathObject>(o)->draw.lineEnds[kLineCap] = 0;  // flat
  }
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  for (const auto& l : lines) {
    SCOPED_TRACE(testing::Message() << "pen " << l.pen);
    const int row = kH - int(l.y);
    int unpainted = 0, inked = 0;
    for (int x = 20; x < 980; ++x) (At(x, row)[0] < 128 ? inked : unpainted) += 1;
    // 12 of each 32 pixels are gaps: 360 of the 960.
    EXPECT_GT(unpainted, 250);
    EXPECT_GT(inked, 450);
  }
}

}  // namespace
