// cgmbinary.cpp: binary command reading and the data-type readers.
#include "engine/cgm/cgmbinary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/qorassert.h"
#include "engine/cgm/cgminterp.h"
#include "qor_common/strings/oscharset.h"

// ---- commands -------------------------------------------------------------------

static int ReadCommandHeader(CgmReaderRecord* rec, int* cls, int* id, int32_t* length) {
  uint8_t b[2];
  int status = CgmStreamRead(rec, 2, b);
  if (status != kNoErr) return status;
  // The word is put together high byte first, whatever the host's byte order, then split into 4
  // bits of class, 7 of id and 5 of length. 0x5062 gives class 5, id 3, length 2.
  uint16_t word = static_cast<uint16_t>((b[0] << 8) | b[1]);
  *cls = word >> 12;
  *id = (word >> 5) & 0x7F;
  *length = word & 0x1F;
  return kNoErr;
}

// Makes room for `total` bytes in the raw buffer.
static int GrowRaw(CgmReaderRecord* rec, int64_t total) {
  // The limit is checked before memory is requested, so an oversized length ends as a bad file and
  // not as a huge allocation.
  if (total > kCgmMaxElementBytes) return kErrBadFile;
  // The buffer grows but is not shrunk here, so its size says nothing about the current element;
  // dataLength does.
  if (static_cast<int64_t>(rec->raw.size()) < total) {
    try {
      rec->raw.resize(static_cast<size_t>(total));
    } catch (const std::bad_alloc&) {
      return kErrMemory;
    }
  }
  return kNoErr;
}

// Reads the parameter bytes of a command whose header gave `length`.
static int ReadParameterData(CgmReaderRecord* rec, int32_t length) {
  // Cleared first, so a read that fails part way leaves an element of zero length and not the
  // lengths of the previous one.
  rec->readPos = 0;
  rec->dataLength = 0;
  rec->elementLength = 0;
  rec->longForm = false;
  if (length == 0) return kNoErr;
  // Lengths up to 30 are the short form. The value 31 is no length but announces partitions, each
  // with its own control word.
  if (length < 31) {
    // Parameter data takes an even number of bytes in the stream: a length of 5 reads 6.
    // dataLength stays 5, so the pad byte is not counted as data.
    int32_t padded = (length + 1) & ~1;
    int status = GrowRaw(rec, padded);
    if (status != kNoErr) return status;
    status = CgmStreamRead(rec, padded, rec->raw.data());
    if (status != kNoErr) return status;
    rec->dataLength = length;
    rec->elementLength = padded;
    return kNoErr;
  }
  rec->longForm = true;
  int64_t total = 0;
  int64_t data = 0;
  for (;;) {
    uint8_t b[2];
    int status = CgmStreamRead(rec, 2, b);
    if (status != kNoErr) return status;
    uint16_t control = static_cast<uint16_t>((b[0] << 8) | b[1]);
    // The low 15 bits are the partition's length; the top bit says that another partition follows.
    int32_t part = control & 0x7FFF;
    bool more = (control & 0x8000) != 0;
    // total counts bytes read and data counts bytes without the pad. Partitions of 3 and 4 bytes
    // read 3 and then 5, giving data 7 and total 8.
    int32_t toRead = part;
    // The pad byte follows the last partition when the whole is odd.
    if (!more && ((data + part) & 1)) toRead++;
    // Partitions are read as they come, so the buffer never grows beyond
    // the bytes the stream really holds.
    status = GrowRaw(rec, total + toRead);
    if (status != kNoErr) return status;
    // The address is taken after GrowRaw, because growing may move the buffer.
    status = CgmStreamRead(rec, toRead, rec->raw.data() + total);
    if (status != kNoErr) return status;
    total += toRead;
    data += part;
    if (!more) break;
  }
  rec->dataLength = static_cast<int32_t>(data);
  rec->elementLength = static_cast<int32_t>(total);
  return kNoErr;
}

// Reads a command without decoding it or looking at the reader's state. The length handed back
// includes the pad byte. After a failed header the outputs are untouched; after failed parameters
// class and id are set.
int ReadCgmCommand(CgmReaderRecord* rec, int* cls, int* id, int32_t* length) {
  int c = 0, i = 0;
  int32_t len = 0;
  int status = ReadCommandHeader(rec, &c, &i, &len);
  if (status != kNoErr) return status;
  *cls = c;
  *id = i;
  status = ReadParameterData(rec, len);
  *length = rec->elementLength;
  return status;
}

// Indexed by class, 0 to 9. A class that gains an element at the end needs its number raised here,
// or the element is treated as unknown.
constexpr int kHighestId[10] = {23, 24, 20, 20, 29, 51, 1, 2, 7, 1};

// Other classes give -1, so any id compares as too high.
static constexpr int CgmHighestKnownIdOf(int cls) { return cls >= 0 && cls <= 9 ? kHighestId[cls] : -1; }

int CgmHighestKnownId(int cls) { return CgmHighestKnownIdOf(cls); }

namespace {

// Covers the gaps inside the known range: class 5 reaches up to id 51, yet ids 0 and 41 have no
// entry.
constexpr bool IdHasEntry(int cls, int id) {
  if (id < 0 || id > CgmHighestKnownIdOf(cls)) return false;
  switch (cls) {
    case 0: return id != 0 && !(id >= 10 && id <= 12);
    case 1: return id != 0 && id != 18 && id != 20 && !(id >= 22 && id <= 24);
    case 2: return id != 0 && id != 20;
    case 3: return id != 0 && !(id >= 13 && id <= 16);
    case 4: return id != 0 && id != 10;
    case 5: return id != 0 && id != 41;
    default: return id != 0;
  }
}

// IdHasEntry of every class and id, worked out once: every element read asks.
struct EntryTable {
  // 128 is the full range of a 7-bit id, so cls * 128 + id gives every pair its own slot: class 5,
  // id 3 is slot 643.
  std::array<bool, 10 * 128> has{};
  constexpr EntryTable() {
    for (int cls = 0; cls <= 9; cls++)
      for (int id = 0; id <= 127; id++) has[cls * 128 + id] = IdHasEntry(cls, id);
  }
};
constexpr EntryTable kEntries;

}  // namespace

bool CgmIdHasEntry(int cls, int id) {
  // The class comes from 4 bits and can reach 15, so the range tests must stand before the table
  // access.
  return cls >= 0 && cls <= 9 && id >= 0 && id <= 127 && kEntries.has[cls * 128 + id];
}

static bool NameContains(const CgmReaderRecord* rec, const char16_t* text) {
  return rec->description.find(text) != std::u16string::npos;
}

bool IsCanvasWriter(const CgmReaderRecord* rec) {
  // Both phrases must occur in the metafile description; one alone is not enough.
  return NameContains(rec, u"Deneba Software") && NameContains(rec, u"Canvas for");
}

// Reads one element from header to decoded parameters. It calls the header and parameter steps
// itself, since the defaults replacement must stop between them.
int ReadBinaryCgmElement(CgmReaderRecord* rec, int* cls, int* id) {
  int64_t startPos = 0;
  bool inDefaults = rec->state == kCgmStateDefaults;
  // The start position is taken before the header, so the header's two bytes count against the
  // defaults as well.
  if (inDefaults) CgmStreamTell(rec, &startPos);

  int c = 0, i = 0;
  int32_t length = 0;
  int status = ReadCommandHeader(rec, &c, &i, &length);
  if (status != kNoErr) return status;
  *cls = c;
  *id = i;
  // Cleared before any early return, so a skipped element does not show the parameters of the one
  // before it.
  CgmParamClear(&rec->params);

  if (c == 1 && i == 12) {
    // METAFILE DEFAULTS REPLACEMENT: only its byte count is read; the
    // elements inside follow as ordinary elements.
    rec->readPos = rec->dataLength = rec->elementLength = 0;
    int64_t count = length;
    if (length == 31) {
      uint8_t b[2];
      status = CgmStreamRead(rec, 2, b);
      if (status != kNoErr) return status;
      uint16_t control = static_cast<uint16_t>((b[0] << 8) | b[1]);
      // A defaults replacement split into partitions is refused: its later control words would sit
      // among the nested elements and be read as headers.
      if (control & 0x8000) return kErrBadFile;
      count = control & 0x7FFF;
    }
    // This is the budget for the nested elements, and each later read lowers it. The special id
    // tells the caller that a defaults section begins.
    rec->defaultsBytesLeft = count;
    *id = kCgmIdBeginDefaults;
    return kNoErr;
  }

  status = ReadParameterData(rec, length);

  if (inDefaults) {
    int64_t endPos = 0;
    CgmStreamTell(rec, &endPos);
    // Charged before the status is looked at, and measured from the stream, so control words and
    // padding are included. An element with 5 parameter bytes costs 2 + 6 = 8.
    rec->defaultsBytesLeft -= endPos - startPos;
  }

  // The parameters have already been read, so after a successful read the stream stands at the
  // next header and an unknown element is simply passed over.
  if (c > 9 || i > CgmHighestKnownIdOf(c)) {
    rec->elementKnown = 0;
    return status;
  }
  // An element that does not belong in the present state is skipped the same way, undecoded. This
  // test comes before the status check, but the status is returned either way.
  if (!CgmElementAllowed(c, i, rec)) return status;
  if (status != kNoErr) return status;

  if (!CgmIdHasEntry(c, i)) {
    rec->elementKnown = 0;
    return kNoErr;
  }
  // For these writers the three ids are rotated: 27 becomes 28, 28 becomes 29 and 29 becomes 27.
  // The caller's id and the local one change together, so decoder and handler agree.
  if (c == 4 && (i >= 27 && i <= 29) &&
      ((rec->ownWriter && rec->converterVersion < 161) || IsCanvasWriter(rec))) {
    *id = i = (i == 29) ? 27 : i + 1;
  }
  return DecodeBinaryCgmParameters(rec, c, i);
}

// ---- integers -----------------------------------------------------------------

int TakeCgmBytes(CgmReaderRecord* rec, int32_t count, const uint8_t** out) {
  // Nothing is consumed on failure. The pointer leads into the raw buffer, so it must be used
  // before the next element is read, which may move or overwrite the bytes.
  if (count < 0 || CgmBytesLeft(rec) < count) return kErrCgmParamsExhausted;
  *out = rec->raw.data() + rec->readPos;
  rec->readPos += count;
  return kNoErr;
}

static int TakeUnsigned(CgmReaderRecord* rec, int32_t bits, uint32_t* out) {
  // Whole-byte widths up to 32 bits are accepted. Precisions come from the file, so another value
  // counts as a bad file.
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return kErrBadFile;
  const uint8_t* p = nullptr;
  int status = TakeCgmBytes(rec, bits / 8, &p);
  if (status != kNoErr) return status;
  uint32_t v = 0;
  // High byte first: 01 02 gives 258.
  for (int k = 0; k < bits / 8; k++) v = (v << 8) | p[k];
  *out = v;
  return kNoErr;
}

int TakeCgmInt16(CgmReaderRecord* rec, int32_t* out) {
  uint32_t v = 0;
  int status = TakeUnsigned(rec, 16, &v);
  // The cast restores the sign: FFFF becomes -1.
  if (status == kNoErr) *out = static_cast<int16_t>(v);
  return status;
}

int TakeCgmIntegerAtPrecision(CgmReaderRecord* rec, int32_t precision, bool colourIndex,
                              int32_t* out) {
  uint32_t v = 0;
  int status = TakeUnsigned(rec, precision, &v);
  if (status != kNoErr) return status;
  switch (precision) {
    // Colour indexes of 8 and 24 bits are unsigned, plain integers are signed: the byte C8 is 200
    // as an index and -56 as an integer. At 16 and 32 bits the flag makes no difference.
    case 8: *out = colourIndex ? static_cast<int32_t>(v) : static_cast<int8_t>(v); break;
    case 16: *out = static_cast<int16_t>(v); break;
    // The xor and subtraction extend the sign of 24 bits: FFFFFF becomes 7FFFFF, and less 800000
    // that is -1.
    case 24:
      *out = colourIndex ? static_cast<int32_t>(v)
                         : static_cast<int32_t>((v ^ 0x800000u) - 0x800000u);
      break;
    default: *out = static_cast<int32_t>(v); break;
  }
  return kNoErr;
}

int TakeCgmInteger(CgmReaderRecord* rec, int32_t* out) {
  return TakeCgmIntegerAtPrecision(rec, rec->integerPrecision, false, out);
}

int TakeCgmIndex(CgmReaderRecord* rec, int32_t* out) {
  int status = TakeCgmIntegerAtPrecision(rec, rec->indexPrecision, false, out);
  // Whatever the precision, an index is cut to 16 signed bits: 65537 read at 32 bits becomes 1.
  // TakeCgmName does the same.
  if (status == kNoErr) *out = static_cast<int16_t>(*out);
  return status;
}

int TakeCgmColourIndex(CgmReaderRecord* rec, int32_t* out) {
  return TakeCgmIntegerAtPrecision(rec, rec->colourIndexPrecision, true, out);
}

int TakeCgmName(CgmReaderRecord* rec, int32_t* out) {
  int status = TakeCgmIntegerAtPrecision(rec, rec->namePrecision, false, out);
  if (status == kNoErr) *out = static_cast<int16_t>(*out);
  return status;
}

// ---- reals ----------------------------------------------------------------------

static int Finite(double v, double* out) {
  // Infinities and NaN are turned away here, and the caller's value is left alone.
  if (!std::isfinite(v)) return kErrCgmParamsExhausted;
  *out = v;
  return kNoErr;
}

int TakeCgmFixedReal(CgmReaderRecord* rec, int32_t wholeBits, double* out) {
  uint32_t a = 0, b = 0;
  int status;
  // One signed 32-bit number with 16 fraction bits: 00018000 is 98304 / 65536 = 1.5.
  if (wholeBits == 16) {
    status = TakeUnsigned(rec, 32, &a);
    if (status == kNoErr) *out = static_cast<int32_t>(a) / 65536.0;
    return status;
  }
  if (wholeBits == 32) {
    status = TakeUnsigned(rec, 32, &a);
    if (status == kNoErr) status = TakeUnsigned(rec, 32, &b);
    // The whole part is signed and the fraction is added to it, also below zero: whole -2 with
    // fraction 80000000 is -2 + 0.5 = -1.5.
    if (status == kNoErr) *out = static_cast<int32_t>(a) + b / 4294967296.0;
    return status;
  }
  return kErrBadFile;
}

int TakeCgmFloatReal(CgmReaderRecord* rec, int32_t exponentBits, int32_t fractionBits,
                     double* out) {
  // Just the sum of the two widths is tested: 9 + 23 selects a float, 12 + 52 a double.
  int32_t bits = exponentBits + fractionBits;
  if (bits == 32) {
    uint32_t v = 0;
    int status = TakeUnsigned(rec, 32, &v);
    if (status != kNoErr) return status;
    float f;
    // The bits are copied, not converted: 3F800000 becomes 1.0. memcpy does this without breaking
    // the aliasing rules.
    std::memcpy(&f, &v, 4);
    return Finite(f, out);
  }
  if (bits == 64) {
    uint32_t hi = 0, lo = 0;
    int status = TakeUnsigned(rec, 32, &hi);
    if (status == kNoErr) status = TakeUnsigned(rec, 32, &lo);
    if (status != kNoErr) return status;
    // The high half comes first in the stream.
    uint64_t v = (static_cast<uint64_t>(hi) << 32) | lo;
    double d;
    std::memcpy(&d, &v, 8);
    return Finite(d, out);
  }
  return kErrBadFile;
}

int TakeCgmRealAt(CgmReaderRecord* rec, const CgmRealPrecision& p, double* out) {
  if (p.form == 1) return TakeCgmFixedReal(rec, p.whole, out);
  if (p.form == 0) return TakeCgmFloatReal(rec, p.whole, p.fraction, out);
  return kErrBadFile;
}

int TakeCgmReal(CgmReaderRecord* rec, double* out) {
  return TakeCgmRealAt(rec, rec->realPrecision, out);
}

// These sizes must match what TakeCgmFixedReal and TakeCgmFloatReal consume; point sizes and the
// bounds of structured data are worked out from them.
static int RealSize(const CgmRealPrecision& p, int32_t* bytes) {
  if (p.form == 1 && (p.whole == 16 || p.whole == 32)) {
    *bytes = p.whole == 16 ? 4 : 8;
    return kNoErr;
  }
  if (p.form == 0 && (p.whole + p.fraction == 32 || p.whole + p.fraction == 64)) {
    *bytes = (p.whole + p.fraction) / 8;
    return kNoErr;
  }
  return kErrBadFile;
}

// ---- VDC and points -------------------------------------------------------------

int TakeCgmVdc(CgmReaderRecord* rec, double* out) {
  double v = 0;
  if (rec->vdcType == 1) {
    int32_t p = rec->current.vdcIntegerPrecision;
    // Narrower than TakeUnsigned allows: 8-bit coordinates are refused. CgmPointSize applies the
    // same rule, so sizes and reads agree.
    if (p != 16 && p != 24 && p != 32) return kErrBadFile;
    int32_t i = 0;
    int status = TakeCgmIntegerAtPrecision(rec, p, false, &i);
    if (status != kNoErr) return status;
    v = i;
  } else {
    int status = TakeCgmRealAt(rec, rec->current.vdcReal, &v);
    if (status != kNoErr) return status;
  }
  // Coordinates leave here in document units. The check follows the multiplication because scaling
  // a finite value can still overflow.
  return Finite(v * rec->docScale, out);
}

int CgmPointSize(const CgmReaderRecord* rec, int32_t* bytes) {
  if (rec->vdcType == 1) {
    // A point is two coordinates of p / 8 bytes, hence p / 4: 16 bits make 4 bytes.
    int32_t p = rec->current.vdcIntegerPrecision;
    if (p != 16 && p != 24 && p != 32) return kErrBadFile;
    *bytes = p / 4;
    return kNoErr;
  }
  int32_t one = 0;
  // If the real precision is not supported, the size comes back as 0 along with the error.
  int status = RealSize(rec->current.vdcReal, &one);
  *bytes = one * 2;
  return status;
}

static int ToFloat(double v, float* out) {
  // Written as a negated "at most" so that NaN, for which every comparison is false, fails too.
  if (!(std::fabs(v) <= std::numeric_limits<float>::max())) return kErrCgmParamsExhausted;
  *out = static_cast<float>(v);
  return kNoErr;
}

int TakeCgmPoint(CgmReaderRecord* rec, FloatPoint* out) {
  double x = 0, y = 0;
  int status = TakeCgmVdc(rec, &x);
  if (status == kNoErr) status = TakeCgmVdc(rec, &y);
  // Both coordinates are read before either is stored. x may still be set when y does not fit a
  // float, so the point counts only on success.
  if (status == kNoErr) status = ToFloat(x, &out->x);
  if (status == kNoErr) status = ToFloat(y, &out->y);
  return status;
}

int TakeCgmSize(CgmReaderRecord* rec, int16_t mode, double nominal, double* out) {
  // Mode 0 is a length in VDC and gets the document scale. Mode 1 is a factor: 2 with a nominal
  // width of 0.35 gives 0.7. Modes 2 and 3 pass through unscaled.
  switch (mode) {
    case 0: return TakeCgmVdc(rec, out);
    case 1: {
      double r = 0;
      int status = TakeCgmReal(rec, &r);
      if (status == kNoErr) status = Finite(r * nominal, out);
      return status;
    }
    case 2:
    case 3: return TakeCgmReal(rec, out);
    default: return kErrBadFile;
  }
}

// ---- colours --------------------------------------------------------------------

int TakeCgmColourComponent(CgmReaderRecord* rec, int32_t precision, int32_t* out) {
  uint32_t v = 0;
  int status = TakeUnsigned(rec, precision, &v);
  if (status != kNoErr) return status;
  // Components are limited to 16 bits even when the precision is 24 or 32.
  if (v > 0xFFFF) return kErrBadFile;
  *out = static_cast<int32_t>(v);
  return kNoErr;
}

static int TakeDirectColourAt(CgmReaderRecord* rec, int32_t precision, CgmColour* out) {
  // Index -1 marks a direct colour. The values set here, black with a fourth part of 1, are what
  // an unsupported model returns.
  out->index = -1;
  out->c[0] = out->c[1] = out->c[2] = 0;
  out->c[3] = 1;
  int n = rec->colourModel == 1 ? 3 : rec->colourModel == 4 ? 4 : 0;
  if (n == 0) {
    // Another model: nothing is read and the colour is black.
    out->model = 1;
    return kNoErr;
  }
  out->model = rec->colourModel;
  for (int k = 0; k < n; k++) {
    int32_t v = 0;
    int status = TakeCgmColourComponent(rec, precision, &v);
    if (status != kNoErr) return status;
    int32_t lo = rec->colourExtentMin[k], hi = rec->colourExtentMax[k];
    // The colour extents map the component to a fraction: 51 between 0 and 255 gives 0.2. Equal
    // extents would divide by zero, so the value then counts as full or nothing. The subtraction
    // is done in doubles to avoid integer overflow.
    double f = hi != lo ? (static_cast<double>(v) - lo) / (static_cast<double>(hi) - lo)
                        : (v >= hi ? 1.0 : 0.0);
    out->c[k] = static_cast<float>(f);
  }
  // Three-part colours do not use the fourth part, so it is reset from 1 to 0.
  if (n == 3) out->c[3] = 0;
  return kNoErr;
}

int TakeCgmDirectColour(CgmReaderRecord* rec, CgmColour* out) {
  return TakeDirectColourAt(rec, rec->colourPrecision, out);
}

int TakeCgmColour(CgmReaderRecord* rec, CgmColour* out) {
  // Selection 0 yields an index with model 0 and zero parts. Turning it into a colour is left for
  // later, since the table may not be known yet.
  if (rec->current.colourSelection == 0) {
    int32_t index = 0;
    int status = TakeCgmColourIndex(rec, &index);
    if (status != kNoErr) return status;
    *out = CgmColour{index, 0, {0, 0, 0, 0}};
    return kNoErr;
  }
  if (rec->current.colourSelection == 1) return TakeCgmDirectColour(rec, out);
  return kErrBadFile;
}

// ---- strings --------------------------------------------------------------------

static int TakeStringLength(CgmReaderRecord* rec, int32_t* out) {
  uint32_t b = 0;
  int status = TakeUnsigned(rec, 8, &b);
  if (status != kNoErr) return status;
  // A length below 255 fits the first byte. 255 means that a 16-bit word follows: FF 01 2C is a
  // string of 300 bytes.
  if (b < 255) {
    *out = static_cast<int32_t>(b);
    return kNoErr;
  }
  uint32_t w = 0;
  status = TakeUnsigned(rec, 16, &w);
  if (status != kNoErr) return status;
  if (w & 0x8000) return kErrCgmParamsExhausted;  // continued strings are not read
  *out = static_cast<int32_t>(w & 0x7FFF);
  return kNoErr;
}

// A string's bytes: its length, then that many bytes of the element
// (*bytes points into the element; *length may be 0).
static int TakeStringBytes(CgmReaderRecord* rec, const uint8_t** bytes, int32_t* length) {
  int status = TakeStringLength(rec, length);
  if (status != kNoErr) return status;
  return TakeCgmBytes(rec, *length, bytes);
}

// The leading bytes below 0x80 and not 0: the characters a code-page
// string keeps as they are.
static int32_t AsciiPrefix(const uint8_t* bytes, int32_t count) {
  // Stops at a zero as well as at a high byte; callers tell the cases apart by looking at the byte
  // where it stopped.
  int32_t n = 0;
  while (n < count && bytes[n] != 0 && bytes[n] < 0x80) n++;
  return n;
}

void ConvertCgmString(const CgmReaderRecord* rec, const uint8_t* bytes, int32_t count,
                      int32_t coding, std::u16string* out) {
  out->clear();
  if (count <= 0) return;
  if (coding == kCgmCodingUtf16) {
    int32_t units = count / 2;  // an odd byte is dropped
    out->resize(units);
    for (int32_t k = 0; k < units; k++) {
      uint8_t a = bytes[2 * k], b = bytes[2 * k + 1];
      (*out)[k] = rec->utf16Swap ? static_cast<char16_t>((a << 8) | b)
                                 : static_cast<char16_t>((b << 8) | a);
    }
  } else if (coding == kCgmCodingUtf8) {
    std::string utf8(reinterpret_cast<const char*>(bytes), count);
    *out = STR_Utf8ToU16(utf8);
  } else {
    // Code page 1252 keeps the ASCII characters as they are: a string of
    // them (what a drawing's texts mostly are) is widened byte for byte,
    // up to an embedded zero, without the code page's general conversion.
    const int32_t ascii = AsciiPrefix(bytes, count);
    // Stopping at a zero is as good as reaching the end, since text ends there anyway. A high byte
    // sends the string through the full conversion.
    if (ascii == count || bytes[ascii] == 0) {
      out->resize(static_cast<size_t>(ascii));
      std::copy(bytes, bytes + ascii, out->data());
      return;
    }
    // One extra unit leaves room for a terminator. The converter's capacity and result are counted
    // in bytes, hence the doubling and the halving.
    std::u16string wide(static_cast<size_t>(count) + 1, u'\0');
    int32_t n = STR_WesternToWide(wide.data(), reinterpret_cast<const char*>(bytes), count,
                                  static_cast<int32_t>(wide.size() * 2));
    wide.resize(static_cast<size_t>(n / 2));
    *out = std::move(wide);
  }
  // Text ends at an embedded zero, as the converters' terminated form would.
  size_t zero = out->find(u'\0');
  if (zero != std::u16string::npos) out->resize(zero);
}

// maxChars includes a terminator that is not stored: 10 keeps 9 characters, and 0 means no limit.
// The string's bytes are consumed in full even when the text is cut, so the next parameter starts
// in the right place.
int TakeCgmString(CgmReaderRecord* rec, std::u16string* out, int32_t maxChars, int32_t coding) {
  int32_t length = 0;
  const uint8_t* p = nullptr;
  const int status = TakeStringBytes(rec, &p, &length);
  if (status != kNoErr) return status;
  ConvertCgmString(rec, p, length, coding, out);
  if (maxChars > 0 && static_cast<int32_t>(out->size()) > maxChars - 1) out->resize(maxChars - 1);
  return kNoErr;
}

// Gives the same text as TakeCgmString, but puts plain ASCII into the block without a temporary
// string. A change to the conversion or the limit must be made on both paths.
int TakeCgmStringInto(CgmReaderRecord* rec, CgmParameterBlock* block, int32_t maxChars,
                      int32_t coding) {
  int32_t length = 0;
  const uint8_t* p = nullptr;
  const int status = TakeStringBytes(rec, &p, &length);
  if (status != kNoErr) return status;
  if (coding != kCgmCodingUtf16 && coding != kCgmCodingUtf8) {
    // Up to an embedded zero, as ConvertCgmString reads it.
    const int32_t ascii = AsciiPrefix(p, length);
    if (ascii == length || p[ascii] == 0) {
      CgmParamAddAsciiText(block, p, maxChars > 0 ? std::min(ascii, maxChars - 1) : ascii);
      return kNoErr;
    }
  }
  std::u16string text;
  ConvertCgmString(rec, p, length, coding, &text);
  if (maxChars > 0 && static_cast<int32_t>(text.size()) > maxChars - 1) text.resize(maxChars - 1);
  CgmParamAddText(block, text);
  return kNoErr;
}

// ---- structured data records -----------------------------------------------------

static int TakeSdrValues(CgmReaderRecord* rec, CgmSdrMember* m, int64_t end) {
  auto left = [&]() { return end - rec->readPos; };
  int32_t bytesPer = 0;
  // First the smallest width of one value, by type. It must agree with the reads in the second
  // switch, because the count is checked against it.
  switch (m->type) {
    case 5: case 9: case 22: bytesPer = 2; break;
    case 11: bytesPer = rec->indexPrecision / 8; break;
    case 6: bytesPer = rec->integerPrecision / 8; break;
    case 10: case 19: bytesPer = 4; break;
    case 8: case 18: bytesPer = 1; break;
    case 2: bytesPer = rec->colourIndexPrecision / 8; break;
    case 4: bytesPer = rec->namePrecision / 8; break;
    case 17: bytesPer = rec->colourPrecision / 8; break;
    case 3: bytesPer = (rec->colourModel == 4 ? 4 : 3) * (rec->colourPrecision / 8); break;
    case 12: {
      int status = RealSize(rec->realPrecision, &bytesPer);
      if (status != kNoErr) return status;
      break;
    }
    case 16: {
      int status = CgmPointSize(rec, &bytesPer);
      if (status != kNoErr) return status;
      // CgmPointSize covers two coordinates, while this type holds single ones.
      bytesPer /= 2;
      break;
    }
    case 13: case 14: bytesPer = 1; break;  // at least the length byte
    default: return kErrCgmParamsExhausted;  // types whose width cannot be known
  }
  // A precision below 8 divides to 0, which would let any count through the next test.
  if (bytesPer <= 0) return kErrBadFile;
  // Checked in 64 bits before the loop, so a huge count cannot fill the vectors: 1000 values of
  // type 5 need 2000 bytes left in the record.
  if (m->count < 0 || static_cast<int64_t>(m->count) * bytesPer > left())
    return kErrCgmParamsExhausted;
  for (int32_t k = 0; k < m->count; k++) {
    int32_t i = 0;
    uint32_t u = 0;
    double r = 0;
    int status = kNoErr;
    switch (m->type) {
      case 5: case 9: status = TakeCgmInt16(rec, &i); m->ints.push_back(i); break;
      case 22: status = TakeUnsigned(rec, 16, &u); m->ints.push_back(static_cast<int32_t>(u)); break;
      case 11: status = TakeCgmIndex(rec, &i); m->ints.push_back(i); break;
      case 6: status = TakeCgmInteger(rec, &i); m->ints.push_back(i); break;
      case 10: case 19: status = TakeUnsigned(rec, 32, &u); m->ints.push_back(static_cast<int32_t>(u)); break;
      case 8: status = TakeCgmIntegerAtPrecision(rec, 8, false, &i); m->ints.push_back(i); break;
      case 18: status = TakeUnsigned(rec, 8, &u); m->ints.push_back(static_cast<int32_t>(u)); break;
      case 2: status = TakeCgmColourIndex(rec, &i); m->ints.push_back(i); break;
      case 4: status = TakeCgmName(rec, &i); m->ints.push_back(i); break;
      case 17: status = TakeCgmColourComponent(rec, rec->colourPrecision, &i); m->ints.push_back(i); break;
      case 3: {
        CgmColour c;
        status = TakeCgmDirectColour(rec, &c);
        // Four reals are stored per colour even for a three-part model, so colour n starts at
        // reals[4 * n].
        for (int q = 0; q < 4; q++) m->reals.push_back(c.c[q]);
        break;
      }
      case 12:
      case 16: {
        status = m->type == 12 ? TakeCgmReal(rec, &r) : TakeCgmVdc(rec, &r);
        float f = 0;
        if (status == kNoErr) status = ToFloat(r, &f);
        m->reals.push_back(f);
        break;
      }
      case 13:
      case 14: {
        std::u16string s;
        status = TakeCgmString(rec, &s, 0, rec->stringCoding);
        m->text += s;
        // Strings share one text, each closed by a zero, so that they can be split again.
        m->text.push_back(u'\0');
        break;
      }
    }
    if (status != kNoErr) return status;
    // The count was checked against one byte per string, so longer strings can still run past the
    // record; this catches them after each value.
    if (rec->readPos > end) return kErrCgmParamsExhausted;
  }
  return kNoErr;
}

// A record is a length followed by members, each with a type, a count and its values. Members read
// before a failure stay in the output.
int TakeCgmSdr(CgmReaderRecord* rec, CgmSdr* out) {
  int32_t length = 0;
  int status = TakeStringLength(rec, &length);
  if (status != kNoErr) return status;
  if (length > CgmBytesLeft(rec)) return kErrCgmParamsExhausted;
  int64_t end = static_cast<int64_t>(rec->readPos) + length;
  // A single byte left over cannot hold a member, so it is taken as padding.
  while (rec->readPos < end - 1) {
    CgmSdrMember m;
    int32_t type = 0, count = 0;
    status = TakeCgmIndex(rec, &type);
    if (status == kNoErr) status = TakeCgmInteger(rec, &count);
    if (status != kNoErr) return status;
    m.type = static_cast<int16_t>(type);
    m.count = count;
    status = TakeSdrValues(rec, &m, end);
    if (status != kNoErr) return status;
    out->members.push_back(std::move(m));
  }
  // Moves past such a leftover byte, so the next parameter starts where the stated length ends.
  rec->readPos = static_cast<int32_t>(end);
  return kNoErr;
}

// Strips the structured data framing in place, leaving the bare chunks one after another at the
// start of the raw buffer. The loop is bounded by the element's bytes, not by the length read
// here.
int TakeTileChunkedData(CgmReaderRecord* rec) {
  uint32_t header = 0;
  int status = TakeUnsigned(rec, 8, &header);
  if (status == kNoErr && header == 255) {
    status = TakeUnsigned(rec, 16, &header);
    if (status == kNoErr && (header & 0x8000)) return kErrBadHandle;
  }
  if (status != kNoErr) return status;
  // Each chunk moves down over the member header before it, so the packed
  // bytes never overtake the ones still to be read.
  int32_t packed = 0;
  while (CgmBytesLeft(rec) > 1) {
    int32_t type = 0, count = 0;
    status = TakeCgmIndex(rec, &type);
    if (status == kNoErr) status = TakeCgmInteger(rec, &count);
    if (status != kNoErr) return status;
    // Each chunk must be one member of type 20. Twelve bytes is the smallest chunk: a 4-byte data
    // length and 8 bytes besides the data.
    if (type != 20 || count != 1 || CgmBytesLeft(rec) < 12) return kErrCgmParamsExhausted;
    const uint8_t* chunk = rec->raw.data() + rec->readPos;
    const uint32_t dataBytes = static_cast<uint32_t>(chunk[0]) << 24 | chunk[1] << 16 | chunk[2] << 8 | chunk[3];
    // The 12 is taken from the bytes left, not added to the file's number, so a length near the
    // 32-bit limit cannot wrap. Passing this test also makes the cast below fit.
    if (dataBytes > static_cast<uint64_t>(CgmBytesLeft(rec)) - 12) return kErrCgmParamsExhausted;
    const int32_t size = static_cast<int32_t>(dataBytes) + 12;
    QOR_ASSERT(packed <= rec->readPos);
    // Source and target may overlap, which memmove allows and memcpy does not.
    std::memmove(rec->raw.data() + packed, chunk, static_cast<size_t>(size));
    packed += size;
    // Data of odd length has a pad byte, which is skipped but not kept: 5 data bytes add 17 to
    // packed and 18 to readPos.
    rec->readPos += size + static_cast<int32_t>(dataBytes & 1);
  }
  // From here on the element looks as if it held the chunks alone, to be read from the start. The
  // original framing is gone, so this can run once per element.
  rec->dataLength = packed;
  rec->readPos = 0;
  return kNoErr;
}

// Kept here so the decoders share the real and point sizes.
int CgmRealSize(const CgmRealPrecision& p, int32_t* bytes) { return RealSize(p, bytes); }
