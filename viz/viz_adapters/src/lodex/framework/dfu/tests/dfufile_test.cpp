// Framework files on generated plain, gzip and sectioned files.
#include <gtest/gtest.h>

#include <langinfo.h>
#include <sys/stat.h>
#include <locale.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dfu/dfufile.h"
#include "viz/viz_adapters/src/lodex/framework/dfu/tests/dfugzip.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"

namespace dfufile_test {

// Makes n bytes that do not simply repeat every 256. i * 7 alone has that period, and i / 251
// shifts it by one every 251 bytes: byte 0 is 0, while byte 256 is 1792 + 1 = 1793, kept as 1. A
// read that lands 256 bytes off therefore fails the comparison.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// The ASSERT leaves only this helper, not the calling test, which goes on to its next step even
// when the file could not be made.
void WriteBytes(const std::string& path, const std::string& data) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

// Makes a zlib stream: a two-byte header, the deflate data and a four-byte Adler-32 check, with no
// gzip magic. compressBound gives the worst-case size; compress2 then sets n to the real one, and
// the string is cut to it.
std::string Zlib(const std::string& data) {
  uLongf n = compressBound(data.size());
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
            data.size(), 6);
  out.resize(n);
  return out;
}

// Reads from the current position until dfuFileGetc gives a negative value, so the end and a
// failed read look alike here and callers compare the contents. Bytes from 0x80 up must arrive as
// 128 to 255, or the binary patterns would stop early.
std::string ReadAll(dfuFile* f) {
  std::string out;
  for (int c; (c = dfuFileGetc(f)) >= 0;) out += static_cast<char>(c);
  return out;
}

// gtest builds a new fixture for each test, so the tests can reuse names such as z.bin without
// meeting each other's files.
class DfuFile : public ::testing::Test {
 protected:
  DpgCapture cap;
  TS_TempDir dir{"dfu"};
};

TEST_F(DfuFile, GzipIsFoundByItsMagicAndPlainBytesReadPlainly) {
  std::string data = Pattern(30000);
  WriteBytes(dir / "z.bin", DfuGzip(data));
  WriteBytes(dir / "p.bin", data);
  for (const char* name : {"z.bin", "p.bin"}) {
    SCOPED_TRACE(name);
    dfuFile* f = dfuFileReadOpen((dir / name).c_str(), nullptr, 0);
    ASSERT_NE(nullptr, f);
    // No flag asked for decompression, so the bit can only come from looking at the file's first
    // bytes.
    EXPECT_EQ(std::string(name) == "z.bin", (f->flags & DFU_COMPRESSED) != 0);
    char head[5] = {};
    EXPECT_EQ(0, dfuFileRead(f, 0, 4, head));  // nothing asked, nothing read
    EXPECT_EQ(0, dfuFileRead(f, 1, 4, head));
    EXPECT_EQ(data.substr(0, 4), std::string(head, 4));
    // Short skips read, long ones seek; both land on the same byte.
    ASSERT_EQ(0, dfuFileSkip(f, 100));
    ASSERT_EQ(0, dfuFileSkip(f, 1000));
    // The position counts uncompressed bytes in both files: 4 read, then 100 and 1000 skipped,
    // gives 1104.
    EXPECT_EQ(1104, dfuFileTell(f));
    EXPECT_EQ(data.substr(1104), ReadAll(f));
    EXPECT_EQ(-1, dfuFileRead(f, 1, 1, head));
    EXPECT_EQ(0, dfuFileClose(f));
  }
  EXPECT_EQ(nullptr, dfuFileReadOpen((dir / "missing").c_str(), nullptr, 0));
  EXPECT_EQ(nullptr, dfuFileOpen(nullptr, nullptr, DFU_READ));
  EXPECT_EQ(-1, dfuFileClose(nullptr));
}

TEST_F(DfuFile, OnlyRegularFilesAreOpenedForReading) {
  // A FIFO would block the reader for ever, a folder is no file.
  std::string fifo = dir / "fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  EXPECT_EQ(nullptr, dfuFileReadOpen(fifo.c_str(), nullptr, 0));
  EXPECT_EQ(nullptr, dfuFileReadOpen(dir.c_str(), nullptr, 0));
  EXPECT_EQ(nullptr, dpgFileReadAll(fifo.c_str(), 0));
  EXPECT_EQ(-1, dpgFileCopy(fifo.c_str(), (dir / "copy").c_str()));
}

TEST_F(DfuFile, PushBackOfOneByte) {
  std::string data = "abcdef";
  WriteBytes(dir / "z.bin", DfuGzip(data));
  WriteBytes(dir / "p.bin", data);
  for (const char* name : {"z.bin", "p.bin"}) {
    SCOPED_TRACE(name);
    dfuFile* f = dfuFileReadOpen((dir / name).c_str(), nullptr, 0);
    ASSERT_NE(nullptr, f);
    // Only the compressed reader is held to these limits; for the plain file the test makes no
    // claim about a push-back before the first read or a second one.
    if (f->flags & DFU_COMPRESSED) {
      EXPECT_EQ(-1, dfuFileUngetc(f, 'q'));  // nothing read yet
    }
    EXPECT_EQ('a', dfuFileGetc(f));
    // The byte pushed back need not be the one that was read: 'X' takes the place of 'a'.
    EXPECT_EQ(0, dfuFileUngetc(f, 'X'));
    if (f->flags & DFU_COMPRESSED) {
      EXPECT_EQ(-1, dfuFileUngetc(f, 'Y'));  // one byte waits at most
      EXPECT_EQ(0, dfuFileTell(f));
    }
    char c = 0;
    // A block read has to hand out the waiting byte first and then go on at 'b', just as
    // dfuFileGetc would.
    EXPECT_EQ(0, dfuFileRead(f, 1, 1, &c));
    EXPECT_EQ('X', c);
    EXPECT_EQ("bcdef", ReadAll(f));
    dfuFileClose(f);
  }
}

TEST_F(DfuFile, SeeksInCompressedFiles) {
  std::string data = Pattern(50000);
  WriteBytes(dir / "z.bin", DfuGzip(data));
  dfuFile* f = dfuFileReadOpen((dir / "z.bin").c_str(), nullptr, 0);
  ASSERT_NE(nullptr, f);
  // From the end before anything was read.
  ASSERT_EQ(0, dfuFileSeek(f, -10, 2));
  // The uncompressed size is known only once the stream has been inflated to its end, so a seek
  // from the end has to do that first. It then lands on 50000 - 10 = 49990.
  EXPECT_EQ(50000, f->uncompressedEnd);
  EXPECT_EQ(data.substr(49990), ReadAll(f));
  // Backwards restarts decompression; forwards crosses blocks.
  ASSERT_EQ(0, dfuFileSeek(f, 100, 0));
  char buf[8];
  ASSERT_EQ(0, dfuFileRead(f, 1, 8, buf));
  EXPECT_EQ(data.substr(100, 8), std::string(buf, 8));
  // The third argument works as in fseek: 0 from the start, 1 from here, 2 from the end. Eight
  // bytes read at 100 leave the position at 108, so this seek reaches 20108; the next read and the
  // skip of 300 give 20116 + 300 = 20416.
  ASSERT_EQ(0, dfuFileSeek(f, 20000, 1));
  ASSERT_EQ(0, dfuFileRead(f, 1, 8, buf));
  EXPECT_EQ(data.substr(20108, 8), std::string(buf, 8));
  ASSERT_EQ(0, dfuFileSkip(f, 300));
  ASSERT_EQ(0, dfuFileRead(f, 1, 8, buf));
  EXPECT_EQ(data.substr(20416, 8), std::string(buf, 8));
  ASSERT_EQ(0, dfuFileSeek(f, 0, 2));
  EXPECT_EQ(-1, dfuFileGetc(f));
  EXPECT_EQ(-1, dfuFileSeek(f, 60000, 0));  // past the end: left at the end
  EXPECT_EQ(50000, dfuFileTell(f));
  // A target before the start is refused, unlike one past the end, which fails but still moves the
  // position.
  EXPECT_EQ(-1, dfuFileSeek(f, -1, 0));
  dfuFileClose(f);
}

TEST_F(DfuFile, CompressedSectionsInsideAPlainFile) {
  std::string first = Pattern(20000), second = "second section";
  std::string z1 = Zlib(first), z2 = Zlib(second);
  // The layout is four plain bytes, z1 from offset 4, z2 right behind it and four plain bytes at
  // the end, so a reader that overruns a section meets bytes that belong to something else.
  std::string file = "HEAD" + z1 + z2 + "TAIL";
  WriteBytes(dir / "s.bin", file);
  dfuFile* f = dfuFileReadOpen((dir / "s.bin").c_str(), nullptr, 0);
  ASSERT_NE(nullptr, f);
  char head[4];
  ASSERT_EQ(0, dfuFileRead(f, 1, 4, head));
  EXPECT_EQ("HEAD", std::string(head, 4));
  // The section length keeps the reader off the next section's bytes.
  ASSERT_EQ(0, dfuFileReadReopen(f, true, 4, static_cast<long>(z1.size())));
  EXPECT_EQ(first, ReadAll(f));
  // Inside a section, offsets count its uncompressed bytes: 19990 is ten before the end of the
  // first section, not a place in the file.
  ASSERT_EQ(0, dfuFileSeek(f, 19990, 0));
  EXPECT_EQ(first.substr(19990), ReadAll(f));
  ASSERT_EQ(0, dfuFileSeek(f, 3, 0));  // backwards: inflate starts again
  EXPECT_EQ(first.substr(3, 5), ReadAll(f).substr(0, 5));
  // Length 0 sets no limit, so here the stream's own end has to stop the reader before TAIL.
  ASSERT_EQ(0, dfuFileReadReopen(f, true, 4 + static_cast<long>(z1.size()), 0));
  EXPECT_EQ(second, ReadAll(f));
  // Back to plain reading at an offset.
  ASSERT_EQ(0, dfuFileReadReopen(f, false, static_cast<long>(file.size()) - 4, 0));
  EXPECT_EQ(0u, f->flags & DFU_COMPRESSED);
  EXPECT_EQ("TAIL", ReadAll(f));
  dfuFileClose(f);
}

TEST_F(DfuFile, GzipMemberAtAnOffsetAndOnAGivenStream) {
  std::string data = Pattern(12000);
  WriteBytes(dir / "m.bin", "PLAIN" + DfuGzip(data));
  dfuFile* f = dfuFileReadOpen((dir / "m.bin").c_str(), nullptr, 0);
  ASSERT_NE(nullptr, f);
  // Passing false does not force plain reading: the bytes at the new offset are looked at again,
  // and the gzip magic after the five bytes of PLAIN turns decompression on.
  ASSERT_EQ(0, dfuFileReadReopen(f, false, 5, 0));
  EXPECT_NE(0u, f->flags & DFU_COMPRESSED);
  EXPECT_EQ(data, ReadAll(f));
  dfuFileClose(f);

  // A stream given open starts where it stands and stays open.
  FILE* s = fopen((dir / "m.bin").c_str(), "rb");
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(0, fseek(s, 5, SEEK_SET));
  f = dfuFileReadOpen(nullptr, s, 0);
  ASSERT_NE(nullptr, f);
  EXPECT_STREQ("<pipe>", f->path);
  EXPECT_EQ(5u, f->startOffset);
  EXPECT_EQ(data, ReadAll(f));
  // Going backwards restarts the inflation, which must return to startOffset 5 of the stream;
  // offset 0 holds the plain bytes.
  ASSERT_EQ(0, dfuFileSeek(f, 2, 0));
  EXPECT_EQ(data.substr(2, 3), ReadAll(f).substr(0, 3));
  EXPECT_EQ(0, dfuFileClose(f));
  EXPECT_EQ(0, fseek(s, 0, SEEK_SET));  // still open
  EXPECT_EQ('P', fgetc(s));
  fclose(s);
}

TEST_F(DfuFile, CorruptSectionIsAnError) {
  std::string z = Zlib(Pattern(30000));
  // The first 40 bytes, zlib header included, stay intact, so the reopen succeeds and the damage
  // shows only in the read.
  for (size_t i = 40; i < 200; ++i) z[i] = static_cast<char>(z[i] ^ 0x5A);
  WriteBytes(dir / "bad.bin", z);
  dfuFile* f = dfuFileReadOpen((dir / "bad.bin").c_str(), nullptr, 0);
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(0, dfuFileReadReopen(f, true, 0, 0));
  std::vector<char> buf(30000);
  EXPECT_EQ(-1, dfuFileRead(f, 1, 30000, buf.data()));
  EXPECT_EQ(2013, dpgMessages.lastError);
  dfuFileClose(f);
}

// A compressed stream closes with its check: one that stops before its end
// (inside the data or the check) was cut short, and one whose check fails is
// damaged. Either fails the read, even when every data byte came out.
TEST_F(DfuFile, StreamsCutOrFailingTheirCheckAreErrors) {
  const std::string data = Pattern(3000);
  const std::string gz = DfuGzip(data), z = Zlib(data);
  std::string badCrc = gz;
  // A gzip stream ends with a four-byte CRC-32 and a four-byte length. The sixth byte from the end
  // lies in the CRC, so one flipped bit there leaves the data and the length right. Cutting 4
  // bytes removes the length, cutting 8 removes both, and a zlib stream loses its whole check with
  // 4.
  badCrc[gz.size() - 6] = static_cast<char>(badCrc[gz.size() - 6] ^ 1);
  struct Case {
    const char* name;
    std::string bytes;
    bool section;        // a zlib section rather than a gzip file
    long sectionLength;  // 0: up to the end of the file
    bool whole;
  } cases[] = {
      {"gzip", gz, false, 0, true},
      {"gzip without its size", gz.substr(0, gz.size() - 4), false, 0, false},
      {"gzip without one byte", gz.substr(0, gz.size() - 1), false, 0, false},
      {"gzip without its check", gz.substr(0, gz.size() - 8), false, 0, false},
      {"gzip cut in its data", gz.substr(0, gz.size() / 2), false, 0, false},
      {"gzip failing its check", badCrc, false, 0, false},
      {"section", z, true, long(z.size()), true},
      {"section without its check", z.substr(0, z.size() - 4), true, 0, false},
      {"section shorter than its stream", z, true, long(z.size()) - 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "cut.bin", c.bytes);
    dfuFile* f = dfuFileReadOpen((dir / "cut.bin").c_str(), nullptr, 0);
    ASSERT_NE(nullptr, f);
    if (c.section) ASSERT_EQ(0, dfuFileReadReopen(f, true, 0, c.sectionLength));
    // The error number stays set from the case before, and a whole stream must be seen to leave it
    // at 0.
    dpgMessages.lastError = 0;
    std::vector<char> buf(data.size() + 1);
    // Whole streams give their data and then their end.
    if (c.whole) {
      ASSERT_EQ(0, dfuFileRead(f, 1, long(data.size()), buf.data()));
      EXPECT_EQ(data, std::string(buf.data(), data.size()));
      // The ordinary end and a damaged stream both return -1; only the error number tells them
      // apart.
      EXPECT_EQ(-1, dfuFileRead(f, 1, 1, buf.data()));
      EXPECT_EQ(0, dpgMessages.lastError);
    } else {
      // This asks for exactly the data's size, and in the cases that lose only trailer bytes all
      // of it can be inflated. The read must still go on to the check before it may report
      // success.
      EXPECT_EQ(-1, dfuFileRead(f, 1, long(data.size()), buf.data()));
      EXPECT_EQ(2013, dpgMessages.lastError);
    }
    dfuFileClose(f);
  }
}

TEST_F(DfuFile, SwappedItemsBothWays) {
  std::string path = dir / "swap.bin";
  dfuFile* w = dfuFileWriteOpen(path.c_str(), DFU_BIG_ENDIAN);
  ASSERT_NE(nullptr, w);
  const uint32_t words[2] = {0x01020304u, 0xA0B0C0D0u};
  ASSERT_EQ(0, dfuFileWrite(w, 2, 4, words));
  // Swapping must therefore happen on a copy and not in the array passed in, which is const.
  EXPECT_EQ(0x01020304u, words[0]);  // the caller's data stay
  ASSERT_EQ(0, dfuFileWriteShort(w, 0x1122));
  ASSERT_EQ(0, dfuFileWriteInt(w, 0x55667788));
  const double d = 1.5;
  ASSERT_EQ(0, dfuFileWrite(w, 1, 8, &d));
  ASSERT_EQ(0, dfuFileWriteByte(w, 0xEE));
  // All 23 bytes still wait in the buffer; the refused write on the next line must add nothing to
  // them.
  EXPECT_EQ(8 + 2 + 4 + 8 + 1, w->bufferFill);
  EXPECT_EQ(-1, dfuFileWrite(w, 1, -1, words));
  ASSERT_EQ(0, dfuFileClose(w));
  std::string bytes = DpgReadFile(path);
  // The explicit length is needed because the text holds zero bytes. 1.5 is 3FF8000000000000 as an
  // IEEE double, which puts 3f f8 first in big-endian order.
  EXPECT_EQ(std::string("\x01\x02\x03\x04\xA0\xB0\xC0\xD0\x11\x22\x55\x66\x77\x88"
                        "\x3f\xf8\x00\x00\x00\x00\x00\x00\xEE",
                        23),
            bytes);

  dfuFile* r = dfuFileReadOpen(path.c_str(), nullptr, DFU_BIG_ENDIAN);
  ASSERT_NE(nullptr, r);
  uint32_t back[2];
  int16_t s;
  int32_t i;
  double e;
  ASSERT_EQ(0, dfuFileRead(r, 2, 4, back));
  ASSERT_EQ(0, dfuFileRead(r, 1, 2, &s));
  ASSERT_EQ(0, dfuFileRead(r, 1, 4, &i));
  // The byte order may change in the middle of a file. Without swapping, a little-endian host
  // reads the bytes 3f f8 00 ... as 0xF83F. The double starts at 8 + 2 + 4 = 14, so the seek goes
  // back there to read it swapped.
  dfuFileSetByteOrder(r, false);
  uint64_t raw;
  ASSERT_EQ(0, dfuFileRead(r, 1, 8, &raw));
  EXPECT_EQ(0x000000000000F83Full, raw);
  dfuFileSetByteOrder(r, true);
  ASSERT_EQ(0, dfuFileSeek(r, 14, 0));
  ASSERT_EQ(0, dfuFileRead(r, 1, 8, &e));
  EXPECT_EQ(words[1], back[1]);
  EXPECT_EQ(0x1122, s);
  EXPECT_EQ(0x55667788, i);
  EXPECT_EQ(1.5, e);
  dfuFileClose(r);
}

TEST_F(DfuFile, GzipOutputAndRewritingAHeader) {
  // Gzip output, read back by the compression library itself.
  std::string path = dir / "sub/dir/out.gz";
  dfuFile* w = dfuFileWriteOpen(path.c_str(), DFU_COMPRESSED);
  ASSERT_NE(nullptr, w);  // the missing folders were made
  ASSERT_EQ(0, dfuFilePrintf(w, "%s %d %.2f\n", "value", 42, 0.5));
  ASSERT_EQ(0, dfuFilePuts(w, "end\n"));
  ASSERT_EQ(0, dfuFileWriteReopen(w, DFU_COMPRESSED, -1, nullptr));  // a new member at the end
  ASSERT_EQ(0, dfuFilePuts(w, "more\n"));
  ASSERT_EQ(0, dfuFileClose(w));
  gzFile gz = gzopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, gz);
  char buf[100] = {};
  // gzread runs on through joined gzip members, so the text of both comes back as one.
  int n = gzread(gz, buf, sizeof buf - 1);
  gzclose(gz);
  EXPECT_EQ("value 42 0.50\nend\nmore\n", std::string(buf, n > 0 ? n : 0));

  // A plain file comes back to rewrite its header after the body.
  std::string plain = dir / "h.bin";
  w = dfuFileWriteOpen(plain.c_str(), 0);
  ASSERT_NE(nullptr, w);
  ASSERT_EQ(0, dfuFileWriteInt(w, 0));
  ASSERT_EQ(0, dfuFilePuts(w, "body"));
  long size = 0;
  // Offset 0 goes back to the start without emptying the file, and size receives the length
  // written so far: 4 bytes of integer and 4 of body.
  ASSERT_EQ(0, dfuFileWriteReopen(w, 0, 0, &size));
  EXPECT_EQ(8, size);
  ASSERT_EQ(0, dfuFileWriteInt(w, static_cast<int>(size)));
  ASSERT_EQ(0, dfuFileClose(w));
  // The literal is split because \x takes every hex digit that follows, and the b of body is one.
  EXPECT_EQ(std::string("\x08\x00\x00\x00" "body", 8), DpgReadFile(plain));

  // Reopening the wrong way round is refused.
  dfuFile* r = dfuFileReadOpen(plain.c_str(), nullptr, 0);
  EXPECT_EQ(-1, dfuFileWriteReopen(r, 0, 0, nullptr));
  EXPECT_EQ(2014, dpgMessages.lastError);
  dfuFileClose(r);
  w = dfuFileWriteOpen((dir / "w.bin").c_str(), 0);
  EXPECT_EQ(-1, dfuFileReadReopen(w, false, 0, 0));
  EXPECT_EQ(2011, dpgMessages.lastError);
  std::string big(9000, 'x');
  EXPECT_EQ(-1, dfuFilePrintf(w, "%s", big.c_str()));  // beyond the format buffer
  dfuFileClose(w);
}

TEST_F(DfuFile, WritesThroughAGivenStream) {
  FILE* s = fopen((dir / "given.bin").c_str(), "wb+");
  ASSERT_NE(nullptr, s);
  dfuFile* w = dfuFileOpen(nullptr, s, DFU_WRITE);
  ASSERT_NE(nullptr, w);
  ASSERT_EQ(0, dfuFilePuts(w, "abc"));
  ASSERT_EQ(0, dfuFileClose(w));
  // Closing has to pass the buffered bytes to the stream but leave the stream itself to its owner.
  EXPECT_EQ(3, ftell(s));  // open, and where the file left it
  fclose(s);
  EXPECT_EQ("abc", DpgReadFile(dir / "given.bin"));
}

// nl_langinfo looks at the calling thread's locale, while setlocale with a null name reports the
// process-wide one. The test needs both views to tell the two apart.
std::string NumericName() { return nl_langinfo(_NL_LOCALE_NAME(LC_NUMERIC)); }

TEST_F(DfuFile, NumericLocaleIsSwitchedForThisThreadOnly) {
  locale_t other = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  ASSERT_NE(static_cast<locale_t>(0), other);
  locale_t before = uselocale(other);
  std::string global = setlocale(LC_NUMERIC, nullptr);
  ASSERT_EQ("C.UTF-8", NumericName());
  WriteBytes(dir / "t.txt", "1.5");
  dfuFile* f = dfuFileReadOpen((dir / "t.txt").c_str(), nullptr, DFU_C_NUMERIC | DFU_TEXT);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ("C", NumericName());
  std::string seenByOther;
  std::thread([&] { seenByOther = setlocale(LC_NUMERIC, nullptr); }).join();
  EXPECT_EQ(global, seenByOther);
  EXPECT_EQ(global, setlocale(LC_NUMERIC, nullptr));
  dfuFileClose(f);
  // Closing brings back the locale the thread had when the file was opened, not the process-wide
  // one.
  EXPECT_EQ("C.UTF-8", NumericName());
  // The thread must leave this locale before it is freed; freeing one still in use is undefined.
  uselocale(before);
  freelocale(other);
}

}  // namespace dfufile_test
