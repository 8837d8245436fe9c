// cgmtiles.cpp: tile arrays into one raster object.
#include "engine/cgm/cgmtiles.h"
#include "engine/cgm/cgminterpolated.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgmbinary.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmjpegtile.h"
#include "engine/cgm/cgmplace.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/import/importlimits.h"
#include "engine/filter/jpeg/jpegfilter.h"
#include "engine/filter/png/pngfilter.h"
#include "qor_common/gdi/codecs/rastercodecs.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/gdi/pixmap/resample.h"

// Frees the raster of an array that was dropped before its end. EndTileArray clears the field when
// it takes the raster over, so a finished one is not deleted here.
CgmTileArrayState::~CgmTileArrayState() {
  if (raster) DeleteObject(&raster, nullptr, false);
}

// 14 and 15 do not reach the raster decoder: ReadTile sends them to the PNG and JPEG filters.
// Types without a case give -1, and ReadTile drops such a tile.
int CgmTileCodingType(int32_t compression) {
  switch (compression) {
    case 0: return kRasterBackground;
    case 1: return kRasterForeground;
    case 2: return kRasterCCITTG4;
    case 3: return kRasterCCITTMH;
    case 5: return kRasterUncompressed;
    case 6: return kRasterRunListPacked;
    case 7: return 15;  // JPEG
    case 9: return 14;  // PNG
    case 14: return 14;  // PNG sent as separate chunks, packed by the decoders
    default: return -1;
  }
}

namespace {

// These two must match the numbers CgmTileCodingType returns.
constexpr int kCodingPng = 14;
constexpr int kCodingJpeg = 15;

PixMap RasterPixMap(GrObjectHandle raster) { return OBJ_Rec<GrRasterObject>(raster)->pixmap; }

// Packs a colour as 0xRRGGBB. Model 4 is taken as CMYK, each channel being (1 - ink) * (1 -
// black): {0, 1, 1, 0} gives 0xFF0000. In other models the first three components are used as red,
// green and blue. Values outside 0 to 1 are clamped.
uint32_t RgbOf(const CgmColour& c) {
  auto b = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  if (c.model == 4)
    return (b((1 - c.c[0]) * (1 - c.c[3])) << 16) | (b((1 - c.c[1]) * (1 - c.c[3])) << 8) |
           b((1 - c.c[2]) * (1 - c.c[3]));
  return (b(c.c[0]) << 16) | (b(c.c[1]) << 8) | b(c.c[2]);
}

// An index of 0 or more is looked up in the colour table; a negative one marks a direct colour.
uint32_t RgbOfColour(const CgmReaderRecord* rec, const CgmColour& c) {
  return RgbOf(c.index >= 0 ? CgmColourIndexToColour(rec, c.index) : c);
}

// Blue comes first, as the BGRA layout of the colour table asks.
ColorQuad Quad(uint32_t rgb) {
  return ColorQuad{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                   static_cast<uint8_t>(rgb >> 16), 0};
}

// Copies the pixels of `src` (from its origin, `w` by `h`) to (left, top) of
// `dst`, cut at dst's edges. Both maps have the same pixel size.
void CopyClipped(PixMap src, int32_t w, int32_t h, PixMap dst, int32_t left, int32_t top) {
  PixMapRecord* s = PM_Record(src);
  PixMapRecord* d = PM_Record(dst);
  int32_t dw = d->bounds.right - d->bounds.left, dh = d->bounds.bottom - d->bounds.top;
  // The size is also cut to the source map, so a decoded image smaller than its tile is not read
  // past its end.
  w = std::min(w, s->bounds.right - s->bounds.left);
  h = std::min(h, s->bounds.bottom - s->bounds.top);
  const uint8_t* sb = PM_GetPixMapBits(src);
  uint8_t* db = PM_GetPixMapBits(dst);
  int size = d->pixelSize;
  for (int32_t y = 0; y < h; y++) {
    int32_t ty = top + y;
    // `top` is negative for a tile that starts above the raster because of the array's offset; its
    // hidden rows are skipped.
    if (ty < 0 || ty >= dh) continue;
    const uint8_t* sr = sb + static_cast<int64_t>(y) * s->rowBytes;
    uint8_t* dr = db + static_cast<int64_t>(ty) * d->rowBytes;
    // x0 and x1 are source columns. With left = -3, w = 8 and a wide target they are 3 and 8, so
    // five pixels land in columns 0 to 4.
    int32_t x0 = std::max(0, -left), x1 = std::min(w, dw - left);
    if (x1 <= x0) continue;
    // Bits are moved one by one, highest bit first, because a tile's left edge need not fall on a
    // byte of the target. Neighbouring tiles can share that byte, so the other bits are kept.
    if (size == 1) {
      for (int32_t x = x0; x < x1; x++) {
        int32_t tx = left + x;
        bool bit = (sr[x >> 3] >> (7 - (x & 7))) & 1;
        uint8_t mask = static_cast<uint8_t>(0x80 >> (tx & 7));
        dr[tx >> 3] = bit ? (dr[tx >> 3] | mask) : (dr[tx >> 3] & ~mask);
      }
    } else {
      int bytes = size / 8;
      std::memcpy(dr + static_cast<int64_t>(left + x0) * bytes, sr + static_cast<int64_t>(x0) * bytes,
                  static_cast<size_t>(x1 - x0) * bytes);
    }
  }
}

// Reads the parameters into a state of its own and hands it to the reader near the end, so an
// array with unreadable parameters is not left open. Tiles then arrive through ReadTile, and
// EndTileArray places the result.
int BeginTileArray(CgmReaderRecord* rec, int, int) {
  const CgmParameterBlock& p = rec->params;
  auto state = std::make_shared<CgmTileArrayState>();
  int32_t path = 0, line = 0;
  double sizePath = 0, sizeLine = 0;
  // Each read runs only while the ones before it succeeded, so the first error is the one
  // returned.
  int s = CgmParamPoint(p, 0, &state->position);
  if (s == kNoErr) s = CgmParamInt(p, 1, &path);
  if (s == kNoErr) s = CgmParamInt(p, 2, &line);
  int32_t* ints[] = {&state->tilesPath, &state->tilesLine, &state->cellsPerTilePath, &state->cellsPerTileLine};
  for (int k = 0; k < 4 && s == kNoErr; k++) s = CgmParamInt(p, 3 + k, ints[k]);
  if (s == kNoErr) s = CgmParamReal(p, 7, &sizePath);
  if (s == kNoErr) s = CgmParamReal(p, 8, &sizeLine);
  int32_t* rest[] = {&state->offsetPath, &state->offsetLine, &state->cellsPath, &state->cellsLine};
  for (int k = 0; k < 4 && s == kNoErr; k++) s = CgmParamInt(p, 9 + k, rest[k]);
  if (s != kNoErr) return s;
  if (rec->tileArray) return kErrBadFile;  // tile arrays do not nest

  // Cell sizes: pixels per VDC unit, except for writers that give their
  // inverse or already millimetres.
  bool canvas = IsCanvasWriter(rec);
  bool oldOwn = rec->ownWriter && rec->converterVersion < 200;
  // With docScale 0.5 and a size of 4, an ordinary file gives 4 / 0.5 = 8 pixels per millimetre. A
  // canvas writer's 4 * 0.5 = 2 is millimetres per pixel and is inverted below to 0.5. Own files
  // below 160 are inverted as well, but not scaled.
  double factor = (rec->ownWriter && rec->converterVersion < 160) ? 1.0
                  : (oldOwn || canvas)                            ? rec->docScale
                                                                  : 1.0 / rec->docScale;
  state->pixelsPerMmPath = sizePath * factor;
  state->pixelsPerMmLine = sizeLine * factor;
  if (oldOwn || canvas) {
    state->pixelsPerMmPath = 1 / state->pixelsPerMmPath;
    state->pixelsPerMmLine = 1 / state->pixelsPerMmLine;
  }
  state->cellPath = static_cast<int16_t>(path);
  state->lineProgression = static_cast<int16_t>(line);
  // With a cell path of 1 or 3 the image is turned by a quarter at the end, and the raster is made
  // square on the larger count: 300 by 200 cells become 300 by 300.
  if (path == 1 || path == 3)
    state->cellsPath = state->cellsLine = std::max(state->cellsPath, state->cellsLine);
  // The products are formed in 64 bits, so that huge counts from the file cannot wrap around and
  // slip under the limits.
  int64_t tiles = static_cast<int64_t>(state->tilesPath) * state->tilesLine;
  int64_t pixels = static_cast<int64_t>(state->cellsPath) * state->cellsLine;
  int64_t tilePixels = static_cast<int64_t>(state->cellsPerTilePath) * state->cellsPerTileLine;
  // This also catches a size or a document scale of zero, which turns up here as zero, infinity or
  // not a number.
  bool finite = std::isfinite(state->pixelsPerMmPath) && std::isfinite(state->pixelsPerMmLine) &&
                state->pixelsPerMmPath > 0 && state->pixelsPerMmLine > 0;
  if (state->tilesPath <= 0 || state->tilesLine <= 0 || state->cellsPath <= 0 || state->cellsLine <= 0 ||
      state->cellsPerTilePath <= 0 || state->cellsPerTileLine <= 0 || tiles > kCgmMaxTileArrayPixels ||
      pixels > kCgmMaxTileArrayPixels || tilePixels > kCgmMaxTilePixels || !finite) {
    // The array stays open so that its tiles and its end pass quietly: the
    // drawing after it is still read.
    state->refused = true;
    rec->tileArray = state;
    return kErrCgmParamsExhausted;
  }
  // Counts down with each tile; ReadTile derives a tile's place in the array from it.
  state->remaining = static_cast<int32_t>(tiles);
  rec->tileArray = state;
  return kNoErr;
}

// The array's raster at its first tile: one pixel per cell.
int StartTileArrayRaster(CgmReaderRecord* rec, int components, int precision) {
  CgmTileArrayState& t = *rec->tileArray;
  // The pixels are charged against the import limits before anything is allocated, and a refusal
  // is passed on as the status.
  if (int status = IMP_ChargePixels(static_cast<int64_t>(t.cellsPath) * t.cellsLine)) return status;
  // Several components need a 32-bit raster. A single one gives a bilevel raster at 1 bit and an
  // indexed one at other precisions.
  int type = components > 1 ? kPixelTypeARGB32 : precision == 1 ? kPixelTypeBilevel : kPixelTypeIndexed;
  // 600 cells at 10 pixels per millimetre make 60 mm. The array's position is its top edge, so the
  // height is subtracted to get the raster's position.
  double wMm = t.cellsPath / t.pixelsPerMmPath, hMm = t.cellsLine / t.pixelsPerMmLine;
  FloatPoint3D at = {t.position.x, static_cast<float>(t.position.y - hMm), 0};
  // FloatBounds runs min y, min x, max y, max x.
  FloatBounds box = {0, 0, static_cast<float>(hMm), static_cast<float>(wMm)};
  // Rounding to thousandths removes the noise of the conversion: 11.81102 pixels per millimetre
  // give 299.9999 and are stored as 300.
  auto dpi = [](double ppm) { return std::round(ppm * 25.4 * 1000) / 1000; };
  t.raster = NewRasterObject(&at, &box, t.cellsPath, t.cellsLine, type, dpi(t.pixelsPerMmPath),
                             dpi(t.pixelsPerMmLine));
  if (!t.raster || !RasterPixMap(t.raster)) {
    if (t.raster) DeleteObject(&t.raster, nullptr, false);
    return kErrMemory;
  }
  return kNoErr;
}

// The colours of a one-component array: the cell arrays' table for TILEs,
// background and foreground for BITONAL TILEs.
int SetTileArrayColours(CgmReaderRecord* rec, uint32_t background, uint32_t foreground) {
  CgmTileArrayState& t = *rec->tileArray;
  PixMap pm = RasterPixMap(t.raster);
  int size = PM_GetPixelSize(pm);
  if (size == 32) return kNoErr;
  ColorTable table = 0;
  // Indexed rasters get the full 256 entries, so each value a pixel byte can hold has a colour.
  int32_t n = size == 1 ? 2 : 256;
  if (CT_NewColorTable(n, &table, kCTLayoutBGRA) != kNoErr) return kErrMemory;
  if (t.kind == 0 && size == 1) {
    // The maker's old writers give the two the other way round.
    if (rec->ownWriter && rec->converterVersion < 504) std::swap(background, foreground);
    CT_SetEntryColor(table, 0, Quad(background));
    CT_SetEntryColor(table, 1, Quad(foreground));
  } else {
    for (int32_t k = 0; k < n; k++) {
      int32_t index = size == 1 ? (k == 0 ? 0 : 1) : k;
      // While the file has set no colour table, indexes up to the highest declared one still count
      // as known. Unknown entries are white for index 0 and black for the rest.
      bool inTable = index < static_cast<int32_t>(rec->attrs.colourTable.size()) ||
                     (rec->attrs.colourTable.empty() && index <= rec->maxColourIndex);
      uint32_t rgb = inTable ? RgbOf(CgmColourIndexToColour(rec, index)) : (index == 0 ? 0xFFFFFF : 0);
      CT_SetEntryColor(table, k, Quad(rgb));
    }
  }
  PM_SetColorTable(table, pm);
  return kNoErr;
}

// Decodes a PNG or JPEG tile into a map of the array's pixel type.
int DecodeImageTile(CgmReaderRecord* rec, int coding, const uint8_t* data, int32_t length, PixMap* out) {
  CgmTileArrayState& t = *rec->tileArray;
  // A PNG tile holds a whole PNG stream; the decoder takes it without its
  // signature.
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (coding == kCodingPng && length > 8 && std::memcmp(data, kPngSignature, 8) == 0) {
    data += 8;
    length -= 8;
  }
  Handle h = nullptr;
  // The decoders work on a handle, so the tile's bytes are copied into one. It is released after
  // decoding, whatever the result.
  if (SL_NewHandleFromBytes(length, &h, data) != kNoErr) return kErrMemory;
  PixMap decoded = nullptr;
  int s = kNoErr;
  if (coding == kCodingPng) {
    s = PNG_DecodePixmapFromMemory(h, length, &decoded);
  } else {
    CgmJpegTileRecord tile;
    tile.data = FilterMemory{h, length, 0};
    s = DecompressJpegTile(&decoded, &tile);
    // Just this one status leads to the second decoder; other failures drop the tile. The memory
    // record is built anew, starting at offset 0.
    if (s == kErrUnsupportedCoding) {
      // A CMYK tile (the method's colour model 4): the filter converts the
      // inverted CMYK the common writers store to RGB.
      FilterMemory mem{h, length, 0};
      JpegDataTarget source{nullptr, &mem};
      JpegImage image{};
      s = JPG_ReadPixmap(&source, &image);
      decoded = image.pixmap;
      tile.quality = image.quality;
    }
    if (s == kNoErr) {
      // The raster keeps the running average of its tiles' qualities, so
      // that an export can code it alike.
      int32_t q = tile.quality > 0 ? tile.quality : 100;
      auto* r = OBJ_Rec<GrRasterObject>(t.raster);
      // Two tiles averaging 80 and a third of 50 give (80 * 2 + 50) / 3 = 70. A tile whose quality
      // is not known counts as 100.
      r->quality = t.jpegTiles == 0 ? q : (r->quality * t.jpegTiles + q) / (t.jpegTiles + 1);
      t.jpegTiles++;
    }
  }
  SL_DisposeHandle(h);
  if (s != kNoErr) {
    if (decoded) PM_DisposePixMap(&decoded);
    return s;
  }
  PixMap converted = nullptr;
  // CopyClipped needs both maps to have the same pixel size, so the image is converted to the
  // raster's type. The decoded map is released before the status is looked at, which covers both
  // outcomes.
  s = PM_DuplicatePixMap(PM_GetPixelType(RasterPixMap(t.raster)), &converted, decoded);
  PM_DisposePixMap(&decoded);
  if (s != kNoErr) return s;
  *out = converted;
  return kNoErr;
}

// Serves both tile elements: id 28 is BITONAL TILE, with two colours and a fixed precision of 1;
// the other is TILE, with a precision parameter. The first tile makes the array's raster, and each
// one is decoded into a map of its own and then copied to its place.
int ReadTile(CgmReaderRecord* rec, int, int id) {
  const CgmParameterBlock& p = rec->params;
  bool bitonal = id == 28;
  int32_t compression = 0, padding = 0, precision = 1;
  CgmColour background{0, 0, {1, 1, 1, 0}}, foreground{1, 0, {0, 0, 0, 0}};
  int s = CgmParamInt(p, 0, &compression);
  if (s == kNoErr) s = CgmParamInt(p, 1, &padding);
  if (s == kNoErr && bitonal) s = CgmParamColour(p, 2, &background);
  if (s == kNoErr && bitonal) s = CgmParamColour(p, 3, &foreground);
  if (s == kNoErr && !bitonal) s = CgmParamInt(p, 2, &precision);
  if (s != kNoErr) return s;
  // A tile without an open array, beyond its count or of the other kind is
  // dropped as faulty; the elements after it are still read.
  if (!rec->tileArray) return kErrCgmParamsExhausted;
  CgmTileArrayState& t = *rec->tileArray;
  // The array's error was already reported when it opened, so its tiles pass without another.
  if (t.refused) return kNoErr;
  if (t.remaining <= 0) return kErrCgmParamsExhausted;

  int coding = CgmTileCodingType(compression);
  if (coding < 0) return kErrCgmParamsExhausted;  // a compression this reader cannot decode
  // The method's parameters; a JPEG tile names its colour model there.
  int32_t jpegModel = rec->colourModel;
  // (Chunked data, compression type 14, the decoders have already packed.)
  if (rec->encoding == kCgmEncodingBinary && !IsCanvasWriter(rec) && CgmBytesLeft(rec) > 0 &&
      compression != 14) {
    // This record stands ahead of the cell data, so it has to be taken before `data` is set from
    // the read position. A model that is missing or 0 leaves the metafile's own colour model in
    // force.
    CgmSdr sdr;
    s = TakeCgmSdr(rec, &sdr);
    if (s != kNoErr) return s;
    if (!sdr.members.empty() && !sdr.members[0].ints.empty() && sdr.members[0].ints[0] != 0)
      jpegModel = sdr.members[0].ints[0];
  }
  int components = 1;
  if (bitonal) {
    precision = 1;
  } else {
    // A precision of 0 stands for the metafile's default, which differs between direct colours and
    // indexes.
    if (precision == 0)
      precision = rec->current.colourSelection == 1 ? rec->colourPrecision : rec->colourIndexPrecision;
    // JPEG samples are taken as 8 bits whatever the element says. The component count follows the
    // tile's own colour model and not the current colour selection.
    if (coding == kCodingJpeg) {
      precision = 8;
      if (jpegModel == 1 || jpegModel == 5) components = 3;
      else if (jpegModel == 4) components = 4;
      else return kErrBadFile;
    } else if (rec->current.colourSelection == 1) {
      if (rec->colourModel == 1) components = 3;
      else if (rec->colourModel == 4) components = 4;
      else return kErrBadFile;
    }
    if (precision != 1 && precision != 2 && precision != 4 && precision != 8 && precision != 16 &&
        precision != 24 && precision != 32)
      return kErrBadFile;
  }

  // Counted before the remaining steps, so a tile that fails from here on still uses up its place
  // and those after it do not shift.
  t.remaining--;
  int kind = bitonal ? 0 : 1;
  if (t.kind >= 0 && t.kind != kind) return kErrCgmParamsExhausted;  // TILEs and BITONAL TILEs do not mix
  // The first tile settles the kind and, by its components and precision, the pixel type for the
  // whole array.
  if (t.kind < 0) {
    t.kind = kind;
    s = StartTileArrayRaster(rec, components, precision);
    if (s == kNoErr) s = SetTileArrayColours(rec, RgbOfColour(rec, background), RgbOfColour(rec, foreground));
    if (s != kNoErr) return s;
  }
  PixMap target = RasterPixMap(t.raster);
  int pixelType = PM_GetPixelType(target);

  // Where the tile goes: tiles count row by row in element order.
  int32_t k = t.tilesPath * t.tilesLine - t.remaining - 1;
  // In an array 4 tiles wide and 3 high, the sixth tile leaves 6 remaining, so k = 12 - 6 - 1 = 5:
  // second row, second column. With 256-cell tiles that is 256 less the offset in each direction.
  int32_t top = (k / t.tilesPath) * t.cellsPerTileLine - t.offsetLine;
  int32_t left = (k % t.tilesPath) * t.cellsPerTilePath - t.offsetPath;
  int32_t width = t.cellsPerTilePath, height = t.cellsPerTileLine;
  // Rows coded to a padded width are decoded whole and cut.
  int32_t pad = coding == kRasterCCITTG4 && rec->ownWriter && rec->converterVersion < 200 ? 0 : padding;
  // For these files the padding is 16 whatever the element gives.
  if (coding == kRasterCCITTMH && rec->ownWriter && rec->converterVersion < 165) pad = 16;
  // A width of 250 padded to 32 is decoded as 256, and the copy takes the first 250. A padding of
  // 0 or above 4096 leaves the width as it is.
  int32_t decodedWidth = pad > 0 && pad <= 4096 ? (width + pad - 1) / pad * pad : width;

  // Whatever is left of the element after its parameters is the cell data.
  const uint8_t* data = rec->raw.data() + rec->readPos;
  int64_t left64 = CgmBytesLeft(rec);
  if (left64 < 0 || left64 > INT32_MAX) return kErrCgmParamsExhausted;
  int32_t length = static_cast<int32_t>(left64);

  PixMap tile = nullptr;
  if (coding == kCodingPng || coding == kCodingJpeg) {
    // PNG tiles are drawn with three components of 8 bits, or with one component of 1 or 8 bits. A
    // tile with no data is passed over without an error.
    bool usable = coding == kCodingJpeg || (components == 3 && precision == 8) ||
                  (components == 1 && (precision == 1 || precision == 8));
    if (!usable || length == 0) return kNoErr;  // other PNG tiles are not drawn
    s = DecodeImageTile(rec, coding, data, length, &tile);
    // Running out of memory keeps its own status; other decoding failures are reported as a faulty
    // element. The raster decoder's result below is treated the same way.
    if (s != kNoErr) return s == kErrMemory ? s : kErrCgmParamsExhausted;
    Rect b{};
    PM_GetBounds(tile, &b);
    // The image's own size may differ from the tile's. Taking the smaller one keeps a larger image
    // from running over the neighbouring tiles.
    CopyClipped(tile, std::min(width, b.right - b.left), std::min(height, b.bottom - b.top), target, left, top);
    PM_DisposePixMap(&tile);
    return kNoErr;
  }
  // The map has the raster's pixel type, which CopyClipped relies on, and the padded width. The
  // rectangle is given as top, left, bottom, right, so the height comes before the width.
  s = PM_NewPixMap(&tile, pixelType, Rect{0, 0, height, decodedWidth}, 0);
  if (s != kNoErr) return s;
  RasterDecodeRec d{};
  d.pixMap = tile;
  d.codingType = static_cast<uint16_t>(coding);
  d.colorModel = components == 1 ? kRasterModelGray : rec->colourModel == 4 ? kRasterModelCMYK : kRasterModelRGB;
  d.componentCount = static_cast<uint8_t>(components);
  for (int c = 0; c < components; c++) d.componentBits[c] = static_cast<uint8_t>(precision);
  d.planeCount = 1;
  d.area = Rect{0, 0, height, decodedWidth};
  d.runCountBits = rec->integerPrecision;
  d.rowAlignSamples = pad;
  // A background tile is one flat colour: the metafile's background, or white when none was set.
  // Red, green and blue go into entries 1 to 3; entry 0 stays zero.
  if (coding == kRasterBackground) {
    uint32_t rgb = rec->hasBackground ? RgbOf(rec->background) : 0xFFFFFF;
    d.fillColor[1] = static_cast<uint8_t>(rgb >> 16);
    d.fillColor[2] = static_cast<uint8_t>(rgb >> 8);
    d.fillColor[3] = static_cast<uint8_t>(rgb);
  } else {
    // Gives the decoder a valid pointer even when the tile has no bytes; the length of 0 tells it
    // there is nothing to read.
    static const uint8_t kNone = 0;
    d.source = length > 0 ? data : &kNone;
    d.sourceLength = length;
    d.sourceRowBytes = length / height;
  }
  if (coding == kRasterBackground || coding == kRasterForeground) d.source = data;
  s = PM_DecodeRasterBlock(&d);
  // The decoding is ended after a failure too, and before the map it writes to is released.
  PM_EndRasterDecode(&d);
  if (s == kNoErr) CopyClipped(tile, width, height, target, left, top);
  PM_DisposePixMap(&tile);
  return s == kErrMemory ? s : (s != kNoErr ? kErrCgmParamsExhausted : kNoErr);
}

// Turns the image by the directions and moves it so that it keeps its
// place.
void OrientTileArrayRaster(CgmReaderRecord* rec, CgmTileArrayState& t) {
  if (IsCanvasWriter(rec)) return;
  auto* r = OBJ_Rec<GrRasterObject>(t.raster);
  Matrix3 m = kIdentityMatrix3;
  // A line progression of 0 mirrors the image vertically, and the turn for the cell path is
  // combined with that below.
  if (t.lineProgression == 0) m.m[4] = -1;
  double angle = t.cellPath == 1 ? 90 : t.cellPath == 2 ? 180 : t.cellPath == 3 ? -90 : 0;
  if (angle != 0) {
    // Rounding makes the entries exactly 0, 1 or -1, so the comparison with the identity further
    // down can be exact.
    double c = std::round(std::cos(angle * M_PI / 180)), s = std::round(std::sin(angle * M_PI / 180));
    Matrix3 rot = kIdentityMatrix3;
    rot.m[0] = c;
    rot.m[1] = s;
    rot.m[3] = -s;
    rot.m[4] = c;
    Matrix3 out = kIdentityMatrix3;
    for (int i = 0; i < 2; i++)
      for (int j = 0; j < 2; j++) out.m[3 * i + j] = m.m[3 * i] * rot.m[j] + m.m[3 * i + 1] * rot.m[3 + j];
    m = out;
  }
  bool identity = m.m[0] == 1 && m.m[1] == 0 && m.m[3] == 0 && m.m[4] == 1;
  if (!identity) PM_TransformPixMap(&r->pixmap, &m, false);
  // Taken before the box is swapped, since the moves are meant for the unturned width and height.
  // For a 60 by 40 image with cell path 2 and a line progression other than 0, the move is 60 to
  // the left and 40 up.
  float w = r->box.maxX - r->box.minX, h = r->box.maxY - r->box.minY;
  // {dx, dy} by cell path, for a line progression of 270 and of 90 degrees.
  const float moves[2][4][2] = {{{0, 0}, {0, w}, {-w, h}, {-h, 0}},
                                {{0, h}, {-h, h}, {-w, 0}, {0, h - w}}};
  // Directions outside 0 to 3 are treated as 0, which agrees with the angle chosen above.
  int path = t.cellPath >= 0 && t.cellPath <= 3 ? t.cellPath : 0;
  float dx = moves[t.lineProgression == 0][path][0], dy = moves[t.lineProgression == 0][path][1];
  // A quarter turn exchanges width and height. Swapping the two maxima is enough because the box
  // starts at 0, 0.
  if (t.cellPath == 1 || t.cellPath == 3) std::swap(r->box.maxX, r->box.maxY);
  r->position.x += dx;
  r->position.y += dy;
}

// The state is moved out of the reader first, so no array is open afterwards on any path and the
// next one can begin. A refused array has no raster and ends here without an error.
int EndTileArray(CgmReaderRecord* rec, int, int) {
  if (!rec->tileArray) return kErrCgmParamsExhausted;
  std::shared_ptr<CgmTileArrayState> state = std::move(rec->tileArray);
  rec->tileArray.reset();
  if (!state->raster) return kNoErr;  // no tile arrived
  OrientTileArrayRaster(rec, *state);
  GrObjectHandle raster = state->raster;
  // From here the raster no longer belongs to the state, whose destructor would otherwise delete
  // an object handed to the drawing.
  state->raster = nullptr;
  ApplyCellTransparency(rec, raster);
  RecomputeObjectBounds(raster);
  return InsertCgmObject(raster, rec);
}

}  // namespace

// Class 0 holds the delimiter elements that open and close the array, class 4 the two tile
// elements. Those share one handler, which tells them apart by the element id.
void CgmInstallTileHandlers() {
  CgmRegister(0, 19, BeginTileArray);
  CgmRegister(0, 20, EndTileArray);
  CgmRegister(4, 28, ReadTile);
  CgmRegister(4, 29, ReadTile);
}
