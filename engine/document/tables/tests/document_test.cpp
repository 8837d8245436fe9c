// Documents in their windows: two documents at once, closing, the accessors
// of a window without document, the defaults of a new document, and the
// line weight by size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/docdefaults.h"
#include "engine/document/model/docwaiting.h"
#include "engine/document/records/docseams.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/objects/grdump.h"
#include "engine/document/model/tabledump.h"
#include "engine/document/model/tablekit.h"
#include "engine/document/model/textformats.h"
#include "engine/document/tests/doctestutil.h"
#include "platform/window/pwindow.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/strings/ostext.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/ostimers.h"
#include "qor_common/osshell/oswindows.h"

namespace {

using Documents = DocWindowsTest;

TEST_F(Documents, ClosingTheFrontOfTwoLeavesTheOtherFrontAndCurrent) {
  const WindowRef a = Open();
  const WindowRef b = Open();
  ASSERT_EQ(Win_FrontWindow(WIN_KIND_DOCUMENT), b);
  LoadDocViewGlobals(GetDocumentRecord(b));
  ASSERT_EQ(DOC_CurrentDocument(), GetDocumentRecord(b));
  ASSERT_EQ(OS_SetTimer(b, 1024, 50), 0);
  ASSERT_EQ(OS_SetTimer(b, 1025, 30), 0);

  EXPECT_TRUE(CloseDocumentWindow(b));
  EXPECT_FALSE(Win_WindowExists(b));
  EXPECT_EQ(Win_FrontWindow(WIN_KIND_DOCUMENT), a);
  EXPECT_NE(GetDocumentRecord(a), nullptr);
  EXPECT_EQ(DOC_CurrentDocument(), GetDocumentRecord(a));
  EXPECT_FALSE(PW_KillTimer(b, 1024));
  EXPECT_FALSE(PW_KillTimer(b, 1025));

  // The closed window has no document any more.
  EXPECT_EQ(GetDocumentRecord(b), nullptr);

  EXPECT_TRUE(CloseDocumentWindow(a));
  EXPECT_EQ(DOC_CurrentDocument(), nullptr);
  EXPECT_EQ(Win_FrontWindow(WIN_KIND_DOCUMENT), 0u);
  EXPECT_FALSE(CloseDocumentWindow(0));
}

// A window without document: null, a tool window, a document window whose
// data was cleared. Getters give their failure values, setters write nothing.
TEST_F(Documents, TheWindowOfAnObjectIsTheFrontmostHoldingItsId) {
  const WindowRef back = Open(), front = Open();
  auto addGroup = [](WindowRef w, int32_t id) {
    GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
    GrObjectHandle g = NewObject(0, GROBJ_GROUP);
    OBJ_Header(g)->id = id;
    AddChildren(layer, g, false);
    AppendObjects(&GetDocumentRecord(w)->objects.drawing, layer, nullptr, false);
    return g;
  };
  const GrObjectHandle inBack = addGroup(back, 41);
  addGroup(front, 42);
  EXPECT_EQ(FindDocumentWindowOfObject(inBack), back);
  // An object of another document with the same id: the front one holds it.
  const GrObjectHandle twin = addGroup(back, 42);
  EXPECT_EQ(FindDocumentWindowOfObject(twin), front);
  OBJ_Header(twin)->id = 43;
  EXPECT_EQ(FindDocumentWindowOfObject(twin), back);
  GrObjectHandle stray = NewObject(0, GROBJ_GROUP);
  OBJ_Header(stray)->id = 99;
  EXPECT_EQ(FindDocumentWindowOfObject(stray), 0u);
  EXPECT_EQ(FindDocumentWindowOfObject(nullptr), 0u);
  OBJ_DisposeList(&stray);
}

TEST_F(Documents, AccessorsWithoutDocumentGiveFailureValues) {
  const WindowRef live = Open();
  WindowRef cleared = 0;
  ASSERT_EQ(Win_NewWindow(&cleared, Rect{0, 0, 50, 50}, WIN_KIND_DOCUMENT, u"empty"), 0);
  for (WindowRef w : {WindowRef{0}, cleared}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(GetDocumentHandle(w), nullptr);
    EXPECT_EQ(GetDocumentRecord(w), nullptr);
    EXPECT_EQ(GetThickPen(GetDocumentRecord(w), 10), 1);
    EXPECT_EQ(GetThinPen(GetDocumentRecord(w), 10), 3);
  }
  // A null record is no document.
  DocumentRecord* const none = nullptr;
  DocPrefs prefs;
  DocTables tables;
  TextFormatList formats;
  ViewEntry view;
  double x, y;
  EXPECT_FALSE(GetDocPrefs(none, &prefs));
  EXPECT_FALSE(GetDocTables(none, &tables));
  EXPECT_FALSE(GetDocTextFormats(none, &formats));
  EXPECT_FALSE(GetDocCurrentView(none, &view));
  EXPECT_FALSE(GetDocOrigin(none, &x, &y));
  EXPECT_EQ(GetDocFirstObject(none), nullptr);
  EXPECT_EQ(GetDocRootObject(none), nullptr);
  EXPECT_EQ(GetDocFileStream(none), nullptr);
  EXPECT_EQ(GetDocMagnifierZoom(none), -1.0f);
  EXPECT_EQ(GetDoc3DViewMode(none), kDoc3DModeNoWindow);
  EXPECT_FALSE(DocShows3DView(none));
  EXPECT_EQ(GetDocSelectionCount(none), 0);
  EXPECT_EQ(LoadDocViewGlobals(none), 0);
  AddDocSelectionCount(none, 1);
  SetDocMagnifierZoom(none, 3.0f);
  EXPECT_EQ(GetDocSelectionCount(GetDocumentRecord(live)), 0);
  Win_DisposeWindow(cleared);
}

TEST_F(Documents, NewDocumentCarriesEveryDefault) {
  DOC_AppDefaults()->defaultZoom = 2.5;
  const WindowRef w = Open();
  DOC_AppDefaults()->defaultZoom = 1.0;
  DocumentRecord* doc = GetDocumentRecord(w);
  ASSERT_NE(doc, nullptr);
  DocTables* t = &doc->tables;
  ClearTableCountCache();
  EXPECT_EQ(CountPens(t), 4);
  EXPECT_EQ(CountLineStyles(t), 16);
  EXPECT_EQ(CountShadows(t), 4);
  EXPECT_EQ(CountDocColors(t), 15);
  EXPECT_EQ(CountHatchings(t), 0);
  EXPECT_EQ(CountPatterns(t), 1);
  EXPECT_EQ(CountCalloutStyles(t->calloutStyles), 2);
  EXPECT_EQ(CountProjectionViews(doc->viewTable), 2);
  EXPECT_EQ(CountTextFormats(doc->textFormats.formats), 1);
  EXPECT_EQ(CountNamedEntries(t), 0);
  EXPECT_EQ(NewPenKey(t), 5);
  EXPECT_EQ(NewShadowKey(t), 5);
  EXPECT_EQ(NewLineStyleKey(t), 17);
  EXPECT_EQ(NewDocColorKey(t), 16);
  EXPECT_EQ(NewTextFormatKey(doc->textFormats.formats), 2);
  EXPECT_EQ(t->currentPen, 1);
  EXPECT_EQ(t->currentShadow, kNoKey);
  EXPECT_EQ(t->currentFill.kind, kFillNone);
  EXPECT_EQ(GetDocMagnifierZoom(doc), 10.0f);
  EXPECT_EQ(doc->prefs.window.zoom, 2.5f);
  EXPECT_EQ(doc->magnifierOptions, 2);
  EXPECT_EQ(doc->reserved45, 1);
  EXPECT_EQ(doc->reservedColor[2], 255);
  EXPECT_NE(doc->file, nullptr);

  // The document's tables are its own: the pattern's objects and the
  // callout styles were copied, not shared with the defaults.
  const DocDefaults* d = DOC_Defaults();
  PatternEntry mine, theirs;
  GetPatternEntry(t, 1, &mine);
  GetPatternEntry(&d->tables, 1, &theirs);
  EXPECT_NE(mine.objects, nullptr);
  EXPECT_NE(mine.objects, theirs.objects);
  EXPECT_NE(t->calloutStyles, d->tables.calloutStyles);
  EXPECT_NE(t->pens, d->tables.pens);
}

// The canonical dump of a new document lists every default entry. The
// expected text holds the default tables entry by entry, checked by hand
// against the names and values the defaults must have.
TEST_F(Documents, DumpOfNewDocumentListsEveryDefaultEntry) {
  const WindowRef w = Open();
  const std::string dump = DOC_DumpTables(GetDocumentRecord(w));
  std::ifstream in(std::string(QOR_TEST_DATA) + "/newdoc-tables.txt");
  ASSERT_TRUE(in.good());
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(dump, expected.str());
  // The document dump prints the same text as its tables section.
  const std::string whole = DOC_DumpDocument(GetDocumentRecord(w));
  EXPECT_NE(whole.find("[tables]\n" + expected.str()), std::string::npos) << whole;
}

// The callout styles and text formats name the default font by its id, its
// rank in the system's font list. Until something reads them, the defaults
// and a new document's copies wait without that list; what their first
// reader sees must be what a document made after the defaults holds. The
// defaults are made anew, waiting, with the system's fonts as the engine
// lists them, and made whole again after each test.
class WaitingDefaults : public DocWindowsTest {
 protected:
  void SetUp() override {
    DocWindowsTest::SetUp();
    FNT_BuildFontListOnFirstUse(false);
    ASSERT_EQ(DOC_BuildDefaultTables(), 0);
    ASSERT_TRUE(DOC_TextDefaultsWait());
  }
  void TearDown() override {
    CloseTestDocumentWindows();
    FNT_DisposeGlobalFontList();
    ASSERT_EQ(DOC_BuildDefaultTables(), 0);
    DOC_MakeTextDefaults();
    DocWindowsTest::TearDown();
  }
};

TEST_F(WaitingDefaults, FirstReadOfANewDocumentsTextTablesGivesWhatALaterDocumentCopies) {
  const WindowRef w = Open();
  DocumentRecord* doc = GetDocumentRecord(w);
  EXPECT_TRUE(DOC_TableWaits(doc->tables.calloutStyles));
  EXPECT_TRUE(DOC_TableWaits(doc->textFormats.formats));
  // The other tables are there without the fonts.
  EXPECT_EQ(CountPens(&doc->tables), 4);
  EXPECT_EQ(FNT_FontListIfBuilt(), nullptr);

  const std::string waited = DOC_DumpTables(doc);
  EXPECT_FALSE(DOC_TableWaits(doc->tables.calloutStyles));
  EXPECT_FALSE(DOC_TableWaits(doc->textFormats.formats));
  EXPECT_FALSE(DOC_TextDefaultsWait());
  const uint16_t font = FNT_DefaultFontID();
  EXPECT_NE(waited.find("format 1 \"Normal\" font=" + std::to_string(font) + " size=12"), std::string::npos)
      << waited;

  // A document made now copies the made defaults at once.
  const WindowRef later = Open();
  DocumentRecord* made = GetDocumentRecord(later);
  EXPECT_FALSE(DOC_TableWaits(made->tables.calloutStyles));
  EXPECT_EQ(waited, DOC_DumpTables(made));
  CalloutStyle a{}, b{};
  for (int32_t key : {kCalloutStyleNormal, kCalloutStyleBom}) {
    ASSERT_TRUE(GetCalloutStyle(&doc->tables, &a, key));
    ASSERT_TRUE(GetCalloutStyle(&made->tables, &b, key));
    EXPECT_EQ(a.text.styleInfo.style.fontId, font);
    EXPECT_EQ(b.text.styleInfo.style.fontId, font);
  }
  // The current text attributes came with the formats.
  const TextAttributes& c = doc->textFormats.current;
  const TextAttributes& d = made->textFormats.current;
  EXPECT_EQ(c.styleInfo.paraStyleId, 1);
  EXPECT_EQ(c.styleInfo.style.fontId, font);
  EXPECT_EQ(0, std::memcmp(&c.styleInfo.style, &d.styleInfo.style, sizeof c.styleInfo.style));
  EXPECT_EQ(c.styleInfo.alignment, d.styleInfo.alignment);
}

TEST_F(WaitingDefaults, ACopyOfTheTablesFillsTheDocumentsOwnHandles) {
  const WindowRef w = Open();
  DocumentRecord* doc = GetDocumentRecord(w);
  // Readers copy the block of Handles by value and read through the copy.
  DocTables copy;
  ASSERT_TRUE(GetDocTables(doc, &copy));
  CalloutStyle bom{};
  ASSERT_TRUE(GetCalloutStyle(&copy, &bom, kCalloutStyleBom));
  EXPECT_EQ(bom.key, kCalloutStyleBom);
  EXPECT_EQ(copy.calloutStyles, doc->tables.calloutStyles);
  EXPECT_FALSE(DOC_TableWaits(doc->tables.calloutStyles));
  EXPECT_EQ(CountCalloutStyles(doc->tables.calloutStyles), 2);

  TextFormatList formats;
  ASSERT_TRUE(GetDocTextFormats(doc, &formats));
  EXPECT_EQ(formats.formats, doc->textFormats.formats);
  EXPECT_EQ(CountTextFormats(formats.formats), 1);
  EXPECT_EQ(formats.current.styleInfo.paraStyleId, 1);
  EXPECT_EQ(formats.current.styleInfo.style.size, 12.0f);
  EXPECT_EQ(formats.current.styleInfo.style.fontId, FNT_DefaultFontID());
}

TEST_F(WaitingDefaults, ClosingOrRenamingFromAWaitingDocumentMakesNothing) {
  const WindowRef w = Open();
  DocumentRecord* doc = GetDocumentRecord(w);
  // A stored file's fixed entries take the document's names: known without
  // the tables being made.
  TextFormatEntry format{};
  format.key = 1;
  tablekit::SetName(format.name, u"Body");
  Handle read = nullptr;
  ASSERT_TRUE(AddTextFormatEntry(&read, &format));
  RenameDefaultTextFormat(read, doc->textFormats.formats);
  char16_t name[kEntryNameChars] = {};
  ASSERT_TRUE(GetTextFormatName(read, 1, name));
  EXPECT_EQ(std::u16string(name), u"Normal");
  DisposeTextFormatEntries(read);
  EXPECT_EQ(FNT_FontListIfBuilt(), nullptr);

  // (Making a style's text attributes asks for the default font itself.)
  DocTables styles{};
  CalloutStyle s{};
  InitBomCalloutStyle(&s);
  s.key = kCalloutStyleNormal;
  ASSERT_TRUE(AppendCalloutStyle(&styles, &s));
  s.key = kCalloutStyleBom;
  tablekit::SetName(s.name, u"Parts");
  ASSERT_TRUE(AppendCalloutStyle(&styles, &s));
  CopyDefaultStyleNames(&doc->tables, styles.calloutStyles, true);
  CalloutStyle got{};
  ASSERT_TRUE(GetCalloutStyle(&styles, &got, kCalloutStyleNormal));
  EXPECT_EQ(std::u16string(got.name), u"Normal");
  ASSERT_TRUE(GetCalloutStyle(&styles, &got, kCalloutStyleBom));
  EXPECT_EQ(std::u16string(got.name), u"BOM");
  DisposeCalloutStyleTable(styles.calloutStyles);

  EXPECT_TRUE(DOC_TableWaits(doc->tables.calloutStyles));
  EXPECT_TRUE(DOC_TableWaits(doc->textFormats.formats));
  CloseDocumentWindow(w);
  EXPECT_TRUE(DOC_TextDefaultsWait());
}

TEST_F(Documents, TabStopsOfNewTextAreNotSharedWithTheDefaults) {
  DocDefaults* d = DOC_Defaults();
  TabStop stop{36.0f, 1};
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof(stop), &d->textFormats.current.styleInfo.tabStops, &stop), 0);
  const WindowRef w = Open();
  Handle mine = GetDocumentRecord(w)->textFormats.current.styleInfo.tabStops;
  EXPECT_NE(mine, nullptr);
  EXPECT_NE(mine, d->textFormats.current.styleInfo.tabStops);
  CloseDocumentWindow(w);
  EXPECT_EQ(SL_GetHandleSize(d->textFormats.current.styleInfo.tabStops), static_cast<int32_t>(sizeof(stop)));
  SL_DisposeHandle(d->textFormats.current.styleInfo.tabStops);
  d->textFormats.current.styleInfo.tabStops = nullptr;
}

TEST_F(Documents, SelectionCountsStayAtZeroAndRootSpansTheLayers) {
  const WindowRef w = Open();
  AddDocSelectionCount(GetDocumentRecord(w), -1);
  EXPECT_EQ(GetDocSelectionCount(GetDocumentRecord(w)), 0);
  AddDocSelectionCount(GetDocumentRecord(w), 1);
  AddDocSelectionCount(GetDocumentRecord(w), 1);
  AddDocSelectionCount(GetDocumentRecord(w), -1);
  EXPECT_EQ(GetDocSelectionCount(GetDocumentRecord(w)), 1);
  AddDocPointSelectionCount(GetDocumentRecord(w), -1);
  EXPECT_EQ(GetDocPointSelectionCount(GetDocumentRecord(w)), 0);

  GrObjectHandle root = NewGroupObject();
  GrObjectHandle first = NewObject(0, GROBJ_LAYER);
  SetDocRootObject(GetDocumentRecord(w), root);
  SetDocFirstObject(GetDocumentRecord(w), first);
  EXPECT_EQ(OBJ_FirstChild(root), first);
  // A new layer put in front behind the accessors' back: the getter mends it.
  GrObjectHandle front = NewObject(0, GROBJ_LAYER);
  DocumentRecord* doc = GetDocumentRecord(w);
  AppendObjects(&doc->objects.drawing, front, root, true);
  (void)OBJ_SetFirstChild(root, first);
  EXPECT_EQ(OBJ_FirstChild(GetDocRootObject(doc)), front);
}

TEST_F(Documents, LineWeightBySize) {
  const WindowRef w = Open();
  DocumentRecord* doc = GetDocumentRecord(w);
  struct Case {
    bool enabled, bySize;
    double size;
    int32_t thick, thin;
  };
  // Pairs small (1, 3), medium (2, 3), large (1, 2); thresholds 20 and 40.
  const Case cases[] = {
      {true, false, 10, 1, 3}, {true, false, 50, 1, 3}, {true, true, 10, 1, 3}, {true, true, 20, 2, 3},
      {true, true, 39.9, 2, 3}, {true, true, 40, 1, 2},  {true, true, 0, 1, 3},  {false, true, 10, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ThickThinPrefs& p = doc->prefs.thickThin;
    InitThickThinPrefs(&p);
    p.mediumThick = 2;
    p.largeThin = 2;
    p.enabled = c.enabled;
    p.bySize = c.bySize;
    doc->tables.currentPen = 7;
    EXPECT_EQ(GetThickPen(doc, c.size), c.thick);
    EXPECT_EQ(GetThinPen(doc, c.size), c.thin);
  }
  // Without a window the current document answers.
  LoadDocViewGlobals(doc);
  EXPECT_EQ(GetThickPen(nullptr, 10), 7);
  SetCurrentDocument(nullptr);
  EXPECT_EQ(GetThickPen(nullptr, 10), 1);
  EXPECT_EQ(GetThinPen(nullptr, 10), 3);
}

TEST_F(Documents, PenForColorTakesAFreeKeyAndReusesEqualPens) {
  const WindowRef w = Open();
  DocumentRecord* doc = GetDocumentRecord(w);
  // Pens 1-4 and 6: "count + 1" would be 6, which is taken.
  PenEntry six{};
  six.key = 6;
  six.width = 1;
  six.color = kBlackColorSpec;
  ASSERT_TRUE(AddPenEntry(&doc->tables, &six));
  const ColorSpec red{{1, 0, 0, 0}, kColorRefRGB, 1.0f};
  const int32_t key = AddPenForColor(doc, &red, 0.25f);
  EXPECT_EQ(key, 5);
  PenEntry pen;
  ASSERT_TRUE(GetPenEntry(&doc->tables, key, &pen));
  EXPECT_EQ(std::u16string(pen.name), u"0.25-1");
  EXPECT_EQ(pen.partner, 5);
  EXPECT_EQ(AddPenForColor(doc, &red, 0.25f), 5);
  const ColorSpec green{{0, 1, 0, 0}, kColorRefRGB, 1.0f};
  const int32_t second = AddPenForColor(doc, &green, 0.25f);
  ASSERT_TRUE(GetPenEntry(&doc->tables, second, &pen));
  EXPECT_EQ(second, 7);
  EXPECT_EQ(std::u16string(pen.name), u"0.25-2");
  // Width 0: the thin pen's width.
  const int32_t thin = AddPenForColor(doc, &green, 0);
  ASSERT_TRUE(GetPenEntry(&doc->tables, thin, &pen));
  EXPECT_FLOAT_EQ(pen.width, 0.13f);
  EXPECT_EQ(AddPenForColor(nullptr, &green, 0.5f), 3);
}

TEST_F(Documents, ViewGlobalsFollowTheLoadedDocument) {
  const WindowRef w = Open();
  DocumentRecord* doc = GetDocumentRecord(w);
  WindowPrefs prefs;
  ASSERT_TRUE(GetDocWindowPrefs(doc, &prefs));
  prefs.zoom = 4;
  prefs.unitCode = 512;
  SetDocWindowPrefs(doc, &prefs);
  doc->prefs.grid.pointTolerance = 8;
  EXPECT_EQ(LoadDocViewGlobals(doc), 512);
  EXPECT_DOUBLE_EQ(DOC_ViewGlobals()->pointTolerance, 2.0);
  EXPECT_EQ(DOC_ViewGlobals()->view.key, 1);
  SetDocHotspotDisplay(doc, 4);
  SetDocHotspotDisplay(doc, -1);
  EXPECT_EQ(GetDocHotspotDisplay(doc), 5);
  EXPECT_EQ(DOC_ViewGlobals()->window.hotspotDisplay, 5);
  SetDoc3DViewMode(doc, 17);
  EXPECT_TRUE(DocShows3DView(doc));
}

// A drawing placed from another file gets one named entry, "1", "2"...; the
// first becomes the default; its objects carry the key.
TEST_F(Documents, PlacedDrawingsGetANamedEntry) {
  static std::map<GrObjectHandle, int32_t> keys;
  DocInfoKeyProcs procs{[](GrObjectHandle o) { return keys.count(o) ? keys[o] : 0; },
                        [](GrObjectHandle o, int32_t k) { keys[o] = k; }, nullptr};
  DOC_SetInfoKeyProcs(&procs);
  const WindowRef w = Open();
  DocumentRecord* doc = GetDocumentRecord(w);
  const uint16_t flags = DOC_ModelDisplayDefaults()->flags;
  DOC_ModelDisplayDefaults()->flags |= 0x800;
  GrObjectHandle groups[2];
  for (GrObjectHandle& g : groups) {
    g = NewGroupObject();
    ASSERT_EQ(SL_NewHandle(8, OBJ_ExtraSlot(g, kObjModelState), true), 0);
    AddChildren(g, NewObject(1, GROBJ_POLYLINE), false);
    AddChildren(g, NewObject(1, GROBJ_POLYLINE), false);
    AppendObjects(&doc->objects.drawing, g, nullptr, false);
    AddPlacedDrawingEntry(doc, g);
  }
  EXPECT_EQ(CountDocNamedEntries(doc), 2);
  EXPECT_EQ(DefaultNamedEntryKey(doc), 1);
  EXPECT_EQ(FindNamedEntryByName(&doc->tables, u"2"), 1);
  GrObjectHandle second = OBJ_FirstChild(groups[1]);
  EXPECT_EQ(keys[second], 2);
  EXPECT_EQ(keys[OBJ_Header(second)->next], 2);
  EXPECT_EQ(keys.count(groups[0]), 0u);
  // Without the display-defaults bit (clear at start-up) nothing is added.
  DOC_ModelDisplayDefaults()->flags = flags;
  AddPlacedDrawingEntry(doc, groups[0]);
  EXPECT_EQ(CountDocNamedEntries(doc), 2);
  DOC_SetInfoKeyProcs(nullptr);
  keys.clear();
}

// The text engine finds the formats of the document a scope names, else of
// the current document.
TEST_F(Documents, ParagraphStylesComeFromTheCurrentDocument) {
  ASSERT_EQ(TE_ParagraphStyleSlot, TextFormatLookupProc);
  TextFormatEntry entry;
  SetCurrentDocument(nullptr);
  EXPECT_FALSE(TE_ParagraphStyleSlot(1, &entry));
  const WindowRef a = Open();
  const WindowRef b = Open();
  DocumentRecord* doc = GetDocumentRecord(b);
  TextFormatEntry mine{};
  mine.key = 2;
  mine.name[0] = u'B';
  mine.style.size = 30;
  ASSERT_TRUE(AddTextFormatEntry(&doc->textFormats.formats, &mine));
  LoadDocViewGlobals(GetDocumentRecord(a));
  EXPECT_TRUE(TE_ParagraphStyleSlot(1, &entry));
  EXPECT_EQ(std::u16string(entry.name), u"Normal");
  EXPECT_FALSE(TE_ParagraphStyleSlot(2, &entry));
  LoadDocViewGlobals(doc);
  ASSERT_TRUE(TE_ParagraphStyleSlot(2, &entry));
  EXPECT_EQ(entry.style.size, 30.0f);
  EXPECT_FALSE(TE_ParagraphStyleSlot(2, nullptr));
  // Texts laid out for a named document (an import into b while a is in
  // front) take that document's formats, and the window's again after.
  LoadDocViewGlobals(GetDocumentRecord(a));
  {
    TextFormatScope scope(doc);
    ASSERT_TRUE(TE_ParagraphStyleSlot(2, &entry));
    EXPECT_EQ(entry.style.size, 30.0f);
  }
  EXPECT_FALSE(TE_ParagraphStyleSlot(2, &entry));
}

// Resolved styles are kept between texts, but never outlive the formats
// they came from: a format replaced, written in place, or another document
// looked in gives the new base to the very next text.
TEST_F(Documents, ResolvedStylesFollowEveryFormatChange) {
  const WindowRef a = Open();
  DocumentRecord* doc = GetDocumentRecord(a);
  const WindowRef b = Open();
  TextFormatEntry format{};
  format.key = 2;
  format.name[0] = u'F';
  format.style.size = 30;
  format.style.fontId = 3;
  ASSERT_TRUE(AddTextFormatEntry(&doc->textFormats.formats, &format));
  TextStyle bold;
  TE_SetMixedStyle(&bold);
  bold.face = 1;
  Handle run = nullptr;
  ASSERT_EQ(TE_ShareStyle(&bold, &run), 0);
  // Each check resolves twice: the second answer is a kept one.
  auto expectSize = [&](float size) {
    for (int pass = 0; pass < 2; ++pass) {
      TextStyle plain{}, styled{};
      ASSERT_TRUE(TE_ResolveStyle(nullptr, &plain, 2));
      ASSERT_TRUE(TE_ResolveStyle(run, &styled, 2));
      EXPECT_EQ(plain.size, size);
      EXPECT_EQ(plain.face, 0);
      EXPECT_EQ(styled.size, size);
      EXPECT_EQ(styled.face, 1);
      EXPECT_EQ(styled.fontId, 3);
    }
  };
  LoadDocViewGlobals(doc);
  expectSize(30);
  format.style.size = 12;
  ASSERT_TRUE(ReplaceTextFormatEntry(doc->textFormats.formats, &format));
  expectSize(12);
  const Handle formats = doc->textFormats.formats;
  static_cast<TextFormatEntry*>(SL_HandleData(formats))[FindTextFormatByKey(formats, 2)].style.size = 7;
  NoteTextFormatsChanged();
  expectSize(7);
  // Document b has no format 2: the run alone, mixed fields and all.
  LoadDocViewGlobals(GetDocumentRecord(b));
  for (int pass = 0; pass < 2; ++pass) {
    TextStyle s{};
    EXPECT_FALSE(TE_ResolveStyle(nullptr, &s, 2));
    ASSERT_TRUE(TE_ResolveStyle(run, &s, 2));
    EXPECT_EQ(s.size, kTEMixedF32);
  }
  {
    TextFormatScope scope(doc);
    expectSize(7);
  }
  LoadDocViewGlobals(doc);
  expectSize(7);
  TE_ReleaseStyle(run);
}

// A document that owns something in every field frees all of it, and its
// owners above are asked to free theirs.
TEST_F(Documents, ClosingAFilledDocumentLeavesNothingBehind) {
  static int players = 0, boms = 0, references = 0, redlinings = 0;
  DocumentHooks hooks{};
  hooks.storeRedlining = [](WindowRef) { ++redlinings; };
  hooks.disposeAnimationPlayer = [](Handle h) {
    ++players;
    SL_DisposeHandle(h);
  };
  hooks.initBomList = [](Handle* out) { return SL_NewHandle(16, out, true); };
  hooks.disposeBomList = [](Handle h) {
    ++boms;
    SL_DisposeHandle(h);
  };
  hooks.disposeFileReferences = [](Handle h) {
    ++references;
    SL_DisposeHandle(h);
  };
  DOC_SetHooks(&hooks);
  const int32_t ports = OSG_CountPorts();
  const WindowRef w = Open();
  DocumentRecord* doc = GetDocumentRecord(w);
  const Rect box{0, 0, 8, 8};
  for (GPort* p : {&doc->offscreenPort, &doc->globalViewImage, &doc->globalViewBuffer, &doc->viewCacheImage})
    ASSERT_EQ(OSG_NewOffscreenPort(p, &box, 24), 0);
  for (Handle* h : {&doc->nativeHeader, &doc->view3DState, &doc->nativeBlock, &doc->viewPortList,
                    &doc->fileReferences, &doc->fontList, &doc->animationPlayer})
    ASSERT_EQ(SL_NewHandle(12, h, true), 0);
  ASSERT_EQ(STR_NewTextHandle(&doc->location, u"file:///x.qor"), 0);
  ASSERT_EQ(STR_NewTextHandle(&doc->metafileName, u"name"), 0);
  ASSERT_EQ(STR_NewTextHandle(&doc->metafileDescription, u"description"), 0);
  GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
  AddChildren(layer, NewObject(1, GROBJ_POLYLINE), false);
  SetDocRootObject(GetDocumentRecord(w), NewGroupObject());
  SetDocFirstObject(GetDocumentRecord(w), layer);
  FillSpec fill;
  InitFillSpec(&fill);
  FillKeyPair pair{1, nullptr};
  SetFillSpecReference(&pair, &fill, kFillHatching);
  const ColorSpec red{{0, 1, 1, 0}, kColorRefCMYK, 1};
  SetFillSpecForeground(&fill, &red);
  doc->tables.currentFill = fill;
  EXPECT_NE(GetDocBomList(GetDocumentRecord(w)), nullptr);

  EXPECT_TRUE(CloseDocumentWindow(w));
  EXPECT_EQ(OSG_CountPorts(), ports);
  EXPECT_EQ((std::vector<int>{players, boms, references, redlinings}), (std::vector<int>{1, 1, 1, 1}));
  DOC_SetHooks(nullptr);
}

}  // namespace
