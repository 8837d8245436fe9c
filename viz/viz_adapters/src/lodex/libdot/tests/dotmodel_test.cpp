// The octree mesh model: vertex sharing, the voxel split, refusals,
// organisation bits, neighbour flags, levels and freeing.
#include <array>
#include <cstring>
#include <vector>
#include <functional>

#include "viz/viz_adapters/src/lodex/libdot/dotcheck.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdot/tests/dottestmesh.h"

namespace dotmodel_test {

// The checker that every test of the library runs at its end finds each
// kind of fault the passes could leave: one model broken per kind, then
// mended so that it frees as a sound one.
TEST(DotModel, TheInvariantCheckerFindsEachKindOfFault) {
  using Mend = std::function<void()>;
  // breakIt damages the model and returns the closure that undoes it; field selects the report
  // counter that this damage has to raise.
  struct Case {
    const char* what;
    Mend (*breakIt)(DotUnitSquare&);
    int32_t dotCheckReport::*field;
  } cases[] = {
      {"a point moved onto another",
       [](DotUnitSquare& m) -> Mend {
         // Puts d exactly onto a at (0, 0), so two point objects hold one position.
         dotPoint* p = m.d->point;
         p->x = p->y = 0;
         return [p] { p->x = p->y = 1; };
       },
       &dotCheckReport::duplicatePoints},
      {"a corner's use lost",
       [](DotUnitSquare& m) -> Mend {
         // Takes the head off a's use list while the triangle behind it still has a as a corner.
         dotUse* lost = m.a->uses;
         m.a->uses = lost->next;
         return [&m, lost] { m.a->uses = lost; };
       },
       &dotCheckReport::useFaults},
      {"a use of no element",
       [](DotUnitSquare& m) -> Mend {
         // The address of the test mesh stands in for an element, so the use leads to something
         // that is neither triangle nor line.
         void* was = m.b->uses->element;
         m.b->uses->element = &m;
         return [&m, was] { m.b->uses->element = was; };
       },
       &dotCheckReport::useFaults},
      {"a neighbour link lost",
       [](DotUnitSquare& m) -> Mend {
         // The two triangles share the edge a-d; clearing one list leaves the other triangle's
         // link without its counterpart.
         dotNeighbour* lost = m.group->triangles->neighbours;
         m.group->triangles->neighbours = nullptr;
         return [&m, lost] { m.group->triangles->neighbours = lost; };
       },
       &dotCheckReport::neighbourFaults},
      {"a leaf miscounted",
       [](DotUnitSquare& m) -> Mend {
         // Four points fit in one leaf, so the root is that leaf and its count now exceeds its
         // list by one.
         ++dotOctreeRoot(m.octree)->count;
         return [&m] { --dotOctreeRoot(m.octree)->count; };
       },
       &dotCheckReport::voxelFaults},
      {"a point's first vertex unlinked behind the index",
       [](DotUnitSquare& m) -> Mend {
         // The vertex object lives on and can still be looked up, but its point no longer lists
         // it.
         dotPoint* p = m.a->point;
         dotCoord* was = p->vertices;
         p->vertices = was->next;
         return [p, was] { p->vertices = was; };
       },
       &dotCheckReport::indexFaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DotUnitSquare m;
    m.tri(m.a, m.b, m.d);
    m.tri(m.a, m.d, m.c);
    // A clean result first, so that a fault found below comes from breakIt.
    ASSERT_EQ(dotOctreeCheck(m.octree), 0);
    const Mend mend = c.breakIt(m);
    dotCheckReport found;
    // These two are EXPECT rather than ASSERT: a fatal assertion would return at once and skip the
    // mending below.
    EXPECT_GT(dotOctreeCheck(m.octree, &found), 0);
    EXPECT_GT(found.*c.field, 0);
    // The closure holds pointers into m, so it has to run before m goes out of scope at the end of
    // the loop body.
    mend();
  }
}

TEST(DotModel, PositionsAreSharedBitwise) {
  DotTestMesh m;
  dotCoord* a = m.v(1, 2, 3);
  EXPECT_EQ(a, m.v(1, 2, 3));
  dotCoord* zero = m.v(0, 0, 0);
  dotCoord* negZero = m.v(-0.0f, 0, 0);
  // 0.0f and -0.0f compare equal as floats but differ in their sign bit, so they make two points,
  // three with (1, 2, 3).
  EXPECT_NE(zero->point, negZero->point);
  EXPECT_EQ(m.octree->pointCount, 3);
  EXPECT_EQ(m.octree->vertexCount, 3);
  // EXPECT_EQ uses float equality, so this accepts a zero of either sign.
  EXPECT_EQ(m.octree->boxMin[0], -0.0f);
  EXPECT_EQ(m.octree->boxMax[2], 3.0f);
}

TEST(DotModel, AttributeValuesMatchWithinTolerance) {
  struct Case {
    const char* what;
    uint8_t bits;
    float delta;
    // The index of the one value to shift by delta, or -1 to shift all four.
    int component;
    bool same;
  } cases[] = {
      {"normal within 0.00005", kDotAttrNormal, 0.00005f, -1, true},
      {"normal off by 0.0002 in y", kDotAttrNormal, 0.0002f, 1, false},
      {"texture within", kDotAttrTexture, 0.00005f, -1, true},
      {"texture off in v", kDotAttrTexture, 0.0002f, 1, false},
      {"colour off in alpha", kDotAttrColour, 0.0002f, 3, false},
  };
  for (const Case& c : cases) {
    DotTestMesh m;
    const float p[3] = {1, 1, 1};
    float base[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    float other[4];
    for (int i = 0; i < 4; ++i) other[i] = base[i] + (c.component < 0 || c.component == i ? c.delta : 0);
    // The same array serves as normal, colour and texture; bits decides which of them the vertex
    // carries and is matched on.
    dotCoord* v1 = dotOctreeGetCreateCoord(m.octree, c.bits, p, base, base, base);
    dotCoord* v2 = dotOctreeGetCreateCoord(m.octree, c.bits, p, other, other, other);
    EXPECT_EQ(v1 == v2, c.same) << c.what;
    // A differing attribute makes a second vertex, yet the position is the same, so both hang on
    // one point.
    EXPECT_EQ(v1->point, v2->point) << c.what;
  }
}

TEST(DotModel, NormalAndColourShareTheSlots) {
  DotTestMesh m;
  const float p[3] = {0, 0, 0};
  const float normal[3] = {0, 0, 1};
  const float colour[4] = {0.5f, 0.25f, 0.125f, 1};
  dotCoord* v = dotOctreeGetCreateCoord(m.octree, kDotAttrNormal | kDotAttrColour, p, normal,
                                        colour, nullptr);
  // With both bits set the colour ends up in the slots, and the normal (0, 0, 1) is not kept.
  EXPECT_EQ(v->attr[0], 0.5f);
  EXPECT_EQ(v->attr[3], 1.0f);
  // The normal is compared against the colour held in the slots.
  const float asNormal[3] = {0.5f, 0.25f, 0.125f};
  EXPECT_EQ(v, dotOctreeGetCreateCoord(m.octree, 3, p, asNormal, colour, nullptr));
  // Even the request that made v misses it now: its normal (0, 0, 1) is compared with (0.5, 0.25,
  // 0.125).
  EXPECT_NE(v, dotOctreeGetCreateCoord(m.octree, 3, p, normal, colour, nullptr));
}

TEST(DotModel, EleventhPointSplitsTheLeafAtTheCentroid) {
  DotTestMesh m;
  for (int i = 0; i < 10; ++i) m.v(float(i), float(i % 3), 0);
  EXPECT_EQ(dotOctreeRoot(m.octree)->count, 10);
  m.v(10, 0, 0);
  // The root is fetched again because a new point waits outside the tree until the tree is next
  // walked.
  dotVoxel* root = dotOctreeRoot(m.octree);
  // A count of -1 marks a voxel that has been split and holds children instead of points.
  ASSERT_EQ(root->count, -1);
  // The mean of x = 0 to 10 is 55 / 11 = 5.
  EXPECT_FLOAT_EQ(root->split[0], 5.0f);
  int total = 0;
  // A child that had split again would add -1 here, so a total of 11 also shows that one split was
  // enough.
  for (dotVoxel* c : root->child) total += c->count;
  EXPECT_EQ(total, 11);
  EXPECT_EQ(m.octree->pointCount, 11);
  // Every position still finds its own point, also one equal to the split.
  for (int i = 0; i <= 10; ++i) {
    // Repeats the y values used above: i % 3 for the first ten points, but 0 for the eleventh,
    // where 10 % 3 would give 1.
    const float p[3] = {float(i), float(i <= 9 ? i % 3 : 0), 0};
    EXPECT_NE(dotOctreeFindPoint(m.octree, p), nullptr) << i;
  }
}

// The voxel tree in a form to compare: every split, and every leaf's
// points in list order.
void DotTreeShape(const dotVoxel* v, std::vector<float>* out) {
  // Writes the tree in preorder. A split begins with -1 and a leaf with its count, which is not
  // negative, so equal vectors mean equal trees.
  if (v->count < 0) {
    out->insert(out->end(), {-1.0f, v->split[0], v->split[1], v->split[2]});
    for (const dotVoxel* c : v->child) DotTreeShape(c, out);
    return;
  }
  out->push_back(float(v->count));
  for (const dotPoint* p = v->points; p; p = p->next) out->insert(out->end(), {p->x, p->y, p->z});
}

// Points waiting for the tree enter it in one batch when it is next
// walked; the batch must build the tree that taking them one at a time
// builds, whatever their order: rows (whole batches go down one child for
// many levels, or split between two children row by row), a shuffle, rows
// with a second batch added later, and long flat rows whose batches hold
// runs of hundreds of points of one child.
TEST(DotModel, ABatchOfPointsBuildsTheTreeOfOneAtATime) {
  std::vector<std::array<float, 3>> rows;
  for (int j = 0; j < 30; ++j)
    for (int i = 0; i < 30; ++i) rows.push_back({float(i), float(j), float((i * j) % 4) * 0.25f});
  std::vector<std::array<float, 3>> shuffled = rows;
  // A Fisher-Yates shuffle with a fixed multiplier in place of random numbers, so the order is the
  // same in each run.
  for (size_t i = shuffled.size() - 1; i > 0; --i) std::swap(shuffled[i], shuffled[(i * 7919) % (i + 1)]);
  std::vector<std::array<float, 3>> longRows;
  for (int j = 0; j < 24; ++j)
    for (int i = 0; i < 400; ++i) longRows.push_back({float(i) * 0.5f, float(j), 0.0f});
  struct Case {
    const char* name;
    const std::vector<std::array<float, 3>>* points;
    // Zero means no extra walk, since i + 1 is at least 1. The 317 falls inside a row of 30, and
    // 3001 inside a row of 400.
    size_t walkAfter;  // the tree is also walked after this many points
  };
  const Case cases[] = {{"rows", &rows, 0},
                        {"shuffled", &shuffled, 0},
                        {"rows in two batches", &rows, 317},
                        {"long rows", &longRows, 0},
                        {"long rows in two batches", &longRows, 3001}};
  for (const Case& c : cases) {
    DotTestMesh single, batch;
    for (size_t i = 0; i < c.points->size(); ++i) {
      const float* p = (*c.points)[i].data();
      dotOctreeGetCreatePoint(single.octree, p);
      // Asking for the root takes the waiting point in at once, which makes this the tree built
      // one point at a time.
      dotOctreeRoot(single.octree);
      dotOctreeGetCreatePoint(batch.octree, p);
      if (i + 1 == c.walkAfter) dotOctreeRoot(batch.octree);
    }
    std::vector<float> one, all;
    DotTreeShape(dotOctreeRoot(single.octree), &one);
    // This walk takes in whatever still waits: the whole set, or the second batch, such as 900 -
    // 317 = 583 points.
    DotTreeShape(dotOctreeRoot(batch.octree), &all);
    // Each point writes three floats and the leaf counts come on top, so this fails if points are
    // missing from both trees alike.
    EXPECT_GT(one.size(), 3 * c.points->size()) << c.name;
    EXPECT_TRUE(one == all) << c.name;
  }
}

TEST(DotModel, PointsTooCloseToSeparateStayInOneLeaf) {
  DotTestMesh m;
  // Twenty consecutive floats: the rounded centroid cannot part them all.
  float x = 1.0f;
  // Neighbouring floats just above 1 differ by 2^-23, so the twenty points span about 0.0000023
  // but still differ bitwise.
  for (int i = 0; i < 20; ++i) {
    m.v(x, 0, 0);
    x = std::nextafter(x, 2.0f);
  }
  EXPECT_EQ(m.octree->pointCount, 20);
  // Starting over and taking the same nextafter steps gives the same bits, which the lookup needs.
  x = 1.0f;
  for (int i = 0; i < 20; ++i) {
    const float p[3] = {x, 0, 0};
    EXPECT_NE(dotOctreeFindPoint(m.octree, p), nullptr);
    x = std::nextafter(x, 2.0f);
  }
}

// Vertices at one point are matched newest first, also once the newest
// are freed: a request within the tolerance of two vertices gets the newer.
TEST(DotModel, NewestMatchingVertexWinsAfterFrees) {
  DotTestMesh m;
  const float p[3] = {2, 3, 4};
  const float n0[3] = {0, 0, 1}, n1[3] = {0, 0.00015f, 1}, n2[3] = {0, 0.0003f, 1};
  const float between[3] = {0, 0.000075f, 1};  // within 0.0001 of n0 and n1
  dotCoord* a = dotOctreeGetCreateCoord(m.octree, kDotAttrNormal, p, n0, nullptr, nullptr);
  dotCoord* b = dotOctreeGetCreateCoord(m.octree, kDotAttrNormal, p, n1, nullptr, nullptr);
  dotCoord* c = dotOctreeGetCreateCoord(m.octree, kDotAttrNormal, p, n2, nullptr, nullptr);
  // Neighbouring normals differ by 0.00015 in y, more than the tolerance of 0.0001, so three
  // vertices arise.
  ASSERT_TRUE(a != b && b != c && a != c);
  // The newest vertex c is 0.000225 away and fails; a and b are both 0.000075 away, and b is the
  // newer.
  EXPECT_EQ(dotOctreeGetCreateCoord(m.octree, kDotAttrNormal, p, between, nullptr, nullptr), b);
  dotCoordFree(m.octree, c);  // the newest
  EXPECT_EQ(dotOctreeGetCreateCoord(m.octree, kDotAttrNormal, p, between, nullptr, nullptr), b);
  // With b gone as well, a is the one match left.
  dotCoordFree(m.octree, b);
  EXPECT_EQ(dotOctreeGetCreateCoord(m.octree, kDotAttrNormal, p, between, nullptr, nullptr), a);
  dotCoordFree(m.octree, a);
  // No vertex left: a new one, found again.
  dotCoord* d = dotOctreeGetCreateCoord(m.octree, 0, p, nullptr, nullptr, nullptr);
  EXPECT_EQ(d->point->vertices, d);
  EXPECT_EQ(dotOctreeGetCreateCoord(m.octree, 0, p, nullptr, nullptr, nullptr), d);
}

TEST(DotModel, PointsAreFoundAfterOthersAreRemoved) {
  DotTestMesh m;
  std::vector<dotPoint*> points;
  // The column i % 71 and the row i / 71 together are unique, so the 5000 positions are distinct.
  for (int i = 0; i < 5000; ++i) points.push_back(m.v(float(i % 71), float(i / 71), float(i % 3))->point);
  for (size_t i = 0; i < points.size(); i += 3) dotOctreeRemovePoint(m.octree, points[i]);
  // Indices 0, 3, up to 4998 were removed, which is 1667 points.
  EXPECT_EQ(m.octree->pointCount, 5000 - 1667);
  for (int i = 0; i < 5000; ++i) {
    const float p[3] = {float(i % 71), float(i / 71), float(i % 3)};
    dotPoint* found = dotOctreeFindPoint(m.octree, p);
    if (i % 3 == 0) {
      EXPECT_EQ(found, nullptr) << i;
    } else {
      // The same pointer as before: removing others neither moves nor replaces a point that stays.
      EXPECT_EQ(found, points[size_t(i)]) << i;
    }
  }
}

TEST(DotModel, BadPositionEndsTheConversion) {
  DotTestMesh m;
  DpgCapture console;
  const float p[3] = {0, NAN, 0};
  EXPECT_TRUE(DotEndsFatally([&] { dotOctreeGetCreateCoord(m.octree, 0, p, nullptr, nullptr, nullptr); }));
  const float q[3] = {INFINITY, 0, 0};
  EXPECT_TRUE(DotEndsFatally([&] { dotOctreeGetCreateCoord(m.octree, 0, q, nullptr, nullptr, nullptr); }));
  EXPECT_NE(console.Console().find("Fatal: Bad vertex point found!"), std::string::npos);
  // The position is checked before anything is stored, so neither attempt leaves a point behind.
  EXPECT_EQ(m.octree->pointCount, 0);
}

TEST(DotModel, DegenerateElementsAreRefusedAndCounted) {
  DotTestMesh m;
  dotCoord* a = m.v(0, 0);
  dotCoord* b = m.v(1, 0);
  const float n[3] = {0, 0, 1};
  const float p[3] = {0, 0, 0};
  dotCoord* aN = dotOctreeGetCreateCoord(m.octree, kDotAttrNormal, p, n, nullptr, nullptr);
  // a and aN are different vertices, so the refusal has to compare points; comparing vertex
  // pointers would let this pass.
  EXPECT_EQ(m.tri(a, b, aN), nullptr);  // two vertices of one point
  EXPECT_EQ(m.octree->refusedTriangles, 1);
  EXPECT_EQ(m.group->triangleCount, 0);
  EXPECT_EQ(dotGroupCreateLine(m.octree, m.group, a, aN), nullptr);
  EXPECT_EQ(m.octree->refusedLines, 1);
}

TEST(DotModel, ListedChainAndOrganisationBit) {
  DotUnitSquare m;
  dotCoord *a = m.a, *b = m.b, *c = m.c, *d = m.d;
  // The first triangle added this way to an empty group sets the organisation bit and starts the
  // listed chain.
  dotTriangle* t1 = dotGroupAddTriangle(m.octree, m.group, a, b, c);
  EXPECT_EQ(m.group->organisation & kDotOrgTriangles, kDotOrgTriangles);
  EXPECT_EQ(m.group->listedTriangles, t1);
  // A triangle made directly counts towards triangleCount but stays out of the chain.
  dotTriangle* t2 = m.tri(b, d, c);
  EXPECT_EQ(t2->chain, nullptr);
  EXPECT_EQ(m.group->listedTriangles, t1);
  EXPECT_EQ(m.group->triangleCount, 2);
  // A group with unorganised triangles does not start organising.
  DotTestMesh n;
  n.tri(n.v(0, 0), n.v(1, 0), n.v(0, 1));
  // The triangle is still created; what the earlier unlisted one prevents is the bit and the
  // chain.
  EXPECT_NE(dotGroupAddTriangle(n.octree, n.group, n.v(1, 0), n.v(1, 1), n.v(0, 1)), nullptr);
  EXPECT_EQ(n.group->organisation, 0);
  EXPECT_EQ(n.group->listedTriangles, nullptr);
}

// Returns -1 when the two are not linked, because 0 is the valid answer for a plain neighbour.
int NeighbourFlags(dotTriangle* t, dotTriangle* other) {
  for (dotNeighbour* n = t->neighbours; n; n = n->next)
    if (n->tri == other) return n->flags;
  return -1;
}

TEST(DotModel, NeighbourFlags) {
  DotUnitSquare m;
  dotCoord *a = m.a, *b = m.b, *c = m.c, *d = m.d;
  dotTriangle* t1 = m.tri(a, b, c);
  dotTriangle* t2 = m.tri(b, d, c);  // same winding: shares c-b the other way
  EXPECT_EQ(NeighbourFlags(t1, t2), 0);
  EXPECT_EQ(NeighbourFlags(t2, t1), 0);
  // Edge indices: t1's edge 1 (b to c), t2's edge 2 (c to b).
  EXPECT_EQ(t1->neighbours->edge, 1);
  EXPECT_EQ(t2->neighbours->edge, 2);
  // Freeing a triangle also has to remove the link its neighbour holds, or t1 would keep a
  // dangling pointer.
  dotTriangleFree(t2);
  EXPECT_EQ(t1->neighbours, nullptr);

  // Here b-c runs from b to c just as in t1; with matching windings the two would run it in
  // opposite directions.
  dotTriangle* flipped = m.tri(b, c, d);
  EXPECT_EQ(NeighbourFlags(t1, flipped), kDotNbrInconsistent);

  dotGroup* other = dotLodGetCreateGroup(m.level, nullptr, kDotAttrNormal);
  const float n[3] = {0, 0, 1};
  const float pc[3] = {0, 1, 0};
  dotCoord* cN = dotOctreeGetCreateCoord(m.octree, kDotAttrNormal, pc, n, nullptr, nullptr);
  // t1 runs this edge from c to a and the new triangle from a to cN, so the winding agrees and no
  // inconsistent flag is expected.
  dotTriangle* seam = m.tri(a, cN, m.v(-1, 0), other);  // shares a-c through another vertex
  EXPECT_EQ(NeighbourFlags(t1, seam), kDotNbrSeam | kDotNbrOtherGroup);

  // Another level's triangles are never neighbours.
  dotLod* far = dotPolyformGetCreateLod(m.polyform, 10.0f, -1.0f, nullptr);
  dotGroup* farGroup = dotLodGetCreateGroup(far, nullptr, 0);
  // It has the same corners as t2 had, so the level is what keeps it from being t1's neighbour.
  dotTriangle* t3 = m.tri(b, d, c, farGroup);
  EXPECT_EQ(NeighbourFlags(t1, t3), -1);
}

TEST(DotModel, ReplaceCoordFreesDegenerateTrianglesAndAdvancesTheCursor) {
  DotUnitSquare m;
  dotCoord *a = m.a, *b = m.b, *c = m.c, *d = m.d;
  dotTriangle* t1 = m.tri(a, b, c);
  dotTriangle* t2 = m.tri(b, d, c);  // list: t2, t1
  dotTriangle* cursor = t2;
  // Gives (b, a, c), still three different points, so the triangle survives and the cursor stays
  // on it.
  EXPECT_EQ(dotTriangleReplaceCoord(t2, d, a, &cursor), 1);
  EXPECT_EQ(t2->c[1], a);
  // Gives (b, c, c), so t2 is freed and must not be used again. The cursor moves on to the next in
  // the list, which lets a caller's walk continue.
  EXPECT_EQ(dotTriangleReplaceCoord(t2, a, c, &cursor), 0);  // now two corners at c
  EXPECT_EQ(cursor, t1);
  EXPECT_EQ(m.group->triangleCount, 1);
  EXPECT_EQ(dotTriangleGetThirdCoord(t1, a, b), c);
  // d is no corner of t1, so both b and c qualify; the one that comes first is expected.
  EXPECT_EQ(dotTriangleGetThirdCoord(t1, d, a), b);
}

TEST(DotModel, MarksAndTextsMoveWithTheirVertex) {
  DotTestMesh m;
  dotCoord* a = m.v(0, 0);
  dotCoord* b = m.v(1, 0);
  dotMark* mark = dotGroupAddPoint(m.octree, m.group, a);
  const float dir[3] = {1, 0, 0}, up[3] = {0, 1, 0};
  dotText* text = dotGroupAddText(m.octree, m.group, a, dir, up, "label");
  EXPECT_EQ(dotMarkReplaceCoord(mark, a, b), 1);
  EXPECT_EQ(dotTextReplaceCoord(text, a, b), 1);
  // Both uses have to leave a, since a use left behind would point at an element that no longer
  // refers to it.
  EXPECT_EQ(a->uses, nullptr);
  EXPECT_EQ(mark->c, b);
  EXPECT_STREQ(text->markup, "label");
  EXPECT_NE(dotUseFind(b->uses, kDotUseMark), nullptr);
  EXPECT_NE(dotUseFind(b->uses, kDotUseText), nullptr);
}

TEST(DotModel, LevelsAreFoundByDistancesAndReferencePoint) {
  DotTestMesh m;
  const float ref[3] = {1, 2, 3};
  dotLod* withRef = dotPolyformGetCreateLod(m.polyform, 5, 10, ref);
  EXPECT_EQ(withRef, dotPolyformGetCreateLod(m.polyform, 5, 10, ref));
  dotLod* without = dotPolyformGetCreateLod(m.polyform, 5, 10, nullptr);
  // The distances are equal, so the missing reference point alone sets this level apart.
  EXPECT_NE(without, withRef);
  dotLod* fresh = dotLodAlloc();
  EXPECT_EQ(fresh->farDist, -1.0f);
  // This level was allocated on its own and put into no polyform, so it is freed by hand.
  dotLodFree(fresh);
}

TEST(DotModel, FreeingTheOctreeReturnsEveryPoolItem) {
  // Taken before the mesh exists and compared afterwards, so items already in use elsewhere do not
  // disturb the result.
  const long before = DotPoolItemsInUse();
  {
    DotUnitSquare m;
    dotCoord *a = m.a, *b = m.b, *c = m.c, *d = m.d;
    dotCoord* q[4] = {a, b, c, d};
    dotGroupAddTristrip(m.octree, m.group, 4, q);
    dotGroupAddPolyline(m.octree, m.group, 4, q);
    dotGroupAddPoint(m.octree, m.group, a);
    const float dir[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    dotGroupAddText(m.octree, m.group, b, dir, up, "x");
    // Far more than ten points, so the tree has split voxels to give back as well once it is
    // walked.
    for (int i = 0; i < 200; ++i) m.v(float(i) * 0.37f, float(i % 7), float(i % 5));
    // Built outside the octree and then attached; nothing here frees it, so the octree has to do
    // so along with its level and group.
    dotPolyform* detached = dotPolyformCreate();
    dotLod* l = dotPolyformGetCreateLod(detached, 0, -1, nullptr);
    dotOctreeAddPolyform(m.octree, detached);
    dotGroup* g = dotLodGetCreateGroup(l, nullptr, 0);
    dotGroupCreateTriangle(m.octree, g, a, c, m.v(-1, -1));
  }
  EXPECT_EQ(DotPoolItemsInUse(), before);
}

}  // namespace dotmodel_test
