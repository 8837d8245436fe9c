// cgmapslayer.cpp: layer structures (WebCGM "layer", our QorL and QRDLAYER)
// and named view contexts (QorVP and QRDV) into document layers and view
// ports, and the import's layer lookup.
#include <algorithm>
#include <cstring>

#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgmapsseam.h"
#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgmnamematch.h"
#include "engine/cgm/cgmpicture.h"
#include "engine/document/model/document.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// LayerStateBits
constexpr int32_t kLayerStateFirstFlag = 0x1;
constexpr int32_t kLayerStateMakeActive = 0x2;
constexpr int32_t kLayerStateVisible = 0x4;
constexpr int32_t kLayerStateLocked = 0x8;
constexpr int32_t kLayerStatePrintable = 0x10;
constexpr int32_t kLayerStateExportable = 0x20;
// 0x4 | 0x10 | 0x20 = 0x34, the state of a layer whose structure has no "info" attribute: it
// shows, prints and exports.
constexpr int32_t kLayerStateDefault = kLayerStateVisible | kLayerStatePrintable | kLayerStateExportable;

struct LayerSpec {
  std::u16string name;
  std::u16string description;
  uint16_t colour[3] = {0, 0, 0};
  int32_t state = kLayerStateDefault;
};

// Attribute names of these structures are searched with case.
bool Contains(const ApsAttribute& a, std::u16string_view word) {
  return a.name.find(word) != std::u16string::npos;
}

bool OneString(const SdrRecord& v, std::u16string* out) {
  return MatchAttributeShape(v, 1, kSdrSF, 1) && SdrGetString(v.members[0], out);
}

// The caller must have matched one IF32×4 member. The first three values are the colour, and the
// fourth replaces the default state as a whole. A component stored as 0x00FFFF00 becomes 0xFFFF.
void ReadLayerInfo(const SdrRecord& v, LayerSpec* spec) {
  int32_t info[4] = {};
  SdrGetInt32s(v.members[0], 4, info);
  // Colour components are 16-bit values shifted up by 8 bits.
  for (int k = 0; k < 3; k++) spec->colour[k] = static_cast<uint16_t>(static_cast<uint32_t>(info[k]) >> 8);
  spec->state = info[3];
}

std::u16string_view LayerName(GrObjectHandle layer) {
  const auto* l = OBJ_Rec<GrLayerObject>(layer);
  // A name that fills the array has no zero, so the search stops at the array's end. The view
  // points into the layer record and lives no longer than that.
  const char16_t* end = std::find(l->name, l->name + kLayerNameChars, u'\0');
  return std::u16string_view(l->name, static_cast<size_t>(end - l->name));
}

}  // namespace

// ---- the import's layers --------------------------------------------------------------

namespace {

// Applies a layer read from a structure: remembers its name, starts the
// line, edge and marker attributes afresh (their pens were made for the
// previous layer), finds or makes the layer and sets its look and state.
int ActivateApsLayer(CgmReaderRecord* rec, const LayerSpec& spec) {
  CgmApsState* s = CgmAps(rec);
  if (!s) return kErrMemory;
  // Recorded before the window test, so an import without a window still has the name in its
  // history. Repeated names are appended again.
  s->layerHistory.emplace_back(spec.name, 2);
  for (int kind = 1; kind <= 3; kind++) {
    SetCgmAttributeType(rec, kind, 1);
    ResetCgmPenCache(kind, rec);
  }
  if (!rec->window) return kNoErr;
  GrObjectHandle layer = GetImportLayer(rec, spec.name);
  if (!layer) return kErrBadFile;
  auto* l = OBJ_Rec<GrLayerObject>(layer);
  // Activated when the metafile ends, after the pictures' own layers.
  if (spec.state & kLayerStateMakeActive) rec->layerToActivate.assign(LayerName(layer));
  // Look and state are overwritten even on a layer that already existed, so the last structure
  // naming a layer decides.
  std::memcpy(l->color, spec.colour, sizeof(l->color));
  l->reserved = (spec.state & kLayerStateFirstFlag) ? 1 : 0;
  l->visible = (spec.state & kLayerStateVisible) ? 1 : 0;
  l->locked = (spec.state & kLayerStateLocked) ? 1 : 0;
  l->printable = (spec.state & kLayerStatePrintable) ? 1 : 0;
  l->exportable = (spec.state & kLayerStateExportable) ? 1 : 0;
  return kNoErr;
}

}  // namespace

// Runs at BEGIN BODY, when the attributes are complete and the graphics are still to come. An
// unknown attribute or a wrong shape returns 0 before ActivateApsLayer runs, which leaves the
// import's layers as they were.
int BeginLayerApsBody(CgmReaderRecord* rec) {
  const ApsEntry& e = *TopApsEntry(rec);
  if (e.attributes.empty() || e.attributes.size() > 3) return kNoErr;
  LayerSpec spec;
  for (const ApsAttribute& a : e.attributes) {
    std::u16string text;
    if (Contains(a, u"layername")) {
      if (!OneString(a.value, &text)) return kNoErr;
      spec.name = text;
    } else if (Contains(a, u"layerdesc")) {
      if (!OneString(a.value, &text)) return kNoErr;
      spec.description = text.substr(0, 255);
    } else if (Contains(a, u"name")) {
      if (!OneString(a.value, &text)) return kNoErr;
      spec.name = text;
    } else if (Contains(a, u"info")) {
      if (!MatchAttributeShape(a.value, 1, kSdrIF32, 4)) return kNoErr;
      ReadLayerInfo(a.value, &spec);
    } else if (Contains(a, u"behavior")) {
      if (!MatchAttributeShape(a.value, 1, kSdrI, 1)) return kNoErr;
    } else {
      return kNoErr;  // not a layer structure
    }
  }
  // Cut to what the layer record holds with its terminating zero. This comes before the activation
  // so that the lookup below searches for the same name.
  spec.name = spec.name.substr(0, kLayerNameChars - 1);
  int status = ActivateApsLayer(rec, spec);
  if (status != kNoErr || !rec->window) return status;
  GrObjectHandle layer = FindCgmImportLayer(rec, spec.name);
  // Second source when the import's own lookup finds nothing. If this fails too, the layer goes
  // without object information, which is not an error.
  if (!layer) layer = IsStandardLayerName(OBJ_DocState(CgmApsDocument(rec))->drawing, spec.name);
  if (!layer) return kNoErr;
  Handle info = nullptr;
  // Any information the layer already had is freed here, so a layer named by two structures keeps
  // the id and description of the later one.
  status = NewApsObjectInfo(layer, &info);
  if (status == kNoErr) status = SetObjectInfoId(info, e.id.c_str());
  if (status == kNoErr && !spec.name.empty()) status = SetObjectInfoName(info, spec.name.c_str());
  if (status == kNoErr) status = SetObjectInfoType(u"layer", info);
  if (status == kNoErr && !spec.description.empty()) {
    ObjectInfoAttribute attr{};
    std::memcpy(attr.name, u"layerdesc", sizeof(u"layerdesc"));
    attr.type = INFOATTR_STRING;
    // The size is in bytes and includes the terminating zero: a description of 4 characters takes
    // (4 + 1) * 2 = 10.
    status = SL_NewHandleFromBytes(static_cast<int32_t>((spec.description.size() + 1) * 2), &attr.value.h,
                                   spec.description.c_str());
    if (status == kNoErr) {
      status = AddObjectInfoAttribute(info, &attr);
      // A successful add hands the string handle to the information; after a failed one it is
      // still ours to free.
      if (status != kNoErr) SL_DisposeHandle(attr.value.h);
    }
  }
  return status;
}

// Here the structure's identifier is the layer name. Exactly one attribute is accepted, an "info"
// of four IF32 values; anything else is ignored with status 0. No object information is attached.
int BeginOldLayerApsBody(CgmReaderRecord* rec) {
  const ApsEntry& e = *TopApsEntry(rec);
  if (e.attributes.size() != 1 || !Contains(e.attributes[0], u"info") ||
      !MatchAttributeShape(e.attributes[0].value, 1, kSdrIF32, 4))
    return kNoErr;
  LayerSpec spec;
  spec.name = e.id.substr(0, kLayerNameChars - 1);
  ReadLayerInfo(e.attributes[0].value, &spec);
  return ActivateApsLayer(rec, spec);
}

// ---- view contexts ------------------------------------------------------------------------

namespace {

bool LayerPair(const SdrMember& name, const SdrMember& state, ViewContextLayer* out) {
  std::u16string text;
  int32_t bits = 0;
  if (!SdrGetString(name, &text) || !SdrGetInt32s(state, 1, &bits)) return false;
  out->name = text;
  out->state = bits;
  return true;
}

// Current form: "name", "viewcontext" (VDC×4) and perhaps "qorlayer" with
// pairs of (SF×1 layer name, IF32×1 state).
bool ReadCurrentViewContext(CgmReaderRecord* rec, const ApsEntry& e, ViewContextRecord* out) {
  const auto& at = e.attributes;
  if (at.size() < 2 || at.size() > 3) return false;
  std::u16string name;
  if (!Contains(at[0], u"name") || !MatchAttributeShape(at[0].value, 1, kSdrSF, 1) ||
      !SdrGetString(at[0].value.members[0], &name))
    return false;
  if (!Contains(at[1], u"viewcontext") || !MatchAttributeShape(at[1].value, 1, kSdrVDC, 4)) return false;
  if (at.size() == 3 && !Contains(at[2], u"qorlayer")) return false;
  out->keyName = name;
  out->rect = ApsViewRect(rec, at[1].value.members[0], true);
  if (at.size() == 3) {
    const auto& m = at[2].value.members;
    // An odd last member is dropped: with 5 members the pairs are (0, 1) and (2, 3).
    for (size_t k = 0; k + 1 < m.size(); k += 2) {
      ViewContextLayer layer;
      if (!LayerPair(m[k], m[k + 1], &layer)) return false;
      out->layers.push_back(std::move(layer));
    }
  }
  return true;
}

// Older form: "name", any number of "layer" pairs, and a last "viewcontext"
// of five VDC values (the one a RECTANGLE in the body adds).
bool ReadOlderViewContext(CgmReaderRecord* rec, const ApsEntry& e, ViewContextRecord* out) {
  const auto& at = e.attributes;
  if (at.size() < 2) return false;
  std::u16string name;
  if (!Contains(at[0], u"name") || !MatchAttributeShape(at[0].value, 1, kSdrSF, 1) ||
      !SdrGetString(at[0].value.members[0], &name))
    return false;
  const ApsAttribute& last = at.back();
  // The number of values tells the two forms apart: four fail here, five fail in
  // ReadCurrentViewContext.
  if (!Contains(last, u"viewcontext") || !MatchAttributeShape(last.value, 1, kSdrVDC, 5)) return false;
  // Index 0 is the name and the last index the view context, so 4 attributes give layers at 1 and
  // 2, and 2 attributes give none.
  for (size_t k = 1; k + 1 < at.size(); k++) {
    ViewContextLayer layer;
    if (!Contains(at[k], u"layer") || at[k].value.members.size() != 2 ||
        !LayerPair(at[k].value.members[0], at[k].value.members[1], &layer))
      return false;
    out->layers.push_back(std::move(layer));
  }
  out->keyName = name;
  out->rect = ApsViewRect(rec, last.value.members[0], false);
  return true;
}

}  // namespace

// Tries the current form, then the older one, and pops the entry in either case. A structure of
// neither form adds no view port and returns 0.
int EndViewContextAps(CgmReaderRecord* rec) {
  const ApsEntry& e = *TopApsEntry(rec);
  ViewContextRecord record;
  bool ok = ReadCurrentViewContext(rec, e, &record);
  if (!ok) {
    // The failed attempt may have left a name, a rectangle and some layers. Layers are appended,
    // so they would mix with those of the second reading.
    record = ViewContextRecord{};
    ok = ReadOlderViewContext(rec, e, &record);
  }
  PopApsEntry(rec, true);
  if (!ok) return kNoErr;
  return CGM_ApsSeam()->addViewPort(rec, record);
}

// A "viewport" attribute of six members must come first, then one "layer" pair per attribute. An
// attribute that breaks this pattern drops the whole structure with status 0.
int EndViewportAps(CgmReaderRecord* rec) {
  const ApsEntry& e = *TopApsEntry(rec);
  const auto& at = e.attributes;
  bool ok = !at.empty() && Contains(at[0], u"viewport") && at[0].value.members.size() == 6 &&
            SdrMemberIs(at[0].value, 0, kSdrSF, 1);
  for (size_t k = 1; ok && k < at.size(); k++)
    ok = Contains(at[k], u"layer") && at[k].value.members.size() == 2 && SdrMemberIs(at[k].value, 0, kSdrSF, 1);
  if (!ok) {
    PopApsEntry(rec, true);
    return kNoErr;
  }
  ViewContextRecord record;
  const auto& m = at[0].value.members;
  std::u16string key;
  SdrGetString(m[0], &key);
  record.keyName = key;
  // Members 2 to 6; the first of another shape ends the reading, leaving the
  // rectangle values it would have given at 0.
  int32_t wanted = static_cast<int32_t>(at.size()) - 1;
  float r3[3] = {}, r2[2] = {};
  // Read for its shape only: if the fifth member does not give two 16-bit integers, the layer
  // count in the sixth is not used.
  int16_t unused[2];
  if (SdrMemberIs(at[0].value, 1, kSdrSF, 1) && SdrGetReals(m[2], 3, r3) && SdrGetReals(m[3], 2, r2) &&
      SdrGetInt16s(m[4], 2, unused)) {
    int32_t n = 0;
    if (SdrGetInt32s(m[5], 1, &n)) wanted = n;
  }
  record.rect = FloatBounds{r2[0], r3[0], r3[1], r2[1]};
  if (!SdrMemberIs(at[0].value, 1, kSdrSF, 1) || m[2].type != kSdrR || m[2].count != 3) record.rect = {0, 0, 0, 0};
  else if (m[3].type != kSdrR || m[3].count != 2) record.rect = {0, r3[0], r3[1], 0};
  // The file's count is limited to the attributes present: with three layer attributes, 5 gives 3
  // and -1 gives 0. The max comes before the cast because -1 as size_t would be huge.
  const size_t count = std::min(static_cast<size_t>(std::max(wanted, 0)), at.size() - 1);
  for (size_t k = 1; k <= count; k++) {
    ViewContextLayer layer;
    std::u16string name;
    SdrGetString(at[k].value.members[0], &name);
    layer.name = name;
    const SdrMember& state = at[k].value.members[1];
    // The type of the state was not checked above, so a member without integers counts as state 0.
    layer.state = state.ints.empty() ? 0 : state.ints[0];
    record.layers.push_back(std::move(layer));
  }
  PopApsEntry(rec, true);
  return CGM_ApsSeam()->addViewPort(rec, record);
}
