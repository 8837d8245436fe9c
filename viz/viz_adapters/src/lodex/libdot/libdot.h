// libdot.h: the mesh library: the octree mesh model (dotmodel.h, with the
// checker of its invariants), strips and fans, queries and copies, joining
// and insertion, welding, vertex normals, polygon triangulation, convex
// hulls, clean-up, edge collapse and decimation, group optimisation, and
// markup text stroked with the built-in fonts.
//
// One include for a program or library that uses it; the library's own
// sources include the headers they need.
#pragma once

#include "viz/viz_adapters/src/lodex/libdot/dotbound.h"
#include "viz/viz_adapters/src/lodex/libdot/dotcheck.h"
#include "viz/viz_adapters/src/lodex/libdot/dotclean.h"
#include "viz/viz_adapters/src/lodex/libdot/dotdecimmesh.h"
#include "viz/viz_adapters/src/lodex/libdot/dotfan.h"
#include "viz/viz_adapters/src/lodex/libdot/dothull.h"
#include "viz/viz_adapters/src/lodex/libdot/dotjoin.h"
#include "viz/viz_adapters/src/lodex/libdot/dotkeyheap.h"
#include "viz/viz_adapters/src/lodex/libdot/dotlist.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotnormals.h"
#include "viz/viz_adapters/src/lodex/libdot/dotoptimise.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpointindex.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpointqueue.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpolygon.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotreduce.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdot/dottext.h"
#include "viz/viz_adapters/src/lodex/libdot/dotweld.h"
