// Hit testing of animated objects where they are drawn: the copies placed
// by the animated transform, the object search and the hotspot search on
// them, and copies that share nothing with their sources.
#include <cstring>

#include "engine/animation/tests/animparts.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/geometry/hittest/hittest.h"
#include "engine/links/views/docwindows.h"
#include "engine/links/targets/hotspots.h"
#include "engine/animation/animpick.h"
#include "engine/animation/animruntime.h"
#include "engine/animation/tests/animtest.h"

namespace animpick_test {

using namespace animtest;

class AnimPick : public DocWindowsTest {
 protected:
  static void SetUpTestSuite() {
    DocWindowsTest::SetUpTestSuite();
    AddAnimationForTests();
  }
  void SetUp() override {
    DocWindowsTest::SetUp();
    window_ = NewUntitledDocumentWindow();
    doc_ = GetDocumentRecord(window_);
    scope_ = std::make_unique<ObjDocumentScope>(doc_);
    layer_ = NewLayer(doc_, u"picking");
    HIT_SetTolerance(0.5);
  }
  void TearDown() override {
    EngineStateFlags &= ~kEngDocumentTime;
    scope_.reset();
    DocWindowsTest::TearDown();
  }
  // The rectangle (x0, y0) to (x1, y1) with object information, in `owner`
  // (the layer by default).
  GrObjectHandle Rect(float x0, float y0, float x1, float y1, GrObjectHandle owner = nullptr) {
    GrObjectHandle o = NewAnimatable(u"r");
    const FloatPoint3D c[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    OBJ_SetPathStart(o, c[0]);
    for (int i = 0; i < 4; ++i) OBJ_SetPathSegment(o, i, PathSegment{0, {1, 1, kNoKey}, c[(i + 1) % 4]});
    RecomputeObjectBounds(o);
    AddChildren(owner ? owner : layer_, o, false);
    return o;
  }
  // A group with object information in `owner` (the layer by default).
  GrObjectHandle Group(GrObjectHandle owner = nullptr) {
    GrObjectHandle g = NewGroupObject();
    Handle info = nullptr;
    EXPECT_EQ(NewObjectInfo(&info), 0);
    OBJ_SetInfo(g, info);
    AddChildren(owner ? owner : layer_, g, false);
    return g;
  }
  // A translation by (dx, 0) over 2 s from the start, shown at the document
  // time t.
  void MoveBy(GrObjectHandle o, float dx, double t) {
    Handle q = Sequence(u"move", 0, 0, {Step(u"m", 2, {TranslateAtom({0, 0, 0}, {dx, 0, 0})})});
    ASSERT_EQ(AnimAttachSequence(o, q), 0);
    ASSERT_EQ(AnimNewPlayer(doc_), 0);
    EngineStateFlags |= kEngDocumentTime;
    doc_->animationTime = t;
  }
  GrObjectHandle Find(float x, float y) {
    FloatPoint p{x, y};
    int32_t segment = 0;
    double t = 0;
    return FindObjectAtPoint(layer_, &p, &segment, &t, 0);
  }

  WindowRef window_ = 0;
  DocumentRecord* doc_ = nullptr;
  std::unique_ptr<ObjDocumentScope> scope_;
  GrObjectHandle layer_ = nullptr;
};

// A rectangle moved 30 mm to the right is found on its drawn edge and not
// on its stored one; before the move starts it is found where it is stored.
TEST_F(AnimPick, MovedObjectIsHitWhereDrawn) {
  GrObjectHandle r = Rect(0, 0, 10, 10);
  MoveBy(r, 30, 5);
  EXPECT_EQ(Find(30, 5), r);
  EXPECT_EQ(Find(40, 5), r);
  EXPECT_EQ(Find(0, 5), nullptr);
  doc_->animationTime = 1;  // half-way: 15 mm
  EXPECT_EQ(Find(15, 5), r);
  EXPECT_EQ(Find(30, 5), nullptr);
  doc_->animationTime = -1;  // not begun: no transform, no copy
  Matrix3 m;
  EXPECT_FALSE(AnimPickPlacement(r, &m));
  EXPECT_EQ(Find(0, 5), r);
  // Outside the document-time mode the player's own clock decides: not
  // started, nothing is moved.
  doc_->animationTime = 5;
  EngineStateFlags &= ~kEngDocumentTime;
  EXPECT_EQ(Find(0, 5), r);
  EXPECT_EQ(Find(30, 5), nullptr);
}

// Rasters and texts keep their pixels and layout out of the copy; their
// placement moves all the same.
TEST_F(AnimPick, RastersAreHitWhereDrawn) {
  const FloatPoint3D pos{0, 40, 0};
  const FloatBounds box{0, 0, 10, 10};
  GrObjectHandle r = NewRasterObject(&pos, &box, 2, 2, kPixelTypeRGB24, 72, 72);
  ASSERT_NE(r, nullptr);
  Handle info = nullptr;
  ASSERT_EQ(NewObjectInfo(&info), 0);
  OBJ_SetInfo(r, info);
  RecomputeObjectBounds(r);
  AddChildren(layer_, r, false);
  EXPECT_EQ(Find(5, 45), r);
  MoveBy(r, 30, 5);
  EXPECT_EQ(Find(35, 45), r);
  EXPECT_EQ(Find(5, 45), nullptr);
  EXPECT_NE(OBJ_Rec<GrRasterObject>(r)->pixmap, nullptr);
  EXPECT_FLOAT_EQ(OBJ_Rec<GrRasterObject>(r)->position.x, 0);
}

// In the 3D view, bounds mode 2 measures objects where their animations
// put them, members of a moved group included; elsewhere they keep their
// stored geometry's box.
TEST_F(AnimPick, BoundsModeTwoMeasuresAnimatedPlaces) {
  GrObjectHandle g = Group();
  GrObjectHandle member = Rect(0, 0, 10, 10, g);
  RecomputeObjectBounds(g);
  MoveBy(g, 30, 5);
  UpdateObjectBounds(g, nullptr, 2);
  EXPECT_FLOAT_EQ(OBJ_Bounds(member).minX, 0) << "outside the 3D view";
  EngineStateFlags |= kEng3DViewMode;
  UpdateObjectBounds(g, nullptr, 2);
  EngineStateFlags &= ~kEng3DViewMode;
  EXPECT_FLOAT_EQ(OBJ_Bounds(member).minX, 30);
  EXPECT_FLOAT_EQ(OBJ_Bounds(member).maxX, 40);
  EXPECT_FLOAT_EQ(OBJ_Bounds(g).minX, 30);
  EXPECT_FLOAT_EQ(OBJ_Bounds(g).maxY, 10);
  UpdateObjectBounds(g, nullptr, 0);
  EXPECT_FLOAT_EQ(OBJ_Bounds(g).minX, 0);
}

// A group's animation moves its members: the member is found at the
// group's drawn place; the hotspot search finds a region moved with its
// object, and an object without region by its moved outline.
TEST_F(AnimPick, AncestorsAndHotspotRegionsFollow) {
  GrObjectHandle g = Group();
  GrObjectHandle member = Rect(0, 0, 10, 10, g);
  RecomputeObjectBounds(g);
  MoveBy(g, 30, 5);
  EXPECT_EQ(Find(30, 5), member);
  EXPECT_EQ(Find(0, 5), nullptr);

  GrObjectHandle spot = Rect(0, 20, 10, 30);
  Handle info = OBJ_Info(spot);
  INFO_Header(info)->hotspotFlags = kHotspotFlag;
  const FloatPoint box[] = {{0, 20}, {10, 30}};
  ASSERT_EQ(AddRegionShape(&INFO_Header(info)->region, 1, 2, box), 0);
  Handle q = Sequence(u"spot", 0, 0, {Step(u"m", 2, {TranslateAtom({0, 0, 0}, {50, 0, 0})})});
  ASSERT_EQ(AnimAttachSequence(spot, q), 0);
  ASSERT_EQ(AnimNewPlayer(doc_), 0);
  bool withRegion = false;
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(window_), FloatPoint{55, 25}, true, &withRegion), spot);
  EXPECT_TRUE(withRegion);
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(window_), FloatPoint{5, 25}, true, &withRegion), nullptr);
  // Without its region: its moved outline.
  SL_DisposeHandle(INFO_Header(info)->region);
  INFO_Header(info)->region = nullptr;
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(window_), FloatPoint{50, 25}, false, &withRegion), spot);
  EXPECT_FALSE(withRegion);
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(window_), FloatPoint{0, 25}, false, &withRegion), nullptr);
}

// Copies of a list: all of it in order, sub-lists included, under the copy
// parent, even from a later member; nothing shared, nothing selected;
// freeing them leaves the sources whole (the fixture counts the handles).
TEST_F(AnimPick, CopiesOfAListShareNothing) {
  GrObjectHandle g = Group();
  GrObjectHandle a = Rect(0, 0, 1, 1, g);
  GrObjectHandle b = Rect(2, 0, 3, 1, g);
  GrObjectHandle inner = Group(g);
  GrObjectHandle c = Rect(4, 0, 5, 1, inner);
  ASSERT_TRUE(AnimEnsureObjectState(a));
  OBJ_SetSelection(b, 1);

  GrObjectHandle parent = nullptr;
  ASSERT_EQ(CloneObjectForPicking(&parent, g), 0);
  EXPECT_EQ(OBJ_FirstChild(parent), nullptr);
  const GrObjectHandle later = OBJ_Header(OBJ_FirstChild(g))->next;
  ASSERT_EQ(clone_Temp_List(parent, later), 0);
  int n = 0;
  for (GrObjectHandle k = OBJ_FirstChild(parent), s = OBJ_FirstChild(g); k || s;
       k = OBJ_Header(k)->next, s = OBJ_Header(s)->next, ++n) {
    ASSERT_TRUE(k && s) << "lists of one length";
    EXPECT_NE(k, s);
    EXPECT_EQ(OBJ_Type(k), OBJ_Type(s));
    EXPECT_EQ(OBJ_Header(k)->parent, parent);
    EXPECT_EQ(OBJ_Info(k), nullptr);
    EXPECT_EQ(OBJ_AnimState(k), nullptr);
    EXPECT_EQ(OBJ_Selection(k), 0);
    EXPECT_EQ(OBJ_Bounds(k).minX, OBJ_Bounds(s).minX);
  }
  EXPECT_EQ(n, 3);
  GrObjectHandle innerCopy = nullptr;
  for (GrObjectHandle k = OBJ_FirstChild(parent); k; k = OBJ_Header(k)->next)
    if (OBJ_Type(k) == GROBJ_GROUP) innerCopy = k;
  ASSERT_NE(innerCopy, nullptr);
  ASSERT_NE(OBJ_FirstChild(innerCopy), nullptr);
  EXPECT_NE(OBJ_FirstChild(innerCopy), c);
  DisposeClonedObject(parent);
  EXPECT_EQ(OBJ_Selection(b), 1);
  EXPECT_NE(AnimStateOf(a), nullptr);
  OBJ_SetSelection(b, 0);
}

// A text's copy keeps all sixteen values of its matrix, those kept in a
// block of their own (a 3D view's Matrix4) included, and its frame (the
// hotspot search reads it).
TEST_F(AnimPick, TextCopiesKeepTheirWholeMatrixAndFrame) {
  TextAttributes a;
  InitTextAttributes(&a);
  const FloatPoint3D at{1, 2, 0};
  const FloatBounds box{0, 0, 5, 20};
  GrObjectHandle t = NewTextObject(&at, &box, u"M8", &a);
  ASSERT_NE(t, nullptr);
  AddChildren(layer_, t, false);
  const double m[16] = {0.5, 0.25, 0, -0.25, 0.5, 0, 0, 0, 1, 0.125, 0.75, 0.5, 3, 4, 5, 1};
  ASSERT_EQ(OBJ_SetTextMatrix16(t, m), 0);
  ASSERT_EQ(OBJ_Rec<GrTextObject>(t)->restKind, kTextRestOwn);
  GrTextFrame frame = kDefaultTextFrame;
  frame.frameLineWidth = 0.5f;
  frame.frameFollowsBox = 0;
  frame.frameWidth = 7;
  frame.frameHeight = 3;
  ASSERT_EQ(OBJ_SetTextFrame(t, &frame), 0);

  GrObjectHandle copy = nullptr;
  ASSERT_EQ(CloneObjectForPicking(&copy, t), 0);
  double got[16];
  OBJ_GetTextMatrix16(OBJ_Rec<GrTextObject>(copy), got);
  EXPECT_EQ(std::memcmp(got, m, sizeof m), 0);
  EXPECT_NE(OBJ_Rec<GrTextObject>(copy)->side, OBJ_Rec<GrTextObject>(t)->side);
  EXPECT_TRUE(OBJ_SameTextFrame(OBJ_TextFrame(OBJ_Rec<GrTextObject>(copy)), &frame));
  DisposeClonedObject(copy);
  OBJ_GetTextMatrix16(OBJ_Rec<GrTextObject>(t), got);
  EXPECT_EQ(std::memcmp(got, m, sizeof m), 0) << "the source keeps its own";
}

}  // namespace animpick_test
