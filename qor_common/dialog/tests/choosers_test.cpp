// The choosers worked as a person works them: clicks and keys injected
// into the modal dialog, what comes back checked, and a picture of each
// compared with its golden (data/make-goldens.sh writes them anew).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwinput.h"
#include "qor_common/dialog/choosers.h"
#include "qor_common/strings/oscharset.h"
#include "testshell.h"
#include "testsupport/tsshapes.h"

namespace choosers_test {

TS_GoldenRule Rule() { return TS_GoldenRule{QOR_TEST_DATA, 0, 0, "QOR_UPDATE_GOLDEN", true}; }

// A reference to the recorded boxes, so a test can also clear them between two dialogs.
std::vector<std::u16string>& Boxes() { return TSW_MessageBoxes(); }

using Choosers = ToolkitTest;

// Swatch n has the id 700 + n, so 728 is entry 28 of kOSDBasicColors. The three number fields have
// consecutive ids, which the loop over kRed + i relies on.
constexpr uint32_t kFirstSwatch = 700, kRed = 761, kGreen = 762, kBlue = 763;

// Script gets its steps before the chooser is called, because that call returns only when a step
// has closed the dialog. What the steps see is therefore copied into locals and checked
// afterwards.
TEST_F(Choosers, ColorStartsAtTheGivenColourAndTakesAClickOrNumbers) {
  // Pure red preselected: its numbers shown, its swatch framed.
  OSD_Rgb color{255, 0, 0};
  std::u16string shown[3];
  TS_Image shot;
  Script({[&] {
            for (int i = 0; i < 3; ++i) shown[i] = TSW_ItemText(kRed + i);
            // Taken before the click, so the picture shows the preselected red and not the blue
            // chosen next.
            shot = TSW_Snapshot(Active());
            TSW_Click(kFirstSwatch + 28);  // pure blue
          },
          [] { PW_InjectKey(PVK_RETURN); }});
  ASSERT_TRUE(OSD_ChooseColor(0, &color));
  EXPECT_EQ(shown[0], u"255");
  EXPECT_EQ(shown[1], u"0");
  EXPECT_EQ(color, (OSD_Rgb{0, 0, 255}));
  // Ties index 28 to blue: if the table were reordered, this check would explain why the click
  // above gave another colour.
  EXPECT_EQ(kOSDBasicColors[28], (OSD_Rgb{0, 0, 255}));
  EXPECT_TRUE(TS_LikeGoldenTightly(shot, "chooser_color.png", Rule()));

  // Numbers typed; the preview follows them.
  Script({[] { TSW_Type(kRed, u"10"); }, [] { TSW_Type(kGreen, u"20"); },
          [] { TSW_Type(kBlue, u"30"); }, [] { PW_InjectKey(PVK_RETURN); }});
  // The second run starts from the blue that the first one left in color, so all three fields are
  // typed; an untouched blue field would still hold 255.
  ASSERT_TRUE(OSD_ChooseColor(0, &color));
  EXPECT_EQ(color, (OSD_Rgb{10, 20, 30}));
  EXPECT_TRUE(Boxes().empty());
}

// 256 is the first value above the range. Enter must bring up the message, leave the dialog open
// and keep the typed number in its field for correcting. The swatch clicked afterwards changes the
// dialog's colour, but Escape must not let that reach the caller.
TEST_F(Choosers, ColorRefusesNumbersOutOfRangeAndCancelKeepsTheColour) {
  OSD_Rgb color{1, 2, 3};
  // Starts false, so the check also fails if the step that sets it never runs.
  bool stillUp = false;
  std::u16string focusedText;
  Script({[] { TSW_Type(kGreen, u"256"); }, [] { PW_InjectKey(PVK_RETURN); },
          [&] {
            stillUp = PW_IsDialog(Active());
            focusedText = TSW_ItemText(kGreen);
            TSW_Click(kFirstSwatch);  // a change, then Cancel
          },
          [] { PW_InjectKey(PVK_ESCAPE); }});
  EXPECT_FALSE(OSD_ChooseColor(0, &color));
  EXPECT_TRUE(stillUp);
  EXPECT_EQ(focusedText, u"256");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], u"Please enter an integer between 0 and 255.");
  EXPECT_EQ(color, (OSD_Rgb{1, 2, 3}));
}

// ---- fonts ------------------------------------------------------------------------------

constexpr uint32_t kFaces = 801, kBold = 802, kSize = 804, kSizes = 805, kUnderline = 807;

// Sizes are held in tenths of a point: 120 shows as "12", and 72 picked from the list comes back
// as 720. Italic is set beforehand and never clicked, so it must survive while bold and underline
// are switched on and strike-out stays off.
TEST_F(Choosers, FontShowsTheChoiceAndTakesFaceStyleSizeAndEffects) {
  const std::vector<std::u16string> faces = {u"Arial", u"Courier New", u"Times New Roman"};
  OSD_FontChoice choice;
  choice.face = u"arial";  // faces match ignoring case
  choice.pointSize10 = 120;
  choice.italic = true;
  std::u16string size;
  // -2 is no list index, so a step that never ran shows up in the checks below.
  intptr_t face = -2, listed = -2;
  TS_Image shot;
  Script({[&] {
            size = TSW_ItemText(kSize);
            face = PW_SendMessage(TSW_Item(kFaces), PLB_GETCURSEL, 0, 0);
            listed = PW_SendMessage(TSW_Item(kSizes), PLB_GETCURSEL, 0, 0);
            shot = TSW_Snapshot(Active());
            // Keys go to the window with the focus, so the list needs it before End can move to
            // the last face, Times New Roman.
            PW_SetFocus(TSW_Item(kFaces));
            PW_InjectKey(PVK_END);
          },
          [] { TSW_Click(kBold); }, [] { TSW_Click(kUnderline); },
          [] {
            PW_SetFocus(TSW_Item(kSizes));
            PW_InjectKey(PVK_END);  // 72
          },
          [] { PW_InjectKey(PVK_RETURN); }});
  ASSERT_TRUE(OSD_ChooseFont(0, &choice, &faces));
  EXPECT_EQ(size, u"12");
  // "arial" was found as "Arial", the first of the given faces.
  EXPECT_EQ(face, 0);
  EXPECT_EQ(listed, 4);
  EXPECT_EQ(choice.face, u"Times New Roman");
  EXPECT_EQ(choice.pointSize10, 720);
  EXPECT_TRUE(choice.bold && choice.italic && choice.underline && !choice.strikeOut);
  EXPECT_TRUE(TS_LikeGoldenTightly(shot, "chooser_font.png", Rule()));
}

// A size of 0 brings up the message and leaves the dialog open, so a valid 14 can be typed next;
// Escape then drops it and the choice keeps its 100. The second run accepts the same 14 and gets
// 140, which shows that only the way of closing made the difference.
TEST_F(Choosers, FontRefusesASizeOutOfRangeAndCancelKeepsTheChoice) {
  OSD_FontChoice choice;
  choice.face = u"Arial";
  choice.pointSize10 = 100;
  const std::vector<std::u16string> faces = {u"Arial"};
  Script({[] { TSW_Type(kSize, u"0"); }, [] { PW_InjectKey(PVK_RETURN); },
          [] { TSW_Type(kSize, u"14"); }, [] { PW_InjectKey(PVK_ESCAPE); }});
  EXPECT_FALSE(OSD_ChooseFont(0, &choice, &faces));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], u"Please enter an integer between 1 and 1638.");
  EXPECT_EQ(choice.pointSize10, 100);
  // The system's own faces when none are given.
  Script({[] { TSW_Type(kSize, u"14"); }, [] { PW_InjectKey(PVK_RETURN); }});
  ASSERT_TRUE(OSD_ChooseFont(0, &choice));
  EXPECT_EQ(choice.pointSize10, 140);
  EXPECT_EQ(choice.face, u"Arial");
}

// ---- files --------------------------------------------------------------------------------

constexpr uint32_t kFolderName = 901, kList = 902, kName = 903, kFilter = 904;

// Uses no fixture: parsing and matching work on strings alone and need no dialog.
TEST(FileFilter, PatternsAndMatching) {
  // Labels and patterns alternate between bars, and semicolons part the patterns of one label. The
  // doubled bar at the end adds no further filter.
  const std::vector<OSD_FileFilter> f = OSD_ParseFileFilter(u"Redlining files|*_rl.qor;*_rl.qvd||");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].label, u"Redlining files");
  EXPECT_EQ(f[0].patterns, (std::vector<std::u16string>{u"*_rl.qor", u"*_rl.qvd"}));
  // A single closing bar ends the list as well: two pairs give two filters.
  EXPECT_EQ(OSD_ParseFileFilter(u"Text Files (*.txt)|*.txt|Any|*.*|").size(), 2u);
  const std::vector<OSD_FileFilter> all = OSD_ParseFileFilter(u"");
  ASSERT_EQ(all.size(), 1u);
  struct Case {
    // Some cases below bind this reference to a temporary filter. Initialising the aggregate with
    // braces keeps such a temporary alive as long as the array.
    const OSD_FileFilter& filter;
    const char16_t* name;
    bool matches;
  } cases[] = {{f[0], u"a_rl.qvd", true},   {f[0], u"A_RL.QOR", true},  {f[0], u"a.qvd", false},
               {f[0], u"a_rl.qvdx", false}, {all[0], u"noext", true},
               {OSD_FileFilter{u"", {u"*.*"}}, u"noext", true},
               {OSD_FileFilter{u"", {u"?.cgm"}}, u"ab.cgm", false}};
  // Matching ignores case and covers the whole name, so "a_rl.qvdx" fails against *_rl.qvd. A
  // question mark stands for exactly one character, and *.* also takes a name without a dot.
  for (const Case& c : cases) EXPECT_EQ(OSD_FileMatches(c.filter, c.name), c.matches) << STR_U16ToUtf8(c.name);
  // Each of these is empty, names a folder by dots or holds a separator of either kind. "..x"
  // below is allowed because dots are refused only as the whole name.
  for (const char16_t* bad : {u"", u".", u"..", u"../x", u"a/b", u"a\\b", u"/etc/passwd"})
    EXPECT_FALSE(OSD_IsPlainFileName(bad)) << STR_U16ToUtf8(bad);
  EXPECT_TRUE(OSD_IsPlainFileName(u"..x"));
}

// Each test gets its own small tree of folders and files, and helpers that read and move through
// the chooser's list.
class FileChooser : public Choosers {
 protected:
  void SetUp() override {
    // The base set-up runs first because the paths below are built on the inherited dir_.
    Choosers::SetUp();
    // A folder of a fixed name, so the picture does not depend on where
    // the test runs.
    root_ = dir_ + "/drawings";
    // Creates root_ itself on the way to its sub-folder.
    std::filesystem::create_directories(root_ + "/sub");
    std::filesystem::create_directories(root_ + "/Other");
    // The names cover what the list must handle: both patterns of the filter, mixed case for the
    // sorting, a file the filter leaves out, a hidden one and one inside a sub-folder.
    for (const char* f : {"a_rl.qvd", "b.txt", ".hidden_rl.qvd", "sub/c_rl.qor", "B_RL.QOR"})
      std::ofstream(root_ + "/" + f) << "x";
  }
  // Copies the texts in list order, folders in brackets included, so a test can compare the whole
  // list at once. It works on the open dialog and so belongs inside a step.
  std::vector<std::u16string> Listed() {
    std::vector<std::u16string> out;
    const PW_Window list = TSW_Item(kList);
    const intptr_t n = PW_SendMessage(list, PLB_GETCOUNT, 0, 0);
    for (intptr_t i = 0; i < n; ++i) {
      char16_t text[256] = {};
      PW_SendMessage(list, PLB_GETTEXT, static_cast<uintptr_t>(i), reinterpret_cast<intptr_t>(text));
      out.emplace_back(text);
    }
    return out;
  }
  // Home comes first so that the result does not depend on the current selection; index counts
  // from 0, so 2 means the third line.
  static void Select(int index) {
    PW_SetFocus(TSW_Item(kList));
    PW_InjectKey(PVK_HOME);
    for (int i = 0; i < index; ++i) PW_InjectKey(PVK_DOWN);
  }
  std::string root_;
};

// Goes from the first filter to the second, then into a sub-folder and to a file there. Folders
// stay listed under either filter, files are ordered without regard to case, and the hidden file
// appears under neither, not even *.*.
TEST_F(FileChooser, OpensThroughFoldersWithTheFilter) {
  OSD_FileChoice spec;
  spec.filter = u"Redlining files|*_rl.qor;*_rl.qvd|All files|*.*||";
  spec.folder = STR_Utf8ToU16(root_);
  spec.flags = OSD_FILE_MUST_EXIST | OSD_FILE_HIDE_READONLY;
  std::vector<std::u16string> first, all, inSub;
  std::u16string here, title;
  TS_Image shot;
  Script({[&] {
            first = Listed();
            here = TSW_ItemText(kFolderName);
            char16_t t[32] = {};
            PW_GetWindowText(Active(), t, 32);
            title = t;
            shot = TSW_Snapshot(Active());
            // Every file, by the second filter.
            PW_SendMessage(TSW_Item(kFilter), PCB_SETCURSEL, 1, 0);
            // The selection was set by a message, so the step posts the change notification
            // itself. The new list is read in the next step, after the dialog has handled it.
            PW_PostMessage(Active(), PWM_COMMAND, PW_MakeCommand(kFilter, PCBN_SELCHANGE),
                           TSW_Item(kFilter));
          },
          [&] {
            all = Listed();
            Select(2);  // [sub]: Enter opens it
          },
          [] { PW_InjectKey(PVK_RETURN); },
          [&] {
            inSub = Listed();
            Select(1);  // c_rl.qor goes into the name field
          },
          [] { PW_InjectKey(PVK_RETURN); }});
  std::u16string path;
  ASSERT_TRUE(OSD_ChooseFile(0, spec, &path));
  EXPECT_EQ(title, u"Open");
  EXPECT_EQ(here, u"drawings");
  EXPECT_EQ(first, (std::vector<std::u16string>{u"[..]", u"[Other]", u"[sub]", u"a_rl.qvd", u"B_RL.QOR"}));
  EXPECT_EQ(all, (std::vector<std::u16string>{u"[..]", u"[Other]", u"[sub]", u"a_rl.qvd", u"b.txt", u"B_RL.QOR"}));
  EXPECT_EQ(inSub, (std::vector<std::u16string>{u"[..]", u"c_rl.qor"}));
  // The path carries the sub-folder that was entered, not just the name in the field.
  EXPECT_EQ(STR_U16ToUtf8(path), root_ + "/sub/c_rl.qor");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(TS_LikeGoldenTightly(shot, "chooser_open.png", Rule()));
}

// Three names are tried in one dialog. One that leads out of the folder and one that does not
// exist each bring up a message and leave the dialog open; the name of a sub-folder opens that
// folder without one.
TEST_F(FileChooser, ATypedNameStaysInTheFolderShown) {
  OSD_FileChoice spec;
  spec.folder = STR_Utf8ToU16(root_);
  spec.flags = OSD_FILE_MUST_EXIST;
  std::vector<std::u16string> afterFolderName;
  std::u16string path;
  Script({[] { TSW_Type(kName, u"../a_rl.qvd"); }, [] { PW_InjectKey(PVK_RETURN); },
          [] { TSW_Type(kName, u"missing.cgm"); }, [] { PW_InjectKey(PVK_RETURN); },
          // A sub-folder's name opens it; a double click in the list picks.
          [] { TSW_Type(kName, u"sub"); }, [] { PW_InjectKey(PVK_RETURN); },
          [&] {
            afterFolderName = Listed();
            // Index 1 is c_rl.qor, since "[..]" holds index 0. The double click is posted as its
            // notification rather than made with the mouse.
            PW_SendMessage(TSW_Item(kList), PLB_SETCURSEL, 1, 0);
            PW_PostMessage(Active(), PWM_COMMAND, PW_MakeCommand(kList, PLBN_DBLCLK), TSW_Item(kList));
          }});
  ASSERT_TRUE(OSD_ChooseFile(0, spec, &path));
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0], u"Type the name of a file in this folder; choose other folders in the list.");
  EXPECT_EQ(Boxes()[1], u"missing.cgm\nFile not found.\nCheck the file name and try again.");
  EXPECT_EQ(afterFolderName, (std::vector<std::u16string>{u"[..]", u"c_rl.qor"}));
  EXPECT_EQ(STR_U16ToUtf8(path), root_ + "/sub/c_rl.qor");
}

// Runs three dialogs with the same spec: replacing an existing file, refusing a write-protected
// one before a new name, and cancelling.
TEST_F(FileChooser, SavingAsksBeforeReplacingAndRefusesWriteProtectedFiles) {
  OSD_FileChoice spec;
  spec.save = true;
  spec.folder = STR_Utf8ToU16(root_);
  spec.name = u"a_rl";
  spec.defaultExt = u"qvd";
  spec.flags = OSD_FILE_OVERWRITE_PROMPT | OSD_FILE_NO_READONLY_RETURN | OSD_FILE_PATH_MUST_EXIST;
  std::u16string title, ok;
  TS_Image shot;
  // The proposed name gets the extension and exists: replacing is asked;
  // Cancel there keeps the dialog, OK chooses it.
  TSW_AnswerMessageBoxes(PW_IDCANCEL);
  Script({[&] {
            char16_t t[32] = {};
            PW_GetWindowText(Active(), t, 32);
            title = t;
            ok = TSW_ItemText(PW_IDOK);
            shot = TSW_Snapshot(Active());
            PW_InjectKey(PVK_RETURN);
          },
          [] {
            // The answer has to change before the second Enter, or the question would be declined
            // again.
            TSW_AnswerMessageBoxes(PW_IDOK);
            PW_InjectKey(PVK_RETURN);
          }});
  std::u16string path;
  ASSERT_TRUE(OSD_ChooseFile(0, spec, &path));
  EXPECT_EQ(title, u"Save As");
  EXPECT_EQ(ok, u"Save");
  EXPECT_EQ(STR_U16ToUtf8(path), root_ + "/a_rl.qvd");
  // The same question twice, once for each Enter: declined first, then accepted.
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0], u"a_rl.qvd already exists.\nDo you want to replace it?");
  EXPECT_TRUE(TS_LikeGoldenTightly(shot, "chooser_save.png", Rule()));

  // A write-protected file is refused; a new name is taken as typed.
  ASSERT_EQ(chmod((root_ + "/b.txt").c_str(), 0444), 0);
  // Drops the two questions of the first dialog, so the count below covers this run alone.
  Boxes().clear();
  Script({[] { TSW_Type(kName, u"b.txt"); }, [] { PW_InjectKey(PVK_RETURN); },
          [] { TSW_Type(kName, u"new.txt"); }, [] { PW_InjectKey(PVK_RETURN); }});
  ASSERT_TRUE(OSD_ChooseFile(0, spec, &path));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], u"b.txt is write-protected.\nChoose another name.");
  // A typed extension is kept: the default "qvd" is not added to "new.txt". The file need not
  // exist, as the flags ask only for its folder.
  EXPECT_EQ(STR_U16ToUtf8(path), root_ + "/new.txt");
  // Cancel gives nothing.
  Script({[] { PW_InjectKey(PVK_ESCAPE); }});
  // A value no dialog would return, so any write to path after Escape would show.
  path = u"kept";
  EXPECT_FALSE(OSD_ChooseFile(0, spec, &path));
  EXPECT_EQ(path, u"kept");
}

}  // namespace choosers_test
