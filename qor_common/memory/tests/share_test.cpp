// Share tables: equal bytes share one block, holders are counted, a writer
// gets a block of its own, and the last holder's release frees the block.
#include <gtest/gtest.h>

#include <cstring>

#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/osmemshare.h"

namespace share_test {

TEST(BlockShare, EqualBytesShareOneCountedBlock) {
  static SL_BlockShare* const t = SL_NewBlockShare();  // tables live until exit
  const int32_t inUse = SL_CountHandlesInUse();
  const char a[8] = "style-a", b[8] = "style-b";
  Handle h1 = nullptr, h2 = nullptr, h3 = nullptr;
  ASSERT_EQ(SL_ShareBlock(t, a, sizeof a, &h1), 0);
  ASSERT_EQ(SL_ShareBlock(t, b, sizeof b, &h2), 0);
  ASSERT_EQ(SL_ShareBlock(t, a, sizeof a, &h3), 0);  // not the last shared: found by content
  EXPECT_EQ(h1, h3);
  EXPECT_NE(h1, h2);
  EXPECT_EQ(std::memcmp(h1->data, a, sizeof a), 0);
  EXPECT_EQ(SL_SharedBlockHolders(t, h1), 2);
  EXPECT_EQ(SL_SharedBlockCount(t), 2);

  // A writer among two holders gets a copy; the other keeps the shared block.
  Handle w = h3;
  ASSERT_EQ(SL_UnshareBlock(t, &w), 0);
  EXPECT_NE(w, h1);
  EXPECT_EQ(SL_SharedBlockHolders(t, h1), 1);
  EXPECT_EQ(SL_SharedBlockHolders(t, w), 0);
  EXPECT_FALSE(SL_ReleaseSharedBlock(t, w));  // the copy is its own
  SL_DisposeHandle(w);

  // The last holder keeps its block as its own; new shares make a new one.
  Handle last = h2;
  ASSERT_EQ(SL_UnshareBlock(t, &last), 0);
  EXPECT_EQ(last, h2);
  EXPECT_EQ(SL_SharedBlockHolders(t, h2), 0);
  Handle again = nullptr;
  ASSERT_EQ(SL_ShareBlock(t, b, sizeof b, &again), 0);
  EXPECT_NE(again, h2);
  SL_DisposeHandle(h2);

  EXPECT_TRUE(SL_ReleaseSharedBlock(t, h1));
  EXPECT_TRUE(SL_ReleaseSharedBlock(t, again));
  EXPECT_EQ(SL_SharedBlockCount(t), 0);
  EXPECT_EQ(SL_CountHandlesInUse(), inUse);
}

}  // namespace share_test
