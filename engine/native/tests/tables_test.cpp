// The document's tables in native files: a round trip of every table in
// both text forms, the reader's rules on fixture bytes (minimum counts,
// fixed names, older numbering and fields), hatchings, and the settings
// values of referenced files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/document/model/docdefaults.h"
#include "engine/document/tests/docparts.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/document.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/tabledump.h"
#include "engine/document/model/grbuild.h"
#include "engine/native/filesettings.h"
#include "engine/native/nativeblock.h"
#include "engine/native/nativeio.h"
#include "engine/native/nativetables.h"
#include "engine/native/tests/nativefixture.h"
#include "engine/native/tests/nattest.h"
#include "qor_common/files/ospaths.h"

namespace {

using nattest::MemFile;

// Each test gets a fixture of its own, and with it a new folder and an empty scratch file that
// stays open for reading and writing. Writers and readers share that one file and its position, so
// a test that reads back what it wrote must first seek or hand the reader an offset.
class Tables : public ::testing::Test {
 protected:
  // Runs once before the first test. The document model has to be up before a test makes a
  // document, and the assertion stops the suite's tests if it is not.
  static void SetUpTestSuite() {
    AddDocumentModelForTests();
    ASSERT_EQ(DOC_InitDocumentModel(), 0);
    // The documents' tables are read below through the memory module.
    DOC_MakeTextDefaults();
  }
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    OS_InitFileRecord(OS_PathFromUtf8((dir_ / "t.bin").c_str()).c_str(), &file_);
    ASSERT_EQ(OS_OpenFile(&file_, kFileOpenReadWrite, true), 0);
  }
  void TearDown() override { OS_CloseFile(&file_); }

  // Declared before file_, so the folder is made first and destroyed last. TearDown has closed the
  // file by the time the folder goes.
  TS_TempDir dir_{"qortables"};
  FileRecord file_{};
};

// The index counts entries, not bytes, and is not checked against the table's size. Tests
// therefore assert the count first where the table might be shorter than they expect.
template <class T>
T* At(Handle h, int32_t i) {
  return static_cast<T*>(SL_HandleData(h)) + i;
}
// The count comes from the handle's byte size, so T must be the table's real entry type. A wrong
// type gives a wrong count without an error.
template <class T>
int32_t N(Handle h) {
  return SL_GetHandleSize(h) / static_cast<int32_t>(sizeof(T));
}

// cap counts UTF-16 units, not bytes, and must not exceed the field's length. The whole field is
// zeroed first and at most cap - 1 units are copied: with cap 32, 64 bytes are cleared and up to
// 31 units written, so the name ends in a zero and no old text remains behind it.
void SetName(char16_t* field, const std::u16string& name, size_t cap = 32) {
  std::memset(field, 0, cap * 2);
  std::memcpy(field, name.data(), std::min(name.size(), cap - 1) * 2);
}

// A document with an entry of its own in every table, and a line using
// hatching 1.
void Furnish(DocumentRecord* d, bool wide) {
  // A copy of an existing entry, so the fields not set here hold usable values and the original
  // stays as it was. The line style, shadow, view and text format below start the same way.
  PenEntry pen = *At<PenEntry>(d->tables.pens, 0);
  pen.key = 5;
  pen.width = 0.7f;
  pen.display[1] = 99;
  // The wide name has a character outside code page 1252, so only the wide form can carry it. The
  // narrow name has one inside the code page but outside ASCII, so the conversion is exercised
  // there too.
  SetName(pen.name, wide ? u"\u7B46 5" : u"Stift \u00E4");
  AddPenEntry(&d->tables, &pen);
  LineStyleEntry ls = *At<LineStyleEntry>(d->tables.lineStyles, 3);
  ls.key = 17;
  ls.dashes[5] = 2.5f;
  SetName(ls.name, u"Dash 17");
  AddLineStyleEntry(&d->tables, &ls);
  ShadowEntry sh = *At<ShadowEntry>(d->tables.shadows, 0);
  sh.key = 5;
  sh.startClass = 3;
  SetName(sh.name, u"Halo");
  AddShadowEntry(&d->tables, &sh);
  DocColorEntry c{{0.2f, 0.4f, 0.6f, 0}, 16, 1, kDocColorRGB, {}};
  SetName(c.name, u"Sky");
  AddDocColor(&d->tables, &c);
  NamedEntry named{1, {}, ColorSpec{{1, 0, 0, 0}, -4, 1}, 1};
  SetName(named.name, u"Part A");
  AddNamedEntry(&d->tables, &named);
  // Zero-initialised, so the entry has no pen, line style, shadow or colour table of its own. Key
  // 1 is what the line at the end of this function refers to.
  HatchingEntry hatch{};
  hatch.key = 1;
  SetName(hatch.name, u"Cross");
  hatch.objects = NewGroupObject();
  AddHatchingEntry(&d->tables, &hatch);
  CalloutStyle style{};
  GetCalloutStyle(&d->tables, &style, 1);
  CalloutStyle own = style;
  own.key = 3;
  // The assignment above copied the handle itself, so both structs would point at one tab stop
  // list. Clearing it gives the new style none, and the fill is reset for the same reason.
  own.text.styleInfo.tabStops = nullptr;
  InitFillSpec(&own.shapeFill);
  SetName(own.name, u"Balloon");
  SetName(own.prefix, u"(", 64);
  SetName(own.suffix, u")", 64);
  own.start = 11;
  own.labelFlags = 0;
  own.margin = 1.5f;
  own.text.vAlign = 3;
  AppendCalloutStyle(&d->tables, &own);
  ViewEntry view = *At<ViewEntry>(d->viewTable, 0);
  view.key = 3;
  view.projection.m[1] = 0.1;
  SetName(view.name, u"Side");
  AddProjectionView(&d->viewTable, &view);
  // This is a view's key, not its place in the table: the view with key 3 is the third entry, at
  // index 2.
  d->currentView = 3;
  TextFormatEntry format = *At<TextFormatEntry>(d->textFormats.formats, 0);
  format.key = 2;
  format.alignment = 3;
  format.style.size = 9;
  SetName(format.name, u"Small");
  const TabStop stop{72, 2};
  SL_NewHandleFromBytes(sizeof(stop), &format.tabStops, &stop);
  AddTextFormatEntry(&d->textFormats.formats, &format);
  // The tab stop handle stays the caller's and is freed only after the entry has been added. The
  // hatching's group above is not freed here, since the table entry goes on using it.
  SL_DisposeHandle(format.tabStops);

  GrObjectHandle layer = NewLayer(d, u"Layer");
  const FloatPoint3D a{0, 0, 0}, b{10, 0, 0};
  const SegmentStyle s{1, 1, kNoKey};
  GrObjectHandle line = NewLineObject(&a, &b, &s);
  // The fill names its hatching by key, here 1. Without an object in the drawing that uses it, the
  // hatching writer would leave the entry out and the tests would have nothing to read back.
  const FillKeyPair key{1, nullptr};
  SetFillSpecReference(&key, OBJ_FillForWrite(line), kFillHatching);
  AddToLayer(layer, line);
}

// Document a is written table by table while the directory collects each offset, then document b
// is filled from those offsets alone. The two text dumps must match, and fields the dump does not
// show are checked one by one.
TEST_F(Tables, EveryTableRoundTripsInBothTextForms) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    Doc a;
    Furnish(a.get(), wide);
    // A new directory for each pass. The wide pass writes over the narrow one's bytes in the same
    // file, and only these offsets tell the reader which bytes belong to the current pass.
    NativeDirectory dir{};
    // Tables never start at 0, the offset of an absent table.
    ASSERT_EQ(OS_SetFilePos(&file_, 0, kFilePosFromStart), 0);
    ASSERT_EQ(OS_WriteLongBE(&file_, 0), 0);
    ASSERT_EQ(WriteNativeTables(&file_, a.get(), &dir, wide), 0);
    ASSERT_EQ(WriteViewRecords(&file_, a->viewTable, a->currentView, wide, &dir.slot[kSlotViews]), 0);
    ASSERT_EQ(WriteTextFormatBlock(&file_, &a->textFormats, wide, &dir.slot[kSlotTextFormats]), 0);
    // A slot of 0 would mean an absent table. The reader would skip it without an error, so the
    // slot is checked here before the dumps are compared.
    EXPECT_NE(dir.slot[kSlotHatchings], 0);
    EXPECT_NE(dir.slot[kSlotNamedEntries], 0);

    Doc b;
    const int32_t flags = wide ? kNativeWideText : 0;
    ReadNativeTables(b.get(), &dir, &file_, 2594, flags);
    ASSERT_EQ(OS_SetFilePos(&file_, dir.slot[kSlotViews], kFilePosFromStart), 0);
    ReadViewTable(b.get(), &dir, &file_, flags, 2594);
    ReadTextFormatBlock(b.get(), &dir, &file_, flags, 2594);
    EXPECT_EQ(DOC_DumpTables(b.get()), DOC_DumpTables(a.get()));

    // What the dump leaves out.
    EXPECT_EQ(b->currentView, 3);
    // The matrix is held in doubles but stored as 32-bit floats. The 0.1 set in Furnish comes back
    // as 0.1f widened, about 0.10000000149, so comparing with the double 0.1 would fail.
    EXPECT_EQ(At<ViewEntry>(b->viewTable, 2)->projection.m[1], static_cast<double>(0.1f));
    // Four pens come before the added one, which puts key 5 at index 4.
    EXPECT_EQ(At<PenEntry>(b->tables.pens, 4)->display[1], 99);
    const CalloutStyle& style = *At<CalloutStyle>(b->tables.calloutStyles, 2);
    EXPECT_EQ(std::u16string(style.prefix), u"(");
    EXPECT_EQ(std::u16string(style.suffix), u")");
    EXPECT_EQ(style.start, 11);
    EXPECT_EQ(style.labelFlags, 0);
    EXPECT_EQ(style.margin, 1.5f);
    EXPECT_EQ(style.text.vAlign, 3);
    const TextFormatEntry& format = *At<TextFormatEntry>(b->textFormats.formats, 1);
    ASSERT_EQ(N<TabStop>(format.tabStops), 1);
    EXPECT_EQ(At<TabStop>(format.tabStops, 0)->kind, 2);
    EXPECT_EQ(OBJ_Type(At<HatchingEntry>(b->tables.hatchings, 0)->objects), GROBJ_GROUP);
  }
}

TEST_F(Tables, FontRecordsKeepNamesAndVariants) {
  Handle list = nullptr;
  ASSERT_EQ(FNT_NewFontList(&list), 0);
  FontEntry e{};
  e.fontId = 12;
  e.encodingFlag = 1;
  SetName(e.faceName, u"Fixture Sans", kFontNameLength);
  SetName(e.postScriptName, u"FixtureSans", kFontNameLength);
  // sizeof includes the closing zero: 16 characters and the zero make 17 units, 34 bytes. The
  // check below builds a string from the handle's bytes and relies on that zero to find the end.
  SL_NewHandleFromBytes(sizeof(u"FixtureSans-Bold"), &e.boldName, u"FixtureSans-Bold");
  ASSERT_EQ(FNT_AddFont(list, &e), 0);
  int32_t slot = 0;
  ASSERT_EQ(OS_WriteLongBE(&file_, 0), 0);
  ASSERT_EQ(WriteFontTable(&file_, list, true, &slot), 0);
  // The source list is gone before the read, so what is checked below can only come from the file.
  FNT_DisposeFontList(list);
  Handle read = nullptr;
  ASSERT_EQ(ReadFontTable(&read, &file_, slot, kNativeWideText), 0);
  ASSERT_EQ(FNT_CountFonts(read), 1);
  const FontEntry* r = FNT_GetFontEntry(read, 0);
  EXPECT_EQ(r->fontId, 12);
  EXPECT_EQ(r->encodingFlag, 1);
  EXPECT_EQ(std::u16string(r->faceName), u"Fixture Sans");
  // The test never sets the variants. The bold bit has to follow from the bold name being present,
  // while the italic name, never given, stays null.
  EXPECT_EQ(r->variants, kFontHasBold);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(SL_HandleData(r->boldName))), u"FixtureSans-Bold");
  EXPECT_EQ(r->italicName, nullptr);
  FNT_DisposeFontList(read);
}

// Reader rules on bytes built from the format's tables.
TEST_F(Tables, ReaderRulesOnFixtureTables) {
  // The versions fall on different sides of the limits tested below. 1280 has no callout styles
  // and an older text format, 1536 has both but still the older colour numbering, 2565 brings the
  // fixed callout names, and 2594 is the version whose short pen table is accepted.
  for (uint32_t version : {1280u, 1536u, 2565u, 2594u}) {
    SCOPED_TRACE(version);
    natfix::File f(version);
    natfix::W& pens = f.Table(kSlotPens);
    // Below the minimum of 4: the document keeps its pens, but for a file
    // of the version the engine writes, which may be an older drawing saved
    // with fewer pens.
    pens.i32(3);
    // Key 9 is not one of the engine's fixed pens, so where the table is accepted its name stays
    // "Mine". Key 1 is fixed and shows the engine's name in each version.
    for (int k : {1, 2, 9}) natfix::Pen(pens, k, 1, 2, u"Mine", false);
    natfix::W& colors = f.Table(kSlotColors);
    colors.i32(3);
    natfix::Color(colors, 1, 0, u"Weiss", false);        // a fixed entry: takes the engine's name
    // The colour kinds were renumbered at 1792: a tint is 2 before it and 3 from it on, a spot
    // colour 1 and then 2. Writing the number that fits the version must give the same two kinds
    // in the document.
    natfix::Color(colors, 7, version < 1792 ? 2 : 3, u"Half", false);  // second place, another id: keeps its name
    natfix::Color(colors, 8, version < 1792 ? 1 : 2, u"Ink", false);
    natfix::W& views = f.Table(kSlotViews);
    views.i32(2);
    natfix::View(views, 1, u"Iso", false, 0.1f);
    natfix::View(views, 2, u"Top", false);
    views.i32(2);  // the current view key
    // Below 1536 the fixture adds no callout style table, and the checks further down skip it
    // under the same condition.
    if (version >= 1536) {
      natfix::W& styles = f.Table(kSlotCalloutStyles);
      styles.i32(2);
      natfix::CalloutStyle(styles, version, 1, u"Normal", false);
      natfix::CalloutStyle(styles, version, 2, u"Parts", false);
    }
    natfix::W& formats = f.Table(kSlotTextFormats);
    formats.i32(1);
    natfix::TextFormat(formats, version, 1, u"Body", false);
    natfix::TextAttributes(formats);
    MemFile file(f.Build());
    NativeDirectory dir{};
    // The file's header is not parsed here. The 24 offsets are copied straight from the fixture,
    // so the table readers are tested without the header reader.
    for (int i = 0; i < 24; ++i) dir.slot[i] = f.slots[i];

    Doc d;
    // Taken before the read, because the older versions must leave exactly this many pens.
    const int32_t ownPens = N<PenEntry>(d->tables.pens);
    ReadNativeTables(d.get(), &dir, file.get(), version, 0);
    ReadViewTable(d.get(), &dir, file.get(), 0, version);
    ReadTextFormatBlock(d.get(), &dir, file.get(), 0, version);
    // Guards the next check: if a new document had 3 pens itself, keeping them and taking the
    // file's 3 would look the same.
    ASSERT_NE(ownPens, 3);
    ASSERT_EQ(N<PenEntry>(d->tables.pens), version >= 2594 ? 3 : ownPens);
    EXPECT_NE(std::u16string(At<PenEntry>(d->tables.pens, 0)->name), u"Mine");
    EXPECT_EQ(std::u16string(At<PenEntry>(d->tables.pens, 2)->name) == u"Mine", version >= 2594);
    ASSERT_EQ(N<DocColorEntry>(d->tables.colors), 3);
    EXPECT_NE(std::u16string(At<DocColorEntry>(d->tables.colors, 0)->name), u"Weiss");
    EXPECT_EQ(std::u16string(At<DocColorEntry>(d->tables.colors, 1)->name), u"Half");
    EXPECT_EQ(At<DocColorEntry>(d->tables.colors, 1)->kind, kDocColorTint);
    EXPECT_EQ(At<DocColorEntry>(d->tables.colors, 2)->kind, kDocColorSpot);
    ASSERT_EQ(CountProjectionViews(d->viewTable), 2);
    // A fixed view takes its projection from the file but not its name, so "Iso" is gone while the
    // matrix value is there.
    EXPECT_EQ(At<ViewEntry>(d->viewTable, 0)->projection.m[1], static_cast<double>(0.1f));
    EXPECT_NE(std::u16string(At<ViewEntry>(d->viewTable, 0)->name), u"Iso");
    EXPECT_EQ(d->currentView, 2);
    if (version >= 1536) {
      const CalloutStyle& bom = *At<CalloutStyle>(d->tables.calloutStyles, 1);
      // From 2565 on the flags come back as 0, and before it as 1. Key 2 likewise has a fixed name
      // only from 2565 on, so "Parts" survives in 1536 alone.
      EXPECT_EQ(bom.labelFlags, version >= 2565 ? 0 : 1);
      EXPECT_EQ(std::u16string(bom.name) == u"Parts", version < 2565);  // key 2 keeps its name below 2565
      EXPECT_EQ(bom.start, 7);
    }
    const TextFormatEntry& body = *At<TextFormatEntry>(d->textFormats.formats, 0);
    EXPECT_EQ(body.alignment, version >= 1536 ? 2 : 1);
    EXPECT_EQ(N<TabStop>(body.tabStops), version >= 1536 ? 1 : 0);
    EXPECT_EQ(d->textFormats.current.vAlign, 4);
  }
}

// Two tables are damaged in different ways, one by a bad value in its last record and one by an
// impossible count. The document must keep its own pens and colours, yet still take the sound
// shadow table beside them.
TEST_F(Tables, DamagedRecordsCostOnlyTheirTable) {
  natfix::File f(2594);
  natfix::W& pens = f.Table(kSlotPens);
  pens.i32(4);
  for (int k = 1; k <= 3; ++k) natfix::Pen(pens, k, 1, 2, u"P", false);
  pens.i32(4).u32(0x7FC00000);  // a width that is not a number
  natfix::W& colors = f.Table(kSlotColors);
  colors.i32(1000000);  // more records than bytes
  natfix::W& shadows = f.Table(kSlotShadows);
  shadows.i32(4);
  for (int k = 1; k <= 4; ++k) natfix::Shadow(shadows, k, u"Read", false);
  MemFile file(f.Build());
  NativeDirectory dir{};
  for (int i = 0; i < 24; ++i) dir.slot[i] = f.slots[i];
  Doc d;
  const std::string before = DOC_DumpTables(d.get());
  ReadNativeTables(d.get(), &dir, file.get(), 2594, 0);
  EXPECT_EQ(std::u16string(At<ShadowEntry>(d->tables.shadows, 0)->name) != u"Read", true);  // fixed name kept
  EXPECT_EQ(At<ShadowEntry>(d->tables.shadows, 0)->color.reference, -1);  // but the file's values
  // An untouched document supplies the expected counts, so the test does not depend on how many
  // pens and colours the engine starts with.
  Doc fresh;
  EXPECT_EQ(N<PenEntry>(d->tables.pens), N<PenEntry>(fresh->tables.pens));
  EXPECT_EQ(N<DocColorEntry>(d->tables.colors), N<DocColorEntry>(fresh->tables.colors));
}

TEST_F(Tables, HatchingsWrittenWhenUsedAndAlwaysWithFourTables) {
  Doc a;
  Furnish(a.get(), false);
  // No object refers to key 2, so this entry must be missing from the file: one hatching is read
  // back, not two.
  HatchingEntry unused{};
  unused.key = 2;
  SetName(unused.name, u"Unused");
  AddHatchingEntry(&a->tables, &unused);
  // The used entry has a short pen table of its own: written as the document's.
  PenEntry two[2] = {*At<PenEntry>(a->tables.pens, 0), *At<PenEntry>(a->tables.pens, 1)};
  SL_NewHandleFromBytes(sizeof(two), &At<HatchingEntry>(a->tables.hatchings, 0)->pens, two);
  int32_t slot = 0;
  ASSERT_EQ(OS_WriteLongBE(&file_, 0), 0);
  ASSERT_EQ(WriteHatchingRecords(&file_, &a->tables, a->objects.drawing, false, &slot), 0);
  ASSERT_NE(slot, 0);
  Handle read = nullptr;
  ASSERT_EQ(ReadHatchingRecords(&read, &file_, slot, 0, 2594), 0);
  ASSERT_EQ(N<HatchingEntry>(read), 1);
  const HatchingEntry& h = *At<HatchingEntry>(read, 0);
  EXPECT_EQ(std::u16string(h.name), u"Cross");
  // The entry's own table had 2 pens, yet the count read back is the document's. Its line style
  // and colour tables were never set and are written from the document as well.
  EXPECT_EQ(N<PenEntry>(h.pens), N<PenEntry>(a->tables.pens));
  EXPECT_EQ(N<LineStyleEntry>(h.lineStyles), N<LineStyleEntry>(a->tables.lineStyles));
  EXPECT_EQ(N<DocColorEntry>(h.colors), N<DocColorEntry>(a->tables.colors));
  DisposeHatchingTable(read);

  // No object uses a hatching: the slot is written with the count 0.
  DeleteObjectList(&a->objects.drawing, false, false, false);
  ASSERT_EQ(WriteHatchingRecords(&file_, &a->tables, a->objects.drawing, false, &slot), 0);
  ASSERT_NE(slot, 0);
  ASSERT_EQ(OS_SetFilePos(&file_, slot, kFilePosFromStart), 0);
  // Starts at -1 so that a read which stored nothing could not pass for a count of 0.
  int32_t count = -1;
  ASSERT_EQ(OS_ReadLongBE(&file_, &count), 0);
  EXPECT_EQ(count, 0);
}

// The document has "Cross" with key 1, the file "Diagonal" with key 4. After the read the file's
// entry comes first and the document's own follows it, so neither is lost.
TEST_F(Tables, ReadTablesMergeTheDocumentsOwnHatchings) {
  Doc a;
  Furnish(a.get(), false);
  natfix::File f(2594);
  natfix::W& hatchings = f.Table(kSlotHatchings);
  hatchings.i32(1).i32(4).zeros(16).str(u"Diagonal", false);
  // Its four own tables, each at its minimum count, then its objects.
  hatchings.i32(4);
  for (int k = 1; k <= 4; ++k) natfix::Pen(hatchings, k, 1, 2, u"p", false);
  hatchings.i32(16);
  for (int k = 1; k <= 16; ++k) natfix::LineStyle(hatchings, k, u"l", false);
  hatchings.i32(4);
  for (int k = 1; k <= 4; ++k) natfix::Shadow(hatchings, k, u"s", false);
  hatchings.i32(2);
  natfix::Color(hatchings, 1, 0, u"w", false);
  natfix::Color(hatchings, 2, 0, u"b", false);
  natfix::Group(hatchings, 2594, 77);
  // The first end closes the group's own list, the second the list of the hatching's objects.
  natfix::End(hatchings);
  natfix::End(hatchings);
  MemFile file(f.Build());
  NativeDirectory dir{};
  for (int i = 0; i < 24; ++i) dir.slot[i] = f.slots[i];
  ReadNativeTables(a.get(), &dir, file.get(), 2594, 0);
  ASSERT_EQ(CountHatchings(&a->tables), 2);
  const HatchingEntry& first = *At<HatchingEntry>(a->tables.hatchings, 0);
  EXPECT_EQ(first.key, 4);  // the file's key, which its objects use
  EXPECT_EQ(OBJ_Header(first.objects)->id, 77);
  const HatchingEntry& added = *At<HatchingEntry>(a->tables.hatchings, 1);
  EXPECT_EQ(std::u16string(added.name), u"Cross");
  // Fills find a hatching by its key, so the entry carried over must not share the one the file's
  // objects already use.
  EXPECT_NE(added.key, 4);
}

// ---- referenced-file settings -----------------------------------------------------------------

template <class T>
Ptr Value(const T& v) {
  // The block is exactly sizeof(T) bytes, which is what the size check in the test below compares
  // against. T must be plain data, as it is copied byte by byte, and the caller frees the block
  // with OSM_DisposePtr.
  Ptr p = nullptr;
  OSM_NewPtr(sizeof(T), &p);
  std::memcpy(p, &v, sizeof(T));
  return p;
}

// Written, read and written again: the same bytes; and a few fields read
// back where they were.
TEST_F(Tables, SettingsValuesRoundTripForEveryCode) {
  // Neighbouring fields get different numbers, so two fields swapped on the way out or in would
  // show.
  FileSettings2 cgm{1, 2, 3.5f, 4, 5, 6, 7, -8, 9, -10, 11.25f, 12, -13};
  FileSettings6 six{1, 2.5f, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFF, 13, 14};
  FileSettings20 twenty{1, 2, 3, 4, 5.5f, 6, 7, u"Twenty"};
  FileSettings21 twentyOne{1, 2, 3, 4, 5, 6.5f, 7, u"A long name"};
  FileSettings23 raster{-1, 2, 3, 4, 5.5f, 6};
  FileSettings28 model{1, 2, 3, 4.5f, 5, 6};
  FileSettings31 thirtyOne{1, 2, 3, 4, 5.5f, u"Thirty-one"};
  FileSettingsNative native{9};
  // Some codes share a layout: 6 and 7, 23 and 27, -73 and -2. Each case still has a block of its
  // own, since the loop frees one per case.
  struct Case {
    int16_t code;
    Ptr value;
  } cases[] = {{2, Value(cgm)},      {6, Value(six)},     {7, Value(six)},  {20, Value(twenty)},
               {21, Value(twentyOne)}, {23, Value(raster)}, {27, Value(raster)}, {28, Value(model)},
               {31, Value(thirtyOne)}, {-73, Value(native)}, {-2, Value(native)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    for (bool wide : {false, true}) {
      ASSERT_EQ(OS_SetFilePos(&file_, 0, kFilePosFromStart), 0);
      ASSERT_EQ(WriteFileSettingsValue(c.code, &file_, c.value, wide), 0);
      int32_t end = 0;
      ASSERT_EQ(OS_GetFilePos(&file_, &end), 0);
      ASSERT_EQ(OS_SetFilePos(&file_, 0, kFilePosFromStart), 0);
      Ptr back = nullptr;
      ASSERT_EQ(ReadFileSettingsValue(&back, &file_, c.code, 2594, wide), 0);
      ASSERT_NE(back, nullptr);
      ASSERT_EQ(OSM_GetPtrSize(back), FileSettingsSize(c.code));
      int32_t at = 0;
      OS_GetFilePos(&file_, &at);
      // The reader must stop exactly where the writer did. A field read too wide or too narrow
      // would shift whatever follows it in a real file.
      EXPECT_EQ(at, end);
      // The position is still at end, so the second copy lands right behind the first. If a value
      // takes 20 bytes, bytes 0 to 19 are then compared with bytes 20 to 39.
      ASSERT_EQ(WriteFileSettingsValue(c.code, &file_, back, wide), 0);
      ASSERT_EQ(OS_SyncFile(&file_), 0);
      const std::vector<uint8_t> all = nattest::ReadAll(OS_PathToUtf8(file_.path));
      // At least, not exactly, twice the length: a longer value from an earlier case may have left
      // bytes further on.
      ASSERT_GE(all.size(), static_cast<size_t>(2 * end));
      EXPECT_TRUE(std::equal(all.begin(), all.begin() + end, all.begin() + end));
      if (c.code == 2) { EXPECT_EQ(reinterpret_cast<FileSettings2*>(back)->k, 11.25f); }
      if (c.code == 21) { EXPECT_EQ(std::u16string(reinterpret_cast<FileSettings21*>(back)->h), u"A long name"); }
      if (c.code == 7) { EXPECT_EQ(reinterpret_cast<FileSettings6*>(back)->l, 0xFF); }
      OSM_DisposePtr(back);
    }
    OSM_DisposePtr(c.value);
  }
  // A code without settings stores and reads nothing.
  Ptr none = nullptr;
  ASSERT_EQ(OS_SetFilePos(&file_, 0, kFilePosFromStart), 0);
  EXPECT_EQ(ReadFileSettingsValue(&none, &file_, 4, 2594, false), 0);
  EXPECT_EQ(none, nullptr);
  int32_t pos = -1;
  OS_GetFilePos(&file_, &pos);
  EXPECT_EQ(pos, 0);
}

TEST_F(Tables, SettingsFieldsByVersionAndTheStoredForms) {
  // Code 7 with l = -1 stores the i16 0xFFFF; j before k as the writer puts them.
  FileSettings6 v{1, 2.5f, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x0B, 0xFF, 13, 14};
  Ptr p = Value(v);
  ASSERT_EQ(WriteFileSettingsValue(7, &file_, p, false), 0);
  ASSERT_EQ(OS_SyncFile(&file_), 0);
  OSM_DisposePtr(p);
  const std::vector<uint8_t> all = nattest::ReadAll(OS_PathToUtf8(file_.path));
  // The terms are the fields in stored order, 28 bytes in all. The first four groups and the next
  // end at 15, the group of three one-byte fields takes 15 to 17, and the two-byte field takes 18
  // and 19, which gives the indexes checked below.
  ASSERT_EQ(all.size(), 2u + 4 + 2 + 3 + 4 + 3 + 2 + 8);
  EXPECT_EQ(all[16], 0x0A);
  EXPECT_EQ(all[17], 0x0B);
  EXPECT_EQ(all[18], 0xFF);
  EXPECT_EQ(all[19], 0xFF);

  struct Case {
    int16_t code;
    uint32_t version;
    std::vector<uint8_t> bytes;
    int32_t m, n;  // codes 6/7: the fields m and n read
  };
  natfix::W v1792;
  v1792.i32(42);
  natfix::W v1793;
  v1793.i16(1).f32(2).i16(3).u8(5).u8(6).i16(7).i16(8).i32(42).i32(43);
  // Version 1792 stores a single number, so n stays 0; 1793 has a longer record with both. What a
  // version does not store must read as 0, and no byte may be left over.
  for (const auto& c : {Case{6, 1792, v1792.b, 42, 0}, Case{6, 1793, v1793.b, 42, 43}}) {
    MemFile f(c.bytes);
    Ptr back = nullptr;
    ASSERT_EQ(ReadFileSettingsValue(&back, f.get(), c.code, c.version, false), 0);
    FileSettings6 r;
    std::memcpy(&r, back, sizeof(r));
    EXPECT_EQ(r.m, c.m);
    EXPECT_EQ(r.n, c.n);
    EXPECT_EQ(r.d, 0);
    OSM_DisposePtr(back);
    int64_t left = -1;
    OS_GetBytesLeft(f.get(), &left);
    EXPECT_EQ(left, 0);
  }
  natfix::W model;
  // The one-byte value written last belongs to the first field, a, so the stored order is not the
  // order in the struct.
  model.f32(4.5f).u8(2).i32(3).i32(5).u8(1);  // before 2565: no field f
  MemFile f(model.b);
  Ptr back = nullptr;
  ASSERT_EQ(ReadFileSettingsValue(&back, f.get(), 28, 2564, false), 0);
  FileSettings28 r;
  std::memcpy(&r, back, sizeof(r));
  EXPECT_EQ(r.a, 1);
  EXPECT_EQ(r.f, 0);
  OSM_DisposePtr(back);
}

TEST_F(Tables, Code5ListsRoundTripInOrderAndBadCountsAreRefused) {
  // An entry with three values and two sub-entries, built as the format
  // stores it, read and written back byte for byte.
  natfix::W w;
  w.i16(1).i16(2).i16(3).i16(4).i16(5).i32(6).f32(7).i32(8).i32(9).i32(10).u8(11).u8(12).i32(13);
  w.i32(1);                                        // one entry
  // Of the numbers after the name, 2 counts the sub-entries and 3 the values, although the values
  // are stored first.
  w.str(u"Entry", false).i32(20).i32(21).i32(2).i32(22).i32(3);
  w.i32(100).i32(200).i32(300);                    // the values
  w.str(u"Sub one", false).f64(1.5).f32(2).f32(3).i32(4).i32(5).i32(6).i32(7).i32(8);
  w.str(u"Sub two", false).f64(-1.5).f32(-2).f32(-3).i32(-4).i32(-5).i32(-6).i32(-7).i32(-8);
  MemFile in(w.b);
  Ptr value = nullptr;
  ASSERT_EQ(ReadFileSettingsValue(&value, in.get(), 5, 2594, false), 0);
  FileSettings5 head;
  std::memcpy(&head, value, sizeof(head));
  EXPECT_EQ(head.k, 7.0f);
  EXPECT_EQ(head.g, 10);
  EXPECT_EQ(head.entryCount, 1);
  ASSERT_EQ(WriteFileSettingsValue(5, &file_, value, false), 0);
  ASSERT_EQ(OS_SyncFile(&file_), 0);
  OSM_DisposePtr(value);
  // The scratch file was empty and written from position 0, so the whole file can be compared with
  // the source bytes.
  EXPECT_EQ(nattest::ReadAll(OS_PathToUtf8(file_.path)), w.b);

  natfix::W bad = w;
  // The fixed part before the entry count is 36 bytes: five 16-bit numbers (10), four 32-bit
  // values (26), three more (38 less the two single bytes' place, so counted below) and the rest
  // end where the count begins.
  bad.put32(36, 0x10000000);  // an entry count the bytes cannot hold
  MemFile damaged(bad.b);
  EXPECT_EQ(ReadFileSettingsValue(&value, damaged.get(), 5, 2594, false), kErrBadFile);
  // The variable still held the pointer freed above, so the null seen here was set by the reader
  // when it refused the data.
  EXPECT_EQ(value, nullptr);
}

}  // namespace
