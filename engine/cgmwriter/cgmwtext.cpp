// cgmwtext.cpp: the clear-text encoding: the emitters that write one value
// as a token, the line rule, and the element frame (keyword, parameters,
// terminator).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/cgmwriter/cgmwparams.h"
#include "engine/cgmwriter/cgmwriter.h"
#include "qor_common/strings/oscharset.h"

// Turns CGM elements into clear text. CGM_EncodeTextElement finds the keyword, passes
// kCgmClearTextEmitters to CGM_WriteElementShape for the parameters, and closes with a semicolon.
// Text from the emitters and hex data alike goes through CGM_PutToken, which shares c->column
// between calls and decides where lines break. Value tokens bring their own leading space, so
// nothing else separates them. A nonzero status stops the work and is handed back to the caller.
void CGM_ColourBytes(const CgmDriverContext* c, const ColorSpec& v, uint16_t rgb[3], int32_t* index);

namespace {

constexpr int32_t kLineLimit = 120;

std::string Int(int64_t v) { return std::to_string(v); }

// A VDC value as text: a real, or an integer rounded half away from zero.
std::string Vdc(const CgmDriverContext* c, double v) {
  if (c->settings.vdcType == kCgmVdcReal) return CGM_FormatReal(v);
  return Int(CGM_RoundVdc(c, v));
}

int EmitInteger(CgmDriverContext* c, int32_t v) { return CGM_PutToken(c, " " + Int(v)); }
// An index outside the word list returns 1 before anything is written.
int EmitEnum(CgmDriverContext* c, int32_t v, const char* const* words, int32_t count) {
  if (v < 0 || v >= count) return 1;
  if (int s = CGM_PutToken(c, " ")) return s;
  return CGM_PutToken(c, words[v]);
}
int EmitReal(CgmDriverContext* c, double v) { return CGM_PutToken(c, " " + CGM_FormatReal(v)); }
int EmitScaledReal(CgmDriverContext* c, double v) { return CGM_PutToken(c, " " + CGM_FormatScaledReal(v, 4)); }
int EmitVdc(CgmDriverContext* c, double v) { return CGM_PutToken(c, " " + Vdc(c, v)); }
// Both coordinates form one token, as in " 1.5,2", so a line break cannot fall between them.
int EmitPoint(CgmDriverContext* c, CgmWPoint p) {
  return CGM_PutToken(c, " " + Vdc(c, p.x) + "," + Vdc(c, p.y));
}
int EmitVector(CgmDriverContext* c, CgmWPoint p) {
  if (int s = EmitVdc(c, p.x)) return s;
  return EmitVdc(c, p.y);
}
// Integer extents are cut toward zero, not rounded: 32766.9 becomes 32766, which keeps the corner
// from growing past the range.
int EmitExtentPoint(CgmDriverContext* c, CgmWPoint p) {
  if (c->settings.vdcType == kCgmVdcReal) return EmitPoint(c, p);
  return CGM_PutToken(c, " " + Int(static_cast<int64_t>(std::trunc(p.x))) + "," +
                             Int(static_cast<int64_t>(std::trunc(p.y))));
}
// Integer widths are truncated but held to at least 1: 2.9 gives 2, and 0.4 gives 1 instead of
// vanishing.
int EmitWidth(CgmDriverContext* c, double v) {
  if (c->settings.vdcType == kCgmVdcReal) return EmitReal(c, v);
  return EmitInteger(c, static_cast<int32_t>(std::max(std::trunc(v), 1.0)));
}
int EmitColour(CgmDriverContext* c, const ColorSpec& v) {
  uint16_t rgb[3];
  int32_t index;
  CGM_ColourBytes(c, v, rgb, &index);
  // A negative index means direct colour, written as three components. The index has no initial
  // value here, so CGM_ColourBytes must set it on every path.
  if (index >= 0) return EmitInteger(c, index);
  for (uint16_t k : rgb)
    if (int s = EmitInteger(c, k)) return s;
  return kNoErr;
}
int EmitColourByte(CgmDriverContext* c, int32_t v) { return EmitInteger(c, v); }

std::string Quoted(const std::u16string& v) {
  std::string bytes(v.size() * 2 + 2, '\0');
  const int32_t n = STR_WideToWestern(v.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()));
  // A conversion that returns zero or less leaves an empty string, written as ''.
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  std::string out = " '";
  for (char ch : bytes) {
    out.push_back(ch);
    // An apostrophe inside the string is doubled so that it does not end it: it's becomes 'it''s'.
    if (ch == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}
int EmitString(CgmDriverContext* c, const std::u16string& v) { return CGM_PutToken(c, Quoted(v)); }

// The whole record is one double-quoted parameter; each member gives type, count and values, so
// type 11 holding a single 3 reads "11 1 3".
int EmitSdr(CgmDriverContext* c, const CgmWSdr& v) {
  if (v.members.empty()) return CGM_PutToken(c, " ''");
  if (int s = CGM_PutToken(c, " \"")) return s;
  bool first = true;
  for (const CgmWSdrMember& m : v.members) {
    if (!first)
      if (int s = CGM_PutToken(c, ", ")) return s;
    first = false;
    // The count must come from the same list the switch below writes; type 18 uses its bytes when
    // it has some, otherwise its integers.
    const size_t count = m.type == 14 ? m.strings.size()
                         : (m.type == 12 || m.type == 16) ? m.reals.size()
                         : (m.type == 18 && !m.bytes.empty()) ? m.bytes.size()
                                                               : m.ints.size();
    if (int s = CGM_PutToken(c, Int(m.type))) return s;
    if (int s = EmitInteger(c, static_cast<int32_t>(count))) return s;
    int s = kNoErr;
    switch (m.type) {
      case 9: case 10: case 11:
        for (int32_t x : m.ints)
          if ((s = EmitInteger(c, x))) return s;
        break;
      case 18:
        if (!m.bytes.empty()) {
          for (uint8_t x : m.bytes)
            if ((s = EmitInteger(c, x))) return s;
        } else {
          for (int32_t x : m.ints)
            if ((s = EmitInteger(c, x))) return s;
        }
        break;
      case 12:
        for (double x : m.reals)
          if ((s = EmitReal(c, x))) return s;
        break;
      case 16:
        // Type 16 holds lengths in document units, so they are scaled to VDC; type 12 reals go out
        // unscaled.
        for (double x : m.reals)
          if ((s = EmitVdc(c, x * c->scale))) return s;
        break;
      case 14:
        for (const auto& x : m.strings)
          if ((s = EmitString(c, x))) return s;
        break;
      default: break;  // only the type and the count
    }
  }
  return CGM_PutToken(c, "\"");
}

}  // namespace

// The entries are positional: their order must follow the fields of CgmValueEmitters.
const CgmValueEmitters kCgmClearTextEmitters = {
    false,     EmitInteger,     EmitEnum,  EmitReal,   EmitScaledReal, EmitVdc,    EmitPoint,
    EmitVector, EmitExtentPoint, EmitWidth, EmitColour, EmitColourByte, EmitColourByte, EmitString, EmitSdr,
};

std::string CGM_FormatReal(double v, int decimals) {
  const double unit = std::pow(10.0, decimals);
  const double rounded = std::round(v * unit) / unit;  // half away from zero
  char buf[96];
  // Replacing a zero result drops the sign of negative zero, so -0.00001 prints as 0.
  std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded == 0 ? 0.0 : rounded);
  std::string s = buf;
  // Zeros are trimmed only after a decimal point: 2.5000 becomes 2.5, while 100 printed without
  // decimals keeps its zeros.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

// Keeps small values that fixed decimals would lose: 0.00002 would round to 0 at four decimals,
// but five steps make it 2E-5.
std::string CGM_FormatScaledReal(double v, int decimals) {
  if (!(v > 0 && v < 1)) return CGM_FormatReal(v, decimals);
  int k = 0;
  while (v < 1 && k < 40) {
    v *= 10;
    ++k;
  }
  return CGM_FormatReal(v, decimals) + "E-" + std::to_string(k);
}

int CGM_PutToken(CgmDriverContext* c, const std::string& token) {
  c->column += static_cast<int32_t>(token.size());
  // A token that ends exactly at column 120 stays on its line.
  if (c->column > kLineLimit) {
    c->column = 0;
    std::string line = "\r\n";
    line.append(static_cast<size_t>(std::clamp<int>(c->depth, 0, 10)), ' ');
    line += token;
    return CGM_StreamWrite(c, line.data(), line.size());
  }
  return CGM_StreamWrite(c, token.data(), token.size());
}

int CGM_PutHexData(CgmDriverContext* c, const uint8_t* data, size_t count, bool newLine) {
  static const char kDigits[] = "0123456789ABCDEF";
  if (newLine) c->column = kLineLimit + 1;
  std::string token;
  for (size_t i = 0; i < count; ++i) {
    token.push_back(kDigits[data[i] >> 4]);
    token.push_back(kDigits[data[i] & 15]);
    // A token holds up to 60 bytes as 120 digits; the second condition flushes a shorter
    // remainder.
    if (token.size() == 120 || i + 1 == count) {
      // The first token opens its line when asked to: the column already
      // stands past the limit.
      if (int s = CGM_PutToken(c, token)) return s;
      token.clear();
    }
  }
  return kNoErr;
}

int CGM_EncodeTextElement(CgmDriverContext* c) {
  const char* keyword = CGM_KeywordOf(c->elementClass, c->elementId);
  if (!keyword) return kCgmNoKeyword;
  // Every element opens a new line; the metafile's first starts the file.
  c->column = (c->elementClass == 0 && c->elementId == 1) ? 0 : kLineLimit;
  // The column stands at the limit, so a keyword of any length breaks the line, except for the
  // metafile's first element.
  if (int s = CGM_PutToken(c, keyword)) return s;
  const int s = CGM_WriteElementShape(c, kCgmClearTextEmitters);
  // On failure the element stays without its terminator.
  if (s != kNoErr) return s;
  return CGM_PutToken(c, ";");
}
