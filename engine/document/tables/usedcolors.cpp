// usedcolors.cpp: the survey of the colours a document uses, which the
// exporters read to write their colour tables and to choose between
// black-and-white, grey and colour output.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/tablekit.h"
#include "engine/document/records/textattrs.h"
#include "qor_common/gdi/pixmap/pixmap.h"

using tablekit::At;
using tablekit::Count;

namespace {

// Gathers the colours a document's tables and objects name into a UsedColors result. The colour
// table, the pens and the shadows are entered first, then the objects are walked for their fills,
// text and rasters. Both paths go through AddSpec, which files a colour either as a direct colour
// or as a tint of its base colour in one of three lists. The work is done in vectors and maps held
// by a Survey, and Publish copies them into handles at the end. Uses of table colours are counted
// after the walk, when equal tints have been merged. A failure disposes the whole result.
struct ListEntry {
  UsedColorEntry head;
  std::vector<UsedColorTint> tints;
};
struct Survey {
  const DocTables* t;
  GrObjectHandle objects;
  std::vector<ListEntry> lists[3];  // process, RGB, spot
  std::vector<DirectColorEntry> direct;
  UsedColors* out;
  // Where each list's entries and the direct colours are, and the colour
  // keys pens and shadows name: a document of thousands of colours would
  // otherwise search the lists and the pen table for each one.
  std::unordered_map<int32_t, size_t> listed[3];
  std::unordered_map<std::u16string, size_t> directAt;
  std::unordered_set<int32_t> penOrShadowColors;
};

std::u16string NameOf(const char16_t (&name)[kEntryNameChars]) {
  return std::u16string(name, std::find(name, name + kEntryNameChars, u'\0'));
}

// A class 1 colour counts as black or white at either end of its tint range and as grey between:
// tint 1.0 adds to blackWhiteUses, tint 0.5 to greyUses. Class 2 is grey at any tint, and all
// other classes count as colour.
void CountUse(Survey* s, int32_t colorClass, float tint) {
  if (colorClass == 1) {
    if (tint < 0.0001f || tint > 0.9999f)
      ++s->out->blackWhiteUses;
    else
      ++s->out->greyUses;
  } else if (colorClass == 2) {
    ++s->out->greyUses;
  } else {
    ++s->out->colorUses;
  }
}

// The list entry of a table colour of kind 0, 1 or 2, added when missing.
ListEntry* AddBase(Survey* s, const DocColorEntry& base) {
  // Kinds other than RGB and spot go to list 0. The pointer returned points into a vector, so it
  // holds only until the next entry is added to the same list.
  const int l = base.kind == kDocColorRGB ? 1 : base.kind == kDocColorSpot ? 2 : 0;
  std::vector<ListEntry>& list = s->lists[l];
  if (auto at = s->listed[l].find(base.key); at != s->listed[l].end()) return &list[at->second];
  ListEntry e{};
  std::memcpy(e.head.name, base.name, sizeof(e.head.name));
  e.head.key = base.key;
  // Set once, when the entry is made, so penOrShadowColors must be complete before the first call.
  e.head.usedByPenOrShadow = s->penOrShadowColors.count(base.key) ? 1 : 0;
  // Spot colours are classified by their CMYK values, like process colours.
  e.head.colorClass = base.kind == kDocColorRGB ? ClassifyRGB(base.values) : ClassifyCMYK(base.values);
  s->listed[l].emplace(base.key, list.size());
  list.push_back(e);
  return &list.back();
}

// Keeps an entry's tints in ascending order, without near duplicates. With 0.2 and 0.5 present,
// 0.3 goes in before 0.5, while 0.50005 falls within the tolerance and merges with 0.5. The used
// mark can be set by a later call but is not cleared by one.
void RecordTint(ListEntry* e, float tint, bool used) {
  for (UsedColorTint& t : e->tints)
    if (std::fabs(t.tint - tint) <= 0.0001f) {
      t.used |= used ? 1 : 0;
      return;
    }
  auto at = e->tints.begin();
  while (at != e->tints.end() && at->tint < tint) ++at;
  e->tints.insert(at, UsedColorTint{tint, used ? 1 : 0});
}

// The one way in for colours of pens, shadows, fills and text. Direct CMYK and RGB values are told
// apart by their formatted names, so two values that format alike share one entry, which keeps the
// first value.
void AddSpec(Survey* s, const ColorSpec& c, bool used) {
  if (c.reference == kColorRefCMYK || c.reference == kColorRefRGB) {
    DirectColorEntry d{};
    if (c.reference == kColorRefCMYK)
      FormatCMYKColorName(d.name, c.values, 1.0f);
    else
      FormatRGBColorName(d.name, c.values, 1.0f);
    // The names are made to fit their field: the first equal name is the
    // only one (a new colour is added only when its name is new).
    DirectColorEntry* found = nullptr;
    const std::u16string name = NameOf(d.name);
    if (auto at = s->directAt.find(name); at != s->directAt.end()) found = &s->direct[at->second];
    if (!found) {
      d.color = c;
      s->directAt.emplace(name, s->direct.size());
      s->direct.push_back(d);
      found = &s->direct.back();
    }
    // A direct colour is counted once, at its first real use. An entry made earlier by an unused
    // pen is still counted when an object uses the same colour later.
    if (used && !found->used) {
      found->used = 1;
      CountUse(s, c.reference == kColorRefCMYK ? ClassifyCMYK(c.values) : ClassifyRGB(c.values), 1.0f);
    }
    return;
  }
  if (c.reference <= 0) return;  // none, the fill default, other markers
  DocColorEntry base;
  float tint;
  // A key that does not resolve is left out of the survey without an error.
  if (!ResolveDocColor(s->t, c.reference, &base, &tint)) return;
  // The two tints multiply: a table tint of 0.5 used at 0.4 is recorded as 0.2 of the base colour.
  RecordTint(AddBase(s, base), tint * c.tint, used);
}

// Stands in as the text's element procedure while VisitObject walks its items. The size is checked
// before the colours are read, so an item whose block is smaller than TextRunColors is passed
// over.
bool VisitRunColors(TEHandle, int32_t message, void* element, void* data) {
  if (message != kTEMsgItemState) return true;
  const auto* colors = static_cast<const TextRunColors*>(SL_HandleData(static_cast<Handle>(element)));
  if (colors && SL_GetHandleSize(static_cast<Handle>(element)) >= static_cast<int32_t>(sizeof(TextRunColors))) {
    AddSpec(static_cast<Survey*>(data), colors->second, true);
    AddSpec(static_cast<Survey*>(data), colors->text, true);
  }
  return true;
}

// Takes the colours an object holds itself. Pens and shadows are not looked at here, as their
// colours come from the tables together with the key usage.
bool VisitObject(GrObjectHandle obj, uint32_t, void* context) {
  auto* s = static_cast<Survey*>(context);
  const int type = OBJ_Type(obj);
  if (type == GROBJ_RASTER) {
    static const int kTypes[5] = {1, 8, 24, 36, 50};
    const int pixelType = PM_GetPixelType(OBJ_Rec<GrRasterObject>(obj)->pixmap);
    // The slot is the position in kTypes, so pixel type 24 adds to rasters[2]. A type not in the
    // table is counted nowhere.
    for (int i = 0; i < 5; ++i)
      if (pixelType == kTypes[i]) ++s->out->rasters[i];
    return true;
  }
  if (type == GROBJ_TEXT) {
    auto* text = OBJ_Rec<GrTextObject>(obj);
    if (text->text) {
      // The walk reports to the text's element procedure, so the text's own one is kept and put
      // back afterwards.
      const TEElementProc saved = TE_GetElementProc(text->text);
      TE_SetElementProc(text->text, VisitRunColors);
      TE_VisitItems(text->text, s);
      TE_SetElementProc(OBJ_Rec<GrTextObject>(obj)->text, saved);
      text = OBJ_Rec<GrTextObject>(obj);
    }
    const GrTextFrame& frame = *OBJ_TextFrame(text);
    AddSpec(s, frame.frameOutline, true);
    AddSpec(s, frame.frameFill, true);
    return true;
  }
  const GrDrawHeader* draw = OBJ_Draw(obj);
  // Callouts are passed over, so a fill of their own adds nothing.
  if (!draw || type == GROBJ_CALLOUT) return true;
  const FillSpec& fill = *OBJ_Fill(obj);
  if (fill.kind == kFillSolid) {
    AddSpec(s, fill.color, true);
  } else if (fill.kind == kFillHatching) {
    ColorSpec fg, bg;
    GetFillSpecForeground(&fill, &fg);
    GetFillSpecBackground(&fill, &bg);
    for (const ColorSpec* c : {&fg, &bg}) {
      // AddSpec drops this marker, so the hatching's use of the default colour has to be noted
      // before it gets there.
      if (c->reference == kColorRefFillDefault)
        s->out->defaultColorUsed = 1;
      else
        AddSpec(s, *c, true);
    }
  }
  return true;
}

// Each list's handle is sized once for all its entries: a drawing of
// hundreds of thousands of colours would otherwise grow it entry by entry.
int Publish(Survey* s) {
  for (int l = 0; l < 3; ++l) {
    UsedColorList& out = l == 0 ? s->out->process : l == 1 ? s->out->rgb : s->out->spot;
    const size_t bytes = s->lists[l].size() * sizeof(UsedColorEntry);
    // Handle sizes are 32-bit signed, so a larger list is reported as out of memory instead of
    // being cut by the cast.
    if (bytes > size_t{INT32_MAX} || SL_SetHandleSize(out.entries, static_cast<int32_t>(bytes)) != 0)
      return kErrMemory;
    for (ListEntry& e : s->lists[l]) {
      e.head.tintCount = static_cast<int32_t>(e.tints.size());
      // An entry without tints gets no handle; its tints field stays null from the time it was
      // made.
      if (!e.tints.empty() &&
          SL_NewHandleFromBytes(static_cast<int32_t>(e.tints.size() * sizeof(UsedColorTint)), &e.head.tints,
                                e.tints.data()) != 0) {
        // What is published so far is disposed with the survey.
        SL_SetHandleSize(out.entries, out.count * static_cast<int32_t>(sizeof(UsedColorEntry)));
        return kErrMemory;
      }
      // The count goes up only when an entry is complete with its tints. After a failure the
      // handle is cut to that count, because DisposeUsedColors goes by the handle's size and would
      // otherwise read entries never written.
      static_cast<UsedColorEntry*>(SL_HandleData(out.entries))[out.count++] = e.head;
    }
  }
  const size_t bytes = s->direct.size() * sizeof(DirectColorEntry);
  if (bytes > size_t{INT32_MAX} || SL_SetHandleSize(s->out->direct.entries, static_cast<int32_t>(bytes)) != 0)
    return kErrMemory;
  // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
  if (bytes) std::memcpy(SL_HandleData(s->out->direct.entries), s->direct.data(), bytes);
  s->out->direct.count = static_cast<int32_t>(s->direct.size());
  return 0;
}

}  // namespace

int CollectUsedColorsOf(UsedColors* out, const DocTables* t, GrObjectHandle objects) {
  return CollectUsedColorsWithUsage(out, t, objects, nullptr);
}

// Overwrites the result without freeing what it held, so a filled one must be disposed first. A
// caller that has the key usage already passes it to spare a walk of the objects; with null it is
// collected here.
int CollectUsedColorsWithUsage(UsedColors* out, const DocTables* t, GrObjectHandle objects,
                               const TreeKeyUsage* usage) {
  std::memset(out, 0, sizeof(*out));
  for (UsedColorList* l : {&out->process, &out->rgb, &out->spot, &out->direct})
    if (SL_NewHandle(0, &l->entries, true) != 0) {
      DisposeUsedColors(out);
      return kErrMemory;
    }
  // Without tables the result is valid but empty; colours used directly by the objects are not
  // surveyed either.
  if (!t) return 0;
  ClearTableCountCache();
  Survey s{t, objects, {}, {}, out, {}, {}, {}};
  // What the objects use, in one walk rather than one per entry.
  TreeKeyUsage own;
  if (!usage) {
    CollectTreeKeyUsage(objects, &own);
    usage = &own;
  }
  // This has to come before the colour table is read, since AddBase and the test for tints below
  // both ask this set.
  for (int32_t i = 0; i < Count<PenTraits>(t->pens); ++i)
    s.penOrShadowColors.insert(At<PenTraits>(t->pens, i)->color.reference);
  for (int32_t i = 0; i < Count<ShadowTraits>(t->shadows); ++i)
    s.penOrShadowColors.insert(At<ShadowTraits>(t->shadows, i)->color.reference);
  const int32_t n = Count<ColorTraits>(t->colors);
  for (int32_t i = 0; i < n; ++i) {
    const DocColorEntry c = *At<ColorTraits>(t->colors, i);
    // Base colours are listed whether used or not. A tint is listed only when a pen, a shadow or
    // an object names it, and it starts as unused; a later AddSpec with the same tint marks it.
    if (c.kind != kDocColorTint) {
      AddBase(&s, c);
    } else if (s.penOrShadowColors.count(c.key) || usage->UsesColor(c.key)) {
      DocColorEntry base;
      float tint;
      if (ResolveDocColor(t, c.key, &base, &tint)) RecordTint(AddBase(&s, base), tint, false);
    }
  }
  for (int32_t i = 0; i < Count<PenTraits>(t->pens); ++i) {
    const PenEntry p = *At<PenTraits>(t->pens, i);
    // The colours of unused pens are listed too, but not marked as used, so they stay out of the
    // use counts.
    AddSpec(&s, p.color, usage->UsesPen(p.key));
  }
  for (int32_t i = 0; i < Count<ShadowTraits>(t->shadows); ++i) {
    const ShadowEntry sh = *At<ShadowTraits>(t->shadows, i);
    AddSpec(&s, sh.color, usage->UsesShadow(sh.key));
  }
  if (objects) WalkObjects(objects, VisitObject, kWalkEverything | kWalkSubObjects | kWalkChildrenFirst, &s);
  // Counting waits until here so that a tint counts once, however many objects share it. Direct
  // colours were counted in AddSpec.
  for (int l = 0; l < 3; ++l)
    for (const ListEntry& e : s.lists[l])
      for (const UsedColorTint& tint : e.tints)
        if (tint.used) CountUse(&s, e.head.colorClass, tint.tint);
  const int status = Publish(&s);
  if (status != 0) DisposeUsedColors(out);
  return status;
}

// A null document still leaves a zeroed result behind, along with the error.
int CollectUsedColors(UsedColors* out, const DocumentRecord* doc) {
  if (!doc) {
    std::memset(out, 0, sizeof(*out));
    return kErrBadHandle;
  }
  return CollectUsedColorsOf(out, &doc->tables, doc->objects.drawing);
}

void DisposeUsedColors(UsedColors* r) {
  for (UsedColorList* l : {&r->process, &r->rgb, &r->spot}) {
    auto* e = static_cast<UsedColorEntry*>(SL_HandleData(l->entries));
    // Goes by the handle's size, not by the count field, so the handle must hold only complete
    // entries. Direct colours have no tints and need just the second loop.
    const int32_t n = SL_GetHandleSize(l->entries) / static_cast<int32_t>(sizeof(UsedColorEntry));
    for (int32_t i = 0; i < n; ++i) SL_DisposeHandle(e[i].tints);
  }
  for (UsedColorList* l : {&r->process, &r->rgb, &r->spot, &r->direct}) SL_DisposeHandle(l->entries);
  std::memset(r, 0, sizeof(*r));
}
