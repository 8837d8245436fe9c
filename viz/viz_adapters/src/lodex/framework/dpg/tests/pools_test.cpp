// Block pools, hash tables, interned strings and symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpghash.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"

namespace pools_test {

TEST(DpgPools, BlocksGrowWithTheUseCount) {
  dpgPurge();
  const int n = 5;
  std::vector<char*> items;
  std::vector<int> newBlockAt;
  for (int i = 1; i <= 300; ++i) {
    int before = dpgQStats(n).blocks;
    items.push_back(static_cast<char*>(dpgQAlloc(n, true)));
    if (dpgQStats(n).blocks != before) newBlockAt.push_back(i);
  }
  EXPECT_EQ((std::vector<int>{1, 65, 129, 193, 257}), newBlockAt);
  dpgPoolStats s = dpgQStats(n);
  EXPECT_EQ(300, s.useCount);
  EXPECT_EQ(4 * 64 + 128 - 300, s.freeItems);
  // Every item is distinct, zero-filled and has its 40 bytes to itself.
  EXPECT_EQ(300u, std::set<char*>(items.begin(), items.end()).size());
  for (int b = 0; b < 40; ++b) EXPECT_EQ(0, items[299][b]);
  std::vector<char*> sorted(items.begin(), items.end());
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_GE(sorted[i] - sorted[i - 1], 40);
  // A freed item is handed out again first.
  dpgQFree(items[17], n);
  EXPECT_EQ(items[17], dpgQAlloc(n, false));
  dpgPurge();
  EXPECT_EQ(0, dpgQStats(n).blocks);
  EXPECT_EQ(0, dpgQStats(n).useCount);
}

// Freed items come back last freed first, however frees and takes mix and
// however long the list grows (the pool looks ahead along it), in every
// class, the one-word class included.
TEST(DpgPools, FreedItemsComeBackLastFreedFirst) {
  for (int n : {1, 3, 12}) {
    dpgPurge();
    std::vector<void*> held, model;  // model: the free list, head last
    for (int i = 0; i < 300; ++i) held.push_back(dpgQAlloc(n, false));
    const int unused = dpgQStats(n).freeItems;  // the last block's rest, below
    std::mt19937 rng(n);
    std::shuffle(held.begin(), held.end(), rng);
    for (int round = 0; round < 400; ++round) {
      if (!held.empty() && (rng() % 3 != 0 || model.empty())) {
        // Frees in runs, as a mesh is freed, between single takes.
        for (int k = int(rng() % 40); k >= 0 && !held.empty(); --k) {
          dpgQFree(held.back(), n);
          model.push_back(held.back());
          held.pop_back();
        }
      } else {
        void* item = dpgQAlloc(n, true);
        ASSERT_EQ(model.back(), item) << "class " << n << ", round " << round;
        model.pop_back();
        held.push_back(item);
      }
    }
    EXPECT_EQ(int(model.size()) + unused, dpgQStats(n).freeItems);
    while (!model.empty()) {
      ASSERT_EQ(model.back(), dpgQAlloc(n, false)) << "class " << n;
      model.pop_back();
    }
  }
  dpgPurge();
}

TEST(DpgPools, LargerClassesOnceBusy) {
  dpgPurge();
  const int n = 2;
  for (int i = 0; i < 2000; ++i) dpgQAlloc(n, false);
  // 64 x 4 to 256, 128 x 2 to 512, 256 x 2 to 1024, then 512 x 2.
  EXPECT_EQ(4 + 2 + 2 + 2, dpgQStats(n).blocks);
  dpgPurge();
}

TEST(DpgPools, PurgeTraceCountsBlocks) {
  DpgCapture cap;
  dpgInit();
  dpgPurge();
  dpgQAlloc(3, false);
  dpgQAlloc(7, false);
  uint32_t saved = dpgMonitors[dpgMonitorIndex].mask;
  dpgMonitors[dpgMonitorIndex].mask = 0x4;
  dpgPurge();
  dpgMonitors[dpgMonitorIndex].mask = saved;
  // The block of class 7, and the blocks the new tables took: the entries
  // of "Layer" in both tables (which the class-3 item shares) and its symbol.
  EXPECT_EQ("<unknown program> MONITOR:dpg: dpgPurge called, 3 blocks freed\n", cap.Console());
}

TEST(DpgHash, StringHashValues) {
  EXPECT_EQ(0u, dpgHashString("", 49157));
  EXPECT_EQ(static_cast<unsigned>('a') % 7, dpgHashString("a", 7));
  EXPECT_EQ((('a' << 4) + 'b') % 101u, dpgHashString("ab", 101));
  // Bytes above 127 count as negative: 0xFFFFFFFF folded is 0x0FFFFF0F.
  EXPECT_EQ(0x0FFFFF0Fu % 1000u, dpgHashString("\xff", 1000));
  // Long texts fold the top bits back in: computed by hand for "abcdefghij".
  uint32_t h = 0;
  for (const char* p = "abcdefghij"; *p; ++p) {
    h = (h << 4) + static_cast<uint32_t>(*p);
    uint32_t g = h & 0xF0000000u;
    if (g) h ^= (g >> 24) ^ g;
  }
  EXPECT_EQ(h % 1543u, dpgHashString("abcdefghij", 1543));
}

TEST(DpgHash, DuplicatesLatestFirstAndRemoval) {
  dpgHash* t = dpgHashCreate(3, dpgHashString, dpgHashStringCompare);
  int one = 1, two = 2, three = 3;
  dpgHashAddKDatum(t, "k", &one);
  dpgHashAddKDatum(t, "k", &two);
  dpgHashAddKDatum(t, "other", &three);
  EXPECT_EQ(&two, dpgHashGetDatum(t, "k"));
  EXPECT_EQ(nullptr, dpgHashGetDatum(t, "missing"));
  dpgHashFindKDatum(t, "other")->datum = &one;
  EXPECT_EQ(&one, dpgHashGetDatum(t, "other"));
  // Removing a named datum skips the other entry of the same key.
  void* key = nullptr;
  EXPECT_EQ(&one, dpgHashRemoveKDatum(t, "k", &one, &key));
  EXPECT_STREQ("k", static_cast<const char*>(key));
  EXPECT_EQ(&two, dpgHashGetDatum(t, "k"));
  EXPECT_EQ(&two, dpgHashRemoveKDatum(t, "k", nullptr, nullptr));
  EXPECT_EQ(nullptr, dpgHashRemoveKDatum(t, "k", nullptr, &key));
  EXPECT_EQ(nullptr, key);
  dpgHashFree(t);
}

TEST(DpgStrings, InterningAndSymbols) {
  dpgPurge();
  char buf[] = "name";
  EXPECT_EQ(nullptr, dpgStringGetCreate(buf, false));
  const char* a = dpgStringGetCreate(buf, true);
  EXPECT_NE(a, buf);
  EXPECT_EQ(a, dpgStringGetCreate("name", false));
  dpgSymbol* s = dpgSymbolGetCreate("name", true);
  EXPECT_EQ(a, s->name);
  EXPECT_EQ(nullptr, s->extra);
  EXPECT_EQ(s, dpgSymbolGetCreate("name", false));
  EXPECT_EQ(nullptr, dpgSymbolGetCreate("other", false));
  EXPECT_EQ(nullptr, dpgStringGetCreate("other", false));
  ASSERT_NE(nullptr, dpgLayerSymbol);
  EXPECT_STREQ("Layer", dpgLayerSymbol->name);
  // The purge drops everything and makes "Layer" anew.
  dpgPurge();
  EXPECT_EQ(nullptr, dpgStringGetCreate("name", false));
  dpgSymbol* layer = dpgSymbolGetCreate("Layer", false);
  ASSERT_NE(nullptr, layer);
  EXPECT_EQ(dpgLayerSymbol, layer);
}

}  // namespace pools_test
