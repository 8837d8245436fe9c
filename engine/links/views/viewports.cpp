// viewports.cpp: the view-port list (viewports.h).
#include "engine/links/views/viewports.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/document/model/document.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/objinfo.h"
#include "engine/links/targets/linktarget.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/resource/osresource.h"

namespace {

// Keeps named view ports in one Handle of variable-length entries and repairs the links that point
// at them. EntryOffset is the one place that walks and checks the bytes; CountViewPorts and
// ViewPortAt build on it, and the searches, moves and renames go through those two. Entries are
// therefore found from the start of the list on every access, and a pointer to one is valid until
// the list is resized. Names sit in fixed fields that may lack a terminator, so they are read with
// Name and mostly written with SetName. RepairDocViewPortLinks walks the document and hands its
// objects to RepairViewPortLinks.
constexpr int32_t kMaxViewPortNumber = 32766;
// A list never holds more layer entries than this per view port (a sane
// bound well above any drawing's layer count, so the size word cannot wrap).
constexpr uint32_t kMaxViewPortLayers = 65536;

// Byte offset of entry `index`, or -1 past the last whole entry.
int32_t EntryOffset(Handle list, int32_t index) {
  const int32_t total = SL_GetHandleSize(list);
  const auto* base = static_cast<const uint8_t*>(SL_HandleData(list));
  int32_t at = 0;
  // With entries of one and no layers the sizes are 412 and 280, 692 bytes in all: index 1 is
  // found at 412, and index 2 ends the loop because no bytes are left for a header.
  for (int32_t i = 0; base && total - at >= kViewPortHeaderSize; ++i) {
    ViewPortHeader h;
    std::memcpy(&h, base + at, sizeof h);
    // The layer count is tested first, since it is what keeps the size calculation within int32_t:
    // 65536 layers give 8651032 bytes. The last test keeps an entry from reaching past the end of
    // the Handle.
    if (h.layerCount > kMaxViewPortLayers || h.size != uint32_t(ViewPortEntrySize(int32_t(h.layerCount))) ||
        h.size > uint32_t(total - at))
      return -1;
    if (i == index) return at;
    at += int32_t(h.size);
  }
  return -1;
}

// Stops at the terminator or at the end of the field, so a name that fills all its units is read
// without running on into the next field.
std::u16string Name(const char16_t* text) {
  size_t n = 0;
  while (n < size_t(kViewPortNameChars) && text[n]) ++n;
  return std::u16string(text, n);
}

// Clears the whole field first, so no rest of a longer old name stays behind. At most
// kViewPortNameChars - 1 units are copied, which leaves a terminator.
void SetName(char16_t* out, const std::u16string& name) {
  std::memset(out, 0, kViewPortNameChars * sizeof(char16_t));
  std::memcpy(out, name.data(), std::min(name.size(), size_t(kViewPortNameChars - 1)) * sizeof(char16_t));
}

std::u16string Numbered(int32_t n) {
  const std::string digits = std::to_string(n);
  return u"qorvp_" + std::u16string(digits.begin(), digits.end());
}

}  // namespace

// Counts up to the first entry that fails the check in EntryOffset, so indexes below the result
// give a non-null ViewPortAt while the list is unchanged.
int32_t CountViewPorts(Handle list) {
  int32_t n = 0;
  while (EntryOffset(list, n) >= 0) ++n;
  return n;
}

ViewPortHeader* ViewPortAt(Handle list, int32_t index) {
  const int32_t at = index >= 0 ? EntryOffset(list, index) : -1;
  return at < 0 ? nullptr : reinterpret_cast<ViewPortHeader*>(static_cast<uint8_t*>(SL_HandleData(list)) + at);
}

// Compares with the name field, not with the key name that links use.
void UniqueViewPortName(Handle list, char16_t* out) {
  const int32_t count = CountViewPorts(list);
  for (int32_t n = 1; n <= kMaxViewPortNumber; ++n) {
    const std::u16string candidate = Numbered(n);
    bool taken = false;
    for (int32_t i = 0; i < count && !taken; ++i) taken = Name(ViewPortAt(list, i)->name) == candidate;
    if (!taken) {
      SetName(out, candidate);
      return;
    }
  }
  SetName(out, Numbered(kMaxViewPortNumber));
}

int AddViewPortToList(Handle* list, const ViewPortHeader* entry, const ViewPortLayer* layers) {
  if (!list || !entry || entry->layerCount > kMaxViewPortLayers || (entry->layerCount && !layers))
    return kErrBadHandle;
  // The header and layers are copied into locals before the list is resized, so the caller may
  // pass an entry that lies in this same list.
  ViewPortHeader h = *entry;
  h.size = uint32_t(ViewPortEntrySize(int32_t(h.layerCount)));
  if (h.name[0] == 0) UniqueViewPortName(*list, h.name);
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
  if (h.layerCount)
    bytes.append(reinterpret_cast<const char*>(layers), size_t(h.layerCount) * sizeof(ViewPortLayer));
  if (!*list) return SL_NewHandleFromBytes(int32_t(bytes.size()), list, bytes.data()) == 0 ? kNoErr : kErrMemory;
  // A damaged tail is cut off first, so that the new entry can be walked to.
  int32_t whole = 0;
  // Adds up the entries that can be walked. If they take 692 bytes of a 700-byte Handle, the last
  // 8 are dropped; appended behind them, the new entry could not be reached.
  for (int32_t n = CountViewPorts(*list), i = 0; i < n; ++i) whole += int32_t(ViewPortAt(*list, i)->size);
  if (whole != SL_GetHandleSize(*list) && SL_SetHandleSize(*list, whole) != 0) return kErrMemory;
  return SL_AppendToHandle(*list, bytes.data(), int32_t(bytes.size())) == 0 ? kNoErr : kErrMemory;
}

int AddViewPort(DocumentRecord* doc, const ViewPortHeader* entry, const ViewPortLayer* layers) {
  if (!doc) return kErrBadHandle;
  Handle list = doc->viewPortList;
  const int status = AddViewPortToList(&list, entry, layers);
  // Stored back whatever the status, because the first entry of a document creates the Handle.
  doc->viewPortList = list;
  return status;
}

ViewPortHeader* FindViewPortByKey(Handle list, const char16_t* key) {
  // An empty key finds nothing, even if an entry has an empty key name.
  if (!key || !key[0]) return nullptr;
  const std::u16string k = Name(key);
  for (int32_t i = 0, n = CountViewPorts(list); i < n; ++i) {
    ViewPortHeader* e = ViewPortAt(list, i);
    if (Name(e->keyName) == k) return e;
  }
  return nullptr;
}

void MakeSafeViewName(char16_t* out, const char16_t* name) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string s;
  // "A/1 b" becomes "A2f1_b": the slash is 0x2F and the blank turns into an underscore. A
  // character takes at most two units, so with the terminator the result fits the caller's buffer
  // of three times the name length.
  for (size_t i = 0; name && name[i] && i < size_t(kViewPortNameChars); ++i) {
    const char16_t c = name[i];
    if (c == u' ') s += u'_';
    else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'$' ||
             c == u'+' || c == u'-' || c == u'_' || c >= 0x100)
      s += c;
    else {
      s += kHex[c >> 4];
      s += kHex[c & 0xF];
    }
  }
  std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(char16_t));
}

bool FindViewPortBySafeName(Handle list, const char16_t* text, char16_t* outKey) {
  // Cleared before the search, so a miss leaves an empty key and not an old value.
  if (outKey) outKey[0] = 0;
  if (!text) return false;
  char16_t safe[kViewPortNameChars * 3];
  for (int32_t i = 0, n = CountViewPorts(list); i < n; ++i) {
    ViewPortHeader* e = ViewPortAt(list, i);
    const std::u16string key = Name(e->keyName);
    MakeSafeViewName(safe, key.c_str());
    // Different key names can share one encoded form, as "a b" and "a_b" do; the first in list
    // order wins.
    if (std::u16string(safe) == text) {
      if (outKey) SetName(outKey, key);
      return true;
    }
  }
  return false;
}

ViewPortHeader* FindFirstPageViewPort(const DocumentRecord* doc) {
  return FindViewPortByKey(doc ? doc->viewPortList : nullptr, u"Seite 1");
}

void OffsetViewPortList(Handle list, double dx, double dy) {
  for (int32_t i = 0, n = CountViewPorts(list); i < n; ++i) {
    FloatBounds& r = ViewPortAt(list, i)->rect;
    // The sum is formed in double and rounded to float once, when it is stored.
    r.minX = float(r.minX + dx);
    r.maxX = float(r.maxX + dx);
    r.minY = float(r.minY + dy);
    r.maxY = float(r.maxY + dy);
  }
}

void OffsetViewPorts(DocumentRecord* doc, double dx, double dy) {
  OffsetViewPortList(doc ? doc->viewPortList : nullptr, dx, dy);
}

void TransformViewPortList(Handle list, const Matrix3* m) {
  if (!m) return;
  for (int32_t i = 0, n = CountViewPorts(list); i < n; ++i) {
    FloatBounds& r = ViewPortAt(list, i)->rect;
    // The corners are copied before the rectangle is overwritten. All four are needed: a quarter
    // turn taking (x, y) to (-y, x) maps 0..10 by 0..5 to -5..0 by 0..10, and for a slanted turn
    // two opposite corners would not give the full bounds.
    const FloatPoint corners[4] = {{r.minX, r.minY}, {r.maxX, r.minY}, {r.maxX, r.maxY}, {r.minX, r.maxY}};
    // Starts with minimum and maximum swapped, so that the first mapped corner sets both.
    FloatBounds out{kEmptyBoundsMin, kEmptyBoundsMin, -kEmptyBoundsMin, -kEmptyBoundsMin};
    for (const FloatPoint& c : corners) {
      FloatPoint p{};
      MTX_TransformPoint3(m, &c, &p);
      out.minX = std::min(out.minX, p.x);
      out.maxX = std::max(out.maxX, p.x);
      out.minY = std::min(out.minY, p.y);
      out.maxY = std::max(out.maxY, p.y);
    }
    r = out;
  }
}

void TransformViewPorts(DocumentRecord* doc, const Matrix3* m) {
  TransformViewPortList(doc ? doc->viewPortList : nullptr, m);
}

void RenameDefaultLayersInViewPorts(Handle list, const char16_t* oldStandard, const char16_t* oldBackground) {
  if (!oldStandard || !oldStandard[0] || !oldBackground || !oldBackground[0]) return;
  char16_t standard[kStringResourceChars] = {}, background[kStringResourceChars] = {};
  OS_LoadStringResource(standard, 2540);
  OS_LoadStringResource(background, 2541);
  const std::u16string oldS = Name(oldStandard), oldB = Name(oldBackground);
  for (int32_t i = 0, n = CountViewPorts(list); i < n; ++i) {
    ViewPortHeader* e = ViewPortAt(list, i);
    ViewPortLayer* layers = ViewPortLayers(e);
    for (uint32_t k = 0; k < e->layerCount; ++k) {
      const std::u16string name = Name(layers[k].name);
      // The fields have a fixed size, so entries are renamed in place and the list keeps its
      // length. An entry is compared once with the old names, so one just given the new standard
      // name is not renamed again when that equals the old background name.
      if (name == oldS) SetName(layers[k].name, Name(standard));
      else if (name == oldB) SetName(layers[k].name, Name(background));
    }
  }
}

bool RepairViewPortLinks(GrObjectHandle obj, uint32_t, void* context) {
  const auto* c = static_cast<const ViewPortLinkRepair*>(context);
  Handle info = obj ? OBJ_Info(obj) : nullptr;
  if (!c || !info) return true;
  ObjectInfoAttribute a{};
  // Link numbers start at 1. A rewritten link keeps its place and its Handle, so changing it does
  // not disturb the count.
  for (int32_t n = 1; GetObjectInfoLinkOfType(info, n, &a); ++n) {
    Handle link = a.value.h;
    if (!link) continue;
    // Must come before the parse, which reads the rewritten text. The canonical form stays even
    // when the link needs no new target.
    if (c->normalise) NormalizeLinkString(link);
    LinkTargetRecord r;
    ParseLinkTarget(link, &r);
    char16_t key[kViewPortNameChars] = {};
    if (!c->normalise && r.kind == kLinkObject) {
      // The target is tried first; the object name counts only when the target is empty.
      const char16_t* name = r.target[0] ? r.target : r.objectName;
      const ViewPortHeader* e = FindViewPortByKey(c->list, name);
      if (!e) continue;
      std::memcpy(key, e->keyName, sizeof key);
    } else if (c->normalise && r.kind == kLinkViewPort && r.target[0] && !r.filePart[0]) {
      // An exact key name needs no change. Otherwise a link to "Pump_A" finds the view port "Pump
      // A" by its encoded form, and key receives the real name.
      if (FindViewPortByKey(c->list, r.target) || !FindViewPortBySafeName(c->list, r.target, key)) continue;
    } else {
      continue;
    }
    // The object name and animation argument are emptied so that they do not end up in the new
    // link; the record's other fields pass into it as parsed.
    r.kind = kLinkViewPort;
    std::memset(r.target, 0, sizeof r.target);
    std::memcpy(r.target, key, sizeof key);
    r.objectName[0] = 0;
    r.animationArg[0] = 0;
    Handle fresh = nullptr;
    if (EncodeLinkTarget(&r, &fresh) != kNoErr) continue;
    // The attribute keeps its Handle: the new text is copied into it.
    if (SL_SetHandleSize(link, SL_GetHandleSize(fresh)) == 0)
      std::memcpy(SL_HandleData(link), SL_HandleData(fresh), size_t(SL_GetHandleSize(fresh)));
    // The new text was copied, so its own Handle is released here whether or not the resize
    // succeeded; after a failed resize the attribute's text is not overwritten.
    SL_DisposeHandle(fresh);
  }
  return true;
}

void RepairDocViewPortLinks(DocumentRecord* doc, bool normalise) {
  Handle list = doc ? doc->viewPortList : nullptr;
  // Without a list no link can be matched, yet a normalising run still goes ahead because it also
  // rewrites links into canonical form.
  if (!doc || (!list && !normalise)) return;
  ViewPortLinkRepair c{list, normalise};
  // Hidden and locked layers and sub-objects are included, so links there are repaired too.
  WalkDocument(doc, RepairViewPortLinks, kWalkAll | kWalkHiddenLayers | kWalkLockedLayers | kWalkSubObjects,
               kAllTypesMask, &c);
}
