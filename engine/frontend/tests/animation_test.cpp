// The animation methods in the engine's own process, on a document whose
// objects carry sequences, with the player's clock stepped by the test:
// starting on load and by name, stopping, the player's list and an
// object's sequences; replies read back from the channel memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/assembly/engineassembly.h"
#include "engine/document/model/layers.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/frontend/feanimation.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/feprefs.h"
#include "engine/links/views/docwindows.h"
#include "engine/animation/animplayer.h"
#include "engine/animation/animruntime.h"
#include "engine/animation/tests/animtest.h"
#include "qor_common/memory/ossharedmem.h"

namespace animation_test {

using namespace animtest;

uint32_t& gTick = SteppedTick();

class AnimationMethods : public DocWindowsTest {
 protected:
  static void SetUpTestSuite() {
    DocWindowsTest::SetUpTestSuite();
    std::u16string name = u"QORVIEW_FE_ANIM_";
    for (char c : std::to_string(getpid())) name.push_back(static_cast<char16_t>(c));
    ASSERT_TRUE(OS_CreateMutex(name.c_str()));
    ASSERT_TRUE(OS_CreateSharedMemory());
    ASM_AssembleEngine();
  }
  static void TearDownTestSuite() {
    OS_CloseChannelMemory();
    OS_CloseMutex();
    DocWindowsTest::TearDownTestSuite();
  }
  void SetUp() override {
    DocWindowsTest::SetUp();
    FE_DefaultPrefs(FE_GetPrefs());
    gTick = 1000;
    UseSteppedClock();
    window_ = NewUntitledDocumentWindow();
    doc_ = GetDocumentRecord(window_);
    scope_ = std::make_unique<ObjDocumentScope>(doc_);
    GrObjectHandle layer = NewLayer(doc_, u"parts");
    // A lever swinging from 1 s for 2 s (automatic), and a door that opens
    // on demand, its two sequences in its own list.
    lever_ = NewAnimatable(u"lever", u"Lever");
    door_ = NewAnimatable(u"door", u"Door");
    AddChildren(layer, lever_, false);
    AddChildren(layer, door_, false);
    ASSERT_EQ(AnimAttachSequence(lever_, Sequence(u"swing", 1, 0, {Step(u"s", 2, {TranslateAtom({0, 0, 0}, {8, 0, 0})})})), 0);
    ASSERT_EQ(AnimAttachSequence(door_, Sequence(u"open", -1, 0, {Step(u"s", 1, {TranslateAtom({0, 0, 0}, {0, 4, 0})})})), 0);
    ASSERT_EQ(AnimAttachSequence(door_, Sequence(u"off", -1, 0, {Step(u"s", 1, {TranslateAtom({0, 0, 0}, {0, 4, 0})})}, kSeqDisabled)), 0);
    FE_DocumentOpened(GetDocumentRecord(window_));
    ASSERT_NE(doc_->animationPlayer, nullptr);
  }
  void TearDown() override {
    scope_.reset();
    AnimSetPlayerEnv(nullptr);
    DocWindowsTest::TearDown();
  }

  struct Call {
    std::vector<uint8_t> block = std::vector<uint8_t>(kEngMethodBlockSize, 0);
    EngRequestHeader header = ENG_DefaultHeader();
    int32_t result = 0;
    std::vector<uint8_t> reply;
    std::u16string Field(size_t at) const {
      char16_t text[kEngFieldUnits] = {};
      ENG_GetText(reply.data() + at, kEngFieldUnits, text);
      return text;
    }
    int32_t RInt() const { return ENG_GetI32(reply.data() + kEngFieldR); }
  };
  Call Run(int32_t code, const std::u16string& a = u"", int32_t r = 0, const std::u16string& c = u"",
           uint32_t viewStyle = 0) {
    Call call;
    call.header.kind = EngKindMethod;
    call.header.recordSize = kEngMethodBlockSize;
    call.header.docWindow = window_;
    call.header.viewStyle = viewStyle;
    ENG_EncodeHeader(call.header, call.block.data());
    ENG_PutI32(call.block.data() + kEngMethodCode, code);
    ENG_PutText(call.block.data() + kEngFieldA, kEngFieldUnits, a.c_str());
    ENG_PutText(call.block.data() + kEngFieldC, kEngFieldUnits, c.c_str());
    ENG_PutI32(call.block.data() + kEngFieldR, r);
    ENG_PutU32(OS_GetSharedMemory(), 0);
    call.result = DispatchMethod(call.header, call.block.data(), kEngMethodBlockSize);
    const uint8_t* mem = OS_GetSharedMemory();
    if (ENG_GetU32(mem) == kEngMethodBlockSize) call.reply.assign(mem + 4, mem + 4 + kEngMethodBlockSize);
    else call.reply.assign(kEngMethodBlockSize, 0);
    return call;
  }
  // The lever's and the door's offsets as drawn at `seconds` of play.
  float LeverX(double seconds) { return Offset(lever_, seconds, 6); }
  float DoorY(double seconds) { return Offset(door_, seconds, 7); }
  float Offset(GrObjectHandle o, double seconds, int at) {
    AnimPlayer* p = AnimPlayerOf(doc_->animationPlayer);
    gTick = p->startTick + uint32_t(seconds * 1000 + 0.5);
    FE_BeforePaint(doc_);
    AnimObjectState s;
    AnimResetState(&s);
    AnimApplyObjectTransform(o, doc_->animationPlayer, &s);
    return s.geometrySet ? float(s.geometry.m[at]) : 0;
  }

  WindowRef window_ = 0;
  DocumentRecord* doc_ = nullptr;
  std::unique_ptr<ObjDocumentScope> scope_;
  GrObjectHandle lever_ = nullptr, door_ = nullptr;
};

// Method 65 plays the automatic sequences from 0, unless the view style
// word or the preferences keep them still.
TEST_F(AnimationMethods, OnLoadAnimationsStartUnlessTheViewStyleSaysNot) {
  EXPECT_EQ(Run(EngMethodStartOnloadAnimations, u"", 0, u"", 0x4).result, 10);
  EXPECT_EQ(AnimPlayerOf(doc_->animationPlayer)->halted, 1);
  FE_GetPrefs()->animationsOffOnLoad = 1;
  EXPECT_EQ(Run(EngMethodStartOnloadAnimations).result, 10);
  EXPECT_EQ(AnimPlayerOf(doc_->animationPlayer)->halted, 1);
  FE_GetPrefs()->animationsOffOnLoad = 0;
  EXPECT_EQ(Run(EngMethodStartOnloadAnimations).result, 10);
  EXPECT_EQ(AnimPlayerOf(doc_->animationPlayer)->halted, 0);
  EXPECT_NEAR(LeverX(2), 4, 1e-4);
  // Method 67 without rewind freezes the picture, with rewind clears it.
  Call stop = Run(EngMethodStopAnimations, u"", 0);
  EXPECT_EQ(stop.result, 10);
  EXPECT_NEAR(LeverX(2.5), 4, 1e-4);
  Run(EngMethodStopAnimations, u"", 1);
  EXPECT_EQ(LeverX(3), 0);
}

// Method 66: "id(...)" or a bare id, "name(...)", a wrapper it does not know
// (nothing starts), and an empty object that restarts everything.
TEST_F(AnimationMethods, StartAnimationNamesItsObject) {
  Run(EngMethodStartOnloadAnimations);
  const struct {
    std::u16string key;
    bool starts;
  } cases[] = {{u"id(door)", true}, {u"door", true}, {u"NAME(Door)", true}, {u"tag(door)", false}};
  for (const auto& c : cases) {
    Run(EngMethodStopAnimations, u"", 1);
    Call call = Run(EngMethodStartAnimation, c.key, 0, u"open");
    EXPECT_EQ(call.result, 10);
    EXPECT_EQ(AnimPlayerOf(doc_->animationPlayer)->scheduler.count, c.starts ? 2 : 0) << STR_U16ToUtf8(c.key);
  }
  // A delay (f32 in R) moves the first begin by as much.
  Run(EngMethodStopAnimations, u"", 1);
  AnimPlayer* p = AnimPlayerOf(doc_->animationPlayer);
  gTick = p->startTick + 5000;
  std::vector<uint8_t> block(kEngMethodBlockSize, 0);
  EngRequestHeader h = ENG_DefaultHeader();
  h.kind = EngKindMethod;
  h.docWindow = window_;
  ENG_EncodeHeader(h, block.data());
  ENG_PutI32(block.data() + kEngMethodCode, EngMethodStartAnimation);
  ENG_PutText(block.data() + kEngFieldA, kEngFieldUnits, u"door");
  ENG_PutText(block.data() + kEngFieldC, kEngFieldUnits, u"open");
  ENG_PutF32(block.data() + kEngFieldR, 2.0f);
  EXPECT_EQ(DispatchMethod(h, block.data(), kEngMethodBlockSize), 10);
  ASSERT_GT(p->scheduler.count, 0);
  EXPECT_EQ(AnimQueuedEvents(&p->scheduler)[0].time, 7);
  EXPECT_NEAR(DoorY(7.5), 2, 1e-4);
  // An empty object restarts the automatic sequences from 0.
  EXPECT_EQ(Run(EngMethodStartAnimation).result, 10);
  EXPECT_NEAR(LeverX(2), 4, 1e-4);
}

// Methods 71-75 answer from the player's list; 81-83 from an object's own.
TEST_F(AnimationMethods, ListsOfTheDocumentAndOfAnObject) {
  EXPECT_EQ(Run(EngMethodCountAnimations).RInt(), 3);
  EXPECT_EQ(Run(EngMethodHasAnimations, u"", 0).reply[kEngFieldR], 0);
  EXPECT_EQ(Run(EngMethodHasAnimations, u"", kSeqClassDisabled).reply[kEngFieldR], 1);
  EXPECT_EQ(Run(EngMethodGetAnimationFlags, u"", 0).RInt(), kSeqClassAutomatic);
  EXPECT_EQ(Run(EngMethodGetAnimationFlags, u"", 3).result, -1);  // past the list
  EXPECT_EQ(Run(EngMethodGetAnimationObjectID, u"", 1).Field(kEngFieldA), u"door");
  EXPECT_EQ(Run(EngMethodGetAnimationSequenceName, u"", 2).Field(kEngFieldC), u"off");
  EXPECT_EQ(Run(EngMethodCountObjectAnimations, u"#id(door)").RInt(), 2);
  EXPECT_EQ(Run(EngMethodCountObjectAnimations, u"nothing").RInt(), 0);
  EXPECT_EQ(Run(EngMethodCountObjectAnimations, u"name(Door)").result, -1);  // no id
  EXPECT_EQ(Run(EngMethodGetObjectAnimationFlags, u"door", 1).RInt(), kSeqClassDisabled);
  EXPECT_EQ(Run(EngMethodGetObjectAnimationFlags, u"door", 2).result, -1);
  EXPECT_EQ(Run(EngMethodGetObjectAnimationSequenceName, u"door", 0).Field(kEngFieldC), u"open");
  // Without a player the player's methods do nothing.
  AnimDisposePlayer(doc_->animationPlayer);
  doc_->animationPlayer = nullptr;
  EXPECT_EQ(Run(EngMethodStopAnimations).result, -1);
  EXPECT_EQ(Run(EngMethodCountAnimations).RInt(), 0);
}

}  // namespace animation_test
