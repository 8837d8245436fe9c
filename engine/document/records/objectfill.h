// objectfill.h: the fill operations on objects. Types 1-3, 5, 8 and 9 have
// a fill; for every other type these return 0 or false and change nothing.
#pragma once

#include <cstdint>

#include "engine/document/records/fillspec.h"
#include "engine/document/records/grobject.h"

// 0 without a fill.
int32_t GetObjectFillKind(GrObjectHandle obj);
// A shallow copy: the definition Handle stays the object's.
bool GetObjectFillSpec(GrObjectHandle obj, FillSpec* out);
// Clears the object's fill; with a fill, moves it in and re-initialises the
// source (the object now owns the definition).
void SetObjectFillSpec(GrObjectHandle obj, FillSpec* fill);
// Adds the offsets to both points of a fill that has them.
bool MoveObjectFill(GrObjectHandle obj, double dx, double dy, double dz);
// Both points through the matrix; kinds 2 and 4 also multiply their Matrix3
// by the matrix without its translation.
bool TransformObjectFill(const Matrix3* matrix, GrObjectHandle obj);
// Kinds 2 and 4: the Matrix4 times the matrix without translation, then
// both points.
bool TransformObjectFill3D(GrObjectHandle obj, const Matrix4* matrix);
