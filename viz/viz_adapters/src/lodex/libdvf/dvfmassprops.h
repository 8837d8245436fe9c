// dvfmassprops.h: surface area, volume and centre of mass of a shape, from
// its tessellation.
//
// A closed solid's volume is the sum of the signed volumes of the
// tetrahedra its triangles span with a reference point (the centre of the
// shape's box, which keeps the sums small), and its centre of mass the
// volume-weighted mean of their centroids. Flat triangles stand in for
// curved surfaces; where the triangles carry vertex normals that turn
// along an edge, the surface between them was curved, and a correction
// for the bulge of a circular arc over the edge is added to area and
// volume, so that a coarse tessellation of a cylinder measures close to
// the cylinder.
//
// Solid bodies (kind 1) give area, volume and centre. When there is no
// solid body, or it has no area, and the area was not known before, the
// surface bodies (kind 0) give the area alone. Only levels of detail at
// distance 0 (the finest, as read) are measured.
#pragma once

#include <cstdint>

struct dvfShape;
struct dotPolyform;
struct dotTriangle;

// What the recipe asks ("massPropCalcForce", default 0: keep values the
// file gave; "massPropCalcUseNormals", default 1).
struct dvfMassPropOptions {
  bool force = false;
  bool useNormals = true;
};

// The working sums of one computation.
struct dvfMassSum {
  uint32_t flags;     // 0x1 area, 0x2 volume, 0x4 centre, 0x8 use vertex normals
  bool groupNormals;  // the current group's vertices carry normals
  double area, areaCorrection;
  double volume, volumeCorrection;
  double ref[3];
  double moments[3];
};

// Fills the shape's area, volume and centre that are not yet set (all with
// `force`); each is marked set when it came out positive. Returns 0.
int dvfShapeCalcMassProps(dvfShape* shape, const dvfMassPropOptions& options);
void dvfMassPropsAddPolyform(const dotPolyform* polyform, dvfMassSum* sum);
void dvfMassPropsAddTriangle(dvfMassSum* sum, const dotTriangle* triangle);
