// dotnormals.h: vertex normals: removing them from groups, and generating
// angle-weighted normals per smooth fan.
//
// Around each position the triangles are gathered into fans; a fan stops at
// an edge whose faces meet at more than the break angle, at an
// inconsistently wound neighbour and at a group border. Each fan gets one
// normal (the face normals weighted by the corner angles); a position with
// several fans gets several vertices, counted as break-aways, so creases
// render sharp and smooth surfaces smooth.
//
// While a fan is gathered the triangles' marks flag those taken and their
// chain fields link the fan: after dotGroupNormalise the marks of the
// affected levels are 1 and the chains hold fan links, so callers that
// organise strips afterwards rebuild them.
#pragma once

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

// Moves every element of each group with normals of the matching levels to
// the group of the same appearance without normals, on vertices without
// normals, and frees the old group.
void doGroupRemoveTriangleNormals(dotOctree* octree, float distance);
// The cosine of the break angle (0.34202, 70 degrees, until set).
void dotGroupNormaliseSetBreakAngle(float cosine);
// Gives every triangle of the matching levels whose vertices have neither
// normal nor colour a vertex normal per fan.
void dotGroupNormalise(dotOctree* octree, float distance);
// Gathers the fan around the point that holds the seed and gives its
// corners at the point one normal.
void dotPointNormalise(dotOctree* octree, dotTriangle* seed, dotPoint* point);
// The break-aways of the last dotGroupNormalise.
int dotGroupNormaliseBreakAways();
