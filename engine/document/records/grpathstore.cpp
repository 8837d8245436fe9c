// grpathstore.cpp: the packed point areas of paths and ellipses and their
// side blocks (grpathstore.h).
#include "engine/document/records/grpathstore.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/qorassert.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

bool IsArcType(int type) { return type >= GROBJ_ELLIPSE && type <= GROBJ_HALFTHREAD; }

inline GrSegmentSide* SideRec(GrObjectHandle obj) {
  if (IsArcType(OBJ_Type(obj))) return &OBJ_Rec<GrEllipseObject>(obj)->side;
  return &OBJ_Rec<GrPathObject>(obj)->side;
}

// The side block's handle, in the object's extras; null without one (most
// objects have no extras at all).
inline Handle SideBlock(GrObjectHandle obj) {
  const HandleRef x = OBJ_Header(obj)->extras;
  if (!x) [[likely]] return nullptr;
  return static_cast<const GrObjectExtras*>(SL_HandleData(Handle(x)))->segments;
}

// Names h as the side block (not null); the extras are made when the object
// has none. 0 or kErrMemory (nothing changed).
int SetSideBlock(GrObjectHandle obj, Handle h) {
  HandleRef* slot = OBJ_SegmentsSlot(obj);
  if (!slot) return kErrMemory;
  *slot = h;
  return kNoErr;
}

// Forgets the side block (the caller frees it), and the extras with it when
// they were made for it alone: an ellipse or a rectangle gets a side block
// for a moment while it is made, which would otherwise leave every one of
// them an empty extras record.
void ClearSideBlock(GrObjectHandle obj) {
  const HandleRef x = OBJ_Header(obj)->extras;
  if (!x) return;
  auto* extras = static_cast<GrObjectExtras*>(SL_HandleData(Handle(x)));
  extras->segments = nullptr;
  if (!extras->info && !extras->animState && !extras->modelState && !extras->sequences &&
      !extras->firstChild)
    OBJ_FreeExtras(obj);
}

// The narrow style of the record: a pen key of 16 bits, line style and
// shadow keys of 8 (kNoKey as kSideNoKey); a path's has no shadow (its
// byte names the unit).
bool FitsNarrow(int32_t key, int32_t low, int32_t high) {
  return key == kNoKey || (key >= low && key <= high);
}
inline bool FitsSide(bool arc, const SegmentStyle& s) {
  return FitsNarrow(s.pen, INT16_MIN, INT16_MAX) && FitsNarrow(s.lineStyle, INT8_MIN + 1, INT8_MAX) &&
         (arc ? FitsNarrow(s.shadow, INT8_MIN + 1, INT8_MAX) : s.shadow == kNoKey);
}
inline bool FitsSide(GrObjectHandle obj, const SegmentStyle& s) {
  return FitsSide(IsArcType(OBJ_Type(obj)), s);
}
inline int8_t NarrowKey(int32_t key) { return key == kNoKey ? kSideNoKey : static_cast<int8_t>(key); }
inline int32_t WideKey(int8_t key) { return key == kSideNoKey ? kNoKey : key; }

// Bytes of one entry of the second part: a path's depth, an arc's points.
size_t SecondSize(GrObjectHandle obj) {
  return IsArcType(OBJ_Type(obj)) ? sizeof(ArcPoints) : sizeof(float);
}

bool SameStyle(const SegmentStyle& a, const SegmentStyle& b) {
  return a.pen == b.pen && a.lineStyle == b.lineStyle && a.shadow == b.shadow;
}

// The object's style: the record's narrow one, or the side block's.
inline SegmentStyle ObjectStyle(GrObjectHandle obj) {
  if (Handle extra = SideBlock(obj)) [[unlikely]] {
    const auto* head = static_cast<const SegmentExtra*>(SL_HandleData(extra));
    if (head->flags & kExtraWideStyle) return head->wideStyle;
  }
  const GrSegmentSide* side = SideRec(obj);
  const int32_t shadow = IsArcType(OBJ_Type(obj)) ? WideKey(side->shadow) : kNoKey;
  return {side->pen, WideKey(side->lineStyle), shadow};
}

// The side block's parts; all null without one.
struct Side {
  SegmentExtra* head = nullptr;
  PathSegmentHead* heads = nullptr;
  uint8_t* second = nullptr;
};

Side SideOf(GrObjectHandle obj) {
  Side s;
  Handle extra = SideBlock(obj);
  if (!extra) return s;
  s.head = static_cast<SegmentExtra*>(SL_HandleData(extra));
  auto* at = reinterpret_cast<uint8_t*>(s.head + 1);
  if (s.head->flags & kExtraHeads) {
    s.heads = reinterpret_cast<PathSegmentHead*>(at);
    at += int64_t{s.head->count} * sizeof(PathSegmentHead);
  }
  if (s.head->flags & kExtraSecond) s.second = at;
  return s;
}

float* Depths(const Side& s) { return reinterpret_cast<float*>(s.second); }
ArcPoints* Placed(const Side& s) { return reinterpret_cast<ArcPoints*>(s.second); }

int64_t SideSize(int32_t count, int32_t flags, size_t second) {
  int64_t size = sizeof(SegmentExtra);
  if (flags & kExtraHeads) size += int64_t{count} * sizeof(PathSegmentHead);
  if (flags & kExtraSecond) size += int64_t{count} * int64_t(second);
  return size;
}

// The side block's arrays as they are, and with `add` brought in (fresh
// heads carry the object's style; fresh second-part entries are zeros).
struct SideCopy {
  int32_t flags = 0;
  float startZ = 0;  // kept only with kExtraSecond
  GrBoundsZ boxZ = {};             // kept only with kExtraBoxZ
  SegmentStyle wideStyle = {};     // kept only with kExtraWideStyle
  std::vector<PathSegmentHead> heads;
  std::vector<uint8_t> second;
};

// Writes a side block of the flags from the arrays (each sized `count`
// entries when its flag is set), replacing the old one; flags 0 frees it.
// The count is the object's (its size gives it) unless one is given: a
// splice stores the side block for the count the record has or is about to
// have.
int StoreSide(GrObjectHandle obj, const SideCopy& c, int32_t givenCount = -1) {
  Handle extra = SideBlock(obj);
  if (!c.flags) {
    SL_DisposeHandle(extra);
    ClearSideBlock(obj);
    return kNoErr;
  }
  const int32_t count = givenCount >= 0 ? givenCount : OBJ_PointCount(obj);
  const int64_t size = SideSize(count, c.flags, SecondSize(obj));
  if (size > 0x7FFFFFFF) return kErrMemory;
  if (!extra) {
    if (int st = SL_NewHandle(static_cast<int32_t>(size), &extra, false)) return st;
    if (int st = SetSideBlock(obj, extra)) {
      SL_DisposeHandle(extra);
      return st;
    }
  } else if (int st = SL_SetHandleSize(extra, static_cast<int32_t>(size))) {
    return st;
  }
  auto* head = static_cast<SegmentExtra*>(SL_HandleData(extra));
  head->count = count;
  head->flags = c.flags;
  head->startZ = (c.flags & kExtraSecond) ? c.startZ : 0.0f;
  head->boxZ = (c.flags & kExtraBoxZ) ? c.boxZ : GrBoundsZ{};
  head->wideStyle = (c.flags & kExtraWideStyle) ? c.wideStyle : SegmentStyle{};
  auto* at = reinterpret_cast<uint8_t*>(head + 1);
  if (c.flags & kExtraHeads) {
    std::memcpy(at, c.heads.data(), c.heads.size() * sizeof(PathSegmentHead));
    at += c.heads.size() * sizeof(PathSegmentHead);
  }
  if (c.flags & kExtraSecond) std::memcpy(at, c.second.data(), c.second.size());
  return kNoErr;
}

SideCopy CopyOf(GrObjectHandle obj, int32_t add) {
  SideCopy c;
  const Side s = SideOf(obj);
  const int32_t count = s.head ? s.head->count : OBJ_PointCount(obj);
  const size_t second = SecondSize(obj);
  c.flags = (s.head ? s.head->flags : 0) | add;
  c.startZ = s.head ? s.head->startZ : 0.0f;
  if (s.head) {
    c.boxZ = s.head->boxZ;
    c.wideStyle = s.head->wideStyle;
  }
  if (c.flags & kExtraHeads) {
    if (s.heads) c.heads.assign(s.heads, s.heads + count);
    else c.heads.assign(size_t(count), PathSegmentHead{0, ObjectStyle(obj)});
  }
  if (c.flags & kExtraSecond) {
    if (s.second) c.second.assign(s.second, s.second + size_t(count) * second);
    else c.second.assign(size_t(count) * second, 0);
  }
  return c;
}

// Makes sure the side block holds the part `flag`.
int Ensure(GrObjectHandle obj, int32_t flag) {
  const Side s = SideOf(obj);
  if (s.head && (s.head->flags & flag)) return kNoErr;
  return StoreSide(obj, CopyOf(obj, flag));
}

// Makes style the object's: in the record when it fits (a wide one kept
// before is given up, which only shrinks the block), else in the side
// block. 0 or kErrMemory (nothing changed).
int SetObjectStyle(GrObjectHandle obj, const SegmentStyle& style) {
  const bool arc = IsArcType(OBJ_Type(obj));
  GrSegmentSide* side = SideRec(obj);
  if (!SideBlock(obj) && FitsSide(arc, style)) [[likely]] {
    side->pen = static_cast<int16_t>(style.pen);
    side->lineStyle = NarrowKey(style.lineStyle);
    if (arc) side->shadow = NarrowKey(style.shadow);
    return kNoErr;
  }
  if (!FitsSide(arc, style)) {
    if (int st = Ensure(obj, kExtraWideStyle)) return st;
    SideOf(obj).head->wideStyle = style;
    return kNoErr;
  }
  const Side s = SideOf(obj);
  if (s.head && (s.head->flags & kExtraWideStyle)) {
    SideCopy c = CopyOf(obj, 0);
    c.flags &= ~kExtraWideStyle;
    // Only shrinks the block (or frees it): cannot fail.
    (void)StoreSide(obj, c);
  }
  side = SideRec(obj);
  side->pen = static_cast<int16_t>(style.pen);
  side->lineStyle = NarrowKey(style.lineStyle);
  if (arc) side->shadow = NarrowKey(style.shadow);
  return kNoErr;
}

void CheckIndex(GrObjectHandle obj, int32_t i) {
  QOR_ASSERT(GRP_HasSide(OBJ_Type(obj)));
  QOR_ASSERT(i >= 0 && i < OBJ_PointCount(obj));
  (void)obj;
  (void)i;
}

}  // namespace

namespace {

// The units compact points count in, kept for the process: a reader names
// one per drawing scale, so a few hundred are plenty; number 0 is 1. Entries
// are written once, before the count that publishes them.
constexpr uint32_t kMaxUnits = kMaxEndUnits;
EndUnit gUnits[kMaxUnits] = {{1.0, 1.0}};
std::atomic<uint32_t> gUnitCount{1};
std::mutex gUnitLock;
thread_local uint32_t tNewPathUnit = 0;
// The last unit named and its number: a reader names the same unit before
// every primitive.
thread_local double tLastUnit = 1.0;
thread_local uint32_t tLastUnitNumber = 0;

// The number of the unit with the pad (pads compared bit for bit),
// registered when new; kMaxUnits when the table is full.
uint32_t UnitNumber(double unit, float pad = 0.0f) {
  const auto same = [unit, pad](const EndUnit& e) {
    return e.unit == unit && std::bit_cast<uint32_t>(e.pad) == std::bit_cast<uint32_t>(pad);
  };
  const uint32_t n = gUnitCount.load(std::memory_order_acquire);
  for (uint32_t k = 0; k < n; ++k)
    if (same(gUnits[k])) return k;
  std::lock_guard<std::mutex> lock(gUnitLock);
  const uint32_t now = gUnitCount.load(std::memory_order_relaxed);
  for (uint32_t k = n; k < now; ++k)
    if (same(gUnits[k])) return k;
  if (now == kMaxUnits) return kMaxUnits;
  gUnits[now] = {unit, 1.0 / unit, pad};
  gUnitCount.store(now + 1, std::memory_order_release);
  return now;
}

// The number of the unit of number n with the pad: n itself when it has that
// pad. The last answer is kept: a drawing's paths come in a few pens.
uint32_t PaddedUnitNumber(uint32_t n, float pad) {
  const EndUnit& u = gUnits[n];
  if (std::bit_cast<uint32_t>(u.pad) == std::bit_cast<uint32_t>(pad)) return n;
  thread_local uint32_t lastFrom = 0, lastPad = 0, lastNumber = 0;
  if (lastFrom == n && lastPad == std::bit_cast<uint32_t>(pad) && lastNumber != 0) return lastNumber;
  const uint32_t k = UnitNumber(u.unit, pad);
  if (k < kMaxUnits) {
    lastFrom = n;
    lastPad = std::bit_cast<uint32_t>(pad);
    lastNumber = k;
  }
  return k;
}

// Bytes a path's box takes in its record.
inline int32_t BoxBytes(const GrObjectHeader* h) {
  return OBJ_CompactBox(h) ? int32_t(sizeof(CompactBox)) : int32_t(sizeof(FloatBounds));
}

// A path's box, right after its fixed fields.
inline uint8_t* BoxArea(GrObjectHandle obj) { return static_cast<uint8_t*>(SL_HandleData(obj)) + sizeof(GrPathObject); }

// A path's point area: the start point, then the ends, after the box.
uint8_t* PointArea(GrObjectHandle obj) { return BoxArea(obj) + BoxBytes(OBJ_Header(obj)); }
// The same for float points, whose box is floats too: no bit to read.
uint8_t* FloatPointArea(GrObjectHandle obj) {
  QOR_ASSERT(!OBJ_CompactBox(OBJ_Header(obj)));
  return BoxArea(obj) + sizeof(FloatBounds);
}

// Compact points of the unit from the float points, when every one fits.
bool FitsUnit(const FloatPoint* points, int32_t n, const EndUnit& u) {
  CompactEnd c;
  for (int32_t i = 0; i < n; ++i)
    if (!GRP_CompactEnd(points[i].x, points[i].y, u, &c)) return false;
  return true;
}

// The values of an empty box's slots (minY, minX, maxY, maxX), which the
// short form keeps as kBoxEmptySlot.
constexpr float kEmptySlots[4] = {kEmptyFloatBounds.minY, kEmptyFloatBounds.minX, kEmptyFloatBounds.maxY,
                                  kEmptyFloatBounds.maxX};

// The box's x and y in the short form of the unit, when every value comes
// back bit for bit (the unit's pad is not used: see ToPaddedBox).
bool ToCompactBox(const FloatBounds& xy, const EndUnit& u, CompactBox* out) {
  const float v[4] = {xy.minY, xy.minX, xy.maxY, xy.maxX};
  for (int k = 0; k < 4; ++k) {
    // A count first: the empty slots' values are far beyond every count.
    if (GRP_CompactValue(v[k], u, &out->v[k])) {
      if (out->v[k] == kBoxEmptySlot) return false;
    } else if (std::bit_cast<uint32_t>(v[k]) == std::bit_cast<uint32_t>(kEmptySlots[k])) {
      out->v[k] = kBoxEmptySlot;
    } else {
      return false;
    }
  }
  return true;
}

// A slot of a short box: its count of the unit, less the pad for the minima
// (slots 0 and 1) and plus it for the maxima, in floats as the box was
// widened. Without a pad the count alone (x + 0 would turn a -0 into +0).
inline float FromCompactSlot(int16_t count, int k, const EndUnit& u) {
  if (count == kBoxEmptySlot) return kEmptySlots[k];
  const float x = static_cast<float>(double(count) * u.unit);
  if (u.pad == 0.0f) return x;
  return k < 2 ? x - u.pad : x + u.pad;
}

FloatBounds FromCompactBox(const CompactBox& c, const EndUnit& u) {
  float v[4];
  for (int k = 0; k < 4; ++k) v[k] = FromCompactSlot(c.v[k], k, u);
  return {v[0], v[1], v[2], v[3]};
}

bool SameBits(const FloatBounds& a, const FloatBounds& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Gives the path's box the short form or floats, moving the points and the
// tail after it; the box's bytes are the caller's to write. Growing may
// fail (kErrMemory, nothing changed); shrinking cannot.
int ReshapeBox(GrObjectHandle obj, bool compact) {
  GrObjectHeader* h = OBJ_Header(obj);
  if (OBJ_CompactBox(h) == compact) return kNoErr;
  QOR_ASSERT(!compact || h->compactEnds);
  const int32_t size = SL_GetHandleSize(obj);
  const int32_t from = BoxBytes(h);
  const int32_t to = compact ? int32_t(sizeof(CompactBox)) : int32_t(sizeof(FloatBounds));
  const int32_t rest = size - int32_t(sizeof(GrPathObject)) - from;
  if (to > from) {
    if (int st = SL_SetHandleSize(obj, size + to - from)) return st;
  }
  uint8_t* box = BoxArea(obj);
  std::memmove(box + to, box + from, size_t(rest));
  OBJ_Header(obj)->shortForm = compact;
  if (to < from) {
    [[maybe_unused]] const int st = SL_SetHandleSize(obj, size + to - from);
    QOR_ASSERT(st == kNoErr);
  }
  return kNoErr;
}

// Writes the box in the form the record has room for.
void PutBox(GrObjectHandle obj, const FloatBounds& xy, const CompactBox& c) {
  if (OBJ_CompactBox(OBJ_Header(obj))) std::memcpy(BoxArea(obj), &c, sizeof c);
  else std::memcpy(BoxArea(obj), &xy, sizeof xy);
}

// The box's x and y as the compact ends' extremes and a pad (a box measured
// with one pen): true with the counts and the pad when that gives every
// value back bit for bit. The pads tried: the hint (the pen's half width,
// which the box was widened by when it is one), the pads the unit is kept
// with already, and the pad read off each side in turn (x less the box's
// minimum, the box's maximum less x: the half width but for the rounding
// of x less it); any that gives the whole box back serves.
bool ToPaddedBox(GrObjectHandle obj, const FloatBounds& xy, const EndUnit& u, float hint,
                 CompactBox* out, float* pad) {
  QOR_ASSERT(OBJ_Header(obj)->compactEnds);
  const int32_t n = OBJ_PointCount(obj) + 1;
  const uint8_t* area = PointArea(obj);
  CompactEnd lo, hi;
  std::memcpy(&lo, area, sizeof lo);
  hi = lo;
  for (int32_t i = 1; i < n; ++i) {
    CompactEnd p;
    std::memcpy(&p, area + size_t(i) * sizeof p, sizeof p);
    lo.x = std::min(lo.x, p.x);
    lo.y = std::min(lo.y, p.y);
    hi.x = std::max(hi.x, p.x);
    hi.y = std::max(hi.y, p.y);
  }
  const CompactBox c = {{lo.y, lo.x, hi.y, hi.x}};
  for (int16_t v : c.v)
    if (v == kBoxEmptySlot) return false;
  const auto holds = [&](float candidate) {
    if (!(candidate > 0.0f) || !std::isfinite(candidate)) return false;
    if (!SameBits(FromCompactBox(c, EndUnit{u.unit, u.inverse, candidate}), xy)) return false;
    *out = c;
    *pad = candidate;
    return true;
  };
  if (holds(hint)) return true;
  const uint32_t count = gUnitCount.load(std::memory_order_acquire);
  for (uint32_t k = 1; k < count; ++k)
    if (gUnits[k].unit == u.unit && gUnits[k].pad != 0.0f && holds(gUnits[k].pad)) return true;
  const float v[4] = {xy.minY, xy.minX, xy.maxY, xy.maxX};
  for (int k = 0; k < 4; ++k) {
    const float x = static_cast<float>(double(c.v[k]) * u.unit);
    if (holds(k < 2 ? x - v[k] : v[k] - x)) return true;
  }
  return false;
}

// The short box of a path with compact ends that holds the box's x and y
// bit for bit, and the number of the unit and pad it reads in: without a
// pad when the counts hold it, else as the ends' extremes with one. False
// when neither holds it or the table has no room for the pad.
bool ShortBoxFor(GrObjectHandle obj, const FloatBounds& xy, float padHint, CompactBox* c,
                 uint32_t* number) {
  const uint32_t n = OBJ_Rec<GrPathObject>(obj)->side.unit;
  const EndUnit& u = gUnits[n];
  float pad = 0.0f;
  if (!ToCompactBox(xy, u, c) && !ToPaddedBox(obj, xy, u, padHint, c, &pad)) return false;
  *number = PaddedUnitNumber(n, pad);
  return *number < kMaxUnits;
}

}  // namespace

const EndUnit& GRP_Unit(uint32_t n) {
  QOR_ASSERT(n < gUnitCount.load(std::memory_order_acquire));
  return gUnits[n];
}

uint32_t GRP_NewPathUnit() { return tNewPathUnit; }

double GRP_SetNewPathUnit(double unit) {
  const double before = gUnits[tNewPathUnit].unit;
  if (unit == tLastUnit) [[likely]] {
    tNewPathUnit = tLastUnitNumber;
    return before;
  }
  uint32_t n = 0;
  if (std::isfinite(unit) && unit > 0) n = UnitNumber(unit);
  tNewPathUnit = n < kMaxUnits ? n : 0;
  tLastUnit = unit;
  tLastUnitNumber = tNewPathUnit;
  return before;
}

FloatPoint* GRP_Ends(GrObjectHandle obj) {
  QOR_ASSERT(OBJ_Header(obj)->compactEnds == false);
  return reinterpret_cast<FloatPoint*>(FloatPointArea(obj)) + 1;
}

CompactEnd* GRP_CompactEnds(GrObjectHandle obj) {
  QOR_ASSERT(OBJ_Header(obj)->compactEnds == true);
  return reinterpret_cast<CompactEnd*>(PointArea(obj)) + 1;
}

const EndUnit& GRP_UnitOf(GrObjectHandle obj) { return gUnits[OBJ_Rec<GrPathObject>(obj)->side.unit]; }

int GRP_WidenEnds(GrObjectHandle obj) {
  QOR_ASSERT(GRP_IsSegmentPath(OBJ_Type(obj)));
  if (!OBJ_Header(obj)->compactEnds) return kNoErr;
  // The box first: its short form counts the ends' unit, which float ends
  // have none of. Should the ends then find no memory, it narrows again.
  const bool compactBox = OBJ_CompactBox(OBJ_Header(obj));
  CompactBox boxBefore;
  if (compactBox) {
    std::memcpy(&boxBefore, BoxArea(obj), sizeof boxBefore);
    const FloatBounds xy = FromCompactBox(boxBefore, GRP_UnitOf(obj));
    if (int st = ReshapeBox(obj, false)) return st;
    std::memcpy(BoxArea(obj), &xy, sizeof xy);
  }
  auto keepBox = [&](int st) {
    if (compactBox) {
      (void)ReshapeBox(obj, true);  // shrinks: cannot fail
      std::memcpy(BoxArea(obj), &boxBefore, sizeof boxBefore);
    }
    return st;
  };
  // The start and the ends.
  const int32_t n = OBJ_PointCount(obj) + 1;
  const EndUnit u = GRP_UnitOf(obj);
  const int32_t header = int32_t(sizeof(GrPathObject) + sizeof(FloatBounds));
  const int32_t from = n * int32_t(sizeof(CompactEnd));
  const int32_t tail = SL_GetHandleSize(obj) - header - from;
  const int64_t to = int64_t{n} * int64_t(sizeof(FloatPoint));
  if (header + to + tail > 0x7FFFFFFF) return keepBox(kErrMemory);
  if (int st = SL_SetHandleSize(obj, static_cast<int32_t>(header + to + tail))) return keepBox(st);
  uint8_t* area = PointArea(obj);
  std::memmove(area + to, area + from, size_t(tail));
  // From the last point down: point i's floats cover only compact points at
  // i and above, which are read by then.
  for (int32_t i = n - 1; i >= 0; --i) {
    CompactEnd c;
    std::memcpy(&c, area + size_t(i) * sizeof c, sizeof c);
    const FloatPoint f = GRP_FromCompact(c, u);
    std::memcpy(area + size_t(i) * sizeof f, &f, sizeof f);
  }
  OBJ_Header(obj)->compactEnds = false;
  return kNoErr;
}

void GRP_NarrowEnds(GrObjectHandle obj) {
  QOR_ASSERT(GRP_IsSegmentPath(OBJ_Type(obj)));
  if (OBJ_Header(obj)->compactEnds) return;
  const int32_t n = OBJ_PointCount(obj) + 1;
  const FloatPoint* points = reinterpret_cast<const FloatPoint*>(PointArea(obj));
  uint32_t unit = GRP_NewPathUnit();
  if (!FitsUnit(points, n, GRP_Unit(unit))) {
    if (unit == 0 || !FitsUnit(points, n, GRP_Unit(0))) return;
    unit = 0;
  }
  const EndUnit& u = GRP_Unit(unit);
  // Float ends keep a float box.
  QOR_ASSERT(!OBJ_CompactBox(OBJ_Header(obj)));
  const int32_t header = int32_t(sizeof(GrPathObject) + sizeof(FloatBounds));
  const int32_t from = n * int32_t(sizeof(FloatPoint));
  const int32_t to = n * int32_t(sizeof(CompactEnd));
  const int32_t tail = SL_GetHandleSize(obj) - header - from;
  uint8_t* area = PointArea(obj);
  // From the first point up: compact point i covers only float points at i
  // and below, which are read by then.
  for (int32_t i = 0; i < n; ++i) {
    FloatPoint f;
    std::memcpy(&f, area + size_t(i) * sizeof f, sizeof f);
    CompactEnd c;
    [[maybe_unused]] const bool fits = GRP_CompactEnd(f.x, f.y, u, &c);
    QOR_ASSERT(fits);
    std::memcpy(area + size_t(i) * sizeof c, &c, sizeof c);
  }
  std::memmove(area + to, area + from, size_t(tail));
  OBJ_Header(obj)->compactEnds = true;
  OBJ_Rec<GrPathObject>(obj)->side.unit = static_cast<uint8_t>(unit);
  // Shrinking does not fail; the size now gives the count through the bit.
  [[maybe_unused]] const int st = SL_SetHandleSize(obj, header + to + tail);
  QOR_ASSERT(st == kNoErr);
  // The box narrows too when it fits the unit (with a pad or without).
  FloatBounds xy;
  std::memcpy(&xy, BoxArea(obj), sizeof xy);
  CompactBox c;
  uint32_t number = 0;
  if (ShortBoxFor(obj, xy, 0.0f, &c, &number)) {
    (void)ReshapeBox(obj, true);  // shrinks: cannot fail
    OBJ_Rec<GrPathObject>(obj)->side.unit = static_cast<uint8_t>(number);
    PutBox(obj, xy, c);
  }
}

FloatBounds GRP_PathBox(const GrObjectHeader* h) {
  QOR_ASSERT(GRP_IsSegmentPath(h->type));
  const uint8_t* box = reinterpret_cast<const uint8_t*>(h) + sizeof(GrPathObject);
  if (OBJ_CompactBox(h)) {
    CompactBox c;
    std::memcpy(&c, box, sizeof c);
    return FromCompactBox(c, gUnits[reinterpret_cast<const GrPathObject*>(h)->side.unit]);
  }
  FloatBounds xy;
  std::memcpy(&xy, box, sizeof xy);
  return xy;
}

int GRP_SetPathBox(GrObjectHandle obj, const FloatBounds& xy, float padHint) {
  QOR_ASSERT(GRP_IsSegmentPath(OBJ_Type(obj)));
  CompactBox c;
  uint32_t number = 0;
  const bool fits = OBJ_Header(obj)->compactEnds && ShortBoxFor(obj, xy, padHint, &c, &number);
  if (int st = ReshapeBox(obj, fits)) return st;
  // The pad goes with the box: the ends count in the unit whatever it is.
  if (fits) OBJ_Rec<GrPathObject>(obj)->side.unit = static_cast<uint8_t>(number);
  PutBox(obj, xy, c);
  return kNoErr;
}

void GRP_EmptyPathBox(GrObjectHandle obj) {
  QOR_ASSERT(GRP_IsSegmentPath(OBJ_Type(obj)));
  constexpr CompactBox kEmpty = {{kBoxEmptySlot, kBoxEmptySlot, kBoxEmptySlot, kBoxEmptySlot}};
  PutBox(obj, kEmptyFloatBounds, kEmpty);
}

int GRP_ReserveBox(GrObjectHandle obj) {
  QOR_ASSERT(GRP_IsSegmentPath(OBJ_Type(obj)));
  if (!OBJ_CompactBox(OBJ_Header(obj))) return kNoErr;
  const FloatBounds xy = GRP_PathBox(OBJ_Header(obj));
  if (int st = ReshapeBox(obj, false)) return st;
  std::memcpy(BoxArea(obj), &xy, sizeof xy);
  return kNoErr;
}

namespace {

// Makes the path's points of a form that holds p: float points when compact
// ones cannot (0, or kErrMemory with the path unchanged). *c is p in the
// compact form when the path keeps that form.
int HoldEnd(GrObjectHandle obj, const FloatPoint3D& p, CompactEnd* c) {
  if (OBJ_Header(obj)->compactEnds && !GRP_CompactEnd(p.x, p.y, GRP_UnitOf(obj), c))
    return GRP_WidenEnds(obj);
  return kNoErr;
}

}  // namespace

int GRP_ReserveEnd(GrObjectHandle obj, const FloatPoint3D& p) {
  CompactEnd c;
  if (int st = HoldEnd(obj, p, &c)) return st;
  if (p.z != 0.0f) return Ensure(obj, kExtraSecond);
  return kNoErr;
}

ArcAngles* GRP_Angles(GrObjectHandle obj) {
  QOR_ASSERT(OBJ_StandardArcs(OBJ_Header(obj)) == false);
  return reinterpret_cast<ArcAngles*>(static_cast<uint8_t*>(SL_HandleData(obj)) + sizeof(GrEllipseObject));
}

FloatPoint3D GRP_End(GrObjectHandle obj, int32_t i) {
  CheckIndex(obj, i);
  FloatPoint p;
  if (OBJ_Header(obj)->compactEnds) {
    p = GRP_FromCompact(GRP_CompactEnds(obj)[i], GRP_UnitOf(obj));
  } else {
    p = GRP_Ends(obj)[i];
  }
  const Side s = SideOf(obj);
  return {p.x, p.y, s.second ? Depths(s)[i] : 0.0f};
}

namespace {

// Stores an end whose memory was made (float points when c does not hold
// it, the depths when its z or the path's needs them); c is the end in the
// path's compact form when it has one.
inline void PutEnd(GrObjectHandle obj, int32_t i, const FloatPoint3D& end, const CompactEnd& c) {
  const Side s = SideOf(obj);
  if (s.second) Depths(s)[i] = end.z;
  if (OBJ_Header(obj)->compactEnds) GRP_CompactEnds(obj)[i] = c;
  else GRP_Ends(obj)[i] = {end.x, end.y};
}

}  // namespace

int GRP_SetEnd(GrObjectHandle obj, int32_t i, const FloatPoint3D& end) {
  CheckIndex(obj, i);
  // What needs memory first (float points, the depths): an end that finds
  // none leaves every point as it was.
  CompactEnd c;
  if (int st = HoldEnd(obj, end, &c)) return st;
  if (end.z != 0.0f) {
    if (int st = Ensure(obj, kExtraSecond)) return st;
  }
  PutEnd(obj, i, end, c);
  return kNoErr;
}

FloatPoint3D GRP_Start(GrObjectHandle obj) {
  QOR_ASSERT(GRP_IsSegmentPath(OBJ_Type(obj)));
  FloatPoint p;
  if (OBJ_Header(obj)->compactEnds) {
    CompactEnd c;
    std::memcpy(&c, PointArea(obj), sizeof c);
    p = GRP_FromCompact(c, GRP_UnitOf(obj));
  } else {
    std::memcpy(&p, FloatPointArea(obj), sizeof p);
  }
  return {p.x, p.y, GRP_StartZ(obj)};
}

int GRP_SetStart(GrObjectHandle obj, const FloatPoint3D& start) {
  QOR_ASSERT(GRP_IsSegmentPath(OBJ_Type(obj)));
  // What needs memory first, as for an end.
  CompactEnd c;
  if (int st = HoldEnd(obj, start, &c)) return st;
  if (int st = GRP_SetStartZ(obj, start.z)) return st;
  if (OBJ_Header(obj)->compactEnds) {
    std::memcpy(PointArea(obj), &c, sizeof c);
  } else {
    const FloatPoint p{start.x, start.y};
    std::memcpy(FloatPointArea(obj), &p, sizeof p);
  }
  return kNoErr;
}

float GRP_StartZ(GrObjectHandle obj) {
  QOR_ASSERT(!IsArcType(OBJ_Type(obj)));
  const Side s = SideOf(obj);
  return s.second ? s.head->startZ : 0.0f;
}

int GRP_SetStartZ(GrObjectHandle obj, float z) {
  QOR_ASSERT(GRP_HasSide(OBJ_Type(obj)) && !IsArcType(OBJ_Type(obj)));
  if (z == 0.0f && !SideOf(obj).second) return kNoErr;
  if (int st = Ensure(obj, kExtraSecond)) return st;
  SideOf(obj).head->startZ = z;
  return kNoErr;
}

int GRP_ReserveDepths(GrObjectHandle obj) {
  QOR_ASSERT(GRP_HasSide(OBJ_Type(obj)) && !IsArcType(OBJ_Type(obj)));
  return Ensure(obj, kExtraSecond);
}

bool GRP_PlacedPoints(GrObjectHandle obj, int32_t i, ArcPoints* out) {
  CheckIndex(obj, i);
  const Side s = SideOf(obj);
  if (!s.second) return false;
  *out = Placed(s)[i];
  return true;
}

int GRP_PlacePoints(GrObjectHandle obj, int32_t i, const ArcPoints& points,
                    ArcPoints (*current)(GrObjectHandle obj, int32_t i)) {
  CheckIndex(obj, i);
  if (!SideOf(obj).second) {
    SideCopy c = CopyOf(obj, kExtraSecond);
    auto* placed = reinterpret_cast<ArcPoints*>(c.second.data());
    for (int32_t k = 0, n = OBJ_PointCount(obj); k < n; ++k) placed[k] = current(obj, k);
    if (int st = StoreSide(obj, c)) return st;
  }
  Placed(SideOf(obj))[i] = points;
  return kNoErr;
}

void GRP_Unplace(GrObjectHandle obj) {
  if (!SideOf(obj).second) return;
  SideCopy c = CopyOf(obj, 0);
  c.flags &= ~kExtraSecond;
  c.second.clear();
  // Only shrinks the block: cannot fail.
  (void)StoreSide(obj, c);
}

SegmentStyle GRP_Style(GrObjectHandle obj, int32_t i) {
  CheckIndex(obj, i);
  const Side s = SideOf(obj);
  return s.heads ? s.heads[i].style : ObjectStyle(obj);
}

int GRP_SetStyle(GrObjectHandle obj, int32_t i, const SegmentStyle& style) {
  CheckIndex(obj, i);
  if (PathSegmentHead* heads = SideOf(obj).heads) {
    heads[i].style = style;
    return kNoErr;
  }
  // The first style an object gets, or the style of its only segment, is
  // the object's own: no heads for that.
  if (!OBJ_Header(obj)->sideStyleSet || OBJ_PointCount(obj) == 1) {
    if (int st = SetObjectStyle(obj, style)) return st;
    OBJ_Header(obj)->sideStyleSet = true;
    return kNoErr;
  }
  if (SameStyle(ObjectStyle(obj), style)) return kNoErr;
  if (int st = Ensure(obj, kExtraHeads)) return st;
  SideOf(obj).heads[i].style = style;
  return kNoErr;
}

int32_t GRP_Selected(GrObjectHandle obj, int32_t i) {
  CheckIndex(obj, i);
  const PathSegmentHead* heads = SideOf(obj).heads;
  return heads ? heads[i].selected : 0;
}

int GRP_SetSelected(GrObjectHandle obj, int32_t i, int32_t selected) {
  CheckIndex(obj, i);
  if (!SideOf(obj).heads) {
    if (!selected) return kNoErr;
    if (int st = Ensure(obj, kExtraHeads)) return st;
  }
  SideOf(obj).heads[i].selected = selected;
  return kNoErr;
}

int GRP_SetSegment(GrObjectHandle obj, int32_t i, const FloatPoint3D& end, const SegmentStyle& style,
                   int32_t selected) {
  CheckIndex(obj, i);
  QOR_ASSERT(!IsArcType(OBJ_Type(obj)));
  GrObjectHeader* hdr = OBJ_Header(obj);
  // What a reader makes, segment after segment: a flat compact path with
  // nothing kept apart (no extras at all, so no side block) given an
  // unselected end at z = 0 that its unit holds, and the style it has or
  // its first. Only the end and the narrow style are then written; the
  // end is encoded and checked once, here.
  if (!hdr->extras && hdr->compactEnds && !selected && end.z == 0.0f) [[likely]] {
    GrPathObject* rec = OBJ_Rec<GrPathObject>(obj);
    GrSegmentSide& side = rec->side;
    CompactEnd c;
    if (GRP_CompactEnd(end.x, end.y, gUnits[side.unit], &c)) [[likely]] {
      const bool same = hdr->sideStyleSet && style.pen == side.pen &&
                        style.lineStyle == WideKey(side.lineStyle) && style.shadow == kNoKey;
      if (same || (!hdr->sideStyleSet && FitsSide(false, style))) {
        if (!same) {
          side.pen = static_cast<int16_t>(style.pen);
          side.lineStyle = NarrowKey(style.lineStyle);
          hdr->sideStyleSet = true;
        }
        std::memcpy(PointArea(obj) + (size_t(i) + 1) * sizeof c, &c, sizeof c);
        return kNoErr;
      }
    }
  }
  // Float ends first when compact ones cannot hold the end.
  CompactEnd c;
  if (int st = HoldEnd(obj, end, &c)) return st;
  const Side s = SideOf(obj);
  // As GRP_SetStyle: without heads, the first style or that of an only
  // segment becomes the object's.
  const bool objectStyle = !s.heads && (!OBJ_Header(obj)->sideStyleSet || OBJ_PointCount(obj) == 1);
  int32_t add = 0;
  if (!s.second && end.z != 0.0f) add |= kExtraSecond;
  if (!s.heads && (selected || (!objectStyle && !SameStyle(ObjectStyle(obj), style)))) add |= kExtraHeads;
  // A style too wide for the record is kept in the side block's fixed part.
  if (objectStyle && !FitsSide(obj, style)) add |= kExtraWideStyle;
  if (add) {
    SideCopy c = CopyOf(obj, add);
    // Heads made here for a selection start from the style the object is
    // about to take, as they would once that style were set.
    if (objectStyle && (add & kExtraHeads)) {
      for (PathSegmentHead& h : c.heads) h.style = style;
    }
    if (add & kExtraWideStyle) c.wideStyle = style;
    if (int st = StoreSide(obj, c)) return st;
  }
  if (objectStyle) {
    // The side block holds what a wide style needs: cannot fail.
    [[maybe_unused]] const int objectSt = SetObjectStyle(obj, style);
    QOR_ASSERT(objectSt == kNoErr);
    OBJ_Header(obj)->sideStyleSet = true;
  }
  // The side block now holds every part the segment needs, and the ends
  // are in the form that holds this one (checked once, above): none can
  // fail.
  PutEnd(obj, i, end, c);
  [[maybe_unused]] const int styleSt = GRP_SetStyle(obj, i, style);
  [[maybe_unused]] const int selectedSt = GRP_SetSelected(obj, i, selected);
  QOR_ASSERT(styleSt == kNoErr && selectedSt == kNoErr);
  return kNoErr;
}

bool GRP_KeepsHeads(GrObjectHandle obj) { return SideOf(obj).heads != nullptr; }

int GRP_SetAllStyles(GrObjectHandle obj, const SegmentStyle& style) {
  if (int st = SetObjectStyle(obj, style)) return st;
  OBJ_Header(obj)->sideStyleSet = true;
  const Side s = SideOf(obj);
  if (!s.heads) return kNoErr;
  bool anySelected = false;
  for (int32_t i = 0; i < s.head->count; ++i) {
    s.heads[i].style = style;
    anySelected = anySelected || s.heads[i].selected;
  }
  if (anySelected) return kNoErr;
  // The heads say nothing the object's style does not: drop them.
  SideCopy c = CopyOf(obj, 0);
  c.flags &= ~kExtraHeads;
  c.heads.clear();
  return StoreSide(obj, c);
}

int GRP_SetAllPens(GrObjectHandle obj, int32_t pen) {
  SegmentStyle style = ObjectStyle(obj);
  style.pen = pen;
  if (int st = SetObjectStyle(obj, style)) return st;
  const Side s = SideOf(obj);
  if (!s.heads) return kNoErr;
  for (int32_t i = 0; i < s.head->count; ++i) s.heads[i].style.pen = pen;
  return kNoErr;
}

void GRP_Pack(GrObjectHandle obj) {
  const Side s = SideOf(obj);
  if (!s.head) return;
  int32_t drop = 0;
  bool sameHeads = false;
  SegmentStyle first = {};
  if (s.heads) {
    sameHeads = true;
    for (int32_t i = 0; sameHeads && i < s.head->count; ++i)
      sameHeads = !s.heads[i].selected && SameStyle(s.heads[i].style, s.heads[0].style);
    if (sameHeads) {
      if (s.head->count > 0) first = s.heads[0].style;
      drop |= kExtraHeads;
    }
  }
  // Placed points are given up only by GRP_Unplace: whether they still
  // follow from the angles is for the caller to say.
  if (s.second && !IsArcType(OBJ_Type(obj))) {
    bool flat = s.head->startZ == 0.0f;
    const float* depths = Depths(s);
    for (int32_t i = 0; flat && i < s.head->count; ++i) flat = depths[i] == 0.0f;
    if (flat) drop |= kExtraSecond;
  }
  if (!drop) return;
  const int32_t count = s.head->count;
  SideCopy c = CopyOf(obj, 0);
  c.flags &= ~drop;
  if (drop & kExtraHeads) c.heads.clear();
  if (drop & kExtraSecond) c.second.clear();
  if ((drop & kExtraHeads) && count > 0) {
    // The heads' one style becomes the object's: in the record when it
    // fits, else in the block's fixed part, which stays.
    if (FitsSide(obj, first)) {
      c.flags &= ~kExtraWideStyle;
      GrSegmentSide* side = SideRec(obj);
      side->pen = static_cast<int16_t>(first.pen);
      side->lineStyle = NarrowKey(first.lineStyle);
      if (IsArcType(OBJ_Type(obj))) side->shadow = NarrowKey(first.shadow);
    } else {
      c.flags |= kExtraWideStyle;
      c.wideStyle = first;
    }
  }
  // Only shrinks the block: cannot fail.
  (void)StoreSide(obj, c);
}

int GRP_Splice(GrObjectHandle obj, int32_t index, int32_t removed, int32_t inserted) {
  const Side s = SideOf(obj);
  if (!s.head) return kNoErr;
  QOR_ASSERT(index >= 0 && removed >= 0 && inserted >= 0 && index + removed <= s.head->count);
  SideCopy c = CopyOf(obj, 0);
  if (c.flags & kExtraHeads) {
    c.heads.erase(c.heads.begin() + index, c.heads.begin() + index + removed);
    c.heads.insert(c.heads.begin() + index, size_t(inserted),
                   PathSegmentHead{0, ObjectStyle(obj)});
  }
  if (c.flags & kExtraSecond) {
    const size_t size = SecondSize(obj);
    c.second.erase(c.second.begin() + int64_t(index * size),
                   c.second.begin() + int64_t((index + removed) * size));
    c.second.insert(c.second.begin() + int64_t(index * size), size_t(inserted) * size, 0);
  }
  // The block is sized for the count after the splice, which the record's
  // size may give only once the caller has resized it.
  return StoreSide(obj, c, s.head->count - removed + inserted);
}

void GRP_Truncate(GrObjectHandle obj, int32_t count) {
  const Side s = SideOf(obj);
  if (!s.head || s.head->count <= count) return;
  // Shrinking the side block does not fail; the ignored status says so.
  (void)GRP_Splice(obj, count, s.head->count - count, 0);
}

int GRP_CopySide(GrObjectHandle dst, int32_t dstIndex, GrObjectHandle src, int32_t srcIndex,
                 int32_t n) {
  QOR_ASSERT(SecondSize(dst) == SecondSize(src));
  const Side from = SideOf(src);
  if (!from.head || n <= 0) return kNoErr;
  if (from.heads) {
    if (int st = Ensure(dst, kExtraHeads)) return st;
    PathSegmentHead* to = SideOf(dst).heads;
    const PathSegmentHead* heads = SideOf(src).heads;
    for (int32_t k = 0; k < n; ++k) to[dstIndex + k] = heads[srcIndex + k];
  }
  if (from.second) {
    if (int st = Ensure(dst, kExtraSecond)) return st;
    const size_t size = SecondSize(src);
    std::memmove(SideOf(dst).second + size_t(dstIndex) * size,
                 SideOf(src).second + size_t(srcIndex) * size, size_t(n) * size);
  }
  return kNoErr;
}

int GRP_CopyObjectStyle(GrObjectHandle dst, GrObjectHandle src) {
  return SetObjectStyle(dst, ObjectStyle(src));
}

bool GRP_BoxZ(const GrObjectHeader* h, GrBoundsZ* out) {
  QOR_ASSERT(GRP_HasSide(h->type));
  if (!h->extras) return false;
  const Handle extra = static_cast<const GrObjectExtras*>(SL_HandleData(Handle(h->extras)))->segments;
  if (!extra) return false;
  const auto* head = static_cast<const SegmentExtra*>(SL_HandleData(extra));
  if (!(head->flags & kExtraBoxZ)) return false;
  *out = head->boxZ;
  return true;
}

int GRP_SetBoxZ(GrObjectHandle obj, const GrBoundsZ* z) {
  if (!z && !SideBlock(obj)) return kNoErr;
  const Side s = SideOf(obj);
  // The range has its place in the block's head whatever else the block
  // holds, so that a path or ellipse that has a side block (every path with
  // points off z = 0 has one for their depths) keeps its range without
  // memory: only an object without one needs a block made for it.
  if (!z) {
    if (!s.head || !(s.head->flags & kExtraBoxZ)) return kNoErr;
    if (s.head->flags == kExtraBoxZ) {
      (void)StoreSide(obj, SideCopy{});  // frees a block holding nothing else
    } else {
      s.head->flags &= ~kExtraBoxZ;
      s.head->boxZ = {};
    }
    return kNoErr;
  }
  if (!s.head) {
    if (int st = Ensure(obj, kExtraBoxZ)) return st;
  }
  SegmentExtra* head = SideOf(obj).head;
  head->flags |= kExtraBoxZ;
  head->boxZ = *z;
  return kNoErr;
}

void GRP_Free(GrObjectHandle obj) {
  SL_DisposeHandle(SideBlock(obj));
  ClearSideBlock(obj);
}

Handle GRP_SideBlock(GrObjectHandle obj) { return SideBlock(obj); }

int GRP_DuplicateSide(GrObjectHandle copy, GrObjectHandle source) {
  QOR_ASSERT(copy != source);
  GRP_Free(copy);
  const Handle shared = SideBlock(source);
  if (!shared) return kNoErr;
  Handle own = nullptr;
  if (int st = SL_DuplicateHandle(shared, &own)) return st;
  if (int st = SetSideBlock(copy, own)) {
    SL_DisposeHandle(own);
    return st;
  }
  return kNoErr;
}
