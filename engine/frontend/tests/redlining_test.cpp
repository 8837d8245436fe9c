// The redlining methods against a recording redlining store, in the
// engine's own process: the export copies the drawing and the store's
// redlining file into place with the layer stored in the file's
// coordinates and put back afterwards, the import reads into the
// redlining layer moved by the document's origin, a new location loads the
// store's redlining once, and closing the store reaches it. Paths outside
// the folders scripts may use reach neither the store nor the disk.
#include <unistd.h>

#include <fstream>
#include <string>

#include "engine/assembly/engineassembly.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/fescriptpaths.h"
#include "engine/frontend/feseams.h"
#include "engine/frontend/tests/privatedirs.h"
#include "qor_common/memory/ossharedmem.h"

namespace {

// What the store was asked.
struct StoreLog {
  std::vector<float> storedX;  // the first redlining object's x at each store
  std::u16string file;         // the store's redlining file
  std::vector<std::u16string> loaded;
  int closed = 0, indexed = 0;
  std::u16string imported;
  double dx = 0, dy = 0;
};
StoreLog* gLog = nullptr;
uint32_t gWindow = 0;

float FirstRedliningX() {
  DocumentRecord* doc = GetDocumentRecord(gWindow);
  GrObjectHandle layer = FindLayerByName(doc->objects.drawing, kRedliningLayerName);
  GrObjectHandle o = layer ? OBJ_FirstChild(layer) : nullptr;
  return o ? OBJ_PathStart(o).x : -1;
}

int Store(uint32_t) {
  gLog->storedX.push_back(FirstRedliningX());
  return 0;
}
bool File(uint32_t, char16_t* out, size_t capacity) {
  if (gLog->file.size() + 1 > capacity) return false;
  std::copy(gLog->file.begin(), gLog->file.end(), out);
  out[gLog->file.size()] = 0;
  return true;
}
void Load(uint32_t, const char16_t* location) { gLog->loaded.push_back(location); }
void CloseStore() { ++gLog->closed; }
void Index() { ++gLog->indexed; }
int Import(FileRecord* file, const char16_t* layer, double dx, double dy, uint32_t) {
  gLog->imported = std::u16string(file->path) + u"|" + layer;
  gLog->dx = dx;
  gLog->dy = dy;
  return 0;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RedliningStore : public DocWindowsTest {
 protected:
  static void SetUpTestSuite() {
    DocWindowsTest::SetUpTestSuite();
    std::u16string name = u"QORVIEW_FE_REDLINING_";
    for (char c : std::to_string(getpid())) name.push_back(static_cast<char16_t>(c));
    ASSERT_TRUE(OS_CreateMutex(name.c_str()));
    ASSERT_TRUE(OS_CreateSharedMemory());
    ASM_AssembleEngine();
  }

  void SetUp() override {
    DocWindowsTest::SetUp();
    gLog = &log_;
    FE_RedliningStore store{Store, File, Load, CloseStore, Index, Import};
    FE_SetRedliningStore(&store);
    std::u16string temp;
    ASSERT_TRUE(FE_ScriptTempFolder(&temp));
    folder_ = STR_U16ToUtf8(temp);
    { std::ofstream(folder_ + "drawing.cgm") << "the drawing"; }
    { std::ofstream(folder_ + "store_rl.qor") << "the marks"; }
    log_.file = STR_Utf8ToU16(folder_ + "store_rl.qor");

    gWindow = window_ = Open();
    DocumentRecord* doc = GetDocumentRecord(window_);
    ObjDocumentScope scope(doc);
    ASSERT_TRUE(AddDefaultLayers(doc));
    FileRecord file{};
    OS_InitFileRecord(STR_Utf8ToU16(folder_ + "drawing.cgm").c_str(), &file);
    ASSERT_TRUE(SetDocFileStream(GetDocumentRecord(window_), &file));
    doc->originX = 100;
    doc->originY = 50;
    GrObjectHandle layer = NewLayer(doc, kRedliningLayerName);
    const FloatPoint3D a{5, 5, 0}, b{15, 5, 0};
    AddToLayer(layer, NewLineObject(&a, &b, nullptr));
  }
  void TearDown() override {
    FE_SetRedliningStore(nullptr);
    gLog = nullptr;
    while (WindowRef w = Win_FrontWindow(WIN_KIND_DOCUMENT)) CloseDocumentWindow(w);
  }

  int32_t Call(int32_t code, const std::u16string& a, const std::u16string& r) {
    std::vector<uint8_t> block(kEngMethodBlockSize, 0);
    EngRequestHeader h = ENG_DefaultHeader();
    h.kind = EngKindMethod;
    h.recordSize = kEngMethodBlockSize;
    h.docWindow = window_;
    h.suspendDrawing = 1;
    h.allowedToolsA |= 0x1000;
    ENG_EncodeHeader(h, block.data());
    ENG_PutI32(block.data() + kEngMethodCode, code);
    ENG_PutText(block.data() + kEngFieldA, kEngFieldUnits, a.c_str());
    ENG_PutText(block.data() + kEngFieldR, kEngFieldUnits, r.c_str());
    return DispatchMethod(h, block.data(), kEngMethodBlockSize);
  }

  StoreLog log_;
  WindowRef window_ = 0;
  std::string folder_;
};

TEST_F(RedliningStore, ExportCopiesTheDrawingAndTheStoredMarksInTheFilesCoordinates) {
  const std::string drawing = folder_ + "out.cgm", marks = folder_ + "out_rl.qor";
  EXPECT_EQ(Call(EngMethodExportRedlining, STR_Utf8ToU16(drawing), STR_Utf8ToU16(marks)), 1);
  EXPECT_EQ(Read(drawing), "the drawing");
  EXPECT_EQ(Read(marks), "the marks");
  // Stored moved by the origin, then stored again where it was drawn.
  ASSERT_EQ(log_.storedX.size(), 2u);
  EXPECT_FLOAT_EQ(log_.storedX[0], 105);
  EXPECT_FLOAT_EQ(log_.storedX[1], 5);
  EXPECT_FLOAT_EQ(FirstRedliningX(), 5);

  // A target outside the folders: nothing stored, nothing written.
  const std::string outside = PrivateConfigHome() + "/stolen.cgm";
  EXPECT_EQ(Call(EngMethodExportRedlining, STR_Utf8ToU16(outside), STR_Utf8ToU16(marks)), -1);
  EXPECT_EQ(log_.storedX.size(), 2u);
  EXPECT_NE(access(outside.c_str(), F_OK), 0);
  // The store has no file for the document: nothing is written either.
  log_.file.clear();
  EXPECT_EQ(Call(EngMethodExportRedlining, STR_Utf8ToU16(folder_ + "again.cgm"), STR_Utf8ToU16(marks)), -1);
  EXPECT_NE(access((folder_ + "again.cgm").c_str(), F_OK), 0);
}

TEST_F(RedliningStore, ImportLocationAndClosing) {
  const std::u16string path = STR_Utf8ToU16(folder_ + "store_rl.qor");
  EXPECT_EQ(Call(EngMethodImportRedlining, u"", path), 10);
  EXPECT_EQ(log_.imported, path + u"|" + kRedliningLayerName);
  EXPECT_EQ(log_.dx, -100);
  EXPECT_EQ(log_.dy, -50);
  EXPECT_EQ(log_.indexed, 1);
  log_.imported.clear();
  EXPECT_EQ(Call(EngMethodImportRedlining, u"", STR_Utf8ToU16(folder_ + "missing.qor")), -1);
  EXPECT_TRUE(log_.imported.empty());

  EXPECT_EQ(Call(EngMethodSetDocumentUrl, u"", u"http://example.org/Pump.cgm"), -1);
  EXPECT_EQ(Call(EngMethodSetDocumentUrl, u"", u"HTTP://EXAMPLE.ORG/pump.cgm"), -1);
  ASSERT_EQ(log_.loaded.size(), 1u);  // the same location, in other case, loads nothing
  EXPECT_EQ(log_.loaded[0], u"http://example.org/Pump.cgm");

  EXPECT_EQ(Call(EngMethodCloseRedliningStore, u"", u""), -1);
  EXPECT_EQ(log_.closed, 1);
}

}  // namespace
