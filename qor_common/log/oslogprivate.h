// oslogprivate.h: the log writer's state, shared by its source files only.
#pragma once

#include <cstdint>
#include <string>

#include "qor_common/files/osfile.h"
#include "qor_common/osutils/osdatetime.h"

namespace qor_log {

// Defaults that write nothing: no file is open and option bit 0x01 is clear.
constexpr int32_t kDefaultType = 15;
constexpr uint32_t kDefaultAreaLow = 0x0FFFFF1F;
constexpr uint32_t kDefaultAreaHigh = 0x001F0000;

struct LogState {
  int32_t type = kDefaultType;
  uint32_t areaLow = kDefaultAreaLow;
  uint32_t areaHigh = kDefaultAreaHigh;
  int32_t option = 0;
  FileRecord* mainLog = nullptr;  // owned

  FileRecord* section = nullptr;  // owned
  uint16_t sectionNesting = 0;    // inner opens that were refused
  uint16_t indent = 0;

  DateTimeRecord markStart[5] = {};
  DateTimeRecord markEnd[5] = {};
};

LogState& State();

// Creates or truncates the file at a UTF-16 path for a log: never through a
// symbolic link at the final name, only a regular file, and (ownerOnly) only
// one the user owns, with mode 0600 when it is new. The file starts with the
// byte-order mark and its stream is unbuffered. Returns 0 and the new record
// in *out, or an open status (kErrOpenTooMany).
int OpenLogFile(const char16_t* path, bool ownerOnly, FileRecord** out);

// Closes and frees a log record; null is ignored.
void CloseLogFile(FileRecord** rec);

// "### BEGIN: <date>, <time> ###\r\n" or the END form, with the current
// local time, written as a header line (type 0, all areas).
void WriteStampLine(bool toSection, const char16_t* word);

// Installs the writer as the memory module's log hook.
void InstallMemoryHook();

}  // namespace qor_log
