// docassembly.cpp: the document model's tables (docassembly.h).
#include "engine/document/docassembly.h"

#include "engine/document/modelhooks.h"
#include "engine/document/model/bomlist.h"
#include "engine/document/records/docseams.h"
#include "engine/document/model/document.h"
#include "engine/document/dtd/dtdregistry.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/model/textformats.h"
#include "engine/document/model/textobject.h"
#include "qor_common/gdi/text/textengine.h"

namespace {

// The model's own entries; those of the modules above stay at their defaults.
constexpr ObjectHooks kObjectHooks = DOC_WithModelObjectHooks({});
// Built at compile time with static storage, like kObjectHooks, so the address handed over in
// DOC_AssembleModel stays valid for the whole run.
constexpr DocumentHooks kDocumentHooks = DOC_WithModelDocumentHooks({});

}  // namespace

// Connects the modules through procedure pointers: the text engine, for instance, gets its element
// and paragraph style procedures here. INFO_EntryKeyProcs and DOC_ObjectDocProcs are called at
// once and their results passed on, while the other procedures are only registered.
void DOC_AssembleModel() {
  OBJ_SetHooks(&kObjectHooks);
  DOC_SetHooks(&kDocumentHooks);
  OBJ_SetDocProcs(DOC_ObjectDocProcs());
  DOC_SetInfoKeyProcs(INFO_EntryKeyProcs());
  DOC_SetCopyObjectListProc(DUP_CopyListForTables);
  INFO_SetDtdLookup(DTD_LookupProfileDtd);
  TE_SetDefaultElementProc(TextElementProc);
  TE_SetParagraphStyleProc(TextFormatLookupProc, TextFormatChangeCount);
}
