// osmemshare.h: tables of read-only blocks shared by their content.
//
// Where thousands of records carry one of a handful of small values (the
// styles of a drawing's text runs, its texts' colours), a block per record
// costs more than the record. A share table keeps one block per distinct
// content (equal to the byte) and counts its holders: a holder gets the
// table's Handle, never writes through it, and gives it back with
// SL_ReleaseSharedBlock; one that must write takes a block of its own first
// (SL_UnshareBlock).
//
// Tables are made once and never destroyed: holders freed by static
// destructors at exit still find theirs. Not thread-safe, like the Handles
// it hands out.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

struct SL_BlockShare;

// A new, empty table (lives until exit).
SL_BlockShare* SL_NewBlockShare();

// The shared block holding exactly the `size` bytes at `bytes`, with one
// more holder (made when there is none). 0, or kErrMemory with *out null.
int SL_ShareBlock(SL_BlockShare* table, const void* bytes, int32_t size, Handle* out);

// One more holder of `h` when it is the block the table shared last (by
// SL_ShareBlock or this call) and still holds: true, and the caller, who
// compared the content it wants with what it was given then, holds the
// block once more. False, with nothing done, otherwise (a block let go or
// unshared is never the last one). Costs no search.
bool SL_ShareLastBlockAgain(SL_BlockShare* table, Handle h);

// Gives back one holder's share of `h`: the block goes with its last holder.
// False, with nothing done, for a Handle the table does not know (the
// caller decides whether that is a fault or a block of its own).
bool SL_ReleaseSharedBlock(SL_BlockShare* table, Handle h);

// Makes *h a block its holder may write into: a shared block with other
// holders is replaced by a copy (one holder fewer), the last holder keeps
// the block, which the table forgets; a block the table does not know is
// left as it is. 0, or kErrMemory with *h unchanged.
int SL_UnshareBlock(SL_BlockShare* table, Handle* h);

// The holders of a shared block; 0 for a Handle the table does not know.
int32_t SL_SharedBlockHolders(const SL_BlockShare* table, Handle h);

// Distinct blocks in the table now.
int32_t SL_SharedBlockCount(const SL_BlockShare* table);
