// hnioffer.cpp: what the library offers a host besides the import (the
// export direction and the change test; glue/hnientry.h). Nothing of the
// engine calls these: a host that builds octrees from its own meshes, or
// asks whether a model's files changed since it was opened, does.
#include <sys/stat.h>

#include <cctype>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osutils/osdatetime.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/hnimport/hnilodex.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotnormals.h"
#include "viz/viz_adapters/src/lodex/libdot/dotreduce.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

namespace {

// Engine faces of kind 2 form a second group of the mesh (its other side).
constexpr int32_t kSecondGroupKind = 2;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\"), dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return Lower(path.substr(dot));
}

// The names a model is made of: the file's and each node's shape file
// (".ol" added as the walk reads it), once each, case ignored.
void AddName(std::vector<std::string>* names, const std::string& name) {
  for (const std::string& n : *names)
    if (Lower(n) == Lower(name)) return;
  names->push_back(name);
}

void CollectShapeNames(const dvfAssembly* node, std::vector<std::string>* names, int depth) {
  // A model whose sub-assemblies share their children repeats names, not
  // files: the depth bound only stops a tree that refers to itself.
  if (depth > kHNMaxReferenceDepth * 64) return;
  for (; node; node = node->next) {
    if (node->shapeName && *node->shapeName) {
      std::string name = node->shapeName;
      if (name.size() < 3 || name.compare(name.size() - 3, 3, ".ol") != 0) name += ".ol";
      AddName(names, name);
    }
    if (node->subAssembly) CollectShapeNames(node->subAssembly, names, depth + 1);
    CollectShapeNames(node->firstChild, names, depth + 1);
  }
}

}  // namespace

int32_t HNLODEX_add_surface_to_octree(void* mesh, HNImportContext* context, dotOctree* octree, dotLod* lod,
                                       dappAppearance* appearance, uint32_t* flags) {
  if (!mesh || !context || !octree || !lod || !flags || !context->fnGetMeshFaces ||
      !context->fnGetMeshVertices || !context->fnGetMeshFaceCount)
    return kHNBadArgument;
  const Handle faceHandle = context->fnGetMeshFaces(mesh);
  const Handle vertexHandle = context->fnGetMeshVertices(mesh);
  const auto* faces = static_cast<const HNMeshFace*>(SL_HandleData(faceHandle));
  const auto* xyz = static_cast<const float*>(SL_HandleData(vertexHandle));
  // The counts are the engine's; indices are checked against the vertex
  // block itself, so a mesh that disagrees with its count adds no stray
  // point.
  const int32_t faceCount = context->fnGetMeshFaceCount(mesh);
  const int32_t faceRoom = faces ? SL_GetHandleSize(faceHandle) / int32_t(sizeof(HNMeshFace)) : 0;
  const int32_t vertexCount = xyz ? SL_GetHandleSize(vertexHandle) / int32_t(3 * sizeof(float)) : 0;
  const bool firstPass = (*flags & 1) != 0;
  dotGroup* group = nullptr;
  for (int32_t i = 0; i < std::min(faceCount, faceRoom); ++i) {
    const HNMeshFace& f = faces[i];
    if (firstPass && f.kind == kSecondGroupKind) {
      *flags |= 0x10;  // the host runs the second pass for these
      continue;
    }
    if (!firstPass && f.kind != kSecondGroupKind) continue;
    dotCoord* corner[3];
    bool inside = true;
    for (int k = 0; k < 3; ++k) inside = inside && f.vertex[k] >= 0 && f.vertex[k] < vertexCount;
    if (!inside) continue;
    if (!group && !(group = dotLodGetCreateGroup(lod, appearance, 0))) return kHNNoMemory;
    for (int k = 0; k < 3; ++k)
      corner[k] = dotOctreeGetCreateCoord(octree, 0, xyz + size_t(f.vertex[k]) * 3, nullptr, nullptr, nullptr);
    dotGroupAddTriangle(octree, group, corner[0], corner[1], corner[2]);
  }
  return kHNOk;
}

int32_t HNLODEX_create_octree_polyform_lod_file(dotOctree** octree, dotPolyform** polyform, dotLod** lod,
                                                 dappFile** file) {
  if (!octree || !polyform || !lod || !file) return kHNBadArgument;
  *octree = dotOctreeCreate();
  *polyform = dotPolyformCreate();
  dotOctreeAddPolyform(*octree, *polyform);
  *lod = dotPolyformGetCreateLod(*polyform, 0, -1, nullptr);
  *file = dappFileCreate();
  return *octree && *polyform && *lod && *file ? kHNOk : kHNNoMemory;
}

int32_t HNLODEX_decim_octree_reduce(dotOctree* octree) {
  // The levels to reduce: those of the first level of detail the octree
  // holds; an octree without one has nothing to reduce.
  const dotLod* first = nullptr;
  for (const dotPolyform* p = octree ? octree->polyforms : nullptr; p && !first; p = p->next) first = p->levels;
  if (!first) return kHNBadArgument;
  const float distance = first->nearDist;
  dotGroupNormaliseSetBreakAngle(0.34202f);  // creases from 70 degrees
  dotGroupNormalise(octree, distance);
  double diagonal = 0;
  for (int k = 0; k < 3; ++k) {
    const double side = double(octree->boxMax[k]) - double(octree->boxMin[k]);
    if (side > 0) diagonal += side * side;
  }
  const float tolerance = float(0.0005 * std::sqrt(diagonal));
  int32_t mode;
  float percentage, tp, tn, crease;
  dotGroupDecimateGetParameters(&mode, &percentage, &tp, &tn, &crease);
  dotGroupDecimateSetParameters(0, 0, tolerance, tolerance, 0.9962f);  // within 5 degrees
  dotGroupDecimateTriangles(octree, distance);
  dotGroupDecimateSetParameters(mode, percentage, tp, tn, crease);
  return kHNOk;
}

void HNLODEX_purge() { dpgPurge(); }

void HNLODEX_free_file_and_octree(dappFile* file, dotOctree* octree) {
  dappFileFree(file);
  dotOctreeFree(octree);
}

dappAppearance* HNLODEX_appearance_from_colour(dappFile* file, const float* rgb) {
  return file && rgb ? dappFileGetCreateAppearanceFromColor(file, rgb) : nullptr;
}

bool HNLODEX_has_file_changed(const char16_t* widePath, const DateTimeRecord* date) {
  if (!widePath || !date) return false;
  const std::string path = HNLODEX_utf8(widePath);
  const std::string extension = ExtensionOf(path);
  const bool assembly = extension == ".ed" || extension == ".hns" || extension == ".edz" || extension == ".hnz";
  if (extension != ".ol" && !assembly) return false;
  std::vector<std::string> names{dpgFileNameStripDirectory(path.c_str())};
  if (assembly) {
    HNImport import{};
    if (HNLODEX_load_dvfFile(&import.conversion, path, false) == kHNOk)
      dpgRunGuarded(0, [&] {
        CollectShapeNames(dvfFileGetRootAssembly(import.conversion), &names, 0);
        return 0;
      });
    HNLODEX_free(&import);
    HNLODEX_end_job();
    dpgPurge();
  }
  // The files are looked for beside the model, where the import reads them.
  const std::string folder(path.c_str(), dpgFileNameStripDirectory(path.c_str()) - path.c_str());
  for (const std::string& name : names) {
    struct stat st;
    const std::string file = name.front() == '/' ? name : folder + name;
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    DateTimeRecord written{};
    OS_DateTimeFromPosix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, &written);
    if (OS_CompareDateTime(&written, date) > 0) return true;
  }
  return false;
}
