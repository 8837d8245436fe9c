// dhngread.cpp: the HNG shape reader (see dhngread.h).
#include "viz/viz_adapters/src/lodex/readers/hn/dhngread.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhnappearance.h"

namespace {

// The limit is tested before each vertex list tag is read and counts the list made from the pool
// itself, so a pool with flag 1 leaves room for seven more.
constexpr int kMaxVertexLists = 8;
constexpr double kPi = 3.14159265358979323846;

// A list that primitives index into. `width` is the number of bytes an index or offset into it
// takes unless a record overrides that; `attributes` has bit 1 when the vertices carry normals and
// bit 2 when they carry colours. The vertices are pointers to coordinates got from the shape's
// octree, not copies.
struct VertexList {
  std::vector<dotCoord*> vertices;
  int width;
  uint8_t attributes;
};

// State carried from tag to tag through one section. The tables are addressed by position, so a
// record can only refer to entries read before it. ReadBody sets `body` and clears `shell`,
// ReadMeshGroup sets the appearance and the pending layer, and ReadPlacement sets the list, offset
// and width that ReadVertices then uses.
struct Reader {
  dvfFile* conversion;
  dvfShape* shape;
  std::vector<dappAppearance*> appearances;
  std::vector<const char*> layers;
  std::vector<std::vector<const char*>> layerGroups;
  // Edges of every body read so far, in file order. Nothing clears the table between bodies, and a
  // tag 52 mesh checks its edge indices against it.
  std::vector<dglEdge*> edges;
  std::vector<VertexList> lists;
  dpgSymbol* layerSymbol = nullptr;
  // The body being read and its shell.
  dvfBody* body = nullptr;
  // Null until the body's first edge line or mesh asks for it through CurrentShell.
  dglShell* shell = nullptr;
  // The current vertex list, offset and index width of the meshes.
  int list = 0;
  // Added to each index a primitive reads, before the lookup in the list.
  uint32_t offset = 0;
  int width = 1;
  dappAppearance* appearance = nullptr;
  // Layer names that ReadMesh puts on each face while a mesh group is being read; empty outside
  // one.
  std::vector<const char*> pendingLayer;
};

// Reports the failure and returns false, so a reader can end with `return DataFail(tag)`. BadIndex
// works the same way.
bool DataFail(const dhnTag& tag) {
  dpgError(11180, 1, "Failed to read tag %d data at point %d (%x,%d)\n", tag.id, int(tag.at), tag.flags,
           int(tag.size));
  return false;
}

bool BadIndex(const dhnTag& tag, const char* what, uint32_t index, size_t count) {
  dpgError(11180, 1, "Index %u beyond the %s (%d entries) in tag %d at point %d\n", index, what, int(count),
           tag.id, int(tag.at));
  return false;
}

// Reads the sub-tags of a container until its end tag, calling `each` for
// every other tag; `each` returns false to fail the read.
template <class Each>
bool ReadSubTags(dhnCursor* c, const char* failText, Each&& each) {
  for (;;) {
    dhnTag sub;
    if (!dhnTagRead(c, &sub)) {
      dpgError(11206, 1, "%s", failText);
      return false;
    }
    if (sub.id == 0) return true;
    // `each` must also consume the sub-tag's own container. Otherwise its children would be taken
    // for siblings here, and its end tag would end this list too early.
    if (!each(sub)) return false;
  }
}

// An unknown tag costs a warning and not the read: false comes back only when the tag cannot be
// skipped.
bool SkipUnknown(dhnCursor* c, const dhnTag& sub, const char* where) {
  dpgWarning(1, "Unknown or unexpected sub tag %d in %s - skipping\n", sub.id, where);
  return dhnTagSkip(c, &sub);
}

// For a tag whose fields are already read: whatever it contains is drained up to its end tag, so
// the caller's loop goes on at the next sibling. A tag that is no container needs nothing.
bool SkipContainerOf(dhnCursor* c, const dhnTag& tag, const char* where) {
  if (!tag.container) return true;
  return ReadSubTags(c, "Failed to read tag in a sub tag list\n",
                     [&](const dhnTag& sub) { return SkipUnknown(c, sub, where); });
}

// ---- appearances ------------------------------------------------------------

bool ReadColour(dhnCursor* d, int count, float* out) {
  for (int i = 0; i < count; ++i)
    if (!dhnReadF32(d, &out[i])) return false;
  return true;
}

bool ReadAppearance(Reader* r, dhnTag& tag) {
  // The arrays stay unset for fields whose flag is missing. That holds because dhnAppearanceMake
  // gets the same flags and reads only the fields they name.
  float base[3], ambient[3], diffuse[3], emissive[3], specular[4], opacity = 1;
  dhnCursor* d = &tag.data;
  const uint32_t f = tag.flags;
  // The operands stand in file order, so evaluating them left to right is what walks the data.
  // Flags 5, for instance, read three floats of base colour and then three of diffuse, 24 bytes in
  // all.
  if (((f & 1) && !ReadColour(d, 3, base)) || ((f & 2) && !ReadColour(d, 3, ambient)) ||
      ((f & 4) && !ReadColour(d, 3, diffuse)) || ((f & 8) && !ReadColour(d, 3, emissive)) ||
      ((f & 16) && !ReadColour(d, 4, specular)) || ((f & 32) && !dhnReadF32(d, &opacity)))
    return DataFail(tag);
  // 63 is the sum of the six flags 1 to 32 handled above; the other readers likewise pass the
  // flags they know.
  dhnTagCheckExtra(&tag, 63);
  dappAppearance* a = dhnAppearanceMake(r->conversion, f, base, ambient, diffuse, emissive, specular, opacity);
  r->appearances.push_back(a);
  return true;
}

// ---- layers ----------------------------------------------------------------------

void AddLayer(Reader* r, const std::string& name, bool listed) {
  if (!r->layerSymbol) r->layerSymbol = dpgSymbolGetCreate("Layer", true);
  // The tables keep bare pointers, while `name` dies with the tag being read, so the interned
  // string is stored.
  const char* interned = dpgStringGetCreate(name.c_str(), true);
  r->layers.push_back(interned);
  if (listed && dvfFileLayerNotListed(r->conversion, interned)) dvfFileLayerListSet(r->conversion, interned, false);
}

bool ReadLayerGroup(Reader* r, dhnTag& tag) {
  uint32_t k;
  if (!dhnVarUintRead(&tag.data, &k)) return DataFail(tag);
  // An empty group reports an error but adds no entry, so group indices count only the groups that
  // had names.
  if (k == 0) {
    dpgError(11180, 1, "Failed to read tag %d data at point %d (%x,%d,%d)\n", tag.id, int(tag.at), tag.flags,
             int(tag.size), 0);
    return true;  // the group is ignored, the read goes on
  }
  // The index width follows from the number of layers read so far, so the layers must stand before
  // the groups that use them.
  const int width = dhnIndexWidth(r->layers.size());
  // Bounds `k` by the bytes left, for all indices at once; that is why the reads in the loop do
  // not test their result.
  if (!dhnCanRead(&tag.data, k, width)) return DataFail(tag);
  std::vector<const char*> names;
  for (uint32_t i = 0; i < k; ++i) {
    uint32_t n;
    dhnReadFixed(&tag.data, width, &n);
    if (n >= r->layers.size()) return BadIndex(tag, "layer table", n, r->layers.size());
    names.push_back(r->layers[n]);
  }
  dhnTagCheckExtra(&tag, 0);
  r->layerGroups.push_back(std::move(names));
  return true;
}

// The names of a layer (flag `layerFlag`) or layer group reference.
bool ReadLayerRef(Reader* r, dhnTag& tag, uint32_t layerFlag, uint32_t groupFlag,
                  std::vector<const char*>* names) {
  // With neither flag set the result is an empty list, meaning no layer. With both set, both
  // indices are read and checked, and the group's names replace the single layer.
  names->clear();
  uint32_t n;
  if (tag.flags & layerFlag) {
    if (!dhnVarUintRead(&tag.data, &n)) return DataFail(tag);
    if (n >= r->layers.size()) return BadIndex(tag, "layer table", n, r->layers.size());
    names->assign(1, r->layers[n]);
  }
  if (tag.flags & groupFlag) {
    if (!dhnVarUintRead(&tag.data, &n)) return DataFail(tag);
    if (n >= r->layerGroups.size()) return BadIndex(tag, "layer group table", n, r->layerGroups.size());
    *names = r->layerGroups[n];
  }
  return true;
}

// ---- vertices ----------------------------------------------------------------------

bool ReadVertexPool(Reader* r, dhnCursor* c, dhnTag& tag) {
  dhnCursor* d = &tag.data;
  float lo[3], hi[3];
  uint32_t count;
  // Each pool vertex takes 9 bytes, three coordinates of 3 bytes, so `count` is bounded before the
  // pool is allocated.
  if (!ReadColour(d, 3, lo) || !ReadColour(d, 3, hi) || !dhnVarUintRead(d, &count) || !dhnCanRead(d, count, 9))
    return DataFail(tag);
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(lo[k]) || !std::isfinite(hi[k]) || !std::isfinite(double(hi[k]) - double(lo[k])))
      return DataFail(tag);  // a box that gives no finite coordinate
  std::vector<float> pool(size_t(count) * 3);
  // Coordinates are stored as differences, summed per axis modulo 2^24. The mask makes a step back
  // possible: from 5, a stored 0xFFFFFE gives 3.
  uint32_t q[3] = {0, 0, 0};
  for (uint32_t i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) {
      uint32_t v;
      dhnReadFixed(d, 3, &v);
      q[k] = (q[k] + v) & 0xFFFFFF;
      // 16777215 is 2^24 - 1, so a sum of 0 gives `lo` and the largest sum gives `hi`, up to
      // rounding. The difference is taken in double because that of two finite floats can exceed
      // the float range.
      const float offset = float((double(hi[k]) - double(lo[k])) * double(q[k]) / 16777215.0);
      pool[size_t(i) * 3 + k] = lo[k] + offset;
      // Finite corners do not ensure a finite result: with lo -3e38 and hi 3e38 the offset nears
      // 6e38, more than a float holds.
      if (!std::isfinite(pool[size_t(i) * 3 + k])) return DataFail(tag);
    }
  }
  // With flag 1 the first `plain` pool vertices form a list of their own, without normals or
  // colours. Earlier lists are dropped first, so it becomes list 0; without the flag, lists of an
  // earlier pool stay and new ones are added after them.
  if (tag.flags & 1) {
    uint32_t plain;
    if (!dhnVarUintRead(d, &plain)) return DataFail(tag);
    if (plain > count) return BadIndex(tag, "vertex pool", plain, count);
    r->lists.clear();
    VertexList l{{}, dhnIndexWidth(plain), 0};
    l.vertices.reserve(plain);
    for (uint32_t i = 0; i < plain; ++i)
      l.vertices.push_back(dotOctreeGetCreateCoord(r->shape->octree, 0, &pool[size_t(i) * 3], nullptr, nullptr, nullptr));
    r->lists.push_back(std::move(l));
  }
  dhnTagCheckExtra(&tag, 1);
  if (!tag.container) return true;
  const int poolWidth = dhnIndexWidth(count);
  return ReadSubTags(c, "Failed to read tag in vertex_pool\n", [&](dhnTag& sub) -> bool {
    if (sub.id != 35) return SkipUnknown(c, sub, "vertex_pool");
    if (r->lists.size() >= kMaxVertexLists) {
      dpgError(11180, 1, "Invalid number of vertex lists, maximum allowed is %d\n", kMaxVertexLists);
      return false;
    }
    dhnCursor* s = &sub.data;
    uint32_t n;
    if (!dhnVarUintRead(s, &n)) return DataFail(sub);
    if (n == 0) {
      dpgError(11180, 1, "Invalid number of vertices given at point %d (%d)\n", int(sub.at), 0);
      return false;
    }
    // Bytes per vertex: the pool index, two 16-bit words for a normal, four for a colour. With
    // 2-byte pool indices and both flags that is 2 + 4 + 8 = 14.
    const uint64_t perVertex = poolWidth + ((sub.flags & 1) ? 4 : 0) + ((sub.flags & 2) ? 8 : 0);
    // This one check covers the indices, normals and colours, so it bounds the arrays sized from
    // `n` and lets the reads below ignore their results.
    if (!dhnCanRead(s, n, perVertex)) return DataFail(sub);
    // The data is stored by kind, not by vertex: all indices first, then all normals, then all
    // colours. The three loops must keep that order.
    std::vector<uint32_t> refs(n);
    uint32_t base = 0;
    for (uint32_t i = 0; i < n; ++i) {
      dhnIndexRead(s, poolWidth, &base, &refs[i]);
      if (refs[i] >= count) return BadIndex(sub, "vertex pool", refs[i], count);
    }
    std::vector<float> normals, colours;
    if (sub.flags & 1) {
      normals.resize(size_t(n) * 3);
      // Each pair is stored as the XOR with the pair before it, so a repeated normal is stored as
      // two zeros. The running values have to be decoded in order.
      uint16_t a = 0, b = 0;
      for (uint32_t i = 0; i < n; ++i) {
        uint16_t da, db;
        dhnReadU16(s, &da);
        dhnReadU16(s, &db);
        a ^= da;
        b ^= db;
        dhngNormalDecode(a, b, &normals[size_t(i) * 3]);
      }
    }
    if (sub.flags & 2) {
      colours.resize(size_t(n) * 4);
      for (uint32_t i = 0; i < size_t(n) * 4; ++i) {
        uint16_t v;
        dhnReadU16(s, &v);
        // Maps 0 to 65535 onto 0 to 1 for each of the four components.
        colours[i] = float(v) / 65535.0f;
      }
    }
    dhnTagCheckExtra(&sub, 3);
    VertexList l{{}, dhnIndexWidth(n), uint8_t(sub.flags & 3)};
    l.vertices.reserve(n);
    // The position is looked up through `refs`, but normal and colour go by place in the list, so
    // one pool position can serve several vertices that differ in normal or colour, as along a
    // sharp edge.
    for (uint32_t i = 0; i < n; ++i)
      l.vertices.push_back(dotOctreeGetCreateCoord(r->shape->octree, l.attributes, &pool[size_t(refs[i]) * 3],
                                                   normals.empty() ? nullptr : &normals[size_t(i) * 3],
                                                   colours.empty() ? nullptr : &colours[size_t(i) * 4], nullptr));
    r->lists.push_back(std::move(l));
    return SkipContainerOf(c, sub, "vertex_list");
  });
}

// ---- primitives ------------------------------------------------------------------

// Reads `count` running indices into the current list from the offset.
bool ReadVertices(Reader* r, dhnTag& tag, uint32_t* base, uint32_t count, std::vector<dotCoord*>* out) {
  // Relies on ReadPlacement having checked `list` and set offset and width for the current record.
  const VertexList& l = r->lists[size_t(r->list)];
  if (!dhnCanRead(&tag.data, count, r->width)) return DataFail(tag);
  out->clear();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t index;
    dhnIndexRead(&tag.data, r->width, base, &index);
    // Summed in 64 bits: in 32 bits an index of 0xFFFFFFFF with offset 1 would wrap to 0 and pass
    // the range test.
    const uint64_t at = uint64_t(index) + r->offset;
    if (at >= l.vertices.size()) return BadIndex(tag, "vertex list", uint32_t(at), l.vertices.size());
    out->push_back(l.vertices[size_t(at)]);
  }
  return true;
}

bool ReadPrimitive(Reader* r, dotGroup* group, dhnTag& tag) {
  dotOctree* octree = r->shape->octree;
  dhnCursor* d = &tag.data;
  // `base` lives for the whole tag, so the running indices of one strip go on from the last index
  // of the strip before it.
  uint32_t runs, base = 0;
  std::vector<dotCoord*> v;
  if (!dhnVarUintRead(d, &runs)) return DataFail(tag);
  switch (tag.id) {
    case 64:  // fans
    case 65:  // strips
    case 67:  // line strips
      for (uint32_t i = 0; i < runs; ++i) {
        // `n` counts triangles or segments, not vertices: a strip of 3 triangles has 5 vertices, a
        // line strip of 3 segments has 4. An empty run stores no indices.
        uint32_t n;
        if (!dhnVarUintRead(d, &n)) return DataFail(tag);
        if (n == 0) continue;
        const uint32_t extra = tag.id == 67 ? 1 : 2;
        // The first test keeps `n + extra` from wrapping to a small count that would then be
        // accepted.
        if (n > 0xFFFFFFFFu - extra || !ReadVertices(r, tag, &base, n + extra, &v)) return DataFail(tag);
        if (tag.id == 64)
          dotGroupAddTrifan(octree, group, int32_t(v.size()), v.data());
        else if (tag.id == 65)
          dotGroupAddTristrip(octree, group, int32_t(v.size()), v.data());
        else
          dotGroupAddPolyline(octree, group, int32_t(v.size()), v.data());
      }
      break;
    case 66:
    // Separate triangles and segments: here `runs` is the number of primitives, each with a fixed
    // number of indices, so the whole tag can be bounded at once.
    case 68: {
      const uint32_t per = tag.id == 66 ? 3 : 2;
      if (!dhnCanRead(d, runs, uint64_t(per) * r->width)) return DataFail(tag);
      for (uint32_t i = 0; i < runs; ++i) {
        if (!ReadVertices(r, tag, &base, per, &v)) return false;
        if (per == 3)
          dotGroupAddTriangle(octree, group, v[0], v[1], v[2]);
        else
          dotGroupAddLine(octree, group, v[0], v[1]);
      }
      break;
    }
  }
  dhnTagCheckExtra(&tag, 0);
  return true;
}

// The list, offset and width fields shared by wireframes, edge lines and
// meshes; `listFlag` 0 when the record names no list.
bool ReadPlacement(Reader* r, dhnTag& tag, uint32_t listFlag, uint32_t offsetFlag, uint32_t widthFlag) {
  if (listFlag) {
    // A record that can name a list but does not uses list 0. A mesh, which has no such field,
    // takes the list already current, and that must exist.
    uint32_t list = 0;
    if ((tag.flags & listFlag) && !dhnVarUintRead(&tag.data, &list)) return DataFail(tag);
    if (list >= r->lists.size()) return BadIndex(tag, "vertex lists", list, r->lists.size());
    r->list = int(list);
  } else if (size_t(r->list) >= r->lists.size()) {
    return BadIndex(tag, "vertex lists", uint32_t(r->list), r->lists.size());
  }
  const VertexList& l = r->lists[size_t(r->list)];
  // Both are set afresh for each record, so nothing carries over from the one before. The offset
  // is read in the list's own width even when a narrower index width follows; with offset 1000 and
  // 1-byte indices, index 20 addresses vertex 1020.
  r->offset = 0;
  r->width = l.width;
  if ((tag.flags & offsetFlag) && !dhnReadFixed(&tag.data, l.width, &r->offset)) return DataFail(tag);
  if (tag.flags & widthFlag) {
    uint8_t w;
    if (!dhnReadU8(&tag.data, &w)) return DataFail(tag);
    if (w < 1 || w > 4) return DataFail(tag);
    r->width = w;
  }
  return true;
}

// Adds a new group on each call, so wireframes sharing the body's polyform keep separate groups.
// `attributes` uses the bits of VertexList; `appearance` may be null, as for a mesh group that
// names none.
dotGroup* NewPolyformGroup(Reader* r, dotPolyform* polyform, dappAppearance* appearance, uint8_t attributes) {
  dotLod* level = dotPolyformGetCreateLod(polyform, 0.0f, -1.0f, nullptr);
  dotGroup* group = dotGroupAlloc();
  group->appearance = appearance;
  group->vertexKind = attributes;
  dotLodAddGroup(level, group);
  (void)r;
  return group;
}

bool ReadPrimitives(Reader* r, dhnCursor* c, dhnTag& tag, dotGroup* group, const char* where) {
  return ReadSubTags(c, "Failed to read tag in triangle list\n", [&](dhnTag& sub) -> bool {
    // 64 to 66 are triangle primitives, 67 and 68 lines. A kind that does not suit the parent tag
    // is only warned about and is still added to the group.
    if (sub.id < 64 || sub.id > 68) return SkipUnknown(c, sub, where);
    const bool triangles = sub.id <= 66;
    if (tag.id == 37 && triangles) dpgWarning(1, "Got triangles in a wireframe\n");
    if (tag.id == 51 && triangles) dpgWarning(1, "Got triangles in an lmesh\n");
    if ((tag.id == 50 || tag.id == 52) && !triangles)
      dpgWarning(1, "Got lines in an %cmesh\n", tag.id == 50 ? 't' : 'f');
    if (!ReadPrimitive(r, group, sub)) return false;
    return SkipContainerOf(c, sub, "triangle list");
  });
}

void SetLayerAttribute(Reader* r, dvfAttributeList* list, const std::vector<const char*>& names) {
  if (names.empty() || !r->layerSymbol) return;
  dvfAttributeListSetValues(list, r->layerSymbol, int(names.size()), names.data());
}

// Makes the region and shell on first use. Only edge lines and meshes call this, so a body of
// nothing but wireframes gets neither.
dglShell* CurrentShell(Reader* r) {
  if (!r->shell) {
    dglRegion* region = dglRegionCreate();
    dvfBodyAddRegion(r->body, region);
    r->shell = dglShellCreate();
    dglRegionAddShell(region, r->shell);
  }
  return r->shell;
}

bool ReadEdgeLine(Reader* r, dhnTag& tag) {
  if (!ReadPlacement(r, tag, 1, 2, 4)) return false;
  dglEdge* edge = dglEdgeCreate(nullptr);
  dglShell* shell = CurrentShell(r);
  if (!shell->edgeLists) dglShellAddEdgeList(shell, dglEdgeListCreate());
  dglEdgeListAddEdge(shell->edgeLists, edge);
  // The edge enters the table before its points are read and even when it has none, because edge
  // indices count every edge line tag.
  r->edges.push_back(edge);
  if (tag.flags & 8) {
    // Here the count is the number of vertices, unlike the segment count of a line strip. An edge
    // without points gets no polyform.
    uint32_t count, base = 0;
    std::vector<dotCoord*> v;
    if (!dhnVarUintRead(&tag.data, &count)) return DataFail(tag);
    if (!ReadVertices(r, tag, &base, count, &v)) return false;
    if (count > 0) {
      dotPolyform* polyform = dotPolyformCreate();
      dotOctreeAddPolyform(r->shape->octree, polyform);
      dglEdgeSetPolyform(edge, polyform);
      dotGroup* group = NewPolyformGroup(r, polyform, dotWireframeAppearance, 0);
      dotGroupAddPolyline(r->shape->octree, group, int32_t(v.size()), v.data());
    }
  }
  dhnTagCheckExtra(&tag, 15);
  return true;
}

bool ReadMesh(Reader* r, dhnCursor* c, dhnTag& tag) {
  if (!ReadPlacement(r, tag, 0, 1, 2)) return false;
  if (tag.id == 52 && (tag.flags & 4)) {
    uint32_t count, base = 0;
    // The index width depends on the number of edges read so far, so the edge lines must come
    // before the mesh. The indices are checked against the table and not stored on the face.
    const int width = dhnIndexWidth(r->edges.size());
    if (!dhnVarUintRead(&tag.data, &count) || !dhnCanRead(&tag.data, count, width)) return DataFail(tag);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t e;
      dhnIndexRead(&tag.data, width, &base, &e);
      if (e >= r->edges.size()) return BadIndex(tag, "edge table", e, r->edges.size());
    }
  }
  dhnTagCheckExtra(&tag, tag.id == 52 ? 7 : 3);
  dglFace* face = dglFaceCreate();
  face->appearance = r->appearance;
  SetLayerAttribute(r, &face->attributes, r->pendingLayer);
  dglShellAddFace(CurrentShell(r), face);
  // A mesh without sub-tags still leaves a face, with appearance and layer but no polyform.
  if (!tag.container) return true;
  dotPolyform* polyform = dotPolyformCreate();
  dotOctreeAddPolyform(r->shape->octree, polyform);
  dglFaceSetPolyform(face, polyform);
  dotGroup* group = NewPolyformGroup(r, polyform, r->appearance, r->lists[size_t(r->list)].attributes);
  return ReadPrimitives(r, c, tag, group, "triangle strip");
}

bool ReadMeshGroup(Reader* r, dhnCursor* c, dhnTag& tag) {
  uint32_t list = 0, appearance = 0;
  if ((tag.flags & 1) && !dhnVarUintRead(&tag.data, &list)) return DataFail(tag);
  if (list >= r->lists.size()) return BadIndex(tag, "vertex lists", list, r->lists.size());
  r->list = int(list);
  // Reset first, so a group without an appearance does not take that of the group before. An index
  // out of range only warns and leaves it null, whereas a bad layer or list index fails the read.
  r->appearance = nullptr;
  if (tag.flags & 2) {
    if (!dhnVarUintRead(&tag.data, &appearance)) return DataFail(tag);
    if (appearance < r->appearances.size())
      r->appearance = r->appearances[appearance];
    else
      dpgWarning(1, "Appearance index out of range in mesh_group (%d,%d)\n", int(appearance),
                 int(r->appearances.size()));
  }
  if (!ReadLayerRef(r, tag, 4, 8, &r->pendingLayer)) return false;
  dhnTagCheckExtra(&tag, 15);
  bool ok = true;
  if (tag.container)
    ok = ReadSubTags(c, "Failed to read tag in mesh_group\n", [&](dhnTag& sub) -> bool {
      if (sub.id == 38) return ReadEdgeLine(r, sub) && SkipContainerOf(c, sub, "edgeLine");
      if (sub.id >= 49 && sub.id <= 52) return ReadMesh(r, c, sub);
      return SkipUnknown(c, sub, "mesh_group");
    });
  r->pendingLayer.clear();
  return ok;
}

bool ReadWireframe(Reader* r, dhnCursor* c, dhnTag& tag) {
  if (!ReadPlacement(r, tag, 1, 2, 4)) return false;
  dhnTagCheckExtra(&tag, 7);
  if (!tag.container) return true;
  // Wireframes go into the polyform of the body itself and need no shell. A wireframe without
  // sub-tags returned above, so it asks for no polyform.
  dotPolyform* polyform = dvfBodyGetCreatePolyform(r->shape, r->body);
  dotGroup* group = NewPolyformGroup(r, polyform, dotWireframeAppearance, r->lists[size_t(r->list)].attributes);
  return ReadPrimitives(r, c, tag, group, "body");
}

bool ReadBody(Reader* r, dhnCursor* c, dhnTag& tag) {
  std::vector<const char*> layer;
  if (!ReadLayerRef(r, tag, 16, 32, &layer)) return false;
  dhnTagCheckExtra(&tag, 63);
  dvfBody* body = dvfBodyCreate();
  // Flag 2 is tested first, so a body with both 2 and 4 set gets kind 2.
  body->kind = (tag.flags & 2) ? 2 : (tag.flags & 4) ? 1 : 0;
  dvfShapeAddBody(r->shape, body);
  SetLayerAttribute(r, &body->attributes, layer);
  r->body = body;
  // Makes the first mesh or edge line of this body open its own region and shell instead of adding
  // to those of the previous body.
  r->shell = nullptr;
  if (!tag.container) return true;
  return ReadSubTags(c, "Failed to read tag in body\n", [&](dhnTag& sub) -> bool {
    if (sub.id == 37) return ReadWireframe(r, c, sub);
    if (sub.id == 38) return ReadEdgeLine(r, sub) && SkipContainerOf(c, sub, "edgeLine");
    if (sub.id == 48) return ReadMeshGroup(r, c, sub);
    return SkipUnknown(c, sub, "body");
  });
}

bool ReadSection(Reader* r, const dhnSection& section) {
  dhnCursor c = dhnCursorMake(section.bytes.data(), section.bytes.size());
  dhnTag top;
  if (!dhnTagRead(&c, &top) || top.id != 5) {
    dpgError(1, 1, "Failed to read structure section tag at offset %d\n", 0);
    return false;
  }
  if (!top.container) return true;
  bool ok = ReadSubTags(&c, "Failed to read tag in structure section\n", [&](dhnTag& tag) -> bool {
    switch (tag.id) {
      case 32:
        // A further table replaces the earlier one, and its indices start again at 0.
        r->appearances.clear();
        if (!tag.container) return true;
        return ReadSubTags(&c, "Failed to read tag in appearance table\n", [&](dhnTag& sub) -> bool {
          if (sub.id != 33) return SkipUnknown(&c, sub, "appearance table");
          return ReadAppearance(r, sub) && SkipContainerOf(&c, sub, "an appearance");
        });
      case 34:
        return ReadVertexPool(r, &c, tag);
      case 36:
        return ReadBody(r, &c, tag);
      case 39:
      case 40: {
        std::string name;
        uint32_t number;
        // Tag 39 holds the layer's name as text, tag 40 as a number that is turned into decimal
        // text, so number 12 gives layer "12".
        if (tag.id == 39 ? !dhnStringRead(&tag.data, &name) : !dhnVarUintRead(&tag.data, &number))
          return DataFail(tag);
        if (tag.id == 40) name = std::to_string(number);
        dhnTagCheckExtra(&tag, 1);
        AddLayer(r, name, tag.flags & 1);
        return SkipContainerOf(&c, tag, "a layer");
      }
      case 41:
        return ReadLayerGroup(r, tag) && SkipContainerOf(&c, tag, "layer_group");
      default:
        dpgWarning(1, "Unknown or unexpected tag %d in tessellation section - skipping\n", tag.id);
        return dhnTagSkip(&c, &tag);
    }
  });
  return ok;
}

}  // namespace

void dhngNormalDecode(uint16_t a, uint16_t b, float out[3]) {
  // With `a` 0 the angle formula would give +z for every `b`, so these codes serve for exact axes
  // instead. Elsewhere a = 32768, b = 16384 gives theta and phi of a quarter turn each, that is +x
  // up to rounding.
  if (a == 0) {
    static const float axes[6][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    const float* n = b < 6 ? axes[b] : axes[0];
    out[0] = n[0], out[1] = n[1], out[2] = n[2];
    return;
  }
  const double theta = a * kPi / 65536.0, phi = b * kPi / 32768.0;
  out[0] = float(std::sin(theta) * std::sin(phi));
  out[1] = float(-std::sin(theta) * std::cos(phi));
  out[2] = float(std::cos(theta));
}

int dhngShapeReadBytes(dvfFile* conversion, dvfAssembly* node, const uint8_t* bytes, size_t size,
                       const char* path) {
  // Ten bytes are the 8 of the signature and the 2 of the minor version compared below; the size
  // is tested first so that neither comparison reads past the end.
  if (size < 10 || std::memcmp(bytes, "HN-HNG01", 8) != 0) {
    dpgError(11190, 1, "File [%s] not recognised as a HNG file\n", path);
    return -1;
  }
  if (std::memcmp(bytes + 8, "00", 2) > 0)
    dpgWarning(1, "Minor version of HNG file [%s] is greater - read may be incomplete\n", path);
  dhnFileImage image;
  if (dhnFileParse(bytes, size, &image) != 0) {
    dpgError(11176, 1, "Failed to read index of HNG file [%s]\n", path);
    return -1;
  }
  dpgSetDataCharSet(DPG_CS_UTF8);
  if (!node->shape) dvfAssemblyCreateShape(node);
  Reader r;
  r.conversion = conversion;
  r.shape = node->shape;
  // -1 means no tessellation section was met, 0 that one was read, -2 that reading it failed. Only
  // -1 needs the message after the loop, since a failed section has already reported its error;
  // the caller sees both as -1.
  int read = -1;
  bool reported = false;
  for (size_t i = 0; i < image.sections.size(); ++i) {
    const dhnSection& s = image.sections[i];
    if (s.type != 5) {
      dpgWarning(1, "Unknown HNG internal section %d type %d - skipping\n", int(i), s.type);
      continue;
    }
    // Sections after the first are left unread. The error is reported once, and the result stays a
    // success.
    if (read == 0) {
      if (!reported) dpgError(1, 1, "HNG file [%s] has more than one tessellation section\n", path);
      reported = true;
      continue;
    }
    read = ReadSection(&r, s) ? 0 : -2;
    if (read != 0) break;
  }
  if (read == -1)
    dpgError(11191, 1, "Failed to locate an internal tessellation section within the HNG file\n");
  return read == 0 ? 0 : -1;
}

int dhngShapeRead(dvfFile* conversion, dvfAssembly* node, const char* path) {
  dhnBytes bytes;
  if (!dhnFileLoad(path, &bytes)) {
    dpgError(11137, 1, "Failed to open binary HNG file [%s]\n", path);
    return -1;
  }
  return dhngShapeReadBytes(conversion, node, bytes.data(), bytes.size(), path);
}

int dhngAsciiShapeRead(dvfFile*, dvfAssembly*, const char*) {
  dpgError(1, 1, "Support of ASCII HNG not yet implemented\n");
  return -1;
}

void dhngRegisterReaders() {
  dvfSetShapeReader(DVF_SHAPE_HNG, dhngShapeRead);
  dvfSetShapeReader(DVF_SHAPE_HNG_ASCII, dhngAsciiShapeRead);
}
