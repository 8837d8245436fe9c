// Model views: set-up from the document, saved projection views, model and
// mesh boxes.
#include "engine/document/model/modelview.h"

#include <cmath>
#include <cstring>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/modelstate.h"
#include "qor_common/gdi/geometry/georects.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/ostext.h"

namespace {

// Gives a model state its view and measures boxes. InitModelViewState fills a state first and then
// lets StoreModelProjectionView act on the view code just set. A saved projection is a block owned
// by the state, holding a name and two angles; RestoreModelProjectionView later turns it back into
// an entry of a document's view table. The renderer is reached through one process-wide table of
// procedures, whose entries are filled with defaults so that they can be called without a null
// test. GetModelBounds works through that table too, while ComputeMeshBounds needs only the mesh's
// own blocks.
constexpr int16_t kProjectionViewCode = 909;

void DefaultInitProjectionView(ViewEntry* v, int32_t key, const char16_t* name, double a, double b) {
  std::memset(v, 0, sizeof(*v));
  v->key = key;
  STR_CopyBoundedW(v->name, name, 31);
  v->name[31] = 0;
  // fmod keeps the sign of a, so a negative angle needs one more turn: -30 stays -30 and becomes
  // 330, while 750 becomes 30.
  double x = std::fmod(a, 360.0);
  if (x < 0) x += 360;
  v->xAngle = static_cast<float>(x);
  // The stored second angle counts the other way round: b = 90 is stored as 270.
  // StoreModelProjectionView applies the same 360 minus, so saving and restoring gives the stored
  // angle back.
  v->yAngle = static_cast<float>(360 - b);
  UpdateProjection(v, 0);
}

ModelViewServices DefaultServices() {
  ModelViewServices s{};
  s.viewMatrix = [](Matrix4*, int32_t, double) { return false; };
  s.currentProjectionView = []() -> const ViewEntry* { return nullptr; };
  s.initProjectionView = DefaultInitProjectionView;
  return s;
}

ModelViewServices& Services() {
  // The local static is built on the first call, so the table is ready whichever caller comes
  // first.
  static ModelViewServices s = DefaultServices();
  return s;
}

bool IsGroup(GrObjectHandle obj) {
  const int t = OBJ_Type(obj);
  return t == GROBJ_GROUP || t == GROBJ_3DGROUP;
}

}  // namespace

const ModelViewServices* MVS_GetViewServices() { return &Services(); }

void MVS_SetViewServices(const ModelViewServices* services) {
  const ModelViewServices d = DefaultServices();
  ModelViewServices s = services ? *services : d;
  // Gaps are filled from the defaults before the table goes into force, because the callers here
  // use the entries without testing them.
  if (!s.viewMatrix) s.viewMatrix = d.viewMatrix;
  if (!s.currentProjectionView) s.currentProjectionView = d.currentProjectionView;
  if (!s.initProjectionView) s.initProjectionView = d.initProjectionView;
  Services() = s;
}

int StoreModelProjectionView(Handle state) {
  ModelViewState* s = MVS_State(state);
  if (!s) return kErrBadHandle;
  if (s->viewCode != kProjectionViewCode) {
    OSM_DisposePtr(s->savedProjection);
    s->savedProjection = nullptr;
    return 0;
  }
  const ViewEntry* view = Services().currentProjectionView();
  if (!view) return 0;
  // A block from an earlier call is written over in place; a failed allocation therefore happens
  // only when there was nothing saved.
  if (!s->savedProjection) {
    const int st = OSM_NewPtr(sizeof(SavedProjectionView), &s->savedProjection);
    if (st != 0) return st;
  }
  auto* p = reinterpret_cast<SavedProjectionView*>(s->savedProjection);
  std::memset(p, 0, sizeof(*p));
  STR_CopyBoundedW(p->name, view->name, 31);
  p->angle1 = view->xAngle;
  p->angle2 = 360 - view->yAngle;
  return 0;
}

int CopyModelProjectionView(Handle source, Handle target) {
  ModelViewState* t = MVS_State(target);
  if (!t) return kErrBadHandle;
  // The old block is freed before the source is read, so source and target must be different
  // states. A source without a saved projection leaves the target without one as well.
  OSM_DisposePtr(t->savedProjection);
  t->savedProjection = nullptr;
  const ModelViewState* s = MVS_State(source);
  if (!s || !s->savedProjection) return 0;
  const int st = OSM_NewPtr(sizeof(SavedProjectionView), &t->savedProjection);
  if (st != 0) return st;
  std::memcpy(t->savedProjection, s->savedProjection, sizeof(SavedProjectionView));
  return 0;
}

int RestoreModelProjectionView(Handle state, DocumentRecord* doc) {
  const ModelViewState* s = MVS_State(state);
  if (!s || !doc) return kErrBadHandle;
  if (s->viewCode != kProjectionViewCode || !s->savedProjection) return 0;
  SavedProjectionView p;
  std::memcpy(&p, s->savedProjection, sizeof(p));
  p.name[31] = 0;  // a stored name is not trusted to be terminated
  // A view of the same name already in the document wins and keeps its own angles; the saved ones
  // are then not used.
  if (FindProjectionView(doc->viewTable, p.name) >= 0) return 0;
  ViewEntry v;
  Services().initProjectionView(&v, CountProjectionViews(doc->viewTable) + 1, p.name, p.angle1,
                                p.angle2);
  return AddProjectionView(&doc->viewTable, &v) ? 0 : kErrMemory;
}

int InitModelViewState(GrObjectHandle obj, DocumentRecord* doc) {
  if (!IsGroup(obj)) return kErrBadHandle;
  ModelViewState* s = MVS_State(OBJ_ModelState(obj));
  if (!s) return kErrBadHandle;
  if (const ModelViewState* v = doc ? MVS_State(doc->view3DState) : nullptr) {
    s->viewKind = v->viewKind;
    s->modelNumber = v->modelNumber;
    s->offsetX = v->offsetX;
    s->offsetY = v->offsetY;
    s->viewParameter = v->viewParameter;
    s->viewCode = v->viewCode;
  } else {
    // The number must be free in the whole document, not only beside the
    // object; an object not yet placed counts its own list.
    GrObjectHandle list = doc && doc->objects.drawing ? doc->objects.drawing : obj;
    s->viewKind = 2;
    s->modelNumber = NextFreeModelNumber(1, list);
    // The rectangle starts at zero, so without a window both offsets come out 0; a client area 800
    // wide and 600 high gives 400 and 300.
    Rect r{};
    if (WindowRef window = DOC_FindDocumentWindow(doc)) Win_GetClientRect(&r, window);
    s->offsetX = static_cast<float>(r.right - r.left) / 2;
    s->offsetY = static_cast<float>(r.bottom - r.top) / 2;
    s->viewParameter = 0;
    s->viewCode = 902;
  }
  // This has to follow the assignment of viewCode, which decides whether a projection is kept or
  // freed. It comes before the type changes, so a failure leaves the object the kind of group it
  // was.
  const int st = StoreModelProjectionView(OBJ_ModelState(obj));
  if (st != 0) return st;
  OBJ_Header(obj)->type = GROBJ_3DGROUP;
  OBJ_Rec<GrGroupObject>(obj)->containerFlags |= kContainerModelView;
  return 0;
}

bool GetModelBounds(FloatBounds3D* out, GrObjectHandle obj) {
  if (!out) return false;
  const GrObjectHeader* o = OBJ_Header(obj);
  if (!o) return false;
  *out = OBJ_HeaderBounds(o);
  // The stored box is already in out here, so each false return from this point on still hands the
  // caller that box.
  const ModelViewState* s = MVS_State(GetModelViewState(obj));
  if (!s) return false;
  Matrix4 m;
  if (!Services().viewMatrix(&m, s->viewCode, s->viewParameter)) return false;
  const DocumentRecord* doc = DOC_CurrentDocument();
  if (doc && doc->rotationInForce) {
    // The rotation turns about the document's centre as seen from the
    // model's origin, which sits at the state's offsets.
    const double cx = doc->rotationCentre[0] - s->offsetX;
    const double cy = doc->rotationCentre[1] - s->offsetY;
    const double cz = doc->rotationCentre[2];
    // Shifting the centre to the origin, turning, and shifting back keeps the centre fixed. The
    // steps are added after the view matrix, so the rotation acts on the model as already seen.
    MTX_Translate4(-cx, -cy, -cz, &m);
    MTX_Multiply4(&doc->rotation3D, &m, &m);
    MTX_Translate4(cx, cy, cz, &m);
  }
  FloatBounds3D b = OBJ_HeaderBounds(o);
  if (OBJ_BoundsEmpty(&b)) return false;
  MTX_TransformBounds3(&b, &m);
  // The offsets place the model's origin in the document, so they are added after the matrix; z
  // has no offset.
  b.minX += s->offsetX;
  b.maxX += s->offsetX;
  b.minY += s->offsetY;
  b.maxY += s->offsetY;
  *out = b;
  return true;
}

void ComputeMeshBounds(GrObjectHandle obj) {
  if (OBJ_Type(obj) != GROBJ_MESH) return;
  // A mesh keeps its box's z range in its record: storing it cannot fail.
  FloatBounds3D box = kEmptyFloatBounds3D;
  const MeshHeader* mesh = OBJ_Rec<GrMeshObject>(obj)->mesh;
  if (!mesh || !mesh->points) {
    (void)OBJ_SetBounds(obj, box);
    return;
  }
  // Counts are trusted only as far as the blocks reach.
  int32_t points = SL_GetHandleSize(mesh->points) / static_cast<int32_t>(sizeof(FloatPoint3D));
  // The smaller of the count and the block's capacity is used: a block with room for 10 points and
  // a count of 12 gives 10, a negative count gives 0.
  if (mesh->pointCount < points) points = mesh->pointCount < 0 ? 0 : mesh->pointCount;
  const auto* p = static_cast<const FloatPoint3D*>(SL_HandleData(mesh->points));
  int32_t triangles = 0;
  if (mesh->triangles) {
    triangles = SL_GetHandleSize(mesh->triangles) / static_cast<int32_t>(sizeof(MeshTriangle));
    if (mesh->triangleCount < triangles) triangles = mesh->triangleCount < 0 ? 0 : mesh->triangleCount;
  }
  if (triangles == 0) {
    for (int32_t i = 0; i < points; ++i) GEO_ExtendBounds3D(&p[i], &box);
    (void)OBJ_SetBounds(obj, box);
    return;
  }
  const auto* t = static_cast<const MeshTriangle*>(SL_HandleData(mesh->triangles));
  for (int32_t i = 0; i < triangles; ++i) {
    const int32_t* v = t[i].vertex;
    // One bad index drops the whole triangle before its corners are read, so nothing outside the
    // point block is touched.
    if (v[0] < 0 || v[0] >= points || v[1] < 0 || v[1] >= points || v[2] < 0 || v[2] >= points)
      continue;
    for (int k = 0; k < 3; ++k) GEO_ExtendBounds3D(&p[v[k]], &box);
  }
  (void)OBJ_SetBounds(obj, box);
}
