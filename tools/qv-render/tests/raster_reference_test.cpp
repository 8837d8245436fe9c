// Raster files drawn through the engine's open path against outside
// decodes of the same files: the fixtures of engine/filter/tests/data,
// made by netpbm, libtiff's tools and ImageMagick (make-fixtures.py there),
// each with the picture netpbm's or libtiff's decoder makes of it. qv-render
// draws a file at its own pixel size (one pixel of paper around it), so
// that every pixel of the picture is one pixel of the file: a colour drawn
// wrong anywhere, a palette ignored, an ink dropped, shows at once.
// Files the readers refuse are said to be not supported, and what.
#include <gtest/gtest.h>

#include <string>

#include "engine/filter/tests/rastertestutil.h"
#include "testsupport/tsgolden.h"
#include "testsupport/tsrun.h"
#include "testsupport/tstemp.h"
#include "tools/qv-render/tests/qvrendertest.h"

namespace raster_reference_test {

const std::string kFixtures = std::string(QOR_SOURCE_ROOT) + "/engine/filter/tests/data";

// The drawn file, one pixel of paper cut from every side.
::testing::AssertionResult Drawn(const std::string& file, const std::string& png, int width,
                                 TS_Image* inner) {
  TS_Image page;
  const ::testing::AssertionResult drawn =
      qvrendertest::QVT_RenderPage(kFixtures + "/" + file, png, width + 2, &page, false);
  if (!drawn) return drawn;
  if (page.width != width + 2 || page.height < 3)
    return ::testing::AssertionFailure() << "a picture of " << page.width << " x " << page.height;
  *inner = TS_Image(width, page.height - 2);
  for (int y = 0; y < inner->height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) inner->at(x, y)[c] = page.at(x + 1, y + 1)[c];
  return ::testing::AssertionSuccess();
}

// Every pixel within `slack` of the reference in each channel; the first
// differences are named.
::testing::AssertionResult Matches(const TS_Image& ours, const rastertest::Picture& ref, int slack) {
  if (ours.width != ref.width || ours.height != ref.height)
    return ::testing::AssertionFailure() << "drawn " << ours.width << " x " << ours.height
                                         << ", reference " << ref.width << " x " << ref.height;
  int bad = 0;
  std::string what;
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      const uint8_t* a = ours.at(x, y);
      const uint8_t* b = &ref.rgb[(size_t(y) * ref.width + x) * 3];
      bool same = true;
      for (int c = 0; c < 3; ++c) same = same && std::abs(int(a[c]) - int(b[c])) <= slack;
      if (!same && ++bad <= 3)
        what += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + std::to_string(a[0]) + "/" +
                std::to_string(a[1]) + "/" + std::to_string(a[2]) + " not " + std::to_string(b[0]) + "/" +
                std::to_string(b[1]) + "/" + std::to_string(b[2]);
    }
  }
  if (bad) return ::testing::AssertionFailure() << bad << " pixels differ:" << what;
  return ::testing::AssertionSuccess();
}

TEST(RasterPicture, DrawnLikeTheOutsideDecoders) {
  // The pixels are drawn one to one: they must come out exactly.
  const char* const files[] = {
      "grey8.bmp",       // a grey palette in the order ppmtobmp found the greys
      "pal1.bmp",        // black and white, black first
      "pal1-colour.bmp", // a blue and a green
      "pal8.bmp",        "rgb24.bmp",        "rle4.bmp",
      "grey-none.tif",   "grey4-none.tif",   "bw-g4.tif",
      "pal-lzw.tif",     "rgb-planar-lzw.tif",
      "cmyk.tif",        "cmyk-planar.tif",  // black ink in a fourth sample or plane
      "rgb16-lzw2.tif",  "rgb16-lzw2-mm.tif", "rgb16-none.tif",  // 16 bits, both byte orders
  };
  TS_TempDir folder("rasterpicture");
  ASSERT_TRUE(folder.ok());
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const rastertest::Picture ref = rastertest::PpmPicture(rastertest::ReadFile(kFixtures + "/" + file + ".ppm"));
    ASSERT_GT(ref.width, 0);
    TS_Image ours;
    ASSERT_TRUE(Drawn(file, folder.path() + "/drawn.png", ref.width, &ours));
    EXPECT_TRUE(Matches(ours, ref, 0));
  }
}

TEST(RasterPicture, RefusedFilesSayWhatIsNotSupported) {
  struct Case {
    const char* file;
    const char* says;
  } cases[] = {
      {"refused-deflate.tif", "not supported: TIFF compression 8 (Deflate)"},
      {"refused-jpeg.tif", "not supported: TIFF compression 7 (JPEG)"},
      {"refused-v5.bmp", "not supported: BMP header of 124 bytes"},
      {"rgb16.bmp", "not supported: BMP of 16 bits per pixel"},
      {"refused-palette.bmp", "not supported: BMP palette of 512 entries"},
  };
  TS_TempDir folder("rasterrefused");
  ASSERT_TRUE(folder.ok());
  for (const Case& c : cases) {
    const TS_RunResult r = TS_Run("LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 EGL_PLATFORM=surfaceless " +
                                  std::string(QV_RENDER_EXE) + " " + kFixtures + "/" + c.file + " " +
                                  folder.path() + "/x.png");
    EXPECT_EQ(r.exit, 1) << c.file << ": " << r.Both();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.file << ": " << r.Both();
  }
}

}  // namespace raster_reference_test
