// cgmbuilder.h: a small writer of binary CGM bytes for the reader's tests.
//
// Parameters are collected big-endian into a byte list; an element is
// written in short form when it fits (pad byte after an odd length) and in
// long form otherwise, or in long form with partitions of a given size.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/cgm/cgmlog.h"
#include "engine/cgm/cgmreader.h"

struct CgmBytes {
  std::vector<uint8_t> b;

  CgmBytes& u8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); return *this; }
  CgmBytes& i16(int32_t v) { return u8(v >> 8).u8(v); }
  CgmBytes& i24(int32_t v) { return u8(v >> 16).u8(v >> 8).u8(v); }
  CgmBytes& i32(int64_t v) { return u8(v >> 24).u8(v >> 16).u8(v >> 8).u8(v); }
  // Fixed-point real 16 + 16.
  CgmBytes& fixed(double v) { return i32(static_cast<int64_t>(v * 65536.0)); }
  CgmBytes& f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return i32(u);
  }
  CgmBytes& f64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    return i32(u >> 32).i32(u & 0xFFFFFFFFu);
  }
  CgmBytes& str(const std::string& s) {
    if (s.size() < 255) {
      u8(static_cast<uint32_t>(s.size()));
    } else {
      u8(255).i16(static_cast<int32_t>(s.size()));
    }
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  CgmBytes& raw(std::initializer_list<uint8_t> bytes) {
    b.insert(b.end(), bytes.begin(), bytes.end());
    return *this;
  }
  CgmBytes& append(const CgmBytes& other) {
    b.insert(b.end(), other.b.begin(), other.b.end());
    return *this;
  }
};

// Coordinates as 16-bit integers, the VDC form of the tests' pictures.
inline CgmBytes Points(std::initializer_list<int> xy) {
  CgmBytes b;
  for (int v : xy) b.i16(v);
  return b;
}

struct CgmBin {
  std::vector<uint8_t> bytes;

  // Writes one element; `partition` > 0 forces the long form with
  // partitions of that many bytes.
  CgmBin& elem(int cls, int id, const CgmBytes& p = {}, int partition = 0) {
    size_t n = p.b.size();
    auto word = [&](uint32_t w) {
      bytes.push_back(static_cast<uint8_t>(w >> 8));
      bytes.push_back(static_cast<uint8_t>(w));
    };
    uint32_t head = (static_cast<uint32_t>(cls) << 12) | (static_cast<uint32_t>(id) << 5);
    if (partition == 0 && n < 31) {
      word(head | static_cast<uint32_t>(n));
      bytes.insert(bytes.end(), p.b.begin(), p.b.end());
      if (n & 1) bytes.push_back(0);
      return *this;
    }
    word(head | 31);
    size_t part = partition > 0 ? static_cast<size_t>(partition) : 32767;
    size_t at = 0;
    do {
      size_t len = std::min(part, n - at);
      bool more = at + len < n;
      word((more ? 0x8000u : 0u) | static_cast<uint32_t>(len));
      bytes.insert(bytes.end(), p.b.begin() + at, p.b.begin() + at + len);
      at += len;
    } while (at < n);
    if (n & 1) bytes.push_back(0);
    return *this;
  }

  CgmBin& begin(const std::string& name = "t") { return elem(0, 1, CgmBytes().str(name)); }
  CgmBin& end() { return elem(0, 2); }
  CgmBin& picture() { return elem(0, 3, CgmBytes().str("p")).elem(0, 4); }
  CgmBin& endPicture() { return elem(0, 5); }
  CgmBin& description(const std::string& text) { return elem(1, 2, CgmBytes().str(text)); }
  CgmBin& version(int v) { return elem(1, 1, CgmBytes().i16(v)); }
};

// A reader record over bytes held in memory, with a log that collects its
// lines. Owns the record.
struct CgmMemoryReader {
  CgmReaderRecord* rec = nullptr;
  std::vector<std::string> lines;
  CgmImportLog log{};

  explicit CgmMemoryReader(const std::vector<uint8_t>& bytes,
                           int16_t encoding = kCgmEncodingBinary) {
    NewCgmReader(encoding, &rec);
    OpenCgmMemoryStream(rec, bytes.data(), bytes.size());
    log.context = &lines;
    log.text = [](void* context, int, const char* line) {
      static_cast<std::vector<std::string>*>(context)->push_back(line);
    };
    rec->log = &log;
  }
  ~CgmMemoryReader() {
    CloseCgmStream(rec);
    DisposeCgmReader(rec);
  }
  CgmMemoryReader(const CgmMemoryReader&) = delete;
  CgmMemoryReader& operator=(const CgmMemoryReader&) = delete;
};
