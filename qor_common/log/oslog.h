// oslog.h: the engine's one log writer.
//
// Settings come from "log.prf" in the program folder (keywords "type",
// "area", "option", "file"). With the defaults nothing is written: a log
// file is written only when "log.prf" names a file and sets option bit 0x01.
// Log files are UTF-16 little-endian with a byte-order mark and are written
// unbuffered, so that a crash loses nothing that was reported.
//
// Messages carry a type mask and a 64-bit area mask (as a low and a high
// 32-bit word); a message passes when its type and its area share bits with
// the settings. Type 0 matches every type, and areas 0/0 every area. Type 16
// marks traces of the platform layer, which are never written.
//
// A nested section log (an import's protocol, for example) can be opened for
// the duration of a long operation; messages with the to-section flag go
// there while it is open.
//
// Filtering happens before any formatting, so a suppressed message costs two
// mask tests. Not thread-safe: every caller is on the user-interface thread.
#pragma once

#include <cstdint>

#include "qor_common/strings/osformat.h"
#include "base/qortypes.h"

// Message types of the platform layer.
constexpr int32_t kLogTypeAll = 0;     // as an argument: the log's own header lines
constexpr int32_t kLogTypeError = 1;   // errors such as out of memory
constexpr int32_t kLogTypeTrace = 16;  // platform traces: refused, never written

// Option bits of "log.prf".
constexpr int32_t kLogOptionFile = 0x01;       // write to the main log file
constexpr int32_t kLogOptionDebugOut = 0x04;   // also send each line to OS_DebugOutput
constexpr int32_t kLogOptionTimeStamp = 0x10;  // prefix "MM/DD hh:mm:ss.mmm-pid\t"

// Longest message and line, in UTF-16 units.
constexpr int kLogMaxLine = 8191;

// ---- main log -----------------------------------------------------------

// Resets the settings and timing marks, reads "log.prf" from the program
// folder and opens the main log when it names a file. Installs the writer as
// the memory module's log hook. Returns 0, or a non-zero status when there is
// no "log.prf" or the program folder is unknown; the caller goes on
// regardless (the defaults write nothing).
int OS_InitLog();

// OS_InitLog with "log.prf" taken from settingsFolder (a POSIX folder path in
// UTF-16) instead of the program folder.
int OS_InitLogFrom(const char16_t* settingsFolder);

// Writes "### END: <date>, <time> ###\r\n", then closes the main log. Also
// closes an open section log. Safe to call without a log.
void OS_CloseLog();

// True when a message of this type and area passes the settings and has
// somewhere to go (the section log when toSection is set and one is open,
// the main log, or the debugger output). False for type 16.
bool OS_LogPasses(bool toSection, int32_t type, uint32_t areaLow, uint32_t areaHigh);

// Writes one finished message (already formatted; the log does not expand
// placeholders in it). sourcePath and sourceLine are not written. Returns 0,
// or kErrRefused for a null message or type 16. The line is: one tab per indent
// level, the time-stamp prefix when option 0x10 is set and the message does
// not begin with '#', the message (the whole line cut to kLogMaxLine units),
// then "Errorcode: <n>\n" when the low 16 bits of errorCode are not 0. It
// goes to the section log when toSection is set and one is open, else to the
// main log when option 0x01 is set, else nowhere. Callers end their messages
// with "\r\n"; none is added.
int OS_WriteLogText(const char* sourcePath, int sourceLine, bool toSection, int32_t type,
                    uint32_t areaLow, uint32_t areaHigh, int errorCode, const char16_t* message);

// Formats and writes one message: the log writer of every module. format is a
// UTF-16 printf-style format with the conventions of osformat.h ("%s" and "%ls"
// wide, "%hs" narrow, "%ld" 32-bit); the message is cut to kLogMaxLine units.
// Messages that the settings suppress cost the mask tests only: they are not
// formatted. Returns 0, or kErrRefused for a null format or type 16. See
// OS_WriteLogText for the line that is written.
template <typename... Args>
[[gnu::noinline]] int os_FormatAndWriteLog(const char* sourcePath, int sourceLine, bool toSection, int32_t type,
                                           uint32_t areaLow, uint32_t areaHigh, int errorCode,
                                           const char16_t* format, const Args&... args) {
  char16_t message[kLogMaxLine + 1];
  STR_FormatW(message, kLogMaxLine + 1, format, args...);
  return OS_WriteLogText(sourcePath, sourceLine, toSection, type, areaLow, areaHigh, errorCode,
                         message);
}
template <typename... Args>
int OS_WriteLog(const char* sourcePath, int sourceLine, bool toSection, int32_t type,
                uint32_t areaLow, uint32_t areaHigh, int errorCode, const char16_t* format,
                const Args&... args) {
  if (!format || type == kLogTypeTrace) return kErrRefused;
  // The message's buffer (16 KB) is taken only for a message that is
  // written: the test below would otherwise run at the far end of it, and
  // each such depth of the stack is a page the system makes.
  if (!OS_LogPasses(toSection, type, areaLow, areaHigh)) return kNoErr;
  return os_FormatAndWriteLog(sourcePath, sourceLine, toSection, type, areaLow, areaHigh, errorCode, format,
                              args...);
}

// ---- section log --------------------------------------------------------

// Opens a section log at path (a UTF-16 POSIX path of capacity 512, changed to
// the place actually used) with a title line and a BEGIN line. Tried in order:
// the path itself (its folder chain created when missing), the "Log" sub-folder
// of the preferences folder, the temporary folder ($TMPDIR or /tmp), each under
// the path's file name. An existing symbolic link at the final name is never
// followed. Returns 0; kErrRefused for a null or empty path or when a section
// is already open (the nesting count then goes up and messages keep going to
// the open section); an open status when no place works.
int OS_OpenSectionLog(char16_t* path, const char16_t* title);

// Closes the section log with an END line, or only counts the nesting down
// when inner opens were refused. Nothing without a section log.
void OS_CloseSectionLog();

// The section state an import log reads: open or not, the count of refused
// inner opens, and the indent depth (tabs before every line), which callers
// raise and lower around their messages.
bool OS_IsSectionLogOpen();
uint16_t OS_GetSectionLogNesting();
uint16_t OS_GetLogIndent();
void OS_SetLogIndent(uint16_t depth);

// Names used by other modules for the section calls. The begin form returns
// -1 where OS_OpenSectionLog returns kErrRefused for an already open section.
int OS_BeginLogSection(char16_t* path, const char16_t* title);
inline void OS_EndLogSection() { OS_CloseSectionLog(); }

// ---- timing marks -------------------------------------------------------

constexpr int kLogTimingSlots = 5;

// Clears slot 0-4; -1 for any other slot.
int OS_ClearTimingMark(int slot);
// The first free slot gets the current local time and is written to *slot;
// -1 when all five are in use (or slot is null).
int OS_StartTimingMark(int* slot);
// Takes the end time, reports the elapsed time as a trace (never written) and
// frees the slot. -1 for a slot outside 0-4 or a free slot.
int OS_EndTimingMark(int slot);
inline int OS_StartStopwatch(int* slot) { return OS_StartTimingMark(slot); }
inline int OS_StopStopwatch(int slot) { return OS_EndTimingMark(slot); }

// ---- hooks for tests ----------------------------------------------------

// Process id used in time stamps (null restores getpid). Returns the previous.
using OS_LogPidProc = int32_t (*)();
OS_LogPidProc OS_SetLogPidProc(OS_LogPidProc proc);
