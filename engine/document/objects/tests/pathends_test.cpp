// Path ends kept compact (two 16-bit integers) or as floats: every end comes
// back bit for bit through every record primitive, the form follows the
// values, and an end that needs float ends finds their memory or leaves the
// path as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/records/grpathstore.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/objects/tests/objtestutil.h"
#include "qor_common/memory/osmemhandles.h"

namespace pathends_test {
namespace {

bool Same(const FloatPoint3D& a, const FloatPoint3D& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool Compact(GrObjectHandle o) { return OBJ_Header(o)->compactEnds; }

// The ends of the path, read one by one, and once more in one go: both
// ways must agree bit for bit.
std::vector<FloatPoint3D> Ends(GrObjectHandle o) {
  const int32_t n = OBJ_PointCount(o);
  std::vector<FloatPoint3D> one(static_cast<size_t>(n)), all(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) one[size_t(i)] = OBJ_PathEnd(o, i);
  OBJ_CopyPathEnds(o, 0, n, all.data());
  for (int32_t i = 0; i < n; ++i) EXPECT_TRUE(Same(one[size_t(i)], all[size_t(i)])) << i;
  return one;
}

void ExpectEnds(GrObjectHandle o, const std::vector<FloatPoint3D>& want) {
  const std::vector<FloatPoint3D> got = Ends(o);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_TRUE(Same(got[i], want[i])) << i << ": " << got[i].x << "," << got[i].y << " for " << want[i].x
                                       << "," << want[i].y;
}

// The record's size for n ends (and the start) of its form, its box's form
// and its type's tail.
int32_t SizeFor(GrObjectHandle o, int32_t n) {
  int32_t tail = 0;
  GetObjectLayout(static_cast<int16_t>(OBJ_Type(o)), nullptr, &tail, nullptr);
  const int32_t box = OBJ_CompactBox(OBJ_Header(o)) ? 8 : 16;
  return int32_t(sizeof(GrPathObject)) + box + (Compact(o) ? 4 * (n + 1) : 8 * (n + 1)) + tail;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One value in an end among integer ends, and whether compact ends hold it.
struct Case {
  const char* name;
  float v;
  bool compact;
};
const Case kCases[] = {
    {"zero", 0.0f, true},
    {"small", 7.0f, true},
    {"negative", -12.0f, true},
    {"largest", 32767.0f, true},
    {"smallest", -32768.0f, true},
    {"just beyond", 32768.0f, false},
    {"just below", -32769.0f, false},
    {"huge", 3.0e30f, false},
    {"minus zero", -0.0f, false},
    {"fraction", 0.5f, false},
    {"near an integer", 2.0000002f, false},
    {"NaN", kNaN, false},
    {"infinite", std::numeric_limits<float>::infinity(), false},
};

// The ends of the table's path: integer ends around the value, in x and y.
std::vector<FloatPoint3D> EndsWith(float v) { return {P(1, 2), P(v, 3), P(4, v), P(-5, 6)}; }

TEST(PathEnds, FormFollowsTheValuesAndEveryEndComesBackBitForBit) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<FloatPoint3D> want = EndsWith(c.v);
    GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), want);
    EXPECT_EQ(Compact(o), c.compact);
    EXPECT_EQ(SL_GetHandleSize(o), SizeFor(o, 4));
    EXPECT_EQ(OBJ_PointCount(o), 4);
    ExpectEnds(o, want);
    for (int32_t i = 0; i < 4; ++i) {
      PathSegment seg;
      ASSERT_EQ(ReadObjectPoint(o, i, &seg), 0);
      EXPECT_TRUE(Same(seg.end, want[size_t(i)]));
    }
    if (!std::isnan(c.v) && !std::isinf(c.v)) {
      RecomputeObjectBounds(o);
      const FloatBounds3D b = OBJ_Bounds(o);
      EXPECT_EQ(b.minX, std::min(-5.0f, c.v));
      EXPECT_EQ(b.maxX, std::max(4.0f, c.v));
      EXPECT_EQ(b.minY, std::min(0.0f, c.v));
      EXPECT_EQ(b.maxY, std::max(6.0f, c.v));
    }

    // The same value set on a compact path's end afterwards, and taken back.
    GrObjectHandle later = MakePath(GROBJ_POLYLINE, P(0, 0), EndsWith(9));
    ASSERT_TRUE(Compact(later));
    ASSERT_EQ(OBJ_SetPathEnd(later, 1, P(c.v, 3)), 0);
    ASSERT_EQ(OBJ_SetPathEnd(later, 2, P(4, c.v)), 0);
    EXPECT_EQ(Compact(later), c.compact);
    ExpectEnds(later, want);
    ASSERT_EQ(OBJ_SetPathEnd(later, 1, P(9, 3)), 0);
    ASSERT_EQ(OBJ_SetPathEnd(later, 2, P(4, 9)), 0);
    ExpectEnds(later, EndsWith(9));
    EXPECT_EQ(Compact(later), c.compact) << "float ends stay so until packed";
    OBJ_PackPath(later);
    EXPECT_TRUE(Compact(later)) << "every end fits again";
    EXPECT_EQ(SL_GetHandleSize(later), SizeFor(later, 4));
    ExpectEnds(later, EndsWith(9));

    // The start is kept in the ends' form: given the value, it widens or
    // keeps them alike, and comes back bit for bit.
    GrObjectHandle started = MakePath(GROBJ_POLYLINE, P(c.v, 1), EndsWith(9));
    EXPECT_EQ(Compact(started), c.compact);
    EXPECT_EQ(SL_GetHandleSize(started), SizeFor(started, 4));
    EXPECT_TRUE(Same(OBJ_PathStart(started), P(c.v, 1)));
    ExpectEnds(started, EndsWith(9));
    ASSERT_EQ(OBJ_SetPathStart(started, P(2, c.v)), 0);
    EXPECT_TRUE(Same(OBJ_PathStart(started), P(2, c.v)));
    ASSERT_EQ(OBJ_SetPathStart(started, P(2, 1)), 0);
    OBJ_PackPath(started);
    EXPECT_TRUE(Compact(started));
    EXPECT_TRUE(Same(OBJ_PathStart(started), P(2, 1)));
    ExpectEnds(started, EndsWith(9));

    OBJ_DisposeList(&o);
    OBJ_DisposeList(&later);
    OBJ_DisposeList(&started);
  }
}

// Splicing records in and out, cutting, splitting, copying: the ends of
// both forms come through, with a rectangle's or polygon's centre behind
// them.
TEST(PathEnds, RecordPrimitivesKeepEveryEndInEitherForm) {
  for (const Case& c : kCases) {
    for (const int16_t type : {GROBJ_POLYLINE, GROBJ_POLYGON}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(type);
      const std::vector<FloatPoint3D> base = {P(1, 2), P(3, 4), P(5, 6), P(7, 8), P(9, 10)};
      GrObjectHandle o = MakePath(type, P(0, 0), base);
      FloatPoint3D* centre = static_cast<FloatPoint3D*>(OBJ_PointTail(o));
      const FloatPoint3D mid = P(0.25f, -3, 0);
      if (centre) *centre = mid;
      auto centreKept = [&] {
        if (OBJ_Type(o) != GROBJ_POLYGON) return;
        EXPECT_TRUE(Same(*static_cast<FloatPoint3D*>(OBJ_PointTail(o)), mid));
      };

      // Insert two records, one of them holding the value.
      const PathSegment in[2] = {{0, {1, 1, kNoKey}, P(c.v, 11)}, {0, {2, 1, kNoKey}, P(12, 13)}};
      ASSERT_EQ(InsertObjectPoints(o, 2, 2, in), 0);
      std::vector<FloatPoint3D> want = {P(1, 2), P(3, 4), P(c.v, 11), P(12, 13), P(5, 6), P(7, 8), P(9, 10)};
      EXPECT_EQ(Compact(o), c.compact);
      EXPECT_EQ(SL_GetHandleSize(o), SizeFor(o, 7));
      ExpectEnds(o, want);
      EXPECT_EQ(OBJ_SegStyle(o, 3).pen, 2);
      centreKept();

      // From another path, and from the path itself.
      ASSERT_EQ(InsertPointsFromObject(o, 0, o, 2, 2), 0);
      want.insert(want.begin(), {P(c.v, 11), P(12, 13)});
      ExpectEnds(o, want);
      centreKept();

      // A copy is whole and its own.
      GrObjectHandle copy = nullptr;
      ASSERT_EQ(DuplicateObject(o, &copy), 0);
      EXPECT_EQ(Compact(copy), Compact(o));
      ExpectEnds(copy, want);
      ASSERT_EQ(OBJ_SetPathEnd(copy, 0, P(0.75f, 1)), 0);
      ExpectEnds(o, want);
      OBJ_DisposeList(&copy);

      // Delete the first two again.
      ASSERT_EQ(DeleteObjectPoints(&o, 0, 2), 0);
      want.erase(want.begin(), want.begin() + 2);
      ExpectEnds(o, want);
      centreKept();

      // Split inside: the piece keeps the later ends in the same form.
      GrObjectHandle var = o, piece = nullptr;
      ASSERT_EQ(SplitObjectAtPoint(&var, &piece, 3), 0);
      ASSERT_NE(piece, nullptr);
      EXPECT_EQ(Compact(piece), Compact(o));
      EXPECT_EQ(SL_GetHandleSize(piece), SizeFor(piece, 4));
      ExpectEnds(piece, {want[3], want[4], want[5], want[6]});
      EXPECT_TRUE(Same(OBJ_PathStart(piece), want[2]));
      ExpectEnds(o, {want[0], want[1], want[2]});
      OBJ_DisposeList(&piece);

      // Cut from the front and the back.
      var = o;
      ASSERT_EQ(RemoveObjectPoints(&var, nullptr, 0, 1, nullptr), 0);
      EXPECT_TRUE(Same(OBJ_PathStart(o), want[0]));
      ExpectEnds(o, {want[1], want[2]});
      ASSERT_EQ(RemoveObjectPoints(&var, nullptr, 1, 1, nullptr), 0);
      ExpectEnds(o, {want[1]});
      EXPECT_EQ(SL_GetHandleSize(o), SizeFor(o, 1));
      OBJ_DisposeList(&o);
    }
  }
}

// A rectangle of integer corners keeps them compact with its centre behind
// them, and widens around the centre.
TEST(PathEnds, RectangleKeepsItsCentreThroughEitherForm) {
  const FloatPoint3D corners[4] = {P(0, 0), P(4, 0), P(4, 3), P(0, 3)};
  GrObjectHandle r = NewRectangleObject(corners, 1, kNoKey);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(Compact(r));
  EXPECT_EQ(SL_GetHandleSize(r), SizeFor(r, 4));
  EXPECT_LE(SL_GetHandleSize(r), 80) << "a rectangle takes ten of the pool's 8-byte steps";
  const FloatPoint3D centre = *static_cast<FloatPoint3D*>(OBJ_PointTail(r));
  EXPECT_EQ(centre.x, 2);
  EXPECT_EQ(centre.y, 1.5f);
  ASSERT_EQ(OBJ_SetPathEnd(r, 1, P(4.5f, 3)), 0);
  EXPECT_FALSE(Compact(r));
  EXPECT_TRUE(Same(*static_cast<FloatPoint3D*>(OBJ_PointTail(r)), centre));
  ExpectEnds(r, {P(4, 0), P(4.5f, 3), P(0, 3), P(0, 0)});
  ASSERT_EQ(OBJ_SetPathEnd(r, 1, P(4, 3)), 0);  // as it was
  OBJ_PackPath(r);
  EXPECT_TRUE(Compact(r));
  EXPECT_TRUE(Same(*static_cast<FloatPoint3D*>(OBJ_PointTail(r)), centre));
  ExpectEnds(r, {P(4, 0), P(4, 3), P(0, 3), P(0, 0)});
  OBJ_DisposeList(&r);
}

// A drawing reader's coordinates are integers times its scale: paths made
// while that scale is the unit keep such ends compact, each path decoding
// with the unit it was made with.
TEST(PathEnds, EndsCountingTheUnitOfTheirPathStayCompact) {
  const double u = 211.5317 / 32767;
  auto at = [&](int k) { return static_cast<float>(double(k) * u); };
  GrObjectHandle plain = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 2), P(3, 4)});
  const double before = OBJ_SetPathEndUnit(u);
  EXPECT_EQ(before, 1.0);
  const std::vector<FloatPoint3D> want = {P(at(1), at(2)), P(at(32767), at(-32768)), P(at(-7), at(0))};
  GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), want);
  EXPECT_TRUE(Compact(o));
  ExpectEnds(o, want);
  // The path made before keeps counting whole units.
  ASSERT_EQ(OBJ_SetPathEnd(plain, 1, P(-3, 9)), 0);
  EXPECT_TRUE(Compact(plain));
  ExpectEnds(plain, {P(1, 2), P(-3, 9)});

  // A split piece counts the same unit.
  GrObjectHandle var = o, piece = nullptr;
  ASSERT_EQ(SplitObjectAtPoint(&var, &piece, 1), 0);
  EXPECT_TRUE(Compact(piece));
  ExpectEnds(piece, {want[1], want[2]});
  OBJ_DisposeList(&piece);

  // Between two steps, beyond the range, or an integer that is no multiple.
  for (const float off : {std::nextafter(at(5), 1.0f), at(32767) + at(1), 1.0f}) {
    SCOPED_TRACE(off);
    GrObjectHandle p = MakePath(GROBJ_POLYLINE, P(0, 0), want);
    ASSERT_EQ(OBJ_SetPathEnd(p, 0, P(off, at(2))), 0);
    EXPECT_FALSE(Compact(p));
    ExpectEnds(p, {P(off, at(2)), want[1], want[2]});
    ASSERT_EQ(OBJ_SetPathEnd(p, 0, want[0]), 0);
    OBJ_PackPath(p);
    EXPECT_TRUE(Compact(p));
    ExpectEnds(p, want);
    OBJ_DisposeList(&p);
  }
  EXPECT_EQ(OBJ_SetPathEndUnit(before), u);
  OBJ_DisposeList(&o);
  OBJ_DisposeList(&plain);
}

// Each way an end can need float ends, refused every allocation in turn:
// refused, the path keeps every point (and its form); let through, it
// holds the new end.
TEST(PathEnds, WideningThatFindsNoMemoryLeavesThePathAsItWas) {
  const std::vector<FloatPoint3D> base = {P(1, 2), P(3, 4), P(5, 6)};
  struct Edit {
    const char* name;
    int (*run)(GrObjectHandle o);
    std::vector<FloatPoint3D> after;
    FloatPoint3D startAfter;
  };
  const Edit edits[] = {
      {"set end", [](GrObjectHandle o) { return OBJ_SetPathEnd(o, 1, P(3.5f, 4)); },
       {P(1, 2), P(3.5f, 4), P(5, 6)}, P(0, 0)},
      {"set segment", [](GrObjectHandle o) { return OBJ_SetPathSegment(o, 1, {1, {7, 1, kNoKey}, P(3, -0.0f)}); },
       {P(1, 2), P(3, -0.0f), P(5, 6)}, P(0, 0)},
      {"set end with depth", [](GrObjectHandle o) { return OBJ_SetPathEnd(o, 2, P(5, 1e6f, 2)); },
       {P(1, 2), P(3, 4), P(5, 1e6f, 2)}, P(0, 0)},
      {"insert", [](GrObjectHandle o) {
         const PathSegment s = {0, {1, 1, kNoKey}, P(0.5f, 0)};
         return InsertObjectPoints(o, 1, 1, &s);
       },
       {P(1, 2), P(0.5f, 0), P(3, 4), P(5, 6)}, P(0, 0)},
      {"move", [](GrObjectHandle o) { return MovePathGeometry(o, 0.5, 0, 0); },
       {P(1.5f, 2), P(3.5f, 4), P(5.5f, 6)}, P(0.5f, 0)},
      {"set start", [](GrObjectHandle o) { return OBJ_SetPathStart(o, P(0.25f, 0)); },
       {P(1, 2), P(3, 4), P(5, 6)}, P(0.25f, 0)},
      {"set start with depth", [](GrObjectHandle o) { return OBJ_SetPathStart(o, P(-0.0f, 0, 3)); },
       {P(1, 2), P(3, 4), P(5, 6)}, P(-0.0f, 0, 3)},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    RefuseEachInTurn([&](int n) {
      GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), base);
      ASSERT_TRUE(Compact(o));
      int st;
      {
        RefuseNth refuse(n);
        st = e.run(o);
      }
      if (st != 0) {
        EXPECT_EQ(st, kErrMemory);
        EXPECT_TRUE(RefuseNth::Reached());
        ExpectEnds(o, base);
        EXPECT_TRUE(Same(OBJ_PathStart(o), P(0, 0)));
        EXPECT_EQ(OBJ_SegStyle(o, 1).pen, 1);
        EXPECT_EQ(OBJ_SegSelected(o, 1), 0);
        OBJ_PackPath(o);
        EXPECT_TRUE(Compact(o)) << "whatever was made for nothing can be given up";
      } else {
        EXPECT_FALSE(Compact(o));
        ExpectEnds(o, e.after);
        EXPECT_TRUE(Same(OBJ_PathStart(o), e.startAfter));
      }
      OBJ_DisposeList(&o);
    });
  }
}

}  // namespace
}  // namespace pathends_test
