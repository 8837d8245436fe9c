// The method families and the members for tools, tips, printing and the
// command line: one table of argument windows over the members that take
// texts or indexes, and the behaviours the rows do not show, against a
// scripted engine over the real channel.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/shell/ctlmembers.h"
#include "control/shell/ctlscript.h"
#include "control/client/engcmds.h"
#include "control/tests/fakeengine.h"
#include "control/tests/scriptcall.h"
#include "control/tests/scriptedcontrol.h"
#include "control/tests/testfolders.h"
#include "qor_common/wire/osengcodes.h"

namespace families_test {

using Text = std::u16string;
// kR serves both ways: the script reads the command line's text from it and writes the link count
// into it.
constexpr size_t kA = kEngFieldA, kR = kEngFieldR;

// Narrows unit by unit, so it is right for ASCII text only.
std::string N(std::u16string_view t) { return std::string(t.begin(), t.end()); }

// Counts link one object only; the command line is refused for "bad".
void Script(const FakeRequest& request, int32_t, FakeAnswer* answer) {
  // Anything but a method call keeps the answer's default result of -1.
  if (request.kind != EngMsgMethod) return;
  // Every method succeeds with 1 and no reply unless a case below changes it, so most tests judge
  // a member by what it sent.
  answer->result = 1;
  switch (request.Method()) {
    case EngMethodCountLinks:
      answer->Block(request);
      // The count goes back in the request's own block, so Block has to run first to give PutInt
      // something to write into.
      answer->PutInt(kR, request.Text(kA) == u"linked" ? 2 : 0);
      break;
    case EngMethodCmdLine:
      if (request.Text(kR) == u"bad") answer->result = -1;
      break;
    case EngMethodGetCalloutByAttribute: answer->result = -1; break;
    default: break;
  }
}

using Call = ScriptCall;
// The caller owns the result: a string or an object in it has to be released with
// COM_VariantClear.
Call Invoke(IDispatch* object, const char16_t* name, std::vector<VARIANT> args,
            uint16_t kind = DISPATCH_METHOD) {
  return ScriptInvoke(object, name, kind, std::move(args));
}
// Makes a text of the given length for the window tests. A literal 0 would be ambiguous with the
// pointer overload below, so an empty text is written S(u"").
VARIANT S(size_t units, char16_t ch = u'o') { return COM_VariantString(Text(units, ch)); }
VARIANT S(const char16_t* text) { return COM_VariantString(text); }
VARIANT I(int32_t v) { return COM_VariantI4(v); }
VARIANT F(double v) { return COM_VariantR8(v); }
VARIANT B(bool v) { return COM_VariantBool(v); }

class FamiliesTest : public ScriptedControlTest {
 protected:
  FamiliesTest() : ScriptedControlTest(Script, "qorfamilytest") {}
  // The tests count on a call taking the requests it returns, so that the next call shows only
  // what was sent since.
  std::vector<FakeRequest> Methods() { return MethodsSent(); }
};

// Each row: a member with arguments at the edge of a window; inside it the
// member reaches the engine, outside it raises 206 - silently nothing while
// the control is busy.
TEST_F(FamiliesTest, ArgumentWindowsOfTheMembers) {
  // The arguments come from a function, not a stored list, because each Invoke uses up its
  // VARIANTs and a refused row is invoked twice.
  struct Row {
    const char* label;
    const char16_t* name;
    std::function<std::vector<VARIANT>()> args;
    bool ok;
  };
  // Most limits are tested from both sides, or from just outside. They differ by member: an object
  // name of 256 units is refused by Qor3GetObjectTip but accepted by Qor3CountLinks, which stops
  // at 257. Empty text is also a matter of the member: Qor4SetValue takes an empty value but
  // Qor4GetValue refuses an empty slot.
  const Row rows[] = {
      {"object 255", u"Qor3GetObjectTip", [] { return std::vector{S(255)}; }, true},
      {"object 256", u"Qor3GetObjectTip", [] { return std::vector{S(256)}; }, false},
      {"object empty", u"Qor3GetParent", [] { return std::vector{S(u"")}; }, false},
      {"tip object 256", u"Qor3SetObjectTip", [] { return std::vector{S(256), S(u"t")}; }, false},
      {"expression 2047", u"Qor3HighlightObject", [] { return std::vector{S(2047), I(0), I(0)}; }, true},
      {"expression 2048", u"Qor3HighlightObject", [] { return std::vector{S(2048), I(0), I(0)}; }, false},
      {"attribute 32", u"Qor3GetAttrType", [] { return std::vector{S(u"o"), S(32)}; }, true},
      {"attribute 33", u"Qor3GetAttrType", [] { return std::vector{S(u"o"), S(33)}; }, false},
      {"attribute empty", u"Qor3GetAttrType", [] { return std::vector{S(u"o"), S(u"")}; }, false},
      {"attribute value 33", u"Qor3GetIntegerAttrValue", [] { return std::vector{S(u"o"), S(33)}; }, false},
      {"string value 64", u"Qor3SetStringAttrValue", [] { return std::vector{S(u"o"), S(u"a"), S(64)}; }, true},
      {"string value 65", u"Qor3SetStringAttrValue", [] { return std::vector{S(u"o"), S(u"a"), S(65)}; }, false},
      {"graphic expression empty", u"Qor3SetGrAttribute", [] { return std::vector{S(u""), S(u"a"), S(u"v")}; }, true},
      {"graphic value 65", u"Qor3SetGrAttribute", [] { return std::vector{S(u""), S(u"a"), S(65)}; }, false},
      {"link object 256", u"Qor3CountLinks", [] { return std::vector{S(256)}; }, true},
      {"link object 257", u"Qor3CountLinks", [] { return std::vector{S(257)}; }, false},
      {"link index -1", u"Qor3GetLinkByIndex", [] { return std::vector{S(u"o"), I(-1)}; }, false},
      {"preference empty", u"Qor4GetPreference", [] { return std::vector{S(u"")}; }, false},
      {"value empty", u"Qor4SetValue", [] { return std::vector{S(u"slot"), S(u"")}; }, true},
      {"value 2048", u"Qor4SetValue", [] { return std::vector{S(u"slot"), S(2048)}; }, false},
      {"slot empty", u"Qor4GetValue", [] { return std::vector{S(u"")}; }, false},
      {"animation object 256", u"StartAnimation", [] { return std::vector{S(256), S(u""), F(0)}; }, false},
      {"animation all", u"Qor7StartAnimation", [] { return std::vector{S(u""), S(u""), F(0)}; }, true},
      {"animation index -1", u"GetAnimationObjectID", [] { return std::vector{I(-1)}; }, false},
      {"text", u"CreateText",
       [] { return std::vector{F(1), F(2), S(u"Note"), S(u"Arial"), I(12), I(3), I(3), S(u"")}; }, true},
      {"text size 0", u"CreateText",
       [] { return std::vector{F(1), F(2), S(u"Note"), S(u"Arial"), I(0), I(0), I(0), S(u"")}; }, false},
      {"text style 4", u"CreateText",
       [] { return std::vector{F(1), F(2), S(u"Note"), S(u"Arial"), I(9), I(4), I(0), S(u"")}; }, false},
      {"text content 2028", u"CreateText",
       [] { return std::vector{F(1), F(2), S(2028), S(u"Arial"), I(9), I(0), I(0), S(u"")}; }, false},
      {"text font 32", u"CreateText",
       [] { return std::vector{F(1), F(2), S(u"x"), S(32), I(9), I(0), I(0), S(u"")}; }, false},
      {"delete object 256", u"DeleteObject", [] { return std::vector{S(256)}; }, false},
      {"callout empty", u"GetCalloutLabel", [] { return std::vector{S(u"")}; }, false},
      {"callout index -1", u"GetCallout", [] { return std::vector{I(-1)}; }, false},
      {"callout target -1", u"GetCalloutTarget", [] { return std::vector{S(u"c"), I(-1)}; }, false},
      {"attribute name 31", u"GetCalloutByAttribute", [] { return std::vector{S(31), S(u"v")}; }, true},
      {"attribute name 32", u"GetCalloutByAttribute", [] { return std::vector{S(32), S(u"v")}; }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A refused row leaves the control busy, and a busy control would hide the error the next row
    // expects.
    ctrl_->m_busy = 0;
    Call call = Invoke(ctrl_, row.name, row.args());
    if (row.ok) {
      EXPECT_EQ(call.hr, S_OK);
      // Only the fact that something was sent is checked; the scripted answer is too bare to judge
      // the member's result.
      EXPECT_FALSE(Methods().empty());
    } else {
      EXPECT_EQ(call.scode, kCtlErrBadValue);
      EXPECT_EQ(call.help, 206u);
      EXPECT_TRUE(Methods().empty());
      // The same bad call once more, now busy: it must succeed without raising 206 and still send
      // nothing.
      ctrl_->m_busy = 1;
      Call quiet = Invoke(ctrl_, row.name, row.args());
      EXPECT_EQ(quiet.hr, S_OK);
      EXPECT_TRUE(Methods().empty());
      COM_VariantClear(&quiet.result);
    }
    COM_VariantClear(&call.result);
  }
}

// Checks how the bar and popup bits given by a script turn into the two words the engine gets,
// first on the function itself and then through the members that configure tools.
TEST_F(FamiliesTest, ToolWordsFromTheScriptsBits) {
  struct Case {
    uint32_t bar, popup, a, b;
  };
  // The bits are translated, not copied. Bar bit 0x20000 comes out as 0x18000, while 0x8000 and
  // 0x10000 given directly come out as 0. The popup set alone can reach the first word: 0x1000000
  // | 0x100 gives 0x1000000 there and 0x400000 in the second.
  for (const Case& c : {Case{0x20000, 0x1, 0x18000, 0}, Case{0x1 | 0x40000, 0x1, 0x1, 0x1},
                        Case{0, 0x1000000 | 0x100, 0x1000000, 0x400000}, Case{0x8000 | 0x10000, 0, 0, 0}}) {
    uint32_t a = 0, b = 0;
    CTL_ToolWords(c.bar, c.popup, &a, &b);
    EXPECT_EQ(a, c.a) << std::hex << c.bar << " " << c.popup;
    EXPECT_EQ(b, c.b) << std::hex << c.bar << " " << c.popup;
  }
  // The mode word: the script's mode in the top nibble and the set bit.
  Invoke(ctrl_, u"Qor7ConfigTools", {I(1), I(0x20000), I(0x1), I(1), B(false), B(false)});
  // Mode 1 gives 0x10000000 and the set bit is 0x08000000, together 0x18000000.
  EXPECT_EQ(engine_.Connection()->toolOptions, 0x18000000u);
  EXPECT_EQ(engine_.Connection()->toolsA, 0x18000u);
  // With mode 0 the same tool bits leave the first word empty.
  Invoke(ctrl_, u"Qor7ConfigTools", {I(0), I(0x20000), I(0x1), I(1), B(true), B(true)});
  EXPECT_EQ(engine_.Connection()->toolsA, 0u);
  Invoke(ctrl_, u"ConfigTools2", {I(2), I(0), I(1), B(false), B(false)});
  // Mode 2 gives 0x20000000, plus the set bit 0x08000000.
  EXPECT_EQ(engine_.Connection()->toolOptions, 0x28000000u);
  Invoke(ctrl_, u"ConfigTools", {B(true), B(false), B(true), B(false)});
  // Together 0x0B000000: the top nibble is 0, yet the set bit 0x08000000 is there as in the calls
  // above.
  EXPECT_EQ(engine_.Connection()->toolOptions, 0x09000000u | 0x2000000u);
}

// Redlining members look at the tools configured last: without the redlining tool they raise 230,
// or answer false without an error while the control is busy.
TEST_F(FamiliesTest, RedliningNeedsItsToolsConfigured) {
  Invoke(ctrl_, u"Qor7ConfigTools", {I(1), I(0x1), I(0x2), I(1), B(false), B(false)});
  // Drops the requests of the configuration, so the check for no methods below sees the redlining
  // calls alone.
  fake_.Take();
  Call start = Invoke(ctrl_, u"Qor4StartRedlining", {I(0)});
  EXPECT_EQ(start.scode, kCtlErrNoTool);
  EXPECT_EQ(start.help, 230u);
  Call exported = Invoke(ctrl_, u"Qor4ExportRedlining", {S(u"a.cgm"), S(u"a_rl.qor")});
  EXPECT_EQ(exported.scode, kCtlErrNoTool);
  ctrl_->m_busy = 1;
  Call quiet = Invoke(ctrl_, u"Qor5ImportRedlining", {S(u"a_rl.qor")});
  EXPECT_EQ(quiet.hr, S_OK);
  EXPECT_EQ(quiet.result.boolVal, VARIANT_FALSE);
  // Covers all three calls above: neither the two refused ones nor the quiet one reached the
  // engine.
  EXPECT_TRUE(Methods().empty());
  ctrl_->m_busy = 0;
  // The redlining tool in the popup set is enough.
  Invoke(ctrl_, u"Qor7ConfigTools", {I(1), I(0x1), I(0x100), I(1), B(false), B(false)});
  // Again clears the configuration's requests, so that exactly one method is left to count.
  fake_.Take();
  Invoke(ctrl_, u"Qor4StartRedlining", {I(0)});
  const std::vector<FakeRequest> sent = Methods();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Method(), EngMethodStartRedlining);
}

// A command that writes a file makes the control ask for the path through the chooseFile hook and
// add it to the command before sending.
TEST_F(FamiliesTest, TheCommandLineAsksForTheFileItWrites) {
  // The hook is a plain function pointer, so its lambda cannot capture; the test's answer and the
  // count of questions travel through the hook context. The control keeps only the address, so
  // this must outlive the calls.
  struct Chooser {
    bool answer;
    int asked = 0;
  } chooser{false};
  ctrl_->m_hooks.context = &chooser;
  ctrl_->m_hooks.chooseFile = [](void* ctx, bool save, const char16_t* filter, const char16_t* ext,
                                 Text* path) {
    auto* ch = static_cast<Chooser*>(ctx);
    ++ch->asked;
    EXPECT_TRUE(save);
    EXPECT_EQ(N(filter), "Text Files (*.txt)|*.txt|");
    EXPECT_EQ(N(ext), "txt");
    *path = u"/home/u/out.txt";
    // The path is filled in even when the answer is false, so the cancelled case proves that the
    // answer decides and not an empty path.
    return ch->answer;
  };
  // Cancelled: nothing is sent and the answer is empty.
  Call cancelled = Invoke(ctrl_, u"CmdLine", {S(u"OPEN_FILE wut")});
  EXPECT_EQ(N(COM_StringView(cancelled.result.bstrVal)), "");
  COM_VariantClear(&cancelled.result);
  EXPECT_TRUE(Methods().empty());
  // A cancelled command must not mark the drawing as changed; the chosen one below does.
  EXPECT_FALSE(ctrl_->m_modified);
  chooser.answer = true;
  // Written in small letters this time: the command is recognised in either case.
  Call chosen = Invoke(ctrl_, u"CmdLine", {S(u"open_file wut")});
  COM_VariantClear(&chosen.result);
  std::vector<FakeRequest> sent = Methods();
  ASSERT_FALSE(sent.empty());
  // The path follows after one space, and the command keeps the letters the script used.
  EXPECT_EQ(N(sent[0].Text(kR)), "open_file wut /home/u/out.txt");
  EXPECT_EQ(chooser.asked, 2);
  EXPECT_TRUE(ctrl_->m_modified);
  // Other commands go as they are; a refused one raises 212.
  Call plain = Invoke(ctrl_, u"CmdLine", {S(u"zoom 200")});
  // The script sends no reply text here, so the answer is the command as it was given.
  EXPECT_EQ(N(COM_StringView(plain.result.bstrVal)), "zoom 200");
  COM_VariantClear(&plain.result);
  // Still 2 from the two file commands: a plain command opens no chooser.
  EXPECT_EQ(chooser.asked, 2);
  // The script answers -1 for this text, which the member turns into the error.
  Call refused = Invoke(ctrl_, u"CmdLine", {S(u"bad")});
  EXPECT_EQ(refused.scode, kCtlErrCmdLine);
  EXPECT_EQ(refused.help, 212u);
}

TEST_F(FamiliesTest, ObjectTipsLinksAndTheMembersTheEngineLeavesEmpty) {
  // The first set names no object, with index 0 and an empty name; the second has a valid index
  // but a tip of 129 units, which is too long.
  for (auto args : {std::vector{I(0), S(u""), S(u"tip")}, std::vector{I(7), S(u""), S(129)}}) {
    Call bad = Invoke(ctrl_, u"SetObjectTip", args);
    EXPECT_EQ(bad.scode, kCtlErrBadValue);
  }
  Invoke(ctrl_, u"SetObjectTip", {I(7), S(u""), S(u"")});  // an empty tip sends nothing
  EXPECT_TRUE(Methods().empty());
  Invoke(ctrl_, u"SetObjectTip", {I(0), S(u"part"), S(u"A part")});
  std::vector<FakeRequest> sent = Methods();
  ASSERT_EQ(sent.size(), 1u);
  // With index 0 the name is used, and it reaches the engine as an expression: "part" becomes
  // "name(part)".
  EXPECT_EQ(N(sent[0].Text(kA)), "name(part)");

  // The script counts 0 links for any object but "linked", so there is nothing to select and the
  // answer is -1.
  Call none = Invoke(ctrl_, u"Qor3SelectLink", {S(u"plain")});
  EXPECT_EQ(none.result.lVal, -1);
  Call count = Invoke(ctrl_, u"Qor3CountLinks", {S(u"linked")});
  EXPECT_EQ(count.result.lVal, 2);
  // The engine's -1 comes back to the script as an empty string.
  Call byAttr = Invoke(ctrl_, u"GetCalloutByAttribute", {S(u"name"), S(u"x")});
  EXPECT_EQ(N(COM_StringView(byAttr.result.bstrVal)), "");
  COM_VariantClear(&byAttr.result);
  Invoke(ctrl_, u"Qor3SetHome", {S(u"other.cgm")});
  // The home set just before does not show up here: the property still reads empty.
  Call home = Invoke(ctrl_, u"HomeFileName", {}, DISPATCH_PROPERTYGET);
  EXPECT_EQ(N(COM_StringView(home.result.bstrVal)), "");
  COM_VariantClear(&home.result);

  // The DOM's entry: one object, and the WebCGM object behaviour preference.
  Call first = Invoke(ctrl_, u"getWebCGMDocument", {});
  Call second = Invoke(ctrl_, u"getWebCGMDocument", {});
  ASSERT_EQ(first.result.vt, VT_DISPATCH);
  // Compared before either result is cleared, as each holds a reference of its own to the object.
  EXPECT_EQ(first.result.pdispVal, second.result.pdispVal);
  COM_VariantClear(&first.result);
  COM_VariantClear(&second.result);
  bool preference = false;
  // Looks through all the methods since the last Methods call, because the link, callout and home
  // members above have left requests here too.
  for (const FakeRequest& r : Methods())
    preference |= r.Method() == EngMethodSetPreference && r.Text(kEngFieldB) == u"object_behavior";
  EXPECT_TRUE(preference);
  Call name = Invoke(ctrl_, u"getAppName", {});
  EXPECT_EQ(N(COM_StringView(name.result.bstrVal)), "Tarnwick QorView Control");
  COM_VariantClear(&name.result);
}

}  // namespace families_test
