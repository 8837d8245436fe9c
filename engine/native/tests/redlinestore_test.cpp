// The redlining store: the index file's format and its reading rules, the
// documents' mark-up stored, found again after a restart, forgotten,
// cleared and pruned; and a write that fails part-way (a full disk) never
// loses what was stored before.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/links/views/docwindows.h"
#include "engine/native/nativelayers.h"
#include "engine/native/redlinestore.h"
#include "engine/native/tests/nattest.h"

namespace redlinestore_test {

namespace fs = std::filesystem;

// Checks the redlining store from the outside by comparing three things: the entries in memory,
// the bytes of the index file and the files in the store folder. Each test runs in a folder of its
// own, with the index loaded from there. A typical test draws lines in a window, stores them,
// reloads the index as a new start would, and loads the mark-up into a second window by its URL.
// The two UTF-16 helpers build index bytes by hand, so the file format is checked against literal
// text and not against the store's own writer.
std::vector<uint8_t> Utf16LE(const std::u16string& s, bool mark = true) {
  std::vector<uint8_t> out;
  if (mark) out = {0xFF, 0xFE};
  for (char16_t u : s) out.push_back(u & 0xFF), out.push_back(u >> 8);
  return out;
}
// The high byte goes first, after the mark FE FF: u"a" gives FE FF 00 61, where Utf16LE gives FF
// FE 61 00.
std::vector<uint8_t> Utf16BE(const std::u16string& s) {
  std::vector<uint8_t> out{0xFE, 0xFF};
  for (char16_t u : s) out.push_back(u >> 8), out.push_back(u & 0xFF);
  return out;
}

// The eight values stand in the order the index line writes them. A file name made from this time
// begins with red1432175: the values 14, 32, 17 and the last one, 5, without the 3 between them.
constexpr DateTimeRecord kExampleTime{2012, 11, 6, 14, 32, 17, 3, 5};

class RedliningStore : public nattest::NativeWindowsTest {
 protected:
  // The folder must be set before the index is loaded, because the load reads the index file from
  // that folder.
  void SetUp() override {
    NativeWindowsTest::SetUp();
    // The number keeps an index left by one test from being read by the next: store1, store2 and
    // so on.
    folder_ = Path("store" + std::to_string(++counter_));
    fs::create_directories(folder_);
    RED_SetStoreFolder(U16(folder_).c_str());
    LoadRedliningIndex();
  }
  // Undoes SetUp in reverse: the index goes while its folder is still set, then the folder
  // setting, then the windows.
  void TearDown() override {
    DisposeRedliningIndex();
    RED_SetStoreFolder(nullptr);
    NativeWindowsTest::TearDown();
  }
  std::string Index() const { return folder_ + "/qorredlining.db"; }
  // Lists whatever is in the folder, so a leftover partial file would show up too. The names are
  // sorted because a directory is read in no fixed order, and tests compare two listings directly.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Engine exit and start again.
  static void Restart() {
    // Drops the entries in memory and reads the file again, so an entry that was not written is
    // gone afterwards. Open document windows stay open.
    DisposeRedliningIndex();
    LoadRedliningIndex();
  }
  // A document window at `url` with `lines` lines in its redlining layer.
  static WindowRef Drawing(const std::u16string& url, int lines) {
    WindowRef w = NewUntitledDocumentWindow();
    EXPECT_NE(w, 0u);
    Handle loc = nullptr;
    // The size is in bytes and includes the closing zero: a URL of 16 characters takes (16 + 1) *
    // 2 = 34 bytes.
    SL_NewHandleFromBytes(static_cast<int32_t>((url.size() + 1) * 2), &loc, url.c_str());
    SetDocLocation(GetDocumentRecord(w), loc);
    // With true the layer is made if the document has none; the checks below pass false, which
    // only looks for it.
    GrObjectHandle layer = GetRedliningLayer(GetDocumentRecord(w), true);
    EXPECT_NE(layer, nullptr);
    ObjDocumentScope scope(GetDocumentRecord(w));
    for (int i = 0; i < lines; ++i) {
      FloatPoint3D a{float(10 * i), 5, 0}, b{float(10 * i + 7), 25, 0};
      AddToLayer(layer, NewLineObject(&a, &b, nullptr));
    }
    UpdateGroupBounds(layer);
    return w;
  }
  // Gives text that can be compared between two documents. A missing layer gives a text of its
  // own, so it can't be taken for a layer that is there but empty.
  static std::string RedliningTree(WindowRef w) {
    GrObjectHandle layer = GetRedliningLayer(GetDocumentRecord(w), false);
    // Ids are counted per document: a merge gives new ones.
    return layer ? std::regex_replace(ObjDumpTree(OBJ_FirstChild(layer)), std::regex("id=[0-9]+ "), "")
                 : "(no layer)";
  }
  // Walks the layer's direct children and adds 1 for each live one, whatever its type. A missing
  // layer and an empty one both give 0.
  static int CountLines(WindowRef w) {
    GrObjectHandle layer = GetRedliningLayer(GetDocumentRecord(w), false);
    int n = 0;
    if (layer)
      for (GrObjectHandle o = OBJ_FirstChild(layer); o; o = OBJ_Header(o)->next) n += OBJ_IsLive(o);
    return n;
  }

  std::string folder_;
  // Static because gtest makes a new fixture object for each test; a plain member would start from
  // 0 every time.
  static inline int counter_ = 0;
};

TEST_F(RedliningStore, UrlsMatchUpToCaseAndSlashes) {
  // Letters become lower case, backslashes become slashes, and the three slashes after the scheme
  // become two.
  EXPECT_EQ(NormalizeRedliningUrl(u"FILE:///C:\\Docs\\Pump.CGM"), u"file://c:/docs/pump.cgm");
  ASSERT_EQ(AddRedliningEntry(u"red1", u"FILE:///C:\\Docs\\Pump.CGM", u"", &kExampleTime, false), 0);
  RedlineIndexEntry e;
  EXPECT_EQ(FindRedliningEntry(u"file://c:/docs/pump.cgm", &e), 0);
  EXPECT_EQ(e.fileName, u"red1");
  // The result is the entry's position, or -1 when there is none; the entry itself need not be
  // asked for.
  EXPECT_EQ(FindRedliningEntry(u"FILE:///c:/docs/pump.cgm", nullptr), 0);
  EXPECT_EQ(FindRedliningEntry(u"file://c:/docs/pump2.cgm", nullptr), -1);
  EXPECT_EQ(CompareRedliningUrls(u"A\\b", u"a/B"), 0);
  // A URL that merely begins with the other one is no match.
  EXPECT_NE(CompareRedliningUrls(u"a/b", u"a/bc"), 0);
  // Empty or over-long fields are refused and add nothing.
  EXPECT_EQ(AddRedliningEntry(u"", u"x", u"", &kExampleTime, false), kErrRefused);
  EXPECT_EQ(AddRedliningEntry(u"red2", u"", u"", &kExampleTime, false), kErrRefused);
  EXPECT_EQ(AddRedliningEntry(u"red2", std::u16string(512, u'a').c_str(), u"", &kExampleTime, false), kErrRefused);
  EXPECT_EQ(RED_EntryCount(), 1);
  // A URL with four slashes is found by its own text after a restart too.
  ASSERT_EQ(AddRedliningEntry(u"red3", u"file:////Server/Share/a.cgm", u"", &kExampleTime, true), 0);
  Restart();
  EXPECT_EQ(FindRedliningEntry(u"file:////server/share/A.cgm", nullptr), 1);
}

TEST_F(RedliningStore, IndexIsWrittenAsTheFormatSaysAndReadBack) {
  ASSERT_EQ(AddRedliningEntry(u"red1432175", u"c:/docs/pump.cgm", u"", &kExampleTime, true), 0);
  // The URL comes first in the line, though the call takes the file name first. The empty third
  // field leaves two TABs in a row, and the numbers are written without leading zeros.
  EXPECT_EQ(nattest::ReadAll(Index()),
            Utf16LE(u"c:/docs/pump.cgm\tred1432175\t\t2012\t11\t6\t14\t32\t17\t3\t5\r\n"));
  Restart();
  ASSERT_EQ(RED_EntryCount(), 1);
  const RedlineIndexEntry* e = RED_Entry(0);
  EXPECT_EQ(e->url, u"c:/docs/pump.cgm");
  EXPECT_EQ(e->fileName, u"red1432175");
  EXPECT_EQ(OS_CompareDateTime(&e->made, &kExampleTime), 0);
}

TEST_F(RedliningStore, IndexReadingRules) {
  const std::u16string good = u"a\tred1\t\t2012\t11\t6\t14\t32\t17\t3\t5\r\n";
  const std::u16string good2 = u"b\tred2\tnote\t2013\t1\t2\t3\t4\t5\t6\t7\r\n";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::u16string> files;  // the entries read, in order
  };
  // A malformed line and an over-long one are treated differently. After a line with too few
  // fields reading stops, so the good line behind it is lost and only red1 is left. A
  // 600-character URL costs just its own line, and red2 after it is still read.
  const Case cases[] = {
      {"little-endian", Utf16LE(good + good2), {u"red1", u"red2"}},
      {"big-endian", Utf16BE(good + good2), {u"red1", u"red2"}},
      {"no byte-order mark", Utf16LE(good, false), {}},
      {"empty file", {}, {}},
      {"a line with two TABs ends reading", Utf16LE(good + u"c\tred3\r\n" + good2), {u"red1"}},
      {"a missing number ends reading", Utf16LE(good + u"c\tred3\t\t2012\t11\r\n" + good2), {u"red1"}},
      {"a field past its limit is skipped",
       Utf16LE(std::u16string(600, u'u') + u"\tred9\t\t1\t1\t1\t1\t1\t1\t1\t1\r\n" + good2), {u"red2"}},
      {"lines ended by LF alone, no last line end", Utf16LE(u"a\tred1\t\t1\t2\t3\t4\t5\t6\t7\t8\nb\tred2\t\t1\t2\t3\t4\t5\t6\t7\t8"),
       {u"red1", u"red2"}},
      {"an odd trailing byte", [&] { auto b = Utf16LE(good); b.push_back(0x41); return b; }(), {u"red1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the whole index file, so nothing carries over from the case before.
    nattest::WriteAll(Index(), c.bytes);
    Restart();
    std::vector<std::u16string> got;
    for (int32_t i = 0; i < RED_EntryCount(); ++i) got.push_back(RED_Entry(i)->fileName);
    EXPECT_EQ(got, c.files);
  }
  // Big-endian in, little-endian out at the next addition.
  nattest::WriteAll(Index(), Utf16BE(good));
  Restart();
  ASSERT_EQ(AddRedliningEntry(u"red2", u"b", u"", &kExampleTime, true), 0);
  EXPECT_EQ(nattest::ReadAll(Index()),
            Utf16LE(good + u"b\tred2\t\t2012\t11\t6\t14\t32\t17\t3\t5\r\n"));
}

// A write that fails after `limit` bytes (the file-size limit stands in for
// a full disk) leaves the stored index exactly as it was, and the index in
// memory matching it.
TEST_F(RedliningStore, AFailedIndexWriteKeepsTheOldIndex) {
  ASSERT_EQ(AddRedliningEntry(u"red1", u"c:/docs/a.cgm", u"", &kExampleTime, true), 0);
  ASSERT_EQ(AddRedliningEntry(u"red2", u"c:/docs/b.cgm", u"", &kExampleTime, true), 0);
  const std::vector<uint8_t> before = nattest::ReadAll(Index());
  const std::vector<std::string> filesBefore = Files();
  // The limits stop the write at different points: before the first byte, inside the byte-order
  // mark, right after it, and inside the first line. The last one is the old index's own size (2 +
  // 2 * 88 = 178 bytes), so the old lines would fit and the third would not.
  for (rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(2), rlim_t(40), rlim_t(before.size())}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    int status = 0;
    {
      // The limit holds for this block alone; the checks and the restart below run without it.
      TS_FileSizeLimit full(limit);
      ASSERT_TRUE(full.ok());
      status = AddRedliningEntry(u"red3", u"c:/docs/c.cgm", u"", &kExampleTime, true);
    }
    EXPECT_NE(status, 0);
    EXPECT_EQ(RED_EntryCount(), 2) << "the entry the file could not take is not kept";
    EXPECT_EQ(nattest::ReadAll(Index()), before);
    EXPECT_EQ(Files(), filesBefore) << "no partial file left behind";
    Restart();
    EXPECT_EQ(RED_EntryCount(), 2);
    EXPECT_EQ(FindRedliningEntry(u"c:/docs/b.cgm", nullptr), 1);
  }
  // The same write with room succeeds.
  EXPECT_EQ(AddRedliningEntry(u"red3", u"c:/docs/c.cgm", u"", &kExampleTime, true), 0);
  Restart();
  EXPECT_EQ(RED_EntryCount(), 3);
}

TEST_F(RedliningStore, RedliningIsFoundAgainAfterARestart) {
  // Stored under one spelling of the URL and loaded below under another, so the match also has to
  // hold across a restart.
  WindowRef w = Drawing(u"FILE:///C:\\Docs\\Pump.CGM", 2);
  ASSERT_EQ(StoreDocumentRedlining(GetDocumentRecord(w)), 0);
  // As the store leaves it: the save measures the boxes with their pens.
  const std::string tree = RedliningTree(w);
  ASSERT_EQ(RED_EntryCount(), 1);
  const std::u16string name = RED_Entry(0)->fileName;
  EXPECT_EQ(name.substr(0, 3), u"red");
  std::u16string stored;
  EXPECT_TRUE(GetStoredRedliningFile(GetDocumentRecord(w), &stored));
  EXPECT_EQ(stored, U16(folder_) + u"/" + name);
  CloseDocumentWindow(w);
  Restart();

  WindowRef again = NewUntitledDocumentWindow();
  // The new window starts without a redlining layer, so what is found after the load came from the
  // store.
  EXPECT_EQ(GetRedliningLayer(GetDocumentRecord(again), false), nullptr);
  ASSERT_EQ(LoadDocumentRedlining(GetDocumentRecord(again), u"file://c:/docs/pump.cgm"), 0);
  EXPECT_EQ(RedliningTree(again), tree);
  EXPECT_EQ(CountLines(again), 2);
  EXPECT_EQ(OBJ_Rec<GrLayerObject>(GetRedliningLayer(GetDocumentRecord(again), false))->exportable, 0);
  // A drawing with nothing stored gets nothing.
  WindowRef other = NewUntitledDocumentWindow();
  // Having nothing stored is no error: the result is 0 and no layer is made.
  EXPECT_EQ(LoadDocumentRedlining(GetDocumentRecord(other), u"c:/docs/other.cgm"), 0);
  EXPECT_EQ(GetRedliningLayer(GetDocumentRecord(other), false), nullptr);
}

TEST_F(RedliningStore, ASecondSaveReusesTheFileAndAddsNoLine) {
  WindowRef w = Drawing(u"c:/docs/pump.cgm", 1);
  ASSERT_EQ(StoreDocumentRedlining(GetDocumentRecord(w)), 0);
  const std::vector<uint8_t> index = nattest::ReadAll(Index());
  const std::vector<std::string> files = Files();
  {
    ObjDocumentScope scope(GetDocumentRecord(w));
    FloatPoint3D a{0, 0, 0}, b{50, 50, 0};
    AddToLayer(GetRedliningLayer(GetDocumentRecord(w), false), NewLineObject(&a, &b, nullptr));
  }
  ASSERT_EQ(StoreDocumentRedlining(GetDocumentRecord(w)), 0);
  // An unchanged index means the same file name and the same time as at the first save. The two
  // lines counted below show that the store file itself was rewritten.
  EXPECT_EQ(nattest::ReadAll(Index()), index);
  EXPECT_EQ(Files(), files);
  WindowRef again = NewUntitledDocumentWindow();
  ASSERT_EQ(LoadDocumentRedlining(GetDocumentRecord(again), u"c:/docs/pump.cgm"), 0);
  EXPECT_EQ(CountLines(again), 2);
}

TEST_F(RedliningStore, AFailedStoreFileWriteKeepsThePreviousRedlining) {
  WindowRef w = Drawing(u"c:/docs/pump.cgm", 1);
  ASSERT_EQ(StoreDocumentRedlining(GetDocumentRecord(w)), 0);
  const std::string file = folder_ + "/" + OS_PathToUtf8(RED_Entry(0)->fileName.c_str());
  const std::vector<uint8_t> stored = nattest::ReadAll(file), index = nattest::ReadAll(Index());
  WindowRef fresh = Drawing(u"c:/docs/new.cgm", 3);
  {
    ObjDocumentScope scope(GetDocumentRecord(w));
    FloatPoint3D a{0, 0, 0}, b{50, 50, 0};
    // From here the open document has two lines and its store file has one; the count of 1 at the
    // end therefore proves that the old file survived.
    AddToLayer(GetRedliningLayer(GetDocumentRecord(w), false), NewLineObject(&a, &b, nullptr));
  }
  int known = 0, added = 0;
  {
    // Both ways of storing must fail under this limit: one document already has an entry and a
    // file to replace, the other would need a new file and a new entry.
    TS_FileSizeLimit full(300);
    ASSERT_TRUE(full.ok());
    known = StoreDocumentRedlining(GetDocumentRecord(w));
    added = StoreDocumentRedlining(GetDocumentRecord(fresh));
  }
  EXPECT_NE(known, 0);
  EXPECT_NE(added, 0);
  EXPECT_EQ(nattest::ReadAll(file), stored);
  EXPECT_EQ(nattest::ReadAll(Index()), index);
  EXPECT_EQ(RED_EntryCount(), 1);
  EXPECT_EQ(Files().size(), 2u) << "the index and the one store file, nothing half-written";
  Restart();
  WindowRef again = NewUntitledDocumentWindow();
  ASSERT_EQ(LoadDocumentRedlining(GetDocumentRecord(again), u"c:/docs/pump.cgm"), 0);
  EXPECT_EQ(CountLines(again), 1);
}

TEST_F(RedliningStore, AnEmptyLayerForgetsTheEntryAndItsFile) {
  WindowRef w = Drawing(u"c:/docs/pump.cgm", 1);
  ASSERT_EQ(StoreDocumentRedlining(GetDocumentRecord(w)), 0);
  const std::vector<uint8_t> index = nattest::ReadAll(Index());
  ASSERT_EQ(Files().size(), 2u);
  {
    ObjDocumentScope scope(GetDocumentRecord(w));
    GrObjectHandle layer = GetRedliningLayer(GetDocumentRecord(w), false);
    GrObjectHandle first = OBJ_FirstChild(layer);
    // The list head is passed by address and then put back into the layer, which would otherwise
    // still point at the deleted objects.
    DeleteObjectList(&first, false, false, false);
    (void)OBJ_SetFirstChild(layer, first);
  }
  // Storing a layer that exists but has no objects succeeds, and removes both the entry and its
  // file.
  ASSERT_EQ(StoreDocumentRedlining(GetDocumentRecord(w)), 0);
  EXPECT_EQ(RED_EntryCount(), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"qorredlining.db"});
  // The index file keeps the line until the next addition; after a restart
  // the missing file drops the entry again.
  EXPECT_EQ(nattest::ReadAll(Index()), index);
  Restart();
  ASSERT_EQ(RED_EntryCount(), 1);
  WindowRef again = NewUntitledDocumentWindow();
  // The entry is found but its file is gone: the load reports an error, drops the entry and leaves
  // the document without a layer.
  EXPECT_NE(LoadDocumentRedlining(GetDocumentRecord(again), u"c:/docs/pump.cgm"), 0);
  EXPECT_EQ(RED_EntryCount(), 0);
  EXPECT_EQ(GetRedliningLayer(GetDocumentRecord(again), false), nullptr);
}

TEST_F(RedliningStore, ADamagedStoreFileIsForgotten) {
  WindowRef w = Drawing(u"c:/docs/pump.cgm", 1);
  ASSERT_EQ(StoreDocumentRedlining(GetDocumentRecord(w)), 0);
  const std::string file = folder_ + "/" + OS_PathToUtf8(RED_Entry(0)->fileName.c_str());
  // Overwrites the file with 64 equal bytes, so the entry still names a file that exists but can't
  // be read as a drawing.
  nattest::WriteAll(file, std::vector<uint8_t>(64, 0x33));
  WindowRef again = NewUntitledDocumentWindow();
  EXPECT_NE(LoadDocumentRedlining(GetDocumentRecord(again), u"c:/docs/pump.cgm"), 0);
  EXPECT_EQ(RED_EntryCount(), 0);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(RedliningStore, NewFileNamesNeverClash) {
  // The name the clock gives is taken by a file nobody lists: the new entry
  // must not write over it.
  OS_ClockProc previous = OS_SetClockProc([](DateTimeRecord* t) { *t = kExampleTime; });
  nattest::WriteAll(folder_ + "/red1432175", {1, 2, 3});
  WindowRef a = Drawing(u"c:/a.cgm", 1);
  WindowRef b = Drawing(u"c:/b.cgm", 1);
  // The clock stands still, so both documents start from the same name. Each must get another one,
  // different from the listed entry's as well as from the unlisted file's.
  EXPECT_EQ(StoreDocumentRedlining(GetDocumentRecord(a)), 0);
  EXPECT_EQ(StoreDocumentRedlining(GetDocumentRecord(b)), 0);
  // Puts the earlier clock back, since the setting would otherwise outlast this test.
  OS_SetClockProc(previous);
  EXPECT_EQ(nattest::ReadAll(folder_ + "/red1432175"), (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_EQ(RED_EntryCount(), 2);
  EXPECT_NE(RED_Entry(0)->fileName, RED_Entry(1)->fileName);
  EXPECT_EQ(RED_Entry(0)->fileName.substr(0, 10), u"red1432175");
}

TEST_F(RedliningStore, ClearingRemovesLayersEntriesFilesAndTheIndex) {
  WindowRef a = Drawing(u"c:/a.cgm", 1);
  WindowRef b = Drawing(u"c:/b.cgm", 2);
  ASSERT_EQ(StoreDocumentRedlining(GetDocumentRecord(a)), 0);
  ASSERT_EQ(StoreDocumentRedlining(GetDocumentRecord(b)), 0);
  // Two store files and the index.
  ASSERT_EQ(Files().size(), 3u);
  EXPECT_EQ(ClearRedliningStore(), 0);
  // Clearing reaches the documents that are still open, not just the files on disk.
  EXPECT_EQ(GetRedliningLayer(GetDocumentRecord(a), false), nullptr);
  EXPECT_EQ(GetRedliningLayer(GetDocumentRecord(b), false), nullptr);
  EXPECT_EQ(RED_EntryCount(), 0);
  EXPECT_TRUE(Files().empty());
  Restart();
  EXPECT_EQ(RED_EntryCount(), 0);
}

TEST_F(RedliningStore, PruningDeletesWhatIsOlderThanTheLimit) {
  DateTimeRecord today{};
  ASSERT_TRUE(OS_GetLocalTime(&today));
  DateTimeRecord old = today;
  int32_t y = 0, m = 0, d = 0;
  // Counting in day numbers carries over month and year ends: 31 days before 15 January is 15
  // December of the year before.
  OS_CivilFromDays(OS_DaysFromCivil(today.year, today.month, today.day) - 31, &y, &m, &d);
  old.year = static_cast<uint16_t>(y), old.month = static_cast<uint8_t>(m), old.day = static_cast<uint8_t>(d);
  nattest::WriteAll(folder_ + "/redold", {1});
  nattest::WriteAll(folder_ + "/rednew", {1});
  // Not written yet; the next addition writes both entries.
  ASSERT_EQ(AddRedliningEntry(u"redold", u"c:/old.cgm", u"", &old, false), 0);
  ASSERT_EQ(AddRedliningEntry(u"rednew", u"c:/new.cgm", u"", &today, true), 0);
  DateTimeRecord limit = today;
  // The limit lies 30 days back, so redold, at 31 days, is one day too old, and rednew, made
  // today, is kept.
  OS_CivilFromDays(OS_DaysFromCivil(today.year, today.month, today.day) - 30, &y, &m, &d);
  limit.year = static_cast<uint16_t>(y), limit.month = static_cast<uint8_t>(m), limit.day = static_cast<uint8_t>(d);
  EXPECT_EQ(PruneRedliningStore(&limit), 0);
  ASSERT_EQ(RED_EntryCount(), 1);
  EXPECT_EQ(RED_Entry(0)->fileName, u"rednew");
  EXPECT_FALSE(fs::exists(folder_ + "/redold"));
  EXPECT_TRUE(fs::exists(folder_ + "/rednew"));
}

TEST_F(RedliningStore, TheRedliningPenFollowsTheStyle) {
  RedliningStyle style{0.7, 10, 20, 30, {}, 0};
  RED_SetStyle(&style);
  WindowRef w = NewUntitledDocumentWindow();
  // Making the layer also puts its pen into the document's pen table, where it is looked up by the
  // layer's name.
  ASSERT_NE(GetRedliningLayer(GetDocumentRecord(w), true), nullptr);
  DocumentRecord* doc = GetDocumentRecord(w);
  const int32_t at = FindPenByName(&doc->tables, kRedliningLayerName);
  ASSERT_GE(at, 0);
  // Copied out of the table, so this value does not follow later changes; it is read again after
  // the style changes.
  PenEntry pen = static_cast<PenEntry*>(SL_HandleData(doc->tables.pens))[at];
  EXPECT_FLOAT_EQ(pen.width, 0.7f);
  EXPECT_EQ(pen.color.reference, kColorRefRGB);
  EXPECT_EQ(pen.display[2], 30);
  EXPECT_EQ(pen.partner, pen.key);
  style.lineWidth = 1.5;
  RED_SetStyle(&style);
  // Just asking for the existing layer brings its pen up to date with the new style, so the result
  // is not needed.
  GetRedliningLayer(GetDocumentRecord(w), false);
  EXPECT_EQ(FindPenByName(&doc->tables, kRedliningLayerName), at) << "refreshed, not added again";
  pen = static_cast<PenEntry*>(SL_HandleData(doc->tables.pens))[at];
  EXPECT_FLOAT_EQ(pen.width, 1.5f);
  // The style is shared by all documents, so it is reset for the tests that follow.
  RED_SetStyle(nullptr);
}

}  // namespace redlinestore_test
