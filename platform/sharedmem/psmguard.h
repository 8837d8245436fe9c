// psmguard.h: mappings of memory that another process can cut short.
//
// A shared-memory object or memory file stays mapped at the size it had, but
// any process of the user that holds it can truncate it, and every later
// access to the pages past its new end raises SIGBUS, which would end this
// process. Mappings of memory that other processes hold (the channel memory
// and its mutex, the window pixels a control hands over) are guarded: a fault
// inside one puts private zero pages in place of the whole mapping, marks it
// lost and lets the faulting access go on (what is written there goes
// nowhere). The owner of the mapping asks PSM_MappingLost when it next uses
// it and treats the memory as gone: a window whose pixels vanished, a channel
// memory to make again. Faults outside every guarded mapping go on to the
// handler that was installed before, or end the process as they always did.
//
// Any thread may guard and unguard; the fault handler reads the table
// without locks.
#pragma once

#include <cstddef>

// Guards [base, base + size). False for an empty range or when the table
// (256 mappings) is full; the mapping then stays unguarded.
bool PSM_GuardMapping(void* base, size_t size);

// Forgets a guarded mapping; call it before unmapping.
void PSM_UnguardMapping(void* base);

// Whether a fault has replaced the guarded mapping at base.
bool PSM_MappingLost(const void* base);
