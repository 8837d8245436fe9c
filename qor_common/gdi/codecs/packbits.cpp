// packbits.cpp: PackBits rows, both ways.
#include <cstring>

#include "qor_common/gdi/codecs/rastercodecs.h"
#include "qor_common/gdi/codecs/runlength.h"

// Codes and decodes PackBits, in which a signed header byte announces either a literal or one
// repeated byte. The decoder works until count bytes are written or the source runs out, then
// hands both moved pointers back, so a caller can continue with the next row. The encoder keeps
// nothing between calls, so no packet crosses from one row into the next.
int PM_UnpackBits(const uint8_t** source, const uint8_t* sourceEnd, uint8_t** dest,
                  int32_t count) {
  if (!source || !dest || !*source || !*dest) return kErrEndOfData;
  const uint8_t* s = *source;
  uint8_t* d = *dest;
  int32_t left = count;
  while (left > 0 && s < sourceEnd) {
    int n = static_cast<int8_t>(*s++);
    if (n >= 0) {
      int32_t take = n + 1;
      if (take > sourceEnd - s) take = static_cast<int32_t>(sourceEnd - s);
      if (take > left) take = left;
      std::memcpy(d, s, static_cast<size_t>(take));
      // A literal longer than what is wanted is still consumed whole.
      s += (n + 1 <= sourceEnd - s) ? n + 1 : (sourceEnd - s);
      d += take;
      left -= take;
    } else if (n != -128) {
      if (s >= sourceEnd) break;
      int32_t take = 1 - n;
      if (take > left) take = left;
      std::memset(d, *s++, static_cast<size_t>(take));
      d += take;
      left -= take;
    }
  }
  *source = s;
  *dest = d;
  return left > 0 ? kErrEndOfData : 0;
}

void RL_PackBits(const uint8_t* row, int64_t n, CodecBitWriter* out) {
  int64_t i = 0;
  uint8_t header;
  while (i < n) {
    // A pair of equal bytes stays in the literal; only three or more make a run.
    if (i + 2 < n && row[i] == row[i + 1] && row[i] == row[i + 2]) {
      int64_t j = i + 3;
      while (j < n && row[j] == row[i]) ++j;
      int64_t run = j - i;
      while (run > 0) {
        int64_t piece = run > 127 ? 127 : run;
        // A run of 128 becomes pieces of 127 and 1, with headers -126 and 0; the last is read back
        // as a one-byte literal.
        header = static_cast<uint8_t>(static_cast<int8_t>(1 - piece));
        out->PutBytes(&header, 1);
        out->PutBytes(&row[i], 1);
        run -= piece;
      }
      i = j;
      continue;
    }
    // A literal: up to where three equal bytes begin, or the row's end.
    int64_t j = i + 1;
    while (j < n && !(j + 2 < n && row[j] == row[j + 1] && row[j] == row[j + 2])) ++j;
    while (i < j) {
      int64_t piece = j - i > 127 ? 127 : j - i;
      header = static_cast<uint8_t>(piece - 1);
      out->PutBytes(&header, 1);
      out->PutBytes(row + i, piece);
      i += piece;
    }
  }
}
