// cgmprotect.cpp: protection region definitions, activation and closing.
#include "engine/cgm/cgmprotect.h"

#include <new>
#include <string>

#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgmfigure.h"
#include "engine/cgm/cgminterior.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmpicture.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/model/document.h"
#include "engine/document/transforms/grbezier.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/model/objinfo.h"

CgmProtectionState::~CgmProtectionState() {
  for (CgmActiveRegion& a : active)
    if (a.region) DeleteObject(&a.region, nullptr, false);
  if (defined) DeleteObjectList(&defined, false, false, false);
}

CgmProtectionState* CgmProtection(CgmReaderRecord* rec) {
  if (!rec->protection) {
    CgmProtectionState* s = new (std::nothrow) CgmProtectionState();
    if (!s) return nullptr;
    rec->protection.reset(s);
  }
  return rec->protection.get();
}

namespace {

CgmElementHandler gEndPicture;

std::u16string RegionName(int32_t index) {
  std::u16string name = kProtectionRegionPrefix;
  for (char c : std::to_string(index)) name.push_back(static_cast<char16_t>(c));
  return name;
}

// The collected definition, newest first, in drawing order.
GrObjectHandle TakeDefinition(CgmReaderRecord* rec) {
  GrObjectHandle newestFirst = rec->collected;
  rec->collected = nullptr;
  GrObjectHandle ordered = nullptr;
  while (newestFirst) {
    GrObjectHandle o = newestFirst;
    UnlinkObject(&newestFirst, o);
    AppendObjects(&ordered, o, nullptr, true);
  }
  return ordered;
}

// The definition's objects as one Bezier path (null when none converts).
int JoinDefinition(CgmReaderRecord* rec, GrObjectHandle* chain) {
  int status = ConvertObjectListToBezier(CgmDocument(rec), chain);
  // Members without an outline (a text, a raster) add nothing to a region.
  for (GrObjectHandle o = *chain; o;) {
    GrObjectHandle next = OBJ_Header(o)->next;
    if (OBJ_Type(o) != GROBJ_BEZIER) {
      UnlinkObject(chain, o);
      DeleteObject(&o, nullptr, false);
    }
    o = next;
  }
  if (status == kNoErr && *chain) status = ConvertListToCompoundPath(chain, CgmDocument(rec));
  if (*chain && OBJ_Header(*chain)->next) {
    // Only after a failed join: the first path stands for the region.
    GrObjectHandle rest = OBJ_Header(*chain)->next;
    OBJ_Header(*chain)->next = nullptr;
    OBJ_Header(rest)->previous = nullptr;
    DeleteObjectList(&rest, false, false, false);
  }
  return status;
}

int RegionIndex(GrObjectHandle region) {
  Handle info = OBJ_Info(region);
  if (!info) return -1;
  char16_t name[64];
  GetObjectInfoName(name, info, 63);
  std::u16string_view n(name);
  std::u16string_view prefix(kProtectionRegionPrefix);
  if (!n.starts_with(prefix)) return -1;
  int64_t v = 0;
  bool negative = false;
  size_t i = prefix.size();
  if (i < n.size() && n[i] == u'-') {
    negative = true;
    i++;
  }
  if (i == n.size()) return -1;
  for (; i < n.size(); i++) {
    if (n[i] < u'0' || n[i] > u'9' || v > 0x7FFFFFFF) return -1;
    v = v * 10 + (n[i] - u'0');
  }
  return static_cast<int>(negative ? -v : v);
}

// Index in the stack of the active region with the region index, or -1.
int FindActive(const CgmProtectionState* s, int32_t index) {
  for (int i = static_cast<int>(s->active.size()) - 1; i >= 0; i--)
    if (FindProtectionRegion(s->active[static_cast<size_t>(i)].region, index) ==
        s->active[static_cast<size_t>(i)].region)
      return i;
  return -1;
}

// A copy of the region without its content.
int EmptyCopy(GrObjectHandle region, GrObjectHandle* out) {
  // Taking the children away and putting them back needs no memory: the
  // region keeps room for them while it has them.
  GrObjectHandle children = OBJ_TakeChildren(region);
  int status = DuplicateObject(region, out);
  (void)OBJ_SetFirstChild(region, children);
  return status;
}

bool HasLiveChildren(GrObjectHandle o) {
  for (GrObjectHandle c = OBJ_FirstChild(o); c; c = OBJ_Header(c)->next)
    if (OBJ_IsLive(c)) return true;
  return false;
}

// Takes the top region off the stack and completes or drops it.
int CloseTop(CgmReaderRecord* rec) {
  CgmProtectionState* s = rec->protection.get();
  GrObjectHandle region = s->active.back().region;
  s->active.pop_back();
  if (!HasLiveChildren(region)) {
    DeleteObject(&region, nullptr, false);
    return kNoErr;
  }
  if (Handle info = OBJ_Info(region)) {
    DisposeObjectInfo(info);
    OBJ_SetInfo(region, nullptr);
  }
  RecomputeObjectBounds(region);
  return InsertCgmObject(region, rec);
}

int Activate(CgmReaderRecord* rec, GrObjectHandle region) {
  CgmProtectionState* s = rec->protection.get();
  // Active regions take what is drawn while they are on, regions opened
  // after them among it: they nest like structures.
  if (int status = CheckCgmNesting(rec)) {
    DeleteObject(&region, nullptr, false);
    return status;
  }
  // Room for what the region will collect, so that collecting cannot fail.
  if (OBJ_ReserveChildren(region) != kNoErr) {
    DeleteObject(&region, nullptr, false);
    return kErrMemory;
  }
  OBJ_Header(region)->subObjects = 1;
  try {
    s->active.push_back({region, rec->aps ? rec->aps->stack.size() : 0, rec->segments.size()});
  } catch (const std::bad_alloc&) {
    DeleteObject(&region, nullptr, false);
    return kErrMemory;
  }
  return kNoErr;
}

// The copy takes the pen and line style of closed shapes: a path on the
// segments that are drawn, any other object on all.
void GiveClosedPen(CgmReaderRecord* rec, GrObjectHandle copy) {
  CgmClosedStyle style;
  GetCgmClosedStyle(rec, &style);
  if (OBJ_Type(copy) != GROBJ_BEZIER) {
    ApplyCgmPen(copy, rec, style.pen, style.lineStyle);
    return;
  }
  BezierNode* nodes = OBJ_Nodes(copy);
  for (int32_t i = 0; i < OBJ_PointCount(copy); i++) {
    if (nodes[i].style.pen == kNoKey) continue;
    nodes[i].style.pen = style.pen;
    nodes[i].style.lineStyle = style.lineStyle;
  }
}

// The area outside the region: a pen-less rectangle over the VDC extent
// joined with the region's path, which keeps the region's information.
int ShieldPath(CgmReaderRecord* rec, GrObjectHandle* copy) {
  GrObjectHandle rect = NewCgmExtentRectangle(rec);
  if (!rect) return kErrMemory;
  OBJ_SetAllSegStyles(rect, SegmentStyle{kNoKey, 1, kNoKey});
  Handle info = OBJ_Info(*copy);
  OBJ_SetInfo(*copy, nullptr);
  GrObjectHandle chain = rect;
  AppendObjects(&chain, *copy, nullptr, false);
  *copy = nullptr;
  int status = ConvertListToCompoundPath(&chain, CgmDocument(rec));
  if (status != kNoErr || !chain) {
    if (chain) DeleteObjectList(&chain, false, false, false);
    if (info) DisposeObjectInfo(info);
    return status != kNoErr ? status : kErrMemory;
  }
  if (OBJ_Info(chain)) DisposeObjectInfo(OBJ_Info(chain));
  if (OBJ_SetInfo(chain, info) != kNoErr) {
    DeleteObjectList(&chain, false, false, false);
    DisposeObjectInfo(info);
    return kErrMemory;
  }
  *copy = chain;
  return kNoErr;
}

int Begin(CgmReaderRecord* rec, int, int) { return BeginProtectionRegion(rec); }
int End(CgmReaderRecord* rec, int, int) { return EndProtectionRegion(rec); }

int Indicator(CgmReaderRecord* rec, int, int) {
  int32_t index = 0, indicator = 0;
  int status = CgmParamInt(rec->params, 0, &index);
  if (status == kNoErr) status = CgmParamInt(rec->params, 1, &indicator);
  if (status != kNoErr) return status;
  if (indicator < 1 || indicator > 3) indicator = kProtectionOff;
  return SetProtectionRegionIndicator(rec, indicator, index);
}

// Regions close before the picture's own END work (placement, background),
// so that their content is placed with the rest of the picture.
int EndPicture(CgmReaderRecord* rec, int cls, int id) {
  int status = rec->protection ? CloseAllProtectionRegions(rec) : kNoErr;
  int endStatus = gEndPicture ? gEndPicture(rec, cls, id) : kNoErr;
  return status != kNoErr ? status : endStatus;
}

}  // namespace

GrObjectHandle FindProtectionRegion(GrObjectHandle chain, int32_t index) {
  for (GrObjectHandle o = chain; o; o = OBJ_Header(o)->next)
    if (RegionIndex(o) == index) return o;
  return nullptr;
}

int BeginProtectionRegion(CgmReaderRecord* rec) {
  if (IsInCgmFigure(rec)) return kNoErr;
  int32_t index = 0;
  int status = CgmParamInt(rec->params, 0, &index);
  if (status != kNoErr) return status;
  CgmProtectionState* s = CgmProtection(rec);
  if (!s) return kErrMemory;
  if (rec->collected) DeleteObjectList(&rec->collected, false, false, false);
  rec->savedState = rec->state;
  rec->state = kCgmStateProtection;
  s->definingIndex = index;
  ResetCgmFigureState(rec);
  MarkCgmFigureFloor(rec);
  return kNoErr;
}

int EndProtectionRegion(CgmReaderRecord* rec) {
  if (rec->state != kCgmStateProtection || !rec->protection) return kNoErr;
  CgmProtectionState* s = rec->protection.get();
  CloseCgmStructuresInFigure(rec);
  int status = FlushCgmFigurePath(rec);
  GrObjectHandle chain = TakeDefinition(rec);
  const int32_t index = s->definingIndex;
  s->definingIndex = 0;
  rec->state = rec->savedState;
  if (status == kNoErr && chain) status = JoinDefinition(rec, &chain);
  if (status != kNoErr || !chain) {
    if (chain) DeleteObjectList(&chain, false, false, false);
    return status;
  }
  Handle info = nullptr;
  status = NewApsObjectInfo(chain, &info);
  if (status == kNoErr) status = SetObjectInfoName(info, RegionName(index).c_str());
  if (status != kNoErr) {
    DeleteObject(&chain, nullptr, false);
    return status;
  }
  RecomputeObjectBounds(chain);
  AppendObjects(&s->defined, chain, nullptr, true);
  return kNoErr;
}

int SetProtectionRegionIndicator(CgmReaderRecord* rec, int32_t indicator, int32_t index) {
  CgmProtectionState* s = rec->protection.get();
  if (!s) return kNoErr;  // nothing defined, nothing active
  int at = FindActive(s, index);
  if (at >= 0) {
    int status = CloseProtectionRegion(rec, s->active[static_cast<size_t>(at)].region);
    if (status != kNoErr || indicator == kProtectionOff) return status;
  }
  if (indicator == kProtectionOff) return kNoErr;
  GrObjectHandle region = FindProtectionRegion(s->defined, index);
  if (!region) return kNoErr;
  GrObjectHandle copy = nullptr;
  int status = EmptyCopy(region, &copy);
  if (status != kNoErr || !copy) return status != kNoErr ? status : kErrMemory;
  GiveClosedPen(rec, copy);
  if (indicator == kProtectionShield) {
    CgmClosedStyle style;
    GetCgmClosedStyle(rec, &style);
    if (style.interiorStyle >= 1 && style.interiorStyle <= 3) {
      // The shielded area shows the interior.
      GrObjectHandle filled = nullptr;
      status = DuplicateObject(copy, &filled);
      if (status == kNoErr && filled) {
        // A plain filled shape: the region's name stays with the region.
        if (Handle info = OBJ_Info(filled)) {
          DisposeObjectInfo(info);
          OBJ_SetInfo(filled, nullptr);
        }
        status = ApplyCgmInteriorStyle(rec, filled, style);
        if (status == kNoErr) {
          RecomputeObjectBounds(filled);
          status = InsertCgmObject(filled, rec);
        } else {
          DeleteObject(&filled, nullptr, false);
        }
      } else if (status == kNoErr) {
        status = kErrMemory;
      }
      if (status != kNoErr) {
        DeleteObject(&copy, nullptr, false);
        return status;
      }
    }
    status = ShieldPath(rec, &copy);
    if (status != kNoErr) return status;
  }
  RecomputeObjectBounds(copy);
  return Activate(rec, copy);
}

int CloseProtectionRegion(CgmReaderRecord* rec, GrObjectHandle region) {
  CgmProtectionState* s = rec->protection.get();
  if (!s) return kNoErr;
  int at = -1;
  for (size_t i = 0; i < s->active.size(); i++)
    if (s->active[i].region == region) at = static_cast<int>(i);
  if (at < 0) return kNoErr;
  // The regions above stay on, with empty content, above the closed ones.
  std::vector<CgmActiveRegion> reopened;
  for (size_t i = static_cast<size_t>(at) + 1; i < s->active.size(); i++) {
    GrObjectHandle copy = nullptr;
    int status = EmptyCopy(s->active[i].region, &copy);
    if (status != kNoErr || !copy) {
      for (CgmActiveRegion& r : reopened) DeleteObject(&r.region, nullptr, false);
      return status != kNoErr ? status : kErrMemory;
    }
    reopened.push_back({copy, s->active[i].apsDepth, s->active[i].segmentDepth});
  }
  int status = kNoErr;
  while (static_cast<int>(s->active.size()) > at) {
    int st = CloseTop(rec);
    if (status == kNoErr) status = st;
  }
  for (CgmActiveRegion& r : reopened) s->active.push_back(r);
  return status;
}

int CloseAllProtectionRegions(CgmReaderRecord* rec) {
  CgmProtectionState* s = rec->protection.get();
  if (!s) return kNoErr;
  if (rec->state == kCgmStateProtection) {
    // A definition the picture never ended draws nothing. It goes first:
    // the regions closed below must not land in its chain.
    if (rec->collected) DeleteObjectList(&rec->collected, false, false, false);
    ResetCgmFigureState(rec);
    rec->state = rec->savedState;
    s->definingIndex = 0;
  }
  int status = kNoErr;
  while (!s->active.empty()) {
    int st = CloseTop(rec);
    if (status == kNoErr) status = st;
  }
  return status;
}

bool CgmProtectionCollectObject(CgmReaderRecord* rec, GrObjectHandle obj) {
  CgmProtectionState* s = rec->protection.get();
  if (!s || s->active.empty()) return false;
  const CgmActiveRegion& top = s->active.back();
  if (rec->segments.size() > top.segmentDepth) return false;
  if (rec->aps && rec->aps->stack.size() > top.apsDepth) {
    for (size_t i = top.apsDepth; i < rec->aps->stack.size(); i++)
      if (ApsKindCollects(rec->aps->stack[i].kind)) return false;
  }
  [[maybe_unused]] const int st = AddChildren(top.region, obj, true);  // reserved by Activate
  QOR_ASSERT(st == kNoErr);
  return true;
}

void CgmInstallProtectionHandlers() {
  gEndPicture = CgmRegisteredHandler(0, 5);
  CgmRegister(0, 5, EndPicture);
  CgmRegister(0, 13, Begin);
  CgmRegister(0, 14, End);
  CgmRegister(3, 17, Indicator);
}
