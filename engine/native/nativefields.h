// nativefields.h: the fields of native records, read or written through one
// record shape.
//
// A record's fields lie in a fixed order on file, the same for reading and
// writing. So each record is written once, as a template over a field
// stream (`template <class IO, class Record> void Shape(IO& io, Record& r)`
// calling io.i32(r.key), io.real(r.width), ...), and NatIn or NatOut runs it:
// NatIn stores what it reads into the record's fields, NatOut writes them.
// Both keep the first failing status and do nothing after it, so a shape
// needs no checks between its fields; the caller asks status() at the end.
//
// NatIn is a reader of outside bytes: reals are refused when not finite or
// beyond kNativeRealLimit (nativeio.h), counts are checked against the
// bytes left (count()), names keep capacity - 1 characters.
//
// Stored widths that differ from the held ones have their own calls: a u8
// that is the low byte of a 16-bit field (low8), an i16 held in an i32
// (i16of32), a real held as a double (realOf64).
#pragma once

#include <cstdint>

#include "engine/document/records/colorspec.h"
#include "engine/native/nativeio.h"
#include "qor_common/files/osfile.h"
#include "qor_common/gdi/text/textengine.h"

class NatIn {
 public:
  static constexpr bool kReading = true;
  NatIn(FileRecord* file, bool wide) : file_(file), wide_(wide) {}
  int status() const { return st_; }
  bool ok() const { return st_ == kNoErr; }
  void fail(int status) {
    if (st_ == kNoErr) st_ = status;
  }

  void u8(uint8_t& v) { Do(OS_ReadBytes(file_, &v, 1)); }
  void low8(uint16_t& v) {
    uint8_t b = 0;
    u8(b);
    if (ok()) v = b;
  }
  void i16(int16_t& v) { Do(OS_ReadShortBE(file_, &v)); }
  void u16(uint16_t& v) {
    int16_t s = 0;
    i16(s);
    if (ok()) v = static_cast<uint16_t>(s);
  }
  void i16of32(int32_t& v) {
    int16_t s = 0;
    i16(s);
    if (ok()) v = s;
  }
  void i32(int32_t& v) { Do(OS_ReadLongBE(file_, &v)); }
  void i32s(int32_t* v, int32_t n) { Do(OS_ReadLongsBE(v, file_, n)); }
  void real(float& v) { Do(NAT_ReadReal(file_, &v)); }
  void reals(float* v, int32_t n) { Do(NAT_ReadReals(file_, v, n)); }
  void realOf64(double& v) {
    float f = 0;
    real(f);
    if (ok()) v = f;
  }
  void f64(double& v) {
    double d = 0;
    Do(OS_ReadFloat64BE(file_, &d));
    if (ok() && !(d == d && d < 1e300 && d > -1e300)) fail(kErrBadFile);
    if (ok()) v = d;
  }
  void color(ColorSpec& c) { Do(ReadColorSpec(file_, &c)); }
  // A short string into a field of `capacity` characters.
  void name(char16_t* field, int32_t capacity) { Do(ReadNativeShortString(wide_, file_, field, capacity)); }
  // Tab stops: an i32 count and the stops; a new Handle (null for none).
  void tabs(Handle& h) { Do(TE_ReadTabStops(file_, &h)); }
  // An i32 count of records of at least minBytes each, checked against
  // the bytes left.
  void count(int32_t& v, int64_t minBytes) {
    i32(v);
    if (ok()) Do(NAT_CheckCount(file_, v, minBytes));
  }
  FileRecord* file() const { return file_; }
  bool wide() const { return wide_; }

 private:
  void Do(int status) { fail(status); }
  FileRecord* file_;
  bool wide_;
  int st_ = kNoErr;
};

class NatOut {
 public:
  static constexpr bool kReading = false;
  NatOut(FileRecord* file, bool wide) : file_(file), wide_(wide) {}
  int status() const { return st_; }
  bool ok() const { return st_ == kNoErr; }
  void fail(int status) {
    if (st_ == kNoErr) st_ = status;
  }

  void u8(uint8_t v) { Do([&] { return OS_WriteBytes(file_, &v, 1); }); }
  void low8(uint16_t v) { u8(static_cast<uint8_t>(v)); }
  void i16(int16_t v) { Do([&] { return OS_WriteShortBE(v, file_); }); }
  void u16(uint16_t v) { i16(static_cast<int16_t>(v)); }
  void i16of32(int32_t v) { i16(static_cast<int16_t>(v)); }
  void i32(int32_t v) { Do([&] { return OS_WriteLongBE(file_, v); }); }
  void i32s(const int32_t* v, int32_t n) { Do([&] { return OS_WriteLongsBE(v, file_, n); }); }
  void real(float v) { Do([&] { return OS_WriteFloat32BE(file_, v); }); }
  void reals(const float* v, int32_t n) { Do([&] { return OS_WriteFloat32sBE(v, file_, n); }); }
  void realOf64(double v) { real(static_cast<float>(v)); }
  void f64(double v) { Do([&] { return OS_WriteFloat64BE(file_, v); }); }
  void color(const ColorSpec& c) { Do([&] { return WriteColorSpec(file_, &c); }); }
  // The capacity only bounds the text: a field is stored up to its terminator.
  void name(const char16_t* field, int32_t capacity) {
    Do([&] {
      char16_t text[256] = {};
      for (int32_t i = 0; i < capacity - 1 && i < 255 && field[i]; ++i) text[i] = field[i];
      return WriteNativeShortString(file_, text, wide_);
    });
  }
  void tabs(Handle h) { Do([&] { return TE_WriteTabStops(h == TE_MixedHandle() ? nullptr : h, file_); }); }
  void count(int32_t v, int64_t) { i32(v); }
  FileRecord* file() const { return file_; }
  bool wide() const { return wide_; }

 private:
  template <class F>
  void Do(F write) {
    if (st_ == kNoErr) st_ = write();
  }
  FileRecord* file_;
  bool wide_;
  int st_ = kNoErr;
};
