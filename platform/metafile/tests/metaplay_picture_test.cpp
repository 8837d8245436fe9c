// A drawing recorded through a metafile port and played into an off-screen
// context looks like the same drawing drawn straight into an off-screen
// port: the same strokes, fill, glyphs and raster in the same places and
// colours, within a pixel of where the context's own rules put an edge.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/font/pfont.h"
#include "platform/metafile/pmetaplay.h"
#include "qor_common/gdi/geometry/polygon.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/print/osprint.h"
#include "testsupport/tsshapes.h"
#include "testsupport/tstemp.h"

namespace metaplay_picture_test {

constexpr int kWidth = 200, kHeight = 150;
constexpr Rect kFrame{0, 0, kHeight, kWidth};

// Lines of two widths, an even-odd filled polygon, a text and a raster
// stretched ten times, drawn with the current port.
void DrawScene() {
  OSG_EraseRect(&kFrame);
  OSG_PenNormal();
  OSG_SetForeColor(0, 0, 0);
  Point a{10, 10}, b{190, 10}, c{100, 140};
  OSG_MoveTo(&a);
  OSG_LineTo(&b);
  OSG_MoveTo(&a);
  OSG_LineTo(&c);
  OSG_PenSize(3);
  OSG_SetForeColor(0, 0, 255);
  Point d{20, 130}, e{120, 100};
  OSG_MoveTo(&d);
  OSG_LineTo(&e);
  OSG_PenNormal();

  OSG_SetForeColor(255, 0, 0);
  const Point triangle[] = {{120, 25}, {185, 25}, {150, 85}, {120, 25}};
  PolygonHandle poly = nullptr;
  ASSERT_EQ(GEO_NewPolygon(4, &poly, triangle), kNoErr);
  OSG_PaintPoly(poly);
  SL_DisposeHandle(poly);

  PF_LogFont lf{};
  lf.height = -30;
  lf.weight = 700;
  lf.charSet = PF_DEFAULT_CHARSET;
  std::snprintf(lf.faceName, sizeof lf.faceName, "Arial");
  PF_Font* font = PF_CreateFont(&lf);
  ASSERT_NE(font, nullptr);
  PG_DC* dc = OSG_GetPortDC();
  PG_Object* oldFont = PG_SelectObject(dc, PG_Obj(font));
  PG_SetTextColor(dc, PG_RGB(0, 160, 0));
  PG_SetBkMode(dc, PG_TRANSPARENT);
  PG_SetTextAlign(dc, PG_TA_BASELINE);
  PF_TextOut(dc, 30, 75, u"Qxg", 3);
  PG_SelectObject(dc, oldFont);
  PG_DeleteObject(PG_Obj(font));

  // A 4 x 4 checker of magenta and yellow.
  PG_DIBInfo info{};
  info.width = 4;
  info.height = -4;
  info.bitsPerPixel = 32;
  uint8_t* bits = nullptr;
  PG_Bitmap* raster = PG_CreateDIBSection(&info, &bits);
  ASSERT_NE(raster, nullptr);
  for (int i = 0; i < 16; ++i) {
    const bool odd = ((i % 4) + (i / 4)) % 2;
    uint8_t* p = bits + i * 4;
    p[0] = odd ? 0 : 255, p[1] = odd ? 255 : 0, p[2] = 255, p[3] = 0;
  }
  const Rect where{95, 140, 135, 180};
  OSG_DrawBitmap(&where, raster);
  PG_DeleteObject(PG_Obj(raster));
}

// The port's pixels as RGB.
TS_Image Pixels(GPort port) {
  TS_Image image;
  image.width = kWidth;
  image.height = kHeight;
  image.pixels.resize(size_t(kWidth) * kHeight * 3);
  PG_DIBInfo info{};
  info.width = kWidth;
  info.height = -kHeight;
  info.bitsPerPixel = 32;
  std::vector<uint8_t> bgrx(size_t(kWidth) * kHeight * 4);
  EXPECT_EQ(PG_GetDIBits(OSG_GetPortBitmap(port), 0, kHeight, bgrx.data(), &info), kHeight);
  for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
    image.pixels[i * 3] = bgrx[i * 4 + 2];
    image.pixels[i * 3 + 1] = bgrx[i * 4 + 1];
    image.pixels[i * 3 + 2] = bgrx[i * 4];
  }
  return image;
}

TEST(MetafilePlayer, PlaysARecordingLikeTheDirectDrawing) {
  // Drawn straight into an off-screen port.
  GPort direct = nullptr;
  ASSERT_EQ(OSG_NewOffscreenPort(&direct, &kFrame, 50), kNoErr);
  OSG_SetPort(direct);
  DrawScene();
  OSG_RestorePort(direct);
  const TS_Image reference = Pixels(direct);
  OSG_DisposePort(direct);

  // Recorded through a metafile port made against the screen.
  GPort screen = nullptr;
  ASSERT_EQ(OSG_NewDCPort(&screen, &kFrame, nullptr), kNoErr);
  OSG_SetPort(screen);
  OSP_InstallMetafileRecorder(true);
  GPort mf = nullptr;
  ASSERT_EQ(OSG_NewMetafilePort(&mf, &kFrame), kNoErr);
  OSG_SetPort(mf);
  DrawScene();
  OSG_RestorePort(mf);
  Handle svg = OSG_CloseMetafilePort(mf);
  OSP_InstallMetafileRecorder(false);
  OSG_RestorePort(screen);
  OSG_DisposeDCPort(screen);
  ASSERT_NE(svg, nullptr);
  TS_TempDir folder("metaplay");
  ASSERT_TRUE(folder.ok());
  const std::string path = folder / "view.svg";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(SL_HandleData(svg), 1, size_t(SL_GetHandleSize(svg)), f);
  std::fclose(f);
  SL_DisposeHandle(svg);

  // Played into an off-screen context of the same size.
  GPort target = nullptr;
  ASSERT_EQ(OSG_NewOffscreenPort(&target, &kFrame, 50), kNoErr);
  OSG_SetPort(target);
  OSG_EraseRect(&kFrame);
  EXPECT_EQ(PMF_PlayMetafile(OSG_GetPortDC(), path.c_str(), &kFrame), kNoErr);
  OSG_RestorePort(target);
  const TS_Image played = Pixels(target);
  OSG_DisposePort(target);

  const TS_ShapeRule rule{48, 1, 0.02, 6};
  EXPECT_TRUE(TS_LikeReference(played, reference, "metafile_played", rule));
  EXPECT_TRUE(TS_NoticesMissingMark(played, [&](const TS_Image& changed) {
    return TS_LikeReference(changed, reference, "metafile_played", rule, false);
  }));
}

}  // namespace metaplay_picture_test
