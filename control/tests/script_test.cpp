// The scripting interface: its member table against the listing written
// from the interface's documentation, the engine check and the argument
// windows of every member, and the document members against a scripted
// engine over the real channel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/shell/ctlscript.h"
#include "control/client/engcmds.h"
#include "control/tests/fakeengine.h"
#include "control/tests/scriptcall.h"
#include "control/tests/scriptedcontrol.h"
#include "control/tests/testfolders.h"
#include "qor_common/wire/osengcodes.h"

namespace script_test {

using Text = std::u16string;
// Byte offsets into a method's block: the float after the one at kR is at kR + 4.
constexpr size_t kA = kEngFieldA, kR = kEngFieldR;

// W widens and N narrows one character at a time with no conversion, which is right for the ASCII
// names and texts used here.
Text W(const std::string& s) { return Text(s.begin(), s.end()); }
std::string N(std::u16string_view t) { return std::string(t.begin(), t.end()); }

// An argument of each declared type.
VARIANT Sample(VARTYPE vt) {
  // A type without a case of its own gets the integer 1.
  switch (vt) {
    case VT_BSTR: return COM_VariantString(u"x");
    case VT_R8: return COM_VariantR8(100);
    case VT_BOOL: return COM_VariantBool(true);
    default: return COM_VariantI4(1);
  }
}

using Call = ScriptCall;
// A property's get and put share one name, so the kind decides which of them is called.
Call Invoke(CQorCtrl* ctrl, const char16_t* name, uint16_t kind, std::vector<VARIANT> args) {
  return ScriptInvoke(ctrl, name, kind, std::move(args));
}
// A member called with a sample argument of each declared type.
Call InvokeRow(CQorCtrl* ctrl, const COM_DispMember& m) {
  // The arguments are built from the row's own parameter list, so a new member is covered by the
  // engine check without a line of its own here.
  std::vector<VARIANT> args;
  for (int i = 0; i < m.count; ++i) args.push_back(Sample(m.params[i]));
  return Invoke(ctrl, m.name, m.kind, args);
}

TEST(ScriptMembers, TableMatchesTheDocumentedListing) {
  std::ifstream in(std::string(QOR_TEST_DATA) + "/scriptmembers.txt");
  ASSERT_TRUE(in) << "listing missing";
  std::stringstream listing;
  listing << in.rdbuf();
  // The two texts are compared whole, so a member that is added, renamed or given other parameters
  // also needs its line in scriptmembers.txt.
  EXPECT_EQ(CTL_ListMembers(CQorCtrl::kDispTable), listing.str());
}

TEST(ScriptMembers, EveryMemberIsFoundByNameInAnyCase) {
  // The control is reference counted and starts with the one reference held here; it is given up
  // by Release, not delete.
  CQorCtrl* ctrl = new CQorCtrl(nullptr);
  const COM_DispTable& t = CQorCtrl::kDispTable;
  for (size_t i = 0; i < t.count; ++i) {
    std::string upper = N(t.members[i].name);
    // toupper is undefined for a negative char, hence the way through unsigned char.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const Text name = W(upper);
    const char16_t* names[] = {name.c_str()};
    DISPID id = 0;
    EXPECT_EQ(ctrl->GetIDsOfNames(names, 1, &id), S_OK) << upper;
    // One name has one id, so table rows that share a name, such as a property's get and put, must
    // share their dispid as well.
    EXPECT_EQ(id, t.members[i].dispid) << upper;
  }
  const char16_t* unknown[] = {u"OpenFileNow"};
  DISPID id = 0;
  EXPECT_EQ(ctrl->GetIDsOfNames(unknown, 1, &id), DISP_E_UNKNOWNNAME);
  ctrl->Release();
}

// Without an engine every member raises the engine error, except those that
// read the control's own state or say they are quiet; the busy-silent
// setters do nothing while the control replays its properties.
TEST(ScriptMembers, EngineCheckOfEveryMember) {
  // Listed by name. For a property the entry speaks for its get; which puts also answer is decided
  // in the loop below.
  const std::set<std::string> answerWithoutEngine = {
      "FileName", "getFileName", "HsVisible", "getHsVisible", "ResizeToFit", "getResizeToFit",
      "setResizeToFit", "Preview", "getPreview", "setPreview", "AllowJumps", "getAllowJumps",
      "OffsetX", "getOffsetX", "OffsetY", "getOffsetY", "ViewSize", "getViewSize",
      "PropertyChangeMode", "getPropertyChangeMode", "setPropertyChangeMode", "ViewPort",
      "getViewPort", "ObjectTipState", "getObjectTipState", "ActiveTool", "getActiveTool",
      "AcceptDroppedFiles", "AutostartOnloadAnimations", "GetVersion", "DisposeObjectList",
      "DisposeLayerList", "DisposeViewPortList", "CloseFile", "ConfigTools", "ConfigTools2",
      "Qor7ConfigTools", "SetPrintStringStyle", "DoPrint", "Qor3GetRotAngle", "getWebCGMDocument",
      "getAppName", "getAppVersion", "BackColor", "BorderStyle", "Enabled", "Refresh",
      "AboutBox", "AddContextMenuItem", "DisposeContextMenu", "DoPopupMenu"};
  // Stock properties are the control's own: their puts need no engine either.
  const std::set<std::string> stock = {"BackColor", "BorderStyle", "Enabled"};
  // These are tried a second time with m_busy set, except for their gets.
  const std::set<std::string> silentWhileBusy = {
      "HsVisible", "setHsVisible", "AllowJumps", "setAllowJumps", "OffsetX", "setOffsetX",
      "OffsetY", "setOffsetY", "ViewSize", "setViewSize", "AcceptDroppedFiles",
      "AutostartOnloadAnimations", "Qor3SetRotAngle"};
  CQorCtrl* ctrl = new CQorCtrl(nullptr);
  const COM_DispTable& t = CQorCtrl::kDispTable;
  for (size_t i = 0; i < t.count; ++i) {
    const COM_DispMember& m = t.members[i];
    const std::string name = N(m.name);
    SCOPED_TRACE(name + (m.kind == DISPATCH_PROPERTYPUT ? " put" : ""));
    // A put of a property whose get answers still needs the engine,
    // unless the row is one of the answered ones by its own name.
    const bool answers = answerWithoutEngine.count(name) &&
                         (m.kind != DISPATCH_PROPERTYPUT || name == "ResizeToFit" ||
                          name == "Preview" || name == "PropertyChangeMode" || stock.count(name));
    // The row before may have left the control busy, and a busy control would swallow the error
    // expected here.
    ctrl->m_busy = 0;
    Call call = InvokeRow(ctrl, m);
    if (name == "EnableContextMenuItem") {
      // The script's own item list: an item it never added is refused.
      EXPECT_EQ(call.scode, kCtlErrBadValue);
    } else if (answers) {
      // Only success is checked; the value answered without an engine is not looked at in this
      // test.
      EXPECT_EQ(call.hr, S_OK);
    } else {
      // A script sees the general exception code as the call's result; the control's own error
      // number, text and help topic travel beside it.
      EXPECT_EQ(call.hr, DISP_E_EXCEPTION);
      EXPECT_EQ(call.scode, kCtlErrNoEngine);
      EXPECT_EQ(call.description, "Can not find or start QorView Server. Error ");
      EXPECT_EQ(call.help, 205u);
    }
    // The result may hold a string the caller has to free.
    COM_VariantClear(&call.result);
    // The stock properties are persisted by the control alone.
    if (stock.count(name)) ctrl->m_modified = false;
    if (silentWhileBusy.count(name) && (m.kind != DISPATCH_PROPERTYGET)) {
      // The same call on a busy control with no engine must now succeed without doing anything, so
      // that replaying stored properties raises no error.
      ctrl->m_busy = 1;
      call = InvokeRow(ctrl, m);
      EXPECT_EQ(call.hr, S_OK);
      COM_VariantClear(&call.result);
    }
  }
  // Apart from the stock properties, whose mark is taken back above, no call may have marked the
  // control as changed: neither the refused ones nor the quiet ones such as the put of Preview.
  EXPECT_FALSE(ctrl->m_modified);
  ctrl->Release();
}

TEST(ScriptMembers, OldPagesGetTrueAndTheVersion) {
  CQorCtrl* ctrl = new CQorCtrl(nullptr);
  for (const char16_t* name : {u"ResizeToFit", u"Preview", u"DisposeObjectList",
                               u"DisposeLayerList", u"DisposeViewPortList"}) {
    // rfind with position 0 matches at the start alone, so it asks whether the name begins with
    // "Dispose"; those three are methods and the other two are read as properties.
    const uint16_t kind = N(name).rfind("Dispose", 0) == 0 ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
    Call call = Invoke(ctrl, name, kind, {});
    EXPECT_EQ(call.result.vt, VT_BOOL) << N(name);
    // VARIANT_TRUE is -1, so comparing with 1 would fail.
    EXPECT_EQ(call.result.boolVal, VARIANT_TRUE) << N(name);
  }
  Call v = Invoke(ctrl, u"GetVersion", DISPATCH_METHOD, {});
  // The text is copied out before the variant that owns it is cleared.
  EXPECT_EQ(N(COM_StringView(v.result.bstrVal)), "7.3.10.22");
  COM_VariantClear(&v.result);
  EXPECT_FALSE(ctrl->m_modified);
  ctrl->Release();
}

// The scripted engine: a document with three view ports "Front", "Side",
// "Top", a view at 50 percent, and one layer "L1" (visible, with objects).
constexpr float kHalfScale = 2.8346457f * 0.5f;
const char16_t* const kViewPorts[] = {u"Front", u"Side", u"Top"};

// Plays the engine for the tests below. A method answers 10 for success unless its case says -1,
// which stands for something not found. Where a reply carries values, Block comes first and the
// Put calls then write into it. Requests that are no method calls keep the default answer.
void Script(const FakeRequest& request, int32_t, FakeAnswer* answer) {
  if (request.kind != EngMsgMethod) return;
  answer->result = 10;
  switch (request.Method()) {
    case EngMethodGetViewOffset:
      answer->Block(request);
      answer->PutF32(kR, 10);
      answer->PutF32(kR + 4, 20);
      answer->PutF32(kR + 8, kHalfScale);
      break;
    case EngMethodGetViewPortCount:
      answer->Block(request);
      answer->PutInt(kR, 3);
      break;
    case EngMethodGetViewPortName: {
      // The index comes in through the same field the name goes out by, so it is read before the
      // reply is written.
      const int32_t i = request.Int(kR);
      answer->Block(request);
      // An index past the last name still succeeds, with an empty text; the control has to do its
      // own range check.
      answer->PutText(kR, i >= 0 && i < 3 ? kViewPorts[i] : u"");
      break;
    }
    case EngMethodGetLayerVisibility:
      if (request.Text(kA) == u"L1") {
        answer->Block(request);
        // One number answers two questions: GetLayerVisibility and LayerHasObjects each take their
        // half of it.
        answer->PutInt(kR, 0x10001);
      } else {
        answer->result = -1;
      }
      break;
    case EngMethodGetLinkByIndex:
      answer->Block(request);
      // The text before "#" is the linked file. The target names a view port by its "qorvp_"
      // prefix, so the first link leads to view "Top", while "valve" in the second names no view.
      if (request.Text(kA) == u"name(part)")
        answer->PutText(kR, u"/d/sub/b.cgm#name(qorvp_Top,view_context);T;_replace");
      else if (request.Text(kA) == u"id(9)")
        answer->PutText(kR, u"/d/c.cgm#name(valve)");
      else
        answer->result = -1;
      break;
    default: break;
  }
}

// What the control reports to its host through the hooks, counted so that a test can tell one
// event from two or none.
struct Events {
  int propertyChanged = 0, repaints = 0;
  std::vector<std::string> files;
};

// A control connected to the scripted engine, with its hooks writing into events_. Tests act
// through script calls and check three sides: the call's result, the requests the engine received
// and the events the host got.
class ScriptEngineTest : public ScriptedControlTest {
 protected:
  ScriptEngineTest() : ScriptedControlTest(Script, "qorscripttest") {}
  void SetUp() override {
    ScriptedControlTest::SetUp();
    // The hook functions capture nothing, so this pointer is their only way to the fixture's
    // counters.
    ctrl_->m_hooks.context = &events_;
    ctrl_->m_hooks.propertyChanged = [](void* e) { ++static_cast<Events*>(e)->propertyChanged; };
    ctrl_->m_hooks.invalidate = [](void* e) { ++static_cast<Events*>(e)->repaints; };
  }
  std::vector<int32_t> Sent() { return MethodCodesSent(); }
  // For methods that return a string: fails the test if the call raised, and copies the text
  // before the result is cleared.
  std::string Str(const char16_t* name, std::vector<VARIANT> args = {}) {
    Call call = Invoke(ctrl_, name, DISPATCH_METHOD, std::move(args));
    EXPECT_EQ(call.hr, S_OK) << N(name) << " " << call.description;
    const std::string s = N(COM_StringView(call.result.bstrVal));
    COM_VariantClear(&call.result);
    return s;
  }

  Events events_;
};

TEST_F(ScriptEngineTest, ViewPortsAreWalkedFirstThenNext) {
  // A walk has to be started by GetFirstViewPort; asking for the next one before that is an error
  // and not an empty name.
  Call early = Invoke(ctrl_, u"GetNextViewPort", DISPATCH_METHOD, {});
  EXPECT_EQ(early.scode, kCtlErrNoFirst);
  EXPECT_EQ(early.description, "first use First(), before call to Next()");
  EXPECT_EQ(Str(u"GetFirstViewPort"), "Front");
  EXPECT_EQ(Str(u"GetNextViewPort"), "Side");
  EXPECT_EQ(Str(u"GetNextViewPort"), "Top");
  // Past the last view port the walk answers an empty name once, which is how a script's loop
  // ends. That also closes the walk, so one more call raises the same error as a missing start.
  EXPECT_EQ(Str(u"GetNextViewPort"), "");
  Call after = Invoke(ctrl_, u"GetNextViewPort", DISPATCH_METHOD, {});
  EXPECT_EQ(after.scode, kCtlErrNoFirst);
  EXPECT_EQ(after.help, 211u);
  // By index: 0 up to the count passes, beyond it is refused even while busy.
  EXPECT_EQ(Str(u"GetViewPortName", {COM_VariantI4(2)}), "Top");
  EXPECT_EQ(Str(u"GetViewPortName", {COM_VariantI4(3)}), "");
  ctrl_->m_busy = 1;
  // The count is 3, so 3 still passes and gives an empty name, while 4 is the first index refused.
  // Being busy does not silence this check.
  Call out = Invoke(ctrl_, u"GetViewPortName", DISPATCH_METHOD, {COM_VariantI4(4)});
  EXPECT_EQ(out.scode, kCtlErrBadValue);
  Call neg = Invoke(ctrl_, u"GetViewPortName", DISPATCH_METHOD, {COM_VariantI4(-1)});
  EXPECT_EQ(neg.scode, kCtlErrBadValue);
}

TEST_F(ScriptEngineTest, ViewSizeIsPercentOfTheEngineScale) {
  // The engine's scale is kHalfScale, and 2.8346457 is 100 percent, so half of it reads as 50. The
  // margin allows for the float on the wire.
  Call get = Invoke(ctrl_, u"ViewSize", DISPATCH_PROPERTYGET, {});
  EXPECT_NEAR(get.result.dblVal, 50.0, 1e-4);
  // Drops the requests made by the get, so the list taken below belongs to the put.
  fake_.Take();
  // 100 percent goes to the engine as its scale, x and y kept.
  Call put = Invoke(ctrl_, u"ViewSize", DISPATCH_PROPERTYPUT, {COM_VariantR8(100)});
  EXPECT_EQ(put.hr, S_OK);
  const std::vector<FakeRequest> sent = fake_.Take();
  const FakeRequest* set = nullptr;
  for (const FakeRequest& r : sent)
    if (r.kind == EngMsgMethod && r.Method() == EngMethodSetViewOffset) set = &r;
  // The pointer looks into sent, so that list has to stay unchanged while the values are read.
  ASSERT_NE(set, nullptr);
  EXPECT_FLOAT_EQ(set->F32(kR + 8), 2.8346457f);
  // The script call gives a size alone; 10 and 20 are the offsets the scripted engine reported, so
  // the control must fetch the view and send it back with just the scale replaced.
  EXPECT_FLOAT_EQ(set->F32(kR), 10.0f);
  EXPECT_FLOAT_EQ(set->F32(kR + 4), 20.0f);
  // One put makes one property event and one repaint, and marks the control as changed.
  EXPECT_EQ(events_.propertyChanged, 1);
  EXPECT_EQ(events_.repaints, 1);
  EXPECT_TRUE(ctrl_->m_modified);

  // Out of 1..6400: refused and nothing sent; silent while busy.
  for (double bad : {0.0, 6400.5, -3.0}) {
    Call refused = Invoke(ctrl_, u"setViewSize", DISPATCH_METHOD, {COM_VariantR8(bad)});
    EXPECT_EQ(refused.scode, kCtlErrBadValue) << bad;
    EXPECT_EQ(refused.description, "Invalid Propertyvalue");
  }
  ctrl_->m_busy = 1;
  // 0 is out of range, yet a busy control accepts the put silently and drops it.
  EXPECT_EQ(Invoke(ctrl_, u"ViewSize", DISPATCH_PROPERTYPUT, {COM_VariantR8(0)}).hr, S_OK);
  // The record was last emptied by the Take above, so this covers the three refused values as well
  // as the silent one.
  for (int32_t code : Sent()) EXPECT_NE(code, EngMethodSetViewOffset);
  EXPECT_EQ(events_.propertyChanged, 1);
}

TEST_F(ScriptEngineTest, ObjectTipStateIsRefusedOutsideItsRangeEvenWhileBusy) {
  ctrl_->m_busy = 1;
  // The bounds on both sides: 21 is 0x15, the highest tip mode 5 with the 0x10 flag, and 22 is one
  // beyond it.
  for (int32_t bad : {22, -1}) {
    Call call = Invoke(ctrl_, u"ObjectTipState", DISPATCH_PROPERTYPUT, {COM_VariantI4(bad)});
    EXPECT_EQ(call.scode, kCtlErrBadValue) << bad;
  }
  EXPECT_FALSE(ctrl_->m_modified);
  // Unlike ViewSize, this put works on a busy control: the value is kept and the control marked as
  // changed.
  EXPECT_EQ(Invoke(ctrl_, u"ObjectTipState", DISPATCH_PROPERTYPUT, {COM_VariantI4(21)}).hr, S_OK);
  Call get = Invoke(ctrl_, u"getObjectTipState", DISPATCH_METHOD, {});
  // The state reads back whole, with its 0x10 flag.
  EXPECT_EQ(get.result.lVal, 21);
  EXPECT_TRUE(ctrl_->m_modified);
}

TEST_F(ScriptEngineTest, HighlightBuildsTheObjectExpression) {
  // Flag 0x20 becomes ",highlight_all"; the rest goes with the marker bit.
  Call call = Invoke(ctrl_, u"HighlightHotspot", DISPATCH_METHOD,
                     {COM_VariantI4(0), COM_VariantString(u"part"), COM_VariantI4(0x21),
                      COM_VariantI4(0x00336699)});
  EXPECT_EQ(call.result.boolVal, VARIANT_TRUE);
  std::vector<FakeRequest> sent = fake_.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(N(sent[0].Text(kA)), "name(part,highlight_all)");
  // Of 0x21 the 0x20 has moved into the expression, leaving 1; with the marker bit 0x20000000 that
  // is 536870913. The colour 0x00336699 is split from its lowest byte up: 0x99, 0x66, 0x33 are
  // 153, 102, 51.
  EXPECT_EQ(N(sent[0].Text(kR)), "536870913;153;102;51");
  EXPECT_EQ(events_.repaints, 1);

  // An id wins over the name; no flags send 0.
  Invoke(ctrl_, u"HighlightHotspot", DISPATCH_METHOD,
         {COM_VariantI4(17), COM_VariantString(u"part"), COM_VariantI4(0), COM_VariantI4(0)});
  sent = fake_.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(N(sent[0].Text(kA)), "id(17)");
  // Without flags the marker bit is left out too, so the first number is a plain 0.
  EXPECT_EQ(N(sent[0].Text(kR)), "0;0;0;0");

  // Neither an id nor a name, or an expression that would be cut: FALSE, nothing sent.
  for (const Text& name : {Text(), Text(70, u'n')}) {
    Call none = Invoke(ctrl_, u"HighlightHotspot", DISPATCH_METHOD,
                       {COM_VariantI4(0), COM_VariantString(name), COM_VariantI4(0), COM_VariantI4(0)});
    EXPECT_EQ(none.result.boolVal, VARIANT_FALSE);
  }
  // Checked once after both names, since neither the empty one nor the 70 characters may reach the
  // engine.
  EXPECT_TRUE(fake_.Take().empty());
}

TEST_F(ScriptEngineTest, LayerQueriesRaiseForAnUnknownLayer) {
  // Known to the scripted engine, so both this question and the next are answered from the same
  // 0x10001.
  Call vis = Invoke(ctrl_, u"GetLayerVisibility", DISPATCH_METHOD, {COM_VariantString(u"L1")});
  EXPECT_EQ(vis.result.boolVal, VARIANT_TRUE);
  Call has = Invoke(ctrl_, u"LayerHasObjects", DISPATCH_METHOD, {COM_VariantString(u"L1")});
  EXPECT_EQ(has.result.boolVal, VARIANT_TRUE);
  // Layer queries raise even on a busy control: the engine's -1 for "nope" becomes the bad value
  // error.
  ctrl_->m_busy = 1;
  for (const char16_t* name : {u"GetLayerVisibility", u"LayerHasObjects"}) {
    Call call = Invoke(ctrl_, name, DISPATCH_METHOD, {COM_VariantString(u"nope")});
    EXPECT_EQ(call.scode, kCtlErrBadValue) << N(name);
  }
}

TEST_F(ScriptEngineTest, HotspotVisibilityKeepsTheObjectBitAndFiresOnChange) {
  // A flag other than the hotspots' is set beforehand to see that it survives: 0x4 with the
  // hotspot bit 0x2 makes the 0x6 sent below.
  engine_.Connection()->showFlags = 0x4;
  EXPECT_EQ(Invoke(ctrl_, u"HsVisible", DISPATCH_PROPERTYPUT, {COM_VariantBool(true)}).hr, S_OK);
  std::vector<FakeRequest> sent = fake_.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Method(), EngMethodShowObjects);
  EXPECT_EQ(sent[0].Int(kR), 0x6);
  EXPECT_EQ(events_.propertyChanged, 1);
  Call get = Invoke(ctrl_, u"getHsVisible", DISPATCH_METHOD, {});
  EXPECT_EQ(get.result.boolVal, VARIANT_TRUE);
  // The same value again: nothing sent, no event.
  Invoke(ctrl_, u"setHsVisible", DISPATCH_METHOD, {COM_VariantBool(true)});
  EXPECT_TRUE(Sent().empty());
  // Still the one event from the first put, although this call came through the method and not the
  // property.
  EXPECT_EQ(events_.propertyChanged, 1);
}

TEST_F(ScriptEngineTest, ArgumentWindowsOfZoomRangeAndPassword) {
  struct Case {
    double lo, hi;
    bool ok;
  };
  // Both ends must lie in 1 to 6400 and the low one may not exceed the high one. The first case
  // sits exactly on the limits; the others break the lower limit, the upper limit and the order,
  // one at a time.
  for (const Case& c : {Case{1, 6400, true}, Case{0.5, 100, false}, Case{10, 6401, false},
                        Case{200, 100, false}}) {
    Call call = Invoke(ctrl_, u"SetZoomRange", DISPATCH_METHOD, {COM_VariantR8(c.lo), COM_VariantR8(c.hi)});
    EXPECT_EQ(call.hr == S_OK, c.ok) << c.lo << ".." << c.hi;
    // Sent() empties the record each time round, so the count belongs to this case: one request if
    // accepted, none if refused.
    EXPECT_EQ(Sent().size(), c.ok ? 1u : 0u);
  }
  Call longPassword =
      Invoke(ctrl_, u"SetPassword", DISPATCH_METHOD, {COM_VariantString(Text(32, u'p'))});
  // 32 characters are one too many; the 31 tried next are the longest password accepted.
  EXPECT_EQ(longPassword.scode, kCtlErrBadValue);
  Call password = Invoke(ctrl_, u"SetPassword", DISPATCH_METHOD, {COM_VariantString(Text(31, u'p'))});
  EXPECT_EQ(password.result.boolVal, VARIANT_TRUE);
}

TEST_F(ScriptEngineTest, AnObjectsFirstLinkGivesItsFileAndView) {
  struct Case {
    int32_t id;
    const char16_t* name;
    const char* file;
    const char* view;
  };
  // With an id the control asks for "id(9)", otherwise for "name(part)". An object the engine has
  // no link for, and a call with neither id nor name, give empty strings and no error.
  for (const Case& c : {Case{0, u"part", "/d/sub/b.cgm", "Top"}, Case{9, u"", "/d/c.cgm", ""},
                        Case{0, u"nolinks", "", ""}, Case{0, u"", "", ""}}) {
    SCOPED_TRACE(N(c.name));
    EXPECT_EQ(Str(u"GetObjectViewPortFile", {COM_VariantI4(c.id), COM_VariantString(c.name)}), c.file);
    EXPECT_EQ(Str(u"GetObjectViewPortName", {COM_VariantI4(c.id), COM_VariantString(c.name)}), c.view);
  }
}

TEST_F(ScriptEngineTest, GoHomeReopensTheHomeAndNamesItsFile) {
  std::vector<std::string> files;
  // Set here because this test alone looks at file names; the fixture leaves the hook as it was.
  ctrl_->m_hooks.fileChanged = [](void* e, const char16_t* name) {
    static_cast<Events*>(e)->files.push_back(N(name));
  };
  engine_.Connection()->homeFile = u"/d/sub/home.cgm#name(qorvp_Top,view_context)";
  // The home is held by both the connection and the control, and m_homeSet marks it as present, so
  // the test sets all three.
  ctrl_->m_homeFile = engine_.Connection()->homeFile;
  ctrl_->m_homeSet = 1;
  // A source unlike the home, so the last check can tell whether GoHome wrote over it.
  ctrl_->m_source = u"http://x/other.cgm";
  EXPECT_EQ(Invoke(ctrl_, u"GoHome", DISPATCH_METHOD, {}).hr, S_OK);
  const std::vector<int32_t> codes = Sent();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), EngMethodOpenLink);
  // The host is told the bare file name: the folders before it and the target from "#" on are cut
  // off.
  EXPECT_EQ(events_.files, std::vector<std::string>{"home.cgm"});
  EXPECT_EQ(events_.propertyChanged, 1);
  // The current document's state is not the home's.
  EXPECT_EQ(N(ctrl_->m_source), "http://x/other.cgm");
}

TEST_F(ScriptEngineTest, ShutDownLeavesEveryLaterMemberWithoutEngine) {
  // The shutdown itself succeeds; from then on the control behaves like one that never had an
  // engine.
  EXPECT_EQ(Invoke(ctrl_, u"ShutDownServer", DISPATCH_METHOD, {}).hr, S_OK);
  Call after = Invoke(ctrl_, u"GetLayerCount", DISPATCH_METHOD, {});
  EXPECT_EQ(after.scode, kCtlErrNoEngine);
  // Quiet members answer 0.
  Call offset = Invoke(ctrl_, u"OffsetX", DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(offset.hr, S_OK);
  EXPECT_EQ(offset.result.dblVal, 0.0);
}

}  // namespace script_test
