// classify.cpp: what a tree holds (2-D objects, 3-D groups), which decides
// whether OpenGL is needed, and the depth range of its scenes.
#include "engine/render/passes/renderpasses.h"
#include "platform/tick/ptick.h"

namespace {

bool IsContainer(int type) { return type == GROBJ_GROUP || type == GROBJ_LAYER; }

void Classify(GrObjectHandle first, uint32_t* bits) {
  const RenderServices* sv = RND_GetServices();
  for (GrObjectHandle o = first; o && *bits != (kContent2D | kContent3D);
       o = OBJ_Header(o)->next) {
    PTK_Tick();
    if (!OBJ_IsLive(o)) continue;
    int type = OBJ_Type(o);
    if (type == GROBJ_3DGROUP) {
      *bits |= kContent3D;
    } else if (IsContainer(type)) {
      Classify(OBJ_FirstChild(o), bits);
    } else {
      *bits |= kContent2D;
      // The children of a print clip frame are drawn through it.
      if (OBJ_FirstChild(o) && sv->isPrintClipFrame && sv->isPrintClipFrame(o))
        Classify(OBJ_FirstChild(o), bits);
    }
  }
}

}  // namespace

uint32_t ClassifyTreeContent(GrObjectHandle first) {
  uint32_t bits = 0;
  Classify(first, &bits);
  return bits;
}

namespace {

// The root object's own part of the content flags: a document made by the
// 3D import (or opened as a model view) has a 3D group as its root, and its
// layers hang below that group, so a walk of the layers alone never meets it.
uint32_t RootContent(const DocumentRecord* doc) {
  const GrObjectHandle root = doc->objects.root;
  return root && OBJ_IsLive(root) && OBJ_Type(root) == GROBJ_3DGROUP ? kContent3D : 0;
}

}  // namespace

uint32_t ClassifyDocumentContent(DocumentRecord* doc) {
  if (!doc) return 0;
  const GrObjectHandle first = doc->objects.drawing;
  if (DrawModeFlags & kDrawPrinting) return ClassifyTreeContent(first) | RootContent(doc);
  if (doc->contentStamp == OBJ_TreeEdits() && doc->contentFirst == first) {
    QOR_ASSERT(doc->contentBits == ClassifyTreeContent(first));
    return doc->contentBits | RootContent(doc);
  }
  doc->contentBits = ClassifyTreeContent(first);
  doc->contentFirst = first;
  doc->contentStamp = OBJ_TreeEdits();
  return doc->contentBits | RootContent(doc);
}

bool TreeContains3DModel(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    int type = OBJ_Type(o);
    if (type == GROBJ_3DGROUP) return true;
    if (IsContainer(type) && TreeContains3DModel(OBJ_FirstChild(o))) return true;
  }
  return false;
}

namespace {
void CountScenes(GrObjectHandle first, Scene3DCounts* out, bool* found) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    int type = OBJ_Type(o);
    GrObjectHeader* h = OBJ_Header(o);
    if (type == GROBJ_3DGROUP) {
      *found = true;
      if (OBJ_Rec<GrGroupObject>(o)->containerFlags & kContainerModelView)
        ++out->modelGroups;
      else
        ++out->otherGroups;
    } else if (IsContainer(type) || (OBJ_HeaderFirstChild(h) && h->subObjects)) {
      CountScenes(OBJ_HeaderFirstChild(h), out, found);
    }
  }
}
}  // namespace

bool CountScene3DGroups(GrObjectHandle first, Scene3DCounts* out) {
  *out = Scene3DCounts{110, -110, 0, 0};
  bool found = false;
  CountScenes(first, out, &found);
  return found;
}
