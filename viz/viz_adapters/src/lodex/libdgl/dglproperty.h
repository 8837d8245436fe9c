// dglproperty.h: named values of markups (and of the scene records that
// keep typed properties beside their attribute lists).
//
// A property list is a singly linked list of nodes, each an interned name
// with an owned typed value: a text (interned), a single or double
// precision number, a byte, a flag or a 32-bit integer. Markups carry one
// (dglmarkup.h) and copy and free it with themselves, which is why the
// lists live here, below the scene model.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"

enum : uint8_t {
  DVF_VALUE_STRING = 0,
  DVF_VALUE_SINGLE = 1,
  DVF_VALUE_DOUBLE = 2,
  DVF_VALUE_BOOL = 3,
  DVF_VALUE_SHORT = 4,  // a 16-bit integer, kept in `integer`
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
dvfValue* dvfValueCreateShort(int16_t value);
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
