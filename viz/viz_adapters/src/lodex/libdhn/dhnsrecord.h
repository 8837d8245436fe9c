// dhnsrecord.h: the records of HNS assembly files, written once for both
// encodings.
//
// An HNS file is a tree of records: sections, components, instances, shape
// sources, viewables, views, appearances and properties. The binary form
// stores each as a tag of the container (dhntag.h) whose flag bits say which
// optional fields follow, the fields without names in a fixed order; the
// ascii form stores each as an element with one attribute per field. The
// table below gives, per record, its binary id, its element name and its
// fields (attribute name, kind, flag bit), so that the binary and ascii
// readers and writers differ only in how they take and give a field, and a
// record read from either form is the same dhnsRecord.
//
// Texts are kept as bytes (UTF-8). Numbers of a field are kept as doubles:
// every value the files store (varuints, f32, f64) is exact in a double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Record ids (the binary tag ids).
enum : uint16_t {
  DHNS_END = 0,
  DHNS_SECTION_SYMBOLS = 1,
  DHNS_SECTION_STRUCTURE = 2,
  DHNS_SECTION_PROPERTIES = 3,
  DHNS_COMPONENT = 32,
  DHNS_INSTANCE = 33,
  DHNS_PROXY = 34,
  DHNS_SHAPE_SOURCE = 35,
  DHNS_DRAWING_SOURCE = 36,
  DHNS_DOCUMENT_SOURCE = 37,
  DHNS_IMAGE_SOURCE = 38,
  DHNS_DATA_SOURCE = 39,
  DHNS_OLE_SOURCE = 40,
  DHNS_PROPERTY_COMPONENT_REF = 42,
  DHNS_PROPERTY = 43,
  DHNS_PROPERTY_INSTANCE_REF = 45,
  DHNS_APPEARANCE_TABLE = 46,
  DHNS_APPEARANCE = 47,
  DHNS_APPEARANCE_OVERRIDE = 48,
  DHNS_VIEW = 49,
  DHNS_ILLUSTRATION_SOURCE = 50,
  DHNS_MODEL_THUMBNAIL = 51,
  DHNS_MODEL_VIEW_STATE = 52,
  DHNS_MODEL_ALTERNATE_REP = 53,
  DHNS_MODEL_EXPLODE_STATE = 54,
  DHNS_MODEL_SECTION_CUT = 55,
  DHNS_MODEL_SEQUENCE = 56,
  DHNS_ECAD_SOURCE = 57,
  DHNS_DRAWING_SHEET = 58,
  DHNS_ILLUSTRATION3D_SOURCE = 59,
  DHNS_INSTANCE_APPEARANCE_OVERRIDE = 60,
};

// Field kinds.
enum : uint8_t {
  DHNS_FIELD_UINT = 1,     // varuint; ascii decimal
  DHNS_FIELD_UNIT,         // varuint; codes 1 and 2 carry an unused f32 in binary
  DHNS_FIELD_TEXT,         // symbol-coded text; ascii escaped text
  DHNS_FIELD_F32,          // `count` f32; ascii comma list
  DHNS_FIELD_F64,          // `count` f64; ascii comma list
  DHNS_FIELD_ROTATION,     // 9 values, f32 in 0202 files and f64 in 0301 files
  DHNS_FIELD_FLAG,         // no data; ascii "true"
  DHNS_FIELD_UNUSED_UINT,  // a varuint that is read and dropped (no attribute)
  DHNS_FIELD_TEXT_LIST,    // varuint count, then that many symbol-coded texts; ascii: the
                           // attribute repeated, as many times as the record's count says
  DHNS_FIELD_LIST_COUNT,   // ascii only: the number of the list's attributes that follow
};

// Ascii attribute and element names: the token ids of the text form.
enum : int {
  DHNS_A_TYPE = 38, DHNS_A_DESCRIPTION, DHNS_A_ID, DHNS_A_NAME, DHNS_A_RELATION, DHNS_A_VALUE,
  DHNS_A_COUNT, DHNS_A_INDEX, DHNS_A_INDEX_OFFSET, DHNS_A_TRANSLATION, DHNS_A_ORIENTATION,
  DHNS_A_FILE_NAME, DHNS_A_MAP_FILE_NAME, DHNS_A_VLT_INFO, DHNS_A_BBOX, DHNS_A_BASE_COLOR,
  DHNS_A_AMBIENT_COLOR, DHNS_A_DIFFUSE_COLOR, DHNS_A_EMISSIVE_COLOR, DHNS_A_SPECULARITY,
  DHNS_A_OPACITY, DHNS_A_HIDE_CHILD, DHNS_A_HIDE_SELF, DHNS_A_NOT_CHILD, DHNS_A_NOT_SELF,
  DHNS_A_MODEL_LENGTH_UNIT, DHNS_A_DISPLAY_LENGTH_UNIT, DHNS_A_ECAD_TYPE, DHNS_A_PAPER_UNIT,
  DHNS_A_PAPER_TPYE, DHNS_A_PAPER_SIZE, DHNS_A_MODEL_MASS_UNIT = 69, DHNS_A_DISPLAY_MASS_UNIT = 70, DHNS_A_INSTANCE_COMPONENT_PATH = 71,
  DHNS_A_FACE_ID = 72, DHNS_A_DONOT_RECURSE = 73,
};
// Element ids of the text form that are not records.
enum : int { DHNS_E_HN_FILE = 33, DHNS_E_VERSION, DHNS_E_SECTION_INDEX, DHNS_E_INTERNAL_SECTION,
             DHNS_E_EXTERNAL_SECTION };

constexpr int kDhnsMaxFields = 8;

struct dhnsFieldDef {
  int attribute;   // ascii attribute id (0: none)
  uint8_t kind;    // DHNS_FIELD_*
  uint8_t count;   // numbers of F32/F64 fields
  uint32_t flag;   // the flag bit that says it is present; 0 always present
};
// In place of a flag bit: the field is there when the record's first field
// is 1 (a sheet's own paper size follows its paper type 1).
constexpr uint32_t kDhnsWhenFirstIsOne = 0x80000000u;

struct dhnsRecordDef {
  uint16_t id;
  int element;     // ascii element id
  const char* name;
  dhnsFieldDef fields[kDhnsMaxFields];
};

// The definition of a record id (properties and sections included), or null.
const dhnsRecordDef* dhnsRecordFind(uint16_t id);
// The definition of an ascii element id, or null.
const dhnsRecordDef* dhnsRecordFindElement(int element);
// Whether a record may stand inside a record of `parent`: a drawing sheet
// only inside its drawing; the others wherever the readers take them.
bool dhnsRecordFitsIn(uint16_t parent, uint16_t child);
// The token table of the text form (ids 1-73, ends with an empty entry).
struct dxmlToken;
dxmlToken* dhnsTokenTable();

struct dhnsValue {
  bool present = false;
  std::string text;
  std::vector<double> numbers;  // UINT, UNIT, LIST_COUNT: one; F32/F64/ROTATION: count
  std::vector<std::string> list;  // TEXT_LIST
};

struct dhnsRecord {
  uint16_t id = 0;
  uint32_t flags = 0;              // the binary flag word (set from attributes in ascii)
  dhnsValue fields[kDhnsMaxFields];
  // Properties: the value as text and its type (0 text; others from binary).
  std::vector<dhnsRecord> children;
  long at = 0;                     // byte offset or line, for messages
};

// A whole file: the section names of the index and the section records.
struct dhnsDocument {
  int version = 301;               // 202 or 301 (the magic's or the root's digits)
  std::vector<dhnsRecord> sections;  // section records, their children the content
  std::vector<std::string> names;    // index names, by section
};

// ---- the two encodings ------------------------------------------------------------

// Reads the records of a binary HNS file (header, index, sections; symbols
// resolved). False with a numbered error when the file is broken; `skipProperties`
// leaves properties sections unread.
bool dhnsBinaryParse(const uint8_t* bytes, size_t size, const char* path, bool skipProperties,
                     dhnsDocument* doc);
// The binary file of a document: texts used twice or more (longer than two
// bytes) go to a symbol section, the others inline.
bool dhnsBinaryBuild(const dhnsDocument& doc, std::vector<uint8_t>* out);
// Reads an ascii HNS file through the XML-like tokenizer. False with a
// numbered error when it cannot be read; unknown elements and attributes
// are reported and skipped.
bool dhnsAsciiParse(const char* path, bool skipProperties, dhnsDocument* doc);
// The ascii text of a document.
std::string dhnsAsciiBuild(const dhnsDocument& doc);
