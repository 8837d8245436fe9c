// importlog.cpp: the import protocol file: header, message lines, and the
// deletion of a log that received no message.
#include "engine/document/import/importlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "qor_common/osutils/osdatetime.h"
#include "qor_common/resource/osresource.h"
#include "qor_common/strings/oscharset.h"

namespace {

// Writes a text log beside an imported file, with one shared state record for the log that is
// open. OpenImportLog creates the file and its header, the message calls append lines and raise a
// count, and CloseImportLog uses that count to choose between closing lines and deletion. Text
// lines go through WriteLine, which encodes them and reports write failures.
constexpr size_t kLineChars = 254;
constexpr char16_t kProgramVersion[] = u"7.3 M010";

struct LogState {
  bool on = false;
  int fd = -1;
  std::string path;  // the file this log made
  int level = 0;
  int32_t messages = 0;
};
LogState gLog;

bool Open() { return gLog.on && gLog.fd >= 0; }

// Each byte becomes the code unit of the same value. The unsigned cast stops sign extension: byte
// 0xE4 gives 0x00E4, not 0xFFE4. Null text gives an empty string.
std::u16string Widen(const char* text, size_t limit) {
  std::u16string out;
  for (size_t i = 0; text && text[i] && i < limit; ++i) out.push_back(static_cast<unsigned char>(text[i]));
  return out;
}

// Writes one line as UTF-16 little-endian with CR LF.
int WriteLine(const std::u16string& text) {
  if (gLog.fd < 0) return kNoErr;
  std::string bytes;
  bytes.reserve((text.size() + 2) * 2);
  for (char16_t u : text + u"\r\n") {
    // Low byte first whatever the machine's own order, to match the byte-order mark: u'A' is
    // written as 41 00.
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  size_t done = 0;
  // write may take fewer bytes than it was given, so the loop continues from what is done.
  while (done < bytes.size()) {
    const ssize_t n = ::write(gLog.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) return kErrOpen;
    done += static_cast<size_t>(n);
  }
  return kNoErr;
}

std::u16string Number(long v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// The header line: %d fields from the values in order, %ls the version.
std::u16string Header() {
  std::u16string pattern = ImportLogMessageText(1), out;
  DateTimeRecord now{};
  OS_GetLocalTime(&now);
  const long values[6] = {now.day, now.month, now.year, now.hour, now.minute, now.second};
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u'd') {
      // A seventh %d would yield nothing instead of reading past the array.
      out += next < 6 ? Number(values[next++]) : u"";
      ++i;
    } else if (pattern[i] == u'%' && i + 2 < pattern.size() && pattern[i + 1] == u'l' && pattern[i + 2] == u's') {
      out += kProgramVersion;
      // Skips two of the three characters of %ls; the loop's own step takes the third.
      i += 2;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

}  // namespace

void IMPLOG_SetSwitch(bool on) { gLog.on = on; }
bool IMPLOG_Switch() { return gLog.on; }

std::u16string ImportLogMessageText(int32_t code) {
  if (code < 1 || code > 36) return u"";
  // Zeroed, so the result is empty if the load writes nothing.
  char16_t text[kStringResourceChars] = {};
  OS_LoadStringResource(text, 16472 + code);
  return text;
}

int OpenImportLog(const char16_t* path, const char* format) {
  if (!gLog.on || !path || !*path) return kNoErr;
  // Finishes a log still open, so that its descriptor is not lost and its closing lines or
  // deletion still happen.
  if (gLog.fd >= 0) CloseImportLog();
  const std::string file = OS_PathToUtf8(path) + ".LOG";
  // Never over another file: the log is made new or not at all.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno == EEXIST ? kErrExists : kErrOpen;
  // The state is set before the first write, so if the header fails CloseImportLog still has the
  // descriptor and path to close and delete.
  gLog.fd = fd;
  gLog.path = file;
  gLog.level = 1;
  gLog.messages = 0;
  static const char kBom[2] = {'\xFF', '\xFE'};
  if (::write(fd, kBom, 2) != 2) return kErrOpen;
  const char16_t* name = path;
  for (const char16_t* p = path; *p; ++p)
    if (*p == u'/') name = p + 1;
  int s = WriteLine(Header());
  if (s == kNoErr) s = WriteLine(ImportLogMessageText(2) + name);
  if (s == kNoErr) s = WriteLine(ImportLogMessageText(3) + Widen(format, 64));
  if (s == kNoErr) s = WriteLine(ImportLogMessageText(4));
  return s;
}

int CloseImportLog() {
  if (!Open()) return kNoErr;
  int s = kNoErr;
  // Header lines are not counted, so a log holding nothing else has 0 messages here.
  if (gLog.messages > 0) {
    s = WriteLine(u"");
    if (s == kNoErr) s = WriteLine(ImportLogMessageText(5));
  }
  ::close(gLog.fd);
  // A clean import leaves nothing behind.
  if (gLog.messages == 0) ::unlink(gLog.path.c_str());
  gLog.fd = -1;
  gLog.path.clear();
  gLog.level = 0;
  gLog.messages = 0;
  return s;
}

void LogImportText(const char* text, int level) {
  // The level is 1 while a log is open, so level 1 is written and level 2 dropped.
  if (!Open() || level > gLog.level) return;
  ++gLog.messages;
  WriteLine(Widen(text, kLineChars));
}

int LogImportMessage(int32_t line, const char16_t* text, int32_t code, int level, bool separator) {
  if (!Open() || level > gLog.level) return kNoErr;
  // Counted before writing, so the file is kept even if a write then fails.
  ++gLog.messages;
  int s = kNoErr;
  // The parts go out in a fixed order, and the first failed write skips the rest.
  if (line != 0) s = WriteLine(ImportLogMessageText(6) + Number(line));
  if (s == kNoErr && text && *text) s = WriteLine(std::u16string(text).substr(0, kLineChars));
  if (s == kNoErr && code != 0) s = WriteLine(ImportLogMessageText(code));
  if (s == kNoErr && separator) s = WriteLine(u"------");
  return s;
}

// Not counted, so a log with nothing but such lines is still deleted on closing. Null text writes
// an empty line here, while LogImportLineW ignores it.
int LogImportLineA(const char* text) { return Open() ? WriteLine(Widen(text, 2048)) : kNoErr; }
int LogImportLineW(const char16_t* text) { return Open() && text ? WriteLine(text) : kNoErr; }
