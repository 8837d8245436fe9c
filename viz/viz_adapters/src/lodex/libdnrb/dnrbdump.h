// dnrbdump.h: the NURBS part of the geometry dump, written to the log.
//
// Every line starts with `indent` blanks. Points are printed as stored
// (homogeneous, weight last) with 16 significant digits, so a dump shows
// exactly what a reader built.
#pragma once

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"

void dnrbCurveDump(const dnrbCurve* curve, int indent);
// The points run with the v index outside and the u index inside, and are
// labelled [u, v].
void dnrbSurfaceDump(const dnrbSurface* surface, int indent);
