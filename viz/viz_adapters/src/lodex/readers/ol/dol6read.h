// dol6read.h: the container of OL shape files of versions 6, 7 and 8.
//
// An OL file carries one shape. Its first ten bytes say the version
// ("ZEK-OL0n", versions 7 and 8 also "ZEK+OL0n"), the encoding ('B' binary,
// 'A' ascii) and, for binary files, the byte order ('B' big-endian, any
// other byte little-endian). Then comes a header record with a directory of
// up to five sections, each section a record whose children are the shape's
// records.
//
// Both encodings carry the same records, so the record readers are written
// once against the primitives below and never look at the encoding:
// - binary: a tag word (bits 0-23 the tag id, bit 24 "has children, closed
//   by an end record") and a byte length, then the fields packed in a fixed
//   order without tags of their own;
// - ascii: keyword "{" fields children "}", each field its keyword and its
//   values in braces; the closing "}" stands for the end record.
// A token is the tag id plus 257 (the ascii keyword ids), so both encodings
// hand the record readers the same numbers; the end token is 257.
//
// A binary section may be a gzip stream that starts at its offset: the file
// layer finds it by its magic when the reader reopens the file there. A
// package file ("ZEK-PL01") holds several binary shape files back to back,
// each with section offsets relative to its own start.
//
// Every count, length and index read is checked before it is used: a
// negative length, a string longer than the text buffer, a symbol index
// past the table or an enumeration value past its list fails the read
// instead of reading or writing outside a buffer.
//
// Failures are numbered errors of level 1 (11122-11125, 11136-11139,
// 11227-11230) and a -1 result; warnings of level 1 report skipped records.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/readers/ol/dol6idmap.h"

struct dfuFile;
struct dvfFile;
struct dvfAssembly;
struct dvfShape;
struct dappMaterial;
struct dappTexture;
struct dappAppearance;

// The first token of the tag ids: an ascii keyword's id is its tag id plus
// this, and the binary reader adds it to the tag id.
constexpr int kDol6TokenBase = 257;
// The highest tag id.
constexpr int kDol6TagMax = 211;

// Tag ids the container itself reads.
enum : int {
  DOL6_TAG_END = 0,
  DOL6_TAG_HEADER = 1,
  DOL6_TAG_SECTION = 2,
  DOL6_TAG_MATERIAL = 5,
  DOL6_TAG_TEXTURE = 6,
  DOL6_TAG_APPEARANCE = 7,
  DOL6_TAG_BODY = 8,
  DOL6_TAG_MASS_PROPERTY = 9,
  DOL6_TAG_ATTRIBUTE_USE = 10,
  DOL6_TAG_REGION = 11,
  DOL6_TAG_POLYFORM = 22,
  DOL6_TAG_LOD = 23,
  DOL6_TAG_MESH = 24,
  DOL6_TAG_TRIFAN = 25,
  DOL6_TAG_TRISTRIP = 26,
  DOL6_TAG_TRIANGLE = 27,
  DOL6_TAG_POLYLINE = 28,
  DOL6_TAG_LINE = 29,
  DOL6_TAG_POINT = 40,
  DOL6_TAG_AMBIENT_COLOR = 51,
  DOL6_TAG_CENTER_OF_MASS = 60,
  DOL6_TAG_CENTER_OF_MASS_SET = 61,
  DOL6_TAG_APPEARANCE_LOCK = 52,
  DOL6_TAG_BODY_TYPE = 57,
  DOL6_TAG_BOUNDING_BOX = 58,
  DOL6_TAG_BUMP_TEXTURE = 59,
  DOL6_TAG_CLAMP_U = 63,
  DOL6_TAG_CLAMP_V = 64,
  DOL6_TAG_DECAL_OFFSET = 78,
  DOL6_TAG_DENSITY = 80,
  DOL6_TAG_DENSITY_SET = 81,
  DOL6_TAG_DETAIL_MAP = 82,
  DOL6_TAG_DIFFUSE_COLOR = 83,
  DOL6_TAG_DIFFUSE_MODULATE = 84,
  DOL6_TAG_DIFFUSE_TEXTURE = 85,
  DOL6_TAG_EMISSIVE_COLOR = 90,
  DOL6_TAG_ENVIRONMENT_TEXTURE = 92,
  DOL6_TAG_FLAGS = 94,
  DOL6_TAG_IMAGE_MAP = 96,
  DOL6_TAG_INERTIA_TENSOR = 97,
  DOL6_TAG_INERTIA_TENSOR_SET = 98,
  DOL6_TAG_MAGNIFY = 107,
  DOL6_TAG_MASS = 114,
  DOL6_TAG_MASS_SET = 115,
  DOL6_TAG_MATERIAL_NAME = 116,
  DOL6_TAG_MATRIX = 117,
  DOL6_TAG_MATRIX_SET = 118,
  DOL6_TAG_MINIFY = 119,
  DOL6_TAG_NAME = 123,
  DOL6_TAG_OPACITY = 128,
  DOL6_TAG_OPACITY_TEXTURE = 129,
  DOL6_TAG_REFERENCE = 145,
  DOL6_TAG_REFERENCE_SET = 146,
  DOL6_TAG_REGION_COUNT = 147,
  DOL6_TAG_RENDER_PLANE = 148,
  DOL6_TAG_SECTION_COUNT = 154,
  DOL6_TAG_SECTION_NUMBER = 155,
  DOL6_TAG_SPECULAR_COLOR = 156,
  DOL6_TAG_SPECULAR_POWER = 157,
  DOL6_TAG_SURFACE_AREA = 160,
  DOL6_TAG_SURFACE_AREA_SET = 161,
  DOL6_TAG_SWITCH_IN = 164,
  DOL6_TAG_SWITCH_OUT = 165,
  DOL6_TAG_TRANSITION = 168,
  DOL6_TAG_VALUE_COUNT = 171,
  DOL6_TAG_VERTEX = 172,
  DOL6_TAG_VERTEX_COUNT = 173,
  DOL6_TAG_VERTEX_TYPE = 174,
  DOL6_TAG_VOLUME = 175,
  DOL6_TAG_VOLUME_SET = 176,
  DOL6_TAG_ATTRIBUTE = 3,
  DOL6_TAG_ATTRIBUTE_VISIBILITY = 4,
  DOL6_TAG_SHELL = 12,
  DOL6_TAG_FACE = 13,
  DOL6_TAG_CURVE_LIST = 14,
  DOL6_TAG_WIREFRAME = 15,
  DOL6_TAG_LOOP = 16,
  DOL6_TAG_COEDGE = 17,
  DOL6_TAG_EDGE = 18,
  DOL6_TAG_SURFACE = 19,
  DOL6_TAG_CURVE = 20,
  DOL6_TAG_PSCURVE = 21,
  DOL6_TAG_NOTE = 32,
  DOL6_TAG_DIMENSION = 33,
  DOL6_TAG_TOLERANCE = 34,
  DOL6_TAG_SURFACE_FINISH = 35,
  DOL6_TAG_DATUM_FACE_LABEL = 36,
  DOL6_TAG_DATUM_CURVE_LABEL = 37,
  DOL6_TAG_LEADER_LINE = 38,
  DOL6_TAG_EDGE_LIST = 39,
  DOL6_TAG_GEOMPOINT = 41,
  DOL6_TAG_ATTRIBUTE_RULE = 43,
  DOL6_TAG_FEATURE = 44,
  DOL6_TAG_DATUM_POINT = 45,
  DOL6_TAG_DATUM_AXIS = 46,
  DOL6_TAG_DATUM_CSYS = 47,
  DOL6_TAG_DATUM_POINT_LABEL = 48,
  DOL6_TAG_DATUM_AXIS_LABEL = 49,
  DOL6_TAG_DATUM_CSYS_LABEL = 50,
  DOL6_TAG_AXIS = 53,
  DOL6_TAG_AXIS_X = 54,
  DOL6_TAG_AXIS_Y = 55,
  DOL6_TAG_AXIS_Z = 56,
  DOL6_TAG_CIRCLE = 62,
  DOL6_TAG_COLOR = 65,
  DOL6_TAG_COMPOSITE = 66,
  DOL6_TAG_CONE = 67,
  DOL6_TAG_CONTROL_POINT = 68,
  DOL6_TAG_CONTROL_POINT_COUNT = 69,
  DOL6_TAG_CONTROL_POINT_COUNT_U = 70,
  DOL6_TAG_CONTROL_POINT_COUNT_V = 71,
  DOL6_TAG_CURVE1 = 72,
  DOL6_TAG_CURVE2 = 73,
  DOL6_TAG_CURVE_COUNT = 74,
  DOL6_TAG_CURVE_FLAG = 75,
  DOL6_TAG_CURVE_RANGE = 76,
  DOL6_TAG_CYLINDER = 77,
  DOL6_TAG_DEGENERATE = 79,
  DOL6_TAG_DIRECTION = 86,
  DOL6_TAG_EDGE_COUNT = 87,
  DOL6_TAG_EDGE_SENSE = 88,
  DOL6_TAG_ELLIPSE = 89,
  DOL6_TAG_END_ARROW_STYLE = 91,
  DOL6_TAG_EXTRUDE = 93,
  DOL6_TAG_ID = 95,
  DOL6_TAG_KNOT = 99,
  DOL6_TAG_KNOT_COUNT = 100,
  DOL6_TAG_KNOT_COUNT_U = 101,
  DOL6_TAG_KNOT_COUNT_V = 102,
  DOL6_TAG_KNOT_U = 103,
  DOL6_TAG_KNOT_V = 104,
  DOL6_TAG_LINE_STYLE = 105,
  DOL6_TAG_LOOP_COUNT = 106,
  DOL6_TAG_MAJOR_AXIS_X = 108,
  DOL6_TAG_MAPPING = 111,
  DOL6_TAG_MAPPING_U = 112,
  DOL6_TAG_MAPPING_V = 113,
  DOL6_TAG_MINOR_AXIS_X = 120,
  DOL6_TAG_NONE = 124,
  DOL6_TAG_NURB = 126,
  DOL6_TAG_OFFSET = 127,
  DOL6_TAG_ORDER = 130,
  DOL6_TAG_ORDER_U = 131,
  DOL6_TAG_ORDER_V = 132,
  DOL6_TAG_OUTER_LOOP = 133,
  DOL6_TAG_PLACEMENT = 134,
  DOL6_TAG_PLANE = 135,
  DOL6_TAG_POINT_COUNT = 136,
  DOL6_TAG_POINT_STYLE = 137,
  DOL6_TAG_PRIMARY = 138,
  DOL6_TAG_PRIMARY_PSCURVE = 139,
  DOL6_TAG_PSCURVE_COUNT = 140,
  DOL6_TAG_RANGE = 141,
  DOL6_TAG_RANGE_U = 142,
  DOL6_TAG_RANGE_V = 143,
  DOL6_TAG_RATIONAL = 144,
  DOL6_TAG_REVOLVE = 149,
  DOL6_TAG_RULED = 150,
  DOL6_TAG_SCALE_Z = 151,
  DOL6_TAG_SECONDARY = 152,
  DOL6_TAG_SECONDARY_PSCURVE = 153,
  DOL6_TAG_SPHERE = 158,
  DOL6_TAG_START_ARROW_STYLE = 159,
  DOL6_TAG_SURFACE_FLAG = 162,
  DOL6_TAG_SURFACE_SENSE = 163,
  DOL6_TAG_TEXT = 166,
  DOL6_TAG_TORUS = 167,
  DOL6_TAG_TYPE = 169,
  DOL6_TAG_VALUE = 170,
  DOL6_TAG_WEIGHT = 177,
  DOL6_TAG_WIREFRAME_COUNT = 178,
  DOL6_TAG_DRAW_TYPE = 185,
  DOL6_TAG_MASS_PROPERTY_DOUBLE = 200,
  DOL6_TAG_CURVE_RANGE_DOUBLE = 201,
  DOL6_TAG_DATUM_POINT_DOUBLE = 202,
  DOL6_TAG_DATUM_AXIS_DOUBLE = 203,
  DOL6_TAG_DATUM_CSYS_DOUBLE = 204,
  DOL6_TAG_SHAPE_TOLERANCES = 205,
  DOL6_TAG_MODEL_TOLERANCE = 206,  // then the other three tolerances in order
  DOL6_TAG_PROPERTY = 210,
  DOL6_TAG_SYMBOLS = 211,
};

// Output keys the reader tests: bits of the conversion's output word. A
// conversion that never said what it outputs (a viewer opening the file)
// takes everything.
constexpr uint32_t kDol6OutputAnalytical = 0x20;
constexpr uint32_t kDol6OutputTessellation = 0x40;
constexpr uint32_t kDol6OutputWireframe = 0x100000;
constexpr uint32_t kDol6OutputCurve = 0x200000;
constexpr uint32_t kDol6OutputDatumPoint = 0x4000000;
constexpr uint32_t kDol6OutputDatumAxis = 0x8000000;
constexpr uint32_t kDol6OutputDatumCsys = 0x10000000;
constexpr uint32_t kDol6OutputAnnotPlanar = 0x20000000;
constexpr uint32_t kDol6OutputAnnotFloat = 0x40000000;
constexpr uint32_t kDol6OutputAnnotScreen = 0x80000000;

// One attribute definition of section 0: its symbol and its value texts.
struct dol6Attribute {
  struct dpgSymbol* symbol;
  int32_t valueCount;
  const char** values;  // interned texts; the array is the reader's
};

// The token of a tag id.
constexpr int dol6Token(int tag) { return tag + kDol6TokenBase; }
constexpr int kDol6EndToken = kDol6TokenBase;

// The keyword of a tag id, or null for ids without one (42, 125, 179) and
// ids outside 0-211.
const char* dol6TagKeyword(int tag);

// Size of the reader's text buffer, terminating zero included.
constexpr int kDol6TextMax = 8192;
// The directory holds sections 0-4; higher numbers are ignored.
constexpr int kDol6SectionCount = 5;
// Bit 24 of a tag word (children follow) and of a section's kind word
// (the section is compressed).
constexpr uint32_t kDol6ChildrenBit = 0x1000000u;
constexpr uint32_t kDol6CompressedBit = 0x1000000u;

// The kinds of numbered objects, one id map and one running number each.
enum dol6IdKind : int {
  DOL6_ID_REGION,
  DOL6_ID_WIREFRAME,
  DOL6_ID_LOOP,
  DOL6_ID_EDGE,
  DOL6_ID_SURFACE,
  DOL6_ID_CURVE,
  DOL6_ID_PSCURVE,
  DOL6_ID_KINDS
};

// Reference words of the surface map carry the face's surface sense in this
// bit, above every token and composite form.
constexpr int kDol6SenseBit = 0x40000000;
// A face's datum kind: what its layer says it is.
constexpr uint8_t kDol6FaceDatum = 1;
constexpr uint8_t kDol6FaceCosmetic = 2;

struct dol6Section {
  bool present;
  uint32_t kind;   // bits 0-23 the section number, bit 24 compressed
  int32_t offset;  // from the start of the shape file (binary only)
};

// The working record of one read: zero it, open through dol6ReaderOpen or
// dol6PackageReaderOpen, and free with dol6ReaderFree on every way out.
struct dol6Reader {
  dvfFile* conversion;
  dvfAssembly* node;
  dfuFile* file;
  dvfShape* shape;  // the node's shape, made at open
  int version;      // 6, 7 or 8
  bool ascii;
  long base;        // start of the shape file within a package, else 0

  int token;          // the current token (-1 when none could be read)
  uint32_t tagWord;   // binary: the current tag word
  int32_t length;     // binary: its data length
  long dataStart;     // binary: where its data start

  int section;  // the section being read, -1 before the first
  dol6Section sections[kDol6SectionCount];

  // Objects of each kind are numbered in the order read, across sections.
  dol6IdMap maps[DOL6_ID_KINDS];
  int32_t nextIndex[DOL6_ID_KINDS];

  char text[kDol6TextMax];  // the last string or inline symbol read
  int symbolCount;
  const char** symbols;     // owned array of interned texts

  bool wideReals;  // "real" fields are 64-bit (else 32-bit)

  // Section 0's tables, numbered in file order; later records index them.
  // The records belong to the conversion's appearance file, the arrays
  // (grown 16 entries at a time) to the reader.
  dappMaterial** materials;
  int materialCount;
  dappTexture** textures;
  int textureCount;
  dappAppearance** appearances;
  int appearanceCount;

  // Attribute definitions, indexed by attributeUse records; the one named
  // "!hnType" classifies faces.
  dol6Attribute* attributes;
  int attributeCount;
  struct dpgSymbol* typeAttribute;

  // What the B-rep sections build, for the fix-up: regions in read order,
  // and the surfaces' parameter mappings.
  struct dol6Mapping* mappings;  // owned chain
};

// True when the conversion asks for any of the output keys.
bool dol6Wants(const dol6Reader* r, uint32_t keys);

// ---- opening and closing ----------------------------------------------------

// Opens a single OL shape file of `version` (6, 7 or 8) for the node:
// checks the node has no shape yet (11136), opens the file (11137), checks
// its id (11138 versions 7 and 8, 11139 version 6), sets the byte order or
// the ascii parser, and gives the node a new shape. `r` is zeroed first.
// 0 or -1; on failure nothing stays open.
int dol6ReaderOpen(dol6Reader* r, dvfFile* conversion, dvfAssembly* node, const char* path,
                   int version);
// Opens shape `index` of a package file (11136, 11227-11230): only binary
// shapes of versions 6-8 are accepted; the version found is stored.
int dol6PackageReaderOpen(dol6Reader* r, dvfFile* conversion, dvfAssembly* node,
                          const char* path, int index);
// Closes the file and frees the reader's tables (the shape stays with the
// node). Safe on a zeroed or already freed record.
void dol6ReaderFree(dol6Reader* r);

// Reads the header record and its section directory. 0 or -1.
int dol6ReadHeader(dol6Reader* r);
// Starts section `n`: a binary file is reopened at the section's offset
// (a gzip stream there is found by its magic; 11125 on failure), then the
// section record and its number are read, which must equal `n`. 0 or -1.
int dol6BeginSection(dol6Reader* r, int n);

// ---- primitives of the record readers ----------------------------------------

// The next tag (binary) or token (ascii; "}" gives the end token). -1 when
// the tag word or length cannot be read, at a negative length, at a parser
// error and at the end of an ascii file.
int dol6NextTag(dol6Reader* r);
// Skips the current record with all its children, warning first when
// `report` is set. In ascii, a token that is no brace read before any "{"
// (a field keyword without values, or the "}" of the parent record) ends
// the skip and is left for the next read. 0, or -1 with error 11124.
int dol6SkipTag(dol6Reader* r, bool report);
// Skips what is left of the current record after some of its fields were
// read: binary the rest of its data and its children, ascii everything up
// to its closing "}". Warns first when `report` is set. 0 or -1 (11124).
int dol6SkipRest(dol6Reader* r, bool report);
// Reports the current tag as unexpected (11122 binary, 11123 ascii): -1.
int dol6Unexpected(dol6Reader* r);

// Reads `n` values of a field (ascii: "{" values "}"; the 8- and 16-bit
// readers take at most 10 values there). 0 or -1.
int dol6ReadBytes(dol6Reader* r, int n, uint8_t* out);
int dol6ReadShorts(dol6Reader* r, int n, int16_t* out);
int dol6ReadInts(dol6Reader* r, int n, int32_t* out);
int dol6ReadFloats(dol6Reader* r, int n, float* out);
int dol6ReadFloatsAsDoubles(dol6Reader* r, int n, double* out);
int dol6ReadDoubles(dol6Reader* r, int n, double* out);
// A "real" field: 32-bit items until a double-precision record switches the
// read to 64-bit items (dol6SetWideReals); held as doubles either way.
int dol6ReadReal(dol6Reader* r, int n, double* out);
void dol6SetWideReals(dol6Reader* r, bool wide);

// A string into r->text: binary the byte count read (0 no string), ascii
// the length plus one (0 for empty braces); -1 on failure or when the text
// does not fit the buffer. r->text is empty when there is no string.
int dol6ReadString(dol6Reader* r);
// A symbol reference field: the interned text or null in `out`. Binary: an
// odd value v is entry v >> 1 of the symbol table, an even one an inline
// text of v >> 1 bytes. 0 or -1.
int dol6ReadSymbol(dol6Reader* r, int keyword, const char** out);
// An enumeration field over `n` keyword tokens: the index in `out`. 0 or -1.
int dol6ReadEnum(dol6Reader* r, int keyword, const int* tokens, int n, uint8_t* out);

// Enters the current record's fields: ascii records open with "{" (else
// dol6Unexpected); binary fields follow the tag directly. 0 or -1.
int dol6OpenRecord(dol6Reader* r);
// In ascii files the next token must be `keyword` (else dol6Unexpected);
// binary files have no field keywords. 0 or -1.
int dol6ExpectKeyword(dol6Reader* r, int keyword);
// Ends the current record's fields. Binary: the data left unread is
// skipped (-1 when the fields ran past it), and children follow only when
// the tag word says so. 1 when children up to an end record follow, 0 when
// the record has none, -1 on failure.
int dol6EndFields(dol6Reader* r);
// Reads records up to the end record, as a section or a record's children
// are read: `record` gets each record's token and reads it (0), fails (-1)
// or leaves it (1) to be skipped with the unknown-record warning. 0 or -1.
template <class Fn>
int dol6ReadRecords(dol6Reader* r, Fn record) {
  for (;;) {
    int t = dol6NextTag(r);
    if (t == kDol6EndToken) return 0;
    if (t < 0) return dol6Unexpected(r);
    int status = record(t);
    if (status < 0) return -1;
    if (status > 0 && dol6SkipTag(r, true) < 0) return -1;
  }
}
// Ends the fields, then reads the children up to the end record as
// dol6ReadRecords does. 0 or -1.
template <class Fn>
int dol6ReadChildren(dol6Reader* r, Fn child) {
  int more = dol6EndFields(r);
  if (more <= 0) return more;
  return dol6ReadRecords(r, child);
}

// The keyword, then `n` values through `read`: how most fields are read.
template <class T>
int dol6ExpectRead(dol6Reader* r, int keyword, int n, T* out, int (*read)(dol6Reader*, int, T*)) {
  if (dol6ExpectKeyword(r, keyword) < 0) return -1;
  return read(r, n, out);
}
