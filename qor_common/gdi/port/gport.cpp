// gport.cpp: port records, their constructors and destructors, the
// current-port stacks, the saved device-context state and the attributes.
#include "qor_common/gdi/port/gport.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qor_common/gdi/port/gportdraw.h"

namespace {

// Keeps a record for each drawing port behind a handle and tracks which port is current; the
// attribute calls act on that current port. A constructor makes a record, gives it a device
// context and sets its starting attributes, and the matching disposal call takes the port out of
// the stacks before it frees anything. Each set of a port must be paired with one restore, because
// every record carries its own stack of the ports to go back to. Pens and foreground brushes are
// not rebuilt here: setters store the new value in the record and clear the valid flags.
GPort gCurrent = nullptr;
// Above zero, pen width and foreground colour are also passed on to the GL hooks.
int16_t gGLLevel = 0;
bool gGLEnabled = true;
OSG_GLHooks gHooks{};
OSG_ShapePainters gShapePainters{};
OSG_MetafileMaker gMetafileMaker{};
OSG_WindowPortProc gWindowPortProc = nullptr;
OSG_WindowFontProc gWindowFontProc = nullptr;
OSG_SharedFontProc gSharedFontProc = nullptr;
// Every port alive, so that a disposed port can be taken out of the others'
// stacks.
std::vector<GPort> gLive;

GPortRecord* Rec(GPort port) { return OSG_PortRecord(port); }

// Fonts for which this is true are never deleted by a port: the stock system font and any font the
// installed callback claims.
bool IsSharedFont(PG_Object* font) {
  return font == PG_GetStockObject(PG_STOCK_SYSTEM_FONT) || (gSharedFontProc && gSharedFontProc(font));
}

// The new handle goes to the end of gLive. Constructors that fail later count on that and undo it
// with pop_back.
int NewRecord(GPort* out) {
  *out = nullptr;
  GPort h = nullptr;
  int err = SL_NewClearHandle(sizeof(GPortRecord), &h);
  if (err) return err;
  if (!h) return kErrMemory;
  gLive.push_back(h);
  *out = h;
  return kNoErr;
}

// Older entries beyond the three in the record.
int32_t OlderCount(GPortRecord* r) {
  // The count is not stored anywhere; it follows from the byte size of the handle, so that handle
  // must hold nothing but whole entries.
  return r->olderPorts ? SL_GetHandleSize(r->olderPorts) / static_cast<int32_t>(sizeof(GPortStackEntry)) : 0;
}

// Frees slot 0 for a new entry. With slots A, B, C and older entries D, E (E the newest), C is
// appended after E and the slots become A, A, B; the caller then overwrites slot 0.
void PushDown(GPortRecord* r) {
  // An entry with neither a port nor a nesting level is empty and is not stored. The handle is
  // only created once a fourth entry is needed.
  if (r->previousPorts[2] || r->nestingLevels[2]) {
    GPortStackEntry e{r->previousPorts[2], r->nestingLevels[2]};
    if (!r->olderPorts) SL_NewHandle(0, &r->olderPorts, false);
    if (r->olderPorts) SL_AppendToHandle(r->olderPorts, &e, sizeof e);
  }
  r->previousPorts[2] = r->previousPorts[1];
  r->nestingLevels[2] = r->nestingLevels[1];
  r->previousPorts[1] = r->previousPorts[0];
  r->nestingLevels[1] = r->nestingLevels[0];
}

// Exact reverse of PushDown: slots 1 and 2 move up, and the last older entry, which is the newest
// one, refills slot 2. The handle then shrinks by one entry so that its size stays the true count.
void PopUp(GPortRecord* r) {
  r->previousPorts[0] = r->previousPorts[1];
  r->nestingLevels[0] = r->nestingLevels[1];
  r->previousPorts[1] = r->previousPorts[2];
  r->nestingLevels[1] = r->nestingLevels[2];
  r->previousPorts[2] = nullptr;
  r->nestingLevels[2] = 0;
  int32_t n = OlderCount(r);
  if (n > 0) {
    auto* entries = static_cast<GPortStackEntry*>(SL_HandleData(r->olderPorts));
    r->previousPorts[2] = entries[n - 1].port;
    r->nestingLevels[2] = entries[n - 1].nesting;
    SL_SetHandleSize(r->olderPorts, (n - 1) * static_cast<int32_t>(sizeof(GPortStackEntry)));
  }
}

// Replaces every entry naming gone in r's stack by the port that gone
// would have restored to, so that r's restores skip it and keep the chain.
void RemoveFromStack(GPortRecord* r, GPort gone, GPort replacement) {
  // Only the port is replaced. The nesting level beside it counts repeated sets of r itself, so it
  // stays valid.
  for (int i = 0; i < 3; ++i)
    if (r->previousPorts[i] == gone) r->previousPorts[i] = replacement;
  int32_t n = OlderCount(r);
  auto* older = r->olderPorts ? static_cast<GPortStackEntry*>(SL_HandleData(r->olderPorts)) : nullptr;
  for (int32_t i = 0; i < n; ++i)
    if (older[i].port == gone) older[i].port = replacement;
}

// Takes the port out of the current chain and every stack before it goes.
void Unlink(GPort port) {
  // Nesting levels are ignored here, since the port is going away however often it was set. The
  // loop repeats because the popped entry may name the same port again.
  while (gCurrent == port) {
    GPortRecord* r = Rec(port);
    gCurrent = r->previousPorts[0];
    PopUp(r);
  }
  // Read after the loop, when slot 0 holds what the port would still restore to. If B was set over
  // A and C over B, disposing of B makes C restore to A.
  GPort replacement = Rec(port)->previousPorts[0];
  for (GPort p : gLive)
    if (p != port) RemoveFromStack(Rec(p), port, replacement);
  gLive.erase(std::remove(gLive.begin(), gLive.end(), port), gLive.end());
}

// Does not touch gLive or gCurrent, so the caller must have unlinked the port or popped it from
// gLive first; otherwise a dead handle stays listed there.
void FreeRecord(GPort port) {
  GPortRecord* r = Rec(port);
  if (r && r->olderPorts) SL_DisposeHandle(r->olderPorts);
  SL_DisposeHandle(port);
}

// Deletes an object the port owns; when it is still selected into dc, a
// stock object of its kind takes its place first.
void DeleteOwned(PG_DC* dc, PG_Object* o) {
  // Stock objects belong to the system and are left alone, so callers may pass whatever the record
  // holds, including null.
  if (!o || o->stock) return;
  if (dc && PG_GetCurrentObject(dc, static_cast<PG_ObjectKind>(o->kind)) == o) {
    if (o->kind == PG_ObjPen) PG_SelectObject(dc, PG_GetStockObject(PG_STOCK_NULL_PEN));
    if (o->kind == PG_ObjBrush) PG_SelectObject(dc, PG_GetStockObject(PG_STOCK_NULL_BRUSH));
    if (o->kind == PG_ObjFont) PG_SelectObject(dc, PG_GetStockObject(PG_STOCK_SYSTEM_FONT));
  }
  PG_DeleteObject(o);
}

}  // namespace

// Every entry point gets its record through this check. A null handle, or one whose live size is
// too small for a record, gives null, which callers turn into an error or a do-nothing return.
GPortRecord* OSG_PortRecord(GPort port) {
  if (!port || SL_LiveHandleSize(port) < static_cast<int32_t>(sizeof(GPortRecord))) return nullptr;
  return static_cast<GPortRecord*>(SL_HandleData(port));
}

GPort OSG_GetCurrentPort() { return gCurrent; }

int16_t OSG_GetGLDrawingLevel() { return gGLLevel; }
void OSG_SetGLDrawingLevel(int16_t level) { gGLLevel = level; }
int16_t OSG_AddGLDrawingLevel(int16_t delta) {
  gGLLevel = static_cast<int16_t>(gGLLevel + delta);
  return gGLLevel;
}
// Returns the level from before the call, so the caller can hand it back to OSG_SetGLDrawingLevel
// afterwards. Levels of zero or below are left as they are.
int16_t OGL_SuspendDrawing() {
  int16_t level = gGLLevel;
  if (level > 0) gGLLevel = 0;
  return level;
}
bool OSG_GetGLEnabled() { return gGLEnabled; }
void OSG_SetGLEnabled(bool enabled) { gGLEnabled = enabled; }
// The table is copied, so the caller's struct need not outlive the call. Null clears all the
// hooks, and each use tests its hook before calling it.
void OSG_SetGLHooks(const OSG_GLHooks* hooks) { gHooks = hooks ? *hooks : OSG_GLHooks{}; }
const OSG_GLHooks* OSG_GetGLHooks() { return &gHooks; }
void OSG_SetShapePainters(const OSG_ShapePainters* painters) {
  gShapePainters = painters ? *painters : OSG_ShapePainters{};
}
const OSG_ShapePainters* OSG_GetShapePainters() { return &gShapePainters; }
void OSG_SetMetafileMaker(const OSG_MetafileMaker* maker) {
  gMetafileMaker = maker ? *maker : OSG_MetafileMaker{};
}
void OSG_SetWindowPortProc(OSG_WindowPortProc proc) { gWindowPortProc = proc; }
// Window 0 gives null without asking the callback, as does having no callback installed.
GPort OSG_GetWindowPort(uint32_t window) {
  return window && gWindowPortProc ? gWindowPortProc(window) : nullptr;
}
void OSG_SetWindowFontProc(OSG_WindowFontProc proc) { gWindowFontProc = proc; }
void OSG_SetSharedFontProc(OSG_SharedFontProc proc) { gSharedFontProc = proc; }
int32_t OSG_CountPorts() { return static_cast<int32_t>(gLive.size()); }

// Only the low byte of each component counts: 300 becomes 44. A null pointer gives 0, which is
// black.
PG_Color OSG_PortRGBToColor(const PortRGB* rgb) {
  return rgb ? PG_RGB(rgb->red & 0xFF, rgb->green & 0xFF, rgb->blue & 0xFF) : 0;
}

// ---- device-context state -----------------------------------------------------------

void OSG_SaveDCState(GPort port) {
  // Must run before the port changes the context, because OSG_RestoreDCState puts back exactly
  // what is read here.
  GPortRecord* r = Rec(port);
  if (!r || !r->dc) return;
  PG_DC* dc = r->dc;
  r->savedTextAlign = static_cast<int32_t>(PG_GetTextAlign(dc));
  r->savedWindowOrigin = PG_GetWindowOrg(dc);
  r->savedROP2 = PG_GetROP2(dc);
  r->savedPosition = PG_GetCurrentPosition(dc);
  r->savedTextColor = PG_GetTextColor(dc);
  r->savedBackColor = PG_GetBkColor(dc);
  // Selecting an object returns the one it replaces, which is how the current pen, brush and font
  // are learned. The null pen and null brush stay selected afterwards; only the font is put back.
  r->savedPen = PG_SelectObject(dc, PG_GetStockObject(PG_STOCK_NULL_PEN));
  r->savedBrush = PG_SelectObject(dc, PG_GetStockObject(PG_STOCK_NULL_BRUSH));
  r->savedFont = PG_SelectObject(dc, PG_GetStockObject(PG_STOCK_SYSTEM_FONT));
  if (r->savedFont) PG_SelectObject(dc, r->savedFont);
}

void OSG_RestoreDCState(GPort port) {
  GPortRecord* r = Rec(port);
  if (!r || !r->dc) return;
  PG_DC* dc = r->dc;
  // -1 marks an alignment that could not be read and 0 a raster operation that could not, so
  // neither is written back.
  if (r->savedTextAlign != -1) PG_SetTextAlign(dc, static_cast<uint32_t>(r->savedTextAlign));
  PG_SetWindowOrg(dc, r->savedWindowOrigin.x, r->savedWindowOrigin.y, nullptr);
  if (r->savedROP2 != 0) PG_SetROP2(dc, r->savedROP2);
  PG_MoveTo(dc, r->savedPosition.x, r->savedPosition.y, nullptr);
  PG_SetTextColor(dc, r->savedTextColor);
  PG_SetBkColor(dc, r->savedBackColor);
  PG_Object* pen = r->savedPen ? r->savedPen : PG_GetStockObject(PG_STOCK_BLACK_PEN);
  PG_Object* out = PG_SelectObject(dc, pen);
  // The pen that comes out is deleted unless it is the saved one or the port's null pen, which
  // OSG_DeletePortObjects handles. When it is the port's own pen, the record's pointer is cleared
  // as well, so that it is not deleted a second time.
  if (out && out != r->savedPen && out != PG_Obj(r->nullPen)) {
    if (out == PG_Obj(r->pen)) r->pen = nullptr;
    PG_DeleteObject(out);
  }
  r->penValid = 0;
  if (r->savedBrush) {
    // Brushes the record still names are only deselected here; OSG_DeletePortObjects deletes them
    // afterwards. Pattern brushes are not deleted in either place.
    PG_Object* b = PG_SelectObject(dc, r->savedBrush);
    if (b && b != r->savedBrush && !OSG_IsPatternBrush(b) && b != PG_Obj(r->fillBrush) &&
        b != PG_Obj(r->backBrush) && b != PG_Obj(r->nullBrush))
      PG_DeleteObject(b);
  }
  PG_Object* f = PG_SelectObject(dc, r->savedFont ? r->savedFont : PG_GetStockObject(PG_STOCK_SYSTEM_FONT));
  // Only fonts the port made itself are deleted; a font found in the
  // context may be shared with the font layer.
  if (f && f != r->savedFont && f == r->font && !IsSharedFont(f)) {
    PG_DeleteObject(f);
    r->font = nullptr;
  }
}

// Runs while the context still exists, because DeleteOwned may have to select a stock object into
// it. Objects that equal the saved ones were in the context before the port and are not deleted.
// Each pointer is cleared, so a second call finds nothing to delete.
void OSG_DeletePortObjects(GPort port) {
  GPortRecord* r = Rec(port);
  if (!r) return;
  PG_DC* dc = r->dc;
  if (PG_Obj(r->nullPen) != r->savedPen) DeleteOwned(dc, PG_Obj(r->nullPen));
  r->nullPen = nullptr;
  if (r->pen && PG_Obj(r->pen) != r->savedPen) DeleteOwned(dc, PG_Obj(r->pen));
  r->pen = nullptr;
  if (PG_Obj(r->fillBrush) != r->savedBrush && !OSG_IsPatternBrush(PG_Obj(r->fillBrush)))
    DeleteOwned(dc, PG_Obj(r->fillBrush));
  r->fillBrush = nullptr;
  if (PG_Obj(r->backBrush) != r->savedBrush) DeleteOwned(dc, PG_Obj(r->backBrush));
  r->backBrush = nullptr;
  if (PG_Obj(r->nullBrush) != r->savedBrush) DeleteOwned(dc, PG_Obj(r->nullBrush));
  r->nullBrush = nullptr;
  if (r->font && r->font != r->savedFont && !IsSharedFont(r->font)) DeleteOwned(dc, r->font);
  r->font = nullptr;
  r->penValid = r->fillBrushValid = 0;
}

void OSG_InitPortState(GPort port, PG_DC* dc) {
  GPortRecord* r = Rec(port);
  if (!r || !dc) return;
  // OSG_ClipRect and OSG_PenMode take no port argument and work on the current one, so the port is
  // made current for the length of this setup. OSG_RestorePort at the end brings back the earlier
  // port.
  OSG_SetPort(port);
  OSG_ClipRect(&kWideOpenRect);
  OSG_PenMode(kPenModeCopy);
  r->penWidth = 1;
  r->lineCap = kPenCapFlat;
  r->lineJoin = kPenJoinMiter;
  r->foreColor = {0, 0, 0};
  PG_Color bk = PG_GetBkColor(dc);
  r->backColor = {static_cast<int16_t>(PG_Red(bk)), static_cast<int16_t>(PG_Green(bk)),
                  static_cast<int16_t>(PG_Blue(bk))};
  // Objects already in the record are kept, so running this again does not lose a brush or pen
  // that is still owned.
  if (!r->backBrush) r->backBrush = PG_CreateSolidBrush(bk);
  if (!r->nullPen) r->nullPen = PG_CreatePen(PG_PS_NULL, 1, 0);
  if (!r->nullBrush) r->nullBrush = PG_CreateNullBrush();
  r->patternKind = kPenPatSolid;
  r->penVisible = 1;
  r->penValid = r->fillBrushValid = 0;
  // With these flags text sits on its baseline and each text call starts from, and advances, the
  // context's current position. That is why pen moves must reach the context as well as the
  // record.
  PG_SetTextAlign(dc, PG_TA_BASELINE | PG_TA_UPDATECP);
  PG_SetBkMode(dc, PG_TRANSPARENT);
  // Selecting the system font and then putting the old one back is only a way to read which font
  // the context holds.
  PG_Object* f = PG_SelectObject(dc, PG_GetStockObject(PG_STOCK_SYSTEM_FONT));
  if (f) PG_SelectObject(dc, f);
  r->font = f ? f : PG_GetStockObject(PG_STOCK_SYSTEM_FONT);
  OSG_RestorePort(port);
}

void OSG_UseWindowFont(GPort port) {
  GPortRecord* r = Rec(port);
  if (!r || !r->dc || !gWindowFontProc) return;
  PG_Object* f = gWindowFontProc(r->window);
  if (!f) return;
  // Taken before the field is overwritten; the test below needs it to tell a font of the port's
  // own from one that was merely selected.
  PG_Object* own = r->font;
  PG_Object* old = PG_SelectObject(r->dc, f);
  r->font = f;
  // The window's font is no font list entry: a record still naming the
  // font it replaced would make a later ask for that font keep this one.
  r->fontId = 0;
  r->fontSize = 0;
  r->fontStyle = 0;
  // Only a font the port made itself goes (not the window's again, nor one
  // the context held before the port was made).
  if (old && old == own && old != f && old != r->savedFont && !IsSharedFont(old))
    PG_DeleteObject(old);
}

// ---- bitmaps of off-screen ports ------------------------------------------------------

PG_Bitmap* OSG_NewDIBSection(const Rect* bounds, ColorTable table, PG_DC* dc, int bitsPerPixel,
                             uint8_t** bits) {
  // Cleared first so that every early return leaves null. It also stays null for a 1-bit bitmap,
  // which is made without a pixel pointer.
  if (bits) *bits = nullptr;
  if (!bounds) return nullptr;
  int32_t w = bounds->right - bounds->left, h = bounds->bottom - bounds->top;
  if (w <= 0 || h <= 0) return nullptr;
  PG_Bitmap* bm = nullptr;
  if (bitsPerPixel == 1) {
    bm = PG_CreateBitmap(w, h, 1, 1, nullptr);
  } else {
    PG_DIBInfo info{};
    info.width = w;
    // A negative height asks for rows stored top-down, so the pointer returned in bits addresses
    // the top row.
    info.height = -h;
    info.bitsPerPixel = bitsPerPixel;
    // At most 256 colours are copied, the most that 8 bits can index.
    int32_t n = std::min<int32_t>(CT_GetCount(table), 256);
    for (int32_t i = 0; i < n; ++i) {
      ColorQuad q{};
      CT_GetEntryColor(table, i, &q);
      info.colors[i] = {q.blue, q.green, q.red, 0};
    }
    info.colorCount = n;
    uint8_t* b = nullptr;
    bm = PG_CreateDIBSection(&info, &b);
    if (bits) *bits = b;
  }
  if (!bm) return nullptr;
  if (dc) {
    // The bitmap stays selected, so whoever disposes of it must delete the context first, as
    // OSG_DisposePort does.
    PG_SelectObject(dc, PG_Obj(bm));
  }
  return bm;
}

// Maps a pixel type to a depth and, for types of 8 bits or fewer, a colour table. Type 36 gives 24
// bits and type 50 gives 32, while type 24 gives 8 bits with the default table.
PG_Bitmap* OSG_NewPortBitmap(int pixelType, PG_DC* dc, const Rect* bounds, uint8_t** bits) {
  int bpp = 0;
  ColorTable table = nullptr;
  int err = 0;
  switch (pixelType) {
    case 1: bpp = 1; err = CT_NewGrayRamp(2, &table); break;
    case 8: bpp = 8; err = CT_NewGrayRamp(256, &table); break;
    case 22: bpp = 16; break;
    case 24: bpp = 8; err = CT_NewDefaultColorTable(&table); break;
    case 36: bpp = 24; break;
    case 50: bpp = 32; break;
    // Any other type, 0 included, takes the depth of the screen. A depth outside 8, 16, 24 and 32
    // falls back to 16.
    default: {
      PG_DC* screen = PG_GetWindowDC(0);
      bpp = screen ? PG_GetDeviceCaps(screen, PG_CAP_BITSPIXEL) : 16;
      PG_ReleaseDC(screen);
      if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) bpp = 16;
      break;
    }
  }
  if (err) return nullptr;
  PG_Bitmap* bm = OSG_NewDIBSection(bounds, table, dc, bpp, bits);
  // The table is needed only while the bitmap is built, since its colours were copied into the
  // bitmap's header.
  CT_DisposeColorTable(&table);
  return bm;
}

// ---- construction -----------------------------------------------------------------------

int OSG_NewWindowPort(GPort* out, uint32_t window, const Rect* clientRect) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  PG_DC* dc = PG_GetWindowDC(window);
  // Window 0 would yield the screen's context, as other calls here use it, so it is refused even
  // when a context came back.
  if (!dc || window == 0) {
    PG_ReleaseDC(dc);
    return kErrBadHandle;
  }
  GPort port;
  int err = NewRecord(&port);
  if (err) {
    PG_ReleaseDC(dc);
    return err;
  }
  GPortRecord* r = Rec(port);
  r->window = window;
  r->dc = dc;
  // The window's font goes in before the state is saved. It thus becomes the saved font, and
  // disposing of the port does not delete it.
  OSG_UseWindowFont(port);
  OSG_SaveDCState(port);
  OSG_InitPortState(port, dc);
  if (clientRect) r->portRect = *clientRect;
  *out = port;
  return kNoErr;
}

int OSG_NewOffscreenPort(GPort* out, const Rect* bounds, int pixelType) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (!bounds) return kErrBadArg;
  GPort port;
  int err = NewRecord(&port);
  if (err) return err;
  GPortRecord* r = Rec(port);
  // For type 0 the memory context is made to match the current port's; the other types are made
  // without a reference context.
  PG_DC* dc = PG_CreateMemoryDC(pixelType == 0 ? OSG_GetPortDC() : nullptr);
  uint8_t* bits = nullptr;
  PG_Bitmap* bm = dc ? OSG_NewPortBitmap(pixelType, dc, bounds, &bits) : nullptr;
  if (!bm) {
    PG_DeleteDC(dc);
    // No other port has been made since NewRecord, so this port is the last entry. It was never
    // made current, so no stack can name it and Unlink is not needed.
    gLive.pop_back();
    FreeRecord(port);
    return kErrMemory;
  }
  r->dc = dc;
  r->bitmap = bm;
  r->bits = bits;
  r->ownsDC = 1;
  r->portRect = *bounds;
  r->pixelType = static_cast<int16_t>(pixelType);
  OSG_SaveDCState(port);
  OSG_InitPortState(port, dc);
  *out = port;
  return kNoErr;
}

// Draws straight into the caller's pixels, which therefore must outlive the port. Rows are 32 bits
// per pixel, so a width of 100 needs at least 400 bytes a row.
int OSG_NewOffscreenPortOver(GPort* out, const Rect* bounds, uint8_t* bits, int32_t rowBytes) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (!bounds || !bits) return kErrBadArg;
  const int32_t w = bounds->right - bounds->left, h = bounds->bottom - bounds->top;
  // The product is taken in 64 bits, because a width above 536870911 times 4 would overflow 32
  // bits and could let a short row through.
  if (w <= 0 || h <= 0 || rowBytes < int64_t{w} * 4) return kErrBadArg;
  GPort port;
  int err = NewRecord(&port);
  if (err) return err;
  GPortRecord* r = Rec(port);
  PG_Surface* surface = PG_WrapSurface(bits, w, h, 32, rowBytes, nullptr, 0);
  PG_Bitmap* bm = surface ? PG_CreateSurfaceBitmap(surface) : nullptr;
  PG_DC* dc = bm ? PG_CreateMemoryDC(nullptr) : nullptr;
  // A null context covers a failure at any of the three steps. The bitmap is built on the surface,
  // so it goes first.
  if (!dc) {
    if (bm) PG_DeleteObject(PG_Obj(bm));
    PG_DisposeSurface(surface);
    gLive.pop_back();
    FreeRecord(port);
    return kErrMemory;
  }
  PG_SelectObject(dc, PG_Obj(bm));
  r->dc = dc;
  r->bitmap = bm;
  r->bits = bits;
  r->callerSurface = surface;
  r->ownsDC = 1;
  r->portRect = *bounds;
  r->pixelType = 50;
  OSG_SaveDCState(port);
  OSG_InitPortState(port, dc);
  *out = port;
  return kNoErr;
}

// Puts a port on a context that the caller keeps, or on the screen's when dc is null. It does not
// use OSG_InitPortState, so the clip and raster operation stay as they were and the pen width
// stays 0 until it is set.
int OSG_NewDCPort(GPort* out, const Rect* rect, PG_DC* dc) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  GPort port;
  int err = NewRecord(&port);
  if (err) return err;
  GPortRecord* r = Rec(port);
  if (!dc) {
    dc = PG_GetWindowDC(0);
    // Remembered so that OSG_DisposeDCPort releases only a context that was obtained here, not one
    // passed in.
    r->releasesScreenDC = 1;
  }
  r->dc = dc;
  if (rect) r->portRect = *rect;
  r->nullPen = PG_CreatePen(PG_PS_NULL, 1, 0);
  r->nullBrush = PG_CreateNullBrush();
  r->patternKind = kPenPatSolid;
  r->penVisible = 1;
  OSG_SaveDCState(port);
  OSG_SetPort(port);
  PG_Color bk = PG_GetBkColor(dc);
  r->backColor = {static_cast<int16_t>(PG_Red(bk)), static_cast<int16_t>(PG_Green(bk)),
                  static_cast<int16_t>(PG_Blue(bk))};
  r->backBrush = PG_CreateSolidBrush(bk);
  PG_SetBkMode(dc, PG_TRANSPARENT);
  OSG_RestorePort(port);
  PG_SetTextAlign(dc, PG_TA_BASELINE | PG_TA_UPDATECP);
  *out = port;
  return kNoErr;
}

// Scales the rectangle by physical size * 100 / resolution on each axis. With a size of 320 and a
// resolution of 1920, a right edge of 960 becomes 960 * 320 * 100 / 1920 = 16000. The frame stays
// all zero when an input is missing or a resolution is 0.
void OSG_MetafileFrame(PG_DC* ref, const Rect* rect, Rect* frame) {
  if (!frame) return;
  *frame = {0, 0, 0, 0};
  if (!rect || !ref) return;
  // Each capability is cut to a signed 16-bit value, so 40000 reads as -25536. Widening to 64 bits
  // afterwards keeps the products below from overflowing.
  auto cap16 = [ref](int c) { return static_cast<int64_t>(static_cast<int16_t>(PG_GetDeviceCaps(ref, c))); };
  int64_t hs = cap16(PG_CAP_HORZSIZE), hr = cap16(PG_CAP_HORZRES);
  int64_t vs = cap16(PG_CAP_VERTSIZE), vr = cap16(PG_CAP_VERTRES);
  if (hr == 0 || vr == 0) return;
  frame->left = static_cast<int32_t>(rect->left * hs * 100 / hr);
  frame->top = static_cast<int32_t>(rect->top * vs * 100 / vr);
  frame->right = static_cast<int32_t>(rect->right * hs * 100 / hr);
  frame->bottom = static_cast<int32_t>(rect->bottom * vs * 100 / vr);
}

int OSG_NewMetafilePort(GPort* out, const Rect* rect) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (!rect) return kErrBadArg;
  if (!gMetafileMaker.create) return kErrUnavailable;  // no recorder installed
  PG_DC* screen = nullptr;
  PG_DC* ref = OSG_GetPortDC();
  // screen is set only when the context was obtained here, so the release further down never gives
  // back the current port's context.
  if (!ref) ref = screen = PG_GetWindowDC(0);
  Rect frame;
  OSG_MetafileFrame(ref, rect, &frame);
  PG_DC* dc = gMetafileMaker.create(ref, rect, &frame);
  PG_ReleaseDC(screen);
  if (!dc) return kErrMemory;
  GPort port;
  int err = NewRecord(&port);
  if (err) {
    // The recorder is already running, so it has to be closed, and the recording it returns is
    // thrown away.
    if (gMetafileMaker.close) SL_DisposeHandle(gMetafileMaker.close(dc));
    return err;
  }
  GPortRecord* r = Rec(port);
  r->dc = dc;
  r->ownsDC = 1;
  r->portRect = *rect;
  // The context state is not saved first, and OSG_CloseMetafilePort accordingly restores none.
  OSG_InitPortState(port, dc);
  *out = port;
  return kNoErr;
}

// ---- disposal ------------------------------------------------------------------------------

GPort OSG_DisposePort(GPort port) {
  GPortRecord* r = Rec(port);
  if (!r || !r->ownsDC) return port;
  Unlink(port);
  // The GL hook runs while both the record and its context still exist.
  if (r->glContext && gHooks.disposePortContext) gHooks.disposePortContext(port);
  OSG_RestoreDCState(port);
  OSG_DeletePortObjects(port);
  // The order matters: the bitmap is still selected into the context, so the context goes first,
  // then the bitmap, then the surface it may be built on.
  PG_DeleteDC(r->dc);
  if (r->bitmap) PG_DeleteObject(PG_Obj(r->bitmap));
  PG_DisposeSurface(r->callerSurface);
  FreeRecord(port);
  return nullptr;
}

void OSG_DisposeDCPort(GPort port) {
  GPortRecord* r = Rec(port);
  if (!r) return;
  if (r->ownsDC) {
    // A port that owns its context also has a bitmap, and perhaps a surface, to free, so it takes
    // the full route.
    OSG_DisposePort(port);
    return;
  }
  Unlink(port);
  OSG_RestoreDCState(port);
  OSG_DeletePortObjects(port);
  if (r->releasesScreenDC) PG_ReleaseDC(r->dc);
  FreeRecord(port);
}

// The recording is closed only after the port's objects are out of the context. The caller owns
// the handle returned, which is null when no close function is installed.
Handle OSG_CloseMetafilePort(GPort port) {
  GPortRecord* r = Rec(port);
  if (!r) return nullptr;
  Unlink(port);
  OSG_DeletePortObjects(port);
  Handle result = gMetafileMaker.close ? gMetafileMaker.close(r->dc) : nullptr;
  FreeRecord(port);
  return result;
}

void OSG_DisposeWindowPort(GPort port) {
  GPortRecord* r = Rec(port);
  if (!r) return;
  Unlink(port);
  OSG_RestoreDCState(port);
  OSG_DeletePortObjects(port);
  PG_ReleaseDC(r->dc);
  FreeRecord(port);
}

// ---- current port ----------------------------------------------------------------------------

int OSG_SetPort(GPort port) {
  GPortRecord* r = Rec(port);
  if (!r) return kErrBadHandle;
  if (port == gCurrent) {
    ++r->nestingLevels[0];
    return kNoErr;
  }
  if (r->previousPorts[0] || r->nestingLevels[0] > 0) PushDown(r);
  r->previousPorts[0] = gCurrent;
  r->nestingLevels[0] = 0;
  gCurrent = port;
  return kNoErr;
}

// Restores must come in reverse order of the sets: a port that is not current is refused and
// nothing changes.
int OSG_RestorePort(GPort port) {
  GPortRecord* r = Rec(port);
  if (!r || port != gCurrent) return kErrBadHandle;
  if (r->nestingLevels[0] != 0) {
    --r->nestingLevels[0];
  } else {
    // gCurrent has to be read from slot 0 before PopUp overwrites that slot.
    gCurrent = r->previousPorts[0];
    PopUp(r);
  }
  return kNoErr;
}

int OSG_RestoreWindowPort(uint32_t window) {
  if (!gCurrent || !gWindowPortProc) return kNoErr;
  return OSG_RestorePort(gWindowPortProc(window));
}

PG_DC* OSG_GetPortDC() {
  GPortRecord* r = Rec(gCurrent);
  return r ? r->dc : nullptr;
}

GPort OSG_GetPortRect(GPort port, Rect* out) {
  // Null means the current port, and the return value tells the caller which port was used.
  if (!port) port = gCurrent;
  GPortRecord* r = Rec(port);
  if (!r) {
    if (out) *out = {0, 0, 0, 0};
    return nullptr;
  }
  if (out) *out = r->portRect;
  return port;
}

void OSG_SetPortRect(GPort port, const Rect* rect) {
  GPortRecord* r = Rec(port);
  if (r && rect) r->portRect = *rect;
}

// Takes y before x, while OSG_GetOrigin takes x first. The port rectangle and pen shift by the
// change in origin, so both keep their place on the device: going from (0, 0) to x 10, y 5 turns
// left 0, right 100 into 10 and 110.
void OSG_SetOrigin(int32_t y, int32_t x) {
  GPortRecord* r = Rec(gCurrent);
  if (!r) return;
  Point old{0, 0};
  PG_SetWindowOrg(r->dc, x, y, &old);
  int32_t dx = x - old.x, dy = y - old.y;
  r->portRect.left += dx;
  r->portRect.right += dx;
  r->portRect.top += dy;
  r->portRect.bottom += dy;
  r->penPosition.x += dx;
  r->penPosition.y += dy;
  // The context holds its position in logical coordinates, so it is moved along with the record to
  // keep the two in step.
  PG_MoveTo(r->dc, r->penPosition.x, r->penPosition.y, nullptr);
}

void OSG_GetOrigin(int32_t* x, int32_t* y) {
  GPortRecord* r = Rec(gCurrent);
  if (!r) return;
  Point o = PG_GetWindowOrg(r->dc);
  if (x) *x = o.x;
  if (y) *y = o.y;
}

PG_Bitmap* OSG_GetPortBitmap(GPort port) {
  GPortRecord* r = Rec(port ? port : gCurrent);
  return r && r->ownsDC ? r->bitmap : nullptr;
}
uint8_t* OSG_GetPortBits(GPort port) {
  GPortRecord* r = Rec(port ? port : gCurrent);
  return r && r->ownsDC ? r->bits : nullptr;
}
bool OSG_PortOwnsDC(GPort port) {
  GPortRecord* r = Rec(port ? port : gCurrent);
  return r && r->ownsDC;
}
int OSG_GetPortPixelType(GPort port) {
  GPortRecord* r = Rec(port ? port : gCurrent);
  return r ? r->pixelType : 0;
}

// ---- attributes --------------------------------------------------------------------------------

int OSG_PenSize(int16_t width) {
  GPortRecord* r = Rec(gCurrent);
  if (!r) return kErrBadHandle;
  // An exact width left by OSG_PenSizeExact also counts as a change, so asking for the same whole
  // width still drops the fraction.
  if (r->penWidth != width || r->penExactWidth != 0) {
    r->penWidth = width;
    r->penExactWidth = 0;
    r->penValid = 0;
  }
  // Passed on even when the record did not change, since the GL side may hold a different width.
  if (gGLLevel > 0 && gHooks.lineWidth) gHooks.lineWidth(width);
  return kNoErr;
}

// Non-finite widths become 1 and others are limited to 1 through 32000, which always fits the
// 16-bit field. For 2.5 the whole width is 3 and the exact width 2.5; for 4.0 the exact width
// stays 0.
int OSG_PenSizeExact(double width) {
  const double w = std::isfinite(width) ? std::clamp(width, 1.0, 32000.0) : 1.0;
  const auto rounded = static_cast<int16_t>(std::lround(w));
  const int err = OSG_PenSize(rounded);
  GPortRecord* r = Rec(gCurrent);
  if (err != kNoErr || !r || w == rounded) return err;
  // Stored after OSG_PenSize, which resets the exact width to 0.
  r->penExactWidth = static_cast<float>(w);
  r->penValid = 0;
  return kNoErr;
}

int16_t OSG_GetPenSize() {
  GPortRecord* r = Rec(gCurrent);
  return r ? r->penWidth : 0;
}

int OSG_PenCap(int16_t cap) {
  GPortRecord* r = Rec(gCurrent);
  if (!r) return kErrBadHandle;
  if (r->lineCap != cap) {
    r->lineCap = cap;
    r->penValid = 0;
  }
  return kNoErr;
}

int OSG_PenJoin(int16_t join) {
  GPortRecord* r = Rec(gCurrent);
  if (!r) return kErrBadHandle;
  if (r->lineJoin != join) {
    r->lineJoin = join;
    r->penValid = 0;
  }
  return kNoErr;
}

int32_t OSG_PenPat(int32_t kind) {
  GPortRecord* r = Rec(gCurrent);
  // Returns the previous kind so that the caller can put it back. A negative kind changes nothing
  // and gives 0, as does having no current port.
  if (!r || kind < 0) return 0;
  int32_t old = r->patternKind;
  if (kind != old) {
    r->patternKind = kind;
    r->penValid = r->fillBrushValid = 0;
  }
  return old;
}

int OSG_GetPenMode() {
  GPortRecord* r = Rec(gCurrent);
  if (!r) return 0;
  int rop = PG_GetROP2(r->dc);
  return rop == PG_R2_MASKPEN ? kPenModeMask : (rop == PG_R2_NOTXORPEN ? kPenModeNotXor : kPenModeCopy);
}

// The mode lives only in the context's raster operation, not in the record, so the old one is read
// back from there. Any unknown mode selects copy.
int OSG_PenMode(int mode) {
  GPortRecord* r = Rec(gCurrent);
  if (!r) return 0;
  int old = OSG_GetPenMode();
  PG_SetROP2(r->dc, mode == kPenModeMask     ? PG_R2_MASKPEN
                    : mode == kPenModeNotXor ? PG_R2_NOTXORPEN
                                             : PG_R2_COPYPEN);
  return old;
}

int OSG_PenNormal() {
  if (!Rec(gCurrent)) return kErrBadHandle;
  OSG_PenSize(1);
  OSG_SetForeColor(0, 0, 0);
  OSG_PenMode(kPenModeCopy);
  OSG_PenPat(kPenPatSolid);
  OSG_PenCap(kPenCapFlat);
  OSG_PenJoin(kPenJoinMiter);
  return kNoErr;
}

int OSG_RGBForeColor(const PortRGB* c) {
  GPortRecord* r = Rec(gCurrent);
  if (!r) return kErrBadHandle;
  if (!c) return kErrBadArg;
  if (r->foreColor.red != c->red || r->foreColor.green != c->green || r->foreColor.blue != c->blue) {
    r->foreColor = *c;
    // The foreground colour goes into both the pen and the fill brush, so both are marked for
    // rebuilding.
    r->penValid = r->fillBrushValid = 0;
  }
  if (gGLLevel > 0 && gHooks.setColor) {
    PortRGB gl = *c;
    // While the GL side draws with XOR, each component is inverted: red 200 is sent as 55. The
    // record keeps the colour as it was given.
    if (gHooks.xorLogicOpActive && gHooks.xorLogicOpActive())
      gl = {static_cast<int16_t>(255 - c->red), static_cast<int16_t>(255 - c->green),
            static_cast<int16_t>(255 - c->blue)};
    gHooks.setColor(&gl);
  }
  return kNoErr;
}

int OSG_SetForeColor(int16_t red, int16_t green, int16_t blue) {
  PortRGB c{red, green, blue};
  return OSG_RGBForeColor(&c);
}

void OSG_GetForeColor(PortRGB* out) {
  if (!out) return;
  GPortRecord* r = Rec(gCurrent);
  *out = r ? r->foreColor : PortRGB{0, 0, 0};
}

int OSG_RGBBackColor(const PortRGB* c) {
  GPortRecord* r = Rec(gCurrent);
  if (!r) return kErrBadHandle;
  if (!c) return kErrBadArg;
  if (r->backColor.red == c->red && r->backColor.green == c->green && r->backColor.blue == c->blue)
    return kNoErr;
  r->backColor = *c;
  PG_Color color = OSG_PortRGBToColor(c);
  PG_SetBkColor(r->dc, color);
  PG_Brush* b = PG_CreateSolidBrush(color);
  // The old brush is deleted only once its replacement exists, so the record never names a deleted
  // brush.
  if (b) {
    DeleteOwned(r->dc, PG_Obj(r->backBrush));
    r->backBrush = b;
  }
  return kNoErr;
}

int OSG_SetBackColor(int16_t red, int16_t green, int16_t blue) {
  PortRGB c{red, green, blue};
  return OSG_RGBBackColor(&c);
}

void OSG_GetBackColor(PortRGB* out) {
  if (!out) return;
  GPortRecord* r = Rec(gCurrent);
  *out = r ? r->backColor : PortRGB{0, 0, 0};
}

// Rebuilds the background brush even when the colour is unchanged, which OSG_RGBBackColor skips,
// and marks the pen and fill brush for rebuilding.
int OSG_RefreshPortObjects() {
  GPortRecord* r = Rec(gCurrent);
  if (!r) return kErrBadHandle;
  PG_Brush* b = PG_CreateSolidBrush(OSG_PortRGBToColor(&r->backColor));
  if (b) {
    DeleteOwned(r->dc, PG_Obj(r->backBrush));
    r->backBrush = b;
  }
  r->penValid = r->fillBrushValid = 0;
  return kNoErr;
}

void OSG_GetPen(Point* out) {
  if (!out) return;
  GPortRecord* r = Rec(gCurrent);
  *out = r ? r->penPosition : Point{0, 0};
}

int OSG_MoveTo(const Point* pt) {
  GPortRecord* r = Rec(gCurrent);
  if (!r) return kErrBadHandle;
  if (!pt) return kErrBadArg;
  // Compares with the record only. If something moved the context's position without updating the
  // record, this returns early; OSG_MoveToAlways moves the context regardless.
  if (r->penPosition.x == pt->x && r->penPosition.y == pt->y) return kNoErr;
  r->penPosition = *pt;
  PG_MoveTo(r->dc, pt->x, pt->y, nullptr);
  return kNoErr;
}

int OSG_MoveToAlways(const Point* pt) {
  GPortRecord* r = Rec(gCurrent);
  if (!r) return kErrBadHandle;
  if (!pt) return kErrBadArg;
  r->penPosition = *pt;
  PG_MoveTo(r->dc, pt->x, pt->y, nullptr);
  return kNoErr;
}
