// Tests of file records, buffers, typed values, texts and line readers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "filetestutil.h"
#include "qor_common/files/osfile.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/ostext.h"

using filetest::ReadFileBytes;
using filetest::U16;
using filetest::WriteFileBytes;
using filetest::WriteFileText;
using Bytes = std::vector<uint8_t>;

namespace {

// Adds nothing to the base fixture, from which the tests take Record, OpenBytes and Path; it only
// gives them a suite name of their own.
class FileStreams : public filetest::TempDirTest {};

// Hand-written image of everything the writers produce, in order.
const Bytes kImage = {
    0xAB,                                            // WriteByte
    0x12, 0x34,                                      // WriteShortBE 0x1234
    0x34, 0x12,                                      // WriteShort (native LE)
    0x01, 0x02, 0x03, 0x04,                          // WriteLongBE
    0x04, 0x03, 0x02, 0x01,                          // WriteLong (native LE)
    0x3F, 0x80, 0x00, 0x00,                          // WriteFloat32BE 1.0
    0x3F, 0xF0, 0, 0, 0, 0, 0, 0,                    // WriteFloat64BE 1.0
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02,  // WriteLongPairBE -1, 2
    0x00, 0x01, 0xFF, 0xFE,                          // WriteShortsBE 1, -2
    0x7F, 0xFF, 0xFF, 0xFF,                          // WriteLongsBE INT32_MAX
    0xC0, 0x00, 0x00, 0x00,                          // WriteFloat32sBE -2.0
    0x3F, 0xE0, 0, 0, 0, 0, 0, 0,                    // WriteFloat64sBE 0.5
    0x02, 'a', 'b',                                  // WritePString "ab"
    0x02, 0x00, 0x41, 0x00, 0xE9,                    // WriteCountedTextW "Aé"
    0x01, 0x80,                                      // WriteCountedText narrow "€"
    0x00, 0x00, 0x00, 0x02, 0xE9, 0x80,              // WriteText narrow "é€"
    0x00, 0x00, 0x00, 0x01, 0x00, 0x5A,              // WriteText wide "Z"
    0x00, 0x00, 0x00, 0x00,                          // WriteText null
};

// The calls must stay in the order of kImage, since the image is compared as a whole. The function
// returns void because the ASSERT macros need that, and a failed one leaves only this helper, not
// the test that called it.
void WriteAll(FileRecord* f) {
  const int16_t shorts[] = {1, -2};
  const int32_t longs[] = {INT32_MAX};
  const int32_t pair[] = {-1, 2};
  const float floats[] = {-2.0f};
  const double doubles[] = {0.5};
  ASSERT_EQ(OS_WriteByte(f, 0xAB), 0);
  ASSERT_EQ(OS_WriteShortBE(0x1234, f), 0);
  ASSERT_EQ(OS_WriteShort(0x1234, f), 0);
  ASSERT_EQ(OS_WriteLongBE(f, 0x01020304), 0);
  ASSERT_EQ(OS_WriteLong(f, 0x01020304), 0);
  ASSERT_EQ(OS_WriteFloat32BE(f, 1.0f), 0);
  ASSERT_EQ(OS_WriteFloat64BE(f, 1.0), 0);
  ASSERT_EQ(OS_WriteLongPairBE(pair, f), 0);
  ASSERT_EQ(OS_WriteShortsBE(shorts, f, 2), 0);
  ASSERT_EQ(OS_WriteLongsBE(longs, f, 1), 0);
  ASSERT_EQ(OS_WriteFloat32sBE(floats, f, 1), 0);
  ASSERT_EQ(OS_WriteFloat64sBE(doubles, f, 1), 0);
  ASSERT_EQ(OS_WritePString(f, "ab"), 0);
  ASSERT_EQ(OS_WriteCountedTextW(f, u"A\u00E9"), 0);
  ASSERT_EQ(OS_WriteCountedText(f, u"\u20AC", false), 0);
  ASSERT_EQ(OS_WriteText(u"\u00E9\u20AC", f, false), 0);
  ASSERT_EQ(OS_WriteText(u"Z", f, true), 0);
  ASSERT_EQ(OS_WriteText(nullptr, f, true), 0);
}

TEST_F(FileStreams, WritersProduceTheByteImageUnbufferedAndThroughSmallBuffers) {
  // Size 0 means no buffer at all. The image is 79 bytes long, so it fits into 1024 at once but
  // overruns a 3-byte buffer again and again; all three files must still come out the same.
  for (int bufferSize : {0, 3, 1024}) {
    SCOPED_TRACE(bufferSize);
    FileRecord* f = Record("out" + std::to_string(bufferSize));
    ASSERT_EQ(OS_OpenFile(f, kFileOpenWrite, true), 0);
    // A 3-byte buffer flushes in the middle of most values.
    if (bufferSize > 0) {
      ASSERT_EQ(OS_StartFileBuffer(f, bufferSize, kFileBufferWrite), 0);
    }
    WriteAll(f);
    // Pending bytes are flushed, and the status checked, while the stream is still open. Ending
    // the buffer and closing the file come after that.
    ASSERT_EQ(OS_FlushFileBuffer(f), 0);
    OS_EndFileBuffer(f);
    ASSERT_EQ(OS_CloseFile(f), 0);
    EXPECT_EQ(ReadFileBytes(Path("out" + std::to_string(bufferSize))), kImage);
  }
}

// Read set-ups: unbuffered, chunks of 3 bytes (refills inside values), the
// whole file in memory.
enum class ReadSetup { kUnbuffered, kChunk3, kWhole };

// Called after the file is opened and before the first read. The mode is asserted so that a case
// cannot quietly run with another kind of buffering than the one it names.
void StartReading(FileRecord* f, ReadSetup setup, int64_t fileSize) {
  if (setup == ReadSetup::kChunk3) {
    ASSERT_EQ(OS_StartFileBuffer(f, 3, kFileBufferChunked), 0);
    // A file that fits into the first chunk is switched to whole-file mode, so chunked mode can be
    // expected only for more than 3 bytes.
    if (fileSize > 3) {
      ASSERT_EQ(f->mode, kFileChunked);
    }
  } else if (setup == ReadSetup::kWhole) {
    ASSERT_EQ(OS_StartFileBuffer(f, fileSize, kFileBufferWhole), 0);
    ASSERT_EQ(f->mode, kFileWholeFile);
  }
}

TEST_F(FileStreams, ReadersDecodeTheByteImageInEveryBufferMode) {
  Bytes image = kImage;
  // An 8-byte real in the old layout: 1.0 with its first and last byte
  // exchanged from machine (little-endian) order.
  const Bytes old = {0x3F, 0, 0, 0, 0, 0, 0xF0, 0x00};
  image.insert(image.end(), old.begin(), old.end());
  // Each set-up reads a file of its own, and every field is read in the order it was written. One
  // reader that takes too many or too few bytes therefore shifts all the values after it.
  for (ReadSetup setup : {ReadSetup::kUnbuffered, ReadSetup::kChunk3, ReadSetup::kWhole}) {
    SCOPED_TRACE(static_cast<int>(setup));
    FileRecord* f = OpenBytes("in" + std::to_string(static_cast<int>(setup)), image);
    StartReading(f, setup, static_cast<int64_t>(image.size()));
    uint8_t b = 0;
    int16_t s = 0;
    int32_t l = 0;
    float r = 0;
    double d = 0;
    EXPECT_EQ(OS_ReadBytes(f, &b, 1), 0);
    EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(OS_ReadShortBE(f, &s), 0);
    EXPECT_EQ(s, 0x1234);
    EXPECT_EQ(OS_ReadShortBE(f, &s), 0);
    // WriteShort stored 0x1234 in machine order as 34 12, so the big-endian reader sees 0x3412.
    // The expected value holds on a little-endian machine, as does the long below.
    EXPECT_EQ(s, 0x3412);
    EXPECT_EQ(OS_ReadLongBE(f, &l), 0);
    EXPECT_EQ(l, 0x01020304);
    EXPECT_EQ(OS_ReadLongBE(f, &l), 0);
    EXPECT_EQ(l, 0x04030201);
    EXPECT_EQ(OS_ReadFloat32BE(f, &r), 0);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(OS_ReadFloat64BE(f, &d), 0);
    EXPECT_EQ(d, 1.0);
    int32_t pair[2] = {};
    EXPECT_EQ(OS_ReadLongPairBE(pair, f), 0);
    EXPECT_EQ(pair[0], -1);
    EXPECT_EQ(pair[1], 2);
    int16_t shorts[2] = {};
    EXPECT_EQ(OS_ReadShortsBE(shorts, f, 2), 0);
    EXPECT_EQ(shorts[1], -2);
    EXPECT_EQ(OS_ReadLongsBE(&l, f, 1), 0);
    EXPECT_EQ(l, INT32_MAX);
    EXPECT_EQ(OS_ReadFloat32sBE(&r, f, 1), 0);
    EXPECT_EQ(r, -2.0f);
    EXPECT_EQ(OS_ReadFloat64sBE(&d, f, 1), 0);
    EXPECT_EQ(d, 0.5);
    // A length byte counts to 255 at most, so 256 chars hold the longest such string with its
    // terminator.
    char p[256];
    EXPECT_EQ(OS_ReadPString(f, p), 0);
    EXPECT_STREQ(p, "ab");
    char16_t w[256];
    EXPECT_EQ(OS_ReadCountedTextW(f, w, 256, 0), 0);
    EXPECT_EQ(std::u16string(w), u"A\u00E9");
    EXPECT_EQ(OS_ReadCountedText(f, w, 256, false, 0), 0);
    EXPECT_EQ(std::u16string(w), u"\u20AC");
    for (const std::u16string& want : {std::u16string(u"\u00E9\u20AC"), std::u16string(u"Z"),
                                       std::u16string()}) {
      Handle h = nullptr;
      // Only the first of the three texts was written narrow. The null text was written as a bare
      // count of 0, so it reads back as an empty wide text.
      bool wide = want != u"\u00E9\u20AC";
      EXPECT_EQ(OS_ReadTextHandle(f, &h, wide, 0), 0);
      ASSERT_NE(h, nullptr);
      // The handle holds two bytes per unit plus a two-byte terminator: 6 for the first text, 4
      // for "Z" and 2 for the empty one. The caller owns it and disposes of it.
      EXPECT_EQ(SL_GetHandleSize(h), static_cast<int32_t>(2 * want.size() + 2));
      EXPECT_EQ(std::u16string(static_cast<char16_t*>(SL_HandleData(h))), want);
      SL_DisposeHandle(h);
    }
    EXPECT_EQ(OS_ReadFloat64OldBE(f, &d), 0);
    EXPECT_EQ(d, 1.0);
    // Nothing may be left over: this read fails only if the readers before it consumed exactly the
    // whole image.
    EXPECT_EQ(OS_ReadBytes(f, &b, 1), kErrEndOfData);
  }
}

TEST_F(FileStreams, ReadsPastTheEndStopAtTheFileAndReportEndOfData) {
  for (ReadSetup setup : {ReadSetup::kUnbuffered, ReadSetup::kChunk3, ReadSetup::kWhole}) {
    SCOPED_TRACE(static_cast<int>(setup));
    FileRecord* f = OpenBytes("t" + std::to_string(static_cast<int>(setup)),
                              {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    StartReading(f, setup, 10);
    uint8_t buf[12];
    // The fill value differs from all the file's bytes, so a store past the tenth byte would show.
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(OS_ReadBytes(f, buf, 12), kErrEndOfData);
    EXPECT_EQ(buf[9], 10);
    EXPECT_EQ(buf[10], 0xEE);  // nothing stored beyond the file
    EXPECT_EQ(buf[11], 0xEE);
    EXPECT_EQ(OS_ReadBytes(f, buf, 1), kErrEndOfData);

    // An array stops at the value the end cuts off; the ones before it stay.
    ASSERT_TRUE(OS_RewindFile(f));
    int16_t shorts[6] = {};
    // Ten bytes hold five shorts, so the sixth cannot be read. The fifth, made of the bytes 9 and
    // 10, must still arrive as 0x090A.
    EXPECT_EQ(OS_ReadShortsBE(shorts, f, 6), kErrEndOfData);
    EXPECT_EQ(shorts[4], 0x090A);

    // A single value the end cuts off: end of data, also for the reads after.
    ASSERT_EQ(OS_SetFilePos(f, 7, kFilePosFromStart), 0);
    int32_t l = 0;
    // From position 7 only 3 of the 4 bytes needed are left.
    EXPECT_EQ(OS_ReadLongBE(f, &l), kErrEndOfData);
    double d = 0;
    EXPECT_EQ(OS_ReadFloat64BE(f, &d), kErrEndOfData);
    // The missing output pointer is reported even though the data has also run out, so the bad
    // argument takes precedence over the end of data.
    EXPECT_EQ(OS_ReadLongBE(f, nullptr), kErrBadArg);
  }
  EXPECT_EQ(OS_ReadLongBE(nullptr, nullptr), kErrBadArg);
  int16_t s = 0;
  EXPECT_EQ(OS_ReadShortBE(nullptr, &s), kErrBadArg);
}

// A record over bytes in memory reads, positions and stops at their end
// without any file or stream behind it, and frees them when its buffer ends.
TEST(MemoryBuffer, ReadsBytesHeldInMemoryAsTheFile) {
  FileRecord rec{};
  // A null path gives a record that names no file; the data comes from the handle alone.
  OS_InitFileRecord(nullptr, &rec);
  Handle bytes = nullptr;
  ASSERT_EQ(SL_NewHandle(6, &bytes, true), kNoErr);
  const uint8_t image[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  std::memcpy(SL_HandleData(bytes), image, 6);
  // On success the record takes over the handle, so the test never disposes of it. The second
  // handle is refused below and stays with the test, which must free it.
  ASSERT_EQ(OS_StartMemoryBuffer(&rec, bytes), kNoErr);
  Handle second = nullptr;
  ASSERT_EQ(SL_NewHandle(2, &second, true), kNoErr);
  EXPECT_EQ(OS_StartMemoryBuffer(&rec, second), kErrMemory);  // one buffer at a time
  SL_DisposeHandle(second);

  int32_t v = 0;
  ASSERT_EQ(OS_ReadLongBE(&rec, &v), kNoErr);
  EXPECT_EQ(static_cast<uint32_t>(v), 0x12345678u);
  int64_t left = 0;
  ASSERT_EQ(OS_GetBytesLeft(&rec, &left), kNoErr);
  // Six bytes less the four of the long leave two, too few for the next long.
  EXPECT_EQ(left, 2);
  EXPECT_EQ(OS_ReadLongBE(&rec, &v), kErrEndOfData);
  EXPECT_EQ(OS_SetFilePos(&rec, 7, kFilePosFromStart), kErrEndOfData);
  ASSERT_EQ(OS_SetFilePos(&rec, 4, kFilePosFromStart), kNoErr);
  int16_t s = 0;
  ASSERT_EQ(OS_ReadShortBE(&rec, &s), kNoErr);
  // 0x9ABC is negative as an int16_t, so both sides are compared as unsigned values.
  EXPECT_EQ(static_cast<uint16_t>(s), 0x9ABCu);
  EXPECT_EQ(OS_EndFileBuffer(&rec), kNoErr);
  EXPECT_EQ(OS_StartMemoryBuffer(&rec, nullptr), kErrBadArg);
}

TEST_F(FileStreams, CountsReadFromTheFileAreCheckedBeforeAllocating) {
  // Taken before the loop, so that a handle left behind by any failing read shows up as a
  // difference.
  const int32_t handlesBefore = SL_CountHandlesInUse();
  // Each case claims more text than the file holds. For example, a count of 3 wide units needs 6
  // bytes where only 4 follow, and that must be noticed before memory is asked for.
  struct Case {
    Bytes bytes;
    bool wide;
  } cases[] = {
      {{0x7F, 0xFF, 0xFF, 0xFF, 'a', 'b'}, false},  // 2 GiB of narrow text claimed
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 'a'}, true},     // 2n + 2 overflows 32 bits
      {{0x00, 0x00, 0x00, 0x03, 0, 'a', 0, 'b'}, true},  // one unit short
      {{0x00, 0x00, 0x00}, false},                   // the count itself is cut
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    FileRecord* f = OpenBytes("h" + std::to_string(i++), c.bytes);
    // A junk value that is not null, so the check below proves that the failing read itself
    // cleared the output. It is never used as a handle.
    Handle h = reinterpret_cast<Handle>(1);
    EXPECT_EQ(OS_ReadTextHandle(f, &h, c.wide, 0), kErrEndOfData);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(SL_CountHandlesInUse(), handlesBefore);
  }

  // Cut short texts of the other forms stay terminated within the file's bytes.
  FileRecord* p = OpenBytes("p", {10, 'a', 'b', 'c'});
  char text[256];
  // Filled with a visible character, so the terminator after "abc" can only come from the read.
  // The length byte promises 10 characters and 3 are there.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(OS_ReadPString(p, text), kErrEndOfData);
  EXPECT_STREQ(text, "abc");
}

TEST_F(FileStreams, TextHandlesAndCountedTextsFollowTheirByteOrderAndCapacity) {
  // Count 0 gives an empty text of 2 bytes.
  FileRecord* f = OpenBytes("zero", {0, 0, 0, 0});
  Handle h = nullptr;
  ASSERT_EQ(OS_ReadTextHandle(f, &h, true, 0), 0);
  EXPECT_EQ(SL_GetHandleSize(h), 2);
  EXPECT_EQ(static_cast<char16_t*>(SL_HandleData(h))[0], 0);
  SL_DisposeHandle(h);

  // Units stored in machine order of either byte order are repaired.
  for (const Bytes& units : {Bytes{0x41, 0, 0x42, 0}, Bytes{0, 0x41, 0, 0x42}}) {
    // The count in front stays big-endian; only the order of the units after it varies.
    Bytes bytes = {0, 0, 0, 2};
    bytes.insert(bytes.end(), units.begin(), units.end());
    // The first unit byte, 65 or 0, goes into the name, so the two passes use separate files.
    FileRecord* m = OpenBytes("m" + std::to_string(units[0]), bytes);
    ASSERT_EQ(OS_ReadTextHandle(m, &h, true, kTextMachineOrder), 0);
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(SL_HandleData(h))), u"AB");
    SL_DisposeHandle(h);
  }

  // A counted text longer than the capacity keeps capacity - 1 units, and the
  // rest is skipped so the next field is read from the right place.
  FileRecord* c = OpenBytes("cap", {5, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0x77});
  // Room for two units and a terminator. Of the five stored units "ab" is kept, and the other
  // three, 6 bytes, must be skipped to reach 0x77.
  char16_t w[3];
  ASSERT_EQ(OS_ReadCountedTextW(c, w, 3, 0), 0);
  EXPECT_EQ(std::u16string(w), u"ab");
  uint8_t next = 0;
  ASSERT_EQ(OS_ReadBytes(c, &next, 1), 0);
  EXPECT_EQ(next, 0x77);
}

TEST_F(FileStreams, TooLongTextsAreRefusedAndWriteNothing) {
  FileRecord* f = Record("long");
  ASSERT_EQ(OS_OpenFile(f, kFileOpenWrite, true), 0);
  // One length byte can express 255 but not 256, so these two strings lie on either side of the
  // limit.
  std::string s255(255, 'x'), s256(256, 'x');
  std::u16string w256(256, u'x');
  EXPECT_EQ(OS_WritePString(f, s256.c_str()), kErrRefused);
  EXPECT_EQ(OS_WriteCountedTextW(f, w256.c_str()), kErrRefused);
  EXPECT_EQ(OS_WriteCountedText(f, w256.c_str(), false), kErrRefused);
  EXPECT_EQ(OS_WriteLine(std::string(1024, 'y').c_str(), f), kErrRefused);
  int32_t size = -1;
  ASSERT_EQ(OS_GetFileSize(f, &size), 0);
  // Still empty after four refusals: the length must be checked before anything goes out, or a
  // stray count byte would be left in the file.
  EXPECT_EQ(size, 0);
  EXPECT_EQ(OS_WritePString(f, s255.c_str()), 0);
  ASSERT_EQ(OS_GetFileSize(f, &size), 0);
  // One length byte and 255 characters.
  EXPECT_EQ(size, 256);
}

// The expected bytes are those of a little-endian machine. In the mixed cases one unit looks
// little-endian and the other does not, and the flag decides whether such text is swapped or kept.
TEST(FixTextByteOrder, ClassifiesLittleBigAndMixedText) {
  struct Case {
    Bytes in;
    int32_t flags;
    Bytes out;
  } cases[] = {
      {{0x00, 0x41, 0x00, 0x42}, 0, {0x41, 0x00, 0x42, 0x00}},  // big: swapped
      {{0x41, 0x00, 0x42, 0x00}, 0, {0x41, 0x00, 0x42, 0x00}},  // little: kept
      {{0x41, 0x00, 0x00, 0x42}, 0, {0x00, 0x41, 0x42, 0x00}},  // mixed: swapped
      {{0x41, 0x00, 0x00, 0x42}, kTextNativeIfMixed, {0x41, 0x00, 0x00, 0x42}},
      {{0x41, 0x00, 0x00, 0x00}, 0, {0x00, 0x41, 0x00, 0x00}},  // a zero unit is mixed
  };
  for (const Case& c : cases) {
    char16_t units[2];
    // Bytes are copied in and out with memcpy, which avoids reading a byte vector through a
    // char16_t pointer.
    std::memcpy(units, c.in.data(), 4);
    OS_FixTextByteOrder(units, 2, c.flags);
    Bytes got(4);
    std::memcpy(got.data(), units, 4);
    EXPECT_EQ(got, c.out);
  }
}

TEST_F(FileStreams, BufferSetUpFollowsSizeModeAndFileLength) {
  // A whole-file buffer of exactly the file.
  FileRecord* a = OpenBytes("ten", Bytes(10, 7));
  ASSERT_EQ(OS_StartFileBuffer(a, 10, kFileBufferWhole), 0);
  EXPECT_EQ(a->mode, kFileWholeFile);
  EXPECT_EQ(SL_GetHandleSize(a->buffer), 10);
  // A record holds one buffer at a time; the old one has to be ended before another can be
  // started.
  EXPECT_EQ(OS_StartFileBuffer(a, 10, kFileBufferWhole), kErrMemory);  // already has one

  // Chunked with size 0: a 1,024-byte chunk, and the short first read makes
  // it a whole-file buffer. Rewinding must not expose the buffer's unused tail.
  FileRecord* b = OpenBytes("ten2", Bytes(10, 7));
  ASSERT_EQ(OS_StartFileBuffer(b, 0, kFileBufferChunked), 0);
  EXPECT_EQ(SL_GetHandleSize(b->buffer), 1024);
  EXPECT_EQ(b->mode, kFileWholeFile);
  // The handle has 1,024 bytes, but valid says that only 10 of them are data. Reads have to stop
  // at valid, not at the handle's size, which the 12-byte read after the rewind checks.
  EXPECT_EQ(b->valid, 10);
  uint8_t buf[12];
  EXPECT_EQ(OS_ReadBytes(b, buf, 10), 0);
  ASSERT_TRUE(OS_RewindFile(b));
  EXPECT_EQ(OS_ReadBytes(b, buf, 12), kErrEndOfData);

  // A 150 MB file (sparse, so no disk is spent): unbuffered without the
  // large flag, a 100 MiB chunk with it.
  std::string big = Path("big");
  WriteFileBytes(big, {});
  // Extends the empty file to its length without writing data, so the reads and positions below
  // see a large file at little cost.
  ASSERT_EQ(truncate(big.c_str(), 150000000), 0);
  FileRecord* c = Record("big");
  ASSERT_EQ(OS_OpenFile(c, kFileOpenRead, false), 0);
  // Success does not mean that a buffer exists: without the large flag the call returns 0 and
  // leaves the record unbuffered. That is also why the second call is not refused as a duplicate.
  EXPECT_EQ(OS_StartFileBuffer(c, 150000000, kFileBufferChunked), 0);
  EXPECT_EQ(c->buffer, nullptr);
  ASSERT_EQ(OS_StartFileBuffer(c, 150000000, kFileBufferChunked | kFileBufferLarge), 0);
  EXPECT_EQ(c->mode, kFileChunked);
  EXPECT_EQ(c->chunk, kFileBufferLimit);
  int32_t pos = -1;
  ASSERT_EQ(OS_SetFilePos(c, 10, kFilePosBeforeEnd), 0);
  ASSERT_EQ(OS_GetFilePos(c, &pos), 0);
  // The logical position, 149,999,990, must be right although the file is longer than the chunk
  // and the buffer covers only part of it.
  EXPECT_EQ(pos, 150000000 - 10);
}

// Kept at file level because the allocator's hook is a plain function pointer, which cannot carry
// state of its own.
const SL_Allocator* g_realAllocator = nullptr;
void* RefuseLarge(size_t bytes) { return bytes > 50000 ? nullptr : g_realAllocator->alloc(bytes); }

TEST_F(FileStreams, AFailedBufferAllocationBacksOffToSmallerChunks) {
  FileRecord* f = Record("w");
  ASSERT_EQ(OS_OpenFile(f, kFileOpenWrite, true), 0);
  static SL_Allocator refusing;
  // Setting an allocator returns the one in force, so the current one is fetched by setting null
  // and is put back at once.
  g_realAllocator = SL_SetAllocator(nullptr);
  SL_SetAllocator(g_realAllocator);
  // The whole structure is copied and only alloc replaced, so memory is still released by the
  // functions that belong to the real allocator.
  refusing = *g_realAllocator;
  refusing.alloc = RefuseLarge;
  SL_SetAllocator(&refusing);
  // From here until the real allocator is back nothing is asserted. An early return would leave
  // the refusing allocator in place for later tests, so the results are stored first and checked
  // afterwards.
  int status = OS_StartFileBuffer(f, 100000, kFileBufferWrite);
  int32_t capacity = f->valid;
  OS_EndFileBuffer(f);
  SL_SetAllocator(g_realAllocator);
  EXPECT_EQ(status, 0);
  // Each refusal reduces the size to 70 percent, and 49,000 is the first that is not above the
  // 50,000 limit. For a write buffer, valid holds the capacity.
  EXPECT_EQ(capacity, 49000);  // 100,000 -> 70,000 -> 49,000
}

TEST_F(FileStreams, LogicalPositionsInEveryBufferMode) {
  Bytes bytes(2000);
  // Multiplying by 7 modulo 256 repeats a value only every 256 bytes, so reading from a slightly
  // wrong position gives a wrong byte.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  for (ReadSetup setup : {ReadSetup::kUnbuffered, ReadSetup::kChunk3, ReadSetup::kWhole}) {
    SCOPED_TRACE(static_cast<int>(setup));
    FileRecord* f = OpenBytes("pos" + std::to_string(static_cast<int>(setup)), bytes);
    StartReading(f, setup, 2000);
    uint8_t b = 0;
    int32_t pos = -1;
    ASSERT_EQ(OS_SetFilePos(f, 769, kFilePosBeforeEnd), 0);
    ASSERT_EQ(OS_ReadBytes(f, &b, 1), 0);
    EXPECT_EQ(b, bytes[2000 - 769]);
    // The one-byte read moved the position from 1231 to 1232, and two back from there is 1230. The
    // step counts from what the caller has read, not from where the stream stands after filling a
    // buffer.
    ASSERT_EQ(OS_SetFilePos(f, -2, kFilePosRelative), 0);
    ASSERT_EQ(OS_GetFilePos(f, &pos), 0);
    EXPECT_EQ(pos, 2000 - 769 - 1);
    ASSERT_EQ(OS_ReadBytesAt(5, f, &b, 1), 0);
    EXPECT_EQ(b, bytes[5]);
    ASSERT_EQ(OS_GetFilePos(f, &pos), 0);
    // The read at an offset does not restore the old position; it goes on behind the byte read, at
    // 6, which leaves 1994 of the 2000 bytes.
    EXPECT_EQ(pos, 6);
    int64_t left = 0;
    ASSERT_EQ(OS_GetBytesLeft(f, &left), 0);
    EXPECT_EQ(left, 1994);
  }
  // In memory, positions outside the data are clamped and reported.
  FileRecord* w = OpenBytes("whole", bytes);
  StartReading(w, ReadSetup::kWhole, 2000);
  int32_t pos = -1;
  // The error does not leave the position where it was: too far lands on the end, 2000, and a
  // negative one on 0. The two directions have different error codes.
  EXPECT_EQ(OS_SetFilePos(w, 2001, kFilePosFromStart), kErrEndOfData);
  ASSERT_EQ(OS_GetFilePos(w, &pos), 0);
  EXPECT_EQ(pos, 2000);
  EXPECT_EQ(OS_SetFilePos(w, -1, kFilePosFromStart), kErrBadPosition);
  ASSERT_EQ(OS_GetFilePos(w, &pos), 0);
  EXPECT_EQ(pos, 0);
}

TEST_F(FileStreams, WritesAtAnOffsetAndTruncationThroughTheWriteBuffer) {
  FileRecord* f = Record("w");
  ASSERT_EQ(OS_OpenFile(f, kFileOpenReadWrite, true), 0);
  ASSERT_EQ(OS_StartFileBuffer(f, 64, kFileBufferWrite), 0);
  // A length of -1 takes the length from the terminated text, here 5 bytes.
  ASSERT_EQ(OS_WriteBytes(f, "hello", -1), 0);
  int32_t pos = -1;
  ASSERT_EQ(OS_GetFilePos(f, &pos), 0);
  // The position counts the bytes still waiting in the buffer as already written.
  EXPECT_EQ(pos, 5);
  // Overwrites one byte at offset 0 while "hello" may still be pending. The final "Jello" shows
  // that both writes reached the file in the right order.
  ASSERT_EQ(OS_WriteBytesAt(f, "J", 1, 0), 0);
  ASSERT_EQ(OS_FlushFileBuffer(f), 0);
  OS_EndFileBuffer(f);
  ASSERT_EQ(OS_CloseFile(f), 0);
  EXPECT_EQ(ReadFileBytes(Path("w")), (Bytes{'J', 'e', 'l', 'l', 'o'}));

  // Cutting an open file to length 0 drops its bytes (pending ones too), and
  // the next write lands at the start instead of leaving a hole.
  ASSERT_EQ(OS_OpenFile(f, kFileOpenReadWrite, false), 0);
  ASSERT_EQ(OS_WriteBytes(f, "0123456789", 10), 0);
  // Started after the ten digits went out unbuffered, so the cut below meets bytes of both kinds:
  // written ones and pending ones.
  ASSERT_EQ(OS_StartFileBuffer(f, 64, kFileBufferWrite), 0);
  ASSERT_EQ(OS_WriteBytes(f, "more", 4), 0);
  ASSERT_EQ(OS_SetFileLength(f, 0), 0);
  ASSERT_EQ(OS_WriteBytes(f, "ab", 2), 0);
  ASSERT_EQ(OS_FlushFileBuffer(f), 0);
  OS_EndFileBuffer(f);
  ASSERT_EQ(OS_CloseFile(f), 0);
  // Had the position stayed behind the old bytes, the file would now begin with a run of zeros
  // before "ab".
  EXPECT_EQ(ReadFileBytes(Path("w")), (Bytes{'a', 'b'}));
}

TEST_F(FileStreams, WriteLineEndsWithTheCurrentLineEnd) {
  FileRecord* f = Record("lines");
  ASSERT_EQ(OS_OpenFile(f, kFileOpenWrite, true), 0);
  // The line-end mode is shared state outside the record, so it is saved here and put back for
  // other tests. The change between the two writes shows that each line uses the mode in force at
  // that moment.
  const int16_t before = STR_GetLineEndMode();
  ASSERT_EQ(STR_SetLineEndMode(kLineEndCRLF), 0);
  EXPECT_EQ(OS_WriteLine("a", f), 0);
  ASSERT_EQ(STR_SetLineEndMode(kLineEndLF), 0);
  EXPECT_EQ(OS_WriteLine("b", f), 0);
  STR_SetLineEndMode(before);
  ASSERT_EQ(OS_CloseFile(f), 0);
  EXPECT_EQ(ReadFileBytes(Path("lines")), (Bytes{'a', '\r', '\n', 'b', '\n'}));
}

TEST_F(FileStreams, OpenModesAndMissingStreams) {
  FileRecord* f = Record("missing");
  // With the create argument false a missing file is an error, and the code depends on the mode:
  // reading and writing report different ones. Append with true then creates the file.
  EXPECT_EQ(OS_OpenFile(f, kFileOpenRead, false), kErrOpenAccess);
  EXPECT_EQ(OS_OpenFile(f, kFileOpenWrite, false), kErrExists);
  EXPECT_FALSE(OS_FileExists(f));
  EXPECT_EQ(OS_OpenFile(f, kFileOpenAppend, true), 0);
  EXPECT_TRUE(OS_FileExists(f));
  ASSERT_EQ(OS_CloseFile(f), 0);

  // A folder is not a file, although stdio would open it for reading.
  FileRecord* d = Record("");
  EXPECT_FALSE(OS_FileExists(d));
  EXPECT_EQ(OS_OpenFile(d, kFileOpenRead, false), kErrOpenAccess);

  // Without a stream a read reads nothing and says so; the raw form reports
  // a count of 0.
  uint8_t b = 0;
  // Starts at 1, so the 0 checked below must have been stored by the call.
  int32_t count = 1;
  EXPECT_EQ(OS_ReadBytes(f, &b, 1), kErrBadArg);
  EXPECT_EQ(OS_WriteBytes(f, &b, 1), kErrBadArg);
  // The raw read returns 0 even without a stream, so a caller learns from the count alone that
  // nothing was read. The checked read above returns an error instead.
  EXPECT_EQ(OS_ReadFileRaw(f, &count, &b), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(OS_SeekFileRaw(f, kSeekFromStart, 0), kErrBadPosition);
}

// Named pipes, sockets and devices are refused in every mode, at once and
// unread: a pipe without a writer would otherwise hold the open forever, and
// a writer's truncating open must not reach a device. The kind is reported.
TEST_F(FileStreams, OnlyRegularFilesOpenAndNothingWaits) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a short fixed array. The path must be strictly shorter, to leave room for the
  // terminator that strcpy adds; a long temporary folder name fails here.
  ASSERT_LT(Path("sock").size(), sizeof(addr.sun_path));
  std::strcpy(addr.sun_path, Path("sock").c_str());
  // Binding is what creates the socket's entry in the folder; nothing needs to listen on it.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  WriteFileBytes(Path("plain"), {1, 2, 3});
  struct Case {
    std::u16string path;
    OSPathKind kind;
  } cases[] = {{U16(Path("pipe")), kPathPipe},
               {U16(Path("sock")), kPathSocket},
               {u"/dev/null", kPathDevice},
               {U16(Path("")), kPathFolder},
               {U16(Path("plain")), kPathFile},
               {U16(Path("none")), kPathMissing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(OS_GetPathKind(c.path.c_str()), c.kind);
    FileRecord* f = nullptr;
    ASSERT_EQ(OS_NewFileRecord(&f, c.path.c_str()), 0);
    // A single flag drives the expectations: only the plain file exists, opens for reading, yields
    // a descriptor and has a size. The others are refused by each of these calls.
    const bool regular = c.kind == kPathFile;
    EXPECT_EQ(OS_FileExists(f), regular);
    EXPECT_EQ(OS_OpenFile(f, kFileOpenRead, false), regular ? 0 : kErrOpenAccess);
    OS_CloseFile(f);
    const int fd = OS_OpenReadDescriptor(c.path.c_str());
    EXPECT_EQ(fd >= 0, regular);
    // The caller owns a valid descriptor and closes it; a refused path gives a negative value.
    if (fd >= 0) close(fd);
    int32_t size = 0;
    EXPECT_EQ(OS_GetFileSizeOf(f, &size), regular ? 0 : kErrOpenAccess);
    // The plain file is left out because it would open. The missing path is left out because
    // append with create would make a new file there, and a plain write reports another code for
    // it.
    if (c.kind != kPathMissing && !regular) {
      EXPECT_EQ(OS_OpenFile(f, kFileOpenWrite, false), kErrOpen);
      EXPECT_EQ(OS_OpenFile(f, kFileOpenAppend, true), kErrOpen);
    }
    OS_DisposeFileRecord(f);
  }
  close(sock);
  EXPECT_EQ(std::u16string(OS_PathKindName(kPathPipe)), u"named pipe");
}

// ---- line readers -------------------------------------------------------------

enum class Reader { kLine, kLineMax };
// What one call must deliver. The text is checked whatever the status, since a last line without a
// line end can arrive together with -14.
struct Line {
  std::string text;
  int status;
};
struct LineCase {
  const char* name;
  std::string input;
  Reader reader;
  int32_t capacity;
  // Buffered and unbuffered runs need separate entries because their results can differ: for "x",
  // OS_ReadLineMax returns 0 when buffered and -14 when unbuffered.
  bool buffered;  // the set-ups the case runs in: buffered (chunk of 3, whole) or unbuffered
  std::vector<Line> lines;
};

TEST_F(FileStreams, NarrowLineReadersSplitLinesAsTheTableSays) {
  const std::string longLine(3000, 'a');
  // At capacity 4, OS_ReadLine cuts "abcdefg" to "abc" and drops the rest of the line, so "xy"
  // comes next. OS_ReadLineMax hands out the same line as "abc", "def" and "g". A piece that
  // exactly fills the buffer takes the line end with it, or an empty line would follow.
  const LineCase cases[] = {
      {"crlf", "a\r\n\r\nb", Reader::kLine, 64, false, {{"a", 0}, {"", 0}, {"b", -14}}},
      {"crlf buffered", "a\r\n\r\nb", Reader::kLine, 64, true, {{"a", 0}, {"", 0}, {"b", -14}}},
      {"lf lf", "a\n\nb", Reader::kLine, 64, true, {{"a", 0}, {"", 0}, {"b", -14}}},
      {"lf cr is one end", "a\n\rb\r", Reader::kLine, 64, true, {{"a", 0}, {"b", 0}, {"", -14}}},
      {"cr cr is two", "a\r\rb", Reader::kLine, 64, false, {{"a", 0}, {"", 0}, {"b", -14}}},
      {"zero ends the data", "ab\0cd\n", Reader::kLine, 64, true, {{"ab", -14}, {"", -14}}},
      {"cut to capacity", "abcdefg\nxy", Reader::kLine, 4, true, {{"abc", 0}, {"xy", -14}}},
      {"max: last line buffered", "x", Reader::kLineMax, kLineMaxBuffer, true,
       {{"x", 0}, {"", -14}}},
      {"max: last line unbuffered", "x", Reader::kLineMax, kLineMaxBuffer, false,
       {{"x", -14}}},
      {"max: pieces", "abcdefg\nxy", Reader::kLineMax, 4, true,
       {{"abc", 0}, {"def", 0}, {"g", 0}, {"xy", 0}, {"", -14}}},
      {"max: full piece takes its line end", "abc\r\ndef\n", Reader::kLineMax, 4, true,
       {{"abc", 0}, {"def", 0}, {"", -14}}},
      {"max: 2,048 pieces", longLine + "\nb", Reader::kLineMax, kLineMaxBuffer, true,
       {{std::string(2048, 'a'), 0}, {std::string(952, 'a'), 0}, {"b", 0}}},
  };
  int file = 0;
  for (const LineCase& c : cases) {
    std::vector<ReadSetup> setups;
    if (c.buffered) setups = {ReadSetup::kChunk3, ReadSetup::kWhole};
    else setups = {ReadSetup::kUnbuffered};
    for (ReadSetup setup : setups) {
      SCOPED_TRACE(std::string(c.name) + " setup " + std::to_string(static_cast<int>(setup)));
      // A running number gives every case and set-up a file of its own.
      FileRecord* f = OpenBytes("l" + std::to_string(file++), Bytes(c.input.begin(), c.input.end()));
      StartReading(f, setup, static_cast<int64_t>(c.input.size()));
      // Eight extra characters lie behind the capacity. The first of them is checked after every
      // read, so a terminator written one place too far is caught.
      std::vector<char> buffer(static_cast<size_t>(c.capacity) + 8, '#');
      for (const Line& want : c.lines) {
        int status = c.reader == Reader::kLine
                         ? OS_ReadLine(buffer.data(), f, c.capacity)
                         : OS_ReadLineMax(buffer.data(), f, c.capacity);
        EXPECT_EQ(status, want.status);
        EXPECT_EQ(std::string(buffer.data()), want.text);
        EXPECT_EQ(buffer[static_cast<size_t>(c.capacity)], '#');  // never past the capacity
      }
    }
  }
}

TEST_F(FileStreams, Utf16LinesInEitherByteOrder) {
  // "a" CR LF "b" LF "c" big-endian, as a file with the mark FE FF would hold.
  const Bytes big = {0, 'a', 0, '\r', 0, '\n', 0, 'b', 0, '\n', 0, 'c'};
  // Built by swapping each pair of the big-endian bytes, so both files hold the same text and must
  // give the same lines.
  Bytes little(big.size());
  for (size_t i = 0; i < big.size(); i += 2) {
    little[i] = big[i + 1];
    little[i + 1] = big[i];
  }
  // The mark tells whether the file's order matches the machine's, not which order it is. On a
  // little-endian machine the big-endian file is therefore the swapped one.
  const bool machineIsLittle = std::endian::native == std::endian::little;
  struct {
    const Bytes& bytes;
    char16_t mark;
  } orders[] = {
      {big, machineIsLittle ? kByteOrderSwapped : kByteOrderNative},
      {little, machineIsLittle ? kByteOrderNative : kByteOrderSwapped},
  };
  int file = 0;
  for (const auto& order : orders) {
    // Units are two bytes long, so with a chunk of 3 some of them are split between two refills.
    for (ReadSetup setup : {ReadSetup::kChunk3, ReadSetup::kWhole}) {
      FileRecord* f = OpenBytes("w" + std::to_string(file++), order.bytes);
      StartReading(f, setup, static_cast<int64_t>(order.bytes.size()));
      char16_t line[kLineMaxBuffer];
      // CR LF counts as one line end, so no empty line comes between "a" and "b". The last line
      // has no line end and is still returned with status 0; only the next call reports the end.
      for (const char16_t* want : {u"a", u"b", u"c"}) {
        EXPECT_EQ(OS_ReadLineW(f, line, order.mark), 0);
        EXPECT_EQ(std::u16string(line), want);
      }
      EXPECT_EQ(OS_ReadLineW(f, line, order.mark), kErrEndOfData);
    }
  }
}

}  // namespace
