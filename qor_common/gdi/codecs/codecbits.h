// codecbits.h: the bounded bit reader and the growing bit writer the raster
// codecs share, and a fast run setter for 1-bit rows. Not for use outside
// qor_common/gdi/codecs.
//
// Bits are numbered most significant bit first, as everywhere in the pixel
// maps. The reader never touches a byte at or after its length: bits past
// the end read as 0, and the caller asks Exhausted() to tell real data from
// that padding. The writer grows its buffer (or marks itself failed) before
// it writes, so it can never overflow.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/qorassert.h"

struct CodecBitReader {
  const uint8_t* data = nullptr;
  int64_t bytes = 0;   // bytes of data
  int64_t pos = 0;     // bit position of the next bit

  CodecBitReader() = default;
  CodecBitReader(const uint8_t* d, int64_t n) : data(d), bytes(n > 0 ? n : 0) {}

  int64_t TotalBits() const { return bytes * 8; }
  // True once the position has reached or passed the last real bit.
  bool Exhausted() const { return pos >= bytes * 8; }

  // The next n bits (1..32) as a value, without moving; bits past the end are 0.
  uint32_t Peek(int n) const {
    int64_t index = pos >> 3;
    int shift = static_cast<int>(pos & 7);
    uint64_t v;
    if (index >= 0 && index + 8 <= bytes) {
      uint64_t raw;
      std::memcpy(&raw, data + index, 8);
      v = __builtin_bswap64(raw);
    } else {
      v = 0;
      for (int i = 0; i < 8; ++i) {
        int64_t k = index + i;
        v = (v << 8) | ((k >= 0 && k < bytes) ? data[k] : 0u);
      }
    }
    return static_cast<uint32_t>((v << shift) >> (64 - n));
  }
  uint32_t Read(int n) {
    uint32_t v = Peek(n);
    pos += n;
    return v;
  }
  void Skip(int64_t n) { pos += n; }
  void AlignToByte() { pos = (pos + 7) & ~int64_t{7}; }
  // Whole bytes consumed (a partly read byte counts), at most bytes.
  int64_t BytesUsed() const {
    int64_t b = (pos + 7) >> 3;
    return b < bytes ? b : bytes;
  }
};

// Largest coded block the writer makes: a callback receives an i32 length.
constexpr int64_t kCodecMaxOutputBytes = 0x7FFFFFF0;

struct CodecBitWriter {
  uint8_t* data = nullptr;
  int64_t capacity = 0;  // bytes allocated; every byte past the write position is 0
  int64_t bitPos = 0;
  bool failed = false;   // memory ran out or the limit was passed; nothing more is written

  CodecBitWriter() = default;
  CodecBitWriter(const CodecBitWriter&) = delete;
  CodecBitWriter& operator=(const CodecBitWriter&) = delete;
  ~CodecBitWriter() { std::free(data); }

  int64_t Bytes() const { return (bitPos + 7) >> 3; }

  // Makes room for at least n more bytes past the current position.
  bool Reserve(int64_t n) {
    if (failed) return false;
    int64_t need = Bytes() + n + 8;
    if (need <= capacity) return true;
    if (need > kCodecMaxOutputBytes) {
      failed = true;
      return false;
    }
    int64_t grown = capacity < 4096 ? 4096 : capacity;
    while (grown < need) grown *= 2;
    if (grown > kCodecMaxOutputBytes + 16) grown = kCodecMaxOutputBytes + 16;
    auto* p = static_cast<uint8_t*>(std::realloc(data, static_cast<size_t>(grown)));
    if (!p) {
      failed = true;
      return false;
    }
    std::memset(p + capacity, 0, static_cast<size_t>(grown - capacity));
    data = p;
    capacity = grown;
    return true;
  }

  // Starts over at position 0 keeping the buffer (clears what was written).
  void Reset() {
    if (data) std::memset(data, 0, static_cast<size_t>(Bytes() < capacity ? Bytes() : capacity));
    bitPos = 0;
    failed = false;
  }

  // Appends the low n bits (0..32) of value.
  void Put(uint32_t value, int n) {
    if (n <= 0 || !Reserve(5)) return;
    uint64_t v = (n == 32) ? value : (value & ((uint32_t{1} << n) - 1));
    while (n > 0) {
      int64_t index = bitPos >> 3;
      int free = 8 - static_cast<int>(bitPos & 7);
      int take = n < free ? n : free;
      uint32_t part = static_cast<uint32_t>(v >> (n - take)) & ((1u << take) - 1);
      data[index] = static_cast<uint8_t>(data[index] | (part << (free - take)));
      bitPos += take;
      n -= take;
    }
  }

  // Appends count zero bits.
  void PutZeros(int64_t count) {
    if (count <= 0 || !Reserve((count + 7) / 8 + 1)) return;
    bitPos += count;
  }

  // Pads with zero bits to a multiple of align bits (align <= 1: nothing).
  void Align(int64_t align) {
    if (align <= 1) return;
    int64_t r = bitPos % align;
    if (r) PutZeros(align - r);
  }

  // Appends n bytes; the position must be on a byte boundary.
  void PutBytes(const uint8_t* bytes, int64_t n) {
    QOR_ASSERT((bitPos & 7) == 0);
    if (n <= 0 || !Reserve(n)) return;
    std::memcpy(data + (bitPos >> 3), bytes, static_cast<size_t>(n));
    bitPos += n * 8;
  }
};

// Sets bits [from, to) of a row to 1 (from < to, both inside the row).
inline void Codec_SetRun(uint8_t* row, int32_t from, int32_t to) {
  if (from >= to) return;
  int32_t b0 = from >> 3, b1 = (to - 1) >> 3;
  uint8_t m0 = static_cast<uint8_t>(0xFF >> (from & 7));
  uint8_t m1 = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
  if (b0 == b1) {
    row[b0] |= static_cast<uint8_t>(m0 & m1);
    return;
  }
  row[b0] |= m0;
  if (b1 > b0 + 1) std::memset(row + b0 + 1, 0xFF, static_cast<size_t>(b1 - b0 - 1));
  row[b1] |= m1;
}
