// ossharedmem.h: the channel memory and the channel mutex.
//
// The engine answers the viewer control through a named shared memory, the
// channel memory "DRAVIKMemFileMap_<engine pid>" of 270,336 bytes, guarded by
// the named mutex "QORVIEW_5_MUTEX". Layout: a u32 little-endian reply length
// at byte 0 (0 = no reply waiting), the reply from byte 4; the hit record
// lives at byte 8192 and is covered by replies longer than 8,188 bytes.
//
// Both processes use this module: the engine creates the memory and the
// mutex, the control opens them. Each process keeps one channel (memory view
// and mutex) as process-wide state. Everything runs on the UI thread.
//
// Safety: the objects are private to the user (mode 0600, the mutex name
// carries the user id and, as the engine is one per session, the identity
// of the session's run folder). A writer that cannot get the mutex within its wait
// does not write: a reply written beside the reader would be torn. A mutex
// whose holder died is made consistent and taken by the next waiter.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

constexpr int32_t kChannelMemorySize = 0x42000;               // 270,336 bytes
constexpr int32_t kChannelMaxReply = kChannelMemorySize - 4;  // 270,332 bytes
constexpr int32_t kChannelHitRecordOffset = 8192;
constexpr uint32_t kChannelBusyWord = 0xEEEEEEEE;
// The result of a request the engine did not serve because it was busy with
// another control's long request: the busy word (its reply is the busy word
// too). The request had no effect; the control may send it again later.
constexpr int32_t kChannelBusyResult = static_cast<int32_t>(kChannelBusyWord);
constexpr int32_t kChannelMutexWaitMs = 1000;
constexpr char16_t kChannelMutexName[] = u"QORVIEW_5_MUTEX";
// Printf-style name of the memory; the engine's process id goes in %ld.
constexpr char kChannelMemoryNameFormat[] = "DRAVIKMemFileMap_%ld";

// ---- engine side ----------------------------------------------------------

// Creates the channel memory of this process, maps it in full and zeroes it.
// True when it was made or was already mapped (then nothing is cleared);
// false when it cannot be created or mapped. Any process of the user can
// truncate the memory or the mutex under the engine: that costs the engine
// nothing (the mappings are guarded, platform/sharedmem/psmguard.h), and the
// next call here makes each one that was cut short again, with a log line.
bool OS_CreateSharedMemory();

// Writes one reply: the length at byte 0, the data from byte 4, under the mutex. During a
// request the reply is also handed to the channel transport, which sends the request's last
// reply back with its result to the control that asked (PCH_ServerSetReply). Returns 0 when
// written; the log's kErrRefused for a length above kChannelMaxReply or below 0 (nothing
// written); 0 without a mapped memory (nothing written); kErrBadHandle when the mutex could
// not be had within 1,000 ms (nothing written: the reader holds it).
int OS_SetSharedMemory(const void* data, int32_t length);

// Writes the hit record at kChannelHitRecordOffset under the mutex (length 0
// clears it: its marker word becomes 0). During a request the record also
// goes back with the request's result, as its side reply, to the control
// that asked: another control's request may replace the one in the memory
// before the asker reads it. Status as OS_SetSharedMemory; kErrRefused
// above the 8 KB the hit area keeps before the channel's end.
int OS_SetHitRecord(const void* data, int32_t length);

// While on, the hit record this process last wrote rides with the
// notifications it posts to controls: a notification that tells its control
// to read the record (a press in an engine window found an object) would
// otherwise send it to a memory another control's request may overwrite
// first.
void OS_HitRecordRidesWithNotifications(bool on);

// The busy word as a 4-byte reply (busy) or a 4-byte reply of 0 (done), the
// way long operations mark their start and end. Status as OS_SetSharedMemory.
int OS_SetBusyReply(bool busy);

// Creates the named mutex (not held) and makes it the channel mutex,
// replacing a leftover of a crashed engine. True on success.
bool OS_CreateMutex(const char16_t* name);

// Unmaps the channel memory and unlinks its name (the engine's shutdown).
void OS_CloseChannelMemory();

// An engine that has decided to end lets go of the mutex's name (the
// session's, not the process's): the engine started next makes it afresh,
// and this one's close never unlinks that one. The mutex stays usable for
// the controls this engine still serves. A later OS_CreateSharedMemory
// makes the name again (an end called off).
void OS_LetGoOfChannelNames();

// Removes the channel memories and mutexes of engines (and other processes)
// of this user that died without unlinking them, whatever their session:
// at the engine's start and at every connect. Returns how many went.
int OS_RemoveStaleSharedMemory();

// The same at a connect: skipped when this process swept less than a
// second ago and no connect has skipped on that sweep yet (then 0). A
// control that starts the engine connects at once, and a second listing of
// the shared-memory folder, which may hold thousands of other sessions'
// mutexes, would find what the first found.
int OS_RemoveStaleSharedMemoryAtConnect();

// ---- control side ------------------------------------------------------------

// Opens the named mutex of the engine and makes it the channel mutex. True
// on success; false when the engine has not created it.
bool OS_OpenMutex(const char16_t* name);

// Maps the channel memory of the engine with process id enginePid. Returns
// the view (also kept as the channel view), or null when it does not exist
// or belongs to another user.
uint8_t* OS_OpenSharedMemory(int32_t enginePid);

// Unmaps the view and closes the mutex (the control's disconnect).
void OS_CloseSharedMemory();

// Takes the waiting reply under the mutex: copies at most capacity bytes of it
// to out, gives its full length in *length (0 when none waits) and marks it
// consumed by setting the length word to 0. The busy word is not taken: it is
// left in place and *length is 4 with kChannelBusyWord copied out. Returns 0,
// kErrBadHandle without a view or when the mutex could not be had, kErrBadArg
// for a length word larger than the memory (a broken writer; the word is
// reset).
int OS_TakeSharedMemoryReply(void* out, int32_t capacity, int32_t* length);

// ---- both sides -----------------------------------------------------------------

// Waits at most timeoutMs for the channel mutex. True when it is held (also
// after recovering it from a dead holder); false on time-out or without a
// mutex, in which case the caller must not touch the memory. Re-entrant: a
// thread that already holds it gets it again at once, and holds it until it
// has released it once for every successful wait.
bool OS_WaitForMutex(int32_t timeoutMs = kChannelMutexWaitMs);

// Releases one wait of the channel mutex; the last one frees it. False
// without a mutex or when this thread does not hold it.
bool OS_ReleaseMutex();

// Closes the mutex and forgets it. True when there was one.
bool OS_CloseMutex();

// The mapped channel memory (kChannelMemorySize bytes), or null.
uint8_t* OS_GetSharedMemory();
