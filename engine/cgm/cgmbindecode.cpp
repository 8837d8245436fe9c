// cgmbindecode.cpp: the parameters of each binary element into the block.
//
// One function per shape of parameters; the table at the end says which
// element has which shape. Counts that come from the element's length are
// bounded by it by construction; counts read from the file are checked
// against the bytes left before the block grows.
#include <cstring>

#include "engine/cgm/cgmbinary.h"

namespace {

using Block = CgmParameterBlock;

// Small readers that append what they read.
int Int(CgmReaderRecord* r) {
  int32_t v = 0;
  int s = TakeCgmInteger(r, &v);
  if (s == kNoErr) CgmParamAddInt(&r->params, v);
  return s;
}
int Enum(CgmReaderRecord* r) {
  int32_t v = 0;
  int s = TakeCgmInt16(r, &v);
  if (s == kNoErr) CgmParamAddInt(&r->params, v);
  return s;
}
int Index(CgmReaderRecord* r) {
  int32_t v = 0;
  int s = TakeCgmIndex(r, &v);
  if (s == kNoErr) CgmParamAddInt(&r->params, v);
  return s;
}
int Name(CgmReaderRecord* r) {
  int32_t v = 0;
  int s = TakeCgmName(r, &v);
  if (s == kNoErr) CgmParamAddInt(&r->params, v);
  return s;
}
int ColourIndex(CgmReaderRecord* r) {
  int32_t v = 0;
  int s = TakeCgmColourIndex(r, &v);
  if (s == kNoErr) CgmParamAddInt(&r->params, v);
  return s;
}
int Real(CgmReaderRecord* r) {
  double v = 0;
  int s = TakeCgmReal(r, &v);
  if (s == kNoErr) CgmParamAddReal(&r->params, v);
  return s;
}
int Vdc(CgmReaderRecord* r) {
  double v = 0;
  int s = TakeCgmVdc(r, &v);
  if (s == kNoErr) CgmParamAddReal(&r->params, v);
  return s;
}
int Pt(CgmReaderRecord* r) {
  FloatPoint p = {0, 0};
  int s = TakeCgmPoint(r, &p);
  if (s == kNoErr) CgmParamAddPoint(&r->params, p);
  return s;
}
int Size(CgmReaderRecord* r, int16_t mode, double nominal) {
  double v = 0;
  int s = TakeCgmSize(r, mode, nominal, &v);
  if (s == kNoErr) CgmParamAddReal(&r->params, v);
  return s;
}
int Colour(CgmReaderRecord* r) {
  CgmColour c;
  int s = TakeCgmColour(r, &c);
  if (s == kNoErr) CgmParamAddColour(&r->params, c);
  return s;
}
int Direct(CgmReaderRecord* r) {
  CgmColour c;
  int s = TakeCgmDirectColour(r, &c);
  if (s == kNoErr) CgmParamAddColour(&r->params, c);
  return s;
}
int Str(CgmReaderRecord* r, int32_t maxChars, int32_t coding) {
  std::u16string t;
  int s = TakeCgmString(r, &t, maxChars, coding);
  if (s == kNoErr) CgmParamAddText(&r->params, t);
  return s;
}

// Runs readers in order, stopping at the first failure.
template <typename... F>
int Seq(F... steps) {
  int s = kNoErr;
  ((s == kNoErr ? (s = steps()) : 0), ...);
  return s;
}
#define R(expr) [&]() { return expr; }

// Points filling the rest of the element after `reserve` bytes.
int PointList(CgmReaderRecord* r) {
  int32_t size = 0;
  int s = CgmPointSize(r, &size);
  if (s != kNoErr) return s;
  int64_t count = CgmBytesLeft(r) / size;
  CgmParamAddInt(&r->params, static_cast<int32_t>(count));
  CgmParamBeginPointList(&r->params);
  for (int64_t k = 0; k < count; k++) {
    FloatPoint p;
    s = TakeCgmPoint(r, &p);
    if (s != kNoErr) return s;
    CgmParamAddListPoint(&r->params, p);
  }
  return kNoErr;
}

int BeginMetafile(CgmReaderRecord* r) {
  // The name is read here: it may announce its own coding.
  const uint8_t* p = nullptr;
  uint8_t lenByte = 0;
  int32_t length = 0;
  {
    const uint8_t* b = nullptr;
    int s = TakeCgmBytes(r, 1, &b);
    if (s == kNoErr) {
      lenByte = b[0];
      length = lenByte;
      if (lenByte == 255) {
        s = TakeCgmBytes(r, 2, &b);
        if (s == kNoErr) {
          if (b[0] & 0x80) return kErrCgmParamsExhausted;
          length = ((b[0] & 0x7F) << 8) | b[1];
        }
      }
    }
    if (s != kNoErr) {
      // BEGIN METAFILE without a name.
      CgmParamAddText(&r->params, u"");
      CgmParamAddInt(&r->params, 0);
      return kNoErr;
    }
  }
  int s = TakeCgmBytes(r, length, &p);
  if (s != kNoErr) return s;
  // A name of 1,024 bytes or more is cut, not refused: the drawing behind it
  // is still worth reading.
  if (length > 1023) length = 1023;
  int32_t designation = 0;
  int32_t coding = r->stringCoding;
  if (length > 3 && p[0] == 0x1B && p[1] == '%' && p[2] == '/' && (p[3] == 'I' || p[3] == 'L')) {
    designation = p[3];
    coding = p[3] == 'I' ? kCgmCodingUtf8 : kCgmCodingUtf16;
    p += 4;
    length -= 4;
  }
  std::u16string name;
  ConvertCgmString(r, p, length, coding, &name);
  if (name.size() > 255) name.resize(255);
  CgmParamAddText(&r->params, name);
  CgmParamAddInt(&r->params, designation);
  return kNoErr;
}

int MetafileDescription(CgmReaderRecord* r) {
  std::u16string text;
  int s = TakeCgmString(r, &text, 256, r->stringCoding);
  if (s != kNoErr) return s;
  if (r->stringCoding == kCgmCodingUtf16) {
    // One writer stores little-endian UTF-16; its description, swapped back,
    // names it, and its later strings are read the other way round.
    std::u16string swapped = text;
    for (char16_t& c : swapped) c = static_cast<char16_t>((c >> 8) | (c << 8));
    if (swapped == u"Created by QorDraw 5,CGM Filter 5.01") {
      text = swapped;
      r->utf16Swap = 0;
    }
  }
  CgmParamAddText(&r->params, text);
  return kNoErr;
}

int ColourValueExtent(CgmReaderRecord* r) {
  int n = r->colourModel == 1 ? 3 : r->colourModel == 4 ? 4 : 0;
  if (n == 0) return kErrBadFile;
  CgmParamBeginIntList(&r->params);
  for (int k = 0; k < 2 * n; k++) {
    int32_t v = 0;
    int s = TakeCgmColourComponent(r, r->colourPrecision, &v);
    if (s != kNoErr) return s;
    CgmParamAddListInt(&r->params, v);
  }
  return kNoErr;
}

int ElementList(CgmReaderRecord* r) {
  int32_t count = 0;
  int s = TakeCgmInteger(r, &count);
  if (s != kNoErr) return s;
  int64_t pairBytes = 2LL * (r->indexPrecision / 8);
  if (count < 0 || pairBytes <= 0 || count * pairBytes > CgmBytesLeft(r))
    return kErrCgmParamsExhausted;
  CgmParamAddInt(&r->params, count);
  CgmParamBeginIntList(&r->params);
  for (int32_t k = 0; k < 2 * count; k++) {
    int32_t v = 0;
    s = TakeCgmIndex(r, &v);
    if (s != kNoErr) return s;
    CgmParamAddListInt(&r->params, v);
  }
  return kNoErr;
}

int FontList(CgmReaderRecord* r) {
  std::vector<std::u16string> names;
  while (CgmBytesLeft(r) >= 2 && static_cast<int32_t>(names.size()) < kCgmMaxFonts) {
    std::u16string t;
    int s = TakeCgmString(r, &t, 64, r->stringCoding);
    if (s != kNoErr) return s;
    names.push_back(std::move(t));
  }
  CgmParamAddInt(&r->params, static_cast<int32_t>(names.size()));
  for (auto& n : names) CgmParamAddText(&r->params, n);
  return kNoErr;
}

int CharacterSetList(CgmReaderRecord* r) {
  std::vector<std::pair<int32_t, std::u16string>> sets;
  while (CgmBytesLeft(r) >= 2 && sets.size() < 4096) {
    int32_t type = 0;
    std::u16string d;
    int s = TakeCgmInt16(r, &type);
    if (s == kNoErr) s = TakeCgmString(r, &d, 8, r->stringCoding);
    if (s != kNoErr) return s;
    sets.emplace_back(type, std::move(d));
  }
  CgmParamAddInt(&r->params, static_cast<int32_t>(sets.size()));
  for (auto& [t, d] : sets) {
    CgmParamAddInt(&r->params, t);
    CgmParamAddText(&r->params, d);
  }
  return kNoErr;
}

int NamePrecision(CgmReaderRecord* r) {
  int32_t start = r->readPos;
  int32_t v = 0;
  int s = TakeCgmIntegerAtPrecision(r, r->namePrecision, false, &v);
  if (s != kNoErr || v == 0) {
    r->readPos = start;
    s = TakeCgmInteger(r, &v);
  }
  if (s == kNoErr) CgmParamAddInt(&r->params, v);
  return s;
}

int FontProperties(CgmReaderRecord* r) {
  while (CgmBytesLeft(r) >= 2) {
    int s = Seq(R(Index(r)), R(Int(r)));
    if (s != kNoErr) return s;
    s = TakeCgmSdr(r, CgmParamAddSdr(&r->params));
    if (s != kNoErr) return s;
  }
  return kNoErr;
}

// The metric factor is a floating-point real: 32 bits when the real
// precision is fixed point, else at the real precision's width.
int ScalingFactor(CgmReaderRecord* r, double* out) {
  const CgmRealPrecision& p = r->realPrecision;
  if (p.form == 1) return TakeCgmFloatReal(r, 9, 23, out);
  if (p.whole + p.fraction == 32 || p.whole + p.fraction == 64)
    return TakeCgmFloatReal(r, p.whole, p.fraction, out);
  return kErrBadFile;
}

int ScalingMode(CgmReaderRecord* r) {
  int32_t mode = 0;
  int s = TakeCgmInt16(r, &mode);
  if (s != kNoErr) return s;
  double factor = 1.0;
  if (mode == 1 || r->ownWriter) {
    int32_t at = r->readPos;
    s = ScalingFactor(r, &factor);
    if (s != kNoErr) return s;
    bool single = r->realPrecision.form == 1 ||
                  r->realPrecision.whole + r->realPrecision.fraction == 32;
    if (single && factor < 1e-10 &&
        r->description.find(u"ImageMark Software Labs") != std::u16string::npos) {
      // That writer stores the factor in fixed point 16 + 16.
      r->readPos = at;
      s = TakeCgmFixedReal(r, 16, &factor);
      if (s != kNoErr) return s;
    }
  }
  CgmParamAddInt(&r->params, mode);
  CgmParamAddReal(&r->params, factor);
  return kNoErr;
}

int DeviceViewport(CgmReaderRecord* r) {
  for (int k = 0; k < 4; k++) {
    double v = 0;
    int s;
    if (r->deviceViewportMode != 0) {
      int32_t i = 0;
      s = TakeCgmInteger(r, &i);
      v = i;
    } else {
      s = TakeCgmReal(r, &v);
    }
    if (s != kNoErr) return s;
    CgmParamAddReal(&r->params, static_cast<float>(v));
  }
  return kNoErr;
}

int DeviceViewportMode(CgmReaderRecord* r) {
  int32_t mode = 0;
  int s = TakeCgmInt16(r, &mode);
  if (s != kNoErr) return s;
  CgmParamAddInt(&r->params, mode);
  double factor = 1.0;
  if (mode == 1) {
    s = ScalingFactor(r, &factor);
    if (s != kNoErr) return s;
  }
  CgmParamAddReal(&r->params, factor);
  return kNoErr;
}

int Words16(CgmReaderRecord* r) {
  CgmParamBeginIntList(&r->params);
  while (CgmBytesLeft(r) >= 2) {
    int32_t v = 0;
    int s = TakeCgmInt16(r, &v);
    if (s != kNoErr) return s;
    CgmParamAddListInt(&r->params, v);
  }
  return kNoErr;
}

int Representation(CgmReaderRecord* r, int id) {
  CgmPictureDefaults& c = r->current;
  switch (id) {
    case 11: return Seq(R(Index(r)), R(Index(r)), R(Size(r, c.lineWidthMode, r->nominalLineWidth)), R(Colour(r)));
    case 12: return Seq(R(Index(r)), R(Index(r)), R(Size(r, c.markerSizeMode, r->nominalMarkerSize)), R(Colour(r)));
    case 13: return Seq(R(Index(r)), R(Index(r)), R(Enum(r)), R(Real(r)), R(Real(r)), R(Colour(r)));
    case 14: return Seq(R(Index(r)), R(Enum(r)), R(Colour(r)), R(Index(r)), R(Index(r)));
    default: return Seq(R(Index(r)), R(Index(r)), R(Size(r, c.edgeWidthMode, r->nominalEdgeWidth)), R(Colour(r)));
  }
}

int LineTypeDefinition(CgmReaderRecord* r) {
  int32_t type = 0;
  int s = TakeCgmIndex(r, &type);
  if (s != kNoErr) return s;
  CgmParamAddInt(&r->params, type);
  s = Size(r, r->current.lineWidthMode, r->nominalLineWidth);
  if (s != kNoErr) return s;
  int64_t per = r->integerPrecision / 8;
  int64_t count = per > 0 ? CgmBytesLeft(r) / per : 0;
  CgmParamAddInt(&r->params, static_cast<int32_t>(count));
  CgmParamBeginIntList(&r->params);
  for (int64_t k = 0; k < count; k++) {
    int32_t v = 0;
    s = TakeCgmInteger(r, &v);
    if (s != kNoErr) return s;
    CgmParamAddListInt(&r->params, v);
  }
  return kNoErr;
}

int HatchStyleDefinition(CgmReaderRecord* r) {
  int16_t mode = r->current.interiorStyleMode;
  int s = Seq(R(Index(r)), R(Enum(r)), R(Size(r, mode, 0.1)), R(Size(r, mode, 0.1)),
              R(Size(r, mode, 0.1)), R(Size(r, mode, 0.1)), R(Size(r, mode, 0.1)));
  if (s != kNoErr) return s;
  int32_t count = 0;
  s = TakeCgmInteger(r, &count);
  if (s != kNoErr) return s;
  int64_t per = r->integerPrecision / 8 + r->indexPrecision / 8;
  if (count < 0 || count * per > CgmBytesLeft(r)) return kErrCgmParamsExhausted;
  CgmParamAddInt(&r->params, count);
  std::vector<int32_t> gaps(count);
  for (auto& g : gaps) {
    s = TakeCgmInteger(r, &g);
    if (s != kNoErr) return s;
  }
  CgmParamBeginIntList(&r->params);
  for (int32_t k = 0; k < count; k++) {
    int32_t type = 0;
    s = TakeCgmIndex(r, &type);
    if (s != kNoErr) return s;
    CgmParamAddListInt(&r->params, gaps[k]);
    CgmParamAddListInt(&r->params, type);
  }
  return kNoErr;
}

int PolygonSet(CgmReaderRecord* r) {
  int32_t size = 0;
  int s = CgmPointSize(r, &size);
  if (s != kNoErr) return s;
  int64_t count = CgmBytesLeft(r) / (size + 2);
  CgmParamAddInt(&r->params, static_cast<int32_t>(count));
  CgmParamBeginPointList(&r->params);
  std::vector<int32_t> flags;
  flags.reserve(static_cast<size_t>(count));
  for (int64_t k = 0; k < count; k++) {
    FloatPoint p;
    int32_t f = 0;
    s = TakeCgmPoint(r, &p);
    if (s == kNoErr) s = TakeCgmInt16(r, &f);
    if (s != kNoErr) return s;
    CgmParamAddListPoint(&r->params, p);
    flags.push_back(f);
  }
  CgmParamBeginIntList(&r->params);
  for (int32_t f : flags) CgmParamAddListInt(&r->params, f);
  return kNoErr;
}

int CellArrayHeader(CgmReaderRecord* r) {
  int s = Seq(R(Pt(r)), R(Pt(r)), R(Pt(r)), R(Int(r)), R(Int(r)));
  if (s != kNoErr) return s;
  int32_t precision = 0;
  s = TakeCgmInteger(r, &precision);
  if (s != kNoErr) return s;
  if (precision == 0)
    precision = r->current.colourSelection == 1 ? r->colourPrecision : r->colourIndexPrecision;
  CgmParamAddInt(&r->params, static_cast<int16_t>(precision));
  return Enum(r);
}

int Spline(CgmReaderRecord* r, bool rational) {
  CgmParamAddInt(&r->params, rational ? 1 : 0);
  int32_t order = 0, count = 0;
  int s = TakeCgmInteger(r, &order);
  if (s == kNoErr) s = TakeCgmInteger(r, &count);
  if (s != kNoErr) return s;
  int32_t pointSize = 0, realSize = 0;
  s = CgmPointSize(r, &pointSize);
  if (s == kNoErr) s = CgmRealSize(r->realPrecision, &realSize);
  if (s != kNoErr) return s;
  // Every count is checked against the bytes the element still holds.
  int64_t knots = static_cast<int64_t>(order) + count;
  int64_t need = static_cast<int64_t>(count) * pointSize + (knots + 2) * realSize +
                 (rational ? static_cast<int64_t>(count) * realSize : 0);
  if (order < 0 || count < 0 || need > CgmBytesLeft(r)) return kErrCgmParamsExhausted;
  CgmParamAddInt(&r->params, order);
  CgmParamAddInt(&r->params, count);
  std::vector<FloatPoint> pts(count);
  for (auto& p : pts) {
    s = TakeCgmPoint(r, &p);
    if (s != kNoErr) return s;
  }
  std::vector<double> knotValues(static_cast<size_t>(knots));
  for (auto& k : knotValues) {
    s = TakeCgmReal(r, &k);
    if (s != kNoErr) return s;
  }
  double start = 0, end = 0;
  s = TakeCgmReal(r, &start);
  if (s == kNoErr) s = TakeCgmReal(r, &end);
  if (s != kNoErr) return s;
  CgmParamAddReal(&r->params, start);
  CgmParamAddReal(&r->params, end);
  CgmParamBeginPointList(&r->params);
  for (auto& p : pts) CgmParamAddListPoint(&r->params, p);
  CgmParamBeginRealList(&r->params);
  for (double k : knotValues) CgmParamAddListReal(&r->params, k);
  CgmParamBeginRealList(&r->params);
  if (rational) {
    for (int32_t k = 0; k < count; k++) {
      double w = 0;
      s = TakeCgmReal(r, &w);
      if (s != kNoErr) return s;
      CgmParamAddListReal(&r->params, w);
    }
  }
  return kNoErr;
}

int Tile(CgmReaderRecord* r, bool bitonal) {
  int s = Seq(R(Index(r)), R(Int(r)));
  if (s != kNoErr) return s;
  return bitonal ? Seq(R(Colour(r)), R(Colour(r))) : Int(r);
}

int PatternTable(CgmReaderRecord* r) {
  int32_t index = 0, nx = 0, ny = 0, local = 0;
  int s = TakeCgmIndex(r, &index);
  if (s == kNoErr) s = TakeCgmInteger(r, &nx);
  if (s == kNoErr) s = TakeCgmInteger(r, &ny);
  if (s == kNoErr) s = TakeCgmInteger(r, &local);
  if (s != kNoErr) return s;
  int64_t cells = static_cast<int64_t>(nx) * ny;
  // A cell takes at least one byte, so the cell count is bounded by the
  // bytes left before anything is allocated.
  if (nx < 0 || ny < 0 || cells > CgmBytesLeft(r)) return kErrCgmParamsExhausted;
  for (int32_t v : {index, nx, ny, local}) CgmParamAddInt(&r->params, v);
  int32_t savedColour = r->colourPrecision, savedIndex = r->colourIndexPrecision;
  if (local != 0) r->colourPrecision = r->colourIndexPrecision = local;
  for (int64_t k = 0; k < cells && s == kNoErr; k++) s = Colour(r);
  r->colourPrecision = savedColour;
  r->colourIndexPrecision = savedIndex;
  return s;
}

int ColourTable(CgmReaderRecord* r) {
  int32_t start = 0;
  int s = TakeCgmColourIndex(r, &start);
  if (s != kNoErr) return s;
  int64_t per = (r->colourModel == 4 ? 4 : 3) * (r->colourPrecision / 8);
  int64_t count = per > 0 ? CgmBytesLeft(r) / per : 0;
  CgmParamAddInt(&r->params, static_cast<int32_t>(count));
  CgmParamAddInt(&r->params, start);
  for (int64_t k = 0; k < count; k++) {
    s = Direct(r);
    if (s != kNoErr) return s;
  }
  return kNoErr;
}

int AspectSourceFlags(CgmReaderRecord* r) {
  CgmParamBeginIntList(&r->params);
  for (int k = 0; k < kAsfCount; k++) CgmParamAddListInt(&r->params, r->attrs.asf[k]);
  auto& flags = r->params.ints;
  size_t base = flags.size() - kAsfCount;
  while (CgmBytesLeft(r) >= 4) {
    int32_t type = 0, value = 0;
    int s = TakeCgmInt16(r, &type);
    if (s == kNoErr) s = TakeCgmInt16(r, &value);
    if (s != kNoErr) return s;
    if (type >= 0 && type < kAsfCount) flags[base + type] = value;
  }
  return kNoErr;
}

int InterpolatedInterior(CgmReaderRecord* r) {
  int32_t style = 0;
  int s = TakeCgmIndex(r, &style);
  if (s != kNoErr) return s;
  CgmParamAddInt(&r->params, style);
  int sizes = (style == 2 || style == 3) ? 4 : 2;
  for (int k = 0; k < sizes; k++) {
    double v = 0;
    s = TakeCgmSize(r, r->current.interiorStyleMode, 1.0, &v);
    if (s != kNoErr) return s;
    CgmParamAddReal(&r->params, static_cast<float>(v));
  }
  int32_t stages = 0;
  s = TakeCgmInteger(r, &stages);
  if (s != kNoErr) return s;
  if (style == 3) stages = 0;
  int32_t realSize = 0;
  s = CgmRealSize(r->realPrecision, &realSize);
  if (s != kNoErr) return s;
  if (stages < 0 || static_cast<int64_t>(stages) * realSize > CgmBytesLeft(r))
    return kErrCgmParamsExhausted;
  CgmParamAddInt(&r->params, stages);
  CgmParamBeginRealList(&r->params);
  for (int32_t k = 0; k < stages; k++) {
    double d = 0;
    s = TakeCgmReal(r, &d);
    if (s != kNoErr) return s;
    CgmParamAddListReal(&r->params, d);
  }
  int32_t colours = style == 3 ? 3 : stages + 1;
  for (int32_t k = 0; k < colours; k++) {
    s = Colour(r);
    if (s != kNoErr) return s;
  }
  return kNoErr;
}

int Escape(CgmReaderRecord* r) {
  int32_t ident = 0;
  int s = TakeCgmInteger(r, &ident);
  if (s != kNoErr) return s;
  CgmParamAddInt(&r->params, ident);
  if (ident == -4000 && r->interCap) {
    // That writer's layer escape is a plain string.
    std::u16string name;
    s = TakeCgmString(r, &name, 64, r->stringCoding);
    if (s == kNoErr) CgmParamAddText(&r->params, name);
    return s;
  }
  if (ident == -4000) {
    CgmSdr sdr;
    s = TakeCgmSdr(r, &sdr);
    if (s != kNoErr) return s;
    if (sdr.members.empty() || sdr.members[0].count != 1) return kErrCgmParamsExhausted;
    const CgmSdrMember& m = sdr.members[0];
    int32_t state[4] = {0, 0, 0, 52};
    std::u16string name;
    if (m.type == 6 && !m.ints.empty()) {
      name = u"ATA_Layer_";
      for (char c : std::to_string(m.ints[0])) name.push_back(static_cast<char16_t>(c));
    } else if (m.type == 14) {
      name = std::u16string(m.text.c_str());
      if (name.size() > 63) name.resize(63);
      if (sdr.members.size() < 2 || sdr.members[1].type != 9 || sdr.members[1].count != 4)
        return kErrCgmParamsExhausted;
      for (int k = 0; k < 4; k++) state[k] = sdr.members[1].ints[k];
    } else {
      return kErrCgmParamsExhausted;
    }
    CgmParamAddText(&r->params, name);
    for (int32_t v : state) CgmParamAddInt(&r->params, v);
    return kNoErr;
  }
  if (ident == 22 && !r->ownWriter &&
      (r->description.find(u"PIP/") != std::u16string::npos ||
       r->description.find(u"WebCGM") != std::u16string::npos ||
       r->description.find(u"ATA GRAPHICS") != std::u16string::npos)) {
    // Picture-in-picture: a mode and a colour, each a one-value member.
    int32_t length = 0;
    const uint8_t* b = nullptr;
    s = TakeCgmBytes(r, 1, &b);
    if (s != kNoErr) return s;
    length = b[0];
    if (length == 255) {
      s = TakeCgmBytes(r, 2, &b);
      if (s != kNoErr) return s;
      if (b[0] & 0x80) return kErrCgmParamsExhausted;
    }
    int32_t type = 0, count = 0, mode = 0;
    s = Seq(R(TakeCgmIndex(r, &type)), R(TakeCgmInteger(r, &count)));
    if (s != kNoErr) return s;
    if (type != 5 || count != 1) return kErrCgmParamsExhausted;
    s = TakeCgmInteger(r, &mode);
    if (s != kNoErr) return s;
    if (mode != 0 && mode != 1) return kErrCgmParamsExhausted;
    s = Seq(R(TakeCgmIndex(r, &type)), R(TakeCgmInteger(r, &count)));
    if (s != kNoErr) return s;
    if ((type != 2 && type != 3) || count != 1) return kErrCgmParamsExhausted;
    CgmParamAddInt(&r->params, mode);
    return Colour(r);
  }
  return kNoErr;
}

}  // namespace

int DecodeBinaryCgmParameters(CgmReaderRecord* r, int cls, int id) {
  CgmPictureDefaults& c = r->current;
  const int32_t sc = r->stringCoding;
  switch (cls) {
    case 0:
      switch (id) {
        case 1: return BeginMetafile(r);
        case 3: {
          std::u16string name;
          if (TakeCgmString(r, &name, 128, sc) != kNoErr) name.clear();
          CgmParamAddText(&r->params, name);
          return kNoErr;
        }
        case 6: return Name(r);
        case 13: return Index(r);
        case 19:
          return Seq(R(Pt(r)), R(Enum(r)), R(Enum(r)), R(Int(r)), R(Int(r)), R(Int(r)), R(Int(r)),
                     R(Real(r)), R(Real(r)), R(Int(r)), R(Int(r)), R(Int(r)), R(Int(r)));
        case 21: return Seq(R(Str(r, 256, sc)), R(Str(r, 256, sc)), R(Enum(r)));
        default: return kNoErr;
      }
    case 1:
      switch (id) {
        case 1: case 4: case 6: case 7: case 8: return Int(r);
        case 2: return MetafileDescription(r);
        case 3: case 15: return Enum(r);
        case 5: return Seq(R(Enum(r)), R(Int(r)), R(Int(r)));
        case 9: return ColourIndex(r);
        case 10: return ColourValueExtent(r);
        case 11: return ElementList(r);
        case 13: return FontList(r);
        case 14: return CharacterSetList(r);
        case 16: return NamePrecision(r);
        case 17: return Seq(R(Pt(r)), R(Pt(r)));
        case 19: return Index(r);
        case 21: return FontProperties(r);
        default: return kNoErr;
      }
    case 2:
      switch (id) {
        case 1: return ScalingMode(r);
        case 2: case 3: case 4: case 5: case 16: return Enum(r);
        case 6: return Seq(R(Pt(r)), R(Pt(r)));
        case 7: return Direct(r);
        case 8: return DeviceViewport(r);
        case 9: return DeviceViewportMode(r);
        case 10: return Words16(r);
        case 11: case 12: case 13: case 14: case 15: return Representation(r, id);
        case 17: return LineTypeDefinition(r);
        case 18: return HatchStyleDefinition(r);
        case 19: return Seq(R(Index(r)), R(Name(r)), R(Pt(r)), R(Pt(r)));
        default: return kNoErr;
      }
    case 3:
      switch (id) {
        case 1: return Int(r);
        case 2: return Seq(R(Enum(r)), R(Int(r)), R(Int(r)));
        case 3: return Colour(r);
        case 4: case 6: case 7: case 8: case 9: case 18: return Enum(r);
        case 5: return Seq(R(Pt(r)), R(Pt(r)));
        case 11: case 12: return Name(r);
        case 17: return Seq(R(Index(r)), R(Enum(r)));
        case 19: return Real(r);
        case 20: return Seq(R(Enum(r)), R(Colour(r)));
        default: return kNoErr;
      }
    case 4:
      switch (id) {
        case 1: case 2: case 3: case 7: return PointList(r);
        case 4: return Seq(R(Pt(r)), R(Enum(r)), R(Str(r, 512, r->textStringCoding)));
        case 5: {
          double dw = 0, dh = 0;
          FloatPoint p;
          int32_t fin = 0;
          int s = Seq(R(TakeCgmVdc(r, &dw)), R(TakeCgmVdc(r, &dh)), R(TakeCgmPoint(r, &p)),
                      R(TakeCgmInt16(r, &fin)));
          if (s != kNoErr) return s;
          CgmParamAddPoint(&r->params, p);
          CgmParamAddReal(&r->params, dw);
          CgmParamAddReal(&r->params, dh);
          CgmParamAddInt(&r->params, fin);
          return Str(r, 512, r->textStringCoding);
        }
        case 6: return Seq(R(Enum(r)), R(Str(r, 512, r->textStringCoding)));
        case 8: return PolygonSet(r);
        case 9: return CellArrayHeader(r);
        case 11: return Seq(R(Pt(r)), R(Pt(r)));
        case 12: return Seq(R(Pt(r)), R(Vdc(r)));
        case 13: case 17: case 23: return Seq(R(Pt(r)), R(Pt(r)), R(Pt(r)));
        case 14: return Seq(R(Pt(r)), R(Pt(r)), R(Pt(r)), R(Enum(r)));
        case 15: case 20: return Seq(R(Pt(r)), R(Pt(r)), R(Pt(r)), R(Vdc(r)));
        case 16: return Seq(R(Pt(r)), R(Pt(r)), R(Pt(r)), R(Vdc(r)), R(Enum(r)));
        case 18: return Seq(R(Pt(r)), R(Pt(r)), R(Pt(r)), R(Pt(r)), R(Pt(r)));
        case 19: return Seq(R(Pt(r)), R(Pt(r)), R(Pt(r)), R(Pt(r)), R(Pt(r)), R(Enum(r)));
        case 22: return Seq(R(Pt(r)), R(Pt(r)), R(Pt(r)), R(Vdc(r)), R(Vdc(r)), R(Vdc(r)), R(Vdc(r)));
        case 24: return Spline(r, false);
        case 25: return Spline(r, true);
        case 26: {
          int s = Index(r);
          return s != kNoErr ? s : PointList(r);
        }
        case 27: {
          int s = Index(r);
          return s != kNoErr ? s : PointList(r);
        }
        case 28: return Tile(r, true);
        case 29: return Tile(r, false);
        default: return kNoErr;
      }
    case 5:
      switch (id) {
        case 1: case 5: case 6: case 9: case 10: case 19: case 20: case 21: case 24: case 26:
        case 38: case 39: case 42: case 45: case 46: case 48:
          return Index(r);
        case 11: case 17: case 22: case 30: return Enum(r);
        case 2: case 27: return Index(r);
        case 3: return Size(r, c.lineWidthMode, r->nominalLineWidth);
        case 7: return Size(r, c.markerSizeMode, r->nominalMarkerSize);
        case 28: return Size(r, c.edgeWidthMode, r->nominalEdgeWidth);
        case 4: case 8: case 14: case 23: case 29: case 49: return Colour(r);
        case 12: case 13: case 40: case 47: return Real(r);
        case 15: return Vdc(r);
        case 16: case 51: return Seq(R(Vdc(r)), R(Vdc(r)), R(Vdc(r)), R(Vdc(r)));
        case 18: return Seq(R(Enum(r)), R(Enum(r)), R(Real(r)), R(Real(r)));
        case 25: return r->options.patternSwitch ? Index(r) : kNoErr;
        case 32: return r->options.patternSwitch ? PatternTable(r) : kNoErr;
        case 33: {
          if (!r->options.patternSwitch) return kNoErr;
          int16_t m = c.interiorStyleMode;
          return Seq(R(Size(r, m, 0.1)), R(Size(r, m, 0.1)), R(Size(r, m, 0.1)), R(Size(r, m, 0.1)));
        }
        case 31: return Pt(r);
        case 34: return ColourTable(r);
        case 35: return AspectSourceFlags(r);
        case 36: return Name(r);
        case 37: case 44: return Seq(R(Index(r)), R(Index(r)));
        case 43: return InterpolatedInterior(r);
        case 50: return Seq(R(Index(r)), R(Vdc(r)), R(Vdc(r)));
        default: return kNoErr;
      }
    case 6: return Escape(r);
    case 7:
      if (id == 1) return Seq(R(Enum(r)), R(Str(r, 256, sc)));
      {
        int32_t ident = 0;
        int s = TakeCgmInteger(r, &ident);
        if (s != kNoErr) return s;
        if (ident != -5138 && ident != 3284 && ident != 3285) {
          r->elementKnown = 0;
          return kNoErr;
        }
        CgmParamAddInt(&r->params, ident);
        return Str(r, 256, sc);
      }
    case 8:
      switch (id) {
        case 1: return Seq(R(Name(r)), R(Real(r)), R(Real(r)), R(Real(r)), R(Real(r)), R(Vdc(r)),
                           R(Vdc(r)), R(Enum(r)));
        case 2: return Words16(r);
        case 3: return Enum(r);
        case 4: return Seq(R(Name(r)), R(Real(r)), R(Real(r)), R(Real(r)), R(Real(r)), R(Vdc(r)),
                           R(Vdc(r)));
        case 5: return Seq(R(Name(r)), R(Enum(r)));
        default: return Seq(R(Name(r)), R(Int(r)));
      }
    case 9: {
      int s = Str(r, 256, sc);
      if (s != kNoErr) return s;
      return TakeCgmSdr(r, CgmParamAddSdr(&r->params));
    }
    default: return kNoErr;
  }
}
