// ccitt.h: the facsimile codes of bilevel rasters: modified Huffman rows
// (coding type 2), group 3 rows framed by end-of-line codes (type 3) and
// group 4 blocks (type 4), decoding and encoding.
//
// Pixels are 1 bit each, most significant bit first; 0 is white, 1 black.
// Decoders read through a bounded CodecBitReader and never pass its end;
// invalid codes end the row (types 2, 3) or the block (type 4), and what
// was not decoded stays white. Encoders append to a CodecBitWriter, which
// grows as needed.
#pragma once

#include <cstdint>

#include "qor_common/gdi/codecs/codecbits.h"

// One entry of a decoding table: the table is indexed by the next 13 bits
// of the stream. value is a run length (0..2560), kCCITTEndOfLine for the
// end-of-line code (000000000001) or kCCITTInvalid; bits is the code length
// (0 for invalid).
struct CCITTCodeEntry {
  int16_t value;
  uint8_t bits;
  uint8_t unused;
};
constexpr int kCCITTLookupBits = 13;
constexpr int16_t kCCITTEndOfLine = -1;
constexpr int16_t kCCITTInvalid = -2;

// The white and black decoding tables: every code of ITU-T T.4 (terminating
// codes 0..63, make-up codes 64..1728, extended make-up codes 1792..2560).
struct CCITTDecodeTables {
  CCITTCodeEntry white[1 << kCCITTLookupBits];
  CCITTCodeEntry black[1 << kCCITTLookupBits];
};

// Gives the decoding tables. They are built once, never change and are
// shared (a decode needs no copy of its own); 0.
int PM_NewCCITTTables(const CCITTDecodeTables** out);

// One code word of the encoding tables, right-aligned in code.
struct CCITTEncodeCode {
  uint16_t code;
  uint8_t bits;
};

// The encoding tables: terminating codes of runs 0..63 and make-up codes of
// runs m * 64 (index m - 1, m = 1..40), for white [0] and black [1].
struct CCITTEncodeTables {
  CCITTEncodeCode terminating[2][64];
  CCITTEncodeCode makeup[2][40];
};

// The encoding tables, built once and shared.
const CCITTEncodeTables* CCITT_EncodeTables();

// Reads one run of the given colour (0 white, 1 black) with its make-up
// codes: the run length, or a negative table value (end-of-line, invalid)
// at which the reader is left at the start of that code.
int32_t CCITT_ReadRun(CodecBitReader* in, int black);

// Decodes one modified Huffman row of width pixels into row ((width + 7) / 8
// bytes, cleared first). With continuous 0 the row starts at the next byte
// boundary and the reader ends on one; otherwise rows run on bit after bit.
void CCITT_DecodeRowMH(CodecBitReader* in, uint8_t* row, int32_t width, bool continuous);

// Decodes one group 3 row: skips the end-of-line code in front of it (with
// any zero fill bits before it), then decodes runs as a modified Huffman
// row. The reader stays at the exact bit after the row, so streams with and
// without fill bits both decode.
void CCITT_DecodeRowG3(CodecBitReader* in, uint8_t* row, int32_t width);

// Decodes a group 4 block of rows rows into dest (rows rowBytes apart, each
// at least (width + 7) / 8 bytes); every row is cleared first, and rows
// after an end-of-facsimile-block code, an invalid code or the end of the
// data stay white. Returns the rows decoded in full.
int32_t CCITT_DecodeG4(CodecBitReader* in, int32_t width, uint8_t* dest, int32_t rows,
                       int64_t rowBytes);

// Appends one row of width pixels (starting at bit rowBit of base) coded
// one-dimensionally; with eol true an end-of-line code goes first.
void CCITT_EncodeRow1D(const uint8_t* base, int64_t rowBit, int32_t width, bool eol,
                       CodecBitWriter* out);

// Appends a group 4 block: rows rows of width pixels, row r starting at bit
// r * rowBits of base, then the end-of-facsimile-block code and zero bits
// up to a byte boundary. False when the change lists cannot be allocated.
bool CCITT_EncodeG4(const uint8_t* base, int64_t rowBits, int32_t width, int32_t rows,
                    CodecBitWriter* out);
