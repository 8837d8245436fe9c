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
  EXPECT_EQ(std::memcmp(SL_HandleData(h1), a, sizeof a), 0);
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

// The block shared last takes one more holder without a search while it is
// the last; once another was shared, or it went with its last holder, or
// its holder unshared it, the call refuses and changes nothing.
TEST(BlockShare, OnlyTheBlockSharedLastIsSharedAgainWithoutASearch) {
  static SL_BlockShare* const t = SL_NewBlockShare();
  const int32_t inUse = SL_CountHandlesInUse();
  const char a[4] = "aaa", b[4] = "bbb";
  Handle ha = nullptr, hb = nullptr;
  ASSERT_EQ(SL_ShareBlock(t, a, sizeof a, &ha), 0);
  EXPECT_TRUE(SL_ShareLastBlockAgain(t, ha));
  EXPECT_EQ(SL_SharedBlockHolders(t, ha), 2);
  ASSERT_EQ(SL_ShareBlock(t, b, sizeof b, &hb), 0);
  EXPECT_FALSE(SL_ShareLastBlockAgain(t, ha));
  EXPECT_FALSE(SL_ShareLastBlockAgain(t, nullptr));
  EXPECT_EQ(SL_SharedBlockHolders(t, ha), 2);
  // The last block let go by its only holder is gone: not shared again.
  EXPECT_TRUE(SL_ReleaseSharedBlock(t, hb));
  EXPECT_FALSE(SL_ShareLastBlockAgain(t, hb));
  // Unshared by its last holder, the block is that holder's alone.
  Handle hc = nullptr;
  ASSERT_EQ(SL_ShareBlock(t, b, sizeof b, &hc), 0);
  Handle mine = hc;
  ASSERT_EQ(SL_UnshareBlock(t, &mine), 0);
  EXPECT_FALSE(SL_ShareLastBlockAgain(t, hc));
  EXPECT_EQ(SL_SharedBlockHolders(t, hc), 0);
  SL_DisposeHandle(mine);
  EXPECT_TRUE(SL_ReleaseSharedBlock(t, ha));
  EXPECT_TRUE(SL_ReleaseSharedBlock(t, ha));
  EXPECT_EQ(SL_SharedBlockCount(t), 0);
  EXPECT_EQ(SL_CountHandlesInUse(), inUse);
}

}  // namespace share_test
