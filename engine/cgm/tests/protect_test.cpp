// Protection regions: clip and shield regions drawn (pixels inside and
// outside), regions closed out of order, redefinition, unknown indices,
// END PICTURE with regions still on, WebCGM objects drawn inside a region,
// and every cut length of a metafile that uses them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmprotect.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/objects/grdump.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"

namespace protect_test {

namespace {

// A version 3 picture of metric scale 1 over (0, 0)-(100, 100), direct
// colours, a solid interior without edge.
struct RegionFile {
  CgmBin bin;
  RegionFile() {
    bin.begin().version(3).elem(0, 3, CgmBytes().str("p"))
        .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
        .elem(2, 2, CgmBytes().i16(1))
        .elem(2, 6, Points({0, 0, 100, 100}))
        .elem(0, 4)
        .elem(5, 22, CgmBytes().i16(1))
        .elem(5, 30, CgmBytes().i16(0));
  }
  RegionFile& define(int index, int x0, int y0, int x1, int y1) {
    bin.elem(0, 13, CgmBytes().i16(index));
    rect(x0, y0, x1, y1);
    bin.elem(0, 14);
    return *this;
  }
  RegionFile& indicator(int index, int value) {
    bin.elem(3, 17, CgmBytes().i16(index).i16(value));
    return *this;
  }
  RegionFile& fill(uint8_t r, uint8_t g, uint8_t b) {
    bin.elem(5, 23, CgmBytes().u8(r).u8(g).u8(b));
    return *this;
  }
  RegionFile& rect(int x0, int y0, int x1, int y1) {
    bin.elem(4, 11, Points({x0, y0, x1, y1}));
    return *this;
  }
  RegionFile& line(int x0, int y0, int x1, int y1) {
    bin.elem(4, 1, Points({x0, y0, x1, y1}));
    return *this;
  }
  RegionFile& finish() {
    bin.endPicture().end();
    return *this;
  }
};

std::unique_ptr<CgmMemoryReader> ReadInto(WindowRef w, const std::vector<uint8_t>& bytes, bool expectClean = true) {
  auto reader = ReadCgmWithReader(w, bytes);
  if (expectClean) {
    EXPECT_EQ(reader->rec->faultyCount, 0);
  }
  return reader;
}

// The children of the first layer, newest first.
std::vector<GrObjectHandle> Placed(WindowRef w) {
  std::vector<GrObjectHandle> out;
  GrObjectHandle first = GetDocFirstObject(GetDocumentRecord(w));
  if (first && OBJ_Type(first) == GROBJ_LAYER) first = OBJ_FirstChild(first);
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) out.push_back(o);
  return out;
}

std::u16string InfoName(GrObjectHandle o) {
  if (!OBJ_Info(o)) return u"";
  char16_t name[128];
  GetObjectInfoName(name, OBJ_Info(o), 127);
  return name;
}

class CgmProtectionRegions : public CgmDocumentTest {
 protected:
  // The document drawn at one pixel per millimetre over (0, 0)-(100, 100):
  // the colour of the pixel over world point (x, y) as 0xRRGGBB.
  std::function<uint32_t(int, int)> Render(WindowRef w) {
    RenderPainters savedPainters = RND_SetPainters(nullptr);
    RND_SetPainters(RND_BasicPainters());
    RenderServices savedServices = RND_SetServices(nullptr);
    PixMap pm = nullptr;
    FloatBounds area{0, 0, 100, 100};
    DocumentRecord* doc = GetDocumentRecord(w);
    // Fills are drawn only in the full display, and only layers are drawn.
    doc->prefs.window.hotspotDisplay = kDisplayFull;
    if (GrObjectHandle first = GetDocFirstObject(GetDocumentRecord(w)); first && OBJ_Type(first) != GROBJ_LAYER) {
      SetDocFirstObject(GetDocumentRecord(w), nullptr);
      AddToLayer(NewLayer(doc, u"drawing"), first);
    }
    EXPECT_EQ(RenderAreaToPixmap(doc, &pm, &area, 1, 25.4, 0, 1, 50), 0);
    RND_SetPainters(&savedPainters);
    RND_SetServices(&savedServices);
    pixmaps_.push_back(pm);
    return [pm](int x, int y) -> uint32_t {
      ColorQuad q{};
      PM_GetPixelColor(Point{int16_t(x), int16_t(100 - y)}, &q, pm);
      return (uint32_t(q.red) << 16) | (uint32_t(q.green) << 8) | q.blue;
    };
  }
  void TearDown() override {
    for (PixMap& pm : pixmaps_) PM_DisposePixMap(&pm);
    CgmDocumentTest::TearDown();
  }
  std::vector<PixMap> pixmaps_;
};

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

TEST_F(CgmProtectionRegions, ClipAndShieldAreDrawnInsideAndOutsideTheRegion) {
  struct Case {
    int indicator;
    uint32_t inside, outside;  // at (40, 40) and at (80, 80)
  } cases[] = {
      {kProtectionClip, kBlue, kWhite},   // only inside
      {kProtectionShield, kRed, kBlue},   // only outside; the region shows the interior of its switch-on
      {kProtectionOff, kBlue, kBlue},     // nothing on
  };
  for (const Case& c : cases) {
    RegionFile f;
    f.define(1, 20, 20, 60, 60).fill(255, 0, 0).indicator(1, c.indicator).fill(0, 0, 255).rect(0, 0, 100, 100);
    f.indicator(1, kProtectionOff).finish();
    WindowRef w = Open();
    ReadInto(w, f.bin.bytes);
    auto pixel = Render(w);
    EXPECT_EQ(pixel(40, 40), c.inside) << c.indicator;
    EXPECT_EQ(pixel(80, 80), c.outside) << c.indicator;
    // Outside the region but inside the shield's area of the extent.
    EXPECT_EQ(pixel(10, 90), c.outside) << c.indicator;
    // No region name is left in the document.
    for (GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(w)); o; o = NextInTree(o))
      EXPECT_EQ(InfoName(o).find(u"XX_ProtectionRegion_XX_"), std::u16string::npos);
  }
}

TEST_F(CgmProtectionRegions, RegionsClosedOutOfOrderKeepTheOthersOnWithEmptyContent) {
  RegionFile f;
  f.define(1, 0, 0, 50, 50).define(2, 10, 10, 90, 90);
  f.indicator(1, kProtectionClip).indicator(2, kProtectionClip).line(1, 1, 2, 2);
  // Switching 1 off closes 2 with its line into 1, and 1 into the layer;
  // 2 stays on with nothing yet.
  f.indicator(1, kProtectionOff).line(3, 3, 4, 4).finish();
  WindowRef w = Open();
  ReadInto(w, f.bin.bytes);
  EXPECT_EQ(DocTreeShape(w),
            "bezier sub\n"
            "  polyline\n"
            "bezier sub\n"
            "  bezier sub\n"
            "    polyline\n");
  std::vector<GrObjectHandle> placed = Placed(w);
  ASSERT_EQ(placed.size(), 2u);
  // The newest is the second region, reopened: its bounds are region 2's.
  EXPECT_NEAR(OBJ_Bounds(placed[0]).maxX, 90, 0.01);
  EXPECT_NEAR(OBJ_Bounds(placed[1]).maxX, 50, 0.01);
}

TEST_F(CgmProtectionRegions, IndicatorsWithoutEffect) {
  struct Case {
    const char* name;
    std::function<void(RegionFile&)> body;
    const char* shape;
  } cases[] = {
      {"off for an unknown index",
       [](RegionFile& f) { f.define(1, 0, 0, 50, 50).indicator(9, kProtectionOff).line(1, 1, 2, 2); },
       "polyline\n"},
      {"clip for an undefined index",
       [](RegionFile& f) { f.indicator(5, kProtectionClip).line(1, 1, 2, 2); }, "polyline\n"},
      {"an indicator value out of range is off",
       [](RegionFile& f) {
         f.define(1, 0, 0, 50, 50).indicator(1, kProtectionClip).line(1, 1, 2, 2).indicator(1, 7).line(5, 5, 6, 6);
       },
       "polyline\nbezier sub\n  polyline\n"},
      {"on and off without objects",
       [](RegionFile& f) { f.define(1, 0, 0, 50, 50).indicator(1, kProtectionClip).indicator(1, kProtectionOff); },
       ""},
      {"the definition draws nothing", [](RegionFile& f) { f.define(1, 0, 0, 50, 50).define(2, 5, 5, 9, 9); }, ""},
  };
  for (const auto& c : cases) {
    RegionFile f;
    c.body(f);
    f.finish();
    WindowRef w = Open();
    ReadInto(w, f.bin.bytes);
    EXPECT_EQ(DocTreeShape(w), c.shape) << c.name;
  }
}

TEST_F(CgmProtectionRegions, TheLaterDefinitionOfAnIndexIsTheOneSwitchedOn) {
  RegionFile f;
  f.define(1, 0, 0, 50, 50).define(1, 0, 0, 30, 70).indicator(1, kProtectionClip).line(1, 1, 2, 2).finish();
  WindowRef w = Open();
  ReadInto(w, f.bin.bytes);
  std::vector<GrObjectHandle> placed = Placed(w);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_NEAR(OBJ_Bounds(placed[0]).maxX, 30, 0.01);
  EXPECT_NEAR(OBJ_Bounds(placed[0]).maxY, 70, 0.01);
}

TEST_F(CgmProtectionRegions, EndPictureClosesRegionsAndDropsAnOpenDefinition) {
  RegionFile f;
  f.define(1, 0, 0, 50, 50).define(2, 0, 0, 60, 60);
  f.indicator(1, kProtectionClip).line(1, 1, 2, 2).indicator(2, kProtectionShield).line(3, 3, 4, 4);
  // A definition the picture never ends.
  f.bin.elem(0, 13, CgmBytes().i16(3));
  f.line(7, 7, 8, 8).bin.endPicture();
  // The next picture draws normally.
  f.bin.elem(0, 3, CgmBytes().str("q")).elem(2, 6, Points({0, 0, 100, 100})).elem(0, 4);
  f.line(9, 9, 10, 10).bin.endPicture().end();
  WindowRef w = Open();
  auto reader = ReadInto(w, f.bin.bytes);
  EXPECT_EQ(reader->rec->state & kCgmStateProtection, 0);
  // Picture p: region 1 holding its line, the region 2 filled under the
  // solid interior and the shield with the other line; picture q: its line.
  EXPECT_EQ(DocTreeShape(w),
            "layer\n"
            "  bezier sub\n"
            "    bezier sub\n"
            "      polyline\n"
            "    bezier\n"
            "    polyline\n"
            "layer\n"
            "  polyline\n");
}

// A WebCGM object drawn while a region is on keeps its primitives; the
// finished object becomes the region's content.
TEST_F(CgmProtectionRegions, StructuresInsideARegionKeepTheirObjects) {
  RegionFile f;
  f.define(1, 0, 0, 50, 50).indicator(1, kProtectionClip);
  f.bin.elem(0, 21, CgmBytes().str("valve").str("grobject").i16(0)).elem(0, 22);
  f.line(1, 1, 2, 2).line(5, 5, 6, 7);
  f.bin.elem(0, 23);
  f.finish();
  WindowRef w = Open();
  ReadInto(w, f.bin.bytes);
  std::string shape = DocTreeShape(w);
  EXPECT_EQ(shape, "bezier sub\n  group\n    polyline\n    polyline\n") << shape;
}

TEST_F(CgmProtectionRegions, EveryCutLengthReadsCleanly) {
  RegionFile f;
  f.define(1, 0, 0, 50, 50).define(2, 10, 10, 90, 90).indicator(1, kProtectionClip);
  f.indicator(2, kProtectionShield).line(1, 1, 2, 2).indicator(1, kProtectionOff);
  f.bin.elem(0, 13, CgmBytes().i16(3));
  f.rect(1, 1, 5, 5).finish();
  const std::vector<uint8_t>& all = f.bin.bytes;
  for (size_t n = 0; n < all.size(); n++) {
    WindowRef w = Open();
    std::vector<uint8_t> cut(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    ReadInto(w, cut, false);
    CloseDocumentWindow(w);
  }
  // Cut inside the picture, with a region on: its content stays.
  RegionFile open;
  open.define(1, 0, 0, 50, 50).indicator(1, kProtectionClip).line(1, 1, 2, 2);
  WindowRef w = Open();
  ReadInto(w, open.bin.bytes, false);
  EXPECT_NE(DocTreeShape(w).find("bezier sub\n  polyline\n"), std::string::npos) << DocTreeShape(w);
}

}  // namespace

}  // namespace protect_test
