// Read resources updating the document entries they name: which entry a
// name selects in each table, what a match copies and what it keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/cgm/cgmmatch.h"
#include "engine/cgm/cgmnamematch.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/document.h"
#include "engine/geometry/views/projection.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Clears the whole field before copying, so a short name put over a longer one leaves no old
// characters behind it, and the terminator comes from the zero fill. The name must be shorter than
// kEntryNameChars, as the copy itself checks no bound.
void SetName(char16_t* field, std::u16string_view name) {
  std::memset(field, 0, kEntryNameChars * sizeof(char16_t));
  std::copy(name.begin(), name.end(), field);
}
std::u16string Japanese(const char* bytes) { return Cp1252Reading(bytes); }

// Scans the table's memory as a plain array, the row count being the handle's byte size divided by
// the entry size; a null table counts as zero rows. The first row with the key wins, and nullptr
// means no row has it. The pointer leads into the table itself, so writing through it edits the
// document, and it should be fetched again after anything that may resize the table.
template <class Entry>
Entry* EntryOfKey(Handle table, int32_t key) {
  const int32_t n = table ? SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(Entry)) : 0;
  for (int32_t i = 0; i < n; ++i) {
    Entry* e = static_cast<Entry*>(SL_HandleData(table)) + i;
    if (e->key == key) return e;
  }
  return nullptr;
}

class CgmMatch : public CgmDocumentTest {
 protected:
  // The matches reach the document through rec_.window, while the checks look at the same document
  // through tables_. A failed assertion here keeps the test body from running on unset tables.
  void SetUp() override {
    window_ = Open();
    ASSERT_TRUE(GetDocTables(GetDocumentRecord(window_), &tables_));
    rec_.window = window_;
  }
  WindowRef window_ = 0;
  DocTables tables_{};
  CgmReaderRecord rec_;
};

// Which key a read name updates, table by table. Entries of keys beyond the
// standard rows answer only to their own names; names compare with case.
TEST_F(CgmMatch, NamesSelectTheFirstEntryInTableOrder) {
  // Pen 3 renamed: the German standard name still reaches it; key 5 is an
  // entry of its own.
  SetName(EntryOfKey<PenEntry>(tables_.pens, 3)->name, u"Haarlinie");
  // Starting from a copy of pen 1 gives the added pen valid values throughout; just the key and
  // the name are then made its own.
  PenEntry extra = *EntryOfKey<PenEntry>(tables_.pens, 1);
  extra.key = 5;
  SetName(extra.name, u"Sonder");
  ASSERT_TRUE(AddPenEntry(&tables_, &extra));

  struct Case { StdNameTable table; std::u16string name; int32_t key; };
  // An expected key of -1 means that no entry answers to the name, and -2 that the key is not
  // fixed here but looked up in the loop below. The pen rows rely on the two edits above: key 3
  // answers to its new name as well as its standard one, and key 5 to its own name.
  const Case cases[] = {
      {StdNameTable::kPen, u"Dünn", 3},
      {StdNameTable::kPen, u"Haarlinie", 3},
      {StdNameTable::kPen, u"Sonder", 5},
      {StdNameTable::kPen, u"Thick", 1},
      {StdNameTable::kPen, u"thin", -1},
      {StdNameTable::kLineStyle, Japanese("\x94\x6A\x90\xFC"), 2},  // also key 11's name
      {StdNameTable::kLineStyle, Japanese("\x8D\xBD\x90\xFC"), 5},  // also key 6's name
      {StdNameTable::kLineStyle, Japanese("\x8D\xC5\x8F\x49\x93\x5F"), 9},
      {StdNameTable::kLineStyle, u"Ligne à points", 11},
      {StdNameTable::kLineStyle, u"Trait d'axe", 3},
      {StdNameTable::kShadow, u"Autom. Corta", 3},
      {StdNameTable::kShadow, u"Mittellinie", 4},
      {StdNameTable::kColor, u"Schwarz", 2},
      {StdNameTable::kColor, Japanese("\x94\x92"), 1},
      {StdNameTable::kColor, u"50% Gray", -2},  // the tint of that exact name
      {StdNameTable::kColor, u"50% Grau", -1},
      {StdNameTable::kColor, u"white", -1},
  };
  for (const Case& c : cases) {
    // Each UTF-16 unit is narrowed to one char, so names outside ASCII may look garbled in the
    // trace. This affects the failure label alone, not the match.
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    int32_t key = -1;
    switch (c.table) {
      case StdNameTable::kPen: {
        PenEntry e{};
        SetName(e.name, c.name);
        key = MatchPenEntry(&tables_, &e);
        break;
      }
      case StdNameTable::kLineStyle: {
        LineStyleEntry e{};
        SetName(e.name, c.name);
        key = MatchLineStyleEntry(&tables_, &e);
        break;
      }
      case StdNameTable::kShadow: {
        ShadowEntry e{};
        SetName(e.name, c.name);
        key = MatchShadowEntry(&tables_, &e);
        break;
      }
      // With the cases above, just the colour rows come here.
      default: {
        DocColorEntry e{};
        SetName(e.name, c.name);
        key = MatchColorEntry(&tables_, &e);
        break;
      }
    }
    // FindDocColorByName returns a row index while the match returns a key, so the index is turned
    // into its row's key before comparing. The bound of 2 makes sure that the row found lies after
    // the first two.
    if (c.key == -2) {
      const int32_t index = FindDocColorByName(&tables_, c.name.c_str());
      ASSERT_GE(index, 2);
      EXPECT_EQ(key, (static_cast<DocColorEntry*>(SL_HandleData(tables_.colors)) + index)->key);
    } else {
      EXPECT_EQ(key, c.key);
    }
  }
}

TEST_F(CgmMatch, PenTakesItsValuesAndKeepsKeyNameStyleAndShadow) {
  PenEntry& doc = *EntryOfKey<PenEntry>(tables_.pens, 3);
  // Taken by value, because doc refers to the table's own memory, which the match overwrites.
  const PenEntry before = doc;
  PenEntry read{};
  SetName(read.name, u"Dünn");
  // The key, line style and shadow are set in the read pen so that the checks below can show they
  // stay behind; width, colour, partner and display are the values that carry over.
  read.key = 77;
  read.width = 0.7f;
  read.color = {{0.1f, 0.2f, 0.3f, 0.4f}, 5, 0.5f};
  read.lineStyle = 9;
  read.shadow = 4;
  read.partner = 2;
  read.display[0] = 11, read.display[1] = 22, read.display[2] = 33;
  // The result is the key of the document's pen, 3, not the 77 that was read.
  ASSERT_EQ(MatchPen(&rec_, &read), 3);
  PenEntry after = *EntryOfKey<PenEntry>(tables_.pens, 3);
  EXPECT_EQ(after.width, 0.7f);
  EXPECT_TRUE(EqualColorSpecs(&after.color, &read.color));
  EXPECT_EQ(after.partner, 2);
  EXPECT_EQ(after.display[2], 33);
  EXPECT_EQ(after.key, 3);
  // Compares the whole name field, including what follows the terminator.
  EXPECT_EQ(std::memcmp(after.name, before.name, sizeof after.name), 0);
  EXPECT_EQ(after.lineStyle, before.lineStyle);
  EXPECT_EQ(after.shadow, before.shadow);
  // The count shows that the match updated pen 3 in place and added no pen.
  EXPECT_EQ(CountPens(&tables_), 4);
}

TEST_F(CgmMatch, LineStyleShadowAndColourCopyEverythingAfterTheName) {
  LineStyleEntry style{};
  SetName(style.name, u"Gestrichelt");
  style.startEnd = 2, style.endEnd = 42, style.scale = 3, style.kind = 4;
  // The dashes become 1 to 6, so finding 6 in the last slot shows that the copy reaches the end of
  // the array.
  for (int i = 0; i < 6; ++i) style.dashes[i] = static_cast<float>(i + 1);
  ASSERT_EQ(MatchLineStyle(&rec_, &style), 2);
  const LineStyleEntry* s = EntryOfKey<LineStyleEntry>(tables_.lineStyles, 2);
  EXPECT_EQ(s->endEnd, 42);
  EXPECT_EQ(s->scale, 3.0f);
  EXPECT_EQ(s->kind, 4);
  EXPECT_EQ(s->dashes[5], 6.0f);
  EXPECT_EQ(std::u16string(s->name), StandardName(StdNameTable::kLineStyle, 2, 1));

  ShadowEntry shadow{};
  SetName(shadow.name, u"Autom. Lang");
  shadow.width = -2, shadow.color = kBlackColorSpec, shadow.startClass = 3, shadow.endClass = 2;
  ASSERT_EQ(MatchShadow(&rec_, &shadow), 1);
  EXPECT_EQ(EntryOfKey<ShadowEntry>(tables_.shadows, 1)->startClass, 3);
  EXPECT_EQ(EntryOfKey<ShadowEntry>(tables_.shadows, 1)->width, -2.0f);

  DocColorEntry colour{};
  SetName(colour.name, u"Bianco");
  // The read colour carries key 40, yet the entry is looked up under key 1 afterwards, which works
  // only if the match leaves the document's key alone.
  colour.values[0] = 0.25f, colour.tint = 0.5f, colour.kind = kDocColorRGB, colour.key = 40;
  ASSERT_EQ(MatchColor(&rec_, &colour), 1);
  const DocColorEntry* c = EntryOfKey<DocColorEntry>(tables_.colors, 1);
  EXPECT_EQ(c->values[0], 0.25f);
  EXPECT_EQ(c->tint, 0.5f);
  EXPECT_EQ(c->kind, kDocColorRGB);

  // A name no entry answers to changes nothing.
  const int32_t styles = CountLineStyles(&tables_);
  // Differs from the name matched above in the case of its first letter alone.
  SetName(style.name, u"gestrichelt");
  EXPECT_EQ(MatchLineStyle(&rec_, &style), -1);
  EXPECT_EQ(CountLineStyles(&tables_), styles);
}

TEST_F(CgmMatch, ViewTakesTheAnglesAndIsRecomputed) {
  // The previous callback is kept and put back at the end, so that later tests do not inherit this
  // one.
  const DocUpdateProjectionProc old = DOC_SetUpdateProjectionProc(ComputeViewProjection);
  ViewEntry read{};
  SetName(read.name, u"Isometrie");
  read.xAngle = 30, read.zAngle = 90, read.yAngle = 320;
  ASSERT_EQ(MatchView(&rec_, &read), 1);
  Handle table = nullptr;
  int32_t current = 0;
  ASSERT_TRUE(GetDocViewTable(GetDocumentRecord(window_), &table, &current));
  ViewEntry got{};
  ASSERT_TRUE(CopyProjectionView(table, &got, 1));
  ViewEntry expect = got;
  // Recomputes a copy of the stored view from its own angles, with the same true-length setting.
  // The two agree only if the stored elevation and projection already belong to the new angles;
  // had the match copied just the angles, the old projection would show up as a difference.
  ComputeViewProjection(&expect, GetProjectionTrueLength() ? 1 : 0);
  EXPECT_EQ(got.xAngle, 30.0f);
  EXPECT_EQ(got.yAngle, 320.0f);
  EXPECT_EQ(got.elevation, expect.elevation);
  EXPECT_EQ(std::memcmp(&got.projection, &expect.projection, sizeof got.projection), 0);
  EXPECT_EQ(std::u16string(got.name), StandardName(StdNameTable::kView, 1, 1));

  SetName(read.name, Japanese("\x95\xBD\x96\xCA\x90\x7D"));
  EXPECT_EQ(MatchView(&rec_, &read), 2);
  SetName(read.name, u"Seitenansicht");
  EXPECT_EQ(MatchView(&rec_, &read), -1);
  DOC_SetUpdateProjectionProc(old);
}

TEST_F(CgmMatch, CalloutStyleCopiesItsFieldsAndOwnsItsFill) {
  CalloutStyle before{};
  ASSERT_TRUE(GetCalloutStyle(&tables_, &before, 1));
  // Starting from the document's style means that a field not set below has the same value on both
  // sides.
  CalloutStyle read = before;
  SetName(read.name, u"Normale");
  read.key = 9;
  read.leaderPen = 2, read.shapeKind = kCalloutShapeHexagon, read.shapeShadow = 3;
  // The plain copy above also took over the document's fill, so the fill is set up afresh before
  // it gets a definition of its own.
  InitFillSpec(&read.shapeFill);
  Handle definition = nullptr;
  ASSERT_EQ(SL_NewHandle(sizeof(FillDefinition), &definition, true), 0);
  FillKeyPair pair{4, definition};
  SetFillSpecReference(&pair, &read.shapeFill, kFillHatching);
  read.shapeWidth = 12;
  read.text.styleInfo.tabStops = nullptr;
  read.text.styleInfo.paraStyleId = 3;
  read.text.styleInfo.style.size = 14;
  read.text.styleInfo.style.lineSpacing = 99;  // not carried
  read.text.hAlign = 1;                        // not carried
  read.text.textValue = 2.5f;
  read.text.text = {{0, 0, 0, 0}, 7, 1};
  read.start = 5, read.margin = 1.5f;
  read.prefix[0] = u'(';

  ASSERT_EQ(MatchCalloutStyle(&rec_, &read), 1);
  ClearFillSpec(&read.shapeFill);  // the style has its own copy
  CalloutStyle got{};
  ASSERT_TRUE(GetCalloutStyle(&tables_, &got, 1));
  EXPECT_EQ(got.key, 1);
  EXPECT_EQ(std::memcmp(got.name, before.name, sizeof got.name), 0);
  EXPECT_EQ(got.leaderPen, 2);
  EXPECT_EQ(got.shapeKind, kCalloutShapeHexagon);
  EXPECT_EQ(got.shapeShadow, 3);
  EXPECT_EQ(got.shapeFill.kind, kFillHatching);
  EXPECT_EQ(got.shapeFill.key, 4);
  ASSERT_NE(got.shapeFill.definition, nullptr);
  // Together with the null check, a handle other than the one read shows that the definition was
  // duplicated, so clearing the read fill leaves the style's own in place.
  EXPECT_NE(got.shapeFill.definition, definition);
  EXPECT_EQ(got.shapeWidth, 12.0f);
  EXPECT_EQ(got.text.styleInfo.paraStyleId, 3);
  EXPECT_EQ(got.text.styleInfo.style.size, 14.0f);
  EXPECT_EQ(got.text.styleInfo.style.lineSpacing, before.text.styleInfo.style.lineSpacing);
  EXPECT_EQ(got.text.hAlign, before.text.hAlign);
  EXPECT_EQ(got.text.textValue, 2.5f);
  EXPECT_EQ(got.text.text.reference, 7);
  EXPECT_EQ(got.start, 5);
  EXPECT_EQ(got.margin, 1.5f);
  EXPECT_EQ(got.prefix[0], u'(');

  SetName(read.name, u"normal");
  EXPECT_EQ(MatchCalloutStyle(&rec_, &read), -1);
}

// This record never gets a window, so there are no tables to search and the match reports -1 as it
// does for an unknown name.
TEST_F(CgmMatch, WithoutADocumentNothingMatches) {
  CgmReaderRecord scan;
  PenEntry pen{};
  SetName(pen.name, u"Thin");
  EXPECT_EQ(MatchPen(&scan, &pen), -1);
  ViewEntry view{};
  SetName(view.name, u"Isometric");
  EXPECT_EQ(MatchView(&scan, &view), -1);
}

}  // namespace
