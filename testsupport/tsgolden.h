// tsgolden.h: golden pictures: a test's pixels compared with a committed PNG
// file, within the slack the test allows, and the golden written instead when
// the test's own variable asks to make the goldens again.
//
//   TS_Image got = ...;                       // grey or RGB rows, top first
//   TS_GoldenRule rule{QOR_TEST_DATA, 40, 0.005, "QOR_RENDER_GOLDEN_OUT"};
//   EXPECT_TRUE(TS_LikeGolden(got, "fills_gl.png", rule));
//
// On a failure the actual picture and a picture of the differences (the
// golden faded, every differing pixel red) are written as
// <name>-actual.png and <name>-diff.png into $QOR_GOLDEN_FAILURES when that
// names a folder, else into the test program's private temporary folder
// (removed when the program ends); the failure message names both files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Pixels of 8-bit channels, rows top first with no padding: one channel
// (grey) or three (red, green, blue).
struct TS_Image {
  int width = 0, height = 0;
  int channels = 3;
  std::vector<uint8_t> pixels;  // width * height * channels

  TS_Image() = default;
  TS_Image(int w, int h, int ch = 3)
      : width(w), height(h), channels(ch), pixels(size_t(w) * size_t(h) * size_t(ch), 0) {}
  uint8_t* at(int x, int y) { return &pixels[(size_t(y) * width + x) * channels]; }
  const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * width + x) * channels]; }
};

// Reads a PNG of any kind into `channels` channels (1: grey, 3: RGB; libpng
// converts, alpha is composed over black). False when the file is missing
// or not a PNG (the image is then left empty).
bool TS_ReadPng(const std::string& path, int channels, TS_Image* image);

// Writes the image as an 8-bit grey or RGB PNG; false when it cannot.
bool TS_WritePng(const std::string& path, const TS_Image& image);

// The number of pixels of which at least one channel is more than `slack`
// away from the other image's. Images of other sizes or channels differ in
// every pixel of the larger one.
int TS_CountDiffering(const TS_Image& a, const TS_Image& b, int slack);

// How a test compares with its goldens.
struct TS_GoldenRule {
  std::string folder;         // the goldens: the test's data folder
  int slack = 0;              // a pixel differs when a channel is further than this
  double differingShare = 0;  // share of the pixels that may differ (0: none)
  // The variable that makes the goldens again: when it is set (to a folder),
  // the picture is written there under its name instead of being compared.
  const char* remakeVariable = nullptr;
  // With a remake variable: its value only switches, the golden is written
  // over the one in `folder`.
  bool remakeInPlace = false;
  // No failure pictures are written (comparisons of pictures changed on
  // purpose, TS_LikeGoldenTightly).
  bool quiet = false;
};

// Compares `got` with the golden `name` in the rule's folder (read with
// got's channels). Fails when the golden is missing or has another size or
// when more pixels differ than the rule allows; then writes the actual and
// the difference pictures (see above).
::testing::AssertionResult TS_LikeGolden(const TS_Image& got, const std::string& name,
                                         const TS_GoldenRule& rule);
