// cgmbindecode.cpp: the parameters of each binary element into the block.
//
// One function per shape of parameters; the table at the end says which
// element has which shape. Counts that come from the element's length are
// bounded by it by construction; counts read from the file are checked
// against the bytes left before the block grows.
#include <cstring>

#include "engine/cgm/cgmbinary.h"
#include "engine/cgm/cgmshapes.h"

namespace {

// Binary takers of one value, for the shared element shapes.
int TakeEnum(CgmReaderRecord* r, CgmEnumWords, int32_t, int32_t* out) {
  // An enum in the binary encoding is a 16-bit word whatever the integer precision is, so the word
  // table and the third argument that the shared shapes pass are ignored. The value is not checked
  // against a range here.
  return TakeCgmInt16(r, out);
}
int TakeComponent(CgmReaderRecord* r, int32_t* out) {
  return TakeCgmColourComponent(r, r->colourPrecision, out);
}
// Gives the width of one value at the precisions now in force, so the answer for the same kind can
// change between elements. A kind that matches no case leaves *bytes as the caller set it, which
// is why Follows starts from zero.
int ValueBytes(const CgmReaderRecord* r, CgmValueShape kind, int32_t* bytes) {
  switch (kind) {
    case CgmValueShape::kInt: *bytes = r->integerPrecision / 8; break;
    case CgmValueShape::kIndex: *bytes = r->indexPrecision / 8; break;
    case CgmValueShape::kReal: return CgmRealSize(r->realPrecision, bytes);
    case CgmValueShape::kPoint: return CgmPointSize(r, bytes);
    case CgmValueShape::kPointAndFlag: {
      // The flag's two bytes are added even when the point size is unreadable, so the count means
      // something only when the returned status is kNoErr.
      int s = CgmPointSize(r, bytes);
      *bytes += 2;
      return s;
    }
    case CgmValueShape::kDirectColour:
      *bytes = (r->colourModel == 4 ? 4 : 3) * (r->colourPrecision / 8);
      break;
    // Two is a threshold, not the string's real length: a single byte left at the end of a list is
    // not taken for one more string.
    case CgmValueShape::kString: *bytes = 2; break;
    case CgmValueShape::kEnum: *bytes = 2; break;
  }
  return kNoErr;
}
// Values follow while the element holds the bytes of one more.
bool Follows(CgmReaderRecord* r, CgmValueShape kind) {
  int32_t bytes = 0;
  // A partial value at the end closes a list quietly instead of raising an error. The test for a
  // width above zero matters because zero bytes would always seem to be left, and a loop on this
  // answer would not end.
  return ValueBytes(r, kind, &bytes) == kNoErr && bytes > 0 && CgmBytesLeft(r) >= bytes;
}
int TakeString(CgmReaderRecord* r, std::u16string* out, int32_t room, int32_t coding) {
  return TakeCgmString(r, out, room, coding);
}
int AddString(CgmReaderRecord* r, int32_t room, int32_t coding) {
  return TakeCgmStringInto(r, &r->params, room, coding);
}
// Declared ahead because the table below points to it, while its body uses the shorthands, which
// in turn need the table.
int CellArrayHeader(CgmReaderRecord* r);

// The entries are matched to the members of CgmValueTakers by position. Several have the same
// signature, such as the integer, index, name and colour index takers, so two swapped entries
// would still compile and read values at the wrong precision.
const CgmValueTakers kTakers = {
    TakeCgmInteger, TakeCgmIndex, TakeCgmName,   TakeCgmColourIndex, TakeEnum,
    TakeCgmReal,    TakeCgmVdc,   TakeCgmPoint,  TakeCgmSize,        TakeComponent,
    TakeCgmColour,  TakeCgmDirectColour, TakeString, AddString,      TakeCgmSdr,
    ValueBytes,
    Follows,        CellArrayHeader,     512,
};

// Shorthands for the switch below.
int Int(CgmReaderRecord* r) { return CgmShapeInt(r, kTakers); }
int Enum(CgmReaderRecord* r) { return CgmShapeEnum(r, kTakers); }
int Index(CgmReaderRecord* r) { return CgmShapeIndex(r, kTakers); }
int Name(CgmReaderRecord* r) { return CgmShapeName(r, kTakers); }
int ColourIndex(CgmReaderRecord* r) { return CgmShapeColourIndex(r, kTakers); }
int Real(CgmReaderRecord* r) { return CgmShapeReal(r, kTakers); }
int Vdc(CgmReaderRecord* r) { return CgmShapeVdc(r, kTakers); }
int Pt(CgmReaderRecord* r) { return CgmShapePoint(r, kTakers); }
int Size(CgmReaderRecord* r, int16_t mode, double nominal) {
  return CgmShapeSize(r, kTakers, mode, nominal);
}
int Colour(CgmReaderRecord* r) { return CgmShapeColour(r, kTakers); }
int Direct(CgmReaderRecord* r) { return CgmShapeDirectColour(r, kTakers); }
int Str(CgmReaderRecord* r, int32_t room, int32_t coding) {
  return CgmShapeString(r, kTakers, room, coding);
}
#define Seq CgmShapeSeq
// Wraps a read in a lambda so that it runs when Seq calls it. Plain calls as arguments would be
// evaluated in an order C++ leaves open, and each read depends on the position the one before it
// left.
#define R(expr) [&]() { return expr; }

// On success the block gets exactly one text and then one integer: the letter that announced the
// name's coding, or 0 when there was none or no name.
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
      // A length byte of 255 means that a big-endian 15-bit length follows: the bytes 0x01 0x2C
      // give 1 * 256 + 44 = 300. The top bit of that word marks a continued string, which is
      // refused.
      if (lenByte == 255) {
        s = TakeCgmBytes(r, 2, &b);
        if (s == kNoErr) {
          if (b[0] & 0x80) return kErrCgmParamsExhausted;
          length = ((b[0] & 0x7F) << 8) | b[1];
        }
      }
    }
    // Reached for an empty element and also when the long length word is cut short; both count as
    // a nameless metafile, not as an error.
    if (s != kNoErr) {
      // BEGIN METAFILE without a name.
      CgmParamAddText(&r->params, u"");
      CgmParamAddInt(&r->params, 0);
      return kNoErr;
    }
  }
  // All the stated bytes are taken before the name is cut, so the read position ends up behind the
  // whole name. A length that reaches past the element is an error, unlike a missing one.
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

// Puts the text only into the block. r->description, which ScalingMode and Escape search to
// recognise writers, is not set here.
int MetafileDescription(CgmReaderRecord* r) {
  std::u16string text;
  int s = TakeCgmString(r, &text, 256, r->stringCoding);
  if (s != kNoErr) return s;
  if (r->stringCoding == kCgmCodingUtf16) {
    // One writer stores little-endian UTF-16; its description, swapped back,
    // names it, and its later strings are read the other way round.
    std::u16string swapped = text;
    // Exchanges the two bytes of each unit: 0x4300 becomes 0x0043, the letter C. The cast drops
    // the bits that the left shift moves above 16.
    for (char16_t& c : swapped) c = static_cast<char16_t>((c >> 8) | (c << 8));
    if (swapped == u"Created by QorDraw 5,CGM Filter 5.01") {
      text = swapped;
      // ConvertCgmString consults this flag, so the change affects each UTF-16 string read after
      // this one. The description itself is already decoded and is replaced by its swapped copy.
      r->utf16Swap = 0;
    }
  }
  CgmParamAddText(&r->params, text);
  return kNoErr;
}

int ElementList(CgmReaderRecord* r) {
  int32_t count = 0;
  int s = TakeCgmInteger(r, &count);
  if (s != kNoErr) return s;
  // The product is kept in 64 bits so that a huge count cannot wrap and pass the test. With 16-bit
  // indexes a pair takes 4 bytes, so 10 pairs need 40 bytes left. Passing the test also keeps 2 *
  // count in the loop below within 32 bits.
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

// Tries the value at the name precision first and falls back to the integer precision if that
// fails or gives 0. With 16-bit names and 32-bit integers, the bytes 00 00 00 20 first read as 0,
// then as 32.
int NamePrecision(CgmReaderRecord* r) {
  int32_t start = r->readPos;
  int32_t v = 0;
  int s = TakeCgmIntegerAtPrecision(r, r->namePrecision, false, &v);
  if (s != kNoErr || v == 0) {
    // The first attempt may have moved the read position, so the second must start again from the
    // same byte.
    r->readPos = start;
    s = TakeCgmInteger(r, &v);
  }
  if (s == kNoErr) CgmParamAddInt(&r->params, v);
  return s;
}

// The metric factor is a floating-point real: 32 bits when the real
// precision is fixed point, else at the real precision's width.
int ScalingFactor(CgmReaderRecord* r, double* out) {
  const CgmRealPrecision& p = r->realPrecision;
  if (p.form == 1) return TakeCgmFloatReal(r, 9, 23, out);
  // For a floating-point precision, whole and fraction are passed on as the exponent and fraction
  // bit counts, for example 9 + 23 = 32 or 12 + 52 = 64. Other totals are refused.
  if (p.whole + p.fraction == 32 || p.whole + p.fraction == 64)
    return TakeCgmFloatReal(r, p.whole, p.fraction, out);
  return kErrBadFile;
}

int ScalingMode(CgmReaderRecord* r) {
  int32_t mode = 0;
  int s = TakeCgmInt16(r, &mode);
  if (s != kNoErr) return s;
  double factor = 1.0;
  // In other modes the factor stays 1.0 and any bytes stored for it are left unread. With
  // ownWriter set it is read in every mode. Either way the block receives the mode and then a
  // factor.
  if (mode == 1 || r->ownWriter) {
    int32_t at = r->readPos;
    s = ScalingFactor(r, &factor);
    if (s != kNoErr) return s;
    bool single = r->realPrecision.form == 1 ||
                  r->realPrecision.whole + r->realPrecision.fraction == 32;
    // A fixed-point 1.0 is stored as 00 01 00 00, which read as a 32-bit float is about 9.2e-41,
    // far below the limit. Only a 32-bit factor qualifies, because the second reading covers the
    // same four bytes.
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
    // The mode is the one already held by the reader. DeviceViewportMode only adds its value to
    // the block, so that value must have been applied to the reader before this element is
    // decoded.
    if (r->deviceViewportMode != 0) {
      int32_t i = 0;
      s = TakeCgmInteger(r, &i);
      v = i;
    } else {
      s = TakeCgmReal(r, &v);
    }
    if (s != kNoErr) return s;
    // Both forms are stored as reals, rounded to single precision, so a whole number above
    // 16,777,216 may change: 16,777,217 becomes 16,777,216.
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
  // Only mode 1 carries a factor here; ScalingMode's exceptions for particular writers do not
  // apply.
  if (mode == 1) {
    s = ScalingFactor(r, &factor);
    if (s != kNoErr) return s;
  }
  CgmParamAddReal(&r->params, factor);
  return kNoErr;
}

// Collects 16-bit words until fewer than two bytes are left. An empty element gives an empty list,
// and an odd last byte is ignored.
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

// Called for ids 11 to 15, with 15 handled by the default. The size modes come from the current
// picture defaults, so the same bytes decode differently after a mode element has been applied.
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

int CellArrayHeader(CgmReaderRecord* r) {
  int s = Seq(R(Pt(r)), R(Pt(r)), R(Pt(r)), R(Int(r)), R(Int(r)));
  if (s != kNoErr) return s;
  int32_t precision = 0;
  s = TakeCgmInteger(r, &precision);
  if (s != kNoErr) return s;
  // A precision of 0 stands for the one in force: the colour precision for direct colours
  // (selection 1), otherwise the colour index precision. The block receives the resolved value, so
  // users of the header need not repeat this choice.
  if (precision == 0)
    precision = r->current.colourSelection == 1 ? r->colourPrecision : r->colourIndexPrecision;
  CgmParamAddInt(&r->params, static_cast<int16_t>(precision));
  return Enum(r);
}

// Produces a complete list of kAsfCount flags: it starts as a copy of the current ones, and the
// element's pairs then overwrite single entries. Flags the element does not name keep their
// present values.
int AspectSourceFlags(CgmReaderRecord* r) {
  CgmParamBeginIntList(&r->params);
  for (int k = 0; k < kAsfCount; k++) CgmParamAddListInt(&r->params, r->attrs.asf[k]);
  auto& flags = r->params.ints;
  // The block may already hold other integers, so the flags are addressed from the start of the
  // entries just appended.
  size_t base = flags.size() - kAsfCount;
  while (CgmBytesLeft(r) >= 4) {
    int32_t type = 0, value = 0;
    int s = TakeCgmInt16(r, &type);
    if (s == kNoErr) s = TakeCgmInt16(r, &value);
    if (s != kNoErr) return s;
    // The pair (3, 1) sets the fourth flag to 1. A type outside the list is skipped without an
    // error, and when a type occurs twice the later value wins.
    if (type >= 0 && type < kAsfCount) flags[base + type] = value;
  }
  return kNoErr;
}

// Adds the identifier for every escape and decodes further data only for the two handled below.
// The rest return kNoErr with their data unread.
int Escape(CgmReaderRecord* r) {
  int32_t ident = 0;
  int s = TakeCgmInteger(r, &ident);
  if (s != kNoErr) return s;
  CgmParamAddInt(&r->params, ident);
  if (ident == -4000) return CgmShapeLayerEscape(r, kTakers);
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
    // The long length word is read only to step over it and to refuse a continued record. The
    // length is not used afterwards: the members are checked one by one, and each take is bounded
    // by the element.
    if (length == 255) {
      s = TakeCgmBytes(r, 2, &b);
      if (s != kNoErr) return s;
      if (b[0] & 0x80) return kErrCgmParamsExhausted;
    }
    int32_t type = 0, count = 0, mode = 0;
    // A member is a type, a count and then its values. The first must be type 5 with a single
    // value, which must be 0 or 1.
    s = Seq(R(TakeCgmIndex(r, &type)), R(TakeCgmInteger(r, &count)));
    if (s != kNoErr) return s;
    if (type != 5 || count != 1) return kErrCgmParamsExhausted;
    s = TakeCgmInteger(r, &mode);
    if (s != kNoErr) return s;
    if (mode != 0 && mode != 1) return kErrCgmParamsExhausted;
    s = Seq(R(TakeCgmIndex(r, &type)), R(TakeCgmInteger(r, &count)));
    if (s != kNoErr) return s;
    if ((type != 2 && type != 3) || count != 1) return kErrCgmParamsExhausted;
    // The mode is added only once the second member's type and count have been accepted, so a
    // failure before this point leaves just the identifier in the block.
    CgmParamAddInt(&r->params, mode);
    return Colour(r);
  }
  return kNoErr;
}

}  // namespace

// Chooses the shape by class and id and appends the values to r->params in file order. Precisions,
// modes and coding come from the reader, so earlier elements must have taken effect before this
// one is decoded. Ids without a decoder mostly return kNoErr and add nothing.
int DecodeBinaryCgmParameters(CgmReaderRecord* r, int cls, int id) {
  CgmPictureDefaults& c = r->current;
  const int32_t sc = r->stringCoding;
  switch (cls) {
    case 0:
      switch (id) {
        case 1: return BeginMetafile(r);
        case 3: {
          std::u16string name;
          // An unreadable name becomes an empty text instead of an error, so this element still
          // yields one text parameter.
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
        case 10: return CgmShapeColourValueExtent(r, kTakers);
        case 11: return ElementList(r);
        case 13: return CgmShapeFontList(r, kTakers);
        case 14: return CgmShapeCharacterSetList(r, kTakers);
        case 16: return NamePrecision(r);
        case 17: return Seq(R(Pt(r)), R(Pt(r)));
        case 19: return Index(r);
        case 21: return CgmShapeFontProperties(r, kTakers);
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
        case 17: return CgmShapeLineTypeDefinition(r, kTakers);
        case 18: return CgmShapeHatchStyleDefinition(r, kTakers);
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
    case 4: {
      int s = CgmShapePrimitive(r, kTakers, id);
      // A tile of compression type 14 carries its data as chunks, which are
      // packed here so the tile reader finds them as it finds any tile's data.
      int32_t compression = 0;
      // The first integer in the block is the compression type. Packing must come after the other
      // tile parameters are taken, because it overwrites the raw buffer and resets the read
      // position. The canvas writer is left out because its tile ids are shifted.
      if (s == kNoErr && (id == 28 || id == 29) && !IsCanvasWriter(r) &&
          CgmParamInt(r->params, 0, &compression) == kNoErr && compression == 14)
        s = TakeTileChunkedData(r);
      return s;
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
        // With patternSwitch off, this element, the pattern table and the pattern size succeed
        // without reading anything, so whoever uses the block must not expect their values.
        case 25: return r->options.patternSwitch ? Index(r) : kNoErr;
        case 32: return r->options.patternSwitch ? CgmShapePatternTable(r, kTakers) : kNoErr;
        case 33: {
          if (!r->options.patternSwitch) return kNoErr;
          int16_t m = c.interiorStyleMode;
          // All four sizes follow the interior style mode. In scaled mode the nominal is 0.1, so a
          // stored 2.0 becomes 0.2.
          return Seq(R(Size(r, m, 0.1)), R(Size(r, m, 0.1)), R(Size(r, m, 0.1)), R(Size(r, m, 0.1)));
        }
        case 31: return Pt(r);
        case 34: return CgmShapeColourTable(r, kTakers);
        case 35: return AspectSourceFlags(r);
        case 36: return Name(r);
        case 37: case 44: return Seq(R(Index(r)), R(Index(r)));
        case 43: return CgmShapeInterpolatedInterior(r, kTakers);
        case 50: return Seq(R(Index(r)), R(Vdc(r)), R(Vdc(r)));
        default: return kNoErr;
      }
    case 6: return Escape(r);
    case 7:
      // In this class only id 1 is a message; every other id is decoded as application data.
      if (id == 1) return Seq(R(Enum(r)), R(Str(r, 256, sc)));
      return CgmShapeApplicationData(r, kTakers);
    case 8:
      switch (id) {
        case 1: return Seq(R(Name(r)), R(Real(r)), R(Real(r)), R(Real(r)), R(Real(r)), R(Vdc(r)),
                           R(Vdc(r)), R(Enum(r)));
        case 2: return Words16(r);
        case 3: return Enum(r);
        case 4: return Seq(R(Name(r)), R(Real(r)), R(Real(r)), R(Real(r)), R(Real(r)), R(Vdc(r)),
                           R(Vdc(r)));
        case 5: return Seq(R(Name(r)), R(Enum(r)));
        // Any id not listed above is read as a name and an integer, so in this class an unknown id
        // can fail on a short element, whereas elsewhere most are passed over.
        default: return Seq(R(Name(r)), R(Int(r)));
      }
    // The id plays no part here: each element of this class has the same shape.
    case 9: return CgmShapeStructureAttribute(r, kTakers);
    default: return kNoErr;
  }
}
