// fetoolbar.cpp: the tool bar's layout, picture and clicks (fetoolbar.h).
#include "engine/frontend/fetoolbar.h"

#include <algorithm>

#include "engine/document/model/document.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/fetoolwords.h"
#include "engine/frontend/fetrack.h"
#include "engine/frontend/feview.h"
#include "engine/render/device/renderdevice.h"
#include "engine/render/record/renderrecord.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdiobjects.h"
#include "platform/window/pwcontrols.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/osshell/oswindows.h"

namespace {

// The tools in bar order; the more-tools button comes last.
constexpr FE_ToolInfo kTools[] = {
    {kToolHand, false, 0x1, 0x1, 1, 0x10000},
    {kTool3DRotate, true, 0x40, 0x1000000, 26, 0xA00000},
    {kToolZoomIn, false, 0x2, 0x2, 2, 0x20000},
    {kToolZoomOut, false, 0x4, 0x4, 3, 0x30000},
    {kToolShowHotspots, false, 0x8, 0x8, 4, 0x40000},
    {kToolStartAnimations, true, 0x8, 0x200000, 23, 0x700000},
    {kToolStopAnimations, true, 0x10, 0x400000, 24, 0x800000},
    {kToolRewindAnimations, true, 0x20, 0x800000, 25, 0x900000},
    {kToolPrint, false, 0x10, 0x10, 5, 0x50000},
    {kToolSearch, false, 0x8000, 0x20000, 19, 0x300000},
    {kToolHome, false, 0x20, 0x20, 6, 0x60000},
    {kToolMagnifier, false, 0x40, 0x40, 7, 0x70000},
    {kToolGlobalView, false, 0x80, 0x80, 8, 0x80000},
    {kToolRedlining, false, 0x100, 0x100, 9, 0x90000},
    {kToolMarker, false, 0x200, 0x200, 10, 0xA0000},
    {kToolCircle, true, 0x1, 0x40000, 20, 0x400000},
    {kToolRectangle, true, 0x2, 0x80000, 21, 0x500000},
    {kToolLine, true, 0x4, 0x100000, 22, 0x600000},
    {kToolNote, false, 0x400, 0x400, 11, 0xB0000},
    {kToolDelete, false, 0x800, 0x800, 12, 0xC0000},
    {kToolExport, false, 0x1000, 0x1000, 13, 0xD0000},
    {kToolImport, false, 0x2000, 0x2000, 17, 0xE0000},
    {kToolPreferences, false, 0x4000, 0x4000, 14, 0xF0000},
    {kToolMore, false, 0, 0x8000, 15, 0x100000},
};
constexpr int32_t kToolCount = sizeof(kTools) / sizeof(kTools[0]);

// The order in which tools leave a bar too wide for its window.
constexpr int32_t kFitOrder[] = {
    kToolPreferences, kToolImport, kToolExport, kToolDelete, kToolNote, kToolMarker,
    kToolCircle, kToolRectangle, kToolLine, kToolRedlining, kToolGlobalView, kToolMagnifier,
    kToolSearch, kToolHome, kToolPrint, kToolRewindAnimations, kToolStopAnimations,
    kToolStartAnimations, kToolShowHotspots, kToolZoomOut, kToolZoomIn, kTool3DRotate, kToolHand};

// The low 25 bits, which cover each state bit in kTools up to 0x1000000. Bit 0x10000 lies inside
// the mask although no row uses it.
constexpr uint32_t kAllTools = 0x1FFFFFF;
constexpr int32_t kNoControlWindow = -70;
// A button's picture id is one of these bases plus the tool's image number: the hand, image 1, is
// 2001 released and 3001 pressed. The disabled base is used for redlining tools.
constexpr int32_t kImageNormal = 2000, kImagePressed = 3000, kImageDisabled = 4000;
// The overflow menu's items: 15 x 20 pixels, each its tool's picture.
constexpr int32_t kMenuItemWidth = 15, kMenuItemHeight = 20;
constexpr uint32_t kCopyPixels = 0x00CC0020;

// Each shown word holds two sets: a tool's shownBit in the low 16 bits puts it on the bar, the
// same bit shifted up by 16 puts it in the overflow menu. The print tool, 0x10 in word A, is 0x10
// on the bar and 0x100000 in the overflow.
const uint32_t& ShownWord(const EngRequestHeader& h, const FE_ToolInfo& t) {
  return t.wordB ? h.shownToolsB : h.shownToolsA;
}
uint32_t& ShownWord(EngRequestHeader* h, const FE_ToolInfo& t) {
  return t.wordB ? h->shownToolsB : h->shownToolsA;
}
// The more-tools button has no shown bit of its own; whether it appears follows from HasOverflow,
// so callers that walk the table treat it apart.
bool OnBar(const EngRequestHeader& h, const FE_ToolInfo& t) {
  return t.id != kToolMore && (ShownWord(h, t) & t.shownBit);
}
bool InOverflow(const EngRequestHeader& h, const FE_ToolInfo& t) {
  return t.id != kToolMore && (ShownWord(h, t) & (t.shownBit << 16));
}
bool HasOverflow(const EngRequestHeader& h) { return (h.shownToolsA >> 16) || (h.shownToolsB >> 16); }

int32_t Popcount(uint32_t v) { return __builtin_popcount(v); }

bool RedliningOn(uint32_t state) { return state & kToolWordRedlining; }

// A picture as a new port over white where it is see-through, so that a
// button is one copy of pixels; null without the picture. The caller
// disposes it (ports do not outlive the drawing that needs them: the port
// system may be taken down and set up again between documents).
GPort ImagePort(int32_t id) {
  const OSImage* image = nullptr;
  GPort port = nullptr;
  if (OS_LoadIconResource(&image, id) != kNoErr || !image) return nullptr;
  // Rect members run top, left, bottom, right, so height comes before width.
  const Rect r{0, 0, image->height, image->width};
  if (OSG_NewOffscreenPort(&port, &r, 50) != kNoErr) return nullptr;
  PG_Surface* s = PG_BitmapSurface(OSG_GetPortBitmap(port));
  for (int32_t y = 0; s && y < image->height; ++y)
    for (int32_t x = 0; x < image->width; ++x) {
      // Pixels are four bytes in the order blue, green, red, alpha, in rows without padding.
      const uint8_t* p = image->pixels + (static_cast<size_t>(y) * image->width + x) * 4;
      // Blends over white by alpha, and the added 127 rounds to the nearest value. Black at alpha
      // 128 gives (0 + 255 * 127 + 127) / 255 = 127; at alpha 0 any colour becomes 255.
      auto over = [&](int c) { return (c * p[3] + 255 * (255 - p[3]) + 127) / 255; };
      PG_SetPixel(s, x, y, PG_RGB(over(p[2]), over(p[1]), over(p[0])));
    }
  return port;
}

// Gives 0 for a tool without a table row. While redlining is off its tools get the disabled face
// whatever `pressed` says: the marker, image 10, is 4010 then, and 2010 or 3010 once redlining is
// on.
int32_t ImageId(int32_t tool, uint32_t state, bool pressed) {
  const FE_ToolInfo* t = FE_ToolInfoOf(tool);
  if (!t) return 0;
  if (FE_IsRedliningTool(tool) && !RedliningOn(state)) return kImageDisabled + t->image;
  return (pressed ? kImagePressed : kImageNormal) + t->image;
}

// Draws the picture into the current port over r, clipped to it.
void PaintPicture(int32_t imageId, const Rect& r) {
  // The target is whatever port is current, so a caller drawing off screen must set its port
  // first, as FE_RenderToolbarImage does.
  GPort port = OSG_GetCurrentPort();
  if (!port) return;
  GPort image = ImagePort(imageId);
  if (!image) return;
  Rect from{};
  OSG_GetPortRect(image, &from);
  // The clip is replaced for the copy and put back afterwards, so that later drawing in the port
  // is not confined to this button.
  GRegion saved = OSG_GetClip();
  OSG_ClipRect(&r);
  OSG_CopyBits(&from, port, image, &r, 0);
  OSG_SetClip(saved);
  OSG_DisposePort(image);
}

// The bar at its place when its top-left corner is at `origin` (the
// button rectangles follow from it).
Rect ButtonAt(Point origin, int32_t index) {
  // Positions count from 1, as in ToolAtPosition and ButtonIndexOfTool, so button 1 starts at the
  // origin itself.
  const int32_t left = origin.x + (index - 1) * kToolButtonWidth;
  return Rect{origin.y, left, origin.y + kToolButtonHeight, left + kToolButtonWidth};
}

// Draws the frame and the buttons with the bar's top-left corner at origin.
void DrawBarAt(const EngRequestHeader& h, uint32_t state, Point origin) {
  const int32_t n = CountToolButtons(h);
  // The frame lies one pixel outside the buttons on each side. Code that stores, places or cuts
  // out the bar has to allow for this extra pixel, or the frame is lost or left behind.
  const Rect frame{origin.y - 1, origin.x - 1, origin.y + kToolButtonHeight + 1,
                   origin.x + n * kToolButtonWidth + 1};
  OSG_SetForeColor(255, 255, 255);
  OSG_PenSize(1);
  OSG_FrameRect(&frame);
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t tool = ToolAtPosition(h, i);
    // The more-tools button is drawn released here even if its state bit is set.
    const bool pressed = tool != kToolMore && (state & ToolStateBit(tool));
    PaintPicture(ImageId(tool, state, pressed), ButtonAt(origin, i));
  }
}

// The document of the header, or null: for the header-keyed entry forms.
DocumentRecord* HeaderDocument(const EngRequestHeader& h) { return FE_ResolveDocument(h.docWindow); }


// The overflow menu's items are measured and drawn by the window that owns
// the menu: each is its tool's picture at the item's top-left corner. A
// redlining tool shows its disabled face while unchecked, and when checked
// its pressed face while highlighted; any other tool its pressed face
// while checked or highlighted.
intptr_t MenuItemProc(uint32_t msg, intptr_t lp) {
  if (msg == PWM_MEASUREITEM) {
    auto* mi = reinterpret_cast<PW_MeasureItemInfo*>(lp);
    mi->width = kMenuItemWidth;
    mi->height = kMenuItemHeight;
    return 1;
  }
  // Any message other than the measuring one is taken as a draw request, so the owner window must
  // forward just these two kinds.
  auto* di = reinterpret_cast<PW_DrawItemInfo*>(lp);
  const FE_ToolInfo* t = FE_ToolInfoOf(di->itemId);
  if (!t || !di->dc) return 1;
  const bool checked = di->state & PODS_CHECKED, hot = di->state & PODS_SELECTED;
  int32_t id = 0;
  if (FE_IsRedliningTool(t->id))
    id = (!checked ? kImageDisabled : hot ? kImagePressed : kImageNormal) + t->image;
  else
    id = (checked || hot ? kImagePressed : kImageNormal) + t->image;
  GPort image = ImagePort(id);
  if (!image) return 1;
  Rect from{};
  OSG_GetPortRect(image, &from);
  // The port starts at 0, 0, so its right and bottom are the picture's width and height. Taking
  // the smaller of picture and item keeps the copy inside both.
  const int32_t w = std::min(from.right, di->rect.right - di->rect.left);
  const int32_t ht = std::min(from.bottom, di->rect.bottom - di->rect.top);
  PG_BitBlt(di->dc, di->rect.left, di->rect.top, w, ht, OSG_PortRecord(image)->dc, 0, 0,
            kCopyPixels);
  OSG_DisposePort(image);
  return 1;
}

}  // namespace

// Draws the picture kept in the document's toolbarPort into the view being rendered.
// FE_RenderToolbarImage must have made that picture before; without it, or without a stored
// header, nothing is drawn.
void FE_ToolbarOverView(RenderRecord* rec) {
  if (!rec || !rec->device || !rec->doc) return;
  const WindowRef docWindow = DOC_FindDocumentWindow(rec->doc);
  const EngRequestHeader* stored = GetDocChannelHeader(docWindow);
  GPort image = rec->doc->toolbarPort;
  if (!stored || !image) return;
  // GetToolbarRect may move tools to the overflow in the header it is given, so it works on a copy
  // and the stored header stays as it is.
  EngRequestHeader h = *stored;
  Rect bar{};
  if (!GetToolbarRect(h.client, &h, &bar)) return;
  const Rect place{bar.top - 1, bar.left - 1, bar.bottom + 1, bar.right + 1};
  DeviceImage picture;
  picture.port = image;
  FloatBounds area{};
  // The device places images in world coordinates, so the pixel rectangle, frame included, is
  // converted first.
  MAP_RectToWorldBounds(&area, &place);
  rec->device->image(rec->device, &picture, &area);
}

// ---- the table ----------------------------------------------------------------------

const FE_ToolInfo* FE_Tools(int32_t* count) {
  if (count) *count = kToolCount;
  return kTools;
}

const FE_ToolInfo* FE_ToolInfoOf(int32_t tool) {
  for (const FE_ToolInfo& t : kTools)
    if (t.id == tool) return &t;
  return nullptr;
}

// The redlining button itself is not among these tools: it has to stay usable while redlining is
// off, as it is what turns it on.
bool FE_IsRedliningTool(int32_t tool) {
  switch (tool) {
    case kToolMarker:
    case kToolCircle:
    case kToolRectangle:
    case kToolLine:
    case kToolNote:
    case kToolDelete:
    case kToolExport:
    case kToolImport:
      return true;
    default:
      return false;
  }
}

// The value -1 asks for the mask of all tools; a tool without a table row gives 0, which leaves a
// state word unchanged when or-ed in.
uint32_t ToolStateBit(int32_t tool) {
  if (tool == -1) return kAllTools;
  const FE_ToolInfo* t = FE_ToolInfoOf(tool);
  return t ? t->stateBit : 0;
}

// ---- layout -------------------------------------------------------------------------

bool FE_HasToolbar(const EngRequestHeader& h) {
  // Overflow bits count as well, so a bar whose tools have all moved to the menu still exists,
  // with the more-tools button alone.
  return h.toolOptions != 0 && !(h.toolOptions & kToolOptionsHidden) &&
         (h.shownToolsA != 0 || h.shownToolsB != 0);
}

// Word A uses 16 bar bits and word B seven, hence the masks. With A = 0x100003 and B = 0 there are
// two tools on the bar and one in the overflow, so three buttons. A new tool in word B needs its
// bit added to the mask, or this count falls behind ToolAtPosition.
int32_t CountToolButtons(const EngRequestHeader& h) {
  return Popcount(h.shownToolsA & 0xFFFF) + Popcount(h.shownToolsB & 0x7F) +
         (HasOverflow(h) ? 1 : 0);
}

// Walks the table, whose order is the bar's order, and counts the shown buttons. With A = 0x100003
// and B = 0, position 1 is the hand, 2 is zoom in and 3 the more-tools button; 0 or 4 gives
// kToolNone.
int32_t ToolAtPosition(const EngRequestHeader& h, int32_t index) {
  if (index < 1) return kToolNone;
  int32_t place = 0;
  for (const FE_ToolInfo& t : kTools) {
    const bool shown = t.id == kToolMore ? HasOverflow(h) : OnBar(h, t);
    if (shown && ++place == index) return t.id;
  }
  return kToolNone;
}

// The inverse of ToolAtPosition, using the same test for what is shown. 0 means the tool has no
// button on the bar, also when it sits in the overflow.
int32_t ButtonIndexOfTool(const EngRequestHeader& h, int32_t tool) {
  int32_t place = 0;
  for (const FE_ToolInfo& t : kTools) {
    const bool shown = t.id == kToolMore ? HasOverflow(h) : OnBar(h, t);
    if (!shown) continue;
    ++place;
    if (t.id == tool) return place;
  }
  return 0;
}

// Computes the bar's rectangle without its frame, and on the way fits the bar to the client width
// by changing the header's shown words. Tools are moved to the overflow here and not moved back,
// so a caller that wants the full bar again after a widening must restore the words itself. On
// false `out` is left untouched.
bool GetToolbarRect(const Rect& client, EngRequestHeader* h, Rect* out) {
  if (!FE_HasToolbar(*h)) return false;
  const int32_t width = client.right - client.left;
  // An empty client rectangle skips the fitting; its width of zero or less would otherwise push
  // the tools into the overflow.
  const bool empty = client.right <= client.left || client.bottom <= client.top;
  int32_t n = CountToolButtons(*h);
  // The first move into an empty overflow does not shorten the bar, as the more-tools button takes
  // the freed place. Five tools with room for four become four plus that button, still five, then
  // three plus it, which fits. The loop stops at one button even if that is too wide.
  while (!empty && n >= 2 && n * kToolButtonWidth > width) {
    bool moved = false;
    for (int32_t id : kFitOrder) {
      // Each id in kFitOrder must have a row in kTools, as the result is dereferenced without a
      // test.
      const FE_ToolInfo& t = *FE_ToolInfoOf(id);
      if (!OnBar(*h, t)) continue;
      uint32_t& word = ShownWord(h, t);
      // The bar bit is cleared and its overflow twin set in one step, so a tool is not in both
      // places.
      word = (word & ~t.shownBit) | (t.shownBit << 16);
      moved = true;
      break;
    }
    // With no tool left to move the count cannot fall any more, and the loop would not end.
    if (!moved) break;
    n = CountToolButtons(*h);
  }
  const int32_t barWidth = n * kToolButtonWidth;
  Rect r{};
  r.left = (h->toolOptions & kToolOptionsRight) ? client.right - 2 - barWidth : client.left + 2;
  r.right = r.left + barWidth;
  // Both placements fix the bottom edge and derive the top from the button height. In a client
  // area ending at 400 a bottom bar ends at 398 and its frame at 399.
  r.bottom = (h->toolOptions & kToolOptionsTop) ? client.top + 20 : client.bottom - 2;
  r.top = r.bottom - kToolButtonHeight;
  *out = r;
  return true;
}

// The bar is laid out first because that may send this very tool to the overflow; its index is
// then 0 and the result false.
bool GetToolButtonRect(EngRequestHeader* h, int32_t tool, const Rect& client, Rect* out) {
  Rect bar{};
  if (!GetToolbarRect(client, h, &bar)) return false;
  const int32_t index = ButtonIndexOfTool(*h, tool);
  if (index == 0) return false;
  *out = ButtonAt(Point{bar.left, bar.top}, index);
  return true;
}

// The caller owns the returned region, which is null if it could not be made. Without a bar, or if
// the second region cannot be made, it is the whole client rectangle.
GRegion GetViewRegionWithoutToolbar(EngRequestHeader* h, const Rect& client) {
  GRegion whole = OSG_NewRectRgn(&client);
  Rect bar{};
  if (!whole || !GetToolbarRect(client, h, &bar)) return whole;
  const Rect framed{bar.top - 1, bar.left - 1, bar.bottom + 1, bar.right + 1};
  if (GRegion cut = OSG_NewRectRgn(&framed)) {
    OSG_DiffRgn(whole, cut, whole);
    OSG_DisposeRgn(cut);
  }
  return whole;
}

// Right and bottom edges are exclusive and the frame does not count as a button. The division
// gives a place from 0, hence the added 1 for ToolAtPosition.
int32_t ToolAtPoint(EngRequestHeader* h, Point p, const Rect& client) {
  Rect bar{};
  if (!GetToolbarRect(client, h, &bar)) return kToolNone;
  if (p.y < bar.top || p.y >= bar.bottom || p.x < bar.left || p.x >= bar.right) return kToolNone;
  return ToolAtPosition(*h, (p.x - bar.left) / kToolButtonWidth + 1);
}

// ---- pictures ------------------------------------------------------------------------

int LoadToolImage(int32_t tool, uint32_t state, bool pressed, const OSImage** out) {
  *out = nullptr;
  const int32_t id = ImageId(tool, state, pressed);
  return id ? OS_LoadIconResource(out, id) : kErrResource;
}

void DrawToolButton(EngRequestHeader* h, uint32_t state, int32_t tool, bool pressed,
                    const Rect& client) {
  Rect r{};
  if (GetToolButtonRect(h, tool, client, &r)) PaintPicture(ImageId(tool, state, pressed), r);
}

void DrawToolbar(EngRequestHeader* h, uint32_t state, const Rect& client) {
  Rect bar{};
  if (GetToolbarRect(client, h, &bar)) DrawBarAt(*h, state, Point{bar.left, bar.top});
}

// Redraws the first pressed tool in table order and stops there; a pressed tool that sits in the
// overflow is passed over.
void ReleaseToolButton(EngRequestHeader* h, uint32_t state, const Rect& client) {
  for (const FE_ToolInfo& t : kTools)
    if (t.id != kToolMore && (state & t.stateBit) && OnBar(*h, t)) {
      DrawToolButton(h, state, t.id, false, client);
      return;
    }
}

// The control window is tested before the document is looked up, so a header lacking both reports
// kNoControlWindow.
int FE_RenderToolbarImage(EngRequestHeader* h, uint32_t state) {
  if (h->controlWindow == 0) return kNoControlWindow;
  return FE_RenderToolbarImage(h, HeaderDocument(*h), state);
}

int FE_RenderToolbarImage(EngRequestHeader* h, DocumentRecord* doc, uint32_t state) {
  if (h->controlWindow == 0) return kNoControlWindow;
  if (!doc) return kErrBadHandle;
  Rect bar{};
  // With no bar to show the old picture is dropped too, so that FE_ToolbarOverView stops drawing
  // it. This counts as success.
  if (!GetToolbarRect(h->client, h, &bar)) {
    if (doc->toolbarPort) OSG_DisposePort(doc->toolbarPort);
    doc->toolbarPort = nullptr;
    return kNoErr;
  }
  // Two pixels more each way make room for the frame. The port is kept while this size stays the
  // same and made anew when the number of buttons changes.
  const Rect size{0, 0, bar.bottom - bar.top + 2, bar.right - bar.left + 2};
  Rect have{};
  if (doc->toolbarPort) OSG_GetPortRect(doc->toolbarPort, &have);
  if (doc->toolbarPort && (have.right != size.right || have.bottom != size.bottom)) {
    OSG_DisposePort(doc->toolbarPort);
    doc->toolbarPort = nullptr;
  }
  if (!doc->toolbarPort) {
    const int status = OSG_NewOffscreenPort(&doc->toolbarPort, &size, 50);
    if (status != kNoErr) {
      doc->toolbarPort = nullptr;
      return status;
    }
  }
  OSG_SetPort(doc->toolbarPort);
  // Origin 1, 1 puts the frame's top-left corner at 0, 0 of the port.
  DrawBarAt(*h, state, Point{1, 1});
  OSG_RestorePort(doc->toolbarPort);
  return kNoErr;
}

int UpdateToolbarImage(EngRequestHeader* h) { return FE_RenderToolbarImage(h, h->stateWord); }
int UpdateToolbarImage(EngRequestHeader* h, DocumentRecord* doc) { return FE_RenderToolbarImage(h, doc, h->stateWord); }

void CopyToolbarImage(const Rect& client, EngRequestHeader* h, GPort destination) {
  CopyToolbarImage(client, h, HeaderDocument(*h), destination);
}

void CopyToolbarImage(const Rect& client, EngRequestHeader* h, DocumentRecord* doc, GPort destination) {
  Rect bar{};
  if (!doc || !doc->toolbarPort || !destination || !GetToolbarRect(client, h, &bar)) return;
  Rect from{};
  OSG_GetPortRect(doc->toolbarPort, &from);
  // The target takes its size from the stored picture, not from the bar just laid out, so the copy
  // is not stretched if the two differ.
  const Rect to{bar.top - 1, bar.left - 1, bar.top - 1 + from.bottom, bar.left - 1 + from.right};
  OSG_CopyBits(&from, destination, doc->toolbarPort, &to, 0);
}


// ---- presses and clicks --------------------------------------------------------------

uint32_t FE_ToolClickResult(EngRequestHeader* h, int32_t tool, uint32_t state) {
  // Keeps nothing but the redlining flag of the old state, so choosing a tool releases the one
  // chosen before: with the hand down (0x1), a click on zoom in leaves 0x2 and the flag.
  const uint32_t r = state & kToolWordRedlining;
  const uint32_t bit = ToolStateBit(tool);
  switch (tool) {
    case kToolRedlining: {
      // The toggle runs on a copy carrying the caller's state. The shown words, which it may
      // change, are copied back, while the header's own stateWord stays and the new state is
      // returned.
      EngRequestHeader copy = *h;
      copy.stateWord = state;
      const uint32_t result = ToggleRedliningTools(&copy, true);
      h->shownToolsA = copy.shownToolsA;
      h->shownToolsB = copy.shownToolsB;
      return result;
    }
    case kToolMarker:
    case kToolNote:
    case kToolDelete:
    case kToolCircle:
    case kToolRectangle:
    case kToolLine:
    case kToolExport:
    case kToolImport:
      // With redlining off a click on one of its tools changes nothing.
      return RedliningOn(state) ? r | bit : state;
    case kToolMore:
    case kToolNone:
      return state;
    default:
      return r | bit;
  }
}

int32_t TrackToolPress(int32_t tool, EngRequestHeader* h, uint32_t control, uint32_t state,
                       const Rect& client) {
  Point p{};
  if (tool == kToolMore) {
    // The control shows its own menu of the overflow tools.
    OS_GetMousePos(&p, control);
    // The position is packed with y in the high 16 bits and x in the low 16: x 300, y 200 becomes
    // 0x00C8012C.
    FE_NotifyControl(h->docWindow, EngNotifyToolPopup,
                     static_cast<int32_t>((static_cast<uint32_t>(p.y) << 16) | (p.x & 0xFFFF)));
    DrawToolButton(h, state, tool, false, client);
    UpdateToolbarImage(h);
    return tool;
  }
  // The whole client rectangle counts as inside, not just the button.
  const auto inside = [&](Point q) {
    return q.x >= client.left && q.x < client.right && q.y >= client.top && q.y < client.bottom;
  };
  // Starting at -1, neither state, forces a draw on the first pass; after that the button is
  // redrawn when the pointer crosses the edge.
  int shown = -1;  // 1 pressed, 0 released
  bool held = true;
  while (held) {
    // The position of the last poll, the one that ends the loop, is still handled below, so the
    // final test uses the point of release.
    held = FE_PollDrag(control, FE_Button::kLeft, &p);
    const int want = inside(p) ? 1 : 0;
    if (want != shown) {
      DrawToolButton(h, state, tool, want == 1, client);
      shown = want;
    }
  }
  return inside(p) ? tool : kToolNone;
}

// Returns the highlight flag as it was before the call, so that the caller can leave a highlight
// on that was already on. Without a document it does nothing and gives 0.
uint32_t ShowHotspotsWhilePressed(EngRequestHeader* h, bool on) {
  DocumentRecord* doc = HeaderDocument(*h);
  if (!doc) return 0;
  uint8_t& word = doc->prefs.window.hotspotDisplay;
  const uint32_t previous = word & kDisplayHighlight;
  if (on) {
    word |= kDisplayHighlight;
    RedrawDocView(*h);
  } else {
    word &= ~kDisplayHighlight;
    PostDocRedraw(h->docWindow, FE_ResolveDocument(h->docWindow), true);
  }
  return previous;
}

// Returns 0 for a point off the bar, otherwise the state word after the click, which equals the
// old one when the press was abandoned or a menu was asked for.
uint32_t ClickToolbar(EngRequestHeader* h, uint32_t control, uint32_t state, Point point,
                      const Rect& client) {
  const int32_t tool = ToolAtPoint(h, point, client);
  if (tool == kToolNone) return 0;
  if (tool == kToolShowHotspots) {
    // Shown only while the button is held.
    const uint32_t previous = ShowHotspotsWhilePressed(h, true);
    Point p{};
    while (FE_PollDrag(control, FE_Button::kLeft, &p)) {
    }
    if (previous == 0) ShowHotspotsWhilePressed(h, false);
    return state;
  }
  const int32_t clicked = TrackToolPress(tool, h, control, state, client);
  if (clicked == kToolNone || clicked == kToolMore) return state;
  return FE_ToolClickResult(h, clicked, state);
}

// The counterpart of ClickToolbar for a bar that is part of the view's picture: instead of
// painting a single button, each change renders the bar's picture again and then the view. The
// header's stateWord is not written; the new state is the return value.
uint32_t ClickViewToolbar(DocumentRecord* doc, EngRequestHeader* h, Point point) {
  const Rect client = h->client;
  const uint32_t state = h->stateWord;
  const int32_t tool = ToolAtPoint(h, point, client);
  if (tool == kToolNone) return 0;
  const uint32_t view = doc ? doc->viewWindow : 0;
  // Shows the bar with the button pressed or released, and the view under it.
  auto show = [&](bool pressed) {
    // The pressed look comes from a changed copy of the state word, so the state returned later is
    // not affected by it.
    const uint32_t word = pressed ? state | ToolStateBit(tool) : state & ~ToolStateBit(tool);
    FE_RenderToolbarImage(h, doc, word);
    RenderViewWindow(*h, doc, nullptr);
  };
  if (tool == kToolShowHotspots) {
    show(true);
    const uint32_t previous = ShowHotspotsWhilePressed(h, true);
    Point p{};
    while (FE_PollDrag(view, FE_Button::kLeft, &p)) {
    }
    // The highlight is taken off again unless it was on before the press.
    if (previous == 0) ShowHotspotsWhilePressed(h, false);
    show(false);
    return state;
  }
  int32_t clicked = kToolNone;
  if (tool == kToolMore) {
    clicked = ChooseOverflowTool(h);
  } else {
    const auto inside = [&](Point q) {
      return q.x >= client.left && q.x < client.right && q.y >= client.top && q.y < client.bottom;
    };
    int shown = -1;
    Point p{};
    bool held = true;
    while (held) {
      held = FE_PollDrag(view, FE_Button::kLeft, &p);
      const int want = inside(p) ? 1 : 0;
      if (want != shown) {
        show(want == 1);
        shown = want;
      }
    }
    if (inside(p)) clicked = tool;
  }
  if (clicked == kToolNone) return state;
  return FE_ToolClickResult(h, clicked, state);
}

// ---- the overflow menu ------------------------------------------------------------------

PW_Menu BuildOverflowMenu(const EngRequestHeader& h) {
  // The caller destroys the returned menu; 0 means there was nothing to list or no menu could be
  // made.
  if (!HasOverflow(h)) return 0;
  const PW_Menu menu = PW_CreatePopupMenu();
  if (!menu) return 0;
  const uint32_t state = h.stateWord;
  for (const FE_ToolInfo& t : kTools) {
    if (!InOverflow(h, t)) continue;
    bool checked = false;
    // The hand and the zoom tools are checked by their own state bit. For redlining tools the
    // check mark instead says that redlining is on, which MenuItemProc relies on to choose between
    // the normal and the disabled face.
    if (t.id == kToolHand || t.id == kToolZoomIn || t.id == kToolZoomOut)
      checked = state & t.stateBit;
    else if (t.id == kToolRedlining || FE_IsRedliningTool(t.id))
      checked = RedliningOn(state);
    PW_MenuItem item{PMFT_OWNERDRAW, checked ? PMFS_CHECKED : PMFS_ENABLED,
                     static_cast<uint32_t>(t.id), static_cast<uintptr_t>(t.id), nullptr};
    PW_InsertMenuItem(menu, -1, &item);
  }
  return menu;
}

int32_t TrackOverflowMenu(const EngRequestHeader& h, PW_Menu menu) {
  if (!menu) return 0;
  DocumentRecord* doc = HeaderDocument(h);
  // The owner receives the measure and draw messages of the items, so it must be a window that
  // passes them to FE_OverflowMenuItem.
  const uint32_t owner = doc && doc->viewWindow ? doc->viewWindow : h.docWindow;
  Point at{};
  OS_GetMousePos(&at, 0);
  int32_t height = 0;
  for (int32_t i = 0, n = PW_GetMenuItemCount(menu); i < n; ++i) height += kMenuItemHeight;
  height += 2 * kPWMenuFrame;
  const Rect screen = PW_GetScreenRect();
  // Kept on the screen, aligned by its bottom edge unless the bar is at the
  // top.
  at.y = std::max(at.y, screen.top - 6);
  at.y = std::min(at.y, screen.bottom - 6 - height);
  // For a bottom bar the menu opens upwards: with a menu 100 high and the pointer at 500 on a
  // screen from 0 to 1080, it runs from 400 to 500. A top bar keeps it at 500, opening downwards.
  if (!(h.toolOptions & kToolOptionsTop)) at.y = std::max(screen.top, at.y - height);
  int32_t chosen = 0;
  {
    FE_BusyScope busy;
    // Bringing the owner to the front before tracking, and posting an empty message after it, is
    // the usual Win32 practice that lets a popup menu close on a click elsewhere.
    PW_SetForegroundWindow(owner);
    chosen = static_cast<int32_t>(
        PW_TrackPopupMenu(menu, PTPM_RETURNCMD | PTPM_NONOTIFY, at.x, at.y, owner));
  }
  PW_PostMessage(owner, PWM_NULL, 0, 0);
  return chosen;
}

int32_t ChooseOverflowTool(EngRequestHeader* h) {
  const PW_Menu menu = BuildOverflowMenu(*h);
  if (!menu) return 0;
  const int32_t chosen = TrackOverflowMenu(*h, menu);
  PW_DestroyMenu(menu);
  // The redlining items stay selectable while redlining is off and are merely drawn disabled, so a
  // choice of one is turned into no choice here.
  if (FE_IsRedliningTool(chosen) && !RedliningOn(h->stateWord)) return 0;
  return chosen;
}

intptr_t FE_OverflowMenuItem(uint32_t message, intptr_t lParam) {
  return MenuItemProc(message, lParam);
}
