// dbgfread.cpp: the BGF shape reader and the BMF material reader
// (dbgfread.h).
#include "viz/viz_adapters/src/lodex/readers/bgf/dbgfread.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace {

// Statuses of NextBlock.
enum {
  // The header is read and the tag is in the tables. For a container the end is already on the
  // stack, so the next call reads its first child.
  kKnown = 0,
  // The tag is not in the tables, but tag and length are set, so the caller can skip the block.
  kUnknown = 1,
  // The position is exactly at the innermost container's end, which has been taken off the stack;
  // no header was read.
  kEnded = 2,
  // An unknown tag with bit 0x2000 in a file older than version 2.9.
  kVersionError = 3,
  kBadWidth = 4,
  kOverrun = 5,
  // The block would reach past its parent or the file, or the container stack is full.
  kTooLong = 6,
  // Too few bytes are left for a header. ReadMain expects this after the done tag; elsewhere it is
  // a failure.
  kNoData = 7,
};

// Tag classes of the two tables.
enum { kUnknownTag = 0, kLeaf = 1, kContainer = 2 };

// The format never nests deeper than four containers; deeper files are
// refused rather than followed.
constexpr int kMaxDepth = 9;

// Classes for tags without bit 0x2000. A leaf's data is taken in one piece, whereas a container's
// end goes on the stack and its children are read as blocks. A tag moved to the other class
// therefore changes how the bytes after its header are parsed.
int DefClass(int n) {
  switch (n) {
    case 0x00: case 0x01: case 0x02: case 0x04: case 0x05: case 0x31: case 0x49: case 0x4C:
    case 0x71: case 0x72: case 0x80: case 0x81: case 0x82: case 0x84: case 0x88: case 0x89:
    case 0x8A: case 0x8C: case 0x90: case 0x91: case 0x92: case 0x94:
      return kLeaf;
    case 0x03: case 0x10: case 0x20: case 0x30: case 0x4A: case 0x4B: case 0x4D: case 0x4E:
    case 0x50: case 0x70:
      return kContainer;
    default:
      break;
  }
  if ((n >= 0x11 && n <= 0x18) || (n >= 0x21 && n <= 0x28)) return kLeaf;
  if (n >= 0x40 && n <= 0x48) return kContainer;
  return kUnknownTag;
}

// Classes for tags with bit 0x2000, looked up by their low byte: 0x2046 is checked as 0x46. None
// of them is a container.
int ConClass(int n) {
  if (n <= 0x0A || (n >= 0x30 && n <= 0x37) || n == 0x39 || (n >= 0x40 && n <= 0x49) ||
      (n >= 0x70 && n <= 0x72))
    return kLeaf;
  return kUnknownTag;
}

// The low bits tell what each vertex carries besides its position: 1 a normal, 2 a colour, 8
// texture coordinates. Other leaves from 0x80 up, such as 0x84 or 0x90, are known to the tables
// but not accepted as vertex lists.
bool IsVertexList(int tag) {
  return tag == 0x80 || tag == 0x81 || tag == 0x82 || tag == 0x88 || tag == 0x89 || tag == 0x8A;
}

struct Surface {
  dappAppearance* appearance = nullptr;
  float value = 0;
  uint8_t byte[2] = {0, 0};
};

// The state of one read, shared by all functions below. NextBlock moves pos over a header and sets
// tag and length; the Read functions consume the data and recurse into containers; CurrentGroup
// turns the LOD range, the surface state and vertexType into the group that receives geometry.
// These fields must therefore be set before the geometry they apply to is read.
struct Reader {
  dvfFile* conversion = nullptr;
  dvfAssembly* node = nullptr;
  const char* path = "";
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  int fileType = 0;
  int major = 0, minor = 0;
  Surface objectState, groupState;
  // The range 0 to -1 without a reference point is the default for geometry outside any LOD.
  float nearDist = 0, farDist = -1;
  bool hasRef = false;
  float ref[3] = {0, 0, 0};
  int depth = 0;
  // Absolute end positions of the open containers; the first depth entries are in use and the
  // innermost is ends[depth - 1].
  size_t ends[kMaxDepth] = {};
  int tag = 0;
  uint32_t length = 0;
  // Set by ReadVertexList and used by CurrentGroup, so the vertices have to be read first.
  uint8_t vertexType = 0;
  // Textures by the key this file gives them. The library holds the textures themselves; the keys
  // end with this read.
  std::vector<std::pair<std::string, dappTexture*>> textures;
};

// Shared by all reads: texture and material blocks fill it, and later shape files look up their
// appearances in it, until it is cleared.
dappFile* gLibrary = nullptr;

// The minor version counts only when the majors are equal: 3.0 is at least 2.9, and so is 2.10,
// because the parts are compared as integers.
bool VersionAtLeast(const Reader* r, int major, int minor) {
  return r->major > major || (r->major == major && r->minor >= minor);
}

// Little-endian, independent of the host's byte order: bytes 34 12 (hex) give 0x1234. The caller
// must have checked that the bytes exist.
uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

float LeF32(const uint8_t* p) {
  const uint32_t bits = Le(p, 4);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The reader's trace record ("dbgf"); bit 0x400 traces every block the
// reader meets, so that a file it refuses can be followed to the block.
constexpr uint32_t kTraceBlocks = 0x400;
int Monitor() {
  static const int index = dpgMonitorRegister("dbgf");
  return index;
}

// Reads one header, a two-byte tag word and a length of 1, 2 or 4 bytes, and leaves pos on the
// first data byte. The caller has to consume the data before the next call, by length or by
// reading a container's children up to kEnded; otherwise data would be taken for a header.
int NextBlock(Reader* r) {
  if (r->depth > 0) {
    const size_t end = r->ends[r->depth - 1];
    if (r->pos == end) {
      // Only one container is closed per call. When two end at the same position, kEnded is
      // returned twice, once to each of the nested readers.
      --r->depth;
      dpgMonitorPrint(Monitor(), kTraceBlocks, "%s - Got BLOCK END  Old Depth %d, end point %d position %d, New Depth %d\n",
                      r->path, r->depth + 1, int(end), int(r->pos), r->depth);
      return kEnded;
    }
    if (r->pos > end) {
      dpgError(11003, 1, "%s - Got OVER-RUN  Depth %d, end point %d position %d\n", r->path, r->depth, int(end),
               int(r->pos));
      return kOverrun;
    }
  }
  if (r->size - r->pos < 2) return kNoData;
  const uint16_t word = uint16_t(Le(r->data + r->pos, 2));
  const size_t at = r->pos;
  // The top two bits give the width of the length and are masked out of the tag. The word 0x6046
  // has width code 1, thus a two-byte length, and tag 0x2046.
  r->tag = word & 0x2FFF;
  const int widthCode = word >> 14;
  if (widthCode == 3) {
    dpgError(11004, 1, "%s - Got BAD ID TAG   BIZ tag %4x, block length %d position %d\n", r->path, word, 0,
             int(at));
    return kBadWidth;
  }
  const int width = widthCode == 0 ? 1 : widthCode == 1 ? 2 : 4;
  if (r->size - r->pos - 2 < size_t(width)) return kNoData;
  r->length = Le(r->data + r->pos + 2, width);
  r->pos += 2 + size_t(width);
  // The parent's end, or the file's end at the top: a block's data is
  // never read past either.
  const size_t limit = r->depth > 0 ? r->ends[r->depth - 1] : r->size;
  // Compared by subtraction, so that position plus length cannot overflow. With limit 100 and
  // position 98, a length of 5 exceeds the 2 bytes left. If the header itself crossed the limit,
  // the first test sees 0 bytes left and passes a zero length; the second test catches that case.
  if (r->length > limit - std::min(limit, r->pos) || r->pos > limit) {
    dpgError(11005, 1, "Nested Block size greater than parent block size.\nTag %x, Parent end %d, child %d+%d\n",
             r->tag, int(limit), int(r->pos), int(r->length));
    return kTooLong;
  }
  // Bits 8 to 11 must be zero. The length has been checked by now, so the caller can skip such a
  // block like any unknown one.
  if (word & 0x0F00) {
    dpgMonitorPrint(Monitor(), kTraceBlocks, "%s - Got WRONG TAG    BIZ tag %4x, block length %d position %d\n",
                    r->path, word, int(r->length), int(at));
    return kUnknown;
  }
  const int number = word & 0xFF;
  const bool con = (word & 0x2000) != 0;
  const int cls = con ? ConClass(number) : DefClass(number);
  dpgMonitorPrint(Monitor(), kTraceBlocks, con ? "Got CON tag %x %x, %x %d %d\n" : "Got def tag %x %x, %x %d %d\n",
                  word, number, r->tag, cls, r->depth);
  if (cls == kUnknownTag) {
    dpgMonitorPrint(Monitor(), kTraceBlocks, "%s - Got UNKNOWN      BIZ tag %4x, block length %d position %d\n",
                    r->path, word, int(r->length), int(at));
    // Unknown tags without bit 0x2000 are skipped in every version, those with it only from 2.9
    // on. Until the header's version leaf is read the version is 0.0, so such a tag ahead of it is
    // refused.
    return con && !VersionAtLeast(r, 2, 9) ? kVersionError : kUnknown;
  }
  if (cls == kLeaf) {
    dpgMonitorPrint(Monitor(), kTraceBlocks, "%s - Got KNOWN NO IND BIZ tag %4x, block length %d position %d\n",
                    r->path, word, int(r->length), int(at));
    return kKnown;
  }
  // Without this check the push below would write past the end of the array.
  if (r->depth == kMaxDepth) {
    dpgError(11005, 1, "%s blocks nested deeper than %d at position %d\n", r->path, kMaxDepth, int(at));
    return kTooLong;
  }
  // The position is already past the header, so this is the absolute end of the data. It was
  // checked against the parent, so no entry lies beyond the one below it.
  r->ends[r->depth++] = r->pos + r->length;
  dpgMonitorPrint(Monitor(), kTraceBlocks,
                  "%s - Got KNOWN IND    BIZ tag %4x, block length %d position %d, New Depth %d\n", r->path, word,
                  int(r->length), int(at), r->depth);
  return kKnown;
}

// Skips the current block's data by its length (a container's children
// too: its end is dropped from the stack with the next status).
void SkipData(Reader* r) {
  r->pos += r->length;
}

void SkipUnknown(Reader* r) {
  dpgWarning(3, "Skipping block with token %d, length %u\n", r->tag, r->length);
  SkipData(r);
}

// A container that is not read: skipped whole, after which its end must
// follow.
bool SkipContainer(Reader* r, const char* corruptText, int corruptNumber) {
  SkipUnknown(r);
  if (NextBlock(r) == kEnded) return true;
  dpgError(corruptNumber, 1, corruptText, r->path);
  return false;
}

// The messages of a block reader for its failing statuses.
struct Errors {
  // Both texts take the file path as their only argument. The corrupt pair also reports leaves
  // that are too short.
  int versionNumber;
  const char* versionText;
  int corruptNumber;
  const char* corruptText;
};

// Runs the children of the current container through `known` (status 0
// blocks), skipping unknown blocks, until the container ends.
template <class Known>
bool ReadChildren(Reader* r, const Errors& e, Known&& known) {
  // The callback must consume the whole block it is given: a leaf through TakeLeaf or SkipData, a
  // container up to its own kEnded. Otherwise the next status would belong to the wrong level.
  for (;;) {
    const int status = NextBlock(r);
    switch (status) {
      case kKnown:
        // The callback has already reported its error, so the failure is passed up without another
        // message.
        if (!known()) return false;
        break;
      case kUnknown:
        SkipUnknown(r);
        break;
      case kEnded:
        return true;
      case kVersionError:
        dpgError(e.versionNumber, 1, e.versionText, r->path);
        return false;
      // Bad width, overrun, too long or no data: the position can no longer be relied on, so the
      // read stops.
      default:
        dpgError(e.corruptNumber, 1, e.corruptText, r->path);
        return false;
    }
  }
}

// ---- leaf data ------------------------------------------------------------------

// The current leaf's data; reading past it fails the read.
struct Leaf {
  const uint8_t* p;
  uint32_t n;
  // Never exceeds n, so n - at cannot wrap.
  uint32_t at = 0;
  bool U8(uint8_t* v) {
    if (n - at < 1) return false;
    *v = p[at++];
    return true;
  }
  bool F32(float* v, int count) {
    // Checked before anything is copied, so a failed call changes neither v nor the position. With
    // 10 bytes left, 10 / 4 = 2 floats are available and a request for 3 fails.
    if ((n - at) / 4 < uint32_t(count)) return false;
    for (int i = 0; i < count; ++i, at += 4) v[i] = LeF32(p + at);
    return true;
  }
  // The rest of the leaf as a text; a missing terminator replaces the
  // last byte.
  std::string Text() {
    std::string s(reinterpret_cast<const char*>(p + at), n - at);
    at = n;
    // An empty leaf is an empty text and gives no warning.
    if (s.empty()) return s;
    if (s.back() != '\0') {
      // The last character is lost: the four bytes ROOF come out as ROO.
      s.back() = '\0';
      s.resize(std::strlen(s.c_str()));
      dpgWarning(3, "String was not null terminated: truncated to %s\n", s.c_str());
      return s;
    }
    // Cuts at the first terminator; bytes after it are dropped.
    s.resize(std::strlen(s.c_str()));
    return s;
  }
};

// Moves the reader past the whole leaf at once, so a handler may read only part of it and the next
// header is still found. The leaf points into the file's bytes and must not outlive them.
Leaf TakeLeaf(Reader* r) {
  Leaf leaf{r->data + r->pos, r->length};
  r->pos += r->length;
  return leaf;
}

// Returns false in every case, so that handlers can write "read || ShortLeaf(r, e)".
bool ShortLeaf(Reader* r, const Errors& e) {
  dpgError(e.corruptNumber, 1, e.corruptText, r->path);
  return false;
}

// ---- appearances -------------------------------------------------------------------

dappMaterial* AddMaterial(dappFile* file, dappMaterial* m) {
  // The file may keep another material in place of m, and m is then freed. Callers must go on with
  // the returned pointer; AddTexture follows the same rule.
  dappMaterial* kept = dappFileAddMaterial(file, m);
  if (kept != m) dappMaterialFree(m);
  return kept;
}

dappTexture* AddTexture(dappFile* file, dappTexture* t) {
  dappTexture* kept = dappFileAddTexture(file, t);
  if (kept != t) dappTextureFree(t);
  return kept;
}

// The appearance a BGF file names: the conversion's own of that name, else
// one copied from the library, else a new one with only the name.
dappAppearance* NamedAppearance(Reader* r, const std::string& text) {
  // Only the part after the last colon counts: "a:b:steel" names "steel". Without a colon the
  // whole text is the name.
  const size_t colon = text.rfind(':');
  const std::string name = colon == std::string::npos ? text : text.substr(colon + 1);
  dappFile* file = r->conversion->appearances;
  // The conversion's own appearance wins, so a name met again gives the same pointer and the
  // library is asked only the first time.
  if (dappAppearance* own = dappFileFindAppearance(file, name.c_str())) return own;
  dappAppearance* a = dappAppearanceCreate();
  a->name = strdup(name.c_str());
  if (dappAppearance* lib = dappFileFindAppearance(dbgfMaterialLibrary(), name.c_str())) {
    // Material and textures are copied, so the conversion does not share them with the library,
    // which can be cleared separately.
    if (lib->material) a->material = AddMaterial(file, dappMaterialCopy(lib->material));
    if (lib->diffuseTexture) a->diffuseTexture = AddTexture(file, dappTextureCopy(lib->diffuseTexture));
    if (lib->environmentTexture)
      a->environmentTexture = AddTexture(file, dappTextureCopy(lib->environmentTexture));
  }
  dappAppearance* added = dappFileAddAppearance(file, a);
  if (added != a) dappAppearanceFree(a);
  return added;
}

// One child of an object's or geogroup's surface variables.
bool ReadSurfaceVariable(Reader* r, Surface* s, const Errors& e) {
  // A guard for new callers; the present ones test the tag with IsSurfaceVariable first.
  if (r->tag < 0x2008 || r->tag > 0x2039) {
    dpgError(11033, 1, "Bgf reader failing! dpfBreadSurfaceVariableBlock called with wrong tag %x.\n", r->tag);
    return false;
  }
  Leaf leaf = TakeLeaf(r);
  uint8_t b;
  switch (r->tag) {
    case 0x2030:
      if (!leaf.U8(&b)) return ShortLeaf(r, e);
      // Byte 1 means that a name follows. Any other value sets no appearance, which in a geogroup
      // also removes the one inherited from the object.
      s->appearance = b == 1 ? NamedAppearance(r, leaf.Text()) : nullptr;
      return true;
    case 0x2032:
      return leaf.U8(&s->byte[0]) || ShortLeaf(r, e);
    case 0x2033:
      // The second byte is required only when the first is not zero: a leaf holding just 0 passes,
      // one holding just 1 is too short.
      if (!leaf.U8(&b) || (b && !leaf.U8(&b))) return ShortLeaf(r, e);
      return true;
    case 0x2034:
      return leaf.F32(&s->value, 1) || ShortLeaf(r, e);
    case 0x2035:
    case 0x2036:
      return leaf.U8(&b) || ShortLeaf(r, e);
    case 0x2039:
      return leaf.U8(&s->byte[1]) || ShortLeaf(r, e);
    default:  // 0x2008, 0x2031, 0x2037: skipped
      return true;
  }
}

bool IsSurfaceVariable(int tag) {
  return tag == 0x2008 || (tag >= 0x2030 && tag <= 0x2039);
}

// ---- geometry ---------------------------------------------------------------------------

dotGroup* CurrentGroup(Reader* r) {
  // Finds or creates the group for the current LOD range, appearance and vertex type, so geogroups
  // with equal settings share one. The state's id and keys stay zero, which puts all geometry of
  // the file into one solid body. Call it after ReadVertexList, which sets the vertex type.
  dvfReaderState state{};
  state.kind = DVF_BODY_SOLID;
  state.conversion = r->conversion;
  dvfBody* body = dvfReaderGetCreateBody(&state, r->node);
  dotPolyform* polyform = dvfBodyGetCreatePolyform(r->node->shape, body);
  dotLod* level = dotPolyformGetCreateLod(polyform, r->nearDist, r->farDist, r->hasRef ? r->ref : nullptr);
  return dotLodGetCreateGroup(level, r->groupState.appearance, r->vertexType);
}

// The vertices of the current vertex-list leaf, inserted into the shape.
bool ReadVertexList(Reader* r, std::vector<dotCoord*>* out) {
  const int tag = r->tag;
  uint8_t bits = 0;
  // Floats per vertex: 3 for the position, 3 more for a normal, 4 for a colour and 2 for texture
  // coordinates. Tag 0x89 has 3 + 3 + 2 = 8 floats, or 32 bytes.
  int floats = 3;
  if (tag & 1) bits |= kDotAttrNormal, floats += 3;
  if (tag & 2) bits |= kDotAttrColour, floats += 4;
  if (tag & 8) bits |= kDotAttrTexture, floats += 2;
  r->vertexType = bits;
  Leaf leaf = TakeLeaf(r);
  // Rounded down: a leaf of 100 bytes at 32 per vertex gives 3 vertices, and the last 4 bytes are
  // ignored.
  const uint32_t count = leaf.n / uint32_t(4 * floats);
  out->clear();
  out->reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Room for the largest layout the bits allow, 3 + 3 + 4 + 2.
    float v[12];
    leaf.F32(v, floats);
    for (int k = 0; k < floats; ++k)
      if (!std::isfinite(v[k])) {
        // A NaN or infinite value in any component fails the whole read.
        dpgError(11008, 1, "%s Corruption error on Vertex list\n", r->path);
        return false;
      }
    const float* normal = (bits & kDotAttrNormal) ? v + 3 : nullptr;
    // The order is position, normal, colour, texture. The colour starts at float 6 behind a normal
    // and at float 3 without one; texture coordinates are the last two.
    const float* colour = (bits & kDotAttrColour) ? v + 3 + (normal ? 3 : 0) : nullptr;
    const float* uv = (bits & kDotAttrTexture) ? v + floats - 2 : nullptr;
    // One entry per file vertex, even where equal vertices share a coordinate, so that mesh
    // indices still match positions in this list.
    out->push_back(dvfAssemblyAddCoord(r->conversion, r->node, bits, v, normal, colour, uv));
  }
  return true;
}

// The first child of a polygon, strip or mesh must be a vertex list.
bool ExpectVertexList(Reader* r, std::vector<dotCoord*>* out) {
  const int status = NextBlock(r);
  if (status == kKnown) {
    if (IsVertexList(r->tag)) return ReadVertexList(r, out);
    dpgError(11006, 1, "Vertex list tag is not valid in file [%s]\n", r->path);
    return false;
  }
  // A different or absent block is a format error; the remaining statuses mean damaged block data.
  if (status == kUnknown || status == kEnded || status == kNoData)
    dpgError(11007, 1, "%s Format error, Vertex list expected\n", r->path);
  else
    dpgError(11008, 1, "%s Corruption error on Vertex list\n", r->path);
  return false;
}

bool ReadPolygon(Reader* r, int tag) {
  std::vector<dotCoord*> v;
  if (!ExpectVertexList(r, &v)) return false;
  // Only now, because the group depends on the vertex type just read.
  dotGroup* group = CurrentGroup(r);
  dotOctree* octree = r->node->shape->octree;
  // Tag 0x44 is added as a strip. A polygon (0x43) becomes a fan on its first vertex: 5 corners
  // give 3 triangles.
  if (tag == 0x44)
    dotGroupAddTristrip(octree, group, int32_t(v.size()), v.data());
  else
    dotGroupAddTrifan(octree, group, int32_t(v.size()), v.data());
  // The vertex list must be the only child, so the container has to end here.
  if (NextBlock(r) == kEnded) return true;
  if (tag == 0x43) dpgError(11034, 1, "%s POLYGON block length error\n", r->path);
  if (tag == 0x44) dpgError(11035, 1, "%s TRISTRIP block length error\n", r->path);
  if (tag == 0x45) dpgError(11036, 1, "%s POLYSTRIP block length error\n", r->path);
  return false;
}

bool BadIndex(Reader* r, int64_t index, size_t count) {
  dpgError(11013, 1, "%s Corruption error on connection list: index %lld of %d vertices\n", r->path,
           static_cast<long long>(index), int(count));
  return false;
}

// One connection or strip list of a mesh: the container's data read
// directly, every index checked against the mesh's vertices.
bool ReadConnectionList(Reader* r, const std::vector<dotCoord*>& v) {
  // Kept in locals, because the NextBlock call at the end overwrites the reader's tag and length.
  const int tag = r->tag;
  const uint8_t* p = r->data + r->pos;
  const uint32_t n = r->length;
  // The data holds plain indices, not blocks. Jumping to the end lets the NextBlock call below
  // close the container; its bounds were checked when its header was read.
  SkipData(r);
  dotGroup* group = CurrentGroup(r);
  dotOctree* octree = r->node->shape->octree;
  std::vector<dotCoord*> corners;
  // Loads count indices from byte offset at into corners. The callers compute both from n, so the
  // bytes exist; only the index values need checking here.
  auto take = [&](uint32_t at, uint32_t count) -> bool {
    corners.clear();
    for (uint32_t i = 0; i < count; ++i) {
      // Read as signed, so 0xFFFFFFFF becomes -1 and is refused like an index past the last
      // vertex.
      const int32_t index = int32_t(Le(p + at + 4 * i, 4));
      if (index < 0 || size_t(index) >= v.size()) return BadIndex(r, index, v.size());
      corners.push_back(v[size_t(index)]);
    }
    return true;
  };
  auto polygon = [&]() {
    for (size_t k = 2; k < corners.size(); ++k)
      dotGroupAddTriangle(octree, group, corners[k - 2], corners[k - 1], corners[k]);
  };
  if (tag == 0x47) {
    // Tag 0x47 holds separate triangles of three 4-byte indices. With n = 30 there are 2
    // triangles, and the last 6 bytes are ignored.
    for (uint32_t t = 0; t < n / 12; ++t) {
      if (!take(t * 12, 3)) return false;
      polygon();
    }
  } else if (tag == 0x4D) {
    // Tag 0x4D starts with a byte giving the corners per polygon, the same for the whole list.
    const uint32_t corners0 = n >= 1 ? p[0] : 0;
    // A zero is an error if index data follows. In a shorter list it gives a count of 0 below,
    // which also avoids dividing by zero.
    if (n >= 5 && corners0 == 0) {
      dpgError(11013, 1, "%s Corruption error on connection list: polygons of no corners\n", r->path);
      return false;
    }
    // With n = 33 and 4 corners, (33 - 1) / 16 = 2 polygons, starting at offsets 1 and 17.
    const uint32_t count = n >= 1 && corners0 ? (n - 1) / (4 * corners0) : 0;
    for (uint32_t k = 0; k < count; ++k) {
      if (!take(1 + k * 4 * corners0, corners0)) return false;
      polygon();
    }
  } else {
    // Tag 0x4E has one byte ahead of a single strip: n = 21 gives 5 indices. An empty container
    // leaves corners empty, and fewer than three corners add nothing.
    if (n >= 1 && !take(1, (n - 1) / 4)) return false;
    if (corners.size() >= 3) dotGroupAddTristrip(octree, group, int32_t(corners.size()), corners.data());
  }
  if (NextBlock(r) == kEnded) return true;
  if (tag == 0x4E)
    dpgError(11010, 1, "%s PMESH strip-list block length error\n", r->path);
  else
    dpgError(11009, 1, "%s PMESH connection-list block length error\n", r->path);
  return false;
}

// One vertex list followed by any number of connection or strip lists, all indexing that same
// list. A mesh that ends right after its vertices is accepted.
bool ReadPmesh(Reader* r) {
  std::vector<dotCoord*> v;
  if (!ExpectVertexList(r, &v)) return false;
  for (;;) {
    const int status = NextBlock(r);
    if (status == kEnded) return true;
    if (status == kKnown) {
      if (r->tag != 0x47 && r->tag != 0x4D && r->tag != 0x4E) {
        dpgError(11011, 1, "%s Format error, unexpected tag (%x) got when Pmesh connection list expected\n",
                 r->path, r->tag);
        return false;
      }
      if (!ReadConnectionList(r, v)) return false;
      continue;
    }
    if (status == kUnknown)
      dpgError(11012, 1, "%s Format error, Pmesh connection list expected\n", r->path);
    else
      dpgError(11013, 1, "%s Corruption error on connection list\n", r->path);
    return false;
  }
}

bool ReadLine(Reader* r) {
  const Errors e = {11017, "%s Version format error in Line, unknown tag in known version\n", 11018,
                    "%s Corruption error in Line\n"};
  std::vector<dotCoord*> v;
  // Unlike a polygon, a line may hold several vertex lists; each becomes a polyline of its own.
  return ReadChildren(r, e, [&]() -> bool {
    // Only the presence of the byte is checked. The point list does the same with four bytes for
    // 0x2049.
    if (r->tag == 0x2042) return TakeLeaf(r).n >= 1 || ShortLeaf(r, e);
    if (!IsVertexList(r->tag)) return ShortLeaf(r, e);
    if (!ReadVertexList(r, &v)) return false;
    dotGroupAddPolyline(r->node->shape->octree, CurrentGroup(r), int32_t(v.size()), v.data());
    return true;
  });
}

bool ReadPointList(Reader* r) {
  const Errors e = {11019, "%s Version format error in Point-List, unknown tag in known version\n", 11020,
                    "%s Corruption error in Point-List\n"};
  std::vector<dotCoord*> v;
  return ReadChildren(r, e, [&]() -> bool {
    if (r->tag == 0x2049) return TakeLeaf(r).n >= 4 || ShortLeaf(r, e);
    if (!IsVertexList(r->tag)) return ShortLeaf(r, e);
    if (!ReadVertexList(r, &v)) return false;
    // Fetched after the vertices are read, for every list anew, since a second list may have
    // another vertex type.
    dotGroup* group = CurrentGroup(r);
    for (dotCoord* c : v) dotGroupAddPoint(r->node->shape->octree, group, c);
    return true;
  });
}

bool ReadGeogroup(Reader* r) {
  const Errors e = {11038, "%s Version format error in geogroup, unknown tag in known version\n", 11039,
                    "%s Corruption error in geogroup\n"};
  // Starts from a copy of the object's surface, so what the geogroup sets does not reach its
  // siblings. An object-level variable that comes after a geogroup affects only later ones.
  r->groupState = r->objectState;
  return ReadChildren(r, e, [&]() -> bool {
    const int tag = r->tag;
    if (IsSurfaceVariable(tag)) return ReadSurfaceVariable(r, &r->groupState, e);
    switch (tag) {
      case 0x43:
      case 0x44:
      case 0x45:
        return ReadPolygon(r, tag);
      case 0x46:
        return ReadPmesh(r);
      case 0x4A:
        return ReadLine(r);
      case 0x50:
        return ReadPointList(r);
      case 0x48:
      case 0x4B:
        // The end of these containers is already on the stack, so they are skipped whole and
        // closed instead of being read as leaves.
        return SkipContainer(r, e.corruptText, e.corruptNumber);
      default:
        dpgError(11037, 1, "%s unexpected tag (%x) error in geogroup\n", r->path, tag);
        return false;
    }
  });
}

bool ReadLod(Reader* r) {
  const Errors e = {11041, "%s Version format error in object, unknown tag in known version\n", 11042,
                    "%s Corruption error in object\n"};
  // Reset, so that the range or reference point of the previous LOD does not carry over.
  r->nearDist = 0;
  r->farDist = -1;
  r->hasRef = false;
  return ReadChildren(r, e, [&]() -> bool {
    switch (r->tag) {
      case 0x2046: {
        Leaf leaf = TakeLeaf(r);
        float d[2];
        if (!leaf.F32(d, 2)) return ShortLeaf(r, e);
        // Takes effect for geogroups that follow: CurrentGroup reads the range when geometry
        // arrives, and groups already filled stay where they are.
        r->nearDist = d[0];
        r->farDist = d[1];
        return true;
      }
      case 0x2047: {
        Leaf leaf = TakeLeaf(r);
        if (!leaf.F32(r->ref, 3)) return ShortLeaf(r, e);
        r->hasRef = true;
        return true;
      }
      case 0x2048:
      case 0x2008:
      case 0x2037:
        SkipData(r);
        return true;
      case 0x42:
        return ReadGeogroup(r);
      default:
        dpgError(11040, 1, "%s unexpected tag (%x) error in lod\n", r->path, r->tag);
        return false;
    }
  });
}

bool ReadObject(Reader* r) {
  const Errors e = {11046, "%s Version format error in object, unknown tag in known version\n", 11047,
                    "%s Corruption error in object\n"};
  // Surface settings last for one object only.
  r->objectState = Surface{};
  // An object holds either LODs or bare geogroups. Whichever comes first sets its flag, and the
  // other kind is then refused.
  bool lods = false, bare = false;
  return ReadChildren(r, e, [&]() -> bool {
    const int tag = r->tag;
    if (IsSurfaceVariable(tag)) return ReadSurfaceVariable(r, &r->objectState, e);
    if (tag == 0x41) {
      if (bare) {
        dpgError(11043, 1, "%s Format error, geogroup found outside LOD\n", r->path);
        return false;
      }
      lods = true;
      return ReadLod(r);
    }
    if (tag == 0x42) {
      if (lods) {
        dpgError(11044, 1, "%s Format error, geogroup found outside LOD\n", r->path);
        return false;
      }
      bare = true;
      // An earlier object's LOD may have left its range in the reader, so the default is set
      // again.
      r->nearDist = 0;
      r->farDist = -1;
      r->hasRef = false;
      return ReadGeogroup(r);
    }
    dpgError(11045, 1, "%s unexpected tag (%x) error in object\n", r->path, tag);
    return false;
  });
}

// ---- materials (BMF) ------------------------------------------------------------------------

dappTexture* FindTexture(const Reader* r, const std::string& key) {
  // Searched from the newest entry, so a key used twice refers to the later texture.
  for (auto it = r->textures.rbegin(); it != r->textures.rend(); ++it)
    if (it->first == key) return it->second;
  // An unknown key is not an error; the material simply gets no texture.
  return nullptr;
}

bool ReadTexture(Reader* r) {
  const Errors e = {11025, "%s Version format error in texture, unknown tag in known version\n", 11026,
                    "%s Corruption error in texture\n"};
  // Owned here until AddTexture takes it, so the failing path has to free it.
  dappTexture* t = dappTextureCreate();
  std::string key;
  bool hasKey = false;
  const bool ok = ReadChildren(r, e, [&]() -> bool {
    const int tag = r->tag;
    if (tag == 0x2037) {
      SkipData(r);
      return true;
    }
    Leaf leaf = TakeLeaf(r);
    uint8_t b;
    switch (tag) {
      case 0x2008:
        key = leaf.Text();
        hasKey = true;
        return true;
      case 0x11:
        // Frees the earlier name first, so a repeated leaf replaces it without leaking.
        free(t->name);
        t->name = strdup(leaf.Text().c_str());
        return true;
      case 0x12:
      case 0x13:
        if (!leaf.U8(&b)) return ShortLeaf(r, e);
        (tag == 0x12 ? t->minify : t->magnify) = b;
        return true;
      case 0x14:
      case 0x18:
      case 0x200A:
        return leaf.U8(&b) || ShortLeaf(r, e);
      case 0x15:
      case 0x16:
        if (!leaf.U8(&b)) return ShortLeaf(r, e);
        (tag == 0x15 ? t->clampU : t->clampV) = b == 1;
        return true;
      case 0x17:
        if (!leaf.U8(&b)) return ShortLeaf(r, e);
        // The name follows only when the first byte is not zero.
        if (b) {
          free(t->detailMap);
          t->detailMap = strdup(leaf.Text().c_str());
        }
        return true;
      default:
        dpgError(11024, 1, "%s unexpected tag (%x) error in texture\n", r->path, tag);
        return false;
    }
  });
  // A texture without a key cannot be referred to by a material, so it is dropped, but the file is
  // read on because ok is still true.
  if (!ok || !hasKey) {
    dappTextureFree(t);
    return ok;
  }
  r->textures.emplace_back(key, AddTexture(dbgfMaterialLibrary(), t));
  return true;
}

bool ReadMaterial(Reader* r) {
  const Errors e = {11028, "%s Version format error in material, unknown tag in known version\n", 11029,
                    "%s Corruption error in material\n"};
  dappAppearance* a = dappAppearanceCreate();
  dappMaterial* m = dappMaterialCreate();
  const bool ok = ReadChildren(r, e, [&]() -> bool {
    const int tag = r->tag;
    if (tag == 0x28 || tag == 0x2037) {
      SkipData(r);
      return true;
    }
    Leaf leaf = TakeLeaf(r);
    uint8_t b;
    float f[4];
    switch (tag) {
      case 0x2008:
        free(a->name);
        a->name = strdup(leaf.Text().c_str());
        return true;
      case 0x21:
        if (!leaf.U8(&b)) return ShortLeaf(r, e);
        // Textures are resolved at once, so a texture block has to come before the materials that
        // use it.
        if (b == 2) a->diffuseTexture = FindTexture(r, leaf.Text());
        return true;
      case 0x22:
        if (!leaf.U8(&b)) return ShortLeaf(r, e);
        if (b) a->environmentTexture = FindTexture(r, leaf.Text());
        return true;
      case 0x23:
      case 0x24:
      case 0x26:
        if (!leaf.F32(f, 3)) return ShortLeaf(r, e);
        std::memcpy(tag == 0x23 ? m->ambient : tag == 0x24 ? m->diffuse : m->emissive, f, 3 * sizeof(float));
        return true;
      case 0x25:
        if (!leaf.F32(f, 4)) return ShortLeaf(r, e);
        std::memcpy(m->specular, f, 3 * sizeof(float));
        // The fourth float of the specular leaf is the power.
        m->power = f[3];
        return true;
      case 0x27:
        if (!leaf.F32(f, 3)) return ShortLeaf(r, e);
        // Three channel values are averaged into one: 0.2, 0.4 and 0.6 give 0.4.
        m->opacity = (f[0] + f[1] + f[2]) / 3;
        return true;
      case 0x200A:
        return leaf.U8(&b) || ShortLeaf(r, e);
      default:
        dpgError(11027, 1, "%s unexpected tag (%x) error in material\n", r->path, tag);
        return false;
    }
  });
  if (!ok || !a->name) {
    // A nameless material cannot be referenced by any geometry.
    dappMaterialFree(m);
    dappAppearanceFree(a);
    return ok;
  }
  dappFile* library = dbgfMaterialLibrary();
  // Use the material only through the returned pointer from here on, since m may have been freed.
  a->material = AddMaterial(library, m);
  if (dappAppearance* old = dappFileFindAppearance(library, a->name)) {
    // A name defined again overwrites the existing appearance in place, so pointers to it stay
    // valid and the later definition wins.
    dappAppearanceAssign(old, a);
    dappAppearanceFree(a);
    return true;
  }
  if (dappFileAddAppearance(library, a) != a) dappAppearanceFree(a);
  return true;
}

// ---- file level -------------------------------------------------------------------------------

bool ReadHeader(Reader* r) {
  const Errors e = {11053, "%s Version format error in header, unknown tag in known version\n", 11054,
                    "%s Corruption error in header\n"};
  return ReadChildren(r, e, [&]() -> bool {
    const int tag = r->tag;
    // Taken before the switch, so tags that are merely accepted are consumed as well.
    Leaf leaf = TakeLeaf(r);
    uint8_t b;
    float f;
    switch (tag) {
      case 0x00:
      case 0x04:
      case 0x2000:
      case 0x2037:
      case 0x2003:
      case 0x2004:
        return true;
      case 0x2002: {
        uint8_t major, minor;
        if (!leaf.U8(&major) || !leaf.U8(&minor)) return ShortLeaf(r, e);
        // From here on NextBlock and ReadMain judge tags by this version.
        r->major = major;
        r->minor = minor;
        return true;
      }
      case 0x2005:
        return leaf.F32(&f, 1) || ShortLeaf(r, e);
      case 0x2006:
        if (!leaf.U8(&b)) return ShortLeaf(r, e);
        // The leaf reader knows only four-byte floats, so a file marked as double precision is
        // refused here.
        if (b) {
          dpgError(11051, 1, "Cannot read double precision bgf files\n");
          return false;
        }
        return true;
      case 0x2007:
        if (!leaf.U8(&b)) return ShortLeaf(r, e);
        // Decides which top-level blocks ReadMain accepts; without this leaf the type stays 0.
        r->fileType = b;
        return true;
      case 0x2009:
        return leaf.U8(&b) || ShortLeaf(r, e);
      default:
        dpgError(11052, 1, "%s unexpected tag (%x) error in header\n", r->path, tag);
        return false;
    }
  });
}

// Reads the top-level blocks and returns 0 only at the done tag 0x05, else -1. Data that ends
// without that tag counts as corrupt, because the kNoData status is then unexpected. What was read
// before a failure stays in the shape and the library.
int ReadMain(Reader* r) {
  for (;;) {
    const int status = NextBlock(r);
    if (status == kUnknown) {
      SkipUnknown(r);
      continue;
    }
    if (status == kVersionError) {
      dpgError(11060, 1, "%s Version format error, unknown tag in known version\n", r->path);
      return -1;
    }
    if (status != kKnown) {
      dpgError(11061, 1, "%s Corruption error in main\n", r->path);
      return -1;
    }
    const int tag = r->tag;
    bool ok;
    if (tag == 0x03) {
      ok = ReadHeader(r);
    } else if (tag == 0x05) {
      SkipData(r);
      // Bytes after the done tag are reported, but the result is still success.
      if (NextBlock(r) != kNoData)
        dpgError(11055, 1, "%s done tag not at end of file, current position %d\n", r->path, int(r->pos));
      return 0;
    } else if (r->fileType == 0 && tag == 0x40) {
      ok = ReadObject(r);
    } else if (r->fileType == 0 && tag == 0x70) {
      ok = SkipContainer(r, "%s Corruption error in main\n", 11061);
    } else if (r->fileType == 0 && VersionAtLeast(r, 2, 5)) {
      // From version 2.5 on, a type 0 file may hold nothing else at this level. Older ones go on
      // to the next branch and may contain textures and materials themselves, like type 1 files.
      dpgError(11056, 1, "%s unexpected tag (%x) error in main\n", r->path, tag);
      return -1;
    } else if (r->fileType == 0 || r->fileType == 1) {
      if (tag == 0x10) {
        ok = ReadTexture(r);
      } else if (tag == 0x20) {
        ok = ReadMaterial(r);
      } else if (tag == 0x30) {
        ok = SkipContainer(r, "%s Corruption error in main\n", 11061);
      } else {
        dpgError(11057, 1, "%s unexpected tag (%x) error in main\n", r->path, tag);
        return -1;
      }
    } else {
      dpgError(11058, 1, "%s unknown file type (%x) error\n", r->path, r->fileType);
      return -1;
    }
    if (!ok) return -1;
  }
}

}  // namespace

dappFile* dbgfMaterialLibrary() {
  // Created on first use, and again after a clear.
  if (!gLibrary) gLibrary = dappFileCreate();
  return gLibrary;
}

void dbgfMaterialLibraryClear() {
  dappFileFree(gLibrary);
  // Reset so that the next use creates an empty library. Appearances already copied into a
  // conversion are separate objects; pointers into the library itself become invalid.
  gLibrary = nullptr;
}

int dbgfShapeReadBytes(dvfFile* conversion, dvfAssembly* node, const uint8_t* bytes, size_t size,
                       const char* path) {
  dbgfMaterialLibrary();
  if (node->shape) {
    dpgError(11062, 1, "dbgfShapeRead: Assembly must not have a shape\n");
    return -1;
  }
  // The size is tested first, so the comparison never reads past a short input.
  if (size < 8 || std::memcmp(bytes, "ZEK-BIZ2", 8) != 0) {
    dpgError(11064, 1, "File [%s] not recognised as a bgf or bmf file\n", path);
    return -1;
  }
  // Needed before any block is read, since the geometry functions use node->shape directly. It
  // stays on the node if the read fails.
  dvfAssemblyCreateShape(node);
  Reader r;
  r.conversion = conversion;
  r.node = node;
  r.path = path;
  r.data = bytes;
  r.size = size;
  // The blocks start right after the 8-byte signature.
  r.pos = 8;
  return ReadMain(&r);
}

int dbgfShapeRead(dvfFile* conversion, dvfAssembly* node, const char* path) {
  // Checked here as well, so that no file is loaded for a node that would be refused anyway.
  if (node->shape) {
    dpgError(11062, 1, "dbgfShapeRead: Assembly must not have a shape\n");
    return -1;
  }
  dhnBytes bytes;
  if (!dhnFileLoad(path, &bytes)) {
    dpgError(11063, 1, "Failed to open bgf file [%s]\n", path);
    return -1;
  }
  // The bytes live until this call returns, which covers the leaves pointing into them; names that
  // are kept are duplicated.
  return dbgfShapeReadBytes(conversion, node, bytes.data(), bytes.size(), path);
}

// Makes dbgfShapeRead the reader for DVF_SHAPE_BGF, so it has to run before shapes of that type
// are requested through the registered readers.
void dbgfRegisterReader() { dvfSetShapeReader(DVF_SHAPE_BGF, dbgfShapeRead); }
