// animtest.h: builders of animated objects and sequences for the animation
// tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "engine/document/model/objinfo.h"
#include "engine/animation/animation.h"
#include "engine/animation/animmodel.h"
#include "engine/animation/animplayer.h"

namespace animtest {

// A rectangle with object information of the id (and name, when given).
inline GrObjectHandle NewAnimatable(const char16_t* id, const char16_t* name = nullptr) {
  GrObjectHandle o = NewObject(2, GROBJ_RECTANGLE);
  Handle info = nullptr;
  EXPECT_EQ(NewObjectInfo(&info), 0);
  EXPECT_EQ(SetObjectInfoId(info, id), 0);
  if (name) {
    EXPECT_EQ(SetObjectInfoName(info, name), 0);
  }
  OBJ_SetInfo(o, info);
  return o;
}

inline Handle AttrAtom(int32_t kind) {
  Handle a = nullptr;
  EXPECT_EQ(AnimNewAtom(&a), 0);
  EXPECT_EQ(AnimSetAttrAtom(a, kind), 0);
  return a;
}
inline Handle FloatAtom(int32_t kind, float from, float to) {
  Handle a = AttrAtom(kind);
  EXPECT_EQ(AnimSetFloatFrom(a, from), 0);
  EXPECT_EQ(AnimSetFloatTo(a, to), 0);
  return a;
}
inline Handle ColorAtom(int32_t kind, std::initializer_list<uint16_t> from,
                        std::initializer_list<uint16_t> to) {
  Handle a = AttrAtom(kind);
  uint16_t f[3], t[3];
  std::copy(from.begin(), from.end(), f);
  std::copy(to.begin(), to.end(), t);
  EXPECT_EQ(AnimSetColorFrom(a, f), 0);
  EXPECT_EQ(AnimSetColorTo(a, t), 0);
  return a;
}
inline Handle FlagAtom(int32_t kind, uint8_t value) {
  Handle a = AttrAtom(kind);
  EXPECT_EQ(AnimSetFlagTo(a, value), 0);
  return a;
}
inline Handle TranslateAtom(FloatPoint3D from, FloatPoint3D to, int32_t applyTo = kApplyElements) {
  Handle a = nullptr;
  EXPECT_EQ(AnimNewAtom(&a), 0);
  EXPECT_EQ(AnimSetTransformAtom(a, kAnimTranslate, applyTo), 0);
  EXPECT_EQ(AnimSetTranslation(a, &from, &to), 0);
  return a;
}

// A named step of the duration holding the atoms.
inline Handle Step(const char16_t* name, double duration, std::initializer_list<Handle> atoms = {}) {
  Handle s = nullptr;
  EXPECT_EQ(AnimNewStep(&s), 0);
  EXPECT_EQ(AnimSetStepName(s, name), 0);
  for (Handle a : atoms) EXPECT_EQ(AnimAppendAtom(a, s), 0);
  EXPECT_EQ(AnimSetStepDuration(s, duration), 0);
  return s;
}

// A free-standing named sequence of the steps.
inline Handle Sequence(const char16_t* name, double start, int32_t repeat,
                       std::initializer_list<Handle> steps, uint32_t flags = 0, uint8_t mode = 0) {
  Handle q = nullptr;
  EXPECT_EQ(AnimNewSequence(&q, mode), 0);
  EXPECT_EQ(AnimSetSequenceName(q, name), 0);
  AnimSeq(q)->flags = flags;
  for (Handle s : steps) EXPECT_EQ(AnimAppendStep(q, s), 0);
  EXPECT_EQ(AnimSetSequenceStart(start, q), 0);
  EXPECT_EQ(AnimSetSequenceRepeat(q, repeat), 0);
  return q;
}

inline std::u16string Name(Handle nameHandle) { return std::u16string(AnimNameOf(nameHandle)); }

// The names of an object's sequences, in list order, joined by ",".
inline std::u16string SequenceNames(GrObjectHandle o) {
  std::u16string out;
  for (Handle s = OBJ_Sequences(o); s; s = AnimSeq(s)->next) {
    if (!out.empty()) out += u",";
    out += Name(AnimSeq(s)->name);
  }
  return out;
}
inline std::u16string StepNames(Handle seq) {
  std::u16string out;
  for (Handle s = AnimSeq(seq)->steps; s; s = AnimStp(s)->next) {
    if (!out.empty()) out += u",";
    out += Name(AnimStp(s)->name);
  }
  return out;
}

// The player on a clock the test steps (SteppedTick, milliseconds), with
// no timers and no repaints; AnimSetPlayerEnv(nullptr) puts the real ones
// back.
inline uint32_t& SteppedTick() {
  static uint32_t tick = 0;
  return tick;
}
inline void UseSteppedClock() {
  AnimPlayerEnv env{};
  env.tick = [] { return SteppedTick(); };
  env.setTimer = [](WindowRef, uint32_t, uint32_t) { return 0; };
  env.killTimer = [](WindowRef, uint32_t) { return true; };
  env.paintNow = [](WindowRef) {};
  AnimSetPlayerEnv(&env);
}

}  // namespace animtest
