// cgmregion.h: hotspot regions of application structures.
//
// A WebCGM "region" attribute holds pairs of members: an IX×1 shape type and
// a VDC member with the shape's values (1 rectangle: two corners; 2 ellipse:
// centre and two conjugate diameter ends; 3 polygon: n points; 4 continuous
// polybezier: 1 + 3k points). The reader stores them as the hotspot region
// of the object information (an ellipse as a closed polybezier of 13 points)
// and, for a structure with no drawing of its own, makes invisible outline
// objects that give the hotspot something to hit. The first pair that does
// not fit its type ends the reading; what came before stays.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cgm/cgmaps.h"

// True when `valueCount` VDC values fit shape type `type`.
bool RegionShapeIsValid(int32_t type, int32_t valueCount);
// The region kind and points of one valid shape (an ellipse gives kind 4 and
// 13 points, its axes rounded as the region format keeps them).
void RegionShapePoints(int32_t type, const SdrMember& values, int32_t* kind,
                       std::vector<FloatPoint>* points);
// Fills the information's region from a "region" attribute (its hotspot
// flags word becomes 1 with the first shape). 0, kErrMemory or kErrBadHandle.
int ReadRegionAttribute(const ApsAttribute& attr, Handle info);
// The outline objects of a "region" attribute: one object per valid shape,
// a group around several. *out is null when no shape is valid. 0 or kErrMemory.
int BuildRegionOutline(CgmReaderRecord* rec, const ApsAttribute& attr, GrObjectHandle* out);

// The principal semi-axes of an ellipse given by conjugate semi-diameters:
// major length, the angle whose sine is minor / major (degrees) and the
// major axis direction (degrees, 0 to 360).
void EllipseFromConjugates(FloatPoint centre, FloatPoint end1, FloatPoint end2, bool round,
                           double* major, double* ratioAngle, double* rotation);
// 13 points of a closed polybezier of four quarter arcs.
std::vector<FloatPoint> EllipseBezierPoints(FloatPoint centre, double major, double ratioAngle,
                                            double rotation);

// The polybezier points of an old link record from a region shape: 1
// rectangle (two corners, 13 points), 2 ellipse (centre and two conjugate
// diameter ends, 13 points, not rounded), 3 polygon (at least 4 points;
// 3n - 2 points), 4 polybezier (1 + 3k points, at least 4, as they are).
// kErrBadFile for any other type or count.
int OldLinkRecordFromRegion(int32_t type, const std::vector<FloatPoint>& points, std::vector<FloatPoint>* out);
// A "data" attribute (SF×1 or UI8 values) into "$datastring" (UTF-16 text)
// or, for bytes, "$databin". Empty values add nothing.
int AddDataAttribute(Handle info, const ApsAttribute& attr, bool bytes);
