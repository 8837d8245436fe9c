// Mappings that another process cuts short: the channel memory and its mutex
// are truncated by a second process while mapped here. Touching the lost part
// must not end this process; a fault outside every guarded mapping still must.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/sharedmem/psharedmem.h"
#include "platform/sharedmem/psmguard.h"

namespace guard_test {

std::string UniqueName(const char* stem) {
  return std::string("/qortest_") + stem + "_" + std::to_string(getpid());
}

// A second process truncates the shared-memory object to nothing.
void TruncateElsewhere(const std::string& object) {
  pid_t child = fork();
  if (child == 0) {
    const int fd = shm_open(object.c_str(), O_RDWR, 0);
    _exit(fd >= 0 && ftruncate(fd, 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(GuardedMapping, MemoryCutShortCostsOnlyItsContents) {
  const size_t kSize = 3 * 4096;
  const std::string name = UniqueName("cut");
  PSM_Mapping m;
  ASSERT_EQ(PSM_Create(name.c_str(), kSize, &m), 0);
  auto* bytes = static_cast<volatile uint8_t*>(m.base);
  bytes[kSize - 1] = 0x5A;
  EXPECT_TRUE(PSM_Intact(&m));
  TruncateElsewhere(name);
  // Seen before any access, through the object's size.
  EXPECT_FALSE(PSM_Intact(&m));
  EXPECT_FALSE(PSM_MappingLost(m.base));
  // Each access past the new end would raise SIGBUS: the first one replaces
  // the mapping with zero pages, and writing and reading go on there.
  EXPECT_EQ(bytes[kSize - 1], 0);
  bytes[10] = 7;
  EXPECT_EQ(bytes[10], 7);
  EXPECT_TRUE(PSM_MappingLost(m.base));
  PSM_Close(&m);
  EXPECT_FALSE(PSM_Intact(&m));
}

TEST(GuardedMapping, MutexCutShortIsRefusedNotLocked) {
  const std::string stem = UniqueName("cutmutex");
  PSM_Mutex mutex;
  ASSERT_EQ(PSM_MutexCreate(stem.c_str(), &mutex), 0);
  ASSERT_EQ(PSM_MutexLock(&mutex, 100), PSM_LockResult::kAcquired);
  ASSERT_EQ(PSM_MutexUnlock(&mutex), 0);
  TruncateElsewhere(mutex.mapping.name);
  EXPECT_EQ(PSM_MutexLock(&mutex, 100), PSM_LockResult::kFailed);
  PSM_MutexClose(&mutex);
}

TEST(GuardedMapping, FaultsOutsideGuardedMappingsStillEndTheProcess) {
  PSM_Mapping guarded;
  ASSERT_EQ(PSM_Create(UniqueName("bystander").c_str(), 4096, &guarded), 0);
  pid_t child = fork();
  if (child == 0) {
    const int fd = memfd_create("unguarded", 0);
    if (fd < 0 || ftruncate(fd, 4096) != 0) _exit(2);
    auto* p = static_cast<volatile uint8_t*>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (p == MAP_FAILED || ftruncate(fd, 0) != 0) _exit(3);
    p[0] = 1;  // SIGBUS, not ours to absorb
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) > 1);
  PSM_Close(&guarded);
}

}  // namespace guard_test
