// pcxfilter.cpp: the PCX reader. Lines are expanded from memory into a line
// buffer sized from the header's own line length (planes x bytes per line),
// and converted from there into the map's row: a crafted bytes-per-line
// can neither overrun the buffer nor the map.
#include "engine/filter/pcx/pcxfilter.h"

#include <cstring>
#include <string>

#include "engine/document/import/importlimits.h"
#include "qor_common/files/osfilereason.h"

namespace {

constexpr int kNotPcx = -2;
constexpr int kRunMark = 192;

using Rgb = uint8_t[3];

constexpr Rgb kFixed2Bit[4] = {{0, 0, 0}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
constexpr Rgb kGrey2Planes[4] = {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}};
constexpr Rgb kFixed3Planes[8] = {{0, 0, 0},     {170, 0, 0},   {0, 170, 0},   {0, 0, 170},
                                  {0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
constexpr Rgb kFixed16[16] = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
                              {170, 0, 0},     {170, 0, 170},   {170, 170, 0},   {132, 132, 132},
                              {198, 198, 198}, {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                              {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};

// A palette colour as the 32-bit pixel it becomes (alpha 0, red, green,
// blue in memory order).
struct Pixel {
  uint8_t b[4];
};
Pixel MakePixel(uint8_t r, uint8_t g, uint8_t bl) { return Pixel{{0, r, g, bl}}; }

bool Supported(int planes, int bits) {
  switch (planes) {
    case 1: return bits == 1 || bits == 2 || bits == 4 || bits == 8;
    case 2: return bits == 1;
    case 3: return bits == 1 || bits == 8;
    case 4: return bits == 1 || bits == 2;
    default: return false;
  }
}

// One scan line of n bytes from the data at *pos: copied, or expanded from
// runs (a run that passes the end of the line is cut there). Bytes the data
// ends before stay 0.
void ReadLine(const uint8_t* data, int64_t size, int64_t* pos, bool runs, uint8_t* line,
              int64_t n) {
  std::memset(line, 0, size_t(n));
  int64_t p = *pos, out = 0;
  if (!runs) {
    const int64_t take = size - p < n ? size - p : n;
    if (take > 0) std::memcpy(line, data + p, size_t(take));
    *pos = p + n;
    return;
  }
  while (out < n && p < size) {
    const uint8_t b = data[p++];
    if (b >= kRunMark) {
      if (p >= size) break;
      const uint8_t v = data[p++];
      int64_t count = b - kRunMark;
      if (count > n - out) count = n - out;
      std::memset(line + out, v, size_t(count));
      out += count;
    } else {
      line[out++] = b;
    }
  }
  *pos = p;
}

inline int Bit(const uint8_t* plane, int32_t x) { return (plane[x >> 3] >> (7 - (x & 7))) & 1; }

}  // namespace

int PCX_ReadHeader(const uint8_t* data, int64_t size, PcxHeader* out) {
  *out = PcxHeader{};
  if (size < 128) return kNotPcx;
  out->manufacturer = data[0];
  out->version = data[1];
  out->encoding = data[2];
  out->bitsPerPixel = data[3];
  out->xmin = FLT_LE16(data + 4);
  out->ymin = FLT_LE16(data + 6);
  out->xmax = FLT_LE16(data + 8);
  out->ymax = FLT_LE16(data + 10);
  out->hDpi = FLT_LE16(data + 12);
  out->vDpi = FLT_LE16(data + 14);
  std::memcpy(out->palette, data + 16, 48);
  out->reserved = data[64];
  out->planes = data[65];
  out->bytesPerLine = FLT_LE16(data + 66);
  out->paletteInfo = FLT_LE16(data + 68);
  if (out->manufacturer != 10) return kNoErr;
  const int v = out->version, bits = out->bitsPerPixel;
  if (v != 0 && (v < 2 || v > 5)) return kNotPcx;
  if (out->planes < 1 || out->planes > 4) return kNotPcx;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return kNotPcx;
  if (out->xmax <= out->xmin || out->ymax <= out->ymin) return kNotPcx;
  out->xmax = uint16_t(out->xmax - out->xmin + 1);
  out->ymax = uint16_t(out->ymax - out->ymin + 1);
  out->xmin = out->ymin = 0;
  if (out->hDpi == 0) out->hDpi = 72;
  if (out->vDpi == 0) out->vDpi = 72;
  return kNoErr;
}

int PCX_DecodePixmap(const uint8_t* data, int64_t size, PixMap* out, int* pixelType, double* hRes,
                     double* vRes) {
  *out = nullptr;
  PcxHeader h;
  int status = PCX_ReadHeader(data, size, &h);
  if (status != kNoErr) return status;
  if (h.manufacturer != 10) return kNotPcx;
  const int planes = h.planes, bits = h.bitsPerPixel;
  if (!Supported(planes, bits)) {
    OS_NoteUnsupported("PCX of " + std::to_string(planes) + (planes == 1 ? " plane" : " planes") +
                       " of " + std::to_string(bits) + (bits == 1 ? " bit" : " bits"));
    return kNotPcx;
  }
  // xmax - xmin + 1 can wrap to 0 in 16 bits: 65,536 columns are not read.
  const int32_t width = h.xmax, height = h.ymax;
  if (width == 0 || height == 0) return kNotPcx;
  // Every plane's line must hold the width's samples.
  if (int64_t{h.bytesPerLine} < (int64_t{width} * bits + 7) / 8) return kNotPcx;
  *hRes = h.hDpi;
  *vRes = h.vDpi;

  Pixel pal[256];
  for (Pixel& p : pal) p = MakePixel(0, 0, 0);
  ColorTable greys = nullptr;
  auto fill = [&](const Rgb* colors, int n) {
    for (int i = 0; i < n; ++i) pal[i] = MakePixel(colors[i][0], colors[i][1], colors[i][2]);
  };
  auto header16 = [&](bool twoBits) {
    for (int i = 0; i < 16; ++i) {
      const uint8_t* c = h.palette + 3 * i;
      pal[i] = twoBits ? MakePixel(uint8_t(c[0] / 64 * 85), uint8_t(c[1] / 64 * 85),
                                   uint8_t(c[2] / 64 * 85))
                       : MakePixel(c[0], c[1], c[2]);
    }
  };
  const bool greyMap = planes == 1 && bits == 8 && h.paletteInfo == 2;
  if (planes == 1 && bits == 2) {
    fill(kFixed2Bit, 4);
  } else if (planes == 1 && bits == 4) {
    header16(true);
  } else if (planes == 1 && bits == 8) {
    if (h.version != 5) {
      OS_NoteUnsupported("256-colour PCX of version " + std::to_string(h.version));
      return kNotPcx;
    }
    if (size < 128 + 769 || data[size - 769] != 12) return kNotPcx;
    const uint8_t* p = data + size - 768;
    if (greyMap) {
      if (CT_NewColorTable(256, &greys, kCTLayoutRGB) != kNoErr) return kErrMemory;
      for (int i = 0; i < 256; ++i)
        CT_SetEntryColor(greys, i, ColorQuad{p[3 * i + 2], p[3 * i + 1], p[3 * i], 0});
    } else {
      for (int i = 0; i < 256; ++i) pal[i] = MakePixel(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
    }
  } else if (planes == 2) {
    fill(kGrey2Planes, 4);
  } else if (planes == 3 && bits == 1) {
    fill(kFixed3Planes, 8);
  } else if (planes == 4) {
    if (h.version == 2 || h.version == 5) header16(false);
    else fill(kFixed16, 16);
  }

  const int type = planes == 1 && bits == 1 ? kPixelTypeBilevel
                   : greyMap                ? kPixelTypeGray
                                            : kPixelTypeARGB32;
  *pixelType = type;
  if ((status = FLT_CheckPixels(width, height)) != kNoErr) {
    CT_DisposeColorTable(&greys);
    return status;
  }
  PixMap pm = nullptr;
  if ((status = PM_NewPixMap(&pm, type, Rect{0, 0, height, width}, greys)) != kNoErr)
    return status == kErrMemory ? kErrMemory : kNotPcx;
  PixMapRecord* r = PM_Record(pm);
  uint8_t* bitsOut = PM_GetPixMapBits(pm);
  const int64_t bpl = h.bytesPerLine, n = planes * bpl;
  std::vector<uint8_t> line;
  try {
    line.resize(size_t(n));
  } catch (const std::bad_alloc&) {
    PM_DisposePixMap(&pm);
    return kErrMemory;
  }
  int64_t pos = 128;
  // Once a line has been read with no data left, the buffer holds zeros and
  // every later line would be the same: those lines are not cleared again.
  // Clearing them cost planes x bytes-per-line (up to 256 KB) for each of up
  // to 65,535 rows, seconds of work for a file of a few hundred bytes.
  bool blank = false;
  for (int32_t y = 0; y < height; ++y) {
    if (!blank) {
      const bool ended = pos >= size;
      ReadLine(data, size, &pos, h.encoding != 0, line.data(), n);
      blank = ended;
    }
    uint8_t* row = bitsOut + int64_t{y} * r->rowBytes;
    const uint8_t* l = line.data();
    if (type == kPixelTypeBilevel) {
      const int64_t bytes = (int64_t{width} + 7) / 8;
      for (int64_t i = 0; i < bytes; ++i) row[i] = uint8_t(~l[i]);
      if (width & 7) row[bytes - 1] &= uint8_t(0xFF << (8 - (width & 7)));  // no stray bits
    } else if (type == kPixelTypeGray) {
      std::memcpy(row, l, size_t(width));
    } else {
      for (int32_t x = 0; x < width; ++x) {
        Pixel p;
        if (planes == 3 && bits == 8) {
          p = MakePixel(l[x], l[bpl + x], l[2 * bpl + x]);
        } else if (planes == 1) {
          int index = 0;
          if (bits == 8) index = l[x];
          else if (bits == 4) index = (l[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
          else index = (l[x >> 2] >> (6 - 2 * (x & 3))) & 3;
          p = pal[index];
        } else if (bits == 1) {
          int index = 0;
          for (int k = planes - 1; k >= 0; --k) index = index << 1 | Bit(l + k * bpl, x);
          p = pal[index];
        } else {
          // 4 planes of 2 bits: the low bit of each plane's sample.
          int index = 0;
          for (int k = 3; k >= 0; --k)
            index = index << 1 | ((l[k * bpl + (x >> 2)] >> (6 - 2 * (x & 3))) & 1);
          p = pal[index];
        }
        std::memcpy(row + 4 * int64_t{x}, p.b, 4);
      }
    }
    if ((status = IMP_Progress(y + 1, height)) != kNoErr) {
      PM_DisposePixMap(&pm);
      return status;
    }
  }
  *out = pm;
  return kNoErr;
}

int PCX_ImportFile(DocumentRecord* doc, FileRecord* file) {
  return FLT_ImportWholeFile(doc, file, &PCX_DecodePixmap, "PCX");
}
