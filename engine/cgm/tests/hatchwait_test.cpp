// The hatch library read at the first use of hatchings: a metafile without
// hatching leaves it unread, and one whose first hatch comes in the middle
// of its read gets the table an eager load gives, with the surrounding
// import's state left as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/cgm/cgmhatch.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/model/docdefaults.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/docwaiting.h"
#include "engine/document/objects/grdump.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/records/objectfill.h"
#include "engine/geometry/hatchlib/hatchlib.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/strings/ostext.h"

namespace hatchwait_test {

namespace {

std::u16string LibraryFolder() {
  std::u16string folder;
  for (char c : std::string(QOR_TEST_DATA "/../../../../resources/hatchings")) folder += char16_t(c);
  return folder;
}

// Every hatching of the table: key, name, its tile's objects and the sizes
// of its own tables, one line each. The objects' ids are left out: every
// copy of a tile takes new ones.
std::string DescribeHatchings(const DocTables* t) {
  std::string out;
  for (int32_t i = 0; i < CountHatchings(t); ++i) {
    const HatchingEntry& e = static_cast<const HatchingEntry*>(SL_HandleData(t->hatchings))[i];
    out += std::to_string(e.key) + " ";
    for (const char16_t* c = e.name; *c; ++c) out += static_cast<char>(*c);
    out += " pens " + std::to_string(SL_GetHandleSize(e.pens)) + " styles " +
           std::to_string(SL_GetHandleSize(e.lineStyles)) + "\n" +
           std::regex_replace(ObjDumpTree(e.objects), std::regex(" id=[0-9]+"), "");
  }
  return out;
}

// The first closed object of the document (inside its layer).
GrObjectHandle Polygon(WindowRef w) {
  GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(w));
  while (o && (OBJ_Type(o) == GROBJ_LAYER || OBJ_Type(o) == GROBJ_GROUP)) o = OBJ_FirstChild(o);
  return o;
}

}  // namespace

class CgmHatchLibraryWaits : public CgmDocumentTest {
 protected:
  void SetUp() override {
    reads_ = 0;
    HL_SetLibraryReader([](const char16_t* path, WindowRef w) { return ReadCgmHatchLibrary(path, GetDocumentRecord(w)); });
    // As start-up leaves them: the hatchings wait for their first reader.
    ASSERT_EQ(DOC_BuildDefaultTables(), 0);
    DOC_MakeTextDefaults();
    DOC_SetDefaultsCompleter(Load);
  }
  void TearDown() override {
    CgmDocumentTest::TearDown();
    DOC_SetDefaultsCompleter(nullptr);
    DOC_Defaults();
    HL_SetLibraryReader(nullptr);
  }
  static void Load() {
    ++reads_;
    EXPECT_EQ(patternProc(LibraryFolder().c_str()), kNoErr);
  }
  // Imports the clear-text picture over (0, 0)-(100, 100) whose body is
  // `body` from a file, as the viewer opens one.
  static int Import(WindowRef w, const std::string& body) {
    const std::string text = "BEGMF \"t\"; MFVERSION 3; VDCTYPE REAL; BEGPIC \"p\"; "
                             "SCALEMODE METRIC 1.0; VDCEXT (0,0) (100,100); INTSTYLESPECMODE ABS; " +
                             body + " ENDPIC; ENDMF;";
    const std::string path = Path("wait.cgm");
    {
      std::ofstream out(path, std::ios::binary);
      out << text;
    }
    return ImportCgmFile(GetDocumentRecord(w), OS_PathFromUtf8(path.c_str()).c_str(), nullptr, nullptr);
  }
  static inline int reads_ = 0;
};

TEST_F(CgmHatchLibraryWaits, AMetafileWithoutHatchingLeavesTheLibraryUnread) {
  WindowRef w = Open();
  ASSERT_EQ(Import(w, "BEGPICBODY; INTSTYLE SOLID; FILLCOLR 2; POLYGON (20,20) (80,20) (80,80);"
                      "LINE (0,0) (100,100);"),
            kNoErr);
  ASSERT_NE(Polygon(w), nullptr);
  EXPECT_EQ(reads_, 0);
  EXPECT_TRUE(DOC_TableWaits(GetDocumentRecord(w)->tables.hatchings));
  CloseDocumentWindow(w);  // closing reads nothing either
  EXPECT_EQ(reads_, 0);
  EXPECT_TRUE(DOC_HatchingsWait());
}

TEST_F(CgmHatchLibraryWaits, AHatchInsideAReadTakesTheTableAnEagerLoadGives) {
  // The user's decimal separator, which every import switches to '.' and
  // back: the library read inside the import must not lose it.
  const char16_t decimal = STR_GetDecimal();
  STR_SetDecimal(u',');
  WindowRef lazy = Open();
  ASSERT_EQ(Import(lazy, "BEGPICBODY; INTSTYLE HATCH; HATCHINDEX 3; FILLCOLR 2;"
                         "POLYGON (20,20) (80,20) (80,80) (20,80);"),
            kNoErr);
  EXPECT_EQ(STR_GetDecimal(), u',');
  STR_SetDecimal(decimal);
  EXPECT_EQ(reads_, 1);

  // The square names the library's hatching 3 by its key.
  GrObjectHandle square = Polygon(lazy);
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(GetObjectFillKind(square), kFillHatching);
  FillSpec fill;
  InitFillSpec(&fill);
  GetObjectFillSpec(square, &fill);
  DocTables& lazyTables = GetDocumentRecord(lazy)->tables;
  HatchingEntry e{};
  ASSERT_GE(GetHatchingEntry(&lazyTables, fill.key, &e), 0);
  EXPECT_EQ(std::u16string(e.name), u"CGM_Hatching_3");

  // A document made after the load copies the defaults at once: both hold
  // the same 19 hatchings, under the same keys, drawn the same.
  WindowRef eager = Open();
  DocTables& eagerTables = GetDocumentRecord(eager)->tables;
  EXPECT_FALSE(DOC_TableWaits(eagerTables.hatchings));
  EXPECT_EQ(CountHatchings(&eagerTables), 19);
  EXPECT_EQ(DescribeHatchings(&lazyTables), DescribeHatchings(&eagerTables));
  EXPECT_EQ(reads_, 1);
}

TEST_F(CgmHatchLibraryWaits, ADefinitionInsideAReadReplacesTheLibrarysHatchingUnderItsKey) {
  WindowRef w = Open();
  ASSERT_EQ(Import(w, "HATCHSTYLEDEF -3 PARALLEL 1 0 0 1 5.0 1 1 1; BEGPICBODY; INTSTYLE HATCH;"
                      "HATCHINDEX -3; POLYGON (20,20) (80,20) (80,80) (20,80);"),
            kNoErr);
  EXPECT_EQ(reads_, 1);
  DocTables& t = GetDocumentRecord(w)->tables;
  EXPECT_EQ(CountHatchings(&t), 19);
  const int32_t at = FindHatchingByName(&t, u"CGM_Hatching_3");
  ASSERT_GE(at, 0);
  const HatchingEntry& mine = static_cast<const HatchingEntry*>(SL_HandleData(t.hatchings))[at];
  CgmHatchDefinition def;
  ASSERT_TRUE(GetHatchingCgmDefinition(mine, &def));
  EXPECT_NEAR(def.dutyCycle, 5.0, 1e-9);
  // The library's key for that name.
  DocTables& defaults = DOC_Defaults()->tables;
  const int32_t libraryAt = FindHatchingByName(&defaults, u"CGM_Hatching_3");
  ASSERT_GE(libraryAt, 0);
  EXPECT_EQ(mine.key, static_cast<const HatchingEntry*>(SL_HandleData(defaults.hatchings))[libraryAt].key);
  FillSpec fill;
  InitFillSpec(&fill);
  GetObjectFillSpec(Polygon(w), &fill);
  EXPECT_EQ(fill.key, mine.key);
}

// Reading the library inside an import is none of that import: its objects
// are not charged to it, and the import's own budget goes on as it was.
TEST_F(CgmHatchLibraryWaits, TheLibraryReadIsNoPartOfTheImportItRunsIn) {
  WindowRef w = Open();
  int32_t at = -1;
  {
    ImportScope scope(u"outer", 1000);
    ASSERT_EQ(IMP_ChargeObjects(5), kNoErr);
    DocTables& t = GetDocumentRecord(w)->tables;
    at = FindHatchingByName(&t, u"CGM_Hatching_1");
    EXPECT_EQ(reads_, 1);
    EXPECT_EQ(IMP_Usage().objects, 5);
    EXPECT_EQ(scope.status(), kNoErr);
  }
  EXPECT_GE(at, 0);
}

}  // namespace hatchwait_test
