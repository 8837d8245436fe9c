// repairtables.cpp: the repairs after loading (opendispatch.h).
//
// Files written by old or foreign programs carry table entries the renderer
// cannot use: colours with values out of range, dash patterns that never
// end, pens without width or naming missing entries. After an import each
// table is scanned from its last entry down to the second (the first entry
// is a fixed default and never examined). An entry whose key is one of the
// fixed defaults is overwritten with the default table's entry of that key;
// any other broken entry is removed and the scan restarts from the new last
// entry. A value that is not a number counts as out of range.
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/docdefaults.h"
#include "engine/document/model/document.h"
#include "engine/document/model/objinfo.h"
#include "engine/native/opendispatch.h"
#include "qor_common/memory/osmemhandles.h"
#include "platform/tick/ptick.h"

namespace {

bool InUnit(float v) { return v >= 0.0f && v <= 1.0f; }  // false for NaN
bool KeyInRange(int32_t k) { return k >= 1 && k <= 32767; }

template <typename T>
int32_t Count(Handle h) {
  return h ? SL_GetHandleSize(h) / static_cast<int32_t>(sizeof(T)) : 0;
}
template <typename T>
T* Entries(Handle h) {
  return static_cast<T*>(SL_HandleData(h));
}
template <typename T>
void RemoveEntry(Handle h, int32_t index) {
  SL_DeleteHandleBytes(h, static_cast<int32_t>(sizeof(T)),
                       index * static_cast<int32_t>(sizeof(T)));
}

// The keys of a table with how many entries hold each, kept up to date as
// the repair replaces and removes entries: asking the table itself for
// every entry would make a table of thousands of pens take a scan per pen.
class KeyCounts {
 public:
  template <typename T>
  static KeyCounts Of(Handle table) {
    KeyCounts k;
    for (int32_t i = 0; i < Count<T>(table); ++i) k.Add(Entries<T>(table)[i].key);
    return k;
  }
  bool Has(int32_t key) const { return counts_.count(key) != 0; }
  void Add(int32_t key) { ++counts_[key]; }
  void Drop(int32_t key) {
    auto at = counts_.find(key);
    if (at != counts_.end() && --at->second == 0) counts_.erase(at);
  }

 private:
  std::unordered_map<int32_t, int32_t> counts_;
};

bool ColorSound(const DocColorEntry& e, const KeyCounts& colors) {
  if (!KeyInRange(e.key) || !InUnit(e.tint) || e.name[0] == 0) return false;
  switch (e.kind) {
    case kDocColorProcess:
    case kDocColorSpot:
      return InUnit(e.values[0]) && InUnit(e.values[1]) && InUnit(e.values[2]) &&
             InUnit(e.values[3]);
    case kDocColorRGB:
      return InUnit(e.values[0]) && InUnit(e.values[1]) && InUnit(e.values[2]);
    case kDocColorTint:
      // The test below keeps the cast in range: a base colour's key is an i32.
      return std::isfinite(e.values[0]) && std::fabs(e.values[0]) < 2147483520.0f &&
             colors.Has(static_cast<int32_t>(e.values[0]));
    default:
      return false;
  }
}

// Puts "???" before a marked line style's name, cut to 31 characters.
void MarkName(char16_t* name) {
  char16_t out[kEntryNameChars] = u"???";
  int32_t at = 3;
  for (int32_t i = 0; name[i] && at < kEntryNameChars - 1; ++i) out[at++] = name[i];
  out[at] = 0;
  std::memcpy(name, out, sizeof(out));
}

void FixDashes(LineStyleEntry* e) {
  bool marked = false;
  float* d = e->dashes;
  if (e->kind & 1) {
    if (!(d[0] > 0 && d[1] > 0)) {
      for (int i = 0; i < 6; ++i) d[i] = 0;
      e->kind &= ~1;
      marked = true;
    } else {
      int keep = 6;
      if (!(d[2] > 0)) keep = 2;
      else if (!(d[3] > 0)) keep = 2, marked = true;
      else if (!(d[4] > 0)) keep = 4;
      else if (!(d[5] > 0)) keep = 4, marked = true;
      for (int i = keep; i < 6; ++i) d[i] = 0;
    }
  } else {
    for (int i = 1; i < 6; ++i)
      if (!(d[i] != 0)) {
        for (int j = i; j < 6; ++j) d[j] = 0;
        break;
      }
  }
  if (e->name[0] == 0 || e->name[0] == u'-') marked = true;
  if (marked) MarkName(e->name);
}

void GiveIds(DocumentRecord* doc, GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    PTK_Tick();
    if (OBJ_Header(o)->id == 0) {
      const int32_t id = NextFreeObjectId(doc);
      OBJ_Header(o)->id = id;
      if (Handle info = OBJ_Info(o)) RenumberAutoId(info, id);
    }
    if (GrObjectHandle child = OBJ_FirstChild(o)) GiveIds(doc, child);
  }
}

}  // namespace

bool NAT_RepairColorTable(DocumentRecord* doc) {
  if (!doc) return false;
  Handle colors = doc->tables.colors;
  const DocTables& defaults = DOC_DefaultsSoFar()->tables;
  KeyCounts keys = KeyCounts::Of<DocColorEntry>(colors);
  for (int32_t i = Count<DocColorEntry>(colors) - 1; i >= 1;) {
    DocColorEntry& e = Entries<DocColorEntry>(colors)[i];
    if (ColorSound(e, keys) && e.key > 0) {
      --i;
      continue;
    }
    DocColorEntry fixed{};
    if ((e.key == 1 || e.key == 2) && LookupDocColor(&defaults, e.key, &fixed)) {
      keys.Drop(e.key);
      keys.Add(fixed.key);
      e = fixed;
      --i;
    } else {
      keys.Drop(e.key);
      RemoveEntry<DocColorEntry>(colors, i);
      ClearTableCountCache();
      i = Count<DocColorEntry>(colors) - 1;
    }
  }
  return true;
}

bool NAT_RepairLineStyleTable(DocumentRecord* doc) {
  if (!doc) return false;
  Handle styles = doc->tables.lineStyles;
  for (int32_t i = 0; i < Count<LineStyleEntry>(styles); ++i)
    FixDashes(&Entries<LineStyleEntry>(styles)[i]);
  const DocTables& defaults = DOC_DefaultsSoFar()->tables;
  for (int32_t i = Count<LineStyleEntry>(styles) - 1; i >= 1;) {
    LineStyleEntry& e = Entries<LineStyleEntry>(styles)[i];
    const bool broken = !KeyInRange(e.key) || e.startEnd <= 0 || e.endEnd <= 0 || !(e.scale >= 0);
    if (!broken) {
      --i;
      continue;
    }
    LineStyleEntry fixed{};
    if (e.key >= 1 && e.key <= 16 && GetLineStyleEntry(&defaults, e.key, &fixed)) {
      e = fixed;
      --i;
    } else {
      RemoveEntry<LineStyleEntry>(styles, i);
      ClearTableCountCache();
      i = Count<LineStyleEntry>(styles) - 1;
    }
  }
  return true;
}

bool NAT_RepairPenTable(DocumentRecord* doc) {
  if (!doc) return false;
  DocTables& t = doc->tables;
  const DocTables& defaults = DOC_DefaultsSoFar()->tables;
  // Only the pen table changes below.
  const KeyCounts lineStyles = KeyCounts::Of<LineStyleEntry>(t.lineStyles);
  const KeyCounts shadows = KeyCounts::Of<ShadowEntry>(t.shadows);
  const KeyCounts colors = KeyCounts::Of<DocColorEntry>(t.colors);
  KeyCounts pens = KeyCounts::Of<PenEntry>(t.pens);
  for (int32_t i = Count<PenEntry>(t.pens) - 1; i >= 1;) {
    PenEntry& p = Entries<PenEntry>(t.pens)[i];
    if (!KeyInRange(p.key) || !(p.width > 0)) {
      PenEntry fixed{};
      if (p.key >= 1 && p.key <= 4 && GetPenEntry(&defaults, p.key, &fixed)) {
        pens.Drop(p.key);
        pens.Add(fixed.key);
        p = fixed;
        --i;
      } else {
        pens.Drop(p.key);
        RemoveEntry<PenEntry>(t.pens, i);
        ClearTableCountCache();
        i = Count<PenEntry>(t.pens) - 1;
      }
      continue;
    }
    if (p.lineStyle <= 0 || !lineStyles.Has(p.lineStyle)) p.lineStyle = 1;
    if (p.shadow <= 0 && p.shadow != -256) p.shadow = -256;
    if (p.shadow != -256 && !shadows.Has(p.shadow)) p.shadow = -256;
    if (!pens.Has(p.partner)) p.partner = p.key;
    const int32_t ref = p.color.reference;
    if (ref != kColorRefCMYK && ref != kColorRefRGB && !colors.Has(ref))
      p.color.reference = kColorKeyBlack;
    --i;
  }
  return true;
}

void NAT_PurgeDocumentAfterLoad(DocumentRecord* doc) {
  if (!doc) return;
  DeleteEmptyGroups(doc);
  NAT_RepairColorTable(doc);
  NAT_RepairLineStyleTable(doc);
  NAT_RepairPenTable(doc);
  for (GrObjectHandle l = doc->objects.drawing; l; l = OBJ_Header(l)->next)
    if (OBJ_Header(l)->id == -1) OBJ_Header(l)->id = 0;
  for (GrObjectHandle l = doc->objects.drawing; l; l = OBJ_Header(l)->next) {
    if (OBJ_Header(l)->id != 0) continue;
    const int32_t id = NextFreeObjectId(doc);
    OBJ_Header(l)->id = id;
    if (Handle info = OBJ_Info(l)) RenumberAutoId(info, id);
  }
  GiveIds(doc, doc->objects.drawing);
}
