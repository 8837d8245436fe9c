// nativeio.cpp: the values of native files (nativeio.h).
#include "engine/native/nativeio.h"

#include <cmath>
#include <string>

#include "engine/document/model/doccolors.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/oscharset.h"

// Moves single values and small records between a native file and memory, handing the status of
// the first failing step back to the caller. The record readers fill a local copy and pass it on
// after the last field has arrived, so a failed read leaves the caller's record as it was. Reals
// read here go through NAT_ReadReal and its range test, while the writers store what they are
// given untested.
int NAT_ReadReal(FileRecord* file, float* out) {
  float v = 0;
  const int status = OS_ReadFloat32BE(file, &v);
  if (status != kNoErr) return status;
  // The finite test is needed beside the magnitude test: a NaN compares false with any limit and
  // would pass the second one alone.
  if (!std::isfinite(v) || std::fabs(v) > kNativeRealLimit) return kErrBadFile;
  *out = v;
  return kNoErr;
}

int NAT_ReadReals(FileRecord* file, float* out, int32_t count) {
  // Elements read before a failing one stay in out. A count of 0 or less reads nothing and
  // succeeds.
  for (int32_t i = 0; i < count; ++i) {
    const int status = NAT_ReadReal(file, out + i);
    if (status != kNoErr) return status;
  }
  return kNoErr;
}

int NAT_ReadByte(FileRecord* file, uint8_t* out) { return OS_ReadBytes(file, out, 1); }

int NAT_CheckCount(FileRecord* file, int64_t count, int64_t minBytes) {
  if (count < 0) return kErrBadFile;
  int64_t left = 0;
  const int status = OS_GetBytesLeft(file, &left);
  if (status != kNoErr) return status;
  // The product is formed in 64 bits: 2147483647 records of 8 bytes need 17179869176 bytes, which
  // would wrap in 32 bits and could pass the test.
  return count * minBytes > left ? kErrBadFile : kNoErr;
}

int ReadNativeShortString(bool wide, FileRecord* file, char16_t* buffer, int32_t capacity) {
  return OS_ReadCountedText(file, buffer, capacity, wide, 0);
}

int WriteNativeShortString(FileRecord* file, const char16_t* text, bool wide) {
  return OS_WriteCountedText(file, text ? text : u"", wide);
}

int ReadNativeString(bool wide, FileRecord* file, Handle* out) {
  return OS_ReadTextHandle(file, out, wide, 0);
}

int WriteNativeString(FileRecord* file, const char16_t* text, bool wide) {
  return OS_WriteText(text, file, wide);
}

bool NAT_NeedsWideText(const char16_t* text, int32_t capacity) {
  if (!text) return false;
  std::u16string s;
  for (int32_t i = 0; i < capacity && text[i]; ++i) s += text[i];
  if (s.empty()) return false;
  // Two bytes per character and two spare: a text of 5 units gets 12 bytes.
  std::string narrow(s.size() * 2 + 2, '\0');
  STR_WideToWestern(s.c_str(), narrow.data(), static_cast<int32_t>(narrow.size()));
  const int32_t n = static_cast<int32_t>(std::char_traits<char>::length(narrow.c_str()));
  std::u16string back(static_cast<size_t>(n) + 1, u'\0');
  STR_WesternToWide(back.data(), narrow.c_str(), n, static_cast<int32_t>(back.size() * 2));
  back.resize(std::char_traits<char16_t>::length(back.c_str()));
  // The text went to the narrow form and back, so a replaced character or a changed length shows
  // up here as a difference.
  return back != s;
}

int ReadColorSpec(FileRecord* file, ColorSpec* out) {
  ColorSpec c{};
  int status = NAT_ReadReals(file, c.values, 4);
  if (status == kNoErr) status = OS_ReadLongBE(file, &c.reference);
  if (status == kNoErr) status = NAT_ReadReal(file, &c.tint);
  if (status == kNoErr) *out = c;
  return status;
}

int WriteColorSpec(FileRecord* file, const ColorSpec* color) {
  int status = OS_WriteFloat32sBE(color->values, file, 4);
  if (status == kNoErr) status = OS_WriteLongBE(file, color->reference);
  if (status == kNoErr) status = OS_WriteFloat32BE(file, color->tint);
  return status;
}

int WriteColorSpecAsCmyk(FileRecord* file, const ColorSpec* color) {
  if (color->reference != kColorRefRGB) return WriteColorSpec(file, color);
  // The conversion works on a copy: the caller's colour stays RGB, and the tint travels along
  // unchanged.
  ColorSpec c = *color;
  uint16_t rgb[3];
  RGBToRGB255(color->values, rgb);
  RGB255ToCMYK(rgb, c.values);
  c.reference = kColorRefCMYK;
  return WriteColorSpec(file, &c);
}

int ReadDateTime(FileRecord* file, DateTimeRecord* out) {
  DateTimeRecord d{};
  int16_t year = 0, ms = 0;
  uint8_t b[6];
  int status = OS_ReadShortBE(file, &year);
  if (status == kNoErr) status = OS_ReadBytes(file, b, 6);
  if (status == kNoErr) status = OS_ReadShortBE(file, &ms);
  if (status != kNoErr) return status;
  // The words are read as signed shorts, and the cast restores the upper half of the range: the
  // bytes FF FF arrive as -1 and become 65535.
  d.year = static_cast<uint16_t>(year);
  d.month = b[0], d.day = b[1], d.hour = b[2], d.minute = b[3], d.second = b[4], d.dayOfWeek = b[5];
  d.milliseconds = static_cast<uint16_t>(ms);
  *out = d;
  return kNoErr;
}

int WriteDateTime(FileRecord* file, const DateTimeRecord* value) {
  const uint8_t b[6] = {value->month, value->day,    value->hour,
                        value->minute, value->second, value->dayOfWeek};
  int status = OS_WriteShortBE(static_cast<int16_t>(value->year), file);
  if (status == kNoErr) status = OS_WriteBytes(file, b, 6);
  if (status == kNoErr) status = OS_WriteShortBE(static_cast<int16_t>(value->milliseconds), file);
  return status;
}
