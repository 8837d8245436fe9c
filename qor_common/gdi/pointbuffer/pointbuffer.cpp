// pointbuffer.cpp: PolyBuffers, point arrays and the global drawing buffers.
#include "qor_common/gdi/pointbuffer/pointbuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "qor_common/memory/osmemhandles.h"

namespace {

constexpr double kSamePoint = 0.0001;
constexpr double kPathCoordinateLimit = 1e150;
constexpr int32_t kBlockBytes = 3 * sizeof(double);
// Entries a point array may have (its slab of points within an int32 size).
constexpr int32_t kMostPathPoints = (INT32_MAX - 64) / kBlockBytes;

int64_t PolyBufferBytes(int64_t points) {
  return static_cast<int64_t>(sizeof(PolyBufferHeader)) +
         points * static_cast<int64_t>(sizeof(PolyBufferPoint));
}

bool AddPoint(PolyBuffer buffer, float x, float y, float z, bool compareZ) {
  PolyBufferHeader* head = PolyBufferHead(buffer);
  if (!head) return false;
  if (head->count > 0) {
    const PolyBufferPoint& last = PolyBufferPoints(buffer)[head->count - 1];
    if (std::fabs(last.x - x) < kSamePoint && std::fabs(last.y - y) < kSamePoint &&
        (!compareZ || std::fabs(last.z - z) < kSamePoint))
      return true;
  }
  if (head->count >= head->capacity) {
    if (!GrowPolyBuffer(head->count + kPolyBufferGrowStep, buffer)) return false;
    head = PolyBufferHead(buffer);
  }
  PolyBufferPoints(buffer)[head->count] = {x, y, z};
  head->count++;
  return true;
}

struct Globals {
  PolyBuffer polyBuffer = nullptr;
  PolygonPath path{};
  PolygonHandle polygon = nullptr;
  bool made = false;
};
Globals g_globals;

}  // namespace

PolyBufferHeader* PolyBufferHead(PolyBuffer buffer) {
  if (!buffer || SL_GetHandleSize(buffer) < static_cast<int32_t>(sizeof(PolyBufferHeader)))
    return nullptr;
  return static_cast<PolyBufferHeader*>(SL_HandleData(buffer));
}

PolyBufferPoint* PolyBufferPoints(PolyBuffer buffer) {
  PolyBufferHeader* head = PolyBufferHead(buffer);
  return head ? reinterpret_cast<PolyBufferPoint*>(head + 1) : nullptr;
}

PolyBuffer NewPolyBuffer(int32_t n) {
  if (n < 0 || PolyBufferBytes(n) > INT32_MAX) return nullptr;
  Handle h = nullptr;
  if (SL_NewHandle(static_cast<int32_t>(PolyBufferBytes(n)), &h, true) != kNoErr) return nullptr;
  PolyBufferHead(h)->capacity = n;
  return h;
}

bool ResetPolyBuffer(PolyBuffer buffer, int32_t mode, const SegmentStyle* style,
                     int32_t lineCap, int32_t lineJoin, int32_t extra) {
  PolyBufferHeader* head = PolyBufferHead(buffer);
  if (!head) return false;
  head->count = 0;
  head->cleared = 0;
  head->clearedWide = 0;
  head->style = style ? *style : SegmentStyle{};
  head->mode = mode;
  head->lineCap = lineCap;
  head->lineJoin = lineJoin;
  head->extra = extra;
  return true;
}

bool GrowPolyBuffer(int32_t n, PolyBuffer buffer) {
  if (!PolyBufferHead(buffer) || n < 0 || PolyBufferBytes(n) > INT32_MAX) return false;
  if (SL_SetHandleSize(buffer, static_cast<int32_t>(PolyBufferBytes(n))) != kNoErr) return false;
  PolyBufferHeader* head = PolyBufferHead(buffer);
  head->capacity = n;
  // Cut below the new size; the count never goes negative, which would let
  // the next point be written in front of the points.
  if (n < head->count) head->count = n > 0 ? n - 1 : 0;
  return true;
}

bool AddPolyBufferPoint(float x, float y, PolyBuffer buffer) {
  return AddPoint(buffer, x, y, 0.0f, false);
}

bool AddPolyBufferPoint3D(float x, float y, float z, PolyBuffer buffer) {
  return AddPoint(buffer, x, y, z, true);
}

bool DropPolyBufferPoints(PolyBuffer buffer, int32_t n, bool fromFront) {
  PolyBufferHeader* head = PolyBufferHead(buffer);
  if (!head || n < 0 || head->count < n) return false;
  if (fromFront && n > 0) {
    PolyBufferPoint* points = PolyBufferPoints(buffer);
    std::memmove(points, points + n, static_cast<size_t>(head->count - n) * sizeof *points);
  }
  head->count -= n;
  return true;
}

namespace {

// A point array is one Ptr block: this head, then the entries (the
// PathPointArray points at the first entry). The entries point into slabs:
// one block a growth, holding the points of the entries that growth added,
// so that an entry's point never moves (a tessellation keeps pointers to
// points while it adds more) and a growth costs one block, not one a point.
struct Slab {
  Slab* next;
  int32_t first;  // index of the first entry pointing into it
  int32_t count;
  double* Points() { return reinterpret_cast<double*>(this + 1); }
};
static_assert(sizeof(Slab) % alignof(double) == 0);

struct ArrayHead {
  int32_t capacity;
  int32_t unused;
  Slab* slabs;  // newest first
};
static_assert(sizeof(ArrayHead) % alignof(double*) == 0);

ArrayHead* HeadOf(PathPointArray array) {
  return reinterpret_cast<ArrayHead*>(reinterpret_cast<char*>(array) - sizeof(ArrayHead));
}
PathPointArray EntriesOf(Ptr block) {
  return reinterpret_cast<PathPointArray>(static_cast<char*>(block) + sizeof(ArrayHead));
}

// Frees the array's slabs whose entries all lie at or beyond index `from`.
void FreeSlabsFrom(ArrayHead* head, int32_t from) {
  for (Slab** link = &head->slabs; *link;) {
    Slab* slab = *link;
    if (slab->first >= from) {
      *link = slab->next;
      OSM_DisposePtr(slab);
    } else {
      link = &slab->next;
    }
  }
}

}  // namespace

int32_t PointArrayCapacity(PathPointArray array) { return array ? HeadOf(array)->capacity : 0; }

PathPointArray NewPointArray(int32_t n) {
  if (n < 1) return nullptr;
  PathPointArray array = nullptr;
  if (!GrowPointArray(n, &array, 0)) return nullptr;
  return array;
}

void DisposePointArray(PathPointArray* array) {
  if (!array || !*array) return;
  ArrayHead* head = HeadOf(*array);
  FreeSlabsFrom(head, 0);
  OSM_DisposePtr(head);
  *array = nullptr;
}

bool GrowPointArray(int32_t n, PathPointArray* array, int32_t count) {
  const int64_t bytes = int64_t{sizeof(ArrayHead)} + int64_t{n} * int64_t{sizeof(double*)};
  if (!array || n <= 0 || count < 0 || count > n || bytes > INT32_MAX ||
      int64_t{sizeof(Slab)} + int64_t{n} * kBlockBytes > INT32_MAX)
    return false;
  const int32_t oldCapacity = PointArrayCapacity(*array);
  if (n == oldCapacity) return true;
  Ptr block = *array ? static_cast<Ptr>(HeadOf(*array)) : nullptr;
  if (n < oldCapacity) {
    if (OSM_SetPtrSize(&block, static_cast<int32_t>(bytes)) != kNoErr) return false;
    *array = EntriesOf(block);
    HeadOf(*array)->capacity = n;
    // A slab reaching across the new end stays whole with its first entry.
    FreeSlabsFrom(HeadOf(*array), n);
    return true;
  }
  // The new entries' slab first, so that a failure changes nothing.
  const int32_t added = n - oldCapacity;
  Ptr slabBlock = nullptr;
  if (OSM_NewPtr(static_cast<int32_t>(sizeof(Slab)) + added * kBlockBytes, &slabBlock) != kNoErr)
    return false;
  int status = block ? OSM_SetPtrSize(&block, static_cast<int32_t>(bytes))
                     : OSM_NewPtr(static_cast<int32_t>(bytes), &block);
  if (status != kNoErr) {
    OSM_DisposePtr(slabBlock);
    return false;
  }
  *array = EntriesOf(block);
  ArrayHead* head = HeadOf(*array);
  if (oldCapacity == 0) *head = ArrayHead{};
  auto* slab = static_cast<Slab*>(slabBlock);
  slab->first = oldCapacity;
  slab->count = added;
  slab->next = head->slabs;
  head->slabs = slab;
  head->capacity = n;
  for (int32_t i = 0; i < added; ++i) (*array)[oldCapacity + i] = slab->Points() + 3 * i;
  return true;
}

bool AddPathPoint(PathPointArray* array, int32_t* count, double x, double y, int growMode) {
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kPathCoordinateLimit ||
      std::fabs(y) > kPathCoordinateLimit)
    return false;
  if (growMode != kPathGrowNormal && growMode != kPathGrowSmall) return false;
  if (!array || !count) return false;  // a null *array is made on the first point
  const int32_t step = growMode == kPathGrowNormal ? 100 : 20;
  const int32_t capacity = PointArrayCapacity(*array);
  if (*count < 0 || *count > capacity) return false;
  if (*count > 0) {
    const double* last = (*array)[*count - 1];
    if (std::fabs(static_cast<float>(last[0]) - static_cast<float>(x)) < kSamePoint &&
        std::fabs(static_cast<float>(last[1]) - static_cast<float>(y)) < kSamePoint)
      return true;
  }
  if (*count >= capacity) {
    // By the step, or by doubling once past it: a long outline costs a few
    // growths, not one every step.
    const int64_t want = int64_t{capacity} + std::max<int64_t>(step, capacity);
    const int32_t grown = static_cast<int32_t>(std::min<int64_t>(want, kMostPathPoints));
    if (grown <= capacity || !GrowPointArray(grown, array, *count)) return false;
  }
  double* entry = (*array)[*count];
  if (!entry) return false;
  entry[0] = x;
  entry[1] = y;
  entry[2] = 0.0;
  (*count)++;
  return true;
}

void DisposePointArrays(PolygonPath* path) {
  if (!path) return;
  DisposePointArray(&path->vertices);
  DisposePointArray(&path->added);
  path->count = 0;
  path->addedCount = 0;
}

PolygonPath* CopyPathPair(PolygonPath* out, const PolygonPath* source) {
  if (!out) return out;
  *out = PolygonPath{};
  if (!source || !source->vertices || source->count <= 0) return out;
  const int32_t n = source->count < PointArrayCapacity(source->vertices)
                        ? source->count
                        : PointArrayCapacity(source->vertices);
  if (n <= 0) return out;
  PathPointArray copy = NewPointArray(n);
  if (!copy) return out;
  for (int32_t i = 0; i < n; ++i) std::memcpy(copy[i], source->vertices[i], kBlockBytes);
  out->vertices = copy;
  out->count = n;
  out->holes = source->holes;
  out->nonzero = source->nonzero;
  out->addVertex = source->addVertex;
  return out;
}

int InitDrawingPathBuffers() {
  if (g_globals.made) return kNoErr;
  Globals g;
  g.polyBuffer = NewPolyBuffer(200);
  g.path.vertices = NewPointArray(300);
  g.path.addVertex = &AddPathPoint;
  const int polyStatus = GEO_NewPolygon(4, &g.polygon, nullptr);
  if (!g.polyBuffer || !g.path.vertices || polyStatus != kNoErr) {
    SL_DisposeHandle(g.polyBuffer);
    DisposePointArrays(&g.path);
    if (polyStatus == kNoErr) SL_DisposeHandle(g.polygon);
    return kErrMemory;
  }
  g.made = true;
  g_globals = g;
  return kNoErr;
}

void DisposeDrawingPathBuffers() {
  if (!g_globals.made) return;
  SL_DisposeHandle(g_globals.polyBuffer);
  DisposePointArrays(&g_globals.path);
  SL_DisposeHandle(g_globals.polygon);
  g_globals = Globals{};
}

PolyBuffer DrawingPolyBuffer() { return g_globals.polyBuffer; }
PolygonPath* DrawingPolygonPath() { return g_globals.made ? &g_globals.path : nullptr; }
PolygonHandle DrawingPolygon() { return g_globals.polygon; }
