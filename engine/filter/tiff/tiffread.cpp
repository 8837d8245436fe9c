// tiffread.cpp: the TIFF reader. The TIFF data is parsed from memory; each
// IFD is read into an Image record (defaults first), the image chosen, the
// strip table repaired and checked, and every strip or tile handed to the
// raster decoder straight from the data.
#include "engine/filter/tiff/tiffread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <string>

#include "engine/document/import/importlimits.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/gdi/codecs/rastercodecs.h"

namespace {

// Rows of uncompressed and PackBits data are coded one after the other, a
// row never reaching into the next: a strip of them is decoded in bands of
// about a megabyte. One strip may hold a whole picture of millions of
// pixels; in bands the decoder's work buffer stays small, and between
// bands the import tells its progress (the engine's other users are
// answered meanwhile, and the control that asked may give up). Other
// codings carry their state from row to row through the strip: decoded
// whole.
int DecodeInBands(RasterDecodeRec* rec, const uint8_t* src, int64_t length) {
  const Rect block = rec->area;
  const bool banded = rec->codingType == kRasterPackBits || rec->codingType == kRasterUncompressed;
  const int64_t rowBytes = std::max<int64_t>(rec->sourceRowBytes, 1);
  const int32_t bandRows =
      banded ? int32_t(std::clamp<int64_t>((int64_t{1} << 20) / rowBytes, 1, 1 << 20))
             : block.bottom - block.top;
  int64_t offset = 0;
  int status = kNoErr;
  for (int32_t top = block.top; status == kNoErr && top < block.bottom; top += bandRows) {
    rec->area = Rect{top, block.left, std::min(top + bandRows, block.bottom), block.right};
    // Past the end of the data the bands decode nothing, as the rows past
    // it in a strip decoded whole.
    rec->source = src + std::min(offset, length);
    rec->sourceLength = int32_t(std::max<int64_t>(length - offset, 0));
    rec->sourceUsed = 0;
    status = PM_DecodeRasterBlock(rec);
    offset += std::max<int32_t>(rec->sourceUsed, 0);
    if (status == kNoErr && rec->area.bottom < block.bottom)
      status = IMP_Progress(rec->area.bottom - block.top, block.bottom - block.top);
  }
  rec->area = block;
  return status;
}


constexpr int kNotTiff = -2;
constexpr int kNoColorModel = -3;
constexpr int kNoIfd = kErrEndOfData;
constexpr uint32_t kMaxSide = 65535;

enum ImageKind { kReduced = 0, kFull = 1, kNotImage = 2 };

struct Reader {
  TiffData d;
  bool big = false;
  // n bytes at file position pos are inside the data.
  bool Has(int64_t pos, int64_t n) const {
    return n >= 0 && pos >= d.origin && pos - d.origin <= d.size - n;
  }
  const uint8_t* At(int64_t pos) const { return d.bytes + (pos - d.origin); }
  int64_t End() const { return d.origin + d.size; }
  uint16_t U16(const uint8_t* p) const { return big ? FLT_BE16(p) : FLT_LE16(p); }
  uint32_t U32(const uint8_t* p) const { return big ? FLT_BE32(p) : FLT_LE32(p); }
};

// One IFD as read.
struct Image {
  int kind = kFull;
  uint32_t width = 0, height = 0;
  int photometric = 0, samples = 1, compression = 1, predictor = 1, resolutionUnit = 2;
  uint32_t xNum = 72, xDen = 1, yNum = 72, yDen = 1;
  int planar = 1, fillOrder = 1, greyUnit = 100, t4Options = 0;
  uint32_t tileWidth = 0, rowsPerStrip = 0;
  std::vector<uint16_t> bits;
  std::vector<uint16_t> colorMap;  // the raw values: red, then green, then blue
  std::vector<uint32_t> offsets, counts;
  int colourSamples = 1, extraSamples = 0;
  double hRes = 72, vRes = 72;
  int64_t ifdOffset = 0, nextIfd = 0;
};

int TypeSize(int type) {
  switch (type) {
    case 1: case 2: case 6: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

// An entry's values, wherever they stand.
struct Entry {
  int tag, type;
  uint32_t count;
  const uint8_t* values;
  uint32_t Value(const Reader& r, uint32_t i) const {
    switch (type) {
      case 1: case 6: return values[i];
      case 3: case 8: return r.U16(values + 2 * i);
      default: return r.U32(values + 4 * i);
    }
  }
};

bool ShortOrLong(const Entry& e) { return e.type == 3 || e.type == 4; }

std::vector<uint32_t> Values(const Reader& r, const Entry& e) {
  std::vector<uint32_t> v(e.count);
  for (uint32_t i = 0; i < e.count; ++i) v[i] = e.Value(r, i);
  return v;
}

// A value of a tag this reader knows but does not take: refused with -811,
// and noted so that the open says what it was.
int Refuse(const std::string& what) {
  OS_NoteUnsupported(what);
  return kTiffBadTagValue;
}

std::string CompressionName(uint32_t v) {
  switch (v) {
    case 6: case 7: return " (JPEG)";
    case 8: case 32946: return " (Deflate)";
    case 32909: return " (ThunderScan)";
    case 34676: case 34677: return " (LogLuv)";
    case 34925: return " (LZMA)";
    case 50000: return " (Zstandard)";
    case 50001: return " (WebP)";
    default: return "";
  }
}

// The rules of the tags this reader takes; others are loaded and dropped.
int Interpret(const Reader& r, const Entry& e, Image* im) {
  const bool shortType = e.type == 3;
  auto one = [&](bool typeOk, auto&& take) -> int {
    if (!typeOk) return kNoErr;  // a type outside the tag's list: ignored
    if (e.count != 1) return kNotTiff;
    return take(e.Value(r, 0));
  };
  switch (e.tag) {
    case 254:
      return one(ShortOrLong(e), [&](uint32_t v) {
        if ((v & 4) == 0) im->kind = (v & 1) ? kReduced : kFull;
        return kNoErr;
      });
    case 255:
      return one(shortType, [&](uint32_t v) {
        if (v == 1) im->kind = kFull;
        else if (v == 2) im->kind = kReduced;
        return kNoErr;
      });
    case 256: return one(ShortOrLong(e), [&](uint32_t v) { return im->width = v, kNoErr; });
    case 257: return one(ShortOrLong(e), [&](uint32_t v) { return im->height = v, kNoErr; });
    case 258: {
      if (!ShortOrLong(e)) return kNoErr;
      if (e.count < 1 || e.count > 8)
        return Refuse("TIFF of " + std::to_string(e.count) + " samples per pixel");
      im->bits.clear();
      for (uint32_t v : Values(r, e)) im->bits.push_back(uint16_t(v > 0xFFFF ? 0xFFFF : v));
      return kNoErr;
    }
    case 259:
      return one(shortType, [&](uint32_t v) {
        if (v != 1 && v != 2 && v != 3 && v != 4 && v != 5 && v != 32773)
          return Refuse("TIFF compression " + std::to_string(v) + CompressionName(v));
        im->compression = int(v);
        return kNoErr;
      });
    case 262:
      return one(shortType, [&](uint32_t v) {
        if (v != 0 && v != 1 && v != 2 && v != 3 && v != 5 && v != 8 && v != 32825)
          return Refuse("TIFF photometric interpretation " + std::to_string(v));
        im->photometric = int(v);
        return kNoErr;
      });
    case 266:
      return one(shortType, [&](uint32_t v) {
        if (v != 1 && v != 2) return kTiffBadTagValue;
        im->fillOrder = int(v);
        return kNoErr;
      });
    case 273: case 324:
      if (ShortOrLong(e)) im->offsets = Values(r, e);
      return kNoErr;
    case 277:
      return one(shortType, [&](uint32_t v) {
        if (v < 1 || v > 8) return Refuse("TIFF of " + std::to_string(v) + " samples per pixel");
        im->samples = int(v);
        return kNoErr;
      });
    case 278:
      return one(ShortOrLong(e), [&](uint32_t v) {
        im->rowsPerStrip = v == 0xFFFFFFFFu ? 0x7FFFFFFFu : v;
        return kNoErr;
      });
    case 279: case 325:
      if (ShortOrLong(e)) im->counts = Values(r, e);
      return kNoErr;
    case 282: case 283:
      if (e.type != 5) return kNoErr;
      if (e.count != 1) return kNotTiff;
      (e.tag == 282 ? im->xNum : im->yNum) = r.U32(e.values);
      (e.tag == 282 ? im->xDen : im->yDen) = r.U32(e.values + 4);
      return kNoErr;
    case 284:
      return one(shortType, [&](uint32_t v) {
        if (v != 1 && v != 2) return kTiffBadTagValue;
        im->planar = int(v);
        return kNoErr;
      });
    case 290:
      return one(shortType, [&](uint32_t v) {
        static const int kUnits[] = {10, 100, 1000, 10000, 100000};
        if (v < 1 || v > 5) return kTiffBadTagValue;
        im->greyUnit = kUnits[v - 1];
        return kNoErr;
      });
    case 292:  // T4Options: two-dimensional coding is not decoded here
      return one(e.type == 4, [&](uint32_t v) {
        im->t4Options = int(v);
        return kNoErr;
      });
    case 296:
      return one(shortType, [&](uint32_t v) {
        if (v < 1 || v > 3) return kTiffBadTagValue;
        im->resolutionUnit = int(v);
        return kNoErr;
      });
    case 317:
      return one(shortType, [&](uint32_t v) {
        if (v != 1 && v != 2) return kTiffBadTagValue;
        im->predictor = int(v);
        return kNoErr;
      });
    case 320:
      if (shortType) {
        im->colorMap.resize(e.count);
        for (uint32_t i = 0; i < e.count; ++i) im->colorMap[i] = uint16_t(e.Value(r, i));
      }
      return kNoErr;
    case 322: return one(ShortOrLong(e), [&](uint32_t v) { return im->tileWidth = v, kNoErr; });
    case 323: return one(ShortOrLong(e), [&](uint32_t v) { return im->rowsPerStrip = v, kNoErr; });
    default:
      return kNoErr;
  }
}

// Reads the IFD at `offset` into *im.
int ReadIfd(const Reader& r, int64_t offset, Image* im) {
  *im = Image{};
  im->ifdOffset = offset;
  if (offset == 0 || !r.Has(offset, 2)) return kNoIfd;
  const int64_t n = r.U16(r.At(offset));
  if (!r.Has(offset + 2, 12 * n)) return kNoIfd;
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t* p = r.At(offset + 2 + 12 * i);
    Entry e{r.U16(p), r.U16(p + 2), r.U32(p + 4), p + 8};
    if (e.tag >= 32768 && e.tag != 34152) continue;
    const int size = TypeSize(e.type);
    if (size == 0) return kErrBadHandle;
    const int64_t bytes = int64_t{e.count} * size;
    if (bytes > 4) {
      const int64_t at = r.U32(p + 8);
      if (!r.Has(at, bytes)) return kErrEndOfData;  // values past the end of the data
      e.values = r.At(at);
    }
    if (e.tag == 270 || e.tag == 271 || e.tag == 272 || e.tag == 305 || e.tag == 315 ||
        e.tag == 316)
      continue;  // texts: nothing here shows them
    if (int status = Interpret(r, e, im)) return status;
  }
  const int64_t next = offset + 2 + 12 * n;
  im->nextIfd = r.Has(next, 4) ? r.U32(r.At(next)) : 0;

  if (im->width == 0 || im->height == 0) {
    im->kind = kNotImage;
    return kNoErr;
  }
  im->colourSamples = im->photometric == 2 ? 3
                      : im->photometric == 5 ? 4
                      : im->photometric == 8 && im->samples > 1 ? 3
                                                                 : 1;
  if (im->samples < im->colourSamples) im->samples = im->colourSamples;
  im->extraSamples = im->samples - im->colourSamples;
  const uint16_t last = im->bits.empty() ? 1 : im->bits.back();
  while (int(im->bits.size()) < im->samples) im->bits.push_back(last);
  for (int c = 0; c < im->colourSamples; ++c)
    if (im->bits[c] < 1 || im->bits[c] > 32)
      return Refuse("TIFF of " + std::to_string(im->bits[c]) + " bits per sample");
  for (int c = im->colourSamples; c < im->samples; ++c)
    if (im->bits[c] < 1 || im->bits[c] > 32) return kTiffBadTagValue;  // the decoder needs them too
  auto dpi = [&](uint32_t num, uint32_t den) {
    const double v = den ? double(num) / den : 0;
    return im->resolutionUnit == 3 ? v * 2.54 : v;
  };
  im->hRes = dpi(im->xNum, im->xDen);
  im->vRes = dpi(im->yNum, im->yDen);
  return kNoErr;
}

int64_t FirstIfd(const Reader& r) { return r.U32(r.At(r.d.origin + 4)); }

bool MakeReader(const TiffData& data, Reader* r) {
  r->d = data;
  if (!TIFF_IsTiffHeader(data.bytes, data.size, nullptr)) return false;
  r->big = data.bytes[0] == 'M';
  return true;
}

// Walks the chain from the first IFD: calls visit for each IFD read until
// it returns true, the chain ends, an offset repeats or an IFD fails.
// Returns the failing IFD's status or 0.
template <typename Visit>
int Walk(const Reader& r, Image* im, Visit&& visit) {
  std::set<int64_t> seen;
  int64_t at = FirstIfd(r);
  for (;;) {
    if (!seen.insert(at).second) return kNoErr;  // a circle: the chain ends here
    if (int status = ReadIfd(r, at, im)) return status;
    if (visit(*im)) return kNoErr;
    at = im->nextIfd;
    if (at == 0 || at >= r.End()) return kNoErr;
  }
}

int CountIfds(const Reader& r, int32_t* count) {
  *count = 0;
  Image im;
  return Walk(r, &im, [&](const Image&) { return ++*count, false; });
}

int ChooseImage(const Reader& r, int32_t number, Image* im) {
  if (number > 0) {
    int32_t count = 0;
    int status = CountIfds(r, &count);
    if (count == 0) return status ? status : kNotTiff;
    const int32_t m = number < count ? number : count;
    int32_t read = 0;
    status = Walk(r, im, [&](const Image&) { return ++read == m; });
    if (status) return status;
    return im->kind == kNotImage ? kNotTiff : kNoErr;
  }
  bool found = false;
  int status = Walk(r, im, [&](const Image& i) { return found = i.kind == kFull; });
  if (found) return kNoErr;
  status = Walk(r, im, [&](const Image& i) { return found = i.kind == kReduced; });
  if (found) return kNoErr;
  return status ? status : kNotTiff;
}

int ColorModel(int photometric) {
  switch (photometric) {
    case 0: case 3: case 4: return kRasterModelGray;
    case 1: return kRasterModelGray | kRasterInvert;
    case 2: return kRasterModelRGB;
    case 5: return kRasterModelCMYK;
    case 8: return kRasterModelLabSigned;
    default: return -1;
  }
}

// The colour map as a 256-entry table: entry i of the f = min(n, 2^bits,
// 256) colours takes each component's two bytes ORed (0xFFFF and 0x00FF
// both give 0xFF); the entries after them are white.
int MakeColorTable(const Image& im, ColorTable* out) {
  *out = nullptr;
  if (im.colorMap.empty()) return kNoErr;
  const int64_t n = int64_t(im.colorMap.size()) / 3;
  int64_t f = n;
  if (im.bits[0] < 9 && f > (int64_t{1} << im.bits[0])) f = int64_t{1} << im.bits[0];
  if (f > 256) f = 256;
  if (CT_NewColorTable(256, out, kCTLayoutBGRA) != kNoErr) return kErrMemory;
  auto byte = [](uint16_t v) { return uint8_t((v >> 8) | (v & 0xFF)); };
  for (int64_t i = 0; i < 256; ++i) {
    ColorQuad q{255, 255, 255, 0};
    if (i < f)
      q = ColorQuad{byte(im.colorMap[2 * f + i]), byte(im.colorMap[f + i]), byte(im.colorMap[i]), 0};
    CT_SetEntryColor(*out, int32_t(i), q);
  }
  return kNoErr;
}

uint8_t Reversed(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// A map of the image's size with the first rows and columns of a padded one.
int Crop(PixMap padded, int32_t width, int32_t height, PixMap* out) {
  const PixMapRecord* p = PM_Record(padded);
  ColorTable table = nullptr;
  if (p->colorTable && CT_DuplicateColorTable(p->colorTable, &table) != kNoErr) return kErrMemory;
  if (PM_NewPixMap(out, p->pixelType, Rect{0, 0, height, width}, table) != kNoErr) return kErrMemory;
  const PixMapRecord* o = PM_Record(*out);
  const int64_t bytes = (int64_t{width} * o->pixelSize + 7) / 8;
  const uint8_t* src = PM_GetPixMapBits(padded);
  uint8_t* dst = PM_GetPixMapBits(*out);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(dst + int64_t{y} * o->rowBytes, src + int64_t{y} * p->rowBytes, size_t(bytes));
  return kNoErr;
}

int DecodeChosen(const Reader& r, Image& im, int requestedType, PixMap* out, int* pixelType) {
  // The pixel map's type.
  int type = kPixelTypeARGB32;
  if (im.colourSamples > 1 || im.photometric == 3) type = kPixelTypeARGB32;
  else if (im.bits[0] < 2) type = kPixelTypeBilevel;
  else if (im.photometric == 0 || im.photometric == 1) type = kPixelTypeGray;
  else type = kPixelTypeIndexed;
  if (requestedType > 0) type = requestedType;
  *pixelType = type;

  // The strip table.
  if (im.width > kMaxSide || im.height > kMaxSide)
    return Refuse("TIFF wider or taller than " + std::to_string(kMaxSide) + " pixels");
  if (im.compression == 3 && (im.t4Options & 1)) return Refuse("two-dimensional CCITT T.4 coding");
  const int32_t width = int32_t(im.width), height = int32_t(im.height);
  int64_t tw = im.tileWidth, rows = im.rowsPerStrip;
  if (tw == 0 || tw > width) tw = width;
  if (rows == 0 || rows > height) rows = height;
  const bool tiled = tw < width;
  const int64_t across = (width + tw - 1) / tw, down = (height + rows - 1) / rows;
  // The strip table must hold the colour planes; decoding reads every
  // sample's plane, extra samples included, whenever the file gives one.
  const int planes = im.planar == 1 ? 1 : im.colourSamples;
  const int decodedPlanes = im.planar == 1 ? 1 : im.samples;
  const int64_t perPlane = across * down, expected = perPlane * planes;
  int64_t sumBits = 0;
  for (int c = 0; c < im.samples; ++c) sumBits += im.bits[c];
  if (int64_t(im.counts.size()) < expected) {
    if (expected > 1 || im.offsets.empty()) return kNotTiff;
    // One strip without a count: it runs to the IFD behind it or to the end.
    const int64_t at = im.offsets[0];
    im.counts.assign(1, uint32_t(at < im.ifdOffset ? im.ifdOffset - at
                                                   : (r.End() > at ? r.End() - at : 0)));
  } else if (expected == 1 && im.compression == 1 && im.planar == 1) {
    // A single raw strip: its size follows from the image, whatever the file says.
    const int64_t n = (sumBits * tw + 7) / 8 * rows;
    im.counts[0] = uint32_t(n > 0xFFFFFFFFLL ? 0xFFFFFFFFu : n);
  }
  if (int64_t(im.offsets.size()) < expected) return kTiffTooFewOffsets;
  // Every entry decoding will follow is put inside the data here, before a
  // byte is read: the extra planes' entries as much as the colour planes'.
  const int64_t used = std::min<int64_t>(perPlane * decodedPlanes,
                                         int64_t(std::min(im.offsets.size(), im.counts.size())));
  for (int64_t i = 0; i < used; ++i) {
    int64_t o = im.offsets[i];
    if (o < r.d.origin + 8) o = r.d.origin + 8;
    if (o > r.End()) o = r.End();
    int64_t c = im.counts[i];
    if (c > r.End() - o) c = r.End() - o;
    im.offsets[i] = uint32_t(o);
    im.counts[i] = uint32_t(c);
  }

  int model = ColorModel(im.photometric);
  if (model < 0) return kNoColorModel;
  // Grey of 2 to 7 bits reaches an 8-bit map as raw levels: scaled below.
  const bool scaleGrey = type == kPixelTypeGray && im.colourSamples == 1 && im.bits[0] > 1 &&
                         im.bits[0] < 8 && im.photometric != 3;
  const bool invertGrey = scaleGrey && (model & kRasterInvert);
  if (scaleGrey) model &= ~kRasterInvert;

  // The map, padded to whole tiles (a tile's rows are coded at its full
  // width), charged before it is made.
  const int64_t mapWidth = tiled ? across * tw : width;
  const int64_t mapHeight = tiled ? down * rows : height;
  int status = FLT_CheckPixels(mapWidth, mapHeight);
  if (status != kNoErr) return status;
  ColorTable table = nullptr;
  if ((status = MakeColorTable(im, &table)) != kNoErr) return status;
  const bool mapOwnsTable = type < kPixelTypeRGB24 && table;
  PixMap pm = nullptr;
  status = PM_NewPixMap(&pm, type, Rect{0, 0, int32_t(mapHeight), int32_t(mapWidth)},
                        mapOwnsTable ? table : nullptr);
  if (status != kNoErr) {
    if (!mapOwnsTable) CT_DisposeColorTable(&table);
    return status == kErrMemory ? kErrMemory : kTiffBadTagValue;
  }

  RasterDecodeRec rec{};
  rec.pixMap = pm;
  static const int kCoding[] = {0, kRasterUncompressed, kRasterCCITTMH, kRasterCCITTG3,
                                kRasterCCITTG4, kRasterLZW};
  rec.codingType = uint16_t(im.compression == 32773 ? kRasterPackBits : kCoding[im.compression]);
  if (im.compression == 5 && im.predictor == 2) rec.codingType = kRasterLZWPredictor;
  rec.colorModel = uint16_t(model);
  for (int c = 0; c < im.samples; ++c) rec.componentBits[c] = uint8_t(im.bits[c] & 0xFF);
  rec.componentCount = uint8_t(im.samples);
  rec.extraComponents = uint8_t(im.extraSamples);
  rec.planeCount = uint8_t(decodedPlanes);
  rec.littleEndianSamples = r.big ? 0 : 1;
  rec.colorTable = mapOwnsTable ? nullptr : table;
  status = PM_BeginRasterDecode(&rec);

  std::vector<uint8_t> reversed;
  const int64_t blocks = perPlane;
  for (int64_t s = 0; status == kNoErr && s < blocks; ++s) {
    const int64_t top = (s / across) * rows, left = (s % across) * tw;
    rec.area = Rect{int32_t(top), int32_t(left), int32_t(std::min<int64_t>(top + rows, mapHeight)),
                    int32_t(std::min<int64_t>(left + tw, mapWidth))};
    for (int p = 0; status == kNoErr && p < decodedPlanes; ++p) {
      const int64_t index = s + p * perPlane;
      if (index >= used) break;  // a plane the file does not give stays blank
      const uint8_t* src = r.At(im.offsets[index]);
      const int64_t length = im.counts[index];
      if (length <= 0) continue;  // nothing there: the block stays blank
      if (im.fillOrder == 2) {
        reversed.assign(src, src + length);
        for (uint8_t& b : reversed) b = Reversed(b);
        src = reversed.data();
      }
      rec.planeIndex = uint8_t(p);
      const int64_t sampleBits = im.planar == 1 ? sumBits : im.bits[p];
      rec.sourceRowBytes = int32_t(((rec.area.right - rec.area.left) * sampleBits + 7) / 8);
      status = DecodeInBands(&rec, src, length);
    }
    if (status == kNoErr) status = IMP_Progress(s + 1, blocks);
  }
  rec.source = nullptr;
  PM_EndRasterDecode(&rec);
  if (!mapOwnsTable) CT_DisposeColorTable(&table);
  if (status == kErrUnsupportedCoding) status = kNoColorModel;
  if (status == kNoErr && scaleGrey) {
    const PixMapRecord* m = PM_Record(pm);
    uint8_t* bits = PM_GetPixMapBits(pm);
    const unsigned maxLevel = (1u << im.bits[0]) - 1;
    for (int64_t y = 0; y < mapHeight; ++y) {
      uint8_t* row = bits + y * m->rowBytes;
      for (int64_t x = 0; x < mapWidth; ++x) {
        const uint8_t v = uint8_t(std::min(row[x], uint8_t(maxLevel)) * 255u / maxLevel);
        row[x] = invertGrey ? uint8_t(255 - v) : v;
      }
    }
  }
  if (status == kNoErr && (mapWidth != width || mapHeight != height)) {
    PixMap cropped = nullptr;
    status = Crop(pm, width, height, &cropped);
    PM_DisposePixMap(&pm);
    pm = cropped;
  }
  if (status != kNoErr) {
    PM_DisposePixMap(&pm);
    return status;
  }
  *out = pm;
  return kNoErr;
}

}  // namespace

bool TIFF_IsTiffHeader(const uint8_t* data, int64_t size, int* type) {
  if (size < 8) return false;
  uint16_t version = 0;
  if (data[0] == 'M' && data[1] == 'M') version = FLT_BE16(data + 2);
  else if (data[0] == 'I' && data[1] == 'I') version = FLT_LE16(data + 2);
  if (version != 42) return false;
  if (type) *type = kFileTypeTiff;
  return true;
}

int TIFF_CountImagesInData(const TiffData& data, int32_t* count) {
  *count = 0;
  Reader r;
  if (!MakeReader(data, &r)) return kNotTiff;
  return CountIfds(r, count);
}

int TIFF_DecodeImage(const TiffData& data, int32_t imageNumber, int requestedType, PixMap* out,
                     int* pixelType, double* hRes, double* vRes) {
  *out = nullptr;
  Reader r;
  if (!MakeReader(data, &r)) return kNotTiff;
  Image im;
  int status = ChooseImage(r, imageNumber, &im);
  if (status != kNoErr) return status;
  *hRes = im.hRes;
  *vRes = im.vRes;
  if (*hRes <= 0 || *vRes <= 0 || !std::isfinite(*hRes) || !std::isfinite(*vRes)) *hRes = *vRes = 72;
  return DecodeChosen(r, im, requestedType, out, pixelType);
}

int TIFF_ImportFile(DocumentRecord* doc, FileRecord* file, int32_t imageNumber) {
  FLT_ImportLogScope log(file, "TIFF");
  std::vector<uint8_t> bytes;
  int status = FLT_ReadWholeFile(file, &bytes);
  if (status != kNoErr) return log.Finish(status);
  PixMap pm = nullptr;
  int type = 0;
  double h = 72, v = 72;
  status = TIFF_DecodeImage(TiffData{bytes.data(), int64_t(bytes.size()), 0}, imageNumber, 0, &pm,
                            &type, &h, &v);
  if (status != kNoErr) return log.Finish(status);
  return log.Finish(FLT_AddRasterObject(doc, pm, type, h, v, 100, nullptr));
}

int TIFF_CountImages(FileRecord* file, int32_t* count) {
  *count = 0;
  const bool opened = !file->stream;
  int status = opened ? OS_OpenFile(file, kFileOpenRead, false) : kNoErr;
  if (status != kNoErr) return status;
  std::vector<uint8_t> bytes;
  status = FLT_ReadWholeFile(file, &bytes);
  if (status == kNoErr)
    status = TIFF_CountImagesInData(TiffData{bytes.data(), int64_t(bytes.size()), 0}, count);
  if (opened) OS_CloseFile(file);
  return status;
}

int TIFF_ReadEmbedded(int requestedType, FileRecord* file, GrObjectHandle raster) {
  if (!raster || OBJ_Type(raster) != GROBJ_RASTER) return kErrBadHandle;
  uint8_t head[4];
  int status = OS_ReadBytes(file, head, 4);
  if (status != kNoErr) return status;
  int32_t origin = 0;
  if ((status = OS_GetFilePos(file, &origin)) != kNoErr) return status;
  const uint32_t length = FLT_BE32(head);
  int64_t left = 0;
  if ((status = OS_GetBytesLeft(file, &left)) != kNoErr) return status;
  if (length > left) return kErrEndOfData;
  if ((status = IMP_ChargeExpanded(length)) != kNoErr) return status;
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(length);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  if (length > 0 && (status = OS_ReadBytes(file, bytes.data(), int32_t(length))) != kNoErr)
    return status;
  PixMap pm = nullptr;
  int type = 0;
  double h = 72, v = 72;
  status = TIFF_DecodeImage(TiffData{bytes.data(), int64_t(length), origin}, 0, requestedType, &pm,
                            &type, &h, &v);
  if (status != kNoErr) return status;
  auto* rec = OBJ_Rec<GrRasterObject>(raster);
  PM_DisposePixMap(&rec->pixmap);
  rec->pixmap = pm;
  return kNoErr;
}
