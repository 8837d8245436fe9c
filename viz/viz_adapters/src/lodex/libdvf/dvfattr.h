// dvfattr.h: layers over the attribute lists of dglattrlist.h (with the
// property lists of dglproperty.h).
//
// Layers are ordinary attributes: the values of "Layer" are the layers an
// object lies on. The conversion's layer list and mode decide which objects
// are hidden: dropped when a shape is read, skipped when the 3D import hands
// geometry to the engine. Two reserved attributes, "!hnId" and "!hnSId",
// carry the identifiers the writers keep.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglattrlist.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglproperty.h"

struct dvfFile;

// ---- layers -----------------------------------------------------------------

// True when the object with these attributes is hidden by the conversion's
// layer list: never with an empty list or without a "Layer" attribute;
// mode 1: when the attribute has no values or all of them are listed; any
// other mode: when at least one value is listed.
bool dvfLayerHidden(const dvfAttributeList* attributes, const dvfFile* conversion, int mode);
// Appends the (interned) layer name unless listed; with `remove` takes it
// out, freeing the array when the last name goes.
void dvfFileLayerListSet(dvfFile* conversion, const char* layer, bool remove);
// True when the name is not in the layer list (always for an empty list).
bool dvfFileLayerNotListed(const dvfFile* conversion, const char* layer);
// Frees the faces, curve lists and markups of the node's shape that the
// layer list hides (dvfLayerHidden over their own attributes), with the
// conversion's layer mode, or `defaultMode` while that is not set. Nothing
// happens with an empty layer list.
struct dvfAssembly;
void dvfShapeRemoveHiddenLayers(dvfFile* conversion, dvfAssembly* node, int defaultMode);
