// cgmlog.cpp: element reports into the import log.
#include "engine/cgm/cgmlog.h"

#include <cstdio>
#include <string>

#include "engine/cgm/cgmreader.h"
#include "qor_common/resource/osresource.h"
#include "qor_common/strings/oscharset.h"

namespace {
CgmImportLog gLog;
bool gHaveLog = false;

const CgmImportLog* LogOf(const CgmReaderRecord* rec) {
  if (rec && rec->log) return rec->log;
  return gHaveLog ? &gLog : nullptr;
}

// The label of a string resource in the ANSI code page; false when missing.
bool LoadLabel(int32_t id, char* out, int32_t size) {
  char16_t wide[kStringResourceChars] = {};
  if (OS_LoadStringResource(wide, id) != 0 || wide[0] == 0) return false;
  STR_WideToAnsi(wide, out, size);
  return true;
}

// Lines are cut at 254 characters, as the log writer does.
void Emit(CgmReaderRecord* rec, std::string line) {
  if (line.size() > 254) line.resize(254);
  LogImportText(rec, 1, line.c_str());
}
}  // namespace

void CGM_SetImportLog(const CgmImportLog* log) {
  gHaveLog = log != nullptr;
  if (log) gLog = *log;
}

const CgmImportLog* CGM_GetImportLog() { return gHaveLog ? &gLog : nullptr; }

void OpenImportLog(CgmReaderRecord* rec, const char16_t* fileName, const char* kind) {
  const CgmImportLog* log = LogOf(rec);
  if (log && log->open) log->open(log->context, fileName, kind);
}

void LogImportText(CgmReaderRecord* rec, int level, const char* line) {
  const CgmImportLog* log = LogOf(rec);
  if (log && log->text) log->text(log->context, level, line);
}

void CloseImportLog(CgmReaderRecord* rec) {
  const CgmImportLog* log = LogOf(rec);
  if (log && log->close) log->close(log->context);
}

void LogSkippedElement(CgmReaderRecord* rec, int cls, int id, int32_t size, int32_t count) {
  if (!LogOf(rec)) return;
  char label[256];
  if (!LoadLabel(16507, label, sizeof label)) return;
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%3d%4d%6ld%5ld", cls, id, static_cast<long>(size),
                static_cast<long>(count));
  char line[512];
  std::snprintf(line, sizeof line, "%-65s%s", label, numbers);
  Emit(rec, line);
}

void LogFaultyElement(CgmReaderRecord* rec, int cls, int id, int32_t size) {
  if (!LogOf(rec)) return;
  char label[256];
  if (!LoadLabel(16508, label, sizeof label)) return;
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%3d%4d%6ld", cls, id, static_cast<long>(size));
  char line[512];
  std::snprintf(line, sizeof line, "%-65s%s", label, numbers);
  Emit(rec, line);
}
