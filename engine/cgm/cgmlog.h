// cgmlog.h: the import log seen from the reader.
//
// The reader reports skipped and faulty elements as text lines. Where they go
// is not its business: the import log of the CGM writer's log part (a file
// named after the document with ".LOG", written only when import logging is
// on) is handed over by the program's assembly (CGM_SetImportLog); without
// it lines go nowhere.
// Tools and tests can give one reader record a log of their own
// (CgmReaderRecord::log), which then takes precedence.
#pragma once

#include <cstdint>

struct CgmImportLog {
  void* context;
  // Opens the log of one import: the file's full path and the kind ("CGM").
  void (*open)(void* context, const char16_t* fileName, const char* kind);
  // One line (without line end), at a level (1 for element reports).
  void (*text)(void* context, int level, const char* line);
  void (*close)(void* context);
};

// Installs the application's import log (copied); null removes it.
void CGM_SetImportLog(const CgmImportLog* log);
const CgmImportLog* CGM_GetImportLog();

struct CgmReaderRecord;

void OpenImportLog(CgmReaderRecord* rec, const char16_t* fileName, const char* kind);
void LogImportText(CgmReaderRecord* rec, int level, const char* line);
void CloseImportLog(CgmReaderRecord* rec);

// The two element reports, laid out as the log shows them:
// "Skipped element (Class, No., Size, Count):" padded to 65 columns, then
// "%3d%4d%6ld%5ld"; "Faulty element (Class, No., Size):" and "%3d%4d%6ld".
// A report whose label cannot be loaded is not written.
void LogSkippedElement(CgmReaderRecord* rec, int cls, int id, int32_t size, int32_t count);
void LogFaultyElement(CgmReaderRecord* rec, int cls, int id, int32_t size);
