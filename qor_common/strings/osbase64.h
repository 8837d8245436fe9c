// osbase64.h: Base64 decoding, used for "data:" images in SVG files.
#pragma once

#include <cstdint>

// Decodes `length` bytes of Base64 text into `out` and returns the number of
// bytes written. The text is read in groups of four characters, each group
// giving three bytes:
// - one blank is skipped before each character of a group (line-wrapped or
//   padded data keeps decoding);
// - a byte outside the standard alphabet counts as the value 0 ('=' too,
//   in the first two places of a group);
// - '=' in the third or fourth place ends decoding with the bytes complete
//   so far; a group cut short by the end of the text gives the bytes its
//   characters complete.
// The caller owns `out`, which must hold at least length * 3 / 4 bytes
// (rounded down); no more are ever written. Never reads past `length`.
int32_t STR_DecodeBase64(const char* text, int32_t length, unsigned char* out);
