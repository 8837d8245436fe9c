// dhngmodel.h: what an HNG file holds of a shape, worked out once for the
// binary and the ascii writer.
//
// The file holds the finest levels (near distance 0) of the shape's
// tessellations. Every group of every such level of the shape's octree is
// taken apart into its primitive runs as the group keeps them: fans,
// strips and loose triangles, polylines and loose lines (a group without
// its strip organisation has loose elements only; one whose strips are kept
// as raw vertex arrays gives those). A body then writes its own polyform
// and, per face, the edge lines of the face's edges (a face with a surface,
// which the file marks as a face mesh naming them) and the face's
// polyform; the ascii form also writes the tessellations of each shell's
// edge list.
//
// Marks and texts have no records in the file: a group's marks only decide
// which mesh record it takes.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct dotCoord;
struct dotGroup;
struct dotPolyform;
struct dappAppearance;
struct dvfBody;
struct dvfFile;
struct dvfShape;
struct dglEdge;
struct dglFace;

// The primitives of one group, each run a vertex sequence.
struct dhngGroup {
  const dotGroup* group;
  uint8_t kind;        // vertex attributes: bit 0 normals, bit 1 colours
  bool wireframe;      // the built-in wireframe appearance
  bool marks;          // the group has point data (not written)
  std::vector<std::vector<dotCoord*>> fans, strips, polylines;
  std::vector<dotCoord*> triangles;  // loose, 3 per triangle
  std::vector<dotCoord*> lines;      // loose, 2 per line
  // Vertex numbers of the group (from 0 within its kind), once numbered.
  uint32_t lo = 0xFFFFFFFFu, hi = 0;
  bool HasTriangles() const { return !fans.empty() || !strips.empty() || !triangles.empty(); }
  bool HasLines() const { return !polylines.empty() || !lines.empty(); }
  // Calls fn(dotCoord*) for every vertex in run order: fans, strips, loose
  // triangles, polylines, loose lines.
  template <typename Fn>
  void ForEachVertex(Fn&& fn) const {
    for (const auto* runs : {&fans, &strips})
      for (const auto& run : *runs)
        for (dotCoord* c : run) fn(c);
    for (dotCoord* c : triangles) fn(c);
    for (const auto& run : polylines)
      for (dotCoord* c : run) fn(c);
    for (dotCoord* c : lines) fn(c);
  }
};

// An edge line: the edge's polyline as one chain of vertices, or none when
// its tessellation is not a single group of lines.
struct dhngEdgeLine {
  const dglEdge* edge;
  bool usable;
  std::vector<dotCoord*> chain;
  const dhngGroup* group;  // the edge's line group (its numbers)
};

// One polyform written as a mesh: its groups in order, the mesh record it
// asks for (49 mesh, 52 face mesh, 51 line mesh for the ascii edge lists),
// a layer reference and the edge-line numbers of a face mesh.
struct dhngMesh {
  int tag;
  std::vector<const dhngGroup*> groups;
  int layerKind = 0;  // 1 layer, 2 layer group
  uint32_t layerIndex = 0;
  std::vector<uint32_t> edgeLines;
  bool faceWithoutLevel = false;  // a face mesh of a face with no finest level
};

// What a body writes, in order: edge lines first met (written before the
// mesh that names them) and meshes.
struct dhngItem {
  std::vector<dhngEdgeLine> edgeLines;
  dhngMesh mesh;
};

struct dhngBody {
  const dvfBody* body;
  int layerKind = 0;
  uint32_t layerIndex = 0;
  std::vector<dhngItem> items;
};

struct dhngModel {
  std::vector<dhngBody> bodies;
  std::vector<dhngGroup> groups;  // every group of the octree's finest levels
  std::unordered_map<const dotGroup*, size_t> groupIndex;
  std::vector<std::string> layerNames;
  std::vector<std::vector<uint32_t>> layerGroups;
  std::vector<const dappAppearance*> appearances;  // the table, in order
  std::unordered_map<const dappAppearance*, uint32_t> appearanceIndex;
  uint32_t edgeLineCount = 0;
};

// Builds the model of the node's shape; `ascii` adds the shells' edge
// lists and leaves out layers. False without a shape.
bool dhngModelBuild(const dvfFile* conversion, const dvfShape* shape, bool ascii, dhngModel* model);
