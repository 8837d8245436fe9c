// Saving documents as native drawings: saved and opened again the document
// dumps the same and saves to the same bytes; the writer's bytes follow the
// format; a failing save leaves the old file as it was and says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/document/model/grbuild.h"
#include "engine/document/objects/grpaths.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/native/fileformat.h"
#include "engine/native/filesettings.h"
#include "engine/native/nativeblock.h"
#include "engine/native/nativedump.h"
#include "engine/native/nativeheader.h"
#include "engine/native/nativesave.h"
#include "engine/native/opendispatch.h"
#include "engine/native/tests/nativefixture.h"
#include "engine/native/tests/nattest.h"
#include "qor_common/print/osprint.h"

namespace {

class Save : public nattest::NativeWindowsTest {
 protected:
  static void SetUpTestSuite() {
    NativeWindowsTest::SetUpTestSuite();
  }
  // A document window with a furnished document in front.
  static DocumentRecord* MakeDocument() {
    WindowRef w = NewUntitledDocumentWindow();
    DocumentRecord* doc = GetDocumentRecord(w);
    ObjDocumentScope scope(doc);
    GrObjectHandle parts = NewLayer(doc, u"Parts \u00E9");
    OBJ_Rec<GrLayerObject>(parts)->color[0] = 200;
    OBJ_Rec<GrLayerObject>(parts)->locked = 1;
    GrObjectHandle outer = NewGroupObject();
    GrObjectHandle inner = NewGroupObject();
    OBJ_Header(inner)->editLock = 2;
    AssignContainerFlags(inner, 0x10);
    AddChildren(outer, inner, false);
    AddChildren(outer, NewGroupObject(), false);
    AddToLayer(parts, outer);
    doc->prefs.grid.spacing = 7;
    doc->prefs.thickThin.largeThin = 9;
    doc->prefs.viewOptions = 1;
    doc->currentView = 2;
    // A view port over two layers.
    ViewPortHeader h{};
    h.size = kViewPortHeaderSize + 2 * kViewPortLayerSize;
    std::memcpy(h.keyName, u"Detail", sizeof(u"Detail"));
    h.rect = FloatBounds{1, 2, 3, 4};
    h.layerCount = 2;
    std::vector<uint8_t> list(h.size);
    std::memcpy(list.data(), &h, sizeof(h));
    ViewPortLayer l{{u'P'}, 5};
    std::memcpy(list.data() + kViewPortHeaderSize, &l, sizeof(l));
    l.flags = 1;
    std::memcpy(list.data() + kViewPortHeaderSize + kViewPortLayerSize, &l, sizeof(l));
    SL_NewHandleFromBytes(static_cast<int32_t>(list.size()), &doc->viewPortList, list.data());
    AssignViewPortNames(doc->viewPortList);
    FileRecord ref{};
    OS_InitFileRecord(U16(Path("models/pump.hns")).c_str(), &ref);
    int32_t key = 0;
    EXPECT_EQ(FindOrAddFileReference(&key, &ref, doc, 28), 0);
    FileSettings28 settings{1, 2, 3, 4.5f, 5, 6};
    Ptr value = nullptr;
    OSM_NewPtr(sizeof(settings), &value);
    std::memcpy(value, &settings, sizeof(settings));
    FileReferenceEntries(doc->fileReferences)[0].settings = value;
    if (OSP_NewDefaultPrintRecord(&doc->pageSetup) == 0) OSP_SetPrintScale(doc->pageSetup, 80);
    return doc;
  }
  // Reads a saved file with the native reader alone (nothing repaired
  // after it) into a new window.
  static DocumentRecord* Reopen(const std::string& path, int* status) {
    FileRecord file{};
    OS_InitFileRecord(U16(path).c_str(), &file);
    int16_t code = 0;
    *status = GetFileFormatFromFile(&file, &code);
    if (*status != 0) return nullptr;
    WindowRef w = NewUntitledDocumentWindow();
    *status = OpenOneFile(GetDocumentRecord(w), &file, code, 0);
    return *status == 0 ? GetDocumentRecord(w) : nullptr;
  }
  static int SaveAs(DocumentRecord* doc, const std::string& path, std::string* why = nullptr,
                    Handle layers = nullptr) {
    char16_t text[256] = {};
    const int st = SaveNativeFileSafely(doc, U16(path).c_str(), layers, text, 256);
    if (why) *why = OS_PathToUtf8(text);
    return st;
  }
  static std::string WithoutHeaderLine(std::string dump) {
    const size_t at = dump.find("header ");
    if (at != std::string::npos) dump.erase(at, dump.find('\n', at) + 1 - at);
    return dump;
  }
  static std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    return names;
  }
};

TEST_F(Save, SavedAndOpenedAgainTheDocumentIsTheSame) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    DocumentRecord* doc = MakeDocument();
    if (wide) {  // a name code page 1252 cannot hold makes the file wide
      PenEntry pen = *static_cast<PenEntry*>(SL_HandleData(doc->tables.pens));
      pen.key = 5;
      std::memcpy(pen.name, u"\u6CF5", sizeof(u"\u6CF5"));
      AddPenEntry(&doc->tables, &pen);
    }
    const std::string first = Path(wide ? "w1.qor" : "n1.qor"), second = Path(wide ? "w2.qor" : "n2.qor");
    ASSERT_EQ(SaveAs(doc, first), 0);
    int status = -1;
    DocumentRecord* back = Reopen(first, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(NAT_Header(back->nativeHeader)->wideText, wide ? 1 : 0);
    EXPECT_EQ(WithoutHeaderLine(nattest::NativeDump(back)), WithoutHeaderLine(nattest::NativeDump(doc)));
    // Stored as it was read: the same dump, and the same bytes.
    ASSERT_EQ(SaveAs(back, second), 0);
    DocumentRecord* again = Reopen(second, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(nattest::NativeDump(again), nattest::NativeDump(back));
    EXPECT_EQ(nattest::ReadAll(second), nattest::ReadAll(first));
  }
  // No temporary file is left behind.
  for (const std::string& name : FolderEntries(Path("")))
    EXPECT_NE(name[0], '.') << name;
}

// The writer's bytes against the format: header, directory, the layer
// table holding where each layer's record begins, and the stream.
TEST_F(Save, WriterBytesFollowTheFormat) {
  WindowRef w = NewUntitledDocumentWindow();
  DocumentRecord* doc = GetDocumentRecord(w);
  GrObjectHandle standard = GetStandardLayer(doc), background = GetBackgroundLayer(doc);
  const int32_t rootId = OBJ_Header(doc->objects.root)->id;
  ASSERT_EQ(SaveAs(doc, Path("plain.qor")), 0);
  const std::vector<uint8_t> bytes = nattest::ReadAll(Path("plain.qor"));
  auto be32 = [&](size_t at) { return natfix::Word(bytes.data() + at, true); };

  const std::vector<uint8_t> header = natfix::Header(natfix::HeaderSpec{});
  EXPECT_TRUE(std::equal(header.begin(), header.begin() + 16, bytes.begin()));
  EXPECT_TRUE(std::equal(header.begin() + 40, header.end(), bytes.begin() + 40));
  EXPECT_EQ(be32(72), 419u);  // the layer table right after the creator strings
  const uint32_t stream = be32(72 + 4 * 15);
  EXPECT_EQ(be32(72 + 4 * 9), 0u);
  EXPECT_EQ(be32(72 + 4 * 11), 0u);  // no trailer: the document was read from none
  const std::vector<uint8_t> creators = natfix::CreatorStrings("", kCreatorTag);
  EXPECT_TRUE(std::equal(creators.begin(), creators.end(), bytes.begin() + 359));

  natfix::W want;
  natfix::InfoSpec rootInfo;
  rootInfo.id = u"$ROOT";
  natfix::Info(want, rootInfo, 2594, false);
  natfix::Group(want, 2594, rootId);
  const size_t backgroundAt = stream + want.size();
  natfix::Layer(want, OBJ_Header(background)->id, OBJ_Rec<GrLayerObject>(background)->name, 0x04, 2, false, 0,
                {0, 0, 0});
  natfix::End(want);
  const size_t standardAt = stream + want.size();
  natfix::Layer(want, OBJ_Header(standard)->id, OBJ_Rec<GrLayerObject>(standard)->name, 0x1E, 1, false, 0,
                {0, 0, 0});
  natfix::End(want);
  natfix::End(want);
  natfix::End(want);
  ASSERT_GE(bytes.size(), stream + want.b.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + stream, bytes.begin() + stream + want.b.size()), want.b);
  // The new document's one BOM list follows the stream: the count, the
  // document's value, the list's id, flags and column count.
  EXPECT_EQ(be32(72 + 4 * 19), stream + want.b.size());
  EXPECT_EQ(be32(stream + want.b.size()), 1u);
  EXPECT_EQ(be32(stream + want.b.size() + 4), static_cast<uint32_t>(doc->reserved45));
  EXPECT_EQ(be32(stream + want.b.size() + 8), 1u);

  // Layer table: count, then per layer its record's offset and its name.
  EXPECT_EQ(be32(419), 2u);
  EXPECT_EQ(be32(423), standardAt);
  const size_t next = 427 + 1 + std::char_traits<char16_t>::length(OBJ_Rec<GrLayerObject>(standard)->name);
  EXPECT_EQ(be32(next), backgroundAt);
}

TEST_F(Save, OnlyTheLayersOfTheTableAreWritten) {
  DocumentRecord* doc = MakeDocument();
  {
    ObjDocumentScope scope(doc);
    GrObjectHandle outer = OBJ_FirstChild(FindLayerByName(doc->objects.drawing, u"Parts \u00E9"));
    GrObjectHandle locked3 = NewGroupObject();
    OBJ_Header(locked3)->editLock = 3;  // a word the stream does not store
    AddChildren(outer, locked3, true);
  }
  Handle table = nullptr;
  LayerTableEntry only{};
  std::memcpy(only.name, u"Parts \u00E9", sizeof(u"Parts \u00E9"));
  only.selected = -1;
  SL_NewHandleFromBytes(sizeof(only), &table, &only);
  ASSERT_EQ(SaveAs(doc, Path("one.qor"), nullptr, table), 0);
  SL_DisposeHandle(table);
  int status = -1;
  DocumentRecord* back = Reopen(Path("one.qor"), &status);
  ASSERT_EQ(status, 0);
  GrObjectHandle parts = FindLayerByName(back->objects.drawing, u"Parts \u00E9");
  ASSERT_NE(parts, nullptr);
  GrObjectHandle outer = OBJ_FirstChild(parts);
  ASSERT_NE(outer, nullptr);
  GrObjectHandle second = OBJ_FirstChild(outer);
  GrObjectHandle inner = OBJ_Header(second)->next;
  EXPECT_EQ(OBJ_Header(inner)->editLock, 2);
  EXPECT_EQ(OBJ_Rec<GrGroupObject>(inner)->containerFlags, 0x10);
  // 3 is not stored: the group takes the word in force before it, which
  // its sibling (written just before it, last to first) set.
  EXPECT_EQ(OBJ_Header(second)->editLock, 2);
  // The standard and background layers, not saved, come back as the
  // engine's own empty ones.
  EXPECT_EQ(CountLayers(back), 3);
}

// ---- failing saves -----------------------------------------------------------------------

TEST_F(Save, AFullDiskLeavesTheOldFile) {
  DocumentRecord* doc = MakeDocument();
  const std::string target = Path("full.qor");
  nattest::WriteAll(target, std::vector<uint8_t>(100, 0x5A));
  // Every write past 2,000 bytes fails as on a full disk.
  std::string why;
  int status = 0;
  {
    TS_FileSizeLimit full(2000);
    ASSERT_TRUE(full.ok());
    status = SaveAs(doc, target, &why);
  }
  EXPECT_NE(status, 0);
  EXPECT_EQ(nattest::ReadAll(target), std::vector<uint8_t>(100, 0x5A));
  EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
  EXPECT_NE(why.find(std::strerror(EFBIG)), std::string::npos) << why;
  EXPECT_EQ(FolderEntries(Path("")).size(), FolderEntries(Path("")).size());
  for (const std::string& name : FolderEntries(Path(""))) EXPECT_NE(name[0], '.') << name;
}

TEST_F(Save, AReadOnlyFolderLeavesTheOldFile) {
  DocumentRecord* doc = MakeDocument();
  const std::string folder = Path("locked");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string target = folder + "/drawing.qor";
  nattest::WriteAll(target, {1, 2, 3});
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  std::string why;
  int status = 0;
  if (geteuid() != 0) {
    status = SaveAs(doc, target, &why);
  } else {
    // Root writes anywhere: the save runs as an ordinary user in a child.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
      std::string text;
      const int st = SaveAs(doc, target, &text);
      text = std::to_string(st) + "\n" + text;
      (void)!write(pipeFds[1], text.data(), text.size());
      _exit(0);
    }
    close(pipeFds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(pipeFds[0]);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus));
    ASSERT_EQ(WEXITSTATUS(wstatus), 0) << "could not become an ordinary user";
    status = std::stoi(text);
    why = text.substr(text.find('\n') + 1);
  }
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(status, kErrOpenTooMany);
  EXPECT_EQ(nattest::ReadAll(target), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_NE(why.find(std::strerror(EACCES)), std::string::npos) << why;
  EXPECT_EQ(FolderEntries(folder).size(), 1u);
}

// Animation is stored by the animation module: without it, a drawing with
// animated objects is not saved rather than saved without its animation.
TEST_F(Save, ObjectsThatCannotBeWrittenYetStopTheSave) {
  DocumentRecord* doc = MakeDocument();
  {
    ObjDocumentScope scope(doc);
    const FloatPoint3D a{0, 0, 0}, b{5, 5, 0};
    const SegmentStyle s{1, 1, kNoKey};
    GrObjectHandle line = NewLineObject(&a, &b, &s);
    ASSERT_EQ(SL_NewHandle(16, OBJ_ExtraSlot(line, kObjSequences), true), 0);
    AddToLayer(GetStandardLayer(doc), line);
  }
  const std::string target = Path("line.qor");
  nattest::WriteAll(target, {9});
  std::string why;
  EXPECT_EQ(SaveAs(doc, target, &why), kErrUnknownRecord);
  EXPECT_EQ(nattest::ReadAll(target), std::vector<uint8_t>{9});
  EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
}

}  // namespace
