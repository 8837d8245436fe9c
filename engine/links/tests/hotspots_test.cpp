// Hotspots: regions built from objects, the display states WebCGM's
// visibility and interactivity give, and what a point hits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/grbuild.h"
#include "engine/geometry/hittest/hittest.h"
#include "engine/links/hotspots.h"
#include "engine/links/tests/linktestutil.h"

namespace hotspots_test {

using linktest::AddRect;
using linktest::OpenDoc;

// Stores value as a string attribute in obj's information, which must already exist. The Handle
// takes (length + 1) * 2 bytes, so the closing zero is copied too: "off" needs 8 bytes. The name
// is copied without its terminator, which the zeroed struct supplies.
int SetText(GrObjectHandle obj, const char16_t* name, const char16_t* value) {
  ObjectInfoAttribute a{};
  std::u16string(name).copy(a.name, std::char_traits<char16_t>::length(name));
  a.type = INFOATTR_STRING;
  EXPECT_EQ(SL_NewHandleFromBytes(int32_t((std::char_traits<char16_t>::length(value) + 1) * 2), &a.value.h, value), 0);
  return AddObjectInfoAttribute(OBJ_Header(obj)->info, &a);
}

// Each call adds one more shape to the same region, so an object can collect several. A failed
// ASSERT_EQ leaves just this helper; the calling test goes on.
void MakeHotspot(GrObjectHandle obj, int32_t kind, std::vector<FloatPoint> pts) {
  Handle info = OBJ_Header(obj)->info;
  INFO_Header(info)->hotspotFlags |= kHotspotFlag;
  ASSERT_EQ(AddRegionShape(&INFO_Header(info)->region, kind, int32_t(pts.size()), pts.data()), 0);
}

class Hotspots : public DocWindowsTest {
 protected:
  void SetUp() override {
    DocWindowsTest::SetUp();
    // Pinned for each test, because the edge hit at (0.1, 5) further down depends on a known
    // tolerance.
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
  // Kind 2 is the shape that takes no hits: (60.5, 60.5) lies right beside its first point, and
  // the table still expects a miss.
  MakeHotspot(a, 2, {{60, 60}, {70, 60}, {60, 70}});
  // Ten points are a start and three segments of two controls and an end (1 + 3 * 3). Each control
  // sits on an end of its segment, so the edges are straight and enclose the triangle (100, 0),
  // (120, 0), (120, 20): (118, 5) is inside, (102, 15) is beyond the slanted edge.
  MakeHotspot(a, 4, {{100, 0}, {100, 0}, {120, 0}, {120, 0}, {120, 0}, {120, 20}, {120, 20}, {120, 20}, {100, 0}, {100, 0}});
  struct {
    FloatPoint p;
    bool hit;
  } const kPoints[] = {{{15, 15}, true},  {{35, 15}, true},   {{25, 15}, false}, {{60.5f, 60.5f}, false},
                       {{118, 5}, true},   {{102, 15}, false}, {{0.5f, 0.5f}, false}};
  for (const auto& c : kPoints) {
    bool region = false;
    // (25, 15) falls in the gap between the two rectangles. (0.5, 0.5) lies on the object's own
    // small rectangle and must miss, since a hotspots-only search looks at the region alone.
    EXPECT_EQ(FindHotspotAt(w_, c.p, true, &region) == a, c.hit) << c.p.x << "," << c.p.y;
    EXPECT_EQ(region, c.hit);
  }
  // The straight polybezier outlines exactly as the polygon of its ends.
  std::vector<std::vector<FloatPoint>> outlines;
  RegionOutlines(INFO_Header(OBJ_Header(a)->info)->region, &outlines);
  // Four shapes went in but kind 2 yields no outline, which makes the polybezier index 2. Its ten
  // points shrink to four: the start and the three segment ends.
  ASSERT_EQ(outlines.size(), 3u);
  EXPECT_EQ(outlines[2].size(), 4u);
}

TEST_F(Hotspots, CurvedPolybezierIsFlattened) {
  GrObjectHandle a = AddRect(w_, 0, 0, 1, 1, u"a", u"");
  // A bulge to the right: (0,0) to (0,10) with controls at x = 8.
  MakeHotspot(a, 4, {{0, 0}, {8, 0}, {8, 10}, {0, 10}});
  // At t = 0.5, y is (3 * 10 + 10) / 8 = 5, so both probes are level with the peak. A chord from
  // end to end would miss this one; the polygon of the control points, reaching x = 8, would
  // wrongly take the next.
  EXPECT_EQ(FindHotspotAt(w_, FloatPoint{5, 5}, true, nullptr), a);
  EXPECT_EQ(FindHotspotAt(w_, FloatPoint{6.5f, 5}, true, nullptr), nullptr);  // the curve peaks at x = 6
}

TEST_F(Hotspots, VisibilityAndInteractivityAreInherited) {
  DocumentRecord* doc = GetDocumentRecord(w_);
  ObjDocumentScope scope(doc);
  GrObjectHandle group = NewGroupObject();
  ASSERT_NE(group, nullptr);
  Handle info = nullptr;
  ASSERT_EQ(NewObjectInfo(&info), 0);
  OBJ_Header(group)->info = info;
  AddToActiveLayer(doc, group);
  GrObjectHandle child = AddRect(w_, 0, 0, 10, 10, u"child", u"");
  GrObjectHandle loose = AddRect(w_, 0, 0, 10, 10, u"", u"");  // not in the group; no hotspot flag
  // Move the child into the group.
  GrObjectHandle layer = GetObjectLayer(child, doc);
  GrObjectHandle head = OBJ_Header(layer)->firstChild;
  // Siblings are chained through their own next field, so the child has to leave the layer's chain
  // before it can join the group's.
  UnlinkObject(&head, child);
  AddChildren(group, child, false);
  UpdateGroupBounds(group);
  MakeHotspot(child, 1, {{0, 0}, {10, 10}});
  const FloatPoint p{5, 5};

  EXPECT_EQ(FindHotspotAt(w_, p, true, nullptr), child);
  ASSERT_EQ(SetText(group, u"visibility", u"off"), 0);
  EXPECT_EQ(FindHotspotAt(w_, p, true, nullptr), nullptr);
  // The child's own value wins over the "off" it would inherit from the group.
  ASSERT_EQ(SetText(child, u"visibility", u"on"), 0);
  EXPECT_EQ(FindHotspotAt(w_, p, true, nullptr), child);
  ASSERT_EQ(SetVisibilityAttribute(group, 1), 0);
  ASSERT_EQ(SetText(group, u"interactivity", u"off"), 0);
  EXPECT_EQ(FindHotspotAt(w_, p, true, nullptr), nullptr);
  // An own value in capitals has to override the inherited "off" just the same.
  ASSERT_EQ(SetText(child, u"interactivity", u"ON"), 0);
  EXPECT_EQ(FindHotspotAt(w_, p, true, nullptr), child);
  // Without hotspots-only, an object with information is hit by its shape.
  INFO_Header(OBJ_Header(child)->info)->hotspotFlags = 0;
  FreeObjectInfoRegion(OBJ_Header(child)->info);
  EXPECT_EQ(FindHotspotAt(w_, p, true, nullptr), nullptr);
  // Starts as true so that the false expected below can only come from the call.
  bool region = true;
  // (an unfilled rectangle is hit on its edge)
  GrObjectHandle hit = FindHotspotAt(w_, FloatPoint{0.1f, 5}, false, &region);
  // Both rectangles cover the same area, so the test leaves open which one is found.
  EXPECT_TRUE(hit == child || hit == loose);
  EXPECT_FALSE(region);
  EXPECT_EQ(FindHotspotAt(w_, FloatPoint{50, 50}, false, nullptr), nullptr);
}

TEST_F(Hotspots, VisibilityAttributeRoundTrip) {
  GrObjectHandle a = AddRect(w_, 0, 0, 1, 1, u"a", u"");
  EXPECT_EQ(GetVisibilityAttribute(a), -1);
  EXPECT_EQ(SetVisibilityAttribute(a, 0), 0);
  EXPECT_EQ(GetVisibilityAttribute(a), 0);
  EXPECT_EQ(SetVisibilityAttribute(a, -1), 0);
  EXPECT_EQ(GetVisibilityAttribute(a), -1);
  // Setting -1 reads back as "no setting", yet the attribute stays in the information and is not
  // doubled.
  EXPECT_EQ(CountObjectInfoAttributes(OBJ_Header(a)->info, u"visibility"), 1);
  EXPECT_EQ(SetVisibilityAttribute(a, 2), kErrRefused);
  DocumentRecord* doc = GetDocumentRecord(w_);
  GrObjectHandle layer = GetStandardLayer(doc);
  EXPECT_EQ(GetVisibilityAttribute(layer), -1);
  // A layer answers from its shown state, with no attribute set on it here.
  ShowLayer(0, doc, layer);
  EXPECT_EQ(GetVisibilityAttribute(layer), 0);
}

TEST_F(Hotspots, RegionsFromShapesAndEdits) {
  GrObjectHandle r = AddRect(w_, 0, 0, 10, 5, u"r", u"");
  DocumentRecord* doc = GetDocumentRecord(w_);
  ASSERT_EQ(SetHotspotRegionFromObject(doc, r), 0);
  EXPECT_EQ(GetHotspotState(r), 2);
  Handle region = INFO_Header(OBJ_Header(r)->info)->region;
  int32_t kind = 0, count = 0;
  const FloatPoint* pts = nullptr;
  ASSERT_TRUE(GetRegionShape(region, 0, &kind, &count, &pts));
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(FindHotspotAt(w_, FloatPoint{9, 4}, true, nullptr), r);
  const double by[2] = {100, 0};
  UpdateHotspotRegion(doc, r, kRegionMove, by, false);
  // The offset (100, 0) carries the hit from (9, 4) to (109, 4), while the rectangle itself stays
  // put.
  EXPECT_EQ(FindHotspotAt(w_, FloatPoint{9, 4}, true, nullptr), nullptr);
  EXPECT_EQ(FindHotspotAt(w_, FloatPoint{109, 4}, true, nullptr), r);
  // Rebuilt from the object, which did not move.
  UpdateHotspotRegion(doc, r, kRegionRebuild, nullptr, false);
  EXPECT_EQ(FindHotspotAt(w_, FloatPoint{9, 4}, true, nullptr), r);

  // An ellipse gives a polybezier that a point near its rim on the inside hits.
  ObjDocumentScope scope(doc);
  const FloatPoint3D centre{50, 50, 0};
  GrObjectHandle e = NewEllipseObject(nullptr, &centre, 0, -256, 10, 90, 0, 0, 360);
  ASSERT_NE(e, nullptr);
  {
    Handle info = nullptr;
    ASSERT_EQ(NewObjectInfo(&info), 0);
    OBJ_Header(e)->info = info;
    AddToActiveLayer(doc, e);
    ASSERT_EQ(SetHotspotRegionFromObject(doc, e), 0);
    ASSERT_TRUE(GetRegionShape(INFO_Header(info)->region, 0, &kind, &count, &pts));
    EXPECT_EQ(kind, 4);
    // The probes are derived from the object's real bounds, so they hold whatever size the ellipse
    // arguments give.
    FloatBounds b{};
    GetObjectBounds(&b, e);
    const float rx = (b.maxX - b.minX) / 2, cx = (b.maxX + b.minX) / 2, cy = (b.maxY + b.minY) / 2;
    EXPECT_EQ(FindHotspotAt(w_, FloatPoint{cx, cy + 0.9f * rx}, true, nullptr), e) << rx << " " << cx << " " << cy;
    // This point is about 1.13 radii from the centre (0.8 * 1.414) but still inside the bounding
    // box, so it tells the curve from its box.
    EXPECT_EQ(FindHotspotAt(w_, FloatPoint{cx + 0.8f * rx, cy + 0.8f * rx}, true, nullptr), nullptr);
  }
  GrObjectHandle group = NewGroupObject();
  Handle none = nullptr;
  // A group without members is no error: the status is 0 and the region stays null.
  EXPECT_EQ(BuildRegionFromShape(doc, group, &none), 0);
  EXPECT_EQ(none, nullptr);
  GrObjectHandle var = group;
  // The group was never put on a layer, so the test has to delete it itself, with no list to
  // update.
  DeleteObject(&var, nullptr, false);
}

}  // namespace hotspots_test
