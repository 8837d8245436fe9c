// dhnswrite.h: the HNS assembly writer, binary and ascii.
//
// The conversion's tree below its root is turned into the records of
// dhnsrecord.h and written in either encoding, so both forms of one tree
// carry the same records. Components are written children first, each one
// once however often it is instanced, and the root last: every instance
// names a component written before it. The appearances the instances use
// go to the appearance table; node attributes to the default properties
// section, property sets to a section named after the set.
#pragma once

#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdhn/dhnsrecord.h"

struct dvfFile;

// The records of the conversion's tree. `version` 202 stores rotations as
// f32, 301 as f64. False (error 11193) for a component without a name.
bool dhnswDocument(const dvfFile* conversion, int version, dhnsDocument* doc);
// Writes the conversion's tree to `path` in the binary (`ascii` false) or
// ascii form: 1 written, 0 failed.
int dhnswFileWrite(const dvfFile* conversion, const char* path, int version, bool ascii);
