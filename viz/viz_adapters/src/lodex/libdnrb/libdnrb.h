// libdnrb.h: the NURBS library: knot vectors, basis functions, the small
// solvers, B-spline and rational curves and surfaces with their
// operations, primitives, placement, point inversion and fitting.
//
// One include for a program or library that uses it; the library's own
// sources include the headers they need.
#pragma once

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbdump.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbfind.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbfit.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbgrid.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbplace.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbprimitive.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbvec.h"
