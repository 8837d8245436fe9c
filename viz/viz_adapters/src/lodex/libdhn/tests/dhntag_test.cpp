// The tag container's primitives against the format's byte vectors, the
// one running index codec both ways, tag skipping, and the file layout.
#include <gtest/gtest.h>

#include <zlib.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"

namespace dhntag_test {

using Bytes = std::vector<uint8_t>;

// Each expected array is the exact little-endian output. The container case shows the tag word: id
// 33, one size byte (1 << 9), one flag byte (1 << 12) and the container bit give 0x9221, stored as
// 33, 0x92, before the size 12 and the flags 1. The size cases sit on both sides of each
// byte-count step, so 255 takes one size byte and 256 takes two.
TEST(DhnTag, PrimitivesWriteTheFormatsBytes) {
  struct Case {
    const char* what;
    void (*write)(dhnBytes*);
    Bytes expected;
  } cases[] = {
      {"varuint 127", [](dhnBytes* o) { dhnVarUintWrite(o, 127); }, {0x7F}},
      {"varuint 128", [](dhnBytes* o) { dhnVarUintWrite(o, 128); }, {0x80, 0x01}},
      {"varuint 300", [](dhnBytes* o) { dhnVarUintWrite(o, 300); }, {0xAC, 0x02}},
      {"fixed 3 bytes", [](dhnBytes* o) { dhnWriteFixed(o, 0x123456, 3); }, {0x56, 0x34, 0x12}},
      {"empty string", [](dhnBytes* o) { dhnStringWrite(o, ""); }, {0}},
      {"bare tag", [](dhnBytes* o) { dhnTagWrite(o, 39, false, 0, 0); }, {39, 0}},
      {"size 255", [](dhnBytes* o) { dhnTagWrite(o, 1, false, 255, 0); }, {1, 0x02, 255}},
      {"size 256", [](dhnBytes* o) { dhnTagWrite(o, 1, false, 256, 0); }, {1, 0x04, 0, 1}},
      {"size 65535", [](dhnBytes* o) { dhnTagWrite(o, 1, false, 65535, 0); }, {1, 0x04, 255, 255}},
      {"size 65536", [](dhnBytes* o) { dhnTagWrite(o, 1, false, 65536, 0); }, {1, 0x06, 0, 0, 1}},
      {"size 2^24", [](dhnBytes* o) { dhnTagWrite(o, 1, false, 16777216, 0); }, {1, 0x08, 0, 0, 0, 1}},
      {"container, size and flags", [](dhnBytes* o) { dhnTagWrite(o, 33, true, 12, 1); },
       {33, 0x92, 12, 1}},
      {"end word", [](dhnBytes* o) { dhnEndWrite(o); }, {0, 0}},
  };
  for (const Case& c : cases) {
    dhnBytes out;
    c.write(&out);
    EXPECT_EQ(out, c.expected) << c.what;
  }
  // A text of 200 characters needs a two-byte count. The low seven bits of 200 are 0x48, which
  // with the continue bit make 0xC8, and the remaining bit is 0x01, so 202 bytes are written in
  // all.
  dhnBytes s;
  dhnStringWrite(&s, std::string(200, 'x'));
  ASSERT_EQ(s.size(), 202u);
  EXPECT_EQ(s[0], 0xC8);
  EXPECT_EQ(s[1], 0x01);
  // 16383 is the largest value that fits in two groups of seven bits.
  EXPECT_EQ(dhnVarUintSize(127), 1);
  EXPECT_EQ(dhnVarUintSize(16383), 2);
  EXPECT_EQ(dhnVarUintSize(16384), 3);
}

// Each list is written and read back with separate bases, since both sides must derive the same
// base from the indices alone. In {3, 1} the base is 4 after the 3, so 1 is stored as 1 - 4 = -3,
// which is 0xFD in one byte. In {70000, 3} the difference -69998 wraps modulo 2^24 to 0xFEEE92.
TEST(DhnTag, RunningIndicesShareOneRule) {
  struct Case {
    std::vector<uint32_t> indices;
    int width;
    std::vector<uint32_t> stored;
  } cases[] = {
      {{0, 1, 2}, 1, {0, 0, 0}},
      {{5, 6, 7}, 1, {5, 0, 0}},
      {{5, 6}, 2, {5, 0}},
      {{3, 1}, 1, {3, 0xFD}},  // going back wraps within the width
      {{255, 0}, 1, {255, 0}},  // and forward past the width's end
      {{70000, 3}, 3, {70000, 0xFEEE92}},
      {{0xFFFFFFFFu, 0}, 4, {0xFFFFFFFFu, 0}},
  };
  for (const Case& c : cases) {
    uint32_t base = 0;
    dhnBytes out;
    for (uint32_t i : c.indices) dhnIndexWrite(&out, i, &base, c.width);
    dhnCursor cur = dhnCursorMake(out.data(), out.size());
    uint32_t readBase = 0;
    for (size_t k = 0; k < c.indices.size(); ++k) {
      uint32_t raw;
      // The copied cursor reads the raw stored value without moving `cur`, so the decoding read
      // below starts at the same bytes.
      dhnCursor peek = cur;
      ASSERT_TRUE(dhnReadFixed(&peek, c.width, &raw));
      EXPECT_EQ(raw, c.stored[k]) << "stored value " << k;
      uint32_t index;
      ASSERT_TRUE(dhnIndexRead(&cur, c.width, &readBase, &index));
      EXPECT_EQ(index, c.indices[k]);
    }
    EXPECT_EQ(dhnRemaining(&cur), 0u);
  }
  // The argument is a count of entries, not the highest index: 256 entries have indices up to 255,
  // which still fit in one byte.
  EXPECT_EQ(dhnIndexWidth(256), 1);
  EXPECT_EQ(dhnIndexWidth(257), 2);
  EXPECT_EQ(dhnIndexWidth(65536), 2);
  EXPECT_EQ(dhnIndexWidth(65537), 3);
  EXPECT_EQ(dhnIndexWidth(16777217), 4);
}

// Each read here must fail without going past its bytes.
TEST(DhnTag, ReadsStopAtTheEndOfTheirBytes) {
  DpgCapture console;
  const Bytes overlong = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};  // a varuint beyond 32 bits
  dhnCursor c = dhnCursorMake(overlong.data(), overlong.size());
  uint32_t v;
  EXPECT_FALSE(dhnVarUintRead(&c, &v));
  const Bytes cut = {0x80};  // a varuint that never ends
  c = dhnCursorMake(cut.data(), cut.size());
  EXPECT_FALSE(dhnVarUintRead(&c, &v));
  const Bytes text = {5, 'a', 'b'};  // five bytes promised, two there
  c = dhnCursorMake(text.data(), text.size());
  std::string s;
  EXPECT_FALSE(dhnStringRead(&c, &s));
  // The string read above has failed, and this read reuses its cursor to check that the failure
  // persists; `v` only lends a byte to write to.
  EXPECT_FALSE(dhnReadU8(&c, reinterpret_cast<uint8_t*>(&v))) << "a failed cursor stays failed";
  // A tag whose size runs past the bytes is refused, not clipped.
  const Bytes tag = {33, 0x02, 9, 1, 2, 3};
  // The word 0x0221 means id 33 with one size byte. That byte declares 9 bytes of data, but three
  // follow.
  c = dhnCursorMake(tag.data(), tag.size());
  dhnTag t;
  EXPECT_FALSE(dhnTagRead(&c, &t));
  EXPECT_FALSE(dhnCanRead(&c, 1, 1));
  const Bytes fine = {0, 1, 2, 3};
  c = dhnCursorMake(fine.data(), fine.size());
  // Two items of two bytes use up exactly the four bytes left, so the limit itself is allowed.
  EXPECT_TRUE(dhnCanRead(&c, 2, 2));
  EXPECT_FALSE(dhnCanRead(&c, 0xFFFFFFFFu, 0xFFFFFFFFu)) << "an overflowing product";
}

// The outer container 36 holds container 48, with a sub-tag of its own, and the plain tag 38. A
// skip that stopped at the first end word would land on tag 38 instead of tag 40.
TEST(DhnTag, TagsReadBackAndContainersSkipWhole) {
  DpgCapture console;
  dhnBytes b;
  dhnTagWrite(&b, 36, true, 2, 0x30);  // a container with data and flags
  b.push_back(7);
  b.push_back(8);
  dhnTagWrite(&b, 48, true, 0, 0);  // nested container
  dhnTagWrite(&b, 66, false, 1, 0);
  b.push_back(0);
  dhnEndWrite(&b);
  dhnTagWrite(&b, 38, false, 0, 0);
  dhnEndWrite(&b);
  dhnTagWrite(&b, 40, false, 1, 1);  // the tag after the skipped one
  b.push_back(42);
  dhnCursor c = dhnCursorMake(b.data(), b.size());
  dhnTag t;
  ASSERT_TRUE(dhnTagRead(&c, &t));
  EXPECT_EQ(t.id, 36);
  EXPECT_TRUE(t.container);
  EXPECT_EQ(t.flags, 0x30u);
  EXPECT_EQ(t.size, 2u);
  uint8_t first;
  // Only one of the two data bytes is read. The main cursor is already past both, so the unread
  // byte does not disturb the skip.
  ASSERT_TRUE(dhnReadU8(&t.data, &first));
  EXPECT_EQ(first, 7);
  ASSERT_TRUE(dhnTagSkip(&c, &t));
  ASSERT_TRUE(dhnTagRead(&c, &t));
  EXPECT_EQ(t.id, 40);
  uint32_t v;
  ASSERT_TRUE(dhnVarUintRead(&t.data, &v));
  EXPECT_EQ(v, 42u);
  // A container whose end word is missing fails the skip.
  dhnBytes open;
  // The single end word closes the inner container 49, so the bytes run out while 48 is still
  // open.
  dhnTagWrite(&open, 48, true, 0, 0);
  dhnTagWrite(&open, 49, true, 0, 0);
  dhnEndWrite(&open);
  c = dhnCursorMake(open.data(), open.size());
  ASSERT_TRUE(dhnTagRead(&c, &t));
  EXPECT_FALSE(dhnTagSkip(&c, &t));
  EXPECT_NE(console.Console().find("Failed to read next tag while skipping tag"), std::string::npos);
}

// The index is read by hand first, to pin the layout independently of dhnFileParse, and then the
// same bytes go through the parser.
TEST(DhnTag, FileLayoutAndSections) {
  dhnFileImage image;
  std::memcpy(image.magic, "HN-HNS0301", 10);
  image.reserved = 0;
  image.sections.push_back({2, 1, "", {1, 2, 3}});
  image.sections.push_back({3, 1, "info", Bytes(5000, 9)});
  dhnBytes file;
  ASSERT_TRUE(dhnFileBuild(image, &file));
  dhnCursor c = dhnCursorMake(file.data(), file.size());
  ASSERT_TRUE(dhnSkip(&c, 10));
  uint32_t first, len0, len1;
  uint16_t count, reserved;
  uint8_t type, compressed;
  std::string name;
  dhnReadU32(&c, &first);
  dhnReadU16(&c, &count);
  dhnReadU16(&c, &reserved);
  EXPECT_EQ(count, 2);
  dhnReadU8(&c, &type);
  dhnReadU8(&c, &compressed);
  dhnStringRead(&c, &name);
  dhnReadU32(&c, &len0);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(compressed, 1);
  dhnReadU8(&c, &type);
  dhnReadU8(&c, &compressed);
  dhnStringRead(&c, &name);
  dhnReadU32(&c, &len1);
  EXPECT_EQ(name, "info");
  // The header takes 18 bytes (10 magic, 4 offset, 2 count, 2 reserved). The entries take 7 and 11
  // bytes, as the second carries the name "info", so the sections start at 36.
  EXPECT_EQ(first, c.pos) << "the first section follows the index";
  EXPECT_EQ(first + len0 + len1, file.size());
  EXPECT_EQ(file[first], 0x1F) << "each section is a gzip stream";
  dhnFileImage back;
  ASSERT_EQ(dhnFileParse(file.data(), file.size(), &back), 0);
  ASSERT_EQ(back.sections.size(), 2u);
  EXPECT_EQ(back.sections[0].bytes, image.sections[0].bytes);
  EXPECT_EQ(back.sections[1].bytes, image.sections[1].bytes);
  EXPECT_EQ(back.sections[1].name, "info");

  // Broken files: cut header, index past the end, a section past the end, a
  // section that does not inflate, and one that inflates beyond the cap.
  EXPECT_EQ(dhnFileParse(file.data(), 17, &back), -1);
  // A length of 24 holds the 18-byte header but ends inside the first index entry, which takes
  // bytes 18 to 24.
  EXPECT_EQ(dhnFileParse(file.data(), 24, &back), -2);
  EXPECT_EQ(dhnFileParse(file.data(), file.size() - 1, &back), -3);
  dhnBytes damaged = file;
  // A gzip header without optional fields takes 10 bytes, so this flips bits in the compressed
  // data behind it.
  damaged[first + 12] ^= 0xFF;
  EXPECT_EQ(dhnFileParse(damaged.data(), damaged.size(), &back), -3);
  // The file is whole here, but the second section inflates to 5000 bytes, more than the cap of
  // 4096.
  EXPECT_EQ(dhnFileParse(file.data(), file.size(), &back, 4096), -3);
}

TEST(DhnTag, SaveReplacesTheFileWhole) {
  TS_TempDir dir("qordhn");
  const std::string path = dir / "x.hng";
  // The second save is shorter than the first, so a byte left over from the old content would show
  // up in the comparison.
  ASSERT_TRUE(dhnFileSave(path.c_str(), {1, 2, 3}));
  ASSERT_TRUE(dhnFileSave(path.c_str(), {4, 5}));
  dhnBytes back;
  ASSERT_TRUE(dhnFileLoad(path.c_str(), &back));
  EXPECT_EQ(back, (Bytes{4, 5}));
  // The temporary file goes into the target's folder, so a missing folder makes the save fail.
  EXPECT_FALSE(dhnFileSave((dir / "missing/x.hng").c_str(), {1}));
  EXPECT_FALSE(dhnFileLoad((dir / "none.hng").c_str(), &back));
}

}  // namespace dhntag_test
