// cgmcells.cpp: CELL ARRAY into raster objects or groups of rectangles.
#include "engine/cgm/cgmcells.h"
#include "engine/cgm/cgminterpolated.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/records/objectfill.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace {

bool Contains(const std::u16string& hay, const char16_t* needle) {
  return hay.find(needle) != std::u16string::npos;
}

// Reads bits most significant first from a byte range; reading past the end
// sets `short_` and gives zeros.
struct BitReader {
  const uint8_t* data;
  int64_t count;
  int64_t bit = 0;
  bool short_ = false;

  uint32_t Take(int32_t bits) {
    if (bits <= 0) return 0;
    if (bit + bits > count * 8) {
      short_ = true;
      bit = count * 8;
      return 0;
    }
    uint64_t v = 0;
    for (int32_t k = 0; k < bits;) {
      int64_t byte = bit >> 3;
      int32_t used = static_cast<int32_t>(bit & 7);
      int32_t take = std::min(8 - used, bits - k);
      uint32_t chunk = (data[byte] >> (8 - used - take)) & ((1u << take) - 1);
      v = (v << take) | chunk;
      bit += take;
      k += take;
    }
    return static_cast<uint32_t>(v);
  }
  void AlignTo16() { bit = (bit + 15) & ~int64_t{15}; }
};

uint32_t PackRgb(double r, double g, double b) {
  auto c = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

uint32_t ColourOfCgm(const CgmColour& c) {
  if (c.model == 4)
    return PackRgb((1 - c.c[0]) * (1 - c.c[3]), (1 - c.c[1]) * (1 - c.c[3]), (1 - c.c[2]) * (1 - c.c[3]));
  return PackRgb(c.c[0], c.c[1], c.c[2]);
}

// The colour of one cell value. Indexed: the reader's colour table; beyond
// it, index 0 is white and every other black. Direct: the components scaled
// by the colour value extent when they have the metafile's colour
// precision, else by their own range.
uint32_t CellColour(CgmReaderRecord* rec, const CgmCells& cells, const uint32_t* comp) {
  if (cells.indexed) {
    int32_t index = static_cast<int32_t>(comp[0]);
    if (index >= 0 && index < static_cast<int32_t>(rec->attrs.colourTable.size()))
      return ColourOfCgm(CgmColourIndexToColour(rec, index));
    if (index <= rec->maxColourIndex && index < 256 && rec->attrs.colourTable.empty())
      return ColourOfCgm(CgmColourIndexToColour(rec, index));
    return index == 0 ? 0xFFFFFF : 0;
  }
  CgmColour c{-1, static_cast<int16_t>(cells.components == 4 ? 4 : 1), {0, 0, 0, 0}};
  bool extent = cells.precision == rec->colourPrecision || rec->encoding == kCgmEncodingClearText;
  double full = cells.precision >= 32 ? 4294967295.0 : std::ldexp(1.0, cells.precision) - 1;
  for (int k = 0; k < cells.components && k < 4; k++) {
    double lo = extent ? rec->colourExtentMin[k] : 0, hi = extent ? rec->colourExtentMax[k] : full;
    c.c[k] = hi - lo > 0 ? static_cast<float>((comp[k] - lo) / (hi - lo)) : 0.0f;
  }
  return ColourOfCgm(c);
}

// Arrays of colour indexes of up to 8 bits can become 8-bit rasters, which
// need the indexes themselves.
bool KeepsIndexes(const CgmCells& cells) { return cells.indexed && cells.precision <= 8; }

// Clear text: the cell values are the numbers that follow the header,
// separated by blanks or commas, each row in parentheses or not. A ')'
// inside a row ends it early: the rest of the row repeats the last cell
// read (at the very start, a cell of ones), and the next row starts at the
// next number.
int ReadClearTextCells(CgmReaderRecord* rec, CgmCells* cells) {
  const char* text = reinterpret_cast<const char*>(rec->raw.data());
  int64_t pos = rec->readPos;
  const int64_t end = rec->dataLength;
  const int comps = cells->components;
  // One number, or false at a ')' (not consumed) or the end of the data.
  auto number = [&](uint32_t* out, bool stopAtParen) {
    while (pos < end) {
      const char c = text[pos];
      if ((c >= '0' && c <= '9') || c == '-' || c == '+') break;
      if (c == ')' && stopAtParen) return false;
      ++pos;
    }
    if (pos >= end) return false;
    const bool negative = text[pos] == '-';
    if (text[pos] == '-' || text[pos] == '+') ++pos;
    int64_t v = 0;
    while (pos < end && text[pos] >= '0' && text[pos] <= '9' && v < (1LL << 32)) v = v * 10 + (text[pos++] - '0');
    while (pos < end && text[pos] >= '0' && text[pos] <= '9') pos++;
    *out = negative ? 0 : static_cast<uint32_t>(std::min<int64_t>(v, 0xFFFFFFFF));
    return true;
  };
  const size_t n = static_cast<size_t>(cells->nx) * cells->ny;
  std::vector<uint32_t> numbers;
  numbers.reserve(std::min<size_t>(n * comps, static_cast<size_t>(std::max<int64_t>(end - pos, 0))));
  std::vector<uint32_t> last(static_cast<size_t>(comps), 1);
  for (int32_t row = 0; row < cells->ny; ++row) {
    int32_t col = 0;
    for (; col < cells->nx; ++col) {
      std::vector<uint32_t> cell(static_cast<size_t>(comps));
      bool got = true;
      // The first number of a row skips the ')' that ended the row before.
      for (int k = 0; k < comps && got; ++k) got = number(&cell[k], col > 0 || k > 0);
      if (!got) break;
      numbers.insert(numbers.end(), cell.begin(), cell.end());
      last = cell;
    }
    if (col == cells->nx) continue;
    if (pos >= end) return kErrCgmParamsExhausted;
    for (; col < cells->nx; ++col) numbers.insert(numbers.end(), last.begin(), last.end());
    ++pos;  // the ')'
  }
  cells->rgb.resize(n);
  if (KeepsIndexes(*cells)) cells->indexes.resize(n);
  for (size_t k = 0; k < n; k++) {
    const uint32_t* comp = &numbers[k * comps];
    cells->rgb[k] = CellColour(rec, *cells, comp);
    if (!cells->indexes.empty()) cells->indexes[k] = static_cast<uint8_t>(comp[0]);
  }
  rec->readPos = static_cast<int32_t>(pos);
  return kNoErr;
}

// At most two distinct values among the cells: their colours, in the order
// met; false at a third.
bool TwoColours(const CgmCells& cells, uint32_t out[2], int* count) {
  *count = 0;
  for (size_t k = 0; k < cells.rgb.size(); k++) {
    uint32_t c = cells.rgb[k];
    if (*count > 0 && out[0] == c) continue;
    if (*count > 1 && out[1] == c) continue;
    if (*count == 2) return false;
    out[(*count)++] = c;
  }
  return *count > 0;
}

// Corrections for writers whose two-colour arrays do not say what they show.
void ApplyWriterCellColourFixes(const CgmReaderRecord* rec, uint32_t colours[2]) {
  const std::u16string& d = rec->description;
  if (Contains(d, u"AUTO-TROL")) {
    if (colours[0] == 0 && colours[1] == 0xFEFEFE) colours[1] = 0xFFFFFF;
    else if (colours[1] == 0 && colours[0] == 0xFEFEFE) colours[0] = 0xFFFFFF;
  }
  if (Contains(d, u"Deneba Software") && Contains(d, u"Canvas for")) {
    if (colours[0] == 0x110000 && colours[1] == 0xFFFFFF) colours[0] = 0;
    else if (colours[1] == 0x110000 && (colours[0] & 0xFFFF) == 0xFFFF) colours[1] = 0;
  }
}

ColorQuad Quad(uint32_t rgb) {
  return ColorQuad{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                   static_cast<uint8_t>(rgb >> 16), 0};
}

// Where cell (i, j) goes in the raster: the raster's rows run top first.
struct CellPlacement {
  bool rowsAlongX;  // a row of cells is a row of pixels
  bool flipX, flipY;
  int32_t width, height;
};

CellPlacement PlaceCells(FloatPoint p, FloatPoint q, FloatPoint r, int32_t nx, int32_t ny) {
  CellPlacement c{};
  double cx = r.x - p.x, cy = r.y - p.y;  // along a row
  double rx = q.x - r.x, ry = q.y - r.y;  // from row to row
  c.rowsAlongX = std::fabs(cx) >= std::fabs(cy);
  if (c.rowsAlongX) {
    c.width = nx;
    c.height = ny;
    c.flipX = cx < 0;
    c.flipY = ry > 0;  // rows advancing upward: the first row is the bottom one
  } else {
    c.width = ny;
    c.height = nx;
    c.flipX = rx < 0;
    c.flipY = cy > 0;
  }
  return c;
}

void PixelOfCell(const CellPlacement& c, int32_t i, int32_t j, int32_t* x, int32_t* y) {
  int32_t px = c.rowsAlongX ? i : j, py = c.rowsAlongX ? j : i;
  *x = c.flipX ? c.width - 1 - px : px;
  *y = c.flipY ? c.height - 1 - py : py;
}

int AddCellRaster(CgmReaderRecord* rec, FloatPoint p, FloatPoint q, FloatPoint r, const CgmCells& cells) {
  uint32_t two[2] = {0, 0};
  int distinct = 0;
  bool bitonal = (cells.components * cells.precision == 1) ||
                 (rec->colourModel == 1 && (cells.components == 1 || cells.components == 3) &&
                  (cells.precision == 1 || cells.precision == 8 || cells.precision == 16 ||
                   cells.precision == 32) &&
                  TwoColours(cells, two, &distinct));
  if (bitonal && distinct == 0) TwoColours(cells, two, &distinct);
  // Pixel 1 marks the second value met; the table gets the colours after
  // the writer corrections, white first when the pair is black and white.
  uint32_t first = two[0];
  bool swap = false;
  if (bitonal) {
    if (distinct == 1) two[1] = two[0] == 0xFFFFFF ? 0 : 0xFFFFFF;
    ApplyWriterCellColourFixes(rec, two);
    swap = two[0] == 0 && two[1] == 0xFFFFFF;
    if (swap) std::swap(two[0], two[1]);
  }
  bool indexed8 = !bitonal && KeepsIndexes(cells) && cells.indexes.size() == cells.rgb.size();
  int type = bitonal ? kPixelTypeBilevel : indexed8 ? kPixelTypeIndexed : kPixelTypeARGB32;

  CellPlacement place = PlaceCells(p, q, r, cells.nx, cells.ny);
  float minX = std::min({p.x, q.x, r.x}), maxX = std::max({p.x, q.x, r.x});
  float minY = std::min({p.y, q.y, r.y}), maxY = std::max({p.y, q.y, r.y});
  double wMm = maxX - minX, hMm = maxY - minY;
  FloatPoint3D at = {minX, minY, 0};
  // FloatBounds runs min y, min x, max y, max x.
  FloatBounds box = {0, 0, static_cast<float>(hMm), static_cast<float>(wMm)};
  double hRes = place.width * 25.4 / wMm, vRes = place.height * 25.4 / hMm;
  GrObjectHandle raster = NewRasterObject(&at, &box, place.width, place.height, type, hRes, vRes);
  if (!raster) return kErrMemory;
  PixMap pm = OBJ_Rec<GrRasterObject>(raster)->pixmap;
  if (!pm) {
    DeleteObject(&raster, nullptr, false);
    return kErrMemory;
  }
  uint8_t* bits = PM_GetPixMapBits(pm);
  int32_t rowBytes = PM_GetRowBytes(pm);
  std::unordered_map<uint32_t, uint8_t> indexOf;
  if (type != kPixelTypeARGB32) {
    ColorTable table = 0;
    int32_t entries = bitonal ? 2 : 256;
    if (CT_NewColorTable(entries, &table, kCTLayoutBGRA) != kNoErr) {
      DeleteObject(&raster, nullptr, false);
      return kErrMemory;
    }
    if (bitonal) {
      CT_SetEntryColor(table, 0, Quad(two[0]));
      CT_SetEntryColor(table, 1, Quad(two[1]));
    } else {
      // Entry n is colour index n; cells carry their index.
      for (int32_t n = 0; n < entries; n++) {
        uint32_t comp[4] = {static_cast<uint32_t>(n), 0, 0, 0};
        CT_SetEntryColor(table, n, Quad(CellColour(rec, cells, comp)));
      }
    }
    PM_SetColorTable(table, pm);
  }
  std::fill(bits, bits + static_cast<int64_t>(rowBytes) * place.height, 0);
  for (int32_t j = 0; j < cells.ny; j++) {
    // A large array takes long: it tells its progress row by row (the
    // engine's other users get the busy answer there), and its control may
    // give up on it.
    if (int status = IMP_Progress(j, cells.ny)) {
      DeleteObject(&raster, nullptr, false);
      return status;
    }
    // Indexed cells whose rows are rows of pixels go a row at a time.
    if (indexed8 && place.rowsAlongX) {
      int32_t x = 0, y = 0;
      PixelOfCell(place, 0, j, &x, &y);
      const uint8_t* from = cells.indexes.data() + static_cast<size_t>(j) * cells.nx;
      uint8_t* row = bits + static_cast<int64_t>(y) * rowBytes;
      if (place.flipX)
        std::reverse_copy(from, from + cells.nx, row);
      else
        std::copy(from, from + cells.nx, row);
      continue;
    }
    for (int32_t i = 0; i < cells.nx; i++) {
      size_t k = static_cast<size_t>(j) * cells.nx + i;
      int32_t x = 0, y = 0;
      PixelOfCell(place, i, j, &x, &y);
      uint8_t* row = bits + static_cast<int64_t>(y) * rowBytes;
      uint32_t c = cells.rgb[k];
      if (bitonal) {
        if ((c != first) != swap) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else if (indexed8) {
        row[x] = cells.indexes[k];
      } else {
        row[4 * x] = 0;
        row[4 * x + 1] = static_cast<uint8_t>(c >> 16);
        row[4 * x + 2] = static_cast<uint8_t>(c >> 8);
        row[4 * x + 3] = static_cast<uint8_t>(c);
      }
    }
  }
  ApplyCellTransparency(rec, raster);
  return InsertCgmObject(raster, rec);
}

int AddCellRectangles(CgmReaderRecord* rec, FloatPoint p, FloatPoint q, FloatPoint r, const CgmCells& cells) {
  if (static_cast<int64_t>(cells.nx) * cells.ny > kCgmMaxCellRectangles) return kErrCgmParamsExhausted;
  double colX = (r.x - p.x) / cells.nx, colY = (r.y - p.y) / cells.nx;
  double rowX = (q.x - r.x) / cells.ny, rowY = (q.y - r.y) / cells.ny;
  GrObjectHandle list = nullptr;
  for (int32_t j = 0; j < cells.ny; j++) {
    for (int32_t i = 0; i < cells.nx; i++) {
      double sx = p.x + j * rowX + i * colX, sy = p.y + j * rowY + i * colY;
      const FloatPoint3D corners[4] = {
          {static_cast<float>(sx), static_cast<float>(sy), 0},
          {static_cast<float>(sx + colX), static_cast<float>(sy + colY), 0},
          {static_cast<float>(sx + colX + rowX), static_cast<float>(sy + colY + rowY), 0},
          {static_cast<float>(sx + rowX), static_cast<float>(sy + rowY), 0}};
      GrObjectHandle cell = NewRectangleObject(corners, 1, -256);
      if (!cell) {
        if (list) DeleteObjectList(&list, false, false, false);
        return kErrMemory;
      }
      uint32_t c = cells.rgb[static_cast<size_t>(j) * cells.nx + i];
      ColorSpec colour{{((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, 0},
                       kColorRefRGB, 1.0f};
      FillSpec fill;
      InitFillSpec(&fill);
      SetFillSpecSolid(&fill, &colour);
      SetObjectFillSpec(cell, &fill);
      CgmNoteSolidFill(rec, colour);
      ApplyCgmPen(cell, rec, -256, 1);
      PushObject(&list, cell);
    }
  }
  GrObjectHandle group = NewGroupObject();
  if (!group) {
    DeleteObjectList(&list, false, false, false);
    return kErrMemory;
  }
  AddChildren(group, list, true);
  RecomputeObjectBounds(group);
  return InsertCgmObject(group, rec);
}

}  // namespace

int DecodeCgmCells(CgmReaderRecord* rec, int32_t nx, int32_t ny, int32_t precision, int32_t mode,
                   const uint8_t* bytes, int64_t count, CgmCells* out) {
  CgmCells cells;
  cells.nx = nx;
  cells.ny = ny;
  cells.precision = precision;
  cells.indexed = rec->current.colourSelection != 1;
  if (cells.indexed) {
    cells.components = 1;
  } else if (rec->colourModel == 1) {
    cells.components = 3;
  } else if (rec->colourModel == 4) {
    cells.components = 4;
  } else {
    return kErrBadFile;
  }
  if (mode != 0 && mode != 1) return kErrBadFile;
  if (precision != 1 && precision != 2 && precision != 4 && precision != 8 && precision != 16 &&
      precision != 24 && precision != 32)
    return kErrBadFile;
  if (nx <= 0 || ny <= 0) return kErrCgmParamsExhausted;
  int64_t n = static_cast<int64_t>(nx) * ny;
  if (n > kCgmMaxCells) return kErrCgmParamsExhausted;

  // The ImageMark writer labels indexed arrays as direct ones: the data
  // length tells which they are.
  if (Contains(rec->description, u"ImageMark Software Labs") && !cells.indexed) {
    int64_t packed1 = static_cast<int64_t>((nx + 15) / 16) * 2 * ny;
    if (precision == 8 && (count == n || count == static_cast<int64_t>(ny) * (nx + 1))) {
      cells.indexed = true;
      cells.components = 1;
    } else if (count == 3 * n && mode == 1 && precision == 24 && cells.components == 3) {
      cells.precision = precision = 8;
    } else if (count == packed1 && precision == 1 && mode == 1) {
      cells.indexed = true;
      cells.components = 1;
    }
  }
  // Packed data must hold every cell; run-length data at least one run per
  // row. Checked before anything is allocated.
  int64_t cellBits = static_cast<int64_t>(precision) * cells.components;
  if (mode == 1) {
    int64_t rowBits = (static_cast<int64_t>(nx) * cellBits + 15) & ~int64_t{15};
    if (rowBits / 8 * ny > count) return kErrCgmParamsExhausted;
  } else if (static_cast<int64_t>(ny) * ((rec->integerPrecision + cellBits + 15) / 16) * 2 > count) {
    return kErrCgmParamsExhausted;
  }
  cells.rgb.resize(static_cast<size_t>(n));
  if (KeepsIndexes(cells)) cells.indexes.resize(static_cast<size_t>(n));
  BitReader in{bytes, count};
  uint32_t comp[4] = {0, 0, 0, 0};
  std::unordered_map<uint32_t, uint32_t> cache;
  // The colour of the value just read; indexes through a cache, as arrays
  // repeat few of them.
  auto colour = [&]() {
    if (!cells.indexed) return CellColour(rec, cells, comp);
    auto it = cache.find(comp[0]);
    if (it == cache.end()) it = cache.emplace(comp[0], CellColour(rec, cells, comp)).first;
    return it->second;
  };
  // Cells [from, to) of the array take the value just read.
  auto fill = [&](size_t from, size_t to) {
    std::fill(cells.rgb.begin() + from, cells.rgb.begin() + to, colour());
    if (!cells.indexes.empty())
      std::fill(cells.indexes.begin() + from, cells.indexes.begin() + to,
                static_cast<uint8_t>(comp[0]));
  };
  for (int32_t j = 0; j < ny; j++) {
    size_t rowStart = static_cast<size_t>(j) * nx;
    if (mode == 1) {
      for (int32_t i = 0; i < nx; i++) {
        for (int c = 0; c < cells.components; c++) comp[c] = in.Take(precision);
        fill(rowStart + i, rowStart + i + 1);
      }
    } else {
      // A run fills its cells at once: a row of one run costs one value.
      int64_t i = 0;
      while (i < nx && !in.short_) {
        int64_t runs = in.Take(rec->integerPrecision);
        for (int c = 0; c < cells.components; c++) comp[c] = in.Take(precision);
        if (runs <= 0) continue;
        int64_t upto = std::min<int64_t>(nx, i + runs);
        fill(rowStart + static_cast<size_t>(i), rowStart + static_cast<size_t>(upto));
        i = upto;
      }
      // A row that ends early keeps the last value.
      if (i < nx) fill(rowStart + static_cast<size_t>(i), rowStart + static_cast<size_t>(nx));
    }
    in.AlignTo16();
    if (in.short_) return kErrCgmParamsExhausted;
    if (int status = IMP_Progress(j + 1, ny)) return status;
  }
  *out = std::move(cells);
  return kNoErr;
}

bool IsCellArrayRectangular(FloatPoint p, FloatPoint q, FloatPoint r) {
  double ax = r.x - p.x, ay = r.y - p.y, bx = r.x - q.x, by = r.y - q.y;
  if (std::hypot(ax, ay) < 0.01 || std::hypot(bx, by) < 0.01) return false;
  if (std::fabs(ax * bx + ay * by) > 0.01) return false;
  // Both edges along the axes: a turned rectangle cannot be one raster.
  bool aAxis = std::fabs(ax) < 0.01 || std::fabs(ay) < 0.01;
  bool bAxis = std::fabs(bx) < 0.01 || std::fabs(by) < 0.01;
  return aAxis && bAxis;
}

int ReadCgmCellArray(CgmReaderRecord* rec, int, int) {
  const CgmParameterBlock& params = rec->params;
  FloatPoint p, q, r;
  int32_t nx = 0, ny = 0, precision = 0, mode = 1;
  int s = CgmParamPoint(params, 0, &p);
  if (s == kNoErr) s = CgmParamPoint(params, 1, &q);
  if (s == kNoErr) s = CgmParamPoint(params, 2, &r);
  if (s == kNoErr) s = CgmParamInt(params, 3, &nx);
  if (s == kNoErr) s = CgmParamInt(params, 4, &ny);
  if (s == kNoErr) s = CgmParamInt(params, 5, &precision);
  if (s == kNoErr) s = CgmParamInt(params, 6, &mode);
  if (s != kNoErr) return s;
  if (nx <= 0 || ny <= 0 || static_cast<int64_t>(nx) * ny > kCgmMaxCells) return kErrCgmParamsExhausted;
  // Every cell becomes a pixel (or a rectangle): the import's budget first.
  s = IMP_ChargePixels(static_cast<int64_t>(nx) * ny);
  if (s != kNoErr) return s;
  CgmCells cells;
  if (rec->encoding == kCgmEncodingClearText) {
    cells.nx = nx;
    cells.ny = ny;
    cells.precision = precision;
    cells.indexed = rec->current.colourSelection != 1;
    cells.components = cells.indexed ? 1 : rec->colourModel == 4 ? 4 : 3;
    if (!cells.indexed && rec->colourModel != 1 && rec->colourModel != 4) return kErrBadFile;
    // Every cell takes at least two characters of the element.
    if (static_cast<int64_t>(nx) * ny > rec->dataLength) return kErrCgmParamsExhausted;
    s = ReadClearTextCells(rec, &cells);
  } else {
    int64_t left = static_cast<int64_t>(rec->dataLength) - rec->readPos;
    if (left < 0) return kErrCgmParamsExhausted;
    s = DecodeCgmCells(rec, nx, ny, precision, mode, rec->raw.data() + rec->readPos, left, &cells);
  }
  if (s != kNoErr) return s;
  if (!IsCellArrayRectangular(p, q, r)) return AddCellRectangles(rec, p, q, r, cells);
  return AddCellRaster(rec, p, q, r, cells);
}

void CgmInstallCellHandlers() { CgmRegister(4, 9, ReadCgmCellArray); }
