// Document windows (titles, staggering, content rectangle, closing all),
// view zoom (steps, the cap at 64 times the base, snapping, the range) and
// centring, and the object tools (inside a region, cuts) on small
// documents of real windows.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/model/layers.h"
#include "engine/links/views/doc3dview.h"
#include "engine/links/views/docwindows.h"
#include "engine/links/views/objecttools.h"
#include "engine/links/views/viewzoom.h"
#include "engine/render/services/tests/renderparts.h"
#include "platform/window/pwindow.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"

namespace links_test {
namespace {

// Runs on real document windows of one application started for the whole suite. Zoom snapping,
// zoom range and document margin are global settings, so TearDown puts them back after each test
// and a test may change them freely.
class Links : public ::testing::Test {
 protected:
  // The application comes first, because the renderer's services are added to what it installed. A
  // fixture derived from this one inherits the pair and gets its own start and stop.
  static void SetUpTestSuite() {
    StartDocumentApp();
    // Cuts find their points through the geometry's hit test.
    AddRendererForTests();
  }
  static void TearDownTestSuite() {
    StopDocumentApp();
  }
  void TearDown() override {
    CloseTestDocumentWindows();
    LK_SetZoomSnapping(false);
    LK_SetZoomRange(-32768, 32767);
    LK_SetDocumentMargin(false);
  }
  static std::u16string Title(WindowRef w) {
    char16_t t[256] = {};
    Win_GetWindowTitle(w, t);
    return t;
  }
  // A reference into the live record, so tests can set a starting zoom without SetDocWindowPrefs
  // and read the result afterwards. It is valid only while the window is open.
  static WindowPrefs& Prefs(WindowRef w) { return GetDocumentRecord(w)->prefs.window; }
};

// The number in the title counts windows created and not windows open. It goes back to 1 only once
// no document window is left.
TEST_F(Links, UntitledWindowsCountUpStaggerAndStartAgainWhenNoneIsLeft) {
  Rect inset{};
  Win_GetFrameInsets(WIN_KIND_DOCUMENT, &inset);
  // The top inset is the caption height that the staggering is measured in. If it were 0, the
  // offset check below would pass without any staggering.
  ASSERT_GT(inset.top, 0);
  WindowRef w[3] = {};
  for (int i = 0; i < 3; ++i) {
    w[i] = NewUntitledDocumentWindow();
    ASSERT_NE(w[i], 0u);
    EXPECT_EQ(Title(w[i]), u"Untitled - " + std::u16string(1, char16_t(u'1' + i)));
    EXPECT_EQ(Win_FrontWindow(WIN_KIND_DOCUMENT), w[i]);
    ASSERT_NE(GetDocumentRecord(w[i]), nullptr);
  }
  // The third is two caption heights below the first.
  Rect r0{}, r2{};
  StaggeredDocRect(&r0, 0);
  StaggeredDocRect(&r2, 2);
  EXPECT_EQ(r2.top - r0.top, 2 * inset.top);
  EXPECT_EQ(r2.left, r0.left);
  // Off-screen documents are shifted right by 16000 and keep their size, since both edges move
  // alike. The switch is global and is turned off again before the next window is made.
  LK_SetOffScreenDocuments(true);
  Rect off{};
  StaggeredDocRect(&off, 0);
  LK_SetOffScreenDocuments(false);
  EXPECT_EQ(off.left - r0.left, 16000);
  EXPECT_EQ(off.right - r0.right, 16000);
  // Closing one keeps the count going; closing all starts it again.
  CloseDocumentWindow(w[2]);
  WindowRef fourth = NewUntitledDocumentWindow();
  // Three were made and one was closed, yet the next is number 4, so a title is not reused while
  // other windows are open.
  EXPECT_EQ(Title(fourth), u"Untitled - 4");
  EventRecord close = EVT_MakeEvent(EVT_CLOSE_WINDOW);
  close.message = fourth;
  close.modifiers = 0x800;  // Alt: every window
  // The Alt bit turns the close of one window into a close of them all: the first window is gone
  // too, although the message names the fourth.
  EXPECT_TRUE(DispatchDocWindowEvent(&close));
  EXPECT_EQ(Win_FrontWindow(WIN_KIND_DOCUMENT), 0u);
  EXPECT_FALSE(PW_IsWindow(w[0]));
  WindowRef again = NewUntitledDocumentWindow();
  EXPECT_EQ(Title(again), u"Untitled - 1");
}

// Each case opens `docs` document windows and `tools` tool windows, then
// closes the one picked (-1: none, so the front document, else the front
// tool window) and says what must be left.
TEST_F(Links, CloseDocWindowTakesTheGivenThenTheFrontDocumentThenAToolWindow) {
  struct Case {
    const char* name;
    int docs, tools, pick;  // pick: index among the documents, or -1
    // The value CloseDocWindow returns: true only if there was nothing to close. Closing the last
    // window still returns false, as the third row shows with no window left.
    bool nothingLeft;
    int docsLeft, toolsLeft;
  };
  const Case cases[] = {
      {"nothing open", 0, 0, -1, true, 0, 0},
      {"front document", 2, 1, -1, false, 1, 1},
      {"tool window when no document", 0, 1, -1, false, 0, 0},
      {"given document behind the front", 2, 0, 0, false, 1, 0},
  };
  // Walks the windows of one kind from front to back, so documents and tool windows are counted
  // separately.
  auto count = [](int32_t kind) {
    int n = 0;
    for (WindowRef w = Win_FrontWindow(kind); w; w = Win_NextWindow(w, kind)) ++n;
    return n;
  };
  // The shell registers no tool window class of its own: a plain one serves.
  const PW_ClassInfo toolClass{kToolWindowClassName, PW_DefWindowProc, 0, nullptr};
  ASSERT_TRUE(PW_IsClassRegistered(kToolWindowClassName) || PW_RegisterClass(&toolClass));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WindowRef> docs, tools;
    for (int i = 0; i < c.tools; ++i) {
      WindowRef t = 0;
      ASSERT_EQ(Win_NewWindow(&t, Rect{0, 0, 50, 50}, WIN_KIND_TOOL, u"tool"), 0);
      tools.push_back(t);
    }
    for (int i = 0; i < c.docs; ++i) {
      docs.push_back(NewUntitledDocumentWindow());
      ASSERT_NE(docs.back(), 0u);
    }
    const WindowRef target = c.pick >= 0 ? docs[size_t(c.pick)] : 0;
    // Works out the choice independently of the code under test: the given window, else the newest
    // document, else the newest tool window. The newest of a kind is the one in front.
    const WindowRef expectedGone =
        target ? target : !docs.empty() ? docs.back() : !tools.empty() ? tools.back() : 0;
    EXPECT_EQ(CloseDocWindow(target), c.nothingLeft);
    if (expectedGone) {
      EXPECT_FALSE(Win_WindowExists(expectedGone));
    }
    EXPECT_EQ(count(WIN_KIND_DOCUMENT), c.docsLeft);
    EXPECT_EQ(count(WIN_KIND_TOOL), c.toolsLeft);
    // The current document never stays on a closed window.
    if (const DocumentRecord* current = DOC_CurrentDocument()) {
      EXPECT_NE(DOC_FindDocumentWindow(current), 0u);
    }
    // Each call closes one window and the loop ends when a call finds none, which leaves the next
    // row an empty start.
    while (!CloseDocWindow(0)) {
    }
    EXPECT_EQ(count(WIN_KIND_DOCUMENT) + count(WIN_KIND_TOOL), 0);
  }
}

// The current document is held as a record, and its window is looked up from it when needed. So a
// record may be current without having a window, and disposing the record must clear it.
TEST_F(Links, TheCurrentDocumentIsARecordItsWindowIsFoundFrom) {
  WindowRef a = NewUntitledDocumentWindow();
  WindowRef b = NewUntitledDocumentWindow();
  ASSERT_TRUE(a && b);
  DocumentRecord* docA = GetDocumentRecord(a);
  DocumentRecord* docB = GetDocumentRecord(b);
  SetCurrentDocument(docA);
  EXPECT_EQ(DOC_CurrentDocument(), docA);
  EXPECT_EQ(DOC_FindDocumentWindow(DOC_CurrentDocument()), a);
  SetCurrentDocument(docB);
  EXPECT_EQ(DOC_CurrentDocument(), docB);
  // A record that is disposed stops being current, whatever window held it.
  Handle replacement = NewDocumentRecord();
  ASSERT_NE(replacement, nullptr);
  SetCurrentDocument(DOC_Record(replacement));
  // This record was made without a window, so the lookup finds none although it is current.
  EXPECT_EQ(DOC_FindDocumentWindow(DOC_CurrentDocument()), 0u);
  DisposeDocumentRecord(replacement);
  EXPECT_EQ(DOC_CurrentDocument(), nullptr);
  // The current record's window preferences reach the drawing globals,
  // another's do not.
  SetCurrentDocument(docA);
  EXPECT_TRUE(DOC_IsCurrentRecord(docA));
  EXPECT_FALSE(DOC_IsCurrentRecord(docB));
  // Works on a copy, so that the change can reach the record and the globals only through
  // SetDocWindowPrefs.
  WindowPrefs prefs = docA->prefs.window;
  prefs.zoom = 7;
  SetDocWindowPrefs(docA, &prefs);
  EXPECT_EQ(DOC_ViewGlobals()->window.zoom, 7);
  prefs.zoom = 3;
  SetDocWindowPrefs(docB, &prefs);
  // docB is not current: its own record takes the 3 while the globals keep docA's 7.
  EXPECT_EQ(DOC_ViewGlobals()->window.zoom, 7);
  EXPECT_EQ(docB->prefs.window.zoom, 3);
  SetCurrentDocument(nullptr);
  EXPECT_EQ(DOC_CurrentDocument(), nullptr);
  EXPECT_FALSE(DOC_IsCurrentRecord(docA));
}

// Two ids are drawn before the activation. With the option on, the next is first + 2; with it off,
// the counter starts again and first is handed out a second time.
TEST_F(Links, TheActivationOptionKeepsOrResetsTheObjectIdCounter) {
  WindowRef w = NewUntitledDocumentWindow();
  ASSERT_NE(w, 0u);
  DocumentRecord* doc = GetDocumentRecord(w);
  const struct {
    bool keep;
    int32_t advance;  // how far the counter goes on across an activation
  } cases[] = {{true, 2}, {false, 0}};
  for (const auto& c : cases) {
    SetActivationOption(c.keep);
    EXPECT_EQ((LK_EngineOptions() & kEngineOptionKeepObjectIds) != 0, c.keep);
    // Puts both rows at the same starting point, so the second does not depend on how far the
    // first one counted.
    ResetObjectIdCounter(doc);
    const int32_t first = NextFreeObjectId(doc);
    NextFreeObjectId(doc);
    ActivateDocWindow(w, true);
    EXPECT_EQ(NextFreeObjectId(doc), first + c.advance) << c.keep;
  }
  // TearDown does not restore this option, so the test does it itself.
  SetActivationOption(false);
}

// Only left and top must equal the client area's. The margin then moves those two edges in by 18
// and leaves the right edge where it was.
TEST_F(Links, ContentRectLeavesTheScrollBarsAndTheMargin) {
  WindowRef w = NewUntitledDocumentWindow();
  ASSERT_NE(w, 0u);
  Rect client{}, content{};
  Win_GetClientRect(&client, w);
  GetDocContentRect(&content, GetDocumentRecord(w));
  EXPECT_EQ(content.left, client.left);
  EXPECT_EQ(content.top, client.top);
  LK_SetDocumentMargin(true);
  Rect margin{};
  GetDocContentRect(&margin, GetDocumentRecord(w));
  EXPECT_EQ(margin.left, content.left + 18);
  EXPECT_EQ(margin.top, content.top + 18);
  EXPECT_EQ(margin.right, content.right);
  // A 3-D view has no margin.
  SetDoc3DViewMode(GetDocumentRecord(w), kDoc3DModel);
  GetDocContentRect(&margin, GetDocumentRecord(w));
  EXPECT_EQ(margin.left, content.left);
  // Events other than the window events are not this module's.
  EventRecord key = EVT_MakeEvent(EVT_KEY_DOWN);
  key.message = w;
  EXPECT_FALSE(DispatchDocWindowEvent(&key));
}

// Zooms are given as multiples of b, the screen scale, because the cap is relative to it. A step
// doubles the zoom unless the halving bit is set.
TEST_F(Links, ZoomStepsDoubleToSixtyFourTimesTheBaseAndTheRangeCapsThem) {
  WindowRef w = NewUntitledDocumentWindow();
  ASSERT_NE(w, 0u);
  const double b = MAP_GetScreenScale();
  ASSERT_GT(b, 0);
  struct Case {
    const char* what;
    double before;
    int32_t mode, command;
    double value, after;
  } cases[] = {
      {"40 times doubles to 80 times", 40 * b, kZoomModeStep, 0, 0, 80 * b},
      {"64 times stays", 64 * b, kZoomModeStep, 0, 0, 64 * b},
      {"above 64 times comes back to it", 100 * b, kZoomModeStep, 0, 0, 64 * b},
      {"the halving bit halves", 3 * b, kZoomModeStep, kZoomCommandHalve, 0, 1.5 * b},
      {"a set value", b, kZoomModeSet, 0, 7 * b, 7 * b},
      {"a set value at most 64 times", b, kZoomModeSet, 0, 500 * b, 64 * b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The zoom is stored as a float while the cases are computed in double, which is why the
    // comparison allows a ten-thousandth of the value.
    Prefs(w).zoom = float(c.before);
    // The cap for a step looks at the zoom before it: 40 doubles to 80, above 64, while 64 stays
    // and 100 comes back to 64. A set value is capped itself, so 500 gives 64.
    ASSERT_TRUE(ZoomView(GetDocumentRecord(w), c.mode, c.command, nullptr, c.value));
    EXPECT_NEAR(Prefs(w).zoom, c.after, 1e-4 * c.after);
  }
  // The range limits the result and not the starting zoom: 8 doubled is 16 and is cut to 10, and
  // 0.6 halved is 0.3 and is raised to 0.5.
  LK_SetZoomRange(float(0.5 * b), float(10 * b));
  Prefs(w).zoom = float(8 * b);
  ASSERT_TRUE(ZoomView(GetDocumentRecord(w), kZoomModeStep, 0, nullptr, 0));
  EXPECT_NEAR(Prefs(w).zoom, 10 * b, 1e-4);
  Prefs(w).zoom = float(0.6 * b);
  ASSERT_TRUE(ZoomView(GetDocumentRecord(w), kZoomModeStep, kZoomCommandHalve, nullptr, 0));
  EXPECT_NEAR(Prefs(w).zoom, 0.5 * b, 1e-4);
  // Without a document nothing happens.
  EXPECT_FALSE(ZoomView(nullptr, kZoomModeStep, 0, nullptr, 0));
}

// At or above the base a zoom snaps to a whole multiple of it, below the base to the base divided
// by a whole number. 2.6 goes to 3; 0.3 is 1 / 3.33 and goes to 1/3; 0.9 is 1 / 1.11 and goes to
// 1. A negative zoom is returned unchanged.
TEST_F(Links, SnappingTakesZoomsToWholeStepsAndBlocksTheStepCommands) {
  const double b = 2.5;
  EXPECT_DOUBLE_EQ(SnapZoomToStep(2.6 * b, b), 3 * b);
  EXPECT_DOUBLE_EQ(SnapZoomToStep(0.3 * b, b), b / 3);
  EXPECT_DOUBLE_EQ(SnapZoomToStep(0.9 * b, b), b);
  EXPECT_DOUBLE_EQ(SnapZoomToStep(-1, b), -1);
  WindowRef w = NewUntitledDocumentWindow();
  ASSERT_NE(w, 0u);
  const double base = MAP_GetScreenScale();
  LK_SetZoomSnapping(true);
  Prefs(w).zoom = float(1.3 * base);
  // With snapping on, the step-in command is refused and the zoom stays at 1.3, not even snapped.
  // The plain step still works: 1.3 doubled is 2.6, which snaps to 3.
  EXPECT_FALSE(ZoomView(GetDocumentRecord(w), kZoomModeStep, kZoomCommandStepIn, nullptr, 0));
  EXPECT_NEAR(Prefs(w).zoom, 1.3 * base, 1e-4);
  ASSERT_TRUE(ZoomView(GetDocumentRecord(w), kZoomModeStep, 0, nullptr, 0));
  EXPECT_NEAR(Prefs(w).zoom, 3 * base, 1e-4);  // 2.6 times snapped
}

TEST_F(Links, CentringPutsThePointOrThePageMiddleAtTheViewCentre) {
  WindowRef w = NewUntitledDocumentWindow();
  ASSERT_NE(w, 0u);
  WindowPrefs& p = Prefs(w);
  p.extentX = 200;
  p.extentY = 100;
  p.zoom = 2;
  FloatPoint centre{};
  // Without a point the middle of the page is used: half of 200 by 100 is (100, 50).
  CentreView(nullptr, GetDocumentRecord(w));
  ASSERT_TRUE(LK_ViewCentre(GetDocumentRecord(w), &centre));
  EXPECT_NEAR(centre.x, 100, 1e-3);
  EXPECT_NEAR(centre.y, 50, 1e-3);
  const FloatPoint at{30, -20};
  // The point may lie off the page, as y = -20 does here, and it is centred at the new zoom of 4
  // and not at the old one.
  ASSERT_TRUE(ZoomView(GetDocumentRecord(w), kZoomModeSet, 0, &at, 4));
  ASSERT_TRUE(LK_ViewCentre(GetDocumentRecord(w), &centre));
  EXPECT_NEAR(centre.x, 30, 1e-3);
  EXPECT_NEAR(centre.y, -20, 1e-3);
  EXPECT_FLOAT_EQ(p.zoom, 4);
}

// The object tools on objects of the front document, under a mapping of 1
// pixel per unit with the world origin at the device origin.
class Tools : public Links {
 protected:
  // With this mapping world units equal pixels, so regions and tolerances in these tests can be
  // read as plain coordinates.
  void SetUp() override {
    w_ = NewUntitledDocumentWindow();
    ASSERT_NE(w_, 0u);
    scope_.emplace(GetDocumentRecord(w_));
    MAP_SetWorldToDevice(0, 0, 1);
  }
  void TearDown() override {
    // The scope was made from the window's record, so it has to end before the base class closes
    // that window.
    scope_.reset();
    Links::TearDown();
  }
  // Needs at least two points: the first two make the line and the rest are inserted one by one,
  // the third with index 1, the fourth with index 2. The caller owns the object until it is put
  // into a group or layer.
  static GrObjectHandle Polyline(std::initializer_list<FloatPoint3D> points) {
    auto it = points.begin();
    GrObjectHandle o = NewLineObject(&it[0], &it[1], nullptr);
    for (size_t i = 2; i < points.size(); ++i) InsertPolylinePoint(&it[i], nullptr, o, int32_t(i - 1));
    return o;
  }
  // The device rectangle of a world box.
  static GRegion Region(float minX, float minY, float maxX, float maxY) {
    // The members of FloatBounds run minY, minX, maxY, maxX, not in the order of this function's
    // parameters. The caller disposes the region.
    const FloatBounds b{minY, minX, maxY, maxX};
    Rect r{};
    MAP_BoundsToDeviceRect(&r, &b);
    return OSG_NewRectRgn(&r);
  }
  WindowRef w_ = 0;
  std::optional<ObjDocumentScope> scope_;
};

// A half thread is inside only when its other side, one pitch along its
// axis, is too; the thread itself is left where it is.
TEST_F(Tools, AHalfThreadIsInsideOnlyWithItsOtherSide) {
  // The thread has radius 5 around y = 25 and its axis runs along y. A pitch of 5 puts the other
  // side at y = 30, reaching to 35, inside the region of 50; a pitch of 30 puts it at 55, outside.
  const struct {
    float pitch;
    bool inside;
  } cases[] = {{5, true}, {30, false}};
  GRegion region = Region(0, 0, 50, 50);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pitch);
    const FloatPoint3D centre{25, 25, 0};
    GrObjectHandle half = NewHalfThreadObject(nullptr, &centre, 5, 90, 0);
    ASSERT_NE(half, nullptr);
    auto* tail = static_cast<GrHalfThreadTail*>(OBJ_PointTail(half));
    tail->axisEnd = FloatPoint3D{25, 35, 0};
    tail->pitch = c.pitch;
    // Taken before the call so that the last check shows the test of the other side did not leave
    // the object shifted.
    const FloatPoint3D before = OBJ_ArcStart(half, 0);
    EXPECT_EQ(ObjectInsideRegion(half, region), c.inside);
    EXPECT_EQ(OBJ_ArcStart(half, 0).y, before.y);
    OBJ_DisposeList(&half);
  }
  OSG_DisposeRgn(region);
}

// The two paths differ only in their last point, x = 40 against x = 90, so one point outside
// decides. Adding the second path turns a group that was inside into one that is not.
TEST_F(Tools, APathIsInsideOnlyWithEveryPointAndAGroupWithEveryMember) {
  GrObjectHandle in = Polyline({{10, 10, 0}, {40, 10, 0}, {40, 40, 0}});
  GrObjectHandle out = Polyline({{10, 10, 0}, {40, 10, 0}, {90, 40, 0}});
  ASSERT_TRUE(in && out);
  GRegion region = Region(0, 0, 50, 50);
  EXPECT_TRUE(ObjectInsideRegion(in, region));
  EXPECT_FALSE(ObjectInsideRegion(out, region));
  GrObjectHandle group = NewGroupObject();
  AddChildren(group, in, false);
  EXPECT_TRUE(ObjectInsideRegion(group, region));
  AddChildren(group, out, false);
  EXPECT_FALSE(ObjectInsideRegion(group, region));
  // Without a region nothing is inside, and the call must not fail on the null.
  EXPECT_FALSE(ObjectInsideRegion(group, nullptr));
  OSG_DisposeRgn(region);
  // The group owns both paths since AddChildren, so disposing it frees them too.
  OBJ_DisposeList(&group);
}

// The object itself is kept as the first piece and the others come back as a list. A closed
// ellipse differs: its first cut only opens it, so no piece is returned.
TEST_F(Tools, CutsMakeOnePieceMorePerPointAndOpenAClosedEllipseOnce) {
  GrObjectHandle line = Polyline({{0, 0, 0}, {100, 0, 0}});
  ASSERT_TRUE(line);
  GrObjectHandle pieces = nullptr;
  // Each cut is given by its position and its place along the curve from 0 to 1: x = 30 on a line
  // of 100 is 0.3.
  const CurvePoint at[2] = {{30, 0, 0.3}, {60, 0, 0.6}};
  ASSERT_EQ(CutObjectAtPoints(&line, &pieces, at, 2), 0);
  int count = 0;
  for (GrObjectHandle o = pieces; o; o = OBJ_Header(o)->next) ++count;
  EXPECT_EQ(count, 2);  // with the object itself: three pieces
  // The line now ends at the first cut. The tolerance leaves room for the pen width that its
  // bounds include.
  EXPECT_NEAR(OBJ_Bounds(line).maxX, 30, 0.5);  // with the pen
  // A point at the very start cuts nothing.
  GrObjectHandle none = nullptr;
  const CurvePoint start{0, 0, 0};
  // A cut at the start would give an empty piece. It is no error: the result is 0 and the list
  // stays null.
  EXPECT_EQ(CutObjectAtPoint(&line, start, &none), 0);
  EXPECT_EQ(none, nullptr);
  OBJ_DisposeList(&pieces);
  OBJ_DisposeList(&line);
  // A full circle cut once stays one object, opened.
  ViewEntry view{};
  GetDocCurrentView(GetDocumentRecord(w_), &view);
  const FloatPoint3D centre{0, 0, 0};
  GrObjectHandle circle = NewEllipseObject(&view, &centre, 0, 0, 10, 90, 0, 0, 360);
  ASSERT_TRUE(circle);
  // Makes sure the circle counts as closed. If it did not, a cut would split it in two and the
  // checks below would be about another case.
  ASSERT_TRUE(EllipseRangeIsContinuous(0, 360, circle));
  const int32_t before = OBJ_PointCount(circle);
  const CurvePoint onCircle{0, 10, 0.25};
  ASSERT_EQ(CutObjectAtPoints(&circle, &pieces, &onCircle, 1), 0);
  EXPECT_EQ(pieces, nullptr);
  // Opening the circle adds to its points, which is the visible trace of the cut, since no second
  // object appears.
  EXPECT_GT(OBJ_PointCount(circle), before);
  OBJ_DisposeList(&circle);
  // The circle has been disposed by now, so there is no object to cut and the call reports a bad
  // argument.
  EXPECT_EQ(CutObjectAtPoints(&circle, &pieces, &onCircle, 1), kErrBadArg);
}

TEST_F(Tools, AStoredObjectWithoutAModelIsAPlainGroupOfATwoDimensionalDocument) {
  GrObjectHandle group = NewGroupObject();
  ASSERT_TRUE(group);
  AddChildren(group, Polyline({{0, 0, 0}, {5, 5, 0}}), false);
  DocumentRecord* doc = GetDocumentRecord(w_);
  // The layer owns the group from here on, so the test does not dispose it; it goes with the
  // document.
  AddChildren(GetActiveLayer(doc), group, false);
  // Having no model is not an error. The call returns 0, the object stays a plain group, and the
  // document stays in its two-dimensional mode.
  ASSERT_EQ(Open3DModelView(doc, group), 0);
  EXPECT_EQ(OBJ_Type(group), GROBJ_GROUP);
  EXPECT_EQ(GetDoc3DViewMode(GetDocumentRecord(w_)), 0);
  EXPECT_FALSE(DocShows3DView(GetDocumentRecord(w_)));
  EXPECT_EQ(GetModelContentKind(group), 0);
  // The modes of objects shown in 3-D.
  SetDoc3DModeForObject(doc, nullptr);
  EXPECT_EQ(GetDoc3DViewMode(doc), kDoc3DModel);
  SetDoc3DModeForObject(doc, group);
  EXPECT_EQ(GetDoc3DViewMode(doc), kDoc3DGroup);
  ClearDoc3DView(doc);
  EXPECT_EQ(GetDoc3DViewMode(doc), 0);
  // Nothing of a model under the point: nothing picked.
  EXPECT_EQ(LK_PickObject3D(doc, Point{2, 2}), nullptr);
}

}  // namespace
}  // namespace links_test
