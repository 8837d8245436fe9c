// cgmwbinary.cpp: the binary encoding: the emitters that append one value
// at the writer's fixed precisions, command headers, partitions and the
// elements whose long point lists are split.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/cgmwriter/cgmwparams.h"
#include "engine/cgmwriter/cgmwriter.h"
#include "engine/document/model/doccolors.h"
#include "qor_common/strings/oscharset.h"

namespace {

void Put8(CgmDriverContext* c, uint32_t v) { c->assembly.push_back(static_cast<uint8_t>(v)); }
// Multi-byte values go out high byte first whatever the host's byte order: 0x1234 becomes 12 34.
// Put32 and PutF32 build on this.
void Put16(CgmDriverContext* c, uint32_t v) {
  Put8(c, v >> 8);
  Put8(c, v);
}
void Put32(CgmDriverContext* c, uint32_t v) {
  Put16(c, v >> 16);
  Put16(c, v);
}
void PutF32(CgmDriverContext* c, double v) {
  const float f = static_cast<float>(v);
  // Copying the bytes gives the float's bit pattern without breaking the aliasing rules.
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  Put32(c, bits);
}

int EmitInteger(CgmDriverContext* c, int32_t v) {
  // Only the low 16 bits are kept, in two's complement: -1 becomes FF FF, and a value outside 16
  // bits loses its upper part.
  Put16(c, static_cast<uint16_t>(v));
  return kNoErr;
}
// The binary form stores an enumeration as its number, so the list of names is ignored.
int EmitEnum(CgmDriverContext* c, int32_t v, const char* const*, int32_t) { return EmitInteger(c, v); }
int EmitReal(CgmDriverContext* c, double v) {
  PutF32(c, v);
  return kNoErr;
}

// A VDC value already rounded or truncated for integer VDC.
void PutVdcInteger(CgmDriverContext* c, int64_t v) {
  if (c->settings.vdcType == kCgmVdcInt16) Put16(c, static_cast<uint16_t>(static_cast<int16_t>(v)));
  else Put32(c, static_cast<uint32_t>(static_cast<int32_t>(v)));
}
int EmitVdc(CgmDriverContext* c, double v) {
  if (c->settings.vdcType == kCgmVdcReal) PutF32(c, v);
  else PutVdcInteger(c, CGM_RoundVdc(c, v));
  return kNoErr;
}
int EmitPoint(CgmDriverContext* c, CgmWPoint p) {
  EmitVdc(c, p.x);
  return EmitVdc(c, p.y);
}
int EmitExtentPoint(CgmDriverContext* c, CgmWPoint p) {
  if (c->settings.vdcType == kCgmVdcReal) return EmitPoint(c, p);
  // Extent corners are cut towards zero where ordinary points are rounded: 10.7 is written as 10
  // here but as 11 by EmitPoint.
  PutVdcInteger(c, static_cast<int64_t>(std::trunc(p.x)));
  PutVdcInteger(c, static_cast<int64_t>(std::trunc(p.y)));
  return kNoErr;
}
int EmitWidth(CgmDriverContext* c, double v) {
  // A width never reaches zero: real VDC has a floor of 0.01 and integer VDC a floor of 1. In
  // integer VDC 0.4 becomes 1 and 2.9 becomes 2.
  if (c->settings.vdcType == kCgmVdcReal) PutF32(c, std::max(v, 0.01));
  else PutVdcInteger(c, static_cast<int64_t>(std::max(std::trunc(v), 1.0)));
  return kNoErr;
}
int EmitColourByte(CgmDriverContext* c, int32_t v) {
  Put8(c, static_cast<uint32_t>(v));
  return kNoErr;
}
int EmitColourIndex(CgmDriverContext* c, int32_t v) {
  // The size must agree with the colour index precision announced in the metafile head, which is
  // written from the same field; otherwise readers lose their place in the parameters.
  if (c->colourIndexBits == 16) Put16(c, static_cast<uint32_t>(v));
  else Put8(c, static_cast<uint32_t>(v));
  return kNoErr;
}

}  // namespace

// Shared with the clear-text emitters: the colour's red, green, blue and
// its index in indexed colour.
void CGM_ColourBytes(const CgmDriverContext* c, const ColorSpec& v, uint16_t rgb[3], int32_t* index) {
  ColorSpecToRGB255(c->head ? &c->head->tables : nullptr, &v, rgb);
  *index = c->colourMode == 0 ? CGM_ColourIndex(c, v) : -1;
}

namespace {

int EmitColour(CgmDriverContext* c, const ColorSpec& v) {
  uint16_t rgb[3];
  int32_t index;
  CGM_ColourBytes(c, v, rgb, &index);
  // CGM_ColourBytes gives -1 in direct colour, which selects the three component bytes below.
  if (index >= 0) return EmitColourIndex(c, index);
  for (uint16_t k : rgb) Put8(c, k);
  return kNoErr;
}

// The string's bytes: code page 1252, or UTF-16 big-endian in UTF-16 mode.
std::string StringBytes(const CgmDriverContext* c, const std::u16string& text) {
  std::string out;
  if (c->utf16) {
    for (char16_t u : text) {
      out.push_back(static_cast<char>(u >> 8));
      out.push_back(static_cast<char>(u & 0xFF));
    }
    return out;
  }
  out.resize(text.size() * 2 + 2);
  const int32_t n = STR_WideToWestern(text.c_str(), out.data(), static_cast<int32_t>(out.size()));
  // A conversion that returns zero or less yields an empty string, not an error.
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

void PutStringBytes(CgmDriverContext* c, const std::string& bytes) {
  // Longer strings are cut to 32,000 bytes. Up to 254 bytes take a one-byte length; beyond that
  // 255 announces a 16-bit length, so 300 bytes start with FF 01 2C.
  const size_t n = std::min<size_t>(bytes.size(), 32000);
  if (n <= 254) {
    Put8(c, static_cast<uint32_t>(n));
  } else {
    Put8(c, 255);
    Put16(c, static_cast<uint32_t>(n));
  }
  c->assembly.insert(c->assembly.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
}

int EmitString(CgmDriverContext* c, const std::u16string& v) {
  std::string bytes = StringBytes(c, v);
  // The metafile's name in UTF-16 mode opens with the escape that announces
  // the UTF-16 set.
  if (c->utf16 && c->elementClass == 0 && c->elementId == 1) bytes.insert(0, "\x1B\x25\x2F\x4C", 4);
  PutStringBytes(c, bytes);
  return kNoErr;
}

// The record is written as a long-form string whatever its size, because its length is known only
// at the end. Two bytes are reserved for it and filled in afterwards. They are addressed by index,
// since appending may move the buffer.
int EmitSdr(CgmDriverContext* c, const CgmWSdr& v) {
  Put8(c, 255);
  const size_t lengthAt = c->assembly.size();
  Put16(c, 0);
  if (v.members.empty()) {
    // An empty record is a long-form string holding one zero byte.
    c->assembly[lengthAt + 1] = 1;
    Put8(c, 0);
    return kNoErr;
  }
  for (const CgmWSdrMember& m : v.members) {
    const size_t before = c->assembly.size();
    // The count comes from the vector that the member's type uses. Type 18 prefers raw bytes and
    // falls back to the integers, and the switch below has to make the same choice or count and
    // data would disagree.
    const size_t count = m.type == 14 ? m.strings.size()
                         : (m.type == 12 || m.type == 16) ? m.reals.size()
                         : (m.type == 18 && !m.bytes.empty()) ? m.bytes.size()
                                                               : m.ints.size();
    Put16(c, static_cast<uint16_t>(m.type));
    Put16(c, static_cast<uint16_t>(count));
    switch (m.type) {
      case 9: case 11: for (int32_t x : m.ints) Put16(c, static_cast<uint16_t>(x)); break;
      case 10: for (int32_t x : m.ints) Put32(c, static_cast<uint32_t>(x)); break;
      case 12: for (double x : m.reals) PutF32(c, x); break;
      case 14: for (const auto& s : m.strings) PutStringBytes(c, StringBytes(c, s)); break;
      // These reals are document lengths, so they are scaled and written in the VDC format, unlike
      // type 12, which is written unscaled.
      case 16: for (double x : m.reals) EmitVdc(c, x * c->scale); break;
      case 18:
        if (!m.bytes.empty()) c->assembly.insert(c->assembly.end(), m.bytes.begin(), m.bytes.end());
        else for (int32_t x : m.ints) Put8(c, static_cast<uint32_t>(x));
        break;
      // Cutting back to the member's start also removes the type and count words already written.
      default: c->assembly.resize(before); continue;  // a type the writer does not know
    }
    // A member that would not fit one string is left out; the record stays valid.
    if (c->assembly.size() - lengthAt - 2 > 32000) c->assembly.resize(before);
  }
  // The length leaves out its own two bytes. The 32,000 limit on members keeps it within the
  // 16-bit field.
  const size_t length = c->assembly.size() - lengthAt - 2;
  c->assembly[lengthAt] = static_cast<uint8_t>(length >> 8);
  c->assembly[lengthAt + 1] = static_cast<uint8_t>(length);
  return kNoErr;
}

// The header word of an element and, for the long form, the length word.
void Header(std::vector<uint8_t>* out, int cls, int id, int32_t length) {
  auto put16 = [&](uint32_t v) {
    out->push_back(static_cast<uint8_t>(v >> 8));
    out->push_back(static_cast<uint8_t>(v));
  };
  // The class takes the top four bits, the id the next seven and the length the low five. Class 4,
  // id 1 with 8 bytes gives 0x4028.
  const uint32_t word = (static_cast<uint32_t>(cls) << 12) | (static_cast<uint32_t>(id) << 5);
  if (length >= 0 && length <= 30) {
    put16(word | static_cast<uint32_t>(length));
    return;
  }
  // A length field of 31 announces the long form. A negative length writes no length word, because
  // the caller then adds one for each partition.
  put16(word | 31);
  if (length >= 0) put16(static_cast<uint32_t>(length));
}

// The parameters of the current element into the assembly.
int Assemble(CgmDriverContext* c) {
  c->assembly.clear();
  return CGM_WriteElementShape(c, kCgmBinaryEmitters);
}

// POLYLINE and POLYBEZIER longer than one element are written as several,
// each starting with the last point of the one before, so the line stays
// connected.
int WriteSplitPoints(CgmDriverContext* c, size_t perElement, size_t step) {
  // The pieces are assembled from c->params, so the full set is kept aside and put back at the
  // end, also after an error.
  CgmWParams whole = c->params;
  const std::vector<CgmWPoint>& pts = whole.points;
  int s = kNoErr;
  // The step is one less than the piece size, which repeats the joining point. A polyline of 2,000
  // points gives points 0 to 1023 and then 1023 to 1999. For curves, 769 points hold 256 segments
  // and the step of 768 lands on a segment's end.
  for (size_t at = 0; s == kNoErr && at + 1 < pts.size(); at += step) {
    const size_t end = std::min(pts.size(), at + perElement);
    c->params.points.assign(pts.begin() + static_cast<ptrdiff_t>(at), pts.begin() + static_cast<ptrdiff_t>(end));
    // Partition sizes of 0 are acceptable only because a piece stays below the limit: 1,024 points
    // of at most 8 bytes are 8,192 bytes.
    if ((s = Assemble(c)) == kNoErr) s = CGM_WritePartitioned(c, c->assembly, 32767, 0, 0);
    if (end == pts.size()) break;
  }
  c->params = std::move(whole);
  return s;
}

}  // namespace

// Data up to the limit goes out as one element, longer data in partitions of first and then rest
// bytes. A limit of 0 forces partitions for any data. When partitions are used, both sizes must be
// above 0, or the loop would not advance, and below 32,768.
int CGM_WritePartitioned(CgmDriverContext* c, const std::vector<uint8_t>& data, size_t limit, size_t first,
                         size_t rest) {
  std::vector<uint8_t> out;
  const size_t n = data.size();
  if (n <= limit) {
    Header(&out, c->elementClass, c->elementId, static_cast<int32_t>(n));
    out.insert(out.end(), data.begin(), data.end());
    // Elements start on even offsets, so odd data gets a padding byte that the length does not
    // count.
    if (n & 1) out.push_back(0);
    return CGM_StreamWrite(c, out.data(), out.size());
  }
  Header(&out, c->elementClass, c->elementId, -1);
  size_t at = 0, part = first;
  while (at < n) {
    const size_t take = std::min(part, n - at);
    const bool more = at + take < n;
    // The top bit says that another partition follows; the lower 15 bits hold this one's length.
    const uint32_t word = static_cast<uint32_t>(take) | (more ? 0x8000u : 0u);
    out.push_back(static_cast<uint8_t>(word >> 8));
    out.push_back(static_cast<uint8_t>(word));
    out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(at), data.begin() + static_cast<ptrdiff_t>(at + take));
    // Only the last partition is padded, so the sizes passed in must be even to keep the following
    // length words aligned.
    if (!more && (take & 1)) out.push_back(0);
    // Each partition is sent as soon as it is built, the first together with the header. After an
    // error the earlier ones are already in the stream.
    if (int s = CGM_StreamWrite(c, out.data(), out.size())) return s;
    out.clear();
    at += take;
    part = rest;
  }
  return kNoErr;
}

const CgmValueEmitters kCgmBinaryEmitters = {
    true,       EmitInteger, EmitEnum,   EmitReal,       EmitReal,  EmitVdc,    EmitPoint,
    EmitPoint,  EmitExtentPoint, EmitWidth, EmitColour, EmitColourByte, EmitColourIndex, EmitString, EmitSdr,
};

int32_t CGM_RoundVdc(const CgmDriverContext* c, double v) {
  const double r = std::round(v);  // half away from zero
  if (c->settings.vdcType == kCgmVdcInt16) return static_cast<int16_t>(static_cast<int64_t>(r));
  // Clamping comes first because converting a double outside the int32 range is undefined.
  return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

int32_t CGM_StringParamSize(const CgmDriverContext* c, const std::u16string& text) {
  const int32_t n = static_cast<int32_t>(StringBytes(c, text).size());
  // This must match the length forms of PutStringBytes: 10 bytes take 11, and 300 take 303.
  return n <= 254 ? n + 1 : std::min(n, 32000) + 3;
}

void CGM_PutCommandHeader(CgmDriverContext* c, int32_t length) {
  std::vector<uint8_t> head;
  Header(&head, c->elementClass, c->elementId, length);
  // The header is only appended to the assembly; it reaches the stream when CGM_FlushElement sends
  // the buffer.
  c->assembly.insert(c->assembly.end(), head.begin(), head.end());
}

int CGM_FlushElement(CgmDriverContext* c) {
  if (c->assembly.empty()) return kNoErr;
  const int s = CGM_StreamWrite(c, c->assembly.data(), c->assembly.size());
  // The buffer is emptied even when the write failed, so the same bytes are not sent again by a
  // later flush.
  c->assembly.clear();
  return s;
}

int CGM_EncodeBinaryElement(CgmDriverContext* c) {
  const int key = c->elementClass * 100 + c->elementId;
  const size_t n = c->params.points.size();
  // Long point lists branch off before anything is assembled, since each piece is assembled by
  // itself.
  if (key == 401 && n > 1024) return WriteSplitPoints(c, 1024, 1023);
  if (key == 426 && n > 3 * 256 + 1) return WriteSplitPoints(c, 3 * 256 + 1, 3 * 256);
  // Shapes with too few points are dropped without an error, so the drawing goes on. A curve needs
  // one start point and three more for each segment: 7 points make two segments, while 6 are
  // dropped.
  if (key == 401 && n < 2) return kNoErr;
  if (key == 407 && n < 3) return kNoErr;
  if (key == 426 && (n < 4 || (n - 1) % 3 != 0)) return kNoErr;
  if (int s = Assemble(c)) return s;
  // A polygon longer than 1,024 points goes out in partitions of 1,024 bytes.
  if (key == 407 && n > 1024) return CGM_WritePartitioned(c, c->assembly, 0, 1024, 1024);
  // 32,767 is the largest length a length word can hold with its top bit clear; anything longer is
  // split into partitions of 32,000 bytes.
  return CGM_WritePartitioned(c, c->assembly, 32767, 32000, 32000);
}
