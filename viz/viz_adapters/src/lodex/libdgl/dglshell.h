// dglshell.h: regions and shells, the two levels of list keeping between a
// body of the scene model and the boundary records.
//
// A region holds shells; a shell holds the faces, free wires (curve lists)
// and face-edge lists of one connected piece, with the markups and datums
// that go with it. The records live here, below the scene model that makes,
// copies and frees them (libdvf/dvfshape.h), because the kernel's boundary
// repairs keep a shell's edge list up to date as they split and add edges.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglmarkup.h"

struct dvfBody;
struct dglRegion;

struct dglShell {
  dglShell* next;
  dglRegion* region;
  dglFace* faces;             // owned, most recent first while reading
  dglCurveList* curveLists;   // owned, most recent first while reading
  dglEdgeList* edgeLists;     // owned, in order
  dglMarkup* markups;         // owned, in order
  dglDatumPoint* datumPoints; // owned, in order
  dglDatumAxis* datumAxes;    // owned, in order
  dglDatumCsys* datumCsys;    // owned, in order
  int32_t key;
};

struct dglRegion {
  dglRegion* next;
  dvfBody* body;
  dglShell* shells;  // owned
  int32_t key;
};

// The shell's first edge list, made and appended when the shell has none:
// where the edges of its faces are collected.
dglEdgeList* dglShellGetCreateEdgeList(dglShell* shell);
