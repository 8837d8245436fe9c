// epspreview.cpp: the TIFF preview of an EPS file and the 30-byte binary
// header in front of the PostScript that tells a reader where each part is.
//
// Programs that cannot interpret PostScript show the preview in its place,
// so it is the drawing rendered at 72 dpi, one pixel a point, the size of the
// bounding box: an 8-bit palette image, PackBits-compressed, little-endian,
// whose offsets count from its own first byte so that the section can be
// cut out and read as a TIFF file of its own.
#include <cstring>

#include "engine/render/export/exportpictures.h"
#include "engine/filter/eps/epsinternal.h"
#include "engine/filter/tiff/tiffwrite.h"
#include "qor_common/files/osfile.h"

namespace {

constexpr double kPointsPerMm = 2.8346457;  // 72 / 25.4
constexpr double kPreviewDpi = 72;

void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool EPS_PreviewFits(double minX, double minY, double maxX, double maxY) {
  // The preview is rendered one pixel a point over the page bounds, so its
  // device rectangle is those bounds; the renderer takes no more than
  // kEpsMaxPreviewPixels either way.
  const double w = maxX - minX, h = maxY - minY;
  return w >= 1 && h >= 1 && maxX <= kEpsMaxPreviewPixels && maxY <= kEpsMaxPreviewPixels &&
         minX >= -kEpsMaxPreviewPixels && minY >= -kEpsMaxPreviewPixels;
}

int AI_WriteDosHeaderPlace(EpsContext* c) {
  const uint8_t zero[kEpsDosHeaderSize] = {};
  return OS_WriteBytes(c->d->outputFile, zero, kEpsDosHeaderSize);
}

void EPS_FormatDosHeader(uint8_t out[kEpsDosHeaderSize], uint32_t psLength, uint32_t tiffStart,
                         uint32_t tiffLength) {
  std::memset(out, 0, kEpsDosHeaderSize);
  out[0] = 0xC5, out[1] = 0xD0, out[2] = 0xD3, out[3] = 0xC6;
  PutU32(out + 4, kEpsDosHeaderSize);
  PutU32(out + 8, psLength);
  // 12..19: no Windows metafile preview.
  PutU32(out + 20, tiffStart);
  PutU32(out + 24, tiffLength);
  out[28] = out[29] = 0xFF;  // no checksum
}

int AI_WriteTiffPreview(EpsContext* c) {
  OutputDriverRecord* d = c->d;
  FileRecord* file = d->outputFile;
  DocumentRecord* doc = d->document ? DOC_Record(d->document) : nullptr;
  if (!file || !doc) return kErrBadHandle;
  int32_t psEnd = 0;
  int status = OS_GetFilePos(file, &psEnd);
  if (status != kNoErr) return status;

  // The export scale in millimetres (the driver's scale is in points).
  ExportImage image;
  image.resolution = kPreviewDpi;
  image.bitDepth = 8;
  image.pixelType = 24;
  status = EXP_RenderDrawingImage(doc, &image, kExportAreaDrawing, 0, d->scale / kPointsPerMm);
  if (status != kNoErr || !image.pixmap) {
    PM_DisposePixMap(&image.pixmap);
    return status != kNoErr ? status : kErrExportImageSize;
  }
  TiffWriteRequest request{};
  request.pixmap = image.pixmap;
  request.resolution = kPreviewDpi;
  request.bitsPerPixel = 8;
  request.pixelType = 24;
  request.compression = kTiffWritePackBits;
  request.byteOrder = int16_t('I' << 8 | 'I');
  request.startPosition = psEnd;
  request.offsetMode = kTiffOffsetsFromStart;
  status = TIFF_WriteImage(&request, file);
  PM_DisposePixMap(&image.pixmap);
  // A failed preview leaves the header's place zero: the file is not
  // mistaken for a complete one, and the export reports the failure.
  if (status != kNoErr) return status;
  const int32_t end = request.startPosition;

  uint8_t header[kEpsDosHeaderSize];
  EPS_FormatDosHeader(header, uint32_t(psEnd - kEpsDosHeaderSize), uint32_t(psEnd), uint32_t(end - psEnd));
  if ((status = OS_FlushFileBuffer(file)) != kNoErr) return status;
  if ((status = OS_WriteBytesAt(file, header, kEpsDosHeaderSize, 0)) != kNoErr) return status;
  if ((status = OS_FlushFileBuffer(file)) != kNoErr) return status;
  return OS_SetFilePos(file, end, kFilePosFromStart);
}
