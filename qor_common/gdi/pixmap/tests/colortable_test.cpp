/*
 * Checks colour tables from single packed entries up to whole tables, then pixel words and the
 * tables that turn Lab rows into pixels. Colours are built with Q, passed through the table calls
 * and compared by ExpectRGB or byte by byte with values worked out in advance. The tests carry no
 * table over from one to the next. Calls that create a table take the address of a variable that
 * must start null or hold a valid table, because an old one is freed first.
 */
#include "qor_common/gdi/pixmap/colortable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Arguments run red, green, blue, but the initialiser runs blue, green, red, alpha, the order in
// which the members are laid out.
ColorQuad Q(int r, int g, int b, int a = 0) {
  return ColorQuad{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r),
                   static_cast<uint8_t>(a)};
}
// Alpha is left out here, so tests that care about it check it on their own.
void ExpectRGB(ColorQuad q, int r, int g, int b) {
  EXPECT_EQ(q.red, r);
  EXPECT_EQ(q.green, g);
  EXPECT_EQ(q.blue, b);
}

// Every layout: pack then unpack gives the colour back (alpha where the
// layout has it), and the bytes land where the layout says.
TEST(ColorTable, LayoutsRoundTrip) {
  struct Case {
    int layout;
    int size;
    bool alpha;
    uint8_t bytes[8];  // expected memory of colour (r 0x12, g 0x34, b 0x56, a 0x78), index 5
  } cases[] = {
      {kCTLayoutRGB16, 6, false, {0x12, 0x12, 0x34, 0x34, 0x56, 0x56}},
      {kCTLayoutBGR, 3, false, {0x56, 0x34, 0x12}},
      {kCTLayoutRGBA, 4, true, {0x12, 0x34, 0x56, 0x78}},
      {kCTLayoutBGRA, 4, true, {0x56, 0x34, 0x12, 0x78}},
      {kCTLayoutRGB, 3, false, {0x12, 0x34, 0x56}},
      {kCTLayoutIndexedRGB16, 8, false, {5, 0, 0x12, 0x12, 0x34, 0x34, 0x56, 0x56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(CT_EntrySize(c.layout), c.size);
    uint8_t e[8] = {};
    // Index 5 shows up only in the indexed layout, as its first two bytes; the others store colour
    // alone.
    CT_PackEntry(e, Q(0x12, 0x34, 0x56, 0x78), c.layout, 5);
    EXPECT_EQ(std::memcmp(e, c.bytes, c.size), 0);  // u16 values: little-endian host
    ColorQuad back;
    CT_UnpackEntry(e, c.layout, &back);
    ExpectRGB(back, 0x12, 0x34, 0x56);
    // Layouts without alpha must unpack it as 0, not leave it unset.
    EXPECT_EQ(back.alpha, c.alpha ? 0x78 : 0);
  }
  // 9 is not a layout: its entry size is 0, and unpacking with it gives black instead of keeping
  // the old colour 1, 2, 3.
  EXPECT_EQ(CT_EntrySize(9), 0);
  ColorQuad q = Q(1, 2, 3, 4);
  uint8_t e[8] = {9, 9, 9, 9};
  CT_UnpackEntry(e, 9, &q);
  ExpectRGB(q, 0, 0, 0);

  // 16-bit components: 0xFF is stored as 0xFFFF, 0x1234 reads as 0x12.
  uint16_t w[3];
  CT_PackEntry(w, Q(0xFF, 0, 0x80), kCTLayoutRGB16, 0);
  EXPECT_EQ(w[0], 0xFFFF);
  // Packing repeats the byte in both halves, so 0x80 becomes 0x8080; unpacking keeps just the high
  // byte.
  EXPECT_EQ(w[2], 0x8080);
  w[0] = 0x1234;
  CT_UnpackEntry(w, kCTLayoutRGB16, &q);
  EXPECT_EQ(q.red, 0x12);
}

TEST(ColorTable, MakeDisposeAndEntryAccess) {
  // Other handles may already exist, so the counts below are compared with this starting value.
  int before = SL_CountHandlesInUse();
  ColorTable t = nullptr;
  ASSERT_EQ(CT_NewColorTable(4, &t, kCTLayoutIndexedRGB16), 0);
  ASSERT_EQ(CT_NewColorTable(3, &t, kCTLayoutRGB), 0);  // frees the first
  EXPECT_EQ(SL_CountHandlesInUse(), before + 1);
  EXPECT_EQ(CT_GetCount(t), 3);
  EXPECT_EQ(CT_GetLayout(t), kCTLayoutRGB);
  EXPECT_EQ(CT_GetEntrySize(t), 3);

  EXPECT_EQ(CT_SetEntryColor(t, 2, Q(10, 20, 30)), 0);
  ColorQuad q;
  EXPECT_EQ(CT_GetEntryColor(t, 2, &q), 0);
  ExpectRGB(q, 10, 20, 30);
  // Indices outside the table are refused rather than read past the end.
  EXPECT_EQ(CT_GetEntryColor(t, 3, &q), kErrBadHandle);
  EXPECT_EQ(CT_SetEntryColor(t, -1, q), kErrBadHandle);
  EXPECT_EQ(CT_GetEntryColor(nullptr, 0, &q), kErrBadHandle);
  EXPECT_EQ(CT_NewColorTable(1, nullptr, 4), kErrBadHandle);
  // A refused count still gives up the old table: t ends up null, and the last handle count of
  // this test can match only if that table was freed.
  EXPECT_EQ(CT_NewColorTable(70000, &t, 4), kErrBadArg);
  EXPECT_EQ(t, nullptr);

  ColorTable six = nullptr, copy = nullptr;
  ASSERT_EQ(CT_NewColorTable(3, &six, kCTLayoutIndexedRGB16), 0);
  CT_SetEntryColor(six, 1, Q(1, 2, 3));
  // Entries of this layout take 8 bytes, so byte 8 is the low byte of the index stored in entry 1.
  EXPECT_EQ(CT_GetEntries(six)[8], 1);  // layout 6 keeps the index
  ASSERT_EQ(CT_ConvertColorTable(&copy, six, kCTLayoutBGRA), 0);
  EXPECT_EQ(CT_GetCount(copy), 3);
  CT_GetEntryColor(copy, 1, &q);
  ExpectRGB(q, 1, 2, 3);
  ColorTable dup = nullptr;
  ASSERT_EQ(CT_DuplicateColorTable(six, &dup), 0);
  // A duplicate is compared as raw bytes, header and indices included, while the conversion above
  // is compared by colour only.
  EXPECT_EQ(SL_GetHandleSize(dup), SL_GetHandleSize(six));
  EXPECT_EQ(std::memcmp(SL_HandleData(dup), SL_HandleData(six), SL_GetHandleSize(six)), 0);
  EXPECT_EQ(CT_DuplicateColorTable(nullptr, &dup), 0);
  EXPECT_NE(dup, nullptr);  // a null source leaves *out alone
  CT_DisposeColorTable(&six);
  CT_DisposeColorTable(&copy);
  CT_DisposeColorTable(&dup);
  EXPECT_EQ(SL_CountHandlesInUse(), before);
}

TEST(ColorTable, Searches) {
  // The array is searched as BGRA with a step of 4 bytes, which matches how ColorQuad lies in
  // memory. The last argument is the number of entries looked at.
  ColorQuad entries[4] = {Q(10, 0, 0), Q(0, 0, 0), Q(30, 0, 0), Q(20, 0, 0)};
  // 20 is 10 away from both 10 and 30: the lower index wins.
  EXPECT_EQ(CT_FindNearestEntry(Q(20, 0, 0), entries, kCTLayoutBGRA, 4, 3), 0);
  EXPECT_EQ(CT_FindNearestEntry(Q(20, 0, 0), entries, kCTLayoutBGRA, 4, 4), 3);
  // With no entries the nearest search still answers 0, so callers cannot tell an empty table from
  // a match at index 0.
  EXPECT_EQ(CT_FindNearestEntry(Q(1, 1, 1), entries, kCTLayoutBGRA, 4, 0), 0);
  // Weights 3, 4, 2: a green miss costs more than a blue one.
  ColorQuad wg[2] = {Q(0, 10, 0), Q(0, 0, 13)};
  // By plain distance the green miss of 10 would beat the blue miss of 13; the weights turn that
  // round.
  EXPECT_EQ(CT_FindNearestEntry(Q(0, 0, 0), wg, kCTLayoutBGRA, 4, 2), 1);
  EXPECT_EQ(CT_FindExactEntry(Q(30, 0, 0, 99), entries, kCTLayoutBGRA, 4, 4), 2);  // alpha ignored
  EXPECT_EQ(CT_FindExactEntry(Q(31, 0, 0), entries, kCTLayoutBGRA, 4, 4), -1);
  // A null table gives -1 for the exact search but 0 for the nearest one.
  EXPECT_EQ(CT_FindColor(nullptr, Q(0, 0, 0)), -1);
  EXPECT_EQ(CT_NearestColor(nullptr, Q(0, 0, 0)), 0);
}

TEST(ColorTable, DefaultSetAndGrayRamps) {
  ColorTable t = nullptr;
  ASSERT_EQ(CT_NewDefaultColorTable(&t), 0);
  ASSERT_EQ(CT_GetCount(t), 256);
  // The samples up to 214 fit a 6 by 6 by 6 cube in steps of 0x33 from white, with blue changing
  // fastest: 214 = 5 * 36 + 5 * 6 + 4. Ten-step ramps of red, green, blue and grey follow, and
  // black comes last.
  struct { int index, r, g, b; } expect[] = {
      {0, 0xFF, 0xFF, 0xFF}, {1, 0xFF, 0xFF, 0xCC}, {6, 0xFF, 0xCC, 0xFF}, {36, 0xCC, 0xFF, 0xFF},
      {214, 0x00, 0x00, 0x33}, {215, 0xEE, 0, 0}, {224, 0x11, 0, 0}, {225, 0, 0xEE, 0},
      {235, 0, 0, 0xEE}, {245, 0xEE, 0xEE, 0xEE}, {254, 0x11, 0x11, 0x11}, {255, 0, 0, 0}};
  for (auto& e : expect) {
    ColorQuad q;
    CT_GetEntryColor(t, e.index, &q);
    SCOPED_TRACE(e.index);
    ExpectRGB(q, e.r, e.g, e.b);
  }
  EXPECT_EQ(CT_FindColor(t, Q(0, 0, 0)), 255);  // black only at the end
  EXPECT_EQ(CT_NearestColor(t, Q(255, 255, 255)), 0);
  CT_DisposeColorTable(&t);

  // The greys fit a whole-number step of 255 / (n - 1). For 3 entries the step is 127, so the ramp
  // starts at 254 instead of 255.
  struct { int n, index, grey; } ramps[] = {{2, 0, 255}, {2, 1, 0},   {256, 0, 255}, {256, 10, 245},
                                           {256, 255, 0}, {3, 0, 254}, {3, 1, 127}};
  for (auto& r : ramps) {
    ASSERT_EQ(CT_NewGrayRamp(r.n, &t), 0);
    ColorQuad q;
    CT_GetEntryColor(t, r.index, &q);
    ExpectRGB(q, r.grey, r.grey, r.grey);
  }
  // An empty ramp is allowed, but a ramp of one entry is refused.
  EXPECT_EQ(CT_NewGrayRamp(0, &t), 0);
  EXPECT_EQ(CT_GetCount(t), 0);
  EXPECT_EQ(CT_NewGrayRamp(1, &t), kErrBadArg);
  CT_DisposeColorTable(&t);
}

TEST(ColorTable, PortAndPixelWords) {
  // Port components are wider than a byte; 0x1AB keeps only its low byte 0xAB, and the alpha of 9
  // is cleared to 0.
  PortRGB p{0x1AB, 0x22, 0x33};
  ColorQuad q = Q(9, 9, 9, 9);
  CT_PortRGBToQuad(&q, &p);
  ExpectRGB(q, 0xAB, 0x22, 0x33);
  EXPECT_EQ(q.alpha, 0);
  uint16_t rgb[3] = {0x1234, 0x5678, 0x9ABC};
  uint32_t w = CT_RGB16ToPixel(rgb);
  uint8_t b[4];
  // Looking at the bytes in memory checks the order a 32-bit pixel is stored in: a 0 byte, then
  // the high bytes of red, green and blue.
  std::memcpy(b, &w, 4);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 0x12);
  EXPECT_EQ(b[2], 0x56);
  EXPECT_EQ(b[3], 0x9A);
  EXPECT_EQ(CT_RGB16ToPixel(nullptr), 0u);
}

uint8_t LabT(Ptr t, int k) { return static_cast<uint8_t*>(t)[k]; }
// Offset is in bytes and k counts 16-bit values; memcpy avoids any need for alignment.
int16_t Lab16(Ptr t, int offset, int k) {
  int16_t v;
  std::memcpy(&v, static_cast<uint8_t*>(t) + offset + 2 * k, 2);
  return v;
}

// The offsets used here divide the block into 256 bytes, two tables of 256 16-bit values at 256
// and 768, 256 bytes at 1280, and nine 16-bit tables of 512 bytes each from 1536.
TEST(ColorTable, LabTables) {
  Ptr signedT = nullptr, offsetT = nullptr;
  ASSERT_EQ(CT_NewLabTables(&signedT, kCTLabModeSigned), 0);
  ASSERT_EQ(CT_NewLabTables(&offsetT, kCTLabModeOffset), 0);
  EXPECT_EQ(OSM_GetPtrSize(signedT), kCTLabTablesBytes);
  EXPECT_EQ(LabT(signedT, 255), 254);
  EXPECT_EQ(LabT(signedT, 0), 35);
  EXPECT_EQ(LabT(offsetT, 241), 255);  // 220 + 35
  // The offset form's lightest codes stay at the top instead of wrapping.
  EXPECT_EQ(LabT(offsetT, 242), 255);
  EXPECT_EQ(LabT(offsetT, 255), 255);
  // In the signed form index 0xFF means -1 and 0x80 means -128; in the offset form index 0 means
  // -128.
  EXPECT_EQ(Lab16(signedT, 256, 0xFF), 0);      // -1 * 255 / 500 truncates to 0
  EXPECT_EQ(Lab16(signedT, 256, 0x80), -65);    // -128 * 255 / 500
  EXPECT_EQ(Lab16(offsetT, 768, 0), -163);      // -128 * 255 / 200
  EXPECT_EQ(static_cast<uint8_t*>(signedT)[1280 + 255], 253);  // 255^3 / 65536
  EXPECT_EQ(Lab16(signedT, 1536, 255), 487);    // 255 * 1.91037
  EXPECT_EQ(Lab16(signedT, 1536 + 512, 255), -136);

  // L 255, a 0, b 0 in the signed form: fy 254, all three through cube[254].
  uint8_t lab[6] = {255, 0, 0, 0, 0, 0};
  uint8_t px[8];
  // The filler shows whether the conversion touches byte 0 of a pixel.
  std::memset(px, 0xEE, sizeof px);
  CT_ConvertLabRows(signedT, lab, px, 6, 8, 2, 1);
  int y = static_cast<uint8_t*>(signedT)[1280 + 254];
  // Reads matrix table j at the shared value y. Each output channel adds three of these products,
  // and the sum has to be clamped because it can leave the 0 to 255 range.
  auto m = [&](int j) { return Lab16(signedT, 1536 + 512 * j, y); };
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  EXPECT_EQ(px[0], 0xEE);  // byte 0 untouched
  EXPECT_EQ(px[1], clamp(m(0) + m(1) + m(2)));
  EXPECT_EQ(px[2], clamp(m(3) + m(4) + m(5)));
  EXPECT_EQ(px[3], clamp(m(6) + m(7) + m(8)));
  EXPECT_GT(px[1], 240);  // near white
  // Black: L 0 gives a dark pixel.
  EXPECT_LT(px[5] + px[6] + px[7], 30);

  Ptr bad = nullptr;
  EXPECT_EQ(CT_NewLabTables(&bad, 2), kErrBadArg);
  OSM_DisposePtr(signedT);
  OSM_DisposePtr(offsetT);
}

}  // namespace
