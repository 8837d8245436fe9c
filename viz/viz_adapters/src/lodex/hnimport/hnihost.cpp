// hnihost.cpp: the library's own import context (hnihost.h).
#include "viz/viz_adapters/src/lodex/hnimport/hnihost.h"

#include "viz/viz_adapters/src/lodex/hnimport/hnilodex.h"
#include "qor_common/memory/osmemhandles.h"

#include <cstring>
#include <algorithm>
#include <map>

namespace {

// Callbacks receive only the context, so this map leads back to its host. HN_NewHost adds the
// entry and ~HNHost removes it. The key is the address of the context inside the host, so a
// registered host must not be moved or copied.
std::map<const HNImportContext*, HNHost*>& Hosts() {
  static std::map<const HNImportContext*, HNHost*> hosts;
  return hosts;
}

// Throws std::out_of_range for a context that HN_NewHost did not register.
HNHost* HostOf(HNImportContext* c) { return Hosts().at(c); }

HNHostMesh* MeshOf(void* mesh) { return static_cast<HNHostMesh*>(mesh); }

void* CreateMesh(HNImportContext* c, int32_t n) {
  HNHost* h = HostOf(c);
  // Handle sizes are int32_t and a face needs room for 9 floats, 36 bytes, so n may be at most
  // 59652323 before that product overflows. Zero is accepted.
  if (n < 0 || n > INT32_MAX / static_cast<int32_t>(9 * sizeof(float))) return nullptr;
  auto m = std::make_unique<HNHostMesh>();
  // On failure m goes out of scope, and its destructor disposes a handle already made.
  if (SL_NewHandle(n * static_cast<int32_t>(sizeof(HNMeshFace)), &m->facesHandle, true) != kNoErr ||
      SL_NewHandle(n * static_cast<int32_t>(9 * sizeof(float)), &m->verticesHandle, true) != kNoErr)
    return nullptr;
  h->meshes.push_back(std::move(m));
  // The pointer stays valid while meshes grows, because the vector holds unique_ptrs and not the
  // meshes themselves.
  return h->meshes.back().get();
}

int16_t FinishMesh(HNImportContext* c, void* mesh, const float rgbt[4]) {
  HNHost* h = HostOf(c);
  HNHostMesh* m = MeshOf(mesh);
  // The size is taken from the member: the parameter rgbt is a pointer, and its sizeof would not
  // cover the four floats.
  std::memcpy(m->rgbt, rgbt, sizeof m->rgbt);
  const auto* faces = static_cast<const HNMeshFace*>(SL_HandleData(m->facesHandle));
  m->faces.assign(faces, faces + SL_GetHandleSize(m->facesHandle) / sizeof(HNMeshFace));
  const auto* vertices = static_cast<const float*>(SL_HandleData(m->verticesHandle));
  const size_t room = static_cast<size_t>(SL_GetHandleSize(m->verticesHandle)) / sizeof(float);
  // The room is an upper bound, so the count set through SetMeshVertexCount decides: 2 faces give
  // room for 18 floats, and a count of 4 copies 12. A negative count copies none, and one too
  // large stops at the room.
  m->vertices.assign(vertices, vertices + std::min(room, static_cast<size_t>(std::max(0, m->vertexCount)) * 3));
  SL_DisposeHandle(m->facesHandle);
  SL_DisposeHandle(m->verticesHandle);
  // Null handles keep the destructor from disposing them again and make GetMeshFaceCount turn to
  // the copied faces.
  m->facesHandle = m->verticesHandle = nullptr;
  for (size_t i = 0; i < h->meshes.size(); ++i)
    if (h->meshes[i].get() == m) h->open.push_back(static_cast<int32_t>(i));
  return 0;
}

// The marker is the list of items open before the begin, kept aside.
void* BeginObject(HNImportContext* c) {
  HNHost* h = HostOf(c);
  // The caller owns this list through the marker and must hand it to EndObject exactly once, which
  // frees it. Pairs may nest, each holding its outer list.
  auto* saved = new std::vector<int32_t>(std::move(h->open));
  h->open.clear();
  return saved;
}

int16_t EndObject(HNImportContext* c, void* marker, const char* name) {
  HNHost* h = HostOf(c);
  std::unique_ptr<std::vector<int32_t>> saved(static_cast<std::vector<int32_t>*>(marker));
  // An object in which nothing was closed leaves no group.
  if (!h->open.empty()) {
    HNHostGroup g;
    g.name = name ? name : "";
    g.instanceName = c->instanceName;
    g.children = h->open;
    const int32_t index = static_cast<int32_t>(h->groups.size());
    // Negative items are groups: -3 means groups[2]. Children were closed earlier, so they already
    // have their place in groups.
    for (int32_t item : g.children) {
      if (item >= 0) h->meshes[static_cast<size_t>(item)]->group = index;
      else h->groups[static_cast<size_t>(-item - 1)].parent = index;
    }
    h->groups.push_back(g);
    // The offset of one keeps group 0, stored as -1, apart from mesh 0.
    saved->push_back(-index - 1);
  }
  h->open = std::move(*saved);
  return 0;
}

int32_t AddStructureNode(HNImportContext*, const char*, int32_t) { return 0; }

int16_t Progress(HNImportContext* c) {
  HNHost* h = HostOf(c);
  // Compared before counting, so cancelAtCall 0 refuses the first call. Only the matching call is
  // refused; later ones answer kHNOk again.
  return h->progressCalls++ == h->cancelAtCall ? kHNFatal : kHNOk;
}

int16_t AddViewable(HNImportContext* c, const char16_t* text) {
  HostOf(c)->viewables.push_back(text);
  ++c->viewableCount;
  return 0;
}

bool IsStructureWanted() { return false; }
Handle GetMeshFaces(void* mesh) { return MeshOf(mesh)->facesHandle; }
Handle GetMeshVertices(void* mesh) { return MeshOf(mesh)->verticesHandle; }
void SetMeshVertexCount(void* mesh, int32_t n) { MeshOf(mesh)->vertexCount = n; }
int32_t GetMeshFaceCount(void* mesh) {
  const HNHostMesh* m = MeshOf(mesh);
  if (m->facesHandle) return SL_GetHandleSize(m->facesHandle) / static_cast<int32_t>(sizeof(HNMeshFace));
  return static_cast<int32_t>(m->faces.size());
}

HNHost* gLogHost = nullptr;  // fnLogMessage has no context: the newest host takes it
int16_t LogMessage(int32_t, const char16_t* text, int16_t, int16_t, int16_t) {
  if (gLogHost && text) gLogHost->log.push_back(text);
  return 0;
}

// Recurses to the outermost group first, so a mesh in "b" inside "a" gets "a/b".
void GroupPath(const HNHost& h, int32_t group, std::string* out) {
  if (group < 0) return;
  GroupPath(h, h.groups[static_cast<size_t>(group)].parent, out);
  if (!out->empty()) *out += "/";
  *out += h.groups[static_cast<size_t>(group)].name;
}

}  // namespace

HNHostMesh::~HNHostMesh() {
  SL_DisposeHandle(facesHandle);
  SL_DisposeHandle(verticesHandle);
}

HNHost::~HNHost() {
  // Must happen before the memory is released, since a later host could get the same context
  // address.
  Hosts().erase(&context);
  if (gLogHost == this) gLogHost = nullptr;
}

std::unique_ptr<HNHost> HN_NewHost(const std::string& path) {
  auto h = std::make_unique<HNHost>();
  HNImportContext& c = h->context;
  c.fnCreateMesh = CreateMesh;
  c.fnFinishMesh = FinishMesh;
  c.fnBeginObject = BeginObject;
  c.fnEndObject = EndObject;
  c.fnAddStructureNode = AddStructureNode;
  c.fnProgress = Progress;
  c.fnAddViewable = AddViewable;
  c.fnIsStructureWanted = IsStructureWanted;
  c.fnGetMeshFaces = GetMeshFaces;
  c.fnGetMeshVertices = GetMeshVertices;
  c.fnSetMeshVertexCount = SetMeshVertexCount;
  c.fnGetMeshFaceCount = GetMeshFaceCount;
  c.fnLogMessage = LogMessage;
  c.preferences = {1, 1.0f, -1, 0, 1, 0, 3, 0};
  c.progressWanted = 1;
  const std::u16string wide = HNLODEX_utf16(path);
  // A longer path is cut; the last element stays zero from the context's initialisation and ends
  // the string.
  const size_t n = std::min(wide.size(), kHNPathChars - 1);
  std::memcpy(c.filePath, wide.data(), n * sizeof(char16_t));
  Hosts()[&c] = h.get();
  gLogHost = h.get();
  return h;
}

void HN_WriteHostObj(const HNHost& h, std::ostream& out) {
  // OBJ numbers vertices from 1 through the whole file, while faces count from 0 within their
  // mesh. After a first mesh of 4 vertices base is 5, so vertex 0 of the next is written as 5.
  size_t base = 1;
  for (const auto& m : h.meshes) {
    std::string path;
    GroupPath(h, m->group, &path);
    out << "g " << (path.empty() ? "model" : path) << "\n";
    out << "# colour " << m->rgbt[0] << " " << m->rgbt[1] << " " << m->rgbt[2] << " transparency "
        << m->rgbt[3] << "\n";
    for (size_t i = 0; i + 2 < m->vertices.size(); i += 3)
      out << "v " << m->vertices[i] << " " << m->vertices[i + 1] << " " << m->vertices[i + 2] << "\n";
    for (const HNMeshFace& f : m->faces)
      out << "f " << base + size_t(f.vertex[0]) << " " << base + size_t(f.vertex[1]) << " "
          << base + size_t(f.vertex[2]) << "\n";
    base += m->vertices.size() / 3;
  }
}
