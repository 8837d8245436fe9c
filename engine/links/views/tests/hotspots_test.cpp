// Hotspots: regions built from objects, the display states WebCGM's
// visibility and interactivity give, and what a point hits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/geometry/hittest/hittest.h"
#include "engine/links/targets/hotspots.h"
#include "engine/links/views/tests/linktestutil.h"

namespace hotspots_test {

using linktest::AddRect;
using linktest::OpenDoc;

int SetText(GrObjectHandle obj, const char16_t* name, const char16_t* value) {
  ObjectInfoAttribute a{};
  std::u16string(name).copy(a.name, std::char_traits<char16_t>::length(name));
  a.type = INFOATTR_STRING;
  EXPECT_EQ(SL_NewHandleFromBytes(int32_t((std::char_traits<char16_t>::length(value) + 1) * 2), &a.value.h, value), 0);
  return AddObjectInfoAttribute(OBJ_Info(obj), &a);
}

void MakeHotspot(GrObjectHandle obj, int32_t kind, std::vector<FloatPoint> pts) {
  Handle info = OBJ_Info(obj);
  INFO_Header(info)->hotspotFlags |= kHotspotFlag;
  ASSERT_EQ(AddRegionShape(&INFO_Header(info)->region, kind, int32_t(pts.size()), pts.data()), 0);
}

class Hotspots : public DocWindowsTest {
 protected:
  void SetUp() override {
    DocWindowsTest::SetUp();
    HIT_SetTolerance(0.5);
    w_ = OpenDoc(nullptr);
  }
  WindowRef w_ = 0;
};

TEST_F(Hotspots, RegionsAreHitInsideAnyDrawableShape) {
  GrObjectHandle a = AddRect(w_, 0, 0, 1, 1, u"a", u"");
  // Two rectangles, a triangle, an ellipse (never hit), a straight polybezier.
  MakeHotspot(a, 1, {{10, 10}, {20, 20}});
  MakeHotspot(a, 1, {{30, 10}, {40, 20}});
  MakeHotspot(a, 2, {{60, 60}, {70, 60}, {60, 70}});
  MakeHotspot(a, 4, {{100, 0}, {100, 0}, {120, 0}, {120, 0}, {120, 0}, {120, 20}, {120, 20}, {120, 20}, {100, 0}, {100, 0}});
  struct {
    FloatPoint p;
    bool hit;
  } const kPoints[] = {{{15, 15}, true},  {{35, 15}, true},   {{25, 15}, false}, {{60.5f, 60.5f}, false},
                       {{118, 5}, true},   {{102, 15}, false}, {{0.5f, 0.5f}, false}};
  for (const auto& c : kPoints) {
    bool region = false;
    EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), c.p, true, &region) == a, c.hit) << c.p.x << "," << c.p.y;
    EXPECT_EQ(region, c.hit);
  }
  // The straight polybezier outlines exactly as the polygon of its ends.
  std::vector<std::vector<FloatPoint>> outlines;
  RegionOutlines(INFO_Header(OBJ_Info(a))->region, &outlines);
  ASSERT_EQ(outlines.size(), 3u);
  EXPECT_EQ(outlines[2].size(), 4u);
}

TEST_F(Hotspots, CurvedPolybezierIsFlattened) {
  GrObjectHandle a = AddRect(w_, 0, 0, 1, 1, u"a", u"");
  // A bulge to the right: (0,0) to (0,10) with controls at x = 8.
  MakeHotspot(a, 4, {{0, 0}, {8, 0}, {8, 10}, {0, 10}});
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), FloatPoint{5, 5}, true, nullptr), a);
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), FloatPoint{6.5f, 5}, true, nullptr), nullptr);  // the curve peaks at x = 6
}

TEST_F(Hotspots, VisibilityAndInteractivityAreInherited) {
  DocumentRecord* doc = GetDocumentRecord(w_);
  ObjDocumentScope scope(doc);
  GrObjectHandle group = NewGroupObject();
  ASSERT_NE(group, nullptr);
  Handle info = nullptr;
  ASSERT_EQ(NewObjectInfo(&info), 0);
  OBJ_SetInfo(group, info);
  AddToActiveLayer(doc, group);
  GrObjectHandle child = AddRect(w_, 0, 0, 10, 10, u"child", u"");
  GrObjectHandle loose = AddRect(w_, 0, 0, 10, 10, u"", u"");  // not in the group; no hotspot flag
  // Move the child into the group.
  GrObjectHandle layer = GetObjectLayer(child, doc);
  GrObjectHandle head = OBJ_FirstChild(layer);
  UnlinkObject(&head, child);
  AddChildren(group, child, false);
  UpdateGroupBounds(group);
  MakeHotspot(child, 1, {{0, 0}, {10, 10}});
  const FloatPoint p{5, 5};

  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), p, true, nullptr), child);
  ASSERT_EQ(SetText(group, u"visibility", u"off"), 0);
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), p, true, nullptr), nullptr);
  ASSERT_EQ(SetText(child, u"visibility", u"on"), 0);
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), p, true, nullptr), child);
  ASSERT_EQ(SetVisibilityAttribute(group, 1), 0);
  ASSERT_EQ(SetText(group, u"interactivity", u"off"), 0);
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), p, true, nullptr), nullptr);
  ASSERT_EQ(SetText(child, u"interactivity", u"ON"), 0);
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), p, true, nullptr), child);
  // Without hotspots-only, an object with information is hit by its shape.
  INFO_Header(OBJ_Info(child))->hotspotFlags = 0;
  FreeObjectInfoRegion(OBJ_Info(child));
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), p, true, nullptr), nullptr);
  bool region = true;
  // (an unfilled rectangle is hit on its edge)
  GrObjectHandle hit = FindHotspotAt(GetDocumentRecord(w_), FloatPoint{0.1f, 5}, false, &region);
  EXPECT_TRUE(hit == child || hit == loose);
  EXPECT_FALSE(region);
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), FloatPoint{50, 50}, false, nullptr), nullptr);
}

TEST_F(Hotspots, VisibilityAttributeRoundTrip) {
  GrObjectHandle a = AddRect(w_, 0, 0, 1, 1, u"a", u"");
  EXPECT_EQ(GetVisibilityAttribute(a), -1);
  EXPECT_EQ(SetVisibilityAttribute(a, 0), 0);
  EXPECT_EQ(GetVisibilityAttribute(a), 0);
  EXPECT_EQ(SetVisibilityAttribute(a, -1), 0);
  EXPECT_EQ(GetVisibilityAttribute(a), -1);
  EXPECT_EQ(CountObjectInfoAttributes(OBJ_Info(a), u"visibility"), 1);
  EXPECT_EQ(SetVisibilityAttribute(a, 2), kErrRefused);
  DocumentRecord* doc = GetDocumentRecord(w_);
  GrObjectHandle layer = GetStandardLayer(doc);
  EXPECT_EQ(GetVisibilityAttribute(layer), -1);
  ShowLayer(0, doc, layer);
  EXPECT_EQ(GetVisibilityAttribute(layer), 0);
}

// Objects with information built straight into the document, for the region
// builders.
GrObjectHandle WithInfo(DocumentRecord* doc, GrObjectHandle obj, GrObjectHandle owner = nullptr) {
  Handle info = nullptr;
  EXPECT_EQ(NewObjectInfo(&info), 0);
  OBJ_SetInfo(obj, info);
  RecomputeObjectBounds(obj);
  if (owner) AddChildren(owner, obj, false);
  else AddToActiveLayer(doc, obj);
  return obj;
}

GrObjectHandle Square(float x, float y, float side) {
  const FloatPoint3D c[4] = {{x, y, 0}, {x + side, y, 0}, {x + side, y + side, 0}, {x, y + side, 0}};
  return NewRectangleObject(c, 0, -256);
}

TEST_F(Hotspots, TextRegionsAreTheirFramesTurnedAndPlaced) {
  DocumentRecord* doc = GetDocumentRecord(w_);
  ObjDocumentScope scope(doc);
  TextAttributes attrs{};
  InitTextAttributes(&attrs);
  const FloatPoint3D at{100, 100, 0};
  const FloatBounds box{0, 0, 4, 20};  // 20 wide, 4 high
  struct {
    uint8_t frameKind;
    bool turned;
    int32_t kind, count;
    FloatPoint inside, outside;
  } const kCases[] = {
      {0, false, 3, 5, {119, 103}, {121, 103}},
      // Turned a quarter: the long side runs up from the position.
      {0, true, 3, 5, {98, 119}, {110, 102}},
      // A circle of the box's larger side about its centre: its top is in,
      // the corners of its square are out.
      {1, false, 4, 13, {110, 111.5f}, {100.5f, 92.5f}},
  };
  for (const auto& c : kCases) {
    GrObjectHandle t = NewTextObject(&at, &box, u"A", &attrs);
    ASSERT_NE(t, nullptr);
    auto* rec = OBJ_Rec<GrTextObject>(t);
    rec->box = box;  // as given, not as the text lays out and aligns
    rec->position = at;
    rec->hAlign = 0;
    rec->vAlign = 0;
    GrTextFrame frame = *OBJ_TextFrame(rec);
    frame.frameFollowsBox = 1;
    frame.frameKind = c.frameKind;
    ASSERT_EQ(OBJ_SetTextFrame(t, &frame), kNoErr);
    rec = OBJ_Rec<GrTextObject>(t);
    ASSERT_EQ(OBJ_SetTextMatrix3(t, c.turned ? Matrix3{{0, 1, 0, -1, 0, 0, 0, 0, 1}} : kIdentityMatrix3),
              kNoErr);
    WithInfo(doc, t);
    ASSERT_EQ(SetHotspotRegionFromObject(doc, t), 0);
    int32_t kind = 0, count = 0;
    const FloatPoint* pts = nullptr;
    ASSERT_TRUE(GetRegionShape(INFO_Header(OBJ_Info(t))->region, 0, &kind, &count, &pts));
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(pts[0].x, pts[count - 1].x);  // closed on its first point
    EXPECT_EQ(pts[0].y, pts[count - 1].y);
    EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), c.inside, true, nullptr), t) << int(c.frameKind) << c.turned;
    EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), c.outside, true, nullptr), nullptr) << int(c.frameKind) << c.turned;
    GrObjectHandle var = t;
    DeleteObject(&var, nullptr, true);  // marked deleted: the search passes it by
  }
}

TEST_F(Hotspots, GroupRegionsAreTheirOuterContour) {
  DocumentRecord* doc = GetDocumentRecord(w_);
  ObjDocumentScope scope(doc);
  // Two overlapping squares: one contour around both, notch and all.
  GrObjectHandle group = WithInfo(doc, NewGroupObject());
  WithInfo(doc, Square(0, 0, 10), group);
  WithInfo(doc, Square(5, 5, 10), group);
  UpdateGroupBounds(group);
  ASSERT_EQ(SetHotspotRegionFromObject(doc, group), 0);
  Handle region = INFO_Header(OBJ_Info(group))->region;
  ASSERT_NE(region, nullptr);
  int32_t kind = 0, count = 0;
  const FloatPoint* pts = nullptr;
  ASSERT_TRUE(GetRegionShape(region, 0, &kind, &count, &pts));
  EXPECT_EQ(kind, 4);
  for (FloatPoint in : {FloatPoint{2, 2}, FloatPoint{7, 7}, FloatPoint{13, 13}})
    EXPECT_TRUE(RegionContainsPoint(region, in)) << in.x;
  for (FloatPoint out : {FloatPoint{13, 2}, FloatPoint{2, 13}, FloatPoint{16, 8}})
    EXPECT_FALSE(RegionContainsPoint(region, out)) << out.x;

  // One closed member alone is the contour, as curves.
  GrObjectHandle lone = WithInfo(doc, NewGroupObject());
  WithInfo(doc, Square(50, 0, 10), lone);
  UpdateGroupBounds(lone);
  Handle own = nullptr;
  ASSERT_EQ(BuildRegionFromShape(doc, lone, &own), 0);
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(GetRegionShape(own, 0, &kind, &count, &pts));
  EXPECT_EQ(kind, 4);
  EXPECT_TRUE(RegionContainsPoint(own, FloatPoint{55, 5}));
  EXPECT_FALSE(RegionContainsPoint(own, FloatPoint{61, 5}));
  SL_DisposeHandle(own);

  // Members apart: the contour of the first leaves the other out, so there
  // is no region rather than one that misses a member.
  GrObjectHandle apart = WithInfo(doc, NewGroupObject());
  WithInfo(doc, Square(100, 0, 10), apart);
  WithInfo(doc, Square(130, 0, 10), apart);
  UpdateGroupBounds(apart);
  Handle none = nullptr;
  EXPECT_EQ(BuildRegionFromShape(doc, apart, &none), 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(Hotspots, RegionsFromShapesAndEdits) {
  GrObjectHandle r = AddRect(w_, 0, 0, 10, 5, u"r", u"");
  DocumentRecord* doc = GetDocumentRecord(w_);
  ASSERT_EQ(SetHotspotRegionFromObject(doc, r), 0);
  EXPECT_EQ(GetHotspotState(r), 2);
  Handle region = INFO_Header(OBJ_Info(r))->region;
  int32_t kind = 0, count = 0;
  const FloatPoint* pts = nullptr;
  ASSERT_TRUE(GetRegionShape(region, 0, &kind, &count, &pts));
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), FloatPoint{9, 4}, true, nullptr), r);
  const double by[2] = {100, 0};
  UpdateHotspotRegion(doc, r, kRegionMove, by, false);
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), FloatPoint{9, 4}, true, nullptr), nullptr);
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), FloatPoint{109, 4}, true, nullptr), r);
  // Rebuilt from the object, which did not move.
  UpdateHotspotRegion(doc, r, kRegionRebuild, nullptr, false);
  EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), FloatPoint{9, 4}, true, nullptr), r);

  // An ellipse gives a polybezier that a point near its rim on the inside hits.
  ObjDocumentScope scope(doc);
  const FloatPoint3D centre{50, 50, 0};
  GrObjectHandle e = NewEllipseObject(nullptr, &centre, 0, -256, 10, 90, 0, 0, 360);
  ASSERT_NE(e, nullptr);
  {
    Handle info = nullptr;
    ASSERT_EQ(NewObjectInfo(&info), 0);
    OBJ_SetInfo(e, info);
    AddToActiveLayer(doc, e);
    ASSERT_EQ(SetHotspotRegionFromObject(doc, e), 0);
    ASSERT_TRUE(GetRegionShape(INFO_Header(info)->region, 0, &kind, &count, &pts));
    EXPECT_EQ(kind, 4);
    FloatBounds b{};
    GetObjectBounds(&b, e);
    const float rx = (b.maxX - b.minX) / 2, cx = (b.maxX + b.minX) / 2, cy = (b.maxY + b.minY) / 2;
    EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), FloatPoint{cx, cy + 0.9f * rx}, true, nullptr), e) << rx << " " << cx << " " << cy;
    EXPECT_EQ(FindHotspotAt(GetDocumentRecord(w_), FloatPoint{cx + 0.8f * rx, cy + 0.8f * rx}, true, nullptr), nullptr);
  }
  GrObjectHandle group = NewGroupObject();
  Handle none = nullptr;
  EXPECT_EQ(BuildRegionFromShape(doc, group, &none), 0);
  EXPECT_EQ(none, nullptr);
  GrObjectHandle var = group;
  DeleteObject(&var, nullptr, false);
}

}  // namespace hotspots_test
