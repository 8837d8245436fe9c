// qv-render as a program: a document script rendered to PNG (checked by
// pngcheck, sized by --width, compared with a golden picture) and to JPEG
// (read by djpeg), PNG and JPEG inputs, the drawing's edges and the default
// size, --help and --version, the failures (usage, missing, unreadable
// and damaged files, and sizes beyond the limit say why on stderr and leave
// no output behind), dotted lines drawn dotted as in the engine, the page
// of a metafile, and SIGTERM in the middle of a long render.
//
// Golden pictures are compared exactly (the renderer is deterministic), and
// each comparison proves that the picture without its smallest mark fails.
// The golden picture: QOR_QV_RENDER_GOLDEN_OUT=<tests/data> makes it again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/tsgolden.h"
#include "testsupport/tsrun.h"
#include "testsupport/tsshapes.h"
#include "testsupport/tstemp.h"

namespace {

const std::string kData = QOR_TEST_DATA;

struct Result {
  int exit;
  std::string output;
};

Result Shell(const std::string& command) {
  Result r{-1, ""};
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) r.output += buf;
  if (p) r.exit = WEXITSTATUS(pclose(p));
  return r;
}

Result Render(const std::string& args) {
  return Shell("LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 EGL_PLATFORM=surfaceless " +
               std::string(QV_RENDER_EXE) + " " + args);
}

class QvRender : public ::testing::Test {
 protected:
  TS_TempDir folder{"qvrender"};
  const std::string dir = folder.path();
  void SetUp() override { ASSERT_TRUE(folder.ok()); }
};

TEST_F(QvRender, ScriptToPngLikeTheGolden) {
  const std::string out = dir + "/d.png";
  Result r = Render(kData + "/drawing.docscript " + out + " --width 240");
  ASSERT_EQ(r.exit, 0) << r.output;
  Result check = Shell("pngcheck -v " + out);
  EXPECT_EQ(check.exit, 0) << check.output;
  EXPECT_NE(check.output.find("240 x "), std::string::npos) << check.output;
  TS_Image got;
  ASSERT_TRUE(TS_ReadPng(out, 3, &got));
  EXPECT_EQ(got.width, 240);
  EXPECT_TRUE(TS_LikeGoldenTightly(got, "drawing.png",
                                   TS_GoldenRule{kData, 0, 0, "QOR_QV_RENDER_GOLDEN_OUT"}));
  // At a resolution: 60 mm (plus the outline) at 25.4 dpi is about 60 pixels.
  r = Render(kData + "/drawing.docscript " + out + " --dpi 25.4");
  ASSERT_EQ(r.exit, 0) << r.output;
  ASSERT_TRUE(TS_ReadPng(out, 3, &got));
  EXPECT_NEAR(got.width, 61, 2);
  EXPECT_NEAR(got.height, 41, 2);
}

TEST_F(QvRender, JpegOutputAndRasterInputs) {
  const std::string jpg = dir + "/d.jpg", png = dir + "/d.png", again = dir + "/e.png";
  Result r = Render(kData + "/drawing.docscript " + jpg + " --dpi 100");
  ASSERT_EQ(r.exit, 0) << r.output;
  Result d = Shell("djpeg -pnm -outfile " + dir + "/d.pnm " + jpg);
  EXPECT_EQ(d.exit, 0) << d.output;
  // Both outputs open again as inputs, as one raster of the same size.
  ASSERT_EQ(Render(kData + "/drawing.docscript " + png + " --dpi 100").exit, 0);
  for (const std::string& in : {png, jpg}) {
    r = Render(in + " " + again + " --dpi 100");
    ASSERT_EQ(r.exit, 0) << in << ": " << r.output;
    TS_Image rgb;
    ASSERT_TRUE(TS_ReadPng(again, 3, &rgb));
    EXPECT_NEAR(rgb.width, 240, 2) << in;
  }
}

// A PNG input shows its own pixels, the right way up: red over blue on the
// top half, green below.
TEST_F(QvRender, PngInputShowsItsPixels) {
  constexpr int kW = 8, kH = 6;
  TS_Image in(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = in.at(x, y);
      if (y >= kH / 2) p[1] = 200;
      else if (x < kW / 2) p[0] = 255;
      else p[2] = 255;
    }
  const std::string src = dir + "/in.png", out = dir + "/out.png";
  ASSERT_TRUE(TS_WritePng(src, in));
  Result r = Render(src + " " + out + " --width 64");
  ASSERT_EQ(r.exit, 0) << r.output;
  TS_Image rgb;
  ASSERT_TRUE(TS_ReadPng(out, 3, &rgb));
  ASSERT_GE(rgb.width, 32);
  ASSERT_GE(rgb.height, 24);
  auto at = [&](double fx, double fy) {
    const uint8_t* p = rgb.at(int(fx * rgb.width), int(fy * rgb.height));
    return std::vector<int>{p[0], p[1], p[2]};
  };
  struct Probe {
    double x, y;
    std::vector<int> want;
  } probes[] = {{0.25, 0.25, {255, 0, 0}}, {0.75, 0.25, {0, 0, 255}},
                {0.25, 0.75, {0, 200, 0}}, {0.75, 0.75, {0, 200, 0}}};
  for (const Probe& p : probes) {
    const std::vector<int> got = at(p.x, p.y);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(got[c], p.want[c], 8) << "at " << p.x << "," << p.y << " channel " << c;
  }
}

// Every failure says on stderr what went wrong in words (usage errors with
// exit status 2, failures with 1), prints nothing on stdout and leaves no
// output behind.
TEST_F(QvRender, FailuresSayWhyAndLeaveNoOutput) {
  const std::string out = dir + "/x.png";
  std::ofstream(dir + "/bad.png", std::ios::binary) << "\x89PNG\r\n\x1a\n0000garbage";
  std::ofstream(dir + "/bad.docscript") << "layer \"L\"\nrect 0 0\n";
  std::ofstream(dir + "/plain.txt") << "not a drawing at all\n";
  std::ofstream(dir + "/empty.cgm");
  std::filesystem::create_directory(dir + "/folder.cgm");
  const std::string script = kData + "/drawing.docscript ";
  struct Case {
    std::string args;
    int exit;
    std::string says;
  } cases[] = {
      {"", 2, "FILE and OUT are needed"},
      {script + out + " --dpi", 2, "--dpi needs a positive number"},
      {script + out + " --dpi -3", 2, "--dpi needs a positive number"},
      {script + out + " --dpi 10 --width 20", 2, "give --dpi or --width, once"},
      {script + out + " --zoom 3", 2, "unknown option --zoom"},
      {script + out + " " + out, 2, "too many files"},
      {dir + "/missing.docscript " + out, 1, "missing.docscript: no such file"},
      {dir + "/folder.cgm " + out, 1, "folder.cgm: is a folder"},
      {dir + "/empty.cgm " + out, 1, "empty.cgm: is empty"},
      {dir + "/plain.txt " + out, 1, "plain.txt: not a drawing this engine reads [kErrBadFile 142]"},
      {dir + "/bad.png " + out, 1, "bad.png: damaged ["},
      {dir + "/bad.docscript " + out, 1, "bad.docscript"},
      // The file system's reason alone: the open's status name would mislead.
      {script + dir + "/no/such/x.png", 1, "x.png: no such folder\n"},
      {script + dir, 1, ": is a folder\n"},
      {script + out + " --dpi 20000", 1, "the picture would be too large"},  // beyond 32,499 pixels
      {script + out + " --width 32000", 1, "not enough memory"},             // above the pixel budget
  };
  for (const Case& c : cases) {
    TS_RunResult r = TS_Run(std::string(QV_RENDER_EXE) + " " + c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args << ": " << r.Both();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.Both();
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
  }
}

// A metafile cut short is drawn as far as it was read, and the run fails
// naming where the file ends: the picture is not the whole drawing.
TEST_F(QvRender, AFileCutShortIsDrawnInPartAndFails) {
  std::ifstream whole(std::string(QOR_SOURCE_DIR) + "/samples/catalogue.cgm", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 7372u);
  const std::string cut = dir + "/cut.cgm", out = dir + "/cut.png";
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, 7372);
  const TS_RunResult r = TS_Run(std::string(QV_RENDER_EXE) + " " + TS_Quote(cut) + " " + TS_Quote(out));
  EXPECT_EQ(r.exit, 1) << r.Both();
  EXPECT_NE(r.err.find("qv-render: " + cut + ": cut short at byte 7372"), std::string::npos) << r.Both();
  TS_Image part;
  ASSERT_TRUE(TS_ReadPng(out, 3, &part)) << "what was read is drawn";
  EXPECT_GT(part.width, 0);
}

// A 3D assembly (two instances of one cube, one of them recoloured) is
// read by the 3D library beside the engine of the build tree and drawn
// through off-screen OpenGL; without a library the failure says what is
// missing instead of calling the file damaged.
TEST_F(QvRender, ThreeDFilesDrawThroughOpenGLAndAMissingLibraryIsSaid) {
  std::filesystem::copy_file(std::string(QOR_SOURCE_DIR) +
                                 "/viz/viz_adapters/src/lodex/readers/hn/tests/data/cube_normals.hng",
                             dir + "/cube.hng");
  std::ofstream(dir + "/pair.hns") << R"(<HN_FILE type="HNS" version="0301">
  <section_structure>
    <appearance_table><appearance base_color="0.2,0.6,0.2"/></appearance_table>
    <component name="cube"><shape_source file_name="cube.hng"/></component>
    <component name="pair">
      <component_instance index="0" name="plain"/>
      <component_instance index="0" name="green" translation="3,0,0">
        <appearance_override index="0"/>
      </component_instance>
    </component>
  </section_structure>
</HN_FILE>
)";
  const std::string out = dir + "/pair.png";
  TS_RunResult r = TS_Run("env -u QOR_ENGINE LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 "
                          "EGL_PLATFORM=surfaceless " + std::string(QV_RENDER_EXE) + " " + dir +
                          "/pair.hns " + out + " --width 200");
  ASSERT_EQ(r.exit, 0) << r.Both();
  TS_Image got;
  ASSERT_TRUE(TS_ReadPng(out, 3, &got));
  // The left half shows the cube in its own colour, the right half the
  // green one: each is a block of ink, not a blank picture.
  int green = 0, otherInk = 0;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x) {
      const uint8_t* p = got.at(x, y);
      const bool isGreen = p[1] > p[0] + 60 && p[1] > p[2] + 60;
      const bool ink = p[0] < 200 || p[1] < 200 || p[2] < 200;
      if (isGreen && x > got.width / 2) ++green;
      else if (ink && !isGreen && x < got.width / 2) ++otherInk;
    }
  const int area = got.width * got.height;
  EXPECT_GT(green, area / 8) << "the recoloured cube is missing";
  EXPECT_GT(otherInk, area / 8) << "the cube in its own colour is missing";

  std::filesystem::create_directory(dir + "/bare");
  r = TS_Run("QOR_ENGINE=" + dir + "/bare/QorEngine73 " + std::string(QV_RENDER_EXE) + " " + dir +
             "/pair.hns " + dir + "/none.png");
  EXPECT_EQ(r.exit, 1) << r.Both();
  EXPECT_NE(r.err.find("pair.hns: 3D files need the 3D library (libhnglue10.so)"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/none.png"));
}

// A 3D file that ends before its data does is said as a 2D one is: cut
// short where its data ended, with the engine's status, through the 3D
// library the engine loads (an assembly and an OL shape, each cut twice).
TEST_F(QvRender, ThreeDFilesCutShortSayWhere) {
  const std::string corpus = std::string(QOR_SOURCE_DIR) + "/viz/viz_adapters/src/lodex/readers/fuzz/corpus/";
  const struct {
    std::string source, name;
    size_t skip;  // a fuzz input's leading mode byte
    size_t cuts[2];
  } files[] = {
      {corpus + "fuzz_hns_read/binary.hns", "cut.hns", 0, {40, 300}},
      {corpus + "fuzz_ol_shape/mesh_binary_v8.ol", "cut.ol", 1, {24, 150}},
  };
  for (const auto& f : files) {
    std::ifstream in(f.source, std::ios::binary);
    const std::string bytes = std::string(std::istreambuf_iterator<char>(in), {}).substr(f.skip);
    for (const size_t cut : f.cuts) {
      const std::string path = dir + "/" + f.name;
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, cut);
      const Result r = Render(path + " " + dir + "/cut.png");
      EXPECT_EQ(r.exit, 1) << r.output;
      EXPECT_NE(r.output.find("cannot open " + path + ": cut short at byte " + std::to_string(cut) +
                              " [kErrEndOfData -14]"),
                std::string::npos)
          << r.output;
    }
  }
}

// Every bundled sample opens and shows its drawing: the catalogue page with
// its parts tinted, the SVG illustration, the native drawing, the G4 scan
// and the 3D assembly (through OpenGL). Small pictures keep it quick.
TEST_F(QvRender, EverySampleShowsItsDrawing) {
  struct Sample {
    const char* file;
    int tint[3];  // a colour the picture must hold (-1: any ink will do)
  };
  const Sample samples[] = {
      {"catalogue.cgm", {176, 200, 232}},  // the pump casing's cut faces
      {"gearbox.svg", {159, 183, 214}},    // the driving gear
      {"bracket.qor", {-1, -1, -1}},
      {"scan.tif", {-1, -1, -1}},
      {"assembly.hns", {-1, -1, -1}},
  };
  for (const Sample& s : samples) {
    const std::string out = dir + "/" + s.file + ".png";
    TS_RunResult r = TS_Run("env -u QOR_ENGINE LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 EGL_PLATFORM=surfaceless " +
                            std::string(QV_RENDER_EXE) + " " + QOR_SOURCE_DIR "/samples/" + s.file + " " + out +
                            " --width 300");
    ASSERT_EQ(r.exit, 0) << s.file << "\n" << r.Both();
    EXPECT_EQ(r.err, "") << s.file;
    TS_Image got;
    ASSERT_TRUE(TS_ReadPng(out, 3, &got)) << s.file;
    int ink = 0, tinted = 0;
    for (int y = 0; y < got.height; ++y)
      for (int x = 0; x < got.width; ++x) {
        const uint8_t* p = got.at(x, y);
        ink += p[0] < 160 || p[1] < 160 || p[2] < 160;
        tinted += s.tint[0] >= 0 && std::abs(p[0] - s.tint[0]) <= 6 && std::abs(p[1] - s.tint[1]) <= 6 &&
                  std::abs(p[2] - s.tint[2]) <= 6;
      }
    const int area = got.width * got.height;
    EXPECT_GT(ink, area / 100) << s.file << ": next to nothing drawn";
    EXPECT_LT(ink, area * 9 / 10) << s.file << ": a picture all ink";
    if (s.tint[0] >= 0) EXPECT_GT(tinted, area / 200) << s.file << ": its tinted part is missing";
  }
}

TEST_F(QvRender, AnswersHelpAndVersion) {
  TS_RunResult r = TS_Run(std::string(QV_RENDER_EXE) + " --help");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out.rfind("usage: qv-render FILE OUT.png", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
  r = TS_Run(std::string(QV_RENDER_EXE) + " in.cgm --version");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, "qv-render (QorView 7.3)\n");
}

// A frame on the drawing's own edges is drawn on all four sides, whatever
// the size asked for, and a drawing in large units is not drawn at a size
// nobody asked for: a frame 800 mm across, 6,300 pixels at 200 dpi, comes
// out 2,048 pixels on its longer side.
TEST_F(QvRender, TheDrawingsEdgesAreDrawnAndTheDefaultSizeIsBounded) {
  const std::string frame = dir + "/frame.cgm", out = dir + "/s.png";
  std::ofstream(frame) << "BEGMF \"frame\";\nMFVERSION 1;\nMFELEMLIST \"DRAWINGPLUS\";\n"
                          "BEGPIC \"p\";\nSCALEMODE METRIC 1.0;\nVDCEXT (0,0) (1000,1000);\n"
                          "BEGPICBODY;\nLINE (100,100) (900,100) (900,900) (100,900) (100,100);\n"
                          "LINE (100,100) (900,900);\nENDPIC;\nENDMF;\n";
  for (const std::string size : {"--width 800", "--width 321", "--dpi 25.4", ""}) {
    SCOPED_TRACE(size.empty() ? "default size" : size);
    TS_RunResult r = TS_Run(std::string(QV_RENDER_EXE) + " " + frame + " " + out + " " + size);
    ASSERT_EQ(r.exit, 0) << r.Both();
    TS_Image got;
    ASSERT_TRUE(TS_ReadPng(out, 3, &got));
    if (size == "--width 800") {
      EXPECT_EQ(got.width, 800);
    } else if (size == "--width 321") {
      EXPECT_EQ(got.width, 321);
    } else if (size.empty()) {
      EXPECT_EQ(std::max(got.width, got.height), 2048);
    }
    // The frame: a column or row mostly dark within three pixels of each side.
    auto dark = [&](int x, int y) {
      const uint8_t* p = got.at(x, y);
      return p[0] + p[1] + p[2] < 300;
    };
    auto darkColumn = [&](int x) {
      int n = 0;
      for (int y = 0; y < got.height; ++y) n += dark(x, y);
      return n > got.height / 2;
    };
    auto darkRow = [&](int y) {
      int n = 0;
      for (int x = 0; x < got.width; ++x) n += dark(x, y);
      return n > got.width / 2;
    };
    const int w = got.width, h = got.height;
    auto near = [](int size, auto test, bool far) {
      for (int i = 0; i < 3; ++i)
        if (test(far ? size - 1 - i : i)) return true;
      return false;
    };
    EXPECT_TRUE(near(w, darkColumn, false)) << "left edge";
    EXPECT_TRUE(near(w, darkColumn, true)) << "right edge";
    EXPECT_TRUE(near(h, darkRow, false)) << "top edge";
    EXPECT_TRUE(near(h, darkRow, true)) << "bottom edge";
  }
}

// CGM metafiles of outside writers (plotutils' graph in both encodings and
// pic2plot, gnuplot's terminal with its text-heavy plots, the all-elements
// file of the NIST test suite, and a hand-written clear-text metafile of the
// three gradient interiors) opened through the engine's open path, like the
// viewer opens them (font list built), and compared with golden pictures that
// were checked by eye (allelm01 against its reference rendering in the shared
// corpus).
// QOR_QV_RENDER_GOLDEN_OUT=<tests/data> makes the goldens again
// (make-cgm-goldens.sh).
TEST_F(QvRender, CgmDrawingsLikeTheirGoldens) {
  const std::string fixtures = kData + "/../../../../engine/cgm/tests/data/";
  const char* const names[] = {"plot-binary",    "plot-clear",      "twin-pic-binary",
                               "gnuplot",        "gnuplot-labels",  "gnuplot-rotated",
                               "gradients",      "allelm01"};
  for (const char* name : names) {
    const std::string out = dir + "/" + name + ".png";
    Result r = Render(fixtures + name + ".cgm " + out + " --width 320");
    ASSERT_EQ(r.exit, 0) << name << ": " << r.output;
    TS_Image got;
    ASSERT_TRUE(TS_ReadPng(out, 3, &got)) << name;
    EXPECT_NEAR(got.width, 320, 2) << name;
    // Not a blank page: the drawing left ink.
    const std::vector<uint8_t>& px = got.pixels;
    size_t ink = 0;
    for (size_t i = 0; i + 2 < px.size(); i += 3)
      if (px[i] < 200 || px[i + 1] < 200 || px[i + 2] < 200) ++ink;
    EXPECT_GT(ink, px.size() / 3 / 200) << name;
    EXPECT_TRUE(TS_LikeGoldenTightly(got, std::string("cgm-") + name + ".png",
                                     TS_GoldenRule{kData, 0, 0, "QOR_QV_RENDER_GOLDEN_OUT"}));
  }
}

// A metafile written by hand (binary encoding, metric scale 1 over a 100 mm
// square): a red square from 10 to 90 mm under a clip rectangle from 20 to
// 80 mm, then, with clipping off, blue squares in two corners so that the
// drawing keeps its whole extent.
std::vector<uint8_t> ClippedSquareMetafile() {
  std::vector<uint8_t> out;
  auto elem = [&](int cls, int id, std::vector<uint8_t> p) {
    const int head = (cls << 12) | (id << 5) | int(p.size());
    out.push_back(uint8_t(head >> 8));
    out.push_back(uint8_t(head));
    out.insert(out.end(), p.begin(), p.end());
    if (p.size() & 1) out.push_back(0);
  };
  auto words = [](std::initializer_list<int> v) {
    std::vector<uint8_t> p;
    for (int w : v) {
      p.push_back(uint8_t(w >> 8));
      p.push_back(uint8_t(w));
    }
    return p;
  };
  auto square = [&](int x0, int y0, int x1, int y1) {
    elem(4, 7, words({x0, y0, x1, y0, x1, y1, x0, y1}));
  };
  elem(0, 1, {1, 'c'});                                      // BEGIN METAFILE
  elem(0, 3, {1, 'p'});                                      // BEGIN PICTURE
  elem(2, 1, {0, 1, 0x3F, 0x80, 0, 0});                      // metric, factor 1.0
  elem(2, 6, words({0, 0, 100, 100}));                       // VDC EXTENT
  elem(0, 4, {});                                            // BEGIN PICTURE BODY
  elem(5, 34, {2, 255, 0, 0, 0, 0, 255});                    // colours 2 red, 3 blue
  elem(5, 22, words({1}));                                   // solid interior
  elem(5, 30, words({0}));                                   // no edge
  elem(5, 23, {2});                                          // fill colour 2
  elem(3, 5, words({20, 20, 80, 80}));                       // CLIP RECTANGLE
  square(10, 10, 90, 90);
  elem(3, 6, words({0}));                                    // clipping off
  elem(5, 23, {3});
  square(0, 0, 6, 6);
  square(94, 94, 100, 100);
  elem(0, 5, {});
  elem(0, 2, {});
  return out;
}

TEST_F(QvRender, ClippedMetafileDrawsOnlyInsideItsClipRectangle) {
  const std::string in = dir + "/clipped.cgm", out = dir + "/clipped.png";
  const std::vector<uint8_t> bytes = ClippedSquareMetafile();
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                            std::streamsize(bytes.size()));
  Result r = Render(in + " " + out + " --width 200");
  ASSERT_EQ(r.exit, 0) << r.output;
  TS_Image rgb;
  ASSERT_TRUE(TS_ReadPng(out, 3, &rgb));
  ASSERT_GE(rgb.width, 150);
  ASSERT_GE(rgb.height, 150);
  auto at = [&](double fx, double fy) {
    const uint8_t* p = rgb.at(int(fx * rgb.width), int(fy * rgb.height));
    return std::vector<int>{p[0], p[1], p[2]};
  };
  struct Probe {
    const char* what;
    double x, y;
    std::vector<int> want;
  } probes[] = {
      {"inside the clip rectangle", 0.5, 0.5, {255, 0, 0}},
      {"near its edge, inside", 0.22, 0.5, {255, 0, 0}},
      {"the square outside it", 0.15, 0.5, {255, 255, 255}},
      {"the square's corner outside it", 0.12, 0.12, {255, 255, 255}},
      {"a corner mark", 0.03, 0.97, {0, 0, 255}},
      {"the other corner mark", 0.97, 0.03, {0, 0, 255}},
  };
  for (const Probe& p : probes) {
    const std::vector<int> got = at(p.x, p.y);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], p.want[c], 40) << p.what << " channel " << c;
  }
}

// Ink along a row of the picture: the runs of dark pixels between x0 and x1.
int DarkRuns(const TS_Image& img, int y, int x0, int x1) {
  int runs = 0;
  bool was = false;
  for (int x = x0; x < x1; ++x) {
    const uint8_t* p = img.at(x, y);
    const bool dark = p[0] + p[1] + p[2] < 384;
    runs += dark && !was;
    was = dark;
  }
  return runs;
}

// The row of the picture with the most dark pixels between rows y0 and y1.
int DarkestRow(const TS_Image& img, int y0, int y1) {
  int best = y0, most = -1;
  for (int y = y0; y < y1; ++y) {
    int n = 0;
    for (int x = 0; x < img.width; ++x) {
      const uint8_t* p = img.at(x, y);
      n += p[0] + p[1] + p[2] < 384;
    }
    if (n > most) most = n, best = y;
  }
  return best;
}

// qv-render starts through the engine's own start-up, so its pens have the
// engine's patterns: a dotted line (line type 3) and a dotted edge (edge
// type 3) come out dotted, not solid.
TEST_F(QvRender, DottedLinesAndEdgesAreDotted) {
  const std::string in = dir + "/dotted.cgm", out = dir + "/dotted.png";
  std::ofstream(in) << "BEGMF \"dotted\";\nMFVERSION 1;\nMFELEMLIST \"DRAWINGPLUS\";\n"
                       "BEGPIC \"p\";\nSCALEMODE METRIC 1.0;\nVDCEXT (0,0) (1000,400);\n"
                       "BEGPICBODY;\nLINETYPE 3;\nLINE (50,300) (950,300);\n"
                       "INTSTYLE HOLLOW;\nEDGEVIS ON;\nEDGETYPE 3;\n"
                       "POLYGON (50,50) (950,50) (950,150) (50,150);\nENDPIC;\nENDMF;\n";
  TS_RunResult r = TS_Run(std::string(QV_RENDER_EXE) + " " + in + " " + out + " --page --width 500");
  ASSERT_EQ(r.exit, 0) << r.Both();
  TS_Image got;
  ASSERT_TRUE(TS_ReadPng(out, 3, &got));
  ASSERT_EQ(got.height, 200);
  // The line near y 50 and the polygon's top edge near y 125 (of 200 rows).
  for (int y : {DarkestRow(got, 40, 60), DarkestRow(got, 115, 135)}) {
    SCOPED_TRACE("row " + std::to_string(y));
    EXPECT_GT(DarkRuns(got, y, 60, 440), 40) << "dotted: many short runs, not one";
  }
}

// --page draws a metafile's page (its VDC extent) edge to edge, where the
// drawing's extent alone would be a small square with a pixel around it.
TEST_F(QvRender, PageOfAMetafileEdgeToEdge) {
  const std::string in = dir + "/page.cgm", out = dir + "/page.png";
  std::ofstream(in) << "BEGMF \"page\";\nMFVERSION 1;\nMFELEMLIST \"DRAWINGPLUS\";\n"
                       "BEGPIC \"p\";\nSCALEMODE METRIC 1.0;\nVDCEXT (0,0) (1000,500);\n"
                       "BEGPICBODY;\nINTSTYLE SOLID;\nFILLCOLR 1;\n"
                       "POLYGON (100,100) (200,100) (200,200) (100,200);\nENDPIC;\nENDMF;\n";
  TS_RunResult r = TS_Run(std::string(QV_RENDER_EXE) + " " + in + " " + out + " --page --width 400");
  ASSERT_EQ(r.exit, 0) << r.Both();
  TS_Image page;
  ASSERT_TRUE(TS_ReadPng(out, 3, &page));
  EXPECT_EQ(page.width, 400);
  EXPECT_EQ(page.height, 200);
  // The square from 40 to 80 pixels across, 120 to 160 down.
  int left = page.width, right = 0, top = page.height, bottom = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.at(x, y)[0] < 128) {
        left = std::min(left, x), right = std::max(right, x + 1);
        top = std::min(top, y), bottom = std::max(bottom, y + 1);
      }
  EXPECT_NEAR(left, 40, 1);
  EXPECT_NEAR(right, 80, 1);
  EXPECT_NEAR(top, 120, 1);
  EXPECT_NEAR(bottom, 160, 1);
  r = TS_Run(std::string(QV_RENDER_EXE) + " " + in + " " + out + " --width 100");
  ASSERT_EQ(r.exit, 0) << r.Both();
  TS_Image drawing;
  ASSERT_TRUE(TS_ReadPng(out, 3, &drawing));
  EXPECT_EQ(drawing.width, 100);
  EXPECT_NEAR(drawing.height, 100, 1);
}

// SIGTERM in the middle of a long render (20,000 hatched triangles drawn
// 4,000 pixels wide take many seconds) stops qv-render at once with status
// 143, and it leaves neither the picture nor its private run folder.
TEST_F(QvRender, SigtermStopsALongRenderAndLeavesNothing) {
  const std::string in = dir + "/long.cgm", out = dir + "/long.png", err = dir + "/err.txt";
  {
    std::ofstream cgm(in);
    cgm << "BEGMF \"long\";\nMFVERSION 1;\nMFELEMLIST \"DRAWINGPLUS\";\nBEGPIC \"p\";\n"
           "SCALEMODE METRIC 1.0;\nVDCEXT (0,0) (1000,1000);\nBEGPICBODY;\n"
           "INTSTYLE HATCH;\nHATCHINDEX 3;\n";
    for (int i = 0; i < 20000; ++i) {
      const int x = (i * 37) % 900, y = (i * 53) % 900;
      cgm << "POLYGON (" << x << "," << y << ") (" << x + 100 << "," << y << ") (" << x + 50
          << "," << y + 100 << ");\n";
    }
    cgm << "ENDPIC;\nENDMF;\n";
  }
  const std::filesystem::path tmp = std::getenv("TMPDIR");
  auto runFolders = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp))
      n += e.path().filename().string().rfind("qvrender", 0) == 0 &&
           e.path().filename() != std::filesystem::path(dir).filename();
    return n;
  };
  ASSERT_EQ(runFolders(), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!freopen(err.c_str(), "w", stderr)) _exit(120);
    execl(QV_RENDER_EXE, QV_RENDER_EXE, in.c_str(), out.c_str(), "--width", "4000",
          static_cast<char*>(nullptr));
    _exit(121);
  }
  // Once the run folder is there the signal is waited for; a little later
  // the metafile is being read or drawn.
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  while (runFolders() == 0 && Clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "qv-render ended before the signal";
  ASSERT_EQ(kill(child, SIGTERM), 0);
  const auto sent = Clock::now();
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() - sent < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "qv-render went on for 10 seconds after SIGTERM";
  }
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(2));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  std::ifstream said(err);
  const std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("qv-render: stopped by signal 15"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(runFolders(), 0);
}

}  // namespace
