// grrecord.cpp: record layouts per type, allocation, and the primitives that
// insert, remove, read and split point records.
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/qorassert.h"

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/records/grobject.h"
#include "engine/document/records/grpathstore.h"
#include "qor_common/memory/osmemnarrow.h"

namespace {

struct TypeLayout {
  int32_t header;  // bytes before the point records (the whole record for fixed types)
  int32_t point;   // point record size; 0 for types without point records
  int32_t tail;
};

// A path's record with float points and a float box: the box and its start
// point's x and y count among the fixed fields, the ends are its point
// records.
constexpr int32_t kPathHeader = sizeof(GrPathObject) + sizeof(FloatBounds) + sizeof(FloatPoint);
// What a path's fixed fields are shorter by with compact points, and with
// a short box.
constexpr int32_t kCompactStartSaving = sizeof(FloatPoint) - sizeof(CompactEnd);
constexpr int32_t kCompactBoxSaving = sizeof(FloatBounds) - sizeof(CompactBox);

// Indexed by type (1-16); the 3D group shares the group's layout. Read for
// every point access, so a table rather than a switch.
constexpr TypeLayout kLayouts[] = {
    {0, 0, 0},                                                                    // 0: none
    {kPathHeader, sizeof(FloatPoint), 0},                                         // polyline
    {kPathHeader, sizeof(FloatPoint), sizeof(FloatPoint3D)},                      // rectangle
    {kPathHeader, sizeof(FloatPoint), sizeof(FloatPoint3D)},                      // polygon
    {kPathHeader, sizeof(FloatPoint), 0},                                         // line
    {sizeof(GrEllipseObject), sizeof(ArcAngles), 0},                              // ellipse
    {sizeof(GrEllipseObject), sizeof(ArcAngles), sizeof(GrThreadTail)},           // thread
    {sizeof(GrEllipseObject), sizeof(ArcAngles), sizeof(GrHalfThreadTail)},       // half thread
    {sizeof(GrBezierObject), sizeof(BezierNode), 0},                              // Bezier
    {sizeof(GrMeshObject), 0, 0},                                                 // mesh
    {sizeof(GrTextObject), 0, 0},                                                 // text
    {sizeof(GrPlacedFileObject), 0, 0},                                           // placed file
    {sizeof(GrRasterObject), 0, 0},                                               // raster
    {sizeof(GrGroupObject), 0, 0},                                                // group
    {sizeof(GrLayerObject), 0, 0},                                                // layer
    {sizeof(GrCalloutObject), 0, 0},                                              // callout
    {sizeof(GrInfoNodeObject), 0, 0},                                             // information node
};
static_assert(sizeof(kLayouts) / sizeof(kLayouts[0]) == GROBJ_INFONODE + 1);

TypeLayout LayoutOf(int type) {
  if (type == GROBJ_3DGROUP) return kLayouts[GROBJ_GROUP];
  if (type < 0 || type > GROBJ_INFONODE) return kLayouts[0];
  return kLayouts[type];
}

// A path's layout with its points compact (the start point and each end
// in 4 bytes) and its box short (8 bytes).
TypeLayout WithShortForms(TypeLayout l, bool compactEnds, bool compactBox) {
  if (compactEnds) {
    l.header -= kCompactStartSaving;
    l.point = sizeof(CompactEnd);
  }
  if (compactBox) l.header -= kCompactBoxSaving;
  return l;
}

// The layout of this record: a path may keep its ends compact and its box
// short.
TypeLayout LayoutOfRecord(GrObjectHandle h) {
  const GrObjectHeader* hdr = OBJ_Header(h);
  return WithShortForms(LayoutOf(hdr->type), hdr->compactEnds, OBJ_CompactBox(hdr));
}

bool HasPoints(int type) { return type >= GROBJ_POLYLINE && type <= GROBJ_BEZIER; }
bool IsPathType(int type) { return (type >= GROBJ_POLYLINE && type <= GROBJ_LINE) || type == GROBJ_BEZIER; }
bool IsArcType(int type) { return type >= GROBJ_ELLIPSE && type <= GROBJ_HALFTHREAD; }

uint8_t* Bytes(GrObjectHandle h) { return static_cast<uint8_t*>(SL_HandleData(h)); }

// The point records a record of the type holds: what its size leaves after
// the fixed fields and the tail. Every path and ellipse record is sized so
// (GetObjectRecordSize, and each resize below), so no count is stored.
int32_t CountOf(GrObjectHandle h, int type) {
  const TypeLayout l = LayoutOf(type);
  // The point sizes are 8 (ends, angles), 4 (compact ends after a compact
  // start: the header's bit, only ever set on a path) or a Bezier node's: a
  // shift or a division by a constant, not by a value read from the table.
  const GrObjectHeader* hdr = OBJ_Header(h);
  const bool compact = hdr->compactEnds;
  // The short form of the header is a path's short box only with compact
  // ends (OBJ_CompactBox).
  const int32_t saving = compact ? kCompactStartSaving + (hdr->shortForm ? kCompactBoxSaving : 0) : 0;
  const int32_t bytes = SL_LiveHandleSize(h) - l.header - l.tail + saving;
  // An ellipse of the standard arcs keeps no angles: its count is theirs.
  // Asked only of a record of no point records (a path of no segments has
  // the short form's bit for its box).
  if (bytes == 0) [[unlikely]] return OBJ_StandardArcs(hdr) ? kStandardArcCount : 0;
  const int shift = compact ? 2 : 3;
  QOR_ASSERT(bytes >= 0 && bytes % (l.point == 8 ? 1 << shift : l.point) == 0);
  return l.point == 8 ? bytes >> shift : bytes / int32_t(sizeof(BezierNode));
}

void EmptyFill(FillSpec* f) {
  std::memset(f, 0, sizeof(*f));
  f->kind = kFillNone;
  f->color.reference = kColorRefNone;
  f->color.tint = 1.0f;
}

// What OBJ_Fill gives for an object without a fill of its own.
const FillSpec* NoFill() {
  static const FillSpec none = [] {
    FillSpec f;
    EmptyFill(&f);
    return f;
  }();
  return &none;
}

bool IsEmptyFill(const FillSpec* f) {
  return f->kind == kFillNone && f->key == 0 && !f->definition && f->color.reference == kColorRefNone;
}

bool StandardArcs(GrObjectHandle h) { return OBJ_StandardArcs(OBJ_Header(h)); }

// Arc i's angles, from the record or, for the standard arcs, the table.
inline ArcAngles AnglesAt(GrObjectHandle h, int32_t i) {
  if (StandardArcs(h)) return kStandardArcs[i];
  return GRP_Angles(h)[i];
}

bool SameAngles(const ArcAngles& a, const ArcAngles& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Writes the standard arcs' angles out into the record of an ellipse that
// kept none, ahead of its tail, so that any of them can be changed.
// 0, or kErrMemory with the ellipse as it was.
int WidenArcs(GrObjectHandle obj) {
  if (!StandardArcs(obj)) return kNoErr;
  const TypeLayout l = LayoutOf(OBJ_Type(obj));
  constexpr int32_t area = kStandardArcCount * int32_t(sizeof(ArcAngles));
  if (int st = SL_SetHandleSize(obj, l.header + area + l.tail)) return st;
  std::memmove(Bytes(obj) + l.header + area, Bytes(obj) + l.header, size_t(l.tail));
  std::memcpy(Bytes(obj) + l.header, kStandardArcs, sizeof kStandardArcs);
  OBJ_Header(obj)->shortForm = false;
  return kNoErr;
}

// Resizes the record so that it holds count point records and the tail
// (moving the tail); the size then gives the count.
int ResizePoints(GrObjectHandle obj, int32_t count, bool keepTail) {
  const TypeLayout l = LayoutOfRecord(obj);
  const int32_t old = OBJ_PointCount(obj);
  const int32_t tail = keepTail ? l.tail : 0;
  const int64_t size = int64_t{l.header} + int64_t{count} * l.point + tail;
  if (size > 0x7FFFFFFF) return kErrMemory;
  if (count < old) {
    // Shrinking: move the tail down first, then cut the block.
    if (tail) {
      std::memmove(Bytes(obj) + l.header + count * l.point, Bytes(obj) + l.header + old * l.point,
                   tail);
    }
    int st = SL_SetHandleSize(obj, static_cast<int32_t>(size));
    if (st) return st;
  } else {
    int st = SL_SetHandleSize(obj, static_cast<int32_t>(size));
    if (st) return st;
    if (tail && count != old) {
      std::memmove(Bytes(obj) + l.header + count * l.point, Bytes(obj) + l.header + old * l.point,
                   tail);
    }
  }
  if (GRP_HasSide(OBJ_Type(obj))) {
    if (count < old) GRP_Truncate(obj, count);
    else if (int st = GRP_Splice(obj, old, 0, count - old)) return st;
  }
  return 0;
}

// Types 2 and 3 become polylines and lose their centre tail.
int OpenClosedPath(GrObjectHandle obj) {
  const int type = OBJ_Type(obj);
  if (type != GROBJ_RECTANGLE && type != GROBJ_POLYGON) return 0;
  const TypeLayout l = LayoutOfRecord(obj);
  const int32_t count = OBJ_PointCount(obj);
  int st = SL_SetHandleSize(obj, l.header + count * l.point);
  if (st) return st;
  OBJ_Header(obj)->type = GROBJ_POLYLINE;
  return 0;
}

// The end point and kind of record n of a path type.
void PathRecordEnd(GrObjectHandle obj, int32_t n, FloatPoint3D* end, int32_t* kind) {
  if (OBJ_Type(obj) == GROBJ_BEZIER) {
    const BezierNode* node = static_cast<const BezierNode*>(GetObjectPointAddress(obj, n));
    *end = node->end;
    *kind = node->kind;
  } else {
    *end = GRP_End(obj, n);
    *kind = 0;
  }
}

// Record i of a point type, checked against the count.
uint8_t* RecordAt(GrObjectHandle h, int32_t i) {
  const int type = OBJ_Type(h);
  QOR_ASSERT(HasPoints(type));
  QOR_ASSERT(i >= 0 && i < CountOf(h, type));
  const TypeLayout l = LayoutOfRecord(h);
  return Bytes(h) + l.header + int64_t{i} * l.point;
}

// Hands n whole records from source to the setter that spreads them over
// the point area and the side block.
template <typename Record>
int SetWholeRecords(GrObjectHandle obj, int32_t index, int32_t n, const void* source,
                    int (*set)(GrObjectHandle, int32_t, const Record&)) {
  const auto* from = static_cast<const uint8_t*>(source);
  for (int32_t k = 0; k < n; ++k) {
    Record r;
    std::memcpy(&r, from + size_t(k) * sizeof(Record), sizeof r);
    if (int st = set(obj, index + k, r)) return st;
  }
  return 0;
}

// Whether n arcs handed whole are the standard arcs, in order, bit for bit.
bool IsStandardInsert(int32_t n, const void* source) {
  static_assert(offsetof(ArcSegment, endAngle) == offsetof(ArcSegment, startAngle) + sizeof(float));
  if (!source || n != kStandardArcCount) return false;
  const auto* from = static_cast<const uint8_t*>(source) + offsetof(ArcSegment, startAngle);
  for (int32_t k = 0; k < n; ++k) {
    if (std::memcmp(from + size_t(k) * sizeof(ArcSegment), &kStandardArcs[k], sizeof(ArcAngles)) != 0)
      return false;
  }
  return true;
}

int SetArc(GrObjectHandle h, int32_t i, const ArcSegment& arc);

// Gives an ellipse without arcs the standard ones (IsStandardInsert) without
// their angles: the record keeps its size, the rest of each arc goes where
// the object keeps it. 0, or kErrMemory with the ellipse as it was.
int InsertStandardArcs(GrObjectHandle obj, const void* source) {
  if (int st = GRP_Splice(obj, 0, 0, kStandardArcCount)) return st;
  OBJ_Header(obj)->shortForm = true;
  // The angles are the standard ones: only the rest of each arc is set.
  const int st = SetWholeRecords<ArcSegment>(obj, 0, kStandardArcCount, source, SetArc);
  if (st) {
    // Removing the entries only shrinks the side block.
    (void)GRP_Splice(obj, 0, kStandardArcCount, 0);
    OBJ_Header(obj)->shortForm = false;
  }
  return st;
}

// The z goes first: it is the part that can fail.
int SetPathStart(GrObjectHandle obj, const FloatPoint3D& p, int32_t kind) {
  if (OBJ_Type(obj) == GROBJ_BEZIER) {
    auto* b = OBJ_Rec<GrBezierObject>(obj);
    b->start = p;
    b->startKind = kind;
    return 0;
  }
  return GRP_SetStart(obj, p);
}

// The types whose filled outline the renderer may keep (paths of more
// than one segment, polygons, Bezier paths): only their fill blocks have
// room for its id, so that other objects' fills (rectangles, ellipses,
// texts) pay nothing for it.
bool KeepsFillOutline(int type) {
  return type == GROBJ_POLYLINE || type == GROBJ_POLYGON || type == GROBJ_BEZIER;
}

FillSpec* FillOf(GrObjectHandle h) {
  const GrDrawHeader* d = OBJ_Draw(h);
  return d && d->fillBlock ? static_cast<FillSpec*>(SL_HandleData(d->fillBlock)) : nullptr;
}


// Where a record keeps its whole box; null for paths, ellipses and texts
// (their x and y in their record, the z range in their side block) and for
// records of no object type.
GrBox* BoxOf(GrObjectHeader* h) {
  const int type = h->type;
  if (GRP_HasSide(type) || type == GROBJ_TEXT) return nullptr;
  auto* bytes = reinterpret_cast<uint8_t*>(h);
  if (OBJ_HasDrawHeader(type)) return reinterpret_cast<GrBox*>(bytes + kBoxAfterDraw);
  if (type == GROBJ_GROUP || type == GROBJ_3DGROUP || type == GROBJ_LAYER || type == GROBJ_INFONODE)
    return reinterpret_cast<GrBox*>(bytes + kBoxAfterHeader);
  return nullptr;
}

// Stores the box's x and y where the record keeps them (nothing for a
// record of no object type). 0, or kErrMemory when a path's short box
// cannot hold them and no memory was found to widen it (the box as it was).
int StoreXY(GrObjectHandle h, const FloatBounds& xy, float padHint = 0.0f) {
  GrObjectHeader* hdr = OBJ_Header(h);
  if (GRP_IsSegmentPath(hdr->type)) return GRP_SetPathBox(h, xy, padHint);
  if (IsArcType(hdr->type)) OBJ_Rec<GrEllipseObject>(h)->boxXY = xy;
  else if (hdr->type == GROBJ_TEXT) OBJ_Rec<GrTextObject>(h)->boxXY = xy;
  else if (GrBox* box = BoxOf(hdr)) box->xy = xy;
  return kNoErr;
}

// Empties the box's x and y in place: a path keeps the form it has (every
// form holds the empty box), so nothing after the box moves.
void EmptyXY(GrObjectHandle h) {
  if (GRP_IsSegmentPath(OBJ_Type(h))) {
    GRP_EmptyPathBox(h);
    return;
  }
  [[maybe_unused]] const int st = StoreXY(h, kEmptyFloatBounds);
  QOR_ASSERT(st == kNoErr);
}

// The z range a path's, ellipse's or text's x and y imply: empty with an empty box
// (as every record starts), [0, 0] otherwise.
inline GrBoundsZ ImpliedZ(const FloatBounds& xy) {
  if (std::memcmp(&xy, &kEmptyFloatBounds, sizeof xy) == 0) return {kEmptyBoundsMax, kEmptyBoundsMin};
  return {0.0f, 0.0f};
}

// Keeps a text's z range in its side block, or none (null). 0, or
// kErrMemory when the block has no room for it and cannot get it (the
// range then as the x and y imply).
int SetTextBoxZ(GrObjectHandle h, const GrBoundsZ* z) {
  const uint8_t parts = OBJ_Rec<GrTextObject>(h)->sideParts;
  if (!z && !(parts & kTextSideBoxZ)) return kNoErr;  // a flat text's box, as nearly every text's
  const uint8_t want = z ? parts | kTextSideBoxZ : parts & ~kTextSideBoxZ;
  if (int st = OBJ_SetTextSideParts(h, static_cast<uint8_t>(want))) return st;
  if (z) std::memcpy(OBJ_TextSidePartForWrite(h, kTextSideBoxZ), z, sizeof *z);
  return kNoErr;
}

// The size of a record of the type and count, a path's ends compact or not
// and its box short or not.
int32_t RecordSize(int32_t pointCount, int16_t type, bool compactEnds, bool compactBox) {
  const TypeLayout plain = LayoutOf(type);
  if (!plain.header) return 0;
  if (!HasPoints(type)) return plain.header;
  const TypeLayout l = WithShortForms(plain, compactEnds, compactBox);
  if (type == GROBJ_RECTANGLE) pointCount = 4;
  if (pointCount < 0) pointCount = 0;
  const int64_t size = int64_t{l.header} + int64_t{pointCount} * l.point + l.tail;
  return size > 0x7FFFFFFF ? 0 : static_cast<int32_t>(size);
}

// NewObject with the forms of a path's ends and box chosen (only for
// paths; a short box only with compact ends).
GrObjectHandle NewRecord(int32_t pointCount, int16_t type, bool compactEnds, bool compactBox) {
  if (type == GROBJ_3DGROUP) return nullptr;  // a group becomes one; never made directly
  QOR_ASSERT(!compactEnds || GRP_IsSegmentPath(type));
  QOR_ASSERT(!compactBox || compactEnds);
  const int32_t size = RecordSize(pointCount, type, compactEnds, compactBox);
  if (size <= 0) return nullptr;
  Handle h = nullptr;
  // Paths and ellipses, most of a drawing, hold no field of 8 bytes: their
  // records take the pool's 4-byte steps. A text holds none either; its
  // size is a multiple of 8, so it asks for a narrow handle only to share
  // the paths' warm allocation code while a drawing is read.
  const bool narrow = GRP_HasSide(type) || type == GROBJ_TEXT;
  const int st = narrow ? SL_NewNarrowHandle(size, &h, true) : SL_NewHandle(size, &h, true);
  if (st != kNoErr) return nullptr;
  GrObjectHeader* hdr = OBJ_Header(h);
  hdr->id = NextFreeObjectId(nullptr);
  hdr->type = type;
  hdr->state = kObjLive;
  hdr->compactEnds = compactEnds;
  hdr->shortForm = compactBox;
  if (compactEnds) OBJ_Rec<GrPathObject>(h)->side.unit = static_cast<uint8_t>(GRP_NewPathUnit());
  // An empty box: a path's or ellipse's z range follows from its x and y.
  EmptyXY(h);
  if (GrBox* box = BoxOf(OBJ_Header(h))) box->z = {kEmptyBoundsMax, kEmptyBoundsMin};
  return h;
}

// Widens a compact path when one of n PathSegment records at source has an
// end the compact form cannot hold. 0, or kErrMemory (nothing changed).
int WidenForEnds(GrObjectHandle obj, int32_t n, const void* source) {
  if (!OBJ_Header(obj)->compactEnds) return kNoErr;
  const EndUnit& unit = GRP_UnitOf(obj);
  const auto* from = static_cast<const uint8_t*>(source);
  for (int32_t k = 0; k < n; ++k) {
    FloatPoint3D end;
    std::memcpy(&end, from + size_t(k) * sizeof(PathSegment) + offsetof(PathSegment, end), sizeof end);
    CompactEnd c;
    if (!GRP_CompactEnd(end.x, end.y, unit, &c)) return GRP_WidenEnds(obj);
  }
  return kNoErr;
}

}  // namespace

GrDrawHeader* OBJ_Draw(GrObjectHandle h) {
  if (!h || !SL_HandleData(h) || !OBJ_HasDrawHeader(OBJ_Type(h))) return nullptr;
  return &static_cast<GrPathObject*>(SL_HandleData(h))->draw;  // every drawn record has it at this place
}

FloatBounds3D OBJ_HeaderBounds(const GrObjectHeader* h) {
  if (!h) return kEmptyFloatBounds3D;
  FloatBounds xy;
  GrBoundsZ z;
  if (GRP_HasSide(h->type)) {
    xy = GRP_IsSegmentPath(h->type) ? GRP_PathBox(h) : reinterpret_cast<const GrEllipseObject*>(h)->boxXY;
    // Paths and ellipses without a side block (most of a drawing) keep the
    // range their x and y imply.
    if (!GRP_BoxZ(h, &z)) z = ImpliedZ(xy);
  } else if (h->type == GROBJ_TEXT) {
    const auto* t = reinterpret_cast<const GrTextObject*>(h);
    xy = t->boxXY;
    if (t->sideParts & kTextSideBoxZ) std::memcpy(&z, OBJ_TextSidePart(t, kTextSideBoxZ), sizeof z);
    else z = ImpliedZ(xy);
  } else if (const GrBox* kept = BoxOf(const_cast<GrObjectHeader*>(h))) {
    xy = kept->xy;
    z = kept->z;
  } else {
    xy = kEmptyFloatBounds;
    z = ImpliedZ(xy);
  }
  return {xy.minY, xy.minX, xy.maxY, xy.maxX, z.maxZ, z.minZ};
}

FloatBounds3D OBJ_Bounds(GrObjectHandle h) { return OBJ_HeaderBounds(OBJ_Header(h)); }

int OBJ_SetBounds(GrObjectHandle h, const FloatBounds3D& box, float padHint) {
  GrObjectHeader* hdr = OBJ_Header(h);
  if (!hdr) return kErrBadHandle;
  const FloatBounds xy = {box.minY, box.minX, box.maxY, box.maxX};
  const GrBoundsZ z = {box.maxZ, box.minZ};
  if (GrBox* kept = BoxOf(hdr)) {
    *kept = {xy, z};
    return kNoErr;
  }
  // A path's record may move as its box changes form: read through h from
  // here on.
  if (int st = StoreXY(h, xy, padHint)) return st;
  const int type = OBJ_Type(h);
  if (!GRP_HasSide(type) && type != GROBJ_TEXT) return kNoErr;
  // Bit for bit: a z of -0 is kept as given.
  const GrBoundsZ implied = ImpliedZ(xy);
  const bool keep = std::memcmp(&z, &implied, sizeof z) != 0;
  if (type == GROBJ_TEXT) return SetTextBoxZ(h, keep ? &z : nullptr);
  return GRP_SetBoxZ(h, keep ? &z : nullptr);
}

int OBJ_ReserveBoundsZ(GrObjectHandle h) {
  const int type = OBJ_Type(h);
  if (!GRP_HasSide(type) && type != GROBJ_TEXT) return kNoErr;
  const FloatBounds3D b = OBJ_Bounds(h);
  const GrBoundsZ z = {b.maxZ, b.minZ};
  if (type == GROBJ_TEXT) return SetTextBoxZ(h, &z);
  // A path's short box holds few boxes: floats hold any. Should the range
  // then find no memory, the box narrows again (which cannot fail).
  const bool path = GRP_IsSegmentPath(OBJ_Type(h));
  if (path) {
    if (int st = GRP_ReserveBox(h)) return st;
  }
  if (int st = GRP_SetBoxZ(h, &z)) {
    if (path) (void)GRP_SetPathBox(h, {b.minY, b.minX, b.maxY, b.maxX});
    return st;
  }
  return kNoErr;
}

int32_t OBJ_Selection(GrObjectHandle h) {
  const int type = OBJ_Type(h);
  if (!type || type == GROBJ_LAYER) return 0;
  return OBJ_Header(h)->selection;
}

void OBJ_SetSelection(GrObjectHandle h, int32_t selection) {
  // The word keeps four bits (SelectionFlags): a wider value would be cut.
  QOR_ASSERT(selection >= 0 && selection <= 0xF);
  const int type = OBJ_Type(h);
  if (type && type != GROBJ_LAYER) OBJ_Header(h)->selection = static_cast<uint8_t>(selection & 0xF);
}

const FillSpec* OBJ_Fill(GrObjectHandle h) {
  const FillSpec* f = FillOf(h);
  return f ? f : NoFill();
}

FillSpec* OBJ_FillForWrite(GrObjectHandle h) {
  GrDrawHeader* d = OBJ_Draw(h);
  if (!d) return nullptr;
  if (!d->fillBlock) {
    const bool keeps = KeepsFillOutline(OBJ_Type(h));
    Handle block = nullptr;
    if (SL_NewHandle(keeps ? sizeof(GrFillBlock) : sizeof(FillSpec), &block, false) != 0)
      return nullptr;
    EmptyFill(static_cast<FillSpec*>(SL_HandleData(block)));
    if (keeps) static_cast<GrFillBlock*>(SL_HandleData(block))->fillListId = 0;
    OBJ_Draw(h)->fillBlock = block;
  }
  return FillOf(h);
}

void OBJ_ClearFill(GrObjectHandle h) {
  if (!FillOf(h)) return;
  // The outline kept under the block's id would outlive it otherwise.
  if (const int32_t* slot = OBJ_FillListSlot(h); slot && *slot != 0)
    OBJ_GetHooks()->releaseDisplayLists(h);
  ClearFillSpec(FillOf(h));
  GrDrawHeader* d = OBJ_Draw(h);
  SL_DisposeHandle(d->fillBlock);
  d->fillBlock = nullptr;
}

int32_t* OBJ_FillListSlot(GrObjectHandle h) {
  const GrDrawHeader* d = OBJ_Draw(h);
  // A block made while the object was of another type (a rectangle opened
  // into a polyline) has no room for the id: that object keeps no outline.
  if (!d || !d->fillBlock || SL_GetHandleSize(d->fillBlock) < int32_t(sizeof(GrFillBlock)))
    return nullptr;
  return &static_cast<GrFillBlock*>(SL_HandleData(d->fillBlock))->fillListId;
}

int OBJ_CopyFill(GrObjectHandle dst, const FillSpec* src) {
  OBJ_ClearFill(dst);
  if (!src || IsEmptyFill(src)) return 0;
  FillSpec* to = OBJ_FillForWrite(dst);
  if (!to) return kErrMemory;
  const int st = CopyFillSpec(src, to);
  if (st) OBJ_ClearFill(dst);
  return st;
}

int32_t OBJ_PointCount(GrObjectHandle h) {
  const int type = OBJ_Type(h);
  if (!HasPoints(type)) return 0;
  return CountOf(h, type);
}

int32_t GetObjectRecordSize(int32_t pointCount, int16_t type) {
  return RecordSize(pointCount, type, GRP_IsSegmentPath(type), GRP_IsSegmentPath(type));
}

void GetObjectLayout(int16_t type, int32_t* pointSize, int32_t* tailSize, int32_t* headerSize) {
  const TypeLayout l = LayoutOf(type);
  if (type == GROBJ_MESH) {
    if (tailSize) *tailSize = 0;
    return;
  }
  const bool fixedRecord = type >= GROBJ_TEXT && type <= GROBJ_RASTER;
  const bool none = !l.header || (!HasPoints(type) && !fixedRecord);
  if (pointSize) *pointSize = none ? 0 : l.point;
  if (tailSize) *tailSize = none ? 0 : l.tail;
  if (headerSize) *headerSize = none ? 0 : l.header;
}

GrObjectHandle NewObject(int32_t pointCount, int16_t type) {
  // A path starts compact: its zeroed ends are integers, and most drawing
  // files give it no others.
  return NewRecord(pointCount, type, GRP_IsSegmentPath(type), GRP_IsSegmentPath(type));
}

double OBJ_SetPathEndUnit(double unit) { return GRP_SetNewPathUnit(unit); }

void* GetObjectPoints(GrObjectHandle obj) {
  const int type = OBJ_Type(obj);
  if (!HasPoints(type)) return nullptr;
  return Bytes(obj) + LayoutOfRecord(obj).header;
}

void* GetObjectPointAddress(GrObjectHandle obj, int32_t n) {
  const int type = OBJ_Type(obj);
  if (!HasPoints(type) || n < 0 || n > CountOf(obj, type)) return nullptr;
  const TypeLayout l = LayoutOfRecord(obj);
  // Without angles, only the tail is there to address.
  if (StandardArcs(obj)) return n == kStandardArcCount ? Bytes(obj) + l.header : nullptr;
  return Bytes(obj) + l.header + n * l.point;
}

int ReadObjectPoint(GrObjectHandle obj, int32_t n, void* out) {
  if (n >= OBJ_PointCount(obj) || n < 0 || !out) return kErrBadHandle;
  if (GRP_IsSegmentPath(OBJ_Type(obj))) {
    const PathSegment seg = OBJ_PathSegmentAt(obj, n);
    std::memcpy(out, &seg, sizeof seg);
    return 0;
  }
  if (IsArcType(OBJ_Type(obj))) {
    const ArcSegment arc = OBJ_ArcAt(obj, n);
    std::memcpy(out, &arc, sizeof arc);
    return 0;
  }
  std::memcpy(out, GetObjectPointAddress(obj, n), LayoutOf(OBJ_Type(obj)).point);
  return 0;
}

bool SetObjectPoint(GrObjectHandle obj, int32_t n, const void* record) {
  if (n >= OBJ_PointCount(obj) || n < 0 || !record) return false;
  if (GRP_IsSegmentPath(OBJ_Type(obj))) {
    PathSegment seg;
    std::memcpy(&seg, record, sizeof seg);
    return OBJ_SetPathSegment(obj, n, seg) == 0;
  }
  if (IsArcType(OBJ_Type(obj))) {
    ArcSegment arc;
    std::memcpy(&arc, record, sizeof arc);
    return OBJ_SetArc(obj, n, arc) == 0;
  }
  std::memmove(GetObjectPointAddress(obj, n), record, LayoutOf(OBJ_Type(obj)).point);
  return true;
}

bool GetPathNodePoint(int32_t n, int32_t* kind, GrObjectHandle obj, FloatPoint3D* out) {
  if (!IsPathType(OBJ_Type(obj)) || n < 0 || n >= OBJ_PointCount(obj)) return false;
  int32_t k = 0;
  FloatPoint3D p;
  PathRecordEnd(obj, n, &p, &k);
  if (out) *out = p;
  if (kind) *kind = k;
  return true;
}

bool SetObjectStartPoint(const FloatPoint3D* point, GrObjectHandle obj, int32_t kind) {
  if (!point || !IsPathType(OBJ_Type(obj))) return false;
  return SetPathStart(obj, *point, OBJ_Type(obj) == GROBJ_BEZIER ? kind : 0) == 0;
}

namespace {

int InsertPoints(GrObjectHandle obj, int32_t index, int32_t n, const void* source) {
  const int type = OBJ_Type(obj);
  if (source && GRP_IsSegmentPath(type)) {
    // Float ends first when compact ones cannot hold every end given, so
    // that setting the records below needs no more than the side block.
    if (int st = WidenForEnds(obj, n, source)) return st;
  }
  const int32_t count = CountOf(obj, type);
  if (index > count) index = count;
  if (index < 0) index = 0;
  const TypeLayout l = LayoutOfRecord(obj);
  if (int64_t{count} + n > 0x7FFFFFFF / l.point) return kErrMemory;
  const int64_t size = int64_t{l.header} + int64_t{count + n} * l.point + l.tail;
  if (size > 0x7FFFFFFF) return kErrMemory;
  if (IsArcType(type) && count == 0 && IsStandardInsert(n, source)) return InsertStandardArcs(obj, source);
  int st = SL_SetHandleSize(obj, static_cast<int32_t>(size));
  if (st) return st;
  if (GRP_HasSide(type)) {
    // The side block first: it is the part that can still fail.
    if ((st = GRP_Splice(obj, index, 0, n)) != 0) {
      SL_SetHandleSize(obj, l.header + count * l.point + l.tail);  // shrinking: cannot fail
      return st;
    }
  }
  uint8_t* at = Bytes(obj) + l.header + index * l.point;
  std::memmove(at + n * l.point, at, (count - index) * l.point + l.tail);
  if (GRP_HasSide(type)) {
    std::memset(at, 0, size_t(n) * l.point);
    if (!source) return 0;
    // The records come whole (PathSegment, ArcSegment): their ends or angles
    // go in the point area, the rest where the object keeps it.
    st = GRP_IsSegmentPath(type) ? SetWholeRecords<PathSegment>(obj, index, n, source, OBJ_SetPathSegment)
                             : SetWholeRecords<ArcSegment>(obj, index, n, source, OBJ_SetArc);
    if (st) {
      // A record's rare data found no memory: the inserted records go again
      // (which only shrinks), so that the object is as it was.
      (void)GRP_Splice(obj, index, n, 0);
      at = Bytes(obj) + l.header + index * l.point;
      std::memmove(at, at + n * l.point, (count - index) * l.point + l.tail);
      SL_SetHandleSize(obj, l.header + count * l.point + l.tail);  // shrinking: cannot fail
    }
    return st;
  }
  if (source) std::memmove(at, source, n * l.point);
  return 0;
}

}  // namespace

int InsertObjectPoints(GrObjectHandle obj, int32_t index, int32_t n, const void* source) {
  const int type = OBJ_Type(obj);
  if (!HasPoints(type)) return kErrBadHandle;
  if (n <= 0) return 0;
  if (!StandardArcs(obj)) return InsertPoints(obj, index, n, source);
  // The arcs will not be the standard ones: they need their angles. Refused
  // the rest, the ellipse goes back to its short form.
  if (int st = WidenArcs(obj)) return st;
  const int st = InsertPoints(obj, index, n, source);
  if (st) OBJ_PackArcs(obj);
  return st;
}

int InsertPointsFromObject(GrObjectHandle obj, int32_t index, GrObjectHandle source, int32_t first,
                           int32_t n) {
  if (OBJ_Type(source) != OBJ_Type(obj) || first < 0 || n < 0 ||
      int64_t{first} + n > OBJ_PointCount(source))
    return kErrBadHandle;
  if (n == 0) return 0;
  if (GRP_IsSegmentPath(OBJ_Type(obj))) {
    std::vector<PathSegment> segs(size_t{0});
    segs.reserve(size_t(n));
    for (int32_t k = 0; k < n; ++k) segs.push_back(OBJ_PathSegmentAt(source, first + k));
    return InsertObjectPoints(obj, index, n, segs.data());
  }
  if (IsArcType(OBJ_Type(obj))) {
    std::vector<ArcSegment> arcs(size_t{0});
    arcs.reserve(size_t(n));
    for (int32_t k = 0; k < n; ++k) arcs.push_back(OBJ_ArcAt(source, first + k));
    return InsertObjectPoints(obj, index, n, arcs.data());
  }
  const int32_t size = LayoutOf(OBJ_Type(obj)).point;
  if (source == obj) {
    // The records would move under the copy: take them out first.
    std::vector<uint8_t> copy(RecordAt(source, first), RecordAt(source, first) + int64_t{n} * size);
    return InsertObjectPoints(obj, index, n, copy.data());
  }
  return InsertObjectPoints(obj, index, n, RecordAt(source, first));
}

int DeleteObjectPoints(GrObjectHandle* var, int32_t index, int32_t n) {
  if (!var || !HasPoints(OBJ_Type(*var))) return kErrBadHandle;
  GrObjectHandle obj = *var;
  const int32_t count = OBJ_PointCount(obj);
  if (n > count) n = count;
  if (n <= 0) return 0;
  if (n == count) {
    DeleteObject(var, nullptr, true);
    return 0;
  }
  // A run past the count would move bytes beyond the record.
  if (index < 0 || index + n > count) return kErrBadHandle;
  // The arcs left are not the standard ones: they need their angles.
  if (int st = WidenArcs(obj)) return st;
  const TypeLayout l = LayoutOfRecord(obj);
  // Removing entries from the side block only shrinks it.
  if (GRP_HasSide(OBJ_Type(obj))) (void)GRP_Splice(obj, index, n, 0);
  uint8_t* at = Bytes(obj) + l.header + index * l.point;
  std::memmove(at, at + n * l.point, (count - index - n) * l.point + l.tail);
  int st = SL_SetHandleSize(obj, l.header + (count - n) * l.point + l.tail);
  // Shrinking does not fail: the size gives the new count.
  QOR_ASSERT(st == 0);
  return st;
}

int RemoveObjectPoints(GrObjectHandle* var, GrObjectHandle* listHead, int32_t index, int32_t n,
                       GrObjectHandle* outNew) {
  (void)listHead;
  if (outNew) *outNew = nullptr;
  if (!var || !HasPoints(OBJ_Type(*var))) return kErrBadHandle;
  GrObjectHandle obj = *var;
  const int type = OBJ_Type(obj);
  const int32_t count = OBJ_PointCount(obj);
  if (n > count) n = count;
  if (n <= 0) return 0;
  if (n == count) {
    DeleteObject(var, nullptr, true);
    return 0;
  }
  if (index < 0 || index + n > count) return kErrBadHandle;
  if (!IsPathType(type)) return DeleteObjectPoints(var, index, n);

  const TypeLayout l = LayoutOfRecord(obj);
  if (index == 0) {
    FloatPoint3D p;
    int32_t kind;
    PathRecordEnd(obj, n - 1, &p, &kind);
    int st = OpenClosedPath(obj);
    if (st) return st;
    // An end's z other than 0 means the depths are kept: the start's z
    // needs no memory of its own.
    st = SetPathStart(obj, p, kind);
    QOR_ASSERT(st == 0);
    if (GRP_IsSegmentPath(type)) (void)GRP_Splice(obj, 0, n, 0);  // shrinks only
    uint8_t* pts = Bytes(obj) + l.header;
    std::memmove(pts, pts + n * l.point, (count - n) * l.point);
    return ResizePoints(obj, count - n, false);
  }
  if (index + n == count) {
    int st = OpenClosedPath(obj);
    if (st) return st;
    return ResizePoints(obj, index, false);
  }
  int st = SplitObjectAtPoint(var, outNew, index + n);
  if (st) return st;
  st = ResizePoints(obj, index, false);  // the split has opened a closed path
  if (!st) RecomputeObjectBounds(obj);
  return st;
}

int SplitObjectAtPoint(GrObjectHandle* var, GrObjectHandle* outNew, int32_t a) {
  if (outNew) *outNew = nullptr;
  if (!var || !IsPathType(OBJ_Type(*var))) return 0;
  GrObjectHandle obj = *var;
  const int32_t count = OBJ_PointCount(obj);
  if (a <= 0 || a >= count) return 0;
  int st = OpenClosedPath(obj);
  if (st) return st;
  if (!outNew) return 0;

  const int type = OBJ_Type(obj);
  const TypeLayout l = LayoutOfRecord(obj);
  // The piece keeps its ends in the source's form: they are copied as bytes.
  GrObjectHandle piece = NewRecord(count - a, static_cast<int16_t>(type), OBJ_Header(obj)->compactEnds,
                                   OBJ_CompactBox(OBJ_Header(obj)));
  if (!piece) return kErrMemory;
  // The fixed fields (start point, start kind) are those of the source; the
  // start is then replaced.
  std::memcpy(Bytes(piece) + sizeof(GrObject) + sizeof(GrDrawHeader),
              Bytes(obj) + sizeof(GrObject) + sizeof(GrDrawHeader),
              l.header - sizeof(GrObject) - sizeof(GrDrawHeader));
  // The side block stays the source's (the piece has no extras yet); the
  // piece gets its own part below. A path's narrow style names the unit its
  // compact points, copied as bytes, count in.
  OBJ_Header(piece)->selection = OBJ_Header(obj)->selection;
  OBJ_Header(piece)->sideStyleSet = OBJ_Header(obj)->sideStyleSet;
  GrDrawHeader* src = OBJ_Draw(obj);
  GrDrawHeader* dst = OBJ_Draw(piece);
  std::memcpy(dst->lineEnds, src->lineEnds, 4);
  if ((st = OBJ_CopyFill(piece, OBJ_Fill(obj))) != 0) {
    DeleteObject(&piece, nullptr, false);
    return st;
  }
  std::memcpy(Bytes(piece) + l.header, Bytes(obj) + l.header + a * l.point, (count - a) * l.point);
  // The piece's box starts empty (the copied fixed fields held the
  // source's x and y).
  EmptyXY(piece);
  if (GRP_IsSegmentPath(type) && ((st = GRP_CopyObjectStyle(piece, obj)) != 0 ||
                                  (st = GRP_CopySide(piece, 0, obj, a, count - a)) != 0)) {
    DeleteObject(&piece, nullptr, false);
    return st;
  }
  FloatPoint3D p;
  int32_t kind;
  PathRecordEnd(obj, a - 1, &p, &kind);
  if ((st = SetPathStart(piece, p, kind)) != 0) {
    DeleteObject(&piece, nullptr, false);
    return st;
  }

  st = ResizePoints(obj, a, false);
  if (st) {
    DeleteObject(&piece, nullptr, false);
    return st;
  }
  RecomputeObjectBounds(obj);
  RecomputeObjectBounds(piece);
  *outNew = piece;
  return 0;
}

// ---- point accessors ----------------------------------------------------------

namespace {

// Every Bezier node begins with the selected word and the style; paths and
// ellipses keep theirs apart (grpathstore.h).
struct RecordHead {
  int32_t selected;
  SegmentStyle style;
};
static_assert(offsetof(BezierNode, style) == offsetof(RecordHead, style));

void CheckArc(GrObjectHandle h, int32_t i) {
  QOR_ASSERT(IsArcType(OBJ_Type(h)));
  QOR_ASSERT(i >= 0 && i < OBJ_PointCount(h));
  (void)h;
  (void)i;
}

// The points of arc i as the ellipse's fields and the arc's angles give them.
ArcPoints ComputedArcPoints(GrObjectHandle h, int32_t i) {
  const auto* e = OBJ_Rec<GrEllipseObject>(h);
  const ArcAngles a = AnglesAt(h, i);
  return {EllipsePointAt(&e->centre, e->rotation, e->tilt, e->radius, a.startAngle),
          EllipsePointAt(&e->centre, e->rotation, e->tilt, e->radius, a.endAngle)};
}

ArcPoints ArcPointsOf(GrObjectHandle h, int32_t i) {
  ArcPoints p;
  if (GRP_PlacedPoints(h, i, &p)) return p;
  return ComputedArcPoints(h, i);
}

// One point of arc i (its end, else its start): only that one is computed.
FloatPoint3D ArcPoint(GrObjectHandle h, int32_t i, bool end) {
  CheckArc(h, i);
  ArcPoints p;
  if (GRP_PlacedPoints(h, i, &p)) return end ? p.end : p.start;
  const auto* e = OBJ_Rec<GrEllipseObject>(h);
  const ArcAngles a = AnglesAt(h, i);
  return EllipsePointAt(&e->centre, e->rotation, e->tilt, e->radius, end ? a.endAngle : a.startAngle);
}

RecordHead* HeadAt(GrObjectHandle h, int32_t i) { return reinterpret_cast<RecordHead*>(RecordAt(h, i)); }

}  // namespace

FloatPoint3D OBJ_PathStart(GrObjectHandle h) {
  const int type = OBJ_Type(h);
  QOR_ASSERT(IsPathType(type));
  if (type == GROBJ_BEZIER) return OBJ_Rec<GrBezierObject>(h)->start;
  return GRP_Start(h);
}

int OBJ_SetPathStart(GrObjectHandle h, const FloatPoint3D& start) {
  QOR_ASSERT(IsPathType(OBJ_Type(h)));
  const int32_t kind = OBJ_Type(h) == GROBJ_BEZIER ? OBJ_Rec<GrBezierObject>(h)->startKind : 0;
  return SetPathStart(h, start, kind);
}

int OBJ_ReservePathDepths(GrObjectHandle h) {
  QOR_ASSERT(IsPathType(OBJ_Type(h)));
  if (OBJ_Type(h) == GROBJ_BEZIER) return kNoErr;
  return GRP_ReserveDepths(h);
}

int OBJ_ReservePathEnd(GrObjectHandle h, const FloatPoint3D& end) {
  QOR_ASSERT(GRP_IsSegmentPath(OBJ_Type(h)));
  return GRP_ReserveEnd(h, end);
}

FloatPoint3D OBJ_PathEnd(GrObjectHandle h, int32_t i) { return GRP_End(h, i); }

int OBJ_SetPathEnd(GrObjectHandle h, int32_t i, const FloatPoint3D& end) { return GRP_SetEnd(h, i, end); }

PathSegment OBJ_PathSegmentAt(GrObjectHandle h, int32_t i) {
  return PathSegment{GRP_Selected(h, i), GRP_Style(h, i), GRP_End(h, i)};
}

int OBJ_SetPathSegment(GrObjectHandle h, int32_t i, const PathSegment& seg) {
  return GRP_SetSegment(h, i, seg.end, seg.style, seg.selected);
}

void OBJ_CopyPathEnds(GrObjectHandle h, int32_t first, int32_t n, FloatPoint3D* out) {
  if (n <= 0) return;
  QOR_ASSERT(GRP_IsSegmentPath(OBJ_Type(h)));
  QOR_ASSERT(first >= 0 && int64_t{first} + n <= OBJ_PointCount(h));
  if (OBJ_Header(h)->compactEnds) {
    const CompactEnd* ends = GRP_CompactEnds(h) + first;
    const EndUnit u = GRP_UnitOf(h);
    for (int32_t k = 0; k < n; ++k) {
      const FloatPoint p = GRP_FromCompact(ends[k], u);
      out[k] = FloatPoint3D{p.x, p.y, 0.0f};
    }
  } else {
    const FloatPoint* ends = GRP_Ends(h) + first;
    for (int32_t k = 0; k < n; ++k) out[k] = FloatPoint3D{ends[k].x, ends[k].y, 0.0f};
  }
  if (GRP_SideBlock(h)) {
    for (int32_t k = 0; k < n; ++k) out[k].z = GRP_End(h, first + k).z;
  }
}

int32_t OBJ_SegSelected(GrObjectHandle h, int32_t i) {
  if (GRP_HasSide(OBJ_Type(h))) return GRP_Selected(h, i);
  return HeadAt(h, i)->selected;
}

int OBJ_SetSegSelected(GrObjectHandle h, int32_t i, int32_t selected) {
  if (GRP_HasSide(OBJ_Type(h))) return GRP_SetSelected(h, i, selected);
  HeadAt(h, i)->selected = selected;
  return 0;
}

SegmentStyle OBJ_SegStyle(GrObjectHandle h, int32_t i) {
  if (GRP_HasSide(OBJ_Type(h))) return GRP_Style(h, i);
  return HeadAt(h, i)->style;
}

int OBJ_SetSegStyle(GrObjectHandle h, int32_t i, const SegmentStyle& style) {
  if (GRP_HasSide(OBJ_Type(h))) return GRP_SetStyle(h, i, style);
  HeadAt(h, i)->style = style;
  return 0;
}

int OBJ_SetAllSegStyles(GrObjectHandle h, const SegmentStyle& style) {
  if (GRP_HasSide(OBJ_Type(h))) return GRP_SetAllStyles(h, style);
  const int32_t n = OBJ_PointCount(h);
  for (int32_t i = 0; i < n; ++i) HeadAt(h, i)->style = style;
  return 0;
}

int OBJ_SetAllSegPens(GrObjectHandle h, int32_t pen) {
  if (GRP_HasSide(OBJ_Type(h))) return GRP_SetAllPens(h, pen);
  const int32_t n = OBJ_PointCount(h);
  for (int32_t i = 0; i < n; ++i) HeadAt(h, i)->style.pen = pen;
  return kNoErr;
}

bool OBJ_SegStylesShared(GrObjectHandle h) {
  QOR_ASSERT(GRP_HasSide(OBJ_Type(h)));
  return !GRP_KeepsHeads(h);
}

void OBJ_PackPath(GrObjectHandle h) {
  if (GRP_HasSide(OBJ_Type(h))) GRP_Pack(h);
  if (GRP_IsSegmentPath(OBJ_Type(h))) GRP_NarrowEnds(h);
}

void* OBJ_PointTail(GrObjectHandle h) {
  const int type = OBJ_Type(h);
  if (!HasPoints(type) || !LayoutOf(type).tail) return nullptr;
  // The tail ends the record, whatever form its point area takes.
  return Bytes(h) + SL_LiveHandleSize(h) - LayoutOf(type).tail;
}

ArcAngles OBJ_ArcAnglesAt(GrObjectHandle h, int32_t i) {
  CheckArc(h, i);
  return AnglesAt(h, i);
}

int OBJ_SetArcAngles(GrObjectHandle h, int32_t i, float startAngle, float endAngle) {
  CheckArc(h, i);
  const ArcAngles a = {startAngle, endAngle};
  if (StandardArcs(h)) {
    if (SameAngles(a, kStandardArcs[i])) return kNoErr;
    if (int st = WidenArcs(h)) return st;
  }
  GRP_Angles(h)[i] = a;
  return kNoErr;
}

int OBJ_ReserveArcAngles(GrObjectHandle h) {
  QOR_ASSERT(IsArcType(OBJ_Type(h)));
  return WidenArcs(h);
}

void OBJ_PackArcs(GrObjectHandle h) {
  const int type = OBJ_Type(h);
  if (!IsArcType(type) || StandardArcs(h) || CountOf(h, type) != kStandardArcCount) return;
  if (std::memcmp(GRP_Angles(h), kStandardArcs, sizeof kStandardArcs) != 0) return;
  const TypeLayout l = LayoutOf(type);
  std::memmove(Bytes(h) + l.header, Bytes(h) + l.header + sizeof kStandardArcs, size_t(l.tail));
  // Shrinking does not fail.
  [[maybe_unused]] const int st = SL_SetHandleSize(h, l.header + l.tail);
  QOR_ASSERT(st == kNoErr);
  OBJ_Header(h)->shortForm = true;
}

FloatPoint3D OBJ_ArcStart(GrObjectHandle h, int32_t i) { return ArcPoint(h, i, false); }

FloatPoint3D OBJ_ArcEnd(GrObjectHandle h, int32_t i) { return ArcPoint(h, i, true); }

ArcSegment OBJ_ArcAt(GrObjectHandle h, int32_t i) {
  CheckArc(h, i);
  const ArcAngles a = AnglesAt(h, i);
  const ArcPoints p = ArcPointsOf(h, i);
  return ArcSegment{GRP_Selected(h, i), GRP_Style(h, i), p.start, p.end, a.startAngle, a.endAngle};
}

void OBJ_CopyArcs(GrObjectHandle h, int32_t first, int32_t n, ArcSegment* out) {
  for (int32_t k = 0; k < n; ++k) out[k] = OBJ_ArcAt(h, first + k);
}

namespace {

// Arc i whole, once the record has room for its angles.
int SetArc(GrObjectHandle h, int32_t i, const ArcSegment& arc) {
  const ArcAngles angles = {arc.startAngle, arc.endAngle};
  // The style and the selection are what can need memory: they go first, so
  // that a failure leaves the arc's points and angles as they were.
  if (int st = GRP_SetStyle(h, i, arc.style)) return st;
  if (int st = GRP_SetSelected(h, i, arc.selected)) return st;
  ArcPoints placed;
  if (GRP_PlacedPoints(h, i, &placed)) {
    // Placed points are there already: storing over them needs no memory.
    (void)GRP_PlacePoints(h, i, ArcPoints{arc.start, arc.end}, ComputedArcPoints);
  }
  if (!StandardArcs(h)) GRP_Angles(h)[i] = angles;
  return 0;
}

}  // namespace

int OBJ_SetArc(GrObjectHandle h, int32_t i, const ArcSegment& arc) {
  CheckArc(h, i);
  if (StandardArcs(h) && !SameAngles(ArcAngles{arc.startAngle, arc.endAngle}, kStandardArcs[i])) {
    // Room for other angles comes first; refused the rest, the ellipse goes
    // back to its short form.
    if (int st = WidenArcs(h)) return st;
    const int st = SetArc(h, i, arc);
    if (st) OBJ_PackArcs(h);
    return st;
  }
  return SetArc(h, i, arc);
}

int OBJ_PlaceArcPoints(GrObjectHandle h, int32_t i, const FloatPoint3D& start,
                       const FloatPoint3D& end) {
  CheckArc(h, i);
  return GRP_PlacePoints(h, i, ArcPoints{start, end}, ComputedArcPoints);
}

bool OBJ_ArcsPlaced(GrObjectHandle h) {
  ArcPoints p;
  return IsArcType(OBJ_Type(h)) && OBJ_PointCount(h) > 0 && GRP_PlacedPoints(h, 0, &p);
}

void OBJ_UnplaceArcs(GrObjectHandle h) {
  if (IsArcType(OBJ_Type(h))) GRP_Unplace(h);
}

BezierNode* OBJ_Nodes(GrObjectHandle h) {
  if (OBJ_Type(h) != GROBJ_BEZIER) return nullptr;
  return reinterpret_cast<BezierNode*>(Bytes(h) + LayoutOf(GROBJ_BEZIER).header);
}

void SetObjectIdsEnabled(bool enabled) {
  if (enabled) EngineStateFlags &= ~kEngIdsSuspended;
  else EngineStateFlags |= kEngIdsSuspended;
}
