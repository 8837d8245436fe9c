// Fuzz target: the command line, as a start hands it over. Arguments turned
// into a command line and parsed again name the same files: a path argument
// reads back as that absolute path, a switch never becomes a file, and no
// argument is lost to another's bytes.
// Input: arguments separated by zero bytes, each UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qor_common/files/osfile.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/strings/oscharset.h"

namespace {

bool IsSwitch(const std::u16string& arg) {
  if (arg.size() < 2 || (arg[0] != u'/' && arg[0] != u'-')) return false;
  std::u16string w;
  for (char16_t c : arg.substr(1)) w.push_back(c >= u'A' && c <= u'Z' ? c + 32 : c);
  for (const char16_t* s : {u"p", u"pt", u"unregister", u"unregserver", u"dde", u"embedding",
                            u"automation"})
    if (w == s) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  // The raw bytes as a handed-over line, as another sender might write it.
  std::u16string raw;
  for (size_t i = 0; i + 1 < size; i += 2) raw.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  DocList list = nullptr;
  OS_ParseCommandLine(raw.c_str(), &list);
  OS_DisposeDocList(list);

  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(current);
  std::vector<const char*> argv = {"QorEngine73"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  int skipped = 0;
  std::u16string line = OS_CommandLineFromArgs(static_cast<int>(argv.size()), argv.data(),
                                               "/start/folder", &skipped);
  list = nullptr;
  if (OS_ParseCommandLine(line.c_str(), &list) != kNoErr) std::abort();
  // Replay: each file argument, in order, is the next entry, until a switch
  // that ends the parsing.
  int32_t next = 0;
  bool print = false;
  for (const std::string& a : args) {
    std::u16string arg = STR_Utf8ToU16(a);
    if (IsSwitch(arg)) {
      std::u16string w = arg.substr(1);
      if (w.size() == 1 && (w[0] == u'p' || w[0] == u'P')) {
        print = true;
        continue;
      }
      break;  // one of the switches that end the parsing
    }
    while (arg.size() > 2 && arg[0] == u'.' && arg[1] == u'/') arg.erase(0, 2);
    std::u16string path = !arg.empty() && arg[0] == u'/' ? arg : u"/start/folder/" + arg;
    bool bothQuotes = arg.find(u'"') != std::u16string::npos && arg.find(u'\'') != std::u16string::npos;
    if (arg.empty() || bothQuotes || path.size() > static_cast<size_t>(kFilePathChars - 1)) continue;
    DocEntry e = OS_GetDocEntry(list, next);
    if (e.kind != (print ? kDocEntryPrint : kDocEntryOpen)) std::abort();
    if (std::u16string(static_cast<FileRecord*>(e.data)->path) != path) std::abort();
    ++next;
  }
  OS_DisposeDocList(list);
  return 0;
}
