// jpegfilter.cpp: decoding, encoding, the quality estimate, import and
// export. The setjmp of each library call sits in a small outer function;
// the work runs in a separate function on a record the outer one owns, so
// what it allocated (the pixel map) is still reachable after a jump.
#include "engine/filter/jpeg/jpegfilter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/document/import/importlimits.h"
#include "engine/render/export/exportpictures.h"
#include "engine/filter/jpeg/jpeginternal.h"

namespace {

// The luminance table of the JPEG standard's example tables, natural order.
constexpr uint16_t kStdLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

int32_t TableError(const uint16_t table[64], int quality) {
  const int scale = quality <= 0 ? 5000 : quality >= 50 ? 200 - 2 * quality : 5000 / quality;
  int32_t sum = 0;
  for (int i = 0; i < 64; ++i) {
    int32_t v = (int32_t(kStdLuminance[i]) * scale + 50) / 100;
    v = v < 1 ? 1 : v > 255 ? 255 : v;
    sum += int32_t(table[i]) - v;
  }
  return sum < 0 ? -sum : sum;
}

// Image data that ends before the image does. The source then hands the
// library an end-of-image marker and the library makes up the rest of the
// picture (flat grey where detail is missing). That is kept only when most
// of the image arrived: at least half of its rows of blocks had been taken
// in when the data ran out, in the scan that was cut; a progressive image
// counts as arrived once the cut falls after its first scan, which already
// gives the whole picture at a coarser grain. Anything less is an error
// (kErrEndOfData), found as early as possible so that little is allocated
// or decoded for it.
bool CutTooEarly(jpeg_decompress_struct* d) {
  const JpegSourceCut cut = JPG_SourceCut(d);
  if (!cut.cut) return false;
  if (d->progressive_mode && cut.scan > 1) return false;
  return uint64_t{cut.row} * 2 < d->total_iMCU_rows;
}

// Before any pixel is allocated: with Huffman codes every 8 x 8 block of
// the first component costs at least one bit in the first scan that covers
// it, so data shorter than half of those bits cannot hold half the image.
// (Arithmetic coding has no such floor; its cut is found while decoding.)
bool DataTooShort(jpeg_decompress_struct* d) {
  if (d->arith_code || d->num_components < 1) return false;
  const int64_t left = JPG_SourceBytesLeft(d);
  if (left < 0) return false;
  const jpeg_component_info& c = d->comp_info[0];
  const int64_t blocks = int64_t{c.width_in_blocks} * c.height_in_blocks;
  return left * 16 < blocks;
}

struct ReadJob {
  JpegErrorManager err;
  jpeg_decompress_struct dinfo;
  JpegDataTarget source;
  PixMap pixmap;
  JpegImage image;
  int status;
};

__attribute__((noinline)) void ReadBody(ReadJob* j) {
  jpeg_decompress_struct* d = &j->dinfo;
  JPG_SetSource(d, &j->source);
  if (jpeg_read_header(d, TRUE) != JPEG_HEADER_OK) {
    j->status = kErrOpenAccess;
    return;
  }
  if (int64_t{d->image_width} * d->image_height > FLT_PixelBudget()) {
    j->status = kErrMemory;  // refused before anything is allocated
    return;
  }
  if (DataTooShort(d)) {
    j->status = kErrEndOfData;
    return;
  }
  int pixelType = 0;
  switch (d->out_color_space) {
    case JCS_GRAYSCALE: pixelType = kPixelTypeGray; break;
    case JCS_RGB: case JCS_YCbCr: d->out_color_space = JCS_RGB; pixelType = kPixelTypeARGB32; break;
    case JCS_CMYK: case JCS_YCCK: d->out_color_space = JCS_CMYK; pixelType = kPixelTypeARGB32; break;
    default: j->status = kErrUnsupportedCoding; return;
  }
  jpeg_start_decompress(d);
  // A progressive image was read whole by now; its cut is known.
  if (CutTooEarly(d)) {
    j->status = kErrEndOfData;
    return;
  }
  // The pixels count against the import's budget before they are made.
  j->status = IMP_ChargePixels(int64_t{d->output_width} * d->output_height);
  if (j->status != kNoErr) return;
  if (d->quant_tbl_ptrs[0]) j->image.quality = JPG_EstimateQuality(d->quant_tbl_ptrs[0]->quantval);
  else j->image.quality = 100;
  // Resolution from the JFIF density.
  j->image.hRes = j->image.vRes = 72;
  if (d->X_density && d->Y_density) {
    if (d->density_unit == 1) {
      j->image.hRes = d->X_density;
      j->image.vRes = d->Y_density;
    } else if (d->density_unit == 2) {
      j->image.hRes = d->X_density * 2.54;
      j->image.vRes = d->Y_density * 2.54;
    }
  }
  j->status = PM_NewPixMap(&j->pixmap, pixelType,
                           Rect{0, 0, int32_t(d->output_height), int32_t(d->output_width)}, nullptr);
  if (j->status != 0) {
    j->status = kErrMemory;
    return;
  }
  const PixMapRecord* r = PM_Record(j->pixmap);
  JSAMPARRAY line = (*d->mem->alloc_sarray)(j_common_ptr(d), JPOOL_IMAGE,
                                            d->output_width * d->output_components, 1);
  uint8_t* bits = PM_GetPixMapBits(j->pixmap);
  const int comps = d->output_components;
  while (d->output_scanline < d->output_height) {
    const JDIMENSION y = d->output_scanline;
    if (jpeg_read_scanlines(d, line, 1) != 1) break;
    if (CutTooEarly(d)) {
      j->status = kErrEndOfData;
      return;
    }
    if (int status = IMP_Progress(y + 1, d->output_height)) {
      j->status = status;
      return;
    }
    uint8_t* out = bits + size_t(y) * r->rowBytes;
    const JSAMPLE* in = line[0];
    for (JDIMENSION x = 0; x < d->output_width; ++x, in += comps) {
      if (pixelType == kPixelTypeGray) {
        out[x] = uint8_t(255 - in[0]);
      } else if (comps == 3) {
        uint8_t* p = out + x * 4;
        p[0] = 0;
        p[1] = in[0];
        p[2] = in[1];
        p[3] = in[2];
      } else {
        // Inverted CMYK: c = (255 - C) / 255 ..., then 255 x (1 - min(1, c + k)).
        const double k = (255 - in[3]) / 255.0;
        uint8_t* p = out + x * 4;
        p[0] = 0;
        for (int c = 0; c < 3; ++c) {
          const double v = (255 - in[c]) / 255.0 + k;
          p[1 + c] = uint8_t(std::lround(255 * (1 - (v > 1 ? 1 : v))));
        }
      }
    }
  }
  jpeg_finish_decompress(d);
  j->status = kNoErr;
}

struct WriteJob {
  JpegErrorManager err;
  jpeg_compress_struct cinfo;
  JpegDataTarget target;
  PixMap pixmap;
  double resolution;
  float quality;
  uint8_t* row;  // malloc'ed: survives the jump, freed by the caller
  int status;
};

__attribute__((noinline)) void WriteBody(WriteJob* j) {
  jpeg_compress_struct* c = &j->cinfo;
  const PixMapRecord* r = PM_Record(j->pixmap);
  JPG_SetDestination(c, &j->target);
  const bool grey = r->pixelType == kPixelTypeGray;
  c->image_width = JDIMENSION(r->bounds.right - r->bounds.left);
  c->image_height = JDIMENSION(r->bounds.bottom - r->bounds.top);
  c->input_components = grey ? 1 : 3;
  c->in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(c);
  c->density_unit = 1;
  const int32_t dpi = FLT_Round(j->resolution);
  c->X_density = c->Y_density = UINT16(dpi < 1 ? 1 : dpi > 65535 ? 65535 : dpi);
  int q = int(j->quality);
  jpeg_set_quality(c, q < 1 ? 1 : q > 100 ? 100 : q, TRUE);
  jpeg_start_compress(c, TRUE);
  j->row = static_cast<uint8_t*>(std::malloc(size_t(c->image_width) * 3 + 4));
  if (!j->row) {
    j->status = kErrMemory;
    jpeg_abort_compress(c);
    return;
  }
  const uint8_t* bits = PM_GetPixMapBits(j->pixmap);
  while (c->next_scanline < c->image_height) {
    const uint8_t* in = bits + size_t(c->next_scanline) * r->rowBytes;
    const int step = r->pixelSize / 8;
    for (JDIMENSION x = 0; x < c->image_width; ++x) {
      if (grey) {
        j->row[x] = uint8_t(255 - in[x]);
      } else {
        const uint8_t* p = in + x * step + (step == 4 ? 1 : 0);
        j->row[x * 3] = p[0];
        j->row[x * 3 + 1] = p[1];
        j->row[x * 3 + 2] = p[2];
      }
    }
    JSAMPROW rows[1] = {j->row};
    jpeg_write_scanlines(c, rows, 1);
  }
  jpeg_finish_compress(c);
  j->status = kNoErr;
}

struct TestJob {
  JpegErrorManager err;
  jpeg_decompress_struct dinfo;
  JpegDataTarget source;
  int result;
};

__attribute__((noinline)) void TestBody(TestJob* j) {
  JPG_SetSource(&j->dinfo, &j->source);
  j->result = jpeg_read_header(&j->dinfo, FALSE) == JPEG_HEADER_OK ? 1 : 0;
}

JpegExportSettings gSettings = [] {
  JpegExportSettings s;
  JPG_DefaultExportSettings(&s);
  return s;
}();

bool Rewind(FileRecord* file) { return file->stream && std::fseek(file->stream, 0, SEEK_SET) == 0; }

}  // namespace

void JPG_DefaultExportSettings(JpegExportSettings* out) {
  std::memset(out, 0, sizeof *out);
  out->name[0] = u'j';
  out->name[1] = u'p';
  out->name[2] = u'g';
  out->resolution = 200;
  out->areaKind = 2;
  out->colorKind = 2;
  out->quality = 100;
}

JpegExportSettings* JPG_ExportSettings() { return &gSettings; }

int JPG_EstimateQuality(const uint16_t table[64]) {
  double sum = 0;
  int count = 0;
  for (int i = 0; i < 64; ++i) {
    const int v = table[i];
    if (v < 1 || v > 254) continue;
    sum += (100.0 * v - 50) / kStdLuminance[i];
    ++count;
  }
  if (count > 1) sum /= count;
  int q = int(sum > 100 ? 5000 / sum : 100 - sum / 2);
  if (q < 1) q = 1;
  if (q < 100 && TableError(table, q) >= TableError(table, q + 1)) ++q;
  return q > 100 ? 100 : q;
}

int JPG_IsJpegFile(FileRecord* file, int* type) {
  if (!Rewind(file)) return 0;
  TestJob* j = static_cast<TestJob*>(std::calloc(1, sizeof(TestJob)));
  if (!j) return 0;
  j->source.file = file;
  j->dinfo.err = JPG_InitErrors(&j->err);
  if (setjmp(j->err.jump) == 0) {
    jpeg_create_decompress(&j->dinfo);
    TestBody(j);
  } else {
    j->result = 0;
  }
  jpeg_destroy_decompress(&j->dinfo);
  const int result = j->result;
  std::free(j);
  if (result && type) *type = kFileTypeJpeg;
  return result;
}

int JPG_ReadPixmap(const JpegDataTarget* source, JpegImage* out) {
  *out = JpegImage{nullptr, 72, 72, 100};
  if (source->file && !Rewind(source->file)) return kErrBadPosition;
  if (source->memory) source->memory->offset = 0;
  ReadJob* j = static_cast<ReadJob*>(std::calloc(1, sizeof(ReadJob)));
  if (!j) return kErrMemory;
  j->source = *source;
  j->dinfo.err = JPG_InitErrors(&j->err);
  j->status = kErrBadHandle;
  if (setjmp(j->err.jump) == 0) {
    jpeg_create_decompress(&j->dinfo);
    ReadBody(j);
  } else {
    j->status = kErrBadHandle;
  }
  jpeg_destroy_decompress(&j->dinfo);
  const int status = j->status;
  if (status == kNoErr) {
    *out = j->image;
    out->pixmap = j->pixmap;
  } else if (j->pixmap) {
    PM_DisposePixMap(&j->pixmap);
  }
  std::free(j);
  return status;
}

int JPG_WritePixmap(PixMap pm, double resolution, float quality, const JpegDataTarget* target) {
  const PixMapRecord* r = PM_Record(pm);
  if (!r || !PM_GetPixMapBits(pm)) return kErrBadHandle;
  PixMap converted = nullptr;
  if (r->pixelType != kPixelTypeGray && r->pixelType != kPixelTypeRGB24 &&
      r->pixelType != kPixelTypeARGB32) {
    if (PM_DuplicatePixMap(kPixelTypeRGB24, &converted, pm) != 0) return kErrBadHandle;
    pm = converted;
  }
  WriteJob* j = static_cast<WriteJob*>(std::calloc(1, sizeof(WriteJob)));
  if (!j) {
    if (converted) PM_DisposePixMap(&converted);
    return kErrMemory;
  }
  j->target = *target;
  j->pixmap = pm;
  j->resolution = resolution;
  j->quality = quality;
  j->cinfo.err = JPG_InitErrors(&j->err);
  if (setjmp(j->err.jump) == 0) {
    jpeg_create_compress(&j->cinfo);
    WriteBody(j);
  } else {
    j->status = kErrBadHandle;
  }
  jpeg_destroy_compress(&j->cinfo);
  const int status = j->status;
  std::free(j->row);
  std::free(j);
  if (converted) PM_DisposePixMap(&converted);
  return status;
}

int JPG_ReadIntoRaster(FileRecord* file, GrObjectHandle raster) {
  if (OBJ_Type(raster) != GROBJ_RASTER) return kErrBadHandle;
  JpegDataTarget src{file, nullptr};
  JpegImage image{};
  const int status = JPG_ReadPixmap(&src, &image);
  if (status != 0) return status;
  auto* r = OBJ_Rec<GrRasterObject>(raster);
  PixMap old = r->pixmap;
  r->pixmap = image.pixmap;
  r->quality = image.quality;
  if (old) PM_DisposePixMap(&old);
  return kNoErr;
}

namespace {

int DecodeOpenFile(FileRecord* file, PixMap* out, double* hRes, double* vRes, int32_t* quality) {
  JpegDataTarget src{file, nullptr};
  JpegImage image{};
  const int status = JPG_ReadPixmap(&src, &image);
  *out = image.pixmap;
  *hRes = image.hRes;
  *vRes = image.vRes;
  *quality = image.quality;
  return status;
}

}  // namespace

int JPG_ImportFile(DocumentRecord* doc, FileRecord* file) {
  return FLT_ImportStreamedFile(doc, file, DecodeOpenFile, "JPEG");
}

int JPG_ExportDocument(DocumentRecord* doc, FileRecord* file, double scale) {
  const JpegExportSettings s = gSettings;
  int pixelType = 0;
  if (s.colorKind == 1) pixelType = kPixelTypeGray;
  else if (s.colorKind == 2) pixelType = kPixelTypeRGB24;
  else return kErrBadHandle;
  ExportImage image;
  image.resolution = s.resolution;
  image.pixelType = int16_t(pixelType);
  image.bitDepth = int16_t(PM_PixelSizeOfType(pixelType));
  int status = EXP_RenderDrawingImage(doc, &image, s.areaKind, s.margin, scale);
  if (status != 0) return status;
  if (!image.pixmap) return kErrExportImageSize;
  JpegDataTarget target{file, nullptr};
  status = JPG_WritePixmap(image.pixmap, image.resolution * scale, s.quality, &target);
  PM_DisposePixMap(&image.pixmap);
  return status;
}
