// pixmap.cpp: pixel map records, creation, accessors and single pixels.
#include "qor_common/gdi/pixmap/pixmap.h"

#include <cstring>
#include <utility>

#include "qor_common/gdi/pixmap/pixmapcopy.h"

// Builds, inspects, converts and frees in-memory rasters. Both public creators go through one
// internal NewPixMap, which sizes the rows, allocates record, pixels and, when needed, a default
// table, and fills the record in only after all that has succeeded. Duplication and type change
// create a second map and have PM_CopyPixMap carry the pixels over. The accessors fetch the record
// through PM_Record and test it for null before touching a field. The pixel budget is process-wide
// state that is only stored and returned here.
int PM_PixelSizeOfType(int pixelType) {
  switch (pixelType) {
    case kPixelTypeBilevel: return 1;
    case kPixelTypeGray: return 8;
    case kPixelTypeIndexed: return 8;
    case kPixelTypeRGB16: return 16;
    case kPixelTypeRGB24: return 24;
    case kPixelTypeARGB32: return 32;
    default: return 0;
  }
}

int PM_ComputeDataSize(int pixelSize, const Rect& bounds, int32_t* rowBytes, int32_t* dataBytes) {
  if (pixelSize != 1 && pixelSize != 8 && pixelSize != 16 && pixelSize != 24 && pixelSize != 32)
    return kErrRasterArg;
  // Widened before subtracting, since right minus left can exceed 32 bits when the two have
  // opposite signs.
  int64_t width = static_cast<int64_t>(bounds.right) - bounds.left;
  int64_t height = static_cast<int64_t>(bounds.bottom) - bounds.top;
  if (width <= 0 || height <= 0) return kErrRasterArg;
  // Rounds the row's bits up to a multiple of 4 bytes: 10 pixels of 24 bits give (240 + 31) / 8 =
  // 33, and clearing the two low bits leaves 32 for 30 bytes of pixels.
  int64_t rb = ((width * pixelSize + 31) / 8) & ~int64_t{3};
  // Testing rb alone first keeps the product within 64 bits, as rb is then below 2^31 and height
  // below 2^32. The outputs are written only after both tests pass.
  if (rb > kPMMaxDataBytes || rb * height > kPMMaxDataBytes) return kErrMemory;
  if (rowBytes) *rowBytes = static_cast<int32_t>(rb);
  if (dataBytes) *dataBytes = static_cast<int32_t>(rb * height);
  return kNoErr;
}

namespace {
// NewPixMap does not consult this value; it limits a map by kPMMaxDataBytes alone, so a limit on
// pixel count has to be applied before creation.
int64_t gPixelBudget = kPMDefaultPixelBudget;
}  // namespace

int64_t PM_GetPixelBudget() { return gPixelBudget; }
void PM_SetPixelBudget(int64_t pixels) {
  gPixelBudget = pixels > 0 ? pixels : kPMDefaultPixelBudget;
}

void PM_EmptyPixMap(PixMap* pm) {
  if (!pm) return;
  PixMapRecord* r = PM_Record(*pm);
  if (!r) return;
  CT_DisposeColorTable(&r->colorTable);
  SL_DisposeHandle(r->data);
  r->data = nullptr;
}

void PM_DisposePixMap(PixMap* pm) {
  if (!pm || !*pm) return;
  // Must come before the record is freed, because the record holds the handles of the table and
  // the pixels.
  PM_EmptyPixMap(pm);
  SL_DisposeHandle(*pm);
  *pm = nullptr;
}

namespace {

// PM_NewPixMap and PM_NewPixMapToOverwrite: with fill the pixels are
// zeroed and then given their type's white; without, only the row ends past
// the last pixel are zeroed and the caller writes every pixel.
int NewPixMap(PixMap* out, int pixelType, const Rect& bounds, ColorTable table, bool fill) {
  // Ownership of table passes on entry, so even this early return disposes it.
  if (!out) {
    CT_DisposeColorTable(&table);
    return kErrRasterArg;
  }
  int err = kNoErr;
  // *out is read here, so the caller must set it to null or to a live map beforehand. A live
  // record is emptied and reused, which keeps the handle's value on success.
  if (PM_Record(*out)) {
    PM_EmptyPixMap(out);
  } else {
    *out = nullptr;
    err = SL_NewHandle(sizeof(PixMapRecord), out, true);
  }
  int pixelSize = PM_PixelSizeOfType(pixelType);
  int32_t rowBytes = 0, dataBytes = 0;
  Handle data = nullptr;
  // From here each step runs only while err is 0, so the first failure is the one returned and a
  // single cleanup block serves them all.
  if (!err && pixelSize == 0) err = kErrRefused;
  if (!err) err = PM_ComputeDataSize(pixelSize, bounds, &rowBytes, &dataBytes);
  if (!err) err = SL_NewHandle(dataBytes, &data, fill);
  // Default tables are made before the record is filled, so that a failure
  // leaves nothing half made.
  bool madeTable = false;
  if (!err && !table) {
    if (pixelType == kPixelTypeBilevel) err = CT_NewGrayRamp(2, &table);
    else if (pixelType == kPixelTypeGray) err = CT_NewGrayRamp(256, &table);
    else if (pixelType == kPixelTypeIndexed) err = CT_NewDefaultColorTable(&table);
    // Also set for 16-, 24- and 32-bit types, which get no table: it really records that the
    // caller passed none, and that is what selects the white fill below.
    madeTable = true;
  }
  if (err) {
    SL_DisposeHandle(data);
    CT_DisposeColorTable(&table);
    // Freeing the record alone is enough: it is either freshly zeroed or just emptied, and the new
    // data and table are still held in locals.
    if (*out) SL_DisposeHandle(*out);
    *out = nullptr;
    return err;
  }

  PixMapRecord* r = PM_Record(*out);
  r->data = data;
  r->rowBytes = rowBytes;
  r->pixelSize = static_cast<int16_t>(pixelSize);
  r->pixelType = static_cast<int16_t>(pixelType);
  r->rowAlign = 32;
  r->transparency = 0;
  r->bounds = bounds;
  r->colorTable = table;

  if (!fill) {
    // The bytes no pixel covers read as zero, as in a filled map: rows are
    // compared and written whole. A 1-bit row's last part byte is zeroed
    // whole, so that pixels set into it by or-ing start clear.
    uint8_t* bits = static_cast<uint8_t*>(SL_HandleData(data));
    // Whole bytes covered by pixels, rounded down: a 1-bit row of 10 pixels has used = 1 and
    // rowBytes = 4, so bytes 1 to 3 are cleared, including the one holding pixels 8 and 9.
    const int64_t used = int64_t{bounds.right - bounds.left} * pixelSize / 8;
    const int32_t height = bounds.bottom - bounds.top;
    if (used < rowBytes)
      for (int32_t y = 0; y < height; ++y)
        std::memset(bits + int64_t{y} * rowBytes + used, 0, static_cast<size_t>(rowBytes - used));
  } else if (madeTable) {
    uint8_t* bits = static_cast<uint8_t*>(SL_HandleData(data));
    int32_t height = bounds.bottom - bounds.top;
    int32_t width = bounds.right - bounds.left;
    switch (pixelType) {
      case kPixelTypeIndexed: {
        int32_t white = CT_NearestColor(table, ColorQuad{255, 255, 255, 0});
        // Skipped for index 0, since the data is already zeroed.
        if (white) std::memset(bits, white, static_cast<size_t>(dataBytes));
        break;
      }
      case kPixelTypeRGB16:
        PM_FillBits(bits, 0, 0, height, width, rowBytes, 16, kPMWhite16);
        break;
      case kPixelTypeRGB24:
      case kPixelTypeARGB32:
        PM_FillBits(bits, 0, 0, height, width, rowBytes, pixelSize, kPMWhiteWord);
        break;
      // Types 1 and 8 need no fill: index 0 of their default ramps is white.
      default: break;
    }
  }
  return kNoErr;
}

}  // namespace

int PM_NewPixMap(PixMap* out, int pixelType, const Rect& bounds, ColorTable table) {
  return NewPixMap(out, pixelType, bounds, table, true);
}

int PM_NewPixMapToOverwrite(PixMap* out, int pixelType, const Rect& bounds) {
  return NewPixMap(out, pixelType, bounds, nullptr, false);
}

uint8_t* PM_GetPixMapBits(PixMap pm) {
  PixMapRecord* r = PM_Record(pm);
  return r && r->data ? static_cast<uint8_t*>(SL_HandleData(r->data)) : nullptr;
}

int32_t PM_GetRowBytes(PixMap pm) {
  PixMapRecord* r = PM_Record(pm);
  return r ? r->rowBytes : -1;
}

int PM_GetPixelSize(PixMap pm) {
  PixMapRecord* r = PM_Record(pm);
  return r ? r->pixelSize : -1;
}

int PM_GetPixelType(PixMap pm) {
  PixMapRecord* r = PM_Record(pm);
  return r ? r->pixelType : -1;
}

int PM_GetTransparency(PixMap pm) {
  PixMapRecord* r = PM_Record(pm);
  return r ? r->transparency : -1;
}

int PM_SetTransparency(PixMap pm, int transparency) {
  PixMapRecord* r = PM_Record(pm);
  if (!r) return kErrRasterArg;
  r->transparency = static_cast<int16_t>(transparency);
  return kNoErr;
}

int PM_GetBounds(PixMap pm, Rect* out) {
  PixMapRecord* r = PM_Record(pm);
  if (!r || !out) return kErrRasterArg;
  *out = r->bounds;
  return kNoErr;
}

// The returned table goes stale once PM_SetColorTable replaces it or the map is emptied.
ColorTable PM_GetColorTable(PixMap pm) {
  PixMapRecord* r = PM_Record(pm);
  return r ? r->colorTable : nullptr;
}

int PM_SetColorTable(ColorTable table, PixMap pm) {
  PixMapRecord* r = PM_Record(pm);
  if (!r) return kErrRasterArg;
  // Setting the table the map already has must not dispose it, or the record would keep a freed
  // table.
  if (r->colorTable != table) CT_DisposeColorTable(&r->colorTable);
  r->colorTable = table;
  return kNoErr;
}

int PM_DuplicatePixMap(int pixelType, PixMap* out, PixMap source) {
  PixMapRecord* s = PM_Record(source);
  if (!out || !s) return kErrRasterArg;
  PM_DisposePixMap(out);
  if (pixelType <= 0) pixelType = s->pixelType;
  int err = PM_NewPixMap(out, pixelType, s->bounds, nullptr);
  if (err) return err;
  Rect sr = s->bounds, dr = s->bounds;
  err = PM_CopyPixMap(source, *out, &sr, &dr, kPMModeCopy);
  if (err) PM_DisposePixMap(out);
  return err;
}

void PM_InvertBitmapBits(PixMap pm) {
  PixMapRecord* r = PM_Record(pm);
  uint8_t* bits = PM_GetPixMapBits(pm);
  if (!r || !bits || r->pixelSize != 1) return;
  // Counts whole rows, so the bits past the last pixel are flipped too.
  const int64_t n = int64_t{r->rowBytes} * (r->bounds.bottom - r->bounds.top);
  for (int64_t i = 0; i < n; ++i) bits[i] = static_cast<uint8_t>(~bits[i]);
}

int PM_ChangePixelType(PixMap pm, int pixelType) {
  PixMapRecord* r = PM_Record(pm);
  if (!r) return kErrRasterArg;
  if (r->pixelType == pixelType) return kNoErr;
  PixMap temp = nullptr;
  int err = PM_NewPixMap(&temp, pixelType, r->bounds, nullptr);
  if (err) return err;
  Rect sr = r->bounds, dr = r->bounds;
  err = PM_CopyPixMap(pm, temp, &sr, &dr, kPMModeCopy | kPMModeDither);
  // Swaps the records' contents, not the handles, so the caller's handle stays the same while temp
  // takes the old pixels and table, which the next line frees. If the copy failed, temp still
  // holds the new map and pm is untouched.
  if (!err) std::swap(*PM_Record(temp), *PM_Record(pm));
  PM_DisposePixMap(&temp);
  return err;
}

int PM_GetPixelColor(Point pt, ColorQuad* out, PixMap pm) {
  PixMapRecord* r = PM_Record(pm);
  const uint8_t* bits = PM_GetPixMapBits(pm);
  if (!r || !out || !bits) return kErrRasterArg;
  int32_t width = r->bounds.right - r->bounds.left;
  int32_t height = r->bounds.bottom - r->bounds.top;
  // The point is relative to the data, not to bounds: with left = 100 and right = 110, x runs from
  // 0 to 9.
  if (pt.x < 0 || pt.y < 0 || pt.x >= width || pt.y >= height) return kErrRasterArg;
  const uint8_t* row = bits + static_cast<int64_t>(pt.y) * r->rowBytes;
  switch (r->pixelType) {
    case kPixelTypeBilevel:
    case kPixelTypeGray:
    case kPixelTypeIndexed: {
      // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
      int index = r->pixelType == kPixelTypeBilevel ? (row[pt.x >> 3] >> (7 - (pt.x & 7))) & 1
                                                    : row[pt.x];
      if (r->colorTable) return CT_GetEntryColor(r->colorTable, index, out) ? kErrRasterArg : 0;
      if (r->pixelType == kPixelTypeIndexed) return kErrRasterArg;
      // Without a table a type 8 index is taken as brightness, so 0 is black, whereas in the
      // default ramp 0 is white.
      uint8_t v = r->pixelType == kPixelTypeBilevel ? (index ? 0 : 255) : static_cast<uint8_t>(index);
      *out = {v, v, v, 0};
      return kNoErr;
    }
    case kPixelTypeRGB16: {
      ColorQuad q{0, 0, 0, 0};
      PM_UnpackRGB16(PM_ReadWord16(row + 2 * pt.x), &q.red, &q.green, &q.blue);
      *out = q;
      return kNoErr;
    }
    case kPixelTypeRGB24: {
      // ColorQuad lists blue first and alpha last, hence the reversed indices.
      const uint8_t* p = row + 3 * pt.x;
      *out = {p[2], p[1], p[0], 0};
      return kNoErr;
    }
    case kPixelTypeARGB32: {
      const uint8_t* p = row + 4 * pt.x;
      *out = {p[3], p[2], p[1], p[0]};
      return kNoErr;
    }
    default: return kErrRasterArg;
  }
}
