// The channel memory and mutex between an engine (this process) and a
// control (a forked child).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qor_common/memory/ossharedmem.h"

namespace {

// The mutex of one test's engine: ctest runs the tests of this file in
// parallel processes, which must not share one named mutex.
std::u16string TestMutex(pid_t engine) {
  std::string name = "QORTEST_CHANNEL_MUTEX_" + std::to_string(engine);
  return std::u16string(name.begin(), name.end());
}

int WaitChild(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

class ChannelMemory : public ::testing::Test {
 protected:
  void TearDown() override {
    OS_CloseChannelMemory();
    OS_CloseMutex();
  }
};

TEST_F(ChannelMemory, WithoutMutexOrMemoryNothingIsWritten) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(OS_WaitForMutex());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_FALSE(OS_ReleaseMutex());
  EXPECT_EQ(OS_SetSharedMemory("abcd", 4), 0);  // no memory yet: nothing happens
  EXPECT_EQ(OS_GetSharedMemory(), nullptr);
}

// A thread that holds the mutex may wait again (a reply written while it
// holds it); the mutex is free for others only after the last release.
TEST_F(ChannelMemory, MutexIsReentrantPerThread) {
  ASSERT_TRUE(OS_CreateMutex(TestMutex(getpid()).c_str()));
  ASSERT_TRUE(OS_CreateSharedMemory());
  auto otherThreadGetsIt = [] {
    bool got = false;
    std::thread other([&got] {
      got = OS_WaitForMutex(50);
      if (got) OS_ReleaseMutex();
    });
    other.join();
    return got;
  };
  ASSERT_TRUE(OS_WaitForMutex());
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(OS_WaitForMutex());  // at once, not after a time-out
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(OS_SetSharedMemory("abc", 3), 0);  // waits a third time inside
  EXPECT_FALSE(otherThreadGetsIt());
  EXPECT_TRUE(OS_ReleaseMutex());
  EXPECT_FALSE(otherThreadGetsIt()) << "one wait is still held";
  EXPECT_TRUE(OS_ReleaseMutex());
  EXPECT_TRUE(otherThreadGetsIt());
  EXPECT_FALSE(OS_ReleaseMutex()) << "nothing left to release";
  EXPECT_EQ(OS_GetSharedMemory()[0], 3);
}

// The control is forked before the engine makes its objects, so that it
// starts with no channel state of its own, as a separate program would.
pid_t ForkControl(int goFd, int (*body)(pid_t engine)) {
  pid_t engine = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    pollfd p{goFd, POLLIN, 0};
    char c;
    if (poll(&p, 1, 5000) != 1 || read(goFd, &c, 1) != 1) _exit(9);
    _exit(body(engine));
  }
  return pid;
}

std::vector<uint8_t> gReply;

int TakeLargestReply(pid_t engine) {
  if (!OS_OpenMutex(TestMutex(engine).c_str())) return 2;
  if (!OS_OpenSharedMemory(engine)) return 3;
  std::vector<uint8_t> got(kChannelMaxReply);
  int32_t length = 0;
  if (OS_TakeSharedMemoryReply(got.data(), static_cast<int32_t>(got.size()), &length) != 0) return 4;
  if (length != kChannelMaxReply || got != gReply) return 5;
  // Consumed: a second take finds nothing.
  if (OS_TakeSharedMemoryReply(got.data(), 4, &length) != 0 || length != 0) return 6;
  OS_CloseSharedMemory();
  return 0;
}

TEST_F(ChannelMemory, LargestReplyReachesTheControlAndOneByteMoreIsRefused) {
  gReply.resize(kChannelMaxReply);
  for (size_t i = 0; i < gReply.size(); ++i) gReply[i] = static_cast<uint8_t>(i * 13 + 1);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t control = ForkControl(go[0], TakeLargestReply);
  ASSERT_TRUE(OS_CreateMutex(TestMutex(getpid()).c_str()));
  ASSERT_TRUE(OS_CreateSharedMemory());
  uint8_t* mem = OS_GetSharedMemory();
  ASSERT_NE(mem, nullptr);
  mem[kChannelHitRecordOffset] = 0x42;
  ASSERT_TRUE(OS_CreateSharedMemory());  // already there: not cleared again
  EXPECT_EQ(mem[kChannelHitRecordOffset], 0x42);

  const std::vector<uint8_t>& reply = gReply;
  std::vector<uint8_t> tooLong(kChannelMaxReply + 1, 0xFF);
  EXPECT_EQ(OS_SetSharedMemory(tooLong.data(), static_cast<int32_t>(tooLong.size())), kErrRefused);
  EXPECT_EQ(mem[0] | mem[1] | mem[2] | mem[3], 0);  // nothing written
  ASSERT_EQ(OS_SetSharedMemory(reply.data(), static_cast<int32_t>(reply.size())), 0);
  EXPECT_EQ(mem[0] | mem[1] << 8 | mem[2] << 16 | mem[3] << 24, kChannelMaxReply);
  EXPECT_EQ(mem[kChannelMemorySize - 1], reply.back());

  ASSERT_EQ(write(go[1], "g", 1), 1);
  EXPECT_EQ(WaitChild(control), 0);
  EXPECT_EQ(mem[0] | mem[1] | mem[2] | mem[3], 0);

  // The busy word is a 4-byte reply that a reader leaves in place.
  ASSERT_EQ(OS_SetBusyReply(true), 0);
  uint32_t word = 0;
  int32_t length = 0;
  ASSERT_EQ(OS_TakeSharedMemoryReply(&word, 4, &length), 0);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(word, kChannelBusyWord);
  ASSERT_EQ(OS_TakeSharedMemoryReply(&word, 4, &length), 0);
  EXPECT_EQ(length, 4);
  close(go[0]);
  close(go[1]);
}

int gReadyFd = -1;
int HoldMutex(pid_t engine) {
  if (!OS_OpenMutex(TestMutex(engine).c_str()) || !OS_WaitForMutex()) return 2;
  (void)!write(gReadyFd, "x", 1);
  sleep(5);  // holds it past the writer's wait; killed before
  return 0;
}

TEST_F(ChannelMemory, WriterThatCannotGetTheMutexWritesNothing) {
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  gReadyFd = ready[1];
  pid_t control = ForkControl(go[0], HoldMutex);
  ASSERT_TRUE(OS_CreateMutex(TestMutex(getpid()).c_str()));
  ASSERT_TRUE(OS_CreateSharedMemory());
  ASSERT_EQ(write(go[1], "g", 1), 1);
  pollfd p{ready[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OS_SetSharedMemory("reply", 5), kErrBadHandle);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
  uint8_t* mem = OS_GetSharedMemory();
  EXPECT_EQ(mem[0] | mem[1] | mem[2] | mem[3], 0);
  // The holder dies: the next write recovers the mutex and goes through.
  kill(control, SIGKILL);
  WaitChild(control);
  EXPECT_EQ(OS_SetSharedMemory("reply", 5), 0);
  EXPECT_EQ(mem[0], 5);
  EXPECT_EQ(std::memcmp(mem + 4, "reply", 5), 0);
  close(ready[0]);
  close(ready[1]);
  close(go[0]);
  close(go[1]);
}

}  // namespace
