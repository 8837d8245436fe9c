// dialoglayout.cpp: pixel layout of templates, group lines, centring.
#include "qor_common/dialog/dialoglayout.h"

#include <cmath>
#include <vector>

#include "platform/window/pwcontrols.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwindow.h"
#include "qor_common/dialog/dialog.h"
#include "qor_common/osshell/osstartuphooks.h"

namespace {

// Adjusts the position and size of a dialog and its children after the window system has created
// them. OSD_RelayoutDialog measures the font's scale, resizes the window and then places each
// child with corrections for its kind, while OSD_FixGroupLines touches group boxes alone.
// InitDialog calls one of the two and centres the dialog afterwards, because centring depends on
// the final size. Rect lists top, left, bottom, right, in that order.
constexpr int32_t kEdge = 2;  // the classic SM_CXEDGE / SM_CYEDGE

int32_t ItemKindOf(WindowRef w) {
  char cls[64] = {0};
  PW_GetClassName(w, cls, sizeof cls);
  char16_t caption[64] = {0};
  PW_GetWindowText(w, caption, 64);
  return OSD_ClassifyItem(cls, PW_GetStyle(w), caption);
}

// Leaves the stacking order alone, as the children's Tab order follows it.
void Place(WindowRef child, const Rect& r) {
  PW_SetWindowPos(child, 0, r.left, r.top, r.right - r.left, r.bottom - r.top,
                  PW_SWP_NOZORDER | PW_SWP_NOREDRAW | PW_SWP_NOACTIVATE);
  OS_SyncWindowSurface(child);
}

// The list is taken before anything moves, so the loops do not depend on sibling links while they
// reposition windows.
std::vector<WindowRef> Children(WindowRef dialog) {
  std::vector<WindowRef> out;
  for (WindowRef c = PW_GetTopChild(dialog); c; c = PW_GetNextSibling(c)) out.push_back(c);
  return out;
}

}  // namespace

Rect OSD_ChildRect(WindowRef dialog, WindowRef child) {
  Rect r{};
  PW_GetWindowRect(child, &r);
  Point tl{r.left, r.top};
  PW_ScreenToClient(dialog, &tl);
  return Rect{tl.y, tl.x, tl.y + (r.bottom - r.top), tl.x + (r.right - r.left)};
}

int32_t OSD_LayoutRound(int32_t v, double scale) {
  if (scale <= 0) return v;
  // 13 at scale 2 gives 6.5 + 0.501 = 7.001, so 7.
  return static_cast<int32_t>(v / scale + 0.501);
}

void OSD_RelayoutDialog(WindowRef dialog) {
  // This is 4 units wide and 8 high. If it maps to 6 by 13 pixels, sx is 1.5 and sy is 1.625.
  Rect units{0, 0, 8, 4};
  if (!PW_MapDialogRect(dialog, &units)) return;
  const double sx = units.right / 4.0, sy = units.bottom / 8.0;
  if (sx <= 0 || sy <= 0) return;
  Rect outer{}, client{};
  PW_GetWindowRect(dialog, &outer);
  PW_GetClientRect(dialog, &client);
  // The frame does not scale with the font, so it is set aside and added back: a client width of
  // 300 at 1.5 with a frame of 6 becomes 206.
  const int32_t frameW = (outer.right - outer.left) - client.right;
  const int32_t frameH = (outer.bottom - outer.top) - client.bottom;
  PW_SetWindowPos(dialog, 0, 0, 0, OSD_LayoutRound(client.right, sx) + frameW,
                  OSD_LayoutRound(client.bottom, sy) + frameH,
                  PW_SWP_NOMOVE | PW_SWP_NOZORDER | PW_SWP_NOREDRAW | PW_SWP_NOACTIVATE);
  OS_SyncWindowSurface(dialog);
  for (WindowRef child : Children(dialog)) {
    const Rect old = OSD_ChildRect(dialog, child);
    const int32_t kind = ItemKindOf(child);
    Rect r;
    r.left = OSD_LayoutRound(old.left, sx);
    r.top = OSD_LayoutRound(old.top, sy);
    // Pictures are moved but keep their pixel size, since scaling the box would no longer fit the
    // image.
    if (kind == DIALOG_ITEM_PICTURE) {
      r.right = r.left + (old.right - old.left);
      r.bottom = r.top + (old.bottom - old.top);
    } else {
      r.right = OSD_LayoutRound(old.right, sx);
      r.bottom = OSD_LayoutRound(old.bottom, sy);
    }
    // The box grows by a pixel or two, and its top rises by four vertical units (6 pixels at
    // 1.625). A box at most 2 pixels wide or high is a line and stays thin instead of growing at
    // its far edge.
    if (kind == DIALOG_ITEM_GROUP) {
      const Rect s = r;
      r.left = s.left - 1;
      r.top = s.top - static_cast<int32_t>(4 * sy);
      r.right = s.right - s.left > 2 ? s.right + 1 : s.left + 1;
      r.bottom = s.bottom - s.top > 2 ? s.bottom + 2 : s.top + 2;
    }
    if (kind == DIALOG_ITEM_BUTTON || kind == DIALOG_ITEM_CHECKBOX || kind == DIALOG_ITEM_RADIO ||
        kind == DIALOG_ITEM_EDIT || kind == DIALOG_ITEM_EDIT_MULTILINE) {
      // The control's frame: window and client rectangles coincide here.
      Rect wr{}, cr{};
      PW_GetWindowRect(child, &wr);
      PW_GetClientRect(child, &cr);
      Point origin{0, 0};
      PW_ClientToScreen(child, &origin);
      int32_t ix = origin.x - wr.left, iy = origin.y - wr.top;
      // Without a measurable frame the classic edge is assumed: left 10 and right 60 become 8 and
      // 61.
      if (ix == 0 && iy == 0) ix = iy = kEdge;
      r.left -= ix;
      r.top -= iy;
      r.right += ix - 1;
      r.bottom += iy - 1;
    }
    // Moves the control up by 2 but not above the client area, keeping its height: 1 to 15 becomes
    // 0 to 14, and 10 to 30 becomes 8 to 28.
    if (r.top < 2) {
      r.bottom -= r.top;
      r.top = 0;
    } else {
      r.top -= 2;
      r.bottom -= 2;
    }
    Place(child, r);
  }
}

void OSD_FixGroupLines(WindowRef dialog) {
  for (WindowRef child : Children(dialog)) {
    if (ItemKindOf(child) != DIALOG_ITEM_GROUP) continue;
    Rect r = OSD_ChildRect(dialog, child);
    // Thin boxes are meant as lines: up to 3 wide becomes 2 wide, and one under 4 high gets its
    // top 8 above its bottom.
    if (r.right - r.left <= 3) r.right = r.left + 2;
    if (r.bottom - r.top < 4) r.top = r.bottom - 8;
    Place(child, r);
  }
}

void OSD_CentreDialog(WindowRef dialog) {
  Rect d{};
  if (!PW_GetWindowRect(dialog, &d)) return;
  const Rect screen = PW_GetScreenRect();
  WindowRef parent = PW_GetOwner(dialog);
  Rect p = screen;
  if (parent && PW_IsWindow(parent) && !(PW_GetStyle(parent) & PWS_MINIMIZE)) PW_GetWindowRect(parent, &p);
  const int32_t w = d.right - d.left, h = d.bottom - d.top;
  // A 400 wide dialog over a 1000 wide owner starts 300 from the owner's left; the tests below
  // then pull it back if it crosses a screen edge.
  int32_t x = p.left + ((p.right - p.left) - w) / 2;
  int32_t y = p.top + ((p.bottom - p.top) - h) / 2;
  if (x < screen.left) x = screen.left;
  else if (x + w > screen.right) x = screen.right - w;
  if (y < screen.top) y = screen.top;
  else if (y + h > screen.bottom) y = screen.bottom - h;
  PW_SetWindowPos(dialog, 0, x, y, 0, 0, PW_SWP_NOSIZE | PW_SWP_NOZORDER | PW_SWP_NOACTIVATE);
}
