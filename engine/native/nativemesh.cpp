// nativemesh.cpp: the 3D mesh record 0xF910 (nativerecords.h).
//
// Files of version 1793 and later, and everything the writer makes, hold
// the mesh in little-endian order after the big-endian tag, with vertex
// indices as narrow as the point count allows, so that a large mesh loads
// with a few block reads. Older files use a big-endian form with optional
// parts (Bezier patch grids and their knots, two lists) that the reader
// reads past: a mesh made from patches keeps only that mark (mesh flag
// 0x400).
//
// The mesh carries two lists it does not draw itself: attached records (in
// the mesh header's records, MeshAttachedRecord) and list entries (its
// pairs, 48-byte items of twelve f32). Both are read and written as they
// are; the n pairs of an attached record are the one big-endian part of the
// little-endian form.
//
// Every count is checked against the bytes left before anything is
// allocated for it, and every vertex index against the point count: a mesh
// whose triangles name a point it does not have is damage (142), so nothing
// past the points is ever read.
#include "engine/native/nativemesh.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/import/importlimits.h"
#include "engine/native/nativefields.h"
#include "engine/native/nativerecords.h"
#include "qor_common/log/oslog.h"
#include "qor_common/memory/osmemhandles.h"

#define NAT_LOG(...) OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0, __VA_ARGS__)

namespace {

// Record flags.
constexpr uint32_t kHasPoints = 0x10;
constexpr uint32_t kHasTriangles = 0x40;
constexpr uint32_t kHasRecords = 0x80;
constexpr uint32_t kHasLists = 0x100;
constexpr uint32_t kIndex16 = 0x200;
constexpr uint32_t kIndex8 = 0x400;
constexpr uint32_t kFromPatches = 0x1000;
// Flags of the older form.
constexpr uint16_t kOldGrid = 0x01;
constexpr uint16_t kOldDropList = 0x02;
constexpr uint16_t kOldKnots = 0x04;
constexpr uint16_t kOldIndexList = 0x20;

// Mesh flags words.
constexpr uint32_t kMeshPatches = 0x400;
constexpr uint32_t kMeshReadFlags = 0x200;
constexpr uint32_t kMeshNoPatches = 0x800;
constexpr uint32_t kMeshPreparedFlags = 0x30000;

constexpr int32_t kListItemBytes = 48;
constexpr int32_t kAttachedFixedBytes = 4 + 4 + 16 * 8 * 2 + 4 * 4;

// ---- little-endian values ----------------------------------------------------------------

template <class T>
T FromLE(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    uint8_t b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    for (size_t i = 0; i < sizeof v / 2; ++i) std::swap(b[i], b[sizeof v - 1 - i]);
    std::memcpy(&v, b, sizeof v);
  }
  return v;
}
template <class T>
void PutLE(std::vector<uint8_t>* out, T v) {
  uint8_t b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  if constexpr (std::endian::native == std::endian::big)
    for (size_t i = 0; i < sizeof v / 2; ++i) std::swap(b[i], b[sizeof v - 1 - i]);
  out->insert(out->end(), b, b + sizeof v);
}

int ReadLE32(FileRecord* f, int32_t* out) {
  uint8_t b[4];
  const int st = OS_ReadBytes(f, b, 4);
  if (st == kNoErr) *out = FromLE<int32_t>(b);
  return st;
}

// n little-endian (or big-endian) 4-byte values into out, in machine order.
int ReadWords(FileRecord* f, void* out, int64_t n, bool little) {
  if (n <= 0) return kNoErr;
  int st = OS_ReadBytes(f, out, static_cast<int32_t>(n * 4));
  if (st != kNoErr) return st;
  if ((std::endian::native == std::endian::little) != little) {
    auto* b = static_cast<uint8_t*>(out);
    for (int64_t i = 0; i < n; ++i) {
      std::swap(b[4 * i], b[4 * i + 3]);
      std::swap(b[4 * i + 1], b[4 * i + 2]);
    }
  }
  return kNoErr;
}

// n doubles: little-endian, big-endian, or (files before 1536) the old
// layout with only the first and last byte exchanged.
enum class DoubleForm { kLittle, kBig, kOld };
int ReadDoubles(FileRecord* f, double* out, int32_t n, DoubleForm form) {
  if (form == DoubleForm::kBig) return OS_ReadFloat64sBE(out, f, n);
  if (form == DoubleForm::kOld) return OS_ReadFloat64sOldBE(out, f, n);
  int st = OS_ReadBytes(f, out, n * 8);
  if (st == kNoErr && std::endian::native == std::endian::big)
    for (int32_t i = 0; i < n; ++i) SL_SwapDouble(&out[i]);
  return st;
}

bool RealsAreSound(const float* v, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i]) || std::fabs(v[i]) > kNativeRealLimit) return false;
  return true;
}

// ---- what a record holds, before it becomes a mesh ------------------------------------------

struct MeshParts {
  Handle points = nullptr;
  int32_t pointCount = 0;
  Handle triangles = nullptr;
  int32_t triangleCount = 0;
  MeshPair* lists = nullptr;  // OSM Ptr
  int32_t listCount = 0;
  MeshAttachedRecord* records = nullptr;  // OSM Ptr
  int32_t recordCount = 0;
  uint32_t meshFlags = 0;
  float value = 0;

  void Free() {
    SL_DisposeHandle(points);
    SL_DisposeHandle(triangles);
    for (int32_t i = 0; i < listCount; ++i) SL_DisposeHandle(lists[i].data);
    OSM_DisposePtr(lists);
    for (int32_t i = 0; i < recordCount; ++i) OSM_DisposePtr(records[i].pairs);
    OSM_DisposePtr(records);
    *this = MeshParts{};
  }
};

int ReadPoints(FileRecord* f, MeshParts* m, int32_t count, bool little) {
  int st = NAT_CheckCount(f, count, 12);
  if (st == kNoErr) st = IMP_ChargePoints(count);
  if (st != kNoErr) return st;
  if (SL_NewHandle(count * 12, &m->points, false) != kNoErr) return kErrMemory;
  m->pointCount = count;
  auto* v = static_cast<float*>(SL_HandleData(m->points));
  st = ReadWords(f, v, int64_t{count} * 3, little);
  if (st == kNoErr && !RealsAreSound(v, int64_t{count} * 3)) st = kErrBadFile;
  return st;
}

// The triangles of the little-endian form: T1 of any kind but 2, then T2 of
// kind 2, each three indices of the width the flags name.
int ReadTrianglesLE(FileRecord* f, MeshParts* m, uint32_t flags) {
  int32_t groups[2] = {0, 0};
  int st = ReadLE32(f, &groups[0]);
  if (st == kNoErr) st = ReadLE32(f, &groups[1]);
  if (st != kNoErr) return st;
  const int width = flags & kIndex8 ? 1 : flags & kIndex16 ? 2 : 4;
  const int64_t total = int64_t{groups[0]} + groups[1];
  if (groups[0] < 0 || groups[1] < 0 || total > 0x7FFFFFFF / int64_t(sizeof(MeshTriangle))) return kErrBadFile;
  st = NAT_CheckCount(f, total, 3 * width);
  if (st != kNoErr) return st;
  std::vector<uint8_t> bytes(static_cast<size_t>(total) * 3 * width);
  if (!bytes.empty()) st = OS_ReadBytes(f, bytes.data(), static_cast<int32_t>(bytes.size()));
  if (st != kNoErr) return st;
  if (SL_NewHandle(static_cast<int32_t>(total * int64_t(sizeof(MeshTriangle))), &m->triangles, true) != kNoErr)
    return kErrMemory;
  m->triangleCount = static_cast<int32_t>(total);
  auto* t = static_cast<MeshTriangle*>(SL_HandleData(m->triangles));
  const uint8_t* p = bytes.data();
  for (int64_t i = 0; i < total; ++i) {
    for (int k = 0; k < 3; ++k, p += width) {
      const int32_t v = width == 1 ? *p : width == 2 ? FromLE<uint16_t>(p) : FromLE<int32_t>(p);
      if (v < 0 || v >= m->pointCount) return kErrBadFile;
      t[i].vertex[k] = v;
    }
    t[i].kind = i < groups[0] ? 0 : 2;
  }
  return kNoErr;
}

// One attached record: n, n pairs of f32 (always big-endian), flags, two
// 4x4 matrices of f64, four f32.
int ReadAttachedMeshRecord(FileRecord* f, MeshAttachedRecord* r, bool little, DoubleForm doubles) {
  int32_t n = 0;
  int st = little ? ReadLE32(f, &n) : OS_ReadLongBE(f, &n);
  if (st == kNoErr) st = NAT_CheckCount(f, n, 8);
  if (st != kNoErr) return st;
  if (n > 0) {
    if (OSM_NewPtrNoClear(n * 8, &r->pairs) != kNoErr) return kErrMemory;
    st = ReadWords(f, r->pairs, int64_t{n} * 2, false);
  }
  r->count = n;
  if (st == kNoErr) st = little ? ReadLE32(f, &r->flags) : OS_ReadLongBE(f, &r->flags);
  if (st == kNoErr) st = ReadDoubles(f, r->a, 16, doubles);
  if (st == kNoErr) st = ReadDoubles(f, r->b, 16, doubles);
  if (st == kNoErr) st = ReadWords(f, r->c, 4, little);
  return st;
}

int ReadAttachedRecords(FileRecord* f, MeshParts* m, bool little, DoubleForm doubles) {
  int32_t n = 0;
  int st = little ? ReadLE32(f, &n) : OS_ReadLongBE(f, &n);
  if (st == kNoErr) st = NAT_CheckCount(f, n, kAttachedFixedBytes);
  if (st != kNoErr || n == 0) return st;
  if (n > 0x7FFFFFFF / static_cast<int32_t>(sizeof(MeshAttachedRecord))) return kErrBadFile;
  Ptr p = nullptr;
  if (OSM_NewPtr(n * static_cast<int32_t>(sizeof(MeshAttachedRecord)), &p) != kNoErr) return kErrMemory;
  m->records = static_cast<MeshAttachedRecord*>(p);
  m->recordCount = n;  // zeroed records free safely when one fails
  for (int32_t i = 0; i < n && st == kNoErr; ++i) st = ReadAttachedMeshRecord(f, &m->records[i], little, doubles);
  return st;
}

int ReadListEntries(FileRecord* f, MeshParts* m, bool little) {
  int32_t n = 0;
  int st = little ? ReadLE32(f, &n) : OS_ReadLongBE(f, &n);
  if (st == kNoErr) st = NAT_CheckCount(f, n, 4);
  if (st != kNoErr || n == 0) return st;
  if (n > 0x7FFFFFFF / static_cast<int32_t>(sizeof(MeshPair))) return kErrBadFile;
  Ptr p = nullptr;
  if (OSM_NewPtr(n * static_cast<int32_t>(sizeof(MeshPair)), &p) != kNoErr) return kErrMemory;
  m->lists = static_cast<MeshPair*>(p);
  m->listCount = n;
  for (int32_t i = 0; i < n && st == kNoErr; ++i) {
    int32_t items = 0;
    st = little ? ReadLE32(f, &items) : OS_ReadLongBE(f, &items);
    if (st == kNoErr) st = NAT_CheckCount(f, items, kListItemBytes);
    if (st != kNoErr) break;
    if (SL_NewHandle(items * kListItemBytes, &m->lists[i].data, false) != kNoErr) return kErrMemory;
    m->lists[i].count = items;
    st = ReadWords(f, SL_HandleData(m->lists[i].data), int64_t{items} * 12, little);
  }
  return st;
}

// Reads past n values of `bytes` each, checked against what is left.
int Skip(FileRecord* f, int64_t n, int32_t bytes) {
  if (n < 0) return kErrBadFile;
  int st = NAT_CheckCount(f, n, bytes);
  if (st == kNoErr && n > 0) st = OS_SetFilePos(f, static_cast<int32_t>(n * bytes), kFilePosRelative);
  return st;
}

// ---- the two encodings ------------------------------------------------------------------------

int ReadPartsLE(NativeStreamState* s, int32_t* id, MeshParts* m) {
  FileRecord* f = s->file;
  uint8_t head[16];
  int st = OS_ReadBytes(f, head, 16);
  if (st != kNoErr) return st;
  *id = FromLE<int32_t>(head);
  const auto flags = FromLE<uint32_t>(head + 4);
  m->value = FromLE<float>(head + 8);
  const int32_t points = FromLE<int32_t>(head + 12);
  if (!std::isfinite(m->value)) m->value = 0;
  st = ReadPoints(f, m, points, true);
  if (st == kNoErr) st = ReadTrianglesLE(f, m, flags);
  if (st == kNoErr && (flags & kHasRecords)) st = ReadAttachedRecords(f, m, true, DoubleForm::kLittle);
  if (st == kNoErr && (flags & kHasLists)) st = ReadListEntries(f, m, true);
  m->meshFlags = kMeshReadFlags | (flags & kFromPatches ? kMeshPatches : kMeshNoPatches);
  return st;
}

int ReadPartsOld(NativeStreamState* s, int32_t* id, MeshParts* m) {
  FileRecord* f = s->file;
  const DoubleForm doubles = s->version >= 1536 ? DoubleForm::kBig : DoubleForm::kOld;
  NatIn in(f, s->wide != 0);
  uint16_t flags = 0;
  int32_t ignored = 0, meshFlags = 0, k = 0, mm = 0;
  in.i32(*id);
  in.u16(flags);
  in.i32(ignored);
  if (s->version >= 1536) in.i32(meshFlags);
  in.i32(k);
  in.i32(mm);
  in.i32(ignored);
  in.i32(ignored);
  if (!in.ok()) return in.status();
  double matrix[16];
  int st = ReadDoubles(f, matrix, 16, doubles);
  if (st == kNoErr && s->version >= 1792) st = OS_ReadFloat32BE(f, &m->value);
  if (st != kNoErr) return st;
  if (!std::isfinite(m->value)) m->value = 0;
  if (k < 0 || mm < 0 || k > 0xFFFFFF || mm > 0xFFFFFF) return kErrBadFile;
  // Patch grids and knots are read past: only the mark stays.
  if (flags & kOldGrid) st = Skip(f, (3 * int64_t{k} + 1) * (3 * int64_t{mm} + 1), 12);
  if (st == kNoErr && (flags & kOldKnots)) st = Skip(f, int64_t{k} + 1 + mm + 1, 8);
  if (st == kNoErr && (flags & kHasPoints)) {
    int32_t n = 0;
    st = OS_ReadLongBE(f, &n);
    if (st == kNoErr) st = ReadPoints(f, m, n, false);
  }
  if (st == kNoErr && (flags & kHasTriangles)) {
    const int32_t bytes = 12 + 6 + (s->version >= 1536 ? 2 : 0);
    int32_t n = 0;
    st = OS_ReadLongBE(f, &n);
    if (st == kNoErr) st = NAT_CheckCount(f, n, bytes);
    if (st == kNoErr && SL_NewHandle(n * static_cast<int32_t>(sizeof(MeshTriangle)), &m->triangles, true) != kNoErr)
      st = kErrMemory;
    if (st == kNoErr) m->triangleCount = n;
    auto* t = static_cast<MeshTriangle*>(SL_HandleData(m->triangles));
    for (int32_t i = 0; i < n && st == kNoErr; ++i) {
      int16_t kind = 0, values[3];
      if (s->version >= 1536) st = OS_ReadShortBE(f, &kind);
      if (st == kNoErr) st = OS_ReadLongsBE(t[i].vertex, f, 3);
      if (st == kNoErr) st = OS_ReadShortsBE(values, f, 3);
      t[i].kind = kind & 0xFF;
      for (int32_t v : t[i].vertex)
        if (st == kNoErr && (v < 0 || v >= m->pointCount)) st = kErrBadFile;
    }
  }
  if (st == kNoErr && (flags & kOldIndexList)) {
    int32_t n = 0;
    st = OS_ReadLongBE(f, &n);
    if (st == kNoErr) st = Skip(f, n, 12);
  }
  if (st == kNoErr && (flags & kOldDropList)) {
    double ignoredValue = 0;
    int32_t n = 0;
    st = ReadDoubles(f, &ignoredValue, 1, doubles);
    if (st == kNoErr) st = OS_ReadLongBE(f, &n);
    if (st == kNoErr) st = NAT_CheckCount(f, n, 8);
    for (int32_t i = 0; i < n && st == kNoErr; ++i) {
      int32_t pair[2];
      st = OS_ReadLongsBE(pair, f, 2);
      if (st == kNoErr) st = Skip(f, pair[1], 48);
    }
  }
  if (st == kNoErr && (flags & kHasRecords)) st = ReadAttachedRecords(f, m, false, doubles);
  if (st == kNoErr && (flags & kHasLists)) st = ReadListEntries(f, m, false);
  if (flags & kOldGrid) m->meshFlags = static_cast<uint32_t>(meshFlags) | kMeshPatches;
  else if (meshFlags & kMeshPatches) m->meshFlags = static_cast<uint32_t>(meshFlags);
  else m->meshFlags = static_cast<uint32_t>(meshFlags) | kMeshNoPatches | kMeshReadFlags;
  return st;
}

// Hands the parts to the mesh object (which owns them from then on).
void InstallParts(GrObjectHandle obj, MeshParts* m) {
  auto* r = OBJ_Rec<GrMeshObject>(obj);
  MeshHeader* h = r->mesh;
  SL_DisposeHandle(h->points);
  SL_DisposeHandle(h->triangles);
  h->points = m->points;
  h->pointCount = m->pointCount;
  h->triangles = m->triangles;
  h->triangleCount = m->triangleCount;
  h->pairs = m->lists;
  h->pairCount = m->listCount;
  h->records = m->records;
  h->recordCount = m->recordCount;
  h->recordSize = static_cast<int32_t>(sizeof(MeshAttachedRecord));
  r->meshFlags = m->meshFlags;
  r->meshValue = m->value;
  *m = MeshParts{};
}

// ---- writing ----------------------------------------------------------------------------------

bool IndexFits(const MeshTriangle& t, int32_t points) {
  for (int32_t v : t.vertex)
    if (v < 0 || v >= points) return false;
  return true;
}

void PutAttachedRecord(std::vector<uint8_t>* out, const MeshAttachedRecord& r) {
  const int32_t n = r.pairs ? r.count : 0;
  PutLE(out, n);
  const auto* pairs = static_cast<const float*>(r.pairs);
  for (int32_t i = 0; i < 2 * n; ++i) {
    uint32_t u;
    std::memcpy(&u, &pairs[i], 4);
    for (int sh = 24; sh >= 0; sh -= 8) out->push_back(static_cast<uint8_t>(u >> sh));
  }
  PutLE(out, r.flags);
  for (double d : r.a) PutLE(out, d);
  for (double d : r.b) PutLE(out, d);
  for (float v : r.c) PutLE(out, v);
}

}  // namespace

int PrepareMeshObject(GrObjectHandle obj) {
  if (OBJ_Type(obj) != GROBJ_MESH || !OBJ_Rec<GrMeshObject>(obj)->mesh) return kErrBadHandle;
  const MeshHeader* h = OBJ_Rec<GrMeshObject>(obj)->mesh;
  const auto* t = static_cast<const MeshTriangle*>(SL_HandleData(h->triangles));
  for (int32_t i = 0; i < h->triangleCount; ++i)
    if (!IndexFits(t[i], h->pointCount)) return kErrBadFile;
  OBJ_Rec<GrMeshObject>(obj)->meshFlags |= kMeshPreparedFlags;
  RecomputeObjectBounds(obj);
  return kNoErr;
}

int ReadMeshRecord(NativeStreamState* s, uint16_t, GrObjectHandle* list) {
  MeshParts m;
  int32_t id = 0;
  int st = s->version >= 1793 ? ReadPartsLE(s, &id, &m) : ReadPartsOld(s, &id, &m);
  if (st != kNoErr) {
    m.Free();
    return st;
  }
  const SegmentStyle keys{s->penKey, s->lineStyleKey, s->shadowKey};
  GrObjectHandle obj = NewMeshObject(0, 0, &keys);
  if (!obj) {
    m.Free();
    return kErrMemory;
  }
  InstallParts(obj, &m);
  NAT_TakeCurrentState(s, obj, kTakeFill);
  NAT_TakePendingBlocks(s, obj, false);
  OBJ_Header(obj)->id = id;
  if (MeshHasMarkedStructure(obj)) {
    DeleteObject(&obj, nullptr, false);
    return kNoErr;
  }
  st = PrepareMeshObject(obj);
  if (st != kNoErr) {
    DeleteObject(&obj, nullptr, false);
    return st;
  }
  // Meshes take no sub-objects: the flag stays for the next object.
  return NAT_FinishObject(s, obj, list, false);
}

int WriteMeshRecord(NativeStreamState* s, GrObjectHandle obj) {
  if (s->depth3D <= 0) {
    NAT_LOG(u"native save: mesh %d outside a 3D group is not written\r\n", OBJ_Header(obj)->id);
    return kNoErr;
  }
  const auto* r = OBJ_Rec<GrMeshObject>(obj);
  const MeshHeader* h = r->mesh;
  if (!h || !h->points || !h->triangles) return kNoErr;
  const int32_t points = std::min<int32_t>(h->pointCount, SL_GetHandleSize(h->points) / 12);
  const int32_t triangles =
      std::min<int32_t>(h->triangleCount, SL_GetHandleSize(h->triangles) / static_cast<int32_t>(sizeof(MeshTriangle)));
  const auto* t = static_cast<const MeshTriangle*>(SL_HandleData(h->triangles));
  // Triangles that name a point the mesh lacks are never drawn; they are
  // left out, so that the file holds nothing its reader must refuse.
  int32_t groups[2] = {0, 0};
  for (int32_t i = 0; i < triangles; ++i)
    if (IndexFits(t[i], points)) ++groups[t[i].kind == 2 ? 1 : 0];
  if (points < 3 || groups[0] + groups[1] == 0) return kNoErr;

  uint32_t flags = kHasPoints | kHasTriangles;
  const int width = points < 256 ? 1 : points <= 65535 ? 2 : 4;
  flags |= width == 1 ? kIndex8 : width == 2 ? kIndex16 : 0;
  const bool records = h->records && h->recordCount > 0 && h->recordSize >= static_cast<int32_t>(sizeof(MeshAttachedRecord));
  const bool lists = h->pairs && h->pairCount > 0;
  if (records) flags |= kHasRecords;
  if (lists) flags |= kHasLists;
  if (r->meshFlags & kMeshPatches) flags |= kFromPatches;

  // The mesh's keys are stream state, written before its prelude.
  const struct {
    uint16_t tag;
    int32_t value;
    int32_t* current;
  } keys[] = {{kTagSegmentPen, r->style.pen, &s->penKey},
              {kTagSegmentLineStyle, r->style.lineStyle, &s->lineStyleKey},
              {kTagSegmentShadow, r->style.shadow, &s->shadowKey}};
  int st = kNoErr;
  for (const auto& k : keys) {
    if (st != kNoErr || k.value == *k.current) continue;
    st = WriteStreamTag(s, k.tag);
    if (st == kNoErr) st = OS_WriteShortBE(static_cast<int16_t>(k.value), s->file);
    *k.current = k.value;
  }
  if (st == kNoErr) st = WriteObjectPrelude(s, obj);
  if (st == kNoErr) st = WriteStreamTag(s, kTagMesh);
  if (st != kNoErr) return st;

  r = OBJ_Rec<GrMeshObject>(obj);
  h = r->mesh;
  t = static_cast<const MeshTriangle*>(SL_HandleData(h->triangles));
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(points) * 12 + static_cast<size_t>(triangles) * 3 * width + 64);
  PutLE(&out, r->obj.hdr.id);
  PutLE(&out, flags);
  PutLE(&out, r->meshValue);
  PutLE(&out, points);
  const auto* p = static_cast<const float*>(SL_HandleData(h->points));
  if constexpr (std::endian::native == std::endian::little) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + static_cast<size_t>(points) * 12);
  } else {
    for (int64_t i = 0; i < int64_t{points} * 3; ++i) PutLE(&out, p[i]);
  }
  PutLE(&out, groups[0]);
  PutLE(&out, groups[1]);
  // Two passes: the other kinds first, then kind 2, each in its order.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < triangles; ++i) {
      if ((t[i].kind == 2) != (pass == 1) || !IndexFits(t[i], points)) continue;
      for (int32_t v : t[i].vertex) {
        if (width == 1) out.push_back(static_cast<uint8_t>(v));
        else if (width == 2) PutLE(&out, static_cast<uint16_t>(v));
        else PutLE(&out, v);
      }
    }
  }
  if (records) {
    PutLE(&out, h->recordCount);
    const auto* bytes = static_cast<const uint8_t*>(h->records);
    for (int32_t i = 0; i < h->recordCount; ++i) {
      MeshAttachedRecord rec;
      std::memcpy(&rec, bytes + static_cast<size_t>(i) * h->recordSize, sizeof rec);
      PutAttachedRecord(&out, rec);
    }
  }
  if (lists) {
    PutLE(&out, h->pairCount);
    for (int32_t i = 0; i < h->pairCount; ++i) {
      const MeshPair& e = h->pairs[i];
      const int32_t items = e.data ? std::min<int32_t>(e.count, SL_GetHandleSize(e.data) / kListItemBytes) : 0;
      PutLE(&out, items);
      const auto* v = static_cast<const float*>(SL_HandleData(e.data));
      for (int64_t k = 0; k < int64_t{items} * 12; ++k) PutLE(&out, v[k]);
    }
  }
  if (out.size() > 0x7FFFFFFF) return kErrRefused;
  return OS_WriteBytes(s->file, out.data(), static_cast<int32_t>(out.size()));
}
