// codectestutil.h: helpers of the codec tests: test images, a minimal TIFF
// file writer and strip reader (to exchange data with outside tools), and
// running those tools when they are installed.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/tstemp.h"

namespace codectest {

using Bytes = std::vector<uint8_t>;

// A bilevel page with structure (bars, a diagonal, blocks) and some noise,
// so that every facsimile mode is used. Rows are (w + 7) / 8 bytes.
inline Bytes BilevelPage(int w, int h, uint32_t seed) {
  const int rb = (w + 7) / 8;
  Bytes rows(static_cast<size_t>(rb) * h, 0);
  uint32_t s = seed;
  // A linear congruential generator on wrapping 32-bit arithmetic, so a given seed draws the same
  // page on every platform.
  auto rnd = [&s] { s = s * 1103515245u + 12345u; return (s >> 16) & 0x7FFF; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // rnd() runs only for pixels the three shapes leave white, because || stops early.
      // Reordering these terms would change the noise for every seed.
      bool black = ((x / 7 + y / 11) % 5 == 0) || (std::abs(x - y * w / h) < 3) ||
                   (x > w / 2 && y > h / 2 && ((x ^ y) & 16)) || (rnd() % 97 == 0);
      // Every ninth row starts black: facsimile rows begin with a white run, so these need one of
      // length zero.
      if (x < 3 && y % 9 == 0) black = true;
      // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1 of its row.
      if (black) rows[static_cast<size_t>(y) * rb + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return rows;
}

// Smooth 8-bit samples with some noise: spp samples per pixel.
inline Bytes SmoothBytes(int w, int h, int spp, uint32_t seed) {
  Bytes out(static_cast<size_t>(w) * h * spp);
  uint32_t s = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < spp; ++c) {
        s = s * 1103515245u + 12345u;
        // Tests compare decoded fixture files with these bytes, for example SmoothBytes(96, 64, 1,
        // 5), so the formula, the loop order and the generator must stay in step with the files.
        // Sums wrap at 256 by the mask; x = 10, y = 4, c = 1 gives 28 to 31.
        out[(static_cast<size_t>(y) * w + x) * spp + c] =
            static_cast<uint8_t>((x * (c + 1) + y * 2 + ((s >> 16) & 3)) & 0xFF);
      }
  return out;
}

// Strips hold their bytes as coded; neither WriteTiff nor ReadTiff compresses or expands them. The
// defaults also stand for tags that ReadTiff doesn't find.
struct TiffImage {
  uint32_t width = 0, height = 0, bits = 1, samples = 1, compression = 1, photometric = 0;
  uint32_t predictor = 1, t4options = 0, rowsPerStrip = 0, fillOrder = 1;
  std::vector<Bytes> strips;
};

// Writes a little-endian TIFF with the image's strips (rowsPerStrip 0: one strip).
inline bool WriteTiff(const std::string& path, const TiffImage& im) {
  // Bytes 4 to 7 are a placeholder for the directory's offset, filled in once the strips and lists
  // are laid out.
  Bytes f = {'I', 'I', 42, 0, 0, 0, 0, 0};
  auto u16 = [&f](uint32_t v) { f.push_back(v & 0xFF); f.push_back((v >> 8) & 0xFF); };
  auto u32 = [&f, &u16](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  std::vector<uint32_t> offsets, counts;
  for (const Bytes& s : im.strips) {
    offsets.push_back(static_cast<uint32_t>(f.size()));
    counts.push_back(static_cast<uint32_t>(s.size()));
    f.insert(f.end(), s.begin(), s.end());
    // Keeps the next item on an even offset. The count was taken before, so the pad byte isn't
    // part of the strip: 5 bytes at offset 8 put the next strip at 14.
    if (f.size() & 1) f.push_back(0);
  }
  uint32_t offList = static_cast<uint32_t>(f.size());
  for (uint32_t o : offsets) u32(o);
  uint32_t countList = static_cast<uint32_t>(f.size());
  for (uint32_t c : counts) u32(c);
  uint32_t ifd = static_cast<uint32_t>(f.size());
  f[4] = ifd & 0xFF; f[5] = (ifd >> 8) & 0xFF; f[6] = (ifd >> 16) & 0xFF; f[7] = ifd >> 24;
  struct E { uint16_t tag, type; uint32_t count, value; };
  const uint32_t n = static_cast<uint32_t>(im.strips.size());
  // TIFF wants entries in ascending tag order, which the later additions of 292 and 317 keep. A
  // single strip's offset and count sit in the entry itself; with more, the entry points to the
  // list.
  std::vector<E> e = {{256, 4, 1, im.width},       {257, 4, 1, im.height},
                      {258, 3, 1, im.bits},        {259, 3, 1, im.compression},
                      {262, 3, 1, im.photometric}, {266, 3, 1, im.fillOrder},
                      {273, 4, n, n == 1 ? offsets[0] : offList},
                      {277, 3, 1, im.samples},
                      {278, 4, 1, im.rowsPerStrip ? im.rowsPerStrip : im.height},
                      {279, 4, n, n == 1 ? counts[0] : countList}};
  if (im.compression == 3) e.push_back({292, 4, 1, im.t4options});
  if (im.predictor != 1) e.push_back({317, 3, 1, im.predictor});
  if (im.samples == 3 && im.bits == 8) e[2] = {258, 3, 1, im.bits};  // equal samples: one value
  u16(static_cast<uint32_t>(e.size()));
  for (const E& x : e) {
    u16(x.tag); u16(x.type); u32(x.count);
    // A short fills the first two bytes of the four-byte value field, and the rest is zero.
    if (x.type == 3 && x.count == 1) { u16(x.value); u16(0); } else { u32(x.value); }
  }
  // A next-directory offset of zero ends the file's chain of images.
  u32(0);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  return static_cast<bool>(out);
}

// A file that can't be opened gives an empty result, which ReadTiff refuses as too short.
inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

// Reads the first image of a TIFF file: the tags the tests need and every strip.
inline bool ReadTiff(const std::string& path, TiffImage* im) {
  Bytes f = ReadFile(path);
  if (f.size() < 8) return false;
  const bool le = f[0] == 'I';
  auto u16 = [&](size_t p) -> uint32_t {
    // Reads past the end give 0 instead of failing, so entries of a cut directory come out as tag
    // 0 and are skipped.
    if (p + 2 > f.size()) return 0;
    return le ? f[p] | (f[p + 1] << 8) : (f[p] << 8) | f[p + 1];
  };
  auto u32 = [&](size_t p) -> uint32_t {
    if (p + 4 > f.size()) return 0;
    return le ? u16(p) | (u16(p + 2) << 16) : (u16(p) << 16) | u16(p + 2);
  };
  size_t ifd = u32(4);
  uint32_t n = u16(ifd);
  std::vector<uint32_t> offsets, counts;
  for (uint32_t i = 0; i < n; ++i) {
    size_t p = ifd + 2 + 12 * i;
    uint32_t tag = u16(p), type = u16(p + 2), count = u32(p + 4);
    size_t size = type == 3 ? 2 : 4;
    // Values of up to four bytes lie in the entry: two shorts fit, while three take 6 bytes and
    // are reached through an offset.
    size_t data = count * size > 4 ? u32(p + 8) : p + 8;
    auto value = [&](uint32_t k) { return type == 3 ? u16(data + k * 2) : u32(data + k * 4); };
    switch (tag) {
      case 256: im->width = value(0); break;
      case 257: im->height = value(0); break;
      case 258: im->bits = value(0); break;
      case 259: im->compression = value(0); break;
      case 262: im->photometric = value(0); break;
      case 266: im->fillOrder = value(0); break;
      case 273: for (uint32_t k = 0; k < count; ++k) offsets.push_back(value(k)); break;
      case 277: im->samples = value(0); break;
      case 278: im->rowsPerStrip = value(0); break;
      case 279: for (uint32_t k = 0; k < count; ++k) counts.push_back(value(k)); break;
      case 292: im->t4options = value(0); break;
      case 317: im->predictor = value(0); break;
    }
  }
  // Offsets and counts pair up by index. A file with neither tag passes and adds no strips.
  if (offsets.size() != counts.size()) return false;
  for (size_t k = 0; k < offsets.size(); ++k) {
    // The sum is widened before adding so that large 32-bit values don't wrap on 64-bit builds. On
    // failure, im keeps the tags and strips read so far.
    if (offsets[k] + static_cast<size_t>(counts[k]) > f.size()) return false;
    // Strips are appended, so pass a fresh TiffImage for each file.
    im->strips.emplace_back(f.begin() + offsets[k], f.begin() + offsets[k] + counts[k]);
  }
  return true;
}

// True when the named program is on the PATH.
inline bool HaveTool(const std::string& name) {
  std::string cmd = "command -v " + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs through the shell, and True means exit status 0. The redirection lands at the end of cmd,
// so in a pipeline it silences just the last command.
inline bool RunTool(const std::string& cmd) {
  std::string quiet = cmd + " 2>/dev/null";
  return std::system(quiet.c_str()) == 0;
}

// A fresh temporary folder for one test.
inline std::string TempDir() {
  std::string tmpl = TS_TempTemplate("qor-codecs");
  // mkdtemp writes the final name into tmpl and returns a pointer to it, hence the copy into a new
  // string.
  const char* d = mkdtemp(tmpl.data());
  // If no folder can be made, the result is TMPDIR or the current folder, which is shared rather
  // than fresh.
  return d ? std::string(d) : std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : ".");
}

inline std::string DataPath(const std::string& name) { return std::string(QOR_TEST_DATA) + "/" + name; }

}  // namespace codectest
