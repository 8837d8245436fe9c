// A path's cached box kept short (four 16-bit counts of its ends' unit) or
// as floats: every box comes back bit for bit, the form follows the values
// and the ends, and a box that needs floats finds their memory or leaves the
// path as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/records/grcompact.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/records/grpathstore.h"
#include "engine/document/objects/tests/objtestutil.h"
#include "qor_common/memory/osmemhandles.h"

namespace pathbox_test {
namespace {

bool SameBox(const FloatBounds3D& a, const FloatBounds3D& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SamePoint(const FloatPoint3D& a, const FloatPoint3D& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool ShortBox(GrObjectHandle o) { return OBJ_CompactBox(OBJ_Header(o)); }

// A box of x and y (z [0, 0]).
FloatBounds3D Box(float minX, float minY, float maxX, float maxY) { return {minY, minX, maxY, maxX, 0, 0}; }

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The path's start and ends, to see that no change of the box's form moves
// them.
std::vector<FloatPoint3D> Points(GrObjectHandle o) {
  std::vector<FloatPoint3D> out = {OBJ_PathStart(o)};
  for (int32_t i = 0; i < OBJ_PointCount(o); ++i) out.push_back(OBJ_PathEnd(o, i));
  return out;
}
void ExpectPoints(GrObjectHandle o, const std::vector<FloatPoint3D>& want) {
  const std::vector<FloatPoint3D> got = Points(o);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(SamePoint(got[i], want[i])) << i;
}

struct Case {
  const char* name;
  FloatBounds3D box;
  bool isShort;
};

const Case kCases[] = {
    {"integers", Box(-3, 1, 7, 9), true},
    {"the empty box", kEmptyFloatBounds3D, true},
    {"the 16-bit extremes but the lowest", Box(-32767, 0, 32767, 1), true},
    {"an empty slot's value in its slot", {kEmptyBoundsMin, 1, 2, 3, 0, 0}, true},
    {"a depth range", {1, 2, 3, 4, 5, -6}, true},
    {"a fraction", Box(0.5f, 1, 2, 3), false},
    {"-0", Box(-0.0f, 1, 2, 3), false},
    {"beyond 16 bits", Box(0, 1, 40000, 3), false},
    {"the lowest 16-bit count", Box(-32768, 1, 2, 3), false},
    {"an empty slot's value in another slot", {1, 2, kEmptyBoundsMin, 4, 0, 0}, false},
    {"a maximum slot's empty value as a minimum", {kEmptyBoundsMax, 2, 3, 4, 0, 0}, false},
    {"NaN", Box(kNaN, 1, 2, 3), false},
    {"infinity", Box(0, 1, kInf, 3), false},
};

// Each box set on a path of compact ends comes back bit for bit, in the
// short form when that holds it and as floats otherwise, with the record's
// size following and the points untouched; an integer box afterwards gives
// the room up again.
TEST(PathBox, FormFollowsTheBoxAndEveryBoxComesBackBitForBit) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GrObjectHandle o = MakePath(GROBJ_POLYGON, P(0, 0), {P(1, 2), P(3, 4), P(-5, 6)});
    ASSERT_TRUE(OBJ_Header(o)->compactEnds);
    auto* centre = static_cast<FloatPoint3D*>(OBJ_PointTail(o));
    *centre = P(0.25f, -3, 0);
    const std::vector<FloatPoint3D> points = Points(o);
    ASSERT_TRUE(ShortBox(o));
    const int32_t shortSize = SL_GetHandleSize(o);

    ASSERT_EQ(OBJ_SetBounds(o, c.box), kNoErr);
    EXPECT_TRUE(SameBox(OBJ_Bounds(o), c.box));
    EXPECT_EQ(ShortBox(o), c.isShort);
    EXPECT_EQ(SL_GetHandleSize(o), shortSize + (c.isShort ? 0 : 8));
    EXPECT_EQ(OBJ_PointCount(o), 3);
    ExpectPoints(o, points);
    EXPECT_TRUE(SamePoint(*static_cast<FloatPoint3D*>(OBJ_PointTail(o)), P(0.25f, -3, 0)));

    const FloatBounds3D back = Box(-5, 0, 3, 6);
    ASSERT_EQ(OBJ_SetBounds(o, back), kNoErr);
    EXPECT_TRUE(SameBox(OBJ_Bounds(o), back));
    EXPECT_TRUE(ShortBox(o));
    EXPECT_EQ(SL_GetHandleSize(o), shortSize);
    ExpectPoints(o, points);
    EXPECT_TRUE(SamePoint(*static_cast<FloatPoint3D*>(OBJ_PointTail(o)), P(0.25f, -3, 0)));
    OBJ_DisposeList(&o);
  }
}

// A path of no segments is its box and start alone: the short box's bit is
// no count of standard arcs.
TEST(PathBox, APathOfNoSegmentsCountsNone) {
  GrObjectHandle o = NewObject(0, GROBJ_POLYLINE);
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(ShortBox(o));
  EXPECT_EQ(OBJ_PointCount(o), 0);
  EXPECT_TRUE(SameBox(OBJ_Bounds(o), kEmptyFloatBounds3D));
  ASSERT_EQ(OBJ_SetBounds(o, Box(0.5f, 0, 1, 1)), kNoErr);
  EXPECT_EQ(OBJ_PointCount(o), 0);
  EXPECT_TRUE(SameBox(OBJ_Bounds(o), Box(0.5f, 0, 1, 1)));
  OBJ_DisposeList(&o);
}

// The short box counts the unit of its path's ends: a reader's scale.
TEST(PathBox, ShortBoxCountsTheUnitOfItsEnds) {
  const double before = OBJ_SetPathEndUnit(0.25);
  GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0.25f, 0.5f), {P(1.75f, -2.5f)});
  OBJ_SetPathEndUnit(before);
  ASSERT_TRUE(OBJ_Header(o)->compactEnds);
  RecomputeObjectBounds(o);
  EXPECT_TRUE(SameBox(OBJ_Bounds(o), Box(0.25f, -2.5f, 1.75f, 0.5f)));
  EXPECT_TRUE(ShortBox(o));
  const FloatBounds3D tenths = Box(0.1f, 0, 1, 1);
  ASSERT_EQ(OBJ_SetBounds(o, tenths), kNoErr);
  EXPECT_TRUE(SameBox(OBJ_Bounds(o), tenths));
  EXPECT_FALSE(ShortBox(o));
  OBJ_DisposeList(&o);
}

// Float ends keep a float box: the ends widening take the box with them, and
// packing the path narrows both when they fit.
TEST(PathBox, TheBoxFollowsTheEndsForm) {
  GrObjectHandle o = MakePath(GROBJ_LINE, P(0, 0), {P(4, 3)});
  const FloatBounds3D box = Box(-3, -2, 7, 6);
  ASSERT_EQ(OBJ_SetBounds(o, box), kNoErr);
  ASSERT_TRUE(ShortBox(o));

  ASSERT_EQ(OBJ_SetPathEnd(o, 0, P(4.5f, 3)), kNoErr);
  EXPECT_FALSE(OBJ_Header(o)->compactEnds);
  EXPECT_FALSE(ShortBox(o));
  EXPECT_TRUE(SameBox(OBJ_Bounds(o), box));
  ExpectPoints(o, {P(0, 0), P(4.5f, 3)});
  ASSERT_EQ(OBJ_SetBounds(o, box), kNoErr);
  EXPECT_FALSE(ShortBox(o)) << "float ends have no unit to count";

  ASSERT_EQ(OBJ_SetPathEnd(o, 0, P(4, 3)), kNoErr);
  OBJ_PackPath(o);
  EXPECT_TRUE(OBJ_Header(o)->compactEnds);
  EXPECT_TRUE(ShortBox(o));
  EXPECT_TRUE(SameBox(OBJ_Bounds(o), box));
  ExpectPoints(o, {P(0, 0), P(4, 3)});

  // A box the unit does not hold keeps floats beside compact ends.
  const FloatBounds3D half = Box(-0.5f, 0, 4, 3);
  ASSERT_EQ(OBJ_SetBounds(o, half), kNoErr);
  ASSERT_EQ(OBJ_SetPathEnd(o, 0, P(4.5f, 3)), kNoErr);
  ASSERT_EQ(OBJ_SetPathEnd(o, 0, P(4, 3)), kNoErr);
  OBJ_PackPath(o);
  EXPECT_TRUE(OBJ_Header(o)->compactEnds);
  EXPECT_FALSE(ShortBox(o));
  EXPECT_TRUE(SameBox(OBJ_Bounds(o), half));
  EXPECT_EQ(OBJ_PointCount(o), 1);
  OBJ_DisposeList(&o);
}

// Refused the memory to widen (a box set, an end that widens the ends and
// the box with them), the path keeps its box, its form and its points;
// given it, the box comes back as set. A box whose x and y found room but
// whose range found none keeps them with the range they imply, as any path
// does. Once reserved, no box needs memory.
TEST(PathBox, WideningThatFindsNoMemoryLeavesThePathAsItWas) {
  const FloatBounds3D box = Box(1, 2, 5, 6);
  struct Edit {
    const char* name;
    int (*run)(GrObjectHandle o);
    FloatBounds3D after;
    FloatBounds3D rangeRefused;  // what a refused range leaves
  };
  const Edit edits[] = {
      {"set a box", [](GrObjectHandle o) { return OBJ_SetBounds(o, Box(0.5f, 2, 5, 6)); }, Box(0.5f, 2, 5, 6),
       box},
      {"set a box and range", [](GrObjectHandle o) { return OBJ_SetBounds(o, {2, 0.5f, 6, 5, 1, 0}); },
       {2, 0.5f, 6, 5, 1, 0}, {2, 0.5f, 6, 5, 0, 0}},
      {"widen the ends", [](GrObjectHandle o) { return OBJ_SetPathEnd(o, 1, P(3.5f, 4)); }, box, box},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    RefuseEachInTurn([&](int n) {
      GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(1, 2), {P(3, 4), P(5, 6)});
      ASSERT_EQ(OBJ_SetBounds(o, box), kNoErr);
      ASSERT_TRUE(ShortBox(o));
      const int32_t size = SL_GetHandleSize(o);
      int st;
      {
        RefuseNth refuse(n);
        st = e.run(o);
      }
      if (st != kNoErr) {
        EXPECT_EQ(st, kErrMemory);
        EXPECT_TRUE(RefuseNth::Reached());
        EXPECT_TRUE(OBJ_Header(o)->compactEnds);
        ExpectPoints(o, {P(1, 2), P(3, 4), P(5, 6)});
        if (SameBox(OBJ_Bounds(o), box)) {
          EXPECT_TRUE(ShortBox(o));
          EXPECT_EQ(SL_GetHandleSize(o), size);
        } else {
          EXPECT_TRUE(SameBox(OBJ_Bounds(o), e.rangeRefused));
          EXPECT_EQ(GRP_SideBlock(o), nullptr);
        }
      } else {
        EXPECT_FALSE(ShortBox(o));
        EXPECT_TRUE(SameBox(OBJ_Bounds(o), e.after));
      }
      OBJ_DisposeList(&o);
    });
  }

  RefuseEachInTurn([&](int n) {
    GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(1, 2), {P(3, 4), P(5, 6)});
    ASSERT_EQ(OBJ_SetBounds(o, box), kNoErr);
    int st;
    {
      RefuseNth refuse(n);
      st = OBJ_ReserveBoundsZ(o);
    }
    if (st != kNoErr) {
      EXPECT_EQ(st, kErrMemory);
      EXPECT_TRUE(ShortBox(o));
      EXPECT_EQ(GRP_SideBlock(o), nullptr);
      EXPECT_TRUE(SameBox(OBJ_Bounds(o), box));
    } else {
      RefuseNth refuseAll(1);
      const FloatBounds3D moved = {2.5f, 0.5f, 6, 5, 3, -1};
      EXPECT_EQ(OBJ_SetBounds(o, moved), kNoErr);
      EXPECT_FALSE(RefuseNth::Reached()) << "the reserved room holds any box";
      EXPECT_TRUE(SameBox(OBJ_Bounds(o), moved));
    }
    OBJ_DisposeList(&o);
  });
}

// A copy keeps the box in its form; a split measures both parts again, each
// keeping the box of its points in the form that holds it.
TEST(PathBox, CopiesAndPiecesKeepTheirBoxes) {
  for (const FloatBounds3D& box : {Box(0, 0, 9, 8), Box(0, 0, 9.5f, 8), FloatBounds3D{0, 0, 8, 9, 2, 1}}) {
    SCOPED_TRACE(box.maxX);
    GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 2), P(3, 4), P(5, 6), P(7, 8)});
    ASSERT_EQ(OBJ_SetBounds(o, box), kNoErr);
    const bool isShort = ShortBox(o);
    GrObjectHandle copy = nullptr;
    ASSERT_EQ(DuplicateObject(o, &copy), kNoErr);
    EXPECT_TRUE(SameBox(OBJ_Bounds(copy), box));
    EXPECT_EQ(ShortBox(copy), isShort);
    ExpectPoints(copy, Points(o));

    GrObjectHandle var = o, piece = nullptr;
    ASSERT_EQ(SplitObjectAtPoint(&var, &piece, 2), kNoErr);
    ASSERT_NE(piece, nullptr);
    ExpectPoints(piece, {P(3, 4), P(5, 6), P(7, 8)});
    ExpectPoints(o, {P(0, 0), P(1, 2), P(3, 4)});
    EXPECT_TRUE(SameBox(OBJ_Bounds(piece), Box(3, 4, 7, 8)));
    EXPECT_TRUE(SameBox(OBJ_Bounds(o), Box(0, 0, 3, 4)));
    EXPECT_TRUE(ShortBox(piece));
    EXPECT_TRUE(ShortBox(o));
    OBJ_DisposeList(&piece);
    OBJ_DisposeList(&copy);
    OBJ_DisposeList(&o);
  }
}

// A box measured with the path's pen is its ends' extremes widened by half
// the pen's width, which the counts alone cannot hold: the short box keeps
// it as the extremes with a pad, bit for bit as measured (each value x - w
// or x + w in floats), the record's size and points unchanged; a box
// measured without the pen again keeps no pad. Pens that differ between a
// path's segments give no one pad: the box keeps floats.
TEST(PathBox, ABoxMeasuredWithItsPenStaysShort) {
  struct PenCase {
    const char* name;
    double unit;
    std::vector<FloatPoint3D> points;
    float widths[2];  // of the first segment's pen and the others'
    bool isShort;
  };
  const PenCase cases[] = {
      {"integers, a 0.35 pen", 1, {P(0, 0), P(10, 0), P(10, 5)}, {0.35f, 0.35f}, true},
      {"a reader's scale, a 0.7 pen", 0.01, {P(3.2f, 0.5f), P(-1.25f, 2), P(300, 0.07f)}, {0.7f, 0.7f},
       true},
      {"far from the origin, a pen under the rounding", 1, {P(30000, -30000), P(29000, -29999)},
       {0.001f, 0.001f}, true},
      {"two pens", 1, {P(0, 0), P(10, 0), P(10, 5)}, {0.35f, 0.5f}, false},
  };
  static float widths[2];
  ObjDocProcs procs = *OBJ_GetDocProcs();
  procs.penWidth = [](const DocTables*, int32_t key) { return widths[key - 1]; };
  const ObjDocProcs saved = *OBJ_SetDocProcs(&procs);
  const auto* tables = reinterpret_cast<const DocTables*>(&procs);  // only passed through
  for (const PenCase& c : cases) {
    SCOPED_TRACE(c.name);
    widths[0] = c.widths[0];
    widths[1] = c.widths[1];
    const double before = OBJ_SetPathEndUnit(c.unit);
    GrObjectHandle o = MakePath(GROBJ_POLYLINE, c.points[0], {c.points.begin() + 1, c.points.end()});
    OBJ_SetPathEndUnit(before);
    ASSERT_TRUE(OBJ_Header(o)->compactEnds);
    for (int32_t i = 0; i < OBJ_PointCount(o); ++i) SetSegmentPen(o, i, i == 0 ? 1 : 2);
    RecomputeObjectBounds(o);
    const FloatBounds3D plain = OBJ_Bounds(o);
    ASSERT_TRUE(ShortBox(o));
    const int32_t shortSize = SL_GetHandleSize(o);
    const std::vector<FloatPoint3D> points = Points(o);

    // What the measure gives: every point widened by its segment's half pen.
    FloatBounds3D want = Box(kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMax, kEmptyBoundsMax);
    want.maxZ = kEmptyBoundsMax;
    want.minZ = kEmptyBoundsMin;
    for (size_t i = 0; i < points.size(); ++i) {
      const float w = widths[i < 2 ? 0 : 1] / 2.0f;
      want.minX = std::min(want.minX, points[i].x - w);
      want.minY = std::min(want.minY, points[i].y - w);
      want.maxX = std::max(want.maxX, points[i].x + w);
      want.maxY = std::max(want.maxY, points[i].y + w);
      want.minZ = std::min(want.minZ, 0.0f);
      want.maxZ = std::max(want.maxZ, 0.0f);
    }
    ASSERT_EQ(UpdateObjectBounds(o, tables, 4), kNoErr);
    EXPECT_TRUE(SameBox(OBJ_Bounds(o), want));
    EXPECT_EQ(ShortBox(o), c.isShort);
    EXPECT_EQ(SL_GetHandleSize(o), shortSize + (c.isShort ? 0 : 8));
    ExpectPoints(o, points);

    // The same box stored without the pen's word for it is found all the
    // same, and a copy keeps it.
    ASSERT_EQ(OBJ_SetBounds(o, plain), kNoErr);
    ASSERT_EQ(OBJ_SetBounds(o, want), kNoErr);
    EXPECT_TRUE(SameBox(OBJ_Bounds(o), want));
    EXPECT_EQ(ShortBox(o), c.isShort);
    GrObjectHandle copy = nullptr;
    ASSERT_EQ(DuplicateObject(o, &copy), kNoErr);
    EXPECT_TRUE(SameBox(OBJ_Bounds(copy), want));

    // Widening the ends (an end no count holds) keeps the padded box as it
    // was, as floats.
    ASSERT_EQ(OBJ_SetPathEnd(o, 0, P(0.3f, 0.0001f)), kNoErr);
    EXPECT_FALSE(OBJ_Header(o)->compactEnds);
    EXPECT_TRUE(SameBox(OBJ_Bounds(o), want));

    ASSERT_EQ(UpdateObjectBounds(copy, tables, 0), kNoErr);
    EXPECT_TRUE(SameBox(OBJ_Bounds(copy), plain));
    EXPECT_TRUE(ShortBox(copy));
    OBJ_DisposeList(&copy);
    OBJ_DisposeList(&o);
  }
  OBJ_SetDocProcs(&saved);
}

// Nine paths in ten get a box that needs floats at once (as measuring a
// drawing with its pens does): their records move to the next size class
// and leave their pages holding the tenth that stayed. Packing the records
// again gives most of those pages back, every path keeping its box, its
// points and its handle.
TEST(PathBox, RecordsArePackedAgainAfterMostBoxesWidened) {
  // The pool as the release build keeps it (the sanitizer build pools
  // nothing): blocks of either are freed with free.
  static const SL_Allocator kPooled = {[](size_t n) { return std::malloc(n); },
                                       [](void* p, size_t n) { return std::realloc(p, n); },
                                       [](void* p) { std::free(p); }, true};
  const SL_Allocator* const was = SL_SetAllocator(&kPooled);
  GrObjectHandle layer = MakeLayer(u"L");
  std::vector<GrObjectHandle> paths;
  for (int i = 0; i < 3000; ++i) {
    GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(float(i), 2), {P(3, 4), P(5, float(i)), P(7, 8)});
    ASSERT_EQ(AddChildren(layer, o, false), kNoErr);
    paths.push_back(o);
  }
  UpdateObjectListBounds(0, layer, nullptr);
  for (size_t i = 0; i < paths.size(); ++i)
    if (i % 10 != 0) ASSERT_EQ(OBJ_SetBounds(paths[i], Box(0.5f, -1, float(i) + 0.25f, 9)), kNoErr);
  std::vector<FloatBounds3D> boxes;
  std::vector<std::vector<FloatPoint3D>> points;
  for (GrObjectHandle o : paths) {
    boxes.push_back(OBJ_Bounds(o));
    points.push_back(Points(o));
  }
  auto pagesInUse = [] {
    int64_t held = 0, unused = 0;
    SL_GetPoolUsage(&held, &unused, nullptr);
    return held - unused;
  };
  const int64_t before = pagesInUse();
  OBJ_CompactRecords(layer);
  // 3,000 short records of 60 bytes took 11 pages of 16 KB: the 300 that
  // stayed short need 2.
  EXPECT_LE(pagesInUse(), before - 8 * 16384);
  for (size_t i = 0; i < paths.size(); ++i) {
    ASSERT_TRUE(SameBox(OBJ_Bounds(paths[i]), boxes[i])) << i;
    ASSERT_EQ(ShortBox(paths[i]), i % 10 == 0) << i;
    ExpectPoints(paths[i], points[i]);
  }
  OBJ_DisposeWholeTree(&layer);
  SL_SetAllocator(was);
}

}  // namespace
}  // namespace pathbox_test
