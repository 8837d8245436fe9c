// tsgolden.cpp: golden pictures read, written and compared through libpng's
// simplified interface.
#include "testsupport/tsgolden.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

// Any count other than 1 means RGB, the same choice TS_ReadPng makes for its buffer; the two must
// agree or its size check fails.
png_uint_32 FormatOf(int channels) { return channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB; }

// The folder failure pictures go to: $QOR_GOLDEN_FAILURES, else the private
// temporary folder of the program (gtest's, which ends with a slash).
std::string FailureFolder(bool* kept) {
  // An empty value counts as unset. Both results end in a slash, because the caller appends the
  // file name directly.
  const char* keep = std::getenv("QOR_GOLDEN_FAILURES");
  *kept = keep && keep[0];
  if (!*kept) return ::testing::TempDir();
  // With an error_code, create_directories reports a failure here instead of throwing, so the
  // comparison still gives its own result.
  std::error_code ignored;
  std::filesystem::create_directories(keep, ignored);
  return std::string(keep) + "/";
}

// The golden faded towards white, every differing pixel pure red.
TS_Image DiffPicture(const TS_Image& got, const TS_Image& want, int slack) {
  // Has three channels even for grey pictures, so the red can show. Both inputs must have the same
  // size and channels, which TS_LikeGolden ensures before calling.
  TS_Image diff(want.width, want.height, 3);
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      const uint8_t* g = got.at(x, y);
      const uint8_t* w = want.at(x, y);
      bool differs = false;
      for (int c = 0; c < want.channels; ++c) differs |= std::abs(int(g[c]) - int(w[c])) > slack;
      uint8_t* d = diff.at(x, y);
      for (int c = 0; c < 3; ++c) {
        const int v = w[want.channels == 1 ? 0 : c];
        // Fading keeps a quarter of the distance from white: 100 becomes 255 - 155 / 4 = 217 and
        // black becomes 192. No matching pixel falls below 192, so none can look like the pure red
        // of a difference.
        d[c] = differs ? (c == 0 ? 255 : 0) : uint8_t(255 - (255 - v) / 4);
      }
    }
  return diff;
}

}  // namespace

bool TS_ReadPng(const std::string& path, int channels, TS_Image* image) {
  *image = TS_Image();
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  // Set after the header is read, because that step fills in the file's own format; this one asks
  // libpng to convert.
  png.format = FormatOf(channels);
  TS_Image read(int(png.width), int(png.height), channels == 1 ? 1 : 3);
  // A row stride of 0 means tightly packed rows, as TS_Image keeps them. With no background given,
  // alpha is composed over what the buffer holds, and its zeroed pixels make that black.
  if (read.pixels.size() != PNG_IMAGE_SIZE(png) ||
      !png_image_finish_read(&png, nullptr, read.pixels.data(), 0, nullptr)) {
    // When the size check fails, the finishing call has not run and what the first call allocated
    // is still held.
    png_image_free(&png);
    return false;
  }
  *image = std::move(read);
  return true;
}

bool TS_WritePng(const std::string& path, const TS_Image& image) {
  // libpng is given only a pointer, so the buffer's length has to be checked against the
  // dimensions here.
  if (image.width <= 0 || image.height <= 0 || (image.channels != 1 && image.channels != 3) ||
      image.pixels.size() != size_t(image.width) * image.height * image.channels)
    return false;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = FormatOf(image.channels);
  return png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}

int TS_CountDiffering(const TS_Image& a, const TS_Image& b, int slack) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels ||
      a.pixels.size() != b.pixels.size())
    return std::max(a.width * a.height, b.width * b.height);
  int n = 0;
  const int ch = a.channels;
  // Steps a whole pixel at a time; leaving the inner loop at the first channel past the slack
  // counts a pixel once, however many of its channels differ.
  for (size_t i = 0; i + ch <= a.pixels.size(); i += ch)
    for (int c = 0; c < ch; ++c)
      if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > slack) {
        ++n;
        break;
      }
  return n;
}

::testing::AssertionResult TS_LikeGolden(const TS_Image& got, const std::string& name,
                                         const TS_GoldenRule& rule) {
  const std::string golden = rule.folder + "/" + name;
  // Comes before the golden is read, so a golden that does not exist yet can be made.
  if (rule.remakeVariable) {
    if (const char* out = std::getenv(rule.remakeVariable)) {
      const std::string path = rule.remakeInPlace ? golden : std::string(out) + "/" + name;
      if (TS_WritePng(path, got)) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "cannot write the golden " << path;
    }
  }
  bool kept = false;
  const std::string failures = FailureFolder(&kept);
  const std::string actual = failures + name + "-actual.png";
  const std::string where =
      kept ? std::string() : " (set QOR_GOLDEN_FAILURES to a folder to keep it)";

  TS_Image want;
  // Reading with got's channels makes the channel counts equal, so after the size check below the
  // pixels can be compared one to one.
  if (!TS_ReadPng(golden, got.channels, &want)) {
    TS_WritePng(actual, got);
    return ::testing::AssertionFailure()
           << "no golden " << golden << "; the picture is " << actual << where;
  }
  if (want.width != got.width || want.height != got.height) {
    TS_WritePng(actual, got);
    return ::testing::AssertionFailure()
           << name << " is " << got.width << "x" << got.height << ", its golden " << want.width
           << "x" << want.height << "; the picture is " << actual << where;
  }
  const int differing = TS_CountDiffering(got, want, rule.slack);
  // Not rounded: 10 x 10 pixels at a share of 0.02 allow 2, and a third fails. A share of 0 allows
  // none.
  const double allowed = double(got.width) * got.height * rule.differingShare;
  if (differing <= allowed) return ::testing::AssertionSuccess();
  // Has to return before the writes below, so that a comparison meant to fail leaves no pictures
  // behind.
  if (rule.quiet)
    return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ";
  const std::string diff = failures + name + "-diff.png";
  TS_WritePng(actual, got);
  TS_WritePng(diff, DiffPicture(got, want, rule.slack));
  return ::testing::AssertionFailure()
         << name << ": " << differing << " pixels differ by more than " << rule.slack
         << " (allowed " << allowed << "); the picture is " << actual << ", the differences "
         << diff << where;
}
