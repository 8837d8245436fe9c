// Colours: conversions and their round trips, tint chains, generated names,
// merges that keep every object's colour, and the used-colour survey.
#include <array>
#include <cmath>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/tabledump.h"
#include "engine/document/tables/tests/tabletest.h"
#include "qor_common/strings/ostext.h"

namespace {

using Colors = TablesTest;

// What values holds depends on kind: for kDocColorProcess the four inks, for kDocColorTint the key
// of the base colour in values[0], which tint then scales.
DocColorEntry Entry(int32_t key, const std::u16string& name, int32_t kind, std::array<float, 4> v, float tint = 1) {
  DocColorEntry e{};
  e.key = key;
  SetName(e.name, name);
  e.kind = kind;
  for (int i = 0; i < 4; ++i) e.values[i] = v[i];
  e.tint = tint;
  return e;
}

TEST_F(Colors, ConversionTables) {
  // Black is added to each ink and the sum held at 1: with 0.5 cyan and 0.6 black, red is 0, where
  // a product would give 51, and green is 255 x 0.4 = 102. Halves round up, as in 255 x 0.3 = 76.5
  // giving 77.
  struct Cmyk {
    std::array<float, 4> in;
    std::array<uint16_t, 3> out;
  } cmyk[] = {
      {{0.5f, 0, 0, 0.6f}, {0, 102, 102}}, {{0, 0, 0, 0}, {255, 255, 255}}, {{0, 0, 0, 1}, {0, 0, 0}},
      {{0, 0.45f, 0.6f, 0}, {255, 140, 102}}, {{0.3f, 0, 0, 0.7f}, {0, 77, 77}},
  };
  for (const Cmyk& c : cmyk) {
    uint16_t rgb[3];
    CMYKToRGB255(c.in.data(), rgb);
    EXPECT_EQ((std::array<uint16_t, 3>{rgb[0], rgb[1], rgb[2]}), c.out);
  }
  const float rgb[3] = {1.0f, 0.5f, 0.0f};
  uint16_t out[3];
  RGBToRGB255(rgb, out);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 128);
  EXPECT_EQ(out[2], 0);

  // Every 0..255 value survives both round trips.
  for (uint16_t v = 0; v < 256; ++v) {
    // The three channels differ for nearly every v, 200 giving 200, 55, 100, so a swapped channel
    // would show.
    const uint16_t in[3] = {v, static_cast<uint16_t>(255 - v), static_cast<uint16_t>(v / 2)};
    float f[3], c[4];
    uint16_t back[3], back2[3];
    RGB255ToRGB(in, f);
    RGBToRGB255(f, back);
    RGB255ToCMYK(in, c);
    EXPECT_EQ(c[3], 0.0f);
    CMYKToRGB255(c, back2);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(back[i], in[i]);
      ASSERT_EQ(back2[i], in[i]);
    }
  }
  // Narrowing keeps the high byte, 0x1234 giving 0x12; widening repeats the byte, so 0xFF00 goes
  // to 0xFF and comes back as 0xFFFF.
  uint16_t wide[3] = {0x1234, 0xFF00, 0x00FF};
  RGB16To8(wide);
  EXPECT_EQ(wide[0], 0x12);
  RGB8To16(wide);
  EXPECT_EQ(wide[1], 0xFFFF);
  EXPECT_EQ(BlackTintColorSpec(40).tint, 0.4f);
  EXPECT_EQ(BlackTintColorSpec(0xFF00).reference, kColorRefNone);
}

TEST_F(Colors, TintChainsResolveAndCyclesEnd) {
  Tables t;
  DocColorEntry seven = Entry(16, u"Half of half", kDocColorTint, {6, 0, 0, 0}, 0.5f);
  ASSERT_TRUE(AddDocColor(&t, &seven));
  // Key 6 is 75% Gray; replace its tint to make the chain 0.5 x 0.5 of Black.
  static_cast<DocColorEntry*>(SL_HandleData(t->colors))[5].tint = 0.5f;
  DocColorEntry base;
  float tint = 0;
  ASSERT_TRUE(ResolveDocColor(&t, 16, &base, &tint));
  EXPECT_EQ(base.key, kColorKeyBlack);
  EXPECT_FLOAT_EQ(tint, 0.25f);
  float cmyk[4];
  // Tints multiply along the chain: 1 here x 0.5 for key 16 x 0.5 for key 6 leaves a quarter of
  // Black's full ink.
  const ColorSpec spec{{0, 0, 0, 0}, 16, 1};
  ColorSpecToCMYK(&t, &spec, cmyk);
  EXPECT_FLOAT_EQ(cmyk[3], 0.25f);
  // The model is that of the chain's last entry, Black, and not kDocColorTint; kColorRefRGB, which
  // names no table entry, comes back as itself.
  EXPECT_EQ(GetColorModel(16, &t), kDocColorProcess);
  EXPECT_EQ(GetColorModel(kColorRefRGB, &t), kColorRefRGB);

  // A cycle from a damaged file resolves to the first entry.
  DocColorEntry a = Entry(17, u"a", kDocColorTint, {18, 0, 0, 0}, 0.5f);
  DocColorEntry b = Entry(18, u"b", kDocColorTint, {17, 0, 0, 0}, 0.5f);
  ASSERT_TRUE(AddDocColor(&t, &a) && AddDocColor(&t, &b));
  ASSERT_TRUE(ResolveDocColor(&t, 17, &base, &tint));
  EXPECT_EQ(base.key, kColorKeyWhite);
  // An absent key is the first entry, White.
  uint16_t rgb[3];
  const ColorSpec absent{{0, 0, 0, 0}, 999, 1};
  ColorSpecToRGB255(&t, &absent, rgb);
  EXPECT_EQ(rgb[0], 255);
}

TEST_F(Colors, NamesFollowTheDecimalSeparator) {
  const float cmyk[4] = {0, 0.45f, 0.6f, 0};
  const float fine[4] = {0.125f, 0, 1, 0.3333f};
  const float rgb[3] = {1, 0.5f, 0};
  char16_t name[32];
  FormatCMYKColorName(name, cmyk, 0.5f);
  EXPECT_EQ(std::u16string(name), u"0-45-60-0  50%");
  FormatCMYKColorName(name, cmyk, 1.0f);
  EXPECT_EQ(std::u16string(name), u"0-45-60-0");
  // Channels are written as 0 to 255 values, 0.5 as 128, and the tint follows after two spaces,
  // 0.255 as 25.5%.
  FormatRGBColorName(name, rgb, 0.255f);
  EXPECT_EQ(std::u16string(name), u"255-128-0  25.5%");
  const char16_t separator = STR_GetDecimal();
  // The separator is shared state; it is put back right after the one call that needs the comma,
  // so later names keep theirs.
  STR_SetDecimal(u',');
  FormatCMYKColorName(name, fine, 1.0f);
  STR_SetDecimal(separator);
  EXPECT_EQ(std::u16string(name), u"12,5-0-100-33,3");
  FormatTintColorName(name, 25, u"Gray");
  EXPECT_EQ(std::u16string(name), u"25% Gray");

  // With a table reference only the tint is compared besides the reference: a and b have different
  // values but tints 0.00005 apart and are equal, c is 0.1 away and is not.
  const ColorSpec a{{1, 0, 0, 0}, 5, 0.5f}, b{{0, 1, 0, 0}, 5, 0.50005f}, c{{0, 1, 0, 0}, 5, 0.6f};
  EXPECT_TRUE(EqualColorSpecs(&a, &b));
  EXPECT_FALSE(EqualColorSpecs(&a, &c));
  // For a direct RGB colour the values do count, and 0.0002 is enough of a difference.
  const ColorSpec d{{1, 0, 0, 0}, kColorRefRGB, 1}, e{{1, 0.0002f, 0, 0}, kColorRefRGB, 1};
  EXPECT_FALSE(EqualColorSpecs(&d, &e));
}

// A source whose tint comes before its base, and whose base clashes by
// name with another destination colour: after the merge every object still
// resolves to the same colours.
TEST_F(Colors, MergeKeepsEveryObjectsColours) {
  Handle srcDoc = NewDocumentRecord(), dstDoc = NewDocumentRecord();
  DocumentRecord* src = DOC_Record(srcDoc);
  DocumentRecord* dst = DOC_Record(dstDoc);
  DocColorEntry brand = Entry(16, u"Brand", kDocColorTint, {17, 0, 0, 0}, 0.5f);
  DocColorEntry red = Entry(17, u"Red", kDocColorProcess, {0, 1, 1, 0});
  ASSERT_TRUE(AddDocColor(&src->tables, &brand) && AddDocColor(&src->tables, &red));
  // Keys 16 and 17 are both taken in the destination by unrelated colours, so a reference left
  // unchanged would silently turn Brand into yellow.
  DocColorEntry yellow = Entry(16, u"Red", kDocColorProcess, {0, 0, 1, 0});
  DocColorEntry other = Entry(17, u"Other", kDocColorProcess, {1, 0, 0, 0});
  ASSERT_TRUE(AddDocColor(&dst->tables, &yellow) && AddDocColor(&dst->tables, &other));
  PenEntry pen = Pen(5, u"Brand pen", 0.4f, 1, kNoKey, ColorSpec{{0, 0, 0, 0}, 16, 1});
  ASSERT_TRUE(AddPenEntry(&src->tables, &pen));

  GrObjectHandle a = Polyline({5, 1}), b = Polyline({1});
  const ColorSpec brandSpec{{0, 0, 0, 0}, 16, 1}, halfRed{{0, 0, 0, 0}, 17, 0.5f};
  SetFillSpecSolid(OBJ_FillForWrite(a), &brandSpec);
  SetFillSpecSolid(OBJ_FillForWrite(b), &halfRed);
  AppendObjects(&src->objects.drawing, a, nullptr, false);
  AppendObjects(&src->objects.drawing, b, nullptr, false);
  const std::string before = DOC_DumpResolvedColors(src);
  // Both fills are half of red, inks 0, 0.5, 0.5, 0, hence 255, 128, 128. The check makes sure
  // that the dump compared later contains real fill colours.
  ASSERT_NE(before.find("fill=255,128,128"), std::string::npos) << before;

  ASSERT_EQ(MergeDocColors(&src->tables, &dst->tables, src->objects.drawing), 0);
  ASSERT_EQ(MergeShadows(&src->tables, &dst->tables, src->objects.drawing), 0);
  ASSERT_EQ(MergeLineStyles(&src->tables, &dst->tables, src->objects.drawing), 0);
  ASSERT_EQ(MergePens(&src->tables, &dst->tables, src->objects.drawing), 0);
  // The objects change documents so that the second dump resolves them through the merged tables;
  // the swap leaves each list with a single owner for the disposal below.
  std::swap(src->objects.drawing, dst->objects.drawing);
  EXPECT_EQ(DOC_DumpResolvedColors(dst), before);
  // With 16 and 17 in use, Red takes 18 and Brand 19, although Brand comes first in the source: a
  // tint can name its base's new key only once the base has one.
  EXPECT_EQ(OBJ_Fill(a)->color.reference, 19);
  EXPECT_EQ(OBJ_Fill(b)->color.reference, 18);
  DocColorEntry merged;
  ASSERT_TRUE(LookupDocColor(&dst->tables, 19, &merged));
  EXPECT_EQ(merged.values[0], 18.0f);
  EXPECT_EQ(std::u16string(merged.name), u"Brand");
  DisposeDocumentRecord(srcDoc);
  DisposeDocumentRecord(dstDoc);
}

TEST_F(Colors, SurveyClassesAndTints) {
  Tables t;
  Objects objects;
  objects.Add(Polyline({1, 2}));
  const FloatPoint3D at{0, 0, 0};
  const FloatBounds box{0, 0, 10, 10};
  objects.Add(NewRasterObject(&at, &box, 2, 2, 8, 72, 72));
  UsedColors used;
  ASSERT_EQ(CollectUsedColorsOf(&used, &t, objects.first), 0);
  EXPECT_EQ(used.rasters[1], 1);
  EXPECT_EQ(used.colorUses, 0);
  EXPECT_EQ(UsedColorMode(&used), 2);
  // The survey holds Handles, so it is released before used is filled again.
  DisposeUsedColors(&used);

  // A pen at a 50% tint of a spot colour lists the spot colour once, with
  // the tint recorded as used.
  DocColorEntry spot = Entry(16, u"Spot", kDocColorSpot, {0, 1, 0, 0});
  DocColorEntry half = Entry(17, u"Spot 50", kDocColorTint, {16, 0, 0, 0}, 0.5f);
  ASSERT_TRUE(AddDocColor(&t, &spot) && AddDocColor(&t, &half));
  PenEntry pen = Pen(5, u"spot pen", 1, 1, kNoKey, ColorSpec{{0, 0, 0, 0}, 17, 1});
  ASSERT_TRUE(AddPenEntry(&t, &pen));
  objects.Add(Polyline({5}));
  ASSERT_EQ(CollectUsedColorsOf(&used, &t, objects.first), 0);
  ASSERT_EQ(used.spot.count, 1);
  const auto* e = static_cast<const UsedColorEntry*>(SL_HandleData(used.spot.entries));
  // The pen's colour 17 is followed to its base, so the entry is listed under 16 and the 0.5
  // appears among its tints.
  EXPECT_EQ(e->key, 16);
  ASSERT_EQ(e->tintCount, 1);
  const auto* tint = static_cast<const UsedColorTint*>(SL_HandleData(e->tints));
  EXPECT_FLOAT_EQ(tint->tint, 0.5f);
  EXPECT_EQ(tint->used, 1);
  EXPECT_EQ(e->colorClass, 3);
  EXPECT_EQ(UsedColorMode(&used), 3);
  DisposeUsedColors(&used);
}

}  // namespace
