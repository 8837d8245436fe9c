// textcolorshare.h: run colours that many texts hold alike, kept once.
//
// A drawing read from a file gives most of its texts the same two colours.
// Rather than each text's item keeping a block of its own, texts made with
// equal colours (equal to the byte) hold one block and a count of its
// holders. A shared block is read-only: whoever changes a text's colours
// takes a block of its own first (TXC_PrivateRunColors), and an item that
// lets go of its colours releases its share (TXC_ReleaseRunColors, which the
// text objects' element callback calls for the text engine's free message).
// A block that is not shared is an ordinary Handle that its item owns alone;
// the text engine's own copies of item data are such blocks.
//
// One table serves every document. It is not locked: texts are made and
// freed on the engine's one thread.
#pragma once

#include <cstdint>

#include "engine/document/records/textattrs.h"

// The shared block holding exactly *colors, with one more holder (made when
// there is none): 0, or kErrMemory.
int TXC_ShareRunColors(const TextRunColors* colors, Handle* out);
// Lets go of *h and clears it: a shared block loses a holder and goes with
// its last one; any other block is disposed.
void TXC_ReleaseRunColors(Handle* h);
// Makes *h a block its holder may write into: a shared block with other
// holders is replaced by a copy of its own (its share released), the last
// holder of a shared block keeps it, now unshared. 0, or kErrMemory with *h
// unchanged.
int TXC_PrivateRunColors(Handle* h);
// The holders of a shared block; 0 for any other Handle.
int32_t TXC_RunColorsHolders(Handle h);
