// The control's dialogs worked through injected input as a person would:
// what each shows, what OK hands back and what Cancel keeps, the search
// queries, the info window's time-out, and their pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/shell/ctldialogs.h"
#include "control/shell/ctlmodule.h"
#include "control/shell/ctlproppage.h"
#include "control/shell/ctlscript.h"
#include "control/shell/ctlshell.h"
#include "control/tests/uifixture.h"
#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwinput.h"
#include "qor_common/dialog/tooltip.h"
#include "qor_common/wire/osengcodes.h"
#include "platform/com/pbstr.h"
#include "platform/com/pvariant.h"
#include "testsupport/tsshapes.h"

namespace dialogs_test {

using Text = std::u16string;

// Answers a request with result 0 and does nothing else, which is enough for the tests that only
// look at what the control sent.
void Quiet(const FakeRequest&, int32_t, FakeAnswer* a) {
  a->result = 0;
  if (a && false) a->result = 1;
}

// The active window is asked for anew at each call, so the same helpers work on whatever is on top
// at that moment: first the dialog under test, then a prompt or chooser it opens, then the dialog
// again. An id is looked up in that window only.
PW_Window Dialog() { return PW_GetActiveWindow(); }
PW_Window Item(uint32_t id) { return PW_GetDlgItem(Dialog(), id); }
bool Checked(uint32_t id) { return PW_SendMessage(Item(id), PBM_GETCHECK, 0, 0) == PBST_CHECKED; }
Text ItemText(uint32_t id) {
  char16_t t[256] = {};
  PW_GetWindowText(Item(id), t, 256);
  return t;
}
// A click in the middle of a control.
void Click(uint32_t id) {
  Rect r{};
  PW_GetWindowRect(Item(id), &r);
  PW_InjectClick(Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}
// The field's text replaced as typed.
void Type(uint32_t id, const char16_t* text) {
  // Injected text goes where the focus is, so the focus is set first. Selecting 0 to -1 takes in
  // the whole field, and the first typed character then replaces the old text. A step that wants
  // to read the result does so in a later step, once the input has been worked off.
  PW_SetFocus(Item(id));
  PW_SendMessage(Item(id), PEM_SETSEL, 0, -1);
  PW_InjectText(text);
}
// A choice in a drop-down list, as its selection change tells the dialog.
void Choose(uint32_t id, int index) {
  // Setting the selection by message does not notify the dialog, so the notification is made here.
  // It is posted, not sent: a choice may open another modal dialog (what = 4 in the search opens
  // the attribute prompt), and a sent message would run that dialog inside the current script
  // step.
  PW_SendMessage(Item(id), PCB_SETCURSEL, index, 0);
  PW_PostMessage(Dialog(), PWM_COMMAND, PW_MakeCommand(id, PCBN_SELCHANGE), Item(id));
}

// The texts of the message boxes shown so far in a test, oldest first. They add up over several
// dialog runs, so a test that runs a dialog twice counts the boxes of both.
std::vector<Text>& Boxes() { return TSW_MessageBoxes(); }

// A test of a dialog hands Script() its steps first and then opens the dialog, a call that returns
// once a step (or a timer) has closed it. The steps therefore store what they read in local
// variables, and the test checks these after the run, when the dialog's items are gone.
class DialogsTest : public UiTest {
 protected:
  static TS_GoldenRule Rule() { return TS_GoldenRule{QOR_TEST_DATA, 0, 0, "QOR_UPDATE_GOLDEN", true}; }
  static EngPrefsRecord Prefs() {
    EngPrefsRecord p{};
    // In toolsA a tool's popup bit is its button bit shifted left by 16. So 0x2000 is import as a
    // button, 0x1 is pan as a button, and 0x20000 (0x2 << 16) is zoom in in the popup menu. In
    // toolsB, 0x40 is rotate as a button.
    p.toolsA = 0x2000 | 0x1 | 0x20000;
    p.toolsB = 0x40;
    p.toolFlags = 0x81000000;
    p.red = 255;
    p.lineWidth = 0.5;
    p.fontSize = 12;
    const Text face = u"Arial";
    // The copy leaves out the terminator; the zero-filled record supplies it.
    std::copy(face.begin(), face.end(), p.fontName);
    // -1 stands for annotations that are never deleted; a positive number is an age in days.
    p.annotationAge = -1;
    p.useDefaultPrinter = 1;
    return p;
  }
};

TEST_F(DialogsTest, AboutShowsTheVersionLine) {
  Text line;
  TS_Image shot;
  Script({[&] {
    line = ItemText(206);
    // The picture has to be taken before the key is injected, since Return ends the dialog.
    shot = TSW_Snapshot(Dialog());
    PW_InjectKey(PVK_RETURN);
  }});
  CTL_RunAbout(window_);
  EXPECT_EQ(line, u"Tarnwick QorView 7.3 M010 (22)");
  EXPECT_TRUE(TS_LikeGoldenTightly(shot, "dialog_about.png", Rule()));
}

TEST_F(DialogsTest, PreferencesShowTheToolWordsAndAnnotationAge) {
  // The step fills this aggregate by position, so the list of ids there must keep the order of
  // these members: the twelve flags first, then the four texts. A member added in the middle
  // shifts all those after it.
  struct Shown {
    bool importButton, importPopup, panButton, zoomInPopup, rotateButton, never, bottom, left,
        autoHide, printer, aliasing, note;
    Text days, width, size, font;
  } s{};
  EngPrefsRecord p = Prefs();
  Script({[&] {
    s = Shown{Checked(307), Checked(310), Checked(224), Checked(238), Checked(319), Checked(299),
              Checked(251), Checked(252), Checked(258), Checked(301), Checked(305),
              PW_IsWindowVisible(Item(336)), ItemText(297), ItemText(212), ItemText(214),
              ItemText(221)};
    PW_InjectKey(PVK_ESCAPE);
  }});
  EXPECT_FALSE(CTL_RunPreferences(window_, &p, false, {}));
  EXPECT_TRUE(s.importButton);
  EXPECT_FALSE(s.importPopup);
  EXPECT_TRUE(s.panButton);
  EXPECT_TRUE(s.zoomInPopup);
  EXPECT_TRUE(s.rotateButton);
  EXPECT_TRUE(s.never);
  // With "never" chosen the days field still shows 28, the number the dialog takes when the user
  // switches to automatic deletion without typing one.
  EXPECT_EQ(s.days, u"28");
  // The record holds the width in millimetres and the dialog shows points: 0.5 * 2.8346457 =
  // 1.417, shown with two decimals.
  EXPECT_EQ(s.width, u"1.42");
  EXPECT_EQ(s.size, u"12");
  EXPECT_EQ(s.font, u"Arial");
  EXPECT_TRUE(s.bottom && s.left && s.autoHide && s.printer);
  EXPECT_FALSE(s.aliasing);
  EXPECT_FALSE(s.note);
  // Only the popup bit: the popup radio.
  p.toolsA = 0x20000000;
  Script({[&] {
    s.importButton = Checked(307);
    s.importPopup = Checked(310);
    s.note = PW_IsWindowVisible(Item(336));
    PW_InjectKey(PVK_ESCAPE);
  }});
  CTL_RunPreferences(window_, &p, true, {});
  EXPECT_FALSE(s.importButton);
  EXPECT_TRUE(s.importPopup);
  EXPECT_TRUE(s.note) << "protected mode shows its note";
}

TEST_F(DialogsTest, PreferencesOkBuildsTheWordsFromTheRadios) {
  EngPrefsRecord p = Prefs();
  // The clicks go to radios of three tools and to the tool bar's place. Choosing one radio must
  // clear the tool's earlier choice, so the words built on OK may not keep the old bits of pan and
  // zoom in.
  Script({[] {
            Click(299 - 1);  // "Automatically delete ... for": the shown 28 days
            Click(237);      // pan in the popup menu
            Click(254 + 1);  // zoom in unavailable
            Click(250);      // tool bar at the top
            Click(253);      // on the right
            Click(305);      // anti-aliasing
          },
          [] { Type(214, u"14"); },
          [] { PW_InjectKey(PVK_RETURN); }});
  ASSERT_TRUE(CTL_RunPreferences(window_, &p, false, {}));
  EXPECT_EQ(p.annotationAge, 28);
  // Pan goes to the popup bits, zoom in is gone, import stays a button.
  EXPECT_EQ(p.toolsA, 0x10000u | 0x2000u);
  EXPECT_EQ(p.toolsB, 0x40u);
  // The record started with 0x81000000, and its dialog showed the bar at the bottom left. The
  // clicks add 0x2000000 and 0x4000000 and leave the other two bits alone.
  EXPECT_EQ(p.toolFlags, 0x1000000u | 0x2000000u | 0x4000000u | 0x80000000u);
  EXPECT_EQ(p.antiAliasing, 1);
  EXPECT_EQ(p.fontSize, 14);
  // The width field was not touched, yet OK reads the width back from the shown text. The result
  // is 1.42 / 2.8346457 = 0.50094 and not the 0.5 put in; the narrow tolerance tells the two
  // apart.
  EXPECT_NEAR(p.lineWidth, 1.42 / 2.8346457, 1e-9);
}

TEST_F(DialogsTest, PreferencesRefuseNumbersOutOfRangeAndCancelKeepsEverything) {
  EngPrefsRecord p = Prefs();
  bool stillOpen = false;
  Script({[] { Type(214, u"101"); },
          [] { PW_InjectKey(PVK_RETURN); },
          [&] {
            stillOpen = PW_IsDialog(Dialog());
            PW_InjectKey(PVK_ESCAPE);
          }});
  // Taken before the run: the steps above are only queued until the dialog is open.
  const EngPrefsRecord before = p;
  EXPECT_FALSE(CTL_RunPreferences(window_, &p, false, {}));
  EXPECT_TRUE(stillOpen);
  // One box only: Escape leaves without checking the field again, although it still holds 101.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], u"Please enter an integer between 1 and 100.");
  EXPECT_EQ(p.fontSize, before.fontSize);
  EXPECT_EQ(p.toolsA, before.toolsA);
}

TEST_F(DialogsTest, PreferencesDeleteAllAsksFirstAndTheButtonRowWarns) {
  EngPrefsRecord p = Prefs();
  // A static can be used by the lambda without a capture. It outlives the test, so it is set back
  // to 0 for a repeated run in the same process.
  static int deleted = 0;
  deleted = 0;
  CtlPrefsActions actions;
  actions.deleteAllAnnotations = [](void*) { ++deleted; };
  TSW_AnswerMessageBoxes(PW_IDCANCEL);
  Script({[] { Click(300); }, [] { PW_InjectKey(PVK_ESCAPE); }});
  CTL_RunPreferences(window_, &p, false, actions);
  EXPECT_EQ(deleted, 0);
  TSW_AnswerMessageBoxes(PW_IDOK);
  // The deletion takes place as soon as the question is confirmed, not on OK: this run ends with
  // Escape and the counter still reaches 1.
  Script({[] { Click(300); }, [] { Click(267); }, [] { PW_InjectKey(PVK_ESCAPE); }});
  CTL_RunPreferences(window_, &p, false, actions);
  EXPECT_EQ(deleted, 1);
  // In order: the question answered with Cancel, the same question answered with OK in the second
  // run, and the note from clicking 267.
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[0].substr(0, 30), u"This command will delete all a");
  EXPECT_EQ(Boxes()[2].substr(0, 44), u"Note: Disabling the preferences button leads");
}

TEST_F(DialogsTest, ShowPreferencesSendsThemOnOkOnly) {
  Connect(Quiet);
  conn_->prefs.lineWidth = 1;  // as an engine starts: 2.83 points, annotations kept
  conn_->prefs.annotationAge = -1;
  const EngPrefsRecord before = conn_->prefs;
  Script({[] { PW_InjectKey(PVK_ESCAPE); }});
  EXPECT_FALSE(CTL_ShowPreferences(conn_, false, window_));
  // Cancel must not reach the engine at all, not even with unchanged values.
  EXPECT_TRUE(Sent().empty());
  Text typed;
  Script({[] { Type(214, u"20"); }, [&] { typed = ItemText(214); PW_InjectKey(PVK_RETURN); }});
  EXPECT_TRUE(CTL_ShowPreferences(conn_, false, window_));
  EXPECT_EQ(typed, u"20");
  EXPECT_EQ(conn_->prefs.fontSize, 20);
  EXPECT_EQ(conn_->prefs.toolsA, before.toolsA);
  size_t preferences = 0;
  for (uint32_t k : SentKinds()) preferences += k == uint32_t(EngMethodSetPreference);
  // OK sends ten preferences although only the font size was edited, so the count does not depend
  // on what the user changed.
  EXPECT_EQ(preferences, 10u);
}

TEST_F(DialogsTest, PreferencesPicture) {
  EngPrefsRecord p = Prefs();
  TS_Image shot;
  Script({[&] {
    shot = TSW_Snapshot(Dialog());
    PW_InjectKey(PVK_ESCAPE);
  }});
  // Run in protected mode, so that the picture includes the note hidden in normal mode.
  CTL_RunPreferences(window_, &p, true, {});
  EXPECT_TRUE(TS_LikeGoldenTightly(shot, "dialog_preferences.png", Rule()));
}

// The tool pictures name their tools after the pointer rested on one;
// another picture gets its own tip, and leaving the pictures hides it.
TEST_F(DialogsTest, PreferencesToolPicturesShowTheirTips) {
  EngPrefsRecord p = Prefs();
  PW_Window tip = 0;
  // Both start as true, the wrong answer, so a step that does not run makes the test fail.
  bool early = true, late = true;
  Text pan, rotate;
  TS_Image shot;
  auto middle = [](uint32_t id) {
    Rect r{};
    PW_GetWindowRect(Item(id), &r);
    return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  Script({[&] { PW_InjectMouseMove(middle(268)); },
          [&] {
            tip = PW_FindWindow("QorToolTip");
            // One millisecond before the delay is over the tip must still be hidden. The next line
            // completes the delay, and the following step reads the text, because the timer gets
            // its turn only between steps.
            SetNow(Now() + kToolTipDelayMs - 1);
            early = OSD_ToolTipShown(tip);
            SetNow(Now() + 1);
          },
          [&] {
            pan = OSD_ToolTipText(tip);
            shot = TSW_Snapshot(tip);
            PW_InjectMouseMove(middle(290));
          },
          [&] { SetNow(Now() + kToolTipDelayMs); },
          [&] {
            rotate = OSD_ToolTipText(tip);
            // 212 is the line width field, not a tool picture, so the tip must go away without
            // another tip taking its place.
            PW_InjectMouseMove(middle(212));
            SetNow(Now() + 100);
          },
          [&] {
            late = OSD_ToolTipShown(tip);
            PW_InjectKey(PVK_ESCAPE);
          }});
  CTL_RunPreferences(window_, &p, false, {});
  ASSERT_NE(tip, 0u);
  EXPECT_FALSE(early);
  EXPECT_EQ(pan, u"Pan");
  EXPECT_EQ(rotate, u"Rotate");
  EXPECT_FALSE(late);
  EXPECT_TRUE(TS_LikeGoldenTightly(shot, "tooltip.png", Rule()));
}

// The swatch opens the colour chooser at pure red; the colour chosen
// becomes the line colour. "Change..." opens the font chooser at the
// fields' face and size and puts the choice into them. (The button
// clicked keeps the focus, so OK is clicked, not Enter.)
TEST_F(DialogsTest, PreferencesChooseTheLineColourAndTheFont) {
  EngPrefsRecord p = Prefs();
  // A line colour other than pure red: the 255 and 0 read from the chooser then show that it does
  // not start at the record's colour.
  p.red = 10;
  p.green = 20;
  p.blue = 30;
  Text startRed, startBlue, fontSize, fontFace;
  Script({[] { Click(219); },
          [&] {
            startRed = ItemText(761);
            startBlue = ItemText(763);
            Click(700 + 28);  // pure blue
          },
          [] { Click(PW_IDOK); },
          [] { Click(222); },
          [&] {
            fontSize = ItemText(804);
            Type(804, u"20");
          },
          [] { Click(PW_IDOK); },
          [&] {
            fontFace = ItemText(221);
            Click(PW_IDOK);
          }});
  ASSERT_TRUE(CTL_RunPreferences(window_, &p, false, {}));
  EXPECT_EQ(startRed, u"255");
  EXPECT_EQ(startBlue, u"0");
  EXPECT_EQ(p.red, 0);
  EXPECT_EQ(p.green, 0);
  EXPECT_EQ(p.blue, 255);
  EXPECT_EQ(fontSize, u"12");
  EXPECT_EQ(fontFace, u"Arial");
  EXPECT_EQ(p.fontSize, 20);
  EXPECT_EQ(Text(p.fontName), u"Arial");
}

TEST_F(DialogsTest, SearchQueries) {
  struct Case {
    int32_t what, test;
    const char16_t* expected;
  };
  // The test number counts within the choices of its own kind, so it has no fixed meaning: 1 gives
  // name_cont for a name but tip_neq for a tip, and "contains" is 2 for an attribute. An exact id
  // or name becomes the short #id or #name form, while an exact text still goes through qoreval.
  const Case cases[] = {
      {0, 0, u"#qoreval(obj_ex,zoom+newHighlight)"},
      {1, 0, u"#id(12)"},
      {1, 1, u"#qoreval(id_cont=12,zoom+newHighlight)"},
      {2, 0, u"#name(12)"},
      {2, 1, u"#qoreval(name_cont=12,zoom+newHighlight)"},
      {2, 3, u"#qoreval(name_nex,zoom+newHighlight)"},
      {3, 1, u"#qoreval(tip_neq=12,zoom+newHighlight)"},
      {3, 3, u"#qoreval(tip_ex,zoom+newHighlight)"},
      {4, 2, u"#qoreval(attr_cont=partno,cont=12,zoom+newHighlight)"},
      {5, 0, u"#qoreval(text_eq=12,zoom+newHighlight)"},
      {0, 1, u""},
      {6, 0, u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CTL_SearchQuery(c.what, c.test, u"12", u"partno"), c.expected) << c.what << c.test;
}

TEST_F(DialogsTest, SearchForANameThatContainsAText) {
  bool valueShownForExists = true;
  // Each choice is posted, so its effect on the value field is looked at one step later. Going
  // from "exists" to "contains" must bring the field back, or the text typed next would have
  // nowhere to go.
  Script({[] { Choose(306, 2); },
          [&] {
            Choose(308, 2);  // "exists": no value
          },
          [&] {
            valueShownForExists = PW_IsWindowVisible(Item(311));
            Choose(308, 1);
          },
          [] { Type(311, u"abc"); },
          [] { PW_InjectKey(PVK_RETURN); }});
  Text query;
  ASSERT_TRUE(CTL_RunSearch(window_, &query));
  EXPECT_FALSE(valueShownForExists);
  EXPECT_EQ(query, u"#qoreval(name_cont=abc,zoom+newHighlight)");
}

TEST_F(DialogsTest, SearchForAnAttributeAsksItsName) {
  Text label;
  bool shown = false;
  // This opens the prompt, so the next two steps work on the prompt and the ones after it on the
  // search dialog again. The list of comparisons is left as it is, which gives attr_eq in the
  // query.
  Script({[] { Choose(306, 4); },
          [] { PW_InjectText(u"partno"); },
          [] { PW_InjectKey(PVK_RETURN); },  // the prompt
          [&] {
            label = ItemText(318);
            shown = PW_IsWindowVisible(Item(318));
            Type(311, u"A-7");
          },
          [] { PW_InjectKey(PVK_RETURN); }});
  Text query;
  ASSERT_TRUE(CTL_RunSearch(window_, &query));
  EXPECT_EQ(label, u"partno");
  EXPECT_TRUE(shown);
  EXPECT_EQ(query, u"#qoreval(attr_eq=partno,cont=A-7,zoom+newHighlight)");
}

TEST_F(DialogsTest, SearchRemovingTheHighlightOpensTheClearingLink) {
  Connect(Quiet);
  bool listsOff = false;
  // Ticking 326 replaces the search as a whole, so the kind and value fields must be switched off
  // along with it.
  Script({[] { Click(326); },
          [&] {
            listsOff = !PW_IsWindowEnabled(Item(306)) && !PW_IsWindowEnabled(Item(311));
            PW_InjectKey(PVK_RETURN);
          }});
  EXPECT_TRUE(CTL_ShowSearch(conn_, window_));
  EXPECT_TRUE(listsOff);
  const std::vector<FakeRequest> sent = Sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].Method(), EngMethodOpenLink);
  EXPECT_EQ(sent[0].Text(kEngFieldA), u"#id(*,clearHighlight)");
  // An id search is highlighted in red.
  Script({[] { Choose(306, 1); }, [] { Type(311, u"12"); }, [] { PW_InjectKey(PVK_RETURN); }});
  EXPECT_TRUE(CTL_ShowSearch(conn_, window_));
  const std::vector<FakeRequest> again = Sent();
  // Sent() hands over what arrived since its last call, so the clearing link is no longer counted.
  // An id search goes out as a highlight request with the colour in a field of its own, not as a
  // link to open.
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].Method(), EngMethodHighlightObject);
  EXPECT_EQ(again[0].Text(kEngFieldA), u"#id(12)");
  EXPECT_EQ(again[0].Text(kEngFieldR), u"18;255;0;0");
  // Cancel sends nothing.
  Script({[] { PW_InjectKey(PVK_ESCAPE); }});
  EXPECT_FALSE(CTL_ShowSearch(conn_, window_));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(DialogsTest, SearchAndPromptPictures) {
  TS_Image search, prompt;
  Script({[&] {
            search = TSW_Snapshot(Dialog());
            // The prompt opens only after this step has ended, so the picture of the search above
            // is not disturbed by it. The two Escapes that follow close the prompt first and then
            // the search.
            Choose(306, 4);
          },
          [&] {
            prompt = TSW_Snapshot(Dialog());
            PW_InjectKey(PVK_ESCAPE);
          },
          [] { PW_InjectKey(PVK_ESCAPE); }});
  EXPECT_FALSE(CTL_RunSearch(window_, nullptr));
  EXPECT_TRUE(TS_LikeGoldenTightly(search, "dialog_search.png", Rule()));
  EXPECT_TRUE(TS_LikeGoldenTightly(prompt, "dialog_attribute.png", Rule()));
}

TEST_F(DialogsTest, PromptTakesItsCaptionAndPrompt) {
  Text caption, prompt;
  Script({[&] {
            char16_t t[64] = {};
            PW_GetWindowText(Dialog(), t, 64);
            caption = t;
            prompt = ItemText(316);
            // Typed without setting the focus first: the prompt has to open with the focus in its
            // edit.
            PW_InjectText(u"x");
          },
          [] { PW_InjectKey(PVK_RETURN); }});
  Text out;
  ASSERT_TRUE(CTL_RunGet1String(window_, u"Layer", u"Enter layer name:", &out));
  EXPECT_EQ(caption, u"Layer");
  EXPECT_EQ(prompt, u"Enter layer name:");
  EXPECT_EQ(out, u"x");
}

TEST_F(DialogsTest, InfoWindowClosesByItselfAfterTwentySecondsOrOnAClick) {
  const uint64_t start = Now();
  TS_Image shot;
  // Its timer ends it once the clock reaches 20 s (a window still open
  // when the script has run out fails the test).
  Script({[&] {
    shot = TSW_Snapshot(Dialog());
    SetNow(start + 20000);
  }});
  CTL_RunInfoWindow(window_);
  EXPECT_TRUE(TS_LikeGoldenTightly(shot, "dialog_info.png", Rule()));
  // A left and a right click. No step moves the clock here, so the window can end only by the
  // click.
  for (bool right : {false, true}) {
    Script({[right] {
      Rect r{};
      PW_GetWindowRect(Dialog(), &r);
      PW_InjectClick(Point{r.left + 10, r.top + 10}, right);
    }});
    CTL_RunInfoWindow(window_);
  }
}

TEST_F(DialogsTest, AControlOfTheModuleRunsTheseDialogs) {
  CQorCtrl* c = CTL_NewControl();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->m_services.showDialog, nullptr);
  ASSERT_NE(c->m_hooks.searchDialog, nullptr);
  std::vector<Text> titles;
  auto title = [&] {
    char16_t t[64] = {};
    PW_GetWindowText(Dialog(), t, 64);
    titles.push_back(t);
    PW_InjectKey(PVK_ESCAPE);
  };
  // Two steps for two dialogs. The search call below must not open a window: there would be no
  // step left to close it.
  Script({title, title});
  c->AboutBox();
  c->m_services.showDialog(c, kCtlDialogInfo);
  // (Search and Preferences need the engine: without one they do not open.)
  c->m_hooks.searchDialog(c->m_hooks.context);
  EXPECT_EQ(titles, (std::vector<Text>{u"About Tarnwick QorView", u""}));
  c->Release();
}

// An object with the two text properties the page edits, counting the
// assignments it gets; `refuse` makes FileName assignments fail.
class TextProps final : public COM_Object<IDispatch> {
 public:
  Text fileName, viewPort;
  int puts = 0;
  bool refuse = false;
  HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t, DISPID* ids) override {
    const Text n = names[0];
    if (n != u"FileName" && n != u"ViewPort") return DISP_E_UNKNOWNNAME;
    ids[0] = n == u"FileName" ? 1 : 12;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 uint32_t*) override {
    // Any id other than 1 means ViewPort, so callers are expected to use the ids from
    // GetIDsOfNames, 1 and 12.
    Text& field = id == 1 ? fileName : viewPort;
    if (flags & DISPATCH_PROPERTYPUT) {
      if (!params || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR) return E_INVALIDARG;
      // The refusal comes before the text is stored or counted, so a refused assignment leaves no
      // trace in the object.
      if (id == 1 && refuse) return static_cast<HRESULT>(0x800A004B);
      field = params->rgvarg[0].bstrVal;
      ++puts;
      return S_OK;
    }
    if (result) {
      result->vt = VT_BSTR;
      // By COM's rules the caller owns the returned string and frees it, so a fresh copy is given
      // out.
      result->bstrVal = COM_AllocString(field);
    }
    return S_OK;
  }
};

// The page from the module's factory shows the first object's texts,
// hands what OK leaves to every object (only the changed ones), keeps
// everything on Cancel, cuts a view port to its 31 characters and takes a
// file picked with "...".
TEST_F(DialogsTest, PropertyPageSetsFileNameAndViewPortOfEveryObject) {
  // The module has to register its classes before the page can be found by its name.
  CTL_ModuleInit();
  CLSID clsid{};
  ASSERT_EQ(COM_ClassFromProgId(u"QORVIEWX.QorViewXPropPage.1", &clsid), S_OK);
  IQorPropertyPage* page = nullptr;
  ASSERT_EQ(COM_CreateInstance(clsid, nullptr, IID_IQorPropertyPage, reinterpret_cast<void**>(&page)),
            S_OK);
  BSTR caption = nullptr;
  ASSERT_EQ(page->GetCaption(&caption), S_OK);
  EXPECT_EQ(Text(caption), u"General");
  COM_FreeString(caption);
  // A page without objects has nothing to show and refuses before it opens a dialog, which is why
  // no script is set.
  EXPECT_EQ(page->Show(window_), E_UNEXPECTED);

  auto* a = new TextProps;
  auto* b = new TextProps;
  a->fileName = u"/doc/a.cgm";
  a->viewPort = u"detail";
  IUnknown* both[] = {static_cast<IDispatch*>(a), static_cast<IDispatch*>(b)};
  ASSERT_EQ(page->SetObjects(2, both), S_OK);

  Text shownFile, shownView;
  Script({[&] {
    shownFile = ItemText(kPpgFileName);
    shownView = ItemText(kPpgViewPort);
    Type(kPpgFileName, u"/doc/b.qor");
  },
          [] { Click(PW_IDCANCEL); }});
  EXPECT_EQ(page->Show(window_), S_FALSE);
  EXPECT_EQ(shownFile, u"/doc/a.cgm");
  EXPECT_EQ(shownView, u"detail");
  EXPECT_EQ(a->puts + b->puts, 0);

  // The first 31 characters of this name end exactly after its "31", so the cut can be read off
  // the expected text below.
  Script({[] { Type(kPpgViewPort, u"a-view-port-name-longer-than-31-characters"); },
          [] { Click(PW_IDOK); }});
  EXPECT_EQ(page->Show(window_), S_OK);
  EXPECT_EQ(a->viewPort, u"a-view-port-name-longer-than-31");
  EXPECT_EQ(b->viewPort, a->viewPort);
  EXPECT_EQ(a->fileName, u"/doc/a.cgm");  // unchanged: not set again
  // "Changed" is measured against the text the page showed, which is that of the first object. The
  // second object's own file name differs from it and is still left alone.
  EXPECT_EQ(b->fileName, u"");
  // One ViewPort assignment for each of the two objects.
  EXPECT_EQ(a->puts + b->puts, 2);

  // "..." opens the chooser at the page's file; the choice lands in the edit.
  const std::string folder = root_ + "/ppg";
  ASSERT_EQ(system(("mkdir -p " + folder + " && : > " + folder + "/part.qor").c_str()), 0);
  // Widened character by character, which holds for a plain ASCII path.
  const Text wfolder(folder.begin(), folder.end());
  // Written straight into the object: Show() must read the objects again on each run to present
  // this name.
  a->fileName = wfolder + u"/old.qor";
  Text chooserName;
  Script({[] { Click(kPpgBrowse); },
          [&] {
            chooserName = ItemText(903);
            // A bare name is taken relative to the folder the chooser opened in, that of the
            // page's file.
            Type(903, u"part.qor");
            PW_InjectKey(PVK_RETURN);
          },
          [] { Click(PW_IDOK); }});
  b->refuse = true;
  // The objects are set in turn. The first has taken the new file by the time the second refuses;
  // it keeps it, and Show() returns the refusing object's code.
  EXPECT_EQ(page->Show(window_), static_cast<HRESULT>(0x800A004B));
  EXPECT_EQ(chooserName, u"old.qor");
  EXPECT_EQ(a->fileName, wfolder + u"/part.qor");

  IUnknown* none[] = {nullptr};
  EXPECT_EQ(page->SetObjects(1, none), E_NOINTERFACE);
  a->Release();
  b->Release();
  // Zero shows that this was the last reference to the page.
  EXPECT_EQ(page->Release(), 0u);
}

}  // namespace dialogs_test
