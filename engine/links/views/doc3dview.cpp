// doc3dview.cpp: 3-D view set-up of documents and picking in 3-D views
// (doc3dview.h).
#include "engine/links/views/doc3dview.h"

#include <cstring>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/objects/grpaths.h"
#include "engine/document/model/layers.h"
#include "engine/document/info/modelgroups.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/modelview.h"
#include "engine/document/model/objinfo.h"
#include "engine/geometry/views/projection.h"
#include "engine/render/picking/meshpick.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/oswindows.h"

namespace {

constexpr int16_t kStandardView = 902;
constexpr int32_t kBoundsMode1 = 1;
constexpr int32_t kContainerFlag4 = 0x4;

// Container flags of a group (and of 3-D groups); 0 for other types.
int32_t ContainerFlags(GrObjectHandle obj) {
  // Null counts as no flags, so the first child of an empty object can be passed unchecked.
  if (!obj) return 0;
  const int16_t t = OBJ_Type(obj);
  return t == GROBJ_GROUP || t == GROBJ_3DGROUP ? OBJ_Rec<GrGroupObject>(obj)->containerFlags : 0;
}

}  // namespace

// A Handle smaller than the struct counts as no state, which keeps readers from running past its
// end. The result points into the Handle's data and must not be used after ClearDoc3DView.
Doc3DViewState* LK_DocViewState(const DocumentRecord* doc) {
  Handle h = doc ? doc->view3DState : nullptr;
  if (!h || SL_GetHandleSize(h) < static_cast<int32_t>(sizeof(Doc3DViewState))) return nullptr;
  return static_cast<Doc3DViewState*>(SL_HandleData(h));
}

void SetModelViewDefaults(Handle state, const DocModelDisplayDefaults* defaults) {
  if (!state || !defaults || SL_GetHandleSize(state) < static_cast<int32_t>(sizeof(Doc3DViewState)))
    return;
  static_cast<Doc3DViewState*>(SL_HandleData(state))->defaults = *defaults;
}

// The stack holds heads of sibling lists, so deep trees do not use up the call stack. A popped
// list is followed along next and the child lists found on the way are pushed. An object that is
// not live is skipped together with everything below it; a null first gives false.
bool TreeHasModel(GrObjectHandle first) {
  std::vector<GrObjectHandle> stack{first};
  while (!stack.empty()) {
    GrObjectHandle o = stack.back();
    stack.pop_back();
    for (; o; o = OBJ_Header(o)->next) {
      if (!OBJ_IsLive(o)) continue;
      if (OBJ_Type(o) == GROBJ_3DGROUP) return true;
      if (OBJ_FirstChild(o)) stack.push_back(OBJ_FirstChild(o));
    }
  }
  return false;
}

int GetModelContentKind(GrObjectHandle obj) {
  if (!obj) return 0;
  if (OBJ_Type(obj) == GROBJ_3DGROUP) return 1;
  // The child list is passed, not obj, because the walk would otherwise run on into obj's
  // siblings.
  return TreeHasModel(OBJ_FirstChild(obj)) ? 2 : 0;
}

// An existing state is kept as it is and modelState is then ignored; only the bounds are
// recomputed.
int SetupDoc3DView(Handle modelState, DocumentRecord* doc) {
  if (!doc) return kErrBadHandle;
  if (!doc->view3DState) {
    Handle h = nullptr;
    if (SL_NewHandle(sizeof(Doc3DViewState), &h, true) != kNoErr || !h) return kErrMemory;
    auto* s = static_cast<Doc3DViewState*>(SL_HandleData(h));
    s->modes[0] = 1;
    s->modes[1] = 2;
    s->modes[2] = 1;
    s->halfPageWidth = doc->prefs.window.extentX / 2;
    s->halfPageHeight = doc->prefs.window.extentY / 2;
    s->viewCode = kStandardView;
    s->viewAngle = 0;
    MTX_Identity4(&s->matrix);
    s->defaults = *DOC_ModelDisplayDefaults();
    if (const ModelViewState* m = MVS_State(modelState)) {
      s->viewKind = m->viewKind;
      s->offsetX = m->offsetX;
      s->offsetY = m->offsetY;
      s->viewParameter = m->viewParameter;
      s->modelNumber = m->modelNumber;
      s->viewCode = m->viewCode;
      s->defaults = m->display;
    }
    double distance = 0;
    // Runs after the model's view code has been copied, so that matrix and code agree: a model
    // stored with 905 gets the matrix of 905, not that of the initial 902. The distance is an
    // output this code does not use.
    GetStandardViewMatrix(&distance, &s->matrix, s->viewCode);
    doc->view3DState = h;
  }
  ObjDocumentScope scope(doc);
  UpdateObjectListBounds(kBoundsMode1, doc->objects.drawing, &doc->tables);
  return kNoErr;
}

// Must stand being called twice in a row: when no context can be made, AttachContext clears the
// view and Open3DModelView clears it again.
void ClearDoc3DView(DocumentRecord* doc) {
  if (!doc) return;
  SL_DisposeHandle(doc->view3DState);
  doc->view3DState = nullptr;
  doc->prefs.window.viewMode3D = 0;
}

void SetDoc3DModeForObject(DocumentRecord* doc, GrObjectHandle obj) {
  if (!doc) return;
  uint16_t mode = kDoc3DModel;
  if (obj && !(obj == doc->objects.root && OBJ_Type(obj) == GROBJ_3DGROUP)) {
    const GrObjectHandle first = OBJ_FirstChild(obj);
    // The linked-file flag is looked for on the object and its first member and is tested first. A
    // group with container flag 4 whose first member holds a linked file therefore gets 65, not
    // 129.
    if ((ContainerFlags(obj) | ContainerFlags(first)) & kContainerLinkedFile)
      mode = kDoc3DLinkedFile;
    else if (ContainerFlags(obj) & kContainerFlag4)
      mode = kDoc3DContainer4;
    else
      mode = kDoc3DGroup;
  }
  doc->prefs.window.viewMode3D = mode;
}

namespace {

// Gives the port of the document's window an OpenGL context; on failure the
// document goes back to 2-D.
int AttachContext(DocumentRecord* doc) {
  const int status = OGL_AttachWindowContext(DOC_FindDocumentWindow(doc));
  if (status != kNoErr) ClearDoc3DView(doc);
  return status;
}

}  // namespace

int LK_PurgeUnusedPens(DocumentRecord* doc) {
  if (!doc || !doc->tables.pens) return kErrBadHandle;
  ObjDocumentScope scope(doc);
  Ptr used = ListPensUsedByObjects(&doc->tables, doc->objects.drawing);
  Handle kept = CopyPensByIndex(&doc->tables, used);
  if (used) OSM_DisposePtr(used);
  // The old table is freed only once the copy exists, so a failure leaves the document with its
  // pens.
  if (!kept) return kErrMemory;
  SL_DisposeHandle(doc->tables.pens);
  doc->tables.pens = kept;
  return kNoErr;
}

int Setup3DDocument(DocumentRecord* doc) {
  const int status = LK_Setup3DDocumentView(doc);
  return status == kNoErr ? LK_Attach3DContext(doc) : status;
}

int LK_Setup3DDocumentView(DocumentRecord* doc) {
  if (!doc) return kErrBadHandle;
  const int status = SetupDoc3DView(nullptr, doc);
  if (status != kNoErr) return status;
  doc->prefs.window.viewMode3D = kDoc3DModel;
  const WindowRef window = DOC_FindDocumentWindow(doc);
  Win_SelectWindow(window);
  // The root's view state is optional: without a root, or when the state cannot be attached, the
  // set-up still succeeds.
  if (GrObjectHandle root = GetDocRootObject(doc)) {
    if (AttachModelViewState(root, 0) == kNoErr) InitModelViewState(root, doc);
  }
  return kNoErr;
}

int LK_Attach3DContext(DocumentRecord* doc) {
  if (!doc) return kErrBadHandle;
  return AttachContext(doc);
}

int Open3DModelView(DocumentRecord* doc, GrObjectHandle obj) {
  if (!doc || !obj) return kErrBadHandle;
  MakeModelGroup(obj);
  Handle state = GetModelViewState(obj);
  if (!state) {
    // No model to show: the object is an ordinary group of a 2-D document.
    doc->prefs.window.extent = FloatBounds3D{kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMax,
                                             kEmptyBoundsMax, kEmptyBoundsMax, kEmptyBoundsMin};
    // The type is plain again before the clean-up and the bounds pass see the object.
    // DeleteEmptyGroups may remove a group without members, so obj should not be used after this
    // branch.
    OBJ_Header(obj)->type = GROBJ_GROUP;
    AssignContainerFlags(obj, 0);
    ObjDocumentScope scope(doc);
    DeleteEmptyGroups(doc);
    UpdateObjectListBounds(64, doc->objects.drawing, &doc->tables);
    doc->prefs.window.viewMode3D = 0;
    return kNoErr;
  }
  // Model numbers start at 1 and a lower one means none assigned yet. The number has to be settled
  // here, because SetupDoc3DView copies it into the state it creates.
  if (ModelViewState* m = MVS_State(state); m && m->modelNumber < 1)
    m->modelNumber = NextFreeModelNumber(1, doc->objects.drawing);
  int status = SetupDoc3DView(state, doc);
  if (status == kNoErr) status = AttachContext(doc);
  if (status != kNoErr) {
    ClearDoc3DView(doc);
    return status;
  }
  // The mode is set only after the context stands, since a failure above resets it to 0.
  SetDoc3DModeForObject(doc, obj);
  Win_SelectWindow(DOC_FindDocumentWindow(doc));
  return kNoErr;
}

GrObjectHandle LK_PickObject3D(DocumentRecord* doc, Point point) {
  if (!doc) return nullptr;
  const int32_t id = PickObjectGL(doc, &point);
  // Id 0 means that nothing was drawn under the point.
  if (id == 0) return nullptr;
  // The root's members are the document's layers (the getter links them).
  GrObjectHandle root = GetDocRootObject(doc);
  if (!root) root = doc->objects.drawing;
  return FindObjectById(root, id);
}

// Works in three steps: each layer's members are gathered into a group, the groups go under a new
// 3-D group on a remaining layer, and the root then becomes a plain group. Because the root
// changes last, a second call finds nothing to convert.
int ConvertModelRootToGroups(DocumentRecord* doc) {
  if (!doc) return kErrBadHandle;
  GrObjectHandle root = doc->objects.root;
  if (!root || OBJ_Type(root) != GROBJ_3DGROUP || !GetModelViewState(root)) return kNoErr;
  ObjDocumentScope scope(doc);
  GrObjectHandle collected = nullptr;
  int32_t groups = 0;
  // A reference, so that deleting the first layer below also moves the head of the document's own
  // list.
  GrObjectHandle& layers = doc->objects.drawing;
  for (GrObjectHandle layer = layers; layer;) {
    // Read now, because the layer may be deleted before the loop moves on.
    GrObjectHandle next = OBJ_Header(layer)->next;
    if (OBJ_IsLive(layer) && OBJ_Type(layer) == GROBJ_LAYER && OBJ_FirstChild(layer)) {
      GrObjectHandle group = NewGroupObject();
      if (!group) return kErrMemory;
      Handle info = nullptr;
      int status = NewObjectInfoWithAutoId(&info, OBJ_Header(group)->id);
      if (status == kNoErr) status = SetObjectInfoName(info, OBJ_Rec<GrLayerObject>(layer)->name);
      // The side record is made here with the information, so the
      // animations taken over below find it.
      if (status == kNoErr && OBJ_SetInfo(group, info) != kNoErr) status = kErrMemory;
      if (status != kNoErr) {
        DisposeObjectInfo(info);
        OBJ_DisposeList(&group);
        return status;
      }
      // The member list is cut from the layer before the group takes it, so the two never share it
      // and the layer is empty when it is deleted.
      GrObjectHandle members = OBJ_FirstChild(layer);
      (void)OBJ_SetFirstChild(layer, nullptr);
      AddChildren(group, members, false);
      // The first member's animations belong to the group now.
      if (OBJ_Sequences(members)) {
        OBJ_SetSequences(group, OBJ_Sequences(members));
        // Cleared at the old place, so that the sequences have one holder.
        OBJ_SetSequences(members, nullptr);
      }
      UpdateObjectBounds(group, &doc->tables, 4);
      AppendObjects(&collected, group, nullptr, false);
      ++groups;
      // Layers of other kinds stay in the list, emptied.
      if (OBJ_Rec<GrLayerObject>(layer)->kind == kLayerOrdinary) {
        GrObjectHandle gone = layer;
        DeleteObject(&gone, &layers, false);
      }
    }
    layer = next;
  }
  if (groups == 1) {
    // One group alone gives way to its members.
    GrObjectHandle only = collected;
    // With a single filled layer of five members, the five go straight into the 3-D group; with
    // two filled layers, two groups do.
    collected = OBJ_FirstChild(only);
    (void)OBJ_SetFirstChild(only, nullptr);
    SetObjectsParent(collected, nullptr);
    GrObjectHandle gone = only;
    // A separate head for the deletion: collected already points to the members and must not be
    // changed by it.
    GrObjectHandle none = only;
    DeleteObject(&gone, &none, false);
  }
  GrObjectHandle holder = nullptr;
  int status = NewModelGroup(GROBJ_3DGROUP, false, &holder);
  if (status != kNoErr) return status;
  GrObjectHandle target = GetStandardLayer(doc);
  if (!target) target = GetActiveLayer(doc);
  if (!target) {
    // Neither list hangs in the document yet, so both have to be freed here.
    OBJ_DisposeList(&holder);
    OBJ_DisposeList(&collected);
    return kErrBadHandle;
  }
  // Nothing is collected when no layer had members; the 3-D group is then added empty.
  if (collected) AddChildren(holder, collected, false);
  AddChildren(target, holder, false);
  if (AttachModelViewState(holder, 0) == kNoErr) InitModelViewState(holder, doc);
  UpdateObjectBounds(holder, &doc->tables, 4);
  DetachModelViewState(root);
  OBJ_Header(root)->type = GROBJ_GROUP;
  ClearContainerFlags(root, kContainerModelView);
  return kNoErr;
}
