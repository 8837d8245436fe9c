// pwmenu.cpp: menus and the pop-up menu loop.
#include "platform/window/pwmenu.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/font/pfont.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdiobjects.h"
#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwinput.h"

namespace {

// Keeps menus as numbered records and shows a pop-up by running a message loop until something is
// chosen or the menu is left. Track places and creates the window, PopupProc turns its messages
// into changes of the Tracking record, and the loop ends once that record is done. Layout is the
// one source of entry positions for sizing, painting, hit testing and PW_GetMenuItemRect, so these
// agree as long as the entries and the owner's measurements do not change. An entry with a submenu
// calls Track again from inside the parent's loop, and gTracks mirrors that nesting.
constexpr char kPopupClass[] = "PWMenuPopup";
constexpr PG_Color kMenu = PG_RGB(192, 192, 192), kMenuText = PG_RGB(0, 0, 0),
                   kGray = PG_RGB(128, 128, 128), kLight = PG_RGB(255, 255, 255),
                   kHighlight = PG_RGB(0, 0, 128), kHighlightText = PG_RGB(255, 255, 255),
                   kDark = PG_RGB(0, 0, 0);

// The functions below fill this by position, so the order of the fields matters. PW_InsertMenuItem
// leaves out the last one, which makes sub 0, no submenu.
struct Item {
  uint32_t type = 0, state = 0, id = 0;
  uintptr_t data = 0;
  std::u16string text;
  PW_Menu sub = 0;  // a submenu opens from this entry
};

// Track stores origin when the menu opens, and PW_GetMenuItemRect adds it to turn pop-up
// coordinates into screen ones.
struct Menu {
  bool bar = false;
  std::vector<Item> items;
  Point origin{0, 0};  // last place on the screen
};

// Lives on the stack of the Track call that runs the loop, and the globals point to it only for
// that long. hot is the highlighted entry, -1 for none; chosen stays 0 when the menu is left
// without a choice.
struct Tracking {
  PW_Menu menu = 0;
  PW_Window window = 0;
  PW_Window owner = 0;
  int32_t hot = -1;
  bool done = false;
  uint32_t chosen = 0;
};

// Find hands out pointers into this map. Adding menus does not move existing entries, but
// destroying a menu ends the life of its record and of its items.
std::unordered_map<PW_Menu, Menu> gMenus;
// Entries of destroyed windows linger until PW_GetMenu is asked about them.
std::unordered_map<PW_Window, PW_Menu> gBars;
// Starts at 1 because 0 stands for no menu. Destroying a menu does not give its number back.
PW_Menu gNextMenu = 1;
// The menus being tracked: a submenu's loop runs inside its parent's.
std::vector<Tracking*> gTracks;
Tracking* gTrack = nullptr;  // the innermost
PW_MenuPresenter gPresenter = nullptr;  // a host's own way of showing menus

// Finds nothing for a window that is still being created, because Track fills in the handle after
// PW_CreateWindow returns. PopupProc then uses the default handling.
Tracking* TrackingOf(PW_Window w) {
  for (Tracking* t : gTracks)
    if (t->window == w) return t;
  return nullptr;
}

Menu* Find(PW_Menu m) {
  auto it = gMenus.find(m);
  return it == gMenus.end() ? nullptr : &it->second;
}

// Covers an unknown menu and a position outside the items alike. The pointer is into a vector, so
// inserting or removing items makes it invalid.
Item* ItemAt(PW_Menu m, int32_t pos) {
  Menu* menu = Find(m);
  if (!menu || pos < 0 || pos >= static_cast<int32_t>(menu->items.size())) return nullptr;
  return &menu->items[static_cast<size_t>(pos)];
}

// Text shown: the mnemonic marker removed; the shortcut part after a tab.
void SplitText(const std::u16string& t, std::u16string* label, std::u16string* shortcut,
               int32_t* mnemonicAt) {
  // "&Open\tCtrl+O" gives the label "Open", the shortcut "Ctrl+O" and mnemonic 0; "Save && E&xit"
  // gives "Save & Exit" and mnemonic 8.
  label->clear();
  shortcut->clear();
  *mnemonicAt = -1;
  size_t tab = t.find(u'\t');
  // Without a tab, tab is npos and substr takes the whole text.
  std::u16string head = t.substr(0, tab);
  if (tab != std::u16string::npos) *shortcut = t.substr(tab + 1);
  for (size_t i = 0; i < head.size(); ++i) {
    // A marker at the very end has no character to mark and stays in the label as a plain '&'.
    if (head[i] == u'&' && i + 1 < head.size()) {
      // Only the first marked character counts. Its index is the label's length before the
      // character is added, so a mnemonic that is not -1 always lies inside the label.
      if (head[i + 1] != u'&' && *mnemonicAt < 0) *mnemonicAt = static_cast<int32_t>(label->size());
      ++i;
    }
    label->push_back(head[i]);
  }
}

struct MenuDC {
  PG_DC* dc = nullptr;
  bool owned = false;
  int32_t ascent = 9, height = 13;
  // With window 0 it makes a memory DC, enough to measure text before any pop-up exists. owned
  // records which of the two ways of giving the DC back applies in the destructor.
  explicit MenuDC(PW_Window w) {
    if (w) {
      dc = PG_GetWindowDC(w);
    } else {
      dc = PG_CreateMemoryDC(nullptr);
      owned = true;
    }
    // Without a DC the default ascent and height stay, and Width returns 0.
    if (!dc) return;
    PF_Font* f = PF_GetDefaultGUIFont();
    if (f) PG_SelectObject(dc, PG_Obj(f));
    PG_SetBkMode(dc, PG_TRANSPARENT);
    // Text is placed by its baseline, so the y that PaintPopup passes to PF_TextOut is a baseline
    // and not a top edge.
    PG_SetTextAlign(dc, PG_TA_BASELINE);
    PF_TextMetrics tm{};
    if (f && PF_GetTextMetrics(f, &tm)) {
      ascent = tm.ascent;
      height = tm.height;
    }
  }
  ~MenuDC() {
    if (!dc) return;
    if (owned) PG_DeleteDC(dc);
    else PG_ReleaseDC(dc);
  }
  int32_t Width(const std::u16string& s) const {
    int32_t cx = 0, cy = 0;
    if (dc && !s.empty()) PF_GetTextExtent(dc, s.data(), static_cast<int32_t>(s.size()), &cx, &cy);
    return cx;
  }
};

void Fill(PG_DC* dc, const Rect& r, PG_Color c) {
  // Callers may pass an empty or inverted rectangle, which draws nothing and costs no brush.
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (PG_Brush* b = PG_CreateSolidBrush(c)) {
    PG_FillRect(dc, &r, b);
    PG_DeleteObject(PG_Obj(b));
  }
}

// Sizes of the entries (client coordinates of the pop-up, without frame).
std::vector<Rect> Layout(const Menu& menu, PW_Window owner, int32_t* width) {
  // Measures with a memory DC because Track needs the size before it can create the window.
  MenuDC m(0);
  std::vector<Rect> rects;
  int32_t w = 0, y = kPWMenuFrame;
  std::vector<int32_t> heights;
  for (const Item& it : menu.items) {
    int32_t h = kPWMenuItemHeight, iw = 0;
    if (it.type & PMFT_SEPARATOR) {
      h = kPWMenuSeparatorHeight;
    } else if (it.type & PMFT_OWNERDRAW) {
      PW_MeasureItemInfo mi{PODT_MENU, 0, static_cast<int32_t>(it.id), 0, 0, it.data};
      // The owner fills in mi during the send, which is why a local can be passed by address. This
      // happens on every layout, so also on paints and hit tests.
      if (owner) PW_SendMessage(owner, PWM_MEASUREITEM, 0, reinterpret_cast<intptr_t>(&mi));
      // At least one pixel, so an owner that answers nothing still gets an entry with a row of its
      // own.
      h = std::max(1, mi.height);
      iw = mi.width;
    } else {
      std::u16string label, shortcut;
      int32_t mn;
      SplitText(it.text, &label, &shortcut, &mn);
      // A label of 40 and a shortcut of 30 need 40 + 16 + 30 plus a check column on each side;
      // without a shortcut the gap of 16 goes too.
      iw = m.Width(label) + (shortcut.empty() ? 0 : 16 + m.Width(shortcut)) + 2 * kPWMenuCheckColumn;
    }
    w = std::max(w, iw);
    heights.push_back(h);
  }
  w = std::max(w, 40);
  for (int32_t h : heights) {
    // Rect is written top, left, bottom, right. Every entry gets the full common width, and the
    // rectangles keep the order of the items, so an index serves for both.
    rects.push_back(Rect{y, kPWMenuFrame, y + h, kPWMenuFrame + w});
    y += h;
  }
  *width = w + 2 * kPWMenuFrame;
  return rects;
}

void PaintPopup(PW_Window win, const Tracking& t) {
  Menu* menu = Find(t.menu);
  if (!menu) return;
  MenuDC m(win);
  if (!m.dc) return;
  Rect client{};
  PW_GetClientRect(win, &client);
  Fill(m.dc, client, kMenu);
  // Raised frame.
  Fill(m.dc, Rect{0, 0, 1, client.right}, kLight);
  Fill(m.dc, Rect{0, 0, client.bottom, 1}, kLight);
  Fill(m.dc, Rect{client.bottom - 1, 0, client.bottom, client.right}, kDark);
  Fill(m.dc, Rect{0, client.right - 1, client.bottom, client.right}, kDark);
  int32_t width = 0;
  // Uses the same owner as Track did when it sized the window, so owner-drawn entries are measured
  // by the same window.
  std::vector<Rect> rects = Layout(*menu, t.owner, &width);
  for (size_t i = 0; i < rects.size(); ++i) {
    const Item& it = menu->items[i];
    const Rect& r = rects[i];
    const bool hot = static_cast<int32_t>(i) == t.hot;
    const bool grayed = (it.state & (PMFS_GRAYED | PMFS_DISABLED)) != 0;
    if (it.type & PMFT_SEPARATOR) {
      // Two one-pixel lines, gray above light, make a groove around the middle of the entry.
      const int32_t y = (r.top + r.bottom) / 2 - 1;
      Fill(m.dc, Rect{y, r.left + 1, y + 1, r.right - 1}, kGray);
      Fill(m.dc, Rect{y + 1, r.left + 1, y + 2, r.right - 1}, kLight);
      continue;
    }
    if (it.type & PMFT_OWNERDRAW) {
      uint32_t state = 0;
      if (hot) state |= PODS_SELECTED;
      if (it.state & PMFS_GRAYED) state |= PODS_GRAYED;
      if (it.state & PMFS_DISABLED) state |= PODS_DISABLED;
      if (it.state & PMFS_CHECKED) state |= PODS_CHECKED;
      PW_DrawItemInfo di{PODT_MENU, 0, static_cast<int32_t>(it.id), PODA_DRAWENTIRE, state, win,
                         m.dc, r, it.data};
      // The owner paints the entry in full, highlight included: it gets the state bits and the
      // window's DC, and nothing is added afterwards.
      if (t.owner) PW_SendMessage(t.owner, PWM_DRAWITEM, 0, reinterpret_cast<intptr_t>(&di));
      continue;
    }
    if (hot) Fill(m.dc, r, kHighlight);
    std::u16string label, shortcut;
    int32_t mn;
    SplitText(it.text, &label, &shortcut, &mn);
    // Centers the text line, then goes down to its baseline. With top 2, entry height 20, text
    // height 13 and ascent 9 this is 2 + 3 + 9 = 14.
    const int32_t base = r.top + (r.bottom - r.top - m.height) / 2 + m.ascent;
    auto text = [&](int32_t x, const std::u16string& s, PG_Color c) {
      if (s.empty()) return;
      PG_SetTextColor(m.dc, c);
      PF_TextOut(m.dc, x, base, s.data(), static_cast<int32_t>(s.size()));
    };
    const PG_Color color = hot ? kHighlightText : (grayed ? kGray : kMenuText);
    // A light copy one pixel to the right goes under the gray text for an engraved look. On the
    // highlight it is left out.
    if (grayed && !hot) {
      text(r.left + kPWMenuCheckColumn + 1, label, kLight);
    }
    text(r.left + kPWMenuCheckColumn, label, color);
    if (mn >= 0) {
      // The widths of the label up to and including the marked character give the ends of the
      // underline, so it fits proportional fonts.
      const int32_t x0 = r.left + kPWMenuCheckColumn + m.Width(label.substr(0, static_cast<size_t>(mn)));
      const int32_t x1 = r.left + kPWMenuCheckColumn + m.Width(label.substr(0, static_cast<size_t>(mn) + 1));
      Fill(m.dc, Rect{base + 1, x0, base + 2, x1}, color);
    }
    if (!shortcut.empty()) text(r.right - kPWMenuCheckColumn - m.Width(shortcut), shortcut, color);
    if (it.sub) {
      // A right-pointing triangle marks an entry that opens a submenu.
      const int32_t ax = r.right - 12, ay = (r.top + r.bottom) / 2;
      // Four columns that shrink by one pixel at each end: the first covers ay - 3 to ay + 3,
      // seven pixels, and the last only ay.
      for (int32_t k = 0; k < 4; ++k) Fill(m.dc, Rect{ay - 3 + k, ax + k, ay + 4 - k, ax + k + 1}, color);
    }
    if (it.state & PMFS_CHECKED) {
      const int32_t cx = r.left + 6, cy = (r.top + r.bottom) / 2;
      for (int32_t k = 0; k < 7; ++k) {
        // The offsets run -1, 0, 1, 0, -1, -2, -3: a short stroke down, then a longer one up, each
        // column three pixels high.
        const int32_t y = cy + (k < 3 ? k - 1 : 3 - k);
        Fill(m.dc, Rect{y, cx + k, y + 3, cx + k + 1}, color);
      }
    }
  }
}

// Returns -1 on the frame or outside. Separators and grayed entries are reported like others, and
// Choose turns them down.
int32_t HitItem(const Tracking& t, int x, int y) {
  Menu* menu = Find(t.menu);
  if (!menu) return -1;
  int32_t width = 0;
  std::vector<Rect> rects = Layout(*menu, t.owner, &width);
  for (size_t i = 0; i < rects.size(); ++i) {
    const Rect& r = rects[i];
    // Right and bottom edges are exclusive, so a point on the border of two entries belongs to the
    // lower one only.
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return static_cast<int32_t>(i);
  }
  return -1;
}

// Guards Choose alone: MoveHot skips separators but can highlight a grayed entry, which then does
// nothing on Return.
bool Choosable(const Item& it) {
  return !(it.type & PMFT_SEPARATOR) && !(it.state & (PMFS_GRAYED | PMFS_DISABLED));
}

// Declared ahead because Choose opens submenus through Track, whose loop leads back to Choose
// through PopupProc.
uint32_t Track(PW_Menu menu, int32_t x, int32_t y, PW_Window owner);

// An entry with a submenu opens it beside itself; what is chosen there ends
// this menu too, while leaving it returns here.
void Choose(Tracking* t, int32_t index) {
  Item* it = ItemAt(t->menu, index);
  if (!it || !Choosable(*it)) return;
  if (it->sub) {
    Rect r{};
    if (!PW_GetMenuItemRect(t->owner, t->menu, index, &r)) return;
    // Blocks until the submenu has closed. Its first entry starts one frame width below its top,
    // so subtracting the frame lines that entry up with this one.
    const uint32_t id = Track(it->sub, r.right, r.top - kPWMenuFrame, t->owner);
    if (id) {
      t->chosen = id;
      t->done = true;
    }
    return;
  }
  t->chosen = it->id;
  t->done = true;
}

// Steps the highlight by dir, +1 or -1, wraps around at the ends and passes over separators.
void MoveHot(Tracking* t, int dir) {
  Menu* menu = Find(t->menu);
  if (!menu || menu->items.empty()) return;
  const int32_t n = static_cast<int32_t>(menu->items.size());
  int32_t i = t->hot;
  // At most n steps, so a menu of nothing but separators cannot loop forever.
  for (int32_t k = 0; k < n; ++k) {
    // With no highlight, down enters at the first entry and up at the last. Adding n keeps the
    // remainder from going negative: from 0 upwards in a menu of 3 it is (0 - 1 + 3) % 3 = 2.
    i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
    if (!(menu->items[static_cast<size_t>(i)].type & PMFT_SEPARATOR)) break;
  }
  t->hot = i;
  PW_InvalidateRect(t->window, nullptr);
}

intptr_t PopupProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  Tracking* t = TrackingOf(w);
  if (!t) return PW_DefWindowProc(w, m, wp, lp);
  // Signed, because the pop-up holds the capture and gets points left of or above itself. Only the
  // mouse cases use these values.
  const int x = PW_LoWordSigned(lp), y = PW_HiWordSigned(lp);
  Rect client{};
  PW_GetClientRect(w, &client);
  const bool inside = x >= 0 && y >= 0 && x < client.right && y < client.bottom;
  switch (m) {
    case PWM_PAINT: {
      Rect u{};
      PW_BeginPaint(w, &u);
      PaintPopup(w, *t);
      PW_EndPaint(w);
      return 0;
    }
    case PWM_MOUSEMOVE:
      // On the frame the hit is -1 and the highlight goes away; outside the window the last
      // highlight stays. Testing for a change avoids a repaint on every move.
      if (inside && HitItem(*t, x, y) != t->hot) {
        t->hot = HitItem(*t, x, y);
        PW_InvalidateRect(w, nullptr);
      }
      return 0;
    case PWM_LBUTTONDOWN:
    case PWM_RBUTTONDOWN:
      // Capture brings presses elsewhere on the screen here. They close this menu without a
      // choice, and a parent menu's loop then carries on.
      if (!inside) t->done = true;
      return 0;
    case PWM_LBUTTONUP:
    case PWM_RBUTTONUP:
      // The choice is made on release, of either button, and does not require that the press began
      // in this menu.
      if (inside) Choose(t, HitItem(*t, x, y));
      return 0;
    case PWM_KEYDOWN:
    case PWM_SYSKEYDOWN:
      if (wp == PVK_ESCAPE) t->done = true;
      else if (wp == PVK_DOWN) MoveHot(t, 1);
      else if (wp == PVK_UP) MoveHot(t, -1);
      else if (wp == PVK_RETURN) Choose(t, t->hot);
      else if (wp == PVK_RIGHT) {
        // Right opens a submenu but does not pick a plain entry, unlike Return.
        const Item* it = ItemAt(t->menu, t->hot);
        if (it && it->sub) Choose(t, t->hot);
      } else if (wp == PVK_LEFT && gTracks.size() > 1 && gTracks.front() != t) {
        t->done = true;
      }
      return 0;
    case PWM_CHAR: {
      Menu* menu = Find(t->menu);
      const char16_t ch = static_cast<char16_t>(wp);
      // Only a to z are folded, so 'o' matches a marked 'O' while other letters must match
      // exactly.
      auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
      for (size_t i = 0; menu && i < menu->items.size(); ++i) {
        std::u16string label, shortcut;
        int32_t mn;
        SplitText(menu->items[i].text, &label, &shortcut, &mn);
        // The first entry with this mnemonic wins, even if it is grayed and Choose then does
        // nothing.
        if (mn >= 0 && upper(label[static_cast<size_t>(mn)]) == upper(ch)) {
          Choose(t, static_cast<int32_t>(i));
          break;
        }
      }
      return 0;
    }
    default: return PW_DefWindowProc(w, m, wp, lp);
  }
}

}  // namespace

// A bar differs from a pop-up only in this flag, which makes PW_GetMenuItemRect place its entries
// side by side.
PW_Menu PW_CreateMenu() {
  PW_Menu id = gNextMenu++;
  gMenus[id].bar = true;
  return id;
}

PW_Menu PW_CreatePopupMenu() {
  PW_Menu id = gNextMenu++;
  gMenus[id].bar = false;
  return id;
}

// Detaches the menu from every window that had it as its bar, then drops the record. Submenus are
// records of their own and are not destroyed with it.
bool PW_DestroyMenu(PW_Menu menu) {
  for (auto it = gBars.begin(); it != gBars.end();)
    it = it->second == menu ? gBars.erase(it) : std::next(it);
  return gMenus.erase(menu) > 0;
}

bool PW_IsMenu(PW_Menu menu) { return Find(menu) != nullptr; }

bool PW_InsertMenuItem(PW_Menu menu, int32_t position, const PW_MenuItem* item) {
  Menu* m = Find(menu);
  if (!m || !item) return false;
  Item it{item->type, item->state, item->id, item->data, item->text ? item->text : u""};
  const int32_t n = static_cast<int32_t>(m->items.size());
  // Positions that are negative or past the end append: with 3 items both -1 and 7 become 3.
  const int32_t at = position < 0 || position > n ? n : position;
  m->items.insert(m->items.begin() + at, it);
  return true;
}

bool PW_GetMenuItem(PW_Menu menu, int32_t position, PW_MenuItem* out, char16_t* text,
                    size_t capacity) {
  Item* it = ItemAt(menu, position);
  if (!it) return false;
  // The text pointer is returned as null; the text itself goes only into the caller's buffer, cut
  // to capacity - 1 units and terminated.
  if (out) *out = PW_MenuItem{it->type, it->state, it->id, it->data, nullptr};
  if (text && capacity > 0) {
    const size_t n = std::min(capacity - 1, it->text.size());
    it->text.copy(text, n);
    text[n] = 0;
  }
  return true;
}

// Replaces everything but the submenu, which is carried over from the old entry; PW_SetSubMenu is
// the way to change that.
bool PW_SetMenuItem(PW_Menu menu, int32_t position, const PW_MenuItem* item) {
  Item* it = ItemAt(menu, position);
  if (!it || !item) return false;
  *it = Item{item->type, item->state, item->id, item->data, item->text ? item->text : u"", it->sub};
  return true;
}

bool PW_RemoveMenuItem(PW_Menu menu, int32_t position) {
  Menu* m = Find(menu);
  // Also covers an unknown menu, so m is not null below.
  if (!ItemAt(menu, position)) return false;
  m->items.erase(m->items.begin() + position);
  return true;
}

int32_t PW_GetMenuItemCount(PW_Menu menu) {
  Menu* m = Find(menu);
  return m ? static_cast<int32_t>(m->items.size()) : -1;
}

int32_t PW_GetMenuState(PW_Menu menu, int32_t position) {
  Item* it = ItemAt(menu, position);
  // State and type bits share one value here, and -1 means there is no such entry.
  return it ? static_cast<int32_t>(it->state | it->type) : -1;
}

int32_t PW_CheckMenuItem(PW_Menu menu, int32_t position, bool check) {
  Item* it = ItemAt(menu, position);
  if (!it) return -1;
  // The previous check bit is returned as it is, so 0 means unchecked and -1 no such entry.
  const int32_t prev = static_cast<int32_t>(it->state & PMFS_CHECKED);
  it->state = check ? it->state | PMFS_CHECKED : it->state & ~PMFS_CHECKED;
  return prev;
}

int32_t PW_EnableMenuItem(PW_Menu menu, int32_t position, uint32_t state) {
  Item* it = ItemAt(menu, position);
  if (!it) return -1;
  const int32_t prev = static_cast<int32_t>(it->state & (PMFS_GRAYED | PMFS_DISABLED));
  // The mask on both sides limits the change to the two enabling bits, so a check mark survives
  // whatever the caller passes.
  it->state = (it->state & ~(PMFS_GRAYED | PMFS_DISABLED)) | (state & (PMFS_GRAYED | PMFS_DISABLED));
  return prev;
}

bool PW_SetMenu(PW_Window window, PW_Menu menu) {
  if (!PW_IsWindow(window)) return false;
  // Menu 0 takes the bar off the window. The menu record itself is not touched.
  if (menu) gBars[window] = menu;
  else gBars.erase(window);
  return true;
}

PW_Menu PW_GetMenu(PW_Window window) {
  auto it = gBars.find(window);
  if (it == gBars.end()) return 0;
  // The window was destroyed with its entry still here, so the entry is removed now.
  if (!PW_IsWindow(window)) {
    gBars.erase(it);
    return 0;
  }
  return it->second;
}

// Gives screen coordinates. For a pop-up they are relative to where it was last opened, or to 0, 0
// if it never was.
bool PW_GetMenuItemRect(PW_Window owner, PW_Menu menu, int32_t position, Rect* out) {
  Menu* m = Find(menu);
  if (!m || !out || !ItemAt(menu, position)) return false;
  int32_t width = 0;
  std::vector<Rect> rects = Layout(*m, owner, &width);
  Rect r = rects[static_cast<size_t>(position)];
  Point origin = m->origin;
  if (m->bar) {
    // A bar's entries sit side by side under the owner's caption.
    MenuDC dc(0);
    int32_t x = 0;
    // Each earlier entry takes its text width plus 16, so after widths of 30 and 40 the third
    // entry starts at 46 + 56 = 102.
    for (int32_t i = 0; i < position; ++i) x += dc.Width(m->items[static_cast<size_t>(i)].text) + 16;
    Rect wr{};
    if (owner) PW_GetWindowRect(owner, &wr);
    r = Rect{wr.top + PW_CAPTION_HEIGHT, wr.left + x,
             wr.top + PW_CAPTION_HEIGHT + kPWMenuItemHeight,
             wr.left + x + dc.Width(m->items[static_cast<size_t>(position)].text) + 16};
    *out = r;
    return true;
  }
  *out = Rect{r.top + origin.y, r.left + origin.x, r.bottom + origin.y, r.right + origin.x};
  return true;
}

PW_MenuPresenter PW_SetMenuPresenter(PW_MenuPresenter presenter) {
  const PW_MenuPresenter previous = gPresenter;
  gPresenter = presenter;
  return previous;
}

uint32_t PW_TrackPopupMenu(PW_Menu menu, uint32_t, int32_t x, int32_t y, PW_Window owner) {
  uint32_t chosen = 0;
  // A presenter that returns true has handled the menu and its choice is final, 0 included. On
  // false the built-in loop takes over.
  if (gPresenter && PW_IsMenu(menu) && gPresenter(menu, x, y, owner, &chosen)) return chosen;
  // Only one outermost menu at a time. Submenus are not stopped by this, as Choose calls Track
  // directly.
  if (gTrack) return 0;
  return Track(menu, x, y, owner);
}

bool PW_SetSubMenu(PW_Menu menu, int32_t position, PW_Menu sub) {
  Item* it = ItemAt(menu, position);
  // A menu cannot be its own submenu, and 0 removes one. Longer cycles are accepted here, and
  // Track refuses to open a menu that is already open.
  if (!it || sub == menu || (sub && !Find(sub))) return false;
  it->sub = sub;
  return true;
}

PW_Menu PW_GetSubMenu(PW_Menu menu, int32_t position) {
  Item* it = ItemAt(menu, position);
  return it ? it->sub : 0;
}

namespace {

// Runs one menu level to its end and returns the chosen id, or 0 if it was left, could not open or
// the loop met a quit.
uint32_t Track(PW_Menu menu, int32_t x, int32_t y, PW_Window owner) {
  Menu* m = Find(menu);
  if (!m || m->items.empty()) return 0;
  for (Tracking* open : gTracks)
    if (open->menu == menu) return 0;  // a menu open twice would loop
  if (!PW_IsClassRegistered(kPopupClass)) {
    PW_ClassInfo ci{kPopupClass, PopupProc, 0, nullptr};
    PW_RegisterClass(&ci);
  }
  int32_t width = 0;
  std::vector<Rect> rects = Layout(*m, owner, &width);
  // The entries already start one frame width down, so only the lower frame is added to the last
  // bottom edge.
  const int32_t height = rects.back().bottom + kPWMenuFrame;
  const Rect screen = PW_GetScreenRect();
  // Shifts the menu back onto the screen: at x = 1800 with width 200 on a screen ending at 1920 it
  // moves to 1720. The outer max comes last, so a menu wider than the screen keeps its left edge
  // visible.
  x = std::max(screen.left, std::min(x, screen.right - width));
  y = std::max(screen.top, std::min(y, screen.bottom - height));
  m->origin = Point{x, y};
  Tracking t;
  t.menu = menu;
  t.owner = owner;
  Tracking* const outer = gTrack;
  gTracks.push_back(&t);
  gTrack = &t;
  // Every return after the push must go through this, or the globals would keep a pointer to a
  // dead local. Inner menus have already left, so the back of gTracks is this one.
  auto leave = [&] {
    gTracks.pop_back();
    gTrack = outer;
  };
  PW_CreateInfo ci{};
  ci.className = kPopupClass;
  ci.style = PWS_POPUP | PWS_VISIBLE;
  ci.exStyle = PWS_EX_TOPMOST | PWS_EX_TOOLWINDOW;
  ci.rect = Rect{y, x, y + height, x + width};
  ci.owner = PW_GetTopLevel(owner);
  t.window = PW_CreateWindow(&ci);
  if (!t.window) {
    leave();
    return 0;
  }
  PW_Window previousFocus = PW_GetFocus();
  // Capture brings in presses outside the pop-up, which close it, and focus brings in the keys.
  // Both previous holders are noted before they are replaced.
  PW_Window previousCapture = PW_SetCapture(t.window);
  PW_SetFocus(t.window);
  PW_InvalidateRect(t.window, nullptr);
  bool quit = false;
  int quitCode = 0;
  while (!t.done) {
    PW_Message msg{};
    if (!PW_NextMessage(&msg)) {
      quit = true;
      // The quit ends this loop before it reaches the loops outside, so the code is kept to be
      // posted again.
      quitCode = PW_GetQuitCode();
      break;
    }
    PW_DispatchMessage(&msg);
  }
  PW_ReleaseCapture();
  // The previous holder may have been destroyed while the menu was open. For a submenu it is
  // normally the parent pop-up, which needs the capture back to go on working.
  if (previousCapture && PW_IsWindow(previousCapture)) PW_SetCapture(previousCapture);
  PW_DestroyWindow(t.window);
  leave();
  if (PW_IsWindow(previousFocus)) PW_SetFocus(previousFocus);
  // Posted last, after window, focus and tracking are restored, so that each enclosing loop, a
  // parent menu's included, ends as well.
  if (quit) PW_PostQuitMessage(quitCode);
  return t.chosen;
}

}  // namespace

// With submenus open this is the innermost pop-up, the one that has the input; 0 when no menu is
// tracked.
PW_Window PW_GetTrackingMenuWindow() { return gTrack ? gTrack->window : 0; }
