// grdocstate.cpp: the engine state word, the document seam and the scoped
// current document.
#include "base/qorassert.h"
#include "engine/document/records/grobject.h"

int32_t EngineStateFlags = 0;

namespace {

const ObjDocProcs kNoDocProcs = {};
ObjDocProcs gDocProcs = {};
DocumentRecord* gCurrentDoc = nullptr;
// Serves free-standing objects (tools and tests with no document).
ObjectDocState gDetachedState = {};

}  // namespace

const ObjDocProcs* OBJ_SetDocProcs(const ObjDocProcs* procs) {
  static ObjDocProcs previous;
  previous = gDocProcs;
  gDocProcs = procs ? *procs : kNoDocProcs;
  return &previous;
}

const ObjDocProcs* OBJ_GetDocProcs() { return &gDocProcs; }

DocumentRecord* OBJ_CurrentDocument() { return gCurrentDoc; }

ObjDocumentScope::ObjDocumentScope(DocumentRecord* doc) : previous_(gCurrentDoc), doc_(doc) {
  gCurrentDoc = doc;
}

ObjDocumentScope::~ObjDocumentScope() {
  QOR_ASSERT(gCurrentDoc == doc_);
  gCurrentDoc = previous_;
}

ObjectDocState* OBJ_DocState(DocumentRecord* doc) {
  if (!doc) doc = gCurrentDoc;
  if (doc && gDocProcs.state) {
    if (ObjectDocState* s = gDocProcs.state(doc)) return s;
  }
  return &gDetachedState;
}
