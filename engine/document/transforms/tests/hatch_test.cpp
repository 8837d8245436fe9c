// Hatching fills expanded into clipped lines: the tile grid through the
// fill's reference point, clipping through the renderer's outline service
// (doubled here by an exact clip of lines to the outline's box), the
// background outline after the lines, and the failures that leave nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/transforms/hatchexpand.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/tests/refuseone.h"
#include "engine/document/tables/tests/tabletest.h"

namespace {

// Clips a one-segment polyline to the outline's box (Liang-Barsky); the rectangles
// of these tests have their box for outline.
int ClipLineToBox(GrObjectHandle outline, GrObjectHandle obj, GrObjectHandle* out) {
  *out = nullptr;
  if (OBJ_Type(obj) != GROBJ_POLYLINE) {
    OBJ_DisposeList(&obj);
    return -127;
  }
  const FloatBounds3D b = OBJ_Bounds(outline);
  const double x0 = OBJ_PathStart(obj).x, y0 = OBJ_PathStart(obj).y, dx = OBJ_PathEnd(obj, 0).x - x0, dy = OBJ_PathEnd(obj, 0).y - y0;
  double t0 = 0, t1 = 1;
  const double pq[4][2] = {{-dx, x0 - b.minX}, {dx, b.maxX - x0}, {-dy, y0 - b.minY}, {dy, b.maxY - y0}};
  for (const auto& [pk, qk] : pq) {
    if (std::fabs(pk) < 1e-12) {
      if (qk < 0) t1 = -1;
      continue;
    }
    const double r = qk / pk;
    if (pk < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
  }
  if (t1 - t0 < 1e-6) {
    OBJ_DisposeList(&obj);
    return 0;
  }
  OBJ_SetPathStart(obj, {float(x0 + t0 * dx), float(y0 + t0 * dy), 0});
  OBJ_SetPathEnd(obj, 0, FloatPoint3D{float(x0 + t1 * dx), float(y0 + t1 * dy), 0});
  *out = obj;
  return 0;
}

class HatchExpand : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    tables_.emplace();
    saved_ = *OBJ_GetHooks();
    ObjectHooks h = saved_;
    h.clipToOutline = ClipLineToBox;
    OBJ_SetHooks(&h);
    // A tile of one diagonal, 4 by 4.
    const FloatPoint3D a{0, 0, 0}, b{4, 4, 0};
    const SegmentStyle style{1, 1, kNoKey};
    HatchingEntry e{};
    e.key = NewHatchingKey(&tables_->t);
    SetName(e.name, u"diagonal");
    e.objects = NewLineObject(&a, &b, &style);
    ASSERT_TRUE(AddHatchingEntry(&tables_->t, &e));
    fill_.kind = kFillHatching;
    fill_.key = e.key;
    fill_.color.reference = kColorRefNone;
  }
  void TearDown() override {
    DropFillDefinition(&fill_, true);
    OBJ_DisposeList(&rect_);
    tables_.reset();
    OBJ_SetHooks(&saved_);
    TablesTest::TearDown();
  }
  // The rectangle 0..w by 0..h.
  GrObjectHandle Rect(float w, float h) {
    const FloatPoint3D c[4] = {{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}};
    rect_ = NewRectangleObject(c, 1, kNoKey);
    UpdateObjectBounds(rect_, nullptr, 0);
    return rect_;
  }
  // (x0, y0, x1, y1) of every line child of the group, then the group freed.
  std::vector<std::vector<float>> Lines(GrObjectHandle group) {
    std::vector<std::vector<float>> out;
    for (GrObjectHandle o = OBJ_FirstChild(group); o; o = OBJ_Header(o)->next)
      if (OBJ_Type(o) == GROBJ_POLYLINE) {
        const FloatPoint3D s = OBJ_PathStart(o);
        const FloatPoint3D e = OBJ_PathEnd(o, 0);
        out.push_back({s.x, s.y, e.x, e.y});
      }
    return out;
  }
  static bool Has(const std::vector<std::vector<float>>& lines, std::vector<float> want) {
    for (const auto& l : lines) {
      bool same = true;
      for (int i = 0; i < 4; ++i) same = same && std::fabs(l[i] - want[i]) < 1e-4;
      if (same) return true;
    }
    return false;
  }

  std::optional<Tables> tables_;  // made after the leak check's count
  FillSpec fill_{};
  GrObjectHandle rect_ = nullptr;
  ObjectHooks saved_{};
};

}  // namespace

TEST_F(HatchExpand, TilesOnTheGridThroughTheReferencePointClippedToTheOutline) {
  GrObjectHandle r = Rect(20, 10);
  struct Case {
    float refX, scaleX;
    std::vector<float> whole, cut;  // a tile kept whole, one cut by an edge
  } cases[] = {{0, 1, {8, 0, 12, 4}, {0, 8, 2, 10}},
               {2, 1, {2, 0, 6, 4}, {0, 2, 2, 4}},    // the grid starts a width before the box
               {0, 2, {8, 0, 16, 4}, {0, 8, 4, 10}}};  // tiles and steps through the fill's matrix
  for (const Case& c : cases) {
    const FloatPoint3D ref{c.refX, 0, 0};
    ASSERT_TRUE(SetFillSpecPoints(&ref, &fill_, nullptr) || c.refX == 0);
    const Matrix3 m = {{c.scaleX, 0, 0, 0, 1, 0, 0, 0, 1}};
    ASSERT_TRUE(SetFillSpecMatrix(&fill_, &m));
    GrObjectHandle group = nullptr;
    ASSERT_EQ(ExpandHatchFill(r, &tables_->t, &fill_, &group, nullptr), 0);
    const auto lines = Lines(group);
    EXPECT_EQ(OBJ_Type(group), GROBJ_GROUP);
    size_t children = 0;
    for (GrObjectHandle o = OBJ_FirstChild(group); o; o = OBJ_Header(o)->next) ++children;
    EXPECT_EQ(lines.size(), children) << "no background outline";
    for (const auto& l : lines)
      for (int i = 0; i < 4; i += 2) {
        EXPECT_GE(l[i], -1e-4);
        EXPECT_LE(l[i], 20 + 1e-4);
        EXPECT_GE(l[i + 1], -1e-4);
        EXPECT_LE(l[i + 1], 10 + 1e-4);
      }
    EXPECT_TRUE(Has(lines, c.whole)) << c.refX << " " << c.scaleX;
    EXPECT_TRUE(Has(lines, c.cut)) << c.refX << " " << c.scaleX;
    OBJ_DisposeList(&group);
  }
  // The source keeps its fill and geometry.
  EXPECT_EQ(OBJ_PointCount(r), 4);
}

TEST_F(HatchExpand, ABackgroundColourFillsAPenlessCopyOfTheOutlineAfterTheLines) {
  GrObjectHandle r = Rect(8, 8);
  ColorSpec grey{};
  grey.reference = 3;
  grey.tint = 1;
  ASSERT_TRUE(SetFillSpecBackground(&fill_, &grey));
  GrObjectHandle group = nullptr;
  ASSERT_EQ(ExpandHatchFill(r, &tables_->t, &fill_, &group, nullptr), 0);
  GrObjectHandle last = OBJ_LastInList(OBJ_FirstChild(group));
  ASSERT_NE(last, nullptr);
  EXPECT_NE(OBJ_Type(last), GROBJ_POLYLINE);
  EXPECT_EQ(OBJ_Fill(last)->kind, kFillSolid);
  EXPECT_EQ(OBJ_Fill(last)->color.reference, 3);
  EXPECT_EQ(OBJ_Fill(last)->definition, nullptr);
  const FloatBounds3D b = OBJ_Bounds(last);
  EXPECT_NEAR(b.maxX - b.minX, 8, 1e-3);
  if (OBJ_Type(last) == GROBJ_BEZIER) {
    const auto* n = static_cast<BezierNode*>(GetObjectPoints(last));
    for (int32_t i = 0; i < OBJ_PointCount(last); ++i) EXPECT_EQ(n[i].style.pen, kNoKey);
  } else {
    for (int32_t i = 0; i < OBJ_PointCount(last); ++i) EXPECT_EQ(OBJ_SegStyle(last, i).pen, kNoKey);
  }
  OBJ_DisposeList(&group);
}

TEST_F(HatchExpand, FailuresLeaveNothingBehind) {
  GrObjectHandle r = Rect(20, 10);
  GrObjectHandle group = nullptr;
  // Without the renderer's clipping service.
  OBJ_SetHooks(&saved_);
  EXPECT_EQ(ExpandHatchFill(r, &tables_->t, &fill_, &group, nullptr), -127);
  EXPECT_EQ(group, nullptr);
  ObjectHooks h = saved_;
  h.clipToOutline = ClipLineToBox;
  OBJ_SetHooks(&h);
  // A key the tables lack, a fill that is no hatching.
  FillSpec other = fill_;
  other.definition = nullptr;
  other.key = 999;
  EXPECT_EQ(ExpandHatchFill(r, &tables_->t, &other, &group, nullptr), -127);
  other.kind = kFillSolid;
  EXPECT_EQ(ExpandHatchFill(r, &tables_->t, &other, &group, nullptr), -127);
  // So many tiles that the expansion would never end.
  const Matrix3 tiny = {{0.01, 0, 0, 0, 0.01, 0, 0, 0, 1}};  // 501 x 251 tiles
  ASSERT_TRUE(SetFillSpecMatrix(&fill_, &tiny));
  EXPECT_EQ(ExpandHatchFill(r, &tables_->t, &fill_, &group, nullptr), kErrMemory);
  EXPECT_EQ(group, nullptr);
}

// A tile's ellipse sheared by the fill's matrix is rebuilt with one arc more.
// Refused any one allocation, the tiles come as they do with all the memory
// or not at all with kErrMemory: never ellipses whose centre moved while
// their arcs stayed.
TEST_F(HatchExpand, TilesOfARebuiltEllipseAreWholeOrRefused) {
  GrObjectHandle r = Rect(20, 10);
  const FloatPoint3D centre{2, 2, 0};
  HatchingEntry e{};
  e.key = NewHatchingKey(&tables_->t);
  SetName(e.name, u"rings");
  e.objects = NewEllipseObject(nullptr, &centre, 1, kNoKey, 2, 90, 0, 0, 180);
  ASSERT_TRUE(AddHatchingEntry(&tables_->t, &e));
  FillSpec fill = fill_;
  fill.key = e.key;
  const Matrix3 shear = {{1, 0, 0, 0.5, 1, 0, 0, 0, 1}};
  ASSERT_TRUE(SetFillSpecMatrix(&fill, &shear));
  const auto numbers = [](GrObjectHandle list) {
    std::vector<float> out;
    for (GrObjectHandle o = list; o; o = OBJ_Header(o)->next) {
      const auto* el = OBJ_Rec<GrEllipseObject>(o);
      out.insert(out.end(), {el->centre.x, el->centre.y, el->rotation, el->radius, el->tilt});
      for (int32_t i = 0; i < OBJ_PointCount(o); ++i)
        out.insert(out.end(), {OBJ_ArcAnglesAt(o, i).startAngle, OBJ_ArcAnglesAt(o, i).endAngle});
    }
    return out;
  };
  GrObjectHandle list = nullptr;
  ASSERT_EQ(TileHatchFill(&tables_->t, &fill, r, &list), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_GT(OBJ_PointCount(list), 1);  // the arc was split
  const std::vector<float> whole = numbers(list);
  OBJ_DisposeList(&list);
  int failures = 0;
  RefuseEachInTurn([&](int n) {
    RefuseNth refuse(n);
    const int st = TileHatchFill(&tables_->t, &fill, r, &list);
    refuse.Restore();
    if (st != 0) {
      EXPECT_EQ(st, kErrMemory);
      EXPECT_TRUE(RefuseNth::Reached());
      EXPECT_EQ(list, nullptr);
      ++failures;
      return;
    }
    EXPECT_EQ(numbers(list), whole);
    OBJ_DisposeList(&list);
  });
  EXPECT_GE(failures, 1);
  DropFillDefinition(&fill, true);
}
