// Callouts as application structures: a callout written through the
// recording emitter and read back into a callout object (and, without its
// "info", into a group), structure numbering, and callout style and text
// format attributes both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cgm/cgmapswrite.h"
#include "engine/cgm/cgmcallout.h"
#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/model/callout.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/objects/grdump.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/model/textobject.h"
#include "qor_common/gdi/font/fontlist.h"

namespace {

// A version 4 picture of metric scale 1, widths in millimetres, direct
// colours, edges off.
CgmBin Picture() {
  CgmBin bin;
  bin.begin().version(4).elem(0, 3, CgmBytes().str("p"))
      .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
      .elem(2, 2, CgmBytes().i16(1))
      .elem(2, 3, CgmBytes().i16(3))
      .elem(2, 6, Points({0, 0, 100, 100}))
      .elem(0, 4)
      .elem(5, 30, CgmBytes().i16(0));
  return bin;
}

// What our writer draws for a callout: a thin leader, a shape as outline
// and fill twins, and the label.
int WritePieces(void* context, GrObjectHandle) {
  CgmBin& bin = *static_cast<CgmBin*>(context);
  bin.elem(5, 3, CgmBytes().fixed(0.25)).elem(4, 1, Points({0, 0, 30, 20}));
  bin.elem(5, 3, CgmBytes().fixed(0.7)).elem(4, 1, Points({30, 15, 50, 15, 50, 25, 30, 25, 30, 15}));
  bin.elem(5, 22, CgmBytes().i16(1)).elem(5, 23, CgmBytes().u8(255).u8(0).u8(0));
  bin.elem(4, 7, Points({30, 15, 50, 15, 50, 25, 30, 25}));
  bin.elem(4, 4, CgmBytes().i16(35).i16(18).i16(1).str("No.5"));
  return kNoErr;
}

int Record(void* context, int cls, int id, const std::vector<uint8_t>& params) {
  CgmBytes p;
  p.b = params;
  static_cast<CgmBin*>(context)->elem(cls, id, p);
  return kNoErr;
}

// The structures' identifiers in the bytes written (BEGIN APPLICATION
// STRUCTURE's first string).
std::vector<std::string> StructureIds(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> ids;
  for (size_t i = 0; i + 3 < bytes.size(); i++)
    if (bytes[i] == 0x02 && (bytes[i + 1] & 0xE0) == 0xA0) {  // class 0, id 21
      size_t n = bytes[i + 2];
      ids.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i + 3),
                       bytes.begin() + static_cast<std::ptrdiff_t>(i + 3 + n));
    }
  return ids;
}

class CgmCallouts : public CgmDocumentTest {
 protected:
  void SetUp() override {
    window_ = Open();
    doc_ = GetDocumentRecord(window_);
    // Style 1 numbers its labels in decimals and makes them hotspots.
    CalloutStyle* normal = static_cast<CalloutStyle*>(SL_HandleData(doc_->tables.calloutStyles));
    normal->numbering = kCalloutNumberDecimal;
    normal->labelFlags = 1;
    normal->start = 1;
  }
  // A callout of style 1 with a leader, its own shape kind, settings and
  // prefix, in the document.
  GrObjectHandle NewCallout() {
    CalloutStyle style;
    EXPECT_TRUE(GetCalloutStyle(&doc_->tables, &style, 1));
    GrObjectHandle c = NewCalloutObject(1);
    FloatPoint3D a = {0, 0, 0}, b = {30, 20, 0};
    SegmentStyle st = {1, 1, kNoKey};
    AddChildren(c, NewLineObject(&a, &b, &st), false);
    auto* r = OBJ_Rec<GrCalloutObject>(c);
    r->shapeKind = style.shapeKind == kCalloutShapeRectangle ? kCalloutShapeCircle : kCalloutShapeRectangle;
    r->extraSetting = style.extraSetting + 5;
    r->start = 4;
    r->shapeWidth = 20;
    std::memcpy(r->prefix, u"No.", 8);
    return c;
  }
  CgmCalloutWriter Writer(CgmBin* bin) {
    CgmCalloutWriter w;
    w.emitter.context = bin;
    w.emitter.element = Record;
    w.doc = doc_;
    w.context = bin;
    w.exportObjects = WritePieces;
    return w;
  }
  void Read(const CgmBin& bin) {
    CgmMemoryReader reader(bin.bytes);
    reader.rec->window = window_;
    reader.rec->documentSeam = CgmImportDocumentSeam();
    {
      ObjDocumentScope scope(doc_);
      EXPECT_EQ(ReadCgmMetafile(reader.rec), kNoErr);
    }
    EXPECT_EQ(reader.rec->faultyCount, 0);
  }
  // The first object of the document that is not a layer.
  GrObjectHandle FirstObject() {
    for (GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(window_)); o; o = NextInTree(o))
      if (OBJ_Type(o) != GROBJ_LAYER) return o;
    return nullptr;
  }
  WindowRef window_ = 0;
  DocumentRecord* doc_ = nullptr;
};

TEST_F(CgmCallouts, WrittenCalloutsReadBackAsCalloutsOrGroups) {
  struct Case {
    int profile;
    int version;
    bool structure;  // a QorCo structure is written
    int type;        // what reading makes
  } cases[] = {
      {1, 4, true, GROBJ_CALLOUT},
      {2, 4, true, GROBJ_GROUP},   // no "info": the pieces as a group
      {1, 3, false, GROBJ_TEXT},  // below version 4 the pieces alone, the label newest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile * 10 + c.version);
    GrObjectHandle callout = NewCallout();
    CgmBin bin = Picture();
    CgmCalloutWriter w = Writer(&bin);
    w.profileId = c.profile;
    w.metafileVersion = c.version;
    ASSERT_EQ(WriteCalloutObject(&w, callout), kNoErr);
    EXPECT_EQ(w.depth, 0);
    EXPECT_EQ(StructureIds(bin.bytes).size(), c.structure ? 1u : 0u);
    bin.endPicture().end();
    // Read into an empty document.
    while (GrObjectHandle first = GetDocFirstObject(GetDocumentRecord(window_))) {
      SetDocFirstObject(GetDocumentRecord(window_), nullptr);
      DeleteObjectList(&first, false, false, false);
    }
    Read(bin);
    GrObjectHandle read = FirstObject();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(OBJ_Type(read), c.type) << ObjDumpTree(GetDocFirstObject(GetDocumentRecord(window_)));
    if (c.type == GROBJ_CALLOUT) {
      EXPECT_NE(FindCalloutLeader(read), nullptr);
      EXPECT_NE(FindCalloutText(read), nullptr);
      const auto* r = OBJ_Rec<GrCalloutObject>(read);
      const auto* o = OBJ_Rec<GrCalloutObject>(callout);
      EXPECT_EQ(r->shapeKind, o->shapeKind);
      EXPECT_EQ(r->extraSetting, o->extraSetting);
      EXPECT_EQ(r->start, o->start);
      EXPECT_EQ(std::u16string(r->prefix), u"No.");
      // The label keeps its number (a callout counting from 4), and the
      // dump shows the callout of style 1 holding label, shape and leader.
      char16_t label[64];
      ASSERT_TRUE(GetCalloutLabel(read, doc_, label, 64, false, nullptr));
      EXPECT_EQ(std::u16string(label), u"No.5");
      std::string dump = ObjDumpTree(read);
      EXPECT_EQ(dump.rfind("callout ", 0), 0u) << dump;
      EXPECT_NE(dump.find(" style=1\n  text "), std::string::npos) << dump;
      // The leader is the thin line; the shape's twins are gone.
      GrObjectHandle leader = FindCalloutLeader(read);
      EXPECT_EQ(OBJ_PointCount(leader), 1);
    }
    if (c.type == GROBJ_GROUP) {
      int children = 0;
      for (GrObjectHandle k = OBJ_FirstChild(read); k; k = OBJ_Header(k)->next) children++;
      EXPECT_EQ(children, 4);  // leader, outline, fill and label
    }
    DeleteObject(&callout, nullptr, false);
  }
}

// Our writer names a callout's pens and colours by their positions in the
// preference structure before it. Here the file's second pen is a pen the
// document does not have (appended under a new key) and its only colour a
// new one: the callout's leader and text take those keys, not the numbers.
TEST_F(CgmCallouts, NumbersInTheInfoAreThePreferenceStructuresPositions) {
  const int32_t pens = CountPens(&doc_->tables), colors = CountDocColors(&doc_->tables);
  ApsEntry prefs;
  ClearApsEntry(&prefs);
  prefs.id = u"QorStructure";
  prefs.type = u"grobject";
  SdrRecord* colour = AddWriterApsAttribute(&prefs, u"color");
  ASSERT_EQ(SdrAddStrings(colour, {u"Ultramarin"}), kNoErr);
  ASSERT_EQ(SdrAddReals(colour, kSdrR, {1, 1, 0.7f, 0, 0}), kNoErr);
  ASSERT_EQ(SdrAddInts(colour, kSdrIF32, {0}), kNoErr);
  for (const char16_t* name : {u"Feder A", u"Feder B"}) {
    SdrRecord* pen = AddWriterApsAttribute(&prefs, u"pen");
    ASSERT_EQ(SdrAddStrings(pen, {name}), kNoErr);
    ASSERT_EQ(SdrAddReals(pen, kSdrR, {0.3f, 0, 0, 0, 1, 1}), kNoErr);
    ASSERT_EQ(SdrAddInts(pen, kSdrIF32, {1, -256, 0, 0, 0}), kNoErr);
  }
  CgmBin bin = Picture();
  CgmCalloutWriter w = Writer(&bin);
  ASSERT_EQ(EmitApsBegin(w.emitter, prefs), kNoErr);
  ASSERT_EQ(EmitApsEnd(w.emitter), kNoErr);
  GrObjectHandle callout = NewCallout();
  auto* c = OBJ_Rec<GrCalloutObject>(callout);
  c->leaderPen = 1;                // written as position 2, "Feder B"
  c->text.text.reference = 2;      // written as position 1, "Ultramarin"
  c->text.text.values[2] = 0.7f;
  w.penPosition = [](void*, int32_t) { return int32_t{2}; };
  w.colorPosition = [](void*, int32_t) { return int32_t{1}; };
  ASSERT_EQ(WriteCalloutObject(&w, callout), kNoErr);
  bin.endPicture().end();
  Read(bin);
  GrObjectHandle read = FirstObject();
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(OBJ_Type(read), GROBJ_CALLOUT) << ObjDumpTree(GetDocFirstObject(GetDocumentRecord(window_)));
  GrObjectHandle leader = FindCalloutLeader(read);
  ASSERT_NE(leader, nullptr);
  EXPECT_EQ(OBJ_SegStyle(leader, 0).pen, pens + 2)
      << "the key the second pen of the file received";
  TextAttributes text{};
  bool first = true;
  GatherTextAttributes(FindCalloutText(read), &text, kTextAttrColors, &first);
  EXPECT_EQ(text.text.reference, colors + 1) << "the key the file's colour received";
  DeleteObject(&callout, nullptr, false);
}

TEST_F(CgmCallouts, StructureNumbersSkipIdsInUse) {
  GrObjectHandle callout = NewCallout();
  // An object of the document already carries the id the counter reaches second.
  FloatPoint3D a = {0, 0, 0}, b = {1, 1, 0};
  SegmentStyle st = {1, 1, kNoKey};
  GrObjectHandle named = NewLineObject(&a, &b, &st);
  Handle info = nullptr;
  ASSERT_EQ(NewObjectInfoWithAutoId(&info, 1), kNoErr);
  ASSERT_EQ(SetObjectInfoId(info, u"QorCo8"), kNoErr);
  OBJ_SetInfo(named, info);
  SetDocFirstObject(GetDocumentRecord(window_), named);
  CgmBin bin;
  CgmCalloutWriter w = Writer(&bin);
  w.calloutCounter = 7;
  for (int i = 0; i < 3; i++) ASSERT_EQ(WriteCalloutObject(&w, callout), kNoErr);
  EXPECT_EQ(StructureIds(bin.bytes), (std::vector<std::string>{"QorCo7", "QorCo9", "QorCo10"}));
  DeleteObject(&callout, nullptr, false);
}

TEST_F(CgmCallouts, TextFormatAttributesBothWays) {
  TextFormatEntry f;
  std::memset(&f, 0, sizeof(f));
  std::memcpy(f.name, u"Caption", 16);
  f.style.fontId = FNT_DefaultFontID();
  f.style.face = 3;
  f.style.size = 9.5f;
  f.style.lineSpacing = -3;
  f.style.clientValue = 17;
  f.alignment = 2;
  TabStop stops[2] = {{10, 1}, {25.5f, 2}};
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof stops, &f.tabStops, stops), kNoErr);
  SdrRecord sdr;
  ASSERT_EQ(AddTextFormatMembers(f, &sdr), kNoErr);
  SL_DisposeHandle(f.tabStops);
  ASSERT_EQ(sdr.members.size(), 6u);
  EXPECT_FLOAT_EQ(static_cast<float>(sdr.members[3].reals[1]), -1);  // a negative spacing travels as -1
  TextFormatEntry back;
  ASSERT_TRUE(ReadTextFormatAttribute(sdr, &back));
  EXPECT_EQ(std::u16string(back.name), u"Caption");
  EXPECT_EQ(back.style.face, 3);
  EXPECT_FLOAT_EQ(back.style.size, 9.5f);
  EXPECT_FLOAT_EQ(back.style.lineSpacing, -1e31f);
  EXPECT_EQ(back.style.clientValue, 17);
  EXPECT_EQ(back.alignment, 2);
  ASSERT_NE(back.tabStops, nullptr);
  ASSERT_EQ(SL_GetHandleSize(back.tabStops), static_cast<int32_t>(sizeof stops));
  EXPECT_FLOAT_EQ(static_cast<const TabStop*>(SL_HandleData(back.tabStops))[1].position, 25.5f);
  EXPECT_EQ(static_cast<const TabStop*>(SL_HandleData(back.tabStops))[1].kind, 2);
  // Merged into the document: appended under a new key; read again, it
  // replaces itself.
  CgmReaderRecord* rec = nullptr;
  ASSERT_EQ(NewCgmReader(kCgmEncodingBinary, &rec), kNoErr);
  rec->window = window_;
  const int32_t before = CountTextFormats(doc_->textFormats.formats);
  ASSERT_EQ(AddReadTextFormat(rec, &back), kNoErr);
  EXPECT_EQ(back.tabStops, nullptr);
  EXPECT_EQ(CountTextFormats(doc_->textFormats.formats), before + 1);
  ASSERT_TRUE(ReadTextFormatAttribute(sdr, &back));
  ASSERT_EQ(AddReadTextFormat(rec, &back), kNoErr);
  EXPECT_EQ(CountTextFormats(doc_->textFormats.formats), before + 1);
  // A record of the wrong shape is refused.
  sdr.members.pop_back();
  EXPECT_FALSE(ReadTextFormatAttribute(sdr, &back));
  DisposeCgmReader(rec);
}

TEST_F(CgmCallouts, CalloutStyleAttributesBothWays) {
  CalloutStyle style;
  ASSERT_TRUE(GetCalloutStyle(&doc_->tables, &style, 1));
  std::memcpy(style.name, u"Balloon", 16);
  style.shapeKind = kCalloutShapeHexagon;
  style.start = 12;
  style.shapeWidth = 14;
  style.text.styleInfo.style.size = 11;
  CgmCalloutWriter w;
  w.doc = doc_;
  ApsEntry entry;
  ASSERT_EQ(AddCalloutStyleAttribute(&w, style, &entry), kNoErr);
  ASSERT_EQ(entry.attributes.size(), 1u);
  SdrRecord& sdr = entry.attributes[0].value;
  CgmReaderRecord* rec = nullptr;
  ASSERT_EQ(NewCgmReader(kCgmEncodingBinary, &rec), kNoErr);
  rec->window = window_;
  CalloutStyle back;
  ASSERT_TRUE(ReadCalloutStyleAttribute(rec, sdr, &back));
  EXPECT_EQ(std::u16string(back.name), u"Balloon");
  EXPECT_EQ(back.shapeKind, kCalloutShapeHexagon);
  EXPECT_EQ(back.start, 12);  // the sixth value of member 8
  EXPECT_FLOAT_EQ(back.shapeWidth, 14);
  EXPECT_FLOAT_EQ(back.text.styleInfo.style.size, 11);
  // Five values in member 8: the start becomes 1.
  sdr.members[7].ints.pop_back();
  sdr.members[7].count = 5;
  ASSERT_TRUE(ReadCalloutStyleAttribute(rec, sdr, &back));
  EXPECT_EQ(back.start, 1);
  sdr.members.pop_back();
  EXPECT_FALSE(ReadCalloutStyleAttribute(rec, sdr, &back));
  DisposeCgmReader(rec);
}

}  // namespace
