// dvconlink.cpp: the link to the parent, the line reader and status lines.
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"

#include <netdb.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgoption.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"

// Carries bytes between the adapter and its parent over a pipe or a socket, and reports how a
// conversion is going. All functions share dvconAdapter: `link` selects the transport, `mode` the
// wording of the lines. dvconStatus announces a step and sets its time-out, dvconProgressTick must
// then be called often enough to send the heartbeat, and dvconComplete ends the step.
// dvconChildCompleteCommand reports the result and resets the per-job fields for the next command.
// The initializer goes by position, so it must change together with the fields of dvconState.
dvconState dvconAdapter = {
    0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, false, {}, 0, 0, nullptr, false, 0, 0, -1, -1, 0, 0, 0, 0, 0,
    nullptr, nullptr, nullptr, nullptr, nullptr, false};

namespace {

// Milliseconds from the monotonic clock, so setting the system time neither delays nor hurries a
// heartbeat.
uint64_t LNK_SystemClock() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}
uint64_t (*lnkClock)() = LNK_SystemClock;

dvconState& A = dvconAdapter;

void LNK_Send(const std::string& text) { dvconChildWrite(text.data(), static_cast<int>(text.size())); }

// A worker line: from protocol version 800 every line ends with a newline.
void LNK_SendWorker(std::string text) {
  // The newline is added only where it is missing, so a text that already ends with one does not
  // produce an empty line.
  if (A.protocolVersion >= 800 && (text.empty() || text.back() != '\n')) text += '\n';
  LNK_Send(text);
}

// The time-out is in seconds and the clock in milliseconds, so the factor 500 means half the
// time-out: 60 seconds give a beat after 30000 ms.
void LNK_ScheduleBeat() { A.nextBeat = lnkClock() + static_cast<uint64_t>(A.timeoutCurrent) * 500u; }

void LNK_Beat() {
  if (A.mode == 2) {
    // The literal is split because a hexadecimal escape takes in all hex digits that follow:
    // "\x01A" would be the single character 0x1A. The same holds for the "C" and "F" lines below.
    LNK_Send("\x01" "A\n");
  } else if (A.mode == 3) {
    LNK_SendWorker("$TIME$ " + std::to_string(A.timeoutCurrent));
  } else if (dpgMessages.console > 0) {
    static const char kPlain[] = "|/-\\";
    static const char kSmiley[] = "|(|)";
    const char* chars = A.smiley ? kSmiley : kPlain;
    // Both strings have four characters, so the counter modulo 4 stays inside them. dvconStatus
    // sets the counter back to 0 for each step.
    char c = chars[A.spinner++ % 4];
    if (A.smiley) dpgPrintProgress(":-%c", c);
    else dpgPrintProgress("%c", c);
  }
  LNK_ScheduleBeat();
}

}  // namespace

// Null brings the system clock back. A beat already scheduled keeps its time from the earlier
// clock.
void dvconSetClock(uint64_t (*milliseconds)()) { lnkClock = milliseconds ? milliseconds : LNK_SystemClock; }

void dvconLinkClose() {
  // Only a socket is closed here; the descriptors of a pipe stay open. The input buffer is emptied
  // as well, so that a new link does not begin with bytes from the old one.
  if (A.link == 2 && A.socket >= 0) close(A.socket);
  A.socket = -1;
  A.link = 0;
  A.inputFill = A.inputPos = 0;
}

int dvconConnect(const char* host, int port) {
  dvconInit();
  dvconLinkClose();
  dpgPrintStamped("Connecting to server \"%s\" on port %d\n", host, port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  // SOCK_CLOEXEC keeps programs started by the adapter from inheriting the connection.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return dpgError(13001, 1, "Failed to create socket\n");
  // getaddrinfo takes a host name and a dotted address alike.
  if (getaddrinfo(host, service.c_str(), &hints, &found) != 0 || !found) {
    close(fd);
    return dpgError(13002, 1, "Failed to connect to %s:%d (%d)\n", host, port, errno);
  }
  int r = connect(fd, found->ai_addr, found->ai_addrlen);
  // Saved at once, because freeaddrinfo and close may change errno before the message is written.
  int number = errno;
  freeaddrinfo(found);
  if (r != 0) {
    close(fd);
    return dpgError(13002, 1, "Failed to connect to %s:%d (%d)\n", host, port, number);
  }
  // The link is recorded only after connect succeeds; on the failure paths above it stays closed.
  A.socket = fd;
  A.link = 2;
  A.inputFill = A.inputPos = 0;
  dpgPrintStamped("Connection established\n");
  return 0;
}

int dvconPipeInitOn(int readFd, int writeFd) {
  dvconLinkClose();
  A.readFd = readFd;
  A.writeFd = writeFd;
  A.link = 1;
  return 0;
}

// Descriptors 0 and 1 are standard input and output.
int dvconPipeInit() { return dvconPipeInitOn(0, 1); }

// Writes all of `data`, going on after partial writes. A failed socket write is fatal; a failed
// pipe write ends the loop, and the count returned is then less than `length`.
int dvconChildWrite(const char* data, int length) {
  dpgMonitorPrint(dvconMonitorIndex, 0x1, "dvconChildWrite %d [%.*s]\n", length, length < 4095 ? length : 4095, data);
  int done = 0;
  while (done < length) {
    ssize_t n;
    if (A.link == 2) {
      // MSG_NOSIGNAL: a parent gone away is reported here, not by SIGPIPE.
      n = send(A.socket, data + done, static_cast<size_t>(length - done), MSG_NOSIGNAL);
      if (n <= 0) dpgFatal("Lost connection to Parent\n");
    } else {
      // Without a link the data go to standard output. A write interrupted by a signal is tried
      // again.
      n = write(A.link == 1 ? A.writeFd : 1, data + done, static_cast<size_t>(length - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
    }
    done += static_cast<int>(n);
  }
  return done;
}

// Returns at least 1 byte, or -1 for both an error and the end of the input, so callers need no
// case for 0.
int dvconChildRead(char* buffer, int size) {
  ssize_t n;
  do {
    n = A.link == 2 ? recv(A.socket, buffer, static_cast<size_t>(size), 0)
                    : read(A.link == 1 ? A.readFd : 0, buffer, static_cast<size_t>(size));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    dpgMonitorPrint(dvconMonitorIndex, 0x1, "dvconChildRead - read bailed out %d %d\n", static_cast<int>(n), errno);
    dpgWarning(1, "Child lost connection to Parent\n");
    return -1;
  }
  return static_cast<int>(n);
}

int dvconChildReadLine(char* buffer, int size) {
  int length = 0;
  // Leaves room for the closing zero. A longer line comes back in pieces: the rest stays in
  // A.input for the next call.
  while (length < size - 1) {
    if (A.inputPos >= A.inputFill) {
      // A worker's line also ends where the data received run out.
      if (A.mode == 3 && length > 0) break;
      int n = dvconChildRead(A.input, static_cast<int>(sizeof A.input));
      // A line begun but not finished is given up when the link ends.
      if (n < 0) return -1;
      A.inputFill = n;
      A.inputPos = 0;
    }
    char c = A.input[A.inputPos++];
    // Drops the carriage return of a "\r\n" pair when its newline is already in the buffer;
    // another carriage return is kept as data.
    if (c == '\r' && A.inputPos < A.inputFill && A.input[A.inputPos] == '\n') continue;
    buffer[length++] = c;
    if (c == '\n') break;
  }
  buffer[length] = 0;
  // Discards these three characters when they are exactly what is left in the buffer, so that they
  // are not returned as the next line.
  if (A.inputFill - A.inputPos == 3 && memcmp(A.input + A.inputPos, "<!>", 3) == 0) A.inputPos = A.inputFill;
  dpgMonitorPrint(dvconMonitorIndex, 0x1, "dvconChildReadLine returning %d [%s]\n", length, buffer);
  return length;
}

void dvconMessage(const char* format, ...) {
  char text[1023];
  va_list args;
  va_start(args, format);
  dpgVFormat(text, sizeof text, format, args);
  va_end(args);
  // No newline is added in this mode: `format` must bring its own, as in dvconSetOutputFile.
  if (A.mode == 2) LNK_Send(std::string("\x01" "I") + text);
  else dpgPrintStamped("%s", text);
}

// Type 1 selects the short time-out, type 2 the long one, and other types none, which stops the
// heartbeat. In mode 2 the time-out is left as dvconSetTimeouts set it.
void dvconStatus(int type, const char* text) {
  A.spinner = 0;
  if (A.mode == 2) {
    LNK_Send(std::string("\x01") + (A.protocolVersion >= 800 && type == 1 ? 's' : 'S') + text + "\n");
  } else if (A.mode == 3) {
    A.timeoutCurrent = type == 1 ? A.timeoutShort : type == 2 ? A.timeoutLong : 0;
    if (A.timeoutCurrent != 0) {
      LNK_SendWorker("$TIME$ " + std::to_string(A.timeoutCurrent) + " " + text);
      LNK_ScheduleBeat();
    }
  } else if (A.mode == 0) {
    // Alone, the heartbeat is the console's spinner behind this status:
    // it turns once the step has run for half its time-out, and a step
    // announced without one shows none.
    A.timeoutCurrent = type == 1 ? A.timeoutShort : type == 2 ? A.timeoutLong : 0;
    LNK_ScheduleBeat();
  }
  // The line is left open; dvconComplete finishes it with "COMPLETE".
  dpgPrintStamped("%s : ", text);
}

namespace {

dvconCancelHook gCancelHook = nullptr;
void* gCancelContext = nullptr;

}  // namespace

void dvconSetCancelHook(dvconCancelHook hook, void* context) {
  gCancelHook = hook;
  gCancelContext = context;
}

void dvconProgressTick() {
  // The host's question comes first: a conversion nobody waits for any
  // more ends here, as a fatal error ends it, where a guard catches it.
  if (gCancelHook && dpgMessages.guardDepth > 0 && gCancelHook(gCancelContext)) {
    // Cleared before the fatal error, so that a tick during the clean-up does not cancel a second
    // time. The hook must be set again for the next conversion.
    gCancelHook = nullptr;
    dpgFatal("Conversion cancelled by its caller");
  }
  // A current time-out of 0 means no heartbeat at all.
  if (A.timeoutCurrent == 0 || lnkClock() < A.nextBeat) return;
  LNK_Beat();
}

void dvconComplete() {
  if (A.mode == 2) LNK_Send("\x01" "C\n");
  else if (A.mode == 3) LNK_Beat();
  dpgPrint("COMPLETE\n");
}

void dvconSetOutputFile(const char* name) {
  // Null forgets the name and lets the next job announce its own.
  if (!name) {
    free(A.outputFile);
    A.outputFile = nullptr;
    A.outputAnnounced = false;
    return;
  }
  // The first name wins until the reset; later ones are ignored without a message.
  if (A.outputAnnounced) return;
  free(A.outputFile);
  A.outputFile = dpgStrdup(name);
  A.outputAnnounced = true;
  if (A.mode == 2) LNK_Send(std::string("\x01" "O") + name + "\n");
  else dvconMessage("Output file: %s\n", name);
}

void dvconChildCompleteCommand(int status) {
  dpgMonitorPrint(dvconMonitorIndex, 0x10, "dvconChildCompleteCommand status %d (%d)\n", status,
                  dpgMessages.jobFailed);
  static double sleepSeconds = -1;
  // A negative value means the variable has not been read yet; it is read once per process, and a
  // negative setting counts as 0.
  if (sleepSeconds < 0) {
    const char* v = getenv("HNVIEW_COMPLETE_SLEEP");
    sleepSeconds = v ? atof(v) : 0;
    if (sleepSeconds < 0) sleepSeconds = 0;
  }
  if (sleepSeconds > 0) {
    dpgMonitorPrint(dvconMonitorIndex, 0x10, "HNVIEW_COMPLETE_SLEEP set to %g\n", sleepSeconds);
    int saved = A.timeoutLong;
    // Announces a time-out longer than the sleep: 2.5 seconds are cut to 2 and become 3. The
    // recipe's own value is put back right after the announcement.
    A.timeoutLong = static_cast<int>(sleepSeconds) + 1;
    dvconStatus(2, "Complete Sleep");
    A.timeoutLong = saved;
    dpgSleep(sleepSeconds);
    dvconComplete();
  }
  bool failed = status == -1;
  if (A.mode == 2) {
    if (failed) ++A.failedCount;
    LNK_Send(failed ? "\x01" "FE\n" : "\x01" "FS\n");
  } else if (A.mode == 3) {
    // A worker must name a file in its "$DONE$" line, so success without an output name is turned
    // into a failure.
    if (!failed && !A.outputFile) {
      dpgError(13004, 1, "Output file name has not been specified\n");
      failed = true;
    }
    if (failed) {
      ++A.failedCount;
      LNK_SendWorker(std::string("$ERROR$ ") + dpgMessages.lastMessage);
    } else {
      // Works on a copy, so the stored name keeps its slashes: "/out/a" is sent as "\out\a".
      std::string name = A.outputFile;
      for (char& c : name)
        if (c == '/') c = '\\';
      LNK_SendWorker("$DONE$ " + name);
    }
  } else if (failed) {
    ++A.failedCount;
  }
  // Must follow the "$DONE$" line, which still needs the name.
  dvconSetOutputFile(nullptr);
  ++A.jobNumber;
  // Undoes what a single job may have changed, such as the depth and kinds a publish job sets, so
  // that the next one starts from the defaults.
  A.depthCurrent = A.depthDefault;
  A.conversionType = A.inputKind = A.outputKind = A.fileType = 0;
}

void dvconSetTimeouts(const drcpRecipe* recipe) {
  dregNode* adapter = recipe ? recipe->adapter : nullptr;
  // The helper's worker reads its own pair of settings, with defaults of 3600 and 60 seconds;
  // otherwise both default to 0, which means no time-outs.
  bool helper = A.serverKind == 1;
  int longTime = drcpNodeGetInt(adapter, helper ? "timeoutLongHelper" : "timeoutLong", helper ? 3600 : 0);
  int shortTime = drcpNodeGetInt(adapter, helper ? "timeoutShortHelper" : "timeoutShort", helper ? 60 : 0);
  // The two work only as a pair: a long time of 600 with a short time of 0 turns both off.
  if (longTime <= 0 || shortTime <= 0) longTime = shortTime = 0;
  A.timeoutLong = longTime;
  A.timeoutShort = A.timeoutCurrent = shortTime;
  // The helper is told only when the value differs from the one last announced, not for each
  // recipe.
  if (helper && longTime != A.timeoutAnnounced) {
    LNK_Send("$HELPER$ TIMEOUT " + std::to_string(longTime) + "\n");
    A.timeoutAnnounced = longTime;
  }
}

void dvconSetFailedCount(int count) { A.failedCount = count; }

void dvconJobClear() {
  dvconSetOutputFile(nullptr);
  free(A.recipeName);
  A.recipeName = nullptr;
  // In worker mode these two texts belong to the job; in the other modes they are kept for the
  // jobs that follow.
  if (A.mode == 3) {
    free(A.outputPath);
    free(A.outputBase);
    A.outputPath = A.outputBase = nullptr;
  }
}

void dvconReset() {
  // Must come before the mode is set to 0, because the mode decides whether the output path and
  // base are freed.
  dvconJobClear();
  A.mode = 0;
  A.conversionMode = 0;
  drcpSetOutputMode(nullptr);
  dvconLinkClose();
  A.conversionType = A.fileType = A.inputKind = A.outputKind = 0;
  A.failedCount = 0;
  A.depthDefault = A.depthCurrent = -1;
  dpgMessagesReset();
}

int dvconServerRestart() {
  if (A.mode != 3 || A.serverKind != 1)
    return dpgError(13025, 1, "Cannot restart adapter, incorrect mode (%d,%d)\n", A.mode, A.serverKind);
  LNK_Send("$HELPER$ RESTART\n");
  char line[1024];
  // Waits for the helper's answer; the mode changes only after it agrees, so after a refusal the
  // adapter is still a worker.
  int n = dvconChildReadLine(line, sizeof line);
  if (n < 0) return dpgError(13026, 1, "dvconServerRestart helper read error, cannot restart worker\n");
  if (strncmp(line, "$WORKER$ OKAY", 13) != 0) {
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = 0;
    // Leaves out the nine characters of "$WORKER$ " when something follows them: "$WORKER$ BUSY"
    // is shown as "BUSY".
    const char* shown = strlen(line) >= 10 && strncmp(line, "$WORKER$ ", 9) == 0 ? line + 9 : line;
    return dpgError(13027, 1, "Cannot restart adapter, helper returned \"%s\"\n", shown);
  }
  // Mode 4 matches none of the parent protocols above, so completing the command sends no result
  // line. The pending action makes the command loop end.
  A.mode = 4;
  dpgMessages.jobFailed = 1;
  dpgMessages.pendingAction = 1;
  dpgPrintStamped("Restarting adapter\n");
  return 0;
}
