// Bit fields against a naive bit-by-bit reference, plus the cases where a
// word-wise implementation would go wrong (buffer edges, overlap, negative
// offsets).
#include "qor_common/gdi/pixmap/bitfields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// Reference model: one bool per bit, MSB first.
int RefBit(const std::vector<uint8_t>& b, int64_t i) { return (b[i >> 3] >> (7 - (i & 7))) & 1; }
void RefSet(std::vector<uint8_t>& b, int64_t i, int v) {
  // Bit 10 lands in byte 1 with mask 0x20; the other seven bits of that byte are kept.
  uint8_t m = static_cast<uint8_t>(0x80 >> (i & 7));
  b[i >> 3] = static_cast<uint8_t>(v ? b[i >> 3] | m : b[i >> 3] & ~m);
}

// A heap buffer of exactly n bytes, so that the sanitizer build catches any
// access past either end.
std::unique_ptr<uint8_t[]> Exact(const std::vector<uint8_t>& v) {
  // No spare bytes are added, since a read one byte too far would go unnoticed in a padded buffer.
  std::unique_ptr<uint8_t[]> p(new uint8_t[v.size()]);
  std::copy(v.begin(), v.end(), p.get());
  return p;
}

TEST(BitFields, EdgeCases) {
  uint8_t b[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  EXPECT_EQ(BIT_GetBits(0, 0, nullptr), 0u);               // count 0 reads nothing
  // Bits 4 to 35 reach into the fifth byte, so a single 32-bit load from b cannot supply them.
  EXPECT_EQ(BIT_GetBits(32, 4, b), 0x23456789u);           // joins two words
  EXPECT_EQ(BIT_GetBits(32, 0, b), 0x12345678u);
  EXPECT_EQ(BIT_GetBits(1, 3, b), 1u);
  EXPECT_EQ(BIT_TestBit(b + 1, -5), 1);                    // bit 3 of b[0] = 0x12 -> 0001 0010
  EXPECT_EQ(BIT_GetBits(8, -8, b + 1), 0x12u);             // negative offset: the byte before

  uint8_t c[2] = {0, 0};
  // The 8 bits straddle a byte boundary: four go to the low half of c[0] and four to the high half
  // of c[1].
  BIT_PutBits(c, 0x1FF, 8, 4);                             // only the low 8 bits go in
  EXPECT_EQ(c[0], 0x0F);
  EXPECT_EQ(c[1], 0xF0);

  uint8_t d[2] = {0xA5, 0x5A};
  // A run of length 0 has to leave the buffer unchanged, even at an offset inside a byte.
  BIT_ClearBits(d, 3, 0);
  BIT_SetBits(d, 3, 0);
  EXPECT_EQ(d[0], 0xA5);
  EXPECT_EQ(d[1], 0x5A);

  uint8_t z[4] = {0, 0, 0, 0};
  // A scan that finds nothing returns start plus limit, here 3 + 20, not the limit itself.
  EXPECT_EQ(BIT_ScanZeros(z, 20, 3), 23);                  // no 1 within the limit
  uint8_t o[2] = {0xFF, 0xF7};
  // 0xF7 is 1111 0111, so its first 0 is bit 4 of the second byte, 8 + 4 = 12. The next call stops
  // at its limit before reaching it.
  EXPECT_EQ(BIT_ScanOnes(o, 16, 0), 12);
  EXPECT_EQ(BIT_ScanOnes(o, 10, 0), 10);
  // Bit -3 of o + 1 is a 1 in o[0], so the scan ends at once and returns the negative start.
  EXPECT_EQ(BIT_ScanZeros(o + 1, 5, -3), -3);
}

TEST(BitFields, RandomFieldsMatchReference) {
  // The fixed seed makes a failing iteration come back on the next run.
  std::mt19937 rng(7);
  for (int iter = 0; iter < 3000; ++iter) {
    size_t n = 1 + rng() % 12;
    std::vector<uint8_t> ref(n);
    for (auto& x : ref) x = static_cast<uint8_t>(rng());
    auto buf = Exact(ref);
    int64_t bits = static_cast<int64_t>(n) * 8;
    int32_t off = static_cast<int32_t>(rng() % bits);
    // A field is at most 32 bits and never leaves the buffer: with 1 byte and off 5, count is 0 to
    // 3.
    int32_t count = static_cast<int32_t>(rng() % (std::min<int64_t>(32, bits - off) + 1));

    uint32_t expect = 0;
    for (int32_t i = 0; i < count; ++i) expect = (expect << 1) | RefBit(ref, off + i);
    ASSERT_EQ(BIT_GetBits(count, off, buf.get()), expect);

    uint32_t value = static_cast<uint32_t>(rng());
    if (count > 0) {
      BIT_PutBits(buf.get(), value, count, off);
      // The field's highest bit goes in first: count 3 and value 5 write 1, 0, 1.
      for (int32_t i = 0; i < count; ++i) RefSet(ref, off + i, (value >> (count - 1 - i)) & 1);
      // Comparing the whole buffer also catches damage to bits outside the field.
      ASSERT_TRUE(std::equal(ref.begin(), ref.end(), buf.get())) << "put " << off << "+" << count;
    }

    int32_t runOff = static_cast<int32_t>(rng() % bits);
    // Runs are not held to 32 bits; they may cover the buffer from runOff to its end.
    int32_t run = static_cast<int32_t>(rng() % (bits - runOff + 1));
    bool ones = rng() & 1;
    if (ones) BIT_SetBits(buf.get(), runOff, run);
    else BIT_ClearBits(buf.get(), runOff, run);
    for (int32_t i = 0; i < run; ++i) RefSet(ref, runOff + i, ones);
    ASSERT_TRUE(std::equal(ref.begin(), ref.end(), buf.get())) << "run " << runOff << "+" << run;

    int32_t limit = static_cast<int32_t>(bits - runOff);
    // Both answers start at the end of the range, which is right if no stopping bit turns up.
    int32_t expectOnes = runOff + limit, expectZeros = runOff + limit;
    for (int32_t i = 0; i < limit; ++i) {
      if (!RefBit(ref, runOff + i)) { expectOnes = runOff + i; break; }
    }
    for (int32_t i = 0; i < limit; ++i) {
      if (RefBit(ref, runOff + i)) { expectZeros = runOff + i; break; }
    }
    // The limit ends exactly at the buffer's last bit, so a scan that looks ahead too far leaves
    // the allocation.
    ASSERT_EQ(BIT_ScanOnes(buf.get(), limit, runOff), expectOnes);
    ASSERT_EQ(BIT_ScanZeros(buf.get(), limit, runOff), expectZeros);
  }
}

// Copies between two buffers and within one buffer (overlapping either way)
// at random offsets, compared with copying through a side buffer bit by bit.
TEST(BitFields, CopyBitsMatchesReference) {
  std::mt19937 rng(11);
  for (int iter = 0; iter < 5000; ++iter) {
    size_t n = 1 + rng() % 40;
    int64_t bits = static_cast<int64_t>(n) * 8;
    std::vector<uint8_t> ref(n);
    for (auto& x : ref) x = static_cast<uint8_t>(rng());
    int32_t count = static_cast<int32_t>(rng() % (bits + 1));
    // Both offsets are drawn so that count bits still fit; a full-length copy forces them to 0.
    int32_t so = static_cast<int32_t>(rng() % (bits - count + 1));
    int32_t dof = static_cast<int32_t>(rng() % (bits - count + 1));
    // Every third round moves the destination one bit from the source, up on odd rounds and down
    // on even ones, since random offsets seldom give such a close overlap. The clamp can make the
    // two offsets equal.
    if (iter % 3 == 0) dof = std::clamp<int32_t>(so + (iter % 2 ? 1 : -1), 0, static_cast<int32_t>(bits - count));

    bool same = rng() & 1;
    if (same) {
      auto buf = Exact(ref);
      std::vector<int> side(static_cast<size_t>(count));
      // The source bits are saved before the reference is changed; otherwise an overlapping copy
      // would read bits it had just written.
      for (int32_t i = 0; i < count; ++i) side[i] = RefBit(ref, so + i);
      for (int32_t i = 0; i < count; ++i) RefSet(ref, dof + i, side[i]);
      BIT_CopyBits(dof, buf.get(), so, buf.get(), count);
      ASSERT_TRUE(std::equal(ref.begin(), ref.end(), buf.get()))
          << "within: " << so << " -> " << dof << " count " << count;
    } else {
      std::vector<uint8_t> dref(n);
      // Random contents in the destination reveal writes outside the copied range.
      for (auto& x : dref) x = static_cast<uint8_t>(rng());
      auto src = Exact(ref);
      auto dst = Exact(dref);
      for (int32_t i = 0; i < count; ++i) RefSet(dref, dof + i, RefBit(ref, so + i));
      BIT_CopyBits(dof, src.get(), so, dst.get(), count);
      ASSERT_TRUE(std::equal(dref.begin(), dref.end(), dst.get()))
          << "across: " << so << " -> " << dof << " count " << count;
      // The source must come through a copy between buffers unchanged.
      ASSERT_TRUE(std::equal(ref.begin(), ref.end(), src.get()));
    }
  }
}

}  // namespace
