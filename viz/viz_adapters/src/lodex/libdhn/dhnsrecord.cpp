// dhnsrecord.cpp: the HNS record table (see dhnsrecord.h).
#include "viz/viz_adapters/src/lodex/libdhn/dhnsrecord.h"

#include "viz/viz_adapters/src/lodex/framework/dxml/dxmltoken.h"

namespace {

// Short names for the field kinds, so that a table row reads as attribute, kind, count, flag bit.
// For example {DHNS_A_TRANSLATION, D, 3, 2} is three f64 values that are there when bit 2 of the
// flag word is set. The third number counts values only for the F32, F64 and rotation kinds and is
// 0 for the others. Several kinds share a C type, so a wrong letter still compiles and only shows
// up as misread data.
constexpr uint8_t U = DHNS_FIELD_UINT, UNIT = DHNS_FIELD_UNIT, T = DHNS_FIELD_TEXT, F = DHNS_FIELD_F32,
                  D = DHNS_FIELD_F64, R = DHNS_FIELD_ROTATION, FLAG = DHNS_FIELD_FLAG,
                  X = DHNS_FIELD_UNUSED_UINT, TL = DHNS_FIELD_TEXT_LIST, N = DHNS_FIELD_LIST_COUNT;

// The common fields of viewables: file name, [1] display name, [2] type.
#define DHNS_VIEWABLE                                                                   \
  {DHNS_A_FILE_NAME, T, 0, 0}, {DHNS_A_NAME, T, 0, 1}, { DHNS_A_TYPE, U, 0, 2 }

// Author state references: name, [1] file name, [2] index.
#define DHNS_AUTHOR_STATE \
  {DHNS_A_NAME, T, 0, 0}, {DHNS_A_FILE_NAME, T, 0, 1}, { DHNS_A_INDEX, U, 0, 2 }

// Each row holds binary id, element id, name and fields. The two ids are separate numberings: 32
// is DHNS_COMPONENT as a binary id but "property" as an element. Field order matters, because
// binary fields carry no names. A component with flag word 18 (2 + 16) holds its name, model
// length unit and display mass unit, in that order. The paper type must stay first in the drawing
// sheet, since kDhnsWhenFirstIsOne tests the first field. Unfilled slots are zeroed, and kind 0 is
// no field kind. The instance already uses all kDhnsMaxFields slots.
const dhnsRecordDef kRecords[] = {
    {DHNS_SECTION_SYMBOLS, 2, "section_symbols", {}},
    {DHNS_SECTION_STRUCTURE, 3, "section_structure", {}},
    {DHNS_SECTION_PROPERTIES, 4, "section_properties", {}},
    {DHNS_COMPONENT, 5, "component",
     {{DHNS_A_NAME, T, 0, 0}, {0, X, 0, 1}, {DHNS_A_MODEL_LENGTH_UNIT, UNIT, 0, 2},
      {DHNS_A_DISPLAY_LENGTH_UNIT, UNIT, 0, 4}, {DHNS_A_MODEL_MASS_UNIT, UNIT, 0, 8},
      {DHNS_A_DISPLAY_MASS_UNIT, UNIT, 0, 16}}},
    {DHNS_INSTANCE, 6, "component_instance",
     {{DHNS_A_INDEX, U, 0, 0}, {DHNS_A_RELATION, U, 0, 1}, {DHNS_A_TRANSLATION, D, 3, 2},
      {DHNS_A_ORIENTATION, R, 9, 4}, {DHNS_A_ID, T, 0, 8}, {DHNS_A_NAME, T, 0, 16},
      {DHNS_A_HIDE_SELF, FLAG, 0, 32}, {DHNS_A_HIDE_CHILD, FLAG, 0, 64}}},
    // A component kept in another file: its name and the file (".hns" added
    // to a plain name), or a URL with a map file; type and vault
    // information are kept, not used.
    {DHNS_PROXY, 7, "component_proxy",
     {{DHNS_A_NAME, T, 0, 0}, {DHNS_A_FILE_NAME, T, 0, 0}, {DHNS_A_TYPE, U, 0, 1},
      {DHNS_A_MAP_FILE_NAME, T, 0, 2}, {DHNS_A_VLT_INFO, T, 0, 4}}},
    {DHNS_SHAPE_SOURCE, 8, "shape_source",
     {{DHNS_A_FILE_NAME, T, 0, 0}, {DHNS_A_BBOX, F, 6, 1}, {DHNS_A_INDEX, U, 0, 2}}},
    // Flags 4 and 8: the drawing's two flag bytes are set.
    {DHNS_DRAWING_SOURCE, 9, "drawing_source", {DHNS_VIEWABLE, {0, FLAG, 0, 4}, {0, FLAG, 0, 8}}},
    {DHNS_DRAWING_SHEET, 27, "drawing_sheet",
     {{DHNS_A_PAPER_TPYE, U, 0, 1}, {DHNS_A_PAPER_UNIT, U, 0, kDhnsWhenFirstIsOne},
      {DHNS_A_PAPER_SIZE, F, 2, kDhnsWhenFirstIsOne}, {DHNS_A_TYPE, U, 0, 2}, {DHNS_A_NAME, T, 0, 4}}},
    {DHNS_DOCUMENT_SOURCE, 10, "document_source", {DHNS_VIEWABLE}},
    {DHNS_IMAGE_SOURCE, 11, "image_source", {DHNS_VIEWABLE}},
    {DHNS_DATA_SOURCE, 12, "data_source", {DHNS_VIEWABLE}},
    {DHNS_OLE_SOURCE, 13, "ole_source", {DHNS_VIEWABLE}},
    {DHNS_ILLUSTRATION_SOURCE, 19, "illustration_source", {DHNS_VIEWABLE}},
    {DHNS_ILLUSTRATION3D_SOURCE, 28, "illustration3d_source", {DHNS_VIEWABLE}},
    {DHNS_ECAD_SOURCE, 26, "ecad_source", {DHNS_VIEWABLE, {DHNS_A_ECAD_TYPE, U, 0, 4}}},
    {DHNS_MODEL_THUMBNAIL, 20, "model_thumbnail", {{DHNS_A_FILE_NAME, T, 0, 0}, {DHNS_A_INDEX, U, 0, 1}}},
    {DHNS_MODEL_VIEW_STATE, 21, "model_view_state", {DHNS_AUTHOR_STATE}},
    {DHNS_MODEL_ALTERNATE_REP, 22, "model_alternate_rep", {DHNS_AUTHOR_STATE}},
    {DHNS_MODEL_EXPLODE_STATE, 23, "model_explode_state", {DHNS_AUTHOR_STATE}},
    {DHNS_MODEL_SECTION_CUT, 24, "model_section_cut", {DHNS_AUTHOR_STATE}},
    {DHNS_MODEL_SEQUENCE, 25, "model_sequence", {DHNS_AUTHOR_STATE}},
    {DHNS_VIEW, 18, "view", {{DHNS_A_NAME, T, 0, 0}, {DHNS_A_ORIENTATION, F, 4, 1}}},
    {DHNS_APPEARANCE_TABLE, 15, "appearance_table", {}},
    {DHNS_APPEARANCE, 16, "appearance",
     {{DHNS_A_BASE_COLOR, F, 3, 1}, {DHNS_A_AMBIENT_COLOR, F, 3, 2}, {DHNS_A_DIFFUSE_COLOR, F, 3, 4},
      {DHNS_A_EMISSIVE_COLOR, F, 3, 8}, {DHNS_A_SPECULARITY, F, 4, 16}, {DHNS_A_OPACITY, F, 1, 32}}},
    {DHNS_APPEARANCE_OVERRIDE, 17, "appearance_override",
     {{DHNS_A_INDEX, U, 0, 0}, {DHNS_A_NOT_SELF, FLAG, 0, 1}, {DHNS_A_NOT_CHILD, FLAG, 0, 2}}},
    // An appearance of a component for the instance at a path below it, or
    // for some of that instance's faces.
    {DHNS_INSTANCE_APPEARANCE_OVERRIDE, 29, "instance_appearance_override",
     {{DHNS_A_INDEX, U, 0, 0}, {DHNS_A_DONOT_RECURSE, FLAG, 0, 1}, {DHNS_A_INSTANCE_COMPONENT_PATH, T, 0, 2},
      {DHNS_A_COUNT, N, 0, 0}, {DHNS_A_FACE_ID, TL, 0, 4}}},
    {DHNS_PROPERTY_COMPONENT_REF, 30, "property_component_ref", {{DHNS_A_INDEX_OFFSET, U, 0, 1}}},
    {DHNS_PROPERTY_INSTANCE_REF, 31, "property_instance_ref", {{DHNS_A_INDEX_OFFSET, U, 0, 1}}},
    // The value's coding depends on the type in the flag word: the codecs
    // treat this record apart, the table gives its attributes.
    {DHNS_PROPERTY, 32, "property",
     {{DHNS_A_NAME, T, 0, 0}, {DHNS_A_VALUE, T, 0, 0}, {DHNS_A_TYPE, T, 0, 0}}},
};

#undef DHNS_VIEWABLE
#undef DHNS_AUTHOR_STATE

// The ids here must equal the DHNS_A_* and DHNS_E_* values and the element column of kRecords.
// Nothing checks this at compile time: those enums mostly count up from their first member, so a
// name inserted in the middle would shift the ones after it away from their tokens. Ids 1 and 14
// have no row in kRecords, so looking them up as records gives null. The last entry, with id 0 and
// a null name, ends the table and must stay last.
dxmlToken kTokens[] = {
    {1, "endtag", 0}, {2, "section_symbols", 0}, {3, "section_structure", 0},
    {4, "section_properties", 0}, {5, "component", 0}, {6, "component_instance", 0},
    {7, "component_proxy", 0}, {8, "shape_source", 0}, {9, "drawing_source", 0},
    {10, "document_source", 0}, {11, "image_source", 0}, {12, "data_source", 0},
    {13, "ole_source", 0}, {14, "structure_instance_ref", 0}, {15, "appearance_table", 0},
    {16, "appearance", 0}, {17, "appearance_override", 0}, {18, "view", 0},
    {19, "illustration_source", 0}, {20, "model_thumbnail", 0}, {21, "model_view_state", 0},
    {22, "model_alternate_rep", 0}, {23, "model_explode_state", 0}, {24, "model_section_cut", 0},
    {25, "model_sequence", 0}, {26, "ecad_source", 0}, {27, "drawing_sheet", 0},
    {28, "illustration3d_source", 0}, {29, "instance_appearance_override", 0},
    {30, "property_component_ref", 0}, {31, "property_instance_ref", 0}, {32, "property", 0},
    {33, "HN_FILE", 0}, {34, "version", 0}, {35, "section_index", 0}, {36, "internal_section", 0},
    {37, "external_section", 0}, {38, "type", 0}, {39, "description", 0}, {40, "id", 0},
    {41, "name", 0}, {42, "relation", 0}, {43, "value", 0}, {44, "count", 0}, {45, "index", 0},
    {46, "index_offset", 0}, {47, "translation", 0}, {48, "orientation", 0}, {49, "file_name", 0},
    {50, "map_file_name", 0}, {51, "vlt_info", 0}, {52, "bbox", 0}, {53, "base_color", 0},
    {54, "ambient_color", 0}, {55, "diffuse_color", 0}, {56, "emissive_color", 0},
    {57, "specularity", 0}, {58, "opacity", 0}, {59, "hide_child", 0}, {60, "hide_self", 0},
    {61, "not_child", 0}, {62, "not_self", 0}, {63, "model_length_unit", 0},
    {64, "display_length_unit", 0}, {65, "ecad_type", 0}, {66, "paper_unit", 0},
    {67, "paper_tpye", 0}, {68, "paper_size", 0}, {69, "model_mass_unit", 0},
    {70, "display_mass_unit", 0}, {71, "instance_component_path", 0}, {72, "face_id", 0},
    {73, "donot_recurse", 0}, {0, nullptr, 0},
};

}  // namespace

// The scan compares binary ids. DHNS_END has no row, so the end marker gives null just as an
// unknown id does, and callers must test for it. The result points into the constant table, so it
// stays valid for the whole run and must not be freed.
const dhnsRecordDef* dhnsRecordFind(uint16_t id) {
  for (const dhnsRecordDef& d : kRecords)
    if (d.id == id) return &d;
  return nullptr;
}

// Looks up the same rows by their second column, so element 9 finds the drawing source, whose
// binary id is 36. Attribute ids, and elements that are not records such as DHNS_E_HN_FILE, give
// null.
const dhnsRecordDef* dhnsRecordFindElement(int element) {
  for (const dhnsRecordDef& d : kRecords)
    if (d.element == element) return &d;
  return nullptr;
}

bool dhnsRecordFitsIn(uint16_t parent, uint16_t child) {
  // Comparing the two tests for equality accepts a pair when both hold or neither does. A sheet in
  // a drawing passes and so does a view in a component, while a sheet in a component or a view in
  // a drawing is refused. A drawing therefore takes no children other than sheets.
  return (child == DHNS_DRAWING_SHEET) == (parent == DHNS_DRAWING_SOURCE);
}

// Every caller gets the same writable array, not a copy, so a change made through the pointer is
// seen by all later users.
dxmlToken* dhnsTokenTable() { return kTokens; }
