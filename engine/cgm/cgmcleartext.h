// cgmcleartext.h: the clear-text encoding's element reader.
//
// ReadClearTextCgmElement cuts the character stream into elements (an
// element ends at ';' or '/' outside quotes; '%' ... '%' is a comment),
// finds the class and id from the keyword (case-insensitive, underscores
// dropped) and parses the parameters into the same parameter block shapes
// as the binary decoder, so every handler works on both encodings alike.
//
// What differs from the binary shapes: the integer precisions (INTEGERPREC,
// INDEXPREC, NAMEPREC, VDCINTEGERPREC) carry a minimum and a maximum, and
// REALPREC / VDCREALPREC a minimum real, a maximum real and a digit count;
// numbers are read as decimal text, so precisions never limit what can be
// read. Enumerations are words, recognised by their first letters; a number
// in their place is taken as the value itself.
//
// The element text lives in the reader's raw buffer: `dataLength` is its
// length without the terminator, and a terminator and a zero follow it.
// Values are read from `readPos` on and never past `dataLength`. Every count
// comes from values actually present in the text, so an element can never
// make the reader allocate more than a small multiple of its own length.
//
// Statuses: kErrCgmParamsExhausted for a missing or malformed value or an
// unrecognised enumeration word (the loop logs it and reads on); a stream error
// while an element is being collected (end of the data) ends reading; an
// element longer than the reader's element cap gives kErrBadFile. An unknown
// keyword comes back as class 0 id 0, marked unknown, and is skipped without a
// log line.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cgm/cgmreader.h"

int ReadClearTextCgmElement(CgmReaderRecord* rec, int* cls, int* id);

// Class and id of a keyword (upper case, without underscores); false when
// the keyword is not one the reader knows.
bool LookUpCgmElementName(std::string_view keyword, int* cls, int* id);

// Decodes the parameters of the element text in the raw buffer, the read
// position behind the keyword (exposed for the tests of single elements).
int DecodeClearTextCgmParameters(CgmReaderRecord* rec, int cls, int id);
