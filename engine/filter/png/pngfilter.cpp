// pngfilter.cpp: the libpng glue. Each coding call creates and destroys its
// own library structures. Library errors come back through the structures'
// jump buffer: the setjmp sits in a small outer function whose only state
// is the record it was handed, and everything allocated (the pixel map, the
// row pointers) hangs off that record so the failure path can free it. No
// object with a destructor lives in a frame the jump crosses.
#include "engine/filter/png/pngfilter.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/document/import/importlimits.h"
#include "engine/render/export/exportpictures.h"

namespace {

// Turns PNG streams into pixel maps and back, from an open file, a memory handle or the middle of
// another file. The public calls fill a zeroed ReadJob or WriteJob and pass it to Decode or
// Encode, which set up the library, run the matching Body function under the jump guard and then
// release what the job still holds. The body picks one of three I/O callback pairs, sets up the
// row conversions and moves the pixels. Its status field carries the reason for a failure across
// the jump, so it has to be set before the call that may fail. The import and export entry points
// at the end are thin layers over these two paths.
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// ---- shared -----------------------------------------------------------------------

void Warning(png_structp, png_const_charp) {}  // no message reaches the user
// The library requires its error handler not to return. The message is dropped, and the reason
// reaches the caller through the job's status field instead.
void Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Loops because a single raw read takes a 32-bit count and may deliver less than asked. A request
// of 0x18000000 bytes goes out as 0x10000000 and then 0x08000000. A count of zero means the data
// ended early and is raised as an error, which also keeps the loop from spinning.
void FileRead(png_structp png, png_bytep out, size_t count) {
  auto* file = static_cast<FileRecord*>(png_get_io_ptr(png));
  size_t done = 0;
  while (done < count) {
    int32_t n = int32_t(count - done > 0x10000000 ? 0x10000000 : count - done);
    if (OS_ReadFileRaw(file, &n, out + done) != 0 || n <= 0) png_error(png, "read");
    done += size_t(n);
  }
}
// A short write counts as a failure just like an error status, so a full disk cannot pass for
// success.
void FileWrite(png_structp png, png_bytep data, size_t count) {
  auto* file = static_cast<FileRecord*>(png_get_io_ptr(png));
  int32_t n = int32_t(count);
  if (OS_WriteFileRaw(&n, file, data) != 0 || n != int32_t(count)) png_error(png, "write");
}
// Embedded data: through the file's buffer at its current position, so
// that what the library asks for is exactly what is taken or added.
void BufferedRead(png_structp png, png_bytep out, size_t count) {
  // The buffered calls take a signed 32-bit count, so a larger request is refused before the cast
  // could turn it negative.
  auto* file = static_cast<FileRecord*>(png_get_io_ptr(png));
  if (count > 0x7FFFFFFF || OS_ReadBytes(file, out, int32_t(count)) != 0) png_error(png, "read");
}
void BufferedWrite(png_structp png, png_bytep data, size_t count) {
  auto* file = static_cast<FileRecord*>(png_get_io_ptr(png));
  if (count > 0x7FFFFFFF || OS_WriteBytes(file, data, int32_t(count)) != 0) png_error(png, "write");
}
// FLT_MemoryTake reports how many bytes it delivered. Anything short of the request means the data
// is cut off and ends the decoding.
void MemoryRead(png_structp png, png_bytep out, size_t count) {
  auto* mem = static_cast<FilterMemory*>(png_get_io_ptr(png));
  if (count > 0x7FFFFFFF || FLT_MemoryTake(mem, out, int32_t(count)) != int32_t(count))
    png_error(png, "read");
}
void MemoryWrite(png_structp png, png_bytep data, size_t count) {
  auto* mem = static_cast<FilterMemory*>(png_get_io_ptr(png));
  if (count > 0x7FFFFFFF || FLT_MemoryAppend(mem, data, int32_t(count)) != 0)
    png_error(png, "write");
}
// Empty but needed: given no flush function, the library would install its own, which treats the
// I/O pointer as a C stream, and here that pointer is a FileRecord or FilterMemory.
void Flush(png_structp) {}

// ---- decoding ---------------------------------------------------------------------

struct ReadJob {
  // DecodeBody tests embedded first, then file, and falls back to memory, so a caller sets just
  // one of the three.
  FileRecord* file;      // or memory, or embedded
  FilterMemory* memory;
  FileRecord* embedded;  // the signature and chunks at the file's position
  bool exact;            // the map in the form it was written from (PNG_ReadEmbeddedPixmap)
  png_structp png;
  png_infop info;
  PixMap pixmap;
  // Owned by the job only between its creation and the call that makes the map. Decode disposes of
  // it if a jump happens in that span.
  ColorTable table;      // made for the map, until the map holds it
  bool perPixelAlpha;
  png_bytep* rows;
  double hRes, vRes;
  int status;            // set before a library call may jump
};

// Looks at the first two entries only and wants pure black and pure white. Any other pair returns
// false, and the image then becomes 32-bit colour so that its real colours survive.
bool BlackWhitePalette(png_structp png, png_infop info, bool* blackFirst) {
  png_colorp pal = nullptr;
  int n = 0;
  if (!png_get_PLTE(png, info, &pal, &n) || n < 2) return false;
  auto is = [](const png_color& c, int v) { return c.red == v && c.green == v && c.blue == v; };
  if (is(pal[0], 0) && is(pal[1], 255)) {
    *blackFirst = true;
    return true;
  }
  if (is(pal[0], 255) && is(pal[1], 0)) {
    *blackFirst = false;
    return true;
  }
  return false;
}

// Kept out of line so that its locals stay out of Decode's frame, where setjmp is called.
// Returning normally with status kNoErr is the only success; every failure leaves through
// png_error.
__attribute__((noinline)) void DecodeBody(ReadJob* j) {
  png_structp png = j->png;
  png_infop info = j->info;
  if (j->embedded) {
    png_set_read_fn(png, j->embedded, &BufferedRead);
  } else if (j->file) {
    png_set_read_fn(png, j->file, &FileRead);
  } else {
    png_set_read_fn(png, j->memory, &MemoryRead);
    // Tells the library that the 8 signature bytes are already dealt with, since memory data
    // starts directly at the first chunk. The other two sources leave the signature for the
    // library to read and check.
    png_set_sig_bytes(png, 8);
  }
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
  // The product is taken in 64 bits so it cannot wrap. The side limit of 0x7FFFFFF (134217727)
  // keeps a row of 4-byte pixels at 536870908 bytes, within a signed 32-bit row size.
  if (int64_t{width} * height > FLT_PixelBudget() || width > 0x7FFFFFF || height > 0x7FFFFFF) {
    j->status = kErrMemory;  // refused before anything is allocated
    png_error(png, "budget");
  }
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // Samples of 16 bits are cut to 8 for every target, because no pixel type chosen below holds
  // more than 8 bits per component.
  if (depth == 16) png_set_strip_16(png);
  bool invertBits = false, blackFirst = false;
  int pixelType = kPixelTypeARGB32;
  ColorTable table = 0;
  if (j->exact && colorType == PNG_COLOR_TYPE_PALETTE) {
    // The palette becomes the map's table, its tRNS alphas the entries'
    // transparency (0 opaque in the map, 255 opaque in the file).
    pixelType = depth == 1 ? kPixelTypeBilevel : kPixelTypeIndexed;
    // Indices of 2 or 4 bits are spread to one per byte, as the 8-bit indexed map needs. One-bit
    // indices stay packed for the bilevel map.
    if (depth > 1 && depth < 8) png_set_packing(png);
    png_colorp pal = nullptr;
    int n = 0;
    png_get_PLTE(png, info, &pal, &n);
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (trns) png_get_tRNS(png, info, &alpha, &alphas, nullptr);
    // Set ahead of the allocation so that the jump reports lack of memory and not a bad file.
    j->status = kErrMemory;
    if (CT_NewColorTable(depth == 1 ? 2 : 256, &table, kCTLayoutBGRA) != 0) png_error(png, "memory");
    j->table = table;
    // Bounded by both the file's palette and the table. A tRNS chunk may be shorter than the
    // palette, and entries beyond it are opaque: with 3 alphas, entry 3 gets 0, while a file alpha
    // of 55 becomes 200.
    for (int i = 0; i < n && i < CT_GetCount(table); ++i)
      CT_SetEntryColor(table, i, ColorQuad{pal[i].blue, pal[i].green, pal[i].red,
                                           uint8_t(i < alphas ? 255 - alpha[i] : 0)});
    j->perPixelAlpha = trns;
  } else if (j->exact && colorType == PNG_COLOR_TYPE_RGB && !trns) {
    pixelType = kPixelTypeRGB24;
  } else if (colorType == PNG_COLOR_TYPE_GRAY && depth == 1 && !trns) {
    pixelType = kPixelTypeBilevel;  // the grey bit inverted: 1 black
    png_set_invert_mono(png);
  } else if (colorType == PNG_COLOR_TYPE_GRAY && !trns) {
    pixelType = kPixelTypeGray;
    // Expansion to full bytes comes before the inversion inside the library. A 2-bit grey of 1
    // becomes 85 and then 170, and white, 3, becomes 255 and then 0.
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_invert_mono(png);
  } else if (colorType == PNG_COLOR_TYPE_PALETTE && depth == 1 && !trns &&
             BlackWhitePalette(png, info, &blackFirst)) {
    pixelType = kPixelTypeBilevel;
    // With black as entry 0 a set bit means white, the reverse of the map's convention, so the
    // bits are flipped once all rows are in. With white first they already fit.
    invertBits = blackFirst;
  }
  // Reached by all images that no branch above claimed, including palettes that are not plain
  // black and white and anything with transparency outside the exact palette case.
  if (pixelType == kPixelTypeARGB32) {
    j->perPixelAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || trns;
    // A, R, G, B with alpha 0 opaque: the library's alpha inverted and put
    // first; images without alpha get a filler of 0.
    if (depth < 8) png_set_packing(png);
    // Turns palette indices into RGB, widens small greys and makes a tRNS chunk into a real alpha
    // channel. The filler below applies only to rows still without alpha, and the swap and
    // inversion only to rows that have it, so the filler stays 0.
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0, PNG_FILLER_BEFORE);
    png_set_swap_alpha(png);
    png_set_invert_alpha(png);
  }
  // Has to precede png_read_update_info. It returns 7 for an interlaced image and 1 otherwise, and
  // the row loop must run that many times.
  const int passes = png_set_interlace_handling(png);
  // Makes the library recompute its row layout from the conversions requested above. Only after
  // this does the row size describe what will be written into the map.
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  // Resolution from pHYs in metres: the mean of x and y, in pixels per inch.
  png_uint_32 px = 0, py = 0;
  int unit = 0;
  // An absent chunk, an unknown unit or a zero on either axis leaves the 72 set by Decode. As an
  // example, 2835 pixels per metre on both axes gives 72.009, rounded to 72.
  if (png_get_pHYs(png, info, &px, &py, &unit) && unit == PNG_RESOLUTION_METER && px && py) {
    j->hRes = j->vRes = FLT_Round((double(px) + double(py)) / 2 * 0.0254);
  }
  // The pixels count against the import's budget before they are made.
  j->status = IMP_ChargePixels(int64_t{width} * height);
  if (j->status != kNoErr) png_error(png, "budget");
  j->status = kErrMemory;
  j->table = 0;  // the map takes it, also when it cannot be made
  if (PM_NewPixMap(&j->pixmap, pixelType, Rect{0, 0, int32_t(height), int32_t(width)}, table) != 0)
    png_error(png, "memory");
  // Only exact reads mark the map as transparent per pixel; other reads leave the transparency
  // word as PM_NewPixMap set it.
  if (j->exact && j->perPixelAlpha) PM_SetTransparency(j->pixmap, kPMTransparencyPerPixel);
  const PixMapRecord* r = PM_Record(j->pixmap);
  j->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
  if (!j->rows) png_error(png, "memory");
  j->status = kErrBadHandle;
  if (rowBytes > size_t(r->rowBytes)) png_error(png, "row");  // never write past a row
  uint8_t* bits = PM_GetPixMapBits(j->pixmap);
  for (png_uint_32 y = 0; y < height; ++y) j->rows[y] = bits + size_t(y) * r->rowBytes;
  // Row by row (each pass of an interlaced image), telling the import's
  // progress: a large image can be cancelled.
  const int64_t total = int64_t{passes} * height;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      // Each pass gets the same row pointers, because an interlaced pass fills in only its own
      // pixels and relies on those of earlier passes still being there.
      png_read_row(png, j->rows[y], nullptr);
      // Progress counts rows over all passes. For 7 passes of 100 rows, row 9 of pass 2 reports
      // 210 of 700. A nonzero answer becomes the job's status and stops the decoding.
      if (int status = IMP_Progress(int64_t{pass} * height + y + 1, total)) {
        j->status = status;
        png_error(png, "stopped");
      }
    }
  }
  // Reads on through the end chunk, which leaves an embedding file positioned just behind the PNG
  // data.
  png_read_end(png, nullptr);
  if (invertBits) PM_InvertBitmapBits(j->pixmap);
  j->status = kNoErr;
}

// Expects a zeroed job with one source set. On success the map in the job passes to the caller; on
// failure it is disposed of and the job's pointer cleared.
int Decode(ReadJob* j) {
  j->hRes = j->vRes = 72;
  // The default reason for a failure, covering library errors raised before DecodeBody sets a more
  // specific one.
  j->status = kErrBadHandle;
  j->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &Error, &Warning);
  j->info = j->png ? png_create_info_struct(j->png) : nullptr;
  if (!j->png || !j->info) {
    png_destroy_read_struct(j->png ? &j->png : nullptr, nullptr, nullptr);
    return kErrMemory;
  }
  if (setjmp(png_jmpbuf(j->png)) == 0) DecodeBody(j);
  png_destroy_read_struct(&j->png, &j->info, nullptr);
  std::free(j->rows);
  j->rows = nullptr;
  if (j->table) CT_DisposeColorTable(&j->table);
  if (j->status != kNoErr) {
    if (j->pixmap) PM_DisposePixMap(&j->pixmap);
    j->pixmap = nullptr;
    const int status = j->status;
    // These three reasons reach the caller unchanged; any other failure is folded into
    // kErrBadHandle.
    if (status == kErrMemory || status == kErrImportBudget || status == kErrCancelled) return status;
    return kErrBadHandle;
  }
  return kNoErr;
}

// ---- encoding ---------------------------------------------------------------------

struct WriteJob {
  FileRecord* file;
  FilterMemory* memory;
  FileRecord* embedded;  // through the file's buffer (PNG_WriteEmbeddedPixmap)
  bool exact;            // keep tables, transparency and 24-bit colour
  PixMap pixmap;   // the map written (maybe a converted copy, owned when `owned`)
  // Set only when Encode has replaced the caller's map with a converted copy. It decides whether
  // the map is disposed of at the end, so the caller's own map is left alone.
  bool owned;
  double resolution;
  int16_t filter;
  // Callers that set no level, the memory and embedded writers, get 9 from this default.
  int level = 9;  // deflate level
  png_structp png;
  png_infop info;
  png_bytep* rows;
  int status;
};

__attribute__((noinline)) void EncodeBody(WriteJob* j) {
  png_structp png = j->png;
  png_infop info = j->info;
  const PixMapRecord* r = PM_Record(j->pixmap);
  if (j->embedded) {
    png_set_write_fn(png, j->embedded, &BufferedWrite, &Flush);
    png_set_sig_bytes(png, 8);  // written by the caller
  } else if (j->file) {
    png_set_write_fn(png, j->file, &FileWrite, &Flush);
    png_set_sig_bytes(png, 8);  // written by the caller
  } else {
    png_set_write_fn(png, j->memory, &MemoryWrite, &Flush);
    png_set_sig_bytes(png, 8);  // memory data has none
  }
  png_set_compression_level(png, j->level);
  static const int kFilters[6] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP,
                                  PNG_FILTER_AVG, PNG_FILTER_PAETH, PNG_ALL_FILTERS};
  // A filter number outside 0 to 5 falls back to no filtering and does not index past the table.
  png_set_filter(png, 0, kFilters[j->filter >= 0 && j->filter <= 5 ? j->filter : 0]);
  const uint32_t w = uint32_t(r->bounds.right - r->bounds.left);
  const uint32_t h = uint32_t(r->bounds.bottom - r->bounds.top);
  int depth = 8, colorType = PNG_COLOR_TYPE_RGB;
  const bool perPixel = r->transparency == kPMTransparencyPerPixel;
  bool filler = false;  // the map's unused alpha byte left out
  // 16-bit maps do not arrive here, as Encode has already made them 24-bit. The default case is
  // the 32-bit map, whose alpha is kept unless an exact write finds it not transparent per pixel.
  switch (r->pixelType) {
    case kPixelTypeBilevel: depth = 1; colorType = PNG_COLOR_TYPE_PALETTE; break;
    case kPixelTypeGray: colorType = j->exact ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY; break;
    case kPixelTypeIndexed: colorType = PNG_COLOR_TYPE_PALETTE; break;
    case kPixelTypeRGB24: colorType = PNG_COLOR_TYPE_RGB; break;
    default:
      colorType = j->exact && !perPixel ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
      filler = colorType == PNG_COLOR_TYPE_RGB;
      break;
  }
  png_set_IHDR(png, info, w, h, depth, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color pal[256];
    png_byte alpha[256];
    const int n = r->pixelType == kPixelTypeBilevel ? 2 : 256;
    for (int i = 0; i < n; ++i) {
      ColorQuad q{};
      if (!r->colorTable || CT_GetEntryColor(r->colorTable, i, &q) != 0) {
        // A bilevel map without a table: white, then black; beyond a
        // short table: black.
        const uint8_t v = r->colorTable ? 0 : (r->pixelType == kPixelTypeBilevel && i == 1) ? 0 : 255;
        q = ColorQuad{v, v, v, 0};
      }
      pal[i] = png_color{q.red, q.green, q.blue};
      alpha[i] = png_byte(255 - q.alpha);
    }
    png_set_PLTE(png, info, pal, n);
    if (j->exact && perPixel) png_set_tRNS(png, info, alpha, n, nullptr);
  }
  // Pixels per inch to pixels per metre: 200 / 0.0254 is 7874.02, stored as 7874. Reading that
  // back gives 199.9996, which rounds to 200 again.
  const png_uint_32 ppm = png_uint_32(FLT_Round(j->resolution / 0.0254));
  png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  // Writes the chunks that precede the pixels. The row conversions below are set after it, the
  // order the library asks for, and they change only the rows, not the header.
  png_write_info(png, info);
  if (colorType == PNG_COLOR_TYPE_GRAY) png_set_invert_mono(png);
  if (colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
    // Together these turn A, R, G, B with 0 opaque into R, G, B, A with 255 opaque, the mirror of
    // the conversion in DecodeBody.
    png_set_swap_alpha(png);
    png_set_invert_alpha(png);
  }
  // When writing, a filler means a byte to drop: the first of each 4-byte pixel is skipped and
  // three go into the file.
  if (filler) png_set_filler(png, 0, PNG_FILLER_BEFORE);
  j->status = kErrMemory;
  j->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
  if (!j->rows) png_error(png, "memory");
  j->status = kErrBadHandle;
  uint8_t* bits = PM_GetPixMapBits(j->pixmap);
  for (uint32_t y = 0; y < h; ++y) j->rows[y] = bits + size_t(y) * r->rowBytes;
  png_write_image(png, j->rows);
  png_write_end(png, info);
  j->status = kNoErr;
}

// Works in a fixed order: check the map, convert it if needed, write the signature, then run the
// library. Each early return after the conversion has to dispose of the copy itself, since the
// common cleanup comes later.
int Encode(WriteJob* j) {
  const PixMapRecord* r = PM_Record(j->pixmap);
  if (!r || !PM_GetPixMapBits(j->pixmap)) return kErrBadHandle;
  if (r->pixelType == kPixelTypeRGB16) {
    // 16-bit maps go out as 24-bit colour.
    PixMap copy = nullptr;
    const int status = PM_DuplicatePixMap(kPixelTypeRGB24, &copy, j->pixmap);
    if (status != 0) return status == kErrMemory ? kErrMemory : kErrBadHandle;
    j->pixmap = copy;
    j->owned = true;
  }
  // The signature goes out here, before the library exists, which is why EncodeBody declares 8
  // bytes as already written. A memory target gets none.
  if (j->embedded && OS_WriteBytes(j->embedded, kSignature, 8) != 0) {
    if (j->owned) PM_DisposePixMap(&j->pixmap);
    return kErrBadHandle;
  }
  if (j->file) {
    int32_t n = 8;
    if (OS_WriteFileRaw(&n, j->file, kSignature) != 0 || n != 8) {
      if (j->owned) PM_DisposePixMap(&j->pixmap);
      return kErrBadHandle;
    }
  }
  j->status = kErrBadHandle;
  j->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &Error, &Warning);
  j->info = j->png ? png_create_info_struct(j->png) : nullptr;
  if (j->png && j->info) {
    if (setjmp(png_jmpbuf(j->png)) == 0) EncodeBody(j);
  } else {
    j->status = kErrMemory;
  }
  png_destroy_write_struct(j->png ? &j->png : nullptr, j->info ? &j->info : nullptr);
  std::free(j->rows);
  j->rows = nullptr;
  if (j->owned) PM_DisposePixMap(&j->pixmap);
  return j->status;
}

// Shared by the whole program and filled with the defaults before first use. PNG_ExportSettings
// hands out its address, so changes made through that pointer affect later exports.
PngExportSettings gSettings = [] {
  PngExportSettings s;
  PNG_DefaultExportSettings(&s);
  return s;
}();

int PixelTypeOfColorKind(int16_t kind) {
  switch (kind) {
    case 1: return kPixelTypeBilevel;
    case 2: return kPixelTypeGray;
    case 3: return kPixelTypeIndexed;
    default: return kPixelTypeRGB24;
  }
}

}  // namespace

void PNG_DefaultExportSettings(PngExportSettings* out) {
  // Clearing the whole record also terminates the name set below.
  std::memset(out, 0, sizeof *out);
  out->name[0] = u'p';
  out->name[1] = u'n';
  out->name[2] = u'g';
  out->resolution = 200;
  out->margin = 0;
  out->areaKind = 2;
  out->colorKind = 4;
  out->filter = 0;
  out->compression = 0;
}

PngExportSettings* PNG_ExportSettings() { return &gSettings; }

// A file shorter than 8 bytes answers 0, just like one with other contents, and the type is then
// left untouched.
int PNG_IsPngFile(int* type, FileRecord* file) {
  uint8_t head[8];
  if (OS_ReadBytes(file, head, 8) != 0) return 0;
  if (png_sig_cmp(head, 0, 8) != 0) return 0;
  if (type) *type = kFileTypePng;
  return 1;
}

int PNG_ReadPixmapFromFile(FileRecord* file, PixMap* out, double* hRes, double* vRes) {
  *out = nullptr;
  ReadJob j{};
  j.file = file;
  const int status = Decode(&j);
  if (status != 0) return status;
  *out = j.pixmap;
  if (hRes) *hRes = j.hRes;
  if (vRes) *vRes = j.vRes;
  return kNoErr;
}

int PNG_DecodePixmapFromMemory(Handle data, int32_t length, PixMap* out) {
  *out = nullptr;
  if (!data || length < 0) return kErrBadHandle;
  FilterMemory mem{data, length, 0};
  ReadJob j{};
  j.memory = &mem;
  const int status = Decode(&j);
  if (status == 0) *out = j.pixmap;
  return status;
}

int PNG_WritePixmapToFile(PixMap pm, double resolution, FileRecord* file, int16_t filter) {
  return PNG_WritePixmapToFileAtLevel(pm, resolution, file, filter, 9);
}

int PNG_WritePixmapToFileAtLevel(PixMap pm, double resolution, FileRecord* file, int16_t filter,
                                 int level) {
  WriteJob j{};
  j.file = file;
  j.pixmap = pm;
  j.resolution = resolution;
  j.filter = filter;
  // Brings any level into the library's range: 12 becomes 9 and -5 becomes -1.
  j.level = std::clamp(level, -1, 9);
  return Encode(&j);
}

int PNG_EncodePixmapToMemory(PixMap pm, Handle* out, int32_t* length) {
  *out = nullptr;
  if (length) *length = 0;
  FilterMemory mem{nullptr, 0, 0};
  WriteJob j{};
  j.memory = &mem;
  j.pixmap = pm;
  j.resolution = 100;
  const int status = Encode(&j);
  // A failed encoding may have appended some chunks already, so the partial data is disposed of
  // and the caller's handle stays null.
  if (status != 0) {
    SL_DisposeHandle(mem.data);
    return status;
  }
  *out = mem.data;
  if (length) *length = mem.length;
  return kNoErr;
}

int PNG_ReadEmbeddedPixmap(FileRecord* file, PixMap* out) {
  *out = nullptr;
  ReadJob j{};
  j.embedded = file;
  j.exact = true;
  const int status = Decode(&j);
  if (status == 0) *out = j.pixmap;
  return status;
}

int PNG_WriteEmbeddedPixmap(FileRecord* file, PixMap pm) {
  WriteJob j{};
  j.embedded = file;
  j.exact = true;
  j.pixmap = pm;
  j.resolution = 72;
  return Encode(&j);
}

int PNG_ReadIntoRaster(FileRecord* file, GrObjectHandle raster) {
  if (OBJ_Type(raster) != GROBJ_RASTER) return kErrBadHandle;
  // Rewinds first because decoding starts at the current position and expects the signature there,
  // while a type test may have moved on by 8 bytes.
  if (!file->stream || std::fseek(file->stream, 0, SEEK_SET) != 0) return kErrOpenTooMany;
  PixMap pm = nullptr;
  double h = 72, v = 72;
  const int status = PNG_ReadPixmapFromFile(file, &pm, &h, &v);
  if (status != 0) return status;
  auto* r = OBJ_Rec<GrRasterObject>(raster);
  // The old map is swapped out only after a successful decode, so a bad file leaves the object as
  // it was.
  PixMap old = r->pixmap;
  r->pixmap = pm;
  if (old) PM_DisposePixMap(&old);
  return kNoErr;
}

namespace {

// Gives the PNG reader the signature FLT_ImportStreamedFile expects of its decoder; the last
// argument is not used here.
int DecodeOpenFile(FileRecord* file, PixMap* out, double* hRes, double* vRes, int32_t*) {
  if (std::fseek(file->stream, 0, SEEK_SET) != 0) return kErrOpenTooMany;
  return PNG_ReadPixmapFromFile(file, out, hRes, vRes);
}

}  // namespace

int PNG_ImportFile(DocumentRecord* doc, FileRecord* file) {
  return FLT_ImportStreamedFile(doc, file, DecodeOpenFile, "PNG");
}

int PNG_ExportDocument(DocumentRecord* doc, FileRecord* file, double scale) {
  // Works on a copy, so the settings stay the same for the whole export even if the shared record
  // changes meanwhile.
  const PngExportSettings s = gSettings;
  ExportImage image;
  image.resolution = s.resolution;
  image.pixelType = int16_t(PixelTypeOfColorKind(s.colorKind));
  image.bitDepth = int16_t(PM_PixelSizeOfType(image.pixelType));
  int status = EXP_RenderDrawingImage(doc, &image, s.areaKind, s.margin, scale);
  if (status != 0) return status;
  if (!image.pixmap) return kErrExportImageSize;  // nothing to draw
  // The stored resolution follows the scale: 200 pixels per inch at a scale of 0.5 is written as
  // 100. The rendered map is disposed of whether or not the write succeeds.
  status = PNG_WritePixmapToFile(image.pixmap, image.resolution * scale, file, s.filter);
  PM_DisposePixMap(&image.pixmap);
  return status;
}
