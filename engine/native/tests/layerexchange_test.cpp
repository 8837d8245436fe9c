// Layer exchange: which layers of a file an import takes, which layers of a
// document a save writes, and a layer saved from one document and merged
// into another, moved by an offset, with the user's clipboard untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/document/transforms/docmerge.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/links/views/docwindows.h"
#include "engine/native/nativelayers.h"
#include "engine/native/nativesave.h"
#include "engine/native/tests/nattest.h"

namespace layerexchange_test {

// Builds small layer tables and live documents and checks how requests select layers on save and
// import. The matching test works on tables alone: Table makes them, Words reads back the words
// the engine rewrote in place. The fixture tests need windows: they draw lines on layers, save
// through a request to a file, import that file into another document, and compare text dumps of
// the result. A request handle belongs to the test, which disposes of it after its last use.
Handle Table(const std::vector<std::pair<std::u16string, int32_t>>& rows) {
  Handle h = nullptr;
  SL_NewHandle(static_cast<int32_t>(rows.size() * sizeof(LayerTableEntry)), &h, true);
  auto* e = static_cast<LayerTableEntry*>(SL_HandleData(h));
  for (size_t i = 0; i < rows.size(); ++i) {
    // copy writes no terminating zero and checks no bound, so the name must be shorter than the
    // entry's field and relies on the new block being zeroed.
    rows[i].first.copy(e[i].name, rows[i].first.size());
    e[i].selected = rows[i].second;
  }
  return h;
}
std::vector<int32_t> Words(Handle h) {
  std::vector<int32_t> out;
  const auto* e = static_cast<const LayerTableEntry*>(SL_HandleData(h));
  // The table stores no count of its own; the number of entries follows from the handle's size.
  for (int32_t i = 0; i < SL_GetHandleSize(h) / static_cast<int32_t>(sizeof(LayerTableEntry)); ++i)
    out.push_back(e[i].selected);
  return out;
}

TEST(LayerMatching, FileWordsDecideWithTheRequest) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::u16string, int32_t>> requested, file;
    std::vector<int32_t> requestedAfter, fileAfter;
  };
  // Both tables change. In the request, 1 marks a name that was found and taken. In the file table
  // a nonzero word means the layer is taken: -1 becomes 1, a matched 3 stays 3, and a layer not
  // taken drops to 0. With A stored as 5 and again as 7, only the first keeps its word, giving 5,
  // 0.
  const Case cases[] = {
      {"a negative stored word is taken unrequested", {{u"Notes", 0}}, {{u"__Redlining__", -1}}, {0}, {1}},
      {"a requested name stored positive is taken", {{u"Notes", 0}}, {{u"Notes", 3}}, {1}, {3}},
      {"a stored 0 never is", {{u"Notes", 0}}, {{u"Notes", 0}}, {0}, {0}},
      {"names match case-sensitively", {{u"notes", 0}}, {{u"Notes", 3}}, {0}, {0}},
      {"unrequested positive words are dropped", {{u"A", 0}}, {{u"A", 5}, {u"B", 9}}, {1}, {5, 0}},
      {"the first of two same-named layers", {{u"A", 0}}, {{u"A", 5}, {u"A", 7}}, {1}, {5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Handle req = Table(c.requested), file = Table(c.file);
    MatchRequestedLayers(req, file);
    EXPECT_EQ(Words(req), c.requestedAfter);
    EXPECT_EQ(Words(file), c.fileAfter);
    SL_DisposeHandle(req);
    SL_DisposeHandle(file);
  }
  // The words start as 5 and 7 to show that old values are overwritten. The request's marks run
  // opposite to those above: B, which the document has, gets 0 and the absent Z gets 1. In the
  // document only the first B becomes -1.
  Handle req = Table({{u"B", 5}, {u"Z", 5}}), doc = Table({{u"A", 7}, {u"B", 7}, {u"B", 7}});
  MarkRequestedLayers(req, doc);
  EXPECT_EQ(Words(req), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Words(doc), (std::vector<int32_t>{0, -1, 0}));
  SL_DisposeHandle(req);
  SL_DisposeHandle(doc);
}

class LayerExchange : public nattest::NativeWindowsTest {
 protected:
  // The line runs from (x, 0) to (x + 10, 20), so x = 3 gives the box 3,0,0..13,20,0 that the
  // tests look for. The layer's bounds are brought up to date after the line is added.
  static GrObjectHandle AddLine(WindowRef w, GrObjectHandle layer, float x) {
    ObjDocumentScope scope(GetDocumentRecord(w));
    FloatPoint3D a{x, 0, 0}, b{x + 10, 20, 0};
    GrObjectHandle line = NewLineObject(&a, &b, nullptr);
    AddToLayer(layer, line);
    UpdateGroupBounds(layer);
    return line;
  }
  // Ids are cut out because they may differ between documents. The dump starts at the first child,
  // so the layer's own entry is not part of it.
  static std::string Tree(WindowRef w, const char16_t* layer) {
    GrObjectHandle l = FindLayerByName(GetDocumentRecord(w)->objects.drawing, layer);
    return l ? std::regex_replace(ObjDumpTree(OBJ_FirstChild(l)), std::regex("id=[0-9]+ "), "")
             : "(no layer)";
  }
  // Counts along the whole sibling chain, because finding a layer by name would not reveal a
  // second one with the same name. Objects that are no longer live are skipped.
  static int Layers(WindowRef w, const char16_t* name) {
    int n = 0;
    for (GrObjectHandle l = GetDocumentRecord(w)->objects.drawing; l; l = OBJ_Header(l)->next)
      n += OBJ_IsLive(l) && std::u16string(OBJ_Rec<GrLayerObject>(l)->name) == name;
    return n;
  }
};

TEST_F(LayerExchange, ALayerSavedAndMergedIntoAnotherDocument) {
  WindowRef from = NewUntitledDocumentWindow();
  DocumentRecord* doc = GetDocumentRecord(from);
  GrObjectHandle notes, parts;
  {
    ObjDocumentScope scope(doc);
    notes = NewLayer(doc, u"Notes");
    parts = NewLayer(doc, u"Parts");
  }
  AddLine(from, notes, 1);
  AddLine(from, notes, 40);
  AddLine(from, parts, 100);
  const std::string path = Path("notes.qor");
  Handle req = NAT_LayerRequest(u"Notes");
  ASSERT_EQ(SaveLayersOfDocument(GetDocumentRecord(from), U16(path).c_str(), req), 0);
  // A result of 0 does not prove that a file was written, since saving an empty layer also returns
  // 0.
  ASSERT_TRUE(std::filesystem::exists(path));

  // Into a document that has a Notes layer of its own, moved by (5, -2),
  // with something on the clipboard.
  WindowRef into = NewUntitledDocumentWindow();
  GrObjectHandle own;
  {
    ObjDocumentScope scope(GetDocumentRecord(into));
    own = NewLayer(GetDocumentRecord(into), u"Notes");
  }
  AddLine(into, own, 500);
  TransferBuffer* clip = DOC_TransferBuffer();
  {
    ObjDocumentScope scope(GetDocumentRecord(into));
    FloatPoint3D a{0, 0, 0}, b{1, 1, 0};
    clip->objects = NewLineObject(&a, &b, nullptr);
  }
  // The later check compares handles, so an equal copy put back on the clipboard would not pass.
  GrObjectHandle clipped = clip->objects;
  const float offset[2] = {5, -2};
  FileRecord file{};
  OS_InitFileRecord(U16(path).c_str(), &file);
  ASSERT_EQ(ImportLayersFromFile(GetDocumentRecord(into), &file, req, offset), 0);
  EXPECT_EQ(DOC_TransferBuffer()->objects, clipped) << "the clipboard is given back";
  ClearTransferBuffer();
  EXPECT_EQ(Layers(into, u"Notes"), 1) << "merged into the layer of that name";
  EXPECT_EQ(Layers(into, u"Parts"), 0) << "an unrequested layer stays out";
  const std::string merged = Tree(into, u"Notes");
  // The line drawn at x = 1 has the box 1,0..11,20; adding (5, -2) gives 6,-2..16,18. The one at
  // 40 moves to 45 in the same way, while the target's own line at 500 must stay put, as the
  // offset applies only to what arrives.
  EXPECT_NE(merged.find("box=6,-2,0..16,18,0"), std::string::npos) << merged;
  EXPECT_NE(merged.find("box=45,-2,0..55,18,0"), std::string::npos) << merged;
  EXPECT_NE(merged.find("box=500,0,0..510,20,0"), std::string::npos) << merged;
  SL_DisposeHandle(req);
}

TEST_F(LayerExchange, SavingAnEmptyLayerWritesNothing) {
  WindowRef w = NewUntitledDocumentWindow();
  {
    ObjDocumentScope scope(GetDocumentRecord(w));
    NewLayer(GetDocumentRecord(w), u"Empty");
  }
  const std::string path = Path("empty.qor");
  // Having nothing to save counts as success, whether the layer is empty or absent. Both passes
  // use the same path, so the one check after the loop covers them.
  for (const char16_t* name : {u"Empty", u"Missing"}) {
    Handle req = NAT_LayerRequest(name);
    EXPECT_EQ(SaveLayersOfDocument(GetDocumentRecord(w), U16(path).c_str(), req), 0);
    SL_DisposeHandle(req);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(LayerExchange, ABackgroundLayerArrivesUnderItsLocalName) {
  WindowRef from = NewUntitledDocumentWindow();
  GrObjectHandle bg = GetBackgroundLayer(GetDocumentRecord(from));
  ASSERT_NE(bg, nullptr);
  // The request uses whatever name the source's background layer carries, while the result is
  // looked up under the literal name Background. A count of 1 there means no second background
  // layer was added.
  const std::u16string name = OBJ_Rec<GrLayerObject>(bg)->name;
  AddLine(from, bg, 3);
  const std::string path = Path("bg.qor");
  Handle req = NAT_LayerRequest(name.c_str());
  ASSERT_EQ(SaveLayersOfDocument(GetDocumentRecord(from), U16(path).c_str(), req), 0);
  WindowRef into = NewUntitledDocumentWindow();
  FileRecord file{};
  OS_InitFileRecord(U16(path).c_str(), &file);
  ASSERT_EQ(ImportLayersFromFile(GetDocumentRecord(into), &file, req, nullptr), 0);
  EXPECT_EQ(Layers(into, u"Background"), 1);
  EXPECT_NE(Tree(into, u"Background").find("box=3,0,0..13,20,0"), std::string::npos) << Tree(into, u"Background");
  SL_DisposeHandle(req);
}

TEST_F(LayerExchange, UnreadableFilesMergeNothing) {
  WindowRef into = NewUntitledDocumentWindow();
  // This dump keeps the ids, unlike Tree, so even replacing an object with an identical one would
  // show up.
  const std::string before = ObjDumpTree(GetDocumentRecord(into)->objects.drawing);
  Handle req = NAT_LayerRequest(u"Notes");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The 200 bytes are more than the 72-byte header of the later layouts but lack the QORF magic,
  // so they are not rejected merely for being short; the empty file covers that case.
  const Case cases[] = {{"not a drawing", std::vector<uint8_t>(200, 0x41)}, {"empty", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nattest::WriteAll(Path("bad.qor"), c.bytes);
    FileRecord file{};
    OS_InitFileRecord(U16(Path("bad.qor")).c_str(), &file);
    EXPECT_NE(ImportLayersFromFile(GetDocumentRecord(into), &file, req, nullptr), 0);
    EXPECT_EQ(ObjDumpTree(GetDocumentRecord(into)->objects.drawing), before);
  }
  // Setting up the record for a path with no file is not checked here; the error has to come from
  // the import.
  FileRecord missing{};
  OS_InitFileRecord(U16(Path("missing.qor")).c_str(), &missing);
  EXPECT_NE(ImportLayersFromFile(GetDocumentRecord(into), &missing, req, nullptr), 0);
  SL_DisposeHandle(req);
}

}  // namespace layerexchange_test
