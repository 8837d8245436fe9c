// Shared memory and the robust mutex, across processes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sharedmem/psharedmem.h"

namespace {

std::string UniqueName(const char* stem) {
  return std::string("/qortest_") + stem + "_" + std::to_string(getpid());
}

// Waits (bounded) for one byte on a pipe.
bool WaitByte(int fd, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  char c;
  return select(fd + 1, &set, nullptr, nullptr, &tv) == 1 && read(fd, &c, 1) == 1;
}

TEST(SharedMemory, CreatorAndOpenerShareBytesAcrossProcesses) {
  const size_t kSize = 270336;
  std::string name = UniqueName("mem");
  PSM_Mapping created;
  ASSERT_EQ(PSM_Create(name.c_str(), kSize, &created), 0);
  auto* bytes = static_cast<uint8_t*>(created.base);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[kSize - 1], 0);
  pid_t child = fork();
  if (child == 0) {
    PSM_Mapping opened;
    if (PSM_Open(name.c_str(), kSize, &opened) != 0) _exit(2);
    static_cast<uint8_t*>(opened.base)[kSize - 1] = 0xA5;
    PSM_Close(&opened);  // an opener never unlinks
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(bytes[kSize - 1], 0xA5);
  // Larger than the object: refused.
  PSM_Mapping tooBig;
  EXPECT_EQ(PSM_Open(name.c_str(), kSize + 1, &tooBig), kErrOpenAccess);
  PSM_Close(&created);
  PSM_Mapping gone;
  EXPECT_EQ(PSM_Open(name.c_str(), kSize, &gone), kErrExists);
}

TEST(SharedMemory, LeftoverIsReplacedAndStaleObjectsOfDeadProcessesGo) {
  std::string name = UniqueName("left");
  PSM_Mapping first;
  ASSERT_EQ(PSM_Create(name.c_str(), 64, &first), 0);
  static_cast<uint8_t*>(first.base)[0] = 7;
  first.creator = false;  // as if its creator crashed
  PSM_Close(&first);
  PSM_Mapping second;
  ASSERT_EQ(PSM_Create(name.c_str(), 64, &second), 0);
  EXPECT_EQ(static_cast<uint8_t*>(second.base)[0], 0);
  PSM_Close(&second);

  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  std::string prefix = "qortest_stale" + std::to_string(getpid()) + "_";
  std::string staleName = "/" + prefix + std::to_string(dead);
  std::string liveName = "/" + prefix + std::to_string(getpid());
  PSM_Mapping stale, live;
  ASSERT_EQ(PSM_Create(staleName.c_str(), 64, &stale), 0);
  ASSERT_EQ(PSM_Create(liveName.c_str(), 64, &live), 0);
  stale.creator = false;
  PSM_Close(&stale);
  EXPECT_EQ(PSM_RemoveStale(prefix.c_str()), 1);
  PSM_Mapping probe;
  EXPECT_EQ(PSM_Open(staleName.c_str(), 64, &probe), kErrExists);
  EXPECT_EQ(PSM_Open(liveName.c_str(), 64, &probe), 0);
  PSM_Close(&probe);
  PSM_Close(&live);
}

// Two makers of one name in turn, as an ending engine and the one started
// beside it: the first's close leaves the name the second made alone, and
// a maker that lets go of its name early keeps its memory.
TEST(SharedMemory, AMakerUnlinksOnlyTheObjectItMade) {
  std::string name = UniqueName("turn");
  PSM_Mapping ending, next;
  ASSERT_EQ(PSM_Create(name.c_str(), 64, &ending), 0);
  ASSERT_EQ(PSM_Create(name.c_str(), 64, &next), 0);  // replaces the name
  EXPECT_FALSE(PSM_Named(&ending));
  EXPECT_TRUE(PSM_Named(&next));
  PSM_Close(&ending);
  PSM_Mapping probe;
  ASSERT_EQ(PSM_Open(name.c_str(), 64, &probe), 0) << "the first maker's close unlinked the second's";
  PSM_Close(&probe);

  static_cast<uint8_t*>(next.base)[0] = 9;
  PSM_LetGoOfName(&next);
  EXPECT_EQ(PSM_Open(name.c_str(), 64, &probe), kErrExists);
  EXPECT_EQ(static_cast<uint8_t*>(next.base)[0], 9);
  PSM_Mapping again;
  ASSERT_EQ(PSM_Create(name.c_str(), 64, &again), 0);
  PSM_Close(&next);
  EXPECT_TRUE(PSM_Named(&again));
  PSM_Close(&again);
  EXPECT_EQ(PSM_Open(name.c_str(), 64, &probe), kErrExists);
}

TEST(SharedMemory, BadNamesAreRefused) {
  PSM_Mapping m;
  EXPECT_EQ(PSM_Create("", 16, &m), kErrBadArg);
  EXPECT_EQ(PSM_Create("/a/b", 16, &m), kErrBadArg);
  EXPECT_EQ(PSM_Create("/qortest_zero", 0, &m), kErrBadArg);
  EXPECT_EQ(m.base, nullptr);
}

std::vector<std::string> gLogged;

TEST(SharedMemory, NamesSquattedByAnotherUserAreRefusedAndNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  const uid_t other = 65534;
  std::string plain = UniqueName("squat");
  // The mutex's object carries our user id in its name: the squatter guesses it.
  std::string mutexStem = UniqueName("squatmutex");
  std::string mutexObject = mutexStem + "_" + std::to_string(geteuid());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t squatter = fork();
  if (squatter == 0) {
    if (setuid(other) != 0) _exit(2);
    PSM_Mapping a, b;
    if (PSM_Create(plain.c_str(), 64, &a) != 0 || PSM_Create(mutexObject.c_str(), 64, &b) != 0)
      _exit(3);
    (void)!write(ready[1], "x", 1);
    pause();  // killed by the test
    _exit(0);
  }
  ASSERT_TRUE(WaitByte(ready[0], 5000));
  gLogged.clear();
  PSM_LogProc previous = PSM_SetLogProc([](int, const char* text) { gLogged.push_back(text); });
  PSM_Mapping m;
  EXPECT_EQ(PSM_Create(plain.c_str(), 64, &m), kErrOpenAccess);
  EXPECT_EQ(m.base, nullptr);
  PSM_Mutex mutex;
  EXPECT_EQ(PSM_MutexCreate(mutexStem.c_str(), &mutex), kErrOpenAccess);
  EXPECT_EQ(mutex.block, nullptr);
  PSM_SetLogProc(previous);
  ASSERT_EQ(gLogged.size(), 2u);
  const std::string owner = "user " + std::to_string(other);
  EXPECT_NE(gLogged[0].find(plain), std::string::npos) << gLogged[0];
  EXPECT_NE(gLogged[0].find(owner), std::string::npos) << gLogged[0];
  EXPECT_NE(gLogged[1].find(mutexObject), std::string::npos) << gLogged[1];
  // The squatter's objects were left alone.
  struct stat st {};
  EXPECT_EQ(stat(("/dev/shm" + plain).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, other);
  kill(squatter, SIGKILL);
  waitpid(squatter, nullptr, 0);
  shm_unlink(plain.c_str());
  shm_unlink(mutexObject.c_str());
  close(ready[0]);
  close(ready[1]);
}

TEST(NamedMutex, OpenBeforeCreateFailsAndWaitOnClosedMutexFailsAtOnce) {
  PSM_Mutex m;
  EXPECT_EQ(PSM_MutexOpen(UniqueName("nomutex").c_str(), &m), kErrExists);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PSM_MutexLock(&m, 1000), PSM_LockResult::kFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(NamedMutex, WaitTimesOutAfterAboutOneSecondWithoutHoldingIt) {
  std::string name = UniqueName("mtx_to");
  PSM_Mutex mutex;
  ASSERT_EQ(PSM_MutexCreate(name.c_str(), &mutex), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    PSM_Mutex m;
    if (PSM_MutexOpen(name.c_str(), &m) != 0 || PSM_MutexLock(&m, 1000) != PSM_LockResult::kAcquired)
      _exit(2);
    (void)!write(ready[1], "x", 1);
    sleep(5);  // killed long before
    _exit(0);
  }
  ASSERT_TRUE(WaitByte(ready[0], 3000));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PSM_MutexLock(&mutex, 1000), PSM_LockResult::kTimedOut);
  auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, std::chrono::milliseconds(950));
  EXPECT_LT(spent, std::chrono::milliseconds(2500));
  // A timed-out wait does not hold the mutex: releasing it must fail.
  EXPECT_EQ(PSM_MutexUnlock(&mutex), kErrBadHandle);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  PSM_MutexClose(&mutex);
  close(ready[0]);
  close(ready[1]);
}

TEST(NamedMutex, HolderKilledWhileHoldingIsRecoveredByTheNextWaiter) {
  std::string name = UniqueName("mtx_dead");
  PSM_Mutex mutex;
  ASSERT_EQ(PSM_MutexCreate(name.c_str(), &mutex), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    PSM_Mutex m;
    if (PSM_MutexOpen(name.c_str(), &m) != 0 || PSM_MutexLock(&m, 1000) != PSM_LockResult::kAcquired)
      _exit(2);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  ASSERT_TRUE(WaitByte(ready[0], 3000));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(PSM_MutexLock(&mutex, 1000), PSM_LockResult::kRecovered);
  EXPECT_EQ(PSM_MutexUnlock(&mutex), 0);
  // Sound again afterwards: an ordinary take and release.
  EXPECT_EQ(PSM_MutexLock(&mutex, 1000), PSM_LockResult::kAcquired);
  EXPECT_EQ(PSM_MutexLock(&mutex, 10), PSM_LockResult::kFailed);  // no silent nesting
  EXPECT_EQ(PSM_MutexUnlock(&mutex), 0);
  PSM_MutexClose(&mutex);
  close(ready[0]);
  close(ready[1]);
}

// A child that makes the mutex and waits until it is killed; its id.
pid_t MakerOf(const std::string& name) {
  int made[2];
  if (pipe(made) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    PSM_Mutex m;
    if (PSM_MutexCreate(name.c_str(), &m) != 0) _exit(2);
    (void)!write(made[1], "x", 1);
    pause();
    _exit(0);
  }
  const bool ok = WaitByte(made[0], 3000);
  close(made[0]);
  close(made[1]);
  return ok ? child : -1;
}

void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A mutex whose maker was killed stays under its name (nothing of the
// name says whose it was) until PSM_RemoveStaleMutexes reads its maker from
// the block: that one goes, one whose maker lives stays, as does a name
// outside the prefix. The maker whose mutex was removed sees its name gone.
TEST(NamedMutex, MutexesOfKilledMakersAreRemovedByTheirRecord) {
  const std::string prefix = "qortest_mstale" + std::to_string(getpid());
  const std::string dead = "/" + prefix + "_dead", live = "/" + prefix + "_live";
  const pid_t child = MakerOf(dead);
  ASSERT_GT(child, 0);
  Kill(child);
  PSM_Mutex mine, left;
  ASSERT_EQ(PSM_MutexCreate(live.c_str(), &mine), 0);
  EXPECT_TRUE(PSM_MutexNamed(&mine));
  ASSERT_EQ(PSM_MutexOpen(dead.c_str(), &left), 0) << "the killed maker's mutex is still there";
  EXPECT_TRUE(PSM_MutexNamed(&left));
  EXPECT_EQ(PSM_RemoveStaleMutexes(("qortest_other" + std::to_string(getpid())).c_str()), 0);
  EXPECT_EQ(PSM_RemoveStaleMutexes(prefix.c_str()), 1);
  EXPECT_FALSE(PSM_MutexNamed(&left)) << "its name is gone";
  PSM_MutexClose(&left);
  PSM_Mutex probe;
  EXPECT_EQ(PSM_MutexOpen(dead.c_str(), &probe), kErrExists);
  ASSERT_EQ(PSM_MutexOpen(live.c_str(), &probe), 0) << "the living maker's stays";
  PSM_MutexClose(&probe);
  EXPECT_EQ(PSM_RemoveStaleMutexes(prefix.c_str()), 0);
  PSM_MutexClose(&mine);
  EXPECT_FALSE(PSM_MutexNamed(&mine));
}

std::string SweepRecordPath() { return "/dev/shm/qor_mutex_makers_" + std::to_string(geteuid()); }

// The sweep keeps this user's mutexes and their makers in a record, so
// that it need not open every mutex (nor list the folder) at every run:
// what it remembers must not keep a mutex alive. A maker alive at one
// sweep and killed before the next loses its mutex at the next; a name made
// again by another maker is judged by its new maker; a damaged record only
// costs a listing; one sweep removes a dead maker's mutex and the memory
// named after its process id together.
TEST(NamedMutex, WhatTheSweepRemembersStillLetsDeadMakersMutexesGo) {
  const std::string prefix = "qortest_mrec" + std::to_string(getpid());
  const std::string first = "/" + prefix + "_a", second = "/" + prefix + "_b";
  pid_t a = MakerOf(first), b = MakerOf(second);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(PSM_RemoveStaleMutexes(prefix.c_str()), 0) << "both makers live";
  struct stat st {};
  ASSERT_EQ(stat(SweepRecordPath().c_str(), &st), 0) << "the sweep keeps its record";
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Kill(a);
  EXPECT_EQ(PSM_RemoveStaleMutexes(prefix.c_str()), 1) << "a, known as alive, died since";
  PSM_Mutex probe;
  EXPECT_EQ(PSM_MutexOpen(first.c_str(), &probe), kErrExists);

  // b's name made again by a maker that is then killed, while b lives on.
  pid_t again = MakerOf(second);
  ASSERT_GT(again, 0);
  Kill(again);
  EXPECT_EQ(PSM_RemoveStaleMutexes(prefix.c_str()), 1) << "the name's new object has a new maker";
  EXPECT_EQ(PSM_MutexOpen(second.c_str(), &probe), kErrExists);
  Kill(b);  // its object was replaced above: nothing of it is left
  EXPECT_EQ(PSM_RemoveStaleMutexes(prefix.c_str()), 0);

  // A record cut short or overwritten: a listing instead.
  const pid_t c = MakerOf(first);
  ASSERT_GT(c, 0);
  for (const char* damage : {"QMM2\x05", "garbage that is no record at all"}) {
    FILE* f = std::fopen(SweepRecordPath().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(damage, f);
    std::fclose(f);
    EXPECT_EQ(PSM_RemoveStaleMutexes(prefix.c_str()), 0) << damage;
    PSM_Mutex live;
    EXPECT_EQ(PSM_MutexOpen(first.c_str(), &live), 0) << "a living maker's mutex stays";
    PSM_MutexClose(&live);
  }
  // The memory named after c goes with c's mutex, listed or not.
  const std::string memPrefix = "qortest_mrecmem" + std::to_string(getpid()) + "_";
  PSM_Mapping memory;
  ASSERT_EQ(PSM_Create(("/" + memPrefix + std::to_string(c)).c_str(), 64, &memory), 0);
  memory.creator = false;
  PSM_Close(&memory);
  Kill(c);
  EXPECT_EQ(PSM_RemoveStaleObjects(memPrefix.c_str(), prefix.c_str()), 2);
  EXPECT_EQ(PSM_MutexOpen(first.c_str(), &probe), kErrExists);
  EXPECT_EQ(PSM_Open(("/" + memPrefix + std::to_string(c)).c_str(), 64, &memory), kErrExists);
}

// A process that holds the record's lock and stops (a debugger) must not
// stop the others: a sweep lists the folder without the record, and a new
// mutex that cannot enter itself removes the record, so that the next sweep
// lists the folder instead of trusting a record that lacks it.
TEST(NamedMutex, AHeldRecordNeitherStopsTheSweepNorHidesANewMutex) {
  const std::string prefix = "qortest_mheld" + std::to_string(getpid());
  const pid_t c = MakerOf("/" + prefix + "_c");
  ASSERT_GT(c, 0);
  Kill(c);
  const int held = open(SweepRecordPath().c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_EQ(PSM_RemoveStaleMutexes(prefix.c_str()), 1) << "listed without the record";
  const pid_t e = MakerOf("/" + prefix + "_e");
  ASSERT_GT(e, 0);
  struct stat named {}, mine {};
  ASSERT_EQ(fstat(held, &mine), 0);
  EXPECT_TRUE(stat(SweepRecordPath().c_str(), &named) != 0 || named.st_ino != mine.st_ino)
      << "the record it could not enter is gone";
  close(held);
  Kill(e);
  EXPECT_EQ(PSM_RemoveStaleMutexes(prefix.c_str()), 1);
}

}  // namespace
