// The id maps: entries across pages, references before and after the
// object, and numbers from the file that must not reach memory.
#include "viz/viz_adapters/src/lodex/readers/ol/dol6idmap.h"

#include <gtest/gtest.h>

namespace dol6idmap_test {

TEST(Dol6IdMap, EntriesStayPutAcrossPagesMadeInAnyOrder) {
  dol6IdMap map;
  dol6IdMapInit(&map);
  int objects[3];
  // Touched out of order: a high page first, then the first page, then one
  // between them.
  const int32_t numbers[] = {5000, 3, 1024};
  for (int i = 0; i < 3; ++i) dol6IdMapEntry(&map, numbers[i])->object = &objects[i];
  EXPECT_EQ(map.highest, 5000);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dol6IdMapFind(&map, numbers[i])->object, &objects[i]);
  EXPECT_EQ(dol6IdMapFind(&map, 1023)->object, nullptr);  // same page as 3: zero-filled
  EXPECT_EQ(dol6IdMapFind(&map, 2048), nullptr);          // no page made
  EXPECT_EQ(map.pages->first, 0);
  EXPECT_EQ(map.pages->next->first, 1024);
  EXPECT_EQ(map.pages->next->next->first, 4096);
  EXPECT_EQ(map.pages->next->next->next, nullptr);
  dol6IdMapFree(&map);
  EXPECT_EQ(map.pages, nullptr);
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
  // The largest number costs one page, not a table up to it.
  ASSERT_NE(dol6IdMapEntry(&map, INT32_MAX), nullptr);
  EXPECT_EQ(map.pages->next->first, INT32_MAX - INT32_MAX % kDol6IdPageSize);
  EXPECT_EQ(map.pages->next->next, nullptr);
  dol6IdMapFree(&map);
}

}  // namespace dol6idmap_test
