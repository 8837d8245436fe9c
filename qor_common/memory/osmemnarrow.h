// osmemnarrow.h: handles whose data needs only 4-byte alignment.
//
// The pool cuts blocks in steps of 8 bytes, so that any block may hold
// 8-byte fields; a record of 4-byte fields whose size is 4 bytes past a
// multiple of 8 loses those 4 bytes in it. The commonest records of a
// drawing (paths and ellipses: every field 4 bytes or less) are such half
// the time, so their owner asks for narrow handles: while its block is in
// the pool, it takes a class of 4-byte steps (a size 1 to 4 bytes past a
// multiple of 8, over 8) and lies on a 4-byte boundary. Nothing else tells
// a narrow handle from another; a copy made by SL_DuplicateHandle is
// narrow too. A block that leaves the pool (over its largest size, or
// emptied to 0) takes 8-byte steps from then on, as does one that shrank
// where it was (no smaller block was to be had) once it moves.
//
// Only data that holds no field of 8 bytes (no double, pointer or 64-bit
// integer, nor a struct of one) may live in a narrow handle: reading such
// a field there is undefined and faults on some processors.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

// SL_NewHandle for data whose fields need 4-byte alignment at most.
int SL_NewNarrowHandle(int32_t size, Handle* out, bool clear);
