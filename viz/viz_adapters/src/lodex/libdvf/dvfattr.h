// dvfattr.h: property values and lists, and layers, over the attribute
// lists of dglattrlist.h.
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

struct dvfFile;

// ---- property values and lists -----------------------------------------------

enum : uint8_t {
  DVF_VALUE_STRING = 0,
  DVF_VALUE_SINGLE = 1,
  DVF_VALUE_DOUBLE = 2,
  DVF_VALUE_BOOL = 3,
  DVF_VALUE_INT = 5,
  DVF_VALUE_BYTE = 6,
};

struct dvfValue {
  uint8_t kind;  // DVF_VALUE_*
  union {
    const char* text;  // interned
    float single;
    double real;
    uint8_t byte;
    int32_t integer;
  };
};

dvfValue* dvfValueCreateString(const char* text);
dvfValue* dvfValueCreateSingle(float value);
dvfValue* dvfValueCreateDouble(double value);
dvfValue* dvfValueCreateBool(uint8_t value);
dvfValue* dvfValueCreateInt(int32_t value);
dvfValue* dvfValueCreateByte(uint8_t value);

struct dvfProperty {
  dvfProperty* next;
  const char* name;  // interned
  dvfValue* value;   // owned
};

// The node of that name takes the value (the old one freed); a missing node
// is made and put at the front.
void dvfPropertyListSet(dvfProperty** list, const char* name, dvfValue* value);
void dvfPropertyListFree(dvfProperty* first);
// Replaces the destination's nodes by copies of the source's, each put at
// the front (so the copy is in reverse order).
void dvfPropertyListCopy(dvfProperty** destination, const dvfProperty* source);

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
