// The id maps: entries made only for the numbers touched, walked in order,
// references before and after the object, and numbers from the file that
// must not reach memory.
#include "viz/viz_adapters/src/lodex/readers/ol/dol6idmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace dol6idmap_test {

TEST(Dol6IdMap, EntriesStayPutAndWalkInOrderOfNumber) {
  dol6IdMap map;
  dol6IdMapInit(&map);
  int objects[3];
  // Touched out of order; each entry stays where it is while others come.
  const int32_t numbers[] = {5000, 3, 1024};
  dol6IdEntry* entries[3];
  for (int i = 0; i < 3; ++i) (entries[i] = dol6IdMapEntry(&map, numbers[i]))->object = &objects[i];
  for (int32_t n = 10000; n < 10100; ++n) dol6IdMapEntry(&map, n);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dol6IdMapFind(&map, numbers[i]), entries[i]);
    EXPECT_EQ(entries[i]->object, &objects[i]);
  }
  EXPECT_EQ(dol6IdMapFind(&map, 4), nullptr);  // never touched: nothing made
  EXPECT_EQ(dol6IdMapSize(&map), 103);
  std::vector<int32_t> up, down;
  dol6IdMapWalk(&map, true, [&](int32_t n, dol6IdEntry*) { up.push_back(n); });
  dol6IdMapWalk(&map, false, [&](int32_t n, dol6IdEntry*) { down.push_back(n); });
  ASSERT_EQ(up.size(), 103u);
  EXPECT_EQ(up[0], 3);
  EXPECT_EQ(up[1], 1024);
  EXPECT_EQ(up[2], 5000);
  EXPECT_EQ(up.back(), 10099);
  EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
  EXPECT_TRUE(std::equal(up.rbegin(), up.rend(), down.begin()));
  dol6IdMapFree(&map);
  EXPECT_EQ(dol6IdMapSize(&map), 0);
}

TEST(Dol6IdMap, ReferencesCollectBeforeTheObjectAndRefuseNegativeNumbers) {
  dol6IdMap map;
  dol6IdMapInit(&map);
  int referrers[10];
  for (int i = 0; i < 10; ++i) ASSERT_EQ(dol6IdMapAddReference(&map, 7, 265 + i, &referrers[i]), 0);
  dol6IdEntry* e = dol6IdMapFind(&map, 7);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->object, nullptr);
  ASSERT_EQ(e->referenceCount, 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(e->references[i].kind, 265 + i);
    EXPECT_EQ(e->references[i].referrer, &referrers[i]);
  }
  EXPECT_EQ(dol6IdMapAddReference(&map, -1, 265, nullptr), -1);
  EXPECT_EQ(dol6IdMapEntry(&map, INT32_MIN), nullptr);
  // The largest number costs one entry, not a table up to it.
  ASSERT_NE(dol6IdMapEntry(&map, INT32_MAX), nullptr);
  EXPECT_EQ(dol6IdMapSize(&map), 2);
  dol6IdMapFree(&map);
}

}  // namespace dol6idmap_test
