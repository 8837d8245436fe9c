// The object and attribute methods over the channel of the real engine, on
// a drawing of two layers of named objects: walking the tree, reading and
// changing tips and typed attributes (each change read back by another
// method), the document's objects by position, new texts and deletion,
// graphic attributes and highlights, and a table of bad arguments.
#include <set>

#include "engine/frontend/tests/scriptengine.h"

namespace {

// Sends single method requests to a running engine and checks each answer by asking another
// method. The fixture opens the same drawing for every test; Call builds a request for that
// document, and Text and Int send one and turn the answer into a plain value or a failure mark. A
// result of 10 is success and -1 a refusal. Input and output share the fields of one block, so
// field R carries a selector, index or new value on the way in and the answer on the way out. The
// tests of changes depend on their order, since a later step reads what an earlier one left in the
// document.
class ObjectMethods : public ScriptEngineTest {
 protected:
  // Each test opens the drawing anew, so changes made by one test are not seen by the next. A
  // handle of 0 means the open failed, and the fatal assertion then keeps the test body from
  // running.
  void SetUp() override {
    doc_ = Open(Fixture("objects.cgm"));
    ASSERT_NE(doc_, 0u) << Errors();
  }
  // Runs even when SetUp failed; doc_ is then 0.
  void TearDown() override { Close(doc_); }

  // Only fills the block and does not send it, so the caller can still add R or C before Send.
  ScriptCall Call(int32_t code, const std::u16string& a = u"", const std::u16string& b = u"") {
    ScriptCall c(code, doc_);
    c.A(a).B(b);
    return c;
  }
  // A method answering text in R: the text, or "<-1>" for its failure.
  std::u16string Text(int32_t code, const std::u16string& a, int32_t r = 0) {
    ScriptCall c = Call(code, a);
    // The number goes into the same field the text comes back in: a selector for tips, a position
    // for attributes and links, 0 where the method takes none.
    c.I32(kEngFieldR, r);
    return Send(c) == 10 ? c.RText() : u"<" + STR_Utf8ToU16(std::to_string(c.result)) + u">";
  }
  // INT32_MIN marks a failure, so that 0 and -1 stay usable as real answers; an expected INT32_MIN
  // in the tests means the method refused.
  int32_t Int(int32_t code, const std::u16string& a, const std::u16string& b = u"") {
    ScriptCall c = Call(code, a, b);
    return Send(c) == 10 ? c.RInt() : INT32_MIN;
  }
  // The engine's handle for the open drawing, 0 until SetUp has run.
  uint32_t doc_ = 0;
};

TEST_F(ObjectMethods, TheTreeWalksByIdNameAndParent) {
  // An object can be named by name(...), id(...), #id(...) or a bare id. GetObjectID answers the
  // plain id for each form, so its result can be passed on to the other methods.
  EXPECT_EQ(Text(EngMethodGetObjectID, u"name(Nut)"), u"nut");
  EXPECT_EQ(Text(EngMethodGetAppStructureById, u"name(Nut)"), u"nut");
  EXPECT_EQ(Text(EngMethodGetObjectID, u"#id(washer)"), u"washer");
  EXPECT_EQ(Text(EngMethodGetObjectID, u"washer"), u"washer");  // a bare id
  EXPECT_EQ(Text(EngMethodGetObjectName, u"id(bolt)"), u"Bolt M8");
  EXPECT_EQ(Text(EngMethodGetObjectLayer, u"nut"), u"Parts");
  EXPECT_EQ(Text(EngMethodGetParent, u"nut"), u"assembly");
  // The layer's id is not written into the test; it is taken from the group's parent and then used
  // as a bare id below.
  const std::u16string layer = Text(EngMethodGetParent, u"assembly");
  EXPECT_EQ(Text(EngMethodGetObjectName, layer), u"Parts");
  ScriptCall type = Call(EngMethodGetObjectType, layer);
  EXPECT_EQ(Send(type), 10);
  // The type comes back in field C, not R, which is why these two requests are built by hand
  // instead of through Text.
  EXPECT_EQ(type.Field(kEngFieldC), u"layer");
  ScriptCall grobject = Call(EngMethodGetObjectType, u"nut");
  EXPECT_EQ(Send(grobject), 10);
  EXPECT_EQ(grobject.Field(kEngFieldC), u"grobject");
  // The walk upwards ends at $ROOT, which is itself accepted as an id and answers with itself.
  EXPECT_EQ(Text(EngMethodGetParent, layer), u"$ROOT");
  EXPECT_EQ(Text(EngMethodGetObjectID, u"$ROOT"), u"$ROOT");
  // The group's children in list order, both ways.
  EXPECT_EQ(Int(EngMethodGetChildCount, u"assembly"), 2);
  // Which of the two children comes first is left open: the set accepts either order, and the
  // sibling calls then check that both directions agree on it.
  const std::u16string first = Text(EngMethodGetFirstChild, u"assembly");
  const std::u16string second = Text(EngMethodGetNextSibling, first);
  EXPECT_EQ((std::set<std::u16string>{first, second}), (std::set<std::u16string>{u"nut", u"washer"}));
  EXPECT_EQ(Text(EngMethodGetPreviousSibling, second), first);
  // The end of the list is a failure, not an empty text or a step back to the first child.
  EXPECT_EQ(Text(EngMethodGetNextSibling, second), u"<-1>");
  EXPECT_EQ(Text(EngMethodGetFirstChild, u"nut"), u"<-1>");
}

TEST_F(ObjectMethods, TipsAreReadBySelectorAndSetOnEveryObjectOfAName) {
  // Field R selects what is read: on the bolt 0 gives the tip, 2 the id and 4 the name. The nut
  // has no tip, so 0 fails there, while 3 still gives its id and 5 its name.
  EXPECT_EQ(Text(EngMethodGetObjectTip, u"bolt", 0), u"A bolt of steel");
  EXPECT_EQ(Text(EngMethodGetObjectTip, u"bolt", 2), u"bolt");
  EXPECT_EQ(Text(EngMethodGetObjectTip, u"bolt", 4), u"Bolt M8");
  EXPECT_EQ(Text(EngMethodGetObjectTip, u"bolt", 0x10), u"A bolt of steel");  // a hotspot (it links)
  EXPECT_EQ(Text(EngMethodGetObjectTip, u"nut", 0x10), u"<-1>");              // no hotspot
  EXPECT_EQ(Text(EngMethodGetObjectTip, u"nut", 0), u"<-1>");                 // no tip
  EXPECT_EQ(Text(EngMethodGetObjectTip, u"nut", 3), u"nut");
  EXPECT_EQ(Text(EngMethodGetObjectTip, u"nut", 5), u"Nut");
  EXPECT_EQ(Text(EngMethodGetObjectTip, u"nut", 7), u"<-1>");
  // Two objects bear the name "Bolt M8": both get the tip.
  ScriptCall set = Call(EngMethodSetObjectTip, u"name(Bolt M8)");
  // The setter takes the new tip in R, the field that holds the selector when a tip is read.
  set.R(u"shared tip");
  EXPECT_EQ(Send(set), 10);
  EXPECT_EQ(Text(EngMethodGetObjectTip, u"bolt", 0), u"shared tip");
  // The remark is the second bearer of the name. Reading it by its own id shows that the change
  // did not stop at the first match.
  EXPECT_EQ(Text(EngMethodGetObjectTip, u"remark", 0), u"shared tip");
  ScriptCall none = Call(EngMethodSetObjectTip, u"name(Nobody)");
  none.R(u"x");
  EXPECT_EQ(Send(none), -1);
}

TEST_F(ObjectMethods, AttributesAreReadByTypeAndChangedInPlace) {
  EXPECT_EQ(Int(EngMethodGetAttrCount, u"bolt"), 4);
  const std::u16string names[] = {u"weight", u"length", u"material", u"linkuri"};
  // Runs parallel to names. The typed getters below take 1 as integer, 2 as real and 3 as text;
  // the link attribute has type 5.
  const int32_t types[] = {1, 2, 3, 5};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Positions count from 1, so i = 0 asks for position 1, the weight. Positions 0 and 5 lie just
    // outside the four attributes and fail.
    EXPECT_EQ(Text(EngMethodGetAttrByIndex, u"bolt", i + 1), names[i]);
    EXPECT_EQ(Int(EngMethodGetAttrType, u"bolt", names[i]), types[i]);
  }
  EXPECT_EQ(Text(EngMethodGetAttrByIndex, u"bolt", 0), u"<-1>");
  EXPECT_EQ(Text(EngMethodGetAttrByIndex, u"bolt", 5), u"<-1>");

  ScriptCall value = Call(EngMethodGetAttrValue, u"bolt", u"LENGTH");  // names ignore case
  EXPECT_EQ(Send(value), 10);
  // A real is written with four decimals: 2.5 becomes "2.5000", whose six characters are the
  // length answered on the next line.
  EXPECT_EQ(value.PlainText(), u"2.5000");
  EXPECT_EQ(Int(EngMethodGetAttrValueLength, u"bolt", u"length"), 6);
  value = Call(EngMethodGetAttrValue, u"bolt", u"weight");
  EXPECT_EQ(Send(value), 10);
  EXPECT_EQ(value.PlainText(), u"12");
  EXPECT_EQ(Int(EngMethodGetIntegerAttrValue, u"bolt", u"weight"), 12);
  // The typed getters do not convert: a real is refused as an integer, just as the integer weight
  // is refused as text further down.
  EXPECT_EQ(Int(EngMethodGetIntegerAttrValue, u"bolt", u"length"), INT32_MIN);  // not an integer
  ScriptCall real = Call(EngMethodGetFloatAttrValue, u"bolt", u"length");
  EXPECT_EQ(Send(real), 10);
  EXPECT_FLOAT_EQ(real.RFloat(), 2.5f);
  ScriptCall text = Call(EngMethodGetStringAttrValue, u"bolt", u"material");
  EXPECT_EQ(Send(text), 10);
  EXPECT_EQ(text.PlainText(), u"steel");
  EXPECT_EQ(Send(text = Call(EngMethodGetStringAttrValue, u"bolt", u"weight")), -1);

  // Changes, each read back by a getter.
  ScriptCall setInt = Call(EngMethodSetIntegerAttrValue, u"bolt", u"weight");
  setInt.I32(kEngFieldR, 40);
  EXPECT_EQ(Send(setInt), 10);
  EXPECT_EQ(Int(EngMethodGetIntegerAttrValue, u"bolt", u"weight"), 40);
  // A setter does not change an attribute's type; an integer for the text attribute is refused.
  ScriptCall wrongType = Call(EngMethodSetIntegerAttrValue, u"bolt", u"material");
  wrongType.I32(kEngFieldR, 1);
  EXPECT_EQ(Send(wrongType), -1);
  ScriptCall setReal = Call(EngMethodSetFloatAttrValue, u"bolt", u"length");
  setReal.F32(kEngFieldR, 7.25f);
  EXPECT_EQ(Send(setReal), 10);
  // The comma operator sends the earlier getter request once more before its answer is read;
  // without the new Send the value would still be the old 2.5.
  EXPECT_FLOAT_EQ((Send(real), real.RFloat()), 7.25f);
  ScriptCall setText = Call(EngMethodSetStringAttrValue, u"bolt", u"material");
  setText.R(u"brass");
  EXPECT_EQ(Send(setText), 10);
  EXPECT_EQ((Send(text = Call(EngMethodGetStringAttrValue, u"bolt", u"material")), text.PlainText()), u"brass");
  // Setting a text attribute the object does not have creates it with type 3, and it is then the
  // nut's only attribute.
  ScriptCall added = Call(EngMethodSetStringAttrValue, u"nut", u"finish");
  added.R(u"zinc");
  EXPECT_EQ(Send(added), 10);
  EXPECT_EQ(Int(EngMethodGetAttrCount, u"nut"), 1);
  EXPECT_EQ(Int(EngMethodGetAttrType, u"nut", u"finish"), 3);

  // Links, counted from 1.
  EXPECT_EQ(Int(EngMethodCountLinks, u"bolt"), 1);
  EXPECT_EQ(Text(EngMethodGetLinkByIndex, u"bolt", 1), u"#id(nut)");
  EXPECT_EQ(Text(EngMethodGetLinkByIndex, u"bolt", 2), u"<-1>");
  EXPECT_EQ(Text(EngMethodGetLinkByIndex, u"bolt", 0), u"<-1>");
}

TEST_F(ObjectMethods, TheDocumentsObjectsByPosition) {
  // A text with only an automatic id and no name counts among the objects
  // with information, not among the named ones.
  ScriptCall create = Call(EngMethodCreateText, u"", u"");
  create.C(u"Unnamed").F32(kEngFieldR, 20).F32(kEngFieldR + 4, 30);
  ASSERT_EQ(Send(create), 10);
  ScriptCall count(EngMethodGetObjectCount, doc_);
  // The second float of R chooses the set that is counted: 0 takes the objects with information, 1
  // the named ones. The position methods below read the same switch.
  count.F32(kEngFieldR + 4, 0);
  ASSERT_EQ(Send(count), 10);
  const int32_t all = count.RInt();
  count.F32(kEngFieldR + 4, 1);
  ASSERT_EQ(Send(count), 10);
  const int32_t named = count.RInt();
  // Named: the four layers (by their names) and the five objects.
  EXPECT_EQ(named, 9);
  // The difference of one is the text created above, which has an id but no name.
  EXPECT_EQ(all, named + 1);
  std::set<std::u16string> ids;
  for (int32_t i = 0; i < named; ++i) {
    ScriptCall byIndex(EngMethodGetObjectIDByIndex, doc_);
    // Unlike attributes and links, objects are counted from 0, and the position travels as a
    // float.
    byIndex.F32(kEngFieldR, float(i)).F32(kEngFieldR + 4, 1);
    ASSERT_EQ(Send(byIndex), 10);
    const std::u16string id = byIndex.RText();
    ids.insert(id);
    // Each id finds the object whose name the name method gives.
    ScriptCall name(EngMethodGetObjectNameByIndex, doc_);
    name.F32(kEngFieldR, float(i)).F32(kEngFieldR + 4, 1);
    ASSERT_EQ(Send(name), 10);
    // Id and name are asked for separately by the same position, so this fails if the two methods
    // walk the objects in different orders.
    EXPECT_EQ(Text(EngMethodGetObjectName, u"id(" + id + u")"), name.RText());
  }
  for (const char16_t* id : {u"bolt", u"assembly", u"nut", u"washer", u"remark"}) EXPECT_EQ(ids.count(id), 1u) << STR_U16ToUtf8(id);
  // Past the end: R comes back as it was.
  ScriptCall past(EngMethodGetObjectIDByIndex, doc_);
  // The last valid position is all - 1, so this is the first one past the end. The result is still
  // 10, and a caller can notice the end only by R holding its own input.
  past.F32(kEngFieldR, float(all)).F32(kEngFieldR + 4, 0);
  ASSERT_EQ(Send(past), 10);
  EXPECT_FLOAT_EQ(past.RFloat(), float(all));
}

TEST_F(ObjectMethods, FlagsOfTheDocumentAndItsObjects) {
  EXPECT_EQ(Int(EngMethodGetDocumentFlags, u""), 0);
  // The bolt has a link and so shows the hotspot bit; the nut has none.
  EXPECT_EQ(Int(EngMethodGetObjectFlags, u"bolt"), 1);
  EXPECT_EQ(Int(EngMethodGetObjectFlags, u"nut"), 0);
}

TEST_F(ObjectMethods, NewTextsAreFoundByTheirNamesAndDeletedObjectsAreGone) {
  ScriptCall create = Call(EngMethodCreateText, u"name(Label)", u"Liberation Sans;10;1;1");
  create.C(u"Hello").F32(kEngFieldR, 20).F32(kEngFieldR + 4, 30);
  ASSERT_EQ(Send(create), 10);
  const std::u16string id = create.RText();
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the id open.
  EXPECT_EQ(id.rfind(u"AUTOID_", 0), 0u) << STR_U16ToUtf8(id);
  EXPECT_EQ(Text(EngMethodGetObjectID, u"name(Label)"), id);
  EXPECT_EQ(Text(EngMethodGetObjectName, id), u"Label");
  // The request names no layer, and the new text ends up on this one.
  EXPECT_EQ(Text(EngMethodGetObjectLayer, id), u"Standard layer");
  // A given id is taken as it is.
  ScriptCall named = Call(EngMethodCreateText, u"id(note1)", u"");
  named.C(u"Second").F32(kEngFieldR, 0).F32(kEngFieldR + 4, 0);
  ASSERT_EQ(Send(named), 10);
  // R held the position on the way in and holds the new object's id on the way out.
  EXPECT_EQ(named.RText(), u"note1");

  // Deletion by name takes every bearer of it: both the bolt and the remark are gone afterwards,
  // and the same request sent again finds nothing.
  ScriptCall del = Call(EngMethodDeleteObject, u"name(Bolt M8)");
  EXPECT_EQ(Send(del), 10);
  EXPECT_EQ(Text(EngMethodGetObjectID, u"bolt"), u"<-1>");
  EXPECT_EQ(Text(EngMethodGetObjectID, u"remark"), u"<-1>");
  EXPECT_EQ(Send(del), -1);  // nothing left of the name
  // Still two, as neither deleted object was a child of the group; deleting the nut next brings
  // the count down to one.
  EXPECT_EQ(Int(EngMethodGetChildCount, u"assembly"), 2);
  ScriptCall nut = Call(EngMethodDeleteObject, u"nut");
  EXPECT_EQ(Send(nut), 10);
  EXPECT_EQ(Int(EngMethodGetChildCount, u"assembly"), 1);
  ScriptCall root = Call(EngMethodDeleteObject, u"$ROOT");
  EXPECT_EQ(Send(root), -1);
}

TEST_F(ObjectMethods, GraphicAttributesByNameAndValue) {
  // An empty a addresses the engine as a whole, otherwise it names the object; value goes into R.
  // The expected result is given per case because refused values are mixed with accepted ones.
  struct Case {
    const char* what;
    std::u16string a, name, value;
    int32_t result;
  };
  // No animated state can keep overrides in this engine (the animation
  // run time is not installed): the overrides answer -1; the engine-wide
  // attributes and the texts of text objects act.
  ScriptCall create = Call(EngMethodCreateText, u"name(Label)", u"");
  create.C(u"Before").F32(kEngFieldR, 20).F32(kEngFieldR + 4, 30);
  ASSERT_EQ(Send(create), 10);
  const Case cases[] = {
      {"background colour", u"", u"backColor", u"255,0,0", 10},
      {"background white again", u"", u"BACKCOLOR", u"", 10},
      {"background by percentage", u"", u"backColor", u"150%", -1},
      {"background of a bad colour", u"", u"backColor", u"255,0", -1},
      {"greeking size", u"", u"greeked-size", u"4", 10},
      {"click radius", u"", u"click-radius", u"3.7", 10},
      {"click radius not a number", u"", u"click-radius", u"far", -1},
      {"text of a text object", u"name(Label)", u"text-content", u"Line 1\\nLine 2", 10},
      {"text of no text object", u"bolt", u"text-content", u"x", -1},
      {"stroke colour", u"bolt", u"Stroke", u"0,0,255", 10},
      {"text colour in capitals", u"bolt", u"Text-Color", u"255,0,0", 10},
      {"stroke colour that does not parse", u"bolt", u"stroke", u"blue", -1},
      {"no such attribute", u"bolt", u"shininess", u"1", -1},
      {"no such object", u"nobody", u"text-content", u"x", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptCall call = Call(EngMethodSetGrAttribute, c.a, c.name);
    call.R(c.value);
    EXPECT_EQ(Send(call), c.result);
  }
}

TEST_F(ObjectMethods, HighlightsBringObjectsIntoViewAndClear) {
  ScriptCall three = Call(EngMethodHighlightObject, u"nut");
  // Three numbers are refused, while the requests with four further down are accepted.
  three.R(u"2;255;0");
  EXPECT_EQ(Send(three), -1);
  ScriptCall clear = Call(EngMethodHighlightObject, u"id(*,clearHighlight)");
  // The text in R does not matter when highlights are cleared.
  clear.R(u"whatever");
  EXPECT_EQ(Send(clear), 10);
  // Into view: the nut's 20 x 20 mm and 5 mm around fill the 400 x 300 client.
  ScriptCall show = Call(EngMethodHighlightObject, u"nut");
  show.R(u"18;65535;0;0");
  EXPECT_EQ(Send(show), 10);
  ScriptCall view(EngMethodGetViewOffset, doc_);
  ASSERT_EQ(Send(view), 10);
  // The nut with its margins measures 20 + 2 * 5 = 30 mm each way. The height allows 300 / 30 = 10
  // per mm and the width 400 / 30 = 13.3; the smaller one wins, so that the whole square fits.
  EXPECT_NEAR(view.RFloat(kEngFieldR + 8), 10.0f, 0.1f);
  // The hotspot bit of a highlighted object stays.
  ScriptCall bolt = Call(EngMethodHighlightObject, u"bolt");
  bolt.R(u"2;0;0;0");
  EXPECT_EQ(Send(bolt), 10);
  EXPECT_EQ(Int(EngMethodGetObjectFlags, u"bolt"), 1);
  EXPECT_EQ(Send(clear), 10);
  // Checked both while the highlight is on and after it is cleared, since either step could
  // overwrite the flag.
  EXPECT_EQ(Int(EngMethodGetObjectFlags, u"bolt"), 1);
  ScriptCall nobody = Call(EngMethodHighlightCallout, u"nobody");
  nobody.R(u"2;0;0;0");
  EXPECT_EQ(Send(nobody), -1);
}

TEST_F(ObjectMethods, BadArgumentsAnswerMinusOneAndChangeNothing) {
  // 70 characters, more than the name field of an attribute record holds.
  std::u16string longName(70, u'n');
  struct Case {
    const char* what;
    int32_t code;
    uint32_t doc;
    std::u16string a, b;
  };
  const Case cases[] = {
      {"a document the engine does not have", EngMethodGetObjectID, 0x7FFF, u"bolt", u""},
      {"no document", EngMethodGetAttrCount, 0, u"bolt", u""},
      {"an empty fragment", EngMethodGetObjectName, doc_, u"", u""},
      {"an unknown id", EngMethodGetParent, doc_, u"id(nobody)", u""},
      {"a fragment naming neither", EngMethodGetObjectID, doc_, u"size(3)", u""},
      {"a fragment cut after its parenthesis", EngMethodGetObjectID, doc_, u"name(", u""},
      {"an id of blanks only", EngMethodGetObjectFlags, doc_, u"#id(   ", u""},
      {"a query without a query language", EngMethodGetObjectID, doc_, u"qoreval(name=='Nut')", u""},
      {"an attribute of no name", EngMethodGetAttrType, doc_, u"bolt", u""},
      {"an unknown attribute", EngMethodGetAttrValue, doc_, u"bolt", u"colour"},
      {"an attribute name longer than its record", EngMethodSetStringAttrValue, doc_, u"bolt", longName},
      {"deleting by query", EngMethodDeleteObject, doc_, u"qoreval(true)", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptCall call(c.code, c.doc);
    // Every case carries a value in R, though just the setter among them needs one.
    call.A(c.a).B(c.b).R(u"x");
    EXPECT_EQ(Send(call), -1);
    // A failure answers with its result alone: the reply is empty or comes without a method block.
    EXPECT_TRUE(call.reply.empty() || !call.HasBlock()) << "a reply block for a failure";
  }
  // The overlong name was refused outright, not shortened and added as a fifth attribute.
  EXPECT_EQ(Int(EngMethodGetAttrCount, u"bolt"), 4);
  // A fragment filling its field without a terminator is cut, not overrun.
  ScriptCall full = Call(EngMethodGetObjectID, u"");
  // Writes the units straight into the block, two bytes each, until field A is full and has no
  // terminating zero. The resulting id of nothing but b's belongs to no object, hence the -1.
  for (size_t i = 0; i < kEngFieldUnits; ++i) ENG_PutU16(full.block.data() + kEngFieldA + 2 * i, u'b');
  EXPECT_EQ(Send(full), -1);
}

}  // namespace
