// opendispatch.cpp: the open and import by code (opendispatch.h).
#include "engine/native/opendispatch.h"

#include "engine/cgm/cgmreader.h"
#include "engine/document/document.h"
#include "engine/document/importlimits.h"
#include "engine/native/fileformat.h"
#include "engine/native/nativepassword.h"
#include "engine/native/nativeread.h"
#include "engine/src/filter/bmp/bmpfilter.h"
#include "engine/src/filter/cals/calsfilter.h"
#include "engine/src/filter/hn/hnviewi.h"
#include "engine/src/filter/jpeg/jpegfilter.h"
#include "engine/src/filter/pcx/pcxfilter.h"
#include "engine/src/filter/png/pngfilter.h"
#include "engine/src/filter/svg/svgreader.h"
#include "engine/src/filter/tiff/tiffread.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/log/oslog.h"
#include "qor_common/osshell/oswindows.h"

#define NAT_LOG(...) OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0, __VA_ARGS__)

namespace {

bool gImporting = false;
bool gNewWindow = false;

// Restores a flag on every way out.
class FlagScope {
 public:
  FlagScope(bool* flag, bool value) : flag_(flag), saved_(*flag) { *flag = value; }
  ~FlagScope() { *flag_ = saved_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool* flag_;
  bool saved_;
};

// A package's 2D drawing, placed in place of its model: detected and opened
// as any other file.
int Open2DViewable(WindowRef window, FileRecord* file) {
  int16_t code = kFormatUnknown;
  const int status = GetFileFormatFromFile(file, &code);
  if (status != kNoErr) return status;
  if (code == kFormat3DViewing) return kErrBadFile;  // a viewable is 2D
  return OpenOneFile(window, file, code, 0);
}

// The size of the file on disk: the base of the import's expansion
// budget. 0 when it cannot be had (the budget's floor then applies).
int64_t FileSize(FileRecord* file) {
  const bool wasOpen = file->stream != nullptr;
  if (!wasOpen && OS_OpenFile(file, kFileOpenRead, false) != kNoErr) return 0;
  int32_t size = 0;
  if (OS_GetFileSize(file, &size) != kNoErr) size = 0;
  if (!wasOpen) OS_CloseFile(file);
  return size;
}

bool IsNativeCode(int16_t code) {
  switch (code) {
    case kFormatNative2594: case kFormatNative2565: case kFormatNative1793:
    case kFormatNative1792: case kFormatNative1536: case kFormatNative1280:
    case kFormatNative1024: case kFormatNative768: case kFormatNativeTagged:
      return true;
    default:
      return false;
  }
}

int ImportRaster(WindowRef window, FileRecord* file, int16_t code, int32_t pictureNumber) {
  DocumentRecord* doc = GetDocumentRecord(window);
  if (!doc) return kErrBadHandle;
  int status = OS_OpenFile(file, kFileOpenRead, false);
  if (status != kNoErr) return status;
  switch (code) {
    case kFormatPng: status = PNG_ImportFile(file, doc); break;
    case kFormatJpeg: status = JPG_ImportFile(file, doc); break;
    case kFormatBmp: status = BMP_ImportFile(doc, file); break;
    case kFormatPcx: status = PCX_ImportFile(doc, file); break;
    case kFormatTiff: status = TIFF_ImportFile(file, doc, pictureNumber); break;
    case kFormatCals: status = CALS_ImportFile(file, doc); break;
    default: status = kErrBadFile; break;
  }
  OS_CloseFile(file);
  if (status == kNoErr) MarkDocImported(window);
  return status;
}

int ImportFileByFormat(FileRecord* file, WindowRef window, int16_t code, int32_t pictureNumber) {
  int status = kNoErr;
  switch (code) {
    case kFormatCgm: {
      bool truncated = false;
      status = ImportCgmFile(window, file->path, nullptr, &truncated);
      break;
    }
    case kFormatPng:
    case kFormatJpeg:
    case kFormatBmp:
    case kFormatPcx:
    case kFormatTiff:
    case kFormatCals:
      status = ImportRaster(window, file, code, pictureNumber);
      break;
    case kFormatSvg: {
      DocumentRecord* doc = GetDocumentRecord(window);
      status = doc ? SVG_ImportFile(doc, file) : kErrBadHandle;
      if (doc) MarkDocImported(window);
      break;
    }
    case kFormat3DViewing:
      status = OpenHNFile(window, file, Open2DViewable);
      break;
    case kFormatCompressed2594: case kFormatCompressed2565: case kFormatCompressed1793:
    case kFormatCompressed1792:
      status = OpenCompressedNativeFile(window, file);
      break;
    default:
      if (IsNativeCode(code)) status = OpenNativeFile(file, window, true);
      // An unlisted code reads nothing.
      break;
  }
  Win_InvalRect(window, nullptr);
  return status;
}

}  // namespace

bool NAT_Importing() { return gImporting; }
bool NAT_OpeningNewWindow() { return gNewWindow; }

int OpenOneFile(WindowRef window, FileRecord* file, int16_t code, int32_t pictureNumber) {
  FlagScope importing(&gImporting, true);
  ImportScope budget(file->path, FileSize(file));
  const int status = ImportFileByFormat(file, window, code, pictureNumber);
  // A password found for one file never serves the next.
  SetFilePassword(nullptr);
  // A limit met on the way may show as a reader's own failure (an object
  // that could not be made): the limit is the reason.
  return budget.status() != kNoErr ? budget.status() : status;
}

int OpenDocumentFile(FileRecord* file, int32_t pictureNumber, WindowRef* windowOut) {
  if (windowOut) *windowOut = 0;
  int16_t code = kFormatUnknown;
  int status = GetFileFormatFromFile(file, &code);
  if (status == kErrOpenAccess) {
    // Named pipes, devices, sockets and folders were refused unread; say so,
    // as "cannot be opened" alone would send the user looking for rights.
    const OSPathKind kind = OS_GetPathKind(file->path);
    if (kind != kPathFile && kind != kPathMissing)
      NAT_LOG(u"Cannot open %s: it is a %s, not a file\r\n", file->path, OS_PathKindName(kind));
    return status;
  }
  if (code == kFormatUnknown && status != kErrNotThisLayout) {
    if (status == kNoErr) NAT_LOG(u"Cannot open %s: no reader recognises it\r\n", file->path);
    if (status == kNoErr) status = kErrBadFile;
  }
  if (status != kNoErr) return status;

  WindowRef w = NewUntitledDocumentWindow();
  if (!w) return kErrMemory;
  GPort port = Win_GetWindowPort(w);
  const bool portSet = port && OSG_SetPort(port) == kNoErr;
  {
    FlagScope opening(&gNewWindow, true);
    status = OpenOneFile(w, file, code, pictureNumber);
  }
  if (status != kNoErr) {
    if (portSet) OSG_RestorePort(port);
    CloseDocumentWindow(w);
    return status;
  }
  SetDocFileStream(w, file);
  if (DocumentRecord* doc = GetDocumentRecord(w)) doc->fileFormat = code;
  (void)pictureNumber;  // the document keeps no picture number until a TIFF reader sets one
  if (!DocShows3DView(w)) PurgeDocumentAfterLoad(w);
  if (portSet) OSG_RestorePort(port);
  if (windowOut) *windowOut = w;
  return kNoErr;
}
