// The player's reader on recordings written the way cairo's SVG surface
// writes them: each case is played into a white 40 x 40 context and the
// colours at a few points are checked. Then what the player refuses, and
// what it skips while drawing the rest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/pgdidc.h"
#include "platform/metafile/pmetaplay.h"
#include "testsupport/tstemp.h"

namespace metaplay_reader_test {

// Plays small SVG documents held in memory and checks the pixels they leave. Svg wraps a body in a
// document, Play draws it over a whole Canvas, and Canvas::At reads single pixels back from the
// bitmap. A Canvas starts white, so a white probe means nothing was painted there. The log and
// printer tests gather their results in globals, which their callbacks fill while the player runs.
constexpr int kSize = 40;

// Owns a memory context and the bitmap selected into it. The bits pointer refers to the bitmap's
// own pixels, so it is good only as long as the bitmap lives.
struct Canvas {
  PG_DC* dc = nullptr;
  PG_Bitmap* bitmap = nullptr;
  uint8_t* bits = nullptr;
  Canvas() {
    PG_DIBInfo info{};
    info.width = kSize;
    // The negative height asks for rows stored top first, which lets At find row y at y * kSize
    // without flipping.
    info.height = -kSize;
    info.bitsPerPixel = 32;
    bitmap = PG_CreateDIBSection(&info, &bits);
    dc = PG_CreateMemoryDC(nullptr);
    PG_SelectObject(dc, PG_Obj(bitmap));
    std::memset(bits, 0xFF, size_t(kSize) * kSize * 4);
  }
  ~Canvas() {
    // The context goes first because the bitmap is still selected into it.
    PG_DeleteDC(dc);
    PG_DeleteObject(PG_Obj(bitmap));
  }
  PG_Color At(int x, int y) const {
    // Four bytes a pixel with no row padding: At(10, 20) reads from byte (20 * 40 + 10) * 4 =
    // 3240. The bytes lie blue, green, red, hence the reversed indices below.
    const uint8_t* p = bits + (size_t(y) * kSize + size_t(x)) * 4;
    return PG_RGB(p[2], p[1], p[0]);
  }
};

// Only the view box varies. The width and height stay 40px, so another view box changes the scale
// at which the body lands on the canvas.
std::string Svg(const std::string& body, const char* viewBox = "0 0 40 40") {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                     "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40px\" "
                     "height=\"40px\" viewBox=\"") +
         viewBox + "\" version=\"1.1\">\n" + body + "\n</svg>\n";
}

int Play(Canvas& c, const std::string& svg) {
  const Rect all{0, 0, kSize, kSize};
  return PMF_PlayMetafileBytes(c.dc, reinterpret_cast<const uint8_t*>(svg.data()), svg.size(),
                               &all);
}

constexpr PG_Color kWhite = PG_RGB(255, 255, 255), kRed = PG_RGB(255, 0, 0),
                   kGreen = PG_RGB(0, 255, 0), kBlue = PG_RGB(0, 0, 255),
                   kBlack = PG_RGB(0, 0, 0);

struct Probe {
  int x, y;
  PG_Color color;
};

// The view box comes last and has a default, so a case names it only when it needs a scale other
// than one to one.
struct Case {
  const char* what;
  std::string body;
  std::vector<Probe> probes;
  const char* viewBox = "0 0 40 40";
};

// A 2 x 1 PNG: a red pixel, then a green one.
const char kRedGreenPng[] =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAD0lEQVR4nGP4z8DA8J8BAAf/"
    "Af8Bf4mnAAAAAElFTkSuQmCC";

TEST(MetafileReader, DrawsWhatTheRecorderWrites) {
  const std::string red = "style=\"stroke:none;fill-rule:nonzero;fill:rgb(100%,0%,0%);fill-opacity:1;\"";
  // Probes follow from the geometry. The glyph spans y -10 to 0 and is used at (20,30), so it
  // covers x 20 to 30 and y 20 to 30. The 2 x 1 image scaled by 10 at (10,10) changes colour at x
  // = 20. Half-opaque black over white gives 127 in both halves; blending the two rectangles
  // separately would darken the left one to about 64. The gradient's first pixel centre is 0.5/40
  // along, about 3 of 255. The 20 x 10 view box scales x by 2 and y by 4, so the 10 x 8 rectangle
  // becomes 20 x 32.
  const Case cases[] = {
      {"a clip path bounds a fill",
       "<defs><clipPath id=\"clip1\"><path d=\"M 0 0 L 20 0 L 20 40 L 0 40 Z M 0 0 \"/></clipPath>"
       "</defs><g clip-path=\"url(#clip1)\" clip-rule=\"nonzero\"><path " + red +
           " d=\"M 0 0 L 40 0 L 40 40 L 0 40 Z\"/></g>",
       {{10, 20, kRed}, {30, 20, kWhite}}},
      {"a glyph symbol used takes the group's fill",
       "<defs><g><symbol overflow=\"visible\" id=\"glyph0-1\"><path style=\"stroke:none;\" "
       "d=\"M 0 0 L 10 0 L 10 -10 L 0 -10 Z\"/></symbol></g></defs>"
       "<g style=\"fill:rgb(0%,0%,100%);fill-opacity:1;\"><use xlink:href=\"#glyph0-1\" x=\"20\" "
       "y=\"30\"/></g>",
       {{25, 25, kBlue}, {15, 25, kWhite}, {25, 32, kWhite}}},
      {"an image used through a transform, sampled nearest",
       std::string("<defs><image id=\"image5\" width=\"2\" height=\"1\" xlink:href=\"") +
           kRedGreenPng + "\"/></defs><use xlink:href=\"#image5\" "
           "transform=\"matrix(10,0,0,10,10,10)\"/>",
       {{12, 15, kRed}, {27, 15, kGreen}, {12, 22, kWhite}, {5, 15, kWhite}}},
      {"a dashed stroke",
       "<path style=\"fill:none;stroke-width:4;stroke-linecap:butt;stroke-linejoin:miter;"
       "stroke:rgb(0%,0%,0%);stroke-opacity:1;stroke-dasharray:10,10;stroke-miterlimit:10;\" "
       "d=\"M 0 20 L 40 20 \"/>",
       {{5, 20, kBlack}, {15, 20, kWhite}, {25, 20, kBlack}, {5, 24, kWhite}}},
      {"a wide stroke with square caps reaches past its ends",
       "<path style=\"fill:none;stroke-width:6;stroke-linecap:square;stroke:rgb(0%,0%,100%);\" "
       "d=\"M 10 20 L 30 20\"/>",
       {{8, 20, kBlue}, {32, 20, kBlue}, {20, 16, kWhite}}},
      {"even-odd leaves the inner square open, non-zero fills it",
       "<path style=\"stroke:none;fill-rule:evenodd;fill:rgb(100%,0%,0%);\" "
       "d=\"M 0 0 L 20 0 L 20 20 L 0 20 Z M 5 5 L 15 5 L 15 15 L 5 15 Z\"/>"
       "<path style=\"stroke:none;fill-rule:nonzero;fill:rgb(0%,0%,100%);\" "
       "d=\"M 20 20 L 40 20 L 40 40 L 20 40 Z M 25 25 L 35 25 L 35 35 L 25 35 Z\"/>",
       {{2, 2, kRed}, {10, 10, kWhite}, {30, 30, kBlue}}},
      {"group opacity blends the group once",
       "<g style=\"opacity:0.5;\"><rect x=\"0\" y=\"0\" width=\"40\" height=\"40\" "
       "style=\"fill:rgb(0%,0%,0%);\"/><rect x=\"0\" y=\"0\" width=\"20\" height=\"40\" "
       "style=\"fill:rgb(0%,0%,0%);\"/></g>",
       {{10, 20, PG_RGB(127, 127, 127)}, {30, 20, PG_RGB(127, 127, 127)}}},
      {"a surface pattern repeats its tile",
       "<defs><pattern id=\"pattern0\" patternUnits=\"userSpaceOnUse\" width=\"20\" height=\"40\">"
       "<rect x=\"0\" y=\"0\" width=\"10\" height=\"40\" style=\"fill:rgb(0%,100%,0%);\"/>"
       "</pattern></defs><path style=\"stroke:none;fill:url(#pattern0);\" "
       "d=\"M 0 0 L 40 0 L 40 40 L 0 40 Z\"/>",
       {{5, 20, kGreen}, {15, 20, kWhite}, {25, 20, kGreen}, {35, 20, kWhite}}},
      {"a linear gradient runs from its first stop to its last",
       "<defs><linearGradient id=\"linear0\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" "
       "x2=\"40\" y2=\"0\"><stop offset=\"0\" style=\"stop-color:rgb(0%,0%,100%);stop-opacity:1;\"/>"
       "<stop offset=\"1\" style=\"stop-color:rgb(100%,0%,0%);stop-opacity:1;\"/>"
       "</linearGradient></defs><rect x=\"0\" y=\"0\" width=\"40\" height=\"40\" "
       "style=\"fill:url(#linear0);\"/>",
       {{0, 20, PG_RGB(3, 0, 252)}, {39, 20, PG_RGB(252, 0, 3)}}},
      {"transforms of a group compose, the last applied first",
       "<g transform=\"translate(20,0) scale(0.5)\"><rect x=\"0\" y=\"0\" width=\"40\" "
       "height=\"40\" style=\"fill:rgb(100%,0%,0%);\"/></g>",
       {{10, 10, kWhite}, {30, 10, kRed}, {30, 30, kWhite}}},
      {"the view box is stretched onto the rectangle",
       "<rect x=\"0\" y=\"0\" width=\"10\" height=\"8\" style=\"fill:rgb(100%,0%,0%);\"/>",
       {{18, 30, kRed}, {22, 18, kWhite}, {18, 34, kWhite}},
       "0 0 20 10"},
      {"an element it does not know is skipped, the rest drawn",
       "<text x=\"0\" y=\"10\">hello</text><foreignObject/><rect x=\"0\" y=\"0\" width=\"40\" "
       "height=\"40\" style=\"fill:#0000ff;\"/>",
       {{20, 20, kBlue}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new canvas for each case keeps one drawing from showing through in the next case's white
    // probes.
    Canvas canvas;
    ASSERT_EQ(Play(canvas, Svg(c.body, c.viewBox)), kNoErr);
    for (const Probe& p : c.probes) {
      const PG_Color got = canvas.At(p.x, p.y);
      // Channels are compared one at a time, so the tolerance of 3 is a colour difference and not
      // a difference of the packed number.
      for (int shift : {0, 8, 16})
        EXPECT_NEAR(int((got >> shift) & 0xFF), int((p.color >> shift) & 0xFF), 3)
            << "at " << p.x << "," << p.y << " got " << std::hex << got;
    }
  }
}

// Global because PMF_LogProc is a plain function pointer, and only a lambda that captures nothing
// converts to one.
std::vector<std::string> gLogged;

TEST(MetafileReader, RefusesWhatIsNoRecordingAndSkipsWithALogLine) {
  Canvas canvas;
  EXPECT_EQ(Play(canvas, "not xml at all"), kErrBadFile);
  // Well-formed XML, refused for its root element.
  EXPECT_EQ(Play(canvas, "<html><body/></html>"), kErrBadFile);
  // A view box of zero width has no scale that could stretch it onto the rectangle.
  EXPECT_EQ(Play(canvas, Svg("", "0 0 0 40")), kErrBadFile);
  // A document type (and so any entity of the file's own) is refused.
  EXPECT_EQ(Play(canvas, "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaa\">]>"
                         "<svg viewBox=\"0 0 4 4\"><rect width=\"&a;\" height=\"1\"/></svg>"),
            kErrBadFile);
  // Rect runs top, left, bottom, right: this one is 10 wide but has no height.
  const Rect empty{0, 0, 0, 10};
  const std::string svg = Svg("");
  EXPECT_EQ(PMF_PlayMetafileBytes(canvas.dc, reinterpret_cast<const uint8_t*>(svg.data()),
                                  svg.size(), &empty),
            kErrBadArg);
  const Rect all{0, 0, kSize, kSize};
  TS_TempDir folder("metaplay");
  EXPECT_EQ(PMF_PlayMetafile(canvas.dc, (folder / "missing.svg").c_str(), &all), kErrOpen);
  // The folder itself exists, but a directory cannot be read as a file, so the answer is the same
  // as for a missing one.
  EXPECT_EQ(PMF_PlayMetafile(canvas.dc, folder.c_str(), &all), kErrOpen);

  // Uses of themselves end; what is skipped is logged once each.
  gLogged.clear();
  // The previous procedure is kept and put back after the play, so later tests do not log into
  // gLogged.
  PMF_LogProc old = PMF_SetLogProc([](const char* line) { gLogged.emplace_back(line); });
  EXPECT_EQ(Play(canvas, Svg("<g id=\"a\"><use xlink:href=\"#a\"/><use xlink:href=\"#a\"/></g>"
                             "<use xlink:href=\"#nowhere\"/><text/><text/>"
                             "<rect width=\"40\" height=\"40\" style=\"fill:url(#none)\"/>"
                             "<path d=\"M 0 0 A 5 5 0 0 1 10 10\" style=\"fill:red\"/>")),
            kNoErr);
  PMF_SetLogProc(old);
  // Counts matching lines instead of just finding one, so a repeated report fails too: two
  // self-uses and two text elements must give one line each.
  auto logged = [](const char* part) {
    int n = 0;
    for (const std::string& l : gLogged) n += l.find(part) != std::string::npos;
    return n;
  };
  EXPECT_EQ(logged("itself"), 1);
  EXPECT_EQ(logged("missing"), 1);
  EXPECT_EQ(logged("element text"), 1);
  EXPECT_EQ(logged("url(#none)"), 1);
  EXPECT_EQ(logged("path data"), 1);
  // The rectangle spans the whole canvas, so white here shows that a fill whose paint is not found
  // draws nothing.
  EXPECT_EQ(canvas.At(20, 20), kWhite);
}

// Only the part of the rectangle inside the context's clip is touched.
TEST(MetafileReader, KeepsToTheClip) {
  Canvas canvas;
  PG_Region* clip = PG_CreateRectRgn(0, 0, 20, 40);
  PG_SelectClipRgn(canvas.dc, clip);
  // Deleted before playing, so the clip has to hold without the caller's region.
  PG_DeleteObject(PG_Obj(clip));
  ASSERT_EQ(Play(canvas, Svg("<rect width=\"40\" height=\"40\" style=\"fill:rgb(0%,0%,0%)\"/>")),
            kNoErr);
  EXPECT_EQ(canvas.At(10, 20), kBlack);
  EXPECT_EQ(canvas.At(30, 20), kWhite);
}

// A printer's context takes the played drawing as one image: covered
// parts in their colours, the rest paper white (never black).
std::vector<uint8_t> gSunk;
Rect gSunkAt{};

TEST(MetafileReader, GivesAPrintersContextAnOpaqueImage) {
  PG_SinkProcs procs{};
  // The callback captures nothing, so it leaves the image and its place in globals for the checks
  // below.
  procs.drawImage = [](void*, const uint8_t* pixels, int32_t width, int32_t height,
                       int32_t rowBytes, const Rect* dest, uint32_t, PG_Region*) {
    gSunkAt = *dest;
    gSunk.clear();
    // Rows are rowBytes apart but only width * 4 bytes of each are kept, so gSunk has no padding
    // and can be indexed by width alone.
    for (int32_t y = 0; y < height; ++y)
      gSunk.insert(gSunk.end(), pixels + y * rowBytes, pixels + y * rowBytes + width * 4);
  };
  PG_DC* printer = PG_CreateSinkDC(&procs, nullptr, 400, 400, 100, 100, 96, PG_DT_RASPRINTER);
  ASSERT_NE(printer, nullptr);
  const std::string svg = Svg("<rect width=\"20\" height=\"40\" style=\"fill:rgb(100%,0%,0%)\"/>");
  // 40 x 40 like the view box, but away from the origin, so the checks on gSunkAt show that the
  // image is placed where it was asked for.
  const Rect at{100, 100, 140, 140};
  ASSERT_EQ(PMF_PlayMetafileBytes(printer, reinterpret_cast<const uint8_t*>(svg.data()),
                                  svg.size(), &at),
            kNoErr);
  PG_DeleteDC(printer);
  EXPECT_EQ(gSunkAt.left, 100);
  EXPECT_EQ(gSunkAt.bottom, 140);
  // Stops the test unless the image is exactly 40 * 40 * 4 = 6400 bytes, since pixel indexes gSunk
  // without a bounds check.
  ASSERT_EQ(gSunk.size(), size_t(kSize) * kSize * 4);
  auto pixel = [](int x, int y) {
    const uint8_t* p = &gSunk[(size_t(y) * kSize + size_t(x)) * 4];
    return PG_RGB(p[2], p[1], p[0]);
  };
  // Coordinates count from the image's own corner: (10, 20) here lies at (110, 120) in the
  // context. The red rectangle ends at x = 20, so x = 30 is uncovered.
  EXPECT_EQ(pixel(10, 20), kRed);
  EXPECT_EQ(pixel(30, 20), kWhite);
}

}  // namespace metaplay_reader_test
