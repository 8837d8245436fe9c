// feredliningstore.h: the redlining store of native files
// (engine/native/redlinestore.h) as the front end's seams want it: each
// document's mark-up stored when its window closes and loaded when its
// location arrives, exported, imported and cleared, pruned by age at each
// connect, its index read at start-up and freed at exit. The pen and text
// style of what it makes follow the preferences as they are at that moment.
//
// The engine's assembly puts these behind the seams (feseams.h, the
// document close hook, the start-up hooks, the purge). UI thread only.
#pragma once

#include <cstdint>

#include "engine/frontend/feseams.h"
#include "qor_common/osshell/osevents.h"

// The store behind FE_RedliningStore.
const FE_RedliningStore* FE_NativeRedliningStore();
// Stores the redlining of a document whose window closes.
void FE_StoreClosingRedlining(WindowRef window);
// Drops annotations older than the local date.
void FE_PurgeRedlining(int32_t year, int32_t month, int32_t day);
// Reads the index at start-up / frees it at exit.
void FE_OpenRedliningIndex();
void FE_CloseRedliningIndex();
