// osbase64.cpp: Base64 decoding.

#include "qor_common/strings/osbase64.h"

#include <array>

namespace {

// The value of each byte; bytes outside the alphabet count as 0.
constexpr std::array<unsigned char, 256> MakeTable() {
  std::array<unsigned char, 256> t{};
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (unsigned char v = 0; v < 64; ++v) t[static_cast<unsigned char>(alphabet[v])] = v;
  return t;
}

constexpr std::array<unsigned char, 256> kValue = MakeTable();

}  // namespace

int32_t STR_DecodeBase64(const char* text, int32_t length, unsigned char* out) {
  if (!text || !out || length <= 0) return 0;
  int32_t i = 0, written = 0;
  bool end = false;
  while (!end && i < length) {
    unsigned char v[4] = {};
    int have = 0;  // characters of this group read
    while (have < 4) {
      if (i < length && text[i] == ' ') ++i;
      if (i >= length) break;
      const char c = text[i++];
      if (c == '=' && have >= 2) {
        end = true;
        break;
      }
      v[have++] = kValue[static_cast<unsigned char>(c)];
    }
    // Bytes the characters of this group complete: 2 give 1, 3 give 2, 4 give 3.
    if (have >= 2) out[written++] = static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4));
    if (have >= 3) out[written++] = static_cast<unsigned char>((v[1] << 4) | (v[2] >> 2));
    if (have >= 4) out[written++] = static_cast<unsigned char>((v[2] << 6) | v[3]);
  }
  return written;
}
