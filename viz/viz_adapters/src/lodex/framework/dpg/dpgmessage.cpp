// The message channel: composing lines, the console and the log file, the
// error lists, fatal errors, the console question and the system unit.
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"

#include <locale.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"

// Composes message lines and sends them to the console and the log file, keeping its state in this
// one record. Prints, errors, warnings and fatal errors are formatted into a bounded buffer, given
// their prefix and handed to MSG_Emit, which writes both copies; progress texts and key questions
// go to the console alone. dpgError also checks its number against the fail and abort lists and
// leaves the outcome in jobFailed and pendingAction. The initialiser is positional, so its values
// must follow the field order of dpgMessageState.
dpgMessageState dpgMessages = {
    nullptr, 2, 1, 1, 1, 0, nullptr, nullptr, 0, 0, 0, {0}, 0, 0, nullptr, 0, 0, nullptr,
    0,       0, 0, 0, 0, nullptr, nullptr, 0.0, 0, 0, 0,
};

dpgUnit dpgSystemUnit = {"m", 1.0f, 1.0f};

namespace {

// Also the size MSG_Format assumes for dpgMessages.lastMessage, so it must not exceed the length
// of that array in the header.
constexpr size_t kLineMax = 4096;

uint64_t MSG_SystemMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 12 s and 345678901 ns give 12345 ms; the fraction is cut, not rounded.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

long long MSG_SystemSeconds() { return static_cast<long long>(time(nullptr)); }

uint64_t (*gMilliseconds)() = MSG_SystemMilliseconds;
long long (*gSeconds)() = MSG_SystemSeconds;
bool gClockStarted = false;

// Formats into `out` (kLineMax bytes); the text is cut at the limit.
void MSG_Format(char* out, const char* format, va_list args) {
  int n = dpgVFormat(out, kLineMax, format, args);
  // A negative result is a formatting failure, after which the buffer's content can't be relied
  // on, so the text becomes empty.
  if (n < 0) out[0] = '\0';
}

// The time stamp of the current mode, or nothing.
std::string MSG_Stamp() {
  char buf[64];
  if (dpgMessages.stampMode == 2) {
    time_t now = static_cast<time_t>(gSeconds());
    struct tm t;
    localtime_r(&now, &t);
    // tm_year counts from 1900 and tm_mon from 0, so March 2024 arrives as 124 and 2.
    snprintf(buf, sizeof buf, "[%04d-%02d-%02d %02d:%02d:%02d] ", t.tm_year + 1900, t.tm_mon + 1,
             t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
  }
  if (dpgMessages.stampMode == 1) {
    // Each stamp adds the time since the previous one to a running count,
    // so the stamps go on counting from the first.
    uint64_t now = gMilliseconds();
    // The first stamp only sets the reference. Readings of 5000 and then 5250 print [0.000] and
    // [0.250]. dpgSetClock clears the flag, so readings of two different clocks are never
    // subtracted.
    if (!gClockStarted) {
      gClockStarted = true;
      dpgMessages.lastStampMs = now;
    }
    dpgMessages.runTime += static_cast<double>(now - dpgMessages.lastStampMs) / 1000.0;
    dpgMessages.lastStampMs = now;
    snprintf(buf, sizeof buf, "[%.3f] ", dpgMessages.runTime);
    return buf;
  }
  return std::string();
}

void MSG_WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // write may take only part of the data: if 60 of 100 bytes go out, the loop carries on with
    // the other 40.
    ssize_t n = write(fd, data, size);
    if (n <= 0) return;  // a console that cannot be written is no reason to stop
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Writes one composed line: the console copy (after backspaces over a
// shown progress text) and the log copy. `consoleFd` overrides the console
// descriptor (the fatal path), 0 meaning the descriptor in force.
void MSG_Emit(const std::string& line, int consoleFd = 0) {
  int fd = consoleFd ? consoleFd : dpgMessages.console;
  // A console of -1 (log file only) fails this test, and the line still reaches the log below.
  if (fd > 0) {
    std::string console;
    if (dpgMessages.progressLength > 0) console.assign(dpgMessages.progressLength, '\b');
    console += line;
    MSG_WriteAll(fd, console.data(), console.size());
  }
  if (dpgMessages.progressLength > 0) dpgMessages.progressLength = 0;
  if (dpgMessages.logFile) {
    fwrite(line.data(), 1, line.size(), dpgMessages.logFile);
    // Only 1 flushes; -1 leaves the lines in the stream's buffer until it fills or the file is
    // closed.
    if (dpgMessages.logFlush > 0) fflush(dpgMessages.logFile);
  }
}

bool MSG_Listed(const int* list, int count, int number) {
  for (int i = count - 1; i >= 0; --i)
    if (list[i] == number) return true;
  return false;
}

void MSG_ListAdd(int*& list, int& count, int& capacity, int number) {
  // Emptying resets the count but keeps the memory and capacity for later additions.
  if (number < 0) {
    count = 0;
    return;
  }
  // Grows in steps of 16: the first number makes room for 16, the seventeenth for 32.
  if (count == capacity) {
    capacity += 16;
    list = static_cast<int*>(dpgRealloc(list, static_cast<size_t>(capacity) * sizeof(int)));
  }
  list[count++] = number;
}

struct UnitRow {
  const char* name;
  const char* abbreviation;
  float metresPerUnit;
  float unitsPerMetre;
};
// Searched from the top, so "mm" finds the first of its two rows; both spellings must therefore
// carry the same figures. The two factors of a row are reciprocals, as in 0.0254 * 39.370079 = 1
// for the inch.
constexpr UnitRow kUnits[] = {
    {"metre", "m", 1.0f, 1.0f},           {"millimetre", "mm", 0.001f, 1000.0f},
    {"centimetre", "cm", 0.01f, 100.0f},  {"kilometre", "km", 1000.0f, 0.001f},
    {"inch", "in", 0.0254f, 39.370079f},  {"foot", "ft", 0.3048f, 3.28084f},
    {"yard", "yd", 0.9144f, 1.0936133f},  {"meter", "m", 1.0f, 1.0f},
    {"millimeter", "mm", 0.001f, 1000.0f}, {"centimeter", "cm", 0.01f, 100.0f},
    {"kilometer", "km", 1000.0f, 0.001f},
};

}  // namespace

int dpgVFormat(char* out, size_t size, const char* format, va_list args) {
  // Made on the first call and kept for the life of the process. If it can't be made, formatting
  // goes on in the locale in force.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  // uselocale changes the calling thread only and returns what was set before, which is put back
  // right after formatting so that the host program's locale survives.
  locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(0);
  int n = vsnprintf(out, size, format, args);
  if (cLocale) uselocale(previous);
  return n;
}

const char* dpgProgramName() {
  return dpgMessages.programName ? dpgMessages.programName : "<unknown program>";
}

// Points into the shared record, so a handler must read or copy the text before another error
// overwrites it.
const char* dpgFatalError::what() const noexcept { return dpgMessages.lastMessage; }

void dpgSetClock(uint64_t (*milliseconds)(), long long (*seconds)()) {
  gMilliseconds = milliseconds ? milliseconds : MSG_SystemMilliseconds;
  gSeconds = seconds ? seconds : MSG_SystemSeconds;
  gClockStarted = false;
}

namespace {
// dpgPrint and dpgPrintStamped: the text, stamped or not.
int MSG_Print(bool stamped, const char* format, va_list args) {
  char text[kLineMax];
  MSG_Format(text, format, args);
  // Only 0 silences the call; -1 goes on to MSG_Emit for the log copy.
  if (dpgMessages.console == 0) return 0;
  MSG_Emit(stamped ? MSG_Stamp() + text : std::string(text));
  // Counts the text after any cut and without the stamp, so at most 4095.
  return static_cast<int>(strlen(text));
}
}  // namespace

int dpgPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = MSG_Print(false, format, args);
  va_end(args);
  return n;
}

int dpgPrintStamped(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = MSG_Print(true, format, args);
  va_end(args);
  return n;
}

void dpgPrintProgress(const char* format, ...) {
  if (dpgMessages.console <= 0) return;
  char text[kLineMax];
  va_list args;
  va_start(args, format);
  MSG_Format(text, format, args);
  va_end(args);
  std::string out(static_cast<size_t>(dpgMessages.progressLength), '\b');
  out += text;
  MSG_WriteAll(dpgMessages.console, out.data(), out.size());
  // Remembered so the next progress text or composed line can step back over this one: "Loading
  // 50%" takes 11 backspaces.
  dpgMessages.progressLength = static_cast<int>(strlen(text));
}

int dpgError(int number, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  MSG_Format(dpgMessages.lastMessage, format, args);
  va_end(args);
  // Number and text are stored before the level is looked at, so the last error is known even when
  // nothing is printed.
  dpgMessages.lastError = number;

  bool failing = false, ending = false;
  if (MSG_Listed(dpgMessages.failList, dpgMessages.failCount, number)) {
    dpgMessages.jobFailed = 1;
    failing = true;
  }
  // A listed number has no effect while abortAction is 0. With restart (2) pending and exit (1)
  // configured, 2 > 1 makes it 1; in the opposite case 1 stays.
  if (MSG_Listed(dpgMessages.abortList, dpgMessages.abortCount, number) &&
      dpgMessages.abortAction != 0) {
    // Exit (1) takes precedence over restart (2): a pending exit stays.
    if (dpgMessages.pendingAction == 0 || dpgMessages.pendingAction > dpgMessages.abortAction)
      dpgMessages.pendingAction = static_cast<uint8_t>(dpgMessages.abortAction);
    ending = true;
  }
  // With errorLevel 1 a level 2 error stops here unless it was listed. Console 0 stops listed ones
  // too, but jobFailed and pendingAction are already set by then.
  if ((level > dpgMessages.errorLevel && !failing && !ending) || dpgMessages.console == 0)
    return -1;

  char head[128];
  snprintf(head, sizeof head, "%s Error:%d: ", dpgProgramName(), number);
  std::string line = MSG_Stamp() + head + dpgMessages.lastMessage;
  if (failing) {
    line += "The adapter has been configured to fail the current job";
    line += ending ? " and exit" : "";
    line += " when this error occurs\n";
  } else if (ending) {
    line += "The adapter has been configured to ";
    // Reads the pending action, not the configured one, so an exit requested by an earlier error
    // is still announced as an exit.
    line += dpgMessages.pendingAction == 2 ? "restart" : "exit";
    line += " after the current job when this error occurs\n";
  }
  MSG_Emit(line);
  ++dpgMessages.errorCount;
  return -1;
}

int dpgWarning(int level, const char* format, ...) {
  if (level > dpgMessages.warningLevel) return 0;
  if (dpgMessages.console == 0) return 1;
  char text[kLineMax];
  va_list args;
  va_start(args, format);
  MSG_Format(text, format, args);
  va_end(args);
  MSG_Emit(MSG_Stamp() + dpgProgramName() + " Warning: " + text);
  ++dpgMessages.warningCount;
  return 1;
}

void dpgFatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Formatted into the shared record because dpgFatalError::what() hands out that text after the
  // throw.
  MSG_Format(dpgMessages.lastMessage, format, args);
  va_end(args);
  std::string line = "\n" + MSG_Stamp() + dpgProgramName() + " Fatal: " + dpgMessages.lastMessage;
  // A fatal message always reaches standard error.
  if (dpgMessages.console <= 0) dpgMessages.console = 2;
  MSG_Emit(line);
  // Done whatever logFlush says, since the program may end or be held before the buffer is
  // written.
  if (dpgMessages.logFile) fflush(dpgMessages.logFile);
  // Called before the throw, so the objects of the interrupted work still exist while the hook
  // runs.
  if (dpgMessages.fatalHook) dpgMessages.fatalHook();
  // Unwinds to the innermost dpgRunGuarded, running destructors on the way. Everything below
  // happens only with no guard active.
  if (dpgMessages.guardDepth > 0) throw dpgFatalError();
  // A stand-alone program outside any guard: the conversion ends with it.
  if (getenv("HNVIEW_FATAL_PROMPT")) {
    static const char kPrompt[] = "\nPress key to continue...\n";
    MSG_WriteAll(dpgMessages.console, kPrompt, sizeof kPrompt - 1);
    fflush(stdout);
    char c;
    (void)!read(0, &c, 1);
  }
  // Kept for a debugger to attach: the program waits to be ended from outside.
  if (getenv("HNVIEW_FATAL_SPIN"))
    for (;;) pause();
  // std::exit runs the atexit handlers, among them dpgExitHandler once dpgInit has registered it.
  // A shell sees the status as 255.
  std::exit(-1);
}

int dpgReadKey(const char* prompt, const char* keys, int flags) {
  int fd = dpgMessages.console;
  if (fd <= 0) {
    if (flags != 1) return -1;
    fd = 2;
  }
  const char* question = prompt ? prompt : "Press key to continue...\n";
  std::string lead = "\n";
  for (;;) {
    std::string out = lead + question;
    MSG_WriteAll(fd, out.data(), out.size());
    fflush(stdout);
    unsigned char c;
    // End of input or a failed read gives up with -1; asking again would loop forever.
    if (read(0, &c, 1) != 1) return -1;
    if (!keys) return c;
    for (const char* k = keys; *k; ++k) {
      bool same = flags == 2 ? static_cast<unsigned char>(*k) == c
                             : tolower(static_cast<unsigned char>(*k)) == tolower(c);
      // Returns the character from keys, not the one typed: with keys "YN" and flags 0, typing y
      // yields 'Y', so callers can compare with their own letters.
      if (same) return static_cast<unsigned char>(*k);
    }
    lead = std::string("Invalid key, must be one of: ") + keys + "\n";
  }
}

void dpgSetConsole(int kind) {
  if (kind == 1 || kind == 2)
    dpgMessages.console = kind;
  else
    dpgMessages.console = dpgMessages.logFile ? -1 : 0;
}

int dpgLogFileOpen(const char* name, int flags) {
  // The old log is closed before the new one is tried, so a failed open leaves no log at all.
  if (dpgMessages.logFile) fclose(dpgMessages.logFile);
  dpgMessages.logFile = nullptr;
  free(dpgMessages.logName);
  dpgMessages.logName = nullptr;
  if (!name) {
    // Log-only output has nowhere to go once the log is closed, so the console becomes fully off.
    if (dpgMessages.console == -1) dpgMessages.console = 0;
    return 0;
  }
  bool append = flags == 1;
  if (*name == '>') {
    append = true;
    ++name;
  }
  std::string path = name;
  if (flags == 2) {
    // Takes the first free number: with run_1.log and run_2.log present, the name "run" opens
    // run_3.log.
    for (int i = 1;; ++i) {
      path = std::string(name) + "_" + std::to_string(i) + ".log";
      if (access(path.c_str(), F_OK) != 0) break;
    }
  }
  // "a+" keeps what the file holds and "w+" empties it.
  FILE* f = fopen(path.c_str(), append ? "a+" : "w+");
  if (!f) {
    if (dpgMessages.console == -1) dpgMessages.console = 0;
    dpgWarning(1, "Failed to open log file [%s]\n", path.c_str());
    return -1;
  }
  dpgMessages.logFile = f;
  dpgMessages.logName = dpgStrdup(path.c_str());
  // With console 0 the print functions return before reaching the log, so opening one switches to
  // log-only.
  if (dpgMessages.console == 0) dpgMessages.console = -1;
  // Decided at the first successful open and then kept. "0" gives -1; an unset variable, "abc" or
  // "1" gives 1.
  if (dpgMessages.logFlush == 0) {
    const char* v = getenv("HNVIEW_FLUSH_LOG");
    char* end = nullptr;
    long value = v ? strtol(v, &end, 10) : 1;
    dpgMessages.logFlush = (v && end != v && value == 0) ? -1 : 1;
  }
  return 0;
}

void dpgSetProgramName(const char* path) {
  if (!path) return;
  const char* base = path;
  if (const char* s = strrchr(base, '/')) base = s + 1;
  // Applied to what the first cut left: "dir/a\conv" becomes "a\conv" and then "conv".
  if (const char* s = strrchr(base, '\\')) base = s + 1;
  // Copied before the old name is freed, so path may point into the current program name.
  char* copy = dpgStrdup(base);
  free(dpgMessages.programName);
  dpgMessages.programName = copy;
}

// Levels, stamp mode, the fail and abort lists and the message counts are left alone and carry
// over to the next job.
void dpgMessagesReset() {
  dpgLogFileOpen(nullptr, 0);
  dpgMessages.console = 2;
  dpgMessages.lastError = 0;
  dpgMessages.lastMessage[0] = '\0';
  dpgMessages.jobFailed = 0;
  dpgMessages.pendingAction = 0;
  free(dpgMessages.programName);
  dpgMessages.programName = nullptr;
}

void dpgNoteCutShort(long long at) {
  // Stored plus one so that 0 can mean none: data ending at byte 0 is kept as 1 and read back as
  // 0, while no note reads back as -1.
  if (dpgMessages.cutShortEnd == 0 && at >= 0) dpgMessages.cutShortEnd = at + 1;
}

long long dpgLastCutShort() { return dpgMessages.cutShortEnd - 1; }

void dpgClearCutShort() { dpgMessages.cutShortEnd = 0; }

void dpgSetFatalHook(void (*hook)()) { dpgMessages.fatalHook = hook; }

void dpgFailListAdd(int number) {
  MSG_ListAdd(dpgMessages.failList, dpgMessages.failCount, dpgMessages.failCapacity, number);
}

void dpgAbortListAdd(int number) {
  MSG_ListAdd(dpgMessages.abortList, dpgMessages.abortCount, dpgMessages.abortCapacity, number);
}

int dpgSetUnitFromText(const char* text) {
  for (const UnitRow& row : kUnits) {
    // Case matters, so "MM" matches no row and ends in the warning.
    if (strcmp(text, row.name) == 0 || strcmp(text, row.abbreviation) == 0) {
      // Takes the row's abbreviation, so "inch" is stored as "in".
      dpgSystemUnit = {row.abbreviation, row.metresPerUnit, row.unitsPerMetre};
      return 1;
    }
  }
  dpgWarning(1, "Unknown units [%s] set by HNVIEW_UNIT\n", text);
  // Goes back to metres even if an earlier call had selected another unit.
  dpgSystemUnit = {"m", 1.0f, 1.0f};
  return 0;
}
