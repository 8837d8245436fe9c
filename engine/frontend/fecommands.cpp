// fecommands.cpp: method 10, the string command interface (fecommands.h).
#include "engine/frontend/fecommands.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/frontend/feexport.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/fescriptpaths.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/log/oslog.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/strings/ostext.h"

namespace {

constexpr size_t kMaxText = 2047;

// The script's text file: a new file beside the target until it is closed.
struct ScriptFile {
  bool open = false;
  bool failed = false;  // a write failed: the target is left as it was
  FileRecord temp{};
  std::u16string target;
};
ScriptFile gFile;

// Whether the text starts with the whole word, ignoring case.
bool StartsWith(const char16_t* text, const char16_t* word) {
  const size_t n = std::char_traits<char16_t>::length(word);
  for (size_t i = 0; i < n; ++i) {
    char16_t a = text[i], b = word[i];
    if (!a) return false;
    if (a >= u'A' && a <= u'Z') a = char16_t(a + 32);
    if (b >= u'A' && b <= u'Z') b = char16_t(b + 32);
    if (a != b) return false;
  }
  return true;
}

// Past the next blank, or at the end of the text when none is left.
const char16_t* NextArgument(const char16_t* p) {
  while (*p && *p != u' ') ++p;
  return *p ? p + 1 : p;
}

size_t Length(const char16_t* p) { return std::char_traits<char16_t>::length(p); }

// The integer the text begins with (blanks before it skipped, a sign
// allowed); false when none does or it does not fit 32 bits.
bool LeadingInt(const char16_t* p, int32_t* out) {
  while (*p == u' ' || *p == u'\t') ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  if (*p < u'0' || *p > u'9') return false;
  int64_t v = 0;
  while (*p >= u'0' && *p <= u'9') {
    v = v * 10 + (*p++ - u'0');
    if (v > INT32_MAX) return false;
  }
  *out = static_cast<int32_t>(negative ? -v : v);
  return true;
}

// A width or height argument: at least 2 characters left, beginning with
// an integer.
bool SizeArgument(const char16_t* p, int32_t* out) { return Length(p) >= 2 && LeadingInt(p, out); }

int32_t ExportFile(const char16_t* args, DocumentRecord* doc) {
  const char16_t* p = NextArgument(args);
  int16_t type;
  if (StartsWith(p, u"cgm")) type = kExportCgm;
  else if (StartsWith(p, u"EPSF")) type = kExportEpsf;
  else if (StartsWith(p, u"jpg")) type = kExportJpeg;
  else if (StartsWith(p, u"png")) type = kExportPng;
  else return kEngMethodNothing;
  std::u16string profile;
  int32_t width = 0, height = 0;
  p = NextArgument(p);
  if (type == kExportCgm) {
    if (Length(p) < 2) return kEngMethodNothing;
    for (const char16_t* q = p; *q && *q != u' ' && profile.size() < 63; ++q) profile.push_back(*q);
    p = NextArgument(p);
  } else {
    if (!SizeArgument(p, &width)) return kEngMethodNothing;
    p = NextArgument(p);
    if (!SizeArgument(p, &height)) return kEngMethodNothing;
    p = NextArgument(p);
  }
  const size_t n = Length(p);
  if (n < 2 || n > kMaxText) return kEngMethodNothing;
  std::u16string target;
  if (FE_ConfineScriptPath(p, kScriptPathWrite, &target) != kNoErr) return kEngMethodNothing;
  return ExportView(doc, target.c_str(), type, width, height, profile.c_str()) == kNoErr
             ? kEngMethodOk
             : kEngMethodNothing;
}

// Ends the text file: renamed over its target when every write went
// through, else deleted.
bool FinishScriptFile() {
  if (!gFile.open) return false;
  gFile.open = false;
  int status = gFile.failed ? kErrOpen : OS_SyncFile(&gFile.temp);
  OS_CloseFile(&gFile.temp);
  if (status == kNoErr) status = OS_ReplaceFile(&gFile.temp, gFile.target.c_str());
  if (status != kNoErr) {
    OS_DeleteFile(&gFile.temp);
    OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
                u"QorEngine, the script's file %s was not written, status %d\r\n",
                gFile.target.c_str(), status);
  }
  gFile.temp = FileRecord{};
  return status == kNoErr;
}

int32_t OpenFile(const char16_t* args) {
  const char16_t* p = NextArgument(args);
  bool wide;
  // The mode word is taken whole: any other mode opens nothing.
  if (StartsWith(p, u"wut") && (p[3] == u' ' || !p[3])) wide = true;
  else if (StartsWith(p, u"wt") && (p[2] == u' ' || !p[2])) wide = false;
  else return kEngMethodNothing;
  p = NextArgument(p);
  const size_t n = Length(p);
  if (n < 2 || n > kMaxText) return kEngMethodNothing;
  std::u16string target;
  if (FE_ConfineScriptPath(p, kScriptPathWrite, &target) != kNoErr) return kEngMethodNothing;
  // A file still open is finished first: nothing it holds is lost.
  FinishScriptFile();
  if (OS_CreateTempFileBeside(&gFile.temp, target.c_str()) != kNoErr) return kEngMethodNothing;
  gFile.open = true;
  gFile.failed = false;
  gFile.target = target;
  if (wide) {
    const uint8_t mark[2] = {0xFF, 0xFE};
    if (OS_WriteBytes(&gFile.temp, mark, 2) != kNoErr) {
      gFile.failed = true;
      FinishScriptFile();
      return kEngMethodNothing;
    }
  }
  return kEngMethodOk;
}

// Each command writes in its own encoding, whatever mode open_file chose.
int32_t WriteLine(const char16_t* args, bool wide) {
  if (!gFile.open) return kEngMethodNothing;
  // The text after the command's blank (an empty line without one).
  const char16_t* p = NextArgument(args);
  std::u16string line(p, std::min(Length(p), kMaxText));
  line += u"\r\n";
  std::vector<uint8_t> bytes;
  if (wide) {
    bytes.resize(line.size() * 2);
    for (size_t i = 0; i < line.size(); ++i) {
      bytes[2 * i] = static_cast<uint8_t>(line[i]);
      bytes[2 * i + 1] = static_cast<uint8_t>(line[i] >> 8);
    }
  } else {
    // At most two bytes a character in the ANSI code pages.
    std::vector<char> narrow(line.size() * 2 + 1);
    const int32_t n = STR_WideToAnsi(line.c_str(), narrow.data(), static_cast<int32_t>(narrow.size()));
    const size_t len = n > 0 ? std::strlen(narrow.data()) : 0;
    bytes.assign(narrow.begin(), narrow.begin() + static_cast<std::ptrdiff_t>(len));
  }
  if (OS_WriteBytes(&gFile.temp, bytes.data(), static_cast<int32_t>(bytes.size())) != kNoErr) {
    gFile.failed = true;
    return kEngMethodNothing;
  }
  return kEngMethodOk;
}

int32_t GetTempPath(FE_MethodCall* call) {
  std::u16string folder;
  FE_ScriptTempFolder(&folder);
  ENG_PutText(call->block + kEngFieldR, kEngFieldUnits, folder.c_str());
  WriteReplyBlock(call);
  return 0;
}

int32_t RunStringCommand(FE_MethodCall* call) {
  char16_t text[kEngFieldUnits] = {};
  ENG_GetText(call->block + kEngFieldR, kEngFieldUnits, text);
  if (StartsWith(text, u"export_file")) return ExportFile(text, call->doc);
  if (StartsWith(text, u"set_export_log")) return kEngMethodNothing;
  if (StartsWith(text, u"open_file")) return OpenFile(text);
  if (StartsWith(text, u"write_line_ut")) return WriteLine(text, true);
  if (StartsWith(text, u"write_line_t")) return WriteLine(text, false);
  if (StartsWith(text, u"close_file")) return FinishScriptFile() ? kEngMethodOk : kEngMethodNothing;
  if (StartsWith(text, u"get_temp_path")) return GetTempPath(call);
  return kEngMethodNothing;
}

}  // namespace

std::span<const FE_MethodEntry> FE_StringCommandMethods() {
  static constexpr FE_MethodEntry kTable[] = {
      {EngMethodCmdLine, RunStringCommand},
  };
  return kTable;
}

void FE_CloseScriptFile() { FinishScriptFile(); }
