// qv-export as its user runs it: a drawing of every kind of object the CGM
// writer draws, exported in both encodings, at every metafile version and
// VDC precision, and opened again by the engine (docdump): the objects come
// back alike from both encodings and at the places and sizes of the
// original; the engine's picture of the metafile is the picture of the
// original; usage errors and failed writes leave nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/tsgolden.h"
#include "testsupport/tsshapes.h"
#include "testsupport/tsrun.h"
#include "testsupport/tstemp.h"

namespace qv_export_test {

const std::string kEvery = QOR_TEST_DATA "/every.docscript";

// One object line of a dump: its type, box and fill.
struct Shown {
  std::string type, fill;
  double box[4];  // x0, y0, x1, y1
  std::string line;
};

std::vector<Shown> Objects(const std::string& dump) {
  std::vector<Shown> out;
  std::istringstream in(dump.substr(0, dump.find("[tables]")));
  std::string line;
  static const std::regex kLine(R"(^\s+(\w+) id=\d+ .*box=([-\d.e]+),([-\d.e]+),[-\d.e]+\.\.([-\d.e]+),([-\d.e]+),[-\d.e]+ .*fill=(\S+))");
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, kLine))
      out.push_back({m[1], m[6], {std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5])}, line});
  return out;
}

bool Near(const Shown& a, const Shown& b, double tolerance, double dx = 0, double dy = 0) {
  const double shift[4] = {dx, dy, dx, dy};
  for (int k = 0; k < 4; ++k)
    if (std::fabs(a.box[k] + shift[k] - b.box[k]) > tolerance) return false;
  return true;
}

class Export : public ::testing::Test {
 protected:
  TS_TempDir dir{"qvexport"};

  TS_RunResult Run(const std::string& args) { return TS_Run(TS_Quote(QV_EXPORT_EXE) + " " + args); }
  // Exports the file and opens the metafile again; its dump.
  std::string ExportAndDump(const std::string& in, const std::string& name, const std::string& options) {
    const std::string out = dir / name;
    const TS_RunResult r = Run(TS_Quote(in) + " " + TS_Quote(out) + " " + options);
    EXPECT_EQ(r.exit, 0) << options << "\n" << r.Both();
    EXPECT_EQ(r.err, "") << options;
    const TS_RunResult c = TS_Run(TS_Quote(CGMDUMP_EXE) + " " + TS_Quote(out));
    EXPECT_EQ(c.exit, 0) << options << "\n" << c.Both();
    EXPECT_NE(c.out.find("skipped: 0, faulty: 0"), std::string::npos) << options << "\n" << c.out;
    const TS_RunResult d = TS_Run(TS_Quote(DOCDUMP_EXE) + " " + TS_Quote(out));
    EXPECT_EQ(d.exit, 0) << d.Both();
    return d.out;
  }
  TS_Image Render(const std::string& file, const char* dpi = "100") {
    const std::string png = dir / (std::filesystem::path(file).filename().string() + ".png");
    const TS_RunResult r =
        TS_Run(TS_Quote(QV_RENDER_EXE) + " " + TS_Quote(file) + " " + TS_Quote(png) + " --dpi " + dpi);
    EXPECT_EQ(r.exit, 0) << r.Both();
    TS_Image image;
    EXPECT_TRUE(TS_ReadPng(png, 3, &image)) << png;
    return image;
  }
};

TEST_F(Export, BothEncodingsReadBackAlikeAtEveryVersionAndPrecision) {
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* options;
    double tolerance;  // the coordinate rounding of the precision
  };
  const Case cases[] = {{"--cgm-version 4", 0.001},
                        {"--cgm-version 3 --vdc int16", 0.01},
                        {"--cgm-version 2 --vdc int32", 0.001},
                        {"--cgm-version 1 --raster rle", 0.001},
                        {"--raster png", 0.001},
                        // Clear text gives the tiles' cell densities to five
                        // digits: 40 mm of raster in 32-bit VDC move 0.0011.
                        {"--raster jpeg --vdc int32", 0.002},
                        {"--raster rle --profile S1000D_V2.3", 0.001}};
  for (const Case& k : cases) {
    const std::string options = std::string("--metric ") + k.options;
    const auto binary = Objects(ExportAndDump(kEvery, "b.cgm", options));
    const auto text = Objects(ExportAndDump(kEvery, "t.cgm", options + " --clear-text"));
    ASSERT_EQ(binary.size(), text.size()) << options;
    // Each encoding brings back every object the other does (ellipses may
    // come back with their conjugate diameters swapped, so the order of
    // their pens is not compared).
    for (size_t i = 0; i < binary.size(); ++i) {
      EXPECT_EQ(binary[i].type, text[i].type) << options << "\n" << binary[i].line << "\n" << text[i].line;
      EXPECT_EQ(binary[i].fill, text[i].fill) << options << "\n" << binary[i].line;
      EXPECT_TRUE(Near(binary[i], text[i], k.tolerance)) << options << "\n" << binary[i].line << "\n" << text[i].line;
    }
    // Strokes, areas, the dashed line whole in its line type, arrowheads,
    // halo, arcs, the curve and the raster.
    EXPECT_GE(binary.size(), 15u) << options;
  }
}

TEST_F(Export, ObjectsKeepTheirPlacesAndSizes) {
  ASSERT_TRUE(dir.ok());
  const TS_RunResult original = TS_Run(TS_Quote(DOCDUMP_EXE) + " " + TS_Quote(kEvery));
  ASSERT_EQ(original.exit, 0) << original.Both();
  const auto before = Objects(original.out);
  for (const char* version : {"4", "1"}) {
    const auto after = Objects(ExportAndDump(kEvery, "m.cgm", std::string("--metric --cgm-version ") + version));
    // The metafile's extent is the drawing grown by one unit; the reader
    // puts its corner at the origin.
    size_t compared = 0;
    for (const Shown& o : before) {
      if (o.type == "layer" || o.line.find("keys=1/10/") != std::string::npos)
        continue;  // cut into arrowheads: compared below
      // Below version 3 curves become polylines through the curve, whose
      // box leaves out the control points.
      if (o.type == "bezier" && std::string(version) == "1") continue;
      bool found = false;
      for (const Shown& a : after) found |= Near(o, a, 0.001, 1, 1);
      EXPECT_TRUE(found) << "version " << version << ": " << o.line;
      ++compared;
    }
    EXPECT_EQ(compared, version == std::string("4") ? 11u : 10u);
    // The dashed line comes back whole in the dashed style (a defined line
    // type at version 4, the standard dashed type at version 1); the
    // arrowed line between its two arrowheads.
    int dashed = 0, arrowheads = 0;
    for (const Shown& a : after) {
      dashed += a.line.find("keys=2/2/") != std::string::npos && a.box[1] == 41 && a.box[3] == 41;
      arrowheads += a.fill == "solid(2@1)" && std::fabs(a.box[2] - a.box[0] - 6) < 0.001;
    }
    EXPECT_EQ(dashed, 1) << version;
    EXPECT_EQ(arrowheads, 2) << version;
  }
}

// OUT.qor is the viewer's own save: the native drawing opens again with
// every object of the script, in its place, with its fill.
TEST_F(Export, ANativeDrawingKeepsEveryObject) {
  ASSERT_TRUE(dir.ok());
  const TS_RunResult original = TS_Run(TS_Quote(DOCDUMP_EXE) + " " + TS_Quote(kEvery));
  ASSERT_EQ(original.exit, 0) << original.Both();
  const std::string out = dir / "every.qor";
  const TS_RunResult r = Run(TS_Quote(kEvery) + " " + TS_Quote(out));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(r.err, "");
  const TS_RunResult d = TS_Run(TS_Quote(DOCDUMP_EXE) + " " + TS_Quote(out));
  ASSERT_EQ(d.exit, 0) << d.Both();
  const auto before = Objects(original.out), after = Objects(d.out);
  EXPECT_GE(before.size(), 12u);
  EXPECT_EQ(before.size(), after.size()) << d.out;
  // An opened drawing's boxes take in half the width of each stroke (the
  // widest pen is 0.3 wide); the script's are the bare geometry, a curve's
  // with its control points, where the opened curve's box is the curve's.
  auto within = [](const Shown& inner, const Shown& outer, double grow) {
    return inner.box[0] >= outer.box[0] - grow && inner.box[1] >= outer.box[1] - grow &&
           inner.box[2] <= outer.box[2] + grow && inner.box[3] <= outer.box[3] + grow;
  };
  for (const Shown& o : before) {
    bool found = false;
    for (const Shown& a : after)
      found |= a.type == o.type && a.fill == o.fill && (o.type == "bezier" ? within(a, o, 0.151) : Near(o, a, 0.151));
    EXPECT_TRUE(found) << o.line;
  }
}

TEST_F(Export, TheMetafileShowsTheDrawing) {
  ASSERT_TRUE(dir.ok());
  // Pictures made by the engine of the original and of its metafiles, in
  // both encodings. (Below version 3 curves become polylines through the
  // curve, whose box and so the picture's size leave the control points
  // out; the rasters test below covers those versions.)
  const TS_Image original = Render(kEvery);
  ASSERT_GT(original.width, 500);
  for (const char* options : {"--metric", "--metric --clear-text --cgm-version 3 --vdc int32"}) {
    const std::string out = dir / "p.cgm";
    ASSERT_EQ(Run(TS_Quote(kEvery) + " " + TS_Quote(out) + " " + options).exit, 0);
    const TS_Image exported = Render(out);
    ASSERT_EQ(exported.width, original.width) << options;
    ASSERT_EQ(exported.height, original.height) << options;
    // A few pixels where the ends of half circles round differently; the
    // drawing's shortest stroke, a dash, covers 20.
    EXPECT_LE(TS_CountDiffering(original, exported, 0), 20) << options;
  }
  // The comparison sees a missing stroke: the drawing without its first
  // dash line differs by far more.
  std::ifstream in(kEvery);
  std::stringstream script;
  script << in.rdbuf();
  std::string text = script.str();
  const size_t at = text.find("polyline 0 40 60 40\nstyle 2 2 -256\n");
  ASSERT_NE(at, std::string::npos);
  text.erase(at, std::string("polyline 0 40 60 40\nstyle 2 2 -256\n").size());
  // Keep the drawing's extent: the removed line lies inside it.
  std::ofstream(dir / "less.docscript") << text;
  const std::string out = dir / "less.cgm";
  ASSERT_EQ(Run(TS_Quote(dir / "less.docscript") + " " + TS_Quote(out) + " --metric").exit, 0);
  const TS_Image less = Render(out);
  ASSERT_EQ(less.width, original.width);
  EXPECT_GT(TS_CountDiffering(original, less, 0), 20 * 4);
}

// A drawing read from SVG fills by the nonzero rule: a pentagram whole,
// and two nested squares that run the same way as one square. The
// metafile's areas fill by the even-odd rule, so those shapes travel as the
// contours of their areas: the engine's picture of the metafile, in both
// encodings and below version 3 (curves as points), is its picture of the
// drawing, which the SVG picture tests hold to rsvg-convert's. The
// even-odd twins beside them keep their holes.
TEST_F(Export, NonzeroFillsOfAnSvgDrawingKeepTheirArea) {
  ASSERT_TRUE(dir.ok());
  const std::string fixtures = QOR_TEST_DATA "/../../../../engine/filter/svg/tests/data/";
  for (const std::string name : {"fillrule", "fillrule-nested"}) {
    const TS_Image original = Render(fixtures + name + ".svg");
    ASSERT_GT(original.width, 200);
    int k = 0;
    for (const char* options : {"--metric", "--metric --clear-text", "--metric --cgm-version 1"}) {
      SCOPED_TRACE(name + " " + options);
      const std::string out = dir / (name + std::to_string(k++) + ".cgm");
      const TS_RunResult r = Run(TS_Quote(fixtures + name + ".svg") + " " + TS_Quote(out) + " " + options);
      ASSERT_EQ(r.exit, 0) << r.Both();
      const TS_Image exported = Render(out);
      ASSERT_EQ(exported.width, original.width);
      ASSERT_EQ(exported.height, original.height);
      EXPECT_TRUE(TS_LikeReferenceTightly(exported, original, "cgm-" + name, {48, 1, 0.002, 4}));
    }
  }
}

TEST_F(Export, RastersKeepTheirCellsInEveryCoding) {
  ASSERT_TRUE(dir.ok());
  // Pictures of the rasters (made by tests/data/make-fixtures.sh) and of
  // their metafiles: tiles in each compression, cell arrays in both
  // encodings. The lossless codings give the same picture; JPEG's cells
  // stay within its loss.
  struct Case {
    const char* picture;
    const char* options;
    int slack;  // per channel
  };
  const Case cases[] = {
      {"bitonal.png", "", 0},
      {"bitonal.png", "--raster rle", 0},
      {"bitonal.png", "--raster t4", 0},
      {"bitonal.png", "--raster t6", 0},
      {"bitonal.png", "--raster png --clear-text", 0},
      {"bitonal.png", "--cgm-version 2 --clear-text", 0},
      {"colour.png", "", 0},
      {"colour.png", "--raster rle --clear-text", 0},
      {"colour.png", "--raster png", 0},
      // The library's chroma subsampling blurs the sharp colour bands by up
      // to 84 levels; a tile lost, shifted or mirrored moves them by 150 and
      // more.
      {"colour.png", "--raster jpeg", 96},
      {"colour.png", "--cgm-version 1 --raster rle", 0},
      // (Real VDC in clear text has four decimals, which can move a cell
      // boundary across a pixel's centre; integers do not round.)
      {"colour.png", "--cgm-version 2 --clear-text --vdc int32", 0},
  };
  for (const Case& k : cases) {
    const std::string picture = std::string(QOR_TEST_DATA) + "/" + k.picture;
    // Pictures of 72 dots per inch come to whole pixels at 100 dpi, where
    // the last digit of a coordinate could add a pixel: 101 keeps clear.
    const TS_Image original = Render(picture, "101");
    const std::string out = dir / "r.cgm";
    const TS_RunResult r = Run(TS_Quote(picture) + " " + TS_Quote(out) + " --metric " + k.options);
    ASSERT_EQ(r.exit, 0) << k.options << "\n" << r.Both();
    const TS_Image exported = Render(out, "101");
    ASSERT_EQ(exported.width, original.width) << k.picture << " " << k.options;
    ASSERT_EQ(exported.height, original.height) << k.picture << " " << k.options;
    EXPECT_EQ(TS_CountDiffering(original, exported, k.slack), 0) << k.picture << " " << k.options;
  }
}

TEST_F(Export, FailuresLeaveNothingBehind) {
  ASSERT_TRUE(dir.ok());
  struct Case {
    std::string args;
    int exit;
    std::string message;
  };
  const std::string out = dir / "out.cgm";
  // The sample catalogue cut inside its drawing: the viewer shows what came
  // before the cut, but an export of it would pass for the whole drawing.
  TS_TempDir cutDir{"qvexportcut"};
  const std::string cut = cutDir / "cut.cgm";
  {
    std::ifstream whole(QOR_TEST_DATA "/../../../../samples/catalogue.cgm", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 7372u);
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, 7372);
  }
  const Case cases[] = {
      {"", 2, "FILE and OUT are needed"},
      {TS_Quote(cut) + " " + TS_Quote(out), 1, "cannot export " + cut + ": cut short at byte 7372 [kErrEndOfData -14]"},
      {TS_Quote(cut) + " " + TS_Quote(dir / "out.qor"), 1, "cut short at byte 7372"},
      {TS_Quote(kEvery) + " " + TS_Quote(out) + " --vdc float", 2, "--vdc needs"},
      {TS_Quote(kEvery) + " " + TS_Quote(out) + " --cgm-version 5", 2, "--cgm-version needs"},
      {TS_Quote(kEvery) + " " + TS_Quote(out) + " --wrong", 2, "unknown option --wrong"},
      {TS_Quote(dir / "missing.docscript") + " " + TS_Quote(out), 1, "missing.docscript"},
      {TS_Quote(kEvery) + " " + TS_Quote(dir / "no/such/folder/out.cgm"), 1, "cannot write"},
      {TS_Quote(kEvery) + " " + TS_Quote(dir / "no/such/folder/out.qor"), 1, "cannot write"},
      // A profile name no profile has is refused, naming the profiles; a
      // binary-only profile refuses clear text.
      {TS_Quote(kEvery) + " " + TS_Quote(out) + " --profile webcgm", 2, "unknown profile webcgm"},
      {TS_Quote(kEvery) + " " + TS_Quote(out) + " --profile NoSuchProfile", 2, "  WebCGM_2.1 (binary only)"},
      {TS_Quote(kEvery) + " " + TS_Quote(out) + " --profile webcgm_2.0 --clear-text", 2,
       "the profile WebCGM_2.0 allows only the binary encoding"},
  };
  for (const Case& k : cases) {
    const TS_RunResult r = Run(k.args);
    EXPECT_EQ(r.exit, k.exit) << k.args << "\n" << r.Both();
    EXPECT_NE(r.err.find(k.message), std::string::npos) << k.args << "\n" << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Nothing was written, no temporary file either.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // The help lists every profile, the default first.
  const TS_RunResult help = Run("--help");
  EXPECT_EQ(help.exit, 0);
  for (const char* name : {"  ISO_8632_:_1999\n", "  CALS_MIL-D-28003A (binary only)\n", "  WebCGM_2.1 (binary only)\n"})
    EXPECT_NE(help.out.find(name), std::string::npos) << name << "\n" << help.out;
  // An existing file is replaced whole.
  std::ofstream(out) << "old";
  ASSERT_EQ(Run(TS_Quote(kEvery) + " " + TS_Quote(out)).exit, 0);
  std::ifstream written(out, std::ios::binary);
  char head[2] = {};
  written.read(head, 2);
  EXPECT_EQ(head[0], 0x00);  // BEGIN METAFILE's header word: class 0, id 1
  EXPECT_EQ((static_cast<unsigned char>(head[1]) >> 5), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// LibreOffice's CGM import (the outside reader the tests run) draws our
// binary metafiles as our own reader does: a colour drawing (its colour
// table read, which a MAXIMUM COLOUR INDEX above the table's entries made it
// refuse) and a black-and-white one of hairlines (written at least a pixel
// of the picture wide, where lines far thinner came out blank); a drawing of
// 200 colours (its colour indexes two bytes wide: the office reads a
// one-byte index as signed and refused a table past 127 entries); and
// upright ellipses (written with their horizontal diameter first: one whose
// first diameter pointed up made it refuse the file). One conversion run
// takes every file: the office's start is the costly part.
// Its import reads only the binary encoding; the clear-text twins are
// compared with our reading in BothEncodingsReadBackAlikeAtEveryVersion...
TEST_F(Export, LibreOfficeDrawsTheExportsAsWeDo) {
  ASSERT_TRUE(dir.ok());
  struct Drawing {
    const char* source;
    const char* name;
    TS_ShapeRule rule;
  };
  // Tolerance: the office antialiases every edge and places it to a
  // fraction of a pixel, so a pixel's class is looked for two pixels
  // around; beyond that the pictures agree (no pixel differs today).
  const Drawing drawings[] = {{"lo-colour.docscript", "colour", {48, 2, 0.002, 3}},
                              {"lo-hairlines.cgm", "hairlines", {48, 2, 0.002, 3}},
                              {"lo-many-colours.svg", "many-colours", {48, 2, 0.002, 3}},
                              {"lo-upright-ellipse.docscript", "upright-ellipses", {48, 2, 0.002, 3}},
                              // Nonzero fills of SVG shapes that cover an area
                              // twice, written as the contours of their areas.
                              {"../../../../engine/filter/svg/tests/data/fillrule.svg", "fillrule", {48, 2, 0.002, 3}},
                              {"../../../../engine/filter/svg/tests/data/fillrule-nested.svg", "fillrule-nested",
                               {48, 2, 0.002, 3}}};
  std::string files;
  for (const Drawing& d : drawings) {
    const std::string out = dir / (std::string(d.name) + ".cgm");
    const TS_RunResult r = Run(TS_Quote(std::string(QOR_TEST_DATA) + "/" + d.source) + " " + TS_Quote(out));
    ASSERT_EQ(r.exit, 0) << r.Both();
    files += " " + TS_Quote(out);
  }
  // The office's own profile in the test's folder, so that nothing of the
  // person's is touched or read.
  const TS_RunResult office = TS_Run("soffice -env:UserInstallation=file://" + dir.path() +
                                     "/office --headless --convert-to png --outdir " + TS_Quote(dir.path()) + files);
  ASSERT_EQ(office.exit, 0) << office.Both();
  for (const Drawing& d : drawings) {
    SCOPED_TRACE(d.name);
    TS_Image theirs;
    ASSERT_TRUE(TS_ReadPng(dir / (std::string(d.name) + ".png"), 3, &theirs)) << office.Both();
    // The office fits the picture's width to its page's and leaves the
    // rest of the page below it blank: ours at that width, and theirs cut
    // to our height.
    const std::string ours = dir / (std::string(d.name) + "-ours.png");
    const TS_RunResult r = TS_Run(TS_Quote(QV_RENDER_EXE) + " " + TS_Quote(dir / (std::string(d.name) + ".cgm")) +
                                  " " + TS_Quote(ours) + " --page --width " + std::to_string(theirs.width));
    ASSERT_EQ(r.exit, 0) << r.Both();
    TS_Image mine;
    ASSERT_TRUE(TS_ReadPng(ours, 3, &mine));
    ASSERT_LE(mine.height, theirs.height);
    theirs.pixels.resize(size_t(mine.height) * theirs.width * 3);
    theirs.height = mine.height;
    EXPECT_TRUE(TS_LikeReferenceTightly(theirs, mine, std::string("office-") + d.name, d.rule));
  }
}

}  // namespace qv_export_test
