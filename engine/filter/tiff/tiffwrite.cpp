// tiffwrite.cpp: the TIFF writer. The IFD is written twice: first as a
// placeholder of its final size, so that the strips can follow it as they
// are coded, then with the offsets and counts they were given.
#include "engine/filter/tiff/tiffwrite.h"

#include <cstring>

#include "qor_common/gdi/codecs/rastercodecs.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/resource/osresource.h"
#include "qor_common/strings/oscharset.h"

namespace {

constexpr int32_t kSoftwareTextId = 10010;
constexpr int kShort = 3, kLong = 4, kAscii = 2, kRational = 5;

// Values in the file's byte order.
struct Out {
  bool big;
  std::vector<uint8_t> bytes;
  // Only the low 16 bits of v are written, so a caller must keep its value below 65,536. 42
  // becomes the bytes 00 2A in a big-endian file and 2A 00 otherwise.
  void U16(uint32_t v) {
    if (big) bytes.insert(bytes.end(), {uint8_t(v >> 8), uint8_t(v)});
    else bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)});
  }
  void U32(uint32_t v) {
    if (big) bytes.insert(bytes.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    else bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
};

// One 12-byte directory entry before it is put in byte order. value holds the value itself when it
// fits in four bytes, otherwise the offset where the values stand.
struct IfdEntry {
  uint16_t tag, type;
  uint32_t count, value;  // SHORT values stand in the first two bytes of the word
};

// State that TIFF_WriteImage shares with the encoder's callback. offsets and counts grow together,
// one element for each strip written, and become the strip tags afterwards.
struct StripJob {
  FileRecord* file;
  int64_t position;  // where the next strip goes
  int64_t base;      // subtracted from recorded offsets (offset mode 2)
  int32_t expected;
  std::vector<uint32_t> offsets, counts;
};

// Called by the encoder for each coded strip. Results are appended without regard to index, so
// strips must arrive in image order. Any status other than kNoErr is meant to end the encoding.
int WriteStrip(const uint8_t* data, int32_t length, int32_t, int32_t, int32_t, int32_t,
               int32_t index, int32_t count, void* user) {
  auto* job = static_cast<StripJob*>(user);
  if (count != job->expected || index >= count) return kErrRasterArg;
  if (job->offsets.empty()) {
    job->offsets.reserve(size_t(count));
    job->counts.reserve(size_t(count));
  }
  // The file calls take 32-bit positions. The extra 1 leaves room for the pad byte, so position
  // still fits after an odd strip.
  if (job->position + length + 1 > 0x7FFFFFFF) return kErrMemory;
  int status = length > 0 ? OS_WriteBytesAt(job->file, data, length, int32_t(job->position)) : 0;
  if (status != kNoErr) return status;
  int32_t even = length;
  if (length & 1) {
    static const uint8_t kZero = 0;
    // This write has no position of its own; it relies on the file standing right after the strip
    // just written.
    if ((status = OS_WriteBytes(job->file, &kZero, 1)) != kNoErr) return status;
    ++even;
  }
  job->offsets.push_back(uint32_t(job->position - job->base));
  // The recorded count includes the pad byte: a strip of 7 coded bytes is listed as 8, and the
  // next one starts 8 bytes further on.
  job->counts.push_back(uint32_t(even));
  job->position += even;
  return kNoErr;
}

void IfdBytes(const std::vector<IfdEntry>& entries, Out* out) {
  out->U16(uint32_t(entries.size()));
  for (const IfdEntry& e : entries) {
    out->U16(e.tag);
    out->U16(e.type);
    out->U32(e.count);
    // A lone SHORT is left-justified in the value word. In a big-endian file 1 must be 00 01 00
    // 00, whereas U32 would give 00 00 00 01 and a reader would see 0.
    if (e.type == kShort && e.count == 1) {
      out->U16(e.value);
      out->U16(0);
    } else {
      out->U32(e.value);
    }
  }
  out->U32(0);  // no next IFD
}

}  // namespace

uint32_t TIFF_TextBytes(const char16_t* text, std::vector<uint8_t>* out) {
  char ansi[256] = {};
  STR_WideToAnsi(text ? text : u"", ansi, sizeof(ansi));
  out->assign(ansi, ansi + std::strlen(ansi));
  while (out->size() < 5) out->push_back(' ');  // never short enough for the value word
  // The count takes in the first NUL but not the evening one: "abcdef" gives count 7 and 8 bytes,
  // "abc" is padded to 5 characters and gives count 6 and 6 bytes.
  const uint32_t count = uint32_t(out->size()) + 1;
  out->push_back(0);
  if (out->size() & 1) out->push_back(0);
  return count;
}

int TIFF_WriteImage(TiffWriteRequest* request, FileRecord* file) {
  if (!request->pixmap) return kNoErr;
  const PixMapRecord* source = PM_Record(request->pixmap);
  if (!source) return kErrRasterArg;
  // Deeper maps are written from a 32-bit copy.
  PixMap pm = request->pixmap, copy = nullptr;
  if (source->pixelSize != 1 && source->pixelSize != 8 && source->pixelSize != 32) {
    if (PM_DuplicatePixMap(kPixelTypeARGB32, &copy, pm) != kNoErr) return kErrMemory;
    pm = copy;
  }
  // Disposes the 32-bit copy on every way out, including the early error returns below.
  struct Release {
    PixMap* map;
    ~Release() { PM_DisposePixMap(map); }
  } release{&copy};
  const PixMapRecord* m = PM_Record(pm);
  const int pixelSize = m->pixelSize;
  const bool palette = pixelSize == 8 && m->pixelType == kPixelTypeIndexed;
  const int bps = pixelSize == 1 ? 1 : 8, spp = pixelSize == 32 ? 3 : 1;
  // TIFF photometric values: 2 is RGB, 3 is palette, 0 is white-is-zero.
  const int photometric = pixelSize == 32 ? 2 : palette ? 3 : 0;
  const int64_t width = m->bounds.right - m->bounds.left, height = m->bounds.bottom - m->bounds.top;
  const int16_t sel = request->compression;
  const bool lzw = sel == kTiffWriteLZW || sel == kTiffWriteLZWPredictor;
  const int64_t rowBytes = (int64_t{bps} * spp * width + 7) / 8;
  const int64_t limit = lzw ? 12000 : 32768;
  // Whole rows that fit the limit, but at least one when a row alone exceeds it. An RGB map 1,000
  // pixels wide has 3,000-byte rows, so 10 rows a strip, or 4 with LZW. An empty width or height
  // ends up as 0 and is refused below.
  int64_t rowsPerStrip = rowBytes > 0 ? (limit > rowBytes ? limit : rowBytes) / rowBytes : 0;
  if (rowsPerStrip > height) rowsPerStrip = height;
  if (rowsPerStrip <= 0) return kTiffEmptyImage;
  const int64_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  if (strips > 0x3FFFFFFF) return kErrMemory;

  int coding = kRasterUncompressed, compressionTag = 1;
  switch (sel) {
    case kTiffWriteCCITTMH: coding = kRasterCCITTMH, compressionTag = 2; break;
    case kTiffWriteCCITTT4: coding = kRasterCCITTG3, compressionTag = 3; break;
    case kTiffWriteCCITTT6: coding = kRasterCCITTG4, compressionTag = 4; break;
    case kTiffWriteLZW: coding = kRasterLZW, compressionTag = 5; break;
    case kTiffWriteLZWPredictor: coding = kRasterLZWPredictor, compressionTag = 5; break;
    case kTiffWritePackBits: coding = kRasterPackBits, compressionTag = 32773; break;
    default: break;
  }
  // Relies on the CCITT coding constants being consecutive. The test comes before the first write,
  // so a refused request leaves the file untouched.
  if (coding >= kRasterCCITTMH && coding <= kRasterCCITTG4 && pixelSize != 1)
    return kErrUnsupportedCoding;

  const bool big = request->byteOrder == kTiffBigEndian;
  const int64_t start = request->startPosition;
  // With a start of 1000, the header's IFD offset is 8 in offset mode 2 and 1008 otherwise.
  const int64_t base = request->offsetMode == kTiffOffsetsFromStart ? start : 0;
  // Must match the list built in step 5, because the strips are placed by it before that list
  // exists. The 18 counts tags 284 and 293, which are taken off again when not written.
  // Uncompressed RGB has 17 entries, so the IFD takes 2 + 204 + 4 = 210 bytes.
  const int entryCount = 18 + (palette ? 1 : 0) + (sel == kTiffWriteLZWPredictor ? 1 : 0) -
                         (pixelSize > 1 ? 0 : 1) - (sel == kTiffWriteCCITTT6 ? 0 : 1);
  const int64_t ifdAt = start + 8, ifdBytes = 2 + 12 * int64_t{entryCount} + 4;

  // 1. The header; 2. the IFD's place.
  Out head{big, {}};
  head.bytes = big ? std::vector<uint8_t>{'M', 'M'} : std::vector<uint8_t>{'I', 'I'};
  head.U16(42);
  head.U32(uint32_t(ifdAt - base));
  head.bytes.resize(size_t(8 + ifdBytes), 0);
  int status = OS_WriteBytesAt(file, head.bytes.data(), int32_t(head.bytes.size()), int32_t(start));
  if (status != kNoErr) return status;

  // 3. The strips.
  StripJob job{file, ifdAt + ifdBytes, base, int32_t(strips), {}, {}};
  // The encoder is not given rowsPerStrip and divides the map itself. The count test in WriteStrip
  // and the one after the call catch a division that disagrees with the tags.
  RasterEncodeRec enc{};
  enc.pixMap = pm;
  enc.codingType = coding;
  enc.blockMode = kRasterBlockStrips;
  enc.clipToMap = 1;
  enc.outputRowAlign = 8;
  enc.callback = &WriteStrip;
  enc.userData = &job;
  status = PM_EncodeRaster(&enc);
  if (status != kNoErr) return status;
  if (int64_t(job.offsets.size()) != strips) return kErrRasterArg;

  // 4. The tag data, each value recording where it went.
  Out data{big, {}};
  const int64_t dataAt = job.position;
  // Gives the offset of the next byte to be added, so it must be called before the value is
  // appended.
  auto here = [&]() { return uint32_t(dataAt + int64_t(data.bytes.size()) - base); };
  // A single offset or count fits in the entry's own word; only several strips need arrays in the
  // tag data.
  uint32_t offsetsAt = job.offsets[0], countsAt = job.counts[0];
  if (strips > 1) {
    offsetsAt = here();
    for (uint32_t v : job.offsets) data.U32(v);
    countsAt = here();
    for (uint32_t v : job.counts) data.U32(v);
  }
  uint32_t bitsAt = uint32_t(bps);
  if (spp == 3) {
    bitsAt = here();
    for (int i = 0; i < 3; ++i) data.U16(8);
  }
  uint32_t mapAt = 0;
  if (palette) {
    mapAt = here();
    ColorTable t = m->colorTable;
    const int32_t n = CT_GetCount(t);
    // The colour map is stored by plane: 256 reds, then 256 greens, then 256 blues. Indexes
    // without a colour get 0xFFFF in all three, which is white.
    for (int c = 0; c < 3; ++c) {
      for (int32_t i = 0; i < 256; ++i) {
        ColorQuad q{};
        if (i >= n || i >= 256 || CT_GetEntryColor(t, i, &q) != kNoErr) {
          data.U16(0xFFFF);
          continue;
        }
        data.U16(uint32_t(c == 0 ? q.red : c == 1 ? q.green : q.blue) << 8);
      }
    }
  }
  // A value outside the range, or a NaN, becomes 0, which keeps the conversion to 32 bits defined.
  // Fractions are dropped: 72.5 is written as 72/1.
  const double res = request->resolution > 0 && request->resolution < 4e9 ? request->resolution : 0;
  const uint32_t xAt = here();
  data.U32(uint32_t(res));
  data.U32(1);
  const uint32_t yAt = here();
  data.U32(uint32_t(res));
  data.U32(1);
  char16_t software[kStringResourceChars] = {};
  OS_LoadStringResource(software, kSoftwareTextId);
  char16_t user[kOSNameChars] = {};
  OS_GetUserName(user);
  std::vector<uint8_t> text;
  const uint32_t softwareAt = here(), softwareCount = TIFF_TextBytes(software, &text);
  data.bytes.insert(data.bytes.end(), text.begin(), text.end());
  const uint32_t artistAt = here(), artistCount = TIFF_TextBytes(user, &text);
  data.bytes.insert(data.bytes.end(), text.begin(), text.end());
  if (dataAt + int64_t(data.bytes.size()) > 0x7FFFFFFF) return kErrMemory;
  status = OS_WriteBytesAt(file, data.bytes.data(), int32_t(data.bytes.size()), int32_t(dataAt));
  if (status != kNoErr) return status;

  // 5. The IFD with its final values.
  std::vector<IfdEntry> e = {
      {254, kLong, 1, 0},
      {256, kLong, 1, uint32_t(width)},
      {257, kLong, 1, uint32_t(height)},
      {258, kShort, uint32_t(spp), bitsAt},
      {259, kShort, 1, uint32_t(compressionTag)},
      {262, kShort, 1, uint32_t(photometric)},
      {273, kLong, uint32_t(strips), offsetsAt},
      {274, kShort, 1, 1},
      {277, kShort, 1, uint32_t(spp)},
      {278, kLong, 1, uint32_t(rowsPerStrip)},
      {279, kLong, uint32_t(strips), countsAt},
      {282, kRational, 1, xAt},
      {283, kRational, 1, yAt},
  };
  // TIFF wants entries in ascending tag order, so each conditional entry has to be added at its
  // place in the sequence.
  if (pixelSize > 1) e.push_back({284, kShort, 1, 1});
  if (sel == kTiffWriteCCITTT6) e.push_back({293, kLong, 1, 0});
  e.push_back({296, kShort, 1, 2});
  e.push_back({305, kAscii, softwareCount, softwareAt});
  e.push_back({315, kAscii, artistCount, artistAt});
  if (sel == kTiffWriteLZWPredictor) e.push_back({317, kShort, 1, 2});
  if (palette) e.push_back({320, kShort, 768, mapAt});
  Out ifd{big, {}};
  IfdBytes(e, &ifd);
  if (int64_t(ifd.bytes.size()) != ifdBytes) return kErrRasterArg;  // the count rule and the list agree
  status = OS_WriteBytesAt(file, ifd.bytes.data(), int32_t(ifd.bytes.size()), int32_t(ifdAt));
  if (status != kNoErr) return status;
  const int64_t end = dataAt + int64_t(data.bytes.size());
  // The IFD was written last but lies near the front, so the file is moved back to the end of the
  // tag data.
  if ((status = OS_SetFilePos(file, int32_t(end), kFilePosFromStart)) != kNoErr) return status;
  // Changed only on success; after an error the request still holds the original start.
  request->startPosition = int32_t(end);
  return kNoErr;
}
