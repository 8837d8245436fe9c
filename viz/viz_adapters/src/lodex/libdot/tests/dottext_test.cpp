// Markup text blocks: the layout tree of the markup language's cases,
// stroking into lines in the text's frame, and the stroke fonts' data.
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdot/dottext.h"

namespace dottext_test {

const dotGlyph& G(char c) { return dotTextFont[uint8_t(c)]; }

std::vector<const dotTextBlock*> Children(const dotTextBlock* b) {
  std::vector<const dotTextBlock*> out;
  for (const dotTextBlock* c = b->firstChild; c; c = c->next) out.push_back(c);
  return out;
}

class DotText : public ::testing::Test {
 protected:
  void SetUp() override {
    dpgMessagesReset();
    dpgSetConsole(0);
  }
  dotTextBlock* Parse(const char* markup) {
    dpgMessages.lastError = 0;
    return dotTextCreateBlock(markup);
  }
};

TEST_F(DotText, CharactersFollowOnOneBaseline) {
  dotTextBlock* root = Parse("ABC");
  EXPECT_EQ(root->kind, DOT_TEXT_LINE_LEFT);
  EXPECT_EQ(root->scale, 1.0f);
  auto c = Children(root);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0]->kind, DOT_TEXT_CENTRED);
  EXPECT_EQ(c[1]->kind, DOT_TEXT_AFTER_CHAR);
  EXPECT_EQ(c[2]->kind, DOT_TEXT_AFTER_CHAR);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(c[i]->x, float(i)) << i;  // fixed spacing: one size each
    EXPECT_FLOAT_EQ(c[i]->y + 0.8f * c[i]->height, 0.8f) << i;
  }
  EXPECT_FLOAT_EQ(root->width, 3);
  EXPECT_FLOAT_EQ(root->height, 1);
  dotTextBlockFree(root);

  // Proportional: each glyph's own advance.
  root = Parse("%1FpAi");
  c = Children(root);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_FLOAT_EQ(c[0]->width, G('A').width);
  EXPECT_FLOAT_EQ(c[1]->x, G('A').width);
  EXPECT_LT(c[1]->width, c[0]->width);
  dotTextBlockFree(root);
}

TEST_F(DotText, SuperscriptSitsOnTheMiddleAtHalfSize) {
  dotTextBlock* root = Parse("x%+2%#");
  EXPECT_EQ(dpgMessages.lastError, 0);
  auto c = Children(root);
  ASSERT_EQ(c.size(), 2u);
  const dotTextBlock* sup = c[1];
  EXPECT_EQ(sup->kind, DOT_TEXT_SUPER);
  ASSERT_NE(sup->firstChild, nullptr);
  const dotTextBlock* two = sup->firstChild;
  EXPECT_FLOAT_EQ(two->height, 0.5f);
  // The 2's bottom, in the root, at the middle of the x.
  const float xMiddle = c[0]->y + c[0]->height / 2;
  EXPECT_FLOAT_EQ(sup->y + two->y + two->height, xMiddle);
  EXPECT_FLOAT_EQ(sup->x, c[0]->x + 1);
  dotTextBlockFree(root);

  // A subscript under a superscript starts where the superscript does.
  root = Parse("x%+2%-3%#");
  c = Children(root);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[2]->kind, DOT_TEXT_SUB_UNDER);
  EXPECT_FLOAT_EQ(c[2]->x, c[1]->x);
  EXPECT_FLOAT_EQ(c[2]->y, c[1]->y + c[1]->height);
  dotTextBlockFree(root);
}

TEST_F(DotText, LinesTakeTheJustificationInForceWhenTheyStart) {
  dotTextBlock* root = Parse("%1jcA%nBB");
  auto lines = Children(root);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0]->flags & kDotTextLine);
  EXPECT_EQ(lines[0]->kind, DOT_TEXT_LINE_LEFT);
  EXPECT_EQ(lines[1]->kind, DOT_TEXT_LINE_CENTRE);
  EXPECT_FLOAT_EQ(lines[0]->x + lines[0]->width / 2, lines[1]->x + lines[1]->width / 2);
  EXPECT_FLOAT_EQ(lines[1]->y, lines[0]->y + lines[0]->height);
  EXPECT_EQ(Children(lines[1]).size(), 2u);
  dotTextBlockFree(root);

  // An empty line still takes a line's height.
  root = Parse("A\n\nB");
  lines = Children(root);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_FLOAT_EQ(lines[1]->height, 1);
  EXPECT_FLOAT_EQ(lines[2]->y, 2);
  dotTextBlockFree(root);
}

TEST_F(DotText, MarkupErrorsAreReportedAndParsingGoesOn) {
  struct Case {
    const char* markup;
    int error;
    size_t children;
  } cases[] = {
      {"a%)b", 7001, 2},  // the stray end draws nothing
      {"a%#b", 7003, 2},
      {"a%+b", 7004, 2},  // left inside a superscript
      {"%(ab", 7004, 1},
      {"%2I30%3U0.2%Q%1jb%1Fxab", 0, 2},  // unknown codes and arguments ignored
  };
  for (const Case& c : cases) {
    dotTextBlock* root = Parse(c.markup);
    EXPECT_EQ(dpgMessages.lastError, c.error) << c.markup;
    EXPECT_EQ(Children(root).size(), c.children) << c.markup;
    EXPECT_GT(root->width, 0) << c.markup;
    dotTextBlockFree(root);
  }
}

TEST_F(DotText, SlantAndUnderlineSettings) {
  dotTextBlock* root = Parse("%2I30a%ib%Uc%u%3U0.2d");
  auto c = Children(root);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_TRUE(c[0]->flags & kDotTextItalic);
  EXPECT_FLOAT_EQ(c[0]->italicAngle, 30);
  EXPECT_FALSE(c[1]->flags & kDotTextItalic);
  EXPECT_TRUE(c[2]->flags & kDotTextUnderline);
  EXPECT_FLOAT_EQ(c[2]->underlineOffset, 0.1f);
  EXPECT_FLOAT_EQ(c[3]->underlineOffset, 0.2f);
  dotTextBlockFree(root);
}

// Strokes a markup at the origin with d = x and u = y, and returns the
// lines as point pairs.
using Pt = std::tuple<float, float, float>;
std::vector<std::pair<Pt, Pt>> Stroke(const char* markup) {
  dotOctree* octree = dotOctreeCreate();
  dotPolyform* pf = dotPolyformCreate();
  dotOctreeAddPolyform(octree, pf);
  dotLod* lod = dotPolyformGetCreateLod(pf, 0, -1, nullptr);
  dotGroup* g = dotLodGetCreateGroup(lod, nullptr, 0);
  const float origin[3] = {0, 0, 0}, dir[3] = {1, 0, 0}, up[3] = {0, 1, 0};
  dotCoord* anchor = dotOctreeGetCreateCoord(octree, 0, origin, nullptr, nullptr, nullptr);
  dotGroupAddText(octree, g, anchor, dir, up, markup);
  EXPECT_EQ(dotOctreeCreateTextBlocks(octree), 0);
  EXPECT_EQ(g->texts, nullptr);
  std::vector<std::pair<Pt, Pt>> out;
  for (const dotLine* l = g->lines; l; l = l->next)
    out.push_back({{l->c[0]->point->x, l->c[0]->point->y, 0},
                   {l->c[1]->point->x, l->c[1]->point->y, 0}});
  dotOctreeFree(octree);
  return out;
}

TEST_F(DotText, StrokesLandInTheTextFrame) {
  // One fixed-pitch A: its three strokes, the cell's top at the anchor.
  auto lines = Stroke("A");
  const dotGlyph& a = G('A');
  ASSERT_EQ(lines.size(), size_t(a.strokeCount));
  std::set<std::pair<Pt, Pt>> got(lines.begin(), lines.end()), want;
  for (int i = 0; i < a.strokeCount; ++i) {
    const float* s = a.strokes[i];
    want.insert({{s[0], s[1] - 1, 0}, {s[2], s[3] - 1, 0}});
  }
  EXPECT_EQ(got, want);

  // Slanted by 30 degrees: the vertical stroke of an l leans by tan 30.
  lines = Stroke("%2I30l");
  ASSERT_FALSE(lines.empty());
  bool leaning = false;
  for (const auto& [p, q] : lines) {
    const float dx = std::get<0>(q) - std::get<0>(p), dy = std::get<1>(q) - std::get<1>(p);
    if (std::fabs(dy) > 0.3f && std::fabs(dx / dy - std::tan(30 * M_PI / 180)) < 1e-4) leaning = true;
  }
  EXPECT_TRUE(leaning);
}

// The left side of a box, from its lines: the points at x below the top
// edge's start.
TEST_F(DotText, BoxSidesByKind) {
  struct Case {
    const char* markup;
    size_t extra;  // lines beyond the glyphs' own
    float tipY;    // where the leftmost point sits, in units of the height
  } cases[] = {
      {"%[A%]", 4, -1},     // rectangle: top, bottom, two sides
      {"%<A%>", 6, -0.5f},  // pointed: two lines a side
      {"%(A%)", 14, -0.5f}, // round: six lines a side, bulging 0.3 h
  };
  const size_t glyph = size_t(G('A').strokeCount);
  for (const Case& c : cases) {
    auto lines = Stroke(c.markup);
    EXPECT_EQ(lines.size(), glyph + c.extra) << c.markup;
    float minX = 1e9f, tipY = 0, minY = 1e9f, maxY = -1e9f;
    for (const auto& [p, q] : lines)
      for (const Pt& v : {p, q}) {
        if (std::get<0>(v) < minX - 1e-6f) minX = std::get<0>(v), tipY = std::get<1>(v);
        minY = std::min(minY, std::get<1>(v)), maxY = std::max(maxY, std::get<1>(v));
      }
    // The box's left edge is the block's left (x = 0).
    EXPECT_NEAR(minX, 0, 1e-6) << c.markup;
    if (c.tipY < -0.9f) continue;  // the square side is all at x = 0
    EXPECT_NEAR(tipY, minY + (maxY - minY) * 0.5f, 1e-5) << c.markup;
  }
}

TEST(DotTextFont, GlyphsFitTheCell) {
  for (int code = 33; code < 127; ++code) {
    const dotGlyph& g = dotTextFont[code];
    EXPECT_GT(g.strokeCount, 0) << code;
    EXPECT_GT(g.width, 0) << code;
    for (int i = 0; i < g.strokeCount; ++i)
      for (int k = 0; k < 4; ++k) {
        EXPECT_GE(g.strokes[i][k], -0.3f) << code;
        EXPECT_LE(g.strokes[i][k], 1.3f) << code;
      }
  }
  EXPECT_EQ(G(' ').strokeCount, 0);
  EXPECT_GT(G(' ').width, 0);
  EXPECT_EQ(dotTextFont[160].strokeCount, 0);
  EXPECT_EQ(G('A').strokeCount, 3);
  // Capitals stand on the baseline and reach the capital height.
  float lo = 1, hi = 0;
  for (int i = 0; i < 3; ++i)
    for (int k : {1, 3}) lo = std::min(lo, G('A').strokes[i][k]), hi = std::max(hi, G('A').strokes[i][k]);
  EXPECT_NEAR(lo, 0.2f, 1e-4);
  EXPECT_NEAR(hi, 0.8f, 1e-4);
  // Upright, not mirrored: A's apex is at the top and V's at the bottom,
  // both in the middle; L's foot runs to the right.
  auto apexY = [](const dotGlyph& g) {
    for (int i = 0; i < g.strokeCount; ++i)
      for (int k : {0, 2})
        if (std::fabs(g.strokes[i][k] - 0.5f) < 1e-4) return g.strokes[i][k + 1];
    return -1.0f;
  };
  EXPECT_NEAR(apexY(G('A')), 0.8f, 1e-4);
  EXPECT_NEAR(apexY(G('V')), 0.2f, 1e-4);
  const dotGlyph& l = G('L');
  ASSERT_EQ(l.strokeCount, 2);
  EXPECT_NEAR(l.strokes[1][1], 0.2f, 1e-4);
  EXPECT_GT(l.strokes[1][2], l.strokes[1][0]);
  // Accented letters are their base letter and more.
  for (int code : {0xC0, 0xC9, 0xD1, 0xE4, 0xE7, 0xF1, 0xFC})
    EXPECT_GT(dotTextFont[code].strokeCount, 0) << code;
  EXPECT_EQ(dotTextFont[0xC5].strokeCount, G('A').strokeCount + 4);
  // The symbol font holds the 24 Greek letters at A to X.
  for (int code = 'A'; code <= 'X'; ++code) EXPECT_GT(dotSymbolFont[code].strokeCount, 0) << code;
}

}  // namespace dottext_test
