// exportmesh.cpp: the mesh processing handed to readers (exportmesh.h).
#include "engine/render/export/exportmesh.h"

#include "base/qortypes.h"
#include "engine/render/mesh/meshobjects.h"
#include "engine/render/mesh/meshstrips.h"
#include "engine/render/record/renderrecord.h"

namespace {

// Where buffer objects will draw the meshes, their strips are joined into
// one per mesh (one draw call each) while the model-wide share of added
// vertices allows; elsewhere they stay apart.
StripJoinTotals* JoinTotals() {
  RND_LoadMeshFeatures();
  return GLMeshFeatures[1] ? &MeshStripJoinTotals : nullptr;
}

}  // namespace

int EXP_PrepareGroupMeshes(GrObjectHandle group, int32_t normalMode) {
  int st = PrepareChildMeshes(group);
  if (st == kNoErr && OBJ_FirstChild(group))
    st = SmoothMeshList(OBJ_FirstChild(group), normalMode, JoinTotals());
  return st;
}

int EXP_SmoothLayerMeshes(GrObjectHandle layer, int32_t normalMode) {
  return SmoothMeshList(OBJ_FirstChild(layer), normalMode, JoinTotals());
}
