// cgmapsobject.cpp: graphical object structures (WebCGM grobject, para,
// subpara and the like, and our writer's QorG nodes) into objects with
// object information.
#include <cmath>
#include <cstring>

#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgmapsseam.h"
#include "engine/cgm/cgmregion.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/objinfo.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// A string_view need not end in a zero. The copy's c_str() does, and the handle made from it
// includes that zero.
std::u16string Terminated(std::u16string_view s) { return std::u16string(s); }

bool OneString(const SdrRecord& v, std::u16string* out) {
  return MatchAttributeShape(v, 1, kSdrSF, 1) && SdrGetString(v.members[0], out);
}

bool IsViewContextMember(const SdrRecord& v) {
  return MatchAttributeShape(v, 1, kSdrVDC, 4) && v.members[0].reals.size() == 4;
}

// Kind 1 means the view matches the object's own extent, kind 2 that it differs. The bounds are
// recomputed first because the comparison needs the current extent. With an object maxX of 10, a
// view maxX of 10.00005 still counts as equal, while 10.01 gives kind 2.
int ApplyViewContext(CgmReaderRecord* rec, GrObjectHandle obj, Handle info, const SdrRecord& v) {
  ObjectViewContext vc{};
  vc.rect = ApsViewRect(rec, v.members[0], true);
  RecomputeObjectBounds(obj);
  const FloatBounds3D b = OBJ_Bounds(obj);
  const bool own = std::fabs(vc.rect.minY - b.minY) <= 0.0001f && std::fabs(vc.rect.minX - b.minX) <= 0.0001f &&
                   std::fabs(vc.rect.maxY - b.maxY) <= 0.0001f && std::fabs(vc.rect.maxX - b.maxX) <= 0.0001f;
  vc.kind = own ? 1 : 2;
  return SetObjectInfoViewContext(info, &vc);
}

// Wants one SF×3 member: the first string is the destination, the third the behaviour, and the
// second is not read. Another shape or an empty destination adds no link and is no error.
int ApplyLink(const SdrRecord& v, Handle info) {
  if (v.members.size() != 1) return kNoErr;
  const SdrMember& m = v.members[0];
  if (m.type != kSdrSF || m.count != 3) return kNoErr;
  std::u16string_view destination = SdrStringAt(m, 0).substr(0, 2048);
  std::u16string_view behaviour = SdrStringAt(m, 2).substr(0, 256);
  if (destination.empty()) return kNoErr;
  Handle link = nullptr;
  int status = CGM_ApsSeam()->encodeLink(destination, behaviour, &link);
  // A destination the link module cannot read loses the link, not the object.
  if (status != kNoErr || !link) return status == kErrMemory ? status : kNoErr;
  status = AddLinkAttribute(info, link);
  // The information owns the link only once the add has succeeded.
  if (status != kNoErr) SL_DisposeHandle(link);
  return status;
}

// Keeps an attribute with no handling of its own as integer, real or string, provided it holds
// exactly one IF32, VDC or SF value. Anything else is dropped with status 0.
int ApplyGenericAttribute(const ApsAttribute& a, Handle info) {
  const SdrRecord& v = a.value;
  if (v.members.size() != 1 || v.members[0].count != 1) return kNoErr;
  const SdrMember& m = v.members[0];
  ObjectInfoAttribute attr{};
  // attr starts zeroed, so cutting the name one short of the array leaves a terminating zero in
  // place.
  const size_t n = std::min(a.name.size(), static_cast<size_t>(kInfoAttrNameChars - 1));
  std::memcpy(attr.name, a.name.data(), n * sizeof(char16_t));
  switch (m.type) {
    case kSdrIF32:
      attr.type = INFOATTR_INTEGER;
      attr.value.i = m.ints[0];
      break;
    case kSdrVDC:
      attr.type = INFOATTR_REAL;
      attr.value.f = m.reals[0];
      break;
    case kSdrSF: {
      attr.type = INFOATTR_STRING;
      std::u16string text = Terminated(SdrStringAt(m, 0));
      if (!text.empty()) {
        int status = SL_NewHandleFromBytes(static_cast<int32_t>((text.size() + 1) * sizeof(char16_t)),
                                           &attr.value.h, text.c_str());
        if (status != kNoErr) return status;
      }
      break;
    }
    default:
      return kNoErr;
  }
  int status = AddObjectInfoAttribute(info, &attr);
  if (status != kNoErr && attr.type == INFOATTR_STRING) SL_DisposeHandle(attr.value.h);
  return status;
}

bool IsLinkName(std::u16string_view name) {
  return ApsNameHas(name, u"linkuri") || ApsNameHas(name, u"qorlink_");
}

// The attributes of a graphical object, in their order; the first status
// stops.
int ApplyGrObjectAttributes(CgmReaderRecord* rec, GrObjectHandle obj, Handle info, const ApsEntry& e) {
  for (const ApsAttribute& a : e.attributes) {
    if (a.name.empty() || a.value.members.empty()) continue;
    int status = kNoErr;
    std::u16string text;
    // Known names are compared whole, link names by containment, and the rest become generic
    // attributes. A name, screentip or viewcontext of the wrong shape is skipped; it does not fall
    // through to the generic branch.
    if (ApsNameIs(a.name, u"name")) {
      if (OneString(a.value, &text) && !text.empty()) status = SetObjectInfoName(info, text.c_str());
    } else if (ApsNameIs(a.name, u"screentip")) {
      if (OneString(a.value, &text) && !text.empty()) status = SetObjectInfoScreenTip(info, text.c_str());
    } else if (ApsNameIs(a.name, u"viewcontext")) {
      if (IsViewContextMember(a.value)) status = ApplyViewContext(rec, obj, info, a.value);
    } else if (ApsNameIs(a.name, u"region")) {
      if (!INFO_Header(info)->region) status = ReadRegionAttribute(a, info);
    } else if (IsLinkName(a.name)) {
      status = ApplyLink(a.value, info);
    } else {
      status = ApplyGenericAttribute(a, info);
    }
    if (status != kNoErr) return status;
  }
  return kNoErr;
}

bool Near(float a, float b, float tol) { return std::fabs(a - b) <= tol; }

// Two polylines of two segments each that run forth and back around a
// rectangle (our writer splits a rotated rectangle that way) become one
// rectangle.
GrObjectHandle LinePairRectangle(GrObjectHandle chain) {
  GrObjectHandle a = chain, b = chain ? OBJ_Header(chain)->next : nullptr;
  if (!a || !b || OBJ_Header(b)->next) return nullptr;
  if (OBJ_Type(a) != GROBJ_POLYLINE || OBJ_Type(b) != GROBJ_POLYLINE) return nullptr;
  if (OBJ_PointCount(a) != 2 || OBJ_PointCount(b) != 2) return nullptr;
  const FloatPoint3D a0 = OBJ_PathStart(a), b0 = OBJ_PathStart(b);
  const PathSegment sa[2] = {OBJ_PathSegmentAt(a, 0), OBJ_PathSegmentAt(a, 1)};
  const PathSegment sb[2] = {OBJ_PathSegmentAt(b, 0), OBJ_PathSegmentAt(b, 1)};
  auto same = [](FloatPoint3D p, FloatPoint3D q) {
    return Near(p.x, q.x, 0.0001f) && Near(p.y, q.y, 0.0001f) && Near(p.z, q.z, 0.0001f);
  };
  if (!same(b0, sa[1].end) || !same(sb[1].end, a0)) return nullptr;
  if (!Near(sa[0].end.z, a0.z, 0.0001f) || !Near(sb[0].end.z, b0.z, 0.0001f)) return nullptr;
  auto dir = [](FloatPoint3D p, FloatPoint3D q) { return std::atan2(q.y - p.y, q.x - p.x); };
  auto sameDir = [](double u, double v) {
    // atan2 jumps from pi to -pi, so nearly equal directions can lie almost a full turn apart:
    // 3.14 and -3.14 differ by 6.28, but 2 pi - 6.28 is about 0.003, within the limit.
    double d = std::fabs(u - v);
    return std::min(d, 2 * 3.14159265358979323846 - d) <= 0.01;
  };
  // Each segment of the second, taken backwards, points like the matching
  // segment of the first.
  if (!sameDir(dir(a0, sa[0].end), dir(sb[1].end, sb[0].end))) return nullptr;
  if (!sameDir(dir(sa[0].end, sa[1].end), dir(sb[0].end, b0))) return nullptr;
  FloatPoint3D corners[4] = {a0, sa[0].end, sa[1].end, sb[0].end};
  GrObjectHandle rect = NewRectangleObject(corners, 1, kNoKey);
  if (!rect) return nullptr;
  const SegmentStyle styles[4] = {sa[0].style, sa[1].style, sb[0].style, sb[1].style};
  for (int k = 0; k < 4; k++) OBJ_SetSegStyle(rect, k, styles[k]);
  RecomputeObjectBounds(rect);
  return rect;
}

// A structure with no drawing whose attributes are a view context and
// perhaps a name: an invisible rectangle that carries the named view.
bool ViewContextOnly(const ApsEntry& e, const SdrRecord** vc, std::u16string* name) {
  // A duplicate, a bad shape or any other attribute answers false. On success vc points into the
  // entry's attributes, so it is valid only while the entry stays on the stack.
  if (e.attributes.empty() || e.attributes.size() > 2) return false;
  *vc = nullptr;
  bool named = false;
  for (const ApsAttribute& a : e.attributes) {
    if (ApsNameIs(a.name, u"viewcontext") && !*vc && IsViewContextMember(a.value)) {
      *vc = &a.value;
    } else if (ApsNameIs(a.name, u"name") && !named && OneString(a.value, name)) {
      named = true;
    } else {
      return false;
    }
  }
  return *vc != nullptr;
}

// Returns 0 with a null object when the structure is not of this kind, so the caller must test the
// object as well as the status.
int ViewContextRectangle(CgmReaderRecord* rec, const ApsEntry& e, GrObjectHandle* out) {
  *out = nullptr;
  const SdrRecord* vc = nullptr;
  std::u16string name;
  if (!ViewContextOnly(e, &vc, &name)) return kNoErr;
  const FloatBounds r = ApsViewRect(rec, vc->members[0], true);
  FloatPoint3D corners[4] = {{r.minX, r.minY, 0}, {r.maxX, r.minY, 0}, {r.maxX, r.maxY, 0}, {r.minX, r.maxY, 0}};
  GrObjectHandle obj = NewRectangleObject(corners, 1, kNoKey);
  if (!obj) return kErrMemory;
  OBJ_SetAllSegStyles(obj, SegmentStyle{kNoKey, 1, kNoKey});
  RecomputeObjectBounds(obj);
  Handle info = nullptr;
  int status = NewApsObjectInfo(obj, &info);
  if (status == kNoErr) status = SetObjectInfoId(info, e.id.c_str());
  if (status == kNoErr) status = SetObjectInfoType(e.type.c_str(), info);
  if (status == kNoErr) {
    // Kind 1 as in ApplyViewContext, since the rectangle is built from the view and its bounds
    // equal it.
    ObjectViewContext ctx{1, r};
    status = SetObjectInfoViewContext(info, &ctx);
  }
  if (status == kNoErr && !name.empty()) status = SetObjectInfoName(info, name.c_str());
  if (status != kNoErr) {
    DeleteObject(&obj, nullptr, false);
    return status;
  }
  INFO_Header(info)->hotspotFlags = 1 << 28;
  *out = obj;
  return kNoErr;
}

}  // namespace

// The collected drawing becomes one object. Without a drawing a region attribute gives the
// outline, and failing that a view context alone gives an invisible rectangle. top points into the
// stack's vector, so nothing may be pushed before the pop.
int EndGrObjectAps(CgmReaderRecord* rec) {
  ApsEntry* top = TopApsEntry(rec);
  GrObjectHandle objects = top->objects;
  // Taken out of the entry so that the pop below, which deletes collected objects, cannot free
  // what the new object is made of.
  top->objects = nullptr;
  // The entry stays on the stack while the object is built (the attributes
  // are read from it) and is popped before completion, so the object goes
  // to the enclosing structure.
  const ApsEntry& e = *top;
  int status = kNoErr;
  if (objects) {
    if (GrObjectHandle rect = LinePairRectangle(objects)) {
      DeleteObjectList(&objects, false, false, false);
      objects = rect;
    }
  } else {
    for (const ApsAttribute& a : e.attributes) {
      if (!ApsNameIs(a.name, u"region")) continue;
      status = BuildRegionOutline(rec, a, &objects);
      break;
    }
  }
  GrObjectHandle obj = nullptr;
  if (status == kNoErr && objects) {
    // For our own writer the identifier alone marks a plain node, whose stated type is then
    // replaced by "grnode". A single attribute is enough to make it an ordinary object.
    const bool plainNode = rec->ownWriter && e.attributes.empty() &&
                           (ApsNameHas(e.id, u"QorG") || ApsNameHas(e.id, u"QorTB"));
    obj = GroupApsObjects(objects, true);
    // Without a group the chain has found no new owner, so it is freed here.
    if (!obj) {
      DeleteObjectList(&objects, false, false, false);
      status = kErrMemory;
    }
    Handle info = nullptr;
    if (status == kNoErr) status = NewApsObjectInfo(obj, &info);
    if (status == kNoErr) status = SetObjectInfoId(info, e.id.c_str());
    if (status == kNoErr) {
      if (plainNode) {
        status = SetObjectInfoType(u"grnode", info);
      } else {
        status = SetObjectInfoType(e.type.c_str(), info);
        if (status == kNoErr) status = ApplyGrObjectAttributes(rec, obj, info, e);
        // This has to follow the attributes, since applying them may set the region. The flag is
        // for an object with a link attribute and no region.
        if (status == kNoErr && !INFO_Header(info)->region) {
          for (const ApsAttribute& a : e.attributes)
            if (IsLinkName(a.name)) INFO_Header(info)->hotspotFlags = 1;
        }
      }
    }
  } else if (status == kNoErr) {
    status = ViewContextRectangle(rec, e, &obj);
  }
  // Taken out before the pop so that the sequences outlive the entry; each path below either
  // attaches them or disposes of them.
  Handle sequences = top->sequences;
  top->sequences = nullptr;
  PopApsEntry(rec, true);
  // The entry is already popped, so an error leaves the stack balanced and only what this method
  // still holds has to be freed.
  if (status != kNoErr) {
    CGM_DisposeSequences(sequences);
    if (obj) DeleteObject(&obj, nullptr, false);
    return status;
  }
  // The object takes the animation of its nested sequences structure.
  if (sequences) {
    const CgmSequenceSeam* seam = CGM_SequenceSeam();
    // A successful attach takes the sequences over. With no object, no attach function or a failed
    // attach they are still ours to dispose of, and the import goes on without the animation.
    if (!obj || !seam->attach || seam->attach(sequences, obj) != kNoErr) CGM_DisposeSequences(sequences);
  }
  if (obj) RecomputeObjectBounds(obj);
  return CompleteApsObject(rec, obj);
}
