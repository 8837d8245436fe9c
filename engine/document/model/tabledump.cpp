// tabledump.cpp: the tables and the resolved object colours in the
// canonical text dump.
#include "engine/document/model/docwaiting.h"
#include "engine/document/model/tabledump.h"

#include <cstdio>

#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/tablekit.h"
#include "qor_common/strings/oscharset.h"

namespace {

using tablekit::At;
using tablekit::Count;

// '.' and at most 4 decimals, trailing zeros dropped, like the object dump.
std::string N(double v) {
  char buf[64];
  // Fixed notation with four decimals gives every ordinary number a point, and the trimming below
  // depends on it: 100 becomes "100.0000", the loop stops at the point, and the result is "100"
  // with its integer zeros intact. 2.5 becomes "2.5".
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A small negative such as -0.00001 rounds to "-0.0000" and trims to "-0"; folding it into "0"
  // keeps the sign of a vanished value out of the dump.
  return s == "-0" ? "0" : s;
}
std::string I(int64_t v) { return std::to_string(v); }
// cap is the capacity of the name field and limits the length NameLength reports, so a field of
// another size than kEntryNameChars needs its own cap here.
std::string Name(const char16_t* name, int32_t cap = kEntryNameChars) {
  return "\"" + STR_U16ToUtf8(std::u16string_view(name, tablekit::NameLength(name, cap))) + "\"";
}
// Prints the spec as stored, without resolving it: reference, colon, tint. Components follow only
// for the two direct colour references, three for RGB and four for CMYK; for any other reference
// they are left out.
std::string Spec(const ColorSpec& c) {
  std::string s = I(c.reference) + ":" + N(c.tint);
  if (c.reference == kColorRefCMYK || c.reference == kColorRefRGB)
    s += "(" + N(c.values[0]) + "," + N(c.values[1]) + "," + N(c.values[2]) +
         (c.reference == kColorRefCMYK ? "," + N(c.values[3]) : "") + ")";
  return s;
}
// The counterpart of Spec: looks the colour up through the document's tables and prints three
// integers. "No colour" is answered first, so it stays distinct from black, "0,0,0".
std::string Rgb(const DocTables* t, const ColorSpec& c) {
  if (c.reference == kColorRefNone) return "none";
  uint16_t v[3];
  ColorSpecToRGB255(t, &c, v);
  return I(v[0]) + "," + I(v[1]) + "," + I(v[2]);
}

// Carried through the walk's void pointer. Both members are borrowed and must outlive the walk.
struct ColorWalk {
  const DocTables* t;
  std::string* out;
};

// Appends one line per object that has a draw header, even when it has neither a solid fill nor
// pens; then the line holds just the id.
bool DumpObjectColors(GrObjectHandle obj, uint32_t, void* context) {
  auto* w = static_cast<ColorWalk*>(context);
  const GrDrawHeader* draw = OBJ_Draw(obj);
  if (!draw) return true;
  std::string line = "  id=" + I(OBJ_Header(obj)->id);
  if (OBJ_Fill(obj)->kind == kFillSolid) line += " fill=" + Rgb(w->t, OBJ_Fill(obj)->color);
  const int type = OBJ_Type(obj);
  // A range test on the enum values: a type inserted between these two would also be read as
  // having points and segment styles.
  if (type >= GROBJ_POLYLINE && type <= GROBJ_BEZIER) {
    line += " pens=";
    for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
      const SegmentStyle style = OBJ_SegStyle(obj, i);
      PenEntry pen;
      if (i) line += ";";
      line += style.pen == kNoKey || !GetPenEntry(w->t, style.pen, &pen)
                  ? "none"
                  : Rgb(w->t, pen.color) + "@" + N(pen.width);
    }
  }
  *w->out += line + "\n";
  return true;
}

}  // namespace

std::string DOC_DumpTables(DocumentRecord* doc) {
  if (!doc) return {};
  std::string out;
  const DocTables* t = &doc->tables;
  // Must precede the first Count, so that the loop bounds below do not come from counts cached
  // earlier.
  ClearTableCountCache();
  for (int32_t i = 0; i < Count<PenTraits>(t->pens); ++i) {
    const PenEntry& e = *At<PenTraits>(t->pens, i);
    out += "pen " + I(e.key) + " " + Name(e.name) + " w=" + N(e.width) + " color=" + Spec(e.color) +
           " ls=" + I(e.lineStyle) + " sh=" + I(e.shadow) + " partner=" + I(e.partner) + "\n";
  }
  for (int32_t i = 0; i < Count<LineStyleTraits>(t->lineStyles); ++i) {
    const LineStyleEntry& e = *At<LineStyleTraits>(t->lineStyles, i);
    out += "linestyle " + I(e.key) + " " + Name(e.name) + " ends=" + I(e.startEnd) + "," + I(e.endEnd) +
           " scale=" + N(e.scale) + " kind=" + I(e.kind) + " dash=";
    for (int k = 0; k < 6; ++k) out += (k ? "," : "") + N(e.dashes[k]);
    out += "\n";
  }
  for (int32_t i = 0; i < Count<ShadowTraits>(t->shadows); ++i) {
    const ShadowEntry& e = *At<ShadowTraits>(t->shadows, i);
    out += "shadow " + I(e.key) + " " + Name(e.name) + " w=" + N(e.width) + " color=" + Spec(e.color) +
           " class=" + I(e.startClass) + "," + I(e.endClass) + "\n";
  }
  for (int32_t i = 0; i < Count<ColorTraits>(t->colors); ++i) {
    const DocColorEntry& e = *At<ColorTraits>(t->colors, i);
    // A reference to the entry by its own key at full tint, so rgb= shows what a user of this
    // colour gets, next to the stored values.
    const ColorSpec self{{0, 0, 0, 0}, e.key, 1.0f};
    out += "color " + I(e.key) + " " + Name(e.name) + " kind=" + I(e.kind) + " values=" + N(e.values[0]) + "," +
           N(e.values[1]) + "," + N(e.values[2]) + "," + N(e.values[3]) + " tint=" + N(e.tint) +
           " rgb=" + Rgb(t, self) + "\n";
  }
  // Counts the top-level chain only: a group adds one, whatever it contains, and a null list gives
  // 0.
  auto countList = [](GrObjectHandle first) {
    int32_t n = 0;
    for (GrObjectHandle h = first; h; h = OBJ_Header(h)->next) ++n;
    return n;
  };
  for (int32_t i = 0; i < Count<HatchingTraits>(t->hatchings); ++i) {
    const HatchingEntry& e = *At<HatchingTraits>(t->hatchings, i);
    out += "hatching " + I(e.key) + " " + Name(e.name) + " objects=" + I(countList(e.objects)) + "\n";
  }
  for (int32_t i = 0; i < Count<PatternTraits>(t->patterns); ++i) {
    const PatternEntry& e = *At<PatternTraits>(t->patterns, i);
    out += "pattern " + I(e.key) + " " + Name(e.name) + " objects=" + I(countList(e.objects)) + "\n";
  }
  for (int32_t i = 0; i < CountCalloutStyles(t->calloutStyles); ++i) {
    const CalloutStyle& e = *(static_cast<const CalloutStyle*>(SL_HandleData(t->calloutStyles)) + i);
    out += "callout " + I(e.key) + " " + Name(e.name) + " leader=" + I(e.leaderPen) + "/" + I(e.leaderLineStyle) +
           "/" + I(e.leaderShadow) + " shape=" + I(e.shapeKind) + " numbering=" + I(e.numbering) +
           " margin=" + N(e.margin) + "\n";
  }
  for (int32_t i = 0; i < Count<NamedEntryTraits>(t->namedEntries); ++i) {
    const NamedEntry& e = *At<NamedEntryTraits>(t->namedEntries, i);
    out += "named " + I(e.key) + " " + Name(e.name) + " color=" + Spec(e.color) + " flags=" + I(e.flags) + "\n";
  }
  for (int32_t i = 0; i < CountProjectionViews(doc->viewTable); ++i) {
    const ViewEntry& e = *(static_cast<const ViewEntry*>(SL_HandleData(doc->viewTable)) + i);
    out += "view " + I(e.key) + " " + Name(e.name) + " angles=" + N(e.xAngle) + "," + N(e.yAngle) + "\n";
  }
  // The fill comes before the data pointer is fetched and the entries are counted, so both
  // describe the filled table.
  DOC_FillIfWaiting(doc->textFormats.formats);
  const auto* formats = static_cast<const TextFormatEntry*>(SL_HandleData(doc->textFormats.formats));
  for (int32_t i = 0; i < CountTextFormats(doc->textFormats.formats); ++i) {
    const TextFormatEntry& e = formats[i];
    // The tab count is derived from the block's byte size: a block of three TabStop records gives
    // 3.
    out += "format " + I(e.key) + " " + Name(e.name) + " font=" + I(e.style.fontId) + " size=" + N(e.style.size) +
           " align=" + I(e.alignment) +
           " tabs=" + I(SL_GetHandleSize(e.tabStops) / static_cast<int32_t>(sizeof(TabStop))) + "\n";
  }
  return out;
}

// Empty for a null document or one without a drawing. Nested objects get flat lines like the rest,
// with no sign of their depth.
std::string DOC_DumpResolvedColors(DocumentRecord* doc) {
  if (!doc || !doc->objects.drawing) return {};
  std::string out;
  ColorWalk w{&doc->tables, &out};
  WalkObjects(doc->objects.drawing, DumpObjectColors, kWalkEverything | kWalkSubObjects, &w);
  return out;
}
