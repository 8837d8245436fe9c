// engmenus.cpp: the script's context menu and the tool menu (engui.h), and
// the end of a connection's windows.
#include <cstring>
#include <vector>

#include "control/client/engui.h"
#include "control/client/engviewwin.h"
#include "platform/gdi/pgdidc.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwindow.h"
#include "platform/window/pwmenu.h"
#include "qor_common/resource/osresource.h"

namespace {

// The tool menu's entries, in their order, by tool number.
constexpr int32_t kToolMenuOrder[] = {1, 20, 2, 3, 4, 21, 22, 23, 5, 16, 6, 7,
                                      8, 9, 10, 17, 18, 19, 11, 12, 13, 14, 15};
// The picture size differs from the item size: the picture is clipped to 27 by 18 from the item's
// top-left corner, whatever the measured item is.
constexpr int32_t kToolItemWidth = 15, kToolItemHeight = 20;
constexpr int32_t kPictureWidth = 27, kPictureHeight = 18;
constexpr char kToolMenuOwnerClass[] = "QVToolMenuOwner";

// Whether the tool words offer the tool to the menu only: tools 1-16 in
// word 1 from 0x10000 up, the rest in word 2.
bool InMenuOnly(const EngConnection* conn, int32_t tool) {
  // Tool 1 is bit 0x10000 and tool 16 the top bit, 0x80000000, which is why the shift is done on
  // an unsigned value. In word 2, tools 17 to 19 take 0x10000 to 0x40000, tools 21 to 23 take
  // 0x80000 to 0x200000, and tool 20 comes last with 0x400000.
  if (tool >= 1 && tool <= 16) return conn->currentA & (0x10000u << (tool - 1));
  if (tool >= 17 && tool <= 19) return conn->currentB & (0x10000u << (tool - 17));
  if (tool == 20) return conn->currentB & 0x400000u;
  if (tool >= 21 && tool <= 23) return conn->currentB & (0x80000u << (tool - 21));
  return false;
}

bool IsRedliningTool(int32_t tool) {
  return (tool >= 9 && tool <= 14) || (tool >= 17 && tool <= 19);
}

// Paints an image resource's pixels at the rectangle's top-left corner,
// clipped to it (alpha above half draws).
void DrawPicture(PG_DC* dc, int32_t id, const Rect& r) {
  // Pixels are 4 bytes in the order blue, green, red, alpha, in rows without padding. There is no
  // blending: alpha 127 is skipped and 128 is painted solid. The brush made for a pixel is deleted
  // in the same turn, otherwise one menu drawing would leave hundreds of them behind.
  const OSImage* image = nullptr;
  if (!dc || OS_LoadIconResource(&image, id) != 0 || !image) return;
  for (int32_t y = 0; y < image->height && r.top + y < r.bottom; ++y)
    for (int32_t x = 0; x < image->width && r.left + x < r.right; ++x) {
      const uint8_t* px = image->pixels + (static_cast<size_t>(y) * image->width + x) * 4;
      if (px[3] < 128) continue;
      PG_Brush* b = PG_CreateSolidBrush(PG_RGB(px[2], px[1], px[0]));
      const Rect dot{r.top + y, r.left + x, r.top + y + 1, r.left + x + 1};
      PG_FillRect(dc, &dot, b);
      PG_DeleteObject(reinterpret_cast<PG_Object*>(b));
    }
}

// Serves the hidden owner window of the tool menu. The item id is the tool number, as
// EngBuildToolMenu sets it, so the picture can be chosen without any state kept in the window.
intptr_t ToolMenuOwnerProc(PW_Window w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == PWM_MEASUREITEM) {
    auto* mi = reinterpret_cast<PW_MeasureItemInfo*>(lParam);
    mi->width = kToolItemWidth;
    mi->height = kToolItemHeight;
    return 1;
  }
  if (message == PWM_DRAWITEM) {
    const auto* di = reinterpret_cast<const PW_DrawItemInfo*>(lParam);
    const int32_t tool = di->itemId;
    const Rect r{di->rect.top, di->rect.left, di->rect.top + kPictureHeight,
                 di->rect.left + kPictureWidth};
    DrawPicture(di->dc, EngToolPicture(tool, di->state & PODS_CHECKED, di->state & PODS_SELECTED), r);
    return 1;
  }
  return PW_DefWindowProc(w, message, wParam, lParam);
}

}  // namespace

// Tools 1 to 15 follow 1 << (tool - 1), but from 16 on the bits are irregular: tool 16 is 0x20000
// and tool 20 is 0x1000000. A number outside 1 to 23 gives 0, which EngCmd_ShowToolMenu uses for a
// cancelled menu.
uint32_t EngToolCode(int32_t tool) {
  static const uint32_t kCodes[] = {0,      1,      2,       4,       8,       16,
                                    32,     64,     128,     256,     512,     1024,
                                    2048,   4096,   8192,    0x4000,  0x20000, 0x40000,
                                    0x80000, 0x100000, 0x1000000, 0x200000, 0x400000, 0x800000};
  return tool >= 1 && tool <= 23 ? kCodes[tool] : 0;
}

// The hundreds and tens come from a table, since picture numbers leave the tool order after 13;
// the thousands give the state. Tool 14 has picture 17: 4017 unchecked, 2017 checked, 3017 checked
// and selected. Tool 1 is 2001 at rest and 3001 when checked or selected. Tool 9 is a redlining
// tool but follows the plain rule.
int32_t EngToolPicture(int32_t tool, bool checked, bool selected) {
  static const int32_t kPicture[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                     13, 17, 14, 19, 20, 21, 22, 26, 23, 24, 25};
  if (tool < 1 || tool > 23) return 0;
  const int32_t n = kPicture[tool];
  if (IsRedliningTool(tool) && tool != 9) {
    if (!checked) return 4000 + n;
    return (selected ? 3000 : 2000) + n;
  }
  return (checked || selected ? 3000 : 2000) + n;
}

// Replaces the whole list with a copy, so the caller may release its array. A null or empty input
// is refused and the old list stays. The last unit of each text is set to zero, since the menu
// code reads the texts as terminated strings.
bool EngCmd_SetContextMenuItems(EngConnection* conn, const EngMenuItem* items, int32_t count) {
  if (!conn || !items || count <= 0) return false;
  conn->ui.menuItems.assign(items, items + count);
  for (EngMenuItem& item : conn->ui.menuItems) item.text[std::size(item.text) - 1] = 0;
  return true;
}

// Takes no count: the array must hold at least as many entries as the stored list, in the same
// order, with separators and submenu entries included.
void EngCmd_SetContextMenuItemStates(EngConnection* conn, const EngMenuItem* items) {
  if (!conn || !items) return;
  for (size_t i = 0; i < conn->ui.menuItems.size(); ++i)
    conn->ui.menuItems[i].enabled = items[i].enabled;
}

void EngCmd_DisposeContextMenuItems(EngConnection* conn) {
  if (conn) conn->ui.menuItems.clear();
}

// Item ids are the position in the list plus 1, with separators and submenu entries counted too,
// so an id leads straight back to the script's item. The caller owns the menu and the submenus put
// into *subs, and has to destroy them.
uint32_t EngBuildContextMenu(const EngConnection* conn, std::vector<uint32_t>* subs) {
  if (!conn || conn->ui.menuItems.empty()) return 0;
  const std::vector<EngMenuItem>& items = conn->ui.menuItems;
  const int32_t count = static_cast<int32_t>(items.size());
  const PW_Menu menu = PW_CreatePopupMenu();
  if (!menu) return 0;
  for (int32_t i = 0; i < count; ++i) {
    const EngMenuItem& item = items[static_cast<size_t>(i)];
    // Submenu entries are added by the loop of their parent below. One that follows no ordinary
    // item, for example at the start of the list or after a separator, does not appear.
    if (item.text[0] == u'_') continue;
    const uint32_t id = static_cast<uint32_t>(i + 1);
    if (item.text[0] == u'-') {
      const PW_MenuItem sep{PMFT_SEPARATOR, 0, id, 0, nullptr};
      PW_InsertMenuItem(menu, -1, &sep);
      continue;
    }
    const uint32_t state = item.enabled ? 0 : PMFS_DISABLED | PMFS_GRAYED;
    const PW_MenuItem entry{PMFT_STRING, state, id, 0, item.text};
    PW_InsertMenuItem(menu, -1, &entry);
    // The '_' items that follow form this item's submenu.
    PW_Menu sub = 0;
    // With the parent at position 2 (id 3), its first entry gets id 3 * 256 + 1 = 769. The text is
    // passed from its second unit to leave out the '_' mark.
    for (int32_t k = 1; i + k < count && items[static_cast<size_t>(i + k)].text[0] == u'_'; ++k) {
      if (!sub) sub = PW_CreatePopupMenu();
      const EngMenuItem& s = items[static_cast<size_t>(i + k)];
      const PW_MenuItem subEntry{PMFT_STRING, s.enabled ? 0u : PMFS_DISABLED | PMFS_GRAYED,
                                 id * 256 + static_cast<uint32_t>(k), 0, s.text + 1};
      PW_InsertMenuItem(sub, -1, &subEntry);
    }
    if (sub) {
      // The parent was just appended, so it is the last entry of the menu.
      PW_SetSubMenu(menu, PW_GetMenuItemCount(menu) - 1, sub);
      if (subs) subs->push_back(sub);
    }
  }
  return menu;
}

// Returns the chosen item's number counted from 1, or 0 when the menu is empty or was cancelled.
int16_t EngCmd_ShowContextMenu(EngConnection* conn, float x, float y) {
  std::vector<uint32_t> subs;
  const PW_Menu menu = EngBuildContextMenu(conn, &subs);
  if (!menu) return 0;
  const int32_t count = static_cast<int32_t>(conn->ui.menuItems.size());
  // A control without a window of its own shows the menu unowned, the
  // point taken as a screen point.
  Point at{static_cast<int32_t>(x), static_cast<int32_t>(y)};
  const PW_Window owner = PW_IsWindow(conn->controlWindow) ? conn->controlWindow : 0;
  if (owner) PW_ClientToScreen(owner, &at);
  uint32_t chosen = PW_TrackPopupMenu(menu, PTPM_RETURNCMD | PTPM_NONOTIFY, at.x, at.y, owner);
  PW_DestroyMenu(menu);
  for (uint32_t sub : subs) PW_DestroyMenu(sub);
  // A submenu id (item * 256 + k) names the k-th item after its parent.
  if (chosen > static_cast<uint32_t>(count)) chosen = chosen % 256 + chosen / 256;
  return chosen <= static_cast<uint32_t>(count) ? static_cast<int16_t>(chosen) : 0;
}

uint32_t EngBuildToolMenu(const EngConnection* conn) {
  // The menu-only bits start at 0x10000, so two words of at most 0xFFFF offer nothing to this
  // menu.
  if (!conn || (conn->currentA <= 0xFFFF && conn->currentB <= 0xFFFF)) return 0;
  const PW_Menu menu = PW_CreatePopupMenu();
  if (!menu) return 0;
  const uint32_t active = conn->activeTool & ~kToolRedliningOn;
  const bool redlining = conn->activeTool & kToolRedliningOn;
  for (int32_t tool : kToolMenuOrder) {
    if (!InMenuOnly(conn, tool)) continue;
    bool checked = false;
    // The first three tools are checked by comparison with the active tool. The redlining tools
    // are all checked together while redlining is on, whichever of them is active; that picks
    // their picture in EngToolPicture.
    if (tool >= 1 && tool <= 3) checked = active == EngToolCode(tool);
    if (IsRedliningTool(tool)) checked = redlining;
    const PW_MenuItem item{PMFT_OWNERDRAW, checked ? PMFS_CHECKED : 0u,
                           static_cast<uint32_t>(tool), 0, nullptr};
    PW_InsertMenuItem(menu, -1, &item);
  }
  // Possible when a word has just high bits that belong to no tool, such as 0x800000 in word 2.
  if (PW_GetMenuItemCount(menu) <= 0) {
    PW_DestroyMenu(menu);
    return 0;
  }
  return menu;
}

// Returns the code of the chosen tool, not its number, and leaves the active tool for the caller
// to change.
uint32_t EngCmd_ShowToolMenu(EngConnection* conn, float x, float y) {
  const PW_Menu menu = EngBuildToolMenu(conn);
  if (!menu) return 0;
  // The owner-drawn entries are measured and drawn by a hidden window of
  // the menu's own.
  if (!PW_IsClassRegistered(kToolMenuOwnerClass)) {
    const PW_ClassInfo info{kToolMenuOwnerClass, ToolMenuOwnerProc, 0, nullptr};
    PW_RegisterClass(&info);
  }
  const PW_CreateInfo ci{kToolMenuOwnerClass, nullptr, PWS_POPUP, PWS_EX_TOOLWINDOW, Rect{},
                         0, PW_IsWindow(conn->controlWindow) ? conn->controlWindow : 0, 0};
  // The owner must exist before the item rectangles are asked for and until tracking ends, because
  // it answers the measure and draw messages.
  const PW_Window owner = PW_CreateWindow(&ci);
  Point at{static_cast<int32_t>(x), static_cast<int32_t>(y)};
  if (PW_IsWindow(conn->controlWindow)) PW_ClientToScreen(conn->controlWindow, &at);
  // The menu opens above the point unless the tool bar is at the top.
  if (!(conn->toolOptions & 0x2000000)) {
    // The menu's height is taken from the top of its first entry to the bottom of its last, plus
    // the frame on both sides. Three entries of 20 without gaps move the menu up by 60 and two
    // frame widths.
    Rect last{};
    PW_GetMenuItemRect(owner, menu, PW_GetMenuItemCount(menu) - 1, &last);
    Rect first{};
    PW_GetMenuItemRect(owner, menu, 0, &first);
    at.y -= (last.bottom - first.top) + 2 * kPWMenuFrame;
  }
  const uint32_t chosen = PW_TrackPopupMenu(menu, PTPM_RETURNCMD | PTPM_NONOTIFY, at.x, at.y, owner);
  PW_DestroyMenu(menu);
  if (owner) PW_DestroyWindow(owner);
  return EngToolCode(static_cast<int32_t>(chosen));
}

// Takes down what the connection shows on screen and empties its menu list; the connection object
// itself stays.
void EngDisposeUi(EngConnection* conn) {
  if (!conn) return;
  EngCloseViewWindows(conn);
  EngDestroyTip(conn);
  EngDestroyNote(conn);
  EngCmd_DisposeContextMenuItems(conn);
}
