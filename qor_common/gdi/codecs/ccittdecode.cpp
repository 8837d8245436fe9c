// ccittdecode.cpp: decoding of modified Huffman rows, group 3 rows and
// group 4 blocks.
#include <cstring>
#include <memory>
#include <new>

#include "qor_common/gdi/codecs/ccitt.h"

namespace {

const CCITTDecodeTables* DecodeTables() {
  static const CCITTDecodeTables* tables = [] {
    const CCITTDecodeTables* t = nullptr;
    PM_NewCCITTTables(&t);
    return t;
  }();
  return tables;
}

// A make-up chain longer than this is not a run of any real row.
constexpr int32_t kMaxRun = 1 << 24;

inline int32_t ReadRunWith(CodecBitReader* in, const CCITTCodeEntry* table) {
  int32_t total = 0;
  const int64_t totalBits = in->TotalBits();
  for (;;) {
    CCITTCodeEntry e = table[in->Peek(kCCITTLookupBits)];
    if (e.value < 0) return e.value;
    if (in->pos + e.bits > totalBits) return kCCITTInvalid;  // the code runs past the data
    in->pos += e.bits;
    total += e.value;
    if (e.value < 64) return total;
    if (total > kMaxRun) return kCCITTInvalid;
  }
}

// Runs of a one-dimensional row, starting white. With firstCodeRule a
// negative code before anything of the row was decoded counts as a white
// run of 0 (an end-of-line code there is consumed); any other negative code
// ends the row, leaving the rest white and the reader at that code.
void DecodeRuns(CodecBitReader* in, uint8_t* row, int32_t width, bool firstCodeRule) {
  const CCITTDecodeTables* t = DecodeTables();
  int32_t a = 0;
  int color = 0;
  bool first = true;
  while (a < width) {
    int32_t r = ReadRunWith(in, color ? t->black : t->white);
    if (r < 0) {
      if (first && firstCodeRule) {
        if (r == kCCITTEndOfLine) in->Skip(12);
        first = false;
        color = 1;
        continue;
      }
      return;
    }
    first = false;
    int32_t end = (r > width - a) ? width : a + r;
    if (color) Codec_SetRun(row, a, end);
    a = end;
    color ^= 1;
  }
}

// Two-dimensional mode codes, looked up by the next 7 bits.
enum Mode : uint8_t { kPass, kHorizontal, kV0, kVR1, kVR2, kVR3, kVL1, kVL2, kVL3, kExtension };

struct ModeEntry {
  uint8_t mode;
  uint8_t bits;
};

const ModeEntry* ModeTable() {
  static const struct Table {
    ModeEntry e[128];
    Table() {
      auto fill = [this](uint32_t code, int bits, Mode m) {
        uint32_t first = code << (7 - bits);
        for (uint32_t k = 0; k < (1u << (7 - bits)); ++k) e[first + k] = {m, static_cast<uint8_t>(bits)};
      };
      fill(0, 7, kExtension);
      fill(1, 7, kExtension);
      fill(0b1, 1, kV0);
      fill(0b011, 3, kVR1);
      fill(0b010, 3, kVL1);
      fill(0b000011, 6, kVR2);
      fill(0b000010, 6, kVL2);
      fill(0b0000011, 7, kVR3);
      fill(0b0000010, 7, kVL3);
      fill(0b001, 3, kHorizontal);
      fill(0b0001, 4, kPass);
    }
  } table;
  return table.e;
}

}  // namespace

int32_t CCITT_ReadRun(CodecBitReader* in, int black) {
  const CCITTDecodeTables* t = DecodeTables();
  return ReadRunWith(in, black ? t->black : t->white);
}

void CCITT_DecodeRowMH(CodecBitReader* in, uint8_t* row, int32_t width, bool continuous) {
  if (width <= 0) return;
  std::memset(row, 0, static_cast<size_t>((static_cast<int64_t>(width) + 7) / 8));
  if (!continuous) in->AlignToByte();
  DecodeRuns(in, row, width, false);
  if (!continuous) in->AlignToByte();
}

void CCITT_DecodeRowG3(CodecBitReader* in, uint8_t* row, int32_t width) {
  if (width <= 0) return;
  std::memset(row, 0, static_cast<size_t>((static_cast<int64_t>(width) + 7) / 8));
  // The end-of-line code is at least 11 zeros and a 1; fill bits add zeros
  // in front. Fewer zeros is no end-of-line: the row's codes start here.
  int64_t zeros = 0;
  for (;;) {
    CodecBitReader probe = *in;
    probe.pos = in->pos + zeros;
    if (probe.Exhausted()) {  // nothing but zeros left
      in->pos = in->TotalBits();
      return;
    }
    uint32_t next = probe.Peek(32);
    if (next) {
      zeros += __builtin_clz(next);
      break;
    }
    zeros += 32;
  }
  if (zeros >= 11) in->Skip(zeros + 1);
  DecodeRuns(in, row, width, true);
}

int32_t CCITT_DecodeG4(CodecBitReader* in, int32_t width, uint8_t* dest, int32_t rows,
                       int64_t rowBytes) {
  if (width <= 0 || rows <= 0) return 0;
  const size_t rowSize = static_cast<size_t>((static_cast<int64_t>(width) + 7) / 8);
  for (int32_t r = 0; r < rows; ++r) std::memset(dest + r * rowBytes, 0, rowSize);

  // Change lists: positions where the colour changes, the first one to
  // black, ended by width repeated (so b1 and b2 always exist).
  const int64_t capacity = static_cast<int64_t>(width) + 8;
  std::unique_ptr<int32_t[]> refList(new (std::nothrow) int32_t[capacity]);
  std::unique_ptr<int32_t[]> codList(new (std::nothrow) int32_t[capacity]);
  if (!refList || !codList) return 0;
  int32_t* ref = refList.get();
  int32_t* cod = codList.get();
  ref[0] = ref[1] = ref[2] = width;

  const CCITTDecodeTables* t = DecodeTables();
  const ModeEntry* modes = ModeTable();
  const int64_t totalBits = in->TotalBits();
  const int64_t maxChanges = static_cast<int64_t>(width) + 2;
  int32_t done = 0;
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = dest + r * rowBytes;
    int64_t ncod = 0;
    int32_t a0 = -1;
    int color = 0;
    int64_t bi = 0;
    bool stop = false;
    while (a0 < width) {
      // b1: the first change on the reference line right of a0 to the
      // colour opposite a0's (even entries change to black).
      if ((bi & 1) != color) ++bi;
      while (ref[bi] <= a0) bi += 2;
      int32_t b1 = ref[bi];
      int32_t b2 = ref[bi + 1];
      if (in->pos >= totalBits) {
        stop = true;
        break;
      }
      ModeEntry m = modes[in->Peek(7)];
      int32_t start = a0 < 0 ? 0 : a0;
      if (m.mode == kExtension) {
        if (in->Peek(12) != 1) {  // uncompressed mode or garbage
          stop = true;
          break;
        }
        in->Skip(12);
        if (in->Peek(12) == 1) {  // end of facsimile block
          in->Skip(12);
          stop = true;
        }
        break;  // an end-of-line ends the row; the rest stays white
      }
      in->Skip(m.bits);
      if (m.mode == kPass) {
        if (b2 > width) b2 = width;
        if (color) Codec_SetRun(row, start, b2);
        a0 = b2;
        bi += 2;
        continue;
      }
      if (m.mode == kHorizontal) {
        int32_t r1 = ReadRunWith(in, color ? t->black : t->white);
        int32_t r2 = r1 < 0 ? r1 : ReadRunWith(in, color ? t->white : t->black);
        if (r1 < 0 || r2 < 0 || ncod + 2 > maxChanges) {
          stop = true;
          break;
        }
        int32_t a1 = (r1 > width - start) ? width : start + r1;
        int32_t a2 = (r2 > width - a1) ? width : a1 + r2;
        if (color) Codec_SetRun(row, start, a1);
        else Codec_SetRun(row, a1, a2);
        cod[ncod++] = a1;
        cod[ncod++] = a2;
        a0 = a2;
        continue;
      }
      static const int kDelta[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
      int32_t a1 = b1 + kDelta[m.mode];
      if (a1 < start || a1 > width || ncod + 1 > maxChanges) {
        stop = true;
        break;
      }
      if (color) Codec_SetRun(row, start, a1);
      cod[ncod++] = a1;
      a0 = a1;
      color ^= 1;
      if (bi > 0) --bi;
    }
    if (in->pos > totalBits) stop = true;  // the last code ran past the data
    if (!stop || a0 >= width) ++done;
    if (stop) break;
    cod[ncod] = cod[ncod + 1] = cod[ncod + 2] = width;
    std::swap(ref, cod);
  }
  return done;
}
