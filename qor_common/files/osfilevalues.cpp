// osfilevalues.cpp: typed big-endian (and a few native) readers and writers.
//
// Values are decoded from bytes with shifts, so the code does not depend on
// the machine's byte order. The single-value readers are inline in osfile.h;
// the array readers here decode straight out of the read buffer for as many
// whole values as it holds.
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "qor_common/files/osfile.h"
#include "qor_common/files/osfileprivate.h"

using namespace qor_files;

namespace {

// Reads exactly n bytes (n small), from the buffer when it can.
inline int ReadExact(FileRecord* rec, uint8_t* into, int32_t n) {
  if (const uint8_t* p = TakeBuffered(rec, n)) {
    std::memcpy(into, p, static_cast<size_t>(n));
    return kNoErr;
  }
  return OS_ReadBytes(rec, into, n);
}

inline uint16_t Get16(const uint8_t* b) {
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t Get32(const uint8_t* b) {
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | b[3];
}
inline uint64_t Get64(const uint8_t* b) {
  return (static_cast<uint64_t>(Get32(b)) << 32) | Get32(b + 4);
}
inline void Put16(uint8_t* b, uint16_t v) {
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}
inline void Put32(uint8_t* b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v >> 24);
  b[1] = static_cast<uint8_t>(v >> 16);
  b[2] = static_cast<uint8_t>(v >> 8);
  b[3] = static_cast<uint8_t>(v);
}
inline void Put64(uint8_t* b, uint64_t v) {
  Put32(b, static_cast<uint32_t>(v >> 32));
  Put32(b + 4, static_cast<uint32_t>(v));
}

// One value of type T from Width big-endian bytes.
template <typename T>
T DecodeBE(const uint8_t* b) {
  if constexpr (sizeof(T) == 2) return std::bit_cast<T>(Get16(b));
  else if constexpr (sizeof(T) == 4) return std::bit_cast<T>(Get32(b));
  else return std::bit_cast<T>(Get64(b));
}

template <typename T>
void EncodeBE(uint8_t* b, T v) {
  if constexpr (sizeof(T) == 2) Put16(b, std::bit_cast<uint16_t>(v));
  else if constexpr (sizeof(T) == 4) Put32(b, std::bit_cast<uint32_t>(v));
  else Put64(b, std::bit_cast<uint64_t>(v));
}

template <typename T>
int ReadMany(T* out, FileRecord* rec, int32_t count) {
  if (count <= 0) return kNoErr;
  if (out == nullptr) return kErrBadArg;
  constexpr int32_t w = sizeof(T);
  int32_t i = 0;
  while (i < count) {
    // Decode straight out of the buffer for as many whole values as it holds.
    if (rec != nullptr && rec->buffer != nullptr && rec->reading != 0) {
      int32_t avail = (rec->valid - rec->pos) / w;
      if (avail > count - i) avail = count - i;
      const uint8_t* b = rec->data + rec->pos;
      for (int32_t k = 0; k < avail; ++k) out[i + k] = DecodeBE<T>(b + k * w);
      rec->pos += avail * w;
      i += avail;
      if (i == count) break;
    }
    int status = ReadValueBE(rec, out + i);
    if (status != kNoErr) return status;
    ++i;
  }
  return kNoErr;
}

template <typename T>
int WriteOne(FileRecord* rec, T value) {
  uint8_t b[sizeof(T)];
  EncodeBE(b, value);
  return OS_WriteBytes(rec, b, sizeof(T));
}

template <typename T>
int WriteMany(const T* values, FileRecord* rec, int32_t count) {
  if (count <= 0) return kNoErr;
  if (values == nullptr) return kErrBadArg;
  constexpr int32_t kBatch = 1024;
  uint8_t b[kBatch * sizeof(T)];
  for (int32_t i = 0; i < count; i += kBatch) {
    int32_t n = count - i < kBatch ? count - i : kBatch;
    for (int32_t k = 0; k < n; ++k) EncodeBE(b + k * sizeof(T), values[i + k]);
    int status = OS_WriteBytes(rec, b, n * static_cast<int32_t>(sizeof(T)));
    if (status != kNoErr) return status;
  }
  return kNoErr;
}

template <typename T>
int WriteNative(FileRecord* rec, T value) {
  // Little-endian on disk whatever the machine: the formats that use these
  // (the UTF-16 log, one mesh record) were written by little-endian machines.
  uint8_t b[sizeof(T)];
  auto u = std::bit_cast<std::conditional_t<sizeof(T) == 2, uint16_t, uint32_t>>(value);
  for (size_t k = 0; k < sizeof(T); ++k) b[k] = static_cast<uint8_t>(u >> (8 * k));
  return OS_WriteBytes(rec, b, sizeof(T));
}

// The old 8-byte real layout: the bytes as stored with the first and last
// exchanged give the machine (little-endian) order of the value.
double DecodeOld(const uint8_t* b) {
  uint8_t t[8];
  std::memcpy(t, b, 8);
  std::swap(t[0], t[7]);
  uint64_t u = 0;
  for (int k = 7; k >= 0; --k) u = (u << 8) | t[k];
  return std::bit_cast<double>(u);
}

}  // namespace

int OS_ReadShortsBE(int16_t* out, FileRecord* rec, int32_t count) {
  return ReadMany(out, rec, count);
}
int OS_ReadLongsBE(int32_t* out, FileRecord* rec, int32_t count) {
  return ReadMany(out, rec, count);
}
int OS_ReadFloat32sBE(float* out, FileRecord* rec, int32_t count) {
  return ReadMany(out, rec, count);
}
int OS_ReadLongPairBE(int32_t* out, FileRecord* rec) { return ReadMany(out, rec, 2); }

int OS_ReadCheckedFloat32BE(FileRecord* rec, float* out, float lo, float hi) {
  if (out == nullptr) return kErrBadArg;
  float v = 0;
  int status = ReadValueBE(rec, &v);
  if (status != kNoErr) return status;
  // Written so that a NaN fails every comparison and is refused.
  if (!(std::isfinite(v) && v >= lo && v <= hi)) return kErrBadFile;
  *out = v;
  return kNoErr;
}
int OS_ReadFloat64sBE(double* out, FileRecord* rec, int32_t count) {
  return ReadMany(out, rec, count);
}

int OS_ReadFloat64OldBE(FileRecord* rec, double* out) {
  if (out == nullptr) return kErrBadArg;
  uint8_t b[8];
  int status = ReadExact(rec, b, 8);
  if (status == kNoErr) *out = DecodeOld(b);
  return status;
}

int OS_ReadFloat64sOldBE(double* out, FileRecord* rec, int32_t count) {
  if (count <= 0) return kNoErr;
  if (out == nullptr) return kErrBadArg;
  for (int32_t i = 0; i < count; ++i) {
    int status = OS_ReadFloat64OldBE(rec, out + i);
    if (status != kNoErr) return status;
  }
  return kNoErr;
}

int OS_WriteByte(FileRecord* rec, uint8_t value) { return OS_WriteBytes(rec, &value, 1); }
int OS_WriteShortBE(int16_t value, FileRecord* rec) { return WriteOne(rec, value); }
int OS_WriteShortsBE(const int16_t* values, FileRecord* rec, int32_t count) {
  return WriteMany(values, rec, count);
}
int OS_WriteShort(int16_t value, FileRecord* rec) { return WriteNative(rec, value); }
int OS_WriteShorts(const int16_t* values, FileRecord* rec, int32_t count) {
  if (count <= 0) return kNoErr;
  if (values == nullptr) return kErrBadArg;
  for (int32_t i = 0; i < count; ++i) {
    int status = WriteNative(rec, values[i]);
    if (status != kNoErr) return status;
  }
  return kNoErr;
}
int OS_WriteLongBE(FileRecord* rec, int32_t value) { return WriteOne(rec, value); }
int OS_WriteLongsBE(const int32_t* values, FileRecord* rec, int32_t count) {
  return WriteMany(values, rec, count);
}
int OS_WriteLong(FileRecord* rec, int32_t value) { return WriteNative(rec, value); }
int OS_WriteFloat32BE(FileRecord* rec, float value) { return WriteOne(rec, value); }
int OS_WriteFloat32sBE(const float* values, FileRecord* rec, int32_t count) {
  return WriteMany(values, rec, count);
}
int OS_WriteLongPairBE(const int32_t* values, FileRecord* rec) {
  if (values == nullptr) return kErrBadArg;
  // A failure of the first word must not hide behind a good second one.
  int first = OS_WriteLongBE(rec, values[0]);
  int second = OS_WriteLongBE(rec, values[1]);
  return first != kNoErr ? first : second;
}
int OS_WriteFloat64BE(FileRecord* rec, double value) { return WriteOne(rec, value); }
int OS_WriteFloat64sBE(const double* values, FileRecord* rec, int32_t count) {
  return WriteMany(values, rec, count);
}
