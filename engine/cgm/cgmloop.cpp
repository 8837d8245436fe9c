// cgmloop.cpp: the reader record, the element loop and the import entry.
#include <algorithm>
#include <cstring>
#include <new>

#include "base/qorassert.h"
#include "engine/cgm/cgmprofile.h"
#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgmarcjoint.h"
#include "engine/cgm/cgmbinary.h"
#include "engine/cgm/cgmcleartext.h"
#include "engine/cgm/cgmclip.h"
#include "engine/cgm/cgmfonts.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmlog.h"
#include "engine/cgm/cgmpicture.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmprotect.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgm/cgmsegment.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/cgmtext.h"
#include "engine/document/texts/docfonts.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/import/importsettings.h"
#include "qor_common/strings/ostext.h"

namespace {
CgmElementReader gClearTextReader = ReadClearTextCgmElement;
CgmReaderOptions gSettings;

// Statuses after which the decoder cannot follow the byte stream any more.
bool StopsReading(int status) {
  return status == kErrBadFile || status == kErrBadHandle || status == kErrBadArg ||
         status == kErrEndOfData || status == kErrOpenAccess;
}

// Statuses that fail the import: what was read must not be kept.
bool FailsImport(int status) {
  return status == kErrMemory || status == kErrCancelled || status == kErrImportBudget ||
         status == kErrImportTooDeep;
}

// The progress is told every kProgressElements elements or kProgressBytes
// bytes of them, whichever comes first: telling it (the stream position and
// the clock) cost a drawing of small elements more than reading some of them.
constexpr int32_t kProgressElements = 16;
constexpr int64_t kProgressBytes = 64 * 1024;

int32_t gTextBatchSize = kCgmTextBatchSize;

// A pending text that could not be made is the faulty TEXT element it came
// from (cgmtext.h): logged as that element, and the import ends as it would
// have ended there. (Making a text fails for memory or its layout, never
// with a status that stops the reading.)
int PendingTextFailed(CgmReaderRecord* rec, int status, int32_t elementLength) {
  rec->faultyCount++;
  LogFaultyElement(rec, 4, 4, elementLength);
  if (FailsImport(status)) return status;
  return IMP_Status();
}

// Tells the import's progress how far the stream is read, when it is due.
int ReportProgress(CgmReaderRecord* rec) {
  rec->bytesSinceProgress += rec->elementLength;
  if (++rec->elementsSinceProgress < kProgressElements && rec->bytesSinceProgress < kProgressBytes)
    return kNoErr;
  rec->elementsSinceProgress = 0;
  rec->bytesSinceProgress = 0;
  int64_t pos = 0;
  if (rec->streamLength <= 0 || CgmStreamTell(rec, &pos) != kNoErr) pos = -1;
  return IMP_Progress(pos, rec->streamLength);
}
}  // namespace

size_t CgmNestingDepth(const CgmReaderRecord* rec) {
  size_t depth = rec->segments.size();
  if (rec->aps) depth += rec->aps->stack.size();
  if (rec->protection) depth += rec->protection->active.size();
  return depth;
}

int CheckCgmNesting(const CgmReaderRecord* rec) {
  return IMP_CheckNesting(static_cast<int64_t>(CgmNestingDepth(rec)) + 1);
}

CgmReaderOptions* CGM_ReaderSettings() { return &gSettings; }

int32_t CGM_SetTextBatchSizeForTests(int32_t size) {
  const int32_t was = gTextBatchSize;
  gTextBatchSize = std::max<int32_t>(1, size);
  return was;
}

// The settings in force in the order of the application's CGM settings
// record: a (unused by the reader), the background mode, the user scale,
// the four switches (patterns, hatches, then two the reader has not), the
// element switches, the restricted-text default, the picture, the text
// height factor, cap and join.
int CGM_CaptureImportSettings(Ptr* out) {
  FileSettings2 v{};
  v.b = gSettings.backgroundMode;
  v.c = gSettings.userScale;
  v.d = gSettings.patternSwitch;
  v.e = gSettings.hatchSwitch;
  v.h = static_cast<int32_t>(gSettings.elementSwitches);
  v.i = gSettings.defaultRestrictedTextType;
  v.j = gSettings.pictureToImport;
  v.k = gSettings.textHeightFactor;
  v.l = gSettings.defaultCap;
  v.m = gSettings.defaultJoin;
  if (OSM_NewPtr(sizeof v, out) != kNoErr) return kErrMemory;
  std::memcpy(*out, &v, sizeof v);
  return kNoErr;
}


void CGM_SetClearTextReader(CgmElementReader reader) { gClearTextReader = reader; }

// ---- the record -----------------------------------------------------------------

int NewCgmReader(int16_t encoding, CgmReaderRecord** out) {
  *out = nullptr;
  CgmReaderRecord* rec = new (std::nothrow) CgmReaderRecord();
  if (!rec) return kErrMemory;
  try {
    rec->encoding = encoding;
    if (encoding == kCgmEncodingClearText) {
      rec->integerRange[0] = rec->vdcIntegerRange[0] = -32767;
      rec->integerRange[1] = rec->vdcIntegerRange[1] = 32767;
    }
    rec->defaults = rec->current;
    InitCgmColourTable(&rec->attrs);
    rec->fonts.resize(1);
    rec->raw.resize(32768);
    rec->params.points.reserve(1024);
  } catch (const std::bad_alloc&) {
    delete rec;
    return kErrMemory;
  }
  *out = rec;
  return kNoErr;
}

void DisposeCgmReader(CgmReaderRecord* rec) {
  if (!rec) return;
  // A read that never finished (ReadCgmMetafile gives the layers back when
  // it ends) still leaves the document its layers, as a complete one would.
  if (rec->setAsideLayers || rec->madePictureLayer) FinishCgmImportLayers(rec);
  // The element loop makes its pending texts whichever way it ends.
  QOR_ASSERT(rec->pendingTexts == 0);
  // Moved objects the measuring did not reach get their parent.
  CgmSettleMovedObjects(rec);
  // Objects still collected for a figure that never ended.
  if (rec->collected) DeleteObjectList(&rec->collected, false, false, false);
  if (rec->figurePath) DeleteObjectList(&rec->figurePath, false, false, false);
  if (rec->compoundTextPath) DeleteObjectList(&rec->compoundTextPath, false, false, false);
  DisposeCgmSegments(rec);
  delete rec;
}

// ---- one element ------------------------------------------------------------------

int ReadNextCgmElement(CgmReaderRecord* rec, int* cls, int* id) {
  rec->elementKnown = 1;
  int status = kNoErr;
  if (rec->encoding == kCgmEncodingBinary) {
    status = ReadBinaryCgmElement(rec, cls, id);
  } else if (rec->encoding == kCgmEncodingClearText) {
    if (!gClearTextReader) return kErrBadFile;
    status = gClearTextReader(rec, cls, id);
  } else {
    return kErrBadFile;
  }
  // An element the reader can decode but that nothing carries out yet is
  // reported like an unknown one.
  if (rec->elementKnown && CgmElementAllowed(*cls, *id, rec) && !CGM_GetElementHandler(*cls, *id))
    rec->elementKnown = 0;
  return status;
}

int CloseCgmDefaultsIfDone(CgmReaderRecord* rec) {
  if (rec->encoding == kCgmEncodingBinary && rec->state == kCgmStateDefaults &&
      rec->defaultsBytesLeft <= 0) {
    // Texts do not wait inside the defaults, and the element that opened
    // them made those waiting before.
    QOR_ASSERT(rec->pendingTexts == 0);
    CgmParamClear(&rec->params);
    return InterpretCgmElement(rec, 1, kCgmIdEndDefaults);
  }
  return kNoErr;
}

// ---- the loop ------------------------------------------------------------------------

namespace {

int RunElements(CgmReaderRecord* rec) {
  int cls = -1, id = -1;
  rec->skippedCount = 0;
  for (;;) {
    if (cls == 0 && id == 2) return kNoErr;
    int status;
    bool fromDecoder = true;
    try {
      status = ReadNextCgmElement(rec, &cls, &id);
      if (rec->observer) rec->observer(rec, cls, id, status, rec->observerContext);
      // What an element decodes is what its objects will hold.
      if (status == kNoErr && !rec->params.points.empty())
        status = IMP_ChargePoints(static_cast<int64_t>(rec->params.points.size()));
      if (status == kNoErr) {
        fromDecoder = false;
        if (rec->elementKnown) {
          // Pending texts are made when the batch is full and before any
          // element that may read the drawing back or change what they
          // are made with.
          if (rec->textsGoStraight) {
            QOR_ASSERT(rec->pendingTexts <= rec->textBatchLimit);
            // (A full batch holds texts: the limit is above 1 while texts go.)
            bool finish = rec->pendingTexts == rec->textBatchLimit;
            if (!CgmLeavesPendingTextsAlone(cls, id)) [[unlikely]] {
              rec->textsGoStraight = false;
              finish = rec->pendingTexts > 0;
            }
            if (finish) [[unlikely]] {
              if (int failed = FinishPendingCgmTexts(rec, PendingTextFailed)) return failed;
            }
          } else {
            QOR_ASSERT(rec->pendingTexts == 0);
          }
          status = InterpretCgmElement(rec, cls, id);
        } else if (!(cls == 0 && id == 0)) {
          rec->skippedCount++;
          LogSkippedElement(rec, cls, id, rec->elementLength, rec->skippedCount);
        }
        if (status == kNoErr) status = CloseCgmDefaultsIfDone(rec);
      }
    } catch (const std::bad_alloc&) {
      status = kErrMemory;
    }
    rec->lastClass = cls;
    rec->lastId = id;
    if (status == kNoErr) {
      // A handler may have met a limit of the import and gone on: the import
      // fails all the same, before it builds more.
      status = IMP_Status();
      if (status == kNoErr) status = ReportProgress(rec);
      if (status == kNoErr) continue;
      return status;
    }

    if (!(cls == 0 && id == 0)) {
      rec->faultyCount++;
      LogFaultyElement(rec, cls, id, rec->elementLength);
    }
    if (FailsImport(status)) return status;
    if (int failed = IMP_Status()) return failed;
    if (status == kErrCgmParamsExhausted) continue;
    // A handler failing on its own element leaves the stream in step: the
    // rest of the drawing is still read. Decoder failures, and descriptors
    // that leave the precisions unreadable, end reading.
    if (!fromDecoder && status != kErrBadFile) continue;
    if (fromDecoder && !StopsReading(status)) continue;
    rec->truncated = true;
    rec->stopStatus = status;
    return kNoErr;
  }
}

}  // namespace

int RunCgmElementLoop(CgmReaderRecord* rec) {
  // An observer may read the drawing at any element: its texts are made at
  // once.
  rec->textBatchLimit = rec->observer ? 1 : gTextBatchSize;
  const auto settle = [rec] {
    // Whichever way the loop ended, every text it placed is made.
    const int texts = FinishPendingCgmTexts(rec, PendingTextFailed);
    rec->textBatchLimit = 1;
    rec->textsGoStraight = false;
    return texts;
  };
  int status = kNoErr;
  try {
    status = RunElements(rec);
  } catch (...) {
    // What the loop does not catch (a log line that found no memory after
    // a failed element) leaves the texts read before it made, as texts made
    // at once were, and goes on to the caller.
    settle();
    throw;
  }
  const int texts = settle();
  return status != kNoErr ? status : texts;
}

namespace {

int NoteCgmFontNames(CgmReaderRecord* rec) {
  DocumentRecord* doc = CgmDocument(rec);
  for (const CgmFontEntry& f : rec->fonts) {
    if (!doc || f.fontId < 0 || f.cgmName.empty()) continue;
    if (DOC_NoteFontName(doc, static_cast<uint16_t>(f.fontId), f.style, f.cgmName.c_str()) != kNoErr)
      return kErrMemory;
  }
  return kNoErr;
}

}  // namespace

int ReadCgmMetafile(CgmReaderRecord* rec) {
  InitCgmFontMap();
  int status = InitCgmFontTable(rec);
  if (status != kNoErr) return status;
  ApplyProfileLineTypes(rec);
  CgmNoteDirectFillsBefore(rec);
  status = RunCgmElementLoop(rec);
  if (status == kErrEndOfData) status = kNoErr;
  // An arc run the file stopped inside has grown since it was measured: it
  // is finished (measured whole) before anything reads the boxes, which the
  // measuring after the read keeps.
  if (rec->pendingArc) FinishPendingArcObject(rec);
  // A metafile cut inside a picture keeps what its regions hold.
  if (status == kNoErr && rec->protection) status = CloseAllProtectionRegions(rec);
  // A metafile cut inside a picture keeps what its open clip group holds.
  if (status == kNoErr && rec->aps) status = EndCgmClipGroup(rec);
  if (status == kNoErr && !(rec->lastClass == 0 && rec->lastId == 2)) rec->truncated = true;
  // A metafile cut before END METAFILE gives the document its layers back
  // here, as a complete one does at its end: the objects may move to the
  // document's layer, which the measuring after the read must see them in.
  if (rec->setAsideLayers || rec->madePictureLayer) FinishCgmImportLayers(rec);
  // The document keeps the names the metafile gave its faces, for writers
  // to name them so again (noted once the pictures stand: a picture may
  // give the window a document of its own).
  if (status == kNoErr) status = NoteCgmFontNames(rec);
  // The import's own work after a complete loop (bounds, clean-up, fill colours).
  if (status == kNoErr && rec->afterLoop) status = rec->afterLoop(rec);
  return status;
}

