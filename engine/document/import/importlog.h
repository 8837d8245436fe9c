// importlog.h: the protocol an import writes beside the imported file.
//
// Every importer opens the log before it reads and closes it when it is
// done, also after a failure. While it is open, the importer's messages
// (skipped elements, faulty parameters, numbered messages) go into the file
// "<the imported file's full path>.LOG", UTF-16 with a byte-order mark and
// CR LF line ends, after a header that names the time, the program version,
// the file and its format. A log that received no message is deleted again
// when it closes, so a clean import leaves nothing behind. The log never
// replaces a file: when something already stands at its name, the import
// runs without a log.
//
// Logging is off until the import-log switch is set; then nothing is opened
// and every call returns at once. One import at a time, on the UI thread.
#pragma once

#include <cstdint>
#include <string>

// The import-log switch (off at start).
void IMPLOG_SetSwitch(bool on);
bool IMPLOG_Switch();

// Opens the log of the file at `path` for a format ("CGM", "TIFF" ...) and
// writes its header. 0 (also with the switch off); kErrExists when a file
// stands at the log's name; the open or write status otherwise (the import
// then goes on without a log).
int OpenImportLog(const char16_t* path, const char* format);
// Writes the closing lines and closes the log; deletes it when no message
// was written. 0 or the write status.
int CloseImportLog();
// One line of 8-bit text, cut to 254 characters, when a log is open and the
// level is at most the log's level (1). Counts as a message.
void LogImportText(const char* text, int level);
// A message: "Error in line: " and the number when the line is not 0, the
// text (cut to 254 characters), numbered message `code` (1-36) when not 0,
// and "------" with the separator flag, each on a line of its own. Counts
// as a message. 0 or the write status.
int LogImportMessage(int32_t line, const char16_t* text, int32_t code, int level, bool separator);
// One line into the log as it stands (no message count).
int LogImportLineA(const char* text);
int LogImportLineW(const char16_t* text);
// The text of numbered message `code` (1-36); empty for other codes.
std::u16string ImportLogMessageText(int32_t code);
