// lzw.h: LZW as TIFF defines it (9 to 12 bit codes, most significant bit
// first, Clear 256, end of information 257, first free code 258) and the
// horizontal-difference predictor for samples of any bit depth.
#pragma once

#include <cstdint>

#include "qor_common/gdi/codecs/codecbits.h"

constexpr int kLZWClear = 256;
constexpr int kLZWEndOfInfo = 257;

// Decodes one LZW stream of sourceBytes bytes into dest, producing at most
// wanted bytes. earlyChange 0 widens the codes when the next free code
// reaches 511 (1023, 2047), as TIFF writers do; 1 widens one code earlier,
// as some older writers did. True when exactly wanted bytes came from a
// valid stream. *produced (may be null) gets the bytes written.
bool LZW_Decode(const uint8_t* source, int64_t sourceBytes, int earlyChange, uint8_t* dest,
                int64_t wanted, int64_t* produced);

// Decodes a block: first with earlyChange 0; when that fails, again from the
// start with 1; when both fail, dest keeps the attempt that produced more.
// True when one attempt succeeded. *produced (may be null) gets the bytes
// written by the attempt kept; the rest of dest is left alone.
bool LZW_DecodeBlock(const uint8_t* source, int64_t sourceBytes, uint8_t* dest, int64_t wanted,
                     int64_t* produced = nullptr);

// Appends the LZW stream of count bytes to out (Clear first, end of
// information last, zero bits to the next byte). False when the coding
// table cannot be allocated (nothing is written).
bool LZW_Encode(const uint8_t* source, int64_t count, CodecBitWriter* out);

// Undoes the predictor in place: rows rows of width pixels, each row
// starting on a byte boundary (rowBytes apart); a pixel is componentCount
// samples of componentBits[i] bits (1..32 each). Each sample becomes the
// running sum of its component along the row, modulo 2^bits.
void LZW_UndoPredictor(uint8_t* rows, int64_t rowBytes, int32_t height, int32_t width,
                       int componentCount, const uint8_t* componentBits);

// Applies the predictor in place: row r starts at bit r * rowBits of rows;
// each sample from the last pixel back to the second becomes its difference
// from the same component of the pixel before, modulo 2^bits.
void LZW_ApplyPredictor(uint8_t* rows, int64_t rowBits, int32_t height, int32_t width,
                        int componentCount, const uint8_t* componentBits);
