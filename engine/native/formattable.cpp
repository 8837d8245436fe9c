// formattable.cpp: the rows of the formats (formattable.h), and the steps
// a reader or writer needs around its own module's entry (the file opened,
// the document marked imported).
#include "engine/native/formattable.h"

#include <cctype>

#include "engine/cgm/cgmreader.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/layers.h"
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
#include "engine/filter/tiff/tiffpages.h"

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

int ReadNative(DocumentRecord* doc, FileRecord* file, int32_t) { return OpenNativeFile(file, doc, true); }

int ReadCompressedNative(DocumentRecord* doc, FileRecord* file, int32_t) { return OpenCompressedNativeFile(doc, file); }

int ReadCgm(DocumentRecord* doc, FileRecord* file, int32_t) {
  bool truncated = false;
  const int status = ImportCgmFile(doc, file->path, nullptr, &truncated);
  if (status != kNoErr || !truncated) return status;
  // A metafile cut short keeps what it held before the cut; one cut before
  // anything was drawn is no drawing: the open fails, and says where the
  // file ends (the import noted it), rather than showing an empty window.
  FloatBounds3D box{kEmptyBoundsMin, kEmptyBoundsMin, -kEmptyBoundsMin, -kEmptyBoundsMin,
                    -kEmptyBoundsMin, kEmptyBoundsMin};
  GetObjectTreeBounds(&box, GetDocFirstObject(doc), kLayerFilterVisible);
  return box.maxX >= box.minX && box.maxY >= box.minY ? kNoErr : kErrEndOfData;
}

int ReadSvg(DocumentRecord* doc, FileRecord* file, int32_t) {
  if (!doc) return kErrBadHandle;
  const int status = SVG_ImportFile(doc, file);
  doc->imported = 1;
  return status;
}

// A raster reader runs on the open file; the document counts as imported
// once it holds the picture.
template <int (*kImport)(DocumentRecord* doc, FileRecord* file)>
int ReadRaster(DocumentRecord* doc, FileRecord* file, int32_t) {
  if (!doc) return kErrBadHandle;
  int status = OS_OpenFile(file, kFileOpenRead, false);
  if (status != kNoErr) return status;
  status = kImport(doc, file);
  OS_CloseFile(file);
  if (status == kNoErr) doc->imported = 1;
  return status;
}

// A package's 2D drawing, placed in place of its model: detected and opened
// as any other file.
int Open2DViewable(DocumentRecord* doc, FileRecord* file) {
  int16_t code = kFormatUnknown;
  const int status = GetFileFormatFromFile(file, &code);
  if (status != kNoErr) return status;
  if (code == kFormat3DViewing) return kErrBadFile;  // a viewable is 2D
  return OpenOneFile(doc, file, code, 0);
}

int Read3DViewing(DocumentRecord* doc, FileRecord* file, int32_t) {
  return OpenHNFile(doc, file, Open2DViewable);
}

// ---- writers ----

// An illustration is written at the drawing's own size.
int WriteEps(DocumentRecord* doc, FileRecord* file, FileRecord* named, double) {
  return ExportDocument(file, named, doc, kDriverEps, 1.0);
}

int WriteCgm(DocumentRecord* doc, FileRecord* file, FileRecord* named, double scale) {
  return ExportDocument(file, named, doc, kDriverCgm, scale);
}

int WriteJpeg(DocumentRecord* doc, FileRecord* file, FileRecord*, double scale) {
  return doc ? JPG_ExportDocument(doc, file, scale) : kErrBadHandle;
}

int WritePng(DocumentRecord* doc, FileRecord* file, FileRecord*, double scale) {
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
     TIFF_ReadFile, nullptr},
    {kFormatJpeg, "JPEG", "jpg jpeg", kFormatPicture, DetectByTest<DetectJpegFile, kFormatJpeg>,
     ReadRaster<JPG_ImportFile>, WriteJpeg},
    {kFormatPng, "PNG", "png", kFormatPicture, DetectByTest<DetectPngFile, kFormatPng>,
     ReadRaster<PNG_ImportFile>, WritePng},
    {kFormatPcx, "PCX", "pcx", 0, DetectByTest<DetectPcxFile, kFormatPcx>, ReadRaster<PCX_ImportFile>,
     nullptr},
    {kFormatBmp, "BMP", "bmp", 0, DetectByTest<DetectBmpFile, kFormatBmp>, ReadRaster<BMP_ImportFile>,
     nullptr},
    {kFormatCals, "CALS", "cal", 0, DetectByTest<DetectCalsFile, kFormatCals>,
     ReadRaster<CALS_ImportFile>, nullptr},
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
