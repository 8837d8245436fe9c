// tsshapes.h: a picture compared with a reference drawn by another
// renderer, and the proof that a picture test notices a missing mark.
//
// Two renderers of one drawing agree on where the ink is and what colour
// it has, not on every pixel: one antialiases, the other does not, and an
// edge falls a pixel either way. So each pixel is put into a class: the
// background (within `ink` levels of white), dark ink (achromatic), or ink
// of one of six hues (its chroma at least a quarter of its darkness, so that
// a colour blended with white at an antialiased edge keeps its hue). A pixel
// agrees when the other picture has a pixel of its class within `reach`
// pixels (either axis), or when its colour is a blend of two colours the
// other picture has next to it (an antialiased edge between two inks). The pixels of either picture that do not agree are
// the shape differences; they are counted against the ink (the pixels that
// are ink in either picture) and grouped into 8-connected clusters: a
// missing glyph, stroke or fill is one cluster at least its own size, while
// edges a renderer places differently give scattered pixels.
//
//   TS_ShapeRule rule{48, 1, 0.02, 12};
//   EXPECT_TRUE(TS_LikeReference(ours, reference, "fills", rule));
//   EXPECT_TRUE(TS_NoticesMissingMark(ours, [&](const TS_Image& changed) {
//     return TS_LikeReference(changed, reference, "fills", rule, false);
//   }));
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testsupport/tsgolden.h"

struct TS_ShapeRule {
  int ink = 48;          // levels below white that make a pixel ink
  int reach = 1;         // pixels within which a pixel's class must appear
  double share = 0.01;   // differing pixels at most this share of the ink
  int cluster = 8;       // no cluster of differing pixels larger than this
};

struct TS_ShapeDiff {
  int differing = 0;       // pixels of either picture without their class nearby
  int ink = 0;             // pixels that are ink in either picture
  int largestCluster = 0;  // pixels of the largest 8-connected group of them
  double share() const { return ink > 0 ? double(differing) / ink : 0; }
};

// The class of a pixel (0 background, 1 dark, 2-7 hues) by the rule above.
int TS_ShapeClass(const uint8_t* rgb, int ink);

// Compares two RGB pictures of one size (a size that differs makes every
// pixel differ). With `marks`, an RGB picture of the differences: agreeing
// ink grey, pixels only the first picture's class has red, only the
// second's blue.
TS_ShapeDiff TS_CompareShapes(const TS_Image& got, const TS_Image& reference, int ink, int reach,
                              TS_Image* marks = nullptr);

// Passes when the differences stay within the rule. On a failure the
// message gives the figures, and (with writeFailures) the picture and the
// picture of the differences are written as for TS_LikeGolden.
::testing::AssertionResult TS_LikeReference(const TS_Image& got, const TS_Image& reference,
                                            const std::string& name, const TS_ShapeRule& rule,
                                            bool writeFailures = true);

// Proof that a picture test is tight enough: the smallest mark of the
// picture (the smallest 8-connected group of ink pixels of one class with at
// least `minimum` pixels: a glyph, a dot, a dash) is painted over with the
// background (the commonest colour along the picture's edges), and the
// test's comparison must then fail. Fails itself when
// the comparison still passes, or when the picture has no such mark.
::testing::AssertionResult TS_NoticesMissingMark(
    const TS_Image& picture,
    const std::function<::testing::AssertionResult(const TS_Image& changed)>& compare,
    int ink = 48, int minimum = 6);

// TS_LikeReference, and the proof that the rule is tight enough for the
// picture: without its smallest mark larger than the largest group the rule
// allows, the comparison fails. The figures of the comparison are printed
// first on every run, so that a tolerance can be set a little above what the
// two renderers still draw apart.
::testing::AssertionResult TS_LikeReferenceTightly(const TS_Image& got, const TS_Image& reference,
                                                   const std::string& name, const TS_ShapeRule& rule);

// TS_LikeGolden, and the proof that the rule is tight enough for the
// picture: without its smallest mark of `minimumMark` pixels or more the
// comparison fails. The proof is left out while the goldens are being made
// again (the rule's remake variable set).
::testing::AssertionResult TS_LikeGoldenTightly(const TS_Image& got, const std::string& name,
                                                const TS_GoldenRule& rule, int minimumMark = 6);
