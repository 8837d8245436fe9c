// Tests of the device-context layer: pixel rules, pens, patterns, mix modes,
// blits with the monochrome rules, regions, paths and sink contexts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/pgdidc.h"

namespace {

// Checks the device-context layer by drawing on small surfaces and reading pixels back, or by
// logging what a sink context passes to its callbacks. Most tests draw on a Canvas, a white
// surface paired with a context, and compare its text picture or single pixels with hand-written
// rows or with a rule worked out separately in the test. A pen, brush or bitmap selected into a
// context has to be swapped out before it is deleted, which is why tests that select one end by
// putting a stock or earlier object back. Random tests use fixed seeds, so a reported trial can be
// run again.
constexpr PG_Color kWhite = PG_RGB(255, 255, 255);
constexpr PG_Color kBlack = PG_RGB(0, 0, 0);
constexpr PG_Color kRed = PG_RGB(255, 0, 0);

// A 32-bit surface filled white with a device context on it.
struct Canvas {
  PG_Surface* s;
  PG_DC* dc;
  // The white fill writes pixels straight to the surface, not through the context, so the starting
  // state does not depend on the fill code under test. The surface gets no colour table and is not
  // mono, whatever bpp is.
  explicit Canvas(int w = 40, int h = 30, int bpp = 32) {
    s = PG_NewSurface(w, h, bpp, nullptr, 0, false);
    dc = PG_CreateSurfaceDC(s);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) PG_SetPixel(s, x, y, kWhite);
  }
  ~Canvas() {
    // Stock objects go back in first so that the context holds nothing a test created, and the
    // context is deleted before the surface it draws on.
    PG_SelectObject(dc, PG_GetStockObject(PG_STOCK_BLACK_PEN));
    PG_SelectObject(dc, PG_GetStockObject(PG_STOCK_WHITE_BRUSH));
    PG_DeleteDC(dc);
    PG_DisposeSurface(s);
  }
  // Rows of the surface as text: '#' for non-white pixels.
  std::string Picture(int x0, int y0, int x1, int y1) const {
    // x1 and y1 are left out, and every row ends in a newline. Red, black and other colours all
    // print as '#', so tests that care about the colour read pixels as well.
    std::string out;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) out += PG_GetPixel(s, x, y) == kWhite ? '.' : '#';
      out += '\n';
    }
    return out;
  }
  // Scans the whole surface, so comparing the count with the expected number also catches stray
  // pixels that a check of chosen points would miss.
  int Count(PG_Color c) const {
    int n = 0;
    for (int y = 0; y < s->height; ++y)
      for (int x = 0; x < s->width; ++x) n += PG_GetPixel(s, x, y) == c;
    return n;
  }
};

TEST(GdiSurface, PixelsRoundTripAtEveryDepth) {
  for (int bpp : {1, 8, 16, 24, 32}) {
    // Only the 1-bit surface is created as mono. Nine pixels make an awkward row: 9 bits need a
    // second byte, and at 24 bits 27 bytes must be padded to 28 to meet the multiple of 4 checked
    // below.
    PG_Surface* s = PG_NewSurface(9, 3, bpp, nullptr, 0, bpp == 1);
    ASSERT_NE(s, nullptr) << bpp;
    EXPECT_EQ(s->rowBytes % 4, 0);
    // Column 8 is the last one and at 1 bit per pixel falls in the second byte, while column 7
    // ends the first. Writing opposite colours on both sides shows whether one write spoils its
    // neighbour.
    PG_SetPixel(s, 8, 2, kWhite);
    PG_SetPixel(s, 7, 2, kBlack);
    EXPECT_EQ(PG_GetPixel(s, 8, 2), kWhite) << bpp;
    EXPECT_EQ(PG_GetPixel(s, 7, 2), kBlack) << bpp;
    EXPECT_EQ(PG_GetPixel(s, 9, 2), 0u) << "outside reads 0";
    PG_DisposeSurface(s);
  }
  // Creation reports failure with null: for an empty width, for a depth of 4, and for a size whose
  // pixels would need 40,000,000,000 bytes, more than 32-bit arithmetic can hold.
  EXPECT_EQ(PG_NewSurface(0, 5, 32, nullptr, 0, false), nullptr);
  EXPECT_EQ(PG_NewSurface(5, 5, 4, nullptr, 0, false), nullptr);
  EXPECT_EQ(PG_NewSurface(100000, 100000, 32, nullptr, 0, false), nullptr);
}

TEST(GdiPixelRules, RectanglesAreHalfOpenAndLinesLeaveOutTheirEnd) {
  Canvas c;
  PG_Brush* red = PG_CreateSolidBrush(kRed);
  // Covers rows 2..4 and columns 3..6, three by four pixels. The picture starts at (2, 1), so they
  // appear from its second row and second column.
  Rect r{2, 3, 5, 7};  // top, left, bottom, right
  PG_FillRect(c.dc, &r, red);
  EXPECT_EQ(c.Picture(2, 1, 9, 6),
            ".......\n"
            ".####..\n"
            ".####..\n"
            ".####..\n"
            ".......\n");
  // The brush was passed to the fill and never selected, so it can be deleted without a swap
  // first.
  PG_DeleteObject(PG_Obj(red));

  Canvas l;
  PG_MoveTo(l.dc, 1, 1, nullptr);
  PG_LineTo(l.dc, 5, 1);   // pixels 1..4
  PG_LineTo(l.dc, 5, 1);   // same point: nothing, not even a dot
  PG_MoveTo(l.dc, 1, 3, nullptr);
  PG_LineTo(l.dc, 4, 6);   // diagonal, end (4, 6) left out
  EXPECT_EQ(l.Picture(0, 0, 7, 7),
            ".......\n"
            ".####..\n"
            ".......\n"
            ".#.....\n"
            "..#....\n"
            "...#...\n"
            ".......\n");
  // The current position moves to the end point although that pixel is not painted, so a following
  // line starts there and paints it.
  EXPECT_EQ(PG_GetCurrentPosition(l.dc).x, 4);
}

// Every direction and slope of one-pixel lines, against the rule computed
// on its own here: along the major axis, the minor coordinate nearest the
// exact line (halves toward larger values), the end pixel left out. Slopes
// of n / 2n put the exact line on pixel borders every other step, where a
// wrong rounding or a carry out by one shows.
TEST(GdiPixelRules, OnePixelLinesFollowTheRoundingRuleInEveryOctant) {
  // Built-in division rounds toward zero, so one is taken off when there is a remainder and the
  // signs differ: -1 / 2 gives 0, and this gives -1. Without it, lines going up or left would be
  // rounded the other way.
  auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
  // Starting at 32 with steps of up to 13 keeps the lines within 19..45, so the edge of the
  // 64-pixel surface never cuts one.
  const int ax = 32, ay = 32;
  Canvas c(64, 64);
  for (int dy = -13; dy <= 13; ++dy)
    for (int dx = -13; dx <= 13; ++dx) {
      if (!dx && !dy) continue;
      // The canvas is painted white again for each line, since the count below must see this line
      // alone.
      PG_Brush* white = PG_CreateSolidBrush(kWhite);
      Rect all{0, 0, 64, 64};
      PG_FillRect(c.dc, &all, white);
      PG_DeleteObject(PG_Obj(white));
      PG_MoveTo(c.dc, ax, ay, nullptr);
      PG_LineTo(c.dc, ax + dx, ay + dy);
      std::vector<std::pair<int, int>> expected;
      const int adx = std::abs(dx), ady = std::abs(dy);
      if (adx >= ady) {
        // Adds a half and rounds down, in whole numbers: floor(i * dy / adx + 1/2). For dx = 4, dy
        // = 2, i = 1 it is floor(8 / 8) = 1, so 0.5 goes up to 1; for dy = -2 it is floor(0 / 8) =
        // 0, so -0.5 goes up to 0.
        for (int i = 0; i < adx; ++i)
          expected.push_back({ax + (dx > 0 ? i : -i), ay + int(floorDiv(2 * i * dy + adx, 2 * adx))});
      } else {
        // The same rule with the axes exchanged. The divisor is the longer extent, which is at
        // least 1 because the zero-length case was skipped.
        for (int i = 0; i < ady; ++i)
          expected.push_back({ax + int(floorDiv(2 * i * dx + ady, 2 * ady)), ay + (dy > 0 ? i : -i)});
      }
      for (auto [x, y] : expected)
        EXPECT_EQ(PG_GetPixel(c.s, x, y), kBlack) << "to " << dx << "," << dy << " at " << x << "," << y;
      // The expected pixels all differ, as the major coordinate changes at each step, so equal
      // counts mean nothing extra was painted, the end pixel included.
      EXPECT_EQ(c.Count(kBlack), int(expected.size())) << "to " << dx << "," << dy;
    }
}

TEST(GdiPixelRules, WindowOriginShiftsDrawing) {
  Canvas c;
  // Logical (10, 20) now lands on surface pixel (0, 0). The rectangle covers logical row 20 and
  // columns 10..11, which become row 0, columns 0 and 1.
  PG_SetWindowOrg(c.dc, 10, 20, nullptr);
  PG_Brush* b = PG_CreateSolidBrush(kBlack);
  Rect r{20, 10, 21, 12};
  PG_FillRect(c.dc, &r, b);
  EXPECT_EQ(PG_GetPixel(c.s, 0, 0), kBlack);
  EXPECT_EQ(PG_GetPixel(c.s, 1, 0), kBlack);
  EXPECT_EQ(PG_GetPixel(c.s, 2, 0), kWhite);
  PG_DeleteObject(PG_Obj(b));
}

TEST(GdiPens, WidthFourHasRoundCapsAndWidthFiveFlatCaps) {
  {
    Canvas c;
    PG_Pen* pen = PG_CreatePen(PG_PS_SOLID, 4, kBlack);
    PG_SelectObject(c.dc, PG_Obj(pen));
    // Width 4 about y = 10 gives rows 8..11. The caps add half the width at each end, so the
    // middle rows run over columns 8..21 and the outer ones over 9..20.
    PG_MoveTo(c.dc, 10, 10, nullptr);
    PG_LineTo(c.dc, 20, 10);
    // Even width: rows 8..11; round caps reach 2 pixels past both ends in
    // the middle rows but not in the corners.
    EXPECT_EQ(c.Picture(6, 7, 24, 13),
              "..................\n"
              "...############...\n"
              "..##############..\n"
              "..##############..\n"
              "...############...\n"
              "..................\n");
    // Deleting a pen that is still selected is refused, so the stock pen has to take its place
    // first.
    PG_SelectObject(c.dc, PG_GetStockObject(PG_STOCK_BLACK_PEN));
    PG_DeleteObject(PG_Obj(pen));
  }
  {
    Canvas c;
    PG_Pen* pen = PG_ExtCreatePen(PG_PS_GEOMETRIC | PG_PS_ENDCAP_FLAT | PG_PS_JOIN_MITER, 5,
                                  PG_BS_SOLID, kBlack, nullptr);
    PG_SelectObject(c.dc, PG_Obj(pen));
    // Flat caps add nothing past the ends, so each row holds just the ten columns 10..19.
    PG_MoveTo(c.dc, 10, 10, nullptr);
    PG_LineTo(c.dc, 20, 10);
    // Odd width: rows 8..12 centred on 10; flat ends at 10 and 20 (end out).
    EXPECT_EQ(c.Picture(8, 7, 22, 14),
              "..............\n"
              "..##########..\n"
              "..##########..\n"
              "..##########..\n"
              "..##########..\n"
              "..##########..\n"
              "..............\n");
    PG_SelectObject(c.dc, PG_GetStockObject(PG_STOCK_BLACK_PEN));
    PG_DeleteObject(PG_Obj(pen));
  }
}

TEST(GdiPens, PolylineOfOnePixelFramesARectangleExactly) {
  Canvas c;
  // Each segment leaves out its end pixel, but the next one starts there and paints it. The last
  // ends on the first point, which the first segment already painted, so the frame has no gap.
  Point pts[] = {{2, 2}, {9, 2}, {9, 6}, {2, 6}, {2, 2}};
  PG_Polyline(c.dc, pts, 5);
  EXPECT_EQ(c.Picture(1, 1, 11, 8),
            "..........\n"
            ".########.\n"
            ".#......#.\n"
            ".#......#.\n"
            ".#......#.\n"
            ".########.\n"
            "..........\n");
}

TEST(GdiMixModes, XorTwiceRestoresAndNotXorWithBlackInverts) {
  for (int bpp : {8, 16, 24, 32}) {
    Canvas c(20, 20, bpp);
    PG_Brush* b = PG_CreateSolidBrush(PG_RGB(0, 255, 0));
    // In top, left, bottom, right order this is the left ten columns over all 20 rows, so the
    // figure drawn later crosses both green and white.
    Rect r{0, 0, 20, 10};
    PG_FillRect(c.dc, &r, b);
    std::string before = c.Picture(0, 0, 20, 20);
    std::vector<PG_Color> px;
    // Keeps the exact colours, with i % 20 as the column and i / 20 as the row. The text picture
    // cannot tell one non-white colour from another, so it serves only to show that something
    // changed.
    for (int i = 0; i < 400; ++i) px.push_back(PG_GetPixel(c.s, i % 20, i / 20));
    PG_Pen* pen = PG_CreatePen(PG_PS_SOLID, 3, PG_RGB(200, 40, 90));
    PG_SelectObject(c.dc, PG_Obj(pen));
    PG_SetROP2(c.dc, PG_R2_XORPEN);
    Point pts[] = {{1, 1}, {18, 15}, {3, 17}, {1, 1}};
    PG_Polyline(c.dc, pts, 4);
    // Without this check the test would also pass if neither polyline drew anything.
    EXPECT_NE(c.Picture(0, 0, 20, 20), before) << bpp;
    PG_Polyline(c.dc, pts, 4);
    for (int i = 0; i < 400; ++i) ASSERT_EQ(PG_GetPixel(c.s, i % 20, i / 20), px[i]) << bpp;
    PG_SelectObject(c.dc, PG_GetStockObject(PG_STOCK_BLACK_PEN));
    PG_DeleteObject(PG_Obj(pen));
    PG_DeleteObject(PG_Obj(b));
  }
  Canvas c(8, 8, 32);
  // No pen is selected on this canvas, so the result rests on a new context starting with a black
  // pen. Pixel (4, 0) is the end that the line leaves out.
  PG_SetROP2(c.dc, PG_R2_NOTXORPEN);
  PG_MoveTo(c.dc, 0, 0, nullptr);
  PG_LineTo(c.dc, 4, 0);
  EXPECT_EQ(PG_GetPixel(c.s, 0, 0), kBlack);  // not (black xor white)
  EXPECT_EQ(PG_GetPixel(c.s, 4, 0), kWhite);
}

TEST(GdiBrushes, MonoPatternPaintsBlackInTextColourWhiteInBackColour) {
  Canvas c(16, 8);
  // Pattern rows alternate 0xF0 and 0x0F (1 bits white).
  uint8_t rows[16] = {};
  // Each pattern row takes two bytes here, so the bits go into every other byte and the second
  // stays zero. In 0xF0 the high bits are the left pixels: 0..3 are white and 4..7 black.
  for (int y = 0; y < 8; ++y) rows[y * 2] = y % 2 ? 0x0F : 0xF0;
  PG_Bitmap* bm = PG_CreateBitmap(8, 8, 1, 1, rows);
  PG_Brush* br = PG_CreatePatternBrush(bm);
  // The colours are set after the brush was made, so the fill must take them from the context and
  // not from the time of the brush's creation.
  PG_SetTextColor(c.dc, kRed);
  PG_SetBkColor(c.dc, PG_RGB(0, 0, 255));
  Rect r{0, 0, 8, 16};
  PG_FillRect(c.dc, &r, br);
  EXPECT_EQ(PG_GetPixel(c.s, 0, 0), PG_RGB(0, 0, 255));  // white bit
  EXPECT_EQ(PG_GetPixel(c.s, 4, 0), kRed);               // black bit
  EXPECT_EQ(PG_GetPixel(c.s, 8, 0), PG_RGB(0, 0, 255));  // repeats every 8
  EXPECT_EQ(PG_GetPixel(c.s, 0, 1), kRed);
  // The fill covers all 16 by 8 pixels and half of the pattern's bits are black, hence 128 / 2 =
  // 64.
  EXPECT_EQ(c.Count(kRed), 64);
  PG_DeleteObject(PG_Obj(br));
  PG_DeleteObject(PG_Obj(bm));
}

TEST(GdiBlits, MonoToColourAndColourToMonoFollowTheContextColours) {
  // A mono bitmap: a black glyph-like bar on white.
  PG_DC* mdc = PG_CreateMemoryDC(nullptr);
  PG_Bitmap* mono = PG_CreateBitmap(8, 2, 1, 1, nullptr);
  // The memory context draws into the bitmap while it is selected. The object it replaces is kept
  // so that it can be put back before the clean-up.
  PG_Object* old = PG_SelectObject(mdc, PG_Obj(mono));
  PG_Brush* white = PG_CreateSolidBrush(kWhite);
  Rect all{0, 0, 2, 8};
  // The bitmap was created without bits, so it is painted white first and does not depend on its
  // initial content.
  PG_FillRect(mdc, &all, white);
  PG_MoveTo(mdc, 2, 0, nullptr);
  PG_LineTo(mdc, 6, 0);  // black pixels 2..5 of row 0

  // Not-xor blit onto a coloured background inverts exactly the black bits
  // when the destination's back colour is white.
  Canvas c(8, 2);
  PG_Brush* teal = PG_CreateSolidBrush(PG_RGB(0, 128, 128));
  Rect r{0, 0, 2, 8};
  PG_FillRect(c.dc, &r, teal);
  PG_SetTextColor(c.dc, kBlack);
  PG_SetBkColor(c.dc, kWhite);
  // The operation is not (destination xor source). A white source of 255 leaves each channel as it
  // was; a black source of 0 inverts it, so (0, 128, 128) becomes (255, 127, 127).
  PG_BitBlt(c.dc, 0, 0, 8, 2, mdc, 0, 0, PG_DSXN);
  EXPECT_EQ(PG_GetPixel(c.s, 1, 0), PG_RGB(0, 128, 128));
  EXPECT_EQ(PG_GetPixel(c.s, 2, 0), PG_RGB(255, 127, 127));
  EXPECT_EQ(PG_GetPixel(c.s, 5, 0), PG_RGB(255, 127, 127));
  EXPECT_EQ(PG_GetPixel(c.s, 6, 0), PG_RGB(0, 128, 128));

  // Copy: black -> text colour, white -> back colour.
  PG_SetTextColor(c.dc, kRed);
  PG_SetBkColor(c.dc, PG_RGB(0, 0, 255));
  PG_BitBlt(c.dc, 0, 0, 8, 2, mdc, 0, 0, PG_SRCCOPY);
  EXPECT_EQ(PG_GetPixel(c.s, 3, 0), kRed);
  EXPECT_EQ(PG_GetPixel(c.s, 3, 1), PG_RGB(0, 0, 255));

  // Colour to mono: the source context's back colour becomes white, all
  // else black.
  PG_SetBkColor(c.dc, kRed);
  // The canvas holds a red bar on blue from the copy before. Red is now its back colour, so the
  // bar turns white and the rest black, the reverse of what the bitmap held.
  PG_BitBlt(mdc, 0, 0, 8, 2, c.dc, 0, 0, PG_SRCCOPY);
  // Stored values are read here rather than colours: 1 is white and 0 is black.
  PG_Surface* ms = PG_BitmapSurface(mono);
  EXPECT_EQ(PG_GetPixelValue(ms, 3, 0), 1u);  // red was the back colour
  EXPECT_EQ(PG_GetPixelValue(ms, 3, 1), 0u);

  // The bitmap must leave the context before it can be deleted, so the old object returns first,
  // then the context goes, then the bitmap.
  PG_SelectObject(mdc, old);
  PG_DeleteDC(mdc);
  PG_DeleteObject(PG_Obj(mono));
  PG_DeleteObject(PG_Obj(white));
  PG_DeleteObject(PG_Obj(teal));
}

TEST(GdiBlits, StretchMirrorAndRasterOperations) {
  PG_Surface* src = PG_NewSurface(2, 1, 32, nullptr, 0, false);
  PG_SetPixel(src, 0, 0, kRed);
  PG_SetPixel(src, 1, 0, PG_RGB(0, 0, 255));
  PG_DC* sdc = PG_CreateSurfaceDC(src);
  Canvas c(8, 2);
  // Two source pixels spread over four, two each: columns 0 and 1 are red, 2 and 3 blue.
  PG_StretchBlt(c.dc, 0, 0, 4, 1, sdc, 0, 0, 2, 1, PG_SRCCOPY);
  EXPECT_EQ(PG_GetPixel(c.s, 1, 0), kRed);
  EXPECT_EQ(PG_GetPixel(c.s, 2, 0), PG_RGB(0, 0, 255));
  // A source width of -2 from x = 2 walks left over columns 1 and 0, so blue arrives first at
  // column 4 and red follows at 5.
  PG_StretchBlt(c.dc, 4, 1, 2, 1, sdc, 2, 0, -2, 1, PG_SRCCOPY);  // mirrored
  EXPECT_EQ(PG_GetPixel(c.s, 4, 1), PG_RGB(0, 0, 255));
  EXPECT_EQ(PG_GetPixel(c.s, 5, 1), kRed);
  // The expected values come from working on each channel bit by bit: 0xF0 or 0x0F is 0xFF, 0xFF
  // xor 0x0F is 0xF0, and the not-xor of that same pair is 0x0F.
  struct Case {
    uint32_t rop;
    PG_Color dst, src, want;
  } cases[] = {
      {PG_SRCAND, PG_RGB(0xF0, 0x0F, 0xFF), PG_RGB(0xFF, 0xFF, 0x00), PG_RGB(0xF0, 0x0F, 0x00)},
      {PG_SRCPAINT, PG_RGB(0xF0, 0x00, 0x01), PG_RGB(0x0F, 0x00, 0x02), PG_RGB(0xFF, 0x00, 0x03)},
      {PG_SRCINVERT, PG_RGB(0xFF, 0x00, 0x0F), PG_RGB(0x0F, 0x00, 0x0F), PG_RGB(0xF0, 0x00, 0x00)},
      {PG_DSXN, PG_RGB(0xFF, 0x00, 0x0F), PG_RGB(0x0F, 0x00, 0x0F), PG_RGB(0x0F, 0xFF, 0xFF)},
  };
  for (const Case& k : cases) {
    // Both pixels are set directly on the surfaces, so each case starts from known values whatever
    // the blit before it left behind.
    PG_SetPixel(src, 0, 0, k.src);
    PG_SetPixel(c.s, 7, 0, k.dst);
    PG_BitBlt(c.dc, 7, 0, 1, 1, sdc, 0, 0, k.rop);
    EXPECT_EQ(PG_GetPixel(c.s, 7, 0), k.want) << std::hex << k.rop;
  }
  PG_DeleteDC(sdc);
  PG_DisposeSurface(src);
}

TEST(GdiBlits, ClipLimitsBlitsAndFills) {
  Canvas c(10, 4);
  // Region rectangles are given as left, top, right, bottom, unlike the fields of Rect. This one
  // is columns 2..3 of rows 0..3, and the next is columns 6..7 of row 1 alone.
  PG_Region* clip = PG_CreateRectRgn(2, 0, 4, 4);
  PG_Region* more = PG_CreateRectRgn(6, 1, 8, 2);
  PG_CombineRgn(clip, clip, more, PG_RGN_OR);
  PG_SelectClipRgn(c.dc, clip);
  // Deleting both regions before drawing shows that the context does not need the caller's region
  // after the selection.
  PG_DeleteObject(PG_Obj(clip));
  PG_DeleteObject(PG_Obj(more));
  PG_PatBlt(c.dc, 0, 0, 10, 4, PG_DSTINVERT);
  EXPECT_EQ(c.Picture(0, 0, 10, 4),
            "..##......\n"
            "..##..##..\n"
            "..##......\n"
            "..##......\n");
  Rect box;
  // The box runs from the left edge of one piece to the right edge of the other, so it includes
  // columns 4 and 5, where nothing may be painted. Two separate pieces make the clip complex.
  EXPECT_EQ(PG_GetClipBox(c.dc, &box), PG_COMPLEXREGION);
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(box.right, 8);
}

// Independent even-odd test of a pixel centre against a polygon whose
// vertices are pixel corners: count edges crossing the ray to the left.
bool CentreInPolygon(const std::vector<Point>& poly, int px, int py) {
  // Doubled coordinates make the centre (2px + 1, 2py + 1) whole.
  int64_t cx = 2 * px + 1, cy = 2 * py + 1;
  bool inside = false;
  // j trails i and starts at the last vertex, so the closing edge is counted without a repeated
  // first point. For a square from (0, 0) to (4, 4) and pixel (1, 1), the centre is (3, 3) in
  // doubled units; only the edge at x = 0 lies to its left, and one crossing means inside.
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    int64_t x0 = 2 * poly[j].x, y0 = 2 * poly[j].y, x1 = 2 * poly[i].x, y1 = 2 * poly[i].y;
    // A level edge never crosses the horizontal ray. Skipping it also drops the zero-length edge
    // that a repeated closing point produces.
    if (y0 == y1) continue;
    // Ordering the ends by y makes y1 - y0 positive, so the comparison below can be multiplied by
    // it without turning round.
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    // Doubled vertices are even and cy is odd, so the ray never passes through a vertex and no
    // corner is counted twice.
    if (cy < y0 || cy >= y1) continue;
    // Crossing at or left of the centre: x(cy) <= cx.
    if ((x0 * (y1 - y0) + (cy - y0) * (x1 - x0)) <= cx * (y1 - y0)) inside = !inside;
  }
  return inside;
}

TEST(GdiRegions, PolygonRegionsMatchAnIndependentPointInPolygonTest) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> coord(-5, 45);
  std::uniform_int_distribution<int> npts(3, 9);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<Point> poly(npts(rng));
    for (Point& p : poly) p = {coord(rng), coord(rng)};
    // Random vertices often make polygons that cross themselves, where fill rules disagree. The
    // alternate rule is the even-odd one that the independent test computes.
    PG_Region* r = PG_CreatePolygonRgn(poly.data(), static_cast<int32_t>(poly.size()), PG_ALTERNATE);
    ASSERT_NE(r, nullptr);
    for (int k = 0; k < 300; ++k) {
      int x = coord(rng), y = coord(rng);
      ASSERT_EQ(PG_PtInRegion(r, x, y), CentreInPolygon(poly, x, y))
          << "trial " << trial << " point " << x << "," << y;
    }
    PG_DeleteObject(PG_Obj(r));
  }
}

// Filled polygons paint exactly the pixels whose centres they hold, by the
// same independent test: random shapes, and rectangles along the axes in
// both turning directions, with and without their closing point, empty
// ones and ones reaching past the surface (which take a shorter way).
TEST(GdiShapes, FilledPolygonsPaintThePixelCentresInside) {
  std::mt19937 rng(777);
  // The range reaches past the 40-pixel surface on both sides, so shapes are also cut at its
  // edges.
  std::uniform_int_distribution<int> coord(-6, 46);
  std::uniform_int_distribution<int> npts(3, 7);
  PG_Brush* black = PG_CreateSolidBrush(kBlack);
  PG_Brush* white = PG_CreateSolidBrush(kWhite);
  Canvas c(40, 40);
  // Without an outline, just the pixels of the fill can change.
  PG_SelectObject(c.dc, PG_GetStockObject(PG_STOCK_NULL_PEN));
  PG_SelectObject(c.dc, PG_Obj(black));
  for (int trial = 0; trial < 240; ++trial) {
    std::vector<Point> poly;
    if (trial % 2) {
      poly.resize(npts(rng));
      for (Point& p : poly) p = {coord(rng), coord(rng)};
    } else {
      // The edges come in no order, so l may exceed r and t may exceed b, and such flipped
      // rectangles must fill the same way.
      int l = coord(rng), t = coord(rng), r = coord(rng), b = coord(rng);
      if (trial % 8 == 0) r = l;  // no width
      // The conditions overlap on purpose of coverage: trial 12 swaps top and bottom, lists its
      // points down the side first and repeats its closing point, while trial 8 has no width as
      // well as the swap.
      if (trial % 4 == 0) std::swap(t, b);
      poly = trial % 6 == 0 ? std::vector<Point>{{l, t}, {l, b}, {r, b}, {r, t}}
                            : std::vector<Point>{{l, t}, {r, t}, {r, b}, {l, b}};
      if (trial % 10 == 2) poly.push_back(poly.front());
    }
    Rect all{0, 0, 40, 40};
    PG_FillRect(c.dc, &all, white);
    // No fill mode is chosen, so the comparison also holds the context's default to the even-odd
    // rule.
    PG_Polygon(c.dc, poly.data(), static_cast<int32_t>(poly.size()));
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        ASSERT_EQ(PG_GetPixel(c.s, x, y) == kBlack, CentreInPolygon(poly, x, y))
            << "trial " << trial << " pixel " << x << "," << y;
  }
  PG_SelectObject(c.dc, PG_GetStockObject(PG_STOCK_WHITE_BRUSH));
  PG_DeleteObject(PG_Obj(black));
  PG_DeleteObject(PG_Obj(white));
}

// A shape of more points than the context keeps buffers for lets them go
// after it is drawn; the shapes after it draw as before.
TEST(GdiShapes, ShapesAfterAVeryLargeOneDrawTheSame) {
  Canvas c(40, 30);
  PG_Brush* black = PG_CreateSolidBrush(kBlack);
  PG_SelectObject(c.dc, PG_GetStockObject(PG_STOCK_NULL_PEN));
  PG_SelectObject(c.dc, PG_Obj(black));
  std::vector<Point> big;
  // Puts 40001 points along the top edge from x = 2 to x = 22, many of them repeated by the
  // whole-number division. With the two corners after them the shape is still a plain 20 by 10
  // rectangle.
  for (int i = 0; i <= 40000; ++i) big.push_back({2 + i * 20 / 40000, 2});
  big.push_back({22, 12});
  big.push_back({2, 12});
  PG_Polygon(c.dc, big.data(), static_cast<int32_t>(big.size()));
  const Point small[3] = {{30, 20}, {36, 20}, {30, 26}};
  PG_Polygon(c.dc, small, 3);
  PG_SelectObject(c.dc, PG_GetStockObject(PG_STOCK_BLACK_PEN));
  const Point line[2] = {{24, 28}, {39, 28}};
  PG_Polyline(c.dc, line, 2);
  // Built in the same row format as Picture, so that one comparison covers the large shape, both
  // later ones and the white around them.
  std::string expected;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool inBig = x >= 2 && x < 22 && y >= 2 && y < 12;
      const bool inSmall = CentreInPolygon({small[0], small[1], small[2]}, x, y);
      // The line stops before its end point, so column 39 stays white.
      const bool onLine = y == 28 && x >= 24 && x < 39;
      expected += inBig || inSmall || onLine ? '#' : '.';
    }
    expected += '\n';
  }
  EXPECT_EQ(c.Picture(0, 0, 40, 30), expected);
  PG_SelectObject(c.dc, PG_GetStockObject(PG_STOCK_WHITE_BRUSH));
  PG_DeleteObject(PG_Obj(black));
}

TEST(GdiRegions, AlgebraFrameAndPaths) {
  PG_Region* a = PG_CreateRectRgn(0, 0, 10, 10);
  PG_Region* b = PG_CreateRectRgn(5, 5, 15, 15);
  PG_Region* out = PG_CreateEmptyRgn();
  // The overlap is the single square from (5, 5) to (10, 10), hence a simple region.
  EXPECT_EQ(PG_CombineRgn(out, a, b, PG_RGN_AND), PG_SIMPLEREGION);
  Rect box;
  PG_GetRgnBox(out, &box);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.bottom, 10);
  // The same region takes the new result in place of the old. Removing the overlap from the first
  // square leaves an L, which no single rectangle can describe: (7, 7) is cut away and (2, 7)
  // stays.
  EXPECT_EQ(PG_CombineRgn(out, a, b, PG_RGN_DIFF), PG_COMPLEXREGION);
  EXPECT_FALSE(PG_PtInRegion(out, 7, 7));
  EXPECT_TRUE(PG_PtInRegion(out, 2, 7));
  PG_OffsetRgn(out, 100, 0);
  EXPECT_TRUE(PG_PtInRegion(out, 102, 7));
  // Columns 107..108 of rows 7..8 lie wholly in the shifted notch. They are inside the region's
  // box, so testing against the box alone would wrongly answer yes.
  Rect probe{7, 107, 9, 109};
  EXPECT_FALSE(PG_RectInRegion(out, &probe));

  // FrameRgn paints a band of the given width and height inside the edges.
  Canvas c(12, 12);
  PG_Brush* black = PG_CreateSolidBrush(kBlack);
  PG_Region* sq = PG_CreateRectRgn(1, 1, 9, 7);
  // The width of 2 applies to the left and right bands and the height of 1 to the top and bottom
  // ones.
  PG_FrameRgn(c.dc, sq, black, 2, 1);
  EXPECT_EQ(c.Picture(0, 0, 10, 8),
            "..........\n"
            ".########.\n"
            ".##....##.\n"
            ".##....##.\n"
            ".##....##.\n"
            ".##....##.\n"
            ".########.\n"
            "..........\n");

  // A path of a closed square becomes the region of its interior pixels.
  PG_BeginPath(c.dc);
  // Between BeginPath and EndPath these calls describe the outline. Only three sides are given;
  // CloseFigure supplies the fourth, from (2, 8) back to (2, 3).
  PG_MoveTo(c.dc, 2, 3, nullptr);
  PG_LineTo(c.dc, 6, 3);
  PG_LineTo(c.dc, 6, 8);
  PG_LineTo(c.dc, 2, 8);
  PG_CloseFigure(c.dc);
  PG_EndPath(c.dc);
  PG_Region* pr = PG_PathToRegion(c.dc);
  PG_Region* want = PG_CreateRectRgn(2, 3, 6, 8);
  EXPECT_TRUE(PG_EqualRgn(pr, want));
  EXPECT_EQ(PG_PathToRegion(c.dc), nullptr) << "the path is used up";
  for (PG_Region* r : {a, b, out, sq, pr, want}) PG_DeleteObject(PG_Obj(r));
  PG_DeleteObject(PG_Obj(black));
}

// Rectangles wider or taller than 2^31 (full 32-bit clip rectangles) keep
// their box; their extent does not fit a signed 32-bit value.
TEST(GdiRegions, RectanglesSpanningTheWhole32BitRange) {
  // The width is 2147483647 + 2147483647 = 4294967294, so a signed 32-bit subtraction of the edges
  // would overflow.
  PG_Region* r = PG_CreateRectRgn(INT32_MIN + 1, -5, INT32_MAX, 5);
  Rect box{};
  EXPECT_EQ(PG_GetRgnBox(r, &box), PG_SIMPLEREGION);
  EXPECT_EQ(box.left, INT32_MIN + 1);
  EXPECT_EQ(box.right, INT32_MAX);
  EXPECT_TRUE(PG_PtInRegion(r, 0, 0));
  PG_Region* u = PG_CreateEmptyRgn();
  Rect tall{INT32_MIN + 1, 0, INT32_MAX, 3};
  // Repeats the check along the other axis and through the union, starting from an empty region.
  PG_UnionRectRgn(u, &tall);
  EXPECT_EQ(PG_GetRgnBox(u, &box), PG_SIMPLEREGION);
  EXPECT_EQ(box.top, INT32_MIN + 1);
  EXPECT_EQ(box.bottom, INT32_MAX);
  PG_DeleteObject(PG_Obj(u));
  PG_DeleteObject(PG_Obj(r));
}

TEST(GdiShapes, EllipseIsSymmetricAndInsideItsRectangle) {
  Canvas c(30, 30);
  PG_Brush* red = PG_CreateSolidBrush(kRed);
  PG_SelectObject(c.dc, PG_Obj(red));
  PG_Ellipse(c.dc, 5, 5, 25, 19);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      bool on = PG_GetPixel(c.s, x, y) != kWhite;
      if (x < 5 || x >= 25 || y < 5 || y >= 19) {
        ASSERT_FALSE(on) << x << "," << y;
        continue;
      }
      // The ellipse fills columns 5..24 and rows 5..18, so a column mirrors to 5 + 24 - x and a
      // row to 5 + 18 - y.
      ASSERT_EQ(on, PG_GetPixel(c.s, 29 - x, y) != kWhite) << x << "," << y;
      ASSERT_EQ(on, PG_GetPixel(c.s, x, 23 - y) != kWhite) << x << "," << y;
    }
  EXPECT_EQ(PG_GetPixel(c.s, 15, 12), kRed);
  EXPECT_EQ(PG_GetPixel(c.s, 5, 12), kBlack) << "outline on the left edge";
  EXPECT_EQ(PG_GetPixel(c.s, 24, 12), kBlack) << "outline on the right edge";
  PG_SelectObject(c.dc, PG_GetStockObject(PG_STOCK_WHITE_BRUSH));
  PG_DeleteObject(PG_Obj(red));
}

TEST(GdiObjects, SelectedAndStockObjectsAreNotDeleted) {
  Canvas c;
  PG_Pen* pen = PG_CreatePen(PG_PS_SOLID, 1, kRed);
  PG_SelectObject(c.dc, PG_Obj(pen));
  // A refused delete must leave the pen intact, as the same pen is deleted successfully once it
  // has been swapped out.
  EXPECT_FALSE(PG_DeleteObject(PG_Obj(pen)));
  EXPECT_FALSE(PG_DeleteObject(PG_GetStockObject(PG_STOCK_NULL_BRUSH)));
  PG_SelectObject(c.dc, PG_GetStockObject(PG_STOCK_BLACK_PEN));
  EXPECT_TRUE(PG_DeleteObject(PG_Obj(pen)));
  // Creation can fail: a style of 7 gives null, not some default pen.
  EXPECT_EQ(PG_CreatePen(7, 1, 0), nullptr);
}

TEST(GdiDIB, RowsInBothOrdersAndMonoTables) {
  PG_DIBInfo info{};
  info.width = 3;
  // A negative height means that memory row 0 is the top row; the positive height used for the
  // source below means bottom-up.
  info.height = -2;
  info.bitsPerPixel = 32;
  uint8_t* bits = nullptr;
  // bits points at the section's own pixels, so the checks below see what SetDIBits wrote without
  // another call. It belongs to the bitmap and must not be used after the delete.
  PG_Bitmap* bm = PG_CreateDIBSection(&info, &bits);
  ASSERT_NE(bits, nullptr);
  // Write bottom-up rows: memory row 0 is the bottom row.
  uint8_t up[2][12] = {{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {9, 8, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  PG_DIBInfo upInfo = info;
  upInfo.height = 2;
  EXPECT_EQ(PG_SetDIBits(bm, 0, 2, up, &upInfo), 2);
  EXPECT_EQ(bits[0], 9);                         // top row came from the last memory row
  EXPECT_EQ(bits[PG_RowBytes(3, 32)], 1);
  uint8_t back[2][12] = {};
  // Read back with the same bottom-up description, the rows return in the order in which they were
  // given.
  EXPECT_EQ(PG_GetDIBits(bm, 0, 2, back, &upInfo), 2);
  EXPECT_EQ(back[0][0], 1);
  EXPECT_EQ(back[1][2], 7);
  PG_DeleteObject(PG_Obj(bm));

  // A 1-bit description written with index 1 black lands as mono 0.
  PG_Bitmap* mono = PG_CreateBitmap(8, 1, 1, 1, nullptr);
  PG_DIBInfo m{};
  m.width = 8;
  m.height = -1;
  m.bitsPerPixel = 1;
  m.colorCount = 2;
  // The table is the reverse of the mono bitmap's own, so copying raw bits would fail. 0x80 gives
  // pixel 0 index 1, which is black and is stored as 0; pixel 1 has index 0, which is white and is
  // stored as 1.
  m.colors[0] = {255, 255, 255, 0};
  m.colors[1] = {0, 0, 0, 0};
  uint8_t row[4] = {0x80, 0, 0, 0};
  PG_SetDIBits(mono, 0, 1, row, &m);
  EXPECT_EQ(PG_GetPixelValue(PG_BitmapSurface(mono), 0, 0), 0u);
  EXPECT_EQ(PG_GetPixelValue(PG_BitmapSurface(mono), 1, 0), 1u);
  PG_DIBInfo q{};
  // Without a buffer the call fills in the description alone, including the two-entry table in
  // which index 1 is white.
  PG_GetDIBits(mono, 0, 1, nullptr, &q);
  EXPECT_EQ(q.colorCount, 2);
  EXPECT_EQ(q.colors[1].red, 255);
  PG_DeleteObject(PG_Obj(mono));
}

// The callbacks capture nothing, since they must convert to plain function pointers; they reach
// this record through the ctx pointer handed to the context, so it has to outlive that context.
struct SinkLog {
  int fills = 0, strokes = 0, images = 0;
  double lastWidth = 0;
  PG_Color lastColor = 0;
};

TEST(GdiSink, ShapesGoToTheSinkNotToPixels) {
  SinkLog log;
  PG_SinkProcs procs{};
  procs.fillPath = [](void* ctx, const PG_PathPoint*, int32_t n, int, const PG_Paint* p,
                      PG_Region*) {
    auto* l = static_cast<SinkLog*>(ctx);
    l->fills += n > 0;
    l->lastColor = p->color;
  };
  procs.strokePath = [](void* ctx, const PG_PathPoint*, int32_t, const PG_StrokeStyle* st,
                        const PG_Paint*, PG_Region*) {
    auto* l = static_cast<SinkLog*>(ctx);
    ++l->strokes;
    l->lastWidth = st->width;
  };
  procs.drawImage = [](void* ctx, const uint8_t*, int32_t, int32_t, int32_t, const Rect*,
                       uint32_t, PG_Region*) { ++static_cast<SinkLog*>(ctx)->images; };
  PG_DC* dc = PG_CreateSinkDC(&procs, &log, 2480, 3508, 210, 297, 300, PG_DT_RASPRINTER);
  EXPECT_EQ(PG_GetDeviceCaps(dc, PG_CAP_LOGPIXELSX), 300);
  EXPECT_EQ(PG_GetDeviceCaps(dc, PG_CAP_TECHNOLOGY), PG_DT_RASPRINTER);
  PG_Brush* red = PG_CreateSolidBrush(kRed);
  Rect r{0, 0, 10, 10};
  PG_FillRect(dc, &r, red);
  EXPECT_EQ(log.fills, 1);
  EXPECT_EQ(log.lastColor, kRed);
  PG_Pen* pen = PG_CreatePen(PG_PS_SOLID, 7, kBlack);
  PG_SelectObject(dc, PG_Obj(pen));
  PG_MoveTo(dc, 0, 0, nullptr);
  PG_LineTo(dc, 50, 50);
  EXPECT_EQ(log.strokes, 1);
  // The pen's width of 7 reaches the sink unscaled, even though the context reports 300 pixels per
  // inch.
  EXPECT_EQ(log.lastWidth, 7);
  Canvas c(4, 4);
  PG_BitBlt(dc, 0, 0, 4, 4, c.dc, 0, 0, PG_SRCCOPY);
  EXPECT_EQ(log.images, 1);
  PG_SelectObject(dc, PG_GetStockObject(PG_STOCK_BLACK_PEN));
  PG_DeleteDC(dc);
  PG_DeleteObject(PG_Obj(pen));
  PG_DeleteObject(PG_Obj(red));
}

// A source rectangle reaching past the source surface sends only the pixels
// inside it, with the destination cut in proportion (mirrored blits cut from
// the other side); a huge one must not size the image buffer.
TEST(GdiSink, ImagesAreCutToTheSourceSurface) {
  struct ImageLog {
    int images = 0;
    int32_t width = 0, height = 0;
    Rect dest{};
    PG_Color first = 0;
  };
  PG_SinkProcs procs{};
  procs.drawImage = [](void* ctx, const uint8_t* px, int32_t w, int32_t h, int32_t,
                       const Rect* d, uint32_t, PG_Region*) {
    auto* l = static_cast<ImageLog*>(ctx);
    ++l->images;
    l->width = w;
    l->height = h;
    l->dest = *d;
    // The image bytes come as blue, green, red, so they are taken in reverse.
    l->first = PG_RGB(px[2], px[1], px[0]);
  };
  Canvas src(4, 4);
  // The red pixels mark columns 2 and 3 of the top row, so the first pixel sent tells where the
  // cut began and whether the row was mirrored.
  PG_SetPixel(src.s, 2, 0, kRed);
  PG_SetPixel(src.s, 3, 0, kRed);
  constexpr int32_t kHuge = 1 << 29;
  // In the second case only source columns 2..3 and rows 0..3 exist, and at double size they fill
  // 4 by 8. In the third, two columns and one row are missing before the source, so the
  // destination starts at (12, 11). In the last, the row is sent already mirrored, so column 3,
  // which is red, comes first.
  struct Case {
    int32_t x, y, w, h, sx, sy, sw, sh;
    int32_t width, height;
    Rect dest;  // top, left, bottom, right
    PG_Color first;
  } cases[] = {
      {0, 0, kHuge, kHuge, 0, 0, kHuge, kHuge, 4, 4, {0, 0, 4, 4}, kWhite},
      {0, 0, 16, 16, 2, 0, 8, 8, 2, 4, {0, 0, 8, 4}, kRed},       // past right and bottom, 2x
      {10, 10, 4, 4, -2, -1, 4, 4, 2, 3, {11, 12, 14, 14}, kWhite},  // before left and top
      {0, 0, -8, 4, 0, 0, 8, 4, 4, 4, {0, -4, 4, 0}, kRed},        // mirrored: cut on the left
  };
  for (const Case& c : cases) {
    // A new log and context for each case let the image count be checked against exactly one.
    ImageLog log;
    PG_DC* dc = PG_CreateSinkDC(&procs, &log, 2480, 3508, 210, 297, 300, PG_DT_RASPRINTER);
    EXPECT_NO_THROW(PG_StretchBlt(dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, c.sw, c.sh,
                                  PG_SRCCOPY));
    ASSERT_EQ(log.images, 1) << c.sx << "," << c.sw;
    EXPECT_EQ(log.width, c.width);
    EXPECT_EQ(log.height, c.height);
    EXPECT_EQ(log.dest.top, c.dest.top);
    EXPECT_EQ(log.dest.left, c.dest.left);
    EXPECT_EQ(log.dest.bottom, c.dest.bottom);
    EXPECT_EQ(log.dest.right, c.dest.right);
    EXPECT_EQ(log.first, c.first);
    PG_DeleteDC(dc);
  }
}

TEST(GdiWindow, WindowContextsDrawIntoTheLookedUpSurface) {
  // Being static, the surface can be used by the lookup function without a capture, which a plain
  // function pointer could not carry.
  static PG_Surface* surface = PG_NewSurface(20, 20, 32, nullptr, 0, false);
  PG_WindowSurfaceProc old = PG_SetWindowSurfaceProc([](uint32_t id, Point* origin) {
    // An unknown id gets null, and GetWindowDC passes that on as a null context.
    if (id != 77) return static_cast<PG_Surface*>(nullptr);
    *origin = {4, 3};  // client area starts past a frame
    return surface;
  });
  EXPECT_EQ(PG_GetWindowDC(78), nullptr);
  PG_DC* dc = PG_GetWindowDC(77);
  ASSERT_NE(dc, nullptr);
  PG_Brush* red = PG_CreateSolidBrush(kRed);
  Rect r{0, 0, 1, 1};
  PG_FillRect(dc, &r, red);
  EXPECT_EQ(PG_GetPixel(surface, 4, 3), kRed);
  // The pixel outside the client origin was not painted and still has its initial value of 0; this
  // surface is never filled white.
  EXPECT_EQ(PG_GetPixel(surface, 0, 0), 0u);
  PG_ReleaseDC(dc);
  PG_DeleteObject(PG_Obj(red));
  // The earlier lookup is put back before the surface is disposed of, so that no later call can be
  // handed the freed surface.
  PG_SetWindowSurfaceProc(old);
  PG_DisposeSurface(surface);
}

}  // namespace
