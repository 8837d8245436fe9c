// Ellipse records in their two forms: angles kept in the record, or none for
// the six standard arcs of a full circle (read from kStandardArcs). Both
// forms read alike bit for bit through every record primitive, and an edit
// that needs the angles written out finds the memory for them or changes
// nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/objects/tests/objtestutil.h"

namespace {

// The standard arcs, written out here so that a slip in the table shows.
const std::vector<ArcAngles> kSixths = {{0, 45}, {45, 135}, {135, 180}, {180, 225}, {225, 315}, {315, 360}};

bool Standard(GrObjectHandle o) { return OBJ_StandardArcs(OBJ_Header(o)); }

int32_t TailSize(GrObjectHandle o) {
  int32_t tail = 0;
  GetObjectLayout(static_cast<int16_t>(OBJ_Type(o)), nullptr, &tail, nullptr);
  return tail;
}

// The record's size in the form it claims: no angles for the standard arcs.
int32_t FormSize(GrObjectHandle o) {
  const int32_t area = Standard(o) ? 0 : OBJ_PointCount(o) * int32_t(sizeof(ArcAngles));
  return int32_t(sizeof(GrEllipseObject)) + area + TailSize(o);
}

std::vector<ArcAngles> AnglesOf(GrObjectHandle o) {
  std::vector<ArcAngles> out;
  for (int32_t i = 0; i < OBJ_PointCount(o); ++i) out.push_back(OBJ_ArcAnglesAt(o, i));
  return out;
}

bool SameBits(const std::vector<ArcAngles>& a, const std::vector<ArcAngles>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(ArcAngles)) == 0;
}

// All an ellipse shows: every arc whole (angles, points, style, selection),
// what ReadObjectPoint gives of it, the box its arcs give and the tail.
std::string Look(GrObjectHandle o) {
  std::string out;
  auto put = [&](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
  const int32_t n = OBJ_PointCount(o);
  put(&n, sizeof n);
  for (int32_t i = 0; i < n; ++i) {
    const ArcSegment a = OBJ_ArcAt(o, i);
    ArcSegment read{};
    EXPECT_EQ(ReadObjectPoint(o, i, &read), 0);
    EXPECT_EQ(std::memcmp(&a, &read, sizeof a), 0) << i;
    const FloatPoint3D s = OBJ_ArcStart(o, i), e = OBJ_ArcEnd(o, i);
    put(&a, sizeof a);
    put(&s, sizeof s);
    put(&e, sizeof e);
  }
  RecomputeObjectBounds(o);
  const FloatBounds3D box = OBJ_Bounds(o);
  put(&box, sizeof box);
  if (const int32_t tail = TailSize(o)) put(OBJ_PointTail(o), size_t(tail));
  return out;
}

// A copy of the ellipse with its angles written out: the form every ellipse
// had before the standard arcs were kept without them.
GrObjectHandle WrittenOut(GrObjectHandle o) {
  GrObjectHandle twin = nullptr;
  EXPECT_EQ(DuplicateObject(o, &twin), 0);
  EXPECT_EQ(OBJ_ReserveArcAngles(twin), 0);
  EXPECT_FALSE(Standard(twin));
  EXPECT_EQ(SL_GetHandleSize(twin), FormSize(twin));
  return twin;
}

GrObjectHandle Circle() {
  const FloatPoint3D c = P(10, 20);
  return NewEllipseObject(nullptr, &c, 1, kNoKey, 5, 90, 0, 0, 360);
}

// A thread's tail of its own, to see it kept through every change of form.
void MarkTail(GrObjectHandle o) {
  if (!o) return;
  auto* t = static_cast<GrThreadTail*>(OBJ_PointTail(o));
  t->length = 3.5f;
  t->pitch = 0.25f;
}

struct Case {
  const char* name;
  GrObjectHandle (*make)();
  bool standard;
};

const Case kCases[] = {
    {"circle", Circle, true},
    {"rotated ellipse",
     [] {
       const FloatPoint3D c = P(-4, 7);
       return NewEllipseObject(nullptr, &c, 2, 3, 8, 30, 25, 0, 360);
     },
     true},
    {"arc",
     [] {
       const FloatPoint3D c = P(1, 1);
       return NewEllipseObject(nullptr, &c, 1, kNoKey, 6, 60, 15, 10, 200);
     },
     false},
    {"arc through 0",
     [] {
       const FloatPoint3D c = P(1, 1);
       return NewEllipseObject(nullptr, &c, 1, kNoKey, 6, 90, 0, 300, 60);
     },
     false},
    {"thread",
     [] {
       const FloatPoint3D c = P(3, 4);
       GrObjectHandle o = NewThreadObject(nullptr, &c, 4, 90, 0);
       MarkTail(o);
       return o;
     },
     true},
    {"half thread",
     [] {
       const FloatPoint3D c = P(3, 4);
       GrObjectHandle o = NewHalfThreadObject(nullptr, &c, 3, 80, 45);
       MarkTail(o);
       return o;
     },
     true},
    {"placed points (a 3D projection's)",
     [] {
       GrObjectHandle o = Circle();
       for (int32_t i = 0; i < OBJ_PointCount(o); ++i)
         EXPECT_EQ(OBJ_PlaceArcPoints(o, i, P(float(i), 2, 3), P(4, float(i), 6)), 0);
       return o;
     },
     true},
    {"an angle edited",
     [] {
       GrObjectHandle o = Circle();
       EXPECT_EQ(OBJ_SetArcAngles(o, 2, 135, 170), 0);
       return o;
     },
     false},
    {"an angle edited and set back",
     [] {
       GrObjectHandle o = Circle();
       EXPECT_EQ(OBJ_SetArcAngles(o, 2, 135, 170), 0);
       EXPECT_EQ(OBJ_SetArcAngles(o, 2, 135, 180), 0);
       RecomputeEllipseGeometry(o);
       return o;
     },
     true},
    {"a start of -0",
     [] {
       GrObjectHandle o = Circle();
       EXPECT_EQ(OBJ_SetArcAngles(o, 0, -0.0f, 45), 0);
       RecomputeEllipseGeometry(o);
       return o;
     },
     false},
    {"made arc by arc, as a reader does",
     [] {
       GrObjectHandle o = NewObject(kStandardArcCount, GROBJ_ELLIPSE);
       OBJ_Rec<GrEllipseObject>(o)->radius = 2;
       OBJ_Rec<GrEllipseObject>(o)->tilt = 90;
       for (int32_t i = 0; i < kStandardArcCount; ++i) {
         const ArcAngles a = kSixths[size_t(i)];
         EXPECT_EQ(OBJ_SetArc(o, i, ArcSegment{0, {4, 1, kNoKey}, {}, {}, a.startAngle, a.endAngle}), 0);
       }
       EXPECT_FALSE(Standard(o));
       RecomputeEllipseGeometry(o);
       return o;
     },
     true},
};

TEST(ArcForms, EachEllipseReadsAsWithItsAnglesWrittenOut) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GrObjectHandle o = c.make();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Standard(o), c.standard);
    EXPECT_EQ(SL_GetHandleSize(o), FormSize(o));
    if (c.standard) EXPECT_TRUE(SameBits(AnglesOf(o), kSixths));
    if (std::string(c.name) == "a start of -0") EXPECT_TRUE(std::signbit(OBJ_ArcAnglesAt(o, 0).startAngle));

    GrObjectHandle twin = WrittenOut(o);
    EXPECT_EQ(Look(o), Look(twin));

    // A duplicate keeps the form; a copy of the arcs into an ellipse
    // without any takes the short form when they are the standard ones.
    GrObjectHandle dup = nullptr;
    ASSERT_EQ(DuplicateObject(o, &dup), 0);
    EXPECT_EQ(Standard(dup), c.standard);
    EXPECT_EQ(Look(dup), Look(o));
    GrObjectHandle copy = NewObject(0, static_cast<int16_t>(OBJ_Type(o)));
    ASSERT_NE(copy, nullptr);
    auto* shape = OBJ_Rec<GrEllipseObject>(copy);
    shape->centre = OBJ_Rec<GrEllipseObject>(o)->centre;
    shape->radius = OBJ_Rec<GrEllipseObject>(o)->radius;
    shape->tilt = OBJ_Rec<GrEllipseObject>(o)->tilt;
    ASSERT_EQ(InsertPointsFromObject(copy, 0, o, 0, OBJ_PointCount(o)), 0);
    EXPECT_TRUE(SameBits(AnglesOf(copy), AnglesOf(o)));
    EXPECT_EQ(Standard(copy), SameBits(AnglesOf(o), kSixths));
    EXPECT_EQ(SL_GetHandleSize(copy), FormSize(copy));
    OBJ_DisposeList(&copy);

    // Removing, inserting and setting arcs give what they give the
    // written-out twin.
    auto same = [&](const char* step) {
      SCOPED_TRACE(step);
      EXPECT_EQ(SL_GetHandleSize(dup), FormSize(dup));
      EXPECT_EQ(Look(dup), Look(twin));
    };
    ASSERT_EQ(DeleteObjectPoints(&dup, 1, 1), 0);
    ASSERT_EQ(DeleteObjectPoints(&twin, 1, 1), 0);
    same("delete");
    const ArcSegment added = {0, {6, 1, kNoKey}, {}, {}, 50, 60};
    ASSERT_EQ(InsertObjectPoints(dup, 1, 1, &added), 0);
    ASSERT_EQ(InsertObjectPoints(twin, 1, 1, &added), 0);
    same("insert");
    ASSERT_EQ(OBJ_SetArcAngles(dup, 1, 45, 135), 0);
    ASSERT_EQ(OBJ_SetArcAngles(twin, 1, 45, 135), 0);
    RecomputeEllipseGeometry(dup);
    RecomputeEllipseGeometry(twin);
    same("set back and recomputed");
    EXPECT_EQ(Standard(dup), Standard(twin));

    OBJ_DisposeList(&dup);
    OBJ_DisposeList(&twin);
    OBJ_DisposeList(&o);
  }
}

// Setting the angles a standard arc has already needs nothing; any other
// value, -0 for 0 included, writes the angles out.
TEST(ArcForms, OnlyAnotherAngleWritesTheAnglesOut) {
  GrObjectHandle o = Circle();
  ASSERT_TRUE(Standard(o));
  RefuseAll refuse;
  for (int32_t i = 0; i < kStandardArcCount; ++i) {
    const ArcAngles a = kSixths[size_t(i)];
    EXPECT_EQ(OBJ_SetArcAngles(o, i, a.startAngle, a.endAngle), 0);
    EXPECT_EQ(OBJ_SetArc(o, i, OBJ_ArcAt(o, i)), 0);
  }
  EXPECT_EQ(OBJ_SetArcAngles(o, 0, -0.0f, 45), kErrMemory);
  refuse.Restore();
  EXPECT_TRUE(Standard(o));
  ASSERT_EQ(OBJ_SetArcAngles(o, 0, -0.0f, 45), 0);
  EXPECT_FALSE(Standard(o));
  EXPECT_TRUE(std::signbit(OBJ_ArcAnglesAt(o, 0).startAngle));
  OBJ_DisposeList(&o);
}

// Every edit that writes the angles out, refused any one allocation,
// reports kErrMemory with the ellipse as it was; given the memory, it
// gives what the written-out twin gives.
TEST(ArcForms, WritingTheAnglesOutWithoutMemoryChangesNothing) {
  const struct {
    const char* name;
    int (*edit)(GrObjectHandle*);
  } edits[] = {
      {"set angles", [](GrObjectHandle* o) { return OBJ_SetArcAngles(*o, 3, 180, 200); }},
      {"set arc",
       [](GrObjectHandle* o) {
         ArcSegment a = OBJ_ArcAt(*o, 3);
         a.endAngle = 200;
         a.style.pen = 9;
         return OBJ_SetArc(*o, 3, a);
       }},
      {"insert",
       [](GrObjectHandle* o) {
         const ArcSegment a = {1, {6, 1, kNoKey}, {}, {}, 10, 20};
         return InsertObjectPoints(*o, 2, 1, &a);
       }},
      {"delete", [](GrObjectHandle* o) { return DeleteObjectPoints(o, 0, 2); }},
  };
  GrObjectHandle (*makers[])() = {Circle, kCases[4].make};  // a circle, a thread
  for (auto make : makers) {
    for (const auto& e : edits) {
      SCOPED_TRACE(e.name);
      int failures = 0;
      RefuseEachInTurn(
          [&](int n) {
            GrObjectHandle o = make();
            ASSERT_TRUE(Standard(o));
            GrObjectHandle twin = WrittenOut(o);
            const std::string before = Look(o);
            RefuseNth refuse(n);
            const int st = e.edit(&o);
            refuse.Restore();
            if (st) {
              EXPECT_EQ(st, kErrMemory);
              EXPECT_TRUE(RefuseNth::Reached());
              EXPECT_TRUE(Standard(o));
              EXPECT_EQ(Look(o), before);
              ++failures;
            } else {
              ASSERT_EQ(e.edit(&twin), 0);
              EXPECT_EQ(Look(o), Look(twin));
              EXPECT_EQ(SL_GetHandleSize(o), FormSize(o));
            }
            OBJ_DisposeList(&twin);
            OBJ_DisposeList(&o);
          },
          16);
      EXPECT_GE(failures, 1);
    }
  }
}

// A new circle or thread whose record or styles find no memory is not
// made; made, it is whole and keeps no angles.
TEST(ArcForms, NewStandardShapesAreWholeOrNone) {
  GrObjectHandle (*makers[])() = {Circle, kCases[1].make, kCases[5].make};
  for (auto make : makers) {
    int failures = 0;
    RefuseEachInTurn(
        [&](int n) {
          RefuseNth refuse(n);
          GrObjectHandle o = make();
          refuse.Restore();
          if (!o) {
            EXPECT_TRUE(RefuseNth::Reached());
            ++failures;
            return;
          }
          EXPECT_TRUE(Standard(o));
          EXPECT_TRUE(SameBits(AnglesOf(o), kSixths));
          EXPECT_EQ(SL_GetHandleSize(o), FormSize(o));
          OBJ_DisposeList(&o);
        },
        32);
    EXPECT_GE(failures, 1);
  }
}

}  // namespace
