// dvconprocess.cpp: starting, reading and stopping child programs.
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"

extern char** environ;

namespace {

dvconProcess* prcList = nullptr;

// How long a child told "X" may take to end before it is terminated, and
// how long a child is given to connect to a listening socket.
constexpr int kStopGraceMs = 200;
constexpr int kConnectWaitMs = 30000;

// The command line as the monitor shows it: words joined by blanks, a word
// with a blank or a tab inside double quotes.
std::string PRC_CommandLine(char* const* argv) {
  std::string line;
  for (int i = 0; argv[i]; ++i) {
    if (i) line += ' ';
    bool quote = strpbrk(argv[i], " \t") != nullptr;
    if (quote) line += '"';
    line += argv[i];
    if (quote) line += '"';
  }
  return line;
}

// One word for a remote POSIX shell: inside single quotes, each quote
// written as '\'' so that no word can end the quoting early.
std::string PRC_ShellWord(const char* word) {
  std::string out = "'";
  for (const char* p = word; *p; ++p) {
    if (*p == '\'') out += "'\\''";
    else out += *p;
  }
  return out + "'";
}

void PRC_Unlink(dvconProcess* process) {
  for (dvconProcess** p = &prcList; *p; p = &(*p)->next) {
    if (*p == process) {
      *p = process->next;
      return;
    }
  }
}

void PRC_CloseHandles(dvconProcess* process) {
  if (process->readFd >= 0) close(process->readFd);
  if (process->writeFd >= 0 && process->writeFd != process->readFd) close(process->writeFd);
  process->readFd = process->writeFd = -1;
}

// Accepts the child's one connection to `listenSocket`, giving up when the
// child ends first or the wait runs out: the socket, or -1.
int PRC_AcceptChild(int listenSocket, pid_t pid) {
  for (int waited = 0; waited < kConnectWaitMs; waited += 100) {
    pollfd p = {listenSocket, POLLIN, 0};
    int r = poll(&p, 1, 100);
    if (r > 0) return accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (r < 0 && errno != EINTR) return -1;
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return -1;
  }
  return -1;
}

// Writes to the child. A child that has already ended must not end us:
// SIGPIPE is held back around the write and a pending one discarded.
void PRC_WriteAll(int fd, const char* data, size_t length, bool socket) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  bool broken = false;
  while (length > 0) {
    ssize_t n = socket ? send(fd, data, length, MSG_NOSIGNAL) : write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = n < 0 && errno == EPIPE;
      break;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  if (broken && !sigismember(&old, SIGPIPE)) {
    timespec none = {0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

dvconProcess* dvconProcessStart(const char* name, char* const* argv, const char* remoteHost, int listenSocket) {
  for (dvconProcess* p = prcList; p; p = p->next)
    if (p->state == 1 && strcmp(p->name, name) == 0) return p;
  if (!argv || !argv[0]) return nullptr;

  std::vector<std::string> words;
  if (remoteHost) {
    // The remote shell joins its words into one command line: quoting each
    // keeps names with blanks or shell characters the words they are.
    std::string joined;
    for (int i = 0; argv[i]; ++i) joined += (i ? " " : "") + PRC_ShellWord(argv[i]);
    words = {"rsh", remoteHost, joined};
  } else {
    for (int i = 0; argv[i]; ++i) words.emplace_back(argv[i]);
  }
  char* program = dpgFileFindProgram(words[0].c_str());
  if (!program) {
    dpgError(13017, 1, "Failed to execute program [%s]\n", words[0].c_str());
    return nullptr;
  }
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  dpgMonitorPrint(dvconMonitorIndex, 0x200, "CmdLine: [%s]\n", PRC_CommandLine(args.data()).c_str());

  int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
  if (listenSocket < 0) {
    if (pipe2(toChild, O_CLOEXEC) != 0) {
      free(program);
      dpgError(13015, 1, "Failed to create input pipe\n");
      return nullptr;
    }
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      free(program);
      dpgError(13016, 1, "Failed to create output pipe\n");
      return nullptr;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (listenSocket < 0) {
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
  }
  // Its own session: the child has no terminal of ours to read keys from,
  // and stopping it reaches the programs it starts in turn.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int started = posix_spawn(&pid, program, &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  free(program);
  if (listenSocket < 0) {
    close(toChild[0]);
    close(fromChild[1]);
  }
  if (started != 0) {
    if (listenSocket < 0) {
      close(toChild[1]);
      close(fromChild[0]);
    }
    dpgError(13017, 1, "Failed to execute program [%s]\n", args[0]);
    return nullptr;
  }

  auto* process = static_cast<dvconProcess*>(calloc(1, sizeof(dvconProcess)));
  process->name = dpgStrdup(name);
  process->state = 1;
  process->pid = pid;
  if (listenSocket < 0) {
    process->readFd = fromChild[0];
    process->writeFd = toChild[1];
  } else {
    int fd = PRC_AcceptChild(listenSocket, pid);
    close(listenSocket);
    process->readFd = process->writeFd = fd;
    process->socket = true;
    if (fd < 0) {
      dpgError(13018, 1, "Failed to connect to child process\n");
      process->state = -4;
      dvconProcessStop(process);
      return nullptr;
    }
  }
  process->next = prcList;
  prcList = process;
  return process;
}

int dvconProcessReadLine(dvconProcess* process, char* buffer, int size, int waitMs) {
  int length = 0;
  while (length < size - 1) {
    if (process->pos >= process->fill) {
      if (process->state != 1 && process->state != -3) break;
      if (waitMs > 0) {
        pollfd p = {process->readFd, POLLIN, 0};
        int r;
        do r = poll(&p, 1, waitMs);
        while (r < 0 && errno == EINTR);
        if (r == 0) {
          buffer[length] = 0;
          return length > 0 ? length : -2;
        }
      }
      ssize_t n;
      do n = process->socket ? recv(process->readFd, process->buffer, sizeof process->buffer, 0)
                             : read(process->readFd, process->buffer, sizeof process->buffer);
      while (n < 0 && errno == EINTR);
      if (n <= 0) {
        // The end of its output: a part line still counts as a line.
        process->state = -4;
        if (length > 0) break;
        dpgError(13019, 3, "Lost connection or program aborted\n");
        return -1;
      }
      process->fill = static_cast<int>(n);
      process->pos = 0;
    }
    char c = process->buffer[process->pos];
    if (c == 0x01 && length > 0) break;
    ++process->pos;
    if (c == '\r' && process->pos < process->fill && process->buffer[process->pos] == '\n') continue;
    buffer[length++] = c;
    if (c == '\n') break;
  }
  if (length == 0 && process->state == -4) {
    dpgError(13019, 3, "Lost connection or program aborted\n");
    return -1;
  }
  buffer[length] = 0;
  return length;
}

bool dvconProcessWait(dvconProcess* process, int waitMs) {
  if (process->exited) return true;
  if (process->pid <= 0) return false;
  for (int waited = 0;; waited += 10) {
    int status;
    pid_t r = waitpid(process->pid, &status, WNOHANG);
    if (r == process->pid || (r < 0 && errno == ECHILD)) {
      process->exited = true;
      process->exitStatus = r == process->pid ? status : 0;
      return true;
    }
    if (waited >= waitMs) return false;
    timespec tick = {0, 10 * 1000 * 1000};
    nanosleep(&tick, nullptr);
  }
}

void dvconProcessStop(dvconProcess* process) {
  if (!process) return;
  if (process->state == 1 && process->writeFd >= 0) PRC_WriteAll(process->writeFd, "X\n", 2, process->socket);
  PRC_Unlink(process);
  PRC_CloseHandles(process);
  if (process->pid > 0 && !dvconProcessWait(process, kStopGraceMs)) {
    // It did not end when asked: ask its session to close, then end it.
    kill(-process->pid, SIGTERM);
    if (!dvconProcessWait(process, kStopGraceMs)) {
      kill(-process->pid, SIGKILL);
      int status;
      while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  free(process->name);
  free(process);
}

int dvconRunExternal(const char* command) {
  const char* name = dpgFileNameStripDirectory(command);
  char* argv[3] = {const_cast<char*>(command), dvconAdapter.outputFile, nullptr};
  dvconProcess* process = dvconProcessStart(name, argv, nullptr, -1);
  if (!process) {
    dpgWarning(1, "Failed to launch external process \"%s\"\n", command);
    return 1;
  }
  char status[1100];
  snprintf(status, sizeof status, "Running external process %s", name);
  dvconStatus(2, status);
  bool printed = false;
  bool reported = false;
  char line[2048];
  while (dvconProcessReadLine(process, line, sizeof line, 0) >= 0) {
    if (strncmp(line, "EXITSTATUS:", 11) == 0) {
      dpgMonitorPrint(dvconMonitorIndex, 0x80, "Got %s", line);
      reported = true;
      const char* rest = line + 11;
      if (atoi(rest) != 0) {
        if (!printed) dpgPrint("\n");
        size_t n = strlen(rest);
        dpgError(13024, 1, "External process \"%s\" failed, returned %s%s", name, rest,
                 n && rest[n - 1] == '\n' ? "" : "\n");
        dvconProcessStop(process);
        return 0;
      }
      break;
    }
    if (!printed) dpgPrint("\n");
    printed = true;
    size_t n = strlen(line);
    dpgPrintStamped("%s: %s%s", name, line, n && line[n - 1] == '\n' ? "" : "\n");
  }
  if (printed) dpgPrint("... ");
  // A program that ended abnormally without reporting its status failed:
  // it must not pass for a success.
  if (!reported && dvconProcessWait(process, 1000) &&
      (WIFSIGNALED(process->exitStatus) || (WIFEXITED(process->exitStatus) && WEXITSTATUS(process->exitStatus) != 0))) {
    int code = WIFSIGNALED(process->exitStatus) ? 128 + WTERMSIG(process->exitStatus) : WEXITSTATUS(process->exitStatus);
    dpgError(13024, 1, "External process \"%s\" failed, returned %d\n", name, code);
    dvconProcessStop(process);
    return 0;
  }
  dvconComplete();
  dvconProcessStop(process);
  return 1;
}

int dvconMakeThumbnail(const char* file, const char* folder, const char* recipe) {
  // The generator is looked for once per root folder.
  static std::string lookedIn;
  static std::string generator;
  static bool looked = false;
  char* root = dpgRootDir();
  const std::string rootText = root ? root : "";
  free(root);
  if (!looked || lookedIn != rootText) {
    looked = true;
    lookedIn = rootText;
    generator = rootText.empty() ? "" : rootText + "/bin/hnsthumb";
    if (!generator.empty() && access(generator.c_str(), X_OK) != 0) generator.clear();
    if (generator.empty()) dpgWarning(1, "Failed to find $HNVIEW_HOME/bin/hnsthumb - cannot generate a thumbnail\n");
  }
  if (generator.empty()) return -1;
  std::vector<char*> argv = {const_cast<char*>(generator.c_str()), const_cast<char*>(file),
                             const_cast<char*>("-p"), const_cast<char*>(folder), const_cast<char*>("-ED")};
  if (recipe && *recipe) {
    argv.push_back(const_cast<char*>("-r"));
    argv.push_back(const_cast<char*>(recipe));
  }
  argv.push_back(nullptr);
  dvconProcess* process = dvconProcessStart("hnsthumb", argv.data(), nullptr, -1);
  if (!process) return 0;
  dvconStatus(1, "Generating thumbnail");
  int result = -2;
  char line[2048];
  while (result == -2) {
    if (dvconProcessReadLine(process, line, sizeof line, 0) < 0) {
      dpgError(13022, 1, "Thumbnail generation failed\n");
      result = 0;
      break;
    }
    size_t n = strlen(line);
    if (n && line[n - 1] == '\n') line[--n] = 0;
    if (line[0] == 0x01 && line[1] == 'F') {
      if (line[2] == 'S') {
        result = 1;
      } else {
        // The generator's reason follows its failure letter.
        const char* reason = line[2] ? line + 3 : "";
        if (*reason)
          dpgError(13023, 1, "Thumbnail generation failed: %s\n", reason);
        else
          dpgError(13023, 1, "Thumbnail generation failed\n");
        result = 0;
      }
    } else if (line[0] == 0x01 && line[1] == 'O') {
      dpgMonitorPrint(dvconMonitorIndex, 0x80, "Output thumbnail: %s\n", line + 2);
    } else {
      dpgMonitorPrint(dvconMonitorIndex, 0x80, "%s\n", line[0] == 0x01 && line[1] == 'I' ? line + 2 : line);
    }
  }
  if (result == 1) dvconComplete();
  dvconProcessStop(process);
  return result;
}

int dvconAskFlip(int triangles, int flipped) {
  char text[128];
  int n = snprintf(text, sizeof text, "\nSection with %d triangles, %d flipped. Flip (y/n/q) ? ", triangles, flipped);
  dvconChildWrite(text, n);
  if (dvconAdapter.mode == 2) dvconChildWrite("\x01" "F\n", 3);
  fflush(stdout);
  // The answer comes on the standard input: the line reader's buffer first
  // (the parent may have sent it with an earlier line), then the handle.
  char c = 0;
  if (dvconAdapter.inputPos < dvconAdapter.inputFill) {
    c = dvconAdapter.input[dvconAdapter.inputPos++];
  } else {
    int fd = dvconAdapter.link == 1 ? dvconAdapter.readFd : 0;
    ssize_t r;
    do r = read(fd, &c, 1);
    while (r < 0 && errno == EINTR);
    if (r != 1) c = 0;
  }
  if (c == 'y' || c == 'Y') return 1;
  if (c == 'q' || c == 'Q') return 2;
  return 0;
}
