// rasterencode.cpp: the raster encoding pipeline: cut the map into blocks,
// bring each block into a packed intermediate form, code it, and hand it to
// the writer's callback.
#include <cstdlib>
#include <cstring>

#include "qor_common/gdi/codecs/ccitt.h"
#include "qor_common/gdi/codecs/lzw.h"
#include "qor_common/gdi/codecs/rastercodecs.h"
#include "qor_common/gdi/codecs/runlength.h"
#include "qor_common/gdi/pixmap/bitfields.h"

namespace {

constexpr int32_t kStripLimitDefault = 32768;  // bytes per strip, mode 3
constexpr int32_t kStripLimitLZW = 12000;      // bytes per strip, mode 3 with LZW

// Whole bytes go into the pointer, so the i32 offset passed on is only 0 to 7 however far into the
// block the field lies.
inline void PutField(uint8_t* base, int64_t bit, uint32_t value, int bits) {
  BIT_PutBits(base + (bit >> 3), value, bits, static_cast<int32_t>(bit & 7));
}

// Copies count bits between any bit addresses, in pieces the i32 bit
// routines can address.
void CopyBitsLong(uint8_t* dest, int64_t destBit, const uint8_t* source, int64_t sourceBit,
                  int64_t count) {
  // The count must be whole bytes too: a memcpy of a partial last byte would overwrite the
  // neighbouring bits.
  if ((destBit & 7) == 0 && (sourceBit & 7) == 0 && (count & 7) == 0) {
    std::memcpy(dest + (destBit >> 3), source + (sourceBit >> 3), static_cast<size_t>(count >> 3));
    return;
  }
  // A piece is a multiple of 8 bits, so both bit phases stay the same from one piece to the next.
  constexpr int64_t kPiece = int64_t{1} << 24;
  while (count > 0) {
    int32_t n = static_cast<int32_t>(count < kPiece ? count : kPiece);
    BIT_CopyBits(static_cast<int32_t>(destBit & 7), source + (sourceBit >> 3),
                 static_cast<int32_t>(sourceBit & 7), dest + (destBit >> 3), n);
    destBit += n;
    sourceBit += n;
    count -= n;
  }
}

// The block layout of one call.
struct Blocks {
  int mode;            // 1 single, 2 tiles, 3 strips
  Rect single;         // mode 1
  Rect tile;           // mode 2: the first tile
  // In mode 3 only down is set, as the number of strips.
  int64_t across, down;
  int64_t rowsPerStrip;  // mode 3
  int32_t width, height; // of the map
  bool clip;

  // Counts blocks before clipping, so it can exceed the count the callback is given.
  int64_t Total() const { return mode == 1 ? 1 : mode == 2 ? across * down : down; }

  // Block i before clipping.
  Rect At(int64_t i) const {
    if (mode == 1) return single;
    if (mode == 2) {
      // Tiles run left to right, then down: with across 3, block 4 is r 1, c 1, the first tile
      // moved by one height and one width.
      int64_t r = i / across, c = i % across;
      int64_t h = tile.bottom - tile.top, w = tile.right - tile.left;
      return Rect{static_cast<int32_t>(tile.top + r * h), static_cast<int32_t>(tile.left + c * w),
                  static_cast<int32_t>(tile.bottom + r * h), static_cast<int32_t>(tile.right + c * w)};
    }
    // The last strip may pass the map's bottom: 100 rows at 30 per strip make strip 3 rows 90 to
    // 120. Clipping cuts it to 100; otherwise FillBlock pads the 20 rows.
    int64_t top = i * rowsPerStrip;
    return Rect{static_cast<int32_t>(top), 0, static_cast<int32_t>(top + rowsPerStrip), width};
  }

  // Block i as coded: cut at the map when clipping; false when nothing is left.
  bool Coded(int64_t i, Rect* out) const {
    Rect r = At(i);
    if (clip) {
      if (r.top < 0) r.top = 0;
      if (r.left < 0) r.left = 0;
      if (r.bottom > height) r.bottom = height;
      if (r.right > width) r.right = width;
    }
    *out = r;
    // Without clipping, a block wholly off the map still counts and is coded as padding.
    return r.top < r.bottom && r.left < r.right;
  }
};

// Bits of one intermediate row: the samples rounded up to the alignment.
int64_t RowBits(int64_t width, int sampleBits, int64_t align) {
  int64_t bits = width * sampleBits;
  // For example, 10 one-bit samples with align 8 take 16 bits.
  if (align > 1 && bits % align) bits += align - bits % align;
  return bits;
}

// Fills the intermediate form of block r: rows of rowBits bits, samples of
// the map copied where the block lies on it, padding elsewhere.
void FillBlock(const PixMapRecord* pm, const uint8_t* mapBits, const Rect& r, int sampleBits,
               int64_t rowBits, int32_t padValue, uint8_t* inter) {
  const int ps = pm->pixelSize;
  const int32_t mapW = pm->bounds.right - pm->bounds.left;
  const int32_t mapH = pm->bounds.bottom - pm->bounds.top;
  const int64_t bw = r.right - r.left;
  // The padding sample: 1-bit maps take 0 bits for a non-zero pad value.
  uint32_t pad = ps == 1 ? (padValue ? 0u : 1u)
                         : static_cast<uint32_t>(padValue) & (sampleBits >= 32 ? 0xFFFFFFFFu
                                                               : ((1u << sampleBits) - 1));
  // A pad value of 0x1234 becomes 0x3412, which PutField lays down as bytes 34 12, the order
  // copied map words have.
  if (ps == 16) pad = ((pad & 0xFF) << 8) | ((pad >> 8) & 0xFF);  // words are little-endian in memory
  // x0 to x1 are the map columns the block covers; x0 >= x1 means that it misses the map sideways.
  const int32_t x0 = r.left > 0 ? r.left : 0;
  const int32_t x1 = r.right < mapW ? r.right : mapW;
  for (int64_t y = 0; y < r.bottom - r.top; ++y) {
    const int64_t my = r.top + y;
    const int64_t rowStart = y * rowBits;
    const bool onMap = my >= 0 && my < mapH && x0 < x1;
    // Columns relative to the block: one from -8 to 24 on a map 16 wide has its span at 8 to 24 of
    // 32, with 8 padding samples on each side. Off the map both ends are bw, so the whole row is
    // padded.
    int64_t spanFrom = onMap ? x0 - r.left : bw, spanTo = onMap ? x1 - r.left : bw;
    // Zero padding needs no writes because the caller cleared the buffer.
    if (pad) {
      for (int64_t x = 0; x < bw; ++x) {
        // Jumps over the columns the map fills; the span may end at the block's edge, hence the
        // second test before writing.
        if (x == spanFrom) x = spanTo;
        if (x >= bw) break;
        PutField(inter, rowStart + x * sampleBits, pad, sampleBits);
      }
    }
    if (!onMap) continue;
    const uint8_t* src = mapBits + my * pm->rowBytes;
    // 32-bit pixels lose their first byte and keep the other three as a 24-bit sample.
    if (ps == 32) {
      for (int64_t x = x0; x < x1; ++x) {
        int64_t bit = rowStart + (x - r.left) * 24;
        // Samples are off byte bounds only when the output alignment makes rowBits no multiple of
        // 8.
        if ((bit & 7) == 0) std::memcpy(inter + (bit >> 3), src + 4 * x + 1, 3);
        else PutField(inter, bit, (src[4 * x + 1] << 16) | (src[4 * x + 2] << 8) | src[4 * x + 3], 24);
      }
    } else {
      CopyBitsLong(inter, rowStart + spanFrom * sampleBits, src, static_cast<int64_t>(x0) * ps,
                   static_cast<int64_t>(x1 - x0) * ps);
    }
  }
}

}  // namespace

// Checks the request, chooses a layout, counts the blocks, then fills, codes and delivers them one
// by one. A non-zero callback status stops the loop and is returned; blocks delivered earlier are
// not taken back.
int PM_EncodeRaster(const RasterEncodeRec* rec) {
  if (!rec) return kErrRasterArg;
  const PixMapRecord* pm = PM_Record(rec->pixMap);
  const uint8_t* mapBits = PM_GetPixMapBits(rec->pixMap);
  if (!pm || !mapBits || !rec->callback) return kErrRasterArg;
  const int ps = pm->pixelSize;
  if (ps != 1 && ps != 4 && ps != 8 && ps != 16 && ps != 24 && ps != 32) return kErrRasterArg;
  const int type = rec->codingType;
  if (type < 1 || type > 11) return kErrUnsupportedCoding;
  const int sampleBits = ps == 32 ? 24 : ps;
  // The facsimile codes code bilevel rows only.
  if (type >= kRasterCCITTMH && type <= kRasterCCITTG4 && sampleBits != 1)
    return kErrUnsupportedCoding;
  const int64_t outAlign = rec->outputRowAlign ? rec->outputRowAlign : 1;
  // Used only by the packed run list, to pad bilevel rows.
  const int64_t sampleMultiple = rec->rowAlignOption ? rec->rowAlignOption : pm->rowAlign;

  Blocks blocks{};
  blocks.width = pm->bounds.right - pm->bounds.left;
  blocks.height = pm->bounds.bottom - pm->bounds.top;
  blocks.clip = rec->clipToMap != 0;
  const Rect mapRect{0, 0, blocks.height, blocks.width};
  const Rect& area = rec->area;
  const bool areaEmpty = area.top >= area.bottom || area.left >= area.right;
  const bool areaIsMap = area.top == 0 && area.left == 0 && area.bottom == blocks.height &&
                         area.right == blocks.width;
  // An area equal to the map means one block whatever the mode, and single mode with an empty area
  // takes the whole map.
  if (rec->blockMode == kRasterBlockSingle || areaIsMap) {
    blocks.mode = 1;
    blocks.single = areaEmpty ? mapRect : area;
  } else if (rec->blockMode == kRasterBlockTiles && !areaEmpty) {
    blocks.mode = 2;
    blocks.tile = area;
    const int64_t th = area.bottom - area.top, tw = area.right - area.left;
    // Rounded up so that a partial tile counts: 100 rows in tiles of 30 make 4.
    blocks.down = (blocks.height + th - 1) / th;
    blocks.across = (blocks.width + tw - 1) / tw;
  } else if (rec->blockMode == kRasterBlockStrips ||
             (rec->blockMode == kRasterBlockTiles && rec->byteLimit > 0)) {
    blocks.mode = 3;
    int64_t limit = rec->byteLimit;
    // Strips mode ignores byteLimit and takes a limit by coding type. Tiles mode with an empty
    // area also lands here, but keeps the caller's limit for every type.
    if (rec->blockMode == kRasterBlockStrips) {
      if ((type >= 1 && type <= 4) || type == kRasterPackBits) limit = kStripLimitDefault;
      else if (type == kRasterLZW || type == kRasterLZWPredictor) limit = kStripLimitLZW;
      else return kErrUnsupportedCoding;
    }
    // The limit applies to bytes before coding: 1000 samples of 24 bits are 3000 bytes, so 32768
    // allows 10 rows and 12000 allows 4.
    const int64_t rowBytes = (RowBits(blocks.width, sampleBits, outAlign) + 7) / 8;
    if (limit < rowBytes) limit = rowBytes;  // at least one row per strip
    blocks.rowsPerStrip = rowBytes > 0 ? limit / rowBytes : blocks.height;
    if (blocks.rowsPerStrip > blocks.height) blocks.rowsPerStrip = blocks.height;
    // A map without rows gives 0 above; 1 keeps the next division defined, and down becomes 0.
    if (blocks.rowsPerStrip < 1) blocks.rowsPerStrip = 1;
    blocks.down = (blocks.height + blocks.rowsPerStrip - 1) / blocks.rowsPerStrip;
  } else {
    return kErrRasterArg;
  }

  // Blocks that clipping leaves empty are not coded and not counted.
  const int64_t total = blocks.Total();
  int64_t count = 0;
  Rect r;
  // A separate pass, because the callback is told the total with the first block.
  for (int64_t i = 0; i < total; ++i) count += blocks.Coded(i, &r) ? 1 : 0;
  if (count > 0x7FFFFFFF) return kErrRasterArg;

  uint8_t* inter = nullptr;
  int64_t interCap = 0;
  CodecBitWriter out;
  int status = kNoErr;
  int64_t index = 0;
  for (int64_t i = 0; i < total && status == kNoErr; ++i) {
    if (!blocks.Coded(i, &r)) continue;
    const int64_t bw = r.right - r.left, bh = r.bottom - r.top;
    const int64_t rowBits = RowBits(bw, sampleBits, outAlign);
    // Rows are packed without byte rounding between them: two rows of 9 bits take 18 bits, so 3
    // bytes.
    const int64_t interBytes = (rowBits * bh + 7) / 8;
    if (interBytes > kPMMaxDataBytes) {
      status = kErrMemory;
      break;
    }
    // The buffer only grows and is reused between blocks. Its old content is not needed, so it is
    // freed before the new allocation; if that fails, inter is null and the final free does
    // nothing.
    if (interBytes + 8 > interCap) {
      std::free(inter);
      interCap = interBytes + 8;
      inter = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(interCap)));
      if (!inter) {
        status = kErrMemory;
        break;
      }
    }
    // Needed for each block: FillBlock writes neither zero padding nor the alignment bits at row
    // ends.
    std::memset(inter, 0, static_cast<size_t>(interBytes + 8));
    FillBlock(pm, mapBits, r, sampleBits, rowBits, rec->padValue, inter);

    out.Reset();
    const uint8_t* data = out.data;
    int64_t length = 0;
    const int32_t w = static_cast<int32_t>(bw), h = static_cast<int32_t>(bh);
    switch (type) {
      case kRasterUncompressed:
        data = inter;
        length = interBytes;
        break;
      case kRasterCCITTMH:
      case kRasterCCITTG3:
        for (int32_t y = 0; y < h; ++y) {
          // Each coded row is aligned on its own, whereas group 4 below codes the block as a
          // whole.
          CCITT_EncodeRow1D(inter, y * rowBits, w, type == kRasterCCITTG3, &out);
          out.Align(outAlign);
        }
        break;
      case kRasterCCITTG4:
        if (!CCITT_EncodeG4(inter, rowBits, w, h, &out)) status = kErrMemory;
        break;
      case kRasterLZWPredictor: {
        static const uint8_t kOne1[1] = {1}, kOne8[1] = {8}, kThree8[3] = {8, 8, 8};
        // Works in place on the intermediate copy, so the map is not changed. Samples of 4 and 16
        // bits go to LZW as they are.
        if (sampleBits == 1) LZW_ApplyPredictor(inter, rowBits, h, w, 1, kOne1);
        else if (sampleBits == 8) LZW_ApplyPredictor(inter, rowBits, h, w, 1, kOne8);
        else if (sampleBits == 24) LZW_ApplyPredictor(inter, rowBits, h, w, 3, kThree8);
      }
        [[fallthrough]];
      case kRasterLZW:
        if (!LZW_Encode(inter, interBytes, &out)) status = kErrUnsupportedCoding;
        break;
      case kRasterRunList16:
        for (int32_t y = 0; y < h; ++y) {
          RL_EncodeRow(inter, y * rowBits, w, 0, sampleBits, &out);
          out.Align(16);
        }
        break;
      case kRasterRunListPacked: {
        // A bilevel row of 13 samples with a multiple of 8 gets 3 zero samples. Unlike the list
        // above, rows follow each other without alignment.
        int32_t padSamples = 0;
        if (sampleBits == 1 && sampleMultiple > 1 && w % sampleMultiple)
          padSamples = static_cast<int32_t>(sampleMultiple - w % sampleMultiple);
        for (int32_t y = 0; y < h; ++y) RL_EncodeRow(inter, y * rowBits, w, padSamples, sampleBits, &out);
        break;
      }
      case kRasterBackground:
      case kRasterForeground:
        // These types produce no data, but the callback still runs for each block with length 0.
        break;
      case kRasterPackBits:
        if (rowBits % 8 == 0) {
          // Coding row by row keeps a run from crossing into the next row.
          for (int32_t y = 0; y < h; ++y) RL_PackBits(inter + y * (rowBits / 8), rowBits / 8, &out);
        } else {
          RL_PackBits(inter, interBytes, &out);  // rows not on bytes: one run of bytes
        }
        break;
    }
    if (status) break;
    // Tested once per block, since the row coders above report no status of their own.
    if (out.failed) {
      status = kErrMemory;
      break;
    }
    if (type != kRasterUncompressed) {
      data = out.data;
      length = out.Bytes();
    }
    static const uint8_t kEmpty[1] = {0};
    // The data is valid only during the call: the buffers are reused for the next block and freed
    // at the end. The rectangle is the clipped one, and index skips empty blocks, so it runs from
    // 0 to count - 1.
    status = rec->callback(data ? data : kEmpty, static_cast<int32_t>(length), r.top, r.left,
                           r.bottom, r.right, static_cast<int32_t>(index), static_cast<int32_t>(count),
                           rec->userData);
    ++index;
  }
  std::free(inter);
  return status;
}
