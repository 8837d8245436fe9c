// The SVG recorder: what is drawn into it comes out as SVG of the frame's
// pixel size, with the shapes in their colours; closing anything but a
// recorder hands nothing over.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/pgdidc.h"
#include "platform/print/pprintdc.h"

namespace {

TEST(SvgRecorder, RecordsShapesAtTheFramesSize) {
  PG_DC* dc = PP_NewSvgRecorder(320, 240, 96);
  ASSERT_NE(dc, nullptr);
  PG_Brush* red = PG_CreateSolidBrush(0x000000FF);
  const Rect r{10, 20, 110, 220};
  EXPECT_TRUE(PG_FillRect(dc, &r, red));
  std::string svg;
  ASSERT_TRUE(PP_CloseSvgRecorder(dc, &svg));
  PG_DeleteObject(PG_Obj(red));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("width=\"320"), std::string::npos) << svg.substr(0, 400);
  EXPECT_NE(svg.find("height=\"240"), std::string::npos);
  // The rectangle in its colour at its pixels (the page is emitted when
  // the recorder closes).
  EXPECT_NE(svg.find("fill:rgb(100%,0%,0%)"), std::string::npos) << svg;
  EXPECT_NE(svg.find("M 20 10 L 220 10 L 220 110 L 20 110 Z"), std::string::npos) << svg;
}

TEST(SvgRecorder, RefusesEmptyFramesAndOtherContexts) {
  EXPECT_EQ(PP_NewSvgRecorder(0, 240, 96), nullptr);
  EXPECT_EQ(PP_NewSvgRecorder(320, -1, 96), nullptr);
  EXPECT_EQ(PP_NewSvgRecorder(320, 240, 0), nullptr);
  PG_DC* memory = PG_CreateMemoryDC(nullptr);
  std::string svg = "kept";
  EXPECT_FALSE(PP_CloseSvgRecorder(memory, &svg));
  EXPECT_EQ(svg, "kept");
  EXPECT_FALSE(PP_CloseSvgRecorder(nullptr, &svg));
  PG_DeleteDC(memory);
}

}  // namespace
