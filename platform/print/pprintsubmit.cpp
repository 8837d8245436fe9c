// pprintsubmit.cpp: handing a finished job to a print queue with `lp`.
//
// The program runs from an argument vector (never a shell), with its
// standard output discarded; the queue name is checked so that it cannot be
// read as an option, and the file path must be absolute for the same reason.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/print/pprintdc.h"

extern char** environ;

namespace {

std::string& SubmitProgram() {
  static std::string program = "lp";
  return program;
}

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void PP_SetSubmitProgram(const char* program) {
  SubmitProgram() = (program && program[0]) ? program : "lp";
}

int PP_SubmitJob(const char* path, const char* queue, const char* title, int32_t timeoutMs) {
  if (!path || path[0] != '/' || !PP_IsValidQueueName(queue)) return kErrPrinter;
  std::string program = SubmitProgram();
  std::string titleText = (title && title[0]) ? title : "Document";
  std::vector<char*> argv = {program.data(),        const_cast<char*>("-d"),
                             const_cast<char*>(queue), const_cast<char*>("-t"),
                             titleText.data(),      const_cast<char*>(path), nullptr};
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return kErrPrinter;
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return kErrPrinter;
  int64_t deadline = NowMs() + (timeoutMs > 0 ? timeoutMs : 0);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return kErrPrinter;
    if (NowMs() >= deadline) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return kErrPrinter;
    }
    timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  // 127 from the child means the program could not be run.
  return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : kErrPrinter;
}
