// Resource tables of our own writer's structures read back into a
// document: entries built on the writer side, emitted through a recording
// emitter and read by the reader; matching against the standard entries,
// appending, the file positions translated, and scaling.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cgm/cgmapsprefs.h"
#include "engine/cgm/cgmapstables.h"
#include "engine/cgm/cgmapswrite.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/document.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// ---- building structures on the writer side ------------------------------------------

struct Built {
  ApsEntry entry;
  explicit Built(std::u16string_view id, std::u16string_view type) {
    ClearApsEntry(&entry);
    entry.id = id;
    entry.type = type;
  }
  SdrRecord* Add(std::u16string_view name) { return AddWriterApsAttribute(&entry, name); }
};

void Color(Built& b, std::u16string_view name, std::initializer_list<float> tintAndValues, int32_t code,
           std::u16string_view attr = u"color") {
  SdrRecord* s = b.Add(attr);
  ASSERT_EQ(SdrAddStrings(s, {name}), kNoErr);
  ASSERT_EQ(SdrAddReals(s, kSdrR, tintAndValues), kNoErr);
  ASSERT_EQ(SdrAddInts(s, kSdrIF32, {code}), kNoErr);
}
// Width, colour position, partner position; display red 10, green 20, blue 30.
void Pen(Built& b, std::u16string_view name, float width, int32_t color, int32_t partner, bool old = false) {
  SdrRecord* s = b.Add(u"pen");
  ASSERT_EQ(SdrAddStrings(s, {name}), kNoErr);
  ASSERT_EQ(SdrAddReals(s, kSdrR, {width, 0, 0, 0, 1, 1}), kNoErr);
  if (old) ASSERT_EQ(SdrAddInts(s, kSdrIF32, {color, partner, 10, 20, 30}), kNoErr);
  else ASSERT_EQ(SdrAddInts(s, kSdrIF32, {color, partner, 10 << 8, 20 << 8, 30 << 8}), kNoErr);
}
void Style(Built& b, std::u16string_view name, float firstDash, int32_t kind) {
  SdrRecord* s = b.Add(u"style");
  ASSERT_EQ(SdrAddStrings(s, {name}), kNoErr);
  ASSERT_EQ(SdrAddReals(s, kSdrR, {1, firstDash, 1, 0, 0, 0, 0}), kNoErr);
  ASSERT_EQ(SdrAddInts(s, kSdrIF32, {1, 2, kind}), kNoErr);
}
void Shadow(Built& b, std::u16string_view name, float width, int32_t color) {
  SdrRecord* s = b.Add(u"shadow");
  ASSERT_EQ(SdrAddStrings(s, {name}), kNoErr);
  ASSERT_EQ(SdrAddReals(s, kSdrR, {width, 0, 0, 0, 1, 1}), kNoErr);
  ASSERT_EQ(SdrAddInts(s, kSdrIF32, {color, 2, 3}), kNoErr);
}
void Grid(Built& b, std::u16string_view name, float x, float y) {
  SdrRecord* s = b.Add(u"grid");
  ASSERT_EQ(SdrAddStrings(s, {name}), kNoErr);
  ASSERT_EQ(SdrAddInts(s, kSdrIF32, {0}), kNoErr);
  ASSERT_EQ(SdrAddReals(s, kSdrR, {x, 90, y}), kNoErr);
}

// A metafile of the structures, each emitted through a recording emitter,
// in a picture whose metric scale factor is `metric` (and, when `viewport`
// is not 0, a metric device viewport of that factor).
std::vector<uint8_t> Metafile(const std::vector<const Built*>& structures, float metric = 1.0f,
                              double viewport = 0) {
  CgmBin bin;
  bin.begin().version(4).elem(0, 3, CgmBytes().str("p")).elem(2, 1, CgmBytes().i16(1).f32(metric));
  if (viewport != 0) bin.elem(2, 9, CgmBytes().i16(1).f32(static_cast<float>(viewport)));
  bin.elem(0, 4);
  CgmApsEmitter emitter;
  emitter.context = &bin;
  emitter.element = [](void* context, int cls, int id, const std::vector<uint8_t>& params) {
    CgmBytes p;
    p.b = params;
    static_cast<CgmBin*>(context)->elem(cls, id, p);
    return kNoErr;
  };
  for (const Built* s : structures) {
    EXPECT_EQ(EmitApsBegin(emitter, s->entry), kNoErr);
    EXPECT_EQ(EmitApsEnd(emitter), kNoErr);
  }
  bin.endPicture().end();
  return bin.bytes;
}

template <class Entry>
std::vector<Entry> Entries(Handle table) {
  const int32_t n = table ? SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(Entry)) : 0;
  const Entry* e = static_cast<const Entry*>(SL_HandleData(table));
  return std::vector<Entry>(e, e + n);
}
template <class Entry>
Entry KeyOf(Handle table, int32_t key) {
  for (const Entry& e : Entries<Entry>(table))
    if (e.key == key) return e;
  ADD_FAILURE() << "no key " << key;
  return Entry{};
}
std::u16string Name(const char16_t* field) { return std::u16string(field); }
void SetName_(char16_t* field, std::u16string_view name) {
  std::memset(field, 0, kEntryNameChars * sizeof(char16_t));
  std::copy(name.begin(), name.end(), field);
}

class CgmApsTables : public CgmDocumentTest {
 protected:
  void SetUp() override {
    window_ = Open();
    Refresh();
    pens_ = static_cast<int32_t>(Entries<PenEntry>(tables_.pens).size());
    styles_ = static_cast<int32_t>(Entries<LineStyleEntry>(tables_.lineStyles).size());
    shadows_ = static_cast<int32_t>(Entries<ShadowEntry>(tables_.shadows).size());
    colors_ = static_cast<int32_t>(Entries<DocColorEntry>(tables_.colors).size());
  }
  void Refresh() { ASSERT_TRUE(GetDocTables(GetDocumentRecord(window_), &tables_)); }
  void Read(const std::vector<uint8_t>& bytes) {
    CgmReadResult r = ReadCgmInto(window_, bytes);
    EXPECT_EQ(r.faulty, 0);
    Refresh();
  }
  WindowRef window_ = 0;
  DocTables tables_{};
  int32_t pens_ = 0, styles_ = 0, shadows_ = 0, colors_ = 0;
};

// ---- entries on their own ---------------------------------------------------------------

TEST(CgmApsTableEntries, ColourCodesAndOldDashKinds) {
  struct Code { int32_t code; int32_t kind; };  // kind -1: refused
  for (Code c : {Code{0, kDocColorProcess}, Code{1, kDocColorSpot}, Code{2, kDocColorTint}, Code{3, kDocColorRGB},
                 Code{4, -1}, Code{-1, -1}}) {
    Built b(u"c1", u"QRDC");
    Color(b, u"Rot", {0.5f, 0, 1, 1, 0}, c.code);
    DocColorEntry e{};
    EXPECT_EQ(ReadApsColorEntry(b.entry.attributes[0].value, &e), c.kind >= 0) << c.code;
    if (c.kind >= 0) {
      EXPECT_EQ(e.kind, c.kind);
      EXPECT_EQ(e.tint, 0.5f);
      EXPECT_EQ(e.values[1], 1.0f);
    }
  }

  struct Dash { float first, second; int32_t kind; };
  for (Dash d : {Dash{-256, 3, 2}, Dash{-256.005f, 0, 2}, Dash{2, 1, 1}, Dash{2, 0.01f, 1}, Dash{2, 0.005f, 2},
                 Dash{0.01f, 1, 0}, Dash{0, 0, 0}}) {
    SdrRecord s;
    ASSERT_EQ(SdrAddStrings(&s, {u"Old"}), kNoErr);
    ASSERT_EQ(SdrAddReals(&s, kSdrR, {1, d.first, d.second, 0, 0, 0, 0}), kNoErr);
    LineStyleEntry e{};
    ASSERT_TRUE(ReadOldApsLineStyleEntry(s, &e));
    EXPECT_EQ(e.kind, d.kind) << d.first << " " << d.second;
    EXPECT_EQ(e.startEnd, 1);
    EXPECT_EQ(e.endEnd, 1);
  }
}

TEST(CgmApsTableEntries, WrongShapesAreRefused) {
  Built b(u"x", u"grobject");
  SdrRecord* shortPen = b.Add(u"pen");
  ASSERT_EQ(SdrAddStrings(shortPen, {u"Dick"}), kNoErr);
  ASSERT_EQ(SdrAddReals(shortPen, kSdrR, {1, 0, 0, 0, 1}), kNoErr);
  ASSERT_EQ(SdrAddInts(shortPen, kSdrIF32, {1, 1, 0, 0, 0}), kNoErr);
  SdrRecord* twoNames = b.Add(u"style");
  ASSERT_EQ(SdrAddStrings(twoNames, {u"a", u"b"}), kNoErr);
  ASSERT_EQ(SdrAddReals(twoNames, kSdrR, {1, 0, 0, 0, 0, 0, 0}), kNoErr);
  ASSERT_EQ(SdrAddInts(twoNames, kSdrIF32, {1, 1, 0}), kNoErr);
  PenEntry pen{};
  LineStyleEntry style{};
  EXPECT_FALSE(ReadApsPenEntry(b.entry.attributes[0].value, false, &pen));
  EXPECT_FALSE(ReadApsLineStyleEntry(b.entry.attributes[1].value, &style));
  EXPECT_FALSE(ReadApsShadowEntry(b.entry.attributes[0].value, nullptr));
}

// ---- the current structure --------------------------------------------------------------

// Standard names update the standard entries, other names are appended, and
// the file positions of the touched entries become keys.
TEST_F(CgmApsTables, EntriesMatchOrAppendAndPositionsBecomeKeys) {
  // Pen 4 ("Center line") keeps its own line style when matched: as a
  // position it is beyond the file's two styles.
  PenEntry* centre = static_cast<PenEntry*>(SL_HandleData(tables_.pens)) + 3;
  centre->lineStyle = 7;
  // A pen the file does not name keeps its references.
  PenEntry own = KeyOf<PenEntry>(tables_.pens, 2);
  own.key = pens_ + 1;
  SetName_(own.name, u"Eigener");
  own.color.reference = 3;
  ASSERT_TRUE(AddPenEntry(&tables_, &own));
  SetDocTables(GetDocumentRecord(window_), &tables_);

  Built b(u"QorStructure", u"grobject");
  Color(b, u"Weiß", {1, 0, 0, 0, 0}, 0);
  Color(b, u"Schwarz", {1, 0, 0, 0, 1}, 0);
  Color(b, u"Signalrot", {1, 0, 1, 1, 0}, 0);
  Color(b, u"Signalrot 40%", {0.375f, 3, 0, 0, 0}, 2);  // a tint of position 3
  Pen(b, u"Dünn", 0.25f, 3, 1);
  Pen(b, u"Mittellinie", 0.5f, 2, -256);
  Pen(b, u"Sonderstift", 1.5f, 5, 2);  // colour position beyond the map
  Style(b, u"Durchgehend", 0, 0);
  Style(b, u"Strich lang", 4, 1);
  Shadow(b, u"Autom. Kurz", 0.5f, 1);
  Shadow(b, u"Schatten fern", 2, 4);
  Read(Metafile({&b}));

  // Colours: White and Black updated, two appended; the tint's base is the
  // key the third colour received.
  const auto colors = Entries<DocColorEntry>(tables_.colors);
  ASSERT_EQ(static_cast<int32_t>(colors.size()), colors_ + 2);
  const DocColorEntry red = colors[colors.size() - 2], tint = colors.back();
  EXPECT_EQ(Name(red.name), u"Signalrot");
  EXPECT_EQ(red.key, colors_ + 1);
  EXPECT_EQ(tint.kind, kDocColorTint);
  EXPECT_EQ(tint.values[0], static_cast<float>(red.key));
  EXPECT_EQ(tint.tint, 0.375f);
  EXPECT_EQ(KeyOf<DocColorEntry>(tables_.colors, 2).values[3], 1.0f);

  // Pens: "Dünn" is pen 3 (English name kept), "Mittellinie" pen 4, the
  // third appended after the document's own pen.
  const PenEntry thin = KeyOf<PenEntry>(tables_.pens, 3);
  EXPECT_EQ(thin.width, 0.25f);
  EXPECT_EQ(thin.color.reference, red.key);
  EXPECT_EQ(thin.partner, 3);  // position 1 is the pen "Dünn" itself
  EXPECT_EQ(thin.display[1], 20);
  EXPECT_NE(Name(thin.name), u"Dünn");
  const PenEntry centreAfter = KeyOf<PenEntry>(tables_.pens, 4);
  EXPECT_EQ(centreAfter.lineStyle, 1);
  EXPECT_EQ(centreAfter.color.reference, kColorKeyBlack);
  EXPECT_EQ(centreAfter.partner, -256);
  const auto pens = Entries<PenEntry>(tables_.pens);
  ASSERT_EQ(static_cast<int32_t>(pens.size()), pens_ + 2);
  EXPECT_EQ(Name(pens.back().name), u"Sonderstift");
  EXPECT_EQ(pens.back().key, pens_ + 2);
  EXPECT_EQ(pens.back().color.reference, kColorKeyBlack);
  EXPECT_EQ(pens.back().partner, 4);
  EXPECT_EQ(pens.back().lineStyle, 1);
  EXPECT_EQ(pens.back().shadow, -256);
  EXPECT_EQ(KeyOf<PenEntry>(tables_.pens, pens_ + 1).color.reference, 3);  // untouched

  // Line styles and shadows.
  const auto styles = Entries<LineStyleEntry>(tables_.lineStyles);
  ASSERT_EQ(static_cast<int32_t>(styles.size()), styles_ + 1);
  EXPECT_EQ(styles.back().dashes[0], 4.0f);
  EXPECT_EQ(styles.back().endEnd, 2);
  const auto shadows = Entries<ShadowEntry>(tables_.shadows);
  ASSERT_EQ(static_cast<int32_t>(shadows.size()), shadows_ + 1);
  EXPECT_EQ(KeyOf<ShadowEntry>(tables_.shadows, 3).width, 0.5f);
  EXPECT_EQ(KeyOf<ShadowEntry>(tables_.shadows, 3).color.reference, 1);
  EXPECT_EQ(shadows.back().color.reference, colors_ + 2);
  EXPECT_EQ(shadows.back().startClass, 2);
}

TEST_F(CgmApsTables, AnAttributeOfTheWrongShapeStillTakesItsPosition) {
  Built b(u"QorStructure", u"grobject");
  SdrRecord* bad = b.Add(u"pen");
  ASSERT_EQ(SdrAddStrings(bad, {u"Kaputt"}), kNoErr);
  Pen(b, u"Neu", 1, 1, 1);  // partner position 1: the bad one, default pen 1
  Pen(b, u"Neu 2", 1, 1, 2);
  Read(Metafile({&b}));
  const auto pens = Entries<PenEntry>(tables_.pens);
  ASSERT_EQ(static_cast<int32_t>(pens.size()), pens_ + 2);
  EXPECT_EQ(pens[pens.size() - 2].partner, 1);
  EXPECT_EQ(pens.back().partner, pens_ + 1);
}

// Appended entries take count + 1 as the writer's positions expect; a key
// already in use moves the new entry above the largest, never onto it.
TEST_F(CgmApsTables, AppendedKeysStayUnique) {
  PenEntry gap = KeyOf<PenEntry>(tables_.pens, 1);
  gap.key = pens_ + 2;
  SetName_(gap.name, u"Lücke");
  ASSERT_TRUE(AddPenEntry(&tables_, &gap));
  SetDocTables(GetDocumentRecord(window_), &tables_);
  Built b(u"QorStructure", u"grobject");
  Pen(b, u"Neu", 1, 1, -256);
  Color(b, u"Neu", {1, 0, 0, 0, 1}, 0);
  Read(Metafile({&b}));
  const auto pens = Entries<PenEntry>(tables_.pens);
  ASSERT_EQ(static_cast<int32_t>(pens.size()), pens_ + 2);
  EXPECT_EQ(pens.back().key, pens_ + 3);
  EXPECT_EQ(Entries<DocColorEntry>(tables_.colors).back().key, colors_ + 1);
}

TEST_F(CgmApsTables, ViewsMatchByNameOrAreAppended) {
  Built b(u"QorStructure", u"grobject");
  Grid(b, u"Ansicht", 0, 270);
  Grid(b, u"Schräg", 15, 330);
  Handle views = nullptr;
  int32_t current = 0;
  ASSERT_TRUE(GetDocViewTable(GetDocumentRecord(window_), &views, &current));
  const int32_t before = CountProjectionViews(views);
  Read(Metafile({&b}));
  ASSERT_TRUE(GetDocViewTable(GetDocumentRecord(window_), &views, &current));
  ASSERT_EQ(CountProjectionViews(views), before + 1);
  ViewEntry plane{}, added{};
  ASSERT_TRUE(CopyProjectionView(views, &plane, 2));
  EXPECT_EQ(plane.yAngle, 270.0f);
  ASSERT_TRUE(CopyProjectionView(views, &added, before + 1));
  EXPECT_EQ(Name(added.name), u"Schräg");
  EXPECT_EQ(added.xAngle, 15.0f);
}

// The reader's scale factor (metric factor times the user's scale) scales
// the tables and preferences, unless it is within 0.0001 of 1.
TEST_F(CgmApsTables, ScaledByTheReadersFactor) {
  // A negative factor (a damaged picture description) scales nothing.
  struct Case { float metric; double viewport; float k; };
  for (Case c : {Case{2.0f, 0, 2.0f}, Case{1.00005f, 0, 1.0f}, Case{1.0f, -2, 1.0f}}) {
    SCOPED_TRACE(c.metric);
    WindowRef w = Open();
    Built b(u"QorStructure", u"grobject");
    Pen(b, u"Breit", 0.5f, 2, -256);
    SdrRecord* shadow = b.Add(u"shadowprefs");
    ASSERT_EQ(SdrAddReals(shadow, kSdrR, {0.25f, 3}), kNoErr);
    EXPECT_EQ(ReadCgmInto(w, Metafile({&b}, c.metric, c.viewport)).faulty, 0);
    DocTables t{};
    DocPrefs p{};
    ASSERT_TRUE(GetDocTables(GetDocumentRecord(w), &t));
    ASSERT_TRUE(GetDocPrefs(GetDocumentRecord(w), &p));
    const float k = c.k;
    EXPECT_EQ(Entries<PenEntry>(t.pens).back().width, 0.5f * k);
    EXPECT_EQ(KeyOf<PenEntry>(t.pens, 1).width, KeyOf<PenEntry>(tables_.pens, 1).width * k);
    EXPECT_EQ(p.shadow.minimumWidth, 0.25f * k);
    EXPECT_EQ(p.shadow.penFactor, 3.0f);
  }
}

// The callout module's readers are called for their attributes; a style
// it reports is translated with the tables.
TEST_F(CgmApsTables, CalloutStylesGoThroughTheInstalledReader) {
  static int textFormats;
  textFormats = 0;
  CgmPrefStyleReaders readers;
  readers.readTextFormat = [](CgmReaderRecord*, const SdrRecord&) {
    ++textFormats;
    return kNoErr;
  };
  readers.readCalloutStyle = [](CgmReaderRecord* rec, const SdrRecord& value, int32_t* key) {
    DocTables t;
    CalloutStyle s{};
    if (!GetDocTables(GetDocumentRecord(rec->window), &t) || !GetCalloutStyle(&t, &s, 1)) return kErrMemory;
    s.key = 3;
    s.leaderPen = value.members[0].ints[0];
    s.shapeShadow = value.members[0].ints[1];
    s.text.text.reference = value.members[0].ints[2];
    s.shapeFill = FillSpec{kFillNone, kNoColorSpec, 0, nullptr};
    s.text.styleInfo.tabStops = nullptr;
    if (!AppendCalloutStyle(&t, &s)) return kErrMemory;
    SetDocTables(GetDocumentRecord(rec->window), &t);
    *key = 3;
    return kNoErr;
  };
  Built b(u"QorStructure", u"grobject");
  ASSERT_EQ(SdrAddInts(b.Add(u"textformat"), kSdrIF32, {1}), kNoErr);
  Color(b, u"Weiß", {1, 0, 0, 0, 0}, 0);
  Color(b, u"Blau", {1, 1, 1, 0, 0}, 0);
  Pen(b, u"Dick", 1, 2, -256);
  Pen(b, u"Feder", 1, 2, -256);
  ASSERT_EQ(SdrAddInts(b.Add(u"callout"), kSdrIF32, {2, 1, 2}), kNoErr);
  EXPECT_EQ(ReadCgmWithReader(window_, Metafile({&b}), nullptr, kCgmEncodingBinary, &readers)
                ->rec->faultyCount,
            0);
  Refresh();
  EXPECT_EQ(textFormats, 1);
  CalloutStyle s{};
  ASSERT_TRUE(GetCalloutStyle(&tables_, &s, 3));
  EXPECT_EQ(s.key, 3);
  EXPECT_EQ(s.leaderPen, pens_ + 1);
  EXPECT_EQ(s.shapeShadow, -256);  // the file has no shadows
  EXPECT_EQ(s.text.text.reference, colors_ + 1);
}

// ---- the older one-entry structures ------------------------------------------------------

TEST_F(CgmApsTables, OldStructuresAddEachEntryOnce) {
  Built pen(u"p1", u"QRDP");
  Pen(pen, u"Dünn", 0.375f, 7, 2, true);
  Built newPen(u"p2", u"QRDP");
  Pen(newPen, u"Filzstift", 0.7f, 7, 2, true);
  Built style(u"s1", u"QRDS");
  SdrRecord* s = style.Add(u"style");
  ASSERT_EQ(SdrAddStrings(s, {u"Gepunktet"}), kNoErr);
  ASSERT_EQ(SdrAddReals(s, kSdrR, {1, -256, 0, 0, 0, 0, 0}), kNoErr);
  Built shadow(u"d1", u"QRDSH");
  Shadow(shadow, u"Tief", 1, 2);
  Built colour(u"c1", u"QRDC");
  Color(colour, u"Grün", {1, 1, 0, 1, 0}, 0);
  Built grid(u"r1", u"QRDGR");
  SdrRecord* g = grid.Add(u"grid");
  ASSERT_EQ(SdrAddStrings(g, {u"Schräg"}), kNoErr);
  ASSERT_EQ(SdrAddReals(g, kSdrR, {15, 90, 330}), kNoErr);
  Built moved(u"r2", u"QRDGR");
  SdrRecord* m = moved.Add(u"grid");
  ASSERT_EQ(SdrAddStrings(m, {u"Schräg"}), kNoErr);
  ASSERT_EQ(SdrAddReals(m, kSdrR, {20, 90, 330}), kNoErr);

  Handle views = nullptr;
  int32_t current = 0;
  ASSERT_TRUE(GetDocViewTable(GetDocumentRecord(window_), &views, &current));
  const int32_t viewsBefore = CountProjectionViews(views);
  // Shadow, colour and grid twice: the second of each is already there.
  Read(Metafile({&pen, &newPen, &style, &shadow, &shadow, &colour, &colour, &grid, &grid, &moved}));

  const PenEntry thin = KeyOf<PenEntry>(tables_.pens, 3);
  EXPECT_EQ(thin.width, 0.375f);
  EXPECT_EQ(thin.color.reference, 7);  // keys, not positions
  EXPECT_EQ(thin.display[2], 30);      // not shifted
  const auto pens = Entries<PenEntry>(tables_.pens);
  ASSERT_EQ(static_cast<int32_t>(pens.size()), pens_ + 1);
  EXPECT_EQ(pens.back().partner, 2);
  const auto styles = Entries<LineStyleEntry>(tables_.lineStyles);
  ASSERT_EQ(static_cast<int32_t>(styles.size()), styles_ + 1);
  EXPECT_EQ(styles.back().kind, 2);
  EXPECT_EQ(static_cast<int32_t>(Entries<ShadowEntry>(tables_.shadows).size()), shadows_ + 1);
  const auto colors = Entries<DocColorEntry>(tables_.colors);
  ASSERT_EQ(static_cast<int32_t>(colors.size()), colors_ + 1);
  EXPECT_EQ(Name(colors.back().name), u"Grün");
  // The grid of the same angles is added once; other angles under the same
  // name are a view of their own.
  ASSERT_TRUE(GetDocViewTable(GetDocumentRecord(window_), &views, &current));
  EXPECT_EQ(CountProjectionViews(views), viewsBefore + 2);
}

}  // namespace
