// cgmimport.cpp: the import entry: a CGM file into the document of a window.
//
// This is the document-facing side of the reader: it hands the record it
// makes the document operations the core calls (cgmdocument.h) and the
// preference structure's style readers and, after a complete element loop,
// recomputes the bounds of the drawing and re-points direct fill colours at
// document colours.
#include "engine/cgm/cgmcallout.h"
#include "engine/cgm/cgmcleanup.h"
#include "engine/cgm/cgmfonts.h"
#include "engine/cgm/cgmlog.h"
#include "engine/cgm/cgmpicture.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmprofile.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/model/document.h"
#include "qor_common/files/osfilereason.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/records/grobject.h"
#include "engine/document/model/textformats.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/ostext.h"

namespace {

// Every object's box, sub-objects (clipped children) in the same walk. The
// reader measured each object it finished: unless objects were moved since,
// only the containers (layers, groups, callouts) and the owners of
// sub-objects are measured. Objects a picture's layer gave to the
// document's layer get their parent in the same walk.
void MeasureDrawing(CgmReaderRecord* rec, const DocTables* tables) {
  const int32_t keep = rec->boxesShifted ? 0 : kBoundsKeepLeaves;
  const int32_t adopt = rec->movedFrom ? kBoundsAdoptLayerChildren : 0;
  if (GrObjectHandle root = GetDocRootObject(CgmDocument(rec)))
    UpdateObjectBounds(root, tables, kBoundsSubObjectsApart | keep | adopt);
  CgmSettleMovedObjects(rec);
}

int AfterImport(CgmReaderRecord* rec) {
  if (!rec->window) return kNoErr;
  DocTables tables;
  if (!CgmGetTables(rec, &tables)) return kNoErr;
  // Only our own writer splits shapes into twins and wraps single objects.
  RunCgmCleanUp(rec);
  MeasureDrawing(rec, &tables);
  RemapDirectFillColours(rec, GetDocFirstObject(CgmDocument(rec)));
  return kNoErr;
}

// Imports under way. One may start inside another: the engine's own
// resource files (the hatch library) are read when a drawing first needs
// them, which may be in the middle of reading a metafile. The inner one
// keeps the outer's site profile and decimal point rather than loading and
// wiping them under it.
int gImportDepth = 0;

// The log of the engine's own resource reads: none.
constexpr CgmImportLog kNoImportLog{};

int Import(DocumentRecord* target, const char16_t* path, const CgmReaderOptions* options, bool* truncatedOut,
           const CgmImportLog* log) {
  if (truncatedOut) *truncatedOut = false;
  const bool outermost = gImportDepth++ == 0;
  // The site's profile sets the settings before they are copied; its tables
  // serve this import only.
  if (outermost) {
    LoadCGMImportProfile(2);
    STR_UseDotDecimal();
  }
  int16_t encoding = -1;
  bool gzipped = false;
  int status = DetectCgmEncoding(path, &encoding, &gzipped);
  if (status == kNoErr && encoding != kCgmEncodingBinary && encoding != kCgmEncodingClearText)
    status = kErrBadArg;
  CgmReaderRecord* rec = nullptr;
  if (status == kNoErr) status = NewCgmReader(encoding, &rec);
  if (status == kNoErr) {
    // The reader keeps the document's window: its title picks the settings
    // below, and its document is looked up through it (CgmDocument).
    const WindowRef window = DOC_FindDocumentWindow(target);
    rec->window = window;
    rec->log = log;
    rec->documentSeam = CgmImportDocumentSeam();
    rec->styleReaders = CgmCalloutStyleReaders();
    rec->afterLoop = AfterImport;
    rec->measuredAfterRead = window != 0;
    rec->options = options ? *options : *CGM_ReaderSettings();
    // A window without a title takes the default settings.
    char16_t title[256] = {};
    if (window) Win_GetWindowTitle(window, title);
    if (!options && window && title[0] == 0) rec->options = CgmReaderOptions{};
    status = OpenCgmStream(rec, path, gzipped);
  }
  if (status == kNoErr) {
    OpenImportLog(rec, path, "CGM");
    rec->attrs.lineCap = rec->attrs.edgeCap = rec->options.defaultCap;
    rec->attrs.lineJoin = rec->attrs.edgeJoin = rec->options.defaultJoin;
    {
      // New objects take their ids from the target document; every text
      // read is measured.
      // The window is resolved to its document here, once; the reader
      // keeps the record (CgmDocument).
      DocumentRecord* doc = CgmDocument(rec);
      ObjDocumentScope scope(doc);
      // Every text read looks its formats up in the target document.
      TextFormatScope formats(doc);
      FNT_BeginMeasureBatch();
      // The read names the unit of its paths' ends; others keep theirs.
      const double endUnit = OBJ_SetPathEndUnit(1.0);
      status = ReadCgmMetafile(rec);
      OBJ_SetPathEndUnit(endUnit);
      FNT_EndMeasureBatch();
      // A read that failed did not measure what it placed (pictures leave
      // that to the end): the objects it kept get their boxes here.
      if (status != kNoErr && CgmDocument(rec)) {
        const DocTables tables = CgmDocument(rec)->tables;
        MeasureDrawing(rec, &tables);
      }
    }
    CloseImportLog(rec);
    if (truncatedOut) *truncatedOut = rec->truncated;
    // Where the data ran out, for whoever tells the user about the file.
    int64_t at = 0;
    if (rec->truncated && (rec->stopStatus == kNoErr || rec->stopStatus == kErrEndOfData) &&
        CgmStreamTell(rec, &at) == kNoErr)
      OS_NoteCutShort(at, gzipped);
    DocumentRecord* doc = CgmDocument(rec);
    if (status == kNoErr && doc && !rec->options.keepAsDocument) doc->imported = 1;
  }
  if (rec) {
    CloseCgmStream(rec);
    DisposeCgmReader(rec);
  }
  if (outermost) {
    STR_RestoreDecimal();
    DisposeCGMImportProfileTables();
    // The read made its drawing's records at once; what comes next makes
    // blocks a few at a time, so the pages the pool made present ahead of
    // them (up to 2 MB) go back. A read inside another leaves them to it.
    SL_GiveBackPagesAhead();
  }
  --gImportDepth;
  return status;
}

}  // namespace

int ImportCgmFile(DocumentRecord* doc, const char16_t* path, const CgmReaderOptions* options,
                  bool* truncatedOut) {
  return Import(doc, path, options, truncatedOut, nullptr);
}

int ImportCgmResourceFile(DocumentRecord* doc, const char16_t* path) {
  // Read whatever the user's settings say.
  const CgmReaderOptions options;
  return Import(doc, path, &options, nullptr, &kNoImportLog);
}
