// cgmcallout.cpp: callout structures, callout style and text format
// attributes, read and written.
#include "engine/cgm/cgmcallout.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cgm/cgmapsprefs.h"
#include "engine/cgm/cgmapstables.h"
#include "engine/cgm/cgmmatch.h"
#include "engine/cgm/cgmnamematch.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/model/callout.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/model/textobject.h"
#include "qor_common/gdi/font/fontlist.h"

namespace {

// Stands in a key or setting for "as the callout style has it". Readers and writers here must pass
// it through unmapped and unapplied, so it must not be treated as a table key or a position.
constexpr int32_t kMarker = kCalloutAsStyle;
constexpr float kMarkerF = kCalloutAsStyleF;

// Compares with a small tolerance, so a marker that picked up a rounding difference still counts
// as the marker and is not taken for a real size.
bool IsMarkerF(float v) { return std::fabs(v - kMarkerF) < 0.01f; }

// Stops at the first zero or at cap, whichever comes first, so a name that fills its whole field
// without a terminator is read without running past the end.
std::u16string Field(const char16_t* text, size_t cap) {
  size_t n = 0;
  while (n < cap && text[n]) n++;
  return std::u16string(text, n);
}

void SetField(char16_t* field, size_t cap, std::u16string_view text) {
  // One element is kept back for the terminator: with cap 32 at most 31 characters are copied and
  // longer text is cut. The cap must be at least 1.
  size_t n = std::min(text.size(), cap - 1);
  std::memcpy(field, text.data(), n * sizeof(char16_t));
  // Clears the rest of the field, not just one element, so no characters of an earlier, longer
  // text stay behind the new one.
  for (size_t i = n; i < cap; i++) field[i] = 0;
}

// ---- reading a callout structure ------------------------------------------------------

// What the "info" attribute sets apart from the style, in the layout of a
// style; texts empty stay as the style.
struct CalloutOverrides {
  // Looked up by name in EndCalloutAps, which falls back to style key 1 when the document has no
  // style of that name.
  std::u16string styleName;
  CalloutStyle values;
  // The order differs from the order in the attribute, where placement and label flags come before
  // the extra setting. ReadInfo reorders them and BuildCallout relies on the order given here.
  int32_t settings[4];  // extra setting, placement, label flags, start
  // The marker means that no format was named and the style's own format stays.
  int32_t textFormat = kMarker;
  std::u16string prefix, suffix;
};

// Accepts an entry only if "info" is its sole attribute and its five members have the types and
// counts that AddCalloutInfoAttribute writes. On false the overrides may be partly filled or
// uninitialised, so the caller must not use them.
bool ReadInfo(CgmReaderRecord* rec, const ApsEntry& e, CalloutOverrides* o) {
  if (e.attributes.size() != 1 || !ApsNameHas(e.attributes[0].name, u"info")) return false;
  const SdrRecord& v = e.attributes[0].value;
  if (v.members.size() != 5 || !SdrMemberIs(v, 0, kSdrSF, 1) || !SdrMemberIs(v, 1, kSdrIF32, 14) ||
      !SdrMemberIs(v, 2, kSdrVDC, 4) || !SdrMemberIs(v, 3, kSdrR, 10) || !SdrMemberIs(v, 4, kSdrSF, 3))
    return false;
  int32_t k[14];
  float sizes[4], colours[10];
  if (!SdrGetString(v.members[0], &o->styleName) || !SdrGetInt32s(v.members[1], 14, k) ||
      v.members[2].reals.size() != 4 || !SdrGetReals(v.members[3], 10, colours))
    return false;
  for (int i = 0; i < 4; i++) sizes[i] = static_cast<float>(v.members[2].reals[static_cast<size_t>(i)]);
  // Our writer names pens, line styles, shadows and colours by their
  // positions in the preference structure before the callout; 254 is the
  // style's own.
  if (const ApsTableMaps* m = rec->prefTableMaps.get()) {
    // Replaces a position by the document's key in place and leaves the marker alone. Without
    // table maps this block is skipped and the numbers read serve as keys as they are.
    auto at = [m](int32_t* v, int32_t (*keyAt)(const ApsTableMaps&, int32_t)) {
      if (*v != kMarker) *v = keyAt(*m, *v);
    };
    at(&k[0], ApsPenKeyAt);
    at(&k[1], ApsLineStyleKeyAt);
    at(&k[2], ApsShadowKeyAt);
    at(&k[3], ApsPenKeyAt);
    at(&k[4], ApsLineStyleKeyAt);
    at(&k[5], ApsShadowKeyAt);
    at(&k[12], ApsColorKeyAt);
    at(&k[13], ApsColorKeyAt);
  }
  CalloutStyle& s = o->values;
  // Clears the fields that the attribute does not carry, so they hold zero and not stray memory.
  // BuildCallout copies only the fields set below.
  std::memset(&s, 0, sizeof(s));
  s.leaderPen = k[0];
  s.leaderLineStyle = k[1];
  s.leaderShadow = k[2];
  s.shapePen = k[3];
  s.shapeLineStyle = k[4];
  s.shapeShadow = k[5];
  // Written as placement, label flags, extra setting, start.
  o->settings[0] = k[8];
  o->settings[1] = k[6];
  o->settings[2] = k[7];
  o->settings[3] = k[9];
  s.shapeKind = k[10];
  // Bits 1, 2, 4 and 8 say which of the four sizes are the style's own. The size stored for such a
  // bit is only a filler zero. With flags 5, width and margin become the marker while height and
  // text value come from sizes[1] and sizes[3].
  const int32_t flags = k[11];
  s.shapeWidth = (flags & 1) ? kMarkerF : sizes[0];
  s.shapeHeight = (flags & 2) ? kMarkerF : sizes[1];
  s.margin = (flags & 4) ? kMarkerF : sizes[2];
  // Bit 0x1000 is tested first and wins over bit 8. It stands for a negative text value, which
  // comes back as -256 whatever number was stored.
  s.text.textValue = (flags & 0x1000) ? -256.0f : (flags & 8) ? kMarkerF : sizes[3];
  // Each colour takes five reals, four values and then the tint, with its reference from k[12] or
  // k[13]. A marker reference makes BuildCallout ignore the whole colour.
  s.text.text = ColorSpec{{colours[0], colours[1], colours[2], colours[3]}, k[12], colours[4]};
  s.text.second = ColorSpec{{colours[5], colours[6], colours[7], colours[8]}, k[13], colours[9]};
  o->prefix = std::u16string(SdrStringAt(v.members[4], 0));
  o->suffix = std::u16string(SdrStringAt(v.members[4], 1));
  std::u16string format(SdrStringAt(v.members[4], 2));
  // An empty name leaves the marker in place. A name that the document does not know gives key 1,
  // so the callout never refers to a format that was not found.
  if (!format.empty()) {
    TextFormatList list;
    int32_t key = -1;
    if (rec->window && CgmGetTextFormats(rec, &list))
      key = FindTextFormatKeyByName(list.formats, format.c_str());
    o->textFormat = key > 0 ? key : 1;
  }
  return true;
}

// The collected objects in drawing order (the entry holds them newest first).
std::vector<GrObjectHandle> TakeObjects(ApsEntry* e) {
  std::vector<GrObjectHandle> out;
  GrObjectHandle list = e->objects;
  // The entry lets go of the list before it is taken apart, so from here on the objects belong to
  // the returned vector alone and the caller must place or free each one.
  e->objects = nullptr;
  while (list) {
    GrObjectHandle o = list;
    UnlinkObject(&list, o);
    // Inserting at the front turns the order round: a list holding C, B, A comes out as A, B, C.
    out.insert(out.begin(), o);
  }
  return out;
}

// Removes the object from the vector as well, so a later search cannot pick the same piece twice
// and the final clean-up does not free it. Returns null when nothing passes the test.
GrObjectHandle TakeFirst(std::vector<GrObjectHandle>* v, bool (*test)(GrObjectHandle)) {
  for (auto it = v->begin(); it != v->end(); ++it)
    if (test(*it)) {
      GrObjectHandle o = *it;
      v->erase(it);
      return o;
    }
  return nullptr;
}

// Only x and y are compared; a difference in z does not count.
bool Near2(const FloatPoint3D& a, const FloatPoint3D& b) {
  return std::fabs(a.x - b.x) <= 0.01f && std::fabs(a.y - b.y) <= 0.01f;
}

// The other half of a pair our writer draws apart.
bool IsDuplicate(GrObjectHandle of, GrObjectHandle o) {
  if (OBJ_Type(of) != OBJ_Type(o)) return false;
  // Ellipses are matched by centre alone, so two of different sizes around the same point also
  // count as a pair.
  if (OBJ_Type(o) == GROBJ_ELLIPSE)
    return Near2(OBJ_Rec<GrEllipseObject>(of)->centre, OBJ_Rec<GrEllipseObject>(o)->centre);
  if (OBJ_Type(o) != GROBJ_POLYLINE || OBJ_PointCount(o) != OBJ_PointCount(of)) return false;
  if (!Near2(OBJ_PathStart(of), OBJ_PathStart(o))) return false;
  // The start was compared above, so n points leave n - 1 segment ends to check. With 4 points the
  // loop compares ends 0, 1 and 2.
  for (int32_t i = 0; i + 1 < OBJ_PointCount(o); i++)
    if (!Near2(OBJ_PathEnd(of, i), OBJ_PathEnd(o, i))) return false;
  return true;
}

// The object searched for must already be out of the vector, or it would match itself. Both
// TakeFirst and TakeLeader see to that.
GrObjectHandle TakeDuplicate(std::vector<GrObjectHandle>* v, GrObjectHandle of) {
  for (auto it = v->begin(); it != v->end(); ++it)
    if (IsDuplicate(of, *it)) {
      GrObjectHandle o = *it;
      v->erase(it);
      return o;
    }
  return nullptr;
}

// The unfilled polyline whose first segment has the thinnest pen.
GrObjectHandle TakeLeader(CgmReaderRecord* rec, std::vector<GrObjectHandle>* v) {
  DocTables t;
  // Without document tables every width below counts as 0, and the first suitable polyline in
  // drawing order is then taken.
  const bool tables = rec->window && CgmGetTables(rec, &t);
  // An index equal to the size means that no candidate has been found yet.
  size_t best = v->size();
  float bestWidth = 0;
  for (size_t i = 0; i < v->size(); i++) {
    GrObjectHandle o = (*v)[i];
    if (OBJ_Type(o) != GROBJ_POLYLINE || OBJ_PointCount(o) < 1 || GetObjectFillKind(o) != kFillNone) continue;
    const int32_t pen = OBJ_SegStyle(o, 0).pen;
    // A first segment without a pen is not visible as a line and cannot be the leader.
    if (pen == kNoKey) continue;
    PenEntry entry;
    const float width = tables && GetPenEntry(&t, pen, &entry) ? entry.width : 0;
    // The strict comparison keeps the earlier polyline when two pens are equally wide. With widths
    // 2, 1, 1 the second one is taken.
    if (best == v->size() || width < bestWidth) {
      best = i;
      bestWidth = width;
    }
  }
  if (best == v->size()) return nullptr;
  GrObjectHandle o = (*v)[best];
  v->erase(v->begin() + static_cast<std::ptrdiff_t>(best));
  return o;
}

void Free(GrObjectHandle* o) {
  // Clears the caller's handle too, so calling this again for the same variable does nothing.
  if (*o) DeleteObject(o, nullptr, false);
  *o = nullptr;
}

// The callout of the style with the overrides, leader and text its children.
int BuildCallout(CgmReaderRecord* rec, const CalloutOverrides& o, int32_t styleKey, GrObjectHandle leader,
                 GrObjectHandle text, const FillSpec* shapeFill, GrObjectHandle* out) {
  *out = nullptr;
  DocumentRecord* doc = CgmDocument(rec);
  GrObjectHandle callout = NewCalloutObject(styleKey);
  if (!callout) {
    // Leader and text belong to this function from the call on. They are deleted here on failure;
    // otherwise they become children and go with the callout. The caller must not touch them
    // afterwards.
    DeleteObject(&leader, nullptr, false);
    DeleteObject(&text, nullptr, false);
    return kErrMemory;
  }
  auto* c = OBJ_Rec<GrCalloutObject>(callout);
  // These fields are set before the style is looked up, so the callout keeps its own settings even
  // when no style is found and the function returns early. Markers are stored as they are, meaning
  // "as the style".
  c->extraSetting = o.settings[0];
  c->placement = o.settings[1];
  c->labelFlags = o.settings[2];
  c->start = o.settings[3];
  c->shapeKind = o.values.shapeKind;
  c->shapeWidth = o.values.shapeWidth;
  c->shapeHeight = o.values.shapeHeight;
  c->margin = o.values.margin;
  // An empty affix is not stored, since in the attribute it means that the style's own text
  // applies.
  if (!o.prefix.empty()) SetField(c->prefix, kCalloutAffixChars, o.prefix);
  if (!o.suffix.empty()) SetField(c->suffix, kCalloutAffixChars, o.suffix);
  AddChildren(callout, leader, false);
  AddChildren(callout, text, false);
  // A working copy: the overrides are laid over it and it is then applied to the callout. The
  // style in the document's table is not edited here.
  CalloutStyle style;
  if (!doc || !GetCalloutStyle(&doc->tables, &style, styleKey)) {
    // No styles at all: the callout keeps its pieces as they were drawn.
    *out = callout;
    return kNoErr;
  }
  const CalloutStyle& v = o.values;
  // Lays one override over the style. If the style has pen 3, the marker leaves 3 and the value 7
  // replaces it.
  auto take = [](int32_t* into, int32_t value) {
    if (value != kMarker) *into = value;
  };
  auto takeF = [](float* into, float value) {
    if (!IsMarkerF(value)) *into = value;
  };
  take(&style.leaderPen, v.leaderPen);
  take(&style.leaderLineStyle, v.leaderLineStyle);
  take(&style.leaderShadow, v.leaderShadow);
  take(&style.shapePen, v.shapePen);
  take(&style.shapeLineStyle, v.shapeLineStyle);
  take(&style.shapeShadow, v.shapeShadow);
  take(&style.shapeKind, v.shapeKind);
  // The callout's own settings and texts too: its numbering start, label
  // flags, prefix and suffix decide below how its label is read.
  take(&style.extraSetting, o.settings[0]);
  take(&style.placement, o.settings[1]);
  take(&style.labelFlags, o.settings[2]);
  take(&style.start, o.settings[3]);
  if (!o.prefix.empty()) SetField(style.prefix, 64, o.prefix);
  if (!o.suffix.empty()) SetField(style.suffix, 64, o.suffix);
  takeF(&style.shapeWidth, v.shapeWidth);
  takeF(&style.shapeHeight, v.shapeHeight);
  takeF(&style.margin, v.margin);
  takeF(&style.text.textValue, v.text.textValue);
  take(&style.text.styleInfo.paraStyleId, o.textFormat);
  // A colour is replaced as a whole, reference, values and tint together, and only its reference
  // decides. Values beside a marker reference are mere fillers.
  if (v.text.text.reference != kMarker) style.text.text = v.text.text;
  if (v.text.second.reference != kMarker) style.text.second = v.text.second;
  if (shapeFill) style.shapeFill = *shapeFill;  // a view: the working copy frees nothing
  // Font, face and size are not part of the "info" attribute. They are taken from the text as it
  // was drawn, so that applying the style does not reset the label to the style's font.
  TextAttributes gathered = style.text;
  bool first = true;
  GatherTextAttributes(text, &gathered, kTextAttrFont | kTextAttrFace | kTextAttrSize, &first);
  style.text.styleInfo.style.fontId = gathered.styleInfo.style.fontId;
  style.text.styleInfo.style.face = gathered.styleInfo.style.face;
  style.text.styleInfo.style.size = gathered.styleInfo.style.size;
  // The label was written in the numbering of that style: applying the
  // style must read it in the same numbering, not number it again (a label
  // "5" of a callout counting from 4 would become "8").
  OBJ_Rec<GrCalloutObject>(callout)->lastNumbering = style.numbering;
  int status = ApplyCalloutStyle(&style, callout, doc);
  if (status != kNoErr) {
    // Deletes the callout with the leader and text already attached to it, so the caller has
    // nothing left to free.
    DeleteObject(&callout, nullptr, false);
    return status;
  }
  // Comes after the style has been applied, so that it works on the finished callout.
  StoreCalloutStyleOverrides(callout, doc);
  *out = callout;
  return kNoErr;
}

}  // namespace

// Turns the finished structure into a callout when "info" could be read and both a text and a
// leader were found. Otherwise the pieces become a plain group, so the drawing is not lost. An
// empty structure inserts nothing and returns kNoErr.
int EndCalloutAps(CgmReaderRecord* rec) {
  ApsEntry* top = TopApsEntry(rec);
  CalloutOverrides o;
  const bool overrides = ReadInfo(rec, *top, &o);
  // The attributes and objects are taken from the top entry before it is popped, because top must
  // not be used after the pop.
  std::vector<GrObjectHandle> objects = TakeObjects(top);
  PopApsEntry(rec, true);
  GrObjectHandle text = nullptr, shape = nullptr, shapeTwin = nullptr, leader = nullptr, leaderTwin = nullptr;
  if (overrides && !objects.empty()) {
    text = TakeFirst(&objects, [](GrObjectHandle h) { return OBJ_Type(h) == GROBJ_TEXT; });
    // The first solidly filled polyline or ellipse in drawing order is the shape. It must be taken
    // before TakeLeader runs, which considers unfilled polylines only.
    shape = TakeFirst(&objects, [](GrObjectHandle h) {
      return (OBJ_Type(h) == GROBJ_POLYLINE || OBJ_Type(h) == GROBJ_ELLIPSE) && GetObjectFillKind(h) == kFillSolid;
    });
    if (shape) shapeTwin = TakeDuplicate(&objects, shape);
    leader = TakeLeader(rec, &objects);
    if (leader) leaderTwin = TakeDuplicate(&objects, leader);
  }
  GrObjectHandle made = nullptr;
  int status = kNoErr;
  if (text && leader) {
    // Key 1 is the fallback both without a document and when the style name is unknown.
    int32_t styleKey = 1;
    DocumentRecord* doc = CgmDocument(rec);
    if (doc) {
      const int32_t index = FindCalloutStyleByName(&doc->tables, o.styleName.c_str());
      if (index >= 0) styleKey = static_cast<const CalloutStyle*>(SL_HandleData(doc->tables.calloutStyles))[index].key;
    }
    FillSpec fill;
    // The fill specification may still refer to data of the shape, so the shape is freed only
    // after BuildCallout has used it.
    const bool haveFill = shape && GetObjectFillSpec(shape, &fill);
    // The leader and the text go with the callout, made or not.
    status = BuildCallout(rec, o, styleKey, leader, text, haveFill ? &fill : nullptr, &made);
    text = leader = nullptr;
    // The shape, the twins and leftovers are dropped, as the callout is rebuilt from its style,
    // leader and text. Keeping them would draw these parts twice.
    Free(&shape);
    Free(&shapeTwin);
    Free(&leaderTwin);
    for (GrObjectHandle& r : objects) Free(&r);
    objects.clear();
  } else {
    // A plain group of everything the structure held, in drawing order.
    for (GrObjectHandle p : {text, shape, shapeTwin, leader, leaderTwin})
      if (p) objects.push_back(p);
    if (!objects.empty()) {
      made = NewGroupObject();
      if (!made) {
        // The objects have no owner but this vector, so they must be freed before giving up.
        for (GrObjectHandle& r : objects) Free(&r);
        return kErrMemory;
      }
      for (GrObjectHandle r : objects) AddChildren(made, r, false);
    }
  }
  if (status != kNoErr || !made) return status;
  // Bounds are computed once the children are attached and before the object is inserted, so it
  // goes in with its final extent.
  RecomputeObjectBounds(made);
  return InsertCgmObject(made, rec);
}

// ---- text formats -----------------------------------------------------------------------

uint16_t FontIdOrDefault(std::u16string_view name) {
  if (!name.empty()) {
    // The font lookup needs a terminated string, which a view does not promise, hence the copy.
    std::u16string n(name);
    const int32_t id = FNT_GetFontID(n.c_str());
    if (id > 0) return static_cast<uint16_t>(id);
  }
  return FNT_DefaultFontID();
}

// Takes four members, or six when tab stops follow. On success the caller owns the tab stop handle
// in the entry; on false the output is left untouched.
bool ReadTextFormatAttribute(const SdrRecord& v, TextFormatEntry* out) {
  const size_t members = v.members.size();
  if ((members != 4 && members != 6) || !SdrMemberIs(v, 0, kSdrSF, 1) || !SdrMemberIs(v, 1, kSdrSF, 1) ||
      !SdrMemberIs(v, 2, kSdrIF32, 4) || !SdrMemberIs(v, 3, kSdrR, 4))
    return false;
  int32_t ints[4];
  float reals[4];
  std::u16string name, font;
  if (!SdrGetString(v.members[0], &name) || !SdrGetString(v.members[1], &font) ||
      !SdrGetInt32s(v.members[2], 4, ints) || !SdrGetReals(v.members[3], 4, reals))
    return false;
  // The first integer is the number of tab stops. It sets the length expected of both arrays,
  // which must agree with it or the attribute is refused. With only four members the number is
  // ignored.
  const int32_t tabs = ints[0];
  std::vector<TabStop> stops;
  if (members == 6 && tabs > 0) {
    std::vector<float> positions(static_cast<size_t>(tabs));
    std::vector<int16_t> kinds(static_cast<size_t>(tabs));
    if (!SdrGetReals(v.members[4], tabs, positions.data()) || !SdrGetInt16s(v.members[5], tabs, kinds.data()))
      return false;
    for (int32_t i = 0; i < tabs; i++) stops.push_back(TabStop{positions[static_cast<size_t>(i)], kinds[static_cast<size_t>(i)]});
  }
  TextFormatEntry e;
  std::memset(&e, 0, sizeof(e));
  SetField(e.name, 32, name);
  e.style.fontId = FontIdOrDefault(font);
  e.style.face = static_cast<uint16_t>(ints[1] & 0xFFFF);
  e.style.clientValue = ints[2];
  e.alignment = ints[3] & 0xFFFF;
  e.style.size = reals[0];
  // Any negative spacing is mapped to -1e31, the value kept in the document. AddTextFormatMembers
  // writes every negative spacing as -1, so the two are counterparts.
  e.style.lineSpacing = reals[1] < 0 ? -1e31f : reals[1];
  e.style.baselineShift = reals[2];
  e.style.charSpacing = reals[3];
  // Without stops the handle stays null from the memset above, which the writer reads as zero
  // tabs.
  if (!stops.empty() &&
      SL_NewHandleFromBytes(static_cast<int32_t>(stops.size() * sizeof(TabStop)), &e.tabStops, stops.data()) != kNoErr)
    return false;
  *out = e;
  return true;
}

// Updates the document's format of the same name or adds a new one. The entry's tab stop handle is
// released on every path, so the caller must not use or free it after the call. Without a window
// or a format list nothing is stored and the result is kNoErr.
int AddReadTextFormat(CgmReaderRecord* rec, TextFormatEntry* entry) {
  TextFormatList list;
  int status = kNoErr;
  if (rec->window && CgmGetTextFormats(rec, &list)) {
    const int32_t n = CountTextFormats(list.formats);
    const std::u16string name = Field(entry->name, 32);
    int32_t match = -1;
    for (int32_t i = 0; i < n && match < 0; i++) {
      const TextFormatEntry& d = static_cast<const TextFormatEntry*>(SL_HandleData(list.formats))[i];
      const std::u16string own = Field(d.name, 32);
      // The key takes part in the comparison so that a standard format can match although its name
      // is written differently.
      if (own == name || IsStandardTextFormatName(d.key, own, name)) match = i;
    }
    if (match >= 0) {
      const TextFormatEntry& d = static_cast<const TextFormatEntry*>(SL_HandleData(list.formats))[match];
      // The existing key and spelling of the name are kept, so references to the format by key
      // remain valid while its contents are replaced.
      entry->key = d.key;
      std::memcpy(entry->name, d.name, sizeof(entry->name));
      ReplaceTextFormatEntry(list.formats, entry);
    } else {
      entry->key = NewTextFormatKey(list.formats);
      if (!AddTextFormatEntry(&list.formats, entry)) status = kErrMemory;
      else SetDocTextFormats(CgmDocument(rec), &list);
    }
  }
  if (entry->tabStops) SL_DisposeHandle(entry->tabStops);
  entry->tabStops = nullptr;
  return status;
}

// ---- callout styles ---------------------------------------------------------------------

bool ReadCalloutStyleAttribute(CgmReaderRecord* rec, const SdrRecord& v, CalloutStyle* out) {
  if (v.members.size() != 9) return false;
  // The eighth member comes with five or six integers. The sixth is the numbering start; without
  // it the start is 1.
  const bool sixth = SdrMemberIs(v, 7, kSdrIF32, 6);
  if (!SdrMemberIs(v, 0, kSdrSF, 1) || !SdrMemberIs(v, 1, kSdrIF32, 7) || !SdrMemberIs(v, 2, kSdrR, 5) ||
      !SdrMemberIs(v, 3, kSdrIF32, 2) || !SdrMemberIs(v, 4, kSdrSF, 4) || !SdrMemberIs(v, 5, kSdrIF32, 2) ||
      !SdrMemberIs(v, 6, kSdrR, 10) || !(sixth || SdrMemberIs(v, 7, kSdrIF32, 5)) || !SdrMemberIs(v, 8, kSdrR, 5))
    return false;
  std::u16string name;
  int32_t keys[7], fill[2], refs[2], tail[6];
  float fillColour[5], colours[10], sizes[5];
  if (!SdrGetString(v.members[0], &name) || !SdrGetInt32s(v.members[1], 7, keys) ||
      !SdrGetReals(v.members[2], 5, fillColour) || !SdrGetInt32s(v.members[3], 2, fill) ||
      !SdrGetInt32s(v.members[5], 2, refs) || !SdrGetReals(v.members[6], 10, colours) ||
      !SdrGetInt32s(v.members[7], sixth ? 6 : 5, tail) || !SdrGetReals(v.members[8], 5, sizes))
    return false;
  CalloutStyle s;
  // Gives defined contents for the case that there is no document or no style to start from.
  std::memset(&s, 0, sizeof(s));
  DocumentRecord* doc = CgmDocument(rec);
  if (doc) {
    // Starts from the document's style of the same name, or else from style 1, so that fields the
    // attribute does not carry keep sensible values. Everything assigned below replaces them.
    const int32_t index = FindCalloutStyleByName(&doc->tables, name.c_str());
    const auto* styles = static_cast<const CalloutStyle*>(SL_HandleData(doc->tables.calloutStyles));
    if (index >= 0) s = styles[index];
    else GetCalloutStyle(&doc->tables, &s, 1);
  }
  SetField(s.name, kEntryNameChars, name);
  s.leaderPen = keys[0];
  s.leaderLineStyle = keys[1];
  s.leaderShadow = keys[2];
  s.shapeKind = keys[3];
  s.shapePen = keys[4];
  s.shapeLineStyle = keys[5];
  s.shapeShadow = keys[6];
  // Only plain fills travel; the starting record's fill stays the table's.
  InitFillSpec(&s.shapeFill);
  // fill[0] is the colour reference and fill[1] the kind. Any other kind than solid leaves the
  // fill as InitFillSpec set it.
  if (fill[1] == kFillSolid) {
    ColorSpec c{{fillColour[0], fillColour[1], fillColour[2], fillColour[3]}, fill[0], fillColour[4]};
    SetFillSpecSolid(&s.shapeFill, &c);
    CgmNoteSolidFill(rec, c);
  }
  TextFormatList list;
  int32_t format = -1;
  std::u16string formatName(SdrStringAt(v.members[4], 0));
  if (rec->window && CgmGetTextFormats(rec, &list))
    format = FindTextFormatKeyByName(list.formats, formatName.c_str());
  // An unknown format name, or no format list, gives format 1.
  s.text.styleInfo.paraStyleId = format > 0 ? format : 1;
  s.text.styleInfo.style.fontId = FontIdOrDefault(SdrStringAt(v.members[4], 1));
  SetField(s.prefix, 64, SdrStringAt(v.members[4], 2));
  SetField(s.suffix, 64, SdrStringAt(v.members[4], 3));
  s.text.text = ColorSpec{{colours[0], colours[1], colours[2], colours[3]}, refs[0], colours[4]};
  s.text.second = ColorSpec{{colours[5], colours[6], colours[7], colours[8]}, refs[1], colours[9]};
  s.numbering = tail[0];
  s.extraSetting = tail[1];
  s.placement = tail[2];
  s.labelFlags = tail[3];
  s.text.styleInfo.style.face = static_cast<uint16_t>(tail[4] & 0xFFFF);
  s.start = sixth ? tail[5] : 1;
  s.shapeWidth = sizes[0];
  s.shapeHeight = sizes[1];
  s.margin = sizes[2];
  s.text.styleInfo.style.size = sizes[3];
  s.text.textValue = sizes[4];
  *out = s;
  return true;
}

namespace {

int ReadTextFormatHook(CgmReaderRecord* rec, const SdrRecord& value) {
  TextFormatEntry e;
  // An attribute of another layout is passed over without an error, so one odd record does not
  // stop the reading.
  if (!ReadTextFormatAttribute(value, &e)) return kNoErr;
  return AddReadTextFormat(rec, &e);
}

// Leaves the key at -1 when no style could be read or stored, even though the result is kNoErr.
// Callers must look at the key and not only at the status.
int ReadCalloutStyleHook(CgmReaderRecord* rec, const SdrRecord& value, int32_t* key) {
  *key = -1;
  CalloutStyle s;
  if (!rec->window || !ReadCalloutStyleAttribute(rec, value, &s)) return kNoErr;
  // One number carries three outcomes: kErrMemory is a failure, a positive value is the key of a
  // matching style, and anything else means that the style must be added.
  int32_t matched = MatchCalloutStyle(rec, &s);
  if (matched == kErrMemory) return kErrMemory;
  if (matched > 0) {
    *key = matched;
    return kNoErr;
  }
  DocTables t;
  if (!CgmGetTables(rec, &t)) return kNoErr;
  // New styles are numbered by count: with three styles present the new one gets key 4.
  s.key = CountCalloutStyles(t.calloutStyles) + 1;
  if (!AppendCalloutStyle(&t, &s)) return kErrMemory;
  // Hands the changed tables back, since the style was appended through the local copy.
  CgmSetTables(rec, &t);
  *key = s.key;
  return kNoErr;
}

}  // namespace

const CgmPrefStyleReaders* CgmCalloutStyleReaders() {
  // Static storage keeps the returned pointer valid for as long as the program runs.
  static constexpr CgmPrefStyleReaders kReaders = {.readTextFormat = ReadTextFormatHook,
                                                   .readCalloutStyle = ReadCalloutStyleHook};
  return &kReaders;
}

// ---- writer side --------------------------------------------------------------------------

namespace {

// The marker is passed on unchanged, because ReadInfo recognises it before it maps positions back
// to keys. Without a callback the key itself is written.
int32_t Position(const CgmCalloutWriter* w, int32_t (*proc)(void*, int32_t), int32_t key) {
  if (key == kMarker) return kMarker;
  return proc ? proc(w->context, key) : key;
}

// Fills five floats, the four colour values and then the tint, which is the order the readers
// expect.
void ColourValues(const CgmCalloutWriter* w, const ColorSpec& c, float out[5]) {
  if (w->colorValues) {
    w->colorValues(w->context, c, out);
    return;
  }
  for (int i = 0; i < 4; i++) out[i] = c.values[i];
  out[4] = c.tint;
}

std::u16string FontName(uint16_t id) {
  char16_t name[256] = {};
  // An unknown or nameless font is written under the default font's name, so the reader has a name
  // to look up.
  if (!FNT_GetFontName(name, id) || !name[0]) FNT_GetFontName(name, FNT_DefaultFontID());
  return name;
}

std::u16string FormatName(const CgmCalloutWriter* w, int32_t key) {
  char16_t name[33] = {};
  // An empty result means no document or an unknown key. AddCalloutStyleAttribute uses that to
  // fall back to format 1.
  if (!w->doc || !GetTextFormatName(w->doc->textFormats.formats, key, name)) return u"";
  return Field(name, 32);
}

bool CalloutIdTaken(const CgmCalloutWriter* w, const std::u16string& id) {
  // Without a document there is nothing to search, so every id counts as free.
  if (!w->doc) return false;
  return FindObjectByInfoId(OBJ_DocState(w->doc)->drawing, id.c_str()) != nullptr;
}

}  // namespace

// The counterpart of ReadInfo: the five members and the order of the fourteen integers must stay
// in step with it, or callouts come back as plain groups or with mixed-up settings.
int AddCalloutInfoAttribute(CgmCalloutWriter* w, GrObjectHandle callout, ApsEntry* entry) {
  const auto* c = OBJ_Rec<GrCalloutObject>(callout);
  CalloutStyle style;
  std::u16string styleName;
  if (w->doc && GetCalloutStyle(&w->doc->tables, &style, c->styleKey)) styleName = Field(style.name, kEntryNameChars);
  int32_t flags = 0;
  const float sizes[4] = {c->shapeWidth, c->shapeHeight, c->margin, c->text.textValue};
  float vdc[4];
  for (int i = 0; i < 4; i++) {
    const bool marker = IsMarkerF(sizes[i]);
    // Bit i marks size i as the style's own and a zero goes into its place. If width and margin
    // are markers, the flags are 1 + 4 = 5 and the sizes written are 0, height, 0, text value.
    if (marker) flags |= 1 << i;
    vdc[i] = marker ? 0 : sizes[i];
  }
  // A negative text value gets its own bit, which the reader turns into -256 without looking at
  // the size.
  if (!IsMarkerF(c->text.textValue) && c->text.textValue < 0) flags |= 0x1000;
  // Despite the variable names, the reference of text is written first and that of second after
  // it, in the same order as their colour values below.
  const int32_t secondRef = c->text.text.reference, firstRef = c->text.second.reference;
  float colours[10] = {};
  if (secondRef != kMarker) ColourValues(w, c->text.text, colours);
  if (firstRef != kMarker) ColourValues(w, c->text.second, colours + 5);
  // An affix that begins with the marker is the style's own and is written as an empty string,
  // which the reader leaves to the style.
  const std::u16string prefix = c->prefix[0] == kMarker ? u"" : Field(c->prefix, kCalloutAffixChars);
  const std::u16string suffix = c->suffix[0] == kMarker ? u"" : Field(c->suffix, kCalloutAffixChars);
  const int32_t formatKey = c->text.styleInfo.paraStyleId;
  const std::u16string format = formatKey == kMarker ? u"" : FormatName(w, formatKey);
  SdrRecord* sdr = AddWriterApsAttribute(entry, u"info");
  int status = SdrAddStrings(sdr, {styleName});
  if (status == kNoErr)
    status = SdrAddInts(sdr, kSdrIF32,
                        {Position(w, w->penPosition, c->leaderPen), Position(w, w->lineStylePosition, c->leaderLineStyle),
                         Position(w, w->shadowPosition, c->leaderShadow), Position(w, w->penPosition, c->shapePen),
                         Position(w, w->lineStylePosition, c->shapeLineStyle),
                         Position(w, w->shadowPosition, c->shapeShadow), c->placement, c->labelFlags,
                         c->extraSetting, c->start, c->shapeKind, flags, Position(w, w->colorPosition, secondRef),
                         Position(w, w->colorPosition, firstRef)});
  if (status == kNoErr) status = SdrAddReals(sdr, kSdrVDC, {vdc[0], vdc[1], vdc[2], vdc[3]});
  if (status == kNoErr) status = SdrAddMember(sdr, kSdrR, 10, {}, colours, {});
  if (status == kNoErr) status = SdrAddStrings(sdr, {prefix, suffix, format});
  return status;
}

int BeginCalloutAps(CgmCalloutWriter* w, GrObjectHandle callout) {
  ApsEntry entry;
  ClearApsEntry(&entry);
  // The first number from the counter on that no object uses as its id.
  for (;; w->calloutCounter++) {
    std::u16string id = u"QorCo";
    for (char ch : std::to_string(w->calloutCounter)) id.push_back(static_cast<char16_t>(ch));
    if (!CalloutIdTaken(w, id)) {
      entry.id = id;
      // Moves past the number just used. If the counter is 7 and "QorCo7" is taken, the id becomes
      // "QorCo8" and the next search starts at 9.
      w->calloutCounter++;
      break;
    }
  }
  entry.type = u"grobject";
  entry.inheritance = 0;
  int status = kNoErr;
  // The attribute goes out only in profile 1 and only for a callout with a leader. Without it
  // EndCalloutAps makes a plain group.
  if (w->profileId == 1 && FindCalloutLeader(callout)) status = AddCalloutInfoAttribute(w, callout, &entry);
  if (status == kNoErr) status = EmitApsBegin(w->emitter, entry);
  // Counted only once the begin has been written, so a failed begin leaves the depth as it was.
  if (status == kNoErr) w->depth++;
  return status;
}

int WriteCalloutObject(CgmCalloutWriter* w, GrObjectHandle callout) {
  GrObjectHandle children = OBJ_FirstChild(callout);
  if (!children) return kNoErr;
  if (!w->exportObjects) return kErrBadArg;
  // Application structures exist only from CGM version 4 on. For older versions, or when they are
  // suppressed, the children are written as ordinary objects.
  if (w->metafileVersion < 4 || w->suppressAps) return w->exportObjects(w->context, children);
  int status = BeginCalloutAps(w, callout);
  if (status != kNoErr) return status;
  // Runs after the structure has begun and before the children are written, so its output comes
  // first inside the structure.
  if (w->writeSequences) status = w->writeSequences(w->context, callout);
  if (status == kNoErr) status = w->exportObjects(w->context, children);
  w->depth--;
  if (status == kNoErr) status = EmitApsEnd(w->emitter);
  return status;
}

int AddCalloutStyleAttribute(CgmCalloutWriter* w, const CalloutStyle& s, ApsEntry* entry) {
  // Fills other than none and solid do not travel.
  const bool plain = s.shapeFill.kind == kFillNone || s.shapeFill.kind == kFillSolid;
  // What is written for a fill that does not travel: no colour, full tint, kind none and no
  // reference.
  float fillColour[5] = {0, 0, 0, 0, 1};
  int32_t fillRef = kNoKey, fillKind = kFillNone;
  if (plain) {
    fillKind = s.shapeFill.kind;
    // The "no key" value is not a table key, so it skips the position lookup and is written
    // unchanged.
    fillRef = s.shapeFill.color.reference == kNoKey ? kNoKey : Position(w, w->colorPosition, s.shapeFill.color.reference);
    ColourValues(w, s.shapeFill.color, fillColour);
  }
  std::u16string format = FormatName(w, s.text.styleInfo.paraStyleId);
  if (format.empty()) format = FormatName(w, 1);
  float colours[10];
  ColourValues(w, s.text.text, colours);
  ColourValues(w, s.text.second, colours + 5);
  // The nine members follow in the order ReadCalloutStyleAttribute checks them. A change of order,
  // type or count here must be made there too, or the reader refuses the attribute.
  SdrRecord* sdr = AddWriterApsAttribute(entry, u"callout");
  int status = SdrAddStrings(sdr, {Field(s.name, kEntryNameChars)});
  if (status == kNoErr)
    status = SdrAddInts(sdr, kSdrIF32,
                        {Position(w, w->penPosition, s.leaderPen), Position(w, w->lineStylePosition, s.leaderLineStyle),
                         Position(w, w->shadowPosition, s.leaderShadow), s.shapeKind,
                         Position(w, w->penPosition, s.shapePen), Position(w, w->lineStylePosition, s.shapeLineStyle),
                         Position(w, w->shadowPosition, s.shapeShadow)});
  if (status == kNoErr) status = SdrAddMember(sdr, kSdrR, 5, {}, fillColour, {});
  if (status == kNoErr) status = SdrAddInts(sdr, kSdrIF32, {fillRef, fillKind});
  if (status == kNoErr)
    status = SdrAddStrings(sdr, {format, FontName(s.text.styleInfo.style.fontId), Field(s.prefix, 64), Field(s.suffix, 64)});
  if (status == kNoErr)
    status = SdrAddInts(sdr, kSdrIF32,
                        {Position(w, w->colorPosition, s.text.text.reference),
                         Position(w, w->colorPosition, s.text.second.reference)});
  if (status == kNoErr) status = SdrAddMember(sdr, kSdrR, 10, {}, colours, {});
  if (status == kNoErr)
    status = SdrAddInts(sdr, kSdrIF32,
                        {s.numbering, s.extraSetting, s.placement, s.labelFlags, s.text.styleInfo.style.face, s.start});
  if (status == kNoErr)
    status = SdrAddReals(sdr, kSdrR,
                         {s.shapeWidth, s.shapeHeight, s.margin, s.text.styleInfo.style.size, s.text.textValue});
  return status;
}

// Writes four members, and two more when there are tab stops, which are the two layouts
// ReadTextFormatAttribute accepts.
int AddTextFormatMembers(const TextFormatEntry& f, SdrRecord* sdr) {
  // The count is not stored in the entry but follows from the handle's size: a handle of three
  // TabStop records gives 3, a null handle 0.
  const int32_t tabs = f.tabStops ? SL_GetHandleSize(f.tabStops) / static_cast<int32_t>(sizeof(TabStop)) : 0;
  int status = SdrAddStrings(sdr, {Field(f.name, 32)});
  if (status == kNoErr) status = SdrAddStrings(sdr, {FontName(f.style.fontId)});
  if (status == kNoErr) status = SdrAddInts(sdr, kSdrIF32, {tabs, f.style.face, f.style.clientValue, f.alignment});
  if (status == kNoErr)
    status = SdrAddReals(sdr, kSdrR,
                         {f.style.size, f.style.lineSpacing < 0 ? -1.0f : f.style.lineSpacing, f.style.baselineShift,
                          f.style.charSpacing});
  if (status != kNoErr || tabs <= 0) return status;
  std::vector<float> positions;
  std::vector<int32_t> kinds;
  const auto* stops = static_cast<const TabStop*>(SL_HandleData(f.tabStops));
  for (int32_t i = 0; i < tabs; i++) {
    // Positions and kinds are split into two parallel arrays, and the reader pairs them again by
    // index.
    positions.push_back(stops[i].position);
    kinds.push_back(stops[i].kind);
  }
  status = SdrAddMember(sdr, kSdrR, tabs, {}, positions, {});
  if (status == kNoErr) status = SdrAddMember(sdr, kSdrIF16, tabs, kinds, {}, {});
  return status;
}

// Adds one "textformat" attribute for each format in list order. On an error it stops, and the
// attributes added so far stay in the entry.
int AddTextFormatAttributes(CgmCalloutWriter*, Handle formats, ApsEntry* entry) {
  const int32_t n = CountTextFormats(formats);
  for (int32_t i = 0; i < n; i++) {
    // Re-read each time: nothing here moves the list, but keep the access plain.
    const TextFormatEntry f = static_cast<const TextFormatEntry*>(SL_HandleData(formats))[i];
    int status = AddTextFormatMembers(f, AddWriterApsAttribute(entry, u"textformat"));
    if (status != kNoErr) return status;
  }
  return kNoErr;
}
