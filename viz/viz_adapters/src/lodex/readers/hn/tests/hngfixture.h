// hngfixture.h: HNG bytes built straight from the file layout, for the
// reader's tests: tag words, varuints, running indices and the file around
// a section, each coded here on its own (not through the container module
// or the writer), so that a fault shared by reader and writer shows.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hngfixture {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes* out, const Bytes& more) { out->insert(out->end(), more.begin(), more.end()); }

inline Bytes VarUint(uint32_t v) {
  Bytes out;
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    out.push_back(b | (v ? 0x80 : 0));
  } while (v);
  return out;
}

inline Bytes Le(uint32_t v, int width) {
  Bytes out;
  for (int i = 0; i < width; ++i) out.push_back(uint8_t(v >> (8 * i)));
  return out;
}

inline Bytes F32(std::initializer_list<float> values) {
  Bytes out;
  for (float f : values) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    Append(&out, Le(u, 4));
  }
  return out;
}

inline int ByteCount(uint32_t v) { return v == 0 ? 0 : v < 256 ? 1 : v < 65536 ? 2 : v < (1u << 24) ? 3 : 4; }

// A tag with its data; sub-tags and the end word follow separately.
inline Bytes Tag(int id, const Bytes& data = {}, uint32_t flags = 0, bool container = false) {
  const int s = ByteCount(uint32_t(data.size())), f = ByteCount(flags);
  Bytes out = Le(uint32_t(id | (s << 9) | (f << 12) | (container ? 0x8000 : 0)), 2);
  Append(&out, Le(uint32_t(data.size()), s));
  Append(&out, Le(flags, f));
  Append(&out, data);
  return out;
}

inline const Bytes kEnd = {0, 0};

// Indices as a running list: each stored value is the index minus the
// previous index plus one.
inline Bytes Running(std::initializer_list<uint32_t> indices, int width) {
  Bytes out;
  uint32_t base = 0;
  for (uint32_t i : indices) {
    Append(&out, Le(i - base, width));
    base = i + 1;
  }
  return out;
}

// A plain vertex pool of points with coordinates 0 or 1 on each axis
// (box 0..1), and the plain count `plain`.
inline Bytes UnitPool(const std::vector<std::array<int, 3>>& points, uint32_t plain, bool container) {
  Bytes d = F32({0, 0, 0, 1, 1, 1});
  Append(&d, VarUint(uint32_t(points.size())));
  uint32_t prev[3] = {0, 0, 0};
  for (const auto& p : points)
    for (int k = 0; k < 3; ++k) {
      const uint32_t q = p[k] ? 0xFFFFFF : 0;
      Append(&d, Le((q - prev[k]) & 0xFFFFFF, 3));
      prev[k] = q;
    }
  if (plain) Append(&d, VarUint(plain));
  return Tag(34, d, plain ? 1 : 0, container);
}

// The file around sections given as (type, bytes), stored uncompressed.
inline Bytes File(const std::vector<std::pair<uint8_t, Bytes>>& sections, const char* magic = "HN-HNG0100") {
  Bytes index;
  for (const auto& s : sections) {
    Append(&index, {s.first, 0, 0});
    Append(&index, Le(uint32_t(s.second.size()), 4));
  }
  Bytes out(magic, magic + 10);
  Append(&out, Le(uint32_t(18 + index.size()), 4));
  Append(&out, Le(uint32_t(sections.size()), 2));
  Append(&out, Le(0, 2));
  Append(&out, index);
  for (const auto& s : sections) Append(&out, s.second);
  return out;
}

// A tessellation section around the given records.
inline Bytes Section(const Bytes& records) {
  Bytes out = Tag(5, {}, 0, true);
  Append(&out, records);
  Append(&out, kEnd);
  return out;
}

}  // namespace hngfixture
