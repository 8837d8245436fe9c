// Clear-text metafiles: keywords, separators, quotes and comments; the
// enumeration words; each element family read into the same document as its
// binary twin; writer twins in both encodings giving the same dump; damaged
// clear text read without harm.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "engine/document/model/tabledump.h"
#include "engine/cgm/cgmcleartext.h"
#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/objects/grdump.h"
#include "qor_common/strings/oscharset.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Bytes come through unformatted and in binary mode, so line ends and white space stay as stored.
// A file that can't be opened gives an empty vector rather than an error; the callers' size checks
// are what catch that.
std::vector<uint8_t> ReadFixture(const char* name) {
  std::ifstream in(std::string(QOR_TEST_DATA) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A clear-text reader over text held in memory.
struct TextReader {
  // The stream is opened over the storage of `bytes`, so that vector must not be changed or freed
  // while the stream is open. The destructor's body runs before members are destroyed, which
  // closes the stream while its data is still there.
  CgmReaderRecord* rec = nullptr;
  std::vector<uint8_t> bytes;
  explicit TextReader(const std::string& text) : bytes(Bytes(text)) {
    NewCgmReader(kCgmEncodingClearText, &rec);
    OpenCgmMemoryStream(rec, bytes.data(), bytes.size());
  }
  ~TextReader() {
    CloseCgmStream(rec);
    DisposeCgmReader(rec);
  }
  // Reads and carries out elements up to the last one and returns its
  // decoding status; `cls` and `id` name it.
  int Last(int* cls, int* id) {
    // A text with no element at all returns this value and leaves `cls` and `id` untouched, which
    // is why several callers preset them to -1.
    int status = kNoErr;
    int16_t known = 1;
    for (;;) {
      int c = -1, i = -1;
      // Set before every read, so that a 0 afterwards can only come from the element just read.
      rec->elementKnown = 1;
      int s = ReadClearTextCgmElement(rec, &c, &i);
      // Only these two statuses end the loop. Any other failure, such as kErrCgmParamsExhausted,
      // is remembered and reading goes on, so a later good element replaces the status of an
      // earlier bad one.
      if (s == kErrBadArg || s == kErrEndOfData) {
        // The read that met the end had already reset the flag to 1. Putting back the last
        // element's own value lets tests look at `elementKnown` together with the parameters left
        // in `rec->params`.
        rec->elementKnown = known;
        return status;
      }
      *cls = c;
      *id = i;
      status = s;
      known = rec->elementKnown;
      // Carrying an element out lets modes act on what follows: COLRMODE has to take effect before
      // the next colour is decoded. Elements that failed or are not known are not carried out.
      if (s == kNoErr && known) InterpretCgmElement(rec, c, i);
    }
  }
};

std::vector<FloatPoint> PointsOf(const CgmParameterBlock& b, int i) {
  std::span<const FloatPoint> pts;
  // A failure here is reported but does not stop the test; the result is then whatever the span
  // holds, normally nothing, so callers assert the size before indexing.
  EXPECT_EQ(CgmParamPoints(b, i, &pts), kNoErr);
  return std::vector<FloatPoint>(pts.begin(), pts.end());
}

}  // namespace

TEST(CgmClearText, KeywordsSeparatorsAndCommentsGiveTheSamePoints) {
  // Each form must give the same three points. Between them they vary letter case, an underscore
  // inside the keyword, `/` or `;` as terminator, and parentheses, commas, line breaks and tabs as
  // separators. A `;` or a keyword between two `%` signs must neither end the element nor start
  // one.
  const char* forms[] = {
      "LINE (0,0) (10,10) (20,0);",
      "line 0 0 10 10 20 0;",
      "Li_ne 0 0 10 10 20 0/",
      "LINE(0,0)\n(10,10),(20,0);",
      "% a ; b % LINE % inside ; % 0,0 10 10\n\t(20 , 0) ;",
      "LINE 0 0 10 10 20 0 % an element that ends at the end of the data without a terminator %;",
  };
  for (const char* text : forms) {
    TextReader r(text);
    int cls = -1, id = -1;
    ASSERT_EQ(r.Last(&cls, &id), kNoErr) << text;
    EXPECT_EQ(cls, 4) << text;
    EXPECT_EQ(id, 1) << text;
    auto pts = PointsOf(r.rec->params, 1);
    ASSERT_EQ(pts.size(), 3u) << text;
    EXPECT_EQ(pts[1].x, 10);
    EXPECT_EQ(pts[2].x, 20);
    EXPECT_EQ(pts[2].y, 0);
  }
}

TEST(CgmClearText, QuotedStringsKeepTerminatorsAndDoubledQuotes) {
  // Inside quotes the characters `;`, `/` and `%` are plain text, and the quote in use is written
  // doubled to stand for itself: `It''s` becomes It's. The byte 0xE9 must come out as the
  // character U+00E9.
  struct Case {
    const char* text;
    std::u16string expect;
  } cases[] = {
      {"TEXT 10 10 final 'It''s';", u"It's"},
      {"TEXT 10 10 final \"a;b/c%d\";", u"a;b/c%d"},
      {"TEXT 10 10 notfinal \"say \"\"hi\"\"\";", u"say \"hi\""},
      {"TEXT 10 10 final 'caf\xe9';", u"caf\u00e9"},
  };
  for (const Case& c : cases) {
    TextReader r(c.text);
    int cls = -1, id = -1;
    ASSERT_EQ(r.Last(&cls, &id), kNoErr) << c.text;
    ASSERT_EQ(id, 4);
    std::u16string_view t;
    // The point is parameter 0, the final/notfinal word is 1 and the string is 2; the flag is
    // checked on its own below.
    ASSERT_EQ(CgmParamText(r.rec->params, 2, &t), kNoErr);
    EXPECT_EQ(std::u16string(t), c.expect) << c.text;
  }
  TextReader r("TEXT 10 10 final 'It''s';");
  int cls, id, flag = -1;
  r.Last(&cls, &id);
  ASSERT_EQ(CgmParamInt(r.rec->params, 1, &flag), kNoErr);
  EXPECT_EQ(flag, 1);
}

TEST(CgmClearText, EnumerationWordsAndNumbers) {
  // Words turn into their enumeration numbers, so `ctr cap` gives 2, 2 and the tile directions 180
  // and 270 give 2 and 1. Numbers out of range are held at the limit, not wrapped: 70000 becomes
  // 32767. An unknown word, or a direction such as 45, fails the whole element.
  struct Case {
    const char* text;
    std::vector<int32_t> ints;  // the element's integer values in order
    int status;
  } cases[] = {
      {"TEXTALIGN ctr cap 0 0;", {2, 2}, kNoErr},
      {"TEXTALIGN cont base 0.5 0;", {4, 4}, kNoErr},
      {"TEXTALIGN left bottom 0 0;", {1, 5}, kNoErr},
      {"TEXTALIGN sideways top 0 0;", {}, kErrCgmParamsExhausted},
      {"INTSTYLE hatch;", {3}, kNoErr},
      {"INTSTYLE solidly;", {}, kErrCgmParamsExhausted},
      {"TEXTPREC stroke;", {2}, kNoErr},
      {"TEXTPREC string;", {0}, kNoErr},
      {"TEXTPATH up;", {2}, kNoErr},
      {"LINEWIDTHMODE mm;", {3}, kNoErr},
      {"LINEWIDTHMODE 2;", {2}, kNoErr},
      {"LINECLIPMODE locus;", {0}, kNoErr},
      {"LINECLIPMODE locusshape;", {2}, kNoErr},
      {"EDGEVIS on;", {1}, kNoErr},
      {"CLIP off;", {0}, kNoErr},
      {"CHARCODING basic8bit;", {1}, kNoErr},
      {"ARC3PTCLOSE 0 0 1 1 2 0 chord;", {1}, kNoErr},
      {"BEGTILEARRAY 0 0 180 270 1 1 1 1 1.0 1.0 0 0 0 0;", {2, 1, 1, 1, 1, 1, 0, 0, 0, 0}, kNoErr},
      {"BEGTILEARRAY 0 0 45 270 1 1 1 1 1.0 1.0 0 0 0 0;", {}, kErrCgmParamsExhausted},
      {"INTEGERPREC -99999999999 99999999999;", {INT32_MIN, INT32_MAX}, kNoErr},
      {"LINEINDEX 70000;", {32767}, kNoErr},
      // A fraction where an integer belongs does not shift what follows.
      {"LINECAP 1.6 2;", {2, 2}, kNoErr},
      {"LINECAP\n3 1;", {3, 1}, kNoErr},
  };
  for (const Case& c : cases) {
    TextReader r(c.text);
    int cls = -1, id = -1;
    ASSERT_EQ(r.Last(&cls, &id), c.status) << c.text;
    // Rows that must fail carry an empty list; what parameters a failed element leaves behind is
    // not checked.
    if (c.status != kNoErr) continue;
    std::vector<int32_t> got;
    for (int k = 0; k < CgmParamCount(r.rec->params); k++) {
      // Points and reals are passed over, so the trailing `0.5 0` of TEXTALIGN does not appear in
      // the expected list. One parameter may hold several integers, hence the appending of a whole
      // span.
      if (r.rec->params.values[k].kind != CgmValueKind::kInt) continue;
      std::span<const int32_t> v;
      CgmParamInts(r.rec->params, k, &v);
      got.insert(got.end(), v.begin(), v.end());
    }
    EXPECT_EQ(got, c.ints) << c.text;
  }
}

// CHARACTER SET LIST is one shape read through either encoding's takers:
// the same pairs come out of both, and a set type not known is refused.
TEST(CgmClearText, CharacterSetListsReadAlikeInBothEncodings) {
  // The numbers are the set types that the binary form stores directly; the clear-text words
  // std94, std96, std96multibyte and complete_code must map to 0, 1, 3 and 4. The text below also
  // mixes letter case and both kinds of quotes.
  const std::vector<std::pair<int16_t, std::u16string>> want = {
      {0, u"4/2"}, {1, u"4/1"}, {3, u"2/8"}, {4, u"1/2"}};
  auto setsOf = [](CgmMemoryReader& reader) {
    EXPECT_EQ(RunCgmElementLoop(reader.rec), kNoErr);
    std::vector<std::pair<int16_t, std::u16string>> got;
    for (const CgmCharacterSet& c : reader.rec->characterSets) got.emplace_back(c.type, c.designation);
    return got;
  };
  CgmBin bin;
  bin.begin().elem(1, 14, CgmBytes().i16(0).str("4/2").i16(1).str("4/1").i16(3).str("2/8")
                              .i16(4).str("1/2"));
  bin.end();
  CgmMemoryReader binary(bin.bytes);
  EXPECT_EQ(setsOf(binary), want);
  CgmMemoryReader text(Bytes("BEGMF 't'; CHARSETLIST std94 \"4/2\" STD96 '4/1'\n"
                             "  std96multibyte '2/8' complete_code \"1/2\"; ENDMF;"),
                       kCgmEncodingClearText);
  EXPECT_EQ(setsOf(text), want);

  // The first pair is good and only the second has an unknown word, yet the element as a whole
  // must be refused.
  TextReader bad("CHARSETLIST std94 '4/2' std95 '4/1';");
  int cls = -1, id = -1;
  EXPECT_EQ(bad.Last(&cls, &id), kErrCgmParamsExhausted);
}

TEST(CgmClearText, ColoursFollowTheSelectionMode) {
  // In direct mode the index is -1 and the components are scaled to 0..1. With no extent given 255
  // is full intensity; with the extent 0..100 set below, 50 gives 0.5 and 100 gives 1.
  TextReader r("COLRMODE direct; LINECOLR 255 0 0;");
  int cls, id;
  ASSERT_EQ(r.Last(&cls, &id), kNoErr);
  CgmColour c;
  ASSERT_EQ(CgmParamColour(r.rec->params, 0, &c), kNoErr);
  EXPECT_EQ(c.index, -1);
  EXPECT_FLOAT_EQ(c.c[0], 1.0f);
  EXPECT_FLOAT_EQ(c.c[1], 0.0f);
  TextReader s("COLRVALUEEXT 0 0 0 100 100 100; COLRMODE d; FILLCOLR 50 100 0;");
  ASSERT_EQ(s.Last(&cls, &id), kNoErr);
  ASSERT_EQ(CgmParamColour(s.rec->params, 0, &c), kNoErr);
  EXPECT_FLOAT_EQ(c.c[0], 0.5f);
  EXPECT_FLOAT_EQ(c.c[1], 1.0f);
  // Each TextReader has a reader of its own, so the direct mode set above does not carry over and
  // 7 is read as a colour index.
  TextReader t("LINECOLR 7;");
  ASSERT_EQ(t.Last(&cls, &id), kNoErr);
  ASSERT_EQ(CgmParamColour(t.rec->params, 0, &c), kNoErr);
  EXPECT_EQ(c.index, 7);
}

TEST(CgmClearText, UnknownAndMissing) {
  {
    // An unknown keyword is no error: the status stays kNoErr, class and id are both 0, and only
    // `elementKnown` tells it from an element that was understood.
    TextReader r("LINEREP 1 1 1 1;");
    int cls, id;
    EXPECT_EQ(r.Last(&cls, &id), kNoErr);
    EXPECT_EQ(cls, 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(r.rec->elementKnown, 0);
  }
  {
    // A letter where a number belongs, and a point without its y.
    for (const char* text : {"CIRCLE 0 0 radius;", "RECT 0 0 10;", "CHARHEIGHT;"}) {
      TextReader r(text);
      int cls, id;
      EXPECT_EQ(r.Last(&cls, &id), kErrCgmParamsExhausted) << text;
    }
  }
}

TEST(CgmClearText, SdrsEscapesAndLayers) {
  // The parameters come in threes, the third of each being a data record written as a quoted
  // string. The records of the second and third groups are therefore parameters 5 and 8. Inside a
  // record, `18 3 5 1 2` reads as type 18, a count of 3, then the values 5, 1 and 2.
  TextReader r("FONTPROP 1 1 ' 11 1 1' 4 1 ' 14 1 \"Helvetica\"' 13 1 ' 18 3 5 1 2';");
  int cls, id;
  ASSERT_EQ(r.Last(&cls, &id), kNoErr);
  const CgmSdr* sdr = nullptr;
  ASSERT_EQ(CgmParamSdr(r.rec->params, 5, &sdr), kNoErr);
  ASSERT_EQ(sdr->members.size(), 1u);
  // The text keeps a closing NUL, which is appended separately because building a string from a
  // literal stops at the first NUL.
  EXPECT_EQ(sdr->members[0].text, std::u16string(u"Helvetica") + u'\0');
  ASSERT_EQ(CgmParamSdr(r.rec->params, 8, &sdr), kNoErr);
  EXPECT_EQ(sdr->members[0].ints, (std::vector<int32_t>{5, 1, 2}));

  // The record of this escape is not handed on as it stands: its last number, 12, ends up in a
  // layer name that is read as a text parameter.
  TextReader e("ESCAPE -4000 ' 6 1 12';");
  ASSERT_EQ(e.Last(&cls, &id), kNoErr);
  std::u16string_view name;
  ASSERT_EQ(CgmParamText(e.rec->params, 1, &name), kNoErr);
  EXPECT_EQ(std::u16string(name), u"ATA_Layer_12");
  TextReader a("APPLDATA 42 'not ours';");
  a.Last(&cls, &id);
  EXPECT_EQ(a.rec->elementKnown, 0);
}

// ---- whole files ------------------------------------------------------------------

namespace {

class CgmClearTextFiles : public CgmDocumentTest {
 protected:
  static std::string DumpOf(const std::vector<uint8_t>& bytes, const std::string& path, bool* truncated);
};

std::string CgmClearTextFiles::DumpOf(const std::vector<uint8_t>& bytes, const std::string& path,
                                      bool* truncated) {
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  WindowRef w = Open();
  int status = ImportCgmFile(GetDocumentRecord(w), OS_PathFromUtf8(path.c_str()).c_str(), nullptr, truncated);
  // A truncated file must still import with kNoErr; the cut is reported only through `truncated`.
  EXPECT_EQ(status, kNoErr) << path;
  std::string dump = DOC_DumpDocument(GetDocumentRecord(w));
  CloseDocumentWindow(w);
  return dump;
}

// Dumps equal but for numbers in their last printed digit. The writer prints
// the metric scale factor of its clear text to eight decimals and stores
// the 32-bit real of its binary form, so a coordinate can round the other
// way in the dump's fourth decimal; everything else must be the same.
bool SameDump(const std::string& a, const std::string& b) {
  // Each string has its own position, since equal numbers may be printed with different lengths.
  size_t i = 0, j = 0;
  auto numberAt = [](const std::string& s, size_t at, double* v, size_t* end) {
    const char* p = s.c_str() + at;
    char* e = nullptr;
    // strtod would also take leading white space and words such as "inf" or "nan"; this test keeps
    // those for the character comparison. A lone `-` converts to nothing and is compared as a
    // character too.
    if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '-')) return false;
    *v = std::strtod(p, &e);
    if (e == p) return false;
    *end = at + static_cast<size_t>(e - p);
    return true;
  };
  while (i < a.size() && j < b.size()) {
    double x = 0, y = 0;
    size_t ei = 0, ej = 0;
    // A number may start only where no letter or digit stands before it, so digits within a name
    // must match exactly.
    bool boundary = i == 0 || !std::isalnum(static_cast<unsigned char>(a[i - 1]));
    if (boundary && numberAt(a, i, &x, &ei) && numberAt(b, j, &y, &ej)) {
      // For a value of 100 the allowance is 0.0002 + 0.0001 = 0.0003, enough for a step of one in
      // the fourth decimal.
      if (std::fabs(x - y) > 2e-4 + 1e-6 * std::fabs(x)) return false;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return false;
    i++;
    j++;
  }
  // Both must be used up, or a dump that is merely the beginning of the other would pass.
  return i == a.size() && j == b.size();
}

// One binary element and its clear-text twin.
struct Twin {
  const char* text;
  // Where `text` holds two elements, these name the first; the test adds the second to the binary
  // file itself.
  int cls, id;
  CgmBytes bin;
};

// Every value is written as a 16-bit integer, in order. Nothing requires pairs, so radii and
// direction vectors go through here as well.
CgmBytes Pts(std::initializer_list<int> xy) {
  CgmBytes b;
  for (int v : xy) b.i16(v);
  return b;
}

}  // namespace

TEST_F(CgmClearTextFiles, EveryFamilyOpensAsItsBinaryTwin) {
  // All rows go into one picture in this order, so an attribute row also affects the primitives
  // after it. Moving a row must keep both encodings in step, which the shared loop below does.
  const Twin twins[] = {
      {"LINEWIDTH 2.5;", 5, 3, CgmBytes().fixed(2.5)},
      {"LINECOLR 3;", 5, 4, CgmBytes().u8(3)},
      {"LINE (0,0) (100,50) (200,0);", 4, 1, Pts({0, 0, 100, 50, 200, 0})},
      {"DISJTLINE 0 0 10 10 20 20 30 40;", 4, 2, Pts({0, 0, 10, 10, 20, 20, 30, 40})},
      {"MARKERTYPE 3; MARKERSIZE 2;", 5, 6, CgmBytes().i16(3)},
      {"MARKER 5 5 50 50;", 4, 3, Pts({5, 5, 50, 50})},
      {"INTSTYLE solid; FILLCOLR 2;", 5, 22, CgmBytes().i16(1)},
      {"POLYGON 0 0 100 0 50 80;", 4, 7, Pts({0, 0, 100, 0, 50, 80})},
      {"RECT 10 10 90 60;", 4, 11, Pts({10, 10, 90, 60})},
      {"POLYGONSET 0 0 vis 100 0 vis 100 100 closevis 20 20 vis 80 20 vis 50 60 closevis;", 4, 8,
       Pts({0, 0}).i16(1).append(Pts({100, 0})).i16(1).append(Pts({100, 100})).i16(3)
           .append(Pts({20, 20})).i16(1).append(Pts({80, 20})).i16(1).append(Pts({50, 60})).i16(3)},
      {"CIRCLE 50 50 20;", 4, 12, Pts({50, 50, 20})},
      {"ARC3PT 0 0 50 50 100 0;", 4, 13, Pts({0, 0, 50, 50, 100, 0})},
      {"ARC3PTCLOSE 0 0 50 50 100 0 pie;", 4, 14, Pts({0, 0, 50, 50, 100, 0}).i16(0)},
      {"ARCCTR 50 50 30 0 0 30 40;", 4, 15, Pts({50, 50, 30, 0, 0, 30, 40})},
      {"ARCCTRCLOSE 50 50 30 0 0 30 40 chord;", 4, 16, Pts({50, 50, 30, 0, 0, 30, 40}).i16(1)},
      {"ELLIPSE 50 50 90 50 50 70;", 4, 17, Pts({50, 50, 90, 50, 50, 70})},
      {"ELLIPARC 50 50 90 50 50 70 1 0 0 1;", 4, 18, Pts({50, 50, 90, 50, 50, 70, 1, 0, 0, 1})},
      {"ELLIPARCCLOSE 50 50 90 50 50 70 1 0 0 1 pie;", 4, 19,
       Pts({50, 50, 90, 50, 50, 70, 1, 0, 0, 1}).i16(0)},
      {"HYPERBARC 0 0 10 0 0 10 1 1 3 1;", 4, 22, Pts({0, 0, 10, 0, 0, 10, 1, 1, 3, 1})},
      {"PARABARC 0 0 50 100 100 0;", 4, 23, Pts({0, 0, 50, 100, 100, 0})},
      {"POLYBEZIER 1 0 0 10 20 30 20 40 0;", 4, 26, CgmBytes().i16(1).append(Pts({0, 0, 10, 20, 30, 20, 40, 0}))},
      {"NUB 3 4 0 0 10 20 30 20 40 0 0 0 0 0.5 1 1 1 0 1;", 4, 24,
       CgmBytes().i16(3).i16(4).append(Pts({0, 0, 10, 20, 30, 20, 40, 0}))
           .fixed(0).fixed(0).fixed(0).fixed(0.5).fixed(1).fixed(1).fixed(1).fixed(0).fixed(1)},
  };
  // The binary twin of "MARKERTYPE 3; MARKERSIZE 2;" and "INTSTYLE solid;
  // FILLCOLR 2;" needs the second element too.
  std::string text = "BEGMF 't'; MFVERSION 1; BEGPIC 'p'; BEGPICBODY;\n";
  CgmBin bin;
  bin.begin().elem(1, 1, CgmBytes().i16(1)).elem(0, 3, CgmBytes().str("p")).elem(0, 4);
  for (const Twin& t : twins) {
    text += t.text;
    text += "\n";
    bin.elem(t.cls, t.id, t.bin);
    if (t.cls == 5 && t.id == 6) bin.elem(5, 7, CgmBytes().fixed(2));
    if (t.cls == 5 && t.id == 22) bin.elem(5, 23, CgmBytes().u8(2));
  }
  text += "ENDPIC; ENDMF;";
  bin.elem(0, 5).end();
  // Both start as true, so the checks pass only if the import clears them.
  bool truncatedText = true, truncatedBin = true;
  std::string a = DumpOf(Bytes(text), Path("families.txt"), &truncatedText);
  std::string b = DumpOf(bin.bytes, Path("families.cgm"), &truncatedBin);
  EXPECT_FALSE(truncatedText);
  EXPECT_FALSE(truncatedBin);
  // Guards against two nearly empty documents comparing equal.
  EXPECT_GT(a.size(), 1000u);
  EXPECT_EQ(a, b);
}

TEST_F(CgmClearTextFiles, WriterTwinsGiveTheSameDocument) {
  const char* pairs[][2] = {{"twin-graph-binary.cgm", "twin-graph-clear.cgm"},
                            {"twin-pic-binary.cgm", "twin-pic-clear.cgm"}};
  for (auto& p : pairs) {
    bool t1 = true, t2 = true;
    std::string a = DumpOf(ReadFixture(p[0]), Path("a.cgm"), &t1);
    std::string b = DumpOf(ReadFixture(p[1]), Path("b.cgm"), &t2);
    EXPECT_FALSE(t1);
    EXPECT_FALSE(t2);
    EXPECT_GT(a.size(), 2000u) << p[0];
    EXPECT_TRUE(SameDump(a, b)) << p[0] << " / " << p[1] << "\n" << a << "\n" << b;
  }
}

TEST_F(CgmClearTextFiles, AFileWithoutEndReadsEveryElement) {
  bool truncated = false;
  // Only ENDPIC and ENDMF are absent, so both lines must be in the document, including the last
  // one before the cut.
  std::string a = DumpOf(Bytes("BEGMF 't'; BEGPIC 'p'; BEGPICBODY; LINE 0 0 10 10; LINE 20 20 30 0;"),
                         Path("cut.txt"), &truncated);
  EXPECT_TRUE(truncated);
  bool whole = true;
  std::string b = DumpOf(Bytes("BEGMF 't'; BEGPIC 'p'; BEGPICBODY; LINE 0 0 10 10; LINE 20 20 30 0; ENDPIC; ENDMF;"),
                         Path("whole.txt"), &whole);
  EXPECT_FALSE(whole);
  EXPECT_EQ(a, b);
}

TEST(CgmClearTextMutation, DamagedTextReadsWithoutHarm) {
  // The fixed seed makes a failing round come up again with the same library; the distribution's
  // results may differ between standard libraries.
  std::mt19937 rng(36);
  const char* junk[] = {"'", "\"", "%", ";", "(", "-", "9999999999999999999999", "e", "1e400",
                        "\xff\x00", "CELLARRAY", "NURB 99999 99999", "FONTPROP 1 1 '"};
  for (const char* name : {"plot-clear.cgm", "twin-pic-clear.cgm"}) {
    std::vector<uint8_t> original = ReadFixture(name);
    ASSERT_GT(original.size(), 500u);
    for (int round = 0; round < 300; round++) {
      std::vector<uint8_t> bytes = original;
      // The range is taken from the undamaged size, so case 0 shortens the data in each case,
      // possibly to nothing, and the other two cases stay within it.
      std::uniform_int_distribution<size_t> pos(0, bytes.size() - 1);
      switch (rng() % 3) {
        case 0: bytes.resize(pos(rng)); break;
        case 1: {
          std::string j = junk[rng() % std::size(junk)];
          bytes.insert(bytes.begin() + static_cast<long>(pos(rng)), j.begin(), j.end());
          break;
        }
        default:
          // Positions may repeat, so up to eight bytes change.
          for (int k = 0; k < 8; k++) bytes[pos(rng)] = static_cast<uint8_t>(rng());
      }
      CgmReaderRecord* rec = nullptr;
      ASSERT_EQ(NewCgmReader(kCgmEncodingClearText, &rec), kNoErr);
      OpenCgmMemoryStream(rec, bytes.data(), bytes.size());
      // Damage is counted in `faultyCount` and is never a failure of the read as a whole.
      EXPECT_EQ(ReadCgmMetafile(rec), kNoErr) << name << " round " << round;
      // Bounds the faults by the length of the data, at most one for every two bytes plus one: 600
      // bytes allow 301. A reader that reported faults without moving forward would exceed it.
      EXPECT_LE(rec->faultyCount, static_cast<int32_t>(bytes.size() / 2 + 1));
      CloseCgmStream(rec);
      DisposeCgmReader(rec);
    }
  }
}
