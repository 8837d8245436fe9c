// oldbytes.h: a big-endian reader over bytes of an older native file held in
// memory (a record, a table, a chunk's payload).
//
// Everything read here comes from a file: a read past the end of the bytes
// or a real that is not finite (or beyond kNativeRealLimit) marks the
// reader failed, gives 0, and every later read gives 0 too, so a decoder
// reads its fields in a row and asks ok() once at the end.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/native/nativeio.h"

class OldBytes {
 public:
  OldBytes(const uint8_t* data, int32_t size) : p_(data), size_(data ? size : 0) {}
  bool ok() const { return ok_; }
  int32_t pos() const { return pos_; }
  int32_t left() const { return ok_ ? size_ - pos_ : 0; }
  const uint8_t* here() const { return p_ + pos_; }
  void seek(int32_t at) {
    if (at < 0 || at > size_) ok_ = false;
    else pos_ = at;
  }
  void skip(int32_t n) { seek(n < 0 ? -1 : pos_ + n); }
  // The next n bytes in place (null when they are not all there).
  const uint8_t* bytes(int32_t n) {
    if (!take(n)) return nullptr;
    const uint8_t* at = p_ + pos_ - n;
    return at;
  }
  uint8_t u8() { return take(1) ? p_[pos_ - 1] : 0; }
  int8_t i8() { return static_cast<int8_t>(u8()); }
  uint16_t u16() {
    if (!take(2)) return 0;
    return static_cast<uint16_t>((p_[pos_ - 2] << 8) | p_[pos_ - 1]);
  }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  uint32_t u32() {
    if (!take(4)) return 0;
    const uint8_t* b = p_ + pos_ - 4;
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  float f32() {
    const uint32_t u = u32();
    float f;
    std::memcpy(&f, &u, 4);
    if (!std::isfinite(f) || std::fabs(f) > kNativeRealLimit) {
      ok_ = false;
      return 0;
    }
    return ok_ ? f : 0;
  }
  ColorSpec color() {
    ColorSpec c{};
    for (float& v : c.values) v = f32();
    c.reference = i32();
    c.tint = f32();
    return c;
  }

 private:
  bool take(int32_t n) {
    if (!ok_ || n < 0 || size_ - pos_ < n) {
      ok_ = false;
      return false;
    }
    pos_ += n;
    return true;
  }
  const uint8_t* p_;
  int32_t size_;
  int32_t pos_ = 0;
  bool ok_ = true;
};

// A big-endian u32 or u16 at p (the caller checked the bytes are there).
inline uint32_t OLD_BE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint16_t OLD_BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
