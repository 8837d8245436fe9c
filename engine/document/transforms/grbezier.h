// grbezier.h: conversion of drawn objects into Bezier paths (type 8).
//
// Polylines, rectangles and polygons become one path of straight nodes;
// ellipses one path per run of touching segments, cut at multiples of the
// arc step; threads and half threads the ellipses and lines that draw them,
// converted in turn. The results are new objects linked into no list (or
// into their own result list); the source is left alone unless a function
// says it replaces it. Every function returns 0 or the first failing status
// (kErrMemory out of memory) and frees what it had built.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"

// The arc step in degrees (90 at start): ellipse arcs are cut at its
// multiples. It is rounded to whole degrees and kept within 1..90 (a cubic
// stays close to its arc only up to a quarter turn).
void BEZ_SetArcStep(double degrees);
double BEZ_ArcStep();

// out: the path, or list of paths, made; null for other types (status 0).
// When a result is made the object's sub-objects move to it.
int ConvertObjectToBezier(DocumentRecord* doc, GrObjectHandle obj, GrObjectHandle* out);
// Replaces the list: groups (converted inside) first in reverse order, then
// the conversions of the other members in order; members that do not
// convert are kept as they are.
int ConvertObjectListToBezier(DocumentRecord* doc, GrObjectHandle* listHead);
// Converts the list and bridges every further path into its first path,
// which then stands alone for the list: members that are no paths after the
// conversion (groups come first) are dropped. A list without a path stays
// as the conversion left it.
int ConvertListToCompoundPath(GrObjectHandle* listHead, DocumentRecord* doc);
// One path copy of an object (an ellipse arc closed into a path); null for
// types without an outline.
int ConvertObjectToPath(GrObjectHandle obj, GrObjectHandle* out, DocumentRecord* doc);

int PolylineToBezier(GrObjectHandle obj, GrObjectHandle* out);
int EllipseToBezier(GrObjectHandle obj, GrObjectHandle* outList);
int ThreadEllipse(GrObjectHandle obj, const ViewEntry* view, GrObjectHandle* out);
int ThreadToEllipses(GrObjectHandle obj, DocumentRecord* doc, GrObjectHandle* outList);
int HalfThreadToPaths(GrObjectHandle obj, DocumentRecord* doc, GrObjectHandle* outList);
int ThreadToBeziers(DocumentRecord* doc, GrObjectHandle obj, GrObjectHandle* outList);
int HalfThreadToBeziers(DocumentRecord* doc, GrObjectHandle obj, GrObjectHandle* outList);
