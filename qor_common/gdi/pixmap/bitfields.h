// bitfields.h: runs and fields of bits at arbitrary bit offsets, numbered
// most significant bit first.
//
// A bit address is a base byte address plus a signed bit offset: bit 0 is
// the most significant bit of the byte at base, bit 7 its least significant
// bit, bit 8 the most significant bit of the next byte; negative offsets
// address bytes before base (offset -1 is the least significant bit of
// base[-1]). A field of n bits read from a bit address is an unsigned value
// whose most significant bit is the field's first bit.
//
// Every routine touches only the bytes that hold addressed bits, so a
// caller's buffer that ends exactly at the last addressed bit is never read
// or written past its end. Bits outside the addressed run keep their values.
#pragma once

#include <cstdint>

// Sets count bits from the bit address to 0 / to 1. count <= 0 changes nothing.
void BIT_ClearBits(void* base, int32_t bitOffset, int32_t count);
void BIT_SetBits(void* base, int32_t bitOffset, int32_t count);

// 1 when the bit is set, else 0.
int BIT_TestBit(const void* base, int32_t bitOffset);

// The field of count bits (0..32) as an unsigned value; 0 for a count of 0
// or less, without reading memory. Counts above 32 are taken as 32.
uint32_t BIT_GetBits(int32_t count, int32_t bitOffset, const void* base);

// Writes the low count bits (1..32) of value as a field at the bit address;
// higher bits of value are ignored. count <= 0 writes nothing; counts above
// 32 are taken as 32.
void BIT_PutBits(void* base, uint32_t value, int32_t count, int32_t bitOffset);

// Bit offset of the first 0 bit (BIT_ScanOnes) or first 1 bit
// (BIT_ScanZeros) at or after the bit address, looking at limit bits at
// most; bitOffset + limit when there is none. limit <= 0 gives bitOffset.
int32_t BIT_ScanOnes(const void* base, int32_t limit, int32_t bitOffset);
int32_t BIT_ScanZeros(const void* base, int32_t limit, int32_t bitOffset);

// Copies count bits from the source bit address to the destination bit
// address. The result is as if the source run were first copied aside, so
// overlapping runs (a run onto itself shifted either way) are correct.
void BIT_CopyBits(int32_t destBitOffset, const void* sourceBase, int32_t sourceBitOffset,
                  void* destBase, int32_t count);
