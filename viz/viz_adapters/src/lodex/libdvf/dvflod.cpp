// dvflod.cpp: preparation and level-of-detail generation of a shape.
#include "viz/viz_adapters/src/lodex/libdvf/dvflod.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/qorassert.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/libdot/dotclean.h"
#include "viz/viz_adapters/src/lodex/libdot/dothull.h"
#include "viz/viz_adapters/src/lodex/libdot/dotnormals.h"
#include "viz/viz_adapters/src/lodex/libdot/dotoptimise.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotreduce.h"
#include "viz/viz_adapters/src/lodex/libdot/dotweld.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"

namespace {

// Cleans up a shape's finest mesh level and derives coarser levels from it, as two recipe sections
// direct. dvfLodCreate finds the sections and reads them into counted settings; dvfLodGenerate
// then takes each shape through gathering, preparation, level building and the final optimisation.
// Levels are identified by their near distance, which the passes compare exactly, so a distance
// must come from the octree or from the call that set it. The settings also carry the level
// table's counts and totals, which each generated shape updates.
constexpr uint32_t kLodMonitorBit = 0x100000;

bool dvfLodMonitor() {
  return dpgMonitorOn(dvfMonitor(), kLodMonitorBit);
}

// A wider angle gives a smaller cosine: 15 degrees is about 0.966, 70 degrees about 0.342.
float dvfCosine(double degrees) { return float(std::cos(degrees * 0.017453292)); }

// The built-in rows of the level table; specs beyond the last take it.
const dvfLodSpec kDefaultSpecs[7] = {
    {0, 1, 2, 0, 0, 1, 0.05f, 0, 0, 0, 0, 0, 0, 0},
    {0.25f, 0, 2, 40, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0},
    {0.5f, 0, 2, 40, 0, 1, 2, 1, 2, 0, 0, 0, 0, 0},
    {1, 0, 2, 40, 0, 1, 5, 1, 5, 0, 0, 0, 0, 0},
    {2, 0, 2, 40, 1, 1, 10, 1, 10, 0, 0, 0, 0, 0},
    {4, 0, 2, 40, 0, 1, 100, 1, 100, 0, 0, 0, 0, 0},
    {8, 0, 2, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

int GetInt(dregNode* n, const char* key, int fallback) { return drcpNodeGetInt(n, key, fallback); }
float GetReal(dregNode* n, const char* key, double fallback) {
  return float(drcpNodeGetFloat(n, key, fallback));
}

// Values whose switch is off are not read and keep the zero that dvfLodSetup gave them.
void dvfReadPrep(dvfLodSettings* s, dregNode* p) {
  s->prepOn = 1;
  s->removeDuplicates = GetInt(p, "rdup", 1);
  s->edgeWeld = GetInt(p, "edgeWeld", 1);
  if (s->edgeWeld) s->edgeWeldDistance = GetReal(p, "edgeWeldDist", 0.5);
  s->weld = GetInt(p, "weld", 1);
  if (s->weld) s->weldDistance = GetReal(p, "weldDist", 1.0);
  s->weldJoinDistance = GetReal(p, "weldJoinDist", -1.0);
  s->weldInnerCosine = dvfCosine(GetReal(p, "weldIAng", 15));
  s->weldCreaseCosine = dvfCosine(GetReal(p, "weldCAng", 45));
  s->flip = GetInt(p, "flip", 1);
  if (s->flip) s->outwardVote = GetInt(p, "flipConv", 0);
  s->thin = GetInt(p, "rtht", 1);
  s->small = GetInt(p, "rsmt", 1);
  // Both passes share one pair of limits, so either switch is enough to read them.
  if (s->thin || s->small) {
    s->smallSize = GetReal(p, "rsmtSize", 0.1);
    s->smallMaxPercentage = GetReal(p, "rsmtMaxPerc", 10);
  }
  // One of three modes applies: normRmv strips normals and makes none, normFrc strips them and
  // generates new ones, and otherwise the existing ones may be welded and generation run. normRmv
  // wins when both keys are set.
  if (GetInt(p, "normRmv", 0)) {
    s->removeNormals = 1;
  } else if (GetInt(p, "normFrc", 0)) {
    s->removeNormals = 1;
    s->generateNormals = 1;
    s->generationCosine = dvfCosine(GetReal(p, "normATol", 70));
  } else {
    s->normalWeld = GetInt(p, "nwld", 1);
    s->normalWeldCosine = dvfCosine(GetReal(p, "nwldATol", 0.1));
    s->generateNormals = GetInt(p, "normGen", 1);
    if (s->generateNormals) s->generationCosine = dvfCosine(GetReal(p, "normATol", 70));
  }
  // These go straight to the optimiser and are not kept in the settings, so they are passed on at
  // reading time, not for each shape.
  dotGroupOptimiseSetParameters(uint8_t(GetInt(p, "optmTrifan", 1)),
                                uint8_t(GetInt(p, "optmTristrip", 1)),
                                uint8_t(GetInt(p, "optmPolyline", 1)),
                                GetInt(p, "optmStripSize", 60), GetInt(p, "optmTrifanSize", 10));
}

void dvfReadLevels(dvfLodSettings* s, dregNode* l) {
  s->levelsOn = 1;
  s->trans = uint8_t(GetInt(l, "trans", 0));
  s->levelCount = GetInt(l, "lodNo", 6);
  // A negative count is taken as no levels, which keeps the allocation size and the loops valid.
  if (s->levelCount < 0) s->levelCount = 0;
  s->maxLevelsPerFile = GetInt(l, "maxLPF", 4);
  s->boxOn = GetInt(l, "bbox", 1);
  s->boxScreen = GetReal(l, "bboxScrn", 0.002);
  s->boxMaxSize = GetReal(l, "bboxMaxSz", 0.5);
  s->boxMinDistance = GetReal(l, "bboxMinDt", 0.5);
  s->boxMinRadius = GetReal(l, "bboxMinRd", 50);
  s->nothingOn = GetInt(l, "noth", 1);
  s->nothingScreen = GetReal(l, "nothScrn", 0.001);
  s->nothingMaxSize = GetReal(l, "nothMaxSz", 0.5);
  s->nothingMinDistance = GetReal(l, "nothMinDt", 1.0);
  // At least one row is allocated even for a count of zero. The rows start zeroed, so the totals
  // can be added to from the first shape on; dvfLodFree releases them.
  s->specs = static_cast<dvfLodSpec*>(
      dpgCalloc(size_t(s->levelCount > 0 ? s->levelCount : 1), sizeof(dvfLodSpec)));
  for (int i = 0; i < s->levelCount; ++i) {
    // With nine levels, rows 0 to 5 take their own defaults and rows 6, 7 and 8 all take the last
    // one.
    const dvfLodSpec& d = kDefaultSpecs[i < 6 ? i : 6];
    dvfLodSpec& spec = s->specs[i];
    char key[32];
    // Builds keys such as lodDist0 in one shared buffer, so each key must be used before the next
    // call overwrites it.
    auto name = [&](const char* base) {
      std::snprintf(key, sizeof key, "%s%d", base, i);
      return key;
    };
    spec.distance = GetReal(l, name("lodDist"), d.distance);
    spec.location = GetInt(l, name("lodLocn"), d.location);
    spec.kind = GetInt(l, name("lodType"), d.kind);
    spec.percentage = GetReal(l, name("lodPerc"), d.percentage);
    spec.boundingVolume = GetInt(l, name("lodBnde"), d.boundingVolume);
    spec.decimate = GetInt(l, name("lodDece"), d.decimate);
    spec.decimateTolerance = GetReal(l, name("lodDect"), d.decimateTolerance);
    spec.edgeReduce = GetInt(l, name("lodEdge"), d.edgeReduce);
    spec.edgeTolerance = GetReal(l, name("lodEdgt"), d.edgeTolerance);
  }
}

// The twelve outward triangles of a box from its corner indices.
const int kBoxTriangles[12][3] = {{0, 3, 1}, {0, 2, 3}, {0, 1, 5}, {0, 5, 4},
                                  {0, 4, 6}, {0, 6, 2}, {7, 6, 4}, {7, 4, 5},
                                  {7, 5, 1}, {7, 1, 3}, {7, 3, 2}, {7, 2, 6}};

// Replaces the contents of each group at this distance by the twelve triangles of the group's own
// bounding box, not of the whole shape's.
void dvfLodMakeBoxes(dotOctree* octree, float distance) {
  for (dotPolyform* pf = octree->polyforms; pf; pf = pf->next)
    for (dotLod* lod = pf->levels; lod; lod = lod->next) {
      if (lod->nearDist != distance) continue;
      for (dotGroup* g = lod->groups; g; g = g->next) {
        float box[6];
        dotBoxSetEmpty(box);
        // The box has to be measured before the group is emptied.
        dotGroupGetBox(g, box);
        dotGroupEmpty(g);
        g->vertexKind = 0;
        // A group without extent leaves the box inverted and stays empty. Written as a negation,
        // the test also turns away NaN bounds.
        if (!(box[0] <= box[3] && box[1] <= box[4] && box[2] <= box[5])) continue;
        dotCoord* c[8];
        for (int k = 0; k < 8; ++k) {
          // Bits 0, 1 and 2 of k choose the maximum in x, y and z: corner 5 is maximum x, minimum
          // y, maximum z. kBoxTriangles relies on this numbering.
          const float p[3] = {(k & 1) ? box[3] : box[0], (k & 2) ? box[4] : box[1],
                              (k & 4) ? box[5] : box[2]};
          c[k] = dotOctreeGetCreateCoord(octree, 0, p, nullptr, nullptr, nullptr);
        }
        for (const auto& t : kBoxTriangles) dotGroupAddTriangle(octree, g, c[t[0]], c[t[1]], c[t[2]]);
      }
    }
}

}  // namespace

// With the key "prep" and the text "fine" in the recipe, the result is the child "fine" of the
// registry's child "prep".
dregNode* dvfLodSection(dregNode* recipe, dregNode* registry, const char* key) {
  const char* name = drcpNodeGetString(recipe, key, nullptr);
  if (!name || !*name || !registry) return nullptr;
  // Names are matched among direct children only: a recipe text cannot
  // reach further into the registry through a path.
  auto child = [](dregNode* node, const char* n) -> dregNode* {
    // A null node has no children here, so a missing key node gives null from the outer call as
    // well. Of equal names the first is taken.
    for (dregNode* c = node ? node->child : nullptr; c; c = c->next)
      if (std::strcmp(c->name, n) == 0) return c;
    return nullptr;
  };
  return child(child(registry, key), name);
}

// Overwrites the whole struct without freeing an earlier level table, so settings in use must go
// through dvfLodFree first.
void dvfLodSetup(dvfLodSettings* settings, dregNode* prep, dregNode* lod, float chordHeight) {
  *settings = dvfLodSettings{};
  settings->chordHeight = chordHeight;
  settings->unitFactor = 1;
  if (prep) dvfReadPrep(settings, prep);
  if (lod) dvfReadLevels(settings, lod);
}

void dvfLodFree(dvfLodSettings* settings) {
  std::free(settings->specs);
  // Cleared so that a second call frees nothing; the struct itself stays with its owner.
  settings->specs = nullptr;
}

dvfLodSettings* dvfLodCreate(dregNode* adapter, dregNode* registry, float chordHeight) {
  dregNode* prep = dvfLodSection(adapter, registry, "prep");
  dregNode* lod = dvfLodSection(adapter, registry, "lod");
  if (!prep && !lod) return nullptr;
  auto* settings = static_cast<dvfLodSettings*>(dpgCalloc(1, sizeof(dvfLodSettings)));
  dvfLodSetup(settings, prep, lod, chordHeight);
  // Set after dvfLodSetup, which resets the whole struct and with it the count.
  settings->references = 1;
  return settings;
}

dvfLodSettings* dvfLodRetain(dvfLodSettings* settings) {
  if (settings) {
    QOR_ASSERT(settings->references > 0);
    ++settings->references;
  }
  return settings;
}

void dvfLodRelease(dvfLodSettings* settings) {
  if (!settings) return;
  QOR_ASSERT(settings->references > 0);
  // Only the last holder gets past this, to free the level table first and then the struct that
  // points to it.
  if (--settings->references > 0) return;
  dvfLodFree(settings);
  std::free(settings);
}

void dvfLodDistances(float* box, const dvfLodSettings* s, float size, float* nothing) {
  // The angle is 22.5 degrees, which makes k about 618 times the size. A size of 0.1 gives about
  // 61.8, and a screen value of 0.002 then puts the box switch at about 30,900.
  const float k = float((size * 1024.0f) / (4 * float(std::tan(0.39269909))));
  const bool monitor = dvfLodMonitor();
  if (monitor) dpgPrint("Calc size in pixels: Size %g -> %g\n", double(size), double(k));
  *box = -1;
  // A screen value of zero or less turns the switch off and so keeps the division below valid. A
  // shape larger than the maximum size also keeps -1.
  if (s->boxOn && s->boxScreen > 0 && size <= s->boxMaxSize) {
    const float d = k / s->boxScreen;
    *box = d > s->boxMinDistance ? d : s->boxMinDistance;
    if (monitor)
      dpgPrint("Calc BBox Dist: Size %g -> dist %g -> %g\n", double(s->boxScreen), double(d),
               double(*box));
  }
  *nothing = -1;
  if (s->nothingOn && s->nothingScreen > 0 && size <= s->nothingMaxSize) {
    const float d = k / s->nothingScreen;
    *nothing = d > s->nothingMinDistance ? d : s->nothingMinDistance;
    if (monitor)
      dpgPrint("Calc Nothing Dist: Size %g -> dist %g -> %g\n", double(s->nothingScreen),
               double(d), double(*nothing));
  }
}

// The order of passes matters: clean-up and welding settle the triangles, flipping settles their
// orientation, and only then are normals welded and generated from the result. Each setter must
// run before its pass, which is given only the octree and the distance.
void dvfLodPrepare(dvfLodSettings* s, dotOctree* octree, float distance) {
  const float h = s->chordHeight;
  for (float d = distance; d != kDotNoLod; d = dotOctreeNextLodDistance(octree, d)) {
    // Strips are dropped before the passes change the triangles; dvfLodGenerate has them built
    // again at the end.
    dotOctreeClearStrips(octree, d, 3);
    // Old normals go first, so that under normFrc they do not mix with the generated ones.
    if (s->removeNormals) doGroupRemoveTriangleNormals(octree, d);
    if (s->removeDuplicates) dotOctreeRemoveDuplicateTriangles(octree, d);
    if (s->thin || s->small) {
      // Sizes scale with the chord height: 0.1 at a chord height of 0.5 gives 0.05. The percentage
      // is passed as it is.
      dotGroupSetSmallTriangleLimits(s->smallSize * h, s->smallMaxPercentage);
      if (s->thin) dotGroupRemoveThinTriangles(octree, d);
      if (s->small) dotGroupRemoveSmallTriangles(octree, d);
    }
    if (s->edgeWeld) {
      dotGroupEdgeWeldSetDistance(s->edgeWeldDistance * h);
      dotGroupEdgeWeldTriangles(octree, d);
    }
    if (s->weld) {
      dotGroupWeldSetParameters(s->weldDistance * h, s->weldJoinDistance * h, s->weldInnerCosine,
                                s->weldCreaseCosine);
      dotGroupWeldTriangles(octree, d);
    }
    if (s->flip) {
      dotGroupLogicFlipSetMode(s->outwardVote);
      dotGroupLogicFlipTriangles(octree, d);
    }
    if (s->normalWeld) {
      dotGroupNormalWeldSetAngle(s->normalWeldCosine);
      dotGroupNormalWeldTriangles(octree, d);
    }
    if (s->generateNormals) {
      dotGroupNormaliseSetBreakAngle(s->generationCosine);
      dotGroupNormalise(octree, d);
    }
    if (s->removeDuplicates) dotGroupRemoveDuplicateLines(octree, d);
  }
}

void dvfLodMergeInto(dotPolyform* source, dotPolyform* body, dvfShape* shape, float distance) {
  for (dotLod* lod = source->levels; lod;) {
    // Read before the merge, which may change the source's level.
    dotLod* next = lod->next;
    if (lod->nearDist == distance) {
      dotLod* target = dotPolyformGetCreateLod(body, lod->nearDist, lod->farDist,
                                               lod->hasRef ? lod->ref : nullptr);
      dotLodMerge(shape->octree, target, lod);
    }
    lod = next;
  }
}

void dvfLodGatherIntoBodies(dvfLodSettings* s, dvfShape* shape, float distance) {
  for (dvfBody* b = shape->bodies; b; b = b->next) {
    dotPolyform* body = dvfBodyGetCreatePolyform(shape, b);
    dvfBodyForEachPiece(b, [&](dotPolyform* pf) { dvfLodMergeInto(pf, body, shape, distance); });
  }
  // Lines that two pieces each carried, such as a common edge, meet in one polyform only after the
  // gathering.
  if (s->removeDuplicates) dotGroupRemoveDuplicateLines(shape->octree, distance);
}

void dvfLodCopyLevel(dotPolyform* source, dvfShape* shape, dotPolyform* target, float oldDistance,
                     float newDistance) {
  // The target may be the source: levels appended while walking are new
  // distances and are not matched again.
  for (dotLod* lod = source->levels; lod; lod = lod->next) {
    if (lod->nearDist != oldDistance) continue;
    float far = lod->farDist;
    // The copy runs from the new distance to the old far end, where -1 means no end. A level from
    // 0 to 20 copied at 5 becomes 0 to 5 and 5 to 20; copied at 25 it would have no range left, so
    // the copy is left open.
    if (far != -1 && newDistance >= far) {
      dpgWarning(1, "Lod switch over-lap\n");
      far = -1;
    }
    lod->farDist = newDistance;
    dotLod* copy = dotPolyformGetCreateLod(target, newDistance, far, lod->hasRef ? lod->ref : nullptr);
    dotLodCopyGroups(shape->octree, copy, lod, nullptr);
  }
}

// Copies the level at oldDistance to newDistance for the next reduction to work on, leaving the
// old one in place with its range cut short. With the location unchanged each polyform keeps its
// own copy; with a changed one, the copies of a body and its pieces all land in the body's
// polyform.
float dvfLodNewWorkingLevel(dvfLodSettings* s, dvfShape* shape, float oldDistance,
                            int32_t oldLocation, int32_t newLocation, float newDistance) {
  if (oldLocation == newLocation) {
    for (dotPolyform* pf = shape->octree->polyforms; pf; pf = pf->next)
      dvfLodCopyLevel(pf, shape, pf, oldDistance, newDistance);
    return newDistance;
  }
  for (dvfBody* b = shape->bodies; b; b = b->next) {
    dotPolyform* body = dvfBodyGetCreatePolyform(shape, b);
    dvfLodCopyLevel(body, shape, body, oldDistance, newDistance);
    dvfBodyForEachPiece(b, [&](dotPolyform* pf) {
      dvfLodCopyLevel(pf, shape, body, oldDistance, newDistance);
    });
  }
  if (s->removeDuplicates) dotGroupRemoveDuplicateLines(shape->octree, newDistance);
  return newDistance;
}

// Here w is the distance of the working level, not yet accepted, r that of the last kept level,
// and t and l its triangles and lines. Each spec works on w; a kept result becomes r, while a
// dropped one stays in w for the next spec to reduce further.
int dvfLodGenerateLevels(dvfLodSettings* s, dvfShape* shape, dotOctree* o) {
  ++s->files;
  float box[6];
  dotBoxSetEmpty(box);
  for (int a = 0; a < 3; ++a) box[a] = o->boxMin[a], box[a + 3] = o->boxMax[a];
  const float dx = box[3] - box[0], dy = box[4] - box[1], dz = box[5] - box[2];
  // An empty octree has an inverted box, so its size is taken as zero.
  const float size = dx >= 0 ? std::sqrt(dx * dx + dy * dy + dz * dz) : 0;
  const float R = size / 2;
  float X, N;
  dvfLodDistances(&X, s, size, &N);
  float w = dotOctreeGetFinestLodDistance(o);
  float r = kDotNoLod;
  int32_t t = 0, l = 0;
  int kept = 0;
  bool prepDue = true, vanished = false;
  std::vector<float> keptDistances;
  const bool monitor = dvfLodMonitor();
  int i = 0;
  for (; i < s->levelCount; ++i) {
    dvfLodSpec& spec = s->specs[i];
    float D = spec.distance;
    int32_t K = spec.kind;
    if (monitor)
      dpgPrint("Generating lod %d: %d %g %g %g\n", i, K, double(D), double(r), double(w));
    // Nothing is tested before the box, so it wins where both are reached. With X at 3 and N at 6,
    // a spec at 4 becomes a box at 3 and a spec at 8 becomes nothing at 6.
    if (N > 0 && D >= N) {
      D = N;
      K = DVF_LOD_NOTHING;
    } else if (K != DVF_LOD_NOTHING && X >= 0 && D >= X) {
      D = X;
      K = DVF_LOD_BOX;
    }
    // Moves the switch from the bounding sphere's surface to its centre: a box of 3 by 4 by 12 has
    // a diagonal of 13, so a distance of 2 becomes 8.5. Zero stays zero.
    if (D > 0) D += R;
    if (K != DVF_LOD_AS_IS) {
      if (w != kDotNoLod) {
        if (D != w) {
          // The finest level or a dropped one is moved out to this spec's distance, and the last
          // kept level is stretched to meet it, so no gap opens.
          if (r != kDotNoLod) dotOctreeSetLodFar(o, r, D);
          dotOctreeSetLodNear(o, w, D);
          w = D;
        }
      } else if (K != DVF_LOD_NOTHING) {
        // Without a working level the previous spec was kept, so its location is that of the level
        // at r.
        w = dvfLodNewWorkingLevel(s, shape, r, i > 0 ? s->specs[i - 1].location : spec.location,
                                  spec.location, D);
      }
      // Preparation runs once, on the first level that is not taken as it stands; later levels are
      // copied from prepared ones and need no second pass.
      if (prepDue && w != kDotNoLod) {
        if (s->prepOn)
          dvfLodPrepare(s, o, w);
        else
          dotOctreeClearStrips(o, w, 3);
        prepDue = false;
      }
      const float h = s->chordHeight;
      if (K == DVF_LOD_REDUCE && w != kDotNoLod) {
        if (spec.boundingVolume) dotOctreeBoundingVolume(o, w);
        if (spec.edgeReduce) {
          dotGroupEdgeReduceSetDistance(spec.edgeTolerance * h);
          dotGroupEdgeReduceTriangles(o, w);
          dotGroupEdgeReduceLines(o, w);
        }
        if (spec.decimate) {
          const float tol = spec.decimateTolerance * h;
          dotGroupDecimateSetParameters(0, 0, tol, tol, 0.9962f);
          dotGroupDecimateTriangles(o, w);
          dotGroupDecimateLines(o, w);
        }
      } else if (K == DVF_LOD_BOX && w != kDotNoLod) {
        dvfLodMakeBoxes(o, w);
      }
    }
    int32_t tc = 0, lc = 0;
    if (K != DVF_LOD_NOTHING && w != kDotNoLod) {
      tc = dotOctreeCountTriangles(o, w);
      lc = dotOctreeCountLines(o, w);
    }
    // Lines weigh 3 and triangles 2. From 1000 triangles and 200 lines (2600) to 500 and 150 saves
    // 1150, about 44%, which passes a threshold of 40; going to 700 and 180 saves about 25% and is
    // dropped.
    const double whole = 3.0 * l + 2.0 * t;
    const double saving = whole > 0 ? 100 * (3.0 * (l - lc) + 2.0 * (t - tc)) / whole : 0;
    const double keeping = t > 0 ? 100.0 * (t - tc) / t : 0;
    // The first level is kept whatever it saves, as there is nothing to compare it with. An empty
    // level is accepted too and ends the generation.
    if (i == 0 || (tc == 0 && lc == 0) || saving >= spec.percentage) {
      if (monitor) dpgPrint("                  %d to %d tris - %g%% keeping\n", t, tc, keeping);
      t = tc;
      l = lc;
      if (tc == 0 && lc == 0) {
        if (w != kDotNoLod) dotOctreeFreeLods(o, w);
        w = kDotNoLod;
        vanished = true;
        spec.triangles = t;
        spec.lines = l;
        // The break skips the loop's own increment, and the filling loop below must start after
        // this row.
        ++i;
        break;
      }
      r = w;
      w = kDotNoLod;
      // Indexed by the number of kept levels, not by spec: if specs 0 and 2 are kept, rows 0 and 1
      // hold 0 and 2.
      s->specs[kept].madeSpec = i;
      keptDistances.push_back(r);
      ++kept;
    } else if (monitor) {
      dpgPrint("                  %d to %d tris - %g%% Dropping\n", t, tc, keeping);
    }
    // A dropped spec repeats the counts of the last kept level.
    spec.triangles = t;
    spec.lines = l;
  }
  for (; i < s->levelCount; ++i) {
    s->specs[i].triangles = t;
    s->specs[i].lines = l;
  }
  if (!vanished) {
    // A working level left by a dropped last spec is freed, and the last kept level takes over its
    // range, up to the nothing distance or without end.
    if (w != kDotNoLod) dotOctreeFreeLods(o, w);
    if (r != kDotNoLod) dotOctreeSetLodFar(o, r, N > 0 ? N + R : -1);
  }
  const int m = s->maxLevelsPerFile < 1 ? 1 : s->maxLevelsPerFile;
  if (kept <= m) return kept;
  // Drop kept levels evenly, never the first: the previous survivor takes
  // over the dropped level's range.
  int q = kept - m;
  int c = kept - 2;
  float survivor = keptDistances[0];
  for (int k = 1; k < kept && q > 0; ++k, --c) {
    const float d = keptDistances[size_t(k)];
    // c is the number of kept levels after this one. Going from 6 to 4 starts with q = 2 and c =
    // 4: level 1 stays (2 / 2 = 1), 2 goes (1 / 2 = 0), 3 stays and 4 goes, leaving 0, 1, 3 and 5.
    if ((c / 2) / q == 0) {
      dotLod* dropped = dotOctreeFindLod(o, d);
      // The far end has to be read before the level is freed, since the survivor inherits it.
      const float far = dropped ? dropped->farDist : -1;
      dotOctreeSetLodFar(o, survivor, far);
      dotOctreeFreeLods(o, d);
      const int made = s->specs[k].madeSpec;
      // Marks the row as dropped; dvfLodGenerate fills it from the row before when it prints
      // statistics.
      s->specs[made].triangles = -1;
      s->specs[made].lines = -1;
      --q;
    } else {
      survivor = d;
    }
  }
  return m;
}

void dvfLodPrintTable(dvfLodSettings* s, int which) {
  const int n = s->levelCount;
  dpgPrint("Lod number  |");
  for (int i = 0; i < n; ++i) dpgPrint("     %2d |", i + 1);
  dpgPrint("\nDistance    |");
  for (int i = 0; i < n; ++i) {
    char text[32];
    // Prints the recipe's distance, without the radius or the box and nothing limits applied
    // during generation.
    std::snprintf(text, sizeof text, "%g", double(s->specs[i].distance * s->unitFactor));
    dpgPrint("%7s |", text);
  }
  dpgPrint("\n------------+");
  for (int i = 0; i < n; ++i) dpgPrint("--------+");
  auto triangles = [&](int i) { return which ? s->specs[i].totalTriangles : s->specs[i].triangles; };
  auto lines = [&](int i) { return which ? s->specs[i].totalLines : s->specs[i].lines; };
  dpgPrint("\n# Triangles |");
  for (int i = 0; i < n; ++i) dpgPrint("%7d |", triangles(i));
  dpgPrint("\n# Lines     |");
  for (int i = 0; i < n; ++i) dpgPrint("%7d |", lines(i));
  dpgPrint("\nPercentage  |");
  // Uses the same weights as the saving, relative to the first level: 500 triangles and 150 lines
  // against 1000 and 200 print 55.8. An empty first level prints dashes.
  const double base = n > 0 ? 3.0 * lines(0) + 2.0 * triangles(0) : 0;
  for (int i = 0; i < n; ++i) {
    if (base > 0)
      dpgPrint("  %5.1f |", (3.0 * lines(i) + 2.0 * triangles(i)) * 100 / base);
    else
      dpgPrint("      - |");
  }
  dpgPrint("\n");
}

void dvfLodGenerate(dvfLodSettings* s, dvfShape* shape, const char* name) {
  dotOctree* o = shape->octree;
  if (!o) return;
  const float d0 = dotOctreeGetFinestLodDistance(o);
  if (d0 == kDotNoLod) return;
  if (s->levelsOn) {
    // Starts again from d0 each time, because the level just found has been freed.
    for (float d = dotOctreeNextLodDistance(o, d0); d != kDotNoLod; d = dotOctreeNextLodDistance(o, d0))
      dotOctreeFreeLods(o, d);
    if (s->levelCount > 0 && s->specs[0].location == 0) dvfLodGatherIntoBodies(s, shape, d0);
    // A single level taken as it stands needs no generation, and the return also skips the final
    // optimisation.
    if (s->levelCount > 0 && s->specs[0].kind == DVF_LOD_AS_IS &&
        (s->levelCount == 1 || s->maxLevelsPerFile == 1))
      return;
    const int n = dvfLodGenerateLevels(s, shape, o);
    if (dpgMessages.verbose & 2) {
      for (int i = 0; i < s->levelCount; ++i) {
        dvfLodSpec& spec = s->specs[i];
        // Going upwards lets a run of dropped rows all take the counts of the last row that has
        // some. The totals are added only after this, so the marks do not enter them.
        if (spec.triangles == -1) spec.triangles = i > 0 ? s->specs[i - 1].triangles : 0;
        if (spec.lines == -1) spec.lines = i > 0 ? s->specs[i - 1].lines : 0;
        spec.totalTriangles += spec.triangles;
        spec.totalLines += spec.lines;
      }
      dpgPrint("File [%s] optimised to %d lod%s\n", name ? name : "<drawing>", n, n == 1 ? "" : "s");
      dvfLodPrintTable(s, 0);
    }
  } else if (s->prepOn) {
    dvfLodPrepare(s, o, d0);
  }
  // Comes last, because preparation clears strips and reduction changes the triangles they are
  // built from.
  dotGroupOptimise(o, kDotAllLods);
}

void dvfReportLodStatistics(const dvfFile* conversion) {
  if (conversion && conversion->lod) dvfLodTotalStatistics(conversion->lod);
}

void dvfLodTotalStatistics(dvfLodSettings* s) {
  // With a single shape the totals would only repeat the table already printed for it.
  if (s->files > 1 && (dpgMessages.verbose & 2)) {
    dpgPrint("Total lod generation statistics for %d files\n", s->files);
    dvfLodPrintTable(s, 1);
  }
}
