// grpathstore.cpp: a path's packed ends and its side block (grpathstore.h).
#include "engine/document/grpathstore.h"

#include <cstring>
#include <vector>

#include "base/qorassert.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Keeps the rarer data of a path's segments (selection, differing styles, depths) in an optional
// side block, apart from the packed ends in the record. Getters look through SideOf and fall back
// to the path's style, no selection and depth 0; setters call Ensure when a part they need is
// lacking. A change of layout takes the arrays out with CopyOf and writes the block anew with
// StoreSide. Pointers from SideOf hold only until such a write, so they are fetched again after
// it. The block's count and the point count have to agree between calls.
GrPathObject* Rec(GrObjectHandle obj) { return OBJ_Rec<GrPathObject>(obj); }

// Decides whether heads are needed at all. A field added to SegmentStyle has to be compared here
// too, or GRP_Pack would merge segments that differ in it.
bool SameStyle(const SegmentStyle& a, const SegmentStyle& b) {
  return a.pen == b.pen && a.lineStyle == b.lineStyle && a.shadow == b.shadow;
}

// The side block's parts; all null without one.
struct Side {
  PathExtra* head = nullptr;
  PathSegmentHead* heads = nullptr;
  float* depths = nullptr;
};

// The pointers lead into the block itself. Heads come before depths: with 3 segments the depths
// start at byte 8 + 3 * 16 = 56, or at byte 8 without heads. StoreSide writes in the same order.
Side SideOf(GrObjectHandle obj) {
  Side s;
  Handle extra = Rec(obj)->extra;
  if (!extra) return s;
  s.head = static_cast<PathExtra*>(extra->data);
  auto* at = reinterpret_cast<uint8_t*>(s.head + 1);
  if (s.head->flags & kExtraHeads) {
    s.heads = reinterpret_cast<PathSegmentHead*>(at);
    at += int64_t{s.head->count} * sizeof(PathSegmentHead);
  }
  if (s.head->flags & kExtraDepths) s.depths = reinterpret_cast<float*>(at);
  return s;
}

// Computed in 64 bits because the product can pass int32_t: 134217728 heads of 16 bytes are 2^31
// bytes. Three segments with both parts take 8 + 48 + 12 = 68.
int64_t SideSize(int32_t count, int32_t flags) {
  int64_t size = sizeof(PathExtra);
  if (flags & kExtraHeads) size += int64_t{count} * sizeof(PathSegmentHead);
  if (flags & kExtraDepths) size += int64_t{count} * sizeof(float);
  return size;
}

// Writes a side block of the flags from the given arrays (each sized
// `count` when its flag is set), replacing the old one; flags 0 frees it.
int StoreSide(GrObjectHandle obj, int32_t flags, const std::vector<PathSegmentHead>& heads,
              const std::vector<float>& depths) {
  Handle extra = Rec(obj)->extra;
  if (!flags) {
    SL_DisposeHandle(extra);
    Rec(obj)->extra = nullptr;
    return kNoErr;
  }
  // The count comes from the record and not from the arrays, so the arrays have to match the point
  // count.
  const int32_t count = OBJ_Draw(obj)->pointCount;
  const int64_t size = SideSize(count, flags);
  // Handle sizes are int32_t; a larger block is refused before anything is changed.
  if (size > 0x7FFFFFFF) return kErrMemory;
  if (!extra) {
    if (int st = SL_NewHandle(static_cast<int32_t>(size), &extra, false)) return st;
    Rec(obj)->extra = extra;
  } else if (int st = SL_SetHandleSize(extra, static_cast<int32_t>(size))) {
    return st;
  }
  // The data pointer is read only after the resize, which may move the block. For the same reason
  // the arrays passed in have to be copies and not point into the block.
  auto* head = static_cast<PathExtra*>(extra->data);
  head->count = count;
  head->flags = flags;
  auto* at = reinterpret_cast<uint8_t*>(head + 1);
  if (flags & kExtraHeads) {
    std::memcpy(at, heads.data(), heads.size() * sizeof(PathSegmentHead));
    at += heads.size() * sizeof(PathSegmentHead);
  }
  if (flags & kExtraDepths) std::memcpy(at, depths.data(), depths.size() * sizeof(float));
  return kNoErr;
}

// The side block's arrays as they are, and with `add` brought in (fresh
// heads carry the path's style; fresh depths are 0).
struct SideCopy {
  int32_t flags = 0;
  std::vector<PathSegmentHead> heads;
  std::vector<float> depths;
};

// Even adding one part needs all arrays taken out, because heads push the depths back: with 3
// segments, from byte 8 to byte 56.
SideCopy CopyOf(GrObjectHandle obj, int32_t add) {
  SideCopy c;
  const Side s = SideOf(obj);
  const int32_t count = s.head ? s.head->count : OBJ_Draw(obj)->pointCount;
  c.flags = (s.head ? s.head->flags : 0) | add;
  if (c.flags & kExtraHeads) {
    if (s.heads) c.heads.assign(s.heads, s.heads + count);
    else c.heads.assign(size_t(count), PathSegmentHead{0, Rec(obj)->style});
  }
  if (c.flags & kExtraDepths) {
    if (s.depths) c.depths.assign(s.depths, s.depths + count);
    else c.depths.assign(size_t(count), 0.0f);
  }
  return c;
}

// Makes sure the side block holds the part `flag`.
int Ensure(GrObjectHandle obj, int32_t flag) {
  // Does nothing when the part is already there. Otherwise CopyOf sizes the arrays by the block's
  // count and StoreSide writes by the point count, so the two have to be equal on entry.
  const Side s = SideOf(obj);
  if (s.head && (s.head->flags & flag)) return kNoErr;
  SideCopy c = CopyOf(obj, flag);
  return StoreSide(obj, c.flags, c.heads, c.depths);
}

// An empty path has no valid index, so the accessors that call this need at least one point.
void CheckIndex(GrObjectHandle obj, int32_t i) {
  QOR_ASSERT(OBJ_Type(obj) >= GROBJ_POLYLINE && OBJ_Type(obj) <= GROBJ_LINE);
  QOR_ASSERT(i >= 0 && i < OBJ_Draw(obj)->pointCount);
  (void)obj;
  (void)i;
}

}  // namespace

FloatPoint* GRP_Ends(GrObjectHandle obj) {
  // The ends follow the fixed part of the record in the same block, so the pointer may no longer
  // hold once the record is resized.
  return reinterpret_cast<FloatPoint*>(static_cast<uint8_t*>(obj->data) + sizeof(GrPathObject));
}

FloatPoint3D GRP_End(GrObjectHandle obj, int32_t i) {
  CheckIndex(obj, i);
  const FloatPoint p = GRP_Ends(obj)[i];
  const Side s = SideOf(obj);
  return {p.x, p.y, s.depths ? s.depths[i] : 0.0f};
}

int GRP_SetEnd(GrObjectHandle obj, int32_t i, const FloatPoint3D& end) {
  CheckIndex(obj, i);
  GRP_Ends(obj)[i] = {end.x, end.y};
  // A zero depth needs no block while there are no depths, but once they exist it has to be
  // written: an end going from z 5 to z 0 would otherwise keep the 5.
  if (end.z == 0.0f && !SideOf(obj).depths) return kNoErr;
  if (int st = Ensure(obj, kExtraDepths)) return st;
  // Looked up afresh, as Ensure may have made or moved the block.
  SideOf(obj).depths[i] = end.z;
  return kNoErr;
}

SegmentStyle GRP_Style(GrObjectHandle obj, int32_t i) {
  CheckIndex(obj, i);
  const Side s = SideOf(obj);
  return s.heads ? s.heads[i].style : Rec(obj)->style;
}

int GRP_SetStyle(GrObjectHandle obj, int32_t i, const SegmentStyle& style) {
  CheckIndex(obj, i);
  // Once there are heads, GRP_Style reads only them, so the path's own style is left alone; it
  // still fills the entries that GRP_Splice inserts.
  if (PathSegmentHead* heads = SideOf(obj).heads) {
    heads[i].style = style;
    return kNoErr;
  }
  GrPathObject* p = Rec(obj);
  // The first style a path gets, or the style of its only segment, is the
  // path's own: no heads for that.
  if (!(p->pathFlags & kPathStyleSet) || p->draw.pointCount == 1) {
    p->style = style;
    p->pathFlags |= kPathStyleSet;
    return kNoErr;
  }
  // With three segments, giving A to segment 0 makes A the path's style and all three read A.
  // Giving A to segment 1 then ends here, and giving B to segment 2 makes heads A, A, A and
  // changes the last.
  if (SameStyle(p->style, style)) return kNoErr;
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
  // Without heads nothing is selected, so clearing a selection needs no block. Fresh heads are
  // unselected and carry the path's style, so bringing them in changes no other segment.
  if (!SideOf(obj).heads) {
    if (!selected) return kNoErr;
    if (int st = Ensure(obj, kExtraHeads)) return st;
  }
  SideOf(obj).heads[i].selected = selected;
  return kNoErr;
}

int GRP_SetAllStyles(GrObjectHandle obj, const SegmentStyle& style) {
  GrPathObject* p = Rec(obj);
  p->style = style;
  p->pathFlags |= kPathStyleSet;
  const Side s = SideOf(obj);
  if (!s.heads) return kNoErr;
  bool anySelected = false;
  for (int32_t i = 0; i < s.head->count; ++i) {
    s.heads[i].style = style;
    anySelected = anySelected || s.heads[i].selected;
  }
  // One selected segment keeps all the heads, now with the new style and their selected words
  // unchanged.
  if (anySelected) return kNoErr;
  // The heads say nothing the path's style does not: drop them.
  SideCopy c = CopyOf(obj, 0);
  // Without depths the flags become 0 here, and StoreSide frees the block.
  c.flags &= ~kExtraHeads;
  c.heads.clear();
  return StoreSide(obj, c.flags, c.heads, c.depths);
}

void GRP_Pack(GrObjectHandle obj) {
  const Side s = SideOf(obj);
  if (!s.head) return;
  int32_t drop = 0;
  if (s.heads) {
    // Each head is compared with the first. A count of 0 passes as same, which is why the count is
    // tested before heads[0] is read.
    bool same = true;
    for (int32_t i = 0; same && i < s.head->count; ++i)
      same = !s.heads[i].selected && SameStyle(s.heads[i].style, s.heads[0].style);
    if (same) {
      // Has to happen before the heads go, since GRP_Style then answers with this style for every
      // segment.
      if (s.head->count > 0) Rec(obj)->style = s.heads[0].style;
      drop |= kExtraHeads;
    }
  }
  if (s.depths) {
    bool flat = true;
    // -0.0f compares equal to 0, so such depths are dropped too and read back as 0.
    for (int32_t i = 0; flat && i < s.head->count; ++i) flat = s.depths[i] == 0.0f;
    if (flat) drop |= kExtraDepths;
  }
  if (!drop) return;
  SideCopy c = CopyOf(obj, 0);
  c.flags &= ~drop;
  if (drop & kExtraHeads) c.heads.clear();
  if (drop & kExtraDepths) c.depths.clear();
  // Only shrinks the block: cannot fail.
  (void)StoreSide(obj, c.flags, c.heads, c.depths);
}

int GRP_Splice(GrObjectHandle obj, int32_t index, int32_t removed, int32_t inserted) {
  const Side s = SideOf(obj);
  if (!s.head) return kNoErr;
  QOR_ASSERT(index >= 0 && removed >= 0 && inserted >= 0 && index + removed <= s.head->count);
  SideCopy c = CopyOf(obj, 0);
  // With 5 entries, index 1, 2 removed and 3 inserted, old entries 0, 3 and 4 end up at 0, 4 and
  // 5, and 1 to 3 are fresh. Both arrays take the same change, so they stay in step.
  if (c.flags & kExtraHeads) {
    c.heads.erase(c.heads.begin() + index, c.heads.begin() + index + removed);
    c.heads.insert(c.heads.begin() + index, size_t(inserted), PathSegmentHead{0, Rec(obj)->style});
  }
  if (c.flags & kExtraDepths) {
    c.depths.erase(c.depths.begin() + index, c.depths.begin() + index + removed);
    c.depths.insert(c.depths.begin() + index, size_t(inserted), 0.0f);
  }
  // StoreSide sizes the block by the point count, which the caller has
  // already changed (or changes right after, for the same count).
  const int32_t count = s.head->count - removed + inserted;
  // The point count is lent to StoreSide and put back whatever the status, so the record's own
  // count remains the caller's to set.
  const int32_t keep = OBJ_Draw(obj)->pointCount;
  OBJ_Draw(obj)->pointCount = count;
  const int st = StoreSide(obj, c.flags, c.heads, c.depths);
  OBJ_Draw(obj)->pointCount = keep;
  return st;
}

void GRP_Truncate(GrObjectHandle obj, int32_t count) {
  const Side s = SideOf(obj);
  // Cuts from the end: a block of 5 cut to 3 removes 2 entries at index 3. The ends and the point
  // count are not touched.
  if (!s.head || s.head->count <= count) return;
  // Shrinking the side block does not fail; the ignored status says so.
  (void)GRP_Splice(obj, count, s.head->count - count, 0);
}

// Copies only the parts src has; where src lacks one, dst keeps its entries. The indexes are not
// checked here, so both ranges have to lie within their paths.
int GRP_CopySide(GrObjectHandle dst, int32_t dstIndex, GrObjectHandle src, int32_t srcIndex,
                 int32_t n) {
  const Side from = SideOf(src);
  if (!from.head || n <= 0) return kNoErr;
  if (from.heads) {
    if (int st = Ensure(dst, kExtraHeads)) return st;
    // Taken after Ensure, because dst may have had no heads before, or its block may have moved.
    PathSegmentHead* to = SideOf(dst).heads;
    const PathSegmentHead* heads = SideOf(src).heads;
    for (int32_t k = 0; k < n; ++k) to[dstIndex + k] = heads[srcIndex + k];
  }
  if (from.depths) {
    if (int st = Ensure(dst, kExtraDepths)) return st;
    float* to = SideOf(dst).depths;
    const float* depths = SideOf(src).depths;
    for (int32_t k = 0; k < n; ++k) to[dstIndex + k] = depths[srcIndex + k];
  }
  return kNoErr;
}

void GRP_Free(GrObjectHandle obj) {
  SL_DisposeHandle(Rec(obj)->extra);
  // Without this the record would go on naming a freed block, and SideOf would read it.
  Rec(obj)->extra = nullptr;
}

int GRP_DuplicateSide(GrObjectHandle copy) {
  Handle shared = Rec(copy)->extra;
  // Cleared before the duplication, so that a failure leaves the copy without a side block and
  // freeing the copy cannot free the source's.
  Rec(copy)->extra = nullptr;
  if (!shared) return kNoErr;
  Handle own = nullptr;
  if (int st = SL_DuplicateHandle(shared, &own)) return st;
  Rec(copy)->extra = own;
  return kNoErr;
}
