// psmsweep.cpp: removing the shared objects of dead processes.
//
// The sweep runs at every engine start and every connect, and the
// shared-memory folder can hold thousands of mutexes of other sessions
// (every session names its own, and tests make a session per run). Judging
// a mutex means opening it and reading its maker from its block; doing that
// for each of them at every sweep cost milliseconds. So what a sweep learns
// of a mutex (whose it is, or that it never will be one) is kept in a small
// record of this user's in the same folder, which lives as long as the
// objects it describes (until the next boot): a later sweep lists the folder
// once, opens only the objects the record does not know, and asks the
// system about each known maker whether it still lives (one call, no file).
//
// The record is a cache and nothing more: a missing, foreign, damaged or
// outdated one only costs the opens it would have saved. An object is known
// by its inode and a hash of its name, both from the folder's listing; a
// name replaced by a new object has a new inode. Two sweeps at once may each
// write the record; the later rename wins and the other's news are learnt
// again by the next sweep.
#include "platform/sharedmem/psharedmem.h"
#include "platform/sharedmem/psmblock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char kShmFolder[] = "/dev/shm";

// The record's name, per user (another user's record is never read).
void RecordName(char (&out)[64], bool temporary) {
  if (temporary)
    std::snprintf(out, sizeof(out), "qor_mutex_makers_%u.%ld", static_cast<unsigned>(geteuid()),
                  static_cast<long>(getpid()));
  else
    std::snprintf(out, sizeof(out), "qor_mutex_makers_%u", static_cast<unsigned>(geteuid()));
}

// What a record entry says of an object.
constexpr int32_t kNotAMutex = -1;  // of another size: never a mutex of ours
// 0: a mutex whose block names no maker (made before blocks recorded it):
// never judged, never removed. > 0: the maker's process id.

struct Known {
  uint64_t inode;
  uint32_t nameHash;
  int32_t maker;
};

// The record in the file: "QMMK", the entry count, then per entry the inode
// (8 bytes), the name's hash and the maker (4 each), all little-endian.
constexpr uint32_t kRecordMagic = 0x4B4D4D51;
constexpr size_t kHeaderBytes = 8, kEntryBytes = 16;
constexpr size_t kMostEntries = 1u << 20;

uint32_t NameHash(const char* name) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    h = (h ^ *p) * 16777619u;
  return h;
}

bool Before(const Known& a, const Known& b) {
  return a.inode != b.inode ? a.inode < b.inode : a.nameHash < b.nameHash;
}

void PutLE(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// The record's entries in order (Before); empty when there is none of ours
// or it does not read whole.
std::vector<Known> ReadRecord(int folder) {
  std::vector<Known> known;
  char name[64];
  RecordName(name, false);
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return known;
  struct stat st {};
  std::vector<uint8_t> bytes;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
      static_cast<size_t>(st.st_size) >= kHeaderBytes &&
      static_cast<size_t>(st.st_size) <= kHeaderBytes + kMostEntries * kEntryBytes) {
    bytes.resize(static_cast<size_t>(st.st_size));
    if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) bytes.clear();
  }
  close(fd);
  if (bytes.size() < kHeaderBytes || GetLE(bytes.data(), 4) != kRecordMagic) return known;
  const uint64_t count = GetLE(bytes.data() + 4, 4);
  if (count != (bytes.size() - kHeaderBytes) / kEntryBytes ||
      (bytes.size() - kHeaderBytes) % kEntryBytes != 0)
    return known;
  known.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* e = bytes.data() + kHeaderBytes + i * kEntryBytes;
    Known k{GetLE(e, 8), static_cast<uint32_t>(GetLE(e + 8, 4)),
            static_cast<int32_t>(static_cast<uint32_t>(GetLE(e + 12, 4)))};
    known.push_back(k);
  }
  std::sort(known.begin(), known.end(), Before);
  return known;
}

// Writes the record whole under a name of this process and renames it into
// place, so that a reader sees the old record or the new one.
void WriteRecord(int folder, const std::vector<Known>& entries) {
  if (entries.size() > kMostEntries) return;
  std::vector<uint8_t> bytes(kHeaderBytes + entries.size() * kEntryBytes);
  PutLE(bytes.data(), kRecordMagic, 4);
  PutLE(bytes.data() + 4, entries.size(), 4);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = bytes.data() + kHeaderBytes + i * kEntryBytes;
    PutLE(e, entries[i].inode, 8);
    PutLE(e + 8, entries[i].nameHash, 4);
    PutLE(e + 12, static_cast<uint32_t>(entries[i].maker), 4);
  }
  char temporary[64], final[64];
  RecordName(temporary, true);
  RecordName(final, false);
  // A file under this process's name is a leftover of an earlier process
  // of the same id that died writing it.
  unlinkat(folder, temporary, 0);
  const int fd = openat(folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  // A record under the final name that is not ours cannot be replaced (the
  // folder is sticky): the rename fails and the cache is simply not kept.
  if (!written || renameat(folder, temporary, folder, final) != 0) unlinkat(folder, temporary, 0);
}

bool Dead(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

// Removes `name` when it still names the object of that inode and is ours:
// one that a new process made under the name meanwhile stays.
bool RemoveIfStill(int folder, const char* name, uint64_t inode) {
  struct stat now {};
  return fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == inode &&
         now.st_uid == geteuid() && unlinkat(folder, name, 0) == 0;
}

// A process id spelled in decimal after the prefix, else 0.
pid_t PidAfter(const char* name, const char* prefix, size_t plen) {
  if (std::strncmp(name, prefix, plen) != 0) return 0;
  const char* digits = name + plen;
  const size_t n = std::strlen(digits);
  if (n == 0 || n > 9) return 0;
  for (const char* p = digits; *p; ++p)
    if (*p < '0' || *p > '9') return 0;
  return static_cast<pid_t>(std::atol(digits));
}

// What an object not in the record is, read from its block: its maker, 0
// for a mutex without one, kNotAMutex for an object that never becomes a
// mutex of ours. False when it cannot be told yet (gone, or a mutex still
// being made: its size or its ready word not set yet), so that it is
// neither judged nor remembered.
bool ReadMaker(int folder, const char* name, uint64_t* inode, int32_t* maker) {
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  uint32_t head[2] = {};
  bool told = false;
  if (fstat(fd, &st) == 0) {
    *inode = st.st_ino;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      *maker = kNotAMutex;
      told = true;
    } else if (st.st_size != 0 && st.st_size != static_cast<off_t>(sizeof(PSM_SharedMutexBlock))) {
      *maker = kNotAMutex;  // a mutex's object is never resized once made
      told = true;
    } else if (st.st_size != 0 && pread(fd, head, sizeof(head), 0) == static_cast<ssize_t>(sizeof(head)) &&
               head[0] == kPsmReadyMagic) {
      *maker = static_cast<int32_t>(head[1]);
      told = true;
    }
  }
  close(fd);
  return told;
}

}  // namespace

int PSM_RemoveStaleObjects(const char* pidPrefix, const char* mutexPrefix) {
  if (pidPrefix && pidPrefix[0] == '/') ++pidPrefix;
  if (mutexPrefix && mutexPrefix[0] == '/') ++mutexPrefix;
  const size_t plen = pidPrefix ? std::strlen(pidPrefix) : 0;
  const size_t mlen = mutexPrefix ? std::strlen(mutexPrefix) : 0;
  if (plen == 0 && mlen == 0) return 0;
  DIR* dir = opendir(kShmFolder);
  if (!dir) return 0;
  const int folder = dirfd(dir);
  char uidSuffix[24];
  std::snprintf(uidSuffix, sizeof(uidSuffix), "_%u", static_cast<unsigned>(geteuid()));
  const size_t slen = std::strlen(uidSuffix);
  std::vector<Known> known;
  if (mlen) known = ReadRecord(folder);
  const size_t knownBefore = known.size();
  std::vector<Known> keep;  // the record's entries still listed, and the news
  keep.reserve(known.size() + 16);
  bool learnt = false;
  int removed = 0;
  while (dirent* ent = readdir(dir)) {
    const char* n = ent->d_name;
    if (plen) {
      const pid_t pid = PidAfter(n, pidPrefix, plen);
      if (pid > 0) {
        struct stat st {};
        if (Dead(pid) && fstatat(folder, n, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            RemoveIfStill(folder, n, st.st_ino))
          ++removed;
        continue;
      }
    }
    if (!mlen) continue;
    const uint32_t hash = NameHash(n);
    const Known probe{ent->d_ino, hash, 0};
    const auto it = std::lower_bound(known.begin(), known.end(), probe, Before);
    const bool listed = it != known.end() && it->inode == ent->d_ino && it->nameHash == hash;
    const size_t len = std::strlen(n);
    const bool candidate = len >= mlen + slen && std::strncmp(n, mutexPrefix, mlen) == 0 &&
                           std::strcmp(n + len - slen, uidSuffix) == 0;
    if (!candidate) {
      if (listed) keep.push_back(*it);  // another sweep's, under another prefix
      continue;
    }
    Known k{ent->d_ino, hash, 0};
    if (listed) {
      k = *it;
    } else {
      uint64_t inode = 0;
      if (!ReadMaker(folder, n, &inode, &k.maker)) continue;
      k.inode = inode;
      learnt = true;
    }
    if (k.maker > 0 && Dead(k.maker)) {
      if (RemoveIfStill(folder, n, k.inode)) {
        ++removed;
        continue;
      }
    }
    keep.push_back(k);
  }
  closedir(dir);
  // Rewritten when it learnt something or lists what is gone: a sweep that
  // finds everything as the record says writes nothing.
  if (mlen && (learnt || keep.size() != knownBefore)) {
    if (int again = open(kShmFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC); again >= 0) {
      WriteRecord(again, keep);
      close(again);
    }
  }
  return removed;
}

int PSM_RemoveStale(const char* prefix) {
  return prefix && *prefix && std::strcmp(prefix, "/") != 0 ? PSM_RemoveStaleObjects(prefix, nullptr) : 0;
}

int PSM_RemoveStaleMutexes(const char* name) {
  return name && *name && std::strcmp(name, "/") != 0 ? PSM_RemoveStaleObjects(nullptr, name) : 0;
}
