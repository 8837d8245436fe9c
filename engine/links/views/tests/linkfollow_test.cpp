// Following links: inside the document, to view ports, to other files, to
// web URLs and animations, and the links that are refused.
#include <algorithm>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/links/views/linkfollow.h"
#include "engine/links/views/tests/linktestutil.h"
#include "engine/links/views/viewports.h"

namespace linkfollow_test {

using linktest::AddRect;
using linktest::Flags;
using linktest::OpenDoc;
using Text = std::u16string;

// What the front end was asked to do.
struct Calls {
  // Paths FakeOpen received, in call order. An empty list is how the tests show that a link never
  // reached the front end's open.
  std::vector<Text> opened;
  std::vector<FloatBounds> fits;
  std::vector<WindowRef> closed;
  std::vector<Text> animations;
  // The answer FakeOpen gives: toOpen is the window it hands back and openStatus its result. With
  // both left at 0 the open reports success but no window, which the tests use for a file that is
  // not found.
  WindowRef toOpen = 0;
  int openStatus = 0;
};
// The service callbacks are plain functions without a context argument, so they reach the running
// test's record through this pointer. SetUp sets it before the services are installed, and
// TearDown clears it after they are removed.
Calls* gCalls = nullptr;

// Stands in for the front end's file open. It opens nothing, so a test that wants a window must
// create it first and put it in toOpen.
int FakeOpen(const char16_t* path, int32_t, WindowRef* out) {
  gCalls->opened.push_back(path);
  *out = gCalls->toOpen;
  return gCalls->openStatus;
}
// Records the rectangle but leaves the window's zoom as it was. A test can therefore follow
// several links without one view affecting the next, and fits.size() counts the view changes asked
// for.
bool Fit(WindowRef, DocumentRecord*, const FloatBounds& r, bool) {
  gCalls->fits.push_back(r);
  return true;
}
// A fixed client area of 400 by 300 pixels, whatever the real window measures, so that the
// expected rectangles of a move can be worked out by hand.
void Size(WindowRef, int32_t* w, int32_t* h) {
  *w = 400;
  *h = 300;
}
// Notes the window first and then really closes it, so that the tests see both the request and the
// state that follows it.
void Close(WindowRef w) {
  gCalls->closed.push_back(w);
  CloseDocumentWindow(w);
}
// Folds one call into a single text, such as "valve1/open/id". The last part tells whether the
// object was named by its id or by its name.
bool Animate(DocumentRecord*, const char16_t* obj, const char16_t* arg, bool byId) {
  gCalls->animations.push_back(Text(obj) + u"/" + arg + (byId ? u"/id" : u"/name"));
  return true;
}

// Gives each test a saved document with two objects, pump1 and valve1, and front-end services that
// write down what they are asked. The document path matters: relative links are resolved against
// /tmp/qorlinks/docs.
class LinkFollow : public DocWindowsTest {
 protected:
  void SetUp() override {
    DocWindowsTest::SetUp();
    gCalls = &calls_;
    // Zeroed first, so that services not set here are null and not stray pointers.
    LK_LinkServices s{};
    s.openFile = FakeOpen;
    s.fitView = Fit;
    s.clientSize = Size;
    s.closeWindow = Close;
    s.startAnimation = Animate;
    LK_SetLinkServices(&s);
    doc_ = OpenDoc(u"/tmp/qorlinks/docs/main.cgm");
    pump_ = AddRect(doc_, 10, 10, 30, 20, u"pump1", u"Pump");
    valve_ = AddRect(doc_, 100, 50, 110, 60, u"valve1", u"Valve");
  }
  // The services go before gCalls is cleared and the windows are torn down, so that a callback
  // cannot run with a null record while the base class closes them.
  void TearDown() override {
    LK_SetLinkServices(nullptr);
    gCalls = nullptr;
    DocWindowsTest::TearDown();
  }
  Calls calls_;
  WindowRef doc_ = 0;
  GrObjectHandle pump_ = nullptr, valve_ = nullptr;
};

// Exact float comparison. It holds because the expected rectangles come from the same functions as
// the actual ones, or from numbers that a float holds exactly.
bool Same(const FloatBounds& a, const FloatBounds& b) {
  return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}

// The valve starts highlighted so that the default behaviour, zoom plus newHighlight, has
// something to clear. The rectangle asked for is the pump's with the object margin around it.
TEST_F(LinkFollow, ObjectInTheDocumentZoomsAndHighlights) {
  SetObjectHighlightFlags(valve_, 0x2);
  LinkOutcome outcome;
  EXPECT_EQ(FollowLinkTarget(GetDocumentRecord(doc_), u"#id(pump1)", &outcome, nullptr), doc_);
  EXPECT_EQ(outcome, kLinkFollowed);
  FloatBounds pump{};
  GetObjectZoomRect(&pump, pump_);
  ASSERT_EQ(calls_.fits.size(), 1u);
  EXPECT_TRUE(Same(calls_.fits[0], LK_WithObjectMargin(pump)));
  EXPECT_EQ(Flags(pump_) & kHighlightFlagBits, 0x2);
  EXPECT_EQ(Flags(valve_) & kHighlightFlagBits, 0);  // newHighlight cleared it
  EXPECT_TRUE(calls_.opened.empty());
  EXPECT_TRUE(calls_.closed.empty());
}

// addHighlight given alone replaces the default behaviour, so the zoom goes with it: no fit is
// asked for, and the valve's mark stays beside the pump's new one.
TEST_F(LinkFollow, AddHighlightKeepsOthersAndTheView) {
  SetObjectHighlightFlags(valve_, 0x2);
  EXPECT_EQ(FollowLinkTarget(GetDocumentRecord(doc_), u"#name(Pump,addHighlight)", nullptr, nullptr), doc_);
  EXPECT_TRUE(calls_.fits.empty());
  EXPECT_EQ(Flags(pump_) & kHighlightFlagBits, 0x2);
  EXPECT_EQ(Flags(valve_) & kHighlightFlagBits, 0x2);
}

// A move centres the target at the current scale if it fits and otherwise zooms to its rectangle,
// here without the margin that a zoom link adds.
TEST_F(LinkFollow, MoveKeepsTheScaleWhenTheTargetFits) {
  WindowPrefs prefs{};
  GetDocWindowPrefs(GetDocumentRecord(doc_), &prefs);
  prefs.zoom = 2;  // 400 x 300 pixels show 200 x 150 mm
  SetDocWindowPrefs(GetDocumentRecord(doc_), &prefs);
  FollowLinkTarget(GetDocumentRecord(doc_), u"#id(pump1,move)", nullptr, nullptr);
  ASSERT_EQ(calls_.fits.size(), 1u);
  // FloatBounds lists minY, minX, maxY, maxX. The pump spans 10 to 30 across and 10 to 20 up, so
  // its centre is x 20, y 15, and half of 200 x 150 goes to each side of it.
  EXPECT_TRUE(Same(calls_.fits[0], FloatBounds{15 - 75, 20 - 100, 15 + 75, 20 + 100}));
  // Too big for the window at that scale: zoomed to.
  prefs.zoom = 50;
  // At zoom 50 the window shows 400 / 50 = 8 by 300 / 50 = 6 mm, less than the 20 by 10 mm pump.
  SetDocWindowPrefs(GetDocumentRecord(doc_), &prefs);
  FollowLinkTarget(GetDocumentRecord(doc_), u"#id(pump1,move)", nullptr, nullptr);
  ASSERT_EQ(calls_.fits.size(), 2u);
  FloatBounds pump{};
  GetObjectZoomRect(&pump, pump_);
  EXPECT_TRUE(Same(calls_.fits[1], pump));
}

TEST_F(LinkFollow, ViewPortSetsItsLayers) {
  DocumentRecord* doc = GetDocumentRecord(doc_);
  GrObjectHandle extra = NewLayer(doc, u"Extra");
  GrObjectHandle work = NewLayer(doc, u"Work");
  ASSERT_NE(extra, nullptr);
  ASSERT_NE(work, nullptr);
  ViewPortHeader h{};
  const Text key = u"Front";
  // copy writes no terminator. The zeroed header and layer records supply it, here and for the
  // layer names below.
  key.copy(h.keyName, key.size());
  h.rect = FloatBounds{0, 0, 50, 80};
  h.layerCount = 3;
  ViewPortLayer layers[3] = {};
  Text(u"Extra").copy(layers[0].name, 5);
  layers[0].flags = kViewLayerLocked;  // hidden and locked
  Text(u"Missing").copy(layers[1].name, 7);
  layers[1].flags = kViewLayerVisible;
  Text(u"Work").copy(layers[2].name, 4);
  layers[2].flags = kViewLayerVisible | kViewLayerActive | kViewLayerPrintable | kViewLayerFirstFlag;
  // Set beforehand so that the check for 0 at the end proves the view port cleared it. Work, whose
  // entry carries kViewLayerFirstFlag, must end with 1. The entry for Missing matches no layer and
  // must not stop the entry after it.
  OBJ_Rec<GrLayerObject>(extra)->reserved = 1;
  ASSERT_EQ(AddViewPort(GetDocumentRecord(doc_), &h, layers), 0);

  // The prefix qorvp_ in a name makes it a view port's key, so this looks for Front and not for an
  // object called qorvp_Front.
  EXPECT_EQ(FollowLinkTarget(GetDocumentRecord(doc_), u"#name(qorvp_Front)", nullptr, nullptr), doc_);
  ASSERT_EQ(calls_.fits.size(), 1u);
  EXPECT_TRUE(Same(calls_.fits[0], h.rect));
  EXPECT_EQ(OBJ_Rec<GrLayerObject>(extra)->visible, 0);
  EXPECT_NE(OBJ_Rec<GrLayerObject>(extra)->locked, 0);
  EXPECT_EQ(OBJ_Rec<GrLayerObject>(extra)->printable, 0);
  EXPECT_EQ(OBJ_Rec<GrLayerObject>(extra)->exportable, 0);
  EXPECT_EQ(GetActiveLayer(doc), work);
  EXPECT_EQ(OBJ_Rec<GrLayerObject>(work)->printable, 1);
  EXPECT_EQ(OBJ_Rec<GrLayerObject>(work)->reserved, 1);
  EXPECT_EQ(OBJ_Rec<GrLayerObject>(extra)->reserved, 0);
  // No such view port: the view stays.
  FollowLinkTarget(GetDocumentRecord(doc_), u"#name(qorvp_Back)", nullptr, nullptr);
  EXPECT_EQ(calls_.fits.size(), 1u);
}

// The relative path is joined to the issuer's folder, the other document is shown and searched for
// the fragment's object, and the issuer is closed because a link that names no target window
// replaces it.
TEST_F(LinkFollow, OtherFileOpensAndClosesTheIssuer) {
  calls_.toOpen = OpenDoc(u"/tmp/qorlinks/docs/sub/other.cgm");
  GrObjectHandle a = AddRect(calls_.toOpen, 0, 0, 5, 5, u"a", u"");
  Win_SelectWindow(doc_);
  EXPECT_EQ(FollowLinkTarget(GetDocumentRecord(doc_), u"sub/other.cgm#id(a)", nullptr, nullptr), calls_.toOpen);
  ASSERT_EQ(calls_.opened.size(), 1u);
  EXPECT_EQ(calls_.opened[0], u"/tmp/qorlinks/docs/sub/other.cgm");
  ASSERT_EQ(calls_.fits.size(), 2u);  // shown whole, then zoomed to a
  FloatBounds ra{};
  GetObjectZoomRect(&ra, a);
  EXPECT_TRUE(Same(calls_.fits[1], LK_WithObjectMargin(ra)));
  EXPECT_EQ(Flags(a) & kHighlightFlagBits, 0x2);
  ASSERT_EQ(calls_.closed.size(), 1u);
  EXPECT_EQ(calls_.closed[0], doc_);
}

// main.cgm resolves to the issuer's own path, so the link is handled as one inside the document:
// nothing is opened, and the issuer must not be closed as replaced.
TEST_F(LinkFollow, SameFileStaysInItsWindow) {
  EXPECT_EQ(FollowLinkTarget(GetDocumentRecord(doc_), u"main.cgm#id(valve1)", nullptr, nullptr), doc_);
  EXPECT_TRUE(calls_.opened.empty());
  EXPECT_TRUE(calls_.closed.empty());
}

// Two failures that end differently. An open that succeeds without a window falls back to the
// issuer and shows it whole, while an open that returns an error gives 0.
TEST_F(LinkFollow, MissingFileShowsTheDocumentWhole) {
  calls_.toOpen = 0;  // the open finds no file
  EXPECT_EQ(FollowLinkTarget(GetDocumentRecord(doc_), u"nothere.cgm", nullptr, nullptr), doc_);
  ASSERT_EQ(calls_.fits.size(), 1u);
  // Starts as an empty box with its limits the wrong way round, so that the first bounds added
  // replace them and the result is the extent of the visible objects.
  FloatBounds3D box{kEmptyBoundsMin, kEmptyBoundsMin, -kEmptyBoundsMin, -kEmptyBoundsMin, -kEmptyBoundsMin,
                    kEmptyBoundsMin};
  GetObjectTreeBounds(&box, GetDocFirstObject(GetDocumentRecord(doc_)), kLayerFilterVisible);
  EXPECT_TRUE(Same(calls_.fits[0], FloatBounds{box.minY, box.minX, box.maxY, box.maxX}));
  // A failed open leaves the issuer as it is.
  calls_.openStatus = kErrBadFile;
  EXPECT_EQ(FollowLinkTarget(GetDocumentRecord(doc_), u"broken.cgm", nullptr, nullptr), 0);
  EXPECT_TRUE(calls_.closed.empty());
}

// The first row loses its ";T;_blank" but keeps its fragment. The row with three ".." steps climbs
// from /tmp/qorlinks/docs to the root, so it leaves the document's folder and is refused, as is an
// absolute path.
TEST_F(LinkFollow, UrlsAreHandedOnOrRefused) {
  struct {
    const char16_t* link;
    LinkOutcome outcome;
    const char16_t* handOn;
  } const kUrls[] = {
      {u"http://example.org/a.cgm#id(x);T;_blank", kLinkHandOn, u"http://example.org/a.cgm#id(x)"},
      {u"https://example.org/page.html#top", kLinkHandOn, u"https://example.org/page.html#top"},
      {u"javascript:alert(1)", kLinkRefused, u""},
      {u"vbscript:x.cgm#id(a)", kLinkRefused, u""},
      {u"../../../etc/passwd.cgm", kLinkRefused, u""},
      {u"/etc/x.cgm#id(a)", kLinkRefused, u""},
      {u"", kLinkNothing, u""},
  };
  for (const auto& c : kUrls) {
    // Neither output is initialised, so FollowLinkTarget has to fill in both even when it refuses
    // the link: the outcome, and an empty hand-on text.
    LinkOutcome outcome;
    char16_t handOn[kLinkTextUnits];
    EXPECT_EQ(FollowLinkTarget(GetDocumentRecord(doc_), c.link, &outcome, handOn), 0);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(Text(handOn), c.handOn);
  }
  EXPECT_TRUE(calls_.opened.empty());
}

// The object is used only to start its sequence. The default zoom does not apply once an animation
// word is given, hence no fits.
TEST_F(LinkFollow, AnimationLinksStartTheSequenceWithoutZoom) {
  EXPECT_EQ(FollowLinkTarget(GetDocumentRecord(doc_), u"#id(valve1,qorani(open))", nullptr, nullptr), doc_);
  ASSERT_EQ(calls_.animations.size(), 1u);
  EXPECT_EQ(calls_.animations[0], u"valve1/open/id");
  EXPECT_TRUE(calls_.fits.empty());
}

TEST_F(LinkFollow, ZoomTargets) {
  ViewPortHeader r;
  // Starts true so that the first call has to write false into it.
  bool matched = true;
  EXPECT_FALSE(ComputeZoomTarget(GetDocumentRecord(doc_), &r, u"", 2, &matched));
  EXPECT_FALSE(matched);
  ASSERT_TRUE(ComputeZoomTarget(GetDocumentRecord(doc_), &r, u"$NAME_Valve", 2, &matched));
  // An object is shown with a margin of a twentieth of its larger side.
  FloatBounds valve{};
  GetObjectZoomRect(&valve, valve_);
  const float m = 0.05f * std::max(valve.maxX - valve.minX, valve.maxY - valve.minY);
  // With an empty rectangle the margin would be 0, and the four checks below would pass without
  // showing that a margin is added.
  ASSERT_GT(m, 0);
  EXPECT_NEAR(r.rect.minX, valve.minX - m, 1e-3);
  EXPECT_NEAR(r.rect.minY, valve.minY - m, 1e-3);
  EXPECT_NEAR(r.rect.maxX, valve.maxX + m, 1e-3);
  EXPECT_NEAR(r.rect.maxY, valve.maxY + m, 1e-3);
  const std::string id = std::to_string(OBJ_Header(pump_)->id);
  // The $_ELTID_ form takes the object's internal number in decimal. The digits are ASCII, so
  // widening them one by one is enough.
  const Text elt = u"$_ELTID_" + Text(id.begin(), id.end());
  ASSERT_TRUE(ComputeZoomTarget(GetDocumentRecord(doc_), &r, elt.c_str(), 2, &matched));
  FloatBounds pump{};
  GetObjectZoomRect(&pump, pump_);
  EXPECT_TRUE(Same(r.rect, LK_WithObjectMargin(pump)));
  // Only highlight bits: the view must not change.
  EXPECT_FALSE(ComputeZoomTarget(GetDocumentRecord(doc_), &r, u"$ID_pump1", 0x10, &matched));
  // A name nothing bears and no view port has.
  EXPECT_FALSE(ComputeZoomTarget(GetDocumentRecord(doc_), &r, u"$ID_nothing", 2, &matched));
}

}  // namespace linkfollow_test
