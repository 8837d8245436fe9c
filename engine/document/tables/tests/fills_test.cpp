// Fills: a definition exists exactly while it holds something other than
// its defaults, is owned by one fill, and moves with the fill into objects.
#include "engine/document/model/doccolors.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/tables/tests/tabletest.h"

namespace {

using Fills = TablesTest;

// Returns by value a fill that refers to a table entry by key. Setters may later attach a
// definition to it, so a caller that uses them must end with ClearFillSpec or hand the fill to an
// object.
FillSpec Keyed(int32_t kind, int32_t key) {
  FillSpec f;
  InitFillSpec(&f);
  FillKeyPair pair{key, nullptr};
  SetFillSpecReference(&pair, &f, kind);
  return f;
}

TEST_F(Fills, DefinitionsLiveOnlyWhileTheyHoldValues) {
  const ColorSpec red{{0, 1, 1, 0}, kColorRefCMYK, 1};
  const ColorSpec reset{{0, 0, 0, 0}, kColorRefFillDefault, 1};
  const FloatPoint3D zero{0, 0, 0}, moved{5, 0, 0};
  Matrix3 turn = kIdentityMatrix3;
  // Index 1 lies off the diagonal, so this one element is enough to make the matrix differ from
  // the identity.
  turn.m[1] = 1;
  Matrix4 turn4 = kIdentityMatrix4;
  turn4.m[1] = 1;
  // One row is one setter call: result is what the setter returns, hasDefinition is the state of
  // the fill afterwards.
  struct Step {
    const char* what;
    int32_t kind;
    bool (*apply)(FillSpec*, const void*);
    const void* arg;
    bool result;
    bool hasDefinition;
  };
  auto fg = [](FillSpec* f, const void* c) { return SetFillSpecForeground(f, static_cast<const ColorSpec*>(c)); };
  auto bg = [](FillSpec* f, const void* c) { return SetFillSpecBackground(f, static_cast<const ColorSpec*>(c)); };
  auto ref = [](FillSpec* f, const void* p) {
    return SetFillSpecPoints(static_cast<const FloatPoint3D*>(p), f, nullptr);
  };
  auto mat = [](FillSpec* f, const void* m) { return SetFillSpecMatrix(f, static_cast<const Matrix3*>(m)); };
  auto mat4 = [](FillSpec* f, const void* m) {
    return SetFillSpecTransform(f, static_cast<const Matrix4*>(m));
  };
  // Rows of one kind run in order on the same fill, so each starts from what the row before left.
  // For hatchings: red creates the definition, reset removes it, the turned matrix creates it
  // again, the identity removes it. Reordering rows changes the expected values.
  const Step steps[] = {
      {"zero point makes none", kFillHatching, ref, &zero, true, false},
      {"foreground makes one", kFillHatching, fg, &red, true, true},
      {"reset foreground drops it", kFillHatching, fg, &reset, true, false},
      {"background makes one", kFillPattern, bg, &red, true, true},
      {"reset drops it", kFillPattern, bg, &reset, true, false},
      {"moved point makes one", kFillPattern, ref, &moved, true, true},
      {"zero point drops it", kFillPattern, ref, &zero, true, false},
      {"matrix on a pattern refused", kFillPattern, mat, &turn, false, false},
      {"matrix on a hatching", kFillHatching, mat, &turn, true, true},
      {"identity drops it", kFillHatching, mat, &kIdentityMatrix3, true, false},
      {"4x4 matrix on a pattern refused", kFillPattern, mat4, &turn4, false, false},
      {"4x4 matrix on a hatching", kFillHatching, mat4, &turn4, true, true},
      {"solid has no colours", kFillSolid, fg, &red, false, false},
  };
  for (int32_t kind : {kFillHatching, kFillPattern, kFillSolid}) {
    // A solid fill has no table key, so it starts zeroed and gets its colour directly instead of
    // going through Keyed.
    FillSpec f = kind == kFillSolid ? FillSpec{} : Keyed(kind, 3);
    if (kind == kFillSolid) SetFillSpecSolid(&f, &red);
    for (const Step& s : steps) {
      if (s.kind != kind) continue;
      SCOPED_TRACE(s.what);
      EXPECT_EQ(s.apply(&f, s.arg), s.result);
      EXPECT_EQ(f.definition != nullptr, s.hasDefinition);
    }
    // The last hatching row leaves a definition in place, which is freed here.
    ClearFillSpec(&f);
  }
}

TEST_F(Fills, CopiesOwnTheirDefinitionAndObjectsTakeTheFill) {
  FillSpec f = Keyed(kFillHatching, 2);
  const ColorSpec blue{{1, 1, 0, 0}, kColorRefCMYK, 1};
  ASSERT_TRUE(SetFillSpecForeground(&f, &blue));
  FillSpec copy;
  InitFillSpec(&copy);
  ASSERT_EQ(CopyFillSpec(&f, &copy), 0);
  // Equal content behind different pointers: the copy is deep, so each of the two fills needs its
  // own release.
  EXPECT_NE(copy.definition, f.definition);
  EXPECT_TRUE(EqualFillSpecs(&f, &copy));

  Objects objects;
  GrObjectHandle o = Polyline({1, 1});
  objects.Add(o);
  // The object takes the definition over and the source is reset to an empty fill, so the two
  // never share one.
  SetObjectFillSpec(o, &f);
  EXPECT_EQ(f.kind, kFillNone);
  EXPECT_EQ(f.definition, nullptr);
  ClearFillSpec(&f);  // frees nothing: the object owns the definition
  EXPECT_EQ(GetObjectFillKind(o), kFillHatching);
  ASSERT_TRUE(MoveObjectFill(o, 0, 0, 0));
  Matrix3 m = kIdentityMatrix3;
  m.m[6] = 10;  // a translation moves the reference point only
  ASSERT_TRUE(TransformObjectFill(&m, o));
  FloatPoint3D second, reference;
  GetFillSpecPoints(OBJ_FillForWrite(o), &second, &reference);
  EXPECT_EQ(reference.x, 10);
  Matrix3 fm;
  GetFillSpecMatrix(OBJ_FillForWrite(o), &fm);
  // The translation of 10 went into the reference point, so the fill's own matrix must not hold it
  // as well.
  EXPECT_EQ(fm.m[6], 0);
  ClearFillSpec(&copy);

  // Layers and lines have no fill.
  GrObjectHandle line = NewObject(1, GROBJ_LINE);
  objects.Add(line);
  FillSpec solid;
  InitFillSpec(&solid);
  SetFillSpecSolid(&solid, nullptr);
  // An object without a fill takes nothing, so the caller's spec stays intact and remains the
  // caller's.
  SetObjectFillSpec(line, &solid);
  EXPECT_EQ(GetObjectFillKind(line), 0);
  EXPECT_EQ(solid.kind, kFillSolid);
}

TEST_F(Fills, Comparisons) {
  FillSpec plain = Keyed(kFillHatching, 4), moved = Keyed(kFillHatching, 4), coloured = Keyed(kFillHatching, 4);
  const FloatPoint3D p{3, 4, 0};
  SetFillSpecPoints(&p, &moved, nullptr);
  const ColorSpec red{{0, 1, 1, 0}, kColorRefCMYK, 1};
  SetFillSpecForeground(&coloured, &red);
  // The reference point does not count in a comparison: (3, 4, 0) against the default still
  // compares equal, while a colour or another key makes a difference.
  EXPECT_TRUE(EqualFillSpecs(&plain, &moved));
  EXPECT_FALSE(EqualFillSpecs(&plain, &coloured));
  FillSpec otherKey = Keyed(kFillHatching, 5);
  EXPECT_FALSE(EqualFillSpecs(&plain, &otherKey));
  FillSpec none;
  InitFillSpec(&none);
  ColorSpec noColor = kNoColorSpec;
  // The "no colour" value yields an empty fill, unlike the null colour in the test above, which
  // still yields a solid one.
  SetFillSpecSolid(&none, &noColor);
  EXPECT_EQ(none.kind, kFillNone);
  for (FillSpec* f : {&plain, &moved, &coloured}) ClearFillSpec(f);
}

}  // namespace
