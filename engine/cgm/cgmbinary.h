// cgmbinary.h: the binary encoding's element reader and its data-type readers.
//
// ReadBinaryCgmElement reads one command (header, short or long form with its
// partitions, pad byte) into the reader's raw element buffer and decodes the
// parameters at the precisions in force into the parameter block.
//
// The Take* readers take values from the raw buffer at the read position.
// Every one of them checks the bytes left in the element first and returns
// kErrCgmParamsExhausted when the value would reach past it; an unreadable
// precision or format gives kErrBadFile; a NaN or infinite real gives
// kErrCgmParamsExhausted. They never read outside the element and allocate only
// after checking a count against the bytes left.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cgm/cgmreader.h"

int ReadBinaryCgmElement(CgmReaderRecord* rec, int* cls, int* id);

// Reads the command header and the parameter bytes of one element into the
// raw buffer, without decoding; for tools that walk elements.
int ReadCgmCommand(CgmReaderRecord* rec, int* cls, int* id, int32_t* length);

// Bytes of the element not yet taken.
inline int64_t CgmBytesLeft(const CgmReaderRecord* rec) {
  return static_cast<int64_t>(rec->dataLength) - rec->readPos;
}

int TakeCgmBytes(CgmReaderRecord* rec, int32_t count, const uint8_t** out);
int TakeCgmInt16(CgmReaderRecord* rec, int32_t* out);
// `colourIndex`: 8- and 24-bit values are unsigned.
int TakeCgmIntegerAtPrecision(CgmReaderRecord* rec, int32_t precision, bool colourIndex,
                              int32_t* out);
int TakeCgmInteger(CgmReaderRecord* rec, int32_t* out);
int TakeCgmIndex(CgmReaderRecord* rec, int32_t* out);
int TakeCgmColourIndex(CgmReaderRecord* rec, int32_t* out);
int TakeCgmName(CgmReaderRecord* rec, int32_t* out);

int TakeCgmRealAt(CgmReaderRecord* rec, const CgmRealPrecision& precision, double* out);
int TakeCgmReal(CgmReaderRecord* rec, double* out);
int TakeCgmFixedReal(CgmReaderRecord* rec, int32_t wholeBits, double* out);
int TakeCgmFloatReal(CgmReaderRecord* rec, int32_t exponentBits, int32_t fractionBits,
                     double* out);

// A VDC value multiplied by the document scale.
int TakeCgmVdc(CgmReaderRecord* rec, double* out);
int TakeCgmPoint(CgmReaderRecord* rec, FloatPoint* out);
// Bytes of one point at the current VDC precision; kErrBadFile when unreadable.
int CgmPointSize(const CgmReaderRecord* rec, int32_t* bytes);

// Sizes by specification mode: 0 absolute (VDC), 1 scaled (real x nominal),
// 2 fractional and 3 millimetres (plain real).
int TakeCgmSize(CgmReaderRecord* rec, int16_t mode, double nominal, double* out);

int TakeCgmColourComponent(CgmReaderRecord* rec, int32_t precision, int32_t* out);
int TakeCgmDirectColour(CgmReaderRecord* rec, CgmColour* out);
// A colour by the colour selection mode (index or direct).
int TakeCgmColour(CgmReaderRecord* rec, CgmColour* out);

// A string: a length byte (255: a 15-bit length word follows; a continued
// string gives kErrCgmParamsExhausted), the bytes, converted by `coding`, cut
// to maxChars - 1.
int TakeCgmString(CgmReaderRecord* rec, std::u16string* out, int32_t maxChars, int32_t coding);
// The same string appended to `block` as a text value. A code-page string
// of ASCII characters (what a drawing's texts mostly are) goes straight
// into the block.
int TakeCgmStringInto(CgmReaderRecord* rec, CgmParameterBlock* block, int32_t maxChars,
                      int32_t coding);
// Converts string bytes by a coding (cp1252, UTF-8, UTF-16 big-endian unless
// the reader's byte-swap flag is off).
void ConvertCgmString(const CgmReaderRecord* rec, const uint8_t* bytes, int32_t count,
                      int32_t coding, std::u16string* out);

// A structured data record.
int TakeCgmSdr(CgmReaderRecord* rec, CgmSdr* out);

// The chunk bytes of a tile of compression type 14, from the read position
// to the element's end: a string-length header, then members of data type 20
// with count 1, each an 8-byte chunk header (two big-endian 32-bit words, the
// first the length of the chunk's data), the data and 4 check bytes, and a
// pad byte after an odd data length. The chunks, headers included, are
// packed to the start of the raw buffer, which then holds only them
// (dataLength their size, the read position 0). kErrBadHandle for a
// continued header (reading stops); kErrCgmParamsExhausted for a member of
// another type or count, or one that reaches past the element.
int TakeTileChunkedData(CgmReaderRecord* rec);

// Decodes the parameters of the element in the raw buffer (exposed for the
// tests of single elements).
int DecodeBinaryCgmParameters(CgmReaderRecord* rec, int cls, int id);

// Bytes of one real at a precision; kErrBadFile when unreadable.
int CgmRealSize(const CgmRealPrecision& precision, int32_t* bytes);

// The metafile description names the drawing program whose tile ids are
// shifted and whose tile method parameters are skipped.
bool IsCanvasWriter(const CgmReaderRecord* rec);

// The longest known id of each class, and whether an id has a decoder.
int CgmHighestKnownId(int cls);
bool CgmIdHasEntry(int cls, int id);
