// meshpick.cpp: the tree walk of picking: layers, groups, 3-D scenes and
// their meshes, drawn into the pick region in selection mode.
#include "engine/render/picking/meshpick.h"

#include <algorithm>
#include <vector>

#include "engine/render/device/meshdraw.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/mesh/meshobjects.h"
#include "engine/render/mesh/meshstrips.h"
#include "engine/render/painters/meshcache.h"
#include "engine/render/passes/passinternal.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/document/records/viewentry.h"
#include "engine/geometry/views/projection.h"
#include "qor_common/gdi/geometry/worldmap.h"

// The renderer's scene half sizes (renderglobals.cpp), which the model
// rotation turns about.
extern float gSceneHalfWidth, gSceneHalfHeight;

namespace {

constexpr int32_t kContainerModel = 8;

struct PickWalk {
  DocumentRecord* doc;
  RenderRecord rec;
  Point device;
  FloatPoint world;
  bool anyModelGroups;
  int32_t markedDepth = 0;
  int32_t result = 0;
  GrObjectHandle root = nullptr;  // a model root: one scene of all layers
};

// The object's drawing state as the renderer computes it (from its
// parent's, with its running animations); false when it is not drawn.
bool ObjectShown(PickWalk* w, GrObjectHandle o, const RenderObjectState* parent,
                 RenderObjectState* state) {
  if (OBJ_Header(o)->state != kObjLive) return false;
  RND_ComputeState(parent, state, o);
  const RenderServices* sv = RND_GetServices();
  if (sv->applyAnimations) sv->applyAnimations(o, w->rec.animationPlayer, state);
  return ObjectIsVisible(&w->rec, o, state);
}

// The renderer draws an object whose state carries a 3-D transform (its
// own placement or an animation) under view = transform x view, and its
// children inherit that view: the same here, so that a moved or animated
// part is picked where it is drawn.
void TakeTransform(RenderObjectState* state, Matrix4* view) {
  if (!state->transformInUse) return;
  MTX_Multiply4(view, view, &state->transform3D);
  MTX_Identity4(&state->transform3D);
  state->transformInUse = 0;
}

// The strips of a mesh object (its triangles as one-triangle strips when it
// has none yet), and the faces whose marked edges the renderer draws as
// lines: a click on such an edge picks its part as the picture shows it.
void MeshOf(GrObjectHandle o, MeshData* out) {
  *out = MeshData{};
  if (const MeshData* kept = MSH_CachedDrawMesh(o)) {
    out->stripVertices = kept->stripVertices;
    out->stripLengths = kept->stripLengths;
    out->transparency = kept->transparency;
    if (kept->hasEdgeOnlyFaces) {
      out->faces = kept->faces;
      out->vertices = kept->vertices;
      out->flags = kept->flags | kMeshClassesStale;
      out->edgeAngle = kept->edgeAngle;  // classified as the renderer classifies them
      out->hasEdgeOnlyFaces = true;
    }
    return;
  }
  MeshData faces;
  if (!MSH_ReadObject(o, &faces)) return;
  const int32_t n = int32_t(faces.vertices.size());
  for (const MeshFace& f : faces.faces) {
    if (f.v[0] < 0 || f.v[1] < 0 || f.v[2] < 0 || f.v[0] >= n || f.v[1] >= n || f.v[2] >= n) continue;
    for (int32_t x : f.v) {
      const FloatPoint3D& p = faces.vertices[x];
      out->stripVertices.insert(out->stripVertices.end(), {p.x, p.y, p.z, 0, 0, 1});
    }
    out->stripLengths.push_back(3);
  }
}

struct Collected {
  std::vector<MeshData> meshes;
  std::vector<uint32_t> names;
  std::vector<Matrix4> views;  // each mesh's model-view, before z is turned
  std::vector<FloatBounds3D> bounds;  // each mesh object's own bounds
};

void CollectMeshes(PickWalk* w, GrObjectHandle first, const RenderObjectState* parent,
                   const Matrix4& view, Collected* out) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    RenderObjectState state;
    if (OBJ_Type(o) == GROBJ_LAYER) {
      // The layers of a document whose root is the model: only visible,
      // unlocked ones are picked, as at the top of a 2-D document.
      const GrLayerObject* l = OBJ_Rec<GrLayerObject>(o);
      if (OBJ_Header(o)->state != kObjLive || !l->visible || l->locked) continue;
      RND_ComputeState(parent, &state, o);
      CollectMeshes(w, OBJ_FirstChild(o), &state, view, out);
      continue;
    }
    if (!ObjectShown(w, o, parent, &state)) continue;
    Matrix4 own = view;
    TakeTransform(&state, &own);
    const int type = OBJ_Type(o);
    if (type == GROBJ_MESH) {
      out->meshes.emplace_back();
      MeshOf(o, &out->meshes.back());
      const bool pickable = !w->anyModelGroups || w->markedDepth > 0;
      out->names.push_back(pickable ? uint32_t(OBJ_Header(o)->id) : 0);
      out->views.push_back(own);
      out->bounds.push_back(OBJ_Bounds(o));
    } else if (type == GROBJ_GROUP || type == GROBJ_3DGROUP) {
      const bool marked = type == GROBJ_3DGROUP &&
                          (OBJ_Rec<GrGroupObject>(o)->containerFlags & kContainerModel);
      w->markedDepth += marked;
      CollectMeshes(w, OBJ_FirstChild(o), &state, own, out);
      w->markedDepth -= marked;
    }
  }
}

// The renderer loads a view with z turned around and its depth range runs
// from the smallest z: the same here, so the nearest is the drawn one.
Matrix4 Turned(const Matrix4& view) {
  Matrix4 turned = view;
  for (int row = 0; row < 4; ++row) turned.m[row * 4 + 2] = -turned.m[row * 4 + 2];
  return turned;
}

// The view matrix turned by the document's model rotation (the right
// button's and the rotate tool's) about its model box, as Begin3DScene
// turns what it draws; the renderer's scene half sizes and current matrix
// are put back, as a pick draws nothing.
void ApplyModelRotation(DocumentRecord* doc, float hw, float hh, Matrix4* view) {
  const float savedW = gSceneHalfWidth, savedH = gSceneHalfHeight;
  Matrix4 current;
  MTX_GetCurrent4(&current);
  gSceneHalfWidth = hw;
  gSceneHalfHeight = hh;
  ApplyDocModelRotation(doc, view, nullptr, nullptr);
  gSceneHalfWidth = savedW;
  gSceneHalfHeight = savedH;
  MTX_SetCurrent4(&current);
}

// One 3-D group: its scene as the renderer sets it up, then its meshes
// (those from `first`: its members, or the layers of a model root).
void PickScene(PickWalk* w, GrObjectHandle group, GrObjectHandle first, RenderObjectState* state) {
  int32_t shading = 2, viewCode = 902;
  float hw = 0, hh = 0, distance = 0;
  const RenderServices* sv = RND_GetServices();
  if (!(sv->modelViewSettings &&
        sv->modelViewSettings(group, &shading, &hw, &hh, &distance, &viewCode))) {
    hw = hh = distance = 0;
    viewCode = 902;
  }
  double d = distance;
  Matrix4 view;
  ViewEntry docView;
  const bool hasView =
      w->doc && CopyProjectionView(w->doc->viewTable, &docView, w->doc->currentView);
  GetDocViewMatrix(&view, hasView ? &docView : nullptr, viewCode, &d);
  // The depth range comes from the view before the model turns, as the
  // renderer's does; the meshes are placed by the turned view.
  FloatBounds3D box = OBJ_Bounds(group);
  MTX_TransformBounds3(&box, &view);
  if (w->doc && w->doc->view3DState) ApplyModelRotation(w->doc, hw, hh, &view);
  FloatBounds3D turnedBox = OBJ_Bounds(group);
  MTX_TransformBounds3(&turnedBox, &view);
  const bool marked = OBJ_Rec<GrGroupObject>(group)->containerFlags & kContainerModel;
  w->markedDepth += marked;
  // The scene's own transform applies to all of it, as the renderer pushes it.
  Matrix4 sceneView = view;
  TakeTransform(state, &sceneView);
  Collected found;
  CollectMeshes(w, first, state, sceneView, &found);
  w->markedDepth -= marked;
  // Where the meshes are drawn: the group's box, widened by every mesh moved
  // out of it (the group's bounds hold the points, not their transforms).
  FloatBounds3D shown = turnedBox;
  for (size_t i = 0; i < found.meshes.size(); ++i) {
    FloatBounds3D b = found.bounds[i];
    MTX_TransformBounds3(&b, &found.views[i]);
    shown.minX = std::min(shown.minX, b.minX);
    shown.minY = std::min(shown.minY, b.minY);
    shown.maxX = std::max(shown.maxX, b.maxX);
    shown.maxY = std::max(shown.maxY, b.maxY);
  }
  const float px = w->world.x - hw, py = w->world.y - hh;
  if (px < shown.minX || px > shown.maxX || py < shown.minY || py > shown.maxY) return;
  float depthMax = std::max(w->rec.sceneDepthMax, box.maxZ);
  float depthMin = std::min(w->rec.sceneDepthMin, box.minZ);
  if (viewCode == kViewCodeDistance) {
    // The distance view cuts off what lies beyond its distance: so does the
    // pick, or a part the picture leaves out would be found.
    ClampDistanceDepth(&depthMax, &depthMin, static_cast<float>(d));
  } else if (depthMax - depthMin < 0.0001f) {
    depthMax += 0.0001f;
    depthMin -= 0.0001f;
  }
  // World bounds of the 8 x 8 pixels around the point, in scene terms.
  const Rect r{w->device.y - 4, w->device.x - 4, w->device.y + 4, w->device.x + 4};
  FloatBounds pick;
  MAP_RectToWorldBounds(&pick, &r);
  pick.minX -= hw;
  pick.maxX -= hw;
  pick.minY -= hh;
  pick.maxY -= hh;
  std::vector<Matrix4> turnedViews;
  turnedViews.reserve(found.views.size());
  for (const Matrix4& v : found.views) turnedViews.push_back(Turned(v));
  std::vector<PickEntry> entries;
  for (size_t i = 0; i < found.meshes.size(); ++i)
    entries.push_back(PickEntry{&found.meshes[i], found.names[i], &turnedViews[i], &found.views[i]});
  const Matrix4 turned = Turned(view);
  const uint32_t hit = MSH_PickMeshes(entries.data(), int32_t(entries.size()), &turned, &pick,
                                      -depthMax, -depthMin);
  w->result = int32_t(hit);
}

void PickList(PickWalk* w, GrObjectHandle first, const RenderObjectState* parent) {
  for (GrObjectHandle o = first; o && !w->result; o = OBJ_Header(o)->next) {
    RenderObjectState state;
    if (!ObjectShown(w, o, parent, &state)) continue;
    if (OBJ_Type(o) == GROBJ_3DGROUP) PickScene(w, o, OBJ_FirstChild(o), &state);
    else if (OBJ_Type(o) == GROBJ_GROUP) PickList(w, OBJ_FirstChild(o), &state);
  }
}

}  // namespace

int32_t PickObjectGL(DocumentRecord* doc, const Point* device) {
  if (!doc || !device || !doc->objects.drawing) return 0;
  // A document made by the 3-D import has the model as its root: the whole
  // of its layers is one scene, drawn (and picked) as the renderer's tree
  // walk draws it.
  GrObjectHandle root = doc->objects.root;
  if (root && (!OBJ_IsLive(root) || OBJ_Type(root) != GROBJ_3DGROUP)) root = nullptr;
  Scene3DCounts counts{};
  const bool groups = CountScene3DGroups(doc->objects.drawing, &counts) &&
                      counts.modelGroups + counts.otherGroups > 0;
  if (!root && !groups) return 0;
  PickWalk w{doc, {}, *device, {}, counts.modelGroups > 0};
  w.root = root;
  InitRenderRecord(&w.rec, doc, nullptr, 0);
  w.rec.tables = doc->tables;
  MAP_PointToWorld(&w.world, device);
  RDV_WithPickFrame(
      [](void* context) {
        auto* w = static_cast<PickWalk*>(context);
        if (w->root) {
          RenderObjectState state;
          RND_ComputeState(nullptr, &state, w->root);
          GrObjectHandle first = OBJ_FirstChild(w->root);
          if (!first) first = w->doc->objects.drawing;
          PickScene(w, w->root, first, &state);
          return;
        }
        for (GrObjectHandle layer = w->doc->objects.drawing; layer && !w->result;
             layer = OBJ_Header(layer)->next) {
          if (OBJ_Type(layer) != GROBJ_LAYER || OBJ_Header(layer)->state != kObjLive) continue;
          const GrLayerObject* l = OBJ_Rec<GrLayerObject>(layer);
          if (!l->visible || l->locked) continue;
          RenderObjectState state;
          RND_ComputeState(nullptr, &state, layer);
          PickList(w, OBJ_FirstChild(layer), &state);
        }
      },
      &w);
  return w.result;
}
