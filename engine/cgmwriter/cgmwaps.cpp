// cgmwaps.cpp: application structures around what the metafile draws, so
// that a reader finds object identities, names, screen tips, links, hotspot
// regions, groups and layers again (version 4 only). An object with object
// information is bracketed by a structure of its information's type and id;
// a group without information by a "QorG" structure; a layer by a "layer"
// or "grobject" structure as its profile wants it.
#include <algorithm>
#include <string>

#include "engine/cgm/cgmapswrite.h"
#include "engine/cgmwriter/cgmwriter.h"
#include "engine/cgmwriter/cgmwslots.h"
#include "engine/document/model/document.h"
#include "engine/document/dtd/object2cgm.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/document/model/objinfo.h"
#include "engine/animation/animcgm.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

CgmDriverContext* Ctx(OutputDriverRecord* d) { return CGM_Context(d); }

bool In(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

// All values go into one member: three strings give one member of three, not three members.
CgmWSdr Strings(std::initializer_list<std::u16string> values) {
  CgmWSdr r;
  CgmWSdrMember m;
  m.type = kSdrWString;
  m.strings.assign(values.begin(), values.end());
  r.members.push_back(std::move(m));
  return r;
}

CgmWSdrMember Member(int16_t type) {
  CgmWSdrMember m;
  m.type = type;
  return m;
}

std::u16string Text(const char16_t* s) { return std::u16string(s); }

GrObjectHandle Drawing(const CgmDriverContext* c) {
  DocumentRecord* doc = c->head && c->head->document ? DOC_Record(c->head->document) : nullptr;
  return doc ? doc->objects.drawing : nullptr;
}

// The destination and behaviour of a stored link, as the metafile gives them.
void LinkStrings(CgmDriverContext* c, Handle link, std::u16string* address, std::u16string* behaviour) {
  // Cleared first, so that a link that cannot be built leaves an empty address, which
  // InfoStructure takes as the sign to leave the attribute out.
  address->clear();
  behaviour->clear();
  Handle text = nullptr;
  if (BuildCgmLinkTarget(&text, link, c->settings.replaceNativeInLinks != 0, c->settings.profile) != 0 || !text)
    return;
  // The block holds two null-terminated texts, the address at its start and the behaviour at
  // kCgmLinkWindowAt. Both are copied before the handle is disposed of.
  const auto* t = static_cast<const char16_t*>(SL_HandleData(text));
  *address = t;
  *behaviour = t + kCgmLinkWindowAt;
  SL_DisposeHandle(text);
}

// The structure of an object's information (already in the profile's form).
void InfoStructure(CgmDriverContext* c, GrObjectHandle obj, Handle info, CgmWAps* aps) {
  const int16_t p = c->settings.profile;
  // One buffer serves all the reads below in turn, so each text has to be copied out before the
  // next call overwrites it.
  char16_t text[kInfoScreenTipMax + 1];
  GetObjectInfoType(text, info, kInfoTextMax);
  // A missing type has a substitute, but a missing id has none: it stays empty, and BeginObject
  // then writes no structure.
  aps->type = text[0] ? text : u"grobject";
  GetObjectInfoId(text, info, kInfoTextMax);
  aps->id = text;
  GetObjectInfoName(text, info, kInfoTextMax);
  if (p != 7 && text[0]) aps->attributes.emplace_back(u"name", Strings({Text(text)}));
  GetObjectInfoScreenTip(text, info);
  // Profile 7 gets neither name nor screen tip; profile 6 gets the name alone.
  if (p != 6 && p != 7 && text[0]) aps->attributes.emplace_back(u"screentip", Strings({Text(text)}));
  ObjectViewContext view{};
  if (!In(p, {6, 7, 8}) && GetObjectInfoViewContext(info, &view)) {
    FloatBounds r = view.rect;
    // A view of kind 1 follows the object: its current bounds replace the stored rectangle.
    if (view.kind == 1) {
      const FloatBounds3D b = OBJ_Bounds(obj);
      // FloatBounds is filled by position with y before x, while the attribute below is written
      // with x before y.
      r = FloatBounds{b.minY, b.minX, b.maxY, b.maxX};
    }
    CgmWSdrMember m = Member(kSdrWVdc);
    m.reals = {r.minX, r.minY, r.maxX, r.maxY};
    CgmWSdr v;
    v.members.push_back(std::move(m));
    aps->attributes.emplace_back(u"viewcontext", std::move(v));
  }
  const ObjectInfoHeader* h = INFO_Header(info);
  if (h->region && (h->hotspotFlags & 1)) {
    CgmWSdr v;
    int32_t kind = 0, count = 0;
    const FloatPoint* points = nullptr;
    // Shapes are numbered from 0 until the call reports no more. Each adds two members, its kind
    // and then its points as a flat x, y list: a shape of 3 points gives one index and 6 reals.
    for (int32_t n = 0; GetRegionShape(h->region, n, &kind, &count, &points); ++n) {
      CgmWSdrMember k = Member(kSdrWIndex);
      k.ints = {kind};
      CgmWSdrMember m = Member(kSdrWVdc);
      for (int32_t i = 0; i < count; ++i) {
        m.reals.push_back(points[i].x);
        m.reals.push_back(points[i].y);
      }
      v.members.push_back(std::move(k));
      v.members.push_back(std::move(m));
    }
    // A region that yields no shapes gives no attribute.
    if (!v.members.empty()) aps->attributes.emplace_back(u"region", std::move(v));
  } else if ((h->hotspotFlags & 1) && p != 8 && !HasNonEmptyLink(info) && DtdAllowsLinkUri(p, info)) {
    // A hotspot without a link still tells viewers it is one.
    aps->attributes.emplace_back(u"linkuri", Strings({u"", u"", u""}));
  }
  for (int32_t i = 0; i < h->attributeCount; ++i) {
    const ObjectInfoAttribute& a = INFO_Attributes(info)[i];
    // Empty attributes are dropped before the switch, whose cases read the value's handle
    // directly.
    if (IsObjectInfoAttributeEmpty(&a)) continue;
    CgmWSdr v;
    switch (a.type) {
      case INFOATTR_INTEGER: {
        CgmWSdrMember m = Member(kSdrWInt32);
        m.ints = {a.value.i};
        v.members.push_back(std::move(m));
        break;
      }
      case INFOATTR_REAL: {
        CgmWSdrMember m = Member(kSdrWVdc);
        m.reals = {a.value.f};
        v.members.push_back(std::move(m));
        break;
      }
      case INFOATTR_STRING:
        v = Strings({Text(static_cast<const char16_t*>(SL_HandleData(a.value.h)))});
        break;
      case INFOATTR_DATA: {
        CgmWSdrMember m = Member(kSdrWBytes);
        const auto* b = static_cast<const uint8_t*>(SL_HandleData(a.value.h));
        // The bytes carry no length of their own; the size of the handle gives it.
        m.bytes.assign(b, b + SL_GetHandleSize(a.value.h));
        v.members.push_back(std::move(m));
        break;
      }
      case INFOATTR_LINK: {
        std::u16string address, behaviour;
        LinkStrings(c, a.value.h, &address, &behaviour);
        // This continues the attribute loop, not the switch, so a link without an address is left
        // out altogether.
        if (address.empty()) continue;
        // Three strings, the same shape as the empty linkuri given to a hotspot without a link.
        v = Strings({address, behaviour, u""});
        break;
      }
      case INFOATTR_VIEWPORT: {
        const auto* vp = static_cast<const InfoViewPort*>(SL_HandleData(a.value.h));
        v = Strings({Text(vp->view), Text(vp->target)});
        break;
      }
      default:
        continue;
    }
    aps->attributes.emplace_back(a.name, std::move(v));
  }
}

// Brackets an object that has information. endObjectWanted goes to 0 first and to 1 only after the
// header is written, so every early return, with or without an error, leaves it at 0.
int BeginObject(OutputDriverRecord* d, GrObjectHandle obj) {
  CgmDriverContext* c = Ctx(d);
  d->endObjectWanted = 0;
  Handle info = OBJ_Info(obj);
  const int16_t p = c->settings.profile;
  if (c->settings.version < 4 || !info || OBJ_Type(obj) == GROBJ_3DGROUP) return kNoErr;
  if (In(p, {6, 7, 8}) && (INFO_Header(info)->hotspotFlags & 0x10000000)) return kNoErr;
  // For these profiles the setting replaces the profile number by 99 in the conversion alone;
  // InfoStructure still decides by the real profile.
  const bool aecma = In(p, {3, 4, 5, 16, 19}) && c->settings.useAecmaS1000D;
  Handle converted = nullptr;
  if (int s = ObjectInfoToCgm(obj, info, &converted, aecma ? 99 : p, c->settings.replaceNativeInLinks != 0)) return s;
  // No error and no result means that this object has nothing to write.
  if (!converted) return kNoErr;
  CgmWAps aps;
  InfoStructure(c, obj, converted, &aps);
  // Released as soon as the structure is filled, ahead of the returns below, so none of them has
  // to dispose of it.
  DisposeObjectInfo(converted);
  c->lastDescribedObject = OBJ_Header(obj)->id;
  // Tested here because CGM_WriteApsHeader reports success for an empty id or type without writing
  // anything, and the depth would then be raised for a structure that was not begun.
  if (aps.id.empty() || aps.type.empty()) return kNoErr;
  if (int s = CGM_WriteApsHeader(c, aps)) return s;
  ++c->depth;
  d->endObjectWanted = 1;
  // Comes after the depth is raised because the sequence structure is nested inside the object's
  // own body.
  return WriteSequenceAps(obj, c);
}

int EndObject(OutputDriverRecord* d, GrObjectHandle) { return CGM_EndAps(Ctx(d)); }

// The context pointer must be the CgmDriverContext that CGM_StructureEmitter stored, since it is
// cast back without a check.
int BeginEntryStructure(void* context, const ApsEntry& entry) {
  auto* c = static_cast<CgmDriverContext*>(context);
  if (int s = CGM_WriteApsHeader(c, CGM_ApsFromEntry(entry))) return s;
  ++c->depth;
  return kNoErr;
}
int EndEntryStructure(void* context) { return CGM_EndAps(static_cast<CgmDriverContext*>(context)); }

// Opens a structure for the current object's group and records on a stack whether it did. A group
// that gets no structure is pushed too, as false, so that EndGroup pops the entry of its own group
// when groups are nested.
int BeginGroup(OutputDriverRecord* d) {
  CgmDriverContext* c = Ctx(d);
  GrObjectHandle obj = d->currentObject;
  bool written = false;
  if (c->settings.version >= 4 && !CGM_ApsSwitchedOff(c->settings) && obj) {
    const int type = OBJ_Type(obj);
    CgmWAps aps;
    aps.type = u"grobject";
    // Threads and half threads get a structure whether or not they have information; other objects
    // get one only without it.
    if (type == GROBJ_THREAD || type == GROBJ_HALFTHREAD) {
      aps.id = CGM_MakeUniqueApsId(c, u"QorT", &c->apsTextCounter);
    } else if (!OBJ_Info(obj)) {
      if (In(c->settings.profile, {18, 21})) aps.type = u"grnode";
      aps.id = CGM_MakeUniqueApsId(c, u"QorG", &c->apsObjectCounter);
    }
    // The id is still empty when neither case above applied, and then no structure is written.
    if (!aps.id.empty()) {
      if (int s = CGM_WriteApsHeader(c, aps)) return s;
      ++c->depth;
      written = true;
    }
  }
  c->groupStructures.push_back(written);
  return kNoErr;
}

int EndGroup(OutputDriverRecord* d) {
  CgmDriverContext* c = Ctx(d);
  // An end without a matching begin is ignored.
  if (c->groupStructures.empty()) return kNoErr;
  const bool written = c->groupStructures.back();
  c->groupStructures.pop_back();
  return written ? CGM_EndAps(c) : kNoErr;
}

// An object that clips its children and carries no information of its own
// still brackets its outline and children, so that a reader keeps them
// together.
bool ClipGroupWanted(const CgmDriverContext* c, GrObjectHandle obj) {
  return c->settings.version >= 4 && !CGM_ApsSwitchedOff(c->settings) && OBJ_Header(obj)->subObjects &&
         OBJ_FirstChild(obj) && !OBJ_Info(obj);
}

int BeginClipGroup(OutputDriverRecord* d, GrObjectHandle obj) {
  CgmDriverContext* c = Ctx(d);
  const bool wanted = ClipGroupWanted(c, obj);
  // Pushed before any return, so the matching end finds its entry even when no structure is wanted
  // or the header fails. EndClipGroup goes by this entry and does not examine the object again.
  c->clipGroupStructures.push_back(wanted);
  if (!wanted) return kNoErr;
  CgmWAps aps;
  aps.type = In(c->settings.profile, {18, 21}) ? u"grnode" : u"grobject";
  // Shares its counter with BeginGroup, so the QorG numbers run on across both kinds of group.
  aps.id = CGM_MakeUniqueApsId(c, u"QorG", &c->apsObjectCounter);
  if (int s = CGM_WriteApsHeader(c, aps)) return s;
  ++c->depth;
  return kNoErr;
}

int EndClipGroup(OutputDriverRecord* d, GrObjectHandle) {
  CgmDriverContext* c = Ctx(d);
  if (c->clipGroupStructures.empty()) return kNoErr;
  const bool written = c->clipGroupStructures.back();
  c->clipGroupStructures.pop_back();
  return written ? CGM_EndAps(c) : kNoErr;
}

}  // namespace

// Writes the start of a structure in the order the CGM standard sets: BEGIN APPLICATION STRUCTURE
// (0, 21), an APPLICATION STRUCTURE ATTRIBUTE (9, 1) per named attribute, then BEGIN APPLICATION
// STRUCTURE BODY (0, 22). The structure stays open: a caller raises the depth for the body and
// later calls CGM_EndAps.
int CGM_WriteApsHeader(CgmDriverContext* c, const CgmWAps& aps) {
  if (aps.id.empty() || aps.type.empty()) return kNoErr;
  c->params.Clear();
  c->params.strings = {aps.id, aps.type};
  c->params.ints = {0};
  if (int s = CGM_EmitElement(0, 21, c)) return s;
  // Raised for the attributes only. It is lowered again before the body element and when an
  // attribute fails, so the caller gets the depth back as it was.
  ++c->depth;
  for (const auto& [name, value] : aps.attributes) {
    if (name.empty()) continue;
    c->params.Clear();
    c->params.text = name;
    c->params.sdr = value;
    if (int s = CGM_EmitElement(9, 1, c)) {
      --c->depth;
      return s;
    }
  }
  --c->depth;
  c->params.Clear();
  return CGM_EmitElement(0, 22, c);
}

// Copies a record read elsewhere into the writer's form, member by member and in order. Real and
// VDC members keep their reals, string members are fetched one at a time up to their count, and
// other types are carried by their integers.
CgmWSdr CGM_SdrFromRecord(const SdrRecord& record) {
  CgmWSdr out;
  for (const SdrMember& m : record.members) {
    CgmWSdrMember w = Member(m.type);
    switch (m.type) {
      case kSdrR:
      case kSdrVDC: w.reals.assign(m.reals.begin(), m.reals.end()); break;
      case kSdrSF:
        for (int32_t i = 0; i < m.count; ++i) w.strings.emplace_back(SdrStringAt(m, i));
        break;
      default: w.ints = m.ints; break;
    }
    out.members.push_back(std::move(w));
  }
  return out;
}

CgmWAps CGM_ApsFromEntry(const ApsEntry& entry) {
  CgmWAps aps;
  aps.id = entry.id;
  aps.type = entry.type;
  for (const ApsAttribute& a : entry.attributes) aps.attributes.emplace_back(a.name, CGM_SdrFromRecord(a.value));
  return aps;
}

// The emitter keeps the pointer to the context, so it must not be used after the context is gone.
CgmApsEmitter CGM_StructureEmitter(CgmDriverContext* c) {
  CgmApsEmitter e;
  e.context = c;
  e.beginStructure = BeginEntryStructure;
  e.endStructure = EndEntryStructure;
  return e;
}

// Writes an object's animation sequences, for profile 1 alone. The status is carried through the
// steps, so a failed build or begin skips the ones after it and is returned.
int WriteSequenceAps(GrObjectHandle obj, CgmDriverContext* c) {
  if (c->settings.profile != 1) return kNoErr;
  ApsEntry entry;
  bool wanted = false;
  int s = AnimBuildSequencesAps(obj, &entry, &wanted);
  // The structure holds no drawing: its body ends at once.
  if (s == kNoErr && wanted) s = BeginEntryStructure(c, entry);
  if (s == kNoErr && wanted) s = CGM_EndAps(c);
  return s;
}

int CGM_EndAps(CgmDriverContext* c) {
  // Lowered before the end element, which is thereby written at the depth its begin element had.
  // This undoes the step the caller took after the header.
  --c->depth;
  c->params.Clear();
  return CGM_EmitElement(0, 23, c);
}

// Counts on until the id is free. With the prefix QorG and the counter at 4 it tries QorG5; if
// that is taken it returns QorG6 and leaves the counter at 6, so the next call starts with QorG7.
// The counter belongs to the caller and must outlast the ids that are to differ.
std::u16string CGM_MakeUniqueApsId(CgmDriverContext* c, const char16_t* prefix, int32_t* counter) {
  ++*counter;
  GrObjectHandle drawing = Drawing(c);
  for (;;) {
    std::u16string id = prefix;
    for (char ch : std::to_string(*counter)) id.push_back(static_cast<char16_t>(ch));
    const bool taken = c->head ? OUT_InfoIdInUse(c->head, id.c_str())
                               : drawing && FindNextObjectByInfoId(drawing, id.c_str(), nullptr);
    if (!taken) return id;
    ++*counter;
  }
}

int CGM_BeginLayerStructure(CgmDriverContext* c, GrObjectHandle layer) {
  if (c->settings.version < 4 || CGM_ApsSwitchedOff(c->settings) || !layer) return kNoErr;
  const GrLayerObject* l = OBJ_Rec<GrLayerObject>(layer);
  const int16_t p = c->settings.profile;
  // The search is bounded by the field's width, so a name that fills the whole field without a
  // terminator is still read correctly.
  const std::u16string name(l->name, std::find(l->name, l->name + kLayerNameChars, u'\0'));
  CgmWAps aps;
  aps.type = u"grobject";
  Handle info = OBJ_Info(layer);
  if (In(p, {2, 16, 18, 19, 21})) {
    aps.type = u"layer";
    char16_t id[kInfoTextMax + 1] = {};
    if (info) GetObjectInfoId(id, info, kInfoTextMax);
    if (id[0]) {
      // Counted even though the layer brings its own id, so generated numbers keep step with the
      // layers: if the first has an id, the second starts trying at QorL2.
      ++c->apsLayerCounter;
      aps.id = id;
    } else {
      aps.id = CGM_MakeUniqueApsId(c, u"QorL", &c->apsLayerCounter);
    }
    aps.attributes.emplace_back(u"layername", Strings({name}));
    // The description is taken only when it is stored as a string and has a value.
    ObjectInfoAttribute desc{};
    if (info && FindObjectInfoAttribute(info, u"layerdesc", &desc) && desc.type == INFOATTR_STRING && desc.value.h)
      aps.attributes.emplace_back(u"layerdesc",
                                  Strings({Text(static_cast<const char16_t*>(SL_HandleData(desc.value.h)))}));
  } else {
    aps.id = CGM_MakeUniqueApsId(c, u"QorL", &c->apsLayerCounter);
    aps.attributes.emplace_back(u"name", Strings({name}));
    if (In(p, {1, 7, 9, 11, 12, 13, 14, 15})) {
      CgmWSdrMember m = Member(kSdrWInt32);
      // One bit per state: a layer that is active, visible and printable and nothing else gives 2
      // + 4 + 16 = 22.
      const int32_t flags = (l->reserved ? 1 : 0) | (l->active ? 2 : 0) | (l->visible ? 4 : 0) |
                            (l->locked ? 8 : 0) | (l->printable ? 16 : 0) | (l->exportable ? 32 : 0);
      // The colour parts are moved up by 8 bits, so 255 is written as 65280; the state bits follow
      // as the fourth integer.
      m.ints = {int32_t(l->color[0]) << 8, int32_t(l->color[1]) << 8, int32_t(l->color[2]) << 8, flags};
      CgmWSdr v;
      v.members.push_back(std::move(m));
      aps.attributes.emplace_back(u"info", std::move(v));
    }
  }
  if (int s = CGM_WriteApsHeader(c, aps)) return s;
  // Set only once the header is written. The depth is not raised for a layer, which is why
  // CGM_EndLayerStructure emits the end element itself: CGM_EndAps would lower the depth.
  c->layerStructureOpen = true;
  return kNoErr;
}

int CGM_EndLayerStructure(CgmDriverContext* c) {
  if (!c->layerStructureOpen) return kNoErr;
  // Cleared before the element is written, so a second call does nothing even if this one fails.
  c->layerStructureOpen = false;
  c->params.Clear();
  return CGM_EmitElement(0, 23, c);
}

int CGM_WriteViewStructures(CgmDriverContext* c) {
  const int16_t p = c->settings.profile;
  if (c->settings.version < 4 || CGM_ApsSwitchedOff(c->settings) || p == 6 || p == 7 || !c->head) return kNoErr;
  const DocumentRecord* doc = OUT_WindowDocument(c->head);
  Handle list = doc ? doc->viewPortList : nullptr;
  const int32_t total = list ? SL_GetHandleSize(list) : 0;
  const auto* bytes = total ? static_cast<const uint8_t*>(SL_HandleData(list)) : nullptr;
  // Local to the call, so the QorVP numbers begin at 1 again each time.
  int32_t counter = 0;
  // Entries lie back to back, each sized by its size word; a damaged list
  // is written as far as it is whole.
  for (int32_t at = 0; at + kViewPortHeaderSize <= total;) {
    const auto* e = reinterpret_cast<const ViewPortHeader*>(bytes + at);
    // Worked out in 64 bits, so that a huge layer count cannot wrap round to a size that seems to
    // fit.
    const int64_t size = kViewPortHeaderSize + int64_t(kViewPortLayerSize) * e->layerCount;
    if (e->size != size || at + size > total) break;
    const auto* layers = reinterpret_cast<const ViewPortLayer*>(bytes + at + kViewPortHeaderSize);
    auto text = [](const char16_t* s) { return std::u16string(s, std::find(s, s + kViewPortNameChars, u'\0')); };
    CgmWAps aps;
    aps.type = u"grobject";
    aps.attributes.emplace_back(u"name", Strings({text(e->keyName)}));
    // Profile 8 gets a generated id and one layer attribute per layer, holding its name and flags;
    // its rectangle is drawn in the body below. Other profiles use the entry's own name as id and
    // give the rectangle as a viewcontext attribute.
    if (p == 8) {
      aps.id = CGM_MakeUniqueApsId(c, u"QorVP", &counter);
      for (uint32_t k = 0; k < e->layerCount; ++k) {
        CgmWSdr v = Strings({text(layers[k].name)});
        CgmWSdrMember state = Member(kSdrWInt32);
        state.ints = {static_cast<int32_t>(layers[k].flags)};
        v.members.push_back(std::move(state));
        aps.attributes.emplace_back(u"layer", std::move(v));
      }
    } else {
      aps.id = text(e->name);
      CgmWSdrMember m = Member(kSdrWVdc);
      m.reals = {e->rect.minX, e->rect.minY, e->rect.maxX, e->rect.maxY};
      CgmWSdr v;
      v.members.push_back(std::move(m));
      aps.attributes.emplace_back(u"viewcontext", std::move(v));
      // Of profiles 1 to 21 this leaves 1, 9 and 11 to 15. They get a single attribute in which
      // names and flags alternate, so two layers give four members.
      if (e->layerCount && !In(p, {2, 3, 4, 5, 10, 16, 17, 18, 19, 20, 21})) {
        CgmWSdr states;
        for (uint32_t k = 0; k < e->layerCount; ++k) {
          CgmWSdrMember name = Member(kSdrWString);
          name.strings = {text(layers[k].name)};
          CgmWSdrMember state = Member(kSdrWInt32);
          state.ints = {static_cast<int32_t>(layers[k].flags)};
          states.members.push_back(std::move(name));
          states.members.push_back(std::move(state));
        }
        aps.attributes.emplace_back(u"qorlayer", std::move(states));
      }
    }
    if (int s = CGM_WriteApsHeader(c, aps)) return s;
    ++c->depth;
    if (p == 8) {
      c->params.Clear();
      // Two opposite corners in VDC, the parameters of the RECTANGLE element (4, 11).
      c->params.points = {CGM_ToVdc(c, e->rect.minX, e->rect.minY), CGM_ToVdc(c, e->rect.maxX, e->rect.maxY)};
      if (int s = CGM_EmitElement(4, 11, c)) return s;
    }
    if (int s = CGM_EndAps(c)) return s;
    // The cast loses nothing: the check above has shown that the entry ends within the list, whose
    // size is itself 32 bits.
    at += static_cast<int32_t>(size);
  }
  return kNoErr;
}

// The slots belong together in pairs: each end function relies on the flag, stack entry or depth
// left by its begin function, so a pair has to be replaced as a whole.
void CGM_InstallStructureSlots(OutputWriterSlots* s) {
  s->beginObject = BeginObject;
  s->endObject = EndObject;
  s->beginGroup = BeginGroup;
  s->endGroup = EndGroup;
  s->objectPrologue = BeginClipGroup;
  s->objectEpilogue = EndClipGroup;
}
