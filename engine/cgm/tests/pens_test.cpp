// Pens and shadows made for the reader's lines: found again by width and
// colour (reference first, then the colour's values), named "<width>-<n>"
// with the least free n, new keys free, also when entries were added to the
// tables behind the reader's back; thousands of them stay distinct.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"

namespace {

class CgmPens : public CgmDocumentTest {
 protected:
  void SetUp() override {
    reader_ = std::make_unique<CgmMemoryReader>(std::vector<uint8_t>{});
    rec_ = reader_->rec;
    rec_->window = Open();
  }
  PenEntry Pen(int32_t key) {
    DocTables t;
    PenEntry p{};
    EXPECT_TRUE(GetDocTables(GetDocumentRecord(rec_->window), &t));
    EXPECT_TRUE(GetPenEntry(&t, key, &p));
    return p;
  }
  std::u16string PenName(int32_t key) { return Pen(key).name; }
  static ColorSpec Rgb(float r, float g, float b) { return ColorSpec{{r, g, b, 0}, kColorRefRGB, 1.0f}; }

  std::unique_ptr<CgmMemoryReader> reader_;
  CgmReaderRecord* rec_ = nullptr;
};

TEST_F(CgmPens, FoundAgainByWidthAndColourAndNamedInTurn) {
  const int32_t red = AddCgmPen(rec_, 0.5, Rgb(1, 0, 0));
  const int32_t blue = AddCgmPen(rec_, 0.5, Rgb(0, 0, 1));
  const int32_t wide = AddCgmPen(rec_, 0.7, Rgb(1, 0, 0));
  EXPECT_GE(red, kFixedPens + 1);
  EXPECT_EQ(std::set<int32_t>({red, blue, wide}).size(), 3u);
  EXPECT_EQ(PenName(red), u"0.500-1");
  EXPECT_EQ(PenName(blue), u"0.500-2");
  EXPECT_EQ(PenName(wide), u"0.700-1");
  EXPECT_EQ(AddCgmPen(rec_, 0.5, Rgb(1, 0, 0)), red);
  EXPECT_EQ(AddCgmPen(rec_, 0.5, Rgb(1, 0, 0.0004f)), red);  // within the colour tolerance
  EXPECT_NE(AddCgmPen(rec_, 0.5, Rgb(1, 0, 0.01f)), red);

  // A document colour of the same values: its pen by reference first, and the
  // value match finds the pen of the direct colour.
  DocTables t;
  ASSERT_TRUE(GetDocTables(GetDocumentRecord(rec_->window), &t));
  DocColorEntry c{};
  c.values[0] = 1;
  c.tint = 1;
  c.kind = kDocColorRGB;
  c.key = NewDocColorKey(&t);
  ASSERT_TRUE(AddDocColor(&t, &c));
  SetDocTables(GetDocumentRecord(rec_->window), &t);
  EXPECT_EQ(AddCgmPen(rec_, 0.5, ColorSpec{{1, 0, 0, 0}, c.key, 1.0f}), red);
}

TEST_F(CgmPens, EntriesAddedBehindTheReaderAreSeen) {
  const int32_t first = AddCgmPen(rec_, 0.5, Rgb(1, 0, 0));
  // Another part of the import adds a plain pen, with the next key and name.
  DocTables t;
  ASSERT_TRUE(GetDocTables(GetDocumentRecord(rec_->window), &t));
  PenEntry p = Pen(first);
  p.key = first + 1;
  p.color = Rgb(0, 1, 0);
  std::u16string name = u"0.500-2";
  std::copy(name.begin(), name.end() + 1, p.name);
  ASSERT_TRUE(AddPenEntry(&t, &p));
  SetDocTables(GetDocumentRecord(rec_->window), &t);

  EXPECT_EQ(AddCgmPen(rec_, 0.5, Rgb(0, 1, 0)), first + 1);
  const int32_t next = AddCgmPen(rec_, 0.5, Rgb(0, 0, 1));
  EXPECT_EQ(next, first + 2);
  EXPECT_EQ(PenName(next), u"0.500-3");
}

TEST_F(CgmPens, ThousandsOfColoursStayDistinct) {
  std::set<int32_t> keys;
  std::set<std::u16string> names;
  for (int k = 0; k < 3000; k++) {
    int32_t key = AddCgmPen(rec_, 0.25, Rgb((k % 50) / 49.0f, (k / 50) / 59.0f, 0.5f));
    keys.insert(key);
    names.insert(PenName(key));
  }
  EXPECT_EQ(keys.size(), 3000u);
  EXPECT_EQ(names.size(), 3000u);
  EXPECT_EQ(names.count(u"0.250-3000"), 1u);
  for (int k = 0; k < 3000; k += 97)
    EXPECT_EQ(AddCgmPen(rec_, 0.25, Rgb((k % 50) / 49.0f, (k / 50) / 59.0f, 0.5f)),
              *std::next(keys.begin(), k));
}

TEST_F(CgmPens, ShadowsByRoundedWidthAndExactColour) {
  const int32_t a = GetCgmShadow(Rgb(0, 0, 0), rec_, 1.001);
  EXPECT_GE(a, kFixedShadows + 1);
  EXPECT_EQ(GetCgmShadow(Rgb(0, 0, 0), rec_, 0.999), a);  // both round to 1.00
  const int32_t b = GetCgmShadow(Rgb(0, 0, 0.001f), rec_, 1.0);
  EXPECT_NE(b, a);
  EXPECT_EQ(GetCgmShadow(Rgb(0, 0, 0.001f), rec_, 1.0), b);
  EXPECT_EQ(GetCgmShadow(Rgb(0, 0, 0), rec_, 0), -256);
  EXPECT_EQ(GetCgmShadow(kNoColorSpec, rec_, 1), -256);
  DocTables t;
  ShadowEntry s{};
  ASSERT_TRUE(GetDocTables(GetDocumentRecord(rec_->window), &t));
  ASSERT_GE(GetShadowEntry(&t, b, &s), 0);
  EXPECT_EQ(std::u16string(s.name), u"1.00-2");
}

}  // namespace
