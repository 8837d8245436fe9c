// The geometry dump: exact texts of curve, surface, coedge, loop and face
// blocks, and the dump flags choosing what a coedge writes.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgldump.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"

namespace dgldump_test {

// Builds small pieces of geometry by hand, dumps each through the console capture, and compares
// the captured text character by character. The fixture supplies an edge with a line curve and a
// coedge on it with two parameter-space curves, while the other tests build their own faces,
// markups and datums. Dump flags, tessellation settings, monitor masks and the colour hook are
// state shared by the whole process, so the fixture or the test that changes them has to put them
// back. The indent argument shows in the texts: fields stand at indent plus two spaces, and the
// frame at indent but at least one space.
const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

class DglDump : public ::testing::Test {
 protected:
  // The reset follows unsetenv so that flags picked up by an earlier test are forgotten. The
  // tessellation settings are reset only here, not in TearDown, so values a test sets last until
  // the next SetUp.
  void SetUp() override {
    unsetenv("dglDUMP_FLAGS");
    dglDumpFlagsReset();
    dglTessSettingsReset();
    const double d[3] = {2, 0, 0};
    const double ps[6] = {0, 0, 0, 1, 0, 0};
    edge_ = dglEdgeCreate(dglCurveCreateLine(kO, d));
    coedge_ = dglCoedgeCreateOnEdge(edge_, 0, dglCurveCreatePslist(2, ps));
    coedge_->secondaryPSCurve = dglCurveCreatePslist(2, ps);
    // The secondary curve is assigned straight to the field, so its use has to be counted by hand.
    ++coedge_->secondaryPSCurve->useCount;
  }
  void TearDown() override {
    // Only the coedge gets a free call; the edge and both parameter-space curves hang from it.
    dglCoedgeFree(coedge_);
    unsetenv("dglDUMP_FLAGS");
    dglDumpFlagsReset();
  }
  dglEdge* edge_ = nullptr;
  dglCoedge* coedge_ = nullptr;
};

// This is a printf format with the block's name as its one argument, so a literal percent sign
// added here would have to be doubled. The fixed indentation fits a coedge dumped at indent 2,
// whose fields start at column 4.
const char kPSCurve[] =
    "    %s {\n"
    "      type       : pslist\n"
    "      flags      : 0x4 (forward)\n"
    "      range      : 0 to 1\n"
    "      pointCount : 2\n"
    "        [0] { 0, 0, 0 }\n"
    "        [1] { 1, 0, 0 }\n"
    "    }\n";

std::string PS(const char* name) {
  char text[512];
  snprintf(text, sizeof text, kPSCurve, name);
  return text;
}

TEST_F(DglDump, CoedgeWritesWhatTheFlagsAsk) {
  {
    // The inner scope ends this capture before the second one starts, so each comparison sees the
    // text of one dump only.
    DpgCapture cap;
    // The edge was created before these two calls, yet 2 and 0.5 appear in its resolution line:
    // the dump reports the settings in force when it runs.
    dglSetTolerance(2);
    dglSetMaxChordHeight(0.5);
    dglCoedgeDump(coedge_, 2);
    EXPECT_EQ(cap.Console(),
              "  coedge {\n"
              "    edgeSense  : 0\n"
              "    edge {\n"
              "      resolution : 2, 0.5, 1.309, -1\n"
              "      curve {\n"
              "        type       : line\n"
              "        flags      : 0x14 (forward)\n"
              "        range      : 0 to 1\n"
              "        point      : 0, 0, 0\n"
              "        direction  : 2, 0, 0\n"
              "      }\n"
              "    }\n" +
                  PS("primaryPSCurve") + PS("secondaryPSCurve") + "  }\n");
  }
  // With the variable unset, the edge and both curves are written; with 4, only the primary curve
  // remains, and even the edgeSense line goes. The reset is needed because the dump above has
  // already run with the earlier flags.
  setenv("dglDUMP_FLAGS", "4", 1);
  dglDumpFlagsReset();
  DpgCapture cap;
  dglCoedgeDump(coedge_, 2);
  EXPECT_EQ(cap.Console(), "  coedge {\n" + PS("primaryPSCurve") + "  }\n");
}

TEST_F(DglDump, UnknownCurveWritesOnlyItsFrame) {
  dglCurve* c = dglCurveAlloc(DGL_CURVE_UNKNOWN);
  c->data = dpgCalloc(1, 8);
  c->flags = kDglCurveReversed;
  DpgCapture cap;
  dglCurveDump(c, "curve", 1);
  // A null curve writes nothing, not even a frame, so the expected text holds the first curve
  // alone.
  dglCurveDump(nullptr, "none", 1);
  EXPECT_EQ(cap.Console(),
            " curve {\n"
            "   type       : UNKNOWN\n"
            "   flags      : 0x1 (backward)\n"
            "   range      : 0 to 0\n"
            " }\n");
  dglCurveFree(c);
}

TEST_F(DglDump, FaceWithConeAndLoop) {
  dglFace* f = dglFaceCreate();
  // The 2 comes out as the length of axisZ, turning the unit kZ into 0, 0, 2, and the last two
  // arguments come out as the scaleZ pair 1, 0.5.
  dglFaceSetSurface(f, dglSurfaceCreateCone(kO, kX, kY, kZ, 1, 2, 1, 0.5));
  dglSurfaceSetOffset(f->surface, 0.25);
  dglLoop* l = dglLoopCreate();
  l->type = DGL_LOOP_OUTER;
  // No reset is needed after this setenv: SetUp has just done one and nothing has been dumped
  // since, so the first dump still picks up the value.
  setenv("dglDUMP_FLAGS", "1", 1);  // secondary forms, no coedge content
  dglLoopAddCoedge(l, dglCoedgeCreate());
  dglFaceAddLoop(f, l);
  DpgCapture cap;
  dglFaceDump(f, 0);
  EXPECT_EQ(cap.Console(),
            "\n"
            " face {\n"
            "  resolution : 0, 0, 1.309, -1\n"
            "  defaultLoop  : 0\n"
            "  surface {\n"
            "    type       : cone\n"
            "    flags      : 0x1254 (forward)\n"
            "    rangeU     : 0 to 6.283185307179586\n"
            "    rangeV     : 0 to 1\n"
            "    offset     : 0.25\n"
            "    point      : 0, 0, 0\n"
            "    axisX      : 1, 0, 0\n"
            "    axisY      : 0, 1, 0\n"
            "    axisZ      : 0, 0, 2\n"
            "    scaleZ     : 1, 0.5\n"
            "  }\n"
            "  loop {\n"
            "    type       : outer\n"
            "    coedge {\n"
            "    }\n"
            "  }\n"
            " }\n");
  dglFaceFree(f);
}

}  // namespace dgldump_test

namespace dgldump_test {

TEST_F(DglDump, MarkupsAndDatums) {
  dotOctree* octree = dotOctreeCreate();
  dglMarkup* m = dglMarkupCreatePlanar(octree);
  // The kind word holds both the markup type and the draw type, so the bit is added with an OR to
  // keep the planar draw type set at creation.
  m->kind |= DGL_MARKUP_DIMENSION;
  const double n[3] = {0, 0, 1};
  dglMarkupSetNormal(m, n);
  const double pts[6] = {0, 0, 0, 3, 0, 0};
  dglLeader* l = dglMarkupAddLeader(m, 0, 4, nullptr, 2, pts);
  // Size 2 with factor 32 is dumped as the pair 1, 2. The tessellated head below has the same
  // measures: 1 long, from x = 2 to the tip at x = 3, and 2 wide, from y = -1 to 1.
  l->endSize = 2;
  l->endLengthFactor = 32;
  {
    DpgCapture cap;
    dglMarkupDump(m, 0);
    EXPECT_EQ(cap.Console(),
              "\n"
              " markup {\n"
              "  type       : dimension\n"
              "  drawType   : planar\n"
              "  point      : 0, 0, 1\n"
              "  leader {\n"
              "    type       : standard\n"
              "    end0Type   : 0\n"
              "    end1Type   : 4\n"
              "    endSize    : 1, 2\n"
              "    pointCount : 2\n"
              "      [0] { 0, 0, 0 }\n"
              "      [1] { 3, 0, 0 }\n"
              "  }\n"
              " }\n");
  }
  // Once tessellated, the leader is a level of lines and a head.
  dglMarkupTessellate(m, octree);
  {
    DpgCapture cap;
    dglMarkupDump(m, 2);
    EXPECT_EQ(cap.Console(),
              "\n"
              "  markup {\n"
              "    type       : dimension\n"
              "    drawType   : planar\n"
              "    point      : 0, 0, 1\n"
              "    leaderLod {\n"
              "      mesh {\n"
              "        triangle : { 2, 1, 0 } { 3, 0, 0 } { 2, -1, 0 }\n"
              "        line     : { 0, 0, 0 } { 3, 0, 0 }\n"
              "      }\n"
              "    }\n"
              "  }\n");
  }
  // An unknown draw type: the header, the type and the error only.
  m->kind = (m->kind & ~kDglMarkupDrawMask) | 0x400;
  {
    DpgCapture cap;
    dglMarkupDump(m, 0);
    // The error prints the whole kind word in hexadecimal, not just the draw bits: 0x400 set above
    // plus the 0x6 left outside the draw mask gives 406. No closing brace follows the error.
    EXPECT_EQ(cap.Console(),
              "\n markup {\n  type       : dimension\n"
              "<unknown program> Error:1: Unknown Markup draw type - 406\n");
  }
  // A valid draw type goes back in before the markup is freed, and the markup is freed before the
  // octree it was created with.
  m->kind = (m->kind & ~kDglMarkupDrawMask) | kDglMarkupPlanar;
  dglMarkupFree(m);
  dotOctreeFree(octree);

  const double p[3] = {1, 2, 3}, a[3] = {0, 0, 1};
  dglDatumAxis* axis = dglDatumAxisCreate(p, a, 0);
  DpgCapture cap;
  dglDatumAxisDump(axis, 1);
  EXPECT_EQ(cap.Console(),
            "\n"
            " datumAxis {\n"
            "   point      : 1, 2, 3\n"
            "   axis       : 0, 0, 1\n"
            " }\n");
  dglDatumAxisFree(axis);
}

// A dump with the edge-naming switch gives an edge without an id a name of
// its own once; attribute blocks follow the record's fields, and colour
// lines come from the scene model's hook.
TEST_F(DglDump, EdgeNamesAttributesAndColours) {
  const int monitor = dglMonitor();
  // The fixture does not restore monitor masks, so the old value is kept here and put back after
  // the dumps; otherwise later tests would have their edges named too.
  const uint32_t saved = dpgMonitors[monitor].mask;
  dpgMonitors[monitor].mask |= 0x2000;
  // The counter supplies the number in the generated name, so starting from 0 makes the first name
  // end in GE0.
  dglDumpEdgeNames = 0;
  {
    DpgCapture cap;
    dglEdgeDump(edge_, 0);
    dglEdgeDump(edge_, 0);
    const std::string once =
              std::string("\n"
                          " edge {\n"
                          "  resolution : 0, 0, 1.309, -1\n"
                          "  curve {\n"
                          "    type       : line\n"
                          "    flags      : 0x14 (forward)\n"
                          "    range      : 0 to 1\n"
                          "    point      : 0, 0, 0\n"
                          "    direction  : 2, 0, 0\n"
                          "  }\n"
                          "  attribute {\n"
                          "    name       : \"!hnId\"\n"
                          "    valueCount : 1\n"
                          "      [0] : \"!_GE0\"\n"
                          "  }\n"
                          " }\n");
    // The first dump stores the name on the edge as an attribute. The second finds it there and
    // repeats the same text, which is why the counter stands at 1 and not 2 afterwards.
    EXPECT_EQ(cap.Console(), once + once);
  }
  EXPECT_EQ(dglDumpEdgeNames, 1);
  dpgMonitors[monitor].mask = saved;

  static const float kRed[3] = {1, 0, 0};
  auto* saveHook = dglDumpAppearanceColour;
  // The lambda captures nothing, so it can convert to a plain function pointer; kRed is static and
  // can be used without a capture. Returning false for a null appearance reports that there is no
  // colour.
  dglDumpAppearanceColour = [](const dappAppearance* a, float rgb[3]) {
    if (!a) return false;
    for (int i = 0; i < 3; ++i) rgb[i] = kRed[i];
    return true;
  };
  // Only the address of this variable matters: it serves as a non-null appearance, and the hook
  // above tests the pointer without reading through it.
  static int red;
  const double p[3] = {1, 2, 3};
  dglDatumPoint* point = dglDatumPointCreate(p);
  point->appearance = reinterpret_cast<dappAppearance*>(&red);
  DpgCapture cap;
  dglDatumPointDump(point, 0);
  EXPECT_EQ(cap.Console(),
            "\n"
            " datumPoint {\n"
            "  point      : 1, 2, 3\n"
            "  color      : 1, 0, 0\n"
            " }\n");
  dglDumpAppearanceColour = saveHook;
  dglDatumPointFree(point);
}

}  // namespace dgldump_test
