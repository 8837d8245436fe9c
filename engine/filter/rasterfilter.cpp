// rasterfilter.cpp: memory data, the pixel budget and import raster objects.
#include "engine/filter/rasterfilter.h"

#include <cstring>
#include <new>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/import/importlog.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/strings/osformat.h"

// Carries a decoded picture from an open file into a document. Each of the two import paths opens
// a log scope, runs a decoder passed in as a function pointer, and hands the resulting pixel map
// to FLT_AddRasterObject, which takes ownership of it even when it fails. One path loads the bytes
// first and charges them to the import's budget; the other lets the decoder read the stream. The
// append and take functions share a FilterMemory whose length, not its Handle's size, marks the
// end of the data.
int FLT_MemoryAppend(FilterMemory* mem, const void* bytes, int32_t count) {
  if (count <= 0) return kNoErr;
  // Widened before adding, so a length near 2^31 is refused instead of wrapping to a negative
  // size.
  if (int64_t{mem->length} + count > 0x7FFFFFFF) return kErrMemory;
  const int32_t need = mem->length + count;
  if (!mem->data) {
    if (SL_NewHandle(need, &mem->data, false) != 0) return kErrMemory;
  } else if (SL_GetHandleSize(mem->data) < need) {
    if (SL_SetHandleSizeOrCopy(&mem->data, need) != 0) return kErrMemory;
  }
  // The data pointer is fetched after the resize, because growing may have moved the block.
  std::memcpy(static_cast<uint8_t*>(SL_HandleData(mem->data)) + mem->length, bytes, count);
  mem->length = need;
  return kNoErr;
}

int32_t FLT_MemoryTake(FilterMemory* mem, void* out, int32_t want) {
  if (!mem->data || want <= 0) return 0;
  // With length 100 and offset 90, a request for 32 bytes yields 10, and the next call yields 0.
  int32_t have = mem->length - mem->offset;
  const int32_t size = SL_GetHandleSize(mem->data);
  if (mem->length > size) have = size - mem->offset;  // never past the Handle
  if (have <= 0) return 0;
  const int32_t n = want < have ? want : have;
  std::memcpy(out, static_cast<const uint8_t*>(SL_HandleData(mem->data)) + mem->offset, n);
  mem->offset += n;
  return n;
}

int64_t FLT_PixelBudget() { return PM_GetPixelBudget(); }

int FLT_ReadWholeFile(FileRecord* file, std::vector<uint8_t>* out) {
  out->clear();
  int32_t size = 0;
  int status = OS_GetFileSize(file, &size);
  if (status != kNoErr) return status;
  if (size < 0) return kErrEndOfData;
  // Charged before the buffer is made, so a file over the budget costs no allocation.
  if ((status = IMP_ChargeExpanded(size)) != kNoErr) return status;
  try {
    out->resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  if ((status = OS_SetFilePos(file, 0, kFilePosFromStart)) != kNoErr) return status;
  if (size > 0) status = OS_ReadBytes(file, out->data(), size);
  return status;
}

int FLT_ImportWholeFile(DocumentRecord* doc, FileRecord* file, FLT_DecodeProc decode, const char* format) {
  FLT_ImportLogScope log(file, format);
  std::vector<uint8_t> bytes;
  int status = FLT_ReadWholeFile(file, &bytes);
  if (status != kNoErr) return log.Finish(status);
  PixMap pm = nullptr;
  int type = 0;
  double h = 72, v = 72;
  status = decode(bytes.data(), int64_t(bytes.size()), &pm, &type, &h, &v);
  // The pixel map is not touched here: the decoder hands one over only with status 0.
  if (status != kNoErr) return log.Finish(status);
  return log.Finish(FLT_AddRasterObject(doc, pm, type, h, v, 100, nullptr));
}

int FLT_ImportStreamedFile(DocumentRecord* doc, FileRecord* file, FLT_StreamDecodeProc decode,
                           const char* format) {
  // Remembers who opened the file, so a stream the caller had open stays open on return.
  const bool opened = !file->stream;
  int status = opened ? OS_OpenFile(file, kFileOpenRead, false) : 0;
  if (status != 0) return status;
  int32_t size = 0;
  if ((status = OS_GetFileSize(file, &size)) != 0) {
    if (opened) OS_CloseFile(file);
    return status;
  }
  {
    // This block ends the log scope before the file is closed below. Failures to open or measure
    // the file returned earlier and leave no log.
    FLT_ImportLogScope log(file, format);
    PixMap pm = nullptr;
    double h = 72, v = 72;
    int32_t quality = 100;
    status = decode(file, &pm, &h, &v, &quality);
    if (status == 0) status = FLT_AddRasterObject(doc, pm, PM_GetPixelType(pm), h, v, quality, nullptr);
    log.Finish(status);
  }
  if (opened) OS_CloseFile(file);
  return status;
}

FLT_ImportLogScope::FLT_ImportLogScope(const FileRecord* file, const char* format) {
  // What an earlier reader refused is not this file's reason.
  OS_ClearUnsupported();
  OpenImportLog(file ? file->path : nullptr, format);
}

FLT_ImportLogScope::~FLT_ImportLogScope() { CloseImportLog(); }

int FLT_ImportLogScope::Finish(int status) {
  if (status == kNoErr) return status;
  // A refusal of something known is no damage.
  const bool damaged = OS_LastUnsupported().empty() &&
                       (status == kErrBadFile || status == kErrEndOfData || status == kFltNotThisFormat);
  const char* name = QOR_StatusName(status);
  char16_t text[160];
  // A recorded "unsupported" reason takes precedence over the bare status and also rules out the
  // damage message.
  if (!OS_LastUnsupported().empty())
    STR_FormatW(text, 160, u"Not supported: %hs (status %d)", OS_LastUnsupported().c_str(), status);
  else
    STR_FormatW(text, 160, u"Status %d%hs%hs", status, name ? " " : "", name ? name : "");
  LogImportMessage(0, text, damaged ? 26 : 7, 1, true);
  return status;
}

int FLT_CheckPixels(int64_t width, int64_t height) {
  // The sides are tested first, so the product is formed only for sides within the budget; 2^40 by
  // 2^40 would overflow 64 bits.
  if (width <= 0 || height <= 0 || width > FLT_PixelBudget() || height > FLT_PixelBudget() ||
      width * height > FLT_PixelBudget())
    return kErrMemory;
  return IMP_ChargePixels(width * height);
}

namespace {

GrObjectHandle TargetLayer(DocumentRecord* doc) {
  GrObjectHandle first = nullptr;
  // Objects in the chain that are not layers are passed over; the first layer is remembered in
  // case none is active.
  for (GrObjectHandle l = doc->objects.drawing; l; l = OBJ_Header(l)->next) {
    if (OBJ_Type(l) != GROBJ_LAYER) continue;
    if (!first) first = l;
    if (OBJ_Rec<GrLayerObject>(l)->active) return l;
  }
  return first;
}

}  // namespace

int FLT_AddRasterObject(DocumentRecord* doc, PixMap pixmap, int pixelType, double hRes,
                        double vRes, int32_t quality, GrObjectHandle* made) {
  if (made) *made = nullptr;
  GrObjectHandle layer = doc ? TargetLayer(doc) : nullptr;
  Rect pr{};
  if (!layer || PM_GetBounds(pixmap, &pr) != 0 || hRes <= 0 || vRes <= 0) {
    PM_DisposePixMap(&pixmap);
    return kErrMemory;
  }
  // Pixels to millimetres: 600 pixels at 300 per inch give 50.8. On a page 210 wide the left edge
  // then falls at 105 - 25.4 = 79.6.
  const double w = (pr.right - pr.left) * 25.4 / hRes;
  const double h = (pr.bottom - pr.top) * 25.4 / vRes;
  // Centred on the middle of the page.
  const double cx = doc->prefs.window.extentX / 2, cy = doc->prefs.window.extentY / 2;
  const FloatPoint3D at{float(cx - w / 2), float(cy - h / 2), 0};
  const FloatBounds box{0, 0, float(h), float(w)};
  GrObjectHandle obj = NewRasterObject(&at, &box, 0, 0, pixelType, hRes, vRes);
  if (!obj) {
    PM_DisposePixMap(&pixmap);
    return kErrMemory;
  }
  auto* r = OBJ_Rec<GrRasterObject>(obj);
  // From here the object owns the map, so it must no longer be disposed separately.
  r->pixmap = pixmap;
  r->quality = quality;
  RecomputeObjectBounds(obj);
  AddChildren(layer, obj, true);
  if (made) *made = obj;
  return kNoErr;
}

int SetPixmapTransparentColor(PixMap pm, ColorQuad color) {
  PixMapRecord* r = PM_Record(pm);
  if (!r || !r->data) return kErrRasterArg;
  if (r->pixelSize == 1 || r->pixelSize == 8) {
    if (!r->colorTable) return kErrRasterArg;
    // The loop goes on after a match, since a table may hold the same colour twice.
    for (int32_t i = 0; i < CT_GetCount(r->colorTable); ++i) {
      ColorQuad q{};
      if (CT_GetEntryColor(r->colorTable, i, &q) == kNoErr && CT_SameRGB(q, color)) {
        q.alpha = 255;
        CT_SetEntryColor(r->colorTable, i, q);
      }
    }
  } else if (r->pixelSize == 32) {
    const int32_t w = r->bounds.right - r->bounds.left, h = r->bounds.bottom - r->bounds.top;
    uint8_t* bits = PM_GetPixMapBits(pm);
    for (int32_t y = 0; y < h; ++y) {
      // Rows are stepped by rowBytes, which may exceed width x 4; the size_t product avoids 32-bit
      // overflow on large maps.
      uint8_t* px = bits + static_cast<size_t>(y) * r->rowBytes;
      // A pixel is four bytes in the order alpha, red, green, blue, and alpha 255 means fully
      // transparent.
      for (int32_t x = 0; x < w; ++x, px += 4)
        if (px[1] == color.red && px[2] == color.green && px[3] == color.blue) px[0] = 255;
    }
  } else {
    return kErrUnsupportedCoding;
  }
  return PM_SetTransparency(pm, kPMTransparencyPerPixel);
}
