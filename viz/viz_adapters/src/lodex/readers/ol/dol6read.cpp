// dol6read.cpp: the OL v6-v8 container: identification, the header and its
// section directory, and the primitive readers of both encodings.
#include "viz/viz_adapters/src/lodex/readers/ol/dol6read.h"

#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dfu/dfufile.h"
#include "viz/viz_adapters/src/lodex/framework/dfu/dfuparse.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6fixup.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace {

// The keywords by tag id; the ascii parser's keyword ids are tag id + 257.
const char* const kKeywords[kDol6TagMax + 1] = {
    "end", "header", "section", "attribute", "attributeVisibility", "material", "texture",
    "appearance", "body", "massProperty", "attributeUse", "region", "shell", "face", "curveList",
    "wireframe", "loop", "coedge", "edge", "surface", "curve", "pscurve", "polyform", "lod",
    "mesh", "trifan", "tristrip", "triangle", "polyline", "line", "notused1", "notused2", "note",
    "dimension", "tolerance", "surfaceFinish", "datumFaceLabel", "datumCurveLabel", "leaderLine",
    "edgeList", "point", "geompoint", nullptr, "attributeRule", "feature", "datumPoint",
    "datumAxis", "datumCsys", "datumPointLabel", "datumAxisLabel", "datumCsysLabel",
    "ambientColor", "appearanceLock", "axis", "axisX", "axisY", "axisZ", "bodyType",
    "boundingBox", "bumpTexture", "centerOfMass", "centerOfMassSet", "circle", "clampU",
    "clampV", "color", "composite", "cone", "controlPoint", "controlPointCount",
    "controlPointCountU", "controlPointCountV", "curve1", "curve2", "curveCount", "curveFlag",
    "curveRange", "cylinder", "decalOffset", "degenerate", "density", "densitySet", "detailMap",
    "diffuseColor", "diffuseModulate", "diffuseTexture", "direction", "edgeCount", "edgeSense",
    "ellipse", "emissiveColor", "endArrowStyle", "environmentTexture", "extrude", "flags", "id",
    "imageMap", "inertiaTensor", "inertiaTensorSet", "knot", "knotCount", "knotCountU",
    "knotCountV", "knotU", "knotV", "lineStyle", "loopCount", "magnify", "majorAxisX",
    "majorAxisY", "majorAxisZ", "mapping", "mappingU", "mappingV", "mass", "massSet",
    "materialName", "matrix", "matrixSet", "minify", "minorAxisX", "minorAxisY", "minorAxisZ",
    "name", "none", nullptr, "nurb", "offset", "opacity", "opacityTexture", "order", "orderU",
    "orderV", "outerLoop", "placement", "plane", "pointCount", "pointStyle", "primary",
    "primaryPSCurve", "pscurveCount", "range", "rangeU", "rangeV", "rational", "reference",
    "referenceSet", "regionCount", "renderPlane", "revolve", "ruled", "scaleZ", "secondary",
    "secondaryPSCurve", "sectionCount", "sectionNumber", "specularColor", "specularPower",
    "sphere", "startArrowStyle", "surfaceArea", "surfaceAreaSet", "surfaceFlag", "surfaceSense",
    "switchIn", "switchOut", "text", "torus", "transition", "type", "value", "valueCount",
    "vertex", "vertexCount", "vertexType", "volume", "volumeSet", "weight", "wireframeCount",
    nullptr, "backward", "defaultLoop", "degree", "degreeU", "degreeV", "drawType", "end0Type",
    "end1Type", "endSize", "forward", "leader", "leaderLod", "markup", "normal", "prefer",
    "pslist", "resolution", "secondarySurface", "textLod", "to", "massPropertyDouble",
    "curveRangeDouble", "datumPointDouble", "datumAxisDouble", "datumCsysDouble",
    "shapeTolerances", "modelTolerance", "maxEdgeLengthTol", "maxEdgeAngleTol",
    "maxChordHeightTol", "property", "symbols",
};

// Bytes and shorts of an ascii field are parsed through a small int array.
constexpr int kAsciiSmallMax = 10;

// The parser's keyword table, built once from kKeywords.
dfuParseKeyword* OL_Keywords() {
  // Room for tag ids 0 to kDol6TagMax plus a closing entry. Ids whose keyword is null are passed
  // over, so k falls behind id and the closing entry goes right after the last keyword used.
  static dfuParseKeyword table[kDol6TagMax + 2];
  static bool built = false;
  if (!built) {
    int k = 0;
    for (int id = 0; id <= kDol6TagMax; ++id)
      if (kKeywords[id]) table[k++] = {dol6Token(id), 0, kKeywords[id]};
    table[k] = {0, 0, ""};
    built = true;
  }
  return table;
}

// The version's id texts; the "+" form is not accepted for version 6.
bool OL_IdMatches(const char* id, int version) {
  // Needs eight readable bytes, which need no terminator. Version 7 accepts "ZEK-OL07" and
  // "ZEK+OL07", version 6 just "ZEK-OL06". One character holds the version, so this works for 0 to
  // 9.
  char digit = static_cast<char>('0' + version);
  if (memcmp(id, "ZEK", 3) != 0 || memcmp(id + 4, "OL0", 3) != 0 || id[7] != digit) return false;
  return id[3] == '-' || (id[3] == '+' && version != 6);
}

// The version of a binary shape id inside a package, or 0.
int OL_PackageVersion(const char* id) {
  // An ascii shape, with 'A' in byte 8, gives 0 here, so inside a package it counts as
  // unidentified.
  for (int v = 6; v <= 8; ++v)
    if (OL_IdMatches(id, v) && id[8] == 'B') return v;
  return 0;
}

// Sets up the encoding from byte 8 and 9 of the id.
void OL_SetEncoding(dol6Reader* r, const char* id) {
  // In an ascii file commas and colons separate tokens just as blanks do, and three comment styles
  // are skipped by the parser. In a binary file a 'B' in byte 9 selects big-endian data and any
  // other byte little-endian.
  if (id[8] == 'A') {
    dfuFileParseInit(r->file, DFU_C_NUMERIC | DFU_PARSE_ESCAPES | DFU_PARSE_JOIN,
                     " ,:\t\n\r\f\x1a", nullptr, nullptr, OL_Keywords());
    dfuFileParseAddComment(r->file, "(", ")");
    dfuFileParseAddComment(r->file, "/*", "*/");
    dfuFileParseAddComment(r->file, "//", "");
    r->ascii = true;
  } else {
    dfuFileSetByteOrder(r->file, id[9] == 'B');
  }
}

// Zeroes the record and checks the node can take a shape.
int OL_Start(dol6Reader* r, dvfFile* conversion, dvfAssembly* node) {
  // Earlier contents are overwritten without being freed, so the record must be new or already
  // released by dol6ReaderFree. The null file pointer left here is what lets dol6ReaderFree run
  // after an open that failed early.
  memset(r, 0, sizeof *r);
  r->conversion = conversion;
  r->node = node;
  r->section = -1;
  r->token = -1;
  for (dol6IdMap& map : r->maps) dol6IdMapInit(&map);
  if (node && node->shape) return dpgError(11136, 1, "dol6ShapeRead: Assembly must not have a shape\n");
  return 0;
}

// The shape that receives the read.
void OL_MakeShape(dol6Reader* r) {
  // Without a node the shape stays null. Reals start out narrow: dol6ReadReal takes 4-byte floats
  // from binary files until dol6SetWideReals changes that.
  if (r->node) r->shape = r->node->shape ? r->node->shape : dvfAssemblyCreateShape(r->node);
  r->wideReals = false;
}

// Ascii fields hold their values in braces: the next token must be `want`.
int OL_ExpectToken(dol6Reader* r, int want) {
  // The token is compared raw, so a caller asks for '}' itself, while r->token gets the end token
  // that dol6NextTag would have stored.
  int t = dfuFileParseToken(r->file);
  r->token = t == '}' ? kDol6EndToken : t;
  return t == want ? 0 : dol6Unexpected(r);
}

// Ascii values of a field: "{" then `read` for the values then "}".
template <class Read>
int OL_AsciiValues(dol6Reader* r, Read read) {
  if (OL_ExpectToken(r, '{') < 0) return -1;
  if (read() < 0) return dol6Unexpected(r);
  return OL_ExpectToken(r, '}');
}

// Binary items of `size` bytes (swapped by the file layer).
int OL_BinaryItems(dol6Reader* r, int n, long size, void* out) {
  if (n < 0) return -1;
  return dfuFileRead(r->file, n, size, out);
}

// Ascii 8- and 16-bit fields: at most 10 values, narrowed to the width.
template <class T>
int OL_AsciiSmall(dol6Reader* r, int n, T* out) {
  // The count is checked before parsing because the values go through a fixed array of ten.
  // Narrowing keeps the low bits: 300 read into a byte becomes 44.
  if (n < 0 || n > kAsciiSmallMax) return dol6Unexpected(r);
  int32_t values[kAsciiSmallMax];
  int status = OL_AsciiValues(r, [&] { return dfuFileParseInts(r->file, n, values); });
  if (status < 0) return -1;
  for (int i = 0; i < n; ++i) out[i] = static_cast<T>(values[i]);
  return 0;
}

// Copies a text into the buffer: -1 (with a warning) when it does not fit.
int OL_KeepText(dol6Reader* r, const char* text, long length) {
  // A length equal to kDol6TextMax is refused too, since the terminator needs a byte of its own.
  // On refusal the buffer keeps what it held.
  if (length < 0 || length >= kDol6TextMax) {
    dpgWarning(1, "Text of %ld bytes does not fit the text buffer in section %d\n", length, r->section);
    return -1;
  }
  memcpy(r->text, text, static_cast<size_t>(length));
  r->text[length] = '\0';
  return 0;
}

// Ascii string value: "{" then a quoted string or word (or nothing) then "}".
int OL_AsciiString(dol6Reader* r) {
  // Returns the length plus one, the same count a binary string stores with its terminator: {
  // steel } gives 6. Empty braces give 0 and leave an empty text, so a caller can tell a missing
  // text from a string token of length 0, which gives 1.
  if (OL_ExpectToken(r, '{') < 0) return -1;
  r->text[0] = '\0';
  int t = dfuFileParseToken(r->file);
  if (t == '}') return 0;
  if (t != PARSER_STRING && t != PARSER_NUMBER) {
    r->token = t;
    return dol6Unexpected(r);
  }
  if (OL_KeepText(r, r->file->tokenText, r->file->tokenLength) < 0) return -1;
  // Taken before the closing brace is read, because the next token replaces tokenLength.
  int length = r->file->tokenLength;
  if (OL_ExpectToken(r, '}') < 0) return -1;
  return length + 1;
}

// Positions the plain or decompressed input `count` bytes further on and
// checks that it arrived there.
int OL_SkipBytes(dol6Reader* r, long from, long count) {
  // The skip is relative, so `from` must be the current position. Comparing the position
  // afterwards catches a skip that reported success but ended elsewhere.
  if (dfuFileSkip(r->file, count) < 0) return -1;
  return dfuFileTell(r->file) == from + count ? 0 : -1;
}

// Expects a tag just read, with the file still at dataStart. A tag without children ends after its
// own data. One with children raises depth to 1, and reading goes on through nested tags until the
// matching end tag brings it back to 0. Afterwards tagWord, length and dataStart describe the last
// tag passed, not the one the skip began with.
int OL_SkipBinary(dol6Reader* r) {
  int depth = 0;
  for (;;) {
    if (OL_SkipBytes(r, r->dataStart, r->length) < 0) return -1;
    // The end tag is tested first, so a children bit set on it cannot raise the depth.
    if ((r->tagWord & 0xFFFFFF) == DOL6_TAG_END) --depth;
    else if (r->tagWord & kDol6ChildrenBit) ++depth;
    if (depth <= 0) return 0;
    if (dol6NextTag(r) < 0) return -1;
  }
}

// Expects the keyword just read, with its brace still to come. For { a { 1 } b { 2 } } the depth
// runs 1, 2, 1, 2, 1, 0 and the last brace ends the skip. Words and numbers inside braces match no
// branch and are dropped.
int OL_SkipAscii(dol6Reader* r) {
  int depth = 0;
  for (;;) {
    int t = dfuFileParseToken(r->file);
    if (t == PARSER_EOF || t == PARSER_ERROR) return -1;
    if (t == '{') {
      ++depth;
    } else if (t == '}' && depth > 0) {
      if (--depth == 0) return 0;
    } else if (depth == 0) {
      // A field keyword without values, or the "}" of the parent record:
      // left for the reader of what follows.
      return dfuFileParsePushBack(r->file) < 0 ? -1 : 0;
    }
  }
}

}  // namespace

// Null means either an id outside the table or an id inside it that has no keyword.
const char* dol6TagKeyword(int tag) { return tag >= 0 && tag <= kDol6TagMax ? kKeywords[tag] : nullptr; }

// On failure the file is closed again and no shape has been created. The base stays 0 from
// OL_Start, so section offsets count from the start of the file.
int dol6ReaderOpen(dol6Reader* r, dvfFile* conversion, dvfAssembly* node, const char* path, int version) {
  if (OL_Start(r, conversion, node) < 0) return -1;
  r->version = version;
  r->file = dfuFileReadOpen(path, nullptr, 0);
  if (!r->file) return dpgError(11137, 1, "Failed to open ol file [%s]\n", path ? path : "");
  char id[10];
  // The id is read as single bytes, so it can be checked before the byte order is known.
  if (dfuFileRead(r->file, 10, 1, id) < 0 || !OL_IdMatches(id, version) || (id[8] != 'B' && id[8] != 'A')) {
    // Not an OL file: what it lacked was no OL data.
    dpgClearCutShort();
    dfuFileClose(r->file);
    r->file = nullptr;
    if (version == 6) return dpgError(11139, 1, "File [%s] not recognised as an OL v6 file\n", path);
    return dpgError(11138, 1, "File [%s] not recognised as an OL v%d file\n", path, version);
  }
  OL_SetEncoding(r, id);
  // Done after the id is accepted, so a file of another kind leaves the node without a shape and
  // another reader can still be tried on it.
  OL_MakeShape(r);
  return 0;
}

// A package holds an 8-byte id, a 4-byte count, that many 4-byte offsets, then the shapes. The
// version comes from the chosen shape's own id instead of from the caller.
int dol6PackageReaderOpen(dol6Reader* r, dvfFile* conversion, dvfAssembly* node, const char* path, int index) {
  if (OL_Start(r, conversion, node) < 0) return -1;
  r->file = dfuFileReadOpen(path, nullptr, 0);
  if (!r->file) return dpgError(11227, 1, "Failed to open package ol file [%s]\n", path ? path : "");
  // The package table is little-endian whatever the shapes inside are.
  dfuFileSetByteOrder(r->file, false);
  auto fail = [&](int status) {
    dfuFileClose(r->file);
    r->file = nullptr;
    return status;
  };
  char id[10];
  uint8_t raw[4];
  const bool package = dfuFileRead(r->file, 8, 1, id) == 0 && memcmp(id, "ZEK-PL01", 8) == 0;
  if (!package) dpgClearCutShort();  // not a package: it lacked no package data
  if (!package || dfuFileRead(r->file, 4, 1, raw) < 0)
    return fail(dpgError(11228, 1, "File [%s] not recognised as a Package OL v1 file\n", path));
  // Built from bytes, lowest first: 03 00 00 00 is 3. The top byte is shifted as unsigned because
  // a value of 128 or more would overflow a signed int. A count with its top bit set turns
  // negative, and the next test then refuses any index.
  int32_t count = static_cast<int32_t>(raw[0] | raw[1] << 8 | raw[2] << 16 | static_cast<uint32_t>(raw[3]) << 24);
  if (index < 0 || index >= count)
    return fail(dpgError(11229, 1, "Give index %d is too great for Package OL file [%s]\n", index, path));
  // The file stands right behind the count here, so index 2 skips 8 bytes to reach the third
  // offset.
  if (dfuFileSkip(r->file, 4L * index) < 0 || dfuFileRead(r->file, 4, 1, raw) < 0)
    return fail(dpgError(11228, 1, "Failed to read offset for index %d in package OL file [%s]\n", index, path));
  int32_t offset = static_cast<int32_t>(raw[0] | raw[1] << 8 | raw[2] << 16 | static_cast<uint32_t>(raw[3]) << 24);
  if (offset < 0)
    return fail(dpgError(11228, 1, "Failed to read offset for index %d in package OL file [%s]\n", index, path));
  // Offsets count from the end of the offset table, which lies 12 + 4 x count bytes into the file.
  // With 3 shapes, an offset of 100 gives 100 + 12 + 12 = 124. dol6BeginSection later adds this
  // base to the shape's own section offsets.
  r->base = offset + 4L * count + 12;
  if (dfuFileReadReopen(r->file, false, r->base, 0) < 0 || dfuFileRead(r->file, 10, 1, id) < 0)
    return fail(dpgError(11229, 1, "Failed to read file id of shape index %d in package OL file [%s]\n", index,
                         path));
  r->version = OL_PackageVersion(id);
  if (r->version == 0)
    return fail(dpgError(11230, 1, "Failed to identify file type of shape index %d in package OL file [%s] (%ld,[%.10s])\n",
                         index, path, r->base, id));
  OL_SetEncoding(r, id);
  OL_MakeShape(r);
  return 0;
}

// Pointers and counts are reset along with the memory. The shape is left alone, as it belongs to
// the node. Of the symbols just the array is freed: dol6ReadSymbol hands out the text pointers
// themselves, so they may still be in use.
void dol6ReaderFree(dol6Reader* r) {
  if (r->file) dfuFileClose(r->file);
  r->file = nullptr;
  dol6DropObjects(r);
  for (dol6IdMap& map : r->maps) dol6IdMapFree(&map);
  free(r->symbols);
  r->symbols = nullptr;
  r->symbolCount = 0;
  free(r->materials);
  free(r->textures);
  free(r->appearances);
  r->materials = nullptr;
  r->textures = nullptr;
  r->appearances = nullptr;
  r->materialCount = r->textureCount = r->appearanceCount = 0;
  for (int i = 0; i < r->attributeCount; ++i) free(r->attributes[i].values);
  free(r->attributes);
  r->attributes = nullptr;
  r->attributeCount = 0;
  r->typeAttribute = nullptr;
  dol6MappingsFree(r);
}

// No conversion, or one with no output flags, wants everything. Otherwise one shared bit is
// enough: flags 0x6 want keys 0x4 but not 0x1.
bool dol6Wants(const dol6Reader* r, uint32_t keys) {
  const dvfFile* c = r->conversion;
  return !c || c->outputFlags == 0 || (c->outputFlags & keys) != 0;
}

// Gives both encodings the same token values, with '}' and the binary end tag both becoming
// kDol6EndToken, so one reading loop serves both. A binary tag is a word, with the id in its low
// 24 bits and flags above, followed by the length of its data. On failure tagWord, length and
// dataStart keep the previous tag's values.
int dol6NextTag(dol6Reader* r) {
  if (r->ascii) {
    int t = dfuFileParseToken(r->file);
    if (t == PARSER_EOF || t == PARSER_ERROR) return r->token = -1;
    return r->token = t == '}' ? kDol6EndToken : t;
  }
  uint32_t word;
  int32_t length;
  if (dfuFileRead(r->file, 1, 4, &word) < 0 || dfuFileRead(r->file, 1, 4, &length) < 0 || length < 0)
    return r->token = -1;
  r->tagWord = word;
  r->length = length;
  // Must be taken right after the length is read: dol6EndFields and the skips compute the end of
  // the fields from it.
  r->dataStart = dfuFileTell(r->file);
  return r->token = static_cast<int>(word & 0xFFFFFF) + kDol6TokenBase;
}

// For a tag none of whose data has been read; once fields have been taken, use dol6SkipRest. The
// warning comes first because skipping moves on to other tags and lines.
int dol6SkipTag(dol6Reader* r, bool report) {
  int status;
  if (r->ascii) {
    if (report)
      dpgWarning(1, "Unknown or unexpected token \"%s\" on line %d of section %d\n", dfuFileParseTokenText(r->file),
                 r->file->lineNumber, r->section);
    status = OL_SkipAscii(r);
  } else {
    if (report)
      dpgWarning(1, "Unknown or unexpected tag 0x%x at point %ld of section %d\n", r->tagWord & 0xFFFFFF,
                 r->dataStart, r->section);
    status = OL_SkipBinary(r);
  }
  return status < 0 ? dpgError(11124, 1, "Failed to skip tag, aborting\n") : 0;
}

int dol6SkipRest(dol6Reader* r, bool report) {
  if (report) {
    if (r->ascii)
      dpgWarning(1, "Unknown or unexpected token \"%s\" on line %d of section %d\n", dfuFileParseTokenText(r->file),
                 r->file->lineNumber, r->section);
    else
      dpgWarning(1, "Unknown or unexpected tag 0x%x at point %ld of section %d\n", r->tagWord & 0xFFFFFF,
                 r->dataStart, r->section);
  }
  int status = 0;
  if (r->ascii) {
    // The record's opening brace was already consumed, hence the start at 1. With b { 2 } } left
    // to read, the depth goes 2, 1, 0.
    for (int depth = 1; depth > 0 && status == 0;) {
      int t = dfuFileParseToken(r->file);
      if (t == PARSER_EOF || t == PARSER_ERROR) status = -1;
      else if (t == '{') ++depth;
      else if (t == '}') --depth;
    }
  } else {
    // The end of the fields and the children bit must both be taken before the loop below, whose
    // dol6NextTag calls overwrite dataStart, length and tagWord. A position beyond the end means
    // more was read than the record holds, which fails.
    long end = r->dataStart + r->length, at = dfuFileTell(r->file);
    int more = 0;
    if (at > end || (at < end && OL_SkipBytes(r, at, end - at) < 0)) status = -1;
    else more = r->tagWord & kDol6ChildrenBit ? 1 : 0;
    // Children are skipped whole, with their own descendants, so the first end token seen here is
    // this record's own.
    while (status == 0 && more) {
      int t = dol6NextTag(r);
      if (t == kDol6EndToken) break;
      if (t < 0 || dol6SkipTag(r, false) < 0) status = -1;
    }
  }
  return status < 0 ? dpgError(11124, 1, "Failed to skip tag, aborting\n") : 0;
}

// Reports the current token or tag and hands back the error status, so callers can return it
// directly. It reads nothing, leaving the position where the trouble was met.
int dol6Unexpected(dol6Reader* r) {
  if (r->ascii)
    return dpgError(11123, 1, "Unexpected token \"%s\" on line %d of section %d\n", dfuFileParseTokenText(r->file),
                    r->file->lineNumber, r->section);
  return dpgError(11122, 1, "Unexpected tag 0x%x at point %ld of section %d\n", r->tagWord & 0xFFFFFF,
                  dfuFileTell(r->file), r->section);
}

int dol6ReadBytes(dol6Reader* r, int n, uint8_t* out) {
  return r->ascii ? OL_AsciiSmall(r, n, out) : OL_BinaryItems(r, n, 1, out);
}

int dol6ReadShorts(dol6Reader* r, int n, int16_t* out) {
  return r->ascii ? OL_AsciiSmall(r, n, out) : OL_BinaryItems(r, n, 2, out);
}

// In ascii the braces are required even when n is 0.
int dol6ReadInts(dol6Reader* r, int n, int32_t* out) {
  if (!r->ascii) return OL_BinaryItems(r, n, 4, out);
  return OL_AsciiValues(r, [&] { return dfuFileParseInts(r->file, n, out); });
}

int dol6ReadFloats(dol6Reader* r, int n, float* out) {
  if (!r->ascii) return OL_BinaryItems(r, n, 4, out);
  return OL_AsciiValues(r, [&] { return dfuFileParseFloats(r->file, n, out); });
}

// Ascii numbers have no stored width, so they are parsed as doubles without a detour through
// float. Binary values are widened one by one, and a read that fails midway leaves the earlier
// ones in `out`.
int dol6ReadFloatsAsDoubles(dol6Reader* r, int n, double* out) {
  if (r->ascii) return dol6ReadDoubles(r, n, out);
  for (int i = 0; i < n; ++i) {
    float value;
    if (dfuFileRead(r->file, 1, 4, &value) < 0) return -1;
    out[i] = value;
  }
  return n < 0 ? -1 : 0;
}

int dol6ReadDoubles(dol6Reader* r, int n, double* out) {
  if (!r->ascii) return OL_BinaryItems(r, n, 8, out);
  return OL_AsciiValues(r, [&] { return dfuFileParseDoubles(r->file, n, out); });
}

// The width matters for binary files alone: in ascii both branches end in dol6ReadDoubles.
int dol6ReadReal(dol6Reader* r, int n, double* out) {
  return r->wideReals ? dol6ReadDoubles(r, n, out) : dol6ReadFloatsAsDoubles(r, n, out);
}

void dol6SetWideReals(dol6Reader* r, bool wide) { r->wideReals = wide; }

// Returns the byte count including the terminator, 0 for no text, or -1. "bolt" is stored with a
// count of 5 and returns 5. The text stays in r->text until the next read into that buffer.
int dol6ReadString(dol6Reader* r) {
  if (r->ascii) return OL_AsciiString(r);
  r->text[0] = '\0';
  int32_t count;
  if (dfuFileRead(r->file, 1, 4, &count) < 0 || count < 0) return -1;
  if (count == 0) return 0;
  // A count equal to kDol6TextMax still fits because it includes the terminator. The call copies
  // nothing: its length check fails and gives the warning and the -1.
  if (count > kDol6TextMax) return OL_KeepText(r, "", count);
  if (dfuFileRead(r->file, count, 1, r->text) < 0) return -1;
  // The count includes the terminator; a file that lies about it still
  // leaves a terminated text.
  r->text[count - 1] = '\0';
  return count;
}

// `*out` is null both on failure and for an absent text, so the status has to be checked to tell
// them apart.
int dol6ReadSymbol(dol6Reader* r, int keyword, const char** out) {
  *out = nullptr;
  if (r->ascii) {
    if (dol6ExpectKeyword(r, keyword) < 0) return -1;
    int length = dol6ReadString(r);
    if (length < 0) return -1;
    if (length > 0) *out = dpgStringGetCreate(r->text, true);
    return 0;
  }
  int32_t v;
  if (dfuFileRead(r->file, 1, 4, &v) < 0) return -1;
  // The low bit selects the form and the rest is the number: 7 is symbol index 3, 8 is a text of 4
  // bytes that follows. Shifting as unsigned keeps n from going negative, so an upper limit is the
  // one check needed.
  int32_t n = static_cast<int32_t>(static_cast<uint32_t>(v) >> 1);
  if (v & 1) {
    // Before a symbol table has been loaded the count is 0, so any index is refused.
    if (n >= r->symbolCount) {
      dpgWarning(1, "Symbol index %d out of range (%d)\n", n, r->symbolCount);
      return -1;
    }
    *out = r->symbols[n];
    return 0;
  }
  if (n == 0) return 0;
  // Unlike the count in dol6ReadString, n leaves out the terminator, so n equal to kDol6TextMax is
  // already too long.
  if (n >= kDol6TextMax) return OL_KeepText(r, "", n);
  if (dfuFileRead(r->file, n, 1, r->text) < 0) return -1;
  r->text[n] = '\0';
  *out = dpgStringGetCreate(r->text, true);
  return 0;
}

// A binary file stores the choice as a number, an ascii file as a keyword whose place in `tokens`
// gives that number. The order of `tokens` must therefore match the binary codes: with three
// tokens, the second keyword and the byte 1 both yield 1, and a byte of 3 is refused.
int dol6ReadEnum(dol6Reader* r, int keyword, const int* tokens, int n, uint8_t* out) {
  if (!r->ascii) {
    uint8_t value;
    if (dfuFileRead(r->file, 1, 1, &value) < 0) return -1;
    if (value >= n) return dol6Unexpected(r);
    *out = value;
    return 0;
  }
  if (dol6ExpectKeyword(r, keyword) < 0 || OL_ExpectToken(r, '{') < 0) return -1;
  int t = dol6NextTag(r);
  int found = -1;
  for (int i = 0; i < n; ++i)
    if (tokens[i] == t) found = i;
  if (found < 0) return dol6Unexpected(r);
  *out = static_cast<uint8_t>(found);
  return OL_ExpectToken(r, '}');
}

// Binary records have no opening mark; their fields start right behind the tag.
int dol6OpenRecord(dol6Reader* r) { return r->ascii ? OL_ExpectToken(r, '{') : 0; }

// Call it after the known fields and before the next tag is read. Unread bytes are passed over:
// with data at 100, length 20 and the position at 112, it skips 8. The result is 1 when children
// may follow. Ascii gives 1 regardless, since children and closing brace share the record's braces
// and the caller reads on to the end token.
int dol6EndFields(dol6Reader* r) {
  if (r->ascii) return 1;
  long end = r->dataStart + r->length, at = dfuFileTell(r->file);
  if (at > end) return dol6Unexpected(r);
  if (at < end && OL_SkipBytes(r, at, end - at) < 0) return -1;
  return r->tagWord & kDol6ChildrenBit ? 1 : 0;
}

// Binary fields carry no names and are known by their order alone, so callers must ask for fields
// in file order, though just an ascii file can show a mismatch here.
int dol6ExpectKeyword(dol6Reader* r, int keyword) {
  if (!r->ascii) return 0;
  return dol6NextTag(r) == keyword ? 0 : dol6Unexpected(r);
}

// Must run before dol6BeginSection on a binary file, which finds its sections through the
// directory filled here.
int dol6ReadHeader(dol6Reader* r) {
  if (dol6NextTag(r) != dol6Token(DOL6_TAG_HEADER)) return dol6Unexpected(r);
  if (dol6OpenRecord(r) < 0) return -1;
  int32_t count;
  if (dol6ExpectRead(r, dol6Token(DOL6_TAG_SECTION_COUNT), 1, &count, dol6ReadInts) < 0) return -1;
  if (count < 0) return dol6Unexpected(r);
  for (int32_t i = 0; i < count; ++i) {
    int32_t entry[2];
    if (dol6ExpectRead(r, dol6Token(DOL6_TAG_SECTION), 2, entry, dol6ReadInts) < 0) return -1;
    uint32_t kind = static_cast<uint32_t>(entry[0]);
    uint32_t number = kind & 0xFFFFFF;
    // Entries for unknown sections are read but not kept, so the ones after them stay in step. If
    // a number occurs twice, the later entry replaces the earlier. The kind is stored with its
    // high bits, which hold the compression flag.
    if (number >= kDol6SectionCount) continue;
    r->sections[number] = {true, kind, entry[1]};
  }
  // Binary needs no matching step, because the next section is reached by reopening the file at
  // its offset.
  if (r->ascii && OL_ExpectToken(r, '}') < 0) return -1;
  return 0;
}

// Binary sections can be opened in any order, since the file is repositioned from the directory.
// An ascii file is read straight on, so n must be the section that comes next in the text.
int dol6BeginSection(dol6Reader* r, int n) {
  if (n < 0 || n >= kDol6SectionCount) return -1;
  // Set before anything can fail, so that messages name the section being opened.
  r->section = n;
  const dol6Section& s = r->sections[n];
  if (!r->ascii) {
    if (!s.present || s.offset < 0 || dfuFileReadReopen(r->file, false, r->base + s.offset, 0) < 0)
      return dpgError(11125, 1, "Failed to read header of section %d\n", n);
  }
  if (dol6NextTag(r) != dol6Token(DOL6_TAG_SECTION)) return dol6Unexpected(r);
  if (dol6OpenRecord(r) < 0) return -1;
  int32_t number;
  if (dol6ExpectRead(r, dol6Token(DOL6_TAG_SECTION_NUMBER), 1, &number, dol6ReadInts) < 0) return -1;
  // Catches a directory offset that leads to another section, or ascii sections in an unexpected
  // order.
  if (number != n) return dol6Unexpected(r);
  if (!r->ascii) {
    // The file layer decides by the data; a wrong flag only costs a warning.
    bool compressed = (r->file->flags & DFU_COMPRESSED) != 0;
    if (compressed != ((s.kind & kDol6CompressedBit) != 0))
      dpgWarning(1, "Section %d compression flag is wrong\n", n);
  }
  return 0;
}
