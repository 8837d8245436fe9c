// psharedmem.cpp: POSIX shared memory and the robust process-shared mutex.
#include "platform/sharedmem/psharedmem.h"
#include "platform/sharedmem/psmblock.h"
#include "platform/sharedmem/psmguard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

namespace {

std::atomic<PSM_LogProc> gLog{nullptr};

// An object of another user holds the name: say whose, and how to free it.
void ReportSquatted(const char* objName) {
  PSM_LogProc proc = gLog.load();
  if (!proc) return;
  std::string path = std::string("/dev/shm") + objName;
  struct stat st {};
  char line[512];
  if (stat(path.c_str(), &st) == 0)
    std::snprintf(line, sizeof(line),
                  "shared memory: %s belongs to user %u, not to us; it is left alone (that user "
                  "or root can remove %s)",
                  objName, static_cast<unsigned>(st.st_uid), path.c_str());
  else
    std::snprintf(line, sizeof(line), "shared memory: %s exists and cannot be opened by us (%s)",
                  objName, path.c_str());
  proc(1, line);
}

// Writes "/name" into out; false when the name is empty, holds another '/'
// or does not fit.
bool MakeObjectName(const char* name, char (&out)[256]) {
  if (!name) return false;
  if (name[0] == '/') ++name;
  size_t len = std::strlen(name);
  if (len == 0 || len + 2 > sizeof(out) || std::strchr(name, '/')) return false;
  out[0] = '/';
  std::memcpy(out + 1, name, len + 1);
  return true;
}

// Maps fd (already sized), guards the mapping and fills *out, which keeps
// fd; fd is closed on failure.
int MapFd(int fd, size_t size, const char* objName, bool creator, PSM_Mapping* out) {
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    close(fd);
    return kErrMemory;
  }
  PSM_GuardMapping(base, size);
  out->base = base;
  out->size = size;
  out->creator = creator;
  out->fd = fd;
  std::snprintf(out->name, sizeof(out->name), "%s", objName);
  return kNoErr;
}

}  // namespace

PSM_LogProc PSM_SetLogProc(PSM_LogProc proc) { return gLog.exchange(proc); }

int PSM_Create(const char* name, size_t size, PSM_Mapping* out) {
  if (!out) return kErrBadArg;
  *out = PSM_Mapping{};
  char objName[256];
  if (!MakeObjectName(name, objName) || size == 0) return kErrBadArg;
  int fd = shm_open(objName, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && errno == EEXIST) {
    // A leftover of a process that died without unlinking: replace it, but
    // only when it is ours.
    int old = shm_open(objName, O_RDONLY, 0);
    struct stat st {};
    bool ours = old >= 0 && fstat(old, &st) == 0 && st.st_uid == geteuid();
    if (old >= 0) close(old);
    if (!ours) {
      ReportSquatted(objName);
      return kErrOpenAccess;
    }
    shm_unlink(objName);
    fd = shm_open(objName, O_RDWR | O_CREAT | O_EXCL, 0600);
  }
  if (fd < 0) return kErrOpenAccess;
  // The mode given to shm_open is filtered by the umask; make it exact.
  fchmod(fd, 0600);
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    shm_unlink(objName);
    return kErrMemory;
  }
  int status = MapFd(fd, size, objName, true, out);
  if (status != kNoErr) shm_unlink(objName);
  return status;  // a fresh object reads as zeros
}

int PSM_Open(const char* name, size_t size, PSM_Mapping* out) {
  if (!out) return kErrBadArg;
  *out = PSM_Mapping{};
  char objName[256];
  if (!MakeObjectName(name, objName) || size == 0) return kErrBadArg;
  int fd = shm_open(objName, O_RDWR, 0);
  if (fd < 0) return errno == ENOENT ? kErrExists : kErrOpenAccess;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() ||
      static_cast<size_t>(st.st_size) < size) {
    close(fd);
    return kErrOpenAccess;
  }
  return MapFd(fd, size, objName, false, out);
}

bool PSM_Named(const PSM_Mapping* mapping) {
  if (!mapping || !mapping->base || mapping->fd < 0) return false;
  struct stat mine {}, named {};
  const std::string path = std::string("/dev/shm") + mapping->name;
  return fstat(mapping->fd, &mine) == 0 && stat(path.c_str(), &named) == 0 &&
         mine.st_ino == named.st_ino && mine.st_dev == named.st_dev;
}

void PSM_LetGoOfName(PSM_Mapping* mapping) {
  if (!mapping || !mapping->creator) return;
  if (PSM_Named(mapping)) shm_unlink(mapping->name);
  mapping->creator = false;
}

void PSM_Close(PSM_Mapping* mapping) {
  if (!mapping || !mapping->base) return;
  // The name may have been made again by another process meanwhile (a
  // process of the same part that started while this one ended): that
  // object is not this one's to unlink.
  PSM_LetGoOfName(mapping);
  PSM_UnguardMapping(mapping->base);
  munmap(mapping->base, mapping->size);
  if (mapping->fd >= 0) close(mapping->fd);
  *mapping = PSM_Mapping{};
}

bool PSM_Intact(const PSM_Mapping* mapping) {
  if (!mapping || !mapping->base || PSM_MappingLost(mapping->base)) return false;
  struct stat st {};
  return mapping->fd < 0 ||
         (fstat(mapping->fd, &st) == 0 && static_cast<size_t>(st.st_size) >= mapping->size);
}

void PSM_LogLine(int level, const char* text) {
  if (PSM_LogProc proc = gLog.load(); proc && text) proc(level, text);
}

// ---- named mutex ----------------------------------------------------------

namespace {

// "/<name>_<uid>": the mutex of one user.
bool MutexObjectName(const char* name, char (&out)[256]) {
  if (!name || !*name) return false;
  if (name[0] == '/') ++name;
  int n = std::snprintf(out, sizeof(out), "/%s_%u", name, static_cast<unsigned>(geteuid()));
  return n > 0 && static_cast<size_t>(n) < sizeof(out) && !std::strchr(out + 1, '/');
}

}  // namespace

int PSM_MutexCreate(const char* name, PSM_Mutex* out) {
  if (!out) return kErrBadArg;
  *out = PSM_Mutex{};
  char objName[256];
  if (!MutexObjectName(name, objName)) return kErrBadArg;
  // A leftover of a crashed engine may hold a dead owner or a half-made
  // block: never reuse it.
  int status = PSM_Create(objName, sizeof(PSM_SharedMutexBlock), &out->mapping);
  if (status != kNoErr) return status;
  auto* block = new (out->mapping.base) PSM_SharedMutexBlock;
  pthread_mutexattr_t attr;
  bool ok = pthread_mutexattr_init(&attr) == 0;
  ok = ok && pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0;
  ok = ok && pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0;
  // Error checking: a second lock by the holder fails instead of deadlocking,
  // and only the holder may unlock.
  ok = ok && pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK) == 0;
  ok = ok && pthread_mutex_init(&block->mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  if (!ok) {
    PSM_Close(&out->mapping);
    return kErrBadHandle;
  }
  block->creator = static_cast<int32_t>(getpid());
  block->ready.store(kPsmReadyMagic, std::memory_order_release);
  out->block = block;
  struct stat st {};
  if (fstat(out->mapping.fd, &st) == 0) PsmRecordMutex(objName, st.st_ino, block->creator);
  return kNoErr;
}

int PSM_MutexOpen(const char* name, PSM_Mutex* out) {
  if (!out) return kErrBadArg;
  *out = PSM_Mutex{};
  char objName[256];
  if (!MutexObjectName(name, objName)) return kErrBadArg;
  int status = PSM_Open(objName, sizeof(PSM_SharedMutexBlock), &out->mapping);
  if (status != kNoErr) return status;
  auto* block = static_cast<PSM_SharedMutexBlock*>(out->mapping.base);
  if (block->ready.load(std::memory_order_acquire) != kPsmReadyMagic) {
    PSM_Close(&out->mapping);
    return kErrExists;
  }
  out->block = block;
  return kNoErr;
}

PSM_LockResult PSM_MutexLock(PSM_Mutex* mutex, int32_t timeoutMs) {
  if (!mutex || !mutex->block) return PSM_LockResult::kFailed;
  // A block that another process cut short holds no mutex any more.
  if (!PSM_Intact(&mutex->mapping)) return PSM_LockResult::kFailed;
  if (timeoutMs < 0) timeoutMs = 0;
  timespec deadline {};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int rc = pthread_mutex_clocklock(&mutex->block->mutex, CLOCK_MONOTONIC, &deadline);
  switch (rc) {
    case 0:
      return PSM_LockResult::kAcquired;
    case EOWNERDEAD:
      // The holder died inside its copy; the reply area may be half written,
      // but the lock itself is sound again once marked consistent.
      if (pthread_mutex_consistent(&mutex->block->mutex) != 0) {
        pthread_mutex_unlock(&mutex->block->mutex);
        return PSM_LockResult::kFailed;
      }
      return PSM_LockResult::kRecovered;
    case ETIMEDOUT:
      return PSM_LockResult::kTimedOut;
    default:  // EDEADLK (already held), ENOTRECOVERABLE, EINVAL
      return PSM_LockResult::kFailed;
  }
}

int PSM_MutexUnlock(PSM_Mutex* mutex) {
  if (!mutex || !mutex->block) return kErrBadHandle;
  return pthread_mutex_unlock(&mutex->block->mutex) == 0 ? kNoErr : kErrBadHandle;
}

void PSM_MutexClose(PSM_Mutex* mutex) {
  if (!mutex || !mutex->block) return;
  mutex->block = nullptr;
  PSM_Close(&mutex->mapping);
}

bool PSM_MutexNamed(const PSM_Mutex* mutex) {
  return mutex && mutex->block && PSM_Named(&mutex->mapping);
}
