// Style properties of the WebCGM DOM kept in objects' animated states, and
// the DOM's highlights with their view behaviours.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/links/targets/hotspots.h"
#include "engine/links/views/linkfollow.h"
#include "engine/links/views/tests/linktestutil.h"
#include "engine/animation/animruntime.h"
#include "engine/animation/domstyle.h"
#include "qor_common/strings/oscharset.h"
#include "testsupport/tstemp.h"
#include "engine/links/targets/xcfreader.h"

namespace domstyle_test {

using linktest::AddRect;
using linktest::Flags;
using linktest::OpenDoc;

// Drives the DOM calls on a document with two rectangles, "a" and "b", and checks what they leave
// behind. Style properties end up in the animated state of the object or picture, as a value plus
// a marker that tells how to use it; a companion file reaches the same states through an
// installable setter. Highlights are read from the objects' hotspot flags. View changes go through
// the link services, where the fixture installs a recorder in place of real zooming.
std::vector<FloatBounds>* gFits = nullptr;
// Records the requested rectangle and reports success; no view is changed.
bool Fit(WindowRef, DocumentRecord*, const FloatBounds& r, bool) {
  gFits->push_back(r);
  return true;
}

class DomStyle : public DocWindowsTest {
 protected:
  void SetUp() override {
    DocWindowsTest::SetUp();
    // The service is a plain function without access to the fixture, so it finds the current
    // test's vector through this global. It is set before the service is installed.
    gFits = &fits_;
    LK_LinkServices s{};
    s.fitView = Fit;
    LK_SetLinkServices(&s);
    w_ = OpenDoc(nullptr);
    doc_ = GetDocumentRecord(w_);
    a_ = AddRect(w_, 0, 0, 10, 10, u"a", u"");
    // Lies wholly to the right of "a", so the horizontal extents of a fit tell which of the two it
    // covers.
    b_ = AddRect(w_, 20, 0, 30, 5, u"b", u"");
  }
  void TearDown() override {
    // Takes the recorder out again, since it writes into a vector that goes away with the fixture.
    LK_SetLinkServices(nullptr);
    DocWindowsTest::TearDown();
  }
  // Looks the state up anew on each call; the result can be null for an object that has no
  // animated state yet.
  const AnimObjectState* State(GrObjectHandle obj) { return AnimStateOf(obj); }
  std::vector<FloatBounds> fits_;
  WindowRef w_ = 0;
  DocumentRecord* doc_ = nullptr;
  GrObjectHandle a_ = nullptr, b_ = nullptr;
};

TEST_F(DomStyle, PropertyValuesAndTheirMarkers) {
  // A marker of 0 means the property is not set, -1 means the value stored beside it applies, and
  // a positive marker is a factor, so 150% gives 1.5. The rows run in order on the same object,
  // and a refused value is expected to leave the result of the row before it: after "4.5", "0%"
  // keeps -1.
  struct {
    const char16_t* property;
    const char16_t* value;
    float AnimObjectState::*marker;
    float expected;
  } const kFloats[] = {
      {u"text-size", u"150%", &AnimObjectState::textSizeMarker, 1.5f},
      {u"text-size", u"-3", &AnimObjectState::textSizeMarker, 1.5f},  // refused: stays
      {u"text-size", u"4.5", &AnimObjectState::textSizeMarker, -1},
      {u"text-size", u"0%", &AnimObjectState::textSizeMarker, -1},   // not positive
      {u"text-size", u"inherit", &AnimObjectState::textSizeMarker, 0},
      {u"stroke-weight", u"0.5", &AnimObjectState::strokeWeightMarker, -1},
      {u"stroke-weight", u"half", &AnimObjectState::strokeWeightMarker, -1},
      {u"fill-color", u"#ff8000", &AnimObjectState::fillColorMarker, -1},
      {u"fill-color", u"0%", &AnimObjectState::fillColorMarker, 0.00001f},  // a zero factor still counts
      {u"stroke-color", u"#12", &AnimObjectState::strokeColorMarker, 0},  // two groups: not a colour
      {u"stroke-color", u"25%", &AnimObjectState::strokeColorMarker, 0.25f},
      {u"text-color", u"#0a0b0c", &AnimObjectState::textColorMarker, -1},
      {u"raster-intensity", u"30%", &AnimObjectState::rasterIntensityMarker, 0.7f},
  };
  for (const auto& c : kFloats) {
    // The call returns 0 for refused values as well, so a refusal can be seen only in the state.
    ASSERT_EQ(DomSetStyleProperty(doc_, u"a", c.property, c.value), 0);
    // The message shows the first three letters of the property, such as "tex" for text-size.
    EXPECT_FLOAT_EQ(State(a_)->*c.marker, c.expected) << std::string(c.property, c.property + 3);
  }
  // "inherit" cleared the stored 4.5 together with the marker.
  EXPECT_FLOAT_EQ(State(a_)->textSize, 0);
  EXPECT_FLOAT_EQ(State(a_)->strokeWeight, 0.5f);
  EXPECT_EQ(State(a_)->textColor[0], 0x0a);
  EXPECT_EQ(State(a_)->textColor[2], 0x0c);

  // These properties have no marker; the field itself holds the value. Names of stroke types match
  // in any case and numbers are taken directly, so "DASH" gives 2 and "7" gives 7, which "wavy"
  // then leaves alone. For edge visibility 0 means off, so "inherit" needs -1.
  struct {
    const char16_t* property;
    const char16_t* value;
    int16_t AnimObjectState::*field;
    int16_t expected;
  } const kInts[] = {
      {u"stroke-type", u"DASH", &AnimObjectState::strokeType, 2},
      {u"stroke-type", u"7", &AnimObjectState::strokeType, 7},
      {u"stroke-type", u"wavy", &AnimObjectState::strokeType, 7},
      {u"stroke-type", u"Dash-Dot-Dot", &AnimObjectState::strokeType, 5},
      {u"hatch-index", u"3", &AnimObjectState::hatchIndex, 3},
      {u"interior-style", u"x1", &AnimObjectState::interiorStyle, 0},
      {u"pattern-index", u"-2", &AnimObjectState::patternIndex, -2},
      {u"edge-visibility", u"off", &AnimObjectState::edgeVisibility, 0},
      {u"edge-visibility", u"inherit", &AnimObjectState::edgeVisibility, -1},
  };
  for (const auto& c : kInts) {
    ASSERT_EQ(DomSetStyleProperty(doc_, u"a", c.property, c.value), 0);
    EXPECT_EQ(State(a_)->*c.field, c.expected) << std::string(c.property, c.property + 3);
  }

  // Intensity sets the three colours and the complementary raster factor.
  ASSERT_EQ(DomSetStyleProperty(doc_, u"b", u"intensity", u"40%"), 0);
  EXPECT_FLOAT_EQ(State(b_)->fillColorMarker, 0.4f);
  EXPECT_FLOAT_EQ(State(b_)->strokeColorMarker, 0.4f);
  EXPECT_FLOAT_EQ(State(b_)->textColorMarker, 0.4f);
  // Raster intensity is kept as the complement: 1 - 0.4 = 0.6.
  EXPECT_FLOAT_EQ(State(b_)->rasterIntensityMarker, 0.6f);
  // Removing clears the named property; the stroke type is not one a
  // script may remove, so it stays in force.
  ASSERT_EQ(DomSetStyleProperty(doc_, u"b", u"stroke-type", u"dot"), 0);
  ASSERT_EQ(DomRemoveStyleProperty(doc_, u"b", u"intensity"), 0);
  ASSERT_EQ(DomRemoveStyleProperty(doc_, u"b", u"stroke-type"), 0);
  // Removing "intensity" undoes what setting it did, colour markers and raster factor alike.
  EXPECT_EQ(State(b_)->fillColorMarker, 0);
  EXPECT_EQ(State(b_)->rasterIntensityMarker, 0);
  EXPECT_EQ(State(b_)->strokeType, 3);

  // Unknown nodes and properties change nothing and are no error; missing
  // arguments are.
  EXPECT_EQ(DomSetStyleProperty(doc_, u"nobody", u"fill-color", u"#ffffff"), 0);
  EXPECT_EQ(DomSetStyleProperty(doc_, u"a", u"glow", u"on"), 0);
  EXPECT_EQ(DomSetStyleProperty(doc_, u"", u"fill-color", u"#ffffff"), kErrRefused);
  EXPECT_EQ(DomSetStyleProperty(doc_, u"a", nullptr, u"#ffffff"), kErrRefused);
}

TEST_F(DomStyle, PictureBackgroundRoundTrip) {
  std::u16string text;
  ASSERT_EQ(DomSetPictureStyleProperty(doc_, u"#a0b1c2", u"background-color"), 0);
  ASSERT_EQ(DomGetPictureStyleProperty(doc_, &text, u"background-color"), 0);
  // The text is built from the stored colour and not kept as given, hence the capital letters.
  EXPECT_EQ(text, u"#A0B1C2");
  ASSERT_EQ(DomGetPictureStyleProperty(doc_, &text, u"fill-color"), 0);
  EXPECT_EQ(text, u"");
  ASSERT_EQ(DomSetPictureStyleProperty(doc_, u"50%", u"background-color"), 0);
  ASSERT_EQ(DomGetPictureStyleProperty(doc_, &text, u"background-color"), 0);
  // The percentage replaces the colour set before, so only the factor is reported.
  EXPECT_EQ(text, u"50%");
  ASSERT_EQ(DomRemovePictureStyleProperty(doc_, u"background-color"), 0);
  ASSERT_EQ(DomGetPictureStyleProperty(doc_, &text, u"background-color"), 0);
  EXPECT_EQ(text, u"");
  // A node that is not the picture takes no background.
  ASSERT_EQ(DomSetStyleProperty(doc_, u"a", u"background-color", u"#ffffff"), 0);
  // The call succeeded without effect. Either no state was made for the object or its background
  // marker is still 0.
  EXPECT_TRUE(!State(a_) || State(a_)->backgroundMarker == 0);

  uint16_t rgb[3];
  // Starts at 1 so that the 0 expected below can only come from the parser, which clears the
  // marker even when it fails.
  float marker = 1;
  EXPECT_FALSE(ParseBackgroundColor(u"teal", rgb, &marker));
  EXPECT_EQ(marker, 0);
  EXPECT_TRUE(ParseBackgroundColor(u"#1", rgb, &marker) == false && marker == 0);
}

// A companion file's style properties go through the setter the engine
// installs: without it they are dropped, with it they reach the node's and
// the picture's states as a script's would.
TEST_F(DomStyle, CompanionFileStylesReachTheStates) {
  TS_TempDir temp("xcfstyle");
  ASSERT_TRUE(temp.ok());
  const std::string path = temp / "style.xml";
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // flushed and closed before it is applied.
  std::ofstream(path, std::ios::binary)
      << "<webcgm background-color=\"#102030\"><grobject apsid=\"a\" fill-color=\"#ff8000\""
         " stroke-weight=\"2.5\"/><grobject apsid=\"b\" text-size=\"150%\"/></webcgm>";
  std::vector<std::u16string> ids;
  // The first pass runs without a setter: the file is still applied without error, but its colours
  // reach no state.
  XCF_SetStyleProc(nullptr);
  ASSERT_GE(ApplyCompanionFile(GetDocumentRecord(w_), STR_Utf8ToU16(path).c_str(), &ids), 0);
  EXPECT_TRUE(!State(a_) || State(a_)->fillColorMarker == 0);

  XCF_SetStyleProc(DomCompanionStyle);
  // Emptied so that the list checked below comes from the second pass alone.
  ids.clear();
  const int32_t applied = ApplyCompanionFile(GetDocumentRecord(w_), STR_Utf8ToU16(path).c_str(), &ids);
  // Removed before the assertions, because a failing ASSERT leaves the test at once and would keep
  // the setter installed for later tests.
  XCF_SetStyleProc(nullptr);
  ASSERT_GE(applied, 0);
  // The picture itself is listed as $ROOT, followed by the objects in file order.
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"$ROOT", u"a", u"b"}));
  ASSERT_TRUE(State(a_));
  EXPECT_EQ(State(a_)->fillColorMarker, -1);
  EXPECT_EQ(State(a_)->fillColor[0], 0xff);
  EXPECT_EQ(State(a_)->fillColor[1], 0x80);
  EXPECT_EQ(State(a_)->strokeWeightMarker, -1);
  EXPECT_EQ(State(a_)->strokeWeight, 2.5f);
  EXPECT_EQ(State(a_)->backgroundMarker, 0);  // a node takes no background
  ASSERT_TRUE(State(b_));
  EXPECT_EQ(State(b_)->textSizeMarker, 1.5f);
  std::u16string background;
  ASSERT_EQ(DomGetPictureStyleProperty(doc_, &background, u"background-color"), 0);
  EXPECT_EQ(background, u"#102030");
}

TEST_F(DomStyle, HighlightsAndViewBehaviours) {
  // Highlighted beforehand, so that a "zoom" which wrongly cleared highlights would be noticed.
  SetObjectHighlightFlags(b_, kHotspotHighlighted);
  // "zoom" alone only zooms: b keeps its highlight, a gets none.
  ASSERT_EQ(DomHighlight({u"a"}, u"zoom", doc_, u"$ROOT"), 0);
  ASSERT_EQ(fits_.size(), 1u);
  EXPECT_EQ(Flags(a_) & kHotspotHighlighted, 0);
  EXPECT_NE(Flags(b_) & kHotspotHighlighted, 0);
  FloatBounds a{};
  // The expected extents come from the engine's own zoom rectangle and not from the coordinates
  // the object was made with.
  GetObjectZoomRect(&a, a_);
  EXPECT_EQ(fits_[0].minX, a.minX);
  EXPECT_EQ(fits_[0].maxX, a.maxX);

  // "zoom+newHighlight" clears, highlights the nodes and zooms to their union.
  ASSERT_EQ(DomHighlight({u"a", u"b"}, u"zoom+newHighlight", doc_, u"$ROOT"), 0);
  ASSERT_EQ(fits_.size(), 2u);
  EXPECT_NE(Flags(a_) & kHotspotHighlighted, 0);
  EXPECT_NE(Flags(b_) & kHotspotHighlighted, 0);
  FloatBounds b{};
  GetObjectZoomRect(&b, b_);
  // The union takes its left edge from "a" and its right edge from "b".
  EXPECT_EQ(fits_[1].minX, a.minX);
  EXPECT_EQ(fits_[1].maxX, b.maxX);

  // The new highlight replaces the old one, so "a" loses its flag.
  ASSERT_EQ(DomHighlight({u"b"}, u"newHighlight", doc_, u"$ROOT"), 0);
  EXPECT_EQ(Flags(a_) & kHotspotHighlighted, 0);
  EXPECT_NE(Flags(b_) & kHotspotHighlighted, 0);
  EXPECT_EQ(fits_.size(), 2u);  // no view behaviour

  // Unknown ids move no view; a missing picture id is refused.
  ASSERT_EQ(DomHighlight({u"ghost"}, u"zoom", doc_, u"$ROOT"), 0);
  EXPECT_EQ(fits_.size(), 2u);
  // A null picture id is an error, unlike the unknown object id above, which returns 0.
  EXPECT_EQ(DomHighlight({u"a"}, u"zoom", doc_, nullptr), kErrRefused);

  // The view goes through the same fit service. Four different numbers show that the arguments are
  // taken as minX, minY, maxX and maxY.
  ASSERT_EQ(DomSetView(doc_, 1, 2, 3, 4), 0);
  ASSERT_EQ(fits_.size(), 3u);
  EXPECT_EQ(fits_[2].minX, 1);
  EXPECT_EQ(fits_[2].minY, 2);
  EXPECT_EQ(fits_[2].maxX, 3);
  EXPECT_EQ(fits_[2].maxY, 4);
}

}  // namespace domstyle_test
