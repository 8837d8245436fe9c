// dglproperty.cpp: property values and lists (dglproperty.h).
#include "viz/viz_adapters/src/lodex/libdgl/dglproperty.h"

#include <cstdlib>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"

namespace {

// Makes typed values and keeps them in singly linked lists under interned names. A creator returns
// a value that its list later owns, and setting or freeing a property releases it with a plain
// free. That is enough because texts are interned and belong to the string table, which also lets
// copies share them.
dvfValue* NewValue(uint8_t kind) {
  auto* v = static_cast<dvfValue*>(dpgCalloc(1, sizeof(dvfValue)));
  v->kind = kind;
  return v;
}

}  // namespace

dvfValue* dvfValueCreateString(const char* text) {
  dvfValue* v = NewValue(DVF_VALUE_STRING);
  v->text = dpgStringGetCreate(text, true);
  return v;
}
dvfValue* dvfValueCreateSingle(float value) {
  dvfValue* v = NewValue(DVF_VALUE_SINGLE);
  v->single = value;
  return v;
}
dvfValue* dvfValueCreateDouble(double value) {
  dvfValue* v = NewValue(DVF_VALUE_DOUBLE);
  v->real = value;
  return v;
}
dvfValue* dvfValueCreateBool(uint8_t value) {
  dvfValue* v = NewValue(DVF_VALUE_BOOL);
  v->byte = value;
  return v;
}
dvfValue* dvfValueCreateShort(int16_t value) {
  dvfValue* v = NewValue(DVF_VALUE_SHORT);
  v->integer = value;
  return v;
}
dvfValue* dvfValueCreateInt(int32_t value) {
  dvfValue* v = NewValue(DVF_VALUE_INT);
  v->integer = value;
  return v;
}
dvfValue* dvfValueCreateByte(uint8_t value) {
  dvfValue* v = NewValue(DVF_VALUE_BYTE);
  v->byte = value;
  return v;
}

void dvfPropertyListSet(dvfProperty** list, const char* name, dvfValue* value) {
  // Interning first makes equal names the same pointer, so the search compares addresses. Names
  // already in the list must be interned too.
  const char* key = dpgStringGetCreate(name, true);
  for (dvfProperty* p = *list; p; p = p->next) {
    if (p->name != key) continue;
    // Setting the value a node already holds must not free it.
    if (p->value != value) free(p->value);
    p->value = value;
    return;
  }
  auto* p = static_cast<dvfProperty*>(dpgMalloc(sizeof(dvfProperty)));
  p->name = key;
  p->value = value;
  p->next = *list;
  *list = p;
}

void dvfPropertyListFree(dvfProperty* first) {
  while (first) {
    dvfProperty* next = first->next;
    free(first->value);
    free(first);
    first = next;
  }
}

void dvfPropertyListCopy(dvfProperty** destination, const dvfProperty* source) {
  // The old nodes go first, so the destination must be null or a valid list, and not the source
  // list itself.
  dvfPropertyListFree(*destination);
  *destination = nullptr;
  for (; source; source = source->next) {
    auto* p = static_cast<dvfProperty*>(dpgMalloc(sizeof(dvfProperty)));
    p->name = source->name;
    // A flat copy of the value is complete, since a text is just a pointer to an interned string.
    p->value = static_cast<dvfValue*>(dpgMalloc(sizeof(dvfValue)));
    *p->value = *source->value;
    p->next = *destination;
    *destination = p;
  }
}
