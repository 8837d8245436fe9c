// psharedmem.h: named shared memory and a named, process-shared mutex.
//
// Named shared memory is a POSIX shared-memory object (shm_open) of mode
// 0600. The side that creates it owns the name and unlinks it when it closes;
// the side that opens it only maps it. Objects outlive a crashed process, so
// the creator replaces a leftover object of the same name that belongs to
// this user (its creator died without unlinking it).
//
// The named mutex is a robust, process-shared pthread mutex in a small shared
// object of its own named after the mutex plus the user id, so that two users
// never share a mutex. A wait is always bounded. When the holder dies while
// holding the mutex, the next waiter makes it consistent and takes it.
//
// Names are predictable, so another user can create one first. Such an
// object is never used or replaced: the creation fails with kErrOpenAccess
// and a log line names the object and its owner, who (or root) can remove it
// from /dev/shm.
//
// Nothing here is thread-safe on the same PSM_* record; different records may
// be used from different threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/qortypes.h"

// Refused objects are reported through this hook (the shell installs the
// log writer). level: 1 error. text is one line.
using PSM_LogProc = void (*)(int level, const char* text);
PSM_LogProc PSM_SetLogProc(PSM_LogProc proc);

// A mapped shared-memory object. Any process of the user can truncate the
// object under the mapping; the mapping is guarded (psmguard.h), so that
// doing so costs this process nothing but the memory's contents, and
// PSM_Intact tells whether it happened.
struct PSM_Mapping {
  void* base = nullptr;  // start of the mapping, null when closed
  size_t size = 0;       // bytes mapped
  bool creator = false;  // true: PSM_Close unlinks the name
  int fd = -1;           // the object, kept to check its size
  char name[256] = {};   // object name with its leading '/'
};

// Creates the object `name` (with or without a leading '/') of `size` bytes,
// zero-filled, mode 0600, and maps it read-write. A leftover object of the same
// name owned by this user is unlinked first; one owned by another user fails
// with kErrOpenAccess and stays. Returns 0, kErrBadArg for a bad name or size,
// kErrOpenAccess when the name is taken, kErrMemory when it cannot be sized or
// mapped. On failure *out is left closed.
int PSM_Create(const char* name, size_t size, PSM_Mapping* out);

// Opens an existing object for reading and writing and maps `size` bytes of it.
// The object must belong to this user and be at least `size` bytes long.
// Returns 0, kErrExists when it does not exist, kErrOpenAccess when it belongs
// to another user or is too small, kErrMemory when it cannot be mapped.
int PSM_Open(const char* name, size_t size, PSM_Mapping* out);

// Unmaps; the creator also unlinks the name while it still names this
// object (not one another process made again under it). A closed mapping
// is ignored.
void PSM_Close(PSM_Mapping* mapping);

// Whether the name still names the object this mapping maps. False for a
// closed mapping.
bool PSM_Named(const PSM_Mapping* mapping);

// The creator lets go of the name now: unlinked while it still names this
// object, and never unlinked by the close. The mapping stays usable (for
// the processes that opened it too), and another process may make the name
// again at once.
void PSM_LetGoOfName(PSM_Mapping* mapping);

// Whether the mapping still has its object's memory under it: false when
// another process cut the object shorter than the mapping (whether or not
// this process touched the missing part yet) or a closed mapping.
bool PSM_Intact(const PSM_Mapping* mapping);

// Writes one line through the log hook (PSM_SetLogProc), for the users of
// guarded mappings that must say what they lost.
void PSM_LogLine(int level, const char* text);

// Removes the leftovers of dead processes: every object in the shared-memory
// folder owned by this user whose name is `prefix` followed by a decimal
// process id of a process that no longer exists. Returns how many went.
int PSM_RemoveStale(const char* prefix);

// ---- named mutex ----------------------------------------------------------

struct PSM_SharedMutexBlock;  // lives in the shared object

struct PSM_Mutex {
  PSM_SharedMutexBlock* block = nullptr;  // null when closed
  PSM_Mapping mapping;
};

// Result of PSM_MutexLock.
enum class PSM_LockResult {
  kAcquired,   // the caller holds the mutex
  kRecovered,  // the holder died; the mutex was made consistent and is held
  kTimedOut,   // not held
  kFailed,     // not held: closed mutex, its memory cut short, or the lock call failed
};

// Creates the mutex `name` for this user, replacing any earlier object of the
// same name (a leftover of a crashed engine). Not held after creation. Returns
// 0 or the status of PSM_Create; kErrBadHandle when the mutex cannot be set up.
int PSM_MutexCreate(const char* name, PSM_Mutex* out);

// Opens the mutex `name` of this user that another process created. Returns 0,
// kErrExists when it does not exist (or is not set up yet), or PSM_Open's
// status.
int PSM_MutexOpen(const char* name, PSM_Mutex* out);

// Waits at most timeoutMs milliseconds (on the monotonic clock) for the mutex.
// Only kAcquired and kRecovered leave it held; the caller must then release it
// with PSM_MutexUnlock. A thread that already holds it gets kFailed.
PSM_LockResult PSM_MutexLock(PSM_Mutex* mutex, int32_t timeoutMs);

// Releases a mutex the calling thread holds. Returns 0, or kErrBadHandle when
// it is closed or not held by the caller.
int PSM_MutexUnlock(PSM_Mutex* mutex);

// Unmaps the mutex; the creator also unlinks its name. A mutex still held by
// this process stays held for the other side's robust recovery.
void PSM_MutexClose(PSM_Mutex* mutex);

// Whether the mutex's name still names the object this mutex maps (another
// process may have removed or replaced it). False for a closed mutex.
bool PSM_MutexNamed(const PSM_Mutex* mutex);

// Removes the leftovers of dead processes among this user's mutexes whose
// name starts with `name`: a mutex's name holds no process id (its maker's
// session names it), so a process killed without closing it leaves it
// behind for good unless the next one of its session replaces it. Each
// block records its maker; those whose maker no longer exists go. Returns
// how many went.
int PSM_RemoveStaleMutexes(const char* name);

// Both sweeps above in one: the objects named pidPrefix + a process id and
// the mutexes whose name starts with mutexPrefix (either may be null).
// The engine sweeps at every start and connect, where thousands of old
// mutexes of other sessions may lie, so this user's mutexes are kept in a
// record beside them ("qor_mutex_makers_<uid>", for the boot): a new mutex
// enters itself with its maker, and a listing of the folder enters the
// others, each read once. Within ten minutes of the last listing a sweep
// does not list the folder: it removes the mutexes of the record's dead
// makers and the memories named pidPrefix + their process ids; other
// pid-named leftovers wait for the next listing. PSM_RemoveStale, without
// mutexes, always lists. Returns how many went.
int PSM_RemoveStaleObjects(const char* pidPrefix, const char* mutexPrefix);
