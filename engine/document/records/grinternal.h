// grinternal.h: helpers shared by the object modules (not for other callers).
#pragma once

#include "engine/document/records/grobject.h"

// Visits every object of the tree from first in depth-first order (each
// member, then its children), deleted ones included. fn(obj) returning false
// stops the visit; the result is false when stopped. The next member is read
// after its predecessor's subtree, so fn must not unlink what it visits.
template <typename Fn>
bool OBJ_ForEachInTree(GrObjectHandle first, Fn&& fn) {
  for (GrObjectHandle p = first; p; p = OBJ_Header(p)->next) {
    if (!fn(p)) return false;
    if (!OBJ_ForEachInTree(OBJ_FirstChild(p), fn)) return false;
  }
  return true;
}

// The first top-level member of a document's tree (the root's children when
// the document has a root object).
GrObjectHandle OBJ_DocTopLevel(const ObjectDocState* state);
