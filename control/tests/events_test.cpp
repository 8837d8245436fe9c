// The control's events: the mask and its freezing, and the sequences the
// engine's notifications raise, heard by a recording sink on the control's
// connection point while a scripted engine posts the notifications over the
// real channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "control/shell/ctlscript.h"
#include "control/client/engcmds.h"
#include "control/client/engchannel.h"
#include "control/tests/fakeengine.h"
#include "control/tests/testfolders.h"
#include "qor_common/wire/osengcodes.h"

namespace events_test {

std::string N(std::u16string_view t) { return std::string(t.begin(), t.end()); }

// A host's event sink: each event becomes one line "Name(arg,arg,...)".
class RecordingSink : public COM_Object<IDispatch> {
 public:
  HRESULT GetIDsOfNames(const char16_t* const*, uint32_t, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    std::string line = Name(id) + "(";
    // The arguments come last first.
    for (uint32_t i = params->cArgs; i-- > 0;) {
      const VARIANT& v = params->rgvarg[i];
      if (i + 1 != params->cArgs) line += ",";
      if (v.vt == VT_BSTR) line += N(COM_StringView(v.bstrVal));
      else if (v.vt == VT_I2) line += std::to_string(v.iVal);
      else if (v.vt == VT_I4) line += std::to_string(v.lVal);
      else line += "?";
    }
    lines.push_back(line + ")");
    return S_OK;
  }
  static std::string Name(DISPID id) {
    switch (id) {
      case kCtlEventHsHit: return "HsHit";
      case kCtlEventFileChanged: return "FileChanged";
      case kCtlEventPropertyChanged: return "PropertyChanged";
      case kCtlEventObjectHit: return "ObjectHit";
      case kCtlEventViewWindowChanged: return "ViewWindowChanged";
      case kCtlEventCalloutHit: return "CalloutHit";
      case kCtlEventMouseMove: return "MouseMove";
      case kCtlEventMouseDown: return "MouseDown";
      case kCtlEventMouseUp: return "MouseUp";
      default: return std::to_string(id);
    }
  }
  std::vector<std::string> lines;
};

TEST(EventMask, ConfigFreezeAndThaw) {
  CQorCtrl* ctrl = new CQorCtrl(nullptr);
  EXPECT_EQ(ctrl->m_eventMask, 383u);
  EXPECT_FALSE(ctrl->m_eventMask & kCtlMaskWebCGMEvent);
  ctrl->ConfigEvents(0x2000);
  EXPECT_EQ(ctrl->m_eventMask, 0x3800u);
  ctrl->OnFreezeEvents(true);
  EXPECT_EQ(ctrl->m_eventMask, 0u);
  ctrl->OnFreezeEvents(false);
  // Thawing restores the mask as it was given.
  EXPECT_EQ(ctrl->m_eventMask, 0x2000u);
  ctrl->Release();
}

TEST(EventMask, GatesEveryEventAndAFrozenControlFiresNothing) {
  CQorCtrl* ctrl = new CQorCtrl(nullptr);
  RecordingSink* sink = new RecordingSink;
  COM_Ptr<IConnectionPoint> point;
  ASSERT_EQ(ctrl->FindConnectionPoint(kIID_DQorViewXEvents, point.Put()), S_OK);
  uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
  IConnectionPoint* none = nullptr;
  EXPECT_EQ(ctrl->FindConnectionPoint(IID_IDispatch, &none), CONNECT_E_NOCONNECTION);

  ctrl->NotifyPropertyChanged();
  ctrl->FireFileChanged(u"a.cgm");
  ctrl->ConfigEvents(kCtlMaskFileChanged);
  ctrl->NotifyPropertyChanged();
  ctrl->FireFileChanged(u"b.cgm");
  ctrl->OnFreezeEvents(true);
  ctrl->FireFileChanged(u"c.cgm");
  ctrl->OnFreezeEvents(false);
  ctrl->FireFileChanged(u"d.cgm");
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"PropertyChanged()", "FileChanged(a.cgm)",
                                                   "FileChanged(b.cgm)", "FileChanged(d.cgm)"}));
  point->Unadvise(cookie);
  sink->Release();
  ctrl->Release();
}

TEST(EventIds, NumericIdTruncatesARealAndRefusesAName) {
  const struct {
    const char16_t* id;
    int32_t value;
  } cases[] = {{u"12.7", 12}, {u"A12", 0}, {u"-3.9", -3}, {u"", 0}, {u"7", 7}, {u"12abc", 0}};
  for (const auto& c : cases) EXPECT_EQ(CTL_NumericId(c.id), c.value) << N(c.id);
}

// What one step of the scripted engine does: the hit record it writes and
// the notifications it posts. The engine runs in a child process made
// before any test starts, so every step is known beforehand.
struct Step {
  const char16_t* id;
  const char16_t* name;
  uint32_t flags;
  std::vector<FakeAnswer::Note> notes;
};
enum : int32_t {
  kOverValve, kOverLabel, kOverNothing, kPressPump, kPrefsAndHome, kSearch, kHome, kViewWindows,
  kRightOnBolt, kRightUp, kPressNothing,
};
const std::vector<Step>& Steps() {
  static const std::vector<Step> steps = {
      {u"12.7", u"Valve", kHitHotspot, {{EngNotifyMouseOver, kEngHitObject}}},
      {u"A12", u"Label", kHitCallout, {{EngNotifyMouseOver, kEngHitObject}}},
      {nullptr, nullptr, 0, {{EngNotifyMouseOver, 0}}},
      // The engine adds 0x100 to a press; the control takes it off.
      {u"40", u"Pump", kHitHotspot,
       {{EngNotifyLeftButtonDown, kEngHitObject | 0x100}, {EngNotifyLeftButtonUp, kEngHitObject}}},
      {nullptr, nullptr, 0, {{EngNotifyLeftButtonDown, 0x4000 | 0x20}}},
      {nullptr, nullptr, 0, {{EngNotifyLeftButtonDown, 0x20000}}},
      {nullptr, nullptr, 0, {{EngNotifyLeftButtonDown, 0x20}}},
      {nullptr, nullptr, 0,
       {{EngNotifyMagnifierChanged, 1}, {EngNotifyGlobalViewChanged, 15},
        {EngNotifyGlobalViewChanged, 0}, {99, 1}}},
      {u"8", u"Bolt", 0,
       {{EngNotifyRightButtonDown, kEngHitObject | 0x100}, {EngNotifyRightButtonUp, 0}}},
      {nullptr, nullptr, 0, {{EngNotifyRightButtonUp, 0}}},
      {nullptr, nullptr, 0, {{EngNotifyLeftButtonDown, kEngHitObject}}},
  };
  return steps;
}

// A method no engine knows: the test's signal to play the current step
// (the control's own requests, made while handling it, must not replay it).
constexpr int32_t kPlayStep = 9000;

void Script(const FakeRequest& r, int32_t step, FakeAnswer* a) {
  a->result = 0;
  if (r.Method() != kPlayStep || step < 0 || step >= static_cast<int>(Steps().size())) return;
  const Step& s = Steps()[step];
  if (s.id) a->Hit(s.id, s.name, 1, s.flags);
  a->notes = s.notes;
}

// What the services saw.
struct Seen {
  std::vector<std::string> calls;
  std::u16string link;  // what a followed read finds
  int16_t menuChoice = 0;
};

class EventSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTestFolders("qoreventtest", "/nonexistent/QorEngine73", &root_);
    ASSERT_TRUE(fake_.Start());
    ASSERT_EQ(engine_.Open(EngNewControlWindow()), 0);
    ctrl_ = new CQorCtrl(&engine_);
    sink_ = new RecordingSink;
    COM_Ptr<IConnectionPoint> point;
    ASSERT_EQ(ctrl_->FindConnectionPoint(kIID_DQorViewXEvents, point.Put()), S_OK);
    ASSERT_EQ(point->Advise(sink_, &cookie_), S_OK);
    EngSetNotifyProc(engine_.Connection(), Deliver, ctrl_);
    InstallServices();
    fake_.Take();
  }
  void TearDown() override {
    if (ctrl_) ctrl_->Release();
    if (sink_) sink_->Release();
    engine_.Close();
    fake_.Stop();
    RemoveTestFolders(root_);
  }
  static void Deliver(void* context, uint32_t code, int32_t value) {
    static_cast<CQorCtrl*>(context)->OnEngineNotify(code, value);
  }
  static Seen* SeenOf(CQorCtrl* c) { return static_cast<Seen*>(c->m_hooks.context); }
  void InstallServices() {
    ctrl_->m_hooks.context = &seen_;
    ctrl_->m_hooks.propertyChanged = nullptr;
    CtlEventServices& s = ctrl_->m_services;
    // The hit of an object comes from the channel memory, where the engine
    // put it; a followed read also finds the link.
    s.readHit = [](CQorCtrl* c, int32_t value, EngHitInfo* hit, std::u16string* link,
                   bool follow) {
      if (value != kEngHitObject) return false;
      EngHitInfo info{};
      if (!EngReadHitRecord(c->m_engine->Connection(), &info)) return false;
      if (hit) *hit = info;
      if (follow && link) *link = SeenOf(c)->link;
      return true;
    };
    s.hideTip = [](CQorCtrl* c) { SeenOf(c)->calls.push_back("hideTip"); };
    s.showObjectTip = [](CQorCtrl* c, const char16_t* id, Point) {
      SeenOf(c)->calls.push_back("tip " + N(id));
    };
    s.showDialog = [](CQorCtrl* c, CtlDialog d) {
      SeenOf(c)->calls.push_back("dialog " + std::to_string(d));
    };
    s.followLink = [](CQorCtrl* c, const char16_t* link) {
      SeenOf(c)->calls.push_back("follow " + N(link));
    };
    s.drawGlobalView = [](CQorCtrl* c) { SeenOf(c)->calls.push_back("drawGlobalView"); };
    s.showContextMenu = [](CQorCtrl* c, Point) { return SeenOf(c)->menuChoice; };
    s.menuItemChosen = [](CQorCtrl* c, int16_t item) {
      SeenOf(c)->calls.push_back("menu " + std::to_string(item));
    };
    s.domListenerMask = [](CQorCtrl*) { return kDomEventClick | kDomEventMouseOver |
                                               kDomEventMouseOut | kDomEventMouseDown; };
    s.domDispatch = [](CQorCtrl* c, uint32_t type, const char16_t* id, const EventRecord&, Point) {
      SeenOf(c)->calls.push_back("dom " + std::to_string(type) + " " + (id ? N(id) : "-"));
      return 0;
    };
  }
  // Runs the steps: each one is a request the engine answers with its hit
  // and notifications, which the control then handles.
  void Run(int32_t step) {
    fake_.SetStep(step);
    uint8_t block[kEngMethodBlockSize];
    EngCallMethod(engine_.Connection(), kPlayStep, block, nullptr, nullptr, nullptr, nullptr);
    EngPumpNotifications(engine_.Connection());
  }
  std::vector<std::string> Events() { return std::exchange(sink_->lines, {}); }
  std::vector<std::string> Calls() { return std::exchange(seen_.calls, {}); }

  FakeEngine fake_{Script};
  CEngineClient engine_;
  CQorCtrl* ctrl_ = nullptr;
  RecordingSink* sink_ = nullptr;
  uint32_t cookie_ = 0;
  Seen seen_;
  std::string root_;
};

using Lines = std::vector<std::string>;

TEST_F(EventSequenceTest, FromObjectToObjectAndOffEveryObject) {
  Run(kOverValve);
  EXPECT_EQ(Events(), (Lines{"HsHit(0,12,Valve,,)", "ObjectHit(0,12.7)"}));
  EXPECT_EQ(Calls(), (Lines{"dom 8 12.7", "tip 12.7"}));

  // The same object again raises nothing.
  Run(kOverValve);
  EXPECT_EQ(Events(), Lines{});

  // Straight onto a callout: the valve is left with empty arguments, but
  // the DOM hears no mouseout for it.
  Run(kOverLabel);
  EXPECT_EQ(Events(), (Lines{"HsHit(0,0,,,)", "ObjectHit(0,)", "CalloutHit(0,A12)",
                             "ObjectHit(0,A12)"}));
  EXPECT_EQ(Calls(), (Lines{"dom 8 A12", "tip A12"}));

  // Off every object.
  Run(kOverNothing);
  EXPECT_EQ(Events(), (Lines{"CalloutHit(0,)", "ObjectHit(0,)"}));
  EXPECT_EQ(Calls(), (Lines{"dom 16 A12", "hideTip"}));
  EXPECT_TRUE(ctrl_->m_lastHit.Empty());
}

// With the engine client's own services the hit comes from the channel the
// same way.
TEST_F(EventSequenceTest, TheEngineClientsServicesReadTheHit) {
  ctrl_->m_services = CtlEventServices{};
  CTL_InstallEngineServices(ctrl_);
  Run(kOverValve);
  EXPECT_EQ(Events(), (Lines{"HsHit(0,12,Valve,,)", "ObjectHit(0,12.7)"}));
  Run(kOverNothing);
  EXPECT_EQ(Events(), (Lines{"HsHit(0,0,,,)", "ObjectHit(0,)"}));
}

TEST_F(EventSequenceTest, StockMouseMoveOnlyWhenAsked) {
  ctrl_->ConfigEvents(kCtlDefaultEventMask | kCtlMaskMouseMove);
  Run(kOverNothing);
  EXPECT_EQ(Events(), (Lines{"MouseMove(0,0,0,0)"}));
}

TEST_F(EventSequenceTest, LeftPressOnAHotspotCarriesItsLinkFileAndView) {
  seen_.link = u"b.cgm#name(qorvp_View2,view_context)";
  ctrl_->ConfigEvents(kCtlDefaultEventMask | kCtlMaskMouseDown | kCtlMaskMouseUp);
  Run(kPressPump);
  EXPECT_EQ(Events(), (Lines{"HsHit(1,40,Pump,b.cgm,View2)", "ObjectHit(1,40)",
                             "MouseDown(1,0,0,0)", "MouseUp(1,0,0,0)"}));
  EXPECT_EQ(Calls(), (Lines{"dom 2 40", "follow b.cgm#name(qorvp_View2,view_context)",
                            "dom 1 40"}));
}

TEST_F(EventSequenceTest, ToolBarPressesActInOrderOfPriority) {
  // Preferences before going home: only the dialog opens.
  Run(kPrefsAndHome);
  EXPECT_EQ(Calls(), (Lines{"dialog 0"}));
  EXPECT_EQ(Events(), Lines{});
  std::vector<int32_t> methods;
  for (const FakeRequest& r : fake_.Take())
    if (r.kind == EngMsgMethod) methods.push_back(r.Method());
  // No open of the home document went to the engine.
  EXPECT_EQ(methods, std::vector<int32_t>{kPlayStep});

  Run(kSearch);
  EXPECT_EQ(Calls(), (Lines{"dialog 1"}));

  // Going home names the home document.
  ctrl_->m_homeFile = u"/d/parts/home.cgm#id(3)";
  Run(kHome);
  EXPECT_EQ(Events(), (Lines{"FileChanged(home.cgm)", "PropertyChanged()"}));
  EXPECT_EQ(ctrl_->m_localPath, u"/d/parts/home.cgm#id(3)");
}

TEST_F(EventSequenceTest, ViewWindowChangesAndTheGlobalViewRedraw) {
  Run(kViewWindows);
  EXPECT_EQ(Events(), (Lines{"ViewWindowChanged(1,1)", "ViewWindowChanged(2,0)"}));
  EXPECT_EQ(Calls(), (Lines{"drawGlobalView"}));
}

TEST_F(EventSequenceTest, RightPressThenReleaseClicksTheObjectOrTheMenu) {
  Run(kRightOnBolt);
  EXPECT_EQ(Events(), (Lines{"ObjectHit(2,8)"}));
  EXPECT_EQ(Calls(), (Lines{"dom 2 8", "dom 1 8"}));

  // With a script menu the release shows it; an item it cannot have given
  // is dropped.
  ctrl_->m_menuItemCount = 2;
  seen_.menuChoice = 2;
  Run(kRightUp);
  seen_.menuChoice = 3;
  Run(kRightUp);
  EXPECT_EQ(Calls(), (Lines{"menu 2"}));
}

TEST_F(EventSequenceTest, APressWithoutAHitFiresOnlyTheStockEvent) {
  ctrl_->ConfigEvents(kCtlDefaultEventMask | kCtlMaskMouseDown);
  Run(kPressNothing);
  EXPECT_EQ(Events(), (Lines{"MouseDown(1,0,0,0)"}));
  EXPECT_EQ(Calls(), Lines{});
}

TEST_F(EventSequenceTest, CursorOverTheView) {
  EventRecord e = EVT_MakeEvent(EVT_MOUSE_MOVED);
  EngConnection* conn = engine_.Connection();
  conn->docWindow = 0;
  ctrl_->UpdateCursor(e, kToolPan, 0, false);
  EXPECT_EQ(ctrl_->m_cursorId, kCtlCursorNoDocument);
  conn->docWindow = 77;
  const struct {
    uint32_t tool;
    int32_t value;
    int16_t cursor;
  } cases[] = {
      {kToolPan, kEngHitObject, kCtlCursorArrow},
      {kToolDeleteAnnotation, kEngHitNote, kCtlCursorDeleteNote},
      {kToolPan, kEngHitNote, kCtlCursorArrow},
      {kToolPan, 0x30000, kCtlCursorArrow},
      {kToolPan, 0, kCtlCursorPan},
      {kToolZoomIn, 0, kCtlCursorZoomIn},
      {kToolZoomOut, 0, kCtlCursorZoomOut},
      {kToolDrawElement, 0, kCtlCursorDraw},
      {kToolAddAnnotation, 0, kCtlCursorAnnotate},
      {kTool3DRotate, 0, 0},
  };
  for (const auto& c : cases) {
    ctrl_->UpdateCursor(e, c.tool, c.value, false);
    EXPECT_EQ(ctrl_->m_cursorId, c.cursor) << c.tool << " " << c.value;
  }
}

// Without a service of its own the control follows the pressed object's
// link itself: a drawing beside the current source opens in the control.
TEST_F(EventSequenceTest, APressedLinkIsFollowedByTheControlItself) {
  ctrl_->m_services.followLink = nullptr;
  const std::string drawing = root_ + "/b.cgm";
  fclose(fopen(drawing.c_str(), "w"));
  ctrl_->m_source = std::u16string(root_.begin(), root_.end()) + u"/a.cgm";
  seen_.link = u"b.cgm#id(valve)";
  Run(kPressPump);
  std::string opened;
  for (const FakeRequest& r : fake_.Take())
    if (r.kind == EngMsgMethod && r.Method() == EngMethodOpenLink) opened = N(r.Text(kEngFieldA));
  EXPECT_EQ(opened, drawing + "#id(valve)");
}

}  // namespace events_test
