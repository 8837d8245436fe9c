// dol6attr.h: the metadata records of OL v6-v8 files: attribute
// definitions with their value lists, the layer rule and visibility, the
// attribute uses and properties that bodies, faces, edges, lists, markups,
// datums and features carry, and the feature tree.
//
// Attribute definitions live in section 0 and are numbered in file order;
// a use names a definition by number and its values by their numbers in
// the definition's list, so every number is checked against the table
// before it is used and a wrong one fails the record.
#pragma once

#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"

struct dol6Reader;

// attribute: a name (a symbol) and its value texts, appended to the
// reader's table. The one named "!hnType" becomes the type attribute.
int dol6ReadAttribute(dol6Reader* r);
// attributeRule: the conversion's layer mode for the indexed attribute.
int dol6ReadAttributeRule(dol6Reader* r);
// attributeVisibility: for the "Layer" attribute, each value shown (0) is
// added to the conversion's layer list and each hidden one taken out;
// other attributes are read and have no effect.
int dol6ReadAttributeVisibility(dol6Reader* r);
// attributeUse: the list's entry for the indexed attribute is cleared and
// takes the indexed values. 0 or -1 (an index out of range fails).
int dol6ReadAttributeUse(dol6Reader* r, dvfAttributeList* list);
// property: a named value of one of seven types set in the list. An
// unknown type warns and fails.
int dol6ReadProperty(dol6Reader* r, dvfProperty** list);
// feature: appended to the shape's features, its sub-features below it.
// Read only when an annotation output is wanted, else skipped silently.
int dol6ReadFeature(dol6Reader* r);
