// cgmwpattern.cpp: pattern fills as PATTERN TABLE entries.
//
// A metafile pattern is a fixed grid of coloured cells, while a document
// pattern is a tile whose two-colour pixels take the colours of the fill
// that uses it. One document pattern therefore becomes as many table
// entries as there are colourings of it: each entry is known by its name
// key (the pattern's name, then its direct background and foreground
// colours), built the same way when the tables are written at the picture's
// start and when a fill selects its entry.
//
// A tile drawn by objects (lines, areas, text) has no cells of its own: it
// is drawn into a raster of its box at 100 cells an inch (fewer for a tile
// larger than 256 cells a side), and the raster's cells are written. As
// when such a fill is drawn by its objects, the fill's foreground colours
// everything the tile draws and its background the rest.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/cgmwriter/cgmwriter.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/records/objectfill.h"
#include "engine/render/export/exportpictures.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace {

const PatternEntry* PatternOfKey(const DocTables* t, int32_t key) {
  const int32_t at = FindPatternByKey(t, key);
  if (at < 0 || !t->patterns) return nullptr;
  return static_cast<const PatternEntry*>(SL_HandleData(t->patterns)) + at;
}

void AppendDirectColour(std::u16string* key, const char16_t* label, const ColorSpec& v) {
  char16_t text[32] = {};
  if (v.reference == kColorRefCMYK) FormatCMYKColorName(text, v.values, 1.0f);
  else if (v.reference == kColorRefRGB) FormatRGBColorName(text, v.values, 1.0f);
  else return;  // a document colour adds nothing: the tile's own colours stand
  *key += label;
  *key += text;
}

constexpr double kTileCellsPerInch = 100;
constexpr double kTileMostCells = 256;

// The tile's box: its objects' bounds; false when they are empty.
bool TileBox(const PatternEntry* p, FloatBounds3D* box) {
  GetObjectTreeBounds(box, p->objects, 0);
  return !OBJ_BoundsEmpty(box) && box->maxX > box->minX && box->maxY > box->minY;
}

// A tile of objects drawn into a raster of its box, in a document of its
// own that holds copies of the objects and of the export's tables (the
// user's document is not touched). 0 and *out (the caller's), or a status.
int DrawTile(CgmDriverContext* c, const PatternEntry* p, PixMap* out) {
  *out = nullptr;
  FloatBounds3D box{};
  if (!TileBox(p, &box)) return kNoErr;
  const double w = double(box.maxX) - box.minX, h = double(box.maxY) - box.minY;
  const double dpi = std::min(kTileCellsPerInch, kTileMostCells * 25.4 / std::max(w, h));
  Handle document = NewDocumentRecord();
  if (!document) return kErrMemory;
  DocumentRecord* doc = DOC_Record(document);
  GrObjectHandle defaults = doc->objects.drawing;
  doc->objects.drawing = nullptr;
  OBJ_DisposeList(&defaults);
  DisposeDocumentTables(&doc->tables);
  int s = DuplicateDocumentTables(&c->head->tables, &doc->tables) ? kNoErr : kErrMemory;
  GrObjectHandle copies = nullptr;
  if (s == kNoErr) s = CopyObjectList(p->objects, &copies, false, true);
  GrObjectHandle layer = s == kNoErr ? NewObject(0, GROBJ_LAYER) : nullptr;
  if (s == kNoErr && !layer) s = kErrMemory;
  if (s == kNoErr) {
    auto* l = OBJ_Rec<GrLayerObject>(layer);
    l->visible = l->exportable = l->printable = l->active = 1;
    // The page area runs from 0, 0: the tile's box is moved there.
    MoveObjectsInPlane(copies, false, nullptr, kMoveGeometry | kMoveFill | kMoveAllLayers, -box.minX, -box.minY);
    AddChildren(layer, copies, false);
    copies = nullptr;
    RecomputeObjectBounds(layer);
    AppendObjects(&doc->objects.drawing, layer, nullptr, false);
    doc->prefs.window.extentX = float(w);
    doc->prefs.window.extentY = float(h);
    ExportImage image;
    image.resolution = dpi;
    image.pixelType = kPixelTypeRGB24;
    image.bitDepth = 24;
    s = EXP_RenderDrawingImage(doc, &image, kExportAreaPage, 0, 1.0);
    *out = image.pixmap;
  } else if (layer) {
    OBJ_DisposeList(&layer);
  }
  if (copies) OBJ_DisposeList(&copies);
  DisposeDocumentRecord(document);
  return s;
}

// The tile: the pixel map of the pattern's raster, or its objects drawn
// (*drawn set; the caller disposes that map).
int TileOf(CgmDriverContext* c, const PatternEntry* p, PixMap* out, bool* drawn) {
  *out = nullptr;
  *drawn = false;
  if (!p || !p->objects) return kNoErr;
  if (OBJ_Type(p->objects) == GROBJ_RASTER && !OBJ_Header(p->objects)->next) {
    PixMap pm = OBJ_Rec<GrRasterObject>(p->objects)->pixmap;
    *out = pm && PM_GetPixMapBits(pm) ? pm : nullptr;
    return kNoErr;
  }
  *drawn = true;
  return DrawTile(c, p, out);
}

int32_t IndexOfKey(const CgmDriverContext* c, const std::u16string& key) {
  for (const CgmPatternName& n : c->patternNames)
    if (n.key == key) return n.index;
  return 0;
}

ColorSpec Rgb(double r, double g, double b) { return ColorSpec{{float(r), float(g), float(b), 0}, kColorRefRGB, 1.0f}; }

// PATTERN TABLE for `index`: every cell of the tile, its first row first.
int WriteTable(CgmDriverContext* c, int32_t index, PixMap pm, bool drawn, const FillSpec& fill) {
  Rect b{};
  PM_GetBounds(pm, &b);
  const int32_t nx = b.right - b.left, ny = b.bottom - b.top;
  if (nx <= 0 || ny <= 0) return kNoErr;
  ColorSpec fg = Rgb(0, 0, 0), bg = Rgb(1, 1, 1);
  ColorSpec v{};
  const bool hasForeground = GetFillSpecForeground(&fill, &v);
  if (hasForeground) fg = v;
  if (GetFillSpecBackground(&fill, &v)) bg = v;
  const bool bitonal = PM_GetPixelSize(pm) == 1;
  c->params.Clear();
  c->params.ints = {index, nx, ny};
  try {
    c->patternCells.clear();
    c->patternCells.reserve(size_t(nx) * size_t(ny));
    for (int32_t y = 0; y < ny; ++y)
      for (int32_t x = 0; x < nx; ++x) {
        ColorQuad q{};
        if (int s = PM_GetPixelColor(Point{x, y}, &q, pm)) return s;
        const ColorSpec own = Rgb(q.red / 255.0, q.green / 255.0, q.blue / 255.0);
        if (bitonal) c->patternCells.push_back(q.red == 0 ? fg : bg);
        else if (!drawn) c->patternCells.push_back(own);
        else if (q.red == 255 && q.green == 255 && q.blue == 255) c->patternCells.push_back(bg);
        else c->patternCells.push_back(hasForeground ? fg : own);
      }
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  const int s = CGM_EmitElement(5, 32, c);
  c->patternCells.clear();
  return s;
}

// The objects filled with each pattern, in the order a walk of the drawing
// meets them: one walk for all patterns rather than one per pattern.
struct PatternUsers {
  std::unordered_map<int32_t, std::vector<GrObjectHandle>> byKey;
  std::vector<GrObjectHandle> all;  // for a pattern of key 0, which any pattern fill uses
};

bool CollectPatternUser(GrObjectHandle obj, uint32_t, void* context) {
  if (!ObjectUsesPattern(obj, 0)) return true;
  auto* u = static_cast<PatternUsers*>(context);
  u->byKey[OBJ_Fill(obj)->key].push_back(obj);
  u->all.push_back(obj);
  return true;
}

// One table per fill of the pattern whose colours give it a name not
// written yet, in the order the objects come.
int WriteTablesOfPattern(CgmDriverContext* c, const PatternEntry* pattern, PixMap tile, bool drawn,
                         const std::vector<GrObjectHandle>& users) {
  for (GrObjectHandle obj : users) {
    FillSpec fill{};
    if (!GetObjectFillSpec(obj, &fill)) continue;
    const std::u16string key = CGM_PatternNameKey(pattern, fill);
    if (IndexOfKey(c, key) != 0) continue;
    const int32_t index = static_cast<int32_t>(c->patternNames.size()) + 1;
    c->patternNames.push_back({key, index});
    if (int s = WriteTable(c, index, tile, drawn, fill)) return s;
  }
  return kNoErr;
}

}  // namespace

std::u16string CGM_PatternNameKey(const PatternEntry* pattern, const FillSpec& fill) {
  std::u16string key(pattern->name);
  ColorSpec v{};
  if (GetFillSpecBackground(&fill, &v)) AppendDirectColour(&key, u" B: ", v);
  if (GetFillSpecForeground(&fill, &v)) AppendDirectColour(&key, u" F: ", v);
  return key;
}

int CGM_WritePatternTables(CgmDriverContext* c) {
  c->patternNames.clear();
  c->lastPatternIndex = 0;
  c->patternWidth = c->patternHeight = -1;
  if (!c->head || !c->head->document || !c->head->tables.patterns) return kNoErr;
  GrObjectHandle first = DOC_Record(c->head->document)->objects.drawing;
  const DocTables* t = &c->head->tables;
  const TreeKeyUsage* used = OUT_KeyUsage(c->head);
  PatternUsers users;
  bool walked = false;
  const int32_t n = CountPatterns(t);
  for (int32_t i = 0; i < n; ++i) {
    const PatternEntry* p = static_cast<const PatternEntry*>(SL_HandleData(t->patterns)) + i;
    // Only patterns in use are drawn.
    if (!p->objects || !(used ? used->UsesPattern(p->key) : ObjectTreeUsesPattern(first, p->key))) continue;
    PixMap tile = nullptr;
    bool drawn = false;
    if (int s = TileOf(c, p, &tile, &drawn)) return s;
    if (!tile) continue;
    if (!walked) {
      WalkObjects(first, CollectPatternUser, kWalkEverything, &users);
      walked = true;
    }
    const auto of = users.byKey.find(p->key);
    static const std::vector<GrObjectHandle> kNone;
    const int s = WriteTablesOfPattern(c, p, tile, drawn,
                                       p->key == 0 ? users.all : of != users.byKey.end() ? of->second : kNone);
    if (drawn) PM_DisposePixMap(&tile);
    if (s != kNoErr) return s;
  }
  return kNoErr;
}

int CGM_SelectPatternFill(CgmDriverContext* c, const FillSpec& fill, bool* written) {
  *written = false;
  const PatternEntry* p = c->head ? PatternOfKey(&c->head->tables, fill.key) : nullptr;
  if (!p) return kNoErr;
  const int32_t index = IndexOfKey(c, CGM_PatternNameKey(p, fill));
  if (index == 0) return kNoErr;
  int s = CGM_SetInteriorStyle(c, 2);
  if (s == kNoErr && index != c->lastPatternIndex) {
    c->params.Clear();
    c->params.ints = {index};
    s = CGM_EmitElement(5, 25, c);
    if (s == kNoErr) c->lastPatternIndex = index;
  }
  if (s != kNoErr) return s;
  FloatBounds3D b{};
  if (!TileBox(p, &b)) return kNoErr;
  const double w = double(b.maxX) - b.minX, h = double(b.maxY) - b.minY;
  if (std::fabs(w - c->patternWidth) > 0.0001 || std::fabs(h - c->patternHeight) > 0.0001) {
    // The height vector, then the width vector, in VDC.
    c->params.Clear();
    c->params.reals = {0, h * c->scale, w * c->scale, 0};
    s = CGM_EmitElement(5, 33, c);
    if (s != kNoErr) return s;
    c->patternWidth = w;
    c->patternHeight = h;
  }
  *written = true;
  return kNoErr;
}
