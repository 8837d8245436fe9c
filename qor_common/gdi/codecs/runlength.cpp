// runlength.cpp: run-length lists (coding types 7 and 8) and the size test
// writers make before choosing them.
#include <cstring>

#include "qor_common/gdi/codecs/rastercodecs.h"
#include "qor_common/gdi/codecs/runlength.h"
#include "qor_common/gdi/pixmap/bitfields.h"

namespace {

// Bit fields are addressed with i32 offsets: address them from their own byte.
inline uint32_t GetField(const uint8_t* base, int64_t bit, int bits) {
  return BIT_GetBits(bits, static_cast<int32_t>(bit & 7), base + (bit >> 3));
}
inline void PutField(uint8_t* base, int64_t bit, uint32_t value, int bits) {
  BIT_PutBits(base + (bit >> 3), value, bits, static_cast<int32_t>(bit & 7));
}
// Serves samples wider than the 32 bits GetField can return.
inline void CopyField(uint8_t* dest, int64_t destBit, const uint8_t* source, int64_t sourceBit,
                      int bits) {
  BIT_CopyBits(static_cast<int32_t>(destBit & 7), source + (sourceBit >> 3),
               static_cast<int32_t>(sourceBit & 7), dest + (destBit >> 3), bits);
}

}  // namespace

bool RL_DecodeRow(CodecBitReader* in, uint8_t* row, int32_t width, int32_t codedWidth,
                  int countBits, int sampleBits) {
  if (width <= 0 || sampleBits <= 0 || countBits <= 0 || countBits > 32) return false;
  if (codedWidth < width) codedWidth = width;
  // Clearing first lets runs of 0 be skipped and leaves blank whatever damaged data never reaches.
  std::memset(row, 0, static_cast<size_t>((static_cast<int64_t>(width) * sampleBits + 7) / 8));
  const int64_t totalBits = in->TotalBits();
  int64_t x = 0;
  while (x < codedWidth) {
    // Tests for the whole record before reading, so a cut record writes nothing.
    if (in->pos + countBits + sampleBits > totalBits) return false;
    int64_t count = in->Read(countBits);
    // A count of 0 passes and writes nothing; the loop still ends, because the record's bits are
    // used up.
    if (count > codedWidth - x) return false;
    // With width 13 and codedWidth 16, a run of 6 at column 10 writes 3 samples, yet x moves to
    // 16.
    int64_t end = x + count < width ? x + count : width;
    if (sampleBits <= 32) {
      uint32_t sample = in->Read(sampleBits);
      if (sample == 0) {
        // the row was cleared
      } else if (sampleBits == 1) {
        // A run wholly in the padding has x at or past end; in the 8-bit branch the same test
        // keeps the memset size from going negative.
        if (x < end) Codec_SetRun(row, static_cast<int32_t>(x), static_cast<int32_t>(end));
      } else if (sampleBits == 8) {
        if (x < end) std::memset(row + x, static_cast<int>(sample), static_cast<size_t>(end - x));
      } else {
        for (int64_t i = x; i < end; ++i) PutField(row, i * sampleBits, sample, sampleBits);
      }
    } else {
      // Each copy reads the same sample at in->pos; the reader moves past it once, afterwards.
      for (int64_t i = x; i < end; ++i) CopyField(row, i * sampleBits, in->data, in->pos, sampleBits);
      in->Skip(sampleBits);
    }
    x += count;
  }
  return true;
}

void RL_EncodeRow(const uint8_t* base, int64_t rowBit, int32_t samples, int32_t padSamples,
                  int sampleBits, CodecBitWriter* out) {
  const int64_t total = static_cast<int64_t>(samples) + (padSamples > 0 ? padSamples : 0);
  // Padding reads as 0, so it joins a row's trailing zeros: two of them and 3 padding samples make
  // one run of 5.
  auto sampleAt = [&](int64_t i) -> uint32_t {
    return i < samples ? GetField(base, rowBit + i * sampleBits, sampleBits) : 0u;
  };
  int64_t i = 0;
  while (i < total) {
    uint32_t v = sampleAt(i);
    // The cap keeps counts within 16 bits: 70000 equal samples become runs of 32000, 32000 and
    // 6000.
    int64_t j = i + 1;
    while (j < total && j - i < kRunLengthMaxRun && sampleAt(j) == v) ++j;
    out->Put(static_cast<uint32_t>(j - i), 16);
    out->Put(v, sampleBits);
    i = j;
  }
}

// Walks the runs as RL_EncodeRow does, but only adds up their size, with no alignment between
// rows.
bool PM_RunLengthFits(int32_t sampleMultiple, const uint8_t* data, int32_t sampleBits,
                      int32_t samplesPerRow, int32_t rows, int32_t rowBytes, int32_t byteLimit) {
  if (!data || sampleBits <= 0 || sampleBits > 32 || samplesPerRow < 0 || rows < 0 ||
      rowBytes < 0 || byteLimit <= 0)
    return false;
  int64_t padded = samplesPerRow;
  if (sampleMultiple > 1 && padded % sampleMultiple)
    padded += sampleMultiple - padded % sampleMultiple;
  const int64_t limitBits = static_cast<int64_t>(byteLimit) * 8;
  int64_t bits = 0;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = data + static_cast<int64_t>(r) * rowBytes;
    auto sampleAt = [&](int64_t i) -> uint32_t {
      return i < samplesPerRow ? GetField(row, i * sampleBits, sampleBits) : 0u;
    };
    int64_t i = 0;
    while (i < padded) {
      uint32_t v = sampleAt(i);
      int64_t j = i + 1;
      while (j < padded && j - i < kRunLengthMaxRun && sampleAt(j) == v) ++j;
      bits += sampleBits + 16;
      // Stops as soon as the limit is reached, without scanning the remaining rows.
      if (bits >= limitBits) return false;
      i = j;
    }
  }
  // Rounding up can still reach the limit: four bilevel runs are 68 bits, under the 72 of a 9-byte
  // limit, but take 9 bytes and do not fit.
  return (bits + 7) / 8 < byteLimit;
}
