// cgmshapes.h: the parameter shapes of CGM elements, shared by both encodings.
//
// Binary and clear-text metafiles carry the same elements with the same
// parameters; only the way one value is written differs (bytes at a
// precision, or decimal text and enumeration words). So each encoding
// supplies a CgmValueTakers table of procedures that take one value of each
// kind, and the routines here read a whole element shape (a point list, a
// polygon set, a spline, a colour table, ...) through that table into the
// parameter block. An element shape is written once; the encodings differ
// only in their takers.
//
// Takers return 0, kErrCgmParamsExhausted when the value is missing or would
// run past the element, or kErrBadFile when the precision in force cannot be
// read. Counts that come from the file are checked against the element's bytes
// left, using the taker table's smallest size of a value, before anything
// grows.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cgm/cgmreader.h"

// Kinds of values whose smallest written size the shape routines ask for.
enum class CgmValueShape : uint8_t {
  kInt,            // an integer
  kIndex,          // an index
  kReal,           // a real
  kPoint,          // a point
  kPointAndFlag,   // a point followed by an edge flag (POLYGON SET)
  kDirectColour,   // a direct colour
  kString,         // a string
  kEnum,           // an enumeration (a word in clear text)
};

// Maps an enumeration word (upper case, underscores dropped) to its value:
// -1 for a word not known (kErrCgmParamsExhausted), -2 to keep the value in
// force. Binary enumerations are numbers and never use it.
using CgmEnumWords = int32_t (*)(const std::string& word);

struct CgmValueTakers {
  int (*takeInt)(CgmReaderRecord* r, int32_t* out);
  int (*takeIndex)(CgmReaderRecord* r, int32_t* out);
  int (*takeName)(CgmReaderRecord* r, int32_t* out);
  int (*takeColourIndex)(CgmReaderRecord* r, int32_t* out);
  // An enumeration; `words` and `keep` as CgmEnumWords says.
  int (*takeEnum)(CgmReaderRecord* r, CgmEnumWords words, int32_t keep, int32_t* out);
  int (*takeReal)(CgmReaderRecord* r, double* out);
  // A VDC value, multiplied by the document scale.
  int (*takeVdc)(CgmReaderRecord* r, double* out);
  int (*takePoint)(CgmReaderRecord* r, FloatPoint* out);
  int (*takeSize)(CgmReaderRecord* r, int16_t mode, double nominal, double* out);
  // One component of a direct colour, unscaled.
  int (*takeColourComponent)(CgmReaderRecord* r, int32_t* out);
  int (*takeColour)(CgmReaderRecord* r, CgmColour* out);
  int (*takeDirectColour)(CgmReaderRecord* r, CgmColour* out);
  // A string of at most `room - 1` characters, in `coding` when the
  // encoding carries codings.
  int (*takeString)(CgmReaderRecord* r, std::u16string* out, int32_t room, int32_t coding);
  // The same string appended to the parameter block as a text value (an
  // encoding may put it there without a string in between).
  int (*addString)(CgmReaderRecord* r, int32_t room, int32_t coding);
  int (*takeSdr)(CgmReaderRecord* r, CgmSdr* out);
  // The fewest bytes a value of the kind is written in; kErrBadFile when the
  // precision in force cannot be read.
  int (*valueBytes)(const CgmReaderRecord* r, CgmValueShape kind, int32_t* bytes);
  // True when another value of the kind follows in the element.
  bool (*follows)(CgmReaderRecord* r, CgmValueShape kind);
  // The header of a cell array: the cells' representation differs by
  // encoding.
  int (*cellArrayHeader)(CgmReaderRecord* r);
  // Room for the string of TEXT, RESTRICTED TEXT and APPEND TEXT.
  int32_t textRoom;
};

// ---- one value, appended to the parameter block --------------------------------

int CgmShapeInt(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapeIndex(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapeName(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapeColourIndex(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapeEnum(CgmReaderRecord* r, const CgmValueTakers& t, CgmEnumWords words = nullptr,
                 int32_t keep = 0);
int CgmShapeReal(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapeVdc(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapePoint(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapeSize(CgmReaderRecord* r, const CgmValueTakers& t, int16_t mode, double nominal);
int CgmShapeColour(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapeDirectColour(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapeString(CgmReaderRecord* r, const CgmValueTakers& t, int32_t room, int32_t coding);
int CgmShapeSdr(CgmReaderRecord* r, const CgmValueTakers& t);

// Runs steps in order, stopping at the first failure.
template <typename... F>
int CgmShapeSeq(F... steps) {
  int s = kNoErr;
  ((s == kNoErr ? (s = steps()) : 0), ...);
  return s;
}

// ---- whole element shapes ----------------------------------------------------------

// A count, then a point list of the points that follow.
int CgmShapePointList(CgmReaderRecord* r, const CgmValueTakers& t);
// A count, the points, then the edge flags as an integer list.
int CgmShapePolygonSet(CgmReaderRecord* r, const CgmValueTakers& t);
// NON-UNIFORM B-SPLINE and its rational form: rational flag, order, count,
// start and end of the range, the points, the knots and the weights (empty
// when not rational).
int CgmShapeSpline(CgmReaderRecord* r, const CgmValueTakers& t, bool rational);
// The graphical primitives (class 4) of every shape; 0 for ids without one.
int CgmShapePrimitive(CgmReaderRecord* r, const CgmValueTakers& t, int id);

int CgmShapeColourValueExtent(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapeFontList(CgmReaderRecord* r, const CgmValueTakers& t);
// CHARACTER SET LIST: pairs of a set type (0 94-character, 1 96-character,
// 2 and 3 their multibyte forms, 4 complete code) and a designation of at
// most 7 characters, as the count of pairs and then each pair. At most 4096
// pairs are kept.
int CgmShapeCharacterSetList(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapeFontProperties(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapeLineTypeDefinition(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapeHatchStyleDefinition(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapePatternTable(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapeColourTable(CgmReaderRecord* r, const CgmValueTakers& t);
int CgmShapeInterpolatedInterior(CgmReaderRecord* r, const CgmValueTakers& t);
// The layer escape's record (-4000): a layer name and its four states.
int CgmShapeLayerEscape(CgmReaderRecord* r, const CgmValueTakers& t);
// APPLICATION DATA: the identifiers the reader acts on with their string;
// others are marked unknown.
int CgmShapeApplicationData(CgmReaderRecord* r, const CgmValueTakers& t);
// APPLICATION STRUCTURE ATTRIBUTE: a type string and a record.
int CgmShapeStructureAttribute(CgmReaderRecord* r, const CgmValueTakers& t);
