// fehighlight.cpp: methods 14 and 85, objects (and the targets of their
// callouts) highlighted, shown at once or brought into view, and every
// highlight cleared (feobjects.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/document/model/bomlist.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/objinfo.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feobjects.h"
#include "engine/frontend/feseams.h"
#include "engine/frontend/feviewmethods.h"

namespace {

// The bits of the hotspot flag word a highlight sets.
constexpr int32_t kHighlightBits = 0x2 | 0x4 | 0x40 | 0x20000000;
// The first two steer only the current call, since they lie outside kHighlightBits and are not
// stored. kKeepCache is also one of the highlight bits, so it is stored in the flag word too.
constexpr uint32_t kShowNow = 0x8, kIntoView = 0x10, kKeepCache = 0x20000000;

// The running state of one call: the flags and colour are the same for every object, HighlightOne
// updates the rest, and HighlightObjects reads it afterwards to choose the result and the view.
struct Highlight {
  uint32_t docWindow;
  uint32_t flags;
  uint16_t rgb[3];
  FloatBounds area;  // the highlighted objects' bounds, widened by 5 mm
  int32_t count;
  GrObjectHandle last;
};

// SetObjectHighlight: bit 0 (the hotspot) stays, the highlight bits come
// from the flags; the colour goes to the object's animated state.
void SetObjectHighlight(GrObjectHandle obj, uint32_t flags, const uint16_t rgb[3]) {
  Handle info = OBJ_Info(obj);
  // An object without an info block has no flag word, so it gets neither the bits nor the colour.
  if (!info) return;
  int32_t& word = INFO_Header(info)->hotspotFlags;
  // Every bit outside the mask survives: a word of 0x5 with flags 0xA becomes 0x3, as 0x1 stays,
  // 0x4 is cleared, 0x2 is set and 0x8 is not stored.
  word = (word & ~kHighlightBits) | (static_cast<int32_t>(flags) & kHighlightBits);
  FE_GetLinkServices()->setHighlightColor(obj, flags, rgb);
}

void HighlightOne(Highlight* h, GrObjectHandle obj) {
  SetObjectHighlight(obj, h->flags, h->rgb);
  FloatBounds b{};
  GetObjectBounds(&b, obj);
  if (b.maxX >= b.minX && b.maxY >= b.minY) {
    // The fields run Y before X, minimum before maximum. An object from 10 to 20 across gives 5 to
    // 25.
    b = FloatBounds{b.minY - 5, b.minX - 5, b.maxY + 5, b.maxX + 5};
    if (h->count == 0) {
      h->area = b;
    } else {
      h->area.minX = std::min(h->area.minX, b.minX);
      h->area.minY = std::min(h->area.minY, b.minY);
      h->area.maxX = std::max(h->area.maxX, b.maxX);
      h->area.maxY = std::max(h->area.maxY, b.maxY);
    }
  }
  ++h->count;
  h->last = obj;
  if (h->flags & kShowNow) FE_GetLinkServices()->showHighlightNow(h->docWindow, obj, h->rgb);
}

// The callout an object is or lies in, or null.
GrObjectHandle CalloutOf(GrObjectHandle obj) {
  if (OBJ_Type(obj) == GROBJ_CALLOUT) return obj;
  // Only the direct parent is looked at; an object nested deeper in a callout finds none.
  const GrObjectHandle parent = OBJ_Header(obj)->parent;
  return parent && OBJ_Type(parent) == GROBJ_CALLOUT ? parent : nullptr;
}

// Highlights the object and, in mode 1, the targets of its callout's item.
void HighlightWithTargets(Highlight* h, GrObjectHandle obj, int mode, DocumentRecord* doc) {
  HighlightOne(h, obj);
  if (mode != 1) return;
  const GrObjectHandle callout = CalloutOf(obj);
  if (!callout) return;
  const auto* c = OBJ_Rec<GrCalloutObject>(callout);
  const BomItem* item = BOM_GetItem(c->bomId, c->bomItemId, doc);
  const int32_t n = item ? CountBomItemObjects(item) : 0;
  const BomItemObject* objects = item ? GetBomItemObjects(item) : nullptr;
  // Entries without an object, or whose object is no longer live, are passed over.
  for (int32_t i = 0; i < n; ++i)
    if (objects[i].object && OBJ_IsLive(objects[i].object)) HighlightOne(h, objects[i].object);
}

bool ClearVisitor(GrObjectHandle obj, uint32_t, void*) {
  if (Handle info = OBJ_Info(obj)) {
    // Only objects whose info has a nonzero id are cleared. The colour is null here, so
    // setHighlightColor has to accept that along with flags 0.
    if (INFO_Header(info)->id) SetObjectHighlight(obj, 0, nullptr);
  }
  return true;
}

// "%ld;%ld;%ld;%ld": exactly four integers.
bool ParseDescription(const std::u16string& text, uint32_t* flags, uint16_t rgb[3]) {
  // "66;255;0;0" gives flags 0x42 and the colour 255, 0, 0. The outputs are written only after all
  // four parts have been read.
  long v[4] = {};
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t end = text.find(u';', at);
    // A semicolon must follow each of the first three parts and must not follow the fourth.
    if ((end == std::u16string::npos) != (i == 3)) return false;
    const std::u16string part = text.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
    std::string narrow;
    for (char16_t c : part) {
      if (c > 0x7F) return false;
      narrow.push_back(static_cast<char>(c));
    }
    char* stop = nullptr;
    v[i] = std::strtol(narrow.c_str(), &stop, 10);
    while (stop && (*stop == ' ' || *stop == '\t')) ++stop;
    // strtol skips blanks before the number and the loop above those after it; anything left over,
    // such as the x in "12x", refuses the whole text.
    if (narrow.empty() || !stop || *stop) return false;
    at = end + 1;
  }
  *flags = static_cast<uint32_t>(v[0]);
  for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint16_t>(v[i + 1]);
  return true;
}

int32_t HighlightObjects(FE_MethodCall* call, int mode) {
  DocumentRecord* doc = FE_CallDocument(call);
  const std::u16string fragment = FE_CallText(call, kEngFieldA);
  if (!doc || fragment.empty()) return kEngMethodNothing;
  const uint32_t docWindow = call->header.docWindow;
  // This exact text is a command, not a fragment to look up. It is tested before the description
  // is parsed, so clearing needs no flags or colour.
  if (fragment == u"id(*,clearHighlight)") {
    {
      FE_BusyScope busy;
      // Hidden and locked layers are walked too, otherwise highlights there would outlast the
      // clearing.
      WalkDocument(doc, ClearVisitor, kWalkAll | kWalkHiddenLayers | kWalkLockedLayers, kAllTypesMask, nullptr);
      PostDocRedraw(docWindow, doc, true);
      FE_DropGlobalViewImage(doc);
    }
    return kEngMethodDone;
  }
  Highlight h{docWindow, 0, {0, 0, 0}, {}, 0, nullptr};
  if (!ParseDescription(FE_CallText(call, kEngFieldR), &h.flags, h.rgb)) return kEngMethodNothing;
  int32_t result = kEngMethodNothing;
  {
    FE_BusyScope busy;
    std::vector<GrObjectHandle> targets;
    // The answer is not checked: if no targets come back, the count stays 0 and the method answers
    // that nothing was done.
    FE_FragmentTargets(doc, fragment, kFromRoot, &targets);
    for (GrObjectHandle obj : targets) HighlightWithTargets(&h, obj, mode, doc);
    if (h.count) result = kEngMethodDone;
    if ((h.flags & kIntoView) && result == kEngMethodDone) {
      const FE_LinkServices* links = FE_GetLinkServices();
      // A single object goes to showObject if that service is installed. Several objects,
      // including a callout counted with its targets, are fitted together by their joint area.
      if (h.count == 1 && links->showObject) {
        links->showObject(docWindow, h.last);
      } else {
        const Rect& c = call->header.client;
        FE_FitViewToRect(&doc->prefs.window, c.right - c.left, c.bottom - c.top, h.area, false);
      }
    }
    // The cached picture is kept only when the flags ask for it and the view is not to move;
    // bringing objects into view overrides kKeepCache.
    if (!(h.flags & kKeepCache) || (h.flags & kIntoView)) doc->cacheValid = 0;
    // While the control has drawing suspended no redraw is posted, but the cache flag and the
    // global view image are still dealt with.
    if (call->header.suspendDrawing == 0) PostDocRedraw(docWindow, doc, false);
  }
  if (result == kEngMethodDone) FE_DropGlobalViewImage(doc);
  return result;
}

int32_t HighlightObject(FE_MethodCall* call) {
  return HighlightObjects(call, call->code == EngMethodHighlightCallout ? 1 : 0);
}

}  // namespace

std::span<const FE_MethodEntry> FE_HighlightMethods() {
  // Static, because the returned span refers to it after the function ends.
  static constexpr FE_MethodEntry kTable[] = {
      {EngMethodHighlightObject, HighlightObject},
  };
  return kTable;
}
