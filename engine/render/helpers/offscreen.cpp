// offscreen.cpp: the two cached off-screen ports of the passes and zoom
// doubling around supersampled drawing.
#include "engine/render/helpers/renderhelpers.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

GPort gCache[2] = {nullptr, nullptr};  // 1x, 2x
RND_OffscreenMaker gMaker = nullptr;

int MakePort(GPort* out, const Rect* bounds) {
  return gMaker ? gMaker(out, bounds, 50) : OSG_NewOffscreenPort(out, bounds, 50);
}

// For which 1, a 300 by 200 Rect needs 600 by 400: a cached 600 by 300 port is replaced, an 800 by
// 400 one reused with its old picture, since only a new port is erased.
GPort GetCache(int which, const Rect* r) {
  int32_t factor = which == 1 ? 2 : 1;
  int32_t w = (r->right - r->left) * factor, h = (r->bottom - r->top) * factor;
  if (w <= 0 || h <= 0) return nullptr;
  if (gCache[which]) {
    Rect have{};
    OSG_GetPortRect(gCache[which], &have);
    if (have.right - have.left < w || have.bottom - have.top < h) {
      OSG_DisposePort(gCache[which]);
      gCache[which] = nullptr;
    }
  }
  if (gCache[which]) return gCache[which];
  // Rect lists top, left, bottom, right, so the height comes before the width.
  Rect bounds{0, 0, h, w};
  GPort port = nullptr;
  if (MakePort(&port, &bounds) != 0 || !port) {
    if (!gCache[1 - which]) return nullptr;
    // An earlier call for the other size may have returned this port; that pointer must not be
    // used afterwards.
    OSG_DisposePort(gCache[1 - which]);
    gCache[1 - which] = nullptr;
    port = nullptr;
    if (MakePort(&port, &bounds) != 0 || !port) return nullptr;
  }
  OSG_SetPort(port);
  OSG_PenNormal();
  OSG_SetBackColor(255, 255, 255);
  OSG_EraseRect(&bounds);
  OSG_RestorePort(port);
  gCache[which] = port;
  return port;
}

}  // namespace

GPort GetOffscreenCache1x(const Rect* r) { return GetCache(0, r); }
GPort GetOffscreenCache2x(const Rect* r) { return GetCache(1, r); }

void RND_DisposeOffscreenCaches() {
  for (GPort& p : gCache) {
    if (p) OSG_DisposePort(p);
    p = nullptr;
  }
}

GPort RND_PeekOffscreenCache(bool twice) { return gCache[twice ? 1 : 0]; }

GPort RND_TakeOffscreenCache(bool twice, const Rect* r) {
  const int which = twice ? 1 : 0;
  GPort port = GetCache(which, r);
  // Emptying the slot hands ownership to the caller: later getters cannot dispose of this port.
  gCache[which] = nullptr;
  return port;
}

void RND_GiveBackOffscreenCache(bool twice, GPort port) {
  if (!port) return;
  GPort& slot = gCache[twice ? 1 : 0];
  // A getter may have filled the slot meanwhile; its port stays and the returned one is freed.
  if (slot)
    OSG_DisposePort(port);
  else
    slot = port;
}

void RND_SetOffscreenMaker(RND_OffscreenMaker maker) { gMaker = maker; }

void DoubleViewZoom(DocumentRecord* doc) {
  if (doc) doc->prefs.window.zoom *= 2;
  WorldMapState m = MAP_GetState();
  MAP_SetWorldToDevice(m.originX, m.originY, m.scale * 2);
  // The flag is one bit, not a count, so pairs must not nest: an inner restore would clear it
  // while the scale is still doubled.
  DrawModeFlags |= kDrawZoomDoubled;
}

void RestoreViewZoom(DocumentRecord* doc) {
  DrawModeFlags &= ~kDrawZoomDoubled;
  if (doc) doc->prefs.window.zoom *= 0.5f;
  WorldMapState m = MAP_GetState();
  MAP_SetWorldToDevice(m.originX, m.originY, m.scale * 0.5);
}
