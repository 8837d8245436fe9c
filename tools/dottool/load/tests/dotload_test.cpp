// The OFF and OBJ reader: what it builds, and the input it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/dottool/load/dotload.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"

namespace dotload_test {

// Loads one text into an octree of its own and keeps the outcome for the checks.
struct Loaded {
  dotOctree* octree = dotOctreeCreate();
  dotLoadResult result;
  std::string error;
  // Must stay declared after octree, result and error: members are initialised in this order, and
  // the load that gives status uses the other three.
  int status;
  explicit Loaded(const std::string& text)
      : status(dotLoadMesh(text.data(), text.size(), octree, &result, &error)) {}
  // Runs also when a failed ASSERT leaves the test early.
  ~Loaded() { dotOctreeFree(octree); }
};

TEST(DotLoad, OffWithPolygonsAndComments) {
  // The second face carries a colour after its indices, which the reader must drop.
  Loaded m("OFF\n# a square and a triangle\n5 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n2 0 0\n"
           "4 0 1 2 3\n3 1 4 2 255 0 0\n");
  ASSERT_EQ(m.status, 0) << m.error;
  EXPECT_EQ(m.result.vertices, 5);
  EXPECT_EQ(m.result.faces, 2);
  EXPECT_EQ(m.result.polyforms, 1);
  // The square gives two triangles and the other face one.
  EXPECT_EQ(dotOctreeCountTriangles(m.octree, 0), 3);
  EXPECT_EQ(m.octree->pointCount, 5);
}

TEST(DotLoad, ObjObjectsRelativeIndicesAndSkippedFaces) {
  Loaded m("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\no a\nf 1//1 2//1 3//1\n"
           "g b\nf -3 -1 -2\nf 1 1 2\n");
  ASSERT_EQ(m.status, 0) << m.error;
  // "o a" comes before any face and so opens no second part; "g b" does.
  EXPECT_EQ(m.result.polyforms, 2);
  EXPECT_EQ(m.result.skippedFaces, 1);  // two corners at one point
  // With 4 vertices, "-3 -1 -2" means the indices 1, 3 and 2. That face and the first give one
  // triangle each.
  EXPECT_EQ(dotOctreeCountTriangles(m.octree, 0), 2);
}

TEST(DotLoad, RefusesBadInputAndLeavesTheOctreeEmpty) {
  const char* cases[] = {
      "OFF\n",
      "OFF\n3 1 0\n0 0 0\n1 0 0\n",               // ends in the vertices
      "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",  // index out of range
      "OFF\n3 1 0\n0 0 0\n1 nan 0\n0 1 0\n3 0 1 2\n",
      "OFF\n3 1 0\n0 0 0\n1 1e39 0\n0 1 0\n3 0 1 2\n",
      "OFF\n999999999 1 0\n0 0 0\n",             // counts beyond the file
      "OFF\n-1 0 0\n",
      "v 0 0 0\nf 1 2 3\n",
      "v 0 0\nf 1 1 1\n",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n",     // OBJ counts from 1
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 1 2\n",
  };
  for (const char* text : cases) {
    Loaded m(text);
    EXPECT_EQ(m.status, -1) << text;
    EXPECT_FALSE(m.error.empty()) << text;
    // Several cases fail only after valid vertices were read, so these two checks show that
    // nothing is built before the whole text has passed.
    EXPECT_EQ(m.octree->pointCount, 0) << text;
    EXPECT_EQ(m.octree->polyforms, nullptr) << text;
  }
}

TEST(DotLoad, OffRoundTrip) {
  Loaded m("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 0.5 1\nf 1 2 3 4\nf 1 2 5\nf 2 3 5\n");
  // The quad becomes two triangles, which with the two single ones makes the four expected after
  // reading back.
  ASSERT_EQ(m.status, 0) << m.error;
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  ASSERT_EQ(dotWriteOff(f, m.octree, 0), 0);
  // The stream must be closed before text and size are used, since they are brought up to date
  // only by a flush or close; the buffer is then the test's to free.
  std::fclose(f);
  Loaded again(std::string(text, size));
  std::free(text);
  ASSERT_EQ(again.status, 0) << again.error;
  EXPECT_EQ(again.octree->pointCount, 5);
  EXPECT_EQ(dotOctreeCountTriangles(again.octree, 0), 4);
}

}  // namespace dotload_test
