// oslog.cpp: the log writer: filtering, line assembly and the log files.
#include "qor_common/log/oslog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "qor_common/strings/oscharset.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/log/oslogprivate.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/osformat.h"
#include "qor_common/osutils/osutils.h"

namespace qor_log {

LogState& State() {
  static LogState state;
  return state;
}

namespace {

OS_LogPidProc gPidProc = nullptr;

int32_t ProcessId() { return gPidProc ? gPidProc() : static_cast<int32_t>(getpid()); }

// Writes UTF-16 units as little-endian bytes in one piece, so that an
// unbuffered stream gets one write per line rather than one per unit.
int WriteUnits(FileRecord* rec, const char16_t* units, size_t count) {
  std::string bytes;
  bytes.resize(count * 2);
  for (size_t i = 0; i < count; ++i) {
    bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return OS_WriteBytes(rec, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void AppendCut(std::u16string& line, const char16_t* text, size_t limit) {
  for (; *text && line.size() < limit; ++text) line.push_back(*text);
  // A cut must not leave the first half of a surrogate pair behind.
  if (*text && !line.empty() && line.back() >= 0xD800 && line.back() <= 0xDBFF) line.pop_back();
}

void MemoryHook(const char* sourcePath, int line, int32_t type, uint64_t area,
                const char16_t* text) {
  OS_WriteLogText(sourcePath, line, false, type, static_cast<uint32_t>(area),
                  static_cast<uint32_t>(area >> 32), 0, text);
}

}  // namespace

int OpenLogFile(const char16_t* path, bool ownerOnly, FileRecord** out) {
  *out = nullptr;
  std::string native = OS_NativePath(path);
  if (native.empty()) return kErrOpenTooMany;
  // O_NOFOLLOW: a link planted at the name (in a shared temporary folder)
  // must not redirect the truncation to another file. O_NONBLOCK keeps a
  // planted FIFO from hanging the open; no O_TRUNC until the checks passed.
  int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                ownerOnly ? 0600 : 0644);
  if (fd < 0) return kErrOpenTooMany;
  struct stat st{};
  // The lock, held while the file stays open, keeps a log that another
  // process is writing (a running engine, while a second start only hands
  // its command line over) from being truncated and interleaved: that
  // process gets no log file of its own there.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (ownerOnly && st.st_uid != geteuid()) ||
      flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return kErrOpenTooMany;
  }
  FILE* stream = fdopen(fd, "wb");
  if (!stream) {
    close(fd);
    return kErrOpenTooMany;
  }
  FileRecord* rec = nullptr;
  if (OS_NewFileRecord(&rec, path) != kNoErr) {
    std::fclose(stream);
    return kErrMemory;
  }
  rec->stream = stream;
  OS_SetUnbuffered(rec);
  const char16_t bom = 0xFEFF;
  WriteUnits(rec, &bom, 1);
  *out = rec;
  return kNoErr;
}

void CloseLogFile(FileRecord** rec) {
  if (!*rec) return;
  OS_DisposeFileRecord(*rec);  // closes the stream
  *rec = nullptr;
}

void WriteStampLine(bool toSection, const char16_t* word) {
  DateTimeRecord now{};
  OS_GetLocalTime(&now);
  char16_t date[kOSDateTextChars], time[kOSDateTextChars];
  OS_FormatDateTime(time, date, &now);
  OS_WriteLog(__FILE__, __LINE__, toSection, kLogTypeAll, 0, 0, 0, u"### %ls: %ls, %ls ###\r\n",
              word, date, time);
}

void InstallMemoryHook() { SL_SetLogProc(MemoryHook); }

}  // namespace qor_log

using namespace qor_log;

OS_LogPidProc OS_SetLogPidProc(OS_LogPidProc proc) {
  OS_LogPidProc previous = gPidProc;
  gPidProc = proc;
  return previous;
}

bool OS_LogPasses(bool toSection, int32_t type, uint32_t areaLow, uint32_t areaHigh) {
  if (type == kLogTypeTrace) return false;
  const LogState& s = State();
  uint32_t typeMask = type == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(type);
  if (areaLow == 0 && areaHigh == 0) areaLow = areaHigh = 0xFFFFFFFFu;
  if ((typeMask & static_cast<uint32_t>(s.type)) == 0) return false;
  if ((areaLow & s.areaLow) == 0 && (areaHigh & s.areaHigh) == 0) return false;
  // A message with nowhere to go is not worth formatting.
  return (s.option & kLogOptionDebugOut) || (toSection && s.section) ||
         ((s.option & kLogOptionFile) && s.mainLog);
}

int OS_WriteLogText(const char* sourcePath, int sourceLine, bool toSection, int32_t type,
                    uint32_t areaLow, uint32_t areaHigh, int errorCode, const char16_t* message) {
  (void)sourcePath;  // where a message comes from is not written
  (void)sourceLine;
  if (!message || type == kLogTypeTrace) return kErrRefused;
  if (!OS_LogPasses(toSection, type, areaLow, areaHigh)) return kNoErr;
  LogState& s = State();

  std::u16string line(s.indent, u'\t');
  // The time stamp is put in front of the finished message rather than into
  // its format, so a long format is never cut in the middle of a conversion.
  if ((s.option & kLogOptionTimeStamp) && message[0] != u'#') {
    DateTimeRecord now{};
    OS_GetLocalTime(&now);
    char16_t prefix[64];
    STR_FormatW(prefix, 64, u"%02d/%02d %02d:%02d:%02d.%03d-%ld\t", now.month, now.day, now.hour,
                now.minute, now.second, now.milliseconds, ProcessId());
    AppendCut(line, prefix, kLogMaxLine);
  }
  AppendCut(line, message, kLogMaxLine);
  if (static_cast<int16_t>(errorCode) != 0) {
    char16_t code[32];
    STR_FormatW(code, 32, u"Errorcode: %d\n", static_cast<int16_t>(errorCode));
    line += code;
  }

  if (s.option & kLogOptionDebugOut) OS_DebugOutput(line.c_str());
  FileRecord* target = nullptr;
  if (toSection && s.section) target = s.section;
  else if ((s.option & kLogOptionFile) && s.mainLog) target = s.mainLog;
  // Failures of the log itself are silent: there is nowhere to report them.
  if (target) WriteUnits(target, line.data(), line.size());
  return kNoErr;
}

void OS_CloseLog() {
  LogState& s = State();
  if (s.section) {
    s.sectionNesting = 0;
    OS_CloseSectionLog();
  }
  if (!s.mainLog) return;
  WriteStampLine(false, u"END");
  CloseLogFile(&s.mainLog);
  s.option &= ~kLogOptionFile;
}

// ---- section log --------------------------------------------------------

int OS_OpenSectionLog(char16_t* path, const char16_t* title) {
  LogState& s = State();
  if (!path) return kErrRefused;
  if (s.section) {
    ++s.sectionNesting;
    return kErrRefused;
  }
  if (!path[0]) return kErrRefused;

  char16_t name[kFileNameChars];
  OS_FileNameFromPath(path, name);
  if (!name[0]) return kErrRefused;  // a folder path names no file

  // 1. The path itself, its folder chain made when missing.
  char16_t folder[kFilePathChars];
  std::u16string given(path);
  given.resize(std::min<size_t>(given.size(), kFilePathChars - 1));
  std::memcpy(folder, given.c_str(), (given.size() + 1) * sizeof(char16_t));
  OS_FolderOfPath(folder);
  if (given != folder && folder[0] && !OS_FolderExists(folder)) OS_CreateFolderPath(folder);
  FileRecord* rec = nullptr;
  int status = OpenLogFile(given.c_str(), false, &rec);
  std::u16string used = given;

  // 2. The "Log" sub-folder of the preferences folder.
  char16_t place[kFilePathChars];
  if (!rec && OS_GetPrefsFolder(place)) {
    OS_JoinPath(place, u"Log", kFilePathChars);
    if (!OS_FolderExists(place)) OS_CreateFolderPath(place);
    OS_JoinPath(place, name, kFilePathChars);
    status = OpenLogFile(place, false, &rec);
    used = place;
  }
  // 3. The temporary folder, shared with other users: only a file of our own.
  if (!rec) {
    const char* tmp = std::getenv("TMPDIR");
    std::u16string temp = STR_Utf8ToU16(tmp && tmp[0] == '/' ? tmp : "/tmp");
    temp.resize(std::min<size_t>(temp.size(), kFilePathChars - 1));
    std::memcpy(place, temp.c_str(), (temp.size() + 1) * sizeof(char16_t));
    OS_JoinPath(place, name, kFilePathChars);
    status = OpenLogFile(place, true, &rec);
    used = place;
  }
  if (!rec) return status;

  std::memcpy(path, used.c_str(), (used.size() + 1) * sizeof(char16_t));
  s.section = rec;
  s.sectionNesting = 0;
  OS_WriteLog(__FILE__, __LINE__, true, kLogTypeAll, 0, 0, 0, u"%s\r\n", title ? title : u"");
  WriteStampLine(true, u"BEGIN");
  return kNoErr;
}

void OS_CloseSectionLog() {
  LogState& s = State();
  if (!s.section) return;
  if (s.sectionNesting > 0) {
    --s.sectionNesting;
    return;
  }
  WriteStampLine(true, u"END");
  CloseLogFile(&s.section);
}

int OS_BeginLogSection(char16_t* path, const char16_t* title) {
  bool wasOpen = State().section != nullptr;
  int status = OS_OpenSectionLog(path, title);
  return wasOpen && status == kErrRefused ? -1 : status;
}

bool OS_IsSectionLogOpen() { return State().section != nullptr; }
uint16_t OS_GetSectionLogNesting() { return State().sectionNesting; }
uint16_t OS_GetLogIndent() { return State().indent; }
void OS_SetLogIndent(uint16_t depth) { State().indent = depth; }
