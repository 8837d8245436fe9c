// bmpfilter.cpp: the bitmap reader. The file is parsed from memory: every
// offset and size the headers claim is checked against the bytes there,
// and the pixel map is charged to the import before it is made.
#include "engine/filter/bmp/bmpfilter.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/document/import/importlimits.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/gdi/codecs/rastercodecs.h"

namespace {

constexpr int kNotBmp = -2;

// The colour table: entries between the headers and the pixel data.
int ReadColorTable(const uint8_t* data, int64_t size, const BmpHeader& h, int64_t imageSize,
                   ColorTable* table, bool* grey, int64_t* tableEnd) {
  *table = nullptr;
  *grey = true;
  const int64_t entryBytes = h.headerSize == 40 ? 4 : 3;
  const int64_t start = 14 + int64_t{h.headerSize};
  *tableEnd = start;
  const int64_t count = (size - imageSize - start) / entryBytes;
  if (count > 256) {
    // What the header sizes leave for the table is more than a palette can
    // hold: refused as the format says, and said so rather than "damaged".
    OS_NoteUnsupported("BMP palette of " + std::to_string(count) + " entries");
    return kNotBmp;
  }
  if (count < 1) return kNoErr;
  if (start + count * entryBytes > size) return kErrEndOfData;
  if (CT_NewColorTable(int32_t(count), table, kCTLayoutBGRA) != kNoErr) return kErrMemory;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* e = data + start + i * entryBytes;
    // The fourth byte is reserved in the file; here alpha, so it is cleared
    // (a stray value would make colours transparent).
    const ColorQuad q{e[0], e[1], e[2], 0};
    CT_SetEntryColor(*table, i, q);
    if (q.red != q.green || q.green != q.blue) *grey = false;
  }
  *tableEnd = start + count * entryBytes;
  return kNoErr;
}

double Dpi(int32_t pelsPerMeter) {
  if (pelsPerMeter <= 0) return 72;  // none, or a nonsense value
  const double dpi = std::floor(pelsPerMeter * 0.0254 + 0.5);
  return dpi > 0 ? dpi : 72;
}

// The two colours of a 1-bit file are black and white (in either order):
// only then can a 1-bit map, drawn in the pen's colour, show them.
bool BlackAndWhite(ColorTable t) {
  ColorQuad c0{}, c1{};
  if (CT_GetCount(t) < 2 || CT_GetEntryColor(t, 0, &c0) || CT_GetEntryColor(t, 1, &c1)) return true;
  auto is = [](const ColorQuad& q, uint8_t v) { return q.red == v && q.green == v && q.blue == v; };
  return (is(c0, 0) && is(c1, 255)) || (is(c0, 255) && is(c1, 0));
}

// An 8-bit grey map decoded as palette indices: each index becomes the ink
// level of its grey (255 - grey, the engine's grey maps keeping white at 0),
// which the map's own grey ramp reads back.
void IndicesToInk(PixMap pm, ColorTable palette) {
  uint8_t ink[256];
  const int32_t count = palette ? CT_GetCount(palette) : 0;
  for (int v = 0; v < 256; ++v) {
    ColorQuad q{uint8_t(v), uint8_t(v), uint8_t(v), 0};  // no palette: the index is the grey
    if (palette && (v >= count || CT_GetEntryColor(palette, v, &q) != kNoErr)) q = ColorQuad{0, 0, 0, 0};
    ink[v] = uint8_t(255 - q.red);
  }
  const PixMapRecord* r = PM_Record(pm);
  uint8_t* bits = PM_GetPixMapBits(pm);
  const int32_t width = r->bounds.right - r->bounds.left, height = r->bounds.bottom - r->bounds.top;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bits + int64_t{y} * r->rowBytes;
    for (int32_t x = 0; x < width; ++x) row[x] = ink[row[x]];
  }
}

// A 1-bit map whose first colour is the darker: bits and the two colours
// swapped, so that 0 is the light colour as everywhere in the engine.
void LightFirst(PixMap pm) {
  ColorTable t = PM_GetColorTable(pm);
  ColorQuad c0{}, c1{};
  if (CT_GetCount(t) < 2 || CT_GetEntryColor(t, 0, &c0) || CT_GetEntryColor(t, 1, &c1)) return;
  if (c0.red + c0.green + c0.blue >= c1.red + c1.green + c1.blue) return;
  PM_InvertBitmapBits(pm);
  CT_SetEntryColor(t, 0, c1);
  CT_SetEntryColor(t, 1, c0);
}

// Bytes of one stored row: whole bytes, padded to four.
int64_t RowBytes(int bits, int32_t width) {
  int64_t bytes = 0;
  switch (bits) {
    case 1: bytes = (int64_t{width} + 7) / 8; break;
    case 4: bytes = (int64_t{width} + 1) / 2; break;
    case 8: bytes = width; break;
    case 24: bytes = 3 * int64_t{width}; break;
    default: bytes = 4 * int64_t{width}; break;
  }
  return (bytes + 3) & ~int64_t{3};
}

}  // namespace

int BMP_ReadHeader(const uint8_t* data, int64_t size, BmpHeader* out) {
  *out = BmpHeader{};
  if (size < 18 || data[0] != 'B' || data[1] != 'M') return kNotBmp;
  out->fileSize = FLT_LE32(data + 2);
  out->reserved1 = FLT_LE16(data + 6);
  out->reserved2 = FLT_LE16(data + 8);
  out->dataOffset = FLT_LE32(data + 10);
  out->headerSize = FLT_LE32(data + 14);
  const uint8_t* p = data + 18;
  // A bitmap header of another layout (the 108- and 124-byte headers of
  // later versions, the 16- to 64-byte headers of the other system) is a
  // bitmap all the same: refused, and said so.
  if (out->headerSize != 12 && out->headerSize != 40 && out->headerSize != 64 &&
      out->headerSize >= 12 && out->headerSize <= 124)
    OS_NoteUnsupported("BMP header of " + std::to_string(out->headerSize) + " bytes");
  if (out->headerSize == 12) {
    if (size < 14 + 12) return kNotBmp;
    out->width = FLT_LE16(p);
    out->height = int16_t(FLT_LE16(p + 2));
    out->planes = FLT_LE16(p + 4);
    out->bitCount = FLT_LE16(p + 6);
    return kNoErr;
  }
  if (out->headerSize != 40 && out->headerSize != 64) return kNotBmp;
  if (size < 14 + 40) return kNotBmp;  // only the first 40 bytes of a 64-byte header are read
  out->width = int32_t(FLT_LE32(p));
  out->height = int32_t(FLT_LE32(p + 4));
  out->planes = FLT_LE16(p + 8);
  out->bitCount = FLT_LE16(p + 10);
  out->compression = FLT_LE32(p + 12);
  out->imageSize = FLT_LE32(p + 16);
  out->xPelsPerMeter = int32_t(FLT_LE32(p + 20));
  out->yPelsPerMeter = int32_t(FLT_LE32(p + 24));
  return kNoErr;
}

int BMP_DecodePixmap(const uint8_t* data, int64_t size, PixMap* out, int* pixelType, double* hRes,
                     double* vRes) {
  *out = nullptr;
  BmpHeader h;
  int status = BMP_ReadHeader(data, size, &h);
  if (status != kNoErr) return status;
  if (h.dataOffset == 0 && h.bitCount <= 8 && h.reserved2 != 0) h.dataOffset = h.reserved2;
  const int64_t imageSize = h.imageSize != 0 ? int64_t{h.imageSize} : size - h.dataOffset;
  const int bits = h.bitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    OS_NoteUnsupported("BMP of " + std::to_string(bits) + " bits per pixel");
    return kBmpUnsupported;
  }
  if (h.compression > 2) {
    static const char* const kNames[] = {"", "", "", " (bit fields)", " (JPEG)", " (PNG)"};
    OS_NoteUnsupported("BMP compression " + std::to_string(h.compression) +
                       (h.compression <= 5 ? kNames[h.compression] : ""));
    return kNotBmp;
  }
  if ((h.compression == 1 && bits != 8) || (h.compression == 2 && bits != 4)) {
    OS_NoteUnsupported("BMP run-length coding " + std::to_string(h.compression) + " at " +
                       std::to_string(bits) + " bits per pixel");
    return kBmpUnsupported;
  }
  // Numbers the file cannot mean: refused before anything is made.
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN || h.dataOffset > size)
    return kNotBmp;
  const bool topDown = h.height < 0;
  const int32_t width = h.width, height = topDown ? -h.height : h.height;
  *hRes = Dpi(h.xPelsPerMeter);
  *vRes = Dpi(h.yPelsPerMeter);

  ColorTable table = nullptr;
  bool grey = true;
  int64_t tableEnd = 0;
  if ((status = ReadColorTable(data, size, h, imageSize, &table, &grey, &tableEnd)) != kNoErr)
    return status;
  const int64_t dataStart = h.dataOffset != 0 ? int64_t{h.dataOffset} : tableEnd;

  int type = kPixelTypeARGB32;
  if (bits == 1 && BlackAndWhite(table)) type = kPixelTypeBilevel;
  else if (bits == 8 && grey) type = kPixelTypeGray;
  *pixelType = type;
  // A map is made only for rows the file can hold: as with a JPEG cut short,
  // a bitmap whose data ends early is kept when at least half its rows are
  // there. Run-length data can skip at most 255 rows per four-byte delta, so
  // that bounds what its bytes can cover. Without this a 58-byte file asking
  // for 167 million rows made a map of 670 MB before reading a row.
  {
    const int64_t available = dataStart < size ? size - dataStart : 0;
    const int64_t needRows = (int64_t{height} + 1) / 2;
    const int64_t coverable =
        h.compression == 0 ? available / RowBytes(bits, width) : (available / 4 + 1) * 255;
    const bool withinBudget = int64_t{width} * height <= FLT_PixelBudget();
    if (withinBudget && coverable < needRows) {
      CT_DisposeColorTable(&table);
      return kNotBmp;
    }
  }
  if ((status = FLT_CheckPixels(width, height)) != kNoErr) {
    CT_DisposeColorTable(&table);
    return status;
  }
  // The decoder keeps the table of 32-bit images and the palette of grey
  // ones (their maps get the ramp); 1-bit maps own it.
  const bool mapOwnsTable = type == kPixelTypeBilevel;
  PixMap pm = nullptr;
  status = PM_NewPixMap(&pm, type, Rect{0, 0, height, width}, mapOwnsTable ? table : nullptr);
  if (status != kNoErr) {
    if (!mapOwnsTable) CT_DisposeColorTable(&table);
    return status == kErrMemory ? kErrMemory : kNotBmp;
  }

  const int64_t rowBytes = RowBytes(bits, width);

  RasterDecodeRec rec{};
  rec.pixMap = pm;
  rec.codingType = h.compression == 1   ? kRasterBmpRLE8
                   : h.compression == 2 ? kRasterBmpRLE4
                                        : kRasterUncompressed;
  if (bits <= 8) {
    rec.colorModel = kRasterModelGray;
    rec.componentCount = 1;
    rec.componentBits[0] = uint8_t(bits);
  } else {
    rec.colorModel = kRasterModelBGR;
    rec.componentCount = uint8_t(bits / 8);
    rec.extraComponents = bits == 32 ? 1 : 0;
    for (int c = 0; c < rec.componentCount; ++c) rec.componentBits[c] = 8;
  }
  rec.colorTable = type == kPixelTypeARGB32 ? table : nullptr;
  status = PM_BeginRasterDecode(&rec);
  int64_t pos = dataStart;
  for (int32_t i = 0; status == kNoErr && i < height && pos < size; ++i) {
    const int32_t y = topDown ? i : height - 1 - i;
    rec.area = Rect{y, 0, y + 1, width};
    rec.source = data + pos;
    const int64_t left = size - pos;
    if (rec.codingType == kRasterUncompressed) {
      rec.sourceLength = int32_t(left < rowBytes ? left : rowBytes);
      rec.sourceRowBytes = int32_t(rowBytes);
      status = PM_DecodeRasterBlock(&rec);
      pos += rowBytes;
    } else {
      // Run-length rows have no fixed length: the row takes what it needs
      // of the rest of the data and says how much that was.
      rec.sourceLength = 0;
      rec.sourceUsed = int32_t(left > INT32_MAX ? INT32_MAX : left);
      status = PM_DecodeRasterBlock(&rec);
      pos += rec.sourceUsed;
    }
    if (status == kNoErr) status = IMP_Progress(i + 1, height);
  }
  rec.source = nullptr;
  PM_EndRasterDecode(&rec);
  if (status == kNoErr && type == kPixelTypeGray) IndicesToInk(pm, table);
  if (!mapOwnsTable) CT_DisposeColorTable(&table);
  if (status != kNoErr) {
    PM_DisposePixMap(&pm);
    return status;
  }
  if (type == kPixelTypeBilevel) LightFirst(pm);
  *out = pm;
  return kNoErr;
}

int BMP_ImportFile(DocumentRecord* doc, FileRecord* file) {
  return FLT_ImportWholeFile(doc, file, &BMP_DecodePixmap, "BMP");
}
