// modelhooks.h: the entries of the object and document hooks that the
// document model answers itself: object information, model states, BOM
// lists, callout items, text layout and file references.
//
// The engine's assembly and the model's own (docassembly.h) both start from
// this one list and add, or leave at their defaults, the entries of the
// modules above the model, so that the two cannot drift apart. Constant
// expressions: the tables built from them are constant data.
#pragma once

#include "engine/document/model/bomlist.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/model/textobject.h"

// hooks with the model's ten object entries written in.
constexpr ObjectHooks DOC_WithModelObjectHooks(ObjectHooks hooks) {
  hooks.disposeInfo = DisposeObjectInfo;
  hooks.infoName = INFO_ObjectInfoName;
  hooks.renumberAutoId = INFO_RenumberObjectAutoId;
  hooks.disposeModelState = DisposeModelViewState;
  hooks.hasModelNumber = HasModelNumber;
  hooks.modelStatePens = MVS_ModelStatePens;
  hooks.modelBounds = MVS_ModelBounds;
  hooks.removeFromBomItems = RemoveObjectFromBoms;
  hooks.freeCalloutItem = BOM_FreeCalloutItem;
  hooks.layoutText = TXO_LayoutNewText;
  return hooks;
}

// hooks with the model's three document entries written in.
constexpr DocumentHooks DOC_WithModelDocumentHooks(DocumentHooks hooks) {
  hooks.initBomList = BOM_InitBomList;
  hooks.disposeBomList = BOM_RemoveAll;
  hooks.disposeFileReferences = DisposeFileReferenceTable;
  return hooks;
}
