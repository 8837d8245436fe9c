// loopserver.h: loopback servers for download tests.
//
// LoopHttpServer runs "python3 -m http.server" (the system's own
// interpreter when there is one) on 127.0.0.1 with a port the
// system picks (port 0; the server prints the one it got), serving one
// folder. LoopStalledServer listens on 127.0.0.1 and never answers: the
// kernel completes connections from its backlog, so a client sends its
// request and then waits for a reply that never comes.
//
// Every wait is bounded; both servers are stopped by their destructors
// (the child is signalled by its own pid and reaped). Both set no_proxy for
// the loopback address, so that a proxy configured in the environment never
// sees the test traffic.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

inline void LoopBypassProxy() {
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
}

class LoopHttpServer {
 public:
  explicit LoopHttpServer(const std::string& folder) {
    LoopBypassProxy();
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      // The system's interpreter first: a version manager's "python3" on the
      // path is a shell script that can take seconds to start on a busy machine.
      for (const char* python : {"/usr/bin/python3", "python3"})
        execlp(python, "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
               "--directory", folder.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    if (pid_ < 0) return;
    // "Serving HTTP on 127.0.0.1 port 12345 (http://127.0.0.1:12345/) ..."
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[256];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
      const size_t at = seen.find(" port ");
      if (at != std::string::npos && seen.find('(', at) != std::string::npos)
        port_ = std::atoi(seen.c_str() + at + 6);
    }
  }
  ~LoopHttpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    if (out_ >= 0) close(out_);
  }
  LoopHttpServer(const LoopHttpServer&) = delete;
  LoopHttpServer& operator=(const LoopHttpServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
};

class LoopStalledServer {
 public:
  LoopStalledServer() {
    LoopBypassProxy();
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~LoopStalledServer() {
    if (fd_ >= 0) close(fd_);
  }
  LoopStalledServer(const LoopStalledServer&) = delete;
  LoopStalledServer& operator=(const LoopStalledServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};
