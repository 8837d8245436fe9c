// cgmwparams.h: the parameters of one CGM element as the writer hands them
// to an encoder, and the encoders' one entry.
//
// The driver (cgmwriter.h) decides which element goes out and fills a
// CgmWParams with its values in the element's parameter order, sorted by
// kind: integers, enumerations, indexes and counts in `ints`; reals and VDC
// lengths in `reals`; points and vectors (already in VDC) in `points`;
// strings in `text`. The element's shape (cgmwshapes.cpp) reads them back
// in that order and hands each value to the emitters of the chosen encoding
// (CgmValueEmitters): the binary emitters append bytes at the writer's fixed
// precisions, the clear-text emitters write blank-separated tokens. A shape
// is written once; the two encodings differ only in their emitters, and in
// the few elements whose parameters the two encodings define differently
// (precisions, the element list, the background colour), where the shape
// asks which encoding it serves.
//
// The precisions every binary value is written at, which the metafile's
// descriptor declares: integers, indexes and enumerations 16 bits; reals
// 32-bit floating point; VDC 16- or 32-bit integers or 32-bit floating
// point by the VDC type; colour indexes and direct colour components 8 bits
// with the extent 0..255.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/qortypes.h"
#include "engine/document/records/colorspec.h"
#include "qor_common/gdi/pixmap/pixmap.h"

struct CgmDriverContext;

// VDC types of the settings.
constexpr int16_t kCgmVdcInt16 = 1;
constexpr int16_t kCgmVdcInt32 = 2;
constexpr int16_t kCgmVdcReal = 3;

// Encodings of the settings.
constexpr int16_t kCgmWriteBinary = 1;
constexpr int16_t kCgmWriteClearText = 2;

// An element has no encoding in the binary encoder (nothing written).
constexpr int kCgmNoEncoding = 1;
// An element has no keyword in the clear-text encoder (nothing written).
constexpr int kCgmNoKeyword = -127;
// A tile compression code outside the table.
constexpr int kCgmBadCompression = 145;

struct CgmWPoint {
  double x, y;
};

// The edge flag of a POLYGON SET point, for the edge that leaves it: an
// invisible or visible edge to the next point, or one that closes the
// point's polygon back to its first point.
constexpr int32_t kCgmEdgeInvisible = 0, kCgmEdgeVisible = 1, kCgmEdgeCloseInvisible = 2,
                  kCgmEdgeCloseVisible = 3;

// Data types of structured data record members the writer writes.
constexpr int16_t kSdrWInt16 = 9, kSdrWInt32 = 10, kSdrWIndex = 11, kSdrWReal = 12, kSdrWString = 14,
                  kSdrWVdc = 16, kSdrWBytes = 18;

// One member of a structured data record: its data type and its values
// (types 9, 10, 11 and 18 in ints, or 18 in bytes; 12 and 16 in reals; 14
// in strings).
struct CgmWSdrMember {
  int16_t type = 0;
  std::vector<int32_t> ints;
  std::vector<double> reals;
  std::vector<std::u16string> strings;
  std::vector<uint8_t> bytes;
};
struct CgmWSdr {
  std::vector<CgmWSdrMember> members;
};

struct CgmWParams {
  std::vector<int32_t> ints;
  std::vector<double> reals;
  std::vector<CgmWPoint> points;
  std::u16string text;
  std::vector<std::u16string> strings;  // string lists (FONT LIST, CHARACTER SET LIST)
  ColorSpec colour{};
  CgmWSdr sdr;
  std::vector<CgmWSdr> records;  // FONT PROPERTIES: one per (indicator, priority) pair of ints
  // Raster elements: the map (not owned) and what the raster writer
  // (cgmwraster.cpp) has decided about it.
  PixMap pixmap = nullptr;

  void Clear() {
    ints.clear();
    reals.clear();
    points.clear();
    text.clear();
    strings.clear();
    colour = ColorSpec{};
    sdr.members.clear();
    records.clear();
    pixmap = nullptr;
  }
};

// The emitters of one encoding. Each takes one value and returns 0 or the
// status of the write; `enumeration` returns 1 for a value outside its
// words in clear text (the binary form writes the number).
struct CgmValueEmitters {
  bool binary;
  int (*integer)(CgmDriverContext* c, int32_t v);
  int (*enumeration)(CgmDriverContext* c, int32_t v, const char* const* words, int32_t count);
  int (*real)(CgmDriverContext* c, double v);
  // A real written in clear text with an exponent when below 1 (0.0254 as
  // 2.54E-2); the binary form is a real.
  int (*scaledReal)(CgmDriverContext* c, double v);
  int (*vdc)(CgmDriverContext* c, double v);
  int (*point)(CgmDriverContext* c, CgmWPoint p);
  // A vector: a point in binary, two VDC tokens in clear text.
  int (*vector)(CgmDriverContext* c, CgmWPoint p);
  // A point of an extent: in integer VDC truncated toward zero.
  int (*extentPoint)(CgmDriverContext* c, CgmWPoint p);
  int (*width)(CgmDriverContext* c, double v);
  int (*colour)(CgmDriverContext* c, const ColorSpec& v);
  // One direct colour component: a byte in binary, an integer in clear text.
  int (*colourByte)(CgmDriverContext* c, int32_t v);
  // A colour index at the metafile's colour index precision (one byte, or
  // two for a table of more than 127 colours); an integer in clear text.
  int (*colourIndex)(CgmDriverContext* c, int32_t v);
  int (*string)(CgmDriverContext* c, const std::u16string& v);
  int (*sdr)(CgmDriverContext* c, const CgmWSdr& v);
};
extern const CgmValueEmitters kCgmBinaryEmitters;
extern const CgmValueEmitters kCgmClearTextEmitters;

// Writes the parameters of the context's current element (class, id and
// the parameter block) through the emitters. kCgmNoEncoding for an element
// the writer has no shape for.
int CGM_WriteElementShape(CgmDriverContext* c, const CgmValueEmitters& e);

// The clear-text keyword of an element; null when it has none.
const char* CGM_KeywordOf(int cls, int id);

// The encoders: the context's current element in the binary encoding
// (0; kCgmNoEncoding for an element without an encoding; a write status)
// and in clear text (0; kCgmNoKeyword; 1 for an enumerated value outside
// its list, after the tokens written so far; a write status).
int CGM_EncodeBinaryElement(CgmDriverContext* c);
int CGM_EncodeTextElement(CgmDriverContext* c);

// Clear text: appends a token under the line rule (a new line indented by
// the nesting depth once the line passes 120 characters).
int CGM_PutToken(CgmDriverContext* c, const std::string& token);
// Clear text: a real rounded half away from zero to four decimals (or as
// many as asked), without trailing zeros or a bare decimal mark ("2.5",
// "3", "-0.25").
std::string CGM_FormatReal(double v, int decimals = 4);
// Clear text: a real below 1 written with an exponent after its digits
// (0.0254 as "2.54E-2"); others as CGM_FormatReal.
std::string CGM_FormatScaledReal(double v, int decimals = 4);
// Clear text: hexadecimal data, 120 digits a token.
int CGM_PutHexData(CgmDriverContext* c, const uint8_t* data, size_t count, bool newLine);

// Binary: the command header for a parameter length (the long form from
// 31 bytes on; a negative length gives the long form without its length
// word, for partitioned elements).
void CGM_PutCommandHeader(CgmDriverContext* c, int32_t length);
// Binary: writes the parameters of the context's current element as one
// element, partitioned when they are longer than `limit` bytes: the first
// partition takes `first` bytes, each further one `rest`, each preceded by
// its length word (bit 15 set while more follows) and written as it is
// finished; an odd last partition ends with a pad byte.
int CGM_WritePartitioned(CgmDriverContext* c, const std::vector<uint8_t>& data, size_t limit, size_t first,
                         size_t rest);
// Binary: writes the assembled bytes and empties the assembly.
int CGM_FlushElement(CgmDriverContext* c);
// Binary: the encoded size of a string parameter with its length prefix.
int32_t CGM_StringParamSize(const CgmDriverContext* c, const std::u16string& text);

// True when the primitive in the parameter block (POLYLINE, CIRCLE, the
// arcs, ELLIPSE) would draw nothing at the VDC precision and must be left
// out. With integer VDC it also rounds POLYLINE's points in place and drops
// the repeated ones.
bool CGM_IsDegeneratePrimitive(CgmDriverContext* c);

// Rounds half away from zero to the integer VDC of the context (cut to 16
// bits for 16-bit VDC).
int32_t CGM_RoundVdc(const CgmDriverContext* c, double v);
