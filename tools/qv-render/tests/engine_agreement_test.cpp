// qv-render draws what the engine draws: the same metafile drawn by
// qv-render and by the engine into a control's window (qv-client opens it
// in an engine of its own, in the device mode, and writes the window's
// pixels) agree. The window has the size of qv-render's picture, so the
// engine fits the drawing to about the same scale (qv-render keeps one
// pixel of background around it, so scales differ by two pixels across):
// shapes and colours are compared within one pixel, and without its
// smallest mark qv-render's picture fails the comparison.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/tsgolden.h"
#include "testsupport/tsrun.h"
#include "testsupport/tsshapes.h"
#include "testsupport/tstemp.h"

namespace engine_agreement_test {

const std::string kSource = QOR_SOURCE_ROOT;

TEST(QvRenderAndEngine, DrawTheSameMetafileAlike) {
  TS_TempDir folder("agree");
  ASSERT_TRUE(folder.ok());
  // Dotted lines and edges, drawn from the engine's pen patterns.
  const std::string dotted = folder.path() + "/dotted.cgm";
  std::ofstream(dotted) << "BEGMF \"dotted\";\nMFVERSION 1;\nMFELEMLIST \"DRAWINGPLUS\";\n"
                           "BEGPIC \"p\";\nSCALEMODE METRIC 1.0;\nVDCEXT (0,0) (1000,400);\n"
                           "BEGPICBODY;\nLINETYPE 3;\nLINE (50,300) (950,300);\nLINETYPE 1;\n"
                           "INTSTYLE HOLLOW;\nEDGEVIS ON;\nEDGETYPE 3;\n"
                           "POLYGON (50,50) (950,50) (950,150) (50,150);\nENDPIC;\nENDMF;\n";
  // The share of differing pixels and their largest group allowed, a
  // little above what the two draw apart (the figures each run prints).
  const struct {
    std::string file;
    double share;
    int cluster;
  } files[] = {
      {kSource + "/engine/cgm/tests/data/allelm01.cgm", 0.001, 3},
      {kSource + "/tools/qv-render/tests/reference/plot-text-placed.cgm", 0.0015, 4},
      {kSource + "/tools/qv-render/tests/reference/gnuplot-hatch.cgm", 0.0005, 2},
      {kSource + "/tools/qv-render/tests/reference/plot-lines.cgm", 0.0005, 2},
      {dotted, 0.0005, 0},  // a lost dot of one pixel fails
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const std::string ours = folder.path() + "/qv-render.png", engine = folder.path() + "/engine.png";
    TS_RunResult r = TS_Run(std::string(QV_RENDER_EXE) + " " + f.file + " " + ours + " --width 500");
    ASSERT_EQ(r.exit, 0) << r.Both();
    TS_Image drawn;
    ASSERT_TRUE(TS_ReadPng(ours, 3, &drawn));
    r = TS_Run(std::string(QV_CLIENT_EXE) + " open " + f.file + " --gdi --no-toolbar --size " + std::to_string(drawn.width) +
               "x" + std::to_string(drawn.height) + " --snapshot " + engine);
    ASSERT_EQ(r.exit, 0) << r.Both();
    TS_Image window;
    ASSERT_TRUE(TS_ReadPng(engine, 3, &window));
    const TS_ShapeRule rule{48, 1, f.share, f.cluster};
    EXPECT_TRUE(TS_LikeReferenceTightly(drawn, window, std::filesystem::path(f.file).stem().string(), rule));
  }
}

}  // namespace engine_agreement_test
