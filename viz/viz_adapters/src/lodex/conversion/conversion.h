// conversion.h: the conversion stage: a conversion set up from its recipe
// (sources, output selection, output names and the alternative files of a
// job), the registry of writers and the formats they write, the writing
// stage that drives the writers a recipe selects, and the output files
// they all write through.
//
// One include for a program or library that uses it; the library's own
// sources include the headers they need.
#pragma once

#include "viz/viz_adapters/src/lodex/conversion/dvconfiles.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfaltfiles.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfconvert.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfcopy.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfflatten.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfformats.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfnames.h"
#include "viz/viz_adapters/src/lodex/conversion/dvforder.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfoututil.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfselect.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwrite.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
