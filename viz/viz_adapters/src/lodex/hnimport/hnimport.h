// hnimport.h: the import path behind the library's entry points: a file
// read into a conversion and walked to the engine's callbacks, and a host
// context of its own for programs that import without the engine.
//
// One include for a program or library that uses it; the library's own
// sources include the headers they need.
#pragma once

#include "viz/viz_adapters/src/lodex/hnimport/hnihost.h"
#include "viz/viz_adapters/src/lodex/hnimport/hnilodex.h"
