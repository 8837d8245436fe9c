// The control's own window: mouse, wheel and key messages sent to it reach
// the engine (a fake that records every request) as the gate allows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "control/shell/ctlevents.h"
#include "control/shell/ctlscript.h"
#include "control/shell/ctlshell.h"
#include "control/tests/fakeengine.h"
#include "control/tests/testfolders.h"
#include "platform/window/pwdrop.h"
#include "platform/window/pwindow.h"
#include "platform/window/pwinput.h"
#include "platform/input/pinput.h"
#include "testsupport/window/tswindow.h"
#include "qor_common/dialog/alert.h"
#include "qor_common/wire/osengcodes.h"
#include "qor_common/strings/oscharset.h"

namespace winput_test {

constexpr int32_t kHitObject = 1, kPages = 2, kRefuseOpen = 3, kExportButton = 4, kImportButton = 5;

void Script(const FakeRequest& r, int32_t step, FakeAnswer* a) {
  a->result = 0;
  if (r.kind == EngMsgMethod && r.Method() == EngMethodOpenLink) {
    a->result = step == kRefuseOpen ? -2 : 1;
    return;
  }
  if (step == kPages && r.Method() == EngMethodGetViewPortCount) {
    a->Block(r);
    a->PutInt(kEngFieldR, 2);
    a->result = kEngMethodDone;
  } else if (step == kPages && r.Method() == EngMethodGetViewPortName) {
    a->Block(r);
    a->PutText(kEngFieldR, r.Int(kEngFieldR) == 0 ? u"Seite 1" : u"Seite 2");
    a->result = kEngMethodDone;
  }
  if ((step == kExportButton || step == kImportButton) && r.kind == EngMsgClick) {
    a->result = step == kExportButton ? 0x1000 : 0x2000;  // the tool bar's button, no object
    return;
  }
  if (step != kHitObject) return;
  if (r.kind == EngMsgClick) {
    a->Hit(u"7", u"bolt", 0, 0, 50, 60);
    a->result = 12;
  } else if (r.kind == EngMsgHitTest) {
    a->Hit(u"7", u"bolt", 0, 0, 50, 60);
    a->result = static_cast<int32_t>(kEngHitObject);
  }
}

int gAlerts = 0;
int32_t Quiet(const char16_t*) {
  ++gAlerts;
  return 1;
}

class WindowInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTestFolders("qorwinputtest", "/nonexistent/QorEngine73", &root_);
    OSD_SetAlertHook(Quiet);
    ASSERT_TRUE(fake_.Start());
    PW_ClassInfo parentClass{"WindowInputTestParent", PW_DefWindowProc, 0, nullptr};
    PW_RegisterClass(&parentClass);
    PW_CreateInfo info{};
    info.className = "WindowInputTestParent";
    info.rect = {0, 0, 300, 400};
    parent_ = PW_CreateWindow(&info);
    ctrl_ = CTL_NewControl();
    ASSERT_EQ(ctrl_->CreateControlWindow(parent_, Rect{0, 0, 200, 300}, &window_), S_OK);
    ASSERT_TRUE(ctrl_->m_connected);
    fake_.Take();
  }
  void TearDown() override {
    if (ctrl_) {
      ctrl_->Close();
      ctrl_->Release();
    }
    if (parent_) PW_DestroyWindow(parent_);
    fake_.Stop();
    OSD_SetAlertHook(nullptr);
    RemoveTestFolders(root_);
  }
  std::vector<FakeRequest> Send(uint32_t message, uintptr_t wParam, Point at) {
    PW_SendMessage(window_, message, wParam, PW_MakeLParam(at.x, at.y));
    return fake_.Take();
  }
  static std::vector<uint32_t> Kinds(const std::vector<FakeRequest>& sent) {
    std::vector<uint32_t> kinds;
    for (const FakeRequest& r : sent) kinds.push_back(r.kind);
    return kinds;
  }

  FakeEngine fake_{Script};
  CQorCtrl* ctrl_ = nullptr;
  PW_Window parent_ = 0;
  uint32_t window_ = 0;
  std::string root_;
};

TEST_F(WindowInputTest, TheWheelSendsWholeNotchesWithTheModifiers) {
  struct Case {
    int16_t delta;
    uintptr_t keys;
    int32_t notches;
  } cases[] = {{240, 0, 2}, {60, 0, 0}, {-120, PMK_SHIFT, -1}};
  for (const Case& c : cases) {
    const uintptr_t wParam = (static_cast<uintptr_t>(static_cast<uint16_t>(c.delta)) << 16) | c.keys;
    const std::vector<FakeRequest> sent = Send(PWM_MOUSEWHEEL, wParam, {500, 600});
    ASSERT_EQ(Kinds(sent), std::vector<uint32_t>{EngMsgMouseWheel}) << c.delta;
    EXPECT_EQ(sent[0].Int(80), c.notches) << c.delta;
    EXPECT_EQ(sent[0].Int(72), 500);
  }
}

TEST_F(WindowInputTest, APressOnAnObjectIsSentAndRememberedUnlessTheGateStopsIt) {
  fake_.SetStep(kHitObject);
  // Within 2 pixels of the edge the point is outside the view.
  EXPECT_TRUE(Send(PWM_LBUTTONDOWN, 0, {1, 40}).empty());
  EXPECT_TRUE(ctrl_->m_lastHit.Empty());

  std::vector<FakeRequest> sent = Send(PWM_LBUTTONDOWN, PMK_SHIFT, {40, 50});
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].kind, uint32_t(EngMsgClick));
  EXPECT_EQ(sent[0].Int(72), 40);
  EXPECT_EQ(ctrl_->m_lastHit.id, u"7");
  EXPECT_EQ(ctrl_->m_leftDownPoint.x, 40);
  EXPECT_EQ(Kinds(Send(PWM_LBUTTONUP, 0, {40, 50})), std::vector<uint32_t>{EngMsgMouseUp});

  // The script takes the input: nothing reaches the engine, and the press
  // point is cleared.
  ctrl_->m_eventMask |= kCtlMaskScriptInput | kCtlMaskMouseDown;
  EXPECT_TRUE(Send(PWM_LBUTTONDOWN, 0, {40, 50}).empty());
  EXPECT_EQ(ctrl_->m_leftDownPoint.x, 0);
  EXPECT_TRUE(Send(PWM_RBUTTONDOWN, 0, {40, 50}).empty());
  EXPECT_TRUE(Send(PWM_KEYDOWN, 46, {0, 0}).empty());
}

// The DOM events a listener got: type and target ("-" for none).
std::vector<std::pair<uint32_t, std::u16string>> g_dom;

TEST_F(WindowInputTest, AReleaseClicksThePressedObjectOnlyAtThePressPoint) {
  fake_.SetStep(kHitObject);
  g_dom.clear();
  ctrl_->m_services.domListenerMask = [](CQorCtrl*) -> uint32_t { return 0xFFFF; };
  ctrl_->m_services.domDispatch = [](CQorCtrl*, uint32_t type, const char16_t* id,
                                     const EventRecord&, Point) {
    g_dom.push_back({type, id ? id : u"-"});
    return 1;
  };
  using Events = std::vector<std::pair<uint32_t, std::u16string>>;
  Send(PWM_LBUTTONDOWN, 0, {40, 50});
  Send(PWM_LBUTTONUP, 0, {40, 50});
  EXPECT_EQ(g_dom, (Events{{kDomEventMouseDown, u"7"}, {kDomEventMouseUp, u"7"},
                           {kDomEventClick, u"7"}}));
  g_dom.clear();
  Send(PWM_LBUTTONDOWN, 0, {40, 50});
  Send(PWM_LBUTTONUP, 0, {90, 50});
  EXPECT_EQ(g_dom, (Events{{kDomEventMouseDown, u"7"}, {kDomEventMouseUp, u"-"}}));

  // Double clicks: the left asks for the note under the point and clicks
  // the pressed object; the right tests what lies there and clicks it.
  g_dom.clear();
  const std::vector<uint32_t> left = Kinds(Send(PWM_LBUTTONDBLCLK, 0, {90, 50}));
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left.front(), uint32_t(EngMsgGetNote));
  EXPECT_EQ(Kinds(Send(0x0206, 0, {90, 50})), std::vector<uint32_t>{EngMsgHitTest});
  EXPECT_EQ(g_dom, (Events{{kDomEventClick, u"-"}, {kDomEventClick, u"7"}}));
}

TEST_F(WindowInputTest, DeleteRemovesTheRedliningAndOtherKeysSendNothing) {
  EXPECT_TRUE(Send(PWM_KEYDOWN, 'A', {0, 0}).empty());
  const std::vector<FakeRequest> sent = Send(PWM_KEYDOWN, 46, {0, 0});
  ASSERT_EQ(Kinds(sent), std::vector<uint32_t>{EngMsgDeleteRedlining});
  EXPECT_EQ(sent[0].Int(80), 46);
}

TEST_F(WindowInputTest, AMoveOverAnObjectEntersItAndPicksTheCursor) {
  fake_.SetStep(kHitObject);
  std::vector<FakeRequest> sent = Send(PWM_MOUSEMOVE, 0, {60, 70});
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(ctrl_->m_lastHit.id, u"7");
  // No document is open in the fake: the no-document cursor.
  EXPECT_EQ(ctrl_->m_cursorId, kCtlCursorNoDocument);
  // The same point again is not sent.
  EXPECT_TRUE(Send(PWM_MOUSEMOVE, 0, {60, 70}).empty());
  std::vector<int16_t> set;
  static std::vector<int16_t>* g = nullptr;
  g = &set;
  ctrl_->m_services.setCursor = [](CQorCtrl*, int16_t id) { g->push_back(id); };
  EXPECT_EQ(PW_SendMessage(window_, PWM_SETCURSOR, window_, 1), 1);
  EXPECT_EQ(set, std::vector<int16_t>{kCtlCursorNoDocument});
  // Over no object the object is left.
  fake_.SetStep(0);
  Send(PWM_MOUSEMOVE, 0, {80, 70});
  EXPECT_TRUE(ctrl_->m_lastHit.Empty());
}

TEST_F(WindowInputTest, ARightReleaseShowsTheScriptMenuAndReportsTheItem) {
  ctrl_->m_menuItems = {CContextMenuItem{}, CContextMenuItem{}};
  ctrl_->m_menuItems[1].title = u"Second";
  ctrl_->m_menuItemCount = 2;
  ctrl_->m_scriptMenu = 1;
  ctrl_->m_documentOpen = 1;
  static int16_t chosen = 0;
  ctrl_->m_services.showContextMenu = [](CQorCtrl*, Point) -> int16_t { return 2; };
  ctrl_->m_services.menuItemChosen = [](CQorCtrl*, int16_t item) { chosen = item; };
  // Nothing is sent to the engine for a right release.
  EXPECT_TRUE(Send(PWM_RBUTTONUP, 0, {40, 50}).empty());
  EXPECT_EQ(chosen, 2);
}

TEST_F(WindowInputTest, APagedDocumentGetsThePrintMenuWhosePagesShowThemselves) {
  fake_.SetStep(kPages);
  const std::string plan = root_ + "/plan.tif";
  std::FILE* f = std::fopen(plan.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ctrl_->m_localPath = std::u16string(plan.begin(), plan.end());
  ctrl_->m_documentOpen = 1;
  ASSERT_TRUE(ctrl_->BuildPrintMenu());
  std::vector<std::u16string> titles;
  for (const CContextMenuItem& item : ctrl_->m_menuItems) titles.push_back(item.title);
  EXPECT_EQ(titles, (std::vector<std::u16string>{u"Alle Seiten drucken...", u"-", u"Seite 1",
                                                  u"Seite 2"}));
  EXPECT_EQ(ctrl_->m_menuItems[1].enabled, 0);
  EXPECT_EQ(ctrl_->m_engine->Connection()->ui.menuItems.size(), 4u);
  // The same file again changes nothing and asks the engine nothing.
  fake_.Take();
  EXPECT_TRUE(ctrl_->BuildPrintMenu());
  EXPECT_TRUE(fake_.Take().empty());

  static int16_t menuAnswer = 0, reported = 0;
  ctrl_->m_services.showContextMenu = [](CQorCtrl*, Point) { return menuAnswer; };
  ctrl_->m_services.menuItemChosen = [](CQorCtrl*, int16_t item) { reported = item; };
  // A page opens its view port and is no script item.
  menuAnswer = 4;
  std::vector<FakeRequest> sent = Send(PWM_RBUTTONUP, 0, {40, 50});
  EXPECT_EQ(reported, 0);
  EXPECT_EQ(ctrl_->m_viewPort, u"Seite 2");
  // The page's view opened in the engine; nothing was printed.
  bool opened = false;
  for (const FakeRequest& r : sent) {
    EXPECT_NE(r.kind, uint32_t(EngMsgPrintMenu));
    for (size_t at = 0; at + 2 <= r.data.size() && !opened; at += 2)
      opened = r.Text(at, 128).find(u"#name(qorvp_Seite 2,view_context)") != std::u16string::npos;
  }
  EXPECT_TRUE(opened);
  // The first item prints all pages.
  menuAnswer = 1;
  EXPECT_EQ(Kinds(Send(PWM_RBUTTONUP, 0, {40, 50})), std::vector<uint32_t>{EngMsgPrintMenu});
  EXPECT_EQ(reported, 0);

  // A script's own item replaces the print menu.
  EXPECT_EQ(ctrl_->AddMenuItem(u"Mine", true, false), 1);
  EXPECT_EQ(ctrl_->m_printMenu, 0);
  EXPECT_EQ(ctrl_->m_menuItemCount, 1);
}

// Files dropped on the window: the first one opens (a shortcut as its
// target), the drop is released, and a file that cannot be had or opened
// changes nothing.
TEST_F(WindowInputTest, ADroppedFileOpensAsTheCurrentDocument) {
  const std::string docs = root_ + "/docs";
  ASSERT_EQ(mkdir(docs.c_str(), 0700), 0);
  std::ofstream(docs + "/b.cgm") << "BEGMF";
  ASSERT_EQ(symlink((docs + "/b.cgm").c_str(), (docs + "/a.LnK").c_str()), 0);
  ASSERT_EQ(symlink((docs + "/b.cgm").c_str(), (docs + "/x.l").c_str()), 0);
  auto drop = [&](std::vector<std::string> names) {
    std::vector<std::u16string> paths;
    for (const std::string& n : names) paths.push_back(STR_Utf8ToU16(docs + "/" + n));
    EXPECT_TRUE(PW_DropFiles(window_, paths, Point{20, 30}));
    PW_Message m{};
    while (PW_PeekMessage(&m, true)) PW_DispatchMessage(&m);
    EXPECT_EQ(PW_PendingDrops(), 0u);
    std::vector<std::string> opened;
    for (const FakeRequest& r : fake_.Take())
      if (r.kind == EngMsgMethod && r.Method() == EngMethodOpenLink)
        opened.push_back(STR_U16ToUtf8(r.Text(kEngFieldA)));
    return opened;
  };
  // A shortcut opens its target; only the first file of a drop counts.
  EXPECT_EQ(drop({"a.LnK", "x.l"}), std::vector<std::string>{docs + "/b.cgm"});
  EXPECT_EQ(STR_U16ToUtf8(ctrl_->m_localPath), docs + "/b.cgm");
  EXPECT_EQ(ctrl_->m_documentOpen, 1);
  // A one-letter extension is no shortcut's, even for a link.
  EXPECT_EQ(drop({"x.l"}), std::vector<std::string>{docs + "/x.l"});
  EXPECT_EQ(ctrl_->m_busy, 0);

  // What cannot be had is not sent, and no error is shown.
  gAlerts = 0;
  EXPECT_TRUE(drop({"missing.cgm"}).empty());
  EXPECT_EQ(STR_U16ToUtf8(ctrl_->m_localPath), docs + "/x.l");
  EXPECT_EQ(gAlerts, 0);
  // A control that takes no drops leaves them alone.
  ctrl_->m_dropAccepted = 0;
  EXPECT_TRUE(drop({"b.cgm"}).empty());
  EXPECT_EQ(STR_U16ToUtf8(ctrl_->m_localPath), docs + "/x.l");
}

// The tool bar's redlining buttons: export asks for a file to save under
// (the document's name proposed) and exports beside it; import asks for a
// redlining file. A chooser left with Cancel sends nothing.
TEST_F(WindowInputTest, TheRedliningButtonsAskForAFile) {
  const std::string docs = root_ + "/docs";
  ASSERT_EQ(mkdir(docs.c_str(), 0700), 0);
  std::ofstream(docs + "/pump.cgm") << "BEGMF";
  std::ofstream(docs + "/old_rl.qvd") << "x";
  ctrl_->m_localPath = STR_Utf8ToU16(docs + "/pump.cgm#id(7)");
  // The method requests of a code a press sent.
  auto press = [&](int32_t code) {
    std::vector<FakeRequest> out;
    for (const FakeRequest& r : Send(PWM_LBUTTONDOWN, 0, {40, 50}))
      if (r.kind == EngMsgMethod && r.Method() == code) out.push_back(r);
    return out;
  };
  TSW_BeginSteps();
  std::u16string proposed, title;
  TSW_Script({[&] {
                proposed = TSW_ItemText(903);
                char16_t t[32] = {};
                PW_GetWindowText(PW_GetActiveWindow(), t, 32);
                title = t;
                TSW_Type(903, u"out.cgm");
              },
              [] { PW_InjectKey(PVK_RETURN); }});
  fake_.SetStep(kExportButton);
  const std::vector<FakeRequest> exported = press(EngMethodExportRedlining);
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_EQ(STR_U16ToUtf8(exported[0].Text(kEngFieldA)), docs + "/out.cgm");
  EXPECT_EQ(STR_U16ToUtf8(exported[0].Text(kEngFieldR)), docs + "/out_rl.qvd");
  EXPECT_EQ(proposed, u"pump.cgm");  // the document's name, in its folder
  EXPECT_EQ(title, u"Save As");

  // Import lists the redlining files only; Cancel sends nothing.
  std::vector<std::u16string> listed;
  TSW_Script({[&] {
                const PW_Window list = TSW_Item(902);
                for (intptr_t i = 0; i < PW_SendMessage(list, PLB_GETCOUNT, 0, 0); ++i) {
                  char16_t text[64] = {};
                  PW_SendMessage(list, PLB_GETTEXT, static_cast<uintptr_t>(i), reinterpret_cast<intptr_t>(text));
                  listed.emplace_back(text);
                }
                PW_InjectKey(PVK_ESCAPE);
              },
              [] { TSW_Type(903, u"old_rl.qvd"); }, [] { PW_InjectKey(PVK_RETURN); }});
  fake_.SetStep(kImportButton);
  EXPECT_TRUE(press(EngMethodImportRedlining).empty());
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"[..]", u"old_rl.qvd"}));
  const std::vector<FakeRequest> imported = press(EngMethodImportRedlining);
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_EQ(STR_U16ToUtf8(imported[0].Text(kEngFieldR)), docs + "/old_rl.qvd");
  TSW_EndSteps();
  EXPECT_FALSE(TSW_Starved());
  EXPECT_EQ(CTL_RedliningNameOf(u"/a.b/c"), u"/a.b/c_rl.qvd");  // a dot of a folder is no extension
  EXPECT_EQ(CTL_RedliningNameOf(u"x.cgm"), u"x_rl.qvd");
}

}  // namespace winput_test
