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
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "testsupport/tsgolden.h"
#include "testsupport/tsrun.h"
#include "testsupport/tsshapes.h"
#include "testsupport/tstemp.h"

namespace eps_test {

const std::string kPaths = QOR_TEST_DATA "/eps-paths.docscript";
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

  std::string Export(const std::string& script, const std::string& name) {
    const std::string out = dir / name;
    const TS_RunResult r = TS_Run(TS_Quote(QV_EXPORT_EXE) + " " + TS_Quote(script) + " " + TS_Quote(out));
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
  TS_Image Ghostscript(const std::string& eps, int width, int height) {
    const std::string text = ReadAll(eps);
    std::smatch m;
    static const std::regex kBox(R"(%%HiResBoundingBox: (\S+) (\S+) (\S+) (\S+))");
    EXPECT_TRUE(std::regex_search(text, m, kBox));
    const double pixel = 72.0 / kDpi;
    const double tx = -std::stod(m[1]) + 1.5 * pixel, ty = (height - 1.5) * pixel - std::stod(m[4]);
    char translate[96];
    std::snprintf(translate, sizeof translate, "%.4f %.4f translate", tx, ty);
    const std::string png = eps + ".png";
    const TS_RunResult r = TS_Run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -dGraphicsAlphaBits=4 -r" +
                                  std::to_string(kDpi) + " -g" + std::to_string(width) + "x" +
                                  std::to_string(height) + " -sOutputFile=" + TS_Quote(png) + " -c " +
                                  TS_Quote(translate) + " -f " + TS_Quote(eps));
    EXPECT_EQ(r.exit, 0) << r.Both();
    TS_Image image;
    EXPECT_TRUE(TS_ReadPng(png, 3, &image)) << png << "\n" << r.Both();
    return image;
  }
  // The drawing's script without the lines that match.
  std::string Without(const std::string& drop, const std::string& name) {
    std::istringstream in(ReadAll(kPaths));
    std::ofstream out(dir / name);
    std::string line;
    bool skipping = false;
    while (std::getline(in, line)) {
      // An object's modifiers go with it.
      if (line.rfind(drop, 0) == 0) skipping = true;
      else if (skipping && (line.rfind("style", 0) == 0 || line.rfind("fill", 0) == 0)) continue;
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

// What the two renderers still draw apart here: antialiased edges, the
// file's CMYK converted back by Ghostscript's colour management (within a
// few levels), and arrow heads a pixel apart; the largest group left is
// the short solid end of the dashed run (14 pixels), which the export
// keeps and the engine's screen drawing does not.
const TS_ShapeRule kRule{48, 1, 0.002, 20};
constexpr double kShare = 0.012;

TEST_F(Eps, GhostscriptDrawsTheEnginesPicture) {
  const TS_Image engine = Engine(kPaths);
  const TS_Image gs = Ghostscript(Export(kPaths, "paths.eps"), engine.width, engine.height);
  ASSERT_EQ(gs.width, engine.width);
  ASSERT_EQ(gs.height, engine.height);
  const double share = DifferingShare(gs, engine);
  const TS_ShapeDiff shapes = TS_CompareShapes(gs, engine, kRule.ink, kRule.reach);
  std::printf("differing share %.4f, shapes %d of %d ink, largest group %d\n", share, shapes.differing, shapes.ink,
              shapes.largestCluster);
  EXPECT_LE(share, kShare);
  EXPECT_TRUE(TS_LikeReference(gs, engine, "eps-paths", kRule));
  // Any mark larger than the allowed group is noticed. (The smallest marks,
  // the short solid ends the export keeps at the end of a dashed run, are
  // drawn by the file only.)
  EXPECT_TRUE(TS_NoticesMissingMark(
      gs, [&](const TS_Image& changed) { return TS_LikeReference(changed, engine, "eps-paths", kRule, false); },
      kRule.ink, kRule.cluster + 1));
}

// The comparison fails when the file lacks a stroke or a fill that the
// engine draws.
TEST_F(Eps, MissingStrokeOrFillIsSeen) {
  const TS_Image engine = Engine(kPaths);
  for (const char* drop : {"bezier", "polygon", "ellipse 140"}) {
    const std::string script = Without(drop, "less.docscript");
    const TS_Image gs = Ghostscript(Export(script, "less.eps"), engine.width, engine.height);
    EXPECT_FALSE(TS_LikeReference(gs, engine, "eps-less", kRule, false)) << drop;
  }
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

TEST_F(Eps, TextHasTheFrameAndOnlyDefinedOperators) {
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
  // Every operator of the body is defined by the prolog.
  const size_t body = text.find("%AI3_Note:");
  const std::string prolog = text.substr(0, body);
  std::istringstream in(text.substr(body));
  std::string line;
  static const std::regex kOperator(R"(([A-Za-z]+)\r?$)");
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '%') continue;
    ASSERT_TRUE(std::regex_search(line, m, kOperator)) << line;
    const std::string op = m[1];
    if (op == "showpage" || op == "end" || op == "grestore") continue;
    EXPECT_NE(prolog.find("/" + op + " "), std::string::npos) << op;
  }
}

}  // namespace eps_test
