// meshdata.h: the renderer's working record of one triangle mesh, and its
// processing: merging meshes of equal attributes, welding coincident
// vertices, removing degenerate faces and unused vertices, face bounds and
// normals, face adjacency, and the classes of edges for a view (smooth,
// border, silhouette or part boundary, crease). meshstrips.h turns a
// prepared mesh into triangle strips; meshdraw.h draws and picks them.
//
// Tolerances: coordinates closer than 0.0001 are equal. Faces are counted
// triangles of vertex indices; every edge of a face (v0-v1, v1-v2, v2-v0)
// has a neighbour face across it (-1 none) and a class.
//
// Plain data owned by the record (vectors); everything belongs to the
// user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "base/qortypes.h"
#include "qor_common/gdi/geometry/matrix.h"

// Edge classes.
constexpr int16_t kEdgeSmooth = 0;
constexpr int16_t kEdgeBorder = 1;
constexpr int16_t kEdgeSilhouette = 2;  // also the boundary between merged parts
constexpr int16_t kEdgeCrease = 4;
constexpr int16_t kEdgeNever = 32;

// Face kinds.
constexpr uint8_t kFaceSurface = 0;
constexpr uint8_t kFaceEdgeOnly = 2;  // drawn only as edges

struct MeshFace {
  int32_t v[3];
  int32_t neighbour[3];   // across v0-v1, v1-v2, v2-v0
  int16_t edgeClass[3];
  uint8_t openEdges;      // edges without a neighbour yet
  uint8_t work[2];
  uint8_t kind;           // kFaceSurface or kFaceEdgeOnly
  float normal[3];        // normal source 1
  int8_t vertexNormals[9];  // normal source 2: three vertex normals scaled to 127
  int16_t group;          // which merged mesh the face came from (0: its own)
  FloatBounds3D bounds;
};

struct MeshGroupRecord {
  int32_t a, b;
  int32_t group;
};
struct MeshStructureRecord {
  int32_t a, b;
  uint32_t flags;
  uint8_t block1[128], block2[128];
  int32_t c[4];
};

// Mesh flags.
constexpr uint32_t kMeshClosed = 0x100;
constexpr uint32_t kMeshOrientationUnknown = 0x200;
constexpr uint32_t kMeshConsistentOnly = 0x400;   // only oppositely run shared edges link
constexpr uint32_t kMeshOrientationUnknown2 = 0x800;
constexpr uint32_t kMeshClassesStale = 0x1000;
constexpr uint32_t kMeshPrepared = 0x10000 | 0x20000;
constexpr uint32_t kMeshNormalSourceShift = 20;   // bits 20-21
inline uint32_t MSH_NormalSource(uint32_t flags) { return (flags >> kMeshNormalSourceShift) & 3; }

struct MeshData {
  std::vector<MeshFace> faces;
  std::vector<FloatPoint3D> vertices;
  std::vector<MeshGroupRecord> groups;
  std::vector<MeshStructureRecord> structures;
  uint32_t flags = 0;
  int32_t attribute = 0;
  int32_t pen = 0, lineStyle = 0;
  float transparency = 0;  // 0 opaque; alpha = 1 - transparency
  int32_t fillKey = 0;     // compared when meshes are merged
  FloatBounds3D bounds{};
  // Strips (meshstrips.h): vertices of 6 floats (position, normal).
  std::vector<float> stripVertices;
  std::vector<int32_t> stripLengths;  // negative: an edge-only strip (dropped)
  bool hasStrips = false;
  bool hasEdgeOnlyFaces = false;
  uint32_t bufferId = 0;   // OpenGL buffer object, 0 none
  // The crease angle of edge classes in percent of 90 degrees, as the
  // nearest model state of the mesh's object sets it (MSH_EdgeAnglePercentage
  // in meshobjects.h); negative: none sets it.
  int16_t edgeAngle = -1;
};

// A face with the vertices, every neighbour -1, classes 0, kind surface.
MeshFace MSH_Face(int32_t a, int32_t b, int32_t c);

// ---- preparing ---------------------------------------------------------------------

// Flags, attribute, pen and line style equal, no strips on either,
// transparencies within 0.0001, equal fills.
bool MSH_Mergeable(const MeshData& a, const MeshData& b);
// Appends `from` as merged part number k: its faces (indices shifted, group
// k), vertices, group records (group k) and structure records.
void MSH_AppendMesh(MeshData* into, const MeshData& from, int16_t k);

// Weld, degenerate faces, unused vertices, bounds, adjacency; flags
// kMeshPrepared. Returns 0.
int MSH_PrepareMesh(MeshData* mesh);
// Vertices within 0.0001 in x, y and z become one at their average; faces
// renumbered to the survivors (the others stay, unused). *merged: vertices
// merged away.
void MSH_WeldVertices(MeshData* mesh, int32_t* merged);
void MSH_RemoveDegenerateFaces(MeshData* mesh);
void MSH_RemoveUnusedVertices(MeshData* mesh);
void MSH_ComputeBounds(MeshData* mesh);
// Links faces across shared edges (opposite runs; equal runs too unless
// kMeshConsistentOnly); sets kMeshClosed when every edge is shared.
int MSH_BuildAdjacency(MeshData* mesh);

// ---- normals and edge classes ----------------------------------------------------------

// Newell normal of the triangle; false (and 0, 0, 0) when two vertices
// coincide.
bool MSH_FaceNormal(const MeshFace& face, const FloatPoint3D* vertices, float out[3]);
// Face normals into the faces (normal source 1); nothing when already so.
void MSH_ComputeFaceNormals(MeshData* mesh);
// The face's normal by the mesh's normal source: stored floats (1), the
// mean of the vertex normal bytes (2, sum / 381), else (0, 0, 1).
void MSH_StoredNormal(const MeshFace& face, uint32_t meshFlags, float out[3]);

// Classes of every edge for the view. percentage: the crease angle as a
// percentage of 90 degrees; negative: the mesh's own edgeAngle, and 0 when
// that is negative too. Faces of different groups meet at silhouette class.
void MSH_ClassifyEdges(MeshData* mesh, const Matrix4* view, int32_t percentage);
// 2 silhouette, 4 crease or 0 for two view-space normals and a crease
// cosine (cos x 32767).
int16_t MSH_ClassifyEdge(const float a[3], const float b[3], int16_t creaseCosine);
