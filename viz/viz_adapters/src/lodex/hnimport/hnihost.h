// hnihost.h: an import context of the library's own, for programs that run
// the import without the engine (hn2mesh, the tests): the meshes and groups
// the callbacks receive are kept in memory and can be written as OBJ.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/hnimport.h"

struct HNHostMesh {
  ~HNHostMesh();
  std::vector<HNMeshFace> faces;
  std::vector<float> vertices;  // x, y, z per vertex
  // What the import fills, as the engine's meshes hand it out: handles of
  // the faces and of room for three vertices a face, copied into the
  // vectors above (and disposed) when the mesh is finished.
  Handle facesHandle = nullptr, verticesHandle = nullptr;
  int32_t vertexCount = 0;
  float rgbt[4] = {0, 0, 0, 0};
  int32_t group = -1;  // index of the group that closed it; -1 while open
};

struct HNHostGroup {
  std::string name;
  std::string instanceName;
  int32_t parent = -1;  // the enclosing group, once closed
  std::vector<int32_t> children;  // groups and meshes are kept in order of closing
};

struct HNHost {
  ~HNHost();
  HNImportContext context{};
  std::vector<std::unique_ptr<HNHostMesh>> meshes;
  std::vector<HNHostGroup> groups;
  std::vector<std::u16string> viewables;
  std::vector<std::u16string> log;
  int32_t progressCalls = 0;
  // The progress call that answers "no longer wanted" (as a host whose
  // caller gave up); -1: none does.
  int32_t cancelAtCall = -1;
  // Items made since the last begin: meshes as their index, groups as
  // -(index + 1).
  std::vector<int32_t> open;
};

// A host whose context has every callback filled and reads `path` (UTF-8)
// at scale 1 with named groups.
std::unique_ptr<HNHost> HN_NewHost(const std::string& path);
// Writes every mesh as OBJ: "g" lines with the path of group names, "v" and
// "f" lines, and the colour of each mesh as a comment.
void HN_WriteHostObj(const HNHost& host, std::ostream& out);
