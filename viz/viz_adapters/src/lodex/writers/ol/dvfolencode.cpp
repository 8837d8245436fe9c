// dvfolencode.cpp: the text and binary encodings of OL records.
#include "viz/viz_adapters/src/lodex/writers/ol/dvfolencode.h"

#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6read.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwtext.h"

namespace {

// Indexed by the file's curve type code, so the order is fixed: an ellipse is 4 here, whatever its
// number in memory.
const char* const kCurveTypes[] = {"none", "circle", "composite", "degenerate",
                                   "ellipse", "line", "nurb", "polyline"};
// Indexed by the in-memory surface type, which is written to the file unchanged.
const char* const kSurfaceTypes[] = {"none", "cone", "cylinder", "extrude", "nurb",
                                     "plane", "revolve", "ruled", "sphere", "torus"};

// Appends one number in the machine's own byte order, or reversed when big is set. On a
// little-endian machine the 32-bit value 1 gives 01 00 00 00, or 00 00 00 01 with big set.
void OLE_Item(dvfOLOut* o, const void* data, int size) {
  const auto* p = static_cast<const unsigned char*>(data);
  if (o->big)
    for (int i = size - 1; i >= 0; --i) o->bytes.push_back(static_cast<char>(p[i]));
  else
    o->bytes.append(reinterpret_cast<const char*>(p), static_cast<size_t>(size));
}

// "name {" or "name (index) {" of a field line, after the indentation.
void OLE_FieldStart(dvfOLOut* o, int keyword, int index) {
  // Leaves the brace open; each caller adds its values and the closing brace with the line end.
  dvfOLIndent(o);
  if (index != kOLNone) dwAppendf(&o->bytes, "%s (%d) { ", dvfOLKeyword(keyword), index);
  else dwAppendf(&o->bytes, "%s { ", dvfOLKeyword(keyword));
}

void OLE_Quoted(dvfOLOut* o, const char* text) {
  o->bytes.push_back('"');
  for (const char* p = text; *p; ++p) {
    // Quotes and backslashes get a backslash in front, so a"b is written as "a\"b" and the
    // string's end stays recognisable.
    if (*p == '"' || *p == '\\') o->bytes.push_back('\\');
    o->bytes.push_back(*p);
  }
  o->bytes.push_back('"');
}

}  // namespace

// The format has one keyword list, which the reader keeps.
const char* dvfOLKeyword(int code) { return dol6TagKeyword(code); }

// Tells which records can hold others. dvfOLBegin sets the block bit by it and dvfOLEnd adds the
// end mark by it, so both must be given the same keyword for a record.
bool dvfOLIsBlock(int code) {
  switch (code) {
    case OLK_SECTION: case OLK_BODY: case OLK_REGION: case OLK_SHELL: case OLK_FACE:
    case OLK_CURVE_LIST: case OLK_WIREFRAME: case OLK_LOOP: case OLK_EDGE: case OLK_POLYFORM:
    case OLK_LOD: case OLK_MESH: case OLK_NOTUSED1: case OLK_NOTE: case OLK_DIMENSION:
    case OLK_TOLERANCE: case OLK_SURFACE_FINISH: case OLK_DATUM_FACE_LABEL:
    case OLK_DATUM_CURVE_LABEL: case OLK_EDGE_LIST: case OLK_GEOMPOINT: case OLK_FEATURE:
    case OLK_DATUM_POINT: case OLK_DATUM_AXIS: case OLK_DATUM_CSYS: case OLK_DATUM_POINT_LABEL:
    case OLK_DATUM_AXIS_LABEL: case OLK_DATUM_CSYS_LABEL: case OLK_DATUM_POINT_DOUBLE:
    case OLK_DATUM_AXIS_DOUBLE: case OLK_DATUM_CSYS_DOUBLE:
      return true;
    default:
      return false;
  }
}

const char* dvfOLCurveTypeKeyword(int code) { return code >= 0 && code <= 7 ? kCurveTypes[code] : "none"; }
const char* dvfOLSurfaceTypeKeyword(int code) { return code >= 0 && code <= 9 ? kSurfaceTypes[code] : "none"; }

// At least one space is written, even at indent 0.
void dvfOLIndent(dvfOLOut* o) { o->bytes.append(static_cast<size_t>(o->indent > 1 ? o->indent : 1), ' '); }

void dvfOLRawInt(dvfOLOut* o, int32_t value) { OLE_Item(o, &value, 4); }
void dvfOLRawFloat(dvfOLOut* o, float value) { OLE_Item(o, &value, 4); }
// Copied as they are: the byte order setting does not apply, so multi-byte numbers must be in file
// order already.
void dvfOLRawBytes(dvfOLOut* o, const void* data, size_t size) {
  o->bytes.append(static_cast<const char*>(data), size);
}

void dvfOLPatchInt(dvfOLOut* o, size_t at, int32_t value) {
  // The value is encoded in a scratch output with the same byte order, then replaces exactly four
  // bytes, so offsets noted elsewhere stay valid.
  dvfOLOut item;
  item.big = o->big;
  dvfOLRawInt(&item, value);
  o->bytes.replace(at, 4, item.bytes);
}

void dvfOLBegin(dvfOLOut* o, int keyword, int number) {
  if (o->ascii) {
    dvfOLIndent(o);
    // The number appears in the text form alone. In binary it is dropped, so records must be
    // written in number order for references to find them.
    if (number != kOLNone) dwAppendf(&o->bytes, "%s (%d) {\n", dvfOLKeyword(keyword), number);
    else dwAppendf(&o->bytes, "%s {\n", dvfOLKeyword(keyword));
    o->indent += 2;
    // Marked as patched from the start, since a text record has no length to fill in.
    o->open.push_back({0, true});
    return;
  }
  dvfOLRawInt(o, static_cast<int32_t>(static_cast<uint32_t>(keyword) | (dvfOLIsBlock(keyword) ? kOLBlockBit : 0)));
  // Notes where the length will stand; the 0 written next holds its place until dvfOLFieldsDone.
  o->open.push_back({o->bytes.size(), false});
  dvfOLRawInt(o, 0);
}

void dvfOLFieldsDone(dvfOLOut* o) {
  // Just the first call for a record counts. Without this test dvfOLEnd would patch the length
  // again and make it cover the nested records too.
  if (o->open.empty() || o->open.back().patched) return;
  dvfOLOut::Open& r = o->open.back();
  // The length leaves out its own four bytes: with the field at 100 and the output now 124 bytes
  // long, it is 20.
  dvfOLPatchInt(o, r.at, static_cast<int32_t>(o->bytes.size() - r.at - 4));
  r.patched = true;
}

void dvfOLEnd(dvfOLOut* o, int keyword) {
  // Fills in the length for records whose writer never called dvfOLFieldsDone; it must come before
  // the pop, which forgets where the length stands.
  dvfOLFieldsDone(o);
  if (!o->open.empty()) o->open.pop_back();
  if (o->ascii) {
    o->indent -= 2;
    dvfOLIndent(o);
    o->bytes += "}\n";
  } else if (dvfOLIsBlock(keyword)) {
    // Two zeros, the size of a record's keyword and length, close the list of nested records.
    dvfOLRawInt(o, 0);
    dvfOLRawInt(o, 0);
  }
}

void dvfOLInt(dvfOLOut* o, int keyword, int32_t value, int index) {
  // Binary fields carry neither keyword nor index, so the order of the calls is the format. The
  // same holds for the other field writers below.
  if (!o->ascii) return dvfOLRawInt(o, value);
  OLE_FieldStart(o, keyword, index);
  dwAppendf(&o->bytes, "%d }\n", value);
}

void dvfOLByte(dvfOLOut* o, int keyword, int value, int index) {
  if (!o->ascii) {
    o->bytes.push_back(static_cast<char>(value & 0xFF));
    return;
  }
  OLE_FieldStart(o, keyword, index);
  // Masked as in the binary form, so -1 reads 255 in both.
  dwAppendf(&o->bytes, "%d }\n", value & 0xFF);
}

void dvfOLShort(dvfOLOut* o, int keyword, int value) {
  if (!o->ascii) {
    int16_t v = static_cast<int16_t>(value);
    OLE_Item(o, &v, 2);
    return;
  }
  OLE_FieldStart(o, keyword, kOLNone);
  // Narrowed to 16 bits in the text form too: 40000 comes out as -25536 either way.
  dwAppendf(&o->bytes, "%d }\n", static_cast<int16_t>(value));
}

void dvfOLFloats(dvfOLOut* o, int keyword, int n, const float* values, int index) {
  if (!o->ascii) {
    for (int i = 0; i < n; ++i) dvfOLRawFloat(o, values[i]);
    return;
  }
  OLE_FieldStart(o, keyword, index);
  for (int i = 0; i < n; ++i) dwAppendf(&o->bytes, i + 1 < n ? "%g, " : "%g ", static_cast<double>(values[i]));
  o->bytes += "}\n";
}

void dvfOLDoubles(dvfOLOut* o, int keyword, int n, const double* values, int index) {
  if (!o->ascii) {
    for (int i = 0; i < n; ++i) OLE_Item(o, &values[i], 8);
    return;
  }
  OLE_FieldStart(o, keyword, index);
  for (int i = 0; i < n; ++i) dwAppendf(&o->bytes, i + 1 < n ? "%lg, " : "%lg ", values[i]);
  o->bytes += "}\n";
}

void dvfOLValues(dvfOLOut* o, int keyword, int n, const double* values, bool wide, int index) {
  if (wide) return dvfOLDoubles(o, keyword, n, values, index);
  // Narrowing happens before the form is chosen, so text and binary hold the same single-precision
  // values.
  std::vector<float> narrow(values, values + n);
  dvfOLFloats(o, keyword, n, narrow.data(), index);
}

std::string dvfOLOutputText(const char* text) {
  if (!text || !*text) return std::string();
  const char* converted = dpgCharSetConvertOut(dpgLanguages.outputCharSet, text, nullptr);
  // If the conversion yields nothing, the text goes out unconverted rather than being lost.
  return converted ? converted : text;
}

void dvfOLSharedString(dvfOLOut* o, int keyword, const char* text, int sharedIndex) {
  if (o->ascii) return dvfOLString(o, keyword, text);
  // The low bit tells the cases apart: a reference to shared string 3 is 7, while a new string
  // "abc" is 2 * (3 + 1) = 8 followed by its four bytes with the terminator. A null text is 0.
  if (sharedIndex >= 0) return dvfOLRawInt(o, 2 * sharedIndex + 1);
  if (!text) return dvfOLRawInt(o, 0);
  const std::string converted = dvfOLOutputText(text);
  dvfOLRawInt(o, static_cast<int32_t>(2 * (converted.size() + 1)));
  o->bytes += converted;
  o->bytes.push_back('\0');
}

void dvfOLString(dvfOLOut* o, int keyword, const char* raw, int index) {
  const std::string converted = dvfOLOutputText(raw);
  // Keeps null apart from empty, since the conversion makes both empty. Binary writes length 0 for
  // null and 1 with a terminator for empty; text writes { } and { "" }.
  const char* text = raw ? converted.c_str() : nullptr;
  if (!o->ascii) {
    if (!text) return dvfOLRawInt(o, 0);
    size_t n = strlen(text);
    dvfOLRawInt(o, static_cast<int32_t>(n + 1));
    o->bytes.append(text, n);
    o->bytes.push_back('\0');
    return;
  }
  OLE_FieldStart(o, keyword, index);
  if (text) {
    OLE_Quoted(o, text);
    o->bytes += " }\n";
  } else {
    o->bytes += "}\n";
  }
}

// Binary takes the code and text the name, so the caller must pass a matching pair.
void dvfOLType(dvfOLOut* o, int keyword, const char* typeKeyword, int code) {
  if (!o->ascii) {
    o->bytes.push_back(static_cast<char>(code));
    return;
  }
  dvfOLIndent(o);
  dwAppendf(&o->bytes, "%s { %s }\n", dvfOLKeyword(keyword), typeKeyword);
}

void dvfOLByteTriple(dvfOLOut* o, int keyword, const uint8_t values[3]) {
  if (!o->ascii) {
    // Single bytes have no byte order, so they are appended directly.
    o->bytes.append(reinterpret_cast<const char*>(values), 3);
    return;
  }
  OLE_FieldStart(o, keyword, kOLNone);
  dwAppendf(&o->bytes, "%d, %d, %d }\n", values[0], values[1], values[2]);
}

void dvfOLPair(dvfOLOut* o, int keyword, int32_t a, int32_t b) {
  if (!o->ascii) {
    // Two separate 32-bit values, each put in the file's byte order by itself.
    dvfOLRawInt(o, a);
    dvfOLRawInt(o, b);
    return;
  }
  OLE_FieldStart(o, keyword, kOLNone);
  dwAppendf(&o->bytes, "%d, %d }\n", a, b);
}
