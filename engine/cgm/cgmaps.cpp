// cgmaps.cpp: the stack of open application structures, their
// classification and the four element handlers.
#include "engine/cgm/cgmaps.h"

#include <algorithm>
#include <new>

#include "engine/cgm/cgmapsprefs.h"
#include "engine/cgm/cgmapsseam.h"
#include "engine/cgm/cgmapstables.h"
#include "engine/cgm/cgmcallout.h"
#include "engine/cgm/cgmfigure.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmprotect.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/objinfo.h"

CgmApsState::~CgmApsState() {
  for (ApsEntry& e : stack) {
    if (e.objects) DeleteObjectList(&e.objects, false, false, false);
    CGM_DisposeSequences(e.sequences);
  }
}

CgmApsState* CgmAps(CgmReaderRecord* rec) {
  if (!rec->aps) {
    CgmApsState* state = new (std::nothrow) CgmApsState();
    if (!state) return nullptr;
    rec->aps.reset(state);
  }
  return rec->aps.get();
}

// ---- text --------------------------------------------------------------------------

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

size_t FindNoCase(std::u16string_view text, std::u16string_view word) {
  if (word.size() > text.size()) return std::u16string_view::npos;
  for (size_t i = 0; i + word.size() <= text.size(); i++)
    if (EqualNoCase(text.substr(i, word.size()), word)) return i;
  return std::u16string_view::npos;
}

}  // namespace

bool ApsNameIs(std::u16string_view name, std::u16string_view word) { return EqualNoCase(name, word); }

bool ApsNameHas(std::u16string_view name, std::u16string_view word) {
  return FindNoCase(name, word) != std::u16string_view::npos;
}

// ---- classification ----------------------------------------------------------------

namespace {

struct ClassRule {
  const char16_t* type;    // null: any type
  const char16_t* prefix;  // null: any identifier
  int32_t kind;
};

// Tried in order; the first that holds gives the kind. Types compare exactly;
// identifiers begin with the prefix, with case (the first rule aside).
constexpr ClassRule kRules[] = {
    {u"grnode", u"QorG", kApsGrObject},
    {u"grobject", u"QorG", kApsGrObject},
    {u"grobject", u"QorO", kApsOldObject},
    {u"grobject", u"QorStructure", kApsPreferences},
    {u"grobject", u"QorL", kApsLayer},
    {u"layer", nullptr, kApsLayer},
    {u"grobject", u"QorT", kApsThread},
    {u"grobject", u"QorCo", kApsCallout},
    {u"grobject", nullptr, kApsGrObject},
    {u"QRDG", u"g", kApsGrObject},
    {u"QRDOBJ", u"o", kApsOldLinkedObject},
    {u"QRDGEW", u"w", kApsThread},
    {u"QRDLAYER", nullptr, kApsOldLayer},
    {u"QRDP", u"p", kApsOldPen},
    {u"QRDS", u"s", kApsOldLineStyle},
    {u"QRDSH", u"d", kApsOldShadow},
    {u"QRDC", u"c", kApsOldColor},
    {u"QRDV", u"v", kApsOldViewport},
    {u"QRDH", u"h", kApsOldHotspot},
    {u"QRDGR", u"r", kApsOldGrid},
    {u"QRDG", u"r", kApsOldGrid},
    {u"QRDPR", u"PREFERENCES", kApsOldPrefs},
    {u"QRDVT", u"QRD_VIEWPORTTABLE", kApsOldViewportTable},
    {u"QRDHT", u"HOTSPOTTABLE", kApsOldHotspotTable},
    {u"QRDGT", u"QRD_GRIDTABLE", kApsOldGridTable},
    {u"draviksequences", u"sequences", kApsSequences},
};

}  // namespace

int32_t ResolveApsTypeCode(const ApsEntry& e) {
  if (e.id.empty() || e.type.empty()) return kApsNone;
  std::u16string_view id = e.id;
  if (e.type == u"grobject" && FindNoCase(id, u"QorVP") == 0) return kApsViewContext;
  for (const ClassRule& r : kRules) {
    if (r.type && e.type != r.type) continue;
    if (r.prefix && !id.starts_with(r.prefix)) continue;
    return r.kind;
  }
  // Every other type (WebCGM "para", "subpara", ...) is a graphical object
  // whose information keeps the type name.
  return kApsGrObject;
}

// ---- stack -------------------------------------------------------------------------

bool ApsKindCollects(int32_t kind) {
  switch (kind) {
    case kApsOldLinkedObject: case kApsGrObject: case kApsSegment: case kApsClipGroup:
    case kApsOldObject: case kApsThreadPrimitives: case kApsCallout:
      return true;
    default:
      return false;
  }
}

void InitApsEntry(ApsEntry* entry, int32_t kind) {
  *entry = ApsEntry{};
  entry->kind = kind;
}

int PushApsEntry(CgmReaderRecord* rec, ApsEntry entry) {
  if (int status = CheckCgmNesting(rec)) return status;
  CgmApsState* s = CgmAps(rec);
  if (!s) return kErrMemory;
  try {
    // The vector grows by doubling: a step of a fixed size made deep files
    // quadratic.
    s->stack.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  return kNoErr;
}

ApsEntry* TopApsEntry(CgmReaderRecord* rec) {
  if (!rec->aps || rec->aps->stack.empty()) return nullptr;
  return &rec->aps->stack.back();
}

void PopApsEntry(CgmReaderRecord* rec, bool deleteObjects) {
  ApsEntry* top = TopApsEntry(rec);
  if (!top) return;
  if (deleteObjects && top->objects) DeleteObjectList(&top->objects, false, false, false);
  CGM_DisposeSequences(top->sequences);
  rec->aps->stack.pop_back();
}

void AddApsAttribute(CgmReaderRecord* rec, ApsAttribute attribute) {
  if (ApsEntry* top = TopApsEntry(rec)) top->attributes.push_back(std::move(attribute));
}

bool IsIgnoredInThreadAps(CgmReaderRecord* rec, int cls, int id) {
  ApsEntry* top = TopApsEntry(rec);
  if (!top || top->kind != kApsThread) return false;
  if (cls == 0) return id == 8 || id == 9;  // BEGIN and END FIGURE
  if (cls != 4) return false;
  switch (id) {
    case 1: case 7: case 12: case 13: case 15: case 17: case 18: case 26:
      return true;
    default:
      return false;
  }
}

// ---- shared helpers ------------------------------------------------------------------

DocumentRecord* CgmApsDocument(CgmReaderRecord* rec) {
  return CgmDocument(rec);
}

int CompleteApsObject(CgmReaderRecord* rec, GrObjectHandle obj) {
  if (!obj) return kNoErr;
  return InsertCgmObject(obj, rec);
}

GrObjectHandle GroupApsObjects(GrObjectHandle chain, bool groupSingleWithInfo) {
  if (!chain) return nullptr;
  GrObjectHeader* h = OBJ_Header(chain);
  if (!h->next && !(groupSingleWithInfo && OBJ_Info(chain))) return chain;
  GrObjectHandle group = NewGroupObject();
  if (!group) return nullptr;
  // Completion puts the newest object first; a group draws its first child
  // on top, which is the order the file drew them in.
  AddChildren(group, chain, false);
  return group;
}

int NewApsObjectInfo(GrObjectHandle obj, Handle* info) {
  *info = nullptr;
  if (Handle old = OBJ_Info(obj)) {
    DisposeObjectInfo(old);
    OBJ_SetInfo(obj, nullptr);
  }
  int status = NewObjectInfoWithAutoId(info, OBJ_Header(obj)->id);
  if (status != kNoErr || !*info) return status != kNoErr ? status : kErrMemory;
  if (OBJ_SetInfo(obj, *info) != kNoErr) {
    DisposeObjectInfo(*info);
    *info = nullptr;
    return kErrMemory;
  }
  return kNoErr;
}

FloatBounds ApsViewRect(CgmReaderRecord* rec, const SdrMember& m, bool allowExchange) {
  float x1 = m.reals[0], y1 = m.reals[1], x2 = m.reals[2], y2 = m.reals[3];
  if (allowExchange && rec->converterVersion == 500) {
    std::swap(x1, y1);
    std::swap(x2, y2);
  }
  return FloatBounds{std::min(y1, y2), std::min(x1, x2), std::max(y1, y2), std::max(x1, x2)};
}

// The sequences structure: its list goes to the enclosing structure, whose
// object takes it; without one it is freed. Sequences read before an error
// are handed on all the same.
int EndSequencesAps(CgmReaderRecord* rec) {
  ApsEntry* top = TopApsEntry(rec);
  const CgmSequenceSeam* seam = CGM_SequenceSeam();
  Handle list = nullptr;
  int status = kNoErr;
  if (!top->attributes.empty() && seam->read)
    status = seam->read(top->attributes.data(), top->attributes.size(), &list);
  PopApsEntry(rec, true);
  if (ApsEntry* outer = TopApsEntry(rec)) {
    CGM_DisposeSequences(outer->sequences);
    outer->sequences = list;
  } else {
    CGM_DisposeSequences(list);
  }
  return status;
}

// ---- element handlers ----------------------------------------------------------------

int BeginCgmApplicationStructure(CgmReaderRecord* rec, int, int) {
  ApsEntry e;
  InitApsEntry(&e, kApsNone);
  std::u16string_view id, type;
  int status = CgmParamText(rec->params, 0, &id);
  if (status == kNoErr) status = CgmParamText(rec->params, 1, &type);
  if (status != kNoErr) return status;
  int32_t inheritance = 0;
  CgmParamInt(rec->params, 2, &inheritance);
  e.id.assign(id.substr(0, kApsTextMax));
  e.type.assign(type.substr(0, kApsTextMax));
  e.inheritance = inheritance;
  e.kind = ResolveApsTypeCode(e);
  e.segmentsBelow = rec->segments.size();
  return PushApsEntry(rec, std::move(e));
}

int CgmApsAttributeElement(CgmReaderRecord* rec, int, int) {
  std::u16string_view name;
  const CgmSdr* decoded = nullptr;
  int status = CgmParamText(rec->params, 0, &name);
  if (status == kNoErr) status = CgmParamSdr(rec->params, 1, &decoded);
  if (status != kNoErr) return status;
  if (!TopApsEntry(rec)) return kNoErr;
  ApsAttribute a;
  a.name.assign(name.substr(0, kApsTextMax));
  // A member of a type the reader does not take ends the record there; the
  // members before it stay usable and the element is logged as faulty.
  status = SdrFromDecoded(*decoded, &a.value);
  AddApsAttribute(rec, std::move(a));
  return status;
}

int BeginCgmApsBody(CgmReaderRecord* rec, int, int) {
  ApsEntry* top = TopApsEntry(rec);
  if (!top) return kNoErr;
  switch (top->kind) {
    case kApsOldLayer: return BeginOldLayerApsBody(rec);
    case kApsLayer: return BeginLayerApsBody(rec);
    case kApsThread:
      if (!HasThreadDescription(*top)) top->kind = kApsThreadPrimitives;
      return kNoErr;
    default: return kNoErr;
  }
}

int EndCgmApplicationStructure(CgmReaderRecord* rec, int, int) {
  ApsEntry* top = TopApsEntry(rec);
  if (!top) return kNoErr;
  // A structure that began before the open figure cannot end inside it.
  if (CgmApsEndCrossesFigure(rec)) return kErrCgmParamsExhausted;
  switch (top->kind) {
    case kApsGrObject: return EndGrObjectAps(rec);
    case kApsViewContext: return EndViewContextAps(rec);
    case kApsOldViewport: return EndViewportAps(rec);
    case kApsOldHotspot: return EndOldHotspotAps(rec);
    case kApsOldLinkedObject: return EndOldLinkedObjectAps(rec);
    case kApsOldObject: return EndOldObjectAps(rec);
    case kApsThread: return EndThreadAps(rec);
    case kApsThreadPrimitives: return EndThreadFromPrimitivesAps(rec);
    case kApsCallout: return EndCalloutAps(rec);
    case kApsSequences: return EndSequencesAps(rec);
    case kApsPreferences: return EndPreferenceAps(rec);
    case kApsOldPrefs: return EndOldPreferencesAps(rec);
    case kApsOldGrid: return EndOldGridAps(rec);
    case kApsOldPen: return EndOldPenAps(rec);
    case kApsOldLineStyle: return EndOldLineStyleAps(rec);
    case kApsOldShadow: return EndOldShadowAps(rec);
    case kApsOldColor: return EndOldColorAps(rec);
    case kApsOldViewportTable:
      PopApsEntry(rec, false);
      return kNoErr;
    case kApsSegment: case kApsTileArray: case kApsClipGroup:
      // Opened by other elements: an END APPLICATION STRUCTURE here is a
      // mis-nested file. Closing the other construct would throw away what it
      // holds, so the element is refused and the construct stays open for its
      // own end element.
      return kErrCgmParamsExhausted;
    default:
      PopApsEntry(rec, true);
      return kNoErr;
  }
}

void CgmInstallApsHandlers() {
  CgmRegister(0, 21, BeginCgmApplicationStructure);
  CgmRegister(0, 22, BeginCgmApsBody);
  CgmRegister(0, 23, EndCgmApplicationStructure);
  CgmRegister(9, 1, CgmApsAttributeElement);
  CgmInstallProtectionHandlers();
}
