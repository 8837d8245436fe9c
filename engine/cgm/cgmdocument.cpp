// cgmdocument.cpp: the document seam and its no-document defaults.
#include "engine/cgm/cgmdocument.h"

#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgmreader.h"

namespace {

// Forwards the reader core's document requests through a table of function pointers, looked up
// from the record on each call, and holds the defaults for a record that has no table. A record's
// own table replaces the defaults whole, not entry by entry, so a pointer left null in it is not
// filled in from here.
void NoVersion(CgmReaderRecord*, int16_t) {}
void NoDescription(CgmReaderRecord*, const std::u16string&) {}
bool NoArea(CgmReaderRecord*, double*, double*) { return false; }
void NoSwap(CgmReaderRecord*) {}

// Without tables every defined line type is the solid style.
int FlushWithoutDocument(CgmReaderRecord* rec) {
  for (const CgmLineTypeDefinition& def : rec->attrs.pendingLineTypes)
    rec->attrs.definedLineTypes.emplace_back(1, def.lineType);
  // Emptied so that the next flush does not record the same definitions again.
  rec->attrs.pendingLineTypes.clear();
  return kNoErr;
}

const CgmDocumentSeam kDefaults = {NoVersion, NoDescription, NoArea, NoSwap,
                                   FlushWithoutDocument};
}  // namespace

const CgmDocumentSeam* CGM_DocumentSeam(const CgmReaderRecord* rec) {
  return rec->documentSeam ? rec->documentSeam : &kDefaults;
}

void CgmDocSetMetafileVersion(CgmReaderRecord* rec, int16_t version) {
  CGM_DocumentSeam(rec)->setMetafileVersion(rec, version);
}

void CgmDocSetMetafileDescription(CgmReaderRecord* rec, const std::u16string& text) {
  CGM_DocumentSeam(rec)->setMetafileDescription(rec, text);
}

bool CgmDocDrawingArea(CgmReaderRecord* rec, double* width, double* height) {
  return CGM_DocumentSeam(rec)->drawingArea(rec, width, height);
}

void CgmDocSwapDrawingArea(CgmReaderRecord* rec) { CGM_DocumentSeam(rec)->swapDrawingArea(rec); }

int FlushCgmLineTypeDefinitions(CgmReaderRecord* rec) {
  // With nothing waiting the table is not consulted, so this call reaches a flushLineTypes only
  // with at least one definition.
  if (rec->attrs.pendingLineTypes.empty()) return kNoErr;
  return CGM_DocumentSeam(rec)->flushLineTypes(rec);
}
