// dpmkrecord.cpp: the record encoding of the mock-up files (dpmkrecord.h).
#include "viz/viz_adapters/src/lodex/writers/pmk/dpmkrecord.h"

#include <cstring>

namespace {

// Appends the low `bytes` bytes, least significant first: 0x2008 in two bytes becomes 08 20. It
// does not look at `writing`, so callers must test it first.
void Le(uint32_t v, int bytes, pmkWriter* w) {
  for (int i = 0; i < bytes; ++i) w->out->push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

int pmkTagSize(int64_t length) {
  if (length < 256) return 3;
  if (length <= 65535) return 4;
  return 6;
}

int pmkWriteTag(int tag, int64_t length, pmkWriter* w) {
  const int size = pmkTagSize(length);
  if (w->writing) {
    // The modulo clears the top two bits, which then tell the width of the length field. Tag
    // 0x2008 with 300 bytes gives 0x6008 and a two-byte length, written as 08 60 2C 01.
    const uint32_t id = uint32_t(tag) % 0x4000;
    Le(id + (size == 3 ? 0 : size == 4 ? 0x4000 : 0x8000), 2, w);
    Le(uint32_t(length), size - 2, w);
  }
  return size;
}

void pmkWriteU8(uint8_t v, pmkWriter* w) {
  if (w->writing) Le(v, 1, w);
}

void pmkWriteU32(uint32_t v, pmkWriter* w) {
  if (w->writing) Le(v, 4, w);
}

void pmkWriteF32(float v, pmkWriter* w) {
  uint32_t bits;
  // Copies the float's bit pattern unchanged, so the value goes out exactly and in the same byte
  // order as an integer.
  std::memcpy(&bits, &v, 4);
  pmkWriteU32(bits, w);
}

int pmkWriteByteRecord(uint8_t value, int tag, pmkWriter* w) {
  const int head = pmkWriteTag(tag, 1, w);
  pmkWriteU8(value, w);
  return head + 1;
}

int pmkWritePairRecord(uint8_t a, uint8_t b, int tag, pmkWriter* w) {
  const int head = pmkWriteTag(tag, 2, w);
  pmkWriteU8(a, w);
  pmkWriteU8(b, w);
  return head + 2;
}

int pmkWriteFloatRecord(const float* values, int count, int tag, pmkWriter* w) {
  const int head = pmkWriteTag(tag, 4 * count, w);
  for (int i = 0; i < count; ++i) pmkWriteF32(values[i], w);
  return head + 4 * count;
}

int pmkWriteTextRecord(const char* text, int tag, pmkWriter* w) {
  // The terminating zero is part of the payload: "abc" counts 4 bytes and, with its 3-byte header,
  // returns 7.
  const int64_t n = int64_t(std::strlen(text)) + 1;
  const int head = pmkWriteTag(tag, n, w);
  if (w->writing) w->out->append(text, size_t(n));
  return head + int(n);
}

int pmkWriteTypedText(uint8_t kind, const char* text, int tag, pmkWriter* w) {
  // Counts the kind byte and the terminating zero, so "abc" has a payload of 5; the append below
  // then takes n - 1 = 4 bytes, the text with its zero.
  const int64_t n = int64_t(std::strlen(text)) + 2;
  const int head = pmkWriteTag(tag, n, w);
  pmkWriteU8(kind, w);
  if (w->writing) w->out->append(text, size_t(n - 1));
  return head + int(n);
}

int pmkWriteHeader(pmkWriter* w, bool material) {
  return pmkContainer(3, &w->headerSize, w, [&] {
    return pmkWritePairRecord(2, 8, 0x2002, w) + pmkWriteByteRecord(1, material ? 0x2007 : 0x2009, w);
  });
}
