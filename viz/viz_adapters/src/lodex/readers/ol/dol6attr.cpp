// dol6attr.cpp: attribute definitions and uses, properties and features.
#include "viz/viz_adapters/src/lodex/readers/ol/dol6attr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6read.h"

namespace {

// The reader's tables grow by this many entries at a time.
constexpr int kTableStep = 16;

// Reads one tagged int into out; a negative result means it failed, which is the test the callers
// here make.
int OL_Int(dol6Reader* r, int tag, int32_t* out) { return dol6ExpectRead(r, dol6Token(tag), 1, out, dol6ReadInts); }

// The attribute a record names: its index read and checked against the
// table (an index out of range is an unexpected record).
dol6Attribute* OL_AttributeAt(dol6Reader* r) {
  int32_t index;
  if (OL_Int(r, DOL6_TAG_ATTRIBUTE, &index) < 0) return nullptr;
  if (index < 0 || index >= r->attributeCount) {
    dol6Unexpected(r);
    return nullptr;
  }
  return &r->attributes[index];
}

// A value count bounded by what the record can hold: a binary value takes
// at least one byte, so a count past the record's length is refused before
// anything is allocated for it.
int OL_Count(dol6Reader* r, int32_t* n) {
  if (OL_Int(r, DOL6_TAG_VALUE_COUNT, n) < 0) return -1;
  // In a binary record of length 20 a count of 20 passes and 21 fails. ASCII text has no such
  // bound here, so callers must not size memory from the count alone.
  if (*n < 0 || (!r->ascii && *n > r->length)) return dol6Unexpected(r);
  return 0;
}

// Reads what is left of the record. The handler answers 1 to each tag, the same answer the feature
// reader gives for tags it does not take.
int OL_EndRecord(dol6Reader* r) {
  return dol6ReadChildren(r, [](int) { return 1; });
}

}  // namespace

int dol6ReadAttribute(dol6Reader* r) {
  if (dol6OpenRecord(r) < 0 || dol6ExpectKeyword(r, dol6Token(DOL6_TAG_NAME)) < 0 || dol6ReadString(r) < 0)
    return -1;
  // The name is taken out of r->text now because the value reads below go through the same buffer.
  dpgSymbol* symbol = dpgSymbolGetCreate(r->text, true);
  int32_t n;
  if (OL_Count(r, &n) < 0) return -1;
  // Grown as the values come, so a count the file does not hold fails at
  // its end instead of allocating it first.
  std::vector<const char*> read;
  for (int32_t i = 0; i < n; ++i) {
    if (dol6ExpectKeyword(r, dol6Token(DOL6_TAG_VALUE)) < 0 || dol6ReadString(r) < 0) return -1;
    read.push_back(dpgStringGetCreate(r->text, true));
  }
  const char** values = nullptr;
  if (!read.empty()) {
    values = static_cast<const char**>(dpgMalloc(sizeof(char*) * read.size()));
    std::copy(read.begin(), read.end(), values);
  }
  // The capacity is not stored but follows from the count: at 0 room is made for 16 entries, at 16
  // for 32, and at 17 to 31 nothing happens. This holds only while entries are added one at a
  // time. The table may move here, so a pointer from OL_AttributeAt must not be kept across this
  // call.
  if (r->attributeCount % kTableStep == 0)
    r->attributes = static_cast<dol6Attribute*>(
        dpgRealloc(r->attributes, sizeof(dol6Attribute) * static_cast<size_t>(r->attributeCount + kTableStep)));
  // n equals read.size() here, since each pass of the loop adds one value or returns. With no
  // values the array stays null and the count 0, so the index checks of later records refuse
  // before touching it.
  r->attributes[r->attributeCount++] = {symbol, n, values};
  if (symbol && symbol->name && strcmp(symbol->name, "!hnType") == 0) r->typeAttribute = symbol;
  return OL_EndRecord(r);
}

int dol6ReadAttributeRule(dol6Reader* r) {
  uint8_t value;
  // The attribute index is only checked. The mode goes to one field of the conversion whichever
  // attribute is named, so the last rule read wins.
  if (dol6OpenRecord(r) < 0 || !OL_AttributeAt(r) ||
      dol6ExpectRead(r, dol6Token(DOL6_TAG_VALUE), 1, &value, dol6ReadBytes) < 0)
    return -1;
  if (r->conversion) r->conversion->layerMode = value;
  return OL_EndRecord(r);
}

int dol6ReadAttributeVisibility(dol6Reader* r) {
  dol6Attribute* a;
  int32_t n;
  if (dol6OpenRecord(r) < 0 || !(a = OL_AttributeAt(r)) || OL_Count(r, &n) < 0) return -1;
  // Symbols are compared by pointer; the null test keeps an attribute without a symbol from
  // matching an unset layer symbol.
  const bool layer = a->symbol && a->symbol == dpgLayerSymbol;
  // Each of the n bytes is read even when it has no effect, so that the reader stays in step with
  // the file.
  for (int32_t i = 0; i < n; ++i) {
    uint8_t hidden;
    if (dol6ExpectRead(r, dol6Token(DOL6_TAG_VALUE), 1, &hidden, dol6ReadBytes) < 0) return -1;
    // Visibilities past the attribute's values name nothing.
    if (layer && r->conversion && i < a->valueCount) dvfFileLayerListSet(r->conversion, a->values[i], hidden != 0);
  }
  return OL_EndRecord(r);
}

int dol6ReadAttributeUse(dol6Reader* r, dvfAttributeList* list) {
  dol6Attribute* a;
  int32_t n;
  if (dol6OpenRecord(r) < 0 || !(a = OL_AttributeAt(r)) || OL_Count(r, &n) < 0) return -1;
  // Comes before the values, so a use with a count of 0 still touches the list's entry. If a later
  // index is bad, the values added before it stay in the list.
  dvfAttributeListGetCreate(list, a->symbol, 1);
  for (int32_t i = 0; i < n; ++i) {
    int32_t index;
    if (dol6ExpectRead(r, dol6Token(DOL6_TAG_VALUE), 1, &index, dol6ReadInts) < 0) return -1;
    // With 3 values the indices 0 to 2 pass. The check must precede a->values[index], as that
    // array is null for an attribute without values.
    if (index < 0 || index >= a->valueCount) {
      dpgWarning(1, "Attribute value index (%d) out of range (%d) in section %d\n", index, a->valueCount, r->section);
      return dol6Unexpected(r);
    }
    dvfAttributeListAddValue(list, a->symbol, a->values[index]);
  }
  return OL_EndRecord(r);
}

int dol6ReadProperty(dol6Reader* r, dvfProperty** list) {
  const char* name = nullptr;
  uint8_t type = 0;
  if (dol6OpenRecord(r) < 0 || dol6ReadSymbol(r, dol6Token(DOL6_TAG_NAME), &name) < 0 ||
      dol6ExpectRead(r, dol6Token(DOL6_TAG_FLAGS), 1, &type, dol6ReadBytes) < 0)
    return -1;
  dvfValue* value = nullptr;
  // The type byte decides how the value is read, so it must be known before the value can be.
  switch (type) {
    case 0: {
      const char* text = nullptr;
      if (dol6ReadSymbol(r, dol6Token(DOL6_TAG_VALUE), &text) < 0) return -1;
      // A null text becomes the empty string, so the property is kept.
      value = dvfValueCreateString(text ? text : dpgStringGetCreate("", true));
      break;
    }
    case 1: {
      float v;
      if (dol6ExpectRead(r, dol6Token(DOL6_TAG_VALUE), 1, &v, dol6ReadFloats) < 0) return -1;
      value = dvfValueCreateSingle(v);
      break;
    }
    case 2: {
      double v;
      if (dol6ExpectRead(r, dol6Token(DOL6_TAG_VALUE), 1, &v, dol6ReadDoubles) < 0) return -1;
      value = dvfValueCreateDouble(v);
      break;
    }
    case 3:
    case 6: {
      uint8_t v;
      if (dol6ExpectRead(r, dol6Token(DOL6_TAG_VALUE), 1, &v, dol6ReadBytes) < 0) return -1;
      // Both types are one byte in the file and differ only in the value made from it.
      value = type == 3 ? dvfValueCreateBool(v) : dvfValueCreateByte(v);
      break;
    }
    case 4: {
      int16_t v;
      if (dol6ExpectRead(r, dol6Token(DOL6_TAG_VALUE), 1, &v, dol6ReadShorts) < 0) return -1;
      value = dvfValueCreateShort(v);
      break;
    }
    case 5: {
      int32_t v;
      if (dol6ExpectRead(r, dol6Token(DOL6_TAG_VALUE), 1, &v, dol6ReadInts) < 0) return -1;
      value = dvfValueCreateInt(v);
      break;
    }
    default:
      dpgWarning(1, "Unknown Property Value type for [%s] = %d \n", name ? name : "", type);
      return -1;
  }
  // A property without a name has nothing to be found by.
  if (name) dvfPropertyListSet(list, name, value);
  else free(value);
  return OL_EndRecord(r);
}

namespace {

// Features nest in the file and each level is a call here, so a file
// cannot nest them deeper than this.
constexpr int kFeatureDepthMax = 64;

// Depth starts at 0 for a top feature, so 64 still passes and 65 is refused, before anything is
// created or read for that level.
int OL_ReadFeatureInto(dol6Reader* r, dvfFeature* parent, int depth) {
  if (depth > kFeatureDepthMax) {
    dpgWarning(1, "Features nested deeper than %d in section %d\n", kFeatureDepthMax, r->section);
    return dol6Unexpected(r);
  }
  // From here on failures are carried in status instead of returned, so that the one exit below
  // can free the feature.
  dvfFeature* f = dvfFeatureCreate();
  uint8_t type = 0;
  const char* id = nullptr;
  int status = dol6OpenRecord(r);
  if (status == 0) status = dol6ExpectRead(r, dol6Token(DOL6_TAG_TYPE), 1, &type, dol6ReadBytes);
  if (status == 0 && (status = dol6ExpectKeyword(r, dol6Token(DOL6_TAG_ID))) == 0) {
    int length = dol6ReadString(r);
    if (length < 0) status = -1;
    else if (length > 0) id = dpgStringGetCreate(r->text, true);
  }
  if (status == 0 && (status = dol6ExpectKeyword(r, dol6Token(DOL6_TAG_NAME))) == 0) {
    int length = dol6ReadString(r);
    if (length < 0) status = -1;
    else if (length > 0) dvfFeatureSetName(f, r->text);
  }
  if (status == 0) {
    f->type = type;
    if (id) dvfFeatureSetId(f, id);
    // A sub-feature gets f as its parent and one more level of depth; its failure comes back
    // through status and fails this feature too.
    status = dol6ReadChildren(r, [&](int t) {
      if (t == dol6Token(DOL6_TAG_ATTRIBUTE_USE)) return dol6ReadAttributeUse(r, &f->attributes);
      if (t == dol6Token(DOL6_TAG_FEATURE)) return OL_ReadFeatureInto(r, f, depth + 1);
      return 1;
    });
  }
  if (status < 0) {
    dvfFeatureFree(f);
    return -1;
  }
  // Linked only once its own children are read, so neither a parent nor the shape receives a
  // feature that failed.
  if (parent) dvfFeatureAddSubFeature(parent, f);
  else dvfShapeAddFeature(r->shape, f);
  return 0;
}

}  // namespace

int dol6ReadFeature(dol6Reader* r) {
  // A skipped feature is not looked into, so a bad attribute index inside it does not fail the
  // read.
  if (!dol6Wants(r, kDol6OutputAnnotPlanar | kDol6OutputAnnotFloat | kDol6OutputAnnotScreen))
    return dol6SkipTag(r, false);
  return OL_ReadFeatureInto(r, nullptr, 0);
}
