// lzwdecode.cpp: LZW decoding. The table keeps no strings of its own: an
// entry is where its string starts in the output already written and how
// long it is (a new entry is always the previous string plus one byte, and
// that lies in the output right where the previous string was written).
// The single bytes are entries too, pointing into a constant array, so that
// a literal and a longer string take the same path.
#include <cstring>
#include <memory>
#include <new>

#include "qor_common/gdi/codecs/lzw.h"

namespace {

constexpr int kTableSize = 4096;
constexpr int kFirstFree = 258;

struct Entry {
  const uint8_t* start;  // the string: in dest (entries 258 and up) or in kLiterals
  uint32_t length;
};

// The 256 one-byte strings, with room for a word read past the last one.
struct Literals {
  uint8_t bytes[256 + 8] = {};
  constexpr Literals() {
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  }
};
constexpr Literals kLiterals;

// Copies a string that lies wholly before the place it goes to. With room
// for whole 8-byte words it copies words: bytes loaded past the string's end
// may be ones not yet written, but they land past the copy's end and are
// overwritten by what follows.
inline void CopyString(uint8_t* to, const uint8_t* from, int64_t n, int64_t room) {
  if (((n + 7) & ~int64_t{7}) <= room) {
    for (int64_t i = 0; i < n; i += 8) {
      uint64_t word;
      std::memcpy(&word, from + i, 8);
      std::memcpy(to + i, &word, 8);
    }
    return;
  }
  for (int64_t i = 0; i < n; ++i) to[i] = from[i];
}

}  // namespace

bool LZW_Decode(const uint8_t* source, int64_t sourceBytes, int earlyChange, uint8_t* dest,
                int64_t wanted, int64_t* produced) {
  if (produced) *produced = 0;
  if (!source || !dest || wanted <= 0 || wanted > 0xFFFFFFFFll) return false;
  CodecBitReader in(source, sourceBytes);
  const int64_t totalBits = in.TotalBits();
  const int k = earlyChange ? 2 : 1;
  Entry table[kTableSize];
  for (int i = 0; i < 256; ++i) table[i] = Entry{kLiterals.bytes + i, 1};

  int width = 9;
  int32_t next = kFirstFree;
  int32_t limit = 512;
  int64_t out = 0;
  int64_t prevStart = -1;  // the previous string in dest; -1 right after Clear
  int64_t prevLength = 0;
  bool ok = true;

  int32_t code = static_cast<int32_t>(in.Read(9));
  if (code != kLZWClear || in.pos > totalBits) return false;
  while (code != kLZWEndOfInfo && ok && out < wanted) {
    if (in.pos > totalBits) {  // the code read was past the data
      ok = false;
      break;
    }
    const int64_t room = wanted - out;
    if (code == kLZWClear) {
      width = 9;
      next = kFirstFree;
      limit = 512;
      code = static_cast<int32_t>(in.Read(9));
      if (code == kLZWEndOfInfo || code == kLZWClear) continue;
      if (code > 255 || in.pos > totalBits) {
        ok = false;
        break;
      }
      prevStart = out;
      prevLength = 1;
      dest[out++] = static_cast<uint8_t>(code);
      code = static_cast<int32_t>(in.Read(width));
      continue;
    }
    if (prevStart < 0 || code > next || next >= kTableSize) {
      ok = false;
      break;
    }
    int64_t start = out;
    int64_t length;
    if (code < next) {  // a single byte or a string of the table
      const Entry& e = table[code];
      length = e.length;
      if (length + 8 <= room) {
        // Whole words: the string lies wholly before dest + out, and the
        // bytes copied past its end stay inside what was wanted and are
        // overwritten by what follows.
        uint8_t* to = dest + out;
        for (int64_t i = 0; i < length; i += 8) {
          uint64_t word;
          std::memcpy(&word, e.start + i, 8);
          std::memcpy(to + i, &word, 8);
        }
        out += length;
      } else {
        int64_t n = length < room ? length : room;
        for (int64_t i = 0; i < n; ++i) dest[out + i] = e.start[i];
        out += n;
        if (n < length) ok = false;  // the string runs past what was wanted
      }
    } else {
      // The code being defined: the previous string and its own first byte.
      length = prevLength + 1;
      int64_t n = prevLength < room ? prevLength : room;
      CopyString(dest + out, dest + prevStart, n, room);
      out += n;
      if (out < wanted) dest[out++] = dest[prevStart];
      else ok = false;
    }
    // The new entry: the previous string extended by the first byte of this
    // one, which is where the previous string starts in dest.
    table[next].start = dest + prevStart;
    table[next].length = static_cast<uint32_t>(prevLength + 1);
    ++next;
    prevStart = start;
    prevLength = length;
    if (next >= limit - k) {
      if (ok && limit < kTableSize) {
        limit *= 2;
        ++width;
      } else if (ok) {
        // The table is full: only a Clear may follow. Some writers send it
        // one bit wider than the codes before it.
        if (static_cast<int32_t>(in.Peek(width)) != kLZWClear) {
          ++width;
          ok = static_cast<int32_t>(in.Peek(width)) == kLZWClear;
        }
      }
    }
    code = static_cast<int32_t>(in.Read(width));
  }
  if (produced) *produced = out;
  return ok && out == wanted;
}

bool LZW_DecodeBlock(const uint8_t* source, int64_t sourceBytes, uint8_t* dest, int64_t wanted,
                     int64_t* produced) {
  int64_t first = 0, second = 0;
  bool ok = LZW_Decode(source, sourceBytes, 0, dest, wanted, &first);
  if (!ok) {
    ok = LZW_Decode(source, sourceBytes, 1, dest, wanted, &second);
    // Both failed (a damaged or cut stream): keep the attempt that got further.
    if (!ok && first > second) LZW_Decode(source, sourceBytes, 0, dest, wanted, &first);
    else first = second;
  }
  if (produced) *produced = first;
  return ok;
}
