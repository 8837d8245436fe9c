// dpmkrecord.h: the writer state and the record encoding the mock-up
// geometry and material files share (dpmkwrite.h).
//
// Every record function returns the record's full size in both passes and
// appends bytes only while `writing` is 1, so a container's content run in
// the sizing pass gives exactly the payload the writing pass writes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct dvfFile;
struct dvfAssembly;
struct dvfShape;
struct dotOctree;
struct dotCoord;
struct dappFile;
struct dappAppearance;
struct dappTexture;

constexpr int kPmkMaxLevels = 20;

struct pmkLevel {
  float nearDist;
  float farDist;
  float ref[3];
  int32_t refState;  // 0 none seen yet, 1 all levels agree on ref, -1 not
  int32_t size;      // the level record's payload size
};

struct pmkWriter {
  dvfFile* conversion;
  dvfAssembly* node;      // geometry file only
  dvfShape* shape;        // geometry file only
  dotOctree* octree;      // geometry file only
  dappFile* appearances;  // the appearance file written or referenced
  std::string* out;       // the file's bytes, appended in the writing pass
  std::string materialFile;
  int levelCount;
  pmkLevel levels[kPmkMaxLevels];
  int32_t headerSize, boundarySize, objectSize;
  uint8_t bodyKind;
  int writing;
  dappAppearance* defaultAppearance;
  dappAppearance* wireframeAppearance;
  std::vector<dappTexture*> textureOrder;  // textures in the order first named
  std::vector<int32_t> recordSizes;        // texture and material payloads, in file order
  size_t recordIndex;
};

// The header size of a payload of `length` bytes: 3, 4 or 6.
int pmkTagSize(int64_t length);
// Writes the header (tag id modulo 0x4000 with the width bits); returns
// its size in both passes.
int pmkWriteTag(int tag, int64_t length, pmkWriter* w);
int pmkWriteByteRecord(uint8_t value, int tag, pmkWriter* w);
int pmkWritePairRecord(uint8_t a, uint8_t b, int tag, pmkWriter* w);
int pmkWriteFloatRecord(const float* values, int count, int tag, pmkWriter* w);
int pmkWriteTextRecord(const char* text, int tag, pmkWriter* w);
int pmkWriteTypedText(uint8_t kind, const char* text, int tag, pmkWriter* w);
void pmkWriteU8(uint8_t v, pmkWriter* w);
void pmkWriteU32(uint32_t v, pmkWriter* w);
void pmkWriteF32(float v, pmkWriter* w);
// The header record (tag 3): format version 2.08, then the unit byte of a
// geometry file or the file-type byte of a material file.
int pmkWriteHeader(pmkWriter* w, bool material);

struct dotGroup;
// Fills the level table from every polyform of the shape: entry 0 starts at
// near distance 0, each further one at the far distance of the one before,
// until a level without far distance or 20 entries.
void pmkFillLevelTable(pmkWriter* w);
// The groups of a level, with the kind of the body each belongs to: per
// body its polyform's, then per region and shell those of the curve-list
// edges, edge-list edges and faces.
std::vector<std::pair<dotGroup*, uint8_t>> pmkLevelGroups(pmkWriter* w, const pmkLevel& level);
// Numbers the corners of the group's triangles through their work fields
// (from 1, in list order) and lists them in that order.
void pmkNumberTriangleVertices(dotGroup* group, std::vector<dotCoord*>* pool);
// The vertex format byte: 1 normals, 2 colours, 8 texture coordinates.
uint8_t pmkVertexFormat(const dotGroup* group);
// The appearance a group references: its own, or the conversion's
// "hnAppearanceDefault" (no appearance; white) or "hnAppearanceWireframe"
// (the wireframe appearance; magenta), found or made once per call.
dappAppearance* pmkGroupAppearance(const dotGroup* group, pmkWriter* w);
// The texture's name in the material file, "<material file>_texture_<n>"
// by the order of first request.
std::string pmkTextureName(pmkWriter* w, const dappTexture* texture);
// The texture records (0x10) and material records (0x20) of the
// appearance file; their total size.
int pmkWriteTextures(pmkWriter* w);
int pmkWriteMaterials(pmkWriter* w);

// The text forms of the geometry file (the writer's shape and level table
// set up) and of the material file, into the writer's output.
void pmkGeometryTextForm(pmkWriter* w);
void pmkMaterialTextForm(pmkWriter* w);

// A container: `body` writes the children and returns their size; the
// sizing pass stores it in `*slot`, the writing pass writes the header with
// the stored size first.
template <class Body>
int pmkContainer(int tag, int32_t* slot, pmkWriter* w, Body&& body) {
  if (!w->writing) {
    const int n = body();
    *slot = n;
    return pmkTagSize(n) + n;
  }
  const int head = pmkWriteTag(tag, *slot, w);
  return head + body();
}

// A whole binary file: the file id, `pass` run as the sizing pass and then
// as the writing pass, and the end record.
template <class Pass>
void pmkWriteBinaryFile(pmkWriter* w, Pass&& pass) {
  w->out->assign("ZEK-BIZ2");
  for (w->writing = 0; w->writing <= 1; ++w->writing) pass();
  w->out->append("\x05\x00\x00", 3);
}
