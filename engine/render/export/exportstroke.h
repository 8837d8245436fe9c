// exportstroke.h: strokes cut into pieces for writers that cannot express
// the engine's line styles themselves, and the outline paths writers fill.
//
// A run is a stretch of consecutive segments of one object that share pen,
// line style and shadow: the straight segments of polylines, rectangles and
// polygons, the arcs of ellipses, or the cubic segments of Bezier paths.
// ExportDashedSegments shortens the run for its line ends, draws the ends
// (drawArrowHead, drawDotHead) and then either hands the whole run to the
// writer (drawDashed*Run, when the record's driverDashes is 1) or cuts it by
// its dash pattern into pen-down pieces (drawLinePart, drawArcPart,
// drawBezierPart). ExportShadowRun draws the halo of a run, never dashed.
//
// Dash lengths are world lengths, not scaled by the pen width, and the
// pattern's phase runs on across segment boundaries; a dash that spans a
// corner arrives as several pieces (part flags: 1 on the piece that starts
// the pen-down stretch, 2 on the one that ends it or lies in the run's last
// segment). The run's last stretch of the style's solid end length (the
// line style's scale field) is kept free of gaps.
#pragma once

#include <cstdint>

#include "engine/render/export/outputdriver.h"

// Grow the path by one point (kind 1, code 0x8000) or one operator (kind 2,
// 'm', 'l' or 0). The Handle is made on the first item. 0 or kErrMemory.
int OutlinePathAddPoint(OutlinePath* path, FloatPoint point);
int OutlinePathAddOp(OutlinePath* path, uint16_t code);
// Items of a path.
int32_t OutlinePathCount(OutlinePath path);
const OutlineItem* OutlinePathItems(OutlinePath path);

// The outline of a polyline, rectangle or polygon (buildPolyOutline), an
// ellipse (buildEllipseOutline) or a Bezier path (buildBezierOutline). No
// path (null, status 0) for a polyline of one segment, other types and
// empty slots; on failure the path is freed.
int ExportObjectOutline(OutlinePath* out, OutputDriverRecord* d, GrObjectHandle obj);

// The stroke of count segments from index first of the object.
int ExportDashedSegments(int32_t first, OutputDriverRecord* d, GrObjectHandle obj, int32_t count);
// The halo of that run.
int ExportShadowRun(int32_t first, OutputDriverRecord* d, GrObjectHandle obj, int32_t count);
// The number of segments from index i that form one run: joinable arcs of an
// ellipse, like nodes of a Bezier path, same-style segments otherwise, each
// compared with their shadow when shadow is true; at least 1.
int32_t ExportRunLength(GrObjectHandle obj, int32_t i, bool shadow);
// The halos of all the object's runs, in order; stops at the first error.
int ExportShadowRuns(OutputDriverRecord* d, GrObjectHandle obj);
// Draws the run from its travelled length to its end as one pen-down
// stretch. Writers call it for the rest of a run they began themselves.
int ExportStrokeRemainder(StrokeRun* run, OutputDriverRecord* d);

// The total width of a halo for a pen width: a shadow width above 0 is the
// width, below 0 that many pen widths, 0 automatic (the pen width times the
// factor, at least the minimum).
double ComputeLineWidth(double penWidth, double shadowWidth, double minimumWidth, double factor);
