// runlength.h: the run-length codecs of the raster pipelines: run-length
// lists (coding types 7 and 8), PackBits rows (type 11) and the BMP RLE4 and
// RLE8 rows (types 12 and 13).
#pragma once

#include <cstdint>

#include "qor_common/gdi/codecs/codecbits.h"

constexpr int32_t kRunLengthMaxRun = 32000;  // longest run one record codes

// Decodes one row of a run-length list: records of countBits of count then
// sampleBits of sample, written count times into row (sampleBits per pixel,
// bits past the width cleared) until width samples are written. With
// codedWidth > width (type 8 rows padded to a sample multiple) the records
// cover codedWidth samples and only the first width are written. False when
// the data ends before a record is complete or a run passes the coded row
// end; the row then keeps what was written.
bool RL_DecodeRow(CodecBitReader* in, uint8_t* row, int32_t width, int32_t codedWidth,
                  int countBits, int sampleBits);

// Appends one row of a run-length list: runs of at most kRunLengthMaxRun
// equal samples, each as a 16-bit count and the sample. The row is samples
// samples of sampleBits bits starting at bit rowBit of base; padSamples
// more 0 samples follow it.
void RL_EncodeRow(const uint8_t* base, int64_t rowBit, int32_t samples, int32_t padSamples,
                  int sampleBits, CodecBitWriter* out);

// Appends the PackBits coding of n bytes.
void RL_PackBits(const uint8_t* row, int64_t n, CodecBitWriter* out);

// State a BMP run-length decode keeps from row to row.
struct BmpRleState {
  int32_t x;            // column where the next row starts (after a delta)
  int32_t rowsToSkip;   // rows a delta still moves down before x applies
  bool endOfBitmap;     // the end-of-bitmap code was read: later rows stay 0
};

// Decodes one BMP row of width pixels into row (packed 8-bit or 4-bit
// pixels, cleared first) from at most available bytes. A delta that moves
// down ends the row and makes the next rowsToSkip - 1 rows blank, the row
// after them starting at the delta's column. Returns the bytes consumed.
int64_t RL_DecodeBmpRow(const uint8_t* source, int64_t available, uint8_t* row, int32_t width,
                        bool fourBit, BmpRleState* state);
