// Link texts and fragments: every form read, the canonical text written and
// read back, the escapes, and link-target records.
#include <gtest/gtest.h>

#include <cstring>

#include <string>

#include "engine/links/fragment/linkfragment.h"
#include "engine/links/targets/linktarget.h"
#include "qor_common/memory/osmemhandles.h"

namespace linkfragment_test {

using Text = std::u16string;

// One row of the tables below: a link text and the record it must parse to. The texts may be empty
// but not null, because Check builds strings straight from the pointers.
struct Expect {
  const char16_t* text;
  bool accepted;  // ParseUrlAndFragment's result on the text without ";T;"
  const char16_t* file;
  // The picture number, 1 when the link names none.
  int32_t seqNo;
  // The target window's number: 2 _replace (the default), 3 _self, 4 _parent, 5 _top, 6 _blank,
  // and 7 for a named frame, whose name is then in frame.
  int32_t target;
  // A sum of bits: 1 full, 2 zoom, 4 move, 0x10 newHighlight, 0x20 addHighlight, 0x80
  // clearHighlight, 0x100 view_context, 0x200 highlight, 0x400 highlight_all. A companion
  // reference has 0x1000000 and an animation 0x2000000. The default 18 is zoom + newHighlight, 2 +
  // 16.
  uint32_t behavior;
  const char16_t* pictureId;
  const char16_t* frame;
  const char16_t* objectId;
  const char16_t* objectName;
  const char16_t* anim;
  const char16_t* companion;
};

Text S(const char16_t* s) { return s ? Text(s) : Text(); }

// Cuts each unit to a char so that gtest prints failures as readable text. That loses nothing for
// the ASCII these tests use, but two different wide texts could compare equal.
std::string Narrow(const Text& t) { return std::string(t.begin(), t.end()); }

// Compares the whole record, so a row also proves that the fields it does not mention kept their
// defaults.
void Check(const Expect& e, const UrlFragmentRecord& r) {
  SCOPED_TRACE(Narrow(e.text));
  EXPECT_EQ(Narrow(r.filePart), Narrow(e.file));
  EXPECT_EQ(r.pictureSeqNo, e.seqNo);
  EXPECT_EQ(r.targetWindow, e.target);
  EXPECT_EQ(r.behavior, e.behavior);
  EXPECT_EQ(Narrow(r.pictureId), Narrow(e.pictureId));
  EXPECT_EQ(Narrow(r.frameName), Narrow(e.frame));
  EXPECT_EQ(Narrow(r.objectId), Narrow(e.objectId));
  EXPECT_EQ(Narrow(r.objectName), Narrow(e.objectName));
  EXPECT_EQ(Narrow(r.animationArg), Narrow(e.anim));
  EXPECT_EQ(Narrow(r.companion), Narrow(e.companion));
}

// text, accepted, file, seq, target, behaviour, pictid, frame, id, name, anim, xcf
const Expect kCases[] = {
    {u"drawing.cgm#id(pump1)", true, u"drawing.cgm", 1, 2, 18, u"", u"", u"pump1", u"", u"", u""},
    {u"#name(valve,highlight)", true, u"", 1, 2, 0x200, u"", u"", u"", u"valve", u"", u""},
    {u"#id(a,b)", true, u"", 1, 2, 18, u"", u"", u"a,b", u"", u"", u""},
    {u"#id(x,zoom+addHighlight)", true, u"", 1, 2, 0x22, u"", u"", u"x", u"", u"", u""},
    {u"#id(x,move+newHighlight+qorani(seq1))", true, u"", 1, 2, 0x2000000, u"", u"", u"x", u"", u"seq1", u""},
    {u"#pictseqno(3)", true, u"", 3, 2, 18, u"", u"", u"", u"", u"", u""},
    {u"#pictid(p2,_top).id(o1)", true, u"", 1, 5, 18, u"p2", u"", u"o1", u"", u"", u""},
    {u"page.html#chapter2", false, u"page.html#chapter2", 1, 2, 18, u"", u"", u"", u"", u"", u""},
    {u"http://example.org/x", false, u"http://example.org/x", 1, 2, 18, u"", u"", u"", u"", u"", u""},
    {u"model.ol", true, u"model.ol", 1, 2, 18, u"", u"", u"", u"", u"", u""},
    {u"README", false, u"README", 1, 2, 18, u"", u"", u"", u"", u"", u""},
    {u"#xcf(parts.xml)", true, u"", 1, 2, 0x1000000, u"", u"", u"", u"", u"", u"parts.xml"},
    {u"#xcf( parts.xml  )", true, u"", 1, 2, 0x1000000, u"", u"", u"", u"", u"", u"parts.xml"},
    {u"a.cgm;T;frame2", true, u"a.cgm", 1, 7, 18, u"", u"frame2", u"", u"", u"", u""},
    {u"a.cgm#pictid(x,_self);T;frame2", true, u"a.cgm", 1, 3, 18, u"x", u"", u"", u"", u"", u""},
    {u"a.cgm;t;_BLANK", true, u"a.cgm", 1, 6, 18, u"", u"", u"", u"", u"", u""},
    {u"#pictseqno(1,_replace).id(a.b,zoom+newHighlight)", true, u"", 1, 2, 18, u"", u"", u"a.b", u"", u"", u""},
    {u"#pictid(pic 1).name(n1,full)", true, u"", 1, 2, 1, u"pic 1", u"", u"", u"n1", u"", u""},
    {u"#PICTSEQNO( 4 , myframe ).ID(o,MOVE)", true, u"", 4, 7, 4, u"", u"myframe", u"o", u"", u"", u""},
    {u"#pic.id(o)", true, u"", 1, 2, 18, u"pic", u"", u"o", u"", u"", u""},
    {u"#bareobject", true, u"", 1, 2, 18, u"", u"", u"bareobject", u"", u"", u""},
    {u"#id(a.b.c)", true, u"", 1, 2, 18, u"", u"", u"a.b.c", u"", u"", u""},
    {u"#name(,zoom)", true, u"", 1, 2, 18, u"", u"", u"", u",zoom", u"", u""},
    {u"#id(x,view_context)", true, u"", 1, 2, 0x100, u"", u"", u"x", u"", u"", u""},
    {u"#id(x,highlight_all)", true, u"", 1, 2, 0x400, u"", u"", u"x", u"", u"", u""},
    {u"#id(*,clearHighlight)", true, u"", 1, 2, 0x80, u"", u"", u"*", u"", u"", u""},
    {u"#id(x,newHighlight)", true, u"", 1, 2, 0x10, u"", u"", u"x", u"", u"", u""},
    // malformed parts leave the defaults
    {u"#id(x", true, u"", 1, 2, 18, u"", u"", u"", u"", u"", u""},
    {u"#id()", true, u"", 1, 2, 18, u"", u"", u"", u"", u"", u""},
    {u"#pictseqno(abc)", true, u"", 1, 2, 18, u"", u"", u"pictseqno(abc)", u"", u"", u""},
    {u"#pictseqno(1).pictid(2).x", true, u"", 1, 2, 18, u"", u"", u"", u"", u"", u""},
    {u"#xcf()", true, u"", 1, 2, 18, u"", u"", u"xcf()", u"", u"", u""},
    {u"a.cgm#", true, u"a.cgm", 1, 2, 18, u"", u"", u"", u"", u"", u""},
};

// Reads each row with ParseLinkString. In "#id(a,b)" the word after the comma is no behaviour, so
// the id stays "a,b"; in "#id(x,zoom+addHighlight)" it is one, giving 2 + 0x20 = 0x22. An
// animation word takes over the whole behaviour: "move+newHighlight+qorani(seq1)" leaves just
// 0x2000000. A text that is not accepted, such as page.html#chapter2, is kept whole as the file
// part.
TEST(LinkFragment, ParsesEveryForm) {
  for (const Expect& e : kCases) {
    UrlFragmentRecord r;
    InitLinkFragment(&r);
    ParseLinkString(&r, e.text);
    Check(e, r);
    const Text t(e.text);
    // The accepted column describes texts without a target suffix, which ParseLinkString handles
    // in either case, so rows with one are left out of the direct call.
    if (t.find(u";T;") == Text::npos && t.find(u";t;") == Text::npos) {
      UrlFragmentRecord r2;
      EXPECT_EQ(ParseUrlAndFragment(e.text, &r2), e.accepted) << Narrow(t);
    }
  }
}

// The control reads the same texts in its own mode: no raster types, and
// object parts cut at their comma whatever follows. The engine's reading of
// the same texts, where it differs, is in kCases above or noted here.
const Expect kControlCases[] = {
    // A raster link is a foreign document: kept whole, fragment included.
    {u"photo.png#id(a)", false, u"photo.png#id(a)", 1, 2, 18, u"", u"", u"", u"", u"", u""},
    {u"scan.JPG", false, u"scan.JPG", 1, 2, 18, u"", u"", u"", u"", u"", u""},
    {u"plan.CGM#id(a)", true, u"plan.CGM", 1, 2, 18, u"", u"", u"a", u"", u"", u""},
    {u"part.tif", true, u"part.tif", 1, 2, 18, u"", u"", u"", u"", u"", u""},
    // An id ends at its first ','; what follows gives the behaviour.
    {u"#id(a,b,zoom)", true, u"", 1, 2, 2, u"", u"", u"a", u"", u"", u""},
    {u"#id(a,b)", true, u"", 1, 2, 18, u"", u"", u"a", u"", u"", u""},  // engine: id "a,b"
    {u"#id(a, move)", true, u"", 1, 2, 4, u"", u"", u"a", u"", u"", u""},
    // A name ends at its last ',' (not a leading one), known keyword or not.
    {u"#name(a,b,zoom)", true, u"", 1, 2, 2, u"", u"", u"", u"a,b", u"", u""},
    {u"#name(a,b)", true, u"", 1, 2, 18, u"", u"", u"", u"a", u"", u""},  // engine: name "a,b"
    {u"#name(,zoom)", true, u"", 1, 2, 18, u"", u"", u"", u",zoom", u"", u""},
    {u"#id(x,qorani(run))", true, u"", 1, 2, 0x2000000, u"", u"", u"x", u"", u"run", u""},
    {u"#pictid(p).name(n,full)", true, u"", 1, 2, 1, u"p", u"", u"", u"n", u"", u""},
    // ";T;" gives the target when the fragment named none.
    {u"a.cgm#id(o);T;_top", true, u"a.cgm", 1, 5, 18, u"", u"", u"o", u"", u"", u""},
    {u"a.cgm#pictid(x,_self);T;_top", true, u"a.cgm", 1, 3, 18, u"x", u"", u"", u"", u"", u""},
};

// Runs the control's table with kLinkModeControl passed to both parsers. For "#id(a,b,zoom)" the
// id is cut at the first comma and zoom still counts, giving "a" and 2. For "#name(a,b,zoom)" the
// cut is at the last comma, giving "a,b".
TEST(LinkFragment, ControlMode) {
  for (const Expect& e : kControlCases) {
    UrlFragmentRecord r;
    InitLinkFragment(&r);
    // ParseLinkString also returns the target window, the same number it stores in the record, so
    // a caller needs no second look.
    EXPECT_EQ(ParseLinkString(&r, e.text, kLinkModeControl), e.target) << Narrow(e.text);
    Check(e, r);
    if (Text(e.text).find(u";T;") == Text::npos) {
      UrlFragmentRecord r2;
      EXPECT_EQ(ParseUrlAndFragment(e.text, &r2, kLinkModeControl), e.accepted) << Narrow(e.text);
    }
  }
  // The engine opens the raster types the control hands on.
  UrlFragmentRecord r;
  // The same text is rejected in control mode by the table's first row. Here, without the mode
  // argument, the file is accepted and its fragment is read.
  EXPECT_TRUE(ParseUrlAndFragment(u"photo.png#id(a)", &r));
  EXPECT_EQ(Narrow(r.objectId), "a");
}

// The cut happens in place. The result points to where the suffix began, and the text ends there
// afterwards.
TEST(LinkFragment, CutTargetSuffix) {
  char16_t text[] = u"a.cgm#id(x);t;_blank";
  char16_t* at = CutTargetSuffix(text);
  // "a.cgm#id(x)" has 11 characters, so the suffix began at index 11. The lower-case ";t;" counts
  // too.
  ASSERT_EQ(at, text + 11);
  EXPECT_EQ(Text(text), u"a.cgm#id(x)");
  // Without the second ';' this is no suffix: the text stays untouched and the result is null.
  char16_t none[] = u"a.cgm;T";
  EXPECT_EQ(CutTargetSuffix(none), nullptr);
  EXPECT_EQ(Text(none), u"a.cgm;T");
  EXPECT_EQ(CutTargetSuffix(nullptr), nullptr);
}

// Every record the table parses to builds to a text that parses back to it.
TEST(LinkFragment, BuildParsesBackToTheSameRecord) {
  for (const Expect& e : kCases) {
    // Rejected texts hold a whole foreign link in the file part, which is no fragment that the
    // builder could reproduce.
    if (!e.accepted) continue;
    UrlFragmentRecord r, back;
    InitLinkFragment(&r);
    ParseLinkString(&r, e.text);
    char16_t built[kLinkTextUnits];
    BuildLinkFragment(&r, built);
    InitLinkFragment(&back);
    ParseLinkString(&back, built);
    SCOPED_TRACE(Narrow(e.text) + " -> " + Narrow(built));
    EXPECT_EQ(back.pictureSeqNo, r.pictureSeqNo);
    EXPECT_EQ(back.targetWindow, r.targetWindow);
    EXPECT_EQ(Narrow(back.filePart), Narrow(r.filePart));
    EXPECT_EQ(Narrow(back.pictureId), Narrow(r.pictureId));
    EXPECT_EQ(Narrow(back.objectId), Narrow(r.objectId));
    EXPECT_EQ(Narrow(back.objectName), Narrow(r.objectName));
    EXPECT_EQ(Narrow(back.companion), Narrow(r.companion));
    EXPECT_EQ(Narrow(back.animationArg), Narrow(r.animationArg));
    // A behaviour is written as part of the object's parentheses. A record with a picture alone
    // has no place for it, so nothing is expected of it there.
    if (r.objectId[0] || r.objectName[0] || r.behavior == kBehaviorCompanion) {
      // The legacy view_context is written as the default it is followed as.
      EXPECT_EQ(LinkBehaviorFromLegacy(back.behavior), LinkBehaviorFromLegacy(r.behavior));
      // view_context (0x100) is left out when written and comes back as 18, so the exact
      // comparison skips it. The comparison above passes because 0x100 maps to 18 as well.
      if (r.behavior != kBehaviorViewContext) EXPECT_EQ(back.behavior, r.behavior);
    }
  }
}

// The builder writes the shortest text that still reads back the same: the default target and
// behaviour are dropped, so "#id(x,view_context)" becomes "#id(x)". An id with a dot is the
// exception and gets its picture part and behaviour spelled out. A frame given by ";T;" moves into
// the picture part, which brings in the number 1.
TEST(LinkFragment, CanonicalTexts) {
  struct {
    const char16_t* in;
    const char16_t* out;
  } const kBuilt[] = {
      {u"#id(a.b)", u"#pictseqno(1,_replace).id(a.b,zoom+newHighlight)"},
      {u"drawing.cgm", u"drawing.cgm"},
      {u"drawing.cgm#id(pump1)", u"drawing.cgm#id(pump1)"},
      {u"#xcf(parts.xml)", u"#xcf(parts.xml)"},
      {u"#pictid(p2,_top).id(o1)", u"#pictid(p2,_top).id(o1)"},
      {u"#id(x,zoom+addHighlight)", u"#id(x,zoom+addHighlight)"},
      {u"#id(x,qorani(seq1))", u"#id(x,qorani(seq1))"},
      {u"#id(x,clearHighlight)", u"#id(x,clearHighlight)"},
      {u"#id(x,view_context)", u"#id(x)"},
      {u"#id(x,highlight)", u"#id(x,highlight)"},
      {u"#pictseqno(3)", u"#pictseqno(3)"},
      {u"a.cgm;T;frame2", u"a.cgm#pictseqno(1,frame2)"},
      {u"#id(x,full+newHighlight)", u"#id(x,full+newHighlight)"},
      {u"#id(x,move)", u"#id(x,move)"},
  };
  for (const auto& c : kBuilt) {
    UrlFragmentRecord r;
    InitLinkFragment(&r);
    ParseLinkString(&r, c.in);
    char16_t built[kLinkTextUnits];
    BuildLinkFragment(&r, built);
    EXPECT_EQ(Narrow(built), Narrow(c.out)) << Narrow(c.in);
  }
}

// The reserved words are found in either case and also inside a longer text, which is why
// "x_selfy" gives 3. A word without one of them is a frame name, 7, and the empty text has its own
// number, 1.
TEST(LinkFragment, TargetWindowsAndBehaviourWords) {
  EXPECT_EQ(ParseTargetWindow(u""), 1);
  EXPECT_EQ(ParseTargetWindow(u"_REPLACE"), 2);
  EXPECT_EQ(ParseTargetWindow(u"x_selfy"), 3);
  EXPECT_EQ(ParseTargetWindow(u"_parent"), 4);
  EXPECT_EQ(ParseTargetWindow(u"_top"), 5);
  EXPECT_EQ(ParseTargetWindow(u"_blank"), 6);
  EXPECT_EQ(ParseTargetWindow(u"main"), 7);
  char16_t name[kLinkNameUnits];
  // Number 1, no target given, is written like the default and returns false. An unknown number
  // such as 99 returns true with an empty name, so a true result does not promise a name.
  EXPECT_FALSE(TargetWindowName(name, 1, u""));
  EXPECT_EQ(Narrow(name), "_replace");
  EXPECT_TRUE(TargetWindowName(name, 7, u"frameA"));
  EXPECT_EQ(Narrow(name), "frameA");
  EXPECT_TRUE(TargetWindowName(name, 99, u""));
  EXPECT_EQ(Narrow(name), "");

  // Starts true so that the empty text has to clear it.
  bool recognised = true;
  EXPECT_EQ(ParseLinkBehavior(u"", &recognised), 18u);
  EXPECT_FALSE(recognised);
  EXPECT_EQ(ParseLinkBehavior(u"nonsense", &recognised), 18u);
  EXPECT_FALSE(recognised);
  // The value equals the default, so recognised is what tells "the link said zoom+newHighlight"
  // from "the link said nothing usable". The parser needs that to decide whether a comma belongs
  // to the name.
  EXPECT_EQ(ParseLinkBehavior(u"ZOOM+NEWHIGHLIGHT", &recognised), 18u);
  EXPECT_TRUE(recognised);
  // highlight takes the place of full here: the result is 0x200 alone and not 0x201.
  EXPECT_EQ(ParseLinkBehavior(u"full+highlight", &recognised), 0x200u);
  EXPECT_EQ(ParseLinkBehavior(u"full", &recognised), 1u);

  char16_t words[kLinkNameUnits];
  // The result is false for the default 18 and for view_context, the two behaviours the builder
  // leaves out, though the words are written all the same.
  EXPECT_FALSE(BehaviorToText(18, words, u""));
  EXPECT_EQ(Narrow(words), "zoom+newHighlight");
  // 0x14 is move (4) plus newHighlight (0x10). The animation bit adds its word last, with the
  // third argument in the parentheses.
  EXPECT_TRUE(BehaviorToText(0x14 | 0x2000000, words, u"a"));
  EXPECT_EQ(Narrow(words), "move+newHighlight+qorani(a)");
  EXPECT_FALSE(BehaviorToText(0x100, words, u""));
  EXPECT_EQ(Narrow(words), "view_context");
  EXPECT_TRUE(BehaviorToText(0x400, words, u""));
  EXPECT_EQ(Narrow(words), "highlight_all");
}

// Over-long parts are cut without an error. A name of 600 characters keeps 255, and a file part of
// 5,004 keeps 2,047, which loses its ".cgm" ending.
TEST(LinkFragment, LongInputIsCut) {
  Text longName(600, u'n');
  Text link = u"#name(" + longName + u")";
  UrlFragmentRecord r;
  InitLinkFragment(&r);
  ParseLinkString(&r, link.c_str());
  EXPECT_EQ(Text(r.objectName).size(), 255u);
  Text longFile(5000, u'f');
  longFile += u".cgm";
  InitLinkFragment(&r);
  ParseLinkString(&r, longFile.c_str());
  EXPECT_EQ(Text(r.filePart).size(), 2047u);
  // The builder never writes past its 2,047 characters.
  std::memset(r.objectId, 0, sizeof r.objectId);
  // The file part is still at its full length, so adding an id of 255 dots asks the builder for
  // more than its buffer holds.
  for (int i = 0; i < 255; ++i) r.objectId[i] = u'.';
  // Eight units more than the builder may use, filled with a marker. If the unit just after the
  // limit is still 'Z', nothing was written beyond it.
  char16_t built[kLinkTextUnits + 8];
  for (auto& c : built) c = u'Z';
  BuildLinkFragment(&r, built);
  EXPECT_EQ(Text(built).size(), 2047u);
  EXPECT_EQ(built[kLinkTextUnits], u'Z');
}

// Escaping removes the quotes and turns the space, dot, parentheses and comma between them into %
// codes, leaving the fragment's own parentheses alone. Unescaping restores the characters but not
// the quotes.
TEST(LinkFragment, Escapes) {
  // The buffer is much larger than the text because escaping works in place and turns one
  // character into three.
  char16_t t[kLinkTextUnits] = u"#name(\"a b.(c),d\")";
  EscapeQuotedFragment(t);
  EXPECT_EQ(Narrow(t), "#name(a%20b%2e%28c%29%2cd)");
  UnescapePercent(t);
  EXPECT_EQ(Narrow(t), "#name(a b.(c),d)");
  // A '%' with one hex digit left gives that digit times 16; without a hex
  // digit after it, it stays; a '%' that ends the text stays.
  char16_t u1[8] = u"x%4", u2[8] = u"x%zz", u3[8] = u"x%", u4[8] = u"%4A%4a";
  UnescapePercent(u1);
  UnescapePercent(u2);
  UnescapePercent(u3);
  UnescapePercent(u4);
  // "%4" gives 4 * 16 = 0x40, the '@' sign. In the last text both spellings of %4A give 0x4A, a
  // 'J'.
  EXPECT_EQ(Text(u1), Text(u"x\x40"));
  EXPECT_EQ(Narrow(u2), "x%zz");
  EXPECT_EQ(Narrow(u3), "x%");
  EXPECT_EQ(Narrow(u4), "JJ");
  EXPECT_EQ(HexDigitValue(u'g'), -1);
  EXPECT_EQ(HexDigitValue(u'F'), 15);
  // A comma separates parts of a fragment, so a name holding one cannot be written as it stands. A
  // space is no delimiter, though the quoted form above escapes it.
  EXPECT_TRUE(HasFragmentDelimiter(u"a,b"));
  EXPECT_FALSE(HasFragmentDelimiter(u"a b"));
}

// Copies the text with its terminator, two bytes a unit: "a.cgm" takes (5 + 1) * 2 = 12 bytes.
// HandleText relies on that terminator, and the caller disposes the handle.
Handle TextHandle(const Text& t) {
  Handle h = nullptr;
  EXPECT_EQ(SL_NewHandleFromBytes(int32_t((t.size() + 1) * 2), &h, t.c_str()), 0);
  return h;
}
Text HandleText(Handle h) { return Text(static_cast<const char16_t*>(SL_HandleData(h))); }

// A view port given as an id becomes a name, a plain file link without a target gains
// ";T;_replace", and one that has a target is left alone. The quoted name loses its quotes, and
// because of its dot it is written with picture part and behaviour in full.
TEST(LinkFragment, NormalizeStoredLinks) {
  struct {
    const char16_t* in;
    const char16_t* out;
  } const kCasesN[] = {
      {u"#id(qorvp_2)", u"#name(qorvp_2)"},
      {u"a.cgm", u"a.cgm;T;_replace"},
      {u"a.cgm;T;_blank", u"a.cgm;T;_blank"},
      {u"page.html#top", u"page.html#top;T;_replace"},
      {u"#name(\"x.y (2)\")", u"#pictseqno(1,_replace).name(x.y (2),zoom+newHighlight)"},
      // the companion reference and picture parts are not dropped
      {u"#xcf(parts.xml)", u"#xcf(parts.xml)"},
      {u"b.cgm#pictseqno(2)", u"b.cgm#pictseqno(2)"},
  };
  for (const auto& c : kCasesN) {
    Handle h = TextHandle(c.in);
    EXPECT_EQ(NormalizeLinkString(h), 0);
    // The text is rewritten inside the same handle and may have grown, so the data is fetched
    // after the call and not before it.
    EXPECT_EQ(Narrow(HandleText(h)), Narrow(c.out)) << Narrow(c.in);
    SL_DisposeHandle(h);
  }
  EXPECT_EQ(NormalizeLinkString(nullptr), kErrBadHandle);
}

// Takes each text through ParseLinkTarget and back through EncodeLinkTarget. The encoded text is
// the canonical one, so it can differ from the input.
TEST(LinkTarget, KindsFromLinkTexts) {
  struct {
    const char16_t* text;
    int32_t kind;
    // The object's id, or the view port's key without its qorvp_ prefix. It is empty for an object
    // linked by name, though that name is still kept in the record and comes back in the encoded
    // text.
    const char16_t* target;
    // For a file link this holds the picture number: 3 for "#pictseqno(3)" and 1 when none is
    // given. For objects and view ports it holds the behaviour bits.
    uint32_t behavior;
    const char16_t* encoded;
  } const kTargets[] = {
      {u"#id(pump1)", kLinkObject, u"pump1", 18, u"#id(pump1)"},
      {u"#name(valve,addHighlight)", kLinkObject, u"", 0x20, u"#name(valve,addHighlight)"},
      {u"#name(qorvp_Front)", kLinkViewPort, u"Front", 18, u"#name(qorvp_Front)"},
      {u"#xcf(c.xml)", kLinkCompanion, u"", 0, u"#xcf(c.xml)"},
      {u"other.cgm#pictseqno(3)", kLinkFile, u"", 3, u"other.cgm;T;_replace"},
      {u"other.cgm;T;_top", kLinkFile, u"", 1, u"other.cgm;T;_top"},
      {u"", kLinkNone, u"", 0, nullptr},
  };
  for (const auto& c : kTargets) {
    LinkTargetRecord r;
    Handle h = TextHandle(c.text);
    EXPECT_EQ(ParseLinkTarget(h, &r), 0);
    SL_DisposeHandle(h);
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(Narrow(r.target), Narrow(c.target));
    EXPECT_EQ(r.behavior, c.behavior);
    Handle out = nullptr;
    // A record of kind kLinkNone has no text. Encoding fails and leaves the output handle null, so
    // there is nothing to dispose.
    if (!c.encoded) {
      EXPECT_EQ(EncodeLinkTarget(&r, &out), kErrBadHandle);
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_EQ(EncodeLinkTarget(&r, &out), 0);
    EXPECT_EQ(Narrow(HandleText(out)), Narrow(c.encoded));
    SL_DisposeHandle(out);
  }
  LinkTargetRecord none;
  // A null handle counts as "no link" and not as an error, unlike in NormalizeLinkString.
  EXPECT_EQ(ParseLinkTarget(nullptr, &none), 0);
  EXPECT_EQ(none.kind, kLinkNone);
  // The record of an older drawing's link starts cleared with the defaults
  // of a new fragment; as a view-port link it encodes as one.
  LinkTargetRecord old;
  // Filled with a non-zero byte so that a field InitOldLinkRecord leaves alone shows up. The last
  // unit of companion is checked because it lies at the far end of a long buffer.
  std::memset(&old, 0x5A, sizeof old);
  InitOldLinkRecord(&old);
  EXPECT_EQ(old.kind, kLinkNone);
  EXPECT_EQ(old.targetWindow, kTargetReplace);
  EXPECT_EQ(old.behavior, kBehaviorDefault);
  EXPECT_EQ(old.filePart[0], 0);
  EXPECT_EQ(old.companion[kLinkTextUnits - 1], 0);
  old.kind = kLinkViewPort;
  STR_CopyBoundedW(old.target, u"front", kLinkNameUnits);
  Handle out = nullptr;
  ASSERT_EQ(EncodeLinkTarget(&old, &out), 0);
  EXPECT_EQ(Narrow(HandleText(out)), "#name(qorvp_front)");
  SL_DisposeHandle(out);
}

// The old one-bit values are mapped to sums of the newer bits: highlight and highlight_all give 17
// (full + newHighlight), view_context gives 18. Zero and an unknown bit such as 0x800 fall back to
// 18, and the animation bit is dropped, so 0x2000014 gives 0x14.
TEST(LinkTarget, LegacyBehaviourWords) {
  EXPECT_EQ(LinkBehaviorFromLegacy(0x200), 17u);
  EXPECT_EQ(LinkBehaviorFromLegacy(0x400), 17u);
  EXPECT_EQ(LinkBehaviorFromLegacy(0x100), 18u);
  EXPECT_EQ(LinkBehaviorFromLegacy(0x800), 18u);
  EXPECT_EQ(LinkBehaviorFromLegacy(0x22), 0x22u);
  EXPECT_EQ(LinkBehaviorFromLegacy(0), 18u);
  EXPECT_EQ(LinkBehaviorFromLegacy(0x2000014), 0x14u);
  // On the way back the second argument decides between highlight and highlight_all for 0x11. A
  // value that is an old one already, 0x400, passes through whatever the argument says.
  EXPECT_EQ(LinkBehaviorToLegacy(0x12, true), 0x100u);
  EXPECT_EQ(LinkBehaviorToLegacy(0x11, true), 0x200u);
  EXPECT_EQ(LinkBehaviorToLegacy(0x11, false), 0x400u);
  EXPECT_EQ(LinkBehaviorToLegacy(0x1, true), 0x100u);
  EXPECT_EQ(LinkBehaviorToLegacy(0x400, true), 0x400u);
}

}  // namespace linkfragment_test
