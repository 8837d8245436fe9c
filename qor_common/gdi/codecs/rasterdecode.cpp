// rasterdecode.cpp: the raster decoding pipeline: decode a block into
// packed sample rows, repack samples to bytes, convert by colour model and
// store into the pixel map.
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "qor_common/gdi/codecs/ccitt.h"
#include "qor_common/gdi/codecs/lzw.h"
#include "qor_common/gdi/codecs/rastercodecs.h"
#include "qor_common/gdi/codecs/runlength.h"
#include "qor_common/gdi/pixmap/bitfields.h"

struct RasterDecodeState {
  uint8_t* decoded = nullptr;  // the decoded rows of one block
  int64_t decodedSize = 0;
  uint8_t* repacked = nullptr; // the rows repacked to bytes
  int64_t repackedSize = 0;
  Ptr labTables = nullptr;     // for the L*a*b* models
  BmpRleState rle = {0, 0, false};
  // One-component samples to 32-bit pixels: the colour table read once per
  // decode, not once per block (readers that decode a row per block would
  // otherwise read the whole table for every row).
  uint8_t lut[256][4] = {};
  ColorTable lutTable = nullptr;
  bool lutReady = false;
};

namespace {

// A growing scratch buffer; its old content is not kept.
bool Grow(uint8_t** buffer, int64_t* size, int64_t need) {
  if (need <= *size) return true;
  if (need > kPMMaxDataBytes) return false;
  void* p = std::malloc(static_cast<size_t>(need));
  if (!p) return false;
  std::free(*buffer);
  *buffer = static_cast<uint8_t*>(p);
  *size = need;
  return true;
}

void FreeState(RasterDecodeState* s) {
  if (!s) return;
  std::free(s->decoded);
  std::free(s->repacked);
  if (s->labTables) OSM_DisposePtr(s->labTables);
  delete s;
}

bool KnownCoding(int type) { return (type >= 1 && type <= 13) || type == 16; }

bool KnownModel(int model) {
  return model == kRasterModelGray || model == kRasterModelRGB || model == kRasterModelBGR ||
         model == kRasterModelCMYK || model == kRasterModelLabSigned ||
         model == kRasterModelLabOffset;
}

inline uint32_t GetField(const uint8_t* base, int64_t bit, int bits) {
  return BIT_GetBits(bits, static_cast<int32_t>(bit & 7), base + (bit >> 3));
}

// A sample of c bits as a byte: raw when it is an index or grey level of at
// most 8 bits, else scaled to 0..255; wider samples are rounded to the
// nearest level (as libtiff and the image tools take them: 0x0580 of 16
// bits is level 6, not its high byte 5).
inline uint8_t ToByte(uint32_t v, int bits, bool raw) {
  if (bits == 8) return static_cast<uint8_t>(v);
  if (bits > 8) {
    const uint64_t top = (uint64_t{1} << bits) - 1;
    return static_cast<uint8_t>((uint64_t{v} * 255 + top / 2) / top);
  }
  if (raw) return static_cast<uint8_t>(v);
  return static_cast<uint8_t>(v * 255u / ((1u << bits) - 1));
}

// The sample layout of the current block.
struct Layout {
  uint8_t bits[8];
  int count;       // components in the decoded data
  int kept;        // components left after dropping the extra ones
  int pixelBits;   // sum of bits
  int plane;       // planar data: the plane (component) of this block; else -1
};

// Samples stored low byte first are turned around in place, so that every
// later step (the predictor, the repacking) reads them high byte first as
// it does the samples of a big-endian file. Only whole-byte samples have a
// byte order; a layout with others is left as it is.
void SwapSampleBytes(uint8_t* rows, int64_t rowBytes, int64_t stride, int32_t height,
                     int32_t width, const Layout& lay) {
  bool wide = false;
  for (int c = 0; c < lay.count; ++c) {
    if (lay.bits[c] % 8 != 0) return;
    wide = wide || lay.bits[c] > 8;
  }
  if (!wide) return;
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* p = rows + r * stride;
    uint8_t* const end = p + rowBytes;
    for (int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < lay.count; ++c) {
        const int n = lay.bits[c] / 8;
        if (p + n > end) return;
        for (int i = 0, j = n - 1; i < j; ++i, --j) std::swap(p[i], p[j]);
        p += n;
      }
    }
  }
}

void FillPixels(uint8_t* row, int32_t width, const uint8_t pixel[4]) {
  for (int32_t x = 0; x < width; ++x) std::memcpy(row + 4 * x, pixel, 4);
}

}  // namespace

int PM_BeginRasterDecode(RasterDecodeRec* rec) {
  if (!rec) return kErrRasterArg;
  if (rec->state) PM_EndRasterDecode(rec);
  PixMapRecord* pm = PM_Record(rec->pixMap);
  if (!pm || !PM_GetPixMapBits(rec->pixMap)) return kErrRasterArg;
  // A 24-bit map is refused: the store step writes 4-byte pixels.
  if (pm->pixelSize != 1 && pm->pixelSize != 8 && pm->pixelSize != 32) return kErrRasterArg;
  if (rec->componentCount == 0 || rec->componentCount > 8) return kErrRasterArg;
  if (rec->extraComponents >= rec->componentCount) return kErrRasterArg;
  for (int c = 0; c < rec->componentCount; ++c)
    if (rec->componentBits[c] == 0 || rec->componentBits[c] > 32) return kErrRasterArg;
  if (!KnownCoding(rec->codingType)) return kErrUnsupportedCoding;
  const int model = rec->colorModel & kRasterModelMask;
  if (!KnownModel(model)) return kErrUnsupportedCoding;
  auto* s = new (std::nothrow) RasterDecodeState();
  if (!s) return kErrMemory;
  if (model == kRasterModelLabSigned || model == kRasterModelLabOffset) {
    int status = CT_NewLabTables(&s->labTables,
                                 model == kRasterModelLabSigned ? kCTLabModeSigned : kCTLabModeOffset);
    if (status) {
      FreeState(s);
      return status == kErrMemory ? kErrMemory : QOR_Status16(status);
    }
  }
  rec->state = s;
  return kNoErr;
}

int PM_EndRasterDecode(RasterDecodeRec* rec) {
  if (rec) {
    FreeState(rec->state);
    rec->state = nullptr;
  }
  return kNoErr;
}

namespace {

// Step 1: decodes the block's coded data into rows of rowBytes bytes at
// dest, stride bytes apart (already cleared, except for LZW, which clears
// what it does not fill; LZW needs stride == rowBytes). Returns the status;
// *used gets the bytes consumed.
int DecodeBlock(RasterDecodeRec* rec, RasterDecodeState* s, const Layout& lay, int32_t width,
                int32_t height, uint8_t* dest, int64_t rowBytes, int64_t stride, int64_t* used) {
  const int type = rec->codingType;
  // The BMP types take their length from sourceUsed (the BMP reader's
  // field), never more than a sourceLength also given; the others from
  // sourceLength alone, since sourceUsed may still hold the count of the
  // block before.
  int64_t available = rec->sourceLength > 0 ? rec->sourceLength : 0;
  if ((type == kRasterBmpRLE4 || type == kRasterBmpRLE8) && rec->sourceUsed > 0 &&
      (available == 0 || rec->sourceUsed < available))
    available = rec->sourceUsed;
  int64_t srcRowBytes = rec->sourceRowBytes > 0 ? rec->sourceRowBytes : available / height;
  const uint8_t* src = rec->source;
  CodecBitReader in(src, available);
  *used = 0;

  switch (type) {
    case kRasterUncompressed:
    case kRasterUncompressed4: {
      if (srcRowBytes <= 0) return kNoErr;
      int64_t consumed = 0;
      for (int32_t r = 0; r < height && consumed + srcRowBytes <= available; ++r) {
        uint8_t* row = dest + r * stride;
        const uint8_t* from = src + consumed;
        if (type == kRasterUncompressed) {
          std::memcpy(row, from, static_cast<size_t>(srcRowBytes < rowBytes ? srcRowBytes : rowBytes));
        } else {
          int64_t groups = srcRowBytes / 4;
          if (groups > rowBytes / 3) groups = rowBytes / 3;
          for (int64_t g = 0; g < groups; ++g) std::memcpy(row + 3 * g, from + 4 * g, 3);
        }
        consumed += srcRowBytes;
      }
      *used = consumed;
      return kNoErr;
    }
    case kRasterCCITTMH:
      for (int32_t r = 0; r < height; ++r)
        CCITT_DecodeRowMH(&in, dest + r * stride, width, rec->ccittContinuous != 0);
      *used = in.BytesUsed();
      return kNoErr;
    case kRasterCCITTG3:
      for (int32_t r = 0; r < height; ++r) CCITT_DecodeRowG3(&in, dest + r * stride, width);
      *used = in.BytesUsed();
      return kNoErr;
    case kRasterCCITTG4:
      CCITT_DecodeG4(&in, width, dest, height, stride);
      *used = in.BytesUsed();
      return kNoErr;
    case kRasterLZW:
    case kRasterLZWPredictor: {
      // The decoder fills the rows; only what a damaged stream leaves is cleared.
      int64_t produced = 0;
      LZW_DecodeBlock(src, available, dest, rowBytes * height, &produced);
      if (produced < rowBytes * height)
        std::memset(dest + produced, 0, static_cast<size_t>(rowBytes * height - produced));
      // The differences are of the samples' values: their bytes in order first.
      if (rec->littleEndianSamples) SwapSampleBytes(dest, rowBytes, rowBytes, height, width, lay);
      if (type == kRasterLZWPredictor)
        LZW_UndoPredictor(dest, rowBytes, height, width, lay.count, lay.bits);
      *used = available;
      return kNoErr;
    }
    case kRasterRunList16:
    case kRasterRunListPacked: {
      int64_t codedWidth = width;
      if (type == kRasterRunListPacked && rec->rowAlignSamples > 1 && width % rec->rowAlignSamples)
        codedWidth += rec->rowAlignSamples - width % rec->rowAlignSamples;
      if (codedWidth > 0x7FFFFFFF) return kErrRasterArg;
      for (int32_t r = 0; r < height; ++r) {
        if (!RL_DecodeRow(&in, dest + r * stride, width, static_cast<int32_t>(codedWidth),
                          rec->runCountBits, lay.pixelBits))
          break;
        if (type == kRasterRunList16) in.pos = (in.pos + 15) & ~int64_t{15};
      }
      *used = in.BytesUsed();
      return kNoErr;
    }
    case kRasterPackBits: {
      const uint8_t* p = src;
      const uint8_t* end = src + available;
      for (int32_t r = 0; r < height; ++r) {
        uint8_t* d = dest + r * stride;
        if (rowBytes > 0x7FFFFFFF || PM_UnpackBits(&p, end, &d, static_cast<int32_t>(rowBytes)) != 0) break;
      }
      *used = p - src;
      return kNoErr;
    }
    case kRasterBmpRLE4:
    case kRasterBmpRLE8: {
      // The row decoder writes packed 4-bit or 8-bit pixels.
      const bool fourBit = type == kRasterBmpRLE4;
      if (lay.count != 1 || lay.pixelBits != (fourBit ? 4 : 8)) return kErrUnsupportedCoding;
      int64_t consumed = 0;
      for (int32_t r = 0; r < height; ++r)
        consumed += RL_DecodeBmpRow(src + consumed, available - consumed, dest + r * stride, width,
                                    fourBit, &s->rle);
      *used = consumed;
      return kNoErr;
    }
    default:
      return kErrUnsupportedCoding;
  }
}

}  // namespace

namespace {

// Where a block goes in the map: its size and first pixel, and the map's
// bits and row stride.
struct Target {
  uint8_t* bits;
  int64_t rowBytes;     // of the map
  int64_t firstRow;     // the area's offset inside the map's bounds
  int64_t firstColumn;
  int32_t width, height;
  int pixelSize;
  // The first byte of row r of the area in a map of 8 or 32 bits.
  uint8_t* Row(int32_t r) const {
    return bits + (firstRow + r) * rowBytes + firstColumn * (pixelSize / 8);
  }
};

// The sample layout of the block: all components, or for planar data the
// one of the block's plane.
int MakeLayout(const RasterDecodeRec* rec, Layout* lay) {
  *lay = Layout{};
  const int planes = rec->planeCount ? rec->planeCount : 1;
  if (planes > 1) {
    if (rec->planeIndex >= planes || rec->planeIndex >= rec->componentCount) return kErrRasterArg;
    if (rec->componentCount == 1) return kErrUnsupportedCoding;
    lay->count = lay->kept = 1;
    lay->bits[0] = rec->componentBits[rec->planeIndex];
    lay->plane = rec->planeIndex;
  } else {
    lay->count = rec->componentCount;
    lay->kept = rec->componentCount - rec->extraComponents;
    std::memcpy(lay->bits, rec->componentBits, sizeof(lay->bits));
    lay->plane = -1;
  }
  for (int c = 0; c < lay->count; ++c) lay->pixelBits += lay->bits[c];
  return kNoErr;
}

// Step 2: repacks decoded rows to one byte per kept sample. Returns the
// repacked rows (in the state) or null on no memory; *rowsBytes gets their
// stride.
const uint8_t* RepackSamples(RasterDecodeState* s, const Layout& lay, const uint8_t* decoded,
                             int64_t rowBytes, int32_t width, int32_t height, int64_t* rowsBytes) {
  *rowsBytes = static_cast<int64_t>(lay.kept) * width;
  if (!Grow(&s->repacked, &s->repackedSize, *rowsBytes * height + 8)) return nullptr;
  const bool raw = lay.kept == 1 && lay.plane < 0;
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* in = decoded + r * rowBytes;
    uint8_t* out = s->repacked + r * *rowsBytes;
    int64_t bit = 0;
    for (int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < lay.count; ++c) {
        if (c < lay.kept) *out++ = ToByte(GetField(in, bit, lay.bits[c]), lay.bits[c], raw);
        bit += lay.bits[c];
      }
    }
  }
  return s->repacked;
}

// Stores bit rows into a 1-bit map (rows may be inverted in place: each is
// stored once).
void StoreBitRows(const Target& t, uint8_t* rows, int64_t rowsBytes, bool invert) {
  const int32_t at = static_cast<int32_t>(t.firstColumn & 7);
  for (int32_t r = 0; r < t.height; ++r) {
    uint8_t* in = rows + r * rowsBytes;
    uint8_t* out = t.bits + (t.firstRow + r) * t.rowBytes + (t.firstColumn >> 3);
    if (invert)
      for (int64_t i = 0; i < rowsBytes; ++i) in[i] = static_cast<uint8_t>(~in[i]);
    BIT_CopyBits(at, in, 0, out, t.width);
  }
}

void StoreByteRows(const Target& t, const uint8_t* rows, int64_t rowsBytes, bool invert) {
  for (int32_t r = 0; r < t.height; ++r) {
    const uint8_t* in = rows + r * rowsBytes;
    uint8_t* out = t.Row(r);
    if (invert)
      for (int32_t x = 0; x < t.width; ++x) out[x] = static_cast<uint8_t>(255 - in[x]);
    else
      std::memcpy(out, in, static_cast<size_t>(t.width));
  }
}

// A colour channel left by one ink (255 - ink) under black: the share of
// light both let through, as the libraries that print CMYK to screens take it.
inline uint8_t InkTimesBlack(int light, int black) {
  return static_cast<uint8_t>(light * (255 - black) / 255);
}

// One plane of planar data into a 32-bit map: its samples are one channel
// of the pixels.
int StorePlane(const RasterDecodeRec* rec, const Target& t, const Layout& lay,
               const uint8_t* rows, int64_t rowsBytes, int model, bool storeNothing) {
  int channel = -1;
  bool complement = false;
  if (model == kRasterModelRGB) channel = lay.plane < 3 ? 1 + lay.plane : -1;
  else if (model == kRasterModelBGR) channel = lay.plane < 3 ? 3 - lay.plane : -1;
  else if (model == kRasterModelCMYK) channel = lay.plane < 3 ? 1 + lay.plane : -1, complement = true;
  else return kErrUnsupportedCoding;
  if (lay.plane >= rec->componentCount - rec->extraComponents) return kNoErr;
  if (model == kRasterModelCMYK && lay.plane == 3) {
    // Black darkens what the three inks left: planes come in order, so the
    // colour planes are in the pixels already.
    for (int32_t r = 0; r < t.height; ++r) {
      const uint8_t* in = rows + r * rowsBytes;
      uint8_t* out = t.Row(r);
      for (int32_t x = 0; x < t.width; ++x)
        for (int c = 1; c < 4; ++c) out[4 * x + c] = InkTimesBlack(out[4 * x + c], in[x]);
    }
    return kNoErr;
  }
  if (storeNothing || channel < 0) return kNoErr;
  for (int32_t r = 0; r < t.height; ++r) {
    const uint8_t* in = rows + r * rowsBytes;
    uint8_t* out = t.Row(r);
    for (int32_t x = 0; x < t.width; ++x)
      out[4 * x + channel] = complement ? static_cast<uint8_t>(255 - in[x]) : in[x];
  }
  return kNoErr;
}

// One-component samples into a 32-bit map through the colour table (grey
// without one). The table is looked up once per decode and kept in the state.
void StoreIndexed(const RasterDecodeRec* rec, RasterDecodeState* s, const Target& t,
                  const uint8_t* rows, int64_t rowsBytes) {
  if (!s->lutReady || s->lutTable != rec->colorTable) {
    const int32_t entries = rec->colorTable ? CT_GetCount(rec->colorTable) : 0;
    for (int v = 0; v < 256; ++v) {
      ColorQuad q{0, 0, 0, 0};
      if (rec->colorTable) {
        if (v < entries) CT_GetEntryColor(rec->colorTable, v, &q);
      } else {
        q = ColorQuad{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v), 0};
      }
      s->lut[v][0] = rec->colorTable ? q.alpha : 0;
      s->lut[v][1] = q.red;
      s->lut[v][2] = q.green;
      s->lut[v][3] = q.blue;
    }
    s->lutTable = rec->colorTable;
    s->lutReady = true;
  }
  for (int32_t r = 0; r < t.height; ++r) {
    const uint8_t* in = rows + r * rowsBytes;
    uint8_t* out = t.Row(r);
    for (int32_t x = 0; x < t.width; ++x) std::memcpy(out + 4 * x, s->lut[in[x]], 4);
  }
}

// k Lab samples a pixel (the first three used) into a 32-bit map.
int StoreLab(RasterDecodeState* s, const Target& t, const uint8_t* rows, int64_t rowsBytes, int k) {
  if (!s->labTables) return kErrUnsupportedCoding;
  uint8_t* lab = nullptr;
  int64_t labSize = 0;
  if (k != 3 && !Grow(&lab, &labSize, static_cast<int64_t>(t.width) * 3)) return kErrMemory;
  for (int32_t r = 0; r < t.height; ++r) {
    const uint8_t* in = rows + r * rowsBytes;
    if (k != 3) {
      for (int32_t x = 0; x < t.width; ++x) std::memcpy(lab + 3 * x, in + k * x, 3);
      in = lab;
    }
    CT_ConvertLabRows(s->labTables, in, t.Row(r), t.width * 3, t.width * 4, t.width, 1);
  }
  std::free(lab);
  return kNoErr;
}

// k RGB, BGR or CMYK samples a pixel into a 32-bit map (alpha, red, green,
// blue bytes; the alpha byte cleared). CMYK takes its fourth sample as black.
int StoreColour(const Target& t, const uint8_t* rows, int64_t rowsBytes, int k, int model) {
  if (model != kRasterModelRGB && model != kRasterModelBGR && model != kRasterModelCMYK)
    return kErrUnsupportedCoding;  // grey with several components
  for (int32_t r = 0; r < t.height; ++r) {
    const uint8_t* in = rows + r * rowsBytes;
    uint8_t* out = t.Row(r);
    for (int32_t x = 0; x < t.width; ++x, in += k, out += 4) {
      out[0] = 0;
      switch (model) {
        case kRasterModelRGB: out[1] = in[0], out[2] = in[1], out[3] = in[2]; break;
        case kRasterModelBGR: out[1] = in[2], out[2] = in[1], out[3] = in[0]; break;
        case kRasterModelCMYK: {
          const int black = k >= 4 ? in[3] : 0;
          out[1] = InkTimesBlack(255 - in[0], black);
          out[2] = InkTimesBlack(255 - in[1], black);
          out[3] = InkTimesBlack(255 - in[2], black);
          break;
        }
        default: break;
      }
    }
  }
  return kNoErr;
}

// Steps 3 and 4 for a 32-bit map: convert by colour model and store.
int StoreInto32(const RasterDecodeRec* rec, RasterDecodeState* s, const Target& t,
                const Layout& lay, const uint8_t* rows, int64_t rowsBytes) {
  const int model = rec->colorModel & kRasterModelMask;
  const bool storeNothing = (rec->colorModel & kRasterStoreNothing) &&
                            (model == kRasterModelRGB || model == kRasterModelBGR);
  if (lay.plane >= 0) return StorePlane(rec, t, lay, rows, rowsBytes, model, storeNothing);
  if (lay.kept == 1) {
    StoreIndexed(rec, s, t, rows, rowsBytes);
    return kNoErr;
  }
  if (lay.kept < 3) return kErrUnsupportedCoding;
  if (storeNothing) return kNoErr;
  if (model == kRasterModelLabSigned || model == kRasterModelLabOffset)
    return StoreLab(s, t, rows, rowsBytes, lay.kept);
  return StoreColour(t, rows, rowsBytes, lay.kept, model);
}

}  // namespace

int PM_DecodeRasterBlock(RasterDecodeRec* rec) {
  if (!rec) return kErrRasterArg;
  if (!rec->source) return PM_EndRasterDecode(rec);
  PixMapRecord* pm = PM_Record(rec->pixMap);
  if (!pm) return kErrRasterArg;
  if (!rec->state) {
    int status = PM_BeginRasterDecode(rec);
    if (status) return status;
  }
  RasterDecodeState* s = rec->state;
  uint8_t* mapBits = PM_GetPixMapBits(rec->pixMap);
  if (!mapBits) return kErrRasterArg;
  const int pixelSize = pm->pixelSize;
  if (pixelSize != 1 && pixelSize != 8 && pixelSize != 32) return kErrRasterArg;

  // The block must lie inside the map.
  const Rect& a = rec->area;
  const Rect& b = pm->bounds;
  if (a.top >= a.bottom || a.left >= a.right || a.top < b.top || a.left < b.left ||
      a.bottom > b.bottom || a.right > b.right)
    return kErrRasterArg;
  const Target t{mapBits,      pm->rowBytes,        a.top - b.top, a.left - b.left,
                 a.right - a.left, a.bottom - a.top, pixelSize};
  const int32_t width = t.width, height = t.height;

  Layout lay;
  if (int status = MakeLayout(rec, &lay)) return status;
  const bool singleBit = lay.count == 1 && lay.pixelBits == 1;
  const bool invert = (rec->colorModel & kRasterInvert) != 0;

  // Blocks of no data into 32-bit maps are filled straight into the map.
  const int type = rec->codingType;
  if ((type == kRasterBackground || type == kRasterForeground) &&
      !(lay.count == 1 && (lay.pixelBits == 1 || lay.pixelBits == 8))) {
    if (pixelSize != 32) return kErrUnsupportedCoding;
    static const uint8_t kBlack[4] = {0, 0, 0, 0};
    const uint8_t* pixel = type == kRasterBackground ? rec->fillColor : kBlack;
    for (int32_t r = 0; r < height; ++r) FillPixels(t.Row(r), width, pixel);
    rec->sourceUsed = 0;
    return kNoErr;
  }

  // Step 1: decode. Rows that need no conversion and fill whole map rows
  // are decoded straight into the map.
  const int64_t rowBytes = (static_cast<int64_t>(width) * lay.pixelBits + 7) / 8;
  const bool isLZW = type == kRasterLZW || type == kRasterLZWPredictor;
  const bool direct = lay.plane < 0 && !invert && t.firstColumn == 0 &&
                      width == b.right - b.left && type != kRasterBackground &&
                      type != kRasterForeground &&
                      ((pixelSize == 8 && lay.count == 1 && lay.pixelBits == 8) ||
                       (pixelSize == 1 && singleBit)) &&
                      (!isLZW || t.rowBytes == rowBytes);
  if (direct) {
    uint8_t* target = mapBits + t.firstRow * t.rowBytes;
    if (!isLZW)
      for (int32_t r = 0; r < height; ++r)
        std::memset(target + r * t.rowBytes, 0, static_cast<size_t>(rowBytes));
    int64_t used = 0;
    int status = DecodeBlock(rec, s, lay, width, height, target, rowBytes, t.rowBytes, &used);
    rec->sourceUsed = static_cast<int32_t>(used);
    return status;
  }
  if (!Grow(&s->decoded, &s->decodedSize, rowBytes * height + 8)) return kErrMemory;
  uint8_t* decoded = s->decoded;
  if (!isLZW) std::memset(decoded, 0, static_cast<size_t>(rowBytes * height));
  int64_t used = 0;
  if (type == kRasterBackground) {
    // rows stay zero
  } else if (type == kRasterForeground) {
    std::memset(decoded, lay.pixelBits == 1 ? 0xFF : 1, static_cast<size_t>(rowBytes * height));
  } else {
    int status = DecodeBlock(rec, s, lay, width, height, decoded, rowBytes, rowBytes, &used);
    if (status) return status;
    if (rec->littleEndianSamples && !isLZW)  // LZW turned them before its predictor
      SwapSampleBytes(decoded, rowBytes, rowBytes, height, width, lay);
  }
  rec->sourceUsed = static_cast<int32_t>(used);

  // Step 2: repack to one byte per kept sample, unless the rows already are
  // (8-bit samples, nothing dropped) or stay bits (1-bit data into a 1-bit map).
  const uint8_t* rows = decoded;
  int64_t rowsBytes = rowBytes;
  bool allBytes = true;
  for (int c = 0; c < lay.count; ++c) allBytes = allBytes && lay.bits[c] == 8;
  const bool keepBits = singleBit && pixelSize == 1;
  if (!keepBits && !(allBytes && lay.kept == lay.count)) {
    rows = RepackSamples(s, lay, decoded, rowBytes, width, height, &rowsBytes);
    if (!rows) return kErrMemory;
  }

  // Steps 3 and 4: convert and store.
  if (pixelSize == 1) {
    if (!keepBits) return kErrUnsupportedCoding;
    StoreBitRows(t, decoded, rowsBytes, invert);  // the rows were not repacked
    return kNoErr;
  }
  if (pixelSize == 8) {
    if (lay.kept != 1 || lay.plane >= 0) return kErrUnsupportedCoding;
    StoreByteRows(t, rows, rowsBytes, invert);
    return kNoErr;
  }
  return StoreInto32(rec, s, t, lay, rows, rowsBytes);
}
