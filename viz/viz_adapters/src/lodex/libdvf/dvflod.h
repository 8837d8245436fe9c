// dvflod.h: preparation of a shape's meshes and generation of its levels of
// detail.
//
// After a shape has been read and tessellated, two recipe sections drive
// what happens to its meshes: the preparation section picks the clean-up,
// welding, orientation and normal passes run on the finest level, and the
// level section describes the coarser levels: for each, a switch distance,
// where its meshes live (in the faces and edges, or gathered into each
// body), how it is made (taken as it stands, copied, reduced, a bounding
// box, nothing) and how much it must save over the last kept level to be
// kept. Each level is derived from the previous kept one, never from the
// finest, so the work shrinks from level to level; a level that saves too
// little is dropped but its reduction goes on into the next spec. Every
// level is finally organised into fans, strips and polylines.
//
// Recipe distances of the preparation (weld, edge weld, small size) and
// the reduction tolerances are fractions of the conversion's maximum chord
// height; switch distances count from the shape's bounding sphere.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/dreg/dregistry.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

struct dvfFile;

// Level kinds.
enum : int32_t {
  DVF_LOD_AS_IS = 0,
  DVF_LOD_COPY = 1,
  DVF_LOD_REDUCE = 2,
  DVF_LOD_BOX = 3,
  DVF_LOD_NOTHING = 4,
};

// One row of the level table.
struct dvfLodSpec {
  float distance;          // "lodDist"
  int32_t location;        // "lodLocn": 1 in faces and edges, 0 gathered into bodies
  int32_t kind;            // "lodType": DVF_LOD_*
  float percentage;        // "lodPerc": least saving to be kept
  int32_t boundingVolume;  // "lodBnde"
  int32_t decimate;        // "lodDece"
  float decimateTolerance; // "lodDect"
  int32_t edgeReduce;      // "lodEdge"
  float edgeTolerance;     // "lodEdgt"
  int32_t madeSpec;        // row k: the spec that made the k-th kept level
  int32_t triangles, totalTriangles;
  int32_t lines, totalLines;
};

// The settings of one conversion, read once from its recipe.
struct dvfLodSettings {
  int32_t prepOn;
  int32_t removeDuplicates;                     // "rdup"
  int32_t thin, small;                          // "rtht", "rsmt"
  float smallSize, smallMaxPercentage;          // "rsmtSize", "rsmtMaxPerc"
  int32_t edgeWeld;                             // "edgeWeld"
  float edgeWeldDistance;                       // "edgeWeldDist"
  int32_t weld;                                 // "weld"
  float weldDistance, weldJoinDistance;         // "weldDist", "weldJoinDist"
  float weldInnerCosine, weldCreaseCosine;      // cos "weldIAng", cos "weldCAng"
  int32_t flip, outwardVote;                    // "flip", "flipConv"
  int32_t removeNormals;                        // "normRmv", or "normFrc"
  int32_t generateNormals;                      // "normFrc" or "normGen"
  float generationCosine;                       // cos "normATol"
  int32_t normalWeld;                           // "nwld"
  float normalWeldCosine;                       // cos "nwldATol"
  int32_t levelsOn;
  uint8_t trans;                                // "trans" (kept, not used)
  int32_t levelCount;                           // "lodNo"
  int32_t maxLevelsPerFile;                     // "maxLPF"
  int32_t boxOn;                                // "bbox"
  float boxScreen, boxMaxSize, boxMinDistance, boxMinRadius;
  int32_t nothingOn;                            // "noth"
  float nothingScreen, nothingMaxSize, nothingMinDistance;
  int32_t files;                                // shapes that went through generation
  dvfLodSpec* specs;                            // levelCount rows (owned)
  float chordHeight;                            // the conversion's maximum chord height
  float unitFactor;                             // display unit factor of the table (1)
  int32_t references;                           // conversions sharing these (dvfLodCreate)
};

// The recipe section a key of the conversion's recipe node names: the
// key's text names a direct child of the registry node of the key's own
// name ("prep" or "lod"). None when the key is missing or empty, or either
// node is missing.
dregNode* dvfLodSection(dregNode* recipe, dregNode* registry, const char* key);
// Reads the preparation section from `prep` and the level section from
// `lod` (either null: that section is off) into zeroed settings, and
// passes the optimisation keys on. Allocates the level table.
void dvfLodSetup(dvfLodSettings* settings, dregNode* prep, dregNode* lod, float chordHeight);
void dvfLodFree(dvfLodSettings* settings);
// The settings of a conversion whose recipe node is `adapter` and whose
// registry root is `registry`: none when the recipe names neither a
// preparation nor a level section, so that a recipe that asks for nothing
// leaves shapes as they were read. Otherwise set up with `chordHeight` and
// held once; a clone of the conversion shares them (dvfLodRetain), so
// statistics add up over both, and the last conversion freed frees them.
dvfLodSettings* dvfLodCreate(dregNode* adapter, dregNode* registry, float chordHeight);
dvfLodSettings* dvfLodRetain(dvfLodSettings* settings);
// Drops one hold (null is fine); frees the settings with the last.
void dvfLodRelease(dvfLodSettings* settings);
// Prepares the shape's finest level, derives the levels, prints the
// statistics (framework verbose bit 1) and optimises every level. `name`
// is the shape file's name for the statistics (null: "<drawing>").
void dvfLodGenerate(dvfLodSettings* settings, dvfShape* shape, const char* name);
// The totals over several shapes (verbose bit 1).
void dvfLodTotalStatistics(dvfLodSettings* settings);
// The totals of the conversion's level generation, when it built levels
// (the writing stage reports them last).
void dvfReportLodStatistics(const dvfFile* conversion);
// which: 0 this shape, 1 the totals.
void dvfLodPrintTable(dvfLodSettings* settings, int which);
// The box and nothing switch distances of a shape of size S (-1: none).
void dvfLodDistances(float* box, const dvfLodSettings* settings, float size, float* nothing);
// The preparation passes at the distance and every coarser one.
void dvfLodPrepare(dvfLodSettings* settings, dotOctree* octree, float distance);
// Builds the levels; returns the number kept.
int dvfLodGenerateLevels(dvfLodSettings* settings, dvfShape* shape, dotOctree* octree);
void dvfLodGatherIntoBodies(dvfLodSettings* settings, dvfShape* shape, float distance);
void dvfLodMergeInto(dotPolyform* source, dotPolyform* body, dvfShape* shape, float distance);
void dvfLodCopyLevel(dotPolyform* source, dvfShape* shape, dotPolyform* target, float oldDistance,
                     float newDistance);
float dvfLodNewWorkingLevel(dvfLodSettings* settings, dvfShape* shape, float oldDistance,
                            int32_t oldLocation, int32_t newLocation, float newDistance);
