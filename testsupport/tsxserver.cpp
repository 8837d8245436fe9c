// tsxserver.cpp: an X server of the test program's own (tsxserver.h).
#include "testsupport/tsxserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {
pid_t gServer = -1;
// Xvfb tells its display when it accepts clients; this only ends a hang.
constexpr int kStartMs = 30000;
}  // namespace

std::string TS_StartXServer(int width, int height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const pid_t pid = fork();
  if (pid == 0) {
    // The write end must outlive exec: Xvfb writes the display's number to it.
    const int fd = dup(fds[1]);
    const std::string fdText = std::to_string(fd);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    // No listening on TCP or on the shared /tmp/.X11-unix sockets of other
    // users' servers: only the abstract socket of this server.
    execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(),
           "-nolisten", "tcp", "-nolisten", "unix", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return {};
  }
  char buf[16] = {};
  size_t got = 0;
  pollfd p{fds[0], POLLIN, 0};
  while (got < sizeof(buf) - 1 && poll(&p, 1, kStartMs) > 0) {
    const ssize_t n = read(fds[0], buf + got, sizeof(buf) - 1 - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (std::memchr(buf, '\n', got)) break;
  }
  close(fds[0]);
  if (got == 0 || !std::memchr(buf, '\n', got)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return {};
  }
  gServer = pid;
  const std::string name = ":" + std::string(buf, std::strcspn(buf, "\n"));
  setenv("DISPLAY", name.c_str(), 1);
  return name;
}

void TS_StopXServer() {
  if (gServer <= 0) return;
  kill(gServer, SIGTERM);
  waitpid(gServer, nullptr, 0);
  gServer = -1;
  unsetenv("DISPLAY");
}
