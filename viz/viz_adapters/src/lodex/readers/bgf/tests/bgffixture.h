// bgffixture.h: small BGF and BMF files built block by block, for the
// reader's tests and the writer's.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace bgffixture {

using Bytes = std::vector<uint8_t>;

inline void PutLe(Bytes* b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b->push_back(uint8_t(v >> (8 * i)));
}

// A block: the tag word with the narrowest length width, the length, the data.
inline Bytes Block(uint16_t tag, const Bytes& data) {
  Bytes b;
  const size_t n = data.size();
  const int code = n < 256 ? 0 : n <= 65535 ? 1 : 2;
  PutLe(&b, tag | uint16_t(code << 14), 2);
  PutLe(&b, uint32_t(n), code == 0 ? 1 : code == 1 ? 2 : 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

inline Bytes U8(std::initializer_list<uint8_t> v) { return Bytes(v); }

inline Bytes F32(std::initializer_list<float> v) {
  Bytes b;
  for (float f : v) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutLe(&b, bits, 4);
  }
  return b;
}

inline Bytes I32(std::initializer_list<int32_t> v) {
  Bytes b;
  for (int32_t i : v) PutLe(&b, uint32_t(i), 4);
  return b;
}

inline Bytes Text(const std::string& s, int kind = -1) {
  Bytes b;
  if (kind >= 0) b.push_back(uint8_t(kind));
  for (char c : s) b.push_back(uint8_t(c));
  b.push_back(0);
  return b;
}

// A header of that version and file type (0 BGF, 1 BMF).
inline Bytes Header(int major, int minor, int type) {
  return Block(0x03, Cat({Block(0x2002, U8({uint8_t(major), uint8_t(minor)})), Block(0x2007, U8({uint8_t(type)}))}));
}

inline Bytes End() { return Block(0x05, {}); }

inline Bytes File(std::initializer_list<Bytes> blocks) {
  Bytes b = {'Z', 'E', 'K', '-', 'B', 'I', 'Z', '2'};
  for (const Bytes& p : blocks) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// A BGF object of one bare geogroup holding `content`.
inline Bytes Object(const Bytes& content) { return Block(0x40, Block(0x42, content)); }

}  // namespace bgffixture
