// docparts.h: parts of the document model's assembly (docassembly.h) for
// the tests that set the object hooks up piece by piece: each adds its
// module's entries to what is installed already.
#pragma once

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

// Text objects: their layout hook, and their element procedure as the
// text engine's default.
inline void AddTextObjectsForTests() {
  ObjectHooks hooks = *OBJ_GetHooks();
  hooks.layoutText = TXO_LayoutNewText;
  OBJ_SetHooks(&hooks);
  TE_SetDefaultElementProc(TextElementProc);
}

// Object information: freed with its object, its name and automatic id,
// its BOM connections, and the tables' named-entry key.
inline void AddObjectInfoForTests() {
  ObjectHooks hooks = *OBJ_GetHooks();
  hooks.disposeInfo = DisposeObjectInfo;
  hooks.infoName = INFO_ObjectInfoName;
  hooks.renumberAutoId = INFO_RenumberObjectAutoId;
  hooks.removeFromBomItems = RemoveObjectFromBoms;
  OBJ_SetHooks(&hooks);
  DOC_SetInfoKeyProcs(INFO_EntryKeyProcs());
}

// The whole document model's part (as DOC_AssembleModel fills it), added to
// what is installed already, so that a suite that installed services of
// the modules above keeps them.
inline void AddDocumentModelForTests() {
  AddTextObjectsForTests();
  AddObjectInfoForTests();
  const ObjectHooks hooks = DOC_WithModelObjectHooks(*OBJ_GetHooks());
  OBJ_SetHooks(&hooks);
  const DocumentHooks doc = DOC_WithModelDocumentHooks(*DOC_GetHooks());
  DOC_SetHooks(&doc);
  OBJ_SetDocProcs(DOC_ObjectDocProcs());
  DOC_SetCopyObjectListProc(DUP_CopyListForTables);
  INFO_SetDtdLookup(DTD_LookupProfileDtd);
  TE_ParagraphStyleSlot = TextFormatLookupProc;
  TE_SetFormatCountHook(TextFormatLookupProc, TextFormatChangeCount);
}

// What a suite's end takes away again: the text engine's paragraph styles
// and the documents' view for the object model, which belong to the
// document model's default tables.
inline void RemoveDocumentModelForTests() {
  if (TE_ParagraphStyleSlot == TextFormatLookupProc) TE_ParagraphStyleSlot = nullptr;
  TE_SetFormatCountHook(nullptr, nullptr);
  OBJ_SetDocProcs(nullptr);
}
