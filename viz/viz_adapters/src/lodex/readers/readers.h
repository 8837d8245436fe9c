// readers.h: the readers of 3D files, one folder per format family: hn/
// the HNG shape and HNS assembly files, ol/ the OL shape files (version 5,
// and 6-8 with packages), bgf/ the BGF shape and BMF material files, ed/
// the ED v1 structure files. Each registers with the scene model's type
// dispatch.
//
// One include for a program or library that uses it; the library's own
// sources include the headers they need.
#pragma once

#include "viz/viz_adapters/src/lodex/readers/bgf/dbgfread.h"
#include "viz/viz_adapters/src/lodex/readers/ed/ded1read.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhnappearance.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhngread.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhnsread.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol5read.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6attr.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6fixup.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6geometry.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6idmap.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6polyform.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6read.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6shape.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6topology.h"
