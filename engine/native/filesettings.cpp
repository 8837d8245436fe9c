// filesettings.cpp: the settings values of referenced files (filesettings.h).
#include "engine/native/filesettings.h"

#include <cstring>
#include <vector>

#include "engine/native/fileformat.h"
#include "engine/native/nativefields.h"
#include "engine/native/nativeio.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// One shape per code: the fields in file order (filesettings.h's table).
template <class IO, class V>
void Shape2(IO& io, V& v) {
  // The same body runs with a NatIn, which fills v, and with a NatOut, which stores it. The order
  // of the calls is therefore the file layout for both directions, and moving one call breaks the
  // reading of existing files.
  io.u8(v.a), io.u8(v.b), io.real(v.c), io.u8(v.d), io.u8(v.e), io.u8(v.f), io.u8(v.g);
  io.i32(v.h), io.i32(v.i), io.i16(v.j), io.real(v.k), io.i16(v.l), io.i16(v.m);
}
template <class IO, class V>
void Shape5Head(IO& io, V& v) {
  io.i16(v.a), io.i16(v.b), io.i16(v.c), io.i16(v.d), io.i16(v.e);
  io.i32(v.f), io.real(v.k), io.i32(v.l), io.i32(v.m), io.i32(v.g);
  io.u8(v.h), io.u8(v.i), io.i32(v.j);
  // The second argument is the fewest bytes one entry takes on file: five 32-bit numbers make 20
  // and a name at least one more, so 21. A count the rest of the file cannot hold is refused
  // before the entries are read.
  io.count(v.entryCount, 21);
}
template <class IO, class V>
void Shape5Entry(IO& io, V& e) {
  io.name(e.a, 32);
  io.i32(e.b), io.i32(e.c), io.i32(e.subEntryCount), io.i32(e.e);
  io.count(e.valueCount, 4);
}
template <class IO, class V>
void Shape5Sub(IO& io, V& s) {
  io.name(s.a, 32);
  io.f64(s.d), io.real(s.b), io.real(s.c);
  io.i32(s.e), io.i32(s.f), io.i32(s.g), io.i32(s.h), io.i32(s.i);
}
// Codes 6 and 7: up to 1792 only m; d and i, j, k, l from 1794 on; j before
// k as the writer puts them; l stored as an i16.
template <class IO, class V>
void Shape6(IO& io, V& v, uint32_t version) {
  // For example, version 1793 reads a, b, c, e, f, g, h, m and n, and leaves d, i, j, k and l at
  // zero.
  if (version > 1792) {
    io.i16(v.a), io.real(v.b), io.i16(v.c);
    if (version > 1793) io.u8(v.d);
    io.u8(v.e), io.u8(v.f), io.i16(v.g), io.i16(v.h);
    if (version > 1793) {
      io.u8(v.i), io.u8(v.j), io.u8(v.k);
      // In memory l is a byte but on file it takes 16 bits, so reading goes through a local of the
      // file's width and keeps the low byte.
      if constexpr (IO::kReading) {
        int16_t l = 0;
        io.i16(l);
        v.l = static_cast<uint8_t>(l);
      } else {
        // The byte is widened with its sign: 0xFF goes out as -1 (0xFFFF), and reading that back
        // gives 0xFF again.
        io.i16(static_cast<int16_t>(static_cast<int8_t>(v.l)));
      }
    }
  }
  io.i32(v.m);
  if (version > 1792) io.i32(v.n);
}
template <class IO, class V>
void Shape20(IO& io, V& v) {
  io.real(v.e), io.u8(v.b), io.i32(v.c), io.i32(v.d), io.i32(v.f), io.u8(v.a), io.i32(v.g), io.name(v.h, 64);
}
template <class IO, class V>
void Shape21(IO& io, V& v) {
  io.real(v.f), io.u8(v.b), io.i32(v.c), io.i32(v.e), io.i32(v.g), io.i32(v.d), io.name(v.h, 256), io.u8(v.a);
}
template <class IO, class V>
void Shape23(IO& io, V& v) {
  io.i16(v.a), io.u8(v.b), io.u8(v.c), io.i32(v.d), io.real(v.e), io.i32(v.f);
}
// Code 28: f from 2565 on (older files take 0).
template <class IO, class V>
void Shape28(IO& io, V& v, uint32_t version) {
  io.real(v.d), io.u8(v.b), io.i32(v.c), io.i32(v.e), io.u8(v.a);
  if (version >= 2565) io.u8(v.f);
}
template <class IO, class V>
void Shape31(IO& io, V& v) {
  io.real(v.e), io.u8(v.b), io.i32(v.c), io.u8(v.a), io.i32(v.d), io.name(v.f, 64);
}

template <class T>
void Put(std::vector<uint8_t>* block, const T& v) {
  // Records are packed end to end without alignment, so they must be copied in and out with
  // memcpy, never reached through a cast pointer.
  const size_t at = block->size();
  block->resize(at + sizeof(T));
  std::memcpy(block->data() + at, &v, sizeof(T));
}
// Takes a T from the block at *at; false when the block is too short.
template <class T>
bool Take(const uint8_t* block, size_t size, size_t* at, T* out) {
  // The first test keeps the unsigned subtraction in the second from wrapping. On failure neither
  // *at nor *out changes.
  if (size < *at || size - *at < sizeof(T)) return false;
  std::memcpy(out, block + *at, sizeof(T));
  *at += sizeof(T);
  return true;
}

bool IsNativeCode(int16_t code) {
  // These codes share one record, a single byte on file. For example, -4 belongs to the set while
  // -1 and -8 do not.
  return (code >= -773 && code <= -771) || code == -77 || (code >= -73 && code <= -71) || code == -66 ||
         code == -55 || (code >= -7 && code <= -2);
}

int Store(Ptr* out, const void* data, size_t size) {
  Ptr p = nullptr;
  // *out is set only once the copy is complete, so a failed allocation leaves it as the caller had
  // it. On success the caller owns the new block.
  if (OSM_NewPtr(static_cast<int32_t>(size), &p) != kNoErr) return kErrMemory;
  std::memcpy(p, data, size);
  *out = p;
  return kNoErr;
}

// Reads a fixed record of type V through its shape into a new Ptr.
template <class V, class Shape>
int ReadFixed(Ptr* out, NatIn& in, Shape shape) {
  // Zero filling gives fields their value when the file's version does not store them, such as f
  // of code 28 before 2565.
  V v{};
  shape(in, v);
  return in.ok() ? Store(out, &v, sizeof(v)) : in.status();
}
// Writes the fixed record of type V held at the start of bytes.
template <class V, class Shape>
int WriteFixed(NatOut& out, const uint8_t* bytes, Shape shape) {
  V v;
  // The caller must have checked that bytes holds at least sizeof(V). The local copy also gives
  // the shape a properly aligned record.
  std::memcpy(&v, bytes, sizeof(v));
  shape(out, v);
  return out.status();
}

int ReadCode5(Ptr* out, NatIn& in) {
  FileSettings5 v{};
  Shape5Head(in, v);
  if (!in.ok()) return in.status();
  // The full size is known only after the last nested count has been read, so the value grows here
  // and becomes one Ptr at the end.
  std::vector<uint8_t> block;
  Put(&block, v);
  for (int32_t n = 0; n < v.entryCount && in.ok(); ++n) {
    FileSettings5Entry e{};
    Shape5Entry(in, e);
    // This count is read as a plain i32 ahead of the values, without the check that count() makes.
    if (in.ok() && e.subEntryCount < 0) in.fail(kErrBadFile);
    if (!in.ok()) break;
    Put(&block, e);
    for (int32_t k = 0; k < e.valueCount && in.ok(); ++k) {
      int32_t value = 0;
      in.i32(value);
      Put(&block, value);
    }
    // The check waits until the values are consumed, so it measures the sub-entries against the
    // bytes really left for them. A good count passes 0 to fail, which must leave the reader ok.
    if (in.ok()) in.fail(NAT_CheckCount(in.file(), e.subEntryCount, 37));
    for (int32_t k = 0; k < e.subEntryCount && in.ok(); ++k) {
      FileSettings5Sub s{};
      Shape5Sub(in, s);
      Put(&block, s);
    }
  }
  // A value or sub-entry whose read failed may already have been appended; returning here drops
  // the whole block.
  if (!in.ok()) return in.status();
  return Store(out, block.data(), block.size());
}

int WriteCode5(NatOut& o, const uint8_t* block, size_t size) {
  size_t at = 0;
  FileSettings5 v{};
  // The counts come from the block itself, so each step goes through Take: a count larger than the
  // block holds ends in kErrBadHandle instead of a read past its end.
  if (!Take(block, size, &at, &v)) return kErrBadHandle;
  Shape5Head(o, v);
  for (int32_t n = 0; n < v.entryCount && o.ok(); ++n) {
    FileSettings5Entry e{};
    if (!Take(block, size, &at, &e)) return kErrBadHandle;
    Shape5Entry(o, e);
    for (int32_t k = 0; k < e.valueCount && o.ok(); ++k) {
      int32_t value = 0;
      if (!Take(block, size, &at, &value)) return kErrBadHandle;
      o.i32(value);
    }
    for (int32_t k = 0; k < e.subEntryCount && o.ok(); ++k) {
      FileSettings5Sub s{};
      if (!Take(block, size, &at, &s)) return kErrBadHandle;
      Shape5Sub(o, s);
    }
  }
  return o.status();
}

}  // namespace

int32_t FileSettingsSize(int16_t code) {
  switch (code) {
    case 2: return sizeof(FileSettings2);
    // This is only the fixed head; a real value is longer by its entries, values and sub-entries.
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
  NatIn in(file, wide);
  switch (code) {
    case 2: return ReadFixed<FileSettings2>(out, in, [](auto& io, auto& v) { Shape2(io, v); });
    case 5: return ReadCode5(out, in);
    case 6: case 7:
      return ReadFixed<FileSettings6>(out, in, [&](auto& io, auto& v) { Shape6(io, v, version); });
    case 20: return ReadFixed<FileSettings20>(out, in, [](auto& io, auto& v) { Shape20(io, v); });
    case 21: return ReadFixed<FileSettings21>(out, in, [](auto& io, auto& v) { Shape21(io, v); });
    case 23: case 24: case 25: case 26: case 27:
      return ReadFixed<FileSettings23>(out, in, [](auto& io, auto& v) { Shape23(io, v); });
    case 28: return ReadFixed<FileSettings28>(out, in, [&](auto& io, auto& v) { Shape28(io, v, version); });
    case 31: return ReadFixed<FileSettings31>(out, in, [](auto& io, auto& v) { Shape31(io, v); });
    default:
      // No bytes are consumed here and *out stays null, which matches the writer storing nothing
      // for such a code.
      if (!IsNativeCode(code)) return kNoErr;
      return ReadFixed<FileSettingsNative>(out, in, [](auto& io, auto& v) { io.u8(v.a); });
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
  // WriteFixed relies on this check. A longer block is accepted, as code 5 needs.
  if (have < size) return kErrBadHandle;
  NatOut o(file, wide);
  switch (code) {
    case 2: return WriteFixed<FileSettings2>(o, bytes, [](auto& io, auto& v) { Shape2(io, v); });
    case 5: return WriteCode5(o, bytes, static_cast<size_t>(have));
    case 6: case 7:
      // Writing uses the newest layout whatever version the value was read from, so fields an
      // older file lacked go out as zeros.
      return WriteFixed<FileSettings6>(o, bytes, [](auto& io, auto& v) { Shape6(io, v, kHighestNativeVersion); });
    case 20: return WriteFixed<FileSettings20>(o, bytes, [](auto& io, auto& v) { Shape20(io, v); });
    case 21: return WriteFixed<FileSettings21>(o, bytes, [](auto& io, auto& v) { Shape21(io, v); });
    case 23: case 24: case 25: case 26: case 27:
      return WriteFixed<FileSettings23>(o, bytes, [](auto& io, auto& v) { Shape23(io, v); });
    case 28:
      return WriteFixed<FileSettings28>(o, bytes, [](auto& io, auto& v) { Shape28(io, v, kHighestNativeVersion); });
    case 31: return WriteFixed<FileSettings31>(o, bytes, [](auto& io, auto& v) { Shape31(io, v); });
    default:
      // Only the native codes get here, because a code without a record has already returned on
      // size 0.
      o.u8(bytes[0]);
      return o.status();
  }
}
