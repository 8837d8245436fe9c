// Binary decoding: data types at every precision against hand-made bytes,
// command forms (short, long, partitioned, padded), defaults replacement,
// string codings and the writer quirks of the decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/cgm/cgmbinary.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmnames.h"
#include "engine/cgm/tests/cgmbuilder.h"

namespace {

// A reader whose raw element buffer holds `bytes` as one element's data.
struct RawReader {
  CgmReaderRecord* rec = nullptr;
  explicit RawReader(const std::vector<uint8_t>& bytes) {
    NewCgmReader(kCgmEncodingBinary, &rec);
    rec->raw = bytes;
    rec->dataLength = rec->elementLength = static_cast<int32_t>(bytes.size());
    rec->readPos = 0;
  }
  ~RawReader() { DisposeCgmReader(rec); }
};

struct IntCase {
  int32_t precision;
  bool colourIndex;
  std::vector<uint8_t> bytes;
  int32_t expected;
};

TEST(CgmDecoder, IntegersAtEveryPrecision) {
  const IntCase cases[] = {
      {8, false, {0xFF}, -1},
      {8, true, {0xFF}, 255},
      {16, false, {0xFF, 0xFE}, -2},
      {16, true, {0xFF, 0xFE}, -2},  // 16-bit colour indexes are signed too
      {24, false, {0xFF, 0xFF, 0xFE}, -2},
      {24, true, {0xFF, 0xFF, 0xFE}, 0xFFFFFE},
      {24, false, {0x7F, 0xFF, 0xFF}, 0x7FFFFF},
      {32, false, {0x80, 0x00, 0x00, 0x00}, std::numeric_limits<int32_t>::min()},
      {32, false, {0x00, 0x01, 0x02, 0x03}, 0x010203},
  };
  for (const IntCase& c : cases) {
    RawReader r(c.bytes);
    int32_t v = 0;
    EXPECT_EQ(TakeCgmIntegerAtPrecision(r.rec, c.precision, c.colourIndex, &v), kNoErr);
    EXPECT_EQ(v, c.expected) << "precision " << c.precision;
    EXPECT_EQ(CgmBytesLeft(r.rec), 0);
  }
  RawReader odd({0, 0, 0});
  int32_t v = 0;
  EXPECT_EQ(TakeCgmIntegerAtPrecision(odd.rec, 12, false, &v), kErrBadFile);
  RawReader shortData({0x01});
  EXPECT_EQ(TakeCgmIntegerAtPrecision(shortData.rec, 16, false, &v), kErrCgmParamsExhausted);
}

TEST(CgmDecoder, RealsAtEveryPrecision) {
  struct Case {
    CgmRealPrecision p;
    CgmBytes bytes;
    double expected;
  };
  const Case cases[] = {
      {{1, 16, 16}, CgmBytes().raw({0xFF, 0xFE, 0x80, 0x00}), -1.5},
      {{1, 32, 32}, CgmBytes().raw({0, 0, 0, 1, 0x80, 0, 0, 0}), 1.5},
      {{1, 32, 32}, CgmBytes().raw({0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0, 0, 0}), -0.75},
      {{0, 9, 23}, CgmBytes().f32(2.25f), 2.25},
      {{0, 12, 52}, CgmBytes().f64(-1e-7), -1e-7},
  };
  for (const Case& c : cases) {
    RawReader r(c.bytes.b);
    double v = 0;
    EXPECT_EQ(TakeCgmRealAt(r.rec, c.p, &v), kNoErr);
    EXPECT_DOUBLE_EQ(v, c.expected);
  }
  double v = 0;
  RawReader bad(CgmBytes().f32(1).b);
  EXPECT_EQ(TakeCgmRealAt(bad.rec, {1, 24, 8}, &v), kErrBadFile);
  EXPECT_EQ(TakeCgmRealAt(bad.rec, {0, 16, 8}, &v), kErrBadFile);
  // NaN and infinity never reach the handlers.
  RawReader nan(CgmBytes().f32(std::nanf("")).f64(INFINITY).b);
  EXPECT_EQ(TakeCgmRealAt(nan.rec, {0, 9, 23}, &v), kErrCgmParamsExhausted);
  EXPECT_EQ(TakeCgmRealAt(nan.rec, {0, 12, 52}, &v), kErrCgmParamsExhausted);
}

TEST(CgmDecoder, VdcAndPointsAtEveryPrecisionTimesTheScale) {
  struct Case {
    int16_t type;
    int32_t intPrecision;
    CgmRealPrecision real;
    CgmBytes bytes;
    double expected;
  };
  const Case cases[] = {
      {1, 16, {}, CgmBytes().i16(-300), -300},
      {1, 24, {}, CgmBytes().i24(-70000), -70000},
      {1, 32, {}, CgmBytes().i32(100000), 100000},
      {2, 16, {1, 16, 16}, CgmBytes().fixed(0.25), 0.25},
      {2, 16, {0, 9, 23}, CgmBytes().f32(3.5f), 3.5},
      {2, 16, {0, 12, 52}, CgmBytes().f64(7.125), 7.125},
  };
  for (const Case& c : cases) {
    RawReader r(c.bytes.b);
    r.rec->vdcType = c.type;
    r.rec->current.vdcIntegerPrecision = c.intPrecision;
    r.rec->current.vdcReal = c.real;
    r.rec->docScale = 2.0;
    double v = 0;
    EXPECT_EQ(TakeCgmVdc(r.rec, &v), kNoErr);
    EXPECT_DOUBLE_EQ(v, c.expected * 2.0);
  }
  RawReader r(CgmBytes().u8(1).u8(2).b);
  r.rec->current.vdcIntegerPrecision = 8;
  double v = 0;
  EXPECT_EQ(TakeCgmVdc(r.rec, &v), kErrBadFile);
  // A real VDC that overflows a float point is refused, not made infinite.
  RawReader big(CgmBytes().f64(1e300).f64(0).b);
  big.rec->vdcType = 2;
  big.rec->current.vdcReal = {0, 12, 52};
  FloatPoint p;
  EXPECT_EQ(TakeCgmPoint(big.rec, &p), kErrCgmParamsExhausted);
}

TEST(CgmDecoder, SizesByMode) {
  struct Case {
    int16_t mode;
    CgmBytes bytes;
    double expected;
  };
  const Case cases[] = {
      {0, CgmBytes().i16(10), 10 * 0.5},     // absolute: a VDC, scaled
      {1, CgmBytes().fixed(2), 2 * 0.1},     // scaled: times the nominal size
      {2, CgmBytes().fixed(0.25), 0.25},     // fractional: a plain real
      {3, CgmBytes().fixed(0.35), 0.35},     // millimetres
  };
  for (const Case& c : cases) {
    RawReader r(c.bytes.b);
    r.rec->docScale = 0.5;
    double v = 0;
    EXPECT_EQ(TakeCgmSize(r.rec, c.mode, 0.1, &v), kNoErr);
    EXPECT_NEAR(v, c.expected, 1e-4);
  }
  RawReader r(CgmBytes().i16(1).b);
  double v = 0;
  EXPECT_EQ(TakeCgmSize(r.rec, 4, 0.1, &v), kErrBadFile);
}

TEST(CgmDecoder, ColoursByModelPrecisionAndExtent) {
  RawReader rgb(CgmBytes().u8(255).u8(0).u8(51).b);
  rgb.rec->current.colourSelection = 1;
  CgmColour c;
  ASSERT_EQ(TakeCgmColour(rgb.rec, &c), kNoErr);
  EXPECT_EQ(c.index, -1);
  EXPECT_FLOAT_EQ(c.c[0], 1.0f);
  EXPECT_FLOAT_EQ(c.c[2], 0.2f);

  RawReader cmyk(CgmBytes().i16(0).i16(100).i16(200).i16(100).b);
  cmyk.rec->current.colourSelection = 1;
  cmyk.rec->colourModel = 4;
  cmyk.rec->colourPrecision = 16;
  for (int k = 0; k < 4; k++) cmyk.rec->colourExtentMax[k] = 200;
  ASSERT_EQ(TakeCgmColour(cmyk.rec, &c), kNoErr);
  EXPECT_EQ(c.model, 4);
  EXPECT_FLOAT_EQ(c.c[1], 0.5f);
  EXPECT_FLOAT_EQ(c.c[3], 0.5f);

  // Components beyond 16 bits cannot be read.
  RawReader wide(CgmBytes().i24(0x10000).i24(0).i24(0).b);
  wide.rec->current.colourSelection = 1;
  wide.rec->colourPrecision = 24;
  EXPECT_EQ(TakeCgmColour(wide.rec, &c), kErrBadFile);

  RawReader index(CgmBytes().u8(200).b);
  ASSERT_EQ(TakeCgmColour(index.rec, &c), kNoErr);
  EXPECT_EQ(c.index, 200);

  RawReader badMode(CgmBytes().u8(1).b);
  badMode.rec->current.colourSelection = 2;
  EXPECT_EQ(TakeCgmColour(badMode.rec, &c), kErrBadFile);
}

TEST(CgmDecoder, StringsInEveryCoding) {
  std::u16string s;
  RawReader latin(CgmBytes().str("Gr\xFC\xDF \x80").b);
  ASSERT_EQ(TakeCgmString(latin.rec, &s, 64, kCgmCodingCodePage), kNoErr);
  EXPECT_EQ(s, u"Grüß €");

  RawReader utf8(CgmBytes().str("Gr\xC3\xBC\xC3\x9F").b);
  ASSERT_EQ(TakeCgmString(utf8.rec, &s, 64, kCgmCodingUtf8), kNoErr);
  EXPECT_EQ(s, u"Grüß");

  RawReader utf16(CgmBytes().raw({5, 0x30, 0x42, 0x00, 0x41, 0x00}).b);  // odd byte dropped
  ASSERT_EQ(TakeCgmString(utf16.rec, &s, 64, kCgmCodingUtf16), kNoErr);
  EXPECT_EQ(s, u"\u3042A");

  RawReader longString(CgmBytes().str(std::string(300, 'x')).b);
  ASSERT_EQ(TakeCgmString(longString.rec, &s, 256, kCgmCodingCodePage), kNoErr);
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(CgmBytesLeft(longString.rec), 0);

  // Plain ASCII, and a zero ending the text before or after a byte above
  // 0x7F; each read into the string still holding the longer one before.
  const std::pair<std::string, std::u16string> codePageCases[] = {
      {"Nut M6", u"Nut M6"},
      {std::string("ab\0cd", 5), u"ab"},
      {std::string("ab\0\xE9", 4), u"ab"},
      {std::string("\xE9\0a", 3), u"\u00E9"},
      {std::string("a\x80", 2), u"a\u20AC"},
  };
  for (const auto& [bytes, expected] : codePageCases) {
    s = std::u16string(40, u'x');
    RawReader r(CgmBytes().str(bytes).b);
    ASSERT_EQ(TakeCgmString(r.rec, &s, 64, kCgmCodingCodePage), kNoErr);
    EXPECT_EQ(s, expected) << bytes.size();
  }

  RawReader continued(CgmBytes().raw({255, 0x80, 0x05, 'a', 'b', 'c', 'd', 'e'}).b);
  EXPECT_EQ(TakeCgmString(continued.rec, &s, 64, kCgmCodingCodePage), kErrCgmParamsExhausted);

  RawReader past(CgmBytes().raw({10, 'a', 'b'}).b);
  EXPECT_EQ(TakeCgmString(past.rec, &s, 64, kCgmCodingCodePage), kErrCgmParamsExhausted);
}

// A string taken into the parameter block is the string TakeCgmString reads,
// behind what the block held; a string that cannot be read adds nothing.
TEST(CgmDecoder, StringsTakenIntoTheBlockAreTheStringsReadAlone) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t coding;
    int32_t maxChars;
  };
  auto str = [](const std::string& t) { return CgmBytes().str(t).b; };
  const Case cases[] = {
      {str("Nut M6"), kCgmCodingCodePage, 64},
      {str("Nut M6"), kCgmCodingCodePage, 4},   // cut
      {str("Nut M6"), kCgmCodingCodePage, 1},   // no room
      {str("Nut M6"), kCgmCodingCodePage, 0},   // no limit
      {str(std::string(300, 'x')), kCgmCodingCodePage, 256},
      {str(""), kCgmCodingCodePage, 64},
      {str(std::string("ab\0cd", 5)), kCgmCodingCodePage, 64},
      {str(std::string("ab\0\xE9", 4)), kCgmCodingCodePage, 64},
      {str("Gr\xFC\xDF \x80"), kCgmCodingCodePage, 64},
      {str("Gr\xFC\xDF \x80"), kCgmCodingCodePage, 3},
      {str("Gr\xC3\xBC\xC3\x9F"), kCgmCodingUtf8, 64},
      {str("ab"), kCgmCodingUtf8, 64},
      {CgmBytes().raw({5, 0x30, 0x42, 0x00, 0x41, 0x00}).b, kCgmCodingUtf16, 64},
      {CgmBytes().raw({255, 0x80, 0x05, 'a', 'b', 'c', 'd', 'e'}).b, kCgmCodingCodePage, 64},
      {CgmBytes().raw({10, 'a', 'b'}).b, kCgmCodingCodePage, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes, coding " << c.coding << ", room "
                                    << c.maxChars);
    RawReader alone(c.bytes);
    std::u16string expected;
    const int status = TakeCgmString(alone.rec, &expected, c.maxChars, c.coding);

    RawReader into(c.bytes);
    CgmParameterBlock& block = into.rec->params;
    CgmParamAddText(&block, u"before");
    ASSERT_EQ(TakeCgmStringInto(into.rec, &block, c.maxChars, c.coding), status);
    EXPECT_EQ(into.rec->readPos, alone.rec->readPos);
    std::u16string_view text;
    ASSERT_EQ(CgmParamText(block, 0, &text), kNoErr);
    EXPECT_EQ(text, u"before");
    if (status != kNoErr) {
      EXPECT_EQ(block.values.size(), 1u);
      continue;
    }
    ASSERT_EQ(CgmParamText(block, 1, &text), kNoErr);
    EXPECT_EQ(text, expected);
  }
}

// An element of many short strings (a font list of thousands of names, as a
// hostile file may hold) is taken into the block in time linear in its
// size: the character pool grows by a factor, not by each string's length,
// so it is made again a few times, not once per string.
TEST(CgmDecoder, ManyStringsOfOneElementGrowThePoolByAFactor) {
  constexpr int kStrings = 20000;
  CgmBytes bytes;
  for (int k = 0; k < kStrings; k++) bytes.str(std::string(1, static_cast<char>('a' + k % 26)));
  RawReader reader(bytes.b);
  CgmParameterBlock& block = reader.rec->params;
  int grown = 0;
  size_t capacity = block.text.capacity();
  for (int k = 0; k < kStrings; k++) {
    ASSERT_EQ(TakeCgmStringInto(reader.rec, &block, 256, kCgmCodingCodePage), kNoErr);
    if (block.text.capacity() != capacity) ++grown;
    capacity = block.text.capacity();
  }
  EXPECT_LE(grown, 64) << "the pool was made again for " << grown << " of " << kStrings << " strings";
  ASSERT_EQ(block.values.size(), static_cast<size_t>(kStrings));
  for (int k : {0, 1, 25, 26, kStrings - 1}) {
    std::u16string_view text;
    ASSERT_EQ(CgmParamText(block, k, &text), kNoErr);
    EXPECT_EQ(text, std::u16string(1, static_cast<char16_t>(u'a' + k % 26))) << k;
  }
}

TEST(CgmDecoder, StructuredDataRecords) {
  // Members: enumeration x2, integer x1, string list x2, real x1.
  CgmBytes body;
  body.i16(5).i16(2).i16(7).i16(-1)
      .i16(6).i16(1).i16(300)
      .i16(14).i16(2).str("ab").str("c")
      .i16(12).i16(1).fixed(1.5);
  CgmBytes record;
  record.u8(static_cast<uint32_t>(body.b.size())).append(body);
  RawReader r(record.b);
  CgmSdr sdr;
  ASSERT_EQ(TakeCgmSdr(r.rec, &sdr), kNoErr);
  ASSERT_EQ(sdr.members.size(), 4u);
  EXPECT_EQ(sdr.members[0].ints, (std::vector<int32_t>{7, -1}));
  EXPECT_EQ(sdr.members[1].ints, (std::vector<int32_t>{300}));
  EXPECT_EQ(sdr.members[2].text, std::u16string(u"ab\0c\0", 5));
  EXPECT_FLOAT_EQ(sdr.members[3].reals[0], 1.5f);

  // A count larger than the record is refused before anything is kept.
  CgmBytes hostile;
  hostile.u8(6).i16(9).i16(30000).i16(1);
  RawReader h(hostile.b);
  CgmSdr out;
  EXPECT_EQ(TakeCgmSdr(h.rec, &out), kErrCgmParamsExhausted);
  // An unknown member type gives the record up.
  CgmBytes unknown;
  unknown.u8(6).i16(21).i16(1).i16(1);
  RawReader u(unknown.b);
  EXPECT_EQ(TakeCgmSdr(u.rec, &out), kErrCgmParamsExhausted);
}

// Reads every element of a byte string, collecting (class, id) and the
// parameter text of each.
struct Listed {
  int cls, id;
  std::string params;
  int status;
};

std::vector<Listed> ListElements(const std::vector<uint8_t>& bytes) {
  CgmMemoryReader reader(bytes);
  std::vector<Listed> out;
  reader.rec->observer = [](CgmReaderRecord* rec, int cls, int id, int status, void* context) {
    static_cast<std::vector<Listed>*>(context)->push_back(
        {cls, id, status == kNoErr ? CgmFormatParameters(rec->params, 8) : "", status});
  };
  reader.rec->observerContext = &out;
  RunCgmElementLoop(reader.rec);
  return out;
}

}  // namespace

TEST(CgmDecoder, LongFormPartitionsAndPads) {
  // A polyline of 3,000 points in partitions of 1,000 bytes.
  CgmBytes points;
  for (int k = 0; k < 3000; k++) points.i16(k).i16(-k);
  CgmBin bin;
  bin.begin().picture().elem(4, 1, points, 1000);
  // An odd long-form element: a string of 40 bytes (41 with its length).
  bin.elem(7, 1, CgmBytes().i16(1).str(std::string(38, 'm')));
  // A short form of length 5 takes 6 bytes.
  bin.elem(1, 2, CgmBytes().str("abcd"));
  bin.endPicture().end();

  CgmMemoryReader reader(bin.bytes);
  struct Seen {
    std::vector<std::pair<int, int>> ids;
    int32_t points = 0;
  } seen;
  reader.rec->observerContext = &seen;
  reader.rec->observer = [](CgmReaderRecord* rec, int cls, int id, int, void* context) {
    auto* seen = static_cast<Seen*>(context);
    seen->ids.emplace_back(cls, id);
    std::span<const FloatPoint> pts;
    if (cls == 4 && id == 1 && CgmParamPoints(rec->params, 1, &pts) == kNoErr) {
      seen->points = static_cast<int32_t>(pts.size());
      EXPECT_EQ(pts[2999].x, 2999);
      EXPECT_EQ(pts[2999].y, -2999);
      EXPECT_TRUE(rec->longForm);
    }
    if (cls == 7 && id == 1) EXPECT_EQ(rec->elementLength, 42);
    if (cls == 1 && id == 2) EXPECT_EQ(rec->elementLength, 6);
  };
  EXPECT_EQ(RunCgmElementLoop(reader.rec), kNoErr);
  EXPECT_EQ(seen.points, 3000);
  EXPECT_EQ(reader.rec->faultyCount, 0);
  EXPECT_EQ(seen.ids.back(), std::make_pair(0, 2));
}

TEST(CgmDecoder, DefaultsReplacementEndsAfterItsBytes) {
  // 24 bytes: three short elements of 8 bytes each (header + 6).
  CgmBytes inside;
  CgmBin defaults;
  defaults.elem(5, 3, CgmBytes().fixed(3).i16(0))      // 6 bytes of parameters
      .elem(5, 7, CgmBytes().fixed(4).i16(0))
      .elem(5, 28, CgmBytes().fixed(5).i16(0));
  ASSERT_EQ(defaults.bytes.size(), 24u);
  CgmBin bin;
  bin.begin();
  bin.bytes.push_back(0x11);
  bin.bytes.push_back(0x80 | 24);  // class 1 id 12, length 24
  bin.bytes.insert(bin.bytes.end(), defaults.bytes.begin(), defaults.bytes.end());
  bin.elem(5, 3, CgmBytes().fixed(9).i16(0)).end();

  CgmMemoryReader reader(bin.bytes);
  std::vector<std::tuple<int, int, int32_t>> seen;
  reader.rec->observerContext = &seen;
  reader.rec->observer = [](CgmReaderRecord* rec, int cls, int id, int, void* context) {
    static_cast<std::vector<std::tuple<int, int, int32_t>>*>(context)->emplace_back(cls, id, rec->state);
  };
  ASSERT_EQ(RunCgmElementLoop(reader.rec), kNoErr);
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(std::get<1>(seen[1]), kCgmIdBeginDefaults);
  EXPECT_EQ(std::get<2>(seen[4]), kCgmStateDefaults);  // the third element, still inside
  EXPECT_EQ(std::get<2>(seen[5]), kCgmStateMetafile);  // the one after: defaults closed
  // Inside, widths became defaults too; after, only the current value.
  const CgmWidthRecord& line = reader.rec->attrs.widths[0];
  EXPECT_NEAR(line.defaultSize[1], 0.3, 1e-9);
  EXPECT_NEAR(line.currentSize[1], 0.9, 1e-9);
  EXPECT_NEAR(reader.rec->attrs.widths[2].defaultSize[1], 4 * 1.5, 1e-9);
}

TEST(CgmDecoder, ElementParameterShapes) {
  // One element of each decoding shape that tends to go wrong, against the
  // text the block prints as.
  CgmBin bin;
  bin.begin()
      .elem(1, 13, CgmBytes().str("HELVETICA").str("Times Bold"))
      .elem(1, 14, CgmBytes().i16(4).str("I"))
      .elem(2, 17, CgmBytes().i16(-7).fixed(4).i16(3).i16(1))
      .elem(4, 8, CgmBytes().i16(1).i16(2).i16(3).i16(3).i16(5).i16(1))
      .elem(4, 26, CgmBytes().i16(1).i16(0).i16(0).i16(1).i16(1).i16(2).i16(2).i16(3).i16(3))
      .elem(5, 35, CgmBytes().i16(3).i16(1).i16(17).i16(1).i16(40).i16(1))
      .elem(4, 24, CgmBytes().i16(3).i16(3).i16(0).i16(0).i16(1).i16(1).i16(2).i16(0)
                       .fixed(0).fixed(0).fixed(0).fixed(1).fixed(1).fixed(1).fixed(0).fixed(1))
      .end();
  auto listed = ListElements(bin.bytes);
  ASSERT_EQ(listed.size(), 9u);
  EXPECT_EQ(listed[1].params, "2 \"HELVETICA\" \"Times Bold\"");
  EXPECT_EQ(listed[2].params, "1 4 \"I\"");
  EXPECT_EQ(listed[3].params, "-7 0.4 2 [3 1]");
  EXPECT_EQ(listed[4].params, "2 [(1,2) (3,5)] [3 1]");
  EXPECT_EQ(listed[5].params, "1 4 [(0,0) (1,1) (2,2) (3,3)]");
  EXPECT_EQ(listed[6].params, "[0 0 0 1 0 0 0 0 ...]");
  EXPECT_EQ(listed[7].params, "0 3 3 0 1 [(0,0) (1,1) (2,0)] [0 0 0 1 1 1] []");
}

TEST(CgmDecoder, HostileSplineCountsAreRefusedBeforeAllocating) {
  CgmBin bin;
  bin.begin()
      .elem(4, 24, CgmBytes().i16(30000).i16(30000).i16(0).i16(0))
      .elem(4, 1, CgmBytes().i16(1).i16(1).i16(2).i16(2))
      .end();
  auto listed = ListElements(bin.bytes);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[1].status, kErrCgmParamsExhausted);
  EXPECT_EQ(listed[2].params, "2 [(1,1) (2,2)]");  // reading went on
}

TEST(CgmDecoder, UnknownAndFilteredIds) {
  CgmBin bin;
  bin.begin()
      .elem(7, 2, CgmBytes().i16(100).str("x"))   // APPLICATION DATA 100: skipped
      .elem(7, 2, CgmBytes().i16(3284).str("y"))  // a known identifier
      .elem(10, 3)                                 // no such class
      .elem(0, 0)                                  // no-op: never logged
      .end();
  CgmMemoryReader reader(bin.bytes);
  ASSERT_EQ(RunCgmElementLoop(reader.rec), kNoErr);
  ASSERT_EQ(reader.lines.size(), 2u);
  EXPECT_NE(reader.lines[0].find("  7   2     4    1"), std::string::npos) << reader.lines[0];
  EXPECT_EQ(reader.lines[0].find("Skipped element (Class, No., Size, Count):"), 0u);
  EXPECT_EQ(reader.lines[0].size(), 65u + 18u);
  EXPECT_NE(reader.lines[1].find(" 10   3     0    2"), std::string::npos) << reader.lines[1];
}

TEST(CgmDecoder, OwnOldWriterShiftsTileIds) {
  CgmBin bin;
  bin.begin().version(1).description("QorDraw CGM Filter 1.50")
      .elem(4, 27, CgmBytes().i16(1).i16(0).u8(1).u8(0))
      .end();
  auto listed = ListElements(bin.bytes);
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed[3].cls, 4);
  EXPECT_EQ(listed[3].id, 28);  // read as BITONAL TILE
  EXPECT_EQ(listed[3].params, "1 0 #1 #0");
}

TEST(CgmDecoder, LittleEndianDescriptionSwitchesUtf16) {
  auto le16 = [](const std::u16string& s) {
    CgmBytes b;
    b.u8(static_cast<uint32_t>(s.size() * 2));
    for (char16_t c : s) b.u8(c & 0xFF).u8(c >> 8);
    return b;
  };
  // Switch the string coding to UTF-16 through the metafile name's escape.
  CgmBin named;
  named.elem(0, 1, CgmBytes().str(std::string("\x1b%/L", 4) + std::string("\0N", 2)))
      .elem(1, 2, le16(u"Created by QorDraw 5,CGM Filter 5.01"))
      .elem(0, 3, le16(u"Bild"))
      .end();
  auto listed = ListElements(named.bytes);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].params, "\"N\" 76");
  EXPECT_EQ(listed[1].params, "\"Created by QorDraw 5,CGM Filter 5.01\"");
  EXPECT_EQ(listed[2].params, "\"Bild\"");
}
