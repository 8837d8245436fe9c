// hnstub.cpp: a stand-in for the 3D library with canned meshes, so that the
// engine's side of the import is proven on its own. What it sends depends
// on the name of the file it is given:
//   "*viewable*": one 2D viewable "sheet.png", no geometry;
//   "*fail*": one mesh, then the status -70;
//   anything else: a root group holding a group named after the file's
//   name (instance name "42") with two red meshes, and one blue mesh;
//   four shapes of progress.
#include <cstring>
#include <string>

#include "base/hnimport.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

std::u16string Path(const HNImportContext* c) { return c->filePath; }

bool Has(const HNImportContext* c, const char16_t* word) {
  return Path(c).find(word) != std::u16string::npos;
}

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t ch : s) out += ch < 128 ? static_cast<char>(ch) : '?';
  return out;
}

// One mesh of `n` triangles side by side at x offsets, scaled as the
// library scales (1000 per unit).
int16_t Mesh(HNImportContext* c, int n, float r, float g, float b, float transparency) {
  void* mesh = c->fnCreateMesh(c, n);
  if (!mesh) return kHNNoMemory;
  auto* faces = static_cast<HNMeshFace*>(SL_HandleData(c->fnGetMeshFaces(mesh)));
  auto* v = static_cast<float*>(SL_HandleData(c->fnGetMeshVertices(mesh)));
  // Two triangles share an edge: four vertices, fewer than the 3n the
  // engine made room for.
  const float points[4][3] = {{1000, 2000, 3000}, {2000, 2000, 3000}, {1000, 3000, 3000},
                              {2000, 3000, 3000}};
  std::memcpy(v, points, (n > 1 ? 4 : 3) * sizeof points[0]);
  faces[0] = {{0, 1, 2}, 0};
  if (n > 1) faces[1] = {{1, 3, 2}, 0};
  c->fnSetMeshVertexCount(mesh, n > 1 ? 4 : 3);
  const float rgbt[4] = {r, g, b, transparency};
  return c->fnFinishMesh(c, mesh, rgbt);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t hngGetViewablesFromHNFile(
    HNImportContext* c) {
  c->viewableCount = 0;
  if (!Has(c, u"viewable")) return 0;
  return c->fnAddViewable(c, u"sheet.png") == 0 ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int32_t hngOpenHNFile(HNImportContext* c) {
  if (Has(c, u"fail")) {
    Mesh(c, 1, 1, 0, 0, 0);
    return kHNBadArgument & 0xFFFF;
  }
  c->shapesTotal = 4;
  void* root = c->fnBeginObject(c);
  void* part = c->fnBeginObject(c);
  int16_t st = Mesh(c, 2, 1, 0, 0, 0);
  if (st == 0) st = Mesh(c, 1, 1, 0, 0, 0.25f);
  std::strcpy(c->instanceName, "42");
  const std::string path = Utf8(Path(c));
  if (st == 0) st = c->fnEndObject(c, part, path.substr(path.find_last_of('/') + 1).c_str());
  c->instanceName[0] = 0;
  if (st == 0) st = Mesh(c, 1, 0, 0, 1, 0);
  for (int i = 0; i < 4 && st == 0; ++i) {
    ++c->shapesDone;
    st = c->fnProgress(c);
  }
  if (st == 0) st = c->fnEndObject(c, root, "root");
  return st & 0xFFFF;
}
