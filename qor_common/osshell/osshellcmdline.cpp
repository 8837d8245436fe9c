// osshellcmdline.cpp: the command line as a DocList, and its event.
#include <cstring>
#include <string>
#include <vector>

#include "platform/channel/pchannel.h"
#include "qor_common/files/osfile.h"
#include "qor_common/log/oslog.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/strings/oscharset.h"

namespace {

// The event procedure's answer to the open-documents event being served.
int gAnswerStatus = kNoErr;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

bool EqualsNoCase(const std::u16string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = static_cast<char16_t>(b[i]);
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

constexpr const char* kStopSwitches[] = {"pt", "Unregister", "Unregserver", "dde", "Embedding",
                                         "Automation"};

bool IsStopSwitch(const std::u16string& word) {
  for (const char* stop : kStopSwitches)
    if (EqualsNoCase(word, stop)) return true;
  return false;
}

// "/word" or "-word" where word is one of the switches the parser knows.
bool IsSwitchArgument(const std::u16string& arg) {
  if (arg.size() < 2 || (arg[0] != u'/' && arg[0] != u'-')) return false;
  std::u16string word = arg.substr(1);
  return EqualsNoCase(word, "p") || IsStopSwitch(word);
}

// The entries of one parse, collected and appended to the list in one piece:
// a line of thousands of files would otherwise grow the list's handle (and
// copy it) once per file.
class Entries {
 public:
  explicit Entries(DocList* list) : list_(list) {}
  ~Entries() {
    for (const DocEntry& e : pending_) Dispose(e);
  }
  Entries(const Entries&) = delete;
  Entries& operator=(const Entries&) = delete;

  int AddPath(const std::u16string& path, bool print) {
    // A path no file record can hold names no file we could open; cutting it
    // would name another. It is reported and skipped, so that it does not
    // cost the other files of the line.
    if (path.size() > static_cast<size_t>(kFilePathChars - 1)) {
      OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, kErrBadArg,
                  u"qor_common, OS_ParseCommandLine, path of %d characters skipped\r\n",
                  static_cast<int32_t>(path.size()));
      return kNoErr;
    }
    FileRecord* rec = nullptr;
    int status = OS_NewFileRecord(&rec, path.c_str());
    if (status != kNoErr) return status;
    pending_.push_back(DocEntry{print ? kDocEntryPrint : kDocEntryOpen, rec});
    return kNoErr;
  }

  int AddRest(const char16_t* rest) {
    size_t n = 0;
    while (rest[n]) ++n;
    Ptr p = nullptr;
    int status = OSM_NewPtr(static_cast<int32_t>((n + 1) * sizeof(char16_t)), &p);
    if (status != kNoErr) return status;
    std::memcpy(p, rest, n * sizeof(char16_t));
    pending_.push_back(DocEntry{kDocEntryRest, p});
    return kNoErr;
  }

  // Appends what was collected to the list; `status` passes through unless
  // the append fails. Entries that could not be appended are freed.
  int Flush(int status) {
    if (pending_.empty()) return status;
    int appended = kNoErr;
    if (!*list_) appended = SL_NewHandle(0, list_, true);
    if (appended == kNoErr)
      appended = SL_AppendToHandle(*list_, pending_.data(),
                                   static_cast<int32_t>(pending_.size() * sizeof(DocEntry)));
    if (appended != kNoErr) return appended;
    pending_.clear();
    return status;
  }

 private:
  static void Dispose(const DocEntry& e) {
    if (e.kind == kDocEntryOpen || e.kind == kDocEntryPrint)
      OS_DisposeFileRecord(static_cast<FileRecord*>(e.data));
    else if (e.kind == kDocEntryRest)
      OSM_DisposePtr(e.data);
  }

  DocList* list_;
  std::vector<DocEntry> pending_;
};

}  // namespace

int OS_ParseCommandLine(const char16_t* text, DocList* list) {
  if (!list) return kErrBadArg;
  if (!text) return kNoErr;
  Entries entries(list);
  bool print = false;
  size_t i = 0;
  for (;;) {
    while (text[i] && IsBlank(text[i])) ++i;
    if (!text[i]) return entries.Flush(kNoErr);
    char16_t c = text[i];
    if (c == u'"' || c == u'\'') {
      size_t start = ++i;
      while (text[i] && text[i] != c) ++i;
      std::u16string path(text + start, i - start);
      if (text[i]) ++i;  // the closing quote; an unclosed token still counts
      if (!path.empty()) {
        int status = entries.AddPath(path, print);
        if (status != kNoErr) return entries.Flush(status);
      }
      continue;
    }
    if (c == u'/' || c == u'-') {
      size_t switchStart = i++;
      size_t start = i;
      while (text[i] && !IsBlank(text[i])) ++i;
      std::u16string word(text + start, i - start);
      if (IsStopSwitch(word)) return entries.Flush(kNoErr);
      if (EqualsNoCase(word, "p")) {
        print = true;
        continue;
      }
      if (c == u'/') {
        // Not a switch of ours: an absolute path.
        int status =
            entries.AddPath(std::u16string(text + switchStart, i - switchStart), print);
        if (status != kNoErr) return entries.Flush(status);
        continue;
      }
      if (print) continue;
      return entries.Flush(entries.AddRest(text + switchStart));
    }
    size_t start = i;
    while (text[i] && !IsBlank(text[i])) ++i;
    int status = entries.AddPath(std::u16string(text + start, i - start), print);
    if (status != kNoErr) return entries.Flush(status);
  }
}

std::u16string OS_CommandLineFromArgs(int argc, const char* const* argv,
                                      const char* workingFolder, int* skipped) {
  if (skipped) *skipped = 0;
  std::u16string folder = STR_Utf8ToU16(workingFolder ? workingFolder : "");
  while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  std::u16string text;
  for (int i = 1; i < argc && argv; ++i) {
    std::u16string arg = STR_Utf8ToU16(argv[i] ? argv[i] : "");
    if (!IsSwitchArgument(arg)) {
      while (arg.size() > 2 && arg[0] == u'.' && arg[1] == u'/') arg.erase(0, 2);
      if (!arg.empty() && arg[0] != u'/' && !folder.empty())
        arg = (folder == u"/" ? folder : folder + u'/') + arg;
      bool hasDouble = arg.find(u'"') != std::u16string::npos;
      bool hasSingle = arg.find(u'\'') != std::u16string::npos;
      // The parser has no escape inside quotes: a path holding both quote
      // characters cannot be written so that it reads back the same.
      if (arg.empty() || (hasDouble && hasSingle)) {
        if (skipped) ++*skipped;
        continue;
      }
      char16_t quote = hasDouble ? u'\'' : u'"';
      arg = quote + arg + quote;
    }
    if (!text.empty()) text.push_back(u' ');
    text += arg;
  }
  return text;
}

int OS_AppendDocEntry(DocList* list, const DocEntry& entry) {
  if (!list) return kErrBadArg;
  if (!*list) {
    int status = SL_NewHandle(0, list, true);
    if (status != kNoErr) return status;
  }
  return SL_AppendToHandle(*list, &entry, static_cast<int32_t>(sizeof(DocEntry)));
}

int32_t OS_CountDocEntries(DocList list) {
  return SL_GetHandleSize(list) / static_cast<int32_t>(sizeof(DocEntry));
}

DocEntry OS_GetDocEntry(DocList list, int32_t index) {
  if (index < 0 || index >= OS_CountDocEntries(list)) return DocEntry{kDocEntryEmpty, nullptr};
  DocEntry e;
  std::memcpy(&e, static_cast<const uint8_t*>(SL_HandleData(list)) + index * sizeof(DocEntry),
              sizeof(DocEntry));
  return e;
}

DocList OS_DisposeDocList(DocList list) {
  if (!list) return nullptr;
  int32_t n = OS_CountDocEntries(list);
  for (int32_t i = 0; i < n; ++i) {
    DocEntry e = OS_GetDocEntry(list, i);
    if (e.kind == kDocEntryOpen || e.kind == kDocEntryPrint)
      OS_DisposeFileRecord(static_cast<FileRecord*>(e.data));
    else if (e.kind == kDocEntryRest)
      OSM_DisposePtr(e.data);
  }
  SL_DisposeHandle(list);
  return nullptr;
}

int OS_OpenCommandLine(const char16_t* text) {
  DocList list = nullptr;
  if (text && text[0]) {
    int status = OS_ParseCommandLine(text, &list);
    if (status != kNoErr) {
      OS_DisposeDocList(list);
      return status;
    }
  }
  if (OS_CountDocEntries(list) == 0) {
    int status = OS_AppendDocEntry(&list, DocEntry{kDocEntryEmpty, nullptr});
    if (status != kNoErr) {
      OS_DisposeDocList(list);
      return status;
    }
  }
  EventRecord e{};
  e.what = EVT_OPEN_DOCUMENTS;
  e.message = reinterpret_cast<uintptr_t>(list);
  gAnswerStatus = kNoErr;
  OS_CallEventProc(&e);
  OS_DisposeDocList(list);
  return gAnswerStatus;
}

void OS_AnswerOpenDocuments(int status, const std::string& text) {
  gAnswerStatus = status;
  // Outside a hand-over no request is being served and the reply is dropped.
  PCH_ServerSetReply(text.data(), static_cast<uint32_t>(text.size()));
}

bool OS_IsCommandLineSwitch(const char* argument) {
  return IsSwitchArgument(STR_Utf8ToU16(argument ? argument : ""));
}
