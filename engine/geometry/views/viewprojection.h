// viewprojection.h: objects of the drawing plane projected into an
// axonometric view through the current Matrix4 (z becomes 0): paths point by
// point, Bezier paths by their control points, text by its position and
// matrix, and ellipses refitted to the ellipse their projection is (or
// turned into a line when the projection is edge-on).
//
// PrepareObjectForProjection must run on an ellipse before it is projected:
// it merges each run of like arc segments into one segment carried by two
// conjugate points (the start and the point a quarter turn on) and its sweep.
#pragma once

#include "engine/document/records/grobject.h"
#include "engine/document/records/viewentry.h"

int PrepareObjectForProjection(GrObjectHandle obj);
// Projects obj in place. An ellipse that projects edge-on is marked deleted
// and a line object with its first segment's style takes its place at the
// front of *lines (kErrMemory without memory).
int ProjectObjectInView(GrObjectHandle* lines, GrObjectHandle obj, const ViewEntry* view);

// The 2-D linear transform that carries the unit x and y vectors to x and y
// (the reduction of a projected matrix); false, with the identity, when they
// are parallel or too short.
bool ReduceToMatrix3(const FloatPoint* x, const FloatPoint* y, Matrix3* out);
