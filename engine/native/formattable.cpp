// formattable.cpp: the rows of the formats (formattable.h) and the wrappers
// that give every reader, test and writer the row's signature.
#include "engine/native/formattable.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "base/qorassert.h"
#include "engine/cgm/cgmreader.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/layers.h"
#include "engine/links/views/viewports.h"
#include "engine/native/fileformat.h"
#include "engine/native/nativeread.h"
#include "engine/native/opendispatch.h"
#include "engine/render/export/outputdriver.h"
#include "engine/filter/bmp/bmpfilter.h"
#include "engine/filter/cals/calsfilter.h"
#include "engine/filter/hn/hnviewi.h"
#include "engine/filter/jpeg/jpegfilter.h"
#include "engine/filter/pcx/pcxfilter.h"
#include "engine/filter/png/pngfilter.h"
#include "engine/filter/svg/svgreader.h"
#include "engine/filter/tiff/tiffread.h"

namespace {

// ---- tests ----

// A yes-or-no test of one format.
template <bool (*kTest)(FileRecord*), int16_t kCode>
int DetectByTest(FileRecord* file, int16_t* code) {
  if (kTest(file)) *code = kCode;
  return kNoErr;
}

// The native header names the version band and the magic.
int DetectNative(FileRecord* file, int16_t* code) {
  const int status = DetectNativeFormat(code, file);
  return status == kNoErr ? kNoErr : (*code = kFormatUnknown, status);
}

// ---- readers ----

int ReadNative(WindowRef window, DocumentRecord*, FileRecord* file, int32_t) {
  return OpenNativeFile(file, window, true);
}

int ReadCompressedNative(WindowRef window, DocumentRecord*, FileRecord* file, int32_t) {
  return OpenCompressedNativeFile(window, file);
}

int ReadCgm(WindowRef window, DocumentRecord* doc, FileRecord* file, int32_t) {
  bool truncated = false;
  const int status = ImportCgmFile(window, file->path, nullptr, &truncated);
  if (status != kNoErr || !truncated) return status;
  // A metafile cut short keeps what it held before the cut; one cut before
  // anything was drawn is no drawing: the open fails, and says where the
  // file ends (the import noted it), rather than showing an empty window.
  FloatBounds3D box{kEmptyBoundsMin, kEmptyBoundsMin, -kEmptyBoundsMin, -kEmptyBoundsMin,
                    -kEmptyBoundsMin, kEmptyBoundsMin};
  // The import reads into the window's document; it replaces no record.
  QOR_ASSERT(doc == GetDocumentRecord(window));
  GetObjectTreeBounds(&box, DOC_FirstObject(doc), kLayerFilterVisible);
  return box.maxX >= box.minX && box.maxY >= box.minY ? kNoErr : kErrEndOfData;
}

int ReadSvg(WindowRef, DocumentRecord* doc, FileRecord* file, int32_t) {
  if (!doc) return kErrBadHandle;
  const int status = SVG_ImportFile(doc, file);
  doc->imported = 1;
  return status;
}

// The raster readers take the document and the open file, each in the
// order of its own interface.
using RasterImport = int (*)(DocumentRecord* doc, FileRecord* file, int32_t pictureNumber);
int PngInto(DocumentRecord* doc, FileRecord* file, int32_t) { return PNG_ImportFile(file, doc); }
int JpegInto(DocumentRecord* doc, FileRecord* file, int32_t) { return JPG_ImportFile(file, doc); }
int BmpInto(DocumentRecord* doc, FileRecord* file, int32_t) { return BMP_ImportFile(doc, file); }
int PcxInto(DocumentRecord* doc, FileRecord* file, int32_t) { return PCX_ImportFile(doc, file); }
int CalsInto(DocumentRecord* doc, FileRecord* file, int32_t) { return CALS_ImportFile(file, doc); }
int TiffInto(DocumentRecord* doc, FileRecord* file, int32_t pictureNumber) {
  return TIFF_ImportFile(file, doc, pictureNumber);
}

// A raster reader runs on the open file; the document counts as imported
// once it holds the picture.
template <RasterImport kImport>
int ReadRaster(WindowRef, DocumentRecord* doc, FileRecord* file, int32_t pictureNumber) {
  if (!doc) return kErrBadHandle;
  int status = OS_OpenFile(file, kFileOpenRead, false);
  if (status != kNoErr) return status;
  status = kImport(doc, file, pictureNumber);
  OS_CloseFile(file);
  if (status == kNoErr) doc->imported = 1;
  return status;
}

// A TIFF of several images (a scanned document of pages) opens as pages:
// each image on a layer of its own, "Page n", all at the same place (the
// middle of the page area), and a view port "Page n" over it that shows
// its layer alone. The first page shows at the start. Printing every page
// and the control's print menu go through those view ports; a page is
// shown by its view port. A file of one image, or one image asked for by
// number, opens as a single picture as before.
std::u16string Utf16Number(int32_t n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

int ReadTiffPages(DocumentRecord* doc, FileRecord* file, int32_t pages) {
  std::vector<GrObjectHandle> layers;
  for (int32_t n = 1; n <= pages; ++n) {
    const std::u16string name = u"Page " + Utf16Number(n);
    GrObjectHandle layer = NewLayer(doc, name.c_str());
    if (!layer) return kErrMemory;
    layers.push_back(layer);
    SetActiveLayer(doc, layer);
    if (int status = TIFF_ImportFile(file, doc, n); status != kNoErr) return status;
    UpdateGroupBounds(layer);
  }
  for (size_t i = 0; i < layers.size(); ++i) {
    ViewPortHeader h{};
    const std::u16string name = u"Page " + Utf16Number(int32_t(i + 1));
    std::copy(name.begin(), name.end(), h.keyName);
    GetObjectBounds(&h.rect, OBJ_FirstChild(layers[i]));
    std::vector<ViewPortLayer> entries(layers.size());
    for (size_t k = 0; k < layers.size(); ++k) {
      const std::u16string layerName = u"Page " + Utf16Number(int32_t(k + 1));
      std::copy(layerName.begin(), layerName.end(), entries[k].name);
      entries[k].flags = kViewLayerPrintable | kViewLayerExportable;
      if (k == i) entries[k].flags |= kViewLayerVisible | kViewLayerActive;
    }
    h.layerCount = uint32_t(entries.size());
    if (int status = LK_AddViewPort(doc, &h, entries.data()); status != kNoErr) return status;
  }
  for (size_t k = 1; k < layers.size(); ++k) ShowLayer(0, doc, layers[k]);
  SetActiveLayer(doc, layers.front());
  return kNoErr;
}

int ReadTiff(WindowRef window, DocumentRecord* doc, FileRecord* file, int32_t pictureNumber) {
  if (!doc) return kErrBadHandle;
  int32_t pages = 0;
  if (pictureNumber != 0 || TIFF_CountImages(file, &pages) != kNoErr || pages < 2)
    return ReadRaster<TiffInto>(window, doc, file, pictureNumber);
  int status = OS_OpenFile(file, kFileOpenRead, false);
  if (status != kNoErr) return status;
  status = ReadTiffPages(doc, file, pages);
  OS_CloseFile(file);
  if (status == kNoErr) doc->imported = 1;
  return status;
}

// A package's 2D drawing, placed in place of its model: detected and opened
// as any other file.
int Open2DViewable(WindowRef window, FileRecord* file) {
  int16_t code = kFormatUnknown;
  const int status = GetFileFormatFromFile(file, &code);
  if (status != kNoErr) return status;
  if (code == kFormat3DViewing) return kErrBadFile;  // a viewable is 2D
  return OpenOneFile(window, file, code, 0);
}

int Read3DViewing(WindowRef window, DocumentRecord*, FileRecord* file, int32_t) {
  return OpenHNFile(window, file, Open2DViewable);
}

// ---- writers ----

// An illustration is written at the drawing's own size.
int WriteEps(WindowRef docWindow, DocumentRecord*, FileRecord* file, FileRecord* named, double) {
  return ExportDocument(file, named, docWindow, kDriverEps, 1.0);
}

int WriteCgm(WindowRef docWindow, DocumentRecord*, FileRecord* file, FileRecord* named, double scale) {
  return ExportDocument(file, named, docWindow, kDriverCgm, scale);
}

int WriteJpeg(WindowRef, DocumentRecord* doc, FileRecord* file, FileRecord*, double scale) {
  return doc ? JPG_ExportDocument(doc, file, scale) : kErrBadHandle;
}

int WritePng(WindowRef, DocumentRecord* doc, FileRecord* file, FileRecord*, double scale) {
  return doc ? PNG_ExportDocument(doc, file, scale) : kErrBadHandle;
}

// ---- the rows ----

constexpr uint32_t kStartUp = kFormatAtStartUp;

// In the order of detection. The native test comes first and is the only
// one that runs whole (it reads the header); CGM follows, both run while
// the engine starts up. The 3D test looks at the name only. PCX and BMP
// headers are weak evidence and come after every stronger signature.
// gzip-compressed CGM is tried after all of these, on the closed file
// (GetFileFormatFromFile).
constexpr FileFormatRow kRows[] = {
    {kFormatNative2594, "QORF 2594", "qor", kStartUp, DetectNative, ReadNative, nullptr},
    {kFormatNative2565, "QORF 2565", "qor", 0, nullptr, ReadNative, nullptr},
    {kFormatNative1793, "QORF 1793", "qor", 0, nullptr, ReadNative, nullptr},
    {kFormatNative1792, "QORF 1792", "qor", 0, nullptr, ReadNative, nullptr},
    {kFormatNative1536, "native 1536", "qor", 0, nullptr, ReadNative, nullptr},
    {kFormatNative1280, "native 1280", "qor", 0, nullptr, ReadNative, nullptr},
    {kFormatNative1024, "native 1024", "qor", 0, nullptr, ReadNative, nullptr},
    {kFormatNative768, "native 768", "qor", 0, nullptr, ReadNative, nullptr},
    {kFormatNativeTagged, "native tagged", "qor", 0, nullptr, ReadNative, nullptr},
    {kFormatCompressed2594, "QORZ 2594", "qor", 0, nullptr, ReadCompressedNative, nullptr},
    {kFormatCompressed2565, "QORZ 2565", "qor", 0, nullptr, ReadCompressedNative, nullptr},
    {kFormatCompressed1793, "QORZ 1793", "qor", 0, nullptr, ReadCompressedNative, nullptr},
    {kFormatCompressed1792, "QORZ 1792", "qor", 0, nullptr, ReadCompressedNative, nullptr},
    {kFormatCgm, "CGM", "cgm", kStartUp, DetectByTest<DetectCgmFile, kFormatCgm>, ReadCgm,
     WriteCgm},
    {kFormat3DViewing, "3D", "ol ed edz hns hnz", 0,
     DetectByTest<DetectHNFile, kFormat3DViewing>, Read3DViewing, nullptr},
    {kFormatSvg, "SVG", "svg", 0, DetectByTest<DetectSvgFile, kFormatSvg>, ReadSvg, nullptr},
    {kFormatTiff, "TIFF", "tif tiff", 0, DetectByTest<DetectTiffFile, kFormatTiff>,
     ReadTiff, nullptr},
    {kFormatJpeg, "JPEG", "jpg jpeg", kFormatPicture, DetectByTest<DetectJpegFile, kFormatJpeg>,
     ReadRaster<JpegInto>, WriteJpeg},
    {kFormatPng, "PNG", "png", kFormatPicture, DetectByTest<DetectPngFile, kFormatPng>,
     ReadRaster<PngInto>, WritePng},
    {kFormatPcx, "PCX", "pcx", 0, DetectByTest<DetectPcxFile, kFormatPcx>, ReadRaster<PcxInto>,
     nullptr},
    {kFormatBmp, "BMP", "bmp", 0, DetectByTest<DetectBmpFile, kFormatBmp>, ReadRaster<BmpInto>,
     nullptr},
    {kFormatCals, "CALS", "cal", 0, DetectByTest<DetectCalsFile, kFormatCals>,
     ReadRaster<CalsInto>, nullptr},
    {kFormatEps, "EPS", "eps", 0, nullptr, nullptr, WriteEps},
};

// Whether the space-separated list holds the extension (ASCII, any case).
bool ListHolds(const char* list, const char16_t* ext, size_t length) {
  for (const char* p = list; *p;) {
    while (*p == ' ') ++p;
    const char* end = p;
    while (*end && *end != ' ') ++end;
    bool same = size_t(end - p) == length && length > 0;
    for (size_t i = 0; same && i < length; ++i)
      same = ext[i] < 0x80 && std::tolower(static_cast<unsigned char>(ext[i])) == p[i];
    if (same) return true;
    p = end;
  }
  return false;
}

}  // namespace

std::span<const FileFormatRow> FMT_Rows() { return kRows; }

const FileFormatRow* FMT_Row(int16_t code) {
  for (const FileFormatRow& row : kRows)
    if (row.code == code) return &row;
  return nullptr;
}

const FileFormatRow* FMT_RowOfName(const char16_t* path) {
  if (!path) return nullptr;
  const char16_t* dot = nullptr;
  const char16_t* p = path;
  for (; *p; ++p) {
    if (*p == u'/' || *p == u'\\') dot = nullptr;
    else if (*p == u'.') dot = p;
  }
  if (!dot) return nullptr;
  for (const FileFormatRow& row : kRows)
    if (ListHolds(row.extensions, dot + 1, size_t(p - dot - 1))) return &row;
  return nullptr;
}
