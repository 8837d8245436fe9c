// The native animation block: written with an object and read back.
#include <cstring>

#include "engine/animation/tests/animparts.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/links/views/docwindows.h"
#include "engine/native/tests/streamtest.h"
#include "engine/animation/animblock.h"
#include "engine/animation/tests/animtest.h"

namespace block_test {

using namespace animtest;

// Exercises the native animation block in both directions. Sequences built in memory are attached
// to a line object, written to a stream and read back, and the two lists are compared field by
// field. Other tests go below the object level: they hand a stream state straight to
// AnimWriteBlock or AnimReadBlock and look at the sequences left in its pendingSequences.
// Truncated streams and hand-made bytes show what the reader does when a count, a value or the
// length is wrong.
class AnimBlockTest : public nattest::StreamTest {
 protected:
  void SetUp() override {
    // The call copies the hooks in force and replaces only the animation entries, so running it
    // again for the next test leaves the same entries in place.
    AddAnimationForTests();
    StreamTest::SetUp();
  }
  // A rectangle with information and points, as the stream writes it.
  GrObjectHandle Animated() {
    const SegmentStyle style{1, 1, kNoKey};
    FloatPoint3D p0{0, 0, 0}, p1{10, 5, 0};
    GrObjectHandle o = NewLineObject(&p0, &p1, &style);
    Handle info = nullptr;
    EXPECT_EQ(NewObjectInfo(&info), 0);
    EXPECT_EQ(SetObjectInfoId(info, u"OBJ_1"), 0);
    OBJ_SetInfo(o, info);
    RecomputeObjectBounds(o);
    return Own(o);
  }
};

// Every field of every sequence, step and atom, across the atom kinds.
Handle FullSequence() {
  // The start and end values differ within an atom, so a reader that swapped or dropped one of
  // them would show up in the comparison.
  Handle rot = nullptr;
  AnimNewAtom(&rot);
  AnimSetTransformAtom(rot, kAnimRotate, kApplyAll);
  const FloatPoint3D c{1, 2, 3}, ax{4, 5, 6};
  AnimSetRotateCenter(rot, &c);
  AnimSetRotateAxis(rot, &ax);
  AnimSetRotateAngles(rot, 0.5f, -1.25f);
  Handle sc = nullptr;
  AnimNewAtom(&sc);
  AnimSetTransformAtom(sc, kAnimScale, kApplyPatterns);
  const FloatPoint3D f0{1, 1, 1}, f1{2, 3, 4};
  AnimSetScaleCenter(sc, &c);
  AnimSetScaleFactors(sc, &f0, &f1);
  Handle sh = nullptr;
  AnimNewAtom(&sh);
  AnimSetTransformAtom(sh, kAnimShear, kApplyElements);
  const float s0[2] = {0.1f, 0.2f}, s1[2] = {0.3f, 0.4f};
  // The rotation's axis (4, 5, 6) serves here as the shear centre; only its distinct components
  // matter.
  AnimSetShearCenter(sh, &ax);
  AnimSetShearValues(sh, s0, s1);
  Handle font = AttrAtom(kAttrTextFont);
  AnimSetIntFrom(font, 3);
  AnimSetIntTo(font, 7);
  Handle pct = AttrAtom(kAttrFillColor);
  AnimSetPercentFrom(pct, 12.5f);
  AnimSetPercentTo(pct, 99.75f);
  Handle rel = FloatAtom(kAttrStrokeWidth, 0.25f, 2);
  // Marks the stroke width atom relative, so that the comparison of atom flags covers that bit as
  // well.
  AnimSetRelative(rel);
  Handle q = Sequence(
      u"Motion", 1.5, 2,
      {Step(u"turn", 2, {rot, sc, TranslateAtom({1, 2, 3}, {-4, 5.5f, 0})}),
       Step(u"shear", 0.5, {sh, font, pct}),
       Step(u"fade", 1, {ColorAtom(kAttrTextColor, {1, 2, 3}, {250, 128, 0}), FlagAtom(kAttrVisibility, 1), rel})},
      kSeqConflictClass | kSeqShiftable, 1);
  // Together with mode 1 above, this makes the round trip cover both values that also appear as
  // bits 0 and 1 of the flags word.
  AnimSetRestore(q, 1);
  return q;
}

// Walks both lists in step and stops at the end of the shorter one; the two null checks after the
// loop then turn a difference in length into a failure.
void ExpectSameAtoms(Handle a, Handle b) {
  for (; a && b; a = AnimAtm(a)->next, b = AnimAtm(b)->next) {
    const AnimAtom& x = *AnimAtm(a);
    const AnimAtom& y = *AnimAtm(b);
    EXPECT_EQ(x.atomClass, y.atomClass);
    EXPECT_EQ(x.kind, y.kind);
    EXPECT_EQ(x.flags, y.flags) << "kind " << x.kind;
    EXPECT_EQ(x.applyTo, y.applyTo);
    // The duration belongs to the step but is also kept in its atoms, so it has to be there again
    // after reading.
    EXPECT_EQ(x.stepDuration, y.stepDuration);
    // Compares the blocks byte for byte, so entries that the atom's kind does not use must match
    // too.
    EXPECT_EQ(std::memcmp(&x.startBlock, &y.startBlock, sizeof(AnimBlock)), 0) << "kind " << x.kind;
    EXPECT_EQ(std::memcmp(&x.targetBlock, &y.targetBlock, sizeof(AnimBlock)), 0);
    EXPECT_EQ(x.startValue.i, y.startValue.i);
    EXPECT_EQ(x.targetValue.i, y.targetValue.i);
    EXPECT_EQ(x.startValue.f, y.startValue.f);
    EXPECT_EQ(x.targetValue.f, y.targetValue.f);
    EXPECT_EQ(x.targetValue.flag, y.targetValue.flag);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(x.startValue.rgb[i], y.startValue.rgb[i]);
      EXPECT_EQ(x.targetValue.rgb[i], y.targetValue.rgb[i]);
    }
  }
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
}

TEST_F(AnimBlockTest, EveryFieldSurvivesTheRoundTrip) {
  GrObjectHandle o = Animated();
  ASSERT_EQ(AnimAttachSequence(o, FullSequence()), 0);
  // Attached second but starting at -1, before the 1.5 of "Motion". The name has a letter outside
  // ASCII, so the encoding of names is tested for both values of wide.
  ASSERT_EQ(AnimAttachSequence(o, Sequence(u"Spät", -1, 0, {Step(u"x", 1, {FloatAtom(kAttrTextSize, 1, 2)})},
                                           kSeqOnDemand | kSeqGroup)),
            0);
  for (bool wide : {false, true}) {
    GrObjectHandle back = ReadOk(Write({o}, 0, wide), 2594, wide);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(SequenceNames(back), SequenceNames(o));
    // The names were asserted equal just before, so the lists have the same length and the loop
    // cannot end early on one of them.
    for (Handle a = OBJ_Sequences(o), b = OBJ_Sequences(back); a && b;
         a = AnimSeq(a)->next, b = AnimSeq(b)->next) {
      const AnimSequence& x = *AnimSeq(a);
      const AnimSequence& y = *AnimSeq(b);
      // A sequence points back to its owner; after reading that must be the new object and not the
      // one it was written from.
      EXPECT_EQ(y.object, back);
      EXPECT_EQ(x.start, y.start);
      EXPECT_EQ(x.repeat, y.repeat);
      EXPECT_EQ(x.mode, y.mode);
      // The restore byte comes back as 2; the flags word carries bits 0
      // and 1 as written.
      EXPECT_EQ(y.restore, x.restore ? 2 : 0);
      // For "Motion", mode 1 gives bit 0 and the restore byte gives bit 1, so its flags come back
      // ORed with 3. The mode 0 of "Spät" adds no bit.
      EXPECT_EQ(y.flags, x.flags | (x.mode ? 1u : 0u) | (x.restore ? 2u : 0u));
      ASSERT_EQ(StepNames(b), StepNames(a));
      for (Handle s = x.steps, t = y.steps; s && t; s = AnimStp(s)->next, t = AnimStp(t)->next) {
        EXPECT_EQ(AnimStp(s)->duration, AnimStp(t)->duration);
        ExpectSameAtoms(AnimStp(s)->atoms, AnimStp(t)->atoms);
      }
    }
  }
}

// Older versions stored the reference time for on-demand group and
// shiftable sequences.
TEST_F(AnimBlockTest, Version1793WritesTheReferenceTimeForGroupStarts) {
  // Both sequences start at -1 and differ in kSeqGroup alone, so the flag decides which start is
  // rewritten.
  GrObjectHandle o = Animated();
  ASSERT_EQ(AnimAttachSequence(o, Sequence(u"g", -1, 0, {Step(u"x", 1, {FlagAtom(kAttrVisibility, 0)})}, kSeqGroup)), 0);
  ASSERT_EQ(AnimAttachSequence(o, Sequence(u"p", -1, 0, {Step(u"x", 1, {FlagAtom(kAttrVisibility, 0)})})), 0);
  NativeStreamState s;
  // The state is set up by hand so that AnimWriteBlock runs alone, with the old version number,
  // and the file holds nothing but the block.
  InitStreamState(&s);
  const std::string path = Path("old.bin");
  FileRecord f{};
  OS_InitFileRecord(U16(path).c_str(), &f);
  ASSERT_EQ(OS_OpenFile(&f, kFileOpenReadWrite, true), 0);
  s.file = &f;
  s.version = 1793;
  ASSERT_EQ(AnimWriteBlock(&s, o), 0);
  DisposeStreamState(&s);
  // The file is closed before ReadAll opens it by path, so the bytes read are the finished block.
  OS_CloseFile(&f);
  const std::vector<uint8_t> bytes = nattest::ReadAll(path);
  // tag, count, then the first entry: name "g" (count 1, one byte), start.
  ASSERT_GT(bytes.size(), 15u);
  double start = 0;
  uint8_t be[8];
  // The start lies at offset 2 + 4 + 4 + 1 = 11. Index 11 + 7 - i runs from byte 18 down to 11,
  // which turns the big-endian double into the order of a little-endian host.
  for (int i = 0; i < 8; ++i) be[i] = bytes[2 + 4 + 4 + 1 + 7 - i];
  std::memcpy(&start, be, 8);
  EXPECT_EQ(start, 0);
  // The plain on-demand sequence keeps -1.
  nattest::MemFile m(std::vector<uint8_t>(bytes.begin() + 2, bytes.end()));
  s = NativeStreamState{};
  InitStreamState(&s);
  s.file = m.get();
  // The reader begins at the sequence count, which is why the two tag bytes were left out of the
  // memory file.
  ASSERT_EQ(AnimReadBlock(&s), 0);
  ASSERT_NE(s.pendingSequences, nullptr);
  EXPECT_EQ(AnimSeq(s.pendingSequences)->start, -1);  // "p" sorts first: -1 < 0
  EXPECT_EQ(AnimSeq(AnimSeq(s.pendingSequences)->next)->start, 0);
  DisposeStreamState(&s);
}

// A damaged block ends the read with a status and leaves nothing behind;
// a refused value is skipped without losing the stream's alignment.
TEST_F(AnimBlockTest, DamagedBlocksFailCleanly) {
  GrObjectHandle o = Animated();
  ASSERT_EQ(AnimAttachSequence(o, FullSequence()), 0);
  std::vector<uint8_t> bytes = Write({o});
  // Counted after the write, so that only handles left over from the reads can change the number.
  const int32_t handles = SL_CountHandlesInUse();
  for (size_t cut : {size_t(8), size_t(40), bytes.size() / 2}) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
    int status = 0;
    GrObjectHandle back = Read(part, 2594, &status);
    // A cut may surface as a status, as no object or as an object without sequences; what must not
    // appear is a partly read sequence on the object.
    EXPECT_TRUE(status != 0 || back == nullptr || !OBJ_Sequences(back)) << cut;
  }
  EXPECT_EQ(SL_CountHandlesInUse(), handles + 0) << "a failed read keeps nothing";
}

// Big-endian fields of a hand-made block.
struct Be {
  std::vector<uint8_t> b;
  Be& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Be& i32(int32_t v) {
    // Shifts of 24, 16, 8 and 0 put the highest byte first. The cast to unsigned keeps the bits of
    // negative numbers: -5 becomes FF FF FF FB.
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(uint32_t(v) >> s));
    return *this;
  }
  Be& f32(float v) {
    uint32_t u = 0;
    // Copies the bit pattern instead of converting the value: 1.0f goes out as 3F 80 00 00.
    std::memcpy(&u, &v, 4);
    return i32(int32_t(u));
  }
  Be& f64(double v) {
    uint64_t u = 0;
    std::memcpy(&u, &v, 8);
    for (int s = 56; s >= 0; s -= 8) b.push_back(uint8_t(u >> s));
    return *this;
  }
  // A name is its length followed by its characters, here a length of 1 and one byte.
  Be& name(char c) { return i32(1).u8(uint8_t(c)); }
};

// A value its setter refuses (a negative font start) is skipped: the atom
// keeps its other values and the next atom reads from the right place.
TEST_F(AnimBlockTest, RefusedValuesKeepTheStreamAligned) {
  Be w;
  w.i32(1).name('q').f64(0).i32(0).i32(0).i32(1);
  // The step's duration is 1 and its atom count 2; the two atoms follow directly.
  w.name('s').f64(1).i32(2);
  // The -5 is the refused start and 4 the accepted target. The reader must still consume all four
  // bytes of the -5, or the stroke width atom would be read from the wrong offset.
  w.i32(kAtomStartGiven | kAtomTargetGiven).i32(kAtomAttribute).i32(kAttrTextFont).i32(-5).i32(4);
  w.i32(kAtomStartGiven | kAtomTargetGiven).i32(kAtomAttribute).i32(kAttrStrokeWidth).f32(1).f32(2);
  nattest::MemFile m(w.b);
  NativeStreamState s;
  InitStreamState(&s);
  s.file = m.get();
  ASSERT_EQ(AnimReadBlock(&s), 0);
  Handle q = s.pendingSequences;
  ASSERT_NE(q, nullptr);
  Handle a = AnimStp(AnimSeq(q)->steps)->atoms;
  ASSERT_EQ(AnimCountAtoms(AnimSeq(q)->steps), 2);
  EXPECT_EQ(AnimAtm(a)->startValue.i, 0);
  EXPECT_EQ(AnimAtm(a)->targetValue.i, 4);
  EXPECT_EQ(AnimAtm(AnimAtm(a)->next)->targetValue.f, 2);
  // A count beyond the bytes is refused before anything is made.
  Be big;
  // Claims 100000 sequences while the block ends right after the count.
  big.i32(100000);
  nattest::MemFile m2(big.b);
  // The state is reused with the first block's list still pending; after the refused read the list
  // must be empty.
  s.file = m2.get();
  EXPECT_NE(AnimReadBlock(&s), 0);
  EXPECT_EQ(s.pendingSequences, nullptr);
  DisposeStreamState(&s);
}

}  // namespace block_test
