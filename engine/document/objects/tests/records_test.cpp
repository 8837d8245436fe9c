// Object records: allocation per type, point insertion, removal and splitting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/records/docseams.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/records/grpathstore.h"
#include "engine/document/objects/tests/objtestutil.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

bool SameBytes(const FloatBounds3D& a, const FloatBounds3D& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The side block of a path or ellipse, or null.
Handle SideBlock(GrObjectHandle o) { return GRP_SideBlock(o); }

// The box of a new record of the type (freed at once).
FloatBounds3D NewBox(int type) {
  GrObjectHandle o = NewObject(type <= GROBJ_BEZIER ? 1 : 0, static_cast<int16_t>(type));
  const FloatBounds3D b = OBJ_Bounds(o);
  OBJ_DisposeList(&o);
  return b;
}

TEST(GrRecord, NewObjectOfEveryType) {
  const int16_t types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (int16_t type : types) {
    SCOPED_TRACE(type);
    GrObjectHandle o = NewObject(3, type);
    ASSERT_NE(o, nullptr);
    GrObjectHeader* h = OBJ_Header(o);
    EXPECT_EQ(h->type, type);
    EXPECT_EQ(h->state, kObjLive);
    EXPECT_NE(h->id, 0);
    EXPECT_EQ(OBJ_Selection(o), 0);
    EXPECT_EQ(OBJ_HeaderFirstChild(h), nullptr);
    EXPECT_EQ(OBJ_Info(o), nullptr);
    EXPECT_EQ(SL_GetHandleSize(o), GetObjectRecordSize(3, type));
    if (type <= GROBJ_RASTER) {
      EXPECT_EQ(OBJ_Fill(o)->kind, kFillNone);
      EXPECT_EQ(OBJ_Fill(o)->color.reference, kColorRefNone);
    }
    EXPECT_EQ(GetObjectPoints(o) != nullptr, type <= GROBJ_BEZIER);
    OBJ_DisposeList(&o);
  }
  EXPECT_EQ(NewObject(0, GROBJ_3DGROUP), nullptr);
  EXPECT_EQ(NewObject(0, 0), nullptr);
  EXPECT_EQ(NewObject(0, 17), nullptr);
  EXPECT_EQ(GetObjectRecordSize(1, GROBJ_RECTANGLE), GetObjectRecordSize(9, GROBJ_RECTANGLE));
  EXPECT_EQ(GetObjectRecordSize(1, GROBJ_TEXT), GetObjectRecordSize(50, GROBJ_TEXT));
}

TEST(GrRecord, LayoutTable) {
  struct Row {
    int16_t type;
    int32_t point, tail;
  } rows[] = {{1, 8, 0}, {2, 8, 12}, {3, 8, 12}, {4, 8, 0}, {5, 8, 0},
              {6, 8, 20}, {7, 8, 44}, {8, 56, 0}, {13, 0, 0}, {16, 0, 0}};
  for (const Row& r : rows) {
    int32_t ps = -1, ts = -1, hs = -1;
    GetObjectLayout(r.type, &ps, &ts, &hs);
    EXPECT_EQ(ps, r.point) << r.type;
    EXPECT_EQ(ts, r.tail) << r.type;
    EXPECT_EQ(hs != 0, r.type <= GROBJ_BEZIER) << r.type;
  }
  int32_t ps = -1, ts = -1, hs = -1;
  GetObjectLayout(GROBJ_TEXT, &ps, &ts, &hs);
  EXPECT_EQ(ps, 0);
  EXPECT_EQ(hs, GetObjectRecordSize(0, GROBJ_TEXT));
}

// A flat path keeps its start as x and y in the record; a start z other
// than 0 lives with the depths and follows the path through packing,
// copying, cutting and splitting.
TEST(GrRecord, StartDepthKeptWithTheDepths) {
  auto extra = [](GrObjectHandle o) { return GRP_SideBlock(o) != nullptr; };
  GrObjectHandle flat = MakePath(GROBJ_POLYLINE, P(1, 2), {P(3, 4)});
  EXPECT_EQ(SL_GetHandleSize(flat), int32_t(sizeof(GrPathObject) + sizeof(CompactBox) + 2 * sizeof(CompactEnd)));
  EXPECT_FALSE(extra(flat));
  EXPECT_EQ(OBJ_PathStart(flat).z, 0);
  OBJ_DisposeList(&flat);

  GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(1, 2, 5), {P(3, 4), P(5, 6), P(7, 8)});
  EXPECT_TRUE(extra(o)) << "the start's depth needs the depths";
  const FloatPoint3D start = OBJ_PathStart(o);
  EXPECT_EQ(start.x, 1);
  EXPECT_EQ(start.y, 2);
  EXPECT_EQ(start.z, 5);
  OBJ_PackPath(o);
  EXPECT_EQ(OBJ_PathStart(o).z, 5) << "every end is flat, the start is not";
  ASSERT_EQ(OBJ_SetSegStyle(o, 1, SegmentStyle{4, 1, kNoKey}), 0);
  ASSERT_EQ(InsertObjectPoints(o, 0, 1, nullptr), 0);
  ASSERT_EQ(DeleteObjectPoints(&o, 0, 1), 0);
  EXPECT_EQ(OBJ_PathStart(o).z, 5) << "the point list changed around it";
  GrObjectHandle copy = nullptr;
  ASSERT_EQ(DuplicateObject(o, &copy), 0);
  EXPECT_EQ(OBJ_PathStart(copy).z, 5);
  ASSERT_EQ(OBJ_SetPathStart(copy, P(1, 2, 0)), 0);
  OBJ_PackPath(copy);
  EXPECT_EQ(OBJ_PathStart(o).z, 5) << "the copy's depths are its own";
  OBJ_SetSegStyle(copy, 1, SegmentStyle{1, 1, kNoKey});
  OBJ_PackPath(copy);
  EXPECT_FALSE(extra(copy)) << "nothing left to keep apart";
  OBJ_DisposeList(&copy);

  // Splitting: the piece starts at the end before the cut, with its depth.
  ASSERT_EQ(OBJ_SetPathEnd(o, 0, P(3, 4, 9)), 0);
  GrObjectHandle piece = nullptr, var = o;
  ASSERT_EQ(SplitObjectAtPoint(&var, &piece, 1), 0);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(OBJ_PathStart(piece).x, 3);
  EXPECT_EQ(OBJ_PathStart(piece).z, 9);
  EXPECT_EQ(OBJ_PathStart(o).z, 5);
  OBJ_DisposeList(&piece);
  // Cutting the front: the last end cut off becomes the start.
  GrObjectHandle three = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0, 2), P(2, 0, 3), P(3, 0)});
  ASSERT_EQ(RemoveObjectPoints(&three, nullptr, 0, 2, nullptr), 0);
  EXPECT_EQ(OBJ_PathStart(three).x, 2);
  EXPECT_EQ(OBJ_PathStart(three).z, 3);
  OBJ_DisposeList(&three);
  OBJ_DisposeList(&o);
}

TEST(GrRecord, InsertKeepsTailAndAppendsBeyondCount) {
  GrObjectHandle o = MakePath(GROBJ_POLYGON, P(0, 0), {P(1, 0), P(1, 1), P(0, 1)});
  *static_cast<FloatPoint3D*>(GetObjectPointAddress(o, 3)) = P(7, 8, 9);
  PathSegment extra = {0, {4, 1, kNoKey}, P(5, 5)};
  ASSERT_EQ(InsertObjectPoints(o, 99, 1, &extra), 0);
  ASSERT_EQ(OBJ_PointCount(o), 4);
  EXPECT_EQ(OBJ_PathEnd(o, 3).x, 5);
  const auto* tail = static_cast<FloatPoint3D*>(GetObjectPointAddress(o, 4));
  EXPECT_EQ(tail->x, 7);
  EXPECT_EQ(tail->z, 9);
  ASSERT_EQ(InsertObjectPoints(o, 0, 1, &extra), 0);
  EXPECT_EQ(OBJ_SegStyle(o, 0).pen, 4);
  EXPECT_EQ(OBJ_PathEnd(o, 1).x, 1);
  EXPECT_EQ(static_cast<FloatPoint3D*>(GetObjectPointAddress(o, 5))->y, 8);
  EXPECT_EQ(GetObjectPointAddress(o, 6), nullptr);
  PathSegment out;
  EXPECT_EQ(ReadObjectPoint(o, 5, &out), kErrBadHandle);
  EXPECT_FALSE(SetObjectPoint(o, 5, &out));
  OBJ_DisposeList(&o);
}

// A path keeps a segment's style, selection and depth apart from its ends,
// only once one segment needs them; every edit keeps them with their segment.
TEST(GrRecord, PathRareDataFollowsItsSegments) {
  const SegmentStyle plain{1, 1, kNoKey}, red{5, 2, kNoKey};
  GrObjectHandle o = MakePath(GROBJ_POLYGON, P(0, 0), {P(1, 0), P(2, 0), P(3, 0), P(4, 0)});
  *static_cast<FloatPoint3D*>(OBJ_PointTail(o)) = P(7, 8, 9);
  auto extra = [&] { return GRP_SideBlock(o) != nullptr; };
  auto pens = [&] {
    std::string out;
    for (int32_t i = 0; i < OBJ_PointCount(o); ++i) out += std::to_string(OBJ_SegStyle(o, i).pen);
    return out;
  };
  EXPECT_FALSE(extra()) << "one style for every segment";
  ASSERT_EQ(OBJ_SetSegStyle(o, 2, red), 0);
  ASSERT_EQ(OBJ_SetPathEnd(o, 3, P(4, 0, 7)), 0);
  ASSERT_EQ(OBJ_SetSegSelected(o, 1, 1), 0);
  EXPECT_TRUE(extra());
  EXPECT_EQ(pens(), "1151");
  const PathSegment added = {1, {6, 1, kNoKey}, P(9, 9, 3)};
  ASSERT_EQ(InsertObjectPoints(o, 1, 1, &added), 0);
  EXPECT_EQ(pens(), "16151");
  EXPECT_EQ(OBJ_SegSelected(o, 2), 1);
  EXPECT_EQ(OBJ_PathEnd(o, 4).z, 7);
  EXPECT_EQ(OBJ_PathEnd(o, 1).z, 3);
  EXPECT_EQ(static_cast<FloatPoint3D*>(OBJ_PointTail(o))->x, 7) << "the centre stays behind the ends";
  ASSERT_EQ(DeleteObjectPoints(&o, 0, 2), 0);
  EXPECT_EQ(pens(), "151");
  EXPECT_EQ(OBJ_PathEnd(o, 2).z, 7);

  // A copy owns its rare data: changing it leaves the source alone.
  GrObjectHandle copy = nullptr;
  ASSERT_EQ(CopyObjectRecord(o, &copy), 0);
  ASSERT_EQ(OBJ_SetSegStyle(copy, 1, plain), 0);
  EXPECT_EQ(OBJ_SegStyle(o, 1).pen, 5);
  OBJ_DisposeList(&copy);

  // A split hands the later segments' data to the piece.
  GrObjectHandle piece = nullptr;
  GrObjectHandle var = o;
  ASSERT_EQ(SplitObjectAtPoint(&var, &piece, 1), 0);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(OBJ_PointCount(o), 1);
  EXPECT_EQ(OBJ_SegStyle(piece, 0).pen, 5);
  EXPECT_EQ(OBJ_PathEnd(piece, 1).z, 7);
  OBJ_DisposeList(&piece);

  // One style for all again, nothing selected: the heads go (the depths stay).
  GrObjectHandle line = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0), P(2, 0)});
  ASSERT_EQ(OBJ_SetSegStyle(line, 0, red), 0);
  EXPECT_NE(GRP_SideBlock(line), nullptr);
  ASSERT_EQ(OBJ_SetAllSegStyles(line, plain), 0);
  EXPECT_EQ(GRP_SideBlock(line), nullptr);
  EXPECT_EQ(OBJ_SegStyle(line, 1).pen, 1);
  // The same, segment by segment, once packed.
  ASSERT_EQ(OBJ_SetSegStyle(line, 0, red), 0);
  ASSERT_EQ(OBJ_SetSegStyle(line, 1, red), 0);
  OBJ_PackPath(line);
  EXPECT_EQ(GRP_SideBlock(line), nullptr);
  EXPECT_EQ(OBJ_SegStyle(line, 1).pen, 5);
  OBJ_DisposeList(&line);
  OBJ_DisposeList(&o);
}

// A piece split off a path of one style, and a copy of one, take that style
// as given: a later style for one of their segments leaves the others as
// they were rather than becoming the whole object's.
TEST(GrRecord, PiecesAndCopiesKeepTheirStyleAsGiven) {
  const SegmentStyle red{5, 2, kNoKey}, blue{6, 1, kNoKey};
  GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0), P(2, 0), P(3, 0)});
  ASSERT_EQ(OBJ_SetAllSegStyles(o, red), 0);
  GrObjectHandle piece = nullptr, copy = nullptr, var = o;
  ASSERT_EQ(CopyObjectRecord(o, &copy), 0);
  ASSERT_EQ(SplitObjectAtPoint(&var, &piece, 1), 0);
  ASSERT_NE(piece, nullptr);
  for (GrObjectHandle made : {piece, copy}) {
    SCOPED_TRACE(made == piece ? "piece" : "copy");
    ASSERT_GE(OBJ_PointCount(made), 2);
    ASSERT_EQ(OBJ_SetSegStyle(made, 0, blue), 0);
    EXPECT_EQ(OBJ_SegStyle(made, 0).pen, 6);
    EXPECT_EQ(OBJ_SegStyle(made, 1).pen, 5);
  }
  OBJ_DisposeList(&copy);
  OBJ_DisposeList(&piece);
  OBJ_DisposeList(&o);
}

// A record keeps its box's x and y in the header and its z range by type:
// paths and ellipses keep none while it is the one their x and y imply
// ([0, 0], empty with an empty box) and a side block for any other; the
// other types in their record. Every box comes back bit for bit.
TEST(GrRecord, BoxZRangeKeptByType) {
  const float e = kEmptyBoundsMin;
  const struct {
    const char* name;
    FloatBounds3D box;
    bool implied;  // a path keeps no side block for it
  } boxes[] = {
      {"flat", {1, 2, 3, 4, 0, 0}, true},
      {"empty", kEmptyFloatBounds3D, true},
      {"deep", {1, 2, 3, 4, 5, -6}, false},
      {"negative zero", {1, 2, 3, 4, -0.0f, 0}, false},
      {"empty with a flat range", {e, e, -e, -e, 0, 0}, false},
      {"flat x and y, empty range", {1, 2, 3, 4, -e, e}, false},
  };
  GrObjectHandle objs[] = {MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0), P(2, 0)}),
                           NewEllipseObject(nullptr, nullptr, 1, kNoKey, 5, 90, 0, 0, 360),
                           NewObject(0, GROBJ_TEXT), NewGroupObject(), NewObject(0, GROBJ_LAYER)};
  for (GrObjectHandle o : objs) {
    ASSERT_NE(o, nullptr);
    const int type = OBJ_Type(o);
    SCOPED_TRACE(type);
    EXPECT_TRUE(SameBytes(NewBox(type), kEmptyFloatBounds3D));
    for (const auto& c : boxes) {
      SCOPED_TRACE(c.name);
      ASSERT_EQ(OBJ_SetBounds(o, c.box), kNoErr);
      EXPECT_TRUE(SameBytes(OBJ_Bounds(o), c.box));
      if (GRP_HasSide(type)) EXPECT_EQ(SideBlock(o) != nullptr, !c.implied);
    }
  }
  // A range kept beside heads goes without them; the heads stay.
  GrObjectHandle path = objs[0];
  SetSegmentPen(path, 1, 9);
  ASSERT_EQ(OBJ_SetBounds(path, boxes[2].box), kNoErr);
  ASSERT_EQ(OBJ_SetBounds(path, boxes[0].box), kNoErr);
  EXPECT_NE(SideBlock(path), nullptr);
  EXPECT_EQ(OBJ_SegStyle(path, 1).pen, 9);
  EXPECT_EQ(OBJ_SegStyle(path, 0).pen, 1);
  // Without memory for the range the x and y are kept with the range they
  // imply.
  GrObjectHandle flat = MakePath(GROBJ_POLYGON, P(0, 0), {P(1, 0), P(2, 0)});
  {
    RefuseNth refuse(1);
    EXPECT_EQ(OBJ_SetBounds(flat, boxes[2].box), kErrMemory);
  }
  EXPECT_TRUE(SameBytes(OBJ_Bounds(flat), FloatBounds3D{1, 2, 3, 4, 0, 0}));
  OBJ_DisposeList(&flat);
  for (GrObjectHandle& o : objs) OBJ_DisposeList(&o);
}

// The record keeps a narrow style (16-bit pen, 8-bit line style and
// shadow); any other is kept whole in the side block's fixed part, through
// every edit that makes, spreads or gives up the object's style.
TEST(GrRecord, WideStylesKeptWhole) {
  const struct {
    const char* name;
    SegmentStyle style;
    bool narrow;
  } cases[] = {
      {"narrow", {32767, 127, kNoKey}, true},
      {"narrow, lowest keys", {-32768, -127, kNoKey}, true},
      {"a shadow (a path's narrow style has none)", {3, 1, 5}, false},
      {"wide pen", {40000, 1, kNoKey}, false},
      {"wide negative pen", {-40000, 1, kNoKey}, false},
      {"wide line style", {3, 200, kNoKey}, false},
      {"shadow at the narrow none", {3, 1, -128}, false},
  };
  const auto same = [](const SegmentStyle& a, const SegmentStyle& b) {
    return a.pen == b.pen && a.lineStyle == b.lineStyle && a.shadow == b.shadow;
  };
  const SegmentStyle other{9, 1, kNoKey};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0), P(2, 0), P(3, 0)});
    ASSERT_EQ(OBJ_SetAllSegStyles(o, c.style), kNoErr);
    // Without heads: the side block holds its fixed part alone, if any.
    EXPECT_EQ(SideBlock(o) == nullptr, c.narrow);
    if (!c.narrow) EXPECT_EQ(SL_GetHandleSize(SideBlock(o)), int32_t(sizeof(SegmentExtra)));
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(same(OBJ_SegStyle(o, i), c.style)) << i;
    // New segments take the object's style.
    ASSERT_EQ(InsertObjectPoints(o, 3, 1, nullptr), kNoErr);
    EXPECT_TRUE(same(OBJ_SegStyle(o, 3), c.style));
    // A segment apart and back again: packing gives the style back to the
    // object.
    ASSERT_EQ(OBJ_SetSegStyle(o, 1, other), kNoErr);
    EXPECT_TRUE(same(OBJ_SegStyle(o, 1), other));
    EXPECT_TRUE(same(OBJ_SegStyle(o, 2), c.style));
    ASSERT_EQ(OBJ_SetSegStyle(o, 1, c.style), kNoErr);
    OBJ_PackPath(o);
    EXPECT_EQ(SideBlock(o) == nullptr, c.narrow);
    // Pieces and copies keep it.
    GrObjectHandle piece = nullptr, copy = nullptr, var = o;
    ASSERT_EQ(CopyObjectRecord(o, &copy), kNoErr);
    ASSERT_EQ(SplitObjectAtPoint(&var, &piece, 2), kNoErr);
    ASSERT_NE(piece, nullptr);
    for (GrObjectHandle made : {o, piece, copy}) {
      for (int32_t i = 0; i < OBJ_PointCount(made); ++i) EXPECT_TRUE(same(OBJ_SegStyle(made, i), c.style)) << i;
    }
    // A pen for all keeps the rest of the style.
    ASSERT_EQ(OBJ_SetAllSegPens(copy, 70000), kNoErr);
    ASSERT_EQ(OBJ_SetAllSegPens(piece, 5), kNoErr);
    for (int32_t i = 0; i < OBJ_PointCount(copy); ++i) {
      EXPECT_TRUE(same(OBJ_SegStyle(copy, i), {70000, c.style.lineStyle, c.style.shadow}));
    }
    for (int32_t i = 0; i < OBJ_PointCount(piece); ++i) {
      EXPECT_TRUE(same(OBJ_SegStyle(piece, i), {5, c.style.lineStyle, c.style.shadow}));
    }
    OBJ_DisposeList(&copy);
    OBJ_DisposeList(&piece);
    OBJ_DisposeList(&o);
  }
  // An ellipse keeps a narrow shadow in its record.
  GrObjectHandle e = NewEllipseObject(nullptr, nullptr, 1, kNoKey, 5, 90, 0, 0, 360);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(OBJ_SetAllSegStyles(e, {3, -127, -127}), kNoErr);
  EXPECT_EQ(SideBlock(e), nullptr);
  for (int32_t i = 0; i < OBJ_PointCount(e); ++i) EXPECT_TRUE(same(OBJ_SegStyle(e, i), {3, -127, -127})) << i;
  OBJ_DisposeList(&e);
}

// A path's side block is named by the object's extras, made with the first
// rare data and given up with the last; extras made for it alone go with
// it, extras holding more stay; a copy gets a side block of its own.
TEST(GrRecord, SideBlockLivesInTheExtras) {
  GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 1), P(2, 2)});
  EXPECT_EQ(OBJ_Extras(o), nullptr);
  ASSERT_EQ(OBJ_SetSegSelected(o, 1, 1), kNoErr);
  ASSERT_NE(SideBlock(o), nullptr);
  ASSERT_EQ(OBJ_SetSegSelected(o, 1, 0), kNoErr);
  OBJ_PackPath(o);
  EXPECT_EQ(SideBlock(o), nullptr);
  EXPECT_EQ(OBJ_Extras(o), nullptr) << "made for the side block alone";

  Handle info = nullptr;
  ASSERT_EQ(SL_NewHandle(8, &info, true), 0);
  ASSERT_EQ(OBJ_SetInfo(o, info), kNoErr);
  ASSERT_EQ(OBJ_SetPathEnd(o, 0, P(1, 1, 4)), kNoErr);
  ASSERT_NE(SideBlock(o), nullptr);
  GrObjectHandle copy = nullptr;
  ASSERT_EQ(CopyObjectRecord(o, &copy), kNoErr);
  ASSERT_EQ(DuplicateTypeData(o, copy), kNoErr);
  ASSERT_NE(SideBlock(copy), nullptr);
  EXPECT_NE(SideBlock(copy), SideBlock(o));
  ASSERT_EQ(OBJ_SetPathEnd(o, 0, P(1, 1)), kNoErr);
  OBJ_PackPath(o);
  EXPECT_EQ(SideBlock(o), nullptr);
  EXPECT_EQ(OBJ_Info(o), info) << "the extras hold more than the side block";
  EXPECT_EQ(OBJ_PathEnd(copy, 0).z, 4.0f) << "the copy's depths are its own";
  OBJ_DisposeList(&copy);
  ASSERT_EQ(OBJ_SetInfo(o, nullptr), kNoErr);
  SL_DisposeHandle(info);
  OBJ_DisposeList(&o);
}

// An ellipse keeps only each arc's angles in its record; styles and
// selection live apart as a path's do, and the points follow from the
// angles and the ellipse's fields until a caller places them.
TEST(GrRecord, ArcsKeepAnglesAndFollowTheirEllipse) {
  const SegmentStyle red{5, 2, kNoKey};
  const FloatPoint3D c = P(10, 20);
  GrObjectHandle o = NewEllipseObject(nullptr, &c, 1, kNoKey, 5, 90, 0, 0, 360);
  ASSERT_NE(o, nullptr);
  const int32_t n = OBJ_PointCount(o);
  ASSERT_GE(n, 3);
  auto extra = [&] { return GRP_SideBlock(o) != nullptr; };
  auto pens = [&] {
    std::string out;
    for (int32_t i = 0; i < OBJ_PointCount(o); ++i) out += std::to_string(OBJ_SegStyle(o, i).pen);
    return out;
  };
  auto computed = [&](int32_t i) {
    const auto* e = OBJ_Rec<GrEllipseObject>(o);
    return EllipsePointAt(&e->centre, e->rotation, e->tilt, e->radius, OBJ_ArcAnglesAt(o, i).startAngle);
  };
  EXPECT_FALSE(extra()) << "one style, nothing selected, nothing placed";
  // The standard arcs of a full circle keep no angles (arcforms_test.cpp);
  // any other arcs keep theirs.
  EXPECT_TRUE(OBJ_StandardArcs(OBJ_Header(o)));
  EXPECT_EQ(SL_GetHandleSize(o), static_cast<int32_t>(sizeof(GrEllipseObject)));
  EXPECT_EQ(GetObjectRecordSize(n, GROBJ_ELLIPSE),
            static_cast<int32_t>(sizeof(GrEllipseObject) + n * sizeof(ArcAngles)));

  // The points move with the centre.
  const FloatPoint3D before = OBJ_ArcStart(o, 1);
  OBJ_Rec<GrEllipseObject>(o)->centre.x += 3;
  EXPECT_FLOAT_EQ(OBJ_ArcStart(o, 1).x, before.x + 3);
  EXPECT_FLOAT_EQ(OBJ_ArcAt(o, 1).start.y, before.y);

  // Style and selection follow their arc through inserts and removals.
  ASSERT_EQ(OBJ_SetSegStyle(o, 1, red), 0);
  ASSERT_EQ(OBJ_SetSegSelected(o, 2, 1), 0);
  EXPECT_TRUE(extra());
  const std::string pens0 = pens();
  EXPECT_EQ(pens0.substr(0, 3), "151");
  const ArcSegment added = {0, {6, 1, kNoKey}, {}, {}, 1, 2};
  ASSERT_EQ(InsertObjectPoints(o, 1, 1, &added), 0);
  EXPECT_EQ(pens().substr(0, 4), "1651");
  EXPECT_EQ(OBJ_SegSelected(o, 3), 1);
  EXPECT_FLOAT_EQ(OBJ_ArcAnglesAt(o, 1).endAngle, 2);
  ArcSegment read{};
  ASSERT_EQ(ReadObjectPoint(o, 1, &read), 0);
  EXPECT_EQ(read.style.pen, 6);
  EXPECT_FLOAT_EQ(read.start.x, computed(1).x);
  ASSERT_EQ(DeleteObjectPoints(&o, 1, 1), 0);
  EXPECT_EQ(pens(), pens0);

  // A copy owns its side block.
  GrObjectHandle copy = nullptr;
  ASSERT_EQ(CopyObjectRecord(o, &copy), 0);
  ASSERT_EQ(OBJ_SetSegStyle(copy, 1, SegmentStyle{1, 1, kNoKey}), 0);
  EXPECT_EQ(OBJ_SegStyle(o, 1).pen, 5);
  OBJ_DisposeList(&copy);

  // Placed points stay where they were put, the others where they were,
  // until the geometry is recomputed.
  const FloatPoint3D second = OBJ_ArcStart(o, 1);
  ASSERT_EQ(OBJ_PlaceArcPoints(o, 0, P(1, 2, 3), P(4, 5, 6)), 0);
  EXPECT_TRUE(OBJ_ArcsPlaced(o));
  OBJ_Rec<GrEllipseObject>(o)->centre.x += 3;
  EXPECT_FLOAT_EQ(OBJ_ArcStart(o, 0).z, 3);
  EXPECT_FLOAT_EQ(OBJ_ArcEnd(o, 0).y, 5);
  EXPECT_FLOAT_EQ(OBJ_ArcStart(o, 1).x, second.x);
  EXPECT_EQ(OBJ_SegStyle(o, 1).pen, 5) << "placing keeps the styles";
  RecomputeEllipseGeometry(o);
  EXPECT_FALSE(OBJ_ArcsPlaced(o));
  EXPECT_FLOAT_EQ(OBJ_ArcStart(o, 1).x, second.x + 3);
  EXPECT_FLOAT_EQ(OBJ_ArcStart(o, 0).z, 0);

  // One style again, nothing selected: the side block goes.
  ASSERT_EQ(OBJ_SetSegSelected(o, 2, 0), 0);
  ASSERT_EQ(OBJ_SetAllSegStyles(o, SegmentStyle{1, 1, kNoKey}), 0);
  EXPECT_FALSE(extra());
  OBJ_DisposeList(&o);
}

// Writing an arc whose style needs memory that is not there leaves the arc
// as it was: its placed points and angles included.
TEST(GrRecord, FailedArcWriteKeepsTheArc) {
  const FloatPoint3D c = P(10, 20);
  GrObjectHandle o = NewEllipseObject(nullptr, &c, 1, kNoKey, 5, 90, 0, 0, 360);
  ASSERT_NE(o, nullptr);
  ASSERT_GE(OBJ_PointCount(o), 2);
  ASSERT_EQ(OBJ_PlaceArcPoints(o, 0, P(1, 2, 3), P(4, 5, 6)), 0);
  const ArcSegment before = OBJ_ArcAt(o, 1);
  ArcSegment changed = before;
  changed.style = SegmentStyle{before.style.pen + 6, 2, kNoKey};
  changed.start = P(9, 9, 9);
  changed.startAngle = before.startAngle + 1;
  RefuseAll refuse;
  const int st = OBJ_SetArc(o, 1, changed);
  refuse.Restore();
  EXPECT_EQ(st, kErrMemory);
  const ArcSegment after = OBJ_ArcAt(o, 1);
  EXPECT_EQ(after.style.pen, before.style.pen);
  EXPECT_FLOAT_EQ(after.start.x, before.start.x);
  EXPECT_FLOAT_EQ(after.startAngle, before.startAngle);
  // With the memory there, the whole arc is written.
  ASSERT_EQ(OBJ_SetArc(o, 1, changed), 0);
  EXPECT_EQ(OBJ_ArcAt(o, 1).style.pen, changed.style.pen);
  EXPECT_FLOAT_EQ(OBJ_ArcStart(o, 1).x, 9);
  OBJ_DisposeList(&o);
}

// A segment whose depth, style or selection needs memory is written whole
// or, when any one allocation is refused, not at all: never its end
// without its style or selection.
TEST(GrRecord, FailedSegmentWriteKeepsTheSegment) {
  const struct {
    const char* name;
    PathSegment seg;
  } cases[] = {
      {"depth and style", {0, {7, 2, kNoKey}, P(5, 6, 7)}},
      {"flat end and style", {0, {7, 2, kNoKey}, P(5, 6)}},
      {"end and selection", {1, {1, 1, kNoKey}, P(5, 6)}},
      {"depth, style and selection", {1, {7, 2, kNoKey}, P(5, 6, 7)}},
      {"wide style", {0, {70000, 300, 400}, P(5, 6)}},
  };
  const auto expectSegment = [](const PathSegment& got, const PathSegment& want) {
    EXPECT_EQ(got.selected, want.selected);
    EXPECT_EQ(got.style.pen, want.style.pen);
    EXPECT_EQ(got.style.lineStyle, want.style.lineStyle);
    EXPECT_EQ(got.style.shadow, want.style.shadow);
    EXPECT_EQ(got.end.x, want.end.x);
    EXPECT_EQ(got.end.y, want.end.y);
    EXPECT_EQ(got.end.z, want.end.z);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    RefuseEachInTurn(
        [&](int n) {
          GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0), P(2, 0), P(3, 0)});
          std::vector<PathSegment> before;
          for (int32_t i = 0; i < 3; ++i) before.push_back(OBJ_PathSegmentAt(o, i));
          RefuseNth refuse(n);
          const int st = OBJ_SetPathSegment(o, 1, c.seg);
          refuse.Restore();
          if (st) {
            EXPECT_EQ(st, kErrMemory);
            EXPECT_TRUE(RefuseNth::Reached());
            ++failures;
          }
          for (int32_t i = 0; i < 3; ++i) expectSegment(OBJ_PathSegmentAt(o, i), i == 1 && st == 0 ? c.seg : before[i]);
          EXPECT_EQ(OBJ_PathStart(o).z, 0);
          OBJ_DisposeList(&o);
        },
        16);
    EXPECT_GE(failures, 1);
  }
}

// New lines and rectangles whose points or styles find no memory are not
// made, rather than made with a point or a style left out.
TEST(GrRecord, NewShapesOutOfMemoryAreWholeOrNone) {
  // Flat starts: the depths are first needed by a later point.
  static const FloatPoint3D start = P(1, 2), end = P(4, 5, 6);
  static const SegmentStyle style{7, 2, kNoKey};
  static const FloatPoint3D corners[4] = {P(0, 0), P(4, 0, 2), P(4, 4, 3), P(0, 4, 4)};
  const struct {
    const char* name;
    GrObjectHandle (*make)();
    void (*expectWhole)(GrObjectHandle);
  } cases[] = {
      {"line", [] { return NewLineObject(&start, &end, &style); },
       [](GrObjectHandle o) {
         EXPECT_EQ(OBJ_PathStart(o).x, 1);
         EXPECT_EQ(OBJ_PathEnd(o, 0).z, 6);
         EXPECT_EQ(OBJ_SegStyle(o, 0).pen, 7);
         EXPECT_EQ(OBJ_SegStyle(o, 0).lineStyle, 2);
       }},
      {"rectangle", [] { return NewRectangleObject(corners, 2, kNoKey); },
       [](GrObjectHandle o) {
         for (int i = 0; i < 4; ++i) {
           EXPECT_EQ(OBJ_PathEnd(o, i).z, corners[(i + 1) % 4].z);
           EXPECT_EQ(OBJ_SegStyle(o, i).lineStyle, 2);
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    RefuseEachInTurn(
        [&](int n) {
          RefuseNth refuse(n);
          GrObjectHandle o = c.make();
          refuse.Restore();
          if (!o) {
            EXPECT_TRUE(RefuseNth::Reached());
            ++failures;
            return;
          }
          c.expectWhole(o);
          OBJ_DisposeList(&o);
        },
        32);
    EXPECT_GE(failures, 2);  // the record, then a depth or a styled segment
  }
}

// A drawn object's fill lives in a block of its own, made on the first
// write; copies and split pieces get their own, and clearing frees it.
TEST(GrRecord, FillLivesInItsOwnBlock) {
  GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0), P(2, 0), P(3, 0)});
  EXPECT_EQ(OBJ_Draw(o)->fillBlock, nullptr);
  EXPECT_EQ(OBJ_Fill(o)->kind, kFillNone);
  const int32_t handles = SL_CountHandlesInUse();
  const ColorSpec red{{1, 0, 0, 0}, kColorRefRGB, 1};
  FillSpec* f = OBJ_FillForWrite(o);
  ASSERT_NE(f, nullptr);
  SetFillSpecSolid(f, &red);
  EXPECT_EQ(SL_CountHandlesInUse(), handles + 1);
  EXPECT_EQ(OBJ_Fill(o)->kind, kFillSolid);

  GrObjectHandle copy = nullptr;
  ASSERT_EQ(CopyObjectRecord(o, &copy), 0);
  ASSERT_NE(OBJ_Draw(copy)->fillBlock, OBJ_Draw(o)->fillBlock);
  OBJ_ClearFill(copy);
  EXPECT_EQ(OBJ_Fill(copy)->kind, kFillNone);
  EXPECT_EQ(OBJ_Fill(o)->kind, kFillSolid) << "the source keeps its fill";
  OBJ_DisposeList(&copy);

  GrObjectHandle piece = nullptr, var = o;
  ASSERT_EQ(SplitObjectAtPoint(&var, &piece, 1), 0);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(OBJ_Fill(piece)->kind, kFillSolid);
  EXPECT_NE(OBJ_Draw(piece)->fillBlock, OBJ_Draw(o)->fillBlock);
  OBJ_DisposeList(&piece);

  OBJ_ClearFill(o);
  EXPECT_EQ(OBJ_Draw(o)->fillBlock, nullptr);
  EXPECT_EQ(SL_CountHandlesInUse(), handles);
  GrObjectHandle group = NewObject(0, GROBJ_GROUP);
  EXPECT_EQ(OBJ_FillForWrite(group), nullptr) << "a group has no drawing header";
  EXPECT_EQ(OBJ_Fill(group)->kind, kFillNone);
  OBJ_DisposeList(&group);
  OBJ_DisposeList(&o);
}

// The plain copy every document uses without a copy procedure of its own:
// a copy that runs out of memory at any step is freed without touching
// what it was copied from (its side block, its fill).
TEST(GrRecord, FailedPlainCopyLeavesSourceWhole) {
  GrObjectHandle o = MakePath(GROBJ_POLYGON, P(0, 0), {P(4, 0), P(4, 4), P(0, 0)});
  ASSERT_EQ(OBJ_SetSegStyle(o, 1, SegmentStyle{5, 2, kNoKey}), 0);
  ASSERT_NE(GRP_SideBlock(o), nullptr);
  const ColorSpec red{{1, 0, 0, 0}, kColorRefRGB, 1};
  ASSERT_NE(OBJ_FillForWrite(o), nullptr);
  SetFillSpecSolid(OBJ_FillForWrite(o), &red);
  const DocCopyObjectListProc previous = DOC_SetCopyObjectListProc(nullptr);
  const int32_t handles = SL_CountHandlesInUse();

  // Allows `budget` allocations, then refuses every one.
  static int budget = 0;
  static const SL_Allocator counting = {
      [](size_t bytes) -> void* { return budget-- > 0 ? malloc(bytes) : nullptr; },
      [](void* p, size_t bytes) -> void* { return budget-- > 0 ? realloc(p, bytes) : nullptr; },
      [](void* p) { free(p); }};
  bool copied = false;
  for (int allowed = 0; allowed < 16 && !copied; ++allowed) {
    SCOPED_TRACE(allowed);
    budget = allowed;
    GrObjectHandle copy = nullptr;
    const SL_Allocator* old = SL_SetAllocator(&counting);
    const int st = DOC_CopyObjectList(o, &copy);
    copied = st == 0;
    if (copied) {
      EXPECT_EQ(OBJ_SegStyle(copy, 1).pen, 5);
      EXPECT_EQ(OBJ_Fill(copy)->kind, kFillSolid);
      OBJ_DisposeList(&copy);
    }
    SL_SetAllocator(old);
    EXPECT_EQ(st, copied ? 0 : kErrMemory);
    EXPECT_EQ(SL_CountHandlesInUse(), handles);
    EXPECT_EQ(OBJ_SegStyle(o, 1).pen, 5);
    EXPECT_EQ(OBJ_SegStyle(o, 2).pen, OBJ_SegStyle(o, 0).pen);
    EXPECT_EQ(OBJ_Fill(o)->kind, kFillSolid);
  }
  EXPECT_TRUE(copied);
  DOC_SetCopyObjectListProc(previous);
  OBJ_DisposeList(&o);
}

TEST(GrRecord, FailedGrowthLeavesObjectUnchanged) {
  GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0), P(2, 0)});
  RefuseAll refuse;
  const int st = InsertObjectPoints(o, 1, 1000, nullptr);
  refuse.Restore();
  EXPECT_EQ(st, kErrMemory);
  EXPECT_EQ(OBJ_PointCount(o), 2);
  EXPECT_EQ(OBJ_PathEnd(o, 1).x, 2);
  OBJ_DisposeList(&o);
}

// Whole records whose styles or depths need a side block: the insert fails
// at whichever allocation is refused, and the path is left as it was.
TEST(GrRecord, FailedInsertOfWholeRecordsLeavesPathUnchanged) {
  GrObjectHandle o = MakePath(GROBJ_POLYGON, P(0, 0), {P(1, 0), P(2, 0), P(0, 0)});
  const SegmentStyle style = OBJ_SegStyle(o, 0);
  const PathSegment added[2] = {{0, SegmentStyle{style.pen + 1, 1, kNoKey}, P(5, 6, 7)},
                                {1, style, P(8, 9)}};
  int failures = 0;
  RefuseEachInTurn(
      [&](int n) {
        RefuseNth refuse(n);
        const int st = InsertObjectPoints(o, 1, 2, added);
        refuse.Restore();
        if (st == 0) {
          EXPECT_EQ(OBJ_PathEnd(o, 1).z, 7);
          EXPECT_EQ(OBJ_SegSelected(o, 2), 1);
          // Back to the path's three segments.
          EXPECT_EQ(DeleteObjectPoints(&o, 1, 2), 0);
          OBJ_PackPath(o);
        } else {
          EXPECT_EQ(st, kErrMemory);
          EXPECT_TRUE(RefuseNth::Reached());
          ++failures;
        }
        ASSERT_EQ(OBJ_PointCount(o), 3);
        EXPECT_EQ(OBJ_PathEnd(o, 1).x, 2);
        EXPECT_EQ(OBJ_PathEnd(o, 1).z, 0);
        EXPECT_EQ(OBJ_PathEnd(o, 2).x, 0);
        EXPECT_EQ(OBJ_SegStyle(o, 1).pen, style.pen);
        EXPECT_EQ(OBJ_SegSelected(o, 1), 0);
      },
      32);
  EXPECT_GE(failures, 2) << "the record's growth and the side block's each fail once";
  OBJ_DisposeList(&o);
}

TEST(GrRecord, RemovingEveryPointMarksDeletedInPlace) {
  GrObjectHandle layer = MakeLayer(u"L");
  GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0), P(2, 0)});
  AddChildren(layer, o, false);
  GrObjectHandle var = o;
  EXPECT_EQ(RemoveObjectPoints(&var, nullptr, 0, 5, nullptr), 0);
  EXPECT_EQ(var, nullptr);
  EXPECT_EQ(OBJ_Header(o)->state, kObjDeleted);
  EXPECT_EQ(OBJ_FirstChild(layer), o);
  OBJ_DisposeList(&layer);
}

TEST(GrRecord, RemoveRunsFromPaths) {
  // Front of a polygon: a polyline from the second removed point, no centre.
  GrObjectHandle poly = MakePath(GROBJ_POLYGON, P(0, 0), {P(1, 0), P(2, 0), P(3, 0), P(0, 0)});
  GrObjectHandle var = poly;
  ASSERT_EQ(RemoveObjectPoints(&var, nullptr, 0, 2, nullptr), 0);
  EXPECT_EQ(OBJ_Type(poly), GROBJ_POLYLINE);
  EXPECT_EQ(OBJ_PointCount(poly), 2);
  EXPECT_EQ(OBJ_PathStart(poly).x, 2);
  EXPECT_EQ(OBJ_PathEnd(poly, 0).x, 3);
  EXPECT_EQ(SL_GetHandleSize(poly), GetObjectRecordSize(2, GROBJ_POLYLINE));

  // End of a rectangle.
  FloatPoint3D c[4] = {P(0, 0), P(4, 0), P(4, 4), P(0, 4)};
  GrObjectHandle rect = NewRectangleObject(c, 1, kNoKey);
  EXPECT_EQ(OBJ_PathEnd(rect, 3).x, 0);  // the last segment returns to the start
  var = rect;
  ASSERT_EQ(RemoveObjectPoints(&var, nullptr, 3, 1, nullptr), 0);
  EXPECT_EQ(OBJ_Type(rect), GROBJ_POLYLINE);
  EXPECT_EQ(OBJ_PointCount(rect), 3);

  // Inside: the rest becomes a new object.
  GrObjectHandle line = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0), P(2, 0), P(3, 0), P(4, 0), P(5, 0)});
  var = line;
  GrObjectHandle rest = nullptr;
  ASSERT_EQ(RemoveObjectPoints(&var, nullptr, 1, 2, &rest), 0);
  EXPECT_EQ(OBJ_PointCount(line), 1);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(OBJ_PointCount(rest), 2);
  EXPECT_EQ(OBJ_PathStart(rest).x, 3);

  // A run past the count is refused and changes nothing.
  var = line;
  EXPECT_EQ(DeleteObjectPoints(&var, 1, 0), 0);
  GrObjectHandle five = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0), P(2, 0), P(3, 0)});
  var = five;
  EXPECT_EQ(DeleteObjectPoints(&var, 2, 2), kErrBadHandle);
  EXPECT_EQ(OBJ_PointCount(five), 3);
  for (GrObjectHandle* h : {&poly, &rect, &line, &rest, &five}) OBJ_DisposeList(h);
}

TEST(GrRecord, SplitPolylineOfFiveAtTwo) {
  GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0), P(2, 1), P(3, 0), P(4, 1), P(5, 0)});
  OBJ_SetSelection(o, kSelSelected);
  GrObjectHandle var = o, piece = nullptr;
  ASSERT_EQ(SplitObjectAtPoint(&var, &piece, 2), 0);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(OBJ_PointCount(o), 2);
  EXPECT_EQ(OBJ_PathEnd(o, 1).x, 2);
  EXPECT_EQ(OBJ_PointCount(piece), 3);
  EXPECT_EQ(OBJ_PathStart(piece).x, 2);
  EXPECT_EQ(OBJ_PathStart(piece).y, 1);
  EXPECT_EQ(OBJ_PathEnd(piece, 0).x, 3);
  EXPECT_EQ(OBJ_PathEnd(piece, 2).x, 5);
  EXPECT_EQ(OBJ_Selection(piece), kSelSelected);
  EXPECT_NE(OBJ_Header(piece)->id, OBJ_Header(o)->id);
  EXPECT_EQ(OBJ_Header(piece)->parent, nullptr);
  EXPECT_FLOAT_EQ(OBJ_Bounds(piece).minX, 2);
  EXPECT_FLOAT_EQ(OBJ_Bounds(o).maxX, 2);
  // Index 0 or at the count does nothing.
  GrObjectHandle none = nullptr;
  EXPECT_EQ(SplitObjectAtPoint(&var, &none, 0), 0);
  EXPECT_EQ(SplitObjectAtPoint(&var, &none, 2), 0);
  EXPECT_EQ(none, nullptr);
  OBJ_DisposeList(&o);
  OBJ_DisposeList(&piece);
}

TEST(GrRecord, BezierSplitCarriesNodeKindAsStartKind) {
  FloatPoint3D s = P(0, 0), a = P(1, 1), b = P(2, 1), e = P(3, 0);
  GrObjectHandle o = NewBezierObject(&s, 0, &a, &b, &e, nullptr, 0);
  FloatPoint3D e2 = P(6, 0);
  ASSERT_EQ(InsertBezierPoint(o, kAppendIndex, nullptr, kBezierStraight, nullptr, &e2, &e2), 0);
  GrObjectHandle var = o, piece = nullptr;
  ASSERT_EQ(SplitObjectAtPoint(&var, &piece, 1), 0);
  EXPECT_EQ(OBJ_Rec<GrBezierObject>(piece)->start.x, 3);
  EXPECT_EQ(OBJ_Rec<GrBezierObject>(piece)->startKind, 0);
  const auto* n = static_cast<const BezierNode*>(GetObjectPoints(piece));
  EXPECT_EQ(n->kind, kBezierStraight);
  EXPECT_EQ(n->c1.x, 3);  // taken from the path's end when not given
  OBJ_DisposeList(&o);
  OBJ_DisposeList(&piece);
}

// A text keeps the four values of its matrix that vary in the record and
// the other twelve named, or in a block of its own while they are none of
// the named ones: setting the nine keeps the tail, and nine that need no
// block free the one the text had. Without memory for the block the matrix
// stays as it was.
TEST(GrRecord, TextMatrixKeepsItsRestApart) {
  const FloatPoint3D at = P(1, 2);
  GrObjectHandle t = NewTextObject(&at, nullptr, u"M8", nullptr);
  ASSERT_NE(t, nullptr);
  const auto rec = [&] { return OBJ_Rec<GrTextObject>(t); };
  const double identity[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1};
  double m[16];
  OBJ_GetTextMatrix16(rec(), m);
  EXPECT_EQ(std::memcmp(m, identity, sizeof m), 0);
  EXPECT_EQ(rec()->restKind, kTextRestIdentity);
  const Matrix3 moved{{2, 0.5, 0, -0.5, 2, 0, 3, 4, 1}};
  {
    RefuseNth refuse(1);
    EXPECT_EQ(OBJ_SetTextMatrix3(t, moved), kErrMemory);
  }
  OBJ_GetTextMatrix16(rec(), m);
  EXPECT_EQ(std::memcmp(m, identity, sizeof m), 0);
  ASSERT_EQ(OBJ_SetTextMatrix3(t, moved), kNoErr);
  EXPECT_EQ(rec()->restKind, kTextRestOwn);
  EXPECT_NE(rec()->side, nullptr);
  const Matrix3 got = OBJ_TextMatrix3(rec());
  EXPECT_EQ(std::memcmp(got.m, moved.m, sizeof got.m), 0);
  OBJ_GetTextMatrix16(rec(), m);
  EXPECT_EQ(std::memcmp(m + 9, identity + 9, 7 * sizeof(double)), 0);
  // Turned and scaled only: the rest is named again, the block keeps the
  // turn alone.
  const Matrix3 turned{{0, 2, 0, -2, 0, 0, 0, 0, 1}};
  ASSERT_EQ(OBJ_SetTextMatrix3(t, turned), kNoErr);
  EXPECT_EQ(rec()->restKind, kTextRestIdentity);
  EXPECT_EQ(rec()->sideParts & kTextSideTurn, kTextSideTurn);
  ASSERT_NE(rec()->side, nullptr);
  EXPECT_EQ(SL_GetHandleSize(rec()->side), 2 * static_cast<int32_t>(sizeof(double)));
  Matrix3 back = OBJ_TextMatrix3(rec());
  EXPECT_EQ(std::memcmp(back.m, turned.m, sizeof back.m), 0);
  // Scaled only, as nearly every text: no block at all.
  const Matrix3 scaled{{0.75, 0, 0, 0, 1.5, 0, 0, 0, 1}};
  ASSERT_EQ(OBJ_SetTextMatrix3(t, scaled), kNoErr);
  EXPECT_EQ(rec()->sideParts & kTextSideTurn, 0);
  EXPECT_EQ(rec()->side, nullptr);
  EXPECT_EQ(rec()->scales[0], 0.75);
  EXPECT_EQ(rec()->scales[1], 1.5);
  // A turn of -0.0 is a turn: bit for bit.
  const Matrix3 minus0{{0.75, -0.0, 0, 0, 1.5, 0, 0, 0, 1}};
  ASSERT_EQ(OBJ_SetTextMatrix3(t, minus0), kNoErr);
  EXPECT_EQ(rec()->sideParts & kTextSideTurn, kTextSideTurn);
  back = OBJ_TextMatrix3(rec());
  EXPECT_EQ(std::memcmp(back.m, minus0.m, sizeof back.m), 0);
  // Turning again needs another block: refused, the matrix stays.
  {
    RefuseNth refuse(1);
    EXPECT_EQ(OBJ_SetTextMatrix3(t, moved), kErrMemory);
  }
  back = OBJ_TextMatrix3(rec());
  EXPECT_EQ(std::memcmp(back.m, minus0.m, sizeof back.m), 0);
  GrObjectHandle group = NewGroupObject();
  EXPECT_EQ(OBJ_SetTextMatrix3(group, moved), kErrBadHandle);
  OBJ_DisposeList(&group);
  OBJ_DisposeList(&t);
}

}  // namespace

// The point count is what the record's size leaves after the fixed fields
// and the tail: every edit that grows, shrinks, cuts or opens a record of
// any point type keeps the size and the count together, and the tail
// (centre, thread lengths) with them.
TEST(GrRecord, PointCountFollowsTheSizeThroughEveryEdit) {
  for (int16_t type = GROBJ_POLYLINE; type <= GROBJ_BEZIER; ++type) {
    SCOPED_TRACE(type);
    GrObjectHandle o = NewObject(3, type);
    ASSERT_NE(o, nullptr);
    const int32_t made = type == GROBJ_RECTANGLE ? 4 : 3;
    auto consistent = [&](GrObjectHandle h, int32_t n) {
      int32_t point = 0, tailBytes = 0, header = 0;
      GetObjectLayout(static_cast<int16_t>(OBJ_Type(h)), &point, &tailBytes, &header);
      if (OBJ_Header(h)->compactEnds) {
        point = int32_t(sizeof(CompactEnd));
        header -= int32_t(sizeof(FloatPoint) - sizeof(CompactEnd));  // the start compact too
      }
      if (OBJ_CompactBox(OBJ_Header(h))) header -= int32_t(sizeof(FloatBounds) - sizeof(CompactBox));
      EXPECT_EQ(OBJ_PointCount(h), n);
      EXPECT_EQ(SL_GetHandleSize(h), header + n * point + tailBytes);
    };
    consistent(o, made);
    int32_t tailSize = 0;
    GetObjectLayout(type, nullptr, &tailSize, nullptr);
    std::vector<uint8_t> tail(static_cast<size_t>(tailSize));
    for (size_t k = 0; k < tail.size(); ++k) tail[k] = uint8_t(k + 1);
    if (tailSize) std::memcpy(OBJ_PointTail(o), tail.data(), tail.size());
    auto tailKept = [&] {
      if (tailSize && OBJ_Type(o) == type)
        EXPECT_EQ(std::memcmp(OBJ_PointTail(o), tail.data(), tail.size()), 0);
    };
    ASSERT_EQ(InsertObjectPoints(o, 1, 5, nullptr), kNoErr);
    consistent(o, made + 5);
    tailKept();
    ASSERT_EQ(DeleteObjectPoints(&o, 0, 2), kNoErr);
    consistent(o, made + 3);
    tailKept();
    GrObjectHandle copy = nullptr;
    ASSERT_EQ(DuplicateObject(o, &copy), kNoErr);
    consistent(copy, made + 3);
    OBJ_DisposeList(&copy);
    if (type != GROBJ_ELLIPSE && type != GROBJ_THREAD && type != GROBJ_HALFTHREAD) {
      // Paths are cut and split; closed ones open into polylines.
      GrObjectHandle piece = nullptr;
      ASSERT_EQ(SplitObjectAtPoint(&o, &piece, 2), kNoErr);
      ASSERT_NE(piece, nullptr);
      consistent(o, 2);
      consistent(piece, made + 1);
      ASSERT_EQ(RemoveObjectPoints(&piece, nullptr, 0, 1, nullptr), kNoErr);
      consistent(piece, made);
      OBJ_DisposeList(&piece);
    }
    OBJ_DisposeList(&o);
  }
}
