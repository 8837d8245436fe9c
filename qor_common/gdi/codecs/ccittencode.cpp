// ccittencode.cpp: one-dimensional rows and group 4 blocks of the
// facsimile codes.
#include <memory>
#include <new>

#include "qor_common/gdi/codecs/ccitt.h"
#include "qor_common/gdi/pixmap/bitfields.h"

namespace {

// A run with its make-up codes: runs above 63 first take the largest
// make-up code that fits (at most 2560), as often as needed.
void PutRun(const CCITTEncodeTables* t, int color, int32_t run, CodecBitWriter* out) {
  while (run > 63) {
    int32_t m = (run > 2560 ? 2560 : run) / 64;
    const CCITTEncodeCode& c = t->makeup[color][m - 1];
    out->Put(c.code, c.bits);
    run -= m * 64;
  }
  const CCITTEncodeCode& c = t->terminating[color][run];
  out->Put(c.code, c.bits);
}

// Position of the next change of colour at or after pos (color is the
// colour of the pixel at pos), or width.
inline int32_t NextChange(const uint8_t* row, int bitOffset, int32_t pos, int32_t width,
                          int color) {
  int32_t found = color ? BIT_ScanOnes(row, width - pos, bitOffset + pos)
                        : BIT_ScanZeros(row, width - pos, bitOffset + pos);
  return found - bitOffset;
}

// The change list of one row, ended by width twice; returns the count of
// real changes.
int32_t BuildChanges(const uint8_t* row, int bitOffset, int32_t width, int32_t* list) {
  int32_t n = 0, pos = 0;
  int color = 0;
  while (pos < width) {
    pos = NextChange(row, bitOffset, pos, width, color);
    if (pos < width) list[n++] = pos;
    color ^= 1;
  }
  list[n] = list[n + 1] = list[n + 2] = width;
  return n;
}

}  // namespace

void CCITT_EncodeRow1D(const uint8_t* base, int64_t rowBit, int32_t width, bool eol,
                       CodecBitWriter* out) {
  const CCITTEncodeTables* t = CCITT_EncodeTables();
  if (eol) out->Put(1, 12);
  const uint8_t* row = base + (rowBit >> 3);
  int offset = static_cast<int>(rowBit & 7);
  int32_t a = 0;
  int color = 0;
  while (a < width) {
    int32_t next = NextChange(row, offset, a, width, color);
    PutRun(t, color, next - a, out);
    a = next;
    color ^= 1;
  }
}

bool CCITT_EncodeG4(const uint8_t* base, int64_t rowBits, int32_t width, int32_t rows,
                    CodecBitWriter* out) {
  const CCITTEncodeTables* t = CCITT_EncodeTables();
  const int64_t capacity = static_cast<int64_t>(width) + 8;
  std::unique_ptr<int32_t[]> refList(new (std::nothrow) int32_t[capacity]);
  std::unique_ptr<int32_t[]> codList(new (std::nothrow) int32_t[capacity]);
  if (!refList || !codList) return false;
  int32_t* ref = refList.get();
  int32_t* cod = codList.get();
  ref[0] = ref[1] = ref[2] = width;

  for (int32_t r = 0; r < rows && width > 0; ++r) {
    int64_t bit = r * rowBits;
    BuildChanges(base + (bit >> 3), static_cast<int>(bit & 7), width, cod);
    int32_t a0 = -1;
    int color = 0;
    int64_t ai = 0, bi = 0;
    while (a0 < width) {
      while (cod[ai] <= a0) ++ai;
      int32_t a1 = cod[ai];
      if ((bi & 1) != color) ++bi;
      while (ref[bi] <= a0) bi += 2;
      int32_t b1 = ref[bi], b2 = ref[bi + 1];
      if (b2 < a1) {  // pass
        out->Put(0b0001, 4);
        a0 = b2;
        bi += 2;
        continue;
      }
      int32_t d = a1 - b1;
      if (d >= -3 && d <= 3) {
        static const uint8_t kCode[7] = {0b0000010, 0b000010, 0b010, 0b1, 0b011, 0b000011, 0b0000011};
        static const uint8_t kBits[7] = {7, 6, 3, 1, 3, 6, 7};
        out->Put(kCode[d + 3], kBits[d + 3]);
        a0 = a1;
        color ^= 1;
        if (bi > 0) --bi;
        continue;
      }
      int32_t a2 = cod[ai + 1];
      out->Put(0b001, 3);
      PutRun(t, color, a1 - (a0 < 0 ? 0 : a0), out);
      PutRun(t, color ^ 1, a2 - a1, out);
      a0 = a2;
    }
    std::swap(ref, cod);
  }
  out->Put(0x001001, 24);
  out->Align(8);
  return true;
}
