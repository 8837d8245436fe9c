// dvfolencode.h: the two encodings of OL shape-file records, written once.
//
// An OL file is a tree of records named by keywords. The record writers of
// dvfolrecords.cpp and dvfolbrep.cpp describe each record once, field by
// field, through the calls below; the encoder turns that into either form:
// - text: one line per field, "name { values }", records opened with
//   "name {" (or "name (number) {") and closed with "}", nested records
//   indented two blanks deeper;
// - binary: a 32-bit tag (the keyword's code, bit 24 set for block
//   keywords) and a 32-bit length of the record's own fields, then the
//   fields packed without names; a block's nested records follow its
//   fields and an end record (tag 0, length 0) closes it.
// Lengths are not computed ahead: a record's length word is patched once
// its fields are written, so it always counts exactly what was written.
//
// Numbers in text go through the framework's formatter, which always uses
// '.' as the decimal point. Binary items are little-endian unless the
// encoder is set to big-endian (readers take either, by the file's id).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Keyword codes: the binary tag of each keyword (its position in the
// format's keyword list, one more from position 179 on; codes 42, 125 and
// 179 name nothing).
enum : int {
  OLK_END = 0,
  OLK_HEADER = 1,
  OLK_SECTION = 2,
  OLK_ATTRIBUTE = 3,
  OLK_ATTRIBUTE_VISIBILITY = 4,
  OLK_MATERIAL = 5,
  OLK_TEXTURE = 6,
  OLK_APPEARANCE = 7,
  OLK_BODY = 8,
  OLK_MASS_PROPERTY = 9,
  OLK_ATTRIBUTE_USE = 10,
  OLK_REGION = 11,
  OLK_SHELL = 12,
  OLK_FACE = 13,
  OLK_CURVE_LIST = 14,
  OLK_WIREFRAME = 15,
  OLK_LOOP = 16,
  OLK_COEDGE = 17,
  OLK_EDGE = 18,
  OLK_SURFACE = 19,
  OLK_CURVE = 20,
  OLK_PSCURVE = 21,
  OLK_POLYFORM = 22,
  OLK_LOD = 23,
  OLK_MESH = 24,
  OLK_TRIFAN = 25,
  OLK_TRISTRIP = 26,
  OLK_TRIANGLE = 27,
  OLK_POLYLINE = 28,
  OLK_LINE = 29,
  OLK_NOTUSED1 = 30,
  OLK_NOTUSED2 = 31,
  OLK_NOTE = 32,
  OLK_DIMENSION = 33,
  OLK_TOLERANCE = 34,
  OLK_SURFACE_FINISH = 35,
  OLK_DATUM_FACE_LABEL = 36,
  OLK_DATUM_CURVE_LABEL = 37,
  OLK_LEADER_LINE = 38,
  OLK_EDGE_LIST = 39,
  OLK_POINT = 40,
  OLK_GEOMPOINT = 41,
  OLK_ATTRIBUTE_RULE = 43,
  OLK_FEATURE = 44,
  OLK_DATUM_POINT = 45,
  OLK_DATUM_AXIS = 46,
  OLK_DATUM_CSYS = 47,
  OLK_DATUM_POINT_LABEL = 48,
  OLK_DATUM_AXIS_LABEL = 49,
  OLK_DATUM_CSYS_LABEL = 50,
  OLK_AMBIENT_COLOR = 51,
  OLK_APPEARANCE_LOCK = 52,
  OLK_AXIS = 53,
  OLK_AXIS_X = 54,
  OLK_AXIS_Y = 55,
  OLK_AXIS_Z = 56,
  OLK_BODY_TYPE = 57,
  OLK_BOUNDING_BOX = 58,
  OLK_BUMP_TEXTURE = 59,
  OLK_CENTER_OF_MASS = 60,
  OLK_CENTER_OF_MASS_SET = 61,
  OLK_CIRCLE = 62,
  OLK_CLAMP_U = 63,
  OLK_CLAMP_V = 64,
  OLK_COLOR = 65,
  OLK_COMPOSITE = 66,
  OLK_CONE = 67,
  OLK_CONTROL_POINT = 68,
  OLK_CONTROL_POINT_COUNT = 69,
  OLK_CONTROL_POINT_COUNT_U = 70,
  OLK_CONTROL_POINT_COUNT_V = 71,
  OLK_CURVE1 = 72,
  OLK_CURVE2 = 73,
  OLK_CURVE_COUNT = 74,
  OLK_CURVE_FLAG = 75,
  OLK_CURVE_RANGE = 76,
  OLK_CYLINDER = 77,
  OLK_DECAL_OFFSET = 78,
  OLK_DEGENERATE = 79,
  OLK_DENSITY = 80,
  OLK_DENSITY_SET = 81,
  OLK_DETAIL_MAP = 82,
  OLK_DIFFUSE_COLOR = 83,
  OLK_DIFFUSE_MODULATE = 84,
  OLK_DIFFUSE_TEXTURE = 85,
  OLK_DIRECTION = 86,
  OLK_EDGE_COUNT = 87,
  OLK_EDGE_SENSE = 88,
  OLK_ELLIPSE = 89,
  OLK_EMISSIVE_COLOR = 90,
  OLK_END_ARROW_STYLE = 91,
  OLK_ENVIRONMENT_TEXTURE = 92,
  OLK_EXTRUDE = 93,
  OLK_FLAGS = 94,
  OLK_ID = 95,
  OLK_IMAGE_MAP = 96,
  OLK_INERTIA_TENSOR = 97,
  OLK_INERTIA_TENSOR_SET = 98,
  OLK_KNOT = 99,
  OLK_KNOT_COUNT = 100,
  OLK_KNOT_COUNT_U = 101,
  OLK_KNOT_COUNT_V = 102,
  OLK_KNOT_U = 103,
  OLK_KNOT_V = 104,
  OLK_LINE_STYLE = 105,
  OLK_LOOP_COUNT = 106,
  OLK_MAGNIFY = 107,
  OLK_MAJOR_AXIS_X = 108,
  OLK_MAJOR_AXIS_Y = 109,
  OLK_MAJOR_AXIS_Z = 110,
  OLK_MAPPING = 111,
  OLK_MAPPING_U = 112,
  OLK_MAPPING_V = 113,
  OLK_MASS = 114,
  OLK_MASS_SET = 115,
  OLK_MATERIAL_NAME = 116,
  OLK_MATRIX = 117,
  OLK_MATRIX_SET = 118,
  OLK_MINIFY = 119,
  OLK_MINOR_AXIS_X = 120,
  OLK_MINOR_AXIS_Y = 121,
  OLK_MINOR_AXIS_Z = 122,
  OLK_NAME = 123,
  OLK_NONE = 124,
  OLK_NURB = 126,
  OLK_OFFSET = 127,
  OLK_OPACITY = 128,
  OLK_OPACITY_TEXTURE = 129,
  OLK_ORDER = 130,
  OLK_ORDER_U = 131,
  OLK_ORDER_V = 132,
  OLK_OUTER_LOOP = 133,
  OLK_PLACEMENT = 134,
  OLK_PLANE = 135,
  OLK_POINT_COUNT = 136,
  OLK_POINT_STYLE = 137,
  OLK_PRIMARY = 138,
  OLK_PRIMARY_PSCURVE = 139,
  OLK_PSCURVE_COUNT = 140,
  OLK_RANGE = 141,
  OLK_RANGE_U = 142,
  OLK_RANGE_V = 143,
  OLK_RATIONAL = 144,
  OLK_REFERENCE = 145,
  OLK_REFERENCE_SET = 146,
  OLK_REGION_COUNT = 147,
  OLK_RENDER_PLANE = 148,
  OLK_REVOLVE = 149,
  OLK_RULED = 150,
  OLK_SCALE_Z = 151,
  OLK_SECONDARY = 152,
  OLK_SECONDARY_PSCURVE = 153,
  OLK_SECTION_COUNT = 154,
  OLK_SECTION_NUMBER = 155,
  OLK_SPECULAR_COLOR = 156,
  OLK_SPECULAR_POWER = 157,
  OLK_SPHERE = 158,
  OLK_START_ARROW_STYLE = 159,
  OLK_SURFACE_AREA = 160,
  OLK_SURFACE_AREA_SET = 161,
  OLK_SURFACE_FLAG = 162,
  OLK_SURFACE_SENSE = 163,
  OLK_SWITCH_IN = 164,
  OLK_SWITCH_OUT = 165,
  OLK_TEXT = 166,
  OLK_TORUS = 167,
  OLK_TRANSITION = 168,
  OLK_TYPE = 169,
  OLK_VALUE = 170,
  OLK_VALUE_COUNT = 171,
  OLK_VERTEX = 172,
  OLK_VERTEX_COUNT = 173,
  OLK_VERTEX_TYPE = 174,
  OLK_VOLUME = 175,
  OLK_VOLUME_SET = 176,
  OLK_WEIGHT = 177,
  OLK_WIREFRAME_COUNT = 178,
  OLK_BACKWARD = 180,
  OLK_DEFAULT_LOOP = 181,
  OLK_DEGREE = 182,
  OLK_DEGREE_U = 183,
  OLK_DEGREE_V = 184,
  OLK_DRAW_TYPE = 185,
  OLK_END0_TYPE = 186,
  OLK_END1_TYPE = 187,
  OLK_END_SIZE = 188,
  OLK_FORWARD = 189,
  OLK_LEADER = 190,
  OLK_LEADER_LOD = 191,
  OLK_MARKUP = 192,
  OLK_NORMAL = 193,
  OLK_PREFER = 194,
  OLK_PSLIST = 195,
  OLK_RESOLUTION = 196,
  OLK_SECONDARY_SURFACE = 197,
  OLK_TEXT_LOD = 198,
  OLK_TO = 199,
  OLK_MASS_PROPERTY_DOUBLE = 200,
  OLK_CURVE_RANGE_DOUBLE = 201,
  OLK_DATUM_POINT_DOUBLE = 202,
  OLK_DATUM_AXIS_DOUBLE = 203,
  OLK_DATUM_CSYS_DOUBLE = 204,
  OLK_SHAPE_TOLERANCES = 205,
  OLK_MODEL_TOLERANCE = 206,
  OLK_MAX_EDGE_LENGTH_TOL = 207,
  OLK_MAX_EDGE_ANGLE_TOL = 208,
  OLK_MAX_CHORD_HEIGHT_TOL = 209,
  OLK_PROPERTY = 210,
  OLK_SYMBOLS = 211,
};
constexpr int kOLKeywordMax = 211;
// Bit 24 of a tag: a block record, closed by an end record.
constexpr uint32_t kOLBlockBit = 0x1000000u;
// "No number" for record openings and list indexes.
constexpr int kOLNone = -0x7fffffff;

// The keyword of a code, or null for codes without one.
const char* dvfOLKeyword(int code);
// True for the keywords whose records hold nested records.
bool dvfOLIsBlock(int code);

// Curve and surface type keywords and their binary codes.
const char* dvfOLCurveTypeKeyword(int code);    // 0 none ... 7 polyline
const char* dvfOLSurfaceTypeKeyword(int code);  // 0 none ... 9 torus

struct dvfOLOut {
  std::string bytes;
  bool ascii = false;
  bool big = false;
  int indent = 0;
  // Binary: where the length word of each open record sits, and whether it
  // was patched already.
  struct Open {
    size_t at;
    bool patched;
  };
  std::vector<Open> open;
};

// Opens a record: text "name {" or "name (number) {"; binary its tag and a
// length word to be patched.
void dvfOLBegin(dvfOLOut* o, int keyword, int number = kOLNone);
// The record's own fields are complete (binary: its length is patched).
// Nested records may follow. Called by dvfOLEnd when not called before.
void dvfOLFieldsDone(dvfOLOut* o);
// Closes the record: text "}"; binary the end record of a block keyword.
void dvfOLEnd(dvfOLOut* o, int keyword);

// Fields. `index` >= 0 writes the indexed text form "name (index) { ... }".
void dvfOLInt(dvfOLOut* o, int keyword, int32_t value, int index = kOLNone);
void dvfOLByte(dvfOLOut* o, int keyword, int value, int index = kOLNone);
void dvfOLShort(dvfOLOut* o, int keyword, int value);
void dvfOLFloats(dvfOLOut* o, int keyword, int n, const float* values, int index = kOLNone);
void dvfOLDoubles(dvfOLOut* o, int keyword, int n, const double* values, int index = kOLNone);
// n values as 32-bit floats, or as 64-bit doubles when `wide`.
void dvfOLValues(dvfOLOut* o, int keyword, int n, const double* values, bool wide,
                 int index = kOLNone);
// A string, converted from the data's character set to the output set
// (dpgcharset.h) first: text quoted with '"' and '\\' escaped, nothing
// between the braces when missing; binary its length with the terminating
// zero, then the bytes and the zero (a missing string is the length 0
// alone, an empty one the length 1 and its zero).
void dvfOLString(dvfOLOut* o, int keyword, const char* text, int index = kOLNone);
// The text as the file holds it: converted to the output character set.
// Empty for a missing text.
std::string dvfOLOutputText(const char* text);
// A string the binary form may share through the symbols record: with a
// shared index >= 0 the code 2 x index + 1; otherwise the code 2 x (bytes
// + 1) and the converted text with its zero, or 0 for a missing text. The
// text form writes a plain string.
void dvfOLSharedString(dvfOLOut* o, int keyword, const char* text, int sharedIndex);
// A type field: text the type keyword, binary its one-byte code.
void dvfOLType(dvfOLOut* o, int keyword, const char* typeKeyword, int code);
// Three bytes (colours of datums): text "name { r, g, b }".
void dvfOLByteTriple(dvfOLOut* o, int keyword, const uint8_t values[3]);
// A pair of integers (header entries): text "name { a, b }".
void dvfOLPair(dvfOLOut* o, int keyword, int32_t a, int32_t b);

// Bare items of the binary form (vertex tables, index lists, the header).
void dvfOLRawInt(dvfOLOut* o, int32_t value);
void dvfOLRawFloat(dvfOLOut* o, float value);
void dvfOLRawBytes(dvfOLOut* o, const void* data, size_t size);
// Text: the current indentation ("%*c" with a blank: one blank at widths 0
// and 1). Formatted text is appended with dwAppendf (dwtext.h).
void dvfOLIndent(dvfOLOut* o);
// Overwrites a 32-bit item at a byte offset (the binary header rewrite).
void dvfOLPatchInt(dvfOLOut* o, size_t at, int32_t value);

