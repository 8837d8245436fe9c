// Shared-object loading: shared records, counts, the plug-in check.
#include <gtest/gtest.h>

#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/framework/dso/dsofile.h"

namespace dsofile_test {

TEST(DsoFile, OpensAreSharedAndTheLastCloseReleases) {
  DpgCapture capture;
  dsoFile* first = dsoFileOpen(DSO_FIXTURE, 1);
  ASSERT_NE(nullptr, first) << capture.Console();
  ASSERT_NE(nullptr, first->info);
  EXPECT_STREQ("dso test fixture", static_cast<const char*>(first->info));

  // Another spelling of the same path shares the record.
  std::string path = DSO_FIXTURE;
  size_t slash = path.rfind('/');
  std::string other = path.substr(0, slash) + "/./" + path.substr(slash + 1);
  dsoFile* second = dsoFileOpen(other.c_str(), 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(2, first->openCount);

  auto answer = reinterpret_cast<int (*)()>(dsoFileGetSymbolAddress(first, "dsoFixtureAnswer"));
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(42, answer());
  EXPECT_EQ(nullptr, dsoFileGetSymbolAddress(first, "noSuchSymbol"));

  EXPECT_EQ(0, dsoFileClose(second));
  EXPECT_EQ(1, first->openCount);
  // Still loaded: the function is callable after the first close.
  EXPECT_EQ(42, answer());
  EXPECT_EQ(0, dsoFileClose(first));

  // Reopened after the last close: a fresh record with count 1.
  dsoFile* again = dsoFileOpen(DSO_FIXTURE, 0);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(1, again->openCount);
  EXPECT_EQ(nullptr, again->info);
  EXPECT_EQ(0, dsoFileClose(again));
}

TEST(DsoFile, RefusesMissingLibrariesAndForeignOnesWhenChecked) {
  DpgCapture capture;
  EXPECT_EQ(nullptr, dsoFileOpen("/nonexistent/libnothing.so", 0));
  EXPECT_EQ(14000, dpgMessages.lastError);
  EXPECT_EQ(nullptr, dsoFileOpen(DSO_PLAIN, 1));
  EXPECT_EQ(14001, dpgMessages.lastError);
  // Unchecked, the same library loads.
  dsoFile* plain = dsoFileOpen(DSO_PLAIN, 0);
  ASSERT_NE(nullptr, plain);
  EXPECT_EQ(1, plain->openCount);
  EXPECT_EQ(0, dsoFileClose(plain));
}

}  // namespace dsofile_test
