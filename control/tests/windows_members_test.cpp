// The scripting members of the control's own windows: tip colours and
// style, the script's context menu, the magnifier and the global view,
// and the active tool, against a scripted engine over the real channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/shell/ctlscript.h"
#include "control/client/engcmds.h"
#include "control/tests/scriptcall.h"
#include "control/tests/scriptedcontrol.h"
#include "qor_common/wire/osengcodes.h"

namespace windows_members_test {

using Text = std::u16string;

// Redlining toggles the engine's state word.
void Script(const FakeRequest& request, int32_t, FakeAnswer* answer) {
  // Requests of other kinds keep the answer as it came in; a method call succeeds with 1 unless a
  // test expects otherwise from the control itself.
  if (request.kind != EngMsgMethod) return;
  answer->result = 1;
  // The two words differ in bit 0x100: 0x101 has it, 0x1 does not. The active tool test reads that
  // bit back from the connection.
  if (request.Method() == EngMethodStartRedlining) answer->State(0x101);
  if (request.Method() == EngMethodStopRedlining) answer->State(0x1);
}

using Call = ScriptCall;
// Property puts go through the same path as method calls and differ only in the kind passed, so
// both spellings of the active tool can be tested.
void Invoke(Call* call, IDispatch* object, const char16_t* name, std::vector<VARIANT> args,
            uint16_t kind = DISPATCH_METHOD) {
  *call = ScriptInvoke(object, name, kind, std::move(args));
}
// Declares the result in the caller's scope, so a name can be used once per block; it expands to
// two statements and needs braces wherever a single statement is expected. The arguments become
// the vector's list, and none gives an empty one.
#define CALL(c, name, ...) \
  Call c;                  \
  Invoke(&c, ctrl_, name, {__VA_ARGS__})
VARIANT S(const char16_t* t) { return COM_VariantString(t); }
VARIANT I(int32_t v) { return COM_VariantI4(v); }
VARIANT F(double v) { return COM_VariantR8(v); }
VARIANT B(bool v) { return COM_VariantBool(v); }

class WindowMembersTest : public ScriptedControlTest {
 protected:
  WindowMembersTest() : ScriptedControlTest(Script, "qorwinmembers") {}
  void SetUp() override {
    ScriptedControlTest::SetUp();
    // Gives the control a known client area; the point 300, 10 in the menu test counts as outside
    // it.
    engine_.Connection()->clientRect = Rect{0, 0, 200, 300};
  }
  // Returns the codes sent since the previous call, which is why the active tool test compares a
  // fresh short list after each step.
  std::vector<int32_t> Methods() { return MethodCodesSent(); }
};

TEST_F(WindowMembersTest, TipColoursAndStyle) {
  CALL(set, u"SetObjectTipColor", I(0x00112233), I(0x00445566));
  // The argument picks the colour: true returns the first one set, false the second. Two different
  // values show a mix-up.
  CALL(back, u"GetObjectTipColor", B(true));
  EXPECT_EQ(back.result.ulVal, 0x00112233u);
  CALL(text, u"GetObjectTipColor", B(false));
  EXPECT_EQ(text.result.ulVal, 0x00445566u);
  // Being busy does not switch off the argument checks: the bad styles below are still refused,
  // and the good one returns S_OK.
  ctrl_->m_busy = 1;
  // Each set spoils one argument of the good call: 0 instead of 9, 4 instead of 1, or 257 where
  // 256 still passes.
  for (auto args : {std::vector{S(u"Arial"), I(0), I(0), I(0), I(5), I(30)},
                    std::vector{S(u"Arial"), I(9), I(4), I(0), I(5), I(30)},
                    std::vector{S(u"Arial"), I(9), I(0), I(257), I(5), I(30)}}) {
    Call bad;
    Invoke(&bad, ctrl_, u"Qor3SetObjectTipStyle", args);
    EXPECT_EQ(bad.scode, kCtlErrBadValue);
  }
  CALL(good, u"Qor3SetObjectTipStyle", S(u"Arial"), I(9), I(1), I(256), I(5), I(30));
  EXPECT_EQ(good.hr, S_OK);
}

TEST_F(WindowMembersTest, TheContextMenuIsAddedCreatedAndDisposed) {
  // With no items there is nothing to create: the count is 0, and a popup answers false instead of
  // raising an error.
  CALL(none, u"CreateContextMenu");
  EXPECT_EQ(none.result.iVal, 0);
  CALL(noPopup, u"DoPopupMenu", I(10), I(10));
  EXPECT_EQ(noPopup.result.boolVal, VARIANT_FALSE);
  // A refused item takes no number, so the next one added is still item 1.
  CALL(empty, u"AddContextMenuItem", S(u""), B(true));
  EXPECT_EQ(empty.scode, kCtlErrBadValue);
  CALL(first, u"AddContextMenuItem", S(u"Show part"), B(true));
  EXPECT_EQ(first.result.iVal, 1);
  CALL(second, u"AddContextMenuItem", S(u"Order"), B(false));
  EXPECT_EQ(second.result.iVal, 2);
  CALL(created, u"CreateContextMenu");
  EXPECT_EQ(created.result.iVal, 2);
  // Creating the menu closes the list; further items are refused until it is disposed.
  CALL(late, u"AddContextMenuItem", S(u"Late"), B(true));
  EXPECT_EQ(late.scode, kCtlErrMenuCreated);
  EXPECT_EQ(late.help, 213u);
  // Two items exist, so 3 is past the end and gives the control's own error, while 0 is an invalid
  // argument; the two codes must stay distinct.
  CALL(beyond, u"EnableContextMenuItem", I(3), B(true));
  EXPECT_EQ(beyond.scode, kCtlErrBadValue);
  CALL(zero, u"EnableContextMenuItem", I(0), B(true));
  EXPECT_EQ(zero.scode, E_INVALIDARG);
  CALL(enable, u"EnableContextMenuItem", I(2), B(true));
  EXPECT_EQ(enable.result.boolVal, VARIANT_TRUE);
  // Scripts count items from 1 and the vector from 0, so item 2, added disabled, is element 1.
  EXPECT_EQ(ctrl_->m_menuItems[1].enabled, 1);
  // Without a document, or outside the control, no menu shows.
  CALL(noDocument, u"DoPopupMenu", I(10), I(10));
  EXPECT_EQ(noDocument.result.boolVal, VARIANT_FALSE);
  ctrl_->m_documentOpen = 1;
  // The document now counts as open, so the point alone is left to refuse the menu.
  CALL(outside, u"DoPopupMenu", I(300), I(10));
  EXPECT_EQ(outside.result.boolVal, VARIANT_FALSE);
  // While the control replays its properties, an item disposes the menu.
  ctrl_->m_busy = 1;
  CALL(replayed, u"AddContextMenuItem", S(u"Again"), B(true));
  // Number 1, not 3, shows that both earlier items went with the menu.
  EXPECT_EQ(replayed.result.iVal, 1);
  EXPECT_EQ(ctrl_->m_scriptMenu, 0);
  ctrl_->m_busy = 0;
  CALL(disposed, u"DisposeContextMenu");
  CALL(renumbered, u"AddContextMenuItem", S(u"New"), B(true));
  EXPECT_EQ(renumbered.result.iVal, 1);
}

TEST_F(WindowMembersTest, MagnifierAndGlobalViewArguments) {
  // 31 is refused where the accepted call below passes 32; the other arguments are the same.
  CALL(narrow, u"Qor4ConfigMagnifier", I(0), I(31), I(32), F(100), F(50), F(200));
  EXPECT_EQ(narrow.scode, kCtlErrBadValue);
  CALL(outOfRange, u"Qor4ConfigMagnifier", I(0), I(32), I(32), F(300), F(50), F(200));
  EXPECT_EQ(outOfRange.scode, kCtlErrBadValue);
  CALL(config, u"Qor4ConfigMagnifier", I(0), I(32), I(32), F(100), F(50), F(200));
  EXPECT_EQ(config.result.boolVal, VARIANT_TRUE);
  CALL(scale, u"Qor4SetMagnifierScale", F(200));
  EXPECT_EQ(scale.result.boolVal, VARIANT_TRUE);
  CALL(got, u"Qor4GetMagnifierScale");
  // The comparison allows a small tolerance, since the scale need not come back bit for bit.
  EXPECT_NEAR(got.result.dblVal, 200.0, 1e-3);
  CALL(tooBig, u"Qor4SetMagnifierScale", F(6401));
  EXPECT_EQ(tooBig.scode, kCtlErrBadValue);
  // Configuring and scaling the magnifier do not open it, so its state is still 0.
  CALL(closed, u"Qor4GetMagnifierState");
  EXPECT_EQ(closed.result.lVal, 0);
  CALL(noStroke, u"Qor4ConfigGlobalView", I(0), I(64), I(64), B(true), I(0), I(0));
  EXPECT_EQ(noStroke.scode, kCtlErrBadValue);
  CALL(gv, u"Qor4ConfigGlobalView", I(0x102), I(64), I(64), B(true), I(2), I(0xFF));
  EXPECT_EQ(gv.result.boolVal, VARIANT_TRUE);
  // An open window refuses to be configured or opened again.
  engine_.Connection()->ui.views.magnifier = 1;
  // The same arguments were accepted above, so the open window is the one reason left for the
  // refusal.
  CALL(again, u"Qor4ConfigMagnifier", I(0), I(32), I(32), F(100), F(50), F(200));
  EXPECT_EQ(again.scode, kCtlErrViewOpen);
  EXPECT_EQ(again.help, 229u);
  CALL(reopen, u"Qor4OpenMagnifier");
  EXPECT_EQ(reopen.scode, kCtlErrViewOpen);
  engine_.Connection()->ui.views.magnifier = 0;
}

TEST_F(WindowMembersTest, TheActiveToolActsOrBecomesTheTool) {
  // Redlining on, then off.
  {
    Call on;
    Invoke(&on, ctrl_, u"ActiveTool", {I(0x100)}, DISPATCH_PROPERTYPUT);
  }
  EXPECT_EQ(Methods(), std::vector<int32_t>{EngMethodStartRedlining});
  EXPECT_TRUE(engine_.Connection()->activeTool & 0x100);
  { CALL(off, u"setActiveTool", I(0x100)); }
  // The same value sent again switches redlining off, because bit 0x100 is already set in the
  // active tool.
  EXPECT_EQ(Methods(), std::vector<int32_t>{EngMethodStopRedlining});
  // The animation tools.
  { CALL(start, u"setActiveTool", I(0x200000)); }
  { CALL(rewind, u"setActiveTool", I(0x800000)); }
  // The extra parentheses keep the macro from splitting the list at its comma.
  EXPECT_EQ(Methods(), (std::vector<int32_t>{EngMethodStartAnimation, EngMethodStopAnimations}));
  // Outside 1..0x1000000: refused even while busy.
  ctrl_->m_busy = 1;
  // One value lies below the range and one above it.
  for (int32_t bad : {0, 0x2000000}) {
    Call call;
    Invoke(&call, ctrl_, u"ActiveTool", {I(bad)}, DISPATCH_PROPERTYPUT);
    EXPECT_EQ(call.scode, kCtlErrBadValue) << bad;
  }
}

}  // namespace windows_members_test
