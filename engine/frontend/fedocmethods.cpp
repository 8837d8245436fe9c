// fedocmethods.cpp: the layers of a document shown and hidden, its named
// views listed, and the images of its file counted (fedocmethods.h).
#include "engine/frontend/fedocmethods.h"

#include <string>

#include "engine/document/model/layers.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feobjects.h"
#include "engine/frontend/feseams.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/resource/osresource.h"
#include "qor_common/strings/ostext.h"

namespace {

std::u16string StringResource(int32_t id) {
  char16_t text[kStringResourceChars] = {};
  OS_LoadStringResource(text, id);
  return text;
}

// The layer of field A by its exact name; "Standard layer" and
// "Background" (in any case) name the layers stored under the resource
// texts of those names.
GrObjectHandle NamedLayer(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  std::u16string name = FE_CallText(call, kEngFieldA);
  if (!doc || name.empty()) return nullptr;
  if (STR_CompareNoCaseW(name.c_str(), u"Standard layer") == 0) name = StringResource(2540);
  else if (STR_CompareNoCaseW(name.c_str(), u"Background") == 0) name = StringResource(2541);
  GrObjectHandle layer = FindLayerByName(doc->objects.drawing, name.c_str());
  return layer && OBJ_IsLive(layer) ? layer : nullptr;
}

int32_t GetLayerCount(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  return doc ? FE_ReplyInt(call, CountLayers(doc)) : kEngMethodNothing;
}

// Method 44: counted from the last layer back, deleted ones included.
int32_t GetLayerName(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  const int32_t index = ENG_GetI32(call->block + kEngFieldR);
  if (!doc || index < 0) return kEngMethodNothing;
  GrObjectHandle layer = OBJ_LastInList(doc->objects.drawing);
  for (int32_t i = 0; i < index && layer; ++i) layer = OBJ_Header(layer)->previous;
  if (!layer || OBJ_Type(layer) != GROBJ_LAYER) return kEngMethodNothing;
  const auto* l = OBJ_Rec<GrLayerObject>(layer);
  if (l->kind == kLayerStandard) return FE_ReplyText(call, u"Standard layer");
  if (l->kind == kLayerBackground) return FE_ReplyText(call, u"Background");
  size_t n = 0;
  while (n < kLayerNameChars && l->name[n]) ++n;
  return FE_ReplyText(call, std::u16string(l->name, n));
}

// Method 45: the visible byte in the high half, 1 in the low half when the
// layer holds objects.
int32_t GetLayerVisibility(FE_MethodCall* call) {
  GrObjectHandle layer = NamedLayer(call);
  if (!layer) return kEngMethodNothing;
  bool holds = false;
  for (GrObjectHandle o = OBJ_FirstChild(layer); o && !holds; o = OBJ_Header(o)->next)
    holds = OBJ_IsLive(o);
  return FE_ReplyInt(call, int32_t(OBJ_Rec<GrLayerObject>(layer)->visible) << 16 | (holds ? 1 : 0));
}

// Method 46: mode 0 sets only the visible byte; any other mode shows or
// hides the layer as the document does.
int32_t SetLayerVisibility(FE_MethodCall* call) {
  GrObjectHandle layer = NamedLayer(call);
  if (!layer) return kEngMethodNothing;
  const int16_t visible = static_cast<int16_t>(ENG_GetU16(call->block + kEngFieldR));
  const int16_t mode = static_cast<int16_t>(ENG_GetU16(call->block + kEngFieldR + 2));
  if (mode != 0)
    ShowLayer(visible ? 1 : 0, FE_CallDocument(call), layer);
  else
    OBJ_Rec<GrLayerObject>(layer)->visible = visible ? 1 : 0;
  const uint32_t w = call->header.docWindow;
  DocumentRecord* doc = FE_CallDocument(call);
  FE_DropGlobalViewImage(doc);
  FE_RedrawAfterChange(call);
  FE_NotifyGlobalView(w, doc, true);
  return kEngMethodDone;
}

// The named views: entries of a size word and their data, back to back.
// The sizes come from files: an entry that does not fit ends the list.
template <typename Visit>
int32_t WalkViewPorts(Handle list, Visit visit) {
  const auto* bytes = static_cast<const uint8_t*>(SL_HandleData(list));
  const size_t total = list ? static_cast<size_t>(SL_GetHandleSize(list)) : 0;
  int32_t n = 0;
  for (size_t at = 0; bytes && at + kViewPortHeaderSize <= total;) {
    ViewPortHeader h;
    std::memcpy(&h, bytes + at, sizeof h);
    if (h.size < kViewPortHeaderSize || h.size > total - at) break;
    if (!visit(n, h)) return n;
    ++n;
    at += h.size;
  }
  return n;
}

int32_t GetViewPortCount(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  if (!doc) return kEngMethodNothing;
  return FE_ReplyInt(call, WalkViewPorts(doc->viewPortList, [](int32_t, const ViewPortHeader&) { return true; }));
}

// Method 48: the view's name (R unchanged past the end).
int32_t GetViewPortName(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  if (!doc || !doc->viewPortList) return kEngMethodNothing;
  const int32_t index = ENG_GetI32(call->block + kEngFieldR);
  std::u16string name;
  bool found = false;
  WalkViewPorts(doc->viewPortList, [&](int32_t i, const ViewPortHeader& h) {
    if (i != index) return true;
    size_t n = 0;
    while (n < kViewPortNameChars && h.keyName[n]) ++n;
    name.assign(h.keyName, n);
    found = true;
    return false;
  });
  if (found) return FE_ReplyText(call, name);
  WriteReplyBlock(call);
  return kEngMethodDone;
}

// Method 63: the images of the document's file, when it reads as TIFF.
int32_t GetTiffImageCount(FE_MethodCall* call) {
  const DocumentRecord* doc = FE_CallDocument(call);
  if (!doc) return kEngMethodNothing;
  FileRecord* file = doc->file;
  int32_t count = 0;
  if (!file || FE_GetExportServices()->countTiffImages(file, &count) != kNoErr) return kEngMethodNothing;
  return FE_ReplyInt(call, count);
}

}  // namespace

std::span<const FE_MethodEntry> FE_DocumentMethods() {
  static constexpr FE_MethodEntry kTable[] = {
      {EngMethodGetLayerCount, GetLayerCount},
      {EngMethodGetLayerName, GetLayerName},
      {EngMethodGetLayerVisibility, GetLayerVisibility},
      {EngMethodSetLayerVisibility, SetLayerVisibility},
      {EngMethodGetViewPortCount, GetViewPortCount},
      {EngMethodGetViewPortName, GetViewPortName},
      {EngMethodGetTiffImageCount, GetTiffImageCount},
  };
  return kTable;
}
