// menu.cpp: menu entries, mnemonics, shortcut texts and tracking.
#include "qor_common/dialog/menu.h"

#include <string>

#include "qor_common/dialog/ctlinternal.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/resource/osresource.h"
#include "qor_common/strings/ostext.h"

namespace {

// Ten digits plus 26 letters: one slot for each mnemonic that MarkOf can number.
constexpr int32_t kMarks = 36;
uintptr_t gOwnerDrawData = 0;

// Digits map to 0-9 and letters of either case to 10-35, so 'a' and 'A' both give 10 and count as
// the same mnemonic. Any other character gives -1 and cannot carry one.
int32_t MarkOf(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'Z') return 10 + (c - u'A');
  if (c >= u'a' && c <= u'z') return 10 + (c - u'a');
  return -1;
}

// An entry that cannot be read gives an empty string, which callers see as a text without a tab.
std::u16string EntryText(MenuRef menu, int32_t position) {
  char16_t buf[512];
  PW_MenuItem it{};
  if (!PW_GetMenuItem(menu, position, &it, buf, 512)) return std::u16string();
  return buf;
}

}  // namespace

void Menu_SetOwnerDrawData(uintptr_t data) { gOwnerDrawData = data; }

// The suffix is built apart and then joined on: the Ctrl flag with 'S' in the low byte gives
// "\tCtrl+S", the Shift and function-key flags with 5 give "\tShift+F5". A shortcut of 0 adds not
// even the tab.
void Menu_AppendShortcut(char16_t* text, uint32_t shortcut) {
  if (!text || shortcut == 0) return;
  std::u16string s = u"\t";
  char16_t word[kStringResourceChars];
  if (shortcut & MENU_SHORTCUT_CTRL) {
    // The key's name comes from the string resources; the English word stands in when loading
    // fails.
    if (OS_LoadStringResource(word, 10030) != kNoErr) STR_CopyW(word, u"Ctrl");
    s += word;
    s += u"+";
  }
  if (shortcut & MENU_SHORTCUT_SHIFT) {
    if (OS_LoadStringResource(word, 10031) != kNoErr) STR_CopyW(word, u"Shift");
    s += word;
    s += u"+";
  }
  const uint32_t low = shortcut & 0xFF;
  if (shortcut & MENU_SHORTCUT_FKEY) {
    s += u"F";
    char16_t digits[16] = {0};
    STR_AppendIntW(digits, static_cast<int32_t>(low), false);
    s += digits;
  } else if (low) {
    s += static_cast<char16_t>(low);
  }
  // The bound shrinks with the text already there: 250 units leave 5 for the suffix.
  const int32_t len = STR_LengthW(text);
  STR_CopyBoundedW(text + len, s.c_str(), 255 - len);
}

// Entries are served in order, each taking its first character not yet used: after "Open" has
// taken O, "Options" becomes "O&ptions". The table starts empty on each call, so the whole menu is
// numbered afresh. An entry with no free character is written back without a mark.
void Menu_AssignMnemonics(MenuRef menu) {
  bool used[kMarks] = {};
  const int32_t n = PW_GetMenuItemCount(menu);
  for (int32_t i = 0; i < n; ++i) {
    PW_MenuItem it{};
    char16_t buf[512];
    if (!PW_GetMenuItem(menu, i, &it, buf, 512)) continue;
    if ((it.type & (PMFT_OWNERDRAW | PMFT_SEPARATOR)) || buf[0] == 0) continue;
    std::u16string text = buf;
    // The mark of an earlier run goes first; otherwise each run would add another.
    const size_t amp = text.find(u'&');
    if (amp != std::u16string::npos) text.erase(amp, 1);
    const size_t tab = text.find(u'\t');
    // The search ends at the tab, so letters of the shortcut text are never marked.
    const size_t stop = tab == std::u16string::npos ? text.size() : tab;
    for (size_t k = 0; k < stop; ++k) {
      const int32_t m = MarkOf(text[k]);
      if (m < 0 || used[m]) continue;
      used[m] = true;
      text.insert(k, 1, u'&');
      break;
    }
    it.text = text.c_str();
    PW_SetMenuItem(menu, i, &it);
  }
}

// Item data decides first, then a text of just "-" makes a separator, and anything else is a
// string entry. A new entry renumbers the mnemonics of the whole menu.
int Menu_AppendItem(const MenuItemSpec* spec, MenuRef menu) {
  if (!menu || !PW_IsMenu(menu)) return kErrRefused;
  if (!spec) return kErrMenuProblem;
  PW_MenuItem it{};
  it.id = spec->commandId;
  // Declared outside the branches because it.text points into it until the insert below.
  char16_t text[256];
  if (spec->itemData) {
    it.type = PMFT_OWNERDRAW;
    it.data = spec->itemData;
  } else if (!(spec->text[0] == u'-' && spec->text[1] == 0)) {
    STR_CopyBoundedW(text, spec->text, 255);
    Menu_AppendShortcut(text, spec->shortcut);
    it.type = PMFT_STRING;
    it.text = text;
  } else {
    it.type = PMFT_SEPARATOR;
    it.state = PMFS_GRAYED;
  }
  if (!PW_InsertMenuItem(menu, PW_GetMenuItemCount(menu), &it)) return kErrMenuProblem;
  Menu_AssignMnemonics(menu);
  return kNoErr;
}

// The entry is read before it is written, so its id and data survive. A string entry keeps its
// shortcut too: "Undo\tCtrl+Z" given "Undo Move" becomes "Undo Move\tCtrl+Z".
int Menu_SetFirstItemText(const char16_t* text, MenuRef menu) {
  if (!menu) menu = PW_GetMenu(OS_GetShellState()->frame);
  PW_MenuItem it{};
  if (!menu || !text || !PW_GetMenuItem(menu, 0, &it, nullptr, 0)) return kErrMenuProblem;
  if (text[0] == u'-' && text[1] == 0) {
    it = PW_MenuItem{PMFT_SEPARATOR, PMFS_GRAYED | PMFS_DISABLED, it.id, it.data, nullptr};
    if (!PW_SetMenuItem(menu, 0, &it)) return kErrMenuProblem;
  } else {
    std::u16string now = text;
    const std::u16string old = EntryText(menu, 0);
    const size_t tab = old.find(u'\t');
    if (!(it.type & (PMFT_SEPARATOR | PMFT_OWNERDRAW)) && tab != std::u16string::npos) now += old.substr(tab);
    // A former separator must lose that type to show the text.
    it.type &= ~PMFT_SEPARATOR;
    it.text = now.c_str();
    if (!PW_SetMenuItem(menu, 0, &it)) return kErrMenuProblem;
  }
  Menu_AssignMnemonics(menu);
  return kNoErr;
}

// Separators lose their type too, so they are drawn by the owner like the rest.
// Menu_SetOwnerDrawData has to run first, as the data starts at 0. A failure ends the loop and
// leaves the entries before it converted.
int Menu_MakeOwnerDrawn(MenuRef menu) {
  const int32_t n = PW_GetMenuItemCount(menu);
  if (!menu || n < 0) return kErrMenuProblem;
  for (int32_t i = 0; i < n; ++i) {
    PW_MenuItem it{};
    char16_t buf[512];
    if (!PW_GetMenuItem(menu, i, &it, buf, 512)) return kErrMenuProblem;
    it.type = (it.type & ~PMFT_SEPARATOR) | PMFT_OWNERDRAW;
    it.data = gOwnerDrawData;
    it.text = buf;
    if (!PW_SetMenuItem(menu, i, &it)) return kErrMenuProblem;
  }
  return kNoErr;
}

// The result counts from 0, unlike the positions that Menu_IsItemEnabled and Menu_CheckItem take:
// add 1 before passing it on.
int32_t Menu_FindItem(MenuRef menu, uint32_t commandId) {
  const int32_t n = PW_GetMenuItemCount(menu);
  for (int32_t i = 0; i < n; ++i) {
    PW_MenuItem it{};
    if (PW_GetMenuItem(menu, i, &it, nullptr, 0) && it.id == commandId) return i;
  }
  return -1;
}

int32_t Menu_CountItems(MenuRef menu) {
  const int32_t n = PW_GetMenuItemCount(menu);
  return n < 0 ? 0 : n;
}

// A negative state, for an entry that cannot be queried, counts as not enabled.
bool Menu_IsItemEnabled(int32_t position, MenuRef menu) {
  const int32_t state = PW_GetMenuState(menu, position - 1);
  return state >= 0 && !(state & (PMFS_GRAYED | PMFS_DISABLED));
}

void Menu_CheckItem(int32_t position, MenuRef menu) { PW_CheckMenuItem(menu, position - 1, true); }

// The top comes from the first entry and the bottom from the last, which assumes entries stacked
// downwards; the sides take the wider reach of the two. Clearing the result first leaves a zero
// Rect on each early return.
void Menu_GetBounds(Rect* out, MenuRef menu) {
  if (!out) return;
  *out = Rect{};
  const int32_t n = PW_GetMenuItemCount(menu);
  if (n <= 0) return;
  Rect first{}, last{};
  const WindowRef frame = OS_GetShellState()->frame;
  if (!PW_GetMenuItemRect(frame, menu, 0, &first) || !PW_GetMenuItemRect(frame, menu, n - 1, &last))
    return;
  *out = Rect{first.top, first.left < last.left ? first.left : last.left, last.bottom,
              first.right > last.right ? first.right : last.right};
}

// The setup event goes out before anything is measured, so changes the application makes to the
// menu in answer to it count in the placement.
uint32_t Menu_Track(int32_t y, int32_t x, MenuRef menu, int32_t alignEntry) {
  EventRecord setup{};
  setup.what = EVT_MENU_SETUP;
  setup.when = EVT_TickCount();
  OS_CallEventProc(&setup);
  const WindowRef frame = OS_GetShellState()->frame;
  // How far the aligned entry lies below the first: with entries 20 high, entry 3 gives 40, and
  // the menu opens 40 higher so that entry 3 meets the point.
  int32_t offset = 0;
  Rect a{}, first{};
  if (alignEntry != 1 && PW_GetMenuItemRect(frame, menu, alignEntry - 1, &a) &&
      PW_GetMenuItemRect(frame, menu, 0, &first))
    offset = a.top - first.top;
  Rect bounds{};
  Menu_GetBounds(&bounds, menu);
  const Rect screen = PW_GetScreenRect();
  Point p{x, y - offset};
  if (frame) PW_ClientToScreen(frame, &p);
  // The frame of the pop-up adds to the entries' extent.
  const int32_t height = bounds.bottom - bounds.top + 2 * kPWMenuFrame;
  // The bottom limit is applied before the top one, so a menu taller than the screen keeps its top
  // in view. With a screen bottom of 768 and a height of 200, p.y is at most 562.
  if (p.y + height > screen.bottom - 6) p.y = screen.bottom - 6 - height;
  if (p.y < screen.top - 6) p.y = screen.top - 6;
  // The first entry starts inside the pop-up's frame.
  return PW_TrackPopupMenu(menu, PTPM_RETURNCMD | PTPM_NONOTIFY, p.x, p.y - kPWMenuFrame, frame);
}
