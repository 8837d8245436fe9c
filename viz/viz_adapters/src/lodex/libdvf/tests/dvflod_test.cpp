// Preparation and level-of-detail generation of a shape.
#include <cmath>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvflod.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"

namespace dvflod_test {

// Checks how recipe keys become level-of-detail settings and what those settings do to a shape.
// The fixture opens a registry with one preparation section and one level section, and makes a
// shape with a single solid body. A test writes its keys first, then lets dvfLodSetup read the
// sections into the shared settings, and last runs the generation, which works on the shape's
// octree. Results are read back by walking polyforms, levels and groups, or by counting triangles
// at a distance.
class DvfLod : public DvfTest {
 protected:
  DvfLod() {
    registry = dregOpen(nullptr, nullptr);
    prep = dregNodeGetCreateChildFromName(registry, "prep/default", 1);
    lod = dregNodeGetCreateChildFromName(registry, "lod/default", 1);
    shape = dvfShapeCreate();
    body = dvfShapeGetCreateBody(shape, DVF_BODY_SOLID, 1, nullptr);
  }
  // Releases the fixture's settings only: a test that sets up a second settings object must free
  // that one itself.
  ~DvfLod() override {
    dvfLodFree(&settings);
    dvfShapeFree(shape);
    dregClose(registry);
  }
  void Set(dregNode* node, const char* key, const char* value) {
    drcpNodeSetPathValue(node, key, value);
  }
  // A face of the body with a wavy n x n grid of the given size at level 0.
  dotPolyform* AddFace(int n, float size) {
    // The topology is linked by hand from body to region to shell to face. The assignment to
    // body->regions replaces the list instead of adding to it, so call this once per test.
    dglRegion* region = dpgQNew<dglRegion>(true);
    region->body = body;
    body->regions = region;
    dglShell* shell = dpgQNew<dglShell>(true);
    shell->region = region;
    region->shells = shell;
    dglFace* face = dglFaceCreate();
    face->shell = shell;
    shell->faces = face;
    dotPolyform* pf = dotPolyformCreate();
    dotOctreeAddPolyform(shape->octree, pf);
    dglFaceSetPolyform(face, pf);
    dotGroup* g = dotLodGetCreateGroup(dotPolyformGetCreateLod(pf, 0, -1, nullptr), nullptr, 0);
    // Neighbouring cells compute a shared corner from the same i and j, so the lookup gets
    // identical floats. The height varies by up to 2 % of the size, which keeps the surface from
    // being flat: 0.008 for a size of 0.4.
    auto v = [&](int i, int j) {
      const float x = size * i / n, y = size * j / n;
      const float p[3] = {x, y, 0.02f * size * std::sin(9 * x / size) * std::cos(7 * y / size)};
      return dotOctreeGetCreateCoord(shape->octree, 0, p, nullptr, nullptr, nullptr);
    };
    // Two triangles per cell, split along the same diagonal and wound the same way: 2 * n * n in
    // all, so n = 4 gives 32.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        dotGroupCreateTriangle(shape->octree, g, v(i, j), v(i + 1, j), v(i + 1, j + 1));
        dotGroupCreateTriangle(shape->octree, g, v(i, j), v(i + 1, j + 1), v(i, j + 1));
      }
    return pf;
  }
  // The pointers in chain order; the levels still belong to the polyform.
  std::vector<dotLod*> Levels(dotPolyform* pf) {
    std::vector<dotLod*> out;
    for (dotLod* l = pf->levels; l; l = l->next) out.push_back(l);
    return out;
  }

  dregNode* registry;
  dregNode* prep;
  dregNode* lod;
  dvfShape* shape;
  dvfBody* body;
  // Zeroed, so the destructor does not free indeterminate values if a test ends before
  // dvfLodSetup.
  dvfLodSettings settings{};
};

TEST_F(DvfLod, RecipeDefaultsAndOverrides) {
  Set(lod, "lodNo", "8");
  Set(lod, "lodDect3", "7.5");
  Set(prep, "normFrc", "1");
  dvfLodSetup(&settings, prep, lod, 0.01f);
  EXPECT_EQ(settings.prepOn, 1);
  EXPECT_EQ(settings.removeNormals, 1);
  EXPECT_EQ(settings.generateNormals, 1);
  EXPECT_EQ(settings.normalWeld, 0);
  // The weld angle is stored as a cosine: 15 degrees gives about 0.9659.
  EXPECT_NEAR(settings.weldInnerCosine, std::cos(15 * M_PI / 180), 1e-6);
  ASSERT_EQ(settings.levelCount, 8);
  EXPECT_FLOAT_EQ(settings.specs[3].decimateTolerance, 7.5f);
  // Level 4 has no key of its own here, so it shows the built-in row, untouched by the override of
  // level 3.
  EXPECT_FLOAT_EQ(settings.specs[4].distance, 2);
  EXPECT_EQ(settings.specs[4].boundingVolume, 1);
  EXPECT_FLOAT_EQ(settings.specs[7].distance, 8);  // beyond the table: its last row
  dvfLodSettings off;
  // Without either section both switches must be off; the sum checks the two at once.
  dvfLodSetup(&off, nullptr, nullptr, 0.01f);
  EXPECT_EQ(off.prepOn + off.levelsOn, 0);
  dvfLodFree(&off);
}

TEST_F(DvfLod, SectionsAreNamedByTheRecipe) {
  dregNode* recipe = dregNodeGetCreateChildFromName(registry, "conversion", 1);
  Set(recipe, "prep", "default");
  Set(recipe, "lod", "missing");
  // The recipe holds just the section's name; the node itself is looked up in the registry under
  // the kind, here prep/default.
  EXPECT_EQ(dvfLodSection(recipe, registry, "prep"), prep);
  EXPECT_EQ(dvfLodSection(recipe, registry, "lod"), nullptr);
  Set(recipe, "lod", "");
  EXPECT_EQ(dvfLodSection(recipe, registry, "lod"), nullptr);
  // Read as a path this would lead back to the existing lod/default, yet it is refused: a name has
  // to be a plain one.
  Set(recipe, "lod", "default/../default");
  EXPECT_EQ(dvfLodSection(recipe, registry, "lod"), nullptr);
  EXPECT_EQ(dvfLodSection(nullptr, registry, "prep"), nullptr);
  // A missing preparation section keeps the built-in optimisation: a
  // 12-triangle disk still becomes one fan.
  Set(recipe, "prep", "nothing");
  // Both lookups give null at this point, as the lod key still holds the refused path.
  dvfLodSetup(&settings, dvfLodSection(recipe, registry, "prep"),
              dvfLodSection(recipe, registry, "lod"), 0.001f);
  EXPECT_EQ(settings.prepOn, 0);
  dotPolyform* pf = dvfBodyGetCreatePolyform(shape, body);
  dotGroup* g = dotLodGetCreateGroup(dotPolyformGetCreateLod(pf, 0, -1, nullptr), nullptr, 0);
  const float c[3] = {0, 0, 0};
  dotCoord* centre = dotOctreeGetCreateCoord(shape->octree, 0, c, nullptr, nullptr, nullptr);
  std::vector<dotCoord*> ring;
  for (int i = 0; i < 12; ++i) {
    const float p[3] = {float(std::cos(M_PI * i / 6)), float(std::sin(M_PI * i / 6)), 0};
    ring.push_back(dotOctreeGetCreateCoord(shape->octree, 0, p, nullptr, nullptr, nullptr));
  }
  // The modulo closes the disk: the last triangle joins ring[11] to ring[0].
  for (int i = 0; i < 12; ++i)
    dotGroupCreateTriangle(shape->octree, g, centre, ring[size_t(i)], ring[size_t((i + 1) % 12)]);
  dvfLodGenerate(&settings, shape, nullptr);
  // The group pointer from before the generation is read again, so the triangles must have been
  // organised in place. One fan round the centre takes all twelve and leaves nothing for strips.
  ASSERT_NE(g->fans, nullptr);
  EXPECT_EQ(g->fans->next, nullptr);
  EXPECT_EQ(g->strips, nullptr);
}

TEST_F(DvfLod, SwitchDistancesOnlyForSmallShapes) {
  dvfLodSetup(&settings, nullptr, lod, 0.01f);
  float box, nothing;
  dvfLodDistances(&box, &settings, 0.4f, &nothing);
  // k comes to about 247.2, so the box is due at about 123,608 and nothing at twice that, 247,215.
  const double k = 0.4 * 1024 / (4 * std::tan(0.39269909));
  EXPECT_NEAR(box, k / 0.002, 1);
  EXPECT_NEAR(nothing, k / 0.001, 1);
  // At size 1 neither distance applies, and both outputs are set to -1 rather than left alone.
  dvfLodDistances(&box, &settings, 1.0f, &nothing);
  EXPECT_EQ(box, -1);
  EXPECT_EQ(nothing, -1);
}

TEST_F(DvfLod, LevelsChainFromTheFacesIntoTheBody) {
  dotPolyform* face = AddFace(24, 0.4f);
  dvfLodSetup(&settings, prep, lod, 0.001f);
  dvfLodGenerate(&settings, shape, "part");
  // The finest level stays with the face; the coarser ones live in the body.
  ASSERT_EQ(Levels(face).size(), 1u);
  dotLod* finest = Levels(face)[0];
  EXPECT_EQ(finest->nearDist, 0);
  std::vector<dotLod*> coarse = Levels(body->polyform);
  // Must stop the test when it fails: coarse[0] and coarse.back() are read below.
  ASSERT_GE(coarse.size(), 1u);
  ASSERT_LE(coarse.size(), 3u);  // at most four levels in all
  EXPECT_EQ(finest->farDist, coarse[0]->nearDist);
  // Counted after the generation, so this is the finest level as it now stands, the start of a
  // strictly falling series.
  int before = dotOctreeCountTriangles(shape->octree, 0);
  for (size_t i = 0; i < coarse.size(); ++i) {
    const float near = coarse[i]->nearDist;
    EXPECT_GT(near, 0.2f);  // switch distances count from the bounding sphere
    if (i + 1 < coarse.size()) EXPECT_EQ(coarse[i]->farDist, coarse[i + 1]->nearDist);
    // A level's near distance belongs to that level, so counting there measures it and not the
    // finer one that ends there.
    const int n = dotOctreeCountTriangles(shape->octree, near);
    EXPECT_LT(n, before);
    before = n;
  }
  float box, nothing;
  // The diagonal of the shape's box: 0.4 along x and y, and the height of the waves taken from the
  // octree.
  const float size = std::sqrt(2 * 0.4f * 0.4f + std::pow(shape->octree->boxMax[2] - shape->octree->boxMin[2], 2.0f));
  dvfLodDistances(&box, &settings, size, &nothing);
  EXPECT_NEAR(coarse.back()->farDist, nothing + size / 2, 1);
  // Every level comes organised.
  for (dotPolyform* pf : {face, body->polyform})
    for (dotLod* l : Levels(pf))
      for (dotGroup* g = l->groups; g; g = g->next)
        if (g->triangles) EXPECT_TRUE(g->organisation & kDotOrgTriangles);
}

TEST_F(DvfLod, TooManyKeptLevelsAreThinnedNeverTheFirst) {
  AddFace(32, 0.4f);
  // Caps the levels at two, while the loop below writes keys for six.
  Set(lod, "maxLPF", "2");
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    Set(lod, ("lodPerc" + n).c_str(), "0");
    Set(lod, ("lodLocn" + n).c_str(), "1");
  }
  dvfLodSetup(&settings, nullptr, lod, 0.001f);
  EXPECT_EQ(dvfLodGenerateLevels(&settings, shape, shape->octree), 2);
  int levels = 0;
  // Differs from the -1 that a level can carry as its far distance, so a missing first level
  // cannot pass for an open-ended one.
  float far = -2;
  for (dotPolyform* pf = shape->octree->polyforms; pf; pf = pf->next)
    for (dotLod* l = pf->levels; l; l = l->next) {
      if (l->nearDist == 0) far = l->farDist;
      ++levels;
    }
  EXPECT_EQ(levels, 2);
  // The second level has to start exactly where the first one ends, even though levels between
  // them may have been taken out.
  EXPECT_EQ(dotOctreeNextLodDistance(shape->octree, 0), far);  // the ranges meet
}

TEST_F(DvfLod, BoxLevelHasTwelveTriangles) {
  AddFace(8, 0.4f);
  Set(lod, "lodNo", "2");
  Set(lod, "lodLocn1", "1");
  Set(lod, "lodType1", "3");
  Set(lod, "lodPerc1", "0");
  dvfLodSetup(&settings, nullptr, lod, 0.001f);
  EXPECT_EQ(dvfLodGenerateLevels(&settings, shape, shape->octree), 2);
  // The distance at which the second level takes over. Its 12 triangles are two for each side of a
  // box, against 128 in the 8 x 8 grid.
  const float d = dotOctreeNextLodDistance(shape->octree, 0);
  EXPECT_EQ(dotOctreeCountTriangles(shape->octree, d), 12);
}

TEST_F(DvfLod, TakenAsItStandsWithOneLevelIsNeitherPreparedNorOrganised) {
  AddFace(4, 0.4f);
  Set(lod, "lodNo", "1");
  Set(lod, "lodType0", "0");
  Set(lod, "lodLocn0", "1");
  dvfLodSetup(&settings, prep, lod, 0.001f);
  dvfLodGenerate(&settings, shape, nullptr);
  // Counting over all levels shows that the 2 * 4 * 4 triangles are unchanged and that no further
  // level was added, although a preparation section was given.
  EXPECT_EQ(dotOctreeCountTriangles(shape->octree, kDotAllLods), 32);
  for (dotPolyform* pf = shape->octree->polyforms; pf; pf = pf->next)
    for (dotLod* l = pf->levels; l; l = l->next)
      for (dotGroup* g = l->groups; g; g = g->next) EXPECT_EQ(g->organisation, 0);
}

TEST_F(DvfLod, StatisticsTable) {
  AddFace(16, 0.4f);
  Set(lod, "lodNo", "2");
  // Loose enough that the reduced level, held within it of the original,
  // saves enough to be kept.
  Set(lod, "lodDect1", "3");
  dvfLodSetup(&settings, prep, lod, 0.001f);
  // The message level is global, so it is put back right after the call; no assertion stands
  // between that could leave it raised for later tests.
  dpgMessages.verbose = 2;
  dvfLodGenerate(&settings, shape, "wave.hsf");
  dpgMessages.verbose = 0;
  const std::string out = console.Console();
  EXPECT_NE(out.find("File [wave.hsf] optimised to 2 lods\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Lod number  |      1 |      2 |\nDistance    |      0 |   0.25 |"),
            std::string::npos)
      << out;
  // Only the first column is pinned, as the baseline of 100; the share of the second depends on
  // how far the reduction got.
  EXPECT_NE(out.find("Percentage  |  100.0 |"), std::string::npos) << out;
}

}  // namespace dvflod_test
