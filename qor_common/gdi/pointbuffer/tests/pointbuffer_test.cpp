// Tests of PolyBuffers, point arrays and the global drawing buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "qor_common/gdi/pointbuffer/pointbuffer.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// An allocator that allows a number of allocations, then fails.
int g_allowedAllocations = 0;
void* CountedAlloc(size_t n) { return g_allowedAllocations-- > 0 ? std::malloc(n) : nullptr; }
void* CountedRealloc(void* p, size_t n) {
  return g_allowedAllocations-- > 0 ? std::realloc(p, n) : nullptr;
}
const SL_Allocator kCounted = {CountedAlloc, CountedRealloc, std::free};

TEST(PolyBuffer, DropsDuplicatesAndGrowsInSteps) {
  ASSERT_EQ(InitDrawingPathBuffers(), kNoErr);
  PolyBuffer b = DrawingPolyBuffer();
  const SegmentStyle style{3, 4, -256};
  ASSERT_TRUE(ResetPolyBuffer(b, 2, &style, 1, 2, 9));
  EXPECT_EQ(PolyBufferHead(b)->capacity, 200);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(AddPolyBufferPoint(float(i), 0, b));
  EXPECT_TRUE(AddPolyBufferPoint(199.00005f, 0, b));  // same point within 0.0001
  EXPECT_EQ(PolyBufferHead(b)->count, 200);
  ASSERT_TRUE(AddPolyBufferPoint(500, 1, b));  // the 201st
  EXPECT_EQ(PolyBufferHead(b)->capacity, 220);
  EXPECT_EQ(PolyBufferHead(b)->count, 201);
  EXPECT_EQ(PolyBufferHead(b)->style.pen, 3);
  EXPECT_EQ(PolyBufferHead(b)->extra, 9);
  // 3-D points compare z as well.
  ASSERT_TRUE(AddPolyBufferPoint3D(500, 1, 5, b));
  EXPECT_EQ(PolyBufferHead(b)->count, 202);
  ASSERT_TRUE(AddPolyBufferPoint3D(500, 1, 5, b));
  EXPECT_EQ(PolyBufferHead(b)->count, 202);
  DisposeDrawingPathBuffers();
  EXPECT_EQ(DrawingPolyBuffer(), nullptr);
}

TEST(PolyBuffer, DropsFromEitherEnd) {
  PolyBuffer b = NewPolyBuffer(5);
  ASSERT_NE(b, nullptr);
  for (int i = 1; i <= 5; ++i) AddPolyBufferPoint(float(i), float(i * 10), b);
  EXPECT_FALSE(DropPolyBufferPoints(b, 6, true));
  ASSERT_TRUE(DropPolyBufferPoints(b, 3, true));
  ASSERT_EQ(PolyBufferHead(b)->count, 2);
  EXPECT_EQ(PolyBufferPoints(b)[0].x, 4.0f);
  EXPECT_EQ(PolyBufferPoints(b)[1].y, 50.0f);
  ASSERT_TRUE(DropPolyBufferPoints(b, 1, false));
  EXPECT_EQ(PolyBufferHead(b)->count, 1);
  EXPECT_EQ(PolyBufferPoints(b)[0].x, 4.0f);
  EXPECT_FALSE(DropPolyBufferPoints(b, -1, false));
  SL_DisposeHandle(b);
}

TEST(PolyBuffer, ShrinkingBelowTheCountKeepsOneFewerAndNeverGoesNegative) {
  PolyBuffer b = NewPolyBuffer(10);
  for (int i = 0; i < 8; ++i) AddPolyBufferPoint(float(i), 0, b);
  ASSERT_TRUE(GrowPolyBuffer(5, b));
  EXPECT_EQ(PolyBufferHead(b)->capacity, 5);
  EXPECT_EQ(PolyBufferHead(b)->count, 4);
  ASSERT_TRUE(GrowPolyBuffer(0, b));
  EXPECT_EQ(PolyBufferHead(b)->count, 0);
  EXPECT_FALSE(GrowPolyBuffer(-1, b));
  ASSERT_TRUE(AddPolyBufferPoint(1, 1, b));  // grows from nothing
  EXPECT_EQ(PolyBufferHead(b)->capacity, kPolyBufferGrowStep);
  SL_DisposeHandle(b);
  EXPECT_EQ(NewPolyBuffer(-1), nullptr);
  EXPECT_FALSE(AddPolyBufferPoint(0, 0, nullptr));
  EXPECT_FALSE(ResetPolyBuffer(nullptr, 0, nullptr, 0, 0, 0));
}

TEST(PathPoints, RefusesAbsurdPointsAndDuplicates) {
  PolygonPath path{};
  path.vertices = NewPointArray(4);
  ASSERT_NE(path.vertices, nullptr);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(AddPathPoint(&path.vertices, &path.count, 1, 2, kPathGrowNormal));
  const struct {
    double x, y;
  } refused[] = {{2e150, 0}, {0, -2e150}, {nan, 0}, {0, inf}};
  for (const auto& p : refused)
    EXPECT_FALSE(AddPathPoint(&path.vertices, &path.count, p.x, p.y, kPathGrowNormal));
  EXPECT_EQ(path.count, 1);
  // Equal in single precision within 0.0001: kept once.
  EXPECT_TRUE(AddPathPoint(&path.vertices, &path.count, 1.00005, 2, kPathGrowNormal));
  EXPECT_EQ(path.count, 1);
  EXPECT_TRUE(AddPathPoint(&path.vertices, &path.count, 1.001, 2, kPathGrowNormal));
  EXPECT_EQ(path.count, 2);
  EXPECT_EQ(path.vertices[1][0], 1.001);
  EXPECT_EQ(path.vertices[1][2], 0.0);
  EXPECT_FALSE(AddPathPoint(&path.vertices, &path.count, 5, 5, 2));  // unknown mode
  int32_t wild = 99;
  EXPECT_FALSE(AddPathPoint(&path.vertices, &wild, 5, 5, kPathGrowNormal));
  DisposePointArrays(&path);
  EXPECT_EQ(path.vertices, nullptr);
  EXPECT_EQ(path.count, 0);
}

TEST(PathPoints, GrowByModeStepAndKeepExistingBlocks) {
  ASSERT_EQ(InitDrawingPathBuffers(), kNoErr);
  PolygonPath* path = DrawingPolygonPath();
  ASSERT_EQ(PointArrayCapacity(path->vertices), 300);
  EXPECT_EQ(path->added, nullptr);
  EXPECT_EQ(path->addVertex, &AddPathPoint);
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(path->addVertex(&path->vertices, &path->count, i, 0, kPathGrowSmall));
  double* first = path->vertices[0];
  double* last = path->vertices[299];
  // Past its step an array doubles.
  ASSERT_TRUE(AddPathPoint(&path->vertices, &path->count, 1000, 0, kPathGrowSmall));
  EXPECT_EQ(PointArrayCapacity(path->vertices), 600);
  EXPECT_EQ(path->vertices[0], first);
  EXPECT_EQ(path->vertices[299], last);
  EXPECT_EQ(path->vertices[299][0], 299.0);
  // Growing keeps the points there are; the new entries' points come in
  // one block (plus one resize of the array).
  double* spare = path->vertices[400];
  g_allowedAllocations = 1000;
  SL_SetAllocator(&kCounted);
  ASSERT_TRUE(GrowPointArray(650, &path->vertices, 10));
  SL_SetAllocator(nullptr);
  EXPECT_EQ(1000 - g_allowedAllocations, 2);
  EXPECT_EQ(path->vertices[400], spare);
  EXPECT_EQ(path->vertices[0], first);
  for (int i = 600; i < 650; ++i) EXPECT_EQ(path->vertices[i][0], 0.0) << "a new point not zero";
  EXPECT_FALSE(GrowPointArray(5, &path->vertices, 10));  // count beyond n
  // Shrinking across the blocks and growing again: every entry still has
  // its own point (ASan would see one freed under a kept entry).
  ASSERT_TRUE(GrowPointArray(450, &path->vertices, 10));
  EXPECT_EQ(path->vertices[400], spare);
  ASSERT_TRUE(GrowPointArray(700, &path->vertices, 10));
  for (int i = 0; i < 700; ++i) path->vertices[i][2] = i;
  for (int i = 0; i < 700; ++i) ASSERT_EQ(path->vertices[i][2], i);
  DisposeDrawingPathBuffers();
}

// Points added one by one to a fresh array cost two allocations a growth
// (the array's block and one block of points), not one a point: a
// rectangle's outline two, a thousand points ten.
TEST(PathPoints, AddingPointsAllocatesOnceAGrowth) {
  const struct {
    int points, allocations, capacity;
  } cases[] = {{5, 2, 100}, {100, 2, 100}, {101, 4, 200}, {1000, 10, 1600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    PolygonPath path{};
    g_allowedAllocations = 1000;
    SL_SetAllocator(&kCounted);
    for (int i = 0; i < c.points; ++i)
      ASSERT_TRUE(AddPathPoint(&path.vertices, &path.count, i, i % 2, kPathGrowNormal));
    SL_SetAllocator(nullptr);
    EXPECT_EQ(1000 - g_allowedAllocations, c.allocations);
    EXPECT_EQ(PointArrayCapacity(path.vertices), c.capacity);
    for (int i = 0; i < c.points; ++i) ASSERT_EQ(path.vertices[i][0], i);
    DisposePointArrays(&path);
  }
}

TEST(PathPoints, CopyPathPairCopiesTheOutlineDeeply) {
  PolygonPath src{};
  src.holes = 1;
  src.addVertex = &AddPathPoint;
  for (int i = 0; i < 3; ++i) {
    if (!src.vertices) src.vertices = NewPointArray(2);
    ASSERT_TRUE(AddPathPoint(&src.vertices, &src.count, i, i * 2, 0));
  }
  ASSERT_TRUE(AddPathPoint(&src.added, &src.addedCount, 1, 1, kPathGrowSmall));  // array made
  EXPECT_EQ(PointArrayCapacity(src.added), 20);
  EXPECT_FALSE(AddPathPoint(nullptr, &src.addedCount, 1, 1, 0));
  PolygonPath copy{};
  CopyPathPair(&copy, &src);
  ASSERT_EQ(copy.count, 3);
  EXPECT_EQ(copy.holes, 1);
  EXPECT_EQ(copy.added, nullptr);
  EXPECT_NE(copy.vertices[2], src.vertices[2]);
  EXPECT_EQ(copy.vertices[2][1], 4.0);
  src.vertices[2][1] = 7;
  EXPECT_EQ(copy.vertices[2][1], 4.0);
  DisposePointArrays(&copy);
  DisposePointArrays(&src);
  PolygonPath empty{};
  copy.holes = 5;
  CopyPathPair(&copy, &empty);
  EXPECT_EQ(copy.vertices, nullptr);
  EXPECT_EQ(copy.holes, 0);
}


// Allocation failures leave nothing half-made.
TEST(PathPoints, AllocationFailuresLeaveConsistentState) {
  const int32_t before = SL_CountHandlesInUse();
  for (int allowed = 0; allowed < 4; ++allowed) {
    g_allowedAllocations = allowed;
    SL_SetAllocator(&kCounted);
    PathPointArray a = allowed < 2 ? NewPointArray(4) : nullptr;  // needs 2 allocations
    const int initStatus = InitDrawingPathBuffers();
    SL_SetAllocator(nullptr);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(initStatus, kErrMemory);
    EXPECT_EQ(DrawingPolyBuffer(), nullptr);
  }
  EXPECT_EQ(SL_CountHandlesInUse(), before);

  // A failed grow (blocks or the array itself) leaves the array as it was.
  PolygonPath path{};
  path.vertices = NewPointArray(2);
  double* first = path.vertices[0];
  for (int allowed : {0, 1}) {  // fails at the points' block; fails at the resize
    g_allowedAllocations = allowed;
    SL_SetAllocator(&kCounted);
    EXPECT_FALSE(GrowPointArray(10, &path.vertices, 2));
    SL_SetAllocator(nullptr);
    EXPECT_EQ(PointArrayCapacity(path.vertices), 2);
    EXPECT_EQ(path.vertices[0], first);
  }
  DisposePointArrays(&path);
  EXPECT_EQ(SL_CountHandlesInUse(), before);
}

}  // namespace
