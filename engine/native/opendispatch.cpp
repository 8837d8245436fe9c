// opendispatch.cpp: the open and import by code (opendispatch.h).
#include "engine/native/opendispatch.h"

#include "engine/document/model/document.h"
#include "engine/document/model/modelnodes.h"
#include "engine/document/import/importlimits.h"
#include "engine/native/fileformat.h"
#include "engine/native/formattable.h"
#include "engine/native/nativepassword.h"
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

int ImportFileByFormat(FileRecord* file, DocumentRecord* doc, int16_t code, int32_t pictureNumber) {
  // An unlisted code, or one without a reader, reads nothing.
  const FileFormatRow* row = FMT_Row(code);
  const int status = row && row->read ? row->read(doc, file, pictureNumber) : kNoErr;
  if (WindowRef window = DOC_FindDocumentWindow(doc)) Win_InvalRect(window, nullptr);
  return status;
}

}  // namespace

bool NAT_Importing() { return gImporting; }
bool NAT_OpeningNewWindow() { return gNewWindow; }

int OpenOneFile(DocumentRecord* doc, FileRecord* file, int16_t code, int32_t pictureNumber) {
  FlagScope importing(&gImporting, true);
  ImportScope budget(file->path, FileSize(file));
  // What the reader does to the sequences of a model is the file's state,
  // not a change to keep in the model's animated values.
  DOC_OverrideRecordingPause reading;
  const int status = ImportFileByFormat(file, doc, code, pictureNumber);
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
  DocumentRecord* doc = GetDocumentRecord(w);
  GPort port = Win_GetWindowPort(w);
  const bool portSet = port && OSG_SetPort(port) == kNoErr;
  {
    FlagScope opening(&gNewWindow, true);
    status = OpenOneFile(doc, file, code, pictureNumber);
  }
  if (status != kNoErr) {
    if (portSet) OSG_RestorePort(port);
    CloseDocumentWindow(w);
    return status;
  }
  SetDocFileStream(doc, file);
  if (doc) doc->fileFormat = code;
  (void)pictureNumber;  // the document keeps no picture number until a TIFF reader sets one
  if (!DocShows3DView(doc)) NAT_PurgeDocumentAfterLoad(doc);
  if (portSet) OSG_RestorePort(port);
  if (windowOut) *windowOut = w;
  return kNoErr;
}
