// basicpainters.h: the plain painters of the walk: outlines in their pen's
// colour and width, solid, dashed or dotted by their line style
// (styledlines.h), solid fills and lit meshes, through the device context or
// OpenGL by the record's pass. Curves are flattened (cubics by forward
// differences into 21 points, arcs in 5-degree steps). Texts and rasters go
// to their own painters (objectpainters.h).
#pragma once

#include <vector>

#include "engine/render/record/renderrecord.h"

// The fill step: a solid colour or a hatching of the hatching table (tiles
// moved by whole tile sizes; only fill matrices that keep the frame's axes
// are drawn), and the object's children clipped to its outline. Fills are
// drawn only with the full display flag.
int DrawObjectFillAndClip(RenderRecord* rec, GrObjectHandle obj);

// The table of these painters.
RenderPainters RND_BasicPainters();
// Installs them as the walk's painters.
void RND_InstallBasicPainters();

// One stretch of an outline drawn with one pen and line style, in world
// units.
struct OutlineRun {
  int32_t pen;
  int32_t lineStyle;
  std::vector<FloatPoint> points;
};
// How finely curves are flattened: arcs step through the 5-degree table by
// 1 to 9 entries and cubics take 2 to 21 points by their size on screen
// (pixels per world unit); full quality takes the finer rules.
struct CurveDetail {
  double deviceScale;
  bool fullQuality;
};
// The table step (entries of 5 degrees) of an ellipse of this radius on
// screen.
int32_t EllipseArcStep(double screenRadius, bool fullQuality);

// The outline of an object as runs of like pens and line styles (types 1-5
// and 8; others none). closed: the whole outline forms a closed shape
// (rectangles, polygons, full ellipses, paths whose end meets their start).
// Without detail curves are flattened at full quality.
void CollectOutlineRuns(GrObjectHandle obj, std::vector<OutlineRun>* runs, bool* closed,
                        const CurveDetail* detail = nullptr);
