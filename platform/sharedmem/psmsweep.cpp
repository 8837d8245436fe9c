// psmsweep.cpp: removing the shared objects of dead processes.
//
// The sweep runs at every engine start and connect and at every tool's
// start, and the shared-memory folder can hold thousands of mutexes of
// other sessions (every session names its own, and tests make a session
// per run). Judging a mutex means opening it and reading its maker from its
// block; doing that for each of them at every sweep cost milliseconds, and
// even listing the folder costs most of one. So this user's mutexes are
// kept in a record beside them, which lives as long as they do (until the
// next boot):
// - a mutex is entered with its maker when it is made (PsmRecordMutex);
// - a listing of the folder enters what it finds that the record lacks
//   (mutexes of other programs or older builds), reading each once;
// - within kListingServes of the last listing a sweep does not list the
//   folder: it asks the system about each maker in the record whether it
//   still lives (one call each), and removes a dead maker's mutex and the
//   memory named after its process id. What the record cannot know (a
//   pid-named object of a process that made no mutex) goes at the next
//   listing.
//
// The record is a cache of what the folder holds: a missing, foreign or
// damaged one costs a listing and nothing else. An entry names an object by
// its name and inode; a name made again is another object (another inode).
// Readers and writers hold the record's lock (flock) while they use it, so
// no entry is lost to two processes writing at once; a process that cannot
// have the lock soon sweeps without the record.
#include "platform/sharedmem/psharedmem.h"
#include "platform/sharedmem/psmblock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kShmFolder[] = "/dev/shm";

// How long a listing of the folder serves later sweeps.
constexpr int64_t kListingServesNs = int64_t{600} * 1000000000;  // ten minutes

// What an entry says of its object: the maker's process id (> 0); 0 for a
// mutex whose block names no maker (made before blocks recorded one: never
// judged, never removed); kNotAMutex for an object of another size, which
// never becomes a mutex of ours.
constexpr int32_t kNotAMutex = -1;

struct Known {
  uint64_t inode;
  int32_t maker;
  std::string name;  // without the leading '/'
};

bool Before(const Known& a, const Known& b) {
  return a.inode != b.inode ? a.inode < b.inode : a.name < b.name;
}

struct Record {
  int fd = -1;            // the record, locked; -1: none (nothing read or kept)
  int64_t listedAt = 0;   // boot-clock time of the last listing; 0 none
  std::vector<Known> entries;
  bool changed = false;
};

// The file: "QMM2", the entry count (u32), the time of the last listing
// (i64, nanoseconds of the boot clock); then per entry the inode (u64), the
// maker (i32), the name's length (u16) and the name. Little-endian.
constexpr uint32_t kRecordMagic = 0x324D4D51;
constexpr size_t kHeaderBytes = 16, kEntryFixedBytes = 14;
constexpr size_t kMostRecordBytes = size_t{64} << 20;

void PutLE(std::string* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}

uint64_t GetLE(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

int64_t BootClockNs() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void RecordName(char (&out)[64]) {
  std::snprintf(out, sizeof(out), "qor_mutex_makers_%u", static_cast<unsigned>(geteuid()));
}

// Reads the whole file into r (entries in order); a file that does not
// read as a record leaves r empty, as a new record is.
void ParseRecord(int fd, Record* r) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kHeaderBytes) ||
      static_cast<size_t>(st.st_size) > kMostRecordBytes)
    return;
  std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
  if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return;
  if (GetLE(bytes.data(), 4) != kRecordMagic) return;
  const uint64_t count = GetLE(bytes.data() + 4, 4);
  std::vector<Known> entries;
  size_t at = kHeaderBytes;
  for (uint64_t i = 0; i < count; ++i) {
    if (bytes.size() - at < kEntryFixedBytes) return;
    const unsigned char* e = bytes.data() + at;
    const size_t len = GetLE(e + 12, 2);
    if (len == 0 || bytes.size() - at - kEntryFixedBytes < len) return;
    entries.push_back(Known{GetLE(e, 8), static_cast<int32_t>(static_cast<uint32_t>(GetLE(e + 8, 4))),
                            std::string(reinterpret_cast<const char*>(e + kEntryFixedBytes), len)});
    at += kEntryFixedBytes + len;
  }
  if (at != bytes.size()) return;
  std::sort(entries.begin(), entries.end(), Before);
  r->entries = std::move(entries);
  r->listedAt = static_cast<int64_t>(GetLE(bytes.data() + 8, 8));
}

// This user's record, made when there is none, locked and read. fd -1 when
// it belongs to another user, is no plain file or stays locked by another
// process for waitMs (a sweep never waits long on a stopped process).
Record OpenRecord(int folder, int waitMs) {
  Record r;
  char name[64];
  RecordName(name);
  const int fd = openat(folder, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return r;
  struct stat st {};
  bool locked = false;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
    for (int tries = 0; tries <= waitMs && !locked; ++tries) {
      locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (!locked && errno != EWOULDBLOCK && errno != EINTR) break;
      if (!locked) usleep(1000);
    }
  }
  if (!locked) {
    close(fd);
    return r;
  }
  r.fd = fd;
  ParseRecord(fd, &r);
  return r;
}

// Writes the record back when it changed, and lets it go.
void CloseRecord(Record* r) {
  if (r->fd < 0) return;
  if (r->changed) {
    std::string bytes;
    bytes.reserve(kHeaderBytes + r->entries.size() * 48);
    PutLE(&bytes, kRecordMagic, 4);
    PutLE(&bytes, r->entries.size(), 4);
    PutLE(&bytes, static_cast<uint64_t>(r->listedAt), 8);
    for (const Known& k : r->entries) {
      PutLE(&bytes, k.inode, 8);
      PutLE(&bytes, static_cast<uint32_t>(k.maker), 4);
      PutLE(&bytes, k.name.size(), 2);
      bytes += k.name;
    }
    // A write cut short leaves a file that does not read as a record: the
    // next sweep lists the folder and writes it anew.
    if (bytes.size() <= kMostRecordBytes &&
        pwrite(r->fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()))
      (void)!ftruncate(r->fd, static_cast<off_t>(bytes.size()));
    else
      (void)!ftruncate(r->fd, 0);
  }
  close(r->fd);  // and with it the lock
  r->fd = -1;
}

bool Dead(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

// Removes `name` when it still names the object of that inode and is ours:
// one that a new process made under the name meanwhile stays.
bool RemoveIfStill(int folder, const char* name, uint64_t inode) {
  struct stat now {};
  return fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == inode &&
         now.st_uid == geteuid() && unlinkat(folder, name, 0) == 0;
}

// Removes the object named prefix + pid when it is ours (pid is dead).
bool RemovePidObject(int folder, const char* prefix, pid_t pid) {
  char name[256];
  const int n = std::snprintf(name, sizeof(name), "%s%ld", prefix, static_cast<long>(pid));
  struct stat st {};
  return n > 0 && static_cast<size_t>(n) < sizeof(name) &&
         fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && RemoveIfStill(folder, name, st.st_ino);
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

// What an object not in the record is, read from its block (Known::maker).
// False when it cannot be told yet (gone, or a mutex still being made: its
// size or its ready word not set yet), so that it is neither judged nor
// entered.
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
    } else if (st.st_size != 0 &&
               pread(fd, head, sizeof(head), 0) == static_cast<ssize_t>(sizeof(head)) &&
               head[0] == kPsmReadyMagic) {
      *maker = static_cast<int32_t>(head[1]);
      told = true;
    }
  }
  close(fd);
  return told;
}

// Which names a sweep judges as mutexes.
struct MutexNames {
  const char* prefix;
  size_t plen;
  char uidSuffix[24];
  size_t slen;
  bool Match(const char* name) const {
    const size_t len = std::strlen(name);
    return plen > 0 && len >= plen + slen && std::strncmp(name, prefix, plen) == 0 &&
           std::strcmp(name + len - slen, uidSuffix) == 0;
  }
};

// Whether a maker is dead, asked of the system once per maker within a
// sweep: one engine makes several mutexes, and a busy machine's record
// names the same few makers again and again.
struct DeadMakers {
  std::vector<std::pair<pid_t, bool>> told;
  bool operator()(pid_t pid) {
    for (const auto& [p, dead] : told)
      if (p == pid) return dead;
    const bool dead = Dead(pid);
    told.emplace_back(pid, dead);
    return dead;
  }
};

// The sweep within a listing's time: the record's makers only.
int SweepKnown(int folder, Record* r, const char* pidPrefix, const MutexNames& mutexes) {
  int removed = 0;
  DeadMakers isDead;
  auto dead = [&](const Known& k) {
    if (k.maker <= 0 || !mutexes.Match(k.name.c_str()) || !isDead(k.maker)) return false;
    removed += RemoveIfStill(folder, k.name.c_str(), k.inode);
    if (pidPrefix) removed += RemovePidObject(folder, pidPrefix, k.maker);
    return true;
  };
  const size_t before = r->entries.size();
  r->entries.erase(std::remove_if(r->entries.begin(), r->entries.end(), dead), r->entries.end());
  r->changed = r->changed || r->entries.size() != before;
  return removed;
}

// The sweep with a listing: every pid-named object and every mutex of the
// folder, read once and entered in the record (when there is one).
int SweepListing(int folder, Record* r, const char* pidPrefix, const MutexNames& mutexes) {
  const int listFd = dup(folder);
  DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (!dir) {
    if (listFd >= 0) close(listFd);
    return 0;
  }
  const size_t plen = pidPrefix ? std::strlen(pidPrefix) : 0;
  std::vector<Known> keep;  // the record's entries still listed, and the news
  keep.reserve(r->entries.size() + 16);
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
    Known k{ent->d_ino, 0, n};
    const auto it = std::lower_bound(r->entries.begin(), r->entries.end(), k, Before);
    const bool listed = it != r->entries.end() && it->inode == k.inode && it->name == k.name;
    if (!mutexes.Match(n)) {
      if (listed) keep.push_back(*it);  // another sweep's, under another prefix
      continue;
    }
    if (listed) {
      k.maker = it->maker;
    } else {
      if (!ReadMaker(folder, n, &k.inode, &k.maker)) continue;
      r->changed = true;
    }
    if (k.maker > 0 && Dead(k.maker) && RemoveIfStill(folder, n, k.inode)) {
      ++removed;
      continue;
    }
    keep.push_back(std::move(k));
  }
  closedir(dir);
  r->changed = r->changed || keep.size() != r->entries.size();
  std::sort(keep.begin(), keep.end(), Before);
  r->entries = std::move(keep);
  return removed;
}

}  // namespace

void PsmRecordMutex(const char* objName, uint64_t inode, int32_t maker) {
  if (!objName) return;
  if (objName[0] == '/') ++objName;
  const int folder = open(kShmFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  Record r = OpenRecord(folder, 1000);
  if (r.fd < 0) {
    // A mutex the record lacks would not be judged until the next listing:
    // without the record the next sweep lists the folder and makes it anew.
    char name[64];
    RecordName(name);
    unlinkat(folder, name, 0);
  } else {
    // The object the name held before is gone with its name.
    r.entries.erase(std::remove_if(r.entries.begin(), r.entries.end(),
                                   [&](const Known& k) { return k.name == objName; }),
                    r.entries.end());
    Known k{inode, maker, objName};
    r.entries.insert(std::upper_bound(r.entries.begin(), r.entries.end(), k, Before), k);
    r.changed = true;
    CloseRecord(&r);
  }
  close(folder);
}

int PSM_RemoveStaleObjects(const char* pidPrefix, const char* mutexPrefix) {
  if (pidPrefix && pidPrefix[0] == '/') ++pidPrefix;
  if (mutexPrefix && mutexPrefix[0] == '/') ++mutexPrefix;
  if (pidPrefix && !*pidPrefix) pidPrefix = nullptr;
  if (mutexPrefix && !*mutexPrefix) mutexPrefix = nullptr;
  if (!pidPrefix && !mutexPrefix) return 0;
  MutexNames mutexes{mutexPrefix, mutexPrefix ? std::strlen(mutexPrefix) : 0, {}, 0};
  std::snprintf(mutexes.uidSuffix, sizeof(mutexes.uidSuffix), "_%u", static_cast<unsigned>(geteuid()));
  mutexes.slen = std::strlen(mutexes.uidSuffix);
  const int folder = open(kShmFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return 0;
  // Only a sweep of mutexes uses the record: the pid-named objects of
  // processes without a mutex are found by listing alone.
  Record r = mutexPrefix ? OpenRecord(folder, 100) : Record{};
  const int64_t now = BootClockNs();
  int removed = 0;
  if (r.fd >= 0 && r.listedAt > 0 && now >= r.listedAt && now - r.listedAt < kListingServesNs) {
    removed = SweepKnown(folder, &r, pidPrefix, mutexes);
  } else {
    removed = SweepListing(folder, &r, pidPrefix, mutexes);
    r.listedAt = now;
    r.changed = true;
  }
  CloseRecord(&r);
  close(folder);
  return removed;
}

int PSM_RemoveStale(const char* prefix) { return PSM_RemoveStaleObjects(prefix, nullptr); }

int PSM_RemoveStaleMutexes(const char* name) { return PSM_RemoveStaleObjects(nullptr, name); }
