// exportmesh.cpp: the mesh processing handed to readers (exportmesh.h).
#include "engine/render/export/exportmesh.h"

#include "base/qortypes.h"
#include "engine/render/mesh/meshobjects.h"

int EXP_PrepareGroupMeshes(GrObjectHandle group, int32_t normalMode) {
  int st = PrepareChildMeshes(group);
  if (st == kNoErr && OBJ_FirstChild(group)) st = SmoothMeshList(OBJ_FirstChild(group), normalMode);
  return st;
}

int EXP_SmoothLayerMeshes(GrObjectHandle layer, int32_t normalMode) {
  return SmoothMeshList(OBJ_FirstChild(layer), normalMode);
}
