// gportclip.cpp: clipping of the current port, path regions and region
// arithmetic.
#include "qor_common/gdi/port/gportdraw.h"

namespace {

// Sets and reads the clip of the current port's device context, and turns paths recorded there
// into regions. Callers see an unclipped context as the wide-open rectangle: the setters translate
// that into no clip region, and the getters translate no clip region back. A path region is
// recorded between OSG_BeginPathRegion and an end call, which share one saved OpenGL drawing
// level; OSG_PolyRegion runs the whole sequence itself. The remaining region calls need no port.
GPortRecord* Cur() { return OSG_PortRecord(OSG_GetCurrentPort()); }

// The OpenGL drawing level set aside by OSG_BeginPathRegion; 0x8000 (as an
// i16) when nothing is saved.
constexpr int16_t kNothingSaved = INT16_MIN;
// A begin that finds the level at 0 leaves this alone, so a level saved earlier is not
// overwritten.
int16_t gSavedGLLevel = kNothingSaved;

void PutBackGLLevel() {
  if (gSavedGLLevel != kNothingSaved) {
    OSG_SetGLDrawingLevel(gSavedGLLevel);
    gSavedGLLevel = kNothingSaved;
  }
}

bool IsWideOpen(const Rect* r) {
  return r->top == kWideOpenRect.top && r->left == kWideOpenRect.left &&
         r->bottom == kWideOpenRect.bottom && r->right == kWideOpenRect.right;
}

}  // namespace

int OSG_ClipRect(const Rect* rc) {
  GPortRecord* r = Cur();
  if (!r || !rc) return kNoErr;
  if (IsWideOpen(rc)) {
    PG_SelectClipRgn(r->dc, nullptr);
    return kNoErr;
  }
  PG_Region* rgn = PG_CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom);
  if (!rgn) return kErrMemory;
  PG_SelectClipRgn(r->dc, rgn);
  PG_DeleteObject(PG_Obj(rgn));
  return kNoErr;
}

int OSG_SetClip(GRegion region) {
  GPortRecord* r = Cur();
  if (!r) {
    // The region is consumed with or without a port, so it is deleted here too.
    PG_DeleteObject(PG_Obj(region));
    return kNoErr;
  }
  PG_Region* wide = PG_CreateRectRgn(kWideOpenRect.left, kWideOpenRect.top, kWideOpenRect.right,
                                     kWideOpenRect.bottom);
  if (!region || (wide && PG_EqualRgn(region, wide)))
    PG_SelectClipRgn(r->dc, nullptr);
  else
    PG_SelectClipRgn(r->dc, region);
  PG_DeleteObject(PG_Obj(wide));
  PG_DeleteObject(PG_Obj(region));
  return kNoErr;
}

GRegion OSG_GetClip() {
  GPortRecord* r = Cur();
  if (!r) return nullptr;
  PG_Region* rgn = PG_CreateEmptyRgn();
  if (!rgn) return nullptr;
  // 0 means the context has no clip region, a negative result is a failure, and a positive one
  // means rgn holds the clip.
  int got = PG_GetClipRgn(r->dc, rgn);
  if (got == 0) {
    Rect w = kWideOpenRect;
    PG_UnionRectRgn(rgn, &w);
  } else if (got < 0) {
    PG_DeleteObject(PG_Obj(rgn));
    return nullptr;
  }
  return rgn;
}

void OSG_GetClipBounds(Rect* out) {
  if (!out) return;
  *out = {0, 0, 0, 0};
  GPortRecord* r = Cur();
  if (!r) return;
  PG_Region* rgn = PG_CreateEmptyRgn();
  if (!rgn) return;
  int got = PG_GetClipRgn(r->dc, rgn);
  if (got == 0)
    *out = kWideOpenRect;
  else if (got > 0)
    PG_GetRgnBox(rgn, out);
  PG_DeleteObject(PG_Obj(rgn));
}

void OSG_GetClipBox(Rect* out) {
  if (!out) return;
  *out = {0, 0, 0, 0};
  GPortRecord* r = Cur();
  if (!r) return;
  // A failed query reports wide open here, while OSG_GetClipBounds leaves zeros when its query
  // fails.
  if (PG_GetClipBox(r->dc, out) == PG_REGION_ERROR) *out = kWideOpenRect;
}

// ---- path regions ---------------------------------------------------------------------

int OSG_BeginPathRegion() {
  if (OSG_GetGLDrawingLevel() > 0) gSavedGLLevel = OGL_SuspendDrawing();
  GPortRecord* r = Cur();
  if (r) PG_BeginPath(r->dc);
  return kNoErr;
}

int OSG_EndPathRegion(GRegion* out) { return OSG_EndPathRegionBy(out, PG_RasterCentres); }

int OSG_EndPathRegionBy(GRegion* out, int raster) {
  if (out) *out = nullptr;
  GPortRecord* r = Cur();
  // The suspended drawing level comes back whatever happens here, so that a
  // failed path never leaves OpenGL drawing switched off.
  if (!r || !out) {
    PutBackGLLevel();
    return kErrMemory;
  }
  // Whichever step fails, the abort discards the unfinished path so that later drawing is not
  // recorded into it.
  if (!PG_CloseFigure(r->dc) || !PG_EndPath(r->dc)) {
    PG_AbortPath(r->dc);
    PutBackGLLevel();
    return kErrMemory;
  }
  *out = PG_PathToRegionBy(r->dc, raster);
  PG_AbortPath(r->dc);
  PutBackGLLevel();
  return *out ? kNoErr : kErrMemory;
}

int OSG_PolyRegion(PolygonHandle poly, GRegion* out) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  GPortRecord* r = Cur();
  PolygonHeader* h = GEO_PolygonHeader(poly);
  // A null or empty polygon gives kNoErr with a null region, so callers must test out as well as
  // the result.
  if (!h || h->count <= 0) return kNoErr;
  if (!r) return kErrMemory;
  // The count is capped by what the Handle has room for: a header count of 10 with a capacity of 6
  // uses 6 points.
  int32_t n = h->count < GEO_PolygonCapacity(poly) ? h->count : GEO_PolygonCapacity(poly);
  const Point* pts = GEO_PolygonPoints(poly);
  OSG_BeginPathRegion();
  // Drawing straight on the context leaves penPosition untouched, so it can serve to put the
  // context's position back afterwards.
  PG_MoveTo(r->dc, pts[0].x, pts[0].y, nullptr);
  for (int32_t i = 1; i < n; ++i) PG_LineTo(r->dc, pts[i].x, pts[i].y);
  PG_LineTo(r->dc, pts[0].x, pts[0].y);
  int err = OSG_EndPathRegion(out);
  // The path moved the context's position; the port's pen stays put.
  PG_MoveTo(r->dc, r->penPosition.x, r->penPosition.y, nullptr);
  return err;
}

bool OSG_PtInRgn(const Point* pt, GRegion region) {
  return pt && region && PG_PtInRegion(region, pt->x, pt->y);
}

bool OSG_RectInRgn(GRegion region, const Rect* rc) {
  if (!region || !rc) return false;
  Rect c{OSG_Clamp16(rc->top), OSG_Clamp16(rc->left), OSG_Clamp16(rc->bottom),
         OSG_Clamp16(rc->right)};
  return PG_RectInRegion(region, &c);
}

GRegion OSG_NewRectRgn(const Rect* rc) {
  if (!rc) return nullptr;
  return PG_CreateRectRgn(OSG_Clamp16(rc->left), OSG_Clamp16(rc->top), OSG_Clamp16(rc->right),
                          OSG_Clamp16(rc->bottom));
}

void OSG_DisposeRgn(PG_Object* object) {
  if (object) PG_DeleteObject(object);
}

void OSG_SectRgn(GRegion a, GRegion b, GRegion out) {
  // The result replaces the contents of out, which must already exist; if one of the three is
  // null, out keeps what it had.
  if (a && b && out) PG_CombineRgn(out, a, b, PG_RGN_AND);
}

void OSG_DiffRgn(GRegion a, GRegion b, GRegion out) {
  if (a && b && out) PG_CombineRgn(out, a, b, PG_RGN_DIFF);
}

void OSG_OffsetRgn(GRegion region, int32_t dx, int32_t dy) {
  if (region) PG_OffsetRgn(region, dx, dy);
}

void OSG_GetRgnBounds(GRegion region, Rect* out) {
  if (!out) return;
  if (!region || PG_GetRgnBox(region, out) == PG_REGION_ERROR) *out = {0, 0, 0, 0};
}
