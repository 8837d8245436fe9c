// cgmwpattern.cpp: pattern fills as PATTERN TABLE entries.
//
// A metafile pattern is a fixed grid of coloured cells, while a document
// pattern is a tile whose two-colour pixels take the colours of the fill
// that uses it. One document pattern therefore becomes as many table
// entries as there are colourings of it: each entry is known by its name
// key (the pattern's name, then its direct background and foreground
// colours), built the same way when the tables are written at the picture's
// start and when a fill selects its entry.
#include <cmath>
#include <string>

#include "engine/cgm/writer/cgmwriter.h"
#include "engine/document/doccolors.h"
#include "engine/document/doctables.h"
#include "engine/document/document.h"
#include "engine/document/fillspec.h"
#include "engine/document/grwalk.h"
#include "engine/document/objectfill.h"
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

// The tile: the pixel map of the first object of the pattern's list.
PixMap TileOf(const PatternEntry* p) {
  if (!p || !p->objects || OBJ_Type(p->objects) != GROBJ_RASTER) return nullptr;
  PixMap pm = OBJ_Rec<GrRasterObject>(p->objects)->pixmap;
  return pm && PM_GetPixMapBits(pm) ? pm : nullptr;
}

int32_t IndexOfKey(const CgmDriverContext* c, const std::u16string& key) {
  for (const CgmPatternName& n : c->patternNames)
    if (n.key == key) return n.index;
  return 0;
}

ColorSpec Rgb(double r, double g, double b) { return ColorSpec{{float(r), float(g), float(b), 0}, kColorRefRGB, 1.0f}; }

// PATTERN TABLE for `index`: every cell of the tile, its first row first.
int WriteTable(CgmDriverContext* c, int32_t index, PixMap pm, const FillSpec& fill) {
  Rect b{};
  PM_GetBounds(pm, &b);
  const int32_t nx = b.right - b.left, ny = b.bottom - b.top;
  if (nx <= 0 || ny <= 0) return kNoErr;
  ColorSpec fg = Rgb(0, 0, 0), bg = Rgb(1, 1, 1);
  ColorSpec v{};
  if (GetFillSpecForeground(&fill, &v)) fg = v;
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
        if (bitonal) c->patternCells.push_back(q.red == 0 ? fg : bg);
        else c->patternCells.push_back(Rgb(q.red / 255.0, q.green / 255.0, q.blue / 255.0));
      }
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  const int s = CGM_EmitElement(5, 32, c);
  c->patternCells.clear();
  return s;
}

struct TableWalk {
  CgmDriverContext* c;
  const PatternEntry* pattern;
  PixMap tile;
  int status;
};

bool VisitForTable(GrObjectHandle obj, uint32_t, void* context) {
  auto* w = static_cast<TableWalk*>(context);
  if (!ObjectUsesPattern(obj, w->pattern->key)) return true;
  FillSpec fill{};
  if (!GetObjectFillSpec(obj, &fill)) return true;
  const std::u16string key = CGM_PatternNameKey(w->pattern, fill);
  if (IndexOfKey(w->c, key) != 0) return true;
  const int32_t index = static_cast<int32_t>(w->c->patternNames.size()) + 1;
  w->c->patternNames.push_back({key, index});
  w->status = WriteTable(w->c, index, w->tile, fill);
  return w->status == kNoErr;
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
  const int32_t n = CountPatterns(t);
  for (int32_t i = 0; i < n; ++i) {
    const PatternEntry* p = static_cast<const PatternEntry*>(SL_HandleData(t->patterns)) + i;
    TableWalk w{c, p, TileOf(p), kNoErr};
    if (!w.tile) continue;
    WalkObjects(first, VisitForTable, kWalkEverything, &w);
    if (w.status != kNoErr) return w.status;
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
  const FloatBounds3D& b = OBJ_Header(p->objects)->bounds;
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
