// A text keeps what few texts have (scales that are no floats, a depth) in a
// side block made on demand: every value comes back bit for bit wherever it
// is kept, the block holds exactly the parts the values need, copies get
// their own, and a value refused its memory leaves the text as the setter
// says.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/objects/tests/objtestutil.h"
#include "qor_common/memory/osmemhandles.h"

namespace textside_test {
namespace {

template <typename T>
bool Same(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// What a text holds of the values its side block may keep.
struct TextValues {
  double scales[2];  // values 0 and 4 of the matrix (upright, the identity's rest)
  FloatBounds3D box;
};

Matrix3 MatrixOf(const TextValues& v) { return Matrix3{{v.scales[0], 0, 0, 0, v.scales[1], 0, 0, 0, 1}}; }

TextValues Read(GrObjectHandle t) {
  const Matrix3 m = OBJ_TextMatrix3(OBJ_Rec<GrTextObject>(t));
  return {{m.m[0], m.m[4]}, OBJ_Bounds(t)};
}

void ExpectValues(GrObjectHandle t, const TextValues& want) {
  const TextValues got = Read(t);
  EXPECT_TRUE(Same(got.scales, want.scales)) << got.scales[0] << " " << got.scales[1];
  EXPECT_TRUE(Same(got.box, want.box));
}

GrObjectHandle NewText() {
  const FloatPoint3D at = P(1, 2);
  return NewTextObject(&at, nullptr, u"M8", nullptr);
}

uint8_t Parts(GrObjectHandle t) { return OBJ_Rec<GrTextObject>(t)->sideParts; }

FloatBounds3D Box(float maxZ, float minZ) { return {1, 2, 3, 4, maxZ, minZ}; }

const double kNoFloat = 0.1;  // no float holds it
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
  const char* name;
  TextValues values;
  uint8_t parts;  // what the side block holds for them
};

const Case kCases[] = {
    {"flat, as made", {{1, 1}, Box(0, 0)}, 0},
    {"the empty box", {{0.5, 2}, kEmptyFloatBounds3D}, 0},
    {"a scale of -0 is a float", {{-0.0, double(1e30f)}, Box(0, 0)}, 0},
    {"a depth", {{1, 1}, Box(5, -2)}, kTextSideBoxZ},
    {"a depth of -0", {{1, 1}, Box(0, -0.0f)}, kTextSideBoxZ},
    {"an empty box of no depth", {{1, 1}, {kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMax, kEmptyBoundsMax, 0, 0}},
     kTextSideBoxZ},
    {"a NaN depth", {{1, 1}, Box(kNaN, 0)}, kTextSideBoxZ},
    {"a scale that is no float", {{kNoFloat, 1}, Box(0, 0)}, kTextSideScales},
    {"a scale beyond floats", {{1, 1e300}, Box(0, 0)}, kTextSideScales},
    {"both", {{2, kNoFloat}, Box(1, 1)}, kTextSideScales | kTextSideBoxZ},
};

int SetValues(GrObjectHandle t, const TextValues& v) {
  if (int st = OBJ_SetTextMatrix3(t, MatrixOf(v))) return st;
  return OBJ_SetBounds(t, v.box);
}

TEST(TextSide, EveryValueComesBackAndTheBlockHoldsWhatItNeeds) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GrObjectHandle t = NewText();
    ASSERT_EQ(SetValues(t, c.values), kNoErr);
    EXPECT_EQ(Parts(t), c.parts);
    EXPECT_EQ(OBJ_Rec<GrTextObject>(t)->side != nullptr, c.parts != 0);
    ExpectValues(t, c.values);
    GrObjectHandle copy = nullptr;
    ASSERT_EQ(DuplicateObject(t, &copy), kNoErr);
    ExpectValues(copy, c.values);
    EXPECT_EQ(Parts(copy), c.parts);
    if (c.parts) EXPECT_NE(OBJ_Rec<GrTextObject>(copy)->side, OBJ_Rec<GrTextObject>(t)->side);
    // Back to a text as made: every part given up, the turn and rest kept.
    const TextValues plain = {{1, 1}, Box(0, 0)};
    ASSERT_EQ(SetValues(copy, plain), kNoErr);
    EXPECT_EQ(Parts(copy), 0);
    EXPECT_EQ(OBJ_Rec<GrTextObject>(copy)->side, nullptr);
    ExpectValues(copy, plain);
    ExpectValues(t, c.values);
    OBJ_DisposeList(&copy);
    OBJ_DisposeList(&t);
  }
}

// The parts share one block: setting one keeps the others' values.
TEST(TextSide, PartsKeepTheirValuesAsOthersComeAndGo) {
  GrObjectHandle t = NewText();
  const Matrix3 turned{{kNoFloat, 0.25, 0, -0.25, 3, 0, 0, 0, 1}};
  ASSERT_EQ(OBJ_SetTextMatrix3(t, turned), kNoErr);
  EXPECT_EQ(Parts(t), kTextSideScales | kTextSideTurn);
  ASSERT_EQ(OBJ_SetBounds(t, Box(7, 6)), kNoErr);
  EXPECT_EQ(Parts(t), kTextSideScales | kTextSideTurn | kTextSideBoxZ);
  Matrix3 moved = turned;
  moved.m[6] = 9;  // a rest of its own, between the turn and the depth
  ASSERT_EQ(OBJ_SetTextMatrix3(t, moved), kNoErr);
  EXPECT_EQ(Parts(t), kTextSideScales | kTextSideTurn | kTextSideRest | kTextSideBoxZ);
  EXPECT_TRUE(Same(OBJ_TextMatrix3(OBJ_Rec<GrTextObject>(t)).m, moved.m));
  EXPECT_TRUE(Same(OBJ_Bounds(t), Box(7, 6)));
  const Matrix3 upright{{kNoFloat, 0, 0, 0, 3, 0, 0, 0, 1}};
  ASSERT_EQ(OBJ_SetTextMatrix3(t, upright), kNoErr);
  EXPECT_EQ(Parts(t), kTextSideScales | kTextSideBoxZ);
  EXPECT_TRUE(Same(OBJ_TextMatrix3(OBJ_Rec<GrTextObject>(t)).m, upright.m));
  EXPECT_TRUE(Same(OBJ_Bounds(t), Box(7, 6)));
  EXPECT_EQ(SL_GetHandleSize(OBJ_Rec<GrTextObject>(t)->side), int32_t(2 * sizeof(double) + sizeof(GrBoundsZ)));
  OBJ_DisposeList(&t);
}

// A value whose part finds no memory: the matrix stays as it was; a box
// keeps its new x and y with the range they imply (as OBJ_SetBounds says);
// a copy fails whole.
TEST(TextSide, AValueRefusedItsPartLeavesTheTextAsItsSetterSays) {
  for (const Case& c : kCases) {
    if (!c.parts) continue;
    SCOPED_TRACE(c.name);
    GrObjectHandle t = NewText();
    const TextValues before = Read(t);
    RefuseEachInTurn([&](int n) {
      GrObjectHandle u = NewText();
      RefuseNth refuse(n);
      const int st = SetValues(u, c.values);
      refuse.Restore();
      if (st == kNoErr) {
        ExpectValues(u, c.values);
      } else {
        EXPECT_EQ(st, kErrMemory);
        EXPECT_TRUE(RefuseNth::Reached());
        const TextValues got = Read(u);
        // The matrix comes first and is refused whole; then the box.
        const bool matrixSet = !(c.parts & kTextSideScales) || !Same(got.scales, before.scales);
        if (!matrixSet) {
          EXPECT_TRUE(Same(got.box, before.box));
          EXPECT_EQ(Parts(u), 0);
        } else {
          EXPECT_TRUE(Same(got.scales, c.values.scales));
          const FloatBounds3D flat = {c.values.box.minY, c.values.box.minX, c.values.box.maxY,
                                      c.values.box.maxX, 0, 0};
          EXPECT_TRUE(Same(got.box, OBJ_BoundsEmpty(&flat) ? kEmptyFloatBounds3D : flat));
          EXPECT_EQ(Parts(u), c.parts & ~kTextSideBoxZ);
        }
      }
      OBJ_DisposeList(&u);
    });
    ASSERT_EQ(SetValues(t, c.values), kNoErr);
    {
      RefuseAll refuse;
      GrObjectHandle copy = nullptr;
      EXPECT_EQ(DuplicateObject(t, &copy), kErrMemory);
      EXPECT_EQ(copy, nullptr);
    }
    ExpectValues(t, c.values);
    OBJ_DisposeList(&t);
  }
}

// An edit that moves texts off z = 0 reserves the room for their depth
// first; storing a range then needs no memory, and a flat range gives the
// room up.
TEST(TextSide, ReservedDepthNeedsNoMemory) {
  GrObjectHandle t = NewText();
  ASSERT_EQ(OBJ_SetBounds(t, Box(0, 0)), kNoErr);
  {
    RefuseAll refuse;
    EXPECT_EQ(OBJ_ReserveBoundsZ(t), kErrMemory);
  }
  EXPECT_EQ(Parts(t), 0);
  ASSERT_EQ(OBJ_ReserveBoundsZ(t), kNoErr);
  EXPECT_EQ(Parts(t), kTextSideBoxZ);
  EXPECT_TRUE(Same(OBJ_Bounds(t), Box(0, 0)));
  {
    RefuseAll refuse;
    EXPECT_EQ(OBJ_SetBounds(t, Box(3, 2)), kNoErr);
  }
  EXPECT_TRUE(Same(OBJ_Bounds(t), Box(3, 2)));
  ASSERT_EQ(OBJ_SetBounds(t, Box(0, 0)), kNoErr);
  EXPECT_EQ(Parts(t), 0);
  OBJ_DisposeList(&t);
}

}  // namespace
}  // namespace textside_test
