// The two encoders from hand-filled parameter blocks: exact bytes of the
// binary form (headers short and long, padding, precisions, partitions and
// split point lists, the degeneracy test) and exact text of the clear-text
// form (tokens, reals, quoting, the line rule); then one metafile written
// through both encoders and read back by the engine's reader, which must
// see the same elements with the same parameters in both.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/cgm/cgmlog.h"
#include "engine/cgm/cgmnames.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgmwriter/cgmwriter.h"
#include "qor_common/strings/oscharset.h"
#include "testsupport/tstemp.h"

namespace encoders_test {

using Bytes = std::vector<uint8_t>;

// A writer context, its parameter block and its output buffer for one test. The context's sink
// points at this object's own buffer, so a copied or moved Writer would still send its bytes to
// the buffer of the original; the tests keep Writers as locals and pass them by reference.
struct Writer {
  CgmDriverContext c;
  Bytes out;
  explicit Writer(int16_t encoding, int16_t vdcType = kCgmVdcReal) {
    CgmWriterOptions o;
    o.encoding = encoding;
    o.vdcType = vdcType;
    // A constructor cannot hold a fatal ASSERT, so a failed init is reported here and the test
    // carries on.
    EXPECT_EQ(CGM_InitContext(&c, nullptr, o), kNoErr);
    c.sink = &out;
  }
  // The block keeps its contents until a test clears or overwrites them, so values set for one
  // element are still there when the next is emitted.
  CgmWParams& P() { return c.params; }
  int Emit(int cls, int id) { return CGM_EmitElement(cls, id, &c); }
  std::string Text() const { return std::string(out.begin(), out.end()); }
};

// Components run from 0 to 1 and come out as bytes, halves rounded up: 0.5 * 255 = 127.5 is
// written as 128.
ColorSpec Rgb(float r, float g, float b) { return ColorSpec{{r, g, b, 0}, kColorRefRGB, 1.0f}; }

TEST(BinaryEncoder, ElementsByteForByte) {
  struct Case {
    const char* what;
    int16_t vdc;
    // Fills the fresh parameter block just before the emit; a field left alone keeps its state
    // from context init.
    std::function<void(CgmWParams&)> fill;
    int cls, id;
    // The whole element including header and pad byte. The header word is class << 12 | id << 5 |
    // length, so element 5/3 with 4 parameter bytes starts 0x5064.
    Bytes expected;
  };
  // The string's count byte belongs to the parameter length, so 29 characters make 30 bytes and 30
  // characters make 31, one on each side of the short header's limit.
  const std::u16string name29(29, u'n'), name30(30, u'n');
  // Rounding differs by element: the circle rounds, while the width and the extent truncate, so
  // -1.9 becomes -1 and 100.9 becomes 100. In the escape the length is 9: two bytes of identifier
  // (-4000 is 0xF060), a count byte of 6, and three words; the closing zero is padding and not
  // counted.
  const std::vector<Case> cases = {
      {"real width", kCgmVdcReal, [](CgmWParams& p) { p.reals = {2.5}; }, 5, 3,
       {0x50, 0x64, 0x40, 0x20, 0x00, 0x00}},
      {"widths below the smallest are raised", kCgmVdcReal, [](CgmWParams& p) { p.reals = {0.0}; }, 5, 28,
       {0x53, 0x84, 0x3C, 0x23, 0xD7, 0x0A}},
      {"integer width truncated, at least 1", kCgmVdcInt16, [](CgmWParams& p) { p.reals = {0.4}; }, 5, 3,
       {0x50, 0x62, 0x00, 0x01}},
      {"enumeration", kCgmVdcReal, [](CgmWParams& p) { p.ints = {1}; }, 5, 30, {0x53, 0xC2, 0x00, 0x01}},
      {"circle rounded half away from zero", kCgmVdcInt16,
       [](CgmWParams& p) {
         // 10.4 gives 10, -3.5 gives -4 (0xFFFC) and the radius 7.5 gives 8; truncation or
         // rounding half up would give -3 for the second value.
         p.points = {{10.4, -3.5}};
         p.reals = {7.5};
       },
       4, 12, {0x41, 0x86, 0x00, 0x0A, 0xFF, 0xFC, 0x00, 0x08}},
      {"direct colour and its pad byte", kCgmVdcReal, [](CgmWParams& p) { p.colour = Rgb(1, 0, 0); }, 5, 4,
       {0x50, 0x83, 0xFF, 0x00, 0x00, 0x00}},
      {"odd string padded", kCgmVdcReal, [](CgmWParams& p) { p.text = u"Pic 1"; }, 0, 3,
       {0x00, 0x66, 0x05, 'P', 'i', 'c', ' ', '1'}},
      {"escape with its one-integer record", kCgmVdcReal, [](CgmWParams& p) { p.ints = {-4000, 3}; }, 6, 1,
       {0x60, 0x29, 0xF0, 0x60, 0x06, 0x00, 0x06, 0x00, 0x01, 0x00, 0x03, 0x00}},
      {"no parameters", kCgmVdcReal, [](CgmWParams&) {}, 0, 2, {0x00, 0x40}},
      {"32-bit extent truncated", kCgmVdcInt32, [](CgmWParams& p) { p.points = {{-1.9, 0.0}, {100.9, 50.5}}; }, 2, 6,
       {0x20, 0xD0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 50}},
      {"transparent cell colour in direct colour", kCgmVdcReal, [](CgmWParams& p) { p.ints = {1}; }, 3, 20,
       {0x32, 0x85, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0x00}},
      {"background always white", kCgmVdcReal, [](CgmWParams&) {}, 2, 7, {0x20, 0xE3, 0xFF, 0xFF, 0xFF, 0x00}},
  };
  for (const Case& k : cases) {
    // A new Writer for each case keeps parameters and bytes of one case out of the next.
    Writer w(kCgmWriteBinary, k.vdc);
    k.fill(w.P());
    ASSERT_EQ(w.Emit(k.cls, k.id), kNoErr) << k.what;
    EXPECT_EQ(w.out, k.expected) << k.what;
  }
  // A parameter length of 30 keeps the short header; 31 takes the long form.
  Writer a(kCgmWriteBinary), b(kCgmWriteBinary);
  a.P().text = name29;
  b.P().text = name30;
  ASSERT_EQ(a.Emit(0, 3), kNoErr);
  ASSERT_EQ(b.Emit(0, 3), kNoErr);
  // 0x007E is element 0/3 with length 30; the string's own count, 29, follows at once.
  EXPECT_EQ((Bytes{a.out[0], a.out[1], a.out[2]}), (Bytes{0x00, 0x7E, 29}));
  // A length field of 31 is only the mark of the long form (0x007F); the true length, also 31
  // here, follows in a word of its own before the string's count of 30.
  EXPECT_EQ((Bytes{b.out[0], b.out[1], b.out[2], b.out[3], b.out[4]}), (Bytes{0x00, 0x7F, 0x00, 31, 30}));
  EXPECT_EQ(b.out.size(), 4u + 31u + 1u);  // the odd element ends with a pad byte
  // A 300-byte string has the long length prefix.
  Writer l(kCgmWriteBinary);
  // 300 is 0x012C, written after a 0xFF byte. The parameters exceed 30 bytes, so the header takes
  // four bytes and the string prefix starts at index 4.
  l.P().text = std::u16string(300, u'x');
  ASSERT_EQ(l.Emit(1, 2), kNoErr);
  EXPECT_EQ((Bytes{l.out[4], l.out[5], l.out[6]}), (Bytes{0xFF, 0x01, 0x2C}));
  // An unknown element writes nothing and says so.
  Writer u(kCgmWriteBinary);
  EXPECT_EQ(u.Emit(7, 2), kCgmNoEncoding);
  EXPECT_TRUE(u.out.empty());
}

// The command headers found walking a binary stream: (class, id, length or
// -1 for partitioned), and the partition words of partitioned elements.
struct Walked {
  // The partition words are kept raw, with bit 15 still in them, so that tests can check the
  // continuation flag as well as the size.
  int cls, id, length;
  std::vector<int> partitions;
};
// Steps from header to header by the lengths given and skips the parameter bytes unread. A wrong
// length in the stream therefore shows up as wrong elements after it.
std::vector<Walked> Walk(const Bytes& b) {
  std::vector<Walked> out;
  size_t at = 0;
  // Big-endian word; at() throws when a header or partition word would lie past the end, instead
  // of reading outside the buffer.
  auto u16 = [&](size_t i) { return (b.at(i) << 8) | b.at(i + 1); };
  while (at + 2 <= b.size()) {
    const int word = u16(at);
    // For example 0x5064 splits into class 5, id 3 and length 4.
    Walked w{word >> 12, (word >> 5) & 0x7F, word & 31, {}};
    at += 2;
    if (w.length == 31) {
      int part = u16(at);
      at += 2;
      // Bit 15 of the length word says that another partition follows; the low 15 bits are the
      // byte count of this one.
      if (part & 0x8000) {
        w.length = -1;
        // The word is stored before its flag is tested, so the last partition, whose flag is
        // clear, is in the list too.
        for (;;) {
          w.partitions.push_back(part);
          at += (part & 0x7FFF);
          if (!(part & 0x8000)) break;
          part = u16(at);
          at += 2;
        }
        // Elements start on even offsets and the header and partition words are two bytes each, so
        // an odd position here can only come from the data and means one pad byte.
        if (at & 1) ++at;
        out.push_back(w);
        continue;
      }
      w.length = part;
    }
    // The pad byte is not part of the length: a length of 31 moves on by 32.
    at += static_cast<size_t>(w.length) + (w.length & 1);
    out.push_back(w);
  }
  return out;
}

TEST(BinaryEncoder, LongPointLists) {
  // 2,000 points of POLYLINE: 1,024 and 977, the second starting on the
  // 1,024th point.
  Writer w(kCgmWriteBinary, kCgmVdcInt16);
  // x is the point's index, which lets the check below tell which point the second element starts
  // with.
  for (int i = 0; i < 2000; ++i) w.P().points.push_back({double(i), double(i % 7)});
  ASSERT_EQ(w.Emit(4, 1), kNoErr);
  auto walked = Walk(w.out);
  ASSERT_EQ(walked.size(), 2u);
  // A point in 16-bit VDC takes 4 bytes. The counts add up to 2,001 because the joining point is
  // written twice, which keeps the line unbroken.
  EXPECT_EQ(walked[0].length, 1024 * 4);
  EXPECT_EQ(walked[1].length, 977 * 4);
  // Skips the first element's long header and data and then the second's long header, landing on
  // the x of its first point; index 1023 is the 1,024th point.
  const size_t second = 4 + 1024 * 4 + 4;
  EXPECT_EQ((w.out[second] << 8) | w.out[second + 1], 1023);

  // A polygon of 300 points is one long-form element; of 2,000 points with
  // 32-bit VDC it goes out in partitions of 1,024 bytes.
  Writer p(kCgmWriteBinary, kCgmVdcInt16);
  // Unlike the polyline, a polygon cannot be cut into two elements without changing the filled
  // shape, so its length is handled within one element.
  for (int i = 0; i < 300; ++i) p.P().points.push_back({double(i), double(i * i % 11)});
  ASSERT_EQ(p.Emit(4, 7), kNoErr);
  walked = Walk(p.out);
  ASSERT_EQ(walked.size(), 1u);
  EXPECT_EQ(walked[0].length, 1200);
  Writer q(kCgmWriteBinary, kCgmVdcInt32);
  for (int i = 0; i < 2000; ++i) q.P().points.push_back({double(i), double(i % 5)});
  ASSERT_EQ(q.Emit(4, 7), kNoErr);
  walked = Walk(q.out);
  ASSERT_EQ(walked.size(), 1u);
  // 2,000 points of 8 bytes are 16,000 bytes: 15 full partitions make 15,360 and the sixteenth
  // holds the remaining 640.
  ASSERT_EQ(walked[0].partitions.size(), 16u);
  for (size_t i = 0; i + 1 < 16; ++i) EXPECT_EQ(walked[0].partitions[i], 0x8000 | 1024);
  // The last word is the bare count, with the continuation flag clear.
  EXPECT_EQ(walked[0].partitions.back(), 16000 - 15 * 1024);

  // POLYBEZIER needs 3k + 1 points.
  Writer b9(kCgmWriteBinary), b8(kCgmWriteBinary);
  // 7 = 3 * 2 + 1 makes two joined curves, while 8 points leave one over.
  for (int i = 0; i < 7; ++i) b9.P().points.push_back({double(i), 0});
  for (int i = 0; i < 8; ++i) b8.P().points.push_back({double(i), 0});
  b9.P().ints = b8.P().ints = {2};
  ASSERT_EQ(b9.Emit(4, 26), kNoErr);
  // The wrong count is not reported as an error: the call returns kNoErr and the element is simply
  // left out.
  ASSERT_EQ(b8.Emit(4, 26), kNoErr);
  ASSERT_EQ(Walk(b9.out).size(), 1u);
  // Two bytes of enumeration, then seven points of two 4-byte reals: 58 bytes.
  EXPECT_EQ(Walk(b9.out)[0].length, 2 + 7 * 8);
  EXPECT_TRUE(b8.out.empty());
}

// Leaving out a primitive still returns kNoErr, so an empty buffer is the only sign of it. Whether
// a shape is degenerate depends on the VDC type, as integer coordinates are judged after rounding.
TEST(BinaryEncoder, DegeneratePrimitivesAreLeftOut) {
  struct Case {
    const char* what;
    int16_t vdc;
    int id;
    std::vector<CgmWPoint> points;
    std::vector<double> reals;
    bool written;
  };
  // A radius of 0.4 rounds to 0 and drops the circle in integers but stays in reals. An arc whose
  // end vectors are equal as given is a full turn and is kept; vectors that differ, such as
  // (3,0.2) and (3,-0.2), but round to the same point would turn a tiny arc into a full circle, so
  // that arc is dropped. The test must therefore look at the values before rounding too.
  const std::vector<Case> cases = {
      {"polyline rounding to one point", kCgmVdcInt16, 1, {{0.1, 0.2}, {0.4, -0.3}, {-0.2, 0.1}}, {}, false},
      {"polyline whose points round apart", kCgmVdcInt16, 1, {{0.4, 0}, {0.4, 0.6}}, {}, true},
      {"real polyline of repeated points", kCgmVdcReal, 1, {{1, 1}, {1.00001, 1}}, {}, false},
      {"circle of radius 0.4 in integers", kCgmVdcInt16, 12, {{5, 5}}, {0.4}, false},
      {"circle of radius 0.4 in reals", kCgmVdcReal, 12, {{5, 5}}, {0.4}, true},
      {"ellipse with a diameter end on its centre", kCgmVdcReal, 17, {{0, 0}, {0, 0}, {0, 4}}, {}, false},
      {"arc centre, full turn kept", kCgmVdcInt16, 15, {{9, 9}, {3, 0}, {3, 0}}, {3}, true},
      {"arc centre, start and end rounding together", kCgmVdcInt16, 15, {{9, 9}, {3, 0.2}, {3, -0.2}}, {3}, false},
      {"three-point arc with two points alike", kCgmVdcInt32, 13, {{0, 0}, {0.2, 0.1}, {5, 5}}, {}, false},
  };
  for (const Case& k : cases) {
    Writer w(kCgmWriteBinary, k.vdc);
    w.P().points = k.points;
    w.P().reals = k.reals;
    ASSERT_EQ(w.Emit(4, k.id), kNoErr) << k.what;
    EXPECT_EQ(!w.out.empty(), k.written) << k.what;
  }
}

TEST(ClearTextEncoder, Tokens) {
  struct RealCase {
    double v;
    const char* text;
  };
  // Reals are rounded to four decimals and lose trailing zeros and a bare point; a negative value
  // that rounds to nothing gives "0" without a sign.
  for (const RealCase& r : {RealCase{0.5, "0.5"}, {1.00004, "1"}, {2.5, "2.5"}, {3.0, "3"}, {-0.25, "-0.25"},
                            {-0.00004, "0"}, {0.00005, "0.0001"}, {1234567.12345, "1234567.1235"}})
    EXPECT_EQ(CGM_FormatReal(r.v), r.text) << r.v;

  struct Case {
    const char* what;
    int16_t vdc;
    std::function<void(CgmWParams&)> fill;
    int cls, id;
    const char* expected;
  };
  // An element opens with its line break instead of ending with one, so the expected texts start
  // with "\r\n" and stop at the semicolon.
  const std::vector<Case> cases = {
      {"scaled factor", kCgmVdcReal,
       [](CgmWParams& p) {
         p.ints = {1};
         // The scale factor has an exponent form of its own; four decimals would cut 0.03937 to
         // 0.0394.
         p.reals = {0.03937};
       },
       2, 1, "\r\nSCALEMODE METRIC 3.937E-2;"},
      {"apostrophe doubled", kCgmVdcReal, [](CgmWParams& p) { p.text = u"It's"; }, 0, 3, "\r\nBEGPIC 'It''s';"},
      {"integer width", kCgmVdcInt16, [](CgmWParams& p) { p.reals = {0.4}; }, 5, 3, "\r\nLINEWIDTH 1;"},
      {"real precision whatever the block", kCgmVdcReal, [](CgmWParams& p) { p.ints = {0, 12, 52}; }, 1, 5,
       "\r\nREALPREC -3.4028235E38 3.4028235E38 8;"},
      {"integer precision as its range", kCgmVdcReal, [](CgmWParams& p) { p.ints = {16, -32767, 32767}; }, 1, 4,
       "\r\nINTEGERPREC -32767 32767;"},
      {"elliptical arc vectors as four values", kCgmVdcReal,
       [](CgmWParams& p) {
         // The first three points are written as x,y pairs, the last two as plain numbers
         // separated by spaces.
         p.points = {{0, 0}, {2, 0}, {0, 1}, {2, 0}, {0, 1.5}};
         // Selects the closing word, here CHORD.
         p.ints = {1};
       },
       4, 19, "\r\nELLIPARCCLOSE 0,0 2,0 0,1 2 0 0 1.5 CHORD;"},
      {"direct colour", kCgmVdcReal, [](CgmWParams& p) { p.colour = Rgb(0, 0.5f, 1); }, 5, 23,
       "\r\nFILLCOLR 0 128 255;"},
      {"empty interior", kCgmVdcReal, [](CgmWParams& p) { p.ints = {4}; }, 5, 22, "\r\nINTSTYLE EMPTY;"},
      {"escape", kCgmVdcReal, [](CgmWParams& p) { p.ints = {-4000, 2}; }, 6, 1, "\r\nESCAPE -4000 \" 6 1 2 \";"},
      {"background", kCgmVdcReal, [](CgmWParams&) {}, 2, 7, "\r\nBACKCOLR 255,255,255;"},
  };
  // The clear-text cases run as in the binary test, a fresh Writer for each, but compare the whole
  // text.
  for (const Case& k : cases) {
    Writer w(kCgmWriteClearText, k.vdc);
    k.fill(w.P());
    ASSERT_EQ(w.Emit(k.cls, k.id), kNoErr) << k.what;
    EXPECT_EQ(w.Text(), k.expected) << k.what;
  }
  Writer bad(kCgmWriteClearText);
  // The keyword is already in the sink when the value is refused, so a caller that gets this
  // status has an unfinished element in its output.
  bad.P().ints = {9};
  EXPECT_EQ(bad.Emit(5, 22), 1);  // outside the words: no terminator
  EXPECT_EQ(bad.Text(), "\r\nINTSTYLE");
  Writer unknown(kCgmWriteClearText);
  // The clear-text encoder has its own code for an unknown element, different from the binary one,
  // and leaves the sink empty as well.
  EXPECT_EQ(unknown.Emit(7, 2), kCgmNoKeyword);
  EXPECT_TRUE(unknown.out.empty());
}

TEST(ClearTextEncoder, LineRule) {
  // The metafile starts in column 0; a long element continues on lines
  // indented by the nesting depth, none longer than the limit plus a token.
  Writer w(kCgmWriteClearText, kCgmVdcInt16);
  w.P().text = u"m";
  ASSERT_EQ(w.Emit(0, 1), kNoErr);
  // Set by hand to get an indent of two without writing the elements that would open a picture.
  w.c.depth = 2;
  // With its leading space each point takes 11 characters, as in " 1000,-2000".
  for (int i = 0; i < 60; ++i) w.P().points.push_back({1000.0 + i, -2000.0 - i});
  ASSERT_EQ(w.Emit(4, 7), kNoErr);
  const std::string text = w.Text();
  ASSERT_EQ(text.rfind("BEGMF 'm';\r\n  POLYGON 1000,-2000 1001,-2001", 0), 0u) << text;
  size_t lines = 0, at = 0;
  while ((at = text.find("\r\n", at)) != std::string::npos) {
    at += 2;
    ++lines;
    // Checked after every line break, so it covers the element's first line and its continuation
    // lines alike.
    EXPECT_EQ(text.compare(at, 2, "  "), 0);
    const size_t end = text.find("\r\n", at);
    // Two columns of indent, the 120-character limit and 12 for the token that may run over it.
    // The last line has no break after it and is measured to the end of the text.
    EXPECT_LE((end == std::string::npos ? text.size() : end) - at, 2u + 120u + 12u);
  }
  // The points alone are 660 characters and a line holds at most 132 beside its indent, so with
  // the keyword five lines cannot be enough.
  EXPECT_GE(lines, 6u);  // 60 points of 11 characters and more
  EXPECT_EQ(text.back(), ';');
}

// ---- read back by the engine's reader -----------------------------------------------

// A metafile of the descriptor and a picture holding the body, in one
// encoding.
Bytes Metafile(int16_t encoding, int16_t vdc, const std::function<void(Writer&)>& body) {
  Writer w(encoding, vdc);
  auto emit = [&](int cls, int id, std::function<void(CgmWParams&)> fill) {
    // Without the clear, the text or numbers of the previous element would still be in the block.
    w.P().Clear();
    fill(w.P());
    EXPECT_EQ(w.Emit(cls, id), kNoErr) << cls << "/" << id;
  };
  // Used only in the integer branches; for real VDC the value is not read.
  const int32_t bits = vdc == kCgmVdcInt16 ? 16 : 32;
  emit(0, 1, [](CgmWParams& p) { p.text = u"round trip"; });
  emit(1, 1, [](CgmWParams& p) { p.ints = {3}; });
  emit(1, 3, [&](CgmWParams& p) { p.ints = {vdc == kCgmVdcReal ? 1 : 0}; });
  emit(1, 4, [](CgmWParams& p) { p.ints = {16, -32767, 32767}; });
  emit(1, 5, [](CgmWParams& p) { p.ints = {0, 9, 23}; });
  emit(1, 7, [](CgmWParams& p) { p.ints = {8, 0, 255}; });
  emit(1, 8, [](CgmWParams& p) { p.ints = {8, 0, 255}; });
  emit(1, 10, [](CgmWParams& p) { p.ints = {0, 0, 0, 255, 255, 255}; });
  // The VDC precision goes into the defaults: the picture's extent needs it.
  w.P().Clear();
  if (vdc == kCgmVdcReal) w.P().ints = {0, 9, 23};
  else w.P().ints = {bits, bits == 16 ? -32767 : -2147483647, bits == 16 ? 32767 : 2147483647};
  // The element to put in the defaults is named by class 3 and id 2 for real or 1 for integer
  // precision, and its parameters come from the block filled just above.
  EXPECT_EQ(CGM_WriteMetafileDefaults(&w.c, 3, vdc == kCgmVdcReal ? 2 : 1), kNoErr);
  emit(0, 3, [](CgmWParams& p) { p.text = u"Picture 1"; });
  emit(2, 2, [](CgmWParams& p) { p.ints = {1}; });
  emit(2, 3, [](CgmWParams& p) { p.ints = {0}; });
  emit(2, 5, [](CgmWParams& p) { p.ints = {0}; });
  emit(2, 6, [](CgmWParams& p) { p.points = {{-10, -10}, {1000, 1000}}; });
  emit(0, 4, [](CgmWParams&) {});
  // The body opens by stating the same precision again, with the values the defaults gave.
  if (vdc == kCgmVdcReal) emit(3, 2, [](CgmWParams& p) { p.ints = {0, 9, 23}; });
  else emit(3, 1, [&](CgmWParams& p) { p.ints = {bits, bits == 16 ? -32767 : -2147483647, bits == 16 ? 32767 : 2147483647}; });
  body(w);
  emit(0, 5, [](CgmWParams&) {});
  emit(0, 2, [](CgmWParams&) {});
  return w.out;
}

// Each element the reader saw: "class/id: parameters".
std::vector<std::string> ReadBack(const Bytes& file, const std::string& folder, const char* name) {
  const std::string path = folder + "/" + name;
  // The stream is a temporary, destroyed at the end of this statement; the file is thus flushed
  // and closed before detection opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  const std::u16string wide = OS_PathFromUtf8(path.c_str());
  int16_t encoding = 0;
  bool gz = false;
  EXPECT_EQ(DetectCgmEncoding(wide.c_str(), &encoding, &gz), kNoErr);
  CgmReaderRecord* rec = nullptr;
  EXPECT_EQ(NewCgmReader(encoding, &rec), kNoErr);
  EXPECT_EQ(OpenCgmStream(rec, wide.c_str(), gz), kNoErr);
  std::vector<std::string> seen;
  // The callback captures nothing and finds the list through its context pointer, which has to be
  // set before the read starts.
  rec->observer = [](CgmReaderRecord* r, int cls, int id, int status, void* ctx) {
    auto* out = static_cast<std::vector<std::string>*>(ctx);
    out->push_back(std::to_string(cls) + "/" + std::to_string(id) + (status ? " status " + std::to_string(status) : "") +
                   ": " + CgmFormatParameters(r->params, 2000));
  };
  rec->observerContext = &seen;
  EXPECT_EQ(ReadCgmMetafile(rec), kNoErr);
  // Two files could read back alike and both be damaged, so the reader's own findings are checked
  // too, before the record is disposed of.
  EXPECT_FALSE(rec->truncated) << name;
  EXPECT_EQ(rec->faultyCount, 0) << name;
  CloseCgmStream(rec);
  DisposeCgmReader(rec);
  return seen;
}

TEST(Encoders, ReadBackAlikeInBothEncodings) {
  TS_TempDir dir("cgmwenc");
  ASSERT_TRUE(dir.ok());
  // Covers attributes, filled and open shapes, arcs and the begin/end pairs. The coordinates and
  // sizes are whole numbers but for 25.5 and the 2.5 width, so the integer VDC types round little.
  auto body = [](Writer& w) {
    auto emit = [&](int cls, int id, std::function<void(CgmWParams&)> fill) {
      w.P().Clear();
      fill(w.P());
      EXPECT_EQ(w.Emit(cls, id), kNoErr) << cls << "/" << id;
    };
    emit(3, 6, [](CgmWParams& p) { p.ints = {0}; });
    emit(3, 5, [](CgmWParams& p) { p.points = {{0, 0}, {500, 400}}; });
    emit(5, 3, [](CgmWParams& p) { p.reals = {2.5}; });
    emit(5, 4, [](CgmWParams& p) { p.colour = Rgb(1, 0, 0); });
    emit(5, 37, [](CgmWParams& p) { p.ints = {3, 3}; });
    emit(5, 38, [](CgmWParams& p) { p.ints = {4}; });
    emit(4, 1, [](CgmWParams& p) { p.points = {{0, 0}, {100, 50}, {200, 25.5}}; });
    emit(5, 22, [](CgmWParams& p) { p.ints = {1}; });
    emit(5, 23, [](CgmWParams& p) { p.colour = Rgb(0, 0, 1); });
    emit(5, 30, [](CgmWParams& p) { p.ints = {1}; });
    emit(5, 27, [](CgmWParams& p) { p.ints = {1}; });
    emit(5, 28, [](CgmWParams& p) { p.reals = {1}; });
    emit(5, 29, [](CgmWParams& p) { p.colour = Rgb(0, 1, 0); });
    emit(4, 7, [](CgmWParams& p) { p.points = {{10, 10}, {90, 10}, {50, 80}}; });
    emit(4, 11, [](CgmWParams& p) { p.points = {{5, 5}, {25, 15}}; });
    emit(4, 12, [](CgmWParams& p) {
      p.points = {{300, 300}};
      p.reals = {40};
    });
    emit(4, 13, [](CgmWParams& p) { p.points = {{0, 100}, {50, 150}, {100, 100}}; });
    emit(4, 15, [](CgmWParams& p) {
      // The centre first, then the start and end directions as vectors from it, not as positions.
      p.points = {{200, 200}, {30, 0}, {0, 30}};
      p.reals = {30};
    });
    emit(4, 17, [](CgmWParams& p) { p.points = {{400, 100}, {440, 100}, {400, 120}}; });
    emit(4, 18, [](CgmWParams& p) { p.points = {{400, 300}, {440, 300}, {400, 320}, {40, 0}, {0, 20}}; });
    emit(4, 19, [](CgmWParams& p) {
      p.points = {{600, 300}, {640, 300}, {600, 320}, {40, 0}, {0, 20}};
      p.ints = {0};
    });
    emit(0, 8, [](CgmWParams&) {});
    emit(4, 26, [](CgmWParams& p) {
      p.ints = {2};
      // Seven points again satisfy 3k + 1; with another count the element would be missing from
      // the binary file.
      p.points = {{0, 0}, {10, 20}, {30, 20}, {40, 0}, {50, -20}, {70, -20}, {80, 0}};
    });
    emit(0, 9, [](CgmWParams&) {});
    emit(3, 4, [](CgmWParams& p) { p.ints = {1}; });
    emit(3, 17, [](CgmWParams& p) { p.ints = {1, 2}; });
    emit(0, 13, [](CgmWParams& p) { p.ints = {1}; });
    emit(4, 7, [](CgmWParams& p) { p.points = {{0, 0}, {100, 0}, {100, 100}}; });
    emit(0, 14, [](CgmWParams&) {});
    emit(6, 1, [](CgmWParams& p) { p.ints = {-4000, 2}; });
  };
  // The files are written anew under the same two names for each VDC type.
  for (int16_t vdc : {kCgmVdcReal, kCgmVdcInt16, kCgmVdcInt32}) {
    const auto binary = ReadBack(Metafile(kCgmWriteBinary, vdc, body), dir.path(), "b.cgm");
    auto text = ReadBack(Metafile(kCgmWriteClearText, vdc, body), dir.path(), "t.cgm");
    // Clear text closes the defaults with a word of its own.
    std::erase_if(text, [](const std::string& s) { return s.rfind("1/102", 0) == 0; });
    // Fatal, because the loop below indexes both lists with the same i; the lists are printed to
    // show which element is extra.
    ASSERT_EQ(binary.size(), text.size()) << "vdc type " << vdc << ::testing::PrintToString(binary) << ::testing::PrintToString(text);
    size_t differing = 0;
    for (size_t i = 0; i < binary.size(); ++i) {
      // The precision elements say the same thing in different words.
      const bool precision = binary[i].rfind("1/101", 0) == 0 || binary[i].rfind("1/4:", 0) == 0 || binary[i].rfind("1/5:", 0) == 0 ||
                             binary[i].rfind("3/1:", 0) == 0 || binary[i].rfind("3/2:", 0) == 0 ||
                             binary[i].rfind("1/7:", 0) == 0 || binary[i].rfind("1/8:", 0) == 0;
      // The prefixes for the single elements end in a colon, so one that was read with a non-zero
      // status does not match and is still compared.
      if (precision) continue;
      differing += binary[i] != text[i];
      EXPECT_EQ(binary[i], text[i]) << "vdc type " << vdc;
    }
    EXPECT_EQ(differing, 0u);
    // And what was read is what was written.
    const std::string line = vdc == kCgmVdcReal ? "4/1: 3 [(0,0) (100,50) (200,25.5)]" : "4/1: 3 [(0,0) (100,50) (200,26)]";
    bool found = false;
    // Searching the binary list is enough, since the loop above has compared it with the
    // clear-text one.
    for (const auto& s : binary) found |= s == line;
    EXPECT_TRUE(found) << line << " among\n" << ::testing::PrintToString(binary);
  }
}

}  // namespace encoders_test
