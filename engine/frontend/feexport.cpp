// feexport.cpp: the view of a document exported to a file (feexport.h).
#include "engine/frontend/feexport.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base/qorassert.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feprefs.h"
#include "engine/frontend/feseams.h"
#include "engine/frontend/feview.h"
#include "engine/native/formattable.h"
#include "engine/native/opendispatch.h"
#include "engine/render/export/outputdriver.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/render/record/renderrecord.h"
#include "engine/filter/jpeg/jpegfilter.h"
#include "engine/filter/png/pngfilter.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/log/oslog.h"
#include "qor_common/osshell/oswindows.h"

namespace {

// The world area a raster export of the document covers in the area mode
// (2 the drawing's extent, 3 the area its view shows, else the page).
// *status: kNoErr, or why the drawing's extent could not be measured.
bool ExportArea(DocumentRecord* doc, uint32_t docWindow, int areaMode, FloatBounds* out,
                int* status) {
  *status = kNoErr;
  switch (areaMode & 0xF) {
    case kAreaDrawing:
      return GetDrawingArea(doc, 1, out, status);
    case kAreaVisible: {
      const EngRequestHeader* h = GetDocChannelHeader(docWindow);
      if (!h) return false;
      return FE_VisibleArea(doc->prefs.window, h->client.right - h->client.left,
                            h->client.bottom - h->client.top, out);
    }
    default:
      *out = FloatBounds{0, 0, doc->prefs.window.extentY, doc->prefs.window.extentX};
      return out->maxX > 0 && out->maxY > 0;
  }
}

// The settings of a raster type: resolution, area mode and margin.
bool RasterSettings(int16_t type, double* dpi, int* areaMode, double* margin) {
  if (type == kExportPng) {
    const PngExportSettings* s = PNG_ExportSettings();
    *dpi = s->resolution;
    *areaMode = s->areaKind;
    *margin = s->margin;
    return true;
  }
  if (type == kExportJpeg) {
    const JpegExportSettings* s = JPG_ExportSettings();
    *dpi = s->resolution;
    *areaMode = s->areaKind;
    *margin = s->margin;
    return true;
  }
  return false;  // the third raster type (TIFF) has no writer here
}

// The area kind of a raster type's export settings; null for other types.
int16_t* AreaKindOf(int16_t type) {
  if (type == kExportPng) return &PNG_ExportSettings()->areaKind;
  if (type == kExportJpeg) return &JPG_ExportSettings()->areaKind;
  return nullptr;
}

// While it lives, a raster export of the type draws the given world area
// (the drawing's extent, measured already) instead of measuring the drawing
// again, which costs as much as drawing it: the settings' area kind turns
// to the visible area (its flags kept) and the visible area to the given
// one. Both are put back at the end.
class DrawnArea {
 public:
  DrawnArea(int16_t type, const FloatBounds& area)
      : kind_(AreaKindOf(type)), savedKind_(kind_ ? *kind_ : 0), savedArea_(RND_GetVisibleArea()) {
    if (kind_) *kind_ = int16_t((savedKind_ & ~0xF) | kAreaVisible);
    RND_SetVisibleArea(&area);
  }
  ~DrawnArea() {
    if (kind_) *kind_ = savedKind_;
    RND_SetVisibleArea(&savedArea_);
  }
  DrawnArea(const DrawnArea&) = delete;
  DrawnArea& operator=(const DrawnArea&) = delete;

 private:
  int16_t* kind_;
  int16_t savedKind_;
  FloatBounds savedArea_;
};

// The scale of ExportScaleForPixels; *drawing is set to the drawing's
// extent when it was measured for it (else left alone). *status: kNoErr, or
// why the drawing's extent could not be measured (the scale is then 1).
double ScaleForPixels(uint32_t docWindow, DocumentRecord* doc, int16_t type, int32_t width, int32_t height,
                      std::optional<FloatBounds>* drawing, int* status) {
  *status = kNoErr;
  double dpi = 0, margin = 0;
  int mode = 0;
  if (!RasterSettings(type, &dpi, &mode, &margin) || !(dpi > 0)) return 1;
  FloatBounds area{};
  if (!doc || !ExportArea(doc, docWindow, mode, &area, status)) return 1;
  if ((mode & 0xF) == kAreaDrawing) *drawing = area;
  const double w = double(area.maxX) - area.minX + 2 * margin;
  const double h = double(area.maxY) - area.minY + 2 * margin;
  if (!(w > 0) || !(h > 0)) return 1;
  const double fx = width > 0 ? width * 25.4 / (w * dpi) : 1;
  const double fy = height > 0 ? height * 25.4 / (h * dpi) : 1;
  return std::min(fx, fy);
}

// Keeps a global's value for a scope and puts it back at its end.
template <typename T>
class Restore {
 public:
  Restore(T* var, T value) : var_(var), old_(*var) { *var = value; }
  ~Restore() { *var_ = old_; }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  T* var_;
  T old_;
};

// A drawing with 3D content goes to EPSF as a picture: the view rendered
// into a raster that fits an A4 sheet, in a hidden document of its own.
int ExportPictureAsEpsf(DocumentRecord* doc, FileRecord* file) {
  FloatBounds area{};
  int status = kNoErr;
  if (!GetDrawingArea(doc, 1, &area, &status)) return status;
  const double w = double(area.maxX) - area.minX, h = double(area.maxY) - area.minY;
  if (!(w > 0) || !(h > 0)) return kNoErr;
  const double sheetW = w > h ? 297 : 210, sheetH = w > h ? 210 : 297;
  const double lx = sheetW / w, ly = sheetH / h;
  const double s = (lx < 1 || ly < 1) ? std::min({lx, ly, 1.0}) : 1.0;
  const double dpi = FE_GetPrefs()->imageResolution > 0 ? FE_GetPrefs()->imageResolution : 72;
  PixMap pixels = nullptr;
  {
    Restore<uint32_t> exportDrawing(&DrawModeFlags, DrawModeFlags | kDrawOutputQuality);
    status = RenderAreaToPixmap(doc, &pixels, &area, 1, dpi, 0, s, kPixelTypeRGB24);
  }
  if (status != kNoErr) return status;
  if (!pixels) return kNoErr;
  const FloatPoint3D origin{0, 0, 0};
  const FloatBounds box{0, 0, float(h * s), float(w * s)};
  GrObjectHandle raster = NewRasterObject(&origin, &box, 0, 0, kPixelTypeRGB24, dpi, dpi);
  if (!raster) {
    PM_DisposePixMap(&pixels);
    return kErrMemory;
  }
  OBJ_Rec<GrRasterObject>(raster)->pixmap = pixels;  // the object takes the map over
  RecomputeObjectBounds(raster);
  const WindowRef front = Win_FrontWindow(WIN_KIND_DOCUMENT);
  const WindowRef hidden = NewUntitledDocumentWindow();
  if (!hidden) {
    DeleteObject(&raster, nullptr, false);
    return kErrMemory;
  }
  DocumentRecord* picture = GetDocumentRecord(hidden);
  AddToActiveLayer(picture, raster);
  status = ExportDocument(file, nullptr, picture, kDriverEps, 1.0);
  CloseDocumentWindow(hidden);
  if (front) Win_SelectWindow(front);
  return status;
}

int WriteExport(DocumentRecord* doc, FileRecord* file, FileRecord* named, int16_t type, double scale,
                const char16_t* cgmProfile) {
  const FileFormatRow* row = FMT_Row(type);
  QOR_ASSERT(row && row->write);  // ExportView takes only the formats written
  // A drawing with 3D content is an illustration of its picture.
  if (type == kExportEpsf && (ClassifyDocumentContent(doc) & kContent3D)) return ExportPictureAsEpsf(doc, file);
  if (type == kExportCgm) {
    const int status = FE_GetExportServices()->selectCgmProfile(cgmProfile);
    if (status != kNoErr) return status;
  }
  // A picture is drawn as for output; a file that records a title is named
  // after the target, not the temporary file.
  std::optional<Restore<uint32_t>> exportDrawing;
  if (row->flags & kFormatPicture) exportDrawing.emplace(&DrawModeFlags, DrawModeFlags | kDrawOutputQuality);
  return row->write(doc, file, named, scale);
}

}  // namespace

double SwapExportResolution(int16_t type, double resolution) {
  if (type == kExportPng) {
    const double old = PNG_ExportSettings()->resolution;
    PNG_ExportSettings()->resolution = float(resolution);
    return old;
  }
  if (type == kExportJpeg) {
    const double old = JPG_ExportSettings()->resolution;
    JPG_ExportSettings()->resolution = float(resolution);
    return old;
  }
  return 1;
}

double ExportScaleForPixels(const WindowPrefs& prefs, DocumentRecord* doc, int16_t type,
                            int32_t width, int32_t height, int* status) {
  (void)prefs;  // the area follows from the document and the settings
  std::optional<FloatBounds> drawing;
  return ScaleForPixels(DOC_FindDocumentWindow(doc), doc, type, width, height, &drawing, status);
}

int ExportView(DocumentRecord* doc, const char16_t* path, int16_t type, int32_t width,
               int32_t height, const char16_t* cgmProfile) {
  if (!doc || !path || !path[0] || width < 0 || height < 0) return kErrRefused;
  // The window's stored request header and port serve the export.
  const uint32_t docWindow = DOC_FindDocumentWindow(doc);
  if (type == kExportCgm && (!cgmProfile || !cgmProfile[0])) return kErrNoCgmProfile;
  // Only the formats the engine writes.
  if (const FileFormatRow* row = FMT_Row(type); !row || !row->write) return kErrBadHandle;
  const double oldResolution = SwapExportResolution(type, FE_GetPrefs()->imageResolution);
  std::optional<FloatBounds> drawing;
  int status = kNoErr;
  const double scale =
      (width > 0 || height > 0) ? ScaleForPixels(docWindow, doc, type, width, height, &drawing, &status) : 1;
  {
    std::optional<DrawnArea> measured;
    if (drawing) measured.emplace(type, *drawing);
    FE_BusyScope busy;
    FileRecord temp{};
    int osError = 0;
    if (status == kNoErr) status = OS_CreateTempFileBeside(&temp, path, &osError);
    if (status == kNoErr) {
      GPort port = Win_GetWindowPort(docWindow);
      const bool portSet = port && OSG_SetPort(port) == kNoErr;
      {
        Restore<int32_t> pixelWidth(&ExportPixelWidth, width);
        Restore<int32_t> pixelHeight(&ExportPixelHeight, height);
        FileRecord named{};
        OS_InitFileRecord(path, &named);
        status = WriteExport(doc, &temp, &named, type, scale, cgmProfile);
      }
      if (portSet) OSG_RestorePort(port);
      if (status == kNoErr) status = OS_SyncFile(&temp, &osError);
      OS_CloseFile(&temp);
      if (status == kNoErr) status = OS_ReplaceFile(&temp, path, &osError);
      if (status != kNoErr) OS_DeleteFile(&temp);
    }
    if (status != kNoErr)
      OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
                  u"QorEngine, export of type %d to %s failed, status %d\r\n", int(type), path,
                  status);
  }
  SwapExportResolution(type, oldResolution);
  return status;
}
