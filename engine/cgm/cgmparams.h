// cgmparams.h: the decoded parameters of one CGM element.
//
// The decoders (binary now, clear text later) turn an element's raw bytes into
// a CgmParameterBlock: a list of typed values in the element's parameter
// order. Handlers read values by position through the CgmParam* accessors,
// which check the position and the kind, so a handler never reads a value the
// decoder did not deliver: a missing or mistyped value gives
// kErrCgmParamsExhausted ("parameters exhausted"), which the element loop logs
// as a faulty element and then reads on.
//
// Values live in pools by kind (integers, reals, points, text, colours,
// structured data); an entry of `values` names its kind, its count and where
// its data starts in the pool. The pools are cleared for every element but
// keep their capacity, so decoding a long run of polylines allocates nothing
// after the largest one.
//
// Colours are kept as decoded: an index, or direct components already scaled
// to 0..1 by the colour value extent. Turning them into document colour keys
// is the attribute module's job (cgmattrs.h), so that decoding needs no
// document and the dump tool can show what the file says.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/qortypes.h"

// One colour as the file gives it.
struct CgmColour {
  int32_t index;       // colour index, or -1 for a direct colour
  int16_t model;       // 1 RGB, 4 CMYK (direct colours); 0 for an index
  float c[4];          // direct components scaled to 0..1 (CMYK uses all four)
};

// One member of a structured data record: its data type and values. Integer
// types keep their values in `ints`, real and VDC types in `reals`, string
// lists in `text` (each string followed by a zero).
struct CgmSdrMember {
  int16_t type;
  int32_t count;
  std::vector<int32_t> ints;
  std::vector<float> reals;
  std::u16string text;
};

struct CgmSdr {
  std::vector<CgmSdrMember> members;
};

enum class CgmValueKind : uint8_t {
  kInt,     // enumerations, indexes, names, integers, colour indexes (or a list)
  kReal,    // reals, single VDC values, sizes (or a list)
  kPoints,  // one point or a point list
  kText,    // a string (UTF-16, without terminator in the pool)
  kColour,  // a colour
  kSdr,     // a structured data record
};

struct CgmValue {
  CgmValueKind kind;
  int32_t count;  // number of ints, reals, points, text units or colours
  int32_t start;  // first element in the kind's pool
};

struct CgmParameterBlock {
  std::vector<CgmValue> values;
  std::vector<int32_t> ints;
  std::vector<double> reals;
  std::vector<FloatPoint> points;
  std::vector<char16_t> text;
  std::vector<CgmColour> colours;
  std::vector<CgmSdr> sdrs;
};

// Empties the block for the next element; capacity stays.
void CgmParamClear(CgmParameterBlock* block);

// Appending, for the decoders. Appends never fail other than by throwing
// std::bad_alloc, which the element loop turns into kErrMemory; callers bound
// every count by the bytes left in the element before appending.
void CgmParamAddInt(CgmParameterBlock* block, int32_t value);
void CgmParamAddReal(CgmParameterBlock* block, double value);
void CgmParamAddPoint(CgmParameterBlock* block, FloatPoint p);
// Starts a point list value; points appended with CgmParamAddListPoint grow
// it until the next value starts.
void CgmParamBeginPointList(CgmParameterBlock* block);
void CgmParamAddListPoint(CgmParameterBlock* block, FloatPoint p);
// Integer and real lists, grown the same way.
void CgmParamBeginIntList(CgmParameterBlock* block);
void CgmParamAddListInt(CgmParameterBlock* block, int32_t value);
void CgmParamBeginRealList(CgmParameterBlock* block);
void CgmParamAddListReal(CgmParameterBlock* block, double value);
void CgmParamAddText(CgmParameterBlock* block, std::u16string_view text);
// A text value of bytes below 0x80, each widened to its character.
void CgmParamAddAsciiText(CgmParameterBlock* block, const uint8_t* bytes, int32_t count);
void CgmParamAddColour(CgmParameterBlock* block, const CgmColour& colour);
// Adds an empty structured data record and returns it for filling.
CgmSdr* CgmParamAddSdr(CgmParameterBlock* block);

// Reading, for the handlers: 0, or kErrCgmParamsExhausted when value `i` is
// missing or of another kind.
int CgmParamInt(const CgmParameterBlock& block, int i, int32_t* out);
int CgmParamReal(const CgmParameterBlock& block, int i, double* out);
int CgmParamPoint(const CgmParameterBlock& block, int i, FloatPoint* out);
int CgmParamPoints(const CgmParameterBlock& block, int i, std::span<const FloatPoint>* out);
int CgmParamInts(const CgmParameterBlock& block, int i, std::span<const int32_t>* out);
int CgmParamReals(const CgmParameterBlock& block, int i, std::span<const double>* out);
int CgmParamText(const CgmParameterBlock& block, int i, std::u16string_view* out);
int CgmParamColour(const CgmParameterBlock& block, int i, CgmColour* out);
int CgmParamSdr(const CgmParameterBlock& block, int i, const CgmSdr** out);

// Number of values in the block.
inline int CgmParamCount(const CgmParameterBlock& block) {
  return static_cast<int>(block.values.size());
}
