// The SVG reader: the value grammars (numbers, transforms, viewBox,
// preserveAspectRatio, colours), what each element becomes in a document
// (geometry in millimetres, pens, layers, links, definitions, switch,
// object information), the error state with its log lines, and files that
// try to make the reader read outside itself or build without bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/document/tests/docparts.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/import/importlog.h"
#include "engine/document/import/importrefs.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/model/textobject.h"
#include "engine/links/targets/hotspots.h"
#include "engine/filter/svg/svginternal.h"
#include "engine/filter/svg/svgreader.h"
#include "engine/filter/svg/tests/svgimportlog.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/gdi/text/textengine.h"
#include "qor_common/strings/osbase64.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/memory/tests/refuseone.h"
#include "testsupport/tstemp.h"

namespace reader_test {

constexpr double kMm = 25.4 / 96;  // one user unit at 96 dpi

// Gives each test a new document and reads drawings into it. doc_ is looked up from handle_ and is
// not owned on its own: a test that disposes the document must set both again, since Layer and the
// imports go through doc_ and TearDown disposes whatever handle_ holds at the end.
class SvgReader : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The resolution set here is what turns user
  // units into millimetres in the imports below.
  static void SetUpTestSuite() {
    AddDocumentModelForTests();
    ASSERT_EQ(DOC_InitDocumentModel(), 0);
    OS_SetScreenInfo(0, 96);
  }
  // An ASSERT that fails here keeps the test body from running, so the tests use doc_ without
  // checking it.
  void SetUp() override {
    handle_ = NewDocumentWithLayers();
    ASSERT_NE(handle_, nullptr);
    doc_ = DOC_Record(handle_);
  }
  void TearDown() override { DisposeDocumentRecord(handle_); }

  // Reads the drawing straight from the string, with no file behind it. A status of 0 does not
  // mean that each element was drawn: a failing element is dropped and the import goes on, so
  // tests look at the layer's children as well.
  int Import(const std::string& svg) {
    return SVG_ImportMemory(doc_, reinterpret_cast<const uint8_t*>(svg.data()), int64_t(svg.size()),
                            nullptr);
  }
  // Imports through a file with the import log on; the log's lines.
  int ImportLogged(const std::string& svg, std::string* log) {
    TS_TempDir dir("svglog");
    return SVGT_ImportLogged(doc_, dir.path() + "/drawing.svg", svg, log);
  }

  // Asked for anew on each call, so it stays right after a test has put another document in
  // handle_ and doc_.
  GrObjectHandle Layer() { return GetStandardLayer(doc_); }
  // The live children of an object, in list order.
  static std::vector<GrObjectHandle> Children(GrObjectHandle owner) {
    std::vector<GrObjectHandle> out;
    // A null owner gives an empty list. Objects that are no longer live stay linked in the chain
    // and are passed over. On a layer the reader attaches at the front, so the last element of the
    // file comes first here, and many tests reverse the list to get document order.
    for (GrObjectHandle o = owner ? OBJ_FirstChild(owner) : nullptr; o; o = OBJ_Header(o)->next)
      if (OBJ_IsLive(o)) out.push_back(o);
    return out;
  }
  static std::u16string InfoId(GrObjectHandle obj) {
    // The buffer starts as zeros, so an object without information gives an empty string rather
    // than garbage. The limit passed is one less than the buffer holds.
    char16_t id[256] = {};
    if (OBJ_Info(obj)) GetObjectInfoId(id, OBJ_Info(obj), 255);
    return id;
  }

  Handle handle_ = nullptr;
  DocumentRecord* doc_ = nullptr;
};

std::string Svg(const std::string& body, const std::string& root = "width=\"100\" height=\"50\"") {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
         "xmlns:q='" + std::string(kSvgExtensionNamespace) + "' " + root + ">" + body + "</svg>";
}

// ---- value grammars -------------------------------------------------------------------

TEST(SvgValues, NumbersKeepNineteenDigitsAndTheirMagnitude) {
  // The field used is the count of characters the parser takes, and 0 means no number was found.
  // "-1.5e2x" takes 6 and leaves the x; "1e" takes only the 1, because an exponent without digits
  // does not belong to the number.
  struct Case {
    const char* text;
    int used;
    double value;
  } cases[] = {
      {"12", 2, 12}, {"-1.5e2x", 6, -150}, {"+.5", 3, 0.5}, {"3.", 2, 3}, {"1e", 1, 1},
      {"-", 0, 0}, {".", 0, 0}, {"0.000125", 8, 0.000125}, {"7E+3", 4, 7000},
      {"1234567890123456789012345", 25, 1.234567890123456789e24},
      {"0.1234567890123456789999999", 27, 0.1234567890123456789},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double v = -99;
    EXPECT_EQ(SVG_ParseNumber(c.text, &v, false), c.used);
    // The tolerance grows with the value: 1.5e-13 for -150. Where nothing was taken, v is not
    // looked at.
    if (c.used) EXPECT_NEAR(v, c.value, std::fabs(c.value) * 1e-15);
  }
  double v = 0;
  // With the last argument true, leading white space is skipped and counted: two blanks, a tab and
  // the digit make 4.
  EXPECT_EQ(SVG_ParseNumber("  \t4", &v, true), 4);
  EXPECT_EQ(v, 4);
  // An exponent too large for a double is still taken whole, 13 characters, and gives infinity
  // rather than a refusal. Callers that need a finite number must check for it themselves.
  EXPECT_EQ(SVG_ParseNumber("1e99999999999", &v, false), 13);
  EXPECT_TRUE(std::isinf(v));
}

TEST(SvgValues, ViewBoxAndAspectRatio) {
  // The four numbers are x, y, width and height, parted by blanks or a comma. Three numbers, or
  // anything after the fourth, are refused.
  double vb[4];
  EXPECT_EQ(SVG_ParseViewBox("0 0, 200 100", vb), 0);
  EXPECT_EQ(vb[2], 200);
  EXPECT_NE(SVG_ParseViewBox("0 0 200", vb), 0);
  EXPECT_NE(SVG_ParseViewBox("0 0 200 100 x", vb), 0);
  // The align codes count through a grid of three by three, x first: xMaxYMin is 3, xMidYMid 5 and
  // xMinYMax 7, while none is 0.
  struct Case {
    const char* text;
    int status;
    int16_t align;
    bool meet, defer;
  } cases[] = {
      {"none", 0, 0, true, false},          {"xMinYMax slice", 0, 7, false, false},
      {"defer xMaxYMin meet", 0, 3, true, true}, {"xMidYMid", 0, 5, true, false},
      {"xmidymid", kErrRefused, 5, true, false}, {"xMinYMin  cut", kErrRefused, 1, true, false},
      {"none slice", kErrRefused, 5, true, false}, {"xMinYMin defer", kErrRefused, 5, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The variables start at SVG's own default, xMidYMid meet without defer, so a row that leaves
    // a part out expects that default back.
    bool defer = false, meet = true;
    int16_t align = 5;
    EXPECT_EQ(SVG_ParsePreserveAspectRatio(c.text, &defer, &align, &meet), c.status);
    // After a refusal the outputs are not compared, so the values in the refused rows of the table
    // are only fillers.
    if (c.status == 0) {
      EXPECT_EQ(align, c.align);
      EXPECT_EQ(meet, c.meet);
      EXPECT_EQ(defer, c.defer);
    }
  }
}

TEST(SvgValues, ColoursAndKeywords) {
  SvgPaint p{};
  // Each short digit is doubled: a becomes aa, 170 of 255, and c becomes cc, 204 of 255.
  EXPECT_EQ(SVG_ParseColor("#abc", &p), 0);
  EXPECT_FLOAT_EQ(p.color.values[0], 0xaa / 255.0f);
  EXPECT_FLOAT_EQ(p.color.values[2], 0xcc / 255.0f);
  EXPECT_EQ(p.color.reference, kColorRefRGB);
  // Numbers and percentages may be mixed, and values out of range are clamped: 300 becomes 1.0,
  // 50% becomes 0.5 and -4 becomes 0.
  EXPECT_EQ(SVG_ParseColor("rgb(300, 50%, -4)", &p), 0);
  EXPECT_FLOAT_EQ(p.color.values[0], 1.0f);
  EXPECT_FLOAT_EQ(p.color.values[1], 0.5f);
  EXPECT_FLOAT_EQ(p.color.values[2], 0.0f);
  EXPECT_EQ(SVG_ParseColor("aliceblue", &p), 0);
  EXPECT_FLOAT_EQ(p.color.values[0], 240 / 255.0f);
  // Four hex digits, digits that are not hex, unknown names and an empty value are refused.
  // Keywords are matched with their case: aliceblue passes above, AliceBlue does not.
  for (const char* bad : {"#abcd", "#ggg", "AliceBlue", "notacolour", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(SVG_ParseColor(bad, &p), kErrRefused);
  }
  // currentColor is kept as a paint type and not as a colour, because the colour property that
  // applies is known only where the paint is used.
  EXPECT_EQ(SVG_ParseColor("currentColor", &p), 0);
  EXPECT_EQ(p.type, kPaintCurrentColor);
  // Both spellings must lead to the same keyword text.
  EXPECT_STREQ(SVG_ColorKeyword("grey"), SVG_ColorKeyword("gray"));
}

// ---- coordinates and transforms -------------------------------------------------------------

// The points of the first object of the layer (a polyline or path), in mm.
std::vector<FloatPoint3D> Points(GrObjectHandle obj) {
  std::vector<FloatPoint3D> out;
  // The result has one point more than the object has segments: the start, then the end of each
  // segment. For a Bezier object the control points are left out, so a curve is seen here only
  // through the ends of its nodes.
  if (OBJ_Type(obj) == GROBJ_BEZIER) {
    out.push_back(OBJ_Rec<GrBezierObject>(obj)->start);
    auto* n = static_cast<BezierNode*>(GetObjectPoints(obj));
    for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) out.push_back(n[i].end);
  } else {
    out.push_back(OBJ_PathStart(obj));
    for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) out.push_back(OBJ_PathEnd(obj, i));
  }
  return out;
}

TEST_F(SvgReader, UserUnitsBecomeMillimetresWithYFlipped) {
  ASSERT_EQ(Import(Svg("<line x1='0' y1='0' x2='100' y2='50' stroke='black'/>")), 0);
  auto objs = Children(Layer());
  ASSERT_EQ(objs.size(), 1u);
  auto p = Points(objs[0]);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NEAR(p[0].x, 0, 1e-4);
  // SVG's y of 0 is the top of the page, 50 units above the document's origin: 50 * 25.4 / 96 =
  // 13.229. The line's other end, at y 50, comes down to 0.
  EXPECT_NEAR(p[0].y, 13.229, 1e-3);
  EXPECT_NEAR(p[1].x, 26.458, 1e-3);
  EXPECT_NEAR(p[1].y, 0, 1e-4);
  // The page becomes the root element's viewport.
  EXPECT_NEAR(doc_->prefs.window.extentX, 26.458, 1e-3);
  EXPECT_NEAR(doc_->prefs.window.extentY, 13.229, 1e-3);
}

TEST_F(SvgReader, ViewBoxIsFittedIntoTheViewport) {
  // 200 x 100 into 100 x 100, meet: scale 0.5, centred with 25 units above.
  ASSERT_EQ(Import(Svg("<line x1='0' y1='0' x2='200' y2='100' stroke='black'/>",
                       "width='100' height='100' viewBox='0 0 200 100'")),
            0);
  auto p = Points(Children(Layer())[0]);
  EXPECT_NEAR(p[0].x, 0, 1e-3);
  // The drawing's top edge lies 25 units below the viewport's top, so 100 - 25 = 75 units up. Its
  // bottom edge, y 100, lies at 25 + 100 * 0.5 = 75 from the top, which leaves 25.
  EXPECT_NEAR(p[0].y, 75 * kMm, 1e-3);
  EXPECT_NEAR(p[1].x, 100 * kMm, 1e-3);
  EXPECT_NEAR(p[1].y, 25 * kMm, 1e-3);
}

TEST_F(SvgReader, TransformsActInSvgOrderAfterTheFlip) {
  // rotate(90): one unit right of the origin lands one unit below it;
  // translate(10) scale(2): the scale acts first.
  ASSERT_EQ(Import(Svg("<line x1='0' y1='0' x2='1' y2='0' stroke='black' transform='rotate(90)'/>"
                       "<line x1='1' y1='0' x2='2' y2='0' stroke='black' transform='translate(10) scale(2)'/>")),
            0);
  auto objs = Children(Layer());
  ASSERT_EQ(objs.size(), 2u);
  // Attached at the front: the later element comes first.
  auto rotated = Points(objs[1]), scaled = Points(objs[0]);
  // The page height in millimetres, from which a y measured downwards is taken.
  const double H = 50 * kMm;
  EXPECT_NEAR(rotated[1].x, 0, 1e-3);
  EXPECT_NEAR(rotated[1].y, H - kMm, 1e-3);
  // x 1 is doubled to 2 and then moved to 12; x 2 becomes 4 and then 14. Were the translation
  // applied first, the line would start at (1 + 10) * 2 = 22.
  EXPECT_NEAR(scaled[0].x, 12 * kMm, 1e-3);
  EXPECT_NEAR(scaled[1].x, 14 * kMm, 1e-3);
}

// ---- the error state and the log --------------------------------------------------------------

TEST_F(SvgReader, AFailingElementIsDroppedAndItsSiblingRead) {
  // Five elements stand for the ways out. The rect with an unfinished transform fails and takes
  // its circle with it; blink is unknown and goes with its content after a warning; q:note is in
  // the extension namespace and is passed over without a word; the polygon has an odd count of
  // coordinates. What remains is the blue rect, and the import still returns 0.
  std::string log;
  ASSERT_EQ(ImportLogged(Svg("<rect width='5' height='5' transform='translate(1,'><circle r='3'/></rect>"
                             "<rect width='5' height='5' fill='none' stroke='blue'/>"
                             "<blink><rect width='9' height='9'/></blink>"
                             "<q:note><rect width='9' height='9'/></q:note>"
                             "<polygon points='1 2 3'/>"),
                         &log),
            0);
  EXPECT_EQ(Children(Layer()).size(), 1u);
  EXPECT_NE(log.find("Error! line 1: <rect> syntax not supported, element ignored."), std::string::npos)
      << log;
  EXPECT_NE(log.find("Warning! line 1: <blink> is not supported, element ignored."), std::string::npos);
  EXPECT_NE(log.find("<polygon> syntax not supported"), std::string::npos);
  // Silence is part of the contract: an element of the extension namespace must not fill the log.
  EXPECT_EQ(log.find("note"), std::string::npos);
}

TEST_F(SvgReader, ANotWellFormedFileKeepsWhatWasFinished) {
  std::string log;
  // The text ends inside a tag. The first rect was complete before that point and stays in the
  // document, though the import returns kErrBadFile; the group still open at the break leaves
  // nothing on the layer. A caller therefore gets an error and a partly filled document together.
  EXPECT_EQ(ImportLogged("<svg xmlns='http://www.w3.org/2000/svg'><rect width='4' height='4'/><g><rect",
                         &log),
            kErrBadFile);
  EXPECT_EQ(Children(Layer()).size(), 1u);
  EXPECT_NE(log.find("Error! line 1: "), std::string::npos);
}

// ---- shapes and paths -----------------------------------------------------------------------------

TEST_F(SvgReader, ShapesBecomeTheirEngineObjects) {
  // Nine elements make seven objects: the rect of width 0 and the polyline of a single point draw
  // nothing.
  ASSERT_EQ(Import(Svg("<circle cx='10' cy='10' r='10'/>"
                       "<ellipse cx='10' cy='10' rx='10' ry='20'/>"
                       "<rect width='10' height='5'/><rect width='10' height='5' rx='2'/><rect width='0' height='5'/>"
                       "<polygon points='0,0 10,0 5,5'/><polyline points='0,0 10,0 5,5'/><polyline points='1,1'/>"
                       "<path stroke='black' d='M0,0 L10,0 M20,0 L30,0'/>")),
            0);
  auto objs = Children(Layer());
  std::reverse(objs.begin(), objs.end());  // document order
  ASSERT_EQ(objs.size(), 7u);
  EXPECT_EQ(OBJ_Type(objs[0]), GROBJ_ELLIPSE);
  EXPECT_NEAR(OBJ_Rec<GrEllipseObject>(objs[0])->radius, 10 * kMm, 1e-4);
  // A circle is an ellipse object with a tilt of 90. The radius is the larger half axis, and the
  // tilt tells how far the other one is foreshortened: its sine is the smaller half axis divided
  // by the larger.
  EXPECT_NEAR(OBJ_Rec<GrEllipseObject>(objs[0])->tilt, 90, 1e-4);
  EXPECT_NEAR(OBJ_Rec<GrEllipseObject>(objs[1])->radius, 20 * kMm, 1e-4);
  EXPECT_NEAR(OBJ_Rec<GrEllipseObject>(objs[1])->tilt, 30, 1e-3);  // asin(10 / 20)
  EXPECT_EQ(OBJ_Type(objs[2]), GROBJ_RECTANGLE);
  // The rect with rounded corners cannot be a rectangle object and becomes a Bezier path.
  EXPECT_EQ(OBJ_Type(objs[3]), GROBJ_BEZIER);
  EXPECT_EQ(Points(objs[4]).size(), 4u);  // the polygon closed
  EXPECT_EQ(Points(objs[5]).size(), 3u);  // the polyline open
  // The move inside the path is two invisible nodes, back to the start and
  // on to the new point; the open last subpath is traced back the same way,
  // so that a fill closes each subpath on its own.
  auto* nodes = static_cast<BezierNode*>(GetObjectPoints(objs[6]));
  // Two drawn lines become six nodes: the line to 10, the way back to 0 and on to 20, the line to
  // 30, then back to 20 and to 0. A node that is not drawn has no pen.
  ASSERT_EQ(OBJ_PointCount(objs[6]), 6);
  const float ends[6] = {10, 0, 20, 30, 20, 0};
  const bool drawn[6] = {true, false, false, true, false, false};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(nodes[i].end.x, ends[i] * kMm, 1e-4) << i;
    EXPECT_EQ(nodes[i].style.pen != kNoKey, drawn[i]) << i;
  }
}

TEST_F(SvgReader, PathDataErrorsFailTheElement) {
  // In turn: data that does not begin with a move, a line with one coordinate, an unknown command,
  // and an arc whose arguments stop short. Each fails its own element only, so the import returns
  // 0. The four imports share one document, and the check after the loop therefore covers them
  // together.
  for (const char* d : {"L10,10", "M0,0 L10", "M0,0 X10,10", "M0,0 A1,1 0 0"}) {
    SCOPED_TRACE(d);
    EXPECT_EQ(Import(Svg(std::string("<path stroke='black' d='") + d + "'/>")), 0);
  }
  EXPECT_TRUE(Children(Layer()).empty());
}

TEST_F(SvgReader, ArcsTooSmallForTheirEndsAreScaledUp) {
  // A radius of 1 cannot join points 20 units apart: it becomes 10, a half
  // circle whose top lies 10 units above the chord.
  ASSERT_EQ(Import(Svg("<path stroke='black' fill='none' d='M10,30 A1,1 0 0,1 30,30'/>")), 0);
  auto objs = Children(Layer());
  ASSERT_EQ(objs.size(), 1u);
  // Only the ends of nodes are compared, not the curve between them, so the test also needs a node
  // to end at the top of the half circle. The chord lies at y 30 and the top at 30 - 10 = 20.
  float top = -1e9f;
  auto* nodes = static_cast<BezierNode*>(GetObjectPoints(objs[0]));
  for (int32_t i = 0; i < OBJ_PointCount(objs[0]); ++i) top = std::max(top, nodes[i].end.y);
  EXPECT_NEAR(top, (50 - 20) * kMm, 1e-3);
  EXPECT_NEAR(nodes[OBJ_PointCount(objs[0]) - 1].end.x, 30 * kMm, 1e-3);
}

TEST_F(SvgReader, PensAreSharedByWidthAndColour) {
  // Pens the new document brings along are counted first, so that only those the import adds are
  // compared.
  const int32_t before = CountPens(&doc_->tables);
  ASSERT_EQ(Import(Svg("<rect width='5' height='5' stroke='red' stroke-width='3'/>"
                       "<rect width='6' height='5' stroke='red' stroke-width='3'/>"
                       "<rect width='7' height='5' stroke='red' stroke-width='2'/>"
                       "<rect width='7' height='5' stroke='red' stroke-width='2px'/>")),
            0);
  // Widths 3 and 2 make one pen each. The second rect reuses the first one's pen, and the last
  // rect fails before it needs one.
  EXPECT_EQ(CountPens(&doc_->tables), before + 2);
  PenEntry pen{};
  // The entry below the next free key is the pen made last. Its name is the width in millimetres
  // to two decimals, 2 * 0.26458 = 0.53, and a number that counts within that width: the pen of
  // width 3 made before it did not use up the 1.
  ASSERT_TRUE(GetPenEntry(&doc_->tables, NewPenKey(&doc_->tables) - 1, &pen));
  EXPECT_EQ(STR_U16ToUtf8(pen.name), "0.53-1");  // 2 units at 96 dpi
  EXPECT_EQ(Children(Layer()).size(), 3u);       // "2px" is no plain number
}

// The pens an import finds again: colours within the comparison's
// tolerance (on either side of a multiple of a thousandth), pens the table
// had before, and names and keys left free by those pens.
TEST_F(SvgReader, PensAreFoundWithinTheToleranceAndNamedPastTakenNames) {
  // A blue pen two units wide under key 5, put in by hand before the import. It has to be found
  // again for the first line, and its name keeps the import from using "0.53-1".
  PenEntry had{};
  had.key = 5;
  had.width = float(2 * kMm);
  had.color = ColorSpec{{0, 0, 1, 0}, kColorRefRGB, 1.0f};
  had.lineStyle = 1;
  had.shadow = kNoKey;
  const char16_t name[] = u"0.53-1";
  // The end of the array lies past its terminating zero, so the terminator is copied with the
  // name.
  std::copy(std::begin(name), std::end(name), had.name);
  ASSERT_TRUE(AddPenEntry(&doc_->tables, &had));
  const int32_t before = CountPens(&doc_->tables);
  ASSERT_EQ(Import(Svg("<line x2='1' stroke='blue' stroke-width='2'/>"
                       "<line x2='1' stroke='rgb(50.004%,0%,0%)' stroke-width='2'/>"
                       "<line x2='1' stroke='rgb(49.996%,0%,0%)' stroke-width='2'/>"
                       "<line x2='1' stroke='rgb(50.01%,0%,0%)' stroke-width='2'/>"
                       "<line x2='1' stroke='rgb(50.05%,0%,0%)' stroke-width='2'/>"
                       "<line x2='1' stroke='red' stroke-width='2' stroke-dasharray='5,3'/>"
                       "<line x2='1' stroke='red' stroke-width='2' stroke-dasharray='5 3'/>"
                       "<line x2='1' stroke='red' stroke-width='2' stroke-dasharray='5,4'/>")),
            0);
  std::vector<SegmentStyle> styles;  // in file order: the layer lists the last element first
  for (GrObjectHandle o : Children(Layer())) styles.insert(styles.begin(), OBJ_SegStyle(o, 0));
  ASSERT_EQ(styles.size(), 8u);
  EXPECT_EQ(styles[0].pen, 5);  // the pen the table had
  // This line's red, 0.50004, becomes the colour of pen 6, and the next three are measured against
  // it: 0.49996 is 0.00008 away and 0.50010 is 0.00006 away, so both share the pen. Rounding to
  // thousandths would not do, since two close colours can round to different values.
  EXPECT_EQ(styles[1].pen, 6);
  EXPECT_EQ(styles[2].pen, 6);  // 0.00008 below, across a multiple of a thousandth
  EXPECT_EQ(styles[3].pen, 6);
  // 0.50050 is about 0.00046 from pen 6, too far to be the same colour, so a new pen is made.
  EXPECT_EQ(styles[4].pen, 7);  // 0.0005 apart
  // The three dashed red lines share one pen, because the dashes are kept in the line style and
  // not in the pen. A comma and a blank between dash lengths mean the same, so "5,3" and "5 3"
  // share a line style, while "5,4" gets its own.
  EXPECT_EQ(styles[5].pen, 8);
  EXPECT_EQ(styles[6].pen, 8);
  EXPECT_EQ(styles[7].pen, 8);
  EXPECT_EQ(styles[5].lineStyle, styles[6].lineStyle);
  EXPECT_NE(styles[5].lineStyle, styles[7].lineStyle);
  EXPECT_EQ(CountPens(&doc_->tables), before + 3);
  PenEntry pen{};
  ASSERT_TRUE(GetPenEntry(&doc_->tables, 6, &pen));
  EXPECT_EQ(STR_U16ToUtf8(pen.name), "0.53-2");  // -1 was taken
  ASSERT_TRUE(GetPenEntry(&doc_->tables, 8, &pen));
  // Of the names for this width, -1 belongs to the pen put in by hand, -2 to pen 6 and -3 to pen
  // 7.
  EXPECT_EQ(STR_U16ToUtf8(pen.name), "0.53-4");
}

// ---- structure ------------------------------------------------------------------------------------

TEST_F(SvgReader, LayerGroupsReplaceTheDocumentsLayers) {
  // The id is also the layer's name, with _x0020_ standing for a blank, which an XML id cannot
  // hold. The second group is empty and still makes a layer.
  ASSERT_EQ(Import(Svg("<g id='Layer_x0020_1' q:apstype='layer'><rect width='4' height='4'/></g>"
                       "<g id='Top' q:apstype='layer'/>")),
            0);
  std::vector<std::u16string> names;
  GrObjectHandle first = OBJ_DocState(doc_)->drawing;
  for (GrObjectHandle l = first; l; l = OBJ_Header(l)->next)
    names.push_back(OBJ_Rec<GrLayerObject>(l)->name);
  // Later groups come first (each is attached at the front).
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], u"Top");
  EXPECT_EQ(names[1], u"Layer 1");
  EXPECT_EQ(names[2], u"Background");
  EXPECT_EQ(names[3], u"Standard layer");
  // The layer at the front of the list, from the last group in the file, becomes the active one.
  EXPECT_EQ(GetActiveLayer(doc_), first);
  EXPECT_EQ(OBJ_Rec<GrLayerObject>(OBJ_Header(OBJ_Header(first)->next)->next)->kind, kLayerBackground);
}

TEST_F(SvgReader, LinksGoToEveryChildAndLeaveNoGroup) {
  ASSERT_EQ(Import(Svg("<a xlink:href='other.cgm#id(part)' target='_blank'>"
                       "<rect width='4' height='4'/><circle r='3'/></a>")),
            0);
  auto objs = Children(Layer());
  // The rect and the circle lie directly on the layer: the a element makes no object of its own
  // and hands its link to each child.
  ASSERT_EQ(objs.size(), 2u);
  for (GrObjectHandle o : objs) {
    ASSERT_NE(OBJ_Info(o), nullptr);
    EXPECT_EQ(CountObjectInfoLinks(OBJ_Info(o)), 1);
  }
}

TEST_F(SvgReader, UseCopiesADefinitionAndTheDefinitionsGo) {
  ASSERT_EQ(Import(Svg("<defs><rect id='box' width='10' height='5' fill='red'/><rect id='plain' width='10' height='5'/></defs>"
                       "<use xlink:href='#box' x='20' y='10' fill='blue'/>"
                       "<use xlink:href='#plain' fill='blue'/><use xlink:href='#nothing'/>")),
            0);
  // Definitions are gathered on a layer of this name while the file is read. It has to be gone at
  // the end, or they would show up as a layer of the drawing.
  EXPECT_EQ(FindLayerByName(OBJ_DocState(doc_)->drawing, u"SVG-Defs"), nullptr);
  auto uses = Children(Layer());
  std::reverse(uses.begin(), uses.end());
  // Each use becomes an object of its own that holds the copy. One whose target does not exist
  // stays, with no children.
  ASSERT_EQ(uses.size(), 3u);
  auto copies = Children(uses[0]);
  ASSERT_EQ(copies.size(), 1u);
  auto p = Points(copies[0]);
  EXPECT_NEAR(p[0].x, 20 * kMm, 1e-3);
  // A rectangle's first point is its lower left corner: the height 5 below the use's y of 10 gives
  // 15 from the top.
  EXPECT_NEAR(p[0].y, (50 - 15) * kMm, 1e-3);
  // The definition's own fill wins; a definition without one takes the use's.
  EXPECT_FLOAT_EQ(OBJ_Fill(copies[0])->color.values[0], 1.0f);
  auto plain = Children(uses[1]);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_FLOAT_EQ(OBJ_Fill(plain[0])->color.values[2], 1.0f);
  EXPECT_TRUE(Children(uses[2]).empty());
}

TEST_F(SvgReader, UseDrawsInItsOwnCoordinateSystemAlsoWhatComesLater) {
  // The first use names an element that comes after it, so targets must be looked up when the
  // whole file has been read. The last one names itself, which must end without copying.
  ASSERT_EQ(Import(Svg("<use xlink:href='#later' x='30'/>"
                       "<defs><g transform='scale(4)'><rect id='r' x='1' y='2' width='3' height='4'/></g></defs>"
                       "<g transform='translate(10,0)'><use xlink:href='#r'/></g>"
                       "<circle id='later' cx='5' cy='5' r='2'/><use xlink:href='#self' id='self'/>")),
            0);
  auto objs = Children(Layer());
  std::reverse(objs.begin(), objs.end());
  ASSERT_EQ(objs.size(), 4u);
  // The element later in the file, moved by the use's x.
  auto later = Children(objs[0]);
  // The circle is drawn in its own place too, as objs[2]; the copy is compared with it and must
  // differ by the use's x alone.
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(OBJ_Type(later[0]), OBJ_Type(objs[2]));
  EXPECT_NEAR(OBJ_Bounds(later[0]).minX - OBJ_Bounds(objs[2]).minX, 30 * kMm, 1e-3);
  // The scale around the definition stays there: only the use's translation.
  auto use = Children(objs[1]);
  ASSERT_EQ(use.size(), 1u);
  auto copy = Children(use[0]);
  ASSERT_EQ(copy.size(), 1u);
  auto p = Points(copy[0]);
  // x is 1 + 10 = 11, and the lower edge is at 2 + 4 = 6 from the top. With the scale of 4 from
  // the group around the definition it would be far off.
  EXPECT_NEAR(p[0].x, 11 * kMm, 1e-3);
  EXPECT_NEAR(p[0].y, (50 - 6) * kMm, 1e-3);
  EXPECT_TRUE(Children(objs[3]).empty());  // a use of itself draws nothing
}

TEST_F(SvgReader, VisibilityIsInheritedAndAChildMaySetItBack) {
  ASSERT_EQ(Import(Svg("<g visibility='hidden'><rect width='5' height='5'/>"
                       "<rect width='5' height='5' visibility='visible'/><g><circle r='2'/></g></g>"
                       "<g visibility='hidden'><rect width='5' height='5'/></g>")),
            0);
  auto groups = Children(Layer());
  std::reverse(groups.begin(), groups.end());
  ASSERT_EQ(groups.size(), 2u);
  auto kids = Children(groups[0]);
  std::reverse(kids.begin(), kids.end());
  ASSERT_EQ(kids.size(), 3u);
  // The attribute is 1 for visible, 0 for hidden and -1 when the object has no setting of its own.
  // This group must not be hidden itself, as that would take the visible rect with it; the hiding
  // is put on its other children instead.
  EXPECT_EQ(GetVisibilityAttribute(groups[0]), -1);
  EXPECT_EQ(GetVisibilityAttribute(kids[0]), 0);
  EXPECT_EQ(GetVisibilityAttribute(kids[1]), 1);
  EXPECT_EQ(GetVisibilityAttribute(kids[2]), 0);
  // Without a visible member the group itself is hidden, as before.
  EXPECT_EQ(GetVisibilityAttribute(groups[1]), 0);
}

TEST_F(SvgReader, FillsTakeTheNonzeroRuleUnlessTheyAskForEvenOdd) {
  ASSERT_EQ(Import(Svg("<polygon points='0,0 9,0 0,9'/><g fill-rule='evenodd'><path d='M0,0 L9,0 L0,9z'/>"
                       "<rect width='5' height='5' fill-rule='nonzero'/></g>")),
            0);
  auto objs = Children(Layer());
  std::reverse(objs.begin(), objs.end());
  ASSERT_EQ(objs.size(), 2u);
  // The rule is one bit in the slot of the line ends array that also serves overprint, so it is
  // tested with a mask and not by comparing the whole value.
  auto nonzero = [](GrObjectHandle o) { return (OBJ_Draw(o)->lineEnds[kLineOverprint] & kFillNonZero) != 0; };
  EXPECT_TRUE(nonzero(objs[0]));
  auto kids = Children(objs[1]);
  std::reverse(kids.begin(), kids.end());
  ASSERT_EQ(kids.size(), 2u);
  // The path gets evenodd from its group; the rect beside it sets nonzero for itself and wins.
  EXPECT_FALSE(nonzero(kids[0]));
  EXPECT_TRUE(nonzero(kids[1]));
}

TEST_F(SvgReader, SwitchTakesTheFirstChildWhoseConditionsPass) {
  // a asks for a language that does not match, b has no condition and is taken, and c would pass
  // too but comes after the choice is made. The last two rects show that conditions also count
  // outside a switch, where each element is judged alone: e asks for an unknown feature and is not
  // drawn.
  ASSERT_EQ(Import(Svg("<switch><rect id='a' width='1' height='1' systemLanguage='xx'/>"
                       "<rect id='b' width='1' height='1'/><rect id='c' width='1' height='1'/></switch>"
                       "<rect id='d' width='1' height='1' requiredFeatures='http://www.w3.org/TR/SVGMobile/Tiny/feature#base'/>"
                       "<rect id='e' width='1' height='1' requiredFeatures='http://example.org/#x'/>")),
            0);
  auto objs = Children(Layer());
  ASSERT_EQ(objs.size(), 2u);
  EXPECT_EQ(InfoId(objs[0]), u"d");
  // The switch itself becomes an object that holds the child taken.
  auto inside = Children(objs[1]);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(InfoId(inside[0]), u"b");
}

TEST_F(SvgReader, ExtensionAttributesBecomeObjectInformation) {
  ASSERT_EQ(Import(Svg("<circle id='c1' r='3' q:partno='A-17' partno='dropped'/>")), 0);
  auto objs = Children(Layer());
  ASSERT_EQ(objs.size(), 1u);
  Handle info = OBJ_Info(objs[0]);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(InfoId(objs[0]), u"c1");
  ObjectInfoAttribute attr{};
  // Only the attribute in the extension namespace is kept, under its name without the prefix. The
  // plain partno has the same name and must neither replace the value nor add a second entry,
  // hence the count of 1 below.
  ASSERT_TRUE(FindObjectInfoAttribute(info, u"partno", &attr));
  EXPECT_EQ(attr.type, INFOATTR_STRING);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(SL_HandleData(attr.value.h))), u"A-17");
  EXPECT_EQ(CountObjectInfoAttributes(info, u"partno"), 1);
}

TEST_F(SvgReader, ARegionShapeBecomesItsGroupsHotspot) {
  // The first region path lies in a group and becomes that group's region; the second lies
  // directly in the drawing, where there is no group to take it, and leaves no object.
  ASSERT_EQ(Import(Svg("<g id='part'><rect width='10' height='10' fill='red'/>"
                       "<path q:apsattr='region' d='M0,0 L20,0 L20,20 Z'/></g>"
                       "<path q:apsattr='region' d='M0,0 L5,0 L5,5 Z'/>")),
            0);
  auto objs = Children(Layer());
  ASSERT_EQ(objs.size(), 1u);  // the region shapes draw nothing
  ASSERT_EQ(OBJ_Type(objs[0]), GROBJ_GROUP);
  EXPECT_EQ(Children(objs[0]).size(), 1u);
  const ObjectInfoHeader* info = INFO_Header(OBJ_Info(objs[0]));
  ASSERT_NE(info, nullptr);
  // The red rect stays the group's one child, and the region is held in the group's object
  // information, where a flag marks it as a hotspot.
  EXPECT_NE(info->region, nullptr);
  EXPECT_EQ(info->hotspotFlags & 1, 1);
}

TEST_F(SvgReader, NamedColoursComeFromSolidColor) {
  // The fill names a colour that is defined only after it, so the reader has to settle the
  // reference later than the rect.
  ASSERT_EQ(Import(Svg("<rect width='4' height='4' fill='url(#brand)'/>"
                       "<solidColor id='brand' solid-color='#00ff00'/>")),
            0);
  auto objs = Children(Layer());
  ASSERT_EQ(objs.size(), 1u);
  const ColorSpec& c = OBJ_Fill(objs[0])->color;
  // A positive reference points into the document's colour table. The entry takes the element's id
  // as its name, so the fill stays tied to the named colour instead of holding a copy of its
  // values.
  EXPECT_GT(c.reference, 0);
  DocColorEntry entry{};
  ASSERT_TRUE(LookupDocColor(&doc_->tables, c.reference, &entry));
  EXPECT_EQ(STR_U16ToUtf8(entry.name), "brand");
  EXPECT_FLOAT_EQ(entry.values[1], 1.0f);
}

// ---- text ---------------------------------------------------------------------------------------------

std::u16string TextOf(GrObjectHandle obj) {
  Handle text = nullptr;
  int32_t length = 0;
  // An object that is not text, or whose text cannot be fetched, gives an empty string, so callers
  // may pass whatever a layer holds.
  if (OBJ_Type(obj) != GROBJ_TEXT || TE_GetText(OBJ_Rec<GrTextObject>(obj)->text, &text, &length) != 0)
    return u"";
  std::u16string out(static_cast<const char16_t*>(SL_HandleData(text)), size_t(length));
  // The text engine hands out a handle that belongs to the caller; the characters are copied
  // before it is released.
  SL_DisposeHandle(text);
  return out;
}

TEST_F(SvgReader, TextRunsAndWhiteSpace) {
  // The first text makes three runs that end up in one text object, because its tspan has no
  // position of its own.
  ASSERT_EQ(Import(Svg("<text x='5' y='20' fill='red'>\n   Hello <tspan fill='blue'>big</tspan>   world  \n</text>"
                       "<text x='5' y='40' xml:space='preserve'> a\tb\nc </text>"
                       "<text x='5' y='40'>   </text><text x='5' y='40'/>")),
            0);
  auto objs = Children(Layer());
  std::reverse(objs.begin(), objs.end());
  ASSERT_EQ(objs.size(), 2u);  // texts without characters make nothing
  // The runs become "Hello ", "big" and " world". The blank before Hello goes as the first of the
  // text, the blank before world stays because "big" ends in a letter, and the last one goes
  // because no run follows.
  EXPECT_EQ(TextOf(objs[0]), u"Hello big world");
  // With preserve, the tab and the line feed each become one blank, and the blanks at both ends
  // stay.
  EXPECT_EQ(TextOf(objs[1]), u" a b c ");
  auto* t = OBJ_Rec<GrTextObject>(objs[0]);
  EXPECT_NEAR(t->position.x, 5 * kMm, 1e-3);
  EXPECT_NEAR(t->position.y, 30 * kMm, 1e-3);
  EXPECT_EQ(t->vAlign, 4);  // y is the baseline
}

TEST_F(SvgReader, PositionedTspansMakeAGroupOfTexts) {
  ASSERT_EQ(Import(Svg("<text x='1' y='2'>lead<tspan x='10' y='20'>one</tspan> more<tspan x='30'>two</tspan></text>")), 0);
  auto objs = Children(Layer());
  ASSERT_EQ(objs.size(), 1u);
  ASSERT_EQ(OBJ_Type(objs[0]), GROBJ_GROUP);
  auto texts = Children(objs[0]);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(TextOf(texts[0]), u"lead");
  // "more" has no position and is inserted into the object that the positioned tspan started. Its
  // leading blank survives because "one" does not end in a blank.
  EXPECT_EQ(TextOf(texts[1]), u"one more");  // an unpositioned run continues the text before it
  EXPECT_EQ(TextOf(texts[2]), u"two");
  // A tspan with only x stays on the line of the text before it.
  EXPECT_NEAR(OBJ_Rec<GrTextObject>(texts[2])->position.x, 30 * kMm, 1e-3);
  // The y comes from the object that holds "one more", placed at 20, and not from the text
  // element's own y of 2.
  EXPECT_NEAR(OBJ_Rec<GrTextObject>(texts[2])->position.y, (50 - 20) * kMm, 1e-3);
}

TEST_F(SvgReader, ATspanWithOnlyYGoesOnFromTheCurrentTextPosition) {
  ASSERT_EQ(Import(Svg("<text x='1' y='2' font-size='10'>lead<tspan y='20'>down</tspan></text>")), 0);
  auto objs = Children(Layer());
  ASSERT_EQ(objs.size(), 1u);
  auto texts = Children(objs[0]);
  ASSERT_EQ(texts.size(), 2u);
  // The x of the second text is where the laid-out "lead" ends, so the text before it has to be
  // measured before the new object is made. The exact width depends on the font, which is why the
  // checks below only give a range.
  const FloatPoint3D lead = OBJ_Rec<GrTextObject>(texts[0])->position;
  const FloatPoint3D down = OBJ_Rec<GrTextObject>(texts[1])->position;
  EXPECT_NEAR(down.y, (50 - 20) * kMm, 1e-3);
  // After "lead" at 10 units: well right of its start, short of twice its size.
  EXPECT_GT(down.x, lead.x + 10 * kMm);
  EXPECT_LT(down.x, lead.x + 40 * kMm);
}

TEST_F(SvgReader, TheRootsFontSizeInEmAndItsBadValuesKeepTheDrawing) {
  std::string log;
  ASSERT_EQ(ImportLogged(Svg("<rect width='5' height='5'/><text x='1' y='9'>size</text>",
                             "width='100' height='50' font-size='3em' fill='nonsense'"),
                         &log),
            0);
  auto objs = Children(Layer());
  // The bad fill on the root costs only that attribute; the rect and the text are still read. The
  // text is the later element and so comes first in the list.
  ASSERT_EQ(objs.size(), 2u);
  TextAttributes attrs;
  bool first = true;
  GatherTextAttributes(objs[0], &attrs, kTextAttrAll, &first);
  // Three times the document's default size of 10 points.
  EXPECT_NEAR(attrs.styleInfo.style.size, 30, 1e-3);
  EXPECT_NE(log.find("fill: syntax not supported, attribute ignored."), std::string::npos) << log;
}

// ---- images -------------------------------------------------------------------------------------------

// A PNG of 2 x 1 pixels (red, blue), base64.
constexpr char kTwoPixelPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg==";

TEST_F(SvgReader, ImagesFromDataUrisAreFittedIntoTheirRectangle) {
  std::string log;
  ASSERT_EQ(ImportLogged(Svg(std::string("<image width='100' height='100' xlink:href='data:image/png;base64,") +
                             kTwoPixelPng + "'/>"
                             "<image x='10' width='50' height='20' preserveAspectRatio='none' xlink:href='data:image/png;base64," +
                             kTwoPixelPng + "'/>"
                             "<image width='10' height='10' xlink:href='data:image/png,notbase64'/>"
                             "<image width='10' height='10' xlink:href='http://127.0.0.1:9/remote.png'/>"
                             "<image width='10' height='10' xlink:href='nothing-here.png'/>"
                             "<image width='10' xlink:href='nothing-here.png'/>",
                             "width='100' height='100'"),
                         &log),
            0);
  auto objs = Children(Layer());
  std::reverse(objs.begin(), objs.end());
  // Two of the six images are drawn, the ones whose data URI holds the PNG in base64.
  ASSERT_EQ(objs.size(), 2u);
  // 2 x 1 pixels into 100 x 100, meet and centred: 100 x 50, 25 units from the top.
  const auto* r = OBJ_Rec<GrRasterObject>(objs[0]);
  EXPECT_NEAR(r->position.x, 0, 1e-3);
  // The position is the lower left corner. The picture reaches from 25 to 75 units below the top
  // of a page 100 units high, so its lower edge is 100 - 75 = 25 up.
  EXPECT_NEAR(r->position.y, 25 * kMm, 1e-3);
  EXPECT_NEAR(r->box.maxX - r->box.minX, 100 * kMm, 1e-3);
  EXPECT_NEAR(r->box.maxY - r->box.minY, 50 * kMm, 1e-3);
  const auto* stretched = OBJ_Rec<GrRasterObject>(objs[1]);
  EXPECT_NEAR(stretched->position.x, 10 * kMm, 1e-3);
  // With preserveAspectRatio none the picture is stretched to the rectangle, 50 x 20, although its
  // pixels are 2 to 1.
  EXPECT_NEAR(stretched->box.maxY - stretched->box.minY, 20 * kMm, 1e-3);
  // The data URI without base64, the remote and the missing picture fail
  // one line each; the image without height draws nothing and says nothing.
  size_t lines = 0;
  for (size_t at = 0; (at = log.find("<image> syntax not supported", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 3u) << log;
}

TEST_F(SvgReader, RelativeImagesAreFoundNextToTheFileOrUnderXmlBase) {
  TS_TempDir dir("svgimages");
  ASSERT_EQ(std::system(("mkdir " + dir.path() + "/pics").c_str()), 0);
  std::string png;
  {
    // The two-pixel PNG, decoded from its base64 text.
    std::vector<unsigned char> bytes(sizeof(kTwoPixelPng));
    // The decoder returns the count of bytes it wrote. The buffer is as long as the text, more
    // than base64 can decode to, and is then cut to that count.
    bytes.resize(size_t(STR_DecodeBase64(kTwoPixelPng, int32_t(sizeof(kTwoPixelPng) - 1), bytes.data())));
    png.assign(bytes.begin(), bytes.end());
  }
  std::ofstream(dir.path() + "/pics/p.png", std::ios::binary) << png;
  // The stream is a temporary that is closed at the end of the statement, so the file is complete
  // on disk before the import opens it.
  std::ofstream(dir.path() + "/drawing.svg", std::ios::binary)
      << Svg("<image width='10' height='5' xlink:href='pics/p.png'/>"
             "<g xml:base='pics/'><image width='10' height='5' xlink:href='p.png'/></g>"
             "<image width='10' height='5' xlink:href='p.png'/>");
  FileRecord file{};
  OS_InitFileRecord(OS_PathFromUtf8((dir.path() + "/drawing.svg").c_str()).c_str(), &file);
  ASSERT_EQ(SVG_ImportFile(doc_, &file), 0);
  auto objs = Children(Layer());
  ASSERT_EQ(objs.size(), 2u);  // the last one is not next to the file
  // The later group comes first. Its image has the name p.png, found only because xml:base adds
  // the folder; the same name without a base is looked for next to the drawing and fails.
  EXPECT_EQ(OBJ_Type(objs[0]), GROBJ_GROUP);
  ASSERT_EQ(Children(objs[0]).size(), 1u);
  EXPECT_EQ(OBJ_Type(Children(objs[0])[0]), GROBJ_RASTER);
  EXPECT_EQ(OBJ_Type(objs[1]), GROBJ_RASTER);
}

// A drawing names files of the machine it is read on: only pictures (by
// their first bytes) that are regular files of no kernel's file system,
// inside the folder the rule confines them to, and none at all for a
// drawing from the network; a data URI is the drawing's own.
TEST_F(SvgReader, ImagesReadOnlyThePicturesTheRuleAllows) {
  TS_TempDir dir("svgrefs");
  const std::string root = dir.path() + "/site", outside = dir.path() + "/elsewhere";
  ASSERT_EQ(std::system(("mkdir -p " + root + "/pics " + outside).c_str()), 0);
  std::vector<unsigned char> bytes(sizeof(kTwoPixelPng));
  bytes.resize(size_t(STR_DecodeBase64(kTwoPixelPng, int32_t(sizeof(kTwoPixelPng) - 1), bytes.data())));
  const std::string png(bytes.begin(), bytes.end());
  std::ofstream(root + "/pics/p.png", std::ios::binary) << png;
  // The same valid picture outside the drawing's folder. It is reached both by a path with ".."
  // and by a link inside the folder, so a rule that looked only at the written path would let the
  // link through.
  std::ofstream(outside + "/secret.png", std::ios::binary) << png;
  // Named as a picture but holding plain text: the first bytes decide, not the name.
  std::ofstream(root + "/pics/notes.png", std::ios::binary) << "root:x:0:0:root:/root:/bin/sh\n";
  ASSERT_EQ(symlink((outside + "/secret.png").c_str(), (root + "/pics/link.png").c_str()), 0);
  ASSERT_EQ(mkfifo((root + "/pics/pipe.png").c_str(), 0600), 0);  // would hold a reader for ever
  // 300 MB of nothing (a sparse file): read whole, it would pass what the
  // import may take in; it is no picture, and no more than its head is read.
  std::ofstream(root + "/pics/huge.png").close();
  ASSERT_EQ(truncate((root + "/pics/huge.png").c_str(), off_t{300} << 20), 0);
  std::ofstream(root + "/drawing.svg", std::ios::binary)
      << Svg(std::string("<image width='10' height='5' xlink:href='data:image/png;base64,") + kTwoPixelPng + "'/>"
             "<image width='10' height='5' xlink:href='pics/p.png'/>"
             "<image width='10' height='5' xlink:href='pics/link.png'/>"
             "<image width='10' height='5' xlink:href='../elsewhere/secret.png'/>"
             "<image width='10' height='5' xlink:href='pics/notes.png'/>"
             "<image width='10' height='5' xlink:href='pics/huge.png'/>"
             "<image width='10' height='5' xlink:href='pics/pipe.png'/>"
             "<image width='10' height='5' xlink:href='/proc/self/maps'/>"
             "<image width='10' height='5' xlink:href='file:///proc/self/environ'/>"
             "<image width='10' height='5' xlink:href='/dev/zero'/>");
  struct Case {
    const char* what;
    ImportRefPolicy policy;
    size_t rasters;  // the data URI, then the files the rule lets through
  } cases[] = {
      {"the person's own drawing", {kImportRefsLocal, u""}, 1 + 3},
      {"a web page's drawing", {kImportRefsUnderRoot, OS_PathFromUtf8(root.c_str())}, 1 + 1},
      {"a web page's, its folder gone", {kImportRefsUnderRoot, u""}, 1},
      {"a drawing from the network", {kImportRefsNone, u""}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisposeDocumentRecord(handle_);
    // Each case needs an empty document, since the count would otherwise include the rasters of
    // the case before.
    handle_ = NewDocumentWithLayers();
    doc_ = DOC_Record(handle_);
    ImportRefScope refs(c.policy);
    ImportScope scope(u"drawing.svg", 4096);
    FileRecord file{};
    OS_InitFileRecord(OS_PathFromUtf8((root + "/drawing.svg").c_str()).c_str(), &file);
    ASSERT_EQ(SVG_ImportFile(doc_, &file), 0);
    EXPECT_EQ(Children(Layer()).size(), c.rasters);
  }
}

// ---- detection ---------------------------------------------------------------------------------------

TEST(SvgDetection, AnSvgRootInTheSvgNamespaceUnderAnyPrefixOrPlainWithoutNamespace) {
  TS_TempDir dir("svgdetect");
  // Both the name and the namespace of the root decide: any prefix will do if it is bound to the
  // SVG namespace, and svg without a namespace is accepted. An unbound prefix, a foreign namespace
  // or an svg further inside is not enough.
  struct Case {
    const char* text;
    bool svg;
  } cases[] = {
      {"<svg/>", true},
      {"<?xml version='1.0'?><!-- c --><!DOCTYPE svg [<!ENTITY e 'x'>]><svg xmlns='http://www.w3.org/2000/svg'/>", true},
      {"<svg:svg xmlns:svg='http://www.w3.org/2000/svg'/>", true},
      {"<svg:svg xmlns:svg='http://example.org/'/>", false},
      {"<x:svg/>", false},
      {"<svg xmlns='http://example.org/'/>", false},
      {"<html><svg/></html>", false},
      {"not xml", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = dir.path() + "/f.svg";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    FileRecord file{};
    OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &file);
    int16_t code = 0;
    EXPECT_EQ(SVG_IsSvgFile(&file, &code), c.svg);
    // The code is 4 for an SVG file and stays at its initial 0 otherwise.
    EXPECT_EQ(code, c.svg ? 4 : 0);
  }
}

// ---- hostile files -------------------------------------------------------------------------------------

TEST_F(SvgReader, EntityExpansionIsBounded) {
  std::string bomb = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a0 'aaaaaaaaaaaaaaaaaaaaaaaaaa'>";
  // Each of the eleven levels names the one below it ten times, so a11 stands for 10^11 copies of
  // a0. Written out, that would fill memory long before the attribute ended.
  for (int i = 1; i < 12; ++i)
    bomb += "<!ENTITY a" + std::to_string(i) + " '" +
            [&] { std::string s; for (int k = 0; k < 10; ++k) s += "&a" + std::to_string(i - 1) + ";"; return s; }() + "'>";
  bomb += "]>" + Svg("<rect id='&a11;' width='1' height='1'/>");
  const auto start = std::chrono::steady_clock::now();
  // The whole file fails, rather than one element, and it has to do so quickly: the time limit
  // catches an expansion that is stopped only after most of the work.
  EXPECT_EQ(Import(bomb), kErrBadFile);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(Children(Layer()).empty());
}

TEST_F(SvgReader, ExternalEntitiesAreNeverRead) {
  TS_TempDir dir("svgxxe");
  const std::string secret = dir.path() + "/secret.txt";
  std::ofstream(secret) << "top-secret";
  for (const std::string& system : {"file://" + secret, secret, std::string("http://127.0.0.1:9/x")}) {
    SCOPED_TRACE(system);
    const std::string svg = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY x SYSTEM '" + system + "'>]>" +
                            Svg("<text x='1' y='9'>[&x;]</text>");
    // The status is ignored on purpose: whether the file is refused or read without the entity
    // does not matter here, only that the file's content reaches no text object.
    Import(svg);
    for (GrObjectHandle o : Children(Layer())) EXPECT_EQ(TextOf(o).find(u"secret"), std::u16string::npos);
  }
}

// The import ends by measuring the whole document, storing every object's
// box. Refused any one allocation, it measures it whole or fails with
// kErrMemory: never a document reported read whose boxes are stale (nor
// one reported read when its root group could not be made, so that nothing
// was read or measured). A single element the refusal dropped is no
// failure of the import.
TEST_F(SvgReader, AnImportWhoseBoxesCannotBeStoredFails) {
  const std::string svg = Svg("<rect x='10' y='10' width='20' height='10'/>");
  int failures = 0;
  RefuseEachInTurn([&](int n) {
    // Each round starts from a new document, because a round in which memory was refused may leave
    // the last one half read.
    DisposeDocumentRecord(handle_);
    handle_ = NewDocumentWithLayers();
    ASSERT_NE(handle_, nullptr);
    doc_ = DOC_Record(handle_);
    // A line of the document not measured yet, in the short form a new
    // record has: its box reaches 2.6 mm past its ends, which the short
    // form cannot hold, so that storing it needs memory.
    GrObjectHandle line = nullptr;
    {
      ObjDocumentScope scope(doc_);
      line = NewObject(1, GROBJ_LINE);
      ASSERT_NE(line, nullptr);
      OBJ_SetPathStart(line, {0, 0, 0});
      // The line runs from 0 to 10 along x. With the 2.6 mm on each side its box has to become
      // -2.6 to 12.6 by -2.6 to 2.6, which are the values checked at the end.
      OBJ_SetPathSegment(line, 0, PathSegment{0, {kNoKey, 1, kNoKey}, {10, 0, 0}});
      AddChildren(Layer(), line, false);
    }
    int st;
    {
      // The refusal lasts only for the import. The allocations made while setting up the document
      // and its line, and those of the checks, must succeed.
      RefuseNth refuse(n);
      st = Import(svg);
    }
    if (st != 0) {
      // A failure is accepted only for the reason that was brought about: the status is kErrMemory
      // and the refused allocation was really asked for. The box is not checked then, since a
      // failed import promises nothing about it.
      EXPECT_EQ(st, kErrMemory);
      EXPECT_TRUE(RefuseNth::Reached());
      ++failures;
      return;
    }
    const FloatBounds3D box = OBJ_Bounds(line);
    EXPECT_FLOAT_EQ(box.minX, -2.6f) << "reported read with a box left stale";
    EXPECT_FLOAT_EQ(box.maxX, 12.6f);
    EXPECT_FLOAT_EQ(box.minY, -2.6f);
    EXPECT_FLOAT_EQ(box.maxY, 2.6f);
  });
  // At least one refusal must have made the import fail; otherwise the rounds would have tested
  // nothing but successes.
  EXPECT_GE(failures, 1);
}

TEST_F(SvgReader, DeepNestingIsRefused) {
  std::string body;
  // A hundred thousand groups, correctly closed, so the file is well formed and only its depth can
  // be the reason for the refusal. A reader that went down by recursion without a limit could run
  // out of stack here.
  for (int i = 0; i < 100000; ++i) body += "<g>";
  body += "<rect width='1' height='1'/>";
  for (int i = 0; i < 100000; ++i) body += "</g>";
  EXPECT_NE(Import(Svg(body)), 0);
}

TEST_F(SvgReader, HugePathsMeetTheBudget) {
  IMP_ResetLimits();
  // The path asks for ten times the points allowed here, a million segments against 100000.
  ASSERT_TRUE(IMP_SetLimitsFromText("points=100000"));
  std::string d = "M0 0";
  d.reserve(8 * 1000000);
  for (int i = 0; i < 1000000; ++i) d += " l1 0";
  int status = 0;
  {
    ImportScope scope(u"huge.svg", int64_t(d.size()));
    status = Import(Svg("<path stroke='black' d='" + d + "'/>"));
  }
  // Put back before the checks, so that the small limit does not reach the tests that follow.
  IMP_ResetLimits();
  // Running out of budget ends the import with its own status, unlike an error in path data, which
  // drops the element and returns 0.
  EXPECT_EQ(status, kErrImportBudget);
  EXPECT_TRUE(Children(Layer()).empty());
}

// The malformed and hostile files another renderer's test suite collected
// (Debian librsvg2-tests, installed by scripts/install-deps): each is read
// to its end, refused or stopped at the import's budget, in bounded time.
TEST_F(SvgReader, CollectedCrashFilesAreReadOrRefused) {
  const std::string root = "/usr/libexec/installed-tests/RSVG/fixtures/";
  int files = 0;
  for (const char* folder : {"crash", "render-crash", "errors"}) {
    TS_TempDir dir("svgcrash");
    const std::string list = dir.path() + "/list";
    // The listing goes through a file in the temporary folder. The test fails, and does not skip,
    // when the package is not installed.
    ASSERT_EQ(std::system(("ls " + root + folder + " > " + list).c_str()), 0) << "librsvg2-tests is missing";
    std::ifstream names(list);
    for (std::string name; std::getline(names, name);) {
      SCOPED_TRACE(name);
      DisposeDocumentRecord(handle_);
      handle_ = NewDocumentWithLayers();
      doc_ = DOC_Record(handle_);
      FileRecord file{};
      const std::string path = root + folder + "/" + name;
      OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &file);
      IMP_ResetLimits();
      // Limits low enough for a file that multiplies its content to stop within the time allowed
      // below.
      ASSERT_TRUE(IMP_SetLimitsFromText("objects=100000,points=1000000"));
      const auto start = std::chrono::steady_clock::now();
      {
        ImportScope scope(file.path, 1 << 20);
        // The status is ignored: a file may be read or refused. The test asks that the call
        // returns, and in time.
        SVG_ImportFile(doc_, &file);
      }
      IMP_ResetLimits();
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
      ++files;
    }
  }
  // Counted over the three folders, so that empty listings do not pass as a success.
  EXPECT_GE(files, 50);
}

}  // namespace reader_test
namespace reader_test {
TEST_F(SvgReader, ADashOfNoLengthStaysADash) {
  // In SVG a dash of length 0 with round caps is drawn as a dot as wide as the stroke, so the
  // pattern must not be dropped or become a solid line.
  ASSERT_EQ(Import(Svg("<line x1='0' y1='5' x2='90' y2='5' stroke='navy' stroke-width='10' "
                       "stroke-dasharray='0 20' stroke-linecap='round'/>")), 0);
  auto objs = Children(Layer());
  ASSERT_EQ(objs.size(), 1u);
  const int32_t key = OBJ_SegStyle(objs[0], 0).lineStyle;
  LineStyleEntry e{};
  ASSERT_TRUE(GetLineStyleEntry(&doc_->tables, key, &e));
  EXPECT_EQ(e.kind, 1);
  EXPECT_GT(e.dashes[0], 0);  // the shortest dash, drawn as a dot
  EXPECT_LT(e.dashes[0], 0.001);
  // The tiny length given to the dash is taken from the gap, so dash and gap together still make
  // 20 units, 5.29 mm, and the dots do not drift along the line.
  EXPECT_NEAR(e.dashes[0] + e.dashes[1], 20 * kMm, 1e-4);
}
}  // namespace reader_test
