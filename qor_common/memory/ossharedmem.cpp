// ossharedmem.cpp: the channel memory and mutex over platform/sharedmem.
#include "qor_common/memory/ossharedmem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/channel/pchannel.h"
#include "platform/runfolder/prunfolder.h"
#include "platform/sharedmem/psharedmem.h"
#include "qor_common/memory/osmemprivate.h"

namespace {

struct ChannelState {
  PSM_Mapping memory;
  PSM_Mutex mutex;
  bool haveMutex = false;
  char createdMutex[128] = {};  // the session name of the mutex this process made
  std::vector<uint8_t> lastHit;  // the hit record as this process last wrote it
};

ChannelState& State() {
  static ChannelState state;
  return state;
}

// Waits of this thread on the channel mutex that it has not released yet:
// the mutex is re-entrant, as the one it stands for, so a thread that holds
// it and waits again counts one more instead of failing on itself.
thread_local int32_t tMutexDepth = 0;

// The mutex and memory names are plain ASCII; anything else is refused.
bool NarrowName(const char16_t* name, char (&out)[128]) {
  if (!name || !*name) return false;
  size_t i = 0;
  for (; name[i]; ++i) {
    if (i + 1 >= sizeof(out) || name[i] < 0x21 || name[i] > 0x7E || name[i] == u'/') return false;
    out[i] = static_cast<char>(name[i]);
  }
  out[i] = '\0';
  return true;
}

// The mutex is one per session, as the engine is: its name also carries the
// identity of the session's run folder, so engines of one user in other
// sessions (and their start-ups, which remake the mutex) never share it.
bool SessionMutexName(const char16_t* name, char (&out)[128]) {
  if (!NarrowName(name, out)) return false;
  char folder[512];
  struct stat st {};
  if (PRF_GetRunFolder(folder, sizeof(folder)) != kNoErr || stat(folder, &st) != 0) return true;
  size_t n = std::strlen(out);
  int k = std::snprintf(out + n, sizeof(out) - n, "_%llx_%llx",
                        static_cast<unsigned long long>(st.st_dev),
                        static_cast<unsigned long long>(st.st_ino));
  return k > 0 && static_cast<size_t>(k) < sizeof(out) - n;
}

// What the names of this system's mutexes start with.
constexpr char kStaleMutexPrefix[] = "QORVIEW_";

void MemoryName(long pid, char (&out)[64]) {
  std::snprintf(out, sizeof(out), kChannelMemoryNameFormat, pid);
}

void PutU32LE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetU32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t MutexTraceId() {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(State().mutex.block));
}

}  // namespace

bool OS_CreateSharedMemory() {
  ChannelState& s = State();
  // Another process cut the mutex short, or removed or replaced its name:
  // it is made again, so that the controls that connect from now on open
  // the one this engine takes.
  if (s.haveMutex && s.createdMutex[0] &&
      (!PSM_Intact(&s.mutex.mapping) || !PSM_MutexNamed(&s.mutex))) {
    PSM_LogLine(1, "channel mutex: cut short or unnamed by another process; made again");
    PSM_MutexClose(&s.mutex);
    tMutexDepth = 0;
    s.haveMutex = PSM_MutexCreate(s.createdMutex, &s.mutex) == kNoErr;
  }
  if (s.memory.base && PSM_Intact(&s.memory)) return true;
  if (s.memory.base) {
    // Another process cut the memory short under us: it is made again, so
    // that the controls that connect from now on have one to read.
    PSM_LogLine(1, "channel memory: cut short by another process; made again");
    PSM_Close(&s.memory);
  }
  char name[64];
  MemoryName(static_cast<long>(getpid()), name);
  // A new object reads as zeros (PSM_Create makes one afresh): writing the
  // zeros again would take every page of it now, at the first connect.
  return PSM_Create(name, kChannelMemorySize, &s.memory) == kNoErr;
}

int OS_SetSharedMemory(const void* data, int32_t length) {
  if (length < 0 || length > kChannelMaxReply || (length > 0 && !data)) {
    sl_LogText(__FILE__, __LINE__, kLogTypeTrace,
               "qor_common, OS_SetSharedMemory, Exceeded MemFileMap limit!\r\n");
    return kErrRefused;
  }
  // The asking control gets its own copy with the request's result: the
  // memory below is shared by every control and may be overwritten first.
  PCH_ServerSetReply(data, static_cast<uint32_t>(length));
  ChannelState& s = State();
  if (!s.memory.base) return kNoErr;
  if (!OS_WaitForMutex()) return kErrBadHandle;
  auto* bytes = static_cast<uint8_t*>(s.memory.base);
  PutU32LE(bytes, static_cast<uint32_t>(length));
  if (length > 0) std::memcpy(bytes + 4, data, static_cast<size_t>(length));
  OS_ReleaseMutex();
  return kNoErr;
}

int OS_SetHitRecord(const void* data, int32_t length) {
  if (length < 0 || length > kChannelMemorySize - kChannelHitRecordOffset ||
      static_cast<uint32_t>(length) > PCH_MAX_SIDE_REPLY || (length > 0 && !data))
    return kErrRefused;
  uint8_t cleared[4] = {};
  if (length == 0) {
    data = cleared;
    length = 4;
  }
  PCH_ServerSetSideReply(data, static_cast<uint32_t>(length));
  ChannelState& s = State();
  const auto* record = static_cast<const uint8_t*>(data);
  s.lastHit.assign(record, record + length);
  if (!s.memory.base) return kNoErr;
  if (!OS_WaitForMutex()) return kErrBadHandle;
  auto* bytes = static_cast<uint8_t*>(s.memory.base);
  std::memcpy(bytes + kChannelHitRecordOffset, data, static_cast<size_t>(length));
  OS_ReleaseMutex();
  return kNoErr;
}

void OS_HitRecordRidesWithNotifications(bool on) {
  const std::vector<uint8_t>& hit = State().lastHit;
  if (on)
    PCH_ServerSetNotifySide(hit.data(), static_cast<uint32_t>(hit.size()));
  else
    PCH_ServerSetNotifySide(nullptr, 0);
}

int OS_SetBusyReply(bool busy) {
  uint8_t word[4];
  PutU32LE(word, busy ? kChannelBusyWord : 0);
  return OS_SetSharedMemory(word, 4);
}

bool OS_CreateMutex(const char16_t* name) {
  char narrow[128];
  if (!SessionMutexName(name, narrow)) return false;
  OS_CloseMutex();
  ChannelState& s = State();
  s.haveMutex = PSM_MutexCreate(narrow, &s.mutex) == kNoErr;
  if (s.haveMutex) std::snprintf(s.createdMutex, sizeof(s.createdMutex), "%s", narrow);
  return s.haveMutex;
}

void OS_CloseChannelMemory() { PSM_Close(&State().memory); }

void OS_LetGoOfChannelNames() {
  ChannelState& s = State();
  if (s.haveMutex) PSM_LetGoOfName(&s.mutex.mapping);
}

namespace {

// When this process last swept (steady clock), until a connect skips on it.
std::optional<std::chrono::steady_clock::time_point> gLastSweep;

}  // namespace

int OS_RemoveStaleSharedMemory() {
  char prefix[64];
  std::snprintf(prefix, sizeof(prefix), "%s", kChannelMemoryNameFormat);
  if (char* fmt = std::strstr(prefix, "%ld")) *fmt = '\0';
  // The mutexes of every session (their names start alike: the channel's,
  // and those tools and tests make).
  const int removed = PSM_RemoveStaleObjects(prefix, kStaleMutexPrefix);
  gLastSweep = std::chrono::steady_clock::now();
  return removed;
}

int OS_RemoveStaleSharedMemoryAtConnect() {
  const auto last = std::exchange(gLastSweep, std::nullopt);
  if (last && std::chrono::steady_clock::now() - *last < std::chrono::seconds(1)) return 0;
  return OS_RemoveStaleSharedMemory();
}

bool OS_OpenMutex(const char16_t* name) {
  char narrow[128];
  if (!SessionMutexName(name, narrow)) return false;
  OS_CloseMutex();
  ChannelState& s = State();
  s.haveMutex = PSM_MutexOpen(narrow, &s.mutex) == kNoErr;
  return s.haveMutex;
}

uint8_t* OS_OpenSharedMemory(int32_t enginePid) {
  ChannelState& s = State();
  PSM_Close(&s.memory);
  if (enginePid <= 0) return nullptr;
  char name[64];
  MemoryName(enginePid, name);
  if (PSM_Open(name, kChannelMemorySize, &s.memory) != kNoErr) return nullptr;
  return static_cast<uint8_t*>(s.memory.base);
}

void OS_CloseSharedMemory() {
  PSM_Close(&State().memory);
  OS_CloseMutex();
}

int OS_TakeSharedMemoryReply(void* out, int32_t capacity, int32_t* length) {
  if (length) *length = 0;
  ChannelState& s = State();
  if (!s.memory.base) return kErrBadHandle;
  if (!OS_WaitForMutex()) return kErrBadHandle;
  auto* bytes = static_cast<uint8_t*>(s.memory.base);
  uint32_t n = GetU32LE(bytes);
  int status = kNoErr;
  if (n > static_cast<uint32_t>(kChannelMaxReply)) {
    PutU32LE(bytes, 0);
    status = kErrBadArg;
  } else if (n > 0) {
    if (length) *length = static_cast<int32_t>(n);
    if (out && capacity > 0)
      std::memcpy(out, bytes + 4, static_cast<size_t>(capacity < static_cast<int32_t>(n) ? capacity : n));
    bool busy = n == 4 && GetU32LE(bytes + 4) == kChannelBusyWord;
    if (!busy) PutU32LE(bytes, 0);
  }
  OS_ReleaseMutex();
  return status;
}

bool OS_WaitForMutex(int32_t timeoutMs) {
  ChannelState& s = State();
  if (!s.haveMutex) return false;
  if (tMutexDepth > 0) {
    ++tMutexDepth;
    return true;
  }
  PSM_LockResult r = PSM_MutexLock(&s.mutex, timeoutMs);
  if (r == PSM_LockResult::kAcquired || r == PSM_LockResult::kRecovered) {
    tMutexDepth = 1;
    return true;
  }
  char text[96];
  std::snprintf(text, sizeof text, "qor_common, OS_WaitForMutex(0x%08x, %ld) exceeded time limit!\r\n",
                MutexTraceId(), static_cast<long>(timeoutMs));
  sl_LogText(__FILE__, __LINE__, kLogTypeTrace, text);
  return false;
}

bool OS_ReleaseMutex() {
  ChannelState& s = State();
  if (!s.haveMutex) return false;
  if (tMutexDepth > 1) {
    --tMutexDepth;
    return true;
  }
  if (PSM_MutexUnlock(&s.mutex) == kNoErr) {
    tMutexDepth = 0;
    return true;
  }
  char text[64];
  std::snprintf(text, sizeof text, "qor_common, OS_ReleaseMutex(0x%08x) failed!\n", MutexTraceId());
  sl_LogText(__FILE__, __LINE__, kLogTypeTrace, text);
  return false;
}

bool OS_CloseMutex() {
  ChannelState& s = State();
  tMutexDepth = 0;
  s.createdMutex[0] = 0;
  if (!s.haveMutex) return false;
  PSM_MutexClose(&s.mutex);
  s.haveMutex = false;
  return true;
}

uint8_t* OS_GetSharedMemory() { return static_cast<uint8_t*>(State().memory.base); }
