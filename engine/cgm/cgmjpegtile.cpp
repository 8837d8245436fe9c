// cgmjpegtile.cpp: JPEG tiles. As in the filter, each setjmp sits in a small
// outer function and the library work runs in a separate noinline function
// on a heap record the outer one owns: whatever the work allocated (the
// pixel map) is still reachable there after the error exit jumps back.
#include "engine/cgm/cgmjpegtile.h"

#include <cstdlib>

#include "engine/filter/jpeg/jpegfilter.h"
#include "engine/filter/jpeg/jpeginternal.h"

namespace {

struct CompressJob {
  JpegErrorManager err;
  jpeg_compress_struct cinfo;
  CgmJpegTileRecord* tile;
  PixMap pixmap;  // 24-bit RGB
  int32_t width, height;
  int status;
};

__attribute__((noinline)) void CompressBody(CompressJob* j) {
  jpeg_compress_struct* c = &j->cinfo;
  const JpegDataTarget target{nullptr, &j->tile->data};
  JPG_SetDestination(c, &target);
  c->image_width = JDIMENSION(j->width);
  c->image_height = JDIMENSION(j->height);
  c->input_components = 3;
  c->in_color_space = JCS_RGB;
  jpeg_set_defaults(c);
  const int32_t q = j->tile->quality;
  jpeg_set_quality(c, q < 1 ? 1 : q > 100 ? 100 : q, TRUE);
  jpeg_start_compress(c, TRUE);
  uint8_t* bits = PM_GetPixMapBits(j->pixmap);
  const int32_t rowBytes = PM_GetRowBytes(j->pixmap);
  while (c->next_scanline < c->image_height) {
    JSAMPROW row[1] = {bits + size_t(c->next_scanline) * size_t(rowBytes)};
    jpeg_write_scanlines(c, row, 1);
  }
  jpeg_finish_compress(c);
  j->status = kNoErr;
}

struct DecompressJob {
  JpegErrorManager err;
  jpeg_decompress_struct dinfo;
  CgmJpegTileRecord* tile;
  PixMap pixmap;  // freed by the outer function unless the work succeeded
  int32_t quality;
  int status;
};

__attribute__((noinline)) void DecompressBody(DecompressJob* j) {
  jpeg_decompress_struct* d = &j->dinfo;
  const JpegDataTarget source{nullptr, &j->tile->data};
  JPG_SetSource(d, &source);
  // With the image required, a header that is not complete ends in the
  // error exit; anything else here is not a usable header either.
  if (jpeg_read_header(d, TRUE) != JPEG_HEADER_OK) {
    j->status = kErrBadHandle;
    return;
  }
  int pixelType = 0;
  switch (d->out_color_space) {
    case JCS_RGB: pixelType = kPixelTypeARGB32; break;
    case JCS_GRAYSCALE: pixelType = kPixelTypeGray; break;
    default: j->status = kErrUnsupportedCoding; return;
  }
  if (int64_t{d->image_width} * d->image_height > FLT_PixelBudget()) {
    j->status = kErrMemory;  // refused before anything is allocated
    return;
  }
  jpeg_start_decompress(d);
  j->quality = d->quant_tbl_ptrs[0] ? JPG_EstimateQuality(d->quant_tbl_ptrs[0]->quantval) : 100;
  if (PM_NewPixMap(&j->pixmap, pixelType,
                   Rect{0, 0, int32_t(d->output_height), int32_t(d->output_width)}, nullptr) != kNoErr) {
    j->pixmap = nullptr;
    j->status = kErrMemory;
    return;  // the outer function destroys the decompressor
  }
  const int32_t rowBytes = PM_GetRowBytes(j->pixmap);
  uint8_t* bits = PM_GetPixMapBits(j->pixmap);
  JSAMPARRAY line = (*d->mem->alloc_sarray)(j_common_ptr(d), JPOOL_IMAGE,
                                            d->output_width * d->output_components, 1);
  while (d->output_scanline < d->output_height) {
    const JDIMENSION y = d->output_scanline;
    if (jpeg_read_scanlines(d, line, 1) != 1) break;  // memory never suspends; no endless loop
    uint8_t* out = bits + size_t(y) * size_t(rowBytes);
    const JSAMPLE* in = line[0];
    if (pixelType == kPixelTypeGray) {
      for (JDIMENSION x = 0; x < d->output_width; ++x) out[x] = uint8_t(255 - in[x]);
    } else {
      for (JDIMENSION x = 0; x < d->output_width; ++x, in += 3, out += 4) {
        out[0] = 0;
        out[1] = in[0];
        out[2] = in[1];
        out[3] = in[2];
      }
    }
  }
  jpeg_finish_decompress(d);
  j->status = kNoErr;
}

}  // namespace

int CompressJpegTile(CgmJpegTileRecord* tile, PixMap pm, int32_t width, int32_t height) {
  if (!tile || !pm || !PM_GetPixMapBits(pm)) return kErrBadHandle;
  Rect b{};
  if (PM_GetBounds(pm, &b) != kNoErr || width <= 0 || height <= 0 ||
      width > b.right - b.left || height > b.bottom - b.top)
    return kErrBadHandle;  // rows are read from the map: never past its edges
  PixMap converted = nullptr;
  if (PM_GetPixelType(pm) != kPixelTypeRGB24) {
    const int s = PM_DuplicatePixMap(kPixelTypeRGB24, &converted, pm);
    if (s != kNoErr) return s == kErrMemory ? kErrMemory : kErrBadHandle;
    pm = converted;
  }
  auto* j = static_cast<CompressJob*>(std::calloc(1, sizeof(CompressJob)));
  if (!j) {
    if (converted) PM_DisposePixMap(&converted);
    return kErrMemory;
  }
  j->tile = tile;
  j->pixmap = pm;
  j->width = width;
  j->height = height;
  tile->data.length = 0;
  tile->data.offset = 0;
  j->cinfo.err = JPG_InitErrors(&j->err);
  if (setjmp(j->err.jump) == 0) {
    jpeg_create_compress(&j->cinfo);
    CompressBody(j);
  } else {
    j->status = kErrBadHandle;
  }
  jpeg_destroy_compress(&j->cinfo);
  const int status = j->status;
  std::free(j);
  if (converted) PM_DisposePixMap(&converted);
  if (status != kNoErr) tile->data.length = 0;  // no half-written tile
  return status;
}

int DecompressJpegTile(PixMap* out, CgmJpegTileRecord* tile) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (!tile || !tile->data.data || tile->data.length <= 0) return kErrBadHandle;
  auto* j = static_cast<DecompressJob*>(std::calloc(1, sizeof(DecompressJob)));
  if (!j) return kErrMemory;
  j->tile = tile;
  tile->data.offset = 0;
  j->dinfo.err = JPG_InitErrors(&j->err);
  if (setjmp(j->err.jump) == 0) {
    jpeg_create_decompress(&j->dinfo);
    DecompressBody(j);
  } else {
    j->status = kErrBadHandle;
  }
  jpeg_destroy_decompress(&j->dinfo);
  const int status = j->status;
  if (status == kNoErr) {
    *out = j->pixmap;
    tile->quality = j->quality;
  } else if (j->pixmap) {
    PM_DisposePixMap(&j->pixmap);
  }
  std::free(j);
  return status;
}
