// Application structures: structured data records (building, reading, every
// cut length of one record), classification, WebCGM objects, layers, links,
// regions and view contexts into documents, our writer's threads and old
// link records, and the standard names in five languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/document/model/tabledump.h"
#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgmapsseam.h"
#include "engine/cgm/cgmapswrite.h"
#include "engine/cgm/cgmcleanup.h"
#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmnamematch.h"
#include "engine/cgm/cgmregion.h"
#include "engine/cgm/cgmsdr.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/transforms/grbezier.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/objects/grpaths.h"
#include "engine/geometry/curves/bezierpaths.h"
#include "engine/document/objects/grdump.h"
#include "engine/document/records/docseams.h"
#include "engine/document/model/layers.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/model/objinfo.h"
#include "qor_common/strings/oscharset.h"

namespace aps_test {

namespace {

// ---- building SDR bytes ----------------------------------------------------------------

// Members in the binary encoding at the default precisions: 16-bit index and
// integer, 32-bit fixed reals, 16-bit integer VDC.
struct SdrBytes {
  CgmBytes b;
  SdrBytes& head(int type, int count) { b.i16(type).i16(count); return *this; }
  SdrBytes& sf(std::initializer_list<std::string> s) {
    head(14, static_cast<int>(s.size()));
    for (const std::string& t : s) b.str(t);
    return *this;
  }
  SdrBytes& ix(int v) { head(11, 1).b.i16(v); return *this; }
  SdrBytes& if16(std::initializer_list<int> v) { head(9, static_cast<int>(v.size())); for (int x : v) b.i16(x); return *this; }
  SdrBytes& if32(std::initializer_list<int64_t> v) { head(10, static_cast<int>(v.size())); for (int64_t x : v) b.i32(x); return *this; }
  SdrBytes& r(std::initializer_list<double> v) { head(12, static_cast<int>(v.size())); for (double x : v) b.fixed(x); return *this; }
  SdrBytes& vdc(std::initializer_list<int> v) { head(16, static_cast<int>(v.size())); for (int x : v) b.i16(x); return *this; }
};

CgmBytes AttributeParams(const std::string& name, const SdrBytes& sdr) {
  CgmBytes p;
  p.str(name);
  const size_t n = sdr.b.b.size();
  if (n < 255) p.u8(static_cast<uint32_t>(n));
  else p.u8(255).i16(static_cast<int32_t>(n));
  return p.append(sdr.b);
}

// A version 4 metafile of metric scale 1 (VDC units are millimetres), with
// structure helpers.
struct ApsFile {
  CgmBin bin;
  explicit ApsFile(const std::string& description = "test") {
    bin.begin().version(4).description(description).elem(0, 3, CgmBytes().str("p"))
        .elem(2, 1, CgmBytes().i16(1).f32(1.0f)).elem(0, 4);
  }
  ApsFile& begin(const std::string& id, const std::string& type) {
    bin.elem(0, 21, CgmBytes().str(id).str(type).i16(0));
    return *this;
  }
  ApsFile& attr(const std::string& name, const SdrBytes& sdr) {
    bin.elem(9, 1, AttributeParams(name, sdr));
    return *this;
  }
  ApsFile& body() { bin.elem(0, 22); return *this; }
  ApsFile& end() { bin.elem(0, 23); return *this; }
  ApsFile& polyline(std::initializer_list<int> xy) {
    CgmBytes p;
    for (int v : xy) p.i16(v);
    bin.elem(4, 1, p);
    return *this;
  }
  ApsFile& ellipse(int cx, int cy, int ax, int ay, int bx, int by) {
    bin.elem(4, 17, CgmBytes().i16(cx).i16(cy).i16(ax).i16(ay).i16(bx).i16(by));
    return *this;
  }
  ApsFile& finish() { bin.endPicture().end(); return *this; }
};

// ---- recording double of the link and view-port side --------------------------------------

struct Recorded {
  std::vector<std::pair<std::u16string, std::u16string>> links;
  std::vector<ViewContextRecord> viewPorts;
};
Recorded* gRecorded = nullptr;

int RecordLink(std::u16string_view destination, std::u16string_view behaviour, Handle* out) {
  gRecorded->links.emplace_back(destination, behaviour);
  std::u16string text = u"encoded:" + std::u16string(destination);
  return SL_NewHandleFromBytes(static_cast<int32_t>((text.size() + 1) * 2), out, text.c_str());
}
int RecordViewPort(CgmReaderRecord*, const ViewContextRecord& r) {
  gRecorded->viewPorts.push_back(r);
  return kNoErr;
}

class CgmAps : public CgmDocumentTest {
 protected:
  void SetUp() override {
    gRecorded = &recorded_;
    CgmApsSeam seam{RecordLink, RecordViewPort};
    CGM_SetApsSeam(&seam);
  }
  void TearDown() override {
    CGM_SetApsSeam(nullptr);
    gRecorded = nullptr;
    CgmDocumentTest::TearDown();
  }
  // Reads the file into a new window; the faulty count of the loop.
  WindowRef Read(const ApsFile& f, int* faulty = nullptr, bool ownWriter = false, int version = -1) {
    WindowRef w = Open();
    CgmMemoryReader reader(f.bin.bytes);
    reader.rec->window = w;
    reader.rec->documentSeam = CgmImportDocumentSeam();
    {
      ObjDocumentScope scope(GetDocumentRecord(w));
      if (ownWriter) {
        // The descriptor sets these from our writer's signature; set here so
        // the fixture does not depend on the signature text.
        reader.rec->observer = [](CgmReaderRecord* rec, int, int, int, void* v) {
          rec->ownWriter = 1;
          rec->converterVersion = *static_cast<int*>(v);
        };
        version_ = version;
        reader.rec->observerContext = &version_;
      }
      EXPECT_EQ(ReadCgmMetafile(reader.rec), kNoErr);
    }
    if (faulty) *faulty = reader.rec->faultyCount;
    lines_ = reader.lines;
    return w;
  }
  Recorded recorded_;
  std::vector<std::string> lines_;
  int version_ = -1;
};

std::string U8(std::u16string_view s) { return STR_U16ToUtf8(s); }

// The information of an object in one line: id, type, name, screen tip,
// hotspot flags, view context, region shapes and attributes.
std::string InfoLine(GrObjectHandle obj) {
  Handle info = OBJ_Info(obj);
  if (!info) return "";
  char16_t buf[2048];
  std::string s;
  GetObjectInfoId(buf, info, 255);
  s += "id=" + U8(buf);
  GetObjectInfoType(buf, info, 255);
  s += " type=" + U8(buf);
  GetObjectInfoName(buf, info, 255);
  if (buf[0]) s += " name=" + U8(buf);
  GetObjectInfoScreenTip(buf, info);
  if (buf[0]) s += " tip=" + U8(buf);
  s += " flags=" + std::to_string(INFO_Header(info)->hotspotFlags);
  ObjectViewContext vc;
  if (GetObjectInfoViewContext(info, &vc))
    s += " vc=" + std::to_string(vc.kind) + ":" + ObjDumpNumber(vc.rect.minX) + "," + ObjDumpNumber(vc.rect.minY) +
         "," + ObjDumpNumber(vc.rect.maxX) + "," + ObjDumpNumber(vc.rect.maxY);
  if (Handle region = INFO_Header(info)->region) {
    s += " region=";
    for (int32_t i = 0; i < RegionShapeCount(region); i++) {
      int32_t kind = 0, count = 0;
      const FloatPoint* pts = nullptr;
      GetRegionShape(region, i, &kind, &count, &pts);
      s += (i ? "," : "") + std::to_string(kind) + "/" + std::to_string(count);
    }
  }
  for (int32_t i = 0; i < INFO_Header(info)->attributeCount; i++) {
    const ObjectInfoAttribute& a = INFO_Attributes(info)[i];
    s += " " + U8(a.name) + "=";
    switch (a.type) {
      case INFOATTR_INTEGER: s += std::to_string(a.value.i); break;
      case INFOATTR_REAL: s += ObjDumpNumber(a.value.f); break;
      case INFOATTR_STRING: case INFOATTR_LINK:
        s += a.value.h ? U8(static_cast<const char16_t*>(SL_HandleData(a.value.h))) : "";
        break;
      case INFOATTR_DATA: s += std::to_string(SL_GetHandleSize(a.value.h)) + " bytes"; break;
      default: s += "?"; break;
    }
  }
  return s;
}

// Every object of the document's tree with information, depth first.
std::vector<GrObjectHandle> WithInfo(WindowRef w) {
  std::vector<GrObjectHandle> out;
  std::function<void(GrObjectHandle)> walk = [&](GrObjectHandle o) {
    for (; o; o = OBJ_Header(o)->next) {
      if (OBJ_Info(o) && OBJ_Type(o) != GROBJ_LAYER) out.push_back(o);
      walk(OBJ_FirstChild(o));
    }
  };
  walk(GetDocFirstObject(GetDocumentRecord(w)));
  return out;
}

GrObjectHandle ByInfoId(WindowRef w, const char16_t* id) {
  for (GrObjectHandle o : WithInfo(w)) {
    char16_t buf[256];
    GetObjectInfoId(buf, OBJ_Info(o), 255);
    if (std::u16string_view(buf) == id) return o;
  }
  return nullptr;
}

// ---- structured data records -------------------------------------------------------------

TEST(CgmSdr, BuildingRefusesAndClamps) {
  SdrRecord sdr;
  // Types the writer does not write, and negative counts, add nothing.
  for (int type : {6, 19, 22, 5, 13, 0}) EXPECT_EQ(SdrAddInts(&sdr, type, {1}), kErrCgmParamsExhausted) << type;
  std::vector<int32_t> none;
  EXPECT_EQ(SdrAddMember(&sdr, kSdrIF32, -1, none, {}, {}), kErrCgmParamsExhausted);
  // Fewer values than the count is refused rather than read past the end.
  EXPECT_EQ(SdrAddMember(&sdr, kSdrIF32, 3, std::vector<int32_t>{1, 2}, {}, {}), kErrCgmParamsExhausted);
  EXPECT_TRUE(sdr.members.empty());

  std::vector<int32_t> many(40000, 7);
  ASSERT_EQ(SdrAddMember(&sdr, kSdrIF16, 40000, many, {}, {}), kNoErr);
  EXPECT_EQ(sdr.members[0].count, 32000);
  EXPECT_EQ(sdr.members[0].ints.size(), 32000u);
  // Values are kept at the type's width, as a reader would get them back.
  ASSERT_EQ(SdrAddInts(&sdr, kSdrIF16, {70000, -2}), kNoErr);
  int16_t v[2];
  ASSERT_TRUE(SdrGetInt16s(sdr.members[1], 2, v));
  EXPECT_EQ(v[0], static_cast<int16_t>(70000));
  EXPECT_EQ(v[1], -2);

  ASSERT_EQ(SdrAddStrings(&sdr, {u"ab", u"", u"cde"}), kNoErr);
  std::vector<std::u16string> strings;
  ASSERT_TRUE(SdrGetStrings(sdr.members[2], 3, 3, &strings));
  EXPECT_EQ(strings, (std::vector<std::u16string>{u"ab", u"", u"cd"}));  // slots of 3 keep 2 characters
  EXPECT_FALSE(SdrGetStrings(sdr.members[2], 3, 2, &strings));          // count must match
  EXPECT_EQ(SdrStringListSize(std::vector<std::u16string>{u"ab", u"", u"cde"}), 6 + 2 + 8);

  std::u16string s;
  EXPECT_FALSE(SdrGetString(sdr.members[2], &s));  // three strings, not one
  int32_t i32[2];
  EXPECT_FALSE(SdrGetInt32s(sdr.members[1], 2, i32));  // IF16, not IF32
  EXPECT_TRUE(MatchAttributeShape(sdr, 3, kSdrIF16, 32000));
  EXPECT_FALSE(MatchAttributeShape(sdr, 2, kSdrIF16, 32000));
}

TEST(CgmSdr, ReaderCutsLongMembersAndRefusesUnknownTypes) {
  CgmSdr decoded;
  SdrMember big;
  big.type = kSdrR;
  big.count = 32001;
  big.reals.assign(32001, 1.5f);
  decoded.members.push_back(big);
  SdrMember colour;
  colour.type = 3;  // direct colour: not a type the structures carry
  colour.count = 1;
  colour.reals = {0, 0, 0, 0};
  decoded.members.push_back(colour);
  SdrRecord out;
  EXPECT_EQ(SdrFromDecoded(decoded, &out), kErrCgmParamsExhausted);
  ASSERT_EQ(out.members.size(), 1u);  // the member before the refused one stays
  EXPECT_EQ(out.members[0].count, 32000);
  EXPECT_EQ(out.members[0].reals.size(), 32000u);
}

// One record cut at every length, two ways: the element ends early while
// the record's length still claims every byte, and the record's own length
// is the cut one (so a member ends inside its values). The decoder must stop
// cleanly with 601 or read a shorter record; the object is always made.
TEST_F(CgmAps, EveryCutLengthOfOneRecordEndsCleanly) {
  SdrBytes sdr;
  sdr.sf({"dest", "title", "_replace"}).if32({1, 2}).r({1.5, -2.25}).vdc({1, 2, 3, 4}).ix(3).if16({7});
  const std::vector<uint8_t>& body = sdr.b.b;
  for (int claimFull = 0; claimFull < 2; claimFull++) {
    for (size_t cut = 0; cut <= body.size(); cut++) {
      CgmBytes params;
      params.str("linkuri").u8(static_cast<uint32_t>(claimFull ? body.size() : cut));
      params.b.insert(params.b.end(), body.begin(), body.begin() + static_cast<ptrdiff_t>(cut));
      ApsFile f;
      f.begin("obj1", "grobject").bin.elem(9, 1, params);
      f.body().polyline({0, 0, 10, 10}).end().finish();
      int faulty = -1;
      WindowRef w = Read(f, &faulty);
      const std::string where = "cut " + std::to_string(cut) + (claimFull ? " (full length claimed)" : "");
      EXPECT_TRUE(faulty == 0 || faulty == 1) << where;
      if (claimFull) {
        EXPECT_EQ(faulty, cut == body.size() ? 0 : 1) << where;
      }
      GrObjectHandle obj = ByInfoId(w, u"obj1");
      ASSERT_NE(obj, nullptr) << where;
      // The link needs its record to be exactly one SF×3 member or the whole record.
      const int links = CountObjectInfoLinks(OBJ_Info(obj));
      EXPECT_LE(links, 1) << where;
      if (claimFull) {
        EXPECT_EQ(links, 0) << where;  // never exactly one member: never a link
      }
      CloseDocumentWindow(w);
    }
  }
}

// A structure built on the writer side, emitted through a recording
// emitter and read back by the reader, keeps every member.
TEST(CgmApsWrite, RoundTripThroughTheRecordingEmitter) {
  ApsEntry e;
  e.id = u"sequences412";
  e.type = u"draviksequences";
  ASSERT_EQ(SdrAddStrings(AddWriterApsAttribute(&e, u"sequence"), {u"Blink", u"", u"\u00e9t\u00e9"}), kNoErr);
  SdrRecord* step = AddWriterApsAttribute(&e, u"step");
  ASSERT_EQ(SdrAddInts(step, kSdrIF16, {-5, 32767}), kNoErr);
  ASSERT_EQ(SdrAddInts(step, kSdrIF32, {-2147483647 - 1, 65280}), kNoErr);
  ASSERT_EQ(SdrAddInts(step, kSdrIX, {3}), kNoErr);
  ASSERT_EQ(SdrAddInts(step, kSdrUI8, {0, 255}), kNoErr);
  ASSERT_EQ(SdrAddReals(step, kSdrR, {1.5f, -2.25f, 0}), kNoErr);
  ASSERT_EQ(SdrAddReals(step, kSdrVDC, {10, -20}), kNoErr);
  // An attribute without a name is not written.
  ASSERT_EQ(SdrAddInts(AddWriterApsAttribute(&e, u""), kSdrIF16, {1}), kNoErr);
  std::vector<uint8_t> big(300, 'x');
  std::u16string longText(big.begin(), big.end());
  ASSERT_EQ(SdrAddStrings(AddWriterApsAttribute(&e, u"atom"), {longText}), kNoErr);

  struct Element {
    int cls, id;
    std::vector<uint8_t> params;
  };
  std::vector<Element> recorded;
  CgmApsEmitter emitter;
  emitter.context = &recorded;
  emitter.element = [](void* context, int cls, int id, const std::vector<uint8_t>& params) {
    static_cast<std::vector<Element>*>(context)->push_back({cls, id, params});
    return kNoErr;
  };
  ASSERT_EQ(EmitApsBegin(emitter, e), kNoErr);
  std::vector<std::pair<int, int>> kinds;
  for (const Element& el : recorded) kinds.emplace_back(el.cls, el.id);
  EXPECT_EQ(kinds, (std::vector<std::pair<int, int>>{{0, 21}, {9, 1}, {9, 1}, {9, 1}, {0, 22}}));

  CgmBin bin;
  bin.begin().version(4).picture();
  for (const Element& el : recorded) {
    CgmBytes p;
    p.b = el.params;
    bin.elem(el.cls, el.id, p);
  }
  bin.endPicture().end();
  CgmMemoryReader reader(bin.bytes);
  ASSERT_EQ(ReadCgmMetafile(reader.rec), kNoErr);
  EXPECT_EQ(reader.rec->faultyCount, 0);
  // The structure is still open (no END was written): its attributes as read.
  const ApsEntry* read = TopApsEntry(reader.rec);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->id, e.id);
  EXPECT_EQ(read->kind, kApsSequences);
  ASSERT_EQ(read->attributes.size(), 3u);
  const ApsAttribute* written[] = {&e.attributes[0], &e.attributes[1], &e.attributes[3]};
  for (size_t a = 0; a < 3; a++) {
    EXPECT_EQ(read->attributes[a].name, written[a]->name);
    const auto& got = read->attributes[a].value.members;
    const auto& want = written[a]->value.members;
    ASSERT_EQ(got.size(), want.size()) << a;
    for (size_t m = 0; m < got.size(); m++) {
      EXPECT_EQ(got[m].type, want[m].type) << a << "/" << m;
      EXPECT_EQ(got[m].count, want[m].count) << a << "/" << m;
      EXPECT_EQ(got[m].ints, want[m].ints) << a << "/" << m;
      EXPECT_EQ(got[m].reals, want[m].reals) << a << "/" << m;
      EXPECT_EQ(got[m].text, want[m].text) << a << "/" << m;
    }
  }
  ASSERT_EQ(EmitApsEnd(emitter), kNoErr);
  EXPECT_EQ(recorded.back().id, 23);

  // Values the precisions cannot carry are refused, not wrapped.
  SdrRecord wide;
  ASSERT_EQ(SdrAddReals(&wide, kSdrVDC, {40000}), kNoErr);
  std::vector<uint8_t> out;
  EXPECT_EQ(EncodeSdr(wide, CgmWriterPrecisions{}, &out), kErrCgmParamsExhausted);
}

// ---- classification ----------------------------------------------------------------------

TEST(CgmApsClassify, RulesInOrder) {
  struct Case {
    const char16_t* id;
    const char16_t* type;
    int32_t kind;
  } cases[] = {
      {u"", u"grobject", kApsNone},
      {u"x", u"", kApsNone},
      {u"qorvp12", u"grobject", kApsViewContext},  // the one rule that ignores case
      {u"QorVP1", u"grobject", kApsViewContext},
      {u"qorg5", u"grobject", kApsGrObject},       // QorG rule is case-sensitive; grobject catches it
      {u"QorG5", u"grnode", kApsGrObject},
      {u"QorO7", u"grobject", kApsOldObject},
      {u"QorStructure", u"grobject", kApsPreferences},
      {u"QorL1", u"grobject", kApsLayer},
      {u"anything", u"layer", kApsLayer},
      {u"QorT3", u"grobject", kApsThread},
      {u"QorCo2", u"grobject", kApsCallout},
      {u"g1", u"QRDG", kApsGrObject},
      {u"r1", u"QRDG", kApsOldGrid},
      {u"o1", u"QRDOBJ", kApsOldLinkedObject},
      {u"w1", u"QRDGEW", kApsThread},
      {u"L", u"QRDLAYER", kApsOldLayer},
      {u"h1", u"QRDH", kApsOldHotspot},
      {u"v1", u"QRDV", kApsOldViewport},
      {u"PREFERENCES", u"QRDPR", kApsOldPrefs},
      {u"HOTSPOTTABLE", u"QRDHT", kApsOldHotspotTable},
      {u"sequences412", u"draviksequences", kApsSequences},
      {u"xsequences", u"draviksequences", kApsGrObject},  // must begin with it
      {u"p1", u"para", kApsGrObject},
      {u"p1", u"QRDP", kApsOldPen},
      {u"x1", u"QRDP", kApsGrObject},
  };
  for (const Case& c : cases) {
    ApsEntry e;
    e.id = c.id;
    e.type = c.type;
    EXPECT_EQ(ResolveApsTypeCode(e), c.kind) << U8(c.id) << " " << U8(c.type);
  }
}

// ---- WebCGM content into documents ---------------------------------------------------------

// A sequences structure hands its list to the structure around it, whose
// object takes it; at the top level the list is freed. The animation side
// is a recording double here.
struct SequenceCalls {
  std::vector<std::u16string> read;  // attribute names of each read
  std::vector<GrObjectHandle> attached;
  int disposed = 0;
};
SequenceCalls* gSequences = nullptr;

int ReadSequencesDouble(const ApsAttribute* attributes, size_t count, Handle* list) {
  std::u16string names;
  for (size_t i = 0; i < count; ++i) names += (i ? u"," : u"") + attributes[i].name;
  gSequences->read.push_back(names);
  return SL_NewHandle(4, list, true);
}
int AttachSequencesDouble(Handle list, GrObjectHandle obj) {
  gSequences->attached.push_back(obj);
  SL_DisposeHandle(list);  // the double keeps nothing
  return kNoErr;
}
void DisposeSequencesDouble(Handle list) {
  ++gSequences->disposed;
  SL_DisposeHandle(list);
}

TEST_F(CgmAps, SequencesGoToTheEnclosingObject) {
  SequenceCalls calls;
  gSequences = &calls;
  CgmSequenceSeam seam{ReadSequencesDouble, AttachSequencesDouble, DisposeSequencesDouble};
  CGM_SetSequenceSeam(&seam);
  SdrBytes sequence, step;
  sequence.sf({"swing"}).r({0.5}).if32({1, 0});
  step.sf({"s"}).r({2});
  ApsFile f;
  f.begin("obj1", "grobject").body();
  f.begin("sequences1", "draviksequences").attr("sequence", sequence).attr("step", step).body().end();
  f.polyline({0, 0, 10, 10}).end();
  f.begin("sequences2", "draviksequences").attr("sequence", sequence).body().end();
  f.begin("sequences3", "draviksequences").body().end();
  f.finish();
  WindowRef w = Read(f);
  ASSERT_EQ(calls.read, (std::vector<std::u16string>{u"sequence,step", u"sequence"}));
  ASSERT_EQ(calls.attached.size(), 1u);
  EXPECT_EQ(calls.attached[0], ByInfoId(w, u"obj1"));
  EXPECT_EQ(calls.disposed, 1);  // the top-level list
  CloseDocumentWindow(w);
  CGM_SetSequenceSeam(nullptr);
  gSequences = nullptr;
}

TEST_F(CgmAps, WebCgmObjectsLinksAndAttributes) {
  ApsFile f;
  f.begin("wire1", "grobject")
      .attr("name", SdrBytes().sf({"Wire"}))
      .attr("screentip", SdrBytes().sf({"A wire"}))
      .attr("linkuri", SdrBytes().sf({"other.cgm#id(a)", "title", "_blank"}))
      .attr("content", SdrBytes().sf({"copper"}))
      .attr("weight", SdrBytes().if32({42}))
      .attr("bytes", SdrBytes().if16({1}))  // a shape the information does not hold
      .attr("viewcontext", SdrBytes().vdc({0, 0, 10, 20}))
      .body()
      .polyline({0, 0, 10, 20})
      .begin("para1", "para").attr("name", SdrBytes().sf({"Para"})).body().polyline({30, 30, 40, 40}).end()
      .end();
  f.begin("empty", "grobject").attr("name", SdrBytes().sf({"nothing"})).body().end();
  f.finish();
  WindowRef w = Read(f);

  GrObjectHandle wire = ByInfoId(w, u"wire1");
  ASSERT_NE(wire, nullptr);
  // Two objects collected: a group holds them; the inner para kept its own information.
  EXPECT_EQ(OBJ_Type(wire), GROBJ_GROUP);
  EXPECT_EQ(InfoLine(wire),
            "id=wire1 type=grobject name=Wire tip=A wire flags=1 vc=2:0,0,10,20 "
            "linkuri=encoded:other.cgm#id(a) content=copper weight=42");
  GrObjectHandle para = ByInfoId(w, u"para1");
  ASSERT_NE(para, nullptr);
  EXPECT_EQ(OBJ_Header(para)->parent, wire);
  EXPECT_EQ(OBJ_Type(para), GROBJ_POLYLINE);  // one object without information gets it directly
  EXPECT_EQ(InfoLine(para), "id=para1 type=para name=Para flags=0");
  ASSERT_EQ(recorded_.links.size(), 1u);
  EXPECT_EQ(recorded_.links[0].second, u"_blank");
  // A structure with nothing to draw and no region or view context makes nothing.
  EXPECT_EQ(ByInfoId(w, u"empty"), nullptr);
  EXPECT_NE(DOC_DumpDocument(GetDocumentRecord(w)).find("info=\"Wire\""), std::string::npos);
}

TEST_F(CgmAps, RegionsBecomeHotspotsAndOutlines) {
  ApsFile f;
  // A drawn object with an ellipse and a polygon region, then a bad pair.
  f.begin("e1", "grobject")
      .attr("region", SdrBytes().ix(2).vdc({50, 50, 60, 50, 50, 55}).ix(3).vdc({0, 0, 10, 0, 10, 10}).ix(3).vdc({1, 2, 3}))
      .body().polyline({0, 0, 5, 5}).end();
  // Only a rectangle region, no drawing: one invisible rectangle.
  f.begin("r1", "grobject").attr("region", SdrBytes().ix(1).vdc({20, 10, 0, 0})).body().end();
  // Three shapes and no drawing: a group of three outlines.
  f.begin("g3", "grobject")
      .attr("region", SdrBytes().ix(1).vdc({0, 0, 1, 1}).ix(4).vdc({0, 0, 1, 0, 2, 0, 3, 3}).ix(2).vdc({0, 0, 2, 0, 0, 1}))
      .body().end();
  // A polybezier of 6 points is no shape; nothing is made.
  f.begin("b6", "grobject").attr("region", SdrBytes().ix(4).vdc({0, 0, 1, 0, 2, 0, 3, 3, 4, 4, 5, 5})).body().end();
  f.finish();
  WindowRef w = Read(f);

  GrObjectHandle e1 = ByInfoId(w, u"e1");
  ASSERT_NE(e1, nullptr);
  EXPECT_EQ(InfoLine(e1), "id=e1 type=grobject flags=1 region=4/13,3/3");
  // The ellipse's points: first point on the major axis, closed.
  int32_t kind = 0, count = 0;
  const FloatPoint* pts = nullptr;
  ASSERT_TRUE(GetRegionShape(INFO_Header(OBJ_Info(e1))->region, 0, &kind, &count, &pts));
  EXPECT_NEAR(pts[0].x, 60, 1e-4);
  EXPECT_NEAR(pts[0].y, 50, 1e-4);
  EXPECT_NEAR(pts[12].x, pts[0].x, 1e-4);
  EXPECT_NEAR(pts[3].y, 55, 1e-4);

  GrObjectHandle r1 = ByInfoId(w, u"r1");
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(OBJ_Type(r1), GROBJ_RECTANGLE);
  EXPECT_EQ(InfoLine(r1), "id=r1 type=grobject flags=1 region=1/2");
  for (int k = 0; k < 4; k++) EXPECT_EQ(OBJ_SegStyle(r1, k).pen, kNoKey);
  EXPECT_EQ(OBJ_Bounds(r1).minX, 0);
  EXPECT_EQ(OBJ_Bounds(r1).maxX, 20);

  GrObjectHandle g3 = ByInfoId(w, u"g3");
  ASSERT_NE(g3, nullptr);
  EXPECT_EQ(OBJ_Type(g3), GROBJ_GROUP);
  std::vector<int> types;
  for (GrObjectHandle c = OBJ_FirstChild(g3); c; c = OBJ_Header(c)->next) types.push_back(OBJ_Type(c));
  EXPECT_EQ(types, (std::vector<int>{GROBJ_ELLIPSE, GROBJ_BEZIER, GROBJ_RECTANGLE}));  // last pair first
  EXPECT_EQ(InfoLine(g3), "id=g3 type=grobject flags=1 region=1/2,4/4,4/13");
  EXPECT_EQ(ByInfoId(w, u"b6"), nullptr);
}

TEST_F(CgmAps, LayersAndViewContexts) {
  ApsFile f;
  f.begin("L1", "layer")
      .attr("layername", SdrBytes().sf({"Wiring"}))
      .attr("layerdesc", SdrBytes().sf({"all wires"}))
      .body().polyline({0, 0, 1, 1}).end();
  // A hidden layer: only exportable.
  f.begin("QorL9", "grobject").attr("name", SdrBytes().sf({"Ghost"})).attr("info", SdrBytes().if32({0, 0, 0, 32})).body().end();
  // Our writer's layer with colour and states: red, make active + exportable.
  f.begin("QorL2", "grobject")
      .attr("name", SdrBytes().sf({"Red"}))
      .attr("info", SdrBytes().if32({65280, 0, 0, 34}))
      .body().polyline({5, 5, 6, 6}).end();
  // Not a layer structure: a fourth attribute.
  f.begin("L3", "layer")
      .attr("layername", SdrBytes().sf({"Never"}))
      .attr("visibility", SdrBytes().sf({"on"}))
      .body().end();
  f.begin("QorVP1", "grobject")
      .attr("name", SdrBytes().sf({"Detail"}))
      .attr("viewcontext", SdrBytes().vdc({10, 40, 0, 20}))
      .attr("qorlayer", SdrBytes().sf({"Wiring"}).if32({4}).sf({"Red"}).if32({0}).sf({"odd"}))
      .body().end();
  f.begin("vc", "grobject")
      .attr("viewcontext", SdrBytes().vdc({0, 0, 5, 5}))
      .attr("name", SdrBytes().sf({"Zoom"}))
      .body().end();
  f.finish();
  WindowRef w = Read(f);
  DocumentRecord* doc = GetDocumentRecord(w);
  GrObjectHandle first = OBJ_DocState(doc)->drawing;

  GrObjectHandle wiring = FindLayerByName(first, u"Wiring");
  ASSERT_NE(wiring, nullptr);
  EXPECT_EQ(InfoLine(wiring), "id=L1 type=layer name=Wiring flags=0 layerdesc=all wires");
  ASSERT_NE(OBJ_FirstChild(wiring), nullptr);  // the structure's line went onto it
  GrObjectHandle red = FindLayerByName(first, u"Red");
  ASSERT_NE(red, nullptr);
  const auto* l = OBJ_Rec<GrLayerObject>(red);
  EXPECT_EQ(l->color[0], 255);
  EXPECT_EQ(l->color[1], 0);
  EXPECT_EQ(l->printable, 0);
  EXPECT_EQ(l->exportable, 1);
  EXPECT_EQ(l->active, 1);  // made active when the metafile ended (which also shows it)
  GrObjectHandle ghost = FindLayerByName(first, u"Ghost");
  ASSERT_NE(ghost, nullptr);
  const auto* g = OBJ_Rec<GrLayerObject>(ghost);
  EXPECT_EQ(g->visible, 0);
  EXPECT_EQ(g->printable, 0);
  EXPECT_EQ(g->exportable, 1);
  EXPECT_EQ(g->active, 0);
  EXPECT_NE(OBJ_FirstChild(red), nullptr);
  EXPECT_EQ(FindLayerByName(first, u"Never"), nullptr);

  ASSERT_EQ(recorded_.viewPorts.size(), 1u);
  const ViewContextRecord& vp = recorded_.viewPorts[0];
  EXPECT_EQ(vp.keyName, u"Detail");
  EXPECT_TRUE(vp.name.empty());
  EXPECT_EQ(vp.rect.minX, 0);
  EXPECT_EQ(vp.rect.minY, 20);
  EXPECT_EQ(vp.rect.maxX, 10);
  EXPECT_EQ(vp.rect.maxY, 40);
  ASSERT_EQ(vp.layers.size(), 2u);  // the odd last member is ignored
  EXPECT_EQ(vp.layers[1].name, u"Red");

  // A view context and a name alone: an invisible rectangle carrying it.
  GrObjectHandle zoom = ByInfoId(w, u"vc");
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(OBJ_Type(zoom), GROBJ_RECTANGLE);
  EXPECT_EQ(InfoLine(zoom), "id=vc type=grobject name=Zoom flags=268435456 vc=1:0,0,5,5");
}

TEST_F(CgmAps, OwnWriterNodesAndTheOneReleaseWithExchangedViewRectangles) {
  ApsFile f;
  f.begin("QorG12", "grobject").body().polyline({0, 0, 1, 1}).end();
  f.begin("v", "grobject").attr("viewcontext", SdrBytes().vdc({1, 2, 3, 4})).body().end();
  f.finish();
  WindowRef w = Read(f, nullptr, true, 500);
  GrObjectHandle node = ByInfoId(w, u"QorG12");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(InfoLine(node), "id=QorG12 type=grnode flags=0");
  GrObjectHandle v = ByInfoId(w, u"v");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(InfoLine(v), "id=v type=grobject flags=268435456 vc=1:2,1,4,3");
}

TEST_F(CgmAps, StrayElementsAreIgnoredAndOpenStructuresFreed) {
  ApsFile f;
  // Attributes and ends without an open structure are ignored; a structure
  // left open at the end of the file is freed with the reader.
  f.attr("name", SdrBytes().sf({"x"})).end();
  f.begin("outer", "grobject").body().polyline({0, 0, 1, 1});
  f.finish();
  int faulty = -1;
  WindowRef w = Read(f, &faulty);
  EXPECT_EQ(faulty, 0);
  EXPECT_EQ(ByInfoId(w, u"outer"), nullptr);
}

// ---- threads ----------------------------------------------------------------------------

TEST_F(CgmAps, ThreadsFromTheirDescription) {
  struct Case {
    std::initializer_list<double> reals;
    int type;
    float length, pitch;
  } cases[] = {
      {{10, 20, 0, 5, 30, 45, 12, 2}, 6, 12, 2},
      {{10, 20, 0, 5, 30, 45, -5, 2}, 6, -1, 2},   // a negative length takes the default
      {{10, 20, 0, 5, 30, 45, 0, -3}, 6, 0, -1},   // 0 stays, a negative pitch is the default
      {{10, 20, 0, 5, 30, 45, 99, 99, 0, 8, 1.5, 0, 0, 0, 0, 0, 0}, 6, 8, 1.5},  // 17 values
      {{10, 20, 0, 5, 30, 45, -4, 1}, 7, -4, 1},   // a half thread keeps a negative length
  };
  for (const Case& c : cases) {
    ApsFile f;
    f.begin("QorT1", "grobject")
        .attr("info", SdrBytes().if16({c.type}).r(c.reals).if16({3, 4}))
        .body()
        .ellipse(10, 20, 15, 20, 10, 22)  // skipped: the thread comes from its description
        .polyline({0, 0, 5, 5})
        .end();
    f.finish();
    WindowRef w = Read(f);
    GrObjectHandle layerOrFirst = GetDocFirstObject(GetDocumentRecord(w));
    std::vector<GrObjectHandle> threads;
    std::function<void(GrObjectHandle)> walk = [&](GrObjectHandle o) {
      for (; o; o = OBJ_Header(o)->next) {
        EXPECT_NE(OBJ_Type(o), GROBJ_POLYLINE);
        EXPECT_NE(OBJ_Type(o), GROBJ_ELLIPSE);
        if (OBJ_Type(o) == c.type) threads.push_back(o);
        walk(OBJ_FirstChild(o));
      }
    };
    walk(layerOrFirst);
    ASSERT_EQ(threads.size(), 1u);
    GrObjectHandle t = threads[0];
    const auto* e = OBJ_Rec<GrEllipseObject>(t);
    EXPECT_FLOAT_EQ(e->centre.x, 10);
    EXPECT_FLOAT_EQ(e->radius, 5);
    const void* tail = GetObjectPointAddress(t, OBJ_PointCount(t));
    const float length = c.type == 6 ? static_cast<const GrThreadTail*>(tail)->length
                                     : static_cast<const GrHalfThreadTail*>(tail)->length;
    const float pitch = c.type == 6 ? static_cast<const GrThreadTail*>(tail)->pitch
                                    : static_cast<const GrHalfThreadTail*>(tail)->pitch;
    EXPECT_FLOAT_EQ(length, c.length);
    EXPECT_FLOAT_EQ(pitch, c.pitch);
    // Pens by half: type 6 pen A below 180 degrees, type 7 the other way round.
    for (int32_t i = 0; i < OBJ_PointCount(t); i++) {
      const ArcSegment s = OBJ_ArcAt(t, i);
      const int32_t low = c.type == 6 ? 3 : 4, high = c.type == 6 ? 4 : 3;
      EXPECT_EQ(s.style.pen, s.startAngle < 180 ? low : high);
    }
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmAps, ThreadsWithoutDescriptionKeepTheirPrimitives) {
  ApsFile f;
  // A description of the wrong shape: the primitives are kept; a rectangle
  // among them fits no thread pattern, so they stay as a group.
  f.begin("QorT9", "grobject")
      .attr("info", SdrBytes().if16({6}).r({1, 2, 3}).if16({3, 4}))
      .body()
      .polyline({0, 0, 5, 5})
      .bin.elem(4, 11, CgmBytes().i16(0).i16(0).i16(4).i16(4));
  f.end().finish();
  WindowRef w = Read(f);
  std::vector<int> types;
  std::function<void(GrObjectHandle, int)> walk = [&](GrObjectHandle o, int depth) {
    for (; o; o = OBJ_Header(o)->next) {
      if (OBJ_Type(o) != GROBJ_LAYER) types.push_back(OBJ_Type(o) * 10 + depth);
      walk(OBJ_FirstChild(o), OBJ_Type(o) == GROBJ_LAYER ? depth : depth + 1);
    }
  };
  walk(GetDocFirstObject(GetDocumentRecord(w)), 0);
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<int>{GROBJ_POLYLINE * 10 + 1, GROBJ_RECTANGLE * 10 + 1, GROBJ_GROUP * 10}));
}

// ---- old link records -------------------------------------------------------------------

TEST(CgmOldLinks, RecordsFromRegions) {
  std::vector<FloatPoint> out;
  EXPECT_EQ(OldLinkRecordFromRegion(3, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, &out), kNoErr);
  EXPECT_EQ(out.size(), 10u);
  EXPECT_EQ(OldLinkRecordFromRegion(1, {{0, 0}, {2, 1}}, &out), kNoErr);
  ASSERT_EQ(out.size(), 13u);
  EXPECT_FLOAT_EQ(out[3].x, 2);
  EXPECT_FLOAT_EQ(out[6].y, 1);
  EXPECT_EQ(OldLinkRecordFromRegion(2, {{0, 0}, {2, 0}, {0, 1}}, &out), kNoErr);
  EXPECT_EQ(out.size(), 13u);
  EXPECT_EQ(OldLinkRecordFromRegion(4, {{0, 0}, {1, 0}, {2, 0}, {3, 3}}, &out), kNoErr);
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(OldLinkRecordFromRegion(4, {{0, 0}, {1, 0}, {2, 0}, {3, 3}, {4, 4}}, &out), kErrBadFile);
  EXPECT_EQ(OldLinkRecordFromRegion(3, {{0, 0}, {1, 0}, {1, 1}}, &out), kErrBadFile);
  EXPECT_EQ(OldLinkRecordFromRegion(5, {{0, 0}, {1, 0}}, &out), kErrBadFile);
}

TEST_F(CgmAps, OldObjectsTakeNameIdDataAndLink) {
  ApsFile f;
  f.begin("QorO1", "grobject")
      .attr("name", SdrBytes().sf({"Valve"}))
      .attr("info", SdrBytes().if32({77}))
      .attr("data", SdrBytes().sf({"part 12"}))
      .attr("vport", SdrBytes().sf({"view1"}).sf({"file.qor"}))
      .attr("region", SdrBytes().ix(3).vdc({0, 0, 4, 0, 4, 4, 0, 4}))
      .body().polyline({0, 0, 4, 4}).end();
  // "vport" without "region": the checks fail, only the automatic id stays.
  f.begin("QorO2", "grobject")
      .attr("name", SdrBytes().sf({"Pipe"}))
      .attr("vport", SdrBytes().sf({"v"}).sf({"f"}))
      .body().polyline({5, 5, 6, 6}).end();
  f.finish();
  // The link to a view port of another file is encoded by the link module.
  static std::vector<std::u16string> encoded;
  encoded.clear();
  DocViewPortLinkProc previous = DOC_SetViewPortLinkProc([](const char16_t* file, const char16_t* viewPort, Handle* out) {
    encoded.push_back(std::u16string(file) + u"#" + viewPort);
    return SL_NewHandleFromBytes(2, out, u"");
  });
  WindowRef w = Read(f);
  DOC_SetViewPortLinkProc(previous);
  EXPECT_EQ(encoded, (std::vector<std::u16string>{u"file.qor#qorvp_view1"}));
  GrObjectHandle valve = ByInfoId(w, u"77");
  ASSERT_NE(valve, nullptr);
  const std::string line = InfoLine(valve);
  EXPECT_EQ(line.rfind("id=77 type=grobject name=Valve flags=1", 0), 0u) << line;
  EXPECT_NE(line.find("$datastring=part 12"), std::string::npos) << line;
  EXPECT_EQ(CountObjectInfoLinks(OBJ_Info(valve)), 1);
  // The pipe kept its automatic id and nothing else.
  bool pipeNamed = false;
  for (GrObjectHandle o : WithInfo(w)) pipeNamed |= InfoLine(o).find("Pipe") != std::string::npos;
  EXPECT_FALSE(pipeNamed);
}

// ---- clean-up of our writer's metafiles -------------------------------------------------

GrObjectHandle Rect(float x1, float y1, float x2, float y2, bool filled) {
  FloatPoint3D corners[4] = {{x1, y1, 0}, {x2, y1, 0}, {x2, y2, 0}, {x1, y2, 0}};
  GrObjectHandle r = NewRectangleObject(corners, 1, kNoKey);
  for (int k = 0; k < 4; k++) {
    SegmentStyle s = OBJ_SegStyle(r, k);
    s.pen = filled ? kNoKey : 1;
    OBJ_SetSegStyle(r, k, s);
  }
  if (filled) {
    ColorSpec red = {{1, 0, 0, 0}, -4, 1};
    FillSpec fill;
    InitFillSpec(&fill);
    SetFillSpecSolid(&fill, &red);
    SetObjectFillSpec(r, &fill);
  }
  return r;
}

TEST(CgmCleanUp, FillTwinsMergeOnlyWhenTheyCoincide) {
  CgmReaderRecord* rec = nullptr;
  ASSERT_EQ(NewCgmReader(kCgmEncodingBinary, &rec), kNoErr);
  struct Case {
    float corner;  // the filled copy's last corner
    bool merged;
  } cases[] = {{10, true}, {10.005f, true}, {10.02f, false}};
  for (const Case& c : cases) {
    GrObjectHandle list = nullptr;
    // The outline comes first, its pen-less filled copy next.
    AppendObjects(&list, Rect(0, 0, 10, 10, false), nullptr, false);
    AppendObjects(&list, Rect(0, 0, c.corner, 10, true), nullptr, false);
    MergeObjectPairs(rec, &list);
    int count = 0;
    for (GrObjectHandle o = list; o; o = OBJ_Header(o)->next) count++;
    EXPECT_EQ(count, c.merged ? 1 : 2) << c.corner;
    EXPECT_EQ(GetObjectFillKind(list), c.merged ? kFillSolid : kFillNone) << c.corner;
    EXPECT_EQ(OBJ_SegStyle(list, 0).pen, 1);
    DeleteObjectList(&list, false, false, false);
  }
  // A filled twin that has a pen is a shape of its own.
  GrObjectHandle list = nullptr;
  AppendObjects(&list, Rect(0, 0, 10, 10, false), nullptr, false);
  GrObjectHandle second = Rect(0, 0, 10, 10, true);
  OBJ_SetSegStyle(second, 2, SegmentStyle{2, 1, kNoKey});
  AppendObjects(&list, second, nullptr, false);
  MergeObjectPairs(rec, &list);
  EXPECT_NE(OBJ_Header(list)->next, nullptr);
  DeleteObjectList(&list, false, false, false);
  DisposeCgmReader(rec);
}

// The raster of an interpolated interior comes as a pen-less closed path
// after the outline; it becomes the outline's own fill raster when the path
// runs along the outline (either way round).
TEST(CgmCleanUp, RasterTwinsGiveTheOutlineTheirRaster) {
  CgmReaderRecord* rec = nullptr;
  ASSERT_EQ(NewCgmReader(kCgmEncodingBinary, &rec), kNoErr);
  struct Case {
    float corner;  // the raster path's last corner
    bool reversed;
    bool merged;
  } cases[] = {{10, false, true}, {10, true, true}, {10.02f, false, false}};
  for (const Case& c : cases) {
    GrObjectHandle outline = Rect(0, 0, 10, 10, false);
    GrObjectHandle shape = Rect(0, 0, c.corner, 10, false);
    GrObjectHandle path = nullptr;
    ASSERT_EQ(ConvertObjectToBezier(nullptr, shape, &path), kNoErr);
    DeleteObject(&shape, nullptr, false);
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(CloseBezierPath(path), kNoErr);
    if (c.reversed) ReverseBezierPath(path);
    for (int32_t i = 0; i < OBJ_PointCount(path); i++)
      static_cast<BezierNode*>(GetObjectPoints(path))[i].style.pen = kNoKey;
    FloatPoint3D at = {0, 10, 0};
    FloatBounds box = {0, 0, 10, 10};
    GrObjectHandle raster = NewRasterObject(&at, &box, 2, 2, 50, 200, 200);
    ASSERT_NE(raster, nullptr);
    AddChildren(path, raster, true);
    OBJ_Header(path)->subObjects = 1;
    GrObjectHandle list = nullptr;
    AppendObjects(&list, outline, nullptr, false);
    AppendObjects(&list, path, nullptr, false);
    MergeObjectPairs(rec, &list);
    EXPECT_EQ(OBJ_Header(list)->next == nullptr, c.merged) << c.corner << " " << c.reversed;
    EXPECT_EQ(OBJ_FirstChild(outline) == raster, c.merged);
    EXPECT_EQ(OBJ_Header(outline)->subObjects != 0, c.merged);
    DeleteObjectList(&list, false, false, false);
  }
  DisposeCgmReader(rec);
}

// Our writer draws a shape under an interpolated interior as a pen-less
// figure holding the gradient, then the outline on top; importing the
// metafile gives one outlined shape filled by the raster. Another writer's
// metafile stays as drawn.
TEST_F(CgmAps, ImportedRasterTwinsOfOurWriterMerge) {
  for (bool own : {true, false}) {
    CgmBin bin;
    bin.begin().version(4).description(own ? "QorDraw" : "other").elem(0, 3, CgmBytes().str("p"))
        .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
        .elem(2, 2, CgmBytes().i16(1))
        .elem(0, 4)
        .elem(5, 30, CgmBytes().i16(0))
        .elem(5, 31, CgmBytes().i16(10).i16(5));
    CgmBytes gradient;
    gradient.i16(1).i16(10).i16(0).i16(1).fixed(1.0).u8(255).u8(0).u8(0).u8(0).u8(0).u8(255);
    bin.elem(5, 43, gradient).elem(5, 22, CgmBytes().i16(6)).elem(0, 8);
    // Straight cubics with their controls at their ends, as conversions make them.
    CgmBytes pieces;
    pieces.i16(2).i16(0).i16(0);
    const int corners[4][2] = {{20, 0}, {20, 10}, {0, 10}, {0, 0}};
    int x = 0, y = 0;
    for (const auto& c : corners) {
      pieces.i16(x).i16(y).i16(c[0]).i16(c[1]).i16(c[0]).i16(c[1]);
      x = c[0];
      y = c[1];
    }
    bin.elem(4, 26, pieces).elem(0, 9);
    bin.elem(5, 30, CgmBytes().i16(1)).elem(5, 22, CgmBytes().i16(0));
    bin.elem(4, 11, CgmBytes().i16(0).i16(0).i16(20).i16(10)).endPicture().end();
    const std::string path = Path("twins.cgm");
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bin.bytes.data()), static_cast<std::streamsize>(bin.bytes.size()));
    }
    WindowRef w = Open();
    ASSERT_EQ(ImportCgmFile(GetDocumentRecord(w), OS_PathFromUtf8(path.c_str()).c_str(), nullptr, nullptr), kNoErr);
    std::vector<GrObjectHandle> shapes;
    for (GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(w)); o; o = NextInTree(o))
      if (OBJ_Type(o) == GROBJ_RECTANGLE || OBJ_Type(o) == GROBJ_BEZIER) shapes.push_back(o);
    ASSERT_EQ(shapes.size(), own ? 1u : 2u) << ObjDumpTree(GetDocFirstObject(GetDocumentRecord(w)));
    GrObjectHandle raster = OBJ_FirstChild(shapes.back());
    EXPECT_EQ(OBJ_Type(shapes[0]), GROBJ_RECTANGLE);  // the newest, on top
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(OBJ_Type(raster), GROBJ_RASTER);
    EXPECT_NE(OBJ_Header(shapes.back())->subObjects, 0);
  }
}

TEST(CgmCleanUp, SingleChildGroupsWithoutInformationAreUnwrapped) {
  CgmReaderRecord* rec = nullptr;
  ASSERT_EQ(NewCgmReader(kCgmEncodingBinary, &rec), kNoErr);
  FloatPoint3D a = {0, 0, 0}, b = {1, 1, 0};
  SegmentStyle st = {1, 1, kNoKey};
  GrObjectHandle plain = NewGroupObject();
  GrObjectHandle line1 = NewLineObject(&a, &b, &st);
  AddChildren(plain, line1, false);
  GrObjectHandle named = NewGroupObject();
  AddChildren(named, NewLineObject(&a, &b, &st), false);
  Handle info = nullptr;
  ASSERT_EQ(NewObjectInfoWithAutoId(&info, 1), kNoErr);
  OBJ_SetInfo(named, info);
  GrObjectHandle outer = NewGroupObject();  // a group holding a group holding one line
  GrObjectHandle inner = NewGroupObject();
  GrObjectHandle line3 = NewLineObject(&a, &b, &st);
  AddChildren(inner, line3, false);
  AddChildren(outer, inner, false);
  GrObjectHandle list = nullptr;
  for (GrObjectHandle o : {plain, named, outer}) AppendObjects(&list, o, nullptr, false);
  UnwrapSingleChildGroups(rec, &list);
  std::vector<GrObjectHandle> got;
  for (GrObjectHandle o = list; o; o = OBJ_Header(o)->next) got.push_back(o);
  EXPECT_EQ(got, (std::vector<GrObjectHandle>{line1, named, line3}));
  EXPECT_EQ(OBJ_Header(line3)->parent, nullptr);
  DeleteObjectList(&list, false, false, false);
  DisposeCgmReader(rec);
}

// ---- standard names ------------------------------------------------------------------------

TEST(CgmNameMatch, FiveLanguages) {
  struct Case {
    StdNameTable table;
    int32_t key;
    const char16_t* own;
    std::u16string name;
    bool match;
  } cases[] = {
      {StdNameTable::kPen, 3, u"Thin", u"Dünn", true},
      {StdNameTable::kPen, 3, u"Renamed", u"Dünn", true},   // by key, whatever its own name
      {StdNameTable::kPen, 5, u"Mine", u"Dünn", false},     // keys without a row match by name only
      {StdNameTable::kPen, 5, u"Mine", u"Mine", true},
      {StdNameTable::kLineStyle, 2, u"Dashed", Cp1252Reading("\x94\x6A\x90\xFC"), true},
      {StdNameTable::kLineStyle, 11, u"Stitch line", Cp1252Reading("\x94\x6A\x90\xFC"), true},
      {StdNameTable::kLineStyle, 9, u"End dot", Cp1252Reading("\x8D\xC5\x8F\x49\x93\x5F"), true},
      {StdNameTable::kLineStyle, 4, u"Dotted", u"Pointillés", true},
      {StdNameTable::kLineStyle, 4, u"Dotted", u"dotted", false},  // with case
      {StdNameTable::kShadow, 1, u"Autom. Long", u"Autom. Lunga", true},
      {StdNameTable::kColor, 1, u"White", u"Weiß", true},
      {StdNameTable::kColor, 3, u"50% Gray", u"50% Gray", true},
      {StdNameTable::kColor, 3, u"50% Gray", u"50% Grau", false},
      {StdNameTable::kView, 2, u"Plane view", u"Vue à plat", true},
      {StdNameTable::kCalloutStyle, 1, u"Normal", u"Normale", true},
      {StdNameTable::kTextFormat, 1, u"Normal", Cp1252Reading("\x95\x57\x8F\x80"), true},
      {StdNameTable::kLayer, 2, u"Background", u"Velina\"", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsStandardEntryName(c.table, c.key, c.own, c.name), c.match) << U8(c.name) << " key " << c.key;
  // The undefined Windows-1252 bytes keep their code points; defined ones map.
  EXPECT_EQ(Cp1252Reading("\x81\x8D\x8F\x90\x9D\x80\x41"), std::u16string(u"\u0081\u008D\u008F\u0090\u009D\u20AC\u0041"));
  EXPECT_EQ(StandardName(StdNameTable::kLineStyle, 9, 2), StandardName(StdNameTable::kLineStyle, 9, 4));
  EXPECT_TRUE(StandardName(StdNameTable::kPen, 9, 1).empty());
}

TEST_F(CgmAps, StandardLayersMatchAcrossLanguages) {
  WindowRef w = Open();
  DocumentRecord* doc = GetDocumentRecord(w);
  ASSERT_TRUE(AddDefaultLayers(doc));
  GrObjectHandle first = OBJ_DocState(doc)->drawing;
  GrObjectHandle background = GetBackgroundLayer(doc);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(IsStandardLayerName(first, u"Hintergrund"), background);
  EXPECT_EQ(IsStandardLayerName(first, u"Arrière-plan"), background);
  EXPECT_EQ(IsStandardLayerName(first, u"background"), nullptr);
  EXPECT_EQ(IsStandardLayerName(first, u"Standardebene"), GetStandardLayer(doc));
}

}  // namespace

}  // namespace aps_test
