// bitfields.cpp: bit runs and fields, most significant bit first.
//
// Bit addresses are resolved to (byte pointer, bit 0..7) with a floor
// division, so negative offsets reach bytes before the base. All access is
// byte-wise and limited to the bytes that hold addressed bits: a word-wise
// read at an aligned address could run past the end of the caller's buffer.
#include "qor_common/gdi/pixmap/bitfields.h"

#include <cstring>

namespace {

struct BitAddr {
  uint8_t* byte;
  int bit;  // 0 = most significant
};

BitAddr Resolve(const void* base, int64_t bitOffset) {
  // >> on a negative value is an arithmetic shift (floor) in C++20.
  int64_t byteIndex = bitOffset >> 3;
  return {const_cast<uint8_t*>(static_cast<const uint8_t*>(base)) + byteIndex,
          static_cast<int>(bitOffset & 7)};
}

// Mask of the bits first..last (inclusive, 0 = MSB) of one byte.
inline uint8_t ByteMask(int first, int last) {
  return static_cast<uint8_t>((0xFFu >> first) & (0xFFu << (7 - last)));
}

void FillRun(void* base, int32_t bitOffset, int32_t count, bool ones) {
  if (count <= 0) return;
  BitAddr a = Resolve(base, bitOffset);
  int64_t endBit = a.bit + static_cast<int64_t>(count);  // relative to a.byte
  uint8_t* p = a.byte;
  if (endBit <= 8) {
    uint8_t m = ByteMask(a.bit, static_cast<int>(endBit - 1));
    *p = ones ? (*p | m) : (*p & ~m);
    return;
  }
  if (a.bit != 0) {
    uint8_t m = ByteMask(a.bit, 7);
    *p = ones ? (*p | m) : (*p & ~m);
    ++p;
    endBit -= 8;
  }
  int64_t whole = endBit >> 3;
  std::memset(p, ones ? 0xFF : 0x00, static_cast<size_t>(whole));
  p += whole;
  int rest = static_cast<int>(endBit & 7);
  if (rest) {
    uint8_t m = ByteMask(0, rest - 1);
    *p = ones ? (*p | m) : (*p & ~m);
  }
}

// Reads n (1..32) bits from a resolved address, touching only their bytes.
inline uint32_t ReadField(const uint8_t* p, int bit, int n) {
  int bytes = (bit + n + 7) >> 3;  // 1..5
  uint64_t acc = 0;
  for (int i = 0; i < bytes; ++i) acc = (acc << 8) | p[i];
  int shift = bytes * 8 - bit - n;
  return static_cast<uint32_t>((acc >> shift) & ((uint64_t{1} << n) - 1));
}

inline void WriteField(uint8_t* p, int bit, int n, uint32_t value) {
  int bytes = (bit + n + 7) >> 3;
  int shift = bytes * 8 - bit - n;
  uint64_t mask = ((uint64_t{1} << n) - 1) << shift;
  uint64_t v = (static_cast<uint64_t>(value) << shift) & mask;
  for (int i = bytes - 1; i >= 0; --i) {
    uint8_t m = static_cast<uint8_t>(mask);
    p[i] = static_cast<uint8_t>((p[i] & ~m) | (static_cast<uint8_t>(v) & m));
    mask >>= 8;
    v >>= 8;
  }
}

int32_t Scan(const void* base, int32_t limit, int32_t bitOffset, bool forOnes) {
  if (limit <= 0) return bitOffset;
  BitAddr a = Resolve(base, bitOffset);
  const uint8_t skip = forOnes ? 0xFF : 0x00;  // bytes to pass over whole
  int64_t pos = 0;                              // bits looked at so far
  const uint8_t* p = a.byte;
  int bit = a.bit;
  while (pos < limit) {
    if (bit == 0 && limit - pos >= 8 && *p == skip) {
      pos += 8;
      ++p;
      continue;
    }
    int set = (*p >> (7 - bit)) & 1;
    if (set != (forOnes ? 1 : 0)) return static_cast<int32_t>(bitOffset + pos);
    ++pos;
    if (++bit == 8) {
      bit = 0;
      ++p;
    }
  }
  return static_cast<int32_t>(bitOffset + static_cast<int64_t>(limit));
}

}  // namespace

void BIT_ClearBits(void* base, int32_t bitOffset, int32_t count) {
  FillRun(base, bitOffset, count, false);
}

void BIT_SetBits(void* base, int32_t bitOffset, int32_t count) {
  FillRun(base, bitOffset, count, true);
}

int BIT_TestBit(const void* base, int32_t bitOffset) {
  BitAddr a = Resolve(base, bitOffset);
  return (*a.byte >> (7 - a.bit)) & 1;
}

uint32_t BIT_GetBits(int32_t count, int32_t bitOffset, const void* base) {
  if (count <= 0) return 0;
  if (count > 32) count = 32;
  BitAddr a = Resolve(base, bitOffset);
  return ReadField(a.byte, a.bit, count);
}

void BIT_PutBits(void* base, uint32_t value, int32_t count, int32_t bitOffset) {
  if (count <= 0) return;
  if (count > 32) count = 32;
  BitAddr a = Resolve(base, bitOffset);
  WriteField(a.byte, a.bit, count, value);
}

int32_t BIT_ScanOnes(const void* base, int32_t limit, int32_t bitOffset) {
  return Scan(base, limit, bitOffset, true);
}

int32_t BIT_ScanZeros(const void* base, int32_t limit, int32_t bitOffset) {
  return Scan(base, limit, bitOffset, false);
}

void BIT_CopyBits(int32_t destBitOffset, const void* sourceBase, int32_t sourceBitOffset,
                  void* destBase, int32_t count) {
  if (count <= 0) return;
  BitAddr s = Resolve(sourceBase, sourceBitOffset);
  BitAddr d = Resolve(destBase, destBitOffset);
  // Absolute bit addresses decide the direction, as for memmove.
  auto absBit = [](BitAddr x) {
    return static_cast<__int128>(reinterpret_cast<uintptr_t>(x.byte)) * 8 + x.bit;
  };
  __int128 sa = absBit(s), da = absBit(d);
  if (sa == da) return;

  if (s.bit == d.bit) {
    // Same phase: edge bits by field, the middle as whole bytes.
    int64_t n = count;
    uint8_t* dp = d.byte;
    const uint8_t* sp = s.byte;
    int head = d.bit ? static_cast<int>(8 - d.bit < n ? 8 - d.bit : n) : 0;
    int64_t middle = (n - head) >> 3;
    int tail = static_cast<int>((n - head) & 7);
    // Read the edges first so that an overlapping middle move cannot spoil them.
    uint32_t headBits = head ? ReadField(sp, d.bit, head) : 0;
    const uint8_t* stail = sp + (head ? 1 : 0) + middle;
    uint32_t tailBits = tail ? ReadField(stail, 0, tail) : 0;
    if (middle) std::memmove(dp + (head ? 1 : 0), sp + (head ? 1 : 0), static_cast<size_t>(middle));
    if (head) WriteField(dp, d.bit, head, headBits);
    if (tail) WriteField(dp + (head ? 1 : 0) + middle, 0, tail, tailBits);
    return;
  }

  // Different phases: move chunks of up to 24 bits, each read before it is
  // written. Going forward when the destination lies below the source (and
  // backward otherwise) never overwrites source bits still to be read.
  const int kChunk = 24;
  if (da < sa) {
    for (int64_t done = 0; done < count;) {
      int n = static_cast<int>(count - done < kChunk ? count - done : kChunk);
      BitAddr sc = Resolve(s.byte, s.bit + done);
      BitAddr dc = Resolve(d.byte, d.bit + done);
      WriteField(dc.byte, dc.bit, n, ReadField(sc.byte, sc.bit, n));
      done += n;
    }
  } else {
    for (int64_t left = count; left > 0;) {
      int n = static_cast<int>(left < kChunk ? left : kChunk);
      left -= n;
      BitAddr sc = Resolve(s.byte, s.bit + left);
      BitAddr dc = Resolve(d.byte, d.bit + left);
      WriteField(dc.byte, dc.bit, n, ReadField(sc.byte, sc.bit, n));
    }
  }
}
