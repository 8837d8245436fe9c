// tsshapes.cpp: shape comparison with a reference, and the missing-mark
// proof.
#include "testsupport/tsshapes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

namespace {

// How far (levels per channel) a colour may lie from a blend of two others
// and still count as that blend.
constexpr int kBlendSlack = 24;

// Sizes of the 8-connected groups of set cells of a mask, the largest
// first; with `labels`, each cell's group number (0 for unset cells).
std::vector<int> Groups(const std::vector<uint8_t>& mask, int w, int h, std::vector<int>* labels) {
  // A flood fill with its own stack. A non-zero label also marks a cell as visited, and it is set
  // when the cell is pushed, so that no cell enters the stack twice or is counted twice.
  std::vector<int> label(mask.size(), 0), sizes;
  std::vector<int> stack;
  for (int start = 0; start < w * h; ++start) {
    if (!mask[size_t(start)] || label[size_t(start)]) continue;
    const int id = int(sizes.size()) + 1;
    int size = 0;
    stack.push_back(start);
    label[size_t(start)] = id;
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      ++size;
      const int px = p % w, py = p / w;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = px + dx, y = py + dy;
          if (x < 0 || y < 0 || x >= w || y >= h) continue;
          const size_t q = size_t(y) * w + x;
          if (mask[q] && !label[q]) {
            label[q] = id;
            stack.push_back(int(q));
          }
        }
    }
    // sizes[k] belongs to label k + 1, in the order a scan by rows first meets the groups.
    // TS_NoticesMissingMark indexes the sizes by label - 1 and depends on this.
    sizes.push_back(size);
  }
  if (labels) *labels = std::move(label);
  return sizes;
}

// Picks the folder for failure pictures: the one named by the variable when it is set and not
// empty, else the test framework's temporary folder. `kept` tells the caller which. An error in
// making the folder is not reported here.
std::string FailureFolder(bool* kept) {
  const char* keep = std::getenv("QOR_GOLDEN_FAILURES");
  *kept = keep && keep[0];
  if (!*kept) return ::testing::TempDir();
  std::error_code ignored;
  std::filesystem::create_directories(keep, ignored);
  return std::string(keep) + "/";
}

}  // namespace

// Darkness is measured from the lowest channel, so a saturated colour counts as ink however bright
// it is. With ink 48, (255, 200, 200) has darkness 55 and chroma 55 and gets class 2; (200, 200,
// 200) has chroma 0 and gets class 1; (220, 220, 220) has darkness 35 and is background.
int TS_ShapeClass(const uint8_t* rgb, int ink) {
  const int r = rgb[0], g = rgb[1], b = rgb[2];
  const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  const int dark = 255 - lo;
  if (dark < ink) return 0;
  const int chroma = hi - lo;
  if (chroma < 24 || chroma * 4 < dark) return 1;
  int sector;
  // Each sector is a sixth of the colour circle, from red (0) through green to blue and back. Ties
  // go to the earlier branch: (255, 0, 0) gives sector 0, but (255, 0, 1) gives 5. The blend test
  // in TS_CompareShapes still lets two such neighbouring colours agree.
  if (r == hi) sector = g >= b ? 0 : 5;
  else if (g == hi) sector = b >= r ? 2 : 1;
  else sector = r >= g ? 4 : 3;
  return 2 + sector;
}

TS_ShapeDiff TS_CompareShapes(const TS_Image& got, const TS_Image& reference, int ink, int reach,
                              TS_Image* marks) {
  TS_ShapeDiff d;
  if (got.width != reference.width || got.height != reference.height || got.channels != 3 ||
      reference.channels != 3) {
    // Equal figures make share() 1 for pictures that are not empty. `marks` is left untouched on
    // this path, which is why TS_LikeReference looks at its width before writing it.
    d.differing = d.ink = d.largestCluster = std::max(got.width * got.height,
                                                      reference.width * reference.height);
    return d;
  }
  const int w = got.width, h = got.height;
  std::vector<uint8_t> a(size_t(w) * h), b(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      a[size_t(y) * w + x] = uint8_t(TS_ShapeClass(got.at(x, y), ink));
      b[size_t(y) * w + x] = uint8_t(TS_ShapeClass(reference.at(x, y), ink));
    }
  // Whether the pixel (x, y) of `from` agrees with `in`: a pixel of its
  // class lies within reach, or its colour is a blend of two colours of
  // `in` within reach (an antialiased edge between two inks, or an ink and
  // the background).
  auto agrees = [&](const TS_Image& from, const std::vector<uint8_t>& fromClass, const TS_Image& in,
                    const std::vector<uint8_t>& inClass, int x, int y) {
    // Never background: the lambda is called only for pixels that are ink in `from`.
    const uint8_t c = fromClass[size_t(y) * w + x];
    const int x0 = std::max(0, x - reach), x1 = std::min(w - 1, x + reach);
    const int y0 = std::max(0, y - reach), y1 = std::min(h - 1, y + reach);
    for (int yy = y0; yy <= y1; ++yy)
      for (int xx = x0; xx <= x1; ++xx)
        if (inClass[size_t(yy) * w + xx] == c) return true;
    // Antialiased edges blend neighbouring pixels only.
    const int bx0 = std::max(0, x - 1), bx1 = std::min(w - 1, x + 1);
    const int by0 = std::max(0, y - 1), by1 = std::min(h - 1, y + 1);
    const uint8_t* p = from.at(x, y);
    // Tries each ordered pair from the neighbourhood, at most 9 x 9. A pair may be one pixel taken
    // twice, which makes the test plain closeness to that pixel's colour.
    for (int ya = by0; ya <= by1; ++ya)
      for (int xa = bx0; xa <= bx1; ++xa)
        for (int yb = by0; yb <= by1; ++yb)
          for (int xb = bx0; xb <= bx1; ++xb) {
            const uint8_t* q1 = in.at(xa, ya);
            const uint8_t* q2 = in.at(xb, yb);
            // The nearest point of the segment q1-q2 to p.
            double dot = 0, len2 = 0;
            // Projects p on the line through q2 (t = 0) and q1 (t = 1). For p (100, 100, 110)
            // between black q1 and white q2, t is about 0.595 and the nearest point about 103 in
            // each channel; the distances 3, 3 and 7 are within the slack, so p agrees.
            for (int k = 0; k < 3; ++k) {
              dot += double(p[k] - q2[k]) * (q1[k] - q2[k]);
              len2 += double(q1[k] - q2[k]) * (q1[k] - q2[k]);
            }
            const double t = len2 > 0 ? std::clamp(dot / len2, 0.0, 1.0) : 0;
            bool close = true;
            for (int k = 0; k < 3 && close; ++k)
              close = std::abs(p[k] - (q2[k] + t * (q1[k] - q2[k]))) <= kBlendSlack;
            if (close) return true;
          }
    return false;
  };
  std::vector<uint8_t> differs(size_t(w) * h, 0), onlyGot(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      if (a[i] || b[i]) ++d.ink;
      // Both directions are needed: an extra mark is ink only in `got`, a missing one only in
      // `reference`. A pixel that fails both ways is still one differing pixel, so `differing`
      // cannot exceed `ink`; it is drawn red.
      if (a[i] && !agrees(got, a, reference, b, x, y)) differs[i] = onlyGot[i] = 1;
      if (b[i] && !agrees(reference, b, got, a, x, y)) differs[i] = 1;
    }
  for (uint8_t v : differs) d.differing += v;
  const std::vector<int> groups = Groups(differs, w, h, nullptr);
  for (int s : groups) d.largestCluster = std::max(d.largestCluster, s);
  if (marks) {
    *marks = TS_Image(w, h, 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * w + x;
        uint8_t* m = marks->at(x, y);
        // Differing pixels start black and then get one full channel, red or blue. Ink that agrees
        // is grey and the rest white.
        const uint8_t v = differs[i] ? 0 : (a[i] || b[i]) ? 192 : 255;
        m[0] = m[1] = m[2] = v;
        if (differs[i] && onlyGot[i]) m[0] = 255;
        else if (differs[i]) m[2] = 255;
      }
  }
  return d;
}

::testing::AssertionResult TS_LikeReference(const TS_Image& got, const TS_Image& reference,
                                            const std::string& name, const TS_ShapeRule& rule,
                                            bool writeFailures) {
  TS_Image marks;
  const TS_ShapeDiff d = TS_CompareShapes(got, reference, rule.ink, rule.reach, &marks);
  // The sizes are compared again because a rule loose enough in share and cluster would accept the
  // figures of a size mismatch. Both limits are inclusive and both must hold: with share 0.01 and
  // cluster 8, 9 scattered pixels of 1000 pass, but 9 touching ones fail.
  const bool ok = got.width == reference.width && got.height == reference.height &&
                  d.share() <= rule.share && d.largestCluster <= rule.cluster;
  if (ok) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << name << ": " << d.differing << " of " << d.ink << " ink pixels differ in shape (share "
          << d.share() << ", allowed " << rule.share << "), the largest group " << d.largestCluster
          << " pixels (allowed " << rule.cluster << ")";
  if (got.width != reference.width || got.height != reference.height)
    failure << "; the picture is " << got.width << "x" << got.height << ", the reference "
            << reference.width << "x" << reference.height;
  if (writeFailures) {
    bool kept = false;
    const std::string folder = FailureFolder(&kept);
    const std::string actual = folder + name + "-actual.png", diff = folder + name + "-shapes.png";
    TS_WritePng(actual, got);
    if (marks.width) TS_WritePng(diff, marks);
    failure << "; the picture is " << actual << ", the differences " << diff
            << (kept ? "" : " (set QOR_GOLDEN_FAILURES to a folder to keep it)");
  }
  return failure;
}

::testing::AssertionResult TS_NoticesMissingMark(
    const TS_Image& picture,
    const std::function<::testing::AssertionResult(const TS_Image& changed)>& compare, int ink,
    int minimum) {
  const int w = picture.width, h = picture.height, ch = picture.channels;
  if (w <= 0 || h <= 0) return ::testing::AssertionFailure() << "no picture";
  // The background: the most frequent colour along the picture's edges.
  std::map<uint32_t, int> counts;
  // Packs a pixel into one number, red in the highest of three bytes, so that it can be a map key.
  // A grey pixel uses the lowest byte alone.
  auto value = [&](int x, int y) {
    const uint8_t* p = picture.at(x, y);
    return ch == 1 ? uint32_t(p[0]) : (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  };
  for (int x = 0; x < w; ++x) counts[value(x, 0)]++, counts[value(x, h - 1)]++;
  for (int y = 0; y < h; ++y) counts[value(0, y)]++, counts[value(w - 1, y)]++;
  // The first of equal counts wins, and the map is ordered by colour, so a tie goes to the
  // smallest packed value: black before white.
  const uint32_t background =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      })->first;
  std::vector<uint8_t> mask(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = value(x, y);
      // The largest difference in one channel. For a grey picture the two upper bytes are 0 on
      // both sides and add nothing.
      int far = 0;
      for (int c = 0; c < 3; ++c)
        far = std::max(far, std::abs(int((v >> (8 * c)) & 0xFF) - int((background >> (8 * c)) & 0xFF)));
      // Ink here is what lies far from the picture's own background, not from white, and hue plays
      // no part: touching marks of different colours form one group.
      mask[size_t(y) * w + x] = far > ink;
    }
  std::vector<int> labels;
  const std::vector<int> sizes = Groups(mask, w, h, &labels);
  int smallest = 0;
  // `smallest` holds a label, with 0 for none found yet. Of groups of equal size the first one met
  // stays chosen.
  for (size_t k = 0; k < sizes.size(); ++k)
    if (sizes[k] >= minimum && (!smallest || sizes[k] < sizes[size_t(smallest) - 1]))
      smallest = int(k) + 1;
  if (!smallest)
    return ::testing::AssertionFailure() << "no mark of " << minimum << " pixels or more";
  TS_Image changed = picture;
  int left = w, top = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (labels[size_t(y) * w + x] == smallest) {
        uint8_t* p = changed.at(x, y);
        // Undoes the packing of `value`: for three channels the shifts are 16, 8 and 0, so
        // background 0x102030 gives 0x10, 0x20, 0x30.
        for (int c = 0; c < ch; ++c) p[c] = uint8_t(background >> (8 * (ch == 1 ? 0 : 2 - c)));
        left = std::min(left, x), top = std::min(top, y);
      }
  // Any failure of `compare` counts as noticing the mark. The proof therefore means something only
  // when the unchanged picture passes, which the callers below check first.
  if (compare(changed))
    return ::testing::AssertionFailure()
           << "the comparison still passes without the mark of " << sizes[size_t(smallest) - 1]
           << " pixels at " << left << "," << top;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TS_LikeReferenceTightly(const TS_Image& got, const TS_Image& reference,
                                                   const std::string& name, const TS_ShapeRule& rule) {
  const TS_ShapeDiff d = TS_CompareShapes(got, reference, rule.ink, rule.reach);
  std::printf("%s: %d of %d ink pixels differ (share %.4f), largest group %d\n", name.c_str(), d.differing,
              d.ink, d.share(), d.largestCluster);
  ::testing::AssertionResult like = TS_LikeReference(got, reference, name, rule);
  // The proof looks for marks of at least cluster + 1 pixels, since a smaller one could vanish as
  // a group the rule allows: with cluster 8, from 9 pixels on. Its comparison is expected to fail,
  // so it writes no pictures.
  if (!like) return like;
  ::testing::AssertionResult tight = TS_NoticesMissingMark(
      got, [&](const TS_Image& changed) { return TS_LikeReference(changed, reference, name, rule, false); },
      rule.ink, rule.cluster + 1);
  if (!tight) return ::testing::AssertionFailure() << name << ": the rule is too loose: " << tight.message();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TS_LikeGoldenTightly(const TS_Image& got, const std::string& name,
                                                const TS_GoldenRule& rule, int minimumMark) {
  ::testing::AssertionResult like = TS_LikeGolden(got, name, rule);
  // The variable counts as set even when its value is empty.
  if (!like || (rule.remakeVariable && std::getenv(rule.remakeVariable))) return like;
  TS_GoldenRule quiet = rule;
  quiet.quiet = true;
  quiet.remakeVariable = nullptr;
  // The proof runs on three channels, so a grey picture is widened: grey pixel 5 fills entries 15
  // to 17.
  TS_Image rgb = got;
  if (got.channels == 1) {
    rgb = TS_Image(got.width, got.height, 3);
    for (size_t i = 0; i < got.pixels.size(); ++i)
      for (int c = 0; c < 3; ++c) rgb.pixels[3 * i + c] = got.pixels[i];
  }
  ::testing::AssertionResult tight = TS_NoticesMissingMark(
      rgb,
      [&](const TS_Image& changed) {
        if (got.channels == 3) return TS_LikeGolden(changed, name, quiet);
        TS_Image grey(changed.width, changed.height, 1);
        // One channel is enough to go back to grey: the three were equal, and the background
        // painted over the mark comes from the same picture.
        for (size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = changed.pixels[3 * i];
        return TS_LikeGolden(grey, name, quiet);
      },
      48, minimumMark);
  if (!tight) return ::testing::AssertionFailure() << name << ": the rule is too loose: " << tight.message();
  return ::testing::AssertionSuccess();
}
