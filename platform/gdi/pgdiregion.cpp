// pgdiregion.cpp: regions over pixman, polygon regions through our own
// scan converter.
#include <algorithm>
#include <new>
#include <vector>

#include "platform/gdi/pgdiprivate.h"

// Keeps sets of device pixels as pixman regions inside counted-kind object records, built from
// rectangles, polygons or spans, then combined, moved, tested and read back. Constructors start
// from pg_NewRegion, which initialises the pixman part and installs the destroy routine; a polygon
// also passes through the scan converter and pg_SpansToRegion. Boxes are half-open, and pixman's
// x1, y1, x2, y2 order is turned into Rect's top, left, bottom, right on the way out.
static void pg_DestroyRegion(PG_Object* o) {
  // The cast holds because header is the first member of PG_Region, so both share one address.
  auto* r = reinterpret_cast<PG_Region*>(o);
  pixman_region32_fini(&r->region);
  delete r;
}

PG_Region* pg_NewRegion() {
  auto* r = new (std::nothrow) PG_Region{};
  if (!r) return nullptr;
  r->header.kind = PG_ObjRegion;
  r->header.destroy = pg_DestroyRegion;
  pixman_region32_init(&r->region);
  return r;
}

// Classifies by the number of rectangles pixman keeps after merging: an L shape needs two, so it
// is complex although it is one connected area.
static int pg_RegionType(PG_Region* r) {
  int n = pixman_region32_n_rects(&r->region);
  return n == 0 ? PG_NULLREGION : (n == 1 ? PG_SIMPLEREGION : PG_COMPLEXREGION);
}

PG_Region* PG_CreateEmptyRgn() { return pg_NewRegion(); }

PG_Region* PG_CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  PG_Region* r = pg_NewRegion();
  if (!r) return nullptr;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // A rectangle without width or height leaves the region empty. An empty pixman region owns no
  // allocated storage, so init_rect may overwrite it without a fini.
  if (left < right && top < bottom)
    // Extents in unsigned arithmetic: a full 32-bit span exceeds INT32_MAX.
    pixman_region32_init_rect(&r->region, left, top,
                              static_cast<unsigned>(right) - static_cast<unsigned>(left),
                              static_cast<unsigned>(bottom) - static_cast<unsigned>(top));
  return r;
}

// Replaces the region's contents rather than adding to them. The region must already be
// initialised, because its old storage is released before the new boxes go in.
void pg_SpansToRegion(const std::vector<PG_Span>& spans, pixman_region32_t* region) {
  std::vector<pixman_box32_t> boxes;
  boxes.reserve(spans.size());
  for (const PG_Span& s : spans)
    if (s.x1 > s.x0) boxes.push_back({s.x0, s.y, s.x1, s.y + 1});
  pixman_region32_fini(region);
  // Spans come row by row but may overlap within a row (winding fills are
  // merged by the converter); init_rects sorts and merges what it is given.
  pixman_region32_init_rects(region, boxes.data(), static_cast<int>(boxes.size()));
}

PG_Region* PG_CreatePolygonRgn(const Point* points, int32_t count, int fillMode) {
  PG_Region* r = pg_NewRegion();
  // Missing points or fewer than three give a valid empty region; null comes back only when the
  // allocation fails.
  if (!r || !points || count < 3) return r;
  std::vector<PG_FixedPoint> fig;
  fig.reserve(static_cast<size_t>(count));
  // Scales whole pixels to the converter's 1/256 units. A square from 0 to 10 has edges at 0 and
  // 2560; centres lie at 128, 384 and so on, so columns 0 to 9 are taken.
  for (int32_t i = 0; i < count; ++i)
    fig.push_back({i == 0 ? PG_PathMove : PG_PathLine, static_cast<int64_t>(points[i].x) * 256,
                   static_cast<int64_t>(points[i].y) * 256});
  std::vector<PG_Span> spans;
  Rect limit{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
  pg_ScanFigures(fig.data(), fig.size(), fillMode, limit, &spans);
  pg_SpansToRegion(spans, &r->region);
  return r;
}

int PG_CombineRgn(PG_Region* out, PG_Region* a, PG_Region* b, int mode) {
  if (!out || !a) return PG_REGION_ERROR;
  if (mode != PG_RGN_COPY && !b) return PG_REGION_ERROR;
  bool ok = true;
  switch (mode) {
    case PG_RGN_AND: ok = pixman_region32_intersect(&out->region, &a->region, &b->region); break;
    case PG_RGN_OR: ok = pixman_region32_union(&out->region, &a->region, &b->region); break;
    case PG_RGN_DIFF: ok = pixman_region32_subtract(&out->region, &a->region, &b->region); break;
    case PG_RGN_COPY: ok = pixman_region32_copy(&out->region, &a->region); break;
    // Union minus intersection, built in temporaries so that out may be the same region as a or b.
    // Columns 0-10 and 5-15 of one row leave 0-5 and 10-15, a complex region.
    case PG_RGN_XOR: {
      pixman_region32_t u, i;
      pixman_region32_init(&u);
      pixman_region32_init(&i);
      ok = pixman_region32_union(&u, &a->region, &b->region) &&
           pixman_region32_intersect(&i, &a->region, &b->region) &&
           pixman_region32_subtract(&out->region, &u, &i);
      pixman_region32_fini(&u);
      pixman_region32_fini(&i);
      break;
    }
    default: return PG_REGION_ERROR;
  }
  return ok ? pg_RegionType(out) : PG_REGION_ERROR;
}

int PG_OffsetRgn(PG_Region* region, int32_t dx, int32_t dy) {
  if (!region) return PG_REGION_ERROR;
  pixman_region32_translate(&region->region, dx, dy);
  return pg_RegionType(region);
}

bool PG_PtInRegion(PG_Region* region, int32_t x, int32_t y) {
  return region && pixman_region32_contains_point(&region->region, x, y, nullptr);
}

bool PG_RectInRegion(PG_Region* region, const Rect* rect) {
  if (!region || !rect) return false;
  int32_t l = std::min(rect->left, rect->right), r = std::max(rect->left, rect->right);
  int32_t t = std::min(rect->top, rect->bottom), b = std::max(rect->top, rect->bottom);
  if (l == r || t == b) return false;
  pixman_box32_t box{l, t, r, b};
  // A partial overlap counts as well as full containment.
  return pixman_region32_contains_rectangle(&region->region, &box) != PIXMAN_REGION_OUT;
}

int PG_GetRgnBox(PG_Region* region, Rect* out) {
  if (!region || !out) return PG_REGION_ERROR;
  if (!pixman_region32_not_empty(&region->region)) {
    *out = {0, 0, 0, 0};
    return PG_NULLREGION;
  }
  const pixman_box32_t* e = pixman_region32_extents(&region->region);
  *out = {e->y1, e->x1, e->y2, e->x2};
  return pg_RegionType(region);
}

bool PG_EqualRgn(PG_Region* a, PG_Region* b) {
  return a && b && pixman_region32_equal(&a->region, &b->region);
}

// The result of a second call on the same thread overwrites the first, even for another region, so
// copy the rectangles to keep them. For an empty region rely on count, as the pointer may or may
// not be null.
const Rect* PG_GetRegionRects(PG_Region* region, int32_t* count) {
  // pixman boxes are x1, y1, x2, y2; hand out copies in Rect order, kept in
  // a buffer per thread until the next call.
  thread_local std::vector<Rect> rects;
  rects.clear();
  if (count) *count = 0;
  if (!region) return nullptr;
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(&region->region, &n);
  for (int i = 0; i < n; ++i) rects.push_back({boxes[i].y1, boxes[i].x1, boxes[i].y2, boxes[i].x2});
  if (count) *count = n;
  return rects.data();
}

void PG_UnionRectRgn(PG_Region* region, const Rect* rect) {
  // Reversed edges are ignored here, not swapped as PG_CreateRectRgn does.
  if (!region || !rect || rect->left >= rect->right || rect->top >= rect->bottom) return;
  pixman_region32_union_rect(&region->region, &region->region, rect->left, rect->top,
                             static_cast<unsigned>(rect->right) - static_cast<unsigned>(rect->left),
                             static_cast<unsigned>(rect->bottom) - static_cast<unsigned>(rect->top));
}
