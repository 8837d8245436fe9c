// oslogsettings.cpp: start-up of the log: "log.prf" and the main log file.
#include <cstdint>
#include <cstring>
#include <string>

#include "qor_common/strings/oscharset.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/log/oslog.h"
#include "qor_common/log/oslogprivate.h"
#include "qor_common/strings/ostext.h"
#include "qor_common/osutils/osutils.h"

using namespace qor_log;

namespace {

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// What follows the first ':' of the line, after blanks and tabs; "" when
// the line has no ':'.
const char* ValueOf(const char* line) {
  const char* colon = std::strchr(line, ':');
  return colon ? SkipBlanks(colon + 1) : "";
}

int32_t IntValue(const char* value) {
  int32_t n = 0;
  STR_ParseIntA(value, &n);  // no number leaves 0
  return n;
}

// A signed decimal of up to 19 digits as a 64-bit mask; a value beyond the
// 64-bit range becomes the largest positive one.
uint64_t AreaValue(const char* value) {
  bool negative = false;
  if (*value == '-' || *value == '+') negative = *value++ == '-';
  unsigned __int128 magnitude = 0;
  int digits = 0;
  while (digits < 19 && *value >= '0' && *value <= '9') {
    magnitude = magnitude * 10 + static_cast<unsigned>(*value++ - '0');
    ++digits;
  }
  constexpr unsigned __int128 kMax = INT64_MAX;
  if (magnitude > kMax + (negative ? 1 : 0)) return static_cast<uint64_t>(INT64_MAX);
  int64_t signedValue = negative ? static_cast<int64_t>(-static_cast<__int128>(magnitude))
                                 : static_cast<int64_t>(magnitude);
  return static_cast<uint64_t>(signedValue);
}

// The "file" value: a path when it holds a separator, else a name in the
// preferences folder. Empty when it names nothing usable.
std::u16string LogFilePath(const char* value) {
  std::string text = value;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (text.empty()) return u"";
  std::u16string name = STR_Utf8ToU16(text);
  if (text.find_first_of("/\\") != std::string::npos) return name;
  char16_t folder[kOSPathChars];
  if (!OS_GetPrefsFolder(folder)) return u"";
  OS_JoinPath(folder, name.c_str(), kOSPathChars);
  return folder;
}

// The settings of an open log.prf; answers the log file's path (empty for
// none). Apart from OS_InitLogFrom, so that its line buffer is taken only
// when there is a settings file: the calls before it would otherwise run
// at the far end of the buffer, and each such depth of the stack is a page
// the system makes.
[[gnu::noinline]] std::u16string ReadSettings(FileRecord* prf, LogState* state) {
  LogState& s = *state;
  // Without a read buffer a last line counts only when it ends with a line
  // end: OS_ReadLineMax reports kErrEndOfData for it.
  std::u16string logPath;
  char line[kLineMaxBuffer];
  while (OS_ReadLineMax(line, prf) == kNoErr) {
    const char* p = SkipBlanks(line);
    if (*p == '#') continue;
    // The first keyword contained anywhere in the line counts, in this order,
    // so "file: mytype.log" is a type line.
    if (std::strstr(p, "type")) {
      const char* v = ValueOf(p);
      s.type = *v == '*' ? -1 : IntValue(v);
    } else if (std::strstr(p, "area")) {
      const char* v = ValueOf(p);
      uint64_t area = *v == '*' ? ~0ull : AreaValue(v);
      s.areaLow = static_cast<uint32_t>(area);
      s.areaHigh = static_cast<uint32_t>(area >> 32);
    } else if (std::strstr(p, "option")) {
      s.option = IntValue(ValueOf(p));
    } else if (std::strstr(p, "file")) {
      logPath = LogFilePath(ValueOf(p));
    }
  }
  return logPath;
}

}  // namespace

int OS_InitLogFrom(const char16_t* settingsFolder) {
  LogState& s = State();
  CloseLogFile(&s.mainLog);
  s.type = kDefaultType;
  s.areaLow = kDefaultAreaLow;
  s.areaHigh = kDefaultAreaHigh;
  s.option = 0;
  for (int i = 0; i < kLogTimingSlots; ++i) OS_ClearTimingMark(i);
  InstallMemoryHook();
  if (!settingsFolder || !settingsFolder[0]) return kErrExists;

  char16_t settingsPath[kFilePathChars];
  std::u16string folder(settingsFolder);
  if (folder.size() >= kFilePathChars) return kErrBadArg;
  std::memcpy(settingsPath, folder.c_str(), (folder.size() + 1) * sizeof(char16_t));
  OS_JoinPath(settingsPath, u"log.prf", kFilePathChars);
  FileRecord* prf = nullptr;
  int status = OS_NewFileRecord(&prf, settingsPath);
  if (status != kNoErr) return status;
  status = OS_OpenFile(prf, kFileOpenRead, false);
  if (status != kNoErr) {
    OS_DisposeFileRecord(prf);
    return status;
  }

  const std::u16string logPath = ReadSettings(prf, &s);
  if (!logPath.empty()) OpenLogFile(logPath.c_str(), false, &s.mainLog);
  OS_DisposeFileRecord(prf);

  if (!s.mainLog) {
    s.option &= ~kLogOptionFile;
    return kNoErr;
  }
  char16_t program[kFilePathChars] = {};
  OS_GetProgramPath(program);
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeAll, 0, 0, 0,
              u"### LOG FOR \"%ls\", Version: %ls ###\r\n", program, u"");
  WriteStampLine(false, u"BEGIN");
  return kNoErr;
}

int OS_InitLog() {
  char16_t folder[kFilePathChars];
  int status = OS_GetProgramFolder(folder);
  if (status != kNoErr) {
    OS_InitLogFrom(nullptr);  // the defaults still apply
    return status;
  }
  return OS_InitLogFrom(folder);
}
