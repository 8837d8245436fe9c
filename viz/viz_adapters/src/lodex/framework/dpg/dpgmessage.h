// dpgmessage.h: the one message channel of the 3D library.
//
// Every in-house library reports through these calls: plain print-outs,
// numbered errors, warnings, per-library trace lines (monitor lines), a
// progress text on the console, and fatal errors. A line goes to the console
// descriptor (standard error at first) and, when one is open, to the log
// file; the console copy also erases a progress text shown before it, the log
// copy never holds those backspaces.
//
// Errors are numbered in blocks per library (1001-1035 this utility library,
// 2000-2033 the file library, ...). `dpgError` always returns -1 so that a
// caller returns its result as its own failure; readers return 1 on success
// and 0 on failure. The recipe can list error numbers that fail the current
// job (fail list) or end or restart the adapter afterwards (abort list); an
// error so listed is printed whatever its level.
//
// The fatal path: `dpgFatal` writes its message (always reaching standard
// error), calls the fatal hook, and then ends the conversion by throwing
// `dpgFatalError`. Every entry point of the library runs its work through
// `dpgRunGuarded`, which catches it (and an exhausted C++ heap) and returns a
// failure status: a fatal error never ends the process that loaded us. Only
// a stand-alone program that calls the framework outside any guard ends, with
// status -1, as a converter run from the command line does.
//
// The state is process-wide and unguarded: the framework runs one conversion
// at a time on its caller's thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>

#define DPG_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// The message state, one per process (plain globals as one record, so the
// adapter's reset and the tests can see and set every field).
struct dpgMessageState {
  char* programName;   // owned; null stands for "<unknown program>"
  int console;         // 2 standard error, 1 standard output, 0 nothing, -1 log file only
  int errorLevel;      // errors of a higher level are not printed (initially 1)
  int warningLevel;    // warnings of a higher level are not printed (initially 1)
  int verbose;         // process verbosity flags (4: mesh reduction statistics)
  int stampMode;       // 0 none, 1 run-time stamp, 2 date and time stamp
  FILE* logFile;       // open log file, or null
  char* logName;       // owned copy of its name
  int logFlush;        // 0 not yet decided, 1 flush after every write, -1 never
  int progressLength;  // characters of progress text shown on the console
  int lastError;       // number of the latest error
  char lastMessage[4096];  // text of the latest error or fatal message
  int errorCount;      // printed errors
  int warningCount;    // printed warnings
  int* failList;       // error numbers that fail the current job
  int failCount, failCapacity;
  int* abortList;      // error numbers that end or restart the adapter
  int abortCount, abortCapacity;
  int abortAction;         // 0 none, 1 exit, 2 restart
  uint8_t jobFailed;       // set by a listed error; the adapter reads and clears it
  uint8_t pendingAction;   // 0 none, 1 exit, 2 restart
  void (*fatalHook)();     // called by dpgFatal before it ends the conversion
  void (*exitCallback)();  // called by dpgExitHandler (the adapter's registration)
  double runTime;          // seconds of the run-time stamp
  uint64_t lastStampMs;    // clock reading at the previous run-time stamp
  int guardDepth;          // dpgRunGuarded calls active (fatal errors throw inside)
  long long cutShortEnd;   // where a file read ran out of data, plus one (0: none; dpgNoteCutShort)
};
extern dpgMessageState dpgMessages;

// The program name messages start with: "<unknown program>" until set.
const char* dpgProgramName();

// Thrown by dpgFatal inside dpgRunGuarded; its text is the fatal message.
struct dpgFatalError : std::exception {
  const char* what() const noexcept override;
};

// vsnprintf with numbers in the "C" locale whatever the process's or the
// thread's locale is (a decimal point, never a comma). Every formatting of
// the framework goes through it.
int dpgVFormat(char* out, size_t size, const char* format, va_list args);

// Formats (at most 4,096 bytes) and writes to the console and the log file;
// with the console descriptor 0 nothing is written, not even to the log.
// Returns the number of bytes formatted.
int dpgPrint(const char* format, ...) DPG_PRINTF(1, 2);
// As dpgPrint, with the time stamp in front when a stamp mode is set.
int dpgPrintStamped(const char* format, ...) DPG_PRINTF(1, 2);
// Console only (nothing when the descriptor is not positive): erases the
// previous progress text with backspaces and writes the new one.
void dpgPrintProgress(const char* format, ...) DPG_PRINTF(1, 2);
// A numbered error: keeps the number and text as the last error, applies
// the fail and abort lists, prints "<program> Error:<number>: <text>" when
// the level is within the error level or the number is listed. Returns -1.
int dpgError(int number, int level, const char* format, ...) DPG_PRINTF(3, 4);
// A warning: 0 when its level is above the warning level, else 1 (printed
// as "<program> Warning: <text>" unless the console is off).
int dpgWarning(int level, const char* format, ...) DPG_PRINTF(2, 3);
// A fatal error: "<program> Fatal: <text>" on the console (standard error
// when the console is off) and the log, the fatal hook, then the end of the
// conversion (dpgFatalError inside dpgRunGuarded, else the end of the
// program with status -1). Never returns.
[[noreturn]] void dpgFatal(const char* format, ...) DPG_PRINTF(1, 2);
// Asks a question on the console and returns the key typed: the character
// read when `keys` is null or the input ended, else the matching character
// of `keys` (exactly with flags 2, ignoring case otherwise), asking again
// after "Invalid key, must be one of: ..." until one matches. -1 when the
// console is off (flags 1: standard error is used then).
int dpgReadKey(const char* prompt, const char* keys, int flags);

// 1 or 2 select standard output or standard error; any other value turns
// the console off (log only when a log file is open).
void dpgSetConsole(int kind);
// Opens the log file (">name" or flags 1: append; flags 2: a new numbered
// "name_N.log"); a null name closes it. 0, or -1 when it cannot be opened.
int dpgLogFileOpen(const char* name, int flags);
// Stores the part of `path` after its last '/' and then its last '\\' as the
// program name; a null path changes nothing.
void dpgSetProgramName(const char* path);
// Installs (or removes, with null) the function dpgFatal calls.
void dpgSetFatalHook(void (*hook)());
// Appends an error number to the fail or abort list; a negative number
// empties the list.
void dpgFailListAdd(int number);
void dpgAbortListAdd(int number);

// Starts the channel afresh between jobs (the adapter's reset, and the
// glue before each import): closes the log file, sends the console back to
// standard error, clears the last error and the job state, and restores the
// program name "<unknown program>".
void dpgMessagesReset();

// A reader that needed more of a file than there was notes where the file's
// data ended (the file's length, the byte its next read would have taken),
// so that a failed import says the file was cut short there rather than
// damaged. The first note stands until it is cleared: at an import's start,
// and by a reader that finds the file is not of its kind after all (then
// what ran short was no data of its own).
void dpgNoteCutShort(long long at);
// Where the data ended, or -1 when no read ran short since the last clear.
long long dpgLastCutShort();
void dpgClearCutShort();

// The clock of the time stamps: milliseconds of a monotonic clock and the
// local wall time. Tests install their own; null restores the system's.
void dpgSetClock(uint64_t (*milliseconds)(), long long (*seconds)());

// Runs `work` so that a fatal error inside it (however deep) ends only this
// call: returns work's result, or `failStatus` after a fatal error or an
// exhausted C++ heap. Guards nest; the innermost one catches.
template <class Work>
int dpgRunGuarded(int failStatus, Work&& work) noexcept;

// The units of lengths the environment variable HNVIEW_UNIT selects.
struct dpgUnit {
  const char* abbreviation;  // "m", "mm", ...
  float metresPerUnit;
  float unitsPerMetre;
};
extern dpgUnit dpgSystemUnit;
// Sets the system unit from a unit's long name or abbreviation (compared
// exactly); an unknown name warns and leaves metres. 1 when it matched.
int dpgSetUnitFromText(const char* text);

// ---------------------------------------------------------------------------

template <class Work>
int dpgRunGuarded(int failStatus, Work&& work) noexcept {
  struct Depth {
    Depth() { ++dpgMessages.guardDepth; }
    ~Depth() { --dpgMessages.guardDepth; }
  } depth;
  try {
    return work();
  } catch (const dpgFatalError&) {
    return failStatus;
  } catch (const std::bad_alloc&) {
    return failStatus;
  }
}
