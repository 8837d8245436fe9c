// olfixture.h: OL files made byte by byte for the reader's tests, without
// the writer: binary records with their lengths patched in, sections placed
// and optionally gzip-compressed, the header's directory filled with the
// offsets found, and package files assembled from shape files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dfu/tests/dfugzip.h"

namespace olfixture {

// Binary fields in either byte order.
struct Bytes {
  bool big = false;
  std::string b;

  void U8(uint8_t v) { b.push_back(static_cast<char>(v)); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (big ? 24 - 8 * i : 8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void I16(int16_t v) {
    uint16_t u = static_cast<uint16_t>(v);
    U8(static_cast<uint8_t>(big ? u >> 8 : u));
    U8(static_cast<uint8_t>(big ? u : u >> 8));
  }
  void F32(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    U32(u);
  }
  void F64(double d) {
    uint64_t u;
    memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(u >> (big ? 56 - 8 * i : 8 * i)));
  }
  void Raw(const std::string& s) { b += s; }
  // A string field: its count includes the terminating zero.
  void Str(const std::string& s) {
    I32(static_cast<int32_t>(s.size() + 1));
    b += s;
    U8(0);
  }
  // Starts a record; Close patches its length once its own fields are in.
  size_t Open(uint32_t tag, bool children) {
    U32(tag | (children ? 0x1000000u : 0));
    size_t at = b.size();
    I32(0);
    return at;
  }
  void Close(size_t at) {
    Bytes n{big, {}};
    n.I32(static_cast<int32_t>(b.size() - at - 4));
    b.replace(at, 4, n.b);
  }
  void End() {
    U32(0);
    U32(0);
  }
};

// One section of a binary file: its records (the children of the section
// record), whether it is stored compressed and the flag the directory says.
struct Section {
  int number;
  std::string records;
  bool gzip = false;
  bool flag = false;
  uint32_t directoryNumber = 0xFFFFFFFF;  // else the number the directory lists
};

// A binary shape file: id, header, the sections one after the other.
inline std::string Binary(const std::string& id8, bool big, const std::vector<Section>& sections) {
  std::vector<std::string> bodies;
  for (const Section& s : sections) {
    Bytes r{big, {}};
    size_t at = r.Open(2, true);
    r.I32(s.number);
    r.Close(at);
    r.Raw(s.records);
    r.End();
    bodies.push_back(s.gzip ? DfuGzip(r.b) : r.b);
  }
  // The header's size does not depend on the offsets, so it is laid out once.
  size_t headerSize = 8 + 4 + 8 * sections.size();
  Bytes f{big, id8 + "B" + (big ? "B" : "L")};
  size_t at = f.Open(1, false);
  f.I32(static_cast<int32_t>(sections.size()));
  long offset = static_cast<long>(10 + headerSize);
  for (size_t i = 0; i < sections.size(); ++i) {
    uint32_t n = sections[i].directoryNumber != 0xFFFFFFFF ? sections[i].directoryNumber
                                                          : static_cast<uint32_t>(sections[i].number);
    f.U32(n | (sections[i].flag ? 0x1000000u : 0));
    f.I32(static_cast<int32_t>(offset));
    offset += static_cast<long>(bodies[i].size());
  }
  f.Close(at);
  for (const std::string& body : bodies) f.Raw(body);
  return f.b;
}

// A package of shape files (its table is little-endian).
inline std::string Package(const std::vector<std::string>& shapes) {
  Bytes p{false, "ZEK-PL01"};
  p.I32(static_cast<int32_t>(shapes.size()));
  int32_t offset = 0;
  for (const std::string& s : shapes) {
    p.I32(offset);
    offset += static_cast<int32_t>(s.size());
  }
  for (const std::string& s : shapes) p.Raw(s);
  return p.b;
}

}  // namespace olfixture
