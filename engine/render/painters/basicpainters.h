// basicpainters.h: the plain painters of the walk: outlines in their pen's
// colour and width, solid, dashed or dotted by their line style
// (styledlines.h), solid fills and lit meshes, through the record's device. Curves are flattened (cubics by forward
// differences into 21 points, arcs in 5-degree steps). Texts and rasters go
// to their own painters (objectpainters.h).
#pragma once

#include <vector>

#include "engine/document/records/docprefs.h"
#include "engine/render/record/renderrecord.h"

// The fill step: a solid colour, a hatching of the hatching table (its tile
// repeated over the object on the grid of the fill's reference point,
// turned, scaled or sheared by the fill matrix; nothing but the background
// for a singular matrix or a tile without width or height) or a pattern of
// the pattern table (its raster tile repeated in device pixels), and the
// object's children clipped to its outline, through the record's device
// (which may keep the outline under the object's cache slot between
// frames). Fills are drawn only with the full display flag.
int DrawObjectFillAndClip(RenderRecord* rec, GrObjectHandle obj);
// Frees the placed copies kept between frames of the hatching whose tile
// list this is (the object hooks' releaseHatchTile: a closed document, or
// a removed hatching, keeps none).
void RND_ReleaseHatchTile(GrObjectHandle tile);
// Frees the placed copies kept between frames when a tree was edited since
// they were kept (the basic painters' frameStart: copies whose hatched
// object was deleted go at the next frame, not at the next frame that
// draws a hatching).
void RND_DropStaleHatchTiles();
// The objects the placed copies kept between frames hold in all.
int64_t RND_KeptHatchObjects();

// The table of these painters (for RND_SetPainters).
const RenderPainters* RND_BasicPainters();

// One stretch of an outline drawn with one pen and line style, in world
// units.
struct OutlineRun {
  int32_t pen;
  int32_t lineStyle;
  std::vector<FloatPoint> points;
  int32_t shadow = kNoKey;  // the halo of the run's first segment
};
// How finely curves are flattened: arcs step through the 5-degree table by
// 1 to 9 entries and cubics take 2 to 21 points by their size on screen
// (pixels per world unit); full quality takes the finer rules.
struct CurveDetail {
  double deviceScale;
  bool fullQuality;
  // Threads (types 6 and 7) take their default pitch and their thick and
  // thin pens from this document; draft display coarsens their crests.
  DocumentRecord* doc = nullptr;
  bool draft = false;
};
// The table step (entries of 5 degrees) of an ellipse of this radius on
// screen.
int32_t EllipseArcStep(double screenRadius, bool fullQuality);

// The table step of a thread's arcs for its radius on screen (pixels): the
// coarser rules of threads, and 6 in draft display.
int32_t ArcStep(double screenRadius, bool fullQuality, bool draft);

// The outline of an object as runs of like pens and line styles (types 1-8;
// others none). closed: the whole outline forms a closed shape (rectangles,
// polygons, full ellipses, paths whose end meets their start). Without
// detail curves are flattened at full quality. byShadow: runs also break
// where the halo changes (the halo painter's runs).
//
// Threads: the base ellipse, then one run per crest arc (thin pen) and the
// thread's end (thick pen), all line style 1. A thread whose stored length
// exceeds its minor diameter has the length reset to -1 (the default) here.
// A pitch that is not positive draws no crests (they would never end).
// Half threads: the crests, the end arc and the two side lines.
void CollectOutlineRuns(GrObjectHandle obj, std::vector<OutlineRun>* runs, bool* closed,
                        const CurveDetail* detail = nullptr, bool byShadow = false);
// Outline runs whose memory comes from the painters' per-thread store and
// goes back to it when the record goes out of scope: a frame collects the
// runs of every object anew, and a run list and a point buffer allocated for
// each object showed in whole frames of small shapes. CollectOutlineRuns
// takes the point buffers of new runs from the same store.
struct RND_PooledRuns {
  std::vector<OutlineRun> runs;
  RND_PooledRuns();
  ~RND_PooledRuns();
  RND_PooledRuns(const RND_PooledRuns&) = delete;
  RND_PooledRuns& operator=(const RND_PooledRuns&) = delete;
};
// Empties runs, giving their point buffers to the per-thread store.
void RND_RecycleOutlineRuns(std::vector<OutlineRun>* runs);

// ---- halos ---------------------------------------------------------------------

// The halo width from the shadow width (> 0 as it is, < 0 times the pen
// width, 0 the pen width times the automatic factor), at least the minimum
// width of the preferences; 0 without preferences.
double ComputeLineWidth(const ShadowPrefs* prefs, double penWidth, double shadowWidth);

// The halo painter: the runs of paths, rectangles, polygons, ellipses and
// Bezier paths that have a shadow, stroked in the shadow's colour and width
// under the line (full display only); shortened at each end by the
// shadow's end class, or around the line ends of the line style.
int DrawObjectHalo(RenderRecord* rec, GrObjectHandle obj);

// Draws the polyline as boxes of the width (world units) with round dots at
// the inner corners, and at the ends for cap 1; cap 2 lengthens both ends by
// half the width. At most 4 pixels wide: a plain polyline of that width.
void DrawWideSegments(RenderDevice* dev, const FloatPoint* points, int32_t count, double width,
                      int16_t cap, const PortRGB& color);

// ---- arc width bands --------------------------------------------------------------

// Bands that ease the change of width where two solid arc segments of an
// ellipse or thread of different pen widths meet (the closing pair of a
// full ellipse too), filled over the thinner segment in the colour of the
// pair's first pen; only at full quality (types 5-7, others nothing).
int DrawArcWidthBands(RenderRecord* rec, GrObjectHandle obj);

// Fills the band outline of the eight control points (two cubics joined at
// their ends) in the colour; false when it could not be built.
bool DrawArcBandFill(RenderDevice* dev, const FloatPoint control[8], const PortRGB& color);
