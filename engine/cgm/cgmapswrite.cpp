// cgmapswrite.cpp: application structures into binary CGM elements.
#include "engine/cgm/cgmapswrite.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Turns application structures into the parameter bytes of binary CGM elements and hands them to
// the emitter's procedures. The small helpers append big-endian bytes to a growing vector, and the
// signed and real ones refuse values that do not fit. EncodeSdr builds a record from them, and
// EmitApsBegin sends the structure's opening, its named attributes and the body start, which
// EmitApsEnd must later close. A non-zero status stops the emission at once and goes back to the
// caller.
void Put(std::vector<uint8_t>* b, uint64_t v, int bytes) {
  for (int k = bytes - 1; k >= 0; k--) b->push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// The range test comes before any byte is written, so a refused value leaves the buffer as it was.
// At 16 bits, -32768 to 32767 pass, and -2 becomes FF FE.
bool PutSigned(std::vector<uint8_t>* b, int64_t v, int bits) {
  const int64_t lo = -(int64_t{1} << (bits - 1)), hi = (int64_t{1} << (bits - 1)) - 1;
  if (v < lo || v > hi) return false;
  Put(b, static_cast<uint64_t>(v), bits / 8);
  return true;
}

// A CGM string length: one byte below 255, else 255 and 15-bit partitions
// (the last without the continuation bit).
void PutLengthThen(std::vector<uint8_t>* b, const uint8_t* data, size_t n) {
  // A length of exactly 255 already needs the long form, because the byte 255 is its marker.
  if (n < 255) {
    b->push_back(static_cast<uint8_t>(n));
    b->insert(b->end(), data, data + n);
    return;
  }
  b->push_back(255);
  size_t at = 0;
  do {
    // For 40000 bytes the first partition holds 32767 and is headed FF FF (continuation bit set);
    // the second holds the remaining 7233 and is headed 1C 41.
    const size_t part = std::min<size_t>(n - at, 0x7FFF);
    const bool more = at + part < n;
    Put(b, (more ? 0x8000u : 0u) | part, 2);
    b->insert(b->end(), data + at, data + at + part);
    at += part;
  } while (at < n);
}

// Strings go out as UTF-8 would need a character set announcer; the writer
// declares none, so 8-bit text: Latin-1 characters, others as '?'.
std::vector<uint8_t> Bytes8(std::u16string_view s) {
  std::vector<uint8_t> out;
  for (char16_t c : s) out.push_back(c < 256 ? static_cast<uint8_t>(c) : '?');
  return out;
}

void PutString(std::vector<uint8_t>* b, std::u16string_view s) {
  std::vector<uint8_t> bytes = Bytes8(s);
  PutLengthThen(b, bytes.data(), bytes.size());
}

bool PutReal(std::vector<uint8_t>* b, float v, bool asFloat) {
  if (!std::isfinite(v)) return false;
  if (asFloat) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    Put(b, u, 4);
    return true;
  }
  // Rounds down, also below zero: 1.5 gives 00018000 and -0.25 gives FFFFC000. The range is tested
  // on the double because converting an out-of-range value to int32_t is undefined; 32768.0 is
  // refused, -32768.0 passes.
  const double fixed = std::floor(static_cast<double>(v) * 65536.0);
  if (fixed < std::numeric_limits<int32_t>::min() || fixed > std::numeric_limits<int32_t>::max()) return false;
  Put(b, static_cast<uint32_t>(static_cast<int32_t>(fixed)), 4);
  return true;
}

}  // namespace

int EncodeSdr(const SdrRecord& sdr, const CgmWriterPrecisions& p, std::vector<uint8_t>* out) {
  // The members are collected apart because their total length must precede them; on failure the
  // caller's vector stays untouched.
  std::vector<uint8_t> body;
  for (const SdrMember& m : sdr.members) {
    if (!SdrTypeWritable(m.type)) return kErrCgmParamsExhausted;
    if (!PutSigned(&body, m.type, p.indexBits) || !PutSigned(&body, m.count, p.integerBits))
      return kErrCgmParamsExhausted;
    bool ok = true;
    switch (m.type) {
      case kSdrIF16:
        for (int32_t v : m.ints) ok = ok && PutSigned(&body, v, 16);
        break;
      case kSdrIF32:
        for (int32_t v : m.ints) Put(&body, static_cast<uint32_t>(v), 4);
        break;
      case kSdrIX:
        for (int32_t v : m.ints) ok = ok && PutSigned(&body, v, p.indexBits);
        break;
      case kSdrUI8:
        for (int32_t v : m.ints) Put(&body, static_cast<uint8_t>(v), 1);
        break;
      case kSdrR:
        for (float v : m.reals) ok = ok && PutReal(&body, v, p.realFloat);
        break;
      case kSdrVDC:
        for (float v : m.reals) {
          // Real VDC are IEEE whatever realFloat says. Integer VDC are rounded to nearest (2.5
          // gives 3) after the finite test, since llround has no defined result for NaN or
          // infinity.
          if (p.vdcReal) ok = ok && PutReal(&body, v, true);
          else ok = ok && std::isfinite(v) && PutSigned(&body, std::llround(v), p.vdcIntegerBits);
        }
        break;
      case kSdrSF:
        for (int32_t k = 0; k < m.count; k++) PutString(&body, SdrStringAt(m, k));
        break;
      default:
        return kErrCgmParamsExhausted;
    }
    if (!ok) return kErrCgmParamsExhausted;
  }
  out->clear();
  PutLengthThen(out, body.data(), body.size());
  return kNoErr;
}

int EmitApsBegin(const CgmApsEmitter& emitter, const ApsEntry& entry) {
  if (emitter.beginStructure) return emitter.beginStructure(emitter.context, entry);
  if (!emitter.element) return kErrBadArg;
  std::vector<uint8_t> p;
  PutString(&p, entry.id);
  PutString(&p, entry.type);
  Put(&p, static_cast<uint16_t>(entry.inheritance), 2);
  int status = emitter.element(emitter.context, 0, 21, p);
  for (const ApsAttribute& a : entry.attributes) {
    if (status != kNoErr) return status;
    if (a.name.empty()) continue;
    std::vector<uint8_t> record;
    status = EncodeSdr(a.value, emitter.precisions, &record);
    if (status != kNoErr) return status;
    p.clear();
    PutString(&p, a.name);
    // The record goes in raw, as EncodeSdr has already put its length in front.
    p.insert(p.end(), record.begin(), record.end());
    status = emitter.element(emitter.context, 9, 1, p);
  }
  // The test at the top of the loop does not see the status of the last attribute, so it is tested
  // again here.
  if (status != kNoErr) return status;
  return emitter.element(emitter.context, 0, 22, {});
}

int EmitApsEnd(const CgmApsEmitter& emitter) {
  if (emitter.endStructure) return emitter.endStructure(emitter.context);
  if (!emitter.element) return kErrBadArg;
  return emitter.element(emitter.context, 0, 23, {});
}

void ClearApsEntry(ApsEntry* entry) {
  // The objects are deleted first, because the assignment below overwrites the entry's only handle
  // to them.
  if (entry->objects) DeleteObjectList(&entry->objects, false, false, false);
  *entry = ApsEntry{};
}

SdrRecord* AddWriterApsAttribute(ApsEntry* entry, std::u16string_view name) {
  entry->attributes.push_back(ApsAttribute{std::u16string(name.substr(0, kApsTextMax)), {}});
  // The pointer leads into the attribute vector, and a later append may move its elements; fill
  // this record before adding the next attribute.
  return &entry->attributes.back().value;
}
