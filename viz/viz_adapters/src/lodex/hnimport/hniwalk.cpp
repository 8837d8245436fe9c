// hniwalk.cpp: the walk of the assembly tree and the meshes it hands to the
// engine (hnilodex.h).
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "viz/viz_adapters/src/lodex/hnimport/hnilodex.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdot/dottext.h"
#include "qor_common/memory/osmemhandles.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfinstances.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvftessellation.h"

namespace {

void Log(HNImportContext* c, const std::string& text) {
  if (c->fnLogMessage) c->fnLogMessage(0, HNLODEX_utf16(text).c_str(), 0, 1, 0);
}

std::string Folder(const char* path) {
  char* folder = nullptr;
  dpgFileNameSplit(path ? path : "", &folder, nullptr, nullptr);
  std::string out = folder ? folder : "";
  free(folder);
  return out;
}

// The full path of a node's shape file: beside the assembly file the node
// was read from (a referenced file's nodes hang below the node that names
// it; an ED branch link's file is read into a node that names it with
// kind 1 or 5), with ".ol" added to a name that ends neither in ".ol" nor in ".hng"
// (assemblies name OL shapes either way, HNG shapes by their full name).
std::string ShapePath(const HNImport* import, const dvfAssembly* node) {
  std::string folder = Folder(import->conversion->sourcePath);
  for (const dvfAssembly* a = node; a; a = a->parent)
    if ((a->source.kind == kDvfSourceAssemblyFile || a->source.kind == DVF_SOURCE_LINKED || a->source.kind == 1) &&
        a->source.path) {
      folder = Folder(a->source.path);
      break;
    }
  const std::string name = node->shapeName;
  auto endsWith = [&](const char* tail) {
    const size_t n = std::strlen(tail);
    return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
  };
  const bool named = endsWith(".ol") || endsWith(".hng");
  char* path = dpgFileNameJoin(folder.c_str(), name.c_str(), named ? nullptr : "ol");
  std::string out = path;
  free(path);
  return out;
}

bool StructureSelected(const HNImport* import) { return import->context->structureCursor == nullptr; }

// The diffuse colour of the appearance handed down, else of the group's;
// the transparency from the group's own appearance.
int SendMeshColour(HNImportContext* c, const dotGroup* group, void* mesh,
                   const dappAppearance* handed) {
  float rgbt[4] = {0, 0, 1, 0};
  const dappAppearance* a = handed && handed->material ? handed : group->appearance;
  if (a && a->material) std::memcpy(rgbt, a->material->diffuse, 3 * sizeof(float));
  if (group->appearance && group->appearance->material)
    rgbt[3] = 1.0f - group->appearance->material->opacity;
  return c->fnFinishMesh ? c->fnFinishMesh(c, mesh, rgbt) : kHNOk;
}

// The level of detail the engine is given: the finest (smallest near
// distance of those not negative, else the first).
const dotLod* FinestLevel(const dotPolyform* polyform) {
  if (!polyform || !polyform->levels) return nullptr;
  const dotLod* level = polyform->levels;
  for (const dotLod* l = level->next; l; l = l->next)
    if (l->nearDist >= 0 && l->nearDist < level->nearDist) level = l;
  return level;
}

// Calls `fn` with every polyform of the shape the engine is shown (bodies
// and faces not on a hidden layer) until it returns non-zero; that status.
template <class Fn>
int ForEachShownPolyform(const dvfFile* conversion, const dvfShape* shape, Fn fn) {
  int status = kHNOk;
  const int mode = conversion->layerMode;
  for (dvfBody* b = shape->bodies; b && status == kHNOk; b = b->next) {
    if (dvfLayerHidden(&b->attributes, conversion, mode)) continue;
    if (!b->regions) {
      status = fn(b->polyform);
      continue;
    }
    for (dglRegion* r = b->regions; r && status == kHNOk; r = r->next)
      for (dglShell* s = r->shells; s && status == kHNOk; s = s->next)
        for (dglFace* f = s->faces; f && status == kHNOk; f = f->next)
          if (!dvfLayerHidden(&f->attributes, conversion, mode)) status = fn(f->polyform);
  }
  return status;
}

// The meshes and triangles one placement of the shape hands to the engine
// (a mesh for each group of triangles of each shown polyform).
dvfInstanceMade ShapeCost(const dvfFile* conversion, const dvfShape* shape) {
  dvfInstanceMade each;
  ForEachShownPolyform(conversion, shape, [&](const dotPolyform* p) {
    if (const dotLod* level = FinestLevel(p))
      for (const dotGroup* g = level->groups; g; g = g->next)
        if (g->triangleCount > 0) {
          ++each.meshes;
          each.triangles += g->triangleCount;
        }
    return kHNOk;
  });
  return each;
}

// Refuses the model: the log says so, and the context keeps the words,
// which the engine gives as the open's reason.
int Refuse(HNImportContext* c, int status, const std::string& words) {
  Log(c, "HN import error: " + words + " and is not read");
  std::snprintf(c->refusal, sizeof c->refusal, "%s", words.c_str());
  return status;
}

// The words of a charge the budget refused.
std::string OverBudget(const HNImport* import, const dvfInstanceMade& more, int error) {
  const dvfInstanceBudget& budget = *dvfInstanceBudgetGet();
  if (error == kDvfErrTooManyTriangles)
    return "the model makes more than " + std::to_string(budget.triangles) + " triangles";
  dvfInstanceMade all = import->made;
  all.instances += more.instances;
  all.meshes += more.meshes;
  all.triangles += more.triangles;
  const int64_t mb = dvfInstancesBytes(all.instances, all.meshes, all.triangles) >> 20;
  return "the model places its parts " + std::to_string(import->placements) + " times in " +
         std::to_string(all.instances) + " nodes, making " + std::to_string(all.meshes) + " meshes of " +
         std::to_string(all.triangles) + " triangles (about " + std::to_string(mb) +
         " MB), more than the 3D import's budget of " + std::to_string(budget.bytes >> 20) + " MB";
}

// Charges what the walk is about to make: kHNOk, or the refusal.
int Charge(HNImport* import, const dvfInstanceMade& more) {
  const int error = dvfInstancesCharge(&import->made, more, *dvfInstanceBudgetGet());
  return error == 0 ? kHNOk : Refuse(import->context, kHNTooMany, OverBudget(import, more, error));
}

}  // namespace

void HNLODEX_matrix_multiply(double out[16], const double a[16], const double b[16]) {
  double r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
      r[i * 4 + j] = s;
    }
  std::memcpy(out, r, sizeof r);
}

void HNLODEX_transform_point(float p[3], const double m[16]) {
  const double x = p[0], y = p[1], z = p[2];
  const double w = x * m[3] + y * m[7] + z * m[11] + 1.0;
  if (w == 0) {
    p[0] = p[1] = p[2] = 0;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    const double v = x * m[i] + y * m[4 + i] + z * m[8 + i] + m[12 + i];
    p[i] = static_cast<float>(w == 1.0 ? v : v / w);
  }
}

bool HNLODEX_matrix_is_set(const double m[16]) {
  for (int i = 0; i < 12; ++i)
    if (m[i] >= 0.0001 || m[i] <= -0.0001) return true;
  return false;
}

namespace {

// Reads the file a kind-5 node names and hangs its root below the node:
// the root, or null when the file is refused or cannot be read (logged).
dvfAssembly* ReadReference(HNImport* import, dvfAssembly* node, int* loads) {
  HNImportContext* c = import->context;
  const std::string path = node->source.path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    Log(c, "HN import error: file " + path + " not found and ignored");
    return nullptr;
  }
  if (int(import->readingStack.size()) > kHNMaxReferenceDepth) {
    Log(c, "HN import error: file " + path + " nests too deep and is ignored");
    return nullptr;
  }
  for (const std::string& open : import->readingStack)
    if (open == path) {
      Log(c, "HN import error: file " + path + " refers to itself and is ignored");
      return nullptr;
    }
  if (*loads >= kHNMaxReferencedFiles) {
    Log(c, "HN import error: file " + path + " is one reference too many and is ignored");
    return nullptr;
  }
  ++*loads;
  dvfFile* more = nullptr;
  if (HNLODEX_load_dvfFile(&more, path, c->structureOnly == 0, c) != kHNOk || !more) return nullptr;
  import->references.push_back(more);
  dvfAssembly* root = more->root;
  return root && dvfAssemblyAddChild(node, root) == 0 ? root : nullptr;
}

// Every node below the root once, depth first and without recursion (a
// chain of components can be as long as a file is), reading the files that
// kind-5 nodes name. The files being read are those of the references on
// the way down: a reference to one of them is refused.
void ReadReferences(HNImport* import, dvfAssembly* root) {
  std::unordered_map<const dvfAssembly*, std::string> fileRoots;
  int loads = 0;
  dvfAssemblyVisitOnce(
      root,
      [&](dvfAssembly* node) {
        // Every node ticks: a large assembly takes long here, and the
        // import's caller may have given up meanwhile.
        dvconProgressTick();
        if (auto it = fileRoots.find(node); it != fileRoots.end()) import->readingStack.push_back(it->second);
        // Another assembly file: read in (kind 5), or linked (kind 4: an HNS
        // proxy, which a converter writes apart and the import shows).
        const bool other = node->source.kind == kDvfSourceAssemblyFile || node->source.kind == DVF_SOURCE_LINKED;
        if (!node->shapeName && other && node->source.path)
          if (dvfAssembly* attached = ReadReference(import, node, &loads)) fileRoots[attached] = node->source.path;
      },
      [&](dvfAssembly* node) {
        if (fileRoots.count(node)) import->readingStack.pop_back();
      },
      [](dvfAssembly*) { return true; });  // the model refuses cycles; a damaged one is counted later
}

}  // namespace

int HNLODEX_preprocess_structure(HNImport* import, dvfAssembly* root, bool readReferences) {
  HNImportContext* c = import->context;
  if (!root) return kHNOk;
  if (readReferences) ReadReferences(import, root);
  // The paths are counted, not walked: a model past the budget is refused
  // before the walk that would visit them begins.
  dvfInstanceCount count;
  const dvfInstanceBudget& budget = *dvfInstanceBudgetGet();
  switch (dvfInstancesCount(root, budget, &count)) {
    case 0: break;
    case kDvfErrTooDeep:
      return Refuse(c, kHNTooDeep,
                    "the assembly nests its parts more than " + std::to_string(budget.depth) + " levels deep");
    case kDvfErrTooManyInstances:
      return Refuse(c, kHNTooMany,
                    "the assembly makes more than " + std::to_string(budget.instances) + " instances of its parts");
    default:
      return Refuse(c, kHNTooDeep, "the assembly contains itself");
  }
  for (const auto& [node, uses] : count.uses)
    if (node->shapeName) import->placements += uses;
  // Every node a walk visits may become a group on the engine's side.
  if (int st = Charge(import, dvfInstanceMade{count.instances, 0, 0}); st != kHNOk) return st;
  for (const auto& [node, uses] : count.uses) {
    if (!node->shapeName) continue;
    // Below the instance budget, so these stay well inside 32 bits.
    if (c->progressWanted) c->shapesTotal += int32_t(uses);
    import->shapes[ShapePath(import, node)].uses += int32_t(uses);
  }
  return kHNOk;
}

int HNLODEX_load_polyform(HNImport* import, dotPolyform* polyform, dappAppearance* appearance,
                          const double matrix[16]) {
  HNImportContext* c = import->context;
  const dotLod* level = FinestLevel(polyform);
  if (!level) return kHNOk;
  for (dotGroup* g = level->groups; g; g = g->next) {
    const int32_t n = g->triangleCount;
    if (n <= 0) continue;
    void* mesh = c->fnCreateMesh ? c->fnCreateMesh(c, n) : nullptr;
    if (!mesh) return kHNNoMemory;
    Handle faces = c->fnGetMeshFaces(mesh);
    Handle vertices = c->fnGetMeshVertices(mesh);
    auto* f = static_cast<HNMeshFace*>(SL_HandleData(faces));
    auto* v = static_cast<float*>(SL_HandleData(vertices));
    if (!f || !v) return kHNNoMemory;
    // Each triangle gets vertices of its own; the engine welds equal ones
    // when it prepares the group.
    int32_t written = 0;
    for (dotTriangle* t = g->triangles; t && written < n; t = t->next, ++written) {
      for (int k = 0; k < 3; ++k) {
        float* p = v + (written * 3 + k) * 3;
        p[0] = t->c[k]->point->x;
        p[1] = t->c[k]->point->y;
        p[2] = t->c[k]->point->z;
        HNLODEX_transform_point(p, matrix);
        f[written].vertex[k] = written * 3 + k;
      }
      f[written].kind = 0;
    }
    c->fnSetMeshVertexCount(mesh, written * 3);
    const int st = SendMeshColour(c, g, mesh, appearance);
    if (st != kHNOk) return st;
  }
  return kHNOk;
}

int HNLODEX_read_shape(const HNImportContext* c, dvfFile* conversion, dvfAssembly* node,
                       const char* path) {
  const bool lods = c && c->generateLods;
  const uint32_t flags = conversion->flags;
  if (lods) conversion->flags |= kDvfReadLods;
  const int read = dvfShapeFileRead(conversion, node, path);
  conversion->flags = flags;
  if (read != 1 || !c) return read;
  // The engine shows tessellations alone, at the level of detail quality
  // the user chose; a face that came without one would be lost.
  dvfSetMaxChordHeight(c->lodQuality * 0.09 + 0.009);
  if (lods) {
    conversion->tessellationFlags |= 0x1;
    conversion->flags2 &= ~kDvfSizeKnown;
    int32_t made = 0;
    dvfShapeRetessellate(conversion, node, 0, &made);
  } else {
    dvfShapeTessellateMissing(conversion, node);
  }
  // Texts of the meshes become strokes before the meshes are handed over.
  if (node->shape) dotOctreeCreateTextBlocks(node->shape->octree);
  return read;
}

int HNLODEX_ShapeFileRead(HNImport* import, dvfAssembly* node, const std::string& path) {
  if (!node) return 0;
  // A fatal message turns the console on so that it is seen; the import
  // goes on after a shape's, still without a console.
  const int console = dpgMessages.console;
  const int read = dpgRunGuarded(0, [&]() {
    return HNLODEX_read_shape(import->context, import->conversion, node, path.c_str());
  });
  dpgMessages.console = console;
  return read;
}

int HNLODEX_finish_load_hn_file(HNImport* import, dvfAssembly* node, const double matrix[16],
                                dappAppearance* appearance) {
  HNImportContext* c = import->context;
  if (!node || !matrix || !c) return kHNBadArgument;
  HNImport::ShapeUse* use = nullptr;
  if (node->shapeName) {
    auto it = import->shapes.find(ShapePath(import, node));
    if (it != import->shapes.end()) {
      use = &it->second;
      if (!use->shape) {
        const std::string path = it->first;
        const int read = HNLODEX_ShapeFileRead(import, node, path);
        if (read != 1) {
          Log(c, "HN import error: file " + std::string(dpgFileNameStripDirectory(path.c_str())) +
                     " in assembly " + (node->name ? node->name : "") + " is invalid and ignored");
          dvfShapeFree(node->shape);
          node->shape = nullptr;
        }
        use->shape = node->shape;
        node->shape = nullptr;  // the table holds it until its last use
        // Every use of the shape is charged at its first: a model whose
        // shapes would make more triangles, or take more memory, than the
        // budget stops here, before their meshes are made.
        if (use->shape) {
          const dvfInstanceMade each = ShapeCost(import->conversion, use->shape);
          if (int st = Charge(import, dvfInstancesTimes(each, std::max(use->uses, 1))); st != kHNOk) return st;
        }
      }
    }
  }
  dvfShape* shape = use ? use->shape : node->shape;
  int status = kHNOk;
  // A shape the reader put on the node itself is placed once, here.
  if (shape && !use)
    if (int st = Charge(import, ShapeCost(import->conversion, shape)); st != kHNOk) return st;
  if (shape)
    status = ForEachShownPolyform(import->conversion, shape, [&](dotPolyform* p) {
      return HNLODEX_load_polyform(import, p, appearance, matrix);
    });
  if (status == kHNOk && c->fnProgress && c->progressWanted && node->shapeName) {
    ++c->shapesDone;
    status = c->fnProgress(c);
  }
  if (use && --use->uses <= 0) {
    dvfShapeFree(use->shape);
    use->shape = nullptr;
  }
  return status;
}

int HNLODEX_load_hn_assembly_file(HNImport* import, dvfAssembly* node, const double matrix[16],
                                  dappAppearance* shapeAppearance,
                                  dappAppearance* childAppearance, const char* name) {
  HNImportContext* c = import->context;
  dvconProgressTick();
  if (!name) name = node->name;
  void* marker = nullptr;
  const bool grouped = !node->subAssembly && name && c->fnBeginObject && c->fnEndObject;
  if (grouped) {
    marker = c->fnBeginObject(c);
    if (c->fnAddStructureNode) c->fnAddStructureNode(c, name, 0);
  }
  double local[16];
  std::memcpy(local, matrix, sizeof local);
  int status = kHNOk;
  if (!c->structureOnly) {
    if (HNLODEX_matrix_is_set(node->matrix)) HNLODEX_matrix_multiply(local, node->matrix, matrix);
    if (!shapeAppearance && !(node->inheritance & kDvfNoShapeAppearance))
      shapeAppearance = node->appearance;
    if (!childAppearance && !(node->inheritance & kDvfNoChildAppearance))
      childAppearance = node->appearance;
    if (StructureSelected(import))
      status = HNLODEX_finish_load_hn_file(import, node, local, shapeAppearance);
  }
  if (status == kHNOk && node->subAssembly) {
    char saved[sizeof c->instanceName];
    std::memcpy(saved, c->instanceName, sizeof saved);
    std::strncpy(c->instanceName, node->instanceName ? node->instanceName : "",
                 sizeof c->instanceName - 1);
    c->instanceName[sizeof c->instanceName - 1] = 0;
    status = HNLODEX_load_hn_assembly_file(import, node->subAssembly, local, shapeAppearance,
                                           childAppearance, name);
    std::memcpy(c->instanceName, saved, sizeof saved);
  }
  for (dvfAssembly* child = node->firstChild; child && status == kHNOk; child = child->next)
    status = HNLODEX_load_hn_assembly_file(import, child, local, childAppearance, childAppearance,
                                           nullptr);
  if (grouped) {
    if (status != kHNOk) {
      // Close the bracket so that the engine's chain is whole again; the
      // engine deletes what was made when the import fails.
      c->fnEndObject(c, marker, name);
      return status;
    }
    char saved[sizeof c->instanceName];
    std::memcpy(saved, c->instanceName, sizeof saved);
    if (node->instanceName) {
      std::strncpy(c->instanceName, node->instanceName, sizeof c->instanceName - 1);
      c->instanceName[sizeof c->instanceName - 1] = 0;
    }
    status = c->fnEndObject(c, marker, name);
    std::memcpy(c->instanceName, saved, sizeof saved);
  }
  return status;
}

int HNLODEX_get_viewables(HNImportContext* c, dvfAssembly* root) {
  int count = 0;
  for (dvfViewable* v = root ? root->viewables : nullptr; v; v = v->next) {
    if (!v->name || !v->fileText) break;
    const std::string name = v->name;
    std::string ext;
    for (size_t i = name.size(); i-- > 1;)
      if (name[i] == '.') {
        if (name.size() - i <= 33) ext = name.substr(i);
        break;
      }
    std::u16string text = HNLODEX_utf16(v->fileText + ext);
    if (text.size() > 511) text.resize(511);
    if (v->kind != kDvfViewable2D || !c->fnAddViewable) continue;
    if (c->fnAddViewable(c, text.c_str()) == kHNOk) ++count;
  }
  return count;
}
