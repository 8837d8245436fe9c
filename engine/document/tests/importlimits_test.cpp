// The budget of an import: limits read from text, charges inside and
// outside an import, a failure that stays, nested imports, and a cancel
// from the progress hook.
#include <gtest/gtest.h>

#include <thread>

#include "base/qortypes.h"
#include "engine/document/import/importlimits.h"

namespace {

struct Reset {
  ~Reset() {
    IMP_ResetLimits();
    IMP_SetProgressHook(nullptr);
  }
};

TEST(ImportLimits, TextSetsTheNamedLimitsOrNothing) {
  Reset reset;
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"objects=10,points=20,pixels=30,floor=40,ratio=5,expanded=60,nesting=7", true},
      {"", true},
      {"objects=0", false},         // a limit of nothing
      {"objects=-3", false},
      {"objects=1e6", false},
      {"shapes=10", false},         // no such limit
      {"objects=10,", false},       // an empty item
      {"objects", false},
      {"pixels=1234567890123456789", false},  // too long to be a count
  };
  for (const Case& c : cases) {
    IMP_ResetLimits();
    EXPECT_EQ(IMP_SetLimitsFromText(c.text), c.ok) << c.text;
    if (!c.ok) EXPECT_EQ(IMP_Limits()->objects, ImportLimits{}.objects) << c.text;
  }
  IMP_ResetLimits();
  ASSERT_TRUE(IMP_SetLimitsFromText(
      "objects=10,points=20,pixels=30,floor=40,ratio=5,expanded=60,nesting=7"));
  const ImportLimits& l = *IMP_Limits();
  EXPECT_EQ(l.objects, 10);
  EXPECT_EQ(l.points, 20);
  EXPECT_EQ(l.pixels, 30);
  EXPECT_EQ(l.expandedFloor, 40);
  EXPECT_EQ(l.expansionRatio, 5);
  EXPECT_EQ(l.expandedTotal, 60);
  EXPECT_EQ(l.nesting, 7);
  // Nesting deeper than the walks are built for is not given.
  ASSERT_TRUE(IMP_SetLimitsFromText("nesting=100000"));
  EXPECT_EQ(IMP_Limits()->nesting, kImportMaxNesting);
}

TEST(ImportLimits, ChargesCountInsideAnImportAndItsFailureStays) {
  Reset reset;
  IMP_Limits()->objects = 5;
  IMP_Limits()->nesting = 3;
  // Outside an import only nesting is bounded.
  EXPECT_EQ(IMP_ChargeObjects(100), kNoErr);
  EXPECT_EQ(IMP_CheckNesting(3), kNoErr);
  EXPECT_EQ(IMP_CheckNesting(4), kErrImportTooDeep);
  {
    ImportScope scope(u"a.cgm", 100);
    EXPECT_EQ(IMP_ChargeObjects(3), kNoErr);
    {
      // A reader inside the import charges the same budget.
      ImportScope inner(u"tile.png", 10);
      EXPECT_EQ(IMP_ChargeObjects(2), kNoErr);
    }
    EXPECT_EQ(IMP_Usage().objects, 5);
    EXPECT_EQ(IMP_Status(), kNoErr);
    EXPECT_EQ(IMP_ChargeObjects(1), kErrImportBudget);
    // Whatever comes next fails the same way, charges of any kind included.
    EXPECT_EQ(IMP_ChargePoints(1), kErrImportBudget);
    EXPECT_EQ(IMP_CheckNesting(1), kErrImportBudget);
    EXPECT_EQ(scope.status(), kErrImportBudget);
    EXPECT_EQ(IMP_LastFailure(), u"more than 5 objects");
  }
  EXPECT_EQ(IMP_LastUsage().objects, 5);
  // The next import starts afresh.
  ImportScope next(u"b.cgm", 100);
  EXPECT_EQ(IMP_Status(), kNoErr);
  EXPECT_EQ(IMP_ChargeObjects(5), kNoErr);
  EXPECT_TRUE(IMP_LastFailure().empty());
}

// The expansion a file may have: the floor, or its size times the ratio
// when that is more, never beyond the total.
TEST(ImportLimits, ExpansionGrowsWithTheFileUpToTheTotal) {
  Reset reset;
  ImportLimits* l = IMP_Limits();
  l->expandedFloor = 1000;
  l->expansionRatio = 10;
  l->expandedTotal = 5000;
  struct Case {
    int64_t fileBytes, allowed;
  } cases[] = {{0, 1000}, {50, 1000}, {200, 2000}, {499, 4990}, {600, 5000}, {int64_t{1} << 40, 5000}};
  for (const Case& c : cases) {
    ImportScope scope(u"f.cgz", c.fileBytes);
    EXPECT_EQ(IMP_ChargeExpanded(c.allowed), kNoErr) << c.fileBytes;
    EXPECT_EQ(IMP_ChargeExpanded(1), kErrImportBudget) << c.fileBytes;
  }
}

TEST(ImportLimits, TheProgressHookCanCancel) {
  Reset reset;
  static int calls = 0;
  static int32_t last = -2;
  IMP_SetProgressHook([](int32_t permille) {
    ++calls;
    last = permille;
    return calls < 2;
  });
  // Outside an import nothing is reported.
  EXPECT_EQ(IMP_Progress(1, 2), kNoErr);
  EXPECT_EQ(calls, 0);
  ImportScope scope(u"a.cgm", 100);
  EXPECT_EQ(IMP_Progress(1, 4), kNoErr);  // due at once: the first report
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(last, 250);
  int status = kNoErr;
  for (int i = 0; i < 1000 && status == kNoErr; ++i) {
    status = IMP_Progress(3, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(status, kErrCancelled);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(last, 750);
  EXPECT_EQ(IMP_Status(), kErrCancelled);
}

}  // namespace
