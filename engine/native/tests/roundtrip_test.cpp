// Whole documents through a native save and an open: the CGM drawings of
// the tests and the samples, and a document that holds every kind of
// object, come back with the same dump, and a second save gives the same
// bytes as the first. Drawings of the older versions keep their tables, and
// their placed files name the same file from wherever they are saved.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/document/records/assemblynodes.h"
#include "engine/document/model/bomlist.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/objinfo.h"
#include "engine/native/fileformat.h"
#include "engine/native/nativedump.h"
#include "engine/native/nativesave.h"
#include "engine/native/opendispatch.h"
#include "engine/native/tests/nattest.h"
#include "engine/native/tests/natobjects.h"
#include "qor_common/strings/ostext.h"

namespace {

class RoundTrip : public nattest::NativeWindowsTest {
 protected:
  static void SetUpTestSuite() {
    NativeWindowsTest::SetUpTestSuite();
  }
  static DocumentRecord* Open(const std::string& path, int* status) {
    FileRecord file{};
    OS_InitFileRecord(U16(path).c_str(), &file);
    int16_t code = 0;
    *status = GetFileFormatFromFile(&file, &code);
    if (*status != 0) return nullptr;
    WindowRef w = NewUntitledDocumentWindow();
    *status = OpenOneFile(GetDocumentRecord(w), &file, code, 0);
    return *status == 0 ? GetDocumentRecord(w) : nullptr;
  }
  static int Save(DocumentRecord* doc, const std::string& path) {
    char16_t why[256] = {};
    const int st = SaveNativeFileSafely(doc, U16(path).c_str(), nullptr, why, 256);
    EXPECT_EQ(st, 0) << OS_PathToUtf8(why);
    return st;
  }
  // The dump without the lines that name the file's own header, which a
  // document read from another format has not.
  static std::string Dump(DocumentRecord* doc) {
    std::string d = nattest::NativeDump(doc);
    const size_t at = d.find("header ");
    if (at != std::string::npos) d.erase(at, d.find('\n', at) + 1 - at);
    return d;
  }
  // The first line where two dumps part, with its neighbours, or "" when
  // they are the same.
  static std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    if (at == a.size() && at == b.size()) return {};
    const size_t line = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
    return "before:\n" + a.substr(line, 300) + "\nafter:\n" + b.substr(line, 300);
  }
  // The dump as a file keeps it: hatchings and patterns that no object
  // uses are not stored (the file's tables hold what its objects need).
  static std::string StoredPart(DocumentRecord* doc) {
    std::istringstream in(Dump(doc));
    std::string out, line;
    while (std::getline(in, line)) {
      for (const char* table : {"hatching ", "pattern "}) {
        if (line.rfind(table, 0) != 0) continue;
        const int32_t key = std::stoi(line.substr(std::strlen(table)));
        const bool hatching = table[0] == 'h';
        const bool used = hatching ? ObjectTreeUsesHatching(doc->objects.drawing, key)
                                   : ObjectTreeUsesPattern(doc->objects.drawing, key);
        // The default pattern stays whether used or not: every document has it.
        if (!used && !(!hatching && key == 1)) line.clear();
      }
      if (!line.empty()) out += line + "\n";
    }
    return out;
  }
  // Saved, opened again, saved again: the same dump each time, boxes
  // included (taken after the save, which measures the document's boxes
  // with their pens), and the same bytes from the first save on.
  void ExpectRoundTrip(DocumentRecord* doc, const std::string& name) {
    const std::string first = Path(name + ".1.qor"), second = Path(name + ".2.qor");
    ASSERT_EQ(Save(doc, first), 0);
    const std::string before = StoredPart(doc);
    int status = -1;
    DocumentRecord* back = Open(first, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(FirstDifference(before, StoredPart(back)), "");
    ASSERT_EQ(Save(back, second), 0);
    EXPECT_TRUE(nattest::ReadAll(second) == nattest::ReadAll(first)) << "the second save differs";
    // Its texts kept short (as a drawing's are while it is viewed) store
    // as they do made long.
    int32_t shortTexts = 0, made = 0;
    struct Count {
      int32_t* texts;
      bool widen;
    };
    auto walk = [](GrObjectHandle obj, uint32_t, void* c) {
      auto* count = static_cast<Count*>(c);
      if (OBJ_Type(obj) != GROBJ_TEXT) return true;
      TEHandle te = OBJ_Rec<GrTextObject>(obj)->text;
      if (!TE_IsShort(te)) return true;
      ++*count->texts;
      if (count->widen) EXPECT_EQ(TE_MakeLong(te), 0);
      return true;
    };
    Count look{&shortTexts, false};
    WalkDocument(doc, walk, kWalkEverything | kWalkSubObjects, ~0u, &look);
    if (shortTexts == 0) return;
    Count widen{&made, true};
    WalkDocument(doc, walk, kWalkEverything | kWalkSubObjects, ~0u, &widen);
    EXPECT_EQ(made, shortTexts);
    const std::string third = Path(name + ".3.qor");
    ASSERT_EQ(Save(doc, third), 0);
    EXPECT_TRUE(nattest::ReadAll(third) == nattest::ReadAll(first)) << "texts made long save otherwise";
    ++textsCompared_;
  }
  int32_t textsCompared_ = 0;
};

TEST_F(RoundTrip, CgmDrawingsComeBackTheSame) {
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"engine/cgm/tests/data", "samples"})
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(QOR_SOURCE_ROOT) / folder))
      if (e.path().extension() == ".cgm") files.push_back(e.path());
  // The outside drawings, where this machine has them.
  const std::filesystem::path corpus = std::filesystem::path(QOR_SOURCE_ROOT) / "../shared/corpus";
  if (std::filesystem::is_directory(corpus))
    for (const auto& e : std::filesystem::directory_iterator(corpus))
      if (e.path().extension() == ".cgm") files.push_back(e.path());
  ASSERT_GE(files.size(), 10u);
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    int status = -1;
    DocumentRecord* doc = Open(f.string(), &status);
    ASSERT_EQ(status, 0);
    ExpectRoundTrip(doc, f.stem().string());
    while (WindowRef w = Win_FrontWindow(WIN_KIND_DOCUMENT)) CloseDocumentWindow(w);
  }
  EXPECT_GT(textsCompared_, 0) << "no drawing kept a short text";
}

// A bill of materials whose one item names the callout and two objects, a
// second list with columns and no items, the nodes the format has no
// drawn record for (a text node of a companion tree with its information,
// a placed file), and a trailer of bytes from another writer.
void AddListsAndNodes(DocumentRecord* doc) {
  GrObjectHandle layer = GetStandardLayer(doc);
  GrObjectHandle callout = nullptr, poly = nullptr, group = nullptr;
  for (GrObjectHandle o = OBJ_FirstChild(layer); o; o = OBJ_Header(o)->next) {
    if (OBJ_Type(o) == GROBJ_CALLOUT) callout = o;
    if (OBJ_Type(o) == GROBJ_POLYLINE) poly = o;
    if (OBJ_Type(o) == GROBJ_GROUP) group = o;
  }
  ASSERT_TRUE(callout && poly && group);
  BomList* list = BOM_Lists(doc->bomList);
  ASSERT_EQ(SL_NewHandle(sizeof(BomItem), &list->items, true), 0);
  BomItem* item = BOM_Items(list);
  item->bomId = list->id;
  item->itemId = 7;
  item->callout = callout;
  std::memcpy(item->text, u"Bolt M6", sizeof(u"Bolt M6"));
  ASSERT_EQ(AddBomItemObject(item, poly), 0);
  ASSERT_EQ(AddBomItemObject(item, group), 0);
  SetCalloutBomItem(callout, item);
  BomList second{};
  second.id = 4;
  second.columnCount = 2;
  const BomColumn columns[2] = {{3, 0}, {5, 0}};
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof(columns), &second.columns, columns), 0);
  std::memcpy(second.name, u"Spares", sizeof(u"Spares"));
  ASSERT_EQ(SL_AppendToHandle(doc->bomList, &second, sizeof(second)), 0);
  doc->reserved45 = 9;

  GrObjectHandle node = NewInfoNodeObject();
  Handle info = nullptr;
  ASSERT_EQ(NewObjectInfoWithAutoId(&info, 0), 0);
  ASSERT_EQ(SetObjectInfoType(u"#text", info), 0);
  ASSERT_EQ(OBJ_SetInfo(node, info), 0);
  Handle text = nullptr;
  ASSERT_EQ(STR_NewTextHandle(&text, u"torque 9 Nm \u00B1 1"), 0);
  OBJ_Rec<GrInfoNodeObject>(node)->text = text;
  AddChildren(group, node, true);
  GrObjectHandle placed = NewObject(0, GROBJ_PLACEDFILE);
  OBJ_Rec<GrPlacedFileObject>(placed)->cachedBox = GrBox{{1, 2, 30, 40}, {0, 0}};
  AddToLayer(layer, placed);
  ASSERT_EQ(SL_NewHandleFromBytes(5, &doc->nativeBlock, "\x01\x02\x03\x04\x05"), 0);
}

TEST_F(RoundTrip, EveryKindOfObjectComesBackTheSame) {
  WindowRef w = NewUntitledDocumentWindow();
  DocumentRecord* doc = GetDocumentRecord(w);
  natobj::AddEveryKind(doc, Path("models"));
  AddListsAndNodes(doc);
  const std::string dump = Dump(doc);
  for (const char* kind : {"polyline", "line", "rectangle", "polygon", "ellipse", "thread", "halfthread", "bezier",
                           "mesh", "text", "raster", "callout", "3dgroup", "group", "infonode", "placedfile"})
    EXPECT_NE(dump.find(std::string(" ") + kind + " id="), std::string::npos) << kind;
  for (const char* line : {"item 1/7 \"Bolt M6\"", "bom 4 \"Spares\" flags=0 columns=3:0,5:0 value=9",
                           "text=\"torque 9 Nm", "trailer bytes=5"})
    EXPECT_NE(dump.find(line), std::string::npos) << line;
  ExpectRoundTrip(doc, "every");
}

// The lines of a dump that hold the tables a drawing's objects are drawn
// with: pens, line styles, shadows, colours, views and text formats, and the
// fonts of its texts.
std::string TableLines(const std::string& dump) {
  std::istringstream in(dump);
  std::string out, line;
  while (std::getline(in, line)) {
    bool table = line.find("font") != std::string::npos;
    for (const char* kind : {"pen ", "linestyle ", "shadow ", "color ", "view ", "format "})
      table = table || line.rfind(kind, 0) == 0;
    if (table) out += line + "\n";
  }
  return out;
}

// Every older drawing the fuzzing corpus has, saved natively and opened
// again, keeps its tables: a table shorter than the engine's own (two pens,
// two shadows) was written and then not read back, so the drawing came back
// with the engine's default pens.
TEST_F(RoundTrip, OlderDrawingsKeepTheirTables) {
  const std::filesystem::path corpus =
      std::filesystem::path(QOR_SOURCE_ROOT) / "engine/native/fuzz/corpus/fuzz_native_older";
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  int32_t compared = 0;
  bool shortPens = false;
  for (const auto& f : files) {
    SCOPED_TRACE(f.filename().string());
    int status = -1;
    DocumentRecord* doc = Open(f.string(), &status);
    ASSERT_EQ(status, 0);
    const std::string before = TableLines(Dump(doc));
    ASSERT_NE(before.find("pen "), std::string::npos);
    shortPens |= SL_GetHandleSize(doc->tables.pens) < 4 * int32_t(sizeof(PenEntry));
    const std::string saved = Path(f.stem().string() + ".older.qor");
    ASSERT_EQ(Save(doc, saved), 0);
    DocumentRecord* back = Open(saved, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(FirstDifference(before, TableLines(Dump(back))), "");
    ++compared;
    while (WindowRef w = Win_FrontWindow(WIN_KIND_DOCUMENT)) CloseDocumentWindow(w);
  }
  EXPECT_GE(compared, 8);
  EXPECT_TRUE(shortPens) << "no drawing had fewer pens than the engine's own table";
}

// A placed file of a version 4 drawing is stored relative to the drawing.
// Saved into a folder eight levels deeper, the drawing still names the same
// file, whether it is there or missing: its path is written relative to the
// new place (a missing one was copied as it stood, and then named a file
// beside the copy).
TEST_F(RoundTrip, PlacedFilesOfOlderDrawingsNameTheSameFileFromElsewhere) {
  const std::filesystem::path source =
      std::filesystem::path(QOR_SOURCE_ROOT) / "engine/native/fuzz/corpus/fuzz_native_older/v4-placed.bin";
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "the placed file is there" : "the placed file is missing");
    const std::filesystem::path home = Path(present ? "placed-found" : "placed-missing");
    std::filesystem::create_directories(home / "parts");
    if (present) nattest::WriteAll((home / "parts" / "pump.mdl").string(), {1, 2, 3});
    std::filesystem::copy_file(source, home / "drawing.qor", std::filesystem::copy_options::overwrite_existing);
    const std::string placed = (home / "parts" / "pump.mdl").string();
    int status = -1;
    DocumentRecord* doc = Open((home / "drawing.qor").string(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(CountFileReferences(doc->fileReferences), 1);
    EXPECT_EQ(OS_PathToUtf8(FileReferenceEntries(doc->fileReferences)[0].file->path), placed);
    std::filesystem::path deeper = home;
    for (const char* folder : {"a", "b", "c", "d", "e", "f", "g", "h"}) deeper /= folder;
    std::filesystem::create_directories(deeper);
    ASSERT_EQ(Save(doc, (deeper / "copy.qor").string()), 0);
    DocumentRecord* back = Open((deeper / "copy.qor").string(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(CountFileReferences(back->fileReferences), 1);
    EXPECT_EQ(OS_PathToUtf8(FileReferenceEntries(back->fileReferences)[0].file->path), placed);
    while (WindowRef w = Win_FrontWindow(WIN_KIND_DOCUMENT)) CloseDocumentWindow(w);
  }
}

}  // namespace
