// Highlights of hotspot regions drawn through both back ends, compared
// with pictures an outside renderer drew; and the click feedback against a
// test clock and pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/links/views/tests/linkparts.h"
#include "engine/geometry/hittest/hittest.h"
#include "engine/document/model/modelstate.h"
#include "engine/links/views/hotspotdraw.h"
#include "engine/links/targets/hotspots.h"
#include "engine/links/views/tests/linktestutil.h"
#include "engine/render/painters/tests/paintscene.h"
#include "testsupport/tsgolden.h"
#include "testsupport/tsshapes.h"

namespace hotspotdraw_test {

constexpr int kW = 80, kH = 60;

TS_Image Pixels(GPort port) {
  PG_Surface* s = PG_BitmapSurface(OSG_GetPortBitmap(port));
  TS_Image rgb(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const PG_Color c = PG_GetPixel(s, x, y);
      uint8_t* p = rgb.at(x, y);
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
    }
  return rgb;
}

TS_Image Reference(const char* name) {
  TS_Image image;
  EXPECT_TRUE(TS_ReadPng(std::string(QOR_TEST_DATA) + "/" + name, 3, &image)) << name;
  return image;
}

class HighlightPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_.OpenScene(kW, kH, 1.0);
    AddLinksForTests();
    // A hotspot group (nothing of its own is drawn) with a two-shape region.
    group_ = NewObject(0, GROBJ_GROUP);
    ASSERT_NE(group_, nullptr);
    Handle info = nullptr;
    ASSERT_EQ(NewObjectInfo(&info), 0);
    OBJ_SetInfo(group_, info);
    const FloatPoint rect[] = {{10, 10}, {50, 40}};
    const FloatPoint tri[] = {{60, 10}, {75, 10}, {60, 30}};
    ASSERT_EQ(AddRegionShape(&INFO_Header(info)->region, 1, 2, rect), 0);
    ASSERT_EQ(AddRegionShape(&INFO_Header(info)->region, 3, 3, tri), 0);
    OBJ_SetBounds(group_, {10, 10, 40, 75, 0, 0});
    AddChildren(scene_.layer, group_, false);
  }
  void TearDown() override { scene_.CloseScene(); }

  void Flags(int32_t f) { INFO_Header(OBJ_Info(group_))->hotspotFlags = f; }
  TS_Image Render(bool gl) {
    GLFor2DEnabled = gl;
    EXPECT_EQ(RenderDocument(scene_.port, scene_.doc.get(), nullptr, 0), 0);
    GLFor2DEnabled = false;
    return Pixels(scene_.port);
  }

  PaintScene scene_;
  GrObjectHandle group_ = nullptr;
};

// Both back ends: the frame and the fill land where the outside renderer
// put them, and the comparison notices a missing piece of either.
TEST_F(HighlightPicture, FrameAndFillOnBothBackEnds) {
  const TS_ShapeRule rule{48, 1, 0.03, 6};
  for (const bool gl : {false, true}) {
    SCOPED_TRACE(gl ? "OpenGL" : "port");
    Flags(kHotspotFlag | kHotspotHighlighted);
    const TS_Image frame = Render(gl);
    const TS_Image frameRef = Reference("highlight_frame.png");
    EXPECT_TRUE(TS_LikeReference(frame, frameRef, gl ? "frame_gl" : "frame_port", rule));
    EXPECT_TRUE(TS_NoticesMissingMark(frame, [&](const TS_Image& changed) {
      return TS_LikeReference(changed, frameRef, "frame", rule, false);
    }));
    Flags(kHotspotFlag | kHotspotHighlightFilled);
    const TS_Image fill = Render(gl);
    const TS_Image fillRef = Reference("highlight_fill.png");
    EXPECT_TRUE(TS_LikeReference(fill, fillRef, gl ? "fill_gl" : "fill_port", rule));
    EXPECT_TRUE(TS_NoticesMissingMark(fill, [&](const TS_Image& changed) {
      return TS_LikeReference(changed, fillRef, "fill", rule, false);
    }));
    // Not highlighted, or left to the overlay pass: nothing drawn.
    for (const int32_t f : {kHotspotFlag, kHotspotFlag | kHotspotHighlighted | kHotspotOverlay}) {
      Flags(f);
      const TS_Image plain = Render(gl);
      EXPECT_FALSE(TS_LikeReference(plain, frameRef, "plain", rule, false));
      EXPECT_EQ(plain.at(10, 35)[1], 255);
    }
  }
}

// ---- feedback ----

struct Script {
  std::vector<FloatPoint> pointer;  // one per poll while the button is down
  size_t at = 0;
  int waited = 0;
  std::vector<bool> shown;
};
Script* gScript = nullptr;

void Wait(int32_t ms) { gScript->waited += ms; }
bool Down() { return gScript->at < gScript->pointer.size(); }
bool Pointer(WindowRef, FloatPoint* out) {
  *out = gScript->pointer[gScript->at++];
  return true;
}
void Show(WindowRef, GrObjectHandle, bool on) { gScript->shown.push_back(on); }

class Feedback : public DocWindowsTest {
 protected:
  void SetUp() override {
    DocWindowsTest::SetUp();
    gScript = &script_;
    HIT_SetTolerance(0.5);
    LK_FeedbackServices s{Wait, Down, Pointer, Show};
    LK_SetFeedbackServices(&s);
    w_ = linktest::OpenDoc(nullptr);
    spot_ = linktest::AddRect(w_, 0, 0, 10, 10, u"spot", u"");
    const FloatPoint r[] = {{0, 0}, {10, 10}};
    Handle info = OBJ_Info(spot_);
    INFO_Header(info)->hotspotFlags = kHotspotFlag;
    ASSERT_EQ(AddRegionShape(&INFO_Header(info)->region, 1, 2, r), 0);
    plain_ = linktest::AddRect(w_, 20, 0, 30, 10, u"plain", u"");
  }
  void TearDown() override {
    LK_SetFeedbackServices(nullptr);
    gScript = nullptr;
    DocWindowsTest::TearDown();
  }
  Script script_;
  WindowRef w_ = 0;
  GrObjectHandle spot_ = nullptr, plain_ = nullptr;
};

TEST_F(Feedback, PressReleasedInsideFlashesTwice) {
  script_.pointer = {{5, 5}, {15, 5}, {6, 6}};  // in, out, in again
  EXPECT_EQ(HandleHotspotClick(GetDocumentRecord(w_), FloatPoint{5, 5}, 0), spot_);
  // Tracking: on, off, on, then off at the release; two flashes.
  const std::vector<bool> expected = {true, false, true, false, true, false, true, false};
  EXPECT_EQ(script_.shown, expected);
  EXPECT_EQ(script_.waited, 3 * 16 + 4 * 83);
}

TEST_F(Feedback, PressReleasedOutsideReportsNothing) {
  script_.pointer = {{5, 5}, {50, 50}};
  EXPECT_EQ(HandleHotspotClick(GetDocumentRecord(w_), FloatPoint{5, 5}, 0), nullptr);
  const std::vector<bool> expected = {true, false};
  EXPECT_EQ(script_.shown, expected);
}

TEST_F(Feedback, ObjectsWithInformationOnlyByPreference) {
  const FloatPoint edge{20.1f, 5};  // on the plain rectangle's left edge
  EXPECT_EQ(HandleHotspotClick(GetDocumentRecord(w_), edge, 0), nullptr);
  EXPECT_TRUE(script_.shown.empty());
  EXPECT_EQ(HandleHotspotClick(GetDocumentRecord(w_), edge, 2), plain_);
  EXPECT_EQ(script_.shown.size(), 4u);  // flashed, no tracking without a region
}

// A linked group whose model file could not be loaded shows the crossed
// box of the placeholder (and names the file) instead of the rectangle that
// stands in for the model; a found file shows what the group holds.
TEST(LinkedFile, MissingFileDrawsThePlaceholder) {
  PaintScene scene;
  scene.OpenScene(kW, kH, 1.0);
  AddLinksForTests();
  GrObjectHandle group = NewObject(0, GROBJ_GROUP);
  ASSERT_NE(group, nullptr);
  OBJ_Rec<GrGroupObject>(group)->containerFlags = kContainerLinkedFile;
  OBJ_SetBounds(group, {10, 10, 40, 50, 0, 0});
  GrObjectHandle stand = PaintScene::AddPath(group, GROBJ_RECTANGLE,
                                             {{10, 10}, {50, 10}, {50, 40}, {10, 40}, {10, 10}},
                                             SegmentStyle{1, 1, kNoKey});
  (void)stand;
  AddChildren(scene.layer, group, false);
  DocumentRecord* doc = scene.doc.get();
  // Dark pixels well inside the box, off its edges and its centre (where a
  // name would go): only the diagonals of the placeholder put any there.
  auto insideInk = [&] {
    EXPECT_EQ(RenderDocument(scene.port, doc, nullptr, 0), 0);
    const TS_Image im = Pixels(scene.port);
    int n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool inside = x > 13 && x < 47 && y > kH - 37 && y < kH - 13;
        const bool centre = std::abs(x - 30) < 12 && std::abs(y - (kH - 25)) < 6;
        n += inside && !centre && im.at(x, y)[0] < 128;
      }
    return n;
  };
  const char16_t* name = u"x";
  // No model view state: a plain group.
  EXPECT_FALSE(LK_IsLinkedFileMissing(doc, group, &name));
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(insideInk(), 0);
  ASSERT_EQ(AttachModelViewState(group, 0), 0);
  // A state without a file reference: missing, no name.
  EXPECT_TRUE(LK_IsLinkedFileMissing(doc, group, &name));
  EXPECT_EQ(name, nullptr);
  EXPECT_GT(insideInk(), 20);
  FileRecord file{};
  OS_InitFileRecord(u"/no/such/folder/engine.hns", &file);
  int32_t key = 0;
  ASSERT_EQ(FindOrAddFileReference(&key, &file, doc, 1), 0);
  MVS_State(OBJ_ModelState(group))->fileKey = key;
  FileReferenceEntry* e = FileReferenceEntries(doc->fileReferences);
  e[0].state = kFileRefFound;
  EXPECT_FALSE(LK_IsLinkedFileMissing(doc, group, &name));
  EXPECT_EQ(insideInk(), 0);
  e[0].state = kFileRefMissing;
  EXPECT_TRUE(LK_IsLinkedFileMissing(doc, group, &name));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name), u"engine.hns");
  EXPECT_GT(insideInk(), 20);
  // More than the stand-in rectangle: the model is there.
  PaintScene::AddPath(group, GROBJ_LINE, {{12, 12}, {14, 12}}, SegmentStyle{1, 1, kNoKey});
  EXPECT_FALSE(LK_IsLinkedFileMissing(doc, group, &name));
  DisposeFileReferenceTable(doc->fileReferences);
  doc->fileReferences = nullptr;
  scene.CloseScene();
}

}  // namespace hotspotdraw_test
