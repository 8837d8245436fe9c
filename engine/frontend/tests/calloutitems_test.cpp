// The objects a callout points at through its bill-of-materials item, read
// by the callout methods and highlighted with the callout, in the engine's
// own process (no file format the engine reads yet carries such items).
#include <unistd.h>

#include <string>

#include "engine/assembly/engineassembly.h"
#include "engine/document/model/bomlist.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"
#include "qor_common/memory/ossharedmem.h"

namespace {

class CalloutItems : public DocWindowsTest {
 protected:
  static void SetUpTestSuite() {
    DocWindowsTest::SetUpTestSuite();
    std::u16string name = u"QORVIEW_FE_ITEMS_";
    for (char c : std::to_string(getpid())) name.push_back(static_cast<char16_t>(c));
    ASSERT_TRUE(OS_CreateMutex(name.c_str()));
    ASSERT_TRUE(OS_CreateSharedMemory());
    ASM_AssembleEngine();
  }

  void SetUp() override {
    DocWindowsTest::SetUp();
    window_ = Open();
    doc_ = GetDocumentRecord(window_);
    ObjDocumentScope scope(doc_);
    ASSERT_TRUE(AddDefaultLayers(doc_));
    GrObjectHandle layer = GetStandardLayer(doc_);
    // The callout: a leader and its label "c1".
    callout_ = NewCalloutObject(1);
    const FloatPoint3D a{0, 0, 0}, b{10, 10, 0};
    AddChildren(callout_, NewLineObject(&a, &b, nullptr), false);
    label_ = NewTextObject(&b, nullptr, u"5", nullptr);
    AddChildren(callout_, label_, true);
    Named(label_, u"c1");
    AddToLayer(layer, callout_);
    // Three parts, the second without information.
    for (int i = 0; i < 3; ++i) {
      const FloatPoint3D p{float(20 * i), 30, 0}, q{float(20 * i + 10), 40, 0};
      parts_[i] = NewLineObject(&p, &q, nullptr);
      AddToLayer(layer, parts_[i]);
    }
    Named(parts_[0], u"p1");
    Named(parts_[2], u"p2");
    // One list with one item: the callout and the three parts.
    BomList list{};
    list.id = 1;
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof list, &doc_->bomList, &list), 0);
    BomItem item{};
    item.bomId = 1;
    item.itemId = 1;
    BomList* l = BOM_Lists(doc_->bomList);
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof item, &l->items, &item), 0);
    BomItem* it = BOM_Items(l);
    for (GrObjectHandle p : parts_) {
      ASSERT_EQ(AddBomItemObject(it, p), 0);
      if (OBJ_Info(p)) ASSERT_EQ(BOM_SetBomInfoToObject(p, 1, 1), 0);
    }
    SetCalloutBomItem(callout_, it);
    it->callout = callout_;
  }

  // The windows close as the base fixture closes them; its count of the
  // handles in use is left out here, as a bill of materials built by hand
  // leaves one behind in the document model when its window closes.
  void TearDown() override {
    while (WindowRef w = Win_FrontWindow(WIN_KIND_DOCUMENT)) CloseDocumentWindow(w);
  }

  static void Named(GrObjectHandle obj, const char16_t* id) {
    Handle info = nullptr;
    ASSERT_EQ(NewObjectInfo(&info), 0);
    ASSERT_EQ(SetObjectInfoId(info, id), 0);
    OBJ_SetInfo(obj, info);
  }

  // Runs a method as the request dispatcher would; the reply block's R
  // text (or int) is read back from the channel memory.
  int32_t Call(int32_t code, const std::u16string& a, int32_t r = 0, const std::u16string& rText = u"") {
    std::vector<uint8_t> block(kEngMethodBlockSize, 0);
    EngRequestHeader h = ENG_DefaultHeader();
    h.kind = EngKindMethod;
    h.recordSize = kEngMethodBlockSize;
    h.docWindow = window_;
    h.suspendDrawing = 1;
    ENG_EncodeHeader(h, block.data());
    ENG_PutI32(block.data() + kEngMethodCode, code);
    ENG_PutText(block.data() + kEngFieldA, kEngFieldUnits, a.c_str());
    if (rText.empty())
      ENG_PutI32(block.data() + kEngFieldR, r);
    else
      ENG_PutText(block.data() + kEngFieldR, kEngFieldUnits, rText.c_str());
    ENG_PutU32(OS_GetSharedMemory(), 0);
    return DispatchMethod(h, block.data(), kEngMethodBlockSize);
  }
  static const uint8_t* Reply() { return OS_GetSharedMemory() + 4; }
  static std::u16string ReplyText() {
    char16_t t[kEngFieldUnits];
    ENG_GetText(Reply() + kEngFieldR, kEngFieldUnits, t);
    return t;
  }
  static int32_t Flags(GrObjectHandle obj) { return INFO_Header(OBJ_Info(obj))->hotspotFlags; }

  WindowRef window_ = 0;
  DocumentRecord* doc_ = nullptr;
  GrObjectHandle callout_ = nullptr, label_ = nullptr, parts_[3] = {};
};

TEST_F(CalloutItems, TargetsAndTheCalloutsOfAnObject) {
  // FE_IsLiveDocument needs the window's record: the model's own hooks.
  ASSERT_TRUE(FE_IsLiveDocument(window_));
  ASSERT_EQ(Call(EngMethodGetCalloutTargetCount, u"c1"), 10);
  EXPECT_EQ(ENG_GetI32(Reply() + kEngFieldR), 3);
  ASSERT_EQ(Call(EngMethodGetCalloutTarget, u"c1", 0), 10);
  EXPECT_EQ(ReplyText(), u"p1");
  EXPECT_EQ(Call(EngMethodGetCalloutTarget, u"c1", 1), -1);  // no information
  ASSERT_EQ(Call(EngMethodGetCalloutTarget, u"c1", 2), 10);
  EXPECT_EQ(ReplyText(), u"p2");
  EXPECT_EQ(Call(EngMethodGetCalloutTarget, u"c1", 3), -1);
  EXPECT_EQ(Call(EngMethodGetCalloutTarget, u"c1", -1), -1);
  EXPECT_EQ(Call(EngMethodGetCalloutTargetCount, u"p1"), -1);  // not in a callout

  ASSERT_EQ(Call(EngMethodGetObjectCalloutCount, u"p2"), 10);
  EXPECT_EQ(ENG_GetI32(Reply() + kEngFieldR), 1);
  ASSERT_EQ(Call(EngMethodGetObjectCallout, u"p2", 0), 10);
  EXPECT_EQ(ReplyText(), u"c1");
  EXPECT_EQ(Call(EngMethodGetObjectCallout, u"p2", 1), -1);

  ASSERT_EQ(Call(EngMethodGetCalloutCount, u""), 10);
  EXPECT_EQ(ENG_GetI32(Reply() + kEngFieldR), 1);
  // The callout's id stands for it among the document's objects too.
  ASSERT_EQ(Call(EngMethodGetObjectFlags, u"c1"), 10);
  EXPECT_EQ(ENG_GetI32(Reply() + kEngFieldR), 8);
}

TEST_F(CalloutItems, ACalloutsHighlightReachesItsTargets) {
  EXPECT_EQ(Call(EngMethodHighlightObject, u"c1", 0, u"2;0;0;0"), 10);
  EXPECT_EQ(Flags(label_) & 2, 2);
  EXPECT_EQ(Flags(parts_[0]) & 2, 0);  // mode 0: the callout alone
  EXPECT_EQ(Call(EngMethodHighlightCallout, u"c1", 0, u"6;0;0;0"), 10);
  EXPECT_EQ(Flags(parts_[0]) & 6, 6);
  EXPECT_EQ(Flags(parts_[2]) & 6, 6);
  EXPECT_EQ(Call(EngMethodHighlightObject, u"id(*,clearHighlight)", 0, u""), 10);
  for (GrObjectHandle o : {label_, parts_[0], parts_[2]}) EXPECT_EQ(Flags(o) & 6, 0);
}

}  // namespace
