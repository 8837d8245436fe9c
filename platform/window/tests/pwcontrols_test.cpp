// Dialog boxes, standard controls and pop-up menus of the headless window
// system, worked through injected input as a person would: typing, Tab,
// Enter, Escape, clicks and the menu keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/pgdisurface.h"
#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwmenu.h"
#include "platform/window/pwindow.h"

namespace {

std::string gRunDir;

class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qorpwctlXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    gRunDir = tmpl;
    setenv("XDG_RUNTIME_DIR", gRunDir.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(gRunDir); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Env);

// Everything the dialog procedure saw of PWM_COMMAND.
struct Command {
  uint32_t id, code;
};
std::vector<Command> gCommands;
bool gStarved = false;

// When the injected input runs out with a loop still open, the test failed
// to finish it: end the loop rather than wait for ever.
void Starved() {
  gStarved = true;
  if (PW_Window menu = PW_GetTrackingMenuWindow()) {
    (void)menu;
    PW_InjectKey(PVK_ESCAPE);
    return;
  }
  PW_Window a = PW_GetActiveWindow();
  if (PW_IsDialog(a)) PW_EndDialog(a, -99);
}

intptr_t Proc(PW_Window dialog, uint32_t m, uintptr_t wp, intptr_t) {
  if (m == PWM_INITDIALOG) return 1;
  if (m == PWM_COMMAND) {
    const uint32_t id = wp & 0xFFFF, code = (wp >> 16) & 0xFFFF;
    gCommands.push_back({id, code});
    if (id == PW_IDOK || id == PW_IDCANCEL) PW_EndDialog(dialog, id == PW_IDOK ? 100 : 200);
    return 1;
  }
  return 0;
}

constexpr uint32_t kVisTab = PWS_VISIBLE | PWS_TABSTOP;
const PW_DialogItemTemplate kItems[] = {
    {"Edit", u"", 10, kVisTab, PWS_EX_CLIENTEDGE, 10, 10, 100, 12},
    {"Button", u"Check", 11, kVisTab | PBS_AUTOCHECKBOX, 0, 10, 30, 80, 10},
    {"ListBox", nullptr, 12, kVisTab | PLBS_NOTIFY | PLBS_HASSTRINGS, PWS_EX_CLIENTEDGE, 10, 45, 80, 40},
    {"ComboBox", nullptr, 13, kVisTab | PCBS_DROPDOWNLIST | PCBS_HASSTRINGS, 0, 100, 45, 80, 60},
    {"Button", u"OK", PW_IDOK, kVisTab | PBS_DEFPUSHBUTTON, 0, 10, 100, 50, 14},
    {"Button", u"Cancel", PW_IDCANCEL, kVisTab, 0, 70, 100, 50, 14},
};
const PW_DialogTemplate kTemplate{nullptr, u"Test", PWS_CAPTION, 0, 20, 20, 200, 120,
                                  nullptr, 0, kItems, 6};

class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    gCommands.clear();
    gStarved = false;
    PIN_ResetState();
    PW_ClearInput();
    PW_SetIdleProc(Starved);
  }
  void TearDown() override {
    PW_SetIdleProc(nullptr);
    PW_ClearInput();
    PW_ResetThread();
    EXPECT_FALSE(gStarved) << "a loop ran out of input";
  }

  // Runs the dialog; `script` runs from inside the loop (at its first idle
  // moment, when the dialog is up) to inspect and inject.
  static intptr_t Run(void (*script)(PW_Window dialog)) {
    gScript = script;
    PW_SetIdleProc([] {
      PW_SetIdleProc(Starved);
      if (gScript) gScript(PW_GetActiveWindow());
    });
    return PW_DialogBox(&kTemplate, 0, Proc, 0);
  }
  static Point Centre(PW_Window w) {
    Rect r{};
    PW_GetWindowRect(w, &r);
    return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  static std::u16string Text(PW_Window w) {
    std::u16string s(PW_GetWindowText(w, nullptr, 0), u'\0');
    PW_GetWindowText(w, s.data(), s.size() + 1);
    return s;
  }
  static inline void (*gScript)(PW_Window) = nullptr;
};

TEST_F(Controls, TypingTabAndEnterEndTheDialogThroughItsDefaultButton) {
  static PW_Window edit, check;
  const intptr_t r = Run([](PW_Window d) {
    edit = PW_GetDlgItem(d, 10);
    check = PW_GetDlgItem(d, 11);
    EXPECT_EQ(PW_GetFocus(), edit);  // the first Tab stop
    PW_InjectText(u"12+3");
    PW_InjectKey(PVK_TAB);           // to the check box
    PW_InjectText(u" ");             // space clicks it
    PW_InjectKey(PVK_RETURN);        // the default button
  });
  EXPECT_EQ(r, 100);
  ASSERT_FALSE(gCommands.empty());
  int changes = 0, clicks = 0;
  for (const Command& c : gCommands) {
    changes += c.id == 10 && c.code == PEN_CHANGE;
    clicks += c.id == 11 && c.code == PBN_CLICKED;
  }
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(gCommands.back().id, static_cast<uint32_t>(PW_IDOK));
}

TEST_F(Controls, EscapeCancelsAndShiftTabGoesBackSelectingTheText) {
  const intptr_t r = Run([](PW_Window d) {
    PW_Window edit = PW_GetDlgItem(d, 10);
    PWC_SetText(edit, u"abc");
    PW_InjectKey(PVK_TAB);
    PW_InjectKeyState(PVK_SHIFT, true);
    PW_InjectKey(PVK_TAB);
    PW_InjectKeyState(PVK_SHIFT, false);
    PW_InjectText(u"x");             // replaces the selected text
    PW_InjectKey(PVK_ESCAPE);
  });
  EXPECT_EQ(r, 200);
}

TEST_F(Controls, EditKeysAndTheClipboard) {
  static std::u16string seen;
  Run([](PW_Window d) {
    PW_Window edit = PW_GetDlgItem(d, 10);
    PW_InjectText(u"hello");
    PW_InjectKey(PVK_HOME);
    PW_InjectKeyState(PVK_SHIFT, true);
    PW_InjectKey(PVK_RIGHT);
    PW_InjectKey(PVK_RIGHT);
    PW_InjectKeyState(PVK_SHIFT, false);
    PW_InjectKeyState(PVK_CONTROL, true);
    PW_InjectKey('C');
    PW_InjectKeyState(PVK_CONTROL, false);
    PW_InjectKey(PVK_END);
    PW_InjectKeyState(PVK_CONTROL, true);
    PW_InjectKey('V');
    PW_InjectKeyState(PVK_CONTROL, false);
    PW_InjectKey(PVK_BACK);
    PW_InjectKey(PVK_LEFT);
    PW_InjectText(u"X");
    PW_InjectKey(PVK_END);
    PW_InjectKeyState(PVK_SHIFT, true);
    PW_InjectKey(PVK_LEFT);
    PW_InjectKeyState(PVK_SHIFT, false);
    PW_InjectKey(PVK_DELETE);
    PW_SetIdleProc([] {
      PW_SetIdleProc(Starved);
      seen = Text(PW_GetDlgItem(PW_GetActiveWindow(), 10));
      PW_InjectKey(PVK_ESCAPE);
    });
    (void)edit;
  });
  EXPECT_EQ(seen, u"helloX");  // "he" copied and pasted, then edited
}

TEST_F(Controls, ClicksSelectListAndComboEntries) {
  static int32_t listSel, comboSel;
  Run([](PW_Window d) {
    PW_Window list = PW_GetDlgItem(d, 12);
    PW_Window combo = PW_GetDlgItem(d, 13);
    for (const char16_t* s : {u"one", u"two", u"three"}) {
      PW_SendMessage(list, PLB_ADDSTRING, 0, reinterpret_cast<intptr_t>(s));
      PW_SendMessage(combo, PCB_ADDSTRING, 0, reinterpret_cast<intptr_t>(s));
    }
    Rect entry{};
    PW_SendMessage(list, PLB_GETITEMRECT, 1, reinterpret_cast<intptr_t>(&entry));
    Point p{(entry.left + entry.right) / 2, (entry.top + entry.bottom) / 2};
    PW_ClientToScreen(list, &p);
    PW_InjectClick(p);
    PW_InjectClick(Centre(combo));  // drops the list down
    PW_SetIdleProc([] {
      PW_Window dlg = PW_GetActiveWindow();
      PW_Window combo = PW_GetDlgItem(dlg, 13);
      if (PW_SendMessage(combo, PCB_GETDROPPEDSTATE, 0, 0)) {
        Rect dropped{};
        PW_GetWindowRect(combo, &dropped);
        // The third entry of the dropped list: 16 pixels per entry below the field.
        PW_InjectClick(Point{dropped.left + 10, dropped.bottom + 1 + 2 * 16 + 8});
        return;
      }
      PW_SetIdleProc(Starved);
      listSel = static_cast<int32_t>(PW_SendMessage(PW_GetDlgItem(dlg, 12), PLB_GETCURSEL, 0, 0));
      comboSel = static_cast<int32_t>(PW_SendMessage(combo, PCB_GETCURSEL, 0, 0));
      PW_InjectKey(PVK_ESCAPE);
    });
  });
  EXPECT_EQ(listSel, 1);
  EXPECT_EQ(comboSel, 2);
  bool listNotified = false, comboNotified = false;
  for (const Command& c : gCommands) {
    listNotified |= c.id == 12 && c.code == PLBN_SELCHANGE;
    comboNotified |= c.id == 13 && c.code == PCBN_SELCHANGE;
  }
  EXPECT_TRUE(listNotified);
  EXPECT_TRUE(comboNotified);
}

TEST_F(Controls, ADisabledDefaultButtonIgnoresEnterAndTheOwnerIsDisabledMeanwhile) {
  PW_ClassInfo ci{"PWOwnerTest", PW_DefWindowProc, 0, nullptr};
  PW_RegisterClass(&ci);
  PW_CreateInfo info{};
  info.className = "PWOwnerTest";
  info.style = PWS_OVERLAPPEDWINDOW | PWS_VISIBLE;
  info.rect = Rect{0, 0, 400, 600};
  static PW_Window owner;
  owner = PW_CreateWindow(&info);
  static bool ownerDisabled;
  gScript = [](PW_Window d) {
    ownerDisabled = !PW_IsWindowEnabled(owner);
    PW_EnableWindow(PW_GetDlgItem(d, PW_IDOK), false);
    PW_InjectKey(PVK_RETURN);  // beeps, nothing else
    PW_InjectKey(PVK_ESCAPE);
  };
  PW_SetIdleProc([] {
    PW_SetIdleProc(Starved);
    gScript(PW_GetActiveWindow());
  });
  const uint32_t beeps = PW_BeepCount();
  EXPECT_EQ(PW_DialogBox(&kTemplate, owner, Proc, 0), 200);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(PW_IsWindowEnabled(owner));
  EXPECT_EQ(PW_BeepCount(), beeps + 1);
  PW_UnregisterClass("PWOwnerTest");
}

TEST_F(Controls, PopupMenuKeysClicksAndMnemonics) {
  PW_Menu menu = PW_CreatePopupMenu();
  const PW_MenuItem items[] = {
      {PMFT_STRING, 0, 1, 0, u"&Open"},
      {PMFT_SEPARATOR, PMFS_GRAYED, 2, 0, u""},
      {PMFT_STRING, PMFS_GRAYED, 3, 0, u"&Gray"},
      {PMFT_STRING, 0, 4, 0, u"&Save\tCtrl+S"},
  };
  for (const PW_MenuItem& it : items) ASSERT_TRUE(PW_InsertMenuItem(menu, -1, &it));
  // Down skips the separator but stops on the grayed entry, which Enter
  // cannot choose; Down again and Enter chooses Save.
  PW_InjectKey(PVK_DOWN);
  PW_InjectKey(PVK_DOWN);
  PW_InjectKey(PVK_RETURN);
  PW_InjectKey(PVK_DOWN);
  PW_InjectKey(PVK_RETURN);
  EXPECT_EQ(PW_TrackPopupMenu(menu, PTPM_RETURNCMD, 100, 100, 0), 4u);
  PW_InjectText(u"o");
  EXPECT_EQ(PW_TrackPopupMenu(menu, PTPM_RETURNCMD, 100, 100, 0), 1u);
  PW_InjectClick(Point{5, 5});  // outside
  EXPECT_EQ(PW_TrackPopupMenu(menu, PTPM_RETURNCMD, 100, 100, 0), 0u);
  Rect save{};
  ASSERT_TRUE(PW_GetMenuItemRect(0, menu, 3, &save));
  PW_InjectClick(Point{save.left + 30, save.top + 5});
  EXPECT_EQ(PW_TrackPopupMenu(menu, PTPM_RETURNCMD, 100, 100, 0), 4u);
  // Kept on the screen.
  const Rect screen = PW_GetScreenRect();
  PW_InjectKey(PVK_ESCAPE);
  PW_TrackPopupMenu(menu, PTPM_RETURNCMD, screen.right - 2, screen.bottom - 2, 0);
  Rect last{};
  PW_GetMenuItemRect(0, menu, 3, &last);
  EXPECT_LE(last.bottom, screen.bottom);
  EXPECT_LE(last.right, screen.right);
  EXPECT_TRUE(PW_DestroyMenu(menu));
}

// A host's presenter answers in place of the loop, seeing the menu and
// the point it was asked for; declining leaves the menu to the loop.
TEST_F(Controls, AMenuPresenterAnswersOrLeavesTheMenuToTheLoop) {
  PW_Menu menu = PW_CreatePopupMenu();
  const PW_MenuItem item{PMFT_STRING, 0, 7, 0, u"&Fit"};
  ASSERT_TRUE(PW_InsertMenuItem(menu, -1, &item));
  static PW_Menu seen;
  static Point at;
  static bool answer;
  const PW_MenuPresenter previous = PW_SetMenuPresenter([](PW_Menu m, int32_t x, int32_t y, PW_Window,
                                                           uint32_t* chosen) {
    seen = m;
    at = Point{x, y};
    *chosen = 7;
    return answer;
  });
  answer = true;
  EXPECT_EQ(PW_TrackPopupMenu(menu, PTPM_RETURNCMD, 40, 50, 0), 7u);
  EXPECT_EQ(seen, menu);
  EXPECT_EQ(at.x, 40);
  EXPECT_EQ(at.y, 50);
  EXPECT_EQ(PW_GetTrackingMenuWindow(), 0u);
  answer = false;
  PW_InjectKey(PVK_ESCAPE);
  EXPECT_EQ(PW_TrackPopupMenu(menu, PTPM_RETURNCMD, 40, 50, 0), 0u);
  PW_SetMenuPresenter(previous);
  EXPECT_TRUE(PW_DestroyMenu(menu));
}

TEST_F(Controls, SubmenusOpenFromTheirEntryAndReturnTheirCommand) {
  PW_Menu menu = PW_CreatePopupMenu(), sub = PW_CreatePopupMenu();
  const PW_MenuItem items[] = {{PMFT_STRING, 0, 1, 0, u"&File"}, {PMFT_STRING, 0, 2, 0, u"&Quit"}};
  for (const PW_MenuItem& it : items) ASSERT_TRUE(PW_InsertMenuItem(menu, -1, &it));
  const PW_MenuItem subItems[] = {{PMFT_STRING, 0, 10, 0, u"&New"}, {PMFT_STRING, 0, 11, 0, u"&Close"}};
  for (const PW_MenuItem& it : subItems) ASSERT_TRUE(PW_InsertMenuItem(sub, -1, &it));
  EXPECT_FALSE(PW_SetSubMenu(menu, 0, menu));
  EXPECT_FALSE(PW_SetSubMenu(menu, 5, sub));
  ASSERT_TRUE(PW_SetSubMenu(menu, 0, sub));
  EXPECT_EQ(PW_GetSubMenu(menu, 0), sub);
  EXPECT_EQ(PW_GetSubMenu(menu, 1), 0u);
  struct Case {
    std::vector<int> keys;
    uint32_t chosen;
  };
  const Case cases[] = {
      {{PVK_DOWN, PVK_RIGHT, PVK_DOWN, PVK_DOWN, PVK_RETURN}, 11},
      {{PVK_DOWN, PVK_RETURN, PVK_DOWN, PVK_RETURN}, 10},
      // Leaving the submenu returns to the entry's menu.
      {{PVK_DOWN, PVK_RIGHT, PVK_ESCAPE, PVK_DOWN, PVK_RETURN}, 2},
      {{PVK_DOWN, PVK_RIGHT, PVK_LEFT, PVK_ESCAPE}, 0},
  };
  for (const Case& c : cases) {
    for (int key : c.keys) PW_InjectKey(key);
    EXPECT_EQ(PW_TrackPopupMenu(menu, PTPM_RETURNCMD, 100, 100, 0), c.chosen);
    PW_ClearInput();
  }
  // The submenu's command comes from a click on its entry, too.
  PW_InjectKey(PVK_DOWN);
  PW_InjectKey(PVK_RIGHT);
  PW_SetIdleProc([] {
    PW_SetIdleProc(Starved);
    const PW_Window popup = PW_GetTrackingMenuWindow();
    Rect r{};
    PW_GetWindowRect(popup, &r);
    PW_InjectClick(Point{r.left + 20, r.top + kPWMenuFrame + kPWMenuItemHeight + 5});
  });
  EXPECT_EQ(PW_TrackPopupMenu(menu, PTPM_RETURNCMD, 100, 100, 0), 11u);
  EXPECT_TRUE(PW_DestroyMenu(menu));
  EXPECT_TRUE(PW_DestroyMenu(sub));
}

// ---- the text of a static --------------------------------------------------------------

// What a static control with a text and a style draws into a surface of
// its own, pixel by pixel.
PG_Surface* gStaticSurface = nullptr;
std::vector<uint32_t> PaintStatic(const char16_t* text, uint32_t style) {
  constexpr int32_t kW = 160, kH = 24;
  gStaticSurface = PG_NewSurface(kW, kH, 32, nullptr, 0, false);
  EXPECT_NE(gStaticSurface, nullptr);
  if (!gStaticSurface) return {};
  PG_WindowSurfaceProc before = PG_SetWindowSurfaceProc([](uint32_t, Point* origin) {
    if (origin) *origin = Point{0, 0};
    return gStaticSurface;
  });
  PWC_RegisterClasses();
  PW_CreateInfo ci{};
  ci.className = "Static";
  ci.title = text;
  ci.style = PWS_POPUP | PWS_VISIBLE | style;
  ci.rect = Rect{0, 0, kH, kW};
  const PW_Window w = PW_CreateWindow(&ci);
  EXPECT_NE(w, 0u);
  PW_SendMessage(w, PWM_PAINT, 0, 0);
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < kH; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(gStaticSurface->bits + y * gStaticSurface->rowBytes);
    pixels.insert(pixels.end(), row, row + kW);
  }
  PW_DestroyWindow(w);
  PG_SetWindowSurfaceProc(before);
  PG_DisposeSurface(gStaticSurface);
  gStaticSurface = nullptr;
  return pixels;
}

// A '&' in a static's text is no glyph: it underlines the next character,
// and "&&" draws one '&'. The message box's text keeps every '&'.
TEST(StaticText, AnAmpersandMarksTheMnemonicAndIsNotDrawn) {
  constexpr size_t kW = 160;
  const std::vector<uint32_t> plain = PaintStatic(u"Filename", PSS_NOPREFIX);
  const std::vector<uint32_t> marked = PaintStatic(u"&Filename", 0);
  const std::vector<uint32_t> literal = PaintStatic(u"&Filename", PSS_NOPREFIX);
  ASSERT_EQ(plain.size(), marked.size());
  // Drawn as it stands, the '&' is ink of its own: the comparison sees it.
  EXPECT_NE(literal, plain);
  // The marked label is the plain one plus one underline row, under the
  // 'F' only (it starts at the left edge and ends before the label does).
  std::set<size_t> rows;
  size_t first = kW, last = 0, plainRight = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] != plain[0]) plainRight = std::max(plainRight, i % kW);
    if (plain[i] == marked[i]) continue;
    rows.insert(i / kW);
    first = std::min(first, i % kW);
    last = std::max(last, i % kW);
  }
  ASSERT_EQ(rows.size(), 1u) << "the marked label differs beyond one underline row";
  EXPECT_LE(first, 1u);
  EXPECT_GE(last, first + 2);
  EXPECT_LT(last, plainRight / 2);

  EXPECT_EQ(PaintStatic(u"Fish && Chips", 0), PaintStatic(u"Fish & Chips", PSS_NOPREFIX));
  EXPECT_EQ(PaintStatic(u"View&", 0), PaintStatic(u"View", PSS_NOPREFIX));
}

}  // namespace
