// cgmwraster.cpp: raster objects as cell arrays (metafile versions 1 and 2)
// or tile arrays (3 and 4), and the pixel layout of those elements in both
// encodings.
//
// The raster slot fills the parameter block and emits CELL ARRAY, or BEGIN
// TILE ARRAY, one tile element for the whole raster and END TILE ARRAY; the
// tile element is written here as one BITONAL TILE or TILE element per
// tile, row of tiles by row of tiles. Tiles are coded one at a time from a
// reusable tile map: packed rows, CCITT T.4 and T.6 and run-length lists by
// the raster codecs, JPEG by the tile coder the reader shares, PNG by the
// interchange filter (the whole chunk sequence as the tile's data).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/cgm/cgmjpegtile.h"
#include "engine/cgmwriter/cgmwparams.h"
#include "engine/cgmwriter/cgmwriter.h"
#include "engine/document/model/grbounds.h"
#include "engine/filter/png/pngfilter.h"
#include "qor_common/gdi/codecs/rastercodecs.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Tile compression codes (the settings' choices mapped) and the CGM
// compression type each is written as.
constexpr int16_t kTilePacked = 1, kTileT4 = 2, kTileT6 = 4, kTileRunLength = 8, kTilePng = 14,
                  kTileJpeg = 15;

int CompressionType(int16_t code) {
  switch (code) {
    case kTilePacked: return 5;
    case kTileT4: return 3;
    case kTileT6: return 2;
    case kTileRunLength: return 6;
    case 9: return 0;
    case 10: return 1;
    case kTilePng: return 9;
    case kTileJpeg: return 7;
    default: return -1;
  }
}

int RasterCoding(int16_t code) {
  switch (code) {
    case kTileT4: return kRasterCCITTMH;
    case kTileT6: return kRasterCCITTG4;
    case kTileRunLength: return kRasterRunListPacked;
    default: return kRasterUncompressed;
  }
}

struct ScopedMap {
  PixMap map = nullptr;
  ~ScopedMap() { PM_DisposePixMap(&map); }
};

struct Collected {
  std::vector<uint8_t> bytes;
};
int Collect(const uint8_t* data, int32_t length, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
            void* user) {
  auto* out = static_cast<Collected*>(user);
  out->bytes.insert(out->bytes.end(), data, data + length);
  return kNoErr;
}

// The whole map coded as one block.
int EncodeMap(PixMap pm, int coding, uint16_t rowAlign, uint16_t outputAlign, std::vector<uint8_t>* out) {
  Collected collected;
  RasterEncodeRec rec{};
  rec.pixMap = pm;
  rec.codingType = coding;
  rec.blockMode = kRasterBlockSingle;
  rec.rowAlignOption = rowAlign;
  rec.outputRowAlign = outputAlign;
  rec.callback = Collect;
  rec.userData = &collected;
  const int s = PM_EncodeRaster(&rec);
  if (s == kNoErr) *out = std::move(collected.bytes);
  return s;
}

int32_t Width(PixMap pm) {
  Rect b{};
  PM_GetBounds(pm, &b);
  return b.right - b.left;
}
int32_t Height(PixMap pm) {
  Rect b{};
  PM_GetBounds(pm, &b);
  return b.bottom - b.top;
}

// ---- cell arrays --------------------------------------------------------------------

// True when run-length cells (runs of at most 32,000 equal cells, each
// cell value plus a 16-bit count, rows padded to 16 bits) are smaller than
// packed cells of 24-bit pixels.
bool RunLengthPays(PixMap pm24) {
  const int32_t nx = Width(pm24), ny = Height(pm24), rowBytes = PM_GetRowBytes(pm24);
  const uint8_t* bits = PM_GetPixMapBits(pm24);
  const int64_t packed = int64_t((24 * nx + 15) / 16) * 2 * ny;
  int64_t runs = 0;
  for (int32_t y = 0; y < ny; ++y) {
    const uint8_t* row = bits + int64_t(y) * rowBytes;
    int64_t rowBits = 0;
    for (int32_t x = 0; x < nx;) {
      int32_t n = 1;
      while (x + n < nx && n < 32000 && std::memcmp(row + 3 * x, row + 3 * (x + n), 3) == 0) ++n;
      rowBits += 24 + 16;
      x += n;
    }
    runs += (rowBits + 15) / 16 * 2;
  }
  return runs < packed;
}

int ClearTextCellArray(CgmDriverContext* c, PixMap pm24) {
  const CgmWParams& p = c->params;
  c->column = 120;
  int s = CGM_PutToken(c, "CELLARRAY");
  for (size_t i = 0; s == kNoErr && i < 3; ++i) s = kCgmClearTextEmitters.point(c, p.points[i]);
  if (s == kNoErr) s = kCgmClearTextEmitters.integer(c, Width(pm24));
  if (s == kNoErr) s = kCgmClearTextEmitters.integer(c, Height(pm24));
  if (s == kNoErr) s = kCgmClearTextEmitters.integer(c, 255);
  const int32_t nx = Width(pm24), rowBytes = PM_GetRowBytes(pm24);
  const uint8_t* bits = PM_GetPixMapBits(pm24);
  for (int32_t y = 0; s == kNoErr && y < Height(pm24); ++y) {
    const uint8_t* row = bits + int64_t(y) * rowBytes;
    // Every cell is written: readers take a row's cells by count, and a
    // row cut after its last change would shift every row after it.
    const int32_t n = nx;
    s = CGM_PutToken(c, " (");
    for (int32_t x = 0; s == kNoErr && x < n; ++x)
      for (int k = 0; s == kNoErr && k < 3; ++k) s = kCgmClearTextEmitters.integer(c, row[3 * x + k]);
    if (s == kNoErr) s = CGM_PutToken(c, " )");
  }
  return s == kNoErr ? CGM_PutToken(c, ";") : s;
}

// ---- tiles --------------------------------------------------------------------------

// The two colours of a 1-bit map, for the bits 0 and 1 (BITONAL TILE's
// background and foreground): its colour table's, else white and black.
void BitonalInk(PixMap map, std::array<ColorQuad, 2>& ink) {
  ink[0] = ColorQuad{255, 255, 255, 255};
  ink[1] = ColorQuad{0, 0, 0, 255};
  ColorTable t = PM_GetColorTable(map);
  if (!t || CT_GetCount(t) < 2) return;
  CT_GetEntryColor(t, 0, &ink[0]);
  CT_GetEntryColor(t, 1, &ink[1]);
}

int32_t IndexOf(const CgmDriverContext* c, ColorQuad q) {
  ColorSpec v{{q.red / 255.0f, q.green / 255.0f, q.blue / 255.0f, 0}, kColorRefRGB, 1.0f};
  return CGM_ColourIndex(c, v);
}

// The method parameters of a tile (a structured data record).
CgmWSdr MethodParameters(int16_t code) {
  CgmWSdr r;
  if (code == kTileRunLength) r.members.push_back({6, {16}, {}, {}, {}});
  if (code == kTileJpeg) {
    r.members.push_back({11, {5}, {}, {}, {}});
    r.members.push_back({11, {0}, {}, {}, {}});
  }
  // PNG tiles keep every chunk in their data, IHDR and PLTE included, and
  // carry no method parameters: a bit-stream member has no length of its
  // own by which a reader could find where one chunk ends, while the chunks
  // in the data are self-delimiting.
  return r;
}

int PutBinaryTile(CgmDriverContext* c, bool bitonal, const std::array<ColorQuad, 2>& ink, int16_t code, int padding,
                  std::vector<uint8_t> data) {
  const int type = CompressionType(code);
  if (type < 0) return kCgmBadCompression;
  const CgmWSdr record = MethodParameters(code);
  c->assembly.clear();
  const CgmValueEmitters& e = kCgmBinaryEmitters;
  e.integer(c, type);
  e.integer(c, padding);
  if (!bitonal) {
    e.integer(c, 8);
  } else if (c->colourMode == 1) {
    for (const ColorQuad& q : ink) {
      e.colourByte(c, q.red);
      e.colourByte(c, q.green);
      e.colourByte(c, q.blue);
    }
  } else {
    for (const ColorQuad& q : ink) e.colourIndex(c, IndexOf(c, q));
  }
  // The record as a short string (one length byte).
  std::vector<uint8_t> body = std::move(c->assembly);
  c->assembly.clear();
  e.sdr(c, record);
  std::vector<uint8_t> rec = std::move(c->assembly);
  c->assembly.clear();
  if (record.members.empty()) {
    rec = {0};
  } else {
    rec.erase(rec.begin(), rec.begin() + 3);
    rec.insert(rec.begin(), static_cast<uint8_t>(rec.size()));
  }
  body.insert(body.end(), rec.begin(), rec.end());
  const size_t fixed = body.size();
  body.insert(body.end(), data.begin(), data.end());
  // Partitions: the first takes the fixed part and up to 31,999 data bytes.
  return CGM_WritePartitioned(c, body, fixed + 31999, fixed + 31999, 32000);
}

int PutTextTile(CgmDriverContext* c, bool bitonal, const std::array<ColorQuad, 2>& ink, int16_t code, int padding,
                std::vector<uint8_t> data) {
  const int type = CompressionType(code);
  if (type < 0) return kCgmBadCompression;
  const CgmWSdr record = MethodParameters(code);
  const CgmValueEmitters& e = kCgmClearTextEmitters;
  c->column = 120;
  int s = CGM_PutToken(c, bitonal ? "BITONALTILE" : "TILE");
  if (s == kNoErr) s = e.integer(c, type);
  if (s == kNoErr) s = e.integer(c, padding);
  if (s == kNoErr) {
    if (!bitonal) {
      s = e.integer(c, 8);
    } else {
      std::string colours = " ";
      for (const ColorQuad& q : ink)
        colours += c->colourMode == 1 ? std::to_string(q.red) + " " + std::to_string(q.green) + " " +
                                            std::to_string(q.blue) + " "
                                      : std::to_string(IndexOf(c, q)) + " ";
      s = CGM_PutToken(c, colours.c_str());
    }
  }
  if (s == kNoErr) s = e.sdr(c, record);
  // The bit stream is a quoted string of hexadecimal digits, as readers
  // of clear text take it: the quotes tell where the data ends.
  if (s == kNoErr) {
    c->column = 121;
    s = CGM_PutToken(c, "'");
  }
  if (s == kNoErr) s = CGM_PutHexData(c, data.data(), data.size(), false);
  if (s == kNoErr) s = CGM_PutToken(c, "'");
  return s == kNoErr ? CGM_PutToken(c, ";") : s;
}

}  // namespace

// CELL ARRAY of the parameter block: the map, the corners P, Q, R. Cells
// are 24-bit direct colours (the writer writes direct colour), packed or
// as run-length lists when the settings ask for them and they pay.
int CGM_WriteCellArray(CgmDriverContext* c) {
  if (!c->params.pixmap) return kNoErr;
  ScopedMap copy;
  int s = PM_DuplicatePixMap(36, &copy.map, c->params.pixmap);
  if (s != kNoErr) return s;
  if (c->settings.encoding == kCgmWriteClearText) return ClearTextCellArray(c, copy.map);
  const bool bitonal = PM_GetPixelSize(c->params.pixmap) == 1;
  const bool wantRuns = (bitonal ? c->settings.compressionBW : c->settings.compressionColour) == 2;
  const bool runs = wantRuns && RunLengthPays(copy.map);
  std::vector<uint8_t> cells;
  s = EncodeMap(copy.map, runs ? kRasterRunList16 : kRasterUncompressed, 0, 16, &cells);
  if (s != kNoErr) return s;
  c->assembly.clear();
  const CgmValueEmitters& e = kCgmBinaryEmitters;
  for (size_t i = 0; i < 3; ++i) e.point(c, c->params.points.at(i));
  e.integer(c, Width(copy.map));
  e.integer(c, Height(copy.map));
  e.integer(c, 8);
  e.integer(c, runs ? 0 : 1);
  const size_t fixed = c->assembly.size();
  std::vector<uint8_t> body = std::move(c->assembly);
  c->assembly.clear();
  body.insert(body.end(), cells.begin(), cells.end());
  // Partitions: the first takes the fixed part and up to 32,000 cell bytes.
  return CGM_WritePartitioned(c, body, fixed + 32000, fixed + 32000, 32000);
}

// The tiles of the parameter block's map: ints = tile width, tile height,
// tiles across, tiles down, compression code; reals[0] the JPEG quality.
int CGM_WriteTileElement(CgmDriverContext* c) {
  PixMap source = c->params.pixmap;
  if (!source) return kNoErr;
  const int32_t tileW = c->params.ints.at(0), tileH = c->params.ints.at(1);
  const int32_t across = c->params.ints.at(2), down = c->params.ints.at(3);
  int16_t code = static_cast<int16_t>(c->params.ints.at(4));
  const int32_t quality = static_cast<int32_t>(c->params.reals.empty() ? 100 : c->params.reals[0]);
  const bool bitonal = PM_GetPixelSize(source) == 1;
  const int padding = bitonal ? 16 : 0;
  if (CompressionType(code) < 0) return kCgmBadCompression;
  ScopedMap wide;
  if (!bitonal && PM_GetPixelType(source) != 36) {
    if (int s = PM_DuplicatePixMap(36, &wide.map, source)) return s;
    source = wide.map;
  }
  const int32_t width = Width(source), height = Height(source);
  // Run-length rows only when they are smaller than packed rows.
  if (code == kTileRunLength) {
    const int bits = bitonal ? 1 : 24;
    const int64_t packedRow = bitonal ? (int64_t(width) + 15) / 16 * 2 : int64_t(width) * 3;
    if (!PM_RunLengthFits(bitonal ? 16 : 1, PM_GetPixMapBits(source), bits, width, height,
                          PM_GetRowBytes(source), static_cast<int32_t>(std::min<int64_t>(packedRow * height, INT32_MAX))))
      code = kTilePacked;
  }
  std::array<ColorQuad, 2> ink;
  BitonalInk(source, ink);
  ScopedMap tile;
  ColorTable table = nullptr;
  if (bitonal && PM_GetColorTable(source)) CT_DuplicateColorTable(PM_GetColorTable(source), &table);
  if (int s = PM_NewPixMap(&tile.map, bitonal ? 1 : 36, Rect{0, 0, tileH, tileW}, table)) return s;
  for (int32_t row = 0; row < down; ++row) {
    for (int32_t col = 0; col < across; ++col) {
      // Cells beyond the image's right or bottom edge are zero.
      std::memset(PM_GetPixMapBits(tile.map), 0, size_t(PM_GetRowBytes(tile.map)) * size_t(tileH));
      const int32_t x0 = col * tileW, y0 = row * tileH;
      const int32_t w = std::min(tileW, width - x0), h = std::min(tileH, height - y0);
      if (w > 0 && h > 0) {
        const int bpp = bitonal ? 1 : 24;
        const uint8_t* src = PM_GetPixMapBits(source);
        uint8_t* dst = PM_GetPixMapBits(tile.map);
        for (int32_t y = 0; y < h; ++y) {
          const uint8_t* sr = src + int64_t(y0 + y) * PM_GetRowBytes(source);
          uint8_t* dr = dst + int64_t(y) * PM_GetRowBytes(tile.map);
          if (bpp == 24) {
            std::memcpy(dr, sr + 3 * int64_t(x0), size_t(w) * 3);
          } else {
            for (int32_t x = 0; x < w; ++x) {
              const int32_t sx = x0 + x;
              if (sr[sx >> 3] & (0x80 >> (sx & 7))) dr[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
          }
        }
      }
      std::vector<uint8_t> data;
      int s = kNoErr;
      if (code == kTileJpeg) {
        CgmJpegTileRecord jpeg;
        jpeg.quality = std::clamp(quality, 1, 100);
        s = CompressJpegTile(&jpeg, tile.map, tileW, tileH);
        if (s == kNoErr && jpeg.data.data) {
          const auto* b = static_cast<const uint8_t*>(SL_HandleData(jpeg.data.data));
          data.assign(b, b + jpeg.data.length);
        }
        if (jpeg.data.data) SL_DisposeHandle(jpeg.data.data);
      } else if (code == kTilePng) {
        Handle png = nullptr;
        int32_t length = 0;
        s = PNG_EncodePixmapToMemory(tile.map, &png, &length);
        if (s == kNoErr && png) {
          const auto* b = static_cast<const uint8_t*>(SL_HandleData(png));
          data.assign(b, b + length);
        }
        if (png) SL_DisposeHandle(png);
      } else {
        // T.4 rows start on whole bytes, as readers decode them row by row.
        s = EncodeMap(tile.map, RasterCoding(code), static_cast<uint16_t>(padding), code == kTileT4 ? 8 : 1,
                      &data);
      }
      if (s != kNoErr) return s;
      c->elementId = bitonal ? 28 : 29;
      s = c->settings.encoding == kCgmWriteClearText ? PutTextTile(c, bitonal, ink, code, padding, std::move(data))
                                                     : PutBinaryTile(c, bitonal, ink, code, padding, std::move(data));
      if (s != kNoErr) return s;
    }
  }
  return kNoErr;
}
