// filesettings.cpp: the settings values of referenced files (filesettings.h).
#include "engine/native/filesettings.h"

#include <cstring>
#include <vector>

#include "engine/native/nativeio.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Field readers and writers over one file, stopping at the first failure.
struct In {
  FileRecord* f;
  bool wide;
  int st = kNoErr;
  void u8(uint8_t* v) {
    if (st == kNoErr) st = OS_ReadBytes(f, v, 1);
  }
  void i16(int16_t* v) {
    if (st == kNoErr) st = OS_ReadShortBE(f, v);
  }
  void i32(int32_t* v) {
    if (st == kNoErr) st = OS_ReadLongBE(f, v);
  }
  void f32(float* v) {
    if (st == kNoErr) st = NAT_ReadReal(f, v);
  }
  void f64(double* v) {
    double d = 0;
    if (st == kNoErr) st = OS_ReadFloat64BE(f, &d);
    if (st == kNoErr && !(d == d && d < 1e300 && d > -1e300)) st = kErrBadFile;
    if (st == kNoErr) *v = d;
  }
  void text(char16_t* v, int32_t capacity) {
    if (st == kNoErr) st = ReadNativeShortString(wide, f, v, capacity);
  }
  void count(int32_t* v, int64_t minBytes) {
    i32(v);
    if (st == kNoErr) st = NAT_CheckCount(f, *v, minBytes);
  }
};

struct Out {
  FileRecord* f;
  bool wide;
  int st = kNoErr;
  void u8(uint8_t v) {
    if (st == kNoErr) st = OS_WriteBytes(f, &v, 1);
  }
  void i16(int16_t v) {
    if (st == kNoErr) st = OS_WriteShortBE(v, f);
  }
  void i32(int32_t v) {
    if (st == kNoErr) st = OS_WriteLongBE(f, v);
  }
  void f32(float v) {
    if (st == kNoErr) st = OS_WriteFloat32BE(f, v);
  }
  void f64(double v) {
    if (st == kNoErr) st = OS_WriteFloat64BE(f, v);
  }
  void text(const char16_t* v) {
    if (st == kNoErr) st = WriteNativeShortString(f, v, wide);
  }
};

template <class T>
void Put(std::vector<uint8_t>* block, const T& v) {
  const size_t at = block->size();
  block->resize(at + sizeof(T));
  std::memcpy(block->data() + at, &v, sizeof(T));
}
// Takes a T from the block at *at; false when the block is too short.
template <class T>
bool Take(const uint8_t* block, size_t size, size_t* at, T* out) {
  if (size < *at || size - *at < sizeof(T)) return false;
  std::memcpy(out, block + *at, sizeof(T));
  *at += sizeof(T);
  return true;
}

bool IsNativeCode(int16_t code) {
  return (code >= -773 && code <= -771) || code == -77 || (code >= -73 && code <= -71) || code == -66 ||
         code == -55 || (code >= -7 && code <= -2);
}

int Store(Ptr* out, const void* data, size_t size) {
  Ptr p = nullptr;
  if (OSM_NewPtr(static_cast<int32_t>(size), &p) != kNoErr) return kErrMemory;
  std::memcpy(p, data, size);
  *out = p;
  return kNoErr;
}

int ReadCode5(Ptr* out, In& in) {
  FileSettings5 v{};
  in.i16(&v.a), in.i16(&v.b), in.i16(&v.c), in.i16(&v.d), in.i16(&v.e);
  in.i32(&v.f), in.f32(&v.k), in.i32(&v.l), in.i32(&v.m), in.i32(&v.g);
  in.u8(&v.h), in.u8(&v.i), in.i32(&v.j);
  in.count(&v.entryCount, 21);
  if (in.st != kNoErr) return in.st;
  std::vector<uint8_t> block;
  Put(&block, v);
  for (int32_t n = 0; n < v.entryCount && in.st == kNoErr; ++n) {
    FileSettings5Entry e{};
    in.text(e.a, 32);
    in.i32(&e.b), in.i32(&e.c);
    in.i32(&e.subEntryCount), in.i32(&e.e);
    in.count(&e.valueCount, 4);
    if (in.st == kNoErr && e.subEntryCount < 0) in.st = kErrBadFile;
    if (in.st != kNoErr) break;
    Put(&block, e);
    for (int32_t k = 0; k < e.valueCount && in.st == kNoErr; ++k) {
      int32_t value = 0;
      in.i32(&value);
      Put(&block, value);
    }
    if (in.st == kNoErr) in.st = NAT_CheckCount(in.f, e.subEntryCount, 37);
    for (int32_t k = 0; k < e.subEntryCount && in.st == kNoErr; ++k) {
      FileSettings5Sub s{};
      in.text(s.a, 32);
      in.f64(&s.d), in.f32(&s.b), in.f32(&s.c);
      in.i32(&s.e), in.i32(&s.f), in.i32(&s.g), in.i32(&s.h), in.i32(&s.i);
      Put(&block, s);
    }
  }
  if (in.st != kNoErr) return in.st;
  return Store(out, block.data(), block.size());
}

int WriteCode5(Out& o, const uint8_t* block, size_t size) {
  size_t at = 0;
  FileSettings5 v{};
  if (!Take(block, size, &at, &v)) return kErrBadHandle;
  o.i16(v.a), o.i16(v.b), o.i16(v.c), o.i16(v.d), o.i16(v.e);
  o.i32(v.f), o.f32(v.k), o.i32(v.l), o.i32(v.m), o.i32(v.g);
  o.u8(v.h), o.u8(v.i), o.i32(v.j);
  o.i32(v.entryCount);
  for (int32_t n = 0; n < v.entryCount && o.st == kNoErr; ++n) {
    FileSettings5Entry e{};
    if (!Take(block, size, &at, &e)) return kErrBadHandle;
    o.text(e.a);
    o.i32(e.b), o.i32(e.c), o.i32(e.subEntryCount), o.i32(e.e), o.i32(e.valueCount);
    for (int32_t k = 0; k < e.valueCount && o.st == kNoErr; ++k) {
      int32_t value = 0;
      if (!Take(block, size, &at, &value)) return kErrBadHandle;
      o.i32(value);
    }
    for (int32_t k = 0; k < e.subEntryCount && o.st == kNoErr; ++k) {
      FileSettings5Sub s{};
      if (!Take(block, size, &at, &s)) return kErrBadHandle;
      o.text(s.a);
      o.f64(s.d), o.f32(s.b), o.f32(s.c);
      o.i32(s.e), o.i32(s.f), o.i32(s.g), o.i32(s.h), o.i32(s.i);
    }
  }
  return o.st;
}

}  // namespace

int32_t FileSettingsSize(int16_t code) {
  switch (code) {
    case 2: return sizeof(FileSettings2);
    case 5: return sizeof(FileSettings5);
    case 6: case 7: return sizeof(FileSettings6);
    case 20: return sizeof(FileSettings20);
    case 21: return sizeof(FileSettings21);
    case 23: case 24: case 25: case 26: case 27: return sizeof(FileSettings23);
    case 28: return sizeof(FileSettings28);
    case 31: return sizeof(FileSettings31);
    default: return IsNativeCode(code) ? static_cast<int32_t>(sizeof(FileSettingsNative)) : 0;
  }
}

int ReadFileSettingsValue(Ptr* out, FileRecord* file, int16_t code, uint32_t version, bool wide) {
  *out = nullptr;
  In in{file, wide};
  switch (code) {
    case 2: {
      FileSettings2 v{};
      in.u8(&v.a), in.u8(&v.b), in.f32(&v.c), in.u8(&v.d), in.u8(&v.e), in.u8(&v.f), in.u8(&v.g);
      in.i32(&v.h), in.i32(&v.i), in.i16(&v.j), in.f32(&v.k), in.i16(&v.l), in.i16(&v.m);
      return in.st != kNoErr ? in.st : Store(out, &v, sizeof(v));
    }
    case 5:
      return ReadCode5(out, in);
    case 6:
    case 7: {
      FileSettings6 v{};
      if (version > 1792) {
        in.i16(&v.a), in.f32(&v.b), in.i16(&v.c);
        if (version > 1793) in.u8(&v.d);
        in.u8(&v.e), in.u8(&v.f), in.i16(&v.g), in.i16(&v.h);
        if (version > 1793) {
          int16_t l = 0;
          in.u8(&v.i), in.u8(&v.j), in.u8(&v.k), in.i16(&l);
          v.l = static_cast<uint8_t>(l);
        }
      }
      in.i32(&v.m);
      if (version > 1792) in.i32(&v.n);
      return in.st != kNoErr ? in.st : Store(out, &v, sizeof(v));
    }
    case 20: {
      FileSettings20 v{};
      in.f32(&v.e), in.u8(&v.b), in.i32(&v.c), in.i32(&v.d), in.i32(&v.f), in.u8(&v.a), in.i32(&v.g);
      in.text(v.h, 64);
      return in.st != kNoErr ? in.st : Store(out, &v, sizeof(v));
    }
    case 21: {
      FileSettings21 v{};
      in.f32(&v.f), in.u8(&v.b), in.i32(&v.c), in.i32(&v.e), in.i32(&v.g), in.i32(&v.d);
      in.text(v.h, 256);
      in.u8(&v.a);
      return in.st != kNoErr ? in.st : Store(out, &v, sizeof(v));
    }
    case 23: case 24: case 25: case 26: case 27: {
      FileSettings23 v{};
      in.i16(&v.a), in.u8(&v.b), in.u8(&v.c), in.i32(&v.d), in.f32(&v.e), in.i32(&v.f);
      return in.st != kNoErr ? in.st : Store(out, &v, sizeof(v));
    }
    case 28: {
      FileSettings28 v{};
      in.f32(&v.d), in.u8(&v.b), in.i32(&v.c), in.i32(&v.e), in.u8(&v.a);
      if (version >= 2565) in.u8(&v.f);
      return in.st != kNoErr ? in.st : Store(out, &v, sizeof(v));
    }
    case 31: {
      FileSettings31 v{};
      in.f32(&v.e), in.u8(&v.b), in.i32(&v.c), in.u8(&v.a), in.i32(&v.d);
      in.text(v.f, 64);
      return in.st != kNoErr ? in.st : Store(out, &v, sizeof(v));
    }
    default:
      if (!IsNativeCode(code)) return kNoErr;
      FileSettingsNative v{};
      in.u8(&v.a);
      return in.st != kNoErr ? in.st : Store(out, &v, sizeof(v));
  }
}

int WriteFileSettingsValue(int16_t code, FileRecord* file, Ptr value, bool wide) {
  const int32_t size = FileSettingsSize(code);
  if (size == 0) return kNoErr;
  // A file brought in without settings still stores its code's record (as
  // zeros), since the reader takes one for the code.
  std::vector<uint8_t> zeros;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(value);
  int32_t have = value ? OSM_GetPtrSize(value) : 0;
  if (!value) {
    zeros.assign(static_cast<size_t>(size), 0);
    bytes = zeros.data();
    have = size;
  }
  if (have < size) return kErrBadHandle;
  Out o{file, wide};
  switch (code) {
    case 2: {
      FileSettings2 v;
      std::memcpy(&v, bytes, sizeof(v));
      o.u8(v.a), o.u8(v.b), o.f32(v.c), o.u8(v.d), o.u8(v.e), o.u8(v.f), o.u8(v.g);
      o.i32(v.h), o.i32(v.i), o.i16(v.j), o.f32(v.k), o.i16(v.l), o.i16(v.m);
      return o.st;
    }
    case 5:
      return WriteCode5(o, bytes, static_cast<size_t>(have));
    case 6:
    case 7: {
      FileSettings6 v;
      std::memcpy(&v, bytes, sizeof(v));
      o.i16(v.a), o.f32(v.b), o.i16(v.c), o.u8(v.d), o.u8(v.e), o.u8(v.f), o.i16(v.g), o.i16(v.h), o.u8(v.i);
      o.u8(v.j), o.u8(v.k);
      o.i16(static_cast<int16_t>(static_cast<int8_t>(v.l)));
      o.i32(v.m), o.i32(v.n);
      return o.st;
    }
    case 20: {
      FileSettings20 v;
      std::memcpy(&v, bytes, sizeof(v));
      v.h[63] = 0;
      o.f32(v.e), o.u8(v.b), o.i32(v.c), o.i32(v.d), o.i32(v.f), o.u8(v.a), o.i32(v.g), o.text(v.h);
      return o.st;
    }
    case 21: {
      FileSettings21 v;
      std::memcpy(&v, bytes, sizeof(v));
      v.h[255] = 0;
      o.f32(v.f), o.u8(v.b), o.i32(v.c), o.i32(v.e), o.i32(v.g), o.i32(v.d), o.text(v.h), o.u8(v.a);
      return o.st;
    }
    case 23: case 24: case 25: case 26: case 27: {
      FileSettings23 v;
      std::memcpy(&v, bytes, sizeof(v));
      o.i16(v.a), o.u8(v.b), o.u8(v.c), o.i32(v.d), o.f32(v.e), o.i32(v.f);
      return o.st;
    }
    case 28: {
      FileSettings28 v;
      std::memcpy(&v, bytes, sizeof(v));
      o.f32(v.d), o.u8(v.b), o.i32(v.c), o.i32(v.e), o.u8(v.a), o.u8(v.f);
      return o.st;
    }
    case 31: {
      FileSettings31 v;
      std::memcpy(&v, bytes, sizeof(v));
      v.f[63] = 0;
      o.f32(v.e), o.u8(v.b), o.i32(v.c), o.u8(v.a), o.i32(v.d), o.text(v.f);
      return o.st;
    }
    default:
      o.u8(bytes[0]);
      return o.st;
  }
}
