// nativetexts.cpp: whether a document's texts need the wide form
// (nativeheader.h DocumentNeedsWideText).
#include <cstring>

#include "engine/document/model/docwaiting.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/document.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/native/nativeblock.h"
#include "engine/native/nativeheader.h"
#include "engine/native/nativeio.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Decides whether a document holds text that needs the wide form, stopping at the first find. The
// fixed-size tables come first, each walked by one generic loop with a small test for its entry
// type, then the view ports, and last the tree of drawing objects, where layer names, object info
// and text contents are looked at. Every test ends in NAT_NeedsWideText with the field's capacity
// or the text's own length. Text that cannot be fetched counts as not needing the wide form.
template <class T, class F>
bool AnyEntry(Handle table, F needs) {
  DOC_FillIfWaiting(table);  // a new document's table may wait for its first reader
  // The division drops a trailing piece smaller than one entry.
  const int32_t n = SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(T));
  for (int32_t i = 0; i < n; ++i)
    if (needs(static_cast<const T*>(SL_HandleData(table))[i])) return true;
  return false;
}

bool Name(const char16_t* text, int32_t cap = 32) { return NAT_NeedsWideText(text, cap); }

// The length comes from the handle's size at two bytes a unit, so 10 bytes are 5 units; an empty
// handle gives false without its data being touched.
bool HandleText(Handle h) {
  const int32_t units = SL_GetHandleSize(h) / 2;
  return units > 0 && NAT_NeedsWideText(static_cast<const char16_t*>(SL_HandleData(h)), units);
}

bool InfoNeedsWide(Handle info) {
  if (SL_GetHandleSize(info) < static_cast<int32_t>(sizeof(ObjectInfoHeader))) return false;
  ObjectInfoHeader h;
  std::memcpy(&h, SL_HandleData(info), sizeof(h));
  if (HandleText(h.type) || HandleText(h.id) || HandleText(h.name) || HandleText(h.screenTip) ||
      HandleText(h.numberLabel) || Name(h.prefix, kInfoPrefixChars))
    return true;
  // The stored count is held to what fits behind the header: a count of 5 with room for 3 looks at
  // 3, so the loop stays inside the handle.
  const int32_t room = (SL_GetHandleSize(info) - static_cast<int32_t>(sizeof(h))) /
                       static_cast<int32_t>(sizeof(ObjectInfoAttribute));
  for (int32_t i = 0; i < h.attributeCount && i < room; ++i) {
    ObjectInfoAttribute a;
    std::memcpy(&a, static_cast<const uint8_t*>(SL_HandleData(info)) + sizeof(h) + i * sizeof(a), sizeof(a));
    if (Name(a.name, kInfoAttrNameChars) || Name(a.prefix, kInfoPrefixChars)) return true;
    // The type is tested first because value.h is followed as a text handle for these two types
    // only.
    if ((a.type == INFOATTR_STRING || a.type == INFOATTR_LINK) && HandleText(a.value.h)) return true;
  }
  return false;
}

bool TextNeedsWide(GrObjectHandle obj) {
  Handle text = nullptr;
  int32_t length = -1;
  if (TE_GetText(OBJ_Rec<GrTextObject>(obj)->text, &text, &length) != kNoErr) return false;
  const bool wide = HandleText(text);
  // The text handle from TE_GetText is released here, once the test has read it.
  SL_DisposeHandle(text);
  return wide;
}

bool ObjectsNeedWide(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = NextInTree(o)) {
    // An object that is not live is passed over, so its texts cannot force the wide form.
    if (!OBJ_IsLive(o)) continue;
    if (OBJ_Type(o) == GROBJ_LAYER && Name(OBJ_Rec<GrLayerObject>(o)->name, kLayerNameChars)) return true;
    if (OBJ_Info(o) && InfoNeedsWide(OBJ_Info(o))) return true;
    if (OBJ_Type(o) == GROBJ_TEXT && TextNeedsWide(o)) return true;
  }
  return false;
}

bool ViewPortsNeedWide(Handle list) {
  bool wide = false;
  ForEachViewPort(list, [&](const ViewPortHeader& h, const std::vector<ViewPortLayer>& layers) {
    // The callback cannot end the walk early, so a result once true is kept by the || and the
    // remaining names are not tested.
    wide = wide || Name(h.keyName, kViewPortNameChars);
    for (const ViewPortLayer& l : layers) wide = wide || Name(l.name, kViewPortNameChars);
  });
  return wide;
}

}  // namespace

bool DocumentNeedsWideText(DocumentRecord* doc) {
  if (!doc) return false;
  const DocTables& t = doc->tables;
  return AnyEntry<PenEntry>(t.pens, [](const PenEntry& e) { return Name(e.name); }) ||
         AnyEntry<LineStyleEntry>(t.lineStyles, [](const LineStyleEntry& e) { return Name(e.name); }) ||
         AnyEntry<ShadowEntry>(t.shadows, [](const ShadowEntry& e) { return Name(e.name); }) ||
         AnyEntry<DocColorEntry>(t.colors, [](const DocColorEntry& e) { return Name(e.name); }) ||
         AnyEntry<HatchingEntry>(t.hatchings, [](const HatchingEntry& e) { return Name(e.name); }) ||
         AnyEntry<PatternEntry>(t.patterns, [](const PatternEntry& e) { return Name(e.name); }) ||
         AnyEntry<CalloutStyle>(t.calloutStyles,
                                [](const CalloutStyle& e) {
                                  return Name(e.name) || Name(e.prefix, kCalloutAffixChars) ||
                                         Name(e.suffix, kCalloutAffixChars);
                                }) ||
         AnyEntry<NamedEntry>(t.namedEntries, [](const NamedEntry& e) { return Name(e.name); }) ||
         AnyEntry<ViewEntry>(doc->viewTable, [](const ViewEntry& e) { return Name(e.name); }) ||
         AnyEntry<TextFormatEntry>(doc->textFormats.formats, [](const TextFormatEntry& e) { return Name(e.name); }) ||
         AnyEntry<FileReferenceEntry>(doc->fileReferences,
                                      [](const FileReferenceEntry& e) {
                                        return e.file && NAT_NeedsWideText(e.file->path, kFilePathChars);
                                      }) ||
         ViewPortsNeedWide(doc->viewPortList) || ObjectsNeedWide(doc->objects.drawing);
}
