// fillpaint.cpp: the fill step of the walk: solid fills, hatchings tiled
// over the object in the hatching's frame, patterns tiled in device pixels,
// and the children of an object drawn clipped to its outline, all through
// the record's device.
#include <cmath>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/qorassert.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/texts/textdraw.h"
#include "engine/geometry/outlines/filloutline.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/gdi/port/pmdevice.h"
#include "qor_common/gdi/text/textengine.h"

namespace {

// More tiles than this are not drawn: a tiny tile over a huge area would
// otherwise keep the user-interface thread busy without end.
constexpr int64_t kMaxHatchTiles = 250000;

// A pattern's background reference that lets what lies below show through.
constexpr int32_t kColorRefFillTransparent = -3;

bool TakesPart(GrObjectHandle obj) {
  switch (OBJ_Type(obj)) {
    case GROBJ_POLYLINE:
      return OBJ_PointCount(obj) >= 2;
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
    case GROBJ_ELLIPSE:
    case GROBJ_BEZIER:
      return true;
    default:
      return false;
  }
}

PortRGB ToPortRGB(const DocTables* t, const ColorSpec* c) {
  uint16_t rgb[3] = {0, 0, 0};
  ColorSpecToRGB255(t, c, rgb);
  return PortRGB{int16_t(rgb[0]), int16_t(rgb[1]), int16_t(rgb[2])};
}

// ---- placed hatching tiles kept between frames ------------------------------------
// Each drawing of a hatching copied its tile, placed it by the fill matrix
// and moved it from position to position: every frame made and freed
// objects, which counts as an edit of the object trees and so dropped every
// answer kept by that count (layer ends, what a drawing holds), and the
// tile's outlines were worked out afresh at every position. Now, from a
// hatching's second frame on, one copy of the tile is kept per position,
// placed by the same moves in the same order (so each lands on the very
// coordinates the moving tile had), and drawn again while the object trees
// stand unedited since the copies were made; they keep their outlines
// between frames. The copies follow from the tile, its box, the fill
// matrix, the reference point and the area alone; tables and colours are
// applied when they are drawn.

// Most objects (tile members times positions) one hatching keeps, and all
// hatchings together; one beyond either is drawn with the moving tile.
constexpr int64_t kKeptHatchObjects = 4096;
constexpr int64_t kKeptHatchObjectsInAll = 65536;
// Most hatchings noted as drawn once; more start the count again.
constexpr size_t kSeenHatchings = 65536;

// What placed copies follow from, compared and hashed as bytes (zeroed
// first, so that padding compares too).
struct HatchingKey {
  GrObjectHandle source;  // the hatching's tile list
  // What the tile's members are drawn from (HashRecords): a tile of one
  // object freed and made again edits no list, and its new record may take
  // the old handle; a member edited in place edits no list either.
  uint64_t content;
  FloatBounds3D box;
  Matrix3 matrix;
  FloatPoint reference;
  FloatBounds area;
};

std::string_view BytesOf(const HatchingKey& key) {
  return std::string_view(reinterpret_cast<const char*>(&key), sizeof key);
}

struct KeptHatching {
  std::vector<GrObjectHandle> tiles;  // one placed copy of the tile per position, in drawing order
  int64_t objects;
};

// What is kept of the hatchings of one tile list, so that letting go of a
// list finds its copies directly.
struct KeptOfSource {
  std::unordered_map<std::string, KeptHatching> kept;  // by the key's bytes
  // Keys drawn once with the moving tile: a hatching is kept from its
  // second frame on, so that a picture drawn once (an export, a print)
  // makes no copies it would not draw again.
  std::unordered_set<std::string> seen;
};

struct KeptHatchings {
  // The tree-edit count since which no tree but the hatchings' own copies
  // was edited.
  uint64_t stamp = 0;
  std::unordered_map<GrObjectHandle, KeptOfSource> bySource;  // by the key's tile list
  int64_t objects = 0;
  size_t seen = 0;  // keys noted as drawn once, all lists together
};

// Never destroyed: its objects would outlive the memory they come from.
KeptHatchings& Kept() {
  static KeptHatchings* k = new KeptHatchings;
  return *k;
}

void DisposeTiles(std::vector<GrObjectHandle>* tiles) {
  for (GrObjectHandle& t : *tiles) OBJ_DisposeList(&t);
  tiles->clear();
}

// Drops every kept copy when a tree was edited since they were kept: the
// tiles' objects may be others now. Afterwards the stamp is current.
void CheckKeptHatchings() {
  KeptHatchings& k = Kept();
  if (k.stamp == OBJ_TreeEdits()) return;
  for (auto& [source, s] : k.bySource)
    for (auto& [key, h] : s.kept) DisposeTiles(&h.tiles);
  k.bySource.clear();
  k.objects = 0;
  k.seen = 0;
  k.stamp = OBJ_TreeEdits();
}

// The edits since CheckKeptHatchings were the hatchings' own copies, made
// and freed: the kept copies still hold.
void OwnEditsOnly() { Kept().stamp = OBJ_TreeEdits(); }

// The kept copies for the key, or null (after CheckKeptHatchings).
const std::vector<GrObjectHandle>* FindKeptTiles(const HatchingKey& key) {
  KeptHatchings& k = Kept();
  auto source = k.bySource.find(key.source);
  if (source == k.bySource.end()) return nullptr;
  auto it = source->second.kept.find(std::string(BytesOf(key)));
  return it == source->second.kept.end() ? nullptr : &it->second.tiles;
}

// Whether the hatching of the key, of objects placed objects, is to be kept
// now: drawn before, and room for it. Notes it as drawn.
bool KeepNow(const HatchingKey& key, int64_t objects) {
  KeptHatchings& k = Kept();
  if (objects > kKeptHatchObjects || k.objects + objects > kKeptHatchObjectsInAll) return false;
  if (k.seen >= kSeenHatchings) {
    for (auto& [source, s] : k.bySource) s.seen.clear();
    k.seen = 0;
  }
  if (!k.bySource[key.source].seen.insert(std::string(BytesOf(key))).second) return true;
  ++k.seen;
  return false;
}

// Keeps the copies (taking them from *tiles); returns the kept list.
const std::vector<GrObjectHandle>* KeepTiles(const HatchingKey& key,
                                             std::vector<GrObjectHandle>* tiles, int64_t objects) {
  KeptHatchings& k = Kept();
  KeptHatching& h = k.bySource[key.source].kept[std::string(BytesOf(key))];
  QOR_ASSERT(h.tiles.empty());
  h.tiles = std::move(*tiles);
  h.objects = objects;
  tiles->clear();
  k.objects += objects;
  return &h.tiles;
}

}  // namespace

void RND_ReleaseHatchTile(GrObjectHandle tile) {
  KeptHatchings& k = Kept();
  auto source = k.bySource.find(tile);
  if (source == k.bySource.end()) return;
  for (auto& [key, h] : source->second.kept) {
    k.objects -= h.objects;
    DisposeTiles(&h.tiles);
  }
  // A list made later under the same handle starts again from its first frame.
  k.seen -= source->second.seen.size();
  k.bySource.erase(source);
}

void RND_DropStaleHatchTiles() { CheckKeptHatchings(); }

int64_t RND_KeptHatchObjects() { return Kept().objects; }

namespace {

uint64_t HashBytes(const void* bytes, size_t n, uint64_t h) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

// The bytes of a block (nothing for null).
uint64_t HashBlock(Handle block, uint64_t h) {
  return block ? HashBytes(SL_HandleData(block), size_t(SL_GetHandleSize(block)), h) : h;
}

// What a text is drawn from beyond its record: its frame and matrix blocks,
// and of its engine tree what is set in it, not what layout works out: each
// paragraph's format, alignment and tab stops, each run's characters and
// style, each item's data.
uint64_t HashTextContent(const GrTextObject* t, uint64_t h) {
  h = HashBlock(t->frameBlock, h);
  h = HashBlock(t->side, h);
  // Either form of the text gives the same walk.
  TEContentVisitor visit{};
  visit.paragraph = [](void* c, int32_t paraStyleId, uint16_t alignment, Handle tabStops,
                       Handle leadData) {
    uint64_t& hc = *static_cast<uint64_t*>(c);
    hc = HashBytes(&paraStyleId, sizeof paraStyleId, hc);
    hc = HashBytes(&alignment, sizeof alignment, hc);
    hc = HashBlock(tabStops, hc);
    // Its leading item, kept in its record, as the element it stands for.
    const int32_t lead = kTENodeItem;
    hc = HashBytes(&lead, sizeof lead, hc);
    hc = HashBlock(leadData, hc);
  };
  visit.run = [](void* c, const char16_t* text, int32_t count, Handle style) {
    uint64_t& hc = *static_cast<uint64_t*>(c);
    const int32_t type = kTENodeRun;
    hc = HashBytes(&type, sizeof type, hc);
    hc = HashBytes(text, sizeof(char16_t) * size_t(count), hc);
    hc = HashBlock(style, hc);
  };
  visit.item = [](void* c, Handle data) {
    uint64_t& hc = *static_cast<uint64_t*>(c);
    const int32_t type = kTENodeItem;
    hc = HashBytes(&type, sizeof type, hc);
    hc = HashBlock(data, hc);
  };
  TE_VisitContent(t->text, visit, &h);
  return h;
}

// A pixel map's record, pixels and colour table.
uint64_t HashPixMap(PixMap pm, uint64_t h) {
  const PixMapRecord* r = PM_Record(pm);
  if (!r) return h;
  h = HashBlock(pm, h);
  h = HashBlock(r->data, h);
  return HashBlock(r->colorTable, h);
}

// FNV-1a of what the list's members and their children are drawn from:
// their records, and what they keep in blocks of their own that can be
// edited in place without touching the record (a path's or an ellipse's
// segment styles, selections and depths in its side block; the fill and its
// definition in the fill block; a text's characters and styles; a raster's
// pixels). Those are read through their accessors; the fill block's cached
// outline id is left out, as drawing sets it.
uint64_t HashRecords(GrObjectHandle first, uint64_t h = 14695981039346656037ull) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    h = HashBytes(SL_HandleData(o), size_t(SL_GetHandleSize(o)), h);
    const int type = OBJ_Type(o);
    if (type >= GROBJ_POLYLINE && type <= GROBJ_LINE) {
      const FloatPoint3D start = OBJ_PathStart(o);
      h = HashBytes(&start, sizeof start, h);
      for (int32_t i = 0, n = OBJ_PointCount(o); i < n; ++i) {
        const PathSegment seg = OBJ_PathSegmentAt(o, i);
        h = HashBytes(&seg, sizeof seg, h);
      }
    } else if (type >= GROBJ_ELLIPSE && type <= GROBJ_HALFTHREAD) {
      for (int32_t i = 0, n = OBJ_PointCount(o); i < n; ++i) {
        const ArcSegment arc = OBJ_ArcAt(o, i);
        h = HashBytes(&arc, sizeof arc, h);
      }
    } else if (type == GROBJ_TEXT) {
      h = HashTextContent(OBJ_Rec<GrTextObject>(o), h);
    } else if (type == GROBJ_RASTER) {
      const GrRasterObject* r = OBJ_Rec<GrRasterObject>(o);
      h = HashPixMap(r->pixmap, h);
      h = HashPixMap(r->pixmap2, h);
    }
    const FillSpec* fill = OBJ_Fill(o);
    h = HashBytes(fill, offsetof(FillSpec, definition), h);
    if (fill->definition) {
      const auto* d = static_cast<const FillDefinition*>(SL_HandleData(fill->definition));
      h = HashBytes(&d->reference, sizeof d->reference, h);
      h = HashBytes(&d->second, sizeof d->second, h);
      h = HashBytes(&d->foreground, sizeof d->foreground, h);
      h = HashBytes(&d->background, sizeof d->background, h);
      h = HashBytes(d->transform, sizeof d->transform, h);
    }
    h = HashRecords(OBJ_FirstChild(o), h);
  }
  return h;
}

void MoveTile(GrObjectHandle tile, FloatPoint by) {
  MoveObjectsInPlane(tile, false, nullptr, kMoveGeometry | kMoveFill | kMoveAllLayers, by.x, by.y);
}

int32_t ListLength(GrObjectHandle first) {
  int32_t n = 0;
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) ++n;
  return n;
}

// The hatching of the fill, tiled over the area (world units).
int DrawHatchingFill(RenderRecord* rec, const FillSpec* fill, const FloatBounds& area) {
  int32_t key = 0;
  GetFillSpecKey(fill, &key);
  HatchingEntry entry{};
  if (GetHatchingEntry(&rec->tables, key, &entry) < 0 && !rec->tables.hatchings) return 0;
  if (!entry.objects) return 0;
  FloatBounds3D box = kEmptyFloatBounds3D;
  UnionListBounds(entry.objects, &box, false);
  double w = double(box.maxX) - box.minX, h = double(box.maxY) - box.minY;
  ColorSpec background{}, foreground{};
  GetFillSpecBackground(fill, &background);
  GetFillSpecForeground(fill, &foreground);
  if (background.reference != kColorRefFillDefault) {
    const FloatPoint corners[2] = {{area.minX, area.minY}, {area.maxX, area.maxY}};
    DevicePath rect;
    rect.shape = PathShape::kRect;
    rect.points = corners;
    rect.count = 2;
    const DeviceFill back{ToPortRGB(&rec->tables, &background)};
    rec->device->fillPath(rec->device, &rect, &back);
  }
  // A tile without width or height repeats nowhere (and would divide by 0).
  if (!(w > 0.0001 && h > 0.0001)) return 0;
  Matrix3 m;
  GetFillSpecMatrix(fill, &m);
  FloatPoint3D reference{}, second{};
  GetFillSpecPoints(fill, &second, &reference);
  // An object drawn through the state's 2D transform takes its hatching
  // along: the reference point and the fill matrix are mapped by it too.
  // (A device that draws the paths through the transform moves the tiles
  // itself.)
  if (const RenderObjectState* st = RND_CurrentState(); st->transform2D && !RND_PathTransformPushed()) {
    const FloatPoint at{reference.x, reference.y};
    FloatPoint moved{};
    MTX_TransformPoint3(&st->transform2DMatrix, &at, &moved);
    reference.x = moved.x;
    reference.y = moved.y;
    MTX_Multiply3(&st->transform2DMatrix, &m, &m);
  }
  // A singular matrix leaves the background alone.
  Matrix3 inverse;
  if (!MTX_InvertLinear3(&inverse, &m)) return 0;
  // Hatching space: the tile spans 0..w x 0..h there, and the fill matrix
  // (turn, scale, shear and move) takes it into the drawing. The area's
  // corners and the reference point are mapped back into that space, where
  // the tiles lie on the grid of the reference point.
  auto toHatch = [&](double x, double y) {
    double dx = x - m.m[6], dy = y - m.m[7];
    return FloatPoint{float(dx * inverse.m[0] + dy * inverse.m[3]),
                      float(dx * inverse.m[1] + dy * inverse.m[4])};
  };
  auto linear = [&](double x, double y) {
    return FloatPoint{float(x * m.m[0] + y * m.m[3]), float(x * m.m[1] + y * m.m[4])};
  };
  FloatPoint origin = toHatch(reference.x, reference.y);
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (FloatPoint c : {toHatch(area.minX, area.minY), toHatch(area.maxX, area.minY),
                       toHatch(area.maxX, area.maxY), toHatch(area.minX, area.maxY)}) {
    minX = std::min<double>(minX, c.x);
    maxX = std::max<double>(maxX, c.x);
    minY = std::min<double>(minY, c.y);
    maxY = std::max<double>(maxY, c.y);
  }
  double x0 = origin.x, y0 = origin.y;
  double xs = x0 + w * std::trunc((minX - x0) / w);
  if (x0 > minX) xs -= w;
  double ys = y0 + h * std::trunc((minY - y0) / h);
  if (y0 > minY) ys -= h;
  double columnsD = std::trunc((maxX - xs) / w) + 1, rowsD = std::trunc((maxY - ys) / h) + 1;
  if (!(columnsD > 0 && rowsD > 0 && columnsD * rowsD <= double(kMaxHatchTiles))) return 0;
  int64_t columns = int64_t(columnsD), rows = int64_t(rowsD);
  const FloatPoint across = linear(w, 0), nextRow = linear(-columns * w, h);

  CheckKeptHatchings();
  HatchingKey kept{};
  kept.source = entry.objects;
  kept.content = HashRecords(entry.objects);
  kept.box = box;
  kept.matrix = m;
  kept.reference = FloatPoint{reference.x, reference.y};
  kept.area = area;
  const int64_t objects = columns * rows * ListLength(entry.objects);
  const std::vector<GrObjectHandle>* placed = FindKeptTiles(kept);
  const bool keep = !placed && KeepNow(kept, objects);

  // The tile's objects are copied, put at the hatching origin, taken into
  // the drawing by the matrix, and moved to the first position, from where
  // they are moved from tile to tile.
  auto placeTile = [&](GrObjectHandle* out) {
    GrObjectHandle tile = nullptr;
    int copied = CopyObjectList(entry.objects, &tile, false, true);
    if (copied != 0 || !tile) {
      OBJ_DisposeList(&tile);
      return copied;
    }
    MoveObjectsInPlane(tile, false, nullptr, kMoveGeometry | kMoveFill | kMoveAllLayers, -box.minX, -box.minY);
    Matrix3 savedCurrent;
    MTX_GetCurrent3(&savedCurrent);
    MTX_SetCurrent3(&m);
    const int turned = TransformObjects(nullptr, tile, false, false, kXformGeometry | kXformFill | kXformAllLayers);
    MTX_SetCurrent3(&savedCurrent);
    // A tile turned in part would draw a hatching that is not the one asked for.
    if (turned != kNoErr) {
      OBJ_DisposeList(&tile);
      return turned;
    }
    FloatPoint first = linear(xs, ys);
    MoveObjectsInPlane(tile, false, nullptr, kMoveGeometry | kMoveFill | kMoveAllLayers, first.x, first.y);
    *out = tile;
    return 0;
  };
  GrObjectHandle tile = nullptr;
  std::vector<GrObjectHandle> copies;
  if (!placed) {
    if (const int st = placeTile(&tile); st != 0 || !tile) return st;
    if (keep) {
      // A copy at every position the moving tile takes, in its order.
      copies.reserve(size_t(columns * rows));
      int status = 0;
      for (int64_t r = 0; r < rows && status == 0; ++r) {
        for (int64_t c = 0; c < columns && status == 0; ++c) {
          GrObjectHandle copy = nullptr;
          status = CopyObjectList(tile, &copy, false, true);
          if (status == 0 && copy) copies.push_back(copy);
          else OBJ_DisposeList(&copy);
          MoveTile(tile, across);
        }
        MoveTile(tile, nextRow);
      }
      OBJ_DisposeList(&tile);
      if (status == 0) {
        placed = KeepTiles(kept, &copies, objects);
        OwnEditsOnly();
      } else {
        // Keeping the copies only saves later frames work: without the
        // memory for them this frame is drawn with a moving tile, as the
        // first was, placed afresh so that it starts where that one did.
        DisposeTiles(&copies);
        if (const int st = placeTile(&tile); st != 0 || !tile) return st;
      }
    }
  }

  // The hatching draws with its own tables, and hatchings do not recurse.
  DocTables saved = rec->tables;
  rec->tables.pens = entry.pens;
  rec->tables.lineStyles = entry.lineStyles;
  rec->tables.shadows = entry.shadows;
  rec->tables.colors = entry.colors;
  rec->tables.hatchings = nullptr;
  rec->tables.patterns = nullptr;
  ClearTableCountCache();
  uint32_t savedDraw = DrawModeFlags;
  PortRGB savedLayerColor = RenderLayerColor;
  if (foreground.reference != kColorRefFillDefault) {
    RenderLayerColor = ToPortRGB(&saved, &foreground);
    DrawModeFlags |= kDrawLayerColor;
  }
  RenderObjectState tileState;
  RND_ResetState(&tileState);
  auto drawTile = [&](GrObjectHandle t) {
    int st = 0;
    for (GrObjectHandle o = OBJ_LastInList(t); o && st == 0; o = OBJ_Header(o)->previous)
      st = DrawOneObject(rec, o, &tileState);
    return st;
  };
  int status = 0;
  if (placed) {
    for (size_t i = 0; i < placed->size() && status == 0; ++i) status = drawTile((*placed)[i]);
  } else {
    const uint64_t placedAt = OBJ_TreeEdits();
    for (int64_t r = 0; r < rows && status == 0; ++r) {
      for (int64_t c = 0; c < columns && status == 0; ++c) {
        status = drawTile(tile);
        MoveTile(tile, across);
      }
      MoveTile(tile, nextRow);
    }
    const bool drawingEditedNothing = OBJ_TreeEdits() == placedAt;
    OBJ_DisposeList(&tile);
    if (drawingEditedNothing) OwnEditsOnly();
  }
  DrawModeFlags = (DrawModeFlags & ~kDrawLayerColor) | (savedDraw & kDrawLayerColor);
  RenderLayerColor = savedLayerColor;
  rec->tables = saved;
  CacheTableCounts(&rec->tables);
  return status;
}

int32_t RoundHalfAway(double v) {
  return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

// The pattern of the fill: its raster tile repeated in device pixels over
// the area (world units), on a grid anchored at the fill's reference point.
// The tiles are pixel maps, drawn into the device's read-back port.
int DrawPatternFill(RenderRecord* rec, const FillSpec* fill, const FloatBounds& area) {
  if (!rec->tables.patterns) return 0;
  int32_t key = 0;
  GetFillSpecKey(fill, &key);
  PatternEntry entry{};
  GetPatternEntry(&rec->tables, key, &entry);
  if (!entry.objects || OBJ_Type(entry.objects) != GROBJ_RASTER) return 0;
  const GrRasterObject* raster = OBJ_Rec<GrRasterObject>(entry.objects);
  PixMap tile = raster->pixmap;
  Rect pixels{};
  if (!tile || PM_GetBounds(tile, &pixels) != 0) return 0;
  double w = pixels.right - pixels.left, h = pixels.bottom - pixels.top;
  // A tile made for a finer device than this one shrinks by the ratio.
  double device = MAP_GetState().resolution > 0 ? MAP_GetState().resolution : 96;
  if (raster->hRes > device) w = RoundHalfAway(w * device / raster->hRes);
  if (raster->vRes > device) h = RoundHalfAway(h * device / raster->vRes);
  if (w < 1 || h < 1) return 0;  // an empty tile draws nothing
  RenderDevice* dev = rec->device;
  FloatBounds shown = area;
  GPort port = nullptr;
  int status = dev->beginPort(dev, &shown, &port);
  if (status != 0 || !port) return status;
  PortRGB savedFore, savedBack;
  OSG_GetForeColor(&savedFore);
  OSG_GetBackColor(&savedBack);
  ColorSpec foreground{}, background{};
  GetFillSpecForeground(fill, &foreground);
  GetFillSpecBackground(fill, &background);
  int flags = 0;
  if (foreground.reference == kColorRefFillDefault) {
    if (PM_GetPixelType(tile) == kPixelTypeBilevel) {
      PortRGB fore{0, 0, 0};
      ColorTable table = PM_GetColorTable(tile);
      ColorQuad entry1{};
      if (table && CT_GetEntryColor(table, 1, &entry1) == 0)
        fore = PortRGB{int16_t(entry1.red), int16_t(entry1.green), int16_t(entry1.blue)};
      OSG_RGBForeColor(&fore);
    }
  } else {
    PortRGB fore = ToPortRGB(&rec->tables, &foreground);
    OSG_RGBForeColor(&fore);
  }
  if (background.reference == kColorRefFillTransparent) {
    flags |= kPMDrawSrcPaint;  // combined with what lies below
  } else if (background.reference != kColorRefFillDefault) {
    PortRGB back = ToPortRGB(&rec->tables, &background);
    OSG_RGBBackColor(&back);
  }
  FloatPoint3D reference{}, second{};
  GetFillSpecPoints(fill, &second, &reference);
  FloatPoint anchorWorld{reference.x, reference.y};
  Point anchor;
  MAP_PointToDevice(&anchor, &anchorWorld);
  Rect r{};
  MAP_BoundsToDeviceRect(&r, &shown);
  double x0 = anchor.x + w * std::trunc((r.left - anchor.x) / w);
  if (r.left < x0) x0 -= w;
  double y0 = anchor.y + h * std::trunc((r.bottom - anchor.y) / h);
  if (r.bottom > y0) y0 += h;  // rows counted up from the bottom edge
  int64_t columns = int64_t(std::ceil((r.right - x0) / w));
  int64_t rows = int64_t(std::ceil((y0 - r.top) / h));
  if (columns > 0 && rows > 0 && columns * rows <= kMaxHatchTiles) {
    for (int64_t row = 0; row < rows; ++row)
      for (int64_t c = 0; c < columns; ++c) {
        int32_t left = int32_t(x0 + c * w), bottom = int32_t(y0 - row * h);
        Rect dst{int16_t(bottom - int32_t(h)), int16_t(left), int16_t(bottom),
                 int16_t(left + int32_t(w))};
        PM_DrawPixMap(tile, nullptr, nullptr, &dst, flags, 0);
      }
  }
  OSG_RGBForeColor(&savedFore);
  OSG_RGBBackColor(&savedBack);
  dev->endPort(dev);
  return 0;
}

// Hatchings and patterns; other kinds draw nothing.
int DrawFillPattern(RenderRecord* rec, const FillSpec* fill, const FloatBounds& area) {
  if (fill->kind == kFillHatching) return DrawHatchingFill(rec, fill, area);
  if (fill->kind == kFillPattern) return DrawPatternFill(rec, fill, area);
  return 0;
}

// How an object's fill is drawn: in a solid colour (into *color: the
// state's override, else the fill's own colour, which a solid fill of no
// colour leaves undrawn), as hatching or pattern tiles clipped to the
// outline, or not at all.
enum class FillWay { kNone, kSolid, kTiles };
FillWay ChooseFillWay(RenderRecord* rec, const RenderObjectState& state, const FillSpec* f,
                      PortRGB* color) {
  const RenderColorOverride& o = state.fill;
  if (o.tint == -1 || f->kind == kFillSolid) {
    *color = o.tint == -1 ? o.color : ToPortRGB(&rec->tables, &f->color);
    if (o.tint > 0) *color = RND_TintColor(*color, o.tint);
    if (f->kind != kFillSolid || f->color.reference != kColorRefNone || o.tint == -1)
      return FillWay::kSolid;
    return FillWay::kNone;
  }
  if (f->kind == kFillHatching || f->kind == kFillPattern) return FillWay::kTiles;
  return FillWay::kNone;
}

// The area the tiles of a hatching or pattern cover: the object's bounds,
// taken where the drawing transform takes the outline.
FloatBounds FillArea(GrObjectHandle obj) {
  const FloatBounds3D b = OBJ_Bounds(obj);
  FloatBounds area{b.minY, b.minX, b.maxY, b.maxX};
  ApplyDrawTransformToRect(&area);
  return area;
}

// The object's cached fill list: paths of more than one segment, polygons
// and Bezier paths keep one where they have a fill block (the slot is
// there); rectangles and ellipses are filled without.
int32_t* FillListSlot(GrObjectHandle obj) {
  int type = OBJ_Type(obj);
  if ((type == GROBJ_POLYLINE && OBJ_PointCount(obj) > 1) || type == GROBJ_POLYGON ||
      type == GROBJ_BEZIER)
    return OBJ_FillListSlot(obj);
  return nullptr;
}

// The object's fill outline, the one hit tests and the export take too: in
// device pixels through the drawing transform for a device that paints on
// the pixel grid, else in world units from the drawing path (for a device
// that maps them itself, as OpenGL does through its own matrices).
struct FillOutline {
  std::vector<Point> pixels;
  std::vector<FloatPoint> world;
};

// The outline store of one fill step, kept from object to object (frames
// fill many small shapes): one per nesting level, as the tiles and the
// children drawn inside an outline fill outlines of their own while the
// outer one is still in use.
class FillOutlineSlot {
 public:
  FillOutlineSlot() {
    if (depth_ == Pool().size()) Pool().emplace_back();
    outline = &Pool()[depth_++];
  }
  ~FillOutlineSlot() { --depth_; }
  FillOutlineSlot(const FillOutlineSlot&) = delete;
  FillOutlineSlot& operator=(const FillOutlineSlot&) = delete;
  FillOutline* outline;

 private:
  // Never destroyed: fills may be drawn until the very end.
  static std::deque<FillOutline>& Pool() {
    static auto* pool = new std::deque<FillOutline>;
    return *pool;
  }
  static inline size_t depth_ = 0;
};

// Into *o, and *path pointed at it; false when memory ran out.
bool BuildFillOutline(RenderDevice* dev, GrObjectHandle obj, FillOutline* out, DevicePath* path) {
  FillOutline& o = *out;
  // Pixels are those of the untransformed outline: a path moved by a
  // transform goes as world points, for the device to map through it.
  if ((dev->draws & kDevicePixelOutlines) && !RND_PathTransformPushed()) {
    if (!ObjectFillDevicePoints(obj, &o.pixels)) return false;
    path->pixels = o.pixels.data();
    path->count = int32_t(o.pixels.size());
    return true;
  }
  o.world.clear();
  if (!DrawingPolygonPath() && InitDrawingPathBuffers() != kNoErr) return false;
  PolygonPath* drawn = DrawingPolygonPath();
  drawn->count = 0;
  const bool built = ObjectFillPath(obj);
  for (int32_t i = 0; built && i < drawn->count; ++i)
    o.world.push_back(FloatPoint{float(drawn->vertices[i][0]), float(drawn->vertices[i][1])});
  drawn->count = 0;
  if (!built) return false;
  path->points = o.world.data();
  path->count = int32_t(o.world.size());
  return true;
}

}  // namespace

// The outline is filled, and clips the hatchings, patterns and children,
// as one path: its points, or the object's cached outline where the device
// keeps it from an earlier frame (then the object is not flattened again).
int DrawObjectFillAndClip(RenderRecord* rec, GrObjectHandle obj) {
  if (!TakesPart(obj)) return 0;
  const FillSpec* fillSpec = OBJ_Fill(obj);
  bool filled = (rec->displayFlags & kDisplayFull) && fillSpec->kind != kFillNone;
  bool clips = OBJ_Header(obj)->subObjects && OBJ_FirstChild(obj);
  if (!filled && !clips) return 0;
  RenderDevice* dev = rec->device;
  DevicePath path;
  path.cache = FillListSlot(obj);
  if (const GrDrawHeader* d = OBJ_Draw(obj)) path.nonzero = (d->lineEnds[kLineOverprint] & kFillNonZero) != 0;
  FillOutlineSlot slot;
  if (!dev->hasCachedPath(dev, path.cache)) {
    if (!BuildFillOutline(dev, obj, slot.outline, &path)) return kErrMemory;
    if (path.count < 3) return 0;
  }
  // Tiles and children drawn inside make their own states current for as
  // long as they are drawn, so this object's stays as it is.
  const RenderObjectState& current = *RND_CurrentState();
  int status = 0;
  if (filled && !(current.flags & kStateHighlighted)) {
    PortRGB color;
    const FillWay way = ChooseFillWay(rec, current, fillSpec, &color);
    if (way == FillWay::kSolid) {
      const DeviceFill fill{color};
      dev->fillPath(dev, &path, &fill);
    } else if (way == FillWay::kTiles) {
      // An outline that encloses nothing shows none of the pattern; one
      // that could not be made for want of memory fails the drawing.
      const int clip = dev->pushClip(dev, &path);
      if (clip == kNoErr) {
        status = DrawFillPattern(rec, fillSpec, FillArea(obj));
        dev->popClip(dev);
      } else if (clip != kClipNothing) {
        status = clip;
      }
    }
  }
  if (status == 0 && clips) {
    const int clip = dev->pushClip(dev, &path);
    if (clip == kNoErr) {
      status = DrawObjectChildren(rec, obj, &current);
      dev->popClip(dev);
    } else if (clip != kClipNothing) {
      status = clip;
    }
  }
  return status;
}
