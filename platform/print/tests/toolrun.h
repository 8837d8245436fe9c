// toolrun.h: running the checking tools of the printing tests (pdfinfo, gs)
// from an argument vector with a bounded wait, and small file helpers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace printtest {

struct ToolResult {
  bool ran = false;      // false: the program is missing or could not start
  bool timedOut = false;
  int exitCode = -1;
  std::string output;    // standard output and standard error
};

// Runs argv[0] (looked up in PATH) with the arguments, collecting its output,
// killing it after timeoutMs.
inline ToolResult RunTool(const std::vector<std::string>& args, int timeoutMs = 30000) {
  ToolResult result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return result;
  }
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  char buffer[4096];
  for (;;) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= timeoutMs) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p = {fds[0], POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(timeoutMs - elapsed));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;  // end of output: the tool is finishing
    result.output.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // posix_spawnp reports a missing program through exit code 127.
  result.ran = !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A fresh folder under $TMPDIR (or /tmp), removed by the destructor.
struct TempFolder {
  std::string path;
  TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/qorprinttest-XXXXXX";
    path = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    if (!path.empty()) RunTool({"rm", "-rf", path});
  }
  // Names of the entries (hidden ones too), sorted.
  std::vector<std::string> List() const {
    ToolResult r = RunTool({"ls", "-A1", path});
    std::vector<std::string> names;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) names.push_back(line);
    return names;
  }
};

// A binary greyscale image (PGM "P5" with maxval 255).
struct GreyImage {
  int width = 0, height = 0;
  std::string pixels;
  int At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    return static_cast<unsigned char>(pixels[static_cast<size_t>(y) * width + x]);
  }
};

inline bool ParsePGM(const std::string& data, GreyImage* out) {
  // Header: "P5", width, height, maxval, separated by white space, with
  // '#' comments to the end of a line; one white space byte before pixels.
  size_t at = 0;
  auto token = [&]() {
    for (;;) {
      while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
      if (at < data.size() && data[at] == '#') {
        while (at < data.size() && data[at] != '\n') ++at;
        continue;
      }
      break;
    }
    size_t begin = at;
    while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
    return data.substr(begin, at - begin);
  };
  std::string magic = token();
  out->width = std::atoi(token().c_str());
  out->height = std::atoi(token().c_str());
  int maxval = std::atoi(token().c_str());
  if (magic != "P5" || maxval != 255 || out->width <= 0 || out->height <= 0) return false;
  ++at;
  size_t count = static_cast<size_t>(out->width) * out->height;
  if (data.size() < at + count) return false;
  out->pixels = data.substr(at, count);
  return true;
}

}  // namespace printtest
