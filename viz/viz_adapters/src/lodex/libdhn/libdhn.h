// libdhn.h: the tagged binary container of the HNG shape files and binary
// HNS assembly files, and the record table both HNS encodings share.
//
// One include for a program or library that uses it; the library's own
// sources include the headers they need.
#pragma once

#include "viz/viz_adapters/src/lodex/libdhn/dhnsrecord.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"
