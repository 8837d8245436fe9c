// qv-export writing EPS: the file is drawn by Ghostscript and compared with
// the engine's own picture of the same drawing (qv-render), placed pixel on
// pixel through the file's high-resolution bounding box. A pixel differs
// when a channel is more than 40 levels away; Ghostscript and the engine
// antialias edges and convert the file's CMYK back to RGB each their own
// way, so a small share may differ, but a stroke or a fill left out of the
// file is seen. The structure of the text: header comments, the prolog
// defining the operators used, balanced layers, colours written once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "testsupport/tsgolden.h"
#include "testsupport/tsrun.h"
#include "testsupport/tsshapes.h"
#include "testsupport/tstemp.h"

namespace eps_test {

const std::string kPaths = QOR_TEST_DATA "/eps-paths.docscript";
const std::string kText = QOR_TEST_DATA "/eps-text.docscript";
const std::string kFills = QOR_TEST_DATA "/eps-fills.docscript";
const std::string kMarks = QOR_TEST_DATA "/eps-marks.svg";
const std::string kCurvedFills = QOR_TEST_DATA "/eps-curved-fills.docscript";
const std::string kPoints = QOR_TEST_DATA "/eps-points.cgm";
constexpr int kDpi = 144;  // two pixels a point

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Eps : public ::testing::Test {
 protected:
  TS_TempDir dir{"qveps"};

  std::string Export(const std::string& script, const std::string& name, const std::string& options = "") {
    const std::string out = dir / name;
    const TS_RunResult r =
        TS_Run(TS_Quote(QV_EXPORT_EXE) + " " + TS_Quote(script) + " " + TS_Quote(out) + options);
    EXPECT_EQ(r.exit, 0) << r.Both();
    return out;
  }
  TS_Image Engine(const std::string& script) {
    const std::string png = dir / "engine.png";
    const TS_RunResult r = TS_Run(TS_Quote(QV_RENDER_EXE) + " " + TS_Quote(script) + " " + TS_Quote(png) +
                                  " --dpi " + std::to_string(kDpi));
    EXPECT_EQ(r.exit, 0) << r.Both();
    TS_Image image;
    EXPECT_TRUE(TS_ReadPng(png, 3, &image)) << png;
    return image;
  }
  // Ghostscript's picture of the file on a page of the engine picture's
  // size: qv-render keeps one pixel around the drawing's extent, which is
  // the file's high-resolution bounding box, and samples pixels at their
  // centres, half a pixel in from Ghostscript's pixel corners.
  TS_Image Ghostscript(const std::string& eps, int width, int height, const std::string& boxOf = "") {
    const std::string text = ReadAll(boxOf.empty() ? eps : boxOf);
    std::smatch m;
    static const std::regex kBox(R"(%%HiResBoundingBox: (\S+) (\S+) (\S+) (\S+))");
    EXPECT_TRUE(std::regex_search(text, m, kBox));
    const double pixel = 72.0 / kDpi;
    const double tx = -std::stod(m[1]) + 1.5 * pixel, ty = (height - 1.5) * pixel - std::stod(m[4]);
    char translate[96];
    std::snprintf(translate, sizeof translate, "%.4f %.4f translate", tx, ty);
    const std::string png = eps + ".png";
    const TS_RunResult r = TS_Run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -dGraphicsAlphaBits=4 "
                                  "-dTextAlphaBits=4 -r" + std::to_string(kDpi) + " -g" + std::to_string(width) + "x" +
                                  std::to_string(height) + " -sOutputFile=" + TS_Quote(png) + " -c " +
                                  TS_Quote(translate) + " -f " + TS_Quote(eps));
    EXPECT_EQ(r.exit, 0) << r.Both();
    TS_Image image;
    EXPECT_TRUE(TS_ReadPng(png, 3, &image)) << png << "\n" << r.Both();
    return image;
  }
  // A file without the preview's binary header: plain PostScript.
  std::string ExportPlain(const std::string& script, const std::string& name, const std::string& options = "") {
    return Export(script, name, " --eps-no-preview" + options);
  }
  // The drawing's script without the lines that match.
  std::string Without(const std::string& script, const std::string& drop, const std::string& name) {
    std::istringstream in(ReadAll(script));
    std::ofstream out(dir / name);
    std::string line;
    bool skipping = false;
    while (std::getline(in, line)) {
      // An object's modifiers go with it.
      if (line.rfind(drop, 0) == 0) skipping = true;
      else if (skipping && (line.rfind("style", 0) == 0 || line.rfind("fill", 0) == 0 ||
                            line.rfind("font", 0) == 0 || line.rfind("textcolor", 0) == 0 ||
                            line.rfind("pixels", 0) == 0))
        continue;
      else skipping = false;
      if (!skipping) out << line << "\n";
    }
    return dir / name;
  }
};

// Pixels with a channel more than 40 levels apart, as a share of the picture.
double DifferingShare(const TS_Image& a, const TS_Image& b) {
  return double(TS_CountDiffering(a, b, 40)) / (double(a.width) * a.height);
}

// What the two renderers still draw apart, drawing by drawing. Paths:
// antialiased edges, the file's CMYK converted back by Ghostscript's colour
// management (within a few levels), and arrow heads a pixel apart; the
// largest group left is the short solid end of the dashed run (14 pixels),
// which the export keeps and the engine's screen drawing does not. Texts:
// each renderer fits the glyphs to its own pixel grid, so whole lines of
// text stand up to a pixel apart (the engine's glyphs sit higher than its
// own outlines drawn by Ghostscript, too): many edge pixels differ by more
// than 40 levels, but no glyph, stroke of a glyph or dot goes missing (the
// largest group of differing pixels is 14); the frames' colours come back
// from the file's CMYK within 20 levels. Fills: the engine draws the
// 0.2 mm hatch lines one crisp pixel wide, Ghostscript over two pixels in
// grey, so most pixels along the lines differ in level, but not in shape
// (6 of 78,000 ink pixels, none next to another). Marks: each dot is a
// point across in the file, a pixel on screen, so the dots differ at their
// edges (1.7 %) but every shape agrees as ink.
struct Drawing {
  const char* name;
  const std::string* script;
  TS_ShapeRule rule;
  double share;
  bool inkOnly = false;  // compared as ink and paper: the shapes, not their colours
};
const Drawing kDrawings[] = {
    {"eps-paths", &kPaths, {48, 1, 0.002, 20}, 0.012},
    {"eps-text", &kText, {48, 1, 0.018, 20}, 0.042},
    {"eps-fills", &kFills, {48, 1, 0.001, 20}, 0.06},
    // A star and a ring filled even-odd as the engine fills them (non-zero
    // would fill their middles), a hidden square, tiny dots. Its colours are
    // direct RGB, which the file carries as CMYK without black and
    // Ghostscript's colour management brings back a little lighter: only
    // the shapes are compared.
    {"eps-marks", &kMarks, {48, 1, 0.002, 20}, 0.03, true},
};

// Ink (black) where a pixel is darker than light grey, paper (white) elsewhere.
TS_Image Inked(TS_Image image) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint8_t* p = image.at(x, y);
      const uint8_t v = (p[0] * 3 + p[1] * 6 + p[2]) / 10 < 200 ? 0 : 255;
      p[0] = p[1] = p[2] = v;
    }
  return image;
}

TEST_F(Eps, GhostscriptDrawsTheEnginesPicture) {
  for (const Drawing& d : kDrawings) {
    SCOPED_TRACE(d.name);
    TS_Image engine = Engine(*d.script);
    TS_Image gs = Ghostscript(Export(*d.script, std::string(d.name) + ".eps"), engine.width, engine.height);
    if (d.inkOnly) engine = Inked(engine), gs = Inked(gs);
    ASSERT_EQ(gs.width, engine.width);
    ASSERT_EQ(gs.height, engine.height);
    const double share = DifferingShare(gs, engine);
    std::printf("%s: differing share %.4f\n", d.name, share);
    EXPECT_LE(share, d.share);
    // Any mark larger than the allowed group is noticed. (The smallest marks,
    // the short solid ends the export keeps at the end of a dashed run, are
    // drawn by the file only.)
    EXPECT_TRUE(TS_LikeReferenceTightly(gs, engine, d.name, d.rule));
  }
}

// The comparison fails when the file lacks a stroke, a fill, a text or an
// image that the engine draws.
TEST_F(Eps, MissingObjectIsSeen) {
  struct Case {
    const Drawing& drawing;
    const char* drop;
  } const cases[] = {
      {kDrawings[0], "bezier"},        {kDrawings[0], "polygon"},    {kDrawings[0], "ellipse 140"},
      {kDrawings[1], "text 0 60"},     {kDrawings[1], "text 0 20"},  {kDrawings[1], "text 70 60"},
      {kDrawings[1], "text 10 33"},    {kDrawings[1], "text 50 14"},
      {kDrawings[2], "rect 50 30"},    {kDrawings[2], "raster 50 0"}, {kDrawings[2], "raster 100 0"},
  };
  std::map<const Drawing*, TS_Image> engine;
  for (const Drawing& d : kDrawings) engine[&d] = Engine(*d.script);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.drawing.name) + " without " + c.drop);
    const TS_Image& picture = engine[&c.drawing];
    const std::string script = Without(*c.drawing.script, c.drop, "less.docscript");
    const TS_Image gs = Ghostscript(Export(script, "less.eps"), picture.width, picture.height);
    EXPECT_FALSE(TS_LikeReference(gs, picture, "eps-less", c.drawing.rule, false));
  }
}

// The engine's fill edges of curves (filled with no outline: circles down to
// a few pixels across, a slanted and turned ellipse, an arc closed by its
// chord, a Bezier blob) lie where Ghostscript puts the file's exact curves:
// a pixel is ink where it is more than half covered (darker than mid-grey),
// and every pixel of either picture has its class within one pixel of the
// other's. A wrong or coarse outline (a chord closing an arc elsewhere, too
// few points on a curve) leaves groups of pixels two or more away.
TEST_F(Eps, CurvedFillEdgesLieWhereGhostscriptDrawsThem) {
  const TS_Image engine = Engine(kCurvedFills);
  const TS_Image gs = Ghostscript(Export(kCurvedFills, "curved-fills.eps"), engine.width, engine.height);
  ASSERT_EQ(gs.width, engine.width);
  ASSERT_EQ(gs.height, engine.height);
  EXPECT_TRUE(TS_LikeReferenceTightly(gs, engine, "eps-curved-fills", TS_ShapeRule{128, 1, 0.0001, 1}));
}

// Dots far below a pixel (a scatter plot's markers) show in the file as
// they show on screen: every dark pixel of the engine's picture has a dark
// pixel of Ghostscript's next to it, where an antialiasing reader would
// have shaded a dot of its own size too faint to see.
TEST_F(Eps, TinyDotsShow) {
  const TS_Image engine = Engine(kMarks);
  const TS_Image gs = Ghostscript(ExportPlain(kMarks, "marks.eps"), engine.width, engine.height);
  ASSERT_EQ(gs.width, engine.width);
  auto dark = [](const TS_Image& i, int x, int y) {
    const uint8_t* p = i.at(x, y);
    return p[0] < 128 && p[1] < 128 && p[2] < 128;
  };
  int dots = 0, missing = 0;
  // The dots' rows: below the star and the ring (user y 110 to 134 of 150).
  for (int y = engine.height * 105 / 150; y < engine.height; ++y)
    for (int x = 0; x < engine.width; ++x) {
      if (!dark(engine, x, y)) continue;
      ++dots;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx)
          near = x + dx >= 0 && x + dx < gs.width && y + dy >= 0 && y + dy < gs.height && dark(gs, x + dx, y + dy);
      missing += !near;
    }
  EXPECT_GE(dots, 96);
  EXPECT_EQ(missing, 0);
}

// Points drawn as lines a unit long with a pen two hundred units wide (as
// plotting programs write a scatter plot) show in the file as the dots of
// the pen's width they are on screen: every group of ink of the engine's
// picture has ink of Ghostscript's under it. They were left out of the
// file: the walk took them for lines of no length.
TEST_F(Eps, PointsDrawnAsShortLinesShow) {
  const TS_Image engine = Inked(Engine(kPoints));
  const TS_Image gs = Inked(Ghostscript(ExportPlain(kPoints, "points.eps"), engine.width, engine.height));
  ASSERT_EQ(gs.width, engine.width);
  ASSERT_EQ(gs.height, engine.height);
  auto ink = [](const TS_Image& i, int x, int y) {
    return x >= 0 && y >= 0 && x < i.width && y < i.height && i.at(x, y)[0] == 0;
  };
  int engineInk = 0, gsInk = 0, missing = 0;
  for (int y = 0; y < engine.height; ++y)
    for (int x = 0; x < engine.width; ++x) {
      gsInk += ink(gs, x, y);
      if (!ink(engine, x, y)) continue;
      ++engineInk;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) near = ink(gs, x + dx, y + dy);
      missing += !near;
    }
  // 40 dots of a few pixels each.
  EXPECT_GE(engineInk, 40 * 4);
  EXPECT_EQ(missing, 0);
  EXPECT_GE(gsInk, engineInk / 2);
}

// The document-structure checker of epstool passes the file: no line with
// its end longer than 255 characters, not even in a copied font.
TEST_F(Eps, EpstoolFindsNoStructureFault) {
  const TS_RunResult r = TS_Run("epstool --test-eps " + TS_Quote(Export(kText, "dsc.eps")));
  EXPECT_EQ(r.exit, 0) << r.Both();
  EXPECT_NE(r.Both().find("PASS"), std::string::npos) << r.Both();
  EXPECT_EQ(r.Both().find("must be shorter"), std::string::npos) << r.Both();
}

// The sections of a file with a preview, as its 30-byte binary header
// places them.
struct DosEps {
  std::string postscript, tiff;
};
uint32_t LE32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + i]);
  return v;
}
uint16_t LE16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

DosEps Sections(const std::string& file) {
  DosEps out;
  EXPECT_GE(file.size(), 30u);
  if (file.size() < 30) return out;
  EXPECT_EQ(file.substr(0, 4), std::string("\xC5\xD0\xD3\xC6"));
  const uint32_t psAt = LE32(file, 4), psLength = LE32(file, 8), tiffAt = LE32(file, 20), tiffLength = LE32(file, 24);
  EXPECT_EQ(psAt, 30u);
  EXPECT_EQ(LE32(file, 12), 0u);  // no metafile
  EXPECT_EQ(LE32(file, 16), 0u);
  EXPECT_EQ(LE16(file, 28), 0xFFFFu);
  // The PostScript, then the image, then nothing.
  EXPECT_EQ(tiffAt, psAt + psLength);
  EXPECT_EQ(size_t(tiffAt) + tiffLength, file.size());
  if (size_t(tiffAt) + tiffLength > file.size() || tiffAt < psAt + psLength) return out;
  out.postscript = file.substr(psAt, psLength);
  out.tiff = file.substr(tiffAt, tiffLength);
  return out;
}

// The preview's pixels as RGB: its PackBits strips through its colour map.
TS_Image DecodePreview(const std::string& t, std::map<int, uint32_t>& tags) {
  const int w = int(tags[256]), h = int(tags[257]), rowsPerStrip = int(tags[278]);
  TS_Image image(w, h);
  if (w <= 0 || h <= 0 || rowsPerStrip <= 0) return TS_Image{};
  const int strips = (h + rowsPerStrip - 1) / rowsPerStrip;
  auto listed = [&](int tag, int i) { return strips == 1 ? tags[tag] : LE32(t, tags[tag] + 4 * size_t(i)); };
  std::vector<uint8_t> index;
  for (int i = 0; i < strips; ++i) {
    size_t at = listed(273, i);
    const size_t end = at + listed(279, i);
    while (at < end && end <= t.size()) {
      const int n = int8_t(t[at++]);
      if (n >= 0) index.insert(index.end(), t.begin() + at, t.begin() + at + n + 1), at += n + 1;
      else if (n != -128) index.insert(index.end(), size_t(1 - n), uint8_t(t[at++]));
    }
  }
  if (index.size() < size_t(w) * h) return TS_Image{};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t k = index[size_t(y) * w + x];
      for (int ch = 0; ch < 3; ++ch) image.at(x, y)[ch] = uint8_t(LE16(t, tags[320] + 512 * size_t(ch) + 2 * k) >> 8);
    }
  return image;
}

// Pixels darker than half in some channel.
int InkPixels(const TS_Image& image) {
  int n = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.at(x, y);
      n += (p[0] < 128 || p[1] < 128 || p[2] < 128) ? 1 : 0;
    }
  return n;
}

// The preview is a TIFF file of its own: little-endian, offsets from its
// first byte, an 8-bit PackBits palette image the size of the bounding box,
// which the engine's TIFF reader opens.
TEST_F(Eps, PreviewIsATiffOfTheBoundingBox) {
  const DosEps eps = Sections(ReadAll(Export(kPaths, "preview.eps")));
  EXPECT_EQ(eps.postscript.rfind("%!PS-Adobe-3.0 EPSF-3.0\r\n", 0), 0u);
  EXPECT_EQ(eps.postscript.substr(eps.postscript.size() - 7), "%%EOF\r\n");
  ASSERT_GE(eps.tiff.size(), 10u);
  ASSERT_EQ(eps.tiff.substr(0, 4), std::string("II*\0", 4));
  // The directory's tags: values that fit in the entry stand in its first bytes.
  const uint32_t ifd = LE32(eps.tiff, 4);
  ASSERT_LT(ifd + 2, eps.tiff.size());
  const int entries = LE16(eps.tiff, ifd);
  ASSERT_LE(ifd + 2 + 12 * size_t(entries), eps.tiff.size());
  std::map<int, uint32_t> tags;
  for (int i = 0; i < entries; ++i) {
    const size_t e = ifd + 2 + 12 * size_t(i);
    tags[LE16(eps.tiff, e)] = LE16(eps.tiff, e + 2) == 3 ? LE16(eps.tiff, e + 8) : LE32(eps.tiff, e + 8);
  }
  EXPECT_EQ(tags[258], 8u);      // bits per sample
  EXPECT_EQ(tags[259], 32773u);  // PackBits
  EXPECT_EQ(tags[262], 3u);      // palette
  EXPECT_TRUE(tags.count(320));  // colour map
  // Offsets count from the section's start: the strips (or the list of
  // their offsets) lie after the directory, inside the section.
  EXPECT_GT(tags[273], ifd);
  EXPECT_LT(tags[273], eps.tiff.size());

  const std::string tif = dir / "preview.tif";
  std::ofstream(tif, std::ios::binary) << eps.tiff;
  const TS_RunResult r = TS_Run(TS_Quote(DOCDUMP_EXE) + " " + TS_Quote(tif));
  ASSERT_EQ(r.exit, 0) << r.Both();
  std::smatch m;
  static const std::regex kPixels(R"(raster .* pixels=(\d+)x(\d+)/)");
  ASSERT_TRUE(std::regex_search(r.out, m, kPixels)) << r.out;
  static const std::regex kBox(R"(%%HiResBoundingBox: (\S+) (\S+) (\S+) (\S+))");
  std::smatch box;
  ASSERT_TRUE(std::regex_search(eps.postscript, box, kBox));
  // One pixel a point.
  EXPECT_NEAR(std::stod(m[1]), std::stod(box[3]) - std::stod(box[1]), 1.0);
  EXPECT_NEAR(std::stod(m[2]), std::stod(box[4]) - std::stod(box[2]), 1.0);

  // It shows the drawing: as much ink as the engine's own picture at 72 dpi.
  const TS_Image preview = DecodePreview(eps.tiff, tags);
  ASSERT_GT(preview.width, 0);
  const std::string png = dir / "engine72.png";
  const TS_RunResult e = TS_Run(TS_Quote(QV_RENDER_EXE) + " " + TS_Quote(kPaths) + " " + TS_Quote(png) + " --dpi 72");
  ASSERT_EQ(e.exit, 0) << e.Both();
  TS_Image engine;
  ASSERT_TRUE(TS_ReadPng(png, 3, &engine));
  const int ink = InkPixels(preview), engineInk = InkPixels(engine);
  std::printf("preview ink %d, engine ink %d\n", ink, engineInk);
  EXPECT_NEAR(ink, engineInk, engineInk * 0.01);
}

// A drawing less than a point high has no picture to preview: the file is
// plain EPS, with no header in front and nothing after the trailer.
TEST_F(Eps, ADrawingTooThinForAPreviewIsPlainEps) {
  const std::string script = dir / "thin.docscript";
  std::ofstream(script) << "layer \"Lines\" standard\npolyline 0 0 60 0\nstyle 3 1 -256\n";
  const std::string text = ReadAll(Export(script, "thin.eps"));
  EXPECT_EQ(text.rfind("%!PS-Adobe-3.0 EPSF-3.0\r\n", 0), 0u);
  ASSERT_GE(text.size(), 7u);
  EXPECT_EQ(text.substr(text.size() - 7), "%%EOF\r\n");
}

TEST_F(Eps, TextHasTheFrame) {
  const std::string text = Sections(ReadAll(Export(kPaths, "frame.eps"))).postscript;
  EXPECT_EQ(text.rfind("%!PS-Adobe-3.0 EPSF-3.0\r\n", 0), 0u);
  for (const char* line : {"%%Creator: QorDraw 7.3\r\n", "%%BoundingBox: -1 -1 447 440\r\n", "%%EndProlog\r\n",
                           "%%EndSetup\r\n", "%%Trailer\r\n", "(Lines) Ln\r\n", "(Curves) Ln\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Two layers, each opened and closed.
  std::smatch m;
  int begins = 0, ends = 0;
  for (size_t p = 0; (p = text.find("%AI5_BeginLayer", p)) != std::string::npos; ++p) ++begins;
  for (size_t p = 0; (p = text.find("%AI5_EndLayer", p)) != std::string::npos; ++p) ++ends;
  EXPECT_EQ(begins, 2);
  EXPECT_EQ(ends, 2);
}

// The executable names of PostScript text outside comments and strings;
// the strings of pattern layers and their paint styles ("(...) @" and
// "(...) &") are code and are read too.
void Operators(const std::string& ps, std::set<std::string>* out) {
  static const std::regex kNumber(R"([-+]?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?)");
  auto delimiter = [](char ch) { return std::isspace(uint8_t(ch)) || std::strchr("[]{}<>/()%", ch); };
  std::string pendingString;
  for (size_t i = 0; i < ps.size();) {
    const char ch = ps[i];
    if (ch == '%') {
      i = ps.find('\n', i);
      if (i == std::string::npos) break;
    } else if (ch == '(') {
      int depth = 0;
      size_t j = i;
      for (; j < ps.size(); ++j) {
        if (ps[j] == '\\') ++j;
        else if (ps[j] == '(') ++depth;
        else if (ps[j] == ')' && --depth == 0) break;
      }
      pendingString = ps.substr(i + 1, j - i - 1);
      i = j + 1;
    } else if (ch == '/') {
      for (++i; i < ps.size() && !delimiter(ps[i]); ++i) {}
    } else if (delimiter(ch)) {
      ++i;
    } else {
      size_t j = i;
      while (j < ps.size() && !delimiter(ps[j])) ++j;
      const std::string token = ps.substr(i, j - i);
      if ((token == "@" || token == "&") && !pendingString.empty()) Operators(pendingString, out);
      if (!std::regex_match(token, kNumber)) out->insert(token);
      pendingString.clear();
      i = j;
    }
  }
}

// Every operator the drawing uses (in the body, and in the pattern tiles of
// the setup) is one the prolog defines, so the file draws in any
// interpreter: paths, texts in both forms, rasters, patterns.
TEST_F(Eps, EveryOperatorIsDefinedByTheProlog) {
  for (const std::string* script : {&kPaths, &kText, &kFills}) {
    SCOPED_TRACE(*script);
    const std::string text = Sections(ReadAll(Export(*script, "ops.eps"))).postscript;
    const size_t prologEnd = text.find("%%EndProlog");
    const size_t body = text.find("%AI3_Note:");
    ASSERT_NE(prologEnd, std::string::npos);
    ASSERT_NE(body, std::string::npos);
    const std::string prolog = text.substr(0, prologEnd);
    std::set<std::string> used;
    Operators(text.substr(body), &used);
    static const std::regex kTile(R"(\(([^()]*)\) [@&])");
    const std::string setup = text.substr(prologEnd, body - prologEnd);
    for (std::sregex_iterator m(setup.begin(), setup.end(), kTile), end; m != end; ++m) Operators((*m)[1], &used);
    EXPECT_GT(used.size(), 10u);
    for (const std::string& op : used) {
      if (op == "showpage" || op == "end" || op == "grestore" || op == "gsave" || op == "annotatepage") continue;
      EXPECT_NE(prolog.find("/" + op + " "), std::string::npos) << op;
    }
  }
}

}  // namespace eps_test

namespace eps_test {

// Lines of the PostScript section, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}
int Count(const std::vector<std::string>& lines, const std::string& line) {
  return int(std::count(lines.begin(), lines.end(), line));
}

// Texts in a Type 1 face stay text: the face's outline file is copied into
// the setup and re-encoded, the header lists it and its variants, a reader
// of the file finds the words; spaced characters are set one by one, and
// parentheses are escaped. A face the file cannot name is drawn as
// outlines and is no text.
TEST_F(Eps, TypeOneTextsStayText) {
  const std::string eps = Export(kText, "text.eps");
  const std::string ps = Sections(ReadAll(eps)).postscript;
  const std::vector<std::string> lines = Lines(ps);
  for (const char* line : {"%%DocumentFonts: NimbusSans-Regular", "%%+ NimbusSans-Bold", "%%+ NimbusSans-Italic",
                           "%%IncludeFont: NimbusSans-Regular", "%AI3_BeginRider", "%AI3_EndRider", "TE",
                           "%AI3_BeginEncoding: _NimbusSans-Regular NimbusSans-Regular",
                           "[/_NimbusSans-Regular/NimbusSans-Regular 0 0 1 TZ", "/_NimbusSans-Regular 14.000000 Tf",
                           "/_NimbusSans-Italic 12.000000 Tf", "(Type One \\(sans\\) Fe) Tx", "(Oblique) Tx"})
    EXPECT_EQ(Count(lines, line), 1) << line;
  // The copied face defines itself from its encrypted part.
  EXPECT_NE(ps.find("/FontName /NimbusSans-Regular def"), std::string::npos);
  EXPECT_NE(ps.find("currentfile eexec"), std::string::npos);
  // "Spaced out": one text block a character.
  int spaced = 0;
  for (const std::string& l : lines) spaced += l.size() == 6 && l.rfind("(", 0) == 0 && l.substr(2) == ") Tx";
  EXPECT_EQ(spaced, 10);
  EXPECT_EQ(Count(lines, "0 To"), 15);
  EXPECT_EQ(Count(lines, "0 To"), Count(lines, "TO"));
  EXPECT_EQ(ps.find("(Glyph"), std::string::npos);

  // What a reader of the plain PostScript finds.
  const std::string plain = dir / "plain.eps";
  std::ofstream(plain, std::ios::binary) << ps;
  const TS_RunResult r = TS_Run("ps2ascii " + TS_Quote(plain));
  ASSERT_EQ(r.exit, 0) << r.Both();
  for (const char* words : {"Type One (sans) Fe", "Oblique", "Spaced out"})
    EXPECT_NE(r.out.find(words), std::string::npos) << words << "\n" << r.out;
  EXPECT_EQ(r.out.find("Glyph"), std::string::npos) << r.out;
}

// A face with an encoding of its own is re-encoded with its own list: the
// first item opens the array with its code, the codes that follow their
// predecessor are names alone.
TEST_F(Eps, AFaceOfItsOwnEncodingKeepsIt) {
  const std::string script = dir / "symbol.docscript";
  std::ofstream(script) << "layer \"S\" standard\ntext 0 20 \"abc\"\nfont \"Symbol\" 12\n";
  const std::vector<std::string> lines = Lines(Sections(ReadAll(Export(script, "symbol.eps"))).postscript);
  const auto at = std::find(lines.begin(), lines.end(), "%AI3_BeginEncoding: _StandardSymbolsPS StandardSymbolsPS");
  ASSERT_NE(at, lines.end());
  ASSERT_GT(lines.end() - at, 4);
  EXPECT_EQ(at[1], "[32/space");
  EXPECT_EQ(at[2], "/exclam");
  const auto tz = std::find(at, lines.end(), "/_StandardSymbolsPS/StandardSymbolsPS 0 0 0 TZ");
  EXPECT_NE(tz, lines.end());
  EXPECT_GT(tz - at, 100);  // the face's whole list
}

// The older operator set: its own header, layers as groups, texts in the
// older text operators, rasters as embedded image documents; Ghostscript
// draws the same picture as from the newer set. (The older header has only
// whole-point bounds: the picture is placed by the newer file's.)
TEST_F(Eps, TheOlderSetDrawsTheSamePicture) {
  for (const Drawing& d : {kDrawings[1], kDrawings[2]}) {
    SCOPED_TRACE(d.name);
    const std::string newer = ExportPlain(*d.script, "newer.eps");
    const std::string older = ExportPlain(*d.script, "older.eps", " --eps-older");
    const std::vector<std::string> lines = Lines(ReadAll(older));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "%!PS-Adobe-2.0 EPSF-1.2");
    EXPECT_EQ(Count(lines, "%%Creator: QorDraw(TM)"), 1);
    EXPECT_EQ(Count(lines, "%AI5_BeginLayer"), 0);
    EXPECT_EQ(Count(lines, "0 To"), 0);
    const TS_Image engine = Engine(*d.script);
    const TS_Image gs = Ghostscript(older, engine.width, engine.height, newer);
    EXPECT_TRUE(TS_LikeReference(gs, engine, d.name, d.rule));
  }
  const std::vector<std::string> text = Lines(ReadAll(ExportPlain(kText, "older.eps", " --eps-older")));
  for (const char* line : {"%%BeginEncoding: _NimbusSans-Regular NimbusSans-Regular", "]/_NimbusSans-Regular/NimbusSans-Regular 0 Z",
                           "7 (Oblique)t", "18 (Type One \\(sans\\) Fe)t"})
    EXPECT_EQ(Count(text, line), 1) << line;
  const std::string fills = ReadAll(ExportPlain(kFills, "older.eps", " --eps-older"));
  int documents = 0;
  for (size_t p = 0; (p = fills.find("%%BeginDocument: ", p)) != std::string::npos; ++p) ++documents;
  EXPECT_EQ(documents, 3);
}

// One pattern definition serves every fill of one hatching in one pair of
// colours: the five pairs of the drawing give five definitions, each named
// by its hatching and its place in the list, and the six fills name them.
TEST_F(Eps, OneDefinitionPerHatchingAndColours) {
  const std::vector<std::string> lines = Lines(ReadAll(ExportPlain(kFills, "fills.eps")));
  std::vector<std::string> defined, used;
  static const std::regex kDefinition(R"(%AI3_BeginPattern: \((.*)\))");
  static const std::regex kFill(R"(\((.*)\) 0 0 1 1 0 0 0 0 0 \[.*\] p)");
  std::smatch m;
  for (const std::string& l : lines) {
    if (std::regex_match(l, m, kDefinition)) defined.push_back(m[1]);
    if (std::regex_match(l, m, kFill)) used.push_back(m[1]);
  }
  ASSERT_EQ(defined.size(), 5u);
  for (size_t i = 0; i < defined.size(); ++i) {
    EXPECT_EQ(std::count(defined.begin(), defined.end(), defined[i]), 1) << defined[i];
    EXPECT_EQ(defined[i].back(), char('0' + i)) << defined[i];
  }
  // Six fills, five names: the two fills of one pair of colours share one.
  ASSERT_EQ(used.size(), 6u);
  for (const std::string& name : defined) EXPECT_GE(std::count(used.begin(), used.end(), name), 1) << name;
}

// Format versions 1 and 2 of the newer frame draw the same texts: version
// 1 in the older text operators and encodings (its font lists name the
// Type 1 faces only, the included ones on continued lines), version 2 with
// the shorter text format.
TEST_F(Eps, EveryFormatVersionDrawsTheTexts) {
  const Drawing& d = kDrawings[1];
  const TS_Image engine = Engine(*d.script);
  const std::string newer = ExportPlain(*d.script, "newer.eps");
  for (const char* format : {"1", "2"}) {
    SCOPED_TRACE(format);
    const std::string eps = ExportPlain(*d.script, "format.eps", std::string(" --eps-format ") + format);
    const TS_Image gs = Ghostscript(eps, engine.width, engine.height, newer);
    EXPECT_TRUE(TS_LikeReference(gs, engine, d.name, d.rule));
    const std::vector<std::string> lines = Lines(ReadAll(eps));
    const bool one = format[0] == '1';
    EXPECT_EQ(Count(lines, "%%+ DejaVuSans"), one ? 0 : 1);
    EXPECT_EQ(Count(lines, "%%+ NimbusSans-Bold"), one ? 2 : 1);
    EXPECT_EQ(Count(lines, "%%IncludeFont: NimbusSans-Bold"), one ? 0 : 1);
    EXPECT_EQ(Count(lines, "7 (Oblique)t"), one ? 1 : 0);
    EXPECT_EQ(Count(lines, "0 Tv"), 0);
    EXPECT_EQ(Count(lines, "(Oblique) Tx"), one ? 0 : 1);
  }
}

}  // namespace eps_test
