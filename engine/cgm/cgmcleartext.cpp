// cgmcleartext.cpp: clear-text elements into the parameter block.
//
// Two halves: cutting the character stream into element texts (quotes and
// comments decide where an element ends), and reading values out of one
// element text into the block, one function per shape of parameters as in
// the binary decoder.
#include "engine/cgm/cgmcleartext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/cgm/cgmbinary.h"
#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgmshapes.h"

namespace {

// ---- element text ----------------------------------------------------------------

// One byte of the stream; memory streams are read in place.
int NextByte(CgmReaderRecord* rec, uint8_t* out) {
  // The end of the memory stream is reported as kErrBadArg, which ends the reading of an element
  // wherever it occurs.
  CgmReaderStream& s = rec->stream;
  if (s.inMemory) {
    if (s.memoryPos >= static_cast<int64_t>(s.memory.size())) return kErrBadArg;
    *out = s.memory[static_cast<size_t>(s.memoryPos++)];
    return kNoErr;
  }
  return CgmStreamRead(rec, 1, out);
}

// Appends one byte to the element text, growing the buffer by 1,024 bytes
// while it is small and by a quarter beyond 4,096.
int Append(CgmReaderRecord* rec, uint8_t c) {
  // Room for the byte, the terminator and a zero.
  if (static_cast<size_t>(rec->elementLength) + 3 > rec->raw.size()) {
    // An empty buffer grows to 1,024 bytes, one of 4,096 to 5,120 and one of 5,120 to 6,400. An
    // element that would need more than kCgmMaxElementBytes fails with kErrBadFile before anything
    // is resized.
    size_t size = rec->raw.size();
    size_t grown = size < 4096 ? size + 1024 : size + size / 4;
    if (grown > static_cast<size_t>(kCgmMaxElementBytes)) return kErrBadFile;
    rec->raw.resize(grown);
  }
  rec->raw[static_cast<size_t>(rec->elementLength++)] = c;
  return kNoErr;
}

// Drops a comment whose opening '%' was read.
int SkipClearTextComment(CgmReaderRecord* rec) {
  uint8_t c = 0;
  for (;;) {
    int s = NextByte(rec, &c);
    if (s != kNoErr) return s;
    if (c == '%') return kNoErr;
  }
}

// Fills the raw buffer with one element, without its comments and the separators before it. A
// stream that ends before the terminator returns the read error, so an element cut short is not
// decoded.
int ReadClearTextElementText(CgmReaderRecord* rec) {
  rec->elementLength = 0;
  rec->dataLength = 0;
  rec->readPos = 0;
  uint8_t c = 0;
  // Separators and comments before the element.
  for (;;) {
    int s = NextByte(rec, &c);
    if (s != kNoErr) return s;
    if (c == ';' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '%') {
      s = SkipClearTextComment(rec);
      if (s != kNoErr) return s;
      continue;
    }
    break;
  }
  // Holds the open quote character, or 0 outside quotes. While it is set, ';', '/', '%' and the
  // other kind of quote are plain text, so 'a;b' does not end the element.
  uint8_t quote = 0;
  for (;;) {
    if (quote) {
      // A doubled quote stays as two characters: the first closes the quoted
      // part here and the second opens it again.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';' || c == '/') {
      break;
    } else if (c == '%') {
      int s = SkipClearTextComment(rec);
      if (s != kNoErr) return s;
      // The byte behind the comment is handled as if it followed the text before it, so a comment
      // may stand in the middle of a word: LI%x%NE is collected as LINE.
      s = NextByte(rec, &c);
      if (s != kNoErr) return s;
      continue;
    }
    int s = Append(rec, c);
    if (s != kNoErr) return s;
    s = NextByte(rec, &c);
    if (s != kNoErr) return s;
  }
  // The data length leaves out the terminator, while the element length counts it. The terminator
  // and a zero go behind the data in the room that Append kept. At least one byte was appended,
  // since the first loop stops only at a character that belongs to the element.
  rec->dataLength = rec->elementLength;
  rec->raw[static_cast<size_t>(rec->elementLength)] = c;
  rec->raw[static_cast<size_t>(rec->elementLength) + 1] = 0;
  rec->elementLength += 1;
  return kNoErr;
}

// ---- keywords --------------------------------------------------------------------

struct ElementName {
  // The keyword in upper case and without underscores, the form in which TakeClearTextKeyword
  // delivers it. An entry spelled otherwise would never be found.
  const char* name;
  // The class and id on which DecodeClearTextCgmParameters switches. Both are kept in 8 bits, so
  // an id must not exceed 127; the largest in the table is 102.
  int8_t cls;
  int8_t id;
};

// Maps keywords to class and id. The order of the entries does not matter for the search, because
// LookUpCgmElementName sorts a copy before it looks anything up.
constexpr ElementName kNames[] = {
    {"ALTCHARSETINDEX", 5, 20}, {"APNDTEXT", 4, 6},       {"APPLDATA", 7, 2},
    {"APSATTR", 9, 1},          {"APSDIR", 2, 20},        {"ARC3PT", 4, 13},
    {"ARC3PTCLOSE", 4, 14},     {"ARCCTR", 4, 15},        {"ARCCTRCLOSE", 4, 16},
    {"ARCCTRREV", 4, 20},       {"ASF", 5, 35},           {"AUXCOLR", 3, 3},
    {"BACKCOLR", 2, 7},         {"BEGAPS", 0, 21},        {"BEGAPSBODY", 0, 22},
    {"BEGCOMPOLINE", 0, 15},    {"BEGCOMPOTEXTPATH", 0, 17}, {"BEGFIGURE", 0, 8},
    {"BEGMF", 0, 1},            {"BEGMFDEFAULTS", 1, 101}, {"BEGPIC", 0, 3},
    {"BEGPICBODY", 0, 4},       {"BEGPROTREGION", 0, 13}, {"BEGSEG", 0, 6},
    {"BEGTILEARRAY", 0, 19},    {"BITONALTILE", 4, 28},   {"CELLARRAY", 4, 9},
    {"CHAREXPAN", 5, 12},       {"CHARCODING", 1, 15},    {"CHARHEIGHT", 5, 15},
    {"CHARORI", 5, 16},         {"CHARSETINDEX", 5, 19},  {"CHARSETLIST", 1, 14},
    {"CHARSPACE", 5, 13},       {"CIRCLE", 4, 12},        {"CLIP", 3, 6},
    {"CLIPRECT", 3, 5},         {"COLRINDEXPREC", 1, 8},  {"COLRMODE", 2, 2},
    {"COLRMODEL", 1, 19},       {"COLRPREC", 1, 7},       {"COLRTABLE", 5, 34},
    {"COLRVALUEEXT", 1, 10},    {"CONNEDGE", 4, 21},      {"DISJTLINE", 4, 2},
    {"EDGECAP", 5, 44},         {"EDGECLIPMODE", 3, 9},   {"EDGECOLR", 5, 29},
    {"EDGEINDEX", 5, 26},       {"EDGEJOIN", 5, 45},      {"EDGETYPE", 5, 27},
    {"EDGEVIS", 5, 30},         {"EDGEWIDTH", 5, 28},     {"EDGEWIDTHMODE", 2, 5},
    {"ELLIPARC", 4, 18},        {"ELLIPARCCLOSE", 4, 19}, {"ELLIPSE", 4, 17},
    {"ENDAPS", 0, 23},          {"ENDCOMPOLINE", 0, 16},  {"ENDCOMPOTEXTPATH", 0, 18},
    {"ENDFIGURE", 0, 9},        {"ENDMF", 0, 2},          {"ENDMFDEFAULTS", 1, 102},
    {"ENDPIC", 0, 5},           {"ENDPROTREGION", 0, 14}, {"ENDSEG", 0, 7},
    {"ENDTILEARRAY", 0, 20},    {"ESCAPE", 6, 1},         {"FILLCOLR", 5, 23},
    {"FILLINDEX", 5, 21},       {"FILLREFPT", 5, 31},     {"FONTLIST", 1, 13},
    {"FONTPROP", 1, 21},        {"HATCHINDEX", 5, 24},    {"HATCHSTYLEDEF", 2, 18},
    {"HYPERBARC", 4, 22},       {"INDEXPREC", 1, 6},      {"INTEGERPREC", 1, 4},
    {"INTERPINT", 5, 43},       {"INTSTYLE", 5, 22},      {"LINE", 4, 1},
    {"LINECAP", 5, 37},         {"LINECLIPMODE", 3, 7},   {"LINECOLR", 5, 4},
    {"LINEEDGETYPEDEF", 2, 17}, {"LINEINDEX", 5, 1},      {"LINEJOIN", 5, 38},
    {"LINETYPE", 5, 2},         {"LINEWIDTH", 5, 3},      {"LINEWIDTHMODE", 2, 3},
    {"MARKER", 4, 3},           {"MARKERCLIPMODE", 3, 8}, {"MARKERCOLR", 5, 8},
    {"MARKERSIZE", 5, 7},       {"MARKERSIZEMODE", 2, 4}, {"MARKERTYPE", 5, 6},
    {"MAXCOLRINDEX", 1, 9},     {"MAXVDCEXT", 1, 17},     {"MESSAGE", 7, 1},
    {"MFDESC", 1, 2},           {"MFELEMLIST", 1, 11},    {"MFVERSION", 1, 1},
    {"NAMEPREC", 1, 16},        {"NEWREGION", 3, 10},     {"NUB", 4, 24},
    {"NURB", 4, 25},            {"PARABARC", 4, 23},      {"PATINDEX", 5, 25},
    {"PATSIZE", 5, 33},         {"PATTABLE", 5, 32},      {"PICDIR", 1, 24},
    {"POLYBEZIER", 4, 26},      {"POLYGON", 4, 7},        {"POLYGONSET", 4, 8},
    {"PROTREGION", 3, 17},      {"REALPREC", 1, 5},       {"RECT", 4, 11},
    {"RESTRTEXT", 4, 5},        {"RESTRTEXTTYPE", 5, 42}, {"SCALEMODE", 2, 1},
    {"TEXT", 4, 4},             {"TEXTALIGN", 5, 18},     {"TEXTCOLR", 5, 14},
    {"TEXTFONTINDEX", 5, 10},   {"TEXTPATH", 5, 17},      {"TEXTPREC", 5, 11},
    {"TILE", 4, 29},            {"TRANSPARENCY", 3, 4},   {"TRANSPCELLCOLR", 3, 20},
    {"VDCEXT", 2, 6},           {"VDCINTEGERPREC", 3, 1}, {"VDCREALPREC", 3, 2},
    {"VDCTYPE", 1, 3},
};

// Reads the keyword from the start of the text and leaves the read
// position behind it.
std::string TakeClearTextKeyword(CgmReaderRecord* rec) {
  // Letters are raised to upper case and underscores dropped, so line_type and LINETYPE give the
  // same word. For "Line_Type 3" the word is LINETYPE and the read position stops at the blank,
  // index 9. The word is cut off at 32 characters, longer than any name in the table.
  std::string word;
  int32_t p = 0;
  const uint8_t* t = rec->raw.data();
  while (p < rec->dataLength && word.size() < 32) {
    uint8_t c = t[p];
    if (c == ' ' || c == '\t' || c == '\'' || c == '"' || c == ';' || c == '/' || c == '(' ||
        c == ',')
      break;
    // A line end inside a keyword is dropped; behind one it separates the
    // keyword from its parameters.
    if ((c == '\n' || c == '\r') && !word.empty()) break;
    p++;
    if (c == '_' || c == '\n' || c == '\r') continue;
    word.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
  }
  rec->readPos = p;
  return word;
}

// ---- values -------------------------------------------------------------------------

bool IsNumberChar(uint8_t c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Gives 0 at the end of the data, so tests for a digit, letter or quote fail there without a check
// of their own. Loops that consume characters still compare the read position, since a zero byte
// could also stand in the text.
uint8_t At(const CgmReaderRecord* r) {
  return r->readPos < r->dataLength ? r->raw[static_cast<size_t>(r->readPos)] : 0;
}

// Moves over everything that cannot start a value. True when a value (a
// number or a word) starts at the read position.
bool SkipToClearTextValue(CgmReaderRecord* r) {
  // Quotes, brackets, commas and blanks are all passed over, so (10,20) and 10 20 give the same
  // two numbers. The position stays on the first character of the value, or at the end when there
  // is none.
  while (r->readPos < r->dataLength) {
    uint8_t c = At(r);
    if (IsNumberChar(c) || IsLetter(c)) return true;
    r->readPos++;
  }
  return false;
}

// True when the next value is a number.
bool NumberFollows(CgmReaderRecord* r) { return SkipToClearTextValue(r) && IsNumberChar(At(r)); }

// The longest run of number characters and exponent letters.
int TakeNumberText(CgmReaderRecord* r, double* out) {
  // The read position moves behind the whole run before the text is converted, so a run that
  // proves malformed has used up its characters.
  if (!NumberFollows(r)) return kErrCgmParamsExhausted;
  int32_t start = r->readPos;
  while (r->readPos < r->dataLength) {
    uint8_t c = At(r);
    if (!(IsNumberChar(c) || c == 'e' || c == 'E')) break;
    r->readPos++;
  }
  const char* b = reinterpret_cast<const char*>(r->raw.data()) + start;
  const char* e = reinterpret_cast<const char*>(r->raw.data()) + r->readPos;
  // from_chars accepts a leading minus but no leading plus, so the plus is stepped over.
  if (b < e && *b == '+') b++;
  double v = 0;
  auto [ptr, ec] = std::from_chars(b, e, v);
  if (ec == std::errc::result_out_of_range) {
    v = (b < e && *b == '-') ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
  } else if (ec != std::errc() || ptr == b) {
    return kErrCgmParamsExhausted;
  }
  if (!std::isfinite(v)) return kErrCgmParamsExhausted;
  *out = v;
  return kNoErr;
}

// An integer. A number written with a point or an exponent is rounded, so
// a stray fraction never shifts the values that follow it. Values beyond
// 32 bits are held at the nearest 32-bit value.
int TakeClearTextInt32(CgmReaderRecord* r, int32_t* out) {
  double v = 0;
  int s = TakeNumberText(r, &v);
  if (s != kNoErr) return s;
  // Halves are rounded away from zero: 2.5 gives 3 and -2.5 gives -3. The limits are applied while
  // the value is still a double, because converting a double that does not fit into an int32_t is
  // undefined.
  v = std::round(v);
  if (v > 2147483647.0) v = 2147483647.0;
  if (v < -2147483648.0) v = -2147483648.0;
  *out = static_cast<int32_t>(v);
  return kNoErr;
}

// Holds the value within 16 bits instead of failing, so 40000 becomes 32767. The result still
// comes back in 32 bits, the type the shared takers use.
int TakeClearTextInt16(CgmReaderRecord* r, int32_t* out) {
  int32_t v = 0;
  int s = TakeClearTextInt32(r, &v);
  if (s != kNoErr) return s;
  *out = std::clamp(v, -32768, 32767);
  return kNoErr;
}

int TakeClearTextReal(CgmReaderRecord* r, double* out) { return TakeNumberText(r, out); }

int TakeClearTextVdc(CgmReaderRecord* r, double* out) {
  double v = 0;
  int s = TakeNumberText(r, &v);
  if (s != kNoErr) return s;
  v *= r->docScale;
  // The number itself was finite, but its product with the document scale may not be.
  if (!std::isfinite(v)) return kErrCgmParamsExhausted;
  *out = v;
  return kNoErr;
}

int TakeClearTextPoint(CgmReaderRecord* r, FloatPoint* out) {
  double x = 0, y = 0;
  int s = TakeClearTextVdc(r, &x);
  if (s == kNoErr) s = TakeClearTextVdc(r, &y);
  if (s != kNoErr) return s;
  *out = FloatPoint{static_cast<float>(x), static_cast<float>(y)};
  // Coordinates are stored as floats. A value such as 1e39 is finite as a double but beyond the
  // range of a float, so the check is repeated after the narrowing.
  if (!std::isfinite(out->x) || !std::isfinite(out->y)) return kErrCgmParamsExhausted;
  return kNoErr;
}

// Reads a width or size under the mode that WidthMode delivers: 0 is a length scaled like a
// coordinate, 1 a factor of the nominal size, and 2 and 3 are passed on unscaled. With mode 1 and
// a nominal width of 0.5, the value 3 gives 1.5. Any other mode fails with kErrBadFile.
int TakeClearTextSize(CgmReaderRecord* r, int16_t mode, double nominal, double* out) {
  double v = 0;
  int s = TakeNumberText(r, &v);
  if (s != kNoErr) return s;
  switch (mode) {
    case 0: v *= r->docScale; break;
    case 1: v *= nominal; break;
    case 2:
    case 3: break;
    default: return kErrBadFile;
  }
  if (!std::isfinite(v)) return kErrCgmParamsExhausted;
  *out = v;
  return kNoErr;
}

int TakeClearTextDirectColour(CgmReaderRecord* r, CgmColour* out) {
  out->index = -1;
  out->c[0] = out->c[1] = out->c[2] = 0;
  out->c[3] = 1;
  // Colour model 1 has three components and model 4 has four. For the rest no number is read, and
  // the colour is reported as model 1 with all three components at 0.
  int n = r->colourModel == 1 ? 3 : r->colourModel == 4 ? 4 : 0;
  if (n == 0) {
    out->model = 1;
    return kNoErr;
  }
  out->model = r->colourModel;
  for (int k = 0; k < n; k++) {
    int32_t v = 0;
    int s = TakeClearTextInt32(r, &v);
    if (s != kNoErr) return s;
    int32_t lo = r->colourExtentMin[k], hi = r->colourExtentMax[k];
    // Maps the colour extent to 0 to 1: with an extent of 0 to 255, the value 51 gives 0.2. An
    // extent of zero width would divide by zero, so a value there counts as 1 from the limit
    // upwards and as 0 below it.
    double f = hi != lo ? (static_cast<double>(v) - lo) / (static_cast<double>(hi) - lo)
                        : (v >= hi ? 1.0 : 0.0);
    out->c[k] = static_cast<float>(f);
  }
  // The fourth component was preset to 1 and has no meaning with three components, so it is
  // cleared.
  if (n == 3) out->c[3] = 0;
  return kNoErr;
}

int TakeClearTextColour(CgmReaderRecord* r, CgmColour* out) {
  // The colour selection in force decides how many numbers a colour takes: one index, or one
  // number per component. An element that changes the selection therefore has to be applied before
  // the next colour is decoded.
  if (r->current.colourSelection == 0) {
    int32_t index = 0;
    int s = TakeClearTextInt16(r, &index);
    if (s != kNoErr) return s;
    *out = CgmColour{index, 0, {0, 0, 0, 0}};
    return kNoErr;
  }
  if (r->current.colourSelection == 1) return TakeClearTextDirectColour(r, out);
  return kErrBadFile;
}

// A quoted string; anything else at its place is an empty string. Doubled
// quote characters stand for one.
int TakeClearTextString(CgmReaderRecord* r, std::u16string* out, int32_t maxChars) {
  out->clear();
  while (r->readPos < r->dataLength) {
    uint8_t c = At(r);
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ',') break;
    r->readPos++;
  }
  uint8_t q = At(r);
  // The character stays unread, so whatever stands in place of the string is left for the next
  // value.
  if (q != '\'' && q != '"') return kNoErr;
  r->readPos++;
  std::string bytes;
  while (r->readPos < r->dataLength) {
    uint8_t c = At(r);
    r->readPos++;
    if (c == q) {
      // The quote just read is data when a second one follows, and the end of the string
      // otherwise: 'it''s' gives it's.
      if (At(r) == q && r->readPos < r->dataLength) {
        r->readPos++;
      } else {
        break;
      }
    }
    // Bytes beyond 1,023 are read but dropped, so an overlong string still leaves the read
    // position behind its closing quote.
    if (bytes.size() < 1023) bytes.push_back(static_cast<char>(c));
  }
  // Quoted text is taken as UTF-8 only when the metafile has announced it; every other coding is
  // treated as code page text.
  int32_t coding = r->stringCoding == kCgmCodingUtf8 ? kCgmCodingUtf8 : kCgmCodingCodePage;
  ConvertCgmString(r, reinterpret_cast<const uint8_t*>(bytes.data()),
                   static_cast<int32_t>(bytes.size()), coding, out);
  // The limit counts UTF-16 units after the conversion, not bytes of the file. A limit of 0 or
  // less means no limit.
  if (maxChars > 0 && out->size() > static_cast<size_t>(maxChars)) out->resize(maxChars);
  return kNoErr;
}

// The next word, upper case, underscores dropped; empty when a number or
// the end comes first.
std::string TakeClearTextEnumWord(CgmReaderRecord* r) {
  std::string w;
  // A number is left unread here, so the caller can still take it as a number. Digits are accepted
  // only behind the first letter, as in BASIC7BIT.
  if (!SkipToClearTextValue(r) || !IsLetter(At(r))) return w;
  while (r->readPos < r->dataLength) {
    uint8_t c = At(r);
    if (c == '_') {
      r->readPos++;
      continue;
    }
    if (!(IsLetter(c) || (c >= '0' && c <= '9'))) break;
    // Characters beyond 64 are consumed without being stored, so the tail of a long word is not
    // mistaken for the next value.
    if (w.size() < 64) w.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
    r->readPos++;
  }
  return w;
}

// ---- structured data records ------------------------------------------------------------

// A record: an optional opening quote, then pairs of type and count, each
// followed by its values, until the closing quote or a non-number.
int TakeClearTextSdr(CgmReaderRecord* r, CgmSdr* out) {
  while (r->readPos < r->dataLength) {
    uint8_t c = At(r);
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ',') break;
    r->readPos++;
  }
  uint8_t q = At(r);
  int32_t end = r->dataLength;
  if (q == '\'' || q == '"') {
    r->readPos++;
    // The record ends at its closing quote; doubled quotes are strings in it.
    int32_t p = r->readPos;
    while (p < r->dataLength) {
      if (r->raw[static_cast<size_t>(p)] == q) {
        if (p + 1 < r->dataLength && r->raw[static_cast<size_t>(p) + 1] == q) {
          p += 2;
          continue;
        }
        break;
      }
      p++;
    }
    end = p;
  } else {
    q = 0;
  }
  // The data length is cut to the end of the record while its members are read, so no value can be
  // taken from behind the closing quote. It must be restored on the way out, which is why the
  // loops leave by break and not by return.
  int32_t savedLength = r->dataLength;
  r->dataLength = end;
  int status = kNoErr;
  // Takes one member per round. The record "6 2 10 20" gives one member of type 6 with the two
  // integers 10 and 20, and the loop then ends because no number follows.
  while (status == kNoErr && NumberFollows(r)) {
    CgmSdrMember m;
    int32_t type = 0, count = 0;
    status = TakeClearTextInt32(r, &type);
    if (status == kNoErr) status = TakeClearTextInt32(r, &count);
    if (status != kNoErr) break;
    // Every value takes at least one character.
    if (count < 0 || count > end - r->readPos + 1) {
      // A count that the remaining text cannot satisfy is refused before any value is read, which
      // bounds the loop below by the length of the record.
      status = kErrCgmParamsExhausted;
      break;
    }
    m.type = static_cast<int16_t>(type);
    m.count = count;
    bool known = true;
    for (int32_t k = 0; k < count && status == kNoErr; k++) {
      switch (type) {
        case 6: case 10: case 19: case 1: case 2: case 3: case 4: case 5: case 7: case 8: {
          int32_t v = 0;
          status = TakeClearTextInt32(r, &v);
          m.ints.push_back(v);
          break;
        }
        case 9: case 11: {
          int32_t v = 0;
          status = TakeClearTextInt16(r, &v);
          m.ints.push_back(v);
          break;
        }
        case 12: case 16: {
          double v = 0;
          status = type == 16 ? TakeClearTextVdc(r, &v) : TakeClearTextReal(r, &v);
          m.reals.push_back(static_cast<float>(v));
          break;
        }
        case 18: case 22: {
          int32_t v = 0;
          status = TakeClearTextInt32(r, &v);
          // Types 18 and 22 hold unsigned values: a negative number is an error, while one that is
          // too large is held at 255 or 65535.
          if (status == kNoErr && v < 0) status = kErrCgmParamsExhausted;
          m.ints.push_back(std::min(v, type == 18 ? 255 : 65535));
          break;
        }
        case 13: case 14: {
          // Strings inside the record are quoted by doubling its quote.
          std::u16string s;
          while (r->readPos < r->dataLength && (At(r) == ' ' || At(r) == ',')) r->readPos++;
          // Inside a quoted record a string opens and closes with the record's quote written
          // twice. The second quote is looked for up to the full element length, not just up to
          // the shortened one.
          if (q && At(r) == q && r->readPos + 1 < savedLength &&
              r->raw[static_cast<size_t>(r->readPos) + 1] == q) {
            r->readPos += 2;
            std::string bytes;
            while (r->readPos < r->dataLength) {
              if (At(r) == q && r->readPos + 1 < savedLength &&
                  r->raw[static_cast<size_t>(r->readPos) + 1] == q) {
                r->readPos += 2;
                break;
              }
              if (bytes.size() < 1023) bytes.push_back(static_cast<char>(At(r)));
              r->readPos++;
            }
            ConvertCgmString(r, reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int32_t>(bytes.size()), kCgmCodingCodePage, &s);
          } else {
            status = TakeClearTextString(r, &s, 1023);
          }
          m.text += s;
          // Each string ends with a zero, so the strings of one member can lie behind each other
          // in a single text and still be told apart.
          m.text.push_back(u'\0');
          break;
        }
        default: known = false; break;
      }
      if (!known) break;
    }
    // The width of an unknown type's values is not known either, so the position of the next
    // member cannot be found. Reading stops, the members before it are kept and the status stays
    // without error.
    if (!known) break;
    // Values are also pushed when a read fails, so a member is handed over only when all its
    // values were read.
    if (status == kNoErr) out->members.push_back(std::move(m));
  }
  r->dataLength = savedLength;
  // Continues behind the closing quote, whatever part of the record was understood. Without a
  // quote the position stays where the last member ended. The smaller of the two positions covers
  // a record whose closing quote never came.
  r->readPos = q ? std::min(end + 1, savedLength) : r->readPos;
  return status;
}

// ---- takers of one value, for the shared element shapes --------------------------------

// True when another quoted string starts before the end of the element.
bool QuoteFollows(CgmReaderRecord* r) {
  // Moves the read position over blanks and commas, so on success it stands on the quote itself.
  // TakeClearTextHexData relies on this when it reads the quote character.
  while (r->readPos < r->dataLength) {
    uint8_t c = At(r);
    if (c == '\'' || c == '"') return true;
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ',') return false;
    r->readPos++;
  }
  return false;
}

// An enumeration: `words` maps the word to its value (see CgmEnumWords); a
// number is the value itself.
int TakeEnum(CgmReaderRecord* r, CgmEnumWords words, int32_t keep, int32_t* out) {
  // Numbers are tested first, so a file may write 1 in place of the word. The word functions
  // return -1 for a word that is an error and -2 for one that leaves the present value, passed in
  // as keep, unchanged.
  if (NumberFollows(r)) return TakeClearTextInt16(r, out);
  std::string w = TakeClearTextEnumWord(r);
  if (w.empty() || !words) return kErrCgmParamsExhausted;
  int32_t v = words(w);
  if (v == -1) return kErrCgmParamsExhausted;
  *out = v == -2 ? keep : v;
  return kNoErr;
}
// Strings carry no coding of their own: UTF-8 when the metafile says so.
int TakeString(CgmReaderRecord* r, std::u16string* out, int32_t room, int32_t) {
  return TakeClearTextString(r, out, room - 1);
}
// Reads a string and appends it to the parameter block. Nothing is appended when the reading
// fails.
int AddString(CgmReaderRecord* r, int32_t room, int32_t coding) {
  std::u16string text;
  int s = TakeString(r, &text, room, coding);
  if (s == kNoErr) CgmParamAddText(&r->params, text);
  return s;
}
// A value takes at least one character and a point two numbers; a string
// at least its two quotes.
int ValueBytes(const CgmReaderRecord*, CgmValueShape kind, int32_t* bytes) {
  *bytes = kind == CgmValueShape::kPoint || kind == CgmValueShape::kString ? 2
           : kind == CgmValueShape::kPointAndFlag ? 3
                                                   : 1;
  return kNoErr;
}
// An enumeration is a word or its number.
bool Follows(CgmReaderRecord* r, CgmValueShape kind) {
  // An enumeration may start with a letter, for which the plain number test would answer that
  // nothing follows.
  if (kind == CgmValueShape::kEnum) return SkipToClearTextValue(r);
  return kind == CgmValueShape::kString ? QuoteFollows(r) : NumberFollows(r);
}
// Declared ahead because the table below names it, while its body needs the shorthands that are
// built on the table.
int TakeClearTextCellArrayHeader(CgmReaderRecord* r);

// The clear-text set of value readers. The CgmShape functions take their values through this
// table, so the layout of an element is written once and only the reading of a single value
// differs by encoding. The entries are matched by position, and swapping two readers of the same
// signature would still compile.
const CgmValueTakers kTakers = {
    TakeClearTextInt32, TakeClearTextInt16,  TakeClearTextInt16,        TakeClearTextInt32,
    TakeEnum,           TakeClearTextReal,   TakeClearTextVdc,          TakeClearTextPoint,
    TakeClearTextSize,  TakeClearTextInt32,  TakeClearTextColour,       TakeClearTextDirectColour,
    TakeString,         AddString,           TakeClearTextSdr,          ValueBytes,
    Follows,
    TakeClearTextCellArrayHeader,    1024,
};

// Shorthands for the switch below.
int Int(CgmReaderRecord* r) { return CgmShapeInt(r, kTakers); }
int Int16(CgmReaderRecord* r) { return CgmShapeIndex(r, kTakers); }
int Real(CgmReaderRecord* r) { return CgmShapeReal(r, kTakers); }
int Vdc(CgmReaderRecord* r) { return CgmShapeVdc(r, kTakers); }
int Pt(CgmReaderRecord* r) { return CgmShapePoint(r, kTakers); }
int Size(CgmReaderRecord* r, int16_t mode, double nominal) {
  return CgmShapeSize(r, kTakers, mode, nominal);
}
int Colour(CgmReaderRecord* r) { return CgmShapeColour(r, kTakers); }
int Direct(CgmReaderRecord* r) { return CgmShapeDirectColour(r, kTakers); }
// Passes one more than the wanted length, because TakeString keeps one character less than the
// room it is given.
int Str(CgmReaderRecord* r, int32_t maxChars) {
  return CgmShapeString(r, kTakers, maxChars + 1, r->stringCoding);
}
int Enum(CgmReaderRecord* r, CgmEnumWords words, int32_t keep = 0) {
  return CgmShapeEnum(r, kTakers, words, keep);
}
#define Seq CgmShapeSeq

// The result is the position in the list, so the order of the names is the numbering of the
// enumeration: with BASIC7BIT and BASIC8BIT listed first, basic8bit gives 1. An unlisted word
// gives -1, which TakeEnum turns into an error.
int32_t OneOf(const std::string& w, std::initializer_list<const char*> names) {
  int32_t k = 0;
  for (const char* n : names) {
    if (w == n) return k;
    k++;
  }
  return -1;
}

// Compares the first letter only, so shortened or misspelt words still match. The word must not be
// empty; TakeEnum makes sure of that before it calls a word function.
int32_t FirstLetter(const std::string& w, const char* letters) {
  const char* p = std::strchr(letters, w[0]);
  return p ? static_cast<int32_t>(p - letters) : -1;
}

// The second letter decides, since ON and OFF share the first. Everything else gives -2, which
// keeps the present state instead of failing.
int32_t OnOff(const std::string& w) {
  if (w.size() < 2) return -2;
  return w[1] == 'F' ? 0 : w[1] == 'N' ? 1 : -2;
}

// Gives 0 to 3 for the letters in this order, the same numbers on which TakeClearTextSize
// switches. The two must be changed together.
int32_t WidthMode(const std::string& w) { return FirstLetter(w, "ASFM"); }

// Wraps a read in a lambda. As plain arguments the reads would run before the call and in an order
// C++ does not fix, which would mix up the values; as lambdas they run when the sequence calls
// them.
#define R(expr) [&]() { return expr; }

int BeginMetafile(CgmReaderRecord* r) {
  int s = Str(r, 511);
  if (s != kNoErr) return s;
  CgmParamAddInt(&r->params, 0);
  return kNoErr;
}

// Minimum and maximum of an integer precision.
int IntegerRange(CgmReaderRecord* r) { return Seq(R(Int(r)), R(Int(r))); }

int RealPrecision(CgmReaderRecord* r) { return Seq(R(Real(r)), R(Real(r)), R(Int(r))); }

int ScalingMode(CgmReaderRecord* r) {
  int s = Enum(r, [](const std::string& w) { return FirstLetter(w, "AM"); });
  if (s != kNoErr) return s;
  // The factor may be left out, and 1 is stored then. The block always receives both values, so
  // the factor can be read from a fixed place.
  double factor = 1.0;
  if (NumberFollows(r)) {
    s = TakeClearTextReal(r, &factor);
    if (s != kNoErr) return s;
    // The binary encoding carries the factor as a 32-bit real; the same
    // precision here makes both encodings of a drawing open alike.
    factor = static_cast<float>(factor);
  }
  CgmParamAddReal(&r->params, factor);
  return kNoErr;
}

// The header of a cell array; the cells stay in the element text behind
// the read position.
int TakeClearTextCellArrayHeader(CgmReaderRecord* r) {
  int s = Seq(R(Pt(r)), R(Pt(r)), R(Pt(r)), R(Int(r)), R(Int(r)));
  if (s != kNoErr) return s;
  int32_t precision = 0;
  s = TakeClearTextInt32(r, &precision);
  if (s != kNoErr) return s;
  // A precision of 0 stands for the one in force, which is the colour precision for direct colours
  // and the index precision for indexed ones.
  if (precision == 0)
    precision = r->current.colourSelection == 1 ? r->colourPrecision : r->colourIndexPrecision;
  // The cells' bit depth, as the binary header's precision.
  int32_t bits = precision == 1 ? 1 : precision > 255 ? 16 : 8;
  // The text gives the precision as a largest value, not as a number of bits: 1 gives 1 bit, 15
  // gives 8 and 1000 gives 16. Direct components, and indices of a table below 256 entries, are
  // then held to 8 bits.
  if (r->current.colourSelection == 1 || r->maxColourIndex < 256) bits = std::min(bits, 8);
  CgmParamAddInt(&r->params, bits);
  CgmParamAddInt(&r->params, 1);
  return kNoErr;
}

// Path direction 0, 90, 180, 270 and line direction 90, 270 as the
// enumerations of the binary form.
int TileArrayDirection(CgmReaderRecord* r, bool line) {
  int32_t a = 0;
  int s = TakeClearTextInt32(r, &a);
  if (s != kNoErr) return s;
  // Metafiles of our own writer below converter version 200 have the number stored as it stands.
  // For all others the angle is translated: 180 as a path direction gives 2, and 270 as a line
  // direction gives 1. An angle outside the lists is an error.
  if (!(r->ownWriter && r->converterVersion < 200)) {
    if (line) {
      a = a == 90 ? 0 : a == 270 ? 1 : -1;
    } else {
      a = a == 0 ? 0 : a == 90 ? 1 : a == 180 ? 2 : a == 270 ? 3 : -1;
    }
    if (a < 0) return kErrCgmParamsExhausted;
  }
  CgmParamAddInt(&r->params, a);
  return kNoErr;
}

// Type names of the aspect source flags and the flags each sets.
bool AsfRange(const std::string& w, int* first, int* last) {
  // The position of a name is the number of its flag. The ranges in kGroups count in this same
  // order, so ALLTEXT with 6 to 10 covers TEXTFONTINDEX to TEXTCOLR. Inserting a name means moving
  // the ranges behind it.
  static const char* const kTypes[kAsfCount] = {
      "LINETYPE", "LINEWIDTH", "LINECOLR", "MARKERTYPE", "MARKERSIZE", "MARKERCOLR",
      "TEXTFONTINDEX", "TEXTPREC", "CHAREXPAN", "CHARSPACE", "TEXTCOLR", "INTSTYLE",
      "FILLCOLR", "HATCHINDEX", "PATINDEX", "EDGETYPE", "EDGEWIDTH", "EDGECOLR"};
  for (int k = 0; k < kAsfCount; k++) {
    if (w == kTypes[k]) {
      *first = *last = k;
      return true;
    }
  }
  struct Group { const char* name; int first, last; };
  static const Group kGroups[] = {{"ALL", 0, kAsfCount - 1}, {"ALLLINE", 0, 2},
                                  {"ALLMARKER", 3, 5},       {"ALLTEXT", 6, 10},
                                  {"ALLFILL", 11, 14},       {"ALLEDGE", 15, 17}};
  for (const Group& g : kGroups) {
    if (w == g.name) {
      *first = g.first;
      *last = g.last;
      return true;
    }
  }
  return false;
}

int AspectSourceFlags(CgmReaderRecord* r) {
  CgmParamBeginIntList(&r->params);
  // The list starts as a copy of the flags in force, and the pairs in the text overwrite single
  // entries. Flags the element does not mention thus keep their values.
  for (int k = 0; k < kAsfCount; k++) CgmParamAddListInt(&r->params, r->attrs.asf[k]);
  auto& flags = r->params.ints;
  // Counts back from the end, because the block may already hold other integers in front of the
  // flags just added.
  size_t base = flags.size() - kAsfCount;
  for (;;) {
    int32_t at = r->readPos;
    // A pair has to start with a letter that begins one of the type names. At anything else the
    // position goes back to where it was and the list ends.
    if (!SkipToClearTextValue(r) || !std::strchr("ALMTCIFHPalmtcifhp", At(r))) {
      r->readPos = at;
      break;
    }
    std::string type = TakeClearTextEnumWord(r);
    std::string value = TakeClearTextEnumWord(r);
    if (type.empty()) break;
    int first = 0, last = -1;
    // An unknown type, or a type without a value, is passed over without failing the element. Both
    // words are consumed by then, so the loop moves on.
    if (!AsfRange(type, &first, &last) || value.empty()) continue;
    if (value[0] != 'B' && value[0] != 'I') continue;
    for (int k = first; k <= last; k++) flags[base + k] = value[0] == 'B' ? 1 : 0;
  }
  return kNoErr;
}

int TextAlignment(CgmReaderRecord* r) {
  // Two horizontal words begin with C, so the second letter has to tell them apart: CTR gives 2
  // and CONTHORIZ gives 4.
  auto horizontal = [](const std::string& w) -> int32_t {
    switch (w[0]) {
      case 'N': return 0;
      case 'L': return 1;
      case 'C': return w.size() > 1 && w[1] == 'T' ? 2 : 4;
      case 'R': return 3;
      default: return -1;
    }
  };
  // Here CAP gives 2 and CONTVERT 6, while BASE gives 4 and BOTTOM 5. A word of one letter has no
  // second letter and falls to the latter value of each pair.
  auto vertical = [](const std::string& w) -> int32_t {
    char second = w.size() > 1 ? w[1] : 0;
    switch (w[0]) {
      case 'N': return 0;
      case 'T': return 1;
      case 'C': return second == 'A' ? 2 : 6;
      case 'H': return 3;
      case 'B': return second == 'A' ? 4 : 5;
      default: return -1;
    }
  };
  return Seq(R(Enum(r, horizontal)), R(Enum(r, vertical)), R(Real(r)), R(Real(r)));
}

int Escape(CgmReaderRecord* r) {
  int32_t ident = 0;
  int s = TakeClearTextInt32(r, &ident);
  if (s != kNoErr) return s;
  CgmParamAddInt(&r->params, ident);
  // The identifier is always stored, but only this one has its data read. For other escapes the
  // rest of the text stays unread, and the next element starts with fresh text.
  if (ident != -4000) return kNoErr;
  return CgmShapeLayerEscape(r, kTakers);
}

}  // namespace

bool LookUpCgmElementName(std::string_view keyword, int* cls, int* id) {
  // The table in name order, made once.
  static const std::vector<ElementName> sorted = [] {
    // Sorting a copy allows a binary search whatever the order of the table. The static is
    // initialised on the first call only, so later calls pay just for the search.
    std::vector<ElementName> v(std::begin(kNames), std::end(kNames));
    std::sort(v.begin(), v.end(), [](const ElementName& a, const ElementName& b) {
      return std::string_view(a.name) < std::string_view(b.name);
    });
    return v;
  }();
  auto it = std::lower_bound(sorted.begin(), sorted.end(), keyword,
                             [](const ElementName& e, std::string_view k) { return e.name < k; });
  // lower_bound gives the first name that is not smaller than the keyword, which need not be the
  // keyword itself. On a miss cls and id are left as they were.
  if (it == sorted.end() || it->name != keyword) return false;
  *cls = it->cls;
  *id = it->id;
  return true;
}

// The method parameters (a quoted record, not used here) and the bit stream
// of a TILE or BITONAL TILE: quoted hexadecimal, two digits a byte, other
// characters skipped, ending at the closing quote or ';'. Metafiles of our
// own writers below converter version 165 wrote the digits inverted (F for
// 0). The decoded bytes replace the element's text, so the tile reader takes
// them as it takes a binary tile's data.
// The quoted chunks of a tile of compression type 14: members "20 1" in
// decimal, each followed by its chunk in hexadecimal (the 8-byte header, then
// the data and 4 check bytes); blanks, line ends and quotes between them do
// not matter. They become the chunk layout of the binary encoding, packed to
// the start of the raw buffer. Two digits make a byte, so the bytes are
// written behind what is still to be read. kErrBadHandle for a malformed
// chunk: reading stops.
int TakeClearTextChunkedData(CgmReaderRecord* r) {
  auto skipSeparators = [r] {
    while (r->readPos < r->dataLength) {
      const uint8_t c = At(r);
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ',' && c != '\'' && c != '"') break;
      r->readPos++;
    }
  };
  auto decimal = [&](int32_t* out) {
    skipSeparators();
    int64_t v = 0;
    const int32_t start = r->readPos;
    // Digits are taken only while the value is below 1,000,000, so it has at most seven digits and
    // fits the 32-bit result. The function gives false when there was no digit at all.
    while (r->readPos < r->dataLength && At(r) >= '0' && At(r) <= '9' && v < 1000000)
      v = v * 10 + (r->raw[static_cast<size_t>(r->readPos++)] - '0');
    *out = static_cast<int32_t>(v);
    return r->readPos > start;
  };
  auto hexByte = [&](uint8_t* out) {
    int v = 0;
    for (int digit = 0; digit < 2; ++digit) {
      // Separators are skipped before each digit, not just before each byte, so a line end may
      // fall between the two digits of one byte.
      skipSeparators();
      const uint8_t c = At(r);
      const int d = c >= '0' && c <= '9' ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
      // The end of the data fails as an invalid digit does, so a chunk that breaks off is reported
      // and not padded.
      if (d < 0 || r->readPos >= r->dataLength) return false;
      r->readPos++;
      v = v << 4 | d;
    }
    *out = static_cast<uint8_t>(v);
    return true;
  };
  size_t packed = 0;
  for (;;) {
    skipSeparators();
    if (r->readPos >= r->dataLength || At(r) == ';') break;
    int32_t type = 0, count = 0;
    if (!decimal(&type) || !decimal(&count) || type != 20 || count != 1) return kErrBadHandle;
    uint8_t header[8];
    for (uint8_t& b : header)
      if (!hexByte(&b)) return kErrBadHandle;
    // The first four header bytes are the length of the data, highest byte first: 00 00 01 00
    // means 256.
    const uint32_t dataBytes = static_cast<uint32_t>(header[0]) << 24 | header[1] << 16 | header[2] << 8 | header[3];
    // Every byte takes two characters of what is left.
    if (dataBytes > static_cast<uint64_t>(r->dataLength - r->readPos) / 2) return kErrBadHandle;
    // The header can be written in place because its text was longer: "20 1" and 16 digits have
    // used at least 20 characters for these 8 bytes. The same lead holds for the data bytes that
    // follow.
    std::copy(header, header + 8, r->raw.begin() + static_cast<std::ptrdiff_t>(packed));
    packed += 8;
    for (uint64_t i = 0; i < uint64_t{dataBytes} + 4; ++i) {
      uint8_t b = 0;
      if (!hexByte(&b)) return kErrBadHandle;
      r->raw[packed++] = b;
    }
  }
  // From here on the raw buffer holds bytes and no longer text, read from its start.
  r->dataLength = static_cast<int32_t>(packed);
  r->readPos = 0;
  return kNoErr;
}

// Must run after the numeric parameters of the tile were decoded, because it looks up the
// compression type in the block and starts at the position they left. Afterwards the element's
// text is overwritten, so nothing more can be taken from it as clear text.
int TakeClearTextHexData(CgmReaderRecord* r) {
  int32_t compression = 0;
  if (CgmParamInt(r->params, 0, &compression) == kNoErr && compression == 14)
    return TakeClearTextChunkedData(r);
  // The method parameters are read only to get behind them. The quoted string after them is the
  // bit stream; when there is none, the tile ends up with no data.
  if (QuoteFollows(r)) {
    std::u16string method;
    int s = TakeClearTextString(r, &method, 4096);
    if (s != kNoErr) return s;
  }
  std::vector<uint8_t> bytes;
  if (QuoteFollows(r)) {
    const uint8_t quote = At(r);
    r->readPos++;
    const bool inverted = r->ownWriter && r->converterVersion < 165;
    // Holds the first digit of a byte until its partner comes, and -1 in between. A single digit
    // left at the end gives no byte.
    int high = -1;
    while (r->readPos < r->dataLength) {
      const uint8_t c = At(r);
      r->readPos++;
      if (c == quote || c == ';') break;
      int v = c >= '0' && c <= '9' ? c - '0'
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                     : -1;
      if (v < 0) continue;
      // The digit is turned round before pairing, so A5 is read as 5A in an inverted stream.
      if (inverted) v = 15 - v;
      if (high < 0) {
        high = v;
      } else {
        bytes.push_back(static_cast<uint8_t>(high << 4 | v));
        high = -1;
      }
    }
  }
  // Two digits a byte: the bytes always fit where their text stood.
  std::copy(bytes.begin(), bytes.end(), r->raw.begin());
  r->dataLength = static_cast<int32_t>(bytes.size());
  r->readPos = 0;
  return kNoErr;
}

// Chooses the reader for an element; the values it reads go into the parameter block in the order
// of the text. An element without parameters, or one with none of interest here, returns without
// error and leaves the block empty. No drawing state is changed: the fields of the record are only
// consulted for modes, precisions and fallback values.
int DecodeClearTextCgmParameters(CgmReaderRecord* r, int cls, int id) {
  CgmPictureDefaults& c = r->current;
  switch (cls) {
    case 0:
      switch (id) {
        case 1: return BeginMetafile(r);
        case 3: return Str(r, 127);
        case 6: return Int16(r);
        case 13: return Int16(r);
        case 19:
          return Seq(R(Pt(r)), R(TileArrayDirection(r, false)), R(TileArrayDirection(r, true)),
                     R(Int(r)), R(Int(r)), R(Int(r)), R(Int(r)), R(Real(r)), R(Real(r)), R(Int(r)),
                     R(Int(r)), R(Int(r)), R(Int(r)));
        case 21:
          return Seq(R(Str(r, 255)), R(Str(r, 255)),
                     R(Enum(r, [](const std::string& w) { return w[0] == 'A' ? 1 : w[0] == 'S' ? 0 : -1; })));
        default: return kNoErr;
      }
    case 1:
      switch (id) {
        case 1: case 7: case 8: case 9: return Int(r);
        case 2: return Str(r, 127);
        case 3: {
          int32_t keep = r->vdcType - 1;
          return Enum(r, [](const std::string& w) { return w[0] == 'I' ? 0 : w[0] == 'R' ? 1 : -2; }, keep);
        }
        case 4: case 6: case 16: return IntegerRange(r);
        case 5: return RealPrecision(r);
        case 10: return CgmShapeColourValueExtent(r, kTakers);
        case 13: return CgmShapeFontList(r, kTakers);
        case 14: return CgmShapeCharacterSetList(r, kTakers);
        case 15:
          return Enum(r, [](const std::string& w) {
            return OneOf(w, {"BASIC7BIT", "BASIC8BIT", "EXTD7BIT", "EXTD8BIT"});
          });
        case 17: return Seq(R(Pt(r)), R(Pt(r)));
        case 19: return Int16(r);
        case 21: return CgmShapeFontProperties(r, kTakers);
        // Marked as not known, just as an unlisted keyword is, although the name is in the table.
        case 24: r->elementKnown = 0; return kNoErr;
        default: return kNoErr;
      }
    case 2:
      switch (id) {
        case 1: return ScalingMode(r);
        case 2: {
          int32_t keep = c.colourSelection;
          return Enum(r, [](const std::string& w) { return w[0] == 'I' ? 0 : w[0] == 'D' ? 1 : -2; }, keep);
        }
        case 3: case 4: case 5: return Enum(r, WidthMode);
        case 6: return Seq(R(Pt(r)), R(Pt(r)));
        case 7: return Direct(r);
        case 17: return CgmShapeLineTypeDefinition(r, kTakers);
        case 18: return CgmShapeHatchStyleDefinition(r, kTakers);
        case 20: r->elementKnown = 0; return kNoErr;
        default: return kNoErr;
      }
    case 3:
      switch (id) {
        case 1: return IntegerRange(r);
        case 2: return RealPrecision(r);
        case 3: return Colour(r);
        case 4: case 6: return Enum(r, OnOff, id == 4 ? r->attrs.transparency : r->attrs.clipIndicator);
        case 5: return Seq(R(Pt(r)), R(Pt(r)));
        case 7: case 8: case 9:
          return Enum(r, [](const std::string& w) -> int32_t {
            if (w[0] == 'S') return 1;
            // Two words start with L. The five letters of LOCUS give 0, and the longer
            // LOCUSTHENSHAPE gives 2.
            if (w[0] == 'L') return w.size() == 5 ? 0 : 2;
            return -1;
          });
        case 17: return Seq(R(Int16(r)), R(Int16(r)));
        case 20:
          return Seq(R(Enum(r, [](const std::string& w) {
                       // There is no earlier value to keep here, so an unclear word becomes an
                       // error instead of falling back.
                       int32_t v = OnOff(w);
                       return v == -2 ? -1 : v;
                     })),
                     R(Colour(r)));
        default: return kNoErr;
      }
    case 4: {
      int s = CgmShapePrimitive(r, kTakers, id);
      // The bit stream of the two tile elements is decoded only after their header was read
      // without error, since the decoding depends on the header's compression type.
      if (s == kNoErr && (id == 28 || id == 29)) s = TakeClearTextHexData(r);
      return s;
    }
    case 5:
      switch (id) {
        case 1: case 6: case 10: case 19: case 20: case 21: case 24: case 26: case 38: case 42:
        case 45:
          return Int16(r);
        case 2: case 27: return Int(r);
        case 11:
          return Enum(r, [](const std::string& w) -> int32_t {
            if (w.size() < 4) return -1;
            // The fourth letter is the first in which all three words differ: STRING has I, CHAR
            // has R and STROKE has O.
            return w[3] == 'I' ? 0 : w[3] == 'R' ? 1 : w[3] == 'O' ? 2 : -1;
          });
        case 17: return Enum(r, [](const std::string& w) { return FirstLetter(w, "RLUD"); });
        case 22:
          return Enum(r, [](const std::string& w) {
            return OneOf(w, {"HOLLOW", "SOLID", "PAT", "HATCH", "EMPTY", "GEOPAT", "INTERP"});
          });
        case 30: return Enum(r, OnOff, r->attrs.edgeVisibility);
        // The meaning of the number depends on the width mode in force, so a mode element has to
        // be applied before the sizes that follow it.
        case 3: return Size(r, c.lineWidthMode, r->nominalLineWidth);
        case 7: return Size(r, c.markerSizeMode, r->nominalMarkerSize);
        case 28: return Size(r, c.edgeWidthMode, r->nominalEdgeWidth);
        case 4: case 8: case 14: case 23: case 29: return Colour(r);
        case 12: case 13: return Real(r);
        case 15: return Vdc(r);
        case 16: return Seq(R(Vdc(r)), R(Vdc(r)), R(Vdc(r)), R(Vdc(r)));
        case 18: return TextAlignment(r);
        // With the option off the index is not read, and the block stays empty.
        case 25: return r->options.patternSwitch ? Int16(r) : kNoErr;
        case 32: return CgmShapePatternTable(r, kTakers);
        case 33: {
          int16_t m = c.interiorStyleMode;
          return Seq(R(Size(r, m, 0.1)), R(Size(r, m, 0.1)), R(Size(r, m, 0.1)), R(Size(r, m, 0.1)));
        }
        case 31: return Pt(r);
        case 34: return CgmShapeColourTable(r, kTakers);
        case 35: return AspectSourceFlags(r);
        case 37: case 44: return Seq(R(Int16(r)), R(Int16(r)));
        case 43: return CgmShapeInterpolatedInterior(r, kTakers);
        default: return kNoErr;
      }
    case 6: return Escape(r);
    case 7:
      if (id == 1)
        return Seq(R(Enum(r, [](const std::string& w) { return w[0] == 'A' ? 1 : w[0] == 'N' ? 0 : -1; })),
                   R(Str(r, 255)));
      return CgmShapeApplicationData(r, kTakers);
    case 9: return CgmShapeStructureAttribute(r, kTakers);
    default: return kNoErr;
  }
}

// Reads and decodes one element. The order is fixed: the text must be complete before the keyword
// is taken, the keyword leaves the read position at the first parameter, and the block is cleared
// so that no value of the element before it remains. The class and id are zeroed first, so they
// are defined even when the stream ends.
int ReadClearTextCgmElement(CgmReaderRecord* rec, int* cls, int* id) {
  *cls = 0;
  *id = 0;
  int status = ReadClearTextElementText(rec);
  if (status != kNoErr) return status;
  CgmParamClear(&rec->params);
  std::string keyword = TakeClearTextKeyword(rec);
  if (!LookUpCgmElementName(keyword, cls, id)) {
    *cls = 0;
    *id = 0;
    // An unlisted keyword is no error. Its text has been consumed up to the terminator, so the
    // caller can go on with the next element.
    rec->elementKnown = 0;
    return kNoErr;
  }
  return DecodeClearTextCgmParameters(rec, *cls, *id);
}
