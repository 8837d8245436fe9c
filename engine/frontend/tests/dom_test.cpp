// The WebCGM DOM methods over the channel of the real engine, on the
// scripted-methods drawing (two layers of application structures, a group
// of two, a link): the metafile, node names and types, children and lists,
// attributes, a removal read back, and the answers for bad arguments.
#include <algorithm>

#include "engine/frontend/tests/scriptengine.h"

namespace dom_test {
namespace {

using Strings = std::vector<std::u16string>;

// Decodes a string list reply: i32 count, then per string an i32 length
// and its units.
Strings DecodeList(const std::vector<uint8_t>& bytes) {
  Strings out;
  // A reply too short to hold even the count word decodes to an empty list, the same as a count of
  // 0.
  if (bytes.size() < 4) return out;
  const int32_t count = ENG_GetI32(bytes.data());
  size_t at = 4;
  // The count alone is not relied on: the loop also ends when no length word is left, so a reply
  // cut short yields fewer strings than announced and the comparison in the test fails instead of
  // reading past the end.
  for (int32_t i = 0; i < count && at + 4 <= bytes.size(); ++i) {
    const auto n = static_cast<size_t>(ENG_GetI32(bytes.data() + at));
    at += 4;
    std::u16string s;
    // Lengths are in UTF-16 units, so each step moves two bytes. A list holding only "nut" takes 4
    // + 4 + 3 * 2 = 14 bytes. The bound on the bytes also stops a negative length, which the cast
    // above turns into a huge one.
    for (size_t k = 0; k < n && at + 2 <= bytes.size(); ++k, at += 2) s.push_back(ENG_GetU16(bytes.data() + at));
    out.push_back(s);
  }
  return out;
}

// Every test opens objects.cgm afresh and closes it again, so that a removal or a companion file
// in one test does not go through the document handle of another. The helpers differ in how they
// show failure: Text gives the result in angle brackets, Int gives INT32_MIN and List gives an
// empty list.
class DomMethods : public ScriptEngineTest {
 protected:
  void SetUp() override {
    doc_ = Open(Fixture("objects.cgm"));
    // A fatal failure here makes the test framework skip the test's body, so no method is sent
    // with a document handle of 0.
    ASSERT_NE(doc_, 0u) << Errors();
  }
  void TearDown() override { Close(doc_); }

  // The node id, b, comes first because most methods need only that; it goes into field B and the
  // optional a into field A. Further fields are set by the caller on the returned call before it
  // is sent.
  ScriptCall Call(int32_t code, const std::u16string& b, const std::u16string& a = u"") {
    ScriptCall c(code, doc_);
    c.A(a).B(b);
    return c;
  }
  // A reply-block text, or "<result>" when the method failed.
  std::u16string Text(int32_t code, const std::u16string& b, const std::u16string& a = u"") {
    ScriptCall c = Call(code, b, a);
    // 10 is the result of a method that answered with a value. The brackets keep a refusal, such
    // as "<-1>", apart from a successful answer that is an empty text.
    return Send(c) == 10 ? c.RText() : u"<" + STR_Utf8ToU16(std::to_string(c.result)) + u">";
  }
  int32_t Int(int32_t code, const std::u16string& b) {
    ScriptCall c = Call(code, b);
    // INT32_MIN marks the failure because -1 can be a proper answer, as it is for the type of an
    // unknown node.
    return Send(c) == 10 ? c.RInt() : INT32_MIN;
  }
  // A list answer: its strings; the result must be the list's size.
  Strings List(ScriptCall c) {
    const int32_t size = Send(c);
    // A refusal (-1) and an answer of nothing (0) both come back as an empty list; a test that
    // must tell them apart sends the call itself and checks the result.
    if (size <= 0) return {};
    EXPECT_EQ(static_cast<size_t>(size), c.reply.size());
    return DecodeList(c.reply);
  }
  // Writes a companion file with the authoring namespace bound to "q"
  // around the body and applies it: the method's answer.
  int32_t ApplyAuthoring(const char* name, const std::string& body) {
    const std::string path = PrivateConfigHome() + "/../" + name;
    // The stream is a temporary that is closed at the end of this statement, so the whole file is
    // written before the engine is asked to read it.
    std::ofstream(path, std::ios::binary)
        << "<webcgm xmlns:q=\"http://www.korvath.com/qordraw/7.0/\">" << body << "</webcgm>";
    ScriptCall apply = Call(EngMethodApplyCompanionFile, u"");
    apply.R(STR_Utf8ToU16(path));
    return Send(apply);
  }
  uint32_t doc_ = 0;
};

TEST_F(DomMethods, TheMetafileAndThePicture) {
  EXPECT_EQ(Text(EngMethodGetMetafileID, u""), u"objects");
  EXPECT_EQ(Text(EngMethodGetMetafileDescription, u"").substr(0, 24), u"Scripted methods fixture");
  EXPECT_EQ(Int(EngMethodGetMetafileVersion, u""), 4);
  EXPECT_EQ(Text(EngMethodNodeName, u"$ROOT"), u"#picture");
  EXPECT_EQ(Int(EngMethodNodeType, u"$ROOT"), 1);
  EXPECT_EQ(Text(EngMethodGetPictureId, u""), u"$ROOT");
  ScriptCall empty = Call(EngMethodSetPictureVisibility, u"");
  EXPECT_EQ(Send(empty), -1);
}

TEST_F(DomMethods, NodesChildrenAndLists) {
  EXPECT_EQ(Text(EngMethodNodeName, u"assembly"), u"grobject");
  EXPECT_EQ(Text(EngMethodNodeName, u"L_parts"), u"layer");
  EXPECT_EQ(Text(EngMethodNodeName, u"no-such-id"), u"");
  EXPECT_EQ(Int(EngMethodNodeType, u"assembly"), 2);
  // This -1 is a value delivered with result 10, while the value length of the same unknown id
  // below is no answer at all and reads as INT32_MIN.
  EXPECT_EQ(Int(EngMethodNodeType, u"no-such-id"), -1);
  EXPECT_EQ(Int(EngMethodNodeValueLength, u"assembly"), 0);
  EXPECT_EQ(Int(EngMethodNodeValueLength, u"no-such-id"), INT32_MIN);

  const Strings children = List(Call(EngMethodChildNodes, u"assembly"));
  EXPECT_EQ(children, (Strings{u"nut", u"washer"}));  // document order
  // The checks below index both children, so a wrong count has to end the test here.
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(Text(EngMethodFirstChild, u"assembly"), children[0]);
  EXPECT_EQ(Text(EngMethodLastChild, u"assembly"), children[1]);
  EXPECT_EQ(Text(EngMethodNextSibling, children[0]), children[1]);
  EXPECT_EQ(Text(EngMethodPreviousSibling, children[1]), children[0]);
  EXPECT_EQ(Text(EngMethodParentNode, children[0]), u"assembly");
  EXPECT_EQ(Text(EngMethodParentNode, u"$ROOT"), u"<-1>");
  ScriptCall has = Call(EngMethodHasChildNodes, u"assembly");
  EXPECT_EQ(Send(has), 1);
  ScriptCall leaf = Call(EngMethodHasChildNodes, children[0]);
  EXPECT_EQ(Send(leaf), -1);
  EXPECT_EQ(List(Call(EngMethodChildNodes, u"no-such-id")), Strings{});

  Strings named = List(Call(EngMethodGetAppStructuresByName, u"Bolt M8"));
  // Sorted because this check is about which structures share the name, not about the order they
  // are found in.
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (Strings{u"bolt", u"remark"}));

  const std::u16string extent = Text(EngMethodGetObjectExtent, u"nut");
  float b[4];
  // All four numbers must be read before the differences below mean anything; the object is then
  // expected to be 20 wide and 20 high, give or take 0.5.
  ASSERT_EQ(std::sscanf(STR_U16ToUtf8(extent).c_str(), "%f %f %f %f", &b[0], &b[1], &b[2], &b[3]), 4)
      << STR_U16ToUtf8(extent);
  EXPECT_NEAR(b[2] - b[0], 20.0f, 0.5f);
  EXPECT_NEAR(b[3] - b[1], 20.0f, 0.5f);
  EXPECT_EQ(Text(EngMethodGetObjectExtent, u"no-such-id"), u"<-1>");
}

TEST_F(DomMethods, AttributesAreCountedListedAndRemoved) {
  // Kept as the baseline: it serves as the first index past the end and, after the removal, as the
  // number that must have dropped by one.
  const int32_t count = Int(EngMethodAttributeCount, u"bolt");
  ASSERT_GE(count, 3);
  ScriptCall item = Call(EngMethodAttributeItem, u"bolt");
  item.I32(kEngFieldR, 0);
  EXPECT_EQ(List(item), Strings{u"apsid"});
  ScriptCall past = Call(EngMethodAttributeItem, u"bolt");
  // Items are numbered from 0, so the count itself is the first index without an attribute; the
  // result is 0, not the -1 of a refused call.
  past.I32(kEngFieldR, count);
  EXPECT_EQ(Send(past), 0);
  EXPECT_EQ(Int(EngMethodNameCount, u"bolt"), 1);
  EXPECT_EQ(Int(EngMethodLinkuriCount, u"bolt"), 1);
  EXPECT_EQ(Int(EngMethodLinkuriCount, u"no-such-id"), 0);
  EXPECT_EQ(List(Call(EngMethodGetAppStructureAttr, u"bolt", u"screentip")), Strings{u"A bolt of steel"});

  ScriptCall remove = Call(EngMethodRemoveAppStructureAttr, u"bolt", u"screentip");
  EXPECT_EQ(Send(remove), 10);
  // A removed attribute still answers a list, holding one empty string: 8 bytes, a count of 1 and
  // a length of 0. An empty list here would mean that the call had failed.
  EXPECT_EQ(List(Call(EngMethodGetAppStructureAttr, u"bolt", u"screentip")), Strings{u""});
  EXPECT_EQ(Int(EngMethodAttributeCount, u"bolt"), count - 1);

  // A qualified name sets the namespaced attribute; one without a prefix
  // sets nothing.
  ScriptCall set = Call(EngMethodSetAttributeNS, u"urn:parts", u"bolt");
  set.C(u"p:grade").R(u"8.8");
  EXPECT_EQ(Send(set), 1);
  ScriptCall get = Call(EngMethodGetAttributeNS, u"urn:parts", u"bolt");
  // The attribute was set as "p:grade" but is read by its local name together with the namespace;
  // the prefix plays no part in the lookup.
  get.C(u"grade");
  EXPECT_EQ(Send(get), 10);
  EXPECT_EQ(get.RText(), u"8.8");
  ScriptCall bare = Call(EngMethodSetAttributeNS, u"urn:parts", u"bolt");
  bare.C(u"grade").R(u"10.9");
  EXPECT_EQ(Send(bare), -1);

  ScriptCall style = Call(EngMethodGetStyleProperty, u"no-such-id");
  style.R(u"fill-color");
  EXPECT_EQ(Send(style), 10);
  EXPECT_EQ(style.RText(), u"");
  ScriptCall noStyle = Call(EngMethodGetStyleProperty, u"bolt");
  EXPECT_EQ(Send(noStyle), -1);
  ScriptCall noList = Call(EngMethodSetAppStructureAttr, u"bolt", u"screentip");
  noList.I32(kEngFieldR, 0);
  EXPECT_EQ(Send(noList), -1);
}

TEST_F(DomMethods, CompanionFilesApplyAndAnswerTheChangedIds) {
  const std::string folder = PrivateConfigHome() + "/..";
  auto write = [&](const char* name, const std::string& xml) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << xml;
    return STR_Utf8ToU16(path);
  };
  ScriptCall apply = Call(EngMethodApplyCompanionFile, u"");
  apply.R(write("good.xcf", "<webcgm><grobject apsid=\"nut\" screentip=\"From companion\"/>"
                            "<bindById apsid=\"washer\" visibility=\"off\"/></webcgm>"));
  // The result is the reply's size in bytes, not the number of ids: "nut" and "washer" make 4 + (4
  // + 6) + (4 + 12) = 30.
  EXPECT_EQ(List(apply), (Strings{u"nut", u"washer"}));
  EXPECT_EQ(List(Call(EngMethodGetAppStructureAttr, u"nut", u"screentip")), Strings{u"From companion"});
  EXPECT_EQ(List(Call(EngMethodGetAppStructureAttr, u"washer", u"visibility")), Strings{u"off"});

  ScriptCall missing = Call(EngMethodApplyCompanionFile, u"");
  missing.R(STR_Utf8ToU16(folder + "/missing.xcf"));
  // A file that is not there gives 0, whereas the one below, whose grobject element is never
  // closed, gives -1.
  EXPECT_EQ(Send(missing), 0);
  ScriptCall broken = Call(EngMethodApplyCompanionFile, u"");
  broken.R(write("broken.xcf", "<webcgm><grobject apsid=\"nut\" screentip=\"x\"></webcgm>"));
  EXPECT_EQ(Send(broken), -1);
}

TEST_F(DomMethods, ReplacementTextsAreConverted) {
  ScriptCall create = Call(EngMethodCreateText, u"", u"id(note1)");
  create.C(u"Old").F32(kEngFieldR, 0).F32(kEngFieldR + 4, 0);
  ASSERT_EQ(Send(create), 10);
  // The text must exist before this file is applied, since the entry finds it by its id. Applying
  // only has to report changes; the conversion is a separate request.
  ASSERT_GT(ApplyAuthoring("texts.xcf",
                           "<q:textContent apsid=\"note1\">New<q:br/>text</q:textContent>"
                           "<q:textContent apsid=\"assembly\">not made of a text</q:textContent>"),
            0);
  ScriptCall convert = Call(EngMethodConvertTranslationMetadata, u"");
  EXPECT_EQ(Send(convert), 1);
  // The text keeps its id; a group that is not built around a text keeps
  // its contents.
  EXPECT_EQ(Text(EngMethodNodeName, u"note1"), u"grobject");
  EXPECT_EQ(List(Call(EngMethodChildNodes, u"assembly")), (Strings{u"nut", u"washer"}));
}

TEST_F(DomMethods, AnimationElementsBecomeSequences) {
  ASSERT_GT(ApplyAuthoring("anim.xcf",
                           "<grobject apsid=\"nut\"><q:aniSequence name=\"turn\" spatial=\"2D\">"
                           "<q:aniStep name=\"s\" dur=\"1\"><q:aniRotate center=\"0 0\" to=\"90\"/>"
                           "</q:aniStep></q:aniSequence></grobject>"),
            0);
  ScriptCall convert = Call(EngMethodConvertAnimationMetadata, u"");
  EXPECT_EQ(Send(convert), 1);
  // Here the object's id travels in field A and field B stays empty, unlike in the node methods
  // above.
  ScriptCall count = Call(EngMethodCountObjectAnimations, u"", u"nut");
  ASSERT_EQ(Send(count), 10);
  EXPECT_EQ(count.RInt(), 1);
}

}  // namespace
}  // namespace dom_test
