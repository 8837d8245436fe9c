// cgmwprefs.cpp: what our own reader needs to reopen a metafile with the
// document's resources: the preferences structure "QorStructure" (the
// document's preferences, projection views and its colour, pen, line-style,
// shadow, text-format and callout-style tables) and callouts as "QorCo"
// structures around their leader, shape and label.
//
// References between tables travel as positions in the file (the entry's
// place in its table, from 1), which the reader maps back to its own keys.
// Lengths travel in VDC units, as every length of the metafile does, so
// that the reader's VDC-to-document factor brings them back; the document
// itself is never changed: the scaled values are copies.
#include <cmath>
#include <string>

#include "engine/cgm/cgmcallout.h"
#include "engine/cgm/cgmapsprefs.h"
#include "engine/cgmwriter/cgmwriter.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/transforms/docmerge.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/records/docprefs.h"
#include "engine/document/model/document.h"
#include "engine/document/model/textformats.h"
#include "engine/document/records/viewentry.h"
#include "engine/render/export/exportwalk.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Collects preferences, views and tables as attributes of one ApsEntry and writes it as a
// structure, and links the callout module to this writer. CGM_WritePreferencesStructure makes
// scaled copies, runs the adders over them in turn and writes the entry only if they all succeed.
// Table references go through Position, which asks the cached key index first and searches the
// table otherwise; a negative or unknown key comes back unchanged. Callouts come in through
// DrawCallout, whose callbacks get the driver context back as a void pointer and use the same
// numbering and colour functions as the tables.
template <typename Entry>
int32_t Position(Handle table, int32_t key) {
  if (key < 0 || !table) return key;
  if (int32_t i; CachedKeyIndex(table, key, &i)) return i >= 0 ? i + 1 : key;
  const int32_t n = SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(Entry));
  const auto* e = static_cast<const Entry*>(SL_HandleData(table));
  for (int32_t i = 0; i < n; ++i)
    if (e[i].key == key) return i + 1;
  return key;
}

// Copies the entries out of the handle, so a loop over them does not depend on the handle's memory
// staying in place during the calls it makes. A null table gives an empty list.
template <typename Entry>
std::vector<Entry> Entries(Handle table) {
  if (!table) return {};
  const auto* e = static_cast<const Entry*>(SL_HandleData(table));
  return std::vector<Entry>(e, e + SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(Entry)));
}

// Stops at the first zero or at the field's end, so a name that fills its whole field needs no
// terminator.
std::u16string Name(const char16_t* field, size_t chars) {
  size_t n = 0;
  while (n < chars && field[n]) ++n;
  return std::u16string(field, n);
}

// Profile 8's reader takes process colours only.
bool KeepsDirectRgb(const CgmDriverContext* c) { return c->settings.profile != 8; }

// ---- the preferences structure ---------------------------------------------------------

SdrRecord* Attribute(ApsEntry* e, std::u16string_view name) { return AddWriterApsAttribute(e, name); }

// The first status other than 0 is kept and holds back all later values, though the remaining
// attributes are still created. That does no harm to the output because the caller does not write
// the entry after a failure.
int AddPreferences(ApsEntry* e, const DocPrefs& p) {
  const GridPrefs& g = p.grid;
  SdrRecord* v = Attribute(e, u"gridprefs");
  int s = SdrAddReals(v, kSdrR, {g.spacing});
  if (!s) s = SdrAddInts(v, kSdrIF32, {g.pointTolerance, g.reserved3});
  // Colour parts move up by eight bits, so 255 goes out as 65280.
  if (!s)
    s = SdrAddInts(v, kSdrIF32,
                   {g.color1[0] << 8, g.color1[1] << 8, g.color1[2] << 8, g.color2[0] << 8, g.color2[1] << 8,
                    g.color2[2] << 8, g.color3[0] << 8, g.color3[1] << 8, g.color3[2] << 8});
  // The four flag bytes are bits 3 to 0.
  const int32_t flags = (g.flags[0] ? 8 : 0) | (g.flags[1] ? 4 : 0) | (g.flags[2] ? 2 : 0) | (g.flags[3] ? 1 : 0);
  // Any nonzero flag byte counts as set: bytes 1, 0, 1, 1 give 11.
  if (!s) s = SdrAddInts(v, kSdrIF16, {g.flagA, g.flagB, g.lastValue, flags});
  const WindowPrefs& w = p.window;
  v = Attribute(e, u"windowprefs");
  if (!s) s = SdrAddReals(v, kSdrR, {w.scrollX, w.scrollY, w.extentX, w.extentY, w.value5, w.value6, w.zoom, w.scale});
  // The first integer packs two fields, the display value in the high byte: 1 and 2 give 258.
  if (!s) s = SdrAddInts(v, kSdrIF16, {(w.hotspotDisplay << 8) | w.secondByte, w.unitCode, w.viewMode3D, w.reserved});
  v = Attribute(e, u"shadowprefs");
  if (!s) s = SdrAddReals(v, kSdrR, {p.shadow.minimumWidth, p.shadow.penFactor});
  v = Attribute(e, u"threadprefs");
  if (!s) s = SdrAddMember(v, kSdrR, 10, {}, p.thread.values, {});
  const BackgroundPrefs& b = p.background;
  v = Attribute(e, u"backgroundprefs");
  if (!s) s = SdrAddReals(v, kSdrR, {b.value});
  if (!s) s = SdrAddInts(v, kSdrIF32, {b.kind, b.color[0] << 8, b.color[1] << 8, b.color[2] << 8, b.lastValue});
  v = Attribute(e, u"lineprefs");
  if (!s) s = SdrAddInts(v, kSdrIF16, {p.line.cap, p.line.join, p.line.miterLimit, p.line.overprint});
  v = Attribute(e, u"restprefs");
  if (!s) s = SdrAddInts(v, kSdrIF16, {p.rest.values[0], p.rest.values[1], p.rest.values[2]});
  const ThickThinPrefs& t = p.thickThin;
  v = Attribute(e, u"thickthinprefs");
  if (!s)
    s = SdrAddInts(v, kSdrIF32,
                   {t.thickPen, t.thinPen, t.smallThick, t.smallThin, t.mediumThick, t.mediumThin, t.largeThick,
                    t.largeThin, t.enabled, t.bySize});
  if (!s) s = SdrAddReals(v, kSdrR, {t.threshold1, t.threshold2});
  return s;
}

// A null document adds nothing and is no error, which is how an export without a window passes
// through here.
int AddViews(ApsEntry* e, const DocumentRecord* doc) {
  if (!doc) return kNoErr;
  const Handle table = doc->viewTable;
  const int32_t current = doc->currentView;
  for (const ViewEntry& view : Entries<ViewEntry>(table)) {
    SdrRecord* v = Attribute(e, u"grid");
    int s = SdrAddStrings(v, {Name(view.name, 32)});
    // The current view is marked by a flag on the view itself, so its key does not have to travel.
    if (!s) s = SdrAddInts(v, kSdrIF32, {view.key == current ? 1 : 0});
    // The angles go out in the order x, z, y.
    if (!s) s = SdrAddReals(v, kSdrR, {view.xAngle, view.zAngle, view.yAngle});
    if (s) return s;
  }
  return kNoErr;
}

// Adds one attribute per entry, in table order. This order is what gives the numbers from Position
// their meaning: the entry numbered 3 is the third of its kind, so leaving an entry out or sorting
// them would shift the references to those after it.
int AddTables(CgmDriverContext* c, const DocTables& t, ApsEntry* e) {
  // Every pen names its colour and partner by position.
  TableKeyScope keys(&t);
  for (const DocColorEntry& colour : Entries<DocColorEntry>(t.colors)) {
    float values[4] = {colour.values[0], colour.values[1], colour.values[2], colour.values[3]};
    // Code 0 stands for values that go out as process colour or as they are, 1 for a spot colour,
    // 2 for a tint and 3 for direct RGB.
    int32_t code = 0;
    switch (colour.kind) {
      case kDocColorRGB:
        // RGB fills three values, so the fourth is zeroed. For profile 8 the colour is converted
        // instead and keeps code 0.
        if (KeepsDirectRgb(c)) {
          values[3] = 0;
          code = 3;
        } else {
          // The parts are copied into a spec first because the conversion writes its four results
          // over values.
          const ColorSpec spec{{values[0], values[1], values[2], 0}, kColorRefRGB, 1.0f};
          ColorSpecToCMYK(&t, &spec, values);
        }
        break;
      case kDocColorSpot: code = 1; break;
      // A tint holds the key of its base as a float in values[0], hence the rounding before the
      // lookup. A base with key 12 in the table's third place goes out as 3, followed by three
      // zeros.
      case kDocColorTint:
        // The base travels as its position in the file.
        values[0] = static_cast<float>(Position<DocColorEntry>(t.colors, static_cast<int32_t>(std::lround(values[0]))));
        values[1] = values[2] = values[3] = 0;
        code = 2;
        break;
      default: break;
    }
    SdrRecord* v = Attribute(e, u"color");
    int s = SdrAddStrings(v, {Name(colour.name, 32)});
    if (!s) s = SdrAddReals(v, kSdrR, {colour.tint, values[0], values[1], values[2], values[3]});
    if (!s) s = SdrAddInts(v, kSdrIF32, {code});
    if (s) return s;
  }
  for (const PenEntry& pen : Entries<PenEntry>(t.pens)) {
    float colour[5];
    // A pen carries its colour twice: as four values with the tint, and further down as a position
    // in the colour table.
    CGM_GetColorValues(&t, colour, c, pen.color);
    SdrRecord* v = Attribute(e, u"pen");
    int s = SdrAddStrings(v, {Name(pen.name, kEntryNameChars)});
    if (!s) s = SdrAddReals(v, kSdrR, {pen.width, colour[0], colour[1], colour[2], colour[3], colour[4]});
    if (!s)
      s = SdrAddInts(v, kSdrIF32,
                     {CGM_ColorNumber(pen.color.reference, &t), CGM_PenNumber(pen.partner, &t), pen.display[0] << 8,
                      pen.display[1] << 8, pen.display[2] << 8});
    if (s) return s;
  }
  for (const LineStyleEntry& style : Entries<LineStyleEntry>(t.lineStyles)) {
    SdrRecord* v = Attribute(e, u"style");
    const float* d = style.dashes;
    int s = SdrAddStrings(v, {Name(style.name, kEntryNameChars)});
    // All six dash lengths are sent, unused ones included, so the member has seven reals for every
    // style.
    if (!s) s = SdrAddReals(v, kSdrR, {style.scale, d[0], d[1], d[2], d[3], d[4], d[5]});
    if (!s) s = SdrAddInts(v, kSdrIF32, {style.startEnd, style.endEnd, style.kind});
    if (s) return s;
  }
  for (const ShadowEntry& shadow : Entries<ShadowEntry>(t.shadows)) {
    float colour[5];
    CGM_GetColorValues(&t, colour, c, shadow.color);
    SdrRecord* v = Attribute(e, u"shadow");
    int s = SdrAddStrings(v, {Name(shadow.name, kEntryNameChars)});
    if (!s) s = SdrAddReals(v, kSdrR, {shadow.width, colour[0], colour[1], colour[2], colour[3], colour[4]});
    if (!s) s = SdrAddInts(v, kSdrIF32, {CGM_ColorNumber(shadow.color.reference, &t), shadow.startClass, shadow.endClass});
    if (s) return s;
  }
  return kNoErr;
}

// ---- the callout module's view of this export ---------------------------------------------

const DocTables* Tables(void* context) { return &static_cast<CgmDriverContext*>(context)->head->tables; }
// These callbacks take the context set in CalloutWriter and read the export's own tables through
// its head, so the head must be set before any of them is called.
int32_t PenPosition(void* context, int32_t key) { return CGM_PenNumber(key, Tables(context)); }
int32_t LineStylePosition(void* context, int32_t key) { return CGM_LineStyleNumber(key, Tables(context)); }
int32_t ShadowPosition(void* context, int32_t key) { return CGM_ShadowNumber(key, Tables(context)); }
int32_t ColorPosition(void* context, int32_t key) { return CGM_ColorNumber(key, Tables(context)); }
void ColorValues(void* context, const ColorSpec& colour, float out[5]) {
  CGM_GetColorValues(Tables(context), out, static_cast<CgmDriverContext*>(context), colour);
}
// The list is exported through a local copy of the handle, so the caller's own variable stays as
// it was.
int ExportChildren(void* context, GrObjectHandle first) {
  GrObjectHandle head = first;
  return ExportObjectList(static_cast<CgmDriverContext*>(context)->head, &head);
}
int WriteSequences(void* context, GrObjectHandle obj) {
  return WriteSequenceAps(obj, static_cast<CgmDriverContext*>(context));
}

// Must be built afresh for each use, since version, profile and callout counter are copied in by
// value. The document is null when the export has none.
CgmCalloutWriter CalloutWriter(CgmDriverContext* c) {
  CgmCalloutWriter w;
  w.emitter = CGM_StructureEmitter(c);
  w.doc = c->head && c->head->document ? DOC_Record(c->head->document) : nullptr;
  w.metafileVersion = c->settings.version;
  w.profileId = c->settings.profile;
  w.suppressAps = CGM_ApsSwitchedOff(c->settings);
  w.calloutCounter = c->apsCalloutCounter;
  w.context = c;
  w.penPosition = PenPosition;
  w.lineStylePosition = LineStylePosition;
  w.shadowPosition = ShadowPosition;
  w.colorPosition = ColorPosition;
  w.colorValues = ColorValues;
  w.exportObjects = ExportChildren;
  w.writeSequences = WriteSequences;
  return w;
}

int DrawCallout(OutputDriverRecord* d, GrObjectHandle callout) {
  CgmDriverContext* c = CGM_Context(d);
  CgmCalloutWriter w = CalloutWriter(c);
  const int s = WriteCalloutObject(&w, callout);
  // The module counts on its own copy, so the result is stored back, after a failure too. Without
  // this the next callout would start from the same count again.
  c->apsCalloutCounter = w.calloutCounter;
  return s;
}

}  // namespace

// These four differ only in the table they search. A key of 40 held by the second entry gives 2.
int32_t CGM_ColorNumber(int32_t key, const DocTables* t) { return Position<DocColorEntry>(t->colors, key); }
int32_t CGM_PenNumber(int32_t key, const DocTables* t) { return Position<PenEntry>(t->pens, key); }
int32_t CGM_LineStyleNumber(int32_t key, const DocTables* t) { return Position<LineStyleEntry>(t->lineStyles, key); }
int32_t CGM_ShadowNumber(int32_t key, const DocTables* t) { return Position<ShadowEntry>(t->shadows, key); }

// Fills out with four colour values and the tint in the fifth place. CMYK goes out as it stands,
// and RGB does too, with a zero fourth value, unless the profile is 8.
void CGM_GetColorValues(const DocTables* t, float out[5], const CgmDriverContext* c, const ColorSpec& colour) {
  for (int i = 0; i < 4; ++i) out[i] = colour.values[i];
  out[4] = colour.tint;
  if (colour.reference == kColorRefCMYK) return;
  if (colour.reference == kColorRefRGB && KeepsDirectRgb(c)) {
    out[3] = 0;
    return;
  }
  // Reached by document colours and by RGB under profile 8. The conversion replaces the four
  // values, and the tint in out[4] stays.
  ColorSpecToCMYK(t, &colour, out);
}

// Needs version 4 or later, structures not switched off, and profile 1 or 8;
// CGM_WritePreferencesStructure tests this itself, so it may be called for any export.
bool CGM_WritesPreferencesStructure(const CgmDriverContext* c) {
  const CgmWriterOptions& o = c->settings;
  return o.version >= 4 && !CGM_ApsSwitchedOff(o) && (o.profile == 1 || o.profile == 8);
}

int CGM_WritePreferencesStructure(CgmDriverContext* c) {
  if (!CGM_WritesPreferencesStructure(c) || !c->head) return kNoErr;
  DocumentRecord* doc = c->head->document ? DOC_Record(c->head->document) : nullptr;
  if (!doc) return kNoErr;
  // Copies in VDC units.
  const double f = c->scale;
  // A scale within 0.0001 of 1 counts as 1, and the copies then go out unscaled.
  const bool scaled = std::fabs(f - 1.0) >= 0.0001;
  DocTables tables{};
  // From here on this function owns the copied tables, and after the next step the copied text
  // formats as well. Later steps therefore record their status in s and run on to the disposal at
  // the end instead of returning.
  if (!DuplicateDocumentTables(&c->head->tables, &tables)) return kErrMemory;
  TextFormatList formats{};
  int s = DuplicateTextFormatList(&doc->textFormats, &formats);
  if (s != kNoErr) {
    DisposeDocumentTables(&tables);
    return s;
  }
  if (scaled) {
    ScaleDocumentTables(f, &tables);
    ScaleTextFormats(formats.formats, f);
  }
  ApsEntry entry;
  entry.id = u"QorStructure";
  entry.type = u"grobject";
  // Preferences and views are written for an export of a document window
  // (its record resolved once when the export began), not for a bare
  // document.
  const DocumentRecord* shown = OUT_WindowDocument(c->head);
  if (shown) {
    // A copy by value, so the scaling leaves the window's own preferences alone.
    DocPrefs prefs = shown->prefs;
    if (scaled) ScaleDocPrefs(&prefs, f);
    s = AddPreferences(&entry, prefs);
  }
  if (s == kNoErr) s = AddViews(&entry, shown);
  if (s == kNoErr) s = AddTables(c, tables, &entry);
  // Used here only to describe formats and styles. Its positions are looked up in the export's own
  // tables rather than the scaled copies, and its counter is not stored back as it is in
  // DrawCallout.
  CgmCalloutWriter w = CalloutWriter(c);
  if (s == kNoErr) s = AddTextFormatAttributes(&w, formats.formats, &entry);
  const int32_t styles = CountCalloutStyles(tables.calloutStyles);
  for (int32_t i = 0; s == kNoErr && i < styles; ++i) {
    // The style is copied and the handle's data fetched anew on each pass, so no pointer is held
    // across the call below.
    const CalloutStyle style = static_cast<const CalloutStyle*>(SL_HandleData(tables.calloutStyles))[i];
    s = AddCalloutStyleAttribute(&w, style, &entry);
  }
  if (s == kNoErr) s = CGM_WriteApsHeader(c, CGM_ApsFromEntry(entry));
  if (s == kNoErr) {
    // The closing element takes no parameters, so whatever the header left in the block is cleared
    // first.
    c->params.Clear();
    s = CGM_EmitElement(0, 23, c);
  }
  DisposeTextFormatList(&formats);
  DisposeDocumentTables(&tables);
  return s;
}

// Sets only the callout slot and leaves the other slots as they were.
void CGM_InstallCalloutSlot(OutputWriterSlots* s) { s->drawCallout = DrawCallout; }
