// docdefaults.cpp: the default tables of the application and the copies a
// new document takes.
#include "engine/document/model/docdefaults.h"

#include <cstring>
#include <iterator>

#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/document.h"
#include "engine/document/model/docwaiting.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/tablekit.h"
#include "engine/document/records/viewentry.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/log/oslog.h"
#include "qor_common/resource/osresource.h"
#include "base/qorassert.h"

namespace {

DocDefaults gDefaults;

// A name field from the string table.
void LoadName(char16_t* field, int32_t id) {
  char16_t text[kStringResourceChars];
  OS_LoadStringResource(text, id);
  tablekit::SetName(field, text);
}

// Frees a partly built table and reports the failure.
int Fail(Handle* table) {
  SL_DisposeHandle(*table);
  *table = nullptr;
  return kErrMemory;
}

}  // namespace

int InitDefaultPens(Handle* out) {
  static const struct {
    int32_t key, nameId;
    float width;
    int32_t lineStyle, shadow, partner;
    uint16_t display;
  } kPens[] = {
      {1, 15513, 0.3f, 1, kNoKey, 3, 0},
      {2, 15514, 0.2f, 1, kNoKey, 3, 0},
      {3, 15515, 0.13f, 1, kNoKey, 1, 136},
      {4, 15516, 0.13f, 5, 4, 1, 136},
  };
  DocTables t{};
  PenEntry entries[std::size(kPens)];
  std::memset(entries, 0, sizeof(entries));
  for (size_t i = 0; i < std::size(kPens); ++i) {
    const auto& p = kPens[i];
    PenEntry& e = entries[i];
    e.key = p.key;
    LoadName(e.name, p.nameId);
    e.width = p.width;
    e.color = kBlackColorSpec;
    e.lineStyle = p.lineStyle;
    e.shadow = p.shadow;
    e.partner = p.partner;
    e.display[0] = e.display[1] = e.display[2] = p.display;
  }
  if (!tablekit::AddMany<PenTraits>(&t.pens, entries, static_cast<int32_t>(std::size(kPens)))) {
    *out = nullptr;
    return Fail(&t.pens);
  }
  *out = t.pens;
  return 0;
}

int InitDefaultLineStyles(Handle* out) {
  static const struct {
    int32_t key, nameId, startEnd, endEnd;
    float scale;
    int32_t kind;
    float dashes[6];
  } kStyles[] = {
      {1, 15517, 1, 1, 1.0f, 0, {}},
      {2, 15518, 1, 1, 1.0f, 1, {5, 5}},
      {3, 15516, 1, 1, 1.0f, 1, {10, 2, 5, 3}},
      {4, 15520, 1, 1, 0.0f, 2, {-256}},
      {5, 15519, 1, 1, 1.0f, 1, {5, 1, 1, 1}},
      {6, 15536, 1, 1, 0.0f, 1, {5, 1, 1, 1, 1, 1}},
      {7, 15521, 2, 1, 1.0f, 4, {}},
      {8, 15522, 1, 2, 1.0f, 4, {}},
      {9, 15537, 1, 42, 1.0f, 4, {}},
      {10, 15523, 2, 2, 1.0f, 4, {}},
      {11, 15538, 1, 1, 1.0f, 1, {3, 3}},
      {12, 15539, 1, 1, 1.0f, 1, {10, 2, 3, 2}},
      {13, 15540, 1, 1, 1.0f, 1, {2, 2}},
      {14, 15541, 1, 1, 1.0f, 1, {10, 2, 3, 1, 3, 2}},
      {15, 15542, 1, 1, 1.0f, 0, {}},
      {16, 15543, 1, 1, 1.0f, 0, {}},
  };
  DocTables t{};
  LineStyleEntry entries[std::size(kStyles)];
  std::memset(entries, 0, sizeof(entries));
  for (size_t i = 0; i < std::size(kStyles); ++i) {
    const auto& s = kStyles[i];
    LineStyleEntry& e = entries[i];
    e.key = s.key;
    LoadName(e.name, s.nameId);
    e.startEnd = s.startEnd;
    e.endEnd = s.endEnd;
    e.scale = s.scale;
    e.kind = s.kind;
    std::memcpy(e.dashes, s.dashes, sizeof(e.dashes));
  }
  if (!tablekit::AddMany<LineStyleTraits>(&t.lineStyles, entries, static_cast<int32_t>(std::size(kStyles)))) {
    *out = nullptr;
    return Fail(&t.lineStyles);
  }
  *out = t.lineStyles;
  return 0;
}

int InitDefaultShadows(Handle* out) {
  static const struct {
    int32_t key, nameId;
    float width;
    int32_t cls;
  } kShadows[] = {
      {1, 15524, 0.0f, 1},
      {2, 15525, 0.0f, 2},
      {3, 15526, 0.0f, 3},
      {4, 15527, 2.0f, 3},
  };
  DocTables t{};
  ShadowEntry entries[std::size(kShadows)];
  std::memset(entries, 0, sizeof(entries));
  for (size_t i = 0; i < std::size(kShadows); ++i) {
    const auto& s = kShadows[i];
    ShadowEntry& e = entries[i];
    e.key = s.key;
    LoadName(e.name, s.nameId);
    e.width = s.width;
    e.color = ColorSpec{{0, 0, 0, 0}, kColorKeyWhite, 1.0f};
    e.startClass = e.endClass = s.cls;
  }
  if (!tablekit::AddMany<ShadowTraits>(&t.shadows, entries, static_cast<int32_t>(std::size(kShadows)))) {
    *out = nullptr;
    return Fail(&t.shadows);
  }
  *out = t.shadows;
  return 0;
}

int InitDefaultColors(Handle* out) {
  DocTables t{};
  // White, black, four tints of grey and the nine process colours below.
  constexpr int32_t kCount = 15;
  DocColorEntry entries[kCount];
  std::memset(entries, 0, sizeof(entries));
  int32_t count = 0;
  auto add = [&](int32_t key, const char16_t* name, int32_t kind, float c, float m, float y, float k, float tint) {
    QOR_ASSERT(count < kCount);
    DocColorEntry& e = entries[count++];
    e.key = key;
    tablekit::SetName(e.name, name);
    e.kind = kind;
    e.values[0] = c;
    e.values[1] = m;
    e.values[2] = y;
    e.values[3] = k;
    e.tint = tint;
  };
  char16_t white[kEntryNameChars], black[kEntryNameChars], gray[kEntryNameChars];
  LoadName(white, 15528);
  LoadName(black, 15529);
  LoadName(gray, 15532);
  add(1, white, kDocColorProcess, 0, 0, 0, 0, 1);
  add(2, black, kDocColorProcess, 0, 0, 0, 1, 1);
  const int32_t kTints[4] = {10, 25, 50, 75};
  for (int i = 0; i < 4; ++i) {
    char16_t name[kEntryNameChars];
    FormatTintColorName(name, kTints[i], gray);
    add(3 + i, name, kDocColorTint, kColorKeyBlack, 0, 0, 0, static_cast<float>(kTints[i] / 100.0));
  }
  static const struct {
    const char16_t* name;
    float c, m, y, k;
  } kProcess[] = {
      {u"C=0 M=45 Y=60 K=0", 0, 0.45f, 0.6f, 0},   {u"C=0 M=50 Y=5 K=0", 0, 0.5f, 0.05f, 0},
      {u"C=0 M=90 Y=100 K=0", 0, 0.9f, 1, 0},      {u"C=100 M=20 Y=100 K=0", 1, 0.2f, 1, 0},
      {u"C=100 M=40 Y=15 K=0", 1, 0.4f, 0.15f, 0}, {u"C=20 M=0 Y=100 K=0", 0.2f, 0, 1, 0},
      {u"C=25 M=100 Y=25 K=0", 0.25f, 1, 0.25f, 0}, {u"C=40 M=70 Y=100 K=0", 0.4f, 0.7f, 1, 0},
      {u"C=75 M=90 Y=0 K=0", 0.75f, 0.9f, 0, 0},
  };
  int32_t key = 7;
  for (const auto& p : kProcess) add(key++, p.name, kDocColorProcess, p.c, p.m, p.y, p.k, 1);
  QOR_ASSERT(count == kCount);
  if (!tablekit::AddMany<ColorTraits>(&t.colors, entries, count)) {
    *out = nullptr;
    return Fail(&t.colors);
  }
  *out = t.colors;
  return 0;
}

int InitDefaultPattern(Handle* out) {
  *out = nullptr;
  DocTables t{};
  PatternEntry e{};
  e.key = NewPatternKey(&t);
  tablekit::SetName(e.name, u"qorviewdefaultpattern");
  const FloatPoint3D origin{0, 0, 0};
  const FloatBounds box{0, 0, 10, 10};
  e.objects = NewRasterObject(&origin, &box, 1, 1, 1, 2.54, 2.54);
  if (!e.objects) return kErrMemory;
  if (!AddPatternEntry(&t, &e)) {
    OBJ_DisposeList(&e.objects);
    return kErrMemory;
  }
  *out = t.patterns;
  return 0;
}

int InitDefaultCalloutStyles(Handle* out) {
  DocTables t{};
  CalloutStyle normal{};
  normal.key = kCalloutStyleNormal;
  LoadName(normal.name, 15544);
  normal.leaderPen = 3;
  normal.leaderLineStyle = 1;
  normal.leaderShadow = 1;
  normal.shapeKind = kCalloutShapeFitted;
  normal.shapePen = kNoKey;
  normal.shapeLineStyle = 1;
  normal.shapeShadow = kNoKey;
  InitFillSpec(&normal.shapeFill);
  InitTextAttributes(&normal.text);
  normal.numbering = 1;
  normal.extraSetting = 1;
  normal.placement = 0;
  normal.labelFlags = 1;
  normal.start = 1;
  normal.margin = 2.0f;
  CalloutStyle bom;
  InitBomCalloutStyle(&bom);
  if (!AppendCalloutStyle(&t, &normal) || !AppendCalloutStyle(&t, &bom)) {
    DisposeCalloutStyleTable(t.calloutStyles);
    *out = nullptr;
    return kErrMemory;
  }
  *out = t.calloutStyles;
  return 0;
}

int InitDefaultViews(Handle* out) {
  *out = nullptr;
  static const struct {
    int32_t key, nameId;
    float first, third;
  } kViews[] = {{1, 15530, 30, 330}, {2, 15531, 0, 90}};
  for (const auto& v : kViews) {
    ViewEntry e;
    std::memset(&e, 0, sizeof(e));
    e.key = v.key;
    LoadName(e.name, v.nameId);
    e.xAngle = v.first;
    e.yAngle = v.third;
    UpdateProjection(&e, 0);
    if (!AddProjectionView(out, &e)) return Fail(out);
  }
  return 0;
}

int InitDefaultTextFormats(TextFormatList* out) {
  std::memset(out, 0, sizeof(*out));
  TextFormatEntry e{};
  e.key = 1;
  LoadName(e.name, 15535);
  e.style.fontId = FNT_DefaultFontID();
  e.style.face = 0;
  e.style.size = 12.0f;
  e.style.lineSpacing = kTEAutoLineSpacing;
  e.alignment = 1;
  if (!AddTextFormatEntry(&out->formats, &e)) return kErrMemory;
  InitTextAttributes(&out->current);
  out->current.styleInfo.paraStyleId = 1;
  out->current.styleInfo.style = e.style;
  out->current.styleInfo.tabStops = nullptr;
  out->current.styleInfo.alignment = 1;
  return 0;
}

namespace {

// The parts of the defaults that wait for their first use, and what
// completes them then: the callout styles and text formats, which name the
// default font, and the hatchings, which come from the hatch library (the
// completer), are waiting tables (docwaiting.h) until their first reader or
// that of a document's copy.
bool gTextWaiting = false;
bool gWaiting = false;  // the hatchings
bool gCompleting = false;
void (*gCompleter)() = nullptr;

// Moves the entries of a new table into a waiting table's Handle and frees
// the new Handle (its entries' own Handles go with them); the waiting table
// stays empty when the copy failed.
void MoveInto(Handle copy, Handle table) {
  if (!copy || SL_CopyHandleData(copy, table) != kNoErr)
    OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
                u"A table waiting for the defaults could not take them (no memory)\r\n");
  SL_DisposeHandle(copy);
}

// The callout styles and text formats of the defaults, made at their first
// use into the Handles that waited for them.
void CompleteText() {
  if (!gTextWaiting) return;
  gTextWaiting = false;
  DOC_DropWaitingTable(gDefaults.tables.calloutStyles);
  DOC_DropWaitingTable(gDefaults.textFormats.formats);
  Handle styles = nullptr;
  if (InitDefaultCalloutStyles(&styles) != 0) return;
  MoveInto(styles, gDefaults.tables.calloutStyles);
  TextFormatList formats{};
  if (InitDefaultTextFormats(&formats) != 0) return;
  MoveInto(formats.formats, gDefaults.textFormats.formats);
  gDefaults.textFormats.current = formats.current;  // its tab stops go with it
}

// Empty Handles for the callout styles and text formats, waiting for their
// first reader; false when out of memory.
bool WaitForText() {
  if (SL_NewHandle(0, &gDefaults.tables.calloutStyles, false) != kNoErr) return false;
  if (SL_NewHandle(0, &gDefaults.textFormats.formats, false) != kNoErr) return false;
  DOC_AddWaitingTable(gDefaults.tables.calloutStyles, kDocWaitCalloutStyles, nullptr);
  DOC_AddWaitingTable(gDefaults.textFormats.formats, kDocWaitTextFormats, nullptr);
  gTextWaiting = true;
  return true;
}

// An empty hatching table for the defaults, waiting for its first reader
// to read the hatch library into it; false when out of memory.
bool WaitForHatchings() {
  if (SL_NewHandle(0, &gDefaults.tables.hatchings, false) != kNoErr) return false;
  DOC_AddWaitingTable(gDefaults.tables.hatchings, kDocWaitHatchings, nullptr);
  return true;
}

void Complete() {
  if (!gWaiting || gCompleting) return;
  // What the completion makes reads the defaults too (the hatch library is
  // read into a document of its own, which starts with no hatchings): it
  // sees them as they are so far.
  gCompleting = true;
  gWaiting = false;
  DOC_DropWaitingTable(gDefaults.tables.hatchings);
  if (gCompleter) gCompleter();
  gCompleting = false;
}

// A new document's hatchings: deep copies of the defaults', made under the
// engine flags its patterns are copied under; null for none.
Handle CopyDefaultHatchings() {
  constexpr int32_t kCopyFlags = 0x4000000 | 0x200000;
  const int32_t before = EngineStateFlags;
  EngineStateFlags |= kCopyFlags;
  Handle copy = DuplicateHatchingTable(gDefaults.tables.hatchings);
  EngineStateFlags &= ~(kCopyFlags & ~before);
  return copy;
}

// Object ids in the order a copy gives them (each object after its
// children), to the objects still without one.
void NumberCopiedObjects(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    NumberCopiedObjects(OBJ_FirstChild(o));
    if (OBJ_Header(o)->id == 0) OBJ_Header(o)->id = NextFreeObjectId(nullptr);
  }
}

// A document made while its hatchings wait copies its patterns at once but
// leaves their objects' ids to the hatchings' fill: a document made with
// its hatchings copied took the hatchings' ids first, then the patterns'.
void NumberPatternCopies(Handle patterns) {
  for (int32_t i = 0; i < tablekit::Count<PatternTraits>(patterns); ++i)
    NumberCopiedObjects(tablekit::At<PatternTraits>(patterns, i)->objects);
}

}  // namespace

DocDefaults* DOC_Defaults() {
  Complete();
  return &gDefaults;
}

DocDefaults* DOC_DefaultsSoFar() { return &gDefaults; }

bool DOC_HatchingsWait() { return gWaiting; }

bool DOC_DefaultsBuilt() { return gDefaults.built; }

bool DOC_TextDefaultsWait() { return gTextWaiting; }

void DOC_MakeTextDefaults() { CompleteText(); }

void DOC_SetDefaultsCompleter(void (*complete)()) {
  gCompleter = complete;
  if (complete && gDefaults.built && !gWaiting && !gCompleting) complete();
}

int DOC_BuildDefaultTables() {
  DOC_DisposeDefaultTables();
  DocTables& t = gDefaults.tables;
  int status = InitDefaultPens(&t.pens);
  if (status == 0) status = InitDefaultLineStyles(&t.lineStyles);
  if (status == 0) status = InitDefaultShadows(&t.shadows);
  if (status == 0) status = InitDefaultColors(&t.colors);
  if (status == 0) status = InitDefaultPattern(&t.patterns);
  if (status == 0) status = InitDefaultViews(&gDefaults.viewTable);
  if (status == 0 && !WaitForText()) status = kErrMemory;
  if (status == 0 && !WaitForHatchings()) status = kErrMemory;
  gWaiting = status == 0;
  t.currentPen = 1;
  t.secondKey = 1;
  t.currentShadow = kNoKey;
  t.fourthKey = 1;
  gDefaults.built = true;
  return status;
}

void DOC_DisposeDefaultTables() {
  gWaiting = gTextWaiting = false;
  DisposeDocumentTables(&gDefaults.tables);
  DisposeViewTable(&gDefaults.viewTable);
  DisposeTextFormatList(&gDefaults.textFormats);
  std::memset(&gDefaults, 0, sizeof(gDefaults));
  InitFillSpec(&gDefaults.tables.currentFill);
}

bool DOC_DefaultFixedEntry(DocWaitKind kind, int32_t index, int32_t* key, char16_t* name) {
  // The names InitDefaultCalloutStyles (with the BOM style's) and
  // InitDefaultTextFormats give.
  static constexpr int32_t kStyleNames[2] = {15544, 15546};
  if (kind == kDocWaitCalloutStyles && index >= 0 && index < 2) {
    *key = index == 0 ? kCalloutStyleNormal : kCalloutStyleBom;
    LoadName(name, kStyleNames[index]);
    return true;
  }
  if (kind == kDocWaitTextFormats && index == 0) {
    *key = 1;
    LoadName(name, 15535);
    return true;
  }
  return false;
}

void DOC_FillFromDefaults(Handle table, DocWaitKind kind, Handle document) {
  if (kind == kDocWaitHatchings) {
    // The fill may come in the middle of reading a document: the library's
    // objects and their copies take their ids as when made with a new
    // document, not from the document being read.
    ObjDocumentScope noDocument(nullptr);
    // The defaults' own table takes the library; a document's copy takes
    // the defaults' entries, the library read first when it waits.
    if (table == gDefaults.tables.hatchings) {
      Complete();
      return;
    }
    DOC_FillIfWaiting(gDefaults.tables.hatchings);
    if (SL_GetHandleSize(gDefaults.tables.hatchings) > 0) MoveInto(CopyDefaultHatchings(), table);
    if (DocumentRecord* doc = DOC_Record(document)) NumberPatternCopies(doc->tables.patterns);
    return;
  }
  CompleteText();
  if (table == gDefaults.tables.calloutStyles || table == gDefaults.textFormats.formats) return;
  switch (kind) {
    case kDocWaitHatchings:
      break;
    case kDocWaitCalloutStyles:
      MoveInto(DuplicateCalloutStyleTable(gDefaults.tables.calloutStyles), table);
      break;
    case kDocWaitTextFormats: {
      Handle copy = nullptr;
      CopyTextFormatEntries(gDefaults.textFormats.formats, &copy);
      MoveInto(copy, table);
      // The document's current attributes are those of the defaults.
      if (DocumentRecord* doc = DOC_Record(document)) {
        TextFormatList& list = doc->textFormats;
        QOR_ASSERT(list.formats == table);
        list.current = gDefaults.textFormats.current;
        list.current.styleInfo.tabStops = nullptr;
        if (SL_DuplicateHandle(gDefaults.textFormats.current.styleInfo.tabStops,
                               &list.current.styleInfo.tabStops) != 0)
          list.current.styleInfo.tabStops = nullptr;
      }
      NoteTextFormatsChanged();
      break;
    }
  }
}

int InitDocumentTables(DocTables* out, Handle document) {
  const DocTables& d = gDefaults.tables;
  // The pattern copies of a document whose hatchings wait take their ids
  // when the hatchings are filled (NumberPatternCopies).
  const bool idsLater = gWaiting && document;
  std::memset(out, 0, sizeof(*out));
  InitFillSpec(&out->currentFill);
  if (SL_DuplicateHandle(d.pens, &out->pens) != 0) return kErrMemory;
  if (SL_DuplicateHandle(d.lineStyles, &out->lineStyles) != 0) return kErrMemory;
  if (SL_DuplicateHandle(d.shadows, &out->shadows) != 0) return kErrMemory;
  if (SL_DuplicateHandle(d.colors, &out->colors) != 0) return kErrMemory;
  if (gWaiting) {
    // The hatchings come from the hatch library: they wait for their first
    // reader, which reads it then.
    if (SL_NewHandle(0, &out->hatchings, false) != kNoErr) return kErrMemory;
    DOC_AddWaitingTable(out->hatchings, kDocWaitHatchings, document);
  } else {
    out->hatchings = CopyDefaultHatchings();
    if (!out->hatchings && SL_GetHandleSize(d.hatchings) > 0) return kErrMemory;
  }
  const int32_t kCopyFlags = 0x4000000 | 0x200000 | (idsLater ? kEngIdsSuspended : 0);
  const int32_t before = EngineStateFlags;
  EngineStateFlags |= kCopyFlags;
  out->patterns = DuplicatePatternTable(d.patterns);
  EngineStateFlags &= ~(kCopyFlags & ~before);
  if (!out->patterns && d.patterns) return kErrMemory;
  if (gTextWaiting) {
    // The styles name the default font: they wait for their first reader.
    if (SL_NewHandle(0, &out->calloutStyles, false) != kNoErr) return kErrMemory;
    DOC_AddWaitingTable(out->calloutStyles, kDocWaitCalloutStyles, nullptr);
  } else {
    out->calloutStyles = DuplicateCalloutStyleTable(d.calloutStyles);
    if (!out->calloutStyles && d.calloutStyles) return kErrMemory;
  }
  out->namedEntries = nullptr;
  out->currentPen = 1;
  out->secondKey = 1;
  out->currentShadow = kNoKey;
  out->fourthKey = 1;
  return 0;
}
