// dpgalloc.h: the allocation wrappers of the 3D library.
//
// All heap allocation of the framework, the readers, the kernel and the
// writers goes through these four. An exhausted heap ends the conversion
// through dpgFatal ("... - Enough memory?"), so callers never test for
// null: a null result means a size of 0 (or a null text) was asked for.
// Blocks are released with the C library's free().
#pragma once

#include <cstddef>

// size 0 gives null.
void* dpgMalloc(size_t size);
// size 0 frees the block and gives null.
void* dpgRealloc(void* block, size_t size);
// count and size both 0 give null; the block is zero-filled.
void* dpgCalloc(size_t count, size_t size);
// null gives null.
char* dpgStrdup(const char* text);

// For tests of the out-of-memory path: while `fail` returns true for a
// request of `size` bytes, the wrappers act as if the heap were exhausted.
// Null removes it.
void dpgSetAllocFailure(bool (*fail)(size_t size));
