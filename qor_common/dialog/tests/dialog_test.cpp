// Dialogs driven as a person drives them: typing, Tab, clicks, Enter and
// Escape reach the dialog through the injected input queue, and each test
// checks the outcome the caller sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwinput.h"
#include "qor_common/dialog/alert.h"
#include "qor_common/dialog/control.h"
#include "qor_common/dialog/dialog.h"
#include "qor_common/dialog/fieldcheck.h"
#include "qor_common/osshell/osshell.h"
#include "testshell.h"

namespace {

constexpr int32_t kDrive = 300;   // OK 1, Cancel 2, edits 3 and 4, Reroute 5, Check 6, radios 7-8, list 9, combo 10
constexpr int32_t kSample = 7530;

// Shared between a test, its scripted steps and Filter. Some fields are set before the dialog
// opens and tell Filter what to do at the start; the others collect what happened. Assigning
// Seen{} restores the defaults between runs.
struct Seen {
  std::vector<int32_t> hits;          // items the filter saw
  std::vector<std::u16string> alerts; // texts of the caution alerts
  int32_t defaultItem = 0;            // set at message 1 when not 0
  int32_t focusItem = 0;
  // Flags and bounds for edit 4. Zero flags leave the field as it is, and its value is then not
  // read at OK either.
  uint32_t fieldFlags4 = 0;
  float min4 = 0, max4 = 0;
  bool prefill = true;                // both edits filled at message 1
  int32_t valueAtOk = 0;
  Handle dialog = nullptr;
};
Seen gSeen;

// At the first message it prepares the dialog as gSeen asks; later it only records the hit and
// returns -1, after which a hit on OK or Cancel still ends the dialog in these tests. Storing the
// handle on each call lets steps without captures reach the items.
int32_t Filter(Handle dialog, int32_t message, void*, int16_t* item) {
  gSeen.dialog = dialog;
  auto* r = static_cast<DialogRecord*>(SL_HandleData(dialog));
  if (message == kDialogInit) {
    if (gSeen.defaultItem) r->defaultItem = gSeen.defaultItem;
    // Text items are required unless optional: filled, OK can end the dialog.
    if (gSeen.prefill) {
      OSD_SetItemText(dialog, 3, u"name");
      OSD_SetItemText(dialog, 4, u"4");
    }
    if (gSeen.focusItem) OSD_SetFocusItem(dialog, gSeen.focusItem);
    if (gSeen.fieldFlags4) OSD_SetFieldFlags(dialog, 4, gSeen.fieldFlags4, gSeen.min4, gSeen.max4);
    return 0;
  }
  gSeen.hits.push_back(*item);
  // Read here because the dialog still exists at this point; after OSD_ModalDialog returns its
  // fields can no longer be asked.
  if (*item == 1 && gSeen.fieldFlags4) gSeen.valueAtOk = OSD_GetItemInteger(dialog, 4);
  return -1;
}

// Takes the place of the caution alert and gives 1, the same answer the real one gives for OK, so
// no nested dialog has to be closed.
int32_t RecordAlert(const char16_t* text) {
  gSeen.alerts.emplace_back(text);
  return 1;
}

// Works only after Filter has run once, as it is Filter that stores the dialog.
PW_Window ItemWindow(int32_t item) { return OSD_GetItemControl(gSeen.dialog, item); }

class Dialogs : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    gSeen = Seen{};
  }
};

// The first two cases use the ordinary items 1 and 2; the third moves the default to item 5, and
// Enter must follow it.
TEST_F(Dialogs, EnterAndEscapeReportTheDefaultAndCancelItems) {
  struct Case {
    int vk;
    int32_t defaultItem;
    int32_t expected;
  } cases[] = {{PVK_RETURN, 0, 1}, {PVK_ESCAPE, 0, 2}, {PVK_RETURN, 5, 5}};
  for (const Case& c : cases) {
    gSeen = Seen{};
    gSeen.defaultItem = c.defaultItem;
    gSeen.focusItem = 3;  // an edit has the focus: Enter is the dialog's
    // Injected before the dialog exists: the key waits in the input queue until the modal loop
    // reads it.
    PW_InjectKey(c.vk);
    EXPECT_EQ(OSD_ModalDialog(kDrive, Filter, nullptr), c.expected) << c.vk << " " << c.defaultItem;
    EXPECT_EQ(OSD_DialogStackDepth(), 0);
  }
}

// The typing and the reading are separate steps, so the keys have been handled before the texts
// are fetched. Prefilling is off, otherwise the typed characters would mix with "name" and "4".
TEST_F(Dialogs, TypedTextTabAndAClickOnOk) {
  static std::u16string first, second;
  Script({[] {
            PW_InjectText(u"abc");
            PW_InjectKey(PVK_TAB);
            PW_InjectText(u"12");
          },
          [] {
            char16_t t[64];
            OSD_GetItemText(gSeen.dialog, 3, t, 63);
            first = t;
            OSD_GetItemText(gSeen.dialog, 4, t, 63);
            second = t;
            PW_InjectClick(ScreenCentre(ItemWindow(1)));
          }});
  gSeen.focusItem = 3;
  gSeen.prefill = false;
  EXPECT_EQ(OSD_ModalDialog(kDrive, Filter, nullptr), 1);
  EXPECT_EQ(first, u"abc");
  EXPECT_EQ(second, u"12");
  // Only the click on OK reaches the filter; typing and Tab report no item.
  EXPECT_EQ(gSeen.hits, std::vector<int32_t>{1});
}

// An action answers with an item number. Another item's number passes the hit on to that item,
// while its own number, as KeepOwn gives, leaves the dialog open.
int16_t RerouteToOk(Handle, int32_t, void*) { return 1; }
int16_t KeepOwn(Handle, int32_t item, void*) { return static_cast<int16_t>(item); }

TEST_F(Dialogs, ActionsRerouteOrKeepTheDialogOpen) {
  // Reroute: the click on item 5 becomes a hit on item 1: validation (the
  // empty required edit 3 blocks the first time), then the filter.
  OSD_SetAlertHook(RecordAlert);
  gSeen.prefill = false;
  Script({[] {
            OSD_SetItemAction(gSeen.dialog, 5, RerouteToOk);
            OSD_SetItemText(gSeen.dialog, 4, u"x");
            PW_InjectClick(ScreenCentre(ItemWindow(5)));
          },
          [] {
            // The first click was stopped by the empty edit 3: one alert, and the dialog is still
            // there for the second try.
            EXPECT_EQ(gSeen.alerts.size(), 1u);
            OSD_SetItemText(gSeen.dialog, 3, u"y");
            PW_InjectClick(ScreenCentre(ItemWindow(5)));
          }});
  EXPECT_EQ(OSD_ModalDialog(kDrive, Filter, nullptr), 1);
  // A single entry, although item 5 was clicked twice: validation comes before the filter, so the
  // blocked attempt was never seen by it.
  EXPECT_EQ(gSeen.hits, std::vector<int32_t>{1});

  gSeen = Seen{};
  Script({[] {
            OSD_SetItemAction(gSeen.dialog, 5, KeepOwn);
            PW_InjectClick(ScreenCentre(ItemWindow(5)));
          },
          [] {
            EXPECT_TRUE(gSeen.hits.empty());  // still open, the filter saw nothing
            PW_InjectKey(PVK_ESCAPE);
          }});
  // The click on item 5 did not end the dialog; Escape did, hence 2.
  EXPECT_EQ(OSD_ModalDialog(kDrive, Filter, nullptr), 2);
}

int32_t gAliasHits = 0;
// Returning 0 leaves the dialog open too, so several commands can be counted in one run.
int16_t CountAlias(Handle, int32_t item, void*) {
  gAliasHits += item == 5;
  return 0;
}

// Item 5 is addressed once by the template's numbering, 300 + 5, and once by that of custom
// controls; both must reach the same action.
TEST_F(Dialogs, TemplateAndCustomControlIdsReachTheSameItem) {
  Script({[] {
    OSD_SetItemAction(gSeen.dialog, 5, CountAlias);
    PW_Window d = Active();
    PW_SendMessage(d, PWM_COMMAND, PW_MakeCommand(kDrive + 5, PBN_CLICKED), 0);
    PW_SendMessage(d, PWM_COMMAND, PW_MakeCommand(kCustomControlIdBase + 5, PBN_CLICKED), 0);
    // Ids outside the numbering reach nothing.
    PW_SendMessage(d, PWM_COMMAND, PW_MakeCommand(kDrive + 99, PBN_CLICKED), 0);
    PW_InjectKey(PVK_ESCAPE);
  }});
  // Resetting here is early enough, since the step runs only inside the modal call below.
  gAliasHits = 0;
  EXPECT_EQ(OSD_ModalDialog(kDrive, Filter, nullptr), 2);
  // One count for each of the two numberings; the id 399 added nothing.
  EXPECT_EQ(gAliasHits, 2);
}

TEST_F(Dialogs, CheckBoxesAndRadioGroupsFollowClicks) {
  static int32_t check = -1, one = -1, two = -1;
  Script({[] {
            // Makes items 7 and 8 one group, so the later click on 8 must clear 7. The check box
            // lies outside it and keeps its own state.
            OSD_SetRadioGroup(gSeen.dialog, 7, 8);
            PW_InjectClick(ScreenCentre(ItemWindow(6)));
            PW_InjectClick(ScreenCentre(ItemWindow(7)));
            PW_InjectClick(ScreenCentre(ItemWindow(8)));
          },
          [] {
            check = OSD_GetCheck(gSeen.dialog, 6);
            one = OSD_GetCheck(gSeen.dialog, 7);
            two = OSD_GetCheck(gSeen.dialog, 8);
            PW_InjectKey(PVK_ESCAPE);
          }});
  OSD_ModalDialog(kDrive, Filter, nullptr);
  EXPECT_EQ(check, 1);
  EXPECT_EQ(one, 0);
  EXPECT_EQ(two, 1);
}

// Joins title and text into one string, so a single comparison covers both, and answers OK at
// once.
intptr_t RecordBox(PW_Window, const char16_t* text, const char16_t* title, uint32_t) {
  gSeen.alerts.push_back(std::u16string(title) + u": " + text);
  return PW_IDOK;
}

// Each step runs in the loop of the dialog opened just before it. The outer call and nine steps
// fill the stack, and the tenth step tries one more. That one fails at once, and the ten Escapes
// then close the others from the inside out.
TEST_F(Dialogs, AnEleventhNestedDialogFailsWithTheStackMessage) {
  PW_SetMessageBoxHook(RecordBox);
  static std::vector<int32_t> results;
  results.clear();
  std::vector<std::function<void()>> steps;
  for (int i = 0; i < 9; ++i) steps.push_back([] { results.push_back(OSD_ModalDialog(kDrive, nullptr, nullptr)); });
  steps.push_back([] {
    EXPECT_EQ(OSD_DialogStackDepth(), kDialogStackSize);
    results.push_back(OSD_ModalDialog(kDrive, nullptr, nullptr));  // the eleventh
    PW_InjectKey(PVK_ESCAPE);
  });
  // Nine more Escapes: the step above already closes the innermost of the ten dialogs.
  for (int i = 0; i < 9; ++i) steps.push_back([] { PW_InjectKey(PVK_ESCAPE); });
  Script(steps);
  // The outermost dialog returns last, so its result is the eleventh.
  results.push_back(OSD_ModalDialog(kDrive, nullptr, nullptr));
  ASSERT_EQ(results.size(), 11u);
  // -71 less the template number: -371 here.
  EXPECT_EQ(results[0], -71 - kDrive);  // the failure, reported first
  for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], 2);
  ASSERT_EQ(gSeen.alerts.size(), 1u);
  EXPECT_EQ(gSeen.alerts[0], u"Error: A problem with the dialog stack has occured.");
  EXPECT_EQ(OSD_DialogStackDepth(), 0);
}

// Edit 4 gets a typed text and Enter. If that is refused, the second step puts 7 there, so a value
// of 7 means the first attempt was stopped. 2*(3+4) is evaluated to 14 and accepted with both
// bounds at 0, so such bounds set no limit, while 12 fails against 0 to 10.
TEST_F(Dialogs, AcceptValidatesNumberFieldsAndReadsExpressions) {
  OSD_SetAlertHook(RecordAlert);
  struct Case {
    const char16_t* typed;
    uint32_t flags;
    float lo, hi;
    const char16_t* alert;   // null: no alert
    int32_t value;           // read at OK: 7 when the field had to be fixed
  } cases[] = {
      {u"2*(3+4)", FIELD_INTEGER, 0, 0, nullptr, 14},
      {u"1/0", FIELD_INTEGER, 0, 0, u"Invalid value.", 7},
      {u"12", FIELD_INTEGER, 0, 10,
       u"Invalid value.\n\nThe expression '12' does not represent a value between 0 and 10.", 7},
      {u"", FIELD_INTEGER, 0, 0, u"Invalid value.\n\nYou must enter at least 1 characters.", 7},
      // Typing removes the illegal character at once: OK then takes the rest.
      {u"3x", FIELD_INTEGER, 0, 0, u"Invalid value.\n\nThe expression '3x' is invalid!", 3},
  };
  for (const Case& c : cases) {
    gSeen = Seen{};
    gSeen.fieldFlags4 = c.flags;
    gSeen.min4 = c.lo;
    gSeen.max4 = c.hi;
    gSeen.focusItem = 4;
    gSeen.prefill = false;
    // The steps have no captures, so the current case reaches them through this static pointer,
    // set anew on each pass.
    static const Case* cur;
    cur = &c;
    Script({[] {
              // Edit 3 is required as well; filling it leaves edit 4 as the only possible cause of
              // an alert.
              OSD_SetItemText(gSeen.dialog, 3, u"name");
              PW_InjectText(cur->typed);
              PW_InjectKey(PVK_RETURN);
            },
            [] {
              // A failed check leaves the dialog open: the field is fixed.
              OSD_SetItemText(gSeen.dialog, 4, u"7");
              PW_InjectKey(PVK_RETURN);
            }});
    EXPECT_EQ(OSD_ModalDialog(kDrive, Filter, nullptr), 1);
    EXPECT_EQ(gSeen.valueAtOk, c.value);
    if (!c.alert) {
      EXPECT_TRUE(gSeen.alerts.empty());
    } else {
      ASSERT_EQ(gSeen.alerts.size(), 1u);
      EXPECT_EQ(gSeen.alerts[0], c.alert);
    }
  }
}

// Three runs cover three ways out: Enter gives 1, Escape gives -1, and a click on item 1 gives 1
// again. The last also shows that a null text leaves just "Invalid value." as the message.
TEST_F(Dialogs, TheCautionAlertShowsItsTextAndEndsWithOkOrEscape) {
  static std::u16string text, title;
  static Rect client;
  Script({[] {
    char16_t t[256];
    // The alert does not run through Filter, so the stored handle is null here and the record is
    // taken from the active window.
    OSD_GetItemText(gSeen.dialog ? gSeen.dialog : OSD_GetDialogRecord(Active()), 2, t, 255);
    text = t;
    PW_GetWindowText(Active(), t, 256);
    title = t;
    PW_GetClientRect(Active(), &client);
    PW_InjectKey(PVK_RETURN);
  }});
  EXPECT_EQ(OSD_CautionAlert(u"Look out."), 1);
  EXPECT_EQ(text, u"Look out.");
  EXPECT_EQ(title, u"Caution");
  // 328 x 176 template units are 328 x 176 pixels whatever the font.
  EXPECT_EQ(client.right, 328);
  EXPECT_EQ(client.bottom, 176);

  Script({[] { PW_InjectKey(PVK_ESCAPE); }});
  EXPECT_EQ(OSD_CautionAlert(u""), -1);

  Script({[] {
    char16_t t[256];
    OSD_GetItemText(OSD_GetDialogRecord(Active()), 2, t, 255);
    text = t;
    PW_InjectClick(ScreenCentre(OSD_GetItemControl(OSD_GetDialogRecord(Active()), 1)));
  }});
  EXPECT_EQ(OSD_InvalidValueAlert(nullptr), 1);
  EXPECT_EQ(text, u"Invalid value.");
}

// Collects the kind of each item and the positions while the dialog is up, and compares them once
// it has closed.
TEST_F(Dialogs, DialogUnitTemplatesKeepTheirLayoutAndAreCentredOnTheScreen) {
  static Rect group, client, outer;
  static int32_t kinds[16];
  Script({[] {
    Handle d = OSD_GetDialogRecord(Active());
    for (int i = 1; i <= 15; ++i) {
      DialogItem* it = OSD_GetItem(d, i);
      // A missing item gives -1, which none of the expected kinds from 1 on should match.
      kinds[i] = it ? it->kind : -1;
    }
    OSD_GetItemRect(d, 9, &group);
    PW_GetClientRect(Active(), &client);
    PW_GetWindowRect(Active(), &outer);
    PW_InjectKey(PVK_ESCAPE);
  }});
  const PW_Window frame = OS_GetShellState()->frame;
  // Has to be done before the dialog opens, because its place is chosen then.
  PW_SetStyle(frame, PW_GetStyle(frame) | PWS_MINIMIZE);
  EXPECT_EQ(OSD_ModalDialog(kSample, nullptr, nullptr), 2);
  EXPECT_EQ(group.bottom - group.top, 8);  // a group line of height 1 unit
  // The leading -1 fills index 0, so that an index equals the item's number.
  const int32_t expected[] = {-1, DIALOG_ITEM_BUTTON, DIALOG_ITEM_BUTTON, DIALOG_ITEM_STATIC,
                              DIALOG_ITEM_EDIT, DIALOG_ITEM_EDIT_MULTILINE, DIALOG_ITEM_CHECKBOX,
                              DIALOG_ITEM_RADIO, DIALOG_ITEM_RADIO, DIALOG_ITEM_GROUP,
                              DIALOG_ITEM_LIST, DIALOG_ITEM_MULTI_LIST, DIALOG_ITEM_COMBO,
                              DIALOG_ITEM_POPUP_MENU, DIALOG_ITEM_OWNER_DRAWN, DIALOG_ITEM_PICTURE};
  for (int i = 1; i <= 15; ++i) EXPECT_EQ(kinds[i], expected[i]) << i;
  EXPECT_GT(client.right, 300);  // dialog units, wider than pixels
  // The frame is minimised: the dialog is centred on the screen.
  const Rect screen = PW_GetScreenRect();
  // Halving odd sums drops a half, so the centres may differ by one pixel.
  EXPECT_NEAR((outer.left + outer.right) / 2, (screen.left + screen.right) / 2, 1);
  EXPECT_NEAR((outer.top + outer.bottom) / 2, (screen.top + screen.bottom) / 2, 1);
}

// A modeless dialog is shown at once and kept in the shell state, not on the dialog stack, whose
// depth stays 0. Closing it must destroy the window and clear that entry.
TEST_F(Dialogs, ModelessDialogsCloseAndRefuseAGoneOne) {
  Handle d = OSD_NewModelessDialog(kDrive, Filter, nullptr);
  ASSERT_NE(d, nullptr);
  // Fetched now, because the record behind the handle is not to be used after closing, while the
  // window is still checked then.
  const PW_Window w = static_cast<DialogRecord*>(SL_HandleData(d))->window;
  EXPECT_TRUE(PW_IsWindowVisible(w));
  EXPECT_EQ(OS_GetShellState()->modelessDialog, w);
  EXPECT_EQ(OSD_DialogStackDepth(), 0);
  EXPECT_EQ(OSD_CloseModelessDialog(d), 0);
  // Closing reaches the filter as a hit on item 0, a number no real item has.
  EXPECT_EQ(gSeen.hits, std::vector<int32_t>{0});
  EXPECT_FALSE(PW_IsWindow(w));
  EXPECT_EQ(OS_GetShellState()->modelessDialog, 0u);
  EXPECT_EQ(OSD_CloseModelessDialog(nullptr), -69);
}

// With no template of that number the modal call gives -1, distinct from the -71 less the template
// number of a full stack, and the modeless one gives a null handle.
TEST_F(Dialogs, TemplatesThatCannotBeReadAreRefused) {
  EXPECT_EQ(OSD_ModalDialog(4242, nullptr, nullptr), -1);  // none
  EXPECT_EQ(OSD_NewModelessDialog(4242, nullptr, nullptr), nullptr);
}

}  // namespace
