// The HP-GL/2 shape drawing: axes and scale, pens and line types, dash
// patterns, the strokes of each element kind, and the plot rendered by an
// outside plotter program (hp2xx) with ink where the projection is.
#include "viz/viz_adapters/src/lodex/writers/hpgl/dvfhpglwrite.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "testsupport/tsgolden.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglmarkup.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace {

// A shape with one body whose polyform has a finest level.
struct Shape {
  dvfShape* shape = dvfShapeCreate();
  dvfBody* body = dvfShapeGetCreateBody(shape, DVF_BODY_SURFACE, 1, nullptr);
  dotLod* level = dotPolyformGetCreateLod(dvfBodyGetCreatePolyform(shape, body), 0, -1, nullptr);
  std::vector<dappAppearance*> appearances;
  ~Shape() {
    dvfShapeFree(shape);
    for (dappAppearance* a : appearances) {
      dappMaterialFree(a->material);
      dappLineStyleFree(a->lineStyle);
      dappAppearanceFree(a);
    }
  }
  dotCoord* V(float x, float y, float z) {
    const float p[3] = {x, y, z};
    return dotOctreeGetCreateCoord(shape->octree, 0, p, nullptr, nullptr, nullptr);
  }
  dotGroup* Group(dappAppearance* a = nullptr) { return dotLodGetCreateGroup(level, a, 0); }
  void Triangle(dotGroup* g, dotCoord* a, dotCoord* b, dotCoord* c) { dotGroupAddTriangle(shape->octree, g, a, b, c); }
  void Line(dotGroup* g, dotCoord* a, dotCoord* b) { dotGroupAddLine(shape->octree, g, a, b); }
  dappAppearance* Appearance(float r, float g, float b, const char* pattern = nullptr) {
    dappAppearance* a = dappAppearanceCreate();
    a->material = dappMaterialCreate();
    a->material->ambient[0] = r, a->material->ambient[1] = g, a->material->ambient[2] = b;
    a->value = 0.0005f;
    if (pattern) {
      a->lineStyle = dappLineStyleCreate();
      a->lineStyle->name = strdup(pattern);
      a->lineStyle->value[0] = 0.01f;  // pattern length
      a->lineStyle->value[1] = 0.001f; // width
    }
    appearances.push_back(a);
    return a;
  }
  std::string Text(dvfHpglOptions o = {}) {
    std::string out;
    EXPECT_TRUE(dvfHpglShapeDrawingText(shape, o, &out));
    return out;
  }
};

// The drawing part: what follows the header's line.
std::string Body(const std::string& text) { return text.substr(text.find('\n') + 1); }
std::string Header(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

TEST(HpglWriter, AxesFollowTheFlatDirectionOrTheCode) {
  struct Case {
    float hi[3];
    int code;
    const char* firstTriangle;
  } cases[] = {
      // Flat in z: x across, y up; the longer extent (x, 2) maps to 1000000.
      {{2, 1, 0}, -1, "PA0,0PDPA1000000,0,0,500000,0,0PU"},
      // Flat in y: x across, z up.
      {{2, 0, 1}, -1, "PA0,0PDPA1000000,0,0,500000,0,0PU"},
      // Flat in x: y across, z up.
      {{0, 2, 1}, -1, "PA0,0PDPA1000000,0,0,500000,0,0PU"},
      // z across, y up, explicitly.
      {{1, 1, 2}, 0x21, "PA0,0PDPA1000000,0,0,500000,0,0PU"},
      // x across, y up flipped: y plots as (max - y) * scale, negated.
      {{2, 1, 0}, 0x05, "PA0,500000PDPA1000000,500000,0,0,0,500000PU"},
  };
  for (const Case& c : cases) {
    Shape s;
    dotGroup* g = s.Group();
    // Corners: the origin, the far end of the first axis, the far end of the second.
    const float* h = c.hi;
    const int across = c.code < 0 ? (h[2] == 0 ? 0 : h[1] == 0 ? 0 : 1) : (c.code >> 4) & 3;
    const int up = c.code < 0 ? (h[2] == 0 ? 1 : 2) : c.code & 3;
    float a[3] = {0, 0, 0}, b[3] = {0, 0, 0}, d[3] = {0, 0, 0};
    b[across] = h[across], d[up] = h[up];
    s.Triangle(g, s.V(a[0], a[1], a[2]), s.V(b[0], b[1], b[2]), s.V(d[0], d[1], d[2]));
    s.V(h[0], h[1], h[2]);  // the box's far corner
    const std::string body = Body(s.Text({c.code, 1000000}));
    EXPECT_NE(body.find(c.firstTriangle), std::string::npos) << "code " << c.code << ": " << body;
  }
}

TEST(HpglWriter, HeaderScalesEveryAccuracyToTheSamePlotterUnits) {
  for (int accuracy : {10, 1000, 1000000}) {
    Shape s;
    s.Triangle(s.Group(), s.V(1, 1, 0), s.V(3, 1, 0), s.V(1, 2, 0));
    const std::string text = s.Text({-1, accuracy});
    const double scale = (accuracy < 1000 ? 1000 : accuracy) / 2.0;
    char sc[128];
    std::snprintf(sc, sizeof sc, "SC%f,%.8f,%f,%.8f,2;\n", -1 * scale, 40000 / scale, -1 * scale, 40000 / scale);
    EXPECT_EQ(Header(text), std::string("\x1b" "E;\x1b%0B;IN;IP;QL66;NP2;CR0,255,0,255,0,255;PC0,0,0,0PC1,254,254,254;LT;SP0;PW0.25;PA;") + sc)
        << accuracy;
    const int far = int(2 * scale);  // x 3 sits at (3 - 1) * scale
    EXPECT_NE(text.find("PA0,0PDPA" + std::to_string(far) + ",0,"), std::string::npos) << text;
  }
}

TEST(HpglWriter, DashPatternsBecomePercentages) {
  struct Case {
    const char* pattern;
    const char* ul;
  } cases[] = {
      {"U5D10", "UL1,0.0000,33.3333,66.6667;"},
      {"D0U10", "UL1,0.0999,99.9001;"},
      {"D5U5", "UL1,50.0000,50.0000;"},
      {"D5U5X7", "UL1,50.0000,50.0000;"},  // stops at the stray letter
      {"U0", "UL1,100;"},                  // nothing to proportion: solid
  };
  for (const Case& c : cases) {
    Shape s;
    dappAppearance* a = s.Appearance(1, 0, 0, c.pattern);
    s.Line(s.Group(a), s.V(0, 0, 0), s.V(1, 1, 0));
    const std::string text = s.Text();
    EXPECT_NE(Header(text).find(c.ul), std::string::npos) << c.pattern << ": " << Header(text);
    // The line draws with its type and pattern length (x 1000), its pen and its style width.
    EXPECT_NE(Body(text).find("SP2PW1.0000LT1,10.0000,1PA0,0PDPA1000000,1000000PU"), std::string::npos)
        << c.pattern << ": " << Body(text);
  }
  // Twenty elements at most.
  Shape s;
  std::string longPattern;
  for (int i = 0; i < 15; ++i) longPattern += "D1U1";
  s.Line(s.Group(s.Appearance(0, 0, 1, longPattern.c_str())), s.V(0, 0, 0), s.V(1, 0, 0));
  const std::string h = Header(s.Text());
  const size_t ul = h.find("UL1");
  ASSERT_NE(ul, std::string::npos);
  const std::string list = h.substr(ul, h.find(';', ul) - ul);
  EXPECT_EQ(std::count(list.begin(), list.end(), ','), 20) << list;
}

TEST(HpglWriter, PensAreSharedAndSelectedOnlyOnChange) {
  Shape s;
  dappAppearance* red = s.Appearance(1, 0, 0);
  dappAppearance* red2 = s.Appearance(1, 0, 0);
  dappAppearance* grey = s.Appearance(0.5f, 0.5f, 0.5f);
  s.Line(s.Group(red), s.V(0, 0, 0), s.V(1, 0, 0));
  s.Line(s.Group(red2), s.V(0, 1, 0), s.V(1, 1, 0));
  s.Line(s.Group(grey), s.V(0, 0, 0), s.V(0, 1, 0));
  const std::string text = s.Text();
  EXPECT_NE(Header(text).find("NP4;CR0,255,0,255,0,255;PC0,0,0,0PC1,254,254,254PC2,254,0,0PC3,127,127,127;"),
            std::string::npos)
      << Header(text);
  // One pen selection for both red groups (lines keep the default style
  // width), the grey pen after.
  EXPECT_EQ(Body(text),
            "SP2PA0,0PDPA1000000,0PUPA0,1000000PDPA1000000,1000000PU"
            "SP3PA0,0PDPA0,1000000PU;\nSP0;EC;PG;\x1b");
}

TEST(HpglWriter, PointsPolylinesAndWireframes) {
  Shape s;
  dotGroup* g = s.Group();
  dotGroupAddPoint(s.shape->octree, g, s.V(1, 1, 0));
  s.Triangle(g, s.V(0, 0, 0), s.V(2, 0, 0), s.V(0, 2, 0));
  std::string body = Body(s.Text());
  // Pen 1 without an appearance; the point a one-unit stroke.
  EXPECT_EQ(body, "SP1PA500000,500000PDPA500001,500000PUPA0,0PDPA1000000,0,0,1000000,0,0PU;\nSP0;EC;PG;\x1b");

  // A group of the wireframe appearance anywhere removes every triangle outline.
  dappAppearance* saved = dotWireframeAppearance;
  dappAppearance* wire = dappAppearanceCreate();
  dotWireframeAppearance = wire;
  s.Line(s.Group(wire), s.V(0, 0, 0), s.V(2, 2, 0));
  body = Body(s.Text());
  dotWireframeAppearance = saved;
  dappAppearanceFree(wire);
  EXPECT_EQ(body.find("PA0,0PDPA1000000,0,0"), std::string::npos) << body;
  EXPECT_NE(body.find("PA0,0PDPA1000000,1000000PU"), std::string::npos) << body;
}

TEST(HpglWriter, PolylineSkipsRepeatedPlotPoints) {
  Shape s;
  dotGroup* g = s.Group();
  // A long line fixes the scale; the polyline's points all plot to one spot.
  s.Line(g, s.V(0, 0, 0), s.V(1000, 0, 0));
  dotGroup* p = s.Group(s.Appearance(0, 1, 0));
  dotCoord* a = s.V(5, 5, 0);
  dotCoord* b = s.V(5.0001f, 5, 0);
  dotCoord* c = s.V(5.0002f, 5, 0);
  s.Line(p, a, b);
  s.Line(p, b, c);
  dotPolyline* pl = static_cast<dotPolyline*>(std::calloc(1, sizeof(dotPolyline)));
  pl->first = p->lines->next;  // the older line starts the chain
  pl->first->chain = p->lines;
  p->lines->chain = nullptr;
  p->polylines = pl;
  p->organisation |= kDotOrgLines;
  p->listedLines = nullptr;
  const std::string body = Body(s.Text());
  EXPECT_NE(body.find("PA5000,5000PDPAPU"), std::string::npos) << body;
}

TEST(HpglWriter, BodyMatrixMovesItsPoints) {
  Shape s;
  s.Line(s.Group(), s.V(0, 0, 0), s.V(1, 1, 0));
  s.body->matrix[12] = 0.5f;  // translate x by a half
  EXPECT_NE(Body(s.Text()).find("PA500000,0PDPA1500000,1000000PU"), std::string::npos) << Body(s.Text());
}

TEST(HpglWriter, NumbersUseAPointUnderACommaLocale) {
  locale_t comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", locale_t(nullptr));
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma here";
  Shape s;
  s.Line(s.Group(s.Appearance(1, 0, 0, "D5U5")), s.V(0, 0, 0), s.V(3, 1, 0));
  locale_t old = uselocale(comma);
  const std::string text = s.Text();
  uselocale(old);
  freelocale(comma);
  EXPECT_NE(text.find("UL1,50.0000,50.0000"), std::string::npos) << text;
  EXPECT_NE(text.find("PW0.25;PA;SC-0.000000,"), std::string::npos) << text;
}

TEST(HpglWriter, FailuresLeaveNoFile) {
  EXPECT_EQ(dvfHpglShapeDrawingWrite(nullptr, "/tmp/never.plt", {}), -1);
  Shape s;
  s.Line(s.Group(), s.V(0, 0, 0), s.V(1, 1, 0));
  EXPECT_EQ(dvfHpglShapeDrawingWrite(s.shape, "/nonexistent-folder/x.plt", {}), -1);
}

// A planar markup draws its leader and text levels with the rest.
TEST(HpglWriter, PlanarMarkupsAreDrawn) {
  Shape s;
  s.Line(s.Group(), s.V(0, 0, 0), s.V(1, 1, 0));
  dglShell* shell = dvfShapeAddShell(s.shape, DVF_BODY_SOLID);
  dglMarkup* m = dglMarkupCreatePlanar(s.shape->octree);
  dotGroup* leaders = dotLodGetCreateGroup(dglMarkupGetCreateLod(m, kDglLeaderLod, true), nullptr, 0);
  s.Line(leaders, s.V(0, 0.5f, 0), s.V(1, 0.5f, 0));
  dotGroup* text = dotLodGetCreateGroup(dglMarkupGetCreateLod(m, kDglTextLod, true), nullptr, 0);
  s.Line(text, s.V(0.5f, 0, 0), s.V(0.5f, 1, 0));
  dglShellAddMarkup(shell, m);
  const std::string body = Body(s.Text());
  EXPECT_NE(body.find("PA0,500000PDPA1000000,500000PU"), std::string::npos) << body;
  EXPECT_NE(body.find("PA500000,0PDPA500000,1000000PU"), std::string::npos) << body;
}

// Through the writing stage: the drawing is a gzip file with the output
// flag, holding the same plot, and becomes a viewable of the node.
TEST(HpglWriter, WritingStageCompressesAndRecordsTheViewable) {
  char dir[] = "/tmp/hpglstageXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  dvfFile* conversion = dvfFileCreate(nullptr);
  conversion->outputFolder = strdup(dir);
  dvfAssemblySetName(conversion->root, "part");
  dvfShape* shape = dvfAssemblyCreateShape(conversion->root);
  dvfBody* body = dvfShapeGetCreateBody(shape, DVF_BODY_SURFACE, 1, nullptr);
  dotGroup* g = dotLodGetCreateGroup(dotPolyformGetCreateLod(dvfBodyGetCreatePolyform(shape, body), 0, -1, nullptr),
                                     nullptr, 0);
  const float a[3] = {0, 0, 0}, b[3] = {1, 1, 0};
  dotGroupAddLine(shape->octree, g, dotOctreeGetCreateCoord(shape->octree, 0, a, nullptr, nullptr, nullptr),
                  dotOctreeGetCreateCoord(shape->octree, 0, b, nullptr, nullptr, nullptr));
  std::string plain;
  ASSERT_TRUE(dvfHpglShapeDrawingText(shape, {}, &plain));
  conversion->outputFlags |= kDvfOutputGzipHpgl;
  ASSERT_EQ(dvfWriteHpglDrawing(conversion, conversion->root), 0);
  const dvfViewable* v = conversion->root->viewables;
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->kind, 1);
  ASSERT_NE(v->fileText, nullptr);
  EXPECT_STREQ(v->name, v->fileText);
  const std::string path = std::string(dir) + "/" + v->fileText;
  gzFile in = gzopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::string back(plain.size() + 16, '\0');
  const int n = gzread(in, back.data(), unsigned(back.size()));
  gzclose(in);
  back.resize(size_t(std::max(n, 0)));
  EXPECT_EQ(back, plain);
  std::ifstream raw(path, std::ios::binary);
  EXPECT_EQ(raw.get(), 0x1f);
  std::remove(path.c_str());
  rmdir(dir);
  dvfFileFree(conversion);
}

// ---- rendered by the outside plotter program ----------------------------------

TEST(HpglWriter, PlotterProgramDrawsTheProjection) {
  if (std::system("command -v hp2xx >/dev/null 2>&1") != 0) GTEST_SKIP() << "hp2xx is not installed";
  char dir[] = "/tmp/hpgltestXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string plt = std::string(dir) + "/shape.plt", png = std::string(dir) + "/shape.png";
  // A right triangle in the xz plane (flat in y: x across, z up), long leg along x.
  Shape s;
  // Pen 0 (black) is the plotter's background: the strokes draw in red.
  s.Triangle(s.Group(s.Appearance(1, 0, 0)), s.V(0, 0, 0), s.V(2, 0, 0), s.V(0, 0, 1));
  ASSERT_EQ(dvfHpglShapeDrawingWrite(s.shape, plt.c_str(), {}), 0);
  const std::string cmd = "hp2xx -q -m png -d 100 -f " + png + " " + plt + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  TS_Image image;
  ASSERT_TRUE(TS_ReadPng(png, 3, &image));
  const int w = image.width, h = image.height;
  // The picture is cropped to the drawing: its width is twice its height,
  // as the triangle's box; the three sides carry red ink, the inside none.
  ASSERT_GT(w, 20);
  EXPECT_NEAR(double(w) / h, 2.0, 0.15) << w << "x" << h;
  auto ink = [&](double fx, double fy) {  // fraction across, fraction up
    const int cx = int(fx * (w - 1)), cy = int((1 - fy) * (h - 1));
    for (int y = std::max(0, cy - 2); y <= std::min(h - 1, cy + 2); ++y)
      for (int x = std::max(0, cx - 2); x <= std::min(w - 1, cx + 2); ++x)
        if (image.at(x, y)[0] > 128 && image.at(x, y)[1] < 128) return true;
    return false;
  };
  EXPECT_TRUE(ink(0.5, 0.0));   // the bottom leg
  EXPECT_TRUE(ink(0.0, 0.5));   // the left leg
  EXPECT_TRUE(ink(0.5, 0.5));   // the hypotenuse's middle
  EXPECT_FALSE(ink(0.2, 0.3));  // inside: outlines only
  EXPECT_FALSE(ink(0.8, 0.8));  // beyond the hypotenuse
  if (::testing::Test::HasFailure()) return;  // keep the files to look at
  std::remove(plt.c_str());
  std::remove(png.c_str());
  rmdir(dir);
}

}  // namespace
