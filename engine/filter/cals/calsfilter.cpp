// calsfilter.cpp: the CALS raster reader: header records, one Group 4
// block, and the turn that brings the picture upright.
#include "engine/filter/cals/calsfilter.h"

#include <cctype>
#include <cstring>
#include <string>

#include "engine/document/import/importlimits.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/gdi/codecs/rastercodecs.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/pixmap/resample.h"

namespace {

// Reads a CALS raster held in memory: header records are split into keywords and values, the
// values are checked, a 1-bit map is made and filled from the Group 4 data, and the map is then
// turned upright. Recognition and header parsing share the record splitter but treat a malformed
// record differently: recognition stops at it, parsing skips it. The import reads the whole file
// first, because decoding works on one block of bytes, and passes the finished map on as a raster
// object.
constexpr int32_t kRecordBytes = 128;
constexpr int32_t kRecords = 16;
constexpr int32_t kKeywordMax = 31;
constexpr int32_t kMaxValue = 32767;  // header values are 16-bit
constexpr double kPi = 3.14159265358979323846;

// The keyword (lower case) and value of one record: 1 a keyword, 0 an
// empty record, -1 a malformed one.
int SplitRecord(const uint8_t* rec, std::string* keyword, std::string* value) {
  if (rec[0] == ' ') return 0;
  int32_t colon = -1;
  // Offsets 0 to 31 are searched, so a 31-character keyword with its colon at offset 31 still
  // passes.
  for (int32_t i = 0; i <= kKeywordMax && i < kRecordBytes; ++i)
    if (rec[i] == ':') {
      colon = i;
      break;
    }
  if (colon < 0 || colon + 1 >= kRecordBytes || rec[colon + 1] != ' ') return -1;
  keyword->clear();
  for (int32_t i = 0; i < colon; ++i) keyword->push_back(char(std::tolower(rec[i])));
  // Padding blanks and zero bytes are trimmed from the end, but never past the value's start, so a
  // blank value comes out empty. For "rtype: 1" the colon is at 5, the value starts at 7 and end
  // stops at 8, leaving "1".
  int32_t end = kRecordBytes;
  while (end > colon + 2 && (rec[end - 1] == ' ' || rec[end - 1] == 0)) --end;
  value->assign(reinterpret_cast<const char*>(rec) + colon + 2, size_t(end - colon - 2));
  return 1;
}

// A whole number of the value text; out of range and non-numbers give -1.
int32_t Number(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  // The loop stops once v passes 32,767, so v cannot exceed 327,679 however many digits follow.
  // Text after the digits is ignored: "200 dpi" gives 200, while "-5" has no leading digit and
  // gives -1.
  int64_t v = 0;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v <= kMaxValue) v = v * 10 + (s[i++] - '0'), ++digits;
  if (digits == 0 || v > kMaxValue) return -1;
  return int32_t(v);
}

// "090,270" gives 90 and 270. With a comma present both fields are overwritten, and a half that is
// not a number becomes -1, which the decoder's range checks refuse.
void Pair(const std::string& s, int32_t* a, int32_t* b) {
  const size_t comma = s.find(',');
  if (comma == std::string::npos) return;
  *a = Number(s.substr(0, comma));
  *b = Number(s.substr(comma + 1));
}

// The turn of the table of orientations: path direction by line direction.
Matrix3 Orientation(int32_t path, int32_t line) {
  Matrix3 m = kIdentityMatrix3;
  const bool down = line == 270;
  switch (path) {
    case 0:
      if (!down) MTX_Scale3(1, -1, &m);
      break;
    case 90:
      if (!down) MTX_Scale3(1, -1, &m);
      MTX_Rotate3(kPi / 2, &m);
      break;
    case 180:
      MTX_Scale3(-1, down ? -1 : 1, &m);
      break;
    default:  // 270
      if (down) {
        MTX_Scale3(1, -1, &m);
        MTX_Rotate3(kPi / 2, &m);
      } else {
        MTX_Rotate3(-kPi / 2, &m);
      }
      break;
  }
  return m;
}

}  // namespace

bool CALS_IsCalsData(const uint8_t* data, int64_t size, int* type) {
  if (size <= kCalsHeaderBytes) return false;
  unsigned found = 0;
  std::string keyword, value;
  for (int32_t r = 0; r < kRecords; ++r) {
    const int kind = SplitRecord(data + r * kRecordBytes, &keyword, &value);
    if (kind < 0) break;
    if (kind == 0) continue;
    // One bit per keyword, so repeated records count once and 15 means all four were seen.
    if (keyword == "rtype") found |= 1;
    else if (keyword == "rorient") found |= 2;
    else if (keyword == "rpelcnt") found |= 4;
    else if (keyword == "rdensty") found |= 8;
  }
  if (found != 15) return false;
  if (type) *type = kFileTypeCals;
  return true;
}

void CALS_ParseHeader(const uint8_t* header, CalsHeader* out) {
  *out = CalsHeader{};
  // Without a usable "rorient" the directions stay 0 and 270, the upright case.
  out->lineDirection = 270;
  std::string keyword, value;
  for (int32_t r = 0; r < kRecords; ++r) {
    if (SplitRecord(header + r * kRecordBytes, &keyword, &value) != 1) continue;
    if (keyword == "rtype") out->rasterType = Number(value);
    else if (keyword == "rorient") Pair(value, &out->pathDirection, &out->lineDirection);
    else if (keyword == "rpelcnt") Pair(value, &out->pixelsPerLine, &out->lines);
    else if (keyword == "rdensty") out->density = Number(value);
  }
}

int CALS_DecodePixmap(const uint8_t* data, int64_t size, PixMap* out, double* dpi) {
  *out = nullptr;
  if (size < kCalsHeaderBytes) return kCalsNotCals;
  CalsHeader h;
  CALS_ParseHeader(data, &h);
  if (h.rasterType != 1) {
    OS_NoteUnsupported("CALS raster type " + std::to_string(h.rasterType));
    return kErrBadHandle;
  }
  const int32_t p = h.pathDirection, l = h.lineDirection;
  // Missing values are still 0 and unreadable ones -1, so these tests catch both before a map is
  // sized from them.
  if (h.pixelsPerLine <= 0 || h.lines <= 0 || h.density <= 0 ||
      (p != 0 && p != 90 && p != 180 && p != 270) || (l != 90 && l != 270))
    return kCalsBadHeader;
  *dpi = h.density;
  int status = FLT_CheckPixels(h.pixelsPerLine, h.lines);
  if (status != kNoErr) return status;
  PixMap pm = nullptr;
  if ((status = PM_NewPixMap(&pm, kPixelTypeBilevel, Rect{0, 0, h.lines, h.pixelsPerLine},
                             nullptr)) != kNoErr)
    return kErrMemory;
  const int64_t coded = size - kCalsHeaderBytes;
  if (coded > 0) {
    RasterDecodeRec rec{};
    rec.pixMap = pm;
    rec.codingType = kRasterCCITTG4;
    rec.colorModel = kRasterModelGray;
    rec.componentCount = 1;
    rec.componentBits[0] = 1;
    rec.area = Rect{0, 0, h.lines, h.pixelsPerLine};
    rec.source = data + kCalsHeaderBytes;
    rec.sourceLength = int32_t(coded > INT32_MAX ? INT32_MAX : coded);
    status = PM_DecodeRasterBlock(&rec);
    rec.source = nullptr;
    PM_EndRasterDecode(&rec);
    if (status == kNoErr) status = IMP_Progress(1, 1);
  }
  const Matrix3 m = Orientation(p, l);
  bool identity = true;
  for (int i = 0; i < 9; ++i) identity = identity && m.m[i] == kIdentityMatrix3.m[i];
  if (status == kNoErr && !identity) {
    // The turned map may be larger than the budget allows for the original
    // only by rounding; it is the same number of pixels.
    status = PM_TransformPixMap(&pm, &m, false);
  }
  // Failures of decoding, progress and turning all arrive here, so the map is released in one
  // place.
  if (status != kNoErr) {
    PM_DisposePixMap(&pm);
    return status;
  }
  *out = pm;
  return kNoErr;
}

int CALS_ImportFile(DocumentRecord* doc, FileRecord* file) {
  FLT_ImportLogScope log(file, "CRG");
  std::vector<uint8_t> bytes;
  int status = FLT_ReadWholeFile(file, &bytes);
  if (status != kNoErr) return log.Finish(status);
  PixMap pm = nullptr;
  double dpi = 0;
  status = CALS_DecodePixmap(bytes.data(), int64_t(bytes.size()), &pm, &dpi);
  if (status != kNoErr) return log.Finish(status);
  return log.Finish(FLT_AddRasterObject(doc, pm, kPixelTypeBilevel, dpi, dpi, 100, nullptr));
}
