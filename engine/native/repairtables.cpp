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

#include "engine/document/doccolors.h"
#include "engine/document/docdefaults.h"
#include "engine/document/document.h"
#include "engine/document/objinfo.h"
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

bool ColorKeyExists(Handle colors, int32_t key) {
  const int32_t n = Count<DocColorEntry>(colors);
  for (int32_t i = 0; i < n; ++i)
    if (Entries<DocColorEntry>(colors)[i].key == key) return true;
  return false;
}

bool ColorSound(const DocColorEntry& e, Handle colors) {
  if (!KeyInRange(e.key) || !InUnit(e.tint) || e.name[0] == 0) return false;
  switch (e.kind) {
    case kDocColorProcess:
    case kDocColorSpot:
      return InUnit(e.values[0]) && InUnit(e.values[1]) && InUnit(e.values[2]) &&
             InUnit(e.values[3]);
    case kDocColorRGB:
      return InUnit(e.values[0]) && InUnit(e.values[1]) && InUnit(e.values[2]);
    case kDocColorTint:
      return std::isfinite(e.values[0]) && ColorKeyExists(colors, static_cast<int32_t>(e.values[0]));
    default:
      return false;
  }
}

template <typename T>
bool KeyExists(Handle table, int32_t key) {
  const int32_t n = Count<T>(table);
  for (int32_t i = 0; i < n; ++i)
    if (Entries<T>(table)[i].key == key) return true;
  return false;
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

bool RepairColorTable(WindowRef window) {
  DocumentRecord* doc = GetDocumentRecord(window);
  if (!doc) return false;
  Handle colors = doc->tables.colors;
  const DocTables& defaults = DOC_Defaults()->tables;
  for (int32_t i = Count<DocColorEntry>(colors) - 1; i >= 1;) {
    DocColorEntry& e = Entries<DocColorEntry>(colors)[i];
    if (ColorSound(e, colors) && e.key > 0) {
      --i;
      continue;
    }
    DocColorEntry fixed{};
    if ((e.key == 1 || e.key == 2) && LookupDocColor(&defaults, e.key, &fixed)) {
      e = fixed;
      --i;
    } else {
      RemoveEntry<DocColorEntry>(colors, i);
      ClearTableCountCache();
      i = Count<DocColorEntry>(colors) - 1;
    }
  }
  return true;
}

bool RepairLineStyleTable(WindowRef window) {
  DocumentRecord* doc = GetDocumentRecord(window);
  if (!doc) return false;
  Handle styles = doc->tables.lineStyles;
  for (int32_t i = 0; i < Count<LineStyleEntry>(styles); ++i)
    FixDashes(&Entries<LineStyleEntry>(styles)[i]);
  const DocTables& defaults = DOC_Defaults()->tables;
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

bool RepairPenTable(WindowRef window) {
  DocumentRecord* doc = GetDocumentRecord(window);
  if (!doc) return false;
  DocTables& t = doc->tables;
  const DocTables& defaults = DOC_Defaults()->tables;
  for (int32_t i = Count<PenEntry>(t.pens) - 1; i >= 1;) {
    PenEntry& p = Entries<PenEntry>(t.pens)[i];
    if (!KeyInRange(p.key) || !(p.width > 0)) {
      PenEntry fixed{};
      if (p.key >= 1 && p.key <= 4 && GetPenEntry(&defaults, p.key, &fixed)) {
        p = fixed;
        --i;
      } else {
        RemoveEntry<PenEntry>(t.pens, i);
        ClearTableCountCache();
        i = Count<PenEntry>(t.pens) - 1;
      }
      continue;
    }
    if (p.lineStyle <= 0 || !KeyExists<LineStyleEntry>(t.lineStyles, p.lineStyle)) p.lineStyle = 1;
    if (p.shadow <= 0 && p.shadow != -256) p.shadow = -256;
    if (p.shadow != -256 && !KeyExists<ShadowEntry>(t.shadows, p.shadow)) p.shadow = -256;
    if (!KeyExists<PenEntry>(t.pens, p.partner)) p.partner = p.key;
    const int32_t ref = p.color.reference;
    if (ref != kColorRefCMYK && ref != kColorRefRGB && !ColorKeyExists(t.colors, ref))
      p.color.reference = kColorKeyBlack;
    --i;
  }
  return true;
}

void PurgeDocumentAfterLoad(WindowRef window) {
  DocumentRecord* doc = GetDocumentRecord(window);
  if (!doc) return;
  DeleteEmptyGroups(doc);
  RepairColorTable(window);
  RepairLineStyleTable(window);
  RepairPenTable(window);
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
