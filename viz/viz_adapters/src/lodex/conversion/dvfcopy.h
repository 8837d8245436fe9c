// dvfcopy.h: copies of a conversion and the attributes it registers.
#pragma once

struct dvfFile;

// A new conversion with copies of the recipe, texts, flags, skip list,
// writer registers, counters, layer and geometric settings, registered
// attributes and source records (each source and its copy name each other
// as counterparts), and a copy of the appearance file linked to the
// original's. The model is not copied: the copy starts with an empty root.
dvfFile* dvfFileClone(const dvfFile* conversion);
// The index of the attribute among the conversion's registered ones,
// registering it (with its "attrFlag" and "attrIcon" values under the
// recipe's adapter node) when it is new.
int dvfFileRegisterAttribute(dvfFile* conversion, const char* name);
