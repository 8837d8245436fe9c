// PNG and JPEG filters: the read table of PNG formats, memory and file round
// trips (files checked by pngcheck and djpeg), resolutions, the JPEG quality
// estimate, CMYK, damaged and cut data refused without leaks, and the pixel
// budget. Fixture images are written here through libpng and libjpeg
// directly (never through the code under test).
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <zlib.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/document/model/docdefaults.h"
#include "engine/document/tests/docparts.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/import/importlog.h"
#include "engine/filter/bmp/bmpfilter.h"
#include "engine/filter/cals/calsfilter.h"
#include "engine/filter/pcx/pcxfilter.h"
#include "engine/filter/tiff/tiffread.h"
#include "engine/filter/jpeg/jpegfilter.h"
#include "engine/filter/png/pngfilter.h"
#include "qor_common/strings/oscharset.h"
#include "testsupport/tstemp.h"

namespace {

using Bytes = std::vector<uint8_t>;

void WriteBytes(const std::string& path, const Bytes& b) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file can be opened again straight away.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A file record over the path, opened for reading or writing.
struct File {
  FileRecord rec{};
  File(const std::string& path, int mode) {
    OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &rec);
    // A negative mode just fills in the record and leaves the file unopened, as the import test
    // does to let the import function open it.
    if (mode >= 0) OS_OpenFile(&rec, mode, true);
  }
  ~File() {
    // Closes on leaving the scope, which is why tests that write a file put the File in a block of
    // its own before anything reads it back.
    if (rec.stream) OS_CloseFile(&rec);
  }
};

// ---- PNG fixtures written with libpng ----------------------------------------------

struct PngSpec {
  // The colour type is the PNG number: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with
  // alpha.
  int colorType, depth;
  std::vector<png_color> palette;
  bool trns;
  // Otherwise the PNG unit code: 1 means that ppu counts pixels per metre, 0 that it gives just an
  // aspect ratio.
  int physUnit;  // -1 none
  uint32_t ppu;
};

// libpng calls this for each piece of output. The io pointer is the Bytes that MakePng registered,
// so the pieces add up there in order.
void PngToMemory(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// w x h pixels; rows[] are raw rows in the PNG's format.
Bytes MakePng(const PngSpec& s, uint32_t w, uint32_t h, const std::vector<Bytes>& rows) {
  Bytes out;
  // No error handlers are given and no jump buffer is set, so a spec that libpng rejects aborts
  // the test program instead of returning a broken fixture.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, &PngToMemory, nullptr);
  png_set_IHDR(png, info, w, h, s.depth, s.colorType, 0, 0, 0);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (s.trns) {
    // One value makes one colour transparent: entry 0 of a palette, or grey level 0 through the
    // zeroed png_color_16. Later palette entries stay opaque.
    png_byte alpha[1] = {0};
    png_color_16 grey{};
    if (s.colorType == PNG_COLOR_TYPE_PALETTE) png_set_tRNS(png, info, alpha, 1, nullptr);
    else png_set_tRNS(png, info, nullptr, 0, &grey);
  }
  if (s.physUnit >= 0) png_set_pHYs(png, info, s.ppu, s.ppu, s.physUnit);
  // Writes the chunks set so far, so the palette, transparency and resolution have to be set
  // before this call and the rows have to follow it.
  png_write_info(png, info);
  for (const Bytes& r : rows) png_write_row(png, const_cast<png_bytep>(r.data()));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Goes through a real file because the reader takes a FileRecord. Each call overwrites in.png. The
// vertical resolution is dropped, and on success the caller must dispose of the map.
int ReadPngBytes(const Bytes& b, const TS_TempDir& dir, PixMap* pm, double* res) {
  WriteBytes(dir / "in.png", b);
  File f(dir / "in.png", kFileOpenRead);
  double v = 0;
  return PNG_ReadPixmapFromFile(&f.rec, pm, res, &v);
}

// Rows lie PM_GetRowBytes apart, which can be more than the pixels need, so a row's address must
// come from that value and not from the width.
uint8_t* Row(PixMap pm, int y) { return PM_GetPixMapBits(pm) + y * PM_GetRowBytes(pm); }

// Each test runs between two counts of the handles in use, so a handle that a test or the code it
// calls fails to dispose of makes that test fail, even if its own checks pass.
struct FilterTest : ::testing::Test {
  TS_TempDir dir{"qorfilter"};
  int32_t handles = 0;
  void SetUp() override {
    AddDocumentModelForTests();
    // The defaults are made before the count is taken. If they were first made inside a test, they
    // would outlive it and look like a leak.
    ASSERT_EQ(DOC_InitDocumentModel(), 0);  // its default tables stay,
    DOC_Defaults();                         // those made at first use too
    DOC_MakeTextDefaults();
    handles = SL_CountHandlesInUse();
  }
  void TearDown() override { EXPECT_EQ(SL_CountHandlesInUse(), handles) << "handles leaked"; }
};

// The read table: PNG format -> pixel type, with the first pixel's bytes.
TEST_F(FilterTest, PngFormatsReadAsTheirPixelTypes) {
  const png_color black{0, 0, 0}, white{255, 255, 255}, red{255, 0, 0};
  // Grey maps store white as 0, so the 16-bit sample 0x4000 becomes 0x40 and then 255 - 0x40 =
  // 0xBF. In 32-bit maps the first byte is inverted alpha: a PNG alpha of 255 is stored as 0. The
  // 1-bit row 0x40 holds pixels 0 and 1; with black as 0 it becomes 0x80.
  struct Case {
    const char* what;
    PngSpec spec;
    Bytes row;  // one row of 2 pixels
    int type;
    Bytes first;  // bytes of the first row start in the map
  } cases[] = {
      {"1-bit grey: black pixel is bit 1", {0, 1, {}, false, -1, 0}, {0x40}, 1, {0x80}},
      {"1-bit palette, black first: inverted", {3, 1, {black, white}, false, -1, 0}, {0x40}, 1, {0x80}},
      {"1-bit palette, white first: as stored", {3, 1, {white, black}, false, -1, 0}, {0x40}, 1, {0x40}},
      {"4-bit grey: expanded, white 0", {0, 4, {}, false, -1, 0}, {0xF0}, 8, {0x00, 0xFF}},
      {"16-bit grey: strip to 8", {0, 16, {}, false, -1, 0}, {0x40, 0x00, 0xFF, 0xFF}, 8, {0xBF, 0x00}},
      {"RGB: alpha 0 first", {2, 8, {}, false, -1, 0}, {10, 20, 30, 40, 50, 60}, 50, {0, 10, 20, 30, 0, 40, 50, 60}},
      {"RGBA: alpha inverted, first", {6, 8, {}, false, -1, 0}, {10, 20, 30, 255, 40, 50, 60, 0}, 50, {0, 10, 20, 30, 255, 40, 50, 60}},
      {"16-bit RGB", {2, 16, {}, false, -1, 0}, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}, 50, {0, 1, 2, 3, 0, 4, 5, 6}},
      {"palette colour: RGBA", {3, 8, {red, white}, false, -1, 0}, {0, 1}, 50, {0, 255, 0, 0, 0, 255, 255, 255}},
      {"1-bit grey with tRNS: 32-bit, not an overflowing 1-bit map", {0, 1, {}, true, -1, 0}, {0x40}, 50, {255, 0, 0, 0, 0, 255, 255, 255}},
      {"1-bit palette with tRNS", {3, 1, {black, white}, true, -1, 0}, {0x40}, 50, {255, 0, 0, 0, 0, 255, 255, 255}},
      {"grey+alpha", {4, 8, {}, false, -1, 0}, {100, 255, 200, 0}, 50, {0, 100, 100, 100, 255, 200, 200, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PixMap pm = nullptr;
    double res = 0;
    ASSERT_EQ(ReadPngBytes(MakePng(c.spec, 2, 1, {c.row}), dir, &pm, &res), 0);
    EXPECT_EQ(PM_GetPixelType(pm), c.type);
    EXPECT_EQ(res, 72);
    Bytes got(Row(pm, 0), Row(pm, 0) + c.first.size());
    if (c.type == 1) got[0] &= 0xC0;  // two pixels; the rest of the byte is padding
    EXPECT_EQ(got, c.first);
    // The row must have room for both pixels at the map's own depth. A 1-bit PNG that is widened
    // to 32 bits needs 64 bits here, not 2.
    EXPECT_GE(PM_GetRowBytes(pm) * 8, 2 * PM_GetPixelSize(pm));
    PM_DisposePixMap(&pm);
  }
}

TEST_F(FilterTest, PngResolutionComesFromMetrePhysOnly) {
  // 3937 pixels per metre times 0.0254 is 99.9998, yet exactly 100 is expected, so the reader has
  // to round. Unit 0 and a file without the chunk both give the default of 72.
  struct Case { int unit; uint32_t ppu; double res; } cases[] = {
      {1, 3937, 100}, {1, 7874, 200}, {0, 3937, 72}, {-1, 0, 72}};
  for (const Case& c : cases) {
    PixMap pm = nullptr;
    double res = 0;
    ASSERT_EQ(ReadPngBytes(MakePng({0, 8, {}, false, c.unit, c.ppu}, 1, 1, {{7}}), dir, &pm, &res), 0);
    EXPECT_EQ(res, c.res) << c.unit << " " << c.ppu;
    PM_DisposePixMap(&pm);
  }
}

// A map of the type with a recognisable pattern.
PixMap Pattern(int type, int w, int h) {
  PixMap pm = nullptr;
  // A helper that returns a value cannot use the ASSERT macros, so a failed allocation is reported
  // here without stopping the test.
  EXPECT_EQ(PM_NewPixMap(&pm, type, Rect{0, 0, h, w}, nullptr), 0);
  // Fills whole rows, padding included. The values wrap at 256, and the steps of 37 and 11 make
  // neighbouring rows and bytes differ, so a shifted or swapped row shows up.
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < PM_GetRowBytes(pm); ++i) Row(pm, y)[i] = uint8_t(y * 37 + i * 11);
  // Overwrites the first byte of each pixel, its alpha, with a checkerboard of 255 and 0, so the
  // pattern holds fully transparent and fully opaque pixels and nothing between.
  if (type == kPixelTypeARGB32)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Row(pm, y)[x * 4] = (x + y) % 2 ? 0 : 255;
  return pm;
}

// Colour of a pixel as R, G, B (tables looked up).
ColorQuad ColorAt(PixMap pm, int x, int y) {
  ColorQuad q{};
  // The coordinates are narrowed to 16 bits, so they must not exceed 32767.
  PM_GetPixelColor(Point{int16_t(x), int16_t(y)}, &q, pm);
  return q;
}

TEST_F(FilterTest, PngMemoryRoundTripKeepsPixels) {
  // Types 1 and 8 come back as themselves, while 24 and 36 come back as 50; the pixels are
  // therefore compared as colours and not as bytes.
  struct Case { int type, back; } cases[] = {{1, 1}, {8, 8}, {24, 50}, {36, 50}, {50, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A width of 13 makes a 1-bit row end inside its second byte, so the handling of the spare
    // bits is tested too.
    const int w = 13, h = 5;
    PixMap pm = Pattern(c.type, w, h);
    Handle data = nullptr;
    int32_t len = 0;
    ASSERT_EQ(PNG_EncodePixmapToMemory(pm, &data, &len), 0);
    // Makes sure that there are enough bytes for the comparison on the next line to read.
    ASSERT_GT(len, 8);
    EXPECT_NE(std::memcmp(SL_HandleData(data), "\x89PNG", 4), 0) << "memory data has no signature";
    PixMap back = nullptr;
    ASSERT_EQ(PNG_DecodePixmapFromMemory(data, len, &back), 0);
    EXPECT_EQ(PM_GetPixelType(back), c.back);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        ColorQuad a = ColorAt(pm, x, y), b = ColorAt(back, x, y);
        ASSERT_TRUE(CT_SameRGB(a, b)) << x << "," << y;
        // CT_SameRGB is used for the colours, so alpha needs its own check, made on the raw first
        // byte for the one type whose alpha must survive.
        if (c.type == 50) ASSERT_EQ(Row(pm, y)[x * 4], Row(back, y)[x * 4]) << "alpha";
      }
    SL_DisposeHandle(data);
    PM_DisposePixMap(&pm);
    PM_DisposePixMap(&back);
  }
}

// Returns the command's output, error text included, followed by "exit" and its code. A tool that
// is not installed gives the shell's 127, and a failed popen gives an empty string, so a search
// for "exit 0" fails in both cases.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) out += "exit " + std::to_string(WEXITSTATUS(pclose(p)));
  return out;
}

TEST_F(FilterTest, PngFilesPassPngcheckWithTheirResolution) {
  for (int type : {1, 8, 24, 36, 50}) {
    SCOPED_TRACE(type);
    PixMap pm = Pattern(type, 21, 9);
    const std::string path = dir / ("out" + std::to_string(type) + ".png");
    {
      // The block closes the file before pngcheck opens it by name; otherwise part of the data
      // could still be unwritten.
      File f(path, kFileOpenWrite);
      ASSERT_EQ(PNG_WritePixmapToFile(pm, 200, &f.rec, 0), 0);
    }
    const std::string check = Shell("pngcheck -v " + path);
    EXPECT_NE(check.find("exit 0"), std::string::npos) << check;
    // 200 pixels per inch divided by 0.0254 is 7874.02, stored as the whole number 7874. Reading
    // it back must round to exactly 200.
    EXPECT_NE(check.find("7874x7874 pixels/meter"), std::string::npos) << check;
    PixMap back = nullptr;
    double res = 0;
    File in(path, kFileOpenRead);
    // The vertical resolution may be passed as null.
    ASSERT_EQ(PNG_ReadPixmapFromFile(&in.rec, &back, &res, nullptr), 0);
    EXPECT_EQ(res, 200);
    // Pixel (20, 8) is the last one of the 21 x 9 map, so a row that is too short or a missing
    // last row is noticed.
    EXPECT_TRUE(CT_SameRGB(ColorAt(pm, 20, 8), ColorAt(back, 20, 8)));
    PM_DisposePixMap(&pm);
    PM_DisposePixMap(&back);
  }
}

// Every cut of a file, and bytes flipped inside its image data, give an
// error status and leave nothing allocated (ASan and the handle count).
TEST_F(FilterTest, DamagedPngIsRefusedCleanly) {
  // Each row has 48 bytes, 16 RGB pixels.
  std::vector<Bytes> rows(16, Bytes(48));
  for (int y = 0; y < 16; ++y)
    for (int i = 0; i < 48; ++i) rows[y][i] = uint8_t(y * i);
  const Bytes good = MakePng({2, 8, {}, false, -1, 0}, 16, 16, rows);
  PixMap pm = nullptr;
  double res = 0;
  ASSERT_EQ(ReadPngBytes(good, dir, &pm, &res), 0);
  PM_DisposePixMap(&pm);
  // The cuts fall at places that matter: 8 leaves just the signature, 33 the signature and the
  // whole header chunk (8 + 25). The last chunk has 12 bytes, so taking off 13 also removes the
  // final checksum byte of the image data.
  for (size_t cut : {size_t(0), size_t(4), size_t(8), size_t(20), size_t(33), good.size() / 2,
                     good.size() - 13}) {
    Bytes b(good.begin(), good.begin() + cut);
    EXPECT_EQ(ReadPngBytes(b, dir, &pm, &res), kErrBadHandle) << cut;
    EXPECT_EQ(pm, nullptr);
  }
  Bytes flipped = good;
  // The image data starts at byte 41: 33 bytes of signature and header, then 8 of chunk length and
  // type. The last 16 bytes are its checksum and the end chunk, so stopping 20 before the end
  // damages compressed data and leaves the chunk structure intact.
  for (size_t i = 45; i < flipped.size() - 20; i += 7) flipped[i] ^= 0x5A;
  EXPECT_EQ(ReadPngBytes(flipped, dir, &pm, &res), kErrBadHandle);
  // Memory data cut short.
  Handle h = nullptr;
  // Memory data has no signature, so the copy starts 8 bytes in. The 30 bytes cut from the end are
  // the 12-byte end chunk, the 4-byte checksum and 14 bytes of image data.
  ASSERT_EQ(SL_NewHandleFromBytes(int32_t(good.size() - 8 - 30), &h, good.data() + 8), 0);
  EXPECT_EQ(PNG_DecodePixmapFromMemory(h, SL_GetHandleSize(h), &pm), kErrBadHandle);
  SL_DisposeHandle(h);
}

TEST_F(FilterTest, ImagesAboveThePixelBudgetAreRefusedBeforeAllocation) {
  // A header claiming 60000 x 60000 RGBA pixels (14 GB) and nothing else.
  Bytes huge = MakePng({6, 8, {}, false, -1, 0}, 1, 1, {{1, 2, 3, 4}});
  // Width and height as big-endian 32-bit numbers: 0xEA60 is 60000. They sit at bytes 16 to 23 of
  // the file.
  const uint8_t size[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
  std::memcpy(&huge[16], size, 8);
  // The checksum covers the chunk's 4-byte type and 13 data bytes, starting at byte 12. It has to
  // match the new size, or the header would be refused as damaged and the budget never reached.
  const uint32_t crc = uint32_t(crc32(0, &huge[12], 17));
  huge[29] = uint8_t(crc >> 24);
  huge[30] = uint8_t(crc >> 16);
  huge[31] = uint8_t(crc >> 8);
  huge[32] = uint8_t(crc);
  PixMap pm = nullptr;
  double res = 0;
  // The status tells the two refusals apart: damaged data gives kErrBadHandle, as in the test
  // above, and too many pixels give kErrMemory.
  EXPECT_EQ(ReadPngBytes(huge, dir, &pm, &res), kErrMemory);
  EXPECT_EQ(pm, nullptr);
}

// ---- JPEG ---------------------------------------------------------------------------

struct JpegSpec {
  int components;
  J_COLOR_SPACE space;
  int quality;
  bool jfif;
  // The JFIF unit code: 1 is dots per inch, 2 dots per centimetre, and 0 means that the density is
  // no resolution.
  int densityUnit, density;
  bool adobe;
};

Bytes MakeJpeg(const JpegSpec& s, int w, int h, const Bytes& pixels, bool progressive = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The standard handler ends the process on a fatal error, so a spec that libjpeg refuses does
  // not return.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long len = 0;
  // libjpeg allocates this buffer and may replace it while it grows, so mem and len can be relied
  // on after jpeg_finish_compress and the buffer must be freed here.
  jpeg_mem_dest(&c, &mem, &len);
  c.image_width = w;
  c.image_height = h;
  c.input_components = s.components;
  c.in_color_space = s.space;
  // Reads in_color_space, so that is set first. It also resets the quality, markers and density,
  // so the spec's values have to be applied after it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, s.quality, TRUE);
  c.write_JFIF_header = s.jfif;
  c.write_Adobe_marker = s.adobe;
  c.density_unit = UINT8(s.densityUnit);
  c.X_density = c.Y_density = UINT16(s.density);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < h; ++y) {
    // The cast is needed because the library's row type is not const; compression just reads the
    // row.
    JSAMPROW row = const_cast<JSAMPROW>(&pixels[size_t(y) * w * s.components]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(mem, mem + len);
  free(mem);
  return out;
}

int ReadJpegBytes(const Bytes& b, const TS_TempDir& dir, JpegImage* img) {
  WriteBytes(dir / "in.jpg", b);
  File f(dir / "in.jpg", kFileOpenRead);
  // A target names either a file or a memory block, with the other pointer null;
  // JpegMemoryDataGrowsInWholeSteps uses the second form.
  JpegDataTarget src{&f.rec, nullptr};
  return JPG_ReadPixmap(&src, img);
}

TEST_F(FilterTest, JpegResolutionQualityAndColours) {
  const int w = 16, h = 16;
  Bytes rgb(w * h * 3), grey(w * h, 200), cmyk(w * h * 4);
  for (int i = 0; i < w * h; ++i) {
    rgb[i * 3] = 200;
    rgb[i * 3 + 1] = 40;
    rgb[i * 3 + 2] = 90;
    // Inverted CMYK of pure red (C 0, M 1, Y 1, K 0): stored 255, 0, 0, 255.
    cmyk[i * 4] = 255;
    cmyk[i * 4 + 1] = 0;
    cmyk[i * 4 + 2] = 0;
    cmyk[i * 4 + 3] = 255;
  }
  // 118 dots per centimetre times 2.54 is 299.72 per inch. Grey 200 is expected as 55, because the
  // map stores white as 0: 255 - 200.
  struct Case {
    const char* what;
    JpegSpec spec;
    const Bytes& pixels;
    int type;
    double res;
    int quality;
    uint8_t r, g, b;
  } cases[] = {
      {"dots per inch", {3, JCS_RGB, 90, true, 1, 300, false}, rgb, 50, 300, 90, 200, 40, 90},
      {"dots per centimetre", {3, JCS_RGB, 75, true, 2, 118, false}, rgb, 50, 299.72, 75, 200, 40, 90},
      {"no density", {3, JCS_RGB, 50, true, 0, 0, false}, rgb, 50, 72, 50, 200, 40, 90},
      {"no JFIF", {3, JCS_RGB, 75, false, 0, 0, false}, rgb, 50, 72, 75, 200, 40, 90},
      {"grey: white 0", {1, JCS_GRAYSCALE, 75, true, 1, 72, false}, grey, 8, 72, 75, 55, 55, 55},
      {"inverted CMYK", {4, JCS_CMYK, 95, false, 0, 0, true}, cmyk, 50, 72, 95, 255, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JpegImage img{};
    ASSERT_EQ(ReadJpegBytes(MakeJpeg(c.spec, w, h, c.pixels), dir, &img), 0);
    EXPECT_EQ(PM_GetPixelType(img.pixmap), c.type);
    EXPECT_NEAR(img.hRes, c.res, 1e-9);
    EXPECT_EQ(img.quality, c.quality);
    // Looks at pixel (8, 8), in the middle of the image: 8 bytes into the row for grey, 32 for
    // four-byte pixels.
    const uint8_t* p = Row(img.pixmap, 8) + (c.type == 8 ? 8 : 8 * 4);
    if (c.type == 8) {
      EXPECT_NEAR(p[0], c.r, 2);
    } else {
      EXPECT_EQ(p[0], 0) << "opaque";
      // JPEG is lossy and the colours pass through another colour space, so the values may be off
      // by a few steps even in an image of one colour.
      EXPECT_NEAR(p[1], c.r, 3);
      EXPECT_NEAR(p[2], c.g, 3);
      EXPECT_NEAR(p[3], c.b, 3);
    }
    PM_DisposePixMap(&img.pixmap);
  }
}

TEST_F(FilterTest, QualityEstimateOfEveryLibraryQuality) {
  for (int q = 1; q <= 100; ++q) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, q, TRUE);
    // No image is compressed: setting the quality already fills table 0, the luminance table, and
    // that is all the estimate looks at. It is read before the destroy call, which frees the
    // table.
    const int est = JPG_EstimateQuality(c.quant_tbl_ptrs[0]->quantval);
    jpeg_destroy_compress(&c);
    // The estimate only ever tries one step up, and tables of the lowest
    // qualities are clamped to 255 (left out of the mean): exact at the
    // usual settings, within one elsewhere above 20.
    if (q == 75 || q == 90 || q == 100) EXPECT_EQ(est, q);
    else if (q > 20) EXPECT_NEAR(est, q, 1) << q;
    EXPECT_GE(est, 1);
    EXPECT_LE(est, 100);
  }
}

TEST_F(FilterTest, JpegExportIsReadByDjpegAndBack) {
  for (int type : {8, 36, 50, 24}) {
    SCOPED_TRACE(type);
    PixMap pm = nullptr;
    ASSERT_EQ(PM_NewPixMap(&pm, type, Rect{0, 0, 24, 40}, nullptr), 0);
    // Each byte gets the value 60, so the picture is one flat colour and the lossy coding has no
    // edges to blur. This is what lets the comparison below use a tolerance of 3.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < PM_GetRowBytes(pm); ++x) Row(pm, y)[x] = uint8_t(x < 40 ? 60 : 60);
    const std::string path = dir / "out.jpg";
    {
      File f(path, kFileOpenWrite);
      JpegDataTarget t{&f.rec, nullptr};
      ASSERT_EQ(JPG_WritePixmap(pm, 200, 100, &t), 0);
    }
    // The division binds tighter than the plus signs, so dir / "out.pnm" becomes a full path
    // before the command is joined together.
    const std::string out = Shell("djpeg -verbose -verbose -pnm -outfile " + dir / "out.pnm" + " " + path);
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
    // djpeg prints the density and then the unit code; the 1 after the two spaces stands for dots
    // per inch.
    EXPECT_NE(out.find("density 200x200  1"), std::string::npos) << out;
    JpegImage img{};
    File in(path, kFileOpenRead);
    JpegDataTarget src{&in.rec, nullptr};
    ASSERT_EQ(JPG_ReadPixmap(&src, &img), 0);
    EXPECT_EQ(img.quality, 100);
    EXPECT_EQ(img.hRes, 200);
    ColorQuad a = ColorAt(pm, 20, 10), b = ColorAt(img.pixmap, 20, 10);
    EXPECT_NEAR(a.red, b.red, 3);
    EXPECT_NEAR(a.blue, b.blue, 3);
    PM_DisposePixMap(&img.pixmap);
    PM_DisposePixMap(&pm);
  }
}

TEST_F(FilterTest, JpegMemoryDataGrowsInWholeSteps) {
  PixMap pm = Pattern(36, 200, 150);
  // Starts with no handle and zero sizes; the writer allocates the block and the test disposes of
  // it at the end.
  FilterMemory mem{nullptr, 0, 0};
  JpegDataTarget t{nullptr, &mem};
  ASSERT_EQ(JPG_WritePixmap(pm, 100, 90, &t), 0);
  // The output has to be longer than one buffer, or the data would never have grown and the size
  // check below would show little.
  ASSERT_GT(mem.length, kJpegBufferSize);
  EXPECT_EQ(SL_GetHandleSize(mem.data), mem.length);
  const uint8_t* d = static_cast<const uint8_t*>(SL_HandleData(mem.data));
  EXPECT_EQ(d[0], 0xFF);
  // 0xD9 is the second byte of the end-of-image marker, so the recorded length ends with the
  // picture and not with unused buffer space.
  EXPECT_EQ(d[mem.length - 1], 0xD9);
  JpegImage img{};
  ASSERT_EQ(JPG_ReadPixmap(&t, &img), 0);
  EXPECT_EQ(img.quality, 90);
  PM_DisposePixMap(&img.pixmap);
  SL_DisposeHandle(mem.data);
  PM_DisposePixMap(&pm);
}

TEST_F(FilterTest, DamagedJpegIsRefusedOrCompletedCleanly) {
  Bytes rgb(64 * 64 * 3);
  // Values that jump from byte to byte compress badly, so the file has plenty of entropy-coded
  // data to cut and to scramble.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7919 % 251);
  const Bytes good = MakeJpeg({3, JCS_RGB, 80, true, 1, 96, false}, 64, 64, rgb);
  JpegImage img{};
  // Empty file, header cut, not a JPEG at all: errors.
  EXPECT_EQ(ReadJpegBytes({}, dir, &img), kErrBadHandle);
  // The first 20 bytes are the start marker and the JFIF segment, so a cut at 40 falls inside the
  // first quantization table.
  EXPECT_EQ(ReadJpegBytes(Bytes(good.begin(), good.begin() + 40), dir, &img), kErrBadHandle);
  EXPECT_EQ(ReadJpegBytes(Bytes(300, 0x42), dir, &img), kErrBadHandle);
  EXPECT_EQ(img.pixmap, nullptr);
  // Cut inside the image data: completed with the library's fill.
  ASSERT_EQ(ReadJpegBytes(Bytes(good.begin(), good.begin() + good.size() * 2 / 3), dir, &img), 0);
  EXPECT_EQ(PM_GetPixelType(img.pixmap), 50);
  PM_DisposePixMap(&img.pixmap);
  // Scrambled entropy data and markers: any status, nothing leaked.
  for (size_t step : {3u, 7u, 11u}) {
    Bytes bad = good;
    // Starts at byte 2 to keep the start-of-image marker, so the reader gets past its first check
    // and meets the damage further on.
    for (size_t i = 2; i < bad.size(); i += step) bad[i] ^= 0xA5;
    const int status = ReadJpegBytes(bad, dir, &img);
    // A map exists just when the status is 0. After an error the pointer must be null, since
    // nobody would dispose of the map.
    if (status == 0) PM_DisposePixMap(&img.pixmap);
    else EXPECT_EQ(img.pixmap, nullptr);
  }
  int type = 0;
  WriteBytes(dir / "t.jpg", good);
  File f(dir / "t.jpg", kFileOpenRead);
  EXPECT_EQ(JPG_IsJpegFile(&f.rec, &type), 1);
  EXPECT_EQ(type, kFileTypeJpeg);
  // These ten bytes hold the start marker, the JFIF segment's marker and length, and the letters
  // JFIF, and that is still too little to be taken for a JPEG.
  WriteBytes(dir / "n.jpg", Bytes(good.begin(), good.begin() + 10));
  File n(dir / "n.jpg", kFileOpenRead);
  EXPECT_EQ(JPG_IsJpegFile(&n.rec, &type), 0);
}

// Data that ends early is kept only when most of the image arrived: half of
// its rows of blocks, or (progressive) a cut after the first scan. Earlier
// cuts are refused before pixels are made up, and a header that declares far
// more pixels than its data could hold is refused before any are allocated.
TEST_F(FilterTest, JpegCutEarlyIsRefusedUnlessMostOfItArrived) {
  const int w = 256, h = 256;
  Bytes rgb(size_t(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7919 % 251);
  const Bytes sequential = MakeJpeg({3, JCS_RGB, 90, true, 1, 96, false}, w, h, rgb);
  // The same picture in progressive scans.
  const Bytes progressive = MakeJpeg({3, JCS_RGB, 90, true, 1, 96, false}, w, h, rgb, true);
  // Where the scans start (the byte after each start-of-scan segment).
  auto scans = [](const Bytes& b) {
    std::vector<size_t> at;
    // A segment's length counts its own two bytes, so the scan data begins at i + 2 + length.
    // Inside scan data a 0xFF byte is followed by a stuffed zero, so the pair FF DA is not found
    // there by chance.
    for (size_t i = 2; i + 3 < b.size(); ++i)
      if (b[i] == 0xFF && b[i + 1] == 0xDA) at.push_back(i + 2 + (size_t(b[i + 2]) << 8 | b[i + 3]));
    return at;
  };
  const std::vector<size_t> seqScan = scans(sequential), progScans = scans(progressive);
  ASSERT_EQ(seqScan.size(), 1u);
  // The last case cuts inside the third scan, progScans[2], so at least three must exist.
  ASSERT_GT(progScans.size(), 2u);
  // The bytes of coded data alone: the 2 taken off are the end-of-image marker. The noise spreads
  // the data evenly over the rows, so a quarter of the bytes holds about a quarter of them.
  const size_t seqData = sequential.size() - 2 - seqScan[0];
  struct Case {
    const char* name;
    Bytes bytes;
    int status;
  } cases[] = {
      {"sequential, a quarter of the rows", Bytes(sequential.begin(), sequential.begin() + seqScan[0] + seqData / 4), kErrEndOfData},
      {"sequential, three quarters", Bytes(sequential.begin(), sequential.begin() + seqScan[0] + seqData * 3 / 4), kNoErr},
      {"progressive, inside the first scan", Bytes(progressive.begin(), progressive.begin() + progScans[0] + 10), kErrEndOfData},
      {"progressive, inside a later scan", Bytes(progressive.begin(), progressive.begin() + progScans[2] + 10), kNoErr},
  };
  for (const Case& c : cases) {
    JpegImage img{};
    EXPECT_EQ(ReadJpegBytes(c.bytes, dir, &img), c.status) << c.name;
    EXPECT_EQ(img.pixmap != nullptr, c.status == kNoErr) << c.name;
    // Runs for the refused cases too, where the map is null.
    PM_DisposePixMap(&img.pixmap);
  }

  // 65,500 x 3,050 pixels declared (under the pixel budget) and no data: the
  // import's budget is never charged, so no pixel was allocated.
  Bytes giant(sequential.begin(), sequential.begin() + seqScan[0]);
  for (size_t i = 2; i + 8 < giant.size(); ++i) {
    // FF C0 starts the baseline frame header. After the marker come two length bytes and one
    // precision byte, so the height is at i + 5 and the width at i + 7, high byte first: 3050 is
    // 0B EA and 65500 is FF DC.
    if (giant[i] == 0xFF && giant[i + 1] == 0xC0) {
      giant[i + 5] = 3050 >> 8, giant[i + 6] = 3050 & 0xFF;
      giant[i + 7] = 65500 >> 8, giant[i + 8] = 65500 & 0xFF;
      break;
    }
  }
  {
    // The budget is counted per import, so the scope has to be open while the file is read and
    // while the usage is looked up.
    ImportScope scope(u"giant.jpg", int64_t(giant.size()));
    JpegImage img{};
    EXPECT_EQ(ReadJpegBytes(giant, dir, &img), kErrEndOfData);
    EXPECT_EQ(img.pixmap, nullptr);
    EXPECT_EQ(IMP_Usage().pixels, 0);
  }
}

// ---- import into a document ---------------------------------------------------------

TEST_F(FilterTest, ImportsBecomeRasterObjectsCentredOnThePage) {
  Handle document = NewDocumentRecord();
  ASSERT_NE(document, nullptr);
  DocumentRecord* doc = DOC_Record(document);
  GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
  OBJ_Rec<GrLayerObject>(layer)->active = 1;
  // The layer now belongs to the document and is freed with it; disposing of it separately would
  // be wrong.
  AppendObjects(&doc->objects.drawing, layer, nullptr, false);
  // A page of 200 x 100 has its centre at (100, 50), from which the expected positions are worked
  // out.
  doc->prefs.window.extentX = 200;
  doc->prefs.window.extentY = 100;
  // 100 x 50 pixels at 3937 pixels per metre (100 ppi): 25.4 x 12.7 mm.
  std::vector<Bytes> rows(50, Bytes(100, 0x80));
  WriteBytes(dir / "a.png", MakePng({0, 8, {}, false, 1, 3937}, 100, 50, rows));
  File png(dir / "a.png", -1);
  ASSERT_EQ(PNG_ImportFile(doc, &png.rec), 0);
  WriteBytes(dir / "a.jpg", MakeJpeg({1, JCS_GRAYSCALE, 60, true, 1, 50}, 100, 50, Bytes(5000, 9)));
  File jpg(dir / "a.jpg", -1);
  ASSERT_EQ(JPG_ImportFile(doc, &jpg.rec), 0);
  GrObjectHandle first = OBJ_FirstChild(layer);
  ASSERT_NE(first, nullptr);
  GrObjectHandle second = OBJ_Header(first)->next;
  ASSERT_NE(second, nullptr);
  const GrRasterObject* j = OBJ_Rec<GrRasterObject>(first);  // the later import is in front
  const GrRasterObject* p = OBJ_Rec<GrRasterObject>(second);
  EXPECT_EQ(j->quality, 60);
  // The position is the centre less half the size. 100 pixels at 50 per inch are 2 inches or 50.8
  // mm, so x is 100 - 25.4 = 74.6.
  EXPECT_NEAR(j->position.x, 100 - 25.4, 1e-3);  // 50 ppi: 50.8 mm wide
  EXPECT_NEAR(p->position.x, 100 - 12.7, 1e-3);
  // 50 pixels at 100 per inch are 12.7 mm high, and half of that is 6.35.
  EXPECT_NEAR(p->position.y, 50 - 6.35, 1e-3);
  EXPECT_NEAR(p->box.maxX - p->box.minX, 25.4, 1e-3);
  EXPECT_EQ(PM_GetPixelType(p->pixmap), 8);
  // A damaged file adds nothing.
  WriteBytes(dir / "b.png", Bytes(60, 1));
  File bad(dir / "b.png", -1);
  EXPECT_NE(PNG_ImportFile(doc, &bad.rec), 0);
  EXPECT_EQ(OBJ_Header(second)->next, nullptr);
  DisposeDocumentRecord(document);
}

// ---- the import log --------------------------------------------------------------------

// The log's text, UTF-16 little-endian after its byte-order mark, as
// 8-bit text; empty when there is no log.
std::string LogText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text;
  // Skips the two bytes of the byte-order mark and keeps the low byte of each unit, which is
  // enough for plain ASCII messages. With no file the loop does not run and the result is empty.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(bytes[i]);
  return text;
}

TEST_F(FilterTest, RasterImportsLeaveALogOnlyWhenTheyFail) {
  Handle document = NewDocumentRecord();
  ASSERT_NE(document, nullptr);
  DocumentRecord* doc = DOC_Record(document);
  GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
  AppendObjects(&doc->objects.drawing, layer, nullptr, false);
  std::vector<Bytes> rows(8, Bytes(8, 0x80));
  const Bytes png = MakePng({0, 8, {}, false, 1, 3937}, 8, 8, rows);
  const Bytes jpg = MakeJpeg({1, JCS_GRAYSCALE, 60, true, 1, 50}, 8, 8, Bytes(64, 9));
  // Reads a fixture from the test data folder. A missing file gives empty bytes, which the size
  // check in the loop reports.
  auto data = [](const char* name) {
    std::ifstream in(std::string(QOR_TEST_DATA) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  };
  using Import = int (*)(DocumentRecord*, FileRecord*);
  struct Case {
    const char* name;
    Bytes good;
    // A plain function pointer, so the TIFF reader, which takes a third argument, is wrapped in a
    // lambda without captures.
    Import import;
    const char* format;
    const char* why;  // what the log of a file cut to 40 bytes says
  } cases[] = {
      {"a.bmp", data("pal8.bmp"), BMP_ImportFile, "BMP",
       "Error in file structure"},
      {"a.pcx", data("pal8.pcx"), PCX_ImportFile, "PCX",
       "Error in file structure"},
      {"a.cal", data("page.cal"), CALS_ImportFile, "CRG", "Error in file structure"},
      {"a.tif", data("pal-none.tif"), [](DocumentRecord* d, FileRecord* f) { return TIFF_ImportFile(d, f, 1); },
       "TIFF", "Error in file structure"},
      {"a.png", png, PNG_ImportFile, "PNG", "Unknown error"},
      // The library's own message comes first.
      {"a.jpg", jpg, JPG_ImportFile, "JPEG", "Premature end of JPEG file"},
  };
  // The switch is shared by the whole program, so it is turned off again after the loop to keep
  // later tests from writing logs.
  IMPLOG_SetSwitch(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file must be longer than 40 bytes, or cutting it to 40 would neither damage it nor stay
    // within its data.
    ASSERT_GT(c.good.size(), 40u);
    const std::string path = dir / c.name;
    WriteBytes(path, c.good);
    {
      File f(path, kFileOpenRead);
      EXPECT_EQ(c.import(doc, &f.rec), 0);
    }
    EXPECT_EQ(LogText(path + ".LOG"), "");  // a clean import leaves none
    // Reuses the path of the clean import. That one left no log, so the text read below comes from
    // the failed import.
    WriteBytes(path, Bytes(c.good.begin(), c.good.begin() + 40));
    {
      File f(path, kFileOpenRead);
      EXPECT_NE(c.import(doc, &f.rec), 0);
    }
    const std::string log = LogText(path + ".LOG");
    EXPECT_NE(log.find(std::string("File format:") + c.format), std::string::npos) << log;
    EXPECT_NE(log.find(c.why), std::string::npos) << log;
    EXPECT_NE(log.find("Status "), std::string::npos) << log;
    EXPECT_NE(log.find("End of conversion"), std::string::npos) << log;
  }
  IMPLOG_SetSwitch(false);
  // Frees the layer and the objects made by the clean imports, which the handle count in TearDown
  // would otherwise report.
  DisposeDocumentRecord(document);
}

}  // namespace
