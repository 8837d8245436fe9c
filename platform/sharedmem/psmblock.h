// psmblock.h: the block of a named mutex as it lies in its shared object,
// for the mutex itself and for the sweep of dead makers' mutexes, which
// reads its first two words without mapping it; and the sweep's record of
// this user's mutexes (psmsweep.cpp), which a new mutex enters itself in.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

struct PSM_SharedMutexBlock {
  std::atomic<uint32_t> ready;  // kPsmReadyMagic once the mutex is initialised
  // The process that made it: once that process is gone, the object is a
  // leftover nobody removes by replacing it (PSM_RemoveStaleMutexes). 0 in
  // a block made before the field was set.
  int32_t creator;
  pthread_mutex_t mutex;
};

constexpr uint32_t kPsmReadyMagic = 0x51524D58;  // "QRMX"
static_assert(offsetof(PSM_SharedMutexBlock, creator) == 4, "read as the block's second word");
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// Enters the mutex object just made (its name, with or without the leading
// '/', and inode) with its maker in the sweep's record, so that a sweep
// that does not list the folder still judges it. When the record cannot be
// had within a second, it is removed instead, so that the next sweep lists
// the folder (and finds the mutex there).
void PsmRecordMutex(const char* objName, uint64_t inode, int32_t maker);
