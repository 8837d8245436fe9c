// The scale of a raster export of a requested pixel size, in the engine's
// own process: measured from the drawing's extent, or a failure when the
// extent could not be measured.
#include <gtest/gtest.h>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/frontend/feexport.h"
#include "engine/links/views/docwindows.h"
#include "engine/filter/png/pngfilter.h"
#include "qor_common/memory/tests/refuseone.h"

namespace export_test {

class ExportScale : public DocWindowsTest {
 protected:
  void SetUp() override {
    DocWindowsTest::SetUp();
    saved_ = *PNG_ExportSettings();
    PNG_ExportSettings()->areaKind = 2;  // the drawing's extent
    PNG_ExportSettings()->resolution = 72;
    PNG_ExportSettings()->margin = 0;
  }
  void TearDown() override {
    *PNG_ExportSettings() = saved_;
    DocWindowsTest::TearDown();
  }
  PngExportSettings saved_{};
};

// Refused any one allocation, the scale is the one the drawing's extent
// gives, or the measuring says it failed: never the scale of 1 a failed
// measuring leaves, as if it were the drawing's.
TEST_F(ExportScale, AnExtentThatCannotBeMeasuredIsAFailure) {
  // A line 100 mm wide packed as a read drawing's.
  const auto open = [] {
    WindowRef w = NewUntitledDocumentWindow();
    DocumentRecord* doc = GetDocumentRecord(w);
    ObjDocumentScope scope(doc);
    // Drawn from a to b without a pen and back with one: the box, widened
    // by half the pen's width at a and not at b, takes floats (a box
    // widened alike on every side the short form holds), so that storing
    // it needs memory.
    const FloatPoint3D a{0, 0, 0}, b{100, 20, 0};
    GrObjectHandle line = NewLineObject(&a, &b, nullptr);
    const PathSegment back{0, OBJ_SegStyle(line, 0), a};
    EXPECT_EQ(InsertObjectPoints(line, 1, 1, &back), kNoErr);
    SegmentStyle none = OBJ_SegStyle(line, 0);
    none.pen = kNoKey;
    EXPECT_EQ(OBJ_SetSegStyle(line, 0, none), kNoErr);
    OBJ_PackPath(line);
    RecomputeObjectBounds(line);
    AddToLayer(GetStandardLayer(doc), line);
    return w;
  };
  // 200 pixels across 100.15 mm at 72 dpi.
  const double want = 200 * 25.4 / (100.15 * 72);
  int failures = 0;
  RefuseEachInTurn([&](int n) {
    const WindowRef w = open();
    WindowPrefs prefs{};
    int status = -1;
    double scale;
    {
      RefuseNth refuse(n);
      scale = ExportScaleForPixels(prefs, GetDocumentRecord(w), kExportPng, 200, 0, &status);
    }
    CloseDocumentWindow(w);
    if (status != kNoErr) {
      EXPECT_EQ(status, kErrMemory);
      EXPECT_TRUE(RefuseNth::Reached());
      ++failures;
      return;
    }
    EXPECT_NEAR(scale, want, 1e-4) << "a scale not measured from the drawing";
  });
  EXPECT_GE(failures, 1);
}

}  // namespace export_test
