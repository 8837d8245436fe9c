// The player on a stepped clock: sequences played, paused (stopped without
// rewind), rewound and restarted, with the object states the run time
// computes at given times.
#include <map>
#include <vector>

#include "engine/animation/tests/animparts.h"
#include "engine/document/model/layers.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/links/views/docwindows.h"
#include "engine/animation/animplayer.h"
#include "engine/animation/animruntime.h"
#include "engine/animation/tests/animtest.h"

namespace player_test {

using namespace animtest;

uint32_t gTick = 0;
std::map<uint32_t, int64_t> gTimers;  // id -> ms, -1 killed
int gPaints = 0;

class AnimPlayerTest : public DocWindowsTest {
 protected:
  static void SetUpTestSuite() {
    DocWindowsTest::SetUpTestSuite();
    AddAnimationForTests();
  }
  void SetUp() override {
    DocWindowsTest::SetUp();
    gTick = 5000;  // play starts anywhere on the clock
    gTimers.clear();
    gPaints = 0;
    AnimPlayerEnv env{};
    env.tick = [] { return gTick; };
    env.setTimer = [](WindowRef, uint32_t id, uint32_t ms) {
      gTimers[id] = ms;
      return 0;
    };
    env.killTimer = [](WindowRef, uint32_t id) {
      gTimers[id] = -1;
      return true;
    };
    env.paintNow = [](WindowRef) { ++gPaints; };
    AnimSetPlayerEnv(&env);
    window_ = NewUntitledDocumentWindow();
    doc_ = GetDocumentRecord(window_);
    scope_ = std::make_unique<ObjDocumentScope>(doc_);
    layer_ = NewLayer(doc_, u"animation");
  }
  void TearDown() override {
    scope_.reset();
    AnimSetPlayerEnv(nullptr);
    DocWindowsTest::TearDown();
  }
  // An animatable object in the document's layer.
  GrObjectHandle Add(const char16_t* id, const char16_t* name = nullptr) {
    GrObjectHandle o = NewAnimatable(id, name);
    AddChildren(layer_, o, false);
    return o;
  }
  Handle Player() { return doc_->animationPlayer; }
  AnimPlayer* P() { return AnimPlayerOf(Player()); }
  // The clock at `seconds` of play, then a paint.
  void PaintAt(double seconds) {
    gTick = P()->startTick + uint32_t(seconds * 1000 + 0.5);
    AnimBeforePaint(Player());
  }
  // The state the run time draws the object with now.
  AnimObjectState StateOf(GrObjectHandle o) {
    AnimObjectState s;
    AnimResetState(&s);
    EXPECT_EQ(AnimApplyObjectTransform(o, Player(), &s), 0);
    return s;
  }
  static float X(const AnimObjectState& s) { return s.geometrySet ? float(s.geometry.m[6]) : 0; }
  static float Width(const AnimObjectState& s) { return s.strokeWeightMarker ? s.strokeWeight : -1; }

  // Translate 0 -> 10 over 1 s, then stroke width 1 -> 3 over 2 s.
  Handle TwoSteps(const char16_t* name, double start, int32_t repeat) {
    return Sequence(name, start, repeat,
                    {Step(u"move", 1, {TranslateAtom({0, 0, 0}, {10, 0, 0})}),
                     Step(u"widen", 2, {FloatAtom(kAttrStrokeWidth, 1, 3)})});
  }

  WindowRef window_ = 0;
  DocumentRecord* doc_ = nullptr;
  std::unique_ptr<ObjDocumentScope> scope_;
  GrObjectHandle layer_ = nullptr;
};


// One automatic sequence of two steps (1 s and 2 s) from 0.5 s, repeated
// once: the boundaries fall at 0.5, 1.5, 3.5 (second play), 4.5 and 6.5.
TEST_F(AnimPlayerTest, AutomaticSequencePlaysItsStepsAndRepeats) {
  GrObjectHandle o = Add(u"lever");
  ASSERT_EQ(AnimAttachSequence(o, TwoSteps(u"swing", 0.5, 1)), 0);
  ASSERT_EQ(AnimNewPlayer(doc_), 0);
  EXPECT_EQ(P()->halted, 1);
  EXPECT_TRUE(gTimers.empty()) << "nothing plays before play starts";
  PaintAt(2);
  EXPECT_EQ(AnimSeq(OBJ_Sequences(o))->active, 0) << "a halted player processes nothing";

  gTick = 10000;
  AnimStartPlay(Player());
  EXPECT_EQ(gTimers[kAnimEventTimer], 500);  // the first begin at 0.5 s
  const struct {
    double at;
    float x, width;  // -1: no width set
    int32_t iteration;
  } timeline[] = {
      {0.25, 0, -1, 0},  {0.75, 2.5f, -1, 1}, {1.5, 10, 1, 1},  {2.5, 10, 2, 1},
      // The second play's later step waits for its own begin.
      {3.5, 0, -1, 2},   {4.0, 5, -1, 2},  {5.5, 10, 2, 2},  {7.0, 10, 3, 0},
  };
  for (const auto& c : timeline) {
    PaintAt(c.at);
    const AnimObjectState s = StateOf(o);
    EXPECT_NEAR(X(s), c.x, 1e-4) << "at " << c.at;
    EXPECT_NEAR(Width(s), c.width, 1e-4) << "at " << c.at;
    EXPECT_EQ(AnimSeq(OBJ_Sequences(o))->iteration, c.iteration) << "at " << c.at;
  }
  // After the last play the final state is held (no restore); the frame
  // timer is off and nothing is queued.
  EXPECT_EQ(AnimSeq(OBJ_Sequences(o))->active, 1);
  EXPECT_EQ(P()->scheduler.count, 0);
  EXPECT_EQ(gTimers[kAnimFrameTimer], -1);
}

// At 1.5 s the second step begins before the first ends (equal times: the
// last queued first), so a step runs across the boundary and the frame
// timer keeps going.
TEST_F(AnimPlayerTest, EqualTimesProcessTheLastQueuedFirst) {
  GrObjectHandle o = Add(u"lever");
  ASSERT_EQ(AnimAttachSequence(o, TwoSteps(u"swing", 0.5, 0)), 0);
  ASSERT_EQ(AnimNewPlayer(doc_), 0);
  const AnimEvent* q = AnimQueuedEvents(&P()->scheduler);
  ASSERT_EQ(P()->scheduler.count, 4);
  EXPECT_EQ(q[1].time, 1.5);
  EXPECT_EQ(q[1].kind, kEventStepBegin);      // the second step's begin
  EXPECT_EQ(q[2].kind, kEventTransformEnd);   // before the first step's end
  AnimStartPlay(Player());
  PaintAt(0.6);
  EXPECT_EQ(gTimers[kAnimFrameTimer], int64_t(kAnimFrameMs));
  gTimers.erase(kAnimFrameTimer);
  PaintAt(1.5);
  EXPECT_EQ(P()->scheduler.running, 1);
  EXPECT_EQ(gTimers.count(kAnimFrameTimer), 1u) << "the frame timer was never stopped";
  EXPECT_NE(gTimers[kAnimFrameTimer], -1);
}

// Stop without rewind freezes the clock and the picture; a following start
// by name clears every run state first. Stop with rewind draws the objects
// unanimated.
TEST_F(AnimPlayerTest, StopFreezesAndRewindRestores) {
  GrObjectHandle o = Add(u"lever", u"arm");
  ASSERT_EQ(AnimAttachSequence(o, TwoSteps(u"swing", 0, 0)), 0);
  ASSERT_EQ(AnimNewPlayer(doc_), 0);
  AnimStartPlay(Player());
  PaintAt(0.5);
  EXPECT_NEAR(X(StateOf(o)), 5, 1e-4);
  const int paints = gPaints;
  AnimStop(Player(), false);
  EXPECT_GT(gPaints, paints);
  EXPECT_EQ(gTimers[kAnimEventTimer], -1);
  gTick += 2000;  // time passes; the picture does not
  AnimBeforePaint(Player());
  EXPECT_NEAR(X(StateOf(o)), 5, 1e-4);
  EXPECT_EQ(AnimStp(AnimSeq(OBJ_Sequences(o))->steps)->running, 1);

  AnimStop(Player(), true);
  const AnimObjectState s = StateOf(o);
  EXPECT_EQ(s.geometrySet, 0);
  EXPECT_EQ(s.strokeWeightMarker, 0);
  EXPECT_EQ(P()->flags, 0u);

  // A restart plays the automatic sequences from 0 again.
  AnimRestart(Player());
  PaintAt(0.25);
  EXPECT_NEAR(X(StateOf(o)), 2.5, 1e-4);
}

// An on-demand sequence started by name (with a delay) plays its repeats
// back to back; "$STOP" clears instead of starting.
TEST_F(AnimPlayerTest, OnDemandSequencesStartByNameAndRepeat) {
  GrObjectHandle o = Add(u"OBJ_3", u"door");
  ASSERT_EQ(AnimAttachSequence(o, Sequence(u"open", -1, 2, {Step(u"m", 1, {TranslateAtom({0, 0, 0}, {4, 0, 0})})})), 0);
  ASSERT_EQ(AnimNewPlayer(doc_), 0);
  EXPECT_EQ(P()->scheduler.count, 0);
  AnimStartPlay(Player());
  PaintAt(10);
  AnimStartSequence(doc_, u"door", u"open", false, 2);
  ASSERT_EQ(P()->scheduler.count, 2);
  EXPECT_EQ(AnimQueuedEvents(&P()->scheduler)[0].time, 12);
  EXPECT_EQ(gTimers[kAnimEventTimer], 2000);
  const struct {
    double at, x;
  } timeline[] = {{11, 0}, {12.5, 2}, {13.25, 1}, {14.75, 3}, {16, 4}};
  for (const auto& c : timeline) {
    PaintAt(c.at);
    EXPECT_NEAR(X(StateOf(o)), c.x, 1e-4) << "at " << c.at;
  }
  EXPECT_EQ(P()->scheduler.count, 0);
  // By id, "$STOP" in any case; an unknown sequence does nothing.
  AnimStartSequence(doc_, u"OBJ_3", u"$stop", true, 0);
  EXPECT_EQ(P()->scheduler.count, 0);
  AnimStartSequence(doc_, u"OBJ_3", u"close", true, 0);
  EXPECT_EQ(P()->scheduler.count, 0);
}

// Restoring sequences are inactive after their last play; the queries of
// the control list the sequences in tree order with their classes.
TEST_F(AnimPlayerTest, RestoringSequencesAndQueries) {
  GrObjectHandle a = Add(u"OBJ_1");
  GrObjectHandle b = Add(u"OBJ_2");
  Handle q = TwoSteps(u"swing", 0, 0);
  AnimSetRestore(q, 1);
  ASSERT_EQ(AnimAttachSequence(a, q), 0);
  ASSERT_EQ(AnimAttachSequence(b, TwoSteps(u"later", -1, 0)), 0);
  ASSERT_EQ(AnimAttachSequence(b, Sequence(u"hidden", 1, 0, {Step(u"s", 1, {FlagAtom(kAttrVisibility, 0)})},
                                           kSeqUnlisted | kSeqDisabled)),
            0);
  ASSERT_EQ(AnimNewPlayer(doc_), 0);
  AnimStartPlay(Player());
  PaintAt(4);
  EXPECT_EQ(AnimSeq(q)->active, 0);
  EXPECT_EQ(StateOf(a).geometrySet, 0);

  EXPECT_EQ(AnimCountListed(doc_), 2);
  char16_t text[1024];
  ASSERT_TRUE(AnimGetListedSequenceName(doc_, 1, text, 1023));
  EXPECT_EQ(std::u16string(text), u"later");
  ASSERT_TRUE(AnimGetListedObjectId(doc_, 0, text, 1023));
  EXPECT_EQ(std::u16string(text), u"OBJ_1");
  EXPECT_FALSE(AnimGetListedObjectId(doc_, 2, text, 1023));
  EXPECT_TRUE(AnimHasSequencesOfClass(doc_, kSeqClassOnDemand));
  EXPECT_FALSE(AnimHasSequencesOfClass(doc_, kSeqClassDisabled));  // not listed
  EXPECT_FALSE(AnimHasSequencesOfClass(doc_, 0));
  EXPECT_EQ(AnimGetObjectSequenceClass(doc_, u"OBJ_2", 1), kSeqClassDisabled);
  ASSERT_TRUE(AnimGetObjectSequenceName(doc_, u"OBJ_2", 0, text, 3));
  EXPECT_EQ(std::u16string(text), u"lat");
}

// The timers of the document: the next-event timer processes its event
// and is armed again; the frame timer only repaints.
TEST_F(AnimPlayerTest, TimersDriveTheQueue) {
  GrObjectHandle o = Add(u"lever");
  ASSERT_EQ(AnimAttachSequence(o, TwoSteps(u"swing", 1, 0)), 0);
  ASSERT_EQ(AnimNewPlayer(doc_), 0);
  AnimStartPlay(Player());
  gTick = P()->startTick + 1000;
  const int paints = gPaints;
  EXPECT_TRUE(AnimHandleTimer(doc_, kAnimEventTimer));
  EXPECT_EQ(AnimStp(AnimSeq(OBJ_Sequences(o))->steps)->running, 1);
  EXPECT_EQ(gTimers[kAnimEventTimer], 1000);  // the next event at 2 s
  EXPECT_EQ(gPaints, paints + 1);
  EXPECT_TRUE(AnimHandleTimer(doc_, kAnimFrameTimer));
  EXPECT_EQ(gPaints, paints + 2);
  EXPECT_FALSE(AnimHandleTimer(doc_, 77));
}

}  // namespace player_test
